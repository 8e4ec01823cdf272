// Taking over and giving back: IRQ lines shared by two ports, the DOS hooks,
// program end with and without ComClose, child programs, INT 1Ch protection.
#include <gtest/gtest.h>

#include "tests/serial/serial_fixture.h"

namespace lex::serial::testing {
namespace {

using namespace uart;

// COM1 (3F8h) and handle 3 (3E8h) both on IRQ 4.
struct SharedIrqFixture : SerialFixture {
  // The line behind the second UART, checked separately from the fixture's COM1 line.
  std::shared_ptr<line::TestLine> line3 = std::make_shared<line::TestLine>();
  // Registered on IRQ 4, the same line as COM1, so both ports share one vector.
  SharedIrqFixture() { machine.AddUart(kCom3, 4, line3); }
};

TEST(DriverVectors, TwoPortsOnOneLineAreServedInOpeningOrderAndTheVectorStaysUntilTheLast) {
  SharedIrqFixture f;
  const pc::InterruptHandler* original = f.Vector(pc::IrqVector(4));
  f.Open(3);
  // Handle 3 opens first, so its slot is listed first on the line.
  f.Open(1);
  EXPECT_EQ(f.driver.IrqUsers(4), 2);
  EXPECT_EQ(f.driver.IrqPort(4, 0), f.driver.SlotOfHandle(3));
  EXPECT_EQ(f.driver.IrqPort(4, 1), f.driver.SlotOfHandle(1));

  // One edge on the shared line; both ports are served by the one interrupt.
  f.line3->Inject("three");
  // Data waits on both UARTs before a single IRQ 4 request runs, so one interrupt has to serve
  // both ports.
  f.line->Inject("one");
  EXPECT_EQ(f.machine.Controller().Requests() & (1u << 4), 1u << 4);
  f.machine.RunPending();
  EXPECT_EQ(f.Receive(1024, 3), "three");
  EXPECT_EQ(f.Receive(1024, 1), "one");

  ASSERT_EQ(f.driver.ComClose(3), kComOk);
  EXPECT_EQ(f.driver.IrqUsers(4), 1);
  EXPECT_EQ(f.driver.IrqPort(4, 0), f.driver.SlotOfHandle(1)) << "the later entry moved up";
  // -1 marks the entry freed at the end of the list.
  EXPECT_EQ(f.driver.IrqPort(4, 1), -1);
  EXPECT_NE(f.Vector(pc::IrqVector(4)), original) << "one port still uses the line";
  f.Inject("still served");
  EXPECT_EQ(f.Receive(), "still served");

  ASSERT_EQ(f.driver.ComClose(1), kComOk);
  // The last close hands back the vector found before the first open.
  EXPECT_EQ(f.Vector(pc::IrqVector(4)), original);
}

TEST(DriverVectors, ClosingTheFirstOpenedPortFirstStillGivesBackTheOriginalVector) {
  SharedIrqFixture f;
  const pc::InterruptHandler* original = f.Vector(pc::IrqVector(4));
  f.Open(1);
  f.Open(3);  // finds the driver's own entry on the line
  // Closing in opening order still restores the original, because the vector stays hooked while
  // any port uses the line.
  ASSERT_EQ(f.driver.ComClose(1), kComOk);
  ASSERT_EQ(f.driver.ComClose(3), kComOk);
  EXPECT_EQ(f.Vector(pc::IrqVector(4)), original);
}

TEST(DriverVectors, TheVectorGivenBackIsTheOneFoundAtTheVeryFirstOpen) {
  SerialFixture f;
  const pc::InterruptHandler* original = f.Vector(pc::IrqVector(4));
  f.Open();
  ASSERT_EQ(f.driver.ComClose(1), kComOk);
  pc::InterruptHandler later{[](pc::Registers&) {}};
  // Another handler takes the vector between the two opens. The second close still restores the
  // vector from before the very first open, not this one.
  f.machine.Vectors().Set(pc::IrqVector(4), &later);  // someone else hooks the line meanwhile
  f.Open();
  ASSERT_EQ(f.driver.ComClose(1), kComOk);
  EXPECT_EQ(f.Vector(pc::IrqVector(4)), original);
}

TEST(DriverVectors, AReopenOnAnotherIrqGivesThatLineItsOwnVectorBack) {
  SerialFixture f;
  const pc::InterruptHandler* irq4 = f.Vector(pc::IrqVector(4));
  const pc::InterruptHandler* irq3 = f.Vector(pc::IrqVector(3));
  f.Open();
  ASSERT_EQ(f.driver.ComClose(1), kComOk);
  // Moving handle 1 to IRQ 3 makes the reopen hook that line instead of IRQ 4.
  ASSERT_EQ(f.driver.ComSetAddress(1, kCom1, 3), kComOk);
  f.Open();
  EXPECT_EQ(f.driver.IrqUsers(3), 1);
  ASSERT_EQ(f.driver.ComClose(1), kComOk);
  // Both lines end up with the vectors they had at the start.
  EXPECT_EQ(f.Vector(pc::IrqVector(3)), irq3);
  EXPECT_EQ(f.Vector(pc::IrqVector(4)), irq4);
}

TEST(DriverVectors, IrqLinesOnTheSecondControllerAreUnmaskedAndAcknowledgedThere) {
  SerialFixture f;
  auto line10 = std::make_shared<line::TestLine>();
  // A UART on IRQ 10, which belongs to the second interrupt controller.
  f.machine.AddUart(0x2E8, 10, line10);
  ASSERT_EQ(f.driver.ComSetAddress(4, 0x2E8, 10), kComOk);
  f.Open(4);
  // Opening clears mask bit 10 and hooks vector 72h; IRQs 8 to 15 start at 70h.
  EXPECT_EQ(f.machine.Controller().Masks() & (1u << 10), 0u);
  EXPECT_NE(f.Vector(0x72), nullptr);
  line10->Inject("high");
  f.machine.RunPending();
  EXPECT_EQ(f.Receive(1024, 4), "high");
  EXPECT_EQ(f.machine.Controller().InService(), 0u) << "both controllers acknowledged";
  // A second batch shows the end-of-interrupt let the line raise again.
  line10->Inject("again");
  f.machine.RunPending();
  EXPECT_EQ(f.Receive(1024, 4), "again");
  ASSERT_EQ(f.driver.ComClose(4), kComOk);
  // Closing sets mask bit 10 again.
  EXPECT_EQ(f.machine.Controller().Masks() & (1u << 10), 1u << 10);
}

struct DosVectors {
  // A snapshot of the five vectors the driver takes over, compared as a whole by operator==.
  const pc::InterruptHandler *tick, *terminate, *dos, *idle, *irq4;
  explicit DosVectors(SerialFixture& f)
      : tick(f.Vector(pc::kIntUserTick)),
        terminate(f.Vector(pc::kIntTerminate)),
        dos(f.Vector(pc::kIntDos)),
        idle(f.Vector(pc::kIntDosIdle)),
        irq4(f.Vector(pc::IrqVector(4))) {}
  bool operator==(const DosVectors& o) const {
    return tick == o.tick && terminate == o.terminate && dos == o.dos && idle == o.idle && irq4 == o.irq4;
  }
};

TEST(DriverVectors, TheFirstOpenTakesOverTheDosVectorsAndTheProgramsEndGivesAllBackWithoutComClose) {
  SerialFixture f;
  {
    pc::GateLock lock(f.machine.Gate());
    // DTR is set before opening, so the test can check that the program's end puts MCR back to
    // this value.
    f.machine.Out(kCom1 + kMcr, kMcrDtr);
  }
  const DosVectors before(f);
  f.Open();
  const DosVectors taken(f);
  EXPECT_NE(taken.tick, before.tick);
  EXPECT_NE(taken.terminate, before.terminate);
  EXPECT_NE(taken.dos, before.dos);
  EXPECT_NE(taken.idle, before.idle);
  EXPECT_NE(taken.irq4, before.irq4);

  // Ending the program without ComClose must still uninstall everything.
  f.machine.Terminate(0);  // INT 21h 4Ch, no ComClose
  EXPECT_TRUE(f.machine.ProgramTerminated()) << "the call was passed on";
  EXPECT_TRUE(DosVectors(f) == before);
  EXPECT_EQ(f.uart->Peek().mcr, kMcrDtr) << "the UART as found";
  EXPECT_EQ(f.uart->Peek().ier, 0);
  EXPECT_EQ(f.driver.SlotOfHandle(1), -1) << "every handle unbound";
  EXPECT_EQ(f.driver.IrqUsers(4), 0);
  EXPECT_EQ(f.driver.Block(0).basePort, 0) << "the block that was bound has its base reset";

  // A later open takes everything over again.
  f.Open();
  // Reopening hooks the same handlers as the first time.
  EXPECT_TRUE(DosVectors(f) == taken);
}

TEST(DriverVectors, TheExitRoutineAndInt20hAlsoUninstall) {
  {
    SerialFixture f;
    const DosVectors before(f);
    f.Open();
    // The registered exit routine alone restores every vector.
    f.exitRoutines.RunAll();
    EXPECT_TRUE(DosVectors(f) == before);
  }
  {
    SerialFixture f;
    const DosVectors before(f);
    f.Open();
    pc::Registers regs;
    // INT 20h uninstalls the driver and still ends the program.
    f.machine.Int(pc::kIntTerminate, regs);
    EXPECT_TRUE(DosVectors(f) == before);
    EXPECT_TRUE(f.machine.ProgramTerminated());
  }
}

TEST(DriverVectors, AChildsEndOnlyLowersExecDepth) {
  SerialFixture f;
  f.Open();
  const DosVectors taken(f);
  int depthInChild = -1;
  // Execute runs the lambda as a child program. The depth is 1 inside and back to 0 after, while
  // the driver's vectors stay hooked and output still flows.
  f.machine.Execute([&] {
    depthInChild = f.driver.ExecDepth();
    ASSERT_EQ(f.Send("from the shell"), kComOk) << "the driver stays in place for the child";
  });
  EXPECT_EQ(depthInChild, 1);
  EXPECT_EQ(f.driver.ExecDepth(), 0);
  EXPECT_TRUE(DosVectors(f) == taken);
  EXPECT_FALSE(f.machine.ProgramTerminated());
  EXPECT_EQ(f.line->TakeSent(), "from the shell");

  // A child that DOS cannot start leaves no depth behind.
  pc::Registers exec;
  // A bare exec request fails with carry set. The depth must not stay raised, or the later
  // Terminate would be treated as a child's end.
  exec.ax = pc::kDosExecute;
  f.machine.Int(pc::kIntDos, exec);
  EXPECT_TRUE(exec.carry);
  EXPECT_EQ(f.driver.ExecDepth(), 0);
  f.machine.Terminate(0);
  EXPECT_FALSE(f.driver.Block(0).isOpen) << "so the program's own end still uninstalls";
}

TEST(DriverVectors, TheProgramCannotUnhookTheTickWhileTheDriverIsInPlace) {
  SerialFixture f;
  f.Open();
  const pc::InterruptHandler* ours = f.Vector(pc::kIntUserTick);
  pc::InterruptHandler other{[](pc::Registers&) {}};
  auto setTick = [&] {
    pc::Registers regs;
    regs.ax = pc::kDosSetTickVector;
    regs.vector = &other;
    // Carry starts set, so a cleared carry shows the call was answered as done.
    regs.carry = true;
    f.machine.Int(pc::kIntDos, regs);
    return regs.carry;
  };
  EXPECT_FALSE(setTick()) << "reported as done";
  EXPECT_EQ(f.Vector(pc::kIntUserTick), ours) << "but nothing changed";

  // A child's request is passed on.
  f.machine.Execute([&] { setTick(); });
  EXPECT_EQ(f.Vector(pc::kIntUserTick), &other);
  // The driver's handler is put back before uninstalling.
  f.machine.Vectors().Set(pc::kIntUserTick, ours);

  // Once uninstalled, the request goes through.
  f.driver.UninstallDriver();
  setTick();
  EXPECT_EQ(f.Vector(pc::kIntUserTick), &other);
}

TEST(DriverVectors, TheTickChainsToThePreviousHandler) {
  SerialFixture f;
  int previousTicks = 0;
  pc::InterruptHandler previous{[&](pc::Registers&) { ++previousTicks; }};
  f.machine.Vectors().Set(pc::kIntUserTick, &previous);
  f.Open();
  // Each of the four ticks reaches both the driver's counter and the previous handler.
  f.machine.Tick(4);
  EXPECT_EQ(previousTicks, 4);
  EXPECT_EQ(f.Block().tickCount, 4);
}

TEST(DriverVectors, TheIdleHookPassesCallsOn) {
  SerialFixture f;
  int idleCalls = 0;
  pc::InterruptHandler previous{[&](pc::Registers&) { ++idleCalls; }};
  f.machine.Vectors().Set(pc::kIntDosIdle, &previous);
  f.Open();
  pc::Registers regs;
  // The call goes through the driver's hook and on to the previous handler exactly once.
  f.machine.Int(pc::kIntDosIdle, regs);
  EXPECT_NE(f.Vector(pc::kIntDosIdle), &previous);
  EXPECT_EQ(idleCalls, 1);
}

TEST(DriverVectors, DestroyingTheDriverGivesEverythingBack) {
  pc::Machine machine(pc::MachineMode::kManual);
  sys::ExitRoutines routines;
  machine.AddUart(kCom1, 4, std::make_shared<line::TestLine>());
  const pc::InterruptHandler* tick = machine.Vectors().Get(pc::kIntUserTick);
  {
    // The driver is opened inside a scope so its destructor runs before the checks.
    SerialDriver driver(machine, routines);
    ASSERT_EQ(driver.ComOpen(1, 2400, 0, 1, 8), kComOk);
  }
  EXPECT_EQ(machine.Vectors().Get(pc::kIntUserTick), tick);
  // After the driver is gone, ticks reach only the restored handler.
  machine.Tick(3);
  routines.RunAll();  // the exit routine of a driver that is gone does nothing
}

}  // namespace
}  // namespace lex::serial::testing
