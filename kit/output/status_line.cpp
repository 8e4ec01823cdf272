#include "kit/output/status_line.h"

#include <algorithm>
#include <array>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string>
#include <string_view>
#include <tuple>

#include "kit/system/dos.h"
#include "kit/system/pc_vocabulary.h"

namespace lex {

namespace {

constexpr int kLastColumn = 79;  // column 80 is never written, so the window never wraps or scrolls
using namespace sys::colour;
constexpr int kBlinkingLightGrey = kLightGrey + sys::colour::kBlink;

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

// Everything the status line shows, read from the session and the clock in
// one place. The drawing reads nothing else, so comparing these with what was
// drawn last tells whether the line would look any different: an item cannot
// be drawn without being watched.
enum Number : std::size_t {
  kFirstRow,
  kNetworkMode,
  kNodeNumber,
  kBaudRate,
  kPrinterOn,
  kPageBell,
  kCallerAlarm,
  kGraphicsMode,
  kMinutesLeft,
  kExitAfterCaller,
  kSysopNext,
  kClockMinute,
  kNumberCount
};
enum Text : std::size_t { kUserName, kDoorName, kDoorVersion, kTimeIn, kTextCount };
static_assert(kNumberCount == std::tuple_size_v<DoorKit::StatusShown::Numbers>);
static_assert(kTextCount == std::tuple_size_v<decltype(DoorKit::StatusShown::texts)>);

struct Items {
  DoorKit::StatusShown::Numbers numbers;
  std::array<const std::string*, kTextCount> texts;

