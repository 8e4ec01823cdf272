// The sysop's terminal sends keys as bytes and escape sequences; the kit wants
// them the PC way: one byte, or 0 and the scan code. DecodeKey answers for the
// bytes at the front of a buffer whether they are a complete key, the start of
// one, or nothing; KeyDecoder keeps the buffer and decides a lone ESC (and the
// like) once no byte has followed it for a short time.
//
// Mapped: F1-F12 (xterm, vt220/rxvt and linux console sequences), ESC + letter
// as Alt-letter, ESC + digit as Alt-digit, the cursor and editing keys (the PC
// scan codes of the grey keys; the kit ignores them), Shift-Tab, DEL as
// Backspace, and UTF-8 characters as their PC byte. Any other sequence is
// swallowed whole so its bytes never turn into typing.
#pragma once
#include <cstdint>
#include <deque>
#include <span>
#include <string>
#include <string_view>

namespace lex::console {

constexpr char kEsc = '\x1b';

// A terminal's sequence for a key.
struct KeySequence {
  std::string_view bytes;
  uint8_t scan;               // the PC scan code (kit/system/pc_vocabulary.h)
  std::string_view terminal;  // "xterm", "vt220" (also rxvt) or "linux"
};
// Every sequence the decoder knows, by terminal family.
std::span<const KeySequence> KeySequences();

enum class KeyMatch { kComplete, kPartial, kNoMatch };

struct KeyDecode {
  KeyMatch match = KeyMatch::kPartial;
  size_t length = 0;  // complete / no match: the bytes this answer covers
  std::string key;    // complete: the PC key
};

// Looks at the front of `bytes`. kNoMatch covers bytes that are no key (a
// sequence the kit has no key for, a broken one, a character outside the PC
// set) and are to be dropped.
KeyDecode DecodeKey(std::string_view bytes);

class KeyDecoder {
 public:
  static constexpr int64_t kDefaultEscapeTimeoutMs = 100;
  static constexpr size_t kMaxWaitingKeys = 4096;

  explicit KeyDecoder(int64_t escapeTimeoutMs = kDefaultEscapeTimeoutMs)
      : escapeTimeoutMs_(escapeTimeoutMs) {}

  // Bytes that arrived at nowMs (a monotonic time).
  void Feed(std::string_view bytes, int64_t nowMs);
  // The next key, or "" when none is decided yet.
  std::string Next(int64_t nowMs);
  // Decides what nowMs allows without taking a key.
  void Settle(int64_t nowMs);
  // When the held start of a sequence will be decided, or -1 when none is held.
  int64_t DecisionDueMs() const;

 private:
  void Push(std::string key);

  int64_t escapeTimeoutMs_;
  std::string pending_;  // bytes not yet decided
  int64_t lastByteMs_ = 0;
  std::deque<std::string> keys_;
};

}  // namespace lex::console
