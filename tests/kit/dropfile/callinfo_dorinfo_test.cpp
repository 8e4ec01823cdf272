/*
 * Tests the CALLINFO.BBS and DORINFO reader and writer pairs. The readers run two ways:
 * ReadCallInfo and ReadDorInfo work on a real scratch file inside KitFixture, with OpenCommPort
 * passed in as a callback. The ...Lines functions work on a DropLines built from a base file,
 * where With replaces chosen 1-based lines. The writers rebuild the lines they own from the
 * session and keep later lines as found on disk. The expected text shows numbers written with
 * blanks around them, strings padded to fixed widths, and minutes left reduced by the clock.
 */
#include <gtest/gtest.h>

#include "kit/system/dos_files.h"
#include "tests/kit/dropfile/drop_file_fixture.h"

namespace lex {
namespace {

using testing::FreshSession;
using testing::Joined;
using testing::With;

// clang-format off
const std::vector<std::string> kCallInfo = {
    "JOHN SMITH", "3", "SPRINGFIELD, IL", "100", "60",                    // 1-5
    "COLOR", "SECRET", "17", "4", "10:15",                                // 6-10
    "10:16", "1,2,3", "6", "123456789", "1024",                           // 11-15
    "150", "555-555-0101", "12-01-2026", "EXPERT", "Z",                   // 16-20
    "12-31-2027", "42", "24", "9", "3",                                   // 21-25
    "5", "8", "LOCAL", "COM1",                                            // 26-29
};
// clang-format on

// clang-format off
const std::vector<std::string> kDorInfo = {
    "THE TEST BOARD", "SAM", "SYSOP", "COM1", "0 BAUD,N,8,1",             // 1-5
    "0", "JOHN", "SMITH", "SPRINGFIELD, IL", "2",                         // 6-10
    "100", "60",                                                          // 11-12
};
// clang-format on

TEST(CallInfoReader, LocalFileThroughTheSharedSteps) {
  testing::ScratchFolder folder;
  testing::KitFixture k;
  auto& s = k.kit.session;
  // pageBell, callerAlarm and nodeNumber start from non-default values, which shows the reader
  // resets them: both flags end Off and the node is 1.
  s.dropFilePath = folder.Path("CALLINFO.BBS");
  s.pageBell = Flag::On();
  s.callerAlarm = Flag::On();
  s.nodeNumber = 4;
  testing::Spit(s.dropFilePath, Joined(kCallInfo));
  // False from Ends means the read went through without stopping start-up.
  ASSERT_FALSE(k.Ends([&] { ReadCallInfo(k.kit, [&] { OpenCommPort(k.kit, "", ""); }); }));

  EXPECT_EQ(s.userName, "JOHN SMITH");
  // firstName keeps the blank after the first word: "JOHN " is five characters.
  EXPECT_EQ(s.firstName, "JOHN ");
  EXPECT_EQ(s.baudRate, 1);
  EXPECT_EQ(s.commPort, 0);
  // Fixed widths show in the expected values: city 24 (15 characters plus 9 blanks), password 12,
  // home phone 13, last date 20, conferences 50, protocol 5.
  EXPECT_EQ(s.city, "SPRINGFIELD, IL         ");
  EXPECT_EQ(s.securityLevel, 100);
  EXPECT_EQ(s.timeLimit, 60);
  EXPECT_EQ(s.graphicsMode, GraphicsMode::kAnsi);
  EXPECT_EQ(s.userPassword, "SECRET      ");
  EXPECT_EQ(s.userRecord, 17);
  EXPECT_EQ(s.callInfo.count9, 4);
  EXPECT_EQ(s.callInfo.timeOfDay10, "10:15");
  EXPECT_EQ(s.conferences, "1,2,3" + std::string(45, ' '));
  EXPECT_EQ(s.callInfo.count13, 6);
  EXPECT_EQ(s.callInfo.byteCount14, 123456789);
  EXPECT_EQ(s.byteLimit, 1024);
  EXPECT_EQ(s.downloadBytes, 150);
  EXPECT_EQ(s.homePhone, "555-555-0101 ");
  EXPECT_EQ(s.lastDateOn, "12-01-2026          ");
  EXPECT_EQ(s.expertMode, "Y");
  EXPECT_EQ(s.defaultProtocol, "Z    ");
  EXPECT_EQ(s.callInfo.date21, "12-31-2027");
  EXPECT_EQ(s.timesOn, 42);
  EXPECT_EQ(s.pageLength, 24);
  EXPECT_EQ(s.callInfo.count24, 9);
  EXPECT_EQ(s.uploadFiles, 3);
  EXPECT_EQ(s.downloadFiles, 5);
  EXPECT_EQ(s.lineBits7E, 8);
  EXPECT_EQ(s.pageBell, Flag::Off());
  EXPECT_EQ(s.callerAlarm, Flag::Off());
  EXPECT_EQ(s.nodeNumber, 1);
  EXPECT_EQ(s.endMinute, 780);
}

TEST(CallInfoReader, SpeedCodesAndWhereTheCallerIs) {
  struct Case {
    std::string code, where, port;
    int32_t baudRate;
    float commPort;
  } cases[] = {
      {"0", "REMOTE", "COM1", 2400, 1},  {"1", "REMOTE", "COM1", 300, 1},
      {"2", "REMOTE", "COM2", 1200, 2},  {"3", "REMOTE", "COM1", 9600, 1},
      {"4", "REMOTE", "COM1", 19200, 1}, {"5", "REMOTE", "COM1", 38400, 1},
      {"6", "REMOTE", "COM1", 38400, 1}, {"7", "REMOTE", "COM1", 0, 1},
      {"-1", "REMOTE", "COM1", 0, 1},    {"3", "LOCAL", "COM1", 1, 0},
      {"3", "REMOTE", "", 9600, 0},      {"3", " REMOTE ", "COM4 ", 9600, 4},
  };
  // Remote speed codes map 0 to 2400, 1 to 300, 2 to 1200, 3 to 9600, 4 to 19200, 5 and 6 to
  // 38400, and anything else to 0. LOCAL forces baud 1 and port 0, an empty port gives port 0, and
  // blanks around REMOTE or the port are ignored.
  for (const auto& c : cases) {
    DoorSession s = FreshSession();
    ReadCallInfoLines(s, DropLines(With(kCallInfo, {{2, c.code}, {28, c.where}, {29, c.port}})));
    EXPECT_EQ(s.baudRate, c.baudRate) << c.code << " " << c.where;
    EXPECT_EQ(s.commPort, c.commPort) << c.port;
  }
}

TEST(CallInfoReader, ModesFromTheirWords) {
  DoorSession s = FreshSession();
  ReadCallInfoLines(s, DropLines(With(kCallInfo, {{6, "MONO"}, {19, "NOVICE"}, {27, "7"}})));
  EXPECT_EQ(s.graphicsMode, GraphicsMode::kPlain);
  EXPECT_EQ(s.expertMode, "N");
  EXPECT_EQ(s.lineBits7E, 7);
  s = FreshSession();
  ReadCallInfoLines(s, DropLines(With(kCallInfo, {{19, "whatever"}, {27, "7E"}})));
  EXPECT_EQ(s.expertMode, "Y");
  EXPECT_EQ(s.lineBits7E, 8);
}

TEST(CallInfoWriter, RebuildsLines1To29AndKeepsEveryLaterLine) {
  testing::ScratchFolder folder;
  testing::KitFixture k;
  auto& s = k.kit.session;
  s.dropFilePath = folder.Path("CALLINFO.BBS");
  auto file = With(kCallInfo, {{19, "NOVICE"}, {27, "7"}});
  for (int n = 30; n <= 45; ++n) file.push_back("LINE " + std::to_string(n));
  testing::Spit(s.dropFilePath, Joined(file));
  ASSERT_FALSE(k.Ends([&] { ReadCallInfo(k.kit, [&] { OpenCommPort(k.kit, "", ""); }); }));
  k.clock.AdvanceSeconds(15 * 60);
  WriteCallInfo(k.kit);

  // clang-format off
  // clang-format off
  std::vector<std::string> expected = {
      "JOHN SMITH", " 3 ", "SPRINGFIELD, IL         ", " 100 ", " 45 ",              // 1-5
      "COLOR", "SECRET      ", " 17 ", " 4 ", "10:15",                                // 6-10
      "10:16", "1,2,3" + std::string(45, ' '), " 6 ", " 123456789 ", " 1024 ",         // 11-15
      " 150 ", "555-555-0101 ", "12-01-2026          ", "NOVICE", "Z    ",            // 16-20
      "12-31-2027", " 42 ", " 24 ", " 9 ", " 3 ",                                       // 21-25
      " 5 ", " 7", "LOCAL", "COM1",                                                     // 26-29
  };
  // clang-format on
  expected.insert(expected.end(), file.begin() + 29, file.end());
  EXPECT_EQ(testing::Slurp(s.dropFilePath), Joined(expected));
}

TEST(CallInfoWriter, ExpertLineAndWhereTheCallerIs) {
  struct Case {
    std::string line19;
    int32_t baudRate;
    const char* written19;
    const char* written28;
  } cases[] = {
      {"EXPERT", 1, "EXPERT", "LOCAL"}, {"NOVICE", 9600, "NOVICE", "REMOTE"}, {"ODD", 1, "EXPERT", "LOCAL"}};
  for (const auto& c : cases) {
    testing::ScratchFolder folder;
    testing::KitFixture k;
    auto& s = k.kit.session;
    s.dropFilePath = folder.Path("CALLINFO.BBS");
    testing::Spit(s.dropFilePath, Joined(With(kCallInfo, {{19, c.line19}})));
    ReadCallInfoLines(s, DropLines(*sys::ReadTextLines(s.dropFilePath)));
    s.baudRate = c.baudRate;
    WriteCallInfo(k.kit);
    DropLines written(*sys::ReadTextLines(s.dropFilePath));
    EXPECT_EQ(written.Whole(19), c.written19) << c.line19;
    EXPECT_EQ(written.Whole(28), c.written28) << c.baudRate;
  }
}

TEST(DorInfoReader, LocalFileThroughTheSharedSteps) {
  testing::ScratchFolder folder;
  testing::KitFixture k;
  auto& s = k.kit.session;
  s.dropFilePath = folder.Path("DORINFO1.DEF");
  s.pageBell = Flag::On();
  s.nodeNumber = 4;
  // The file on disk is lower-case while dropFilePath is upper-case, so the reader has to find it
  // regardless of case.
  testing::Spit(folder.Path("dorinfo1.def"), Joined(kDorInfo));
  ASSERT_FALSE(k.Ends([&] { ReadDorInfo(k.kit, [&] { OpenCommPort(k.kit, "", ""); }); }));

  EXPECT_EQ(s.userName, "JOHN SMITH");
  EXPECT_EQ(s.firstName, "JOHN");
  EXPECT_EQ(s.baudRate, 1);
  EXPECT_EQ(s.commPort, 0);
  EXPECT_EQ(s.lineBits7E, 8);
  EXPECT_EQ(s.city, "SPRINGFIELD, IL         ");
  EXPECT_EQ(s.graphicsMode, GraphicsMode::kAvatar);
  EXPECT_EQ(s.securityLevel, 100);
  EXPECT_EQ(s.timeLimit, 60);
  EXPECT_EQ(s.pageBell, Flag::Off());
  EXPECT_EQ(s.callerAlarm, Flag::Off());
  EXPECT_EQ(s.nodeNumber, 1);
  // timeIn comes from the fixture clock at 12:00.
  EXPECT_EQ(s.timeIn, "12:00");
}

TEST(DorInfoReader, PortAndLineSettings) {
  struct Case {
    std::string port, settings;
    int32_t baudRate;
    float lineBits7E, commPort;
  } cases[] = {
      {"COM1", "0 BAUD,N,8,1", 1, 8, 0},
      {"COM1", "2400 BAUD,E,7,1", 2400, 7, 1},
      {"COM2", "38400 BAUD,N,8,1", 38400, 8, 2},
      {"COM1", "57600", 57600, 8, 1},
      {"COM0", "38400 BAUD,N,8,1", 1, 8, 0},
      {" COM0 ", "115200 BAUD,N,8,1", 1, 8, 0},
      {"COM1", " 9600 BAUD,N,8,1", 9600, 8, 1},
      {"COM1", "9600 BAUD", 9600, 0, 1},
      {"COM1", "", 1, 8, 0},
  };
  for (const auto& c : cases) {
    DoorSession s = FreshSession();
    ReadDorInfoLines(s, DropLines(With(kDorInfo, {{4, c.port}, {5, c.settings}})));
    EXPECT_EQ(s.baudRate, c.baudRate) << c.port << " / " << c.settings;
    EXPECT_EQ(s.lineBits7E, c.lineBits7E) << c.port << " / " << c.settings;
    EXPECT_EQ(s.commPort, c.commPort) << c.port << " / " << c.settings;
  }
}

TEST(DorInfoWriter, WritesBackTheBoardsLinesWithCityGraphicsSecurityAndTime) {
  testing::ScratchFolder folder;
  testing::KitFixture k;
  auto& s = k.kit.session;
  s.dropFilePath = folder.Path("DORINFO1.DEF");
  auto file = With(kDorInfo, {{6, "1"}, {8, "SMITH  "}});
  file.push_back("EXTRA 13");
  file.push_back("  EXTRA, 14  ");
  // The board's file uses LF alone, while the expected text uses Joined's default separator.
  testing::Spit(s.dropFilePath, Joined(file, "\n"));
  ASSERT_FALSE(k.Ends([&] { ReadDorInfo(k.kit, [&] { OpenCommPort(k.kit, "", ""); }); }));
  s.securityLevel = 110;
  k.clock.AdvanceSeconds(15 * 60);
  WriteDorInfo(k.kit);

  // clang-format off
  std::vector<std::string> expected = {
      "THE TEST BOARD", "SAM", "SYSOP", "COM1", "0 BAUD,N,8,1",                        // 1-5
      " 1 ", "JOHN", "SMITH  ", "SPRINGFIELD, IL         ", " 2 ",                     // 6-10
      " 110 ", " 45 ", "EXTRA 13", "  EXTRA, 14  "};                                    // 11-14
  // clang-format on
  EXPECT_EQ(testing::Slurp(s.dropFilePath), Joined(expected));
}

// Line 10 is a number: 0, 1 and 2 are the modes, anything else means none of
// them (neither plain nor ANSI), and the line goes back as the board wrote it.
TEST(DorInfoWriter, GraphicsLineToTheModeAndBackAsItCame) {
  struct Case {
    const char* line10;
    GraphicsMode mode;
    const char* back;
  } cases[] = {
      {"0", GraphicsMode::kPlain, " 0 "},  {"1", GraphicsMode::kAnsi, " 1 "},
      {"2", GraphicsMode::kAvatar, " 2 "}, {"3", GraphicsMode::kOther, " 3 "},
      {"-1", GraphicsMode::kOther, "-1 "}, {"1.5", GraphicsMode::kOther, " 1.5 "},
  };
  for (const auto& c : cases) {
    testing::ScratchFolder folder;
    testing::KitFixture k;
    auto& s = k.kit.session;
    s.dropFilePath = folder.Path("DORINFO1.DEF");
    testing::Spit(s.dropFilePath, Joined(With(kDorInfo, {{10, c.line10}})));
    ASSERT_FALSE(k.Ends([&] { ReadDorInfo(k.kit, [&] { OpenCommPort(k.kit, "", ""); }); })) << c.line10;
    EXPECT_EQ(s.graphicsMode, c.mode) << c.line10;
    WriteDorInfo(k.kit);
    // Negative numbers get no leading blank, "-1 ", and " 1.5 " keeps its fraction even though it
    // maps to no mode.
    EXPECT_EQ(DropLines(sys::ReadTextLines(s.dropFilePath).value()).Whole(10), c.back) << c.line10;
  }
}

}  // namespace
}  // namespace lex
