#include <gtest/gtest.h>

#include "kit/input/sysop_keys.h"
#include "kit/system/dos_files.h"
#include "tests/kit/dropfile/drop_file_fixture.h"

namespace lex {
namespace {

using testing::FreshSession;
using testing::Joined;
using testing::With;

// clang-format off
const std::vector<std::string> kDoorSys = {
    "COM0:", "0", "8", "3", "N",                                          // 1-5
    "Y", "N", "Y", "N", "JOHN SMITH",                                     // 6-10
    "SPRINGFIELD, IL", "555-555-0101", "555-555-0102", "SECRET", "100",   // 11-15
    "42", "12-01-2026", "3600", "60", "GR",                               // 16-20
    "24", "N", "1,2,3", "2", "12-31-2027",                                // 21-25
    "17", "Z", "3", "5", "150",                                           // 26-30
    "1024",                                                               // 31
};
// clang-format on

TEST(DoorSysReader, LocalFileThroughTheSharedSteps) {
  testing::ScratchFolder folder;
  testing::KitFixture k;
  auto& s = k.kit.session;
  // The upper-case path has to find the lower-case file written below.
  s.dropFilePath = folder.Path("DOOR.SYS");
  // These starting values show the reader and closing steps override them: the empty sysop name
  // becomes "Sam Sysop", localOutputOff 1 becomes 0 and foreground 3 becomes 7.
  s.sysopName = "";
  s.localOutputOff = 1;
  s.currentForeground = 3;
  testing::Spit(folder.Path("door.sys"), Joined(kDoorSys, "\n"));  // a Linux board: lower case, LF alone
  ASSERT_FALSE(k.Ends([&] { ReadDoorSys(k.kit, [&] { OpenCommPort(k.kit, "", ""); }); }));

  EXPECT_EQ(s.sysopName, "Sam Sysop");
  EXPECT_EQ(s.baudRate, 1);
  EXPECT_EQ(s.commPort, 0);
  EXPECT_EQ(s.lineBits7E, 8);
  EXPECT_EQ(s.nodeNumber, 3);
  EXPECT_EQ(s.displayOn, Flag::On());
  EXPECT_EQ(s.printerOn, Flag::Off());
  EXPECT_EQ(s.pageBell, Flag::On());
  EXPECT_EQ(s.callerAlarm, Flag::Off());
  EXPECT_EQ(s.userName, "JOHN SMITH");
  EXPECT_EQ(s.firstName, "JOHN ");
  EXPECT_EQ(s.city, "SPRINGFIELD, IL         ");
  EXPECT_EQ(s.homePhone, "555-555-0101 ");
  EXPECT_EQ(s.dataPhone, "555-555-0102 ");
  EXPECT_EQ(s.userPassword, "SECRET      ");
  EXPECT_EQ(s.securityLevel, 100);
  EXPECT_EQ(s.timesOn, 42);
  EXPECT_EQ(s.lastDateOn, "12-01-2026          ");
  EXPECT_EQ(s.timeLimit, 60);
  EXPECT_EQ(s.graphicsMode, GraphicsMode::kAnsi);
  EXPECT_EQ(s.pageLength, 24);
  EXPECT_EQ(s.expertMode, "N");
  EXPECT_EQ(s.conferences, "1,2,3" + std::string(45, ' '));
  EXPECT_EQ(s.conferenceNumber, 2);
  EXPECT_EQ(s.accountExpiry, "12-31-2027");
  EXPECT_EQ(s.userRecord, 17);
  EXPECT_EQ(s.defaultProtocol, "Z    ");
  EXPECT_EQ(s.uploadFiles, 3);
  EXPECT_EQ(s.downloadFiles, 5);
  EXPECT_EQ(s.downloadBytes, 150);
  EXPECT_EQ(s.byteLimit, 1024);
  // The shared closing steps: the clock reads 12:00:00.
  EXPECT_EQ(s.endMinute, 780);
  EXPECT_EQ(s.minutesLeft, 60);
  EXPECT_EQ(s.timeIn, "12:00");
  EXPECT_EQ(s.localOutputOff, 0);
  EXPECT_EQ(s.currentForeground, 7);
}

TEST(DoorSysReader, FieldsFromEachLine) {
  struct Case {
    const char* what;
    std::map<int, std::string> lines;
    std::function<void(const DoorSession&)> check;
  };
  const Case cases[] = {
      {"COM0 is local whatever line 2 says",
       {{1, "COM0:"}, {2, "38400"}, {5, "Y"}},
       [](const DoorSession& s) {
         EXPECT_EQ(s.baudRate, 1);
         EXPECT_EQ(s.commPort, 0);
       }},
      {"locked speed",
       {{1, "COM2:"}, {2, "2400"}, {5, "Y"}},
       [](const DoorSession& s) {
         EXPECT_EQ(s.baudRate, 19200);
         EXPECT_EQ(s.commPort, 2);
       }},
      {"unlocked speed",
       {{1, "COM1:"}, {2, "38400"}, {5, "N"}},
       [](const DoorSession& s) {
         EXPECT_EQ(s.baudRate, 38400);
         EXPECT_EQ(s.commPort, 1);
       }},
      {"port without a digit stays remote",
       {{1, "COMX:"}, {2, "9600"}},
       [](const DoorSession& s) {
         EXPECT_EQ(s.baudRate, 9600);
         // No digit after COM gives port 0, but unlike COM0 the call stays remote at 9600.
         EXPECT_EQ(s.commPort, 0);
       }},
      {"7 data bits", {{3, "7"}}, [](const DoorSession& s) { EXPECT_EQ(s.lineBits7E, 7); }},
      {"NG", {{20, "NG"}}, [](const DoorSession& s) { EXPECT_EQ(s.graphicsMode, GraphicsMode::kPlain); }},
      {"7E", {{20, "7E"}}, [](const DoorSession& s) { EXPECT_EQ(s.graphicsMode, GraphicsMode::kPlain); }},
      {"GR between blanks",
       {{20, " GR "}},
       [](const DoorSession& s) { EXPECT_EQ(s.graphicsMode, GraphicsMode::kAnsi); }},
      {"conferences with commas shift nothing",
       {{23, "1,2,3"}, {24, "4"}, {25, "01-01-2030"}},
       [](const DoorSession& s) {
         EXPECT_EQ(s.conferences.substr(0, 6), "1,2,3 ");
         EXPECT_EQ(s.conferenceNumber, 4);
         EXPECT_EQ(s.accountExpiry, "01-01-2030");
       }},
      {"quoted name with a comma",
       {{10, "\"SMITH, JOHN\""}},
       [](const DoorSession& s) {
         EXPECT_EQ(s.userName, "SMITH, JOHN");
         // The quotes are removed from the name, and firstName runs up to and including the first
         // blank, giving "SMITH, ".
         EXPECT_EQ(s.firstName, "SMITH, ");
       }},
      {"one-word name between blanks",
       {{10, "  CHER  "}},
       [](const DoorSession& s) {
         EXPECT_EQ(s.userName, "CHER");
         // With no inner blank, the whole trimmed name is the first name.
         EXPECT_EQ(s.firstName, "CHER");
       }},
      {"city line kept whole, cut to its width",
       {{11, "  LLANFAIRPWLLGWYNGYLL, WALES"}},
       [](const DoorSession& s) { EXPECT_EQ(s.city, "  LLANFAIRPWLLGWYNGYLL, "); }},
      {"numbers too large for their fields",
       {{15, "99999999999"}, {16, "40000"}, {28, "-40000"}},
       [](const DoorSession& s) {
         // Out-of-range values clamp to their field: 99999999999 to 2147483647, 40000 to 32767 and
         // -40000 to -32768.
         EXPECT_EQ(s.securityLevel, 2147483647);
         EXPECT_EQ(s.timesOn, 32767);
         EXPECT_EQ(s.uploadFiles, -32768);
       }},
      {"whole fields are rounded",
       {{16, "41.6"}, {21, " 23.4 "}},
       [](const DoorSession& s) {
         // Whole-number fields round, 41.6 to 42 and 23.4 to 23, with blanks around the value
         // ignored.
         EXPECT_EQ(s.timesOn, 42);
         EXPECT_EQ(s.pageLength, 23);
       }},
  };
  for (const auto& c : cases) {
    // The trace labels failures raised inside the check lambdas, which carry no case name of their
    // own.
    SCOPED_TRACE(c.what);
    DoorSession s = FreshSession();
    ReadDoorSysLines(s, DropLines(With(kDoorSys, c.lines)));
    c.check(s);
  }
}

TEST(DoorSysWriter, RebuildsLines1To31AndKeepsTheRest) {
  testing::ScratchFolder folder;
  testing::KitFixture k;
  auto& s = k.kit.session;
  s.dropFilePath = folder.Path("DOOR.SYS");
  s.dropFileKind = DropFileKind::kDoorSys;
  auto file = kDoorSys;
  for (int n = 32; n <= 52; ++n) file.push_back("EXTRA " + std::to_string(n));
  file[40] = "  spaced, with a comma  ";
  file[45] = "";
  testing::Spit(s.dropFilePath, Joined(file));
  ASSERT_FALSE(k.Ends([&] { ReadDoorSys(k.kit, [&] { OpenCommPort(k.kit, "", ""); }); }));

  testing::PressSysopKey(k, sys::scan::kF3);  // printer on
  testing::PressSysopKey(k, sys::scan::kF4);  // page bell off
  testing::PressSysopKey(k, sys::scan::kF7);  // caller alarm on
  k.clock.AdvanceSeconds(15 * 60);            // 45 of the 60 minutes left
  WriteDoorSys(k.kit);

  // clang-format off
  std::vector<std::string> expected = {
      "COM0:", " 0 ", " 8 ", " 3 ", "N",                                               // 1-5
      "Y", "Y", "N", "Y", "JOHN SMITH",                                                 // 6-10
      "SPRINGFIELD, IL         ", "555-555-0101 ", "555-555-0102 ", "SECRET      ", " 100 ",  // 11-15
      " 42 ", "12-01-2026          ", " 2700 ", " 45 ", "GR",                          // 16-20
      " 24 ", "N", "1,2,3" + std::string(45, ' '), " 2 ", "12-31-2027",               // 21-25
      " 17 ", "Z    ", " 3 ", " 5 ", " 150 ",                                          // 26-30
      " 1024 ",                                                                         // 31
  };
  // clang-format on
  expected.insert(expected.end(), file.begin() + 31, file.end());
  EXPECT_EQ(testing::Slurp(s.dropFilePath), Joined(expected));
}

TEST(DoorSysWriter, GraphicsLineFromModeAndTheDataBitsOnDisk) {
  struct Case {
    std::string bits;
    float graphicsMode;
    const char* line20;
  } cases[] = {{"7", 0, "7E"}, {"8", 0, "NG"}, {"0", 0, "NG"},
               {"9", 0, "NG"}, {"7", 1, "GR"}, {"8", 1, "GR"}};
  for (const auto& c : cases) {
    testing::ScratchFolder folder;
    testing::KitFixture k;
    auto& s = k.kit.session;
    s.dropFilePath = folder.Path("DOOR.SYS");
    testing::Spit(s.dropFilePath, Joined(With(kDoorSys, {{3, c.bits}}), "\n"));
    s.graphicsMode = GraphicsModeOf(c.graphicsMode);
    s.lineBits7E = 8;
    WriteDoorSys(k.kit);
    auto written = testing::Slurp(s.dropFilePath);
    auto lines = DropLines(sys::ReadTextLines(s.dropFilePath).value());
    EXPECT_EQ(lines.Whole(3), " " + c.bits + " ") << c.bits;
    EXPECT_EQ(lines.Whole(20), c.line20) << c.bits << " " << c.graphicsMode;
    // The file on disk used LF alone; the writer outputs exactly 31 lines, each ending in CR LF.
    EXPECT_EQ(lines.count(), 31);
    EXPECT_TRUE(testing::EveryLineEndsWithCrLf(written));
  }
}

}  // namespace
}  // namespace lex
