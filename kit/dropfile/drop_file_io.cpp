/*
 * Gives every drop-file reader and writer the same guarded access to the BBS's file: only a
 * regular file of at most 1 MiB is read, either as lines or as raw bytes. The reader helpers end
 * the program with a logged red message on any failure. The writer helpers show and log the
 * problem and return nothing, so the file is left alone. Line items become trimmed text or rounded
 * numbers held within range, and DropFileText collects the CR LF lines that RewriteDropFile passes
 * to sys::ReplaceFile.
 */
#include "kit/dropfile/drop_file_io.h"

#include <sys/stat.h>

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <limits>

#include "kit/session/time_rules.h"
#include "kit/system/ascii_text.h"
#include "kit/system/dos.h"
#include "kit/system/dos_files.h"
#include "kit/system/pc_vocabulary.h"
#include "kit/system/program.h"

namespace lex {

namespace {

using namespace sys::colour;

template <typename Int>
Int Rounded(double value) {
  // std::round takes halves away from zero, and the clamp comes before the cast because converting
  // an out-of-range double to an integer is undefined. For int16_t, 40000.4 gives 32767 and -2.5
  // gives -3.
  value = std::clamp(std::round(value), static_cast<double>(std::numeric_limits<Int>::min()),
                     static_cast<double>(std::numeric_limits<Int>::max()));
  return static_cast<Int>(value);
}

// A drop file that could not be rewritten: shown and logged.
void LocalError(DoorKit& kit, const std::string& text) {
  kit.console.LocalColour(kLightRed, 0);
  kit.console.LocalWrite(text, 1);
  kit.Log(text);
}

[[noreturn]] void StopReader(DoorKit& kit, const std::string& text) {
  kit.console.LocalColour(kLightRed, 0);
  kit.console.LocalWrite(text, 1);
  kit.Log("start-up failed: " + text);
  sys::EndProgram(kit.exitRoutines, 0);
}

std::string TooShort(const std::string& path, std::size_t have, std::size_t needed, const char* unit) {
  return "Drop file ( " + path + " ) is too short: " + std::to_string(have) + " " + unit + ", " +
         std::to_string(needed) + " needed!";
}

// No drop file comes near this; a bigger one is a mistake, not read at all.
constexpr off_t kLargestDropFile = 1 << 20;

// Why a file cannot be a drop file; empty when it may be read. Only a plain
// file can be one: a device or a pipe named by mistake could be read for ever.
std::string WhyUnreadable(const std::string& dosName) {
  struct stat st {};
  // stat follows symbolic links, so a link to a regular file passes. When stat fails, the reason
  // is the errno text, for example for a missing file.
  if (stat(sys::HostPath(dosName).c_str(), &st) != 0) return std::string(std::strerror(errno)) + ".";
  if (!S_ISREG(st.st_mode)) return "It is not a regular file.";
  if (st.st_size > kLargestDropFile)
    return "At " + std::to_string(st.st_size) + " bytes it is larger than any drop file.";
  return {};
}

// Either read helper fails without giving a reason. The ...ForReader callers ask WhyUnreadable
// themselves first so that their message can name the reason.
std::optional<std::vector<std::string>> ReadLines(const std::string& dosName) {
  if (!WhyUnreadable(dosName).empty()) return std::nullopt;
  return sys::ReadTextLines(dosName);
}

std::optional<std::string> ReadBytes(const std::string& dosName) {
  std::string path = sys::HostPath(dosName);
  if (!WhyUnreadable(dosName).empty()) return std::nullopt;
  // Binary mode keeps every byte, CR LF and NUL included, so the 128-byte PCBOARD.SYS offsets stay
  // where they are.
  std::ifstream in(path, std::ios::binary);
  if (!in) return std::nullopt;
  std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  if (in.bad()) return std::nullopt;
  return bytes;
}

constexpr const char* kNotRewritten = " It was not rewritten.";

}  // namespace

std::string TextItem(std::string_view line) {
  std::string_view item = sys::TrimBlanks(line);
  // Only a pair of quotes enclosing the whole item is taken off, and only one pair: `  "Smith, J"
  // ` gives `Smith, J`, while a lone `"` stays.
  if (item.size() >= 2 && item.front() == '"' && item.back() == '"') item = item.substr(1, item.size() - 2);
  return std::string(item);
}

double NumberItem(std::string_view line) { return sys::ValueOf(TextItem(line)); }

int16_t ToInt16(double value) { return Rounded<int16_t>(value); }

int32_t ToInt32(double value) { return Rounded<int32_t>(value); }

int16_t Int16Item(std::string_view line) { return ToInt16(NumberItem(line)); }

int32_t Int32Item(std::string_view line) { return ToInt32(NumberItem(line)); }

// Reads one character only. In "2400 BAUD,N,8,1" the blank is at 4, and index 12 holds the 8 that
// DORINFO takes as its data bits.
float DigitAt(std::string_view text, std::size_t index) {
  return index < text.size() ? static_cast<float>(sys::ValueOf(text.substr(index, 1))) : 0;
}

std::vector<std::string> DropLines::From(int first) const {
  if (first < 1 || first > count()) return {};
  return std::vector<std::string>(lines_.begin() + (first - 1), lines_.end());
}

std::string NameBeforeBlank(const std::string& name) { return name.substr(0, name.find(' ')); }

std::string NameThroughBlank(const std::string& name) {
  std::size_t blank = name.find(' ');
  return blank == std::string::npos ? name : name.substr(0, blank + 1);
}

void RunReader(DoorKit& kit, const std::function<void()>& openPort, const std::function<void()>& readFormat) {
  DoorSession& s = kit.session;
  s.lineBits7E = 8;
  s.sysopName = s.sysopFirstName + " " + s.sysopLastName;
  if (sys::FileExists(s.dropFilePath) != -1) StopReader(kit, "Could not find ( " + s.dropFilePath + " )!");
  readFormat();
  // The port is opened only after readFormat has filled the session, since the format decides
  // whether the caller is local.
  if (!IsLocal(s)) openPort();
  SetSessionClock(kit);
  s.localOutputOff = 0;
  s.currentForeground = sys::colour::kLightGrey;
}

void SetFlagsTheFileDoesNotCarry(DoorSession& s) {
  s.pageBell = Flag::Off();
  s.callerAlarm = Flag::Off();
  s.nodeNumber = 1;
}

DropLines ReadLinesForReader(DoorKit& kit, int needed) {
  const std::string& path = kit.session.dropFilePath;
  if (std::string why = WhyUnreadable(path); !why.empty())
    StopReader(kit, "Could not read ( " + path + " )! " + why);
  auto lines = ReadLines(path);
  if (!lines) StopReader(kit, "Could not read ( " + path + " )! " + std::strerror(errno) + ".");
  if (static_cast<int>(lines->size()) < needed)
    StopReader(kit, TooShort(path, lines->size(), needed, "lines"));
  return DropLines(std::move(*lines));
}

std::string ReadBytesForReader(DoorKit& kit, std::size_t needed) {
  const std::string& path = kit.session.dropFilePath;
  if (std::string why = WhyUnreadable(path); !why.empty())
    StopReader(kit, "Could not read ( " + path + " )! " + why);
  auto bytes = ReadBytes(path);
  if (!bytes) StopReader(kit, "Could not read ( " + path + " )! " + std::strerror(errno) + ".");
  if (bytes->size() < needed) StopReader(kit, TooShort(path, bytes->size(), needed, "bytes"));
  return std::move(*bytes);
}

std::optional<DropLines> ReadLinesForWriter(DoorKit& kit, int needed) {
  const std::string& path = kit.session.dropFilePath;
  auto lines = ReadLines(path);
  // A writer that cannot read the file back leaves it untouched and returns, unlike a reader,
  // which stops start-up.
  if (!lines) {
    LocalError(kit, "Could not read ( " + path + " )!" + kNotRewritten);
    return std::nullopt;
  }
  if (static_cast<int>(lines->size()) < needed) {
    LocalError(kit, TooShort(path, lines->size(), needed, "lines") + kNotRewritten);
    return std::nullopt;
  }
  return DropLines(std::move(*lines));
}

std::optional<std::string> ReadBytesForWriter(DoorKit& kit, std::size_t needed) {
  const std::string& path = kit.session.dropFilePath;
  auto bytes = ReadBytes(path);
  if (!bytes) {
    LocalError(kit, "Could not read ( " + path + " )!" + kNotRewritten);
    return std::nullopt;
  }
  if (bytes->size() < needed) {
    LocalError(kit, TooShort(path, bytes->size(), needed, "bytes") + kNotRewritten);
    return std::nullopt;
  }
  return bytes;
}

void DropFileText::Text(std::string_view text) {
  content_ += text;
  content_ += "\r\n";
}

void DropFileText::Number(double value) { Text(sys::NumberText(value) + " "); }

void DropFileText::NumberDouble(double value) { Text(sys::NumberTextDouble(value) + " "); }

void DropFileText::Lines(const std::vector<std::string>& lines) {
  for (const auto& line : lines) Text(line);
}

void RewriteDropFile(DoorKit& kit, std::string_view content) {
  const std::string& path = kit.session.dropFilePath;
  std::string error, note;
  // On failure sys::ReplaceFile's error is shown and logged. A note from a successful replace is
  // only logged.
  if (!sys::ReplaceFile(sys::HostPath(path), content, &error, &note))
    LocalError(kit, "Could not rewrite ( " + path + " ): " + error);
  else if (!note.empty())
    kit.Log("drop file " + path + " " + note);
}

}  // namespace lex
