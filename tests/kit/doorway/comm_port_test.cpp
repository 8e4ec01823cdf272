/*
 * Tests how a remote caller's comm port is opened and driven, using a simulated PC machine in
 * manual mode, a serial driver and a test line that records what reaches the wire. The port's UART
 * exists only once the opening calls the host's preparePort hook, and it is placed at whatever
 * address the driver reports for the port at that moment, so IRQ and address overrides decide
 * where it lands. The tests check the speed coding, the resulting driver and wire settings, the
 * status line, the failures that end the program, and the DTR, RTS and CTS calls.
 */
#include "kit/doorway/comm_port.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <tuple>

#include "kit/link/link.h"
#include "kit/output/status_line.h"
#include "kit/serial/driver.h"
#include "kit/serial/line/test_line.h"
#include "kit/serial/pc/machine.h"
#include "tests/kit/output/output_fixture.h"

namespace lex {
namespace {

// A remote caller whose port is not open yet: a manual machine and a driver;
// the port's UART (with a test line) is put where the driver expects it when
// the opening asks, as the door's main does.
struct PortOpening : testing::OutputFixture {
  // Manual mode runs queued work only when RunPending is called, so the tests call it before
  // reading the line's state.
  serial::pc::Machine machine{serial::pc::MachineMode::kManual};
  std::shared_ptr<serial::line::TestLine> line = std::make_shared<serial::line::TestLine>();
  serial::SerialDriver driver{machine, exitRoutines};
  bool lineOpens = true;

