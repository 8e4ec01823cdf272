// What an attached sysop's console costs: a 1 MiB article shown unpaged to a
// caller on a socket (fd:N), with the kit wired as the door's main() wires a
// served console (DOOR_CONSOLE=unix:PATH), and 0, 1 or 3 consoles attached,
// each drained as fast as it goes by a reader of its own. The time of one
// iteration runs from the start of the show until the last byte reached the
// caller. The headless run (no socket at all) is the door without any local
// screen. AttachedAgainstUnattached alternates shows with one console and
// with none in one session and reports how much slower the attached ones are.
#include <benchmark/benchmark.h>
#include <signal.h>
#include <sys/un.h>
#include <time.h>

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "bench/bench_support.h"
#include "kit/console/console.h"
#include "kit/console/terminal/console_server.h"
#include "kit/console/terminal/terminal_console.h"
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

constexpr size_t kArticleBytes = 1 << 20;
constexpr char kArticleName[] = "BIG.TXT";

fs::path Examples() { return fs::path(__FILE__).parent_path().parent_path() / "examples"; }

// lexorium-console's side, reduced to what costs the door anything: it says
// its size and reads every frame.
struct DrainedConsole {
  int fd = -1;
  std::unique_ptr<Drainer> drain;
  explicit DrainedConsole(const std::string& path) {
    sockaddr_un a{};
    a.sun_family = AF_UNIX;
    path.copy(a.sun_path, sizeof a.sun_path - 1);
    fd = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (connect(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0) return;
    WriteAll(fd, console::wire::Frame(console::wire::Type::kSize, console::wire::EncodeSize({25, 80})));
    drain = std::make_unique<Drainer>(fd);
  }
  ~DrainedConsole() {
    drain.reset();
    if (fd >= 0) close(fd);
  }
};

class ServedDoor {
 public:
  // consoles < 0: no socket, the door is simply headless.
  explicit ServedDoor(int consoles) : board_(Examples(), true) {
    article_ = ArticleText(kArticleBytes);
    WriteWholeFile(board_.dir / kArticleName, article_);
    callerDrain_ = std::make_unique<Drainer>(caller_.ours);
    const std::string lineValue = "fd:" + std::to_string(caller_.theirs);

    console::TerminalConsole::Options headless;
    headless.doorConsole = "none";
    headless.errorDescriptor = -1;
    terminal_.Open(headless);
    if (consoles >= 0) {
      auto served = server_.Open(console::ConsoleServer::Options::ForSetting(SocketPath()));
      if (!served.ok) {
        error_ = served.message;
        return;
      }
      // As AttachTo does, but the processor time the served console takes is counted.
      wait_.AddDescriptor(server_.waitDescriptor());
      wait_.AddBeforeWait([this] { Counted([this] { server_.BeforeWait(); }); });
    }
    const char* argv[] = {"console_attach_bench", "door.cfg"};
    kit_.commandTail = sys::CommandTail(2, argv);
    kit_.driver = &driver_;
    kit_.host = &host_;
    wait_.AddDescriptor(machine_.EventDescriptor());
    wait_.onReady = [this](int fd) {
      if (fd == machine_.EventDescriptor()) machine_.DrainEvents();
      if (fd == server_.waitDescriptor()) Counted([this] { server_.Service(); });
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
    std::error_code ignored;
    previousDir_ = fs::current_path(ignored);
    fs::current_path(board_.dir);
    try {
      StartDoor(kit_);
    } catch (const sys::ProgramEnd&) {
      error_ = "start-up ended the program";
      return;
    }
    SetConsoles(std::max(consoles, 0));
  }
  ~ServedDoor() {
    consoles_.clear();
    server_.Close();
    machine_.Stop();
    std::error_code ignored;
    fs::current_path(previousDir_, ignored);
  }

  const std::string& error() const { return error_; }
  size_t articleBytes() const { return article_.size(); }

  bool Show() {
    try {
      ShowFile(kit_, kArticleName, FileVariant::kAsNamed, Paging::kContinuous, AtEnd::kNothing);
      return true;
    } catch (const sys::ProgramEnd&) {
      error_ = "the session ended during the show";
      return false;
    }
  }

  // One unpaged show: the seconds from its start until the last byte reached
  // the caller, and the bytes that reached it.
  bool ShowOnce(double& seconds, uint64_t& bytes) {
    callerDrain_->WaitQuiet(100);
    const uint64_t before = callerDrain_->bytes();
    const auto start = Clock::now();
    if (!Show()) return false;
    callerDrain_->WaitQuiet(200);
    bytes = callerDrain_->bytes() - before;
    seconds = std::chrono::duration<double>(callerDrain_->lastByteAt() - start).count();
    return bytes > 0 && seconds > 0;
  }

  // Attaches or detaches consoles until `count` are attached, and waits
  // until the door has taken notice and sent them their first frame.
  void SetConsoles(int count) {
    consoles_.resize(std::min(consoles_.size(), static_cast<size_t>(count)));
    while (consoles_.size() < static_cast<size_t>(count))
      consoles_.push_back(std::make_unique<DrainedConsole>(SocketPath()));
    for (int round = 0; round < 1000 && server_.consoles() != static_cast<size_t>(count); ++round)
      wait_.WaitForEvent(10);
    if (server_.consoles() != static_cast<size_t>(count)) error_ = "consoles did not attach or detach";
    server_.Refresh(true);
  }

  // Processor time the door's thread spent serving consoles so far.
  double consoleCpuSeconds() const { return consoleCpuSeconds_; }

  uint64_t consoleBytes() const {
    uint64_t total = 0;
    for (const auto& c : consoles_)
      if (c->drain) total += c->drain->bytes();
    return total;
  }

 private:
  template <typename Work>
  void Counted(Work work) {
    timespec a{}, b{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &a);
    work();
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &b);
    consoleCpuSeconds_ +=
        static_cast<double>(b.tv_sec - a.tv_sec) + static_cast<double>(b.tv_nsec - a.tv_nsec) / 1e9;
  }

