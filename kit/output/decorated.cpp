/*
 * Menu and prompt display built on the output core: per-character colouring of text, padded and
 * paged line output, bracketed input fields and a key poll that does not wait. DisplayDecorated
 * feeds each character to CharacterColours and calls SelectColour only when the class colour
 * changes. The other functions go through PadToColumn, which uses up the padColumn set by
 * CentreNext or InputBox, then through OutputText, NewLines and the input object.
 */
#include "kit/output/decorated.h"

#include <algorithm>
#include <string>

#include "kit/output/colour.h"
#include "kit/output/display_file.h"
#include "kit/output/output.h"
#include "kit/system/pc_vocabulary.h"

namespace lex {

namespace {

using namespace sys::colour;

// Colours of DisplayDecorated: the class of each character decides, and
// "other" characters keep the colour before them outside brackets.
class CharacterColours {
 public:
  explicit CharacterColours(int avoidColour) : avoid_(avoidColour) {}

  // Brackets switch inside_. Letters and digits take a second colour when the first equals avoid_.
  // For "[Q]uit" with avoid 0, '[' and ']' are white, 'Q' is light cyan and "uit" is light green.
  // Other characters outside brackets keep the last colour, which starts as 0.
  int Next(char ch) {
    if (ch == '{' || ch == '(' || ch == '<' || ch == '[') {
      inside_ = true;
      return colour_ = kWhite;
    }
    if (ch == '}' || ch == ')' || ch == '>' || ch == ']') {
      inside_ = false;
      return colour_ = kWhite;
    }
    if (std::string_view(":!$*&+=").find(ch) != std::string_view::npos) return colour_ = kYellow;
    if (ch >= 'A' && ch <= 'Z') return colour_ = avoid_ == kLightCyan ? kYellow : kLightCyan;
    if (ch >= 'a' && ch <= 'z') return colour_ = avoid_ == kLightGreen ? kLightMagenta : kLightGreen;
    if (ch >= '0' && ch <= '9') return colour_ = avoid_ == kLightRed ? kLightBlue : kLightRed;
    if (inside_) return colour_ = kLightMagenta;
    return colour_;
  }
  int current() const { return colour_; }

 private:
  int avoid_;
  int colour_ = 0;
  bool inside_ = false;
};

}  // namespace

void DisplayDecorated(DoorKit& kit, std::string_view text, int avoidColour, int newlines) {
  auto& s = kit.session;
  CharacterColours colours(avoidColour);
  std::string sequence;  // the colour sequence built last in this call
  for (char ch : text) {
    // Spaces are never classified, so they keep the colour before them even inside brackets.
    if (ch != ' ') {
      int before = colours.current();
      int colour = colours.Next(ch);
      // Because SelectColour also sets the local colour, it is called only on a change. sequence
      // keeps the last result and stays empty until the first change.
      if (colour != before) sequence = SelectColour(kit, colour, static_cast<int>(s.currentBackground));
    }
    kit.console.LocalWrite(std::string_view(&ch, 1), 0);
    if (!IsLocal(s)) {
      // An ANSI (or AVATAR) caller gets the colour again in front of every character.
      std::string piece = s.graphicsMode == GraphicsMode::kPlain ? std::string() : sequence;
      piece += ch;
      SendRemote(kit, piece);
    }
  }
  if (newlines > 0) NewLines(kit, newlines);
}

void DisplayText(DoorKit& kit, std::string_view text, int newlines) {
  OutputText(kit, PadToColumn(kit, text));
  if (newlines > 0) NewLines(kit, newlines);
}

void DisplayLines(DoorKit& kit, const std::vector<std::string>& lines, int centre, int count) {
  // Shows no more entries than the list holds, and none when count is zero or negative.
  int shown = std::min(count, static_cast<int>(lines.size()));
  for (int i = 0; i < shown; ++i) {
    // CentreNext measures with StripCodes, so action macros in a centred line run once for the
    // measure and again when the line is shown.
    if (centre == 1) CentreNext(kit, lines[i]);
    OutputText(kit, PadToColumn(kit, lines[i]));
    int pressed = 0;
    std::string key;
    LocalKey(kit, pressed, key);
    // The remote key is read only when no local key came.
    if (pressed == 0) key = GetRemoteKey(kit);
    // The stop comes before this line's line end. With noAbort set, abort keys are still read but
    // ignored.
    if (IsAbortKey(key) && kit.session.noAbort == 0) return;
    NewLines(kit, 1);
  }
}

void PromptBox(DoorKit& kit, std::string_view text1, std::string_view text2, int colour2, int width,
               int colour1) {
  DisplayLine(kit, text1, Bell::kQuiet, 0, colour1);
  DisplayLine(kit, text2, Bell::kQuiet, 0, colour2);
  if (kit.session.graphicsMode == GraphicsMode::kAnsi) {
    // With width 5, " (" plus five blanks plus ")" leaves the cursor past ")", and six ESC[1D
    // steps put it on the first blank. Each step is a DisplayLine, with its own colour and time
    // check.
    DisplayLine(kit, " (" + std::string(std::max(width, 0), ' ') + ")", Bell::kQuiet, 0, kWhite);
    // Back over the closing bracket and the field, onto its first blank.
    for (int i = 0; i < width + 1; ++i) DisplayLine(kit, "\x1b[1D", Bell::kQuiet, 0, kLightCyan);
  } else {
    DisplayLine(kit, " ? ", Bell::kQuiet, 0, kWhite);
  }
  kit.input->GetInput("", 0, width, kWhite);
}

void InputBox(DoorKit& kit, std::string_view prompt, int width, int boxColour, int promptColour) {
  // The outline starts so that its hyphens stand over the answer's columns.
  kit.session.padColumn = static_cast<float>(prompt.size());
  // PadToColumn pads by padColumn less the cursor column, never below zero, and then resets
  // padColumn. With prompt "Name: " and the cursor at column 0, the "(" lands at column 6.
  DisplayLine(kit, "(" + std::string(std::max(width, 0), '-') + ")", Bell::kQuiet, 1, boxColour);
  kit.input->GetInput(prompt, 0, width, promptColour);
}

std::string PollKey(DoorKit& kit) {
  auto& s = kit.session;
  s.inputLine.clear();
  // A waiting remote key is read first. A local key then replaces it, so when both come the
  // sysop's key wins and the caller's key is used up.
  if (!IsLocal(s) && RemoteKeyCount(kit) > 0) ReadRemoteKey(kit, s.inputLine);
  int pressed = 0;
  std::string key;
  LocalKey(kit, pressed, key);
  if (pressed == 1) s.inputLine = key;
  return s.inputLine;
}

}  // namespace lex
