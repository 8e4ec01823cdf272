// Small DOS-flavoured helpers: byte-string operations, the weekday, SHARE,
// the PC colour attribute, the kit's reading of numbers from text and its
// number-to-text form, and the command tail.
#pragma once
#include <cstdint>
#include <string>
#include <string_view>

namespace lex::sys {

class Clock;

void AndBytes(std::string& text, int mask);
void OrBytes(std::string& text, int mask);
void XorBytes(std::string& text, int mask);
void XorWithKey(std::string& text, std::string_view key);
void ReverseString(std::string& text);
int DayOfWeek(const Clock& clock);  // 1 = Sunday .. 7 = Saturday

// There is no SHARE on Linux: never installed; the retry settings are only recorded.
int ShareInstalled();  // -1 or 0
void SetShareRetry(int retries, int delay);
struct ShareRetry {
  int retries = 0;
  int delay = 0;
};
ShareRetry LastShareRetry();

// (background + 8 if foreground > 15) * 16 + (foreground & 15 when > 15).
int MakeAttribute(int foreground, int background);

// The kit's numeric reading of a text: leading blanks skipped, "&H" for hex,
// otherwise sign, digits, optional fraction; stops at the first character that
// cannot continue the number; no number gives 0.
double ValueOf(std::string_view text);

// Number to text: one leading blank when not negative, "-" when negative;
// whole values without a decimal point. Single precision keeps 7 significant
// digits, double precision 16.
std::string NumberText(double value);        // single-precision form
std::string NumberTextDouble(double value);  // double-precision form

// The command tail as the door sees it: the arguments joined by single
// blanks, leading blanks removed, a..z upper-cased.
std::string CommandTail(int argc, const char* const* argv);

}  // namespace lex::sys
