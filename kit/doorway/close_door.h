// The one place a session ends. Whatever ends it (the door's own way out,
// the carrier, the time or idle limit, the sysop's send-back, a stop signal)
// throws SessionEnded; RunSession catches it and closes the door.
#pragma once
#include <functional>

#include "kit/session/door_kit.h"

namespace lex {

// Runs the door's session; however it ends (`door` returning counts as the
// caller leaving), closes the door: the closing lines, the drop file written
// back, the port closed. Ends the program.
[[noreturn]] void RunSession(DoorKit& kit, const std::function<void()>& door);
// The door's own way out: the caller chose to leave.
[[noreturn]] void CloseDoor(DoorKit& kit);

}  // namespace lex
