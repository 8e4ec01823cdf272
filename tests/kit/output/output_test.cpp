/*
 * Tests the output core through OutputFixture's fakes. Covered here: how OutputText treats @ signs
 * and macro values; DisplayLine's colours, line ends, centring, blink, time check and time
 * warning; NewLines' page count and its pause prompts; ClearScreen; Beep; and the close after a
 * lost carrier. Each test drives the kit and then reads back rows, cell attributes, the cursor and
 * session fields.
 */
#include "kit/output/output.h"

#include <gtest/gtest.h>

#include "kit/output/colour.h"
#include "kit/output/status_line.h"
#include "tests/kit/output/output_fixture.h"

namespace lex {
namespace {

using testing::kMoreRow;
using testing::kPressRow;
using testing::OutputFixture;

struct OutputTest : ::testing::Test, OutputFixture {};

TEST_F(OutputTest, LoneAndDoubledAtSignsVanish) {
  struct Case {
    const char* text;
    const char* shown;
  };
  // An unmatched @ hides the rest of the text ("a@b" shows "a"), while "@@" is an empty token that
  // shows nothing between its signs.
  const Case cases[] = {
      {"a@b", "a"},         {"a@@b", "ab"}, {"ab@", "ab"}, {"@", ""}, {"", ""}, {"x@USER@y", "xJOHN DOEy"},
      {"x@user@y", "xy"},  // a token not in the table vanishes
      {"@NOSUCH@ok", "ok"},
  };
  for (const auto& c : cases) {
    ClearScreen(kit);
    OutputText(kit, c.text);
    EXPECT_EQ(TrimmedRow(1), c.shown) << c.text;
  }
}

// The value is written as it is, without a second scan, so its "@X0E" changes no colour; with
// localOutputOff set, only the macro's value reaches the screen.
TEST_F(OutputTest, MacroValuesAreShownUnscannedAndEvenWithLocalOutputOff) {
  kit.session.userName = "A@X0EB@@C";
  OutputText(kit, "<@USER@>");
  EXPECT_EQ(TrimmedRow(1), "<A@X0EB@@C>");
  EXPECT_EQ(Attrs(1, 1, 11), std::vector<int>(11, 0x07));  // the value's code changed no colour

  ClearScreen(kit);
  kit.session.localOutputOff = 1;
  kit.session.userName = "JOHN DOE";
  OutputText(kit, "hidden @USER@ hidden");
  EXPECT_EQ(TrimmedRow(1), "JOHN DOE");
}

TEST_F(OutputTest, DisplayLineColourPaddingAndLineEnds) {
  auto& s = kit.session;
  // Colour 11 gives attribute 0x0B, and two line ends leave the cursor at row 3, column 1 with a
  // page count of 2.
  DisplayLine(kit, "Title", Bell::kQuiet, 2, 11);
  EXPECT_EQ(TrimmedRow(1), "Title");
  EXPECT_EQ(Attrs(1, 1, 5), std::vector<int>(5, 0x0B));
  EXPECT_EQ(CursorRow(), 3);
  EXPECT_EQ(CursorColumn(), 1);
  EXPECT_EQ(s.lineCount, 2);

  // -5 keeps the colour: the text comes out in the colour selected before.
  DisplayLine(kit, "same", Bell::kQuiet, 0, kColourUnchanged);
  EXPECT_EQ(Attrs(3, 1, 4), std::vector<int>(4, 0x0B));
  EXPECT_EQ(s.currentForeground, 11);
}

TEST_F(OutputTest, CentredLineStartsAtPadColumnOrAtTheCursor) {
  auto& s = kit.session;
  std::string twenty = "Twenty characters!!!";
  // (80 - 20) / 2 = 30, so the text starts after 29 spaces and fills columns 30 to 49. The pad
  // column is cleared once the line is shown.
  CentreNext(kit, twenty);
  EXPECT_EQ(s.padColumn, 30);
  DisplayLine(kit, twenty, Bell::kQuiet, 1, 7);
  EXPECT_EQ(Row(1), std::string(29, ' ') + twenty + std::string(31, ' '));
  EXPECT_EQ(s.padColumn, 0);

  // The cursor already past the column: no spaces.
  OutputText(kit, std::string(39, '.'));
  s.padColumn = 30;
  // The cursor already stands at column 40, past 30, so no padding is added.
  EXPECT_EQ(PadWidth(kit), 0);
  DisplayLine(kit, "x", Bell::kQuiet, 0, 7);
  EXPECT_EQ(TrimmedRow(2), std::string(39, '.') + "x");

  // Codes are left out and macro values counted as they expand.
  CentreNext(kit, "@X0E@USER@");  // JOHN DOE: 8 characters
  // (80 - 8) / 2 = 36: "@X0E" adds no width and @USER@ counts as its 8 characters. For 81
  // characters, (80 - 81) / 2 = -0.5 rounds down to -1.
  EXPECT_EQ(s.padColumn, 36);
  CentreNext(kit, std::string(81, 'w'));  // wider than the screen: rounds down, pads nothing
  EXPECT_EQ(s.padColumn, -1);
  EXPECT_EQ(PadWidth(kit), 0);
}

TEST_F(OutputTest, CentringAnActionMacroActsTwice) {
  kit.session.pageBell = Flag::On();
  CentreNext(kit, "@BEEP@Hi");
  EXPECT_EQ(localBeeps, 1);
  // The beep runs once during the measuring, and "Hi" centres at (80 - 2) / 2 = 39.
  EXPECT_EQ(kit.session.padColumn, 39);
  DisplayLine(kit, "@BEEP@Hi", Bell::kQuiet, 0, 7);
  EXPECT_EQ(localBeeps, 2);
}

TEST_F(OutputTest, BlinkNextShowsThePlainColourLocallyOnce) {
  auto& s = kit.session;
  // blinkNext holds for one line only; the local screen gets plain 0x0E, colour 14 with no blink
  // bit.
  s.blinkNext = 1;
  DisplayLine(kit, "Hi", Bell::kQuiet, 0, 14);
  EXPECT_EQ(s.blinkNext, 0);
  EXPECT_EQ(Attrs(1, 1, 2), std::vector<int>(2, 0x0E));
}

// A set skipTimeCheck makes a line skip the minutes update once and clears the flag; the next line
// sets minutesLeft to 60 again.
TEST_F(OutputTest, TimeCheckRunsUnlessSkippedOnce) {
  auto& s = kit.session;
  s.skipTimeCheck = true;
  s.minutesLeft = 99;
  DisplayLine(kit, "a", Bell::kQuiet, 0, 7);
  EXPECT_FALSE(s.skipTimeCheck);
  EXPECT_EQ(s.minutesLeft, 99);  // skipped

  DisplayLine(kit, "b", Bell::kQuiet, 0, 7);
  EXPECT_EQ(s.minutesLeft, 60);
}

TEST_F(OutputTest, WarningComesBetweenTheColourAndTheText) {
  auto& s = kit.session;
  // End time five minutes ahead: the warning takes row 2, and the text follows on row 3 in the
  // warning's 0x0C rather than the colour 10 that was asked for.
  s.endMinute = static_cast<float>(clock.SecondsSinceMidnight() / 60 + 5);
  DisplayLine(kit, "Text", Bell::kQuiet, 0, 10);
  EXPECT_EQ(s.lastWarning, 5);
  EXPECT_EQ(TrimmedRow(2), "You have 5 minutes remaining.");
  EXPECT_EQ(TrimmedRow(3), "Text");
  EXPECT_EQ(Attrs(3, 1, 4), std::vector<int>(4, 0x0C));  // in the warning's colour
}

// With no pause mode the 25th line end starts the count again at 1, and later line ends add up
// from there.
TEST_F(OutputTest, PageCountWithoutPauseStartsAgain) {
  auto& s = kit.session;
  for (int i = 0; i < 24; ++i) NewLines(kit, 1);
  EXPECT_EQ(s.lineCount, 24);
  NewLines(kit, 1);
  EXPECT_EQ(s.lineCount, 1);
  NewLines(kit, 3);
  EXPECT_EQ(s.lineCount, 4);
}

TEST_F(OutputTest, PageFullPausesWithTheChosenPrompt) {
  struct Case {
    int pauseMode;
    std::string row;
  };
  // Pause mode 1 gives the More prompt and mode 2 gives Press; either one appears only on the 25th
  // line end, after which the count is 1.
  for (const Case& c : {Case{1, kMoreRow}, Case{2, kPressRow}}) {
    SCOPED_TRACE(c.pauseMode);
    ClearScreen(kit);
    prompted.clear();
    kit.session.pauseMode = static_cast<PauseMode>(c.pauseMode);
    AnswerPrompts({"\r"});
    for (int i = 0; i < 24; ++i) NewLines(kit, 1);
    EXPECT_TRUE(prompted.empty());
    NewLines(kit, 1);
    ASSERT_EQ(prompted.size(), 1u);
    EXPECT_EQ(prompted[0].row, c.row);
    EXPECT_EQ(kit.session.lineCount, 1);
  }
}

// ClearScreen returns to window 1 and fills all 22 main rows with SelectColour's 0x1E (foreground
// 14 on background 1), leaving the status rows 23 and 24 as they were.
TEST_F(OutputTest, ClearScreenBlanksTheMainWindowInTheCurrentColour) {
  auto& s = kit.session;
  DisplayLine(kit, "some text", Bell::kQuiet, 1, 14);
  DrawStatusLine(kit);
  std::string statusBefore = Row(23) + Row(24);
  SelectColour(kit, 14, 1);
  s.lineCount = 7;
  console.currentWindow = 2;
  ClearScreen(kit);
  EXPECT_EQ(console.currentWindow, 1);
  EXPECT_EQ(s.lineCount, 0);
  EXPECT_EQ(MainText(), std::string(22, '\n'));
  EXPECT_EQ(Attr(1, 1), 0x1E);
  EXPECT_EQ(Attr(22, 80), 0x1E);
  EXPECT_EQ(CursorRow(), 1);
  EXPECT_EQ(CursorColumn(), 1);
  EXPECT_EQ(Row(23) + Row(24), statusBefore);
}

TEST_F(OutputTest, BeepSoundsLocallyOnlyWithThePageBell) {
  Beep(kit);
  EXPECT_EQ(localBeeps, 0);
  kit.session.pageBell = Flag::On();
  Beep(kit);
  EXPECT_EQ(localBeeps, 1);
  EXPECT_EQ(MainText(), std::string(22, '\n'));  // no mark on the screen
}

// A dropped carrier sets baudRate to 1 and shows "Carrier Dropped..." in 0x0C below the earlier
// text before the door closes.
TEST_F(OutputTest, ALostCarrierClosesLocally) {
  auto& s = kit.session;
  OutputText(kit, "before");
  EXPECT_TRUE(Ends([&] { throw SessionEnded{SessionEnd::kCarrierDropped}; }));
  EXPECT_EQ(s.baudRate, 1);  // (carrierLost is set too, then cleared by the closing's carrier watch)
  EXPECT_EQ(TrimmedRow(1), "before");
  EXPECT_EQ(TrimmedRow(2), "Carrier Dropped...");
  EXPECT_EQ(Attrs(2, 1, 18), std::vector<int>(18, 0x0C));
  EXPECT_NE(MainText().find("Closing Door"), std::string::npos);
}

}  // namespace
}  // namespace lex
