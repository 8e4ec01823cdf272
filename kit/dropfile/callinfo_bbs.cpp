// CALLINFO.BBS (Wildcat!): one field per line. The kit reads and rebuilds the
// first 29 lines and keeps whatever follows them.
#include <iterator>

#include "kit/dropfile/drop_file_io.h"
#include "kit/dropfile/drop_files.h"
#include "kit/session/time_rules.h"
#include "kit/system/dos.h"

namespace lex {

namespace {

// Line 2 holds a code for the line speed; 6 is what some boards write for 38400.
int32_t SpeedOfCode(double code) {
  // Indexed by the code: 0 is 2400, 3 is 9600, and both 5 and 6 give 38400.
  static constexpr int32_t kSpeeds[] = {2400, 300, 1200, 9600, 19200, 38400, 38400};
  // The comparison is exact, so a code such as 2.5 or 7 matches nothing and falls through to a
  // speed of 0.
  for (int i = 0; i < static_cast<int>(std::size(kSpeeds)); ++i)
    if (code == i) return kSpeeds[i];
  return 0;
}

}  // namespace

void ReadCallInfoLines(DoorSession& s, const DropLines& lines) {
  s.userName = lines.Text(1);
  s.baudRate = SpeedOfCode(lines.Number(2));
  s.city = Fixed(lines.Whole(3), 24);
  s.securityLevel = lines.Int32(4);
  s.timeLimit = lines.Int16(5);
  s.graphicsMode = lines.Text(6) == "COLOR" ? GraphicsMode::kAnsi : GraphicsMode::kPlain;
  s.userPassword = Fixed(lines.Text(7), 12);
  s.userRecord = static_cast<float>(lines.Number(8));
  s.callInfo.count9 = lines.Int16(9);
  s.callInfo.timeOfDay10 = Fixed(lines.Text(10), 5);
  s.conferences = Fixed(lines.Text(12), 50);
  s.callInfo.count13 = lines.Int16(13);
  s.callInfo.byteCount14 = lines.Number(14);
  s.byteLimit = lines.Number(15);
  s.downloadBytes = lines.Number(16);
  s.homePhone = Fixed(lines.Text(17), 13);
  s.lastDateOn = Fixed(lines.Text(18), 20);
  // Any text other than NOVICE, an empty line included, counts as expert.
  s.expertMode = lines.Text(19) == "NOVICE" ? "N" : "Y";
  s.defaultProtocol = Fixed(lines.Text(20), 5);
  s.callInfo.date21 = Fixed(lines.Text(21), 10);
  s.timesOn = lines.Int16(22);
  s.pageLength = lines.Int16(23);
  s.callInfo.count24 = lines.Int16(24);
  s.uploadFiles = lines.Int16(25);
  s.downloadFiles = lines.Int16(26);
  // Only an exact 7 gives seven bits; anything else, blank included, gives eight.
  s.lineBits7E = lines.Text(27) == "7" ? 7 : 8;
  const std::string port = lines.Text(29);
  s.commPort = port.empty() ? 0 : DigitAt(port, port.size() - 1);
  if (lines.Text(28) == "LOCAL") {
    s.baudRate = kLocalBaud;
    s.commPort = 0;
  }
  s.firstName = NameThroughBlank(s.userName);
}

void ReadCallInfo(DoorKit& kit, const OpenPort& openPort) {
  RunReader(kit, openPort, [&] { ReadCallInfoLines(kit.session, ReadLinesForReader(kit, kCallInfoLines)); });
  SetFlagsTheFileDoesNotCarry(kit.session);
}

void WriteCallInfo(DoorKit& kit) {
  const DoorSession& s = kit.session;
  auto lines = ReadLinesForWriter(kit, kCallInfoLines);
  // When the file's lines cannot be had again, the drop file is left untouched.
  if (!lines) return;

  DropFileText out;
  out.Text(s.userName);
  // The original code goes back, because the reader turned it into a speed that cannot be mapped
  // back.
  out.Number(lines->Number(2));
  out.Text(Fixed(s.city, 24));
  out.NumberDouble(s.securityLevel);
  // The minutes still left at closing replace the limit read on entry.
  out.Number(MinutesLeft(kit));
  out.Text(s.graphicsMode == GraphicsMode::kAnsi ? "COLOR" : "MONO");
  out.Text(Fixed(s.userPassword, 12));
  out.Number(s.userRecord);
  out.NumberDouble(s.callInfo.count9);
  out.Text(Fixed(s.callInfo.timeOfDay10, 5));
  out.Text(lines->Whole(11));
  out.Text(Fixed(s.conferences, 50));
  out.NumberDouble(s.callInfo.count13);
  out.NumberDouble(s.callInfo.byteCount14);
  out.NumberDouble(s.byteLimit);
  out.NumberDouble(s.downloadBytes);
  out.Text(Fixed(s.homePhone, 13));
  out.Text(Fixed(s.lastDateOn, 20));
  out.Text(s.expertMode == "N" ? "NOVICE" : "EXPERT");
  out.Text(Fixed(s.defaultProtocol, 5));
  out.Text(Fixed(s.callInfo.date21, 10));
  out.NumberDouble(s.timesOn);
  out.NumberDouble(s.pageLength);
  out.NumberDouble(s.callInfo.count24);
  out.NumberDouble(s.uploadFiles);
  out.NumberDouble(s.downloadFiles);
  out.Text(sys::NumberText(s.lineBits7E));  // no blank after the digits here
  out.Text(!IsLocal(s) ? "REMOTE" : "LOCAL");
  out.Text(lines->Whole(29));
  // Every line past the fields the kit handles is appended as it was read.
  out.Lines(lines->From(kCallInfoLines + 1));
  RewriteDropFile(kit, out.content());
}

}  // namespace lex
