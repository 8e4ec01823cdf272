#include "kit/input/sysop_keys.h"

namespace lex {

SysopAction SysopKeyAction(std::string_view key) {
  struct Binding {
    uint8_t scan;
    SysopAction action;
  };
  static constexpr Binding kBindings[] = {
      {kScanF3, SysopAction::kTogglePrinter},     {kScanF4, SysopAction::kTogglePageBell},
      {kScanF7, SysopAction::kToggleCallerAlarm}, {kScanAltX, SysopAction::kToggleExitAfter},
      {kScanAltN, SysopAction::kToggleSysopNext}, {kScanF5, SysopAction::kShell},
      {kScanF8, SysopAction::kSendBack},          {kScanF10, SysopAction::kChat},
  };
  if (key.size() != 2 || key[0] != '\0') return SysopAction::kNone;
  for (const Binding& b : kBindings)
    if (static_cast<uint8_t>(key[1]) == b.scan) return b.action;
  return SysopAction::kNone;
}

bool FlipFlag(float& flag) {
  if (flag == -1) {
    flag = 0;
  } else if (flag == 0) {
    flag = -1;
  } else {
    return false;
  }
  return true;
}

}  // namespace lex
