// The listener a line calls back when received bytes wait or the modem
// inputs changed. Lines keep no lock: the machine calls them, and they call
// back, holding its interrupt gate.
#pragma once
#include "kit/serial/line/line.h"

namespace lex::serial::line {

class ListenerSlot {
 public:
  void Attach(LineListener* listener) { listener_ = listener; }
  void Notify(bool input, bool modem) {
    if (!listener_) return;
    if (input) listener_->OnLineInput();
    if (modem) listener_->OnModemInputsChanged();
  }

 private:
  LineListener* listener_ = nullptr;
};

}  // namespace lex::serial::line
