// The article door with a remote caller: DOOR.SYS names COM1, the caller sits
// on a test line behind the emulated PC (manual mode), and every wait of the
// door lets the machine move bytes. The caller's screen is our own ANSI
// console fed with what the caller received.
#include <gtest/gtest.h>

#include <filesystem>
#include <memory>

#include "door/article_door.h"
#include "kit/serial/driver.h"
#include "kit/serial/line/test_line.h"
#include "kit/serial/pc/machine.h"
#include "tests/kit/kit_fixture.h"
#include "tests/sample_board.h"

namespace lex {
namespace {

namespace fs = std::filesystem;

// The sample board with LF line ends in its DOOR.SYS, as a Linux BBS may
// write them (the door writes CR LF back), and a caller at 2400 bits per second.
std::string LinuxDoorSys(std::string doorSys) {
  std::string lf;
  for (char c : doorSys)
    if (c != '\r') lf += c;
  lf.replace(lf.find("38400"), 5, "2400");
  return lf;
}

// Runs in the board's folder, and puts the old current folder back.
struct RemoteBoard : testing::SampleBoardCopy {
  fs::path old = fs::current_path();
  RemoteBoard() : SampleBoardCopy("lexremote", LinuxDoorSys) { fs::current_path(dir); }
  ~RemoteBoard() { fs::current_path(old); }
};

struct RemoteDoor : testing::KitFixture {
  RemoteBoard board;
  serial::pc::Machine machine{serial::pc::MachineMode::kManual};
  std::shared_ptr<serial::line::TestLine> line = std::make_shared<serial::line::TestLine>();
  serial::SerialDriver driver{machine, exitRoutines};
  console::Console callerScreen;
  std::string received;
  std::function<void()> onWait;

