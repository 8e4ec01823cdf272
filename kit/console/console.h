// The sysop's local screen: an 80x25 grid of cells (character, attribute),
// two windows on it (1 = main, 2 = status), the write algorithm with control
// bytes, wrapping and scrolling, and the ANSI interpreter. Pure logic: it never
// touches a descriptor. kit/console/terminal shows the grid.
#pragma once
#include <array>
#include <cstdint>
#include <functional>
#include <string_view>

namespace lex::console {

constexpr int kColumns = 80;
constexpr int kRows = 25;

struct Cell {
  uint8_t ch = ' ';
  uint8_t attr = 7;
  bool operator==(const Cell&) const = default;
};

using Grid = std::array<Cell, kColumns * kRows>;

// Status codes of the window operations.
constexpr int16_t kOk = 0;
constexpr int16_t kBadHandle = -1;
constexpr int16_t kBadPage = -10;
constexpr int16_t kUndefinedWindow = -11;

struct AnsiState;  // per-window interpreter state, defined in the implementation

struct ConsoleWindow {
  bool ansi = false;  // outputRoutine: false = PutCell, true = the ANSI interpreter
  uint8_t cursorCol = 0, cursorRow = 0;
  uint8_t page = 0;
  uint8_t topRow = 0xFF, leftCol = 0, bottomRow = 0, rightCol = 0;  // 0-based, inclusive
  uint8_t wordWrap = 0;
  uint8_t attribute = 7;
  uint8_t tabWidth = 8;
  uint16_t ansiParams[10] = {};
  uint8_t ansiParamIndex = 0;
  uint8_t savedRow = 0, savedCol = 0;
  uint8_t ansiState = 0;  // 0 normal, 1 after ESC, 2 inside a control sequence
  bool defined() const { return topRow != 0xFF; }
};

class Console {
 public:
  Console();

  // Window operations: handle first, 1-based absolute rows and columns.
  int16_t DefineWindow(int handle, int page, int top, int left, int bottom, int right);
  int16_t EnableAnsi(int handle);
  int16_t WriteString(int handle, std::string_view text);
  int16_t GetCursor(int handle, int& row, int& column) const;
  int16_t SetCursor(int handle, int row, int column);
  int16_t ClearWindow(int handle);
  int16_t SetAttribute(int handle, int attribute);

  // Kit operations, all on currentWindow.
  void LocalLocate(int row, int column);
  void LocalPadTo(int column);
  void LocalColour(int foreground, int background);
  void LocalWrite(std::string_view text, int lineEnd);

  int16_t currentWindow = 1;

  const Grid& grid() const { return grid_; }
  Grid& grid() { return grid_; }
  const ConsoleWindow& window(int handle) const { return windows_[handle - 1]; }
  ConsoleWindow& window(int handle) { return windows_[handle - 1]; }
  // The window whose cursor moved last owns the hardware cursor (0-based).
  int hardwareRow() const { return hwRow_; }
  int hardwareCol() const { return hwCol_; }
  // Bumped on every change of a cell or the hardware cursor; the renderer
  // compares it to decide whether to look at the grid at all.
  uint64_t version() const { return version_; }
  // Called for BEL. Unset: the beep is silent.
  std::function<void()> onBeep;

  // The row r (0-based) as text, for tests and tools.
  std::string RowText(int row) const;

 private:
  // helpers are the implementation's business
  friend struct ConsoleInternals;
  Grid grid_{};
  std::array<ConsoleWindow, 2> windows_{};
  int hwRow_ = 0, hwCol_ = 0;
  uint64_t version_ = 0;
};

}  // namespace lex::console