  PortOpening() {
    kit.driver = &driver;
    // Reads the port's address and IRQ after any overrides have been applied, so the UART sits
    // where the driver will look for it. When lineOpens is false it leaves a host failure message
    // and adds no UART.
    host.preparePort = [this](int comPort) {
      if (!lineOpens) {
        host.portFailure = "COM1 (DOOR_COM1=/dev/ttyS0): No such file or directory";
        return;
      }
      uint16_t base = 0;
      int irq = 0;
      driver.ComGetAddress(comPort, base, irq);
      machine.AddUart(base, irq, line);
    };
    kit.session.dropFileKind = DropFileKind::kDoorSys;
    kit.session.commPort = 1;
    kit.session.baudRate = 2400;
    kit.session.lineBits7E = 8;
  }
  bool Open(std::string_view irq = "", std::string_view address = "") {
    return !Ends([&] { OpenCommPort(kit, irq, address); });
  }
  int Port() const { return static_cast<int>(kit.session.commPort); }
};

// Joins the fixture with ::testing::Test for TEST_F; the table-driven tests build a new
// PortOpening for each case instead.
struct CommPortTest : ::testing::Test, PortOpening {};

TEST(SpeedCodeTest, SpeedsUpTo32767PassAndFasterOnesAreCoded) {
  struct Case {
    int32_t speed;
    int16_t code;
  };
  // Speeds up to 32767 come back unchanged; 38400, 57600, 76800 and 115200 become minus the speed
  // over 100 (38400 gives -384); anything else above 32767, and any negative speed, gives 0.
  const Case cases[] = {
      {300, 300},    {2400, 2400},    {19200, 19200}, {32767, 32767}, {38400, -384}, {57600, -576},
      {76800, -768}, {115200, -1152}, {230400, 0},    {32768, 0},     {65836, 0},    {-384, 0},
  };
  for (const auto& c : cases) EXPECT_EQ(SpeedCode(c.speed), c.code) << c.speed;
}

TEST(PortOpeningTest, OpensWithTheOverridesSpeedAndLineFormat) {
  struct Case {
    const char* what;
    int port;
    int32_t speed, locked;
    float bits;
    const char *irqToken, *addressToken;
    uint16_t base;
    int irq;
    int16_t code;
    int bitsPerSecond, dataBits, parity;
  };
  const Case cases[] = {
      {"IRQ and address on port 2", 2, 2400, 0, 8, "IRQ=5", "ADDR=&H2E8", 0x2E8, 5, 2400, 2400, 8, 0},
      {"IRQ alone leaves the defaults", 2, 2400, 0, 8, "IRQ=5", "", 0x2F8, 3, 2400, 2400, 8, 0},
      {"address alone leaves the defaults", 2, 2400, 0, 8, "", "ADDR=&H2E8", 0x2F8, 3, 2400, 2400, 8, 0},
      {"a locked speed wins", 1, 2400, 38400, 8, "", "", 0x3F8, 4, -384, 38400, 8, 0},
      {"7E1", 1, 9600, 0, 7, "", "", 0x3F8, 4, 9600, 9600, 7, 2},
      {"19200 as it is", 1, 19200, 0, 8, "", "", 0x3F8, 4, 19200, 19200, 8, 0},
      {"57600", 1, 57600, 0, 8, "", "", 0x3F8, 4, -576, 57600, 8, 0},
      {"115200", 1, 115200, 0, 8, "", "", 0x3F8, 4, -1152, 115200, 8, 0},
  };
  for (const auto& c : cases) {
    // A fresh fixture per case, so no UART or open port carries over from one case to the next.
    PortOpening f;
    DoorSession& s = f.kit.session;
    s.commPort = static_cast<float>(c.port);
    s.baudRate = c.speed;
    s.lockedBaud = c.locked;
    s.lineBits7E = c.bits;
    ASSERT_TRUE(f.Open(c.irqToken, c.addressToken)) << c.what << "\n" << f.MainText();
    uint16_t base = 0;
    int irq = 0;
    // The overrides count only when both an IRQ and an address are given: port 2 keeps 0x2F8 and
    // IRQ 3 when either one is missing, and port 1 uses 0x3F8 and IRQ 4.
    f.driver.ComGetAddress(c.port, base, irq);
    EXPECT_EQ(base, c.base) << c.what;
    EXPECT_EQ(irq, c.irq) << c.what;
    EXPECT_NE(f.machine.UartAt(c.base), nullptr) << c.what;
    int16_t code = 0;
    int parity = -1, stopBits = -1, dataBits = -1;
    EXPECT_EQ(f.driver.ComGetLineSettings(c.port, code, parity, stopBits, dataBits), serial::kComOk)
        << c.what;
    EXPECT_EQ(code, c.code) << c.what;
    EXPECT_EQ(stopBits, 1) << c.what;
    auto wire = f.line->Parameters();
    EXPECT_EQ(wire.bitsPerSecond, c.bitsPerSecond) << c.what;
    EXPECT_EQ(wire.dataBits, c.dataBits) << c.what;
    EXPECT_EQ(static_cast<int>(wire.parity), c.parity) << c.what;
    // Every successful opening turns on CTS flow control in the driver's block for the port.
    EXPECT_EQ(f.driver.Block(f.driver.SlotOfHandle(c.port)).ctsFlow, 1) << c.what;
    // A non-zero locked speed replaces the session's speed, so 2400 locked at 38400 leaves 38400
    // and the driver code -384.
    EXPECT_EQ(s.baudRate, c.locked ? c.locked : c.speed) << c.what;
  }
}

TEST_F(CommPortTest, TheStatusLineShowsALockedSpeed) {
  kit.session.lockedBaud = 38400;
  ASSERT_TRUE(Open());
  DrawStatusLine(kit);
  // A locked speed appears in brackets at the start of row 23.
  EXPECT_EQ(Row(23).substr(0, 20), "   (38400) JOHN DOE ");
}

TEST(PortOpeningTest, FailuresEndTheProgramWithTheirMessageAndNothingElse) {
  struct Case {
    const char* what;
    int32_t speed;
    const char *irqToken, *addressToken;
    bool lineOpens, driver;
    std::vector<std::string> rows;
    int attr;
  };
  const Case cases[] = {
      {"a speed the driver has no code for", 76800, "", "", true, true, {"Error -2 opening comm port"}, 0x0C},
      {"the host line cannot be opened",
       2400,
       "",
       "",
       false,
       true,
       {"Error -9 opening comm port", "COM1 (DOOR_COM1=/dev/ttyS0): No such file or directory"},
       0x0C},
      {"no machine at all", 2400, "", "", true, false, {"Error -9 opening comm port"}, 0x0C},
      {"an IRQ the driver refuses",
       2400,
       "IRQ=16",
       "ADDR=&H2E8",
       true,
       true,
       {"Not able to set new IRQ and Address"},
       0x07},
      {"an address beyond the I/O space",
       2400,
       "IRQ=5",
       "ADDR=&H12345",
       true,
       true,
       {"Not able to set new IRQ and Address"},
       0x07},
  };
  for (const auto& c : cases) {
    PortOpening f;
    f.lineOpens = c.lineOpens;
    // With no driver and no preparePort hook the opening fails with error -9, the same code as a
    // host line that cannot be opened.
    if (!c.driver) {
      f.kit.driver = nullptr;
      f.host.preparePort = nullptr;
    }
    f.kit.session.baudRate = c.speed;
    EXPECT_FALSE(f.Open(c.irqToken, c.addressToken)) << c.what;
    std::string expected;
    for (const auto& row : c.rows) expected += row + "\n";
    // Only the first rows are compared, one line each, because later text may follow them.
    EXPECT_EQ(f.MainText().substr(0, expected.size()), expected) << c.what;
    EXPECT_EQ(f.MainText().find("Closing"), std::string::npos) << c.what;  // no closing, no drop file
    EXPECT_EQ(f.Attr(1, 1), c.attr) << c.what;
    // Flushes queued machine work so that any output the failure produced would reach the line
    // before SentTotal is read.
    f.machine.RunPending();
    EXPECT_EQ(f.line->SentTotal(), 0u) << c.what;
    int count = 0;
    EXPECT_NE(f.driver.ComReceiveCount(1, count), serial::kComOk) << c.what;  // the port is not open
  }
}

// Error -2 alone tells a sysop nothing: the second line names the speed and the way out.
TEST(PortOpeningTest, ASpeedWithNoCodeSaysHowToLockThePort) {
  PortOpening f;
  f.kit.session.baudRate = 76800;
  EXPECT_FALSE(f.Open("", ""));
  std::string text = f.MainText();
  // Newlines are removed because the window wraps the message, which could split a phrase across
  // rows.
  std::erase(text, '\n');  // the message wraps at the window's edge
  EXPECT_NE(text.find("Error -2 opening comm port"), std::string::npos) << text;
  EXPECT_NE(text.find("no code for 76800 bits per second"), std::string::npos) << text;
  EXPECT_NE(text.find("with LOCKED:n, e.g. LOCKED:115200"), std::string::npos) << text;
}

TEST_F(CommPortTest, LineControlFollowsTheFlagAndDoesNothingLocally) {
  ASSERT_TRUE(Open());
  auto set = [&](int dtr, int rts, int cts) {
    SetDtr(kit, dtr);
    SetRts(kit, rts);
    SetCtsFlow(kit, cts);
    machine.RunPending();
  };
  auto lines = [&] {
    return std::tuple(line->Dtr(), line->Rts(), int{driver.Block(driver.SlotOfHandle(1)).ctsFlow});
  };
  machine.RunPending();
  // Once open, DTR and RTS are raised and CTS flow is on before any call has been made.
  EXPECT_EQ(lines(), std::tuple(true, true, 1));
  set(0, -1, 0);  // any value but 1 is off
  EXPECT_EQ(lines(), std::tuple(false, false, 0));
  set(1, 1, 1);
  EXPECT_EQ(lines(), std::tuple(true, true, 1));
  // With the session's speed set to 1, the same calls leave every line and the CTS flag as they
  // were.
  kit.session.baudRate = 1;
  set(0, 0, 0);
  EXPECT_EQ(lines(), std::tuple(true, true, 1));
}

}  // namespace
}  // namespace lex
