#include "kit/console/terminal/renderer.h"

#include <algorithm>

#include "kit/system/cp437.h"
#include "kit/system/pc_vocabulary.h"

namespace lex::console {

namespace {

// A cheap row fingerprint; a collision only costs a missed scroll, never a
// wrong picture, because the cell comparison after the scroll is exact.
uint64_t RowHash(const uint32_t* cells, int n) {
  uint64_t h = 1469598103934665603ull;
  for (int i = 0; i < n; ++i) h = (h ^ cells[i]) * 1099511628211ull;
  return h;
}

}  // namespace

int SgrForeground(int pcColour) { return ((pcColour & 8) ? 90 : 30) + sys::AnsiColourFromPc(pcColour & 7); }
int SgrBackground(int pcColour) { return 40 + sys::AnsiColourFromPc(pcColour & 7); }

Renderer::Renderer() : shown_(kColumns * kRows, kUnknown) {}

void Renderer::SetSize(int rows, int columns) {
  rows_ = std::clamp(rows, 1, kRows);
  columns_ = std::clamp(columns, 1, kColumns);
  Invalidate();
}

void Renderer::Invalidate() { invalid_ = true; }

bool Renderer::HasWork(const Console& console) const {
  return invalid_ || bells_ || !rendered_ || console.version() != lastVersion_;
}

std::string Renderer::Render(const Console& console) {
  if (!HasWork(console)) return {};
  ScrollBlock block;
  const ConsoleWindow& main = console.window(1);
  if (main.defined() && main.leftCol == 0 && main.rightCol == kColumns - 1)
    block = {main.topRow, main.bottomRow};
  rendered_ = true;
  lastVersion_ = console.version();
  return Render(console.grid(), console.hardwareRow(), console.hardwareCol(), block);
}

std::string Renderer::Render(const Grid& grid, int cursorRow, int cursorCol, ScrollBlock block) {
  out_.clear();
  if (bells_) out_ += '\a';
  bells_ = false;
  if (invalid_) {
    // Clear first so nothing outside the grid is left on a larger terminal.
    std::fill(shown_.begin(), shown_.end(), kUnknown);
    out_ += "\x1b[0m\x1b[2J";
    attr_ = -1;
    row_ = col_ = -1;
    invalid_ = false;
  } else if (block.top >= 0 && block.bottom > block.top && block.bottom < rows_) {
    Scroll(grid, block);
  }
  for (int r = 0; r < rows_; ++r) {
    for (int c = 0; c < columns_; ++c) {
      const int i = r * kColumns + c;
      const Cell cell = grid[i];
      if (shown_[i] == Pack(cell)) continue;
      MoveTo(grid, r, c);
      SetAttribute(cell.attr);
      Put(cell.ch);
      shown_[i] = Pack(cell);
    }
  }
  const int wantRow = std::clamp(cursorRow, 0, rows_ - 1);
  const int wantCol = std::clamp(cursorCol, 0, columns_ - 1);
  if (wantRow != row_ || wantCol != col_) MoveTo(grid, wantRow, wantCol);
  return out_;
}

// When the rows of the block have moved up by k, a scroll inside a margin
// region costs a few bytes where a redraw costs the whole block.
void Renderer::Scroll(const Grid& grid, ScrollBlock block) {
  const int height = block.bottom - block.top + 1;
  uint64_t now[kRows], was[kRows];
  uint32_t row[kColumns];
  for (int r = block.top; r <= block.bottom; ++r) {
    for (int c = 0; c < columns_; ++c) row[c] = Pack(grid[r * kColumns + c]);
    now[r] = RowHash(row, columns_);
    was[r] = RowHash(&shown_[r * kColumns], columns_);
  }
  int same = 0;
  for (int r = block.top; r <= block.bottom; ++r) same += now[r] == was[r];
  if (same == height) return;
  int bestShift = 0, bestSame = same;
  for (int k = 1; k < height; ++k) {
    int matched = 0;
    for (int r = block.top; r + k <= block.bottom; ++r) matched += now[r] == was[r + k];
    if (matched > bestSame) bestShift = k, bestSame = matched;
  }
  // A scroll is worth it when it saves at least two rows of drawing.
  if (bestShift == 0 || bestSame < same + 2) return;

  out_ += "\x1b[";
  AppendNumber(block.top + 1);
  out_ += ';';
  AppendNumber(block.bottom + 1);
  out_ += "r\x1b[";
  AppendNumber(block.bottom + 1);
  out_ += "H";
  out_.append(bestShift, '\n');
  out_ += "\x1b[r";  // also homes the cursor
  row_ = col_ = 0;
  auto first = shown_.begin() + block.top * kColumns;
  std::copy(first + bestShift * kColumns, shown_.begin() + (block.bottom + 1) * kColumns, first);
  // The new rows were blanked in whatever colour the terminal fancies.
  std::fill(shown_.begin() + (block.bottom + 1 - bestShift) * kColumns,
            shown_.begin() + (block.bottom + 1) * kColumns, kUnknown);
}

void Renderer::MoveTo(const Grid& grid, int row, int col) {
  if (row == row_ && col == col_) return;
  if (row == row_ && col_ >= 0 && col > col_) {
    // A short gap of unchanged plain cells in the current colour is cheaper
    // to write again than to jump over.
    const int gap = col - col_;
    if (gap <= 3) {
      bool plain = true;
      for (int c = col_; c < col && plain; ++c) {
        const Cell cell = grid[row * kColumns + c];
        plain = cell.attr == attr_ && cell.ch >= 0x20 && cell.ch < 0x7F;
      }
      if (plain) {
        for (int c = col_; c < col; ++c) out_ += static_cast<char>(grid[row * kColumns + c].ch);
        col_ = col;
        return;
      }
    }
    out_ += "\x1b[";
    if (gap > 1) AppendNumber(gap);
    out_ += 'C';
  } else if (col == 0 && row_ >= 0 && row == row_ + 1) {
    out_ += "\r\n";  // never at the bottom margin: row_ < rows_ - 1 here
  } else {
    out_ += "\x1b[";
    if (row > 0 || col > 0) AppendNumber(row + 1);
    if (col > 0) {
      out_ += ';';
      AppendNumber(col + 1);
    }
    out_ += 'H';
  }
  row_ = row;
  col_ = col;
}

void Renderer::SetAttribute(uint8_t attr) {
  if (attr == attr_) return;
  const int fg = SgrForeground(attr & 0x0F);
  const int bg = SgrBackground((attr >> 4) & 7);
  const bool blink = attr & 0x80;
  out_ += "\x1b[";
  if (attr_ < 0) {
    out_ += "0;";
    AppendNumber(fg);
    out_ += ';';
    AppendNumber(bg);
    if (blink) out_ += ";5";
  } else {
    const int oldFg = SgrForeground(attr_ & 0x0F);
    const int oldBg = SgrBackground((attr_ >> 4) & 7);
    const bool oldBlink = attr_ & 0x80;
    bool first = true;
    auto param = [&](int v) {
      if (!first) out_ += ';';
      first = false;
      AppendNumber(v);
    };
    if (fg != oldFg) param(fg);
    if (bg != oldBg) param(bg);
    if (blink != oldBlink) param(blink ? 5 : 25);
  }
  out_ += 'm';
  attr_ = attr;
}

void Renderer::Put(uint8_t ch) {
  out_ += sys::Cp437Glyph(ch);
  // With autowrap off the cursor sticks at the last column; not every
  // terminal agrees, so its place is taken as unknown there.
  if (++col_ >= columns_) col_ = -1;
}

void Renderer::AppendNumber(int n) {
  char buf[12];
  int len = 0;
  do {
    buf[len++] = static_cast<char>('0' + n % 10);
    n /= 10;
  } while (n > 0);
  while (len > 0) out_ += buf[--len];
}

namespace {

constexpr char kEsc = 0x1b;

// How many bytes the escape string at the start of `rest` takes (at least 1).
size_t EscapeLength(std::string_view rest) {
  if (rest.size() < 2) return rest.size();
  const char kind = rest[1];
  if (kind == '[') {
    size_t i = 2;
    while (i < rest.size() && static_cast<unsigned char>(rest[i]) >= 0x20 &&
           static_cast<unsigned char>(rest[i]) <= 0x3F)
      ++i;  // parameters and intermediates
    while (i < rest.size() && static_cast<unsigned char>(rest[i]) >= 0x20 &&
           static_cast<unsigned char>(rest[i]) <= 0x2F)
      ++i;
    return std::min(rest.size(), i + 1);  // the final byte
  }
  if (kind == ']' || kind == 'P' || kind == '_' || kind == '^' || kind == 'X') {
    // A string: up to BEL or ST (ESC \), or the end of the frame.
    for (size_t i = 2; i < rest.size(); ++i) {
      if (rest[i] == '\a') return i + 1;
      if (rest[i] == kEsc && i + 1 < rest.size() && rest[i + 1] == '\\') return i + 2;
    }
    return rest.size();
  }
  size_t i = 1;  // ESC, intermediates, a final byte (ESC c, ESC 7, ESC ( 0)
  while (i < rest.size() && rest[i] >= 0x20 && rest[i] <= 0x2F) ++i;
  return std::min(rest.size(), i + 1);
}

bool RendererCsi(std::string_view csi) {
  if (csi.size() < 3 || csi[1] != '[') return false;
  const char final = csi.back();
  if (final != 'H' && final != 'C' && final != 'J' && final != 'm' && final != 'r') return false;
  for (char c : csi.substr(2, csi.size() - 3))
    if (!((c >= '0' && c <= '9') || c == ';')) return false;
  return true;
}

}  // namespace

std::string RendererOutputOnly(std::string_view frame) {
  std::string out;
  out.reserve(frame.size());
  while (!frame.empty()) {
    const auto b = static_cast<unsigned char>(frame[0]);
    size_t length = 1;
    if (b == kEsc) {
      length = EscapeLength(frame);
      if (RendererCsi(frame.substr(0, length))) out.append(frame.substr(0, length));
    } else if (b == '\a' || b == '\r' || b == '\n') {
      out += static_cast<char>(b);
    } else if (b >= 0x20 && b < 0x7F) {
      out += static_cast<char>(b);
    } else if (b >= 0x80) {
      char32_t cp = 0;
      const int n = sys::DecodeUtf8(frame, cp);
      if (n > 0) {
        length = static_cast<size_t>(n);
        if (cp >= 0xA0) out.append(frame.substr(0, length));  // C1 controls are dropped
      }
    }
    frame.remove_prefix(length);
  }
  return out;
}

}  // namespace lex::console
