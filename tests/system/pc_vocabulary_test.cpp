#include "kit/system/pc_vocabulary.h"

#include <gtest/gtest.h>

#include <set>
#include <string_view>
#include <utility>

namespace lex::sys {
namespace {

// The PC keyboard's letter rows, written out from the keyboard rather than
// from the table: each row's scan codes run on from its first key.
TEST(PcVocabulary, AltLettersFollowTheKeyboardRowsInEitherCase) {
  const std::pair<std::string_view, int> rows[] = {{"qwertyuiop", 16}, {"asdfghjkl", 30}, {"zxcvbnm", 44}};
  std::set<uint8_t> codes;
  for (auto [row, first] : rows) {
    for (size_t i = 0; i < row.size(); ++i) {
      const char lower = row[i], upper = static_cast<char>(row[i] - 'a' + 'A');
      EXPECT_EQ(AltLetterScan(lower), first + static_cast<int>(i)) << lower;
      EXPECT_EQ(AltLetterScan(upper), first + static_cast<int>(i)) << upper;
      codes.insert(AltLetterScan(lower));
    }
  }
  EXPECT_EQ(codes.size(), 26u);  // the three rows cover every letter once
}

TEST(PcVocabulary, OnlyAsciiLettersAndDigitsHaveAltCodes) {
  // Neighbours of the letter and digit ranges, and bytes whose low seven bits are a letter.
  for (char c : {'@', '[', '`', '{', '/', ':', ' ', '\0', '\x1b', '\x7f', '\xc1', '\xe1', '\x80', '\xff'}) {
    EXPECT_EQ(AltLetterScan(c), 0) << int(static_cast<unsigned char>(c));
    EXPECT_EQ(AltDigitScan(c), 0) << int(static_cast<unsigned char>(c));
  }
  for (char c : {'0', '5', '9'}) EXPECT_EQ(AltLetterScan(c), 0) << c;
  for (char c : {'a', 'O', 'z'}) EXPECT_EQ(AltDigitScan(c), 0) << c;
}

TEST(PcVocabulary, AltDigitsRunFromOneToNineThenZero) {
  const std::pair<char, int> cases[] = {{'1', 120}, {'2', 121}, {'5', 124}, {'9', 128}, {'0', 129}};
  for (auto [digit, code] : cases) EXPECT_EQ(AltDigitScan(digit), code) << digit;
}

TEST(PcVocabulary, ScanKeyIsZeroThenTheCodeEvenAbove127) {
  EXPECT_EQ(ScanKey(scan::kF3), std::string("\0\x3d", 2));
  EXPECT_EQ(ScanKey(scan::kF12), std::string("\0\x86", 2));
  EXPECT_EQ(ScanKey(0), std::string(2, '\0'));
}

TEST(PcVocabulary, ColoursSwapBlueAndRedBothWays) {
  // PC colour, its ANSI number: black, blue, green, cyan, red, magenta, brown, grey.
  const std::pair<int, int> cases[] = {{0, 0}, {1, 4}, {2, 2}, {3, 6}, {4, 1}, {5, 5}, {6, 3}, {7, 7}};
  for (auto [pc, ansi] : cases) {
    EXPECT_EQ(AnsiColourFromPc(pc), ansi) << pc;
    EXPECT_EQ(PcColourFromAnsi(ansi), pc) << ansi;
    // Intensity (8) and a background nibble do not reach the colour.
    EXPECT_EQ(AnsiColourFromPc(pc | 8), ansi) << pc;
    EXPECT_EQ(AnsiColourFromPc(pc | 0x70), ansi) << pc;
  }
  static_assert(AnsiColourFromPc(1) == 4 && PcColourFromAnsi(1) == 4, "usable in constant expressions");
}

}  // namespace
}  // namespace lex::sys
