// A caller who floods the line with noise while the door waits for an answer:
// the receive ring takes what it can, the driver counts what it drops, and the
// input loop still keeps the caller's time and answers the sysop's keys.
#include <gtest/gtest.h>

#include <random>
#include <string>

#include "kit/input/input.h"
#include "kit/input/sysop_keys.h"
#include "tests/kit/output/remote_fixture.h"

namespace lex {
namespace {

constexpr char kMenuKeys[] = "1234567890XxYyNnCc";

// Random bytes with no line end and no backspace, so the noise alone never
// completes or empties the answer.
std::string Noise(std::mt19937& random, std::size_t bytes) {
  std::string out;
  while (out.size() < bytes) {
    char c = static_cast<char>(random() & 0xFF);
    if (c != '\r' && c != '\b') out += c;
  }
  return out;
}

struct Flooded : testing::RemoteFixture {
  std::mt19937 random{1212};
  Flooded() { kit.session.validKeys = kMenuKeys; }
};

// The ring holds 8192 bytes; the driver's counters are eight bits wide and
// cleared when read, so a flood is counted a ring's worth at a time.
constexpr int kRingBytes = 8192;

TEST(FloodedLine, DriverCountsWhatTheRingCannotTake) {
  Flooded t;
  int held = -1;
  serial::ErrorCounts dropped;
  t.everyWait = [&] {
    t.Drain();
    if (t.wait.waits == 1) {
      t.CallerTypes(Noise(t.random, kRingBytes + 200));
      held = t.port.RxCount();
      dropped = t.port.Errors();
    } else if (t.wait.waits == 2) {
      t.CallerTypes("\b\b5\r");  // once the noise is read: a real answer
    }
  };
  GetInput(t.kit, "Your choice > ", 0, 2, 4);
  EXPECT_EQ(t.kit.session.inputLine, "5");
  EXPECT_EQ(held, kRingBytes);
  EXPECT_EQ(dropped.overruns, 200);
}

// Noise keeps coming at every wait while the clock runs on: the caller's time
// still ends the session (after its warnings), and the sysop's F8 still sends
// the caller back.
TEST(FloodedLine, TimeLimitAndSendBackStillEndTheSession) {
  struct Case {
    const char* what;
    bool pressF8;
    std::vector<std::string> shown;
  } cases[] = {
      {"time runs out",
       false,
       {"You have 1 minute remaining.", "Sorry, but your time is up!", "Returning you to The Test Board"}},
      {"F8", true, {"Sysop requested you return to The Test Board...", "Returning you to The Test Board"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    Flooded t;
    t.kit.session.endMinute = static_cast<float>(t.clock.SecondsSinceMidnight() / 60 + 2);
    t.kit.session.timeLimit = 2;
    t.wait.stepMs = 20'000;  // the clock runs on while the noise is read
    t.wait.waitLimit = 1000;
    int floods = 0, dropped = 0;
    t.everyWait = [&] {
      t.Drain();
      // Every time the door has read all it could, more than a ring's worth comes.
      if (t.port.RxCount() == 0) {
        t.CallerTypes(Noise(t.random, kRingBytes + 100));
        ++floods;
        dropped += t.port.Errors().overruns;
      }
      if (c.pressF8 && t.wait.waits == 3)
        t.keyboard.Push(std::string(1, '\0') + static_cast<char>(sys::scan::kF8));
    };
    EXPECT_TRUE(t.Ends([&] { GetInput(t.kit, "Your choice > ", 0, 2, 4); }));
    for (const auto& text : c.shown)
      EXPECT_NE(t.MainText().find(text), std::string::npos) << text << "\n" << t.MainText();
    EXPECT_GE(floods, 2);
    EXPECT_EQ(dropped, 100 * floods);
  }
}

}  // namespace
}  // namespace lex
