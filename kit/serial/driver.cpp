// The driver's operations on the main side that give a port its life:
// resolving handles, opening, closing and detection. The rings are in
// driver_rings.cpp, the status reads and line settings in driver_status.cpp.
#include "kit/serial/driver.h"

#include "kit/serial/pc/uart_registers.h"
#include "kit/system/program.h"

namespace lex::serial {

using namespace uart;

namespace {
// The base address for each handle before any change. InitialiseOnce first applies the PS/2
// addresses on a PS/2, then puts the BIOS's nonzero COM entries over handles 1 to 4, and
// ComSetAddress can change any entry later.
constexpr std::array<uint16_t, kHandleCount> kDefaultAddress{0x3F8, 0x2F8, 0x3E8, 0x2E8, 0x3F8, 0x2F8,
                                                             0x3E8, 0x2E8, 0x3F8, 0x3F8, 0x3F8, 0x3F8,
                                                             0x3F8, 0x3F8, 0x3F8, 0x3F8};
// The IRQ line for each handle, indexed as handle - 1. ComSetAddress and ComUsePs2Ports change it,
// and ComOpen copies it into the block.
constexpr std::array<uint16_t, kHandleCount> kDefaultIrq{4, 3, 4, 3, 4, 4, 4, 4, 4, 4, 4, 4, 4, 4, 4, 4};
constexpr std::array<uint16_t, 6> kPs2Addresses{0x3220, 0x3228, 0x4220, 0x4228, 0x5220, 0x5228};
constexpr uint16_t kPs2Irq = 3;
// Indexed by block.parity, which CheckLineArguments keeps within 0..4, and ORed into the line
// control byte by ProgramLine.
constexpr std::array<uint8_t, 5> kParityBits{0x00, 0x08, 0x18, 0x28, 0x38};
constexpr int kMaxIrqLine = 15;
constexpr uint16_t kSettleTicks = 18;  // the open's settling gives up after the 19th tick
constexpr std::array<uint16_t, 4> kStandardPorts{0x3F8, 0x2F8, 0x3E8, 0x2E8};
// These fill table[1..8] on a PS/2. The four standard ports fill table[1..4], so with table[0]
// that makes the 9 or 5 entries ComDetectPorts promises.
constexpr std::array<uint16_t, 8> kPs2Ports{0x3F8, 0x2F8, 0x3220, 0x3228, 0x4220, 0x4228, 0x5220, 0x5228};
constexpr uint8_t kSerialMouseType = 2;

// Handles are 1-based, so every per-handle array is indexed with handle - 1.
bool ValidHandle(int handle) { return handle >= 1 && handle <= kHandleCount; }
}  // namespace

// Each handler body captures `this`, so the driver must stay at one address, which is why copying
// is deleted. self_ gives the exit routine a pointer it can check, and the tick demand lets the
// platform ask NeedsTicks before it sleeps through ticks.
SerialDriver::SerialDriver(pc::Platform& platform, sys::ExitRoutines& exitRoutines)
    : platform_(platform), exitRoutines_(exitRoutines), self_(std::make_shared<SerialDriver*>(this)) {
  // -1 marks a handle that is not yet bound to a slot.
  handleSlot_.fill(-1);
  portAddress_ = kDefaultAddress;
  portIrq_ = kDefaultIrq;
  for (auto& places : irqPorts_) places.fill(-1);
  savedIrqVector_.fill(nullptr);
  savedIrqLine_.fill(-1);
  currentSlot_ = -1;
  for (int line = 0; line < kIrqLineCount; ++line)
    irqEntry_[line].body = [this, line](pc::Registers&) { IrqEntry(line); };
  tickHandler_.body = [this](pc::Registers& regs) { TimerTick(regs); };
  dosHandler_.body = [this](pc::Registers& regs) { DosHook(regs); };
  terminateHandler_.body = [this](pc::Registers& regs) { TerminateHook(regs); };
  idleHandler_.body = [this](pc::Registers& regs) { IdleHook(regs); };
  platform_.SetTickDemand([this] { return NeedsTicks(); });
}

SerialDriver::~SerialDriver() {
  *self_ = nullptr;
  // Uninstalls only when DOS vectors or an IRQ vector are still held.
  bool taken = dosVectorsTaken_ || savedIrqLine_[0] >= 0 || savedIrqLine_[1] >= 0;
  if (taken) UninstallDriver();
  platform_.SetTickDemand(nullptr);
}

// --- platform access

uint8_t SerialDriver::InGated(uint16_t port) {
  pc::GateLock lock(platform_.Gate());
  return platform_.In(port);
}

const pc::InterruptHandler* SerialDriver::GetVector(int number) {
  pc::Registers regs;
  // The DOS function goes in AH and the interrupt number in AL. The handler comes back in
  // regs.vector.
  regs.ax = static_cast<uint16_t>(pc::kDosGetVector << 8 | number);
  platform_.Int(pc::kIntDos, regs);
  return regs.vector;
}

void SerialDriver::SetVector(int number, const pc::InterruptHandler* handler) {
  pc::Registers regs;
  regs.ax = static_cast<uint16_t>(pc::kDosSetVector << 8 | number);
  regs.vector = handler;
  platform_.Int(pc::kIntDos, regs);
}

bool SerialDriver::Ps2Machine() {
  pc::Registers regs;
  regs.ax = pc::kBiosGetConfiguration << 8;
  platform_.Int(pc::kIntBiosConfig, regs);
  // A carry means the BIOS could not give its configuration, so the machine is treated as a
  // non-PS/2.
  if (regs.carry) return false;
  uint8_t model = static_cast<uint8_t>(regs.bx >> 8);
  uint8_t submodel = static_cast<uint8_t>(regs.bx & 0xFF);
  return model == 0xFA || model == 0xF8 ||
         (model == 0xFC && (submodel == 0x04 || submodel == 0x05 || submodel == 0x09));
}

// --- handles and slots

void SerialDriver::InitialiseOnce() {
  // Runs once, on the first Resolve. The order matters: PS/2 addresses go in first, so nonzero
  // BIOS entries still win for handles 1 to 4.
  if (initialised_) return;
  initialised_ = true;
  // The lambda holds its own copy of the shared pointer, not `this`, so it stays valid after the
  // driver is destroyed.
  exitRoutines_.Register([self = self_] {
    if (*self) (*self)->DriverExitRoutine();
  });
  if (Ps2Machine()) ComUsePs2Ports();
  const auto& bios = platform_.Bios().comBase;
  for (int i = 0; i < 4; ++i)
    if (bios[i]) portAddress_[i] = bios[i];
  // Slot 1 starts as a copy of slot 0's block.
  blocks_[1] = blocks_[0];
}

SerialDriver::Resolved SerialDriver::Resolve(int handle, bool openRequired) {
  InitialiseOnce();
  if (!ValidHandle(handle)) return {kComBadHandle, -1, nullptr};
  int slot = handleSlot_[handle - 1];
  // An unbound handle takes the first free slot, 0 before 1. It is bound only if the LSR read at
  // its address leaves kLsrFifoError clear. Example: if both slots are used by other handles, the
  // result is kComNoFreeSlot and nothing is bound.
  if (slot < 0) {
    slot = !slotUsed_[0] ? 0 : !slotUsed_[1] ? 1 : -1;
    if (slot < 0) return {kComNoFreeSlot, -1, nullptr};
    if (InGated(static_cast<uint16_t>(portAddress_[handle - 1] + kLsr)) & kLsrFifoError)
      return {kComNoUart, -1, nullptr};
    handleSlot_[handle - 1] = slot;
    slotUsed_[slot] = 1;
  }
  PortControlBlock* block = &blocks_[slot];
  // Even on kComNotOpen the slot and block come back. Callers such as OnPort act only on kComOk.
  if (openRequired && !block->isOpen) return {kComNotOpen, slot, block};
  return {kComOk, slot, block};
}

int SerialDriver::SlotOfHandle(int handle) const {
  return ValidHandle(handle) ? handleSlot_[handle - 1] : -1;
}

int16_t SerialDriver::ComCheckHandle(int handle) { return Resolve(handle, false).status; }

int16_t SerialDriver::ComFreeHandle(int handle) {
  // A handle that was never bound gets bound, and its UART probed, inside Resolve, and is then
  // unbound again here.
  Resolved r = Resolve(handle, false);
  if (r.status) return r.status;
  if (r.block->isOpen) return kComPortInUse;
  handleSlot_[handle - 1] = -1;
  slotUsed_[r.slot] = 0;
  return kComOk;
}

int16_t SerialDriver::ComSetAddress(int handle, uint16_t baseAddress, int irq) {
  // The status is ignored here. The call only makes sure InitialiseOnce has run, so the BIOS
  // overlay cannot later overwrite this entry.
  Resolve(handle, false);  // brings the one-time initialisation forward
  if (!ValidHandle(handle)) return kComBadHandle;
  // The table changes but an open port does not: ComOpen reads these values only when a port
  // opens.
  if (irq < 0 || irq > kMaxIrqLine) return kComBadIrq;
  portAddress_[handle - 1] = baseAddress;
  portIrq_[handle - 1] = static_cast<uint16_t>(irq);
  return kComOk;
}

void SerialDriver::ComUsePs2Ports() {
  // Handles 3 to 8 get the PS/2 addresses, and every handle except handle 1 gets kPs2Irq.
  for (int i = 0; i < static_cast<int>(kPs2Addresses.size()); ++i) portAddress_[2 + i] = kPs2Addresses[i];
  for (int i = 1; i < kHandleCount; ++i) portIrq_[i] = kPs2Irq;
}

int16_t SerialDriver::ComGetAddress(int handle, uint16_t& baseAddress, int& irq) {
  if (!ValidHandle(handle)) return kComBadHandle;
  baseAddress = portAddress_[handle - 1];
  irq = portIrq_[handle - 1];
  return kComOk;
}

std::array<uint16_t, 4> SerialDriver::ComBiosAddresses() { return platform_.Bios().comBase; }

// --- open and close

int16_t SerialDriver::CheckLineArguments(PortControlBlock& block, int16_t baudCode, int parity, int stopBits,
                                         int dataBits) {
  // Each field is stored as soon as it passes, so a failure leaves the fields before it changed.
  // Example: a good baud code with parity 5 stores baudCode, then returns kComBadParity.
  if (!DivisorFor(baudCode)) return kComBadBaud;
  block.baudCode = baudCode;
  if (parity < 0 || parity > 4) return kComBadParity;
  block.parity = static_cast<uint8_t>(parity);
  if (stopBits != 1 && stopBits != 2) return kComBadStopBits;
  block.stopBits = static_cast<uint8_t>(stopBits);
  if (dataBits < 5 || dataBits > 8) return kComBadDataBits;
  block.dataBits = static_cast<uint8_t>(dataBits);
  return kComOk;
}

void SerialDriver::ProgramLine(PortControlBlock& block) {
  // Example: parity 0, 1 stop bit and 8 data bits give 0x00 | 0 << 2 | 3 = 0x03.
  uint8_t lcr =
      static_cast<uint8_t>(kParityBits[block.parity] | (block.stopBits - 1) << 2 | (block.dataBits - 5));
  uint16_t divisor = DivisorFor(block.baudCode);
  Out(block, kLcr, lcr);
  // The divisor latch can be written only while DLAB is set. The last write clears DLAB again, so
  // the data and interrupt registers can be reached.
  Out(block, kLcr, lcr | kLcrDlab);
  Out(block, kDll, static_cast<uint8_t>(divisor & 0xFF));
  Out(block, kDlm, static_cast<uint8_t>(divisor >> 8));
  Out(block, kLcr, lcr);
}

// Steps 8 to 14 of the open: interrupts on, settle, reset, unmask.
void SerialDriver::RunOpenTail(PortControlBlock& block) {
  {
    pc::GateLock lock(platform_.Gate());
    Out(block, kIer, kIerAll);
    Out(block, kMcr, kMcrOpen);
  }
  // settling_ makes NeedsTicks keep ticks coming. tickCount is reset so the timeout counts from
  // here.
  settling_ = 1;
  platform_.RequestTicks();
  block.tickCount = 0;
  uint8_t iir;
  do {
    // The gate is let go between rounds: the ticks that end a long settling need it.
    pc::GateLock lock(platform_.Gate());
    block.lsrSnapshot = In(block, kLsr);
    block.msrSnapshot = In(block, kMsr);
    In(block, kRbr);
    iir = In(block, kIir);
  } while (!(iir & kIirNoInterrupt) && block.tickCount <= kSettleTicks);
  settling_ = 0;
  // Hold state, error counts and pacing start fresh on every open and reopen.
  block.isOpen = 1;
  block.breakTicks = 0;
  block.held = 0;
  block.sentCount = 0;
  block.breakErrors = 0;
  block.framingErrors = 0;
  block.parityErrors = 0;
  block.overrunErrors = 0;
  block.pacingTicks = 0;
  block.pacingValue = 0;
  {
    pc::GateLock lock(platform_.Gate());
    ResetTransmitRing(block);
    ResetReceiveRing(block);
  }
  // Unmasking comes last, so the first interrupt finds the rings and counters already reset.
  SetIrqMask(block.irq, false);
}

int16_t SerialDriver::ComOpen(int handle, int16_t baudCode, int parity, int stopBits, int dataBits) {
  Resolved r = Resolve(handle, false);
  if (r.status) return r.status;
  PortControlBlock& block = *r.block;
  if (block.isOpen) return kComAlreadyOpen;
  // The address and IRQ are taken from the table only here, and they stay with the block until it
  // closes.
  block.irq = portIrq_[handle - 1];
  block.basePort = portAddress_[handle - 1];
  if (int16_t status = CheckLineArguments(block, baudCode, parity, stopBits, dataBits)) return status;
  // Register n of the UART is reached at basePort + n.
  for (int reg = 1; reg <= kUartRegisterCount; ++reg)
    block.regPort[reg - 1] = static_cast<uint16_t>(block.basePort + reg);
  {
    pc::GateLock lock(platform_.Gate());
    // The UART's own MCR, IER, LCR and divisor are saved for RestoreUart at close. The divisor is
    // read with DLAB set, before ProgramLine overwrites it.
    block.savedMcr = In(block, kMcr);
    block.savedIer = In(block, kIer);
    block.savedLcr = In(block, kLcr);
    Out(block, kLcr, block.savedLcr | kLcrDlab);
    block.savedDll = In(block, kDll);
    block.savedDlm = In(block, kDlm);
    ProgramLine(block);
  }
  // The vector is taken over before RunOpenTail enables the UART's interrupts, so none arrive
  // without a handler.
  TakeOverIrq(r.slot);
  RunOpenTail(block);
  return kComOk;
}

// Keeps the open port's own base address and IRQ: the vectors and the saved
// UART state belong to them, so a changed table entry waits for the next full open.
int16_t SerialDriver::ComReopen(int handle, int16_t baudCode, int parity, int stopBits, int dataBits) {
  Resolved r = Resolve(handle, true);
  if (r.status) return r.status;
  PortControlBlock& block = *r.block;
  if (int16_t status = CheckLineArguments(block, baudCode, parity, stopBits, dataBits)) return status;
  {
    pc::GateLock lock(platform_.Gate());
    ProgramLine(block);
  }
  RunOpenTail(block);
  return kComOk;
}

int16_t SerialDriver::ComClose(int handle) {
  Resolved r = Resolve(handle, true);
  if (r.status) return r.status;
  pc::GateLock lock(platform_.Gate());
  // The line is read before RestoreUart and GiveBackIrq, so it can be unmasked again afterwards.
  const int line = r.block->irq;
  RestoreUart(*r.block);
  GiveBackIrq(r.slot);
  // RestoreUart masked the line; a port still registered on it keeps it.
  if (irqUsers_[line]) SetIrqMask(line, false);
  return kComOk;
}

// --- detection

int16_t SerialDriver::ComHasFifo(int handle) {
  Resolved r = Resolve(handle, true);
  // Any resolve failure, including a port that is not open, reads as "no FIFO" (0), not as a
  // negative status.
  if (r.status) return 0;
  PortControlBlock& block = *r.block;
  pc::GateLock lock(platform_.Gate());
  In(block, kIir);
  // The FIFO is enabled and then given a trigger level. After that, IIR's FIFO bits show whether
  // the UART kept it on.
  Out(block, kFcr, kFcrEnable);
  Out(block, kFcr, kFcrEnable | kFcrTrigger14);
  uint8_t iir = In(block, kIir);
  Out(block, kFcr, 0);  // the driver works without the FIFO
  return (iir & kIirFifosEnabled) ? -1 : 0;
}

int SerialDriver::ComDetectPorts(std::array<int16_t, 9>& table) {
  int mouseIrq = 0;
  // The mouse driver is asked only when its vector is set. CH gives the mouse type and CL its IRQ,
  // which is used only for a serial mouse.
  if (GetVector(pc::kIntMouse)) {
    pc::Registers regs;
    regs.ax = pc::kMouseGetInfo;
    platform_.Int(pc::kIntMouse, regs);
    if ((regs.cx >> 8) == kSerialMouseType) mouseIrq = regs.cx & 0xFF;
  }
  bool ps2 = Ps2Machine();
  table[0] = ps2 ? -1 : 0;
  auto probe = [&](const auto& candidates) {
    for (size_t i = 0; i < candidates.size(); ++i)
      table[i + 1] = (InGated(static_cast<uint16_t>(candidates[i] + kLsr)) & kLsrFifoError) ? 0 : -1;
  };
  if (ps2)
    probe(kPs2Ports);
  else
    probe(kStandardPorts);
  return mouseIrq;
}

}  // namespace lex::serial
