// Everything a kit routine may reach: the session record and the objects
// below it (clock, console, sysop keys, the waiting primitive, the driver).
// The kit's entry builds one from real devices; tests build one from fakes.
#pragma once
#include <array>
#include <csignal>
#include <cstdint>
#include <cstdlib>
#include <deque>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "kit/console/console.h"
#include "kit/console/local_io.h"
#include "kit/session/door_host.h"
#include "kit/session/door_session.h"
#include "kit/session/session_end.h"
#include "kit/system/clock.h"
#include "kit/system/event_wait.h"
#include "kit/system/inherited_descriptors.h"
#include "kit/system/program.h"
#include "kit/system/session_log.h"

namespace lex {

namespace serial {
class SerialDriver;
}

// What the input room hands down to the rooms below it: line input for the
// output room's prompts; what a sysop key read outside the input loop does
// (F8 acts at once, the others wait in heldKeys); and what to look at while
// the caller's ring stays full (the time left, the sysop's keys), which may
// end the session.
class InputHooks {
 public:
  virtual ~InputHooks() = default;
  virtual void GetInput(std::string_view prompt, int lineFeeds, int maxLen, int promptColour) {
    (void)prompt, (void)lineFeeds, (void)maxLen, (void)promptColour;
  }
  virtual bool IsSysopKey(std::string_view key) {
    (void)key;
    return false;
  }
  virtual void TakeSysopKey(const std::string& key) { (void)key; }
  virtual void WhileRingFull() {}
};

struct DoorKit {
  DoorKit(sys::Clock& clock, console::Console& console, console::LocalKeyboard& keyboard,
          console::PlainLines& lines, sys::EventWait& wait, sys::ExitRoutines& exitRoutines)
      : clock(clock),
        console(console),
        keyboard(keyboard),
        lines(lines),
        wait(wait),
        exitRoutines(exitRoutines) {}

  DoorSession session;
  sys::Clock& clock;
  console::Console& console;
  console::LocalKeyboard& keyboard;
  console::PlainLines& lines;  // start-up messages and the local prompt
  sys::EventWait& wait;
  sys::ExitRoutines& exitRoutines;
  serial::SerialDriver* driver = nullptr;  // set when a remote session's machine exists
  // What the program gives the kit (the port, the local screen, the shell).
  DoorHost* host = &DoorHost::None();
  // Set (to the signal's number) by SIGHUP, SIGTERM or SIGINT: the session
  // ends as on a lost carrier. SIGHUP (or kTerminalHungUp) is the caller's
  // line hanging up, the others the board stopping the door.
  volatile std::sig_atomic_t* stopSignal = nullptr;
  // What ends the session: set by whatever starts the closing; a hang-up or
  // a stop signal during a closing replaces it, and the closing hurries.
  SessionEnd sessionEnd = SessionEnd::kRunning;
  // What started the closing, for the log (a hang-up while a time-up closes
  // is still a time-up), with the stop signal's number when it was one.
  SessionEnd firstEnd = SessionEnd::kRunning;
  int endSignal = 0;
  void EndSession(SessionEnd why, int signal = 0) {
    sessionEnd = why;
    if (firstEnd != SessionEnd::kRunning) return;
    firstEnd = why;
    endSignal = signal;
  }
  bool dropFileWritten = false;  // the closing writes it once, however often it starts
  // Local keys read while output waited for room on the caller's line, not yet handled.
  std::deque<std::string> heldKeys;
  // Line input's maxLen for a single key (0 is no limit, n > 0 at most n characters).
  static constexpr int kOneKey = -1;
  // What the input room hands down to the rooms below it, which may not call
  // it (InstallInput sets it; the default does nothing).
  std::unique_ptr<InputHooks> input = std::make_unique<InputHooks>();
  // When line input last waited, or looked in on the wait while the caller kept it busy.
  int64_t inputLookedInMs = 0;
  // What the status line showed when last drawn (its items, and the stamps
  // of its two rows once drawn), so that a text which changes none of it does
  // not draw it again.
  struct StatusShown {
    using Numbers = std::array<double, 12>;
    bool drawn = false;
    Numbers numbers{};
    std::array<std::string, 4> texts;
    std::array<uint64_t, 2> rowStamps{};
  } statusShown;

  // The command tail as the door was given it (see sys::CommandTail), less
  // the board's words DROPFILE:, LINE: and LOG:, whose values follow.
  std::string commandTail;
  std::optional<std::string> dropFileOption;  // DROPFILE:path
  std::optional<std::string> lineOption;      // LINE:value
  // ROWS:n, the caller's screen length as the board knows it: it stands in
  // for the drop file's (which is written back unchanged).
  std::optional<int> rowsOption;
  bool telnetOption = false;  // TELNET: a socket DOOR32.SYS names carries raw telnet
  // The environment the line's DOOR_COMn is read from.
  std::function<std::optional<std::string>(const std::string& name)> environment =
      [](const std::string& name) -> std::optional<std::string> {
    const char* value = std::getenv(name.c_str());
    return value ? std::optional<std::string>(value) : std::nullopt;
  };
  // The descriptors the board passed, taken before the door opened any; null: none known.
  const sys::InheritedDescriptors* inherited = nullptr;
  // The caller's line as DOOR32.SYS names it (LINE: and DOOR_COMn win).
  std::optional<std::string> dropFileLine;
  // What the session's line is, for the log ("COM1 stdio"); set when the port is prepared.
  std::string lineInUse;

  // The session log; null: none.
  sys::SessionLog* log = nullptr;
  void Log(std::string_view event) {
    if (log) log->Write(event);
  }
  // Command-line options whose effect comes at the port opening.
  std::string irqToken;      // "IRQ=n" or ""
  std::string addressToken;  // "ADDR=&Hhhh" or ""
  bool usePs2Ports = false;
  // The configuration file, open after StartDoor until the door has read its lines.
  std::vector<std::string> configLines;
  std::size_t configNext = 0;  // index of the next unread configuration line
};

}  // namespace lex
