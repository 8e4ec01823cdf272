// The grid and its windows with the plain output routine: the write algorithm,
// wrapping, word wrap, scrolling, control bytes, window operations and the
// kit's four local operations.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <utility>
#include <vector>

#include "kit/console/console.h"
#include "tests/console/screen_picture.h"

namespace lex::console {
namespace {

using testing::CursorOf;
using testing::Framed;
using testing::Picture;
using testing::SetUpSmallWindows;

// Each test starts from SetUpSmallWindows: two blank windows on a filler screen. Window1 and
// Window2 draw a region one cell or more wider than each window, so a write that strays onto the
// filler shows as a changed '#'.
class SmallWindows : public ::testing::Test {
 protected:
  void SetUp() override { SetUpSmallWindows(console); }
  std::string Window1() const { return Picture(console, testing::kAroundWindow1); }
  std::string Window2() const { return Picture(console, testing::kAroundWindow2); }
  Console console;
};

// One row of the WriteStringTable. wordWrap is set on window 1 only, rows are the three
// "chars|attrs" strings handed to Framed, and cursor is the expected screen position, 1-based, not
// counted from the window's corner.
struct WriteCase {
  const char* name;
  bool wordWrap;
  std::string text;
  std::vector<std::string> rows;
  const char* cursor;
};

// Window 1 spans columns 3-8, so for "abcdefgh" the first six letters fill row 2. The seventh
// moves the cursor to row 3, column 3, and "gh" lands in columns 3-4, leaving the cursor at 3,5. A
// row that is exactly filled moves the cursor on at once. When the cursor would pass row 4, the
// window scrolls instead, so "1\r\n2\r\n3\r\n4" loses "1".
TEST_F(SmallWindows, WriteStringTable) {
  const std::string blank = "      |......";
  const std::vector<WriteCase> cases = {
      {"wraps at the right edge", false, "abcdefgh", {"abcdef|......", "gh    |......", blank}, "3,5"},
      {"a full row leaves the cursor on the next", false, "abcdef", {"abcdef|......", blank, blank}, "3,3"},
      {"scrolls at the bottom",
       false,
       "1\r\n2\r\n3\r\n4",
       {"2     |......", "3     |......", "4     |......"},
       "4,4"},
      {"filling the last row scrolls",
       false,
       "abcdefghijklmnopqr",
       {"ghijkl|......", "mnopqr|......", blank},
       "4,3"},
      {"LF keeps the column", false, "ab\ncd", {"ab    |......", "  cd  |......", blank}, "3,7"},
      {"CR returns to the left column", false, "abc\rX", {"Xbc   |......", blank, blank}, "2,4"},
      {"BS moves left without erasing", false, "abc\b\bX", {"aXc   |......", blank, blank}, "2,5"},
      {"BS at the left column does nothing", false, "\bab", {"ab    |......", blank, blank}, "2,5"},
      {"BS does not go back to the row above",
       false,
       "abcdef\b\bx",
       {"abcdef|......", "x     |......", blank},
       "3,4"},
      {"FF clears the window and homes", false, "abc\r\ndef\fg", {"g     |......", blank, blank}, "2,4"},
      {"TAB past the right edge starts the next row",
       false,
       "ab\tc",
       {"ab    |......", "c     |......", blank},
       "3,4"},
      {"BEL neither moves nor writes", false, "a\ab", {"ab    |......", blank, blank}, "2,5"},
      {"ESC and NUL are plain cells",
       false,
       std::string("\x1b[1m\0", 5),
       {"~[1m~ |......", blank, blank},
       "2,8"},
      {"word wrap moves the last word", true, "abc defg", {"abc   |......", "defg  |......", blank}, "3,7"},
      {"word wrap splits a word longer than the row",
       true,
       "abcdefgh",
       {"abcdef|......", "gh    |......", blank},
       "3,5"},
      {"a row ending in a space breaks plainly",
       true,
       "abcde fg",
       {"abcde |......", "fg    |......", blank},
       "3,5"},
      {"the left column is not searched for a space",
       true,
       " bcdefgh",
       {" bcdef|......", "gh    |......", blank},
       "3,5"},
      {"word wrap twice", true, "ab cde fgh", {"ab    |......", "cde   |......", "fgh   |......"}, "4,6"},
      {"word wrap on the last row scrolls",
       true,
       "a\r\nb\r\nabc defg",
       {"b     |......", "abc   |......", "defg  |......"},
       "4,7"},
  };
  for (const WriteCase& c : cases) {
    SCOPED_TRACE(c.name);
    // Each case needs an untouched screen, so the fixture's console is rebuilt and laid out again
    // rather than reused from the previous case.
    console = Console();
    SetUpSmallWindows(console);
    console.window(1).wordWrap = c.wordWrap ? 1 : 0;
    EXPECT_EQ(console.WriteString(1, c.text), kOk);
    EXPECT_EQ(Window1(), Framed(c.rows));
    EXPECT_EQ(CursorOf(console, 1), c.cursor);
    // hardwareRow is 0-based while the expected cursor is 1-based. std::stoi reads only the row
    // digits before the comma, so "3,5" compares the hardware row 2 against 3 - 1.
    EXPECT_EQ(console.hardwareRow() + 1, std::stoi(c.cursor));
  }
}

// After "a\r\nb\r\nc" the cursor sits on the bottom row at column 4. The LF in "\nd" scrolls the
// window, and the row that appears takes 0x1E. 'd' then lands in column 4, because an LF keeps the
// column.
TEST_F(SmallWindows, NewBlankCellsTakeTheCurrentAttribute) {
  // Scrolling: the new bottom row is in the attribute in force at the LF.
  console.WriteString(1, "a\r\nb\r\nc");
  console.SetAttribute(1, 0x1E);
  console.WriteString(1, "\nd");
  EXPECT_EQ(Window1(), Framed({"b     |......", "c     |......", " d    |yyyyyy"}));

  // FF: the whole window.
  console.WriteString(1, "\f");
  // FF blanks all three rows in the current attribute and homes the cursor to the window's
  // top-left corner, screen 2,3.
  EXPECT_EQ(Window1(), Framed({"      |yyyyyy", "      |yyyyyy", "      |yyyyyy"}));
  EXPECT_EQ(CursorOf(console, 1), "2,3");
}

// "abc " fills columns 3-6 in the default attribute, and "de" takes columns 7-8 in yellow. When
// 'f' does not fit, "de" moves down with its yellow attribute. The two cells it leaves become
// blanks in the current attribute, so they read "yy".
TEST_F(SmallWindows, WordWrapKeepsTheWordsAttributesAndBlanksInTheCurrentOne) {
  console.window(1).wordWrap = 1;
  console.WriteString(1, "abc ");
  console.SetAttribute(1, 0x1E);
  console.WriteString(1, "defg");
  EXPECT_EQ(Window1(), Framed({"abc   |....yy", "defg  |yyyy..", "      |......"}));
  EXPECT_EQ(CursorOf(console, 1), "3,7");
}

// Window 1 is redefined as the single row 3. The word moved by the wrap has no row below it, so
// the window scrolls and "abc" is lost. Rows 2 and 4 still hold the blanks from the first layout's
// ClearWindow.
TEST_F(SmallWindows, WordWrapInAOneRowWindowKeepsTheWord) {
  ASSERT_EQ(console.DefineWindow(1, 0, 3, 3, 3, 8), kOk);
  console.window(1).wordWrap = 1;
  console.WriteString(1, "abc defg");
  EXPECT_EQ(Window1(), Framed({"      |......", "defg  |......", "      |......"}));
  EXPECT_EQ(CursorOf(console, 1), "3,7");
}

// Window 2 is 20 columns wide starting at screen column 2. Tab stops fall every 8 columns from its
// left edge, so 'b' is at window column 9 and 'c' at 17. The tab after 'c' would pass column 20,
// so it starts row 7. Two more tabs put 'x' at window column 17, which is screen column 18,
// leaving the cursor at 7,19.
TEST_F(SmallWindows, TabStopsCountFromTheWindowsLeftEdge) {
  console.WriteString(2, "a\tb\tc\td\t\tx");
  EXPECT_EQ(Window2(),
            "######################|######################\n"
            "#a       b       c   #|#....................#\n"
            "#d               x   #|#....................#\n"
            "######################|######################\n");
  EXPECT_EQ(CursorOf(console, 2), "7,19");
}

// Window 1 is made to scroll about ten times; window 2 and the filler must be exactly as before.
TEST_F(SmallWindows, ScrollingOneWindowLeavesTheOtherAndTheFillerAlone) {
  console.SetAttribute(2, 0x1E);
  console.WriteString(2, "status line\r\nsecond");
  const std::string window2 = Window2();
  for (int i = 0; i < 10; ++i) console.WriteString(1, "ln " + std::to_string(i) + "\r\n");
  console.WriteString(1, "abcdefghij");
  EXPECT_EQ(Window1(), Framed({"ln 9  |......", "abcdef|......", "ghij  |......"}));
  EXPECT_EQ(Window2(), window2);
  // Each picture line of kAroundWindow2 is 22 characters, a bar, 22 letters and a newline, 46
  // bytes in all. So offset 46 is the character half of screen row 6.
  EXPECT_EQ(Window2().substr(46, 22), "#status line         #");
}

// Each BEL calls onBeep once and leaves the cursor after 'a'. With no callback, a BEL still
// returns kOk.
TEST_F(SmallWindows, BellCallsTheBeepOnly) {
  int beeps = 0;
  console.onBeep = [&] { ++beeps; };
  console.WriteString(1, "a\a\a");
  EXPECT_EQ(beeps, 2);
  EXPECT_EQ(CursorOf(console, 1), "2,4");
  console.onBeep = nullptr;
  EXPECT_EQ(console.WriteString(1, "\a"), kOk);
}

// On a fresh console no window is defined. Writing an empty string still returns kOk. Handles 0, 3
// and -1 get kBadHandle from every call, while 1 and 2 get kUndefinedWindow. None of these calls
// touches the grid or the version.
TEST(Console, StatusesAndUndefinedWindows) {
  Console fresh;
  const Grid before = fresh.grid();
  EXPECT_EQ(fresh.WriteString(1, "x"), kUndefinedWindow);
  EXPECT_EQ(fresh.WriteString(1, ""), kOk);
  EXPECT_EQ(fresh.SetCursor(1, 3, 3), kUndefinedWindow);
  EXPECT_EQ(fresh.ClearWindow(2), kUndefinedWindow);
  for (int handle : {0, 3, -1}) {
    int row = -7, col = -7;
    EXPECT_EQ(fresh.WriteString(handle, "x"), kBadHandle);
    EXPECT_EQ(fresh.DefineWindow(handle, 0, 1, 1, 2, 2), kBadHandle);
    EXPECT_EQ(fresh.EnableAnsi(handle), kBadHandle);
    // A rejected GetCursor leaves its output arguments as they were, which is why row keeps -7.
    EXPECT_EQ(fresh.GetCursor(handle, row, col), kBadHandle);
    EXPECT_EQ(row, -7);
    EXPECT_EQ(fresh.SetCursor(handle, 1, 1), kBadHandle);
    EXPECT_EQ(fresh.ClearWindow(handle), kBadHandle);
    EXPECT_EQ(fresh.SetAttribute(handle, 0x1E), kBadHandle);
  }
  EXPECT_EQ(fresh.grid(), before);
  EXPECT_EQ(fresh.version(), 0u);
  EXPECT_EQ(fresh.window(1).attribute, 7);
  EXPECT_FALSE(fresh.window(1).ansi);
}

// A define on page 4 fails with kBadPage and leaves window 1 undefined, so writing to it then
// fails too.
TEST_F(SmallWindows, AFailedDefineLeavesTheWindowUndefined) {
  EXPECT_EQ(console.DefineWindow(1, 4, 2, 3, 4, 8), kBadPage);
  EXPECT_FALSE(console.window(1).defined());
  EXPECT_EQ(console.WriteString(1, "x"), kUndefinedWindow);

  const struct {
    int top, left, bottom, right;
  } bad[] = {{0, 1, 2, 2}, {3, 1, 2, 2}, {1, 5, 2, 4}, {1, 1, 26, 80}, {1, 1, 25, 81}, {1, 0, 25, 80}};
  for (const auto& r : bad) {
    // Window 2 is defined successfully before each bad define, so the test shows that a failed
    // define undefines a window that was valid.
    ASSERT_EQ(console.DefineWindow(2, 0, 6, 2, 7, 21), kOk);
    EXPECT_EQ(console.DefineWindow(2, 0, r.top, r.left, r.bottom, r.right), kBadRectangle);
    EXPECT_FALSE(console.window(2).defined());
  }
  EXPECT_EQ(console.DefineWindow(2, -1, 6, 2, 7, 21), kBadPage);
  EXPECT_EQ(console.DefineWindow(1, 0, 1, 1, 25, 80), kOk);
  EXPECT_EQ(CursorOf(console, 1), "1,1");
}

// A window on page 1 keeps its own cursor and contents, but none of its writes, clears or moves
// reach the grid, the version or the hardware cursor.
TEST_F(SmallWindows, AWindowOnAHiddenPageNeverShows) {
  const Grid before = console.grid();
  const uint64_t version = console.version();
  ASSERT_EQ(console.DefineWindow(2, 1, 6, 2, 7, 21), kOk);
  console.WriteString(2, "hidden\r\n\r\n\f");
  console.SetCursor(2, 7, 9);
  EXPECT_EQ(CursorOf(console, 2), "7,9");
  EXPECT_EQ(console.grid(), before);
  EXPECT_EQ(console.version(), version);
  EXPECT_EQ(console.hardwareRow(), 5);  // still where window 2 left it on page 0
  EXPECT_EQ(console.hardwareCol(), 1);
}

// The requested row is clamped to 2-4 and the column to 3-8, window 1's screen bounds. Extreme
// values, including ±2147483647, end at a corner, and the hardware cursor follows each move.
TEST_F(SmallWindows, SetCursorClampsIntoTheWindow) {
  const struct {
    int row, col;
    const char* cursor;
  } cases[] = {{3, 5, "3,5"},
               {30, 5, "4,5"},
               {1, 1, "2,3"},
               {-100, 100, "2,8"},
               {4, 8, "4,8"},
               {0, 0, "2,3"},
               {2147483647, -2147483647, "4,3"}};
  for (const auto& c : cases) {
    SCOPED_TRACE(std::to_string(c.row) + "," + std::to_string(c.col));
    EXPECT_EQ(console.SetCursor(1, c.row, c.col), kOk);
    EXPECT_EQ(CursorOf(console, 1), c.cursor);
    EXPECT_EQ(std::to_string(console.hardwareRow() + 1) + "," + std::to_string(console.hardwareCol() + 1),
              c.cursor);
  }
}

// The hardware cursor is 0-based and goes wherever the last window touched left its cursor. Even
// an empty write counts as a touch, as does ClearWindow, which homes window 2 to screen 6,2,
// hardware 5,1.
TEST_F(SmallWindows, TheHardwareCursorFollowsTheWindowMovedLast) {
  console.WriteString(1, "ab");
  EXPECT_EQ(console.hardwareRow(), 1);
  EXPECT_EQ(console.hardwareCol(), 4);
  console.WriteString(2, "x");
  EXPECT_EQ(console.hardwareRow(), 5);
  EXPECT_EQ(console.hardwareCol(), 2);
  console.WriteString(1, "");
  EXPECT_EQ(console.hardwareRow(), 1);
  EXPECT_EQ(console.hardwareCol(), 4);
  console.ClearWindow(2);
  EXPECT_EQ(console.hardwareRow(), 5);
  EXPECT_EQ(console.hardwareCol(), 1);
}

// changed() reports whether version moved since the previous call, then records the new value.
TEST_F(SmallWindows, VersionMovesOnlyWhenTheScreenOrCursorChanges) {
  uint64_t v = console.version();
  auto changed = [&] {
    const bool moved = console.version() != v;
    v = console.version();
    return moved;
  };
  console.WriteString(1, "abc");
  EXPECT_TRUE(changed());
  console.SetAttribute(1, 0x1E);
  EXPECT_FALSE(changed());
  int row, col;
  console.GetCursor(1, row, col);
  EXPECT_FALSE(changed());
  console.WriteString(1, "\b\b\bab");  // the same characters in a new attribute
  // Cell 1 * kColumns + 2 is screen row 2, column 3: the 'a' overwritten after three backspaces
  // from column 6.
  EXPECT_EQ(console.grid()[1 * kColumns + 2].attr, 0x1E);
  EXPECT_TRUE(changed());
  console.WriteString(1, "\b\b\bab");  // now nothing at all
  EXPECT_FALSE(changed());
  console.SetCursor(1, 2, 5);  // where it is already
  EXPECT_FALSE(changed());
  console.SetCursor(1, 3, 6);
  EXPECT_TRUE(changed());
  console.WriteString(1, "\a");
  EXPECT_FALSE(changed());
  console.ClearWindow(2);  // already blank, but the hardware cursor moves to window 2
  EXPECT_TRUE(changed());
  console.ClearWindow(2);
  EXPECT_FALSE(changed());
  console.MarkChanged();
  EXPECT_TRUE(changed());

  // ANSI is turned on so that "\x1b[K" erases from the cursor, column 4, to the window's right
  // edge. The first erase clears "bc" and changes cells; the second finds them already blank.
  console.EnableAnsi(1);  // an erase changes cells without moving the cursor
  console.SetCursor(1, 2, 4);
  EXPECT_TRUE(changed());
  console.WriteString(1, "\x1b[K");
  EXPECT_TRUE(changed());
  console.WriteString(1, "\x1b[K");
  EXPECT_FALSE(changed());
}

// RowText takes a 0-based screen row. Row 1 shows "hello" in columns 3-7, a blank in column 8 and
// filler beyond. Rows outside 0-24 give an empty string.
TEST_F(SmallWindows, RowTextGivesTheCharactersOfAScreenRow) {
  console.WriteString(1, "hello");
  EXPECT_EQ(console.RowText(1), "##hello ##" + std::string(70, '#'));
  EXPECT_EQ(console.RowText(-1), "");
  EXPECT_EQ(console.RowText(25), "");
}

// The kit's layout: main rows 1-22, status rows 23-25, 80 columns.
class KitLayout : public ::testing::Test {
 protected:
  // The Local* calls act on the window named by currentWindow, so it is set to the main window
  // here.
  void SetUp() override {
    console.DefineWindow(1, 0, 1, 1, 22, 80);
    console.DefineWindow(2, 0, 23, 1, 25, 80);
    console.currentWindow = 1;
  }
  std::string Screen(int top, int bottom) const { return Picture(console, {top, 1, bottom, 80}); }
  Console console;
};

// The 80 x's fill row 22, and the cursor's step onto the next row scrolls the main window once.
// "top row" leaves the top, the x's rise to row 21, and the status rows are untouched.
TEST_F(KitLayout, EightyCharactersOnTheLastMainRowScrollOnlyTheMainWindow) {
  console.currentWindow = 2;
  console.LocalColour(14, 1);
  console.LocalWrite("Status row one", 1);
  console.LocalWrite("Status row two", 0);
  console.currentWindow = 1;
  const std::string status = Screen(23, 25);
  console.LocalWrite("top row", 1);
  console.LocalLocate(22, 1);
  console.LocalWrite(std::string(80, 'x'), 0);
  EXPECT_EQ(CursorOf(console, 1), "22,1");
  EXPECT_EQ(console.RowText(0), std::string(80, ' '));  // "top row" scrolled away
  EXPECT_EQ(console.RowText(20), std::string(80, 'x'));
  EXPECT_EQ(console.RowText(21), std::string(80, ' '));
  EXPECT_EQ(Screen(23, 25), status);
  EXPECT_EQ(console.RowText(22).substr(0, 15), "Status row one ");
}

// A full-width window scrolled past its height many times over, read both
// between scrolls and after: every row shows what a screen that moved its
// cells would show, in order, with word wrap carried across the scroll and
// the status rows untouched.
TEST_F(KitLayout, ManyScrollsLeaveTheRowsInTheirScreenOrder) {
  console.currentWindow = 2;
  console.LocalWrite("Status", 0);
  console.currentWindow = 1;
  // Line i is "line i " followed by i % 50 dots, at most 57 characters, so it never wraps.
  auto lineText = [](int i) { return "line " + std::to_string(i) + " " + std::string(i % 50, '.'); };
  auto expectLastLines = [&](int last) {
    for (int row = 0; row < 21; ++row) {
      const std::string want = lineText(last - 20 + row);
      const std::string pad = want + std::string(80 - want.size(), ' ');
      ASSERT_EQ(console.RowText(row), pad) << "row " << row << " after line " << last;
      // RowCells and grid() are read side by side, and both must give the same cells for every
      // row.
      const std::vector<Cell> cells(console.RowCells(row), console.RowCells(row) + kColumns);
      const Grid& grid = console.grid();
      ASSERT_TRUE(std::equal(cells.begin(), cells.end(), &grid[row * kColumns])) << "row " << row;
    }
    EXPECT_EQ(console.RowText(21), std::string(80, ' '));
  };
  for (int i = 1; i <= 61; ++i) {
    console.LocalWrite(lineText(i), 1);
    if (i == 30) expectLastLines(30);  // read in the middle: the rows are put in order, and go on from there
  }
  expectLastLines(61);
  EXPECT_EQ(console.RowText(22).substr(0, 7), "Status ");

  console.window(1).wordWrap = 1;
  console.LocalLocate(22, 1);
  console.LocalWrite(std::string(75, 'a') + " wrapped", 0);
  EXPECT_EQ(console.RowText(20), std::string(75, 'a') + std::string(5, ' '));
  EXPECT_EQ(console.RowText(21), "wrapped" + std::string(73, ' '));
  EXPECT_EQ(CursorOf(console, 1), "22,8");
  EXPECT_EQ(console.RowText(19), lineText(61) + std::string(80 - lineText(61).size(), ' '));
}

// LocalPadTo writes spaces until the cursor reaches the given column, so "|" lands in column 10. A
// target past 80 goes on over the following rows: 170 is two rows of 80 plus 10, so from row 1 the
// cursor ends at 3,10.
TEST_F(KitLayout, LocalOperations) {
  console.LocalWrite("abc", 0);
  console.LocalPadTo(2);  // left of the cursor: nothing
  EXPECT_EQ(CursorOf(console, 1), "1,4");
  console.LocalPadTo(10);
  console.LocalWrite("|", 0);
  EXPECT_EQ(console.RowText(0).substr(0, 11), "abc      | ");
  console.LocalPadTo(170);  // on over the next rows
  EXPECT_EQ(CursorOf(console, 1), "3,10");
  console.LocalPadTo(-2147483647);
  EXPECT_EQ(CursorOf(console, 1), "3,10");

  // With a second argument of 1, LocalWrite ends the line; with 0, 2 or -1 the cursor stays after
  // the text.
  console.LocalWrite("", 1);
  EXPECT_EQ(CursorOf(console, 1), "4,1");
  console.LocalWrite("no end", 2);
  EXPECT_EQ(CursorOf(console, 1), "4,7");
  console.LocalWrite("x", -1);
  EXPECT_EQ(CursorOf(console, 1), "4,8");

  // Colour 23 is 16 + 7, giving light grey with the 0x80 blink bit, 0x87. Colour 30 is 16 + 14, so
  // on blue it gives 0x80 | 0x10 | 0x0E = 0x9E. Only the current window's attribute changes.
  console.LocalColour(23, 0);
  EXPECT_EQ(console.window(1).attribute, 0x87);
  console.LocalColour(14, 1);
  EXPECT_EQ(console.window(1).attribute, 0x1E);
  console.LocalColour(30, 1);
  EXPECT_EQ(console.window(1).attribute, 0x9E);
  EXPECT_EQ(console.window(2).attribute, 7);

  console.LocalLocate(30, 90);
  EXPECT_EQ(CursorOf(console, 1), "22,80");

  // LocalLocate counts from the window's corner: row 1, column 5 of the status window is screen
  // row 23, column 5. Window 1's cursor is left where it was.
  console.currentWindow = 2;
  console.LocalLocate(1, 5);
  console.LocalWrite("S", 0);
  EXPECT_EQ(console.RowText(22).substr(0, 6), "    S ");
  EXPECT_EQ(CursorOf(console, 1), "22,80");

  console.currentWindow = 3;  // a stray handle is ignored
  const Grid before = console.grid();
  console.LocalWrite("ignored", 1);
  console.LocalLocate(1, 1);
  console.LocalPadTo(50);
  console.LocalColour(1, 1);
  EXPECT_EQ(console.grid(), before);
}

// Plain text is written a row piece at a time, found sixteen bytes at a
// time: a text written whole leaves the screen as the same text written a
// byte at a time does, wherever a control byte falls in it.
TEST(Console, WholeTextsAndSingleBytesAgree) {
  // With ANSI off, the escape sequences are written as plain cells; with it on they are
  // interpreted. Either way the whole write and the byte-by-byte write must agree.
  std::vector<std::string> texts = {
      "\x1b[7hwords that wrap at the end of the row and carry the last word over to the next one; "
      "and again, and again, until the window scrolls",
      "\x1b[1;33mcolour\x1b[0m and \x1b[44mback\x1b[K ground, \x1b[2;5Hplaced\x1b[A\x1b[3Cmoved\x1b[s\x1b[u",
      "tabs\tand\tbackspaces\b\b\bover\rreturn\nfeed\x0c after a clear, \x7f\x80\xfe\xff\x1f\x01\x00 kept",
      std::string(200, 'x') + "\r\n" + std::string(79, 'y') + " z\x1b[7h" + std::string(90, 'w'),
  };
  // Every byte that ends a run, at every place within two sixteen-byte pieces.
  for (char stop : {'\a', '\b', '\t', '\n', '\f', '\r', '\x1b'}) {
    // Each text is 48 bytes of 0xB0 with one stop byte at position 0 to 39. The stop falls at
    // every place within the first two sixteen-byte pieces, including both edges between them.
    for (int at = 0; at < 40; ++at) {
      std::string text(48, '\xb0');
      text[at] = stop;
      texts.push_back(text + "tail");
    }
  }
  // One window is inset with filler around it and one is the kit's full-width main window.
  // Region's fields are used as DefineWindow's rectangle.
  const testing::Region windows[] = {{2, 3, 9, 70}, {1, 1, 22, 80}};
  for (const auto& [top, left, bottom, right] : windows) {
    for (bool ansi : {false, true}) {
      for (const std::string& text : texts) {
        SCOPED_TRACE(::testing::PrintToString(text));
        Console whole, bytes;
        for (Console* c : {&whole, &bytes}) {
          c->DefineWindow(1, 0, top, left, bottom, right);
          if (ansi) c->EnableAnsi(1);
        }
        whole.WriteString(1, text);
        // Each one-byte view is a separate WriteString call, so nothing from one call's scan is
        // carried into the next except what the console itself keeps.
        for (char byte : text) bytes.WriteString(1, std::string_view(&byte, 1));
        EXPECT_EQ(CursorOf(whole, 1), CursorOf(bytes, 1));
        EXPECT_EQ(whole.hardwareRow(), bytes.hardwareRow());
        EXPECT_EQ(whole.hardwareCol(), bytes.hardwareCol());
        // On a mismatch, the full 25-row pictures of both consoles are printed one above the
        // other.
        EXPECT_TRUE(whole.grid() == bytes.grid()) << Picture(whole, {1, 1, 25, 80}) << "against\n"
                                                  << Picture(bytes, {1, 1, 25, 80});
      }
    }
  }
}

}  // namespace
}  // namespace lex::console