  RemoteDoor() {
    kit.commandTail = "DOOR.CFG";
    kit.driver = &driver;
    host.preparePort = [this](int comPort) {
      uint16_t base = 0;
      int irq = 0;
      driver.ComGetAddress(comPort, base, irq);
      machine.AddUart(base, irq, line);
    };
    line->SetDcd(true);
    line->SetCts(true);
    line->SetDsr(true);
    callerScreen.DefineWindow(1, 0, 1, 1, 25, 80);
    callerScreen.EnableAnsi(1);
    wait.onWait = [this] {
      Move();
      if (onWait) onWait();
    };
  }
  // Lets the machine carry everything queued to the caller.
  void Move() {
    for (int i = 0; i < 1000; ++i) {
      machine.RunPending();
      std::string got = line->TakeSent();
      if (got.empty()) break;
      received += got;
      callerScreen.WriteString(1, got);
    }
  }
  void CallerTypes(std::string_view keys) {
    line->Inject(keys);
    machine.RunPending();
  }
  void HangUp() {
    line->SetDcd(false);
    machine.RunPending();
  }
  bool RunDoor() {
    return Ends([&] { RunArticleDoor(kit); });
  }
  bool LocalShows(std::string_view text) const { return MainText().find(text) != std::string::npos; }
};

struct RemoteDoorTest : ::testing::Test, RemoteDoor {};

TEST_F(RemoteDoorTest, CallerSeesWhatTheSysopSeesAndLeavesWithX) {
  bool menuCompared = false;
  onWait = [&] {
    if (!menuCompared && LocalShows("choice here >")) {
      menuCompared = true;
      // The menu fits in both screens: same characters, same colours.
      for (int row = 0; row < 22; ++row) {
        EXPECT_EQ(callerScreen.RowText(row), console.RowText(row)) << "row " << row + 1;
        for (int col = 0; col < 80; ++col)
          ASSERT_EQ(callerScreen.grid()[row * 80 + col].attr, console.grid()[row * 80 + col].attr)
              << "row " << row + 1 << " column " << col + 1;
      }
      CallerTypes("X\r");
    } else if (LocalShows("Press [ANY KEY]")) {
      CallerTypes("\r");
    }
  };
  ASSERT_TRUE(RunDoor());
  Move();
  EXPECT_TRUE(menuCompared);
  // Colour sequences, form feeds and CR LF went to the caller.
  EXPECT_NE(received.find("\x1b[0;36;40m"), std::string::npos);
  EXPECT_NE(received.find('\f'), std::string::npos);
  EXPECT_NE(received.find("\r\n"), std::string::npos);
  EXPECT_NE(received.find("Returning you to The Lexorium Sample Board"), std::string::npos);
  // The drop file came back, with CR LF line ends.
  std::string written = board.DropFile();
  EXPECT_NE(written, board.original);
  EXPECT_EQ(written.rfind("COM1:\r\n", 0), 0u);
}

TEST(RemoteDoor, CarrierDropAnywhereClosesLocallyAndWritesTheDropFile) {
  enum class Where { kMenu, kMorePrompt, kClosingDots };
  for (Where where : {Where::kMenu, Where::kMorePrompt, Where::kClosingDots}) {
    RemoteDoor t;
    bool hungUp = false;
    t.onWait = [&] {
      if (hungUp) return;
      switch (where) {
        case Where::kMenu:
          if (t.LocalShows("choice here >")) hungUp = true;
          break;
        case Where::kMorePrompt:
          if (t.LocalShows("More [Y]es"))
            hungUp = true;
          else if (t.LocalShows("choice here >"))
            t.CallerTypes("10\r");
          break;
        case Where::kClosingDots:
          if (t.LocalShows("Closing Door"))
            hungUp = true;
          else if (t.LocalShows("Press [ANY KEY]"))
            t.CallerTypes("\r");
          else if (t.LocalShows("choice here >"))
            t.CallerTypes("X\r");
          break;
      }
      if (hungUp) t.HangUp();
    };
    ASSERT_TRUE(t.RunDoor());
    EXPECT_TRUE(hungUp);
    std::size_t dropped = t.MainText().find("Carrier Dropped...");
    ASSERT_NE(dropped, std::string::npos) << t.MainText();
    // The closing message follows, on the local screen only.
    EXPECT_NE(t.MainText().find("Returning you to", dropped), std::string::npos) << t.MainText();
    EXPECT_EQ(t.kit.session.baudRate, 1);
    EXPECT_NE(t.board.DropFile(), t.board.original);
  }
}

// The log of a whole remote session: its start, the driver's error counts
// (bytes that arrived with a framing error and after an overrun) and the
// end; the caller's password never appears.
TEST(RemoteDoor, SessionLogTellsTheStartTheLineErrorsAndTheEnd) {
  testing::RecordedLog log;
  RemoteDoor t;
  t.kit.log = &log;
  t.kit.lineInUse = "COM1 test line";
  bool flooded = false;
  t.onWait = [&] {
    if (!flooded && t.LocalShows("choice here >")) {
      flooded = true;
      t.line->InjectByte('!', serial::line::kFramingError);
      t.line->InjectByte('?', serial::line::kOverrunError);
      t.CallerTypes("X\r");
    } else if (t.LocalShows("Press [ANY KEY]")) {
      t.CallerTypes("\r");
    }
  };
  ASSERT_TRUE(t.RunDoor());
  ASSERT_GE(log.events.size(), 3u);
  EXPECT_EQ(log.events.front(),
            "session start: node 1, caller JOHN Q PUBLIC, drop file DOORSYS DOOR.SYS, line COM1 test line");
  EXPECT_EQ(log.events.back(), "session end: the caller left");
  EXPECT_EQ(log.events[log.events.size() - 2],
            "line errors: overruns 1 (bytes the receive ring could not take included), parity errors 0, "
            "framing errors 1, breaks 0");
  for (const auto& event : log.events) EXPECT_EQ(event.find("SECRET"), std::string::npos) << event;
}

}  // namespace
}  // namespace lex
