// Soak run of the real door binary: one long remote session whose caller, on
// a socket, picks random menu answers, answers the prompts at random and sends
// bursts of line noise, for a bounded time. After every step the door must be
// alive (it comes back to an empty menu prompt within a generous timeout) and
// its memory steady. At the end the caller leaves with X, and the door must
// end with exit code 0 and the drop file written.
// Usage: soak_tool [--seconds S] [--seed N] [--door PATH] [--examples DIR]
// Prints steps, bytes each way, and the door's resident memory (VmRSS, and the
// peak VmHWM) at the start and at the end; exits 1 when the door failed.
#include <signal.h>
#include <sys/wait.h>

#include <cstdio>
#include <cstring>
#include <map>
#include <optional>
#include <random>
#include <string>

#include "bench/bench_support.h"
#include "kit/console/console.h"

namespace lex::bench {
namespace {

constexpr int kCallerFd = 5;
constexpr std::string_view kMenuPrompt = "         Please enter the number of your choice here > ";
constexpr int kStepTimeoutMs = 60'000;  // generous: an ASan build under load is slow
// Growth of the door's resident memory over the run, past its first minute's
// level, that counts as a leak (an ASan build keeps a quarantine of freed memory).
constexpr long kRssGrowthLimitKiB = 48 * 1024;

struct Settings {
  int seconds = 600;
  uint32_t seed = 2026;
  std::string door = std::string(LEX_BINARY_DIR) + "/lexorium";
  fs::path examples = fs::path(LEX_SOURCE_DIR) / "examples";
};

// The caller: its socket, what it sent and received, and its own screen.
class Caller {
 public:
  explicit Caller(int fd) : fd_(fd), stream_(fd) {
    screen_.DefineWindow(1, 0, 1, 1, 25, 80);
    screen_.EnableAnsi(1);
  }
  uint64_t sent = 0;
  uint64_t received() const { return stream_.received.size(); }
  bool closed() const { return stream_.closed; }

  void Send(std::string_view bytes) {
    // Reads while writing, so a door answering a long burst never blocks us both.
    while (!bytes.empty() && !stream_.closed) {
      pollfd p{fd_, POLLIN | POLLOUT, 0};
      if (poll(&p, 1, 1000) <= 0) continue;
      if (p.revents & POLLIN) Read(0);
      if (!(p.revents & POLLOUT)) continue;
      ssize_t n = send(fd_, bytes.data(), bytes.size(), MSG_DONTWAIT | MSG_NOSIGNAL);
      if (n < 0 && errno != EAGAIN) return;
      if (n > 0) {
        sent += static_cast<uint64_t>(n);
        bytes.remove_prefix(static_cast<size_t>(n));
      }
    }
  }
  // Reads what comes within timeoutMs; false when nothing came.
  bool Read(int timeoutMs) {
    const size_t before = stream_.received.size();
    if (!stream_.ReadSome(timeoutMs)) return false;
    screen_.WriteString(1, std::string_view(stream_.received).substr(before));
    return true;
  }
  // The row the caller's cursor is on, and the cursor's column (1-based).
  std::string CursorRow(int& column) const {
    int row = 0;
    screen_.GetCursor(1, row, column);
    return screen_.RowText(row - 1);
  }
  std::string Tail(size_t bytes) const {
    const std::string& all = stream_.received;
    return all.substr(all.size() > bytes ? all.size() - bytes : 0);
  }

