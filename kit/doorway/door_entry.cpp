#include "kit/doorway/door_entry.h"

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

#include "kit/console/terminal/console_server.h"
#include "kit/console/terminal/run_shell.h"
#include "kit/console/terminal/terminal_console.h"
#include "kit/doorway/close_door.h"
#include "kit/doorway/machine_wait.h"
#include "kit/doorway/start_door.h"
#include "kit/serial/driver.h"
#include "kit/serial/line/line_factory.h"
#include "kit/serial/pc/machine.h"
#include "kit/session/board_options.h"
#include "kit/system/dos.h"
#include "kit/system/dos_files.h"
#include "kit/system/inherited_descriptors.h"
#include "kit/system/node_placeholder.h"
#include "kit/system/session_log.h"
#include "kit/system/write_all.h"

namespace lex {

namespace {

volatile sig_atomic_t gStopSignal = 0;
int gSignalPipe[2] = {-1, -1};
int gResizePipe[2] = {-1, -1};  // SIGWINCH: the sysop's terminal changed size

// SIGHUP, SIGTERM and SIGINT end the session as a lost carrier does: the kit
// notices the flag at its next wait and closes the door with the drop file
// written. SIGHUP, the kernel's or a board's, is the caller hanging up;
// SIGTERM and SIGINT are the board stopping the door.
void OnStopSignal(int signal) {
  gStopSignal = signal;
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
  sa.sa_handler = OnStopSignal;
  sigemptyset(&sa.sa_mask);
  for (int stop : {SIGHUP, SIGTERM, SIGINT}) sigaction(stop, &sa, nullptr);
  // A resize interrupts nothing: the terminal console hears of it through the pipe.
  struct sigaction resize {};
  resize.sa_handler = OnResize;
  resize.sa_flags = SA_RESTART;
  sigemptyset(&resize.sa_mask);
  sigaction(SIGWINCH, &resize, nullptr);
  signal(SIGPIPE, SIG_IGN);
  // A board may start the door with these blocked (the mask is inherited):
  // unblocked, a stop signal always reaches it, one sent before it ran included.
  sigset_t handled;
  sigemptyset(&handled);
  for (int heard : {SIGHUP, SIGTERM, SIGINT, SIGWINCH}) sigaddset(&handled, heard);
  sigprocmask(SIG_UNBLOCK, &handled, nullptr);
  return failure;
}

// Start-up failures written into the main window before the full screen
// began are shown as plain lines, so they stay readable after the end. A row
// filled to the last column went on in the next: they are one line again, so
// that a file or a wider terminal gets the message whole.
void ShowWindowAsLines(const console::Console& console, console::PlainLines& lines) {
  std::string text;
  int colour = 7;
  for (int row = 0; row < console::kRows; ++row) {
    std::string rowText = console.RowText(row);
    const bool wrapped = rowText.size() == console::kColumns && rowText.back() != ' ';
    auto last = rowText.find_last_not_of(' ');
    if (last != std::string::npos) {
      rowText.resize(last + 1);
      if (text.empty()) {
        auto first = rowText.find_first_not_of(' ');
        colour = console.grid()[row * console::kColumns + first].attr & 0x0F;
      }
      text += rowText;
    }
    if (wrapped && row + 1 < console::kRows) continue;
    if (!text.empty()) lines.Print(text, colour, true);
    text.clear();
  }
}

// What the caller's line will use, peeked before start-up so the local
// console keeps off it: LINE: stands for whichever port the drop file names.
serial::line::CallerEndpoints PeekEndpoints(const CommandLine& command) {
  return serial::line::PeekCallerEndpoints([&](const std::string& name) -> std::optional<std::string> {
    if (command.line) return command.line;
    const char* value = std::getenv(name.c_str());
    return value ? std::optional<std::string>(value) : std::nullopt;
  });
}

// The real devices behind the kit: the sysop's terminal or a served console,
// the emulated PC with the caller's line behind its COM port.
class ProgramHost final : public DoorHost {
 public:
  ProgramHost(DoorKit& kit, sys::PollWait& wait, console::TerminalConsole& terminal,
              console::ConsoleServer& server, serial::pc::Machine& machine, serial::SerialDriver& driver,
              console::TerminalConsole::Options& consoleOptions, const sys::InheritedDescriptors& inherited,
              const console::ConsoleSetting& place, std::optional<std::string> consolePattern)
      : kit_(kit),
        wait_(wait),
        terminal_(terminal),
        server_(server),
        machine_(machine),
        driver_(driver),
        consoleOptions_(consoleOptions),
        inherited_(inherited),
        consolePattern_(std::move(consolePattern)) {
    served_ = place.kind == console::ConsoleSetting::Kind::kSocket;
    // Only a console the sysop named shows a remote session or runs a shell.
    named_ = place.kind != console::ConsoleSetting::Kind::kUnset;
  }

