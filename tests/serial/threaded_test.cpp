// The machine thread running for real: bytes reach the main side, which
// waits on the machine's event descriptor, and a 16 MiB echo through the
// driver loses, repeats and reorders nothing.
#include <gtest/gtest.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <vector>

#include "kit/serial/line/stream_line.h"
#include "kit/system/event_wait.h"
#include "tests/serial/serial_fixture.h"

namespace lex::serial::testing {
namespace {

using Clock = std::chrono::steady_clock;
constexpr auto kGenerous = std::chrono::seconds(600);

struct ThreadedFixture {
  pc::Machine machine{pc::MachineMode::kThreaded};
  sys::ExitRoutines exitRoutines;
  std::shared_ptr<line::TestLine> line = std::make_shared<line::TestLine>();
  pc::Uart* uart = machine.AddUart(kCom1, 4, line);
  SerialDriver driver{machine, exitRoutines};

  // Blocks on the machine's descriptor until `done` holds; false on timeout.
  template <typename Done>
  bool WaitUntil(Done done, std::chrono::seconds limit = std::chrono::seconds(60)) {
    const auto deadline = Clock::now() + limit;
    pollfd event{machine.EventDescriptor(), POLLIN, 0};
    while (!done()) {
      if (Clock::now() > deadline) return false;
      poll(&event, 1, 1000);
      machine.DrainEvents();
    }
    return true;
  }
};

TEST(ThreadedMachine, ACallersBytesWakeTheMainSide) {
  ThreadedFixture f;
  ASSERT_EQ(f.driver.ComOpen(1, 2400, 0, 1, 8), kComOk);
  f.line->Inject("3\r");
  std::string got;
  // Take every waiting byte before sleeping again: a byte left in the ring
  // does not signal a second time.
  ASSERT_TRUE(f.WaitUntil([&] {
    std::string part;
    do {
      f.driver.ComReceive(1, 1, part);
      got += part;
    } while (!part.empty());
    return got.size() == 2;
  }));
  EXPECT_EQ(got, "3\r");
  ASSERT_EQ(f.driver.ComSend(1, "menu"), kComOk);
  EXPECT_TRUE(f.line->WaitForSent(4, std::chrono::seconds(60)));
  EXPECT_EQ(f.line->TakeSent(), "menu");

  f.line->SetDcd(false);
  ModemFlags flags;
  ASSERT_TRUE(f.WaitUntil([&] {
    f.driver.ComModemStatus(1, flags);
    return flags.dcd == 0;
  })) << "a hang-up reaches the snapshot";
}

// A main side that says when it waits: short bursts are collected and have
// gone out by the time it sleeps; a burst worth a write goes out while it is
// still producing.
TEST(ThreadedMachine, BurstsGoOutWhenTheMainSideWaitsOrWhenWorthAWrite) {
  ThreadedFixture f;
  ASSERT_EQ(f.driver.ComOpen(1, 2400, 0, 1, 8), kComOk);
  f.machine.BeforeMainWaits();  // from here on it is called before every wait
  for (const char* text : {"one ", "two ", "three"}) ASSERT_EQ(f.driver.ComSend(1, text), kComOk);
  f.machine.BeforeMainWaits();
  EXPECT_EQ(f.line->TakeSent(), "one two three");
  const std::string page(pc::Uart::kWorthAWrite + 100, 'p');
  ASSERT_EQ(f.driver.ComSend(1, page), kComOk);
  EXPECT_TRUE(f.line->WaitForSent(13 + page.size(), std::chrono::seconds(60)));
  EXPECT_EQ(f.line->TakeSent(), page);
}

// A main side that has said it tells the machine before waiting, then sends
// and does not wait: what it sent still reaches the line.
TEST(ThreadedMachine, AHeldBurstGoesOutWithoutTheMainSideWaiting) {
  ThreadedFixture f;
  ASSERT_EQ(f.driver.ComOpen(1, 2400, 0, 1, 8), kComOk);
  f.machine.BeforeMainWaits();
  ASSERT_EQ(f.driver.ComSend(1, "busy"), kComOk);
  EXPECT_TRUE(f.line->WaitForSent(4, std::chrono::seconds(60)));
  EXPECT_EQ(f.line->TakeSent(), "busy");
}

TEST(ThreadedMachine, PacedOutputMovesWithRealTicks) {
  ThreadedFixture f;
  ASSERT_EQ(f.driver.ComOpen(1, 2400, 0, 1, 8), kComOk);
  ASSERT_EQ(f.driver.ComSetPacingTicks(1, 2), kComOk);
  const uint64_t ticksBefore = f.machine.TicksDelivered();
  ASSERT_EQ(f.driver.ComSend(1, "abc"), kComOk);
  // Only the tick can release the second and third bytes.
  EXPECT_TRUE(f.line->WaitForSent(3, std::chrono::seconds(60)));
  EXPECT_EQ(f.line->TakeSent(), "abc");
  EXPECT_GE(f.machine.TicksDelivered() - ticksBefore, 4u);
}

TEST(ThreadedMachine, ProgramEndFromTheMainSideGivesEverythingBack) {
  ThreadedFixture f;
  const pc::InterruptHandler* tick = f.machine.Vectors().Get(pc::kIntUserTick);
  ASSERT_EQ(f.driver.ComOpen(1, 2400, 0, 1, 8), kComOk);
  ASSERT_EQ(f.driver.ComSend(1, std::string(5000, 'x')), kComOk);
  f.machine.Terminate(0);
  EXPECT_EQ(f.machine.Vectors().Get(pc::kIntUserTick), tick);
  EXPECT_FALSE(f.driver.NeedsTicks());
}

// The caller on a socket, and the main side waiting the way the door does:
// the machine's descriptor and the caller's line in one poll set.
struct SocketFixture {
  pc::Machine machine{pc::MachineMode::kThreaded};
  sys::ExitRoutines exitRoutines;
  int farEnd = -1;
  std::shared_ptr<line::StreamLine> line;
  SerialDriver driver{machine, exitRoutines};
  sys::PollWait wait;
  int linesTaken = 0;  // descriptors the main side's own wait found ready

