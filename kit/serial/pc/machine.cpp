#include "kit/serial/pc/machine.h"

#include <poll.h>
#include <sys/eventfd.h>
#include <sys/timerfd.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstring>
#include <ctime>
#include <system_error>

#include "kit/serial/pc/uart_registers.h"

namespace lex::serial::pc {

namespace {
constexpr uint64_t kNsPerSecond = 1'000'000'000;
// Rounds of "deliver interrupts, hand bursts to lines" per wake-up, so the
// thread still gets back to its ticks and descriptors under a flood.
constexpr int kDeviceRounds = 16;
constexpr int kMaxDeliveriesPerRun = 1024;
constexpr int kMaxPollFds = 10;  // the wake-up, the one-tick timer, eight lines

void WriteEvent(int fd) {
  uint64_t one = 1;
  [[maybe_unused]] ssize_t n = write(fd, &one, sizeof one);
}

void ReadEvent(int fd) {
  uint64_t count;
  [[maybe_unused]] ssize_t n = read(fd, &count, sizeof count);
}

uint64_t NowNs() {
  return static_cast<uint64_t>(std::chrono::duration_cast<std::chrono::nanoseconds>(
                                   std::chrono::steady_clock::now().time_since_epoch())
                                   .count());
}
}  // namespace

uint64_t TickTiming::TicksIn(uint64_t elapsedNs) {
  unsigned __int128 scaled = static_cast<unsigned __int128>(elapsedNs) * kPitHz;
  return static_cast<uint64_t>(scaled / (static_cast<unsigned __int128>(kPitCountsPerTick) * kNsPerSecond));
}

uint64_t TickTiming::StartOfTick(uint64_t tick) {
  unsigned __int128 scaled = static_cast<unsigned __int128>(tick) * kPitCountsPerTick * kNsPerSecond;
  return static_cast<uint64_t>((scaled + kPitHz - 1) / kPitHz);
}

Machine::Machine(MachineMode mode, EventDescriptorCall eventDescriptor) : Platform(bus_, gate_), mode_(mode) {
  if (!eventDescriptor)
    eventDescriptor = [](unsigned int initial, int flags) { return eventfd(initial, flags); };
  wakeFd_ = eventDescriptor(0, EFD_NONBLOCK | EFD_CLOEXEC);
  if (wakeFd_ >= 0) mainFd_ = eventDescriptor(0, EFD_NONBLOCK | EFD_CLOEXEC);
  if (wakeFd_ < 0 || mainFd_ < 0)
    failure_ = std::string("cannot create an event descriptor: ") + std::strerror(errno);
  // The one-tick timer (WakeWithinATick); without it the machine is woken at once instead.
  if (mode_ == MachineMode::kThreaded && failure_.empty())
    tickTimerFd_ = timerfd_create(CLOCK_MONOTONIC, TFD_NONBLOCK | TFD_CLOEXEC);
  bus_.Map(kPicMasterCommand, 2, pic_.MasterPorts());
  bus_.Map(kPicSlaveCommand, 2, pic_.SlavePorts());
  pic_.onRequest = [this] { OnDeviceRequest(); };
  InstallFirmware();
  // Without its descriptors the thread could neither be woken nor stopped: it never starts.
  if (mode_ == MachineMode::kThreaded && failure_.empty()) {
    gate_.SetOnOpen([this] { OnGateOpen(); });
    try {
      thread_ = std::thread([this] { ThreadMain(); });
    } catch (const std::system_error& e) {
      failure_ = std::string("cannot start the machine's thread: ") + std::strerror(e.code().value());
    }
  }
}

Machine::~Machine() {
  Stop();
  {
    GateLock lock(gate_);
    for (auto& listener : listeners_) listener.uart = nullptr;
    for (auto& slot : uarts_) slot = Slot{};
  }
  for (int fd : {wakeFd_, mainFd_, tickTimerFd_})
    if (fd >= 0) close(fd);
}

void Machine::Stop() {
  if (!thread_.joinable()) return;
  stopping_ = true;
  WriteEvent(wakeFd_);
  thread_.join();
  // A burst still held goes out before the lines do.
  GateLock lock(gate_);
  for (auto& slot : uarts_)
    if (slot.uart && slot.uart->HasOutput()) slot.uart->FlushOutput();
}

void Machine::InstallFirmware() {
  biosTimer_.body = [this](Registers&) {
    Registers tick;
    Int(kIntUserTick, tick);
    Out(kPicMasterCommand, kPicEoi);
  };
  biosUserTick_.body = [](Registers&) {};
  dosIdle_.body = [](Registers&) {};
  spuriousMaster_.body = [this](Registers&) { Out(kPicMasterCommand, kPicEoi); };
  spuriousSlave_.body = [this](Registers&) {
    Out(kPicSlaveCommand, kPicEoi);
    Out(kPicMasterCommand, kPicEoi);
  };
  biosConfig_.body = [this](Registers& regs) {
    if (regs.ah() != kBiosGetConfiguration) return;
    regs.carry = !bios_.configurationSupported;
    if (regs.carry) {
      regs.ax = 0x8600;
      return;
    }
    regs.ax = 0;
    regs.bx = static_cast<uint16_t>(bios_.model << 8 | bios_.submodel);
  };
  dos_.body = [this](Registers& regs) { DefaultDos(regs); };
  dosTerminate_.body = [this](Registers&) { EndProgram(0); };

  vectors_.Set(kIntTimerIrq, &biosTimer_);
  for (int line = 1; line < 16; ++line)
    vectors_.Set(IrqVector(line), line < 8 ? &spuriousMaster_ : &spuriousSlave_);
  vectors_.Set(kIntBiosConfig, &biosConfig_);
  vectors_.Set(kIntUserTick, &biosUserTick_);
  vectors_.Set(kIntTerminate, &dosTerminate_);
  vectors_.Set(kIntDos, &dos_);
  vectors_.Set(kIntDosIdle, &dosIdle_);
}

void Machine::DefaultDos(Registers& regs) {
  regs.carry = false;
  switch (regs.ah()) {
    case kDosSetVector: {
      GateLock lock(gate_);
      vectors_.Set(regs.al(), regs.vector);
      return;
    }
    case kDosGetVector:
      regs.vector = vectors_.Get(regs.al());
      return;
    case kDosTerminate:
    case kDosExit:
      EndProgram(regs.ah() == kDosExit ? regs.al() : 0);
      return;
    default:
      break;
  }
  if (regs.ax == kDosExecute && childProgram_) {
    ++childDepth_;
    childProgram_();
    Registers childEnd;
    childEnd.ax = static_cast<uint16_t>(kDosExit << 8);
    Int(kIntDos, childEnd);
    --childDepth_;
    return;
  }
  regs.carry = true;  // nothing else is emulated
}

void Machine::EndProgram(uint8_t exitCode) {
  if (childDepth_ > 0) return;  // a child's end: back to the parent's 4B00h
  terminated_ = true;
  exitCode_ = exitCode;
}

void Machine::Terminate(uint8_t exitCode) {
  Registers regs;
  regs.ax = static_cast<uint16_t>(kDosExit << 8 | exitCode);
  Int(kIntDos, regs);
}

void Machine::Execute(const std::function<void()>& child) {
  childProgram_ = child;
  Registers regs;
  regs.ax = kDosExecute;
  Int(kIntDos, regs);
  childProgram_ = nullptr;
}

Uart* Machine::AddUart(uint16_t base, int irq, std::shared_ptr<line::Line> line, UartModel model) {
  GateLock lock(gate_);
  for (size_t i = 0; i < uarts_.size(); ++i) {
    Slot& slot = uarts_[i];
    if (slot.uart) continue;
    auto uart = std::make_unique<Uart>(line, IrqLine(pic_, irq), model, &gate_);
    if (!bus_.Map(base, uart::kRegisterSpan, *uart)) return nullptr;
    uart->SetOnOutput([this] { OnDeviceRequest(); });
    GatedListener& listener = listeners_[i];
    listener.gate = &gate_;
    listener.uart = uart.get();
    line->Attach(&listener);
    slot = Slot{base, std::move(uart), std::move(line)};
    Wake();
    return slot.uart.get();
  }
  return nullptr;
}

void Machine::RemoveUart(uint16_t base) {
  GateLock lock(gate_);
  for (size_t i = 0; i < uarts_.size(); ++i) {
    Slot& slot = uarts_[i];
    if (!slot.uart || slot.base != base) continue;
    bus_.Unmap(base);
    listeners_[i].uart = nullptr;
    slot = Slot{};
  }
  Wake();
}

Uart* Machine::UartAt(uint16_t base) {
  GateLock lock(gate_);
  for (auto& slot : uarts_)
    if (slot.uart && slot.base == base) return slot.uart.get();
  return nullptr;
}

void Machine::SetTickDemand(std::function<bool()> demand) {
  {
    GateLock lock(gate_);
    tickDemand_ = std::move(demand);
  }
  RequestTicks();
}

bool Machine::WantsTicks() { return heldForMain_ || (tickDemand_ && tickDemand_()); }

void Machine::RequestTicks() {
  if (sleepingThroughTicks_.exchange(false)) Wake();
}

void Machine::Wake() {
  if (mode_ != MachineMode::kThreaded || wakePending_.load(std::memory_order_relaxed)) return;
  if (!wakePending_.exchange(true)) WriteEvent(wakeFd_);
}

void Machine::OnDeviceRequest() {
  if (mode_ != MachineMode::kThreaded) return;  // RunPending and Tick do the work
  if (std::this_thread::get_id() == threadId_.load(std::memory_order_relaxed)) return;  // its loop is at it
  serviceOnOpen_ = true;
}

void Machine::OnGateOpen() {
  if (serviceOnOpen_) ServiceOnMainSide(batching_.load(std::memory_order_relaxed));
}

void Machine::ServiceOnMainSide(bool holdShort) {
  // The main side (or a test's far end) raised an interrupt: deliver it
  // here, and write what that made, without a round trip to the thread.
  ++mainPasses_;
  bool full = false, held = false;
  for (int round = 0; round < kDeviceRounds; ++round) {
    serviceOnOpen_ = false;
    RunInterrupts();
    full = held = false;
    for (auto& slot : uarts_) {
      if (!slot.uart || !slot.uart->HasOutput()) continue;
      if (holdShort && !slot.uart->OutputWorthAWrite()) {
        held = true;
        continue;
      }
      slot.uart->FlushOutput();  // an emptied THR raises again: another round
      full = full || slot.uart->HasOutput();
    }
    if (!serviceOnOpen_) break;
  }
  heldForMain_ = held;
  if (held) WakeWithinATick();  // a tick writes it if the main side does not wait
  // A flood left over, or a full line to wait on: that needs the thread.
  if (serviceOnOpen_ || pic_.HasDeliverable() || (full && !watchingRoom_)) Wake();
}

void Machine::WakeWithinATick() {
  if (tickTimerFd_ < 0) {
    RequestTicks();
    return;
  }
  // A machine with ticks due comes back by itself; one sleeping through
  // them is woken a tick from now by its timer (armed once until it fires;
  // the thread clears the mark before it looks at what it is for).
  if (!sleepingThroughTicks_.load() || tickTimerArmed_.exchange(true)) return;
  const auto tickNs = static_cast<long>(TickTiming::StartOfTick(1));
  itimerspec in{};
  in.it_value.tv_nsec = tickNs;
  if (timerfd_settime(tickTimerFd_, 0, &in, nullptr) != 0) {
    tickTimerArmed_ = false;
    RequestTicks();
  }
}

void Machine::PromiseBeforeMainWaits() {
  if (mode_ == MachineMode::kThreaded) batching_.store(true, std::memory_order_relaxed);
}

void Machine::BeforeMainWaits() {
  if (mode_ != MachineMode::kThreaded) return;
  batching_.store(true, std::memory_order_relaxed);
  GateLock lock(gate_);
  if (!heldForMain_) return;
  ServiceOnMainSide(false);
}

void Machine::AddMainLinePolls(std::vector<pollfd>& fds) {
  if (mode_ != MachineMode::kThreaded) return;
  GateLock lock(gate_);
  if (watchingRoom_) return;
  for (auto& slot : uarts_) {
    if (!slot.uart || slot.line->Descriptor() < 0 || !(slot.line->PollEvents() & POLLIN)) continue;
    fds.push_back(pollfd{slot.line->Descriptor(), POLLIN, 0});
    mainWatchesLines_ = true;
  }
}

void Machine::OnMainLineReady(const pollfd& ready) {
  GateLock lock(gate_);
  bool output = false;
  for (auto& slot : uarts_) {
    if (!slot.uart) continue;
    if (slot.line->Descriptor() == ready.fd) slot.line->OnReady(ready.revents);
    output = output || slot.uart->HasOutput();
  }
  // What the bytes raised is delivered now, and a burst that waited for the
  // room this may have found is written: the main side needs no wake-up for
  // either, it looks at the driver as soon as its wait returns.
  if (!serviceOnOpen_ && !output) return;
  mainLooking_ = true;
  ServiceOnMainSide(batching_.load(std::memory_order_relaxed));
  mainLooking_ = false;
}

void Machine::AfterMainWaits() {
  if (mode_ != MachineMode::kThreaded) return;
  GateLock lock(gate_);
  mainWatchesLines_ = false;
  if (linesLeftToMain_) WakeWithinATick();
}

size_t Machine::GatedListener::OnLineInput(std::span<const line::ReceivedByte> bytes) {
  GateLock lock(*gate);
  return uart ? uart->OnLineInput(bytes) : 0;
}

void Machine::GatedListener::OnLineWaiting() {
  GateLock lock(*gate);
  if (uart) uart->OnLineWaiting();
}

void Machine::GatedListener::OnModemInputsChanged() {
  GateLock lock(*gate);
  if (uart) uart->OnModemInputsChanged();
}

uint64_t Machine::Activity() const {
  uint64_t sum = 0;
  for (const auto& slot : uarts_)
    if (slot.uart) sum += slot.uart->Activity();
  return sum;
}

void Machine::SignalMain() {
  if (!mainPending_.exchange(true)) WriteEvent(mainFd_);
}

void Machine::DrainEvents() {
  // Read first: a signal that lands between the two steps leaves the
  // descriptor readable, so a wake-up can be spurious but never lost.
  ReadEvent(mainFd_);
  mainPending_ = false;
}

void Machine::RunInterrupts() {
  const uint64_t before = Activity();
  for (int i = 0; i < kMaxDeliveriesPerRun; ++i) {
    int line = pic_.Acknowledge();
    if (line < 0) break;
    Registers regs;
    vectors_.Invoke(IrqVector(line), regs);
  }
  // What the handlers did on this side may be what the main side waits for.
  if (Activity() != before && !mainLooking_) SignalMain();
}

void Machine::DeliverTick() {
  ++ticks_;
  pic_.SetLevel(0, true);
  pic_.SetLevel(0, false);
  RunInterrupts();
}

bool Machine::RunDevices(bool tickCame) {
  // A main side that made no pass since the last tick has stopped without
  // waiting: what it holds goes out now.
  if (tickCame) {
    if (mainPasses_ == mainPassesAtTick_) heldForMain_ = false;
    mainPassesAtTick_ = mainPasses_;
  }
  for (int round = 0; round < kDeviceRounds; ++round) {
    RunInterrupts();
    size_t moved = 0;
    for (auto& slot : uarts_) {
      if (!slot.uart || !slot.uart->HasOutput()) continue;
      if (heldForMain_ && !slot.uart->OutputWorthAWrite()) continue;  // the main side writes it
      moved += slot.uart->FlushOutput();
    }
    // Nothing handed over: every burst went out (or its line is full) and
    // every interrupt has run.
    if (moved == 0) return false;
  }
  return true;
}

bool Machine::AddLinePolls(pollfd* fds, std::shared_ptr<line::Line>* lines, int& count, bool leaveHeld) {
  bool wantsRoom = false;
  for (auto& slot : uarts_) {
    if (!slot.uart || slot.line->Descriptor() < 0) continue;
    short events = slot.line->PollEvents();
    if (slot.uart->HasOutput() && !(leaveHeld && heldForMain_ && !slot.uart->OutputWorthAWrite())) {
      events |= POLLOUT;
      wantsRoom = true;
    }
    fds[count] = pollfd{slot.line->Descriptor(), events, 0};
    lines[count++] = slot.line;
  }
  return wantsRoom;
}

void Machine::PollLines(int timeoutMs) {
  std::array<pollfd, kMaxPollFds> fds{};
  std::array<std::shared_ptr<line::Line>, kMaxPollFds> lines{};
  int count = 0;
  AddLinePolls(fds.data(), lines.data(), count, false);
  if (count == 0) return;
  if (poll(fds.data(), count, timeoutMs) <= 0) return;
  for (int i = 0; i < count; ++i)
    if (fds[i].revents) lines[i]->OnReady(fds[i].revents);
}

void Machine::RunPending() {
  GateLock lock(gate_);
  PollLines(0);
  for (int i = 0; i < kMaxDeliveriesPerRun && RunDevices(); ++i) {
  }
}

void Machine::Tick(int count) {
  GateLock lock(gate_);
  for (int i = 0; i < count; ++i) {
    DeliverTick();
    PollLines(0);
    for (int j = 0; j < kMaxDeliveriesPerRun && RunDevices(); ++j) {
    }
  }
}

void Machine::ThreadMain() {
  threadId_ = std::this_thread::get_id();
  const uint64_t startNs = NowNs();
  std::array<pollfd, kMaxPollFds> fds{};
  std::array<std::shared_ptr<line::Line>, kMaxPollFds> lines{};
  int count = 0;
  while (!stopping_) {
    int64_t timeoutNs = -1;
    gate_.LetWaitersIn();
    {
      GateLock lock(gate_);
      wakePending_ = true;  // we are awake: raises need not write the descriptor
      watchingRoom_ = false;
      for (int i = 1; i < count; ++i)
        if (fds[i].revents && lines[i]) lines[i]->OnReady(fds[i].revents);
      uint64_t due = TickTiming::TicksIn(NowNs() - startNs);
      const bool tickCame = ticks_ < due;
      while (ticks_ < due) DeliverTick();
      const bool busy = RunDevices(tickCame);

      count = 0;
      fds[count++] = pollfd{wakeFd_, POLLIN, 0};
      if (tickTimerFd_ >= 0) fds[count++] = pollfd{tickTimerFd_, POLLIN, 0};
      lines.fill(nullptr);
      // A burst left after RunDevices is one its line did not take (or one the main side holds).
      const int withoutLines = count;
      watchingRoom_ = AddLinePolls(fds.data(), lines.data(), count, true);
      // The main side's wait has the caller's keys: one thread woken for them, not two.
      linesLeftToMain_ = mainWatchesLines_ && !watchingRoom_;
      if (linesLeftToMain_) count = withoutLines;
      wakePending_ = false;
      sleepingThroughTicks_ = true;
      if (WantsTicks()) {
        sleepingThroughTicks_ = false;
        timeoutNs = static_cast<int64_t>(TickTiming::StartOfTick(ticks_ + 1)) -
                    static_cast<int64_t>(NowNs() - startNs);
        if (timeoutNs < 0) timeoutNs = 0;
      }
      if (busy || pic_.HasDeliverable()) timeoutNs = 0;
    }
    timespec timeout{static_cast<time_t>(timeoutNs / kNsPerSecond),
                     static_cast<long>(timeoutNs % kNsPerSecond)};
    int ready = ppoll(fds.data(), count, timeoutNs < 0 ? nullptr : &timeout, nullptr);
    if (ready <= 0) {
      for (int i = 0; i < count; ++i) fds[i].revents = 0;
      continue;
    }
    if (fds[0].revents) ReadEvent(wakeFd_);
    if (tickTimerFd_ >= 0 && fds[1].revents) {
      uint64_t expirations;
      [[maybe_unused]] ssize_t n = read(tickTimerFd_, &expirations, sizeof expirations);
      tickTimerArmed_ = false;  // before the gate: whatever asks for it after this arms it again
    }
  }
}

}  // namespace lex::serial::pc
