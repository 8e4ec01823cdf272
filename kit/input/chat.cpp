#include "kit/input/chat.h"

#include <string>

#include "kit/input/input.h"
#include "kit/output/colour.h"
#include "kit/output/output.h"
#include "kit/session/time_rules.h"
#include "kit/system/pc_vocabulary.h"

namespace lex {

namespace {

constexpr int kNoticeColour = sys::colour::kWhite;
constexpr int kSysopColour = 10;
constexpr int kWrapColumn = 79;

std::string ClockText(DoorKit& kit) { return kit.clock.TimeText().substr(0, 5); }

int MainCursorColumn(DoorKit& kit) {
  int row = 0, column = 0;
  kit.console.GetCursor(1, row, column);
  return column;
}

}  // namespace

void Chat::Start(int& maxLen) {
  DoorSession& s = kit_.session;
  NewLines(kit_, 3);
  DisplayLine(kit_, "Sysop started chat at " + ClockText(kit_), Bell::kQuiet, 1, kNoticeColour);
  NewLines(kit_, 1);
  std::string greeting = "Hello, " + s.userName + ". This is " + s.sysopName + ". ";
  // The names come from the drop file: shown as they stand, never as codes or macros.
  DisplayLiteral(kit_, greeting, Bell::kQuiet, 0, kSysopColour);
  savedLine_ = s.inputLine;
  s.inputLine = greeting;
  savedMaxLen_ = maxLen;
  maxLen = 0;
  savedKeys_ = s.validKeys;
  s.validKeys = s.allKeys;
  active_ = true;
  wrappedHere_ = false;
  startSeconds_ = kit_.clock.SecondsSinceMidnight();
}

void Chat::End(int& maxLen) {
  DoorSession& s = kit_.session;
  active_ = false;
  NewLines(kit_, 3);
  DisplayLine(kit_, "Sysop ended chat at " + ClockText(kit_), Bell::kQuiet, 1, kNoticeColour);
  s.inputLine.clear();
  NewLines(kit_, 2);
  s.validKeys = savedKeys_;
  maxLen = savedMaxLen_;
  CreditChatTime(kit_, startSeconds_);
  s.inputLine = savedLine_;
}

bool Chat::WrapIfDue() {
  if (!active_) return false;
  if (MainCursorColumn(kit_) != kWrapColumn) {
    wrappedHere_ = false;
    return false;
  }
  // A line without a blank leaves the cursor where it is; wrapping again at
  // the same place would keep every later pass from reading a key.
  if (wrappedHere_) return false;
  wrappedHere_ = true;
  ChatWrap(kit_);
  return true;
}

void Chat::SelectColourOf(bool localKey) {
  DoorSession& s = kit_.session;
  int colour = localKey ? kSysopColour : static_cast<int>(s.inputColour);
  SendRemote(kit_, SelectColour(kit_, colour, static_cast<int>(s.currentBackground)));
}

void Chat::FollowCursor() {
  // E.g. the window broke an unwrappable line at its edge: the next wrap must
  // measure the new line, not the old one.
  if (MainCursorColumn(kit_) == 1) kit_.session.inputLine.clear();
}

void Chat::LineEnd() {
  DoorSession& s = kit_.session;
  s.inputLine.clear();
  s.lineCount -= 1;  // chat lines never bring up a More prompt
  NewLines(kit_, 1);
}

void ChatWrap(DoorKit& kit) {
  DoorSession& s = kit.session;
  std::string& line = s.inputLine;
  std::size_t blank = line.rfind(' ');
  if (blank == std::string::npos) {
    line.clear();
    return;
  }
  EraseBackTo(kit, static_cast<int>(blank) + 1);
  s.lineCount -= 1;  // nor do wrapped ones
  NewLines(kit, 1);
  line.erase(0, blank + 1);
  // Shown as typed, like the echo was: an "@" in a chat word is no colour code.
  EchoKey(kit, line);
}

}  // namespace lex
