#include "kit/session/board_options.h"

#include <gtest/gtest.h>

#include "kit/doorway/start_door.h"
#include "tests/kit/dropfile/drop_file_fixture.h"

namespace lex {
namespace {

CommandLine Read(std::vector<const char*> words) {
  words.insert(words.begin(), "lexorium");
  return ReadCommandLine(static_cast<int>(words.size()), words.data());
}

TEST(BoardCommandLine, BoardWordsKeepTheirCaseAndLeaveTheRestToStartUp) {
  struct Case {
    std::vector<const char*> words;
    std::string tail;
    std::optional<std::string> dropFile, line, log;
  };
  const Case cases[] = {
      {{"door.cfg", "DROPFILE:/bbs/Node1/door32.sys", "LINE:fd:3,telnet"},
       "DOOR.CFG",
       "/bbs/Node1/door32.sys",
       "fd:3,telnet",
       std::nullopt},
      // The words in any case and anywhere, the configuration name still first of the rest.
      {{"dropfile:/bbs/local/DOOR.SYS", "door.cfg", "locked:38400", "Line:unix:/run/Bbs/n1.sock",
        "log:/var/Log/x"},
       "DOOR.CFG LOCKED:38400",
       "/bbs/local/DOOR.SYS",
       "unix:/run/Bbs/n1.sock",
       "/var/Log/x"},
      // A path with a blank arrives as one word from the board.
      {{"door.cfg", "DROPFILE:/bbs/node 2/DOOR.SYS"},
       "DOOR.CFG",
       "/bbs/node 2/DOOR.SYS",
       std::nullopt,
       std::nullopt},
      {{"door.cfg", "local"}, "DOOR.CFG LOCAL", std::nullopt, std::nullopt, std::nullopt},
  };
  for (const auto& c : cases) {
    CommandLine got = Read(c.words);
    EXPECT_EQ(got.tail, c.tail);
    EXPECT_EQ(got.dropFile, c.dropFile) << c.tail;
    EXPECT_EQ(got.line, c.line) << c.tail;
    EXPECT_EQ(got.log, c.log) << c.tail;
    EXPECT_FALSE(got.help || got.version) << c.tail;
  }
  EXPECT_TRUE(Read({"--help"}).help);
  EXPECT_TRUE(Read({"door.cfg", "--version"}).version);
  EXPECT_FALSE(Read({"door.cfg", "--HELP"}).help);  // GNU options are exact
}

TEST(BoardCommandLine, RowsAndConsoleKeepTheirValues) {
  CommandLine got = Read({"door.cfg", "rows:20", "CONSOLE:unix:/run/Lex/node{node}.sock,group"});
  EXPECT_EQ(got.error, "");
  EXPECT_EQ(got.rows, 20);
  EXPECT_EQ(got.console, "unix:/run/Lex/node{node}.sock,group");
  EXPECT_EQ(got.tail, "DOOR.CFG");
  // 0 is a board that does not know the rows: as if not given.
  EXPECT_EQ(Read({"door.cfg", "ROWS:0"}).rows, std::nullopt);
  for (const char* bad : {"ROWS:", "ROWS:twenty", "ROWS:-3", "ROWS:20x", "ROWS:300", "ROWS:%R"}) {
    CommandLine refused = Read({"door.cfg", bad});
    EXPECT_EQ(refused.error,
              std::string("ROWS: takes the caller's screen length, a number from 0 to 255, not ") + bad);
  }
}

// A word that looks like an option and is none of the door's is refused,
// naming it and the word it was probably meant to be; the start-up words
// with values (LOCKED:, IRQ=, ADDR=&H) and the configuration file's name,
// whatever it holds, are not refused.
TEST(BoardCommandLine, UnknownWordsAreRefusedWithTheNearestKnownOne) {
  const std::pair<const char*, const char*> cases[] = {
      {"LINES:fd:7", "LINE:"},
      {"LIN:", "LINE:"},
      {"DROPFILE=x", "DROPFILE:"},
      {"LOG=/tmp/x", "LOG:"},
      {"--line=stdio", "LINE:"},
      {"row:20", "ROWS:"},
      {"--verison", "--version"},
      {"-help", "--help"},
      {"LOCK:38400", "LOCKED:"},
      {"IRQ:5", "IRQ="},
      {"ADDR=3F8", "ADDR="},
      {"consle:none", "CONSOLE:"},
      {"--dropfile=x", "DROPFILE:"},
      {"Telnet:", "TELNET"},
      {"-x", ""},
      {"WHATEVER:1", ""},
  };
  for (const auto& [word, meant] : cases) {
    CommandLine got = Read({"door.cfg", word});
    const std::string expected =
        std::string("Unknown word on the command line: ") + word +
        (*meant ? std::string(" (did you mean ") + meant + "?)" : "") +
        ". The door knows: DROPFILE:path LINE:value LOG:path ROWS:n CONSOLE:value LOCAL "
        "DOORSYS DOOR32 RBBS WILDCAT PCB121 PCB122 TELNET LOCKED:n IRQ=n ADDR=&Hhhh PS2 "
        "NETWORK -h --help --version";
    EXPECT_EQ(got.error, expected);
  }
  // The first word is the configuration file, but never an option.
  EXPECT_EQ(Read({"C:door.cfg"}).error, "");
  EXPECT_EQ(Read({"-c", "door.cfg"}).error.substr(0, 37), "Unknown word on the command line: -c.");
  for (const char* known : {"LOCKED:38400", "irq=5", "ADDR=&H2E8", "LOCAL", "pcb121", "TELNET", "PS2"})
    EXPECT_EQ(Read({"door.cfg", known}).error, "") << known;
  // A control byte from the board's command line is not passed to a terminal.
  EXPECT_EQ(Read({"door.cfg", "LIN:\x1b[2J"}).error.substr(0, 43),
            "Unknown word on the command line: LIN:?[2J ");
  EXPECT_TRUE(Read({"door.cfg", "-h"}).help);
}

TEST(CallerLine, LineOptionThenDoorComThenTheDropFile) {
  const std::optional<std::string> none;
  EXPECT_EQ(ChooseCallerLine("stdio", "fd:3", "fd:5"), "stdio");
  EXPECT_EQ(ChooseCallerLine(none, "fd:3", "fd:5"), "fd:3");
  EXPECT_EQ(ChooseCallerLine(none, none, "fd:5"), "fd:5");
  EXPECT_EQ(ChooseCallerLine(none, none, none), none);

  testing::KitFixture k;
  k.kit.environment = [](const std::string& name) -> std::optional<std::string> {
    if (name == "DOOR_COM2") return "tcp:127.0.0.1:5001";
    return std::nullopt;
  };
  EXPECT_EQ(CallerLineFor(k.kit, 2), "tcp:127.0.0.1:5001");
  EXPECT_TRUE(CallerLineNamed(k.kit, 2));
  EXPECT_EQ(CallerLineFor(k.kit, 1), none);
  EXPECT_FALSE(CallerLineNamed(k.kit, 1));
  k.kit.lineOption = "stdio";
  EXPECT_EQ(CallerLineFor(k.kit, 2), "stdio");
  EXPECT_TRUE(CallerLineNamed(k.kit, 1));
}

// DROPFILE: replaces configuration line 1, and words inside its path are
// never taken for options (a folder called "local" is not LOCAL).
TEST(BoardCommandLine, DropFileOptionReplacesConfigurationLineOne) {
  testing::ScratchFolder folder;
  std::filesystem::create_directories(folder.Path("local"));
  testing::Spit(folder.Path("door.cfg"), testing::Joined({"/nowhere/PCBOARD.SYS", "Board", "Sam", "Sysop"}));
  const std::string drop = folder.Path("local/DOOR.SYS");
  testing::Spit(drop, testing::Joined({"COM0:", "0", "8",  "2",  "N", "N", "N", "N",  "N",  "ANN LEE", "X",
                                       "",      "",  "PW", "10", "1", "",  "0", "30", "GR", "24",      "N",
                                       "",      "0", "",   "0",  "",  "0", "0", "0",  "0"}));
  const std::string cfg = folder.Path("door.cfg");
  const std::string dropWord = "DROPFILE:" + drop;
  CommandLine command = Read({cfg.c_str(), dropWord.c_str()});
  testing::KitFixture k;
  k.kit.commandTail = command.tail;
  k.kit.dropFileOption = command.dropFile;
  ASSERT_FALSE(k.Ends([&] { StartDoor(k.kit); })) << k.MainText();
  EXPECT_EQ(k.kit.session.dropFilePath, drop);
  EXPECT_EQ(k.kit.session.dropFileKind, DropFileKind::kDoorSys);
  EXPECT_EQ(k.kit.session.userName, "ANN LEE");
  EXPECT_EQ(k.kit.session.nodeNumber, 2);
}

}  // namespace
}  // namespace lex
