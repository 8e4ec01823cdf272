#include "kit/serial/line/test_line.h"

#include <algorithm>
#include <utility>


namespace lex::serial::line {

void TestLine::Attach(LineListener* listener) {
  std::lock_guard lock(mutex_);
  listener_ = listener;
}

LineListener* TestLine::Listener() {
  std::lock_guard lock(mutex_);
  return listener_;
}

void TestLine::NotifyInput() {
  if (LineListener* listener = Listener()) listener->OnLineInput();
}

void TestLine::NotifyModem() {
  if (LineListener* listener = Listener()) listener->OnModemInputsChanged();
}

void TestLine::Inject(std::string_view bytes) {
  {
    std::lock_guard lock(mutex_);
    for (char c : bytes) incoming_.push_back({static_cast<uint8_t>(c), 0});
  }
  NotifyInput();
}

void TestLine::InjectByte(uint8_t value, uint8_t lineErrors) {
  {
    std::lock_guard lock(mutex_);
    incoming_.push_back({value, lineErrors});
  }
  NotifyInput();
}

void TestLine::InjectBreak() { InjectByte(0, kBreakReceived); }

void TestLine::SetModemInputs(const ModemInputs& inputs) {
  {
    std::lock_guard lock(mutex_);
    inputs_ = inputs;
  }
  NotifyModem();
}

void TestLine::SetModemInput(bool ModemInputs::*input, bool on) {
  ModemInputs inputs = ReadModemInputs();
  inputs.*input = on;
  SetModemInputs(inputs);
}

void TestLine::SetCts(bool on) { SetModemInput(&ModemInputs::cts, on); }
void TestLine::SetDsr(bool on) { SetModemInput(&ModemInputs::dsr, on); }
void TestLine::SetDcd(bool on) { SetModemInput(&ModemInputs::dcd, on); }
void TestLine::SetRi(bool on) { SetModemInput(&ModemInputs::ri, on); }

void TestLine::SetEcho(bool on) {
  std::lock_guard lock(mutex_);
  echo_ = on;
}

void TestLine::SetKeepSent(bool on) {
  std::lock_guard lock(mutex_);
  keepSent_ = on;
}

void TestLine::SetWriteLimit(size_t bytesPerWrite) {
  std::lock_guard lock(mutex_);
  writeLimit_ = bytesPerWrite;
}

std::string TestLine::TakeSent() {
  std::lock_guard lock(mutex_);
  return std::exchange(sent_, {});
}

size_t TestLine::SentTotal() const {
  std::lock_guard lock(mutex_);
  return sentTotal_;
}

size_t TestLine::WriteCalls() const {
  std::lock_guard lock(mutex_);
  return writeCalls_;
}

size_t TestLine::Waiting() const {
  std::lock_guard lock(mutex_);
  return incoming_.size();
}

LineParameters TestLine::Parameters() const {
  std::lock_guard lock(mutex_);
  return parameters_;
}

bool TestLine::Dtr() const {
  std::lock_guard lock(mutex_);
  return dtr_;
}

bool TestLine::Rts() const {
  std::lock_guard lock(mutex_);
  return rts_;
}

bool TestLine::BreakOn() const {
  std::lock_guard lock(mutex_);
  return break_;
}

bool TestLine::WaitForSent(size_t total, std::chrono::milliseconds timeout) const {
  std::unique_lock lock(mutex_);
  return sentChanged_.wait_for(lock, timeout, [&] { return sentTotal_ >= total; });
}

bool TestLine::Receive(ReceivedByte& byte) {
  std::lock_guard lock(mutex_);
  if (incoming_.empty()) return false;
  byte = incoming_.front();
  incoming_.pop_front();
  return true;
}

size_t TestLine::Write(const uint8_t* data, size_t size) {
  bool echoed;
  {
    std::lock_guard lock(mutex_);
    size = std::min(size, writeLimit_);
    ++writeCalls_;
    if (keepSent_) sent_.append(reinterpret_cast<const char*>(data), size);
    sentTotal_ += size;
    echoed = echo_ && size > 0;
    if (echoed)
      for (size_t i = 0; i < size; ++i) incoming_.push_back({data[i], 0});
  }
  sentChanged_.notify_all();
  if (echoed) NotifyInput();
  return size;
}

void TestLine::SetParameters(const LineParameters& parameters) {
  std::lock_guard lock(mutex_);
  parameters_ = parameters;
}

void TestLine::SetModemControl(bool dtr, bool rts) {
  std::lock_guard lock(mutex_);
  dtr_ = dtr;
  rts_ = rts;
}

ModemInputs TestLine::ReadModemInputs() {
  std::lock_guard lock(mutex_);
  return inputs_;
}

void TestLine::SetBreak(bool on) {
  std::lock_guard lock(mutex_);
  break_ = on;
}

}  // namespace lex::serial::line