  bool served() const { return served_; }
  bool sessionStarted() const { return sessionStarted_; }

  void PreparePort(int comPort) override {
    serial::line::LineOpenOptions lineOptions;
    lineOptions.notice = [this](const std::string& text) { terminal_.Print(text, 14, true); };
    lineOptions.cancelDescriptor = gSignalPipe[0];
    lineOptions.inherited = &inherited_;
    lineOptions.source = CallerLineSource(kit_, comPort);
    const auto value = CallerLineFor(kit_, comPort);
    kit_.lineInUse = "COM" + std::to_string(comPort) + " " +
                     (value ? *value : std::string("stdio (nothing names the line)"));
    auto line = serial::line::OpenCallerLine(comPort, value, lineOptions);
    if (!line.line) {
      portFailure_ = line.error;
      return;
    }
    if (terminal_.SharesTerminalWith(line.descriptors, line.paths)) {
      // The caller turned out to be on the console's terminal: a console the
      // sysop named cannot be, one nobody named gives way.
      if (named_) {
        portFailure_ =
            "COM" + std::to_string(comPort) + ": the caller's line is the terminal DOOR_CONSOLE names";
        return;
      }
      consoleOptions_.doorConsole = "none";
      terminal_.Open(consoleOptions_);
    }
    callerLine_ = line.line;
    openedRows_ = line.screenRows;
    uint16_t base = 0;
    int irq = 0;
    driver_.ComGetAddress(comPort, base, irq);
    machine_.AddUart(base, irq, line.line);
  }

  std::string PortFailureReason(int) override { return portFailure_; }

  void SessionStarted() override {
    if (consolePattern_) {
      // The node is known: the console named for it opens now.
      const std::string value = sys::WithNode(*consolePattern_, static_cast<int>(kit_.session.nodeNumber));
      consoleOptions_.doorConsole = value;
      std::string failure;
      if (served_) {
        auto serving = server_.Open(
            console::ConsoleServer::Options::ForSetting(console::ParseConsoleSetting(value).path));
        if (serving.ok)
          server_.AttachTo(wait_);
        else
          failure = serving.message;
      } else if (auto shown = terminal_.Open(consoleOptions_); !shown.ok) {
        failure = shown.message;
      }
      if (!failure.empty()) {
        terminal_.Print(failure, 12, true);
        kit_.Log("start-up failed: " + failure);
        sys::EndProgram(kit_.exitRoutines, 0);
      }
    }
    sessionStarted_ = true;
    if (!named_ && !IsLocal(kit_.session)) {
      // A remote session shows no screen the sysop did not name: the
      // controlling terminal may be the caller's, or the board's own.
      consoleOptions_.doorConsole = "none";
      terminal_.Open(consoleOptions_);
    }
    auto full = terminal_.EnterFullScreen();
    if (full.ok) terminal_.AttachTo(wait_);
  }

  bool HasShell() const override { return served_ || named_; }

  int RunShell(const std::string& shellPath) override {
    if (served_) {
      // F5 from an attached console: the shell runs on that console's terminal
      // while the door waits for its end (or for the console to go away).
      int status = 0, error = 0;
      std::error_code ignored;
      const std::string folder = std::filesystem::current_path(ignored).string();
      machine_.Execute([&] {
        status = server_.RunShell(shellPath, folder, gSignalPipe[0]);
        error = errno;
      });
      errno = error;
      return status;
    }
    // F5 at the sysop's own terminal: it is given back in its normal mode for the shell.
    int tty = terminal_.descriptor();
    if (tty < 0) {
      errno = ENOTTY;
      return -1;
    }
    terminal_.LeaveFullScreen();
    int status = -1, error = 0;
    machine_.Execute([&] {  // INT 21h 4B00h: the driver sees the child start and end
      status = console::RunInteractiveShell(tty, shellPath);
      error = errno;
    });
    terminal_.EnterFullScreen();
    errno = error;
    return status;
  }

  bool KeyboardPresent() override { return served_ || !terminal_.headless(); }

  bool LocalScreenSeen() override {
    return (terminal_.fullScreen() && !terminal_.hungUp()) || server_.consoles() > 0;
  }

  // A telnet caller may report its window at any time; a pty's size is known at the opening.
  int CallerRows() override {
    if (!callerLine_) return 0;
    serial::pc::GateLock hold(machine_.Gate());
    const int reported = callerLine_->ScreenRows();
    return reported > 0 ? reported : openedRows_;
  }

