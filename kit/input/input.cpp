#include "kit/input/input.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <string>

#include "kit/input/chat.h"
#include "kit/input/sysop_keys.h"
#include "kit/input/sysop_shell.h"
#include "kit/link/link.h"
#include "kit/output/colour.h"
#include "kit/output/display_file.h"
#include "kit/output/output.h"
#include "kit/output/status_line.h"
#include "kit/session/time_rules.h"
#include "kit/system/pc_vocabulary.h"

namespace lex {

namespace {

constexpr char kCr = 13;
constexpr char kBs = 8;
constexpr char kDel = 127;  // what most Linux terminals and telnet clients send for Backspace
constexpr std::string_view kEsc = "\x1b";
constexpr std::string_view kRubOut = "\b \b";
constexpr int64_t kMsPerDay = 86'400'000;
constexpr int64_t kMsPerMinute = 60'000;
constexpr float kWarningsBelow = 7;
// A caller who floods the line keeps a byte waiting at every pass, so the
// loop would never wait; at least this often it looks in on the wait anyway,
// which repaints the local screen and takes in signals and line events.
constexpr int64_t kBusyLookInMs = 100;

// Milliseconds from `nowMs` to `deadlineMs` (both of the day), the short way
// round the clock: an idle time counts across midnight, and a clock set back a
// little does not look like a deadline passed a day ago.
int64_t MsUntil(int64_t deadlineMs, int64_t nowMs) {
  int64_t d = ((deadlineMs - nowMs) % kMsPerDay + kMsPerDay) % kMsPerDay;
  return d > kMsPerDay / 2 ? d - kMsPerDay : d;
}

double IdleDeadline(DoorKit& kit) {
  return kit.clock.SecondsSinceMidnight() + static_cast<double>(kit.session.keyboardTimeout);
}

int64_t DeadlineMs(double deadlineSeconds) { return static_cast<int64_t>(std::ceil(deadlineSeconds)) * 1000; }

// One call of GetInput: the prompt, then passes until the line is complete.
class InputLoop {
 public:
  InputLoop(DoorKit& kit, std::string_view prompt, int lineFeeds, int maxLen, int promptColour)
      : kit_(kit),
        s_(kit.session),
        prompt_(prompt),
        lineFeeds_(lineFeeds),
        maxLen_(maxLen),
        promptColour_(promptColour) {}

  void Run() {
    deadline_ = IdleDeadline(kit_);
    s_.inputLine.clear();
    ShowPrompt();
    for (;;) {
      TimeChecks();
      if (chat_.WrapIfDue()) continue;
      RefreshStatusLine();
      std::string key = ReadLocalKey(kit_);
      if (SysopKeyAction(key) == SysopAction::kChat && !chat_.active()) {
        chat_.Start(maxLen_);
        continue;
      }
      if (key.size() >= 2 && key[0] == '\0') {
        HandleSysopKey(kit_, key, deadline_);
        if (chat_.active()) chat_.FollowCursor();  // a shell leaves the cursor on a new line
        continue;
      }
      if (key == kEsc && chat_.active()) {
        chat_.End(maxLen_);
        ShowPrompt();  // the interrupted prompt again, with what was typed before
        continue;
      }
      bool localKey = !key.empty();
      if (!localKey) key = GetRemoteKey(kit_);  // a local key always goes first
      if (key.empty()) {
        WaitForNews();
        continue;
      }
      LookInIfBusy();
      if (TakeKey(key, localKey)) break;
    }
    Finish();
  }

 private:
  void ShowPrompt() {
    s_.lineCount = 0;
    DisplayLine(kit_, prompt_, Bell::kQuiet, 0, promptColour_);
    if (lineFeeds_ > 0) NewLines(kit_, lineFeeds_);
    int colour = static_cast<int>(s_.inputColour);
    DisplayLiteral(kit_, s_.inputLine, Bell::kQuiet, 0, colour);  // the caller's own keys
    SendRemote(kit_, SelectColour(kit_, colour, static_cast<int>(s_.currentBackground)));
  }

  // Time left and its warnings, the idle limit.
  void TimeChecks() {
    CheckCarrier(kit_);  // also notices a stop signal in a local session
    s_.minutesLeft = MinutesLeft(kit_);
    if (s_.minutesLeft < kWarningsBelow) TimeWarnings(kit_, s_.minutesLeft);
    int64_t nowMs = int64_t{kit_.clock.SecondsSinceMidnight()} * 1000;
    if (MsUntil(DeadlineMs(deadline_), nowMs) <= 0) {
      DisplayLine(kit_, "Sorry, but your keyboard time has expired!", Bell::kRing, 1, sys::colour::kLightRed);
      throw SessionEnded{SessionEnd::kKeyboardIdle};
    }
  }

  void RefreshStatusLine() {
    std::string clock = kit_.clock.TimeText().substr(0, 5);
    if (clock != shownClock_ || s_.minutesLeft != shownMinutes_) {
      shownClock_ = clock;
      shownMinutes_ = s_.minutesLeft;
      DrawStatusLine(kit_);
    }
  }

  // Sleeps until something can matter: a key or a line event (the wait
  // returns early for those), the next clock minute (status line, time left)
  // or the idle deadline.
  void WaitForNews() {
    int64_t nowMs = kit_.clock.MsSinceMidnight();
    int64_t toMinute = kMsPerMinute - nowMs % kMsPerMinute;
    int64_t toDeadline = MsUntil(DeadlineMs(deadline_), nowMs);
    kit_.wait.WaitForEvent(std::clamp<int64_t>(toDeadline, 1, toMinute));
    kit_.inputLookedInMs = kit_.clock.MonotonicMs();
  }

