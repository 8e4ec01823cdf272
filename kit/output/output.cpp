#include "kit/output/output.h"

#include <algorithm>
#include <cmath>
#include <string>

#include "kit/link/link.h"
#include "kit/output/colour.h"
#include "kit/output/door_command.h"
#include "kit/output/macro.h"
#include "kit/output/status_line.h"
#include "kit/session/time_rules.h"
#include "kit/system/ascii_text.h"
#include "kit/system/pc_vocabulary.h"

namespace lex {

namespace {

constexpr int kScreenColumns = 80;
constexpr int kScreenRows = 25;
constexpr int kFewestRows = 3;  // fewer is no screen length anyone has; such a value is ignored

void Warn(DoorKit& kit, const char* text, TimeWarning warning) {
  kit.session.skipTimeCheck = true;  // the warning's own line must not check the time again
  NewLines(kit, 1);
  DisplayLine(kit, text, Bell::kRing, 1, sys::colour::kLightRed);
  kit.session.lastWarning = WarningShownMark(warning);
}

// Plain characters, to the caller and (unless local output is off) the local screen.
void WritePlain(DoorKit& kit, std::string_view run) {
  if (!IsLocal(kit.session)) SendRemote(kit, run);
  if (kit.session.localOutputOff == 0) kit.console.LocalWrite(run, 0);
}

void AfterOutput(DoorKit& kit) {
  if (IsLocal(kit.session)) return;
  CheckCarrier(kit);
  kit.session.carrierLost = 0;
}

// `text` as it stands: no codes or macros, control bytes made inert, line feeds as line ends.
void OutputLiteral(DoorKit& kit, std::string_view text) {
  DrawStatusLine(kit);
  for (std::size_t start = 0;;) {
    std::size_t end = text.find('\n', start);
    std::string_view part = text.substr(start, end == std::string_view::npos ? end : end - start);
    if (end != std::string_view::npos && part.ends_with('\r')) part.remove_suffix(1);
    WritePlain(kit, sys::InertText(part));
    if (end == std::string_view::npos) break;
    NewLines(kit, 1);
    start = end + 1;
  }
  AfterOutput(kit);
}

std::string RubOut(int times) {
  std::string text;
  for (int i = 0; i < times; ++i) text += "\b \b";
  return text;
}

}  // namespace

void OutputText(DoorKit& kit, std::string_view text) {
  DrawStatusLine(kit);
  // Plain characters go out in runs, to the caller through the ring wait and to
  // the local screen in one write: the same bytes in the same order. Handing
  // the driver one unchecked character at a time lost every character that
  // met a full ring on a fast line, and cost a service pass per character.
  std::size_t runStart = 0, runEnd = 0;
  auto flushRun = [&] {
    if (runEnd > runStart) WritePlain(kit, text.substr(runStart, runEnd - runStart));
  };
  std::size_t pos = 0;
  while (pos < text.size()) {
    TextPiece piece = NextPiece(text, pos);
    pos += piece.text.size();
    if (piece.kind == TextPiece::Kind::kPlain) {
      runEnd = pos;
      continue;
    }
    flushRun();
    runStart = runEnd = pos;
    if (piece.kind == TextPiece::Kind::kCode) {
      ApplyColourCode(kit, piece.text);
    } else if (piece.kind == TextPiece::Kind::kMacro) {
      // Values come from the drop file and the caller: shown as they stand.
      std::string value = sys::InertText(ExpandMacro(kit, piece.text));
      SendRemote(kit, value);
      kit.console.LocalWrite(value, 0);
    }
  }
  flushRun();
  AfterOutput(kit);
}

void TimeWarnings(DoorKit& kit, float minutes) {
  DoorSession& s = kit.session;
  switch (WarningDue(s, minutes)) {
    case TimeWarning::kNone:
      return;
    case TimeWarning::kFiveMinutes:
      return Warn(kit, "You have 5 minutes remaining.", TimeWarning::kFiveMinutes);
    case TimeWarning::kThreeMinutes:
      return Warn(kit, "You have 3 minutes remaining.", TimeWarning::kThreeMinutes);
    case TimeWarning::kOneMinute:
      return Warn(kit, "You have 1 minute remaining.", TimeWarning::kOneMinute);
    case TimeWarning::kTimeUp:
      NewLines(kit, 2);
      s.skipTimeCheck = true;
      s.lastWarning = WarningShownMark(TimeWarning::kTimeUp);
      DisplayLine(kit, "Sorry, but your time is up!", Bell::kRing, 1, sys::colour::kLightRed);
      throw SessionEnded{SessionEnd::kTimeUp};
  }
}

namespace {

// What DisplayLine and DisplayLiteral share: the colour, the padding, the time
// check and the line ends around `show`, which puts the line on both screens.
template <typename Show>
void ShowLine(DoorKit& kit, std::string_view text, Bell bell, int newlines, int colour, Show show) {
  auto& s = kit.session;
  SendRemote(kit, SelectColour(kit, colour, static_cast<int>(s.currentBackground)));
  std::string line = PadToColumn(kit, text);
  const bool blink = s.blinkNext == 1;
  if (blink) {
    // The blink shows on the caller's side only; locally the line is plain on black.
    int plain = colour == kColourUnchanged ? static_cast<int>(s.currentForeground) : colour;
    kit.console.LocalColour(plain, sys::colour::kBlack);
    s.blinkNext = 0;
  }
  if (!s.skipTimeCheck) {
    s.minutesLeft = MinutesLeft(kit);
    TimeWarnings(kit, s.minutesLeft);
  } else {
    s.skipTimeCheck = false;
    s.timeCheckSkipped = true;
  }
  show(line);
  if (blink) WritePlain(kit, "\x1b[0m");
  if (bell == Bell::kRing) Beep(kit);
  if (newlines > 0) NewLines(kit, newlines);
}

}  // namespace

void DisplayLine(DoorKit& kit, std::string_view text, Bell bell, int newlines, int colour) {
  ShowLine(kit, text, bell, newlines, colour, [&](std::string_view line) { OutputText(kit, line); });
}

void DisplayLiteral(DoorKit& kit, std::string_view text, Bell bell, int newlines, int colour) {
  ShowLine(kit, text, bell, newlines, colour, [&](std::string_view line) { OutputLiteral(kit, line); });
}

int LinesPerPage(const DoorKit& kit) {
  int rows = kScreenRows;
  const int callerRows = kit.host->CallerRows();
  const int fromBoard = kit.rowsOption ? *kit.rowsOption : kit.session.pageLength;
  for (int given : {fromBoard, callerRows})
    if (given >= kFewestRows && given < rows) rows = given;
  return rows - 1;
}

void NewLines(DoorKit& kit, int count) {
  auto& s = kit.session;
  if (s.lineCount > LinesPerPage(kit) - 1) {
    if (s.pauseMode == PauseMode::kMore) {
      DoorCommand(kit, "MORE");
    } else if (s.pauseMode == PauseMode::kPressAnyKey) {
      DoorCommand(kit, "PRES");
    } else {
      s.lineCount = 0;
    }
  }
  for (int i = 0; i < count; ++i) {
    kit.console.LocalWrite("", 1);
    SendRemote(kit, "\r\n");
  }
  s.lineCount += static_cast<float>(count);
}

void ClearScreen(DoorKit& kit) {
  auto& s = kit.session;
  kit.console.currentWindow = 1;
  s.lineCount = 0;
  std::string colour =
      SelectColour(kit, static_cast<int>(s.currentForeground), static_cast<int>(s.currentBackground));
  kit.console.ClearWindow(1);
  if (!IsLocal(s)) {
    if (s.clearMode == ClearMode::kAnsi) {
      SendRemote(kit, colour + "\x1b[2J");
    } else if (s.clearMode == ClearMode::kFormFeed) {
      SendRemote(kit, "\f");
    }
  }
  DrawStatusLine(kit);
}

void Beep(DoorKit& kit) {
  if (kit.session.pageBell.on() && kit.console.onBeep) kit.console.onBeep();
  SendRemote(kit, "\a");
}

void CentreNext(DoorKit& kit, std::string_view text) {
  auto visible = static_cast<double>(StripCodes(kit, text).size());
  kit.session.padColumn = static_cast<float>(std::floor((kScreenColumns - visible) / 2));
}

int PadWidth(DoorKit& kit) {
  int row = 0, column = 0;
  kit.console.GetCursor(kit.console.currentWindow, row, column);
  return std::max(0, static_cast<int>(kit.session.padColumn) - column);
}

std::string PadToColumn(DoorKit& kit, std::string_view text) {
  std::string line;
  if (kit.session.padColumn != 0) {
    line.assign(PadWidth(kit), ' ');
    kit.session.padColumn = 0;
  }
  line += text;
  return line;
}

void EraseLine(DoorKit& kit) { EraseBackTo(kit, 1); }

void EraseBackTo(DoorKit& kit, int column) {
  int row = 0, cursorColumn = 0;
  kit.console.GetCursor(kit.console.currentWindow, row, cursorColumn);
  if (cursorColumn <= column) return;
  std::string text = RubOut(cursorColumn - column);
  kit.console.LocalWrite(text, 0);
  if (!IsLocal(kit.session)) SendRemote(kit, text);
}

}  // namespace lex
