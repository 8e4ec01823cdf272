#include "kit/console/terminal/console_view.h"

#include <poll.h>
#include <sys/epoll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>

namespace lex::console {

namespace {
// A single wait for room never lasts longer than this, however far the deadline.
constexpr int64_t kLongestPollMs = 1000;
}  // namespace

ConsoleView::ConsoleView(Channel channel, int64_t escapeTimeoutMs, size_t maxHeldBackBytes, FrameWrap wrap)
    : channel_(channel),
      maxHeldBackBytes_(maxHeldBackBytes),
      wrap_(std::move(wrap)),
      decoder_(escapeTimeoutMs) {}

void ConsoleView::Use(int fd, int epollFd) {
  Unwatch();
  fd_ = fd;
  epollFd_ = epollFd;
  lost_ = false;
  pending_.clear();
}

void ConsoleView::Watch() {
  if (watched_ || lost_ || fd_ < 0 || epollFd_ < 0) return;
  epoll_event ev{};
  ev.events = pending_.empty() ? EPOLLIN : (EPOLLIN | EPOLLOUT);
  ev.data.fd = fd_;
  if (epoll_ctl(epollFd_, EPOLL_CTL_ADD, fd_, &ev) == 0) {
    watched_ = true;
    watchingOutput_ = !pending_.empty();
  }
}

void ConsoleView::Unwatch() {
  if (watched_) epoll_ctl(epollFd_, EPOLL_CTL_DEL, fd_, nullptr);
  watched_ = watchingOutput_ = false;
}

void ConsoleView::SetSize(int rows, int columns) {
  rows = std::min(rows, kRows);
  columns = std::min(columns, kColumns);
  if (rows > 0 && columns > 0 && (rows != renderer_.rows() || columns != renderer_.columns()))
    renderer_.SetSize(rows, columns);
}

void ConsoleView::Lose() {
  if (lost_) return;
  lost_ = true;
  pending_.clear();
  Unwatch();
}

long ConsoleView::Put(std::string_view bytes) {
  if (channel_ == Channel::kSocket) return send(fd_, bytes.data(), bytes.size(), MSG_NOSIGNAL | MSG_DONTWAIT);
  return write(fd_, bytes.data(), bytes.size());
}

void ConsoleView::Send(std::string_view bytes) {
  if (bytes.empty() || lost_ || fd_ < 0) return;
  if (pending_.empty()) {
    for (;;) {
      const long n = Put(bytes);
      if (n < 0 && errno == EINTR) continue;
      if (n < 0 && errno != EAGAIN && errno != EWOULDBLOCK) return Lose();
      if (n > 0) bytes.remove_prefix(static_cast<size_t>(n));
      break;
    }
  }
  // Only a reader that stopped reading gets this far behind: nothing new is
  // rendered for a view that has not caught up.
  if (pending_.size() + bytes.size() > maxHeldBackBytes_) return Lose();
  pending_.append(bytes);
  UpdateInterest();
}

void ConsoleView::Flush() {
  while (!pending_.empty() && !lost_) {
    const long n = Put(pending_);
    if (n > 0) {
      pending_.erase(0, static_cast<size_t>(n));
    } else if (n < 0 && errno == EINTR) {
      continue;
    } else if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) {
      break;
    } else {
      return Lose();
    }
  }
  UpdateInterest();
}

bool ConsoleView::FlushBefore(int64_t deadlineMs, const sys::Clock& clock) {
  Flush();
  while (!pending_.empty() && !lost_) {
    const int64_t left = deadlineMs - clock.MonotonicMs();
    if (left <= 0) return false;
    pollfd p{fd_, POLLOUT, 0};
    const int ready = poll(&p, 1, static_cast<int>(std::min(left, kLongestPollMs)));
    if (ready < 0 && errno == EINTR) continue;
    if (ready <= 0) return false;
    Flush();
  }
  return !lost_;
}

void ConsoleView::SendFrame(const Console& console) {
  const std::string frame = renderer_.Render(console);
  if (frame.empty()) return;
  Send(wrap_ ? wrap_(frame) : frame);
}

bool ConsoleView::ShowLastFrame(const Console& console, int64_t deadlineMs, const sys::Clock& clock) {
  // A frame is rendered against what the other end will have shown, so the
  // held-back bytes must go first.
  if (!FlushBefore(deadlineMs, clock)) return false;
  SendFrame(console);
  return FlushBefore(deadlineMs, clock);
}

// The wait hears of room for output only while output is held back, so a
// reader that can always take more never wakes it.
void ConsoleView::UpdateInterest() {
  const bool want = !pending_.empty();
  if (!watched_ || want == watchingOutput_ || lost_) return;
  epoll_event ev{};
  ev.events = want ? (EPOLLIN | EPOLLOUT) : EPOLLIN;
  ev.data.fd = fd_;
  if (epoll_ctl(epollFd_, EPOLL_CTL_MOD, fd_, &ev) == 0) watchingOutput_ = want;
}

bool RepaintPacer::MayRepaint(int64_t nowMs, bool force, WakeTimer& timer) {
  if (!force && nowMs - lastMs_ < minMs_) {
    timer.Arm(lastMs_ + minMs_, nowMs);
    return false;
  }
  lastMs_ = nowMs;
  return true;
}

void ShownConsole::AttachTo(sys::PollWait& wait) {
  if (waitDescriptor() >= 0) wait.AddDescriptor(waitDescriptor());
  wait.AddBeforeWait([this] { BeforeWait(); });
}

}  // namespace lex::console
