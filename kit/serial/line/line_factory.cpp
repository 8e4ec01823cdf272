/*
 * Turns a COMn setting into an open caller line. ParseLineSpec checks the range of the port
 * number, strips and checks the ",telnet" and ",utf8" suffixes, and sorts the rest into a LineSpec
 * kind. OpenCallerLine then opens the bare line by the path for its kind, wraps it in the
 * requested filters, and puts the port and the setting's source in front of any failure.
 * Descriptors shared with the board are adopted as reopened files or duplicates, so flag changes
 * stay off the board's copies. PeekCallerEndpoints parses all sixteen ports without opening
 * anything, to list what the lines would use.
 */
#include "kit/serial/line/line_factory.h"

#include <fcntl.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstdlib>
#include <cstring>

#include "kit/serial/line/sockets.h"
#include "kit/serial/line/stream_line.h"
#include "kit/serial/line/telnet.h"
#include "kit/serial/line/utf8_line.h"

namespace lex::serial::line {

namespace {

// The valid COM numbers. ParseLineSpec, the environment overload of OpenCallerLine and
// PeekCallerEndpoints all use this range.
constexpr int kFirstPort = 1, kLastPort = 16;
constexpr const char* kKinds = "a device path, stdio, fd:N, tcp:HOST:PORT, unix:PATH or listen:[HOST:]PORT";

// ASCII case folding. The cast to unsigned char keeps std::tolower defined for bytes above 127.
std::string Lower(std::string_view text) {
  std::string lower(text);
  for (char& c : lower) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return lower;
}

// Only the prefix of `value` is lowered, so `word` must already be lowercase. For example,
// "TCP:h:23" matches "tcp:".
bool StartsWithWord(std::string_view value, std::string_view word) {
  return value.size() >= word.size() && Lower(value.substr(0, word.size())) == word;
}

// Five digits at most, so the later std::stoi or std::stol cannot overflow. Values from 65536 to
// 99999 still pass here and are rejected by the callers' range checks.
bool AllDigits(std::string_view text) {
  return !text.empty() && text.size() <= 5 &&
         std::all_of(text.begin(), text.end(), [](char c) { return c >= '0' && c <= '9'; });
}

// "HOST:PORT" or "[v6-address]:PORT"; a missing host is allowed only when
// `defaultHost` is given (listen:PORT).
bool SplitHostPort(std::string_view text, const char* defaultHost, int lowestPort, LineSpec& lineSpec,
                   std::string& error) {
  std::string_view host, port;
  // Bracketed form: "[::1]:2323" gives host "::1" and port "2323". A ':' must follow ']' directly;
  // "[::1]" alone fails with no message.
  if (!text.empty() && text.front() == '[') {
    size_t close = text.find(']');
    if (close == std::string_view::npos || close + 1 >= text.size() || text[close + 1] != ':') return false;
    host = text.substr(1, close - 1);
    port = text.substr(close + 2);
  } else if (size_t colon = text.rfind(':'); colon != std::string_view::npos) {
    host = text.substr(0, colon);
    port = text.substr(colon + 1);
    // A colon left in the host means an unbracketed IPv6 address. For example, "::1:2323" would
    // leave the host "::1".
    if (host.find(':') != std::string_view::npos) {
      error = "an IPv6 address goes in brackets, as in [::1]:2323";
      return false;
    }
  } else if (defaultHost) {
    host = defaultHost;
    port = text;
  } else {
    // Returns with `error` empty, so the caller writes its own usage message.
    return false;
  }
  // "tcp::2323" fails here. "listen::2323" gets the default host instead.
  if (host.empty()) {
    if (!defaultHost) return false;
    host = defaultHost;
  }
  // `lowestPort` is 1 for tcp: and 0 for listen:. A listen port of 0 lets the Listener pick a free
  // port.
  if (!AllDigits(port) || std::stoi(std::string(port)) < lowestPort || std::stoi(std::string(port)) > 65535) {
    error =
        "port \"" + std::string(port) + "\" is not a number from " + std::to_string(lowestPort) + " to 65535";
    return false;
  }
  lineSpec.host = host;
  lineSpec.port = port;
  return true;
}

// For example, 3 gives "DOOR_COM3".
std::string EnvironmentName(int comPort) { return "DOOR_COM" + std::to_string(comPort); }

std::optional<std::string> FromEnvironment(const std::string& name) {
  // Returning nullopt keeps an unset variable apart from an empty one. An empty value later fails
  // with "no line named".
  const char* value = std::getenv(name.c_str());
  if (!value) return std::nullopt;
  return std::string(value);
}

// How the sysop's setting reads in a message.
// The port and its value, named where the value came from: "COM1 (LINE:fd:7)",
// "COM1 (DOOR_COM1=/dev/ttyS0)", "COM1 (DOOR32.SYS: fd:5)".
std::string Described(int comPort, const std::optional<std::string>& value, const std::string& source) {
  // The three message forms: an unset variable names standard I/O; a source ending in ':' is
  // joined straight to the value; any other source except the port's variable name gets ": ". An
  // empty source falls to the DOOR_COMn form.
  std::string port = "COM" + std::to_string(comPort);
  if (!value) return port + " (standard input and output; " + EnvironmentName(comPort) + " is not set)";
  if (source.ends_with(':')) return port + " (" + source + *value + ")";
  if (!source.empty() && source != EnvironmentName(comPort))
    return port + " (" + source + ": " + *value + ")";
  return port + " (" + EnvironmentName(comPort) + "=" + *value + ")";
}

// A descriptor we share with the BBS, made ours. Sockets are duplicated
// (calls on them never block on their own). Pipes and terminals get an open
// file of their own where the system allows, so that making it non-blocking
// leaves the BBS's alone; otherwise the duplicate's flags are put back at the end.
struct Adopted {
  // -1 until Adopt succeeds.
  int fd = -1;
  bool socket = false;
  // -1 when nothing needs restoring, that is, for a reopened file or a socket.
  int flagsToRestore = -1;
};

// On failure `adopted.fd` stays -1 and `error` holds the system's reason.
bool Adopt(int fd, Adopted& adopted, std::string& error) {
  struct stat st {};
  // The access mode is read first so that the reopened file matches it.
  int flags = fcntl(fd, F_GETFL);
  if (flags < 0 || fstat(fd, &st) != 0) {
    error = std::strerror(errno);
    return false;
  }
  adopted.socket = S_ISSOCK(st.st_mode);
  if (S_ISFIFO(st.st_mode) || S_ISCHR(st.st_mode)) {
    // Opening the /proc link gives a new open file description. O_NONBLOCK set on it then leaves
    // the board's descriptor blocking.
    std::string own = "/proc/self/fd/" + std::to_string(fd);
    int reopened = open(own.c_str(), (flags & O_ACCMODE) | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
    struct stat again {};
    // The device, inode and rdev must match, so the reopened file is the same object and not
    // something else behind that link.
    if (reopened >= 0 && fstat(reopened, &again) == 0 && again.st_dev == st.st_dev &&
        again.st_ino == st.st_ino && again.st_rdev == st.st_rdev) {
      adopted.fd = reopened;
      return true;
    }
    if (reopened >= 0) close(reopened);
  }
  // The lowest number allowed is 3, so the duplicate never lands on standard input, output or
  // error.
  adopted.fd = fcntl(fd, F_DUPFD_CLOEXEC, 3);
  if (adopted.fd < 0) {
    error = std::strerror(errno);
    return false;
  }
  // A duplicate shares its flags with the board's descriptor, so StreamLine puts them back at its
  // end. Sockets are left out because StreamLine does not make socket ends non-blocking.
  if (!adopted.socket) adopted.flagsToRestore = flags;
  return true;
}

int AccessOf(int fd) { return fcntl(fd, F_GETFL) & O_ACCMODE; }

// The ends and the terminal pass to StreamLine::Create. On failure the result has a null line and
// Create's error.
OpenedLine Finish(StreamEnds ends, std::unique_ptr<TerminalPort> terminal) {
  OpenedLine opened;
  auto line = StreamLine::Create(ends, std::move(terminal), opened.error);
  if (!line) return opened;
  // The pointer stays valid only while `line` lives.
  opened.terminalModes = line->Modes();
  opened.line = std::move(line);
  return opened;
}

OpenedLine Failed(std::string error) {
  OpenedLine opened;
  opened.error = std::move(error);
  return opened;
}

// The terminal behind `fd`, taken into raw mode; null when it is none.
std::unique_ptr<TerminalPort> TerminalOn(int fd, std::string& error) {
  // A null return with `error` untouched means there is no terminal; a null return with `error`
  // set means taking it failed. Callers tell the two apart this way.
  if (fd < 0 || !isatty(fd)) return nullptr;
  auto terminal = std::make_unique<TerminalPort>();
  if (!terminal->Take(fd, error)) return nullptr;
  return terminal;
}

OpenedLine OpenDevice(const std::string& path) {
  // O_NOCTTY keeps the device from becoming the controlling terminal. O_NONBLOCK lets the open
  // return without waiting for the device to be ready.
  int fd = open(path.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
  if (fd < 0) return Failed(std::strerror(errno));
  // Only terminal devices are lines; a regular file named here is refused.
  if (!isatty(fd)) {
    close(fd);
    return Failed("not a terminal device");
  }
  std::string error;
  auto terminal = TerminalOn(fd, error);
  if (!terminal) {
    close(fd);
    return Failed(error);
  }
  OpenedLine opened = Finish({.in = fd, .out = fd}, std::move(terminal));
  // The path is recorded so the local console stays off this device.
  opened.paths = {path};
  return opened;
}

OpenedLine OpenSocket(const SocketResult& socket) {
  // The SocketResult's error explains a failed connect or accept.
  if (socket.fd < 0) return Failed(socket.error);
  return Finish({.in = socket.fd, .out = socket.fd, .inSocket = true, .outSocket = true}, nullptr);
}

OpenedLine OpenListening(int comPort, const LineSpec& lineSpec, const LineOpenOptions& options) {
  Listener listener;
  std::string error;
  if (!listener.Open(lineSpec.host, lineSpec.port, error)) return Failed(error);
  if (options.notice) {
    // A host containing ':' is IPv6 and is shown in brackets.
    bool v6 = lineSpec.host.find(':') != std::string::npos;
    // listener.Port() is the port actually bound, so listen:0 reports the port it picked.
    options.notice("COM" + std::to_string(comPort) + ": waiting for a caller on " + (v6 ? "[" : "") +
                   lineSpec.host + (v6 ? "]" : "") + ":" + std::to_string(listener.Port()));
  }
  // Blocks until a caller connects or options.cancelDescriptor becomes readable.
  return OpenSocket(listener.AcceptOne(options.cancelDescriptor));
}

}  // namespace

ParsedLine ParseLineSpec(int comPort, const std::optional<std::string>& value) {
  ParsedLine parsed;
  // Checked before the value, so an out-of-range port fails even when its value is unset.
  if (comPort < kFirstPort || comPort > kLastPort) {
    parsed.error = "no such port (COM1 to COM16)";
    return parsed;
  }
  LineSpec lineSpec;
  if (!value) {  // the way nearly every Linux board runs doors; a serial port is always named
    lineSpec.kind = LineSpec::Kind::kStdio;
    parsed.lineSpec = lineSpec;
    return parsed;
  }
  std::string_view text = *value;
  // Each suffix runs from one comma to the next, comma included, and is compared
  // case-insensitively. For example, "tcp:h:23,telnet,UTF8" sets both flags. A repeated suffix is
  // harmless; a lone "," is an unknown option.
  size_t comma = text.find(',');
  for (size_t at = comma; at != std::string_view::npos;) {
    size_t next = text.find(',', at + 1);
    std::string_view suffix = text.substr(at, next == std::string_view::npos ? next : next - at);
    if (Lower(suffix) == ",telnet") {
      lineSpec.telnet = true;
    } else if (Lower(suffix) == ",utf8") {
      lineSpec.utf8 = true;
    } else {
      parsed.error =
          "unknown option \"" + std::string(suffix) + "\" (the options are \",telnet\" and \",utf8\")";
      return parsed;
    }
    at = next;
  }
  // The kind and its argument are everything before the first comma.
  if (comma != std::string_view::npos) text = text.substr(0, comma);
  // Catches an empty value and a value of suffixes only, such as ",telnet".
  if (text.empty()) {
    parsed.error = std::string("no line named (use ") + kKinds + ")";
    return parsed;
  }
  using Kind = LineSpec::Kind;
  if (Lower(text) == "stdio") {
    lineSpec.kind = Kind::kStdio;
  } else if (StartsWithWord(text, "fd:")) {
    std::string_view number = text.substr(3);
    // AllDigits caps the number at 99999, so std::stol is safe before the 65535 limit.
    if (!AllDigits(number) || std::stol(std::string(number)) > 65535) {
      parsed.error = "fd: needs a descriptor number, as in fd:3";
      return parsed;
    }
    lineSpec.kind = Kind::kDescriptor;
    lineSpec.descriptor = std::stoi(std::string(number));
  } else if (StartsWithWord(text, "tcp:")) {
    lineSpec.kind = Kind::kTcp;
    // tcp: needs a host and a port from 1 up.
    if (!SplitHostPort(text.substr(4), nullptr, 1, lineSpec, parsed.error)) {
      if (parsed.error.empty()) parsed.error = "tcp: needs HOST:PORT, as in tcp:localhost:2323";
      return parsed;
    }
  } else if (StartsWithWord(text, "unix:")) {
    lineSpec.kind = Kind::kUnix;
    // The path keeps its case; only the "unix:" word is matched loosely.
    lineSpec.path = text.substr(5);
    if (lineSpec.path.empty()) {
      parsed.error = "unix: needs the path of a socket";
      return parsed;
    }
  } else if (StartsWithWord(text, "listen:")) {
    lineSpec.kind = Kind::kListen;
    if (!SplitHostPort(text.substr(7), "127.0.0.1", 0, lineSpec, parsed.error)) {
      if (parsed.error.empty()) parsed.error = "listen: needs [HOST:]PORT, as in listen:2323";
      return parsed;
    }
  } else {
    // A word and a colon that is none of ours is a misspelt kind, not a file.
    size_t colon = text.find(':');
    // Letters followed by a colon, as in "serial:/dev/x", are refused. "/dev/ttyS0", or "ttyS0:x"
    // (the digit breaks the letter run), falls through to a device path.
    if (colon != std::string_view::npos && colon > 0 &&
        std::all_of(text.begin(), text.begin() + static_cast<long>(colon),
                    [](char c) { return std::isalpha(static_cast<unsigned char>(c)); })) {
      parsed.error =
          "unknown kind of line \"" + std::string(text.substr(0, colon + 1)) + "\" (use " + kKinds + ")";
      return parsed;
    }
    lineSpec.kind = Kind::kDevice;
    lineSpec.path = text;
  }
  parsed.lineSpec = lineSpec;
  return parsed;
}

OpenedLine OpenStdioLine(int inFd, int outFd) {
  Adopted in, out;
  std::string error;
  // When the output end fails, the already adopted input copy is closed.
  if (!Adopt(inFd, in, error) || !Adopt(outFd, out, error)) {
    if (in.fd >= 0) close(in.fd);
    return Failed(error);
  }
  // The input's terminal is preferred. The output is tried only when the input is no terminal and
  // taking it did not fail.
  auto terminal = TerminalOn(in.fd, error);
  if (!terminal && error.empty()) terminal = TerminalOn(out.fd, error);
  if (!error.empty()) {
    close(in.fd);
    close(out.fd);
    return Failed(error);
  }
  OpenedLine opened = Finish({.in = in.fd,
                              .out = out.fd,
                              .inSocket = in.socket,
                              .outSocket = out.socket,
                              .inFlagsToRestore = in.flagsToRestore,
                              .outFlagsToRestore = out.flagsToRestore},
                             std::move(terminal));
  // The board's own numbers are recorded, not the copies. OpenCallerLine reads the window size
  // through them, and the console is kept off them.
  opened.descriptors = {inFd, outFd};
  return opened;
}

OpenedLine OpenDescriptorLine(int fd) {
  Adopted adopted;
  std::string error;
  if (!Adopt(fd, adopted, error)) return Failed(error);
  // Sets TCP_NODELAY on any socket; the call has no effect on non-TCP sockets.
  if (adopted.socket) SetNoDelay(adopted.fd);
  auto terminal = TerminalOn(adopted.fd, error);
  if (!error.empty()) {
    close(adopted.fd);
    return Failed(error);
  }
  // The access mode decides the direction: a write-only descriptor gives no input end, and a
  // read-only one gives no output end.
  int access = AccessOf(adopted.fd);
  StreamEnds ends{.in = access == O_WRONLY ? -1 : adopted.fd,
                  .out = access == O_RDONLY ? -1 : adopted.fd,
                  .inSocket = adopted.socket,
                  .outSocket = adopted.socket,
                  .inFlagsToRestore = adopted.flagsToRestore};
  // StreamLine restores flags through the end they belong to, so with no input end the saved flags
  // move to the output end.
  if (ends.in < 0) std::swap(ends.inFlagsToRestore, ends.outFlagsToRestore);
  OpenedLine opened = Finish(ends, std::move(terminal));
  // The original number is recorded, as for stdio.
  opened.descriptors = {fd};
  return opened;
}

namespace {

// Why descriptors the line needs cannot be used: "" when the board passed them all.
std::string NotPassed(const sys::InheritedDescriptors* inherited, std::initializer_list<int> fds) {
  // With no record of inherited descriptors, nothing is checked.
  if (!inherited) return {};
  std::vector<int> missing;
  for (int fd : fds)
    if (!inherited->Has(fd)) missing.push_back(fd);
  if (missing.empty()) return {};
  // Callers pass at most two descriptors, so naming the first two covers every case.
  if (missing.size() == 1) return "descriptor " + std::to_string(missing[0]) + " was not passed to the door";
  return "descriptors " + std::to_string(missing[0]) + " and " + std::to_string(missing[1]) +
         " were not passed to the door";
}

// The line a parsed value names, without its filters.
OpenedLine OpenBareLine(int comPort, const LineSpec& lineSpec, const LineOpenOptions& options) {
  using Kind = LineSpec::Kind;
  // A descriptor the board did not pass may be one the door opened itself
  // since (a pipe, the console): never take it for the caller.
  std::string notPassed;
  // Only stdio and fd:N use descriptors the board must have passed.
  if (lineSpec.kind == Kind::kStdio) notPassed = NotPassed(options.inherited, {STDIN_FILENO, STDOUT_FILENO});
  if (lineSpec.kind == Kind::kDescriptor) notPassed = NotPassed(options.inherited, {lineSpec.descriptor});
  if (!notPassed.empty()) return Failed(notPassed);
  switch (lineSpec.kind) {
    case Kind::kDevice:
      return OpenDevice(lineSpec.path);
    case Kind::kStdio:
      return OpenStdioLine(STDIN_FILENO, STDOUT_FILENO);
    case Kind::kDescriptor:
      return OpenDescriptorLine(lineSpec.descriptor);
    case Kind::kTcp:
      return OpenSocket(ConnectTcp(lineSpec.host, lineSpec.port, options.connectTimeoutMs));
    case Kind::kUnix:
      return OpenSocket(ConnectUnix(lineSpec.path));
    case Kind::kListen:
      return OpenListening(comPort, lineSpec, options);
  }
  // Reached only for a value outside the enum.
  return Failed("unknown kind of line");
}

}  // namespace

OpenedLine OpenCallerLine(int comPort, const std::optional<std::string>& value,
                          const LineOpenOptions& options) {
  ParsedLine parsed = ParseLineSpec(comPort, value);
  OpenedLine opened;
  if (parsed.lineSpec) {
    opened = OpenBareLine(comPort, *parsed.lineSpec, options);
    // The first recorded descriptor that is a terminal with a nonzero row count gives the screen
    // height. Device and socket lines record no descriptors and keep 0.
    for (int fd : opened.descriptors) {
      winsize size{};
      if (opened.line && isatty(fd) && ioctl(fd, TIOCGWINSZ, &size) == 0 && size.ws_row > 0) {
        opened.screenRows = size.ws_row;
        break;
      }
    }
    // Telnet wraps the bare line and UTF-8 wraps that, so UTF-8 decoding sees bytes already freed
    // of telnet.
    if (opened.line && parsed.lineSpec->telnet) opened.line = std::make_shared<TelnetLine>(opened.line);
    if (opened.line && parsed.lineSpec->utf8) opened.line = std::make_shared<Utf8Line>(opened.line);
  } else {
    opened.error = parsed.error;
  }
  // Parse errors and open errors both get the prefix. For example: "COM1 (DOOR_COM1=fd:x): fd:
  // needs a descriptor number, as in fd:3".
  if (!opened.line) opened.error = Described(comPort, value, options.source) + ": " + opened.error;
  return opened;
}

OpenedLine OpenCallerLine(int comPort, const LineOpenOptions& options) {
  std::optional<std::string> value;
  // An out-of-range port is not looked up, so ParseLineSpec reports "no such port".
  if (comPort >= kFirstPort && comPort <= kLastPort) value = FromEnvironment(EnvironmentName(comPort));
  return OpenCallerLine(comPort, value, options);
}

CallerEndpoints PeekCallerEndpoints(const EnvironmentReader& environment) {
  CallerEndpoints endpoints;
  // Skips duplicates, as when two ports both name stdio.
  auto addDescriptor = [&](int fd) {
    if (std::find(endpoints.descriptors.begin(), endpoints.descriptors.end(), fd) ==
        endpoints.descriptors.end())
      endpoints.descriptors.push_back(fd);
  };
  for (int port = kFirstPort; port <= kLastPort; ++port) {
    // A port left unset is on standard I/O only if a remote session uses
    // it; the door checks that line against the console when it opens it.
    std::optional<std::string> value = environment(EnvironmentName(port));
    if (!value) continue;
    ParsedLine parsed = ParseLineSpec(port, value);
    // An unparsable value is skipped here; it fails later when the line is opened.
    if (!parsed.lineSpec) continue;
    switch (parsed.lineSpec->kind) {
      case LineSpec::Kind::kDevice:
        endpoints.paths.push_back(parsed.lineSpec->path);
        break;
      case LineSpec::Kind::kStdio:
        addDescriptor(STDIN_FILENO);
        addDescriptor(STDOUT_FILENO);
        break;
      case LineSpec::Kind::kDescriptor:
        addDescriptor(parsed.lineSpec->descriptor);
        break;
      default:
        break;  // sockets of our own: nothing the console could share
    }
  }
  return endpoints;
}

// Reads the real environment.
CallerEndpoints PeekCallerEndpoints() { return PeekCallerEndpoints(FromEnvironment); }

}  // namespace lex::serial::line
