// The drop-file readers and writers, one family per file. A reader runs the
// steps every reader shares around its own format (sysop name, the missing-file
// message, the port opening, the end minute); a writer rewrites the BBS's file
// through a temporary file so the BBS is never left a half-written one.
#pragma once
#include <string_view>

#include "kit/session/door_kit.h"

namespace lex {

void ReadPcboardSys14(DoorKit& kit, std::string_view irqToken, std::string_view addressToken);
void ReadPcboardSys12(DoorKit& kit, std::string_view irqToken, std::string_view addressToken);
void ReadDoorSys(DoorKit& kit, std::string_view irqToken, std::string_view addressToken);
void ReadCallInfo(DoorKit& kit, std::string_view irqToken, std::string_view addressToken);
void ReadDorInfo(DoorKit& kit, std::string_view irqToken, std::string_view addressToken);
// DOOR32.SYS; nothing writes it back.
void ReadDoor32Sys(DoorKit& kit, std::string_view irqToken, std::string_view addressToken);

void WritePcboardSys14(DoorKit& kit);
void WritePcboardSys12(DoorKit& kit);
void WriteDoorSys(DoorKit& kit);
void WriteCallInfo(DoorKit& kit);
void WriteDorInfo(DoorKit& kit);

}  // namespace lex
