/*
 * Emulates the UART register file behind a base port and ties it to a host line. Received bytes
 * come in one at a time: the UART asks the line to offer one only while RBR is empty, and reading
 * RBR asks for the next. Register writes turn MCR and LCR into the line's DTR, RTS, break and
 * parameters, sending only what changed. Transmitted bytes collect in a burst that FlushOutput
 * hands to the line. Every entry point expects the interrupt gate held, and all but the
 * destructor, Peek and the burst-capacity setters end by re-evaluating the IRQ output.
 */
#include "kit/serial/pc/uart.h"

#include <algorithm>
#include <cstring>

#include "kit/serial/pc/pic.h"
#include "kit/serial/pc/uart_registers.h"

namespace lex::serial::pc {

using namespace uart;

namespace {

// The line's errors as LSR bits.
uint8_t LsrBitsOf(uint8_t lineErrors) {
  return static_cast<uint8_t>(
      ((lineErrors & line::kOverrunError) ? kLsrOe : 0) | ((lineErrors & line::kParityError) ? kLsrPe : 0) |
      ((lineErrors & line::kFramingError) ? kLsrFe : 0) | ((lineErrors & line::kBreakReceived) ? kLsrBi : 0));
}

// The divisor latch (of the 1.8432 MHz clock) and LCR in the line's terms.
line::LineParameters ParametersOf(uint16_t divisor, uint8_t lcr) {
  line::LineParameters p;
  // The 1.8432 MHz clock divided by 16 is 115200, so divisor 12 gives 9600 bps; divisor 0 gives 0.
  p.bitsPerSecond = divisor ? 115200 / divisor : 0;
  // The two-bit word-length field maps 0..3 to 5..8 data bits.
  p.dataBits = 5 + (lcr & kLcrWordLengthMask);
  p.stopBits = (lcr & kLcrStb) ? 2 : 1;
  if (!(lcr & kLcrPen))
    p.parity = line::Parity::kNone;
  else if (lcr & kLcrStickParity)
    p.parity = (lcr & kLcrEps) ? line::Parity::kSpace : line::Parity::kMark;
  else
    p.parity = (lcr & kLcrEps) ? line::Parity::kEven : line::Parity::kOdd;
  return p;
}

}  // namespace

Uart::Uart(std::shared_ptr<line::Line> line, IrqLine irq, UartModel model, const InterruptGate* gate)
    : line_(std::move(line)), irq_(irq), model_(model), gate_(gate) {
  LEX_GATE_HELD(gate_);
  // The inputs found at creation are not changes, so their deltas are cleared and the first MSR
  // read reports none.
  SetModemInputsLocked(line_->ReadModemInputs());
  modemDeltas_ = 0;
  line_->SetModemControl(true, true);
  line_->Attach(this);
  // Without this, a byte already waiting on the line would sit unseen until something else asked
  // for it.
  LoadNextByteLocked();
}

Uart::~Uart() {
  line_->Attach(nullptr);
  // The line may be shared by several devices, so only the level this UART still holds high is
  // dropped.
  if (interruptLine_) irq_.Set(false);
}

void Uart::SetOnOutput(std::function<void()> onOutput) { onOutput_ = std::move(onOutput); }

void Uart::SetBurstCapacity(size_t bytes) {
  // Capacity stays within 1..kMaxBurst, and the worth-a-write threshold never exceeds what a burst
  // can hold.
  burstCapacity_ = std::clamp<size_t>(bytes, 1, kMaxBurst);
  worthAt_ = std::min(kWorthAWrite, burstCapacity_);
}

void Uart::LoadNextByteLocked() {
  // While RBR is full or loopback is on, nothing is offered; reading RBR or leaving loopback asks
  // again.
  if (dataReady_ || (mcr_ & kMcrLoop)) return;
  line_->Offer();  // comes back through OnLineInput
}

line::ModemInputs Uart::LoopbackInputsLocked() const {
  return {.cts = (mcr_ & kMcrRts) != 0,
          .dsr = (mcr_ & kMcrDtr) != 0,
          .ri = (mcr_ & kMcrOut1) != 0,
          .dcd = (mcr_ & kMcrOut2) != 0};
}

void Uart::SetModemInputsLocked(const line::ModemInputs& inputs) {
  uint8_t now = static_cast<uint8_t>((inputs.cts ? kMsrCts : 0) | (inputs.dsr ? kMsrDsr : 0) |
                                     (inputs.ri ? kMsrRi : 0) | (inputs.dcd ? kMsrDcd : 0));
  uint8_t changed = now ^ modemInputs_;
  if (changed & kMsrCts) modemDeltas_ |= kMsrDcts;
  if (changed & kMsrDsr) modemDeltas_ |= kMsrDdsr;
  // TERI is set only when RI goes from on to off, not when it rises.
  if ((changed & kMsrRi) && !(now & kMsrRi)) modemDeltas_ |= kMsrTeri;
  if (changed & kMsrDcd) modemDeltas_ |= kMsrDdcd;
  modemInputs_ = now;
}

void Uart::ApplyLineSettingsLocked() {
  bool loop = mcr_ & kMcrLoop;
  // In loopback the outputs feed the inputs instead, so the line sees DTR and RTS dropped.
  bool dtr = !loop && (mcr_ & kMcrDtr);
  bool rts = !loop && (mcr_ & kMcrRts);
  if (dtr != dtrApplied_ || rts != rtsApplied_) {
    dtrApplied_ = dtr;
    rtsApplied_ = rts;
    line_->SetModemControl(dtr, rts);
  }
  bool breakOn = lcr_ & kLcrBreak;
  if (breakOn != breakOn_) {
    breakOn_ = breakOn;
    line_->SetBreak(breakOn);
  }
  if (lcr_ & kLcrDlab) return;  // the divisor is being written; apply it once done
  const uint16_t divisor = static_cast<uint16_t>(dll_ | dlm_ << 8);
  line::LineParameters parameters = ParametersOf(divisor, lcr_);
  // With divisor 0 the line keeps its previous parameters, and unchanged parameters are not
  // re-sent.
  if (divisor && !(parameters == applied_)) {
    applied_ = parameters;
    line_->SetParameters(parameters);
  }
}

void Uart::LoopBackLocked(uint8_t value) {
  // A looped byte arriving before the previous one was read is an overrun; THR counts as empty
  // again at once.
  if (dataReady_) lineErrors_ |= kLsrOe;
  rbr_ = value;
  dataReady_ = true;
  thrInterrupt_ = true;
}

// The registers ReadRegister leaves to this: RBR and the divisor latch, IER,
// LCR, MCR and scratch.
uint8_t Uart::ReadOther(uint16_t offset) {
  const bool dlab = lcr_ & kLcrDlab;
  switch (offset) {
    case kRbr: {
      if (dlab) return dll_;
      const uint8_t value = rbr_;
      // Activity counts only bytes actually taken, not re-reads of a stale RBR.
      if (dataReady_) ++activity_;
      dataReady_ = false;
      LoadNextByteLocked();
      UpdateIrqLocked();
      return value;
    }
    case kIer:
      return dlab ? dlm_ : ier_;
    case kLcr:
      return lcr_;
    case kMcr:
      return mcr_;
    case kScr:
      return scratch_;
    default:
      return kFloatingBus;
  }
}

// Every register but THR, which WriteRegister writes itself (at offset 0
// this is the divisor latch).
void Uart::WriteOther(uint16_t offset, uint8_t value) {
  const bool dlab = lcr_ & kLcrDlab;
  switch (offset) {
    case kDll:
      dll_ = value;
      ApplyLineSettingsLocked();
      break;
    case kIer:
      if (dlab) {
        dlm_ = value;
        ApplyLineSettingsLocked();
        break;
      }
      ier_ = value & kIerAll;
      // Enabling the transmitter interrupt with THR empty raises it at once.
      if ((ier_ & kIerEtbei) && ThrEmptyLocked()) thrInterrupt_ = true;
      break;
    case kFcr:
      // On a 16450 FCR writes are ignored, so the FIFO never turns on.
      if (model_ == UartModel::k16550) fifoEnabled_ = value & kFcrEnable;
      break;
    case kLcr:
      lcr_ = value;
      ApplyLineSettingsLocked();
      break;
    case kMcr: {
      bool wasLoop = mcr_ & kMcrLoop;
      mcr_ = value & kMcrMask;
      bool loop = mcr_ & kMcrLoop;
      if (loop) {
        SetModemInputsLocked(LoopbackInputsLocked());
      } else if (wasLoop) {
        SetModemInputsLocked(line_->ReadModemInputs());
        dataReady_ = false;
        LoadNextByteLocked();
      }
      ApplyLineSettingsLocked();
      break;
    }
    case kScr:
      scratch_ = value;
      break;
    default:
      break;  // LSR and MSR are read-only
  }
  UpdateIrqLocked();
}

bool Uart::HasOutput() const { return burstCount_ > 0; }

size_t Uart::FlushOutput() {
  LEX_GATE_HELD(gate_);
  if (burstCount_ == 0) return 0;
  // The line may take only part of the burst; the min keeps the count from going negative.
  size_t taken = std::min(burstCount_, line_->Write(burst_.data(), burstCount_));
  if (taken == 0) return 0;
  bool wasFull = !ThrEmptyLocked();
  burstCount_ -= taken;
  // A host end that took part of it: the rest moves to the front.
  if (burstCount_) std::memmove(burst_.data(), burst_.data() + taken, burstCount_);
  // Only a write that emptied a full THR raises the transmitter interrupt.
  if (wasFull && ThrEmptyLocked()) thrInterrupt_ = true;
  UpdateIrqLocked();
  return taken;
}

size_t Uart::OnLineInput(std::span<const line::ReceivedByte> bytes) {
  LEX_GATE_HELD(gate_);
  // Takes at most one byte per call and returns how many it took: 0 while RBR is full, in
  // loopback, or for an empty span.
  if (dataReady_ || (mcr_ & kMcrLoop) || bytes.empty()) return 0;
  rbr_ = bytes[0].value;
  dataReady_ = true;
  lineErrors_ |= LsrBitsOf(bytes[0].lineErrors);
  UpdateIrqLocked();
  return 1;
}

void Uart::OnLineWaiting() {
  LEX_GATE_HELD(gate_);
  LoadNextByteLocked();
}

void Uart::OnModemInputsChanged() {
  LEX_GATE_HELD(gate_);
  // In loopback the inputs follow MCR; line changes are picked up when loopback ends.
  if (mcr_ & kMcrLoop) return;
  SetModemInputsLocked(line_->ReadModemInputs());
  UpdateIrqLocked();
}

Uart::Snapshot Uart::Peek() const {
  return {ier_,          lcr_,
          mcr_,          static_cast<uint8_t>(fifoEnabled_),
          scratch_,      static_cast<uint16_t>(dll_ | dlm_ << 8),
          interruptLine_};
}

}  // namespace lex::serial::pc