  SocketFixture() {
    int ends[2];
    if (socketpair(AF_UNIX, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0, ends) != 0) return;
    farEnd = ends[1];
    std::string error;
    line = line::StreamLine::Create({.in = ends[0], .out = ends[0], .inSocket = true, .outSocket = true},
                                    nullptr, error);
    if (line) machine.AddUart(kCom1, 4, line);
    wait.AddDescriptor(machine.EventDescriptor());
    wait.onReady = [this](int) { machine.DrainEvents(); };
    wait.AddBeforeWait([this] { machine.BeforeMainWaits(); });
    wait.AddSource({[this](std::vector<pollfd>& fds) { machine.AddMainLinePolls(fds); },
                    [this](const pollfd& ready) {
                      ++linesTaken;
                      machine.OnMainLineReady(ready);
                    },
                    [this] { machine.AfterMainWaits(); }});
  }
  ~SocketFixture() {
    if (farEnd >= 0) close(farEnd);
  }
  bool Ready() const { return farEnd >= 0 && line; }
  std::string ReadFarEnd() {
    pollfd p{farEnd, POLLIN, 0};
    if (poll(&p, 1, 60'000) != 1) return "";
    char buffer[64];
    ssize_t n = read(farEnd, buffer, sizeof buffer);
    return n > 0 ? std::string(buffer, static_cast<size_t>(n)) : "";
  }
};

// A key reaches the driver on the main side's own wait, and its echo leaves
// from there: the gate is held here, so the machine thread cannot take the
// key, and nothing wakes the main side a second time for it.
TEST(ThreadedMachine, TheMainSidesOwnWaitTakesACallersKeyAndSendsItsEcho) {
  SocketFixture f;
  ASSERT_TRUE(f.Ready());
  ASSERT_EQ(f.driver.ComOpen(1, 2400, 0, 1, 8), kComOk);
  std::string got;
  {
    pc::GateLock gate(f.machine.Gate());
    f.machine.DrainEvents();
    ASSERT_EQ(write(f.farEnd, "7", 1), 1);
    f.wait.WaitForEvent(60'000);
    ASSERT_EQ(f.driver.ComReceive(1, 1, got), kComOk);
    pollfd signalled{f.machine.EventDescriptor(), POLLIN, 0};
    EXPECT_EQ(poll(&signalled, 1, 0), 0) << "the main side was signalled for a key it took itself";
  }
  EXPECT_EQ(f.linesTaken, 1);
  EXPECT_EQ(got, "7");
  ASSERT_EQ(f.driver.ComSend(1, got), kComOk);
  f.wait.WaitForEvent(0);
  EXPECT_EQ(f.ReadFarEnd(), "7");
}

// Keys keep coming while the main side is busy elsewhere (it looks only at
// the machine's descriptor, as a door computing between waits would not
// even do): a machine thread that left the line to the main side's last
// wait takes it back, so every key still reaches the driver.
TEST(ThreadedMachine, KeysReachAMainSideBusyBetweenItsWaits) {
  SocketFixture f;
  ASSERT_TRUE(f.Ready());
  ASSERT_EQ(f.driver.ComOpen(1, 2400, 0, 1, 8), kComOk);
  const auto deadline = Clock::now() + kGenerous;
  std::string got, part;
  for (char key = 'a'; key <= 'z'; ++key) {
    // A key while the main side waits: both threads may wake for it.
    ASSERT_EQ(write(f.farEnd, &key, 1), 1);
    while (got.size() < static_cast<size_t>(2 * (key - 'a') + 1) && Clock::now() < deadline) {
      f.wait.WaitForEvent(1000);
      ASSERT_EQ(f.driver.ComReceive(1, 2, part), kComOk);
      got += part;
    }
    // Then one while it is busy: only the machine thread can take it.
    const char upper = static_cast<char>(key - 'a' + 'A');
    ASSERT_EQ(write(f.farEnd, &upper, 1), 1);
    pollfd event{f.machine.EventDescriptor(), POLLIN, 0};
    while (got.size() < static_cast<size_t>(2 * (key - 'a') + 2) && Clock::now() < deadline) {
      poll(&event, 1, 1000);
      f.machine.DrainEvents();
      ASSERT_EQ(f.driver.ComReceive(1, 2, part), kComOk);
      got += part;
    }
    ASSERT_LT(Clock::now(), deadline) << "stuck after " << got;
  }
  EXPECT_EQ(got, "aAbBcCdDeEfFgGhHiIjJkKlLmMnNoOpPqQrRsStTuUvVwWxXyYzZ");
}

// The main side queues 16 MiB the way the output core does (waiting for room
// in the transmit ring), while the far end echoes every byte and the main side
// takes the echo as it goes. It also never has more in flight than the
// receive ring holds: an echo that outruns its reader is lost by design.
TEST(ThreadedMachine, SixteenMebibytesEchoArriveOnceInOrder) {
  ThreadedFixture f;
  f.line->SetEcho(true);
  f.line->SetKeepSent(false);
  ASSERT_EQ(f.driver.ComOpen(1, -1152, 0, 1, 8), kComOk);

  constexpr size_t kTotal = 16u << 20;
  constexpr size_t kPiece = 1000;
  auto expected = [](size_t i) { return static_cast<char>(i * 7 % 251); };
  std::string piece, got;
  size_t sent = 0, received = 0, wrong = 0;
  const auto deadline = Clock::now() + kGenerous;
  pollfd event{f.machine.EventDescriptor(), POLLIN, 0};
  while (received < kTotal) {
    ASSERT_LT(Clock::now(), deadline) << "sent " << sent << ", received " << received;
    f.machine.DrainEvents();
    bool progress = false;
    for (;;) {
      ASSERT_EQ(f.driver.ComReceive(1, 1024, got), kComOk);
      if (got.empty()) break;
      for (char c : got) wrong += c != expected(received++);
      progress = true;
    }
    if (sent < kTotal) {
      size_t n = std::min(kPiece, kTotal - sent);
      int justSent = 0, queued = 0;
      ASSERT_EQ(f.driver.ComSendStatus(1, justSent, queued), kComOk);
      if (queued + n <= kDefaultRingSize && (sent - received) + n <= kDefaultRingSize) {
        piece.resize(n);
        for (size_t i = 0; i < n; ++i) piece[i] = expected(sent + i);
        ASSERT_EQ(f.driver.ComSend(1, piece), kComOk);
        sent += n;
        progress = true;
      }
    }
    if (!progress) poll(&event, 1, 1000);
  }
  EXPECT_EQ(received, kTotal);
  EXPECT_EQ(wrong, 0u);
  EXPECT_EQ(f.line->SentTotal(), kTotal) << "nothing sent twice";
  ErrorCounts counts;
  ASSERT_EQ(f.driver.ComErrorCounts(1, counts), kComOk);
  EXPECT_EQ(counts.overruns, 0);
  int extra = 0;
  ASSERT_EQ(f.driver.ComReceiveCount(1, extra), kComOk);
  EXPECT_EQ(extra, 0);
}

}  // namespace
}  // namespace lex::serial::testing
