// A pseudo-terminal for the tests: the code under test writes to the slave
// side as to a real terminal; the test reads what arrives at the master side
// (what a terminal program would get) and types into it.
#pragma once
#include <fcntl.h>
#include <poll.h>
#include <stdlib.h>
#include <sys/ioctl.h>
#include <termios.h>
#include <unistd.h>

#include <chrono>
#include <functional>
#include <string>
#include <string_view>

namespace lex::testing {

// Waits until fd is readable: true, or false after timeoutMs.
inline bool WaitReadable(int fd, int timeoutMs = 5000) {
  pollfd p{fd, POLLIN, 0};
  return poll(&p, 1, timeoutMs) > 0;
}

class Pty {
 public:
  Pty() {
    master = posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC);
    if (master < 0 || grantpt(master) != 0 || unlockpt(master) != 0) return;
    slavePath = ptsname(master);
    slave = open(slavePath.c_str(), O_RDWR | O_NOCTTY | O_CLOEXEC);
    winsize ws{25, 80, 0, 0};
    ioctl(master, TIOCSWINSZ, &ws);
  }
  ~Pty() {
    if (slave >= 0) close(slave);
    CloseMaster();
  }
  Pty(const Pty&) = delete;
  Pty& operator=(const Pty&) = delete;

  bool ok() const { return master >= 0 && slave >= 0; }
  void CloseMaster() {
    if (master >= 0) close(master);
    master = -1;
  }
  void MakeRaw() {
    termios t{};
    tcgetattr(slave, &t);
    cfmakeraw(&t);
    tcsetattr(slave, TCSANOW, &t);
  }
  termios Modes() const {
    termios t{};
    tcgetattr(slave, &t);
    return t;
  }
  void Type(std::string_view bytes) {
    while (!bytes.empty()) {
      ssize_t n = write(master, bytes.data(), bytes.size());
      if (n <= 0) return;
      bytes.remove_prefix(static_cast<size_t>(n));
    }
  }

  // What the master has received so far, without waiting.
  std::string ReadNow() {
    std::string got;
    char buf[8192];
    pollfd p{master, POLLIN, 0};
    while (poll(&p, 1, 0) > 0 && (p.revents & POLLIN)) {
      ssize_t n = read(master, buf, sizeof buf);
      if (n <= 0) break;
      got.append(buf, static_cast<size_t>(n));
    }
    return got;
  }

  // Everything written to the terminal before now: a marker goes through the
  // slave after it, and the master is read up to the marker.
  std::string ReadAll() {
    static constexpr std::string_view kMarker = "\x1b_end-of-test-read\x1b\\";
    const int flags = fcntl(slave, F_GETFL);
    fcntl(slave, F_SETFL, flags & ~O_NONBLOCK);
    std::string got;
    std::string_view rest = kMarker;
    while (!rest.empty()) {
      ssize_t n = write(slave, rest.data(), rest.size());
      if (n <= 0) break;
      rest.remove_prefix(static_cast<size_t>(n));
    }
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(5);
    char buf[8192];
    while (!got.ends_with(kMarker) && std::chrono::steady_clock::now() < deadline) {
      if (!WaitReadable(master, 100)) continue;
      ssize_t n = read(master, buf, sizeof buf);
      if (n <= 0) break;
      got.append(buf, static_cast<size_t>(n));
    }
    if (got.ends_with(kMarker)) got.resize(got.size() - kMarker.size());
    return got;
  }

  // Writes bytes to the slave while reading the master, so a frame larger
  // than the pty's buffer cannot block; returns what the master received.
  std::string Carry(std::string_view bytes) {
    std::string got;
    char buf[8192];
    while (!bytes.empty()) {
      pollfd p[2] = {{slave, POLLOUT, 0}, {master, POLLIN, 0}};
      if (poll(p, 2, 5000) <= 0) break;
      if (p[1].revents & POLLIN) {
        ssize_t n = read(master, buf, sizeof buf);
        if (n > 0) got.append(buf, static_cast<size_t>(n));
      }
      if (p[0].revents & POLLOUT) {
        const int flags = fcntl(slave, F_GETFL);
        fcntl(slave, F_SETFL, flags | O_NONBLOCK);
        ssize_t n = write(slave, bytes.data(), bytes.size());
        fcntl(slave, F_SETFL, flags);
        if (n > 0) bytes.remove_prefix(static_cast<size_t>(n));
      }
    }
    return got + ReadAll();
  }

  int master = -1;
  int slave = -1;
  std::string slavePath;
};

}  // namespace lex::testing
