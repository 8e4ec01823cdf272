// The drop-file readers and writers: a file of any content read by the
// reader of its kind (a remote caller's port opens on a manual machine),
// then written back. What one writer wrote, read and written again, must
// come out the same (but for the last digit of a fraction of a minute): a
// read-and-write pair loses nothing on the second run.
//
// Input: one byte for the kind, then the file's content.
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>
#include <string_view>
#include <vector>

#include "fuzz/fuzz_kit.h"
#include "kit/doorway/comm_port.h"
#include "kit/dropfile/drop_files.h"

namespace lex::fuzz {
namespace {

struct Kind {
  const char* fileName;
  DropFileKind kind;
  void (*read)(DoorKit&, const OpenPort&);
  void (*write)(DoorKit&);
};

const Kind kKinds[] = {
    {"PCBOARD.SYS", DropFileKind::kPcboard14, ReadPcboardSys14, WritePcboardSys14},
    {"PCBOARD.SYS", DropFileKind::kPcboard12Com1, ReadPcboardSys12, WritePcboardSys12},
    {"DOOR.SYS", DropFileKind::kDoorSys, ReadDoorSys, WriteDoorSys},
    {"CALLINFO.BBS", DropFileKind::kCallInfo, ReadCallInfo, WriteCallInfo},
    {"DORINFO1.DEF", DropFileKind::kDorInfo, ReadDorInfo, WriteDorInfo},
    {"DOOR32.SYS", DropFileKind::kDoor32, ReadDoor32Sys, [](DoorKit&) {}},  // never written back
};

// A line that holds only a number as the kit writes one (" 12", "-.5 ",
// " 1.5E+09"); its value in *value.
bool NumberLine(std::string_view line, double* value) {
  std::string text;
  for (char c : line) {
    if (c == ' ') continue;
    if (!std::strchr("0123456789.+-ED", c)) return false;
    text.push_back(c == 'D' ? 'E' : c);
  }
  char* end = nullptr;
  *value = std::strtod(text.c_str(), &end);
  return !text.empty() && end == text.c_str() + text.size();
}

// Two writings of a drop file agree line for line. The one allowance: the
// minutes left pass through the single-precision end minute, so a fraction
// of a minute may move in its last digit from one round to the next.
bool SameWriting(const std::string& first, const std::string& second) {
  if (first == second) return true;
  std::vector<std::string_view> linesA, linesB;
  auto split = [](std::string_view text, std::vector<std::string_view>& lines) {
    for (std::size_t end; (end = text.find("\r\n")) != std::string_view::npos; text.remove_prefix(end + 2))
      lines.push_back(text.substr(0, end));
    lines.push_back(text);
  };
  split(first, linesA);
  split(second, linesB);
  if (linesA.size() != linesB.size()) return false;
  for (std::size_t i = 0; i < linesA.size(); ++i) {
    if (linesA[i] == linesB[i]) continue;
    double x = 0, y = 0;
    if (!NumberLine(linesA[i], &x) || !NumberLine(linesB[i], &y)) return false;
    if (std::fabs(x - y) > 1e-3 + 1e-6 * std::fabs(x)) return false;
  }
  return true;
}

// Reads the file as a door would at start-up and writes it back as at the
// end; true when the reader took the caller (it did not end start-up).
bool ReadAndWriteBack(const Kind& kind, const std::string& path) {
  FuzzKit f;
  PortRig rig(f.kit);
  f.kit.session.dropFilePath = path;
  f.kit.session.dropFileKind = kind.kind;
  bool read = !f.Ends([&] { kind.read(f.kit, [&] { OpenCommPort(f.kit, "", ""); }); });
  f.Ends([&] { kind.write(f.kit); });
  return read;
}

}  // namespace

void FuzzOne(uint8_t shape, std::string_view content) {
  const Kind& kind = kKinds[shape % std::size(kKinds)];
  const std::string path = ScratchPath(kind.fileName);
  WriteFile(path, content);

  if (!ReadAndWriteBack(kind, path)) return;
  const std::string once = ReadFile(path);
  LEX_FUZZ_CHECK(ReadAndWriteBack(kind, path));
  LEX_FUZZ_CHECK(SameWriting(once, ReadFile(path)));
}

}  // namespace lex::fuzz
