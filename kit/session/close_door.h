// Every way out of a running session ends here.
#pragma once
#include "kit/session/door_kit.h"

namespace lex {

[[noreturn]] void CloseDoor(DoorKit& kit);
// Waits whole seconds of the clock, watching the carrier.
void Pause(DoorKit& kit, int seconds);

}  // namespace lex
