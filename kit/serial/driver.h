// The interrupt-driven serial driver: port handles 1..16 bound to two port
// slots, a PortControlBlock per slot with 8192-byte receive and transmit
// rings, the Com* operations, and the interrupt side (ServicePort, IrqEntry,
// TimerTick). It reaches the PC only through pc::Platform: ports, software
// interrupts, the interrupt gate, BIOS data and its say on timer ticks.
#pragma once
#include <array>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

#include "kit/serial/pc/interrupts.h"
#include "kit/serial/pc/platform.h"
#include "kit/serial/port_control_block.h"

namespace lex::sys {
class ExitRoutines;
}

namespace lex::serial {

// Driver statuses (0 = success).
constexpr int16_t kComOk = 0;
constexpr int16_t kComBadHandle = -1;
constexpr int16_t kComBadBaud = -2;
constexpr int16_t kComBadParity = -3;
constexpr int16_t kComBadStopBits = -4;
constexpr int16_t kComBadDataBits = -5;
constexpr int16_t kComNotOpen = -7;
constexpr int16_t kComNoRoom = -8;
constexpr int16_t kComNoUart = -9;
constexpr int16_t kComRegistersUnset = -13;  // the port was never opened: its register addresses are unknown
constexpr int16_t kComBadIrq = -14;
constexpr int16_t kComBadBufferSplit = -19;
constexpr int16_t kComNoFreeSlot = -26;  // both slots are bound to other handles
constexpr int16_t kComPortInUse = -27;   // an open port cannot be freed
// A second ComOpen of a port that is already open. Taking the UART state again
// would save the driver's own settings as "found" and register the port on its
// IRQ line twice, so the open is refused and nothing changes.
constexpr int16_t kComAlreadyOpen = -28;

constexpr int kHandleCount = 16;
constexpr int kSlotCount = 2;
constexpr int kIrqLineCount = 16;

struct ModemFlags {
  uint8_t dcd = 0, ri = 0, dsr = 0, cts = 0;
  uint8_t deltaDcd = 0, trailingRi = 0, deltaDsr = 0, deltaCts = 0;
};

// ComLineStatus: the Line Status Register snapshot, one flag per bit.
struct LineFlags {
  uint8_t fifoError = 0, transmitterEmpty = 0, holdingEmpty = 0, breakSeen = 0;
  uint8_t framingError = 0, parityError = 0, overrun = 0, dataReady = 0;
};

struct ErrorCounts {
  int breaks = 0, framing = 0, parity = 0, overruns = 0;
};

class SerialDriver {
 public:
  // The driver registers DriverExitRoutine with `exitRoutines` at its
  // one-time initialisation, so the program's end gives everything back.
  SerialDriver(pc::Platform& platform, sys::ExitRoutines& exitRoutines);
  // Gives back whatever is still taken over (vectors, UARTs), so the machine
  // never calls into a driver that is gone.
  ~SerialDriver();
  SerialDriver(const SerialDriver&) = delete;
  SerialDriver& operator=(const SerialDriver&) = delete;

  // --- operations the door kit calls (signatures fixed)
  int16_t ComSetAddress(int handle, uint16_t baseAddress, int irq);
  void ComUsePs2Ports();
  int16_t ComOpen(int handle, int16_t baudCode, int parity, int stopBits, int dataBits);
  int16_t ComCtsFlowOn(int handle);
  int16_t ComCtsFlowOff(int handle);
  int16_t ComDtrOn(int handle);
  int16_t ComDtrOff(int handle);
  int16_t ComRtsOn(int handle);
  int16_t ComRtsOff(int handle);
  int16_t ComSend(int handle, std::string_view text);
  int16_t ComReceive(int handle, int largestCount, std::string& received);
  int16_t ComReceiveCount(int handle, int& count);
  int16_t ComSendStatus(int handle, int& sentSinceLastCall, int& stillQueued);
  // Bytes waiting in the transmit ring; unlike ComSendStatus it changes nothing.
  int16_t ComSendQueued(int handle, int& queued);
  int16_t ComModemStatus(int handle, ModemFlags& flags);
  int16_t ComHold(int handle);
  int16_t ComRelease(int handle);
  int16_t ComClose(int handle);

