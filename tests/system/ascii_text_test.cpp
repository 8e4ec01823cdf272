#include "kit/system/ascii_text.h"

#include <gtest/gtest.h>

namespace lex::sys {
namespace {

TEST(AsciiText, OnlyAsciiLettersChangeCase) {
  struct Case {
    std::string text, upper, lower;
  } cases[] = {
      {"", "", ""},
      {"door.cfg", "DOOR.CFG", "door.cfg"},
      {"John Q. Public", "JOHN Q. PUBLIC", "john q. public"},
      {"azAZ", "AZAZ", "azaz"},
      // The bytes next to the letter ranges.
      {"@[`{", "@[`{", "@[`{"},
      // PC accented letters and other bytes from 0x80 up: é, É, ä, Ä, bytes that are a letter + 0x80.
      {"\x82\x90\x84\x8e\xc1\xe1\xff", "\x82\x90\x84\x8e\xc1\xe1\xff", "\x82\x90\x84\x8e\xc1\xe1\xff"},
      {std::string("a\0b", 3), std::string("A\0B", 3), std::string("a\0b", 3)},
      {"caf\x82 Menu", "CAF\x82 MENU", "caf\x82 menu"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(UpperCased(c.text), c.upper) << c.text;
    EXPECT_EQ(LowerCased(c.text), c.lower) << c.text;
  }
  // Every byte: only a..z / A..Z move, and only by the ASCII case distance.
  for (int b = 0; b < 256; ++b) {
    const char c = static_cast<char>(b);
    const bool lower = b >= 'a' && b <= 'z', upper = b >= 'A' && b <= 'Z';
    EXPECT_EQ(static_cast<unsigned char>(AsciiUpper(c)), lower ? b - 32 : b) << b;
    EXPECT_EQ(static_cast<unsigned char>(AsciiLower(c)), upper ? b + 32 : b) << b;
  }
}

TEST(AsciiText, EqualIgnoringAsciiCase) {
  struct Case {
    std::string_view a, b;
    bool equal;
  } cases[] = {
      {"", "", true},           {"NEWSG.", "newsg.", true}, {"Door.Cfg", "dOOR.cFG", true},
      {"door", "doors", false}, {"@", "`", false},  // 0x40 and 0x60 differ by the case bit but are no letters
      {"[", "{", false},                            // likewise 0x5B and 0x7B
      {"\x82", "\x90", false},                      // é and É: not ASCII, no case
      {"\xc1", "\xe1", false},                      // letter + 0x80 in both cases
      {"a b", "A\tB", false},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(EqualIgnoringAsciiCase(c.a, c.b), c.equal) << c.a << " / " << c.b;
    EXPECT_EQ(EqualIgnoringAsciiCase(c.b, c.a), c.equal) << c.b << " / " << c.a;
  }
}

TEST(AsciiText, OnlySpacesAreTrimmed) {
  struct Case {
    std::string_view text, left, right, both;
  } cases[] = {
      {"", "", "", ""},
      {"   ", "", "", ""},
      {"x", "x", "x", "x"},
      {"  x  ", "x  ", "  x", "x"},
      {" a  b ", "a  b ", " a  b", "a  b"},
      {"\tx\t", "\tx\t", "\tx\t", "\tx\t"},  // a tab is no blank
      {" \xff"
       "x\xff ",
       "\xff"
       "x\xff ",
       " \xff"
       "x\xff",
       "\xff"
       "x\xff"},  // nor the PC's 0xFF
      {"\r\n ", "\r\n ", "\r\n", "\r\n"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(TrimLeftBlanks(c.text), c.left) << '"' << c.text << '"';
    EXPECT_EQ(TrimRightBlanks(c.text), c.right) << '"' << c.text << '"';
    EXPECT_EQ(TrimBlanks(c.text), c.both) << '"' << c.text << '"';
  }
  // What is left is a view into the text itself, not a copy.
  const std::string_view text = "  inner  ";
  EXPECT_EQ(TrimBlanks(text).data(), text.data() + 2);
}

}  // namespace
}  // namespace lex::sys
