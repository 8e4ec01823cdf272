/*
 * Serves the sysop's console over a Unix stream socket: other processes connect, are checked by
 * their peer credentials, and each becomes a Client with its own ConsoleView that draws the shared
 * Console and decodes the keys it sends. Open creates the socket file with its final mode and puts
 * the listening socket and a timer into one epoll set. Service is the pump that accepts, reads and
 * dispatches framed messages, flushes output and removes dropped clients. ReadKey hands out keys
 * from the clients in turn, and RunShell lends the console that typed last to a shell until it
 * reports the end. Close sends each client a last frame and a goodbye, then removes the socket
 * file only if it is still the one it created.
 */
#include "kit/console/terminal/console_server.h"

#include <grp.h>
#include <poll.h>
#include <pwd.h>
#include <sys/epoll.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <limits>

#include "kit/system/ascii_text.h"

namespace lex::console {

namespace {

// Length of listen()'s queue of pending connections; Accept drains the whole queue on each pass.
constexpr int kBacklog = 8;
// Bytes taken per recv; ReadFrom keeps reading until the socket has nothing more.
constexpr size_t kReadChunk = 16384;
// Appended to the path in the setting, it opens the console to the owner's group as well; it is
// matched without regard to case.
constexpr std::string_view kGroupSuffix = ",group";

bool EndsWithNoCase(std::string_view text, std::string_view suffix) {
  return text.size() >= suffix.size() &&
         sys::EqualIgnoringAsciiCase(text.substr(text.size() - suffix.size()), suffix);
}

// A path that would not fit together with its terminating NUL is rejected rather than truncated.
bool FillAddress(const std::string& path, sockaddr_un& address) {
  address = {};
  address.sun_family = AF_UNIX;
  if (path.size() >= sizeof address.sun_path) return false;
  std::memcpy(address.sun_path, path.c_str(), path.size() + 1);
  return true;
}

// Whether a door answers at `path`: 1 yes, 0 no (a stale socket), -1 cannot tell (errno).
int SomeoneListens(const sockaddr_un& address) {
  // A probe connect on a throwaway socket; errno is saved before close can change it.
  int fd = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (fd < 0) return -1;
  int rc = connect(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address);
  int error = errno;
  close(fd);
  if (rc == 0) return 1;
  if (error == ECONNREFUSED) return 0;
  errno = error;
  return -1;
}

// Every group the user belongs to, found through the passwd entry's name and primary group; an
// unknown uid or a failed lookup gives an empty list, so only the peer's primary gid can then
// match.
std::vector<gid_t> GroupsOf(uid_t uid) {
  std::vector<char> buf(16384);
  passwd pw{}, *found = nullptr;
  if (getpwuid_r(uid, &pw, buf.data(), buf.size(), &found) != 0 || found == nullptr) return {};
  int count = 64;
  std::vector<gid_t> groups(static_cast<size_t>(count));
  // If 64 is too few, getgrouplist fails and sets count to the number needed, so the second call
  // gets a buffer of that size.
  if (getgrouplist(pw.pw_name, pw.pw_gid, groups.data(), &count) < 0) {
    groups.resize(static_cast<size_t>(count));
    if (getgrouplist(pw.pw_name, pw.pw_gid, groups.data(), &count) < 0) return {};
  }
  groups.resize(static_cast<size_t>(count));
  return groups;
}

}  // namespace

bool MayAttach(const ConsolePeer& peer, const ConsoleOwner& owner, std::span<const gid_t> peerGroups) {
  // Root and the owner may always attach; with group access on, the peer's primary group or any of
  // its supplementary groups must match the owner's gid.
  if (peer.uid == 0 || peer.uid == owner.uid) return true;
  if (!owner.group) return false;
  return peer.gid == owner.gid ||
         std::find(peerGroups.begin(), peerGroups.end(), owner.gid) != peerGroups.end();
}

struct ConsoleServer::Client {
  // The view wraps its output as kScreen frames and is registered on the epoll set at once, so
  // this client's input wakes the wait.
  Client(uint64_t id, int fd, int epollFd, const Options& options)
      : id(id),
        fd(fd),
        view(ConsoleView::Channel::kSocket, options.escapeTimeoutMs, options.maxHeldBackBytes,
             [](std::string_view frame) { return wire::Frame(wire::Type::kScreen, frame); }) {
    view.Use(fd, epollFd);
    view.Watch();
  }
  bool dropped() const { return view.lost(); }
  uint64_t id;
  int fd;
  ConsoleView view;
  wire::FrameReader reader;
  bool inShell = false;  // running the shell for the door
  bool shellStarted = false;
  // Set from the shell-ended message only while inShell; RunShell's loop ends once it holds a
  // value.
  std::optional<wire::ShellEnd> shellEnd;
};

// Example: "/run/x/node1.sock,GROUP" gives group true and the path "/run/x/node1.sock".
ConsoleServer::Options ConsoleServer::Options::ForSetting(std::string_view pathAndFlags) {
  Options o;
  if (EndsWithNoCase(pathAndFlags, kGroupSuffix)) {
    o.group = true;
    pathAndFlags.remove_suffix(kGroupSuffix.size());
  }
  o.path = std::string(pathAndFlags);
  return o;
}

ConsoleServer::ConsoleServer(Console& console, const sys::Clock& clock) : console_(console), clock_(clock) {
  // Chains onto any earlier beep handler, so a bell still reaches it and also rings on every
  // attached console; the destructor puts it back.
  previousBeep_ = console_.onBeep;
  console_.onBeep = [this] {
    if (previousBeep_) previousBeep_();
    for (auto& c : clients_) c->view.renderer().Bell();
  };
}

ConsoleServer::~ConsoleServer() {
  Close();
  console_.onBeep = previousBeep_;
}

ConsoleServer::Outcome ConsoleServer::Open(const Options& options) {
  // Any earlier socket is closed first, so Open can be called again.
  Close();
  options_ = options;
  lastKeyCheckMs_.reset();
  pacer_ = RepaintPacer(options.minRepaintMs);
  // The owner defaults to this process's effective uid and gid.
  owner_ = {options.ownerUid.value_or(geteuid()), options.ownerGid.value_or(getegid()), options.group};
  // Every failure message starts with the setting as written, path and group flag included.
  const std::string setting = "DOOR_CONSOLE=unix:" + options.path + (options.group ? ",group" : "");
  auto fail = [&](const std::string& why) -> Outcome {
    CloseAll();
    return {false, setting + ": " + why};
  };
  if (options.path.empty()) return fail("the socket's path is missing (e.g. unix:/run/lexorium/node1.sock)");
  sockaddr_un address;
  if (!FillAddress(options.path, address))
    return fail("the path is too long for a socket (at most " + std::to_string(sizeof address.sun_path - 1) +
                " bytes)");

  struct stat st {};
  // lstat does not follow a symbolic link at the path, so a link counts as "not a socket" and is
  // left alone.
  if (lstat(options.path.c_str(), &st) == 0) {
    if (!S_ISSOCK(st.st_mode)) return fail("it exists and is not a socket; it is left alone");
    // A socket file that refuses connections is stale and is removed; one that answers, or cannot
    // be probed, stops Open.
    int live = SomeoneListens(address);
    if (live == 1) return fail("another door is serving its console there; give each node its own path");
    if (live < 0)
      return fail(std::string("cannot tell whether a door still uses it: ") + std::strerror(errno));
    // A socket left by a door that ended without removing it.
    if (unlink(options.path.c_str()) != 0 && errno != ENOENT)
      return fail(std::string("cannot replace the stale socket: ") + std::strerror(errno));
  }

  listenFd_ = socket(AF_UNIX, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
  if (listenFd_ < 0) return fail(std::strerror(errno));
  // The file is born with its final permissions, so no other user can slip in
  // between bind and chmod.
  const mode_t mode = options.group ? 0660 : 0600;
  // Example: mode 0660 gives umask 0117 while bind creates the file; bind's errno is saved before
  // umask is called again.
  const mode_t savedMask = umask(0777 & ~mode);
  const int bound = bind(listenFd_, reinterpret_cast<const sockaddr*>(&address), sizeof address);
  const int bindError = errno;
  umask(savedMask);
  if (bound != 0) {
    if (bindError == EADDRINUSE)
      return fail("another door is serving its console there; give each node its own path");
    return fail(std::string("cannot create the socket: ") + std::strerror(bindError));
  }
  // chmod sets the mode exactly; stat records the file's identity for Close. On any failure here
  // the new file is removed.
  if (chmod(options.path.c_str(), mode) != 0 || stat(options.path.c_str(), &st) != 0 ||
      listen(listenFd_, kBacklog) != 0) {
    std::string why = std::strerror(errno);
    unlink(options.path.c_str());
    return fail(why);
  }
  // Close compares this device and inode to remove the file only if it is still this socket.
  socketDevice_ = st.st_dev;
  socketInode_ = st.st_ino;

  epollFd_ = epoll_create1(EPOLL_CLOEXEC);
  if (epollFd_ < 0 || !timer_.Open()) {
    std::string why = std::strerror(errno);
    unlink(options.path.c_str());
    return fail(why);
  }
  // The listening socket and the timer wake the same epoll set that client views join.
  for (int fd : {listenFd_, timer_.fd()}) {
    epoll_event ev{};
    ev.events = EPOLLIN;
    ev.data.fd = fd;
    epoll_ctl(epollFd_, EPOLL_CTL_ADD, fd, &ev);
  }
  // A default Outcome means success.
  return {};
}

void ConsoleServer::Close() {
  if (!open()) return;
  // A last service pass takes in what the clients sent before the goodbye.
  Service();
  const std::string goodbye = wire::Frame(wire::Type::kGoodbye, "The door has ended.");
  // One deadline for all: consoles that stopped reading cannot add up.
  const int64_t deadline = clock_.MonotonicMs() + options_.closeFlushMs;
  // Each client gets the final screen, then the goodbye, then whatever time is left before the
  // shared deadline to flush its output.
  for (auto& c : clients_) {
    c->view.ShowLastFrame(console_, deadline, clock_);
    c->view.Send(goodbye);
    c->view.FlushBefore(deadline, clock_);
  }
  // Only our own socket file: a later door may have replaced it meanwhile.
  struct stat st {};
  if (stat(options_.path.c_str(), &st) == 0 && st.st_dev == socketDevice_ && st.st_ino == socketInode_)
    unlink(options_.path.c_str());
  CloseAll();
}

void ConsoleServer::CloseAll() {
  // Closes the sockets without further messages; Close is the path that says goodbye first.
  for (auto& c : clients_) close(c->fd);
  clients_.clear();
  leftoverKeys_.clear();
  for (int* fd : {&listenFd_, &epollFd_}) {
    if (*fd >= 0) close(*fd);
    *fd = -1;
  }
  timer_.Close();
}

void ConsoleServer::Service() {
  if (!open()) return;
  // The timer is cleared first and armed again by ArmEscapeTimer at the end of the pass.
  timer_.Clear();
  Accept();
  for (auto& c : clients_) {
    // Dropped clients are skipped here but kept until RemoveDropped, which saves their keys.
    if (c->dropped()) continue;
    ReadFrom(*c);
    c->view.Flush();
  }
  RemoveDropped();
  ArmEscapeTimer();
}

void ConsoleServer::Accept() {
  for (;;) {
    int fd = accept4(listenFd_, nullptr, nullptr, SOCK_NONBLOCK | SOCK_CLOEXEC);
    if (fd < 0) {
      // EINTR and a connection aborted before it was accepted are retried; any other failure ends
      // the loop.
      if (errno == EINTR || errno == ECONNABORTED) continue;
      return;  // EAGAIN: nobody else waits; anything else: try at the next wake
    }
    std::string refusal = Refusal(fd);
    if (!refusal.empty()) {
      // The refusal is sent once without blocking, its result is ignored, and the socket is closed
      // at once.
      const std::string frame = wire::Frame(wire::Type::kRefused, refusal);
      (void)!send(fd, frame.data(), frame.size(), MSG_NOSIGNAL | MSG_DONTWAIT);
      close(fd);
      continue;
    }
    auto client = std::make_unique<Client>(nextId_++, fd, epollFd_, options_);
    // Each new client is greeted with the protocol version before anything else is sent.
    client->view.Send(wire::Frame(wire::Type::kHello, wire::kVersion));
    clients_.push_back(std::move(client));
  }
}

// Why a console on `fd` may not attach, or "" when it may.
std::string ConsoleServer::Refusal(int fd) const {
  ucred cred{};
  socklen_t length = sizeof cred;
  // SO_PEERCRED gives the uid and gid the kernel recorded for the connecting process.
  if (getsockopt(fd, SOL_SOCKET, SO_PEERCRED, &cred, &length) != 0)
    return std::string("Cannot tell who is attaching: ") + std::strerror(errno);
  const ConsolePeer peer{cred.uid, cred.gid};
  // Supplementary groups are looked up only when group access is on and the peer is not the owner.
  const std::vector<gid_t> groups =
      owner_.group && peer.uid != owner_.uid ? GroupsOf(peer.uid) : std::vector<gid_t>{};
  if (!MayAttach(peer, owner_, groups)) {
    std::string who = "uid " + std::to_string(owner_.uid);
    if (owner_.group) who += " and group " + std::to_string(owner_.gid);
    return "Permission denied: this door's console is open to " + who + " only (you are uid " +
           std::to_string(peer.uid) + ").";
  }
  // Counts every client still held, including dropped ones not yet removed.
  if (static_cast<int>(clients_.size()) >= options_.maxConsoles)
    return "Too many consoles are attached to this door (" + std::to_string(options_.maxConsoles) + ").";
  return {};
}

void ConsoleServer::ReadFrom(Client& client) {
  char buf[kReadChunk];
  for (;;) {
    ssize_t n = recv(client.fd, buf, sizeof buf, MSG_DONTWAIT);
    if (n > 0) {
      // Decodes every whole frame buffered so far; once the client is dropped, later frames are
      // not handled.
      client.reader.Feed(std::string_view(buf, static_cast<size_t>(n)));
      wire::Type type;
      std::string payload;
      while (!client.dropped() && client.reader.Next(type, payload)) Handle(client, type, payload);
      if (client.reader.bad()) Drop(client);
      if (client.dropped()) return;
      continue;
    }
    if (n < 0 && errno == EINTR) continue;
    // Zero bytes means the peer closed; any error other than would-block also drops the client.
    if (n == 0 || (errno != EAGAIN && errno != EWOULDBLOCK)) Drop(client);
    return;
  }
}

void ConsoleServer::Handle(Client& client, wire::Type type, const std::string& payload) {
  switch (type) {
    case wire::Type::kKeys:
      // Typing that reaches us while that console runs a shell is not the sysop's answer to the door.
      if (!client.inShell) client.view.decoder().Feed(payload, clock_.MonotonicMs());
      return;
    case wire::Type::kSize: {
      wire::Size size;
      // The next frame, at the latest before the next wait, is drawn for the new size.
      if (wire::DecodeSize(payload, size)) client.view.SetSize(size.rows, size.columns);
      return;
    }
    case wire::Type::kShellStarted:
      client.shellStarted = true;
      return;
    case wire::Type::kShellEnded: {
      wire::ShellEnd end;
      // A shell-ended report counts only while RunShell is waiting for one.
      if (client.inShell && wire::DecodeShellEnd(payload, end)) client.shellEnd = end;
      return;
    }
    case wire::Type::kDetach:
      Drop(client);
      return;
    default:
      return;  // a message this door does not know; a newer console may send it
  }
}

// The console is gone or misbehaved: it no longer wakes the wait. It is
// removed at the end of the service pass.
void ConsoleServer::Drop(Client& client) { client.view.Lose(); }

// The keys a dropped console sent before it went are kept.
void ConsoleServer::RemoveDropped() {
  // Before a dropped client goes, its decoder is settled as if far in the future, so any held-back
  // input resolves now, and its keys are queued with the client's id for ReadKey.
  auto gone = std::remove_if(clients_.begin(), clients_.end(), [this](const std::unique_ptr<Client>& c) {
    if (!c->dropped()) return false;
    // A time far past any real monotonic clock reading.
    constexpr int64_t kLater = std::numeric_limits<int64_t>::max() / 2;
    KeyDecoder& decoder = c->view.decoder();
    decoder.Settle(kLater);
    for (std::string key; !(key = decoder.Next(kLater)).empty();)
      leftoverKeys_.emplace_back(c->id, std::move(key));
    close(c->fd);
    return true;
  });
  clients_.erase(gone, clients_.end());
}

// Only live clients are found; a dropped one that has not been removed yet gives nullptr.
ConsoleServer::Client* ConsoleServer::Find(uint64_t id) {
  for (auto& c : clients_)
    if (c->id == id && !c->dropped()) return c.get();
  return nullptr;
}

size_t ConsoleServer::heldBackBytes() const {
  size_t total = 0;
  for (const auto& c : clients_) total += c->view.heldBackBytes();
  return total;
}

void ConsoleServer::Refresh(bool force) {
  if (!open() || clients_.empty()) return;
  bool due = false;
  for (auto& c : clients_) {
    c->view.Flush();
    // Pending output is flushed for every client, and the check notes whether any of them needs a
    // new frame.
    if (c->view.Due(console_)) due = true;
  }
  // Frames are drawn only when some client is due and the pacer agrees; force is passed on to the
  // pacer.
  if (due && pacer_.MayRepaint(clock_.MonotonicMs(), force, timer_)) {
    for (auto& c : clients_) {
      if (c->view.Due(console_)) c->view.SendFrame(console_);
    }
  }
  RemoveDropped();
}

bool ConsoleServer::AnythingReady() const {
  epoll_event event{};
  int n = 0;
  do {
    n = epoll_wait(epollFd_, &event, 1, 0);
  } while (n < 0 && errno == EINTR);
  // Any result but zero, an error included, counts as ready.
  return n != 0;  // an error: let the service pass find out what it is
}

std::string ConsoleServer::ReadKey() {
  if (!open()) return {};
  // The file display asks at every line: most asks cost a clock read.
  const int64_t now = clock_.MonotonicMs();
  // At most one readiness check per distinct millisecond of the monotonic clock.
  if (lastKeyCheckMs_ != now) {
    lastKeyCheckMs_ = now;
    if (AnythingReady()) Service();
  }
  // Keys saved from removed clients come first, in arrival order, before any live client is asked.
  if (!leftoverKeys_.empty()) {
    auto [id, key] = std::move(leftoverKeys_.front());
    leftoverKeys_.pop_front();
    lastKeyFrom_ = id;
    return key;
  }
  const size_t n = clients_.size();
  for (size_t i = 0; i < n; ++i) {
    // Round robin. Example: with three clients and nextReader_ 2, a key found at offset 1 comes
    // from client 0, and the next search starts at client 1.
    Client& c = *clients_[(nextReader_ + i) % n];
    std::string key = c.view.decoder().Next(now);
    if (key.empty()) continue;
    lastKeyFrom_ = c.id;
    nextReader_ = (nextReader_ + i + 1) % n;
    return key;
  }
  return {};
}

int ConsoleServer::RunShell(const std::string& shellPath, const std::string& folder, int cancelDescriptor) {
  Service();
  // The shell goes to the console that typed the last key; if it is gone, the result is -1 with
  // ENOTCONN.
  Client* client = Find(lastKeyFrom_);
  if (client == nullptr) {
    errno = ENOTCONN;
    return -1;
  }
  // Every console sees the notice before the door stops showing anything.
  Refresh(true);
  // Looked up again because Refresh removes dropped clients, which may include this one.
  client = Find(lastKeyFrom_);
  if (client == nullptr) {
    errno = ENOTCONN;
    return -1;
  }
  client->inShell = true;
  client->shellStarted = false;
  client->shellEnd.reset();
  client->view.Send(wire::Frame(wire::Type::kRunShell, wire::EncodeShellRequest({shellPath, folder})));
  // The door is suspended meanwhile: only this console and a stop signal are heard.
  while (!client->dropped() && !client->shellEnd) {
    // POLLOUT is asked for only while the view has output waiting.
    pollfd p[2] = {{client->fd, static_cast<short>(POLLIN | (client->view.behind() ? POLLOUT : 0)), 0},
                   {cancelDescriptor, POLLIN, 0}};
    // A negative cancelDescriptor means there is no stop signal to poll.
    int n = poll(p, cancelDescriptor >= 0 ? 2 : 1, -1);
    if (n < 0 && errno != EINTR) break;
    if (n <= 0) continue;
    // A stop signal ends the wait even while the shell is still running.
    if (cancelDescriptor >= 0 && (p[1].revents & POLLIN)) break;
    if (p[0].revents & POLLOUT) client->view.Flush();
    if (p[0].revents & (POLLIN | POLLHUP | POLLERR)) ReadFrom(*client);
  }
  client->inShell = false;
  // Its terminal was the shell's meanwhile.
  client->view.renderer().Invalidate();
  int status = 0;
  int error = 0;
  // The status and errno come from the client's report; a client that went before confirming the
  // start gives -1 and ENOTCONN; otherwise both stay 0.
  if (client->shellEnd) {
    status = client->shellEnd->status;
    error = client->shellEnd->error;
  } else if (client->dropped() && !client->shellStarted) {
    status = -1;
    error = ENOTCONN;
  }
  // Removal comes only after the client pointer is no longer used.
  RemoveDropped();
  errno = error;
  return status;
}

void ConsoleServer::ArmEscapeTimer() {
  int64_t due = -1;
  for (auto& c : clients_) {
    // Settling first lets each decoder resolve whatever is already due before it reports when it
    // next needs a decision.
    c->view.decoder().Settle(clock_.MonotonicMs());
    const int64_t d = c->view.decoder().DecisionDueMs();
    if (d >= 0 && (due < 0 || d < due)) due = d;
  }
  // Armed for the earliest decision due across all clients; when none is pending, the timer is
  // left as Service cleared it.
  if (due >= 0) timer_.Arm(due, clock_.MonotonicMs());
}

}  // namespace lex::console