  double operator[](Number n) const { return numbers[n]; }
  const std::string& operator[](Text t) const { return *texts[t]; }
};

Items ShownItems(const DoorKit& kit) {
  const DoorSession& s = kit.session;
  Items items{};
  auto& n = items.numbers;
  n[kFirstRow] = s.threeRowStatus != 0 ? 23 : 24;
  n[kNetworkMode] = s.networkMode;
  n[kNodeNumber] = s.nodeNumber;
  n[kBaudRate] = s.baudRate;
  n[kPrinterOn] = s.printerOn.number();
  n[kPageBell] = s.pageBell.number();
  n[kCallerAlarm] = s.callerAlarm.number();
  n[kGraphicsMode] = static_cast<int>(s.graphicsMode);
  n[kMinutesLeft] = s.minutesLeft;
  n[kExitAfterCaller] = s.exitAfterCaller.number();
  n[kSysopNext] = s.sysopNext.number();
  n[kClockMinute] = static_cast<double>(kit.clock.MsSinceMidnight() / 60000);
  items.texts[kUserName] = &s.userName;
  items.texts[kDoorName] = &s.doorName;
  items.texts[kDoorVersion] = &s.doorVersion;
  items.texts[kTimeIn] = &s.timeIn;
  return items;
}

std::string SpeedText(const Items& it) {
  const auto baud = static_cast<int32_t>(it[kBaudRate]);
  return baud == kLocalBaud ? "Local" : std::to_string(baud);
}

std::string FlagText(const Items& it) {
  std::string flags;
  if (it[kPrinterOn] == -1) flags += 'P';
  if (it[kPageBell] == -1) flags += 'B';
  if (it[kCallerAlarm] == -1) flags += 'A';
  return "(" + flags + ")";
}

std::string GraphicsText(const Items& it) {
  switch (static_cast<GraphicsMode>(static_cast<int>(it[kGraphicsMode]))) {
    case GraphicsMode::kAvatar:
      return "(AVT)";
    case GraphicsMode::kAnsi:
      return "(GR)";
    case GraphicsMode::kPlain:
      return "(NGR)";
    case GraphicsMode::kOther:
      break;
  }
  return "()";
}

// "hh:mm" of the minute the clock was read at.
std::string ClockText(const Items& it) {
  const auto minute = static_cast<int>(it[kClockMinute]);
  char text[16];
  std::snprintf(text, sizeof text, "%02d:%02d", minute / 60, minute % 60);
  return text;
}

void DrawFirstLine(StatusWriter& out, const Items& it) {
  out.Locate(static_cast<int>(it[kFirstRow]), 1);
  if (it[kNetworkMode] == 1) {
    std::string node = Decimal(it[kNodeNumber]);
    if (node.size() == 1) node += ' ';
    out.Colour(kYellow, kRed);
    out.Write(node);
  } else {
    out.Colour(kBlack, kLightGrey);
    out.Write("  ");
  }
  out.Colour(kBlack, kLightGrey);
  out.Write(" (" + SpeedText(it) + ") " + it[kUserName]);
  out.PadTo(40);
  out.Write(FlagText(it));
  out.PadTo(46);
  out.Write(GraphicsText(it));
  out.PadTo(62);
  out.Write("Timeleft :  " + Decimal(it[kMinutesLeft]));
  out.PadTo(80);
}

void DrawSecondLine(StatusWriter& out, const Items& it) {
  constexpr std::string_view kBanner = " Tessellonix 4.0B";
  constexpr int kDoorNameWidth = 48;
  out.Locate(static_cast<int>(it[kFirstRow]) + 1, 1);
  out.Colour(kBlue, kLightGrey);
  out.Write(kBanner);
  out.Colour(kBlack, kLightGrey);
  std::string door = it[kDoorName] + " " + it[kDoorVersion];
  int blanks = (kDoorNameWidth - static_cast<int>(door.size())) / 2;
  out.Write(std::string(static_cast<std::size_t>(blanks > 0 ? blanks : 0), ' ') + door);
  out.PadTo(68);
  out.Write(it[kTimeIn]);
  out.PadTo(73);
  const bool exitAfter = it[kExitAfterCaller] == -1, sysopNext = it[kSysopNext] == -1;
  if (exitAfter || sysopNext) {
    out.Colour(kBlinkingLightGrey, kBlack);
    out.Write(std::string(exitAfter ? "X" : "") + (sysopNext ? "N" : ""));
  } else if (it[kExitAfterCaller] == 0 && it[kSysopNext] == 0) {
    out.Colour(kBlack, kLightGrey);
    out.Write(" ");
  }
  out.Colour(kBlack, kLightGrey);
  out.Write(ClockText(it));
  out.PadTo(80);
}

}  // namespace

void DrawStatusLine(DoorKit& kit) {
  console::Console& console = kit.console;
  int mainRow = 0, mainColumn = 0;
  console.GetCursor(1, mainRow, mainColumn);

  // Every text asks for the status line; most change nothing on it. It is
  // drawn again when one of its items changed or its rows no longer hold what
  // was drawn (a cleared screen, a restored one).
  auto& shown = kit.statusShown;
  const Items items = ShownItems(kit);
  const int firstRow = static_cast<int>(items[kFirstRow]);
  auto rowStamps = [&] {
    return std::array<uint64_t, 2>{console.RowStamp(firstRow - 1), console.RowStamp(firstRow)};
  };
  bool unchanged = shown.drawn &&
                   std::memcmp(items.numbers.data(), shown.numbers.data(), sizeof items.numbers) == 0 &&
                   rowStamps() == shown.rowStamps;
  for (std::size_t i = 0; unchanged && i < kTextCount; ++i) unchanged = *items.texts[i] == shown.texts[i];
  if (!unchanged) {
    console.currentWindow = 2;
    StatusWriter out(console);
    DrawFirstLine(out, items);
    DrawSecondLine(out, items);
    shown.drawn = true;
    shown.numbers = items.numbers;
    for (std::size_t i = 0; i < kTextCount; ++i) shown.texts[i] = *items.texts[i];
    shown.rowStamps = rowStamps();
  }

  console.currentWindow = 1;
  console.LocalLocate(mainRow, mainColumn);
}

}  // namespace lex
