// The emulated PC on its own: the virtual UART's registers and side effects,
// the 8259s, the bus, the tick timing, and the DOS program calls.
#include "kit/serial/pc/machine.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <cerrno>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "kit/serial/line/test_line.h"
#include "kit/serial/pc/uart_registers.h"

namespace lex::serial::pc {
namespace {

using namespace uart;

struct UartBench {
  Pic pic;
  std::shared_ptr<line::TestLine> line = std::make_shared<line::TestLine>();
  Uart uart{line, IrqLine(pic, 4)};

  UartBench() { pic.Write(false, 1, 0x00); }  // all master lines unmasked
  uint8_t R(int reg) { return uart.Read(static_cast<uint16_t>(reg)); }
  void W(int reg, uint8_t value) { uart.Write(static_cast<uint16_t>(reg), value); }
  bool Requested() { return pic.Requests() & (1u << 4); }
};

TEST(VirtualUart, DivisorLatchSitsBehindDlabAndReachesTheLine) {
  UartBench b;
  // 03h asks for 8 data bits; with DLAB set, registers 0 and 1 are the divisor latch.
  b.W(kLcr, 0x03 | kLcrDlab);
  // Divisor 12: 115200 / 12 = 9600 bits per second.
  b.W(kDll, 0x0C);
  b.W(kDlm, 0x00);
  EXPECT_EQ(b.R(kDll), 0x0C);
  // Divisor writes stay in the latch; the line gets new parameters only when LCR is written with
  // DLAB clear.
  EXPECT_EQ(b.line->Parameters().bitsPerSecond, 0) << "applied only once DLAB is clear";
  b.W(kLcr, 0x1B);  // 8 data bits, even parity, 1 stop
  EXPECT_EQ(b.line->Parameters().bitsPerSecond, 9600);
  EXPECT_EQ(b.line->Parameters().dataBits, 8);
  EXPECT_EQ(b.line->Parameters().parity, line::Parity::kEven);
  b.W(kIer, 0x05);
  EXPECT_EQ(b.R(kIer), 0x05) << "with DLAB clear register 1 is IER again";
  EXPECT_EQ(b.uart.Peek().divisor, 12);
}

TEST(VirtualUart, InterruptIdentificationFollowsTheChipsPriorities) {
  UartBench b;
  // OUT2 must be on for the interrupt to reach the controller.
  b.W(kMcr, kMcrOut2);
  b.W(kIer, kIerAll);
  b.line->InjectByte('x', line::kFramingError);  // a received byte with a framing error
  b.line->SetCts(false);                         // a modem-status change
  // Line status outranks received data, which outranks THRE, then modem status.
  EXPECT_EQ(b.R(kIir), kIirLineStatus);
  EXPECT_EQ(b.R(kLsr) & (kLsrFe | kLsrDr), kLsrFe | kLsrDr);
  // Only the error bit clears on that read; data ready stays until RBR is read.
  EXPECT_EQ(b.R(kLsr) & kLsrFe, 0) << "LSR error bits clear on read";
  EXPECT_EQ(b.R(kIir), kIirReceivedData);
  EXPECT_EQ(b.R(kRbr), 'x');
  EXPECT_EQ(b.R(kIir), kIirTransmitterEmpty);
  // With THRE served, the CTS change made above is all that is left.
  EXPECT_EQ(b.R(kIir), kIirModemStatus) << "reading IIR cleared the THRE interrupt";
  uint8_t msr = b.R(kMsr);
  EXPECT_EQ(msr & kMsrDcts, kMsrDcts);
  EXPECT_EQ(msr & kMsrCts, 0);
  EXPECT_EQ(b.R(kMsr) & kMsrDeltaBits, 0) << "MSR delta bits clear on read";
  // Every source has been served.
  EXPECT_EQ(b.R(kIir), kIirNoInterrupt);
}

TEST(VirtualUart, WritingThrRearmsTheTransmitterInterruptAndFillsTheBurst) {
  UartBench b;
  b.W(kMcr, kMcrOut2);
  b.W(kIer, kIerEtbei);
  // An empty THR raises THRE as soon as the interrupt is enabled; reading IIR while it is reported
  // clears it.
  EXPECT_EQ(b.R(kIir), kIirTransmitterEmpty);
  EXPECT_EQ(b.R(kIir), kIirNoInterrupt);
  // The burst is the output held until FlushOutput hands it to the line.
  b.uart.SetBurstCapacity(2);
  b.W(kThr, 'a');
  EXPECT_EQ(b.R(kIir), kIirTransmitterEmpty) << "THR empties at once while the burst has room";
  b.W(kThr, 'b');
  EXPECT_EQ(b.R(kLsr) & (kLsrThre | kLsrTemt), 0) << "burst full: THR and transmitter busy";
  EXPECT_EQ(b.R(kIir), kIirNoInterrupt);
  // The whole burst reaches the line in one write, and FlushOutput returns its length.
  EXPECT_EQ(b.uart.FlushOutput(), 2u);
  EXPECT_EQ(b.line->TakeSent(), "ab");
  EXPECT_EQ(b.line->WriteCalls(), 1u) << "one write per burst";
  EXPECT_EQ(b.R(kLsr) & (kLsrThre | kLsrTemt), kLsrThre | kLsrTemt);
  EXPECT_EQ(b.R(kIir), kIirTransmitterEmpty) << "the drained burst raises THRE again";
}

// The driver sends each byte with MSR and LSR read, THR written and IIR
// read; a run of them worked out at once must leave the UART, the
// controller and the callbacks exactly as the accesses made one at a time.
TEST(VirtualUart, ASteadyRunIsTheAccessesMadeOneAtATime) {
  // Counts output callbacks and new controller requests, so two benches can be compared beyond
  // their registers.
  struct Side {
    UartBench b;
    int outputs = 0, requests = 0;
    Side() {
      b.uart.SetOnOutput([this] { ++outputs; });
      b.pic.onRequest = [this] { ++requests; };
    }
  };
  // setUp brings a bench into the state a case starts from; bytes is how many the driver then
  // sends.
  struct Case {
    const char* name;
    std::function<void(UartBench&)> setUp;
    size_t bytes;
  };
  // DTR, RTS and OUT2 on, with THRE and received-data interrupts enabled.
  const auto ready = [](UartBench& b) {
    b.W(kMcr, kMcrDtr | kMcrRts | kMcrOut2);
    b.W(kIer, kIerEtbei | kIerErbfi);
  };
  const std::vector<Case> cases = {
      {"the line requests anew", [&](UartBench& b) { ready(b), b.R(kIir), b.pic.CancelRequest(4); }, 40},
      {"its request latched already", [&](UartBench& b) { ready(b), b.R(kIir); }, 40},
      {"its line in service", [&](UartBench& b) { ready(b), b.pic.Acknowledge(), b.R(kIir); }, 40},
      {"another device holds the line high",
       [&](UartBench& b) { ready(b), b.pic.SetLevel(4, true), b.R(kIir), b.pic.CancelRequest(4); }, 40},
      {"without OUT2", [&](UartBench& b) { b.W(kMcr, kMcrDtr), b.W(kIer, kIerEtbei), b.R(kIir); }, 40},
      {"one byte, the burst empty", [&](UartBench& b) { ready(b), b.R(kIir); }, 1},
      {"a burst becoming worth a write",
       [&](UartBench& b) {
         ready(b);
         // Fills the burst to five bytes short of kWorthAWrite, so the 20 bytes that follow cross
         // that mark mid-run.
         for (size_t i = 0; i + 5 < Uart::kWorthAWrite; ++i) b.W(kThr, 'w');
         b.R(kMsr), b.R(kIir);
       },
       20},
      {"up to a full burst but one",
       [&](UartBench& b) {
         ready(b);
         // Capacity 8 with one byte in: the six sent leave the burst one short of full.
         b.uart.SetBurstCapacity(8);
         b.W(kThr, 'f');
         b.R(kIir);
       },
       6},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Two benches given the same setup: one driven access by access, the other in one steady run.
    Side one, run;
    c.setUp(one.b);
    c.setUp(run.b);
    std::string text;
    for (size_t i = 0; i < c.bytes; ++i) text += static_cast<char>('a' + i % 26);
    const auto* bytes = reinterpret_cast<const uint8_t*>(text.data());

    // Keeps the last MSR the driver read, which the steady run must report too.
    uint8_t msr = 0;
    for (uint8_t byte : text) {
      msr = one.b.R(kMsr);
      one.b.R(kLsr);
      one.b.W(kThr, byte);
      // IIR bit 0 clear means an interrupt is pending; each case must keep THRE pending after
      // every byte.
      ASSERT_EQ(one.b.R(kIir) & kIirNoInterrupt, 0) << "the driver goes on after every byte";
    }
    Uart::SteadySend steady{};
    // SteadySending says whether a run is possible and reports its room and the MSR the driver
    // would read.
    ASSERT_TRUE(run.b.uart.SteadySending(steady));
    ASSERT_GE(steady.room, c.bytes);
    EXPECT_EQ(steady.msr, msr);
    run.b.uart.SendSteady(bytes, c.bytes);

    EXPECT_EQ(run.b.uart.Activity(), one.b.uart.Activity());
    EXPECT_EQ(run.outputs, one.outputs);
    EXPECT_EQ(run.requests, one.requests);
    EXPECT_EQ(run.b.uart.Peek().interruptLine, one.b.uart.Peek().interruptLine);
    EXPECT_EQ(run.b.pic.Requests(), one.b.pic.Requests());
    EXPECT_EQ(run.b.pic.InService(), one.b.pic.InService());
    // IIR is read again after LSR and MSR, since the first read may clear THRE.
    for (int reg : {kIir, kLsr, kMsr, kIir}) EXPECT_EQ(run.b.R(reg), one.b.R(reg)) << "register " << reg;
    // Acknowledging both controllers must give the same line, or -1 for both.
    EXPECT_EQ(run.b.pic.Acknowledge(), one.b.pic.Acknowledge());
    // Both bursts are flushed so the bytes reach each line and can be compared.
    run.b.uart.FlushOutput();
    one.b.uart.FlushOutput();
    EXPECT_EQ(run.b.line->TakeSent(), one.b.line->TakeSent());
  }
}

TEST(VirtualUart, AHostEndThatTakesPartOfABurstKeepsTheRest) {
  UartBench b;
  // The line takes at most two bytes per write.
  b.line->SetWriteLimit(2);
  for (char c : std::string("hello")) b.W(kThr, static_cast<uint8_t>(c));
  // Five bytes flush as 2, 2 and 1; what the line refuses stays in the UART for the next flush.
  EXPECT_EQ(b.uart.FlushOutput(), 2u);
  EXPECT_EQ(b.uart.FlushOutput(), 2u);
  EXPECT_EQ(b.uart.FlushOutput(), 1u);
  EXPECT_FALSE(b.uart.HasOutput());
  EXPECT_EQ(b.line->TakeSent(), "hello");
}

TEST(VirtualUart, Out2GatesTheInterruptLine) {
  UartBench b;
  b.W(kMcr, kMcrDtr | kMcrRts);
  // Only the received-data interrupt is enabled.
  b.W(kIer, kIerErbfi);
  b.line->Inject("a");
  EXPECT_FALSE(b.Requested()) << "without OUT2 the IRQ never reaches the controller";
  // MCR is written whole, so DTR and RTS drop here; OUT2 alone opens the gate and the pending
  // request reaches the controller.
  b.W(kMcr, kMcrOut2);
  EXPECT_TRUE(b.Requested());
  EXPECT_EQ(b.pic.Acknowledge(), 4);
  // Reading RBR removes the only source, so the UART lowers its line.
  b.R(kRbr);
  EXPECT_FALSE(b.uart.Peek().interruptLine);
}

TEST(VirtualUart, BytesWaitInTheLineUntilRead) {
  UartBench b;
  b.line->Inject("abc");
  // The UART pulls the next byte from the line only once RBR is read.
  EXPECT_EQ(b.line->Waiting(), 2u) << "one byte sits in RBR, the rest wait in the line";
  std::string got;
  while (b.R(kLsr) & kLsrDr) got += static_cast<char>(b.R(kRbr));
  EXPECT_EQ(got, "abc");
  // Bytes left waiting in the line are never lost to an overrun.
  EXPECT_EQ(b.R(kLsr) & kLsrOe, 0) << "the UART never overruns on its own";
}

TEST(VirtualUart, InjectedErrorsAndBreaksShowInLsrWithTheirByte) {
  UartBench b;
  b.line->InjectByte('p', line::kParityError);
  b.line->InjectBreak();
  b.line->InjectByte('o', line::kOverrunError);
  // Each byte brings its own error bits into LSR, and reading RBR moves on to the next byte with
  // its bits.
  EXPECT_EQ(b.R(kLsr) & kLsrErrorBits, kLsrPe);
  EXPECT_EQ(b.R(kRbr), 'p');
  EXPECT_EQ(b.R(kLsr) & kLsrErrorBits, kLsrBi);
  EXPECT_EQ(b.R(kRbr), 0x00) << "a break delivers a 00h byte";
  EXPECT_EQ(b.R(kLsr) & kLsrErrorBits, kLsrOe);
  EXPECT_EQ(b.R(kRbr), 'o');
}

TEST(VirtualUart, LoopbackTurnsOutputsIntoInputsAndKeepsTheLineOut) {
  UartBench b;
  b.W(kMcr, kMcrDtr | kMcrRts);
  EXPECT_TRUE(b.line->Dtr());
  // DTR is left out of MCR here, and loopback also keeps the outputs off the line.
  b.W(kMcr, kMcrLoop | kMcrRts | kMcrOut1);
  EXPECT_FALSE(b.line->Dtr()) << "in loopback the outputs are inactive on the line";
  uint8_t msr = b.R(kMsr);
  // The high nibble of MSR: RTS shows as CTS and OUT1 as RI, with DSR and DCD following the clear
  // DTR and OUT2.
  EXPECT_EQ(msr & 0xF0, kMsrCts | kMsrRi) << "RTS -> CTS, OUT1 -> RI";
  b.W(kThr, 'L');
  EXPECT_EQ(b.R(kRbr), 'L');
  // A looped byte never reaches the burst or the host.
  EXPECT_FALSE(b.uart.HasOutput());
  b.W(kThr, '1');
  b.W(kThr, '2');
  EXPECT_EQ(b.R(kLsr) & kLsrOe, kLsrOe) << "a second byte over an unread one overruns";
  b.W(kMcr, kMcrDtr);
  EXPECT_TRUE(b.line->Dtr());
  // With loopback off, the high nibble shows the test line's own inputs: CTS, DSR and DCD on, RI
  // off.
  EXPECT_EQ(b.R(kMsr) & 0xF0, kMsrCts | kMsrDsr | kMsrDcd) << "the line's inputs again";
}

TEST(VirtualUart, FifoAnswersOnlyOnA16550) {
  for (auto model : {UartModel::k16450, UartModel::k16550}) {
    Pic pic;
    Uart uart(std::make_shared<line::TestLine>(), IrqLine(pic, 4), model);
    // Enables the FIFO with a 14-byte trigger; a 16450 has no FCR and ignores the write.
    uart.Write(kFcr, kFcrEnable | kFcrTrigger14);
    bool fifo = uart.Read(kIir) & kIirFifosEnabled;
    EXPECT_EQ(fifo, model == UartModel::k16550);
    // Writing 0 turns the FIFO off again, and the IIR bits with it.
    uart.Write(kFcr, 0);
    EXPECT_EQ(uart.Read(kIir) & kIirFifosEnabled, 0);
  }
}

TEST(VirtualUart, BreakAndModemControlReachTheLine) {
  UartBench b;
  b.W(kMcr, kMcrDtr | kMcrRts | kMcrOut2);
  EXPECT_TRUE(b.line->Dtr());
  EXPECT_TRUE(b.line->Rts());
  // The break bit in LCR holds the line in break until it is cleared.
  b.W(kLcr, kLcrBreak | 0x03);
  EXPECT_TRUE(b.line->BreakOn());
  b.W(kLcr, 0x03);
  EXPECT_FALSE(b.line->BreakOn());
  b.line->SetRi(true);
  // Clears the delta bits, so the next read shows only the edge that follows.
  b.R(kMsr);
  b.line->SetRi(false);
  EXPECT_EQ(b.R(kMsr) & kMsrTeri, kMsrTeri) << "RI going off is the trailing edge";
}

TEST(Bus, AbsentPortsFloatHighAndIgnoreWrites) {
  Machine machine(MachineMode::kManual);
  GateLock lock(machine.Gate());  // ports are reached with interrupts disabled
  // With no UART at 3F8h, reads give FFh and writes go nowhere.
  EXPECT_EQ(machine.In(0x3FD), 0xFF);
  machine.Out(0x3FB, 0x80);
  EXPECT_EQ(machine.In(0x3FB), 0xFF);
  ASSERT_NE(machine.AddUart(0x3F8, 4, std::make_shared<line::TestLine>()), nullptr);
  // With a UART present, LSR at 3FDh no longer reads all ones: the FIFO error bit is clear.
  EXPECT_EQ(machine.In(0x3FD) & kLsrFifoError, 0);
  // 3FCh lies within the eight ports 3F8h to 3FFh, so the second UART is refused.
  EXPECT_EQ(machine.AddUart(0x3FC, 3, std::make_shared<line::TestLine>()), nullptr) << "overlapping ports";
  machine.RemoveUart(0x3F8);
  EXPECT_EQ(machine.In(0x3FD), 0xFF);
}

TEST(Bus, AUartIsFoundWholeAndOnlyFromItsOwnBase) {
  Machine machine(MachineMode::kManual);
  GateLock lock(machine.Gate());
  Uart* uart = machine.AddUart(0x3F8, 4, std::make_shared<line::TestLine>());
  ASSERT_NE(uart, nullptr);
  struct Case {
    uint16_t base, span;
    bool found;
  };
  // Found only with the UART's own base and a span of 1 to 8; a base inside it, a span past its
  // end, a span of zero or another base gives nullptr.
  for (const Case& c :
       {Case{0x3F8, 8, true}, Case{0x3F8, 1, true}, Case{0x3F9, 7, false}, Case{0x3F8, 9, false},
        Case{0x2F8, 8, false}, Case{0x20, 2, false}, Case{0x3F8, 0, false}, Case{0xFFFF, 2, false}})
    EXPECT_EQ(machine.UartBehind(c.base, c.span), c.found ? uart : nullptr)
        << std::hex << c.base << " span " << std::dec << c.span;
  machine.RemoveUart(0x3F8);
  EXPECT_EQ(machine.UartBehind(0x3F8, 8), nullptr);
}

TEST(InterruptController, MasksPrioritiesAndEndOfInterrupt) {
  Pic pic;
  EXPECT_EQ(pic.Read(false, 1), 0xF8) << "as the BIOS leaves it";
  pic.SetLevel(4, true);
  EXPECT_EQ(pic.Acknowledge(), -1) << "line 4 is masked";
  // E8h clears bit 4 and keeps bit 3 set.
  pic.Write(false, 1, 0xE8);  // unmask 4
  pic.SetLevel(3, true);
  EXPECT_EQ(pic.Acknowledge(), 4) << "3 is still masked";
  pic.Write(false, 1, 0xE0);
  // The master still allows a higher-priority line while a lower one is in service, so 3 nests
  // above 4.
  EXPECT_EQ(pic.Acknowledge(), 3) << "3 outranks the 4 in service";
  pic.SetLevel(1, true);
  EXPECT_EQ(pic.Acknowledge(), 1);
  // A non-specific EOI ends the highest-priority line in service.
  pic.Write(false, 0, kPicEoi);  // ends 1, the highest in service
  EXPECT_EQ(pic.InService(), (1u << 3) | (1u << 4));
  pic.Write(false, 0, kPicEoi);
  pic.Write(false, 0, kPicEoi);
  EXPECT_EQ(pic.InService(), 0u);
}

TEST(InterruptController, SecondControllerLinesNeedBothAcknowledged) {
  Pic pic;
  pic.Write(true, 1, 0xFF & ~(1 << 3));  // unmask line 11
  pic.SetLevel(11, true);
  EXPECT_EQ(pic.Acknowledge(), 11);
  // A second-controller line puts both it and the master's cascade line in service.
  EXPECT_EQ(pic.InService(), (1u << 11) | (1u << kPicCascadeLine));
  // Dropping and raising the level makes a new edge, yet nothing is delivered while the cascade is
  // in service.
  pic.SetLevel(11, false);
  pic.SetLevel(11, true);
  EXPECT_EQ(pic.Acknowledge(), -1) << "the cascade is still in service";
  // The second controller needs its own EOI as well as the master's.
  pic.Write(true, 0, kPicEoi);
  pic.Write(false, 0, kPicEoi);
  EXPECT_EQ(pic.Acknowledge(), 11);
}

// Several requests at once go out in cascade order (0, 1, then the second
// controller's lines, then 3 to 7), one at a time while the one before is in
// service, and nothing on the second controller gets through while the cascade is masked.
TEST(InterruptController, SeveralRequestsGoOneAtATimeInCascadeOrder) {
  struct Case {
    const char* name;
    uint8_t masterMask, slaveMask;
    std::vector<int> raised, served;
  } cases[] = {
      {"second controller between 1 and 3", 0x00, 0x00, {5, 10, 3, 1}, {1, 10, 3, 5}},
      {"timer first", 0x00, 0x00, {4, 0}, {0, 4}},
      {"two on the second controller", 0x00, 0x00, {12, 9}, {9, 12}},
      {"cascade masked", 0x04, 0x00, {10, 4}, {4}},
      {"one masked on the second controller", 0x00, 0x02, {9, 11}, {11}},
  };
  for (const auto& c : cases) {
    Pic pic;
    pic.Write(false, 1, c.masterMask);
    pic.Write(true, 1, c.slaveMask);
    for (int line : c.raised) pic.SetLevel(line, true);
    std::vector<int> served;
    // Acknowledges until nothing is left, ending each line at once so the next can come through.
    for (int line = pic.Acknowledge(); line >= 0; line = pic.Acknowledge()) {
      served.push_back(line);
      EXPECT_EQ(pic.Acknowledge(), -1) << c.name << ": nothing while " << line << " is in service";
      if (line >= 8) pic.Write(true, 0, kPicEoi);
      pic.Write(false, 0, kPicEoi);
    }
    EXPECT_EQ(served, c.served) << c.name;
  }
}

TEST(InterruptController, ASharedLineRisesOnceAndFallsWhenAllLetGo) {
  Pic pic;
  pic.Write(false, 1, 0x00);
  pic.SetLevel(4, true);
  pic.SetLevel(4, true);
  EXPECT_EQ(pic.Acknowledge(), 4);
  pic.Write(false, 0, kPicEoi);
  // One lets go while the other still holds the level, so raising it again is no edge.
  pic.SetLevel(4, false);
  pic.SetLevel(4, true);
  EXPECT_EQ(pic.Acknowledge(), -1) << "the other device still holds it high: no edge";
  // Both let go; the next rise is a new edge.
  pic.SetLevel(4, false);
  pic.SetLevel(4, false);
  pic.SetLevel(4, true);
  EXPECT_EQ(pic.Acknowledge(), 4);
}

TEST(TickTiming, FollowsThePitRatioWithoutDrift) {
  // Ticks run at 1193182 / 65536 per second, about 18.2: one second gives 18 and ten seconds give
  // 182, counted from zero so the fractions never drift.
  EXPECT_EQ(TickTiming::TicksIn(1'000'000'000), 18u);
  EXPECT_EQ(TickTiming::TicksIn(10'000'000'000), 182u);
  EXPECT_EQ(TickTiming::TicksIn(3600ull * 1'000'000'000), 65543u);  // 3600 * 1193182 / 65536
  // StartOfTick(1) is the first nanosecond at which one tick has passed; 65536 / 1193182 seconds
  // is 54,925,401.x ns, so it rounds up.
  EXPECT_EQ(TickTiming::StartOfTick(1), 54'925'402u);
  // Each start must be exact: at it the count is the tick, one nanosecond before it is one less.
  // 1,573,040 is the BIOS count for a whole day.
  for (uint64_t tick : {1ull, 2ull, 19ull, 546ull, 1'573'040ull}) {
    EXPECT_EQ(TickTiming::TicksIn(TickTiming::StartOfTick(tick)), tick);
    EXPECT_EQ(TickTiming::TicksIn(TickTiming::StartOfTick(tick) - 1), tick - 1);
  }
}

TEST(ManualMachine, TicksReachTheUserTickVector) {
  Machine machine(MachineMode::kManual);
  int ticks = 0;
  InterruptHandler hook{[&](Registers&) { ++ticks; }};
  // Each tick reaches whatever handler sits at the user tick vector.
  machine.Vectors().Set(kIntUserTick, &hook);
  machine.Tick(5);
  EXPECT_EQ(ticks, 5);
  EXPECT_EQ(machine.TicksDelivered(), 5u);
  // The tick's controller line is ended after every tick, so none stays in service.
  EXPECT_EQ(machine.Controller().InService(), 0u) << "the BIOS acknowledged each tick";
}

TEST(ManualMachine, DosSetsAndGetsVectorsAndEndsPrograms) {
  Machine machine(MachineMode::kManual);
  InterruptHandler mine{[](Registers&) {}};
  Registers set;
  // DOS function 25h sets vector AL (60h); function 35h reads it back.
  set.ax = 0x2560;
  set.vector = &mine;
  machine.Int(kIntDos, set);
  Registers get;
  get.ax = 0x3560;
  machine.Int(kIntDos, get);
  EXPECT_EQ(get.vector, &mine);

  bool childRan = false;
  // Execute runs the child at once and returns when it ends.
  machine.Execute([&] { childRan = true; });
  EXPECT_TRUE(childRan);
  EXPECT_FALSE(machine.ProgramTerminated()) << "the child's end returns to the parent";
  // Only Terminate ends the program and sets its exit code.
  machine.Terminate(3);
  EXPECT_TRUE(machine.ProgramTerminated());
  EXPECT_EQ(machine.ExitCode(), 3);
}

TEST(ManualMachine, ModelQueryAnswersFromTheBiosData) {
  Machine machine(MachineMode::kManual);
  machine.Bios().model = 0xFA;
  machine.Bios().submodel = 0x00;
  Registers regs;
  // Function C0h of the BIOS configuration call; on success the carry is clear and BX holds the
  // model in its high byte and the submodel in its low byte: FAh and 00h give FA00h.
  regs.ax = 0xC000;
  machine.Int(kIntBiosConfig, regs);
  EXPECT_FALSE(regs.carry);
  EXPECT_EQ(regs.bx, 0xFA00);
  // Without configuration support the call sets carry.
  machine.Bios().configurationSupported = false;
  regs.ax = 0xC000;
  machine.Int(kIntBiosConfig, regs);
  EXPECT_TRUE(regs.carry);
}

// Out of descriptors, the threaded machine says why and never starts a thread
// it could neither wake nor stop: its destruction returns at once. The first
// or the second descriptor is refused, as the system refuses them.
int gGranted = 0;
// Hands out a real descriptor while gGranted is above zero, counting it down, then fails with
// EMFILE.
int GrantThenRefuse(unsigned int, int) {
  if (gGranted-- > 0) return dup(0);
  errno = EMFILE;
  return -1;
}

TEST(ThreadedMachine, RefusedDescriptorsAreAFailureWithTheReason) {
  // 0 refuses the first descriptor, 1 the second.
  for (int granted : {0, 1}) {
    SCOPED_TRACE(granted);
    gGranted = granted;
    Machine machine(MachineMode::kThreaded, GrantThenRefuse);
    // The reason is the EMFILE message after a fixed prefix.
    EXPECT_EQ(machine.failure(), "cannot create an event descriptor: Too many open files");
    // Stop must return at once, since no thread was started.
    machine.Stop();
  }
  // With the default descriptor source the machine starts with no failure.
  Machine fine(MachineMode::kThreaded);
  EXPECT_EQ(fine.failure(), "");
}

}  // namespace
}  // namespace lex::serial::pc
