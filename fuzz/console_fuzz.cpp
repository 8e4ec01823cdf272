// The local console: window operations and WriteString through the ANSI
// interpreter, driven by a script of operations. Two consoles run the same
// script; one is given each text whole, the other a byte at a time, and the
// two must agree cell for cell (the run fast path against the byte path).
//
// Input: a shape byte (bit 0: the main window without ANSI, bit 1: the status
// window without ANSI, bit 2: a two-row status window), then a script of
// operations, each an opcode byte and its arguments.
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string_view>

#include "fuzz/fuzz_kit.h"
#include "kit/console/console.h"

namespace lex::fuzz {
namespace {

using console::Console;
using console::ConsoleWindow;

bool SameWindow(const ConsoleWindow& a, const ConsoleWindow& b) {
  return a.ansi == b.ansi && a.cursorCol == b.cursorCol && a.cursorRow == b.cursorRow && a.page == b.page &&
         a.topRow == b.topRow && a.leftCol == b.leftCol && a.bottomRow == b.bottomRow &&
         a.rightCol == b.rightCol && a.wordWrap == b.wordWrap && a.attribute == b.attribute &&
         a.savedRow == b.savedRow && a.savedCol == b.savedCol && a.ansiState == b.ansiState;
}

void CheckWindow(const ConsoleWindow& w) {
  if (!w.defined()) return;
  LEX_FUZZ_CHECK(w.topRow <= w.bottomRow && w.bottomRow < console::kRows);
  LEX_FUZZ_CHECK(w.leftCol <= w.rightCol && w.rightCol < console::kColumns);
  LEX_FUZZ_CHECK(w.cursorRow >= w.topRow && w.cursorRow <= w.bottomRow);
  LEX_FUZZ_CHECK(w.cursorCol >= w.leftCol && w.cursorCol <= w.rightCol);
  LEX_FUZZ_CHECK(w.ansiParamIndex < 10);
}

struct Pair {
  Console whole, bytewise;
  int beepsWhole = 0, beepsBytewise = 0;

  Pair() {
    whole.onBeep = [this] { ++beepsWhole; };
    bytewise.onBeep = [this] { ++beepsBytewise; };
  }
  template <typename Op>
  void Both(Op op) {
    int16_t a = op(whole);
    int16_t b = op(bytewise);
    LEX_FUZZ_CHECK(a == b);
  }
  void Write(int handle, std::string_view text) {
    int16_t a = whole.WriteString(handle, text);
    int16_t b = text.empty() ? bytewise.WriteString(handle, text) : console::kOk;
    for (char c : text) b = bytewise.WriteString(handle, std::string_view(&c, 1));
    LEX_FUZZ_CHECK(a == b);
  }
  void Check() {
    LEX_FUZZ_CHECK(whole.grid() == bytewise.grid());
    LEX_FUZZ_CHECK(beepsWhole == beepsBytewise);
    LEX_FUZZ_CHECK(whole.currentWindow == bytewise.currentWindow);
    for (int handle = 1; handle <= 2; ++handle) {
      LEX_FUZZ_CHECK(SameWindow(whole.window(handle), bytewise.window(handle)));
      CheckWindow(whole.window(handle));
    }
    LEX_FUZZ_CHECK(whole.hardwareRow() >= 0 && whole.hardwareRow() < console::kRows);
    LEX_FUZZ_CHECK(whole.hardwareCol() >= 0 && whole.hardwareCol() < console::kColumns);
  }
};

}  // namespace

void FuzzOne(uint8_t shape, std::string_view script) {
  ByteReader in(script);
  Pair p;
  // The door's two windows to start from (a status line of two or three
  // rows), each with ANSI unless the shape says otherwise.
  const int mainBottom = (shape & 4) ? 23 : 22;
  p.Both([&](Console& c) { return c.DefineWindow(1, 0, 1, 1, mainBottom, 80); });
  p.Both([&](Console& c) { return c.DefineWindow(2, 0, mainBottom + 1, 1, 25, 80); });
  if (!(shape & 1)) p.Both([](Console& c) { return c.EnableAnsi(1); });
  if (!(shape & 2)) p.Both([](Console& c) { return c.EnableAnsi(2); });

  while (!in.empty()) {
    const uint8_t op = in.Byte();
    // Handles 0..3: the two real ones and two that are not.
    const int handle = (op >> 4) & 3;
    switch (op & 15) {
      default: {  // most of the script is text
        std::string_view text = in.Take(1 + in.Byte());
        p.Write(handle == 0 ? 1 : handle, text);
        break;
      }
      case 8: {
        int page = in.Byte() % 5, top = in.Byte() % 27, left = in.Byte() % 82, bottom = in.Byte() % 27,
            right = in.Byte() % 82;
        p.Both([&](Console& c) { return c.DefineWindow(handle, page, top, left, bottom, right); });
        break;
      }
      case 9: {
        int row = in.Byte() % 28, column = in.Byte() % 84;
        p.Both([&](Console& c) { return c.SetCursor(handle, row, column); });
        break;
      }
      case 10:
        p.Both([&](Console& c) { return c.ClearWindow(handle); });
        break;
      case 11: {
        int attribute = in.Byte() - 8;
        p.Both([&](Console& c) { return c.SetAttribute(handle, attribute); });
        break;
      }
      case 12:
        p.Both([&](Console& c) { return c.EnableAnsi(handle); });
        break;
      case 13: {
        int16_t current = static_cast<int16_t>(1 + (handle & 1));
        int a = in.Byte(), b = in.Byte();
        p.Both([&](Console& c) {
          c.currentWindow = current;
          switch (a & 3) {
            case 0:
              c.LocalLocate(b % 28, (a >> 2) % 84);
              break;
            case 1:
              c.LocalPadTo(b % 84);
              break;
            default:
              c.LocalColour((b & 31) - 5 * ((a >> 2) & 1), (b >> 5) & 7);
              break;
          }
          return int16_t{0};
        });
        break;
      }
      case 14: {
        std::string_view text = in.Take(in.Byte() % 100);
        int lineEnd = in.Byte() & 1;
        p.Both([&](Console& c) {
          c.LocalWrite(text, lineEnd);
          return int16_t{0};
        });
        break;
      }
      case 15: {
        int row = 0, column = 0;
        int16_t status = p.whole.GetCursor(handle, row, column);
        if (status == console::kOk) LEX_FUZZ_CHECK(row >= 1 && row <= 25 && column >= 1 && column <= 80);
        break;
      }
    }
    p.Check();
  }
}

}  // namespace lex::fuzz
