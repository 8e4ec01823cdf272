#include "kit/output/door_command.h"

#include <string>
#include <utility>

#include "kit/output/output.h"
#include "kit/system/ascii_text.h"
#include "kit/system/dos.h"
#include "kit/system/dos_files.h"
#include "kit/system/pc_vocabulary.h"

namespace lex {

namespace {

constexpr int kPromptColour = sys::colour::kYellow;
constexpr int kAllEntries = 63;  // find-first attribute mask: every kind of entry

constexpr std::string_view kMorePrompt = "More [@X0CY@X0E]es, [@X0CN@X0E]o, [@X0CC@X0E]ontinous? ";
constexpr std::string_view kPressPrompt = "                         Press [@X0CANY KEY@X0E] to continue:";

// CODE's keys. Doors keep texts CODE coded (in their own files, from run to
// run) and decode them with CODE again, so the key must stay what it has
// always been: none until a line has skipped its time check, then the letter
// of the time-check switch, "N" while a skip is pending and "Y" after it.
constexpr std::string_view kCodeKeyBeforeAnySkip = "", kCodeKeySkipPending = "N", kCodeKeyAfterSkip = "Y";

std::string_view CodeKey(const DoorSession& s) {
  if (s.skipTimeCheck) return kCodeKeySkipPending;
  return s.timeCheckSkipped ? kCodeKeyAfterSkip : kCodeKeyBeforeAnySkip;
}

bool IsNameSeparator(char c) { return c == '.' || c == '\'' || c == ' '; }

// JOHN Q. PUBLIC -> John Q. Public, mary o'neil -> Mary O'Neil. A letter after
// a separator is capitalised even when that separator follows another one.
std::string ProperName(std::string_view name) {
  std::string s(sys::TrimBlanks(name));
  if (s.empty()) return s;
  s[0] = sys::AsciiUpper(s[0]);
  for (std::size_t i = 1; i < s.size(); ++i) {
    bool afterSeparator = i >= 2 && IsNameSeparator(s[i - 1]);
    s[i] = afterSeparator ? sys::AsciiUpper(s[i]) : sys::AsciiLower(s[i]);
  }
  return s;
}

// The prompts wait through line input for one accepted key (or CR), then
// erase themselves and the echoed key.
void Prompt(DoorKit& kit, std::string_view text) {
  kit.session.lineCount = 0;
  kit.session.skipLineEnd = 1;
  DisplayLine(kit, text, Bell::kQuiet, 0, kPromptColour);
  kit.input->GetInput("", 0, DoorKit::kOneKey, kPromptColour);
}

void MorePrompt(DoorKit& kit) {
  auto& s = kit.session;
  Prompt(kit, kMorePrompt);
  s.inputLine = sys::UpperCased(s.inputLine);
  if (s.inputLine != "Y" && s.inputLine != "N" && s.inputLine != "C") s.inputLine = "Y";
  s.commandResult = s.inputLine;
  EraseLine(kit);
}

// Any key continues, as the prompt says, whatever keys the door's menu takes meanwhile.
void PressAnyKey(DoorKit& kit) {
  struct MenuKeys {
    DoorSession& s;
    std::string kept = std::exchange(s.validKeys, s.allKeys);
    ~MenuKeys() { s.validKeys = std::move(kept); }
  } menuKeys{kit.session};
  Prompt(kit, kPressPrompt);
  EraseLine(kit);
}

bool FileFound(std::string_view pattern) {
  // A folder that does not exist means no such file, like an empty search.
  return sys::FindFirst(pattern, kAllEntries) == sys::kDosOk;
}

}  // namespace

void DoorCommand(DoorKit& kit) {
  auto& s = kit.session;
  s.commandName = sys::UpperCased(s.commandName);
  std::string_view name = s.commandName;
  const std::string& arg = s.commandArg;
  if (name.starts_with("LTRI")) {
    s.commandResult = sys::TrimLeftBlanks(arg);
  } else if (name.starts_with("RTRI")) {
    s.commandResult = sys::TrimRightBlanks(arg);
  } else if (name.starts_with("UPPE")) {
    s.commandResult = sys::UpperCased(arg);
  } else if (name.starts_with("LOWE")) {
    s.commandResult = sys::LowerCased(arg);
  } else if (name.starts_with("DAYO")) {
    s.commandResult = sys::NumberText(sys::DayOfWeek(kit.clock));
  } else if (name.starts_with("MORE")) {
    MorePrompt(kit);
  } else if (name.starts_with("PRES")) {
    PressAnyKey(kit);
  } else if (name.starts_with("EXIS")) {
    s.commandResult = FileFound(arg) ? "Y" : "N";
  } else if (name.starts_with("NAME")) {
    if (!arg.empty()) s.commandResult = ProperName(arg);
  } else if (name.starts_with("CODE")) {
    std::string result = arg;
    sys::XorWithKey(result, CodeKey(s));
    s.commandResult = result;
  } else if (name.starts_with("REVERSECHAR")) {
    std::string result = arg;
    sys::ReverseString(result);
    s.commandResult = result;
  } else if (name.starts_with("REVERSEBIT")) {
    std::string result = arg;
    sys::XorBytes(result, 255);
    s.commandResult = result;
  }
}

void DoorCommand(DoorKit& kit, std::string_view name) {
  kit.session.commandName = name;
  DoorCommand(kit);
}

}  // namespace lex
