// One place the console grid is shown and the sysop's keys come from: the
// sysop's own terminal, or a console attached over the socket. Each view
// renders the grid for its own terminal's size, decodes its own keys, and
// holds back what the other end has not taken yet, up to a bound; the door's
// wait hears of it being writable only while output is held back. Nothing new
// is rendered for a view that is behind: once it catches up, its renderer
// brings it from what it will have shown to the grid as it is then.
#pragma once
#include <cstddef>
#include <cstdint>
#include <functional>
#include <limits>
#include <string>
#include <string_view>

#include "kit/console/console.h"
#include "kit/console/terminal/key_decoder.h"
#include "kit/console/terminal/renderer.h"
#include "kit/console/terminal/wake_timer.h"
#include "kit/system/clock.h"
#include "kit/system/event_wait.h"

namespace lex::console {

// How opening a console went: ok, or not with the message for the sysop; an
// ok may carry a note for the sysop too.
struct Outcome {
  bool ok = true;
  std::string message;
};

class ConsoleView {
 public:
  enum class Channel { kTerminal, kSocket };  // write() or send()
  // What a rendered frame travels in; none: the bytes as they are.
  using FrameWrap = std::function<std::string(std::string_view frame)>;

  ConsoleView(Channel channel, int64_t escapeTimeoutMs, size_t maxHeldBackBytes = kUnbounded,
              FrameWrap wrap = nullptr);
  static constexpr size_t kUnbounded = std::numeric_limits<size_t>::max();

  // The descriptor the view shows on and reads from; -1: none. The owner
  // opens and closes it; `epollFd` (when >= 0) hears of it from Watch() on.
  void Use(int fd, int epollFd);
  int fd() const { return fd_; }
  // The wait hears of keys from now on (and of room for held-back output).
  void Watch();
  // The wait no longer hears of this descriptor.
  void Unwatch();

  Renderer& renderer() { return renderer_; }
  KeyDecoder& decoder() { return decoder_; }
  // The other end's size; the grid is shown up to 25 x 80 of it. A change
  // means a full repaint at the next frame.
  void SetSize(int rows, int columns);

  // The other end went away or fell too far behind: nothing more is sent,
  // held-back output is dropped, the wait no longer hears of it.
  void Lose();
  bool lost() const { return lost_; }
  bool behind() const { return !pending_.empty(); }
  // Held-back output that will never go out (the other end is let go).
  void DropHeldBack() {
    pending_.clear();
    UpdateInterest();
  }
  size_t heldBackBytes() const { return pending_.size(); }

  // Sends what the other end takes now and holds back the rest.
  void Send(std::string_view bytes);
  // Sends held-back output as far as the other end takes it now.
  void Flush();
  // Flush, waiting for the other end until deadlineMs; true when all went out.
  bool FlushBefore(int64_t deadlineMs, const sys::Clock& clock);

  // Whether a frame would show anything new (never while behind).
  bool Due(const Console& console) const { return !lost_ && pending_.empty() && renderer_.HasWork(console); }
  // What changed since the last frame, sent.
  void SendFrame(const Console& console);
  // Before the other end is let go: what is held back, then one unpaced
  // frame of the grid as it is now, waiting for a slow reader to take them
  // but never past deadlineMs. True when all of it went out.
  bool ShowLastFrame(const Console& console, int64_t deadlineMs, const sys::Clock& clock);

 private:
  // One write() or send(); errno as they set it.
  long Put(std::string_view bytes);
  void UpdateInterest();

  Channel channel_;
  size_t maxHeldBackBytes_;
  FrameWrap wrap_;
  Renderer renderer_;
  KeyDecoder decoder_;
  int fd_ = -1, epollFd_ = -1;
  bool watched_ = false;
  bool watchingOutput_ = false;
  bool lost_ = false;
  std::string pending_;  // output the other end has not taken yet
};

// Repaints come no closer than minMs, for every view the pacer serves; one
// that is held back wakes the wait through the timer when it is due.
class RepaintPacer {
 public:
  explicit RepaintPacer(int64_t minMs = 15) : minMs_(minMs) {}
  void SetMinimum(int64_t minMs) { minMs_ = minMs; }
  // True (and the repaint counted) when one may go now, unless forced.
  bool MayRepaint(int64_t nowMs, bool force, WakeTimer& timer);

 private:
  int64_t minMs_;
  int64_t lastMs_ = 0;
};

// Where the door shows its console (the sysop's terminal, the console
// server), as the door's wait sees it.
class ShownConsole {
 public:
  virtual ~ShownConsole() = default;
  // Readable when there is something for Service(); -1 when there is nothing to wait for.
  virtual int waitDescriptor() const = 0;
  // Takes in what made waitDescriptor() readable.
  virtual void Service() = 0;
  // Shows what changed in the grid; unless forced, paced.
  virtual void Refresh(bool force) = 0;
  // Service() then Refresh(): the hook to run before every wait.
  void BeforeWait() {
    Service();
    Refresh(false);
  }
  // Adds waitDescriptor() and BeforeWait() to the door's wait.
  void AttachTo(sys::PollWait& wait);
};

}  // namespace lex::console
