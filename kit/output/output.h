// The output core: everything the door shows goes to the caller and to the
// local main window together.
#pragma once
#include <string>
#include <string_view>

#include "kit/session/door_kit.h"

namespace lex {

void SendRemote(DoorKit& kit, std::string_view text);
[[noreturn]] void CarrierLostExit(DoorKit& kit);
void OutputText(DoorKit& kit, std::string_view text);
void DisplayLine(DoorKit& kit, std::string_view text, int beep, int newlines, int colour);
void NewLines(DoorKit& kit, int count);
// Lines shown before a More prompt: 24, or one less than the caller's rows
// when the board or the caller's terminal gives fewer than 25, so that no
// line scrolls away unseen.
int LinesPerPage(const DoorKit& kit);
void ClearScreen(DoorKit& kit);
void Beep(DoorKit& kit);
void CentreNext(DoorKit& kit, std::string_view text);
int PadWidth(DoorKit& kit);
// The text behind PadWidth spaces when padColumn is set (then cleared), else the text.
std::string PadToColumn(DoorKit& kit, std::string_view text);

}  // namespace lex
