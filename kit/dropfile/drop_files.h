// The drop-file readers and writers, one family per file. A reader runs the
// steps every reader shares around its own format (sysop name, the missing-file
// message, the port opening it is handed, the end minute); a writer rewrites the BBS's file
// through a temporary file so the BBS is never left a half-written one.
#pragma once
#include <array>
#include <functional>
#include <string_view>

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

// One kind of drop file: its word, the file name that implies it, and who
// reads it at start-up and writes it back at the closing.
struct DropFileFormat {
  DropFileKind kind;
  // The kind's word: the log names the kind by it, and on the command line
  // it chooses the kind when `chosenByWord`.
  std::string_view word;
  bool chosenByWord;
  // A drop file whose name ends so is of this kind ("" when no name implies
  // it); with `nameAnywhere` the name may stand anywhere in the file's name.
  std::string_view fileName;
  bool nameAnywhere;
  void (*read)(DoorKit&, const OpenPort&);  // nullptr: no file, start-up's local prompt
  void (*write)(DoorKit&);                  // nullptr: nothing goes back
};

// Every kind, in the order start-up looks for their words (a later word wins).
extern const std::array<DropFileFormat, 8> kDropFileFormats;

const DropFileFormat& FormatOf(DropFileKind kind);
inline std::string_view DropFileWord(DropFileKind kind) { return FormatOf(kind).word; }

}  // namespace lex
