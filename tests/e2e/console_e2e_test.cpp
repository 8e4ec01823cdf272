// A door behind a BBS, its caller on a pty line, its console served on a Unix
// socket (DOOR_CONSOLE=unix:PATH) and watched with the real lexorium-console
// from terminals of its own: attaching mid-article, chat, detaching and
// attaching again, a console that stops and dies, the shell on the console,
// send-back.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>

#include <filesystem>
#include <initializer_list>
#include <memory>
#include <sstream>

#include "tests/e2e/door_process.h"
#include "tests/e2e/remote_caller.h"

namespace lex::testing {
namespace {

namespace fs = std::filesystem;

constexpr std::string_view kF5 = "\x1b[15~", kF8 = "\x1b[19~", kF10 = "\x1b[21~";
constexpr std::string_view kDetach = "\x1d";  // Ctrl-]

std::string ConsoleBinary() { return std::string(LEX_BINARY_DIR) + "/lexorium-console"; }

// Every cell and the cursor alike.
::testing::AssertionResult SameScreen(const ScreenModel& a, const ScreenModel& b) {
  for (int r = 0; r < console::kRows; ++r) {
    for (int c = 0; c < console::kColumns; ++c) {
      const ScreenModel::Cell &x = a.at(r, c), &y = b.at(r, c);
      if (x.cp != y.cp || x.fg != y.fg || x.bg != y.bg || x.blink != y.blink)
        return ::testing::AssertionFailure() << "cell " << r << "," << c << " differs: U+" << std::hex
                                             << uint32_t(x.cp) << " / U+" << uint32_t(y.cp) << std::dec;
    }
  }
  if (a.row != b.row || a.col != b.col) return ::testing::AssertionFailure() << "the cursors differ";
  return ::testing::AssertionSuccess();
}

// A door on a pty line whose console is served at <board>/node1.sock.
struct Node {
  RemoteBoard board;
  Pty line;
  Caller caller;
  std::string socket = (board.dir / "node1.sock").string();
  std::unique_ptr<DoorProcess> door;

  explicit Node(std::map<std::string, std::string> env = {}) {
    line.MakeRaw();
    caller.fd = dup(line.master);
    env["DOOR_COM1"] = line.slavePath;
    env["DOOR_CONSOLE"] = "unix:" + socket;
    door = std::make_unique<DoorProcess>(DoorProcess::Options{
        .args = {"door.cfg"}, .workDir = board.dir.string(), .env = env, .consolePty = false});
    close(line.slave);
    line.slave = -1;
  }

  // lexorium-console on a terminal of its own.
  std::unique_ptr<DoorProcess> Attach(std::map<std::string, std::string> env = {}) {
    return std::make_unique<DoorProcess>(DoorProcess::Options{
        .args = {socket}, .workDir = board.dir.string(), .env = env, .program = ConsoleBinary()});
  }

