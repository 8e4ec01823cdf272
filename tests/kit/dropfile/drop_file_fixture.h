// Drop files on disk for the reader and writer tests: a scratch folder, files
// built from lines or bytes, and the local screen's messages.
#pragma once
#include <gtest/gtest.h>
#include <stdlib.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <map>
#include <string>
#include <vector>

#include "kit/doorway/comm_port.h"
#include "kit/dropfile/drop_file_io.h"
#include "kit/dropfile/drop_files.h"
#include "kit/input/input.h"
#include "kit/input/sysop_keys.h"
#include "kit/system/pc_vocabulary.h"
#include "tests/kit/kit_fixture.h"

namespace lex::testing {

// A short folder name keeps the messages that name the file on one screen row.
struct ScratchFolder {
  std::string dir;
  ScratchFolder() {
    char tmpl[] = "/tmp/ldXXXXXX";
    if (mkdtemp(tmpl)) dir = tmpl;
  }
  ~ScratchFolder() { std::filesystem::remove_all(dir); }
  std::string Path(const std::string& name) const { return dir + "/" + name; }
};

inline std::string Slurp(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

inline void Spit(const std::string& path, const std::string& content) {
  std::ofstream out(path, std::ios::binary);
  out << content;
}

inline std::string Joined(const std::vector<std::string>& lines, const std::string& end = "\r\n") {
  std::string out;
  for (const auto& l : lines) out += l + end;
  return out;
}

inline bool EveryLineEndsWithCrLf(const std::string& text) {
  if (text.empty() || text.back() != '\n') return false;
  for (std::size_t at = text.find('\n'); at != std::string::npos; at = text.find('\n', at + 1))
    if (at == 0 || text[at - 1] != '\r') return false;
  return true;
}

// `base` with some lines (numbered from 1) replaced.
inline std::vector<std::string> With(std::vector<std::string> base,
                                     const std::map<int, std::string>& changes) {
  for (const auto& [n, text] : changes) base.at(static_cast<std::size_t>(n - 1)) = text;
  return base;
}

// A session as a reader finds it: fresh, with the data bits the shared steps set first.
inline DoorSession FreshSession() {
  DoorSession s;
  s.lineBits7E = 8;
  return s;
}

// The row and attribute of the first main-window row that holds `text`; row 0 when none does.
struct ShownText {
  int row = 0;
  int attribute = -1;
};
inline ShownText FindShown(const KitFixture& k, const std::string& text) {
  for (int row = 1; row <= 22; ++row) {
    std::string shown = k.Row(row);
    auto at = shown.find(text);
    if (at != std::string::npos)
      return {row, k.console.grid()[static_cast<std::size_t>((row - 1) * 80 + static_cast<int>(at))].attr};
  }
  return {};
}

inline void PressSysopKey(KitFixture& k, uint8_t scanCode) {
  double deadline = k.clock.SecondsSinceMidnight() + 300.0;
  HandleSysopKey(k.kit, sys::ScanKey(scanCode), deadline);
}

}  // namespace lex::testing
