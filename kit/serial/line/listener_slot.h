// The listener a line offers its received bytes to and tells of changed
// modem inputs. Lines keep no lock: the machine calls them, and they call
// back, holding its interrupt gate.
#pragma once
#include "kit/serial/line/line.h"
#include "kit/serial/line/receive_queue.h"

namespace lex::serial::line {

class ListenerSlot {
 public:
  void Attach(LineListener* listener) { listener_ = listener; }
  // Offers what waits in `queue`; the listener's part leaves it. True when
  // the listener took any.
  bool Offer(ReceiveQueue& queue) {
    if (!listener_ || queue.empty()) return false;
    const size_t taken = listener_->OnLineInput(queue.Waiting());
    queue.Drop(taken);
    return taken > 0;
  }
  void ModemInputsChanged() {
    if (listener_) listener_->OnModemInputsChanged();
  }
  void Waiting() {
    if (listener_) listener_->OnLineWaiting();
  }

 private:
  LineListener* listener_ = nullptr;
};

}  // namespace lex::serial::line
