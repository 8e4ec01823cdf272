// The closing after a hang-up or a board's stop signal: the board may kill
// the door at any moment from there, so the caller's time is saved before
// anything waits, and nobody is kept waiting for dots no one sees.
#include "kit/doorway/close_door.h"

#include <gtest/gtest.h>

#include <csignal>
#include <string>

#include "kit/output/output.h"
#include "tests/kit/dropfile/drop_file_fixture.h"
#include "tests/kit/output/remote_fixture.h"

namespace lex {
namespace {

struct Closing : testing::RemoteFixture {
  testing::ScratchFolder folder;
  std::string original;
  volatile std::sig_atomic_t stop = 0;
  int waits = 0;
  int writtenAtFirstWait = -1;  // 1 when the drop file had been rewritten by the closing's first wait

  Closing() {
    kit.session.dropFileKind = DropFileKind::kDoorSys;
    kit.session.dropFilePath = folder.Path("DOOR.SYS");
    original = testing::Slurp(std::string(LEX_SOURCE_DIR) + "/examples/dropfiles/remote/DOOR.SYS");
    testing::Spit(kit.session.dropFilePath, original);
    kit.stopSignal = &stop;
    everyWait = [this] {
      Drain();
      if (waits++ == 0) writtenAtFirstWait = Written() ? 1 : 0;
    };
  }
  bool Written() const { return testing::Slurp(kit.session.dropFilePath) != original; }
  bool Shows(const std::string& text) const { return MainText().find(text) != std::string::npos; }
};

TEST(CloseDoorTest, AfterAHangUpOrAStopTheDropFileComesFirst) {
  struct Case {
    const char* what;
    bool stopSignal;     // else the caller hangs up
    bool screenWatched;  // someone sees the local screen
    std::string notice;
    bool dots;
  } cases[] = {
      {"a hang-up, the sysop watching", false, true, "Carrier Dropped...", true},
      {"a hang-up, nobody watching", false, false, "Carrier Dropped...", false},
      {"a stop signal, the sysop watching", true, true, "Stopped by the board", false},
      {"a stop signal, nobody watching", true, false, "Stopped by the board", false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    Closing t;
    t.host.screenSeen = c.screenWatched;
    if (c.stopSignal)
      t.stop = SIGTERM;
    else
      t.HangUp();
    EXPECT_TRUE(t.Ends([&] { DisplayLine(t.kit, "the article goes on", Bell::kQuiet, 1, 7); }));
    EXPECT_TRUE(t.Shows(c.notice)) << t.MainText();
    EXPECT_EQ(t.kit.sessionEnd, c.stopSignal ? SessionEnd::kStoppedByBoard : SessionEnd::kCarrierDropped);
    EXPECT_TRUE(t.Shows(c.dots ? "Closing Door . . . Click!" : "Closing Door Click!")) << t.MainText();
    EXPECT_TRUE(t.Shows("Returning you to The Test Board")) << t.MainText();
    EXPECT_TRUE(t.Written());
    if (c.dots) {
      EXPECT_EQ(t.writtenAtFirstWait, 1) << "the closing waited before saving the caller's time";
    } else {
      EXPECT_EQ(t.waits, 0) << "nothing waits when nobody sees the dots";
    }
  }
}

// Leaving as usual keeps the closing as it always was: the caller sees the
// dots a second apart, and the drop file is written after them.
TEST(CloseDoorTest, LeavingAsUsualShowsTheDotsThenWrites) {
  Closing t;
  t.host.screenSeen = false;  // the caller sees them all the same
  EXPECT_TRUE(t.Ends([&] { CloseDoor(t.kit); }));
  EXPECT_EQ(t.kit.sessionEnd, SessionEnd::kCallerLeft);
  EXPECT_NE(t.sent.find("Closing Door . "), std::string::npos) << t.sent;  // the caller sees them
  EXPECT_TRUE(t.Shows("Closing Door . . . Click!")) << t.MainText();
  EXPECT_EQ(t.writtenAtFirstWait, 0);
  EXPECT_GE(t.waits, 3);
  EXPECT_TRUE(t.Written());
}

// A second stop signal while the closing shows its dots (after a hang-up)
// ends it at once; the drop file was written already and is not rewritten.
TEST(CloseDoorTest, AStopDuringTheDotsEndsAtOnce) {
  Closing t;
  t.everyWait = [&] {
    t.Drain();
    if (t.waits++ == 0) {
      t.writtenAtFirstWait = t.Written() ? 1 : 0;
      testing::Spit(t.kit.session.dropFilePath, "marker");  // a rewrite would replace it
      t.stop = SIGTERM;
    }
  };
  t.HangUp();
  EXPECT_TRUE(t.Ends([&] { DisplayLine(t.kit, "x", Bell::kQuiet, 1, 7); }));
  EXPECT_EQ(t.writtenAtFirstWait, 1);
  EXPECT_EQ(t.waits, 1);
  EXPECT_TRUE(t.Shows("Stopped by the board")) << t.MainText();
  EXPECT_EQ(testing::Slurp(t.kit.session.dropFilePath), "marker");
}

}  // namespace
}  // namespace lex
