#include "kit/serial/line/utf8_line.h"

#include "kit/serial/line/filter_steps.h"

namespace lex::serial::line {

// Every call comes in, and every callback goes out, under the machine's
// interrupt gate, so the filter keeps no lock of its own.
Utf8Line::Utf8Line(std::shared_ptr<Line> inner) : inner_(std::move(inner)) { inner_->Attach(this); }

Utf8Line::~Utf8Line() { inner_->Attach(nullptr); }

void Utf8Line::OnLineInput() { listener_.Notify(Pull(), false); }

bool Utf8Line::Pull() {
  const size_t before = received_.size();
  std::string raw, decoded;
  ReceivedByte byte;
  while (received_.size() < kQueueLimit && inner_->Receive(byte)) {
    if (byte.lineErrors != 0) {  // a break or a damaged byte keeps its place and its errors
      received_.push_back(byte);
      continue;
    }
    raw.assign(1, static_cast<char>(byte.value));
    decoded.clear();
    decoder_.Feed(raw, decoded);
    for (char c : decoded) received_.push_back({static_cast<uint8_t>(c), 0});
  }
  return received_.size() > before;
}

bool Utf8Line::Receive(ReceivedByte& byte) {
  if (received_.size() < kQueueLimit / 2) Pull();
  if (received_.empty()) return false;
  byte = received_.front();
  received_.pop_front();
  return true;
}

size_t Utf8Line::Write(const uint8_t* data, size_t size) {
  if (size == 0 || !FlushOwed(*inner_, owed_)) return 0;
  encoded_.clear();
  EncodeCp437AsUtf8({reinterpret_cast<const char*>(data), size}, encoded_, &ends_);
  const size_t sent = inner_->Write(reinterpret_cast<const uint8_t*>(encoded_.data()), encoded_.size());
  if (sent >= encoded_.size()) return size;
  return TakenOfPartialWrite(encoded_, ends_, sent, owed_);
}

void Utf8Line::OnReady(short revents) {
  inner_->OnReady(revents);
  FlushOwed(*inner_, owed_);
}

}  // namespace lex::serial::line
