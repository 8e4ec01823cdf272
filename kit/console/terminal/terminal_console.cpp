#include "kit/console/terminal/terminal_console.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/epoll.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>

#include "kit/system/ascii_text.h"
#include "kit/system/cp437.h"
#include "kit/system/write_all.h"

namespace lex::console {

namespace {

constexpr int kWriteTimeoutMs = 500;  // a terminal that takes longer than this to accept a line is gone
constexpr size_t kMaxLineBytes = 1024;

bool WriteAll(int fd, std::string_view bytes) { return sys::WriteAll(fd, bytes, kWriteTimeoutMs); }

// The device of this process's controlling terminal, from /proc (0 = none).
dev_t ControllingTerminalDevice() {
  std::ifstream in("/proc/self/stat");
  std::string stat((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  size_t close = stat.rfind(')');
  if (close == std::string::npos) return 0;
  // After the command name: state ppid pgrp session tty_nr
  const char* p = stat.c_str() + close + 1;
  char state = 0;
  long ppid = 0, pgrp = 0, session = 0;
  unsigned long ttyNr = 0;
  if (std::sscanf(p, " %c %ld %ld %ld %lu", &state, &ppid, &pgrp, &session, &ttyNr) != 5) return 0;
  if (ttyNr == 0) return 0;
  return makedev((ttyNr >> 8) & 0xFFF, (ttyNr & 0xFF) | ((ttyNr >> 12) & 0xFFF00));
}

// The terminal device behind a stat, or 0 when it is no terminal device.
// /dev/tty stands for the controlling terminal.
dev_t TerminalDevice(const struct stat& st) {
  if (!S_ISCHR(st.st_mode)) return 0;
  if (st.st_rdev == makedev(5, 0)) return ControllingTerminalDevice();
  return st.st_rdev;
}

bool UsedBy(dev_t device, const std::vector<int>& descriptors, const std::vector<std::string>& paths) {
  if (device == 0) return false;
  struct stat st {};
  for (int fd : descriptors)
    if (fstat(fd, &st) == 0 && TerminalDevice(st) == device) return true;
  for (const std::string& path : paths)
    if (stat(path.c_str(), &st) == 0 && TerminalDevice(st) == device) return true;
  return false;
}

// Reads bytes up to a line end; the line end is not kept. When `cancelFd`
// becomes readable (a stop signal came) the wait ends with what was typed.
std::string ReadLineFrom(int fd, int cancelFd) {
  std::string line;
  char c;
  for (;;) {
    if (cancelFd >= 0) {
      pollfd p[2] = {{fd, POLLIN, 0}, {cancelFd, POLLIN, 0}};
      if (poll(p, 2, -1) < 0) {
        if (errno == EINTR) continue;
        break;
      }
      if (p[1].revents & POLLIN) break;
    }
    ssize_t n = read(fd, &c, 1);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0 || c == '\n') break;
    if (line.size() < kMaxLineBytes) line += c;
  }
  while (!line.empty() && line.back() == '\r') line.pop_back();
  return sys::Utf8ToCp437(line);
}

// PC text for a plain line: control bytes that move the cursor act, every
// other byte shows its glyph, so nothing in the text can drive the terminal.
void AppendPlainText(std::string& out, std::string_view text) {
  for (char c : text) {
    if (c == '\a' || c == '\b' || c == '\r' || c == '\n')
      out += c;
    else
      out += sys::Cp437Glyph(static_cast<uint8_t>(c));
  }
}

}  // namespace

ConsoleSetting ParseConsoleSetting(std::optional<std::string_view> value) {
  if (!value || value->empty()) return {ConsoleSetting::Kind::kUnset, {}};
  if (sys::EqualIgnoringAsciiCase(*value, "none")) return {ConsoleSetting::Kind::kHeadless, {}};
  if (sys::EqualIgnoringAsciiCase(*value, "tty")) return {ConsoleSetting::Kind::kControllingTerminal, {}};
  if (value->starts_with("unix:")) return {ConsoleSetting::Kind::kSocket, std::string(value->substr(5))};
  return {ConsoleSetting::Kind::kPath, std::string(*value)};
}

TerminalConsole::Options TerminalConsole::Options::FromEnvironment(std::vector<int> callerDescriptors,
                                                                   std::vector<std::string> callerPaths) {
  Options o;
  if (const char* v = std::getenv("DOOR_CONSOLE")) o.doorConsole = v;
  o.callerDescriptors = std::move(callerDescriptors);
  o.callerPaths = std::move(callerPaths);
  return o;
}

TerminalConsole::TerminalConsole(Console& console, const sys::Clock& clock)
    : console_(console), clock_(clock) {
  console_.onBeep = [this] { view_.renderer().Bell(); };
}

TerminalConsole::~TerminalConsole() {
  LeaveFullScreen();
  CloseAll();
  console_.onBeep = nullptr;
}

TerminalConsole::Outcome TerminalConsole::Open(const Options& options) {
  LeaveFullScreen();
  CloseAll();
  view_ = ConsoleView(ConsoleView::Channel::kTerminal, options.escapeTimeoutMs);
  pacer_ = RepaintPacer(options.minRepaintMs);
  errorFd_ = options.errorDescriptor;
  inputFd_ = options.inputDescriptor;
  cancelFd_ = options.cancelDescriptor;
  resizeFd_ = options.resizeDescriptor;
  setting_ = ParseConsoleSetting(options.doorConsole);
  switch (setting_.kind) {
    case ConsoleSetting::Kind::kHeadless:
    case ConsoleSetting::Kind::kSocket:  // the console server shows it; this side stays headless
      return {};
    case ConsoleSetting::Kind::kPath:
      return OpenTerminal(setting_.path, true, options);
    case ConsoleSetting::Kind::kControllingTerminal:
      return OpenTerminal("/dev/tty", true, options);
    case ConsoleSetting::Kind::kUnset:
      return OpenTerminal("/dev/tty", false, options);
  }
  return {};
}

TerminalConsole::Outcome TerminalConsole::OpenTerminal(const std::string& path, bool chosenBySysop,
                                                       const Options& options) {
  // Without a controlling terminal, or when it is the caller's line, an
  // unnamed console quietly runs headless; a terminal the sysop named must work.
  auto fail = [&](const std::string& why) -> Outcome {
    CloseAll();
    if (!chosenBySysop) return {};
    return {false, "Local console " + path + ": " + why};
  };
  fd_ = open(path.c_str(), O_RDWR | O_NOCTTY | O_CLOEXEC);
  if (fd_ < 0) return fail(std::strerror(errno));
  struct stat st {};
  if (!isatty(fd_) || fstat(fd_, &st) != 0) return fail("not a terminal");
  if (UsedBy(TerminalDevice(st), options.callerDescriptors, options.callerPaths))
    return fail("it is the caller's line");
  // A door started as a background job would be stopped the moment it set
  // raw mode on its controlling terminal; it leaves the terminal alone.
  if (path == "/dev/tty" && tcgetpgrp(fd_) != getpgrp()) return fail("the door is not in the foreground");
  if (tcgetattr(fd_, &saved_) != 0) return fail(std::strerror(errno));
  savedFlags_ = fcntl(fd_, F_GETFL);
  epollFd_ = epoll_create1(EPOLL_CLOEXEC);
  if (epollFd_ < 0 || !timer_.Open()) return fail(std::strerror(errno));
  epoll_event ev{};
  ev.events = EPOLLIN;
  ev.data.fd = timer_.fd();
  if (epoll_ctl(epollFd_, EPOLL_CTL_ADD, timer_.fd(), &ev) != 0) return fail(std::strerror(errno));
  view_.Use(fd_, epollFd_);
  if (resizeFd_ >= 0) {
    ev.data.fd = resizeFd_;
    if (epoll_ctl(epollFd_, EPOLL_CTL_ADD, resizeFd_, &ev) != 0) return fail(std::strerror(errno));
  }
  return {};
}

bool TerminalConsole::SharesTerminalWith(const std::vector<int>& descriptors,
                                         const std::vector<std::string>& paths) const {
  struct stat st {};
  return fd_ >= 0 && fstat(fd_, &st) == 0 && UsedBy(TerminalDevice(st), descriptors, paths);
}

TerminalConsole::Outcome TerminalConsole::EnterFullScreen() {
  if (headless() || view_.lost() || fullScreen_) return {};
  struct termios raw = saved_;
  cfmakeraw(&raw);
  raw.c_cc[VMIN] = 1;
  raw.c_cc[VTIME] = 0;
  termiosChanged_ = true;
  if (tcsetattr(fd_, TCSANOW, &raw) != 0) {
    std::string why = std::strerror(errno);
    RestoreTerminalNow();
    return {false, "Local console: cannot set raw mode: " + why};
  }
  fcntl(fd_, F_SETFL, savedFlags_ | O_NONBLOCK);
  screenChanged_ = true;
  fullScreen_ = true;
  sizeUnknown_ = true;
  WriteAll(fd_, seq::kEnterFullScreen);
  view_.Watch();
  view_.renderer().Invalidate();
  Refresh(true);
  return {};
}

void TerminalConsole::LeaveFullScreen() {
  if (!fullScreen_) return;
  fullScreen_ = false;
  // Finish the frame under way so the terminal's parser is not left inside
  // a sequence, but never wait long for a terminal that stopped reading.
  view_.FlushBefore(clock_.MonotonicMs() + kWriteTimeoutMs, clock_);
  view_.DropHeldBack();
  view_.Unwatch();
  RestoreTerminalNow();
  if (!view_.lost()) fcntl(fd_, F_SETFL, savedFlags_);
}

void TerminalConsole::RestoreTerminalNow() noexcept {
  const int savedErrno = errno;
  if (fd_ >= 0) {
    if (screenChanged_.exchange(false)) sys::WriteAll(fd_, seq::kLeaveFullScreen, kWriteTimeoutMs);
    if (termiosChanged_.exchange(false)) tcsetattr(fd_, TCSANOW, &saved_);
  }
  errno = savedErrno;
}

void TerminalConsole::Refresh(bool force) {
  if (!Live()) return;
  view_.Flush();
  if (view_.behind()) return;  // it wakes the wait when it catches up
  FollowTerminalSize();
  if (!view_.Due(console_)) return;
  if (!pacer_.MayRepaint(clock_.MonotonicMs(), force, timer_)) return;
  view_.SendFrame(console_);
}

void TerminalConsole::ShowLastFrame(int64_t limitMs) {
  if (!Live()) return;
  sizeUnknown_ = true;
  FollowTerminalSize();
  view_.ShowLastFrame(console_, clock_.MonotonicMs() + limitMs, clock_);
}

void TerminalConsole::FollowTerminalSize() {
  // Without a resize descriptor nothing says when the size changed: it is asked every time.
  if (!sizeUnknown_ && resizeFd_ >= 0) return;
  sizeUnknown_ = false;
  winsize ws{};
  if (ioctl(fd_, TIOCGWINSZ, &ws) == 0) view_.SetSize(ws.ws_row, ws.ws_col);
}

void TerminalConsole::Service() {
  if (epollFd_ < 0) return;
  // Only what the wait reports is looked at: a text shown line by line asks
  // for keys at every line, and each read that finds nothing is a system call.
  std::array<epoll_event, 4> events{};
  int n = 0;
  do {
    n = epoll_wait(epollFd_, events.data(), static_cast<int>(events.size()), 0);
  } while (n < 0 && errno == EINTR);
  bool terminalReady = false;
  for (int i = 0; i < n; ++i) {
    const int fd = events[i].data.fd;
    if (fd == timer_.fd()) {
      timer_.Clear();
    } else if (fd == resizeFd_) {
      // A resize only has to wake the wait: Refresh looks at the size before
      // it decides whether anything is to be drawn.
      char buf[64];
      while (read(resizeFd_, buf, sizeof buf) > 0) {
      }
      sizeUnknown_ = true;
    } else if (fd == fd_ && (events[i].events & (EPOLLIN | EPOLLHUP | EPOLLERR))) {
      terminalReady = true;
    }
  }
  if (!Live()) return;
  char buf[4096];
  while (terminalReady) {
    ssize_t got = read(fd_, buf, sizeof buf);
    if (got > 0) {
      view_.decoder().Feed(std::string_view(buf, static_cast<size_t>(got)), clock_.MonotonicMs());
      terminalReady = static_cast<size_t>(got) == sizeof buf;  // a short read took all there was
      continue;
    }
    if (got < 0 && errno == EINTR) continue;
    // Hung up: nothing more goes to it or comes from it, and it no longer wakes the wait.
    if (got == 0 || (errno != EAGAIN && errno != EWOULDBLOCK)) view_.Lose();
    break;
  }
  if (view_.behind()) view_.Flush();
  view_.decoder().Settle(clock_.MonotonicMs());
  if (int64_t due = view_.decoder().DecisionDueMs(); due >= 0) timer_.Arm(due, clock_.MonotonicMs());
}

bool TerminalConsole::KeyCheckDue() {
  const int64_t now = std::chrono::duration_cast<std::chrono::nanoseconds>(
                          std::chrono::steady_clock::now().time_since_epoch())
                          .count();
  if (now - lastKeyCheckNs_ < kKeyCheckIntervalNs) return false;
  lastKeyCheckNs_ = now;
  return true;
}

std::string TerminalConsole::ReadKey() {
  if (!fullScreen_) return {};
  // Keys the wait reported are in the decoder already; between waits the
  // terminal is looked at once a millisecond at most, however often asked.
  if (KeyCheckDue()) Service();
  return view_.decoder().Next(clock_.MonotonicMs());
}

void TerminalConsole::Print(std::string_view text, int colour, bool lineEnd) {
  LeaveFullScreen();
  const bool toTerminal = !headless() && !hungUp();
  const int fd = toTerminal ? fd_ : errorFd_;
  const bool coloured = colour >= 0 && colour <= 15 && (toTerminal || isatty(fd));
  std::string out;
  if (coloured) out += "\x1b[" + std::to_string(SgrForeground(colour)) + "m";
  AppendPlainText(out, text);
  if (coloured) out += seq::kReset;
  if (lineEnd) out += (toTerminal || isatty(fd)) ? "\r\n" : "\n";
  WriteAll(fd, out);
}

std::string TerminalConsole::ReadLine() {
  LeaveFullScreen();
  if (headless() || hungUp()) return ReadLineFrom(inputFd_, cancelFd_);
  // The terminal as found is normally cooked already; if it is not, it is
  // cooked for the line and given back afterwards.
  struct termios cooked = saved_;
  cooked.c_lflag |= ICANON | ECHO | ECHOE | ECHOK;
  cooked.c_iflag |= ICRNL;
  const bool change = cooked.c_lflag != saved_.c_lflag || cooked.c_iflag != saved_.c_iflag;
  if (change) {
    termiosChanged_ = true;
    tcsetattr(fd_, TCSANOW, &cooked);
  }
  std::string line = ReadLineFrom(fd_, cancelFd_);
  if (change) RestoreTerminalNow();
  return line;
}

void TerminalConsole::CloseAll() {
  view_.Use(-1, -1);
  timer_.Close();
  for (int* fd : {&epollFd_, &fd_}) {
    if (*fd >= 0) close(*fd);
    *fd = -1;
  }
  fullScreen_ = false;
  termiosChanged_ = screenChanged_ = false;
}

}  // namespace lex::console
