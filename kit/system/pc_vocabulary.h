// The PC words several rooms share: the keyboard's scan codes (a key the PC
// way is one byte, or 0 and a scan code), the sixteen text colours and the
// order of the eight colours in a text attribute against their order in ANSI
// SGR sequences.
#pragma once
#include <cstdint>
#include <string>

namespace lex::sys {

// PC scan codes.
namespace scan {
constexpr uint8_t kF1 = 59, kF2 = 60, kF3 = 61, kF4 = 62, kF5 = 63;
constexpr uint8_t kF6 = 64, kF7 = 65, kF8 = 66, kF9 = 67, kF10 = 68;
constexpr uint8_t kF11 = 133, kF12 = 134;
constexpr uint8_t kShiftTab = 15;
// The grey cursor and editing keys.
constexpr uint8_t kHome = 71, kUp = 72, kPageUp = 73, kLeft = 75, kRight = 77;
constexpr uint8_t kEnd = 79, kDown = 80, kPageDown = 81, kInsert = 82, kDelete = 83;
// Alt + a letter sends the letter key's own scan code; by keyboard row.
constexpr uint8_t kAltQ = 16, kAltW = 17, kAltE = 18, kAltR = 19, kAltT = 20;
constexpr uint8_t kAltY = 21, kAltU = 22, kAltI = 23, kAltO = 24, kAltP = 25;
constexpr uint8_t kAltA = 30, kAltS = 31, kAltD = 32, kAltF = 33, kAltG = 34;
constexpr uint8_t kAltH = 35, kAltJ = 36, kAltK = 37, kAltL = 38;
constexpr uint8_t kAltZ = 44, kAltX = 45, kAltC = 46, kAltV = 47, kAltB = 48;
constexpr uint8_t kAltN = 49, kAltM = 50;
// Alt + a digit of the top row: Alt-1..Alt-9 = 120..128, then Alt-0.
constexpr uint8_t kAlt1 = 120, kAlt0 = 129;
}  // namespace scan

// The PC text colours: a foreground takes all sixteen, a background the first
// eight. A foreground plus kBlink blinks.
namespace colour {
constexpr int kBlack = 0, kBlue = 1, kGreen = 2, kCyan = 3, kRed = 4, kMagenta = 5, kBrown = 6;
constexpr int kLightGrey = 7, kDarkGrey = 8, kLightBlue = 9, kLightGreen = 10, kLightCyan = 11;
constexpr int kLightRed = 12, kLightMagenta = 13, kYellow = 14, kWhite = 15;
constexpr int kBlink = 16;
}  // namespace colour

// Scan codes of Alt + a..z, in alphabetical order.
inline constexpr uint8_t kAltLetterScans[26] = {
    scan::kAltA, scan::kAltB, scan::kAltC, scan::kAltD, scan::kAltE, scan::kAltF, scan::kAltG,
    scan::kAltH, scan::kAltI, scan::kAltJ, scan::kAltK, scan::kAltL, scan::kAltM, scan::kAltN,
    scan::kAltO, scan::kAltP, scan::kAltQ, scan::kAltR, scan::kAltS, scan::kAltT, scan::kAltU,
    scan::kAltV, scan::kAltW, scan::kAltX, scan::kAltY, scan::kAltZ};

// Scan code of Alt + an ASCII letter (either case), or 0 when it is no letter.
constexpr uint8_t AltLetterScan(char letter) {
  if (letter >= 'a' && letter <= 'z') return kAltLetterScans[letter - 'a'];
  if (letter >= 'A' && letter <= 'Z') return kAltLetterScans[letter - 'A'];
  return 0;
}

// Scan code of Alt + a digit, or 0 when it is no digit.
constexpr uint8_t AltDigitScan(char digit) {
  if (digit == '0') return scan::kAlt0;
  if (digit >= '1' && digit <= '9') return static_cast<uint8_t>(scan::kAlt1 + (digit - '1'));
  return 0;
}

// The two-byte key: 0, then the scan code.
inline std::string ScanKey(uint8_t scanCode) { return std::string{'\0', static_cast<char>(scanCode)}; }

// The PC numbers its colours blue = 1, green = 2, red = 4; ANSI red = 1,
// green = 2, blue = 4. The swap is its own inverse; both directions are named
// so that a call says which way it goes. Only the low three bits of the
// argument count: intensity and blink are the caller's business.
namespace detail {
inline constexpr int kColourSwap[8] = {0, 4, 2, 6, 1, 5, 3, 7};
}
// ANSI colour number (0..7, as in SGR 30 + n) of a PC colour.
constexpr int AnsiColourFromPc(int pcColour) { return detail::kColourSwap[pcColour & 7]; }
// PC colour (0..7) of an ANSI colour number.
constexpr int PcColourFromAnsi(int ansiColour) { return detail::kColourSwap[ansiColour & 7]; }

}  // namespace lex::sys
