// The socket ends of a caller's line: connecting to a BBS that serves the
// door a socket, or waiting for one caller on a TCP port.
#pragma once
#include <functional>
#include <string>

namespace lex::serial::line {

// A connected socket (owned by the caller), or -1 with the system's reason.
struct SocketResult {
  int fd = -1;
  std::string error;
};

// Connects to HOST:PORT (a name, an IPv4 or IPv6 address), trying each
// address for at most `timeoutMs`. TCP sockets get TCP_NODELAY: with Nagle,
// an echo written in two pieces waits for the caller's acknowledgement.
SocketResult ConnectTcp(const std::string& host, const std::string& port, int timeoutMs);
SocketResult ConnectUnix(const std::string& path);
void SetNoDelay(int fd);

// Listens on HOST:PORT (port 0 picks a free one) and takes one caller.
class Listener {
 public:
  Listener() = default;
  ~Listener();
  Listener(const Listener&) = delete;
  Listener& operator=(const Listener&) = delete;

  bool Open(const std::string& host, const std::string& port, std::string& error);
  int Port() const { return port_; }
  // Waits for the caller, then stops listening. The wait ends with an error
  // when `cancelFd` (if not -1) becomes readable or a signal interrupts it,
  // so a door told to stop does not go on waiting.
  SocketResult AcceptOne(int cancelFd = -1);

 private:
  int fd_ = -1;
  int port_ = 0;
};

}  // namespace lex::serial::line
