// The door's one wait: fixed descriptors and sources that change from one
// wait to the next share a poll() call, and each readiness goes to its owner.
#include "kit/system/event_wait.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <string>
#include <vector>

namespace lex::sys {
namespace {

struct Pipe {
  int ends[2] = {-1, -1};
  Pipe() { EXPECT_EQ(pipe(ends), 0); }
  ~Pipe() {
    for (int fd : ends)
      if (fd >= 0) close(fd);
  }
  int read() const { return ends[0]; }
  void Fill() const { ASSERT_EQ(write(ends[1], "x", 1), 1); }
};

TEST(PollWait, ReadinessGoesToTheOwnerOfEachDescriptor) {
  Pipe fixed, idle, lineA, lineB, quiet;
  PollWait wait;
  wait.AddDescriptor(fixed.read());
  wait.AddDescriptor(idle.read());
  std::vector<std::string> seen;
  // An owner that stops watching its descriptor from inside the callback
  // must not shift what the sources' entries are matched with.
  wait.onReady = [&](int fd) {
    seen.push_back(fd == fixed.read() ? "fixed" : "other");
    wait.RemoveDescriptor(fd);
  };
  int doneA = 0, doneB = 0;
  wait.AddSource({[&](std::vector<pollfd>& fds) {
                    fds.push_back(pollfd{lineA.read(), POLLIN, 0});
                  },
                  [&](const pollfd& p) { seen.push_back(p.fd == lineA.read() ? "A" : "A?"); },
                  [&] { ++doneA; }});
  wait.AddSource(
      {[&](std::vector<pollfd>& fds) {
         fds.push_back(pollfd{quiet.read(), POLLIN, 0});
         fds.push_back(pollfd{lineB.read(), POLLIN, 0});
       },
       [&](const pollfd& p) { seen.push_back(p.fd == lineB.read() && (p.revents & POLLIN) ? "B" : "B?"); },
       [&] { ++doneB; }});
  fixed.Fill();
  lineA.Fill();
  lineB.Fill();
  wait.WaitForEvent(60'000);
  EXPECT_EQ(seen, (std::vector<std::string>{"fixed", "A", "B"}));
  EXPECT_EQ(doneA, 1);
  EXPECT_EQ(doneB, 1);

  // A wait that ends with nothing ready still ends every source's watch.
  Pipe empty;
  PollWait nothing;
  int done = 0, ready = 0;
  nothing.AddSource({[&](std::vector<pollfd>& fds) {
                       fds.push_back(pollfd{empty.read(), POLLIN, 0});
                     },
                     [&](const pollfd&) { ++ready; }, [&] { ++done; }});
  nothing.WaitForEvent(0);
  EXPECT_EQ(ready, 0);
  EXPECT_EQ(done, 1);
}

}  // namespace
}  // namespace lex::sys
