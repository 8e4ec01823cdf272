// Macro tokens ("@USER@", "@CLS@" ...) inside shown texts.
#pragma once
#include <string>
#include <string_view>

#include "kit/session/door_kit.h"

namespace lex {

// The value of a token (the whole "@...@" run). Action tokens act and give "";
// a token not known gives "" too, so it vanishes from the output.
std::string ExpandMacro(DoorKit& kit, std::string_view token);

}  // namespace lex
