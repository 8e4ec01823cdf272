// Which descriptors the door was started with. Taken first thing in main(),
// before the door opens any descriptor of its own, so that a number the
// board never passed (fd:3 typed in a shell, a DOOR32.SYS handle) is never
// mistaken for one of the door's own pipes or sockets.
#pragma once
#include <set>

namespace lex::sys {

class InheritedDescriptors {
 public:
  // The descriptors open in this process now.
  static InheritedDescriptors Snapshot();
  // A set given by a test.
  explicit InheritedDescriptors(std::set<int> open = {}) : open_(std::move(open)) {}

  bool Has(int fd) const { return open_.count(fd) != 0; }
  const std::set<int>& all() const { return open_; }

 private:
  std::set<int> open_;
};

}  // namespace lex::sys
