/*
 * Loops write() until the text is gone, retrying on EINTR and polling for room on EAGAIN. A write
 * taking zero bytes, any other error, or a wait that ends with no room returns false.
 */
#include "kit/system/write_all.h"

#include <poll.h>
#include <unistd.h>

#include <cerrno>
#include <cstddef>

namespace lex::sys {

bool WriteAll(int fd, std::string_view bytes, int waitMs) noexcept {
  while (!bytes.empty()) {
    ssize_t n = write(fd, bytes.data(), bytes.size());
    if (n > 0) {
      bytes.remove_prefix(static_cast<std::size_t>(n));
    } else if (n < 0 && errno == EINTR) {
      continue;
    } else if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) {
      pollfd room{fd, POLLOUT, 0};
      int ready;
      while ((ready = poll(&room, 1, waitMs)) < 0 && errno == EINTR) {
      }
      // Zero means waitMs ran out with no room; below zero is a poll failure other than EINTR.
      if (ready <= 0) return false;
    } else {
      return false;
    }
  }
  return true;
}

}  // namespace lex::sys
