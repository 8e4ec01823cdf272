// The emulated PC's interrupt plumbing: the registers a software interrupt
// passes, the 256-entry vector table, and the interrupt gate ("interrupts
// disabled" is one lock: handlers run holding it).
#pragma once
#include <array>
#include <atomic>
#include <cassert>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <mutex>
#include <thread>

namespace lex::serial::pc {

// The registers of an INT call. A far address (the handler of INT 21h 25h/35h)
// travels in `vector` instead of DS:DX / ES:BX.
struct InterruptHandler;
struct Registers {
  uint16_t ax = 0, bx = 0, cx = 0, dx = 0;
  bool carry = false;
  const InterruptHandler* vector = nullptr;

  uint8_t ah() const { return static_cast<uint8_t>(ax >> 8); }
  uint8_t al() const { return static_cast<uint8_t>(ax & 0xFF); }
};

// An interrupt service routine. Its address is its identity: saving a vector
// and setting it back restores exactly this handler. A handler chains to the
// one it replaced by invoking the saved pointer.
struct InterruptHandler {
  std::function<void(Registers&)> body;
  void operator()(Registers& regs) const { body(regs); }
};

// Well-known vectors and ports.
constexpr uint8_t kIntTimerIrq = 0x08;
constexpr uint8_t kIntBiosConfig = 0x15;
constexpr uint8_t kIntUserTick = 0x1C;
constexpr uint8_t kIntTerminate = 0x20;
constexpr uint8_t kIntDos = 0x21;
constexpr uint8_t kIntDosIdle = 0x28;
constexpr uint8_t kIntMouse = 0x33;
constexpr uint8_t kIntSlaveBase = 0x70;

constexpr uint8_t kDosTerminate = 0x00;
constexpr uint8_t kDosSetVector = 0x25;
constexpr uint8_t kDosGetVector = 0x35;
constexpr uint8_t kDosExit = 0x4C;
constexpr uint16_t kDosExecute = 0x4B00;
constexpr uint16_t kDosSetTickVector = 0x251C;
constexpr uint8_t kBiosGetConfiguration = 0xC0;
constexpr uint16_t kMouseGetInfo = 0x0024;

constexpr uint16_t kPicMasterCommand = 0x20;
constexpr uint16_t kPicMasterMask = 0x21;
constexpr uint16_t kPicSlaveCommand = 0xA0;
constexpr uint16_t kPicSlaveMask = 0xA1;
constexpr uint8_t kPicEoi = 0x20;
constexpr int kPicCascadeLine = 2;

// The vector of IRQ line n: 08h + n, or 70h + (n - 8) on the second controller.
constexpr uint8_t IrqVector(int irqLine) {
  return static_cast<uint8_t>(irqLine < 8 ? kIntTimerIrq + irqLine : kIntSlaveBase + irqLine - 8);
}

// Null entries are unset vectors (INT 33h without a mouse driver).
class VectorTable {
 public:
  const InterruptHandler* Get(uint8_t number) const { return entries_[number].load(); }
  void Set(uint8_t number, const InterruptHandler* handler) { entries_[number].store(handler); }
  // Calls the handler of `number`; an unset vector returns at once.
  void Invoke(uint8_t number, Registers& regs) const {
    if (const InterruptHandler* handler = Get(number)) (*handler)(regs);
  }

 private:
  std::array<std::atomic<const InterruptHandler*>, 256> entries_{};
};

// "Interrupts disabled": the one lock of the emulated PC. Every port access
// and every device and line state is touched holding it (debug builds check),
// so the devices keep no locks of their own. Recursive, because a handler may
// kick a port (which disables interrupts itself) and the main side may do so
// from inside a hook. While a caller floods the line the machine thread takes
// the gate again the moment it lets it go; it calls LetWaitersIn first, so the
// main side is never starved of it.
class InterruptGate {
 public:
  void lock() {
    if (!mutex_.try_lock()) {
      {
        std::lock_guard count(waitersMutex_);
        ++waiters_;
      }
      mutex_.lock();
      {
        std::lock_guard count(waitersMutex_);
        --waiters_;
      }
      waitersChanged_.notify_all();
    }
    NoteTaken();
  }
  void unlock() {
    // Interrupts that came up while the gate was held are taken as it opens,
    // by whoever opens it, as a processor does on STI.
    if (depth_ == 1 && onOpen_ && !opening_) {
      opening_ = true;
      onOpen_();
      opening_ = false;
    }
    NoteLetGo();
    mutex_.unlock();
  }
  bool try_lock() {
    if (!mutex_.try_lock()) return false;
    NoteTaken();
    return true;
  }
  // Returns once no other thread is waiting to take the gate. Called without holding it.
  void LetWaitersIn() {
    std::unique_lock count(waitersMutex_);
    waitersChanged_.wait(count, [this] { return waiters_ == 0; });
  }
  // Run, still holding the gate, each time its outermost holder lets it go.
  // Set before any other thread uses the gate.
  void SetOnOpen(std::function<void()> onOpen) { onOpen_ = std::move(onOpen); }

#ifdef NDEBUG
  bool HeldByThisThread() const { return true; }  // only debug builds keep track

 private:
  void NoteTaken() { ++depth_; }
  void NoteLetGo() { --depth_; }
#else
  bool HeldByThisThread() const { return owner_.load() == std::this_thread::get_id(); }

 private:
  void NoteTaken() {
    if (depth_++ == 0) owner_ = std::this_thread::get_id();
  }
  void NoteLetGo() {
    if (--depth_ == 0) owner_ = std::thread::id();
  }
  std::atomic<std::thread::id> owner_{};
#endif

  int depth_ = 0;  // touched only by the holder
  bool opening_ = false;
  std::function<void()> onOpen_;
  std::recursive_mutex mutex_;
  std::mutex waitersMutex_;
  std::condition_variable waitersChanged_;
  int waiters_ = 0;
};

// Debug builds stop where device state is touched without the gate.
#define LEX_GATE_HELD(gate) assert((gate) == nullptr || (gate)->HeldByThisThread())

using GateLock = std::lock_guard<InterruptGate>;

}  // namespace lex::serial::pc
