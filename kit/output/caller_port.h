// The caller's port as the output routines reach it.
#pragma once
#include "kit/serial/driver.h"
#include "kit/session/door_kit.h"

namespace lex {

// The transmit ring of the caller's port holds this many bytes.
constexpr int kTransmitRingBytes = 8192;

// The driver behind the caller's port, or null in a local session (where
// nothing may reach the port) and before a machine exists.
inline serial::SerialDriver* CallerPort(DoorKit& kit) {
  return kit.session.baudRate == 1 ? nullptr : kit.driver;
}

inline int PortHandle(const DoorKit& kit) { return static_cast<int>(kit.session.commPort); }

}  // namespace lex
