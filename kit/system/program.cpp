/*
 * Exit routines are drained newest first, then ProgramEnd carries the exit code up to main.
 */
#include "kit/system/program.h"

namespace lex::sys {

void ExitRoutines::RunAll() {
  while (!routines_.empty()) {
    auto routine = std::move(routines_.back());
    routines_.pop_back();
    routine();
  }
}

void EndProgram(ExitRoutines& routines, int code) {
  routines.RunAll();
  throw ProgramEnd{code};
}

}  // namespace lex::sys
