// The caller's port as the kit sees it: the carrier, sending with the one wait
// for room in the transmit ring, draining, reading keys, line control. A lost
// carrier is noticed here and thrown as SessionEnded; what to do while the
// ring stays full is asked of a hook the input room hands down.
#pragma once
#include <cstdint>
#include <string>
#include <string_view>

#include "kit/serial/driver.h"
#include "kit/session/door_kit.h"

namespace lex {

// The driver behind the caller's port, or null in a local session (where
// nothing may reach the port) and before a machine exists.
inline serial::SerialDriver* CallerPort(DoorKit& kit) { return IsLocal(kit.session) ? nullptr : kit.driver; }

inline int PortHandle(const DoorKit& kit) { return static_cast<int>(kit.session.commPort); }

// 1 while the caller is there; 0 when the carrier is gone or a stop signal
// came (the reason is recorded on the kit).
int CarrierPresent(DoorKit& kit);
// Throws SessionEnded when CarrierPresent says the caller is gone.
void CheckCarrier(DoorKit& kit);

// Hands `text` to the caller's port, waiting for room in the transmit ring
// as long as it takes; nothing in a local session.
void SendRemote(DoorKit& kit, std::string_view text);
// Throws away what the caller has not taken yet.
void DiscardUnsent(DoorKit& kit);
// Waits until the transmit ring is empty, the carrier drops, or `limitMs` has passed.
void DrainTransmit(DoorKit& kit, int64_t limitMs);

// The sysop's next key: one held back while output waited first, else the keyboard's. "" when none.
std::string ReadLocalKey(DoorKit& kit);
int RemoteKeyCount(DoorKit& kit);
void ReadRemoteKey(DoorKit& kit, std::string& key);
std::string GetRemoteKey(DoorKit& kit);

// Waits whole seconds of the clock, watching the carrier.
void Pause(DoorKit& kit, int seconds);

// The kit's line controls: a flag of 1 switches the line on, any other value
// off; nothing in a local session.
void SetDtr(DoorKit& kit, int flag);
void SetCtsFlow(DoorKit& kit, int flag);
void SetRts(DoorKit& kit, int flag);

}  // namespace lex
