/*
 * Translates between the 256 PC cell bytes and Unicode. Cp437CodePoint reads bytes 0x00-0x1F from
 * kLow and 0x80-0xFF from kHigh, gives 0x7F its own symbol and leaves the rest as ASCII.
 * GlyphTable encodes all 256 once through AppendUtf8, so Cp437Glyph only slices the table. In the
 * other direction, DecodeUtf8 checks one character at a time, and Utf8ToCp437 turns each character
 * into a byte through Cp437FromCodePoint.
 */
#include "kit/system/cp437.h"

#include <array>

namespace lex::sys {

namespace {

// Code points of bytes 0x00-0x1F (the PC's symbols; 0x00 is a blank cell).
constexpr char32_t kLow[32] = {
    0x0020, 0x263A, 0x263B, 0x2665, 0x2666, 0x2663, 0x2660, 0x2022, 0x25D8, 0x25CB, 0x25D9,
    0x2642, 0x2640, 0x266A, 0x266B, 0x263C, 0x25BA, 0x25C4, 0x2195, 0x203C, 0x00B6, 0x00A7,
    0x25AC, 0x21A8, 0x2191, 0x2193, 0x2192, 0x2190, 0x221F, 0x2194, 0x25B2, 0x25BC,
};

// Code points of bytes 0x80-0xFF.
constexpr char32_t kHigh[128] = {
    0x00C7, 0x00FC, 0x00E9, 0x00E2, 0x00E4, 0x00E0, 0x00E5, 0x00E7, 0x00EA, 0x00EB, 0x00E8, 0x00EF, 0x00EE,
    0x00EC, 0x00C4, 0x00C5, 0x00C9, 0x00E6, 0x00C6, 0x00F4, 0x00F6, 0x00F2, 0x00FB, 0x00F9, 0x00FF, 0x00D6,
    0x00DC, 0x00A2, 0x00A3, 0x00A5, 0x20A7, 0x0192, 0x00E1, 0x00ED, 0x00F3, 0x00FA, 0x00F1, 0x00D1, 0x00AA,
    0x00BA, 0x00BF, 0x2310, 0x00AC, 0x00BD, 0x00BC, 0x00A1, 0x00AB, 0x00BB, 0x2591, 0x2592, 0x2593, 0x2502,
    0x2524, 0x2561, 0x2562, 0x2556, 0x2555, 0x2563, 0x2551, 0x2557, 0x255D, 0x255C, 0x255B, 0x2510, 0x2514,
    0x2534, 0x252C, 0x251C, 0x2500, 0x253C, 0x255E, 0x255F, 0x255A, 0x2554, 0x2569, 0x2566, 0x2560, 0x2550,
    0x256C, 0x2567, 0x2568, 0x2564, 0x2565, 0x2559, 0x2558, 0x2552, 0x2553, 0x256B, 0x256A, 0x2518, 0x250C,
    0x2588, 0x2584, 0x258C, 0x2590, 0x2580, 0x03B1, 0x00DF, 0x0393, 0x03C0, 0x03A3, 0x03C3, 0x00B5, 0x03C4,
    0x03A6, 0x0398, 0x03A9, 0x03B4, 0x221E, 0x03C6, 0x03B5, 0x2229, 0x2261, 0x00B1, 0x2265, 0x2264, 0x2320,
    0x2321, 0x00F7, 0x2248, 0x00B0, 0x2219, 0x00B7, 0x221A, 0x207F, 0x00B2, 0x25A0, 0x00A0,
};

// Every glyph pre-encoded, so rendering a cell is one table look-up.
struct GlyphTable {
  // There is room for four bytes, though every code point in the tables is below 0x10000 and so
  // encodes in at most three.
  std::array<char, 4> bytes[256];
  uint8_t length[256];
  GlyphTable() {
    for (int b = 0; b < 256; ++b) {
      std::string s;
      AppendUtf8(s, Cp437CodePoint(static_cast<uint8_t>(b)));
      length[b] = static_cast<uint8_t>(s.size());
      for (size_t i = 0; i < s.size(); ++i) bytes[b][i] = s[i];
    }
  }
};

const GlyphTable& Glyphs() {
  // Built on the first call, and the language makes concurrent first callers wait for it. The
  // views handed out point into it and stay valid for the whole run.
  static const GlyphTable table;
  return table;
}

}  // namespace

char32_t Cp437CodePoint(uint8_t byte) {
  if (byte < 0x20) return kLow[byte];
  if (byte == 0x7F) return 0x2302;
  if (byte < 0x80) return byte;
  return kHigh[byte - 0x80];
}

std::string_view Cp437Glyph(uint8_t byte) {
  const GlyphTable& g = Glyphs();
  return std::string_view(g.bytes[byte].data(), g.length[byte]);
}

int Cp437FromCodePoint(char32_t codePoint) {
  // Everything below 0x80 comes back as itself, so the symbols of kLow and 0x7F map to their ASCII
  // bytes. Only kHigh is searched, in order.
  if (codePoint < 0x80) return static_cast<int>(codePoint);
  for (int i = 0; i < 128; ++i)
    if (kHigh[i] == codePoint) return 0x80 + i;
  return -1;
}

// For 0xE9 this appends 0xC0 | 3 = 0xC3, then 0x80 | 0x29 = 0xA9.
void AppendUtf8(std::string& out, char32_t cp) {
  if (cp < 0x80) {
    out += static_cast<char>(cp);
  } else if (cp < 0x800) {
    out += static_cast<char>(0xC0 | (cp >> 6));
    out += static_cast<char>(0x80 | (cp & 0x3F));
  } else if (cp < 0x10000) {
    out += static_cast<char>(0xE0 | (cp >> 12));
    out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (cp & 0x3F));
  } else {
    out += static_cast<char>(0xF0 | (cp >> 18));
    out += static_cast<char>(0x80 | ((cp >> 12) & 0x3F));
    out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (cp & 0x3F));
  }
}

