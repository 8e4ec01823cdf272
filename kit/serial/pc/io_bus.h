// The I/O port bus: In/Out reach the device mapped at the port; a port with
// nothing behind it reads FFh and ignores writes, as on a PC.
#pragma once
#include <array>
#include <cstdint>
#include <memory>

#include "kit/serial/pc/io_device.h"
#include "kit/serial/pc/uart.h"

namespace lex::serial::pc {

// The driver makes several port accesses for every byte it moves, so a port
// finds its device in one table look-up: 256 pages of 256 ports, a page
// allocated when a device is first mapped into it, every other page one
// shared page of ports with nothing behind them (the floating bus), so a look-up
// tests nothing. A UART's registers are reached without a virtual call, so
// its common ones compile into the driver's service pass.
class IoBus {
 public:
  IoBus();
  IoBus(const IoBus&) = delete;
  IoBus& operator=(const IoBus&) = delete;

  // False when the range overlaps a mapped one (or leaves the port space).
  bool Map(uint16_t base, uint16_t span, IoDevice& device);
  bool Map(uint16_t base, uint16_t span, Uart& uart);
  void Unmap(uint16_t base);

  // The UART answering on every port from `base` to `base + span - 1` with
  // its register 0 at `base`, or null. A caller that makes many accesses to
  // one UART finds it once and reaches its registers without a look-up each.
  Uart* UartBehind(uint16_t base, uint16_t span) const {
    const Port& first = At(base);
    if (!first.uart || first.base != base || span == 0 || base + span > 0x10000) return nullptr;
    // Mappings are contiguous and never overlap, so the two ends settle it.
    const Port& last = At(static_cast<uint16_t>(base + span - 1));
    return last.uart == first.uart && last.base == base ? first.uart : nullptr;
  }

  uint8_t In(uint16_t port) const {
    const Port& p = At(port);
    const auto offset = static_cast<uint16_t>(port - p.base);
    return p.uart ? p.uart->ReadRegister(offset) : p.device->Read(offset);
  }
  void Out(uint16_t port, uint8_t value) const {
    const Port& p = At(port);
    const auto offset = static_cast<uint16_t>(port - p.base);
    if (p.uart)
      p.uart->WriteRegister(offset, value);
    else
      p.device->Write(offset, value);
  }

 private:
  // A port with no device reads FFh and ignores writes.
  class FloatingBus final : public IoDevice {
   public:
    uint8_t Read(uint16_t) override { return 0xFF; }
    void Write(uint16_t, uint8_t) override {}
  };
  struct Port {
    IoDevice* device = nullptr;
    Uart* uart = nullptr;  // the same device when it is a UART
    uint16_t base = 0;
  };
  using Page = std::array<Port, 256>;

  bool MapPorts(uint16_t base, uint16_t span, const Port& port);
  const Port& At(uint16_t port) const { return (*pages_[port >> 8])[port & 0xFF]; }
  bool Mapped(uint16_t port) const { return At(port).device != &floating_; }
  Port& Slot(uint16_t port);

  FloatingBus floating_;
  Page empty_;                    // every port floating
  std::array<Page*, 256> pages_;  // empty_ or one of owned_
  std::array<std::unique_ptr<Page>, 256> owned_;
};

}  // namespace lex::serial::pc
