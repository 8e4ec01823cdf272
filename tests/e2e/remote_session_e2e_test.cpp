// Whole remote sessions of the real binary, with the caller on each kind of
// line a Linux BBS hands a door: a terminal device (pty), an inherited socket
// (fd:N), a listening socket with telnet, and standard input and output.
#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>

#include "tests/e2e/remote_caller.h"

namespace lex::testing {
namespace {

// Title, menu, a paged article, X, the closing screen and message.
void WholeSession(DoorProcess& door, Caller& caller, const RemoteBoard& board) {
  ASSERT_TRUE(Until(door, caller, [&] { return caller.Shows("choice here >"); })) << door.ScreenText();
  EXPECT_TRUE(caller.Shows("Lexorium") || caller.received.find("Lexorium") != std::string::npos);
  caller.Send("10\r");
  ASSERT_TRUE(Until(door, caller, [&] { return caller.Shows("More [Y]es, [N]o, [C]ontinous?"); }));
  caller.Send("Y");
  ASSERT_TRUE(Until(door, caller, [&] { return caller.Shows("1990: chapter 13"); }));
  ASSERT_TRUE(Until(door, caller, [&] { return caller.Shows("More [Y]es"); }));
  caller.Send("C");
  ASSERT_TRUE(Until(door, caller, [&] { return caller.Shows("Press [ANY KEY] to continue:"); }));
  caller.Send("\r");
  ASSERT_TRUE(Until(door, caller, [&] { return caller.Shows("choice here >"); }));
  caller.Send("X\r");
  ASSERT_TRUE(Until(door, caller, [&] { return caller.Shows("Thank you for reading, John!"); }));
  caller.Send("\r");
  ASSERT_TRUE(Until(door, caller, [&] {
    return caller.received.find("Please wait \x1b[1;35;40m. . .") != std::string::npos;
  })) << caller.received.substr(caller.received.size() > 300 ? caller.received.size() - 300 : 0);
  EXPECT_EQ(door.WaitExit(), 0);
  EXPECT_TRUE(board.DropFileWritten());
}

TEST(RemoteSessionE2E, OverATerminalDevice) {
  RemoteBoard board;
  Pty line;
  line.MakeRaw();
  Caller caller;
  caller.fd = dup(line.master);
  DoorProcess door({.args = {"door.cfg"}, .workDir = board.dir.string(), .env = Env(line.slavePath)});
  close(line.slave);
  line.slave = -1;
  WholeSession(door, caller, board);
}

TEST(RemoteSessionE2E, OverAnInheritedSocket) {
  RemoteBoard board;
  int sv[2];
  ASSERT_EQ(socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, sv), 0);
  Caller caller;
  caller.fd = sv[0];
  DoorProcess door(
      {.args = {"door.cfg"}, .workDir = board.dir.string(), .env = Env("fd:5"), .inherit = {{5, sv[1]}}});
  close(sv[1]);
  WholeSession(door, caller, board);
}

TEST(RemoteSessionE2E, OverStandardInputAndOutput) {
  RemoteBoard board;
  StdioSession t(board, true);
  DoorProcess& door = *t.door;
  Caller& caller = t.caller;
  // The caller reads one pipe and writes the other.
  ASSERT_TRUE(Until(door, caller, [&] { return caller.Shows("choice here >"); })) << door.ScreenText();
  auto send = [&](std::string_view s) { ASSERT_TRUE(t.Send(s)); };
  send("1\r");
  ASSERT_TRUE(Until(door, caller, [&] { return caller.Shows("Press [ANY KEY] to continue:"); }));
  send("\r");
  ASSERT_TRUE(
      Until(door, caller, [&] { return caller.Shows("choice here >") && !caller.Shows("Press [ANY"); }));
  send("X\r");
  ASSERT_TRUE(Until(door, caller, [&] { return caller.Shows("Press [ANY KEY]"); }));
  send("\r");
  ASSERT_TRUE(Until(door, caller, [&] { return caller.received.find("Please wait") != std::string::npos; }));
  EXPECT_EQ(door.WaitExit(), 0);
  EXPECT_TRUE(board.DropFileWritten());
}

int FreeTcpPort() {
  int s = socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  bind(s, reinterpret_cast<sockaddr*>(&a), sizeof a);
  socklen_t len = sizeof a;
  getsockname(s, reinterpret_cast<sockaddr*>(&a), &len);
  close(s);
  return ntohs(a.sin_port);
}

int ConnectWithRetry(int port, int timeoutMs) {
  auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
  while (std::chrono::steady_clock::now() < deadline) {
    int s = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_port = htons(static_cast<uint16_t>(port));
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (connect(s, reinterpret_cast<sockaddr*>(&a), sizeof a) == 0) return s;
    close(s);
    pollfd none{-1, 0, 0};
    poll(&none, 0, 50);  // the door is still starting: look again shortly
  }
  return -1;
}

TEST(RemoteSessionE2E, OverTelnetOnAListeningPort) {
  RemoteBoard board;
  int port = FreeTcpPort();
  DoorProcess door({.args = {"door.cfg"},
                    .workDir = board.dir.string(),
                    .env = Env("listen:127.0.0.1:" + std::to_string(port) + ",telnet")});
  Caller caller;
  caller.fd = ConnectWithRetry(port, 20000);
  ASSERT_GE(caller.fd, 0);
  // The door offers binary, echo and suppress-go-ahead.
  ASSERT_TRUE(Until(door, caller, [&] { return caller.received.find("\xff\xfb\x01") != std::string::npos; }));
  EXPECT_NE(caller.received.find("\xff\xfb\x03"), std::string::npos);
  EXPECT_NE(caller.received.find("\xff\xfb\x00"), std::string::npos);
  ASSERT_TRUE(Until(door, caller, [&] { return caller.Shows("choice here >"); })) << door.ScreenText();
  // Negotiation, a subnegotiation and IAC IAC mixed with keys; CR NUL and CR LF are one CR each.
  caller.Send(
      std::string("\xff\xfd\x01\xff\xfa\x18\x00xterm\xff\xf0"
                  "1\r\0",
                  16));
  ASSERT_TRUE(Until(door, caller, [&] { return caller.Shows("Welcome to the reading room, John!"); }));
  ASSERT_TRUE(Until(door, caller, [&] { return caller.Shows("Press [ANY KEY]"); }));
  caller.Send("\r\n");
  ASSERT_TRUE(
      Until(door, caller, [&] { return caller.Shows("choice here >") && !caller.Shows("Press [ANY"); }));
  // A stray IAC IAC (a 0xFF byte) is not a menu key; it is ignored.
  caller.Send("\xff\xffX\r\n");
  ASSERT_TRUE(Until(door, caller, [&] { return caller.Shows("Press [ANY KEY]"); }));
  // The closing screen is CP437 ANSI art: its box arrives, and its 0xFF bytes come doubled.
  EXPECT_NE(caller.received.find("\xc9\xcd\xcd"), std::string::npos);
  EXPECT_NE(caller.received.find(std::string(92, '\xff')), std::string::npos);
  caller.Send("\r\n");
  ASSERT_TRUE(Until(door, caller, [&] { return caller.received.find("Please wait") != std::string::npos; }));
  EXPECT_EQ(door.WaitExit(), 0);
  EXPECT_TRUE(board.DropFileWritten());
}

// The caller hangs up at the menu, in the middle of an article and during the
// closing dots; a BBS that sends SIGHUP is telling the door the same.
TEST(RemoteSessionE2E, HangUpAnywhereWritesTheDropFile) {
  enum class When { kMenu, kArticle, kClosingDots, kSighup };
  for (When when : {When::kMenu, When::kArticle, When::kClosingDots, When::kSighup}) {
    RemoteBoard board;
    int sv[2];
    ASSERT_EQ(socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, sv), 0);
    Caller caller;
    caller.fd = sv[0];
    DoorProcess door(
        {.args = {"door.cfg"}, .workDir = board.dir.string(), .env = Env("fd:5"), .inherit = {{5, sv[1]}}});
    close(sv[1]);
    ASSERT_TRUE(Until(door, caller, [&] { return caller.Shows("choice here >"); }));
    switch (when) {
      case When::kMenu:
        caller.HangUp();
        break;
      case When::kArticle:
        caller.Send("10\r");
        ASSERT_TRUE(Until(door, caller, [&] { return caller.Shows("More [Y]es"); }));
        caller.HangUp();
        break;
      case When::kClosingDots:
        caller.Send("X\r");
        ASSERT_TRUE(Until(door, caller, [&] { return caller.Shows("Press [ANY KEY]"); }));
        caller.Send("\r");
        ASSERT_TRUE(
            Until(door, caller, [&] { return caller.received.find("Closing Door") != std::string::npos; }));
        caller.HangUp();
        break;
      case When::kSighup:
        door.Signal(SIGHUP);
        break;
    }
    ASSERT_TRUE(door.WaitForScreen("Carrier Dropped...")) << door.ScreenText();
    ASSERT_TRUE(door.WaitForScreen("Returning you to")) << door.ScreenText();
    EXPECT_EQ(door.WaitExit(), 0);
    EXPECT_TRUE(board.DropFileWritten());
  }
}

}  // namespace
}  // namespace lex::testing
