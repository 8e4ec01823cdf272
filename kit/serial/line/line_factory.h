// Which host line stands behind COMn, from the environment variable
// DOOR_COMn (n = 1..16):
//   unset              standard input and output
//   a path             that terminal device (a serial port is always named)
//   stdio              standard input and output
//   fd:N               inherited descriptor N, both ways
//   tcp:HOST:PORT      connect to a BBS serving the door a socket
//   unix:PATH          the same over a Unix socket
//   listen:[HOST:]PORT wait for one caller (loopback unless a host is named)
// and the suffixes ",telnet" for telnet on the line and ",utf8" for a caller
// on a UTF-8 terminal. stdio and fd:N are used only when the board passed
// those descriptors. A value that cannot be parsed or a line that cannot be
// opened gives no line and the reason, which names the port, the value and
// the system's words.
#pragma once
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "kit/serial/line/line.h"
#include "kit/serial/line/terminal_port.h"
#include "kit/system/inherited_descriptors.h"

namespace lex::serial::line {

struct LineSpec {
  enum class Kind { kDevice, kStdio, kDescriptor, kTcp, kUnix, kListen };
  Kind kind = Kind::kDevice;
  std::string path;     // kDevice, kUnix
  std::string host;     // kTcp, kListen
  std::string port;     // kTcp, kListen (digits)
  int descriptor = -1;  // kDescriptor
  bool telnet = false;
  bool utf8 = false;
  bool operator==(const LineSpec&) const = default;
};

struct ParsedLine {
  std::optional<LineSpec> lineSpec;
  std::string error;  // why the value cannot be used (without the port's name)
};

// `value` is DOOR_COMn's value, nullopt when unset.
ParsedLine ParseLineSpec(int comPort, const std::optional<std::string>& value);

struct OpenedLine {
  std::shared_ptr<Line> line;  // null when the line cannot be used
  std::string error;           // for the sysop: "COM1 (DOOR_COM1=...): reason"
  // What the line uses, so the local console never shares it.
  std::vector<int> descriptors;
  std::vector<std::string> paths;
  // The caller's terminal modes as found, for a signal handler to put back
  // (TerminalModes::RestoreNow); null when no terminal is involved. Valid
  // while the line lives; the line itself puts them back at its end.
  const TerminalModes* terminalModes = nullptr;
  // The rows of the caller's terminal when the line is a terminal that knows
  // its window size (a board's pty); 0 otherwise.
  int screenRows = 0;
};

struct LineOpenOptions {
  int connectTimeoutMs = 10000;
  // Told while listen: waits, e.g. "COM1: waiting for a caller on 127.0.0.1:2323".
  std::function<void(const std::string&)> notice;
  // Readable when the door must stop: ends the wait of listen: (-1 for none).
  int cancelDescriptor = -1;
  // The descriptors the board passed (taken before the door opened any of
  // its own); null when nobody took them.
  const sys::InheritedDescriptors* inherited = nullptr;
  // Where the value came from, for messages: "LINE:", "DOOR_COMn" (the
  // default) or "DOOR32.SYS".
  std::string source;
};

OpenedLine OpenCallerLine(int comPort, const std::optional<std::string>& value,
                          const LineOpenOptions& options = {});
// With DOOR_COMn from the environment.
OpenedLine OpenCallerLine(int comPort, const LineOpenOptions& options = {});

// Standard I/O as a line, from any two descriptors (stdio uses 0 and 1): a
// terminal among them goes raw and back as found at the end.
OpenedLine OpenStdioLine(int inFd, int outFd);
OpenedLine OpenDescriptorLine(int fd);

// What the caller's line will use, known before any line is opened: every
// descriptor and device DOOR_COM1..16 name. (An unset port's standard I/O is
// not among them: a local session never uses it.) The door's main() keeps the local console off all of them.
struct CallerEndpoints {
  std::vector<int> descriptors;
  std::vector<std::string> paths;
};
using EnvironmentReader = std::function<std::optional<std::string>(const std::string& name)>;
CallerEndpoints PeekCallerEndpoints(const EnvironmentReader& environment);
CallerEndpoints PeekCallerEndpoints();

}  // namespace lex::serial::line
