// Throughput of showing a 1 MiB article unpaged (ShowFile with paged = 0),
// with the kit wired as the door's main() wires it: the real clock, the
// terminal console, the threaded emulated PC and a host line behind COM1.
//   local    a local session: the article goes to the local screen (a pty)
//   remote   the caller on a socket (fd:N) and on a pty, the sysop's screen
//            headless or on a pty; the caller's end is drained as fast as it goes
//   cat      the same file copied by cat(1) to a pty and to a socket, drained
//            the same way: the rate the door is compared with
// Each show also gives the CPU time of the door's own threads per MiB
// (utime + stime from /proc, the bench's readers left out).
// Usage: show_file_tool [local|remote|cat|all] [--runs N] [--size BYTES] [--examples DIR]
// (or one remote case alone: socket-headless, socket-screen, pty-headless, pty-screen)
#include <signal.h>
#include <sys/wait.h>

#include <cstdio>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "bench/bench_support.h"
#include "kit/console/console.h"
#include "kit/console/terminal/terminal_console.h"
#include "kit/doorway/machine_wait.h"
#include "kit/doorway/start_door.h"
#include "kit/output/display_file.h"
#include "kit/serial/driver.h"
#include "kit/serial/line/line_factory.h"
#include "kit/serial/pc/machine.h"
#include "kit/session/door_kit.h"
#include "kit/system/clock.h"
#include "kit/system/dos.h"
#include "kit/system/event_wait.h"
#include "kit/system/program.h"
#include "tests/kit/fake_host.h"

namespace lex::bench {
namespace {

constexpr double kMiB = 1 << 20;
constexpr const char* kArticleName = "BIG.TXT";

struct Settings {
  fs::path examples = fs::path(LEX_SOURCE_DIR) / "examples";
  int runs = 5;
  size_t size = 1 << 20;
};

struct Rate {
  double mibPerSecond = 0;      // article bytes over the time until the last byte arrived
  double showFileSeconds = 0;   // until ShowFile returned
  int64_t lostBytes = 0;        // bytes that never reached the caller
  double cpuSecondsPerMiB = 0;  // the door's threads (utime + stime), not the readers'
};

// The kit of one session, built as door/main.cpp builds it.
class Session {
 public:
  Session(const Settings& settings, Transport transport, bool consolePty)
      : board_(settings.examples, transport != Transport::kLocal), line_(transport) {
    article_ = ArticleText(settings.size);
    WriteWholeFile(board_.dir / kArticleName, article_);

    std::optional<std::string> lineValue;
    console::TerminalConsole::Options options;
    if (line_.pair) {
      lineValue = "fd:" + std::to_string(line_.far);
      options.callerDescriptors.push_back(line_.far);
    } else if (line_.pty) {
      lineValue = line_.pty->slavePath;
      options.callerPaths.push_back(line_.pty->slavePath);
    }
    if (line_.near >= 0) callerDrain_ = std::make_unique<Drainer>(line_.near);
    if (consolePty) {
      consolePty_ = std::make_unique<Pty>();
      options.doorConsole = consolePty_->slavePath;
      consoleDrain_ = std::make_unique<Drainer>(consolePty_->master, true);
    } else {
      options.doorConsole = "none";
      options.errorDescriptor = -1;
    }
    auto opened = terminal_.Open(options);
    if (!opened.ok) {
      error_ = "console: " + opened.message;
      return;
    }

    const char* argv[] = {"show_file_tool", "door.cfg"};
    kit_.commandTail = sys::CommandTail(2, argv);
    kit_.driver = &driver_;
    kit_.host = &host_;
    JoinMachineToWait(wait_, machine_);
    wait_.onReady = [this](int fd) {
      if (fd == machine_.EventDescriptor()) machine_.DrainEvents();
      if (fd == terminal_.waitDescriptor()) terminal_.Service();
    };
    host_.preparePort = [this, lineValue](int comPort) {
      auto line = serial::line::OpenCallerLine(comPort, lineValue);
      if (!line.line) {
        error_ = "line: " + line.error;
        return;
      }
      uint16_t base = 0;
      int irq = 0;
      driver_.ComGetAddress(comPort, base, irq);
      machine_.AddUart(base, irq, line.line);
    };
    host_.sessionStarted = [this] {
      if (terminal_.EnterFullScreen().ok) terminal_.AttachTo(wait_);
    };

    std::error_code ignored;
    previousDir_ = fs::current_path(ignored);
    fs::current_path(board_.dir);
    try {
      StartDoor(kit_);
    } catch (const sys::ProgramEnd&) {
      if (error_.empty()) error_ = "start-up ended the program: " + ScreenText();
    }
  }
  ~Session() {
    machine_.Stop();
    std::error_code ignored;
    fs::current_path(previousDir_, ignored);
  }

