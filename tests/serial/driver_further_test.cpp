// The driver's further operations: reopen, buffer split, find, flushes, the
// memory variants of send and receive, queries, pacing in tenths, FIFO test
// and port detection.
#include <gtest/gtest.h>

#include "tests/serial/serial_fixture.h"

namespace lex::serial::testing {
namespace {

using namespace uart;

// The data area holds 16384 bytes. A receive size under 128 is refused, and so is one that leaves
// the transmit ring under 128 (16384-127 leaves 127). A refused split keeps the even 8192/8192
// split. An accepted one gives the transmit ring the rest: 128 leaves 16256.
TEST(DriverFurther, SplitBufferDividesTheDataArea) {
  SerialFixture f;
  EXPECT_EQ(f.driver.ComBufferTotal(), 16384);
  struct Case {
    int receiveSize;
    int16_t status;
    int rx, tx;
  };
  const Case cases[] = {{127, kComBadBufferSplit, 8192, 8192},
                        {16384 - 127, kComBadBufferSplit, 8192, 8192},
                        {16384, kComBadBufferSplit, 8192, 8192},
                        {128, kComOk, 128, 16256},
                        {16256, kComOk, 16256, 128},
                        {8192, kComOk, 8192, 8192}};
  for (const auto& c : cases) {
    EXPECT_EQ(f.driver.ComSplitBuffer(1, c.receiveSize), c.status) << c.receiveSize;
    int rx = 0, tx = 0;
    ASSERT_EQ(f.driver.ComGetBufferSizes(1, rx, tx), kComOk);
    EXPECT_EQ(rx, c.rx) << c.receiveSize;
    EXPECT_EQ(tx, c.tx) << c.receiveSize;
  }
}

TEST(DriverFurther, ASmallReceiveRingFillsAtItsOwnSizeAndTheTransmitRingTakesTheRest) {
  SerialFixture f;
  f.Open();
  // The hold keeps the queued text in the transmit ring, so the split can be seen to discard it.
  ASSERT_EQ(f.driver.ComTransmitHoldOn(1), kComOk);
  ASSERT_EQ(f.Send("lost by the split"), kComOk);
  ASSERT_EQ(f.driver.ComSplitBuffer(1, 128), kComOk);
  EXPECT_EQ(f.TxQueued(), 0) << "everything waiting is lost";
  // 130 bytes into the 128-byte receive ring: 128 are kept and each of the two extra counts as an
  // overrun.
  f.Inject(Pattern(130));
  EXPECT_EQ(f.RxCount(), 128);
  EXPECT_EQ(f.Errors().overruns, 2);
  // The transmit ring now takes exactly 16256 bytes; one more is refused.
  EXPECT_EQ(f.Send(std::string(16256, 't')), kComOk);
  EXPECT_EQ(f.Send("u"), kComNoRoom);
  EXPECT_EQ(f.ReceiveAll(), Pattern(128))
      << "the receive ring's bytes were not overwritten by the transmit ring";
  ASSERT_EQ(f.driver.ComTransmitHoldOff(1), kComOk);
  f.machine.Tick(1);
  EXPECT_EQ(f.line->TakeSent(), std::string(16256, 't'));
}

TEST(DriverFurther, FindInputCountsFromTheOldestByteAcrossTheWrap) {
  SerialFixture f;
  f.Open();
  f.Inject(Pattern(8000));
  ASSERT_EQ(f.ReceiveAll().size(), 8000u);
  f.Inject("abcdefghijXklmnopqrstuvwxyz");  // starts 192 bytes before the end of the ring
  int position = -1;
  // ComFindInput gives a 1-based position counted from the oldest unread byte, or 0 when the byte
  // is absent: 'X' is the 11th of the 27 waiting, and after 5 are read it is the 6th.
  ASSERT_EQ(f.driver.ComFindInput(1, 'z', position), kComOk);
  EXPECT_EQ(position, 27) << "sits past the end of the ring's storage";
  ASSERT_EQ(f.driver.ComFindInput(1, 'X', position), kComOk);
  EXPECT_EQ(position, 11);
  ASSERT_EQ(f.driver.ComFindInput(1, '!', position), kComOk);
  EXPECT_EQ(position, 0);
  EXPECT_EQ(f.RxCount(), 27) << "nothing is taken";
  f.Receive(5);
  ASSERT_EQ(f.driver.ComFindInput(1, 'X' + 0x100, position), kComOk);
  EXPECT_EQ(position, 6) << "the low byte of the character, counted from the new oldest byte";
}

TEST(DriverFurther, FlushesEmptyTheirRingAndTheUart) {
  SerialFixture f;
  f.Open();
  f.Inject("old");
  f.line->Inject("xy");  // "x" sits in the UART, "y" in the line; no pass has run
  // The flush empties the ring and also reads out the byte held in the UART. The byte still on the
  // line arrives at the next pass, so only "y" is received.
  ASSERT_EQ(f.driver.ComFlushReceive(1), kComOk);
  EXPECT_EQ(f.RxCount(), 0);
  f.machine.RunPending();
  EXPECT_EQ(f.Receive(), "y") << "the byte waiting in the UART was read and dropped";

  ASSERT_EQ(f.driver.ComTransmitHoldOn(1), kComOk);
  ASSERT_EQ(f.Send("never"), kComOk);
  // Flushing while the hold is on drops "never" before it leaves, so lifting the hold and ticking
  // sends nothing.
  ASSERT_EQ(f.driver.ComFlushTransmit(1), kComOk);
  ASSERT_EQ(f.driver.ComTransmitHoldOff(1), kComOk);
  f.machine.Tick(2);
  EXPECT_EQ(f.line->TakeSent(), "");
  EXPECT_EQ(f.driver.ComFlushTransmit(2), kComNoUart) << "nothing at COM2 in this machine";
}

TEST(DriverFurther, MemoryVariantsOfSendAndReceive) {
  SerialFixture f;
  f.Open();
  const uint8_t bytes[] = {'f', 'a', 'r', 0, 0xFF};
  // A length of 0 sends nothing and still succeeds; the 5-byte send carries the zero byte and 0xFF
  // as they are.
  EXPECT_EQ(f.driver.ComSendFar(1, bytes, 0), kComOk);
  ASSERT_EQ(f.driver.ComSendFar(1, bytes, 5), kComOk);
  f.machine.RunPending();
  EXPECT_EQ(f.line->TakeSent(), std::string("far\0\xFF", 5));

  f.Inject(Pattern(3000));
  std::vector<uint8_t> buffer(3000);
  int taken = 0;
  ASSERT_EQ(f.driver.ComReceiveFar(1, 2000, buffer.data(), taken), kComOk);
  EXPECT_EQ(taken, 2000) << "no 1024-byte limit";
  EXPECT_EQ(std::string(buffer.begin(), buffer.begin() + 2000), Pattern(3000).substr(0, 2000));
  std::string text(10, '.');
  // ComReceiveInto takes at most the text's current length: 10 of the 1000 left, then the last 990
  // into a 2000-byte text whose tail keeps its dots.
  ASSERT_EQ(f.driver.ComReceiveInto(1, text, taken), kComOk);
  EXPECT_EQ(taken, 10);
  EXPECT_EQ(text, Pattern(3000).substr(2000, 10));
  text = std::string(2000, '.');
  ASSERT_EQ(f.driver.ComReceiveInto(1, text, taken), kComOk);
  EXPECT_EQ(taken, 990);
  EXPECT_EQ(text.size(), 2000u) << "the text keeps its length";
  EXPECT_EQ(text.substr(990), std::string(1010, '.'));
}

TEST(DriverFurther, ReopenReprogramsWithoutTakingTheUartStateAgain) {
  SerialFixture f;
  {
    // The state found before the open, divisor 0x60 and LCR 0x07, which the close must put back.
    pc::GateLock lock(f.machine.Gate());
    f.machine.Out(kCom1 + kLcr, kLcrDlab);
    f.machine.Out(kCom1 + kDll, 0x60);
    f.machine.Out(kCom1 + kLcr, 0x07);
  }
  EXPECT_EQ(f.driver.ComReopen(1, 9600, 0, 1, 8), kComNotOpen);
  f.Open(1, 2400);
  f.Inject("dropped by the reopen");
  // Reopen reprograms the open port: -1152 gives divisor 1, and parity 2 with 1 stop and 7 data
  // bits gives LCR 0x1A. The bytes waiting are dropped, but the saved state and the IRQ
  // registration stay.
  ASSERT_EQ(f.driver.ComReopen(1, -1152, 2, 1, 7), kComOk);
  EXPECT_EQ(f.uart->Peek().divisor, 1);
  EXPECT_EQ(f.uart->Peek().lcr, 0x1A);
  EXPECT_EQ(f.RxCount(), 0);
  EXPECT_EQ(f.driver.IrqUsers(4), 1) << "no second registration";
  EXPECT_EQ(f.driver.ComReopen(1, 57, 0, 1, 8), kComBadBaud);
  ASSERT_EQ(f.driver.ComClose(1), kComOk);
  EXPECT_EQ(f.uart->Peek().divisor, 0x60) << "still what the full open found";
  EXPECT_EQ(f.uart->Peek().lcr, 0x07);
}

TEST(DriverFurther, LineStatusAndStatusBytesComeFromTheSnapshots) {
  SerialFixture f;
  f.Open();
  // A byte with a framing error; after the pass the line status holds the error with data ready,
  // and the idle transmitter shows both empty bits.
  f.line->InjectByte('e', line::kFramingError);
  f.machine.RunPending();
  LineFlags flags;
  ASSERT_EQ(f.driver.ComLineStatus(1, flags), kComOk);
  EXPECT_EQ(flags.framingError, 1);
  EXPECT_EQ(flags.dataReady, 1);
  EXPECT_EQ(flags.holdingEmpty, 1);
  EXPECT_EQ(flags.transmitterEmpty, 1);
  EXPECT_EQ(flags.breakSeen + flags.parityError + flags.overrun + flags.fifoError, 0);
  uint8_t lsr = 0, msr = 0;
  ASSERT_EQ(f.driver.ComStatusBytes(1, lsr, msr), kComOk);
  EXPECT_EQ(lsr, kLsrFe | kLsrDr | kLsrThre | kLsrTemt);
  // The MSR's low nibble holds change bits, so only the upper nibble, the present CTS, DSR, RI and
  // DCD lines, is compared.
  EXPECT_EQ(msr & 0xF0, kMsrCts | kMsrDsr | kMsrDcd);
}

TEST(DriverFurther, PacingInTenthsRoundsHalfUp) {
  SerialFixture f;
  f.Open();
  struct Case {
    int tenths, ticks, value;
  };
  // Ticks are tenths times 18.2, rounded half up: 1 gives 1.82, so 2; 3 gives 5.46, so 5; 5 gives
  // 9.1, so 9; 100 gives 182. The value reads back as it was set.
  const Case cases[] = {{10, 18, 10}, {5, 9, 5},       {1, 2, 1},      {0, 0, 0},
                        {3, 5, 3},    {100, 182, 100}, {200, 108, 200}};
  for (const auto& c : cases) {
    ASSERT_EQ(f.driver.ComSetPacingTenths(1, c.tenths), kComOk);
    int ticks = -1, value = -1;
    ASSERT_EQ(f.driver.ComGetPacingTicks(1, ticks), kComOk);
    ASSERT_EQ(f.driver.ComGetPacingValue(1, value), kComOk);
    EXPECT_EQ(ticks, c.ticks) << c.tenths;  // 200 tenths: 364 ticks, low byte 108
    EXPECT_EQ(value, c.value) << c.tenths;
  }
  // Set directly, the tick count also keeps only its low byte: 0x105 reads back as 5.
  ASSERT_EQ(f.driver.ComSetPacingTicks(1, 0x105), kComOk);
  int ticks = 0;
  f.driver.ComGetPacingTicks(1, ticks);
  EXPECT_EQ(ticks, 5);
  ASSERT_EQ(f.driver.ComClose(1), kComOk);
  EXPECT_EQ(f.driver.ComGetPacingTicks(1, ticks), kComNotOpen);
}

TEST(DriverFurther, HasFifoAnswersAndLeavesTheFifoOff) {
  for (auto model : {pc::UartModel::k16450, pc::UartModel::k16550}) {
    pc::Machine machine(pc::MachineMode::kManual);
    sys::ExitRoutines routines;
    pc::Uart* uart = machine.AddUart(kCom1, 4, std::make_shared<line::TestLine>(), model);
    SerialDriver driver(machine, routines);
    EXPECT_EQ(driver.ComHasFifo(1), 0) << "not open";
    ASSERT_EQ(driver.ComOpen(1, 2400, 0, 1, 8), kComOk);
    // A 16550 answers -1 and a 16450 0; either way the open leaves the FIFO disabled.
    EXPECT_EQ(driver.ComHasFifo(1), model == pc::UartModel::k16550 ? -1 : 0);
    EXPECT_EQ(uart->Peek().fcrEnabled, 0);
  }
}

TEST(DriverFurther, DetectPortsProbesTheStandardOrPs2AddressesAndFindsASerialMouse) {
  SerialFixture f;
  f.machine.AddUart(kCom3, 4, std::make_shared<line::TestLine>());
  std::array<int16_t, 9> table;
  table.fill(7);
  // Without a mouse handler the result is 0. On this machine entries 5 to 8 keep the 7 they were
  // filled with, while the PS/2 case below writes all nine.
  EXPECT_EQ(f.driver.ComDetectPorts(table), 0) << "no mouse driver";
  EXPECT_EQ(table, (std::array<int16_t, 9>{0, -1, 0, -1, 0, 7, 7, 7, 7}));

  int mouseCalls = 0;
  pc::InterruptHandler mouse{[&](pc::Registers& regs) {
    ++mouseCalls;
    if (regs.ax == pc::kMouseGetInfo) regs.cx = 0x0203;  // serial mouse on IRQ 3
  }};
  f.machine.Vectors().Set(pc::kIntMouse, &mouse);
  // Model 0xF8 switches the probe to the PS/2 addresses, where a UART is added at 0x4228 on IRQ 3.
  f.machine.Bios().model = 0xF8;
  f.machine.AddUart(0x4228, 3, std::make_shared<line::TestLine>());
  table.fill(7);
  // The mouse driver is asked once; a serial mouse report gives 3 here, and the PS/2 mouse answer
  // below gives 0.
  EXPECT_EQ(f.driver.ComDetectPorts(table), 3);
  EXPECT_EQ(mouseCalls, 1);
  EXPECT_EQ(table, (std::array<int16_t, 9>{-1, -1, 0, 0, 0, 0, -1, 0, 0}));

  mouse.body = [](pc::Registers& regs) { regs.cx = 0x0405; };  // a PS/2 mouse
  EXPECT_EQ(f.driver.ComDetectPorts(table), 0);
}

TEST(DriverFurther, SettingsThatNeedNoOpenPort) {
  SerialFixture f;
  // Flow settings are kept for a handle that is not open and survive the open; the flow characters
  // need an open port.
  ASSERT_EQ(f.driver.ComXonXoffOn(1), kComOk);
  ASSERT_EQ(f.driver.ComSetXoffTimeout(1, 10), kComOk);
  ASSERT_EQ(f.driver.ComTransmitHoldOn(1), kComOk);
  ASSERT_EQ(f.driver.ComCtsFlowOn(1), kComOk);
  EXPECT_EQ(f.driver.ComSetFlowChars(1, 1, 2), kComNotOpen);
  f.Open();
  EXPECT_TRUE(f.Block().xonXoff) << "the open leaves the flow settings as they were";
  EXPECT_TRUE(f.Block().transmitHold);
  EXPECT_TRUE(f.Block().ctsFlow);
  EXPECT_EQ(f.Block().xoffTimeout, 10);
  // The shorter timeout applies.
  ASSERT_EQ(f.driver.ComCtsFlowOff(1), kComOk);
  ASSERT_EQ(f.driver.ComTransmitHoldOff(1), kComOk);
  // A received XOFF holds the transmit; with the 10-tick timeout the text waits 9 ticks and leaves
  // on the 10th.
  f.Inject("\x13");
  ASSERT_EQ(f.Send("soon"), kComOk);
  f.machine.Tick(9);
  EXPECT_EQ(f.line->TakeSent(), "");
  f.machine.Tick(1);
  EXPECT_EQ(f.line->TakeSent(), "soon");
}

TEST(DriverFurther, BiosAddressesComeFromTheDataArea) {
  SerialFixture f;
  f.machine.Bios().comBase = {0x3F8, 0, 0x3E8, 0};
  // The four BIOS data area entries come back as they are, zeros included.
  EXPECT_EQ(f.driver.ComBiosAddresses(), (std::array<uint16_t, 4>{0x3F8, 0, 0x3E8, 0}));
}

}  // namespace
}  // namespace lex::serial::testing
