// DOOR32.SYS: eleven lines, one field each, as current boards write it. The
// board never reads it back, so the door leaves it as it is at closing.
// Boards disagree about the comm type and handle on Linux; the line they
// name is only a default that LINE: and DOOR_COMn override.
#include <algorithm>

#include "kit/dropfile/drop_file_io.h"
#include "kit/dropfile/drop_files.h"
#include "kit/session/board_options.h"

namespace lex {

namespace {

constexpr float kMinutesInADay = 1440;
constexpr int32_t kSocketSpeed = 38400;  // for a caller whose board left the speed out

enum CommType { kLocal = 0, kSerial = 1, kTelnet = 2 };

// 0 ASCII, 1 ANSI, 2 AVATAR (shown as AVT), 3 RIP and 4 the best the
// terminal has: both speak ANSI. An empty line is a modern terminal: ANSI.
GraphicsMode GraphicsFor(const std::string& emulation) {
  if (emulation.empty()) return GraphicsMode::kAnsi;
  double value = NumberItem(emulation);
  if (value == 0) return GraphicsMode::kPlain;
  if (value == 2) return GraphicsMode::kAvatar;
  return GraphicsMode::kAnsi;
}

}  // namespace

Door32Reading ReadDoor32SysLines(DoorSession& s, const DropLines& lines, const Door32Context& context) {
  Door32Reading out;
  const std::string typeText = lines.Text(1);
  const int type = typeText.empty() ? kTelnet : lines.Int32(1);
  const std::string handleText = lines.Text(2);
  const int32_t handle = handleText.empty() ? -1 : lines.Int32(2);

  s.commPort = 1;  // DOOR_COM1 and LINE: name the caller's line
  if (type == kLocal && !context.lineNamed) {
    s.baudRate = kLocalBaud;
    s.commPort = 0;
  } else {
    const int32_t speed = lines.Int32(3);
    s.baudRate = speed > 1 ? speed : kSocketSpeed;
    if (type == kSerial) {
      // COM1's line, as for any other drop file.
    } else if (type != kLocal) {
      // A socket the board passed, or standard I/O (handle -1, or 0 and 1:
      // the door's own input and output, as some boards write for a stdio door).
      const bool passed = handle > 2 && context.inherited && context.inherited->Has(handle);
      out.line = passed ? "fd:" + std::to_string(handle) : std::string("stdio");
      if (context.telnet) *out.line += ",telnet";
    }
  }
  s.userRecord = static_cast<float>(lines.Number(5));
  const std::string realName = lines.Text(6);
  const std::string alias = lines.Text(7);
  s.userName = realName.empty() ? alias : realName;
  s.firstName = NameBeforeBlank(s.userName);
  s.securityLevel = lines.Int32(8);
  const std::string minutes = lines.Text(9);
  s.timeLimit = minutes.empty() ? kMinutesInADay
                                : std::clamp(static_cast<float>(lines.Number(9)), 0.0f, kMinutesInADay);
  s.graphicsMode = GraphicsFor(lines.Text(10));
  const int16_t node = lines.Int16(11);
  s.nodeNumber = node >= 1 ? node : 1;
  s.lineBits7E = 8;
  s.pageBell = Flag::Off();
  s.callerAlarm = Flag::Off();
  s.displayOn = Flag::Off();
  s.printerOn = Flag::Off();
  return out;
}

void ReadDoor32Sys(DoorKit& kit, const OpenPort& openPort) {
  RunReader(kit, openPort, [&] {
    Door32Context context{CallerLineNamed(kit, 1), kit.inherited, kit.telnetOption};
    kit.dropFileLine = ReadDoor32SysLines(kit.session, ReadLinesForReader(kit, kDoor32Lines), context).line;
  });
}

}  // namespace lex
