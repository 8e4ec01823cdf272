/*
 * Decodes raw terminal input into PC keys. DecodeKey reads the front of a buffer and calls it
 * complete, partial or no match. It checks a table of known sequences first, then falls back to
 * ESC forms and UTF-8 characters. KeyDecoder::Feed appends bytes to pending_, and Settle applies
 * DecodeKey repeatedly: complete keys are queued, unmatched bytes are dropped, and a partial front
 * is held until escapeTimeoutMs_ has passed since the last byte. Next settles and then pops the
 * queue, and DecisionDueMs tells the caller when held bytes must be settled again.
 */
#include "kit/console/terminal/key_decoder.h"

#include "kit/system/cp437.h"
#include "kit/system/pc_vocabulary.h"

namespace lex::console {

namespace {

using namespace std::string_view_literals;
namespace scan = sys::scan;
using sys::ScanKey;

// DecodeKey takes the first entry that the input starts with. Byte strings repeated across
// families map to the same scan code, so which entry wins does not matter.
constexpr KeySequence kSequences[] = {
    // xterm and its kin (gnome, konsole, tmux, screen)
    {"\x1bOP"sv, scan::kF1, "xterm"},
    {"\x1bOQ"sv, scan::kF2, "xterm"},
    {"\x1bOR"sv, scan::kF3, "xterm"},
    {"\x1bOS"sv, scan::kF4, "xterm"},
    {"\x1b[15~"sv, scan::kF5, "xterm"},
    {"\x1b[17~"sv, scan::kF6, "xterm"},
    {"\x1b[18~"sv, scan::kF7, "xterm"},
    {"\x1b[19~"sv, scan::kF8, "xterm"},
    {"\x1b[20~"sv, scan::kF9, "xterm"},
    {"\x1b[21~"sv, scan::kF10, "xterm"},
    {"\x1b[23~"sv, scan::kF11, "xterm"},
    {"\x1b[24~"sv, scan::kF12, "xterm"},
    {"\x1b[A"sv, scan::kUp, "xterm"},
    {"\x1b[B"sv, scan::kDown, "xterm"},
    {"\x1b[C"sv, scan::kRight, "xterm"},
    {"\x1b[D"sv, scan::kLeft, "xterm"},
    {"\x1bOA"sv, scan::kUp, "xterm"},
    {"\x1bOB"sv, scan::kDown, "xterm"},
    {"\x1bOC"sv, scan::kRight, "xterm"},
    {"\x1bOD"sv, scan::kLeft, "xterm"},
    {"\x1b[H"sv, scan::kHome, "xterm"},
    {"\x1b[F"sv, scan::kEnd, "xterm"},
    {"\x1bOH"sv, scan::kHome, "xterm"},
    {"\x1bOF"sv, scan::kEnd, "xterm"},
    {"\x1b[2~"sv, scan::kInsert, "xterm"},
    {"\x1b[3~"sv, scan::kDelete, "xterm"},
    {"\x1b[5~"sv, scan::kPageUp, "xterm"},
    {"\x1b[6~"sv, scan::kPageDown, "xterm"},
    {"\x1b[Z"sv, scan::kShiftTab, "xterm"},
    // vt220, rxvt
    {"\x1b[11~"sv, scan::kF1, "vt220"},
    {"\x1b[12~"sv, scan::kF2, "vt220"},
    {"\x1b[13~"sv, scan::kF3, "vt220"},
    {"\x1b[14~"sv, scan::kF4, "vt220"},
    {"\x1b[15~"sv, scan::kF5, "vt220"},
    {"\x1b[17~"sv, scan::kF6, "vt220"},
    {"\x1b[18~"sv, scan::kF7, "vt220"},
    {"\x1b[19~"sv, scan::kF8, "vt220"},
    {"\x1b[20~"sv, scan::kF9, "vt220"},
    {"\x1b[21~"sv, scan::kF10, "vt220"},
    {"\x1b[23~"sv, scan::kF11, "vt220"},
    {"\x1b[24~"sv, scan::kF12, "vt220"},
    {"\x1b[1~"sv, scan::kHome, "vt220"},
    {"\x1b[4~"sv, scan::kEnd, "vt220"},
    {"\x1b[7~"sv, scan::kHome, "vt220"},
    {"\x1b[8~"sv, scan::kEnd, "vt220"},
    // the Linux console
    {"\x1b[[A"sv, scan::kF1, "linux"},
    {"\x1b[[B"sv, scan::kF2, "linux"},
    {"\x1b[[C"sv, scan::kF3, "linux"},
    {"\x1b[[D"sv, scan::kF4, "linux"},
    {"\x1b[[E"sv, scan::kF5, "linux"},
    {"\x1b[17~"sv, scan::kF6, "linux"},
    {"\x1b[18~"sv, scan::kF7, "linux"},
    {"\x1b[19~"sv, scan::kF8, "linux"},
    {"\x1b[20~"sv, scan::kF9, "linux"},
    {"\x1b[21~"sv, scan::kF10, "linux"},
};

KeyDecode Complete(size_t length, std::string key) { return {KeyMatch::kComplete, length, std::move(key)}; }
KeyDecode NoMatch(size_t length) { return {KeyMatch::kNoMatch, length, {}}; }
// Length stays 0 because a partial answer consumes nothing yet.
KeyDecode Partial() { return {KeyMatch::kPartial, 0, {}}; }

// A control sequence the table does not know: ESC [ parameters intermediates
// final. Swallowed whole; a stray byte inside ends it as broken.
KeyDecode UnknownControlSequence(std::string_view bytes) {
  // Index 2 skips the ESC and the '[' already seen by the caller.
  size_t i = 2;
  if (i < bytes.size() && bytes[i] == '[') {  // the Linux console's ESC [ [ x
    // With at least four bytes, exactly four are dropped.
    return bytes.size() < 4 ? Partial() : NoMatch(4);
  }
  while (i < bytes.size() && bytes[i] >= 0x30 && bytes[i] <= 0x3F) ++i;
  while (i < bytes.size() && bytes[i] >= 0x20 && bytes[i] <= 0x2F) ++i;
  // The input ran out before a final byte, so more may still come; Settle discards it once the
  // timeout passes.
  if (i == bytes.size()) return Partial();
  // The final byte is swallowed too. For example, "\x1b[99~" walks i from 2 to 4 over the digits,
  // and '~' gives NoMatch(5).
  if (bytes[i] >= 0x40 && bytes[i] <= 0x7E) return NoMatch(i + 1);
  // The stray byte is left out, so the next decode treats it as input of its own.
  return NoMatch(i);
}

}  // namespace

std::span<const KeySequence> KeySequences() { return kSequences; }

KeyDecode DecodeKey(std::string_view bytes) {
  if (bytes.empty()) return Partial();
  const auto b0 = static_cast<uint8_t>(bytes[0]);
  if (b0 != kEsc) {
    if (b0 == 0x7F) return Complete(1, "\b");  // the Backspace key of most terminals
    // Every other ASCII byte, control bytes included, passes through as itself.
    if (b0 < 0x80) return Complete(1, std::string(1, bytes[0]));
    char32_t cp = 0;
    int n = sys::DecodeUtf8(bytes, cp);
    // A value of 0 means the character is not complete yet, so it is held; a negative value drops
    // only the first byte.
    if (n == 0) return Partial();
    if (n < 0) return NoMatch(1);
    int pc = sys::Cp437FromCodePoint(cp);
    // A valid character with no CP437 byte is dropped whole.
    if (pc < 0) return NoMatch(n);
    return Complete(n, std::string(1, static_cast<char>(pc)));
  }
  // A lone ESC may be the start of a sequence, so it waits.
  if (bytes.size() == 1) return Partial();
  bool prefix = false;
  for (const KeySequence& s : kSequences) {
    if (bytes.starts_with(s.bytes)) return Complete(s.bytes.size(), ScanKey(s.scan));
    // Input that is a prefix of any entry (for example "\x1bO" of "\x1bOP") is remembered, but a
    // full match later in the table still wins.
    if (s.bytes.starts_with(bytes)) prefix = true;
  }
  if (prefix) return Partial();
  const char b1 = bytes[1];
  if (b1 == '[') return UnknownControlSequence(bytes);
  // ESC O followed by a third byte not in the table drops all three bytes.
  if (b1 == 'O') return NoMatch(3);  // ESC O alone is held as a prefix above
  if (uint8_t s = sys::AltLetterScan(b1)) return Complete(2, ScanKey(s));
  if (uint8_t s = sys::AltDigitScan(b1)) return Complete(2, ScanKey(s));
  // Only the ESC is consumed; Settle decodes the following byte on the next pass.
  return Complete(1, std::string(1, kEsc));  // ESC, then the next byte on its own
}

void KeyDecoder::Feed(std::string_view bytes, int64_t nowMs) {
  if (bytes.empty()) return;
  // This Settle runs before lastByteMs_ is updated, so a held ESC that already timed out is
  // decided alone instead of merging with the new bytes.
  Settle(nowMs);  // what waited long enough before these bytes came is decided now
  pending_.append(bytes);
  lastByteMs_ = nowMs;
  Settle(nowMs);
}

std::string KeyDecoder::Next(int64_t nowMs) {
  Settle(nowMs);
  if (keys_.empty()) return {};
  std::string key = std::move(keys_.front());
  keys_.pop_front();
  return key;
}

// For example, a last byte at 1000 ms with a 100 ms timeout gives 1100.
int64_t KeyDecoder::DecisionDueMs() const { return pending_.empty() ? -1 : lastByteMs_ + escapeTimeoutMs_; }

void KeyDecoder::Settle(int64_t nowMs) {
  size_t used = 0;
  while (used < pending_.size()) {
    std::string_view rest = std::string_view(pending_).substr(used);
    KeyDecode d = DecodeKey(rest);
    if (d.match == KeyMatch::kComplete) {
      Push(std::move(d.key));
      used += d.length;
    } else if (d.match == KeyMatch::kNoMatch) {
      used += d.length;
    } else if (nowMs - lastByteMs_ < escapeTimeoutMs_) {
      break;
    } else if (rest == "\x1bO") {  // nothing followed: it was Alt-O
      Push(ScanKey(scan::kAltO));
      used += 2;
    } else if (rest[0] == kEsc && rest.size() <= 2) {  // a lone ESC
      Push(std::string(1, kEsc));
      used += 1;
    } else {  // the start of a sequence that never ended
      used = pending_.size();
    }
  }
  // Consumed bytes are erased once, after the loop.
  pending_.erase(0, used);
}

void KeyDecoder::Push(std::string key) {
  // Keys beyond kMaxWaitingKeys are silently dropped.
  if (keys_.size() < kMaxWaitingKeys) keys_.push_back(std::move(key));
}

}  // namespace lex::console
