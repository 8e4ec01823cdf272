// The console served on a Unix socket: the wire, who may attach, the socket
// file, what attached consoles see and send, the shell on a console, and
// consoles that stop reading or vanish.
#include "kit/console/terminal/console_server.h"

#include <gtest/gtest.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <thread>

#include "kit/console/console.h"
#include "kit/console/terminal/key_decoder.h"
#include "kit/system/clock.h"
#include "kit/system/pc_vocabulary.h"
#include "tests/terminal/screen_model.h"

namespace lex::console {
namespace {

namespace fs = std::filesystem;
using sys::ScanKey;
using testing::ScreenModel;
using testing::ShowsGrid;
using wire::Type;
namespace scan = sys::scan;

// ---- the wire ----

TEST(ConsoleWire, FramesSurviveAnyCuttingOfTheStream) {
  // Four frames of very different sizes are joined into one stream, including a 70000-byte screen
  // payload and a shell-end record.
  const std::string stream = wire::Frame(Type::kHello, wire::kVersion) + wire::Frame(Type::kKeys, "") +
                             wire::Frame(Type::kScreen, std::string(70000, 'x') + "\x1b[2J") +
                             wire::Frame(Type::kShellEnded, wire::EncodeShellEnd({-1, ENOENT}));
  // The stream is fed in pieces of 1 byte, 3 bytes, 4096 bytes and the whole stream. However it is
  // cut, even inside a header, the same four frames must come out.
  for (size_t piece : {size_t{1}, size_t{3}, size_t{4096}, stream.size()}) {
    wire::FrameReader reader;
    std::vector<std::pair<Type, std::string>> got;
    // Next is drained after every Feed, so the reader has to keep a partial frame across calls.
    for (size_t at = 0; at < stream.size(); at += piece) {
      reader.Feed(std::string_view(stream).substr(at, piece));
      Type type;
      std::string payload;
      while (reader.Next(type, payload)) got.emplace_back(type, payload);
    }
    ASSERT_EQ(got.size(), 4u) << "piece " << piece;
    EXPECT_EQ(got[0], std::make_pair(Type::kHello, std::string(wire::kVersion)));
    EXPECT_EQ(got[1], std::make_pair(Type::kKeys, std::string()));
    // The 70000 'x' bytes plus the four bytes of the clear-screen sequence.
    EXPECT_EQ(got[2].second.size(), 70004u);
    wire::ShellEnd end;
    ASSERT_TRUE(wire::DecodeShellEnd(got[3].second, end));
    EXPECT_EQ(end.status, -1);
    EXPECT_EQ(end.error, ENOENT);
    EXPECT_FALSE(reader.bad());
  }
}

// A header that announces more than the reader's limit marks the reader bad. After that, Next
// returns false even for well-formed frames fed later, so a broken stream is not picked up again.
TEST(ConsoleWire, AnOversizedFrameStopsTheReader) {
  wire::FrameReader reader;
  const std::string oneMiBAndOne("\x01\x00\x10\x00", 4);
  // Keeps the first byte of a real frame and appends the four oversized length bytes after it.
  std::string header = wire::Frame(Type::kKeys, "").substr(0, 1) + oneMiBAndOne;
  reader.Feed(header + wire::Frame(Type::kKeys, "a"));
  Type type;
  std::string payload;
  EXPECT_FALSE(reader.Next(type, payload));
  EXPECT_TRUE(reader.bad());
  reader.Feed(wire::Frame(Type::kKeys, "b"));
  EXPECT_FALSE(reader.Next(type, payload));
}

// The decoders check their input. A size with zero rows is rejected, and so is a 7-byte size
// payload. A shell request must be two NUL-separated fields with a non-empty path and nothing
// after them. The bad cases lack the separator, have an empty path, or carry a third field.
TEST(ConsoleWire, PayloadsThatDoNotDecode) {
  wire::Size size;
  EXPECT_TRUE(wire::DecodeSize(wire::EncodeSize({50, 132}), size));
  EXPECT_EQ(size.rows, 50);
  EXPECT_EQ(size.columns, 132);
  EXPECT_FALSE(wire::DecodeSize(wire::EncodeSize({0, 80}), size));
  EXPECT_FALSE(wire::DecodeSize("1234567", size));
  wire::ShellRequest request;
  EXPECT_TRUE(wire::DecodeShellRequest(wire::EncodeShellRequest({"/bin/sh", "/bbs/node 1"}), request));
  EXPECT_EQ(request.shellPath, "/bin/sh");
  EXPECT_EQ(request.folder, "/bbs/node 1");
  for (std::string_view bad :
       {std::string_view("/bin/sh"), std::string_view("\0/tmp", 5), std::string_view("/bin/sh\0/tmp\0x", 14)})
    EXPECT_FALSE(wire::DecodeShellRequest(bad, request)) << bad;
  wire::ShellEnd end;
  EXPECT_FALSE(wire::DecodeShellEnd("short", end));
}

// ---- who may attach ----

TEST(ConsoleAccess, WhoMayAttach) {
  // MayAttach always admits the owner's uid and root. Other peers are admitted only when the
  // socket is shared with the group and the peer's primary gid, or one of its supplementary
  // groups, equals the owner's gid 500. A matching group is refused when the socket is not the
  // group's.
  const gid_t member[] = {20, 500};
  const gid_t stranger[] = {20, 30};
  struct Case {
    ConsolePeer peer;
    bool group;
    std::span<const gid_t> groups;
    bool may;
  } cases[] = {
      {{1000, 100}, false, {}, true},       // the door's own user
      {{0, 0}, false, {}, true},            // root
      {{1001, 500}, false, member, false},  // same group, but the socket is not the group's
      {{1001, 500}, true, {}, true},        // primary group
      {{1001, 20}, true, member, true},     // a supplementary group
      {{1001, 20}, true, stranger, false}, {{1001, 20}, false, stranger, false},
  };
  // Each case builds the owner with uid 1000, gid 500 and the case's group flag.
  for (const Case& c : cases)
    EXPECT_EQ(MayAttach(c.peer, ConsoleOwner{1000, 500, c.group}, c.groups), c.may)
        << c.peer.uid << "/" << c.peer.gid << (c.group ? " group" : "");
}

// ForSetting removes a trailing ",group" suffix in any letter case and sets the group flag.
// "group" as a path component without the comma stays part of the path. An empty setting gives an
// empty path.
TEST(ConsoleAccess, TheGroupSuffix) {
  struct Case {
    std::string_view setting, path;
    bool group;
  } cases[] = {{"/run/bbs/node1.sock", "/run/bbs/node1.sock", false},
               {"/run/bbs/node1.sock,group", "/run/bbs/node1.sock", true},
               {"/run/bbs/node1.sock,GROUP", "/run/bbs/node1.sock", true},
               {"/run/bbs/group", "/run/bbs/group", false},
               {"", "", false}};
  for (const Case& c : cases) {
    auto o = ConsoleServer::Options::ForSetting(c.setting);
    EXPECT_EQ(o.path, c.path);
    EXPECT_EQ(o.group, c.group) << c.setting;
  }
}

// ---- fixtures ----

struct TempDir {
  fs::path path;
  TempDir() {
    char name[] = "/tmp/lexconsockXXXXXX";
    // mkdtemp rewrites name in place, and path copies it before the array goes out of scope.
    path = mkdtemp(name);
  }
  ~TempDir() { fs::remove_all(path); }
};

// Returns a connected stream socket, or -1 after closing the descriptor when connect fails.
// strncpy is given one byte less than sun_path, so the zeroed last byte remains its terminator.
int ConnectTo(const fs::path& path) {
  sockaddr_un a{};
  a.sun_family = AF_UNIX;
  std::strncpy(a.sun_path, path.c_str(), sizeof a.sun_path - 1);
  int fd = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (connect(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0) {
    close(fd);
    return -1;
  }
  return fd;
}

// A socket left behind by a door that ended without removing it.
void LeaveStaleSocket(const fs::path& path) {
  sockaddr_un a{};
  a.sun_family = AF_UNIX;
  std::strncpy(a.sun_path, path.c_str(), sizeof a.sun_path - 1);
  int fd = socket(AF_UNIX, SOCK_STREAM, 0);
  // Binding creates the socket file. Closing without unlinking leaves a file that nobody listens
  // on, so a connect to it is refused.
  ASSERT_EQ(bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof a), 0);
  close(fd);
}

// lexorium-console's side of the wire, played by the test.
struct TestConsole {
  int fd = -1;
  wire::FrameReader reader;
  ScreenModel screen;
  std::string screenBytes;
  std::vector<std::pair<Type, std::string>> controls;  // frames other than kScreen

