// The sysop's local screen: an 80x25 grid of cells (character, attribute),
// two windows on it (1 = main, 2 = status), the write algorithm with control
// bytes, wrapping and scrolling, and the ANSI interpreter. Pure logic: it never
// touches a descriptor. kit/console/terminal shows the grid.
//
// There is no video memory here: display page 0 is grid(), the screen the sysop
// sees; pages 1-3 exist only inside the console (a window defined on one of them
// writes there, out of sight, as on a PC whose active page is 0).
#pragma once
#include <array>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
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
// DefineWindow with a rectangle that is empty or leaves the screen.
constexpr int16_t kBadRectangle = -12;

// Where a window's ANSI interpreter is: in plain text, just after an ESC, or
// inside a control sequence (after ESC [).
enum class AnsiState : uint8_t { kText, kAfterEscape, kInSequence };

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
  AnsiState ansiState = AnsiState::kText;
  bool defined() const { return topRow != 0xFF; }
};

class Console {
 public:
  Console();

  // Window operations: handle first, 1-based absolute rows and columns.
  // A DefineWindow that fails (-10, -12) leaves the window undefined, so it has
  // to be defined again before use; SetCursor and ClearWindow on an undefined
  // window do nothing and give -11.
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

  // The screen (page 0), row after row. Rows a scroll turned are put back
  // in order first, so take it afresh after any write.
  const Grid& grid() const;
  Grid& grid();
  // Row `row` (0-based) of the screen, its kColumns cells, as it stands.
  const Cell* RowCells(int row) const { return screen_.Row(row); }
  // Changes whenever screen row `row` (0-based) may hold something else: a
  // write that changed a cell of it, a scroll across it, grid() handed out
  // for writing. The same stamp later means the row holds what it held.
  uint64_t RowStamp(int row) const { return screen_.stamps[screen_.rowAt[row]]; }
  const ConsoleWindow& window(int handle) const { return windows_[handle - 1]; }
  ConsoleWindow& window(int handle) { return windows_[handle - 1]; }
  // The window whose cursor moved last owns the hardware cursor (0-based).
  int hardwareRow() const { return hwRow_; }
  int hardwareCol() const { return hwCol_; }
  // Bumped (once per operation) whenever a cell of grid() or the hardware
  // cursor really changed; the renderer compares it to decide whether to look
  // at the grid at all.
  uint64_t version() const { return version_; }
  // For code that changes grid() directly (restoring a saved screen).
  void MarkChanged() { ++version_; }
  // Called for BEL. Unset: the beep is silent.
  std::function<void()> onBeep;

  // The row r (0-based) of grid() as its 80 characters; "" outside the screen.
  std::string RowText(int row) const;

 private:
  // A page's cells, and which stored row shows each row of the page: a
  // scroll of a window as wide as the screen turns that order instead of
  // moving the cells of every row.
  struct Page {
    Page();
    Cell* Row(int row) { return &cells[rowAt[row] * kColumns]; }
    const Cell* Row(int row) const { return &cells[rowAt[row] * kColumns]; }
    void PutRowsInOrder();
    Grid cells{};
    std::array<uint8_t, kRows> rowAt{};
    // Per stored row, a number no other content of any row had: what a row
    // holds is told by its stamp alone, wherever the row stands.
    std::array<uint64_t, kRows> stamps{};
    bool inOrder = true;
  };

  static bool ValidHandle(int handle) { return handle == 1 || handle == 2; }
  Page& PageOf(const ConsoleWindow& w) { return w.page == 0 ? screen_ : hiddenPages_[w.page - 1]; }
  void Store(Page& g, int row, int col, Cell cell);
  void PutCells(Page& g, int row, int col, const Cell* cells, int count);
  void CopyCells(Page& g, int toRow, int fromRow, int col, int count);
  void ScrollRows(Page& g, int top, int bottom);
  void ScreenRowChanged(int row) {
    screen_.stamps[screen_.rowAt[row]] = ++lastStamp_;
    changed_ = true;
  }
  void Blank(ConsoleWindow& w, int row, int fromCol, int toCol);
  void Clear(ConsoleWindow& w);
  void LineFeed(ConsoleWindow& w);
  void EndOfLine(ConsoleWindow& w, uint8_t lastByte);
  void WrapWord(ConsoleWindow& w);
  void Tab(ConsoleWindow& w);
  void WriteCell(ConsoleWindow& w, uint8_t byte);
  void WriteRun(ConsoleWindow& w, const uint8_t* bytes, size_t count);
  void Interpret(ConsoleWindow& w, uint8_t byte);
  void PerformFinal(ConsoleWindow& w, uint8_t final);
  void MoveCursor(ConsoleWindow& w, int row, int col);
  void MoveHardwareCursor(const ConsoleWindow& w);
  void Commit();

  mutable Page screen_;  // grid() puts its rows in order
  uint64_t lastStamp_ = 0;
  std::array<Page, 3> hiddenPages_{};
  std::array<ConsoleWindow, 2> windows_{};
  int hwRow_ = 0, hwCol_ = 0;
  uint64_t version_ = 0;
  bool changed_ = false;  // a visible cell or the hardware cursor changed in this operation
};

}  // namespace lex::console
