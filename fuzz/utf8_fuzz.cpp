// The ,utf8 codec: the decoder whatever the read boundaries, PC text round
// trips through the encoder, and Utf8Line around a test line that takes only
// a few bytes per write.
//
// Input: a shape byte (piece length, write limit), then the caller's bytes
// and the door's bytes as two sections.
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "fuzz/fuzz_kit.h"
#include "kit/serial/line/test_line.h"
#include "kit/serial/line/utf8_line.h"

namespace lex::fuzz {
namespace {

using namespace serial::line;

std::string Decode(const std::vector<std::string_view>& pieces) {
  Utf8Decoder decoder;
  std::string out;
  for (auto piece : pieces) decoder.Feed(piece, out);
  return out;
}

// The door's text as it comes back from the caller's terminal: a form feed
// became the clear sequence, every other byte itself.
std::string AfterRoundTrip(std::string_view text) {
  std::string out;
  for (char c : text) {
    if (c == '\f')
      out += kUtf8ClearScreen;
    else
      out += c;
  }
  return out;
}

void CheckLine(std::string_view incoming, std::string_view outgoing, std::size_t pieceLength,
               std::size_t writeLimit) {
  auto inner = std::make_shared<TestLine>();
  inner->SetWriteLimit(writeLimit);
  Utf8Line line(inner);
  TestListener uart;  // takes a byte at a time, so the line must keep the rest
  uart.Listen(line);
  std::string received, accepted;
  for (auto piece : Pieces(incoming, pieceLength)) inner->Inject(piece);
  received = uart.DrainText();
  for (auto piece : Pieces(outgoing, pieceLength)) {
    while (!piece.empty()) {
      std::size_t before = inner->SentTotal();
      std::size_t taken = line.Write(reinterpret_cast<const uint8_t*>(piece.data()), piece.size());
      LEX_FUZZ_CHECK(taken <= piece.size());
      LEX_FUZZ_CHECK(taken > 0 || inner->SentTotal() > before);  // never stuck
      accepted += piece.substr(0, taken);
      piece.remove_prefix(taken);
    }
  }
  for (std::size_t before = SIZE_MAX; before != inner->SentTotal();) {
    before = inner->SentTotal();
    line.OnReady(0);
  }
  LEX_FUZZ_CHECK(received == Decode({incoming}));
  std::string encoded;
  EncodeCp437AsUtf8(accepted, encoded);
  LEX_FUZZ_CHECK(inner->TakeSent() == encoded);
}

}  // namespace

void FuzzOne(uint8_t shape, std::string_view rest) {
  auto sections = Sections(rest, 2);
  std::string_view incoming = sections[0], outgoing = sections[1];
  const std::size_t pieceLength = 1 + (shape & 15);

  const std::string whole = Decode({incoming});
  LEX_FUZZ_CHECK(Decode(Pieces(incoming, pieceLength)) == whole);
  LEX_FUZZ_CHECK(Decode(Pieces(incoming, 1)) == whole);
  LEX_FUZZ_CHECK(whole.size() <= incoming.size());
  std::string encoded;
  EncodeCp437AsUtf8(outgoing, encoded);
  LEX_FUZZ_CHECK(Decode({encoded}) == AfterRoundTrip(outgoing));
  const std::size_t writeLimit = (shape >> 4) == 0 ? SIZE_MAX : (shape >> 4);
  CheckLine(incoming, outgoing, pieceLength, writeLimit);
}

}  // namespace lex::fuzz
