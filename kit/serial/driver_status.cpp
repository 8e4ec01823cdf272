// The driver's status reads and line settings on the main side: modem and
// line status, error counts, DTR and RTS, hold, flow control and pacing.
#include "kit/serial/driver.h"
#include "kit/serial/pc/uart_registers.h"

namespace lex::serial {

using namespace uart;

namespace {

// Gives 0 or 1 for whether any bit of the mask is set, so each flag field reads as a plain boolean
// wherever its bit sits; e.g. value 0x90 with mask 0x10 gives 1.
uint8_t FlagOf(uint8_t value, uint8_t mask) { return (value & mask) ? 1 : 0; }

}  // namespace

// --- status reads

int16_t SerialDriver::ComReceiveCount(int handle, int& count) {
  // The service pass may store more bytes right after this read, so the count is only a lower
  // bound by the time the caller sees it.
  return OnPort(handle, true, [&](PortControlBlock& block) { count = block.rxCount; });
}

int16_t SerialDriver::ComSendStatus(int handle, int& sentSinceLastCall, int& stillQueued) {
  return OnPort(handle, true, [&](PortControlBlock& block) {
    // Under the gate, so a pass cannot add sent bytes between the read and the reset to zero and
    // have them lost; each call reports what went out since the previous call.
    pc::GateLock lock(platform_.Gate());
    sentSinceLastCall = block.sentCount;
    block.sentCount = 0;
    stillQueued = block.txCount;
  });
}

int16_t SerialDriver::ComSendQueued(int handle, int& queued) {
  return OnPort(handle, true, [&](PortControlBlock& block) { queued = block.txCount; });
}

int16_t SerialDriver::ComModemStatus(int handle, ModemFlags& flags) {
  return OnPort(handle, true, [&](PortControlBlock& block) {
    // The MSR as the last service pass read it, not a fresh register read, so the change bits
    // describe what that pass saw.
    const uint8_t msr = block.msrSnapshot;
    flags = {FlagOf(msr, kMsrDcd),  FlagOf(msr, kMsrRi),   FlagOf(msr, kMsrDsr),  FlagOf(msr, kMsrCts),
             FlagOf(msr, kMsrDdcd), FlagOf(msr, kMsrTeri), FlagOf(msr, kMsrDdsr), FlagOf(msr, kMsrDcts)};
  });
}

int16_t SerialDriver::ComLineStatus(int handle, LineFlags& flags) {
  return OnPort(handle, true, [&](PortControlBlock& block) {
    // Likewise the LSR from the end of the last service pass; a register read here could clear
    // bits the pass relies on.
    const uint8_t lsr = block.lsrSnapshot;
    flags = {FlagOf(lsr, kLsrFifoError), FlagOf(lsr, kLsrTemt), FlagOf(lsr, kLsrThre), FlagOf(lsr, kLsrBi),
             FlagOf(lsr, kLsrFe),        FlagOf(lsr, kLsrPe),   FlagOf(lsr, kLsrOe),   FlagOf(lsr, kLsrDr)};
  });
}

int16_t SerialDriver::ComStatusBytes(int handle, uint8_t& lsr, uint8_t& msr) {
  return OnPort(handle, true, [&](PortControlBlock& block) {
    lsr = block.lsrSnapshot;
    msr = block.msrSnapshot;
  });
}

int16_t SerialDriver::ComGetLineSettings(int handle, int16_t& baudCode, int& parity, int& stopBits,
                                         int& dataBits) {
  return OnPort(handle, true, [&](PortControlBlock& block) {
    baudCode = block.baudCode;
    parity = block.parity;
    stopBits = block.stopBits;
    dataBits = block.dataBits;
  });
}

int16_t SerialDriver::ComErrorCounts(int handle, ErrorCounts& counts) {
  Resolved r = Resolve(handle, true);
  if (r.status) return r.status;
  PortControlBlock& block = *r.block;
  pc::GateLock lock(platform_.Gate());
  // Exchange reads and zeroes each count while the gate is held, so errors the service pass counts
  // meanwhile stay for the next call.
  counts = {block.breakErrors.Exchange(0), block.framingErrors.Exchange(0), block.parityErrors.Exchange(0),
            block.overrunErrors.Exchange(0)};
  return kComOk;
}

// --- line control and settings

int16_t SerialDriver::ChangeMcr(int handle, uint8_t orBits, uint8_t andBits) {
  Resolved r = Resolve(handle, false);
  if (r.status) return r.status;
  // A port whose MCR address was never set is refused before any register is touched.
  if (r.block->regPort[kMcr - 1] == 0) return kComRegistersUnset;
  pc::GateLock lock(platform_.Gate());
  // Reading, changing and writing back while the gate is held keeps a service pass from running
  // between the read and the write. OR comes before AND, so setting a bit passes 0xFF as the AND
  // mask and clearing one passes 0 as the OR mask.
  Out(*r.block, kMcr, static_cast<uint8_t>((In(*r.block, kMcr) | orBits) & andBits));
  return kComOk;
}

int16_t SerialDriver::ComDtrOn(int handle) { return ChangeMcr(handle, kMcrDtr, 0xFF); }
int16_t SerialDriver::ComDtrOff(int handle) { return ChangeMcr(handle, 0, static_cast<uint8_t>(~kMcrDtr)); }
int16_t SerialDriver::ComRtsOn(int handle) { return ChangeMcr(handle, kMcrRts, 0xFF); }
int16_t SerialDriver::ComRtsOff(int handle) { return ChangeMcr(handle, 0, static_cast<uint8_t>(~kMcrRts)); }

int16_t SerialDriver::ComCtsFlowOn(int handle) {
  // With this set, the service pass sends on CTS alone and ignores XON/XOFF and transmit hold.
  return OnPort(handle, false, [](PortControlBlock& block) { block.ctsFlow = 1; });
}

int16_t SerialDriver::ComCtsFlowOff(int handle) {
  return OnPort(handle, false, [](PortControlBlock& block) { block.ctsFlow = 0; });
}

int16_t SerialDriver::ComHold(int handle) {
  // ServicePort skips its whole loop while held, so nothing is sent or received until ComRelease.
  return OnPort(handle, true, [](PortControlBlock& block) { block.held = 1; });
}

int16_t SerialDriver::ComRelease(int handle) {
  return OnPort(handle, true, [this](PortControlBlock& block) {
    block.held = 0;
    block.retryCountdown = 1;  // a pass at the next tick takes up what came meanwhile
    platform_.RequestTicks();
  });
}

int16_t SerialDriver::ComGetHold(int handle, int& held) {
  return OnPort(handle, false, [&](PortControlBlock& block) { held = block.held; });
}

int16_t SerialDriver::ComXonXoffOn(int handle) {
  return OnPort(handle, false, [](PortControlBlock& block) {
    block.xonXoff = 1;
    // Clearing the stop here keeps an XOFF taken in earlier from blocking the transmitter once the
    // mode changes.
    block.xoffStopped = 0;
  });
}

int16_t SerialDriver::ComXonXoffOff(int handle) {
  return OnPort(handle, false, [](PortControlBlock& block) {
    block.xonXoff = 0;
    block.xoffStopped = 0;
  });
}

int16_t SerialDriver::ComSetFlowChars(int handle, int xonChar, int xoffChar) {
  return OnPort(handle, true, [&](PortControlBlock& block) {
    block.xonChar = static_cast<uint8_t>(xonChar);
    block.xoffChar = static_cast<uint8_t>(xoffChar);
  });
}

int16_t SerialDriver::ComSetXoffTimeout(int handle, int ticks) {
  return OnPort(handle, false,
                [&](PortControlBlock& block) { block.xoffTimeout = static_cast<uint16_t>(ticks); });
}

int16_t SerialDriver::ComTransmitHoldOn(int handle) {
  return OnPort(handle, false, [](PortControlBlock& block) { block.transmitHold = 1; });
}

int16_t SerialDriver::ComTransmitHoldOff(int handle) {
  return OnPort(handle, false, [](PortControlBlock& block) { block.transmitHold = 0; });
}

int16_t SerialDriver::ComSetPacingTicks(int handle, int ticks) {
  return OnPort(handle, false, [&](PortControlBlock& block) {
    // After each byte sent singly, the pass waits this many ticks before the next, and steady runs
    // are skipped. Both fields keep the low 8 bits, so 300 is stored as 44.
    block.pacingValue = static_cast<uint8_t>(ticks);
    block.pacingTicks = static_cast<uint8_t>(ticks);
  });
}

int16_t SerialDriver::ComSetPacingTenths(int handle, int tenths) {
  return OnPort(handle, false, [&](PortControlBlock& block) {
    // The input is cut to 16 bits first and then scaled. Tenths 5 give 910, which is 9 with
    // remainder 10, so 9 ticks. Tenths 25 give 4550, remainder 50, so 46 ticks. Tenths 200 give
    // 364 ticks, which is stored as 108.
    const uint32_t scaled = static_cast<uint32_t>(static_cast<uint16_t>(tenths)) * 182;
    const uint32_t ticks = scaled / 100 + (scaled % 100 >= 50 ? 1 : 0);  // rounded half up
    block.pacingValue = static_cast<uint8_t>(tenths);
    block.pacingTicks = static_cast<uint8_t>(ticks);
  });
}

int16_t SerialDriver::ComGetPacingTicks(int handle, int& ticks) {
  return OnPort(handle, true, [&](PortControlBlock& block) { ticks = block.pacingTicks; });
}

int16_t SerialDriver::ComGetPacingValue(int handle, int& value) {
  // Holds whatever number the last pacing setter was given, ticks or tenths, without saying which.
  return OnPort(handle, true, [&](PortControlBlock& block) { value = block.pacingValue; });
}

}  // namespace lex::serial
