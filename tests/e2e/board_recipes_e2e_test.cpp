// The door as each kind of Linux board runs it, from the command lines the
// README gives: one door folder and configuration file, the node's drop file
// and the caller's line named on the command line (DROPFILE:, LINE:) or by
// DOOR32.SYS. Each session reads into an article, the caller hangs up, and
// the log tells the story: start, "Carrier Dropped...", end.
#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <sys/un.h>

#include "tests/e2e/remote_caller.h"

namespace lex::testing {
namespace {

namespace fs = std::filesystem;

// clang-format off
const std::vector<std::string> kDoor32 = {
    "2", "-1", "38400", "Test BBS 1.0", "7", "John Q Public", "JQP", "50", "45", "1", "1",
};
// clang-format on
const std::string kDoor32Caller = "John Q Public, drop file DOOR32";
const std::string kDoorSysCaller = "JOHN Q PUBLIC, drop file DOORSYS";

std::string Door32(std::map<int, std::string> changes = {}) {
  std::string out;
  for (int n = 1; n <= static_cast<int>(kDoor32.size()); ++n)
    out += (changes.count(n) ? changes[n] : kDoor32[static_cast<std::size_t>(n - 1)]) + "\r\n";
  return out;
}

// A door folder shared by the nodes (its configuration's line 1 names no
// file there) and node 1's folder, where the board writes the drop file.
struct NodeBoard {
  fs::path dir, doorDir, dropFile, log;
  std::string original;
  NodeBoard(const std::string& dropName, std::string content) : original(std::move(content)) {
    dir = fs::temp_directory_path() /
          ("lexnode" + std::to_string(::getpid()) + "_" + std::to_string(counter++));
    doorDir = dir / "door";
    fs::create_directories(doorDir);
    fs::create_directories(dir / "node1");
    const fs::path examples = fs::path(SourceDir()) / "examples";
    for (const char* name : {"articles", "LEXOR", "LEXORG", "door.cfg"})
      fs::copy(examples / name, doorDir / name);
    dropFile = dir / "node1" / dropName;
    std::ofstream(dropFile, std::ios::binary) << original;
    log = dir / "lexorium.log";
  }
  ~NodeBoard() { fs::remove_all(dir); }
  NodeBoard(const NodeBoard&) = delete;
  NodeBoard& operator=(const NodeBoard&) = delete;
  std::string DropFileWord() const { return "DROPFILE:" + dropFile.string(); }
  std::string LogWord() const { return "LOG:" + log.string(); }
  bool DropFileWritten() const { return ReadFile(dropFile) != original; }
  static inline int counter = 0;
};

// The log read back: a start naming the caller, the carrier drop, the end.
void ExpectHangUpLogged(const NodeBoard& board, const std::string& callerAndKind) {
  const std::string log = ReadFile(board.log);
  const auto start = log.find("session start: node 1, caller " + callerAndKind);
  const auto dropped = log.find("Carrier Dropped...");
  const auto end = log.find("session end: ");
  ASSERT_NE(start, std::string::npos) << log;
  ASSERT_NE(dropped, std::string::npos) << log;
  ASSERT_NE(end, std::string::npos) << log;
  EXPECT_LT(start, dropped) << log;
  EXPECT_LT(dropped, end) << log;
  const std::string reason = log.substr(end + 13, log.find('\n', end) - end - 13);
  // A pty's hang-up also sends the kernel's SIGHUP to the door that has it as
  // its terminal: a hang-up still, not the board stopping the door.
  EXPECT_EQ(reason, "carrier dropped") << log;
}

// The caller's part: the menu, an article, and the hang-up in its middle.
void ReadIntoAnArticleAndHangUp(DoorProcess& door, Caller& caller) {
  ASSERT_TRUE(Until(door, caller, [&] { return caller.Shows("choice here >"); }))
      << door.ScreenText() << door.errors;
  caller.Send("10\r");
  ASSERT_TRUE(Until(door, caller, [&] { return caller.Shows("More [Y]es"); })) << door.errors;
  caller.HangUp();
}

// Synchronet, ENiGMA, Mystic, WWIV, Talisman: standard I/O on a pty at 80x25
// that is the door's controlling terminal; DOOR32.SYS handle -1 says stdio.
TEST(BoardRecipesE2E, StandardIoOnAPtyThatIsTheControllingTerminal) {
  NodeBoard board("door32.sys", Door32());
  // The board names no console: the pty is only the door's controlling terminal.
  DoorProcess door({.args = {"door.cfg", board.DropFileWord(), board.LogWord()},
                    .workDir = board.doorDir.string(),
                    .env = {{"DOOR_CONSOLE", ""}}});
  ASSERT_TRUE(door.WaitForScreen("choice here >")) << door.ScreenText() << door.errors;
  // The caller's own terminal is not the sysop's screen: no status line on it.
  EXPECT_FALSE(door.ScreenShows("(GR)")) << door.ScreenText();
  door.Type("10\r");
  ASSERT_TRUE(door.WaitForScreen("More [Y]es")) << door.ScreenText();
  door.console().CloseMaster();
  EXPECT_EQ(door.WaitExit(), 0);
  ExpectHangUpLogged(board, kDoor32Caller);
  EXPECT_FALSE(board.DropFileWritten());
}

// Icy Board: plain pipes, no tty, DOOR.SYS written back.
TEST(BoardRecipesE2E, StandardIoOnPlainPipes) {
  NodeBoard board("DOOR.SYS", ReadFile(fs::path(SourceDir()) / "examples/dropfiles/remote/DOOR.SYS"));
  int toDoor[2], fromDoor[2];
  ASSERT_EQ(pipe2(toDoor, O_CLOEXEC), 0);
  ASSERT_EQ(pipe2(fromDoor, O_CLOEXEC), 0);
  DoorProcess door({.args = {"door.cfg", board.DropFileWord(), "LINE:stdio"},
                    .workDir = board.doorDir.string(),
                    .env = {{"DOOR_LOG", board.log.string()}},
                    .consolePty = false,
                    .stdinFd = toDoor[0],
                    .stdoutFd = fromDoor[1]});
  close(toDoor[0]);
  close(fromDoor[1]);
  Caller caller;
  caller.fd = fromDoor[0];
  ASSERT_TRUE(Until(door, caller, [&] { return caller.Shows("choice here >"); })) << door.errors;
  ASSERT_EQ(write(toDoor[1], "10\r", 3), 3);
  ASSERT_TRUE(Until(door, caller, [&] { return caller.Shows("More [Y]es"); })) << door.errors;
  close(toDoor[1]);
  caller.HangUp();
  EXPECT_EQ(door.WaitExit(), 0);
  ExpectHangUpLogged(board, kDoorSysCaller);
  EXPECT_TRUE(board.DropFileWritten());
}

// Synchronet's socket doors: a relayed socket as descriptor 3, named by DOOR32.SYS.
TEST(BoardRecipesE2E, RelayedSocketAsDescriptor3) {
  NodeBoard board("DOOR32.SYS", Door32({{2, "3"}}));
  int sv[2];
  ASSERT_EQ(socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, sv), 0);
  Caller caller;
  caller.fd = sv[0];
  DoorProcess door({.args = {"door.cfg", board.DropFileWord(), board.LogWord()},
                    .workDir = board.doorDir.string(),
                    .consolePty = false,
                    .inherit = {{3, sv[1]}}});
  close(sv[1]);
  ReadIntoAnArticleAndHangUp(door, caller);
  EXPECT_EQ(door.WaitExit(), 0);
  ExpectHangUpLogged(board, kDoor32Caller);
  EXPECT_FALSE(board.DropFileWritten());
}

// Maximus, Mystic's socket: the caller's raw telnet socket as descriptor 3;
// the door does the telnet (TELNET with DOOR32.SYS, or LINE:fd:3,telnet).
TEST(BoardRecipesE2E, RawTelnetSocketAsDescriptor3) {
  for (bool throughLineOption : {false, true}) {
    NodeBoard board("door32.sys", Door32({{2, "3"}}));
    int sv[2];
    ASSERT_EQ(socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, sv), 0);
    Caller caller;
    caller.fd = sv[0];
    std::vector<std::string> args{"door.cfg", board.DropFileWord(), board.LogWord()};
    args.push_back(throughLineOption ? "LINE:fd:3,telnet" : "telnet");
    DoorProcess door(
        {.args = args, .workDir = board.doorDir.string(), .consolePty = false, .inherit = {{3, sv[1]}}});
    close(sv[1]);
    ASSERT_TRUE(Until(door, caller, [&] {
      return caller.received.find("\xff\xfb\x01") != std::string::npos;
    })) << door.errors;
    ReadIntoAnArticleAndHangUp(door, caller);
    EXPECT_EQ(door.WaitExit(), 0);
    ExpectHangUpLogged(board, kDoor32Caller);
  }
}

