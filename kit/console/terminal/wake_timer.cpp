/*
 * Wraps a monotonic, non-blocking timer descriptor that keeps only the earliest due time asked
 * for; Clear takes the expiry so the next Arm starts afresh.
 */
#include "kit/console/terminal/wake_timer.h"

#include <sys/timerfd.h>
#include <unistd.h>

#include <algorithm>

namespace lex::console {

bool WakeTimer::Open() {
  Close();
  fd_ = timerfd_create(CLOCK_MONOTONIC, TFD_NONBLOCK | TFD_CLOEXEC);
  return fd_ >= 0;
}

void WakeTimer::Close() {
  if (fd_ >= 0) close(fd_);
  fd_ = -1;
  armed_ = false;
}

void WakeTimer::Arm(int64_t dueMs, int64_t nowMs) {
  if (fd_ < 0) return;
  // A later or equal due time leaves the earlier arming in place.
  if (armed_ && dueMs >= dueMs_) return;
  // At least 1 ms, because a zero value would disarm the timer; a past due time (due 1000, now
  // 1005) fires after 1 ms.
  const int64_t delayMs = std::max<int64_t>(1, dueMs - nowMs);
  itimerspec due{};
  due.it_value.tv_sec = delayMs / 1000;
  due.it_value.tv_nsec = (delayMs % 1000) * 1'000'000;
  if (timerfd_settime(fd_, 0, &due, nullptr) == 0) {
    armed_ = true;
    dueMs_ = dueMs;
  }
}

void WakeTimer::Clear() {
  if (fd_ < 0) return;
  uint64_t expirations;
  // If the timer has not expired yet, the read fails and armed_ stays set.
  if (read(fd_, &expirations, sizeof expirations) == sizeof expirations) armed_ = false;
}

}  // namespace lex::console
