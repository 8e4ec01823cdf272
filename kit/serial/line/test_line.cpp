/*
 * Implements the scripted far end and the near end used by line tests. Inject, InjectByte and the
 * echo in Write append to incoming_ under mutex_, then tell the listener once the lock is
 * released. The listener answers by calling Offer, which moves incoming_ into queue_ and offers
 * the whole queue. Write clips each call to writeLimit_, counts it, keeps the bytes if asked and
 * wakes WaitForSent through sentChanged_. TestListener holds at most room_ bytes, and Drain
 * repeats Offer until a pass brings nothing.
 */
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

void TestLine::NotifyWaiting() {
  // Listener() releases mutex_ before the call, and that order is needed: OnLineWaiting may call
  // Offer, which takes the non-recursive mutex_ again.
  if (LineListener* listener = Listener()) listener->OnLineWaiting();
}

void TestLine::NotifyModem() {
  if (LineListener* listener = Listener()) listener->OnModemInputsChanged();
}

void TestLine::Inject(std::string_view bytes) {
  {
    std::lock_guard lock(mutex_);
    // Each char becomes a byte with no line errors; the cast turns a negative char into its byte
    // value rather than sign-extending it.
    for (char c : bytes) incoming_.push_back({static_cast<uint8_t>(c), 0});
  }
  NotifyWaiting();
}

void TestLine::InjectByte(uint8_t value, uint8_t lineErrors) {
  {
    std::lock_guard lock(mutex_);
    incoming_.push_back({value, lineErrors});
  }
  NotifyWaiting();
}

// A break arrives as byte 00h carrying the kBreakReceived error flag, so Drain keeps it in place
// among the other bytes.
void TestLine::InjectBreak() { InjectByte(0, kBreakReceived); }

void TestLine::SetModemInputs(const ModemInputs& inputs) {
  {
    std::lock_guard lock(mutex_);
    inputs_ = inputs;
  }
  NotifyModem();
}

// Reads the whole set, changes one flag through the member pointer and writes the set back, so the
// listener is told even when the flag already had that value.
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
  // Leaves sent_ empty but does not touch sentTotal_, so WaitForSent still counts bytes that were
  // already taken.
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
  // Counts bytes that were offered but not yet taken as well as bytes that have not reached
  // queue_.
  return incoming_.size() + queue_.size();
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
  // The predicate is checked under the lock and again after every notify from Write. The call
  // returns false if the timeout passes while the total is still short.
  return sentChanged_.wait_for(lock, timeout, [&] { return sentTotal_ >= total; });
}

void TestLine::Offer() {
  LineListener* listener;
  {
    std::lock_guard lock(mutex_);
    // Bytes left from earlier offers sit ahead of the new ones, so order is kept.
    for (const ReceivedByte& byte : incoming_) queue_.push_back(byte);
    incoming_.clear();
    listener = listener_;
    // With no listener, or nothing queued, the bytes stay where they are until a later Offer.
    if (!listener || queue_.empty()) return;
  }
  // Only Offer changes queue_, and its callers take turns, so the span stays
  // whole while the listener looks at it.
  const size_t taken = listener->OnLineInput(queue_.Waiting());
  std::lock_guard lock(mutex_);
  // Drops the count the listener reported taking.
  queue_.Drop(taken);
}

size_t TestLine::Write(const uint8_t* data, size_t size) {
  bool echoed;
  {
    std::lock_guard lock(mutex_);
    // With a limit of 4 and a 10-byte write, 4 bytes are counted, kept, echoed and returned, and
    // the caller must send the other 6 again.
    size = std::min(size, writeLimit_);
    ++writeCalls_;
    if (keepSent_) sent_.append(reinterpret_cast<const char*>(data), size);
    sentTotal_ += size;
    // A zero-size write still counts as a call but echoes nothing.
    echoed = echo_ && size > 0;
    if (echoed)
      for (size_t i = 0; i < size; ++i) incoming_.push_back({data[i], 0});
  }
  sentChanged_.notify_all();
  // Echoed bytes reach the listener only through Offer, the same way injected bytes do.
  if (echoed) NotifyWaiting();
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

void TestListener::Listen(Line& line) {
  line_ = &line;
  line.Attach(this);
}

TestListener::~TestListener() {
  // Detaches so the line stops calling a listener that no longer exists.
  if (line_) line_->Attach(nullptr);
}

size_t TestListener::OnLineInput(std::span<const ReceivedByte> bytes) {
  ++inputs;
  // Room left is room_ minus held_, floored at zero. With room 1 and an empty hold, five offered
  // bytes give 1 taken; once one byte is held, 0 are taken. Every offer counts in inputs, even one
  // that takes nothing.
  const size_t taken = std::min(bytes.size(), room_ - std::min(room_, held_.size()));
  held_.insert(held_.end(), bytes.begin(), bytes.begin() + static_cast<std::ptrdiff_t>(taken));
  return taken;
}

void TestListener::OnLineWaiting() {
  if (line_) line_->Offer();
}

std::vector<ReceivedByte> TestListener::Drain() {
  std::vector<ReceivedByte> all;
  // Each pass empties held_ so the next Offer can fill it again. With room 1 and "abc" injected,
  // three passes take a, b and c, and the fourth ends the loop.
  for (;;) {
    if (line_) line_->Offer();
    if (held_.empty()) return all;
    all.insert(all.end(), held_.begin(), held_.end());
    held_.clear();
  }
}

std::string TestListener::DrainText() {
  std::string text;
  // Line errors are dropped, so a break shows up as a NUL character.
  for (const ReceivedByte& byte : Drain()) text.push_back(static_cast<char>(byte.value));
  return text;
}

}  // namespace lex::serial::line
