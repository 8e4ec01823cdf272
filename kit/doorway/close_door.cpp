#include "kit/doorway/close_door.h"

#include <cstring>
#include <string>

#include "kit/dropfile/drop_files.h"
#include "kit/link/link.h"
#include "kit/output/output.h"
#include "kit/serial/driver.h"
#include "kit/system/dos.h"
#include "kit/system/pc_vocabulary.h"

namespace lex {

namespace {

constexpr int64_t kDrainLimitMs = 5000;

// The driver's error counts for the session's port, when any is not zero.
// A byte the receive ring had no room for counts as an overrun.
void LogLineErrors(DoorKit& kit) {
  if (!kit.driver || kit.session.commPort == 0) return;
  serial::ErrorCounts counts;
  if (kit.driver->ComErrorCounts(static_cast<int>(kit.session.commPort), counts) != 0) return;
  if (counts.overruns == 0 && counts.parity == 0 && counts.framing == 0 && counts.breaks == 0) return;
  kit.Log("line errors: overruns " + std::to_string(counts.overruns) +
          " (bytes the receive ring could not take included), parity errors " +
          std::to_string(counts.parity) + ", framing errors " + std::to_string(counts.framing) + ", breaks " +
          std::to_string(counts.breaks));
}

// The log's words for why the session ended.
std::string EndReason(SessionEnd end, int signal) {
  switch (end) {
    case SessionEnd::kRunning:
    case SessionEnd::kCallerLeft:
      return "the caller left";
    case SessionEnd::kSentBack:
      return "the sysop sent the caller back";
    case SessionEnd::kTimeUp:
      return "time up";
    case SessionEnd::kKeyboardIdle:
      return "idle: the keyboard time expired";
    case SessionEnd::kCarrierDropped:
      return "carrier dropped";
    case SessionEnd::kStoppedByBoard: {
      const char* name = sigabbrev_np(signal);
      return "stopped by the board (" +
             (name ? std::string("SIG") + name : "signal " + std::to_string(signal)) + ")";
    }
  }
  return "the door closed";
}

void WriteDropFileOnce(DoorKit& kit) {
  if (kit.dropFileWritten) return;
  kit.dropFileWritten = true;
  if (const auto write = FormatOf(kit.session.dropFileKind).write) write(kit);
}

// What an end does before the closing: a lost carrier or a stop is said on
// the local screen and in the log, and nothing more goes to the port.
void TakeEnd(DoorKit& kit, SessionEnd reason) {
  switch (reason) {
    case SessionEnd::kCarrierDropped:
    case SessionEnd::kStoppedByBoard: {
      kit.console.LocalColour(sys::colour::kLightRed, sys::colour::kBlack);
      kit.console.LocalWrite("", 1);
      if (kit.sessionEnd != SessionEnd::kStoppedByBoard) kit.EndSession(SessionEnd::kCarrierDropped);
      const char* notice = SessionEndNotice(kit.sessionEnd);
      kit.console.LocalWrite(notice, 1);
      kit.Log(notice);
      kit.session.carrierLost = 1;
      kit.session.baudRate = kLocalBaud;
      return;
    }
    case SessionEnd::kCallerLeft:
      if (kit.sessionEnd == SessionEnd::kRunning) kit.EndSession(SessionEnd::kCallerLeft);
      return;
    case SessionEnd::kRunning:
    case SessionEnd::kSentBack:
    case SessionEnd::kTimeUp:
    case SessionEnd::kKeyboardIdle:
      kit.EndSession(reason);
      return;
  }
}

// The closing as the caller sees it, then the drop file and the port.
[[noreturn]] void Closing(DoorKit& kit) {
  DoorSession& s = kit.session;
  // After a hang-up or a stop signal the board may kill the door at any
  // moment: the caller's time is saved before anything that waits.
  if (s.carrierLost == 1) WriteDropFileOnce(kit);
  DisplayLine(kit, "Closing Door ", Bell::kQuiet, 0, sys::colour::kLightGreen);
  const bool watched = !IsLocal(s) || kit.host->LocalScreenSeen();
  if (kit.sessionEnd != SessionEnd::kStoppedByBoard && watched) {
    for (int dot = 0; dot < 3; ++dot) {
      Pause(kit, 1);
      DisplayLine(kit, ". ", Bell::kQuiet, 0, sys::colour::kLightMagenta);
    }
  }
  DisplayLine(kit, "@X0CClick!", Bell::kQuiet, 1, sys::colour::kLightRed);
  DisplayLine(kit, "@X0EReturning you to @BOARDNAME@ @X0D. . . @X0FPlease wait @X0D. . .", Bell::kQuiet, 1,
              sys::colour::kYellow);
  WriteDropFileOnce(kit);

  if (s.networkMode == 1) sys::SetShareRetry(3, 1);
  LogLineErrors(kit);
  if (!IsLocal(s) && s.comPortName != "COM0:" && kit.driver) {
    DrainTransmit(kit, kDrainLimitMs);
    kit.driver->ComCtsFlowOff(static_cast<int>(s.commPort));
    kit.driver->ComClose(static_cast<int>(s.commPort));
  }
  kit.Log("session end: " + EndReason(kit.firstEnd, kit.endSignal));
  sys::EndProgram(kit.exitRoutines, 0);
}

}  // namespace

void RunSession(DoorKit& kit, const std::function<void()>& door) {
  SessionEnd reason = SessionEnd::kCallerLeft;
  try {
    door();
  } catch (const SessionEnded& end) {
    reason = end.reason;
  }
  // A hang-up or a stop while the door closes starts the closing again,
  // hurried: nothing more goes to the port.
  for (;;) {
    TakeEnd(kit, reason);
    try {
      Closing(kit);
    } catch (const SessionEnded& end) {
      reason = end.reason;
    }
  }
}

void CloseDoor(DoorKit&) { throw SessionEnded{SessionEnd::kCallerLeft}; }

}  // namespace lex
