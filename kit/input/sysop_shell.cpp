#include "kit/input/sysop_shell.h"

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <string>

#include "kit/input/screen_save.h"
#include "kit/link/link.h"
#include "kit/output/output.h"
#include "kit/system/pc_vocabulary.h"

namespace lex {

namespace {

constexpr int kNoticeColour = sys::colour::kLightCyan;
constexpr int kProblemColour = sys::colour::kLightRed;
// How long the "please wait" notice may take to reach the caller before the
// port is held: a held port sends nothing, so the caller would otherwise see
// the notice only after the shell.
constexpr int64_t kNoticeDrainLimitMs = 5'000;

// Runs the sysop's shell. "" when it ran; otherwise why it could not, for the local screen.
std::string RunShell(DoorKit& kit) {
  std::string shell = ChooseShell(std::getenv("COMSPEC"), std::getenv("SHELL"));
  if (!kit.host->HasShell()) return "Cannot start " + shell + ": DOOR_CONSOLE names no terminal for it";
  errno = 0;
  int status = kit.host->RunShell(shell);
  int error = errno;
  if (status != -1) return "";
  return "Cannot start " + shell + ": " + (error ? std::strerror(error) : "unknown error");
}

}  // namespace

void SysopShell(DoorKit& kit, double& deadlineSeconds) {
  NewLines(kit, 2);
  DisplayLine(kit, "Sysop has exited to DOS, please wait...", Bell::kQuiet, 1, kNoticeColour);
  DrainTransmit(kit, kNoticeDrainLimitMs);
  // Without the file the shell still runs; the grid itself is the screen to go back to.
  bool saved = SaveScreen(kit);
  serial::SerialDriver* port = CallerPort(kit);
  if (port) port->ComHold(PortHandle(kit));
  std::string why = RunShell(kit);
  if (port) port->ComRelease(PortHandle(kit));
  if (saved) RestoreScreen(kit);
  if (!why.empty()) {
    kit.console.LocalColour(kProblemColour, 0);
    kit.console.LocalWrite(why, 1);
  }
  NewLines(kit, 2);
  DisplayLine(kit, "Thank you for waiting!", Bell::kQuiet, 1, kNoticeColour);
  deadlineSeconds = kit.clock.SecondsSinceMidnight() + static_cast<double>(kit.session.keyboardTimeout);
}

void ReturnToBbs(DoorKit& kit) {
  NewLines(kit, 3);
  DisplayLine(kit, "Sysop requested you return to " + kit.session.bbsName + "...", Bell::kRing, 1,
              kProblemColour);
  throw SessionEnded{SessionEnd::kSentBack};
}

}  // namespace lex
