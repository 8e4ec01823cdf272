// A caller on a UTF-8 terminal: the codec of utf8_codec.h put around
// another line (a stream, or telnet on one), the way the telnet filter is.
// Modem inputs, parameters and the descriptor pass through unchanged.
#pragma once
#include <deque>
#include <memory>
#include <string>
#include <vector>

#include "kit/serial/line/line.h"
#include "kit/serial/line/listener_slot.h"
#include "kit/serial/line/utf8_codec.h"

namespace lex::serial::line {

class Utf8Line final : public Line, private LineListener {
 public:
  explicit Utf8Line(std::shared_ptr<Line> inner);
  ~Utf8Line() override;
  Utf8Line(const Utf8Line&) = delete;
  Utf8Line& operator=(const Utf8Line&) = delete;

  void Attach(LineListener* listener) override { listener_.Attach(listener); }
  bool Receive(ReceivedByte& byte) override;
  size_t Write(const uint8_t* data, size_t size) override;
  void SetParameters(const LineParameters& parameters) override { inner_->SetParameters(parameters); }
  void SetModemControl(bool dtr, bool rts) override { inner_->SetModemControl(dtr, rts); }
  ModemInputs ReadModemInputs() override { return inner_->ReadModemInputs(); }
  void SetBreak(bool on) override { inner_->SetBreak(on); }
  int Descriptor() const override { return inner_->Descriptor(); }
  short PollEvents() const override { return inner_->PollEvents(); }
  void OnReady(short revents) override;

 private:
  void OnLineInput() override;
  void OnModemInputsChanged() override { listener_.Notify(false, true); }
  // Takes what the inner line received while there is room; true when bytes were added.
  bool Pull();

  static constexpr size_t kQueueLimit = 16384;

  std::shared_ptr<Line> inner_;
  Utf8Decoder decoder_;
  std::deque<ReceivedByte> received_;
  std::string owed_;     // bytes owed to the inner line before any more data
  std::string encoded_;  // reused for each write
  std::vector<size_t> ends_;

  ListenerSlot listener_;
};

}  // namespace lex::serial::line