  // Drives the door, the caller and the consoles until `done`, with a generous timeout.
  bool Drive(std::initializer_list<DoorProcess*> consoles, const std::function<bool()>& done,
             int timeoutMs = 30000) {
    auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
    while (!done()) {
      if (std::chrono::steady_clock::now() > deadline) return false;
      caller.Pump(10);
      door->WaitFor([] { return false; }, 5);
      for (DoorProcess* c : consoles) c->WaitFor([] { return false; }, 5);
    }
    return true;
  }
};

TEST(ConsoleE2E, WatchChatDetachAttachAgainAndSendBack) {
  Node node;
  ASSERT_TRUE(node.Drive({}, [&] { return node.caller.Shows("choice here >"); })) << node.door->errors;
  EXPECT_EQ(fs::status(node.socket).permissions() & fs::perms::all,
            fs::perms::owner_read | fs::perms::owner_write);

  // One console watches from the menu on.
  auto a = node.Attach();
  ASSERT_TRUE(node.Drive({a.get()},
                         [&] { return a->ScreenShows("choice here >") && a->ScreenShows("JOHN Q PUBLIC"); }))
      << a->ScreenText() << a->errors;
  EXPECT_TRUE(a->screen.alternate);

  // A second attaches in the middle of an article and shows the very same screen.
  node.caller.Send("10\r");
  ASSERT_TRUE(node.Drive({a.get()}, [&] { return node.caller.Shows("More [Y]es"); }));
  auto b = node.Attach();
  ASSERT_TRUE(node.Drive({a.get(), b.get()},
                         [&] {
                           return b->ScreenShows("More [Y]es") && a->ScreenShows("More [Y]es") &&
                                  SameScreen(a->screen, b->screen);
                         }))
      << SameScreen(a->screen, b->screen) << "\n"
      << a->ScreenText() << b->ScreenText();
  EXPECT_TRUE(b->ScreenShows("JOHN Q PUBLIC")) << "the status line is part of it";
  EXPECT_TRUE(b->screen.unknown.empty()) << b->screen.unknown.front();

  // F10 from the console: a chat the caller sees, both ways; ESC ends it.
  b->Type(kF10);
  ASSERT_TRUE(node.Drive({a.get(), b.get()}, [&] {
    return node.caller.Shows("Sysop started chat at") && node.caller.Shows("Hello, JOHN Q PUBLIC. This is");
  })) << b->ScreenText();
  b->Type("hi there");
  // One side after the other: typed at once, the two would interleave on a busy machine.
  ASSERT_TRUE(node.Drive({a.get(), b.get()}, [&] { return node.caller.Shows("hi there"); }))
      << b->ScreenText();
  node.caller.Send("hello sysop");
  ASSERT_TRUE(node.Drive({a.get(), b.get()}, [&] {
    return node.caller.Shows("hi there") && a->ScreenShows("hello sysop") && b->ScreenShows("hello sysop") &&
           b->ScreenShows("hi there");
  })) << b->ScreenText();
  b->Type("\x1b");
  ASSERT_TRUE(node.Drive({a.get(), b.get()}, [&] { return node.caller.Shows("Sysop ended chat at"); }))
      << b->ScreenText();

  // Ctrl-] detaches; the door never hears of it and carries on.
  b->Type(kDetach);
  EXPECT_EQ(b->WaitExit(), 0);
  EXPECT_FALSE(b->screen.alternate) << "the terminal is given back";
  EXPECT_NE(b->errors.find("detached from " + node.socket), std::string::npos) << b->errors;
  node.caller.Send("Y");
  ASSERT_TRUE(node.Drive({a.get()}, [&] { return a->ScreenShows("1999: chapter 22"); })) << a->ScreenText();

  // Attaching again shows where the session is now.
  b = node.Attach();
  ASSERT_TRUE(node.Drive({a.get(), b.get()}, [&] {
    return b->ScreenShows("1999: chapter 22") && SameScreen(a->screen, b->screen);
  })) << SameScreen(a->screen, b->screen);

  // A console that stops reading, then dies, never holds up the article.
  a->Signal(SIGSTOP);
  ASSERT_TRUE(node.Drive({b.get()}, [&] { return node.caller.Shows("More [Y]es"); }));
  node.caller.Send("C");
  ASSERT_TRUE(node.Drive({b.get()}, [&] {
    return node.caller.Shows("Press [ANY KEY] to continue:") &&
           b->ScreenShows("Press [ANY KEY] to continue:");
  })) << b->ScreenText();
  a->Signal(SIGKILL);
  a->WaitExit();
  node.caller.Send("\r");
  ASSERT_TRUE(node.Drive({b.get()}, [&] { return b->ScreenShows("choice here >"); })) << b->ScreenText();

  // F8 from the console sends the caller back; the drop file is written.
  b->Type(kF8);
  ASSERT_TRUE(node.Drive({b.get()}, [&] { return node.caller.Shows("Sysop requested you return to"); }));
  EXPECT_EQ(node.door->WaitExit(), 0);
  EXPECT_TRUE(node.board.DropFileWritten());
  EXPECT_EQ(b->WaitExit(), 0);
  EXPECT_NE(b->errors.find("The door has ended."), std::string::npos) << b->errors;
  EXPECT_FALSE(fs::exists(node.socket));
}

TEST(ConsoleE2E, TheShellRunsOnTheConsoleAndASecondDoorIsRefused) {
  Node node({{"SHELL", "/bin/sh"}, {"COMSPEC", ""}});
  ASSERT_TRUE(node.Drive({}, [&] { return node.caller.Shows("choice here >"); })) << node.door->errors;

  // Another node configured with the same path is turned away and writes nothing.
  {
    RemoteBoard other;
    DoorProcess second({.args = {"door.cfg"},
                        .workDir = other.dir.string(),
                        .env = {{"DOOR_COM1", "/dev/null"}, {"DOOR_CONSOLE", "unix:" + node.socket}},
                        .consolePty = false});
    EXPECT_EQ(second.WaitExit(), 0);
    EXPECT_NE(second.errors.find("DOOR_CONSOLE=unix:" + node.socket +
                                 ": another door is serving its console there"),
              std::string::npos)
        << second.errors;
    EXPECT_FALSE(other.DropFileWritten());
  }

  auto sysop = node.Attach({{"PS1", "sysop$ "}, {"SHELL", "/bin/sh"}, {"COMSPEC", ""}});
  ASSERT_TRUE(node.Drive({sysop.get()}, [&] { return sysop->ScreenShows("choice here >"); }));
  sysop->Type(kF5);
  ASSERT_TRUE(node.Drive({sysop.get()},
                         [&] {
                           return sysop->ScreenShows("sysop$") &&
                                  node.caller.Shows("Sysop has exited to DOS, please wait...");
                         }))
      << sysop->ScreenText() << sysop->errors << "\n"
      << node.door->errors;
  EXPECT_FALSE(sysop->screen.alternate);
  EXPECT_TRUE(fs::exists(node.board.dir / "TX40.BSV"));
  sysop->Type("pwd; echo hi-$((2+3))\r");
  ASSERT_TRUE(node.Drive({sysop.get()}, [&] { return sysop->ScreenShows("hi-5"); })) << sysop->ScreenText();
  EXPECT_TRUE(sysop->ScreenShows(node.board.dir.string())) << "the shell starts in the door's folder";
  sysop->Type("exit\r");
  ASSERT_TRUE(node.Drive({sysop.get()}, [&] {
    return node.caller.Shows("Thank you for waiting!") && sysop->ScreenShows("Thank you for waiting!");
  })) << sysop->ScreenText();
  EXPECT_TRUE(sysop->screen.alternate);
  EXPECT_TRUE(sysop->ScreenShows("Sysop has exited to DOS, please wait..."));
  EXPECT_TRUE(sysop->ScreenShows("JOHN Q PUBLIC"));
  EXPECT_FALSE(fs::exists(node.board.dir / "TX40.BSV"));
  EXPECT_EQ(node.caller.received.find("hi-5"), std::string::npos) << "the shell is the sysop's alone";

  // The session goes on: the caller's keys work and the console follows.
  node.caller.Send("1\r");
  ASSERT_TRUE(node.Drive({sysop.get()}, [&] { return sysop->ScreenShows("Press [ANY KEY]"); }))
      << sysop->ScreenText();
  sysop->Type(kF8);
  EXPECT_EQ(node.door->WaitExit(), 0);
  EXPECT_TRUE(node.board.DropFileWritten());
}

// A script can tell a failed watch from one that ended well, and the usage
// text fits an 80-column terminal.
TEST(ConsoleE2E, FailuresExitNonZeroAndTheUsageFitsIn80Columns) {
  RemoteBoard board;
  const std::string nobody = (board.dir / "nobody.sock").string();
  const std::string ended = (board.dir / "ended.sock").string();
  {  // a socket file a door left behind: nobody listens on it any more
    int fd = socket(AF_UNIX, SOCK_STREAM, 0);
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    std::snprintf(address.sun_path, sizeof address.sun_path, "%s", ended.c_str());
    ASSERT_EQ(bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
    close(fd);
  }
  struct Case {
    std::vector<std::string> args;
    int status;
    std::string said;  // on standard error, or on the terminal for --help
  } cases[] = {
      {{}, 2, "usage: lexorium-console [--door-user USER] PATH"},
      {{"a", "b"}, 2, "usage: lexorium-console [--door-user USER] PATH"},
      {{"--help"}, 0, "Usage: lexorium-console [--door-user USER] PATH"},
      {{"--door-user", "no-such-user-here", nobody}, 1, "--door-user no-such-user-here: no such user"},
      {{nobody}, 1, "no door serves a console at " + nobody},
      {{ended}, 1, "the door that served " + ended + " has ended"},
  };
  for (const auto& c : cases) {
    DoorProcess console({.args = c.args, .workDir = board.dir.string(), .program = ConsoleBinary()});
    EXPECT_EQ(console.WaitExit(), c.status) << c.said;
    const std::string said = console.errors + console.consoleBytes;
    EXPECT_NE(said.find(c.said), std::string::npos) << said;
    std::istringstream lines(said);
    for (std::string line; std::getline(lines, line);) {
      if (!line.empty() && line.back() == '\r') line.pop_back();
      EXPECT_LE(line.size(), 80u) << line;
    }
  }
}

}  // namespace
}  // namespace lex::testing