  const std::string& error() const { return error_; }

  // One unpaged show of the article, timed until the caller (or the local
  // screen) has everything.
  std::optional<Rate> ShowOnce() {
    if (callerDrain_) callerDrain_->WaitQuiet(200);
    const uint64_t before = callerDrain_ ? callerDrain_->bytes() : 0;
    std::vector<pid_t> readers;
    for (const auto* drain : {callerDrain_.get(), consoleDrain_.get()})
      if (drain) readers.push_back(drain->tid());
    const double cpuBefore = ThreadsCpuSeconds(readers);
    const auto start = Clock::now();
    try {
      ShowFile(kit_, kArticleName, FileVariant::kAsNamed, Paging::kContinuous, AtEnd::kNothing);
    } catch (const sys::ProgramEnd&) {
      error_ = "the session ended during the show: " + ScreenText();
      return std::nullopt;
    }
    // The door's next step is a wait for the caller's key, which hands over what it holds.
    machine_.BeforeMainWaits();
    Rate rate;
    rate.showFileSeconds = SecondsSince(start);
    double seconds = 0;
    if (callerDrain_) {
      // Every byte, or (when some were lost) whatever arrives until the line is quiet.
      const uint64_t target = before + article_.size();
      for (uint64_t seen = callerDrain_->bytes(); !callerDrain_->WaitForBytes(target, 1000);) {
        if (callerDrain_->bytes() == seen) break;  // a quiet second: the rest is not coming
        seen = callerDrain_->bytes();
      }
      const uint64_t got = callerDrain_->bytes() - before;
      rate.lostBytes = static_cast<int64_t>(article_.size()) - static_cast<int64_t>(got);
      seconds = std::chrono::duration<double>(callerDrain_->lastByteAt() - start).count();
    } else {
      FinishLocalScreen();
      seconds = SecondsSince(start);
    }
    rate.mibPerSecond = static_cast<double>(article_.size()) / kMiB / seconds;
    rate.cpuSecondsPerMiB =
        (ThreadsCpuSeconds(readers) - cpuBefore) / (static_cast<double>(article_.size()) / kMiB);
    return rate;
  }

 private:
  // The local screen has the last frame: repaint, let the terminal take it
  // all, then a marker through the pty shows the reader has read up to here.
  void FinishLocalScreen() {
    terminal_.Refresh(true);
    while (terminal_.heldBackBytes() > 0) {
      pollfd p{terminal_.waitDescriptor(), POLLIN, 0};
      poll(&p, 1, 1000);
      terminal_.Service();
      terminal_.Refresh(true);
    }
    if (!consolePty_) return;
    const std::string marker = "\x1b_mark" + std::to_string(++marks_) + "\x1b\\";
    WriteAll(consolePty_->slave, marker);
    consoleDrain_->WaitForText(marker, 10000);
  }

  std::string ScreenText() const {
    std::string out;
    for (int r = 0; r < console::kRows; ++r) {
      std::string row = console_.RowText(r);
      if (row.find_first_not_of(' ') != std::string::npos) out += "\n  " + row;
    }
    return out;
  }

  Board board_;
  std::string article_;
  std::string error_;
  fs::path previousDir_;
  LineEnds line_;
  std::unique_ptr<Pty> consolePty_;
  std::unique_ptr<Drainer> callerDrain_, consoleDrain_;
  int marks_ = 0;

