// The article door with configuration files as sysops really write them: LF
// line ends, no line end at all, a CTRL-Z in the middle, too few lines, very
// long lines, bytes 128-255 and NUL. Local sessions of fakes in a scratch board.
#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <string>
#include <vector>

#include "door/article_door.h"
#include "tests/kit/dropfile/drop_file_fixture.h"
#include "tests/kit/kit_fixture.h"

namespace lex {
namespace {

namespace fs = std::filesystem;

constexpr char kMenuPrompt[] = "choice here >";
constexpr char kNotFound[] = "File not found - Please report to sysop!";

// The 25 lines of a configuration: the kit's four, the reserved line, then
// ten articles; article k is the file ARTk.TXT titled "Title k".
std::vector<std::string> ConfigLines() {
  std::vector<std::string> lines = {"DOOR.SYS", "The Fault Board", "Sam", "Sysop", "reserved"};
  for (int k = 1; k <= 10; ++k) {
    lines.push_back("ART" + std::to_string(k) + ".TXT");
    lines.push_back("Title " + std::to_string(k));
  }
  return lines;
}

// Runs the door in a scratch board folder, typing each answer when the door
// waits with nothing left to read.
struct ConfigBoard : testing::KitFixture {
  testing::ScratchFolder folder;
  fs::path old = fs::current_path();
  std::vector<std::string> answers;
  std::size_t next = 0;
  std::string menuSeen;                  // the main window the first time the menu asked
  std::vector<std::string> shownBefore;  // the main window as each answer was typed

  ConfigBoard() {
    fs::current_path(folder.dir);
    for (int k = 1; k <= 10; ++k)
      testing::Spit("ART" + std::to_string(k) + ".TXT", "Article " + std::to_string(k) + "\r\n");
    testing::Spit("LEXOR", "Goodbye\r\n");
    kit.commandTail = "DOOR.CFG LOCAL";
    lines.answers = {"John Doe", "n"};
    wait.onWait = [this] {
      if (menuSeen.empty() && MainText().find(kMenuPrompt) != std::string::npos) menuSeen = MainText();
      if (!keyboard.empty() || next == answers.size()) return;
      shownBefore.push_back(MainText());
      keyboard.PushText(answers[next++]);
    };
  }
  ~ConfigBoard() { fs::current_path(old); }