  // --- further operations
  int16_t ComReopen(int handle, int16_t baudCode, int parity, int stopBits, int dataBits);
  int16_t ComGetAddress(int handle, uint16_t& baseAddress, int& irq);
  std::array<uint16_t, 4> ComBiosAddresses();
  int16_t ComCheckHandle(int handle);
  int16_t ComFreeHandle(int handle);
  int16_t ComGetBufferSizes(int handle, int& rxSize, int& txSize);
  int16_t ComSplitBuffer(int handle, int receiveSize);
  int32_t ComBufferTotal();
  int16_t ComFlushTransmit(int handle);
  int16_t ComFlushReceive(int handle);
  int16_t ComSendFar(int handle, const uint8_t* buffer, int count);
  int16_t ComReceiveFar(int handle, int largestCount, uint8_t* buffer, int& taken);
  int16_t ComReceiveInto(int handle, std::string& text, int& taken);
  int16_t ComFindInput(int handle, int character, int& position);
  int16_t ComLineStatus(int handle, LineFlags& flags);
  int16_t ComStatusBytes(int handle, uint8_t& lsr, uint8_t& msr);
  int16_t ComGetLineSettings(int handle, int16_t& baudCode, int& parity, int& stopBits, int& dataBits);
  int16_t ComErrorCounts(int handle, ErrorCounts& counts);
  int16_t ComXonXoffOn(int handle);
  int16_t ComXonXoffOff(int handle);
  int16_t ComSetFlowChars(int handle, int xonChar, int xoffChar);
  int16_t ComSetXoffTimeout(int handle, int ticks);
  int16_t ComTransmitHoldOn(int handle);
  int16_t ComTransmitHoldOff(int handle);
  int16_t ComGetHold(int handle, int& held);
  int16_t ComSetPacingTicks(int handle, int ticks);
  int16_t ComSetPacingTenths(int handle, int tenths);
  int16_t ComGetPacingTicks(int handle, int& ticks);
  int16_t ComGetPacingValue(int handle, int& value);
  // -1 when the UART has a FIFO, else 0. The FIFO is left off afterwards.
  int16_t ComHasFifo(int handle);
  // Fills table[0] (-1 on a PS/2) and one entry per candidate address (-1 when
  // a UART answers): 5 entries, or 9 on a PS/2. Returns a serial mouse's IRQ or 0.
  int ComDetectPorts(std::array<int16_t, 9>& table);

  // --- the interrupt side
  void ServicePort(PortControlBlock& block);  // interrupts disabled (gate held)
  void KickPort(int slot);                    // slot 0 or 1
  void IrqEntry(int irqLine);
  void TimerTick(pc::Registers& regs);
  void RestoreUart(PortControlBlock& block);
  void UninstallDriver();
  void DriverExitRoutine();

  // --- for the door and tests
  // True while work waits on timer ticks (queued output, pacing, retry, XOFF
  // countdown, an open settling); the machine may sleep through ticks otherwise.
  bool NeedsTicks() const;
  PortControlBlock& Block(int slot) { return blocks_[slot]; }
  const PortControlBlock& Block(int slot) const { return blocks_[slot]; }
  int SlotOfHandle(int handle) const;  // -1 when unbound or out of range
  int IrqUsers(int irqLine) const { return irqUsers_[irqLine]; }
  int IrqPort(int irqLine, int place) const { return irqPorts_[irqLine][place]; }
  int ExecDepth() const { return execDepth_; }

