/*
 * Tests ExpandMacro's table of value tokens and its action tokens, using the output fixture's fake
 * clock, session and keyboard. A session with known fields is set up, then each token's exact text
 * is compared, padding included. Tokens that do not match exactly expand to nothing. @FIRST@ goes
 * through the NAME command and so shares its result field. @MORE@ and @WAIT@ raise prompts that
 * AnswerPrompts answers, and MainText shows what each step left on the screen.
 */
#include "kit/output/macro.h"

#include <gtest/gtest.h>

#include "kit/output/output.h"
#include "tests/kit/output/output_fixture.h"

namespace lex {
namespace {

using testing::kMoreRow;
using testing::kPressRow;
using testing::OutputFixture;

struct MacroTest : ::testing::Test, OutputFixture {};

TEST_F(MacroTest, EveryValueToken) {
  auto& s = kit.session;
  clock.SetDate({2026, 3, 7});
  clock.SetTime(9, 5, 30);
  s.timeIn = "09:00";
  // 45 minutes after the clock's 09:05, so @MINLEFT@ and @TIMELEFT@ both give 45 (590 - 545; the
  // 30 seconds are dropped).
  s.endMinute = 9 * 60 + 5 + 45;
  // @KBLEFT@ expects 4882, which is 5,000,000 / 1024 = 4882.8 with the fraction dropped.
  s.bytesLeft = 5'000'000;
  s.byteLimit = 123456;
  s.downloadBytes = 2048;
  s.uploadBytes = 0;
  s.downloadFiles = 3;
  s.uploadFiles = -1;
  s.timesOn = 12;
  s.securityLevel = 110;
  s.nodeNumber = 3;
  s.city = Fixed("AUSTIN, TX", 24);
  s.dataPhone = Fixed("512-555-1212", 13);
  s.homePhone = Fixed("512-555-9999", 13);
  s.lastDateOn = Fixed("03-01-26", 20);
  s.lastTimeOn = Fixed("21:14", 5);
  s.bbsName = "The Test Board";

  struct Case {
    const char* token;
    std::string value;
  };
  // Numbers come with a leading space unless they are negative (" 3" but "-1"), and fixed fields
  // keep their full padded width, such as CITY's 24 characters.
  const Case cases[] = {
      {"@BYTESLEFT@", " 5000000"},
      {"@BYTELIMIT@", " 123456"},
      {"@CITY@", "AUSTIN, TX              "},
      {"@DATAPHONE@", "512-555-1212 "},
      {"@DLBYTES@", " 2048"},
      {"@DLFILES@", " 3"},
      {"@EXPDATE@", std::string(20, ' ')},  // no reader fills it
      {"@FIRST@", "John"},
      {"@FIRSTU@", "JOHN"},
      {"@HOMEPHONE@", "512-555-9999 "},
      {"@KBLEFT@", " 4882"},
      {"@LASTDATEON@", "03-01-26            "},
      {"@LASTTIMEON@", "21:14"},
      {"@MINLEFT@", " 45"},
      {"@NUMTIMESON@", " 12"},
      {"@SECURITY@", " 110"},
      {"@TIMELEFT@", " 45"},
      {"@UPBYTES@", " 0"},
      {"@UPFILES@", "-1"},
      {"@USER@", "JOHN DOE"},
      {"@BOARDNAME@", "The Test Board"},
      {"@NODE@", " 3"},
      {"@SYSDATE@", "03-07-2026"},
      {"@SYSTIME@", "09:05"},
      // Matched exactly: anything else vanishes.
      {"@user@", ""},
      {"@USER @", ""},
      {"@NOSUCH@", ""},
      {"@@", ""},
  };
  for (const auto& c : cases) EXPECT_EQ(ExpandMacro(kit, c.token), c.value) << c.token;
  // Twenty-two empty lines are the blank main window, so expanding a value token prints nothing.
  EXPECT_EQ(MainText(), std::string(22, '\n'));  // values are only computed here
}

// With an empty first name the NAME command leaves commandResult alone, so @FIRST@ returns
// whatever the last command left there.
TEST_F(MacroTest, FirstWithAnEmptyNameKeepsTheLastResult) {
  kit.session.commandResult = "earlier";
  kit.session.firstName = "";
  EXPECT_EQ(ExpandMacro(kit, "@FIRST@"), "earlier");
  kit.session.firstName = "mary";
  EXPECT_EQ(ExpandMacro(kit, "@FIRST@"), "Mary");
  EXPECT_EQ(kit.session.commandName, "NAME");
}

TEST_F(MacroTest, ClsAndBeepAct) {
  auto& s = kit.session;
  s.pageBell = Flag::On();
  DisplayLine(kit, "old line", Bell::kQuiet, 2, 7);
  OutputText(kit, "@CLS@new@BEEP@");
  EXPECT_EQ(MainText(), "new\n" + std::string(21, '\n'));
  EXPECT_EQ(s.lineCount, 0);
  EXPECT_EQ(localBeeps, 1);
}

// @MORE@ upper-cases the key it reads ("n" becomes "N") into both commandResult and inputLine and
// resets the page count; @WAIT@ also resets the count but does not store its key.
TEST_F(MacroTest, MoreAndWaitPromptAndWait) {
  auto& s = kit.session;
  AnswerPrompts({"n", "x"});
  s.lineCount = 9;
  EXPECT_EQ(ExpandMacro(kit, "@MORE@"), "");
  EXPECT_EQ(s.commandResult, "N");
  EXPECT_EQ(s.inputLine, "N");
  EXPECT_EQ(s.lineCount, 0);

  s.commandResult = "kept";
  s.lineCount = 9;
  EXPECT_EQ(ExpandMacro(kit, "@WAIT@"), "");
  EXPECT_EQ(s.commandResult, "kept");
  EXPECT_EQ(s.lineCount, 0);

  ASSERT_EQ(prompted.size(), 2u);
  EXPECT_EQ(prompted[0].row, kMoreRow);
  EXPECT_EQ(prompted[1].row, kPressRow);
  EXPECT_EQ(MainText(), std::string(22, '\n'));  // each prompt erased itself and the key
}

}  // namespace
}  // namespace lex
