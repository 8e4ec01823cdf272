// DORINFOn.DEF (RBBS and many others): twelve lines, most of them written
// back as the BBS wrote them. Lines after the twelfth are kept.
#include "kit/dropfile/drop_file_io.h"
#include "kit/dropfile/drop_files.h"
#include "kit/session/time_rules.h"
#include "kit/system/dos.h"

namespace lex {

namespace {

// Line 5, such as "2400 BAUD,N,8,1": the speed before the first blank, and the
// data bits 8 places after that blank. Without a blank ("57600") the line is
// the speed alone, on an 8-bit line.
void ReadLineSettings(DoorSession& s, const std::string& settings) {
  std::size_t start = settings.find_first_not_of(' ');
  std::size_t blank = start == std::string::npos ? std::string::npos : settings.find(' ', start);
  if (blank == std::string::npos) {
    s.baudRate = ToInt32(sys::ValueOf(settings));
    s.lineBits7E = 8;
    return;
  }
  s.baudRate = ToInt32(sys::ValueOf(settings.substr(0, blank)));
  s.lineBits7E = DigitAt(settings, blank + 8);
}

}  // namespace

void ReadDorInfoLines(DoorSession& s, const DropLines& lines) {
  const std::string& port = lines.Whole(4);
  s.commPort = DigitAt(port, 3);
  ReadLineSettings(s, lines.Whole(5));
  s.firstName = lines.Whole(7);
  s.userName = lines.Whole(7) + " " + lines.Whole(8);
  s.city = Fixed(lines.Whole(9), 24);
  s.graphicsMode = GraphicsModeOf(static_cast<float>(lines.Number(10)));
  s.securityLevel = lines.Int32(11);
  s.timeLimit = lines.Int16(12);
  // Speed 0 is a local caller; so is COM0, where some boards still write a speed.
  if (s.baudRate == 0 || TextItem(port).compare(0, 4, "COM0") == 0) {
    s.baudRate = kLocalBaud;
    s.commPort = 0;
  }
}

void ReadDorInfo(DoorKit& kit, const OpenPort& openPort) {
  RunReader(kit, openPort, [&] { ReadDorInfoLines(kit.session, ReadLinesForReader(kit, kDorInfoLines)); });
  SetFlagsTheFileDoesNotCarry(kit.session);
}

void WriteDorInfo(DoorKit& kit) {
  DoorSession& s = kit.session;
  auto lines = ReadLinesForWriter(kit, kDorInfoLines);
  if (!lines) return;
  s.firstName = lines->Whole(7);
  const auto graphics = static_cast<float>(lines->Number(10));  // written back as found
  s.graphicsMode = GraphicsModeOf(graphics);

  DropFileText out;
  for (int n = 1; n <= 5; ++n) out.Text(lines->Whole(n));
  out.Number(lines->Number(6));
  out.Text(lines->Whole(7));
  out.Text(lines->Whole(8));
  out.Text(Fixed(s.city, 24));
  out.Number(graphics);
  out.NumberDouble(s.securityLevel);
  out.Number(MinutesLeft(kit));
  out.Lines(lines->From(kDorInfoLines + 1));
  RewriteDropFile(kit, out.content());
}

}  // namespace lex