int DecodeUtf8(std::string_view bytes, char32_t& codePoint) {
  if (bytes.empty()) return 0;
  auto b0 = static_cast<uint8_t>(bytes[0]);
  int length;
  char32_t cp;
  // The least value a sequence of this length may carry, so an overlong form such as C0 80, which
  // decodes to 0, is refused.
  char32_t smallest;
  if (b0 < 0x80) {
    codePoint = b0;
    return 1;
  } else if ((b0 & 0xE0) == 0xC0) {
    length = 2, cp = b0 & 0x1F, smallest = 0x80;
  } else if ((b0 & 0xF0) == 0xE0) {
    length = 3, cp = b0 & 0x0F, smallest = 0x800;
  } else if ((b0 & 0xF8) == 0xF0) {
    length = 4, cp = b0 & 0x07, smallest = 0x10000;
  } else {
    return -1;
  }
  for (int i = 1; i < length; ++i) {
    // A sequence cut short by the end of the text gives 0, not -1.
    if (i >= static_cast<int>(bytes.size())) return 0;
    auto b = static_cast<uint8_t>(bytes[i]);
    if ((b & 0xC0) != 0x80) return -1;
    cp = (cp << 6) | (b & 0x3F);
  }
  if (cp < smallest || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) return -1;
  codePoint = cp;
  return length;
}

std::string Utf8ToCp437(std::string_view text) {
  std::string out;
  // Each character gives one byte, so the output is never longer than the input.
  out.reserve(text.size());
  while (!text.empty()) {
    char32_t cp = 0;
    int n = DecodeUtf8(text, cp);
    // Both 0 and -1 keep a single byte, so a lone 0xE9 or a truncated sequence at the end passes
    // through unchanged.
    if (n <= 0) {  // not UTF-8: keep the byte
      out += text[0];
      text.remove_prefix(1);
      continue;
    }
    int b = Cp437FromCodePoint(cp);
    out += b < 0 ? '?' : static_cast<char>(b);
    text.remove_prefix(n);
  }
  return out;
}

}  // namespace lex::sys
