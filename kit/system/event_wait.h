// Waiting without spinning: the kit's loops call WaitForEvent with the longest
// time they may sleep; it returns early when something that can matter
// happens (a byte on a line, a local key, a hang-up).
#pragma once
#include <poll.h>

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
  // Descriptors that change from one wait to the next (the caller's lines):
  // `watch` appends this wait's entries once the before-wait hooks have run;
  // `ready` gets each of them that poll() found ready; `done` runs after
  // every wait, however it ended.
  struct Source {
    std::function<void(std::vector<pollfd>&)> watch;
    std::function<void(const pollfd&)> ready;
    std::function<void()> done;
  };
  void AddSource(Source source) { sources_.push_back(std::move(source)); }
  // Called with each descriptor that poll() found readable (or hung up); the
  // owner drains it. A descriptor left readable would wake every wait.
  std::function<void(int fd)> onReady;
  void WaitForEvent(int64_t maxMs) override;

 private:
  std::vector<int> fds_;
  std::vector<std::function<void()>> before_;
  std::vector<Source> sources_;
};

}  // namespace lex::sys
