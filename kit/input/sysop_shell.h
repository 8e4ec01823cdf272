// The sysop's two session keys: F5 leaves the door for a shell while the
// caller waits, F8 sends the caller back to the board.
#pragma once
#include <string>

#include "kit/session/door_kit.h"

namespace lex {

// The command interpreter: COMSPEC when set, else SHELL, else /bin/sh.
std::string ChooseShell(const char* comspec, const char* shell);

// F5. deadlineSeconds: the input loop's idle deadline, moved past the shell.
void SysopShell(DoorKit& kit, double& deadlineSeconds);
// F8: the notice, then the door closes.
[[noreturn]] void ReturnToBbs(DoorKit& kit);

}  // namespace lex
