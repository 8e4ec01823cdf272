#include "kit/serial/line/utf8_line.h"

namespace lex::serial::line {

Utf8Line::Utf8Line(std::shared_ptr<Line> inner) : FilterLine(std::move(inner)) { Listen(); }

bool Utf8Line::Pull() {
  const size_t before = received_.size();
  std::string raw, decoded;
  ReceivedByte byte;
  while (received_.size() < kQueueLimit && inner_->Receive(byte)) {
    if (byte.lineErrors != 0) {  // a break or a damaged byte keeps its place and its errors
      received_.push_back(byte);
      continue;
    }
    raw.assign(1, static_cast<char>(byte.value));
    decoded.clear();
    decoder_.Feed(raw, decoded);
    for (char c : decoded) received_.push_back({static_cast<uint8_t>(c), 0});
  }
  return received_.size() > before;
}

size_t Utf8Line::Write(const uint8_t* data, size_t size) {
  if (size == 0 || !FlushOwed()) return 0;
  encoded_.clear();
  EncodeCp437AsUtf8({reinterpret_cast<const char*>(data), size}, encoded_, &ends_);
  const size_t sent = inner_->Write(reinterpret_cast<const uint8_t*>(encoded_.data()), encoded_.size());
  if (sent >= encoded_.size()) return size;
  return TakenOfPartialWrite(sent);
}

}  // namespace lex::serial::line
