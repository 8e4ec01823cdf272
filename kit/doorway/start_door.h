// Start-up: command line, configuration lines 1-4, the drop-file kind, the
// options, then the local prompt or the drop-file reader.
#pragma once
#include <string>
#include <string_view>

#include "kit/session/door_kit.h"

namespace lex {

void StartDoor(DoorKit& kit);
void LocalPrompt(DoorKit& kit);

// The drop-file kind its name implies (PCBOARD.SYS 14.x when nothing matches).
DropFileKind DropFileKindFor(std::string_view dropFilePath);
// The log's first line of a session: node, caller, drop file and line.
void LogSessionStart(DoorKit& kit);

}  // namespace lex
