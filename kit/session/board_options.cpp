#include "kit/session/board_options.h"

#include <string_view>
#include <vector>

#include "kit/system/ascii_text.h"
#include "kit/system/dos.h"

namespace lex {

namespace {

// The value after `prefix` when `word` starts with it (in any case).
std::optional<std::string> Valued(std::string_view word, std::string_view prefix) {
  if (!sys::EqualIgnoringAsciiCase(word.substr(0, prefix.size()), prefix)) return std::nullopt;
  return std::string(word.substr(prefix.size()));
}

}  // namespace

CommandLine ReadCommandLine(int argc, const char* const* argv) {
  CommandLine out;
  std::vector<const char*> kept{argc > 0 ? argv[0] : ""};
  for (int i = 1; i < argc; ++i) {
    std::string_view word = argv[i];
    if (word == "--help")
      out.help = true;
    else if (word == "--version")
      out.version = true;
    else if (auto v = Valued(word, "DROPFILE:"))
      out.dropFile = *v;
    else if (auto v = Valued(word, "LINE:"))
      out.line = *v;
    else if (auto v = Valued(word, "LOG:"))
      out.log = *v;
    else
      kept.push_back(argv[i]);
  }
  out.tail = sys::CommandTail(static_cast<int>(kept.size()), kept.data());
  return out;
}

std::optional<std::string> ChooseCallerLine(const std::optional<std::string>& lineOption,
                                            const std::optional<std::string>& doorCom,
                                            const std::optional<std::string>& fromDropFile) {
  if (lineOption) return lineOption;
  if (doorCom) return doorCom;
  return fromDropFile;
}

namespace {

std::optional<std::string> DoorCom(const DoorKit& kit, int comPort) {
  if (!kit.environment) return std::nullopt;
  return kit.environment("DOOR_COM" + std::to_string(comPort));
}

}  // namespace

std::optional<std::string> CallerLineFor(const DoorKit& kit, int comPort) {
  return ChooseCallerLine(kit.lineOption, DoorCom(kit, comPort), kit.dropFileLine);
}

bool CallerLineNamed(const DoorKit& kit, int comPort) {
  return kit.lineOption.has_value() || DoorCom(kit, comPort).has_value();
}

}  // namespace lex
