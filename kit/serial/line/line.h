// A line is the host end of a virtual UART: whatever stands behind COMn (a
// terminal device, a socket, standard I/O, or a scripted far end in tests).
// The UART holds a Line and never touches the OS itself. The line pushes
// what it received to its listener, which takes what it has room for; the
// rest waits in the line's one queue until the listener has room again and
// asks (Offer), so only the driver's ring can overflow.
#pragma once
#include <cstddef>
#include <cstdint>
#include <span>

namespace lex::serial::line {

enum class Parity : uint8_t { kNone, kOdd, kEven, kMark, kSpace };

// The format the far side is driven at.
struct LineParameters {
  int bitsPerSecond = 0;  // 0 = not set up yet
  int dataBits = 8;
  Parity parity = Parity::kNone;
  int stopBits = 1;
  bool operator==(const LineParameters&) const = default;
};

struct ModemInputs {
  bool cts = false, dsr = false, ri = false, dcd = false;
  bool operator==(const ModemInputs&) const = default;
};

// What went wrong with a received byte, as flags.
enum LineError : uint8_t {
  kOverrunError = 0x01,
  kParityError = 0x02,
  kFramingError = 0x04,
  kBreakReceived = 0x08,
};

// One received byte with the line errors it arrived with.
struct ReceivedByte {
  uint8_t value = 0;
  uint8_t lineErrors = 0;  // LineError flags
};

class LineListener {
 public:
  // Received bytes, oldest first: takes from the front what there is room
  // for and returns how many; the line keeps the rest.
  virtual size_t OnLineInput(std::span<const ReceivedByte> bytes) = 0;
  virtual void OnModemInputsChanged() = 0;  // read ReadModemInputs()
  // Bytes came to a line whose far end runs on a thread of its own (a test's
  // far end): call the line's Offer the way every other call to it is made.
  virtual void OnLineWaiting() = 0;

 protected:
  ~LineListener() = default;
};

class Line {
 public:
  virtual ~Line() = default;

  // The UART attaches itself; null detaches. Callbacks may come from any
  // thread. A line keeps no lock of its own: the machine calls it with its
  // interrupt gate held, and the listener it attaches takes that gate.
  virtual void Attach(LineListener* listener) = 0;
  // The listener has room again: offers it what waits.
  virtual void Offer() = 0;
  // One call per burst of transmitted bytes; returns how many the line took
  // (fewer when the host end is full; the UART keeps the rest).
  virtual size_t Write(const uint8_t* data, size_t size) = 0;
  virtual void SetParameters(const LineParameters& parameters) = 0;
  virtual void SetModemControl(bool dtr, bool rts) = 0;
  virtual ModemInputs ReadModemInputs() = 0;
  virtual void SetBreak(bool on) = 0;

  // Host lines expose a descriptor the machine thread polls; -1 for none.
  virtual int Descriptor() const { return -1; }
  // poll() events wanted on the descriptor now (POLLIN, POLLOUT ...).
  virtual short PollEvents() const { return 0; }
  // Called by the machine thread with the descriptor's poll() result.
  virtual void OnReady(short /*revents*/) {}
  // The rows of the caller's screen as the line has been told them (a telnet
  // window-size report); 0 when it has not.
  virtual int ScreenRows() const { return 0; }
};

}  // namespace lex::serial::line
