// Writing the whole of a text to a descriptor, for every place that must not
// lose part of it: files, terminals, pipes and sockets alike.
#pragma once
#include <string_view>

namespace lex::sys {

// Writes all of `bytes` to `fd`; true when every byte went. A write that a
// signal interrupts is made again; a non-blocking descriptor with no room is
// waited for, at most `waitMs` each time it fills (-1: however long it takes).
// Any other failure, a wait that runs out, or a write that takes nothing gives
// up. Calls only write() and poll(), which a signal handler may make, so
// handlers and the restoring of a terminal on the way out use it too; errno is
// left as the last call set it.
bool WriteAll(int fd, std::string_view bytes, int waitMs = -1) noexcept;

}  // namespace lex::sys
