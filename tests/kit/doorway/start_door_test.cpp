/*
 * Tests StartDoor from the command tail onward. Each test sets kit.commandTail and runs StartDoor
 * inside the fixture's Ends wrapper. It then checks the coloured lines printed, the DoorSession
 * filled in and the console windows. BoardFolder builds a throwaway folder holding a CRLF
 * configuration file and gives back its path upper-cased, so a passing run also shows the file is
 * found whatever its case on disk. The last test checks DropFileKindFor on its own, which picks
 * the drop-file kind from a path.
 */
#include "kit/doorway/start_door.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>

#include "kit/system/dos.h"
#include "tests/kit/kit_fixture.h"

namespace lex {
namespace {

namespace fs = std::filesystem;

// A folder with a lower-case configuration file, as a Linux sysop would write it.
struct BoardFolder {
  fs::path dir;
  explicit BoardFolder(const std::vector<std::string>& configLines) {
    // The process id plus a counter shared by every BoardFolder keeps folders apart, both between
    // test processes and between boards in one process.
    dir = fs::temp_directory_path() /
          ("lexboard" + std::to_string(::getpid()) + "_" + std::to_string(counter++));
    fs::create_directories(dir);
    // Binary mode writes the CRLF endings exactly as given.
    std::ofstream out(dir / "door.cfg", std::ios::binary);
    for (const auto& l : configLines) out << l << "\r\n";
  }
  // remove_all also clears the extra entries that tests place in the folder, such as the
  // directory, pipe and locked file.
  ~BoardFolder() { fs::remove_all(dir); }
  // The path as it arrives on an upper-cased command line.
  std::string UpperConfigPath() const {
    std::string p = (dir / "door.cfg").string();
    // Every component is upper-cased, the temporary folder included, so something like
    // /tmp/lexboard42_0/door.cfg becomes /TMP/LEXBOARD42_0/DOOR.CFG and StartDoor has to match
    // each component without regard to case.
    for (char& c : p) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    return p;
  }
  static inline int counter = 0;
};

struct StartHarness : testing::KitFixture {
  // The tests read a true result as start-up having stopped, and false as a session that carried
  // on.
  bool Start(const std::string& tail) {
    kit.commandTail = tail;
    return Ends([&] { StartDoor(kit); });
  }
  // Reduces each printed line to its text and colour so a whole run can be compared with one
  // EXPECT_EQ.
  std::vector<std::pair<std::string, int>> Printed() const {
    std::vector<std::pair<std::string, int>> out;
    for (const auto& l : lines.printed) out.emplace_back(l.text, l.colour);
    return out;
  }
};

struct StartDoorTest : ::testing::Test, StartHarness {};

// The two usage lines follow only the missing-argument messages, not the not-found ones.
const std::pair<std::string, int> kExample1{"Example: DOOR DOORCONF.CFG        (for local or remote use)",
                                            14};
const std::pair<std::string, int> kExample2{"         DOOR DOORCONF.CFG LOCAL  (for local mode use)", 14};

TEST_F(StartDoorTest, StartUpFailuresSayExactlyWhatIsWrong) {
  struct Case {
    std::string tail;
    std::vector<std::pair<std::string, int>> printed;
  };
  // With LOCAL after the name, the name is shown with a trailing blank, giving two blanks before
  // the closing parenthesis; without it there is one. Colour 12 marks every failure line.
  const Case cases[] = {
      {"", {{"No configuration file given!", 12}, kExample1, kExample2}},
      {"LOCAL", {{"Must still include a configuration file for local mode use!", 12}, kExample1, kExample2}},
      {"NOTHERE.CFG LOCAL", {{"Configuration file ( NOTHERE.CFG  ) not found!", 12}}},
      {"NOTHERE.CFG", {{"Configuration file ( NOTHERE.CFG ) not found!", 12}}},
      {"/NO/SUCH/FOLDER/DOOR.CFG LOCAL",
       {{"Configuration file ( /NO/SUCH/FOLDER/DOOR.CFG  ) not found!", 12}}},
  };
  for (const auto& c : cases) {
    // A fresh harness per case keeps each case's printed lines apart from the previous case's.
    StartHarness fresh;
    EXPECT_TRUE(fresh.Start(c.tail)) << c.tail;
    EXPECT_EQ(fresh.Printed(), c.printed) << c.tail;
  }
}

// A configuration file that is there but cannot be read says why, not "not found".
TEST_F(StartDoorTest, UnreadableConfigurationSaysWhy) {
  BoardFolder board({"C:\\PCB\\DOOR.SYS", "The Board", "Sam", "Sysop"});
  fs::create_directory(board.dir / "folder.cfg");
  // mkfifo has to succeed, or the pipe case would check a missing file instead of an unreadable
  // one.
  ASSERT_EQ(mkfifo((board.dir / "pipe.cfg").c_str(), 0644), 0);
  std::ofstream((board.dir / "locked.cfg").string()) << "x\r\n";
  fs::permissions(board.dir / "locked.cfg", fs::perms::none);
  struct Case {
    const char* name;
    const char* why;
  };
  const Case cases[] = {
      {"folder.cfg", "not a regular file"},
      {"pipe.cfg", "not a regular file"},
      {"locked.cfg", "Permission denied"},
  };
  for (const auto& c : cases) {
    // Root is not held back by permission bits, so the locked file would open and the expected
    // message could not appear.
    if (geteuid() == 0 && std::string(c.why) == "Permission denied") continue;  // root reads it
    const std::string path = (board.dir / c.name).string();
    StartHarness fresh;
    EXPECT_TRUE(fresh.Start(path + " LOCAL")) << c.name;
    // As in the not-found cases, LOCAL after the path leaves two blanks before the parenthesis.
    const std::vector<std::pair<std::string, int>> expected{
        {"Configuration file ( " + path + "  ) cannot be read: " + c.why + "!", 12}};
    EXPECT_EQ(fresh.Printed(), expected) << c.name;
  }
}

TEST_F(StartDoorTest, LowerCaseConfigOnDiskRunsALocalSession) {
  BoardFolder board({"C:\\PCB\\DOOR.SYS", "The Board", "Sam", "Sysop", "reserved"});
  // Answers to the two prompts: the name gets trimmed and upper-cased, and "yes" selects ANSI.
  lines.answers = {"  john q public  ", "yes"};
  clock.SetTime(10, 15, 30);
  ASSERT_FALSE(Start(board.UpperConfigPath() + " LOCAL"));

  auto printed = Printed();
  // Each prompt comes out as two printed pieces; joined, they give the question, and only the
  // first piece's colour is checked.
  ASSERT_EQ(printed.size(), 4u);
  EXPECT_EQ(printed[0].first + printed[1].first, "Please enter your full complete name? ");
  EXPECT_EQ(printed[0].second, 14);
  EXPECT_EQ(printed[2].first + printed[3].first, "Do you want ANSI graphics (Y/N)? ");
  EXPECT_EQ(printed[2].second, 10);

  const DoorSession& s = kit.session;
  EXPECT_EQ(s.dropFileKind, DropFileKind::kLocal);
  EXPECT_EQ(s.dropFilePath, "C:\\PCB\\DOOR.SYS");
  EXPECT_EQ(s.bbsName, "The Board");
  EXPECT_EQ(s.sysopName, "Sam Sysop");
  EXPECT_EQ(s.userName, "JOHN Q PUBLIC");
  // The first word of the trimmed name, with no blank after it.
  EXPECT_EQ(s.firstName, "JOHN");
  EXPECT_EQ(s.graphicsMode, GraphicsMode::kAnsi);
  EXPECT_EQ(s.baudRate, 1);
  EXPECT_EQ(s.timeLimit, 500);
  // endMinute is the start minute plus the limit: 10*60 + 15 = 615, plus 500 gives 1115.
  EXPECT_EQ(s.endMinute, 10 * 60 + 15 + 500);
  EXPECT_EQ(s.minutesLeft, 500);
  EXPECT_EQ(s.timeIn, "10:15");
  EXPECT_EQ(s.commPort, 0);
  EXPECT_EQ(s.pageBell, Flag::On());
  EXPECT_EQ(s.callerAlarm, Flag::On());
  EXPECT_EQ(s.nodeNumber, 1);
  EXPECT_EQ(s.timeAdjustment, 0);
  EXPECT_EQ(s.validKeys.size(), 255u);
  EXPECT_EQ(s.keyboardTimeout, 300);
  EXPECT_EQ(s.fileNotFoundText, "File not found - Please report to sysop!");
  EXPECT_EQ(s.userPassword.size(), 12u);
  // The configuration stays available for the door's own lines.
  EXPECT_EQ(kit.configNext, 4u);
  EXPECT_EQ(kit.configLines.size(), 5u);
  // Windows as the door asks: main rows 1-22, status rows 23-25.
  EXPECT_EQ(console.window(1).bottomRow, 21);
  EXPECT_EQ(console.window(2).topRow, 22);
}

TEST_F(StartDoorTest, OptionsAreFoundAnywhereAfterTheName) {
  BoardFolder board({"C:\\PCB\\DOOR.SYS", "The Board", "Sam", "Sysop"});
  lines.answers = {"Jane", "n"};
  // Options may follow the configuration name in any order; IRQ and ADDR are kept as whole tokens.
  ASSERT_FALSE(Start(board.UpperConfigPath() + " IRQ=5 ADDR=&H2E8 LOCKED:19200 NETWORK LOCAL PS2"));
  EXPECT_EQ(kit.irqToken, "IRQ=5");
  EXPECT_EQ(kit.addressToken, "ADDR=&H2E8");
  EXPECT_TRUE(kit.usePs2Ports);
  EXPECT_EQ(kit.session.lockedBaud, 19200);
  EXPECT_EQ(kit.session.networkMode, 1);
  EXPECT_EQ(kit.session.graphicsMode, GraphicsMode::kPlain);
  EXPECT_EQ(kit.session.userName, "JANE");
  EXPECT_EQ(kit.session.firstName, "JANE");
}

TEST_F(StartDoorTest, LockedWithoutDigitsIsZero) {
  BoardFolder board({"x", "b", "s", "l"});
  lines.answers = {"A", "N"};
  // "LOCKED:" with nothing after the colon sets lockedBaud to 0.
  ASSERT_FALSE(Start(board.UpperConfigPath() + " LOCKED: LOCAL"));
  EXPECT_EQ(kit.session.lockedBaud, 0);
}

TEST_F(StartDoorTest, LaterKindOptionWinsAndAMissingDropFileEndsQuietly) {
  BoardFolder board({"/nonexistent-lexorium/PCBOARD.SYS", "b", "s", "l"});
  // DOORSYS then RBBS: the later option sets the kind, here DorInfo. The configured drop file does
  // not exist, so start-up stops and shows a "Could not find" line on console row 1.
  EXPECT_TRUE(Start(board.UpperConfigPath() + " DOORSYS RBBS"));
  EXPECT_EQ(kit.session.dropFileKind, DropFileKind::kDorInfo);
  EXPECT_EQ(Row(1).rfind("Could not find ( ", 0), 0u) << Row(1);
  EXPECT_EQ(console.window(1).attribute, 12);
}

TEST_F(StartDoorTest, ShortConfigurationFileIsReported) {
  // Two lines are too few, while the four-line boards in the other tests are enough.
  BoardFolder board({"only", "two"});
  EXPECT_TRUE(Start(board.UpperConfigPath() + " LOCAL"));
  ASSERT_EQ(lines.printed.size(), 1u);
  EXPECT_NE(lines.printed[0].text.find("too short"), std::string::npos);
  EXPECT_EQ(lines.printed[0].colour, 12);
}

TEST(DropFileKind, DecidedFromTheFileNameWithoutRegardToCase) {
  const std::pair<const char*, DropFileKind> cases[] = {
      {"C:\\PCB\\PCBOARD.SYS", DropFileKind::kPcboard14},
      {"/bbs/node1/pcboard.sys", DropFileKind::kPcboard14},
      {"C:\\WC\\DOOR.SYS", DropFileKind::kDoorSys},
      {"/bbs/door.sys", DropFileKind::kDoorSys},
      {"/bbs/CALLINFO.BBS", DropFileKind::kCallInfo},
      {"callinfo.bbs", DropFileKind::kCallInfo},
      {"C:\\RBBS\\DORINFO1.DEF", DropFileKind::kDorInfo},
      {"/bbs/dorinfo3.def", DropFileKind::kDorInfo},
      {"/bbs/dorinfo/DOOR.SYS", DropFileKind::kDoorSys},
      {"C:\\DORINFO\\DOOR.SYS", DropFileKind::kDoorSys},
      {"/bbs/USERINFO.DAT", DropFileKind::kPcboard14},
      {"", DropFileKind::kPcboard14},
  };
  // Only the file name decides: a DORINFO folder holding DOOR.SYS still gives DoorSys, and unknown
  // names, the empty path included, fall back to kPcboard14.
  for (const auto& [path, kind] : cases) EXPECT_EQ(DropFileKindFor(path), kind) << path;
}

}  // namespace
}  // namespace lex
