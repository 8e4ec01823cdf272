#include "kit/output/decorated.h"

#include <gtest/gtest.h>

#include "kit/output/ansi_detect.h"
#include "kit/output/colour.h"
#include "kit/output/output.h"
#include "tests/kit/output/output_fixture.h"

namespace lex {
namespace {

using testing::OutputFixture;

struct DecoratedTest : ::testing::Test, OutputFixture {};

// Attributes on black: 0x0F white, 0x0E yellow, 0x0D light magenta, 0x0C light
// red, 0x0B light cyan, 0x0A light green, 0x09 light blue.
TEST_F(DecoratedTest, CharactersTakeTheColourOfTheirClass) {
  struct Case {
    const char* text;
    int avoid;
    std::vector<int> attrs;
  };
  const Case cases[] = {
      // The space keeps the colour before it.
      {"Hi (x1)!", 7, {0x0B, 0x0A, 0x0A, 0x0F, 0x0A, 0x0C, 0x0F, 0x0E}},
      {"AbZ9", 11, {0x0E, 0x0A, 0x0E, 0x0C}},
      {"AbZ9", 10, {0x0B, 0x0D, 0x0B, 0x0C}},
      {"AbZ9", 12, {0x0B, 0x0A, 0x0B, 0x09}},
      // Other characters: light magenta inside brackets, the colour before outside.
      {"a-[-]-", 7, {0x0A, 0x0A, 0x0F, 0x0D, 0x0F, 0x0F}},
      {"{<a>}", 7, {0x0F, 0x0F, 0x0A, 0x0F, 0x0F}},
      {":!$*&+=", 7, std::vector<int>(7, 0x0E)},
      // Codes are shown literally.
      {"@X0E", 7, {0x07, 0x0B, 0x0C, 0x0B}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    ClearScreen(kit);
    SelectColour(kit, 7, 0);
    DisplayDecorated(kit, c.text, c.avoid, 0);
    EXPECT_EQ(TrimmedRow(1), c.text);
    EXPECT_EQ(Attrs(1, 1, static_cast<int>(c.attrs.size())), c.attrs);
  }
}

TEST_F(DecoratedTest, LeadingOtherCharactersKeepTheColourInUse) {
  SelectColour(kit, 3, 0);
  DisplayDecorated(kit, "- a", 7, 1);
  EXPECT_EQ(Attrs(1, 1, 3), (std::vector<int>{0x03, 0x03, 0x0A}));
  EXPECT_EQ(CursorRow(), 2);
  EXPECT_EQ(kit.session.lineCount, 1);
}

TEST_F(DecoratedTest, TheDoorsMenuLine) {
  std::string line = "          1 - Modems and You";
  DisplayDecorated(kit, line, 7, 0);
  EXPECT_EQ(TrimmedRow(1), line);
  std::vector<int> expected(10, 0x07);                           // the leading blanks: no colour chosen yet
  for (int a : {0x0C, 0x0C, 0x0C, 0x0C}) expected.push_back(a);  // "1 - ": the digit's colour
  for (char ch : std::string("Modems and You")) {
    if (ch == ' ') {
      expected.push_back(expected.back());
    } else {
      expected.push_back(ch >= 'A' && ch <= 'Z' ? 0x0B : 0x0A);
    }
  }
  EXPECT_EQ(Attrs(1, 1, static_cast<int>(line.size())), expected);
  EXPECT_EQ(kit.session.currentForeground, 10);
}

TEST_F(DecoratedTest, DisplayTextKeepsTheColourAndPads) {
  SelectColour(kit, 14, 1);
  kit.session.padColumn = 5;
  DisplayText(kit, "@USER@", 1);
  EXPECT_EQ(TrimmedRow(1), "    JOHN DOE");
  EXPECT_EQ(Attr(1, 5), 0x1E);
  EXPECT_EQ(kit.session.padColumn, 0);
  EXPECT_EQ(CursorRow(), 2);
}

TEST_F(DecoratedTest, DisplayLinesCentresAndStopsOnAnAbortKey) {
  std::vector<std::string> lines = {"abcd", "second", "third", "fourth", "fifth"};
  DisplayLines(kit, lines, 1, 2);
  EXPECT_EQ(Row(1).find("abcd"), 37u);  // (80 - 4) / 2 = 38, 1-based
  EXPECT_EQ(Row(2).find("second"), 36u);
  EXPECT_EQ(CursorRow(), 3);

  // A space after the second of five lines: two lines, the second without a line end.
  ClearScreen(kit);
  keyboard.Push("a");
  keyboard.Push(" ");
  DisplayLines(kit, lines, 0, 5);
  EXPECT_EQ(MainText(), "abcd\nsecond\n" + std::string(20, '\n'));
  EXPECT_EQ(CursorRow(), 2);
  EXPECT_EQ(CursorColumn(), 7);

  // noAbort, and a count beyond the list.
  ClearScreen(kit);
  kit.session.noAbort = 1;
  keyboard.Push(" ");
  DisplayLines(kit, lines, 0, 9);
  EXPECT_EQ(TrimmedRow(5), "fifth");
  EXPECT_EQ(CursorRow(), 6);
}

TEST_F(DecoratedTest, InputBoxOutlinesTheAnswerColumns) {
  AnswerPrompts({"a", "b", "c", "\r"});
  InputBox(kit, "Your name:", 5, 9, 14);
  EXPECT_EQ(TrimmedRow(1), "         (-----)");
  EXPECT_EQ(Attr(1, 10), 0x09);
  EXPECT_EQ(TrimmedRow(2), "Your name:abc");
  EXPECT_EQ(Attr(2, 1), 0x0E);
  EXPECT_EQ(kit.session.inputLine, "abc");
}

TEST_F(DecoratedTest, PromptBoxFieldWithAndWithoutAnsi) {
  AnswerPrompts({"x", "y", "z", "w", "\r"});
  PromptBox(kit, "Pick", ":", 10, 3, 11);
  EXPECT_EQ(TrimmedRow(1), "Pick: ? xyz");  // at most width characters
  EXPECT_EQ(kit.session.inputLine, "xyz");

  ClearScreen(kit);
  kit.session.graphicsMode = GraphicsMode::kAnsi;
  AnswerPrompts({"a", "b", "\r"});
  PromptBox(kit, "Pick", ":", 10, 3, 11);
  // The cursor went back onto the first blank of the field.
  EXPECT_EQ(TrimmedRow(1), "Pick: (ab )");
  EXPECT_EQ(Attr(1, 7), 0x0F);
}

TEST_F(DecoratedTest, PollKeyTakesALocalKeyWithoutWaiting) {
  kit.session.inputLine = "old";
  EXPECT_EQ(PollKey(kit), "");
  EXPECT_EQ(kit.session.inputLine, "");
  keyboard.Push("k");
  EXPECT_EQ(PollKey(kit), "k");
  EXPECT_EQ(kit.session.inputLine, "k");
  EXPECT_EQ(wait.waits, 0);
}

TEST_F(DecoratedTest, GotoXyOnlyForAnsiCallersAndInsideTheMainWindow) {
  OutputText(kit, "abc");
  GotoXY(kit, 5, 10);  // no ANSI: nothing moves
  EXPECT_EQ(CursorRow(), 1);
  EXPECT_EQ(CursorColumn(), 4);

  kit.session.graphicsMode = GraphicsMode::kAnsi;
  GotoXY(kit, 5, 10);
  EXPECT_EQ(CursorRow(), 5);
  EXPECT_EQ(CursorColumn(), 10);
  GotoXY(kit, 25, 90);
  EXPECT_EQ(CursorRow(), 22);
  EXPECT_EQ(CursorColumn(), 80);
}

TEST_F(DecoratedTest, DetectAnsiInALocalSessionChangesNothing) {
  int result = 7;
  DetectAnsi(kit, result);
  EXPECT_EQ(result, 7);
  EXPECT_EQ(wait.waits, 0);
}

}  // namespace
}  // namespace lex
