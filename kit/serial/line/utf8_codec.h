// A caller on a UTF-8 terminal: the door's PC text goes out as the glyphs the
// sysop's screen shows, the caller's UTF-8 typing comes back as PC bytes, and
// the form feed that clears a BBS client's screen becomes the sequence that
// clears a terminal's.
#pragma once
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace lex::serial::line {

// What a UTF-8 terminal needs to clear the screen and home the cursor.
inline constexpr std::string_view kUtf8ClearScreen = "\x1b[H\x1b[2J";

// Appends `data` as a UTF-8 terminal should get it: bytes 80h-FFh as their
// glyphs, a form feed as kUtf8ClearScreen, everything else (text, line ends,
// ANSI sequences) unchanged. `ends[i]` receives the encoded length through
// data[i] (for a partial write); pass null when not needed.
void EncodeCp437AsUtf8(std::string_view data, std::string& out, std::vector<size_t>* ends = nullptr);

// UTF-8 from the caller as PC bytes. ASCII stays as it is; a character with
// a PC glyph in 80h-FFh becomes that byte; anything else (a character the PC
// set lacks, one whose glyph is a control byte's, bytes that are not UTF-8)
// is dropped. A character split between two reads is kept until it is whole.
class Utf8Decoder {
 public:
  void Feed(std::string_view bytes, std::string& out);

 private:
  std::string partial_;  // the start of a character, at most 3 bytes
};

}  // namespace lex::serial::line
