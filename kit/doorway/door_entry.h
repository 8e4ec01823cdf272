// A door's whole program: what its main() hands the kit, and the one call
// that runs it (--help and --version, signals, the log, the local screen or
// served console, the machine and driver, the caller's line, the sysop's
// shell, the session and its closing, the last frame).
#pragma once
#include <functional>
#include <string>

#include "kit/session/door_kit.h"

namespace lex {

struct DoorProgram {
  std::string name;     // the program's name: "NAME VERSION" is --version's answer
  std::string version;  // e.g. "1.0"
  std::string help;     // --help's text, as it is printed
  // The door's own routine: runs once start-up has the caller; returning
  // from it is the caller leaving (the door closes as on CloseDoor).
  std::function<void(DoorKit& kit)> body;
};

// Runs the door for one caller and returns its exit code (0 whatever happened).
int RunDoor(int argc, const char* const* argv, const DoorProgram& program);

}  // namespace lex
