/*
 * Turns PC colour numbers into ANSI sequences and acts on the @X codes and macro tokens inside
 * shown text. NextPiece splits a text into plain runs, codes, macro tokens and dropped bytes, and
 * ApplyColourCode and StripCodes walk those pieces. SelectColour sets the local colour, records
 * the pair in the session's currentForeground and currentBackground, and returns the bytes for the
 * caller. ApplyColourCode reads that recorded pair back.
 */
#include "kit/output/colour.h"

#include "kit/output/macro.h"
#include "kit/output/output.h"
#include "kit/system/pc_vocabulary.h"

namespace lex {

namespace {

constexpr int kBlinkOffset = sys::colour::kBlink;  // a foreground of 16..31 blinks on the local screen

// One hexadecimal digit of an @X code; anything else (or nothing) counts as 0.
int CodeDigit(std::string_view code, std::size_t index) {
  if (index >= code.size()) return 0;
  char c = code[index];
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  return 0;
}

bool IsShortCode(char c) { return c == 'b' || c == 'i' || c == 'n'; }

}  // namespace

// The local colour is set even for a plain-text caller; only the returned bytes are cleared. With
// reverseFlag 1 the local window draws colour 0 on the requested foreground, with the blink offset
// added when blinking.
std::string SelectColour(DoorKit& kit, int foreground, int background) {
  if (foreground == kColourUnchanged) return {};
  auto& s = kit.session;
  std::string sequence = AnsiColourString(foreground, background);
  int blink = 0;
  if (s.blinkNext == 1) {
    sequence += "\x1b[5m";
    blink = kBlinkOffset;
  }
  if (s.reverseFlag == 1) sequence += "\x1b[7m";
  if (s.reverseFlag == 0) {
    kit.console.LocalColour(foreground + blink, background);
  } else {
    kit.console.LocalColour(0, foreground + blink);
  }
  if (s.graphicsMode == GraphicsMode::kPlain) sequence.clear();
  s.currentForeground = static_cast<float>(foreground);
  s.currentBackground = static_cast<float>(background);
  return sequence;
}

// Bright PC colours 8..15 become intensity 1 with the colour less 8. Foreground 12 on background 0
// gives ESC[1;N;Mm, where N is the ANSI number of PC colour 4 and M is that of 0 plus 10.
std::string AnsiColourString(int foreground, int background) {
  int intensity = 0;
  if (foreground > 7) {
    foreground -= 8;
    intensity = 1;
  }
  return "\x1b[" + std::to_string(intensity) + ";" + std::to_string(AnsiColourNumber(foreground)) + ";" +
         std::to_string(AnsiColourNumber(background) + 10) + "m";
}

int AnsiColourNumber(int colour) {
  return colour >= 0 && colour <= 7 ? 30 + sys::AnsiColourFromPc(colour) : colour;
}

// Needs pos < text.size(). Every piece covers at least one character, so a walk that adds
// piece.text.size() always moves on.
TextPiece NextPiece(std::string_view text, std::size_t pos) {
  using Kind = TextPiece::Kind;
  if (text[pos] != '@') {
    const std::size_t at = text.find('@', pos);
    return {Kind::kPlain, text.substr(pos, at == std::string_view::npos ? std::string_view::npos : at - pos)};
  }
  std::string_view rest = text.substr(pos);
  if (rest.starts_with("@X")) {
    // A long code takes the two characters after @X. At the end of the text substr clamps, so a
    // bare "@X" covers only two characters.
    std::size_t length = rest.size() > 2 && IsShortCode(rest[2]) ? 3 : 4;
    return {Kind::kCode, rest.substr(0, length)};
  }
  if (rest.starts_with("@@")) return {Kind::kDropped, rest.substr(0, 2)};
  std::size_t close = rest.find('@', 1);
  // A lone "@" with no later "@" is dropped together with the next character, or on its own when
  // it ends the text.
  if (close == std::string_view::npos) return {Kind::kDropped, rest.substr(0, 2)};
  return {Kind::kMacro, rest.substr(0, close + 1)};
}

void ApplyColourCode(DoorKit& kit, std::string_view code) {
  auto& s = kit.session;
  int foreground = static_cast<int>(s.currentForeground);
  int background = static_cast<int>(s.currentBackground);
  char kind = code.size() > 2 ? code[2] : '\0';
  if (code.size() == 3 && IsShortCode(kind)) {
    // Blink, inverse and normal change the local window only; the caller's
    // colour stays as it was (the empty send still tests the carrier).
    SendRemote(kit, "");
    // The session pair is left as it was, so 'i' swaps the colours on the local window only.
    if (kind == 'b') kit.console.LocalColour(foreground + kBlinkOffset, background);
    if (kind == 'i') kit.console.LocalColour(background, foreground);
    if (kind == 'n') kit.console.LocalColour(foreground, background);
    return;
  }
  // Digit 2 is the background and digit 3 the foreground, so "@X0C" gives foreground 12 on
  // background 0. A missing or non-hex digit reads as 0.
  SendRemote(kit, SelectColour(kit, CodeDigit(code, 3), CodeDigit(code, 2)));
}

// Codes and dropped pieces add nothing. Macros are expanded, so action tokens run their prompts or
// clears even when the text is only being measured.
std::string StripCodes(DoorKit& kit, std::string_view text) {
  std::string visible;
  std::size_t pos = 0;
  while (pos < text.size()) {
    TextPiece piece = NextPiece(text, pos);
    if (piece.kind == TextPiece::Kind::kPlain) visible += piece.text;
    if (piece.kind == TextPiece::Kind::kMacro) visible += ExpandMacro(kit, piece.text);
    pos += piece.text.size();
  }
  return visible;
}

}  // namespace lex
