/*
 * Tests reading DOOR32.SYS. ReadDoor32SysLines maps an eleven-line file onto the session and
 * returns a reading whose line says how the caller is reached: "fd:N" for a listed socket
 * descriptor, "stdio", or no line at all for serial and local calls. Door32Context holds two flags
 * and a pointer to the inherited descriptor set, which together steer that choice. Further tests
 * start a door by file name or DOOR32 option, check the file is left unchanged at closing, and
 * check that a short file stops start-up.
 */
#include <gtest/gtest.h>

#include <optional>

#include "kit/doorway/close_door.h"
#include "kit/doorway/start_door.h"
#include "tests/kit/dropfile/drop_file_fixture.h"

namespace lex {
namespace {

using testing::Joined;
using testing::With;

// Synchronet passing its relayed socket as descriptor 5, for node 3.
// clang-format off
const std::vector<std::string> kSocket = {
    "2", "5", "115200", "Synchronet BBS 3.19", "12",
    "John Q Public", "JQP", "50", "45", "1", "3",
};
// clang-format on

struct Expected {
  // graphicsMode is given as a number and turned into a mode with GraphicsModeOf when checked.
  float baudRate, commPort;
  std::optional<std::string> line;
  std::string userName, firstName;
  float timeLimit, graphicsMode, nodeNumber;
};

TEST(Door32Reader, CasesAsCurrentBoardsWriteThem) {
  // Descriptor 5 is listed only in passed, so the same handle line gives "fd:5" with one set and
  // "stdio" with the other.
  const sys::InheritedDescriptors passed({0, 1, 2, 5});
  const sys::InheritedDescriptors notPassed({0, 1, 2});
  struct Case {
    const char* what;
    std::map<int, std::string> changes;
    Door32Context context;
    Expected expected;
  };
  // Comm type 2 with handle 5 gives "fd:5", and the third context flag adds ",telnet". Handles -1
  // and 1, and empty lines, give "stdio". Type 1 is serial at the file's speed. Type 0 is local at
  // baud 1 and port 0 unless the first context flag is set, which keeps the file's speed and port
  // 1.
  const Case cases[] = {
      {"a socket the board passed",
       {},
       {false, &passed, false},
       {115200, 1, "fd:5", "John Q Public", "John", 45, 1, 3}},
      {"the same socket carrying raw telnet (option TELNET)",
       {},
       {false, &passed, true},
       {115200, 1, "fd:5,telnet", "John Q Public", "John", 45, 1, 3}},
      {"a handle the board did not pass",
       {},
       {false, &notPassed, false},
       {115200, 1, "stdio", "John Q Public", "John", 45, 1, 3}},
      {"handle -1: a door on standard I/O",
       {{2, "-1"}},
       {false, &passed, false},
       {115200, 1, "stdio", "John Q Public", "John", 45, 1, 3}},
      {"handle 1, written for a stdio door",
       {{2, "1"}},
       {false, &passed, false},
       {115200, 1, "stdio", "John Q Public", "John", 45, 1, 3}},
      {"comm type and handle left empty",
       {{1, ""}, {2, ""}},
       {false, &passed, false},
       {115200, 1, "stdio", "John Q Public", "John", 45, 1, 3}},
      {"serial: COM1's own line",
       {{1, "1"}, {2, "3"}, {3, "2400"}},
       {false, &passed, false},
       {2400, 1, std::nullopt, "John Q Public", "John", 45, 1, 3}},
      {"type 0: a local caller",
       {{1, "0"}, {2, "0"}},
       {false, &passed, false},
       {1, 0, std::nullopt, "John Q Public", "John", 45, 1, 3}},
      {"type 0 with a line named (a board writing 0 for everyone)",
       {{1, "0"}, {2, "0"}},
       {true, &passed, false},
       {115200, 1, std::nullopt, "John Q Public", "John", 45, 1, 3}},
      {"speed 0 on a socket",
       {{3, "0"}},
       {false, &passed, false},
       {38400, 1, "fd:5", "John Q Public", "John", 45, 1, 3}},
      {"9999 minutes: held to a day",
       {{9, "9999"}},
       {false, &passed, false},
       {115200, 1, "fd:5", "John Q Public", "John", 1440, 1, 3}},
      {"minutes left empty: a day",
       {{9, ""}},
       {false, &passed, false},
       {115200, 1, "fd:5", "John Q Public", "John", 1440, 1, 3}},
      {"empty real name: the alias",
       {{6, ""}},
       {false, &passed, false},
       {115200, 1, "fd:5", "JQP", "JQP", 45, 1, 3}},
      {"empty alias",
       {{7, ""}},
       {false, &passed, false},
       {115200, 1, "fd:5", "John Q Public", "John", 45, 1, 3}},
      {"emulation 0 ASCII",
       {{10, "0"}},
       {false, &passed, false},
       {115200, 1, "fd:5", "John Q Public", "John", 45, 0, 3}},
      {"emulation 2 AVATAR",
       {{10, "2"}},
       {false, &passed, false},
       {115200, 1, "fd:5", "John Q Public", "John", 45, 2, 3}},
      {"emulation 3 RIP: ANSI",
       {{10, "3"}},
       {false, &passed, false},
       {115200, 1, "fd:5", "John Q Public", "John", 45, 1, 3}},
      {"emulation 4 max: ANSI",
       {{10, "4"}},
       {false, &passed, false},
       {115200, 1, "fd:5", "John Q Public", "John", 45, 1, 3}},
      {"emulation empty: ANSI",
       {{10, ""}},
       {false, &passed, false},
       {115200, 1, "fd:5", "John Q Public", "John", 45, 1, 3}},
      {"node empty: node 1",
       {{11, ""}},
       {false, &passed, false},
       {115200, 1, "fd:5", "John Q Public", "John", 45, 1, 1}},
  };
  for (const auto& c : cases) {
    DoorSession s = testing::FreshSession();
    // Speed 0 on a socket reads as 38400, and minutes above 1440 or left empty are held at 1440.
    // An empty real name falls back to the alias for both names. Emulation 0 is plain, 2 is Avatar
    // and anything else is ANSI. An empty node is node 1.
    auto reading = ReadDoor32SysLines(s, DropLines(With(kSocket, c.changes)), c.context);
    const Expected& e = c.expected;
    EXPECT_EQ(s.baudRate, e.baudRate) << c.what;
    EXPECT_EQ(s.commPort, e.commPort) << c.what;
    EXPECT_EQ(reading.line, e.line) << c.what;
    EXPECT_EQ(s.userName, e.userName) << c.what;
    EXPECT_EQ(s.firstName, e.firstName) << c.what;
    EXPECT_EQ(s.timeLimit, e.timeLimit) << c.what;
    EXPECT_EQ(s.graphicsMode, GraphicsModeOf(e.graphicsMode)) << c.what;
    EXPECT_EQ(s.nodeNumber, e.nodeNumber) << c.what;
    EXPECT_EQ(s.securityLevel, 50) << c.what;
    EXPECT_EQ(s.userRecord, 12) << c.what;
    EXPECT_EQ(s.lineBits7E, 8) << c.what;
  }
}

// From the command line to the session: the kind by the file's name in any
// case (or the option), LF line ends, and nothing written back at closing.
TEST(Door32Reader, StartedByNameOrOptionAndNeverWrittenBack) {
  struct Case {
    const char* fileName;
    const char* options;
  };
  // The kind comes from the name door32.sys in either case, or from a DOOR32 option after the
  // configuration path when the file is named info.txt.
  for (const Case& c : {Case{"door32.sys", ""}, Case{"DOOR32.SYS", ""}, Case{"info.txt", " DOOR32"}}) {
    testing::ScratchFolder folder;
    testing::Spit(folder.Path("door.cfg"), Joined({"/unused/DOOR.SYS", "Board", "Sam", "Sysop"}));
    const std::string content = Joined(With(kSocket, {{1, "0"}}), "\n");
    testing::Spit(folder.Path(c.fileName), content);
    testing::KitFixture k;
    k.kit.commandTail = folder.Path("door.cfg") + c.options;
    // dropFileOption names the drop file directly, so the configuration's /unused/DOOR.SYS is not
    // used as the drop file.
    k.kit.dropFileOption = folder.Path(c.fileName);
    ASSERT_FALSE(k.Ends([&] { StartDoor(k.kit); })) << c.fileName << "\n" << k.MainText();
    EXPECT_EQ(k.kit.session.dropFileKind, DropFileKind::kDoor32) << c.fileName;
    EXPECT_EQ(k.kit.session.userName, "John Q Public") << c.fileName;
    EXPECT_EQ(k.kit.session.nodeNumber, 3) << c.fileName;
    EXPECT_EQ(k.kit.session.baudRate, 1) << c.fileName;
    // Closing ends the run, and the file's bytes must still match what was written before
    // start-up.
    EXPECT_TRUE(k.Ends([&] { CloseDoor(k.kit); }));
    EXPECT_EQ(testing::Slurp(folder.Path(c.fileName)), content) << c.fileName;
  }
}

TEST(Door32Reader, ShortFileEndsStartUpLikeTheOthers) {
  testing::ScratchFolder folder;
  testing::KitFixture k;
  const std::string path = folder.Path("door32.sys");
  // Only the first 10 of the 11 lines are written.
  testing::Spit(path, Joined(std::vector<std::string>(kSocket.begin(), kSocket.begin() + 10)));
  k.kit.session.dropFilePath = path;
  EXPECT_TRUE(k.Ends([&] { ReadDoor32Sys(k.kit, [&] { OpenCommPort(k.kit, "", ""); }); }));
  // The message names the path and both counts; FindShown gives its row and attribute, and row 0
  // means it was not shown.
  auto shown = testing::FindShown(k, "Drop file ( " + path + " ) is too short: 10 lines, 11 needed!");
  EXPECT_NE(shown.row, 0) << k.MainText();
  EXPECT_EQ(shown.attribute, 0x0C);
}

}  // namespace
}  // namespace lex
