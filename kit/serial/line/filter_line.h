// A line that filters another line (telnet, UTF-8). Modem lines, parameters,
// breaks and the descriptor pass straight through; what the inner line
// pushes is decoded as it arrives into one queue offered to the UART (the
// inner line keeps what comes while that queue is full); what a
// partial write leaves of an encoding is owed to the inner line before
// anything else. Every call comes in, and every callback goes out, under the
// machine's interrupt gate, so a filter keeps no lock of its own.
#pragma once
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <span>
#include <string>
#include <vector>

#include "kit/serial/line/line.h"
#include "kit/serial/line/listener_slot.h"
#include "kit/serial/line/receive_queue.h"

namespace lex::serial::line {

class FilterLine : public Line, private LineListener {
 public:
  explicit FilterLine(std::shared_ptr<Line> inner) : inner_(std::move(inner)) {}
  ~FilterLine() override { inner_->Attach(nullptr); }
  FilterLine(const FilterLine&) = delete;
  FilterLine& operator=(const FilterLine&) = delete;

  void Attach(LineListener* listener) override { listener_.Attach(listener); }
  void Offer() override {
    listener_.Offer(received_);
    if (received_.size() < kQueueLimit / 2) inner_->Offer();
  }
  void SetParameters(const LineParameters& parameters) override { inner_->SetParameters(parameters); }
  void SetModemControl(bool dtr, bool rts) override { inner_->SetModemControl(dtr, rts); }
  ModemInputs ReadModemInputs() override { return inner_->ReadModemInputs(); }
  void SetBreak(bool on) override { inner_->SetBreak(on); }
  int Descriptor() const override { return inner_->Descriptor(); }
  short PollEvents() const override { return inner_->PollEvents(); }
  void OnReady(short revents) override {
    inner_->OnReady(revents);
    FlushOwed();
  }
  int ScreenRows() const override { return inner_->ScreenRows(); }

  // Decoded bytes held for the UART before the inner line has to keep the rest.
  static constexpr size_t kQueueLimit = 16384;

 protected:
  // Starts hearing from the inner line; the filter calls it once it is ready.
  void Listen() { inner_->Attach(this); }
  // Decodes bytes the inner line received into received_.
  virtual void Decode(std::span<const ReceivedByte> bytes) = 0;

  // Sends what is owed; true when nothing remains.
  bool FlushOwed() {
    if (owed_.empty()) return true;
    const size_t taken = inner_->Write(reinterpret_cast<const uint8_t*>(owed_.data()), owed_.size());
    owed_.erase(0, taken);
    return owed_.empty();
  }
  // The inner line took `sent` bytes of encoded_; ends_[i] is where input
  // byte i's encoding ends. Input bytes whose encoding went out whole are
  // taken; one cut in the middle of its encoding is taken too, and the rest
  // of it is owed.
  size_t TakenOfPartialWrite(size_t sent) {
    size_t taken = static_cast<size_t>(std::upper_bound(ends_.begin(), ends_.end(), sent) - ends_.begin());
    const size_t doneUpTo = taken ? ends_[taken - 1] : 0;
    if (sent > doneUpTo) {
      owed_.append(encoded_, sent, ends_[taken] - sent);
      ++taken;
    }
    return taken;
  }

  std::shared_ptr<Line> inner_;
  ReceiveQueue received_;
  std::string owed_;  // bytes owed to the inner line before any more data
  // What Write encodes into, kept between bursts so sending allocates nothing.
  std::string encoded_;
  std::vector<size_t> ends_;

 private:
  // Takes what fits under the limit: the inner line keeps the rest until the
  // UART has taken enough and Offer asks for it.
  size_t OnLineInput(std::span<const ReceivedByte> bytes) override {
    const size_t taken = std::min(bytes.size(), kQueueLimit - std::min(kQueueLimit, received_.size()));
    if (taken == 0) return 0;
    Decode(bytes.first(taken));
    listener_.Offer(received_);
    return taken;
  }
  void OnModemInputsChanged() override { listener_.ModemInputsChanged(); }
  void OnLineWaiting() override { listener_.Waiting(); }

  ListenerSlot listener_;
};

}  // namespace lex::serial::line
