// The driver's rings on the main side: queueing bytes to send, taking
// received ones, flushing and sizing the buffers.
#include <algorithm>
#include <cstring>

#include "kit/serial/driver.h"
#include "kit/serial/pc/uart_registers.h"

namespace lex::serial {

using namespace uart;

namespace {

constexpr uint16_t kReceiveLimit = 1024;  // ComReceive's most per call

uint16_t Advance(uint16_t position, uint16_t last, uint16_t start) {
  return position == last ? start : static_cast<uint16_t>(position + 1);
}

// Walks `count` bytes of the ring that runs from `start` to `last`, from
// `position` on, as at most two runs copy(ring position, bytes done, run
// length); returns the position after them.
template <typename Copy>
uint16_t InRuns(uint16_t position, uint16_t last, uint16_t start, int count, Copy copy) {
  for (int done = 0; done < count;) {
    const int run = std::min(count - done, last - position + 1);
    copy(position, done, run);
    done += run;
    position = position + run > last ? start : static_cast<uint16_t>(position + run);
  }
  return position;
}

}  // namespace

void SerialDriver::ResetTransmitRing(PortControlBlock& block) {
  block.txCount = 0;
  block.txRead = block.txStart.Get();
  block.txWrite = block.txStart.Get();
  block.txLast = static_cast<uint16_t>(block.txStart + block.txSize - 1);
}

void SerialDriver::ResetReceiveRing(PortControlBlock& block) {
  block.rxCount = 0;
  block.rxRead = block.rxStart.Get();
  block.rxWrite = block.rxStart.Get();
  block.rxLast = static_cast<uint16_t>(block.rxStart + block.rxSize - 1);
  In(block, kRbr);
}

int16_t SerialDriver::QueueBytes(int handle, const uint8_t* bytes, int count) {
  Resolved r = Resolve(handle, true);
  if (r.status) return r.status;
  if (count <= 0) return kComOk;
  PortControlBlock& block = *r.block;
  if (block.txCount) block.sending = 1;
  if (block.txCount + count > block.txSize) {
    block.sending = 0;
    return kComNoRoom;
  }
  // The bytes first, then the count that publishes them, once for the call.
  block.txWrite =
      InRuns(block.txWrite, block.txLast, block.txStart, count, [&](uint16_t at, int done, int run) {
        std::memcpy(&block.data[at], bytes + done, static_cast<size_t>(run));
      });
  bool ticks = false;
  {
    // The counts change only with interrupts disabled, so the service pass
    // updates them without a locked instruction for every byte.
    pc::GateLock lock(platform_.Gate());
    block.txCount = static_cast<uint16_t>(block.txCount + count);
    // Kick an idle transmitter. Besides an empty ring at the start, the
    // transmitter may also have run dry while we queued (every older byte left
    // meanwhile, and the pass that emptied the ring saw none of ours): kick then
    // too, rather than leave the bytes to the tick's watchdog.
    if (!block.sending || block.txCount <= count) KickPort(r.slot);
    // Most texts leave the ring for the UART at once: a machine sleeping
    // through ticks is woken only when they left work for the ticks.
    ticks = NeedsTicks();
  }
  block.sending = 0;
  if (ticks) platform_.RequestTicks();
  return kComOk;
}

int16_t SerialDriver::ComSend(int handle, std::string_view text) {
  return QueueBytes(handle, reinterpret_cast<const uint8_t*>(text.data()), static_cast<int>(text.size()));
}

int16_t SerialDriver::ComSendFar(int handle, const uint8_t* buffer, int count) {
  return QueueBytes(handle, buffer, count);
}

int SerialDriver::TakeReceived(PortControlBlock& block, int count, uint8_t* out) {
  const uint16_t position =
      InRuns(block.rxRead, block.rxLast, block.rxStart, count, [&](uint16_t at, int done, int run) {
        std::memcpy(out + done, &block.data[at], static_cast<size_t>(run));
      });
  // Read position first, then the count that frees the room, once for the call.
  block.rxRead = position;
  pc::GateLock lock(platform_.Gate());
  block.rxCount = static_cast<uint16_t>(block.rxCount - count);
  return count;
}

int16_t SerialDriver::ComReceive(int handle, int largestCount, std::string& received) {
  received.clear();
  Resolved r = Resolve(handle, true);
  if (r.status) return r.status;
  int n = std::min<int>({static_cast<uint16_t>(largestCount), kReceiveLimit, r.block->rxCount});
  received.resize(static_cast<size_t>(n));
  TakeReceived(*r.block, n, reinterpret_cast<uint8_t*>(received.data()));
  return kComOk;
}

int16_t SerialDriver::ComReceiveFar(int handle, int largestCount, uint8_t* buffer, int& taken) {
  taken = 0;
  Resolved r = Resolve(handle, true);
  if (r.status) return r.status;
  int n = std::min<int>(static_cast<uint16_t>(largestCount), r.block->rxCount);
  taken = TakeReceived(*r.block, n, buffer);
  return kComOk;
}

int16_t SerialDriver::ComReceiveInto(int handle, std::string& text, int& taken) {
  taken = 0;
  Resolved r = Resolve(handle, true);
  if (r.status) return r.status;
  int n = std::min<int>(static_cast<int>(std::min<size_t>(text.size(), 0xFFFF)), r.block->rxCount);
  taken = TakeReceived(*r.block, n, reinterpret_cast<uint8_t*>(text.data()));
  return kComOk;
}

int16_t SerialDriver::ComFindInput(int handle, int character, int& position) {
  position = 0;
  Resolved r = Resolve(handle, true);
  if (r.status) return r.status;
  const PortControlBlock& block = *r.block;
  uint16_t at = block.rxRead;
  const int waiting = block.rxCount;
  for (int i = 0; i < waiting; ++i) {
    if (block.data[at] == static_cast<uint8_t>(character)) {
      position = i + 1;
      break;
    }
    at = Advance(at, block.rxLast, block.rxStart);
  }
  return kComOk;
}

int16_t SerialDriver::ComFlushTransmit(int handle) {
  return OnPort(handle, true, [this](PortControlBlock& block) {
    pc::GateLock lock(platform_.Gate());
    ResetTransmitRing(block);
  });
}

int16_t SerialDriver::ComFlushReceive(int handle) {
  return OnPort(handle, true, [this](PortControlBlock& block) {
    pc::GateLock lock(platform_.Gate());
    ResetReceiveRing(block);
  });
}

int16_t SerialDriver::ComGetBufferSizes(int handle, int& rxSize, int& txSize) {
  return OnPort(handle, false, [&](PortControlBlock& block) {
    rxSize = block.rxSize;
    txSize = block.txSize;
  });
}

int16_t SerialDriver::ComSplitBuffer(int handle, int receiveSize) {
  Resolved r = Resolve(handle, false);
  if (r.status) return r.status;
  PortControlBlock& block = *r.block;
  const int total = block.rxSize + block.txSize;
  if (receiveSize < kMinRingSize || receiveSize >= total || total - receiveSize < kMinRingSize)
    return kComBadBufferSplit;
  pc::GateLock lock(platform_.Gate());
  block.txStart = static_cast<uint16_t>(block.rxStart + receiveSize);
  block.rxSize = static_cast<uint16_t>(receiveSize);
  block.txSize = static_cast<uint16_t>(total - receiveSize);
  ResetReceiveRing(block);
  ResetTransmitRing(block);
  return kComOk;
}

int32_t SerialDriver::ComBufferTotal() { return blocks_[0].rxSize + blocks_[0].txSize; }

}  // namespace lex::serial
