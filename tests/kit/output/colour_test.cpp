#include "kit/output/colour.h"

#include <gtest/gtest.h>

#include "kit/output/output.h"
#include "tests/kit/output/output_fixture.h"

namespace lex {
namespace {

using testing::OutputFixture;

struct ColourTest : ::testing::Test, OutputFixture {};

TEST(AnsiColour, PcPairsBecomeSgrSequences) {
  struct Case {
    int fg, bg;
    const char* sequence;
  };
  const Case cases[] = {
      {14, 0, "\x1b[1;33;40m"},
      {7, 0, "\x1b[0;37;40m"},
      {12, 0, "\x1b[1;31;40m"},
      {15, 1, "\x1b[1;37;44m"},
      {11, 4, "\x1b[1;36;41m"},
      {0, 0, "\x1b[0;30;40m"},
      {8, 7, "\x1b[1;30;47m"},
      {3, 6, "\x1b[0;36;43m"},
      // A background above 7 is not translated (it can come from an @X code).
      {15, 9, "\x1b[1;37;19m"},
      {0, 11, "\x1b[0;30;21m"},
  };
  for (const auto& c : cases) EXPECT_EQ(AnsiColourString(c.fg, c.bg), c.sequence) << c.fg << "," << c.bg;
}

TEST(AnsiColour, NumbersFollowTheAnsiOrderAndPassOthersThrough) {
  const int ansi[8] = {30, 34, 32, 36, 31, 35, 33, 37};
  for (int pc = 0; pc < 8; ++pc) EXPECT_EQ(AnsiColourNumber(pc), ansi[pc]) << pc;
  EXPECT_EQ(AnsiColourNumber(8), 8);
  EXPECT_EQ(AnsiColourNumber(-5), -5);
}

TEST_F(ColourTest, SelectColourSetsBothSidesAndTheCurrentPair) {
  auto& s = kit.session;
  s.graphicsMode = GraphicsMode::kAnsi;
  EXPECT_EQ(SelectColour(kit, 14, 1), "\x1b[1;33;44m");
  EXPECT_EQ(s.currentForeground, 14);
  EXPECT_EQ(s.currentBackground, 1);
  EXPECT_EQ(console.window(1).attribute, 0x1E);

  s.graphicsMode =
      GraphicsMode::kPlain;  // a plain-text caller gets no colour; the local screen still changes
  EXPECT_EQ(SelectColour(kit, 12, 0), "");
  EXPECT_EQ(console.window(1).attribute, 0x0C);
  EXPECT_EQ(s.currentForeground, 12);

  s.graphicsMode = GraphicsMode::kAvatar;  // AVATAR callers get the ANSI sequences too
  EXPECT_EQ(SelectColour(kit, 7, 0), "\x1b[0;37;40m");
}

TEST_F(ColourTest, SelectColourUnchangedValueDoesNothing) {
  auto& s = kit.session;
  s.graphicsMode = GraphicsMode::kAnsi;
  SelectColour(kit, 10, 2);
  EXPECT_EQ(SelectColour(kit, -5, 0), "");
  EXPECT_EQ(s.currentForeground, 10);
  EXPECT_EQ(s.currentBackground, 2);
  EXPECT_EQ(console.window(1).attribute, 0x2A);
}

TEST_F(ColourTest, SelectColourBlinkAndReverse) {
  auto& s = kit.session;
  s.graphicsMode = GraphicsMode::kAnsi;
  s.blinkNext = 1;
  EXPECT_EQ(SelectColour(kit, 14, 0), "\x1b[1;33;40m\x1b[5m");
  EXPECT_EQ(console.window(1).attribute, 0x8E);  // blinking yellow locally
  EXPECT_EQ(s.currentForeground, 14);            // the pair is stored without the blink

  s.blinkNext = 0;
  s.reverseFlag = 1;
  EXPECT_EQ(SelectColour(kit, 4, 0), "\x1b[0;31;40m\x1b[7m");
  EXPECT_EQ(console.window(1).attribute, 0x40);  // black on the foreground colour
}

// The @X grammar as the local screen shows it: visible text, one attribute
// per visible character, and the current pair afterwards.
TEST_F(ColourTest, AtXCodesOnTheLocalScreen) {
  struct Case {
    const char* text;
    const char* shown;
    std::vector<int> attrs;
    int fg, bg;  // current pair afterwards
  };
  const Case cases[] = {
      {"Hi @X0EYo", "Hi Yo", {0x07, 0x07, 0x07, 0x0E, 0x0E}, 14, 0},
      {"@X1Fab", "ab", {0x1F, 0x1F}, 15, 1},
      {"@X0cab", "ab", {0x0C, 0x0C}, 12, 0},  // small hex digits count
      {"@XZZab", "ab", {0x00, 0x00}, 0, 0},   // non-digits count as 0
      {"@XB0a", "a", {0xB0}, 0, 11},          // capital B is a background digit, not blink
      {"a@Xbb@Xnc", "abc", {0x07, 0x87, 0x07}, 7, 0},
      {"a@Xib@Xnc", "abc", {0x07, 0x70, 0x07}, 7, 0},
      {"ab@X", "ab", {0x07, 0x07}, 0, 0},  // digits missing at the end count as 0
      {"ab@X1", "ab", {0x07, 0x07}, 0, 1},
      {"a@xAB", "aAB", {0x07, 0x07, 0x07}, 7, 0},  // small x: no code; the lone "@" takes "x" with it
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    ClearScreen(kit);
    SelectColour(kit, 7, 0);
    OutputText(kit, c.text);
    EXPECT_EQ(TrimmedRow(1), c.shown);
    EXPECT_EQ(Attrs(1, 1, static_cast<int>(c.attrs.size())), c.attrs);
    EXPECT_EQ(kit.session.currentForeground, c.fg);
    EXPECT_EQ(kit.session.currentBackground, c.bg);
  }
}

TEST_F(ColourTest, StripCodesKeepsWhatTheCallerSees) {
  struct Case {
    const char* text;
    const char* visible;
  };
  const Case cases[] = {
      {"@X0EHi @USER@", "Hi JOHN DOE"},
      {"a@b", "a"},
      {"a@@b", "ab"},
      {"ab@", "ab"},
      {"@Xbx@Xiy@Xnz", "xyz"},
      {"@X", ""},
      {"@X0", ""},
      {"x@user@y", "xy"},
      {"@FIRST@!", "John!"},
      {"plain", "plain"},
  };
  for (const auto& c : cases) EXPECT_EQ(StripCodes(kit, c.text), c.visible) << c.text;
  // Measuring changes nothing on screen.
  EXPECT_EQ(TrimmedRow(1), "");
}

}  // namespace
}  // namespace lex
