// The drop-file readers and writers, one family per file. A reader runs the
// steps every reader shares around its own format (sysop name, the missing-file
// message, the port opening it is handed, the end minute); a writer rewrites the BBS's file
// through a temporary file so the BBS is never left a half-written one.
#pragma once
#include <functional>

#include "kit/session/door_kit.h"

namespace lex {

// Opens the caller's port once a reader knows the caller is remote (start-up
// hands in the comm-port opening, which sits above the readers).
using OpenPort = std::function<void()>;

void ReadPcboardSys14(DoorKit& kit, const OpenPort& openPort);
void ReadPcboardSys12(DoorKit& kit, const OpenPort& openPort);
void ReadDoorSys(DoorKit& kit, const OpenPort& openPort);
void ReadCallInfo(DoorKit& kit, const OpenPort& openPort);
void ReadDorInfo(DoorKit& kit, const OpenPort& openPort);
// DOOR32.SYS; nothing writes it back.
void ReadDoor32Sys(DoorKit& kit, const OpenPort& openPort);

void WritePcboardSys14(DoorKit& kit);
void WritePcboardSys12(DoorKit& kit);
void WriteDoorSys(DoorKit& kit);
void WriteCallInfo(DoorKit& kit);
void WriteDorInfo(DoorKit& kit);

}  // namespace lex
