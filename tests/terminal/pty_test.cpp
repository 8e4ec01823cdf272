// The renderer and the terminal console against a real pseudo-terminal: what
// the code sends is read back at the master side and played on a model screen.
#include "tests/terminal/pty.h"

#include <gtest/gtest.h>
#include <signal.h>

#include <cstring>
#include <memory>
#include <thread>

#include "kit/console/console.h"
#include "kit/console/terminal/key_decoder.h"
#include "kit/console/terminal/renderer.h"
#include "kit/console/terminal/terminal_console.h"
#include "kit/system/clock.h"
#include "kit/system/pc_vocabulary.h"
#include "tests/terminal/screen_model.h"

namespace lex::console {
namespace {

using sys::ScanKey;
using testing::Pty;
using testing::ScreenModel;
using testing::ShowsGrid;
using testing::WaitReadable;

bool SameModes(const termios& a, const termios& b) {
  return a.c_iflag == b.c_iflag && a.c_oflag == b.c_oflag && a.c_cflag == b.c_cflag &&
         a.c_lflag == b.c_lflag && std::memcmp(a.c_cc, b.c_cc, sizeof a.c_cc) == 0;
}

TEST(RendererOnPty, TheTerminalShowsTheGridAndOnlyChangesFollow) {
  Pty pty;
  ASSERT_TRUE(pty.ok());
  pty.MakeRaw();
  Grid g;
  const char* lines[] = {"\xc9\xcd\xcd\xcd\xbb Lexorium \x01", "\xba caf\x82 \xb0\xb1\xb2\xdb \xba",
                         "\xc8\xcd\xcd\xcd\xbc \xe1\xe0 \x1b\x1a"};
  g.fill(Cell{' ', 0x07});
  for (int r = 0; r < 3; ++r)
    for (int c = 0; lines[r][c]; ++c)
      g[(r + 2) * kColumns + c] = Cell{static_cast<uint8_t>(lines[r][c]), 0x1E};
  for (int c = 0; c < kColumns; ++c) {
    g[23 * kColumns + c] = Cell{static_cast<uint8_t>('0' + c % 10), static_cast<uint8_t>(0x70 | (c % 16))};
    g[24 * kColumns + c] = Cell{static_cast<uint8_t>(0x80 + c), static_cast<uint8_t>(c % 2 ? 0x8C : 0x4F)};
  }
  Renderer r;
  ScreenModel m;
  m.Feed(pty.Carry(r.Render(g, 4, 14)));
  EXPECT_TRUE(ShowsGrid(m, g, 4, 14));
  EXPECT_EQ(m.RowText(2).substr(0, 16), std::string(lines[0]));

  EXPECT_EQ(r.Render(g, 4, 14), "");
  EXPECT_EQ(pty.ReadAll(), "");  // nothing reached the terminal

  g[10 * kColumns + 33] = Cell{'!', 0x0C};
  const std::string update = pty.Carry(r.Render(g, 4, 14));
  EXPECT_LE(update.size(), 30u);
  m.Feed(update);
  EXPECT_TRUE(ShowsGrid(m, g, 4, 14));
}

// The door's console on the pty's slave side, named by DOOR_CONSOLE.
class TerminalOnPty : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(pty.ok());
    console.DefineWindow(1, 0, 1, 1, 22, 80);
    console.EnableAnsi(1);
    console.DefineWindow(2, 0, 23, 1, 25, 80);
    console.EnableAnsi(2);
    found = pty.Modes();
    terminal = std::make_unique<TerminalConsole>(console, clock);
    options.doorConsole = pty.slavePath;
    TerminalConsole::Outcome opened = terminal->Open(options);
    ASSERT_TRUE(opened.ok) << opened.message;
    ASSERT_FALSE(terminal->headless());
  }

  // Plays what the terminal was sent on the model, reading the pty as a
  // terminal would so that a frame larger than its buffer gets through.
  ::testing::AssertionResult ShowsConsole() {
    while (terminal->heldBackBytes() > 0) {
      model.Feed(pty.ReadNow());
      WaitReadable(terminal->waitDescriptor());
      terminal->Service();
    }
    model.Feed(pty.ReadAll());
    return ShowsGrid(model, console.grid(), console.hardwareRow(), console.hardwareCol());
  }

  // Reads keys until `count` have come or the terminal stays quiet.
  std::vector<std::string> Keys(size_t count) {
    std::vector<std::string> keys;
    while (keys.size() < count && WaitReadable(terminal->waitDescriptor())) {
      terminal->Service();  // as the door's wait does with what it reports
      for (std::string k; !(k = terminal->ReadKey()).empty();) keys.push_back(k);
    }
    return keys;
  }

