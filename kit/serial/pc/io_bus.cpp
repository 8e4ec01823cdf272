/*
 * Keeps the port table. The constructor points every page at empty_, Slot gives a page its own
 * copy on first write, and Map and Unmap fill or clear runs of ports that share one base.
 */
#include "kit/serial/pc/io_bus.h"

namespace lex::serial::pc {

IoBus::IoBus() {
  // A floating port has base 0, so its offset is the port number itself.
  empty_.fill(Port{&floating_, nullptr, 0});
  pages_.fill(&empty_);
}

IoBus::Port& IoBus::Slot(uint16_t port) {
  auto& page = owned_[port >> 8];
  if (!page) {
    page = std::make_unique<Page>(empty_);
    pages_[port >> 8] = page.get();
  }
  return (*page)[port & 0xFF];
}

bool IoBus::Map(uint16_t base, uint16_t span, IoDevice& device) {
  return MapPorts(base, span, Port{&device, nullptr, base});
}

bool IoBus::Map(uint16_t base, uint16_t span, Uart& uart) {
  return MapPorts(base, span, Port{&uart, &uart, base});
}

bool IoBus::MapPorts(uint16_t base, uint16_t span, const Port& mapped) {
  // The sum is computed in int: base FFF0h with span 20h gives 10010h and is rejected.
  if (span == 0 || base + span > 0x10000) return false;
  // Every port is checked before any is written, so a failed Map changes nothing.
  for (uint32_t port = base; port < base + span; ++port)
    if (Mapped(static_cast<uint16_t>(port))) return false;
  for (uint32_t port = base; port < base + span; ++port) Slot(static_cast<uint16_t>(port)) = mapped;
  return true;
}

void IoBus::Unmap(uint16_t base) {
  // Only the port where a mapping starts unmaps it. The scan stops at the first port whose device
  // or base differs.
  if (!Mapped(base) || At(base).base != base) return;
  const IoDevice* device = At(base).device;
  for (uint32_t port = base; port < 0x10000; ++port) {
    const Port& p = At(static_cast<uint16_t>(port));
    if (p.device != device || p.base != base) break;
    Slot(static_cast<uint16_t>(port)) = empty_[0];
  }
}

}  // namespace lex::serial::pc
