// A line over host descriptors: a socket, a pipe pair, standard I/O or a
// terminal device. Received bytes wait in the line (up to a limit, past which
// it stops reading, so the peer is held back instead of bytes being lost);
// each burst the UART transmits goes out in one write, and a full peer makes
// Write take fewer bytes instead of blocking. The carrier is the connection:
// end of file, a hang-up or a failed write drops DCD, and where a terminal
// has modem lines DCD, CTS, DSR and RI are the device's own.
//
// The machine polls one descriptor: an epoll set holding the input, the
// output (while a write waits for room) and an event the line rings itself,
// so the set it waits on follows the line's needs without the machine
// knowing them.
#pragma once
#include <cstdint>
#include <memory>
#include <string>

#include "kit/serial/line/line.h"
#include "kit/serial/line/listener_slot.h"
#include "kit/serial/line/receive_queue.h"
#include "kit/serial/line/terminal_port.h"

namespace lex::serial::line {

// The descriptors a StreamLine takes over; it closes them at its end.
struct StreamEnds {
  int in = -1;                               // read from; -1 for none
  int out = -1;                              // written to; may be `in`; -1: what is sent is dropped
  bool inSocket = false, outSocket = false;  // use recv/send (never SIGPIPE)
  // Status flags to put back at the end, for a descriptor that shares its
  // open file with another process (-1: leave as it is).
  int inFlagsToRestore = -1, outFlagsToRestore = -1;
};

class StreamLine final : public Line {
 public:
  // How the line asks the system for its epoll set (epoll_create1's shape);
  // a test hands in one that refuses.
  using EpollCreateCall = int (*)(int flags);
  // `terminal` (may be null) is the terminal device behind `ends`, already
  // taken. Null with `error` set when the line's own descriptors cannot be
  // made (the ends are closed then).
  static std::shared_ptr<StreamLine> Create(StreamEnds ends, std::unique_ptr<TerminalPort> terminal,
                                            std::string& error, EpollCreateCall epollCreate = nullptr);
  ~StreamLine() override;
  StreamLine(const StreamLine&) = delete;
  StreamLine& operator=(const StreamLine&) = delete;

  void Attach(LineListener* listener) override { listener_.Attach(listener); }
  void Offer() override;
  size_t Write(const uint8_t* data, size_t size) override;
  void SetParameters(const LineParameters& parameters) override;
  void SetModemControl(bool dtr, bool rts) override;
  ModemInputs ReadModemInputs() override;
  void SetBreak(bool on) override;
  int Descriptor() const override { return epollFd_; }
  short PollEvents() const override;
  void OnReady(short revents) override;

  // The rows of the terminal behind the line as they are now (a board's pty
  // that the caller's client resized), 0 when no terminal stands behind it.
  int ScreenRows() const override;

  // The terminal's modes as found, for a signal handler to put back; null
  // when no terminal stands behind the line.
  const TerminalModes* Modes() const { return terminal_ ? &terminal_->Modes() : nullptr; }

  // Bytes held for the UART before the line stops reading.
  static constexpr size_t kReceiveLimit = 16384;

 private:
  StreamLine(StreamEnds ends, std::unique_ptr<TerminalPort> terminal);

  // "Locked": called with the machine's interrupt gate held, as every call
  // into the line is made; the line has no lock of its own.
  // Lowers the carrier once; true when it was up.
  bool HangUpLocked();
  void ReadLocked();
  void RefreshModemLinesLocked();
  // Brings the epoll set in line with what the line needs now.
  void UpdateInterestLocked();
  void Register(int fd, uint32_t events, uint32_t& registered);
  void Ring();

  StreamEnds ends_;
  std::unique_ptr<TerminalPort> terminal_;
  int epollFd_ = -1;
  int eventFd_ = -1;
  bool inPollable_ = true, outPollable_ = true;

  ReceiveQueue received_;
  bool connected_ = true;
  bool reading_ = true;        // below the receive limit (with hysteresis)
  bool writeBlocked_ = false;  // the last write found the peer full
  // SIGPIPE was ignored when the line opened: no signal mask around each write.
  bool plainWrites_ = false;
  uint32_t inRegistered_ = 0, outRegistered_ = 0;
  ModemInputs inputs_{.cts = true, .dsr = true, .ri = false, .dcd = true};
  bool pendingInput_ = false, pendingModem_ = false;
  enum class ReadEnd { kDrained, kFull, kEnded };
  ReadEnd lastRead_ = ReadEnd::kFull;

  ListenerSlot listener_;
};

}  // namespace lex::serial::line
