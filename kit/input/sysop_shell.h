// The sysop's two session keys: F5 leaves the door for a shell while the
// caller waits, F8 sends the caller back to the board.
#pragma once
#include <string>

#include "kit/console/terminal/run_shell.h"
#include "kit/session/door_kit.h"

namespace lex {

using console::ChooseShell;

// F5. deadlineSeconds: the input loop's idle deadline, moved past the shell.
void SysopShell(DoorKit& kit, double& deadlineSeconds);
// F8: the notice, then the door closes.
[[noreturn]] void ReturnToBbs(DoorKit& kit);

}  // namespace lex
