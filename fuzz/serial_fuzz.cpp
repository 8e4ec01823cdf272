// The serial driver's service pass under random line events: received bytes
// (with line errors and breaks), modem-line changes, timer ticks, a far end
// that takes few bytes per write, and the main side's operations in between,
// on a manual machine with COM1 and COM3 sharing IRQ 4.
//
// While nothing may lose bytes (no XON/XOFF, flush, full ring, echo or
// reopening), what COM1's far end sent must come out of ComReceive in order,
// and what ComSend took must reach the far end in order.
//
// Input: the line settings for the open, then a script of events.
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

#include "fuzz/fuzz_kit.h"
#include "kit/serial/driver.h"
#include "kit/serial/line/test_line.h"
#include "kit/serial/pc/machine.h"
#include "kit/serial/port_control_block.h"

namespace lex::fuzz {
namespace {

using namespace serial;

constexpr uint16_t kCom1 = 0x3F8, kCom3 = 0x3E8;

void CheckBlock(const PortControlBlock& b) {
  LEX_FUZZ_CHECK(b.rxSize + b.txSize == kDataAreaSize);
  LEX_FUZZ_CHECK(b.rxSize >= kMinRingSize && b.txSize >= kMinRingSize);
  LEX_FUZZ_CHECK(b.rxStart == 0 && b.txStart == b.rxSize);
  LEX_FUZZ_CHECK(b.rxLast == b.rxStart + b.rxSize - 1 && b.txLast == b.txStart + b.txSize - 1);
  LEX_FUZZ_CHECK(b.rxCount <= b.rxSize && b.txCount <= b.txSize);
  for (uint16_t at : {b.rxRead.Get(), b.rxWrite.Get()}) LEX_FUZZ_CHECK(at >= b.rxStart && at <= b.rxLast);
  for (uint16_t at : {b.txRead.Get(), b.txWrite.Get()}) LEX_FUZZ_CHECK(at >= b.txStart && at <= b.txLast);
  LEX_FUZZ_CHECK((b.rxWrite - b.rxRead + b.rxSize) % b.rxSize == b.rxCount % b.rxSize);
  LEX_FUZZ_CHECK((b.txWrite - b.txRead + b.txSize) % b.txSize == b.txCount % b.txSize);
}

struct Rig {
  pc::Machine machine{pc::MachineMode::kManual};
  sys::ExitRoutines exitRoutines;
  std::shared_ptr<line::TestLine> line1 = std::make_shared<line::TestLine>();
  std::shared_ptr<line::TestLine> line3 = std::make_shared<line::TestLine>();
  SerialDriver driver{machine, exitRoutines};

  // COM1's traffic and whether it still has to add up.
  std::string farEndSent, received;  // injected by the far end; taken by ComReceive
  std::string queued, farEndGot;     // taken by ComSend; seen by the far end
  bool rxExact = true, txExact = true;

  Rig() {
    machine.AddUart(kCom1, 4, line1);
    machine.AddUart(kCom3, 4, line3);
  }

