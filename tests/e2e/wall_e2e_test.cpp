// The one-liner wall as callers and the sysop meet it: the real
// lexorium-wall binary, a caller on a socket, and the wall file on disk.
#include <gtest/gtest.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <memory>
#include <regex>
#include <string>
#include <vector>

#include "tests/e2e/remote_caller.h"
#include "tests/terminal/screen_model.h"

namespace lex::testing {
namespace {

namespace fs = std::filesystem;

constexpr std::string_view kQuestion = "Write on the wall? (Y/N)";
constexpr std::string_view kYourLine = "Your line:";
constexpr int kCallerFd = 5;

std::string WallBinary() { return std::string(LEX_BINARY_DIR) + "/lexorium-wall"; }

// A board folder with the remote DOOR.SYS and a wall.cfg whose line 5 names
// `wallFile` (shared between boards for several nodes) and line 6 `shown`.
struct WallBoard {
  fs::path dir;
  std::string original;
  WallBoard(const fs::path& wallFile, const std::string& shown = "") {
    dir = fs::temp_directory_path() /
          ("lexwall" + std::to_string(::getpid()) + "_" + std::to_string(counter++));
    fs::create_directories(dir);
    original = ReadFile(fs::path(SourceDir()) / "examples" / "dropfiles" / "remote" / "DOOR.SYS");
    std::ofstream(dir / "DOOR.SYS", std::ios::binary) << original;
    std::ofstream(dir / "wall.cfg", std::ios::binary) << "DOOR.SYS\r\nThe Wall Board\r\nSam\r\nSysop\r\n"
                                                      << wallFile.string() << "\r\n"
                                                      << shown << "\r\n";
  }
  ~WallBoard() { fs::remove_all(dir); }
  WallBoard(const WallBoard&) = delete;
  WallBoard& operator=(const WallBoard&) = delete;
  bool DropFileWritten() const { return ReadFile(dir / "DOOR.SYS") != original; }
  static inline int counter = 0;
};

// A folder for the wall file itself, gone after the test.
struct Scratch {
  fs::path dir = fs::temp_directory_path() /
                 ("lexwallfile" + std::to_string(::getpid()) + "_" + std::to_string(WallBoard::counter++));
  Scratch() { fs::create_directories(dir); }
  ~Scratch() { fs::remove_all(dir); }
  fs::path Wall() const { return dir / "wall.txt"; }
};

// One caller of the wall on a socket; `suffix` adds to the line (",utf8").
struct WallCaller {
  Caller caller;
  std::unique_ptr<DoorProcess> door;
  WallCaller(const WallBoard& board, const std::string& suffix = "") {
    int sv[2];
    if (socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, sv) != 0) return;
    caller.fd = sv[0];
    door = std::make_unique<DoorProcess>(
        DoorProcess::Options{.args = {"wall.cfg"},
                             .workDir = board.dir.string(),
                             .env = {{"DOOR_COM1", "fd:" + std::to_string(kCallerFd) + suffix}},
                             .consolePty = false,
                             .inherit = {{kCallerFd, sv[1]}},
                             .program = WallBinary()});
    close(sv[1]);
  }
  bool Until(const std::function<bool()>& done, int timeoutMs = 60000) {
    return testing::Until(*door, caller, done, timeoutMs);
  }
  bool Sees(std::string_view text, int timeoutMs = 60000) {
    return Until([&] { return caller.Shows(text); }, timeoutMs);
  }
  // Answers Y and writes `line` (sent as it stands, then CR).
  void Write(std::string_view line) {
    caller.Send("Y");
    ASSERT_TRUE(Sees(kYourLine)) << caller.received;
    caller.Send(line);
    caller.Send("\r");
  }
};

std::vector<std::string> Lines(const std::string& text) {
  std::vector<std::string> lines;
  std::size_t at = 0;
  while (at < text.size()) {
    auto end = text.find('\n', at);
    if (end == std::string::npos) {
      lines.push_back(text.substr(at) + "<no LF>");
      break;
    }
    lines.push_back(text.substr(at, end - at));
    at = end + 1;
  }
  return lines;
}

// "YYYY-MM-DD HH:MM", tab, name, tab, text: nothing else.
const std::regex kEntry("[0-9]{4}-[0-9]{2}-[0-9]{2} [0-9]{2}:[0-9]{2}\t[^\t]*\t[^\t]*");

std::string OldEntry(int k) { return "2026-01-01 10:00\tOLD CALLER\told entry " + std::to_string(k) + "\n"; }

TEST(WallE2E, ACallerWritesALineAndSeesItOnTheWall) {
  Scratch scratch;
  WallBoard board(scratch.Wall());
  WallCaller t(board);
  ASSERT_TRUE(t.Sees(kQuestion)) << t.caller.received << t.door->errors;
  EXPECT_TRUE(t.caller.Shows("Nobody has written on the wall yet."));
  EXPECT_TRUE(fs::exists(scratch.Wall())) << "a missing wall file is created";
  t.Write("Hello from node one");
  ASSERT_TRUE(t.Until([&] { return t.door->WaitExit(0).has_value(); })) << t.caller.received;
  EXPECT_EQ(t.door->WaitExit(), 0);
  EXPECT_TRUE(t.caller.received.find("JOHN Q PUBLIC") != std::string::npos) << t.caller.received;
  // The wall again, with the new line on it, before the closing.
  const auto again = t.caller.received.rfind("The wall: what callers wrote");
  ASSERT_NE(again, std::string::npos);
  EXPECT_NE(t.caller.received.find("Hello from node one", again), std::string::npos);
  EXPECT_TRUE(board.DropFileWritten());
  const auto lines = Lines(ReadFile(scratch.Wall()));
  ASSERT_EQ(lines.size(), 1u);
  EXPECT_TRUE(std::regex_match(lines[0], kEntry)) << lines[0];
  EXPECT_EQ(lines[0].substr(16), "\tJOHN Q PUBLIC\tHello from node one");
}

// Several nodes write at the same moment, past the 200-entry cut: every
// entry is whole, none of the new ones is lost, and the file keeps 200.
TEST(WallE2E, NodesWritingAtOnceKeepEveryEntryWhole) {
  constexpr int kNodes = 6;
  constexpr int kOld = 197;
  Scratch scratch;
  {
    std::ofstream wall(scratch.Wall(), std::ios::binary);
    for (int k = 1; k <= kOld; ++k) wall << OldEntry(k);
  }
  std::vector<std::unique_ptr<WallBoard>> boards;
  std::vector<std::unique_ptr<WallCaller>> nodes;
  for (int n = 0; n < kNodes; ++n) {
    boards.push_back(std::make_unique<WallBoard>(scratch.Wall()));
    nodes.push_back(std::make_unique<WallCaller>(*boards.back()));
  }
  for (auto& node : nodes) {
    ASSERT_TRUE(node->Sees(kQuestion)) << node->door->errors;
    node->caller.Send("Y");
  }
  for (auto& node : nodes) ASSERT_TRUE(node->Sees(kYourLine)) << node->caller.received;
  // Every node's line in one go each, then every CR together.
  auto text = [](int n) {
    return "node " + std::to_string(n) + " " + std::string(60, static_cast<char>('a' + n));
  };
  for (int n = 0; n < kNodes; ++n) nodes[n]->caller.Send(text(n));
  for (auto& node : nodes) node->caller.Send("\r");
  for (auto& node : nodes) {
    ASSERT_TRUE(node->Until([&] { return node->door->WaitExit(0).has_value(); })) << node->caller.received;
    EXPECT_EQ(node->door->WaitExit(), 0);
  }
  const auto lines = Lines(ReadFile(scratch.Wall()));
  EXPECT_EQ(lines.size(), 200u);
  int newOnes = 0;
  for (const auto& line : lines) {
    EXPECT_TRUE(std::regex_match(line, kEntry)) << "a broken entry: " << line;
    for (int n = 0; n < kNodes; ++n)
      if (line.find("\tJOHN Q PUBLIC\t" + text(n)) != std::string::npos) ++newOnes;
  }
  EXPECT_EQ(newOnes, kNodes);
  EXPECT_NE(lines.front().find("old entry " + std::to_string(kOld + kNodes - 200 + 1)), std::string::npos)
      << lines.front();
}

// The 201st entry cuts the oldest; the file keeps its mode; the caller sees
// as many of the newest as line 6 asks for, oldest first.
TEST(WallE2E, TheWallKeepsTheNewest200) {
  Scratch scratch;
  {
    std::ofstream wall(scratch.Wall(), std::ios::binary);
    for (int k = 1; k <= 200; ++k) wall << OldEntry(k);
  }
  chmod(scratch.Wall().c_str(), 0640);
  WallBoard board(scratch.Wall(), "3");
  WallCaller t(board);
  ASSERT_TRUE(t.Sees(kQuestion)) << t.caller.received << t.door->errors;
  EXPECT_TRUE(t.caller.Shows("old entry 198"));
  EXPECT_TRUE(t.caller.Shows("old entry 200"));
  EXPECT_FALSE(t.caller.Shows("old entry 197"));
  EXPECT_LT(t.caller.received.find("old entry 198"), t.caller.received.find("old entry 200"));
  t.Write("number 201");
  ASSERT_TRUE(t.Until([&] { return t.door->WaitExit(0).has_value(); })) << t.caller.received;
  const auto lines = Lines(ReadFile(scratch.Wall()));
  ASSERT_EQ(lines.size(), 200u);
  EXPECT_EQ(lines.front() + "\n", OldEntry(2));
  EXPECT_NE(lines.back().find("\tJOHN Q PUBLIC\tnumber 201"), std::string::npos) << lines.back();
  struct stat info {};
  ASSERT_EQ(stat(scratch.Wall().c_str(), &info), 0);
  EXPECT_EQ(info.st_mode & 0777, 0640u);
  for (const auto& entry : fs::directory_iterator(scratch.dir))
    EXPECT_EQ(entry.path().filename(), "wall.txt") << "left behind: " << entry.path();
}

// What callers type, however hostile, is stored safely and shown to the next
// caller exactly as it stands. Each caller writes one case and sees the one
// before it (in the PC character set, so the UTF-8 caller follows an ASCII case).
TEST(WallE2E, HostileLinesAreStoredSafelyAndShownLiterally) {
  struct Case {
    const char* what;
    std::string typed;   // the bytes the caller sends
    std::string stored;  // the text field in the wall file
    std::string shown;   // what the next caller's screen shows (CP437 cells)
    std::string line;    // the caller's line suffix
  } cases[] = {
      {"colour codes", "@X4Fred on white@X07 back", "@X4Fred on white@X07 back", "@X4Fred on white@X07 back",
       ""},
      {"macros", "@USER@ @SYSOP@ @BOARDNAME@ @BEEP@", "@USER@ @SYSOP@ @BOARDNAME@ @BEEP@",
       "@USER@ @SYSOP@ @BOARDNAME@ @BEEP@", ""},
      {"an ANSI escape", "\x1b[2J\x1b[31mred", "[2J[31mred", "[2J[31mred", ""},
      {"control bytes and tabs",
       "a\tb\x07"
       "c\x01"
       "d\x0c"
       "e",
       "abcde", "abcde", ""},
      {"a line past 70", std::string(75, 'x'), std::string(70, 'x'), std::string(70, 'x'), ""},
      {"a UTF-8 caller's non-ASCII",
       "Gr\xC3\xBC\xC3\x9F"
       "e aus K\xC3\xB6ln",
       "Gr\x81\xE1"
       "e aus K\x94ln",
       "Gr\x81\xE1"
       "e aus K\x94ln",
       ",utf8"},
      {"CP437 bytes", "caf\x82 \xB0\xB1\xB2", "caf\x82 \xB0\xB1\xB2", "caf\x82 \xB0\xB1\xB2", ""},
  };
  Scratch scratch;
  WallBoard board(scratch.Wall());
  const Case* previous = nullptr;
  std::size_t entries = 0;
  auto checkShown = [&](WallCaller& t) {
    if (!previous) return;
    EXPECT_TRUE(t.caller.Shows(previous->shown)) << previous->what << "\n" << t.caller.received;
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    WallCaller t(board, c.line);
    ASSERT_TRUE(t.Sees(kQuestion)) << t.caller.received << t.door->errors;
    checkShown(t);
    t.Write(c.typed);
    ASSERT_TRUE(t.Until([&] { return t.door->WaitExit(0).has_value(); })) << t.caller.received;
    const auto lines = Lines(ReadFile(scratch.Wall()));
    ASSERT_EQ(lines.size(), ++entries);
    EXPECT_TRUE(std::regex_match(lines.back(), kEntry)) << lines.back();
    EXPECT_EQ(lines.back().substr(lines.back().rfind('\t') + 1), c.stored);
    previous = &c;
  }
  WallCaller last(board);
  ASSERT_TRUE(last.Sees(kQuestion)) << last.caller.received;
  checkShown(last);
  // A UTF-8 caller reads the CP437 text back as the same letters.
  WallCaller utf8(board, ",utf8");
  ASSERT_TRUE(utf8.Sees(kQuestion)) << utf8.caller.received;
  EXPECT_NE(utf8.caller.received.find("Gr\xC3\xBC\xC3\x9F"
                                      "e aus K\xC3\xB6ln"),
            std::string::npos);
  EXPECT_NE(utf8.caller.received.find("caf\xC3\xA9 \xE2\x96\x91"), std::string::npos);
}

// A blank line writes nothing; N writes nothing; both close the door as usual.
TEST(WallE2E, NothingIsWrittenWithoutALine) {
  Scratch scratch;
  WallBoard board(scratch.Wall());
  for (std::string_view answer : {"Y", "N"}) {
    WallCaller t(board);
    ASSERT_TRUE(t.Sees(kQuestion)) << t.caller.received << t.door->errors;
    if (answer == "Y")
      t.Write("    ");
    else
      t.caller.Send("n");
    ASSERT_TRUE(t.Until([&] { return t.door->WaitExit(0).has_value(); })) << t.caller.received;
    EXPECT_EQ(t.door->WaitExit(), 0);
    EXPECT_TRUE(board.DropFileWritten());
    EXPECT_EQ(ReadFile(scratch.Wall()), "") << answer;
  }
}

// A wall file that cannot be used, or a line 6 that is not a count: start-up
// ends with the reason, exit code 0, and nothing written.
TEST(WallE2E, ASysopsMistakeEndsStartUpAndWritesNothing) {
  struct Case {
    const char* what;
    std::function<fs::path(const Scratch&)> wall;
    std::string shown;
    std::string message;
  } cases[] = {
      {"the wall file is a folder",
       [](const Scratch& s) {
         fs::create_directory(s.Wall());
         return s.Wall();
       },
       "", "cannot be read and written"},
      {"its folder is missing", [](const Scratch& s) { return s.dir / "nowhere" / "wall.txt"; }, "",
       "cannot be read and written: No such file or directory"},
      {"an unreadable file",
       [](const Scratch& s) {
         std::ofstream(s.Wall()) << OldEntry(1);
         chmod(s.Wall().c_str(), 0);
         return s.Wall();
       },
       "", "cannot be read and written: Permission denied"},
      {"line 6 is 0", [](const Scratch& s) { return s.Wall(); }, "0", "Configuration line 6 ( 0 )"},
      {"line 6 is 51", [](const Scratch& s) { return s.Wall(); }, "51", "Configuration line 6 ( 51 )"},
      {"line 6 is a word", [](const Scratch& s) { return s.Wall(); }, "ten", "Configuration line 6 ( ten )"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    if (std::string(c.what) == "an unreadable file" && geteuid() == 0)
      continue;  // root reads it all the same
    Scratch scratch;
    const fs::path wall = c.wall(scratch);
    const bool existed = fs::exists(wall);
    WallBoard board(wall, c.shown);
    WallCaller t(board);
    ASSERT_TRUE(t.door->WaitForError(c.message, 60000)) << t.door->errors;
    EXPECT_EQ(t.door->WaitExit(), 0);
    EXPECT_FALSE(board.DropFileWritten());
    if (!existed) {
      EXPECT_FALSE(fs::exists(wall)) << "created all the same";
    }
  }
}

}  // namespace
}  // namespace lex::testing
