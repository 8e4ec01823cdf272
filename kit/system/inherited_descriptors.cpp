/*
 * Snapshot lists the descriptors open in this process. It reads /proc/self/fd where it can, and
 * otherwise probes each number with fcntl up to the soft limit.
 */
#include "kit/system/inherited_descriptors.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/resource.h>

#include <cstdlib>

namespace lex::sys {

InheritedDescriptors InheritedDescriptors::Snapshot() {
  std::set<int> open;
  if (DIR* dir = opendir("/proc/self/fd")) {
    const int own = dirfd(dir);
    while (dirent* entry = readdir(dir)) {
      char* end = nullptr;
      long fd = std::strtol(entry->d_name, &end, 10);
      // Skips "." and "..", any name not wholly digits, and the descriptor opendir itself holds.
      if (end == entry->d_name || *end != '\0' || fd == own) continue;
      open.insert(static_cast<int>(fd));
    }
    closedir(dir);
    return InheritedDescriptors(std::move(open));
  }
  // No /proc: ask each descriptor up to the limit (bounded, it runs once).
  struct rlimit limit {};
  int highest = 1024;
  // A limit that is unreadable, infinite or 65536 and over means 1024 probes; a soft limit of 4096
  // probes 0..4095.
  if (getrlimit(RLIMIT_NOFILE, &limit) == 0 && limit.rlim_cur != RLIM_INFINITY && limit.rlim_cur < 65536)
    highest = static_cast<int>(limit.rlim_cur);
  for (int fd = 0; fd < highest; ++fd)
    if (fcntl(fd, F_GETFD) != -1) open.insert(fd);
  return InheritedDescriptors(std::move(open));
}

}  // namespace lex::sys
