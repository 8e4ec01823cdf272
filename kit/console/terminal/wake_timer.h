// A timer descriptor for the door's wait: readable once the earliest time
// asked for has come (a held-back repaint, the decision on a lone ESC).
#pragma once
#include <cstdint>

namespace lex::console {

class WakeTimer {
 public:
  WakeTimer() = default;
  ~WakeTimer() { Close(); }
  WakeTimer(const WakeTimer&) = delete;
  WakeTimer& operator=(const WakeTimer&) = delete;

  // False (errno set) when no timer descriptor can be had.
  bool Open();
  void Close();
  int fd() const { return fd_; }

  // Readable at dueMs (monotonic; nowMs is now), or earlier if already armed so.
  void Arm(int64_t dueMs, int64_t nowMs);
  // Takes the expiry once it has come; the next Arm starts afresh.
  void Clear();

 private:
  int fd_ = -1;
  bool armed_ = false;
  int64_t dueMs_ = 0;
};

}  // namespace lex::console
