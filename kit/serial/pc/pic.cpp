#include "kit/serial/pc/pic.h"

#include <array>
#include <bit>

#include "kit/serial/pc/interrupts.h"

namespace lex::serial::pc {

namespace {
// As the BIOS leaves them: timer, keyboard and the cascade unmasked.
constexpr uint8_t kBootMasterMask = 0xF8;
constexpr uint8_t kBootSlaveMask = 0xFF;
constexpr uint16_t Bit(int line) { return static_cast<uint16_t>(1u << line); }
}  // namespace

Pic::Pic(const InterruptGate* gate) : gate_(gate), masterMask_(kBootMasterMask), slaveMask_(kBootSlaveMask) {}

// The first unmasked request in priority order is delivered unless a line
// that holds it back is in service.
int Pic::DeliverableLocked() const {
  if (!requests_) return -1;  // the usual answer, asked at every end of interrupt
  const unsigned masked =
      masterMask_ | slaveMask_ << 8 | ((masterMask_ & Bit(kPicCascadeLine)) ? 0xFF00u : 0u);
  const auto pending = static_cast<uint16_t>(requests_ & ~masked & ~Bit(kPicCascadeLine));
  if (!pending) return -1;
  int first = std::countr_zero(pending);  // a lone request, as nearly always
  if (pending & (pending - 1)) {
    for (int line : kPicPriority) {
      if (!(pending & Bit(line))) continue;
      first = line;
      break;
    }
  }
  return (inService_ & kHeldBackBy[first]) ? -1 : first;
}

void Pic::Notify() {
  if (HasDeliverable() && onRequest) onRequest();
}

int Pic::Acknowledge() {
  LEX_GATE_HELD(gate_);
  int line = DeliverableLocked();
  if (line < 0) return -1;
  requests_ &= static_cast<uint16_t>(~Bit(line));
  inService_ |= Bit(line);
  if (line >= 8) inService_ |= Bit(kPicCascadeLine);
  return line;
}

bool Pic::HasDeliverable() const { return DeliverableLocked() >= 0; }

void Pic::CancelRequest(int irqLine) { requests_ &= static_cast<uint16_t>(~Bit(irqLine)); }

uint16_t Pic::Masks() const { return static_cast<uint16_t>(masterMask_ | slaveMask_ << 8); }

uint16_t Pic::Requests() const { return requests_; }

uint16_t Pic::InService() const { return inService_; }

uint8_t Pic::Read(bool slave, int reg) {
  LEX_GATE_HELD(gate_);
  if (reg == 1) return slave ? slaveMask_ : masterMask_;
  return static_cast<uint8_t>(slave ? requests_ >> 8 : requests_);
}

void Pic::Write(bool slave, int reg, uint8_t value) {
  LEX_GATE_HELD(gate_);
  if (reg == 1) {
    (slave ? slaveMask_ : masterMask_) = value;
  } else if (value == kPicEoi) {
    // Non-specific end of interrupt: the highest-priority line in service.
    int first = slave ? 8 : 0;
    for (int line = first; line < first + 8; ++line) {
      if (inService_ & Bit(line)) {
        inService_ &= static_cast<uint16_t>(~Bit(line));
        break;
      }
    }
  }
  Notify();
}

}  // namespace lex::serial::pc
