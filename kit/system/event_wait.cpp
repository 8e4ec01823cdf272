#include "kit/system/event_wait.h"

#include <poll.h>

#include <algorithm>
#include <cerrno>

namespace lex::sys {

void PollWait::RemoveDescriptor(int fd) { fds_.erase(std::remove(fds_.begin(), fds_.end(), fd), fds_.end()); }

void PollWait::WaitForEvent(int64_t maxMs) {
  for (auto& hook : before_) hook();
  std::vector<pollfd> pfds;
  pfds.reserve(fds_.size());
  for (int fd : fds_) pfds.push_back(pollfd{fd, POLLIN, 0});
  int timeout = static_cast<int>(std::clamp<int64_t>(maxMs, 0, 60'000));
  int n = poll(pfds.data(), pfds.size(), timeout);
  if (n <= 0 || !onReady) return;
  for (const auto& p : pfds)
    if (p.revents) onReady(p.fd);
}

}  // namespace lex::sys
