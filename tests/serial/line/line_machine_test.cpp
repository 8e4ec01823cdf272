// A host line behind the running machine: the machine thread waits on the
// line's descriptor, and the driver sees the caller's bytes and carrier.
#include <gtest/gtest.h>

#include "kit/serial/driver.h"
#include "kit/serial/line/line_factory.h"
#include "kit/serial/pc/machine.h"
#include "kit/system/program.h"
#include "tests/serial/line/line_harness.h"

namespace lex::serial::line {
namespace {

using namespace testing;

// Waits on the machine's events until `done` holds; false on timeout.
bool WaitFor(pc::Machine& machine, const std::function<bool()>& done) {
  auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(kTimeoutMs);
  while (!done()) {
    int left = MsLeft(deadline);
    if (left == 0) return false;
    pollfd p{machine.EventDescriptor(), POLLIN, 0};
    poll(&p, 1, left);
    machine.DrainEvents();
  }
  return true;
}

TEST(LineOnTheMachine, TheDriverTalksToTheCallerThroughASocket) {
  pc::Machine machine(pc::MachineMode::kThreaded);
  sys::ExitRoutines exitRoutines;
  SerialDriver driver(machine, exitRoutines);
  FdPair pair = SocketPair();
  OpenedLine opened = OpenCallerLine(1, "fd:" + std::to_string(pair.a) + ",telnet");
  ASSERT_TRUE(opened.line) << opened.error;
  ASSERT_NE(machine.AddUart(0x3F8, 4, opened.line), nullptr);
  ASSERT_EQ(driver.ComOpen(1, 2400, 0, 1, 8), kComOk);
  EXPECT_EQ(ReadPeer(pair.b, 15).size(), 15u);  // the telnet offer

  WritePeer(pair.b, "3\r\n");
  int count = 0;
  EXPECT_TRUE(WaitFor(machine, [&] { return driver.ComReceiveCount(1, count) == kComOk && count == 2; }));
  std::string got;
  EXPECT_EQ(driver.ComReceive(1, 255, got), kComOk);
  EXPECT_EQ(got, "3\r");

  EXPECT_EQ(driver.ComSend(1, "Article 3\r\n"), kComOk);
  EXPECT_EQ(ReadPeer(pair.b, 11), "Article 3\r\n");

  ModemFlags flags;
  ASSERT_EQ(driver.ComModemStatus(1, flags), kComOk);
  EXPECT_EQ(flags.dcd, 1);
  FdPair::Close(pair.b);
  EXPECT_TRUE(WaitFor(machine, [&] { return driver.ComModemStatus(1, flags) == kComOk && flags.dcd == 0; }));
  EXPECT_EQ(flags.cts, 1);
  EXPECT_EQ(driver.ComClose(1), kComOk);
}

}  // namespace
}  // namespace lex::serial::line
