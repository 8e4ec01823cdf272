#include "kit/output/output.h"

#include <algorithm>
#include <cmath>
#include <string>

#include "kit/input/input.h"
#include "kit/input/status_line.h"
#include "kit/input/time_account.h"
#include "kit/output/caller_port.h"
#include "kit/output/colour.h"
#include "kit/output/display_file.h"
#include "kit/output/macro.h"
#include "kit/session/close_door.h"

namespace lex {

namespace {

constexpr int kScreenColumns = 80;
constexpr int kPageLines = 23;  // the page check fires when lineCount exceeds this
// How long one pass of the wait for room in the transmit ring may sleep; the
// machine's events (room made, a hang-up) end it sooner.
constexpr int kRingWaitMs = 50;

// Waits until `bytes` more fit in the transmit ring. Each pass also checks the
// carrier, so a caller who hangs up while the ring is full does not hold the node.
void WaitForRoom(DoorKit& kit, serial::SerialDriver& port, int bytes) {
  for (;;) {
    int sent = 0, queued = 0;
    // A port that is not open takes nothing; ComSend will refuse the text.
    if (port.ComSendStatus(PortHandle(kit), sent, queued) != serial::kComOk) return;
    if (queued + bytes <= kTransmitRingBytes) return;
    kit.wait.WaitForEvent(kRingWaitMs);
    if (CarrierPresent(kit) == 0) CarrierLostExit(kit);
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
  kit.console.LocalWrite("Carrier Dropped...", 1);
  kit.session.carrierLost = 1;
  kit.session.baudRate = 1;
  CloseDoor(kit);
}

void OutputText(DoorKit& kit, std::string_view text) {
  DrawStatusLine(kit);
  auto& s = kit.session;
  // Plain characters go to the local screen in runs: the same bytes in the same
  // order as one write each, at a fraction of the cost.
  std::size_t runStart = 0, runEnd = 0;
  auto flushLocal = [&] {
    if (runEnd > runStart && s.localOutputOff == 0)
      kit.console.LocalWrite(text.substr(runStart, runEnd - runStart), 0);
  };
  std::size_t pos = 0;
  while (pos < text.size()) {
    TextPiece piece = NextPiece(text, pos);
    pos += piece.text.size();
    if (piece.kind == TextPiece::Kind::kPlain) {
      runEnd = pos;
      // Alone, unchecked and unwaited: a character the ring cannot take is lost
      // for the caller only.
      if (serial::SerialDriver* port = CallerPort(kit)) port->ComSend(PortHandle(kit), piece.text);
      continue;
    }
    flushLocal();
    runStart = runEnd = pos;
    if (piece.kind == TextPiece::Kind::kCode) {
      ApplyColourCode(kit, piece.text);
    } else if (piece.kind == TextPiece::Kind::kMacro) {
      std::string value = ExpandMacro(kit, piece.text);
      SendRemote(kit, value);
      kit.console.LocalWrite(value, 0);
    }
  }
  flushLocal();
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

void NewLines(DoorKit& kit, int count) {
  auto& s = kit.session;
  if (s.lineCount > kPageLines) {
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
