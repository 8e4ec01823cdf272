// The sysop's chat with the caller. It is a mode of line input, not a screen
// of its own: GetInput's loop holds a Chat and hands it F10, the local ESC,
// the keys typed meanwhile and the wrap check of each pass.
#pragma once
#include <string>

#include "kit/session/door_kit.h"

namespace lex {

class Chat {
 public:
  explicit Chat(DoorKit& kit) : kit_(kit) {}

  bool active() const { return active_; }

  // F10: the notice and the greeting; the line input is opened to every key
  // with no length limit (maxLen becomes 0) until the chat ends.
  void Start(int& maxLen);
  // Local ESC: the end notice, the key set and maxLen put back, the chat's
  // whole minutes given back. inputLine holds the line typed before the chat;
  // the input loop shows its prompt again.
  void End(int& maxLen);

  // The wrap check of each pass. True when it wrapped: the pass ends there.
  bool WrapIfDue();
  // Before a key is echoed: the colour of the side that typed it.
  void SelectColourOf(bool localKey);
  // After a key was echoed or a sysop key acted: inputLine holds the screen
  // line, which is empty when the cursor stands in column 1.
  void FollowCursor();
  // Enter from either side: a new line that never counts towards a More prompt.
  void LineEnd();

 private:
  DoorKit& kit_;
  bool active_ = false;
  int startSeconds_ = 0;
  std::string savedLine_;
  int savedMaxLen_ = 0;
  std::string savedKeys_;
  bool wrappedHere_ = false;  // the wrap already ran at the cursor's column 79
};

// Moves the partial word at the end of the chat line to a new line on both
// screens; a line without a blank is left to break at the window's edge.
void ChatWrap(DoorKit& kit);

}  // namespace lex
