// What the serial driver needs of the PC it runs on, and nothing more: I/O
// ports, software interrupts through the vector table, the interrupt gate,
// the BIOS data it reads, and a say in whether timer ticks must keep coming.
#pragma once
#include <array>
#include <cstdint>
#include <functional>

#include "kit/serial/pc/interrupts.h"
#include "kit/serial/pc/io_bus.h"

namespace lex::serial::pc {

struct BiosData {
  // The COM1..COM4 table at 0040h:0000h; 0 = no port.
  std::array<uint16_t, 4> comBase{0x3F8, 0x2F8, 0, 0};
  // INT 15h function C0h. Our BIOS answers with the model in BH and the
  // submodel in BL instead of a pointer to its table.
  bool configurationSupported = true;
  uint8_t model = 0xFC;  // an AT
  uint8_t submodel = 0x01;
};

class Platform {
 public:
  // Port access; the caller holds the gate. Straight to the bus: the driver
  // makes four of these for every byte it moves.
  uint8_t In(uint16_t port) {
    LEX_GATE_HELD(portGate_);
    return ports_.In(port);
  }
  void Out(uint16_t port, uint8_t value) {
    LEX_GATE_HELD(portGate_);
    ports_.Out(port, value);
  }
  // The UART behind ports `base` to `base + span - 1`, for a caller that
  // holds the gate through many accesses to it (null: use In and Out).
  Uart* UartBehind(uint16_t base, uint16_t span) {
    LEX_GATE_HELD(portGate_);
    return ports_.UartBehind(base, span);
  }
  // A software interrupt, run on the calling thread through the vector table.
  virtual void Int(uint8_t number, Registers& regs) = 0;
  virtual InterruptGate& Gate() = 0;
  virtual const BiosData& Bios() const = 0;
  // Whether tick-driven work is pending. While it answers false the machine
  // may sleep through ticks; it delivers them all when it next wakes.
  virtual void SetTickDemand(std::function<bool()> demand) = 0;
  // Tells a machine that sleeps through ticks to look at the demand again.
  virtual void RequestTicks() = 0;

 protected:
  // Only the addresses are kept, so a machine may pass its own members before they are built.
  Platform(const IoBus& ports, const InterruptGate& gate) : ports_(ports), portGate_(&gate) {}
  ~Platform() = default;

 private:
  const IoBus& ports_;
  const InterruptGate* portGate_;
};

}  // namespace lex::serial::pc
