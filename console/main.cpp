// lexorium-console PATH: shows the screen of a door that serves its console
// on the socket PATH (DOOR_CONSOLE=unix:PATH) on this terminal, and sends the
// sysop's keys to it as local keys. Ctrl-] detaches; the door never sees it.
// When the sysop asks for a shell (F5), it runs here, on this terminal.
//
// The socket's path may be one another local user can serve, so the console
// trusts only a door run by its own user or root (or the user --door-user
// names): it asks the kernel who serves the socket before it reads a byte.
// The screen it shows is filtered to what a renderer produces, and the shell
// it runs is this user's own, and only after F5 was pressed here.
#include <fcntl.h>
#include <poll.h>
#include <pwd.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <termios.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <optional>
#include <string>
#include <string_view>

#include "kit/console/terminal/console_wire.h"
#include "kit/console/terminal/key_decoder.h"
#include "kit/console/terminal/renderer.h"
#include "kit/console/terminal/run_shell.h"
#include "kit/system/pc_vocabulary.h"
#include "kit/system/write_all.h"

namespace {

namespace wire = lex::console::wire;
namespace seq = lex::console::seq;
using lex::sys::WriteAll;

constexpr char kDetachKey = 0x1D;  // Ctrl-]
constexpr char kProgram[] = "lexorium-console";

int gSignalPipe[2] = {-1, -1};

void OnSignal(int signal) {
  const int saved = errno;
  const char byte = static_cast<char>(signal);
  (void)!write(gSignalPipe[1], &byte, 1);
  errno = saved;
}

void Say(const std::string& text) { WriteAll(2, std::string(kProgram) + ": " + text + "\n"); }

class Attachment {
 public:
  Attachment(int socketFd, std::string path) : fd_(socketFd), path_(std::move(path)) {}
  ~Attachment() { LeaveFullScreen(); }
  bool ended() const { return ended_; }

  // Waits for the door's greeting; false (with the reason said) when refused.
  bool Greet() {
    wire::Type type;
    std::string payload;
    if (!NextFrame(type, payload)) {
      Say("the door at " + path_ + " closed the connection");
      return false;
    }
    if (type == wire::Type::kRefused) {
      Say(payload);
      return false;
    }
    if (type != wire::Type::kHello || payload != wire::kVersion) {
      Say("the door at " + path_ + " speaks another console protocol (" + payload + ")");
      return false;
    }
    return true;
  }

  // Shows the door until the sysop detaches or the door lets go; the reason
  // to print afterwards. ended() tells a detach or the door's goodbye from a failure.
  std::string Run() {
    if (!EnterFullScreen()) return "cannot put this terminal in raw mode";
    SendSize();
    // The first frames may have come with the greeting.
    if (std::string reason; !HandleFrames(reason)) return reason;
    for (;;) {
      pollfd p[3] = {{0, POLLIN, 0}, {fd_, POLLIN, 0}, {gSignalPipe[0], POLLIN, 0}};
      if (poll(p, 3, -1) < 0) {
        if (errno == EINTR) continue;
        return std::strerror(errno);
      }
      if (p[2].revents & POLLIN) {
        char sig;
        while (read(gSignalPipe[0], &sig, 1) == 1) {
          if (sig == SIGWINCH)
            SendSize();
          else
            return "stopped by a signal; detached from " + path_;
        }
      }
      if (p[1].revents & (POLLIN | POLLHUP | POLLERR)) {
        std::string reason;
        if (!FromDoor(reason)) return reason;
      }
      if (p[0].revents & (POLLIN | POLLHUP | POLLERR)) {
        char buf[4096];
        ssize_t n = read(0, buf, sizeof buf);
        if (n < 0 && (errno == EINTR || errno == EAGAIN)) continue;
        if (n <= 0) return Detach();
        std::string_view keys(buf, static_cast<size_t>(n));
        const size_t detach = keys.find(kDetachKey);
        NoteShellKey(keys.substr(0, detach));
        if (!ToDoor(wire::Type::kKeys, keys.substr(0, detach))) return "the door has gone";
        if (detach != std::string_view::npos) return Detach();
      }
    }
  }

 private:
  bool NextFrame(wire::Type& type, std::string& payload) {
    while (!reader_.Next(type, payload)) {
      if (reader_.bad()) return false;
      char buf[16384];
      ssize_t n = read(fd_, buf, sizeof buf);
      if (n < 0 && errno == EINTR) continue;
      if (n <= 0) return false;
      reader_.Feed(std::string_view(buf, static_cast<size_t>(n)));
    }
    return true;
  }

  // Reads what the door sent and acts on it; false with the reason when it let go.
  bool FromDoor(std::string& reason) {
    char buf[16384];
    ssize_t n = read(fd_, buf, sizeof buf);
    if (n < 0 && (errno == EINTR || errno == EAGAIN)) return true;
    if (n <= 0) {
      reason = "the door closed the connection";
      return false;
    }
    reader_.Feed(std::string_view(buf, static_cast<size_t>(n)));
    return HandleFrames(reason);
  }

