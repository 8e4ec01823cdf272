// Everything a kit routine may reach: the session record and the objects
// below it (clock, console, sysop keys, the waiting primitive, the driver).
// main() builds one from real devices; tests build one from fakes.
#pragma once
#include <array>
#include <csignal>
#include <cstdint>
#include <deque>
#include <functional>
#include <vector>
#include <string>

#include "kit/console/console.h"
#include "kit/console/local_io.h"
#include "kit/session/door_session.h"
#include "kit/system/clock.h"
#include "kit/system/event_wait.h"
#include "kit/system/program.h"

namespace lex {

namespace serial {
class SerialDriver;
}

struct DoorKit {
  DoorKit(sys::Clock& clock, console::Console& console, console::LocalKeyboard& keyboard,
          console::PlainLines& lines, sys::EventWait& wait, sys::ExitRoutines& exitRoutines)
      : clock(clock), console(console), keyboard(keyboard), lines(lines), wait(wait), exitRoutines(exitRoutines) {}

  DoorSession session;
  sys::Clock& clock;
  console::Console& console;
  console::LocalKeyboard& keyboard;
  console::PlainLines& lines;  // start-up messages and the local prompt
  sys::EventWait& wait;
  sys::ExitRoutines& exitRoutines;
  serial::SerialDriver* driver = nullptr;  // set when a remote session's machine exists
  // Called by the comm-port opening before ComOpen: puts a UART (with its host
  // line, or an absent one) behind COM n on the machine and sets `driver`.
  // Unset in purely local runs.
  std::function<void(int comPort)> preparePort;
  // Where the local screen should explain a port that failed to open (the
  // host line's own reason, e.g. "COM1 (DOOR_COM1=/dev/ttyS0): No such file").
  std::function<std::string(int comPort)> portFailureReason;
  // Called once start-up has the caller: the local screen shows the windows from here.
  std::function<void()> sessionStarted;
  // The sysop shell: runs the interactive shell `shellPath` on the sysop's
  // terminal (given back in its normal mode meanwhile, then taken again), the
  // child's start and end going through the DOS hooks (INT 21h 4B00h), and
  // returns when the sysop leaves it: the exit status, or -1 with errno set
  // when the shell could not be started. Unset: there is no local terminal.
  std::function<int(const std::string& shellPath)> runShell;
  // Set (to the signal's number) by SIGHUP or SIGTERM: the session ends as on a lost carrier.
  volatile std::sig_atomic_t* stopSignal = nullptr;
  // Local keys read while output waited for room on the caller's line, not yet handled.
  std::deque<std::string> heldKeys;
  // When line input last waited, or looked in on the wait while the caller kept it busy.
  int64_t inputLookedInMs = 0;
  // What the status line showed when last drawn (its items and its cells), so
  // that a text which changes none of it does not draw it again.
  struct StatusShown {
    std::string items, next;
    std::array<console::Cell, 2 * console::kColumns> cells{};
  } statusShown;

  // The command tail as the door was given it (see sys::CommandTail).
  std::string commandTail;
  // Command-line options whose effect comes at the port opening.
  std::string irqToken;      // "IRQ=n" or ""
  std::string addressToken;  // "ADDR=&Hhhh" or ""
  bool usePs2Ports = false;
  // The configuration file, open after StartDoor until the door has read its lines.
  std::vector<std::string> configLines;
  std::size_t configNext = 0;  // index of the next unread configuration line
};

}  // namespace lex
