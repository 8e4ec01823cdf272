/*
 * Tests the PCBOARD.SYS readers and writers for the 14.x and 12.x layouts against records built in
 * memory. Record lays text and little-endian binary fields at byte offsets and reads binary fields
 * back. Pcb14 and Pcb12 give baseline callers that each case changes field by field. Reader tests
 * hand bytes straight to the record readers and check the session. Writer tests write a record to
 * a scratch file, read it through the file reader, change the session with sysop keys, time or
 * fields, then compare the rewritten file byte for byte with the expected record.
 */
#include <gtest/gtest.h>

#include <bit>
#include <cstring>

#include "kit/input/sysop_keys.h"
#include "kit/session/time_rules.h"
#include "tests/kit/dropfile/drop_file_fixture.h"

namespace lex {
namespace {

using testing::FreshSession;

// A record built field by field, in the byte order PCBoard writes.
struct Record {
  // Starts as 128 spaces, so any field no call sets reads as blank.
  std::string bytes = std::string(128, ' ');
  Record& Text(std::size_t at, std::string_view text) {
    bytes.replace(at, text.size(), text);
    return *this;
  }
  // Writes low byte first, e.g. Int(63, 1024, 2) puts 0x00 at 63 and 0x04 at 64.
  Record& Int(std::size_t at, int64_t value, int width) {
    for (int i = 0; i < width; ++i) bytes[at + i] = static_cast<char>((value >> (8 * i)) & 0xFF);
    return *this;
  }
  // Stores the float's bit pattern as four little-endian bytes.
  Record& Single(std::size_t at, float value) { return Int(at, std::bit_cast<uint32_t>(value), 4); }
  int64_t IntAt(std::size_t at, int width) const {
    uint64_t v = 0;
    // Walks from the highest byte down, so the bytes come back in the order Int wrote them.
    for (int i = width; i-- > 0;) v = (v << 8) | static_cast<unsigned char>(bytes[at + i]);
    // Width 2 is sign-extended through int16_t, so FF FF gives -1. Width 1 passes through int32_t
    // unsigned, so 200 stays 200.
    return width == 2 ? static_cast<int16_t>(v) : static_cast<int32_t>(v);
  }
  float SingleAt(std::size_t at) const { return std::bit_cast<float>(static_cast<uint32_t>(IntAt(at, 4))); }
};

// A remote 14.x caller on COM1 at 38400.
Record Pcb14() {
  // These offsets match what FieldsFromTheRecord checks: flags at 0 to 6, the sysop byte at 8,
  // graphics at 11, the two speeds at 13 and 18, byte limit at 63, name at 84, time limit at 109,
  // node at 111, last message at 121 and port digit at 125.
  return Record()
      .Text(0, "-1")
      .Text(2, " 0")
      .Text(4, "-1")
      .Text(6, "0 ")
      .Text(8, " ")
      .Text(11, "Y")
      .Text(13, "38400")
      .Text(18, "38400")
      .Text(40, "SECRET      ")
      .Int(63, 1024, 2)
      .Int(78, 7, 2)
      .Text(84, "JOHN Q PUBLIC            ")
      .Int(109, 60, 2)
      .Int(111, 2, 1)
      .Int(121, 1234, 4)
      .Text(125, "1");
}

// The 12.x record holds its time as seconds in a float at 76. 1800.0 reads as a 30-minute limit.
Record Pcb12() {
  return Record()
      .Text(0, "-1")
      .Text(2, " 0")
      .Text(4, "-1")
      .Text(6, " 0")
      .Text(8, "  ")
      .Text(10, "2400")
      .Text(14, "JOHN Q PUBLIC              ")
      .Text(56, "Y ")
      .Single(76, 1800.0f);
}

TEST(PcboardSys14Reader, FieldsFromTheRecord) {
  DoorSession s = FreshSession();
  ReadPcboard14Record(s, Pcb14().bytes);
  EXPECT_EQ(s.baudRate, 38400);
  EXPECT_EQ(s.comPortName, "COM1:");
  EXPECT_EQ(s.commPort, 1);
  EXPECT_EQ(s.userPassword, "SECRET      ");
  EXPECT_EQ(s.byteLimit, 1024);
  EXPECT_EQ(s.userName, "JOHN Q PUBLIC");
  EXPECT_EQ(s.firstName, "JOHN");
  EXPECT_EQ(s.graphicsMode, GraphicsMode::kAnsi);
  // "Y" graphics leaves the 8 data bits FreshSession set.
  EXPECT_EQ(s.lineBits7E, 8);
  EXPECT_EQ(s.timeLimit, 60);
  EXPECT_EQ(s.displayOn, Flag::On());
  EXPECT_EQ(s.printerOn, Flag::Off());
  EXPECT_EQ(s.pageBell, Flag::On());
  EXPECT_EQ(s.callerAlarm, Flag::Off());
  EXPECT_EQ(s.sysopNext, Flag::Off());
  EXPECT_EQ(s.exitAfterCaller, Flag::Off());
  EXPECT_EQ(s.nodeNumber, 2);
  EXPECT_EQ(s.lastMessageRead, 1234);
}

TEST(PcboardSys14Reader, SpeedPortGraphicsAndFlagCases) {
  struct Case {
    const char* what;
    Record record;
    std::function<void(const DoorSession&)> check;
  };
  const Case cases[] = {
      {"Local and port 0", Pcb14().Text(13, "    0").Text(18, "Local").Text(125, "0"),
       [](const DoorSession& s) {
         EXPECT_EQ(s.baudRate, 1);
         EXPECT_EQ(s.commPort, 0);
         EXPECT_EQ(s.comPortName, "COM0:");
       }},
      {"Local keeps a port digit", Pcb14().Text(13, "    0").Text(18, "Local"),
       [](const DoorSession& s) {
         EXPECT_EQ(s.baudRate, 1);
         EXPECT_EQ(s.commPort, 1);
       }},
      {"blank port is local", Pcb14().Text(125, " "),
       [](const DoorSession& s) {
         EXPECT_EQ(s.baudRate, 1);
         EXPECT_EQ(s.commPort, 0);
         // A blank port digit stays in the port name as a blank.
         EXPECT_EQ(s.comPortName, "COM :");
       }},
      {"computer-to-modem speed wins", Pcb14().Text(13, " 2400").Text(18, "9600 "),
       [](const DoorSession& s) { EXPECT_EQ(s.baudRate, 2400); }},
      {"caller speed when the port speed is 0", Pcb14().Text(13, "    0").Text(18, "2400 ").Text(125, "2"),
       [](const DoorSession& s) {
         EXPECT_EQ(s.baudRate, 2400);
         EXPECT_EQ(s.commPort, 2);
       }},
      {"graphics 7", Pcb14().Text(11, "7"),
       [](const DoorSession& s) {
         EXPECT_EQ(s.graphicsMode, GraphicsMode::kPlain);
         EXPECT_EQ(s.lineBits7E, 7);
       }},
      {"graphics N", Pcb14().Text(11, "N"),
       [](const DoorSession& s) {
         EXPECT_EQ(s.graphicsMode, GraphicsMode::kPlain);
         EXPECT_EQ(s.lineBits7E, 8);
       }},
      {"sysop next", Pcb14().Text(8, "N"), [](const DoorSession& s) { EXPECT_EQ(s.sysopNext, Flag::On()); }},
      {"exit after caller", Pcb14().Text(8, "X"),
       [](const DoorSession& s) { EXPECT_EQ(s.exitAfterCaller, Flag::On()); }},
      {"name padded with NUL bytes", Pcb14().Text(84, std::string("CHER") + std::string(21, '\0')),
       [](const DoorSession& s) {
         EXPECT_EQ(s.userName, "CHER");
         EXPECT_EQ(s.firstName, "CHER");
       }},
      {"binary fields keep their sign and width", Pcb14().Int(63, -1, 2).Int(111, 200, 1).Int(121, -5, 4),
       [](const DoorSession& s) {
         EXPECT_EQ(s.byteLimit, -1);
         EXPECT_EQ(s.nodeNumber, 200);
         EXPECT_EQ(s.lastMessageRead, -5);
       }},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    DoorSession s = FreshSession();
    ReadPcboard14Record(s, c.record.bytes);
    c.check(s);
  }
}

TEST(PcboardSys12Reader, FieldsAndThePortFromTheKind) {
  struct Case {
    DropFileKind kind;
    Record record;
    int32_t baudRate;
    float commPort;
    const char* comPortName;
    float timeLimit;
    float graphicsMode;
  } cases[] = {
      {DropFileKind::kPcboard12Com1, Pcb12(), 2400, 1, "COM1:", 30, 1},
      {DropFileKind::kPcboard12Com2, Pcb12(), 2400, 2, "COM2:", 30, 1},
      {DropFileKind::kPcboard12Com2, Pcb12().Text(10, "LOC "), 1, 2, "COM2:", 30,
       1},  // local, but the handle stays
      {DropFileKind::kPcboard12Com1, Pcb12().Single(76, 1859.0f).Text(56, "N "), 2400, 1, "COM1:", 30, 0},
  };
  for (const auto& c : cases) {
    DoorSession s = FreshSession();
    s.dropFileKind = c.kind;
    ReadPcboard12Record(s, c.record.bytes);
    EXPECT_EQ(s.baudRate, c.baudRate) << DropFileWord(c.kind);
    EXPECT_EQ(s.commPort, c.commPort) << DropFileWord(c.kind);
    EXPECT_EQ(s.comPortName, c.comPortName);
    EXPECT_EQ(s.timeLimit, c.timeLimit);
    EXPECT_EQ(s.graphicsMode, GraphicsModeOf(c.graphicsMode));
    EXPECT_EQ(s.userName, "JOHN Q PUBLIC");
    EXPECT_EQ(s.firstName, "JOHN");
    EXPECT_EQ(s.displayOn, Flag::On());
    EXPECT_EQ(s.pageBell, Flag::On());
  }
}

// A local 14.x session read from disk, for the writer tests.
struct Pcb14Session {
  testing::ScratchFolder folder;
  testing::KitFixture k;
  // Initialised after folder, which is declared first, so the path names a made folder.
  std::string path = folder.Path("PCBOARD.SYS");
  Record original;

