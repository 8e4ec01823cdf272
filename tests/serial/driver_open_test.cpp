// Handles, slots, opening and closing, and every status the driver reports.
#include <gtest/gtest.h>

#include "tests/serial/serial_fixture.h"

namespace lex::serial::testing {
namespace {

using namespace uart;

TEST(DriverStatus, EveryStatusCode) {
  SerialFixture f;
  f.machine.AddUart(kCom2, 3, std::make_shared<line::TestLine>());
  ModemFlags flags;
  int value = 0;
  // Before any open.
  EXPECT_EQ(f.driver.ComDtrOff(1), kComRegistersUnset);
  EXPECT_EQ(f.driver.ComSend(1, "x"), kComNotOpen);
  EXPECT_EQ(f.driver.ComModemStatus(1, flags), kComNotOpen);
  EXPECT_EQ(f.driver.ComReceiveCount(1, value), kComNotOpen);
  EXPECT_EQ(f.driver.ComClose(1), kComNotOpen);
  // Handle 3 resolves to 3E8h, where no UART answers; the failed open leaves it bound to no slot.
  EXPECT_EQ(f.driver.ComOpen(3, 2400, 0, 1, 8), kComNoUart) << "nothing answers at 3E8h";
  EXPECT_EQ(f.driver.SlotOfHandle(3), -1) << "-9 binds no slot";

  struct Case {
    const char* what;
    int handle;
    int16_t baud;
    int parity, stopBits, dataBits;
    int16_t status;
  };
  // Handles run from 1 to 16. 57600 does not fit int16_t and wraps to -7936, which the driver
  // refuses, as it does 0 and -768.
  const Case cases[] = {
      {"handle 0", 0, 2400, 0, 1, 8, kComBadHandle},
      {"handle 17", 17, 2400, 0, 1, 8, kComBadHandle},
      {"57600 as a plain number", 1, static_cast<int16_t>(57600), 0, 1, 8, kComBadBaud},
      {"-768", 1, -768, 0, 1, 8, kComBadBaud},
      {"zero baud", 1, 0, 0, 1, 8, kComBadBaud},
      {"parity 5", 1, 2400, 5, 1, 8, kComBadParity},
      {"stop bits 3", 1, 2400, 0, 3, 8, kComBadStopBits},
      {"stop bits 0", 1, 2400, 0, 0, 8, kComBadStopBits},
      {"data bits 4", 1, 2400, 0, 1, 4, kComBadDataBits},
      {"data bits 9", 1, 2400, 0, 1, 9, kComBadDataBits},
  };
  for (const auto& c : cases)
    EXPECT_EQ(f.driver.ComOpen(c.handle, c.baud, c.parity, c.stopBits, c.dataBits), c.status) << c.what;

  // IRQs 0 to 15 are accepted and 16 is refused; the last call sets handle 1 back to IRQ 4 for the
  // open below.
  EXPECT_EQ(f.driver.ComSetAddress(1, 0x3F8, 16), kComBadIrq);
  EXPECT_EQ(f.driver.ComSetAddress(0, 0x3F8, 4), kComBadHandle);
  EXPECT_EQ(f.driver.ComSetAddress(17, 0x3F8, 4), kComBadHandle);
  EXPECT_EQ(f.driver.ComSetAddress(1, 0x3F8, 15), kComOk);
  EXPECT_EQ(f.driver.ComSetAddress(1, 0x3F8, 4), kComOk);

  f.Open(1);
  EXPECT_EQ(f.driver.ComOpen(1, 2400, 0, 1, 8), kComAlreadyOpen);
  EXPECT_EQ(f.driver.IrqUsers(4), 1) << "a refused second open registers nothing";
  // 8193 bytes exceed the 8192-byte transmit ring of the default split.
  EXPECT_EQ(f.driver.ComSend(1, std::string(8193, 'x')), kComNoRoom);
  EXPECT_EQ(f.driver.ComSplitBuffer(1, 127), kComBadBufferSplit);
  EXPECT_EQ(f.driver.ComFreeHandle(1), kComPortInUse);
  EXPECT_EQ(f.driver.ComOpen(2, 2400, 0, 1, 8), kComOk);
  f.machine.AddUart(0x2E8, 3, std::make_shared<line::TestLine>());
  // With handles 1 and 2 holding slots, handle 4 finds none free, although a UART answers at 2E8h.
  EXPECT_EQ(f.driver.ComOpen(4, 2400, 0, 1, 8), kComNoFreeSlot);
  EXPECT_EQ(f.driver.ComClose(1), kComOk);
  EXPECT_EQ(f.driver.ComClose(2), kComOk);
}

TEST(DriverOpen, ARejectedArgumentTouchesNoRegister) {
  SerialFixture f;
  {
    pc::GateLock lock(f.machine.Gate());
    f.machine.Out(kCom1 + kLcr, 0x03 | kLcrDlab);
    f.machine.Out(kCom1 + kDll, 0x34);
    f.machine.Out(kCom1 + kDlm, 0x12);
    f.machine.Out(kCom1 + kLcr, 0x03);
  }
  // The MCR is taken so that each refused open can be checked to leave it as it was, along with
  // the divisor 0x1234, the LCR and the IER written above.
  const uint8_t mcrBefore = f.uart->Peek().mcr;
  // 2401 fits int16_t but is refused as a baud code.
  for (int16_t bad : {int16_t(-768), static_cast<int16_t>(57600), int16_t(2401)}) {
    EXPECT_EQ(f.driver.ComOpen(1, bad, 0, 1, 8), kComBadBaud);
    auto regs = f.uart->Peek();
    EXPECT_EQ(regs.divisor, 0x1234);
    EXPECT_EQ(regs.lcr, 0x03);
    EXPECT_EQ(regs.ier, 0);
    EXPECT_EQ(regs.mcr, mcrBefore);
  }
  EXPECT_FALSE(f.Block().isOpen);
}

// A port the BBS hands over has DTR up; closing puts it back that way, so the
// caller is not hung up when the door ends.
TEST(DriverOpen, ClosingLeavesTheCallerConnected) {
  SerialFixture f;
  EXPECT_TRUE(f.line->Dtr());
  f.Open();
  ASSERT_EQ(f.driver.ComClose(1), kComOk);
  f.machine.RunPending();
  // DTR and RTS are both up after the close, as they were when the line was handed over.
  EXPECT_TRUE(f.line->Dtr());
  EXPECT_TRUE(f.line->Rts());
}

TEST(DriverOpen, BaudCodesProgramTheirDivisors) {
  SerialFixture f;
  for (const auto& entry : kBaudTable) {
    ASSERT_EQ(f.driver.ComOpen(1, entry.code, 0, 1, 8), kComOk) << entry.code;
    EXPECT_EQ(f.uart->Peek().divisor, entry.divisor) << entry.code;
    // The line's bit rate is 115200 divided by the divisor, and ComGetLineSettings reports the
    // code that was opened with, not the rate.
    EXPECT_EQ(f.line->Parameters().bitsPerSecond, 115200 / entry.divisor) << entry.code;
    int16_t baud = 0;
    int parity = -1, stop = -1, data = -1;
    EXPECT_EQ(f.driver.ComGetLineSettings(1, baud, parity, stop, data), kComOk);
    EXPECT_EQ(baud, entry.code);
    ASSERT_EQ(f.driver.ComClose(1), kComOk);
  }
  // The rates the table stands for.
  EXPECT_EQ(DivisorFor(134), 859);
  // Divisors are 115200 over the rate, truncated: 134 gives 859.7, so 859; 2000 gives 57.6, so 57.
  // -576 and -1152 give 2 and 1, the rates 57600 and 115200.
  EXPECT_EQ(DivisorFor(2000), 57);
  EXPECT_EQ(DivisorFor(-576), 2);
  EXPECT_EQ(DivisorFor(-1152), 1);
  // Codes outside the table, 38400 wrapped into int16_t among them, give divisor 0.
  for (int16_t code :
       {int16_t(0), int16_t(1), int16_t(38400 - 65536), int16_t(-768), int16_t(-115), int16_t(28800)})
    EXPECT_EQ(DivisorFor(code), 0) << code;
}

TEST(DriverOpen, LineFormatsGiveTheirLcr) {
  SerialFixture f;
  struct Case {
    int parity, stopBits, dataBits;
    uint8_t lcr;
  };
  // LCR bits 0-1 hold the data bits minus 5, bit 2 the second stop bit and bits 3-5 the parity.
  // Parity 2 with 7 data bits gives 0x02|0x08|0x10 = 0x1A; parities 3 and 4 add the stick bit 0x20
  // (0x29, 0x3F).
  const Case cases[] = {{0, 1, 8, 0x03}, {2, 1, 7, 0x1A}, {1, 2, 5, 0x0C}, {3, 1, 6, 0x29}, {4, 2, 8, 0x3F}};
  for (const auto& c : cases) {
    ASSERT_EQ(f.driver.ComOpen(1, 9600, c.parity, c.stopBits, c.dataBits), kComOk);
    EXPECT_EQ(f.uart->Peek().lcr, c.lcr);
    EXPECT_EQ(static_cast<int>(f.line->Parameters().parity), c.parity);
    EXPECT_EQ(f.line->Parameters().stopBits, c.stopBits);
    EXPECT_EQ(f.line->Parameters().dataBits, c.dataBits);
    ASSERT_EQ(f.driver.ComClose(1), kComOk);
  }
}

TEST(DriverOpen, OpeningSavesAndClosingRestoresTheUartAsFound) {
  SerialFixture f;
  // Whatever state an earlier program left behind.
  {
    pc::GateLock lock(f.machine.Gate());
    f.machine.Out(kCom1 + kLcr, kLcrDlab);
    f.machine.Out(kCom1 + kDll, 0x80);
    f.machine.Out(kCom1 + kDlm, 0x01);
    f.machine.Out(kCom1 + kLcr, 0x1A);
    f.machine.Out(kCom1 + kIer, 0x05);
    f.machine.Out(kCom1 + kMcr, kMcrDtr);
  }
  // The controller's masks are read so the close can be checked to add IRQ 4 back to exactly
  // these.
  const uint16_t masksBefore = f.machine.Controller().Masks();

  f.Open(1, 19200);
  auto open = f.uart->Peek();
  // 115200 / 19200 gives divisor 6.
  EXPECT_EQ(open.divisor, 6);
  EXPECT_EQ(open.lcr, 0x03);
  EXPECT_EQ(open.ier, kIerAll);
  EXPECT_EQ(open.mcr, kMcrOpen);
  EXPECT_TRUE(f.line->Dtr());
  EXPECT_TRUE(f.line->Rts());
  EXPECT_EQ(f.machine.Controller().Masks() & (1u << 4), 0u) << "IRQ 4 unmasked";

  ASSERT_EQ(f.driver.ComClose(1), kComOk);
  auto closed = f.uart->Peek();
  // 0x0180 joins the DLM 0x01 and DLL 0x80 written above. The close restores these with the LCR,
  // IER and MCR, so RTS, off in the saved MCR, drops while DTR stays up.
  EXPECT_EQ(closed.divisor, 0x0180);
  EXPECT_EQ(closed.lcr, 0x1A);
  EXPECT_EQ(closed.ier, 0x05);
  EXPECT_EQ(closed.mcr, kMcrDtr);
  EXPECT_TRUE(f.line->Dtr()) << "closing puts DTR back as found: the line stays up";
  EXPECT_FALSE(f.line->Rts());
  EXPECT_EQ(f.machine.Controller().Masks(), masksBefore | (1u << 4)) << "IRQ 4 masked again";
  EXPECT_EQ(f.driver.SlotOfHandle(1), 0) << "closing keeps the binding";

  // Reopening saves afresh, so a second close restores the same state again.
  f.Open(1, 9600);
  ASSERT_EQ(f.driver.ComClose(1), kComOk);
  EXPECT_EQ(f.uart->Peek().divisor, 0x0180);
}

TEST(DriverOpen, TheOpenSettlesAwayBytesAndChangesThatWereWaiting) {
  SerialFixture f;
  f.line->Inject("stale");
  f.line->SetDsr(false);
  f.Open();
  EXPECT_EQ(f.RxCount(), 0) << "the settling loop and the ring reset drop what waited";
  EXPECT_EQ(f.line->Waiting(), 0u);
  ModemFlags flags;
  ASSERT_EQ(f.driver.ComModemStatus(1, flags), kComOk);
  // The flags show the lines as they are now, DSR down with DCD and CTS up.
  EXPECT_EQ(flags.dcd, 1);
  EXPECT_EQ(flags.dsr, 0);
  EXPECT_EQ(flags.cts, 1);
}

TEST(DriverHandles, HandlesBindToSlotsInOrderAndStayBoundWhenClosed) {
  SerialFixture f;
  f.machine.AddUart(kCom2, 3, std::make_shared<line::TestLine>());
  // Resolving a handle without opening it binds a slot, so handle 2 takes slot 0 and handle 1,
  // opened next, takes slot 1.
  EXPECT_EQ(f.driver.ComCheckHandle(2), kComOk);
  EXPECT_EQ(f.driver.SlotOfHandle(2), 0) << "first resolved, first slot";
  f.Open(1);
  EXPECT_EQ(f.driver.SlotOfHandle(1), 1);
  ASSERT_EQ(f.driver.ComClose(1), kComOk);
  f.Open(1);
  EXPECT_EQ(f.driver.SlotOfHandle(1), 1) << "the same slot after close and reopen";
  ASSERT_EQ(f.driver.ComClose(1), kComOk);

  // Freeing a closed handle unbinds it.
  EXPECT_EQ(f.driver.ComFreeHandle(1), kComOk);
  EXPECT_EQ(f.driver.SlotOfHandle(1), -1);
  EXPECT_EQ(f.driver.ComFreeHandle(3), kComNoUart) << "no UART at 3E8h: nothing to free";
  EXPECT_EQ(f.driver.ComFreeHandle(5), kComOk) << "5 opens at 3F8h: bound, then freed again";
  EXPECT_EQ(f.driver.SlotOfHandle(5), -1);
}

TEST(DriverHandles, FreeingAnOpenPortLeavesItOpenAndBound) {
  SerialFixture f;
  f.Open();
  // The free is refused while the port is open, and the port keeps working: the send still reaches
  // the line.
  EXPECT_EQ(f.driver.ComFreeHandle(1), kComPortInUse);
  EXPECT_EQ(f.driver.SlotOfHandle(1), 0);
  EXPECT_EQ(f.Send("still here"), kComOk);
  EXPECT_EQ(f.line->TakeSent(), "still here");
}

TEST(DriverHandles, SetAddressMovesTheNextOpen) {
  SerialFixture f;
  auto other = std::make_shared<line::TestLine>();
  f.machine.AddUart(0x2E8, 5, other);
  // The moved address and IRQ read back at once. The next open uses them, registering IRQ 5 and
  // sending through the UART at 2E8h.
  ASSERT_EQ(f.driver.ComSetAddress(2, 0x2E8, 5), kComOk);
  uint16_t base = 0;
  int irq = 0;
  ASSERT_EQ(f.driver.ComGetAddress(2, base, irq), kComOk);
  EXPECT_EQ(base, 0x2E8);
  EXPECT_EQ(irq, 5);
  f.Open(2);
  EXPECT_EQ(f.Block(2).basePort, 0x2E8);
  EXPECT_EQ(f.driver.IrqUsers(5), 1);
  EXPECT_EQ(f.Send("moved", 2), kComOk);
  EXPECT_EQ(other->TakeSent(), "moved");
}

TEST(DriverHandles, BiosTableAndPs2Addresses) {
  struct Case {
    const char* what;
    uint8_t model, submodel;
    uint16_t biosCom3;
    uint16_t handle3Address;
    int handle3Irq;
  };
  // Handle 3 takes the BIOS COM3 entry when it is nonzero, else 3E8h on an AT and 3220h on a PS/2.
  // Its IRQ is 4 on an AT and 3 on a PS/2, whichever address is used.
  const Case cases[] = {
      {"AT, no COM3 in the BIOS", 0xFC, 0x01, 0, 0x3E8, 4},
      {"AT, BIOS lists COM3", 0xFC, 0x01, 0x3220, 0x3220, 4},
      {"PS/2 model 50", 0xFC, 0x04, 0, 0x3220, 3},
      {"PS/2 model 80", 0xF8, 0x00, 0, 0x3220, 3},
      {"PS/2 whose BIOS lists COM3", 0xFA, 0x00, 0x3E8, 0x3E8, 3},
  };
  for (const auto& c : cases) {
    pc::Machine machine(pc::MachineMode::kManual);
    sys::ExitRoutines routines;
    machine.Bios().model = c.model;
    machine.Bios().submodel = c.submodel;
    machine.Bios().comBase = {0x3F8, 0x2F8, c.biosCom3, 0};
    SerialDriver driver(machine, routines);
    driver.ComCheckHandle(1);  // the first resolve runs the one-time initialisation
    uint16_t base = 0;
    int irq = 0;
    driver.ComGetAddress(3, base, irq);
    EXPECT_EQ(base, c.handle3Address) << c.what;
    EXPECT_EQ(irq, c.handle3Irq) << c.what;
  }
}

TEST(DriverHandles, SetAddressBeforeTheFirstResolveIsNotOverwrittenByTheBios) {
  SerialFixture f;
  f.machine.Bios().comBase = {0x3F8, 0x2F8, 0x3E8, 0x2E8};
  // The address set before the first resolve survives the initialisation, although the BIOS list
  // holds 3E8h for COM3.
  ASSERT_EQ(f.driver.ComSetAddress(3, 0x3220, 7), kComOk);
  uint16_t base = 0;
  int irq = 0;
  f.driver.ComCheckHandle(1);
  f.driver.ComGetAddress(3, base, irq);
  EXPECT_EQ(base, 0x3220);
  EXPECT_EQ(irq, 7);
}

}  // namespace
}  // namespace lex::serial::testing
