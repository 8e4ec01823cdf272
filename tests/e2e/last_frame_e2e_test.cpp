// The sysop's last screen at exit: the closing lines reach the sysop's
// terminal, and an attached console, before the door lets them go. The
// sysop's terminal is stopped during the closing (as a busy terminal program
// stops reading) and started again once the caller has the last line, so the
// door ends with output held back every time; many closings in a row, two
// doors side by side.
#include <gtest/gtest.h>
#include <sys/socket.h>
#include <termios.h>

#include <memory>
#include <vector>

#include "tests/e2e/remote_caller.h"

namespace lex::testing {
namespace {

constexpr std::string_view kClosing = "Closing Door . . . Click!";
constexpr std::string_view kReturning = "Returning you to The Lexorium Sample Board . . . Please wait . . .";
constexpr int kRounds = 3;
constexpr int kSideBySide = 2;

std::string ConsoleBinary() { return std::string(LEX_BINARY_DIR) + "/lexorium-console"; }

// A door whose caller is on a socket; the screen under test is the sysop's
// terminal (a pty named by DOOR_CONSOLE) or a console attached to a served one.
struct Closing {
  RemoteBoard board;
  Caller caller;
  std::unique_ptr<DoorProcess> door;
  std::unique_ptr<DoorProcess> console;  // lexorium-console, when the console is served
  enum class Step { kMenu, kThanks, kClosing, kEnded } step = Step::kMenu;

  explicit Closing(bool served) {
    int sv[2];
    if (socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, sv) != 0) return;
    caller.fd = sv[0];
    const std::string socket = (board.dir / "node.sock").string();
    auto env = Env("fd:5");
    if (served) env["DOOR_CONSOLE"] = "unix:" + socket;
    door = std::make_unique<DoorProcess>(DoorProcess::Options{.args = {"door.cfg"},
                                                              .workDir = board.dir.string(),
                                                              .env = env,
                                                              .consolePty = !served,
                                                              .consoleByPath = !served,
                                                              .inherit = {{5, sv[1]}}});
    close(sv[1]);
    if (served) socketPath = socket;
  }
  std::string socketPath;  // where the door serves its console; empty: not served

  DoorProcess& screen() { return console ? *console : *door; }
  // Stops or restarts output to the screen's terminal, as ^S and ^Q would.
  void Flow(int action) { ASSERT_EQ(tcflow(screen().console().slave, action), 0); }

  void Advance() {
    switch (step) {
      case Step::kMenu:
        // The console attaches once the door serves it.
        if (!socketPath.empty() && !console && caller.Shows("choice here >"))
          console = std::make_unique<DoorProcess>(DoorProcess::Options{
              .args = {socketPath}, .workDir = board.dir.string(), .program = ConsoleBinary()});
        if (caller.Shows("choice here >") && (socketPath.empty() || console) &&
            screen().ScreenShows("choice here >")) {
          caller.Send("X\r");
          step = Step::kThanks;
        }
        break;
      case Step::kThanks:
        if (caller.Shows("Thank you for reading, John!") && screen().ScreenShows("Thank you for reading")) {
          Flow(TCOOFF);
          caller.Send("\r");
          step = Step::kClosing;
        }
        break;
      case Step::kClosing:
        // The caller has the last closing line: the door is on its way out.
        if (caller.received.find("Please wait \x1b[1;35;40m. . .") != std::string::npos) {
          Flow(TCOON);
          step = Step::kEnded;
        }
        break;
      case Step::kEnded:
        break;
    }
  }

  void Pump() {
    if (caller.fd >= 0) caller.Pump(5);
    door->WaitFor([] { return false; }, 5);
    if (console) console->WaitFor([] { return false; }, 5);
  }
};

void CloseManyTimes(bool served) {
  for (int round = 0; round < kRounds; ++round) {
    std::vector<std::unique_ptr<Closing>> doors;
    for (int i = 0; i < kSideBySide; ++i) doors.push_back(std::make_unique<Closing>(served));
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    auto allEnded = [&] {
      for (auto& d : doors)
        if (d->step != Closing::Step::kEnded) return false;
      return true;
    };
    while (!allEnded() && std::chrono::steady_clock::now() < deadline) {
      for (auto& d : doors) {
        d->Pump();
        d->Advance();
      }
    }
    for (auto& d : doors) {
      ASSERT_EQ(d->step, Closing::Step::kEnded) << "round " << round << "\n" << d->screen().ScreenText();
      EXPECT_EQ(d->door->WaitExit(), 0);
      ASSERT_TRUE(d->screen().WaitExit().has_value());
      EXPECT_TRUE(d->board.DropFileWritten());
      EXPECT_FALSE(d->screen().screen.alternate) << "the terminal is given back";
      // The last full screen the terminal showed is the grid's last state.
      EXPECT_TRUE(d->screen().ScreenShows(kClosing)) << "round " << round << "\n" << d->screen().ScreenText();
      EXPECT_TRUE(d->screen().ScreenShows(kReturning)) << "round " << round << "\n"
                                                       << d->screen().ScreenText();
    }
  }
}

TEST(LastFrameE2E, TheSysopsTerminalShowsTheWholeClosing) { CloseManyTimes(false); }

TEST(LastFrameE2E, AnAttachedConsoleShowsTheWholeClosing) { CloseManyTimes(true); }

}  // namespace
}  // namespace lex::testing
