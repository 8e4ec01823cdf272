// The one record of a door run: the caller, the board, the time, the modes,
// the port and the running output and input state. Every kit routine reads
// and writes these fields directly.
#pragma once
#include <cstdint>
#include <string>

namespace lex {

// A text of fixed width: shorter values are padded with blanks, longer ones cut.
inline std::string Fixed(std::string value, std::size_t width) {
  value.resize(width, ' ');
  return value;
}

// An on/off flag as the boards keep it: -1 on, 0 off. A drop file may carry
// another number there; the flag keeps it (neither on nor off) so that it goes
// back into the file as it came.
class Flag {
 public:
  constexpr Flag() = default;
  constexpr explicit Flag(float number) : number_(number) {}
  static constexpr Flag On() { return Flag(-1); }
  static constexpr Flag Off() { return Flag(0); }
  static constexpr Flag Of(bool on) { return on ? On() : Off(); }

  constexpr bool on() const { return number_ == -1; }
  constexpr bool off() const { return number_ == 0; }
  // The number as the drop files carry it.
  constexpr float number() const { return number_; }
  // On becomes off and off becomes on; any other number stays. True when it flipped.
  constexpr bool Flip() {
    if (!on() && !off()) return false;
    number_ = on() ? 0 : -1;
    return true;
  }
  friend constexpr bool operator==(Flag, Flag) = default;

 private:
  float number_ = 0;
};

// The speed that marks a local session: nothing goes to the port.
inline constexpr int32_t kLocalBaud = 1;
// What the caller's terminal takes: plain text, ANSI or AVATAR (which gets
// what ANSI gets, and shows as "AVT" on the status line). A drop file that
// gives a number meaning none of these leaves kOther: not plain, not ANSI.
enum class GraphicsMode : int8_t { kOther = -1, kPlain = 0, kAnsi = 1, kAvatar = 2 };

// The mode a drop file's number stands for: 0, 1 and 2, anything else kOther.
constexpr GraphicsMode GraphicsModeOf(double number) {
  if (number == 0) return GraphicsMode::kPlain;
  if (number == 1) return GraphicsMode::kAnsi;
  if (number == 2) return GraphicsMode::kAvatar;
  return GraphicsMode::kOther;
}

// Which drop file the session reads at start-up and writes back at the
// closing: PCBOARD.SYS (14.x, or 12.x on COM1 or COM2), DOOR.SYS, CALLINFO.BBS,
// DORINFOn.DEF, DOOR32.SYS, or none (the local prompt). The formats' table
// (kit/dropfile/drop_files.h) says how each is read and written.
enum class DropFileKind : int8_t {
  kPcboard14,
  kPcboard12Com1,
  kPcboard12Com2,
  kDoorSys,
  kCallInfo,
  kDorInfo,
  kDoor32,
  kLocal,
};

// What a full page of output waits for.
enum class PauseMode : int8_t { kNone = 0, kMore = 1, kPressAnyKey = 2 };

// How ClearScreen clears the caller's screen: a form feed, an ANSI sequence
// (sent whatever the graphics mode), or not at all.
enum class ClearMode : int8_t { kFormFeed = 0, kAnsi = 1, kNone = 2 };

// The CALLINFO.BBS lines no other field holds, kept only to be written back
// as they came; the file says no more of them than their kind.
struct CallInfoKept {
  int16_t count9 = 0;                      // line 9: a count
  std::string timeOfDay10 = Fixed("", 5);  // line 10: a time of day
  int16_t count13 = 0;                     // line 13: a count
  double byteCount14 = 0;                  // line 14: a byte count
  std::string date21 = Fixed("", 10);      // line 21: a date
  int16_t count24 = 0;                     // line 24: a count
};

struct DoorSession {
  // --- the caller's account fields (fixed widths as the drop files carry them)
  std::string city = Fixed("", 24);
  std::string userPassword = Fixed("", 12);
  std::string dataPhone = Fixed("", 13);
  std::string homePhone = Fixed("", 13);
  std::string lastDateOn = Fixed("", 20);
  std::string lastTimeOn = Fixed("", 5);
  std::string expertMode = Fixed("", 1);
  std::string defaultProtocol = Fixed("", 5);
  int32_t securityLevel = 0;
  int16_t timesOn = 0;
  int16_t pageLength = 0;
  int16_t uploadFiles = 0;
  int16_t downloadFiles = 0;
  double bytesLeft = 0;
  std::string expirationDate = Fixed("", 20);
  std::string conferences = Fixed("", 50);
  double downloadBytes = 0;
  double uploadBytes = 0;
  int16_t conferenceNumber = 0;
  int32_t lastMessageRead = 0;
  CallInfoKept callInfo;
  double byteLimit = 0;
  std::string accountExpiry = Fixed("", 10);

  // --- session fields
  std::string inputLine;
  std::string dropFilePath;
  std::string bbsName;
  std::string sysopName;
  std::string userName;
  int32_t baudRate = 0;  // kLocalBaud marks a local session
  float timeLimit = 0;
  std::string comPortName;
  std::string doorName;
  std::string doorVersion;
  GraphicsMode graphicsMode = GraphicsMode::kPlain;
  std::string timeIn;
  std::string commandName, commandArg, commandResult;
  float endMinute = 0;
  float inputColour = 0;
  float currentBackground = 0;
  std::string firstName;
  float minutesLeft = 0;
  float upperCaseInput = 0;
  float localOutputOff = 0;
  bool skipTimeCheck = false;     // the next printed line skips its time check, once
  bool timeCheckSkipped = false;  // a line has skipped it before (CODE's key depends on it)
  Flag pageBell;
  Flag callerAlarm;
  Flag sysopNext;
  Flag exitAfterCaller;
  float userRecord = 0;
  float networkMode = 0;
  std::string validKeys;
  Flag displayOn;
  Flag printerOn;
  float lineBits7E = 0;
  float timeAdjustment = 0;
  std::string sysopFirstName;
  std::string sysopLastName;
  float commPort = 0;
  float currentForeground = 0;
  float skipLineEnd = 0;
  std::string fileNotFoundText;
  DropFileKind dropFileKind = DropFileKind::kPcboard14;
  float lastWarning = 0;
  float nodeNumber = 0;
  float padColumn = 0, reverseFlag = 0, blinkNext = 0;
  // currentWindow lives on the console (Console::currentWindow), which owns the windows.
  float threeRowStatus = 0;
  std::string allKeys;
  float keyboardTimeout = 0;
  float carrierLost = 0;
  int16_t screenSegment = 0;
  float noAbort = 0, lineCount = 0;
  PauseMode pauseMode = PauseMode::kNone;
  ClearMode clearMode = ClearMode::kFormFeed;
  int32_t lockedBaud = 0;
};

inline bool IsLocal(const DoorSession& s) { return s.baudRate == kLocalBaud; }

}  // namespace lex
