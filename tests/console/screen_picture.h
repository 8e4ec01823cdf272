// Pictures of a part of the console for whole-screen comparisons: one line per
// row, "characters|attributes", attributes drawn as letters from a legend.
#pragma once
#include <map>
#include <string>
#include <vector>

#include "kit/console/console.h"

namespace lex::console::testing {

struct Region {
  int top, left, bottom, right;  // 1-based, inclusive
};

using Legend = std::map<char, uint8_t>;

// Letters used by the tests below; '?' marks an attribute missing from it.
inline const Legend kLegend = {
    {'.', 0x07},  // the default, light grey on black
    {'#', 0x70},  // the filler outside the windows
    {'y', 0x1E},  // yellow on blue
    {'r', 0x0C},  // bright red
    {'b', 0x17},  // light grey on blue
    {'k', 0x00},  // black on black
    {'n', 0x16},  // brown on blue
    {'d', 0x04},  // red
    {'u', 0x01},  // blue
    {'O', 0x0F},  // white
    {'B', 0xF0},  // black on light grey, blinking
    {'R', 0x79},  // light blue on light grey
    {'z', 0x87},  // light grey on black, blinking
};

inline char Letter(const Legend& legend, uint8_t attr) {
  for (const auto& [letter, value] : legend) {
    if (value == attr) return letter;
  }
  return '?';
}

inline std::string Picture(const Console& console, Region r, const Legend& legend = kLegend) {
  std::string out;
  for (int row = r.top; row <= r.bottom; ++row) {
    std::string chars, attrs;
    for (int col = r.left; col <= r.right; ++col) {
      const Cell& cell = console.grid()[(row - 1) * kColumns + (col - 1)];
      chars += cell.ch >= 32 && cell.ch < 127 ? static_cast<char>(cell.ch) : '~';
      attrs += Letter(legend, cell.attr);
    }
    out += chars + "|" + attrs + "\n";
  }
  return out;
}

// Fills the whole screen, so that a write outside a window shows.
inline void Fill(Console& console, char ch = '#', uint8_t attr = 0x70) {
  for (Cell& cell : console.grid()) cell = Cell{static_cast<uint8_t>(ch), attr};
}

// "row,column" of a window's cursor, 1-based as GetCursor gives it.
inline std::string CursorOf(const Console& console, int handle) {
  int row = 0, col = 0;
  console.GetCursor(handle, row, col);
  return std::to_string(row) + "," + std::to_string(col);
}

// The small layout of these tests: window 1 is 6 columns by 3 rows (rows 2-4,
// columns 3-8), window 2 is 20 columns by 2 rows (rows 6-7, columns 2-21),
// both blank, on a screen full of filler.
inline constexpr Region kAroundWindow1{1, 1, 5, 10};
inline constexpr Region kAroundWindow2{5, 1, 8, 22};

inline void SetUpSmallWindows(Console& console) {
  Fill(console);
  console.DefineWindow(1, 0, 2, 3, 4, 8);
  console.DefineWindow(2, 0, 6, 2, 7, 21);
  console.ClearWindow(1);
  console.ClearWindow(2);
}

// The picture of kAroundWindow1 expected when window 1's three rows are `rows`,
// each "chars|attrs" with 6 characters and 6 attribute letters.
inline std::string Framed(const std::vector<std::string>& rows) {
  std::string out = "##########|##########\n";
  for (const std::string& row : rows) {
    out += "##" + row.substr(0, 6) + "##|##" + row.substr(7) + "##\n";
  }
  return out + "##########|##########\n";
}

}  // namespace lex::console::testing
