// The sysop's terminal and the signals it sends: a resized window is redrawn
// at once, even at an idle menu; ^C in the sysop's shell reaches the command
// the shell runs, and the shell's prompt comes back.
#include <gtest/gtest.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <unistd.h>

#include <fstream>
#include <memory>

#include "tests/e2e/remote_caller.h"

namespace lex::testing {
namespace {

constexpr std::string_view kMenu = "Please Pick An Article From The List Below!";
constexpr std::string_view kStatusName = "JOHN Q PUBLIC";

void Resize(Pty& pty, unsigned short rows) {
  winsize size{rows, 80, 0, 0};
  ASSERT_EQ(ioctl(pty.master, TIOCSWINSZ, &size), 0);
}

// A local session at the article menu, on a terminal of `rows` rows.
void ToTheMenu(DoorProcess& door) {
  ASSERT_TRUE(door.WaitForScreen("Please enter your full complete name? ")) << door.ScreenText();
  door.Type("john q public\r");
  ASSERT_TRUE(door.WaitForScreen("Do you want ANSI graphics (Y/N)? ")) << door.ScreenText();
  door.Type("y\r");
  ASSERT_TRUE(door.WaitForScreen(kMenu, 30000)) << door.ScreenText();
}

// The status line sits on the grid's last rows: a 20-row terminal shows the
// top of the grid only; grown to 25 rows it must show the status line
// without a key being pressed.
TEST(TerminalSignalsE2E, AResizedTerminalIsRedrawnAtTheIdleMenu) {
  DoorProcess door({.args = {"door.cfg", "local"}, .consoleRows = 20});
  ToTheMenu(door);
  ASSERT_TRUE(door.WaitForScreen("1 - Welcome to the reading room")) << door.ScreenText();
  EXPECT_FALSE(door.ScreenShows(kStatusName)) << door.ScreenText();
  Resize(door.console(), 25);
  EXPECT_TRUE(door.WaitForScreen(kStatusName, 10000)) << door.ScreenText();
  // And back: the terminal is cleared and drawn for the smaller size.
  Resize(door.console(), 20);
  EXPECT_TRUE(door.WaitFor([&] { return !door.ScreenShows(kStatusName); }, 10000)) << door.ScreenText();
  EXPECT_TRUE(door.ScreenShows(kMenu)) << door.ScreenText();
  door.Type("\x1b[19~");  // F8
  EXPECT_EQ(door.WaitExit(), 0);
}

// The same for a console attached to a served one: lexorium-console sends
// its new size, and the door answers with a frame for it straight away.
TEST(TerminalSignalsE2E, AResizedAttachedConsoleIsRedrawnAtOnce) {
  RemoteBoard board;
  int sv[2];
  ASSERT_EQ(socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, sv), 0);
  Caller caller;
  caller.fd = sv[0];
  const std::string socket = (board.dir / "node.sock").string();
  auto env = Env("fd:5");
  env["DOOR_CONSOLE"] = "unix:" + socket;
  DoorProcess door({.args = {"door.cfg"},
                    .workDir = board.dir.string(),
                    .env = env,
                    .consolePty = false,
                    .inherit = {{5, sv[1]}}});
  close(sv[1]);
  auto drive = [&](DoorProcess* console, const std::function<bool()>& done) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    while (!done()) {
      if (std::chrono::steady_clock::now() > deadline) return false;
      caller.Pump(5);
      door.WaitFor([] { return false; }, 5);
      if (console) console->WaitFor([] { return false; }, 5);
    }
    return true;
  };
  ASSERT_TRUE(drive(nullptr, [&] { return caller.Shows("choice here >"); })) << door.errors;
  DoorProcess console({.args = {socket},
                       .workDir = board.dir.string(),
                       .consoleRows = 20,
                       .program = std::string(LEX_BINARY_DIR) + "/lexorium-console"});
  // Its first frame may be drawn for 25 rows before the door hears its size.
  ASSERT_TRUE(drive(&console, [&] {
    return console.ScreenShows("choice here >") && !console.ScreenShows("JOHN");
  })) << console.ScreenText();
  Resize(console.console(), 25);
  EXPECT_TRUE(drive(&console, [&] { return console.ScreenShows("JOHN"); })) << console.ScreenText();
  caller.Send("X\r");
  ASSERT_TRUE(drive(&console, [&] { return caller.Shows("Thank you for reading"); }));
  caller.Send("\r");
  EXPECT_EQ(door.WaitExit(), 0);
}

// The foreground process group of the pty, and its command's name.
std::string ForegroundCommand(const Pty& pty) {
  const pid_t group = tcgetpgrp(pty.master);
  if (group <= 0) return {};
  std::ifstream comm("/proc/" + std::to_string(group) + "/comm");
  std::string name;
  std::getline(comm, name);
  return name;
}

// The console is the door's controlling terminal (the shell gets a process
// group of its own there), or a terminal DOOR_CONSOLE names that controls no
// session (the shell's session takes it).
class ControlC : public ::testing::TestWithParam<bool> {};

TEST_P(ControlC, InTheSysopShellInterruptsItsCommand) {
  const bool controlling = GetParam();
  DoorProcess door({.args = {"door.cfg", "local"},
                    .env = {{"SHELL", "/bin/sh"}, {"COMSPEC", ""}, {"PS1", "sysop$ "}},
                    .consoleByPath = !controlling,
                    .consoleControlling = controlling});
  ToTheMenu(door);
  door.Type("\x1b[15~");  // F5
  ASSERT_TRUE(door.WaitForScreen("sysop$")) << door.ScreenText();
  door.Type("sleep 30\r");
  ASSERT_TRUE(door.WaitFor([&] { return ForegroundCommand(door.console()) == "sleep"; }, 10000))
      << "foreground: " << ForegroundCommand(door.console()) << "\n"
      << door.ScreenText();
  door.Type("\x03");
  // Well under the 30 s the sleep would take: the prompt is back and takes a command.
  ASSERT_TRUE(door.WaitFor([&] { return ForegroundCommand(door.console()) == "sh"; }, 10000))
      << "foreground: " << ForegroundCommand(door.console()) << "\n"
      << door.ScreenText();
  door.Type("echo back-$((6*7))\r");
  ASSERT_TRUE(door.WaitForScreen("back-42", 10000)) << door.ScreenText();
  door.Type("exit\r");
  ASSERT_TRUE(door.WaitForScreen("Thank you for waiting!")) << door.ScreenText();
  EXPECT_TRUE(door.screen.alternate);
  if (controlling) {
    EXPECT_EQ(ForegroundCommand(door.console()), "lexorium") << "the door has its terminal back";
  }
  door.Type("\x1b[19~");  // F8
  EXPECT_EQ(door.WaitExit(), 0);
}

INSTANTIATE_TEST_SUITE_P(TerminalSignalsE2E, ControlC, ::testing::Values(true, false), [](const auto& info) {
  return info.param ? "ControllingTerminal" : "NamedTerminal";
});

}  // namespace
}  // namespace lex::testing
