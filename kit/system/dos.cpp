/*
 * Gathers DOS-style helpers: And, Or and Xor over a string with the low byte of a mask, a keyed
 * xor, SHARE stubs that only record retry settings, the PC colour attribute, ValueOf's reading of
 * numbers, and the number-to-text forms. Both number-to-text forms go through BasicNumberText,
 * with seven or sixteen significant digits. CommandTail rebuilds the arguments into one
 * upper-cased line.
 */
#include "kit/system/dos.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <limits>

#include "kit/system/ascii_text.h"
#include "kit/system/clock.h"

namespace lex::sys {

namespace {

template <typename Op>
void CombineBytes(std::string& text, int mask, Op op) {
  // Only the low byte of the mask counts: 0x1DF acts as 0xDF.
  const auto low = static_cast<unsigned char>(mask & 0xFF);
  for (char& c : text) c = static_cast<char>(op(static_cast<unsigned char>(c), low));
}

bool IsDigit(char c) { return c >= '0' && c <= '9'; }

int HexDigit(char c) {
  if (IsDigit(c)) return c - '0';
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  return -1;
}

// BASIC's rule for printing a number: the plain form when it needs no more
// digits than the precision holds (".0000001" for single), else the scaled
// form ("1.234568E+07"). No zero before the decimal point.
template <typename Real>
std::string BasicNumberText(Real value, int precision) {
  if (std::isnan(value)) value = 0;
  if (std::isinf(value)) value = std::copysign(std::numeric_limits<Real>::max(), value);
  // NaN prints as 0, and infinity as the type's largest finite value with its sign. Negative zero
  // gets no minus.
  std::string sign = std::signbit(value) && value != 0 ? "-" : " ";
  if (value == 0) return " 0";

  // The shortest digits that give the value back, or the value rounded to
  // the precision when that needs more.
  char buf[64];
  auto result = std::to_chars(buf, buf + sizeof buf, std::fabs(value), std::chars_format::scientific);
  std::string text(buf, result.ptr);
  std::size_t ePos = text.find('e');
  // ePos counts the digits before 'e', plus the point when there is one. Float 12345678 comes back
  // as 1.2345678e+07, which is eight digits, more than seven, so it is rounded to 1.234568e+07.
  if (static_cast<int>(ePos - (ePos > 1 ? 1 : 0)) > precision) {
    std::snprintf(buf, sizeof buf, "%.*e", precision - 1, static_cast<double>(std::fabs(value)));
    text = buf;
    ePos = text.find('e');
  }
  int exponent = std::atoi(text.c_str() + ePos + 1);
  std::string digits;
  for (std::size_t i = 0; i < ePos; ++i)
    if (IsDigit(text[i])) digits += text[i];
  while (digits.size() > 1 && digits.back() == '0') digits.pop_back();
  const int count = static_cast<int>(digits.size());

  // Digits the plain form would need: integer digits plus fraction digits.
  const int plainDigits = exponent >= 0 ? std::max(exponent + 1, count) : count - exponent - 1;
  std::string out;
  if (plainDigits <= precision) {
    if (exponent >= 0) {
      // Digits 15 with exponent 2 give 150; digits 1234 with exponent 1 give 12.34.
      if (count <= exponent + 1) {
        out = digits + std::string(exponent + 1 - count, '0');
      } else {
        out = digits.substr(0, exponent + 1) + "." + digits.substr(exponent + 1);
      }
    } else {
      out = "." + std::string(-exponent - 1, '0') + digits;
    }
  } else {
    out = digits.substr(0, 1);
    if (count > 1) out += "." + digits.substr(1);
    char exp[16];
    std::snprintf(exp, sizeof exp, "E%c%02d", exponent < 0 ? '-' : '+', std::abs(exponent));
    out += exp;
  }
  return sign + out;
}

}  // namespace

void AndBytes(std::string& text, int mask) {
  CombineBytes(text, mask, [](unsigned char c, unsigned char m) { return c & m; });
}

void OrBytes(std::string& text, int mask) {
  CombineBytes(text, mask, [](unsigned char c, unsigned char m) { return c | m; });
}

void XorBytes(std::string& text, int mask) {
  CombineBytes(text, mask, [](unsigned char c, unsigned char m) { return c ^ m; });
}

// Each byte is xored with the key byte at its position, cycling through the key, and with 0x80.
// Running it twice with the same key restores the text, and an empty key changes nothing.
void XorWithKey(std::string& text, std::string_view key) {
  if (key.empty()) return;
  for (std::size_t i = 0; i < text.size(); ++i)
    text[i] = static_cast<char>(static_cast<unsigned char>(text[i]) ^
                                static_cast<unsigned char>(key[i % key.size()]) ^ 0x80);
}

void ReverseString(std::string& text) { std::reverse(text.begin(), text.end()); }

int DayOfWeek(const Clock& clock) { return clock.Weekday() + 1; }

namespace {
ShareRetry& RecordedShareRetry() {
  static ShareRetry recorded;
  return recorded;
}
}  // namespace

int ShareInstalled() { return 0; }

void SetShareRetry(int retries, int delay) { RecordedShareRetry() = ShareRetry{retries, delay}; }

ShareRetry LastShareRetry() { return RecordedShareRetry(); }

// MakeAttribute(17, 1): the foreground becomes 1 and the background 9, giving 9 * 16 + 1 = 145.
int MakeAttribute(int foreground, int background) {
  if (foreground > 15) {
    foreground &= 15;
    background += 8;
  }
  return background * 16 + foreground;
}

double ValueOf(std::string_view text) {
  std::size_t i = 0;
  while (i < text.size() && text[i] == ' ') ++i;

  // Hex has no sign and stops at the first non-hex character: "&H1F" gives 31, and "&HZ" gives 0.
  if (i + 1 < text.size() && text[i] == '&' && (text[i + 1] == 'H' || text[i + 1] == 'h')) {
    double value = 0;
    for (i += 2; i < text.size() && HexDigit(text[i]) >= 0; ++i) value = value * 16 + HexDigit(text[i]);
    return value;
  }

  std::string number;
  if (i < text.size() && (text[i] == '-' || text[i] == '+')) {
    // Only the minus is kept, as std::from_chars does not take a leading plus.
    if (text[i] == '-') number += '-';
    ++i;
  }
  bool anyDigit = false;
  for (; i < text.size() && IsDigit(text[i]); ++i, anyDigit = true) number += text[i];
  if (i < text.size() && text[i] == '.') {
    number += '.';
    for (++i; i < text.size() && IsDigit(text[i]); ++i, anyDigit = true) number += text[i];
  }
  // A sign or point with no digit, as in "-" or ".", reads as 0.
  if (!anyDigit) return 0;
  // A scaled form, as the number-to-text form writes large values ("1.5E+07";
  // BASIC writes D for double precision). Only taken when digits follow.
  if (i < text.size() && (text[i] == 'E' || text[i] == 'e' || text[i] == 'D' || text[i] == 'd')) {
    std::size_t j = i + 1;
    std::string exponent = "e";
    if (j < text.size() && (text[j] == '-' || text[j] == '+')) exponent += text[j++];
    std::size_t digitsStart = j;
    for (; j < text.size() && IsDigit(text[j]); ++j) exponent += text[j];
    // "12E" reads as 12, and "1.5D+3" as 1500.
    if (j > digitsStart) number += exponent;
  }
  if (number.front() == '-' && number.size() > 1 && number[1] == '.') number.insert(1, "0");
  if (number.front() == '.') number.insert(0, "0");
  if (number.back() == '.') number.pop_back();

  double value = 0;
  auto [end, error] = std::from_chars(number.data(), number.data() + number.size(), value);
  if (error == std::errc::result_out_of_range) {
    // Too large gives the largest value; too small gives 0.
    bool large = number.find("e-") == std::string::npos;
    value = large ? std::numeric_limits<double>::max() : 0.0;
    if (number.front() == '-') value = -value;
  } else if (error != std::errc()) {
    return 0;
  }
  (void)end;
  return value;
}

std::string NumberText(double value) {
  // Single precision: the value is first held as the kit holds it.
  double single = value;
  // Converting a double outside float's range to float is undefined, so larger magnitudes,
  // infinity included, are clamped first.
  if (std::fabs(value) > std::numeric_limits<float>::max())
    single = std::copysign(std::numeric_limits<float>::max(), value);
  return BasicNumberText(static_cast<float>(single), 7);
}

std::string NumberTextDouble(double value) { return BasicNumberText(value, 16); }

std::string CommandTail(int argc, const char* const* argv) {
  std::string tail;
  for (int i = 1; i < argc; ++i) {
    if (i > 1) tail += ' ';
    tail += argv[i];
  }
  // For the arguments "/n" and "3" the tail is "/N 3"; argv[0] is left out.
  return UpperCased(TrimLeftBlanks(tail));
}

}  // namespace lex::sys