  bool Run(const std::string& config, std::vector<std::string> typed) {
    testing::Spit("DOOR.CFG", config);
    answers = std::move(typed);
    return Ends([&] { RunArticleDoor(kit); });
  }
  bool Printed(const std::string& text, int colour) const {
    for (const auto& line : lines.printed)
      if (line.text.find(text) != std::string::npos && line.colour == colour) return true;
    return false;
  }
};

TEST(ConfigFaults, LineEndsOfEveryKindAndNoneAtTheEnd) {
  struct Case {
    const char* what;
    std::string end;
    bool lastLineEnded;
  } cases[] = {
      {"CR LF", "\r\n", true},
      {"LF only", "\n", true},
      {"LF only, none after the last line", "\n", false},
      {"CR LF, none after the last line", "\r\n", false},
  };
  for (const auto& c : cases) {
    ConfigBoard t;
    std::string config = testing::Joined(ConfigLines(), c.end);
    if (!c.lastLineEnded) config.resize(config.size() - c.end.size());
    ASSERT_TRUE(t.Run(config, {"10\r", "\r", "X\r", "\r"})) << c.what;
    EXPECT_EQ(t.next, t.answers.size()) << c.what;
    EXPECT_NE(t.menuSeen.find("10 - Title 10"), std::string::npos) << c.what << "\n" << t.menuSeen;
    EXPECT_NE(t.menuSeen.find("1 - Title 1\n"), std::string::npos) << c.what << "\n" << t.menuSeen;
  }
}

// Too few lines, however they come about, stop the door before the menu with
// a message the sysop can still read after the door has ended (a plain line
// in light red, not the full screen), and nothing else happens.
TEST(ConfigFaults, TooFewLinesStopWithAMessage) {
  std::vector<std::string> all = ConfigLines();
  auto first = [&](std::size_t n) {
    return testing::Joined({all.begin(), all.begin() + static_cast<long>(n)});
  };
  struct Case {
    const char* what;
    std::string config;
    std::size_t linesRead;
  } cases[] = {
      {"the kit's four only", first(4), 4},
      {"one short", first(24), 24},
      {"a CTRL-Z after line 12", first(12) + "\x1a" + first(25), 12},
      {"CR alone ends no line",
       [&] {
         std::string cr;
         for (const auto& l : all) cr += l + "\r";
         return testing::Joined(std::vector<std::string>(all.begin(), all.begin() + 4)) + cr;
       }(),
       5},
  };
  for (const auto& c : cases) {
    ConfigBoard t;
    ASSERT_TRUE(t.Run(c.config, {})) << c.what;
    EXPECT_TRUE(t.Printed(
        "The configuration file has " + std::to_string(c.linesRead) + " lines; the door needs 25", 12))
        << c.what;
    EXPECT_TRUE(t.menuSeen.empty()) << c.what;
    EXPECT_EQ(t.MainText().find("Closing Door"), std::string::npos) << c.what;
  }
}

// A CTRL-Z after the 25th line ends the file there: what follows is never read.
TEST(ConfigFaults, CtrlZAfterTheLastLineHidesWhatFollows) {
  ConfigBoard t;
  std::string config = testing::Joined(ConfigLines()) + "\x1a" + "11 - never read\r\n";
  ASSERT_TRUE(t.Run(config, {"X\r", "\r"}));
  EXPECT_NE(t.menuSeen.find("10 - Title 10"), std::string::npos) << t.menuSeen;
  EXPECT_EQ(t.menuSeen.find("never read"), std::string::npos) << t.menuSeen;
}

// Bytes 128-255 and NUL: titles are shown as they are, and a file name that
// cannot name a file gives the file-not-found message.
TEST(ConfigFaults, HighBytesAndNulInTitlesAndFileNames) {
  ConfigBoard t;
  std::vector<std::string> lines = ConfigLines();
  std::string high;
  for (int b = 128; b <= 255; ++b) high += static_cast<char>(b);
  lines[6] = std::string("Nul\0Title", 9);       // article 1's title
  lines[7] = std::string("ART2.TXT\0junk", 13);  // article 2's file name
  lines[8] = "High " + high.substr(0, 60);       // article 2's title
  lines[23] = "\xc9\xcd\xcd\xbb";                // article 10's file name, CP437 box corners
  ASSERT_TRUE(t.Run(testing::Joined(lines), {"1\r", "\r", "2\r", "\r", "10\r", "\r", "X\r", "\r"}));
  ASSERT_EQ(t.shownBefore.size(), t.answers.size());
  EXPECT_NE(t.shownBefore[1].find("Article 1"), std::string::npos) << t.shownBefore[1];
  for (int answer : {3, 5})
    EXPECT_NE(t.shownBefore[answer].find(kNotFound), std::string::npos) << t.shownBefore[answer];
  EXPECT_NE(t.menuSeen.find(std::string("1 - Nul\0Title", 13)), std::string::npos) << t.menuSeen;
  EXPECT_NE(t.menuSeen.find("2 - High " + high.substr(0, 60)), std::string::npos) << t.menuSeen;
  EXPECT_NE(t.MainText().find("Please wait . . ."), std::string::npos) << t.MainText();
}

// Lines of hundreds of kilobytes as the board's name, a file name and a
// title: shown (wrapped) or not found, and the door comes to its normal end.
TEST(ConfigFaults, VeryLongLines) {
  ConfigBoard t;
  std::vector<std::string> lines = ConfigLines();
  lines[1] = std::string(100'000, 'B');   // the board's name
  lines[9] = std::string(300'000, 'n');   // article 3's file name
  lines[24] = std::string(200'000, 'T');  // article 10's title
  ASSERT_TRUE(t.Run(testing::Joined(lines), {"3\r", "\r", "X\r", "\r"}));
  ASSERT_EQ(t.shownBefore.size(), t.answers.size());
  EXPECT_NE(t.menuSeen.find(std::string(80, 'T') + "\n"), std::string::npos) << t.menuSeen;
  EXPECT_NE(t.shownBefore[1].find(kNotFound), std::string::npos) << t.shownBefore[1];
  EXPECT_NE(t.MainText().find("BBBB . . . Please wait . . ."), std::string::npos) << t.MainText();
}

}  // namespace
}  // namespace lex
