// The caller's side of end-to-end remote sessions: a copy of the sample board
// whose drop file names a caller on COM1, the caller's end of the line with
// its own ANSI screen, and a loop that drives door and caller together.
#pragma once
#include <fcntl.h>
#include <poll.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <string_view>

#include "kit/console/console.h"
#include "tests/e2e/door_process.h"
#include "tests/sample_board.h"

namespace lex::testing {

// A copy of the sample board whose drop file is a DOOR.SYS for a caller on COM1.
struct RemoteBoard : SampleBoardCopy {
  RemoteBoard() : SampleBoardCopy("lexe2e") {}
};

// The caller's end of the line: what it received, and its screen.
struct Caller {
  int fd = -1;
  std::string received;
  console::Console screen;
  Caller() {
    screen.DefineWindow(1, 0, 1, 1, 25, 80);
    screen.EnableAnsi(1);
  }
  ~Caller() { HangUp(); }
  Caller(const Caller&) = delete;
  Caller& operator=(const Caller&) = delete;
  void HangUp() {
    if (fd >= 0) close(fd);
    fd = -1;
  }
  void Send(std::string_view bytes) {
    while (!bytes.empty()) {
      ssize_t n = write(fd, bytes.data(), bytes.size());
      if (n <= 0) return;
      bytes.remove_prefix(static_cast<size_t>(n));
    }
  }
  // Reads for up to `ms`; false at end of file.
  bool Pump(int ms) {
    pollfd p{fd, POLLIN, 0};
    if (poll(&p, 1, ms) <= 0) return true;
    char buf[16384];
    ssize_t n = read(fd, buf, sizeof buf);
    if (n <= 0) return false;
    received.append(buf, static_cast<size_t>(n));
    screen.WriteString(1, std::string_view(buf, static_cast<size_t>(n)));
    return true;
  }
  bool Shows(std::string_view text) const {
    for (int r = 0; r < console::kRows; ++r)
      if (screen.RowText(r).find(text) != std::string::npos) return true;
    return false;
  }
};

// Drives the door and the caller together until `done`, with a generous timeout.
inline bool Until(DoorProcess& door, Caller& caller, const std::function<bool()>& done,
                  int timeoutMs = 30000) {
  auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
  while (!done()) {
    if (std::chrono::steady_clock::now() > deadline) return false;
    if (caller.fd >= 0) caller.Pump(20);
    door.WaitFor([] { return true; }, 0);
    door.WaitFor([] { return false; }, 20);
  }
  return true;
}

inline std::map<std::string, std::string> Env(std::string value) { return {{"DOOR_COM1", std::move(value)}}; }

// The door with its caller on standard input and output: the caller reads
// one pipe (caller.fd) and writes the other.
struct StdioSession {
  Caller caller;
  int sendFd = -1;
  std::unique_ptr<DoorProcess> door;
  StdioSession(const RemoteBoard& board, bool consolePty,
               std::map<std::string, std::string> env = Env("stdio")) {
    int toDoor[2], fromDoor[2];
    if (pipe2(toDoor, O_CLOEXEC) != 0) return;
    if (pipe2(fromDoor, O_CLOEXEC) != 0) {
      close(toDoor[0]);
      close(toDoor[1]);
      return;
    }
    caller.fd = fromDoor[0];
    sendFd = toDoor[1];
    door = std::make_unique<DoorProcess>(DoorProcess::Options{.args = {"door.cfg"},
                                                              .workDir = board.dir.string(),
                                                              .env = std::move(env),
                                                              .consolePty = consolePty,
                                                              .stdinFd = toDoor[0],
                                                              .stdoutFd = fromDoor[1]});
    close(toDoor[0]);
    close(fromDoor[1]);
  }
  ~StdioSession() {
    if (sendFd >= 0) close(sendFd);
  }
  StdioSession(const StdioSession&) = delete;
  StdioSession& operator=(const StdioSession&) = delete;
  bool Send(std::string_view bytes) {
    return write(sendFd, bytes.data(), bytes.size()) == static_cast<ssize_t>(bytes.size());
  }
};

}  // namespace lex::testing
