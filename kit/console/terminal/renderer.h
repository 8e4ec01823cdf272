// Turns the console grid into the bytes that bring a terminal from what it
// shows to what the grid holds: only changed cells, the terminal's cursor and
// colour tracked so nothing is sent twice, CP437 glyphs as UTF-8 at the very
// end, a block of scrolled rows sent as a scroll. The caller writes the result
// in one write().
#pragma once
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "kit/console/console.h"

namespace lex::console {

// Rows (0-based, inclusive) that scroll as one block: when most of them moved
// up, the renderer scrolls the terminal instead of redrawing them.
struct ScrollBlock {
  int top = -1;
  int bottom = -1;
};

// Escape sequences the renderer and the terminal code share.
namespace seq {
inline constexpr char kEnterFullScreen[] = "\x1b[?1049h\x1b[?7l\x1b[?25h";  // alternate screen, no autowrap
inline constexpr char kLeaveFullScreen[] = "\x1b[0m\x1b[?7h\x1b[?25h\x1b[?1049l";
inline constexpr char kReset[] = "\x1b[0m";
}  // namespace seq

// SGR foreground code of a PC colour 0-15 (30-37, bright 90-97).
int SgrForeground(int pcColour);
// SGR background code of a PC colour 0-7 (40-47).
int SgrBackground(int pcColour);

// Of terminal bytes that claim to be a renderer's frame, only what Render
// itself produces: printable UTF-8 text, BEL, CR, LF, and CSI sequences of
// digits and ';' ending in H, C, J, m or r. Every other escape string (OSC,
// DCS, APC, PM, SOS, private modes, reports), C0 and C1 control and byte that
// is not UTF-8 is dropped whole, so a frame cannot retitle the terminal, write
// its clipboard or ask it for anything.
std::string RendererOutputOnly(std::string_view frame);

class Renderer {
 public:
  Renderer();

  // The part of the grid the terminal can show (at most 25 x 80). Forgets
  // what the terminal shows.
  void SetSize(int rows, int columns);
  int rows() const { return rows_; }
  int columns() const { return columns_; }

  // The terminal's contents are unknown: the next Render clears and repaints.
  void Invalidate();
  // A BEL goes out with the next Render.
  void Bell() { bells_ = true; }

  // Whether Render(console) would produce anything.
  bool HasWork(const Console& console) const;

  // The bytes that show `grid` with the cursor at (cursorRow, cursorCol), 0-based.
  std::string Render(const Grid& grid, int cursorRow, int cursorCol, ScrollBlock block = {});
  // The same for a console: the main window (when it is full width) is the
  // scroll block, and an unchanged console gives "" at once.
  std::string Render(const Console& console);

 private:
  static constexpr uint32_t kUnknown = 0xFFFFFFFF;
  static uint32_t Pack(Cell c) { return c.ch | (uint32_t{c.attr} << 8); }

  void Scroll(const Grid& grid, ScrollBlock block);
  void MoveTo(const Grid& grid, int row, int col);
  void SetAttribute(uint8_t attr);
  void Put(uint8_t ch);
  void AppendNumber(int n);

  std::vector<uint32_t> shown_;  // kColumns * kRows, kUnknown where not known
  int rows_ = kRows, columns_ = kColumns;
  int row_ = -1, col_ = -1;  // the terminal's cursor, -1 = unknown
  int attr_ = -1;            // the terminal's current SGR as a PC attribute, -1 = unknown
  bool invalid_ = true;
  bool bells_ = false;
  bool rendered_ = false;  // lastVersion_ means something
  uint64_t lastVersion_ = 0;
  std::string out_;
};

}  // namespace lex::console
