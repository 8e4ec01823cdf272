// A caller on a UTF-8 terminal: the codec of utf8_codec.h put around
// another line (a stream, or telnet on one), the way the telnet filter is.
// Modem inputs, parameters and the descriptor pass through unchanged.
#pragma once
#include <memory>
#include <span>
#include <string>

#include "kit/serial/line/filter_line.h"
#include "kit/serial/line/utf8_codec.h"

namespace lex::serial::line {

class Utf8Line final : public FilterLine {
 public:
  explicit Utf8Line(std::shared_ptr<Line> inner);

  size_t Write(const uint8_t* data, size_t size) override;

 private:
  void Decode(std::span<const ReceivedByte> bytes) override;

  Utf8Decoder decoder_;
  std::string raw_, decoded_;  // reused between reads
};

}  // namespace lex::serial::line
