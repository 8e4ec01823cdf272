// Whole-program measurements of the real door binary:
//   idle     processor time while the door waits at the menu (local, and
//            remote with the caller on a socket and on a pty)
//   latency  key-to-echo time at the menu prompt over a pty and a socket,
//            next to a bare echo round trip over the same transport
//   rss      peak resident memory over a whole remote session, with the
//            sample articles and with a 1 MiB article read continuously
//   stop     time from SIGTERM or SIGHUP at the menu to the door's end, and
//            whether the drop file was rewritten by then
// Usage: door_session_tool [idle|latency|rss|stop|all] [--runs N] [--seconds S]
//        [--samples N] [--door PATH] [--examples DIR]
#include <signal.h>
#include <sys/ioctl.h>
#include <sys/resource.h>
#include <sys/wait.h>

#include <cstdio>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "bench/bench_support.h"

namespace lex::bench {
namespace {

struct Settings {
  std::string door = std::string(LEX_BINARY_DIR) + "/lexorium";
  fs::path examples = fs::path(LEX_SOURCE_DIR) / "examples";
  int runs = 3;
  int seconds = 10;
  int samples = 300;
  int gapMs = 5;
};

// A session to measure: where the caller is, and whether the sysop's screen is a pty.
struct Case {
  Transport transport;
  bool consolePty;
  const char* name;
};

constexpr std::string_view kMenuPrompt = "choice here > ";
constexpr int kCallerFd = 5;  // where the door finds an inherited caller socket

// The real door as a child process: its console on a pty of ours (drained all
// the time) or headless, its caller on a socket or a pty whose other end we hold.
class DoorChild {
 public:
  DoorChild(const Settings& settings, const Board& board, Transport transport, bool consolePty)
      : line_(transport) {
    if (consolePty) console_ = std::make_unique<Pty>();
    std::string errPath = (board.dir / "door-stderr.txt").string();
    pid_ = fork();
    if (pid_ == 0) {
      setsid();
      if (console_) {
        int slave = open(console_->slavePath.c_str(), O_RDWR);
        ioctl(slave, TIOCSCTTY, 0);
        dup2(slave, 0);
        dup2(slave, 1);
        setenv("DOOR_CONSOLE", "tty", 1);  // the sysop watches: a remote session shows only a named console
      } else {
        int devnull = open("/dev/null", O_RDWR);
        dup2(devnull, 0);
        dup2(devnull, 1);
        setenv("DOOR_CONSOLE", "none", 1);
      }
      int err = open(errPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
      dup2(err, 2);
      if (line_.pair) {
        dup2(line_.far, kCallerFd);
        setenv("DOOR_COM1", ("fd:" + std::to_string(kCallerFd)).c_str(), 1);
      } else if (line_.pty) {
        setenv("DOOR_COM1", line_.pty->slavePath.c_str(), 1);
      }
      if (chdir(board.dir.c_str()) != 0) _exit(99);
      execl(settings.door.c_str(), settings.door.c_str(), "door.cfg", static_cast<char*>(nullptr));
      _exit(98);
    }
    line_.CloseFar();
    if (console_) {
      CloseSlave(*console_);
      consoleDrain_ = std::make_unique<Drainer>(console_->master, true);
    }
    if (line_.near >= 0) caller_ = std::make_unique<Stream>(line_.near);
  }
  ~DoorChild() { End(); }
  DoorChild(const DoorChild&) = delete;
  DoorChild& operator=(const DoorChild&) = delete;

  pid_t pid() const { return pid_; }
  Stream* caller() { return caller_.get(); }
  Drainer* console() { return consoleDrain_.get(); }
  int callerFd() const { return line_.near; }

  void Send(std::string_view keys) {
    if (line_.near >= 0) {
      WriteAll(line_.near, keys);
    } else if (console_) {
      WriteAll(console_->master, keys);
    }
  }
  // The menu prompt on the caller's side, or on the console in a local session.
  bool WaitFor(std::string_view text, int timeoutMs, size_t from = 0) {
    if (caller_) return caller_->WaitFor(text, timeoutMs, from);
    return consoleDrain_ && consoleDrain_->WaitForText(text, timeoutMs);
  }
  // Lets the screen settle: nothing new on either side for quietMs.
  void Settle(int quietMs) {
    if (caller_) caller_->DrainUntilQuiet(quietMs);
    if (consoleDrain_) consoleDrain_->WaitQuiet(quietMs);
  }

  // Waits for the door's own end; nullopt after timeoutMs. Keeps reading the
  // caller's side meanwhile so the door is never held by a full line.
  std::optional<rusage> WaitExit(int timeoutMs) {
    const auto deadline = Clock::now() + std::chrono::milliseconds(timeoutMs);
    while (pid_ > 0 && Clock::now() < deadline) {
      rusage usage{};
      int status = 0;
      if (wait4(pid_, &status, WNOHANG, &usage) == pid_) {
        pid_ = -1;
        return usage;
      }
      if (caller_ && !caller_->closed) {
        caller_->ReadSome(20);
      } else {
        pollfd none{-1, 0, 0};
        poll(&none, 1, 20);
      }
    }
    return std::nullopt;
  }
  // SIGTERM ends the session as a hang-up does; SIGKILL if it does not end.
  void End() {
    if (pid_ <= 0) return;
    kill(pid_, SIGTERM);
    if (!WaitExit(15000)) {
      kill(pid_, SIGKILL);
      waitpid(pid_, nullptr, 0);
      pid_ = -1;
    }
  }
  std::string Errors(const Board& board) const { return ReadWholeFile(board.dir / "door-stderr.txt"); }

 private:
  LineEnds line_;
  std::unique_ptr<Pty> console_;
  std::unique_ptr<Stream> caller_;
  std::unique_ptr<Drainer> consoleDrain_;
  pid_t pid_ = -1;
};

bool ReachMenu(DoorChild& door, const Board& board, const char* what) {
  // The title screen stays four seconds before the menu.
  if (door.WaitFor(kMenuPrompt, 30000)) return true;
  fprintf(stderr, "%s: the menu prompt never came; door's stderr:\n%s\n", what, door.Errors(board).c_str());
  if (door.caller()) {
    const std::string& got = door.caller()->received;
    fprintf(stderr, "the caller received %zu bytes, ending: %s\n", got.size(),
            got.substr(got.size() > 200 ? got.size() - 200 : 0).c_str());
  }
  if (door.console()) {
    const std::string text = door.console()->Text();
    fprintf(stderr, "the console shows, at its end: %s\n",
            text.substr(text.size() > 400 ? text.size() - 400 : 0).c_str());
  }
  return false;
}

// ---- idle ----

struct IdleResult {
  double statPercent = 0, schedPercent = 0, wakeupsPerSecond = 0;
};

std::optional<IdleResult> MeasureIdle(const Settings& settings, Transport transport, bool consolePty) {
  Board board(settings.examples, transport != Transport::kLocal);
  DoorChild door(settings, board, transport, consolePty);
  if (!ReachMenu(door, board, "idle")) return std::nullopt;
  door.Settle(500);
  const ProcessTimes before = ReadProcessTimes(door.pid());
  const auto start = Clock::now();
  std::this_thread::sleep_for(std::chrono::seconds(settings.seconds));
  const ProcessTimes after = ReadProcessTimes(door.pid());
  const double wall = SecondsSince(start);
  if (!before.ok || !after.ok) return std::nullopt;
  IdleResult r;
  r.statPercent = 100.0 * (after.statSeconds - before.statSeconds) / wall;
  r.schedPercent = 100.0 * (after.schedSeconds - before.schedSeconds) / wall;
  r.wakeupsPerSecond = static_cast<double>(after.voluntarySwitches - before.voluntarySwitches) / wall;
  return r;
}

void RunIdle(const Settings& settings) {
  printf("\n== CPU while waiting at the menu, %d s per run, %d runs (target: under 0.5%% of one core)\n",
         settings.seconds, settings.runs);
  printf("%-34s %-26s %-26s %s\n", "session", "utime+stime % (stat)", "run time % (schedstat)", "wake-ups/s");
  const Case cases[] = {
      {Transport::kLocal, true, "local, console on a pty"},
      {Transport::kSocket, true, "remote socket, console on a pty"},
      {Transport::kPty, true, "remote pty, console on a pty"},
      {Transport::kSocket, false, "remote socket, headless"},
  };
  for (const Case& c : cases) {
    std::vector<double> stat, sched, wakeups;
    for (int run = 0; run < settings.runs; ++run) {
      auto r = MeasureIdle(settings, c.transport, c.consolePty);
      if (!r) continue;
      stat.push_back(r->statPercent);
      sched.push_back(r->schedPercent);
      wakeups.push_back(r->wakeupsPerSecond);
    }
    printf("%-34s %-26s %-26s %s\n", c.name, MedianAndSpread(stat).c_str(),
           MedianAndSpread(sched, "%.4f").c_str(), MedianAndSpread(wakeups, "%.1f").c_str());
    fflush(stdout);
  }
}

// ---- latency ----

// The echo of one key: what comes back after it, until the line is quiet.
std::string LearnEcho(Stream& caller, int fd, std::string_view key) {
  const size_t from = caller.received.size();
  WriteAll(fd, key);
  caller.ReadSome(2000);
  caller.DrainUntilQuiet(200);
  return caller.received.substr(from);
}

// Round trips of key -> echo. Each key's expected echo must arrive whole.
bool TimeRoundTrips(Stream& caller, int fd,
                    const std::vector<std::pair<std::string, std::string>>& keysAndEchoes, int samples,
                    int gapMs, std::vector<double>& micros) {
  for (int i = 0; i < samples; ++i) {
    for (const auto& [key, echo] : keysAndEchoes) {
      const size_t from = caller.received.size();
      const auto start = Clock::now();
      WriteAll(fd, key);
      if (!caller.WaitFor(echo, 2000, from)) return false;
      micros.push_back(SecondsSince(start) * 1e6);
      // A short pause between keys, as typing has.
      if (gapMs > 0) std::this_thread::sleep_for(std::chrono::milliseconds(gapMs));
    }
  }
  return true;
}

// A child that echoes every byte straight back over the same kind of line.
struct BareEcho {
  LineEnds line;
  pid_t pid = -1;
  explicit BareEcho(Transport transport) : line(transport) {
    pid = fork();
    if (pid == 0) {
      char buf[4096];
      for (;;) {
        ssize_t n = read(line.far, buf, sizeof buf);
        if (n <= 0 || !WriteAll(line.far, std::string_view(buf, static_cast<size_t>(n)))) _exit(0);
      }
    }
    line.CloseFar();
  }
  ~BareEcho() {
    kill(pid, SIGKILL);
    waitpid(pid, nullptr, 0);
  }
};

void RunLatency(const Settings& settings) {
  printf("\n== Key-to-echo latency at the menu prompt: %d round trips per run (a digit, then BS), %d runs\n",
         2 * settings.samples, settings.runs);
  printf(
      "   (target: under 1 ms median above the bare round trip; microseconds, median of runs (min-max))\n");
  printf("%-32s %-24s %-24s %-24s %s\n", "line", "door median", "door p99", "bare median", "bare p99");
  const Case cases[] = {
      {Transport::kPty, true, "pty, console on a pty"},
      {Transport::kSocket, true, "socket, console on a pty"},
      {Transport::kPty, false, "pty, headless"},
      {Transport::kSocket, false, "socket, headless"},
  };
  for (const Case& c : cases) {
    std::vector<double> doorMedian, doorP99, bareMedian, bareP99;
    for (int run = 0; run < settings.runs; ++run) {
      Board board(settings.examples, true);
      DoorChild door(settings, board, c.transport, c.consolePty);
      if (!ReachMenu(door, board, "latency")) continue;
      door.Settle(300);
      Stream& caller = *door.caller();
      // The door answers a digit with the digit (after a colour change the
      // first time) and BS with BS SP BS; learn the steady form of each.
      std::string digitEcho, eraseEcho;
      for (int warm = 0; warm < 3; ++warm) {
        digitEcho = LearnEcho(caller, door.callerFd(), "1");
        eraseEcho = LearnEcho(caller, door.callerFd(), "\b");
      }
      if (digitEcho.empty() || eraseEcho.empty()) {
        fprintf(stderr, "latency: no echo (digit %zu bytes, BS %zu bytes)\n", digitEcho.size(),
                eraseEcho.size());
        continue;
      }
      if (run == 0)
        printf("%-32s echo of \"1\": \"%s\", echo of BS: \"%s\"\n", "", Escaped(digitEcho).c_str(),
               Escaped(eraseEcho).c_str());
      std::vector<double> doorMicros;
      if (!TimeRoundTrips(caller, door.callerFd(), {{"1", digitEcho}, {"\b", eraseEcho}}, settings.samples,
                          settings.gapMs, doorMicros)) {
        fprintf(stderr, "latency: an echo did not come within 2 s\n");
        continue;
      }
      BareEcho bare(c.transport);
      Stream bareCaller(bare.line.near);
      std::vector<double> bareMicros;
      if (!TimeRoundTrips(bareCaller, bare.line.near, {{"1", "1"}, {"\b", "\b"}}, settings.samples,
                          settings.gapMs, bareMicros))
        continue;
      doorMedian.push_back(Summarise(doorMicros).median);
      doorP99.push_back(Summarise(doorMicros).p99);
      bareMedian.push_back(Summarise(bareMicros).median);
      bareP99.push_back(Summarise(bareMicros).p99);
    }
    printf("%-32s %-24s %-24s %-24s %s\n", c.name, MedianAndSpread(doorMedian, "%.0f").c_str(),
           MedianAndSpread(doorP99, "%.0f").c_str(), MedianAndSpread(bareMedian, "%.0f").c_str(),
           MedianAndSpread(bareP99, "%.0f").c_str());
    fflush(stdout);
  }
}

// ---- rss ----

struct SessionResult {
  long hwmAtEndKiB = -1;      // VmHWM at the closing screen's prompt
  long maxRssKiB = -1;        // ru_maxrss over the whole life, from wait4
  double articleSeconds = 0;  // big article: "C" to the Press-any-key prompt
  uint64_t articleBytes = 0;  // what the caller received meanwhile
};

// Title, menu, article 10 read to its end with "C" at the first More prompt,
// back to the menu, X, the closing screen, the door's end.
std::optional<SessionResult> WholeSession(const Settings& settings, size_t bigArticle) {
  Board board(settings.examples, true);
  if (bigArticle > 0) board.SetArticle(10, "BIG.TXT", ArticleText(bigArticle));
  DoorChild door(settings, board, Transport::kSocket, true);
  if (!ReachMenu(door, board, "rss")) return std::nullopt;
  Stream& caller = *door.caller();
  SessionResult result;
  auto step = [&](std::string_view keys, std::string_view expect) {
    const size_t from = caller.received.size();
    door.Send(keys);
    if (caller.WaitFor(expect, 120000, from)) return true;
    fprintf(stderr, "rss: after %zu key bytes, \"%.*s\" never came\n", keys.size(),
            static_cast<int>(expect.size()), expect.data());
    return false;
  };
  if (!step("10\r", "ontinous? ")) return std::nullopt;
  const size_t before = caller.received.size();
  const auto start = Clock::now();
  if (!step("C", "] to continue:")) return std::nullopt;
  result.articleSeconds = SecondsSince(start);
  result.articleBytes = caller.received.size() - before;
  if (bigArticle > 0 && result.articleBytes < bigArticle / 2) {
    fprintf(stderr, "rss: the caller got %zu bytes of a %zu-byte article: not the article it was given\n",
            static_cast<size_t>(result.articleBytes), bigArticle);
    return std::nullopt;
  }
  if (!step("\r", kMenuPrompt) || !step("X\r", "] to continue:")) return std::nullopt;
  result.hwmAtEndKiB = StatusKiB(door.pid(), "VmHWM");
  door.Send("\r");
  auto usage = door.WaitExit(30000);
  if (!usage) {
    fprintf(stderr, "rss: the door did not end after the closing screen\n");
    return std::nullopt;
  }
  result.maxRssKiB = usage->ru_maxrss;
  return result;
}

void RunRss(const Settings& settings) {
  printf("\n== Peak RSS of a whole remote session (caller on a socket, console on a pty), %d runs\n",
         settings.runs);
  printf("   (target: under 8 MiB; KiB, median (min-max))\n");
  printf("%-34s %-22s %-22s %-20s %s\n", "session", "VmHWM at the end", "ru_maxrss (wait4)",
         "article 10: MiB/s", "KiB the caller got");
  const std::pair<size_t, const char*> cases[] = {{0, "sample board"},
                                                  {1 << 20, "article 10 = 1 MiB, read with C"}};
  for (const auto& [big, name] : cases) {
    std::vector<double> hwm, maxRss, rate, received;
    for (int run = 0; run < settings.runs; ++run) {
      auto r = WholeSession(settings, big);
      if (!r) continue;
      hwm.push_back(static_cast<double>(r->hwmAtEndKiB));
      maxRss.push_back(static_cast<double>(r->maxRssKiB));
      rate.push_back(static_cast<double>(r->articleBytes) / (1 << 20) / r->articleSeconds);
      received.push_back(static_cast<double>(r->articleBytes) / 1024);
    }
    printf("%-34s %-22s %-22s %-20s %s\n", name, MedianAndSpread(hwm, "%.0f").c_str(),
           MedianAndSpread(maxRss, "%.0f").c_str(), big ? MedianAndSpread(rate, "%.2f").c_str() : "-",
           big ? MedianAndSpread(received, "%.1f").c_str() : "-");
    if (big) {
      // The first page came before the More prompt; the rest follows the "C".
      const std::string article = ArticleText(big);
      size_t firstPage = 0;
      for (int line = 0; line < 24; ++line) firstPage = article.find("\r\n", firstPage) + 2;
      printf("%-34s (the article after its first page is %.1f KiB; the prompts' own bytes come on top)\n", "",
             static_cast<double>(article.size() - firstPage) / 1024);
    }
    fflush(stdout);
  }
}

// ---- stop ----

// Milliseconds from the signal to the door's end; nullopt when it never
// reached the menu or did not end within 10 s. `rewritten` tells whether the
// drop file had changed by then.
std::optional<double> MeasureStop(const Settings& settings, Transport transport, bool consolePty, int signal,
                                  bool& rewritten) {
  Board board(settings.examples, true);
  const std::string before = ReadWholeFile(board.dir / "DOOR.SYS");
  DoorChild door(settings, board, transport, consolePty);
  if (!ReachMenu(door, board, "stop")) return std::nullopt;
  door.Settle(200);
  const auto start = Clock::now();
  kill(door.pid(), signal);
  if (!door.WaitExit(10000)) return std::nullopt;
  const double ms = SecondsSince(start) * 1000;
  rewritten = ReadWholeFile(board.dir / "DOOR.SYS") != before;
  return ms;
}

void RunStop(const Settings& settings) {
  printf(
      "\n== From a stop signal at the menu to the door's end, %d runs (a board may send SIGKILL 0.5 s on)\n",
      settings.runs);
  printf("%-34s %-8s %-22s %s\n", "session", "signal", "ms to end", "drop file rewritten");
  const Case cases[] = {
      {Transport::kSocket, false, "remote socket, headless"},
      {Transport::kSocket, true, "remote socket, console on a pty"},
      {Transport::kPty, true, "remote pty, console on a pty"},
  };
  for (const Case& c : cases) {
    for (int signal : {SIGTERM, SIGHUP}) {
      std::vector<double> ms;
      int rewritten = 0;
      for (int run = 0; run < settings.runs; ++run) {
        bool written = false;
        auto r = MeasureStop(settings, c.transport, c.consolePty, signal, written);
        if (!r) continue;
        ms.push_back(*r);
        rewritten += written ? 1 : 0;
      }
      printf("%-34s %-8s %-22s %d of %zu\n", c.name, signal == SIGTERM ? "SIGTERM" : "SIGHUP",
             MedianAndSpread(ms, "%.0f").c_str(), rewritten, ms.size());
      fflush(stdout);
    }
  }
}

}  // namespace
}  // namespace lex::bench

int main(int argc, char** argv) {
  using namespace lex::bench;
  signal(SIGPIPE, SIG_IGN);
  auto args = ParseArguments(argc, argv, {"idle", "latency", "rss", "stop", "all"},
                             {"--runs", "--seconds", "--samples", "--gap-ms", "--door", "--examples"});
  if (!args) {
    fprintf(stderr,
            "usage: %s [idle|latency|rss|stop|all] [--runs N] [--seconds S] [--samples N] [--gap-ms N]"
            " [--door PATH] [--examples DIR]\n",
            argv[0]);
    return 2;
  }
  Settings settings;
  auto& o = args->options;
  if (o.count("--runs")) settings.runs = std::stoi(o["--runs"]);
  if (o.count("--seconds")) settings.seconds = std::stoi(o["--seconds"]);
  if (o.count("--samples")) settings.samples = std::stoi(o["--samples"]);
  if (o.count("--gap-ms")) settings.gapMs = std::stoi(o["--gap-ms"]);
  if (o.count("--door")) settings.door = o["--door"];
  if (o.count("--examples")) settings.examples = o["--examples"];
  std::vector<std::string> what = args->words;
  if (what.empty() || std::find(what.begin(), what.end(), "all") != what.end())
    what = {"idle", "latency", "rss", "stop"};
  if (access(settings.door.c_str(), X_OK) != 0) {
    fprintf(stderr, "no door binary at %s (build the lexorium target, or give --door)\n",
            settings.door.c_str());
    return 1;
  }
  printf("door: %s\nload average at start: %s\n", settings.door.c_str(), LoadAverage().c_str());
  for (const auto& w : what) {
    if (w == "idle") RunIdle(settings);
    if (w == "latency") RunLatency(settings);
    if (w == "rss") RunRss(settings);
    if (w == "stop") RunStop(settings);
  }
  printf("\nload average at end: %s\n", LoadAverage().c_str());
  return 0;
}
