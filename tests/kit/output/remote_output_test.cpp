// The caller's side of the output core, over a driver on a manual machine.
#include <gtest/gtest.h>

#include <string>

#include "kit/link/link.h"
#include "kit/output/colour.h"
#include "kit/output/output.h"
#include "tests/kit/output/remote_fixture.h"

namespace lex {
namespace {

using testing::RemoteFixture;

// The sequence the caller receives for foreground 14 on background 0, which local attribute 0x0E
// shows; both the @X0E code and colour 14 below produce it.
constexpr char kYellow[] = "\x1b[1;33;40m";

// Each test gets a fresh RemoteFixture: the port is open at 2400 bits per second, the session is
// remote, and the clear mode is form feed.
struct RemoteOutputTest : ::testing::Test, RemoteFixture {};

TEST_F(RemoteOutputTest, CodesBecomeSequencesOnlyForAnAnsiCaller) {
  auto& s = kit.session;
  s.graphicsMode = GraphicsMode::kAnsi;
  // The code after @X is replaced by kYellow for the caller, while the local screen colours the
  // text. "Hello " takes six columns, so the W lands in column 7 with attribute 0x0E.
  OutputText(kit, "Hello @X0EWorld");
  EXPECT_EQ(Received(), std::string("Hello ") + kYellow + "World");
  EXPECT_EQ(TrimmedRow(1), "Hello World");
  EXPECT_EQ(Attr(1, 7), 0x0E);

  // In plain mode the code is stripped from what the caller gets, but the local attribute still
  // becomes 0x0C.
  s.graphicsMode = GraphicsMode::kPlain;  // the local screen still changes colour
  // The clear sends a form feed, and the Received call after it throws that away so only the text
  // is compared.
  ClearScreen(kit);
  Received();
  OutputText(kit, "Hello @X0CWorld");
  EXPECT_EQ(Received(), "Hello World");
  EXPECT_EQ(Attr(1, 7), 0x0C);

  s.graphicsMode = GraphicsMode::kAnsi;
  // Of these four codes only the first gives the caller a sequence; the other three add nothing to
  // what is sent.
  OutputText(kit, "@XB0a@Xbb@Xic@Xnd");  // blink, inverse and normal stay local
  EXPECT_EQ(Received(), "\x1b[0;30;21mabcd");
}

TEST_F(RemoteOutputTest, MacroValuesAndDroppedAtSigns) {
  // Each text adds its own piece. a@b leaves a, |a@@b leaves |ab, |x@USER@y puts the session's
  // name in, and a bare |@X at the end leaves only the bar.
  for (const char* text : {"a@b", "|a@@b", "|x@USER@y", "|@X"}) OutputText(kit, text);
  EXPECT_EQ(Received(), "a|ab|xJOHN DOEy|");
  // localOutputOff silences only the local screen, and macros are still expanded for the caller.
  kit.session.localOutputOff = 1;  // the caller still gets everything
  OutputText(kit, "p@USER@q");
  EXPECT_EQ(Received(), "pJOHN DOEq");
}

TEST_F(RemoteOutputTest, DisplayLineSendsColourPaddingTextBellAndLineEnds) {
  auto& s = kit.session;
  s.graphicsMode = GraphicsMode::kAnsi;
  // With padColumn 30 the text is preceded by 29 spaces, so Hi starts at column 30 (string index
  // 29). The colour comes first, then the bell, then the two asked-for line ends.
  s.padColumn = 30;
  DisplayLine(kit, "Hi", Bell::kRing, 2, 14);
  EXPECT_EQ(Received(), std::string(kYellow) + std::string(29, ' ') + "Hi\a\r\n\r\n");
  EXPECT_EQ(Row(1).find("Hi"), 29u);

  // No line ends and kColourUnchanged mean only the bare text is sent.
  DisplayLine(kit, "same", Bell::kQuiet, 0, kColourUnchanged);
  EXPECT_EQ(Received(), "same");

  // blinkNext wraps the text: colour 12's sequence, then blink on, then the text, then a reset
  // after it.
  s.blinkNext = 1;
  DisplayLine(kit, "B", Bell::kQuiet, 0, 12);
  EXPECT_EQ(Received(), "\x1b[1;31;40m\x1b[5mB\x1b[0m");
}

// Text from outside reaches both screens as it stands: no code, macro or
// control byte does anything, on either side, and the same bytes go to both.
TEST_F(RemoteOutputTest, DisplayLiteralShowsTextAsItStands) {
  struct Case {
    std::string text;
    // The expected string holds for both sides, so one field checks the port and the local row.
    std::string shown;  // what the caller receives and the local row shows
  };
  const Case cases[] = {
      {"@X4FRED", "@X4FRED"},
      {"A@CLS@B", "A@CLS@B"},
      {"@WAIT@", "@WAIT@"},
      {"@USER@", "@USER@"},
      {"@BEEP@@@", "@BEEP@@@"},
      {"\x1b[2Jgone", "?[2Jgone"},
      {"\x1b]0;title\a", "?]0;title?"},
      {"ring\a", "ring?"},
      {"a\tb", "a?b"},
      {"over\rX", "over?X"},
      {"del\x7f\x08", "del??"},
      {"\x80\x9b\xb0\xdb\xff", "\x80\x9b\xb0\xdb\xff"},  // the PC's characters
  };
  // ANSI is on so that any code which would act for an ANSI caller could show up if it were
  // interpreted.
  kit.session.graphicsMode = GraphicsMode::kAnsi;
  for (const auto& c : cases) {
    // Clearing before each case, and throwing away the form feed, keeps row 1 for this case alone.
    ClearScreen(kit);
    Received();
    DisplayLiteral(kit, c.text, Bell::kQuiet, 0, kColourUnchanged);
    EXPECT_EQ(Received(), c.shown) << c.text;
    EXPECT_EQ(TrimmedRow(1), c.shown) << c.text;
    // Attribute 0x07 in the first three cells shows that no @X code took effect locally.
    EXPECT_EQ(Attrs(1, 1, 3), std::vector<int>(3, 0x07)) << c.text;  // no colour changed
  }
  // Neither @BEEP@ nor a bell byte reached the local speaker.
  EXPECT_EQ(localBeeps, 0);
}

TEST_F(RemoteOutputTest, DisplayLiteralLineFeedsEndLinesAndTheLineKeepsItsColour) {
  kit.session.graphicsMode = GraphicsMode::kAnsi;
  // Both \r\n and a lone \n go out as \r\n. The colour is sent once before the text, and the bell
  // and the one requested line end follow the last line.
  DisplayLiteral(kit, "one\r\ntwo\nthree", Bell::kRing, 1, 14);
  EXPECT_EQ(Received(), std::string(kYellow) + "one\r\ntwo\r\nthree\a\r\n");
  EXPECT_EQ(TrimmedRow(1), "one");
  EXPECT_EQ(TrimmedRow(2), "two");
  EXPECT_EQ(TrimmedRow(3), "three");
  // The third line still carries 0x0E, so the colour does not end at a line break.
  EXPECT_EQ(Attrs(3, 1, 5), std::vector<int>(5, 0x0E));
  // Three line ends were counted: the two inside the text and the requested one.
  EXPECT_EQ(kit.session.lineCount, 3);

  kit.session.blinkNext = 1;  // the blink's reset still goes out after the line
  DisplayLiteral(kit, "B", Bell::kQuiet, 0, 12);
  EXPECT_EQ(Received(), "\x1b[1;31;40m\x1b[5mB\x1b[0m");
}

TEST_F(RemoteOutputTest, ClearScreenByClearMode) {
  auto& s = kit.session;
  s.graphicsMode = GraphicsMode::kAnsi;
  // Making yellow the current colour shows which clear mode resends it. Received then discards
  // that colour's sequence.
  SelectColour(kit, 14, 0);
  Received();
  struct Case {
    float clearMode;
    float graphicsMode;
    std::string sent;
  };
  const Case cases[] = {
      {0, 1, "\f"},
      {1, 1, std::string(kYellow) + "\x1b[2J"},
      {1, 0, "\x1b[2J"},  // sent even to a caller without ANSI
      {2, 1, ""},
  };
  for (const auto& c : cases) {
    // The float fields are cast to the enums, so the case table can list modes as numbers.
    s.clearMode = static_cast<ClearMode>(c.clearMode);
    s.graphicsMode = GraphicsModeOf(c.graphicsMode);
    ClearScreen(kit);
    EXPECT_EQ(Received(), c.sent) << c.clearMode << "," << c.graphicsMode;
  }
}

TEST_F(RemoteOutputTest, BeepAndLineEnds) {
  // The bell goes only to the caller and never rings locally; NewLines(3) adds three \r\n pairs.
  Beep(kit);
  NewLines(kit, 3);
  EXPECT_EQ(Received(), "\a\r\n\r\n\r\n");
  EXPECT_EQ(localBeeps, 0);
}

TEST_F(RemoteOutputTest, PlainCharactersWaitForAFullRingInsteadOfBeingLost) {
  // The transmit ring is filled to its full size, so the text must wait for room (waits > 0) and
  // not be dropped. The filler arrives first.
  std::string filler = FillRing(RingBytes());
  OutputText(kit, "xyz@X0Eabc");
  EXPECT_GT(wait.waits, 0);
  EXPECT_EQ(Received(), filler + "xyzabc");  // no colour for a caller without ANSI
  EXPECT_EQ(TrimmedRow(1), "xyzabc");
}

TEST_F(RemoteOutputTest, CarrierLostDuringDisplayLineClosesLocally) {
  auto& s = kit.session;
  DisplayLine(kit, "before", Bell::kQuiet, 1, 7);
  Received();
  // With carrier down, the next output ends the session. baudRate drops to 1, "after" never shows,
  // and the local screen gets the red notice on row 3.
  HangUp();
  EXPECT_TRUE(Ends([&] { DisplayLine(kit, "after", Bell::kQuiet, 1, 7); }));
  EXPECT_EQ(Received(), "");  // nothing more reaches the port
  EXPECT_EQ(s.baudRate, 1);
  EXPECT_EQ(TrimmedRow(2), "");
  EXPECT_EQ(TrimmedRow(3), "Carrier Dropped...");
  EXPECT_EQ(Attr(3, 1), 0x0C);
  EXPECT_NE(MainText().find("Closing Door"), std::string::npos);
}

TEST_F(RemoteOutputTest, ALostCarrierIsNoticedBeforeTheTextIsQueued) {
  // The carrier check comes before any queuing, so nothing of "abc" reaches the line.
  HangUp();
  EXPECT_TRUE(Ends([&] { OutputText(kit, "abc"); }));
  EXPECT_EQ(Received(), "");
  EXPECT_EQ(kit.session.baudRate, 1);
}

TEST_F(RemoteOutputTest, LocalSessionNeverTouchesThePort) {
  // baudRate 1 marks a local session. Even with carrier down, none of these calls ends it or sends
  // a byte.
  kit.session.baudRate = 1;
  HangUp();
  EXPECT_FALSE(Ends([&] {
    DisplayLine(kit, "local @USER@", Bell::kRing, 1, 14);
    ClearScreen(kit);
    SendRemote(kit, "x");
  }));
  EXPECT_EQ(Received(), "");
}

}  // namespace
}  // namespace lex