 private:
  struct Resolved {
    int16_t status;
    int slot;
    PortControlBlock* block;
  };
  Resolved Resolve(int handle, bool openRequired);
  // The service pass, its registers reached through `Registers`.
  template <typename Registers>
  void ServiceLoop(PortControlBlock& block, Registers registers);
  // The UART answering on the port's registers, when they are its own in
  // order (as the driver programs them); null sends the pass through the bus.
  pc::Uart* UartOf(const PortControlBlock& block);
  // Resolves the handle and runs `apply` on its block; the status either way.
  template <typename Apply>
  int16_t OnPort(int handle, bool openRequired, Apply apply) {
    Resolved r = Resolve(handle, openRequired);
    if (r.status == kComOk) apply(*r.block);
    return r.status;
  }
  void InitialiseOnce();
  bool Ps2Machine();
  void ProgramLine(PortControlBlock& block);
  void RunOpenTail(PortControlBlock& block);
  int16_t CheckLineArguments(PortControlBlock& block, int16_t baudCode, int parity, int stopBits,
                             int dataBits);
  int16_t ChangeMcr(int handle, uint8_t orBits, uint8_t andBits);
  void ResetTransmitRing(PortControlBlock& block);
  void ResetReceiveRing(PortControlBlock& block);
  int TakeReceived(PortControlBlock& block, int count, uint8_t* out);
  int16_t QueueBytes(int handle, const uint8_t* bytes, int count);
  void TakeOverIrq(int slot);
  void GiveBackIrq(int slot);
  void TakeOverDosVectors();
  void SetIrqMask(int irqLine, bool masked);
  void AcknowledgeIrq(int irqLine);
  // Register access holding the gate (the service pass and what runs inside it).
  uint8_t In(const PortControlBlock& block, int reg) { return platform_.In(block.RegisterAddress(reg)); }
  void Out(const PortControlBlock& block, int reg, uint8_t value) {
    platform_.Out(block.RegisterAddress(reg), value);
  }
  // One port read from the main side, which takes the gate for it.
  uint8_t InGated(uint16_t port);
  const pc::InterruptHandler* GetVector(int number);
  void SetVector(int number, const pc::InterruptHandler* handler);
  void DosHook(pc::Registers& regs);
  void TerminateHook(pc::Registers& regs);
  void IdleHook(pc::Registers& regs);

  pc::Platform& platform_;
  sys::ExitRoutines& exitRoutines_;
  // The exit routine outlives nothing: it reaches the driver through this,
  // which the destructor clears.
  std::shared_ptr<SerialDriver*> self_;

  bool initialised_ = false;
  std::array<int, kHandleCount> handleSlot_{};  // slot index or -1
  std::array<Shared<uint8_t>, kSlotCount> slotUsed_{};
  std::array<uint16_t, kHandleCount> portAddress_{};
  std::array<uint16_t, kHandleCount> portIrq_{};
  std::array<PortControlBlock, kSlotCount> blocks_;

  // Interrupt-side state.
  std::array<std::array<Shared<int8_t>, kSlotCount>, kIrqLineCount> irqPorts_{};  // slot or -1
  std::array<Shared<uint8_t>, kIrqLineCount> irqUsers_{};
  std::array<const pc::InterruptHandler*, kSlotCount> savedIrqVector_{};
  std::array<int, kSlotCount> savedIrqLine_{};
  const pc::InterruptHandler* savedTickVector_ = nullptr;
  const pc::InterruptHandler* savedTerminateVector_ = nullptr;
  const pc::InterruptHandler* savedDosVector_ = nullptr;
  const pc::InterruptHandler* savedIdleVector_ = nullptr;
  bool dosVectorsTaken_ = false;
  Shared<uint8_t> serviceDepth_;
  Shared<int8_t> currentSlot_;
  Shared<uint8_t> tickBusy_;
  Shared<uint8_t> settling_;
  int execDepth_ = 0;
  bool uninstalled_ = false;

  std::array<pc::InterruptHandler, kIrqLineCount> irqEntry_;
  pc::InterruptHandler tickHandler_;
  pc::InterruptHandler dosHandler_;
  pc::InterruptHandler terminateHandler_;
  pc::InterruptHandler idleHandler_;
};

}  // namespace lex::serial
