// The serial path's costs: bytes per second from ComSend through the virtual
// UART to a test line with the machine thread running, the cost of one
// ServicePort pass, and what an idle machine thread costs.
#include <benchmark/benchmark.h>
#include <poll.h>

#include <chrono>
#include <ctime>
#include <memory>
#include <string>
#include <thread>

#include "kit/serial/driver.h"
#include "kit/serial/line/test_line.h"
#include "kit/serial/pc/machine.h"
#include "kit/system/program.h"

namespace {

using namespace lex::serial;

struct Rig {
  explicit Rig(pc::MachineMode mode) : machine(mode) {
    line->SetKeepSent(false);
    machine.AddUart(0x3F8, 4, line);
    driver.ComOpen(1, -1152, 0, 1, 8);
    machine.RunPending();
  }
  pc::Machine machine;
  lex::sys::ExitRoutines exitRoutines;
  std::shared_ptr<line::TestLine> line = std::make_shared<line::TestLine>();
  SerialDriver driver{machine, exitRoutines};
};

// Queues `total` bytes in pieces, waiting for room on the machine's event
// descriptor like the output core does (telling the machine before each wait,
// as the door's wait does), then waits until the line has them.
void BM_ComSendToLine(benchmark::State& state) {
  Rig rig(pc::MachineMode::kThreaded);
  const size_t piece = static_cast<size_t>(state.range(0));
  const size_t total = 4u << 20;
  const std::string text(piece, 'x');
  pollfd event{rig.machine.EventDescriptor(), POLLIN, 0};
  for (auto _ : state) {
    const size_t target = rig.line->SentTotal() + total;
    for (size_t queued = 0; queued < total;) {
      rig.machine.DrainEvents();
      int sent = 0, waiting = 0;
      rig.driver.ComSendStatus(1, sent, waiting);
      if (static_cast<size_t>(waiting) + piece <= kDefaultRingSize) {
        rig.driver.ComSend(1, text);
        queued += piece;
      } else {
        rig.machine.BeforeMainWaits();
        poll(&event, 1, 100);
      }
    }
    rig.machine.BeforeMainWaits();
    rig.line->WaitForSent(target, std::chrono::seconds(60));
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * total));
}
BENCHMARK(BM_ComSendToLine)->Arg(80)->Arg(1024)->Arg(8192)->Unit(benchmark::kMillisecond)->UseRealTime();

// One service pass on a quiet port: MSR, LSR and IIR read, nothing moved.
void BM_ServicePortQuiet(benchmark::State& state) {
  Rig rig(pc::MachineMode::kManual);
  for (auto _ : state) rig.driver.KickPort(0);
}
BENCHMARK(BM_ServicePortQuiet);

// One pass that sends a byte and takes a received one.
void BM_ServicePortOneByteEachWay(benchmark::State& state) {
  Rig rig(pc::MachineMode::kManual);
  PortControlBlock& block = rig.driver.Block(0);
  std::string got;
  for (auto _ : state) {
    state.PauseTiming();
    rig.line->Inject("r");
    block.txCount = 0;
    rig.driver.ComTransmitHoldOn(1);
    rig.driver.ComSend(1, "s");
    rig.driver.ComTransmitHoldOff(1);
    rig.driver.ComFlushReceive(1);
    rig.machine.Controller().CancelRequest(4);
    state.ResumeTiming();
    rig.driver.KickPort(0);
    state.PauseTiming();
    rig.machine.RunPending();
    rig.driver.ComReceive(1, 1, got);
    state.ResumeTiming();
  }
}
BENCHMARK(BM_ServicePortOneByteEachWay);

double ProcessCpuSeconds() {
  timespec ts;
  clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &ts);
  return static_cast<double>(ts.tv_sec) + static_cast<double>(ts.tv_nsec) / 1e9;
}

// An open, quiet port with the machine thread running: the processor time
// the whole process uses per second of wall time (the main thread sleeps).
void BM_IdleMachineCpu(benchmark::State& state) {
  Rig rig(pc::MachineMode::kThreaded);
  double cpu = 0, wall = 0;
  for (auto _ : state) {
    const double before = ProcessCpuSeconds();
    const auto start = std::chrono::steady_clock::now();
    std::this_thread::sleep_for(std::chrono::milliseconds(500));
    wall += std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    cpu += ProcessCpuSeconds() - before;
  }
  state.counters["cpu_percent"] = 100.0 * cpu / wall;
  state.counters["ticks_delivered"] = static_cast<double>(rig.machine.TicksDelivered());
}
BENCHMARK(BM_IdleMachineCpu)->Iterations(4)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace
