/*
 * Wraps an inner line with the UTF-8 codec. Decode turns received UTF-8 into PC bytes, and Write
 * encodes PC bytes before passing them to the inner line.
 */
#include "kit/serial/line/utf8_line.h"

namespace lex::serial::line {

Utf8Line::Utf8Line(std::shared_ptr<Line> inner) : FilterLine(std::move(inner)) { Listen(); }

void Utf8Line::Decode(std::span<const ReceivedByte> bytes) {
  size_t i = 0;
  while (i < bytes.size()) {
    if (bytes[i].lineErrors != 0) {  // a break or a damaged byte keeps its place and its errors
      received_.push_back(bytes[i++]);
      continue;
    }
    // Runs of error-free bytes go to the decoder together; it keeps a character split across runs
    // or reads.
    raw_.clear();
    for (; i < bytes.size() && bytes[i].lineErrors == 0; ++i)
      raw_.push_back(static_cast<char>(bytes[i].value));
    decoded_.clear();
    decoder_.Feed(raw_, decoded_);
    for (char c : decoded_) received_.push_back({static_cast<uint8_t>(c), 0});
  }
}

size_t Utf8Line::Write(const uint8_t* data, size_t size) {
  // While FlushOwed reports that owed bytes are still unsent, nothing new is encoded and 0 tells
  // the caller to retry.
  if (size == 0 || !FlushOwed()) return 0;
  encoded_.clear();
  EncodeCp437AsUtf8({reinterpret_cast<const char*>(data), size}, encoded_, &ends_);
  const size_t sent = inner_->Write(reinterpret_cast<const uint8_t*>(encoded_.data()), encoded_.size());
  // A full write reports all `size` source bytes. A short one is mapped back to source bytes by
  // TakenOfPartialWrite, using the ends_ the encoder has just filled.
  if (sent >= encoded_.size()) return size;
  return TakenOfPartialWrite(sent);
}

}  // namespace lex::serial::line
