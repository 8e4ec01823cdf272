#include "kit/output/output.h"

#include <algorithm>
#include <cmath>
#include <string>

#include "kit/input/input.h"
#include "kit/input/status_line.h"
#include "kit/input/sysop_keys.h"
#include "kit/input/sysop_shell.h"
#include "kit/input/time_account.h"
#include "kit/output/caller_port.h"
#include "kit/output/colour.h"
#include "kit/output/display_file.h"
#include "kit/output/macro.h"
#include "kit/session/close_door.h"

namespace lex {

namespace {

constexpr int kScreenColumns = 80;
constexpr int kScreenRows = 25;
constexpr int kFewestRows = 3;  // fewer is no screen length anyone has; such a value is ignored
// How long one pass of the wait for room in the transmit ring may sleep; the
// machine's events (room made, a hang-up) end it sooner.
constexpr int kRingWaitMs = 50;

// A caller who stops reading must not hold the node: while the ring stays full
// the end of the caller's time and the sysop's send-back key still end the
// session. What the caller has not taken is thrown away first, so the closing
// lines have room. Other local keys wait in the kit for the input loop.
void WatchWhileRingFull(DoorKit& kit, serial::SerialDriver& port) {
  if (MinutesLeft(kit) <= 0) {
    port.ComFlushTransmit(PortHandle(kit));
    TimeWarnings(kit, 0);
  }
  for (std::string key = kit.keyboard.ReadKey(); !key.empty(); key = kit.keyboard.ReadKey()) {
    if (SysopKeyAction(key) != SysopAction::kSendBack) {
      kit.heldKeys.push_back(std::move(key));
      continue;
    }
    port.ComFlushTransmit(PortHandle(kit));
    ReturnToBbs(kit);
  }
}

// Waits until `bytes` more fit in the transmit ring. Each pass also checks the
// carrier, so a caller who hangs up while the ring is full does not hold the node.
void WaitForRoom(DoorKit& kit, serial::SerialDriver& port, int bytes) {
  for (;;) {
    int queued = 0;
    // A port that is not open takes nothing; ComSend will refuse the text.
    if (port.ComSendQueued(PortHandle(kit), queued) != serial::kComOk) return;
    if (queued + bytes <= kTransmitRingBytes) return;
    kit.wait.WaitForEvent(kRingWaitMs);
    if (CarrierPresent(kit) == 0) CarrierLostExit(kit);
    WatchWhileRingFull(kit, port);
  }
}

void CheckCarrier(DoorKit& kit) {
  if (CarrierPresent(kit) == 0) CarrierLostExit(kit);
  kit.session.carrierLost = 0;
}

}  // namespace

void SendRemote(DoorKit& kit, std::string_view text) {
  if (kit.session.baudRate == 1) return;
  CheckCarrier(kit);
  serial::SerialDriver* port = CallerPort(kit);
  if (port == nullptr) return;
  // A text longer than the ring goes in ring-sized pieces; whole it could never fit.
  do {
    std::string_view piece = text.substr(0, kTransmitRingBytes);
    WaitForRoom(kit, *port, static_cast<int>(piece.size()));
    if (!piece.empty()) port->ComSend(PortHandle(kit), piece);
    text.remove_prefix(piece.size());
  } while (!text.empty());
}

void CarrierLostExit(DoorKit& kit) {
  kit.console.LocalColour(12, 0);
  kit.console.LocalWrite("", 1);
  if (kit.sessionEnd != SessionEnd::kStoppedByBoard) kit.EndSession(SessionEnd::kCarrierDropped);
  const char* notice = SessionEndNotice(kit.sessionEnd);
  kit.console.LocalWrite(notice, 1);
  kit.Log(notice);
  kit.session.carrierLost = 1;
  kit.session.baudRate = 1;
  CloseDoor(kit);
}

void OutputText(DoorKit& kit, std::string_view text) {
  DrawStatusLine(kit);
  auto& s = kit.session;
  // Plain characters go out in runs, to the caller through the ring wait and to
  // the local screen in one write: the same bytes in the same order. Handing
  // the driver one unchecked character at a time lost every character that
  // met a full ring on a fast line, and cost a service pass per character.
  std::size_t runStart = 0, runEnd = 0;
  auto flushRun = [&] {
    if (runEnd <= runStart) return;
    std::string_view run = text.substr(runStart, runEnd - runStart);
    if (s.baudRate != 1) SendRemote(kit, run);
    if (s.localOutputOff == 0) kit.console.LocalWrite(run, 0);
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
      std::string value = ExpandMacro(kit, piece.text);
      SendRemote(kit, value);
      kit.console.LocalWrite(value, 0);
    }
  }
  flushRun();
  if (s.baudRate != 1) CheckCarrier(kit);
}

void DisplayLine(DoorKit& kit, std::string_view text, int beep, int newlines, int colour) {
  auto& s = kit.session;
  SendRemote(kit, SelectColour(kit, colour, static_cast<int>(s.currentBackground)));
  std::string line = PadToColumn(kit, text);
  if (s.blinkNext == 1) {
    line += "\x1b[0m";
    // The blink shows on the caller's side only; locally the line is plain on black.
    int plain = colour == kColourUnchanged ? static_cast<int>(s.currentForeground) : colour;
    kit.console.LocalColour(plain, 0);
    s.blinkNext = 0;
  }
  if (s.skipTimeCheck != "N") {
    s.minutesLeft = MinutesLeft(kit);
    TimeWarnings(kit, s.minutesLeft);
  } else {
    s.skipTimeCheck = "Y";
  }
  OutputText(kit, line);
  if (beep == 1) Beep(kit);
  if (newlines > 0) NewLines(kit, newlines);
}

int LinesPerPage(const DoorKit& kit) {
  int rows = kScreenRows;
  const int callerRows = kit.callerRows ? kit.callerRows() : 0;
  for (int given : {static_cast<int>(kit.session.pageLength), callerRows})
    if (given >= kFewestRows && given < rows) rows = given;
  return rows - 1;
}

void NewLines(DoorKit& kit, int count) {
  auto& s = kit.session;
  if (s.lineCount > LinesPerPage(kit) - 1) {
    if (s.pauseMode == 1) {
      DoorCommand(kit, "MORE");
    } else if (s.pauseMode == 2) {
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
  if (s.baudRate != 1) {
    if (s.clearMode == 1) {
      SendRemote(kit, colour + "\x1b[2J");
    } else if (s.clearMode == 0) {
      SendRemote(kit, "\f");
    }
  }
  DrawStatusLine(kit);
}

void Beep(DoorKit& kit) {
  if (kit.session.pageBell == -1 && kit.console.onBeep) kit.console.onBeep();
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

}  // namespace lex
