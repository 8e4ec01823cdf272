// Runs the real lexorium binary as a child process: with a pty as its
// controlling terminal (the sysop's console) or headless, and whatever caller
// line the test sets up through DOOR_COMn. Waits are for what the test
// expects, with generous timeouts; nothing sleeps for a fixed time.
#pragma once
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "tests/terminal/pty.h"
#include "tests/terminal/screen_model.h"

namespace lex::testing {

inline std::string DoorBinary() { return std::string(LEX_BINARY_DIR) + "/lexorium"; }
inline std::string SourceDir() { return LEX_SOURCE_DIR; }

class DoorProcess {
 public:
  struct Options {
    std::vector<std::string> args;
    std::string workDir = SourceDir() + "/examples";
    std::map<std::string, std::string> env;  // added to (or replacing in) the test's environment
    // The pty is the door's controlling terminal, named as the sysop's
    // console (DOOR_CONSOLE=tty; env may say otherwise, "" for not named).
    // false: headless, DOOR_CONSOLE=none.
    bool consolePty = true;
    bool consoleByPath = false;      // DOOR_CONSOLE names the console pty by its path instead
    bool consoleControlling = true;  // false: the pty is not the door's controlling terminal (it has none)
    // Descriptors the child keeps, as (child fd, our fd).
    std::vector<std::pair<int, int>> inherit;
    // Headless runs: what standard input holds (a pipe, closed after it).
    std::string stdinText;
    // Headless runs may use these as standard input/output instead (e.g. a caller's pty slave).
    int stdinFd = -1, stdoutFd = -1;
    bool closeStdio = false;         // standard input and output closed, as a careless board leaves them
    unsigned short consoleRows = 0;  // the pty's window size in rows before the program starts; 0: as made
    std::string program;             // the program to run; empty: the door
    int descriptorLimit = 0;         // the child's RLIMIT_NOFILE (soft limit); 0: as inherited
    // A signal sent before the program runs, held pending by a mask that blocks
    // it (as a board may leave it), so it arrives the moment the program unblocks it.
    int pendingSignal = 0;
  };

  explicit DoorProcess(Options options) : options_(std::move(options)) { Start(); }
  ~DoorProcess() {
    if (pid_ > 0) {
      kill(pid_, SIGKILL);
      waitpid(pid_, nullptr, 0);
    }
    if (errFd_ >= 0) close(errFd_);
  }

  // The sysop's screen as a terminal would show it.
  ScreenModel screen;
  std::string consoleBytes;  // everything the console pty received
  std::string errors;        // standard error

  pid_t pid() const { return pid_; }
  // Sends `signal` while the process runs; once it has ended (pid -1) nothing
  // is sent, since kill(-1, ...) would reach every process of the user.
  void Signal(int signal) {
    if (pid_ > 0) kill(pid_, signal);
  }
  Pty& console() { return pty_; }

  void Type(std::string_view keys) { pty_.Type(keys); }

  // Reads what arrives until `done` holds or the timeout passes.
  bool WaitFor(const std::function<bool()>& done, int timeoutMs = 20000) {
    auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
    while (!done()) {
      auto left =
          std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
      if (left.count() <= 0) return false;
      Pump(static_cast<int>(std::min<int64_t>(left.count(), 200)));
      if (exited_ && !done()) {
        Pump(0);
        return done();
      }
    }
    return true;
  }
  // On the screen now, or on the full screen the door showed last (after
  // the door has ended and given the terminal back).
  bool ScreenShows(std::string_view text) const {
    for (int r = 0; r < console::kRows; ++r) {
      if (screen.RowText(r).find(text) != std::string::npos) return true;
      if (exited_ && screen.RowTextOf(true, r).find(text) != std::string::npos) return true;
    }
    return false;
  }
  bool WaitForScreen(std::string_view text, int timeoutMs = 20000) {
    return WaitFor([&] { return ScreenShows(text); }, timeoutMs);
  }
  bool WaitForError(std::string_view text, int timeoutMs = 20000) {
    return WaitFor([&] { return errors.find(text) != std::string::npos; }, timeoutMs);
  }
  // The exit code, or nullopt when the door has not ended within the timeout.
  std::optional<int> WaitExit(int timeoutMs = 30000) {
    WaitFor([&] { return exited_; }, timeoutMs);
    if (!exited_) return std::nullopt;
    return exitCode_;
  }
  std::string ScreenText() const {
    std::string out;
    for (int r = 0; r < console::kRows; ++r) out += screen.RowText(r) + "\n";
    if (exited_) {
      out += "-- the last full screen:\n";
      for (int r = 0; r < console::kRows; ++r) out += screen.RowTextOf(true, r) + "\n";
    }
    return out;
  }

