// The sysop's side of the door on a real terminal: the console grid shown in
// the alternate screen, the sysop's keys read in raw mode, plain coloured lines
// before the windows exist; or nothing at all when headless (DOOR_CONSOLE).
//
// The door's main() uses it in this order:
//   TerminalConsole terminal(console, clock);
//   auto opened = terminal.Open(TerminalConsole::Options::FromEnvironment(callerFds, callerPaths));
//   if (!opened.ok) { terminal.Print(opened.message, 12, true); return 0; }  // a note: print, go on
//   ... start-up messages and the local prompt: terminal.Print / ReadLine ...
//   terminal.EnterFullScreen();   terminal.AttachTo(pollWait);
//   ... the session; SIGTERM/SIGHUP handler: terminal.RestoreTerminalNow() ...
//   terminal.LeaveFullScreen();   (the destructor does it too)
// Whatever happens, the terminal is given back as it was found.
#pragma once
#include <termios.h>

#include <atomic>
#include <cstdint>
#include <limits>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "kit/console/console.h"
#include "kit/console/local_io.h"
#include "kit/console/terminal/console_view.h"
#include "kit/console/terminal/key_decoder.h"
#include "kit/console/terminal/wake_timer.h"
#include "kit/system/clock.h"
#include "kit/system/event_wait.h"

namespace lex::console {

// Where DOOR_CONSOLE puts the local console.
struct ConsoleSetting {
  enum class Kind { kUnset, kControllingTerminal, kHeadless, kPath, kSocket };
  Kind kind = Kind::kUnset;
  std::string path;  // kPath: the terminal device; kSocket: the socket's path
};
// Unset or empty: not named (the controlling terminal for start-up and a
// local session, when it is usable); "tty": the controlling terminal;
// "none": headless; "unix:PATH": a socket; anything else: the path of a
// terminal device.
ConsoleSetting ParseConsoleSetting(std::optional<std::string_view> value);

class TerminalConsole final : public LocalKeyboard, public PlainLines, public ShownConsole {
 public:
  struct Options {
    std::optional<std::string> doorConsole;  // the value of DOOR_CONSOLE; nullopt = unset
    // What the caller's line uses: the local console never shares a device with it.
    std::vector<int> callerDescriptors;
    std::vector<std::string> callerPaths;
    int64_t escapeTimeoutMs = KeyDecoder::kDefaultEscapeTimeoutMs;
    int64_t minRepaintMs = 15;  // repaints before a wait come no closer than this
    // Headless plain lines go here.
    int errorDescriptor = 2;
    int inputDescriptor = 0;
    // Readable when a typed line is no longer wanted (the door was told to stop); -1: none.
    int cancelDescriptor = -1;
    // Readable when the terminal's size may have changed (SIGWINCH); -1: none.
    // The console drains it and redraws for the new size before the next wait.
    int resizeDescriptor = -1;

    static Options FromEnvironment(std::vector<int> callerDescriptors = {},
                                   std::vector<std::string> callerPaths = {});
  };

  using Outcome = console::Outcome;

  TerminalConsole(Console& console, const sys::Clock& clock);
  ~TerminalConsole() override;
  TerminalConsole(const TerminalConsole&) = delete;
  TerminalConsole& operator=(const TerminalConsole&) = delete;

  // Chooses and opens the local console. Not ok: the sysop asked for a
  // terminal that cannot be used (the console is then headless); the door
  // shows the message and ends. A note when ok: the console runs headless.
  Outcome Open(const Options& options);
  bool headless() const { return fd_ < 0; }
  // The sysop's terminal (-1 when headless): where the sysop shell runs.
  int descriptor() const { return fd_; }
  // Whether the console's terminal is among these descriptors and devices
  // (a caller's line, once it is known).
  bool SharesTerminalWith(const std::vector<int>& descriptors, const std::vector<std::string>& paths) const;
  // The sysop's terminal went away (hang-up); the console is headless from now.
  bool hungUp() const { return fd_ >= 0 && view_.lost(); }

  // Alternate screen, raw mode, the grid painted. Fails only when the terminal
  // refuses raw mode; it is then given back as it was.
  Outcome EnterFullScreen();
  // Main screen, the saved terminal modes, cursor shown, colours reset. Idempotent.
  void LeaveFullScreen();
  // The same from a signal handler: only write() and tcsetattr() on prepared
  // data. Nothing is drawn or read afterwards; LeaveFullScreen() still tidies up.
  void RestoreTerminalNow() noexcept;
  bool fullScreen() const { return fullScreen_; }

  // Shows what changed in the grid. Unless forced, repaints come no closer than
  // minRepaintMs; a held-back repaint wakes waitDescriptor() when it is due.
  void Refresh(bool force = false) override;
  // Before the terminal is given back: what is held back, then one unpaced
  // frame of the grid as it is now, waiting for a slow terminal to take them,
  // but never longer than limitMs in all (a terminal that stopped reading
  // must not hold the door's exit).
  static constexpr int64_t kLastFrameLimitMs = 1000;
  void ShowLastFrame(int64_t limitMs = kLastFrameLimitMs);

  // Readable when a key came, a held-back repaint or lone-ESC decision is due,
  // or held-back output can go out; -1 when headless.
  int waitDescriptor() const override { return epollFd_; }
  // Drains what made waitDescriptor() readable: keys into the decoder, due
  // timers, held-back output.
  void Service() override;

  // LocalKeyboard: "" before the full screen and when headless.
  std::string ReadKey() override;
  // PlainLines: on the terminal's main screen (leaving the full screen first),
  // or on standard error when headless.
  void Print(std::string_view text, int colour, bool lineEnd) override;
  // A line typed in the terminal's cooked mode, or from standard input when
  // headless; "" at end of input. UTF-8 comes back as PC bytes.
  std::string ReadLine() override;

  // Output the terminal has not taken yet; nothing new is rendered meanwhile.
  size_t heldBackBytes() const { return view_.heldBackBytes(); }
  // The DOOR_CONSOLE setting the last Open() went by.
  const ConsoleSetting& setting() const { return setting_; }

 private:
  Outcome OpenTerminal(const std::string& path, bool chosenBySysop, const Options& options);
  void FollowTerminalSize();
  // Whether ReadKey may look at the terminal now (real time, not the kit's clock).
  bool KeyCheckDue();
  static constexpr int64_t kKeyCheckIntervalNs = 1'000'000;
  // In the full screen, and neither hung up nor given back by a signal handler.
  bool Live() const { return fullScreen_ && !view_.lost() && screenChanged_; }
  void CloseAll();

  Console& console_;
  const sys::Clock& clock_;
  ConsoleSetting setting_;
  ConsoleView view_{ConsoleView::Channel::kTerminal, KeyDecoder::kDefaultEscapeTimeoutMs};
  RepaintPacer pacer_;
  WakeTimer timer_;
  int errorFd_ = 2, inputFd_ = 0, cancelFd_ = -1, resizeFd_ = -1;

  int fd_ = -1;
  int epollFd_ = -1;
  int savedFlags_ = 0;
  struct termios saved_ {};
  std::atomic<bool> termiosChanged_{false};
  std::atomic<bool> screenChanged_{false};
  bool fullScreen_ = false;
  bool sizeUnknown_ = true;  // the resize descriptor spoke since the size was last asked
  int64_t lastKeyCheckNs_ = std::numeric_limits<int64_t>::min() / 2;
};

}  // namespace lex::console
