// Runs an interactive shell on a terminal and waits for it to end.
#pragma once
#include <string>

namespace lex::console {

// The command interpreter: COMSPEC when set, else SHELL, else /bin/sh.
std::string ChooseShell(const char* comspec, const char* shell);

// Runs `shellPath` with no arguments on terminal `tty` (its standard input,
// output and error), in the foreground there, and waits until it ends. When
// `tty` is the door's controlling terminal the shell gets a process group of
// its own in the foreground (so ^C and ^Z reach the shell, not the door);
// otherwise it becomes the session leader of that terminal. Descriptors other
// than 0-2 are not passed on. Returns the exit status (128 + signal when
// killed), or -1 with errno set when the shell could not be started.
int RunInteractiveShell(int tty, const std::string& shellPath);

}  // namespace lex::console
