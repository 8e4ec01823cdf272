// The real lexorium-console against a fake door on its socket: a door run by
// another user, a shell this console did not ask for, a program named on the
// wire, control strings inside a screen frame. Each is refused or inert, and
// nothing named by the door ever runs.
#include <gtest/gtest.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <sys/wait.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "kit/console/terminal/console_wire.h"
#include "tests/e2e/door_process.h"

namespace lex::testing {
namespace {

namespace fs = std::filesystem;
namespace wire = console::wire;

constexpr std::string_view kF5 = "\x1b[15~";
constexpr uid_t kNobody = 65534;

std::string ConsoleBinary() { return std::string(LEX_BINARY_DIR) + "/lexorium-console"; }

int ListenAt(const std::string& path) {
  int fd = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_un address{};
  address.sun_family = AF_UNIX;
  std::snprintf(address.sun_path, sizeof address.sun_path, "%s", path.c_str());
  if (fd < 0 || bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 || listen(fd, 4) != 0)
    return -1;
  return fd;
}

void WriteAll(int fd, std::string_view bytes) {
  while (!bytes.empty()) {
    ssize_t n = write(fd, bytes.data(), bytes.size());
    if (n <= 0) return;
    bytes.remove_prefix(static_cast<size_t>(n));
  }
}

// A folder with the socket's path and a program that leaves a mark when run.
struct Place {
  fs::path dir;
  std::string socket, program, mark;
  Place() {
    char tmpl[] = "/tmp/lexclientXXXXXX";
    dir = mkdtemp(tmpl);
    chmod(dir.c_str(), 0777);  // a user of another id may serve its socket here
    socket = (dir / "node1.sock").string();
    program = (dir / "planted").string();
    mark = (dir / "planted-ran").string();
    std::ofstream(program) << "#!/bin/sh\ntouch " << mark << "\n";
    chmod(program.c_str(), 0755);
  }
  ~Place() { fs::remove_all(dir); }
  bool PlantedRan() const { return fs::exists(mark); }
  std::string RunPlanted() const {
    return wire::Frame(wire::Type::kRunShell, wire::EncodeShellRequest({program, dir.string()}));
  }
  std::unique_ptr<DoorProcess> Console() const {
    return std::make_unique<DoorProcess>(
        DoorProcess::Options{.args = {socket},
                             .workDir = dir.string(),
                             .env = {{"SHELL", "/bin/sh"}, {"COMSPEC", ""}, {"PS1", "own-shell$ "}},
                             .program = ConsoleBinary()});
  }
};

// A door of this test's own user: accepts the console, sends frames, reads its answers.
struct FakeDoor {
  int listening = -1, fd = -1;
  wire::FrameReader reader;
  std::vector<std::pair<wire::Type, std::string>> heard;

