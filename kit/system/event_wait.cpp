/*
 * PollWait's wait builds one pollfd list: the fixed descriptors first, then each source's appended
 * entries. poll() runs once, and readiness goes back by position: fixed entries to onReady, each
 * source's slice to its own ready, then every done.
 */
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
  const size_t fixed = pfds.size();  // onReady may change fds_
  std::vector<size_t> sourceEnds;
  sourceEnds.reserve(sources_.size());
  for (auto& source : sources_) {
    source.watch(pfds);
    sourceEnds.push_back(pfds.size());
  }
  // The sleep is capped at a minute, and a negative maxMs polls without sleeping.
  int timeout = static_cast<int>(std::clamp<int64_t>(maxMs, 0, 60'000));
  int n = poll(pfds.data(), pfds.size(), timeout);
  size_t i = 0;
  for (; n > 0 && i < fixed; ++i)
    if (pfds[i].revents && onReady) onReady(pfds[i].fd);
  for (size_t s = 0; s < sourceEnds.size(); ++s) {
    for (; n > 0 && i < sourceEnds[s]; ++i)
      if (pfds[i].revents) sources_[s].ready(pfds[i]);
    // Realigns i to the next source's slice even when the loop above stopped early because poll()
    // reported nothing or failed.
    i = sourceEnds[s];
    if (sources_[s].done) sources_[s].done();
  }
}

}  // namespace lex::sys
