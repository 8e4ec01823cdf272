// The door's entry: builds the kit from real devices — the sysop's terminal,
// the clock, the emulated PC with the caller's line behind its COM port — and
// runs the article door. Every way out ends with exit code 0.
#include <fcntl.h>
#include <signal.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>

#include "door/article_door.h"
#include "kit/console/terminal/console_server.h"
#include "kit/console/terminal/run_shell.h"
#include "kit/console/terminal/terminal_console.h"
#include "kit/doorway/close_door.h"
#include "kit/doorway/start_door.h"
#include "kit/serial/driver.h"
#include "kit/serial/line/line_factory.h"
#include "kit/serial/pc/machine.h"
#include "kit/session/board_options.h"
#include "kit/system/dos.h"
#include "kit/system/dos_files.h"
#include "kit/system/inherited_descriptors.h"
#include "kit/system/session_log.h"
#include "kit/system/write_all.h"

namespace {

lex::console::TerminalConsole* gTerminal = nullptr;
volatile sig_atomic_t gStopSignal = 0;
int gSignalPipe[2] = {-1, -1};
int gResizePipe[2] = {-1, -1};  // SIGWINCH: the sysop's terminal changed size

// SIGHUP and SIGTERM end the session as a lost carrier does: the kit notices
// the flag at its next wait and closes the door with the drop file written.
// The kernel's own SIGHUP is the controlling terminal hanging up, which on a
// board that runs the door on the caller's pty is the caller leaving; a
// board's kill() is a stop.
void OnStopSignal(int signal, siginfo_t* info, void*) {
  const bool hangUp = signal == SIGHUP && info && info->si_code == SI_KERNEL;
  gStopSignal = hangUp ? lex::kTerminalHungUp : signal;
  int saved = errno;
  if (gSignalPipe[1] >= 0) (void)!write(gSignalPipe[1], "!", 1);
  errno = saved;
}

void OnResize(int) {
  int saved = errno;
  if (gResizePipe[1] >= 0) (void)!write(gResizePipe[1], "!", 1);
  errno = saved;
}

// Without its pipes a stop signal could not wake the door's waits: the
// reason (empty when both were made) is a start-up failure.
std::string InstallSignals() {
  std::string failure;
  for (int* ends : {gSignalPipe, gResizePipe}) {
    if (pipe2(ends, O_NONBLOCK | O_CLOEXEC) != 0) {
      ends[0] = ends[1] = -1;
      if (failure.empty()) failure = std::string("cannot create the signal pipes: ") + std::strerror(errno);
    }
  }
  struct sigaction sa {};
  sa.sa_sigaction = OnStopSignal;
  sa.sa_flags = SA_SIGINFO;
  sigemptyset(&sa.sa_mask);
  sigaction(SIGHUP, &sa, nullptr);
  sigaction(SIGTERM, &sa, nullptr);
  // A resize interrupts nothing: the terminal console hears of it through the pipe.
  struct sigaction resize {};
  resize.sa_handler = OnResize;
  resize.sa_flags = SA_RESTART;
  sigemptyset(&resize.sa_mask);
  sigaction(SIGWINCH, &resize, nullptr);
  signal(SIGPIPE, SIG_IGN);
  return failure;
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

constexpr const char* kHelp =
    "Usage: lexorium CONFIG [OPTION]...\n"
    "Lexorium, an article reader door for BBSes, run by the board for one caller.\n"
    "\n"
    "CONFIG is the door's configuration file (line 1: the drop file; 2: the board's\n"
    "name; 3, 4: the sysop's first and last name; then ten articles and titles).\n"
    "\n"
    "Options, in any order and any case:\n"
    "  DROPFILE:path      the drop file, in place of configuration line 1\n"
    "  LINE:value         the caller's line: stdio, fd:N, a device path, tcp:HOST:PORT,\n"
    "                     unix:PATH or listen:[HOST:]PORT, with ,telnet for raw telnet\n"
    "  LOG:path           append the session log to this file (default: syslog)\n"
    "  LOCAL              a local session: the sysop types the caller's name\n"
    "  DOORSYS, DOOR32, RBBS, WILDCAT, PCB121, PCB122\n"
    "                     the drop file's kind (otherwise from its name)\n"
    "  TELNET             the socket DOOR32.SYS names carries raw telnet\n"
    "  LOCKED:n           the speed the port is locked at\n"
    "  IRQ=n ADDR=&Hhhh   the port's interrupt line and base address\n"
    "  PS2, NETWORK\n"
    "  --help             show this help and exit\n"
    "  --version          show the version and exit\n"
    "\n"
    "Environment: DOOR_COMn (the line behind COMn), DOOR_CONSOLE (the sysop's\n"
    "screen), DOOR_LOG (the log file). Every way out, start-up failures included,\n"
    "ends with exit code 0; the log tells what happened. See lexorium(1).\n";

void WriteOut(const std::string& text) { lex::sys::WriteAll(1, text); }

// What the caller's line will use, peeked before start-up so the local
// console keeps off it: LINE: stands for whichever port the drop file names.
lex::serial::line::CallerEndpoints PeekEndpoints(const lex::CommandLine& command) {
  return lex::serial::line::PeekCallerEndpoints([&](const std::string& name) -> std::optional<std::string> {
    if (command.line) return command.line;
    const char* value = std::getenv(name.c_str());
    return value ? std::optional<std::string>(value) : std::nullopt;
  });
}

}  // namespace

int main(int argc, char** argv) {
  using namespace lex;
  // Before the door opens anything of its own: what the board passed.
  const auto inherited = sys::InheritedDescriptors::Snapshot();
  const CommandLine command = ReadCommandLine(argc, const_cast<const char* const*>(argv));
  if (command.help) {
    WriteOut(kHelp);
    return 0;
  }
  if (command.version) {
    WriteOut("lexorium " LEX_VERSION "\n");
    return 0;
  }
  const std::string signalFailure = InstallSignals();
  const auto log = sys::OpenSessionLog(command.log, std::getenv("DOOR_LOG"));

  sys::RealClock clock;
  console::Console console;
  console::TerminalConsole terminal(console, clock);
  gTerminal = &terminal;
  console::ConsoleServer server(console, clock);
  sys::PollWait wait;
  sys::ExitRoutines exitRoutines;
  serial::pc::Machine machine(serial::pc::MachineMode::kThreaded);
  serial::SerialDriver driver(machine, exitRoutines);

  auto endpoints = PeekEndpoints(command);
  auto consoleOptions =
      console::TerminalConsole::Options::FromEnvironment(endpoints.descriptors, endpoints.paths);
  consoleOptions.cancelDescriptor = gSignalPipe[0];  // a stop signal ends the local prompt's wait
  consoleOptions.resizeDescriptor = gResizePipe[0];
  auto opened = terminal.Open(consoleOptions);
  // DOOR_CONSOLE=unix:PATH: the screen and keys are served on a socket; the
  // door's own side is headless (messages before the windows go to stderr).
  const console::ConsoleSetting place = terminal.setting();
  const bool served = place.kind == console::ConsoleSetting::Kind::kSocket;
  // Only a console the sysop named shows a remote session or runs a shell.
  const bool named = place.kind != console::ConsoleSetting::Kind::kUnset;
  if (!opened.message.empty()) terminal.Print(opened.message, opened.ok ? 14 : 12, true);
  if (!opened.ok) {
    log->Write("start-up failed: " + opened.message);
    return 0;
  }
  if (served) {
    auto serving = server.Open(console::ConsoleServer::Options::ForSetting(place.path));
    if (!serving.ok) {
      terminal.Print(serving.message, 12, true);
      log->Write("start-up failed: " + serving.message);
      return 0;
    }
  }

  // What the door asked the system for and was refused ends it here, with the reason.
  for (const std::string& failure : {signalFailure, machine.failure()}) {
    if (failure.empty()) continue;
    terminal.Print(failure, 12, true);
    log->Write("start-up failed: " + failure);
    return 0;
  }

  console::LocalKeyboard& keyboard = served ? static_cast<console::LocalKeyboard&>(server) : terminal;
  DoorKit kit(clock, console, keyboard, terminal, wait, exitRoutines);
  kit.commandTail = command.tail;
  kit.dropFileOption = command.dropFile;
  kit.lineOption = command.line;
  kit.inherited = &inherited;
  kit.log = log.get();
  kit.driver = &driver;
  kit.stopSignal = &gStopSignal;
  if (gSignalPipe[0] >= 0) wait.AddDescriptor(gSignalPipe[0]);
  wait.AddDescriptor(machine.EventDescriptor());
  wait.AddBeforeWait([&machine] { machine.BeforeMainWaits(); });
  wait.onReady = [&](int fd) {
    if (fd == machine.EventDescriptor()) machine.DrainEvents();
    if (fd == terminal.waitDescriptor()) terminal.Service();
    if (fd == server.waitDescriptor()) server.Service();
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
    lineOptions.inherited = &inherited;
    const auto value = CallerLineFor(kit, comPort);
    kit.lineInUse = "COM" + std::to_string(comPort) + " " +
                    (value ? *value : std::string("stdio (nothing names the line)"));
    auto line = serial::line::OpenCallerLine(comPort, value, lineOptions);
    if (!line.line) {
      portFailure = line.error;
      return;
    }
    if (terminal.SharesTerminalWith(line.descriptors, line.paths)) {
      // The caller turned out to be on the console's terminal: a console the
      // sysop named cannot be, one nobody named gives way.
      if (named) {
        portFailure =
            "COM" + std::to_string(comPort) + ": the caller's line is the terminal DOOR_CONSOLE names";
        return;
      }
      consoleOptions.doorConsole = "none";
      terminal.Open(consoleOptions);
    }
    // A telnet caller may report its window at any time; a pty's size is known at the opening.
    kit.callerRows = [&machine, callerLine = line.line, openedRows = line.screenRows] {
      serial::pc::GateLock hold(machine.Gate());
      const int reported = callerLine->ScreenRows();
      return reported > 0 ? reported : openedRows;
    };
    uint16_t base = 0;
    int irq = 0;
    driver.ComGetAddress(comPort, base, irq);
    machine.AddUart(base, irq, line.line);
  };
  kit.portFailureReason = [&](int) { return portFailure; };
  if (served) {
    server.AttachTo(wait);
    // F5 from an attached console: the shell runs on that console's terminal
    // while the door waits for its end (or for the console to go away).
    kit.runShell = [&](const std::string& shellPath) {
      int status = 0, error = 0;
      std::error_code ignored;
      const std::string folder = std::filesystem::current_path(ignored).string();
      machine.Execute([&] {
        status = server.RunShell(shellPath, folder, gSignalPipe[0]);
        error = errno;
      });
      errno = error;
      return status;
    };
  } else if (named) {
    // F5 at the sysop's own terminal: it is given back in its normal mode for the shell.
    kit.runShell = [&](const std::string& shellPath) {
      int tty = terminal.descriptor();
      if (tty < 0) {
        errno = ENOTTY;
        return -1;
      }
      terminal.LeaveFullScreen();
      int status = -1, error = 0;
      machine.Execute([&] {  // INT 21h 4B00h: the driver sees the child start and end
        status = console::RunInteractiveShell(tty, shellPath);
        error = errno;
      });
      terminal.EnterFullScreen();
      errno = error;
      return status;
    };
  }
  bool sessionStarted = false;
  kit.sessionStarted = [&] {
    sessionStarted = true;
    if (!named && !IsLocal(kit.session)) {
      // A remote session shows no screen the sysop did not name: the
      // controlling terminal may be the caller's, or the board's own.
      consoleOptions.doorConsole = "none";
      terminal.Open(consoleOptions);
    }
    auto full = terminal.EnterFullScreen();
    if (full.ok) terminal.AttachTo(wait);
  };

  kit.localScreenSeen = [&] {
    return (terminal.fullScreen() && !terminal.hungUp()) || server.consoles() > 0;
  };

  int exitCode = 0;
  try {
    RunSession(kit, [&] { RunArticleDoor(kit); });
  } catch (const sys::ProgramEnd& end) {
    exitCode = end.exitCode;
  }
  if (terminal.fullScreen()) {
    terminal.ShowLastFrame();  // the closing lines were written after the last wait
  } else if (!sessionStarted) {
    // Only start-up failures: once a caller is on, standard error may be the caller's own line.
    ShowWindowAsLines(console, terminal);
  }
  terminal.LeaveFullScreen();
  server.Close();  // attached consoles get the last frame
  machine.Stop();
  gTerminal = nullptr;
  return exitCode;
}
