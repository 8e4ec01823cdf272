#include "kit/serial/line/utf8_line.h"

#include <algorithm>
#include <vector>

namespace lex::serial::line {

Utf8Line::Utf8Line(std::shared_ptr<Line> inner) : inner_(std::move(inner)) {
  inner_->Attach(this);  // never under our lock: the inner line calls us holding its listener lock
}

Utf8Line::~Utf8Line() { inner_->Attach(nullptr); }

void Utf8Line::OnLineInput() {
  bool added;
  {
    std::lock_guard lock(mutex_);
    added = PullLocked();
  }
  listener_.Notify(added, false);
}

bool Utf8Line::PullLocked() {
  const size_t before = received_.size();
  std::string raw, decoded;
  ReceivedByte byte;
  while (received_.size() < kQueueLimit && inner_->Receive(byte)) {
    if (byte.lineErrors != 0) {  // a break or a damaged byte keeps its place and its error bits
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
  std::lock_guard lock(mutex_);
  if (received_.size() < kQueueLimit / 2) PullLocked();
  if (received_.empty()) return false;
  byte = received_.front();
  received_.pop_front();
  return true;
}

bool Utf8Line::FlushOwedLocked() {
  if (owed_.empty()) return true;
  size_t taken = inner_->Write(reinterpret_cast<const uint8_t*>(owed_.data()), owed_.size());
  owed_.erase(0, taken);
  return owed_.empty();
}

size_t Utf8Line::Write(const uint8_t* data, size_t size) {
  std::lock_guard lock(mutex_);
  if (size == 0 || !FlushOwedLocked()) return 0;
  std::vector<size_t> ends;
  std::string encoded;
  EncodeCp437AsUtf8({reinterpret_cast<const char*>(data), size}, encoded, &ends);
  size_t sent = inner_->Write(reinterpret_cast<const uint8_t*>(encoded.data()), encoded.size());
  if (sent >= encoded.size()) return size;
  // Bytes whose encoding went out whole are taken; one cut in the middle of
  // its character is taken too, and the rest of the character is owed.
  size_t taken = static_cast<size_t>(std::upper_bound(ends.begin(), ends.end(), sent) - ends.begin());
  size_t doneUpTo = taken ? ends[taken - 1] : 0;
  if (sent > doneUpTo) {
    owed_.assign(encoded, sent, ends[taken] - sent);
    ++taken;
  }
  return taken;
}

void Utf8Line::OnReady(short revents) {
  inner_->OnReady(revents);
  std::lock_guard lock(mutex_);
  FlushOwedLocked();
}

}  // namespace lex::serial::line
