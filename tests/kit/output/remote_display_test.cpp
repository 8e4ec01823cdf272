// File display, decorated display and the terminal operations as the caller
// sees them, over a driver on a manual machine.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>

#include "kit/output/ansi_detect.h"
#include "kit/output/colour.h"
#include "kit/output/decorated.h"
#include "kit/output/display_file.h"
#include "kit/output/output.h"
#include "tests/kit/output/remote_fixture.h"

namespace lex {
namespace {

namespace fs = std::filesystem;
using testing::RemoteFixture;

std::string Lines(int from, int to) {
  std::string out;
  for (int i = from; i <= to; ++i) {
    char buf[16];
    std::snprintf(buf, sizeof buf, "Line %02d\r\n", i);
    out += buf;
  }
  return out;
}

std::string RubOut(int times) {
  std::string out;
  for (int i = 0; i < times; ++i) out += "\b \b";
  return out;
}

struct RemoteDisplayTest : ::testing::Test, RemoteFixture {
  fs::path file = fs::temp_directory_path() / ("lexremote" + std::to_string(::getpid()) + ".txt");
  RemoteDisplayTest() {
    std::ofstream out(file, std::ios::binary);
    out << Lines(1, 30);
  }
  ~RemoteDisplayTest() override { fs::remove(file); }