 private:
  int fd_;
  Stream stream_;
  console::Console screen_;
};

// The door as a child process: headless, its caller on a socket pair.
class Door {
 public:
  Door(const Settings& settings, const Board& board, int callerEnd) {
    errPath_ = board.dir / "door-stderr.txt";
    pid_ = fork();
    if (pid_ == 0) {
      // The caller's socket first: run without standard input, it may sit where 0 to 2 go.
      if (callerEnd == kCallerFd) {
        fcntl(kCallerFd, F_SETFD, 0);  // already in place: only kept across exec
      } else {
        dup2(callerEnd, kCallerFd);
      }
      int devnull = open("/dev/null", O_RDWR);
      dup2(devnull, 0);
      dup2(devnull, 1);
      int err = open(errPath_.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
      dup2(err, 2);
      setenv("DOOR_CONSOLE", "none", 1);
      setenv("DOOR_COM1", ("fd:" + std::to_string(kCallerFd)).c_str(), 1);
      // An ASan build keeps freed memory in quarantine; a small one keeps the figures about the door.
      std::string asan = getenv("ASAN_OPTIONS") ? getenv("ASAN_OPTIONS") : "";
      setenv("ASAN_OPTIONS", (asan + (asan.empty() ? "" : ":") + "quarantine_size_mb=8").c_str(), 1);
      if (chdir(board.dir.c_str()) != 0) _exit(99);
      execl(settings.door.c_str(), settings.door.c_str(), "door.cfg", static_cast<char*>(nullptr));
      _exit(98);
    }
  }
  ~Door() {
    if (pid_ > 0) {
      kill(pid_, SIGKILL);
      waitpid(pid_, nullptr, 0);
    }
  }
  Door(const Door&) = delete;
  Door& operator=(const Door&) = delete;

  pid_t pid() const { return pid_; }
  bool Alive() { return pid_ > 0 && waitpid(pid_, &status_, WNOHANG) == 0; }
  // The exit code once the door has ended; nullopt when it has not (yet) or was killed.
  std::optional<int> Exited() {
    if (pid_ > 0 && waitpid(pid_, &status_, WNOHANG) == pid_) pid_ = -1;
    if (pid_ > 0 || !WIFEXITED(status_)) return std::nullopt;
    return WEXITSTATUS(status_);
  }
  std::string Errors() const { return ReadWholeFile(errPath_); }

 private:
  pid_t pid_ = -1;
  int status_ = 0;
  fs::path errPath_;
};

// Line noise: random bytes with ANSI sequences and 0xFF runs; never X or x, so
// the noise cannot leave the door.
std::string LineNoise(std::mt19937& random, size_t bytes) {
  static const std::string_view kSequences[] = {"\x1b[2J",  "\x1b[6n",      "\x1b[1;1H",
                                                "\xff\xff", "\xff\xfd\x01", "\x1b"};
  std::string out;
  while (out.size() < bytes) {
    if (random() % 20 == 0) {
      out += kSequences[random() % std::size(kSequences)];
    } else if (char c = static_cast<char>(random()); c != 'X' && c != 'x') {
      out += c;
    }
  }
  out.resize(bytes);
  return out;
}

class Soak {
 public:
  Soak(const Settings& settings, Door& door, Caller& caller)
      : settings_(settings), door_(door), caller_(caller), random_(settings.seed) {}

  // Brings the door back to its menu prompt with nothing typed, answering
  // whatever prompt it shows. A probe key shows that the door has read all
  // that was sent before: its echo comes back, and a backspace takes it away.
  bool BackToMenu() {
    const auto deadline = Clock::now() + std::chrono::milliseconds(kStepTimeoutMs);
    auto lastNews = Clock::now();
    while (Clock::now() < deadline) {
      if (!door_.Alive() || caller_.closed()) return Fail("the door ended during a step");
      if (caller_.Read(30)) {
        lastNews = Clock::now();
        continue;  // the screen is still changing
      }
      int column = 0;
      const std::string row = caller_.CursorRow(column);
      if (row.starts_with(kMenuPrompt)) {
        const int inputColumn = static_cast<int>(kMenuPrompt.size()) + 1;
        if (column > inputColumn) {
          caller_.Send("\b\b");
        } else if (Probe()) {
          return true;
        }
      } else if (row.find("More [Y]es") != std::string::npos) {
        caller_.Send("N");
      } else if (row.find("Press [ANY KEY]") != std::string::npos) {
        caller_.Send("\r");
      } else if (Clock::now() - lastNews > std::chrono::seconds(2)) {
        caller_.Send("\r");  // quiet somewhere else: nudge
        lastNews = Clock::now();
      }
    }
    return Fail("the door did not come back to its menu within " + std::to_string(kStepTimeoutMs / 1000) +
                " s");
  }

