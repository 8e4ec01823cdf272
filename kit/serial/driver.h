// The interrupt-driven serial driver: port handles 1..16 bound to two port
// slots, a PortControlBlock per slot with 8192-byte receive and transmit
// rings, the Com* operations, and the interrupt side (ServicePort, IrqEntry,
// TimerTick). It reaches the machine only through the emulated PC.
#pragma once
#include <cstdint>
#include <string>
#include <string_view>

namespace lex::serial {

// Driver statuses (0 = success).
constexpr int16_t kComOk = 0;
constexpr int16_t kComBadHandle = -1;
constexpr int16_t kComBadBaud = -2;
constexpr int16_t kComBadParity = -3;
constexpr int16_t kComBadStopBits = -4;
constexpr int16_t kComBadDataBits = -5;
constexpr int16_t kComNotOpen = -7;
constexpr int16_t kComNoRoom = -8;
constexpr int16_t kComNoUart = -9;

struct ModemFlags {
  uint8_t dcd = 0, ri = 0, dsr = 0, cts = 0;
  uint8_t deltaDcd = 0, trailingRi = 0, deltaDsr = 0, deltaCts = 0;
};

namespace pc {
class Machine;
}

class SerialDriver {
 public:
  explicit SerialDriver(pc::Machine& machine);

  // --- operations the door kit calls (signatures fixed)
  int16_t ComSetAddress(int handle, uint16_t baseAddress, int irq);
  void ComUsePs2Ports();
  int16_t ComOpen(int handle, int16_t baudCode, int parity, int stopBits, int dataBits);
  int16_t ComCtsFlowOn(int handle);
  int16_t ComCtsFlowOff(int handle);
  int16_t ComDtrOn(int handle);
  int16_t ComDtrOff(int handle);
  int16_t ComRtsOn(int handle);
  int16_t ComRtsOff(int handle);
  int16_t ComSend(int handle, std::string_view text);
  int16_t ComReceive(int handle, int largestCount, std::string& received);
  int16_t ComReceiveCount(int handle, int& count);
  int16_t ComSendStatus(int handle, int& sentSinceLastCall, int& stillQueued);
  int16_t ComModemStatus(int handle, ModemFlags& flags);
  int16_t ComHold(int handle);
  int16_t ComRelease(int handle);
  int16_t ComClose(int handle);

  // --- the driver's owner adds the further operations and the state below
};

}  // namespace lex::serial
