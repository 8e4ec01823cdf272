// The per-slot PortControlBlock: the two rings, their counters, the UART's
// saved state and the flow-control settings. The main side and the interrupt
// side share it; every field is one indivisible byte or word (Shared<T>),
// as on the PC, and the ring bytes are published by the count that follows them.
// The ring counts and the sent count change only with the gate held, so
// either side may read them at any time and the service pass updates them
// with plain stores.
#pragma once
#include <array>
#include <atomic>
#include <cstdint>

namespace lex::serial {

// A byte or word that both sides read and write in single steps. Copying
// copies the value (the driver copies slot 1's block over slot 2's at start).
template <typename T>
class Shared {
 public:
  Shared(T value = T{}) : value_(value) {}  // NOLINT: reads like the plain field it models
  Shared(const Shared& other) : value_(other.Get()) {}
  Shared& operator=(const Shared& other) {
    Set(other.Get());
    return *this;
  }
  Shared& operator=(T value) {
    Set(value);
    return *this;
  }
  // A write publishes what was written before it (a ring's bytes before the
  // count); a read sees all of that. Nothing here needs more order than that,
  // and a full fence on every store would cost more than the service pass.
  operator T() const { return Get(); }  // NOLINT
  T Get() const { return value_.load(std::memory_order_acquire); }
  void Set(T value) { value_.store(value, std::memory_order_release); }
  T Exchange(T value) { return value_.exchange(value, std::memory_order_acq_rel); }
  T operator++() { return static_cast<T>(value_.fetch_add(1, std::memory_order_acq_rel) + 1); }
  T operator--() { return static_cast<T>(value_.fetch_sub(1, std::memory_order_acq_rel) - 1); }
  void operator+=(T delta) { value_.fetch_add(delta, std::memory_order_acq_rel); }
  void operator-=(T delta) { value_.fetch_sub(delta, std::memory_order_acq_rel); }

 private:
  std::atomic<T> value_;
};

constexpr int kDataAreaSize = 16384;
constexpr int kDefaultRingSize = 8192;
constexpr int kMinRingSize = 128;
constexpr int kUartRegisterCount = 6;               // registers 1..6 beside basePort
constexpr uint16_t kDefaultXoffTimeoutTicks = 546;  // 30 seconds
constexpr uint8_t kDefaultXonChar = 0x11;
constexpr uint8_t kDefaultXoffChar = 0x13;
constexpr uint16_t kBreakThresholdTicks = 3;

struct PortControlBlock {
  Shared<uint16_t> txRead{kDefaultRingSize};
  Shared<uint16_t> txWrite{kDefaultRingSize};
  Shared<uint16_t> rxRead{0};
  Shared<uint16_t> rxWrite{0};
  Shared<uint16_t> irq;
  Shared<uint16_t> tickCount;
  Shared<uint16_t> breakTicks;
  Shared<uint16_t> breakThreshold{kBreakThresholdTicks};
  Shared<uint16_t> idleTicks;
  Shared<uint16_t> pacingCountdown;
  Shared<uint16_t> retryCountdown;
  Shared<uint16_t> basePort;
  std::array<Shared<uint16_t>, kUartRegisterCount> regPort{};  // registers 1..6
  Shared<uint16_t> sentCount;
  Shared<uint16_t> txCount;
  Shared<uint16_t> rxCount;
  Shared<uint16_t> rxLast{kDefaultRingSize - 1};
  Shared<uint16_t> txLast{kDataAreaSize - 1};
  Shared<int16_t> baudCode;
  Shared<uint16_t> xoffTimeout{kDefaultXoffTimeoutTicks};
  Shared<uint16_t> xonXoffTicks;
  Shared<uint8_t> held;
  Shared<uint8_t> pacingTicks;
  Shared<uint8_t> pacingValue;
  Shared<uint8_t> breakErrors;
  Shared<uint8_t> framingErrors;
  Shared<uint8_t> parityErrors;
  Shared<uint8_t> overrunErrors;
  Shared<uint8_t> savedDll, savedDlm, savedIer, savedLcr, savedMcr;
  Shared<uint8_t> isOpen;
  Shared<uint8_t> parity;
  Shared<uint8_t> dataBits;
  Shared<uint8_t> stopBits;
  Shared<uint8_t> transmitHold;
  Shared<uint8_t> sending;
  Shared<uint8_t> ctsFlow;
  Shared<uint8_t> lsrSnapshot;
  Shared<uint8_t> msrSnapshot;
  Shared<uint8_t> xonXoff;
  Shared<uint8_t> xonChar{kDefaultXonChar};
  Shared<uint8_t> xoffChar{kDefaultXoffChar};
  Shared<uint8_t> xoffStopped;
  std::array<uint8_t, kDataAreaSize> data{};  // receive ring, then transmit ring
  Shared<uint16_t> rxStart{0};
  Shared<uint16_t> txStart{kDefaultRingSize};
  Shared<uint16_t> rxSize{kDefaultRingSize};
  Shared<uint16_t> txSize{kDefaultRingSize};

  // Register r (0..6) of the port: basePort, or regPort[r - 1].
  uint16_t RegisterAddress(int reg) const { return reg == 0 ? basePort.Get() : regPort[reg - 1].Get(); }
};

// The accepted baud codes and their divisor latch values.
struct BaudEntry {
  int16_t code;
  uint16_t divisor;
};
constexpr std::array<BaudEntry, 18> kBaudTable{{
    {50, 2304},
    {75, 1536},
    {110, 1047},
    {134, 859},
    {150, 768},
    {300, 384},
    {600, 192},
    {1200, 96},
    {1800, 64},
    {2000, 57},
    {2400, 48},
    {4800, 24},
    {9600, 12},
    {14400, 8},
    {19200, 6},
    {-384, 3},
    {-576, 2},
    {-1152, 1},
}};

// The divisor for a baud code, or 0 when the code is not in the table.
constexpr uint16_t DivisorFor(int16_t code) {
  for (const auto& entry : kBaudTable)
    if (entry.code == code) return entry.divisor;
  return 0;
}

}  // namespace lex::serial
