// The article reader: title screen, a menu of up to ten articles named in the
// configuration file, the chosen article page by page, the closing screen.
#pragma once
#include "kit/session/door_kit.h"

namespace lex {

// Runs the whole door; ends the program inside the kit (never returns normally).
[[noreturn]] void RunArticleDoor(DoorKit& kit);

}  // namespace lex
