// A virtual 8250/16450 UART (optionally a 16550 with its FIFO switch) whose
// far side is a Line. Registers behave as the datasheet says: DLAB and the
// divisor latch, IER, IIR with the 8250 priorities (line status, received
// data, transmitter empty, modem status) and clearing rules, LCR, MCR with
// OUT2 gating the interrupt and loopback, LSR and MSR cleared on read.
//
// Transmission is instant: a byte written to THR joins the current burst and
// THR is empty again at once, until the burst holds `burstCapacity` bytes.
// The machine hands each burst to the line in one Write. The line offers
// received bytes; the UART takes one while its receiver buffer is empty and
// asks the line again (Offer) when the buffer is read, so the rest wait in
// the line.
//
// The UART keeps no lock: on a machine every call comes holding the interrupt
// gate (checked in debug builds when the UART is given the gate).
//
// The driver reads MSR, LSR and IIR and writes THR for every byte it sends,
// so those four are inline and the bus reaches them without a virtual call;
// the interrupt identification is worked out when something it depends on
// changes, not at every IIR read.
#pragma once
#include <array>
#include <cassert>
#include <cstdint>
#include <cstring>
#include <functional>
#include <memory>
#include <span>

#include "kit/serial/line/line.h"
#include "kit/serial/pc/interrupts.h"
#include "kit/serial/pc/io_device.h"
#include "kit/serial/pc/pic.h"
#include "kit/serial/pc/uart_registers.h"

namespace lex::serial::pc {

// The wire from a device to one input of the interrupt controller.
class IrqLine {
 public:
  IrqLine() = default;
  IrqLine(Pic& pic, int number) : pic_(&pic), number_(number) {}
  void Set(bool high) const {
    if (pic_) pic_->SetLevel(number_, high);
  }
  int Number() const { return number_; }

 private:
  Pic* pic_ = nullptr;
  int number_ = 0;
};

enum class UartModel { k16450, k16550 };

// IIR for each set of pending causes, each cause at its IER enable bit: the
// 8250's priority (line status, received data, THR empty, modem status).
constexpr std::array<uint8_t, 16> UartIdentifications() {
  std::array<uint8_t, 16> ids{};
  for (unsigned causes = 0; causes < ids.size(); ++causes) {
    ids[causes] = (causes & uart::kIerElsi)    ? uart::kIirLineStatus
                  : (causes & uart::kIerErbfi) ? uart::kIirReceivedData
                  : (causes & uart::kIerEtbei) ? uart::kIirTransmitterEmpty
                  : (causes & uart::kIerEdssi) ? uart::kIirModemStatus
                                               : uart::kIirNoInterrupt;
  }
  return ids;
}

class Uart final : public IoDevice, public line::LineListener {
 public:
  static constexpr size_t kMaxBurst = 4096;
  // A burst this long (or one that fills THR) is worth a write of its own.
  static constexpr size_t kWorthAWrite = 2048;

  Uart(std::shared_ptr<line::Line> line, IrqLine irq, UartModel model = UartModel::k16450,
       const InterruptGate* gate = nullptr);
  ~Uart();
  Uart(const Uart&) = delete;
  Uart& operator=(const Uart&) = delete;

  uint8_t Read(uint16_t offset) override { return ReadRegister(offset); }
  void Write(uint16_t offset, uint8_t value) override { WriteRegister(offset, value); }
  // The same without the virtual call, for the bus.
  uint8_t ReadRegister(uint16_t offset) {
    LEX_GATE_HELD(gate_);
    switch (offset) {
      case uart::kLsr: {
        const auto value = static_cast<uint8_t>((dataReady_ ? uart::kLsrDr : 0) | lineErrors_ |
                                                (ThrEmptyLocked() ? uart::kLsrThre : 0) |
                                                (burstCount_ == 0 ? uart::kLsrTemt : 0));
        if (lineErrors_) {
          lineErrors_ = 0;
          UpdateIrqLocked();
        }
        return value;
      }
      case uart::kMsr: {
        const auto value = static_cast<uint8_t>(modemInputs_ | modemDeltas_);
        if (value != lastMsrRead_) {
          ++activity_;
          lastMsrRead_ = value;
        }
        if (modemDeltas_) {
          modemDeltas_ = 0;
          UpdateIrqLocked();
        }
        return value;
      }
      case uart::kIir: {
        const uint8_t id = identified_;
        // Only a THRE identification clears anything; the driver reads IIR for every byte.
        if (id == uart::kIirTransmitterEmpty) {
          thrInterrupt_ = false;
          UpdateIrqForThreLocked();
        }
        return static_cast<uint8_t>(id | (fifoEnabled_ ? uart::kIirFifosEnabled : 0));
      }
      default:
        return ReadOther(offset);
    }
  }
  void WriteRegister(uint16_t offset, uint8_t value) {
    LEX_GATE_HELD(gate_);
    if (offset != uart::kThr || (lcr_ & uart::kLcrDlab)) {
      WriteOther(offset, value);
      return;
    }
    if (mcr_ & uart::kMcrLoop) {
      LoopBackLocked(value);
      UpdateIrqLocked();
      return;
    }
    WriteThrLocked(value);
    UpdateIrqForThreLocked();
  }

