#include "kit/session/close_door.h"

#include <cstring>
#include <string>

#include "kit/input/input.h"
#include "kit/output/output.h"
#include "kit/serial/driver.h"
#include "kit/session/drop_files.h"
#include "kit/system/dos.h"

namespace lex {

namespace {

constexpr int64_t kDrainLimitMs = 5000;

// The closing lines are still in the transmit ring when the door closes the
// port; closing at once would throw them away. Waits (watching the carrier)
// until the ring is empty or a few seconds have passed.
void DrainTransmitRing(DoorKit& kit) {
  const int handle = static_cast<int>(kit.session.commPort);
  const int64_t until = kit.clock.MonotonicMs() + kDrainLimitMs;
  for (;;) {
    int sent = 0, queued = 0;
    if (kit.driver->ComSendStatus(handle, sent, queued) != 0 || queued == 0) return;
    if (kit.clock.MonotonicMs() >= until) return;
    serial::ModemFlags flags;
    kit.driver->ComModemStatus(handle, flags);
    if (!flags.dcd) return;
    kit.wait.WaitForEvent(50);
  }
}

// The driver's error counts for the session's port, when any is not zero.
// A byte the receive ring had no room for counts as an overrun.
void LogLineErrors(DoorKit& kit) {
  if (!kit.driver || kit.session.commPort == 0) return;
  serial::ErrorCounts counts;
  if (kit.driver->ComErrorCounts(static_cast<int>(kit.session.commPort), counts) != 0) return;
  if (counts.overruns == 0 && counts.parity == 0 && counts.framing == 0 && counts.breaks == 0) return;
  kit.Log("line errors: overruns " + std::to_string(counts.overruns) +
          " (bytes the receive ring could not take included), parity errors " + std::to_string(counts.parity) +
          ", framing errors " + std::to_string(counts.framing) + ", breaks " + std::to_string(counts.breaks));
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
      return "stopped by the board (" + (name ? std::string("SIG") + name : "signal " + std::to_string(signal)) +
             ")";
    }
  }
  return "the door closed";
}

void WriteDropFileOnce(DoorKit& kit) {
  if (kit.dropFileWritten) return;
  kit.dropFileWritten = true;
  const std::string& kind = kit.session.dropFileKind;
  if (kind == "PCB14") WritePcboardSys14(kit);
  else if (kind == "PCB121" || kind == "PCB122") WritePcboardSys12(kit);
  else if (kind == "DOORSYS") WriteDoorSys(kit);
  else if (kind == "WILDCAT") WriteCallInfo(kit);
  else if (kind == "RBBS") WriteDorInfo(kit);
}

}  // namespace

void CloseDoor(DoorKit& kit) {
  DoorSession& s = kit.session;
  if (kit.sessionEnd == SessionEnd::kRunning) kit.EndSession(SessionEnd::kCallerLeft);
  // After a hang-up or a stop signal the board may kill the door at any
  // moment: the caller's time is saved before anything that waits.
  if (s.carrierLost == 1) WriteDropFileOnce(kit);
  DisplayLine(kit, "Closing Door ", 0, 0, 10);
  const bool watched = s.baudRate != 1 || !kit.localScreenSeen || kit.localScreenSeen();
  if (kit.sessionEnd != SessionEnd::kStoppedByBoard && watched) {
    for (int dot = 0; dot < 3; ++dot) {
      Pause(kit, 1);
      DisplayLine(kit, ". ", 0, 0, 13);
    }
  }
  DisplayLine(kit, "@X0CClick!", 0, 1, 12);
  DisplayLine(kit, "@X0EReturning you to @BOARDNAME@ @X0D. . . @X0FPlease wait @X0D. . .", 0, 1, 14);
  WriteDropFileOnce(kit);

  if (s.networkMode == 1) sys::SetShareRetry(3, 1);
  LogLineErrors(kit);
  if (s.baudRate != 1 && s.comPortName != "COM0:" && kit.driver) {
    DrainTransmitRing(kit);
    kit.driver->ComCtsFlowOff(static_cast<int>(s.commPort));
    kit.driver->ComClose(static_cast<int>(s.commPort));
  }
  kit.Log("session end: " + EndReason(kit.firstEnd, kit.endSignal));
  sys::EndProgram(kit.exitRoutines, 0);
}

void Pause(DoorKit& kit, int seconds) {
  DoorSession& s = kit.session;
  int now = kit.clock.SecondsSinceMidnight();
  int end = now + seconds;
  if (end >= 86400) end -= 86400;
  bool pastMidnight = now > end;
  auto waiting = [&] {
    int t = kit.clock.SecondsSinceMidnight();
    return pastMidnight ? t > end : t < end;
  };
  while (waiting()) {
    if (CarrierPresent(kit) == 0) CarrierLostExit(kit);
    s.carrierLost = 0;
    // Sleep until the next whole second of the clock, or until the line has news.
    int64_t toNextSecond = 1000 - kit.clock.MsSinceMidnight() % 1000;
    kit.wait.WaitForEvent(toNextSecond);
  }
}

}  // namespace lex
