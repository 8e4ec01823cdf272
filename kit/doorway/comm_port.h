// Opening the caller's port after a drop-file reader has learnt it.
#pragma once
#include <cstdint>
#include <string_view>

#include "kit/session/door_kit.h"

namespace lex {

// Returns only with the port open; otherwise ends the program with a message.
void OpenCommPort(DoorKit& kit, std::string_view irqToken, std::string_view addressToken);

// The driver's speed code for a line speed: speeds up to 32767 as they are,
// 38400, 57600, 76800 and 115200 as minus the speed / 100 (76800 has no code
// the driver accepts); any other speed gets 0, which no driver speed matches.
int16_t SpeedCode(int32_t bitsPerSecond);

}  // namespace lex