  std::string SocketPath() const { return (board_.dir / "node1.sock").string(); }

  Board board_;
  std::string article_;
  double consoleCpuSeconds_ = 0;
  std::string error_;
  fs::path previousDir_;
  SocketPair caller_;
  std::unique_ptr<Drainer> callerDrain_;
  std::vector<std::unique_ptr<DrainedConsole>> consoles_;

  sys::RealClock clock_;
  console::Console console_;
  console::TerminalConsole terminal_{console_, clock_};
  console::ConsoleServer server_{console_, clock_};
  sys::PollWait wait_;
  sys::ExitRoutines exitRoutines_;
  serial::pc::Machine machine_{serial::pc::MachineMode::kThreaded};
  serial::SerialDriver driver_{machine_, exitRoutines_};
  lex::testing::FakeHost host_;
  DoorKit kit_{clock_, console_, server_, terminal_, wait_, exitRoutines_};
};

void ShowArticle(benchmark::State& state, int consoles) {
  signal(SIGPIPE, SIG_IGN);
  ServedDoor door(consoles);
  if (!door.error().empty()) {
    state.SkipWithError(door.error().c_str());
    return;
  }
  const uint64_t before = door.consoleBytes();
  const double cpuBefore = door.consoleCpuSeconds();
  uint64_t callerBytes = 0;
  for (auto _ : state) {
    double seconds = 0;
    uint64_t bytes = 0;
    if (!door.ShowOnce(seconds, bytes)) {
      state.SkipWithError(door.error().empty() ? "nothing reached the caller" : door.error().c_str());
      return;
    }
    state.SetIterationTime(seconds);
    callerBytes += bytes;
  }
  const double shows = static_cast<double>(state.iterations());
  const double bytes = shows * static_cast<double>(door.articleBytes());
  state.SetBytesProcessed(static_cast<int64_t>(bytes));
  state.counters["MiB/s"] = benchmark::Counter(bytes / (1 << 20), benchmark::Counter::kIsRate);
  // Bytes of the article that did not reach the caller (the same with or without consoles).
  state.counters["lost/show"] = (bytes - static_cast<double>(callerBytes)) / shows;
  // What each show sent to the consoles: the frames that were coalesced.
  state.counters["console KiB/show"] = static_cast<double>(door.consoleBytes() - before) / 1024 / shows;
  // The door's own processor time for them: the part of a show's cost that
  // does not drown in the noise of a shared machine.
  state.counters["console cpu ms/show"] = (door.consoleCpuSeconds() - cpuBefore) * 1000 / shows;
}

// The comparison that matters, made robust against a busy machine: shows
// with one console attached and with none alternate in the same session (in
// turn first and second), and the median of the pairs' ratios is reported.
// The reported time is the attached one.
void AttachedAgainstUnattached(benchmark::State& state) {
  signal(SIGPIPE, SIG_IGN);
  ServedDoor door(0);
  if (!door.error().empty()) {
    state.SkipWithError(door.error().c_str());
    return;
  }
  std::vector<double> attached, unattached, ratios;
  for (auto _ : state) {
    double seconds[2] = {0, 0};
    uint64_t bytes = 0;
    const bool attachedFirst = attached.size() % 2 == 1;
    for (int consoles : {attachedFirst ? 1 : 0, attachedFirst ? 0 : 1}) {
      door.SetConsoles(consoles);
      if (!door.error().empty() || !door.ShowOnce(seconds[consoles], bytes)) {
        state.SkipWithError(door.error().empty() ? "nothing reached the caller" : door.error().c_str());
        return;
      }
    }
    unattached.push_back(seconds[0]);
    attached.push_back(seconds[1]);
    ratios.push_back(seconds[1] / seconds[0]);
    state.SetIterationTime(seconds[1]);
  }
  state.counters["attached ms"] = Summarise(attached).median * 1000;
  state.counters["unattached ms"] = Summarise(unattached).median * 1000;
  state.counters["slower %"] = (Summarise(ratios).median - 1) * 100;
}

void Headless(benchmark::State& state) { ShowArticle(state, -1); }
void Served(benchmark::State& state) { ShowArticle(state, static_cast<int>(state.range(0))); }

BENCHMARK(AttachedAgainstUnattached)->Unit(benchmark::kMillisecond)->UseManualTime()->Iterations(31);
BENCHMARK(Headless)->Unit(benchmark::kMillisecond)->UseManualTime()->Iterations(15);
BENCHMARK(Served)
    ->ArgName("consoles")
    ->Arg(0)
    ->Arg(1)
    ->Arg(3)
    ->Unit(benchmark::kMillisecond)
    ->UseManualTime()
    ->Iterations(15);

}  // namespace
}  // namespace lex::bench
