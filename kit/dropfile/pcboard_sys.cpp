// PCBOARD.SYS: one 128-byte binary record, in the 14.x or the 12.x layout.
// Some boards write a longer file; the bytes after the record are kept.
#include <algorithm>
#include <bit>
#include <cmath>
#include <cstring>

#include "kit/dropfile/drop_file_io.h"
#include "kit/dropfile/drop_files.h"
#include "kit/session/time_rules.h"
#include "kit/system/dos.h"

namespace lex {

namespace {

// 14.x offsets.
constexpr std::size_t kDisplayAt = 0, kPrinterAt = 2, kPageBellAt = 4, kCallerAlarmAt = 6, kSysopFlagAt = 8;
constexpr std::size_t kGraphicsAt = 11, kPortSpeedAt = 13, kCallerSpeedAt = 18, kPasswordAt = 40;
constexpr std::size_t kKilobytesAt = 63, kCreditMinutesAt = 78, kNameAt = 84, kMinutesAt = 109, kNodeAt = 111;
constexpr std::size_t kLastMessageAt = 121, kPortAt = 125;
// Each width ends a field where the next one begins: the speed runs 13+5=18, where the caller's
// speed starts, and the name runs 84+25=109, where the minutes start.
constexpr std::size_t kNameWidth = 25, kPasswordWidth = 12, kSpeedWidth = 5;
// 12.x offsets (the flags are where 14.x has them).
constexpr std::size_t kSpeed12At = 10, kName12At = 14, kGraphics12At = 56, kSeconds12At = 76;
// In 12.x the speed at 10 runs to 14, where the 27-byte name starts.
constexpr std::size_t kSpeed12Width = 4, kName12Width = 27;

// Reads `width` bytes low byte first, building the value from the highest byte down: bytes 0x34
// 0x12 at width 2 give 0x1234.
uint32_t GetLittleEndian(std::string_view record, std::size_t at, std::size_t width) {
  uint32_t value = 0;
  for (std::size_t i = width; i-- > 0;) value = (value << 8) | static_cast<unsigned char>(record[at + i]);
  return value;
}

// Writes the low byte first and drops whatever part of `value` does not fit in `width` bytes.
void PutLittleEndian(std::string& record, std::size_t at, std::size_t width, uint32_t value) {
  for (std::size_t i = 0; i < width; ++i, value >>= 8) record[at + i] = static_cast<char>(value & 0xFF);
}

// The 16-bit value is taken as two's complement, so bytes FF FF give -1.
int16_t GetInt16(std::string_view record, std::size_t at) {
  return static_cast<int16_t>(GetLittleEndian(record, at, 2));
}
int32_t GetInt32(std::string_view record, std::size_t at) {
  return static_cast<int32_t>(GetLittleEndian(record, at, 4));
}
float GetSingle(std::string_view record, std::size_t at) {
  // The four bytes are reinterpreted as an IEEE single, not converted as an integer.
  return std::bit_cast<float>(GetLittleEndian(record, at, 4));
}
void PutInt16(std::string& record, std::size_t at, int16_t value) {
  PutLittleEndian(record, at, 2, static_cast<uint16_t>(value));
}
void PutInt32(std::string& record, std::size_t at, int32_t value) {
  PutLittleEndian(record, at, 4, static_cast<uint32_t>(value));
}
void PutSingle(std::string& record, std::size_t at, float value) {
  PutLittleEndian(record, at, 4, std::bit_cast<uint32_t>(value));
}

double TextNumber(std::string_view record, std::size_t at, std::size_t width) {
  return sys::ValueOf(record.substr(at, width));
}

// A name field less its padding: trailing blanks, and the NUL bytes some boards pad with.
std::string NameField(std::string_view record, std::size_t at, std::size_t width) {
  std::string_view name = record.substr(at, width);
  // The set is built with its length because a plain literal would end at the NUL. A field of
  // nothing but padding gives an empty name.
  std::size_t end = name.find_last_not_of(std::string_view(" \0", 2));
  return std::string(end == std::string_view::npos ? std::string_view() : name.substr(0, end + 1));
}

// A flag as two bytes of text: "-1", "0 " or whatever number the board wrote.
Flag FlagAt(std::string_view record, std::size_t at) {
  return Flag(static_cast<float>(TextNumber(record, at, 2)));
}

void ReadFlags(DoorSession& s, std::string_view record) {
  s.displayOn = FlagAt(record, kDisplayAt);
  s.printerOn = FlagAt(record, kPrinterAt);
  s.pageBell = FlagAt(record, kPageBellAt);
  s.callerAlarm = FlagAt(record, kCallerAlarmAt);
  // The sysop byte only turns flags on: a blank leaves sysopNext and exitAfterCaller as they were.
  if (record[kSysopFlagAt] == 'N') s.sysopNext = Flag::On();
  if (record[kSysopFlagAt] == 'X') s.exitAfterCaller = Flag::On();
}

// "-1" for on, "0 " for off: the value without its leading blank, in two bytes.
std::string FlagText(Flag flag) {
  std::string text = sys::NumberText(flag.number());
  if (text.front() == ' ') text.erase(0, 1);
  return Fixed(text, 2);
}

void WriteFlags(const DoorSession& s, std::string& record) {
  record.replace(kPageBellAt, 2, FlagText(s.pageBell));
  record.replace(kCallerAlarmAt, 2, FlagText(s.callerAlarm));
  record.replace(kDisplayAt, 2, FlagText(s.displayOn));
  record.replace(kPrinterAt, 2, FlagText(s.printerOn));
}

// "N" for sysop next, "X" for exit after the caller (which wins), else a blank.
char SysopFlag(const DoorSession& s) {
  char flag = ' ';
  if (s.sysopNext.on()) flag = 'N';
  if (s.exitAfterCaller.on()) flag = 'X';
  return flag;
}

}  // namespace

void ReadPcboard14Record(DoorSession& s, std::string_view record) {
  // The port speed is preferred, and when it reads as 0 the caller's speed field is used. An 'L'
  // at the caller's speed field marks a local caller as speed 1 whatever either speed says.
  double speed = TextNumber(record, kPortSpeedAt, kSpeedWidth);
  if (speed == 0) speed = TextNumber(record, kCallerSpeedAt, kSpeedWidth);
  s.baudRate = record[kCallerSpeedAt] == 'L' ? 1 : ToInt32(speed);
  s.userPassword = std::string(record.substr(kPasswordAt, kPasswordWidth));
  s.byteLimit = GetInt16(record, kKilobytesAt);
  const char port = record[kPortAt];
  s.comPortName = std::string("COM") + port + ":";
  s.commPort = static_cast<float>(sys::ValueOf(std::string_view(&port, 1)));
  s.userName = NameField(record, kNameAt, kNameWidth);
  s.firstName = NameBeforeBlank(s.userName);
  s.graphicsMode = record[kGraphicsAt] == 'Y' ? GraphicsMode::kAnsi : GraphicsMode::kPlain;
  // '7' already gave plain text above; here it also sets a 7-bit line.
  if (record[kGraphicsAt] == '7') {
    s.graphicsMode = GraphicsMode::kPlain;
    s.lineBits7E = 7;
  }
  s.timeLimit = GetInt16(record, kMinutesAt);
  // Checked after the speed, so a port byte of '0' or a blank makes the caller local even when a
  // speed or an 'L' was read. "COM0:" sets kLocalBaud and port 0.
  if (s.comPortName == "COM0:" || s.comPortName == "COM :") {
    s.baudRate = kLocalBaud;
    s.commPort = 0;
  }
  ReadFlags(s, record);
  // The node byte is read unsigned, so 200 stays 200 rather than becoming -56.
  s.nodeNumber = static_cast<unsigned char>(record[kNodeAt]);
  s.lastMessageRead = GetInt32(record, kLastMessageAt);
}

void ReadPcboard12Record(DoorSession& s, std::string_view record) {
  // An 'L' at the speed's first byte marks a local caller as speed 1; otherwise the four bytes are
  // read as text.
  s.baudRate = record[kSpeed12At] == 'L' ? 1 : ToInt32(TextNumber(record, kSpeed12At, kSpeed12Width));
  // The 12.x record does not name the port: the kind does. A local caller keeps it.
  const bool second = s.dropFileKind == DropFileKind::kPcboard12Com2;
  s.comPortName = second ? "COM2:" : "COM1:";
  s.commPort = second ? 2 : 1;
  s.userName = NameField(record, kName12At, kName12Width);
  s.firstName = NameBeforeBlank(s.userName);
  s.graphicsMode = record[kGraphics12At] == 'Y' ? GraphicsMode::kAnsi : GraphicsMode::kPlain;
  // The record holds seconds as a single, and whole minutes are rounded down: 1830 seconds is 30.5
  // minutes, giving 30.
  s.timeLimit = std::floor(GetSingle(record, kSeconds12At) / 60);
  ReadFlags(s, record);
}

void ReadPcboardSys14(DoorKit& kit, const OpenPort& openPort) {
  // Files longer than 128 bytes pass the size check, and the reader looks only at the record's
  // offsets.
  RunReader(kit, openPort,
            [&] { ReadPcboard14Record(kit.session, ReadBytesForReader(kit, kPcboardRecordBytes)); });
}

void ReadPcboardSys12(DoorKit& kit, const OpenPort& openPort) {
  RunReader(kit, openPort,
            [&] { ReadPcboard12Record(kit.session, ReadBytesForReader(kit, kPcboardRecordBytes)); });
}

void WritePcboardSys14(DoorKit& kit) {
  const DoorSession& s = kit.session;
  auto file = ReadBytesForWriter(kit, kPcboardRecordBytes);
  if (!file) return;
  // The file's own bytes are patched in place, so fields the writer does not touch and any bytes
  // after the record go back as they were read.
  std::string& record = *file;
  PutInt32(record, kLastMessageAt, s.lastMessageRead);
  WriteFlags(s, record);
  record[kSysopFlagAt] = SysopFlag(s);
  // The adjustment is added to the credit minutes already there, then rounded and held within
  // int16: 10 and -3 give 7.
  PutInt16(record, kCreditMinutesAt, ToInt16(GetInt16(record, kCreditMinutesAt) + double{s.timeAdjustment}));
  record.replace(kPasswordAt, kPasswordWidth, Fixed(s.userPassword, kPasswordWidth));
  RewriteDropFile(kit, record);
}

void WritePcboardSys12(DoorKit& kit) {
  DoorSession& s = kit.session;
  auto file = ReadBytesForWriter(kit, kPcboardRecordBytes);
  if (!file) return;
  std::string& record = *file;
  WriteFlags(s, record);
  record[kSysopFlagAt] = SysopFlag(s);
  // The byte after the sysop flag is blanked as well.
  record[kSysopFlagAt + 1] = ' ';
  // Negative minutes left count as 0 before the adjustment is added. The result is kept in the
  // session and stored as seconds: -2 left and an adjustment of 5 give 5 minutes, written as
  // 300.0.
  s.minutesLeft = std::max(MinutesLeft(kit), 0.0f) + s.timeAdjustment;
  PutSingle(record, kSeconds12At, s.minutesLeft * 60);
  RewriteDropFile(kit, record);
}

}  // namespace lex
