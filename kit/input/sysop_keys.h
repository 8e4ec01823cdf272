// The sysop's function and Alt keys: which key means what. Pure decisions,
// so the whole key space can be checked at once.
#pragma once
#include <cstdint>
#include <string_view>

#include "kit/system/pc_vocabulary.h"

namespace lex {

enum class SysopAction {
  kNone,
  kTogglePrinter,      // F3
  kTogglePageBell,     // F4
  kToggleCallerAlarm,  // F7
  kToggleExitAfter,    // Alt-X
  kToggleSysopNext,    // Alt-N
  kShell,              // F5
  kSendBack,           // F8
  kChat,               // F10
};

// What a local key asks for; kNone for ordinary keys and unknown extended keys.
SysopAction SysopKeyAction(std::string_view key);

}  // namespace lex
