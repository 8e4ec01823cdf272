#include "kit/serial/line/terminal_port.h"

#include <fcntl.h>
#include <sys/ioctl.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <thread>

namespace lex::serial::line {

namespace {

constexpr uint8_t kMark = 0xFF;

struct NamedSpeed {
  int bitsPerSecond;
  speed_t speed;
};

constexpr NamedSpeed kSpeeds[] = {
    {50, B50},     {75, B75},       {110, B110},     {134, B134},     {150, B150},       {200, B200},
    {300, B300},   {600, B600},     {1200, B1200},   {1800, B1800},   {2400, B2400},     {4800, B4800},
    {9600, B9600}, {19200, B19200}, {38400, B38400}, {57600, B57600}, {115200, B115200}, {230400, B230400},
};

tcflag_t DataBitsFlag(int bits) {
  switch (bits) {
    case 5:
      return CS5;
    case 6:
      return CS6;
    case 7:
      return CS7;
    default:
      return CS8;
  }
}

}  // namespace

bool TerminalModes::Save(int fd) {
  if (tcgetattr(fd, &found_) != 0) return false;
  fd_ = fd;
  return true;
}

void TerminalModes::RestoreNow() const noexcept {
  if (fd_ >= 0) tcsetattr(fd_, TCSANOW, &found_);
}

void ParityMarkDecoder::Feed(const uint8_t* bytes, size_t size, bool parityChecked, ReceiveQueue& out) {
  for (size_t i = 0; i < size; ++i) {
    uint8_t b = bytes[i];
    switch (marked_) {
      case 0:
        if (b == kMark)
          marked_ = 1;
        else
          out.push_back({b, 0});
        break;
      case 1:  // after FF
        if (b == 0) {
          marked_ = 2;
        } else {
          // FF FF is a data FFh; anything else after FF cannot come from the
          // terminal, so keep both bytes rather than lose one.
          if (b != kMark) out.push_back({kMark, 0});
          out.push_back({b, 0});
          marked_ = 0;
        }
        break;
      default:  // after FF 00
        if (b == 0)
          out.push_back({0, static_cast<uint8_t>(kBreakReceived | kFramingError)});
        else
          out.push_back({b, parityChecked ? kParityError : kFramingError});
        marked_ = 0;
        break;
    }
  }
}

speed_t TerminalSpeed(int bitsPerSecond) {
  const NamedSpeed* best = &kSpeeds[0];
  for (const auto& s : kSpeeds)
    if (std::abs(s.bitsPerSecond - bitsPerSecond) < std::abs(best->bitsPerSecond - bitsPerSecond)) best = &s;
  return best->speed;
}

// The watch waits in the kernel for a modem line to change and rings the
// line's event descriptor. It owns copies of both descriptors, so it may
// outlive the port: a wait for a change cannot be cut short, and the thread
// ends at the next change after the port is gone.
struct TerminalPort::Watch {
  std::atomic<bool> stop{false};
};

TerminalPort::~TerminalPort() {
  if (watch_) watch_->stop = true;
  Restore();
}

bool TerminalPort::Take(int fd, std::string& error) {
  if (!isatty(fd) || !modes_.Save(fd)) {
    error = std::strerror(errno == 0 ? ENOTTY : errno);
    return false;
  }
  fd_ = fd;
  int bits = 0;
  hasModemLines_ = ioctl(fd, TIOCMGET, &bits) == 0;

  termios t = modes_.AsFound();
  t.c_iflag &= ~(IGNBRK | BRKINT | IGNPAR | ISTRIP | INLCR | IGNCR | ICRNL | IXON | IXOFF | IXANY | INPCK);
  t.c_iflag |= PARMRK;
  t.c_oflag &= ~OPOST;
  t.c_lflag &= ~(ECHO | ECHONL | ECHOE | ECHOK | ICANON | ISIG | IEXTEN);
  t.c_cflag &= ~(HUPCL | CRTSCTS);
  t.c_cflag |= CREAD;
  // With modem lines the kernel hangs the device up when DCD drops, which is
  // how a lost carrier reaches us even where the lines cannot be watched.
  if (hasModemLines_)
    t.c_cflag &= ~CLOCAL;
  else
    t.c_cflag |= CLOCAL;
  t.c_cc[VMIN] = 1;
  t.c_cc[VTIME] = 0;
  if (tcsetattr(fd, TCSANOW, &t) != 0) {
    error = std::strerror(errno);
    return false;
  }
  return true;
}

void TerminalPort::Restore() { modes_.RestoreNow(); }

bool TerminalPort::ReadModemLines(ModemInputs& inputs) const {
  int bits = 0;
  if (!hasModemLines_ || ioctl(fd_, TIOCMGET, &bits) != 0) return false;
  inputs = {.cts = (bits & TIOCM_CTS) != 0,
            .dsr = (bits & TIOCM_DSR) != 0,
            .ri = (bits & TIOCM_RNG) != 0,
            .dcd = (bits & TIOCM_CAR) != 0};
  return true;
}

void TerminalPort::WatchModemLines(int eventFd) {
  if (!hasModemLines_ || watch_) return;
  int device = fcntl(fd_, F_DUPFD_CLOEXEC, 0);
  int event = fcntl(eventFd, F_DUPFD_CLOEXEC, 0);
  if (device < 0 || event < 0) {
    if (device >= 0) close(device);
    if (event >= 0) close(event);
    return;
  }
  watch_ = std::make_shared<Watch>();
  std::thread([watch = watch_, device, event] {
    while (!watch->stop) {
      if (ioctl(device, TIOCMIWAIT, TIOCM_CAR | TIOCM_CTS | TIOCM_DSR | TIOCM_RNG) != 0) {
        if (errno == EINTR) continue;
        break;  // the device cannot wait for changes, or is gone
      }
      uint64_t one = 1;
      if (!watch->stop) (void)!write(event, &one, sizeof one);
    }
    close(device);
    close(event);
  }).detach();
}

void ApplyLineParameters(termios& t, const LineParameters& p) {
  speed_t speed = TerminalSpeed(p.bitsPerSecond);
  cfsetispeed(&t, speed);
  cfsetospeed(&t, speed);
  t.c_cflag &= ~(CSIZE | CSTOPB | PARENB | PARODD | CMSPAR);
  t.c_cflag |= DataBitsFlag(p.dataBits);
  if (p.stopBits == 2) t.c_cflag |= CSTOPB;
  switch (p.parity) {
    case Parity::kOdd:
      t.c_cflag |= PARENB | PARODD;
      break;
    case Parity::kEven:
      t.c_cflag |= PARENB;
      break;
    case Parity::kMark:
      t.c_cflag |= PARENB | CMSPAR | PARODD;
      break;
    case Parity::kSpace:
      t.c_cflag |= PARENB | CMSPAR;
      break;
    case Parity::kNone:
      break;
  }
  if (p.parity != Parity::kNone)
    t.c_iflag |= INPCK;
  else
    t.c_iflag &= ~INPCK;
}

void TerminalPort::Apply(const LineParameters& p) {
  if (fd_ < 0 || p.bitsPerSecond == 0) return;
  termios t{};
  if (tcgetattr(fd_, &t) != 0) return;
  ApplyLineParameters(t, p);
  parityChecked_ = p.parity != Parity::kNone;
  tcsetattr(fd_, TCSANOW, &t);
  programmed_ = true;
}

void TerminalPort::SetModemControl(bool dtr, bool rts) {
  // Until the driver programs the line, the device keeps DTR and RTS as the
  // BBS left them: the UART's power-up state must not hang up the caller.
  if (!hasModemLines_ || !programmed_) return;
  int dtrBit = TIOCM_DTR, rtsBit = TIOCM_RTS;
  ioctl(fd_, dtr ? TIOCMBIS : TIOCMBIC, &dtrBit);
  ioctl(fd_, rts ? TIOCMBIS : TIOCMBIC, &rtsBit);
}

void TerminalPort::SetBreak(bool on) {
  if (fd_ >= 0) ioctl(fd_, on ? TIOCSBRK : TIOCCBRK);
}

}  // namespace lex::serial::line
