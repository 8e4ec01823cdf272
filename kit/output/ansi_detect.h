// Asking the caller's terminal about ANSI, and moving the cursor on both screens.
#pragma once
#include "kit/session/door_kit.h"

namespace lex {

// result := 1 when the terminal answers a cursor-position request, else 0;
// unchanged in a local session.
void DetectAnsi(DoorKit& kit, int& result);
void GotoXY(DoorKit& kit, int row, int column);

}  // namespace lex
