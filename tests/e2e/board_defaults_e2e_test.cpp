// The real binary at the edges a board or a sysop gets slightly wrong: a pty
// launch without DOOR_COM1, descriptors the board never passed, doors on
// pipes started from a terminal, a stop followed by SIGKILL, and callers on
// today's terminals (DEL for Backspace, UTF-8, 24 rows).
#include <signal.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <termios.h>

#include <gtest/gtest.h>

#include <fstream>
#include <set>
#include <string>
#include <vector>

#include "tests/e2e/remote_caller.h"
#include "tests/terminal/screen_model.h"

namespace lex::testing {
namespace {

constexpr std::string_view kMenuPrompt = "choice here >";
constexpr std::string_view kF5 = "\x1b[15~";
constexpr int kCallerFd = 5;

// Anything of the sysop's screen: the status line's words, the full screen.
bool HasSysopScreen(const std::string& bytes) {
  return bytes.find("Tessellonix") != std::string::npos || bytes.find("Timeleft") != std::string::npos ||
         bytes.find("\x1b[?1049h") != std::string::npos;
}

// A board that runs its doors on a pty and forgot DOOR_COM1 (and
// DOOR_CONSOLE): the pty is the caller's line and the door's controlling
// terminal. The session runs on it, the caller never sees the sysop's
// screen, and F5 from the caller is only keys.
TEST(BoardDefaultsE2E, PtyLaunchWithoutDoorCom1RunsOnThePtyAndKeepsTheSysopsScreenAway) {
  RemoteBoard board;
  DoorProcess door({.args = {"door.cfg"}, .workDir = board.dir.string(), .env = {{"DOOR_CONSOLE", ""}}});
  ASSERT_TRUE(door.WaitForScreen(kMenuPrompt)) << door.ScreenText() << door.errors;
  door.Type(kF5);
  door.Type("\x7f\x7fX\r");  // F5's "1" and "5" were typed into the menu's line; DEL takes them back
  // A key typed while the closing screen is still being shown would be taken
  // as a wish to stop the display: the answer waits for the prompt.
  ASSERT_TRUE(door.WaitForScreen("Press [ANY KEY]")) << door.ScreenText();
  EXPECT_TRUE(door.ScreenShows("Thank you for reading")) << door.ScreenText();
  door.Type("\r");
  EXPECT_EQ(door.WaitExit(), 0);
  EXPECT_FALSE(HasSysopScreen(door.consoleBytes)) << door.consoleBytes;
  EXPECT_EQ(door.consoleBytes.find("Sysop has exited to DOS"), std::string::npos);
  EXPECT_TRUE(board.DropFileWritten());
}

// The same launch with the pty named as the sysop's console: the two cannot
// share it, so the sysop reads why and nothing is written.
TEST(BoardDefaultsE2E, PtyLaunchWithTheCallersPtyNamedAsTheConsoleIsRefused) {
  RemoteBoard board;
  DoorProcess door({.args = {"door.cfg"}, .workDir = board.dir.string(), .env = {{"DOOR_CONSOLE", "tty"}}});
  EXPECT_EQ(door.WaitExit(), 0);
  EXPECT_TRUE(door.ScreenShows("Error -9 opening comm port")) << door.ScreenText();
  EXPECT_TRUE(door.ScreenShows("COM1: the caller's line is the terminal DOOR_CONSOLE names")) << door.ScreenText();
  EXPECT_FALSE(HasSysopScreen(door.consoleBytes));
  EXPECT_FALSE(board.DropFileWritten());
}

// A descriptor the board did not pass is never taken for the caller's line:
// Error -9 with the reason, nothing written, exit 0 at once.
TEST(BoardDefaultsE2E, DescriptorsTheBoardDidNotPassGiveErrorMinus9) {
  struct Case {
    std::map<std::string, std::string> env;
    bool closeStdio;
    std::string reason;
  } cases[] = {
      {{{"DOOR_COM1", "fd:3"}}, false, "COM1 (DOOR_COM1=fd:3): descriptor 3 was not passed to the door"},
      {{{"DOOR_COM1", "fd:3,telnet"}}, false, "descriptor 3 was not passed to the door"},
      {{{"DOOR_COM1", "stdio"}}, true, "COM1 (DOOR_COM1=stdio): descriptors 0 and 1 were not passed to the door"},
      {{}, true, "COM1 (standard input and output; DOOR_COM1 is not set): descriptors 0 and 1 were not passed"},
  };
  for (const auto& c : cases) {
    RemoteBoard board;
    DoorProcess door({.args = {"door.cfg"},
                      .workDir = board.dir.string(),
                      .env = c.env,
                      .consolePty = false,
                      .closeStdio = c.closeStdio});
    EXPECT_EQ(door.WaitExit(), 0) << c.reason;
    std::string errors = door.errors;  // as one line: long lines are broken at 80 columns
    std::erase(errors, '\n');
    EXPECT_NE(errors.find("Error -9 opening comm port"), std::string::npos) << door.errors;
    EXPECT_NE(errors.find(c.reason), std::string::npos) << door.errors;
    EXPECT_FALSE(board.DropFileWritten()) << c.reason;
  }
}

// A board that runs in a terminal and starts doors on pipes: the door's
// controlling terminal is the board's, and the door leaves it alone — no
// byte written to it, its modes as they were — while the caller on the
// pipes has a whole session.
TEST(BoardDefaultsE2E, PipeLaunchFromATerminalLeavesTheTerminalAlone) {
  RemoteBoard board;
  StdioSession t(board, true, {{"DOOR_COM1", "stdio"}, {"DOOR_CONSOLE", ""}});
  const termios before = t.door->console().Modes();
  ASSERT_TRUE(Until(*t.door, t.caller, [&] { return t.caller.Shows(kMenuPrompt); })) << t.door->errors;
  const termios during = t.door->console().Modes();
  ASSERT_TRUE(t.Send("X\r"));
  ASSERT_TRUE(Until(*t.door, t.caller, [&] { return t.caller.Shows("Press [ANY KEY]"); }));
  ASSERT_TRUE(t.Send("\r"));
  EXPECT_EQ(t.door->WaitExit(), 0);
  EXPECT_TRUE(board.DropFileWritten());
  EXPECT_EQ(t.door->consoleBytes, "");
  for (const termios& now : {during, t.door->console().Modes()}) {
    EXPECT_EQ(now.c_lflag, before.c_lflag);
    EXPECT_EQ(now.c_iflag, before.c_iflag);
    EXPECT_EQ(now.c_oflag, before.c_oflag);
  }
}

// The caller on a socket the door inherited as descriptor 5.
struct SocketCaller {
  RemoteBoard board;
  Caller caller;
  std::unique_ptr<DoorProcess> door;
  explicit SocketCaller(const std::string& suffix = "", std::map<std::string, std::string> env = {}) {
    int sv[2];
    if (socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, sv) != 0) return;
    caller.fd = sv[0];
    env["DOOR_COM1"] = "fd:" + std::to_string(kCallerFd) + suffix;
    door = std::make_unique<DoorProcess>(DoorProcess::Options{.args = {"door.cfg"},
                                                              .workDir = board.dir.string(),
                                                              .env = env,
                                                              .consolePty = false,
                                                              .inherit = {{kCallerFd, sv[1]}}});
    close(sv[1]);
  }
  bool Until(const std::function<bool()>& done) { return testing::Until(*door, caller, done); }
};

// A board that follows SIGTERM (or SIGHUP) with SIGKILL half a second later
// still gets the caller's time back.
TEST(BoardDefaultsE2E, StopThenKillHalfASecondLaterKeepsTheDropFile) {
  for (int stop : {SIGTERM, SIGHUP}) {
    SocketCaller t;
    ASSERT_TRUE(t.Until([&] { return t.caller.Shows(kMenuPrompt); })) << t.door->errors;
    t.door->Signal(stop);
    if (!t.door->WaitExit(500)) t.door->Signal(SIGKILL);
    t.door->WaitExit();
    EXPECT_TRUE(t.board.DropFileWritten()) << "signal " << stop;
  }
}

// DEL, what most Linux terminals send for Backspace, erases: "1", DEL, "4"
// chooses article 4.
TEST(BoardDefaultsE2E, DelErasesInTheMenu) {
  SocketCaller t;
  ASSERT_TRUE(t.Until([&] { return t.caller.Shows(kMenuPrompt); })) << t.door->errors;
  t.caller.Send("1\x7f" "4\r");
  ASSERT_TRUE(t.Until([&] { return t.caller.Shows("Colour on the screen"); })) << t.caller.received;
  EXPECT_EQ(t.caller.received.find("File not found"), std::string::npos);
}

// A caller on a UTF-8 terminal (,utf8): the ANSI closing screen's box art
// arrives as the glyphs, read back by a UTF-8 terminal as the same cells,
// and no form feed reaches it.
TEST(BoardDefaultsE2E, Utf8CallerSeesTheBoxDrawingArt) {
  SocketCaller t(",utf8");
  ScreenModel terminal;
  size_t fed = 0;
  auto feed = [&] {
    terminal.Feed(std::string_view(t.caller.received).substr(fed));
    fed = t.caller.received.size();
  };
  auto shows = [&](std::string_view text) {
    feed();
    for (int r = 0; r < console::kRows; ++r)
      if (terminal.RowText(r).find(text) != std::string::npos) return true;
    return false;
  };
  ASSERT_TRUE(t.Until([&] { return shows(kMenuPrompt); })) << t.caller.received;
  t.caller.Send("X\r");
  ASSERT_TRUE(t.Until([&] { return shows("Press [ANY KEY]"); })) << t.caller.received;
  EXPECT_TRUE(shows("Thank you for reading"));
  EXPECT_TRUE(shows("\xC9\xCD\xCD\xCD")) << "the top of the box";
  EXPECT_TRUE(shows("\xBA\xB0\xB0")) << "its side and the shading";
  EXPECT_NE(t.caller.received.find("╔═══"), std::string::npos);
  EXPECT_EQ(t.caller.received.find('\xC9'), std::string::npos) << "a raw PC byte reached the caller";
  t.caller.Send("\r");
  EXPECT_EQ(t.door->WaitExit(), 0);
  EXPECT_EQ(t.caller.received.find('\f'), std::string::npos);
  EXPECT_TRUE(t.board.DropFileWritten());
}

// The lines of the long article as the caller's screen shows them.
std::vector<std::string> ArticleLines() {
  std::ifstream in(SourceDir() + "/examples/articles/LONGREAD.TXT", std::ios::binary);
  std::vector<std::string> lines;
  for (std::string line; std::getline(in, line);) {
    while (!line.empty() && (line.back() == '\r' || line.back() == ' ')) line.pop_back();
    if (!line.empty() && line.find('@') == std::string::npos) lines.push_back(line);
  }
  return lines;
}

// A caller whose terminal has 24 rows (the board's pty says so) sees every
// line of a long article: whatever the screen shows when a More prompt
// waits, and at the end, covers the whole article.
TEST(BoardDefaultsE2E, A24RowCallerSeesEveryLineOfALongArticle) {
  RemoteBoard board;
  std::string dropFile = board.original;  // a board that gives no screen length: the pty's counts
  dropFile.replace(dropFile.find("\r\n24\r\n") + 2, 2, "0");
  std::ofstream(board.dir / "DOOR.SYS", std::ios::binary) << dropFile;
  board.original = dropFile;
  DoorProcess door(
      {.args = {"door.cfg"}, .workDir = board.dir.string(), .env = {{"DOOR_CONSOLE", ""}}, .consoleRows = 24});
  ScreenModel terminal(24);
  size_t fed = 0;
  std::set<std::string> seen;
  // What the screen shows now: the door waits at each prompt, so nothing
  // more arrives until it is answered.
  auto read = [&] {
    terminal.Feed(std::string_view(door.consoleBytes).substr(fed));
    fed = door.consoleBytes.size();
    for (int r = 0; r < 24; ++r) {
      std::string row = terminal.RowText(r);
      while (!row.empty() && row.back() == ' ') row.pop_back();
      seen.insert(row);
    }
  };
  auto count = [&](std::string_view text) {
    size_t n = 0;
    for (size_t at = door.consoleBytes.find(text); at != std::string::npos; at = door.consoleBytes.find(text, at + 1))
      ++n;
    return n;
  };
  ASSERT_TRUE(door.WaitFor([&] { return count(kMenuPrompt) > 0; })) << door.ScreenText();
  door.Type("10\r");
  size_t answered = 0;
  for (;;) {
    ASSERT_TRUE(door.WaitFor([&] { return count("More [") > answered || count("Press [") > 0; }))
        << door.ScreenText();
    read();
    if (count("More [") == answered) break;  // the article's end
    ++answered;
    door.Type("Y");
  }
  EXPECT_GE(answered, 3u);
  for (const std::string& line : ArticleLines()) EXPECT_TRUE(seen.count(line)) << "never on the screen: " << line;
  door.Type("\r");
}

}  // namespace
}  // namespace lex::testing
