/*
 * Checks the local status line, column by column and attribute by attribute, on rows 23 and 24, or
 * on rows 24 and 25 under a two-row status window. Each test starts from StatusScreen: an ANSI
 * session with 45 minutes left and a clock at 12:34:56, of which only hours and minutes appear.
 * RowOf builds an expected 80-column row and ExpectAttrs checks runs of attributes. Further tests
 * check how each session field changes the line, that long or control-laden names stay inside its
 * rows, and that redrawing happens whenever a field, the clock's minute or the rows themselves
 * changed. The last test checks that the main window's cursor and colour are left alone.
 */
#include "kit/output/status_line.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <tuple>
#include <utility>
#include <vector>

#include "tests/kit/output/output_fixture.h"

namespace lex {
namespace {

constexpr int kGround = 0x70;     // black on light grey
constexpr int kBanner = 0x71;     // blue on light grey
constexpr int kNode = 0x4E;       // yellow on red
constexpr int kBlinking = 0x87;   // blinking light grey on black
constexpr int kUntouched = 0x07;  // a cell nothing has written

// An 80-column row with texts placed at 1-based columns.
std::string RowOf(const std::vector<std::pair<int, std::string>>& placed) {
  // Later pairs overwrite earlier ones where they overlap, and every column not placed stays a
  // blank.
  std::string row(80, ' ');
  for (const auto& [column, text] : placed)
    row.replace(static_cast<std::size_t>(column - 1), text.size(), text);
  return row;
}

// StatusScreen is not itself a gtest Test, so FieldsFollowTheSession can build a fresh one for
// each case.
struct StatusScreen : testing::OutputFixture {
  StatusScreen() {
    kit.session.graphicsMode = GraphicsMode::kAnsi;
    kit.session.minutesLeft = 45;
    clock.SetTime(12, 34, 56);
  }
  // Attribute runs of a row: each (first column, last column, attribute).
  void ExpectAttrs(int row, const std::vector<std::tuple<int, int, int>>& runs) {
    // An empty list checks nothing, so cases with {} compare text only.
    for (const auto& [first, last, attr] : runs)
      for (int c = first; c <= last; ++c) EXPECT_EQ(Attr(row, c), attr) << "row " << row << " column " << c;
  }
};

struct StatusLineTest : ::testing::Test, StatusScreen {};

TEST_F(StatusLineTest, LocalSessionLayoutColumnForColumn) {
  DrawStatusLine(kit);
  // In a local session the three columns before "(Local)" are blank. The flags sit at column 40,
  // the graphics mode at 46 and the time left at 62.
  EXPECT_EQ(Row(23), RowOf({{1, "   (Local) JOHN DOE"}, {40, "()"}, {46, "(GR)"}, {62, "Timeleft :  45"}}));
  EXPECT_EQ(Row(24), RowOf({{1, " Tessellonix 4.0B"}, {36, "LEXORIUM 1.0"}, {68, "12:00 12:34"}}));
  EXPECT_EQ(Row(25), std::string(80, ' '));
  // Column 80 is never written on either row, and row 25 stays untouched.
  ExpectAttrs(23, {{1, 79, kGround}, {80, 80, kUntouched}});
  // The banner " Tessellonix 4.0B" is 17 characters long, so kBanner covers columns 1 to 17.
  ExpectAttrs(24, {{1, 17, kBanner}, {18, 79, kGround}, {80, 80, kUntouched}});
  ExpectAttrs(25, {{1, 80, kUntouched}});
}

TEST_F(StatusLineTest, FieldsFollowTheSession) {
  struct Case {
    const char* what;
    std::function<void(DoorSession&)> set;
    std::string line1, line2;
    std::vector<std::tuple<int, int, int>> attrs1, attrs2;
  };
  // Across the cases: printer, page bell and caller alarm show as P, B and A in that order; AVATAR
  // shows AVT, plain shows NGR and ANSI shows GR. With networkMode set, the node number fills the
  // first two columns in kNode. The time left is printed without padding, so 7 sits two spaces
  // after the colon, as 45 does.
  const Case cases[] = {
      {"remote caller, all flags, AVATAR, node 3 of a network",
       [](DoorSession& s) {
         s.baudRate = 38400;
         s.printerOn = s.pageBell = s.callerAlarm = Flag::On();
         s.graphicsMode = GraphicsMode::kAvatar;
         s.networkMode = 1;
         s.nodeNumber = 3;
         s.minutesLeft = 7;
       },
       RowOf({{1, "3  (38400) JOHN DOE"}, {40, "(PBA)"}, {46, "(AVT)"}, {62, "Timeleft :  7"}}),
       RowOf({{1, " Tessellonix 4.0B"}, {36, "LEXORIUM 1.0"}, {68, "12:00 12:34"}}),
       {{1, 2, kNode}, {3, 79, kGround}},
       {}},
      {"two-digit node, page bell only, plain text",
       [](DoorSession& s) {
         s.networkMode = 1;
         s.nodeNumber = 12;
         s.pageBell = Flag::On();
         s.graphicsMode = GraphicsMode::kPlain;
       },
       RowOf({{1, "12 (Local) JOHN DOE"}, {40, "(B)"}, {46, "(NGR)"}, {62, "Timeleft :  45"}}),
       RowOf({{1, " Tessellonix 4.0B"}, {36, "LEXORIUM 1.0"}, {68, "12:00 12:34"}}),
       {{1, 2, kNode}},
       {}},
      {"exit after caller: blinking X right before the clock",
       [](DoorSession& s) { s.exitAfterCaller = Flag::On(); },
       RowOf({{1, "   (Local) JOHN DOE"}, {40, "()"}, {46, "(GR)"}, {62, "Timeleft :  45"}}),
       RowOf({{1, " Tessellonix 4.0B"}, {36, "LEXORIUM 1.0"}, {68, "12:00X12:34"}}),
       {},
       {{72, 72, kGround}, {73, 73, kBlinking}, {74, 79, kGround}}},
      {"both: X and N, the clock runs to column 79",
       [](DoorSession& s) { s.exitAfterCaller = s.sysopNext = Flag::On(); },
       RowOf({{1, "   (Local) JOHN DOE"}, {40, "()"}, {46, "(GR)"}, {62, "Timeleft :  45"}}),
       RowOf({{1, " Tessellonix 4.0B"}, {36, "LEXORIUM 1.0"}, {68, "12:00XN12:34"}}),
       {},
       {{73, 74, kBlinking}, {75, 79, kGround}, {80, 80, kUntouched}}},
      {"a name past column 40 pushes the flags right",
       [](DoorSession& s) { s.userName = "BARTHOLOMEW MONTGOMERY-FITZWILLIAM III"; },
       RowOf({{1, "   (Local) BARTHOLOMEW MONTGOMERY-FITZWILLIAM III()(GR)"}, {62, "Timeleft :  45"}}),
       RowOf({{1, " Tessellonix 4.0B"}, {36, "LEXORIUM 1.0"}, {68, "12:00 12:34"}}),
       {},
       {}},
      {"a long door name starts right after the banner",
       [](DoorSession& s) {
         // The 47 Ds fill columns 18 to 64 right after the banner, and " 2" fills 65 and 66, which
         // leaves column 67 blank before the clock.
         s.doorName = std::string(47, 'D');
         s.doorVersion = "2";
       },
       RowOf({{1, "   (Local) JOHN DOE"}, {40, "()"}, {46, "(GR)"}, {62, "Timeleft :  45"}}),
       RowOf({{1, " Tessellonix 4.0B" + std::string(47, 'D') + " 2"}, {68, "12:00 12:34"}}),
       {},
       {}},
  };
  for (const auto& c : cases) {
    // A new screen and session for each case keeps one case's settings or redraw state from
    // leaking into the next.
    StatusScreen fresh;
    c.set(fresh.kit.session);
    DrawStatusLine(fresh.kit);
    EXPECT_EQ(fresh.Row(23), c.line1) << c.what;
    EXPECT_EQ(fresh.Row(24), c.line2) << c.what;
    fresh.ExpectAttrs(23, c.attrs1);
    fresh.ExpectAttrs(24, c.attrs2);
  }
}

TEST_F(StatusLineTest, NothingOutsideItsRowsEvenWithAnOverlongOrOddName) {
  // The 90 Ws start at column 12 after the 11-character "   (Local) " and are cut at column 79.
  // That leaves 68 of them, with column 80 still untouched. The control bytes at the end never
  // reach the screen.
  kit.session.userName = std::string(90, 'W') + "\r\n\x1b[2J\f";
  DrawStatusLine(kit);
  std::string line1 = Row(23);
  EXPECT_EQ(line1.substr(0, 12), "   (Local) W");
  EXPECT_EQ(line1.substr(11, 68), std::string(68, 'W'));  // cut at column 79
  EXPECT_EQ(Attr(23, 80), kUntouched);
  EXPECT_EQ(Row(24), RowOf({{1, " Tessellonix 4.0B"}, {36, "LEXORIUM 1.0"}, {68, "12:00 12:34"}}));
  EXPECT_EQ(Row(25), std::string(80, ' '));

  kit.session.userName = "A\r\nB\x1b[2JC\fD";
  DrawStatusLine(kit);
  // Each control byte becomes a blank: \r\n gives two, ESC gives one and \f gives one. The "[2J"
  // after the ESC is shown as plain text.
  EXPECT_EQ(Row(23).substr(0, 22), "   (Local) A  B [2JC D");
  EXPECT_EQ(Row(25), std::string(80, ' '));
}

TEST_F(StatusLineTest, TwoRowStatusWindowUsesRows24And25) {
  // Window 1 covers rows 1 to 23 and window 2 rows 24 and 25. With threeRowStatus 0 the line moves
  // down a row and row 23 stays blank.
  console.DefineWindow(1, 0, 1, 1, 23, 80);
  console.DefineWindow(2, 0, 24, 1, 25, 80);
  kit.session.threeRowStatus = 0;
  DrawStatusLine(kit);
  EXPECT_EQ(Row(23), std::string(80, ' '));
  EXPECT_EQ(Row(24), RowOf({{1, "   (Local) JOHN DOE"}, {40, "()"}, {46, "(GR)"}, {62, "Timeleft :  45"}}));
  EXPECT_EQ(Row(25), RowOf({{1, " Tessellonix 4.0B"}, {36, "LEXORIUM 1.0"}, {68, "12:00 12:34"}}));
}

// The line is drawn again only when something on it changed, so every later
// change on the same screen must still reach it, and so must a screen that
// lost its rows.
TEST_F(StatusLineTest, ALaterChangeOrLostRowsAreDrawnAgain) {
  DrawStatusLine(kit);
  struct Step {
    const char* what;
    std::function<void()> change;
    int row;
    std::string expected;
  };
  // The steps build on each other, so each expected row keeps every earlier change.
  const Step steps[] = {
      {"minutes left", [&] { kit.session.minutesLeft = 44; }, 23,
       RowOf({{1, "   (Local) JOHN DOE"}, {40, "()"}, {46, "(GR)"}, {62, "Timeleft :  44"}})},
      {"the clock's minute", [&] { clock.SetTime(12, 35, 1); }, 24,
       RowOf({{1, " Tessellonix 4.0B"}, {36, "LEXORIUM 1.0"}, {68, "12:00 12:35"}})},
      {"a flag", [&] { kit.session.pageBell = Flag::On(); }, 23,
       RowOf({{1, "   (Local) JOHN DOE"}, {40, "(B)"}, {46, "(GR)"}, {62, "Timeleft :  44"}})},
      {"the status rows cleared", [&] { console.ClearWindow(2); }, 24,
       RowOf({{1, " Tessellonix 4.0B"}, {36, "LEXORIUM 1.0"}, {68, "12:00 12:35"}})},
      {"one cell overwritten", [&] { console.grid()[22 * 80 + 3].ch = 'x'; }, 23,
       RowOf({{1, "   (Local) JOHN DOE"}, {40, "(B)"}, {46, "(GR)"}, {62, "Timeleft :  44"}})},
      {"the caller's name", [&] { kit.session.userName = "JANE ROE"; }, 23,
       RowOf({{1, "   (Local) JANE ROE"}, {40, "(B)"}, {46, "(GR)"}, {62, "Timeleft :  44"}})},
      {"a whole-screen window scrolled the rows up",
       [&] {
         // Defining window 1 over the whole screen and writing a newline on row 25 scrolls the
         // status rows up. The next draw must put them back in place.
         console.DefineWindow(1, 0, 1, 1, 25, 80);
         console.SetCursor(1, 25, 1);
         console.WriteString(1, "\n");
       },
       23, RowOf({{1, "   (Local) JANE ROE"}, {40, "(B)"}, {46, "(GR)"}, {62, "Timeleft :  44"}})},
  };
  for (const auto& step : steps) {
    step.change();
    DrawStatusLine(kit);
    EXPECT_EQ(Row(step.row), step.expected) << step.what;
  }
}

// Each item the line shows, changed on its own after a draw, is drawn again:
// the rows change, and hold what drawing the line from scratch shows. The
// changes build on each other, so the node number shows once the network
// mode does, and the last moves the line to rows 24 and 25.
TEST_F(StatusLineTest, EveryItemChangedOnItsOwnIsDrawnAgain) {
  DoorSession& s = kit.session;
  const std::pair<const char*, std::function<void()>> changes[] = {
      {"network mode", [&] { s.networkMode = 1; }},
      {"node number", [&] { s.nodeNumber = 7; }},
      {"speed", [&] { s.baudRate = 2400; }},
      {"caller's name", [&] { s.userName = "JANE ROE"; }},
      {"printer", [&] { s.printerOn = Flag::On(); }},
      {"page bell", [&] { s.pageBell = Flag::On(); }},
      {"caller alarm", [&] { s.callerAlarm = Flag::On(); }},
      {"graphics mode", [&] { s.graphicsMode = GraphicsMode::kAvatar; }},
      {"minutes left", [&] { s.minutesLeft = 30; }},
      {"door name", [&] { s.doorName = "ANOTHER"; }},
      {"door version", [&] { s.doorVersion = "2.5"; }},
      {"time in", [&] { s.timeIn = "09:15"; }},
      {"exit after caller", [&] { s.exitAfterCaller = Flag::On(); }},
      {"sysop next", [&] { s.sysopNext = Flag::On(); }},
      {"the clock's minute", [&] { clock.SetTime(12, 40, 0); }},
      {"rows of the status window", [&] { s.threeRowStatus = 0; }},
  };
  auto rows = [&] { return Row(23) + "|" + Row(24) + "|" + Row(25); };
  DrawStatusLine(kit);
  // Each change must alter the rows when drawn on its own. Setting statusShown.drawn to false then
  // forces a draw from scratch, and its rows must match the partial redraw.
  for (const auto& [what, change] : changes) {
    const std::string before = rows();
    change();
    DrawStatusLine(kit);
    const std::string drawn = rows();
    EXPECT_NE(drawn, before) << what << " was not drawn again";
    kit.statusShown.drawn = false;  // from scratch
    DrawStatusLine(kit);
    EXPECT_EQ(drawn, rows()) << what;
  }
}

TEST_F(StatusLineTest, MainWindowCursorColourAndTextAreLeftAlone) {
  // Foreground 14 on background 1 gives attribute 0x1E. After "abc" the cursor is at row 1, column
  // 4, which is zero-based (0, 3) for the hardware cursor.
  console.LocalColour(14, 1);
  console.LocalWrite("abc", 0);
  DrawStatusLine(kit);
  EXPECT_EQ(console.currentWindow, 1);
  EXPECT_EQ(CursorRow(), 1);
  EXPECT_EQ(CursorColumn(), 4);
  EXPECT_EQ(console.hardwareRow(), 0);
  EXPECT_EQ(console.hardwareCol(), 3);
  // Text written after the draw continues right after "abc" in the same colour, so the draw
  // restored the window, the cursor and the colour.
  console.LocalWrite("def", 0);
  EXPECT_EQ(TrimmedRow(1), "abcdef");
  EXPECT_EQ(Attrs(1, 1, 6), std::vector<int>(6, 0x1E));
}

}  // namespace
}  // namespace lex
