// What a board writes on the door's command line beyond the configuration
// file and its options: DROPFILE:path (in place of configuration line 1),
// LINE:value (the caller's line, the values of DOOR_COMn) and LOG:path (the
// session log), each keeping the case of its value, so that one door folder
// and one configuration file serve every node. Also --help and --version.
#pragma once
#include <optional>
#include <string>

#include "kit/session/door_kit.h"

namespace lex {

struct CommandLine {
  // The command tail the start-up reads: the other words, upper-cased.
  std::string tail;
  std::optional<std::string> dropFile;
  std::optional<std::string> line;
  std::optional<std::string> log;
  bool help = false;
  bool version = false;
};

CommandLine ReadCommandLine(int argc, const char* const* argv);

// The caller's line for the COM port the drop file names. LINE: wins over
// DOOR_COMn: the board's command line is written for this door and node,
// while the environment may be the board's for every door. Either wins over
// what DOOR32.SYS says. Nothing at all: the line factory's own default.
std::optional<std::string> ChooseCallerLine(const std::optional<std::string>& lineOption,
                                            const std::optional<std::string>& doorCom,
                                            const std::optional<std::string>& fromDropFile);

// The same from the kit: its LINE:, its environment's DOOR_COMn and its DOOR32.SYS line.
std::optional<std::string> CallerLineFor(const DoorKit& kit, int comPort);
// True when LINE: or DOOR_COMn names the line of `comPort`.
bool CallerLineNamed(const DoorKit& kit, int comPort);

}  // namespace lex
