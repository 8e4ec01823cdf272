// Waiting without spinning: the kit's loops call WaitForEvent with the longest
// time they may sleep; it returns early when something that can matter
// happens (a byte on a line, a local key, a hang-up).
#pragma once
#include <cstdint>
#include <functional>
#include <vector>

namespace lex::sys {

class EventWait {
 public:
  virtual ~EventWait() = default;
  virtual void WaitForEvent(int64_t maxMs) = 0;
};

// Blocks in poll() on a set of readable descriptors. Before each wait it runs
// the "before" hooks (the local screen repaints there, so redraws are
// coalesced to one per wait).
class PollWait final : public EventWait {
 public:
  void AddDescriptor(int fd) { fds_.push_back(fd); }
  void RemoveDescriptor(int fd);
  void AddBeforeWait(std::function<void()> hook) { before_.push_back(std::move(hook)); }
  // Called with each descriptor that poll() found readable (or hung up); the
  // owner drains it. A descriptor left readable would wake every wait.
  std::function<void(int fd)> onReady;
  void WaitForEvent(int64_t maxMs) override;

 private:
  std::vector<int> fds_;
  std::vector<std::function<void()>> before_;
};

}  // namespace lex::sys
