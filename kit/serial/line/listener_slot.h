// The listener a host line calls back. Callbacks run under the slot's own
// lock and never under the line's, so detaching waits for a callback in
// progress, and the listener may call into the line from its callback.
#pragma once
#include <mutex>

#include "kit/serial/line/line.h"

namespace lex::serial::line {

class ListenerSlot {
 public:
  void Attach(LineListener* listener) {
    std::lock_guard lock(mutex_);
    listener_ = listener;
  }
  void Notify(bool input, bool modem) {
    if (!input && !modem) return;
    std::lock_guard lock(mutex_);
    if (!listener_) return;
    if (input) listener_->OnLineInput();
    if (modem) listener_->OnModemInputsChanged();
  }

 private:
  std::mutex mutex_;
  LineListener* listener_ = nullptr;
};

}  // namespace lex::serial::line
