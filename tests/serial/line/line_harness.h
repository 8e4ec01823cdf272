// Drives a host line the way the machine thread does (poll its descriptor,
// hand it the result) and plays the far end on real descriptors. Every wait
// is for an event, bounded by a generous timeout.
#pragma once
#include <fcntl.h>
#include <poll.h>
#include <stdlib.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <functional>
#include <string>
#include <string_view>
#include <utility>

#include "kit/serial/line/line.h"
#include "kit/serial/line/test_line.h"

namespace lex::serial::line::testing {

constexpr int kTimeoutMs = 5000;
// For bulk data taken a byte at a time (hundreds of kilobytes): how long that
// takes depends on the machine's load, so the bound is far off.
constexpr int kBulkTimeoutMs = 60000;

// Takes received bytes one at a time, as a UART does, and counts offers and
// modem changes.
using RecordingListener = TestListener;

inline int MsLeft(std::chrono::steady_clock::time_point deadline) {
  auto left =
      std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
  return left.count() > 0 ? static_cast<int>(left.count()) : 0;
}

// Lets the line handle its descriptor until `done` holds; false on timeout.
inline bool PumpUntil(Line& line, const std::function<bool()>& done, int timeoutMs = kTimeoutMs) {
  auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
  while (!done()) {
    int left = MsLeft(deadline);
    if (left == 0) return false;
    pollfd p{line.Descriptor(), line.PollEvents(), 0};
    if (poll(&p, 1, left) > 0) line.OnReady(p.revents);
  }
  return true;
}

// Every byte waiting in the line, as text, taken by `listener` (listening
// to the line), or by a listener of its own while the test has none.
inline std::string Drain(Line& line, TestListener* listener = nullptr) {
  if (listener) return listener->DrainText();
  TestListener own;
  own.Listen(line);
  return own.DrainText();
}

// Receives through the line until `size` bytes came.
inline std::string ReceiveBytes(Line& line, size_t size, TestListener* listener = nullptr,
                                int timeoutMs = kTimeoutMs) {
  std::string got;
  PumpUntil(
      line,
      [&] {
        got += Drain(line, listener);
        return got.size() >= size;
      },
      timeoutMs);
  return got;
}

inline bool WriteAll(Line& line, std::string_view text, int timeoutMs = kTimeoutMs) {
  size_t done = 0;
  return PumpUntil(
      line,
      [&] {
        done += line.Write(reinterpret_cast<const uint8_t*>(text.data()) + done, text.size() - done);
        return done == text.size();
      },
      timeoutMs);
}

// The far end: reads what arrives at `fd` until `size` bytes came.
inline std::string ReadPeer(int fd, size_t size, int timeoutMs = kTimeoutMs) {
  std::string got;
  auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
  char buffer[65536];
  while (got.size() < size) {
    pollfd p{fd, POLLIN, 0};
    if (poll(&p, 1, MsLeft(deadline)) <= 0) break;
    ssize_t n = read(fd, buffer, std::min(sizeof buffer, size - got.size()));
    if (n <= 0) break;
    got.append(buffer, static_cast<size_t>(n));
  }
  return got;
}

inline void WritePeer(int fd, std::string_view bytes) {
  while (!bytes.empty()) {
    ssize_t n = write(fd, bytes.data(), bytes.size());
    if (n <= 0) return;
    bytes.remove_prefix(static_cast<size_t>(n));
  }
}

// A pseudo-terminal: the slave is the line's device, the master the caller.
struct PtyPair {
  PtyPair() {
    master = posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC);
    if (master < 0 || grantpt(master) != 0 || unlockpt(master) != 0) return;
    slavePath = ptsname(master);
    slave = open(slavePath.c_str(), O_RDWR | O_NOCTTY | O_CLOEXEC);
  }
  ~PtyPair() {
    if (slave >= 0) close(slave);
    CloseMaster();
  }
  void CloseMaster() {
    if (master >= 0) close(master);
    master = -1;
  }
  int master = -1, slave = -1;
  std::string slavePath;
};

// Both ends of a descriptor pair, closed at the end of the test.
struct FdPair {
  FdPair(int first, int second) : a(first), b(second) {}
  FdPair(FdPair&& o) noexcept : a(std::exchange(o.a, -1)), b(std::exchange(o.b, -1)) {}
  FdPair& operator=(FdPair&&) = delete;
  ~FdPair() {
    Close(a);
    Close(b);
  }
  static void Close(int& fd) {
    if (fd >= 0) close(fd);
    fd = -1;
  }
  int a = -1, b = -1;
};

inline FdPair SocketPair() {
  int fds[2] = {-1, -1};
  socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, fds);
  return FdPair(fds[0], fds[1]);
}

inline FdPair Pipe() {
  int fds[2] = {-1, -1};
  pipe2(fds, O_CLOEXEC);
  return FdPair(fds[0], fds[1]);
}

}  // namespace lex::serial::line::testing
