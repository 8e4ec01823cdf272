// The article door driven by scripted keys in a local session of fakes.
#include "door/article_door.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>

#include "tests/kit/kit_fixture.h"

namespace lex {
namespace {

namespace fs = std::filesystem;

// Runs with the sample board's folder as the current folder (the door finds
// its closing screen there), and puts the old one back.
struct InSampleBoard {
  fs::path old = fs::current_path();
  InSampleBoard() { fs::current_path(fs::path(LEX_SOURCE_DIR) / "examples"); }
  ~InSampleBoard() { fs::current_path(old); }
};

struct ArticleDoorTest : ::testing::Test, testing::KitFixture {
  InSampleBoard board;
  ArticleDoorTest() {
    kit.commandTail = "DOOR.CFG LOCAL";
    lines.answers = {"John Doe", "n"};
  }
  // Keys typed from the time the door first waits for input.
  void Type(std::string_view keys) { keyboard.PushText(keys); }
  // Each answer is typed when the door waits with nothing left to read: keys
  // typed ahead while a file is shown would be taken by its abort check.
  void Answers(std::vector<std::string> answers) {
    answers_ = std::move(answers);
    wait.onWait = [this] {
      if (keyboard.empty() && next_ < answers_.size()) {
        Type(answers_[next_++]);
      }
    };
  }
  bool AllAnswered() const {
    if (!(next_ == answers_.size() && keyboard.empty()))
      ADD_FAILURE() << "answered " << next_ << " of " << answers_.size()
                    << ", keys left: " << !keyboard.empty();
    return next_ == answers_.size() && keyboard.empty();
  }
  std::vector<std::string> answers_;
  std::size_t next_ = 0;
  bool Run() {
    return Ends([&] { RunArticleDoor(kit); });
  }
};

TEST_F(ArticleDoorTest, MenuIsLaidOutAsDesigned) {
  std::string menu;
  int digitAttr = 0, capitalAttr = 0, smallAttr = 0, promptAttr = 0;
  wait.onWait = [&] {
    if (!menu.empty() || MainText().find("choice here >") == std::string::npos) return;
    menu = MainText();
    digitAttr = console.grid()[5 * 80 + 10].attr;    // "1" of item 1
    capitalAttr = console.grid()[5 * 80 + 14].attr;  // "W" of its title
    smallAttr = console.grid()[5 * 80 + 15].attr;    // "e"
    promptAttr = console.grid()[18 * 80 + 9].attr;   // "P" of the prompt
    Type("X\r\r");
  };
  ASSERT_TRUE(Run());
  const std::string expected =
      "\n\n\n"
      "          Please Pick An Article From The List Below!\n"
      "\n"
      "          1 - Welcome to the reading room\n"
      "          2 - A short history of the modem\n"
      "          3 - Life on a bulletin board\n"
      "          4 - Colour on the screen: ANSI and @X codes\n"
      "          5 - Mail across the world by night\n"
      "          6 - What a door is\n"
      "          7 - Etiquette for callers\n"
      "          8 - A day in the life of a sysop\n"
      "          9 - Your time on the board\n"
      "         10 - The long read: a BBS chronicle (several pages)\n"
      "\n"
      "          X - To EXIT to the BBS!\n"
      "\n"
      "         Please enter the number of your choice here >\n"
      "\n\n\n";
  EXPECT_EQ(menu, expected);
  EXPECT_EQ(digitAttr, 12);    // light red digit
  EXPECT_EQ(capitalAttr, 11);  // light cyan capitals
  EXPECT_EQ(smallAttr, 10);    // light green small letters
  EXPECT_EQ(promptAttr, 4);    // red prompt
}

TEST_F(ArticleDoorTest, WholeSessionEndsWithTheClosingScreen) {
  Answers({"1\r", " \r",   // article 1; a space is not an accepted key, CR is
           "XX\r", "\r",   // "XX" is not a menu number: file-not-found and any key
           "9\r", "\r",    // article 9
           "X\r", "\r"});  // leave; any key after the closing screen
  clock.SetTime(9, 30, 0);
  ASSERT_TRUE(Run());
  EXPECT_TRUE(AllAnswered());
  const std::string expected = std::string(19, '\n') +
                               "Closing Door . . . Click!\n"
                               "Returning you to The Lexorium Sample Board . . . Please wait . . .\n"
                               "\n";
  EXPECT_EQ(MainText(), expected);
  // The title screen's four seconds and the closing dots took real (fake) time.
  EXPECT_GE(wait.totalWaitedMs, 4000 + 3000 - 1000);
}

TEST_F(ArticleDoorTest, AnswersThatAreNotMenuNumbersNeverOpenAFile) {
  // "0", "Y", "C" and "NC" are accepted by the menu's key set; none opens a file.
  Answers({"0\r", "\r", "Y\r", "\r", "C\r", "\r", "NC\r", "\r", "X\r", "\r"});
  int notFound = 0;
  auto answering = wait.onWait;
  wait.onWait = [&] {
    if (MainText().find("File not found - Please report to sysop!") != std::string::npos &&
        MainText().find("Press [ANY KEY]") != std::string::npos && keyboard.empty())
      ++notFound;
    answering();
  };
  ASSERT_TRUE(Run());
  EXPECT_TRUE(AllAnswered());
  EXPECT_EQ(notFound, 4);
}

}  // namespace
}  // namespace lex
