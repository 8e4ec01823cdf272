#include "kit/console/terminal/renderer.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <random>
#include <string>

#include "tests/terminal/screen_model.h"

namespace lex::console {
namespace {

using testing::ScreenModel;
using testing::ShowsGrid;

Grid Blank() {
  Grid g;
  g.fill(Cell{' ', 7});
  return g;
}

// Every byte value in every attribute somewhere on the screen.
Grid Busy() {
  Grid g;
  for (int i = 0; i < kRows * kColumns; ++i)
    g[i] = Cell{static_cast<uint8_t>(i % 256), static_cast<uint8_t>((i * 7 + i / 256) % 256)};
  return g;
}

TEST(Renderer, FirstFramePaintsTheWholeGrid) {
  for (const Grid& grid : {Blank(), Busy()}) {
    Renderer r;
    ScreenModel m;
    m.Feed(r.Render(grid, 5, 17));
    EXPECT_TRUE(ShowsGrid(m, grid, 5, 17));
  }
}

TEST(Renderer, AttributesBecomeSgrWithBrightColoursAndBlink) {
  struct Case {
    uint8_t attr;
    const char* sgr;
  } cases[] = {
      {0x07, "\x1b[0;37;40m"},    // light grey on black
      {0x1E, "\x1b[0;93;44m"},    // yellow on blue
      {0x8C, "\x1b[0;91;40;5m"},  // light red, blinking
      {0x74, "\x1b[0;31;47m"},    // red on light grey
      {0x00, "\x1b[0;30;40m"},    // black on black
  };
  for (const Case& c : cases) {
    Renderer r;  // a first frame knows nothing of the terminal's colour
    Grid g = Blank();
    g[0] = Cell{'A', c.attr};
    EXPECT_NE(r.Render(g, 0, 0).find(std::string(c.sgr) + "A"), std::string::npos) << int(c.attr);
  }
}

TEST(Renderer, NothingChangedWritesNothingAndOneCellWritesLittle) {
  Renderer r;
  Grid g = Busy();
  ScreenModel m;
  m.Feed(r.Render(g, 3, 3));
  EXPECT_EQ(r.Render(g, 3, 3), "");

  g[10 * kColumns + 40] = Cell{0xDB, 0x4E};  // a yellow-on-red block
  std::string update = r.Render(g, 3, 3);
  EXPECT_LE(update.size(), 30u) << update;
  m.Feed(update);
  EXPECT_TRUE(ShowsGrid(m, g, 3, 3));

  std::string move = r.Render(g, 20, 1);  // only the cursor
  EXPECT_EQ(move, "\x1b[21;2H");
}

TEST(Renderer, ScrolledRowsGoOutAsAScroll) {
  Renderer r;
  Grid g = Busy();
  ScreenModel m;
  m.Feed(r.Render(g, 21, 0, {0, 21}));
  // The main window (rows 0-21) scrolls by two lines and a new line is written.
  std::copy(g.begin() + 2 * kColumns, g.begin() + 22 * kColumns, g.begin());
  std::fill(g.begin() + 20 * kColumns, g.begin() + 22 * kColumns, Cell{' ', 7});
  for (int c = 0; c < 5; ++c) g[21 * kColumns + c] = Cell{static_cast<uint8_t>('a' + c), 0x0A};
  std::string frame = r.Render(g, 21, 5, {0, 21});
  EXPECT_NE(frame.find("\x1b[1;22r"), std::string::npos);
  EXPECT_LT(frame.size(), 600u);  // a redraw of 20 busy rows would be several kilobytes
  m.Feed(frame);
  EXPECT_TRUE(ShowsGrid(m, g, 21, 5));
}

TEST(Renderer, BellGoesOutOnceWithTheNextFrame) {
  Renderer r;
  Grid g = Blank();
  ScreenModel m;
  m.Feed(r.Render(g, 0, 0));
  r.Bell();
  r.Bell();
  m.Feed(r.Render(g, 0, 0));
  EXPECT_EQ(m.bells, 1);
  EXPECT_EQ(r.Render(g, 0, 0), "");
}

TEST(Renderer, ASmallerTerminalShowsTheTopLeftOfTheGrid) {
  Renderer r;
  r.SetSize(20, 60);
  Grid g = Busy();
  ScreenModel m(20, 60);
  m.Feed(r.Render(g, 24, 79));
  EXPECT_TRUE(ShowsGrid(m, g, 19, 59, 20, 60));
}

TEST(Renderer, InvalidateRepaintsEverythingAfterTheTerminalWasCleared) {
  Renderer r;
  Grid g = Busy();
  ScreenModel m;
  m.Feed(r.Render(g, 0, 0));
  m.Feed("\x1b[0m\x1b[2J");  // someone else cleared the screen
  r.Invalidate();
  m.Feed(r.Render(g, 0, 0));
  EXPECT_TRUE(ShowsGrid(m, g, 0, 0));
}

// Many frames of random edits, scrolls and cursor moves: after each the
// terminal shows exactly the grid, so the renderer's idea of the terminal's
// cursor and colour never drifts.
TEST(Renderer, RandomEditsStayInStepWithTheTerminal) {
  std::mt19937 rng(20261212);
  auto pick = [&](int n) { return static_cast<int>(rng() % static_cast<unsigned>(n)); };
  Renderer r;
  Grid g = Busy();
  ScreenModel m;
  const ScrollBlock block{0, 21};
  m.Feed(r.Render(g, 0, 0, block));
  for (int frame = 0; frame < 300; ++frame) {
    const int edits = pick(4) == 0 ? pick(400) : pick(12);
    for (int e = 0; e < edits; ++e) {
      const int at = pick(kRows * kColumns);
      g[at] = Cell{static_cast<uint8_t>(pick(256)), static_cast<uint8_t>(pick(3) ? pick(16) : pick(256))};
    }
    if (pick(5) == 0) {  // scroll the main window by 1-3 lines
      const int k = 1 + pick(3);
      std::copy(g.begin() + k * kColumns, g.begin() + 22 * kColumns, g.begin());
      std::fill(g.begin() + (22 - k) * kColumns, g.begin() + 22 * kColumns, Cell{' ', 7});
    }
    const int cr = pick(kRows), cc = pick(kColumns);
    m.Feed(r.Render(g, cr, cc, block));
    ASSERT_TRUE(ShowsGrid(m, g, cr, cc)) << "frame " << frame;
  }
}

// What the renderer produces passes whole: every byte of every frame.
TEST(RendererOutputOnly, KeepsEverythingTheRendererProduces) {
  Renderer r;
  r.Bell();
  std::string frames = r.Render(Busy(), 3, 4, {0, 21});
  std::mt19937 random(7);
  Grid grid = Busy();
  for (int pass = 0; pass < 20; ++pass) {
    for (int i = 0; i < 300; ++i)
      grid[random() % grid.size()] = Cell{static_cast<uint8_t>(random()), static_cast<uint8_t>(random())};
    std::rotate(grid.begin(), grid.begin() + kColumns, grid.begin() + 22 * kColumns);  // a scroll
    frames +=
        r.Render(grid, static_cast<int>(random() % kRows), static_cast<int>(random() % kColumns), {0, 21});
  }
  EXPECT_EQ(RendererOutputOnly(frames), frames);
}

// Strings a hostile door could put in a frame: none reaches the terminal.
TEST(RendererOutputOnly, DropsEveryOtherControlString) {
  struct Case {
    std::string frame;
    std::string kept;
  };
  const Case cases[] = {
      {"a\x1b]0;title\ab", "ab"},                // OSC: the window title
      {"a\x1b]52;c;ZWNobyBoaQ==\x1b\\b", "ab"},  // OSC 52: the clipboard
      {"a\x1bP+q544e\x1b\\b", "ab"},             // DCS: a terminal query
      {"a\x1b_apc\x1b\\b\x1b^pm\x1b\\c\x1bXsos\ad", "abcd"},
      {"a\x1b]0;never ended", "a"},                        // a string cut off by the frame's end
      {"\x1b[?1049l\x1b[6n\x1b[21t\x1b[>c\x1b[2;5x", ""},  // private modes, reports, others
      {"\x1b[12;40H\x1b[0;31;40;5m\x1b[2J\x1b[3C\x1b[1;22r",
       "\x1b[12;40H\x1b[0;31;40;5m\x1b[2J\x1b[3C\x1b[1;22r"},
      {"\x1b"
       "c\x1b"
       "7\x1b(0x",
       "x"},                               // reset, save cursor, a character set
      {"\x05\x08\x0e\x7f|\t|\x9b", "||"},  // C0 controls, DEL, a lone 8-bit CSI
      {"\xc2\x9b"
       "2J\xc2\x9d"
       "0;t\xc2\xa0",
       "2J0;t\xc2\xa0"},  // C1 as UTF-8 is dropped, NBSP kept
      {"\xe2\x96\x91\xe2\x94\x80\a\r\n", "\xe2\x96\x91\xe2\x94\x80\a\r\n"},
      {"\x1b", ""},
  };
  for (const auto& c : cases)
    EXPECT_EQ(RendererOutputOnly(c.frame), c.kept) << ::testing::PrintToString(c.frame);
}

}  // namespace
}  // namespace lex::console
