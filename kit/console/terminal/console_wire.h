// The wire between a door that serves its console on a socket and
// lexorium-console: frames of one type byte, a 32-bit little-endian payload
// length and the payload. The door sends terminal output (what a local
// terminal would get) and control messages; the console sends the sysop's raw
// terminal bytes, its size and the end of a shell it ran for the door.
#pragma once
#include <cstdint>
#include <string>
#include <string_view>

namespace lex::console::wire {

// Sent first by the door, as the payload of kHello; a console that reads
// another version says so instead of guessing.
inline constexpr std::string_view kVersion = "lexorium-console 1";

enum class Type : uint8_t {
  // door -> console
  kHello = 1,     // kVersion
  kScreen = 2,    // terminal bytes to show as they are
  kRunShell = 3,  // ShellRequest: run the sysop's shell on the console's terminal
  kRefused = 4,   // why; the door closes the connection after it
  kGoodbye = 5,   // why the door let go of the console (it ended)
  // console -> door
  kKeys = 16,          // raw bytes the sysop typed
  kSize = 17,          // Size: the console terminal's rows and columns
  kShellStarted = 18,  // the shell runs
  kShellEnded = 19,    // ShellEnd
  kDetach = 20,        // the console leaves; the door closes the connection
};

inline constexpr size_t kHeaderBytes = 5;
// A frame larger than this is a fault of the peer; the connection is dropped.
inline constexpr uint32_t kMaxPayload = 1 << 20;

std::string Frame(Type type, std::string_view payload = {});

struct Size {
  int rows = 0, columns = 0;
};
std::string EncodeSize(Size size);
bool DecodeSize(std::string_view payload, Size& size);

struct ShellRequest {
  std::string shellPath;
  std::string folder;  // where the shell starts (the door's working folder)
};
std::string EncodeShellRequest(const ShellRequest& request);
bool DecodeShellRequest(std::string_view payload, ShellRequest& request);

// status: the shell's exit status, or -1 when it could not be started (error: errno).
struct ShellEnd {
  int32_t status = 0;
  int32_t error = 0;
};
std::string EncodeShellEnd(ShellEnd end);
bool DecodeShellEnd(std::string_view payload, ShellEnd& end);

// Cuts a byte stream into frames.
class FrameReader {
 public:
  void Feed(std::string_view bytes);
  // The next whole frame; false when none is complete yet or the stream is bad.
  bool Next(Type& type, std::string& payload);
  // A frame announced more than kMaxPayload bytes: nothing more is read.
  bool bad() const { return bad_; }

 private:
  std::string buffer_;
  size_t start_ = 0;  // where the unread frames begin in buffer_
  bool bad_ = false;
};

}  // namespace lex::console::wire
