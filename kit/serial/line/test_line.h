// A scripted far end for tests: inject received bytes (with line errors or
// as breaks), set the modem inputs, read what the UART sent, or echo every
// sent byte straight back. Safe to drive from a test thread while the
// machine thread runs: unlike a host line it keeps a lock of its own for
// what the far end injects, and calls its listener outside it. Injected bytes
// join the queue offered to the listener only inside Offer, which the
// listener's side calls (on a machine, holding the gate) when told that
// bytes wait.
//
// TestListener is the near end for tests of a line alone: it takes received
// bytes as a UART does, one at a time unless given more room.
#pragma once
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <limits>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

#include "kit/serial/line/line.h"
#include "kit/serial/line/receive_queue.h"

namespace lex::serial::line {

class TestLine final : public Line {
 public:
  // --- the far end
  void Inject(std::string_view bytes);
  void InjectByte(uint8_t value, uint8_t lineErrors = 0);
  void InjectBreak();  // the 00h byte a UART receives with the break bit
  void SetModemInputs(const ModemInputs& inputs);
  void SetCts(bool on);
  void SetDsr(bool on);
  void SetDcd(bool on);
  void SetRi(bool on);
  void SetEcho(bool on);
  void SetKeepSent(bool on);
  // The far end takes at most this many bytes per Write (a slow host end).
  void SetWriteLimit(size_t bytesPerWrite);

  // --- what the UART did
  std::string TakeSent();  // bytes sent since the last TakeSent
  size_t SentTotal() const;
  size_t WriteCalls() const;
  size_t Waiting() const;  // injected bytes the UART has not read yet
  LineParameters Parameters() const;
  bool Dtr() const;
  bool Rts() const;
  bool BreakOn() const;
  // Blocks until SentTotal() reaches `total` or the timeout passes.
  bool WaitForSent(size_t total, std::chrono::milliseconds timeout) const;

  // --- Line
  void Attach(LineListener* listener) override;
  void Offer() override;
  size_t Write(const uint8_t* data, size_t size) override;
  void SetParameters(const LineParameters& parameters) override;
  void SetModemControl(bool dtr, bool rts) override;
  ModemInputs ReadModemInputs() override;
  void SetBreak(bool on) override;

 private:
  LineListener* Listener();
  void NotifyWaiting();
  void NotifyModem();
  void SetModemInput(bool ModemInputs::*input, bool on);

  mutable std::mutex mutex_;
  mutable std::condition_variable sentChanged_;
  std::deque<ReceivedByte> incoming_;  // injected, not yet in queue_
  ReceiveQueue queue_;                 // changed only by Offer
  std::string sent_;
  size_t sentTotal_ = 0;
  size_t writeCalls_ = 0;
  size_t writeLimit_ = std::numeric_limits<size_t>::max();
  bool echo_ = false;
  bool keepSent_ = true;
  ModemInputs inputs_{.cts = true, .dsr = true, .ri = false, .dcd = true};
  LineParameters parameters_{};
  bool dtr_ = false, rts_ = false, break_ = false;
  LineListener* listener_ = nullptr;
};

class TestListener final : public LineListener {
 public:
  explicit TestListener(size_t room = 1) : room_(room) {}
  // Attaches itself to `line` (and detaches at its end).
  void Listen(Line& line);
  ~TestListener();
  TestListener(const TestListener&) = delete;
  TestListener& operator=(const TestListener&) = delete;

  // Everything the line holds for us, each error-free byte as itself: takes
  // what it was offered and asks again until nothing more comes.
  std::vector<ReceivedByte> Drain();
  std::string DrainText();

  size_t OnLineInput(std::span<const ReceivedByte> bytes) override;
  void OnModemInputsChanged() override { ++modemChanges; }
  void OnLineWaiting() override;

  // Offers that came, and modem changes told.
  int inputs = 0, modemChanges = 0;

 private:
  size_t room_;
  Line* line_ = nullptr;
  std::vector<ReceivedByte> held_;
};

}  // namespace lex::serial::line
