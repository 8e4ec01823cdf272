/*
 * Probes the caller's terminal for ANSI with a cursor-position request and moves the cursor on
 * both screens in ANSI mode.
 */
#include "kit/output/ansi_detect.h"

#include <algorithm>
#include <string>

#include "kit/link/link.h"
#include "kit/output/output.h"

namespace lex {

namespace {
constexpr int kLastMainRow = 23;
constexpr int kLastColumn = 80;
constexpr int kLargestAnswer = 255;
}  // namespace

void DetectAnsi(DoorKit& kit, int& result) {
  // A baud rate of 1 or less returns before anything is sent, leaving result unchanged.
  if (kit.session.baudRate <= 1) return;
  SendRemote(kit, "\x1b[6n");
  Pause(kit, 1);
  std::string answer;
  if (RemoteKeyCount(kit) > 0) {
    if (serial::SerialDriver* port = CallerPort(kit))
      port->ComReceive(PortHandle(kit), kLargestAnswer, answer);
  }
  // Whatever came is taken, so it never reaches a later key input.
  result = answer.find("\x1b[") != std::string::npos ? 1 : 0;
}

void GotoXY(DoorKit& kit, int row, int column) {
  if (kit.session.graphicsMode != GraphicsMode::kAnsi) return;
  std::string position = "\x1b[" + std::to_string(row) + ";" + std::to_string(column) + "f";
  // Only the local cursor is clamped: row 25 goes to row 23 there, while the caller gets 25.
  kit.console.LocalLocate(std::min(row, kLastMainRow), std::min(column, kLastColumn));
  if (!IsLocal(kit.session)) SendRemote(kit, position);
}

}  // namespace lex
