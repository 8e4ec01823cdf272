// The sysop's two session keys: F5 leaves the door for a shell while the
// caller waits, F8 sends the caller back to the board. And the screen-save
// file the shell keeps the local screen in meanwhile.
#pragma once
#include <cstdint>
#include <string>
#include <string_view>

#include "kit/console/console.h"
#include "kit/console/terminal/run_shell.h"
#include "kit/session/door_kit.h"

namespace lex {

// In the current folder; written before the shell, deleted after it.
inline constexpr char kScreenSaveFile[] = "TX40.BSV";
// Marker byte, segment, offset and length words, then 25 x 80 (character, attribute) cells.
inline constexpr std::size_t kScreenSaveHeaderBytes = 7;
inline constexpr std::size_t kScreenSaveDataBytes = console::kRows * console::kColumns * 2;

// The screen-save file's bytes for a screen at paragraph `segment`.
std::string ScreenSaveImage(const console::Grid& grid, uint16_t segment);
// Puts the cells of a screen-save image into `grid` when the image is whole
// and names the screen at `segment`; false (grid untouched) otherwise.
bool ScreenFromImage(std::string_view image, uint16_t segment, console::Grid& grid);

// Writes the local screen to the screen-save file; false when it cannot be written.
bool SaveScreen(DoorKit& kit);
// Puts the saved screen back and deletes the file; false (the screen left as
// it is) when the file cannot be read or is not a saved screen of this one.
bool RestoreScreen(DoorKit& kit);

using console::ChooseShell;

// F5. deadlineSeconds: the input loop's idle deadline, moved past the shell.
void SysopShell(DoorKit& kit, double& deadlineSeconds);
// F8: the notice, then the door closes.
[[noreturn]] void ReturnToBbs(DoorKit& kit);

}  // namespace lex
