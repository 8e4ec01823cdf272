// Start-up: command line, configuration lines 1-4, the drop-file kind, the
// options, then the local prompt or the drop-file reader.
#pragma once
#include "kit/session/door_kit.h"

namespace lex {

void StartDoor(DoorKit& kit);
void LocalPrompt(DoorKit& kit);

}  // namespace lex
