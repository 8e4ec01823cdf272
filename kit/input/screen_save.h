// The screen-save file the sysop's shell keeps the local screen in while it
// runs: its format, and saving and restoring the screen through it.
#pragma once
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "kit/console/console.h"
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

}  // namespace lex
