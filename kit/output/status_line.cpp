#include "kit/output/status_line.h"

#include <algorithm>
#include <array>
#include <cstring>
#include <string>
#include <string_view>

#include "kit/system/dos.h"

namespace lex {

namespace {

constexpr int kLastColumn = 79;  // column 80 is never written, so the window never wraps or scrolls
constexpr int kBlack = 0, kBlue = 1, kRed = 4, kLightGrey = 7, kYellow = 14, kBlinkingLightGrey = 23;

// A number as the status line writes it: decimal, no blanks around it.
std::string Decimal(double value) {
  std::string text = sys::NumberText(value);
  if (!text.empty() && text.front() == ' ') text.erase(0, 1);
  return text;
}

// Writes the status items in the status window. Texts that come from outside
// (the caller's name) must not move the cursor or reach column 80: bytes the
// window would act on show as blanks, and anything past column 79 is cut.
class StatusWriter {
 public:
  explicit StatusWriter(console::Console& console) : console_(console) {}

  void Locate(int row, int column) { console_.LocalLocate(row, column); }
  void Colour(int foreground, int background) { console_.LocalColour(foreground, background); }
  void PadTo(int column) { console_.LocalPadTo(column); }

  void Write(std::string_view text) {
    int row = 0, column = 0;
    console_.GetCursor(console_.currentWindow, row, column);
    if (column > kLastColumn) return;
    std::string shown(text.substr(0, static_cast<std::size_t>(kLastColumn - column + 1)));
    for (char& c : shown)
      if (ActsOnWindow(static_cast<unsigned char>(c))) c = ' ';
    console_.LocalWrite(shown, 0);
  }

 private:
  static bool ActsOnWindow(unsigned char c) {
    return c == 7 || c == 8 || c == 9 || c == 10 || c == 12 || c == 13 || c == 27;
  }
  console::Console& console_;
};

std::string SpeedText(const DoorSession& s) { return IsLocal(s) ? "Local" : std::to_string(s.baudRate); }

std::string FlagText(const DoorSession& s) {
  std::string flags;
  if (s.printerOn == -1) flags += 'P';
  if (s.pageBell == -1) flags += 'B';
  if (s.callerAlarm == -1) flags += 'A';
  return "(" + flags + ")";
}

std::string GraphicsText(const DoorSession& s) {
  if (s.graphicsMode == kGraphicsAvatar) return "(AVT)";
  if (s.graphicsMode == kGraphicsAnsi) return "(GR)";
  if (s.graphicsMode == kGraphicsPlain) return "(NGR)";
  return "()";
}

void DrawFirstLine(StatusWriter& out, const DoorSession& s, int row) {
  out.Locate(row, 1);
  if (s.networkMode == 1) {
    std::string node = Decimal(s.nodeNumber);
    if (node.size() == 1) node += ' ';
    out.Colour(kYellow, kRed);
    out.Write(node);
  } else {
    out.Colour(kBlack, kLightGrey);
    out.Write("  ");
  }
  out.Colour(kBlack, kLightGrey);
  out.Write(" (" + SpeedText(s) + ") " + s.userName);
  out.PadTo(40);
  out.Write(FlagText(s));
  out.PadTo(46);
  out.Write(GraphicsText(s));
  out.PadTo(62);
  out.Write("Timeleft :  " + Decimal(s.minutesLeft));
  out.PadTo(80);
}

void DrawSecondLine(StatusWriter& out, const DoorSession& s, int row, const std::string& clockText) {
  constexpr std::string_view kBanner = " Tessellonix 4.0B";
  constexpr int kDoorNameWidth = 48;
  out.Locate(row, 1);
  out.Colour(kBlue, kLightGrey);
  out.Write(kBanner);
  out.Colour(kBlack, kLightGrey);
  std::string door = s.doorName + " " + s.doorVersion;
  int blanks = (kDoorNameWidth - static_cast<int>(door.size())) / 2;
  out.Write(std::string(static_cast<std::size_t>(blanks > 0 ? blanks : 0), ' ') + door);
  out.PadTo(68);
  out.Write(s.timeIn);
  out.PadTo(73);
  if (s.exitAfterCaller == -1 || s.sysopNext == -1) {
    out.Colour(kBlinkingLightGrey, kBlack);
    out.Write(std::string(s.exitAfterCaller == -1 ? "X" : "") + (s.sysopNext == -1 ? "N" : ""));
  } else if (s.exitAfterCaller == 0 && s.sysopNext == 0) {
    out.Colour(kBlack, kLightGrey);
    out.Write(" ");
  }
  out.Colour(kBlack, kLightGrey);
  out.Write(clockText.substr(0, 5));
  out.PadTo(80);
}

// The numbers the status line shows, and the texts.
DoorKit::StatusShown::Numbers ShownNumbers(const DoorKit& kit, int firstRow) {
  const DoorSession& s = kit.session;
  return {static_cast<double>(firstRow),      static_cast<double>(s.networkMode),
          static_cast<double>(s.nodeNumber),  static_cast<double>(s.baudRate),
          static_cast<double>(s.printerOn),   static_cast<double>(s.pageBell),
          static_cast<double>(s.callerAlarm), static_cast<double>(s.graphicsMode),
          static_cast<double>(s.minutesLeft), static_cast<double>(s.exitAfterCaller),
          static_cast<double>(s.sysopNext),   static_cast<double>(kit.clock.MsSinceMidnight() / 60000)};
}

std::array<const std::string*, 4> ShownTexts(const DoorSession& s) {
  return {&s.userName, &s.doorName, &s.doorVersion, &s.timeIn};
}

}  // namespace

void DrawStatusLine(DoorKit& kit) {
  console::Console& console = kit.console;
  int mainRow = 0, mainColumn = 0;
  console.GetCursor(1, mainRow, mainColumn);
  int firstRow = kit.session.threeRowStatus != 0 ? 23 : 24;

  // Every text asks for the status line; most change nothing on it. It is
  // drawn again when one of its items changed or its rows no longer hold what
  // was drawn (a cleared screen, a restored one).
  auto& shown = kit.statusShown;
  const DoorKit::StatusShown::Numbers numbers = ShownNumbers(kit, firstRow);
  const std::array<const std::string*, 4> texts = ShownTexts(kit.session);
  const console::Cell* rows = &console.grid()[static_cast<std::size_t>(firstRow - 1) * console::kColumns];
  bool unchanged = shown.drawn && std::memcmp(numbers.data(), shown.numbers.data(), sizeof numbers) == 0 &&
                   std::memcmp(shown.cells.data(), rows, sizeof shown.cells) == 0;
  for (std::size_t i = 0; unchanged && i < texts.size(); ++i) unchanged = *texts[i] == shown.texts[i];
  if (!unchanged) {
    console.currentWindow = 2;
    StatusWriter out(console);
    DrawFirstLine(out, kit.session, firstRow);
    DrawSecondLine(out, kit.session, firstRow + 1, kit.clock.TimeText());
    shown.drawn = true;
    shown.numbers = numbers;
    for (std::size_t i = 0; i < texts.size(); ++i) shown.texts[i] = *texts[i];
    std::copy(rows, rows + shown.cells.size(), shown.cells.begin());
  }

  console.currentWindow = 1;
  console.LocalLocate(mainRow, mainColumn);
}

}  // namespace lex