  // One random step, then the check that the door is alive and its memory steady.
  bool Step() {
    switch (random_() % 4) {
      case 0:
      case 1:
        ++menuPicks;
        caller_.Send(MenuAnswer() + "\r");
        AnswerPromptsAtRandom();
        break;
      case 2:
        ++noiseBursts;
        caller_.Send(LineNoise(random_, 1 + random_() % (64 * 1024)));
        break;
      default:
        ++garbageAnswers;
        caller_.Send(LineNoise(random_, 1 + random_() % 4) + "\r");
        AnswerPromptsAtRandom();
        break;
    }
    ++steps;
    if (!BackToMenu()) return false;
    const long rss = StatusKiB(door_.pid(), "VmRSS");
    if (rss > 0) {
      if (settledRss < 0 && SecondsSince(start_) >= std::min(60.0, settings_.seconds / 4.0)) settledRss = rss;
      if (settledRss > 0 && rss > settledRss + kRssGrowthLimitKiB)
        return Fail("resident memory grew from " + std::to_string(settledRss) + " KiB to " +
                    std::to_string(rss) + " KiB");
    }
    return true;
  }

  bool Fail(const std::string& why) {
    failure = why;
    return false;
  }

  uint64_t steps = 0, menuPicks = 0, noiseBursts = 0, garbageAnswers = 0;
  long settledRss = -1;
  std::string failure;

 private:
  std::string MenuAnswer() {
    static const char* const kAnswers[] = {"1", "2",  "3", "4", "5", "6", "7", "8",
                                           "9", "10", "0", "Y", "n", "C", ""};
    return kAnswers[random_() % std::size(kAnswers)];
  }
  // Answers the More and Press-any-key prompts of an article with random keys
  // for a while; BackToMenu finishes what is left.
  void AnswerPromptsAtRandom() {
    static const char* const kKeys[] = {"Y", "y", "C", "\r", " ", "5", "q", "\x1b", "\x18"};
    for (int i = 0; i < 6; ++i) {
      while (caller_.Read(50)) {
      }
      int column = 0;
      const std::string row = caller_.CursorRow(column);
      if (row.find("More [Y]es") == std::string::npos && row.find("Press [ANY KEY]") == std::string::npos)
        return;
      caller_.Send(kKeys[random_() % std::size(kKeys)]);
    }
  }
  // Sends the probe and reads until its echo and then its rub-out have come.
  bool Probe() {
    const uint64_t from = caller_.received();
    caller_.Send("5");
    for (int i = 0; i < 50; ++i) {  // five seconds
      caller_.Read(100);
      int column = 0;
      const std::string row = caller_.CursorRow(column);
      if (row.starts_with(kMenuPrompt) && row.substr(kMenuPrompt.size(), 1) == "5" &&
          column == static_cast<int>(kMenuPrompt.size()) + 2)
        break;
      if (caller_.received() > from + 64) return false;  // something else is going on
    }
    caller_.Send("\b");
    for (int i = 0; i < 50; ++i) {
      caller_.Read(100);
      int column = 0;
      const std::string row = caller_.CursorRow(column);
      if (row.starts_with(kMenuPrompt) && column == static_cast<int>(kMenuPrompt.size()) + 1 &&
          caller_.Tail(3) == "\b \b")
        return true;
    }
    return false;
  }

