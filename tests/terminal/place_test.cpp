// Where the local console goes (DOOR_CONSOLE and the caller's line), and the
// headless console's plain lines on standard error and input.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include "kit/console/console.h"
#include "kit/console/terminal/terminal_console.h"
#include "kit/system/clock.h"
#include "tests/terminal/pty.h"

namespace lex::console {
namespace {

using Kind = ConsoleSetting::Kind;

TEST(ConsoleSetting, ValuesOfDoorConsole) {
  struct Case {
    std::optional<std::string_view> value;
    Kind kind;
    std::string path;
  } cases[] = {
      {std::nullopt, Kind::kUnset, ""},
      {"", Kind::kUnset, ""},
      {"tty", Kind::kControllingTerminal, ""},
      {"TTY", Kind::kControllingTerminal, ""},
      {"./tty", Kind::kPath, "./tty"},
      {"none", Kind::kHeadless, ""},
      {"NONE", Kind::kHeadless, ""},
      {"unix:/run/lex/console", Kind::kSocket, "/run/lex/console"},
      {"/dev/pts/7", Kind::kPath, "/dev/pts/7"},
      {"nonesuch", Kind::kPath, "nonesuch"},
  };
  for (const Case& c : cases) {
    ConsoleSetting s = ParseConsoleSetting(c.value);
    EXPECT_EQ(s.kind, c.kind) << c.value.value_or("(unset)");
    EXPECT_EQ(s.path, c.path);
  }
}

// A pipe that stands in for standard error or input.
struct Pipe {
  Pipe() { EXPECT_EQ(pipe(fds), 0); }
  ~Pipe() {
    for (int fd : fds)
      if (fd >= 0) close(fd);
  }
  std::string Drain() {
    close(fds[1]);
    fds[1] = -1;
    std::string s;
    char buf[256];
    for (ssize_t n; (n = read(fds[0], buf, sizeof buf)) > 0;) s.append(buf, static_cast<size_t>(n));
    return s;
  }
  void Put(std::string_view text) {
    EXPECT_EQ(write(fds[1], text.data(), text.size()), static_cast<ssize_t>(text.size()));
    close(fds[1]);
    fds[1] = -1;
  }
  int fds[2] = {-1, -1};
};

struct Place : ::testing::Test {
  sys::FakeClock clock;
  Console console;
  TerminalConsole terminal{console, clock};
  TerminalConsole::Options options;
};

TEST_F(Place, NoneRunsHeadlessWithPlainLinesOnStandardError) {
  Pipe errors;
  options.doorConsole = "none";
  options.errorDescriptor = errors.fds[1];
  TerminalConsole::Outcome opened = terminal.Open(options);
  EXPECT_TRUE(opened.ok);
  EXPECT_EQ(opened.message, "");
  EXPECT_TRUE(terminal.headless());
  EXPECT_EQ(terminal.waitDescriptor(), -1);
  EXPECT_TRUE(terminal.EnterFullScreen().ok);
  console.DefineWindow(1, 0, 1, 1, 22, 80);
  console.WriteString(1, "the grid still works\a");
  terminal.Refresh(true);
  EXPECT_EQ(terminal.ReadKey(), "");
  terminal.Print("Can't find drop file \x1b[2J", 12, true);  // not a terminal: no colour codes
  terminal.Print("Done", 10, false);
  EXPECT_EQ(errors.Drain(), "Can't find drop file \xe2\x86\x90[2J\nDone");
  EXPECT_EQ(console.RowText(0).substr(0, 20), "the grid still works");
}

TEST_F(Place, HeadlessLinesAreReadFromStandardInput) {
  Pipe input;
  options.doorConsole = "none";
  options.inputDescriptor = input.fds[0];
  ASSERT_TRUE(terminal.Open(options).ok);
  input.Put("Alice Smith\r\nJos\xc3\xa9\nlast");
  EXPECT_EQ(terminal.ReadLine(), "Alice Smith");
  EXPECT_EQ(terminal.ReadLine(), "Jos\x82");
  EXPECT_EQ(terminal.ReadLine(), "last");
  EXPECT_EQ(terminal.ReadLine(), "");  // end of input
}

TEST_F(Place, SettingsThatCannotBeHonoured) {
  testing::Pty pty;
  ASSERT_TRUE(pty.ok());
  struct Case {
    std::string value;
    std::vector<int> callerFds;
    std::vector<std::string> callerPaths;
    bool ok;
    std::string inMessage;
  } cases[] = {
      {"/nonexistent/tty9", {}, {}, false, "/nonexistent/tty9: No such file or directory"},
      {"/dev/null", {}, {}, false, "/dev/null: not a terminal"},
      {pty.slavePath, {}, {pty.slavePath}, false, "caller's line"},
      {pty.slavePath, {pty.slave}, {}, false, "caller's line"},
  };
  for (const Case& c : cases) {
    options.doorConsole = c.value;
    options.callerDescriptors = c.callerFds;
    options.callerPaths = c.callerPaths;
    TerminalConsole::Outcome opened = terminal.Open(options);
    EXPECT_EQ(opened.ok, c.ok) << c.value;
    EXPECT_NE(opened.message.find(c.inMessage), std::string::npos) << opened.message;
    EXPECT_TRUE(terminal.headless()) << c.value;
  }
  // A console on a socket is the console server's: this side is headless, with nothing to say.
  options.doorConsole = "unix:/tmp/lex.sock";
  TerminalConsole::Outcome served = terminal.Open(options);
  EXPECT_TRUE(served.ok);
  EXPECT_EQ(served.message, "");
  EXPECT_TRUE(terminal.headless());
  EXPECT_EQ(terminal.setting().kind, ConsoleSetting::Kind::kSocket);
  EXPECT_EQ(terminal.setting().path, "/tmp/lex.sock");
  // The same terminal is fine when the caller is elsewhere.
  options.doorConsole = pty.slavePath;
  options.callerDescriptors = {0};
  options.callerPaths = {"/dev/ttyS0"};
  EXPECT_TRUE(terminal.Open(options).ok);
  EXPECT_FALSE(terminal.headless());
}

// Unset DOOR_CONSOLE: the controlling terminal, unless there is none, it is
// the caller's line, or the door runs in the background. DOOR_CONSOLE=tty
// names it, so each of those is an error for the sysop instead. Each case
// runs in a child with its own session.
TEST_F(Place, TheControllingTerminalOnlyWhenItIsTheSysops) {
  enum Where { kNoTerminal, kForeground, kBackground };
  auto inChild = [&](Where where, bool callerOnIt, std::optional<std::string> setting = std::nullopt) -> int {
    pid_t pid = fork();
    if (pid == 0) {
      setsid();
      testing::Pty pty;
      if (where != kNoTerminal && ioctl(pty.slave, TIOCSCTTY, 0) != 0) _exit(90);
      if (where == kBackground) {  // a job of its own, not the terminal's foreground
        pid_t job = fork();
        if (job != 0) {
          int status = 0;
          waitpid(job, &status, 0);
          _exit(WIFEXITED(status) ? WEXITSTATUS(status) : 99);
        }
        setpgid(0, 0);
      }
      TerminalConsole::Options o;
      o.doorConsole = setting;
      if (callerOnIt) o.callerDescriptors = {pty.slave};
      TerminalConsole t(console, clock);
      TerminalConsole::Outcome opened = t.Open(o);
      _exit(!opened.ok ? 91 : !opened.message.empty() ? 92 : t.headless() ? 1 : 0);
    }
    int status = 0;
    waitpid(pid, &status, 0);
    return WIFEXITED(status) ? WEXITSTATUS(status) : 99;
  };
  EXPECT_EQ(inChild(kForeground, false), 0);  // the terminal is used
  EXPECT_EQ(inChild(kForeground, true), 1);   // headless: the caller is on it
  EXPECT_EQ(inChild(kBackground, false), 1);  // headless: a background job
  EXPECT_EQ(inChild(kNoTerminal, false), 1);  // headless: no terminal at all
  EXPECT_EQ(inChild(kForeground, false, "tty"), 0);
  EXPECT_EQ(inChild(kForeground, true, "tty"), 91);
  EXPECT_EQ(inChild(kBackground, false, "tty"), 91);
  EXPECT_EQ(inChild(kNoTerminal, false, "tty"), 91);
}

}  // namespace
}  // namespace lex::console
