// The PC character set on a UTF-8 terminal: each of the 256 cell bytes has a
// glyph (0x00 shows blank, 0x01-0x1F and 0x7F the PC's symbols), and text the
// sysop types in UTF-8 comes back to the byte the PC keyboard would give.
#pragma once
#include <cstdint>
#include <string>
#include <string_view>

namespace lex::sys {

// The Unicode code point shown for a cell byte.
char32_t Cp437CodePoint(uint8_t byte);
// The same as UTF-8 (one to three bytes).
std::string_view Cp437Glyph(uint8_t byte);
// The byte 0x80-0xFF whose glyph is this code point, or -1. ASCII stays ASCII.
int Cp437FromCodePoint(char32_t codePoint);

void AppendUtf8(std::string& out, char32_t codePoint);

// Reads one UTF-8 character at the start of `bytes`. Returns its length and
// sets `codePoint`; 0 when the text stops inside a character; -1 when the
// first byte cannot start a character or a continuation byte is wrong.
int DecodeUtf8(std::string_view bytes, char32_t& codePoint);

// Typed or printed UTF-8 text as PC bytes: characters outside the PC set become
// '?', and bytes that are not UTF-8 are kept as they are.
std::string Utf8ToCp437(std::string_view text);

}  // namespace lex::sys
