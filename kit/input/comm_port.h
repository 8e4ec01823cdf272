// Opening the caller's port after a drop-file reader has learnt it, and the
// kit's three line-control operations.
#pragma once
#include <string_view>

#include "kit/session/door_kit.h"

namespace lex {

// Returns only with the port open; otherwise ends the program with a message.
void OpenCommPort(DoorKit& kit, std::string_view irqToken, std::string_view addressToken);
void SetDtr(DoorKit& kit, int flag);
void SetCtsFlow(DoorKit& kit, int flag);
void SetRts(DoorKit& kit, int flag);

}  // namespace lex
