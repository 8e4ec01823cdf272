// The real binary at the edges a board or a sysop gets slightly wrong: a pty
// launch without DOOR_COM1, descriptors the board never passed, doors on
// pipes started from a terminal, a stop followed by SIGKILL, and callers on
// today's terminals (DEL for Backspace, UTF-8, 24 rows).
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <termios.h>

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
  EXPECT_TRUE(door.ScreenShows("COM1: the caller's line is the terminal DOOR_CONSOLE names"))
      << door.ScreenText();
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
      {{{"DOOR_COM1", "stdio"}},
       true,
       "COM1 (DOOR_COM1=stdio): descriptors 0 and 1 were not passed to the door"},
      {{},
       true,
       "COM1 (standard input and output; DOOR_COM1 is not set): descriptors 0 and 1 were not passed"},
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
  explicit SocketCaller(const std::string& suffix = "", std::map<std::string, std::string> env = {},
                        const std::function<void(RemoteBoard&)>& prepare = {}) {
    if (prepare) prepare(board);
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
  t.caller.Send(
      "1\x7f"
      "4\r");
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

// A board that gives no screen length in DOOR.SYS: only the caller's line can tell.
void NoScreenLength(RemoteBoard& board) {
  board.original.replace(board.original.find("\r\n24\r\n") + 2, 2, "0");
  std::ofstream(board.dir / "DOOR.SYS", std::ios::binary) << board.original;
}

// Reads the long article page by page on a caller's screen of `rows` rows:
// whatever the screen shows when a More prompt waits, and at the end, must
// cover the whole article. `received` is what the caller's terminal got so far.
void ReadsEveryLineOfTheLongArticle(int rows, const std::function<bool(const std::function<bool()>&)>& until,
                                    const std::function<std::string()>& received,
                                    const std::function<void(std::string_view)>& type) {
  ScreenModel terminal(rows);
  size_t fed = 0;
  std::set<std::string> seen;
  // What the screen shows now: the door waits at each prompt, so nothing
  // more arrives until it is answered.
  auto read = [&] {
    const std::string bytes = received();
    terminal.Feed(std::string_view(bytes).substr(fed));
    fed = bytes.size();
    for (int r = 0; r < rows; ++r) {
      std::string row = terminal.RowText(r);
      while (!row.empty() && row.back() == ' ') row.pop_back();
      seen.insert(row);
    }
  };
  auto count = [&](std::string_view text) {
    const std::string bytes = received();
    size_t n = 0;
    for (size_t at = bytes.find(text); at != std::string::npos; at = bytes.find(text, at + 1)) ++n;
    return n;
  };
  ASSERT_TRUE(until([&] { return count(kMenuPrompt) > 0; })) << received();
  type("10\r");
  size_t answered = 0;
  for (;;) {
    ASSERT_TRUE(until([&] { return count("More [") > answered || count("Press [") > 0; })) << received();
    read();
    if (count("More [") == answered) break;  // the article's end
    ++answered;
    type("Y");
  }
  EXPECT_GE(answered, 3u);
  for (const std::string& line : ArticleLines())
    EXPECT_TRUE(seen.count(line)) << "never on the screen: " << line;
  type("\r");
}

// A caller whose terminal has 24 rows (the board's pty says so) sees every
// line of a long article.
TEST(BoardDefaultsE2E, A24RowCallerSeesEveryLineOfALongArticle) {
  RemoteBoard board;
  NoScreenLength(board);
  DoorProcess door({.args = {"door.cfg"},
                    .workDir = board.dir.string(),
                    .env = {{"DOOR_CONSOLE", ""}},
                    .consoleRows = 24});
  ReadsEveryLineOfTheLongArticle(
      24, [&](const std::function<bool()>& done) { return door.WaitFor(done); },
      [&] { return door.consoleBytes; }, [&](std::string_view keys) { door.Type(keys); });
}

// What a telnet caller's terminal shows of what it received: the option
// negotiation taken out (the text itself is UTF-8 here, which has no FFh).
std::string WithoutTelnetCommands(const std::string& bytes) {
  std::string text;
  for (size_t i = 0; i < bytes.size(); ++i) {
    if (static_cast<uint8_t>(bytes[i]) != 0xFF) {
      text += bytes[i];
      continue;
    }
    const uint8_t command = i + 1 < bytes.size() ? static_cast<uint8_t>(bytes[i + 1]) : 0;
    i += command >= 251 && command <= 254 ? 2 : 1;
  }
  return text;
}

// A telnet caller that reports a window of 20 rows (NAWS) sees every line of
// the long article on it.
TEST(BoardDefaultsE2E, ATelnetCallerReportingTwentyRowsSeesEveryLine) {
  SocketCaller t(",telnet,utf8", {}, NoScreenLength);
  // WILL NAWS, then the report: 80 columns, 20 rows.
  t.caller.Send(std::string("\xFF\xFB\x1F\xFF\xFA\x1F\x00\x50\x00\x14\xFF\xF0", 12));
  ReadsEveryLineOfTheLongArticle(
      20, [&](const std::function<bool()>& done) { return t.Until(done); },
      [&] { return WithoutTelnetCommands(t.caller.received); },
      [&](std::string_view keys) { t.caller.Send(keys); });
}

}  // namespace
}  // namespace lex::testing