  // Announces the terminal size before anything else. The server renders this console's picture at
  // that size, so a 10x40 console gets a 10x40 screen.
  explicit TestConsole(const fs::path& path, wire::Size size = {25, 80}) : screen(size.rows, size.columns) {
    fd = ConnectTo(path);
    Send(Type::kSize, wire::EncodeSize(size));
  }
  ~TestConsole() { Close(); }
  void Close() {
    if (fd >= 0) close(fd);
    fd = -1;
  }
  void Send(Type type, std::string_view payload = {}) {
    const std::string frame = wire::Frame(type, payload);
    ASSERT_EQ(write(fd, frame.data(), frame.size()), static_cast<ssize_t>(frame.size()));
  }
  void Type_(std::string_view keys) { Send(Type::kKeys, keys); }
  // Reads what has arrived; waits up to timeoutMs for the first byte only.
  // False at end of stream. What the server sent before returning is already
  // here (a Unix socket queues it at the reader), so most reads need no wait.
  bool Read(int timeoutMs = 0) {
    char buf[65536];
    for (bool first = true;; first = false) {
      pollfd p{fd, POLLIN, 0};
      // A timeout or a poll error ends the read as success. Only a read that returns 0 or fails
      // reports the end of the stream.
      if (poll(&p, 1, first ? timeoutMs : 0) <= 0) return true;
      ssize_t n = read(fd, buf, sizeof buf);
      if (n <= 0) return false;
      reader.Feed(std::string_view(buf, static_cast<size_t>(n)));
      Type type;
      std::string payload;
      while (reader.Next(type, payload)) {
        // Screen payloads go to both the terminal model and screenBytes. Tests can then check the
        // picture as well as the exact bytes, for example that a repaint begins with a clear.
        if (type == Type::kScreen) {
          screen.Feed(payload);
          screenBytes += payload;
        } else {
          controls.emplace_back(type, payload);
        }
      }
    }
  }
  // True when the door closed the connection (within generous time).
  bool ReadToEnd() {
    // Up to 100 reads of 100 ms each, about ten seconds, before it reports that the door did not
    // close.
    for (int i = 0; i < 100; ++i)
      if (!Read(100)) return true;
    return false;
  }
  bool Got(Type type) const {
    return std::any_of(controls.begin(), controls.end(), [&](auto& c) { return c.first == type; });
  }
  std::string PayloadOf(Type type) const {
    for (auto& c : controls)
      if (c.first == type) return c.second;
    return "<none>";
  }
};

// The fixture is driven by a fake clock, so repaint intervals and key timeouts move only when a
// test advances it.
struct Served : ::testing::Test {
  TempDir dir;
  fs::path path = dir.path / "node1.sock";
  sys::FakeClock clock;
  Console console;
  // Members are built in declaration order, so dir, path, clock and console all exist before
  // server is built from console and clock.
  ConsoleServer server{console, clock};
  // Options() reads path, so options must be declared after path.
  ConsoleServer::Options options = Options();

