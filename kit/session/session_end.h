// How a session ends: its reasons, and the one type that carries a reason
// from wherever the end is noticed up to the place that closes the door.
#pragma once

namespace lex {

// Why a session ended: shown on the local screen where the kit says so, and
// kept for whoever logs the session.
enum class SessionEnd {
  kRunning,
  kCallerLeft,  // the door's own way out
  kSentBack,    // the sysop's F8
  kTimeUp,
  kKeyboardIdle,
  kCarrierDropped,  // the caller hung up
  kStoppedByBoard,  // SIGTERM or SIGINT
};

// What a stop signal's flag holds when the kernel sent SIGHUP because the
// door's controlling terminal hung up.
inline constexpr int kTerminalHungUp = -1;

// The local screen's words for an end that was not the caller's choice.
inline const char* SessionEndNotice(SessionEnd end) {
  return end == SessionEnd::kStoppedByBoard ? "Stopped by the board" : "Carrier Dropped...";
}

// Thrown where an end is noticed (the carrier gone, the time or the idle limit
// reached, the sysop's send-back, the door's own way out); caught in one place,
// which closes the door. Lower rooms never close it themselves.
struct SessionEnded {
  SessionEnd reason;
};

}  // namespace lex