  void LoseExactness() { rxExact = txExact = false; }
  void Receive(int handle, int largest) {
    std::string got;
    driver.ComReceive(handle, largest, got);
    if (handle == 1) received += got;
  }
  void Check() {
    farEndGot += line1->TakeSent();
    line3->TakeSent();
    for (int slot = 0; slot < kSlotCount; ++slot) {
      const PortControlBlock& b = driver.Block(slot);
      CheckBlock(b);
      // A full ring drops what comes next.
      if (b.rxCount == b.rxSize && driver.SlotOfHandle(1) == slot) rxExact = false;
    }
  }
};

const int16_t kBaudCodes[] = {50, 300, 1200, 2400, 9600, 19200, -384, -576, -1152, 0, 3, -768};

}  // namespace

void FuzzOne(uint8_t settings, std::string_view script) {
  ByteReader in(script);
  Rig r;
  const int16_t baud = kBaudCodes[settings % std::size(kBaudCodes)];
  const int parity = (settings >> 4) % 6, stopBits = 1 + ((settings >> 7) & 1);
  const int dataBits = 5 + (in.Byte() & 3);
  if (r.driver.ComOpen(1, baud, parity, stopBits, dataBits) != kComOk &&
      r.driver.ComOpen(1, 2400, 0, 1, 8) != kComOk)
    r.LoseExactness();
  r.machine.RunPending();
  r.line1->TakeSent();

  while (!in.empty()) {
    const uint8_t op = in.Byte();
    const uint8_t arg = in.Byte();
    // Most operations go to COM1; some to COM3, some to a handle that may not be valid.
    const int handle = (op & 0xC0) == 0x80 ? 3 : (op & 0xC0) == 0xC0 ? arg % 18 : 1;
    auto& far = handle == 3 ? *r.line3 : *r.line1;
    switch (op & 0x3F) {
      case 0:
      case 1:
      case 2: {
        std::string_view bytes = in.Take(1 + arg);
        far.Inject(bytes);
        if (&far == r.line1.get()) r.farEndSent += bytes;
        break;
      }
      case 3: {
        uint8_t value = in.Byte();
        far.InjectByte(value, arg & 0x0F);  // overrun, parity, framing, break
        if (&far == r.line1.get()) r.farEndSent += static_cast<char>(value);
        break;
      }
      case 4:
        far.InjectBreak();
        if (&far == r.line1.get()) r.farEndSent += '\0';
        break;
      case 5:
        far.SetModemInputs(
            {.cts = (arg & 1) != 0, .dsr = (arg & 2) != 0, .ri = (arg & 4) != 0, .dcd = (arg & 8) != 0});
        break;
      case 6:
      case 7:
        r.machine.Tick(1 + arg % 40);
        break;
      case 8:
        r.machine.RunPending();
        break;
      case 9:
      case 10:
      case 11: {
        std::string_view text = in.Take(1 + arg);
        if (r.driver.ComSend(handle, text) == kComOk && handle == 1) r.queued += text;
        break;
      }
      case 12:
      case 13:
        r.Receive(handle, arg * 8);
        break;
      case 14: {
        uint8_t buffer[256];
        int taken = 0;
        r.driver.ComReceiveFar(handle, arg, buffer, taken);
        LEX_FUZZ_CHECK(taken >= 0 && taken <= arg);
        if (handle == 1) r.received.append(reinterpret_cast<const char*>(buffer), static_cast<size_t>(taken));
        break;
      }
      case 15: {
        std::string text(arg, '\0');
        int taken = 0;
        r.driver.ComReceiveInto(handle, text, taken);
        LEX_FUZZ_CHECK(taken >= 0 && taken <= arg);
        if (handle == 1) r.received += text.substr(0, static_cast<size_t>(taken));
        break;
      }
      case 16:
        (arg & 1) ? r.driver.ComXonXoffOn(handle) : r.driver.ComXonXoffOff(handle);
        if (handle == 1) r.rxExact = r.txExact = false;
        break;
      case 17:
        (arg & 1) ? r.driver.ComCtsFlowOn(handle) : r.driver.ComCtsFlowOff(handle);
        break;
      case 18:
        (arg & 1) ? r.driver.ComHold(handle) : r.driver.ComRelease(handle);
        break;
      case 19:
        (arg & 1) ? r.driver.ComTransmitHoldOn(handle) : r.driver.ComTransmitHoldOff(handle);
        break;
      case 20:
        r.driver.ComFlushTransmit(handle);
        if (handle == 1) r.txExact = false;
        break;
      case 21:
        r.driver.ComFlushReceive(handle);
        if (handle == 1) r.rxExact = false;
        break;
      case 22:
        (arg & 2) ? r.driver.ComSetPacingTicks(handle, arg >> 2)
                  : r.driver.ComSetPacingTenths(handle, arg >> 2);
        break;
      case 23:
        (arg & 1) ? r.driver.ComDtrOn(handle) : r.driver.ComDtrOff(handle);
        (arg & 2) ? r.driver.ComRtsOn(handle) : r.driver.ComRtsOff(handle);
        break;
      case 24:
        r.driver.ComSetFlowChars(handle, in.Byte(), in.Byte());
        break;
      case 25:
        r.driver.ComSetXoffTimeout(handle, arg);
        break;
      case 26:
        r.driver.ComSplitBuffer(handle, arg * 64);
        r.LoseExactness();
        break;
      case 27:
        r.driver.ComClose(handle);
        if (handle == 1) r.LoseExactness();
        break;
      case 28:
        // Another handle may be opened on COM1's UART too.
        r.driver.ComOpen(handle, kBaudCodes[arg % std::size(kBaudCodes)], (arg >> 4) % 6, 1 + (arg >> 7), 8);
        if (handle != 3) r.LoseExactness();
        break;
      case 29:
        r.driver.ComReopen(handle, kBaudCodes[arg % std::size(kBaudCodes)], (arg >> 4) % 6, 1, 5 + (arg & 3));
        if (handle == 1) r.LoseExactness();
        break;
      case 30: {
        int position = -1;
        r.driver.ComFindInput(handle, in.Byte(), position);
        int waiting = 0;
        if (r.driver.ComReceiveCount(handle, waiting) == kComOk)
          LEX_FUZZ_CHECK(position >= 0 && position <= waiting);
        break;
      }
      case 31: {
        ModemFlags modem;
        LineFlags lineFlags;
        ErrorCounts errors;
        int sent = 0, stillQueued = 0;
        r.driver.ComModemStatus(handle, modem);
        r.driver.ComLineStatus(handle, lineFlags);
        r.driver.ComErrorCounts(handle, errors);
        if (r.driver.ComSendStatus(handle, sent, stillQueued) == kComOk) LEX_FUZZ_CHECK(stillQueued >= 0);
        break;
      }
      case 32:
        far.SetWriteLimit(arg % 8);
        break;
      case 33:
        far.SetEcho((arg & 1) != 0);
        if (&far == r.line1.get() && (arg & 1)) r.rxExact = false;
        break;
      case 34:
        r.driver.ComHasFifo(handle);
        break;
      case 35: {
        std::array<int16_t, 9> table{};
        r.driver.ComDetectPorts(table);
        break;
      }
      case 36:
        // A child program runs (the sysop's shell) while the machine ticks on.
        r.machine.Execute([&] { r.machine.Tick(1 + arg % 8); });
        break;
      case 37:
        r.driver.ComSetAddress(handle, (arg & 1) ? kCom3 : kCom1, 4);
        r.LoseExactness();
        break;
      case 38:
        r.driver.ComFreeHandle(handle);
        break;
      default:
        r.machine.RunPending();
        break;
    }
    r.Check();
  }

  // Let everything still queued and waiting go through, then compare.
  r.line1->SetWriteLimit(SIZE_MAX);
  r.line1->SetModemInputs({.cts = true, .dsr = true, .ri = false, .dcd = true});
  r.driver.ComRelease(1);
  r.driver.ComTransmitHoldOff(1);
  r.driver.ComSetPacingTicks(1, 0);
  for (int round = 0; round < 64; ++round) {
    r.machine.Tick(3);
    for (int count = 1; count > 0;) {
      r.Receive(1, 1024);
      if (r.driver.ComReceiveCount(1, count) != kComOk) count = 0;
    }
    int waiting = 0, sent = 0, stillQueued = 0;
    bool rxDone = r.driver.ComReceiveCount(1, waiting) != kComOk || (waiting == 0 && r.line1->Waiting() == 0);
    bool txDone = r.driver.ComSendStatus(1, sent, stillQueued) != kComOk || stillQueued == 0;
    r.Check();
    if (rxDone && txDone) break;
  }
  if (r.rxExact) LEX_FUZZ_CHECK(r.received == r.farEndSent);
  if (r.txExact) LEX_FUZZ_CHECK(r.farEndGot == r.queued);
}

}  // namespace lex::fuzz
