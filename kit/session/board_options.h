// What a board writes on the door's command line beyond the configuration
// file and its options: DROPFILE:path (in place of configuration line 1),
// LINE:value (the caller's line, the values of DOOR_COMn), LOG:path (the
// session log), ROWS:n (the caller's screen length) and CONSOLE:value (the
// sysop's screen, the values of DOOR_CONSOLE), each keeping the case of its
// value, so that one door folder and one configuration file serve every node.
// Also -h or --help and --version. A word that looks like an option (with a
// `:` or `=`, or a leading `-`) and is none of the door's is an error.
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
  std::optional<int> rows;  // ROWS:n; 0 (a board that does not know) leaves it unset
  std::optional<std::string> console;
  bool help = false;
  bool version = false;
  // Why the words cannot be used (an unknown word, a bad value), for the
  // sysop; empty when they can.
  std::string error;
};

CommandLine ReadCommandLine(int argc, const char* const* argv);

// Every word the door takes, as `--help` and the manual page show them.
extern const char* const kKnownWords[];

// Where the caller's line was named, for messages: "LINE:", "DOOR_COM1" or
// "DOOR32.SYS"; empty when nothing names it.
std::string CallerLineSource(const DoorKit& kit, int comPort);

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