  Pty pty;
  sys::FakeClock clock;
  Console console;
  termios found{};
  TerminalConsole::Options options;
  std::unique_ptr<TerminalConsole> terminal;
  ScreenModel model;
};

TEST_F(TerminalOnPty, PlainLinesStayOnTheMainScreenInColour) {
  terminal->Print("Lexorium is starting", 14, true);
  terminal->Print("Your name: ", 11, false);
  model.Feed(pty.ReadAll());
  EXPECT_FALSE(model.alternate);
  EXPECT_TRUE(model.unknown.empty());
  EXPECT_EQ(model.RowText(0).substr(0, 21), "Lexorium is starting ");
  EXPECT_EQ(model.at(0, 0).fg, 14);
  EXPECT_EQ(model.RowText(1).substr(0, 11), "Your name: ");
  EXPECT_EQ(model.at(1, 0).fg, 11);
  EXPECT_EQ(model.col, 11);  // the answer is typed after the prompt
  model.Feed("x");
  EXPECT_EQ(model.at(1, 11).fg, -1);  // the colour was reset
  EXPECT_TRUE(SameModes(pty.Modes(), found));
}

TEST_F(TerminalOnPty, FullScreenShowsTheConsoleAndTheTerminalIsGivenBack) {
  ASSERT_TRUE(terminal->EnterFullScreen().ok);
  EXPECT_TRUE(ShowsConsole());
  EXPECT_TRUE(model.alternate);
  EXPECT_FALSE(model.autowrap);
  const termios raw = pty.Modes();
  EXPECT_FALSE(raw.c_lflag & (ICANON | ECHO | ISIG));
  EXPECT_FALSE(raw.c_oflag & OPOST);

  console.WriteString(1, "\x1b[2J\x1b[1;33;44mHello\x1b[0m, \x1b[5;31mworld\r\n\xc9\xcd\xbb");
  console.WriteString(2, "\x1b[23;1H\x1b[30;47m Tessellonix 4.0B ");
  console.SetCursor(1, 2, 4);
  terminal->Refresh(true);
  EXPECT_TRUE(ShowsConsole());
  EXPECT_EQ(model.RowText(0).substr(0, 12), "Hello, world");
  EXPECT_EQ(model.at(0, 0).fg, 14);  // bright brown is yellow

  terminal->LeaveFullScreen();
  model.Feed(pty.ReadAll());
  EXPECT_FALSE(model.alternate);
  EXPECT_TRUE(model.autowrap);
  EXPECT_TRUE(model.cursorVisible);
  EXPECT_TRUE(SameModes(pty.Modes(), found));
  EXPECT_EQ(fcntl(pty.slave, F_GETFL) & O_NONBLOCK, 0);

  terminal->LeaveFullScreen();  // once is enough
  terminal.reset();
  EXPECT_EQ(pty.ReadAll(), "");
}

TEST_F(TerminalOnPty, APlainLineInFullScreenGoesBackToTheMainScreenFirst) {
  ASSERT_TRUE(terminal->EnterFullScreen().ok);
  terminal->Print("Error -9 opening comm port", 12, true);
  model.Feed(pty.ReadAll());
  EXPECT_FALSE(model.alternate);
  EXPECT_EQ(model.RowText(0).substr(0, 26), "Error -9 opening comm port");
  EXPECT_EQ(model.at(0, 0).fg, 12);
  EXPECT_TRUE(SameModes(pty.Modes(), found));
}

TEST_F(TerminalOnPty, KeysArriveThePcWay) {
  ASSERT_TRUE(terminal->EnterFullScreen().ok);
  EXPECT_EQ(terminal->ReadKey(), "");
  pty.Type(
      "\x1bOR"
      "3\r\x1bx"
      "\x1b[[J"
      "\x1b[21~\x7f");
  EXPECT_EQ(Keys(6), (std::vector<std::string>{ScanKey(61), "3", "\r", ScanKey(45), ScanKey(68), "\b"}));
}