int ListenOn(sockaddr* address, socklen_t length, int family) {
  int s = socket(family, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (s < 0 || bind(s, address, length) != 0 || listen(s, 1) != 0) return -1;
  return s;
}

// Accepts the door's connection, waiting for it generously.
int AcceptTheDoor(int listener, DoorProcess& door) {
  pollfd p{listener, POLLIN, 0};
  if (poll(&p, 1, 20000) <= 0) {
    door.WaitFor([] { return true; }, 0);
    return -1;
  }
  return accept4(listener, nullptr, nullptr, SOCK_CLOEXEC);
}

// The door started with `lineWord` naming where the board listens; a session into an article and a hang-up.
void ConnectedSession(const NodeBoard& board, int listener, const std::string& lineWord) {
  ASSERT_GE(listener, 0);
  DoorProcess door({.args = {"door.cfg", board.DropFileWord(), lineWord, board.LogWord()},
                    .workDir = board.doorDir.string(),
                    .consolePty = false});
  Caller caller;
  caller.fd = AcceptTheDoor(listener, door);
  close(listener);
  ASSERT_GE(caller.fd, 0) << door.errors;
  ReadIntoAnArticleAndHangUp(door, caller);
  EXPECT_EQ(door.WaitExit(), 0);
}

// ENiGMA's "io: socket" and WWIV: the board listens on a loopback port and the door connects.
TEST(BoardRecipesE2E, DoorConnectsToTheBoardsTcpPort) {
  NodeBoard board("DOOR.SYS", ReadFile(fs::path(SourceDir()) / "examples/dropfiles/remote/DOOR.SYS"));
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  int listener = ListenOn(reinterpret_cast<sockaddr*>(&a), sizeof a, AF_INET);
  socklen_t len = sizeof a;
  getsockname(listener, reinterpret_cast<sockaddr*>(&a), &len);
  const std::string port = std::to_string(ntohs(a.sin_port));
  ConnectedSession(board, listener, "LINE:tcp:127.0.0.1:" + port);
  ExpectHangUpLogged(board,
                     kDoorSysCaller + " " + board.dropFile.string() + ", line COM1 tcp:127.0.0.1:" + port);
  EXPECT_TRUE(board.DropFileWritten());
}

// WWIV's Unix socket: its DOOR32.SYS says comm type 0 for every caller, so
// the line comes from LINE: and the session is remote all the same.
TEST(BoardRecipesE2E, DoorConnectsToAUnixSocketPath) {
  NodeBoard board("door32.sys", Door32({{1, "0"}, {2, "0"}}));
  sockaddr_un a{};
  a.sun_family = AF_UNIX;
  const std::string path = (board.dir / "node1.sock").string();
  ASSERT_LT(path.size(), sizeof a.sun_path);
  std::snprintf(a.sun_path, sizeof a.sun_path, "%s", path.c_str());
  ConnectedSession(board, ListenOn(reinterpret_cast<sockaddr*>(&a), sizeof a, AF_UNIX), "LINE:unix:" + path);
  ExpectHangUpLogged(board, kDoor32Caller);
  EXPECT_FALSE(board.DropFileWritten());
}

}  // namespace
}  // namespace lex::testing
