// The I/O port bus: In/Out reach the device mapped at the port; a port with
// nothing behind it reads FFh and ignores writes, as on a PC.
#pragma once
#include <array>
#include <cstdint>

namespace lex::serial::pc {

class IoDevice {
 public:
  // `offset` counts from the base the device was mapped at.
  virtual uint8_t Read(uint16_t offset) = 0;
  virtual void Write(uint16_t offset, uint8_t value) = 0;

 protected:
  ~IoDevice() = default;
};

class IoBus {
 public:
  static constexpr int kMaxRanges = 24;

  // False when the bus is full or the range overlaps a mapped one.
  bool Map(uint16_t base, uint16_t span, IoDevice& device);
  void Unmap(uint16_t base);
  uint8_t In(uint16_t port) const;
  void Out(uint16_t port, uint8_t value) const;

 private:
  struct Range {
    uint16_t base = 0;
    uint16_t span = 0;
    IoDevice* device = nullptr;
  };
  const Range* Find(uint16_t port) const;
  std::array<Range, kMaxRanges> ranges_{};
};

}  // namespace lex::serial::pc
