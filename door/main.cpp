// The door's entry: builds the kit from real devices — the sysop's terminal,
// the clock, the emulated PC with the caller's line behind its COM port — and
// runs the article door. Every way out ends with exit code 0.
#include <fcntl.h>
#include <signal.h>
#include <unistd.h>

#include <cstdlib>
#include <memory>
#include <optional>
#include <string>

#include "door/article_door.h"
#include "kit/console/terminal/terminal_console.h"
#include "kit/serial/driver.h"
#include "kit/serial/line/line_factory.h"
#include "kit/serial/pc/machine.h"
#include "kit/system/dos.h"

namespace {

lex::console::TerminalConsole* gTerminal = nullptr;
volatile sig_atomic_t gStopSignal = 0;
int gSignalPipe[2] = {-1, -1};

// SIGHUP and SIGTERM end the session as a lost carrier does: the kit notices
// the flag at its next wait and closes the door with the drop file written.
void OnStopSignal(int signal) {
  gStopSignal = signal;
  int saved = errno;
  if (gSignalPipe[1] >= 0) (void)!write(gSignalPipe[1], "!", 1);
  errno = saved;
}

void InstallSignals() {
  if (pipe(gSignalPipe) == 0) {
    for (int fd : gSignalPipe) fcntl(fd, F_SETFL, fcntl(fd, F_GETFL) | O_NONBLOCK);
    for (int fd : gSignalPipe) fcntl(fd, F_SETFD, FD_CLOEXEC);
  }
  struct sigaction sa {};
  sa.sa_handler = OnStopSignal;
  sigemptyset(&sa.sa_mask);
  sigaction(SIGHUP, &sa, nullptr);
  sigaction(SIGTERM, &sa, nullptr);
  signal(SIGPIPE, SIG_IGN);
}

// Start-up failures written into the main window before the full screen
// began are shown as plain lines, so they stay readable after the end.
void ShowWindowAsLines(const lex::console::Console& console, lex::console::PlainLines& lines) {
  for (int row = 0; row < lex::console::kRows; ++row) {
    std::string text = console.RowText(row);
    auto last = text.find_last_not_of(' ');
    if (last == std::string::npos) continue;
    text.resize(last + 1);
    auto first = text.find_first_not_of(' ');
    int colour = console.grid()[row * lex::console::kColumns + first].attr & 0x0F;
    lines.Print(text, colour, true);
  }
}

}  // namespace

int main(int argc, char** argv) {
  using namespace lex;
  InstallSignals();

  sys::RealClock clock;
  console::Console console;
  console::TerminalConsole terminal(console, clock);
  gTerminal = &terminal;
  sys::PollWait wait;
  sys::ExitRoutines exitRoutines;
  serial::pc::Machine machine(serial::pc::MachineMode::kThreaded);
  serial::SerialDriver driver(machine, exitRoutines);

  auto endpoints = serial::line::PeekCallerEndpoints();
  auto opened = terminal.Open(console::TerminalConsole::Options::FromEnvironment(endpoints.descriptors,
                                                                                 endpoints.paths));
  if (!opened.message.empty()) terminal.Print(opened.message, opened.ok ? 14 : 12, true);
  if (!opened.ok) return 0;

  DoorKit kit(clock, console, terminal, terminal, wait, exitRoutines);
  kit.commandTail = sys::CommandTail(argc, const_cast<const char* const*>(argv));
  kit.driver = &driver;
  kit.stopSignal = &gStopSignal;
  if (gSignalPipe[0] >= 0) wait.AddDescriptor(gSignalPipe[0]);
  wait.AddDescriptor(machine.EventDescriptor());
  wait.onReady = [&](int fd) {
    if (fd == machine.EventDescriptor()) machine.DrainEvents();
    if (fd == terminal.waitDescriptor()) terminal.Service();
    if (fd == gSignalPipe[0]) {
      char buf[16];
      while (read(gSignalPipe[0], buf, sizeof buf) > 0) {
      }
    }
  };

  std::string portFailure;
  kit.preparePort = [&](int comPort) {
    serial::line::LineOpenOptions lineOptions;
    lineOptions.notice = [&](const std::string& text) { terminal.Print(text, 14, true); };
    lineOptions.cancelDescriptor = gSignalPipe[0];
    auto line = serial::line::OpenCallerLine(comPort, lineOptions);
    if (!line.line) {
      portFailure = line.error;
      return;
    }
    uint16_t base = 0;
    int irq = 0;
    driver.ComGetAddress(comPort, base, irq);
    machine.AddUart(base, irq, line.line);
  };
  kit.portFailureReason = [&](int) { return portFailure; };
  kit.sessionStarted = [&] {
    auto full = terminal.EnterFullScreen();
    if (full.ok) terminal.AttachTo(wait);
  };

  int exitCode = 0;
  try {
    RunArticleDoor(kit);
  } catch (const sys::ProgramEnd& end) {
    exitCode = end.exitCode;
  }
  if (terminal.fullScreen()) {
    terminal.Refresh(true);  // the closing lines were written after the last wait
  } else {
    ShowWindowAsLines(console, terminal);
  }
  terminal.LeaveFullScreen();
  machine.Stop();
  gTerminal = nullptr;
  return exitCode;
}