  // Only writes the file. Each test reads it through ReadPcboardSys14 if it needs the session
  // filled.
  explicit Pcb14Session(Record record) : original(std::move(record)) {
    k.kit.session.dropFilePath = path;
    k.kit.session.dropFileKind = DropFileKind::kPcboard14;
    testing::Spit(path, original.bytes);
  }
};

TEST(PcboardSys14Writer, ChangesOnlyItsFieldsAndKeepsBytesAfterTheRecord) {
  Record record = Pcb14().Text(13, "    0").Text(18, "Local").Text(125, "0").Text(8, "N");
  record.bytes += "TAIL OF A 148-BYTE FILE\x01\x02";  // boards that write more than the record
  // The resize trims the tail so the file is exactly 148 bytes. Expected copies these bytes, so
  // the writer must leave everything after byte 128 as it was.
  record.bytes.resize(148, '\0');
  Pcb14Session run(record);
  auto& s = run.k.kit.session;
  ASSERT_FALSE(run.k.Ends([&] { ReadPcboardSys14(run.k.kit, [&] { OpenCommPort(run.k.kit, "", ""); }); }));
  ASSERT_EQ(s.baudRate, 1);

  testing::PressSysopKey(run.k, sys::scan::kF3);    // printer on
  testing::PressSysopKey(run.k, sys::scan::kF4);    // page bell off
  testing::PressSysopKey(run.k, sys::scan::kAltX);  // exit after the caller: "X" replaces "N"
  AdjustTime(run.k.kit, 3);                         // chat time given back
  s.lastMessageRead = 5000;
  s.userPassword = Fixed("NEWPASS", 12);
  WritePcboardSys14(run.k.kit);

  Record expected = record;
  // F3 turns the printer "-1" at 2, F4 turns the page bell "0 " at 4, and Alt-X writes "X" at 8.
  // The value at 78 goes from 7 to 10 after AdjustTime(3).
  expected.Text(0, "-1").Text(2, "-1").Text(4, "0 ").Text(6, "0 ").Text(8, "X");
  expected.Int(78, 10, 2).Text(40, "NEWPASS     ").Int(121, 5000, 4);
  EXPECT_EQ(testing::Slurp(run.path), expected.bytes);
}

TEST(PcboardSys14Writer, SysopFlagByte) {
  struct Case {
    float sysopNext, exitAfterCaller;
    char flag;
  } cases[] = {{0, 0, ' '}, {-1, 0, 'N'}, {0, -1, 'X'}, {-1, -1, 'X'}};
  for (const auto& c : cases) {
    Pcb14Session run(Pcb14().Text(8, "N"));
    run.k.kit.session.sysopNext = Flag(c.sysopNext);
    run.k.kit.session.exitAfterCaller = Flag(c.exitAfterCaller);
    WritePcboardSys14(run.k.kit);
    EXPECT_EQ(testing::Slurp(run.path)[8], c.flag) << c.sysopNext << " " << c.exitAfterCaller;
  }
}

// A flag is "-1" or "0 ", but a board may write another number there: that
// flag is neither on nor off, the sysop's key leaves it, and it goes back as
// the number it was.
TEST(PcboardSys14Writer, FlagTextToTheFlagAndBack) {
  struct Case {
    const char* text;
    bool on, off;
    const char* afterF4;
  } cases[] = {
      {"-1", true, false, "0 "}, {"0 ", false, true, "-1"},  {" 0", false, true, "-1"},
      {"  ", false, true, "-1"}, {"5 ", false, false, "5 "}, {" 7", false, false, "7 "},
  };
  for (const auto& c : cases) {
    Pcb14Session run(Pcb14().Text(13, "    0").Text(18, "Local").Text(125, "0").Text(4, c.text));
    auto& s = run.k.kit.session;
    ASSERT_FALSE(run.k.Ends([&] { ReadPcboardSys14(run.k.kit, [&] { OpenCommPort(run.k.kit, "", ""); }); }));
    EXPECT_EQ(s.pageBell.on(), c.on) << c.text;
    EXPECT_EQ(s.pageBell.off(), c.off) << c.text;
    testing::PressSysopKey(run.k, sys::scan::kF4);
    WritePcboardSys14(run.k.kit);
    EXPECT_EQ(testing::Slurp(run.path).substr(4, 2), c.afterF4) << c.text;
  }
}

TEST(PcboardSys12Writer, SecondsLeftWithTheTimeAdjustment) {
  struct Case {
    int minutesUsed;
    float timeAdjustment;
    float sysopNext, exitAfterCaller;
    float seconds;
    const char* flag;
  } cases[] = {
      {18, 5, 0, 0, 1020.0f, "  "},  // 12 minutes left and 5 given back
      {0, 0, -1, 0, 1800.0f, "N "},
      {45, 2, 0, -1, 120.0f, "X "},  // time used up: 0 minutes, plus the 2 given back
  };
  for (const auto& c : cases) {
    testing::ScratchFolder folder;
    testing::KitFixture k;
    auto& s = k.kit.session;
    s.dropFilePath = folder.Path("PCBOARD.SYS");
    s.dropFileKind = DropFileKind::kPcboard12Com1;
    Record record = Pcb12().Text(10, "LOCL").Text(8, "N ");
    record.bytes += "EXTRA";
    testing::Spit(s.dropFilePath, record.bytes);
    ASSERT_FALSE(k.Ends([&] { ReadPcboardSys12(k.kit, [&] { OpenCommPort(k.kit, "", ""); }); }));
    ASSERT_EQ(s.timeLimit, 30);
    k.clock.AdvanceSeconds(c.minutesUsed * 60);
    s.timeAdjustment = c.timeAdjustment;
    s.sysopNext = Flag(c.sysopNext);
    s.exitAfterCaller = Flag(c.exitAfterCaller);
    s.pageBell = Flag::Off();
    WritePcboardSys12(k.kit);

    Record expected = record;
    // Printer, page bell and caller alarm go back as "0 " and the sysop flag as two characters.
    // Display at 0 and the "EXTRA" tail stay as read.
    expected.Text(2, "0 ").Text(4, "0 ").Text(6, "0 ").Text(8, c.flag).Single(76, c.seconds);
    Record written{testing::Slurp(s.dropFilePath)};
    EXPECT_EQ(written.SingleAt(76), c.seconds) << c.minutesUsed;
    EXPECT_EQ(written.bytes, expected.bytes) << c.minutesUsed;
  }
}

}  // namespace
}  // namespace lex
