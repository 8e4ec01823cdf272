// What a real board does to the door: the caller's rows as a placeholder on
// the command line and a window resized mid-session, several nodes from one
// configuration and one environment, SIGHUP for a hang-up and SIGTERM for a
// stop, a local drop file with nobody at the keyboard, and command lines
// with a word misspelt.
#include <gtest/gtest.h>
#include <sys/ioctl.h>
#include <sys/socket.h>

#include <filesystem>

#include "tests/e2e/remote_caller.h"

namespace lex::testing {
namespace {

namespace fs = std::filesystem;

std::string ConsoleBinary() { return std::string(LEX_BINARY_DIR) + "/lexorium-console"; }

// DOOR32.SYS for node `node`, the caller on `handle` (comm type 2) or local (type 0).
std::string Door32(int commType, int handle, int node) {
  const std::string lines[] = {std::to_string(commType),
                               std::to_string(handle),
                               "38400",
                               "Test BBS 1.0",
                               "7",
                               "John Q Public",
                               "JQP",
                               "50",
                               "45",
                               "1",
                               std::to_string(node)};
  std::string out;
  for (const auto& line : lines) out += line + "\r\n";
  return out;
}

// One door folder for every node, and each node's folder for its drop file.
struct Board {
  fs::path dir, doorDir;
  Board() {
    dir = fs::temp_directory_path() /
          ("lexreal" + std::to_string(::getpid()) + "_" + std::to_string(counter++));
    doorDir = dir / "door";
    fs::create_directories(doorDir);
    const fs::path examples = fs::path(SourceDir()) / "examples";
    for (const char* name : {"articles", "LEXOR", "LEXORG", "door.cfg"})
      fs::copy(examples / name, doorDir / name);
  }
  ~Board() { fs::remove_all(dir); }
  Board(const Board&) = delete;
  Board& operator=(const Board&) = delete;
  // Writes node n's drop file; the word that names it.
  std::string DropFile(const std::string& name, const std::string& content, int node = 1) {
    fs::create_directories(dir / ("node" + std::to_string(node)));
    const fs::path path = dir / ("node" + std::to_string(node)) / name;
    std::ofstream(path, std::ios::binary) << content;
    return "DROPFILE:" + path.string();
  }
  std::vector<std::string> Entries() const {
    std::vector<std::string> names;
    for (const auto& entry : fs::recursive_directory_iterator(dir)) names.push_back(entry.path().string());
    std::sort(names.begin(), names.end());
    return names;
  }
  static inline int counter = 0;
};

// The lines the caller's screen took since its last clear.
int LinesSinceClear(std::string_view shown) {
  for (std::string_view clear : {std::string_view("\f"), std::string_view("\x1b[2J")}) {
    auto at = shown.rfind(clear);
    if (at != std::string_view::npos) shown.remove_prefix(at + clear.size());
  }
  return static_cast<int>(std::count(shown.begin(), shown.end(), '\n'));
}

std::string Numbered(int n) {
  char text[16];
  std::snprintf(text, sizeof text, "Line %03d", n);
  return text;
}

// A caller with a 20-row screen on DOOR32.SYS (which has no screen length):
// the board's ROWS:20 pages the article by 19 lines, and when the caller's
// client shrinks the pty to 15 rows mid-article, by 14. Every line of a long
// article is on the screen when the More prompt asks.
TEST(RealBoardE2E, RowsWordAndAResizedPtyKeepEveryLineOnTheScreen) {
  Board board;
  std::string article;
  for (int n = 1; n <= 100; ++n) article += Numbered(n) + "\r\n";
  std::ofstream(board.doorDir / "articles" / "LONGREAD.TXT", std::ios::binary) << article;
  const std::string dropFile = board.DropFile("door32.sys", Door32(2, -1, 1));
  DoorProcess door({.args = {"door.cfg", dropFile, "ROWS:20"},
                    .workDir = board.doorDir.string(),
                    .env = {{"DOOR_CONSOLE", ""}},
                    .consoleRows = 25});
  ASSERT_TRUE(door.WaitForScreen("choice here >")) << door.ScreenText() << door.errors;
  door.Type("10\r");
  // The More prompt's end: its letters come in colours of their own.
  constexpr std::string_view kMore = "ontinous? ";
  std::size_t from = door.consoleBytes.size();
  int rows = 20, pages = 0, linesBefore = 0;
  while (door.consoleBytes.find(Numbered(100), from) == std::string::npos) {
    ASSERT_TRUE(door.WaitFor([&] {
      return door.consoleBytes.find(kMore, from) != std::string::npos ||
             door.consoleBytes.find(Numbered(100), from) != std::string::npos;
    })) << door.ScreenText();
    const std::size_t prompt = door.consoleBytes.find(kMore, from);
    if (prompt == std::string::npos) break;
    // The page: the lines since the last prompt (whose row the next page reuses).
    const int lines = LinesSinceClear(std::string_view(door.consoleBytes).substr(0, prompt));
    EXPECT_LE(lines - linesBefore, rows - 1) << "page " << pages << " with " << rows << " rows";
    // Not a short page either: the prompt comes when the screen is full.
    EXPECT_GE(lines - linesBefore, rows - 2) << "page " << pages << " with " << rows << " rows";
    linesBefore = lines;
    if (++pages == 2) {
      rows = 15;
      winsize size{static_cast<unsigned short>(rows), 80, 0, 0};
      ASSERT_EQ(ioctl(door.console().master, TIOCSWINSZ, &size), 0);
    }
    from = prompt + 1;
    door.Type("Y");
  }
  EXPECT_GE(pages, 6);
  std::size_t at = 0;
  for (int n = 1; n <= 100; ++n) {
    at = door.consoleBytes.find(Numbered(n), at);
    ASSERT_NE(at, std::string::npos) << Numbered(n) << " never came";
  }
  door.console().CloseMaster();
  EXPECT_EQ(door.WaitExit(), 0);
}

// Two nodes of one board, started from one configuration and one
// environment: {node} gives each its own console socket and log file, and a
// console attaches to each.
TEST(RealBoardE2E, NodePlaceholderGivesEachNodeItsConsoleAndLog) {
  Board board;
  const std::map<std::string, std::string> env = {
      {"DOOR_CONSOLE", "unix:" + (board.dir / "node{node}.sock").string()}};
  const std::string logWord = "LOG:" + (board.dir / "node{node}.log").string();
  struct Node {
    Caller caller;
    std::unique_ptr<DoorProcess> door, console;
  } nodes[2];
  for (int n = 1; n <= 2; ++n) {
    Node& node = nodes[n - 1];
    int sv[2];
    ASSERT_EQ(socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, sv), 0);
    node.caller.fd = sv[0];
    node.door = std::make_unique<DoorProcess>(
        DoorProcess::Options{.args = {"door.cfg", board.DropFile("door32.sys", Door32(2, 3, n), n), logWord},
                             .workDir = board.doorDir.string(),
                             .env = env,
                             .consolePty = false,
                             .inherit = {{3, sv[1]}}});
    close(sv[1]);
  }
  for (int n = 1; n <= 2; ++n) {
    Node& node = nodes[n - 1];
    ASSERT_TRUE(Until(*node.door, node.caller, [&] { return node.caller.Shows("choice here >"); }))
        << node.door->errors;
    const fs::path socket = board.dir / ("node" + std::to_string(n) + ".sock");
    ASSERT_TRUE(fs::exists(socket)) << socket;
    node.console = std::make_unique<DoorProcess>(DoorProcess::Options{
        .args = {socket.string()}, .workDir = board.dir.string(), .program = ConsoleBinary()});
  }
  for (auto& node : nodes) {
    ASSERT_TRUE(node.console->WaitFor([&] {
      node.door->WaitFor([] { return false; }, 5);
      return node.console->ScreenShows("choice here >") && node.console->ScreenShows("John Q Public");
    })) << node.console->ScreenText()
        << node.console->errors;
  }
  for (auto& node : nodes) {
    node.caller.HangUp();
    EXPECT_EQ(node.door->WaitExit(), 0);
  }
  for (int n = 1; n <= 2; ++n) {
    const std::string log = ReadFile(board.dir / ("node" + std::to_string(n) + ".log"));
    EXPECT_NE(log.find("session start: node " + std::to_string(n) + ", caller John Q Public"),
              std::string::npos)
        << log;
    EXPECT_EQ(log.find("node " + std::to_string(3 - n)), std::string::npos) << log;
    EXPECT_NE(log.find("session end: carrier dropped"), std::string::npos) << log;
  }
  EXPECT_FALSE(fs::exists(board.dir / "node{node}.log"));
}

// SIGHUP is the caller's line hanging up, whoever sends it; SIGTERM and
// SIGINT are the board stopping the door. The log says which.
TEST(RealBoardE2E, SignalsAreLoggedForWhatTheyMean) {
  const std::pair<int, std::string> cases[] = {
      {SIGHUP, "session end: carrier dropped"},
      {SIGTERM, "session end: stopped by the board (SIGTERM)"},
      {SIGINT, "session end: stopped by the board (SIGINT)"},
  };
  for (const auto& [signal, logged] : cases) {
    Board board;
    int sv[2];
    ASSERT_EQ(socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, sv), 0);
    Caller caller;
    caller.fd = sv[0];
    const fs::path log = board.dir / "lexorium.log";
    DoorProcess door(
        {.args = {"door.cfg", board.DropFile("door32.sys", Door32(2, 3, 1)), "LOG:" + log.string()},
         .workDir = board.doorDir.string(),
         .consolePty = false,
         .inherit = {{3, sv[1]}}});
    close(sv[1]);
    ASSERT_TRUE(Until(door, caller, [&] { return caller.Shows("choice here >"); })) << door.errors;
    door.Signal(signal);
    EXPECT_EQ(door.WaitExit(), 0);
    const std::string text = ReadFile(log);
    EXPECT_NE(text.find(logged), std::string::npos) << text;
    EXPECT_EQ(text.find(signal == SIGHUP ? "stopped by the board" : "carrier dropped"), std::string::npos)
        << text;
  }
}

