// The emulated PC the serial driver runs on: the I/O bus with the 8259s and
// any UARTs, the interrupt vector table with the BIOS and DOS handlers at the
// end of every chain, the BIOS data the driver reads, and the 18.2 Hz timer.
//
// Threaded mode runs one host thread as the hardware: it waits in poll() on
// every line's descriptor (unless the main side's own wait is watching them),
// on a wake-up descriptor and on the next tick, then
// delivers ticks and UART interrupts through the vector table holding the
// interrupt gate, and hands transmitted bursts to the lines. Manual mode is
// the same machine with no thread and no real time: tests call Tick() and
// RunPending().
//
// Threads: AddUart, RemoveUart, Int, Terminate and Execute are main-side calls.
// In and Out are made holding the gate, from either side.
#pragma once
#include <array>
#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "kit/serial/line/line.h"
#include "kit/serial/pc/interrupts.h"
#include "kit/serial/pc/io_bus.h"
#include "kit/serial/pc/pic.h"
#include "kit/serial/pc/platform.h"
#include "kit/serial/pc/uart.h"

struct pollfd;

namespace lex::serial::pc {

enum class MachineMode { kThreaded, kManual };

// The PIT's 1,193,182 Hz divided by 65,536, kept in integer units so no drift
// accumulates: tick n falls at n * 65536 / 1193182 seconds.
struct TickTiming {
  static constexpr uint64_t kPitHz = 1'193'182;
  static constexpr uint64_t kPitCountsPerTick = 65'536;
  static uint64_t TicksIn(uint64_t elapsedNs);  // whole ticks within elapsedNs
  static uint64_t StartOfTick(uint64_t tick);   // ns from the start, rounded up
};

class Machine final : public Platform {
 public:
  // How the machine asks the system for an event descriptor (eventfd's
  // shape); a test hands in one that refuses.
  using EventDescriptorCall = int (*)(unsigned int initial, int flags);
  explicit Machine(MachineMode mode, EventDescriptorCall eventDescriptor = nullptr);
  ~Machine();
  Machine(const Machine&) = delete;
  Machine& operator=(const Machine&) = delete;

  MachineMode Mode() const { return mode_; }
  IoBus& Bus() { return bus_; }
  Pic& Controller() { return pic_; }
  VectorTable& Vectors() { return vectors_; }
  InterruptGate& Gate() override { return gate_; }
  BiosData& Bios() { return bios_; }
  const BiosData& Bios() const override { return bios_; }

  void Int(uint8_t number, Registers& regs) override { vectors_.Invoke(number, regs); }

  // Puts a UART with `line` behind ports base..base+7 on IRQ `irq`. Returns
  // null when the ports are taken or the machine is full.
  Uart* AddUart(uint16_t base, int irq, std::shared_ptr<line::Line> line,
                UartModel model = UartModel::k16450);
  void RemoveUart(uint16_t base);
  Uart* UartAt(uint16_t base);

  // The program's own end: INT 21h function 4Ch, seen by every hook in the chain.
  void Terminate(uint8_t exitCode = 0);
  // INT 21h 4B00h: runs `child` as a child program; its end (INT 21h 4Ch) is
  // issued for it when `child` returns.
  void Execute(const std::function<void()>& child);
  bool ProgramTerminated() const { return terminated_; }
  int ExitCode() const { return exitCode_; }

  void SetTickDemand(std::function<bool()> demand) override;
  void RequestTicks() override;
  uint64_t TicksDelivered() const { return ticks_; }

  // The main side's wake-up: readable after an interrupt took a received
  // byte, sent one (ring room) or read changed modem inputs, on whichever
  // side it ran (a pass under the main side's own BeforeMainWaits can make
  // the room it is about to wait for). Poll it, then DrainEvents, then look
  // at the driver.
  int EventDescriptor() const { return mainFd_; }
  void DrainEvents();
  void SignalMain();
  // How a burst leaves: the thread that made it writes it.
  // - What the main side raises (a ComSend kicking the transmitter) is
  //   delivered as it lets the gate go, and the burst that pass made is
  //   written there, on the main side.
  // - Once the main side has promised to call this before every wait
  //   (PromiseBeforeMainWaits, or a first call), a burst shorter than
  //   Uart::kWorthAWrite is held instead and written here: a page leaves in
  //   one write when the ring holds it, and a key's echo waits for no
  //   thread. A main side that stops without waiting (no pass of its own for
  //   a whole tick) has it written by the machine at the tick. A machine
  //   sleeping through ticks is not woken for that: a timer of its own wakes
  //   it a tick later, so an echo's write is not raced by a wake-up of the
  //   machine thread.
  // - Bursts the machine's own interrupts make (ticks, received bytes) it
  //   writes itself.
  // The machine thread is woken from the main side only for what it alone
  // can do: wait for room on a full line, deliver ticks, take over a flood.
  void BeforeMainWaits();
  // Made where BeforeMainWaits is wired into the main side's wait, before
  // the session starts: a text shown before the first wait is held as well,
  // not written a line at a time.
  void PromiseBeforeMainWaits();
  // The caller's keys: while the main side waits it watches the lines
  // itself, so a key reaches the driver on the thread that echoes it, with
  // no hop through the machine thread. AddMainLinePolls appends the lines
  // to its poll set (none while the thread waits for room on a full line,
  // which the same descriptor reports); OnMainLineReady takes what poll()
  // found and delivers what that raised, there and then; AfterMainWaits
  // ends the watch. A machine thread that goes to sleep while the main side
  // watches leaves the lines out of its own set (two threads woken for one
  // key race for the gate), and is woken a tick after the main side stops
  // watching, so a main side busy elsewhere still has its keys and
  // hang-ups taken within a tick.
  void AddMainLinePolls(std::vector<pollfd>& fds);
  void OnMainLineReady(const pollfd& ready);
  void AfterMainWaits();

