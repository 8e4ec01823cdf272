/*
 * Checks how a COM port's line value is parsed into a line spec, and how caller lines are opened
 * or refused. Parsing is tested against a table of accepted values with the spec each must yield,
 * and a table of refused values with their exact messages. OpenCallerLine is driven into failures
 * whose message names the port, the value and where it came from, plus the system's or parser's
 * reason. A pty shows the window height being read live, and a set of inherited descriptors limits
 * which descriptors a value may name. PeekCallerEndpoints is checked through a lookup function
 * over a map instead of the environment.
 */
#include "kit/serial/line/line_factory.h"

#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstdio>
#include <map>
#include <string>

#include "tests/terminal/pty.h"

namespace lex::serial::line {
namespace {

using Kind = LineSpec::Kind;

// An unset value means stdio on any port from 1 to 16. Listen without a host, or with an empty
// one, gets 127.0.0.1. Brackets around an IPv6 host are dropped. Kind names and options match in
// any case, and options in any order.
TEST(ParseLineSpec, ReadsEveryKindOfValue) {
  struct Case {
    int port;
    std::optional<std::string> value;
    LineSpec lineSpec;
  } cases[] = {
      {1, std::nullopt, {.kind = Kind::kStdio}},
      {16, std::nullopt, {.kind = Kind::kStdio}},
      {2, "/dev/ttyUSB0", {.kind = Kind::kDevice, .path = "/dev/ttyUSB0"}},
      {1, "./ports/com1", {.kind = Kind::kDevice, .path = "./ports/com1"}},
      {1, "stdio", {.kind = Kind::kStdio}},
      {1, "STDIO", {.kind = Kind::kStdio}},
      {1, "fd:3", {.kind = Kind::kDescriptor, .descriptor = 3}},
      {1, "fd:0", {.kind = Kind::kDescriptor, .descriptor = 0}},
      {1, "tcp:bbs.example:2323", {.kind = Kind::kTcp, .host = "bbs.example", .port = "2323"}},
      {1, "tcp:[::1]:23", {.kind = Kind::kTcp, .host = "::1", .port = "23"}},
      {1, "unix:/run/bbs/node1.sock", {.kind = Kind::kUnix, .path = "/run/bbs/node1.sock"}},
      {1, "listen:2323", {.kind = Kind::kListen, .host = "127.0.0.1", .port = "2323"}},
      {1, "listen::2323", {.kind = Kind::kListen, .host = "127.0.0.1", .port = "2323"}},
      {1, "listen:0.0.0.0:23", {.kind = Kind::kListen, .host = "0.0.0.0", .port = "23"}},
      {1, "listen:0", {.kind = Kind::kListen, .host = "127.0.0.1", .port = "0"}},
      {1, "listen:[::]:2323", {.kind = Kind::kListen, .host = "::", .port = "2323"}},
      {1, "tcp:localhost:23,telnet", {.kind = Kind::kTcp, .host = "localhost", .port = "23", .telnet = true}},
      {1, "fd:4,TELNET", {.kind = Kind::kDescriptor, .descriptor = 4, .telnet = true}},
      {1, "stdio,utf8", {.kind = Kind::kStdio, .utf8 = true}},
      {1, "fd:3,telnet,utf8", {.kind = Kind::kDescriptor, .descriptor = 3, .telnet = true, .utf8 = true}},
      {1,
       "listen:2323,UTF8,telnet",
       {.kind = Kind::kListen, .host = "127.0.0.1", .port = "2323", .telnet = true, .utf8 = true}},
  };
  for (const auto& c : cases) {
    ParsedLine parsed = ParseLineSpec(c.port, c.value);
    // The parse error is printed only when a value fails.
    ASSERT_TRUE(parsed.lineSpec) << c.value.value_or("(unset)") << ": " << parsed.error;
    EXPECT_EQ(*parsed.lineSpec, c.lineSpec) << c.value.value_or("(unset)");
  }
}

// tcp needs a port from 1 to 65535, while listen allows 0, as listen:0 parses in the table above.
// An unbracketed IPv6 address is refused, and a trailing comma counts as an empty option. Port
// numbers 0 and 17 are refused even with a valid value.
TEST(ParseLineSpec, RefusesWhatItCannotUseAndSaysWhy) {
  struct Case {
    int port;
    std::string value;
    std::string error;
  } cases[] = {
      {1, "",
       "no line named (use a device path, stdio, fd:N, tcp:HOST:PORT, unix:PATH or listen:[HOST:]PORT)"},
      {1, ",telnet",
       "no line named (use a device path, stdio, fd:N, tcp:HOST:PORT, unix:PATH or listen:[HOST:]PORT)"},
      {1, "fd:", "fd: needs a descriptor number, as in fd:3"},
      {1, "fd:x", "fd: needs a descriptor number, as in fd:3"},
      {1, "fd:-1", "fd: needs a descriptor number, as in fd:3"},
      {1, "tcp:bbs", "tcp: needs HOST:PORT, as in tcp:localhost:2323"},
      {1, "tcp::23", "tcp: needs HOST:PORT, as in tcp:localhost:2323"},
      {1, "tcp:bbs:0", "port \"0\" is not a number from 1 to 65535"},
      {1, "tcp:bbs:65536", "port \"65536\" is not a number from 1 to 65535"},
      {1, "tcp:bbs:telnet", "port \"telnet\" is not a number from 1 to 65535"},
      {1, "tcp:::1:23", "an IPv6 address goes in brackets, as in [::1]:2323"},
      {1, "unix:", "unix: needs the path of a socket"},
      {1, "listen:", "port \"\" is not a number from 0 to 65535"},
      {1, "listen:host:", "port \"\" is not a number from 0 to 65535"},
      {1, "tcp:bbs:23,raw", "unknown option \",raw\" (the options are \",telnet\" and \",utf8\")"},
      {1, "stdio,utf8,", "unknown option \",\" (the options are \",telnet\" and \",utf8\")"},
      {1, "stdio,utf-8", "unknown option \",utf-8\" (the options are \",telnet\" and \",utf8\")"},
      {1, "ssh:bbs:22",
       "unknown kind of line \"ssh:\" (use a device path, stdio, fd:N, tcp:HOST:PORT, unix:PATH or "
       "listen:[HOST:]PORT)"},
      {17, "stdio", "no such port (COM1 to COM16)"},
      {0, "stdio", "no such port (COM1 to COM16)"},
  };
  for (const auto& c : cases) {
    ParsedLine parsed = ParseLineSpec(c.port, c.value);
    // Every refusal leaves no spec and exactly the message given.
    EXPECT_FALSE(parsed.lineSpec) << c.value;
    EXPECT_EQ(parsed.error, c.error) << c.value;
  }
}

// A TCP port on the loopback that nobody listens on (a moment ago).
int ClosedPort() {
  // Binding to port 0 lets the system choose a free loopback port, and getsockname reads which
  // one. Closing the socket leaves that port with no listener, so a connect there is refused.
  int fd = socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof a);
  socklen_t length = sizeof a;
  getsockname(fd, reinterpret_cast<sockaddr*>(&a), &length);
  close(fd);
  // ntohs turns the port from network byte order into a host number.
  return ntohs(a.sin_port);
}

TEST(OpenCallerLine, ALineThatCannotBeOpenedNamesPortValueAndReason) {
  char file[] = "/tmp/lex-line-XXXXXX";
  // mkstemp makes a regular file, which opens but is not a terminal, giving the second failure.
  int fileFd = mkstemp(file);
  ASSERT_GE(fileFd, 0);
  close(fileFd);
  // The refused target is built from a freshly closed loopback port.
  std::string refused = "tcp:127.0.0.1:" + std::to_string(ClosedPort());
  struct Case {
    int port;
    std::string value;
    std::string error;
  } cases[] = {
      {1, "/nonexistent/ttyS9", "COM1 (DOOR_COM1=/nonexistent/ttyS9): No such file or directory"},
      {2, file, "COM2 (DOOR_COM2=" + std::string(file) + "): not a terminal device"},
      {1, "fd:987", "COM1 (DOOR_COM1=fd:987): Bad file descriptor"},
      {1, refused, "COM1 (DOOR_COM1=" + refused + "): Connection refused"},
      {3, "unix:/nonexistent/bbs.sock,telnet",
       "COM3 (DOOR_COM3=unix:/nonexistent/bbs.sock,telnet): No such file or directory"},
      {1, "fd:zero", "COM1 (DOOR_COM1=fd:zero): fd: needs a descriptor number, as in fd:3"},
      {4, "listen:203.0.113.9:2323",
       "COM4 (DOOR_COM4=listen:203.0.113.9:2323): Cannot assign requested address"},
  };
  // Each message gives the port, then the variable and value in brackets, then the system's text
  // or the parser's message.
  for (const auto& c : cases) {
    OpenedLine opened = OpenCallerLine(c.port, c.value);
    EXPECT_FALSE(opened.line) << c.value;
    EXPECT_EQ(opened.error, c.error);
  }
  // The temporary file is removed only after every case has run.
  unlink(file);
}

// The message names where the value came from, so the sysop looks in the right place.
TEST(OpenCallerLine, AFailureNamesWhereTheValueCameFrom) {
  struct Case {
    std::string source, error;
  } cases[] = {
      {"", "COM1 (DOOR_COM1=fd:987): Bad file descriptor"},
      {"DOOR_COM1", "COM1 (DOOR_COM1=fd:987): Bad file descriptor"},
      {"LINE:", "COM1 (LINE:fd:987): Bad file descriptor"},
      {"DOOR32.SYS", "COM1 (DOOR32.SYS: fd:987): Bad file descriptor"},
  };
  // Only the source changes between cases. Empty and DOOR_COM1 give the NAME=value form, a source
  // ending in a colon is written straight before the value, and DOOR32.SYS is followed by a colon
  // and a space.
  for (const auto& c : cases) {
    LineOpenOptions options;
    options.source = c.source;
    EXPECT_EQ(OpenCallerLine(1, std::string("fd:987"), options).error, c.error);
  }
}

// A board's pty follows the caller's window: the line tells the rows as they are now.
TEST(OpenCallerLine, APtyLineFollowsItsWindowSize) {
  testing::Pty pty;
  ASSERT_TRUE(pty.ok());
  // The pty's slave end serves as both input and output of a stdio line.
  OpenedLine opened = OpenStdioLine(pty.slave, pty.slave);
  ASSERT_TRUE(opened.line) << opened.error;
  // Before the test sets any size, the line reports 25 rows.
  EXPECT_EQ(opened.line->ScreenRows(), 25);
  // Going to 20, then 43, then back to 20 shows each call reads the current size rather than a
  // kept one.
  for (unsigned short rows : {20, 43, 20}) {
    winsize size{rows, 80, 0, 0};
    ASSERT_EQ(ioctl(pty.master, TIOCSWINSZ, &size), 0);
    EXPECT_EQ(opened.line->ScreenRows(), rows);
  }
}

// Only what the board passed: a descriptor the door did not inherit (one it
// may since have opened for itself) is never taken for the caller's line,
// whatever names it.
TEST(OpenCallerLine, UsesOnlyDescriptorsTheBoardPassed) {
  int pipeFds[2];
  ASSERT_EQ(pipe(pipeFds), 0);
  const std::string open = "fd:" + std::to_string(pipeFds[0]);
  const sys::InheritedDescriptors onlyStderr({2});
  // onlyStderr passes just descriptor 2; onlyStdin passes 0 and 2 but not 1.
  const sys::InheritedDescriptors onlyStdin({0, 2});
  LineOpenOptions options;
  struct Case {
    std::optional<std::string> value;
    const sys::InheritedDescriptors* inherited;
    std::string error;
  } cases[] = {
      {open, &onlyStderr,
       "COM1 (DOOR_COM1=" + open + "): descriptor " + std::to_string(pipeFds[0]) +
           " was not passed to the door"},
      {open + ",telnet,utf8", &onlyStderr,
       "COM1 (DOOR_COM1=" + open + ",telnet,utf8): descriptor " + std::to_string(pipeFds[0]) +
           " was not passed to the door"},
      {"stdio", &onlyStderr, "COM1 (DOOR_COM1=stdio): descriptors 0 and 1 were not passed to the door"},
      {"stdio", &onlyStdin, "COM1 (DOOR_COM1=stdio): descriptor 1 was not passed to the door"},
      {std::nullopt, &onlyStdin,
       "COM1 (standard input and output; DOOR_COM1 is not set): descriptor 1 was not passed to the door"},
  };
  for (const auto& c : cases) {
    // Only the inherited set changes between cases. A value naming the pipe's read end is refused
    // while the set lacks it, stdio names whichever of 0 and 1 are missing, and an unset value is
    // reported as standard input and output.
    options.inherited = c.inherited;
    OpenedLine opened = OpenCallerLine(1, c.value, options);
    EXPECT_FALSE(opened.line) << c.value.value_or("(unset)");
    EXPECT_EQ(opened.error, c.error);
  }
  // The same descriptor, passed, is used.
  const sys::InheritedDescriptors passed({pipeFds[0]});
  options.inherited = &passed;
  OpenedLine opened = OpenCallerLine(1, open, options);
  EXPECT_TRUE(opened.line) << opened.error;
  // Resetting opened drops the line before the pipe ends are closed.
  opened = {};
  close(pipeFds[0]);
  close(pipeFds[1]);
}

TEST(PeekCallerEndpoints, NamesEveryDescriptorAndDeviceTheLinesWillUse) {
  std::map<std::string, std::string> env = {
      {"DOOR_COM1", "stdio"},      {"DOOR_COM2", "fd:5,telnet"},      {"DOOR_COM3", "/dev/ttyUSB0"},
      {"DOOR_COM4", "tcp:bbs:23"}, {"DOOR_COM5", "listen:2323"},      {"DOOR_COM6", "fd:0"},
      {"DOOR_COM7", "bogus:1"},    {"DOOR_COM8", "unix:/run/x.sock"},
  };
  // COM9 to COM16 are all stdio, and then COM10 is changed to a device path.
  for (int n = 9; n <= 16; ++n) env["DOOR_COM" + std::to_string(n)] = "stdio";
  env["DOOR_COM10"] = "/dev/pts/7";
  auto reader = [&](const std::string& name) -> std::optional<std::string> {
    auto it = env.find(name);
    if (it == env.end()) return std::nullopt;
    return it->second;
  };
  // Descriptors come from stdio (0 and 1), fd:5,telnet and fd:0, with 0 listed once. tcp, listen,
  // unix and the unknown kind add none, and device paths follow port order, COM3 before COM10.
  CallerEndpoints endpoints = PeekCallerEndpoints(reader);
  EXPECT_EQ(endpoints.descriptors, (std::vector<int>{0, 1, 5}));
  EXPECT_EQ(endpoints.paths, (std::vector<std::string>{"/dev/ttyUSB0", "/dev/pts/7"}));

  env = {{"DOOR_COM2", "fd:5"}};  // unset ports name nothing
  endpoints = PeekCallerEndpoints(reader);
  EXPECT_EQ(endpoints.descriptors, (std::vector<int>{5}));
  EXPECT_TRUE(endpoints.paths.empty());
}

}  // namespace
}  // namespace lex::serial::line
