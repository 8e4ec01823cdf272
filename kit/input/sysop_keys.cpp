/*
 * Maps a local key to a sysop action by looking up an extended key's scan code in a fixed table.
 */
#include "kit/input/sysop_keys.h"

namespace lex {

SysopAction SysopKeyAction(std::string_view key) {
  struct Binding {
    uint8_t scan;
    SysopAction action;
  };
  static constexpr Binding kBindings[] = {
      {sys::scan::kF3, SysopAction::kTogglePrinter},     {sys::scan::kF4, SysopAction::kTogglePageBell},
      {sys::scan::kF7, SysopAction::kToggleCallerAlarm}, {sys::scan::kAltX, SysopAction::kToggleExitAfter},
      {sys::scan::kAltN, SysopAction::kToggleSysopNext}, {sys::scan::kF5, SysopAction::kShell},
      {sys::scan::kF8, SysopAction::kSendBack},          {sys::scan::kF10, SysopAction::kChat},
  };
  // Only two-byte keys with a zero first byte are extended keys; ordinary keys and unbound scan
  // codes give kNone.
  if (key.size() != 2 || key[0] != '\0') return SysopAction::kNone;
  for (const Binding& b : kBindings)
    if (static_cast<uint8_t>(key[1]) == b.scan) return b.action;
  return SysopAction::kNone;
}

}  // namespace lex
