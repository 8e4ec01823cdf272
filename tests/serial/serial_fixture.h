// A manual machine (no thread, no real time) with a test line behind COM1
// (3F8h, IRQ 4) and a driver over it. Tests step the machine by hand.
#pragma once
#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "kit/serial/driver.h"
#include "kit/serial/line/test_line.h"
#include "kit/serial/pc/machine.h"
#include "kit/serial/pc/uart_registers.h"
#include "kit/system/program.h"

namespace lex::serial::testing {

constexpr uint16_t kCom1 = 0x3F8;
constexpr uint16_t kCom2 = 0x2F8;
constexpr uint16_t kCom3 = 0x3E8;

struct SerialFixture {
  pc::Machine machine{pc::MachineMode::kManual};
  sys::ExitRoutines exitRoutines;
  std::shared_ptr<line::TestLine> line = std::make_shared<line::TestLine>();
  pc::Uart* uart = machine.AddUart(kCom1, 4, line);
  SerialDriver driver{machine, exitRoutines};

  void Open(int handle = 1, int16_t baudCode = 2400) {
    ASSERT_EQ(driver.ComOpen(handle, baudCode, 0, 1, 8), kComOk);
    machine.RunPending();
    line->TakeSent();
  }
  PortControlBlock& Block(int handle = 1) { return driver.Block(driver.SlotOfHandle(handle)); }
  // Sends and lets the machine move every byte it can.
  int16_t Send(std::string_view text, int handle = 1) {
    int16_t status = driver.ComSend(handle, text);
    machine.RunPending();
    return status;
  }
  std::string Receive(int largest = 1024, int handle = 1) {
    std::string got;
    EXPECT_EQ(driver.ComReceive(handle, largest, got), kComOk);
    return got;
  }
  // Everything waiting in the receive ring, however many calls it takes.
  std::string ReceiveAll(int handle = 1) {
    std::string all;
    for (std::string part = Receive(1024, handle); !part.empty(); part = Receive(1024, handle)) all += part;
    return all;
  }
  void Inject(std::string_view bytes) {
    line->Inject(bytes);
    machine.RunPending();
  }
  int RxCount(int handle = 1) {
    int count = -1;
    EXPECT_EQ(driver.ComReceiveCount(handle, count), kComOk);
    return count;
  }
  int TxQueued(int handle = 1) {
    int sent = 0, queued = -1;
    EXPECT_EQ(driver.ComSendStatus(handle, sent, queued), kComOk);
    return queued;
  }
  ErrorCounts Errors(int handle = 1) {
    ErrorCounts counts;
    EXPECT_EQ(driver.ComErrorCounts(handle, counts), kComOk);
    return counts;
  }
  const pc::InterruptHandler* Vector(uint8_t number) { return machine.Vectors().Get(number); }
};

// Bytes 0..n-1 of a repeating, position-dependent pattern.
inline std::string Pattern(size_t n, size_t offset = 0) {
  std::string text(n, '\0');
  for (size_t i = 0; i < n; ++i) text[i] = static_cast<char>((i + offset) * 7 % 251);
  return text;
}

}  // namespace lex::serial::testing