  explicit FakeDoor(const Place& place) : listening(ListenAt(place.socket)) {}
  ~FakeDoor() {
    if (fd >= 0) close(fd);
    if (listening >= 0) close(listening);
  }
  // Accepts while the console runs; true once connected and greeted.
  bool Accept(DoorProcess& console) {
    bool ok = console.WaitFor([&] {
      pollfd p{listening, POLLIN, 0};
      return poll(&p, 1, 0) == 1;
    });
    if (!ok) return false;
    fd = accept4(listening, nullptr, nullptr, SOCK_CLOEXEC);
    Send(wire::Frame(wire::Type::kHello, wire::kVersion));
    return fd >= 0;
  }
  void Send(std::string_view frames) { WriteAll(fd, frames); }
  // Reads what the console sent until `type` came, driving the console meanwhile.
  bool Hears(DoorProcess& console, wire::Type type) {
    return console.WaitFor([&] {
      pollfd p{fd, POLLIN, 0};
      char buf[4096];
      if (poll(&p, 1, 0) == 1) {
        ssize_t n = read(fd, buf, sizeof buf);
        if (n > 0) reader.Feed(std::string_view(buf, static_cast<size_t>(n)));
      }
      wire::Type t;
      std::string payload;
      while (reader.Next(t, payload)) heard.emplace_back(t, payload);
      for (auto& [got, _] : heard)
        if (got == type) return true;
      return false;
    });
  }
  std::string Heard(wire::Type type) const {
    for (auto& [got, payload] : heard)
      if (got == type) return payload;
    return {};
  }
};

// Serves the socket as another user (nobody) from a child process: greets
// whoever attaches with `frames`, then reads until the console leaves.
pid_t ServeAsNobody(const Place& place, const std::string& frames) {
  int ready[2];
  if (pipe(ready) != 0) return -1;
  pid_t server = fork();
  if (server == 0) {
    close(ready[0]);
    if (setgid(kNobody) != 0 || setuid(kNobody) != 0) _exit(2);
    int listening = ListenAt(place.socket);
    WriteAll(ready[1], "x");
    if (listening < 0) _exit(3);
    int fd = accept(listening, nullptr, nullptr);
    WriteAll(fd, wire::Frame(wire::Type::kHello, wire::kVersion) + frames);
    char buf[256];
    while (read(fd, buf, sizeof buf) > 0) {
    }
    _exit(0);
  }
  close(ready[1]);
  char byte;
  if (read(ready[0], &byte, 1) != 1) server = -1;
  close(ready[0]);
  return server;
}

// Another user serves the socket (as anyone may in a shared folder): the
// console says who and leaves before it reads a byte from it.
TEST(ConsoleClientE2E, ADoorOfAnotherUserIsNotTrusted) {
  if (geteuid() != 0) GTEST_SKIP() << "serving as another user needs root";
  {
    Place place;
    pid_t server =
        ServeAsNobody(place, place.RunPlanted() + wire::Frame(wire::Type::kScreen, "\x1b]0;owned\a"));
    ASSERT_GT(server, 0);
    auto console = place.Console();
    EXPECT_EQ(console->WaitExit(), 1);
    EXPECT_NE(console->errors.find(place.socket + " is served by nobody"), std::string::npos)
        << console->errors;
    EXPECT_EQ(console->consoleBytes.find("owned"), std::string::npos);
    EXPECT_FALSE(place.PlantedRan());
    kill(server, SIGKILL);
    waitpid(server, nullptr, 0);
  }
  // Named with --door-user, that user's door is trusted.
  Place place;
  pid_t server = ServeAsNobody(place, wire::Frame(wire::Type::kGoodbye, "The door has ended."));
  ASSERT_GT(server, 0);
  DoorProcess trusting({.args = {"--door-user", "nobody", place.socket},
                        .workDir = place.dir.string(),
                        .program = ConsoleBinary()});
  EXPECT_EQ(trusting.WaitExit(), 0) << trusting.errors;
  kill(server, SIGKILL);
  waitpid(server, nullptr, 0);
}

// A shell request is honoured only after F5 was typed on this console, and
// what runs is the console user's own shell, never the program on the wire.
TEST(ConsoleClientE2E, OnlyAShellAskedForHereRunsAndItIsTheUsersOwn) {
  struct Case {
    const char* what;
    bool typeF5;
  } cases[] = {{"a request nobody asked for", false}, {"F5, then a program path on the wire", true}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    Place place;
    FakeDoor door(place);
    auto console = place.Console();
    ASSERT_TRUE(door.Accept(*console)) << console->errors;
    door.Send(wire::Frame(wire::Type::kScreen, "\x1b[1;1Hthe door's screen"));
    ASSERT_TRUE(console->WaitForScreen("the door's screen")) << console->errors;
    if (c.typeF5) {
      console->Type(kF5);
      ASSERT_TRUE(door.Hears(*console, wire::Type::kKeys));
    }
    door.Send(place.RunPlanted());
    wire::ShellEnd end;
    if (c.typeF5) {
      ASSERT_TRUE(door.Hears(*console, wire::Type::kShellStarted));
      ASSERT_TRUE(console->WaitForScreen("own-shell$")) << console->ScreenText();
      console->Type("echo $((40+2))\r");
      ASSERT_TRUE(console->WaitForScreen("42")) << console->ScreenText();
      console->Type("exit\r");
      ASSERT_TRUE(door.Hears(*console, wire::Type::kShellEnded));
      ASSERT_TRUE(wire::DecodeShellEnd(door.Heard(wire::Type::kShellEnded), end));
      EXPECT_EQ(end.status, 0);
    } else {
      ASSERT_TRUE(door.Hears(*console, wire::Type::kShellEnded));
      ASSERT_TRUE(wire::DecodeShellEnd(door.Heard(wire::Type::kShellEnded), end));
      EXPECT_EQ(end.status, -1);  // the door hears it cannot
      EXPECT_EQ(end.error, EPERM);
      EXPECT_TRUE(door.Heard(wire::Type::kShellStarted).empty());
      EXPECT_TRUE(console->ScreenShows("the door's screen")) << "the console stays attached";
    }
    EXPECT_FALSE(place.PlantedRan());
    door.Send(wire::Frame(wire::Type::kGoodbye, "The door has ended."));
    EXPECT_EQ(console->WaitExit(), 0);
  }
}

// Screen frames reach the terminal only as what a renderer itself produces.
TEST(ConsoleClientE2E, ControlStringsInAFrameNeverReachTheTerminal) {
  Place place;
  FakeDoor door(place);
  auto console = place.Console();
  ASSERT_TRUE(door.Accept(*console)) << console->errors;
  door.Send(wire::Frame(wire::Type::kScreen,
                        "\x1b[1;1Hone\x1b]0;retitled\a|\x1b]52;c;cm0gLXJmIH4=\x1b\\|\x1bP+q544e\x1b\\|"
                        "\x1b_apc\x1b\\|\x9b"
                        "2J|\xc2\x9d"
                        "0;x\a|\x1b[6n|\x1b[?1049ltwo"));
  ASSERT_TRUE(console->WaitForScreen("two")) << console->ScreenText();
  EXPECT_TRUE(console->ScreenShows("one||||2J|0;x||two")) << console->ScreenText();
  for (std::string_view planted : {"\x1b]", "\x1bP", "\x1b_", "\x9b", "\xc2\x9d", "\x1b[6n",
                                   "\x1b[?1049l"
                                   "two"})
    EXPECT_EQ(console->consoleBytes.find(planted), std::string::npos) << ::testing::PrintToString(planted);
  EXPECT_TRUE(console->screen.alternate) << "the frame could not leave the full screen";
  door.Send(wire::Frame(wire::Type::kGoodbye, "The door has ended."));
  EXPECT_EQ(console->WaitExit(), 0);
}

}  // namespace
}  // namespace lex::testing