// A local session (DOOR32.SYS comm type 0, DOOR.SYS on COM0:, LOCAL) with no
// terminal and no served console: nobody could type or see it, so it ends at
// start-up, says why, and writes nothing.
TEST(RealBoardE2E, ALocalSessionWithNobodyAtTheKeyboardEndsAtOnce) {
  const std::string localDoorSys = ReadFile(fs::path(SourceDir()) / "examples/dropfiles/local/DOOR.SYS");
  struct Case {
    std::string name, content, extraWord, doorConsole;
  } cases[] = {
      {"door32.sys", Door32(0, 0, 1), "", "none"},
      {"door32.sys", Door32(0, 0, 1), "", ""},
      {"DOOR.SYS", localDoorSys, "", "none"},
      {"DOOR.SYS", localDoorSys, "LOCAL", "none"},
  };
  for (const auto& c : cases) {
    Board board;
    std::vector<std::string> args = {"door.cfg", board.DropFile(c.name, c.content)};
    if (!c.extraWord.empty()) args.push_back(c.extraWord);
    const auto before = board.Entries();
    const fs::path dropFile = board.dir / "node1" / c.name;
    DoorProcess door({.args = args,
                      .workDir = board.doorDir.string(),
                      .env = {{"DOOR_CONSOLE", c.doorConsole}},
                      .consolePty = false});
    EXPECT_EQ(door.WaitExit(), 0) << c.name << " " << c.extraWord;
    EXPECT_NE(door.errors.find("A local session needs someone at the keyboard"), std::string::npos)
        << c.name << " " << c.extraWord << ": " << door.errors;
    EXPECT_EQ(board.Entries(), before);
    EXPECT_EQ(ReadFile(dropFile), c.content);
  }
}