  sys::RealClock clock_;
  console::Console console_;
  console::TerminalConsole terminal_{console_, clock_};
  sys::PollWait wait_;
  sys::ExitRoutines exitRoutines_;
  serial::pc::Machine machine_{serial::pc::MachineMode::kThreaded};
  serial::SerialDriver driver_{machine_, exitRoutines_};
  lex::testing::FakeHost host_;
  DoorKit kit_{clock_, console_, terminal_, terminal_, wait_, exitRoutines_};
};

void PrintRates(const char* name, const std::vector<Rate>& rates) {
  std::vector<double> mib, showFile, lost, cpu;
  for (const Rate& r : rates) {
    mib.push_back(r.mibPerSecond);
    showFile.push_back(r.showFileSeconds * 1000);
    lost.push_back(static_cast<double>(r.lostBytes));
    cpu.push_back(r.cpuSecondsPerMiB);
  }
  printf("%-38s %-26s %-26s %-14s %s\n", name, MedianAndSpread(mib, "%.2f").c_str(),
         MedianAndSpread(showFile, "%.1f").c_str(), MedianAndSpread(lost, "%.0f").c_str(),
         MedianAndSpread(cpu, "%.3f").c_str());
  fflush(stdout);
}

void RunDoor(const Settings& settings, Transport transport, bool consolePty, const char* name) {
  Session session(settings, transport, consolePty);
  if (!session.error().empty()) {
    fprintf(stderr, "%s: %s\n", name, session.error().c_str());
    return;
  }
  std::vector<Rate> rates;
  for (int run = 0; run < settings.runs; ++run) {
    auto rate = session.ShowOnce();
    if (!rate) {
      fprintf(stderr, "%s: %s\n", name, session.error().c_str());
      break;
    }
    rates.push_back(*rate);
  }
  PrintRates(name, rates);
}

// cat(1) copies the file to the line's far end while a reader drains ours:
// MiB/s from the start of cat to the last byte read.
std::optional<double> CatOnce(const fs::path& file, size_t bytes, Transport transport) {
  LineEnds line(transport);
  Drainer drain(line.near);
  const auto start = Clock::now();
  pid_t pid = fork();
  if (pid == 0) {
    dup2(line.far, 1);
    execlp("cat", "cat", file.c_str(), static_cast<char*>(nullptr));
    _exit(127);
  }
  const bool all = drain.WaitForBytes(bytes, 60000);
  int status = 0;
  waitpid(pid, &status, 0);
  if (!all) return std::nullopt;
  return static_cast<double>(bytes) / kMiB /
         std::chrono::duration<double>(drain.lastByteAt() - start).count();
}

void RunCat(const Settings& settings) {
  const fs::path file = fs::temp_directory_path() / ("lexbench_cat_" + std::to_string(getpid()) + ".txt");
  const std::string article = ArticleText(settings.size);
  WriteWholeFile(file, article);
  const std::pair<Transport, const char*> cases[] = {{Transport::kPty, "cat to a pty"},
                                                     {Transport::kSocket, "cat to a socket"}};
  for (const auto& [transport, name] : cases) {
    std::vector<double> rates;
    for (int run = 0; run < settings.runs; ++run) {
      if (auto r = CatOnce(file, article.size(), transport)) rates.push_back(*r);
    }
    printf("%-38s %s\n", name, MedianAndSpread(rates, "%.1f").c_str());
    fflush(stdout);
  }
  std::error_code ignored;
  fs::remove(file, ignored);
}

}  // namespace
}  // namespace lex::bench

int main(int argc, char** argv) {
  using namespace lex::bench;
  signal(SIGPIPE, SIG_IGN);
  auto args = ParseArguments(
      argc, argv,
      {"local", "remote", "cat", "all", "socket-headless", "socket-screen", "pty-headless", "pty-screen"},
      {"--runs", "--size", "--examples"});
  if (!args) {
    fprintf(stderr,
            "usage: %s [local|remote|cat|all|socket-headless|socket-screen|pty-headless|pty-screen]... "
            "[--runs N] [--size BYTES] [--examples DIR]\n",
            argv[0]);
    return 2;
  }
  Settings settings;
  auto& o = args->options;
  if (o.count("--runs")) settings.runs = std::stoi(o["--runs"]);
  if (o.count("--size")) settings.size = std::stoul(o["--size"]);
  if (o.count("--examples")) settings.examples = o["--examples"];
  std::vector<std::string> what = args->words;
  if (what.empty() || std::find(what.begin(), what.end(), "all") != what.end())
    what = {"local", "remote", "cat"};
  printf("article: %zu bytes of CR LF lines, shown unpaged, %d runs; load average at start: %s\n",
         settings.size, settings.runs, LoadAverage().c_str());
  printf("%-38s %-26s %-26s %-14s %s\n", "", "MiB/s median (min-max)", "ShowFile ms", "bytes lost",
         "door CPU s/MiB");
  for (const auto& w : what) {
    if (w == "local") RunDoor(settings, Transport::kLocal, true, "local session, screen on a pty");
    const bool remote = w == "remote";
    if (remote || w == "socket-headless")
      RunDoor(settings, Transport::kSocket, false, "remote: socket, headless");
    if (remote || w == "socket-screen")
      RunDoor(settings, Transport::kSocket, true, "remote: socket, screen on a pty");
    if (remote || w == "pty-headless") RunDoor(settings, Transport::kPty, false, "remote: pty, headless");
    if (remote || w == "pty-screen") RunDoor(settings, Transport::kPty, true, "remote: pty, screen on a pty");
    if (w == "cat") RunCat(settings);
  }
  printf("load average at end: %s\n", LoadAverage().c_str());
  return 0;
}
