#include "kit/serial/pc/io_bus.h"

#include "kit/serial/pc/uart_registers.h"

namespace lex::serial::pc {

bool IoBus::Map(uint16_t base, uint16_t span, IoDevice& device) {
  Range* free = nullptr;
  for (auto& range : ranges_) {
    if (!range.device) {
      if (!free) free = &range;
      continue;
    }
    bool overlaps = base < range.base + range.span && range.base < base + span;
    if (overlaps) return false;
  }
  if (!free) return false;
  *free = Range{base, span, &device};
  return true;
}

void IoBus::Unmap(uint16_t base) {
  for (auto& range : ranges_)
    if (range.device && range.base == base) range = Range{};
}

const IoBus::Range* IoBus::Find(uint16_t port) const {
  for (const auto& range : ranges_)
    if (range.device && port >= range.base && port < range.base + range.span) return &range;
  return nullptr;
}

uint8_t IoBus::In(uint16_t port) const {
  const Range* range = Find(port);
  return range ? range->device->Read(static_cast<uint16_t>(port - range->base)) : uart::kFloatingBus;
}

void IoBus::Out(uint16_t port, uint8_t value) const {
  if (const Range* range = Find(port)) range->device->Write(static_cast<uint16_t>(port - range->base), value);
}

}  // namespace lex::serial::pc