// A word the door does not know is a start-up failure that names it and the
// nearest word the door knows; nothing is read or written.
TEST(RealBoardE2E, MisspeltWordsAreNamedAndNothingRuns) {
  const std::pair<std::string, std::string> cases[] = {
      {"LINES:fd:7", "LINE:"},       {"LIN:stdio", "LINE:"},     {"DROPFILE=/bbs/door.sys", "DROPFILE:"},
      {"LOG=/tmp/door.log", "LOG:"}, {"--line=stdio", "LINE:"},  {"ROW:20", "ROWS:"},
      {"consol:none", "CONSOLE:"},   {"--verison", "--version"}, {"LOCKD:38400", "LOCKED:"},
  };
  for (const auto& [word, meant] : cases) {
    Board board;
    const std::string dropFile =
        board.DropFile("DOOR.SYS", ReadFile(fs::path(SourceDir()) / "examples/dropfiles/remote/DOOR.SYS"));
    const auto before = board.Entries();
    DoorProcess door(
        {.args = {"door.cfg", dropFile, word}, .workDir = board.doorDir.string(), .consolePty = false});
    EXPECT_EQ(door.WaitExit(), 0) << word;
    EXPECT_EQ(
        door.errors.rfind("Unknown word on the command line: " + word + " (did you mean " + meant + "?)", 0),
        0u)
        << door.errors;
    EXPECT_NE(door.errors.find("The door knows: DROPFILE:path LINE:value LOG:path ROWS:n"), std::string::npos)
        << door.errors;
    EXPECT_EQ(board.Entries(), before) << word;
  }
}

// A message longer than a screen's width reaches a file whole: standard
// error is not a terminal, so nothing wraps it.
TEST(RealBoardE2E, StartUpFailuresReachAFileWhole) {
  Board board;
  const std::string missing = (board.dir / std::string(90, 'n') / "door32.sys").string();
  DoorProcess door(
      {.args = {"door.cfg", "DROPFILE:" + missing}, .workDir = board.doorDir.string(), .consolePty = false});
  EXPECT_EQ(door.WaitExit(), 0);
  EXPECT_NE(door.errors.find("Could not find ( " + missing + " )!\n"), std::string::npos) << door.errors;
}

}  // namespace
}  // namespace lex::testing