  // The caller answers each wait for input with the next of `keys`.
  void CallerAnswers(std::vector<std::string> keys) {
    answers.assign(keys.begin(), keys.end());
    everyWait = [this] {
      Drain();
      if (port.RxCount() == 0 && !answers.empty()) {
        CallerTypes(answers.front());
        answers.pop_front();
      }
    };
  }
};

// A sysop key pressed while a file is shown and the ring still has room is
// read by the abort check: F8 must send the caller back there and then, and
// the keys that act only in the input loop must be kept for it.
TEST_F(RemoteDisplayTest, SysopKeysDuringAShowAreNeverLost) {
  const std::string f8("\0B", 2), f10("\0D", 2);
  keyboard.Push(f10);
  ASSERT_FALSE(Ends(
      [&] { ShowFile(kit, file.string(), FileVariant::kAsNamed, Paging::kContinuous, AtEnd::kNothing); }));
  ASSERT_EQ(kit.heldKeys.size(), 1u);
  EXPECT_EQ(kit.heldKeys.front(), f10);
  EXPECT_NE(Received().find("Line 30"), std::string::npos);

  int shownLines = 0;
  everyWait = [&] { Drain(); };
  keyboard.Push(f8);
  EXPECT_TRUE(Ends([&] {
    ShowFile(kit, file.string(), FileVariant::kAsNamed, Paging::kContinuous, AtEnd::kNothing);
    shownLines = 30;
  }));
  EXPECT_EQ(shownLines, 0);  // the show did not run to its end
  EXPECT_EQ(kit.firstEnd, SessionEnd::kSentBack);
  const std::string caller = sent + port.line->TakeSent();  // the port is closed by now
  EXPECT_EQ(caller.find("Line 30"), std::string::npos);
  EXPECT_NE(caller.find("Sysop requested you return to The Test Board..."), std::string::npos);
}

TEST_F(RemoteDisplayTest, CallerSeesPagePromptsAndTheirErasure) {
  CallerAnswers({"n", "\r"});
  ShowFile(kit, file.string(), FileVariant::kAsNamed, Paging::kPaged, AtEnd::kPressAnyKey);
  const std::string more = "More [Y]es, [N]o, [C]ontinous? ";
  const std::string press = "                         Press [ANY KEY] to continue:";
  EXPECT_EQ(Received(), Lines(1, 24) + more + "n" + RubOut(static_cast<int>(more.size()) + 1) + press +
                            RubOut(static_cast<int>(press.size())));
}

TEST_F(RemoteDisplayTest, CallersAbortKeyStopsAfterTheCurrentLine) {
  CallerTypes("abcd ");
  ShowFile(kit, file.string(), FileVariant::kAsNamed, Paging::kContinuous, AtEnd::kNothing);
  EXPECT_EQ(Received(), Lines(1, 5));
  EXPECT_EQ(port.RxCount(), 0);

  // With noAbort the caller's bytes are left waiting.
  kit.session.noAbort = 1;
  CallerTypes(" ");
  ShowFile(kit, file.string(), FileVariant::kAsNamed, Paging::kContinuous, AtEnd::kNothing);
  EXPECT_EQ(Received(), Lines(1, 30));
  EXPECT_EQ(port.RxCount(), 1);
}

TEST_F(RemoteDisplayTest, MissingFileRingsTheCallersBell) {
  CallerAnswers({"\r"});
  ShowFile(kit, (file.string() + ".missing"), FileVariant::kAsNamed, Paging::kPaged, AtEnd::kNothing);
  EXPECT_EQ(Received(), "File not found - Please report to sysop!\a\r\n");
}

TEST_F(RemoteDisplayTest, DecoratedLineCarriesTheColourBeforeEveryCharacter) {
  auto seq = [](int fg) { return AnsiColourString(fg, 0); };
  struct Case {
    float graphicsMode;
    std::string sent;
  };
  const std::string ansi = seq(11) + "H" + seq(10) + "i" + seq(10) + " " + seq(15) + "(" + seq(10) + "x" +
                           seq(12) + "1" + seq(15) + ")" + seq(14) + "!";
  // AVATAR callers get what ANSI callers get, so they see the menu.
  const Case cases[] = {{0, "Hi (x1)!"}, {1, ansi}, {2, ansi}};
  for (const auto& c : cases) {
    kit.session.graphicsMode = GraphicsModeOf(c.graphicsMode);
    DisplayDecorated(kit, "Hi (x1)!", 7, 0);
    EXPECT_EQ(Received(), c.sent) << c.graphicsMode;
  }
}

TEST_F(RemoteDisplayTest, TheDoorsMenuLineForAnAnsiCaller) {
  auto seq = [](int fg) { return AnsiColourString(fg, 0); };
  kit.session.graphicsMode = GraphicsMode::kAnsi;
  DisplayDecorated(kit, "          1 - Ab", 7, 1);
  // No colour chosen for the blanks yet: they go bare.
  EXPECT_EQ(Received(), std::string(10, ' ') + seq(12) + "1" + seq(12) + " " + seq(12) + "-" + seq(12) + " " +
                            seq(11) + "A" + seq(10) + "b\r\n");
}

TEST_F(RemoteDisplayTest, DisplayLinesStopsOnTheCallersAbortKey) {
  CallerTypes("a ");
  DisplayLines(kit, {"abcd", "second", "third"}, 0, 3);
  EXPECT_EQ(Received(), "abcd\r\nsecond");
}

TEST_F(RemoteDisplayTest, PollKeyPrefersTheLocalKeyAndConsumesTheCallers) {
  CallerTypes("r");
  keyboard.Push("l");
  EXPECT_EQ(PollKey(kit), "l");
  EXPECT_EQ(port.RxCount(), 0);
  CallerTypes("r");
  EXPECT_EQ(PollKey(kit), "r");
}

TEST_F(RemoteDisplayTest, PromptBoxDrawsTheFieldForAnAnsiCaller) {
  kit.session.graphicsMode = GraphicsMode::kAnsi;
  CallerAnswers({"o", "k", "\r"});
  PromptBox(kit, "Pick", ":", 10, 3, 11);
  std::string sent = Received();
  std::string field = " (   )";
  std::size_t at = sent.find(field);
  ASSERT_NE(at, std::string::npos);
  std::string moves = sent.substr(at + field.size());
  std::size_t count = 0;
  for (std::size_t p = moves.find("\x1b[1D"); p != std::string::npos; p = moves.find("\x1b[1D", p + 1))
    ++count;
  EXPECT_EQ(count, 4u);
  EXPECT_EQ(kit.session.inputLine, "ok");
  EXPECT_EQ(TrimmedRow(1), "Pick: (ok )");
}

TEST_F(RemoteDisplayTest, DetectAnsiByTheTerminalsAnswer) {
  struct Case {
    std::string answer;
    int result;
  };
  const Case cases[] = {{"\x1b[12;40R", 1}, {"", 0}, {"xyz", 0}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.answer);
    bool answered = false;
    everyWait = [&] {
      Drain();
      if (!answered && sent.find("\x1b[6n") != std::string::npos) {
        CallerTypes(c.answer);
        answered = true;
      }
    };
    int result = -1;
    DetectAnsi(kit, result);
    EXPECT_EQ(result, c.result);
    EXPECT_EQ(Received(), "\x1b[6n");
    EXPECT_EQ(port.RxCount(), 0);  // the answer never reaches a later input
  }
}

TEST_F(RemoteDisplayTest, GotoXySendsThePositionAsAsked) {
  GotoXY(kit, 3, 4);  // no ANSI: nothing
  EXPECT_EQ(Received(), "");
  kit.session.graphicsMode = GraphicsMode::kAnsi;
  GotoXY(kit, 25, 90);
  EXPECT_EQ(Received(), "\x1b[25;90f");
  EXPECT_EQ(CursorRow(), 22);
  EXPECT_EQ(CursorColumn(), 80);
}

}  // namespace
}  // namespace lex
