/*
 * Turns strings written to one of two windows into character-and-attribute cells on 25-row,
 * 80-column pages, handling control bytes, word wrap, scrolling and, per window, ANSI escape
 * sequences. WriteString is the entry point: runs of ordinary bytes go through WriteRun, other
 * bytes through the control-byte switch or the ANSI state machine in Interpret and PerformFinal,
 * and every cell change funnels into Store or PutCells. For page 0 those give the row a fresh
 * stamp and set changed_, and Commit, called at the end of each public operation, turns changed_
 * into a single version step. Full-width scrolls only rotate a page's row order, which grid()
 * restores before handing the cells out.
 */
#include "kit/console/console.h"

#include <algorithm>
#include <bit>
#include <cstring>
#ifdef __SSE2__
#include <emmintrin.h>
#endif

#include "kit/system/dos.h"
#include "kit/system/pc_vocabulary.h"

namespace lex::console {
namespace {

// WriteString acts on these control bytes itself; any other byte below 0x20 becomes a visible
// cell.
constexpr uint8_t kBell = 7;
constexpr uint8_t kBackspace = 8;
constexpr uint8_t kTab = 9;
constexpr uint8_t kLineFeed = 10;
constexpr uint8_t kFormFeed = 12;
constexpr uint8_t kReturn = 13;
constexpr uint8_t kEscape = 27;
constexpr uint8_t kBlank = ' ';
// Highest index into ansiParams: further ';' bytes do not advance, so digits after a tenth ';'
// keep adding to the last parameter.
constexpr int kLastParam = 9;

static_assert(sizeof(Cell) == 2, "cells are copied and compared as bytes");

// Bytes that end a run of plain cells: the ones WriteString performs itself,
// and for an ANSI window also ESC, which starts a sequence.
struct RunStops {
  bool plain[256] = {};
  bool ansi[256] = {};
  constexpr RunStops() {
    for (uint8_t b : {kBell, kBackspace, kTab, kLineFeed, kFormFeed, kReturn}) plain[b] = ansi[b] = true;
    ansi[kEscape] = true;
  }
};
// Built at compile time; WriteString picks the plain or ansi table per window.
constexpr RunStops kStops;
// Checks that every stop byte is below 0x20, which RunEnd's vector path depends on because it only
// looks up bytes that test as control bytes.
constexpr bool OnlyControlBytesStop() {
  for (int b = 0x20; b < 256; ++b)
    if (kStops.ansi[b]) return false;
  return true;
}
static_assert(OnlyControlBytesStop(), "RunEnd looks at control bytes alone");

// The first byte from `p` on that ends a run of plain cells, or `end`. Text
// is nearly all printable: sixteen bytes at a time are checked for a control
// byte, and only those are looked up.
const uint8_t* RunEnd(const uint8_t* p, const uint8_t* end, const bool* stops) {
#ifdef __SSE2__
  // min(byte, 0x1F) equals the byte exactly when the unsigned byte is 0x00..0x1F, so the movemask
  // marks the control bytes among the sixteen loaded.
  const __m128i lastControl = _mm_set1_epi8(0x1F);
  // Whole 16-byte blocks only; the remainder, or all of the text without SSE2, goes through the
  // byte loop below.
  for (; end - p >= 16; p += 16) {
    const __m128i bytes = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
    auto controls =
        static_cast<unsigned>(_mm_movemask_epi8(_mm_cmpeq_epi8(_mm_min_epu8(bytes, lastControl), bytes)));
    // Set bits are visited lowest first, so the earliest stop is returned; control bytes that are
    // not stops, such as byte 1, are passed over.
    for (; controls != 0; controls &= controls - 1) {
      const int at = std::countr_zero(controls);
      if (stops[p[at]]) return p + at;
    }
  }
#endif
  while (p < end && !stops[*p]) ++p;
  return p;
}

// Applies one SGR parameter to a PC attribute byte: low three bits foreground, 0x08 bright, 0x70
// background, 0x80 blink.
uint8_t ApplySgr(uint8_t attr, uint16_t v) {
  switch (v) {
    case 0:
      // 0 resets to attribute 7 outright, dropping bright, blink and the background.
      return 7;
    case 1:
      return attr | 0x08;
    case 2:
      return attr & ~0x08;
    case 4:
      // 4 replaces the foreground with colour 1 and keeps everything else.
      return (attr & ~0x07) | 1;
    case 5:
      return attr | 0x80;
    case 7:
      // Swaps foreground and background and keeps bright and blink. Example: 0x1E gives 0x08 |
      // 0x60 | 0x01 = 0x69.
      return (attr & 0x88) | ((attr & 0x07) << 4) | ((attr >> 4) & 0x07);
    case 8:
      return 0;
    default:
      break;
  }
  // The ANSI index goes through PcColourFromAnsi; bright, blink and the other colour are kept.
  if (v >= 30 && v <= 37) return (attr & ~0x07) | sys::PcColourFromAnsi(v - 30);
  if (v >= 40 && v <= 47) return (attr & ~0x70) | (sys::PcColourFromAnsi(v - 40) << 4);
  // Any other parameter, such as 3 or 39, leaves the attribute as it was.
  return attr;
}

}  // namespace

Console::Console() = default;

// Each stored row starts out showing the same page row, matching inOrder's initial true.
Console::Page::Page() {
  for (int r = 0; r < kRows; ++r) rowAt[r] = static_cast<uint8_t>(r);
}

// Copies rows into a fresh grid in display order and carries each row's stamp with it, so RowStamp
// answers the same before and after; rowAt is the identity afterwards.
void Console::Page::PutRowsInOrder() {
  if (inOrder) return;
  Grid ordered;
  std::array<uint64_t, kRows> orderedStamps{};
  for (int r = 0; r < kRows; ++r) {
    std::memcpy(&ordered[r * kColumns], Row(r), kColumns * sizeof(Cell));
    orderedStamps[r] = stamps[rowAt[r]];
    rowAt[r] = static_cast<uint8_t>(r);
  }
  cells = ordered;
  stamps = orderedStamps;
  inOrder = true;
}

// Even the const overload may reorder rows, which is why screen_ is mutable; stamps survive
// because each row keeps its content.
const Grid& Console::grid() const {
  screen_.PutRowsInOrder();
  return screen_.cells;
}

Grid& Console::grid() {
  screen_.PutRowsInOrder();
  // Writable access can change any row without passing Store, so every row gets a new stamp; the
  // version is left to MarkChanged.
  for (auto& stamp : screen_.stamps) stamp = ++lastStamp_;
  return screen_.cells;
}

// ---- cell access -------------------------------------------------------------

void Console::Store(Page& g, int row, int col, Cell cell) {
  // Only a real change counts: writing the same character and attribute neither restamps the row
  // nor marks the operation as changed.
  Cell& at = g.Row(row)[col];
  if (at == cell) return;
  at = cell;
  // Hidden pages are never shown, so their changes bump no stamp and no version.
  if (&g == &screen_) ScreenRowChanged(row);
}

// Cells of one row: compared and stored whole.
void Console::PutCells(Page& g, int row, int col, const Cell* cells, int count) {
  Cell* at = g.Row(row) + col;
  // One memcmp decides for the whole piece; Cell is two bytes, per the static_assert, so byte
  // comparison matches operator==.
  if (std::memcmp(at, cells, count * sizeof(Cell)) == 0) return;
  std::memcpy(at, cells, count * sizeof(Cell));
  if (&g == &screen_) ScreenRowChanged(row);
}

void Console::CopyCells(Page& g, int toRow, int fromRow, int col, int count) {
  // toRow and fromRow are different page rows and so different stored rows, which keeps memcpy's
  // ranges apart.
  PutCells(g, toRow, col, g.Row(fromRow) + col, count);
}

// Rows top..bottom move up one, the top row's cells going to the bottom (to
// be blanked there): only the order of the rows changes.
void Console::ScrollRows(Page& g, int top, int bottom) {
  if (top == bottom) return;
  // Example: top 0, bottom 24 turns rowAt {0,1,...,24} into {1,...,24,0}, so the old top row's
  // storage now shows row 24, which LineFeed blanks next.
  std::rotate(&g.rowAt[top], &g.rowAt[top + 1], &g.rowAt[bottom + 1]);
  g.inOrder = false;
  if (&g == &screen_) changed_ = true;  // the rows keep their stamps: they hold what they held
}

void Console::Blank(ConsoleWindow& w, int row, int fromCol, int toCol) {
  Cell blanks[kColumns];
  // toCol is inclusive; blanks has kColumns cells, enough for any window row.
  const int count = toCol - fromCol + 1;
  std::fill_n(blanks, count, Cell{kBlank, w.attribute});
  PutCells(PageOf(w), row, fromCol, blanks, count);
}

// Keeps hwRow_ and hwCol_ in step with the window, and counts a move as a change so that a
// cursor-only write still bumps the version at Commit.
void Console::MoveHardwareCursor(const ConsoleWindow& w) {
  // Only page 0 is on screen; a hidden page's cursor is not the one shown.
  if (w.page != 0 || (hwRow_ == w.cursorRow && hwCol_ == w.cursorCol)) return;
  hwRow_ = w.cursorRow;
  hwCol_ = w.cursorCol;
  changed_ = true;
}

// Called once at the end of each public operation, so many cell changes in one WriteString make a
// single version step.
void Console::Commit() {
  if (!changed_) return;
  changed_ = false;
  ++version_;
}

// ---- the write algorithm -----------------------------------------------------

void Console::Clear(ConsoleWindow& w) {
  // Blanks take the window's current attribute, so a clear also paints the background colour.
  for (int r = w.topRow; r <= w.bottomRow; ++r) Blank(w, r, w.leftCol, w.rightCol);
  w.cursorRow = w.topRow;
  w.cursorCol = w.leftCol;
  MoveHardwareCursor(w);
}

// At the bottom row the window scrolls and the cursor stays there; the column is left to the
// caller.
void Console::LineFeed(ConsoleWindow& w) {
  if (w.cursorRow < w.bottomRow) {
    ++w.cursorRow;
    return;
  }
  Page& g = PageOf(w);
  const int width = w.rightCol - w.leftCol + 1;
  // A window spanning all 80 columns can rotate whole stored rows; a narrower one copies its own
  // columns row by row so the cells beside it stay put.
  if (width == kColumns) {
    ScrollRows(g, w.topRow, w.bottomRow);
  } else {
    for (int r = w.topRow; r < w.bottomRow; ++r) CopyCells(g, r, r + 1, w.leftCol, width);
  }
  Blank(w, w.bottomRow, w.leftCol, w.rightCol);
}

// The cursor has just passed the right column after writing lastByte.
void Console::EndOfLine(ConsoleWindow& w, uint8_t lastByte) {
  // Word wrap applies only when the byte that filled the last column is not a blank; a line ending
  // in a blank just moves on.
  if (w.wordWrap != 0 && lastByte != kBlank) {
    WrapWord(w);
    return;
  }
  w.cursorCol = w.leftCol;
  LineFeed(w);
}

// Carries the unfinished word at the end of the cursor's row to the start of
// the next row. The word is lifted out before the line feed, so a scroll (even
// of a one-row window) cannot lose it.
void Console::WrapWord(ConsoleWindow& w) {
  Page& g = PageOf(w);
  const int row = w.cursorRow;
  int space = -1;
  // Scans right to left and stops before leftCol, so a blank only in the window's first column is
  // not used as a break.
  for (int c = w.rightCol; c > w.leftCol; --c) {
    if (g.Row(row)[c].ch == kBlank) {
      space = c;
      break;
    }
  }
  w.cursorCol = w.leftCol;
  if (space < 0) {  // one long word: it stays split
    LineFeed(w);
    return;
  }
  // Example: a window over columns 0..79 with a blank at 75 gives n = 4; cells 76..79 move to the
  // next row and the cursor lands at leftCol + 4.
  const int n = w.rightCol - space;
  Cell word[kColumns];
  std::memcpy(word, g.Row(row) + space + 1, n * sizeof(Cell));
  // The word's old cells are blanked on the row it leaves.
  Blank(w, row, space + 1, w.rightCol);
  LineFeed(w);
  // Store goes by page row, so after a scroll these cells land on the new bottom row.
  for (int i = 0; i < n; ++i) Store(g, w.cursorRow, w.leftCol + i, word[i]);
  w.cursorCol = static_cast<uint8_t>(w.leftCol + n);
}

// Tab stops every tabWidth columns from the window's left edge.
void Console::Tab(ConsoleWindow& w) {
  // A tabWidth of 0 is treated as 1, which keeps the division below defined.
  const int width = std::max<int>(1, w.tabWidth);
  // Always advances at least one column. Example: leftCol 10, width 8, cursor 13 gives (3/8+1)*8 =
  // 8, so column 18; a cursor already at 18 goes to 26.
  const int col = w.leftCol + ((w.cursorCol - w.leftCol) / width + 1) * width;
  if (col <= w.rightCol) {
    w.cursorCol = static_cast<uint8_t>(col);
    return;
  }
  // A stop past rightCol starts the next line instead.
  w.cursorCol = w.leftCol;
  LineFeed(w);
}

void Console::WriteCell(ConsoleWindow& w, uint8_t byte) {
  Store(PageOf(w), w.cursorRow, w.cursorCol, Cell{byte, w.attribute});
  // At rightCol the cursor does not advance; EndOfLine chooses between a plain new line and a word
  // wrap.
  if (w.cursorCol < w.rightCol) {
    ++w.cursorCol;
  } else {
    EndOfLine(w, byte);
  }
}

// The fast path: bytes that all become cells, copied a row piece at a time.
void Console::WriteRun(ConsoleWindow& w, const uint8_t* bytes, size_t count) {
  Page& g = PageOf(w);
  const uint8_t attr = w.attribute;
  while (count > 0) {
    // Room runs from the cursor to the window's right column inclusive, so a piece never spills
    // past the window.
    const size_t room = w.rightCol - w.cursorCol + 1;
    const size_t take = std::min(count, room);
    Cell cells[kColumns];
    for (size_t i = 0; i < take; ++i) cells[i] = Cell{bytes[i], attr};
    PutCells(g, w.cursorRow, w.cursorCol, cells, static_cast<int>(take));
    bytes += take;
    count -= take;
    // If the run ended mid-row, the cursor sits just after it; if it filled the row, the last byte
    // written decides about wrapping, as in WriteCell.
    if (take < room) {
      w.cursorCol = static_cast<uint8_t>(w.cursorCol + take);
    } else {
      w.cursorCol = w.rightCol;
      EndOfLine(w, bytes[-1]);
    }
  }
}

// ---- the ANSI interpreter ----------------------------------------------------

void Console::Interpret(ConsoleWindow& w, uint8_t byte) {
  // The state is kept per window, so a sequence split across two WriteString calls resumes where
  // it stopped.
  switch (w.ansiState) {
    case AnsiState::kText:
      if (byte != kEscape) {
        WriteCell(w, byte);
        return;
      }
      w.ansiState = AnsiState::kAfterEscape;
      // Parameters restart at zero for each sequence, so an omitted parameter reads as 0.
      std::fill(std::begin(w.ansiParams), std::end(w.ansiParams), 0);
      w.ansiParamIndex = 0;
      return;
    case AnsiState::kAfterEscape:
      if (byte == '[') {
        w.ansiState = AnsiState::kInSequence;
        return;
      }
      w.ansiState = AnsiState::kText;  // the ESC is dropped, the byte shown
      WriteCell(w, byte);
      return;
    case AnsiState::kInSequence:
      break;
  }
  if (byte == '=') return;  // ESC [ = 7 h means ESC [ 7 h
  if (byte == ';') {
    if (w.ansiParamIndex < kLastParam) ++w.ansiParamIndex;
    return;
  }
  if (byte >= '0' && byte <= '9') {
    uint16_t& p = w.ansiParams[w.ansiParamIndex];
    // Digits accumulate in decimal: '1' then '2' give 12.
    p = static_cast<uint16_t>(p * 10 + (byte - '0'));
    return;
  }
  // Any other byte ends the sequence, even an unknown one, and the state returns to text first so
  // that a cell PerformFinal writes is ordinary text.
  w.ansiState = AnsiState::kText;
  PerformFinal(w, byte);
}

void Console::MoveCursor(ConsoleWindow& w, int row, int col) {
  // Clamping keeps the cursor inside the window whatever is asked; for example, a move up 99 rows
  // stops at topRow.
  w.cursorRow = static_cast<uint8_t>(std::clamp<int>(row, w.topRow, w.bottomRow));
  w.cursorCol = static_cast<uint8_t>(std::clamp<int>(col, w.leftCol, w.rightCol));
}

void Console::PerformFinal(ConsoleWindow& w, uint8_t final) {
  // Cursor moves use the last parameter given, with 0 or absent meaning 1: ESC[5A moves up five
  // rows, ESC[A one.
  const int last = w.ansiParams[w.ansiParamIndex];
  const int count = last == 0 ? 1 : last;
  switch (final) {
    case 'A':
      MoveCursor(w, w.cursorRow - count, w.cursorCol);
      break;
    case 'B':
      MoveCursor(w, w.cursorRow + count, w.cursorCol);
      break;
    case 'C':
      MoveCursor(w, w.cursorRow, w.cursorCol + count);
      break;
    case 'D':
      MoveCursor(w, w.cursorRow, w.cursorCol - count);
      break;
    // Row and column are 1-based with 0 taken as 1, then clamped into the window.
    case 'H':
    case 'f':
      // Screen coordinates, not window ones.
      MoveCursor(w, std::max<int>(w.ansiParams[0], 1) - 1, std::max<int>(w.ansiParams[1], 1) - 1);
      break;
    case 's':
      // Saved per window; 'u' goes through MoveCursor, so the restored position is clamped to the
      // window as it is now.
      w.savedRow = w.cursorRow;
      w.savedCol = w.cursorCol;
      break;
    case 'u':
      MoveCursor(w, w.savedRow, w.savedCol);
      break;
    case 'J':
      // Only ESC[2J clears; any other J form shows the final byte as a cell.
      if (last == 2) {
        Clear(w);
      } else {
        WriteCell(w, final);
      }
      break;
    case 'K':
      // Erases from the cursor to the window's right edge in the current attribute; the cursor
      // stays where it is.
      Blank(w, w.cursorRow, w.cursorCol, w.rightCol);
      break;
    case 'h':
      // Only parameter 7 turns wrapping on, while any 'l' turns it off.
      if (last == 7) w.wordWrap = 1;
      break;
    case 'l':
      w.wordWrap = 0;
      break;
    case 'm':
      // Parameters apply in order, so ESC[0;1;44m resets, sets bright, then sets the background
      // from ANSI colour 4.
      for (int i = 0; i <= w.ansiParamIndex; ++i) w.attribute = ApplySgr(w.attribute, w.ansiParams[i]);
      break;
    default:
      WriteCell(w, final);
      break;
  }
}

// ---- window operations -------------------------------------------------------

int16_t Console::DefineWindow(int handle, int page, int top, int left, int bottom, int right) {
  if (!ValidHandle(handle)) return kBadHandle;
  ConsoleWindow& w = window(handle);
  // Checked as given, 1-based: the rectangle must be non-empty and lie within rows 1..25 and
  // columns 1..80.
  const bool pageOk = page >= 0 && page <= 3;
  const bool rectOk =
      top >= 1 && top <= bottom && bottom <= kRows && left >= 1 && left <= right && right <= kColumns;
  if (!pageOk || !rectOk) {
    // 0xFF in topRow is what defined() tests, so the window stays undefined until a DefineWindow
    // succeeds.
    w.topRow = 0xFF;
    w.page = 0;
    // A bad page is reported even when the rectangle is bad too.
    return pageOk ? kBadRectangle : kBadPage;
  }
  w.page = static_cast<uint8_t>(page);
  // Stored 0-based and inclusive, as every write routine expects.
  w.topRow = static_cast<uint8_t>(top - 1);
  w.leftCol = static_cast<uint8_t>(left - 1);
  w.bottomRow = static_cast<uint8_t>(bottom - 1);
  w.rightCol = static_cast<uint8_t>(right - 1);
  w.cursorRow = w.topRow;
  w.cursorCol = w.leftCol;
  MoveHardwareCursor(w);
  // Defining writes no cells, so only a moved hardware cursor can make Commit bump the version.
  Commit();
  return kOk;
}

int16_t Console::EnableAnsi(int handle) {
  if (!ValidHandle(handle)) return kBadHandle;
  ConsoleWindow& w = window(handle);
  // Setting kText drops any half-read sequence.
  w.ansi = true;
  w.ansiState = AnsiState::kText;
  return kOk;
}

int16_t Console::WriteString(int handle, std::string_view text) {
  if (!ValidHandle(handle)) return kBadHandle;
  ConsoleWindow& w = window(handle);
  // An empty write only brings the hardware cursor to this window, and it returns kOk even for an
  // undefined window.
  if (text.empty()) {
    if (w.defined()) {
      MoveHardwareCursor(w);
      Commit();
    }
    return kOk;
  }
  if (!w.defined()) return kUndefinedWindow;

  // A plain window ends runs only at its own control bytes; an ANSI window also ends them at ESC.
  const bool* stops = w.ansi ? kStops.ansi : kStops.plain;
  const auto* p = reinterpret_cast<const uint8_t*>(text.data());
  const auto* end = p + text.size();
  while (p < end) {
    // Runs are taken only in plain text; inside a sequence every byte, printable ones included,
    // must go through Interpret.
    if (w.ansiState == AnsiState::kText || !w.ansi) {
      const uint8_t* runEnd = RunEnd(p, end, stops);
      // runEnd == p means the byte at p is a stop or the parser is mid-sequence; that byte is
      // handled on its own below.
      if (runEnd > p) {
        WriteRun(w, p, runEnd - p);
        p = runEnd;
        continue;
      }
    }
    const uint8_t byte = *p++;
    switch (byte) {
      // These control bytes act even in the middle of an ANSI sequence, which stays open.
      case kReturn:
        w.cursorCol = w.leftCol;
        break;
      case kBell:
        // Without an onBeep handler, BEL does nothing.
        if (onBeep) onBeep();
        break;
      case kBackspace:
        // Backspace only moves the cursor: it erases nothing and stops at leftCol.
        if (w.cursorCol > w.leftCol) --w.cursorCol;
        break;
      case kTab:
        Tab(w);
        break;
      case kLineFeed:
        LineFeed(w);
        break;
      case kFormFeed:
        Clear(w);
        break;
      default:
        if (w.ansi) {
          Interpret(w, byte);
        } else {
          WriteCell(w, byte);
        }
        break;
    }
  }
  // The hardware cursor follows the window that wrote last, when that window is on page 0.
  MoveHardwareCursor(w);
  Commit();
  return kOk;
}

int16_t Console::GetCursor(int handle, int& row, int& column) const {
  if (!ValidHandle(handle)) return kBadHandle;
  const ConsoleWindow& w = window(handle);
  // Returned 1-based; there is no defined() check, so an undefined window reports its stored
  // fields.
  row = w.cursorRow + 1;
  column = w.cursorCol + 1;
  return kOk;
}

int16_t Console::SetCursor(int handle, int row, int column) {
  if (!ValidHandle(handle)) return kBadHandle;
  ConsoleWindow& w = window(handle);
  if (!w.defined()) return kUndefinedWindow;
  // 1-based in, so clamp before converting to keep huge values from wrapping.
  MoveCursor(w, std::clamp(row, 0, kRows) - 1, std::clamp(column, 0, kColumns) - 1);
  MoveHardwareCursor(w);
  Commit();
  return kOk;
}

int16_t Console::ClearWindow(int handle) {
  if (!ValidHandle(handle)) return kBadHandle;
  ConsoleWindow& w = window(handle);
  if (!w.defined()) return kUndefinedWindow;
  Clear(w);
  Commit();
  return kOk;
}

int16_t Console::SetAttribute(int handle, int attribute) {
  if (!ValidHandle(handle)) return kBadHandle;
  // Only the low byte is kept, and it applies to cells written afterwards, not to those already
  // there.
  window(handle).attribute = static_cast<uint8_t>(attribute);
  return kOk;
}

// ---- kit operations ----------------------------------------------------------

void Console::LocalLocate(int row, int column) { SetCursor(currentWindow, row, column); }

// Pads with blanks from the cursor up to the given 1-based column; nothing is written when the
// cursor is already at or past it.
void Console::LocalPadTo(int column) {
  int row = 0, col = 0;
  if (GetCursor(currentWindow, row, col) != kOk) return;
  // Written in pieces: the count comes from the caller and may be large.
  static constexpr char kSpaces[] =
      "                                                                                ";
  constexpr int kPiece = sizeof(kSpaces) - 1;
  // Example: column 200 with the cursor at column 1 writes 80, 80 and 39 blanks; int64_t keeps
  // column - col from overflowing.
  for (int64_t n = int64_t{column} - col; n > 0; n -= kPiece) {
    LocalWrite(std::string_view(kSpaces, static_cast<size_t>(std::min<int64_t>(n, kPiece))), 0);
  }
}

void Console::LocalColour(int foreground, int background) {
  // Converted with sys::MakeAttribute, and like SetAttribute it affects only later writes.
  SetAttribute(currentWindow, sys::MakeAttribute(foreground, background));
}

void Console::LocalWrite(std::string_view text, int lineEnd) {
  WriteString(currentWindow, text);
  // lineEnd 1 adds CR LF; any other value writes the text alone.
  if (lineEnd == 1) WriteString(currentWindow, "\r\n");
}

std::string Console::RowText(int row) const {
  // Reads through rowAt, so nothing is reordered and no stamp changes; attributes are left out.
  if (row < 0 || row >= kRows) return {};
  std::string text(kColumns, ' ');
  const Cell* cells = screen_.Row(row);
  for (int c = 0; c < kColumns; ++c) text[c] = static_cast<char>(cells[c].ch);
  return text;
}

}  // namespace lex::console