 private:
  void Start() {
    int errPipe[2];
    if (pipe2(errPipe, O_CLOEXEC) != 0) return;
    int inPipe[2] = {-1, -1};
    if (!options_.consolePty && options_.stdinFd < 0 && pipe2(inPipe, O_CLOEXEC) != 0) return;
    if (options_.consoleRows > 0) {
      winsize size{options_.consoleRows, 80, 0, 0};
      ioctl(pty_.master, TIOCSWINSZ, &size);
    }
    std::vector<std::string> argv{options_.program.empty() ? DoorBinary() : options_.program};
    argv.insert(argv.end(), options_.args.begin(), options_.args.end());
    pid_ = fork();
    if (pid_ == 0) {
      setsid();
      if (options_.consolePty) {
        int slave = open(pty_.slavePath.c_str(), options_.consoleControlling ? O_RDWR : O_RDWR | O_NOCTTY);
        if (options_.consoleControlling) ioctl(slave, TIOCSCTTY, 0);
        dup2(options_.stdinFd >= 0 ? options_.stdinFd : slave, 0);
        dup2(options_.stdoutFd >= 0 ? options_.stdoutFd : slave, 1);
        setenv("DOOR_CONSOLE", options_.consoleByPath ? pty_.slavePath.c_str() : "tty", 1);
      } else {
        dup2(options_.stdinFd >= 0 ? options_.stdinFd : inPipe[0], 0);
        int devnull = open("/dev/null", O_WRONLY);
        dup2(options_.stdoutFd >= 0 ? options_.stdoutFd : devnull, 1);
        setenv("DOOR_CONSOLE", "none", 1);
      }
      dup2(errPipe[1], 2);
      if (options_.closeStdio) {
        close(0);
        close(1);
      }
      for (auto& [childFd, ourFd] : options_.inherit) {
        if (childFd == ourFd) {
          fcntl(ourFd, F_SETFD, 0);
        } else {
          dup2(ourFd, childFd);
        }
      }
      // Nothing else of ours (nor of whatever ran the tests) reaches the
      // child, as a board closes all other descriptors.
      for (int fd = 3; fd < 1024; ++fd) {
        bool passed = false;
        for (auto& [childFd, ourFd] : options_.inherit) passed = passed || childFd == fd;
        if (!passed) close(fd);
      }
      // With no syslog daemon (as on a test machine) the log would land in the
      // board's folder; a test that wants the default gives DOOR_LOG as "".
      setenv("DOOR_LOG", "/dev/null", 1);
      for (auto& [k, v] : options_.env) setenv(k.c_str(), v.c_str(), 1);
      if (chdir(options_.workDir.c_str()) != 0) _exit(99);
      if (options_.descriptorLimit > 0) {
        rlimit limit{};
        getrlimit(RLIMIT_NOFILE, &limit);
        limit.rlim_cur = static_cast<rlim_t>(options_.descriptorLimit);
        if (setrlimit(RLIMIT_NOFILE, &limit) != 0) _exit(97);
      }
      if (options_.pendingSignal > 0) {
        sigset_t blocked;
        sigemptyset(&blocked);
        sigaddset(&blocked, options_.pendingSignal);
        sigprocmask(SIG_BLOCK, &blocked, nullptr);
        kill(getpid(), options_.pendingSignal);
      }
      std::vector<char*> cargv;
      for (auto& a : argv) cargv.push_back(a.data());
      cargv.push_back(nullptr);
      execv(cargv[0], cargv.data());
      _exit(98);
    }
    close(errPipe[1]);
    errFd_ = errPipe[0];
    if (inPipe[0] >= 0) {
      close(inPipe[0]);
      std::string_view rest = options_.stdinText;
      while (!rest.empty()) {
        ssize_t n = write(inPipe[1], rest.data(), rest.size());
        if (n <= 0) break;
        rest.remove_prefix(static_cast<size_t>(n));
      }
      close(inPipe[1]);
    }
  }

  void Pump(int timeoutMs) {
    pollfd p[2] = {{pty_.master, POLLIN, 0}, {errFd_, POLLIN, 0}};
    int n = poll(p, 2, timeoutMs);
    char buf[16384];
    if (n > 0 && (p[0].revents & POLLIN)) {
      ssize_t got = read(pty_.master, buf, sizeof buf);
      if (got > 0) {
        consoleBytes.append(buf, static_cast<size_t>(got));
        screen.Feed(std::string_view(buf, static_cast<size_t>(got)));
      }
    }
    if (n > 0 && (p[1].revents & (POLLIN | POLLHUP))) {
      ssize_t got = read(errFd_, buf, sizeof buf);
      if (got > 0) errors.append(buf, static_cast<size_t>(got));
    }
    if (!exited_) {
      int status = 0;
      if (waitpid(pid_, &status, WNOHANG) == pid_) {
        exited_ = true;
        exitCode_ = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
        pid_ = -1;
        // Collect what is still on its way.
        for (int i = 0; i < 20; ++i) {
          pollfd q[2] = {{pty_.master, POLLIN, 0}, {errFd_, POLLIN, 0}};
          if (poll(q, 2, 50) <= 0) break;
          if (q[0].revents & POLLIN) {
            ssize_t got = read(pty_.master, buf, sizeof buf);
            if (got > 0) {
              consoleBytes.append(buf, static_cast<size_t>(got));
              screen.Feed(std::string_view(buf, static_cast<size_t>(got)));
            }
          }
          if (q[1].revents & POLLIN) {
            ssize_t got = read(errFd_, buf, sizeof buf);
            if (got > 0)
              errors.append(buf, static_cast<size_t>(got));
            else
              break;
          }
        }
      }
    }
  }

  Options options_;
  Pty pty_;
  pid_t pid_ = -1;
  int errFd_ = -1;
  bool exited_ = false;
  int exitCode_ = -1;
};

}  // namespace lex::testing
