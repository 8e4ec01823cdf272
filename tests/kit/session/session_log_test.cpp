/*
 * Runs each way a session can end inside a fresh output fixture whose log is recorded and whose
 * stop-signal flag a case may raise, then compares the logged events. A raised signal is only
 * noticed by the door's next wait, so each signal case pairs the assignment with a short Pause.
 * The last case raises SIGTERM only once the time-up closing has begun, and expects the time-up
 * reason to be the one logged.
 */
#include <gtest/gtest.h>

#include <csignal>

#include "kit/doorway/close_door.h"
#include "kit/input/input.h"
#include "kit/input/sysop_shell.h"
#include "kit/output/output.h"
#include "kit/session/time_rules.h"
#include "tests/kit/output/output_fixture.h"

namespace lex {
namespace {

// Each way a session ends is logged once, at the end, with the reason that
// started the closing; a carrier lost while closing does not replace it.
TEST(SessionLogEnd, EachWayOutGivesItsReason) {
  struct Case {
    const char* what;
    // The flag comes by reference so the case can raise it; the door reads the same flag through
    // kit.stopSignal.
    std::function<void(testing::OutputFixture&, volatile std::sig_atomic_t&)> end;
    std::vector<std::string> events;
  };
  const Case cases[] = {
      {"carrier lost",
       [](auto&, auto&) { throw SessionEnded{SessionEnd::kCarrierDropped}; },
       {"Carrier Dropped...", "session end: carrier dropped"}},
      {"a stop signal",
       [](auto& f, auto& signal) {
         signal = SIGTERM;
         Pause(f.kit, 1);
       },
       {"Stopped by the board", "session end: stopped by the board (SIGTERM)"}},
      {"SIGINT, the board stopping the door too",
       [](auto& f, auto& signal) {
         signal = SIGINT;
         Pause(f.kit, 1);
       },
       {"Stopped by the board", "session end: stopped by the board (SIGINT)"}},
      {"the terminal hanging up (the kernel's SIGHUP)",
       [](auto& f, auto& signal) {
         // kTerminalHungUp is logged like SIGHUP, as a carrier drop, not as a stop by the board.
         signal = kTerminalHungUp;
         Pause(f.kit, 1);
       },
       {"Carrier Dropped...", "session end: carrier dropped"}},
      {"SIGHUP from the board: the caller hung up",
       [](auto& f, auto& signal) {
         signal = SIGHUP;
         Pause(f.kit, 1);
       },
       {"Carrier Dropped...", "session end: carrier dropped"}},
      {"time up", [](auto& f, auto&) { TimeWarnings(f.kit, 0); }, {"session end: time up"}},
      {"the sysop's send-back",
       [](auto& f, auto&) { ReturnToBbs(f.kit); },
       {"session end: the sysop sent the caller back"}},
      {"idle",
       [](auto& f, auto&) { GetInput(f.kit, "> ", 0, 2, 4); },
       {"session end: idle: the keyboard time expired"}},
      {"a stop during the closing of a time-up",
       [](auto& f, auto& signal) {
         // The closing runs after this function has unwound: the watch keeps its own flag.
         f.everyWait = [&f, &signal, fired = false]() mutable {
           // The fired flag makes the watch raise SIGTERM only the first time the closing text
           // shows, not on every later wait.
           if (!fired && f.MainText().find("Closing Door") != std::string::npos) {
             fired = true;
             signal = SIGTERM;
           }
         };
         TimeWarnings(f.kit, 0);
       },
       {"Stopped by the board", "session end: time up"}},
  };
  for (const auto& c : cases) {
    testing::OutputFixture f;
    testing::RecordedLog log;
    // A new flag for each case, so a signal raised in one case cannot end the next.
    volatile std::sig_atomic_t signal = 0;
    f.kit.log = &log;
    f.kit.stopSignal = &signal;
    EXPECT_TRUE(f.Ends([&] { c.end(f, signal); })) << c.what;
    EXPECT_EQ(log.events, c.events) << c.what;
  }
}

}  // namespace
}  // namespace lex
