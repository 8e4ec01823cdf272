// The one-liner wall: callers read the newest lines others left and may
// leave one of their own.
#pragma once
#include "lexorium/doorkit.h"

namespace lex::wall {

inline constexpr const char* kWallVersion = "1.0";

// Configuration: lines 1-4 as the kit's, line 5 the wall file, line 6 how
// many entries to show (1 to 50; empty or absent: 10).
void RunWallDoor(DoorKit& kit);

}  // namespace lex::wall