  const Settings& settings_;
  Door& door_;
  Caller& caller_;
  std::mt19937 random_;
  Clock::time_point start_ = Clock::now();
};

// A DOOR.SYS whose caller has `minutes` left: its lines 18 and 19 hold the
// seconds and the minutes left.
void GiveTheCallerTime(const Board& board, int minutes) {
  std::string doorSys = ReadWholeFile(board.dir / "DOOR.SYS");
  size_t line18 = 0;
  for (int line = 1; line < 18; ++line) line18 = doorSys.find("\r\n", line18) + 2;
  const size_t end19 = doorSys.find("\r\n", doorSys.find("\r\n", line18) + 2);
  doorSys.replace(line18, end19 - line18, std::to_string(minutes * 60) + "\r\n" + std::to_string(minutes));
  WriteWholeFile(board.dir / "DOOR.SYS", doorSys);
}

int Run(const Settings& settings) {
  signal(SIGPIPE, SIG_IGN);
  signal(SIGCHLD, SIG_DFL);  // the door's end is collected here, whatever the parent set
  Board board(settings.examples, true);
  GiveTheCallerTime(board, 24 * 60 - 1);
  const std::string dropFileBefore = ReadWholeFile(board.dir / "DOOR.SYS");
  SocketPair line;
  Door door(settings, board, line.theirs);
  line.CloseTheirs();
  Caller caller(line.ours);
  Soak soak(settings, door, caller);

  auto fail = [&](const std::string& why) {
    printf("soak: FAILED after %llu steps: %s\n", static_cast<unsigned long long>(soak.steps), why.c_str());
    printf("soak: the caller's last bytes: %s\n", caller.Tail(300).c_str());
    printf("soak: the door's standard error:\n%s\n", door.Errors().c_str());
    return 1;
  };
  if (!soak.BackToMenu()) return fail("no menu at the start: " + soak.failure);
  const long rssStart = StatusKiB(door.pid(), "VmRSS"), peakStart = StatusKiB(door.pid(), "VmHWM");
  const auto start = Clock::now();
  while (SecondsSince(start) < settings.seconds) {
    if (!soak.Step()) return fail(soak.failure);
  }
  const long rssEnd = StatusKiB(door.pid(), "VmRSS"), peakEnd = StatusKiB(door.pid(), "VmHWM");
  const double seconds = SecondsSince(start);

  // Leaving: X, any key after the closing screen, then the door ends by itself.
  caller.Send("X\r");
  const auto deadline = Clock::now() + std::chrono::milliseconds(kStepTimeoutMs);
  std::optional<int> exitCode;
  bool pressed = false;
  while (!(exitCode = door.Exited()) && Clock::now() < deadline) {
    caller.Read(100);
    int column = 0;
    if (!pressed && caller.CursorRow(column).find("Press [ANY KEY]") != std::string::npos) {
      caller.Send("\r");
      pressed = true;
    }
  }

  printf("soak: %.1f s, %llu steps (%llu menu answers, %llu noise bursts, %llu garbage answers)\n", seconds,
         static_cast<unsigned long long>(soak.steps), static_cast<unsigned long long>(soak.menuPicks),
         static_cast<unsigned long long>(soak.noiseBursts),
         static_cast<unsigned long long>(soak.garbageAnswers));
  printf("soak: bytes to the door %llu, from the door %llu\n", static_cast<unsigned long long>(caller.sent),
         static_cast<unsigned long long>(caller.received()));
  printf("soak: resident memory at the start %ld KiB (peak %ld KiB), at the end %ld KiB (peak %ld KiB)\n",
         rssStart, peakStart, rssEnd, peakEnd);
  if (!exitCode) return fail("the door did not end after X");
  if (*exitCode != 0) return fail("the door's exit code was " + std::to_string(*exitCode));
  if (ReadWholeFile(board.dir / "DOOR.SYS") == dropFileBefore)
    return fail("the drop file was not written back");
  printf("soak: passed\n");
  return 0;
}

}  // namespace
}  // namespace lex::bench

int main(int argc, char** argv) {
  lex::bench::Settings settings;
  for (int i = 1; i + 1 < argc; i += 2) {
    const std::string option = argv[i], value = argv[i + 1];
    if (option == "--seconds") {
      settings.seconds = std::max(1, std::atoi(value.c_str()));
    } else if (option == "--seed") {
      settings.seed = static_cast<uint32_t>(std::strtoul(value.c_str(), nullptr, 10));
    } else if (option == "--door") {
      settings.door = value;
    } else if (option == "--examples") {
      settings.examples = value;
    } else {
      fprintf(stderr, "soak_tool: unknown option %s\n", option.c_str());
      return 2;
    }
  }
  return lex::bench::Run(settings);
}
