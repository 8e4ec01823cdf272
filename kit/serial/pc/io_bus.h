// The I/O port bus: In/Out reach the device mapped at the port; a port with
// nothing behind it reads FFh and ignores writes, as on a PC.
#pragma once
#include <array>
#include <cstdint>
#include <memory>

namespace lex::serial::pc {

class IoDevice {
 public:
  // `offset` counts from the base the device was mapped at.
  virtual uint8_t Read(uint16_t offset) = 0;
  virtual void Write(uint16_t offset, uint8_t value) = 0;

 protected:
  ~IoDevice() = default;
};

// The driver makes several port accesses for every byte it moves, so a port
// finds its device in one table look-up: 256 pages of 256 ports, a page
// allocated when a device is first mapped into it.
class IoBus {
 public:
  // False when the range overlaps a mapped one (or leaves the port space).
  bool Map(uint16_t base, uint16_t span, IoDevice& device);
  void Unmap(uint16_t base);

  uint8_t In(uint16_t port) const {
    const Port* p = Find(port);
    return p ? p->device->Read(static_cast<uint16_t>(port - p->base)) : kNothing;
  }
  void Out(uint16_t port, uint8_t value) const {
    if (const Port* p = Find(port)) p->device->Write(static_cast<uint16_t>(port - p->base), value);
  }

 private:
  static constexpr uint8_t kNothing = 0xFF;  // what a port with no device reads
  struct Port {
    IoDevice* device = nullptr;
    uint16_t base = 0;
  };
  using Page = std::array<Port, 256>;

  const Port* Find(uint16_t port) const {
    const Page* page = pages_[port >> 8].get();
    if (!page) return nullptr;
    const Port& p = (*page)[port & 0xFF];
    return p.device ? &p : nullptr;
  }
  Port& Slot(uint16_t port);

  std::array<std::unique_ptr<Page>, 256> pages_;
};

}  // namespace lex::serial::pc
