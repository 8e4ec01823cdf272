// The output fixture with a caller: a manual machine with a test line behind
// COM1, the driver open at 2400 bits per second, and a remote session. Every
// wait lets the machine move what the transmit ring holds.
#pragma once
#include <string>
#include <string_view>
#include <utility>

#include "tests/kit/output/output_fixture.h"
#include "tests/serial/serial_fixture.h"

namespace lex::testing {

struct RemoteFixture : OutputFixture {
  serial::testing::SerialFixture port;

  RemoteFixture() {
    port.Open();
    kit.driver = &port.driver;
    auto& s = kit.session;
    s.baudRate = 2400;
    s.commPort = 1;
    s.clearMode = ClearMode::kFormFeed;  // as the port opening leaves it
    everyWait = [this] { Drain(); };
  }
  // Lets the machine hand every queued byte to the line.
  void Drain() {
    int pass = 0;
    do port.machine.RunPending();
    while (port.TxQueued() > 0 && ++pass < 100'000);
    sent += port.line->TakeSent();
  }
  // What the caller received since the last look.
  std::string Received() {
    Drain();
    return std::exchange(sent, std::string());
  }
  // The transmit ring's size, as the driver has it now.
  int RingBytes() {
    int rx = 0, tx = 0;
    EXPECT_EQ(port.driver.ComGetBufferSizes(1, rx, tx), serial::kComOk);
    return tx;
  }
  // What the caller sends: bytes waiting in the receive ring.
  void CallerTypes(std::string_view bytes) { port.Inject(bytes); }
  // Queues bytes until the transmit ring holds `queued` of them (the driver
  // starts sending the first at once); returns everything queued.
  std::string FillRing(int queued) {
    std::string all;
    for (int free = queued - port.TxQueued(); free > 0; free = queued - port.TxQueued()) {
      std::string part = serial::testing::Pattern(static_cast<size_t>(free), all.size());
      EXPECT_EQ(port.driver.ComSend(1, part), serial::kComOk);
      all += part;
    }
    return all;
  }
  void HangUp() {
    port.line->SetDcd(false);
    port.machine.RunPending();
  }

  std::string sent;  // received by the caller and not looked at yet
};

}  // namespace lex::testing