  // The driver sends a byte with four accesses: MSR and LSR read, THR
  // written, IIR read (it goes on while IIR names an interrupt). While
  // nothing but that happens the registers stay as they are from byte to
  // byte: nothing received, no line error or modem change waiting, the
  // THR-empty interrupt enabled and none identified, THR empty before and
  // after each write. Then a run of such bytes can be worked out at once.
  struct SteadySend {
    uint8_t msr;  // what each MSR read gives
    size_t room;  // bytes whose four accesses all read as above
  };
  // False when the next byte's accesses may find anything else.
  bool SteadySending(SteadySend& state) const {
    LEX_GATE_HELD(gate_);
    if ((mcr_ & uart::kMcrLoop) || (lcr_ & uart::kLcrDlab) || dataReady_ || lineErrors_ || modemDeltas_ ||
        !(ier_ & uart::kIerEtbei) || identified_ != uart::kIirNoInterrupt ||
        burstCount_ + 1 >= burstCapacity_)
      return false;
    state = {modemInputs_, burstCapacity_ - burstCount_ - 1};
    return true;
  }
  // The effects of the four accesses for each of `count` bytes (at most the
  // room SteadySending gave): the same state, activity, output calls and
  // interrupt line as made one at a time. The line rises at each THR write
  // and falls at the IIR read after it; every rise after the first finds
  // the controller's request latched already, so one rise and fall is the
  // same to it as `count` of them.
  void SendSteady(const uint8_t* bytes, size_t count) {
    LEX_GATE_HELD(gate_);
    assert(count > 0 && burstCount_ + count < burstCapacity_ && identified_ == uart::kIirNoInterrupt);
    if (modemInputs_ != lastMsrRead_) {
      ++activity_;
      lastMsrRead_ = modemInputs_;
    }
    const size_t before = burstCount_;
    std::memcpy(&burst_[before], bytes, count);
    burstCount_ = before + count;
    activity_ += count;
    if (onOutput_) {
      if (before == 0) onOutput_();
      if (before < worthAt_ && burstCount_ >= worthAt_) onOutput_();
    }
    if (mcr_ & uart::kMcrOut2) {
      irq_.Set(true);
      irq_.Set(false);
    }
  }

  // The machine's side: transmitted bytes not yet handed to the line.
  bool HasOutput() const;
  // The burst is long enough to hand over now rather than keep collecting.
  bool OutputWorthAWrite() const { return burstCount_ >= worthAt_; }
  // Hands the waiting burst to the line in one call; THR empties again if
  // the burst was full. Returns the number of bytes the line took.
  size_t FlushOutput();
  // Called when a burst starts and when it becomes worth a write, so the
  // machine comes to flush it.
  void SetOnOutput(std::function<void()> onOutput);
  // Smaller bursts make THR fill sooner (1 = one byte in flight, like a bare 8250).
  void SetBurstCapacity(size_t bytes);

  // Counts what the main side may wait on: a received byte taken from RBR,
  // a byte written to THR, an MSR read that differs from the one before.
  uint64_t Activity() const { return activity_; }

  line::Line& Line() const { return *line_; }

  // Register contents without read side effects, for tests.
  struct Snapshot {
    uint8_t ier, lcr, mcr, fcrEnabled, scratch;
    uint16_t divisor;
    bool interruptLine;
  };
  Snapshot Peek() const;

