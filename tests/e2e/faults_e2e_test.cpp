// The real binary under the faults a BBS node meets: stop signals at any
// moment, a caller who floods the line, a caller who stops reading, and a
// drop file that cannot be rewritten. Each ends with exit code 0 and the
// sysop's terminal given back in the modes it was found in.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <termios.h>

#include <chrono>
#include <cstdint>
#include <memory>
#include <random>
#include <string>

#include "tests/e2e/remote_caller.h"
#include "tests/system/file_size_limit.h"

namespace lex::testing {
namespace {

using std::chrono::steady_clock;

constexpr int kCallerFd = 5;  // where the door finds the caller's socket
constexpr std::string_view kF8 = "\x1b[19~";
constexpr std::string_view kMenuPrompt = "choice here >";

// A remote session of the real door: the caller on a socket pair, the sysop's
// console on a pty. `prepare` may change the board before the door starts.
struct Session {
  RemoteBoard board;
  Caller caller;
  std::unique_ptr<DoorProcess> door;
  int doorEnd = -1;
  // Limits the door inherits; this process has them only while the door starts.
  std::unique_ptr<FileSizeLimit> startLimit;
  int pendingSignal = 0;  // sent before the door runs (DoorProcess::Options::pendingSignal)

  explicit Session(const std::function<void(Session&)>& prepare = nullptr) {
    int sv[2];
    if (socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, sv) != 0) return;
    caller.fd = sv[0];
    doorEnd = sv[1];
    if (prepare) prepare(*this);
    door = std::make_unique<DoorProcess>(DoorProcess::Options{.args = {"door.cfg"},
                                                              .workDir = board.dir.string(),
                                                              .env = Env("fd:" + std::to_string(kCallerFd)),
                                                              .inherit = {{kCallerFd, doorEnd}},
                                                              .pendingSignal = pendingSignal});
    startLimit.reset();
  }
  ~Session() { CloseDoorEnd(); }
  // Our copy of the door's end of the socket: while it is open, whether it
  // can take more bytes tells whether the caller's socket is full.
  void CloseDoorEnd() {
    if (doorEnd >= 0) close(doorEnd);
    doorEnd = -1;
  }
  bool Until(const std::function<bool()>& done, int timeoutMs = 30000) {
    return testing::Until(*door, caller, done, timeoutMs);
  }
  bool CallerShows(std::string_view text, int timeoutMs = 30000) {
    return Until([&] { return caller.Shows(text); }, timeoutMs);
  }
  bool CallerReceived(std::string_view text, int timeoutMs = 30000) {
    return Until([&] { return caller.received.find(text) != std::string::npos; }, timeoutMs);
  }
  // Keeps reading the sysop's screen (and the caller's line, unless the caller
  // has stopped reading) until the door has ended.
  std::optional<int> Exit(bool callerReads = true, int timeoutMs = 30000) {
    auto deadline = steady_clock::now() + std::chrono::milliseconds(timeoutMs);
    while (door->pid() > 0 && steady_clock::now() < deadline) {
      if (callerReads && caller.fd >= 0) caller.Pump(5);
      door->WaitFor([] { return false; }, 20);
    }
    return door->WaitExit(1000);
  }
  // The sysop's terminal is back in the modes it had before the door (those
  // of a new pty, as the door's was).
  void ExpectTerminalGivenBack() {
    EXPECT_FALSE(door->screen.alternate);
    termios modesBefore = Pty().Modes();
    termios now = door->console().Modes();
    EXPECT_EQ(now.c_lflag & (ICANON | ECHO | ISIG), modesBefore.c_lflag & (ICANON | ECHO | ISIG));
    EXPECT_EQ(now.c_iflag & ICRNL, modesBefore.c_iflag & ICRNL);
    EXPECT_EQ(now.c_oflag & OPOST, modesBefore.c_oflag & OPOST);
  }
  // The caller stops reading in the middle of a long article: the socket
  // fills, then the door's transmit ring. Needs LongArticle.
  void StallInALongArticle() {
    ASSERT_TRUE(CallerShows(kMenuPrompt)) << door->ScreenText();
    caller.Send("10\r");
    ASSERT_TRUE(CallerShows("More [Y]es")) << door->ScreenText();
    caller.Send("C");
    // From here nobody reads. Once the socket is full, the rest of the article
    // fills the transmit ring and the door waits for room.
    ASSERT_TRUE(door->WaitFor([&] {
      pollfd p{doorEnd, POLLOUT, 0};
      return poll(&p, 1, 0) == 0;
    })) << door->ScreenText();
    CloseDoorEnd();
  }
};

// Article 10 becomes 2 MB, and the door's end of the socket takes little, so a
// caller who stops reading stalls the door well before the article's end.
void LongArticle(Session& t) {
  std::string line(78, 'a');
  std::string text;
  while (text.size() < (2u << 20)) text += line + "\r\n";
  std::ofstream(t.board.dir / "articles" / "LONGREAD.TXT", std::ios::binary) << text;
  int small = 16 * 1024;
  setsockopt(t.doorEnd, SOL_SOCKET, SO_SNDBUF, &small, sizeof small);
}

// Line noise: random bytes with ANSI sequences, 0xFF runs, NULs and line ends
// mixed in. Without X or x, so the noise itself never leaves the door.
std::string Noise(std::mt19937& random, std::size_t bytes) {
  static const std::string_view kPieces[] = {"\x1b[2J",
                                             "\x1b[6n",
                                             "\x1b[999;999H",
                                             "\x1b[0;1;5;7m",
                                             "\xff\xff\xff",
                                             "\xff\xfb\x01",
                                             std::string_view("\0\0", 2),
                                             "\x1b",
                                             "\r\n",
                                             "\b\b"};
  std::string out;
  out.reserve(bytes + 16);
  while (out.size() < bytes) {
    if (random() % 16 == 0) {
      out += kPieces[random() % std::size(kPieces)];
      continue;
    }
    char c = static_cast<char>(random() & 0xFF);
    if (c != 'X' && c != 'x') out += c;
  }
  out.resize(bytes);
  return out;
}

// Floods the door with noise while reading what it answers and what its
// console shows, so neither side blocks the other, until `done` holds, `bytes`
// have gone or the timeout passes. Returns the bytes sent.
std::size_t Flood(Session& t, std::mt19937& random, const std::function<bool()>& done, int timeoutMs,
                  std::size_t bytes = SIZE_MAX) {
  const auto deadline = steady_clock::now() + std::chrono::milliseconds(timeoutMs);
  std::size_t sent = 0;
  std::string chunk;
  std::size_t at = 0;
  fcntl(t.caller.fd, F_SETFL, fcntl(t.caller.fd, F_GETFL) | O_NONBLOCK);
  while (sent < bytes && !done() && steady_clock::now() < deadline) {
    if (at == chunk.size()) {
      chunk = Noise(random, 16384);
      at = 0;
    }
    pollfd p{t.caller.fd, POLLIN | POLLOUT, 0};
    if (poll(&p, 1, 20) < 0) break;
    if ((p.revents & POLLIN) && !t.caller.Pump(0)) break;
    if (p.revents & (POLLHUP | POLLERR)) break;
    if (p.revents & POLLOUT) {
      ssize_t n = write(t.caller.fd, chunk.data() + at, chunk.size() - at);
      if (n > 0) {
        at += static_cast<std::size_t>(n);
        sent += static_cast<std::size_t>(n);
      }
    }
    t.door->WaitFor([] { return false; }, 2);  // the sysop's screen is read as well
  }
  fcntl(t.caller.fd, F_SETFL, fcntl(t.caller.fd, F_GETFL) & ~O_NONBLOCK);
  return sent;
}

// Megabytes of noise in the middle of an article and through whatever prompts
// the noise leads to: the door keeps answering the caller, its local screen
// keeps being drawn, and the sysop's F8 still sends the caller back while the
// flood goes on.
TEST(FaultsE2E, FloodedLineLeavesTheDoorResponsive) {
  Session t;
  ASSERT_TRUE(t.CallerShows(kMenuPrompt)) << t.door->ScreenText();
  t.caller.Send("10\r");
  ASSERT_TRUE(t.CallerShows("More [Y]es")) << t.door->ScreenText();

  std::mt19937 random(20261212);
  const std::size_t answeredBefore = t.caller.received.size();
  const std::size_t drawnBefore = t.door->consoleBytes.size();
  constexpr std::size_t kNoise = 2 << 20;
  std::size_t sent = Flood(
      t, random, [&] { return false; }, 60000, kNoise);
  EXPECT_EQ(sent, kNoise);
  EXPECT_GT(t.caller.received.size(), answeredBefore) << "the door stopped answering the caller";
  EXPECT_GT(t.door->consoleBytes.size(), drawnBefore) << "the sysop's screen stopped being drawn";

  t.door->Type(kF8);
  const auto pressed = steady_clock::now();
  Flood(
      t, random, [&] { return t.caller.received.find("Sysop requested you return to") != std::string::npos; },
      20000);
  EXPECT_NE(t.caller.received.find("Sysop requested you return to"), std::string::npos)
      << "F8 not acted on within 20 s of flood";
  EXPECT_LT(steady_clock::now() - pressed, std::chrono::seconds(10));
  // The flood goes on through the closing.
  Flood(
      t, random, [&] { return t.door->pid() < 0; }, 30000);
  EXPECT_EQ(t.Exit(), 0);
  EXPECT_TRUE(t.door->ScreenShows("Sysop requested you return to")) << t.door->ScreenText();
  EXPECT_TRUE(t.board.DropFileWritten());
  t.ExpectTerminalGivenBack();
}

// The caller stops reading while the door sends a long article: the door
// waits for room in its transmit ring, and that wait still answers the sysop's
// F8, a hang-up and a stop signal, so the node is not held for ever.
TEST(FaultsE2E, StalledCallerIsSentBackByF8) {
  Session t(LongArticle);
  t.StallInALongArticle();
  // The article's own key check takes local keys until the ring is full, so
  // F8 is pressed again until the door acts on it.
  bool sentBack = false;
  for (int tries = 0; tries < 40 && !sentBack; ++tries) {
    t.door->Type(kF8);
    sentBack = t.door->WaitForScreen("Sysop requested you return to", 500);
  }
  ASSERT_TRUE(sentBack) << t.door->ScreenText();
  EXPECT_EQ(t.Exit(false), 0);
  EXPECT_TRUE(t.door->ScreenShows("Returning you to")) << t.door->ScreenText();
  EXPECT_TRUE(t.board.DropFileWritten());
  t.ExpectTerminalGivenBack();
}

TEST(FaultsE2E, StalledCallerWhoHangsUpEndsTheSession) {
  Session t(LongArticle);
  t.StallInALongArticle();
  t.caller.HangUp();
  ASSERT_TRUE(t.door->WaitForScreen("Carrier Dropped...")) << t.door->ScreenText();
  EXPECT_EQ(t.Exit(false), 0);
  EXPECT_TRUE(t.board.DropFileWritten());
  t.ExpectTerminalGivenBack();
}

// --- stop signals at any moment of a session

// kStart: sent before the door ran, by a board that left it blocked.
enum class Moment { kStart, kTitle, kMenu, kArticle, kStalled, kClosingDots };

struct SignalCase {
  int signal;
  Moment moment;
};

std::string CaseName(const ::testing::TestParamInfo<SignalCase>& info) {
  static const char* const kMoments[] = {"Start", "Title", "Menu", "Article", "StalledCaller", "ClosingDots"};
  const int signal = info.param.signal;
  return std::string(signal == SIGTERM  ? "Sigterm"
                     : signal == SIGINT ? "Sigint"
                                        : "Sighup") +
         "At" + kMoments[static_cast<int>(info.param.moment)];
}

class StopSignal : public ::testing::TestWithParam<SignalCase> {};

// Wherever it arrives, a signal ends the session as a lost carrier does, and
// the sysop's screen says which: SIGTERM and SIGINT "Stopped by the board",
// SIGHUP (the caller's line hung up, whoever sends it) "Carrier Dropped...";
// the closing on the local screen, the drop file written, the terminal given
// back, exit code 0.
TEST_P(StopSignal, EndsTheSessionAsALostCarrier) {
  const auto [signal, moment] = GetParam();
  std::function<void(Session&)> prepare;
  if (moment == Moment::kStalled) prepare = LongArticle;
  if (moment == Moment::kStart) prepare = [sent = signal](Session& s) { s.pendingSignal = sent; };
  Session t(prepare);
  switch (moment) {
    case Moment::kStart:
      break;
    case Moment::kTitle:
      ASSERT_TRUE(t.CallerShows("Version 1.0")) << t.door->ScreenText();
      break;
    case Moment::kMenu:
      ASSERT_TRUE(t.CallerShows(kMenuPrompt)) << t.door->ScreenText();
      break;
    case Moment::kArticle:
      ASSERT_TRUE(t.CallerShows(kMenuPrompt)) << t.door->ScreenText();
      t.caller.Send("10\r");
      ASSERT_TRUE(t.CallerShows("More [Y]es")) << t.door->ScreenText();
      break;
    case Moment::kStalled:
      t.StallInALongArticle();
      break;
    case Moment::kClosingDots:
      ASSERT_TRUE(t.CallerShows(kMenuPrompt)) << t.door->ScreenText();
      t.caller.Send("X\r");
      ASSERT_TRUE(t.CallerShows("Press [ANY KEY]")) << t.door->ScreenText();
      t.caller.Send("\r");
      ASSERT_TRUE(t.CallerReceived("Closing Door")) << t.door->ScreenText();
      break;
  }
  if (moment != Moment::kStart) t.door->Signal(signal);
  ASSERT_TRUE(t.door->WaitForScreen(signal == SIGHUP ? "Carrier Dropped..." : "Stopped by the board"))
      << t.door->ScreenText();
  EXPECT_EQ(t.Exit(moment != Moment::kStalled), 0);
  EXPECT_TRUE(t.door->ScreenShows("Returning you to")) << t.door->ScreenText();
  EXPECT_TRUE(t.board.DropFileWritten());
  t.ExpectTerminalGivenBack();
}

INSTANTIATE_TEST_SUITE_P(
    FaultsE2E, StopSignal,
    ::testing::Values(SignalCase{SIGTERM, Moment::kStart}, SignalCase{SIGHUP, Moment::kStart},
                      SignalCase{SIGTERM, Moment::kTitle}, SignalCase{SIGTERM, Moment::kMenu},
                      SignalCase{SIGTERM, Moment::kArticle}, SignalCase{SIGTERM, Moment::kStalled},
                      SignalCase{SIGTERM, Moment::kClosingDots}, SignalCase{SIGHUP, Moment::kTitle},
                      SignalCase{SIGHUP, Moment::kStalled}, SignalCase{SIGHUP, Moment::kClosingDots},
                      SignalCase{SIGINT, Moment::kArticle}, SignalCase{SIGINT, Moment::kStalled}),
    CaseName);

// Signals that come in a burst are one carrier loss: the closing runs once more
// at most, and the door still ends well.
TEST(FaultsE2E, BurstOfStopSignalsDuringTheClosing) {
  Session t;
  ASSERT_TRUE(t.CallerShows(kMenuPrompt)) << t.door->ScreenText();
  for (int signal : {SIGTERM, SIGINT, SIGTERM, SIGPIPE, SIGTERM}) t.door->Signal(signal);
  ASSERT_TRUE(t.door->WaitForScreen("Stopped by the board")) << t.door->ScreenText();
  for (int signal : {SIGTERM, SIGHUP}) t.door->Signal(signal);
  EXPECT_EQ(t.Exit(), 0);
  EXPECT_TRUE(t.board.DropFileWritten());
  t.ExpectTerminalGivenBack();
}

// SIGPIPE alone is no reason to end: the session goes on, and leaving with X
// ends it as usual.
TEST(FaultsE2E, SigpipeIsIgnored) {
  Session t;
  ASSERT_TRUE(t.CallerShows(kMenuPrompt)) << t.door->ScreenText();
  t.door->Signal(SIGPIPE);
  t.caller.Send("1\r");
  ASSERT_TRUE(t.CallerShows("Press [ANY KEY]")) << t.door->ScreenText();
  t.caller.Send("\r");
  ASSERT_TRUE(t.Until([&] { return t.caller.Shows(kMenuPrompt) && !t.caller.Shows("Press [ANY"); }));
  t.caller.Send("X\r");
  ASSERT_TRUE(t.CallerShows("Press [ANY KEY]")) << t.door->ScreenText();
  t.caller.Send("\r");
  EXPECT_EQ(t.Exit(), 0);
  EXPECT_FALSE(t.door->ScreenShows("Carrier Dropped...")) << t.door->ScreenText();
  EXPECT_TRUE(t.board.DropFileWritten());
  t.ExpectTerminalGivenBack();
}

// A caller on standard input and output who closes the pipe it reads: the
// door's next write meets a broken pipe, which is a lost carrier, not a death
// by SIGPIPE.
TEST(FaultsE2E, BrokenPipeToTheCallerIsALostCarrier) {
  RemoteBoard board;
  StdioSession t(board, false);
  ASSERT_TRUE(Until(*t.door, t.caller, [&] { return t.caller.Shows(kMenuPrompt); })) << t.door->errors;
  t.caller.HangUp();  // the pipe the door writes to has no reader now
  ASSERT_TRUE(t.Send("1\r"));
  EXPECT_EQ(t.door->WaitExit(), 0) << t.door->errors;
  EXPECT_TRUE(board.DropFileWritten());
}

// A drop file that cannot be rewritten (the disk full, as far as the door can
// tell): the BBS keeps its file as it was, the sysop reads why, exit code 0.
TEST(FaultsE2E, DropFileRewriteOnAFullDiskLeavesTheOriginal) {
  auto t = std::make_unique<Session>([](Session& s) { s.startLimit = std::make_unique<FileSizeLimit>(16); });
  const auto folderEntries = [&] {
    return std::distance(std::filesystem::directory_iterator(t->board.dir), {});
  };
  const auto entriesBefore = folderEntries();
  ASSERT_TRUE(t->CallerShows(kMenuPrompt)) << t->door->ScreenText();
  t->caller.Send("X\r");
  ASSERT_TRUE(t->CallerShows("Press [ANY KEY]")) << t->door->ScreenText();
  t->caller.Send("\r");
  EXPECT_EQ(t->Exit(), 0);
  EXPECT_TRUE(t->door->ScreenShows("Could not rewrite ( DOOR.SYS ):")) << t->door->ScreenText();
  EXPECT_EQ(t->board.DropFile(), t->board.original);
  EXPECT_EQ(folderEntries(), entriesBefore) << "a temporary file was left behind";
  t->ExpectTerminalGivenBack();
}

// A stop signal while the local prompt waits for the sysop's typing ends the
// door there: nothing was started, so nothing is written.
TEST(FaultsE2E, StopSignalAtTheLocalPrompt) {
  for (int signal : {SIGTERM, SIGHUP, SIGINT}) {
    DoorProcess door({.args = {"door.cfg", "local"}});
    ASSERT_TRUE(door.WaitForScreen("Please enter your full complete name? ")) << door.ScreenText();
    door.Signal(signal);
    EXPECT_EQ(door.WaitExit(), 0) << door.ScreenText();
    EXPECT_FALSE(door.screen.alternate);
  }
}

// A configuration too short for the door's ten articles: the reason stays on
// the sysop's screen after the door has ended, exit code 0, nothing written.
TEST(FaultsE2E, TooShortConfigurationStaysReadable) {
  auto t = std::make_unique<Session>([](Session& s) {
    std::string cfg = ReadFile(s.board.dir / "door.cfg");
    std::size_t end = 0;
    for (int line = 0; line < 10; ++line) end = cfg.find('\n', end) + 1;
    std::ofstream(s.board.dir / "door.cfg", std::ios::binary) << cfg.substr(0, end);
  });
  EXPECT_EQ(t->Exit(), 0);
  EXPECT_FALSE(t->door->screen.alternate);
  bool shown = false;
  for (int row = 0; row < console::kRows; ++row)
    shown |= t->door->screen.RowText(row).find("The configuration file has 10 lines; the door needs 25") == 0;
  EXPECT_TRUE(shown) << t->door->ScreenText();
  EXPECT_FALSE(t->board.DropFileWritten());
  t->ExpectTerminalGivenBack();
}

}  // namespace
}  // namespace lex::testing