  bool HandleFrames(std::string& reason) {
    wire::Type type;
    std::string payload;
    while (reader_.Next(type, payload)) {
      switch (type) {
        case wire::Type::kScreen:
          WriteAll(1, lex::console::RendererOutputOnly(payload));
          break;
        case wire::Type::kRunShell: {
          wire::ShellRequest request;
          if (!wire::DecodeShellRequest(payload, request)) break;
          if (shellAsked_)
            RunShell(request.folder);
          else  // not asked for here: the door hears it cannot, nothing runs
            ToDoor(wire::Type::kShellEnded, wire::EncodeShellEnd({-1, EPERM}));
          break;
        }
        case wire::Type::kGoodbye:
          ended_ = true;
          reason = payload;
          return false;
        case wire::Type::kRefused:
          reason = payload;
          return false;
        default:
          break;
      }
    }
    if (reader_.bad()) {
      reason = "the door sent something this console does not understand";
      return false;
    }
    return true;
  }

  bool ToDoor(wire::Type type, std::string_view payload) {
    if (type == wire::Type::kKeys && payload.empty()) return true;
    return WriteAll(fd_, wire::Frame(type, payload));
  }

  std::string Detach() {
    ended_ = true;
    ToDoor(wire::Type::kDetach, {});
    return "detached from " + path_;
  }

  void SendSize() {
    winsize ws{};
    if (ioctl(1, TIOCGWINSZ, &ws) != 0 || ws.ws_row == 0 || ws.ws_col == 0) ws = {25, 80, 0, 0};
    ToDoor(wire::Type::kSize, wire::EncodeSize({ws.ws_row, ws.ws_col}));
  }

  bool EnterFullScreen() {
    if (fullScreen_) return true;
    if (tcgetattr(0, &saved_) != 0) return false;
    termios raw = saved_;
    cfmakeraw(&raw);
    raw.c_cc[VMIN] = 1;
    raw.c_cc[VTIME] = 0;
    if (tcsetattr(0, TCSANOW, &raw) != 0) return false;
    fullScreen_ = true;
    WriteAll(1, seq::kEnterFullScreen);
    return true;
  }

  void LeaveFullScreen() {
    if (!fullScreen_) return;
    fullScreen_ = false;
    WriteAll(1, seq::kLeaveFullScreen);
    tcsetattr(0, TCSANOW, &saved_);
  }

  // F5 typed here: the next shell the door asks this console to run is one the sysop wants.
  void NoteShellKey(std::string_view keys) {
    while (!keys.empty()) {
      const lex::console::KeyDecode key = lex::console::DecodeKey(keys);
      if (key.match == lex::console::KeyMatch::kPartial) return;
      if (key.match == lex::console::KeyMatch::kComplete && key.key.size() == 2 && key.key[0] == '\0' &&
          static_cast<uint8_t>(key.key[1]) == lex::sys::scan::kF5)
        shellAsked_ = true;
      keys.remove_prefix(std::max<size_t>(1, key.length));
    }
  }

