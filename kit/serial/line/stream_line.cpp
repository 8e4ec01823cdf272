#include "kit/serial/line/stream_line.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/epoll.h>
#include <sys/eventfd.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <utility>

namespace lex::serial::line {

namespace {

// write() on a pipe or terminal whose reader is gone raises SIGPIPE in the
// writing thread; the door must live on and see a hang-up instead. The
// signal is held back for this call and taken if the write caused it.
// A program that ignores SIGPIPE (the door does) needs none of this.
bool SigpipeIgnored() {
  struct sigaction now {};
  return sigaction(SIGPIPE, nullptr, &now) == 0 && !(now.sa_flags & SA_SIGINFO) && now.sa_handler == SIG_IGN;
}

ssize_t WriteWithoutSigpipe(int fd, const uint8_t* data, size_t size) {
  sigset_t pipeOnly, old;
  sigemptyset(&pipeOnly);
  sigaddset(&pipeOnly, SIGPIPE);
  pthread_sigmask(SIG_BLOCK, &pipeOnly, &old);
  ssize_t n = write(fd, data, size);
  int error = errno;
  if (n < 0 && error == EPIPE) {
    timespec now{};
    sigtimedwait(&pipeOnly, nullptr, &now);
  }
  pthread_sigmask(SIG_SETMASK, &old, nullptr);
  errno = error;
  return n;
}

void MakeNonBlocking(int fd) {
  int flags = fcntl(fd, F_GETFL);
  if (flags >= 0 && !(flags & O_NONBLOCK)) fcntl(fd, F_SETFL, flags | O_NONBLOCK);
}

// Whether epoll can watch `fd` (regular files and /dev/null cannot).
bool Pollable(int epollFd, int fd) {
  epoll_event ev{};
  ev.data.fd = fd;
  if (epoll_ctl(epollFd, EPOLL_CTL_ADD, fd, &ev) != 0) return errno != EPERM;
  epoll_ctl(epollFd, EPOLL_CTL_DEL, fd, nullptr);
  return true;
}

}  // namespace

StreamLine::StreamLine(StreamEnds ends, std::unique_ptr<TerminalPort> terminal)
    : ends_(ends), terminal_(std::move(terminal)) {}

std::shared_ptr<StreamLine> StreamLine::Create(StreamEnds ends, std::unique_ptr<TerminalPort> terminal,
                                               std::string& error, EpollCreateCall epollCreate) {
  if (!epollCreate) epollCreate = epoll_create1;
  std::shared_ptr<StreamLine> line(new StreamLine(ends, std::move(terminal)));
  line->plainWrites_ = ends.outSocket || SigpipeIgnored();
  line->epollFd_ = epollCreate(EPOLL_CLOEXEC);
  if (line->epollFd_ >= 0) line->eventFd_ = eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC);
  epoll_event ev{};
  ev.events = EPOLLIN;
  ev.data.fd = line->eventFd_;
  if (line->epollFd_ < 0 || line->eventFd_ < 0 ||
      epoll_ctl(line->epollFd_, EPOLL_CTL_ADD, line->eventFd_, &ev) != 0) {
    error = std::strerror(errno);
    return nullptr;
  }
  if (ends.in >= 0) {
    if (!ends.inSocket) MakeNonBlocking(ends.in);
    line->inPollable_ = Pollable(line->epollFd_, ends.in);
  }
  if (ends.out >= 0 && ends.out != ends.in) {
    if (!ends.outSocket) MakeNonBlocking(ends.out);
    line->outPollable_ = Pollable(line->epollFd_, ends.out);
  }
  if (line->terminal_ && line->terminal_->HasModemLines()) {
    line->terminal_->ReadModemLines(line->inputs_);
    line->terminal_->WatchModemLines(line->eventFd_);
  }
  line->UpdateInterestLocked();
  return line;
}

StreamLine::~StreamLine() {
  terminal_.reset();  // modes back as found before the descriptors go
  if (epollFd_ >= 0) close(epollFd_);
  if (eventFd_ >= 0) close(eventFd_);
  if (ends_.inFlagsToRestore >= 0) fcntl(ends_.in, F_SETFL, ends_.inFlagsToRestore);
  if (ends_.outFlagsToRestore >= 0) fcntl(ends_.out, F_SETFL, ends_.outFlagsToRestore);
  if (ends_.in >= 0) close(ends_.in);
  if (ends_.out >= 0 && ends_.out != ends_.in) close(ends_.out);
}

int StreamLine::ScreenRows() const {
  for (int fd : {ends_.in, ends_.out}) {
    winsize size{};
    if (fd >= 0 && !(fd == ends_.in ? ends_.inSocket : ends_.outSocket) &&
        ioctl(fd, TIOCGWINSZ, &size) == 0 && size.ws_row > 0)
      return size.ws_row;
  }
  return 0;
}

short StreamLine::PollEvents() const { return POLLIN; }

void StreamLine::Ring() {
  uint64_t one = 1;
  (void)!write(eventFd_, &one, sizeof one);
}

void StreamLine::Register(int fd, uint32_t events, uint32_t& registered) {
  if (events == registered) return;
  epoll_event ev{};
  ev.events = events;
  ev.data.fd = fd;
  int op = events == 0 ? EPOLL_CTL_DEL : registered == 0 ? EPOLL_CTL_ADD : EPOLL_CTL_MOD;
  if (epoll_ctl(epollFd_, op, fd, &ev) == 0 || op == EPOLL_CTL_DEL) registered = events;
}