  size_t OnLineInput(std::span<const line::ReceivedByte> bytes) override;
  void OnModemInputsChanged() override;
  void OnLineWaiting() override;

 private:
  uint8_t ReadOther(uint16_t offset);
  void WriteOther(uint16_t offset, uint8_t value);
  static constexpr std::array<uint8_t, 16> kIdentifications = UartIdentifications();
  uint8_t IdentifyLocked() const {
    const unsigned causes = (lineErrors_ ? uart::kIerElsi : 0u) | (dataReady_ ? uart::kIerErbfi : 0u) |
                            (thrInterrupt_ ? uart::kIerEtbei : 0u) | (modemDeltas_ ? uart::kIerEdssi : 0u);
    return kIdentifications[causes & ier_];
  }
  // After every change to what the identification depends on.
  void UpdateIrqLocked() { SetIdentificationLocked(IdentifyLocked()); }
  // The same when only the THR-empty cause may have changed since the last
  // identification, as for every byte sent: it ranks below line status and
  // received data and above modem status.
  void UpdateIrqForThreLocked() {
    uint8_t id = identified_;
    if (id == uart::kIirTransmitterEmpty && !thrInterrupt_)
      id = ((ier_ & uart::kIerEdssi) && modemDeltas_) ? uart::kIirModemStatus : uart::kIirNoInterrupt;
    else if (thrInterrupt_ && (ier_ & uart::kIerEtbei) &&
             (id == uart::kIirModemStatus || id == uart::kIirNoInterrupt))
      id = uart::kIirTransmitterEmpty;
    assert(id == IdentifyLocked());
    SetIdentificationLocked(id);
  }
  void SetIdentificationLocked(uint8_t id) {
    identified_ = id;
    const bool high = (mcr_ & uart::kMcrOut2) && id != uart::kIirNoInterrupt;
    if (high == interruptLine_) return;
    interruptLine_ = high;
    irq_.Set(high);
  }
  // Not in loopback.
  void WriteThrLocked(uint8_t value) {
    thrInterrupt_ = false;
    if (!ThrEmptyLocked()) return;  // a write over a full holding register is lost, as on the chip
    const bool started = burstCount_ == 0;
    burst_[burstCount_++] = value;
    ++activity_;
    thrInterrupt_ = ThrEmptyLocked();
    if ((started || burstCount_ == worthAt_) && onOutput_) onOutput_();
  }
  void LoopBackLocked(uint8_t value);
  void LoadNextByteLocked();
  void SetModemInputsLocked(const line::ModemInputs& inputs);
  line::ModemInputs LoopbackInputsLocked() const;
  void ApplyLineSettingsLocked();
  bool ThrEmptyLocked() const { return burstCount_ < burstCapacity_; }

  std::shared_ptr<line::Line> line_;
  IrqLine irq_;
  UartModel model_;
  std::function<void()> onOutput_;

  const InterruptGate* gate_;
  uint64_t activity_ = 0;
  uint8_t lastMsrRead_ = 0;
  uint8_t rbr_ = 0;
  bool dataReady_ = false;
  uint8_t lineErrors_ = 0;
  bool thrInterrupt_ = false;
  uint8_t identified_ = uart::kIirNoInterrupt;  // what IIR reads, kept by UpdateIrqLocked
  // A port handed over by a BBS has DTR and RTS up (and OUT2): closing the
  // port puts back what it found, so the caller is not hung up at the end.
  uint8_t ier_ = 0, lcr_ = 0, mcr_ = uart::kMcrDtr | uart::kMcrRts | uart::kMcrOut2, dll_ = 0, dlm_ = 0,
          scratch_ = 0;
  bool fifoEnabled_ = false;
  uint8_t modemInputs_ = 0;  // MSR bits 4-7
  uint8_t modemDeltas_ = 0;  // MSR bits 0-3
  bool interruptLine_ = false;
  bool breakOn_ = false;
  line::LineParameters applied_{};
  bool dtrApplied_ = false, rtsApplied_ = false;

  std::array<uint8_t, kMaxBurst> burst_{};  // from the front: what the line has not taken
  size_t burstCount_ = 0, burstCapacity_ = kMaxBurst;
  size_t worthAt_ = kWorthAWrite;  // kWorthAWrite, or the capacity when smaller
};

}  // namespace lex::serial::pc
