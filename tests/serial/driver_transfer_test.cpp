// Bytes through the rings and the UART: wrap-around, full rings, flow
// control, pacing, breaks and errors, the tick's watchdog, hold and release.
#include <gtest/gtest.h>

#include "tests/serial/serial_fixture.h"

namespace lex::serial::testing {
namespace {

using namespace uart;

TEST(DriverTransfer, SendAndReceiveWrapAroundTheRings) {
  SerialFixture f;
  f.Open();
  const std::string first = Pattern(6000), second = Pattern(6000, 3);
  // Each 6000-byte text fits the ring on its own, but together the 12000 bytes run past its end,
  // so draining them drives the read position across the wrap.
  ASSERT_EQ(f.Send(first), kComOk);
  ASSERT_EQ(f.Send(second), kComOk);
  EXPECT_EQ(f.line->TakeSent(), first + second);
  EXPECT_EQ(f.Block().txRead, kDefaultRingSize + 12000 - kDefaultRingSize) << "the read position wrapped";
  int sent = 0, queued = -1;
  ASSERT_EQ(f.driver.ComSendStatus(1, sent, queued), kComOk);
  // The count is compared as a 16-bit value; 12000 is under 65536, so the cast leaves it
  // unchanged.
  EXPECT_EQ(sent, static_cast<uint16_t>(12000));
  EXPECT_EQ(queued, 0);
  f.driver.ComSendStatus(1, sent, queued);
  EXPECT_EQ(sent, 0) << "read and cleared";

  // The first 6000 bytes are drained before the second 6000 arrive, so the ring never holds more
  // than 6000. The second batch is written from position 6000 on and crosses the end, stopping at
  // 6000 + 6000 minus the ring size.
  f.Inject(first);
  EXPECT_EQ(f.ReceiveAll(), first);
  f.Inject(second);
  EXPECT_EQ(f.Block().rxWrite, 12000 - kDefaultRingSize) << "the write position wrapped";
  EXPECT_EQ(f.ReceiveAll(), second);
}

TEST(DriverTransfer, ReceiveTakesAtMost1024AndNothingFromAnEmptyRing) {
  SerialFixture f;
  f.Open();
  // An empty ring yields an empty string, not an error.
  EXPECT_EQ(f.Receive(), "");
  f.Inject(Pattern(3000));
  // The 3000 waiting bytes are taken as 1024, then 1024, then 1. That leaves the byte at offset
  // 2048 as the one taken last and 3000 − 2049 = 951 still waiting.
  EXPECT_EQ(f.Receive(4000).size(), 1024u);
  EXPECT_EQ(f.Receive(-1).size(), 1024u) << "-1 is 65535 unsigned, cut to 1024";
  EXPECT_EQ(f.Receive(1), Pattern(3000).substr(2048, 1));
  EXPECT_EQ(f.RxCount(), 3000 - 2049);
}

TEST(DriverTransfer, ATextExactlyAsLongAsTheFreeSpaceIsQueuedAndOneMoreIsRefusedWhole) {
  SerialFixture f;
  f.Open();
  ASSERT_EQ(f.driver.ComTransmitHoldOn(1), kComOk);  // nothing drains
  // With transmit hold on, the 8000 bytes stay queued, which leaves 8192 − 8000 = 192 places free.
  ASSERT_EQ(f.Send(Pattern(8000)), kComOk);
  // An empty text is accepted and queues nothing.
  EXPECT_EQ(f.Send(""), kComOk);
  // 193 bytes is one more than the 192 free places, so the whole text is refused rather than cut
  // to fit.
  EXPECT_EQ(f.Send(std::string(193, 'x')), kComNoRoom);
  EXPECT_EQ(f.TxQueued(), 8000) << "a refused text queues none of itself";
  // Exactly 192 bytes fills the ring to its 8192 places.
  EXPECT_EQ(f.Send(std::string(192, 'y')), kComOk);
  EXPECT_EQ(f.TxQueued(), 8192);
  EXPECT_EQ(f.line->TakeSent(), "");
  ASSERT_EQ(f.driver.ComTransmitHoldOff(1), kComOk);
  f.machine.Tick(1);  // the blocked pass asked for a retry at the next tick
  // Everything queued leaves in order once the hold is lifted.
  EXPECT_EQ(f.line->TakeSent(), Pattern(8000) + std::string(192, 'y'));
}

TEST(DriverTransfer, The8193rdReceivedByteIsLostAndCounted) {
  SerialFixture f;
  f.Open();
  const std::string flood = Pattern(8193);
  // 8193 bytes arrive into a ring that holds 8192, so exactly one overrun is counted.
  f.Inject(flood);
  EXPECT_EQ(f.RxCount(), 8192);
  EXPECT_EQ(f.Errors().overruns, 1);
  EXPECT_EQ(f.ReceiveAll(), flood.substr(0, 8192)) << "the newest byte is the one lost";
}

TEST(DriverTransfer, CtsFlowSendsOnlyWhileCtsIsOnWhateverXoffOrHoldSay) {
  SerialFixture f;
  f.Open();
  // CTS flow, XON/XOFF and transmit hold are all switched on, so the test shows which of them
  // decides.
  ASSERT_EQ(f.driver.ComCtsFlowOn(1), kComOk);
  ASSERT_EQ(f.driver.ComXonXoffOn(1), kComOk);
  f.Inject("\x13");  // XOFF
  ASSERT_TRUE(f.Block().xoffStopped);
  ASSERT_EQ(f.driver.ComTransmitHoldOn(1), kComOk);
  ASSERT_EQ(f.Send("cts"), kComOk);
  EXPECT_EQ(f.line->TakeSent(), "cts") << "with CTS on, XOFF and hold are not consulted";

  f.line->SetCts(false);
  // RunPending delivers the modem-status change, so the driver has seen CTS drop before the next
  // text is queued.
  f.machine.RunPending();
  ASSERT_EQ(f.Send("wait"), kComOk);
  for (int tick = 0; tick < 5; ++tick) {
    f.machine.Tick(1);
    EXPECT_EQ(f.line->TakeSent(), "");
    EXPECT_EQ(f.Block().retryCountdown, 1) << "retried at every tick";
  }
  // A blocked pass waiting on CTS keeps the driver asking for ticks.
  EXPECT_TRUE(f.driver.NeedsTicks());
  f.line->SetCts(true);
  f.machine.RunPending();  // the modem-status interrupt runs a pass at once
  EXPECT_EQ(f.line->TakeSent(), "wait");
}

TEST(DriverTransfer, XonXoffStopsDropsAndResumes) {
  SerialFixture f;
  f.Open();
  ASSERT_EQ(f.driver.ComXonXoffOn(1), kComOk);
  // The two data bytes before the XOFF are stored; the XOFF itself stops the transmitter.
  f.Inject("ab\x13");
  EXPECT_EQ(f.Receive(), "ab") << "XOFF is not stored";
  ASSERT_EQ(f.Send("held back"), kComOk);
  EXPECT_EQ(f.line->TakeSent(), "");
  f.Inject("dropped");
  EXPECT_EQ(f.RxCount(), 0) << "bytes other than XON are dropped while stopped";
  f.Inject("\x11");
  f.machine.Tick(1);  // the blocked pass asked for a retry at the next tick
  EXPECT_EQ(f.line->TakeSent(), "held back");
  EXPECT_EQ(f.RxCount(), 0) << "the XON that resumes is not stored";
  f.Inject(
      "\x11"
      "c");
  EXPECT_EQ(f.Receive(),
            "\x11"
            "c")
      << "an XON while not stopped is data";

  ASSERT_EQ(f.driver.ComSetFlowChars(1, 'S' | 0x100, 'Q'), kComOk);  // low bytes
  // Injecting 'Q' stops the transmitter and injecting 'S' resumes it. So the first character
  // passed to ComSetFlowChars is the XON and the second is the XOFF, and the 0x100 bit on 'S'
  // plays no part.
  f.Inject("Q");
  EXPECT_TRUE(f.Block().xoffStopped);
  f.Inject("S");
  EXPECT_FALSE(f.Block().xoffStopped);
}

TEST(DriverTransfer, AnXoffLapsesAfter546Ticks) {
  SerialFixture f;
  f.Open();
  ASSERT_EQ(f.driver.ComXonXoffOn(1), kComOk);
  f.Inject("\x13");
  ASSERT_EQ(f.Send("late"), kComOk);
  // After 545 ticks the text is still held. On the 546th tick the XOFF lapses and the queued text
  // goes out within that same tick.
  f.machine.Tick(545);
  EXPECT_EQ(f.line->TakeSent(), "");
  EXPECT_TRUE(f.driver.NeedsTicks()) << "the XOFF countdown keeps the ticks coming";
  f.machine.Tick(1);
  EXPECT_EQ(f.line->TakeSent(), "late");
  EXPECT_FALSE(f.Block().xoffStopped);
}

TEST(DriverTransfer, SwitchingXonXoffOffResumesAStoppedTransmitter) {
  SerialFixture f;
  f.Open();
  ASSERT_EQ(f.driver.ComXonXoffOn(1), kComOk);
  f.Inject("\x13");
  ASSERT_EQ(f.Send("go"), kComOk);
  // Turning XON/XOFF off ends the stopped state; the queued text leaves at the following tick.
  ASSERT_EQ(f.driver.ComXonXoffOff(1), kComOk);
  f.machine.Tick(1);
  EXPECT_EQ(f.line->TakeSent(), "go");
}

TEST(DriverTransfer, PacedBytesLeaveThreeTicksApart) {
  SerialFixture f;
  f.Open();
  ASSERT_EQ(f.driver.ComSetPacingTicks(1, 3), kComOk);
  // The first byte leaves as soon as it is sent; each byte after it waits three ticks.
  ASSERT_EQ(f.Send("abc"), kComOk);
  std::string timeline = f.line->TakeSent();
  // Each tick adds what left, or a dot if nothing did: 'b' at tick 3, 'c' at tick 6, and dots at
  // ticks 1, 2, 4, 5 and 7. With the 'a' sent at the call first, this gives a..b..c.
  for (int tick = 1; tick <= 7; ++tick) {
    f.machine.Tick(1);
    std::string sent = f.line->TakeSent();
    timeline += sent.empty() ? "." : sent;
  }
  EXPECT_EQ(timeline, "a..b..c.");
}

TEST(DriverTransfer, ABreakHeldOnTheLineCountsOnceEveryThreeTicks) {
  SerialFixture f;
  f.Open();
  f.machine.Tick(3);
  int counted = 0;
  std::string pattern;
  for (int tick = 0; tick < 9; ++tick) {
    // A break is injected before every tick, as if the line stayed in break. Only the breaks at
    // iterations 0, 3 and 6 raise the count.
    f.line->InjectBreak();
    f.machine.RunPending();
    int now = f.Block().breakErrors;
    pattern += now > counted ? 'B' : '.';
    counted = now;
    f.machine.Tick(1);
  }
  EXPECT_EQ(pattern, "B..B..B..");
  EXPECT_EQ(f.RxCount(), 9) << "each break's 00h byte is stored like any other";
  EXPECT_EQ(f.Receive(), std::string(9, '\0'));

  // A framing error without the break bit restarts the wait.
  f.machine.Tick(3);
  // This framing error carries no break bit, so the break right after it goes uncounted and the
  // total stays at 3.
  f.line->InjectByte('f', line::kFramingError);
  f.line->InjectBreak();
  f.machine.RunPending();
  ErrorCounts counts = f.Errors();
  EXPECT_EQ(counts.breaks, 3);
  EXPECT_EQ(counts.framing, 1);
}

TEST(DriverTransfer, LineErrorsAreCountedAndReadAndCleared) {
  SerialFixture f;
  f.Open();
  // 'x' carries both the parity and the framing bit and is counted under each, which is why parity
  // and framing both reach 2.
  f.line->InjectByte('p', line::kParityError);
  f.line->InjectByte('f', line::kFramingError);
  f.line->InjectByte('o', line::kOverrunError);
  f.line->InjectByte('x', line::kParityError | line::kFramingError);
  f.machine.RunPending();
  ErrorCounts counts = f.Errors();
  EXPECT_EQ(counts.parity, 2);
  EXPECT_EQ(counts.framing, 2);
  EXPECT_EQ(counts.overruns, 1);
  EXPECT_EQ(counts.breaks, 0);
  counts = f.Errors();
  EXPECT_EQ(counts.parity + counts.framing + counts.overruns + counts.breaks, 0) << "zeros the second time";
  // Bytes with line errors are still stored, in arrival order.
  EXPECT_EQ(f.Receive(), "pfox");
}

TEST(DriverTransfer, ErrorCountersWrapAt256) {
  SerialFixture f;
  f.Open();
  // 257 parity errors leave the counter at 257 − 256 = 1.
  for (int i = 0; i < 257; ++i) f.line->InjectByte('p', line::kParityError);
  f.machine.RunPending();
  EXPECT_EQ(f.Errors().parity, 1);
}

TEST(DriverTransfer, ALostTransmitterInterruptIsPickedUpWithinTwoTicks) {
  SerialFixture f;
  f.Open();
  f.uart->SetBurstCapacity(1);                     // one byte in flight, like a bare 8250
  ASSERT_EQ(f.driver.ComSend(1, "abcd"), kComOk);  // the kick hands over "a"
  {
    // Under the gate lock, the THR-empty condition is raised, then read away through IIR, and its
    // IRQ 4 request is withdrawn, so no transmit interrupt reaches the driver.
    pc::GateLock lock(f.machine.Gate());
    f.uart->FlushOutput();                    // "a" leaves; THR empties and interrupts ...
    f.machine.In(kCom1 + kIir);               // ... but something else reads IIR first
    f.machine.Controller().CancelRequest(4);  // and the request never arrives
  }
  f.machine.RunPending();
  EXPECT_EQ(f.line->TakeSent(), "a");
  // The first tick after the loss sends nothing and only the second one does, so the recovery pass
  // comes on a two-tick spacing.
  f.machine.Tick(1);
  EXPECT_EQ(f.line->TakeSent(), "");
  f.machine.Tick(1);
  EXPECT_EQ(f.line->TakeSent(), "bcd") << "the watchdog's pass restarts the transmitter";
}

TEST(DriverTransfer, HoldLeavesTheUartAloneUntilRelease) {
  SerialFixture f;
  f.Open();
  ASSERT_EQ(f.driver.ComHold(1), kComOk);
  int held = 0;
  ASSERT_EQ(f.driver.ComGetHold(1, held), kComOk);
  EXPECT_EQ(held, 1);
  // Input, a carrier drop and output are all set up while the port is held.
  f.line->Inject("typed");
  f.line->SetDcd(false);
  ASSERT_EQ(f.driver.ComSend(1, "out"), kComOk);
  f.machine.RunPending();
  // Neither the pending interrupts nor four ticks move any data while the port is held.
  f.machine.Tick(4);
  EXPECT_EQ(f.RxCount(), 0);
  EXPECT_EQ(f.line->TakeSent(), "");
  EXPECT_EQ(f.line->Waiting(), 4u) << "the UART still holds everything";
  EXPECT_EQ(f.machine.Controller().InService(), 0u) << "interrupts are still acknowledged";
  ModemFlags flags;
  f.driver.ComModemStatus(1, flags);
  EXPECT_EQ(flags.dcd, 1) << "the values read before the hold";

  // Release takes effect at the following tick, which catches up on input, output and modem status
  // together.
  ASSERT_EQ(f.driver.ComRelease(1), kComOk);
  f.machine.RunPending();
  EXPECT_EQ(f.RxCount(), 0) << "nothing happens before the next tick";
  f.machine.Tick(1);
  EXPECT_EQ(f.Receive(), "typed");
  EXPECT_EQ(f.line->TakeSent(), "out");
  f.driver.ComModemStatus(1, flags);
  EXPECT_EQ(flags.dcd, 0) << "current again";
}

TEST(DriverTransfer, DtrAndRtsFollowTheirOperationsAtOnce) {
  SerialFixture f;
  f.Open();
  // Each switch leaves the other signal as it was: turning DTR off keeps RTS on.
  ASSERT_EQ(f.driver.ComDtrOff(1), kComOk);
  EXPECT_FALSE(f.line->Dtr());
  EXPECT_TRUE(f.line->Rts());
  ASSERT_EQ(f.driver.ComRtsOff(1), kComOk);
  EXPECT_FALSE(f.line->Rts());
  ASSERT_EQ(f.driver.ComDtrOn(1), kComOk);
  ASSERT_EQ(f.driver.ComRtsOn(1), kComOk);
  EXPECT_TRUE(f.line->Dtr());
  EXPECT_TRUE(f.line->Rts());
  ASSERT_EQ(f.driver.ComClose(1), kComOk);
  EXPECT_EQ(f.driver.ComDtrOn(1), kComOk) << "a closed port whose registers are known";
  EXPECT_TRUE(f.line->Dtr());
}

TEST(DriverTransfer, ModemStatusReportsCarrierChanges) {
  SerialFixture f;
  f.Open();
  f.line->SetDcd(false);
  // RunPending lets the modem-status interrupt record the carrier drop together with its delta
  // bit.
  f.machine.RunPending();
  ModemFlags flags;
  ASSERT_EQ(f.driver.ComModemStatus(1, flags), kComOk);
  EXPECT_EQ(flags.dcd, 0);
  EXPECT_EQ(flags.deltaDcd, 1);
  EXPECT_EQ(flags.cts, 1);
  EXPECT_EQ(flags.dsr, 1);
  f.machine.Tick(2);  // the watchdog's pass reads MSR again
  ASSERT_EQ(f.driver.ComModemStatus(1, flags), kComOk);
  // The watchdog's fresh MSR read shows no new change, so the delta bit now reads clear.
  EXPECT_EQ(flags.deltaDcd, 0);
}

TEST(DriverTransfer, AnIdlePortNeedsNoTicks) {
  SerialFixture f;
  f.Open();
  // Right after opening, with nothing queued or blocked, the driver asks for no ticks.
  EXPECT_FALSE(f.driver.NeedsTicks());
  ASSERT_EQ(f.driver.ComTransmitHoldOn(1), kComOk);
  ASSERT_EQ(f.Send("x"), kComOk);
  EXPECT_TRUE(f.driver.NeedsTicks()) << "queued output waits on the tick";
  ASSERT_EQ(f.driver.ComTransmitHoldOff(1), kComOk);
  f.machine.Tick(1);
  // Once the queue drains at the tick, the request for ticks ends.
  EXPECT_FALSE(f.driver.NeedsTicks());
}

}  // namespace
}  // namespace lex::serial::testing
