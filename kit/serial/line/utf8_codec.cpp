#include "kit/serial/line/utf8_codec.h"

#include "kit/system/cp437.h"

namespace lex::serial::line {

namespace {
constexpr uint8_t kFormFeed = 0x0C;
}

void EncodeCp437AsUtf8(std::string_view data, std::string& out, std::vector<size_t>* ends) {
  if (ends) ends->clear();
  for (char c : data) {
    const auto b = static_cast<uint8_t>(c);
    if (b == kFormFeed)
      out += kUtf8ClearScreen;
    else if (b < 0x80)
      out += c;
    else
      out += sys::Cp437Glyph(b);
    if (ends) ends->push_back(out.size());
  }
}

void Utf8Decoder::Feed(std::string_view bytes, std::string& out) {
  for (size_t i = 0; i < bytes.size(); ++i) {
    const char c = bytes[i];
    if (partial_.empty() && static_cast<uint8_t>(c) < 0x80) {
      out += c;
      continue;
    }
    partial_ += c;
    char32_t codePoint = 0;
    const int length = sys::DecodeUtf8(partial_, codePoint);
    if (length == 0) continue;  // more to come
    if (length < 0) {
      // Not UTF-8: the first byte is dropped and the rest read again, so a
      // line end or a new character right after a broken one still counts.
      std::string rest = partial_.substr(1);
      partial_.clear();
      Feed(rest, out);
      continue;
    }
    partial_.clear();
    const int pc = sys::Cp437FromCodePoint(codePoint);
    if (pc >= 0x80) out += static_cast<char>(pc);
  }
}

}  // namespace lex::serial::line
