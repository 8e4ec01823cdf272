/*
 * Checks the DOS-style helpers: reading and printing numbers, joining the command line, masking
 * string bytes, building colour attributes, the weekday, recording file-sharing retries and ending
 * the program. It also checks FakeClock and RealClock from the clock header. Most tests run a
 * table of inputs and expected results through one function. The failure message names the input,
 * so the failing case can be found. ValueOf is checked against its own output in a round trip.
 */
#include "kit/system/dos.h"

#include <gtest/gtest.h>

#include <ctime>
#include <string>
#include <vector>

#include "kit/system/clock.h"
#include "kit/system/program.h"

namespace lex::sys {
namespace {

// ValueOf reads the longest number at the start of the text and ignores the rest. Text with no
// number reads as 0. Leading spaces are skipped but a tab is not ("\t5" gives 0), and a sign must
// touch its digits ("- 3" gives 0). A leading &H or &h starts hex: &H3F8 = 3*256 + 15*16 + 8 =
// 1016. D works like E as the exponent letter ("1D2" = 100). An exponent letter with no digits
// after it is dropped, so "3E+" gives 3 and "7EXPERT" gives 7.
TEST(ValueOf, ReadsTheNumberAtTheStartOfTheText) {
  struct Case {
    const char* text;
    double value;
  } cases[] = {
      {"", 0},
      {"Local", 0},
      {"  42", 42},
      {"-1", -1},
      {"+7", 7},
      {" 0", 0},
      {"0 ", 0},
      {"2400", 2400},
      {"2400 BAUD,N,8,1", 2400},
      {"1,2,3", 1},
      {"2.5x", 2.5},
      {".5", 0.5},
      {"-.25", -0.25},
      {"5.", 5},
      {"1.2.3", 1.2},
      {"12-5", 12},
      {"- 3", 0},
      {"-", 0},
      {".", 0},
      {"COM1:", 0},
      {"\t5", 0},
      {"&H3F8", 1016},
      {"  &h2f8 ", 760},
      {"&HFFFF", 65535},
      {"&H", 0},
      {"&HZ1", 0},
      {"1.5E+07", 15000000},
      {" 1.234568E+08", 123456800},
      {"2E-2", 0.02},
      {"1D2", 100},
      {"1E", 1},
      {"3E+", 3},
      {"7EXPERT", 7},
  };
  // The text is quoted in the failure message so that the empty case and the cases with spaces can
  // be told apart.
  for (const auto& c : cases) EXPECT_DOUBLE_EQ(ValueOf(c.text), c.value) << '"' << c.text << '"';
}

// Values out of range give no error. "1E999" goes past 1e300 and keeps its sign, "1E-999" becomes
// 0, and 400 nines also read as more than 1e300.
TEST(ValueOf, HugeAndTinyValuesDoNotFail) {
  EXPECT_GT(ValueOf("1E999"), 1e300);
  EXPECT_LT(ValueOf("-1E999"), -1e300);
  EXPECT_EQ(ValueOf("1E-999"), 0);
  EXPECT_GT(ValueOf(std::string(400, '9')), 1e300);
}

// NumberText prints in single precision. A positive value gets a leading space where a negative
// one gets '-'. A zero integer part is dropped, so 0.5 prints " .5". Seven significant digits are
// kept, so 2/3 rounds to .6666667, and a larger number switches to E form: 12345678 rounds to
// 1.234568E+07. Small values switch too: .0000001 stays fixed but 0.00000015 prints as 1.5E-07.
// -0.0 prints as " 0". 1e39 is beyond float range and prints as the largest float.
TEST(NumberText, SinglePrecisionFormsAsBasicPrintsThem) {
  struct Case {
    double value;
    const char* text;
  } cases[] = {
      {0, " 0"},
      {-0.0, " 0"},
      {5, " 5"},
      {8, " 8"},
      {-3, "-3"},
      {2.5, " 2.5"},
      {1020.0, " 1020"},
      {0.5, " .5"},
      {-0.25, "-.25"},
      {0.1, " .1"},
      {100.25, " 100.25"},
      {1.0 / 3, " .3333333"},
      {2.0 / 3, " .6666667"},
      {1234567, " 1234567"},
      {12345678, " 1.234568E+07"},
      {123456789, " 1.234568E+08"},
      {1e7, " 1E+07"},
      {-2.5e9, "-2.5E+09"},
      {0.0000001, " .0000001"},
      {0.00000015, " 1.5E-07"},
      {0.001, " .001"},
      {1e39, " 3.402823E+38"},
  };
  for (const auto& c : cases) EXPECT_EQ(NumberText(c.value), c.text) << c.value;
}

// NumberTextDouble keeps sixteen significant digits before it switches to E form. 1234567890123456
// prints in full, while a seventeenth digit gives 1.234567890123457E+16.
TEST(NumberText, DoublePrecisionKeepsSixteenDigits) {
  struct Case {
    double value;
    const char* text;
  } cases[] = {
      {0, " 0"},
      {123456789, " 123456789"},
      {1.0 / 3, " .3333333333333333"},
      {0.1, " .1"},
      {-1048576.5, "-1048576.5"},
      {1234567890123456.0, " 1234567890123456"},
      {12345678901234567.0, " 1.234567890123457E+16"},
      {1e-20, " 1E-20"},
      {1e300, " 1E+300"},
  };
  for (const auto& c : cases) EXPECT_EQ(NumberTextDouble(c.value), c.text) << c.value;
}

// In a round trip, ValueOf must read back what NumberText printed, compared at float precision.
// The double form must come back within a relative 1e-15.
TEST(NumberText, ReadsBackThroughValueOf) {
  for (double v : {0.0, 5.0, -3.0, 2.5, 1020.0, 12345678.0, -2.5e9, 0.00000015, 1e-20})
    EXPECT_FLOAT_EQ(static_cast<float>(ValueOf(NumberText(v))), static_cast<float>(v)) << v;
  for (double v : {123456789.0, 1.0 / 3, 12345678901234567.0, 1e300})
    EXPECT_NEAR(ValueOf(NumberTextDouble(v)), v, std::abs(v) * 1e-15) << v;
}

// CommandTail skips argv[0] and joins the other arguments with single spaces. It upper-cases ASCII
// letters only and passes other bytes through as they are. The table shows that an empty argument
// is dropped, leading spaces are removed and a trailing space is kept.
TEST(CommandTail, JoinsArgumentsAndUpperCasesLettersOnly) {
  struct Case {
    std::vector<const char*> argv;
    const char* tail;
  } cases[] = {
      {{"door"}, ""},
      {{"door", "door.cfg"}, "DOOR.CFG"},
      {{"door", "door.cfg", "local"}, "DOOR.CFG LOCAL"},
      {{"door", "", "x"}, "X"},
      {{"door", "  lead", "b"}, "LEAD B"},
      {{"door", "c:\\pcb\\door.cfg", "irq=5", "addr=&h2f8"}, "C:\\PCB\\DOOR.CFG IRQ=5 ADDR=&H2F8"},
      {{"door", "caf\xc3\xa9", "trail "}, "CAF\xc3\xa9 TRAIL "},
  };
  // The count passed includes the program name, just as argc does.
  for (const auto& c : cases)
    EXPECT_EQ(CommandTail(static_cast<int>(c.argv.size()), c.argv.data()), c.tail) << c.tail;
}

// Only the mask's low byte is used. XOR with 255 turns each byte into its complement ('A' 41h
// becomes BEh, FFh becomes 00h), and a second XOR restores it. 256 has a low byte of 0, so it
// changes nothing. Empty strings stay empty under all three operations.
TEST(ByteStrings, CombineEveryByteWithTheLowByteOfTheMask) {
  std::string text = "Az\x01\xff";
  XorBytes(text, 255);
  EXPECT_EQ(text, std::string("\xbe\x85\xfe\x00", 4));
  XorBytes(text, 255);
  EXPECT_EQ(text, "Az\x01\xff");
  XorBytes(text, 256);
  EXPECT_EQ(text, "Az\x01\xff");

  text = "Az\x01\xff";
  AndBytes(text, 0x1DF);  // low byte DFh clears the lower-case bit
  EXPECT_EQ(text, "AZ\x01\xdf");
  text = "AZ";
  // OR with 20h sets the lower-case bit, turning "AZ" into "az".
  OrBytes(text, 0x20);
  EXPECT_EQ(text, "az");

  std::string empty;
  XorBytes(empty, 0x55);
  AndBytes(empty, 0);
  OrBytes(empty, 0xFF);
  EXPECT_EQ(empty, "");
}

// XorWithKey combines byte i with key byte (i mod key length) and also flips bit 80h, so 'A' (41h)
// with key 01h gives C0h. Running it twice restores the text. An empty key or an empty text leaves
// the string as it was.
TEST(ByteStrings, XorWithKeyCyclesTheKeyAndRestoresOnSecondUse) {
  std::string text = "ABC";
  XorWithKey(text, "\x01");
  EXPECT_EQ(text, "\xC0\xC3\xC2");  // each byte ^ 01h ^ 80h
  XorWithKey(text, "\x01");
  EXPECT_EQ(text, "ABC");

  text = "HELLO";
  XorWithKey(text, "ab");
  EXPECT_EQ(static_cast<unsigned char>(text[0]), ('H' ^ 'a' ^ 0x80));
  EXPECT_EQ(static_cast<unsigned char>(text[1]), ('E' ^ 'b' ^ 0x80));
  // The third byte takes 'a' again, which shows that the two-byte key repeats.
  EXPECT_EQ(static_cast<unsigned char>(text[2]), ('L' ^ 'a' ^ 0x80));
  XorWithKey(text, "ab");
  EXPECT_EQ(text, "HELLO");

  XorWithKey(text, "");
  EXPECT_EQ(text, "HELLO");
  std::string none;
  XorWithKey(none, "key");
  EXPECT_EQ(none, "");
}

// ReverseString works on bytes, embedded NUL bytes included. With an odd length the middle byte
// stays where it is.
TEST(ByteStrings, ReverseString) {
  struct Case {
    std::string in, out;
  } cases[] = {{"", ""},
               {"a", "a"},
               {"abcd", "dcba"},
               {"abc", "cba"},
               {std::string("a\0b", 3), std::string("b\0a", 3)}};
  // Each case is a copy, because ReverseString changes its string in place.
  for (auto c : cases) {
    ReverseString(c.in);
    EXPECT_EQ(c.in, c.out);
  }
}

// MakeAttribute puts the background into bits 4-6 and the low four bits of the foreground into
// bits 0-3. A foreground of 16 or more also sets the blink bit 80h. For example, 30 on 1 gives 80h
// | 10h | 0Eh = 9Eh, and 31 on 7 gives FFh.
TEST(MakeAttribute, ForegroundAbove15Blinks) {
  struct Case {
    int fg, bg, attribute;
  } cases[] = {{14, 1, 0x1E}, {30, 1, 0x9E}, {7, 0, 7},   {16, 0, 0x80},
               {15, 7, 0x7F}, {31, 7, 0xFF}, {0, 4, 0x40}};
  for (const auto& c : cases) EXPECT_EQ(MakeAttribute(c.fg, c.bg), c.attribute) << c.fg << "," << c.bg;
}

// DayOfWeek takes the date from the clock it is given and counts Sunday as 1 through Saturday as
// 7. The cases cross a week boundary and include a leap day.
TEST(DayOfWeek, SundayIsOne) {
  FakeClock clock(0, {2026, 12, 12});  // a Saturday
  EXPECT_EQ(DayOfWeek(clock), 7);
  clock.SetDate({2026, 12, 13});
  EXPECT_EQ(DayOfWeek(clock), 1);
  clock.SetDate({2000, 2, 29});  // a Tuesday
  EXPECT_EQ(DayOfWeek(clock), 3);
}

// ShareInstalled reports 0. SetShareRetry only stores its two values, which LastShareRetry reads
// back, and each call replaces the last.
TEST(Share, NeverInstalledAndRetriesOnlyRecorded) {
  EXPECT_EQ(ShareInstalled(), 0);
  SetShareRetry(5, 2);
  EXPECT_EQ(LastShareRetry().retries, 5);
  EXPECT_EQ(LastShareRetry().delay, 2);
  SetShareRetry(3, 1);
  EXPECT_EQ(LastShareRetry().retries, 3);
  EXPECT_EQ(LastShareRetry().delay, 1);
}

// Advancing one second past 23:59:59 sets the second count to 0 and moves the date across month
// and year ends, in both a leap and a common February. MonotonicMs moves forward by the same 1000
// ms and does not wrap.
TEST(FakeClock, MidnightRollsTheDate) {
  struct Case {
    Date before;
    Date after;
  } cases[] = {
      {{2026, 12, 31}, {2027, 1, 1}},
      {{2024, 2, 28}, {2024, 2, 29}},
      {{2023, 2, 28}, {2023, 3, 1}},
      {{2026, 4, 30}, {2026, 5, 1}},
  };
  for (const auto& c : cases) {
    FakeClock clock(0, c.before);
    clock.SetTime(23, 59, 59);
    EXPECT_EQ(clock.TimeText(), "23:59:59");
    int64_t monotonic = clock.MonotonicMs();
    clock.AdvanceSeconds(1);
    EXPECT_EQ(clock.SecondsSinceMidnight(), 0);
    EXPECT_EQ(clock.TimeText(), "00:00:00");
    EXPECT_EQ(clock.Today().year, c.after.year);
    EXPECT_EQ(clock.Today().month, c.after.month);
    EXPECT_EQ(clock.Today().day, c.after.day);
    EXPECT_EQ(clock.MonotonicMs(), monotonic + 1000);
  }
  FakeClock clock(0, {2026, 12, 31});
  // Two days plus 3661 s (1 h 1 min 1 s). DateText shows the result in month-day-year order.
  clock.AdvanceSeconds(2 * 86400 + 3661);
  EXPECT_EQ(clock.TimeText(), "01:01:01");
  EXPECT_EQ(clock.DateText(), "01-02-2027");
}

// On every call, the whole seconds of MsSinceMidnight must lie between the local second of day
// read just before and just after the call. The value must also stay below a day plus one second.
TEST(RealClock, KeepsToTheLocalTimeOfDayCallAfterCall) {
  auto secondOfDay = [] {
    time_t now = time(nullptr);
    tm local{};
    localtime_r(&now, &local);
    return local.tm_hour * 3600 + local.tm_min * 60 + local.tm_sec;
  };
  RealClock clock;
  // The first call works the second out, the next ones within it reuse it.
  for (int i = 0; i < 1000; ++i) {
    const int before = secondOfDay();
    const int64_t ms = clock.MsSinceMidnight();
    const int after = secondOfDay();
    if (after < before) continue;  // midnight passed between the two
    EXPECT_GE(ms / 1000, before);
    EXPECT_LE(ms / 1000, after);
    EXPECT_LT(ms, 86'401'000);
  }
}

// EndProgram runs the registered routines in the reverse of their order of registration. It then
// throws ProgramEnd carrying the exit code instead of returning. A later RunAll adds nothing to
// the order, so each routine runs once.
TEST(EndProgram, RunsExitRoutinesLastFirstThenUnwindsWithTheCode) {
  ExitRoutines routines;
  std::string order;
  routines.Register([&] { order += "1"; });
  routines.Register([&] { order += "2"; });
  try {
    EndProgram(routines, 0);
    FAIL() << "EndProgram returned";
  } catch (const ProgramEnd& end) {
    EXPECT_EQ(end.exitCode, 0);
  }
  EXPECT_EQ(order, "21");
  routines.RunAll();  // each runs once
  EXPECT_EQ(order, "21");
}

}  // namespace
}  // namespace lex::sys
