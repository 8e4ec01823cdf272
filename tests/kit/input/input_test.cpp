/*
 * Drives GetInput from a scripted keyboard, clock and wait, then checks session.inputLine, the
 * screen rows, colours and cursor, the idle limit, how long each wait sleeps, the status line and
 * the sysop's function keys. TEST_F cases script the shared fixture before the call. Table tests
 * either build a fresh OutputFixture per case, or clear the screen and drain leftover keys between
 * cases. HandleSysopKey and SysopKeyAction are also called directly, with no input loop.
 */
#include "kit/input/input.h"

#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

#include "kit/input/sysop_keys.h"
#include "kit/output/output.h"
#include "kit/system/pc_vocabulary.h"
#include "tests/kit/output/output_fixture.h"

namespace lex {
namespace {

using sys::ScanKey;

constexpr char kDoorKeys[] = "1234567890XxYyNnCc";

struct InputTest : ::testing::Test, testing::OutputFixture {
  // Runs GetInput; false when it ended the program instead of returning.
  bool Input(int maxLen, std::string_view prompt = "> ") {
    return !Ends([&] { GetInput(kit, prompt, 0, maxLen, 4); });
  }
  void Type(const std::vector<std::string>& keys) {
    for (const auto& k : keys) keyboard.Push(k);
  }
};

TEST_F(InputTest, LineInputWithTheDoorsKeySet) {
  kit.session.validKeys = kDoorKeys;
  // maxLen 2 is what drops the 3, since the line is full after "10"; the A is outside kDoorKeys;
  // Enter still ends the answer.
  Type({"1", "0", "3", "A", "\r"});
  ASSERT_TRUE(Input(2, "Choice > "));
  EXPECT_EQ(kit.session.inputLine, "10");  // the third digit and the A were ignored
  EXPECT_EQ(TrimmedRow(1), "Choice > 10");
  EXPECT_EQ(Attrs(1, 1, 6), std::vector<int>(6, 0x04));   // prompt in its colour
  EXPECT_EQ(Attrs(1, 10, 2), std::vector<int>(2, 0x0B));  // typing in the input colour
  EXPECT_EQ(CursorRow(), 2);
  EXPECT_EQ(CursorColumn(), 1);
  EXPECT_TRUE(keyboard.empty());
}

TEST_F(InputTest, SingleKeyInput) {
  struct Case {
    std::vector<std::string> keys;
    std::string line, shown;
  };
  // maxLen -1 takes a single key. Enter answers with an empty line. A key outside the set, an
  // unknown extended key or a backspace on an empty line is passed over until an accepted key
  // comes.
  const Case cases[] = {
      {{"\r", "5"}, "", ">"},
      {{"7", "8"}, "7", "> 7"},
      {{"A", ScanKey(59), "9", "8"}, "9", "> 9"},  // not in the set; an unknown extended key
      {{"\b", "\b", "x", "y"}, "x", "> x"},
  };
  // The cases share one fixture, so the screen is cleared first and any key left after the answer
  // is drained below.
  for (const auto& c : cases) {
    ClearScreen(kit);
    kit.session.validKeys = kDoorKeys;
    Type(c.keys);
    ASSERT_TRUE(Input(-1));
    EXPECT_EQ(kit.session.inputLine, c.line);
    EXPECT_EQ(TrimmedRow(1), c.shown);
    EXPECT_FALSE(keyboard.empty());  // the key after the answer is still waiting
    while (!keyboard.empty()) keyboard.ReadKey();
  }
}

// BS, and DEL, which most Linux terminals send for the Backspace key.
TEST_F(InputTest, BackspaceErasesTheLastCharacterAndNothingOnAnEmptyLine) {
  for (std::string rubOut : {"\b", "\x7f"}) {
    ClearScreen(kit);
    Type({rubOut, "a", "b", rubOut, "c", "\r"});
    ASSERT_TRUE(Input(0));
    EXPECT_EQ(kit.session.inputLine, "ac");
    EXPECT_EQ(TrimmedRow(1), "> ac");

    // On an empty line it writes nothing: the cursor stays after the prompt.
    ClearScreen(kit);
    // skipLineEnd keeps the Enter from moving to the next row, so the cursor can be seen at column
    // 3, just past the two-column prompt "> ".
    kit.session.skipLineEnd = 1;
    Type({rubOut, "\r"});
    ASSERT_TRUE(Input(0));
    EXPECT_EQ(CursorColumn(), 3);
  }
}

// The first Enter leaves the cursor on row 1 and resets skipLineEnd to 0, so the next GetInput's
// Enter moves to row 2.
TEST_F(InputTest, SkipLineEndActsOnceThenLineEndsComeBack) {
  kit.session.skipLineEnd = 1;
  Type({"1", "\r"});
  ASSERT_TRUE(Input(0));
  EXPECT_EQ(CursorRow(), 1);
  EXPECT_EQ(kit.session.skipLineEnd, 0);
  Type({"\r"});
  ASSERT_TRUE(Input(0));
  EXPECT_EQ(CursorRow(), 2);
}

TEST_F(InputTest, EraseLineAndEraseBackTo) {
  // "Press any key: x" is 16 characters, leaving the cursor at column 17; EraseBackTo(kit, 7)
  // clears columns 7 to 16, leaving "Press " with the cursor at column 7.
  console.LocalWrite("Press any key: x", 0);
  EraseBackTo(kit, 7);
  EXPECT_EQ(TrimmedRow(1), "Press");
  EXPECT_EQ(CursorColumn(), 7);
  EraseBackTo(kit, 9);  // right of the cursor: nothing
  EXPECT_EQ(CursorColumn(), 7);
  EraseLine(kit);
  EXPECT_EQ(TrimmedRow(1), "");
  EXPECT_EQ(CursorColumn(), 1);
}

TEST_F(InputTest, IdleLimitEndsTheSessionAfter300SecondsWithoutAnAcceptedKey) {
  struct Case {
    const char* what;
    std::string key;  // typed 200 s in
    int endsAfter;
  };
  // An accepted key at 200 s restarts the 300-second count, so the door closes at 500 s; the other
  // keys leave the close at 300 s.
  const Case cases[] = {
      {"nothing typed", "", 300},
      {"an accepted key moves the limit", "1", 500},
      {"a rejected key does not", "Z", 300},
      {"nor does a backspace", "\b", 300},
      {"nor a sysop key", ScanKey(sys::scan::kF3), 300},
  };
  for (const auto& c : cases) {
    testing::OutputFixture f;
    f.kit.session.validKeys = kDoorKeys;
    if (!c.key.empty()) f.wait.At(200'000, [&] { f.keyboard.Push(c.key); });
    // The message appears in the pass after the loop's last wake-up.
    int closedAt = -1, lastWake = 0;
    bool ended = f.Ends([&] {
      f.everyWait = [&] {
        if (closedAt < 0 && f.Row(1).find("keyboard time") != std::string::npos) closedAt = lastWake;
        // Seconds since 12:00, the time the fixture's clock starts at.
        lastWake = f.clock.SecondsSinceMidnight() - 12 * 3600;
      };
      GetInput(f.kit, "> ", 0, 2, 4);
    });
    ASSERT_TRUE(ended) << c.what;
    EXPECT_EQ(closedAt, c.endsAfter) << c.what;
    std::string shown = f.MainText();
    EXPECT_NE(shown.find("Sorry, but your keyboard time has expired!\nClosing Door"), std::string::npos)
        << c.what << shown;
    // The closing message follows the prompt and the typed text on row 1, at column 3 plus the
    // line's length, in 0x0C.
    EXPECT_EQ(f.Attr(1, 3 + static_cast<int>(f.kit.session.inputLine.size())), 0x0C) << c.what;
    EXPECT_EQ(f.localBeeps, 0);
  }
}

TEST_F(InputTest, IdleTimeCountsAcrossMidnight) {
  clock.SetTime(23, 58, 0);
  kit.session.timeIn = "23:58";
  // An hour after the start, 1498, past a day's 1440 minutes, so the time limit is far off and the
  // idle count ends the session.
  kit.session.endMinute = 23 * 60 + 58 + 60;
  wait.At(60'000, [&] { keyboard.Push("1"); });  // 23:59:00
  EXPECT_TRUE(Ends([&] { GetInput(kit, "> ", 0, 0, 4); }));
  // Closed 300 s after 23:59:00, plus the three one-second dots of the closing.
  EXPECT_EQ(clock.TimeText(), "00:04:03");
}

TEST_F(InputTest, WaitsSleepUntilSomethingCanMatterInsteadOfSpinning) {
  // Each wait moves the clock by exactly what GetInput asks for, so `asked` records the sleep
  // lengths GetInput chose.
  wait.stepMs = 3'600'000;  // the fake wait sleeps as long as it is asked to
  wait.waitLimit = 40;
  clock.SetTime(12, 0, 30);
  std::vector<int64_t> asked;
  int64_t before = clock.MsSinceMidnight();
  everyWait = [&] {
    asked.push_back(clock.MsSinceMidnight() - before);
    before = clock.MsSinceMidnight();
  };
  // From 12:00:30: 30 s to 12:01, four 60 s waits to 12:05, and 30 s more reaches 300 s idle at
  // 12:05:30, then the three 1 s dots.
  EXPECT_TRUE(Ends([&] { GetInput(kit, "> ", 0, 0, 4); }));
  // To each clock minute (status line, time left), then to the idle limit, then the closing's dots.
  EXPECT_EQ(asked,
            (std::vector<int64_t>{30'000, 60'000, 60'000, 60'000, 60'000, 30'000, 1'000, 1'000, 1'000}));
}

TEST_F(InputTest, StatusLineFollowsTheClockMinuteAndTheSysopsFlags) {
  clock.SetTime(12, 0, 30);
  std::vector<std::string> seen;
  // Row 23 columns 40 to 44 hold the flags and columns 62 to 75 the time left; row 24's last six
  // characters hold X or N before the clock.
  auto look = [&] {
    seen.push_back(Row(23).substr(39, 5) + "|" + Row(23).substr(61, 14) + "|" + Row(24).substr(72, 6));
  };
  wait.At(10'000, look);                                             // 12:00:40
  wait.At(31'000, look);                                             // 12:01:01
  wait.At(32'000, [&] { keyboard.Push(ScanKey(sys::scan::kF3)); });  // printer on
  wait.At(33'000, look);
  wait.At(34'000, [&] { keyboard.Push(ScanKey(sys::scan::kAltX)); });  // exit after caller
  wait.At(35'000, look);
  wait.At(36'000, [&] { keyboard.Push(ScanKey(sys::scan::kAltN)); });  // sysop next instead
  wait.At(37'000, look);
  wait.At(38'000, [&] { keyboard.Push("\r"); });
  ASSERT_TRUE(Input(0));
  // Time left drops to 59 once the clock passes 12:01. Alt-N replaces the X because setting
  // sysop-next clears exit-after.
  EXPECT_EQ(seen, (std::vector<std::string>{"()   |Timeleft :  60| 12:00", "()   |Timeleft :  59| 12:01",
                                            "(P)  |Timeleft :  59| 12:01", "(P)  |Timeleft :  59|X12:01",
                                            "(P)  |Timeleft :  59|N12:01"}));
}

TEST_F(InputTest, SysopKeysFlipTheirFlagsAndRedrawOnlyWhenAFlagFlipped) {
  // 0 and -1 flip into each other, and any other value is left alone with no redraw. Alt-X and
  // Alt-N each turn their own flag on and the other off. Alt-X with exit-after already on turns
  // both off.
  struct Case {
    uint8_t scan;
    float printer, bell, alarm, exitAfter, next;  // before
    float printerAfter, bellAfter, alarmAfter, exitAfterAfter, nextAfter;
    bool redrawn;
  };
  const Case cases[] = {
      {sys::scan::kF3, 0, 0, 0, 0, 0, -1, 0, 0, 0, 0, true},
      {sys::scan::kF3, -1, 0, 0, 0, 0, 0, 0, 0, 0, 0, true},
      {sys::scan::kF3, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, false},  // neither on nor off: left alone
      {sys::scan::kF4, 0, -1, 0, 0, 0, 0, 0, 0, 0, 0, true},
      {sys::scan::kF7, 0, 0, 0, 0, 0, 0, 0, -1, 0, 0, true},
      {sys::scan::kAltX, 0, 0, 0, 0, -1, 0, 0, 0, -1, 0, true},
      {sys::scan::kAltX, 0, 0, 0, -1, -1, 0, 0, 0, 0, 0, true},
      {sys::scan::kAltX, 0, 0, 0, 2, -1, 0, 0, 0, 2, -1, false},
      {sys::scan::kAltN, 0, 0, 0, -1, 0, 0, 0, 0, 0, -1, true},
      {sys::scan::kAltN, 0, 0, 0, 0, 5, 0, 0, 0, 0, 5, false},
      {sys::scan::kF10, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, false},
      {59, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, false},  // F1
  };
  for (const auto& c : cases) {
    testing::OutputFixture f;
    DoorSession& s = f.kit.session;
    s.printerOn = Flag(c.printer), s.pageBell = Flag(c.bell), s.callerAlarm = Flag(c.alarm),
    s.exitAfterCaller = Flag(c.exitAfter), s.sysopNext = Flag(c.next);
    double deadline = 12345;
    HandleSysopKey(f.kit, ScanKey(c.scan), deadline);
    EXPECT_EQ(s.printerOn, Flag(c.printerAfter)) << int(c.scan);
    EXPECT_EQ(s.pageBell, Flag(c.bellAfter)) << int(c.scan);
    EXPECT_EQ(s.callerAlarm, Flag(c.alarmAfter)) << int(c.scan);
    EXPECT_EQ(s.exitAfterCaller, Flag(c.exitAfterAfter)) << int(c.scan);
    EXPECT_EQ(s.sysopNext, Flag(c.nextAfter)) << int(c.scan);
    // Redraw shows as the status line's text appearing on row 24 of a fresh fixture.
    EXPECT_EQ(f.Row(24).find("Tessellonix") != std::string::npos, c.redrawn) << int(c.scan);
    EXPECT_EQ(deadline, 12345);
  }
}

TEST(SysopKeyActionTest, OnlyTheSysopsKeysMeanAnything) {
  const std::map<int, SysopAction> keys = {
      {45, SysopAction::kToggleExitAfter}, {49, SysopAction::kToggleSysopNext},
      {61, SysopAction::kTogglePrinter},   {62, SysopAction::kTogglePageBell},
      {63, SysopAction::kShell},           {65, SysopAction::kToggleCallerAlarm},
      {66, SysopAction::kSendBack},        {68, SysopAction::kChat},
  };
  // Every byte 0 to 255 is tried three ways. Only the eight codes in `keys`, and only in ScanKey
  // form, give an action.
  for (int scan = 0; scan < 256; ++scan) {
    auto known = keys.find(scan);
    SysopAction expected = known == keys.end() ? SysopAction::kNone : known->second;
    EXPECT_EQ(SysopKeyAction(ScanKey(static_cast<uint8_t>(scan))), expected) << scan;
    // The same byte as an ordinary key, or after a byte other than 0, is no sysop key.
    EXPECT_EQ(SysopKeyAction(std::string(1, static_cast<char>(scan))), SysopAction::kNone) << scan;
    EXPECT_EQ(SysopKeyAction(std::string("x") + static_cast<char>(scan)), SysopAction::kNone) << scan;
  }
  EXPECT_EQ(SysopKeyAction(""), SysopAction::kNone);
}

}  // namespace
}  // namespace lex
