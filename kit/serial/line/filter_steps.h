// Steps shared by lines that filter another line (telnet, UTF-8): what is
// owed to the inner line after a partial write, and how much of the caller's
// data a partial write of its encoding took.
#pragma once
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "kit/serial/line/line.h"

namespace lex::serial::line {

// Sends what is owed; true when nothing remains.
inline bool FlushOwed(Line& inner, std::string& owed) {
  if (owed.empty()) return true;
  const size_t taken = inner.Write(reinterpret_cast<const uint8_t*>(owed.data()), owed.size());
  owed.erase(0, taken);
  return owed.empty();
}

// The inner line took `sent` bytes of `encoded`; ends[i] is where input byte
// i's encoding ends. Input bytes whose encoding went out whole are taken; one
// cut in the middle of its encoding is taken too, and the rest is owed.
inline size_t TakenOfPartialWrite(const std::string& encoded, const std::vector<size_t>& ends, size_t sent,
                                  std::string& owed) {
  size_t taken = static_cast<size_t>(std::upper_bound(ends.begin(), ends.end(), sent) - ends.begin());
  const size_t doneUpTo = taken ? ends[taken - 1] : 0;
  if (sent > doneUpTo) {
    owed.append(encoded, sent, ends[taken] - sent);
    ++taken;
  }
  return taken;
}

}  // namespace lex::serial::line
