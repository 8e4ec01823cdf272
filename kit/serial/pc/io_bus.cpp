#include "kit/serial/pc/io_bus.h"

namespace lex::serial::pc {

IoBus::Port& IoBus::Slot(uint16_t port) {
  auto& page = pages_[port >> 8];
  if (!page) page = std::make_unique<Page>();
  return (*page)[port & 0xFF];
}

bool IoBus::Map(uint16_t base, uint16_t span, IoDevice& device) { return MapPorts(base, span, Port{&device, nullptr, base}); }

bool IoBus::Map(uint16_t base, uint16_t span, Uart& uart) { return MapPorts(base, span, Port{&uart, &uart, base}); }

bool IoBus::MapPorts(uint16_t base, uint16_t span, const Port& mapped) {
  if (span == 0 || base + span > 0x10000) return false;
  for (uint32_t port = base; port < base + span; ++port)
    if (Find(static_cast<uint16_t>(port))) return false;
  for (uint32_t port = base; port < base + span; ++port) Slot(static_cast<uint16_t>(port)) = mapped;
  return true;
}

void IoBus::Unmap(uint16_t base) {
  const Port* first = Find(base);
  if (!first || first->base != base) return;
  IoDevice* device = first->device;
  for (uint32_t port = base; port < 0x10000; ++port) {
    const Port* p = Find(static_cast<uint16_t>(port));
    if (!p || p->device != device || p->base != base) break;
    Slot(static_cast<uint16_t>(port)) = Port{};
  }
}

}  // namespace lex::serial::pc
