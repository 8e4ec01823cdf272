// The sysop's terminal keys: DecodeKey on any bytes, and the KeyDecoder fed
// the same bytes whole and in pieces with time passing between them.
//
// Input: one byte of piece lengths and delays, then the terminal's bytes.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "fuzz/fuzz_kit.h"
#include "kit/console/terminal/key_decoder.h"

namespace lex::fuzz {
namespace {

using console::KeyDecode;
using console::KeyDecoder;
using console::KeyMatch;

// A PC key is one byte, or 0 and a scan code.
bool IsPcKey(const std::string& key) { return key.size() == 1 || (key.size() == 2 && key[0] == '\0'); }

void CheckDecodeKey(std::string_view bytes) {
  KeyDecode d = console::DecodeKey(bytes);
  switch (d.match) {
    case KeyMatch::kComplete:
      LEX_FUZZ_CHECK(d.length >= 1 && d.length <= bytes.size());
      LEX_FUZZ_CHECK(IsPcKey(d.key));
      break;
    case KeyMatch::kNoMatch:
      LEX_FUZZ_CHECK(d.length >= 1 && d.length <= bytes.size());
      break;
    case KeyMatch::kPartial:
      // Only the start of a sequence can wait for more; it never runs past the bytes.
      LEX_FUZZ_CHECK(d.length <= bytes.size());
      break;
  }
}

// Everything the decoder gives for `pieces` all fed at one moment, then decided.
std::vector<std::string> KeysAtOneMoment(const std::vector<std::string_view>& pieces) {
  KeyDecoder decoder;
  for (auto piece : pieces) decoder.Feed(piece, 1000);
  decoder.Settle(1000 + KeyDecoder::kDefaultEscapeTimeoutMs);
  LEX_FUZZ_CHECK(decoder.DecisionDueMs() == -1);
  std::vector<std::string> keys;
  for (std::string key = decoder.Next(5000); !key.empty(); key = decoder.Next(5000)) keys.push_back(key);
  return keys;
}

}  // namespace

void FuzzOne(uint8_t shape, std::string_view bytes) {
  for (std::size_t at = 0; at < bytes.size(); ++at) CheckDecodeKey(bytes.substr(at));

  // Read boundaries alone change nothing while no time passes between them.
  auto pieces = Pieces(bytes, 1 + (shape & 7));
  LEX_FUZZ_CHECK(KeysAtOneMoment({bytes}) == KeysAtOneMoment(pieces));

  // With time passing, a held start is decided once its moment is due, and
  // every key taken is a PC key.
  KeyDecoder decoder;
  int64_t now = 0;
  const int64_t step = (shape >> 3) * 7;  // 0 .. 217 ms between pieces
  for (auto piece : pieces) {
    decoder.Feed(piece, now);
    for (std::string key = decoder.Next(now); !key.empty(); key = decoder.Next(now))
      LEX_FUZZ_CHECK(IsPcKey(key));
    int64_t due = decoder.DecisionDueMs();
    LEX_FUZZ_CHECK(due == -1 || due > now);
    now += step;
  }
  int64_t due = decoder.DecisionDueMs();
  if (due >= 0) {
    decoder.Settle(due);
    LEX_FUZZ_CHECK(decoder.DecisionDueMs() == -1);
  }
}

}  // namespace lex::fuzz
