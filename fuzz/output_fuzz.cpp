// The output core's scanner of @X colour codes and macro tokens: OutputText,
// StripCodes, DisplayLine, ShowFile, DoorCommand and ExpandMacro on any
// text, for a local session or a remote caller (manual machine), plain or
// ANSI. Prompts are answered from the input's keys, then with Enter.
//
// For a plain-text caller, what OutputText sends is exactly what StripCodes
// says the caller sees, as long as no action macro adds its own output.
//
// Input: a mode byte (bit 0 remote caller, bit 1 ANSI, bits 2-4 what to
// call), then the text and the keys as two sections.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "fuzz/fuzz_kit.h"
#include "kit/output/colour.h"
#include "kit/output/display_file.h"
#include "kit/output/door_command.h"
#include "kit/output/macro.h"
#include "kit/output/output.h"

namespace lex::fuzz {
namespace {

enum class Call { kOutputText, kStripCodes, kDisplayLine, kShowFile, kDoorCommand, kExpandMacro };

// Keys a caller answers prompts with; none of them is a sysop key.
constexpr std::string_view kAnswerKeys =
    "YyNnCc\r \b\x0b\x18"
    "1X";

bool HasActionMacro(std::string_view text) {
  for (std::string_view token : {"@CLS@", "@BEEP@", "@MORE@", "@WAIT@"})
    if (text.find(token) != std::string_view::npos) return true;
  return false;
}

std::string UpperAscii(std::string_view text) {
  std::string out(text);
  for (char& c : out) c = static_cast<char>(c >= 'a' && c <= 'z' ? c - 32 : c);
  return out;
}

}  // namespace

void FuzzOne(uint8_t mode, std::string_view rest) {
  const bool remote = mode & 1;
  const int graphics = (mode >> 1) & 1;
  const auto call = static_cast<Call>(((mode >> 2) & 7) % 6);
  auto sections = Sections(rest, 2);
  std::string_view text = sections[0], keys = sections[1];

  FuzzKit f;
  PortRig rig(f.kit);
  auto& s = f.kit.session;
  s.graphicsMode = GraphicsModeOf(graphics);
  if (remote) {
    if (!rig.Open()) Fail("COM1 would not open");
    s.baudRate = 2400;
    s.commPort = 1;
    s.clearMode = ClearMode::kFormFeed;
  }
  f.wait.onWait = [&] {
    if (remote) rig.Drain();
    if (!f.keyboard.empty()) return;
    if (keys.empty()) {
      f.keyboard.Push("\r");
    } else {
      f.keyboard.Push(std::string(1, kAnswerKeys[static_cast<uint8_t>(keys[0]) % kAnswerKeys.size()]));
      keys.remove_prefix(1);
    }
  };

  f.Ends([&] {
    switch (call) {
      case Call::kOutputText:
        OutputText(f.kit, text);
        break;
      case Call::kStripCodes:
        StripCodes(f.kit, text);
        break;
      case Call::kDisplayLine:
        DisplayLine(f.kit, text, (mode >> 7) == 1 ? Bell::kRing : Bell::kQuiet, (mode >> 5) & 3,
                    static_cast<int>(text.size() % 21) - 5);
        break;
      case Call::kShowFile: {
        const std::string path = ScratchPath("ARTICLE.TXT");
        WriteFile(path, text);
        ShowFile(f.kit, path, FileVariant::kGraphicsIfAnsi, static_cast<Paging>((mode >> 5) & 1),
                 static_cast<AtEnd>((mode >> 6) & 1));
        break;
      }
      case Call::kDoorCommand: {
        std::size_t end = std::min(text.find('\n'), text.size());
        s.commandName = std::string(text.substr(0, end));
        s.commandArg = std::string(text.substr(std::min(end + 1, text.size())));
        // A search looks only inside the fuzzer's folder.
        if (UpperAscii(s.commandName).starts_with("EXIS") && !InScratch(s.commandArg, s.commandArg)) return;
        DoorCommand(f.kit);
        break;
      }
      case Call::kExpandMacro:
        ExpandMacro(f.kit, text);
        break;
    }
  });

  if (remote && graphics == 0 && call == Call::kOutputText && !HasActionMacro(text) && text.size() < 4096) {
    rig.Drain();
    FuzzKit local;
    local.kit.session.graphicsMode = GraphicsMode::kPlain;
    LEX_FUZZ_CHECK(rig.sent == StripCodes(local.kit, text));
  }
}

}  // namespace lex::fuzz
