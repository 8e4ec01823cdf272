// A tiny terminal for the tests: enough of a VT-style screen (UTF-8 text, CUP,
// CUF, SGR colours, margins, index, erase display, a few modes) to tell what
// a real terminal would show after the bytes the console code sends. Anything
// it does not know is recorded, so a test sees sequences it did not expect.
#pragma once
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <string_view>
#include <vector>

#include "kit/console/console.h"
#include "kit/system/cp437.h"

namespace lex::testing {

class ScreenModel {
 public:
  struct Cell {
    char32_t cp = ' ';
    int fg = -1, bg = -1;  // PC colours; -1 = the terminal's default
    bool blink = false;
  };

  explicit ScreenModel(int rows = console::kRows, int cols = console::kColumns)
      : rows_(rows), cols_(cols), main_(rows * cols), alt_(rows * cols), bottom_(rows - 1) {}

  void Feed(std::string_view bytes) {
    for (char ch : bytes) Byte(static_cast<uint8_t>(ch));
  }

  const Cell& at(int r, int c) const { return screen()[r * cols_ + c]; }
  // The alternate screen's cells, also after the program has left it.
  const Cell& altAt(int r, int c) const { return alt_[r * cols_ + c]; }
  int row = 0, col = 0;
  bool alternate = false, autowrap = true, cursorVisible = true;
  int bells = 0;
  std::vector<std::string> unknown;  // sequences this model does not know

  // The characters of row r, as code points turned back into PC bytes.
  std::string RowText(int r) const { return RowTextOf(alternate, r); }
  std::string RowTextOf(bool alternateScreen, int r) const {
    std::string s;
    for (int c = 0; c < cols_; ++c) {
      char byte = '?';
      for (int i = 0; i < 256; ++i) {  // from 0x20 on, so a blank reads as a space rather than 0x00
        const auto b = static_cast<uint8_t>(0x20 + i);
        if (sys::Cp437CodePoint(b) == (alternateScreen ? altAt(r, c) : main_[r * cols_ + c]).cp) {
          byte = static_cast<char>(b);
          break;
        }
      }
      s += byte;
    }
    return s;
  }

 private:
  std::vector<Cell>& screen() { return alternate ? alt_ : main_; }
  const std::vector<Cell>& screen() const { return alternate ? alt_ : main_; }

  void Byte(uint8_t b) {
    if (state_ == kEsc) {
      if (b == '[') {
        state_ = kCsi;
        params_.clear();
      } else {
        unknown.push_back(std::string("ESC ") + static_cast<char>(b));
        state_ = kGround;
      }
      return;
    }
    if (state_ == kCsi) {
      if (b == 0x1b) {  // a new sequence cancels the one being read
        state_ = kEsc;
        return;
      }
      if (b >= 0x40 && b <= 0x7E) {
        state_ = kGround;
        Csi(static_cast<char>(b));
      } else {
        params_ += static_cast<char>(b);
      }
      return;
    }
    if (utf8Left_ > 0) {
      cp_ = (cp_ << 6) | (b & 0x3F);
      if (--utf8Left_ == 0) Put(cp_);
      return;
    }
    switch (b) {
      case 0x1b:
        state_ = kEsc;
        return;
      case '\a':
        ++bells;
        return;
      case '\r':
        col = 0;
        return;
      case '\n':
        Index();
        return;
      case '\b':
        col = std::max(0, col - 1);
        return;
    }
    if (b >= 0xF0)
      cp_ = b & 0x07, utf8Left_ = 3;
    else if (b >= 0xE0)
      cp_ = b & 0x0F, utf8Left_ = 2;
    else if (b >= 0xC0)
      cp_ = b & 0x1F, utf8Left_ = 1;
    else if (b < 0x20)
      unknown.push_back("control " + std::to_string(b));
    else
      Put(b);
  }

  void Put(char32_t cp) {
    if (col >= cols_) {
      if (!autowrap) {
        col = cols_ - 1;
      } else {
        col = 0;
        Index();
      }
    }
    screen()[row * cols_ + col] = Cell{cp, fg_, bg_, blink_};
    ++col;
    if (!autowrap && col >= cols_) col = cols_ - 1;
  }

  void Index() {
    if (row == bottom_) {
      auto& s = screen();
      std::copy(s.begin() + (top_ + 1) * cols_, s.begin() + (bottom_ + 1) * cols_, s.begin() + top_ * cols_);
      std::fill(s.begin() + bottom_ * cols_, s.begin() + (bottom_ + 1) * cols_, Cell{' ', -1, bg_, false});
    } else if (row < rows_ - 1) {
      ++row;
    }
  }

