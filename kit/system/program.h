// Ending the program: exit routines run, then the stack unwinds to main with
// ProgramEnd, which only main (and tests) catch.
#pragma once
#include <functional>
#include <vector>

namespace lex::sys {

struct ProgramEnd {
  int exitCode = 0;
};

class ExitRoutines {
 public:
  // Routines run last-registered first, once each.
  void Register(std::function<void()> routine) { routines_.push_back(std::move(routine)); }
  void RunAll();

 private:
  std::vector<std::function<void()>> routines_;
};

// Runs the exit routines, then throws ProgramEnd{code}.
[[noreturn]] void EndProgram(ExitRoutines& routines, int code = 0);

}  // namespace lex::sys