void StreamLine::UpdateInterestLocked() {
  // Reading stops at the limit and starts again at half of it, so a caller
  // who floods a door that is not reading costs two changes per half-buffer.
  if (reading_ && received_.size() >= kReceiveLimit)
    reading_ = false;
  else if (!reading_ && received_.size() < kReceiveLimit / 2)
    reading_ = true;
  bool wantIn = connected_ && reading_ && ends_.in >= 0;
  bool wantOut = connected_ && writeBlocked_ && ends_.out >= 0;
  uint32_t in = wantIn ? uint32_t{EPOLLIN} : 0;
  uint32_t out = wantOut ? uint32_t{EPOLLOUT} : 0;
  if (ends_.in >= 0 && ends_.in == ends_.out) {
    if (inPollable_) Register(ends_.in, in | out, inRegistered_);
  } else {
    if (ends_.in >= 0 && inPollable_) Register(ends_.in, in, inRegistered_);
    // The output end stays watched while connected, so a reader that leaves
    // (EPOLLERR on a pipe) is a hang-up at once, not at the next write.
    if (connected_) out |= EPOLLERR;
    if (ends_.out >= 0 && outPollable_) Register(ends_.out, out, outRegistered_);
  }
  if (wantIn && !inPollable_) Ring();  // a file: there is always more to read until its end
}

bool StreamLine::HangUpLocked() {
  if (!connected_) return false;
  connected_ = false;
  writeBlocked_ = false;
  inputs_.dcd = false;
  pendingModem_ = true;
  UpdateInterestLocked();
  return true;
}

void StreamLine::RefreshModemLinesLocked() {
  ModemInputs now;
  if (!terminal_ || !terminal_->ReadModemLines(now)) return;
  if (!connected_) now.dcd = false;
  if (now == inputs_) return;
  inputs_ = now;
  pendingModem_ = true;
}

void StreamLine::ReadLocked() {
  uint8_t buffer[4096];
  ReadEnd end = ReadEnd::kFull;
  while (connected_ && received_.size() < kReceiveLimit) {
    size_t want = std::min(sizeof buffer, kReceiveLimit - received_.size());
    ssize_t n = ends_.inSocket ? recv(ends_.in, buffer, want, MSG_DONTWAIT) : read(ends_.in, buffer, want);
    if (n > 0) {
      if (terminal_) {
        terminal_->Decode(buffer, static_cast<size_t>(n), received_);
      } else {
        for (ssize_t i = 0; i < n; ++i) received_.push_back({buffer[i], 0});
      }
      pendingInput_ = true;
      continue;
    }
    if (n < 0 && errno == EINTR) continue;
    if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) {
      end = ReadEnd::kDrained;
      break;
    }
    HangUpLocked();  // end of file, EIO from a hung-up terminal, a reset connection
    end = ReadEnd::kEnded;
  }
  lastRead_ = end;
}

void StreamLine::OnReady(short) {
  epoll_event events[4];
  int count = epoll_wait(epollFd_, events, 4, 0);
  for (int i = 0; i < count; ++i) {
    int fd = events[i].data.fd;
    uint32_t what = events[i].events;
    if (fd == eventFd_) {
      uint64_t rung;
      (void)!read(eventFd_, &rung, sizeof rung);
      RefreshModemLinesLocked();
      if (!inPollable_ && connected_ && reading_) ReadLocked();
      continue;
    }
    if (fd == ends_.out && (what & EPOLLOUT)) writeBlocked_ = false;
    if (fd == ends_.in && (what & (EPOLLIN | EPOLLHUP | EPOLLERR))) {
      ReadLocked();
      // A hang-up with nothing left to read: no end of file may follow.
      if ((what & (EPOLLHUP | EPOLLERR)) && lastRead_ == ReadEnd::kDrained) HangUpLocked();
    } else if (fd == ends_.out && (what & (EPOLLHUP | EPOLLERR))) {
      HangUpLocked();  // nobody reads what we send
    }
  }
  if (std::exchange(pendingInput_, false)) listener_.Offer(received_);
  UpdateInterestLocked();
  if (std::exchange(pendingModem_, false)) listener_.ModemInputsChanged();
}

void StreamLine::Offer() {
  listener_.Offer(received_);
  if (!reading_) UpdateInterestLocked();
}

size_t StreamLine::Write(const uint8_t* data, size_t size) {
  if (!connected_ || ends_.out < 0) return size;  // nobody to send to: the bytes are gone
  if (writeBlocked_ || size == 0) return 0;
  ssize_t n = ends_.outSocket ? send(ends_.out, data, size, MSG_NOSIGNAL | MSG_DONTWAIT)
              : plainWrites_  ? write(ends_.out, data, size)
                              : WriteWithoutSigpipe(ends_.out, data, size);
  if (n < 0 && errno != EAGAIN && errno != EWOULDBLOCK && errno != EINTR) {
    // The listener hears of it from OnReady: a write may come from inside a
    // listener's own callback (a telnet reply), which must not be re-entered.
    HangUpLocked();
    Ring();
    return size;
  }
  if (n < static_cast<ssize_t>(size)) {
    writeBlocked_ = true;
    UpdateInterestLocked();
  }
  return static_cast<size_t>(std::max<ssize_t>(n, 0));
}

void StreamLine::SetParameters(const LineParameters& parameters) {
  if (terminal_) terminal_->Apply(parameters);
}

void StreamLine::SetModemControl(bool dtr, bool rts) {
  if (terminal_) terminal_->SetModemControl(dtr, rts);
}

ModemInputs StreamLine::ReadModemInputs() { return inputs_; }

void StreamLine::SetBreak(bool on) {
  if (terminal_) terminal_->SetBreak(on);
}

}  // namespace lex::serial::line
