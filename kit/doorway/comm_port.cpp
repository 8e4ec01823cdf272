#include "kit/doorway/comm_port.h"

#include <cmath>
#include <string>

#include "kit/link/link.h"
#include "kit/serial/driver.h"
#include "kit/system/dos.h"
#include "kit/system/pc_vocabulary.h"

namespace lex {

namespace {

constexpr int kNoParity = 0, kEvenParity = 2;
constexpr int kOneStopBit = 1;

// The number written after an option's name ("IRQ=5" from its fifth
// character on); 0 when there is none.
double OptionValue(std::string_view token, std::size_t nameLength) {
  if (token.size() <= nameLength) return 0;
  return sys::ValueOf(token.substr(nameLength));
}

// Start-up cannot go on: the message stays on the local screen, nothing is
// sent to the caller and nothing is written back to the BBS.
[[noreturn]] void StopAtPort(DoorKit& kit, const std::string& message, const std::string& reason) {
  kit.console.LocalWrite(message, 1);
  if (!reason.empty()) kit.console.LocalWrite(reason, 1);
  kit.Log("start-up failed: " + message + (reason.empty() ? "" : ": " + reason));
  sys::EndProgram(kit.exitRoutines, 0);
}

std::string FailureReason(DoorKit& kit, int port) { return kit.host->PortFailureReason(port); }

// Sets the port behind the driver's handle to the sysop's IRQ line and base
// address; false when the driver (or the values themselves) refuse.
bool SetAddress(serial::SerialDriver* driver, int port, double address, double irq) {
  if (!driver || address < 1 || address > 0xFFFF || irq < 1 || irq > 255) return false;
  return driver->ComSetAddress(port, static_cast<uint16_t>(std::lround(address)),
                               static_cast<int>(std::lround(irq))) == serial::kComOk;
}

}  // namespace

int16_t SpeedCode(int32_t bitsPerSecond) {
  if (bitsPerSecond < 0) return 0;
  if (bitsPerSecond <= 32767) return static_cast<int16_t>(bitsPerSecond);
  switch (bitsPerSecond) {
    case 38400:
    case 57600:
    case 76800:
    case 115200:
      return static_cast<int16_t>(-(bitsPerSecond / 100));
    default:
      return 0;
  }
}

void OpenCommPort(DoorKit& kit, std::string_view irqToken, std::string_view addressToken) {
  DoorSession& s = kit.session;
  int port = static_cast<int>(s.commPort);

  double irq = irqToken.empty() ? 0 : OptionValue(irqToken, 4);              // after "IRQ="
  double address = addressToken.empty() ? 0 : OptionValue(addressToken, 5);  // after "ADDR="
  if (irq != 0 && address != 0 && !SetAddress(kit.driver, port, address, irq))
    StopAtPort(kit, "Not able to set new IRQ and Address", "");

  if (s.lockedBaud != 0) s.baudRate = s.lockedBaud;
  bool sevenEven = s.lineBits7E == 7;
  int parity = sevenEven ? kEvenParity : kNoParity;
  int dataBits = sevenEven ? 7 : 8;

  // The UART and its host line go where the driver now expects the port.
  kit.host->PreparePort(port);
  int16_t status = serial::kComNoUart;  // no machine behind the port: no UART there
  if (kit.driver) {
    status = kit.driver->ComOpen(port, SpeedCode(s.baudRate), parity, kOneStopBit, dataBits);
    kit.driver->ComCtsFlowOn(port);
  }
  if (status != serial::kComOk) {
    kit.console.LocalColour(sys::colour::kLightRed, sys::colour::kBlack);
    std::string reason = FailureReason(kit, port);
    if (status == serial::kComBadBaud && reason.empty()) {
      reason = "the driver has no code for " + std::to_string(s.baudRate) +
               " bits per second (it knows 50 to 19200, 38400, 57600 and 115200); give the speed the port is "
               "locked at with LOCKED:n, e.g. LOCKED:115200";
    }
    StopAtPort(kit, "Error " + std::to_string(status) + " opening comm port", reason);
  }
  s.clearMode = ClearMode::kFormFeed;  // an opened port clears the caller's screen with a form feed
}

}  // namespace lex