  std::vector<int> Numbers(std::string_view p) const {
    std::vector<int> n{0};
    for (char c : p) {
      if (c == ';')
        n.push_back(0);
      else if (c >= '0' && c <= '9')
        n.back() = n.back() * 10 + (c - '0');
    }
    return n;
  }

  void Csi(char final) {
    const bool priv = !params_.empty() && params_[0] == '?';
    std::vector<int> n = Numbers(priv ? std::string_view(params_).substr(1) : std::string_view(params_));
    auto arg = [&](size_t i, int dflt) { return i < n.size() && n[i] > 0 ? n[i] : dflt; };
    if (priv && (final == 'h' || final == 'l')) {
      const bool on = final == 'h';
      for (int mode : n) {
        if (mode == 1049) {  // the main screen's cursor is saved and comes back with it
          alternate = on;
          if (on) {
            std::fill(alt_.begin(), alt_.end(), Cell{});
            savedRow_ = row, savedCol_ = col;
          } else {
            row = savedRow_, col = savedCol_;
          }
        } else if (mode == 7) {
          autowrap = on;
        } else if (mode == 25) {
          cursorVisible = on;
        } else {
          unknown.push_back("mode " + std::to_string(mode));
        }
      }
      return;
    }
    switch (final) {
      case 'H':
        row = std::min(arg(0, 1), rows_) - 1;
        col = std::min(arg(1, 1), cols_) - 1;
        return;
      case 'C':
        col = std::min(col + arg(0, 1), cols_ - 1);
        return;
      case 'r':
        top_ = arg(0, 1) - 1;
        bottom_ = std::min(arg(1, rows_), rows_) - 1;
        row = col = 0;
        return;
      case 'J':
        if (n[0] == 2)
          std::fill(screen().begin(), screen().end(), Cell{' ', -1, bg_, false});
        else
          unknown.push_back("J " + params_);
        return;
      case 'm':
        for (int v : n) Sgr(v);
        return;
    }
    unknown.push_back("CSI " + params_ + final);
  }

  void Sgr(int v) {
    // ANSI colour order back to the PC's, written out separately from the code under test.
    static const int kToPc[8] = {0, 4, 2, 6, 1, 5, 3, 7};
    if (v == 0)
      fg_ = bg_ = -1, blink_ = false;
    else if (v >= 30 && v <= 37)
      fg_ = kToPc[v - 30];
    else if (v >= 90 && v <= 97)
      fg_ = kToPc[v - 90] + 8;
    else if (v >= 40 && v <= 47)
      bg_ = kToPc[v - 40];
    else if (v == 5)
      blink_ = true;
    else if (v == 25)
      blink_ = false;
    else
      unknown.push_back("SGR " + std::to_string(v));
  }

  enum State { kGround, kEsc, kCsi };
  int rows_, cols_;
  std::vector<Cell> main_, alt_;
  State state_ = kGround;
  std::string params_;
  int fg_ = -1, bg_ = -1;
  bool blink_ = false;
  int top_ = 0, bottom_;
  int savedRow_ = 0, savedCol_ = 0;
  char32_t cp_ = 0;
  int utf8Left_ = 0;
};

// Every visible cell of the model shows the grid's glyph in the grid's
// colours, and the cursor stands where the console's hardware cursor is.
inline ::testing::AssertionResult ShowsGrid(const ScreenModel& m, const console::Grid& grid, int cursorRow,
                                            int cursorCol, int rows = console::kRows,
                                            int cols = console::kColumns) {
  if (!m.unknown.empty())
    return ::testing::AssertionFailure() << "unexpected sequence: " << m.unknown.front();
  for (int r = 0; r < rows; ++r) {
    for (int c = 0; c < cols; ++c) {
      const console::Cell want = grid[r * console::kColumns + c];
      const ScreenModel::Cell& got = m.at(r, c);
      const bool ok = got.cp == sys::Cp437CodePoint(want.ch) && got.fg == (want.attr & 0x0F) &&
                      got.bg == ((want.attr >> 4) & 7) && got.blink == ((want.attr & 0x80) != 0);
      if (!ok)
        return ::testing::AssertionFailure()
               << "cell " << r << "," << c << ": want ch " << int(want.ch) << " attr " << int(want.attr)
               << ", shows U+" << std::hex << uint32_t(got.cp) << std::dec << " fg " << got.fg << " bg "
               << got.bg << " blink " << got.blink;
    }
  }
  if (m.row != cursorRow || m.col != cursorCol)
    return ::testing::AssertionFailure()
           << "cursor at " << m.row << "," << m.col << ", want " << cursorRow << "," << cursorCol;
  return ::testing::AssertionSuccess();
}

}  // namespace lex::testing
