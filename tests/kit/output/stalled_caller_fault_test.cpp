// A caller who stops reading while the door sends: the far end of the line
// takes nothing, the transmit ring fills, and the output core waits for room.
// That wait must still end the session when the caller's time is up, when the
// sysop sends the caller back, and on a stop signal; the sysop's other keys
// are kept for the input loop.
#include <gtest/gtest.h>

#include <csignal>
#include <limits>
#include <string>

#include "kit/input/input.h"
#include "kit/input/sysop_keys.h"
#include "kit/link/link.h"
#include "kit/output/output.h"
#include "kit/system/pc_vocabulary.h"
#include "tests/kit/output/remote_fixture.h"

namespace lex {
namespace {

using testing::RemoteFixture;

using sys::ScanKey;

struct Stalled : RemoteFixture {
  Stalled() {
    port.line->SetWriteLimit(0);  // the caller takes nothing more
    FillRing(RingBytes());
    wait.stepMs = 1000;
    wait.waitLimit = 10'000;  // a wait that never noticed would throw here
  }
  void Unstall() { port.line->SetWriteLimit(std::numeric_limits<size_t>::max()); }
  bool Shows(const std::string& text) const { return MainText().find(text) != std::string::npos; }
};

// Whatever ends it, the session closes while the caller still reads nothing.
// What the caller had not taken is thrown away, so the closing has room in
// the ring instead of waiting behind it. After a stop signal the closing
// does not wait at all: the board may kill the door at any moment.
TEST(StalledCaller, TimeUpSendBackOrStopSignalEndsTheWait) {
  volatile std::sig_atomic_t stop = 0;
  struct Case {
    const char* what;
    std::function<void(Stalled&)> happen;  // after a few seconds of waiting
    std::string shown;
    bool ringFlushed;  // a stop closes on the local screen only, without waiting: the ring is left as it is
  } cases[] = {
      {"the caller's time ends",
       [](Stalled& t) {
         t.kit.session.endMinute = static_cast<float>(t.clock.SecondsSinceMidnight() / 60);
         t.kit.session.timeLimit = 0;
       },
       "Sorry, but your time is up!", true},
      {"the sysop presses F8", [](Stalled& t) { t.keyboard.Push(ScanKey(sys::scan::kF8)); },
       "Sysop requested you return to The Test Board...", true},
      {"a stop signal", [&](Stalled&) { stop = SIGTERM; }, "Stopped by the board", false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    Stalled t;
    t.kit.stopSignal = &stop;
    stop = 0;
    int queuedAtClosing = -1;
    t.everyWait = [&] {
      if (t.wait.waits == 5) c.happen(t);
      if (queuedAtClosing < 0 && t.Shows("Closing Door")) queuedAtClosing = t.port.TxQueued();
    };
    EXPECT_TRUE(t.Ends([&] { SendRemote(t.kit, "more of the article\r\n"); }));
    EXPECT_TRUE(t.Shows(c.shown)) << t.MainText();
    EXPECT_TRUE(t.Shows("Returning you to The Test Board")) << t.MainText();
    if (c.ringFlushed) {
      EXPECT_GE(queuedAtClosing, 0);
      EXPECT_LT(queuedAtClosing, 256) << "the closing waited behind what the caller never took";
    } else {
      EXPECT_EQ(queuedAtClosing, -1) << "the closing waited after a stop signal";
      EXPECT_EQ(t.kit.sessionEnd, SessionEnd::kStoppedByBoard);
    }
  }
}

// Keys the sysop types while the door waits for room are not lost: the input
// loop gets them, in order, once the caller reads again.
TEST(StalledCaller, OtherKeysWaitForTheInputLoop) {
  Stalled t;
  auto& kit = t.kit;
  auto& wait = t.wait;
  auto& keyboard = t.keyboard;
  t.everyWait = [&] {
    if (wait.waits == 2) keyboard.PushText("ab");
    if (wait.waits == 3) keyboard.Push(ScanKey(sys::scan::kF4));  // a sysop key that is not send-back
    if (wait.waits == 4) keyboard.PushText("c\r");
    if (wait.waits >= 6) {
      t.Unstall();
      t.Drain();
    }
  };
  SendRemote(kit, "more");
  EXPECT_EQ(kit.heldKeys.size(), 5u);
  kit.session.pageBell = Flag::Off();
  GetInput(kit, "", 0, 0, 7);
  EXPECT_EQ(kit.session.inputLine, "abc");
  EXPECT_EQ(kit.session.pageBell, Flag::On());  // F4 acted on, in the input loop
  EXPECT_TRUE(kit.heldKeys.empty());
}

}  // namespace
}  // namespace lex
