// The kit's named utility commands, which a door or a macro runs by name:
// trimming, case and proper names, CODE and the reversals, the day of the
// week, whether a file exists, and the More and Press-any-key prompts.
#pragma once
#include <string_view>

#include "kit/session/door_kit.h"

namespace lex {

// Runs session.commandName on session.commandArg; the answer goes to session.commandResult.
void DoorCommand(DoorKit& kit);
// Sets session.commandName to `name`, then runs it.
void DoorCommand(DoorKit& kit, std::string_view name);

}  // namespace lex
