/*
 * Checks how PC code-page bytes map to UTF-8 glyphs and back. Chosen bytes from the control range,
 * the upper half and the edges are checked against known glyphs. The whole byte range is checked
 * for distinct glyphs, with a round trip for bytes from 0x80 up. Typed UTF-8 text is checked as it
 * turns back into PC bytes.
 */
#include "kit/system/cp437.h"

#include <gtest/gtest.h>

#include <set>

namespace lex::sys {
namespace {

TEST(Cp437, GlyphsOfTheControlRangeTheUpperHalfAndTheEdges) {
  struct Case {
    uint8_t byte;
    const char* utf8;
  } cases[] = {
      {0x00, " "}, {0x01, "☺"}, {0x0D, "♪"}, {0x1B, "←"}, {0x20, " "},      {'A', "A"},  {0x7F, "⌂"},
      {0x80, "Ç"}, {0x9E, "₧"}, {0xB0, "░"}, {0xB3, "│"}, {0xC9, "╔"},      {0xCD, "═"}, {0xDB, "█"},
      {0xE1, "ß"}, {0xE6, "µ"}, {0xF9, "∙"}, {0xFE, "■"}, {0xFF, "\u00a0"},
  };
  for (const Case& c : cases) EXPECT_EQ(Cp437Glyph(c.byte), c.utf8) << int(c.byte);
}

TEST(Cp437, UpperHalfGoesToUtf8AndBackAndNoTwoBytesShareAGlyph) {
  std::set<std::string_view> glyphs;
  // The loop starts at 1 because byte 0 and 0x20 both show as a space in the first test; 0x20 also
  // stays out of the set so the shared space glyph is not counted as a clash.
  for (int b = 1; b < 256; ++b) {
    const std::string_view glyph = Cp437Glyph(static_cast<uint8_t>(b));
    if (b != 0x20) {
      EXPECT_TRUE(glyphs.insert(glyph).second) << b;
    }
    // Only the upper half is round-tripped; the lower bytes' glyphs such as the ones for control
    // codes are not checked back.
    if (b >= 0x80) {
      EXPECT_EQ(Utf8ToCp437(glyph), std::string(1, static_cast<char>(b))) << b;
    }
  }
}

TEST(Cp437, TypedTextBecomesPcBytes) {
  EXPECT_EQ(Utf8ToCp437("Jos\xc3\xa9 M\xc3\xbcller"), "Jos\x82 M\x81ller");
  EXPECT_EQ(Utf8ToCp437("5 \xe2\x82\xac"), "5 ?");  // no euro sign on the PC
  EXPECT_EQ(Utf8ToCp437("caf\xe9"), "caf\xe9");     // not UTF-8: kept as it was
  EXPECT_EQ(Utf8ToCp437("\xc0\xaf"), "\xc0\xaf");   // an overlong form is not UTF-8
}

}  // namespace
}  // namespace lex::sys