  // The shell is this user's own (COMSPEC, else SHELL, as this console sees
  // them), never a program the door names. The door waits meanwhile; it
  // repaints this terminal when told the shell ended.
  void RunShell(const std::string& folder) {
    shellAsked_ = false;
    const std::string shell = lex::console::ChooseShell(std::getenv("COMSPEC"), std::getenv("SHELL"));
    LeaveFullScreen();
    ToDoor(wire::Type::kShellStarted, {});
    // The shell starts in the door's folder, as it would at the door's own screen.
    const int here = open(".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (!folder.empty()) (void)!chdir(folder.c_str());
    wire::ShellEnd end;
    end.status = lex::console::RunInteractiveShell(0, shell);
    end.error = end.status == -1 ? errno : 0;
    if (here >= 0) {
      (void)!fchdir(here);
      close(here);
    }
    if (end.status == -1) Say("cannot start " + shell + ": " + std::strerror(end.error));
    EnterFullScreen();
    SendSize();
    ToDoor(wire::Type::kShellEnded, wire::EncodeShellEnd(end));
  }

  int fd_;
  bool ended_ = false;  // detached, or the door said goodbye: not a failure
  std::string path_;
  wire::FrameReader reader_;
  termios saved_{};
  bool fullScreen_ = false;
  bool shellAsked_ = false;  // F5 was typed here since the last shell
};

std::string UserName(uid_t uid) {
  passwd pw{}, *found = nullptr;
  char buf[4096];
  if (getpwuid_r(uid, &pw, buf, sizeof buf, &found) == 0 && found) return found->pw_name;
  return "uid " + std::to_string(uid);
}

// Whether the door behind `fd` runs as this user, root or `doorUser`; says who it is when not.
bool TrustsServer(int fd, const std::string& path, const std::optional<uid_t>& doorUser) {
  ucred peer{};
  socklen_t length = sizeof peer;
  if (getsockopt(fd, SOL_SOCKET, SO_PEERCRED, &peer, &length) != 0) {
    Say(path + ": cannot tell who serves it: " + std::strerror(errno));
    return false;
  }
  if (peer.uid == geteuid() || peer.uid == 0 || (doorUser && peer.uid == *doorUser)) return true;
  Say(path + " is served by " + UserName(peer.uid) + " (process " + std::to_string(peer.pid) +
      "), not by you or root; not attaching (--door-user " + UserName(peer.uid) +
      " trusts a door run by that user)");
  return false;
}

int Connect(const std::string& path) {
  sockaddr_un address{};
  address.sun_family = AF_UNIX;
  if (path.size() >= sizeof address.sun_path) {
    Say(path + ": the path is too long for a socket");
    return -1;
  }
  std::memcpy(address.sun_path, path.c_str(), path.size() + 1);
  int fd = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (fd < 0) {
    Say(std::strerror(errno));
    return -1;
  }
  if (connect(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address) == 0) return fd;
  const int error = errno;
  close(fd);
  if (error == ENOENT)
    Say("no door serves a console at " + path);
  else if (error == ECONNREFUSED)
    Say("the door that served " + path + " has ended");
  else
    Say(path + ": " + std::strerror(error));
  return -1;
}

void InstallSignals() {
  if (pipe2(gSignalPipe, O_CLOEXEC | O_NONBLOCK) != 0) return;
  struct sigaction sa {};
  sa.sa_handler = OnSignal;
  sa.sa_flags = SA_RESTART;
  sigemptyset(&sa.sa_mask);
  for (int sig : {SIGWINCH, SIGTERM, SIGHUP, SIGINT}) sigaction(sig, &sa, nullptr);
  signal(SIGPIPE, SIG_IGN);
}

}  // namespace

// Exit statuses: a script can tell a watch that ended well from one that failed.
constexpr int kEnded = 0;   // detached, or the door ended the session
constexpr int kFailed = 1;  // no door there, refused, the terminal or the connection failed
constexpr int kUsage = 2;

int main(int argc, char** argv) {
  const std::string_view first = argc > 1 ? argv[1] : "";
  if (argc == 2 && first == "--version") {
    WriteAll(1, std::string(kProgram) + " " LEX_VERSION "\n");
    return kEnded;
  }
  const bool help = argc == 2 && (first == "-h" || first == "--help");
  // [--door-user USER] PATH
  const bool named = argc == 4 && first == "--door-user";
  if (!(argc == 2 || named) || help) {
    WriteAll(help ? 1 : 2, std::string(help ? "Usage: " : "usage: ") + kProgram +
                               " [--door-user USER] PATH\n"
                               "Shows the sysop's screen of a door started with DOOR_CONSOLE=unix:PATH\n"
                               "and sends it this terminal's keys (F1-F10, Alt keys, ESC, typing for\n"
                               "chat). Ctrl-] detaches. Only a door run by you or root is trusted;\n"
                               "--door-user trusts one run by USER too (a door serving ,group).\n"
                               "Exit status 0 after a detach or the door's end, 1 when the console\n"
                               "failed, 2 for this text after a wrong command line.\n");
    return help ? kEnded : kUsage;
  }
  std::optional<uid_t> doorUser;
  if (named) {
    passwd pw{}, *found = nullptr;
    char buf[4096];
    if (getpwnam_r(argv[2], &pw, buf, sizeof buf, &found) != 0 || !found) {
      Say(std::string("--door-user ") + argv[2] + ": no such user");
      return kFailed;
    }
    doorUser = found->pw_uid;
  }
  const std::string path(named ? argv[3] : argv[1]);
  if (!isatty(0) || !isatty(1)) {
    Say("standard input and output must be a terminal");
    return kFailed;
  }
  int fd = Connect(path);
  if (fd < 0) return kFailed;
  if (!TrustsServer(fd, path, doorUser)) {
    close(fd);
    return kFailed;
  }
  std::string reason;
  bool ended = false;
  {
    Attachment attachment(fd, path);
    if (!attachment.Greet()) {
      close(fd);
      return kFailed;
    }
    // Until now Ctrl-C simply ends the program; from here the terminal is ours to give back.
    InstallSignals();
    WriteAll(2, std::string(kProgram) + ": attached to " + path + "; Ctrl-] detaches\r\n");
    reason = attachment.Run();
    ended = attachment.ended();
  }
  close(fd);
  Say(reason);
  return ended ? kEnded : kFailed;
}
