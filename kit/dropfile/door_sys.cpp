// DOOR.SYS: one field per line. The kit reads and rebuilds the first 31 lines
// and keeps whatever follows them.
#include "kit/dropfile/drop_file_io.h"
#include "kit/dropfile/drop_files.h"
#include "kit/session/time_rules.h"

namespace lex {

namespace {

// Only an exact upper-case Y turns a flag on; y, N or a blank line leave it off.
Flag YesFlag(const std::string& item) { return Flag::Of(item == "Y"); }
const char* YesNo(Flag flag) { return flag.on() ? "Y" : "N"; }

}  // namespace

void ReadDoorSysLines(DoorSession& s, const DropLines& lines) {
  const std::string port = lines.Text(1);
  s.commPort = DigitAt(port, 3);
  const bool local = port.compare(0, 4, "COM0") == 0;
  if (local) {
    s.baudRate = kLocalBaud;
    s.commPort = 0;
  } else {
    s.baudRate = lines.Int32(2);
  }
  s.lineBits7E = static_cast<float>(lines.Number(3));
  s.nodeNumber = lines.Int16(4);
  if (lines.Text(5) == "Y" && !IsLocal(s)) s.baudRate = 19200;  // the port is locked at this speed
  s.displayOn = YesFlag(lines.Text(6));
  s.printerOn = YesFlag(lines.Text(7));
  s.pageBell = YesFlag(lines.Text(8));
  s.callerAlarm = YesFlag(lines.Text(9));
  s.userName = lines.Text(10);
  s.city = Fixed(lines.Whole(11), 24);
  s.homePhone = Fixed(lines.Text(12), 13);
  s.dataPhone = Fixed(lines.Text(13), 13);
  s.userPassword = Fixed(lines.Text(14), 12);
  s.securityLevel = lines.Int32(15);
  s.timesOn = lines.Int16(16);
  s.lastDateOn = Fixed(lines.Text(17), 20);
  s.timeLimit = lines.Int16(19);
  s.graphicsMode = lines.Text(20) == "GR" ? GraphicsMode::kAnsi : GraphicsMode::kPlain;
  s.pageLength = lines.Int16(21);
  s.expertMode = Fixed(lines.Text(22), 1);
  s.conferences = Fixed(lines.Text(23), 50);
  s.conferenceNumber = lines.Int16(24);
  s.accountExpiry = Fixed(lines.Text(25), 10);
  s.userRecord = static_cast<float>(lines.Number(26));
  s.defaultProtocol = Fixed(lines.Text(27), 5);
  s.uploadFiles = lines.Int16(28);
  s.downloadFiles = lines.Int16(29);
  s.downloadBytes = lines.Number(30);
  s.byteLimit = lines.Number(31);
  s.firstName = NameThroughBlank(s.userName);
}

void ReadDoorSys(DoorKit& kit, const OpenPort& openPort) {
  RunReader(kit, openPort, [&] { ReadDoorSysLines(kit.session, ReadLinesForReader(kit, kDoorSysLines)); });
}

void WriteDoorSys(DoorKit& kit) {
  DoorSession& s = kit.session;
  auto lines = ReadLinesForWriter(kit, kDoorSysLines);
  if (!lines) return;
  // Port, speed, data bits and the locked flag go back as the BBS wrote them.
  s.lineBits7E = static_cast<float>(lines->Number(3));
  const float minutes = MinutesLeft(kit);

  DropFileText out;
  out.Text(lines->Text(1));
  out.Number(lines->Number(2));
  out.Number(s.lineBits7E);
  out.Number(s.nodeNumber);
  out.Text(lines->Text(5));
  out.Text(YesNo(s.displayOn));
  out.Text(YesNo(s.printerOn));
  out.Text(YesNo(s.pageBell));
  out.Text(YesNo(s.callerAlarm));
  out.Text(s.userName);
  out.Text(Fixed(s.city, 24));
  out.Text(Fixed(s.homePhone, 13));
  out.Text(Fixed(s.dataPhone, 13));
  out.Text(Fixed(s.userPassword, 12));
  out.NumberDouble(s.securityLevel);
  out.NumberDouble(s.timesOn);
  out.Text(Fixed(s.lastDateOn, 20));
  out.Number(minutes * 60);
  out.Number(minutes);
  // "NG" also when line 3 holds neither 7 nor 8, so that line 21 stays in place.
  out.Text(s.graphicsMode == GraphicsMode::kAnsi ? "GR" : s.lineBits7E == 7 ? "7E" : "NG");
  out.NumberDouble(s.pageLength);
  out.Text(Fixed(s.expertMode, 1));
  out.Text(Fixed(s.conferences, 50));
  out.NumberDouble(s.conferenceNumber);
  out.Text(Fixed(s.accountExpiry, 10));
  out.Number(s.userRecord);
  out.Text(Fixed(s.defaultProtocol, 5));
  out.NumberDouble(s.uploadFiles);
  out.NumberDouble(s.downloadFiles);
  out.NumberDouble(s.downloadBytes);
  out.NumberDouble(s.byteLimit);
  // Any lines after the first kDoorSysLines are kept as the board wrote them.
  out.Lines(lines->From(kDoorSysLines + 1));
  RewriteDropFile(kit, out.content());
}

}  // namespace lex
