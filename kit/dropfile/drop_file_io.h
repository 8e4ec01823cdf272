// What the drop-file readers and writers share: the steps around every
// reader, reading items from the lines of a text drop file, building the
// lines written back, and the safe rewrite. What each format's lines or bytes
// put into the session is kept apart from the steps around the reading, so
// a test can read a remote caller's file without opening a port.
#pragma once
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "kit/session/door_kit.h"

namespace lex {

// --- items of a text drop file

// The whole line less its leading and trailing blanks, and less one pair of
// enclosing double quotes. A comma is part of the item.
std::string TextItem(std::string_view line);
// The kit's numeric reading of the line's item.
double NumberItem(std::string_view line);
// A number rounded to a whole number and held within the field's range.
int16_t ToInt16(double value);
int32_t ToInt32(double value);
// The numeric reading, rounded and held within the field's range.
int16_t Int16Item(std::string_view line);
int32_t Int32Item(std::string_view line);

// The numeric value of the one character at `index` ("COM2:" at 3 gives 2); 0
// when it is not a digit or the text is shorter.
float DigitAt(std::string_view text, std::size_t index);

// The lines of a text drop file, numbered from 1 as the formats number them.
class DropLines {
 public:
  explicit DropLines(std::vector<std::string> lines) : lines_(std::move(lines)) {}
  const std::string& Whole(int n) const { return lines_.at(static_cast<std::size_t>(n - 1)); }
  std::string Text(int n) const { return TextItem(Whole(n)); }
  double Number(int n) const { return NumberItem(Whole(n)); }
  int16_t Int16(int n) const { return Int16Item(Whole(n)); }
  int32_t Int32(int n) const { return Int32Item(Whole(n)); }
  int count() const { return static_cast<int>(lines_.size()); }
  // Lines from `first` on, as they were.
  std::vector<std::string> From(int first) const;

 private:
  std::vector<std::string> lines_;
};

// --- what each reader takes from the file's content alone

void ReadPcboard14Record(DoorSession& s, std::string_view record);
void ReadPcboard12Record(DoorSession& s, std::string_view record);
void ReadDoorSysLines(DoorSession& s, const DropLines& lines);
void ReadCallInfoLines(DoorSession& s, const DropLines& lines);
void ReadDorInfoLines(DoorSession& s, const DropLines& lines);

// DOOR32.SYS: what the reader knows beyond the file.
struct Door32Context {
  bool lineNamed = false;                                // LINE: or DOOR_COM1 names the caller's line
  const sys::InheritedDescriptors* inherited = nullptr;  // a handle counts only when passed
  bool telnet = false;  // the option TELNET: the named socket carries raw telnet
};
struct Door32Reading {
  std::optional<std::string> line;  // the caller's line the file names; none: COM1's as usual
};
Door32Reading ReadDoor32SysLines(DoorSession& s, const DropLines& lines, const Door32Context& context);

constexpr std::size_t kPcboardRecordBytes = 128;
constexpr int kDoorSysLines = 31;
constexpr int kCallInfoLines = 29;
constexpr int kDorInfoLines = 12;
constexpr int kDoor32Lines = 11;

// The part of a name before its first blank (all of it without one).
std::string NameBeforeBlank(const std::string& name);
// The part of a name up to and including its first blank (all of it without one).
std::string NameThroughBlank(const std::string& name);

// --- the steps every reader shares

// Sysop name and data bits first; then the missing-file stop; `readFormat`;
// the port for a remote caller; the session's clock; the output defaults.
void RunReader(DoorKit& kit, const std::function<void()>& openPort, const std::function<void()>& readFormat);

// CALLINFO.BBS and DORINFOn.DEF carry no page bell, caller alarm or node:
// off, off and node 1, set after the shared steps.
void SetFlagsTheFileDoesNotCarry(DoorSession& s);

// The drop file's content for a reader; ends start-up with a message naming
// the file when it cannot be read or is shorter than the format.
DropLines ReadLinesForReader(DoorKit& kit, int needed);
std::string ReadBytesForReader(DoorKit& kit, std::size_t needed);

// The same for a writer: nothing (after a message on the local screen) when
// the file cannot be read back or has become too short.
std::optional<DropLines> ReadLinesForWriter(DoorKit& kit, int needed);
std::optional<std::string> ReadBytesForWriter(DoorKit& kit, std::size_t needed);

// --- writing back

// Lines of a text drop file, each ended by CR LF.
class DropFileText {
 public:
  // The text exactly.
  void Text(std::string_view text);
  // A number between blanks (" 8 "; "-3 "), as single and as double precision.
  void Number(double value);
  void NumberDouble(double value);
  // The lines kept from the old file.
  void Lines(const std::vector<std::string>& lines);
  const std::string& content() const { return content_; }

 private:
  std::string content_;
};

// Replaces the drop file with `content`; a failure leaves the old file as it
// was and says so on the local screen.
void RewriteDropFile(DoorKit& kit, std::string_view content);

}  // namespace lex
