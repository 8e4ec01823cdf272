// The telnet filter: the decoder whatever the read boundaries, the encoder
// against the decoder, option replies between two ends, and TelnetLine
// around a test line that takes only a few bytes per write.
//
// Input: a shape byte (piece length, write limit), then the caller's bytes
// and the door's bytes as two sections.
#include <cstddef>
#include <cstdint>
#include <deque>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "fuzz/fuzz_kit.h"
#include "kit/serial/line/telnet.h"
#include "kit/serial/line/test_line.h"

namespace lex::fuzz {
namespace {

using namespace serial::line;
namespace tn = serial::line::telnet;

struct Decoded {
  std::string data;
  std::vector<uint8_t> errors;  // the line-error bits of each data byte
  std::vector<TelnetDecoder::Request> requests;
  bool operator==(const Decoded&) const = default;
};

Decoded Decode(const std::vector<std::string_view>& pieces) {
  TelnetDecoder decoder;
  ReceiveQueue bytes;
  Decoded out;
  for (auto piece : pieces)
    decoder.Feed(reinterpret_cast<const uint8_t*>(piece.data()), piece.size(), bytes, out.requests);
  for (const auto& b : bytes.Waiting()) {
    out.data.push_back(static_cast<char>(b.value));
    out.errors.push_back(b.lineErrors);
  }
  return out;
}

// What the decoder makes of encoded data: a CR takes the LF after it, and in
// binary mode (where a lone CR is not followed by NUL) a NUL after it too.
std::string AfterRoundTrip(std::string_view data, bool binary) {
  std::string out;
  for (std::size_t i = 0; i < data.size(); ++i) {
    out.push_back(data[i]);
    if (data[i] == '\r' && i + 1 < data.size() && (data[i + 1] == '\n' || (binary && data[i + 1] == '\0')))
      ++i;
  }
  return out;
}

void CheckEncoder(std::string_view data) {
  for (bool binary : {false, true}) {
    std::vector<size_t> ends;
    std::string encoded = EncodeTelnet(data, binary, &ends);
    LEX_FUZZ_CHECK(ends.size() == data.size());
    for (std::size_t i = 0; i < ends.size(); ++i) LEX_FUZZ_CHECK(ends[i] > (i ? ends[i - 1] : 0));
    LEX_FUZZ_CHECK(ends.empty() ? encoded.empty() : ends.back() == encoded.size());
    Decoded back = Decode({encoded});
    LEX_FUZZ_CHECK(back.requests.empty());
    LEX_FUZZ_CHECK(back.data == AfterRoundTrip(data, binary));
  }
}

// Two ends answering each other by AnswerOption settle down: every request
// the caller makes is followed by a bounded exchange.
void CheckNoNegotiationLoop(const std::vector<TelnetDecoder::Request>& requests) {
  std::array<TelnetOptionState, 256> ours{}, theirs{};
  for (const auto& first : requests) {
    struct Message {
      bool toUs;
      uint8_t command, option;
    };
    std::deque<Message> queue{{true, first.command, first.option}};
    int exchanged = 0;
    while (!queue.empty()) {
      LEX_FUZZ_CHECK(++exchanged <= 8);
      Message m = queue.front();
      queue.pop_front();
      auto& state = (m.toUs ? ours : theirs)[m.option];
      TelnetAnswer answer = AnswerOption(state, m.command, m.option);
      state = answer.state;
      if (answer.reply) queue.push_back({!m.toUs, answer.reply, m.option});
    }
  }
}

// What reached the far end, as telnet data: commands taken out, IAC IAC
// made one FFh, and NULs after a CR dropped (in either mode a CR may be
// followed by the NUL of its escape).
std::string FarEndData(std::string_view sent) {
  std::string out;
  for (std::size_t i = 0; i < sent.size(); ++i) {
    uint8_t b = static_cast<uint8_t>(sent[i]);
    if (b != tn::kIac) {
      out.push_back(static_cast<char>(b));
      continue;
    }
    LEX_FUZZ_CHECK(i + 1 < sent.size());  // an escape is never left half sent
    uint8_t command = static_cast<uint8_t>(sent[++i]);
    if (command == tn::kIac) {
      out.push_back(static_cast<char>(tn::kIac));
    } else {
      LEX_FUZZ_CHECK(command >= tn::kWill && command <= tn::kDont && i + 1 < sent.size());
      ++i;
    }
  }
  return out;
}

std::string WithoutNulsAfterCr(std::string_view text) {
  std::string out;
  for (char c : text)
    if (!(c == '\0' && !out.empty() && out.back() == '\r')) out.push_back(c);
  return out;
}

void CheckTelnetLine(std::string_view incoming, std::string_view outgoing, std::size_t pieceLength,
                     std::size_t writeLimit) {
  auto inner = std::make_shared<TestLine>();
  TelnetLine line(inner);
  inner->SetWriteLimit(writeLimit);
  TestListener uart;  // takes a byte at a time, so the line must keep the rest
  uart.Listen(line);

  std::string received, accepted;
  auto takeReceived = [&] { received += uart.DrainText(); };
  auto inPieces = Pieces(incoming, pieceLength);
  auto outPieces = Pieces(outgoing, pieceLength);
  for (std::size_t i = 0; i < std::max(inPieces.size(), outPieces.size()); ++i) {
    if (i < inPieces.size()) {
      inner->Inject(inPieces[i]);
      takeReceived();
    }
    if (i < outPieces.size()) {
      std::string_view piece = outPieces[i];
      while (!piece.empty()) {
        std::size_t before = inner->SentTotal();
        std::size_t taken = line.Write(reinterpret_cast<const uint8_t*>(piece.data()), piece.size());
        LEX_FUZZ_CHECK(taken <= piece.size());
        // A line that takes some bytes on every write is never stuck.
        LEX_FUZZ_CHECK(taken > 0 || inner->SentTotal() > before);
        accepted += piece.substr(0, taken);
        piece.remove_prefix(taken);
      }
    }
  }
  takeReceived();
  // Whatever is still owed goes out as the line lets it.
  for (std::size_t before = SIZE_MAX; before != inner->SentTotal();) {
    before = inner->SentTotal();
    line.OnReady(0);
  }

  // The caller's data arrives as the decoder alone makes it.
  LEX_FUZZ_CHECK(received == Decode({incoming}).data);
  // Our data reaches the caller whole and in order, around the negotiation.
  LEX_FUZZ_CHECK(WithoutNulsAfterCr(FarEndData(inner->TakeSent())) == WithoutNulsAfterCr(accepted));
}

}  // namespace

void FuzzOne(uint8_t shape, std::string_view rest) {
  auto sections = Sections(rest, 2);
  std::string_view incoming = sections[0], outgoing = sections[1];
  const std::size_t pieceLength = 1 + (shape & 15);

  Decoded whole = Decode({incoming});
  LEX_FUZZ_CHECK(Decode(Pieces(incoming, pieceLength)) == whole);
  LEX_FUZZ_CHECK(Decode(Pieces(incoming, 1)) == whole);
  LEX_FUZZ_CHECK(whole.data.size() <= incoming.size());
  CheckNoNegotiationLoop(whole.requests);
  CheckEncoder(outgoing);
  CheckEncoder(incoming);
  const std::size_t writeLimit = (shape >> 4) == 0 ? SIZE_MAX : (shape >> 4);
  CheckTelnetLine(incoming, outgoing, pieceLength, writeLimit);
}

}  // namespace lex::fuzz
