// PC colours to ANSI colour sequences, the in-text @X colour codes, and the
// walk over a shown text that both OutputText and StripCodes make.
#pragma once
#include <cstddef>
#include <string>
#include <string_view>

#include "kit/session/door_kit.h"

namespace lex {

constexpr int kColourUnchanged = -5;

// Selects a colour pair: sets the local colour and the session's current pair,
// and returns the caller's sequence (empty for a plain-text caller). A
// foreground of kColourUnchanged does nothing and returns "".
std::string SelectColour(DoorKit& kit, int foreground, int background);
// ESC "[" intensity ";" foreground ";" background "m".
std::string AnsiColourString(int foreground, int background);
// PC colour 0..7 to ANSI 30..37; any other value comes back unchanged.
int AnsiColourNumber(int colour);
// The text as the caller sees it: codes dropped, macro tokens expanded (which
// runs the actions of action macros).
std::string StripCodes(DoorKit& kit, std::string_view text);

// One piece of a shown text. A text is walked once, left to right; each
// piece's `text` is the span it covers, so the walk advances by its size.
struct TextPiece {
  enum class Kind {
    kPlain,    // characters shown as they are, up to the next "@"
    kCode,     // an @X colour code ("@Xb", "@Xi", "@Xn" or "@X" and two characters)
    kMacro,    // a macro token, "@" to the next "@" inclusive
    kDropped,  // "@@", or a "@" with no later "@" together with the character after it
  };
  Kind kind;
  std::string_view text;
};
TextPiece NextPiece(std::string_view text, std::size_t pos);

// Acts on an @X code met in a shown text: both screens' colours as the code says.
void ApplyColourCode(DoorKit& kit, std::string_view code);

}  // namespace lex
