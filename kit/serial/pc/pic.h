// The two cascaded 8259 interrupt controllers (lines 0-7 on the first, 8-15
// on the second, which is wired to line 2). Edge-triggered, fully nested: a
// rising edge latches a request; a request is delivered when its line is
// unmasked and nothing of equal or higher priority is in service; a
// non-specific end-of-interrupt clears the highest in-service line. No lock
// of its own: on a machine it is used holding the interrupt gate.
#pragma once
#include <array>
#include <cstdint>
#include <functional>

#include "kit/serial/pc/interrupts.h"
#include "kit/serial/pc/io_device.h"

namespace lex::serial::pc {

// Priority order of the cascade: the second controller's lines sit at line 2.
constexpr std::array<int, 15> kPicPriority{0, 1, 8, 9, 10, 11, 12, 13, 14, 15, 3, 4, 5, 6, 7};

// The lines whose being in service holds back a request on each line: it and
// every line before it in priority order, and the cascade for every line from
// the second controller's on (line 2 never requests itself).
constexpr std::array<uint16_t, 16> PicHeldBackBy() {
  std::array<uint16_t, 16> held{};
  held[kPicCascadeLine] = 0xFFFF;
  unsigned before = 0;
  bool pastCascade = false;
  for (int line : kPicPriority) {
    before |= 1u << line;
    pastCascade = pastCascade || line >= 8;
    held[line] = static_cast<uint16_t>(before | (pastCascade ? 1u << kPicCascadeLine : 0u));
  }
  return held;
}

class Pic {
 public:
  explicit Pic(const InterruptGate* gate = nullptr);

  // One device raising or lowering its output on a line. Several devices may
  // share a line; it is high while any of them holds it high, and only its
  // rising edge requests service. A UART makes two edges for every byte, so
  // this is inline and asks nothing more while a line that holds the new
  // request back is in service.
  void SetLevel(int irqLine, bool high) {
    LEX_GATE_HELD(gate_);
    uint8_t& drivers = drivers_[irqLine];
    if (!high) {
      if (drivers) --drivers;
      return;
    }
    if (drivers++) return;
    const auto bit = static_cast<uint16_t>(1u << irqLine);
    if (requests_ & bit) return;  // already latched: nothing new to deliver
    requests_ |= bit;
    if (!(inService_ & kHeldBackBy[irqLine])) Notify();
  }
  // The next line to serve, marked in service; -1 when none is deliverable.
  int Acknowledge();
  bool HasDeliverable() const;
  // A request that never reaches the processor (a lost edge), for tests.
  void CancelRequest(int irqLine);

  uint16_t Masks() const;     // bit n = line n masked
  uint16_t Requests() const;  // latched, not yet delivered
  uint16_t InService() const;

  // Called whenever a request may be deliverable after a change: the machine
  // wakes up to deliver it.
  std::function<void()> onRequest;

  // The command and mask ports of one controller (20h/21h or A0h/A1h).
  uint8_t Read(bool slave, int reg);
  void Write(bool slave, int reg, uint8_t value);
  IoDevice& MasterPorts() { return masterPorts_; }
  IoDevice& SlavePorts() { return slavePorts_; }

 private:
  class Ports final : public IoDevice {
   public:
    Ports(Pic& pic, bool slave) : pic_(pic), slave_(slave) {}
    uint8_t Read(uint16_t offset) override { return pic_.Read(slave_, offset); }
    void Write(uint16_t offset, uint8_t value) override { pic_.Write(slave_, offset, value); }

   private:
    Pic& pic_;
    bool slave_;
  };

  static constexpr std::array<uint16_t, 16> kHeldBackBy = PicHeldBackBy();

  int DeliverableLocked() const;
  void Notify();

  const InterruptGate* gate_;
  std::array<uint8_t, 16> drivers_{};  // devices holding each line high
  uint16_t requests_ = 0;
  uint16_t inService_ = 0;
  uint8_t masterMask_;
  uint8_t slaveMask_;
  Ports masterPorts_{*this, false};
  Ports slavePorts_{*this, true};
};

}  // namespace lex::serial::pc
