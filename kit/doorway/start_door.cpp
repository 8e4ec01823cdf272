#include "kit/doorway/start_door.h"

#include <cerrno>
#include <cmath>
#include <cstring>

#include "kit/doorway/comm_port.h"
#include "kit/dropfile/drop_file_io.h"
#include "kit/dropfile/drop_files.h"
#include "kit/input/input.h"
#include "kit/serial/driver.h"
#include "kit/session/time_rules.h"
#include "kit/system/ascii_text.h"
#include "kit/system/dos.h"
#include "kit/system/dos_files.h"
#include "kit/system/pc_vocabulary.h"

namespace lex {

namespace {

using namespace sys::colour;

void ShowExamples(DoorKit& kit) {
  kit.lines.Print("Example: DOOR DOORCONF.CFG        (for local or remote use)", kYellow, true);
  kit.lines.Print("         DOOR DOORCONF.CFG LOCAL  (for local mode use)", kYellow, true);
}

// Ends start-up after `message` was shown, and logs it.
[[noreturn]] void StopStartUp(DoorKit& kit, const std::string& message) {
  kit.Log("start-up failed: " + message);
  sys::EndProgram(kit.exitRoutines, 0);
}

bool EndsWith(std::string_view text, std::string_view tail) {
  return text.size() >= tail.size() && text.substr(text.size() - tail.size()) == tail;
}

// The word of `rest` that starts with `prefix`, up to the next blank; "" when absent.
std::string OptionWord(std::string_view rest, std::string_view prefix) {
  auto at = rest.find(prefix);
  if (at == std::string_view::npos) return {};
  auto end = rest.find(' ', at);
  return std::string(rest.substr(at, end == std::string_view::npos ? std::string_view::npos : end - at));
}

// The drop file's own name, whatever folders stand before it.
std::string_view BaseName(std::string_view path) {
  auto slash = path.find_last_of("/\\:");
  return slash == std::string_view::npos ? path : path.substr(slash + 1);
}

// A local session is typed at the sysop's keyboard: with none (no terminal,
// no served console) nobody could see it or end it before the idle limit.
void NeedKeyboard(DoorKit& kit) {
  if (kit.host->KeyboardPresent()) return;
  const std::string message =
      "A local session needs someone at the keyboard, but the door has no terminal and no served console "
      "(DOOR_CONSOLE)!";
  kit.lines.Print(message, kLightRed, true);
  StopStartUp(kit, message);
}

}  // namespace

DropFileKind DropFileKindFor(std::string_view dropFilePath) {
  // Decided from the file's own name, without regard to case: BBSes on Linux
  // often write lower-case names. A name found anywhere (DORINFOn.DEF) wins
  // over a name's ending.
  std::string name = sys::UpperCased(BaseName(dropFilePath));
  DropFileKind kind = DropFileKind::kPcboard14;
  for (const DropFileFormat& f : kDropFileFormats)
    if (!f.fileName.empty() && !f.nameAnywhere && EndsWith(name, f.fileName)) kind = f.kind;
  for (const DropFileFormat& f : kDropFileFormats)
    if (f.nameAnywhere && name.find(f.fileName) != std::string::npos) kind = f.kind;
  return kind;
}

void LogSessionStart(DoorKit& kit) {
  const DoorSession& s = kit.session;
  std::string drop = s.dropFileKind == DropFileKind::kLocal
                         ? "none (local prompt)"
                         : std::string(DropFileWord(s.dropFileKind)) + " " + s.dropFilePath;
  std::string line = IsLocal(s) ? std::string("local") : kit.lineInUse;
  kit.Log("session start: node " + std::to_string(static_cast<int>(s.nodeNumber)) + ", caller " + s.userName +
          ", drop file " + drop + ", line " + line);
}

void StartDoor(DoorKit& kit) {
  DoorSession& s = kit.session;
  console::Console& con = kit.console;
  InstallInput(kit);

  // 1-2. The screen and its two windows.
  s.screenSegment = static_cast<int16_t>(0xB800);
  int mainBottom = s.threeRowStatus != 0 ? 22 : 23;
  con.DefineWindow(1, 0, 1, 1, mainBottom, 80);
  con.EnableAnsi(1);
  con.DefineWindow(2, 0, mainBottom + 1, 1, 25, 80);
  con.EnableAnsi(2);
  con.currentWindow = 1;

  // 3-4. The command line: configuration name (keeping the blank that ended it) and the rest.
  s.dropFileKind = DropFileKind::kPcboard14;
  const std::string& tail = kit.commandTail;
  std::size_t blank = tail.find(' ');
  std::size_t p = blank == std::string::npos ? tail.size() : blank + 1;
  std::string configName = tail.substr(0, p);
  std::string rest = tail.substr(p);

  // 5-7. Nothing to start with.
  if (configName.empty()) {
    kit.lines.Print("No configuration file given!", kLightRed, true);
    ShowExamples(kit);
    StopStartUp(kit, "No configuration file given!");
  }
  if (sys::UpperCased(sys::TrimBlanks(configName)) == "LOCAL") {
    kit.lines.Print("Must still include a configuration file for local mode use!", kLightRed, true);
    ShowExamples(kit);
    StopStartUp(kit, "Must still include a configuration file for local mode use!");
  }
  const int found = sys::FindFirst(configName, 63);
  if (found != sys::kDosOk && found != sys::kDosTooManyOpenFiles) {
    const std::string message = "Configuration file ( " + configName + " ) not found!";
    kit.lines.Print(message, kLightRed, true);
    StopStartUp(kit, message);
  }
  // There but unreadable (a folder, a pipe, no permission, no descriptor left): the reason.
  std::string why = std::strerror(EMFILE);
  auto config = found == sys::kDosOk ? sys::ReadTextLines(configName, &why) : std::nullopt;
  if (!config) {
    const std::string message = "Configuration file ( " + configName + " ) cannot be read: " + why + "!";
    kit.lines.Print(message, kLightRed, true);
    StopStartUp(kit, message);
  }
  // 8. Lines 1-4 belong to the kit; the door reads the rest.
  if (config->size() < 4) {
    const std::string message = "Configuration file ( " + configName +
                                " ) is too short: it needs at least 4 lines (drop file, "
                                "board name, sysop's first and last name)!";
    kit.lines.Print(message, kLightRed, true);
    StopStartUp(kit, message);
  }
  kit.configLines = std::move(*config);
  // DROPFILE: on the command line stands in for line 1, so nodes share one file.
  s.dropFilePath = kit.dropFileOption ? *kit.dropFileOption : kit.configLines[0];
  s.bbsName = kit.configLines[1];
  s.sysopFirstName = kit.configLines[2];
  s.sysopLastName = kit.configLines[3];
  kit.configNext = 4;

  // 9. Kind from the drop file's name.
  s.dropFileKind = DropFileKindFor(s.dropFilePath);

  // 10. Options, in this order; a later kind overrides an earlier one.
  kit.irqToken = OptionWord(rest, "IRQ=");
  kit.addressToken = OptionWord(rest, "ADDR=&H");
  if (rest.find("PS2") != std::string::npos) {
    kit.usePs2Ports = true;
    if (kit.driver) kit.driver->ComUsePs2Ports();
  }
  std::string locked = OptionWord(rest, "LOCKED:");
  s.lockedBaud = locked.empty() ? 0 : ToInt32(sys::ValueOf(locked.substr(7)));
  for (const DropFileFormat& f : kDropFileFormats)
    if (f.chosenByWord && rest.find(f.word) != std::string::npos) s.dropFileKind = f.kind;
  if (rest.find("TELNET") != std::string::npos) kit.telnetOption = true;

  // 11. Network mode.
  if (sys::ShareInstalled() == -1) {
    s.networkMode = 1;
    sys::SetShareRetry(5, 2);
  } else {
    s.networkMode = 0;
  }
  if (rest.find("NETWORK") != std::string::npos) s.networkMode = 1;

  // 12. The kit's fixed settings.
  s.inputColour = sys::colour::kLightCyan;
  s.keyboardTimeout = 300;
  s.allKeys.clear();
  for (int b = 1; b <= 255; ++b) s.allKeys.push_back(static_cast<char>(b));
  s.validKeys = s.allKeys;
  s.fileNotFoundText = "File not found - Please report to sysop!";

  // 13. The caller.
  const OpenPort openPort = [&kit] { OpenCommPort(kit, kit.irqToken, kit.addressToken); };
  if (const auto read = FormatOf(s.dropFileKind).read) {
    read(kit, openPort);
  } else {
    NeedKeyboard(kit);
    LocalPrompt(kit);
  }
  if (IsLocal(s)) NeedKeyboard(kit);
  // The node is known: a log file named per node opens now.
  if (kit.log) {
    const std::string error = kit.log->NodeKnown(static_cast<int>(s.nodeNumber));
    if (!error.empty()) {
      kit.lines.Print(error, kLightRed, true);
      StopStartUp(kit, error);
    }
  }

  // 14.
  s.timeAdjustment = 0;
  LogSessionStart(kit);
  kit.host->SessionStarted();
}

void LocalPrompt(DoorKit& kit) {
  DoorSession& s = kit.session;
  s.lineBits7E = 8;
  s.sysopName = s.sysopFirstName + " " + s.sysopLastName;
  s.baudRate = kLocalBaud;
  s.userPassword = Fixed("LOCALUSER", 12);
  s.lastMessageRead = 0;
  s.byteLimit = 0;
  s.callInfo.count9 = 0;
  s.userRecord = 0;

  kit.lines.Print("Please enter your full complete name", kYellow, false);
  kit.lines.Print("? ", kYellow, false);
  s.userName = sys::UpperCased(sys::TrimBlanks(kit.lines.ReadLine()));
  auto blank = s.userName.find(' ');
  s.firstName = s.userName.substr(0, blank);

  kit.lines.Print("Do you want ANSI graphics (Y/N)", kLightGreen, false);
  kit.lines.Print("? ", kLightGreen, false);
  std::string answer = kit.lines.ReadLine();
  s.graphicsMode =
      (!answer.empty() && sys::AsciiUpper(answer[0]) == 'Y') ? GraphicsMode::kAnsi : GraphicsMode::kPlain;

  s.timeLimit = 500;
  s.commPort = 0;
  SetSessionClock(kit);

  s.pageBell = Flag::On();
  s.callerAlarm = Flag::On();
  s.displayOn = Flag::Off();
  s.printerOn = Flag::Off();
  s.nodeNumber = 1;
  s.conferenceNumber = 0;
  s.localOutputOff = 0;
  s.currentForeground = sys::colour::kLightGrey;
}

}  // namespace lex
