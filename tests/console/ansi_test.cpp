// The ANSI interpreter of a window: cursor, erase, colour and mode sequences,
// bytes that are not sequences, and sequences split between writes.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "kit/console/console.h"
#include "tests/console/screen_picture.h"

namespace lex::console {
namespace {

using testing::CursorOf;
using testing::Framed;
using testing::Picture;

// Each case starts from a fresh console with the small test windows and ANSI on in windows 1 and
// 2, so no interpreter state carries over from the case before.
Console AnsiScreen() {
  Console console;
  testing::SetUpSmallWindows(console);
  console.EnableAnsi(1);
  console.EnableAnsi(2);
  return console;
}

// One table row: the bytes written, the expected rows of the picture around window 1, and the
// cursor as "row,column" in screen terms.
struct AnsiCase {
  const char* name;
  std::string text;  // written to window 1 (rows 2-4, columns 3-8)
  std::vector<std::string> rows;
  const char* cursor;
};

// An untouched row of window 1: six blank cells, the bar, then six '.' attribute marks.
const std::string kBlankRow = "      |......";

// Worked example: "\x1b[3;5Hx" goes to screen row 3, the window's second row (rows 2-4), column 5,
// its third cell (columns 3-8); x lands there and the cursor ends at 3,6. In the 16-bit case, 0C
// counts as 1 and moves from column 3 to 4 for x; 65537 wraps to 1, so C moves from 5 to 6 for y,
// leaving the cursor at 2,7.
const std::vector<AnsiCase> kCases = {
    // Cursor movement; positions are the screen's and are clamped into the window.
    {"H takes screen rows and columns", "\x1b[3;5Hx", {kBlankRow, "  x   |......", kBlankRow}, "3,6"},
    {"H without parameters is clamped to the window's top left",
     "\x1b[Hx",
     {"x     |......", kBlankRow, kBlankRow},
     "2,4"},
    {"f is H; a column past the edge is clamped",
     "\x1b[1;99fx",
     {"     x|......", kBlankRow, kBlankRow},
     "3,3"},
    {"A and B stop at the window's edges",
     "ab\x1b[Bc\x1b[2Ad",
     {"ab d  |......", "  c   |......", kBlankRow},
     "2,7"},
    {"C and D stop at the window's edges",
     "abcd\x1b[2Dx\x1b[9Cy",
     {"abxd y|......", kBlankRow, kBlankRow},
     "3,3"},
    {"a count of 0 is 1 and counts wrap at 16 bits",
     "\x1b[0Cx\x1b[65537Cy",
     {" x y  |......", kBlankRow, kBlankRow},
     "2,7"},
    {"s and u", "ab\x1b[s\r\ncd\x1b[ue", {"abe   |......", "cd    |......", kBlankRow}, "2,6"},
    {"u before any s goes to the cell nearest the screen's top left",
     "\x1b[3;6Hx\x1b[uy",
     {"y     |......", "   x  |......", kBlankRow},
     "2,4"},
    // Erasing.
    {"K blanks to the right edge in the window's attribute",
     "abcde\x1b[3D\x1b[44m\x1b[Kx",
     {"abx   |..bbbb", kBlankRow, kBlankRow},
     "2,6"},
    {"2J clears only the window and homes",
     "abc\r\ndef\x1b[2Jg",
     {"g     |......", kBlankRow, kBlankRow},
     "2,4"},
    {"J with any other parameter is printed",
     "\x1b[Jx\x1b[1Jy",
     {"JxJy  |......", kBlankRow, kBlankRow},
     "2,7"},
    // Colours.
    {"bright red, then a reset under brown on blue, then m alone",
     "\x1b[1;31mA\x1b[0;44;33mB\x1b[mC",
     {"ABC   |rn....", kBlankRow, kBlankRow},
     "2,6"},
    {"blink and reverse, blue, conceal, bright off, values without effect",
     "\x1b[5;7mD\x1b[0;4mE\x1b[8mF\x1b[0;1;2mG\x1b[38;39;48;3;6;9;29;99mH",
     {"DEFGH |Buk...", kBlankRow, kBlankRow},
     "2,8"},
    {"reverse keeps the bright bit", "\x1b[0;1;44m\x1b[7mR", {"R     |R.....", kBlankRow, kBlankRow}, "2,4"},
    {"separators past the tenth parameter are ignored",
     "\x1b[0;0;0;0;0;0;0;0;0;3;1mA",
     {"A     |d.....", kBlankRow, kBlankRow},
     "2,4"},
    // Word wrap mode.
    {"7h turns word wrap on", "\x1b[7habc defg", {"abc   |......", "defg  |......", kBlankRow}, "3,7"},
    {"= is ignored", "\x1b[=7habc defg", {"abc   |......", "defg  |......", kBlankRow}, "3,7"},
    {"l turns word wrap off whatever its parameter",
     "\x1b[7h\x1b[3labc defg",
     {"abc de|......", "fg    |......", kBlankRow},
     "3,5"},
    {"h with another parameter does nothing",
     "\x1b[5habc defg",
     {"abc de|......", "fg    |......", kBlankRow},
     "3,5"},
    // Bytes that do not make a sequence.
    {"ESC and another byte prints that byte", "\x1bQx", {"Qx    |......", kBlankRow, kBlankRow}, "2,5"},
    {"ESC ESC prints the second ESC", "\x1b\x1b[1mx", {"~[1mx |......", kBlankRow, kBlankRow}, "2,8"},
    {"a final without an action is printed",
     "\x1b[?25hx\x1b[5Z\x1b[1\x01",
     {"?25hxZ|......", "~     |......", kBlankRow},
     "3,4"},
    // Control bytes act at once, in the middle of a sequence too.
    {"CR inside a sequence", "abcd\x1b[3\r2Cx", {"abcd x|......", kBlankRow, kBlankRow}, "3,3"},
    {"BS inside a sequence", "abc\x1b[\b\b2Cx", {"abcx  |......", kBlankRow, kBlankRow}, "2,7"},
    {"LF inside a sequence", "a\x1b[\n1mb", {"a     |......", " b    |.O....", kBlankRow}, "3,5"},
    {"FF inside a sequence", "abc\x1b[1\f;31mx", {"x     |r.....", kBlankRow, kBlankRow}, "2,4"},
    {"TAB inside a sequence", "\x1b[\t1mx", {kBlankRow, "x     |O.....", kBlankRow}, "3,4"},
};

// Each case writes its whole text in one call and checks the write's result, the picture and the
// cursor; SCOPED_TRACE names the failing case.
TEST(AnsiInterpreter, SequencesInOneWrite) {
  for (const AnsiCase& c : kCases) {
    SCOPED_TRACE(c.name);
    Console console = AnsiScreen();
    EXPECT_EQ(console.WriteString(1, c.text), kOk);
    EXPECT_EQ(Picture(console, testing::kAroundWindow1), Framed(c.rows));
    EXPECT_EQ(CursorOf(console, 1), c.cursor);
  }
}

// The interpreter's state carries over between writes: every case gives the
// same screen when its text is cut in two anywhere.
TEST(AnsiInterpreter, SequencesSplitAcrossTwoWrites) {
  for (const AnsiCase& c : kCases) {
    // Cuts run from after the first byte to before the last, so every sequence is split at every
    // position, between ESC and '[' and inside its parameters. ASSERT stops at the first mismatch,
    // keeping the output to one failure.
    for (size_t cut = 1; cut < c.text.size(); ++cut) {
      SCOPED_TRACE(std::string(c.name) + ", cut after byte " + std::to_string(cut));
      Console console = AnsiScreen();
      console.WriteString(1, c.text.substr(0, cut));
      console.WriteString(1, c.text.substr(cut));
      ASSERT_EQ(Picture(console, testing::kAroundWindow1), Framed(c.rows));
      ASSERT_EQ(CursorOf(console, 1), c.cursor);
    }
  }
}

// Window 1 is left inside ESC [1;3 while window 2 gets "1mX", which it prints as text. Window 1
// then finishes ESC [1;31m and its Y comes out bright red.
TEST(AnsiInterpreter, EachWindowHasItsOwnState) {
  Console console = AnsiScreen();
  console.WriteString(1, "\x1b[1;3");
  console.WriteString(2, "1mX");
  console.WriteString(1, "1mY");
  EXPECT_EQ(Picture(console, testing::kAroundWindow1), Framed({"Y     |r.....", kBlankRow, kBlankRow}));
  EXPECT_EQ(Picture(console, {6, 2, 6, 5}), "1mX |....\n");
}

// EnableAnsi on a window caught mid-sequence drops the partial ESC [, so "1mx" then prints as
// text. The plain console never had EnableAnsi: ESC shows as '~' and the text wraps across two
// rows of the six-cell window.
TEST(AnsiInterpreter, EnableAnsiStartsAfreshAndPlainWindowsNeverInterpret) {
  Console console = AnsiScreen();
  console.WriteString(1, "\x1b[");
  console.EnableAnsi(1);
  console.WriteString(1, "1mx");
  EXPECT_EQ(Picture(console, testing::kAroundWindow1), Framed({"1mx   |......", kBlankRow, kBlankRow}));

  Console plain;
  testing::SetUpSmallWindows(plain);
  plain.WriteString(1, "\x1b[2J\x1b[1mx");
  EXPECT_EQ(Picture(plain, testing::kAroundWindow1), Framed({"~[2J~[|......", "1mx   |......", kBlankRow}));
}

// BEL inside ESC [1;31m calls onBeep once and leaves the sequence intact, so x is still bright
// red.
TEST(AnsiInterpreter, BellInsideASequenceBeepsAndTheSequenceGoesOn) {
  Console console = AnsiScreen();
  int beeps = 0;
  console.onBeep = [&] { ++beeps; };
  console.WriteString(1, "\x1b[1\a;31mx");
  EXPECT_EQ(beeps, 1);
  EXPECT_EQ(Picture(console, testing::kAroundWindow1), Framed({"x     |r.....", kBlankRow, kBlankRow}));
}

// The kit's layout: main rows 1-22, status rows 23-25, both with ANSI.
class AnsiKitLayout : public ::testing::Test {
 protected:
  void SetUp() override {
    console.DefineWindow(1, 0, 1, 1, 22, 80);
    console.EnableAnsi(1);
    console.DefineWindow(2, 0, 23, 1, 25, 80);
    console.EnableAnsi(2);
  }
  Console console;
};

// Rows in H are screen rows: 5 lies above window 2 and is clamped to its top row 23, while 24 is
// inside it and kept; column 10 stays as given.
TEST_F(AnsiKitLayout, PositionsInTheStatusWindowAreScreenPositions) {
  console.WriteString(2, "\x1b[5;10H");
  EXPECT_EQ(CursorOf(console, 2), "23,10");
  console.WriteString(2, "\x1b[24;10H");
  EXPECT_EQ(CursorOf(console, 2), "24,10");
}

// The status rows are captured first so the clear of window 1 can be shown to leave them
// unchanged. 2J blanks all 22 rows in the colour set before it, 1;33, which is 0x0E, and homes to
// 1,1.
TEST_F(AnsiKitLayout, ClearingTheMainWindowLeavesTheStatusRows) {
  console.WriteString(2, "\x1b[44mstatus\x1b[K");
  console.WriteString(1, "\x1b[1;33mmain text\r\nmore");
  const std::string status = Picture(console, {23, 1, 25, 80});
  console.WriteString(1, "\x1b[2J");
  std::string cleared;  // blank, in the colour set before the clear
  for (int r = 0; r < 22; ++r) cleared += std::string(80, ' ') + "|" + std::string(80, 'Y') + "\n";
  EXPECT_EQ(Picture(console, {1, 1, 22, 80}, {{'Y', 0x0E}}), cleared);
  EXPECT_EQ(Picture(console, {23, 1, 25, 80}), status);
  EXPECT_EQ(CursorOf(console, 1), "1,1");
}

// The CR acts at once, moving to column 1; the sequence then completes as ESC [32C, so x lands at
// column 33 after four letters and 28 blanks. In the second write, CR then ESC [99C is clamped to
// column 80, so y takes the last cell.
TEST_F(AnsiKitLayout, ACarriageReturnInsideASequence) {
  console.WriteString(1, "abcd\x1b[3\r2Cx");
  EXPECT_EQ(console.RowText(0).substr(0, 34), "abcd" + std::string(28, ' ') + "x ");
  console.WriteString(1, "\r\x1b[9\r9Cy");
  EXPECT_EQ(console.RowText(0).substr(78), " y");
}

}  // namespace
}  // namespace lex::console
