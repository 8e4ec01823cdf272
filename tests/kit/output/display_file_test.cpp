#include "kit/output/display_file.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <optional>

#include "kit/output/door_command.h"
#include "kit/output/output.h"
#include "kit/serial/driver.h"
#include "kit/serial/line/test_line.h"
#include "kit/serial/pc/machine.h"
#include "tests/kit/output/output_fixture.h"

namespace lex {
namespace {

namespace fs = std::filesystem;
using testing::kMoreRow;
using testing::kPressRow;
using testing::OutputFixture;

// A folder of display files, removed afterwards.
struct FileFolder {
  fs::path dir;
  FileFolder() {
    dir = fs::temp_directory_path() /
          ("lexfiles" + std::to_string(::getpid()) + "_" + std::to_string(counter++));
    fs::create_directories(dir);
  }
  ~FileFolder() { fs::remove_all(dir); }
  std::string Write(const std::string& name, const std::vector<std::string>& lines) const {
    std::ofstream out(dir / name, std::ios::binary);
    for (const auto& l : lines) out << l << "\r\n";
    return (dir / name).string();
  }
  std::string Path(const std::string& name) const { return (dir / name).string(); }
  static inline int counter = 0;
};

std::vector<std::string> NumberedLines(int count) {
  std::vector<std::string> lines;
  for (int i = 1; i <= count; ++i) {
    char buf[16];
    std::snprintf(buf, sizeof buf, "Line %02d", i);
    lines.push_back(buf);
  }
  return lines;
}

struct DisplayFileTest : ::testing::Test, OutputFixture {
  FileFolder folder;
  // The main window's text with its blank rows taken out.
  std::vector<std::string> ShownRows() const {
    std::vector<std::string> rows;
    for (int r = 1; r <= 22; ++r)
      if (!TrimmedRow(r).empty()) rows.push_back(TrimmedRow(r));
    return rows;
  }
};

// The 60-line article, paged, with each answer at the More prompt.
TEST_F(DisplayFileTest, SixtyLineFileIsPagedByTheAnswers) {
  using P = Prompted;
  struct Case {
    const char* name;
    std::vector<std::string> keys;
    std::vector<P> prompts;
    std::string lastLine;  // the last file line shown
  };
  const P more24{kMoreRow, "Line 24"}, more48{kMoreRow, "Line 48"};
  const P press60{kPressRow, "Line 60"}, press24{kPressRow, "Line 24"};
  const Case cases[] = {
      {"yes twice", {"y", "Y", "\r"}, {more24, more48, press60}, "Line 60"},
      {"continuous", {"c", "\r"}, {more24, press60}, "Line 60"},
      {"no", {"N", "\r"}, {more24, press24}, "Line 24"},
      {"CR means yes", {"\r", "\r", "\r"}, {more24, more48, press60}, "Line 60"},
      {"any accepted key means yes", {"5", "X", "\r"}, {more24, more48, press60}, "Line 60"},
      // Keys outside the accepted set are ignored at the More prompt; any key ends the last one.
      {"ignored keys", {"A", "n", "Q"}, {more24, more24, press24}, "Line 24"},
      {"any key continues", {"c", " "}, {more24, press60}, "Line 60"},
      {"even one the menu would not take", {"y", "y", "q"}, {more24, more48, press60}, "Line 60"},
  };
  std::string file = folder.Write("ARTICLE.TXT", NumberedLines(60));
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    ClearScreen(kit);
    prompted.clear();
    kit.session.validKeys = "1234567890XxYyNnCc";
    AnswerPrompts(c.keys);
    ShowFile(kit, file, FileVariant::kAsNamed, Paging::kPaged, AtEnd::kPressAnyKey);
    EXPECT_EQ(prompted, c.prompts);
    EXPECT_TRUE(answers.empty());
    // Every prompt erased itself: the file's lines end the screen, one per row.
    std::vector<std::string> rows = ShownRows();
    ASSERT_FALSE(rows.empty());
    EXPECT_EQ(rows.back(), c.lastLine);
    int last = std::stoi(c.lastLine.substr(5));
    EXPECT_EQ(rows.front(), NumberedLines(last)[last - static_cast<int>(rows.size())]);
  }
}

// A caller whose screen has fewer than 25 rows (by the drop file or by the
// line's own window size) gets the More prompt after rows - 1 lines, so the
// first line of a page is still on the screen when it asks; 25 rows or none
// given keeps 24 lines a page.
TEST_F(DisplayFileTest, PageFollowsAScreenOfFewerThan25Rows) {
  struct Case {
    int pageLength, callerRows;
    std::vector<Prompted> prompts;
    std::optional<int> rowsOption = std::nullopt;  // ROWS:n from the board
  } cases[] = {
      {0, 0, {{kMoreRow, "Line 24"}, {kMoreRow, "Line 48"}}},
      {25, 0, {{kMoreRow, "Line 24"}, {kMoreRow, "Line 48"}}},
      {60, 0, {{kMoreRow, "Line 24"}, {kMoreRow, "Line 48"}}},
      {24, 0, {{kMoreRow, "Line 23"}, {kMoreRow, "Line 46"}}},
      {0, 24, {{kMoreRow, "Line 23"}, {kMoreRow, "Line 46"}}},
      {24, 20, {{kMoreRow, "Line 19"}, {kMoreRow, "Line 38"}, {kMoreRow, "Line 57"}}},
      {-1, 2, {{kMoreRow, "Line 24"}, {kMoreRow, "Line 48"}}},  // nonsense is not a screen
      // ROWS: wins over the drop file's length, whichever is larger; the line's still counts.
      {0, 0, {{kMoreRow, "Line 19"}, {kMoreRow, "Line 38"}, {kMoreRow, "Line 57"}}, 20},
      {20, 0, {{kMoreRow, "Line 24"}, {kMoreRow, "Line 48"}}, 25},
      {25, 22, {{kMoreRow, "Line 19"}, {kMoreRow, "Line 38"}, {kMoreRow, "Line 57"}}, 20},
      {25, 20, {{kMoreRow, "Line 19"}, {kMoreRow, "Line 38"}, {kMoreRow, "Line 57"}}, 24},
  };
  std::string file = folder.Write("ARTICLE.TXT", NumberedLines(60));
  for (const auto& c : cases) {
    SCOPED_TRACE(std::to_string(c.pageLength) + " rows by the drop file, " + std::to_string(c.callerRows) +
                 " by the line, " + std::to_string(c.rowsOption.value_or(0)) + " by ROWS:");
    kit.rowsOption = c.rowsOption;
    ClearScreen(kit);
    prompted.clear();
    kit.session.pageLength = static_cast<int16_t>(c.pageLength);
    host.callerRows = c.callerRows;
    kit.session.validKeys = "1234567890XxYyNnCc";
    AnswerPrompts({"y", "y", "y", "y"});
    ShowFile(kit, file, FileVariant::kAsNamed, Paging::kPaged, AtEnd::kNothing);
    EXPECT_EQ(prompted, c.prompts);
  }
}

// The output core's own page count agrees: its More prompt comes on the
// screen's last row, after that row's text, before the line end that would
// push the page's first line off.
TEST_F(DisplayFileTest, LineEndsPageByTheScreenLengthToo) {
  for (int pageLength : {0, 24}) {
    ClearScreen(kit);
    prompted.clear();
    kit.session.pageLength = static_cast<int16_t>(pageLength);
    kit.session.pauseMode = PauseMode::kMore;
    kit.session.validKeys = "1234567890XxYyNnCc";
    AnswerPrompts({"y"});
    for (int line = 1; line <= 30; ++line) DisplayLine(kit, NumberedLines(line).back(), Bell::kQuiet, 1, 7);
    ASSERT_EQ(prompted.size(), 1u) << pageLength;
    EXPECT_EQ(prompted[0].row, (pageLength == 24 ? "Line 24" : "Line 25") + kMoreRow) << pageLength;
  }
}

TEST_F(DisplayFileTest, UnpagedFileHasNoMorePromptAndLeavesThePageCount) {
  std::string file = folder.Write("LONG", NumberedLines(30));
  kit.session.lineCount = 3;
  AnswerPrompts({});
  ShowFile(kit, file, FileVariant::kAsNamed, Paging::kContinuous, AtEnd::kNothing);
  EXPECT_TRUE(prompted.empty());
  EXPECT_EQ(ShownRows().back(), "Line 30");
  EXPECT_EQ(kit.session.lineCount, 3);
}

TEST_F(DisplayFileTest, AbortKeysStopAfterTheCurrentLine) {
  std::string file = folder.Write("LONG", NumberedLines(30));
  struct Case {
    std::string abortKey;
    float noAbort;
    std::string lastLine;
  };
  const Case cases[] = {
      {" ", 0, "Line 05"},    {"\x0b", 0, "Line 05"},
      {"\x18", 0, "Line 05"}, {"q", 0, "Line 30"},  // not an abort key: read and dropped
      {" ", 1, "Line 30"},                          // abort keys ignored
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(int(c.abortKey[0]));
    while (!keyboard.empty()) keyboard.ReadKey();
    ClearScreen(kit);
    kit.session.noAbort = c.noAbort;
    // One key read after each line: four others, then the abort key after line 5.
    keyboard.PushText("abcd");
    keyboard.Push(c.abortKey);
    keyboard.Push(std::string("\0;", 2));  // F1 after line 6, if the display gets there
    ShowFile(kit, file, FileVariant::kAsNamed, Paging::kContinuous, AtEnd::kNothing);
    EXPECT_EQ(ShownRows().back(), c.lastLine);
    // Only an abort leaves the later key unread.
    EXPECT_EQ(keyboard.empty(), c.lastLine == "Line 30");
  }
}

TEST_F(DisplayFileTest, GraphicsVariantOnlyForAnAnsiCallerWhoMayHaveIt) {
  folder.Write("NEWS", {"plain news"});
  folder.Write("NEWSG", {"ansi news"});
  std::string name = folder.Path("NEWS");
  struct Case {
    FileVariant variant;
    float graphicsMode;
    const char* shown;
  };
  constexpr auto kVariant = FileVariant::kGraphicsIfAnsi, kAsNamed = FileVariant::kAsNamed;
  const Case cases[] = {{kVariant, 1, "ansi news"},
                        {kVariant, 0, "plain news"},
                        {kVariant, 2, "plain news"},
                        {kAsNamed, 1, "plain news"}};
  for (const auto& c : cases) {
    ClearScreen(kit);
    kit.session.graphicsMode = GraphicsModeOf(c.graphicsMode);
    ShowFile(kit, name, c.variant, Paging::kContinuous, AtEnd::kNothing);
    EXPECT_EQ(TrimmedRow(1), c.shown) << static_cast<int>(c.variant) << "," << c.graphicsMode;
  }
  // No variant: the plain file.
  ClearScreen(kit);
  folder.Write("ONLY", {"only plain"});
  ShowFile(kit, folder.Path("ONLY"), FileVariant::kGraphicsIfAnsi, Paging::kContinuous, AtEnd::kNothing);
  EXPECT_EQ(TrimmedRow(1), "only plain");
}

TEST_F(DisplayFileTest, MissingFileGivesTheMessageABellAndThePrompt) {
  kit.session.pageBell = Flag::On();
  AnswerPrompts({"\r"});
  ShowFile(kit, folder.Path("NOTHERE"), FileVariant::kAsNamed, Paging::kPaged, AtEnd::kPressAnyKey);
  EXPECT_EQ(TrimmedRow(1), "File not found - Please report to sysop!");
  EXPECT_EQ(Attr(1, 1), 0x0C);
  EXPECT_EQ(localBeeps, 1);
  ASSERT_EQ(prompted.size(), 1u);
  EXPECT_EQ(prompted[0], (Prompted{kPressRow, "File not found - Please report to sysop!"}));

  // A folder by that name cannot be shown either.
  ClearScreen(kit);
  fs::create_directories(folder.dir / "AFOLDER");
  ShowFile(kit, folder.Path("AFOLDER"), FileVariant::kAsNamed, Paging::kPaged, AtEnd::kNothing);
  EXPECT_EQ(TrimmedRow(1), "File not found - Please report to sysop!");
}

TEST_F(DisplayFileTest, CodesAndMacrosInsideAFileAct) {
  std::string file = folder.Write("MACROS", {"first page", "@CLS@Hello @X0E@USER@", "bye"});
  ShowFile(kit, file, FileVariant::kAsNamed, Paging::kContinuous, AtEnd::kNothing);
  EXPECT_EQ(ShownRows(), (std::vector<std::string>{"Hello JOHN DOE", "bye"}));
  EXPECT_EQ(Attr(1, 7), 0x0E);
  EXPECT_EQ(Attr(1, 1), 0x07);
}

TEST_F(DisplayFileTest, DoorCommandTextCommands) {
  auto& s = kit.session;
  struct Case {
    const char* name;
    std::string arg;
    std::string result;
  };
  const Case cases[] = {
      {"LTRIM", "  ab  ", "ab  "},
      {"rtrim", "  ab  ", "  ab"},
      {"UPPERCASE", "abC1-z\xe9", "ABC1-Z\xe9"},
      {"Lower", "ABc1-Z\xc9", "abc1-z\xc9"},
      {"REVERSECHAR", "abcd", "dcba"},
      {"REVERSEBIT", std::string("\x0f\xff\x00", 3), std::string("\xf0\x00\xff", 3)},
      {"dayofweek", "", " 7"},  // the fake clock's 12 December 2026 is a Saturday
      {"NAME", "JOHN SMITH", "John Smith"},
      {"NAME", "mary o'neil", "Mary O'Neil"},
      {"NAME", "JOHN Q. PUBLIC", "John Q. Public"},
      {"NAME", "MARY-ANN", "Mary-ann"},
      {"NAME", "JOHN Q.", "John Q."},
      {"NAME", "  bob  ", "Bob"},
      {"NAME", "   ", ""},
      {"NAME", ".JOHN", ".john"},
  };
  for (const auto& c : cases) {
    s.commandName = c.name;
    s.commandArg = c.arg;
    s.commandResult = "unset";
    DoorCommand(kit);
    EXPECT_EQ(s.commandResult, c.result) << c.name << " " << c.arg;
    EXPECT_EQ(s.commandArg, c.arg);  // commands work on a copy
  }
  EXPECT_EQ(s.commandName, "NAME");
}

TEST_F(DisplayFileTest, DoorCommandLeavesTheResultForEmptyNamesAndUnknownCommands) {
  auto& s = kit.session;
  for (const char* name : {"NAME", "FOO", "MOR", "", "REVERSE"}) {
    s.commandName = name;
    s.commandArg = name[0] ? "" : "x";
    s.commandResult = "kept";
    DoorCommand(kit);
    EXPECT_EQ(s.commandResult, "kept") << name;
  }
}

TEST_F(DisplayFileTest, DoorCommandCodeIsUndoneByTheSameKey) {
  auto& s = kit.session;
  s.skipTimeCheck = true;
  s.commandName = "CODE";
  s.commandArg = "secret";
  DoorCommand(kit);
  std::string coded = s.commandResult;
  EXPECT_NE(coded, "secret");
  EXPECT_EQ(static_cast<unsigned char>(coded[0]), ('s' ^ 'N' ^ 0x80));
  s.commandArg = coded;
  DoorCommand(kit);
  EXPECT_EQ(s.commandResult, "secret");

  s.skipTimeCheck = s.timeCheckSkipped = false;  // no line has skipped its check: no key, nothing changes
  s.commandArg = "plain";
  DoorCommand(kit);
  EXPECT_EQ(s.commandResult, "plain");
}

// CODE's key follows the time-check switch as it always has: none before any
// line skipped its check, "N" while a skip is pending, "Y" after one.
TEST_F(DisplayFileTest, DoorCommandCodeKeyFollowsTheTimeCheckSwitch) {
  auto& s = kit.session;
  auto code = [&] {
    s.commandName = "CODE";
    s.commandArg = "a";
    DoorCommand(kit);
    return static_cast<unsigned char>(s.commandResult.at(0));
  };
  EXPECT_EQ(code(), 'a');
  DisplayLine(kit, "checked", Bell::kQuiet, 0, 7);
  EXPECT_EQ(code(), 'a');
  s.skipTimeCheck = true;
  EXPECT_EQ(code(), 'a' ^ 'N' ^ 0x80);
  DisplayLine(kit, "skipped", Bell::kQuiet, 0, 7);
  EXPECT_EQ(code(), 'a' ^ 'Y' ^ 0x80);
  DisplayLine(kit, "checked again", Bell::kQuiet, 0, 7);
  EXPECT_EQ(code(), 'a' ^ 'Y' ^ 0x80);
}

TEST_F(DisplayFileTest, DoorCommandExistTestsHostFiles) {
  auto& s = kit.session;
  folder.Write("THERE.TXT", {"x"});
  struct Case {
    std::string arg;
    const char* result;
  };
  const Case cases[] = {
      {folder.Path("THERE.TXT"), "Y"},
      {folder.Path("there.txt"), "Y"},
      {folder.Path("*.TXT"), "Y"},
      {folder.Path("NOTHERE.TXT"), "N"},
      {folder.Path("*.DOC"), "N"},
      {folder.Path("NOFOLDER/THERE.TXT"), "N"},  // a missing folder holds no file
  };
  for (const auto& c : cases) {
    s.commandName = "EXIST";
    s.commandArg = c.arg;
    DoorCommand(kit);
    EXPECT_EQ(s.commandResult, c.result) << c.arg;
  }
}

// A caller at 2400 baud on COM1, behind the threaded machine and a test line.
struct RemoteCaller {
  serial::pc::Machine machine{serial::pc::MachineMode::kThreaded};
  std::shared_ptr<serial::line::TestLine> line = std::make_shared<serial::line::TestLine>();
  bool added = machine.AddUart(0x3F8, 4, line) != nullptr;
  serial::SerialDriver driver;
  DoorKit& kit;
  bool opened = false;
  RemoteCaller(DoorKit& kit, sys::ExitRoutines& exitRoutines) : driver(machine, exitRoutines), kit(kit) {
    opened = added && driver.ComOpen(1, 2400, 0, 1, 8) == serial::kComOk;
    kit.driver = &driver;
    kit.session.baudRate = 2400;
    kit.session.commPort = 1;
  }
  ~RemoteCaller() {
    machine.Stop();
    kit.driver = nullptr;
  }
};

// A caller behind the threaded machine, wired as the door wires it (told
// before every wait): a page and its prompt reach the line in one write, made
// when the door first waits, not one per line, even on the first page of the
// session.
TEST_F(DisplayFileTest, APageLeavesInOneWriteWhenTheDoorWaits) {
  RemoteCaller caller(kit, exitRoutines);
  ASSERT_TRUE(caller.opened);
  auto& machine = caller.machine;
  auto& line = caller.line;
  kit.session.clearMode = ClearMode::kFormFeed;
  machine.PromiseBeforeMainWaits();
  line->TakeSent();
  const size_t writesBefore = line->WriteCalls();

  std::vector<std::string> lines;
  for (int i = 1; i <= 11; ++i) lines.push_back("@X0FLine " + std::to_string(i) + std::string(60, '.'));
  std::string file = folder.Write("PAGE.TXT", lines);
  size_t writesAtWait = 0;
  std::string sentAtWait;
  everyWait = [&] {
    machine.BeforeMainWaits();
    if (!sentAtWait.empty()) return;
    writesAtWait = line->WriteCalls() - writesBefore;
    sentAtWait = line->TakeSent();
  };
  AnswerPrompts({"\r"});
  ShowFile(kit, file, FileVariant::kAsNamed, Paging::kPaged, AtEnd::kPressAnyKey);
  machine.Stop();
  EXPECT_EQ(writesAtWait, 1u);
  EXPECT_NE(sentAtWait.find("Line 1."), std::string::npos);
  EXPECT_NE(sentAtWait.find("Line 11."), std::string::npos);
  EXPECT_NE(sentAtWait.find("Press [ANY KEY]"), std::string::npos) << "the prompt went with the page";
}

// Each line of a file, however it goes (whole with its line end, or through
// OutputText and NewLines for codes, a prompt due, local output off), gives
// the caller the bytes, the screen and the page count that OutputText and
// NewLines give line by line; a plain line costs one write of the driver's.
TEST_F(DisplayFileTest, FileLinesReachTheCallerAsOutputTextAndNewLinesSendThem) {
  RemoteCaller caller(kit, exitRoutines);
  ASSERT_TRUE(caller.opened);
  auto& line = caller.line;
  kit.session.graphicsMode = GraphicsMode::kAnsi;

  struct Case {
    const char* what;
    std::vector<std::string> lines;
    float lineCount = 0;
    PauseMode pauseMode = PauseMode::kNone;
    float localOutputOff = 0;
    std::vector<std::string> answers;
    std::optional<size_t> writes;  // the driver's writes while the file is shown, where counted
  };
  const Case cases[] = {
      {"plain lines",
       {"first", "", std::string(100, 'w'), "\x1b[1;31mred\x1b[0m", "last"},
       0,
       PauseMode::kNone,
       0,
       {},
       5},
      {"codes and macros",
       {"@X0Fbright@X07", "plain", "@USER@ was here", "@@ at"},
       0,
       PauseMode::kNone,
       0,
       {},
       std::nullopt},
      {"a prompt due before the line end",
       {"one", "two", "three"},
       30,
       PauseMode::kMore,
       0,
       {"\r"},
       std::nullopt},
      {"local output off", {"not on the screen", "nor this"}, 0, PauseMode::kNone, 1, {}, 2},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    std::string file = folder.Write("LINES.TXT", c.lines);
    kit.session.lineCount = c.lineCount;
    kit.session.pauseMode = c.pauseMode;
    kit.session.localOutputOff = c.localOutputOff;
    const DoorSession session = kit.session;
    const console::Console screen = console;
    const auto status = kit.statusShown;
    line->TakeSent();

    AnswerPrompts(c.answers);
    for (const auto& text : c.lines) {
      OutputText(kit, text);
      kit.session.lineCount -= 1;
      NewLines(kit, 1);
    }
    const std::string lineByLine = line->TakeSent();
    const console::Grid gridLineByLine = console.grid();
    const float countLineByLine = kit.session.lineCount;

    kit.session = session;
    console = screen;
    kit.statusShown = status;
    AnswerPrompts(c.answers);
    const size_t writesBefore = line->WriteCalls();
    ShowFile(kit, file, FileVariant::kAsNamed, Paging::kContinuous, AtEnd::kNothing);
    const size_t writes = line->WriteCalls() - writesBefore;
    EXPECT_EQ(line->TakeSent(), lineByLine);
    EXPECT_TRUE(console.grid() == gridLineByLine);
    EXPECT_EQ(kit.session.lineCount, countLineByLine);
    if (c.writes) {
      EXPECT_EQ(writes, *c.writes);
    }
  }
}

TEST_F(DisplayFileTest, LocalKeyPollsWithoutWaiting) {
  int pressed = 7;
  std::string key = "old";
  LocalKey(kit, pressed, key);
  EXPECT_EQ(pressed, 0);
  EXPECT_EQ(key, "");
  keyboard.Push(std::string("\0H", 2));  // an extended key that is no sysop key: Up
  LocalKey(kit, pressed, key);
  EXPECT_EQ(pressed, 1);
  EXPECT_EQ(key, std::string("\0H", 2));
  EXPECT_EQ(wait.waits, 0);
}

TEST_F(DisplayFileTest, LocalKeyLeavesASysopKeyForTheInputLoop) {
  const std::string f10("\0D", 2);
  keyboard.Push(f10);
  int pressed = 7;
  std::string key = "old";
  LocalKey(kit, pressed, key);
  EXPECT_EQ(pressed, 0);
  EXPECT_EQ(key, "");
  ASSERT_EQ(kit.heldKeys.size(), 1u);
  EXPECT_EQ(kit.heldKeys.front(), f10);
}

}  // namespace
}  // namespace lex
