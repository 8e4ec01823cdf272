// The driver's interrupt side: the service pass, the IRQ entries, the timer
// tick, and the taking over and giving back of vectors and UARTs.
#include <algorithm>

#include "kit/serial/driver.h"
#include "kit/serial/pc/uart_registers.h"

namespace lex::serial {

using namespace uart;

namespace {
constexpr uint16_t kWatchdogTicks = 2;  // a quiet line still gets a pass every second tick
constexpr uint8_t kLsrLineErrors = kLsrOe | kLsrPe | kLsrFe | kLsrBi;

// A port's registers reached through the bus, one look-up per access.
struct BusRegisters {
  pc::Platform& platform;
  const PortControlBlock& block;
  uint8_t In(int reg) { return platform.In(block.RegisterAddress(reg)); }
  void Out(int reg, uint8_t value) { platform.Out(block.RegisterAddress(reg), value); }
  bool SteadySending(pc::Uart::SteadySend&) const { return false; }
  void SendSteady(const uint8_t*, size_t) {}
};

// The same registers of a UART found once for the pass: the service pass
// makes four accesses for every byte it moves, and with the register known
// each compiles to that register's own code. Runs of bytes sent while the
// registers stay as they are are worked out by the UART at once.
struct UartRegisters {
  pc::Uart& uart;
  uint8_t In(int reg) { return uart.ReadRegister(static_cast<uint16_t>(reg)); }
  void Out(int reg, uint8_t value) { uart.WriteRegister(static_cast<uint16_t>(reg), value); }
  bool SteadySending(pc::Uart::SteadySend& state) const { return uart.SteadySending(state); }
  void SendSteady(const uint8_t* bytes, size_t count) { uart.SendSteady(bytes, count); }
};
}  // namespace

// --- the service pass

void SerialDriver::ServicePort(PortControlBlock& block) {
  ++serviceDepth_;
  block.idleTicks = 0;
  if (!block.held && block.regPort[kMsr - 1] != 0) {
    if (pc::Uart* uart = UartOf(block))
      ServiceLoop(block, UartRegisters{*uart});
    else
      ServiceLoop(block, BusRegisters{platform_, block});
  }
  --serviceDepth_;
}

pc::Uart* SerialDriver::UartOf(const PortControlBlock& block) {
  const uint16_t base = block.basePort;
  for (int reg = 1; reg <= kUartRegisterCount; ++reg)
    if (block.regPort[reg - 1] != base + reg) return nullptr;
  return platform_.UartBehind(base, kRegisterSpan);
}

template <typename Registers>
void SerialDriver::ServiceLoop(PortControlBlock& block, Registers registers) {
  // The transmit side's state in locals while the gate is held (nothing
  // else changes it meanwhile), stored once at the end of the pass.
  uint16_t txRead = block.txRead, txCount = block.txCount, sent = block.sentCount;
  const uint16_t txStart = block.txStart, txLast = block.txLast;
  const auto mayBeSent = [&](uint8_t msr) {
    if (block.ctsFlow) return (msr & kMsrCts) != 0;  // CTS alone decides; XON/XOFF and hold are not consulted
    return !(block.xonXoff && block.xoffStopped) && !block.transmitHold;
  };
  uint8_t msr, lsr;
  for (;;) {
    // While the registers stay as they are, a run of bytes, each with the
    // same four accesses the code below makes for it, worked out at once.
    // The accesses below always follow: they end the pass.
    pc::Uart::SteadySend steady;
    if (txCount && !block.pacingTicks && !block.pacingCountdown && registers.SteadySending(steady) &&
        mayBeSent(steady.msr)) {
      for (size_t count = std::min<size_t>(txCount, steady.room); count > 0;) {
        const size_t piece = std::min<size_t>(count, txLast - txRead + 1u);
        registers.SendSteady(&block.data[txRead], piece);
        txRead = txRead + piece > txLast ? txStart : static_cast<uint16_t>(txRead + piece);
        txCount = static_cast<uint16_t>(txCount - piece);
        sent = static_cast<uint16_t>(sent + piece);
        count -= piece;
      }
    }

    msr = registers.In(kMsr);
    lsr = registers.In(kLsr);

    if ((lsr & kLsrThre) && txCount && !block.pacingCountdown) {
      if (!mayBeSent(msr)) {
        block.retryCountdown = 1;
      } else {
        const uint8_t byte = block.data[txRead];
        txRead = txRead == txLast ? txStart : static_cast<uint16_t>(txRead + 1);
        txCount = static_cast<uint16_t>(txCount - 1);  // counts change only under the gate
        registers.Out(kThr, byte);
        sent = static_cast<uint16_t>(sent + 1);
        if (block.pacingTicks) block.pacingCountdown = block.pacingTicks.Get();
      }
    }

    if (lsr & kLsrDr) {
      const uint8_t byte = registers.In(kRbr);
      bool store = true;
      if (block.xonXoff) {
        if (byte == block.xoffChar) {
          block.xoffStopped = 1;
          block.xonXoffTicks = 0;
          store = false;
        } else if (block.xoffStopped) {
          if (byte == block.xonChar) {
            block.xoffStopped = 0;
            block.xonXoffTicks = 0;
          }
          store = false;
        }
      }
      if (store) {
        if (block.rxCount >= block.rxSize) {
          ++block.overrunErrors;
        } else {
          const uint16_t position = block.rxWrite;
          block.data[position] = byte;
          block.rxCount = static_cast<uint16_t>(block.rxCount + 1);
          block.rxWrite =
              position == block.rxLast ? block.rxStart.Get() : static_cast<uint16_t>(position + 1);
        }
      }
    }

    if (lsr & kLsrLineErrors) {
      if (lsr & kLsrBi) {
        if (block.breakTicks >= block.breakThreshold) {
          ++block.breakErrors;
          block.breakTicks = 0;
        }
      } else {
        block.breakTicks = 0;
      }
      if (lsr & kLsrFe) ++block.framingErrors;
      if (lsr & kLsrPe) ++block.parityErrors;
      if (lsr & kLsrOe) ++block.overrunErrors;
    }

    if (registers.In(kIir) & kIirNoInterrupt) break;
  }
  block.msrSnapshot = msr;
  block.lsrSnapshot = lsr;
  block.txRead = txRead;
  block.txCount = txCount;
  block.sentCount = sent;
}

void SerialDriver::KickPort(int slot) {
  pc::GateLock lock(platform_.Gate());
  if (serviceDepth_ && currentSlot_ == slot) return;
  currentSlot_ = static_cast<int8_t>(slot);
  ServicePort(blocks_[slot]);
}

void SerialDriver::IrqEntry(int irqLine) {
  for (const auto& place : irqPorts_[irqLine]) {
    const int slot = place;
    if (slot < 0) break;
    currentSlot_ = static_cast<int8_t>(slot);
    ServicePort(blocks_[slot]);
  }
  AcknowledgeIrq(irqLine);
}

void SerialDriver::TimerTick(pc::Registers& regs) {
  const pc::InterruptHandler* previous = savedTickVector_;
  if (serviceDepth_ || tickBusy_) {
    if (previous) (*previous)(regs);
    return;
  }
  ++tickBusy_;
  platform_.Out(pc::kPicMasterCommand, pc::kPicEoi);
  if (previous) (*previous)(regs);
  for (int slot = 0; slot < kSlotCount; ++slot) {
    if (!slotUsed_[slot]) continue;
    PortControlBlock& block = blocks_[slot];
    ++block.xonXoffTicks;
    ++block.idleTicks;
    ++block.breakTicks;
    ++block.tickCount;
    if (block.xonXoff && block.xonXoffTicks >= block.xoffTimeout) {
      block.xonXoffTicks = 0;
      block.xoffStopped = 0;
    }
    if (block.pacingCountdown && --block.pacingCountdown == 0) {
      KickPort(slot);
      continue;
    }
    if (block.retryCountdown && --block.retryCountdown == 0) {
      KickPort(slot);
      continue;
    }
    if (block.idleTicks >= kWatchdogTicks) KickPort(slot);
  }
  --tickBusy_;
}

bool SerialDriver::NeedsTicks() const {
  if (settling_) return true;
  for (int slot = 0; slot < kSlotCount; ++slot) {
    if (!slotUsed_[slot]) continue;
    const PortControlBlock& block = blocks_[slot];
    if (block.txCount || block.pacingCountdown || block.retryCountdown ||
        (block.xonXoff && block.xoffStopped))
      return true;
  }
  return false;
}

// --- the interrupt controller

void SerialDriver::SetIrqMask(int irqLine, bool masked) {
  pc::GateLock lock(platform_.Gate());
  const uint16_t port = irqLine < 8 ? pc::kPicMasterMask : pc::kPicSlaveMask;
  const uint8_t bit = static_cast<uint8_t>(1u << (irqLine & 7));
  const uint8_t mask = platform_.In(port);
  platform_.Out(port, masked ? static_cast<uint8_t>(mask | bit) : static_cast<uint8_t>(mask & ~bit));
}

void SerialDriver::AcknowledgeIrq(int irqLine) {
  if (irqLine >= 8) platform_.Out(pc::kPicSlaveCommand, pc::kPicEoi);
  platform_.Out(pc::kPicMasterCommand, pc::kPicEoi);
}

// --- taking over and giving back

void SerialDriver::TakeOverIrq(int slot) {
  pc::GateLock lock(platform_.Gate());
  const int line = blocks_[slot].irq;
  if (savedIrqLine_[slot] != line) {
    // Keep the vector as found at the slot's first open on this line. When our
    // own entry is already there (the other slot shares the line), what that
    // slot found is the vector to give back.
    const pc::InterruptHandler* found = GetVector(pc::IrqVector(line));
    const int other = 1 - slot;
    if (found == &irqEntry_[line] && savedIrqLine_[other] == line) found = savedIrqVector_[other];
    savedIrqVector_[slot] = found;
    savedIrqLine_[slot] = line;
  }
  auto& places = irqPorts_[line];
  for (auto& place : places) {
    if (place < 0) {
      place = static_cast<int8_t>(slot);
      break;
    }
  }
  ++irqUsers_[line];
  SetVector(pc::IrqVector(line), &irqEntry_[line]);
  if (!dosVectorsTaken_) TakeOverDosVectors();
}

void SerialDriver::GiveBackIrq(int slot) {
  pc::GateLock lock(platform_.Gate());
  for (int line = 0; line < kIrqLineCount; ++line) {
    auto& places = irqPorts_[line];
    int at = -1;
    for (int i = 0; i < kSlotCount; ++i)
      if (places[i] == slot) at = i;
    if (at < 0) continue;
    for (int i = at; i + 1 < kSlotCount; ++i) places[i] = places[i + 1].Get();
    places[kSlotCount - 1] = -1;
    --irqUsers_[line];
    if (irqUsers_[line] == 0 && savedIrqLine_[slot] == line)
      SetVector(pc::IrqVector(line), savedIrqVector_[slot]);
  }
}

void SerialDriver::TakeOverDosVectors() {
  savedTickVector_ = GetVector(pc::kIntUserTick);
  SetVector(pc::kIntUserTick, &tickHandler_);
  savedTerminateVector_ = GetVector(pc::kIntTerminate);
  SetVector(pc::kIntTerminate, &terminateHandler_);
  savedDosVector_ = GetVector(pc::kIntDos);
  SetVector(pc::kIntDos, &dosHandler_);
  savedIdleVector_ = GetVector(pc::kIntDosIdle);
  SetVector(pc::kIntDosIdle, &idleHandler_);
  dosVectorsTaken_ = true;
  uninstalled_ = false;
}

void SerialDriver::RestoreUart(PortControlBlock& block) {
  SetIrqMask(block.irq, true);
  const uint8_t lcr = In(block, kLcr);
  Out(block, kLcr, lcr | kLcrDlab);
  Out(block, kDll, block.savedDll);
  Out(block, kDlm, block.savedDlm);
  Out(block, kLcr, static_cast<uint8_t>(lcr & ~kLcrDlab));
  Out(block, kIer, block.savedIer);
  Out(block, kLcr, block.savedLcr);
  Out(block, kMcr, block.savedMcr);
  block.isOpen = 0;
}

void SerialDriver::UninstallDriver() {
  pc::GateLock lock(platform_.Gate());
  for (int slot = kSlotCount - 1; slot >= 0; --slot) {
    if (savedIrqLine_[slot] < 0) continue;
    RestoreUart(blocks_[slot]);
    SetVector(pc::IrqVector(savedIrqLine_[slot]), savedIrqVector_[slot]);
    savedIrqVector_[slot] = nullptr;
    savedIrqLine_[slot] = -1;
  }
  if (dosVectorsTaken_) {
    ++tickBusy_;
    uninstalled_ = true;
    SetVector(pc::kIntUserTick, savedTickVector_);
    SetVector(pc::kIntTerminate, savedTerminateVector_);
    SetVector(pc::kIntDosIdle, savedIdleVector_);
    SetVector(pc::kIntDos, savedDosVector_);
    dosVectorsTaken_ = false;
    --tickBusy_;
  }
  for (int handle = 0; handle < kHandleCount; ++handle) {
    const int slot = handleSlot_[handle];
    if (slot < 0) continue;
    blocks_[slot].basePort = 0;
    blocks_[slot].irq = 0;
    handleSlot_[handle] = -1;
  }
  for (auto& used : slotUsed_) used = 0;
  for (auto& places : irqPorts_) places.fill(-1);
  for (auto& users : irqUsers_) users = 0;
}

void SerialDriver::DriverExitRoutine() { UninstallDriver(); }

// --- DOS hooks

void SerialDriver::DosHook(pc::Registers& regs) {
  const pc::InterruptHandler* previous = savedDosVector_;
  if (regs.ax == pc::kDosExecute) {
    ++execDepth_;
    if (previous) (*previous)(regs);
    // A child that could not be started never ends: count it out again.
    if (regs.carry && execDepth_ > 0) --execDepth_;
    return;
  }
  if (regs.ah() == pc::kDosExit || regs.ah() == pc::kDosTerminate) {
    if (execDepth_ == 0) {
      UninstallDriver();
      uninstalled_ = true;
    } else {
      --execDepth_;
    }
  } else if (regs.ax == pc::kDosSetTickVector && execDepth_ == 0 && !uninstalled_) {
    regs.carry = false;  // the program cannot unhook us from the tick while we are in place
    return;
  }
  if (previous) (*previous)(regs);
}

void SerialDriver::TerminateHook(pc::Registers& regs) {
  const pc::InterruptHandler* previous = savedTerminateVector_;
  if (execDepth_ != 0)
    --execDepth_;
  else
    UninstallDriver();
  if (previous) (*previous)(regs);
}

void SerialDriver::IdleHook(pc::Registers& regs) {
  if (savedIdleVector_) (*savedIdleVector_)(regs);
}

}  // namespace lex::serial