TEST_F(TerminalOnPty, ALoneEscIsDecidedWhenNothingFollows) {
  ASSERT_TRUE(terminal->EnterFullScreen().ok);
  pty.Type("\x1b");
  ASSERT_TRUE(WaitReadable(terminal->waitDescriptor()));
  EXPECT_EQ(terminal->ReadKey(), "");
  // The wait is woken when the decision is due, so the door hears of the ESC.
  EXPECT_TRUE(WaitReadable(terminal->waitDescriptor()));
  terminal->Service();
  clock.AdvanceMs(KeyDecoder::kDefaultEscapeTimeoutMs);
  EXPECT_EQ(terminal->ReadKey(), "\x1b");
  EXPECT_EQ(terminal->ReadKey(), "");
}

TEST_F(TerminalOnPty, TheBellRingsOnTheTerminal) {
  ASSERT_TRUE(terminal->EnterFullScreen().ok);
  console.WriteString(1, "ding\a");
  terminal->Refresh(true);
  EXPECT_TRUE(ShowsConsole());
  EXPECT_EQ(model.bells, 1);
}

TEST_F(TerminalOnPty, RepaintsBeforeAWaitAreCappedInRate) {
  ASSERT_TRUE(terminal->EnterFullScreen().ok);
  EXPECT_TRUE(ShowsConsole());
  console.WriteString(1, "a");
  terminal->BeforeWait();
  EXPECT_EQ(pty.ReadAll(), "");
  // The held-back repaint wakes the wait when it is due.
  EXPECT_TRUE(WaitReadable(terminal->waitDescriptor()));
  clock.AdvanceMs(15);
  terminal->BeforeWait();
  EXPECT_TRUE(ShowsConsole());
  EXPECT_EQ(model.RowText(0)[0], 'a');
}

// A resize (the door's SIGWINCH handler writes to the pipe) wakes the wait
// by itself, and the next repaint is drawn for the new size.
TEST_F(TerminalOnPty, AResizeWakesTheWaitAndRedrawsForTheNewSize) {
  int resize[2];
  ASSERT_EQ(pipe2(resize, O_NONBLOCK | O_CLOEXEC), 0);
  options.resizeDescriptor = resize[0];
  ASSERT_TRUE(terminal->Open(options).ok);
  ASSERT_TRUE(terminal->EnterFullScreen().ok);
  console.WriteString(2, "status");  // on row 23 of 25
  clock.AdvanceMs(15);
  terminal->BeforeWait();
  ASSERT_TRUE(ShowsConsole());
  ASSERT_EQ(model.RowText(22).substr(0, 6), "status");
  EXPECT_FALSE(WaitReadable(terminal->waitDescriptor(), 0)) << "nothing to wake for";

  for (unsigned short rows : {20, 25}) {
    winsize size{rows, 80, 0, 0};
    ASSERT_EQ(ioctl(pty.master, TIOCSWINSZ, &size), 0);
    ASSERT_EQ(write(resize[1], "!", 1), 1);
    ASSERT_TRUE(WaitReadable(terminal->waitDescriptor()));
    terminal->Service();
    clock.AdvanceMs(15);
    terminal->BeforeWait();
    model.Feed(pty.ReadAll());
    EXPECT_EQ(model.RowText(22).substr(0, 6), rows == 20 ? "      " : "status") << rows << " rows";
    EXPECT_FALSE(WaitReadable(terminal->waitDescriptor(), 0)) << "the pipe was drained";
  }
  terminal.reset();
  close(resize[0]);
  close(resize[1]);
}

TEST_F(TerminalOnPty, ATerminalThatDoesNotReadNeverBlocksTheDoor) {
  ASSERT_TRUE(terminal->EnterFullScreen().ok);
  // Frames of every cell changing, while nobody reads the pty.
  auto changeEverything = [&](int frame) {
    for (int i = 0; i < kRows * kColumns; ++i)
      console.grid()[i] = Cell{static_cast<uint8_t>(0xB0 + (i + frame) % 4), static_cast<uint8_t>(i + frame)};
    console.SetCursor(1, 1 + frame % 20, 1);
  };
  int frame = 0;
  for (; frame < 500 && terminal->heldBackBytes() == 0; ++frame) {
    changeEverything(frame);
    terminal->Refresh(true);
  }
  ASSERT_GT(terminal->heldBackBytes(), 0u) << "the pty never filled up";
  for (int more = 0; more < 100; ++more) {
    changeEverything(++frame);
    terminal->Refresh(true);
  }
  // At most the one frame under way waits: a repaint of every cell in its own
  // colour is well under 64 KiB, a hundred of them would be megabytes.
  EXPECT_LT(terminal->heldBackBytes(), 64u * 1024);

  // As the terminal reads, the wait is woken to send the rest; then the
  // latest picture follows.
  int wakes = 0;
  while (terminal->heldBackBytes() > 0) {
    model.Feed(pty.ReadNow());
    wakes += WaitReadable(terminal->waitDescriptor());
    terminal->Service();
  }
  EXPECT_GT(wakes, 0);
  terminal->Refresh(true);
  EXPECT_TRUE(ShowsConsole());
}