  ConsoleServer::Options Options() {
    ConsoleServer::Options o = ConsoleServer::Options::ForSetting(path.string());
    o.closeFlushMs = 0;
    return o;
  }
  void SetUp() override {
    // Write goes to window 1, where EnableAnsi lets the escape sequences in the test text take
    // effect. Window 2 takes the status line in one test.
    console.DefineWindow(1, 0, 1, 1, 22, 80);
    console.DefineWindow(2, 0, 23, 1, 25, 80);
    console.EnableAnsi(1);
  }
  void Open() { ASSERT_TRUE(server.Open(options).ok); }
  // One wait of the door: what the consoles sent is read, changes go out.
  void Pass(bool force = true) {
    // Service reads what the consoles sent and Refresh sends out changes. With force false,
    // Refresh respects minRepaintMs, as the repaint test shows.
    server.Service();
    server.Refresh(force);
  }
  void Write(std::string_view text) { console.WriteString(1, text); }
};

// ---- the socket file ----

TEST_F(Served, TheSocketIsForTheDoorsUserOrItsGroup) {
  // The socket mode is 0600, or 0660 when it is shared with the group. Close removes the file, so
  // the same path can be opened again on the next loop.
  for (bool group : {false, true}) {
    options.group = group;
    Open();
    struct stat st {};
    ASSERT_EQ(lstat(path.c_str(), &st), 0);
    EXPECT_TRUE(S_ISSOCK(st.st_mode));
    EXPECT_EQ(st.st_mode & 0777, group ? 0660u : 0600u);
    server.Close();
    EXPECT_FALSE(fs::exists(path)) << "the door removes its socket at the end";
  }
}

// A stale socket at the path is replaced, because nothing answers on it. A live one is refused
// with a message naming the path. The refused server is not left open, and the first door's socket
// and console keep working.
TEST_F(Served, AStaleSocketIsReplacedALiveOneRefused) {
  LeaveStaleSocket(path);
  ASSERT_TRUE(fs::exists(path));
  Open();
  TestConsole c(path);
  Pass();
  c.Read();
  EXPECT_TRUE(c.Got(Type::kHello));

  Console otherGrid;
  ConsoleServer other(otherGrid, clock);
  auto second = other.Open(options);
  EXPECT_FALSE(second.ok);
  EXPECT_EQ(second.message, "DOOR_CONSOLE=unix:" + path.string() +
                                ": another door is serving its console there; give each node its own path");
  EXPECT_FALSE(other.open());
  other.Close();
  // The first door and its console were not disturbed.
  EXPECT_TRUE(fs::exists(path));
  Write("still here");
  Pass();
  c.Read();
  EXPECT_NE(c.screen.RowText(0).find("still here"), std::string::npos);
}

// Each unusable path is refused with its own message, and a regular file at the path is left as it
// was, as the read-back after the loop shows. The 121-byte path is longer than the 107 bytes a
// Linux sun_path holds before its NUL.
TEST_F(Served, PathsThatCannotBeServed) {
  const fs::path file = dir.path / "notes.txt";
  std::ofstream(file) << "the sysop's notes";
  struct Case {
    std::string path;
    std::string message;
  } cases[] = {
      {file.string(), ": it exists and is not a socket; it is left alone"},
      {(dir.path / "missing" / "node1.sock").string(),
       ": cannot create the socket: No such file or directory"},
      {"/" + std::string(120, 'x'), ": the path is too long for a socket (at most 107 bytes)"},
      {"", ": the socket's path is missing (e.g. unix:/run/lexorium/node1.sock)"},
  };
  for (const Case& c : cases) {
    options.path = c.path;
    auto opened = server.Open(options);
    EXPECT_FALSE(opened.ok) << c.path;
    EXPECT_EQ(opened.message, "DOOR_CONSOLE=unix:" + c.path + c.message);
    EXPECT_FALSE(server.open());
  }
  std::ifstream in(file);
  std::string kept((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  EXPECT_EQ(kept, "the sysop's notes");
}

// Close leaves alone a socket at the path that it did not create itself, and the file keeps its
// type.
TEST_F(Served, AnotherDoorsSocketAtThePathIsNotRemovedAtTheEnd) {
  Open();
  // The sysop removed ours and a new door took the path meanwhile.
  fs::remove(path);
  LeaveStaleSocket(path);
  const auto before = fs::status(path).type();
  server.Close();
  EXPECT_TRUE(fs::exists(path));
  EXPECT_EQ(fs::status(path).type(), before);
}

// ---- what consoles see ----

TEST_F(Served, AConsoleAttachingLateSeesExactlyTheGrid) {
  // A console that attaches after output receives a hello carrying the wire version, then a full
  // repaint that reproduces the grid and the hardware cursor. Later frames carry only changes,
  // here under 40 bytes for one character.
  Open();
  console.SetAttribute(1, 0x1E);
  Write("\x1b[2J\x1b[1;33mThe first page\r\n\x1b[0;36mof an article with \xc9\xcd\xbb boxes");
  console.SetAttribute(2, 0x70);
  console.WriteString(2, " John Smith      Time Left: 42");
  Pass();  // nobody is attached yet
  TestConsole late(path);
  Pass();
  ASSERT_TRUE(late.Read());
  EXPECT_TRUE(late.Got(Type::kHello));
  EXPECT_EQ(late.PayloadOf(Type::kHello), wire::kVersion);
  EXPECT_TRUE(late.screenBytes.starts_with("\x1b[0m\x1b[2J")) << "the first frame is a full repaint";
  EXPECT_TRUE(ShowsGrid(late.screen, console.grid(), console.hardwareRow(), console.hardwareCol()));

  // Later frames carry only what changed.
  late.screenBytes.clear();
  Write("!");
  Pass();
  late.Read();
  EXPECT_LT(late.screenBytes.size(), 40u);
  EXPECT_TRUE(ShowsGrid(late.screen, console.grid(), console.hardwareRow(), console.hardwareCol()));
}

// Each console is rendered for its own size: rows 0 and 9 of the 10x40 console match the grid's
// first 40 columns. Both consoles hear the bell once. A new kSize brings a repaint at the new
// size.
TEST_F(Served, EachConsoleIsRenderedForItsOwnTerminalAndAllHearTheBell) {
  Open();
  for (int i = 0; i < 30; ++i) Write("line " + std::to_string(i) + " of a long article\r\n");
  TestConsole wide(path), small(path, {10, 40});
  Pass();
  Write("\a");
  Pass();
  for (TestConsole* c : {&wide, &small}) ASSERT_TRUE(c->Read());
  EXPECT_TRUE(ShowsGrid(wide.screen, console.grid(), console.hardwareRow(), console.hardwareCol()));
  EXPECT_EQ(small.screen.RowText(0).substr(0, 40), console.RowText(0).substr(0, 40));
  EXPECT_EQ(small.screen.RowText(9).substr(0, 40), console.RowText(9).substr(0, 40));
  EXPECT_EQ(wide.screen.bells, 1);
  EXPECT_EQ(small.screen.bells, 1);
  // A resized console is repainted for its new size.
  small.Send(Type::kSize, wire::EncodeSize({25, 80}));
  Pass();
  small.Read();
  ScreenModel fresh;
  // rfind finds the last clear, which begins the repaint after the resize, so the new model sees
  // that repaint only.
  fresh.Feed(small.screenBytes.substr(small.screenBytes.rfind("\x1b[2J")));
  EXPECT_TRUE(ShowsGrid(fresh, console.grid(), console.hardwareRow(), console.hardwareCol()));
}

// With minRepaintMs at 15, an unforced pass right after the first frame sends nothing. After the
// fake clock moves 15 ms, the held-back change goes out.
TEST_F(Served, RepaintsComeNoCloserThanTheMinimum) {
  options.minRepaintMs = 15;
  Open();
  TestConsole c(path);
  Pass();
  c.Read();
  c.screenBytes.clear();
  Write("x");
  Pass(false);
  c.Read(0);
  EXPECT_EQ(c.screenBytes, "") << "too soon after the first frame";
  clock.AdvanceMs(15);
  Pass(false);
  c.Read();
  EXPECT_NE(c.screenBytes.find('x'), std::string::npos);
}

// ---- keys ----

TEST_F(Served, KeysFromEveryConsoleAreLocalKeys) {
  // Keys from every console are decoded into local keys, and escape sequences from both terminal
  // families become the two-byte scan form. A lone ESC waits until the fake clock passes the
  // escape timeout. The keys are sorted because the order between consoles is not compared.
  Open();
  TestConsole a(path), b(path);
  Pass();
  a.Type_("\x1b[21~hi");  // F10, then typing
  b.Type_("\x1bOQ");      // F2 from another terminal family
  b.Type_("\x1b");        // a lone ESC, decided once nothing follows
  std::vector<std::string> keys;
  // ReadKey returns an empty string when no key is ready, which ends each drain.
  for (std::string k; !(k = server.ReadKey()).empty();) keys.push_back(k);
  clock.AdvanceMs(KeyDecoder::kDefaultEscapeTimeoutMs);
  for (std::string k; !(k = server.ReadKey()).empty();) keys.push_back(k);
  std::sort(keys.begin(), keys.end());
  std::vector<std::string> want = {ScanKey(scan::kF10), ScanKey(scan::kF2), "\x1b", "h", "i"};
  std::sort(want.begin(), want.end());
  EXPECT_EQ(keys, want);
}

// The file display asks for a key at every line: between waits the consoles
// are looked at once a millisecond at most; what a wait read is there at once.
TEST_F(Served, BetweenWaitsTheConsolesAreLookedAtOnceAMillisecond) {
  // After a ReadKey that found nothing, a key typed straight away is not seen until the fake clock
  // moves 1 ms. Service reads a new key at once.
  Open();
  TestConsole c(path);
  Pass();
  EXPECT_EQ(server.ReadKey(), "");
  c.Type_("k");
  EXPECT_EQ(server.ReadKey(), "") << "asked again within the millisecond";
  clock.AdvanceMs(1);
  EXPECT_EQ(server.ReadKey(), "k");
  c.Type_("j");
  server.Service();  // the wait reported it
  EXPECT_EQ(server.ReadKey(), "j");
  EXPECT_EQ(server.ReadKey(), "");
}

// A kDetach right behind keys removes the console in the same Service call. Its keys are still
// delivered afterwards.
TEST_F(Served, KeysSentJustBeforeDetachingStillCount) {
  Open();
  TestConsole c(path);
  Pass();
  c.Type_("\x1b[19~");  // F8
  c.Send(Type::kDetach);
  server.Service();
  EXPECT_EQ(server.consoles(), 0u);
  EXPECT_EQ(server.ReadKey(), ScanKey(scan::kF8));
  EXPECT_EQ(server.ReadKey(), "");
}

// ---- the shell on a console ----

// Plays a console that runs the shell it is asked for: `reply` answers the
// request, on its own thread because the door blocks until the answer.
struct ShellConsole {
  TestConsole console;
  std::thread thread;
  wire::ShellRequest request;
  // The thread waits up to about ten seconds for kRunShell, decodes that frame into request, then
  // answers with reply. It returns early if the stream ends first.
  ShellConsole(const fs::path& path, std::function<void(TestConsole&)> reply) : console(path) {
    thread = std::thread([this, reply] {
      for (int i = 0; i < 100 && !console.Got(Type::kRunShell); ++i)
        if (!console.Read(100)) return;
      if (!console.Got(Type::kRunShell)) return;
      wire::DecodeShellRequest(console.PayloadOf(Type::kRunShell), request);
      reply(console);
    });
  }
  // Joining in the destructor keeps the thread from outliving the console it uses.
  ~ShellConsole() { Join(); }
  void Join() {
    if (thread.joinable()) thread.join();
  }
};

// RunShell asks only the console that sent the last key read. It returns the status from
// kShellEnded and sets errno from its error. A console that closes after kShellStarted counts as
// status 0 with no error. One that closes before starting gives -1 and ENOTCONN.
TEST_F(Served, TheShellRunsOnTheConsoleWhoseKeyAskedForIt) {
  struct Case {
    std::string name;
    std::function<void(TestConsole&)> reply;
    int status;
    int error;
  } cases[] = {
      {"ends with a status",
       [](TestConsole& c) {
         c.Send(Type::kShellStarted);
         c.Send(Type::kShellEnded, wire::EncodeShellEnd({3, 0}));
       },
       3, 0},
      {"cannot start it",
       [](TestConsole& c) {
         c.Send(Type::kShellEnded, wire::EncodeShellEnd({-1, ENOENT}));
       },
       -1, ENOENT},
      {"goes away during the shell",
       [](TestConsole& c) {
         c.Send(Type::kShellStarted);
         c.Close();
       },
       0, 0},
      {"goes away before starting it", [](TestConsole& c) { c.Close(); }, -1, ENOTCONN},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Open();
    TestConsole watcher(path);
    ShellConsole sysop(path, c.reply);
    Pass();
    sysop.console.Type_("\x1b[15~");  // F5
    // Reading F5 here is what makes this console the one the shell request goes to.
    ASSERT_EQ(server.ReadKey(), ScanKey(scan::kF5));
    watcher.Type_("\x1b[15~");  // F5 again from the other console, not acted on yet
    server.Service();
    Write("Sysop has exited to DOS, please wait...");
    // errno is cleared so that a case expecting 0 shows RunShell left it unset.
    errno = 0;
    EXPECT_EQ(server.RunShell("/bin/sh", "/bbs/node1"), c.status);
    EXPECT_EQ(errno, c.error);
    sysop.Join();
    EXPECT_EQ(sysop.request.shellPath, "/bin/sh");
    EXPECT_EQ(sysop.request.folder, "/bbs/node1");
    // Everyone saw the notice before the door stopped; the watcher was never asked.
    watcher.Read();
    EXPECT_NE(watcher.screen.RowText(0).find("please wait"), std::string::npos);
    EXPECT_FALSE(watcher.Got(Type::kRunShell));
    // Closing at the end of each case lets the next case open the same path again.
    server.Close();
  }
}

// After the shell ends, the next pass sends that console a full repaint starting with the reset
// and clear sequences, rather than only the changes.
TEST_F(Served, AfterTheShellItsConsoleIsRepaintedInFull) {
  Open();
  Write("the door's screen");
  ShellConsole sysop(path, [](TestConsole& c) {
    // reply runs on the console's thread before kShellEnded is sent, so only output after the
    // shell is checked.
    c.screenBytes.clear();
    c.Send(Type::kShellEnded, wire::EncodeShellEnd({0, 0}));
  });
  Pass();
  sysop.console.Type_("\x1b[15~");
  ASSERT_EQ(server.ReadKey(), ScanKey(scan::kF5));
  EXPECT_EQ(server.RunShell("/bin/sh", "/"), 0);
  sysop.Join();
  Pass();
  sysop.console.Read();
  EXPECT_TRUE(sysop.console.screenBytes.starts_with("\x1b[0m\x1b[2J"));
}

// With no key from any console, RunShell fails at once with -1 and ENOTCONN. With a console that
// never answers, a readable stop descriptor ends the wait and RunShell returns 0.
TEST_F(Served, AShellWithoutAConsoleOrStoppedByASignal) {
  Open();
  errno = 0;
  EXPECT_EQ(server.RunShell("/bin/sh", "/"), -1) << "no key came from a console";
  EXPECT_EQ(errno, ENOTCONN);

  // A console that never answers, and a stop signal arriving meanwhile.
  TestConsole silent(path);
  Pass();
  silent.Type_("\x1b[15~");
  ASSERT_EQ(server.ReadKey(), ScanKey(scan::kF5));
  int stop[2];
  ASSERT_EQ(pipe(stop), 0);
  ASSERT_EQ(write(stop[1], "!", 1), 1);
  // The stop pipe already holds a byte, so the wait for the silent console ends as soon as it
  // starts.
  EXPECT_EQ(server.RunShell("/bin/sh", "/", stop[0]), 0);
  close(stop[0]);
  close(stop[1]);
}

// ---- consoles that may not attach, misbehave, stop reading or vanish ----

TEST_F(Served, AConsoleWithoutPermissionIsRefused) {
  // The door checks the peer's identity itself even when the file mode lets anyone connect. As
  // root, the child switches to uid 65534. Otherwise, the owner uid is set to one other than ours.
  const bool root = geteuid() == 0;
  // ownerUid takes a uid one above ours, so this process is the stranger.
  if (!root) options.ownerUid = geteuid() + 1;  // we play the stranger
  Open();
  // A loosened file lets a stranger reach the socket; the door still checks who it is.
  fs::permissions(dir.path, fs::perms(0755));
  ASSERT_EQ(chmod(path.c_str(), 0666), 0);
  int answer[2];
  ASSERT_EQ(pipe(answer), 0);
  pid_t pid = fork();
  if (pid == 0) {
    close(answer[0]);
    // The child reports the first frame's type and payload through the pipe. It exits 0 only if
    // the door then closes the connection; other exit codes mark the step that failed.
    if (root && (setgid(65534) != 0 || setuid(65534) != 0)) _exit(2);
    int fd = ConnectTo(path);
    if (fd < 0) _exit(3);
    // Tell the parent to serve, then read what the door answers.
    if (write(answer[1], "c", 1) != 1) _exit(4);
    wire::FrameReader reader;
    char buf[4096];
    Type type;
    std::string payload;
    auto readSome = [&] {
      pollfd p{fd, POLLIN, 0};
      return poll(&p, 1, 10000) > 0 ? read(fd, buf, sizeof buf) : ssize_t{-1};
    };
    while (!reader.Next(type, payload)) {
      ssize_t n = readSome();
      if (n <= 0) _exit(5);
      reader.Feed(std::string_view(buf, static_cast<size_t>(n)));
    }
    const std::string report = std::string(1, static_cast<char>(type)) + payload;
    if (write(answer[1], report.data(), report.size()) <= 0) _exit(6);
    _exit(readSome() == 0 ? 0 : 7);  // the door closed the connection
  }
  close(answer[1]);
  char c;
  // The parent waits for the child's 'c', so Pass runs only once the connection is queued.
  ASSERT_EQ(read(answer[0], &c, 1), 1);
  Pass();
  EXPECT_EQ(server.consoles(), 0u);
  std::string report;
  char buf[512];
  // The read loop ends at end of file once the child exits, because the parent closed its own
  // write end earlier.
  for (ssize_t n; (n = read(answer[0], buf, sizeof buf)) > 0;) report.append(buf, static_cast<size_t>(n));
  close(answer[0]);
  int status = 0;
  waitpid(pid, &status, 0);
  EXPECT_EQ(WEXITSTATUS(status), 0);
  ASSERT_FALSE(report.empty());
  EXPECT_EQ(static_cast<Type>(report[0]), Type::kRefused);
  const uid_t stranger = root ? 65534 : geteuid();
  EXPECT_EQ(report.substr(1), "Permission denied: this door's console is open to uid " +
                                  std::to_string(root ? 0 : geteuid() + 1) + " only (you are uid " +
                                  std::to_string(stranger) + ").");
}

// With maxConsoles at 2, the third connection gets kRefused with the limit in its text. A frame
// announcing an oversized length drops only its sender, and the remaining console's keys still
// arrive.
TEST_F(Served, TooManyConsolesAndBrokenFrames) {
  options.maxConsoles = 2;
  Open();
  TestConsole a(path), b(path), c(path);
  Pass();
  c.Read();
  EXPECT_EQ(c.PayloadOf(Type::kRefused), "Too many consoles are attached to this door (2).");
  EXPECT_EQ(server.consoles(), 2u);
  // A frame announcing more than the limit drops that console only.
  ASSERT_EQ(write(a.fd, "\x10\xff\xff\xff\xff", 5), 5);
  Pass();
  EXPECT_EQ(server.consoles(), 1u);
  EXPECT_TRUE(a.ReadToEnd());
  b.Type_("k");
  EXPECT_EQ(server.ReadKey(), "k");
}

// maxHeldBackBytes caps what is buffered for a console that does not read, and that console stays
// attached. When it reads again, it receives the current grid rather than every missed frame,
// under a quarter of what the reading console got. A console that closes with output pending is
// dropped at a later pass without affecting the other.
TEST_F(Served, AConsoleThatStopsReadingOrVanishesNeverStallsTheDoor) {
  options.maxHeldBackBytes = 256 * 1024;
  Open();
  TestConsole stuck(path), reader(path);
  Pass();
  auto showsGrid = [&](const TestConsole& c) {
    return ShowsGrid(c.screen, console.grid(), console.hardwareRow(), console.hardwareCol());
  };
  // Every pass changes the whole screen; the stuck console never reads.
  size_t sentToReader = 0;
  for (int i = 0; i < 400; ++i) {
    // Each pass writes 21 rows of 80 copies of one letter in a new colour, so every frame changes
    // the whole text area.
    Write("\x1b[" + std::to_string(31 + i % 7) + "m" + std::string(80 * 21, static_cast<char>('A' + i % 26)));
    Pass();
    reader.Read(0);
    EXPECT_LE(server.heldBackBytes(), options.maxHeldBackBytes);
  }
  sentToReader = reader.screenBytes.size();
  // 400 passes of 80*21 characters each, all delivered to the console that kept reading.
  EXPECT_GT(sentToReader, 400u * 80 * 21) << "the reading console got every frame";
  EXPECT_EQ(server.consoles(), 2u) << "a console that is behind is not dropped for it";
  // Catching up, it is brought to the current grid, not through every frame.
  for (int i = 0; i < 1000 && !showsGrid(stuck); ++i) {
    stuck.Read();
    Pass();
  }
  EXPECT_TRUE(showsGrid(stuck));
  EXPECT_LT(stuck.screenBytes.size(), sentToReader / 4);
  reader.Read();
  EXPECT_TRUE(showsGrid(reader));

  // Vanishing with unread output: the door notices at its next pass and goes on.
  Write("more");
  Pass();
  stuck.Close();
  Write("and more");
  Pass();
  Pass();
  EXPECT_EQ(server.consoles(), 1u);
  reader.Read();
  EXPECT_TRUE(showsGrid(reader));
}

// Close sends each console the last frame and a kGoodbye, closes each connection and removes the
// socket file.
TEST_F(Served, AtTheEndConsolesGetTheLastFrameAndAGoodbye) {
  Open();
  TestConsole c(path);
  Pass();
  Write("Returning you to the board");
  server.Close();
  EXPECT_FALSE(fs::exists(path));
  EXPECT_TRUE(c.ReadToEnd());
  EXPECT_NE(c.screen.RowText(0).find("Returning you to the board"), std::string::npos);
  EXPECT_EQ(c.PayloadOf(Type::kGoodbye), "The door has ended.");
}

}  // namespace
}  // namespace lex::console