  void LookInIfBusy() {
    if (kit_.clock.MonotonicMs() - kit_.inputLookedInMs < kBusyLookInMs) return;
    kit_.wait.WaitForEvent(0);
    kit_.inputLookedInMs = kit_.clock.MonotonicMs();
  }

  // True when the line is complete.
  bool TakeKey(const std::string& key, bool localKey) {
    if (key.size() != 1) return false;
    char c = key[0];
    if (c == kCr) {
      if (!chat_.active()) return true;
      chat_.LineEnd();  // a chat line is never a result
      return false;
    }
    if (c == kBs || c == kDel) {
      BackspaceInput(kit_, s_.inputLine);
      return false;
    }
    if (s_.validKeys.find(c) == std::string::npos) return false;
    if (maxLen_ == DoorKit::kOneKey) {
      s_.inputLine = key;
      EchoKey(kit_, key);
      return true;
    }
    if (maxLen_ > 0 && s_.inputLine.size() >= static_cast<std::size_t>(maxLen_)) return false;
    s_.inputLine += key;
    if (chat_.active()) chat_.SelectColourOf(localKey);
    deadline_ = IdleDeadline(kit_);
    EchoKey(kit_, key);
    if (chat_.active()) chat_.FollowCursor();
    return false;
  }

  void Finish() {
    if (s_.skipLineEnd == 0) {
      NewLines(kit_, 1);
    } else {
      s_.skipLineEnd = 0;
    }
  }

  DoorKit& kit_;
  DoorSession& s_;
  std::string prompt_;
  int lineFeeds_;
  int maxLen_;
  int promptColour_;
  Chat chat_{kit_};
  double deadline_ = 0;
  std::string shownClock_;  // what the status line showed at its last redraw
  float shownMinutes_ = 0;
};

}  // namespace

void GetInput(DoorKit& kit, std::string_view prompt, int lineFeeds, int maxLen, int promptColour) {
  InputLoop(kit, prompt, lineFeeds, maxLen, promptColour).Run();
}

void EchoKey(DoorKit& kit, std::string_view key) {
  kit.console.LocalWrite(key, 0);
  SendRemote(kit, key);
}

void BackspaceInput(DoorKit& kit, std::string& line) {
  if (line.empty()) return;
  line.pop_back();
  kit.console.LocalWrite(kRubOut, 0);
  SendRemote(kit, kRubOut);
}

namespace {

// While the caller's ring stays full: a caller who stops reading must not
// hold the node. The end of the caller's time and the sysop's send-back still
// end the session, after what the caller has not taken is thrown away so that
// the closing lines have room; other local keys wait for the input loop.
void WhileRingFull(DoorKit& kit) {
  if (MinutesLeft(kit) <= 0) {
    DiscardUnsent(kit);
    TimeWarnings(kit, 0);
  }
  for (std::string key = kit.keyboard.ReadKey(); !key.empty(); key = kit.keyboard.ReadKey()) {
    if (SysopKeyAction(key) == SysopAction::kSendBack) {
      DiscardUnsent(kit);
      ReturnToBbs(kit);
    }
    kit.heldKeys.push_back(std::move(key));
  }
}

// A sysop key read where only output runs (a file being shown, a poll): F8
// acts at once; the keys that act in the input loop wait for it.
void TakeSysopKey(DoorKit& kit, const std::string& key) {
  if (SysopKeyAction(key) == SysopAction::kSendBack) {
    DiscardUnsent(kit);
    ReturnToBbs(kit);
  }
  kit.heldKeys.push_back(key);
}

// What the rooms below reach of this one through DoorKit::input.
class KitInput final : public InputHooks {
 public:
  explicit KitInput(DoorKit& kit) : kit_(kit) {}
  void GetInput(std::string_view prompt, int lineFeeds, int maxLen, int promptColour) override {
    lex::GetInput(kit_, prompt, lineFeeds, maxLen, promptColour);
  }
  bool IsSysopKey(std::string_view key) override { return SysopKeyAction(key) != SysopAction::kNone; }
  void TakeSysopKey(const std::string& key) override { lex::TakeSysopKey(kit_, key); }
  void WhileRingFull() override { lex::WhileRingFull(kit_); }

 private:
  DoorKit& kit_;
};

}  // namespace

void InstallInput(DoorKit& kit) { kit.input = std::make_unique<KitInput>(kit); }

void HandleSysopKey(DoorKit& kit, std::string_view key, double& deadlineSeconds) {
  DoorSession& s = kit.session;
  bool flipped = false;
  switch (SysopKeyAction(key)) {
    case SysopAction::kTogglePrinter:
      flipped = s.printerOn.Flip();
      break;
    case SysopAction::kTogglePageBell:
      flipped = s.pageBell.Flip();
      break;
    case SysopAction::kToggleCallerAlarm:
      flipped = s.callerAlarm.Flip();
      break;
    case SysopAction::kToggleExitAfter:
      flipped = s.exitAfterCaller.Flip();
      if (flipped) s.sysopNext = Flag::Off();
      break;
    case SysopAction::kToggleSysopNext:
      flipped = s.sysopNext.Flip();
      if (flipped) s.exitAfterCaller = Flag::Off();
      break;
    case SysopAction::kShell:
      SysopShell(kit, deadlineSeconds);
      break;
    case SysopAction::kSendBack:
      return ReturnToBbs(kit);  // ends the session: nothing after it runs
    case SysopAction::kChat:    // GetInput starts a chat itself; within one, F10 does nothing
    case SysopAction::kNone:
      break;
  }
  if (flipped) DrawStatusLine(kit);
}

}  // namespace lex
