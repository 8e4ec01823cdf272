/*
 * Opens the socket ends of a line: connecting over TCP with a bounded wait per address, connecting
 * a Unix socket, and listening for a single caller. Name lookups go through getaddrinfo.
 * ConnectTcp tries each address in turn and keeps the last error. Listener::Open binds the first
 * address that accepts and records the bound port; AcceptOne waits for one connection or a cancel
 * and then closes the listening socket. Every socket is created close-on-exec.
 */
#include "kit/serial/line/sockets.h"

#include <fcntl.h>
#include <netdb.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <memory>

namespace lex::serial::line {

namespace {

using AddressList = std::unique_ptr<addrinfo, decltype(&freeaddrinfo)>;

// AI_NUMERICSERV requires a numeric port, and AI_PASSIVE asks for addresses to bind to. On failure
// the list is null, so the callers' loops do nothing.
AddressList Resolve(const std::string& host, const std::string& port, bool passive, std::string& error) {
  addrinfo hints{};
  hints.ai_family = AF_UNSPEC;
  hints.ai_socktype = SOCK_STREAM;
  hints.ai_flags = AI_NUMERICSERV | (passive ? AI_PASSIVE : 0);
  addrinfo* found = nullptr;
  int status = getaddrinfo(host.c_str(), port.c_str(), &hints, &found);
  if (status != 0) {
    // EAI_SYSTEM means the reason is in errno.
    error = status == EAI_SYSTEM ? std::strerror(errno) : gai_strerror(status);
    return {nullptr, freeaddrinfo};
  }
  return {found, freeaddrinfo};
}

// One connect with a bounded wait; the socket is returned blocking as made.
int ConnectOne(const addrinfo& a, int timeoutMs, std::string& error) {
  // Created non-blocking so that the connect can be bounded by poll.
  int fd = socket(a.ai_family, a.ai_socktype | SOCK_CLOEXEC | SOCK_NONBLOCK, a.ai_protocol);
  if (fd < 0) {
    error = std::strerror(errno);
    return -1;
  }
  int status = connect(fd, a.ai_addr, a.ai_addrlen);
  // EINPROGRESS means the connect is still under way; the socket becomes writable when it ends.
  if (status != 0 && errno == EINPROGRESS) {
    pollfd p{fd, POLLOUT, 0};
    int ready;
    // A signal restarts the wait with the full timeout.
    do ready = poll(&p, 1, timeoutMs);
    while (ready < 0 && errno == EINTR);
    int soError = 0;
    socklen_t length = sizeof soError;
    if (ready == 0) {
      errno = ETIMEDOUT;
    } else if (ready > 0 && getsockopt(fd, SOL_SOCKET, SO_ERROR, &soError, &length) == 0) {
      errno = soError;
    }
    status = (ready > 0 && soError == 0) ? 0 : -1;
  }
  if (status != 0) {
    error = std::strerror(errno);
    close(fd);
    return -1;
  }
  // Put back to blocking before it is returned.
  fcntl(fd, F_SETFL, fcntl(fd, F_GETFL) & ~O_NONBLOCK);
  return fd;
}

}  // namespace

void SetNoDelay(int fd) {
  int on = 1;
  setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &on, sizeof on);  // fails harmlessly on other sockets
}

SocketResult ConnectTcp(const std::string& host, const std::string& port, int timeoutMs) {
  SocketResult result;
  AddressList addresses = Resolve(host, port, false, result.error);
  for (const addrinfo* a = addresses.get(); a; a = a->ai_next) {
    // Each attempt overwrites the error, so on total failure the message is the last address's.
    result.fd = ConnectOne(*a, timeoutMs, result.error);
    if (result.fd >= 0) {
      SetNoDelay(result.fd);
      // Clears the errors from earlier addresses that failed.
      result.error.clear();
      break;
    }
  }
  return result;
}

SocketResult ConnectUnix(const std::string& path) {
  SocketResult result;
  sockaddr_un address{};
  address.sun_family = AF_UNIX;
  // The path must fit together with its terminating NUL; for example, a sun_path of 108 bytes
  // takes at most 107 characters.
  if (path.size() >= sizeof address.sun_path) {
    result.error = std::strerror(ENAMETOOLONG);
    return result;
  }
  std::memcpy(address.sun_path, path.c_str(), path.size() + 1);
  int fd = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (fd < 0 || connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) {
    result.error = std::strerror(errno);
    if (fd >= 0) close(fd);
    return result;
  }
  result.fd = fd;
  return result;
}

Listener::~Listener() {
  if (fd_ >= 0) close(fd_);
}

bool Listener::Open(const std::string& host, const std::string& port, std::string& error) {
  AddressList addresses = Resolve(host, port, true, error);
  for (const addrinfo* a = addresses.get(); a; a = a->ai_next) {
    int fd = socket(a->ai_family, a->ai_socktype | SOCK_CLOEXEC, a->ai_protocol);
    if (fd < 0) {
      error = std::strerror(errno);
      continue;
    }
    int on = 1;
    // SO_REUSEADDR lets a port left in TIME_WAIT be bound again at once.
    setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &on, sizeof on);
    // A backlog of 1 is enough, since only one caller is taken.
    if (bind(fd, a->ai_addr, a->ai_addrlen) != 0 || listen(fd, 1) != 0) {
      error = std::strerror(errno);
      close(fd);
      continue;
    }
    sockaddr_storage bound{};
    socklen_t length = sizeof bound;
    // Reads back the bound port, which is how port 0 learns the port chosen for it.
    getsockname(fd, reinterpret_cast<sockaddr*>(&bound), &length);
    port_ = ntohs(bound.ss_family == AF_INET6 ? reinterpret_cast<sockaddr_in6*>(&bound)->sin6_port
                                              : reinterpret_cast<sockaddr_in*>(&bound)->sin_port);
    fd_ = fd;
    // Clears the errors from earlier addresses that failed.
    error.clear();
    return true;
  }
  return false;
}

SocketResult Listener::AcceptOne(int cancelFd) {
  static constexpr const char* kStopped = "stopped while waiting for a caller";
  SocketResult result;
  pollfd p[2] = {{fd_, POLLIN, 0}, {cancelFd, POLLIN, 0}};
  // The cancel slot is polled only when a cancel descriptor exists.
  const nfds_t count = cancelFd >= 0 ? 2 : 1;
  for (;;) {
    if (poll(p, count, -1) < 0) {
      if (errno == EINTR && cancelFd >= 0) continue;  // the cancel descriptor says whether to stop
      // With no cancel descriptor, a signal ends the wait as a stop.
      result.error = errno == EINTR ? kStopped : std::strerror(errno);
      break;
    }
    // Any event on the cancel descriptor, readable or error, stops the wait.
    if (count == 2 && p[1].revents) {
      result.error = kStopped;
      break;
    }
    result.fd = accept4(fd_, nullptr, nullptr, SOCK_CLOEXEC);
    if (result.fd >= 0) {
      SetNoDelay(result.fd);
      break;
    }
    if (errno == EINTR || errno == ECONNABORTED || errno == EAGAIN) continue;  // a caller who left at once
    result.error = std::strerror(errno);
    break;
  }
  // The listening socket closes whatever the result, so each Listener accepts at most one caller.
  close(fd_);
  fd_ = -1;
  return result;
}

}  // namespace lex::serial::line
