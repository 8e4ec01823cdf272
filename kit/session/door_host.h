// What the program running a door gives the kit: the caller's port behind the
// emulated PC, the local screen once a caller is on, the sysop's shell, and
// what it knows of the screens. The defaults do nothing, as a kit with no
// devices behind it needs (a purely local run, a test).
#pragma once
#include <cerrno>
#include <string>

namespace lex {

class DoorHost {
 public:
  virtual ~DoorHost() = default;
  // Called by the comm-port opening before ComOpen: puts a UART (with its
  // host line, or an absent one) behind COM n on the machine.
  virtual void PreparePort(int comPort) { (void)comPort; }
  // Where the local screen should explain a port that failed to open (the
  // host line's own reason, e.g. "COM1 (DOOR_COM1=/dev/ttyS0): No such file").
  virtual std::string PortFailureReason(int comPort) {
    (void)comPort;
    return {};
  }
  // Called once start-up has the caller: the local screen shows the windows from here.
  virtual void SessionStarted() {}
  // False while no console was named for the sysop: a caller must never reach a shell.
  virtual bool HasShell() const { return false; }
  // Runs the interactive shell `shellPath` on the sysop's terminal (given
  // back in its normal mode meanwhile, then taken again), the child's start
  // and end going through the DOS hooks, and returns when the sysop leaves
  // it: the exit status, or -1 with errno set when it could not be started.
  virtual int RunShell(const std::string& shellPath) {
    (void)shellPath;
    errno = ENOTTY;
    return -1;
  }
  // True while someone can see the local screen (the sysop's terminal or an
  // attached console). The closing dots are for watchers only.
  virtual bool LocalScreenSeen() { return true; }
  // True when someone can be at the local keyboard (a terminal, a served
  // console). A local session without one cannot start.
  virtual bool KeyboardPresent() { return true; }
  // The rows of the caller's terminal as its line tells them now (a telnet
  // window-size report, a pty's window size); 0 when unknown.
  virtual int CallerRows() { return 0; }

  // The host that does nothing.
  static DoorHost& None() {
    static DoorHost none;
    return none;
  }
};

}  // namespace lex
