// DOS-style text handling: only the ASCII letters have a case (the PC's
// accented letters and every byte from 0x80 up stay as they are), and only
// the space is a blank (tabs and the PC's 0xFF are kept).
#pragma once
#include <string>
#include <string_view>

namespace lex::sys {

constexpr char AsciiUpper(char c) { return c >= 'a' && c <= 'z' ? static_cast<char>(c - 'a' + 'A') : c; }
constexpr char AsciiLower(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; }

// `text` with its ASCII letters in upper (lower) case.
std::string UpperCased(std::string_view text);
std::string LowerCased(std::string_view text);

// Same length, and the same bytes once ASCII letters are upper-cased.
bool EqualIgnoringAsciiCase(std::string_view a, std::string_view b);

// `text` without its leading, trailing or leading and trailing spaces.
std::string_view TrimLeftBlanks(std::string_view text);
std::string_view TrimRightBlanks(std::string_view text);
std::string_view TrimBlanks(std::string_view text);

// Text from outside made harmless for a terminal: every control byte (0x00-0x1F
// and 0x7F, line ends included) becomes '?', so no escape, bell, carriage
// return or tab reaches a screen. Bytes from 0x80 up (the PC's characters) stay.
std::string InertText(std::string_view text);

}  // namespace lex::sys
