// The sysop's two-line status line in the status window.
#pragma once
#include "kit/session/door_kit.h"

namespace lex {

// Redraws the status window; leaves currentWindow at 1 with the main cursor as it was.
void DrawStatusLine(DoorKit& kit);

}  // namespace lex
