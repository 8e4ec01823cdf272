#include "kit/session/time_rules.h"

#include <gtest/gtest.h>

#include <string>

#include "kit/input/input.h"
#include "tests/kit/output/output_fixture.h"

namespace lex {
namespace {

struct TimeAccountTest : ::testing::Test, testing::OutputFixture {
  // A session that began at minute `start` of the day with `limit` minutes.
  void Session(int start, float limit) {
    kit.session.timeLimit = limit;
    kit.session.endMinute = static_cast<float>(start) + limit;
  }
  // Every main-window row that holds text, in order.
  std::vector<std::string> ShownLines() const {
    std::vector<std::string> out;
    for (int r = 1; r <= 22; ++r)
      if (std::string row = TrimmedRow(r); !row.empty()) out.push_back(row);
    return out;
  }
};

TEST_F(TimeAccountTest, MinutesLeftCountsDownAndStaysAtZeroOnceUsedUp) {
  struct Case {
    int start;
    float limit;
    int h, m, s;
    float expected;
  };
  constexpr int k0900 = 9 * 60, k2320 = 23 * 60 + 20, kNoon = 12 * 60;
  const Case cases[] = {
      {k0900, 60, 9, 55, 0, 5},    {k0900, 60, 9, 59, 59, 1},   {k0900, 60, 10, 0, 0, 0},
      {k0900, 60, 10, 1, 0, 0},                               // not 1439: the time is used up
      {k0900, 60, 23, 59, 0, 0},   {k0900, 60, 8, 59, 0, 0},  // nearly a day later, still used up
      {k2320, 60, 23, 50, 0, 30},                             // the end (minute 1460) lies after midnight
      {k2320, 60, 0, 5, 0, 15},    {k2320, 60, 0, 20, 0, 0},    {k2320, 60, 0, 21, 0, 0},
      {k2320, 60, 12, 0, 0, 0},    {kNoon, 500, 12, 0, 0, 500},  // a local session's 500 minutes
      {kNoon, 500, 20, 19, 59, 1}, {kNoon, 0, 12, 0, 0, 0},      // nothing granted
      {kNoon, -5, 12, 0, 0, 0},  // a drop file's negative time: none left, not 1435
  };
  for (const auto& c : cases) {
    Session(c.start, c.limit);
    clock.SetTime(c.h, c.m, c.s);
    EXPECT_EQ(MinutesLeft(kit), c.expected) << c.start << "+" << c.limit << " at " << clock.TimeText();
  }
}

// A drop file may give the time left in fractional minutes. Stored in single
// precision, such an end minute lies a little off the start minute plus the
// allowance; that error must not count as the whole allowance used.
TEST_F(TimeAccountTest, AFractionalAllowanceIsLeftWholeAtTheStart) {
  for (float limit : {59.9f, 45.7f, 20.2f, 0.444f, 30.1f, 12.25f}) {
    for (int hour : {0, 12, 16, 23}) {
      Session(hour * 60, limit);
      clock.SetTime(hour, 0, 0);
      EXPECT_NEAR(MinutesLeft(kit), limit, 1e-3) << limit << " from " << hour << ":00";
    }
  }
}

// The warning due for a minute left, given the one shown last.
TEST(WarningDue, OnlyAtFiveThreeOneAndTheEndAndNeverTwice) {
  using W = TimeWarning;
  struct Case {
    float minutes, lastShown;
    TimeWarning due;
  };
  const Case cases[] = {
      {30, 0, W::kNone},     {6, 0, W::kNone},         {5, 0, W::kFiveMinutes},  {5, 5, W::kNone},
      {4, 5, W::kNone},      {3, 5, W::kThreeMinutes}, {3, 3, W::kNone},         {2, 3, W::kNone},
      {1, 3, W::kOneMinute}, {1, 1, W::kNone},         {0.5f, 1, W::kNone},      {0, 1, W::kTimeUp},
      {-2, 1, W::kTimeUp},   {0, 99, W::kNone},        {5, 99, W::kFiveMinutes},  // time given back
      {1, 0, W::kOneMinute}, {3, 1, W::kThreeMinutes},  // a warning skipped is still shown
  };
  for (const Case& c : cases) {
    DoorSession s;
    s.lastWarning = c.lastShown;
    EXPECT_EQ(WarningDue(s, c.minutes), c.due) << c.minutes << " left, last shown " << c.lastShown;
  }
  EXPECT_EQ(WarningShownMark(W::kFiveMinutes), 5);
  EXPECT_EQ(WarningShownMark(W::kTimeUp), 99);
}

TEST_F(TimeAccountTest, EachWarningIsShownOnceAndTimeUpClosesTheDoor) {
  Session(9 * 60, 60);
  clock.SetTime(9, 55, 0);
  TimeWarnings(kit, 5);
  TimeWarnings(kit, 5);  // the same minute checked again
  TimeWarnings(kit, 4);
  TimeWarnings(kit, 3);
  TimeWarnings(kit, 2);
  TimeWarnings(kit, 1);
  TimeWarnings(kit, 1);
  const std::vector<std::string> warnings = {"You have 5 minutes remaining.", "You have 3 minutes remaining.",
                                             "You have 1 minute remaining."};
  EXPECT_EQ(ShownLines(), warnings);
  EXPECT_EQ(Attrs(2, 1, 3), std::vector<int>(3, 0x0C));
  EXPECT_EQ(localBeeps, 0);  // the page bell is off: the beep goes to the caller only
  EXPECT_EQ(kit.session.lastWarning, 1);

  clock.SetTime(10, 0, 0);
  EXPECT_TRUE(Ends([&] { TimeWarnings(kit, 0); }));
  EXPECT_EQ(kit.session.lastWarning, 99);
  std::string shown = MainText();
  EXPECT_NE(shown.find("Sorry, but your time is up!\n"), std::string::npos) << shown;
  EXPECT_NE(shown.find("Closing Door"), std::string::npos) << shown;
  // Once shown, the time-up message never comes again (the closing lines check the time too).
  EXPECT_FALSE(Ends([&] { TimeWarnings(kit, 0); }));
}

TEST_F(TimeAccountTest, WarningsBeepLocallyWhenThePageBellIsOn) {
  kit.session.pageBell = Flag::On();
  TimeWarnings(kit, 3);
  EXPECT_EQ(localBeeps, 1);
}

TEST_F(TimeAccountTest, InputLoopWarnsOnlyAtExactMinutesAndEndsWhenTimeIsUpAcrossMidnight) {
  clock.SetTime(23, 57, 30);
  Session(23 * 60 + 1, 60);  // ends at 00:01, four minutes and a half from now
  kit.session.keyboardTimeout = 3600;
  EXPECT_TRUE(Ends([&] { GetInput(kit, "Choice? ", 0, 2, 4); }));
  EXPECT_EQ(clock.TimeText().substr(0, 5), "00:01");  // closed at the end minute (the closing takes 3 s)
  std::vector<std::string> shown = ShownLines();
  ASSERT_GE(shown.size(), 5u);
  EXPECT_EQ(std::vector<std::string>(shown.begin(), shown.begin() + 4),
            (std::vector<std::string>{"Choice?", "You have 3 minutes remaining.",
                                      "You have 1 minute remaining.", "Sorry, but your time is up!"}));
}

TEST_F(TimeAccountTest, ChatTimeIsGivenBackInWholeMinutes) {
  struct Case {
    int startH, startM, startS, endH, endM, endS;
    float credit;
  };
  const Case cases[] = {
      {23, 58, 30, 0, 3, 10, 4},  // over midnight
      {10, 0, 0, 10, 10, 40, 10},
      {10, 0, 0, 10, 0, 59, 0},
  };
  for (const auto& c : cases) {
    Session(9 * 60, 60);
    kit.session.timeAdjustment = 2;
    clock.SetTime(c.endH, c.endM, c.endS);
    CreditChatTime(kit, c.startH * 3600 + c.startM * 60 + c.startS);
    EXPECT_EQ(kit.session.endMinute, 600 + c.credit);
    EXPECT_EQ(kit.session.timeAdjustment, 2 + c.credit);
  }
}

TEST_F(TimeAccountTest, AdjustTimeTakesTimeDownToZeroButNotBelow) {
  Session(9 * 60, 60);
  clock.SetTime(9, 50, 0);
  AdjustTime(kit, 5);
  EXPECT_EQ(MinutesLeft(kit), 15);
  AdjustTime(kit, -40);
  EXPECT_EQ(MinutesLeft(kit), 0);
  EXPECT_EQ(kit.session.timeAdjustment, 5 - 15);
  EXPECT_EQ(kit.session.endMinute, 590);
  clock.SetTime(9, 51, 0);
  EXPECT_EQ(MinutesLeft(kit), 0);  // and it stays used up
}

}  // namespace
}  // namespace lex
