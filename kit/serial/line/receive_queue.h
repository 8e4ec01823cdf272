// What a line received and its listener has not taken yet, oldest first.
// The bytes stay in one contiguous run, so the listener is offered them as
// a span and takes from the front what it has room for.
#pragma once
#include <cstddef>
#include <span>
#include <vector>

#include "kit/serial/line/line.h"

namespace lex::serial::line {

class ReceiveQueue {
 public:
  bool empty() const { return head_ == bytes_.size(); }
  size_t size() const { return bytes_.size() - head_; }
  const ReceivedByte& operator[](size_t i) const { return bytes_[head_ + i]; }
  std::span<const ReceivedByte> Waiting() const { return {bytes_.data() + head_, size()}; }

  void push_back(ReceivedByte byte) { bytes_.push_back(byte); }
  // The listener took `count` bytes from the front. The storage is moved
  // down only once the taken part is half of it, so taking a byte at a time
  // costs no copy per byte.
  void Drop(size_t count) {
    head_ += count;
    if (head_ == bytes_.size()) {
      bytes_.clear();
      head_ = 0;
    } else if (head_ >= kCompactFrom && head_ * 2 >= bytes_.size()) {
      bytes_.erase(bytes_.begin(), bytes_.begin() + static_cast<std::ptrdiff_t>(head_));
      head_ = 0;
    }
  }

 private:
  static constexpr size_t kCompactFrom = 4096;
  std::vector<ReceivedByte> bytes_;
  size_t head_ = 0;
};

}  // namespace lex::serial::line
