// Display operations for menus and prompts, built on the output core.
#pragma once
#include <string>
#include <string_view>
#include <vector>

#include "kit/session/door_kit.h"

namespace lex {

// Each character in the colour of its class (brackets, punctuation, capitals,
// small letters, digits); the text is shown literally, codes and all.
void DisplayDecorated(DoorKit& kit, std::string_view text, int avoidColour, int newlines);
void DisplayText(DoorKit& kit, std::string_view text, int newlines);
// Entries 1..count of the list, each centred when centre is 1; an abort key stops it.
void DisplayLines(DoorKit& kit, const std::vector<std::string>& lines, int centre, int count);
void PromptBox(DoorKit& kit, std::string_view text1, std::string_view text2, int colour2, int width,
               int colour1);
void InputBox(DoorKit& kit, std::string_view prompt, int width, int boxColour, int promptColour);
// One key from the sysop or the caller, or ""; also left in session.inputLine.
std::string PollKey(DoorKit& kit);

}  // namespace lex
