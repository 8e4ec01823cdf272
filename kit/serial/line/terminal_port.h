// A terminal device behind a line: a serial port, a USB adapter or a pty.
// It is put in raw mode (no echo, no line editing, no translation either way,
// errors and breaks marked in the data) and given back as found. The UART's
// divisor and LCR become its speed and format; DTR and RTS follow MCR once
// the driver has programmed the line; the modem lines are read where the
// device has them.
#pragma once
#include <termios.h>

#include <atomic>
#include <cstdint>
#include <memory>
#include <string>

#include "kit/serial/line/line.h"
#include "kit/serial/line/receive_queue.h"

namespace lex::serial::line {

// A terminal's modes as found, put back by Restore. RestoreNow only calls
// tcsetattr and fcntl on values saved beforehand, so a signal handler may
// call it.
class TerminalModes {
 public:
  // Saves the modes of `fd`; false (errno set) when it is no terminal.
  bool Save(int fd);
  void RestoreNow() const noexcept;
  const termios& AsFound() const { return found_; }

 private:
  int fd_ = -1;
  termios found_{};
};

// Turns the marks that PARMRK puts in the input back into bytes with LSR
// error bits: FF FF is a data FFh, FF 00 00 a break, FF 00 x a byte received
// with a parity or framing error (the terminal does not say which: parity
// when the line checks parity). A mark split across reads is kept.
class ParityMarkDecoder {
 public:
  void Feed(const uint8_t* bytes, size_t size, bool parityChecked, ReceiveQueue& out);

 private:
  int marked_ = 0;  // 0, or how many bytes of a mark (FF, FF 00) are pending
};

// Nearest speed the termios interface names, for a programmed bit rate.
speed_t TerminalSpeed(int bitsPerSecond);

// The UART's speed and format in terminal modes: speed, data bits, parity
// (mark and space through CMSPAR, input checked when there is parity) and
// stop bits.
void ApplyLineParameters(termios& modes, const LineParameters& parameters);

class TerminalPort {
 public:
  TerminalPort() = default;
  ~TerminalPort();
  TerminalPort(const TerminalPort&) = delete;
  TerminalPort& operator=(const TerminalPort&) = delete;

  // Takes the terminal on `fd` (not owned): saves its modes and makes it
  // raw. False with `error` set when it is no terminal.
  bool Take(int fd, std::string& error);
  // Puts the modes found back (also done by the destructor).
  void Restore();
  const TerminalModes& Modes() const { return modes_; }

  // Whether the device has modem lines (a pty has none).
  bool HasModemLines() const { return hasModemLines_; }
  bool ReadModemLines(ModemInputs& inputs) const;
  // Wakes `eventFd` (an eventfd) whenever a modem line changes, where the
  // device can say so; the watch ends with the port.
  void WatchModemLines(int eventFd);

  void Apply(const LineParameters& parameters);
  void SetModemControl(bool dtr, bool rts);
  void SetBreak(bool on);
  // Received bytes as the device delivered them -> bytes with error bits.
  void Decode(const uint8_t* bytes, size_t size, ReceiveQueue& out) {
    marks_.Feed(bytes, size, parityChecked_, out);
  }

 private:
  struct Watch;
  int fd_ = -1;
  TerminalModes modes_;
  bool hasModemLines_ = false;
  bool programmed_ = false;  // the driver has set the line up
  bool parityChecked_ = false;
  ParityMarkDecoder marks_;
  std::shared_ptr<Watch> watch_;
};

}  // namespace lex::serial::line