  // Manual mode: deliver pending interrupts and hand bursts to the lines
  // until nothing more happens; Tick delivers timer ticks, each followed by that.
  void RunPending();
  void Tick(int count = 1);

  // Threaded mode: ends the machine thread (the destructor does it too).
  void Stop();
  // Why the machine cannot run (its event descriptors or its thread were
  // refused, e.g. "Too many open files"); empty when it can.
  const std::string& failure() const { return failure_; }

 private:
  // A line calls its UART through this, holding the gate: lines and test
  // threads have no lock of their own to offer. It lives as long as the
  // machine, so a line that still holds it after the UART went finds nobody.
  class GatedListener final : public line::LineListener {
   public:
    size_t OnLineInput(std::span<const line::ReceivedByte> bytes) override;
    void OnModemInputsChanged() override;
    void OnLineWaiting() override;
    InterruptGate* gate = nullptr;
    Uart* uart = nullptr;  // changed holding the gate
  };
  struct Slot {
    uint16_t base = 0;
    std::unique_ptr<Uart> uart;
    std::shared_ptr<line::Line> line;
  };
  uint64_t Activity() const;
  void InstallFirmware();
  void DefaultDos(Registers& regs);
  void EndProgram(uint8_t exitCode);
  void DeliverTick();
  void RunInterrupts();
  void PollLines(int timeoutMs);
  // The lines' poll entries, appended from fds[count] on (lines[] beside them):
  // what each line waits for, and room to write when its UART holds a burst
  // (one the main side holds for its own write left to it when `leaveHeld`).
  // True when any entry waits for room.
  bool AddLinePolls(pollfd* fds, std::shared_ptr<line::Line>* lines, int& count, bool leaveHeld);
  // Delivers interrupts and writes bursts until nothing more moves; a burst
  // the main side holds is left for it unless `tickCame`. True while there
  // is more to move at once.
  bool RunDevices(bool tickCame = true);
  // The main side's part, holding the gate: what it raised delivered and the
  // bursts written, short ones held when `holdShort`.
  void ServiceOnMainSide(bool holdShort);
  void ThreadMain();
  void Wake();
  // A device raised an interrupt or started a burst (the gate is held).
  void OnDeviceRequest();
  void OnGateOpen();
  bool WantsTicks();
  // A machine sleeping through ticks comes back a tick from now (to a held
  // burst, or to lines the main side no longer watches).
  void WakeWithinATick();

  MachineMode mode_;
  IoBus bus_;
  Pic pic_{&gate_};
  VectorTable vectors_;
  InterruptGate gate_;
  BiosData bios_;
  std::array<Slot, 8> uarts_;
  std::array<GatedListener, 8> listeners_;

  InterruptHandler biosTimer_, biosUserTick_, biosConfig_, dos_, dosTerminate_, dosIdle_, spuriousMaster_,
      spuriousSlave_;
  std::function<void()> childProgram_;
  int childDepth_ = 0;
  bool terminated_ = false;
  int exitCode_ = 0;

  std::function<bool()> tickDemand_;
  std::atomic<uint64_t> ticks_{0};
  std::atomic<bool> sleepingThroughTicks_{false};
  std::atomic<bool> wakePending_{false};  // the thread is awake or its descriptor written
  std::atomic<bool> mainPending_{false};  // the main side's descriptor written
  std::atomic<bool> stopping_{false};
  std::atomic<bool> batching_{false};  // the main side calls BeforeMainWaits before every wait
  std::atomic<std::thread::id> threadId_{};
  // Under the gate:
  bool serviceOnOpen_ = false;     // the main side raised something: its pass at the gate's opening
  bool heldForMain_ = false;       // a short burst waits for BeforeMainWaits (or the next tick)
  bool watchingRoom_ = false;      // the thread sleeps waiting for room on a full line
  bool mainLooking_ = false;       // the main side is awake and looks at the driver next
  bool mainWatchesLines_ = false;  // the main side's wait has the lines in its set
  bool linesLeftToMain_ = false;   // the thread sleeps without them
  uint64_t mainPasses_ = 0, mainPassesAtTick_ = 0;
  int wakeFd_ = -1;
  int mainFd_ = -1;
  int tickTimerFd_ = -1;  // -1: what would arm it wakes the machine at once
  std::atomic<bool> tickTimerArmed_{false};
  std::thread thread_;
  std::string failure_;
};

}  // namespace lex::serial::pc
