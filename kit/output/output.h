// The output core: everything the door shows goes to the caller and to the
// local main window together.
#pragma once
#include <string>
#include <string_view>

#include "kit/link/link.h"
#include "kit/session/door_kit.h"

namespace lex {

void OutputText(DoorKit& kit, std::string_view text);
// Shows the time warning due with `minutes` left; at the end of the time,
// says so and ends the session.
void TimeWarnings(DoorKit& kit, float minutes);
// Whether a line rings the caller's bell (and the sysop's, with the page bell on).
enum class Bell { kQuiet, kRing };
void DisplayLine(DoorKit& kit, std::string_view text, Bell bell, int newlines, int colour);
// DisplayLine for text from outside (a caller's name, a drop-file field): the
// text is shown as it stands. No @X colour code or @...@ macro in it is
// interpreted, and no control byte reaches either screen: a line feed (after
// an optional carriage return) ends a line as NewLines does, and every other
// control byte (ESC, BEL, a lone CR, tab, DEL...) shows as '?'. The caller's
// terminal gets the same bytes as the local screen, so a PC glyph for them is
// no choice: the caller would receive the control byte itself. Bytes from 0x80
// up are the PC's characters and pass unchanged.
void DisplayLiteral(DoorKit& kit, std::string_view text, Bell bell, int newlines, int colour);
void NewLines(DoorKit& kit, int count);
// Lines shown before a More prompt: 24, or one less than the caller's rows
// when the board or the caller's terminal gives fewer than 25, so that no
// line scrolls away unseen.
int LinesPerPage(const DoorKit& kit);
void ClearScreen(DoorKit& kit);
void Beep(DoorKit& kit);
// Rubs out the current line of the main window, or back to `column`, on both sides.
void EraseLine(DoorKit& kit);
void EraseBackTo(DoorKit& kit, int column);
void CentreNext(DoorKit& kit, std::string_view text);
int PadWidth(DoorKit& kit);
// The text behind PadWidth spaces when padColumn is set (then cleared), else the text.
std::string PadToColumn(DoorKit& kit, std::string_view text);

}  // namespace lex
