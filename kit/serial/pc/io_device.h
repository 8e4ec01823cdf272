// A device on the I/O port bus: what a port read or write reaches.
#pragma once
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

}  // namespace lex::serial::pc