TEST_F(TerminalOnPty, TheLastFrameWaitsForASlowTerminalButNotForEver) {
  ASSERT_TRUE(terminal->EnterFullScreen().ok);
  model.Feed(pty.ReadAll());
  // The terminal stops taking output (as ^S does) with a frame under way.
  ASSERT_EQ(tcflow(pty.slave, TCOOFF), 0);
  console.WriteString(1, "Closing Door . ");
  terminal->Refresh(true);
  ASSERT_GT(terminal->heldBackBytes(), 0u);
  console.WriteString(1, ". . Click!");

  // A terminal that never takes it again cannot hold the door's exit.
  terminal->ShowLastFrame(50);
  EXPECT_GT(terminal->heldBackBytes(), 0u);

  // One that does gets what was held back and then the grid as it is now.
  std::thread resume([&] { tcflow(pty.slave, TCOON); });
  terminal->ShowLastFrame(10000);
  resume.join();
  EXPECT_EQ(terminal->heldBackBytes(), 0u);
  model.Feed(pty.ReadAll());
  EXPECT_TRUE(ShowsGrid(model, console.grid(), console.hardwareRow(), console.hardwareCol()));
  EXPECT_NE(model.RowText(0).find("Closing Door . . . Click!"), std::string::npos) << model.RowText(0);
}

TerminalConsole* signalTarget = nullptr;
void OnSignal(int) { signalTarget->RestoreTerminalNow(); }

TEST_F(TerminalOnPty, ASignalHandlerGivesTheTerminalBack) {
  ASSERT_TRUE(terminal->EnterFullScreen().ok);
  EXPECT_TRUE(ShowsConsole());
  struct sigaction action {
  }, before{};
  action.sa_handler = OnSignal;
  sigemptyset(&action.sa_mask);
  signalTarget = terminal.get();
  sigaction(SIGHUP, &action, &before);
  raise(SIGHUP);
  sigaction(SIGHUP, &before, nullptr);
  model.Feed(pty.ReadAll());
  EXPECT_FALSE(model.alternate);
  EXPECT_TRUE(model.autowrap);
  EXPECT_TRUE(SameModes(pty.Modes(), found));
  console.WriteString(1, "after the signal");
  terminal->Refresh(true);  // nothing is drawn over the main screen
  EXPECT_EQ(pty.ReadAll(), "");
  terminal.reset();  // the normal end finds nothing left to undo
  EXPECT_EQ(pty.ReadAll(), "");
  EXPECT_TRUE(SameModes(pty.Modes(), found));
}

TEST_F(TerminalOnPty, AHungUpTerminalLeavesTheConsoleHeadless) {
  int errors[2];
  ASSERT_EQ(pipe(errors), 0);
  options.errorDescriptor = errors[1];
  ASSERT_TRUE(terminal->Open(options).ok);
  ASSERT_TRUE(terminal->EnterFullScreen().ok);
  close(pty.slave);  // only the console's own descriptor keeps the slave open
  pty.slave = -1;
  pty.CloseMaster();
  ASSERT_TRUE(WaitReadable(terminal->waitDescriptor()));
  terminal->Service();
  EXPECT_TRUE(terminal->hungUp());
  EXPECT_FALSE(WaitReadable(terminal->waitDescriptor(), 0));  // the wait is not woken for ever
  console.WriteString(1, "still here");
  terminal->Refresh(true);
  EXPECT_EQ(terminal->ReadKey(), "");
  terminal->Print("Carrier Dropped...", 12, true);
  terminal.reset();
  char buf[64] = {};
  ssize_t n = read(errors[0], buf, sizeof buf - 1);
  EXPECT_EQ(std::string(buf, n > 0 ? n : 0), "Carrier Dropped...\n");
  close(errors[0]);
  close(errors[1]);
}

TEST_F(TerminalOnPty, ALineIsReadInCookedModeAsPcBytes) {
  pty.Type("Jos\xc3\xa9 M\xc3\xbcller\r");
  EXPECT_EQ(terminal->ReadLine(), "Jos\x82 M\x81ller");
  EXPECT_TRUE(SameModes(pty.Modes(), found));
}

}  // namespace
}  // namespace lex::console
