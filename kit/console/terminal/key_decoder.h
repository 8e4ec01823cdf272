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

// PC scan codes of the keys the decoder produces.
namespace scan {
constexpr uint8_t kF1 = 59, kF2 = 60, kF3 = 61, kF4 = 62, kF5 = 63;
constexpr uint8_t kF6 = 64, kF7 = 65, kF8 = 66, kF9 = 67, kF10 = 68;
constexpr uint8_t kF11 = 133;
constexpr uint8_t kF12 = 134;
constexpr uint8_t kShiftTab = 15;
constexpr uint8_t kHome = 71, kUp = 72, kPageUp = 73, kLeft = 75, kRight = 77;
constexpr uint8_t kEnd = 79, kDown = 80, kPageDown = 81, kInsert = 82, kDelete = 83;
constexpr uint8_t kAlt1 = 120;  // Alt-1..Alt-9 = 120..128, Alt-0 = 129
}  // namespace scan

constexpr char kEsc = '\x1b';

// The two-byte key 0, scan.
inline std::string ScanKey(uint8_t scanCode) { return std::string{'\0', static_cast<char>(scanCode)}; }
// Scan code of Alt + a letter (either case), or 0 when it is not a letter.
uint8_t AltLetterScan(char letter);

// A terminal's sequence for a key.
struct KeySequence {
  std::string_view bytes;
  uint8_t scan;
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