 private:
  DoorKit& kit_;
  sys::PollWait& wait_;
  console::TerminalConsole& terminal_;
  console::ConsoleServer& server_;
  serial::pc::Machine& machine_;
  serial::SerialDriver& driver_;
  console::TerminalConsole::Options& consoleOptions_;
  const sys::InheritedDescriptors& inherited_;
  const std::optional<std::string> consolePattern_;  // DOOR_CONSOLE or CONSOLE: holding {node}
  bool served_ = false;
  bool named_ = false;
  bool sessionStarted_ = false;
  std::string portFailure_;
  std::shared_ptr<serial::line::Line> callerLine_;
  int openedRows_ = 0;
};

}  // namespace

int RunDoor(int argc, const char* const* argv, const DoorProgram& program) {
  // Before the door opens anything of its own: what the board passed.
  const auto inherited = sys::InheritedDescriptors::Snapshot();
  const CommandLine command = ReadCommandLine(argc, argv);
  if (command.help) {
    sys::WriteAll(1, program.help);
    return 0;
  }
  if (command.version) {
    sys::WriteAll(1, program.name + " " + program.version + "\n");
    return 0;
  }
  if (!command.error.empty()) {
    // A word the door does not know: nothing is read or written.
    sys::WriteAll(2, command.error + "\n");
    return 0;
  }
  const std::string signalFailure = InstallSignals();
  auto logOpened = sys::OpenSessionLog(command.log, std::getenv("DOOR_LOG"));
  const auto log = std::move(logOpened.log);

  sys::RealClock clock;
  console::Console console;
  console::TerminalConsole terminal(console, clock);
  console::ConsoleServer server(console, clock);
  sys::PollWait wait;
  sys::ExitRoutines exitRoutines;
  serial::pc::Machine machine(serial::pc::MachineMode::kThreaded);
  serial::SerialDriver driver(machine, exitRoutines);

  auto endpoints = PeekEndpoints(command);
  auto consoleOptions =
      console::TerminalConsole::Options::FromEnvironment(endpoints.descriptors, endpoints.paths);
  if (command.console) consoleOptions.doorConsole = command.console;  // CONSOLE: wins, as LINE: does
  consoleOptions.cancelDescriptor = gSignalPipe[0];  // a stop signal ends the local prompt's wait
  consoleOptions.resizeDescriptor = gResizePipe[0];
  // A console named per node ({node}) opens once the drop file gave the node;
  // until then messages go to standard error.
  const std::optional<std::string> consolePattern =
      consoleOptions.doorConsole && sys::HasNodePlaceholder(*consoleOptions.doorConsole)
          ? consoleOptions.doorConsole
          : std::nullopt;
  if (consolePattern) consoleOptions.doorConsole = "none";
  auto opened = terminal.Open(consoleOptions);
  // DOOR_CONSOLE=unix:PATH: the screen and keys are served on a socket; the
  // door's own side is headless (messages before the windows go to stderr).
  const console::ConsoleSetting place =
      consolePattern ? console::ParseConsoleSetting(*consolePattern) : terminal.setting();
  const bool served = place.kind == console::ConsoleSetting::Kind::kSocket;
  const bool named = place.kind != console::ConsoleSetting::Kind::kUnset;
  if (!opened.message.empty()) terminal.Print(opened.message, opened.ok ? 14 : 12, true);
  if (!opened.ok) {
    if (log) log->Write("start-up failed: " + opened.message);
    return 0;
  }
  if (!log) {
    terminal.Print(logOpened.error, 12, true);
    return 0;
  }
  if (!logOpened.notice.empty() && named && !served) terminal.Print(logOpened.notice, 14, true);
  if (served && !consolePattern) {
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
  ProgramHost host(kit, wait, terminal, server, machine, driver, consoleOptions, inherited, place,
                   consolePattern);
  kit.host = &host;
  kit.commandTail = command.tail;
  kit.dropFileOption = command.dropFile;
  kit.lineOption = command.line;
  kit.rowsOption = command.rows;
  kit.inherited = &inherited;
  kit.log = log.get();
  kit.driver = &driver;
  kit.stopSignal = &gStopSignal;
  if (gSignalPipe[0] >= 0) wait.AddDescriptor(gSignalPipe[0]);
  JoinMachineToWait(wait, machine);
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
  if (served && !consolePattern) server.AttachTo(wait);

  int exitCode = 0;
  try {
    RunSession(kit, [&] { program.body(kit); });
  } catch (const sys::ProgramEnd& end) {
    exitCode = end.exitCode;
  }
  if (terminal.fullScreen()) {
    terminal.ShowLastFrame();  // the closing lines were written after the last wait
  } else if (!host.sessionStarted()) {
    // Only start-up failures: once a caller is on, standard error may be the caller's own line.
    ShowWindowAsLines(console, terminal);
  }
  terminal.LeaveFullScreen();
  server.Close();  // attached consoles get the last frame
  machine.Stop();
  return exitCode;
}

}  // namespace lex
