// The sysop's console served on a Unix socket (DOOR_CONSOLE=unix:PATH), for a
// door whose BBS runs it behind a pty or pipes with no screen of its own.
// lexorium-console attaches from any terminal: each attached console gets the
// grid rendered for its own terminal (its first frame a full repaint) and its
// raw keys are decoded here, so they count as local keys. Several consoles
// may watch at once; a slow or vanished one never holds the door up.
//
// The door's entry (kit/doorway) uses it like the terminal console:
//   ConsoleServer server(console, clock);
//   auto served = server.Open(ConsoleServer::Options::ForSetting(path));  // not ok: print, exit 0
//   server.AttachTo(pollWait);  ... keys through ReadKey() ...
//   its DoorHost::RunShell(shellPath), on the machine's thread:
//     server.RunShell(shellPath, folder, signalPipe);  // a stop signal ends the wait
//   server.Close();  (the destructor does it too)
#pragma once
#include <sys/types.h>

#include <cstdint>
#include <deque>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "kit/console/console.h"
#include "kit/console/local_io.h"
#include "kit/console/terminal/console_view.h"
#include "kit/console/terminal/console_wire.h"
#include "kit/console/terminal/key_decoder.h"
#include "kit/console/terminal/renderer.h"
#include "kit/console/terminal/wake_timer.h"
#include "kit/system/clock.h"
#include "kit/system/event_wait.h"

namespace lex::console {

// Who may attach: the door's own user, root, and with the group setting any
// member of the door's group.
struct ConsoleOwner {
  uid_t uid = 0;
  gid_t gid = 0;
  bool group = false;
};
struct ConsolePeer {
  uid_t uid = 0;
  gid_t gid = 0;
};
// peerGroups: the peer user's supplementary groups (looked at only with the group setting).
bool MayAttach(const ConsolePeer& peer, const ConsoleOwner& owner, std::span<const gid_t> peerGroups);

class ConsoleServer final : public LocalKeyboard, public ShownConsole {
 public:
  struct Options {
    std::string path;
    bool group = false;  // ",group": the socket is open to the door's group too
    int64_t escapeTimeoutMs = KeyDecoder::kDefaultEscapeTimeoutMs;
    int64_t minRepaintMs = 15;  // repaints come no closer than this
    int maxConsoles = 8;
    // Output a console may have left unread beyond the socket's own buffer
    // before it is dropped. Nothing new is rendered for a console that is
    // behind, so this is only reached by a console that stopped reading.
    size_t maxHeldBackBytes = 1 << 20;
    // At the end, how long each console may take to receive the last frame.
    int64_t closeFlushMs = 500;
    // Whose consoles may attach; the door's effective user and group unless set.
    std::optional<uid_t> ownerUid;
    std::optional<gid_t> ownerGid;

    // From what follows "unix:" in DOOR_CONSOLE: "PATH" or "PATH,group".
    static Options ForSetting(std::string_view pathAndFlags);
  };

  using Outcome = console::Outcome;

  ConsoleServer(Console& console, const sys::Clock& clock);
  ~ConsoleServer() override;
  ConsoleServer(const ConsoleServer&) = delete;
  ConsoleServer& operator=(const ConsoleServer&) = delete;

  // Creates the socket (mode 0600, or 0660 with the group setting). A stale
  // socket left by a door that ended is replaced; a path a live door serves,
  // or that is not a socket, is refused.
  Outcome Open(const Options& options);
  bool open() const { return listenFd_ >= 0; }
  // The last frame to every console, then a goodbye; the socket file goes.
  void Close();

  // Readable when a console connects, sends something, can take held-back
  // output, or a repaint or lone-ESC decision is due; -1 when not open.
  int waitDescriptor() const override { return epollFd_; }
  // Accepts and refuses consoles, reads their keys and messages, sends what
  // they can take now.
  void Service() override;
  // Shows every console what changed in the grid; unless forced, repaints
  // come no closer than minRepaintMs (a held-back one wakes the wait).
  void Refresh(bool force = false) override;

  // A key from any attached console, in turn; "" when none is waiting.
  std::string ReadKey() override;

  // The console the last key came from runs `shellPath` in `folder` on its
  // own terminal; returns when it reports the shell's end: the exit status,
  // or -1 with errno set when the shell could not be started there (ENOTCONN:
  // that console has gone). A console that goes away after starting the shell
  // counts as the shell's end (0). cancelDescriptor readable (a stop signal)
  // stops the wait early with 0.
  int RunShell(const std::string& shellPath, const std::string& folder, int cancelDescriptor = -1);

  size_t consoles() const { return clients_.size(); }
  // Bytes rendered for consoles that have not taken them yet.
  size_t heldBackBytes() const;

 private:
  struct Client;

  void Accept();
  std::string Refusal(int fd) const;
  void ReadFrom(Client& client);
  void Handle(Client& client, wire::Type type, const std::string& payload);
  void Drop(Client& client);
  void RemoveDropped();
  Client* Find(uint64_t id);
  void ArmEscapeTimer();
  void CloseAll();

  Console& console_;
  const sys::Clock& clock_;
  Options options_;
  ConsoleOwner owner_;
  int listenFd_ = -1, epollFd_ = -1;
  WakeTimer timer_;
  dev_t socketDevice_ = 0;
  ino_t socketInode_ = 0;
  std::vector<std::unique_ptr<Client>> clients_;
  uint64_t nextId_ = 1;
  uint64_t lastKeyFrom_ = 0;  // the console whose key ReadKey returned last
  size_t nextReader_ = 0;     // where ReadKey's round starts
  // Keys a console sent before it went away, still to be read.
  std::deque<std::pair<uint64_t, std::string>> leftoverKeys_;
  RepaintPacer pacer_;
  std::function<void()> previousBeep_;
};

}  // namespace lex::console
