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

// The speed that marks a local session: nothing goes to the port.
inline constexpr int32_t kLocalBaud = 1;
// graphicsMode's kinds.
inline constexpr float kGraphicsPlain = 0, kGraphicsAnsi = 1, kGraphicsAvatar = 2;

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
  std::string callInfoLine21 = Fixed("", 10);
  int32_t securityLevel = 0;
  int16_t timesOn = 0;
  int16_t pageLength = 0;
  int16_t uploadFiles = 0;
  int16_t downloadFiles = 0;
  double bytesLeft = 0;
  int16_t callInfoLine9 = 0;
  std::string expirationDate = Fixed("", 20);
  std::string conferences = Fixed("", 50);
  double downloadBytes = 0;
  double uploadBytes = 0;
  std::string callInfoLine10 = Fixed("", 5);
  int16_t conferenceNumber = 0;
  int32_t lastMessageRead = 0;
  int16_t callInfoLine13 = 0;
  double callInfoLine14 = 0;
  int16_t callInfoLine24 = 0;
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
  float graphicsMode = 0;  // kGraphicsPlain, kGraphicsAnsi or kGraphicsAvatar
  std::string timeIn;
  std::string commandName, commandArg, commandResult;
  float endMinute = 0;
  float inputColour = 0;
  float currentBackground = 0;
  std::string firstName;
  float minutesLeft = 0;
  float upperCaseInput = 0;
  float localOutputOff = 0;
  std::string skipTimeCheck;
  float pageBell = 0;
  float callerAlarm = 0;
  float sysopNext = 0;
  float exitAfterCaller = 0;
  float userRecord = 0;
  float networkMode = 0;
  std::string validKeys;
  float displayOn = 0;
  float printerOn = 0;
  float lineBits7E = 0;
  float timeAdjustment = 0;
  std::string sysopFirstName;
  std::string sysopLastName;
  float commPort = 0;
  float currentForeground = 0;
  float skipLineEnd = 0;
  std::string fileNotFoundText;
  std::string dropFileKind = "PCB14";
  float lastWarning = 0;
  float nodeNumber = 0;
  float padColumn = 0, reverseFlag = 0, blinkNext = 0;
  // currentWindow lives on the console (Console::currentWindow), which owns the windows.
  float threeRowStatus = 0;
  std::string allKeys;
  float keyboardTimeout = 0;
  float carrierLost = 0;
  int16_t screenSegment = 0;
  float noAbort = 0, lineCount = 0, pauseMode = 0, clearMode = 0;
  int32_t lockedBaud = 0;
};

inline bool IsLocal(const DoorSession& s) { return s.baudRate == kLocalBaud; }

}  // namespace lex
