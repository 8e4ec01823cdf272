/*
 * Maps ASCII case, compares ignoring it, trims spaces and masks control bytes, byte by byte; the
 * trimming functions return views into the caller's text, so that text must outlive them.
 */
#include "kit/system/ascii_text.h"

#include <algorithm>

namespace lex::sys {

std::string UpperCased(std::string_view text) {
  std::string out(text);
  std::transform(out.begin(), out.end(), out.begin(), AsciiUpper);
  return out;
}

std::string LowerCased(std::string_view text) {
  std::string out(text);
  std::transform(out.begin(), out.end(), out.begin(), AsciiLower);
  return out;
}

bool EqualIgnoringAsciiCase(std::string_view a, std::string_view b) {
  // The size check comes first, because std::equal given three iterators would read past the end
  // of a shorter b.
  return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(),
                                            [](char x, char y) { return AsciiUpper(x) == AsciiUpper(y); });
}

std::string_view TrimLeftBlanks(std::string_view text) {
  // An empty or all-blank text makes find_first_not_of return npos; clamping it to the size gives
  // an empty view instead of throwing.
  return text.substr(std::min(text.size(), text.find_first_not_of(' ')));
}

std::string_view TrimRightBlanks(std::string_view text) {
  const std::size_t last = text.find_last_not_of(' ');
  return last == std::string_view::npos ? std::string_view() : text.substr(0, last + 1);
}

std::string_view TrimBlanks(std::string_view text) { return TrimRightBlanks(TrimLeftBlanks(text)); }

std::string InertText(std::string_view text) {
  std::string out(text);
  for (char& c : out)
    if (static_cast<unsigned char>(c) < 0x20 || c == 0x7F) c = '?';
  return out;
}

}  // namespace lex::sys
