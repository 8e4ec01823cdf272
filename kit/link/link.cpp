#include "kit/link/link.h"

#include <algorithm>
#include <csignal>

namespace lex {

namespace {

// How long one pass of a wait on the ring may sleep; the machine's events
// (room made, a hang-up) end it sooner.
constexpr int64_t kRingWaitMs = 50;

bool IsLocal(const DoorKit& kit) { return IsLocal(kit.session); }

// The transmit ring's size as the driver has it for the caller's port; 0
// when the driver knows no port behind the handle.
int TransmitRingBytes(DoorKit& kit, serial::SerialDriver& port) {
  int rxSize = 0, txSize = 0;
  if (port.ComGetBufferSizes(PortHandle(kit), rxSize, txSize) != serial::kComOk) return 0;
  return txSize;
}

// Waits until `bytes` more fit in the transmit ring. Each pass checks the
// carrier and asks the input room's hook, so neither a caller who hung up
// nor one who stopped reading holds the node.
void WaitForRoom(DoorKit& kit, serial::SerialDriver& port, int bytes, int ringBytes) {
  for (;;) {
    int queued = 0;
    // A port that is not open takes nothing; ComSend will refuse the text.
    if (port.ComSendQueued(PortHandle(kit), queued) != serial::kComOk) return;
    if (queued + bytes <= ringBytes) return;
    kit.wait.WaitForEvent(kRingWaitMs);
    CheckCarrier(kit);
    kit.input->WhileRingFull();
  }
}

using LineOperation = int16_t (serial::SerialDriver::*)(int handle);

void LineControl(DoorKit& kit, int flag, LineOperation on, LineOperation off) {
  if (serial::SerialDriver* port = CallerPort(kit)) (port->*(flag == 1 ? on : off))(PortHandle(kit));
}

}  // namespace

int CarrierPresent(DoorKit& kit) {
  // A signal ends the session as a lost carrier does, reported once. SIGHUP,
  // whoever sends it, is the caller's line hanging up; SIGTERM and SIGINT are
  // the board stopping the door.
  if (kit.stopSignal && *kit.stopSignal) {
    const int signal = *kit.stopSignal;
    *kit.stopSignal = 0;
    if (signal == kTerminalHungUp || signal == SIGHUP)
      kit.EndSession(SessionEnd::kCarrierDropped);
    else
      kit.EndSession(SessionEnd::kStoppedByBoard, signal);
    return 0;
  }
  if (IsLocal(kit)) return 1;
  serial::SerialDriver* port = CallerPort(kit);
  serial::ModemFlags flags;
  if (port) port->ComModemStatus(PortHandle(kit), flags);
  if (flags.dcd) return 1;
  kit.EndSession(
      SessionEnd::kCarrierDropped);  // also with no port behind a remote session: nobody can be there
  return 0;
}

void CheckCarrier(DoorKit& kit) {
  if (CarrierPresent(kit) != 0) return;
  const bool stopped = kit.sessionEnd == SessionEnd::kStoppedByBoard;
  throw SessionEnded{stopped ? SessionEnd::kStoppedByBoard : SessionEnd::kCarrierDropped};
}

void SendRemote(DoorKit& kit, std::string_view text) {
  if (IsLocal(kit)) return;
  CheckCarrier(kit);
  kit.session.carrierLost = 0;
  serial::SerialDriver* port = CallerPort(kit);
  if (port == nullptr) return;
  const int ringBytes = TransmitRingBytes(kit, *port);
  if (ringBytes <= 0) return;  // no port behind the handle: the driver would refuse every piece
  // A text longer than the ring goes in ring-sized pieces; whole it could never fit.
  do {
    std::string_view piece = text.substr(0, static_cast<std::size_t>(ringBytes));
    WaitForRoom(kit, *port, static_cast<int>(piece.size()), ringBytes);
    if (!piece.empty()) port->ComSend(PortHandle(kit), piece);
    text.remove_prefix(piece.size());
  } while (!text.empty());
}

void DiscardUnsent(DoorKit& kit) {
  if (serial::SerialDriver* port = CallerPort(kit)) port->ComFlushTransmit(PortHandle(kit));
}

void DrainTransmit(DoorKit& kit, int64_t limitMs) {
  serial::SerialDriver* port = CallerPort(kit);
  if (port == nullptr) return;
  const int handle = PortHandle(kit);
  const int64_t until = kit.clock.MonotonicMs() + limitMs;
  for (;;) {
    int queued = 0;
    if (port->ComSendQueued(handle, queued) != serial::kComOk || queued == 0) return;
    const int64_t left = until - kit.clock.MonotonicMs();
    if (left <= 0) return;
    serial::ModemFlags flags;
    port->ComModemStatus(handle, flags);
    if (!flags.dcd) return;
    kit.wait.WaitForEvent(std::min(left, kRingWaitMs));
  }
}

std::string ReadLocalKey(DoorKit& kit) {
  if (kit.heldKeys.empty()) return kit.keyboard.ReadKey();
  std::string key = std::move(kit.heldKeys.front());
  kit.heldKeys.pop_front();
  return key;
}

int RemoteKeyCount(DoorKit& kit) {
  if (IsLocal(kit)) return 0;
  CheckCarrier(kit);
  int count = 0;
  CallerPort(kit)->ComReceiveCount(PortHandle(kit), count);
  return count;
}

void ReadRemoteKey(DoorKit& kit, std::string& key) {
  if (IsLocal(kit)) return;
  CheckCarrier(kit);
  serial::SerialDriver* port = CallerPort(kit);
  int count = 0;
  port->ComReceiveCount(PortHandle(kit), count);
  if (count < 1) return;
  std::string received;
  port->ComReceive(PortHandle(kit), 1, received);
  key = received;
}

std::string GetRemoteKey(DoorKit& kit) {
  std::string key;
  if (IsLocal(kit)) return key;
  if (RemoteKeyCount(kit) > 0) ReadRemoteKey(kit, key);
  return key;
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
    CheckCarrier(kit);
    s.carrierLost = 0;
    // Sleep until the next whole second of the clock, or until the line has news.
    int64_t toNextSecond = 1000 - kit.clock.MsSinceMidnight() % 1000;
    kit.wait.WaitForEvent(toNextSecond);
  }
}

void SetDtr(DoorKit& kit, int flag) {
  LineControl(kit, flag, &serial::SerialDriver::ComDtrOn, &serial::SerialDriver::ComDtrOff);
}

void SetCtsFlow(DoorKit& kit, int flag) {
  LineControl(kit, flag, &serial::SerialDriver::ComCtsFlowOn, &serial::SerialDriver::ComCtsFlowOff);
}

void SetRts(DoorKit& kit, int flag) {
  LineControl(kit, flag, &serial::SerialDriver::ComRtsOn, &serial::SerialDriver::ComRtsOff);
}

}  // namespace lex
