#include "kit/input/sysop_shell.h"

#include <gtest/gtest.h>
#include <stdlib.h>

#include <cerrno>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "kit/input/input.h"
#include "kit/input/screen_save.h"
#include "kit/input/sysop_keys.h"
#include "kit/output/door_command.h"
#include "kit/output/output.h"
#include "kit/system/dos_files.h"
#include "kit/system/pc_vocabulary.h"
#include "tests/kit/dropfile/drop_file_fixture.h"
#include "tests/kit/output/remote_fixture.h"

namespace lex {
namespace {

namespace fs = std::filesystem;
using testing::Slurp;
using testing::Spit;

using sys::ScanKey;

// The test runs in a scratch folder: the screen-save file goes to the current one.
struct InScratchFolder {
  testing::ScratchFolder folder;
  fs::path back = fs::current_path();
  InScratchFolder() { fs::current_path(folder.dir); }
  ~InScratchFolder() { fs::current_path(back); }
};

// An environment variable set (or removed) for one test.
struct EnvironmentVariable {
  std::string name;
  std::optional<std::string> before;
  EnvironmentVariable(std::string n, const char* value) : name(std::move(n)) {
    if (const char* old = getenv(name.c_str())) before = old;
    if (value)
      setenv(name.c_str(), value, 1);
    else
      unsetenv(name.c_str());
  }
  ~EnvironmentVariable() {
    if (before)
      setenv(name.c_str(), before->c_str(), 1);
    else
      unsetenv(name.c_str());
  }
};

void FillWithPattern(console::Grid& grid) {
  for (std::size_t i = 0; i < grid.size(); ++i)
    grid[i] = {static_cast<uint8_t>(i * 7 + 3), static_cast<uint8_t>(i * 13 + 1)};
}

struct ScreenSaveTest : ::testing::Test, testing::KitFixture {
  InScratchFolder here;
};

TEST_F(ScreenSaveTest, TheFileFromAKnownScreenIsByteForByteAndRestoresIt) {
  kit.session.screenSegment = static_cast<int16_t>(0xB800);
  FillWithPattern(console.grid());
  const console::Grid saved = console.grid();
  Spit(kScreenSaveFile, std::string(9000, 'z'));  // left over from an earlier run: overwritten

  ASSERT_TRUE(SaveScreen(kit));
  std::string expected = {'\xFD', '\x00', '\xB8', '\x00', '\x00', '\xA0', '\x0F'};
  for (std::size_t i = 0; i < saved.size(); ++i) {
    expected += static_cast<char>(i * 7 + 3);
    expected += static_cast<char>(i * 13 + 1);
  }
  std::string written = Slurp(kScreenSaveFile);
  EXPECT_EQ(written.size(), 4007u);
  EXPECT_EQ(written, expected);

  console.grid().fill({'#', 0x4E});
  const uint64_t version = console.version();
  ASSERT_TRUE(RestoreScreen(kit));
  EXPECT_TRUE(console.grid() == saved);
  EXPECT_GT(console.version(), version);  // the terminal repaints what came back
  EXPECT_FALSE(fs::exists(kScreenSaveFile));
}

TEST_F(ScreenSaveTest, AFileThatIsNoSavedScreenOfThisOneIsNotRestoredButStillDeleted) {
  kit.session.screenSegment = static_cast<int16_t>(0xB800);
  FillWithPattern(console.grid());
  const std::string good = ScreenSaveImage(console.grid(), 0xB800);
  struct Case {
    const char* what;
    std::string bytes;
  };
  std::vector<Case> cases = {
      {"another mark", "\xFE" + good.substr(1)},
      {"the monochrome screen", good.substr(0, 1) + std::string{'\x00', '\xB0'} + good.substr(3)},
      {"an offset", good.substr(0, 3) + std::string{'\x10', '\x00'} + good.substr(5)},
      {"another length", good.substr(0, 5) + std::string{'\x9F', '\x0F'} + good.substr(7)},
      {"cut short", good.substr(0, 4006)},
      {"one byte more", good + "x"},
      {"empty", ""},
  };
  for (const auto& c : cases) {
    console.grid().fill({'#', 0x4E});
    Spit(kScreenSaveFile, c.bytes);
    EXPECT_FALSE(RestoreScreen(kit)) << c.what;
    EXPECT_EQ(Row(1), std::string(80, '#')) << c.what;
    EXPECT_FALSE(fs::exists(kScreenSaveFile)) << c.what;
  }
  EXPECT_FALSE(RestoreScreen(kit));  // no file at all
  EXPECT_EQ(Row(1), std::string(80, '#'));
}

TEST(ChooseShellTest, ComspecThenShellThenTheSystemShell) {
  EXPECT_EQ(ChooseShell("/usr/bin/fish", "/bin/bash"), "/usr/bin/fish");
  EXPECT_EQ(ChooseShell(nullptr, "/bin/bash"), "/bin/bash");
  EXPECT_EQ(ChooseShell("", "/bin/bash"), "/bin/bash");
  EXPECT_EQ(ChooseShell(nullptr, nullptr), "/bin/sh");
  EXPECT_EQ(ChooseShell("", ""), "/bin/sh");
}

// F5 in a local session: the screen saved, the sysop's shell, the screen back.
struct LocalShellTest : ::testing::Test, testing::OutputFixture {
  InScratchFolder here;
  EnvironmentVariable comspec{"COMSPEC", "/opt/sysop/shell"};
  std::vector<std::string> shellsRun;
  // The first rows of the main window, as MainText gives them.
  std::string Top(int rows) const {
    std::string text = MainText(), out;
    std::size_t at = 0;
    for (int r = 0; r < rows; ++r) {
      std::size_t end = text.find('\n', at) + 1;
      out += text.substr(at, end - at);
      at = end;
    }
    return out;
  }
};

TEST_F(LocalShellTest, TheScreenComesBackAsItWasTheFileGoesAndIdleTimeRestarts) {
  kit.session.screenSegment = static_cast<int16_t>(0xB800);
  console::Grid before{};
  std::string fileDuringShell;
  host.runShell = [&](const std::string& path) {
    shellsRun.push_back(path);
    before = console.grid();
    fileDuringShell = Slurp(kScreenSaveFile);
    console.grid().fill({'$', 0x1F});  // whatever happened to the screen meanwhile
    clock.AdvanceSeconds(250);         // the sysop's time at the prompt
    return 0;
  };
  wait.At(1'000, [&] { keyboard.Push("1"); });
  wait.At(2'000, [&] { keyboard.Push(ScanKey(sys::scan::kF5)); });
  // 499 s after the last key before the shell, 248 s after the shell.
  wait.At(500'000, [&] { keyboard.Push("2"); });
  wait.At(501'000, [&] { keyboard.Push("\r"); });
  ASSERT_FALSE(Ends([&] { GetInput(kit, "> ", 0, 0, 4); }));

  EXPECT_EQ(shellsRun, std::vector<std::string>{"/opt/sysop/shell"});
  EXPECT_EQ(fileDuringShell, ScreenSaveImage(before, 0xB800));
  EXPECT_FALSE(fs::exists(kScreenSaveFile));
  EXPECT_EQ(kit.session.inputLine, "12");
  EXPECT_EQ(MainText(), "> 1\n\nSysop has exited to DOS, please wait...\n\n\nThank you for waiting!\n2\n" +
                            std::string(15, '\n'));
  // Everything above the second notice, status line included, is the screen of before the shell.
  for (int row = 1; row <= 25; ++row) {
    if (row >= 5 && row <= 7) continue;
    for (int column = 1; column <= 80; ++column) {
      std::size_t i = static_cast<std::size_t>((row - 1) * 80 + column - 1);
      if (row == 23 && column >= 62) continue;  // the clock and the time left move on
      if (row == 24 && column >= 73) continue;
      ASSERT_EQ(console.grid()[i], before[i]) << row << "," << column;
    }
  }
  EXPECT_EQ(Attr(3, 1), 0x0B);
  EXPECT_EQ(Attr(6, 1), 0x0B);
}

TEST_F(LocalShellTest, AShellThatCannotStartIsExplainedLocallyAndTheDoorCarriesOn) {
  host.runShell = [&](const std::string& path) {
    shellsRun.push_back(path);
    errno = ENOENT;
    return -1;
  };
  double deadline = 0;
  SysopShell(kit, deadline);
  EXPECT_EQ(shellsRun.size(), 1u);
  EXPECT_EQ(Top(7),
            "\n\nSysop has exited to DOS, please wait...\n"
            "Cannot start /opt/sysop/shell: No such file or directory\n\n\nThank you for waiting!\n");
  EXPECT_EQ(Attr(4, 1), 0x0C);
  EXPECT_EQ(deadline, clock.SecondsSinceMidnight() + 300);
  EXPECT_FALSE(fs::exists(kScreenSaveFile));

  // Without a terminal to run it on (no hook), the same.
  host.runShell = nullptr;
  ClearScreen(kit);
  SysopShell(kit, deadline);
  EXPECT_EQ(TrimmedRow(4), "Cannot start /opt/sysop/shell: DOOR_CONSOLE names no terminal for it");
  EXPECT_EQ(TrimmedRow(7), "Thank you for waiting!");
}

TEST_F(LocalShellTest, AScreenThatCannotBeSavedStillGivesTheShellAndTheScreenAfterwards) {
  fs::create_directory(kScreenSaveFile);  // not a file anyone can write
  bool ran = false;
  host.runShell = [&](const std::string&) {
    ran = true;
    return 0;
  };
  console.LocalWrite("before", 1);
  double deadline = 0;
  SysopShell(kit, deadline);
  EXPECT_TRUE(ran);
  EXPECT_EQ(Top(7), "before\n\n\nSysop has exited to DOS, please wait...\n\n\nThank you for waiting!\n");
  EXPECT_TRUE(fs::is_directory(kScreenSaveFile));  // not ours: left alone
}

// F5 with a caller on the line: the port held while the shell runs as a child program.
struct RemoteShellTest : ::testing::Test, testing::RemoteFixture {
  InScratchFolder here;
  RemoteShellTest() {
    // A released port is served again at the next timer tick.
    everyWait = [this] {
      port.machine.Tick();
      port.machine.RunPending();
      sent += port.line->TakeSent();
    };
  }
};

TEST_F(RemoteShellTest, TheCallerSeesTwoNoticesAndWhatTheyTypedMeanwhileIsReadAfter) {
  Received();
  int held = -1, execDepth = -1;
  std::string seenBeforeShell;
  host.runShell = [&](const std::string&) {
    port.machine.Execute([&] {
      port.driver.ComGetHold(1, held);
      execDepth = port.driver.ExecDepth();
      seenBeforeShell = Received();
      CallerTypes("7\r");
    });
    return 0;
  };
  // The caller's modem holds the line for a moment: the notice is still on
  // its way when F5 comes, and the port is held only once it has gone.
  port.driver.ComCtsFlowOn(1);
  port.line->SetCts(false);
  wait.At(500, [&] {
    port.line->SetCts(true);
    port.machine.RunPending();
  });
  keyboard.Push(ScanKey(sys::scan::kF5));
  GetInput(kit, "> ", 0, 0, 4);

  EXPECT_EQ(held, 1);
  EXPECT_EQ(execDepth, 1);
  EXPECT_EQ(port.driver.ExecDepth(), 0);
  int heldAfter = -1;
  port.driver.ComGetHold(1, heldAfter);
  EXPECT_EQ(heldAfter, 0);
  EXPECT_EQ(seenBeforeShell, "> \r\n\r\nSysop has exited to DOS, please wait...\r\n");
  EXPECT_EQ(Received(), "\r\n\r\nThank you for waiting!\r\n7\r\n");
  EXPECT_EQ(kit.session.inputLine, "7");
}

// F8: the notice with its beep, then the closing with the drop file written.
struct SendBack : testing::RemoteFixture {
  testing::ScratchFolder folder;
  SendBack() {
    // clang-format off
    const std::vector<std::string> doorSys = {
        "COM1:", "2400", "8", "1", "N", "Y", "N", "Y", "N", "JOHN SMITH", "SPRINGFIELD, IL", "555-555-0101",
        "555-555-0102", "SECRET", "100", "42", "12-01-2026", "3600", "60", "NG", "24", "N", "1,2,3", "2",
        "12-31-2027", "17", "Z", "3", "5", "150", "1024"};
    // clang-format on
    kit.session.dropFileKind = DropFileKind::kDoorSys;
    kit.session.dropFilePath = folder.Path("DOOR.SYS");
    Spit(kit.session.dropFilePath, testing::Joined(doorSys));
    kit.session.pageBell = Flag::On();
  }
  std::vector<std::string> DropFileLines() {
    return sys::ReadTextLines(kit.session.dropFilePath).value_or(std::vector<std::string>{});
  }
};

TEST(SendBackTest, F8DuringAChatOrAMorePromptClosesTheSessionWithTheDropFileWritten) {
  struct Case {
    const char* what;
    std::function<void(SendBack&)> run;
    const char* minutesLeft;  // a chat cut short gives no time back
  };
  const Case cases[] = {
      {"chat",
       [](SendBack& t) {
         t.wait.At(1'000, [&t] { t.keyboard.Push(ScanKey(sys::scan::kF10)); });
         t.wait.At(240'000, [&t] { t.keyboard.Push("x"); });  // keeps the idle limit away
         t.wait.At(480'000, [&t] { t.keyboard.Push("y"); });
         t.wait.At(641'000, [&t] { t.keyboard.Push(ScanKey(sys::scan::kF8)); });
         GetInput(t.kit, "> ", 0, 2, 4);
       },
       " 50 "},
      {"More prompt",
       [](SendBack& t) {
         t.wait.At(5'000, [&t] { t.keyboard.Push(ScanKey(sys::scan::kF8)); });
         DoorCommand(t.kit, "MORE");
       },
       " 60 "},
  };
  for (const auto& c : cases) {
    SendBack t;
    t.Received();
    EXPECT_TRUE(t.Ends([&] { c.run(t); })) << c.what;
    std::string sent = t.sent + t.port.line->TakeSent();  // the port is closed now
    EXPECT_NE(sent.find("\r\n\r\n\r\nSysop requested you return to The Test Board...\a\r\nClosing Door"),
              std::string::npos)
        << c.what << sent;
    EXPECT_EQ(t.localBeeps, 1) << c.what;
    testing::ShownText notice = testing::FindShown(t, "Sysop requested you return to The Test Board...");
    EXPECT_EQ(notice.attribute, 0x0C) << c.what;
    auto lines = t.DropFileLines();
    ASSERT_EQ(lines.size(), 31u) << c.what;
    EXPECT_EQ(lines[9], "JOHN DOE") << c.what;  // the session's caller, written back
    EXPECT_EQ(lines[18], c.minutesLeft) << c.what;
  }
}

}  // namespace
}  // namespace lex
