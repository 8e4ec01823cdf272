#include "kit/output/display_file.h"

#include <algorithm>
#include <optional>
#include <string>

#include "kit/link/link.h"
#include "kit/output/door_command.h"
#include "kit/output/output.h"
#include "kit/output/status_line.h"
#include "kit/system/dos_files.h"
#include "kit/system/pc_vocabulary.h"

namespace lex {

namespace {

// Page counts that stop the prompts for the rest of a file, and that end it.
constexpr int kNoMorePrompts = 25;
constexpr int kStopShowing = -1;

// A line of the file and its line end: OutputText, then NewLines(1) with the
// line taken back off the page count (the file's own line ends do not move
// it). A plain line to a caller, with no prompt due before its line end,
// leaves with that line end in one piece: one pass of the driver's
// transmitter per line instead of two, the same bytes on the line and on
// the local screen.
void ShowLine(DoorKit& kit, std::string_view line, std::string& joined) {
  auto& s = kit.session;
  const bool promptDue = s.lineCount - 1 > static_cast<float>(LinesPerPage(kit) - 1);
  if (IsLocal(s) || promptDue || line.find('@') != std::string_view::npos) {
    OutputText(kit, line);
    s.lineCount -= 1;
    NewLines(kit, 1);
    return;
  }
  DrawStatusLine(kit);
  joined.assign(line).append("\r\n");
  SendRemote(kit, joined);
  kit.console.LocalWrite(s.localOutputOff == 0 ? line : std::string_view(), 1);
}

}  // namespace

bool IsAbortKey(std::string_view key) { return key == " " || key == "\x0b" || key == "\x18"; }

void LocalKey(DoorKit& kit, int& pressed, std::string& key) {
  // A sysop key is never lost to whoever polls: the input room takes it (F8
  // acts at once, the others wait in heldKeys for the input loop, so a held
  // one is not a key pressed here).
  auto isSysopKey = [&kit](std::string_view k) { return kit.input->IsSysopKey(k); };
  auto held = std::find_if_not(kit.heldKeys.begin(), kit.heldKeys.end(), isSysopKey);
  if (held != kit.heldKeys.end()) {
    key = std::move(*held);
    kit.heldKeys.erase(held);
  } else {
    key = kit.keyboard.ReadKey();
    if (isSysopKey(key)) {
      kit.input->TakeSysopKey(key);
      key.clear();
    }
  }
  pressed = key.empty() ? 0 : 1;
}

void ShowFile(DoorKit& kit, std::string_view name, FileVariant variant, Paging paging, AtEnd atEnd) {
  auto& s = kit.session;
  std::string fileName(name);
  if (variant == FileVariant::kGraphicsIfAnsi && s.graphicsMode == GraphicsMode::kAnsi &&
      sys::FileExists(fileName + "G.") != 0)
    fileName += "G.";
  std::optional<sys::TextFile> file;
  std::string why = "not found";
  if (sys::FileExists(fileName) != 0) file = sys::TextFile::Open(fileName, &why);
  if (!file) {
    // Missing, or there but unreadable (a folder, no permission): the caller
    // sees the same message either way; the log keeps the reason for the sysop.
    kit.Log("cannot show " + fileName + ": " + why);
    DisplayLine(kit, s.fileNotFoundText, Bell::kRing, 1, sys::colour::kLightRed);
  } else {
    int pageLines = 0;
    bool stop = false;
    std::string_view line;
    std::string joined;
    while (!stop && file->ReadLine(line)) {
      ShowLine(kit, line, joined);
      int waiting = RemoteKeyCount(kit);
      int pressed = 0;
      std::string localKey;
      LocalKey(kit, pressed, localKey);
      if ((pressed == 1 || waiting != 0) && s.noAbort == 0) {
        std::string remoteKey;
        ReadRemoteKey(kit, remoteKey);
        if (IsAbortKey(remoteKey) || IsAbortKey(localKey)) stop = true;
      }
      if (++pageLines == LinesPerPage(kit)) {
        if (paging == Paging::kContinuous) {
          pageLines = kNoMorePrompts;
        } else {
          DoorCommand(kit, "MORE");
          if (s.inputLine == "N") {
            pageLines = kStopShowing;
          } else if (s.inputLine == "C") {
            pageLines = kNoMorePrompts;
          } else {
            pageLines = 0;
          }
        }
      }
      if (pageLines == kStopShowing) stop = true;
    }
  }
  if (atEnd == AtEnd::kPressAnyKey) DoorCommand(kit, "PRES");
}

}  // namespace lex
