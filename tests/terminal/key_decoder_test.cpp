#include "kit/console/terminal/key_decoder.h"

#include <gtest/gtest.h>

#include <map>
#include <set>

#include "kit/system/pc_vocabulary.h"

namespace lex::console {
namespace {

using sys::ScanKey;

std::string Decoded(std::string_view bytes) {
  KeyDecode d = DecodeKey(bytes);
  return d.match == KeyMatch::kComplete && d.length == bytes.size() ? d.key : "<not one key>";
}

// Each terminal family has a sequence for every function key F1-F10, and
// that sequence decodes back to 0 and the key's scan code (F1 = 59 .. F10 = 68).
TEST(KeyDecoder, EveryFamilyHasEveryFunctionKeyBothWays) {
  for (std::string_view family : {"xterm", "vt220", "linux"}) {
    for (uint8_t scan = 59; scan <= 68; ++scan) {
      int found = 0;
      for (const KeySequence& s : KeySequences()) {
        if (s.terminal != family || s.scan != scan) continue;
        ++found;
        EXPECT_EQ(Decoded(s.bytes), ScanKey(scan)) << family << " F" << scan - 58;
      }
      EXPECT_GE(found, 1) << family << " has no F" << scan - 58;
    }
  }
}

TEST(KeyDecoder, EveryDocumentedSequenceIsOneKeyAndItsStartsArePartial) {
  std::map<std::string_view, uint8_t> seen;
  for (const KeySequence& s : KeySequences()) {
    EXPECT_EQ(Decoded(s.bytes), ScanKey(s.scan)) << s.terminal;
    // Two families may share a sequence, never with different meanings.
    auto [it, fresh] = seen.emplace(s.bytes, s.scan);
    EXPECT_EQ(it->second, s.scan);
    for (size_t n = 1; n < s.bytes.size(); ++n)
      EXPECT_EQ(DecodeKey(s.bytes.substr(0, n)).match, KeyMatch::kPartial) << n;
  }
}

TEST(KeyDecoder, SysopKeysOfTheKit) {
  EXPECT_EQ(Decoded("\x1bOR"), std::string("\0\x3d", 2));    // F3 0,61
  EXPECT_EQ(Decoded("\x1b[21~"), std::string("\0\x44", 2));  // F10 0,68
  EXPECT_EQ(Decoded("\x1b[[E"), std::string("\0\x3f", 2));   // F5 on the Linux console 0,63
  EXPECT_EQ(Decoded("\x1bx"), std::string("\0\x2d", 2));     // Alt-X 0,45
  EXPECT_EQ(Decoded("\x1bN"), std::string("\0\x31", 2));     // Alt-N 0,49
}

TEST(KeyDecoder, AltLettersUseThePcScanCodes) {
  // The PC keyboard's letter rows and their first scan codes.
  const std::pair<std::string_view, int> rows[] = {{"qwertyuiop", 16}, {"asdfghjkl", 30}, {"zxcvbnm", 44}};
  std::set<char> letters;
  for (auto [row, first] : rows) {
    for (size_t i = 0; i < row.size(); ++i) {
      const char lower = row[i], upper = static_cast<char>(row[i] - 'a' + 'A');
      const std::string want = ScanKey(static_cast<uint8_t>(first + i));
      EXPECT_EQ(Decoded(std::string{kEsc, lower}), want) << lower;
      // ESC O starts a sequence; alone it is Alt-O only after the timeout (below).
      if (upper != 'O') {
        EXPECT_EQ(Decoded(std::string{kEsc, upper}), want) << upper;
      }
      letters.insert(lower);
    }
  }
  EXPECT_EQ(letters.size(), 26u);
  EXPECT_EQ(Decoded("\x1b"
                    "1"),
            ScanKey(120));
  EXPECT_EQ(Decoded("\x1b"
                    "0"),
            ScanKey(129));
}

TEST(KeyDecoder, PlainBytesAndCharacters) {
  struct Case {
    std::string bytes, key;
  } cases[] = {
      {"a", "a"},
      {"\r", "\r"},
      {"\x7f", "\b"},  // Backspace on most terminals
      {"\x08", "\b"},
      {"\x03", "\x03"},          // raw mode: Ctrl-C is a key
      {"\xc3\xa9", "\x82"},      // é as the PC byte
      {"\xe2\x94\x82", "\xb3"},  // a box-drawing line
  };
  for (const Case& c : cases) EXPECT_EQ(Decoded(c.bytes), c.key) << c.bytes;
}

TEST(KeyDecoder, BytesThatAreNoKeyAreDroppedWhole) {
  struct Case {
    std::string bytes;
    size_t dropped;
  } cases[] = {
      {"\x1b[1;5P", 6},                         // Ctrl-F1: a sequence with no PC key here
      {"\x1b[200~", 6},                         // bracketed paste start
      {"\x1b[M", 3},       {"\x1b[[Z", 4},      // Linux console form, unknown letter
      {"\x1bOx", 3},       {"\x1b[12\x01", 4},  // broken by a control byte: the byte itself is kept
      {"\xe2\x82\xac", 3},                      // the euro sign: not in the PC set
      {"\xff", 1},                              // not UTF-8
      {"\xc3(", 1},
  };
  for (const Case& c : cases) {
    KeyDecode d = DecodeKey(c.bytes);
    EXPECT_EQ(d.match, KeyMatch::kNoMatch) << c.bytes;
    EXPECT_EQ(d.length, c.dropped) << c.bytes;
  }
  EXPECT_EQ(DecodeKey("\xc3").match, KeyMatch::kPartial);
  EXPECT_EQ(DecodeKey("\x1b[1;5").match, KeyMatch::kPartial);
}

TEST(KeyDecoder, StreamOfKeysComesOutInOrder) {
  KeyDecoder d;
  d.Feed("ab\x1bOR\x1b[[A\x1bx\x7f\r\x1b[1;5Pz\xc3\xa9", 0);
  std::vector<std::string> keys;
  for (std::string k; !(k = d.Next(0)).empty();) keys.push_back(k);
  EXPECT_EQ(keys, (std::vector<std::string>{"a", "b", ScanKey(61), ScanKey(59), ScanKey(45), "\b", "\r", "z",
                                            "\x82"}));
  EXPECT_EQ(d.DecisionDueMs(), -1);
}

TEST(KeyDecoder, LoneEscIsDecidedAfterTheTimeout) {
  KeyDecoder d(100);
  d.Feed("\x1b", 1000);
  EXPECT_EQ(d.DecisionDueMs(), 1100);
  EXPECT_EQ(d.Next(1000), "");
  EXPECT_EQ(d.Next(1099), "");
  EXPECT_EQ(d.Next(1100), "\x1b");
  EXPECT_EQ(d.DecisionDueMs(), -1);
  EXPECT_EQ(d.Next(5000), "");
}

TEST(KeyDecoder, SequenceSplitAcrossReadsIsOneKey) {
  KeyDecoder d(100);
  d.Feed("\x1b", 0);
  d.Feed("[1", 60);
  EXPECT_EQ(d.Next(120), "");  // the clock runs from the last byte
  d.Feed("9~", 150);
  EXPECT_EQ(d.Next(150), ScanKey(66));  // F8
}

TEST(KeyDecoder, WhatATimeoutLeavesBehind) {
  struct Case {
    std::string first, later;
    std::vector<std::string> keys;
  } cases[] = {
      {"\x1b", "x", {"\x1b", "x"}},        // ESC, then x long after: not Alt-X
      {"\x1bO", "", {ScanKey(24)}},        // nothing followed ESC O: Alt-O
      {"\x1b[", "A", {"\x1b", "[", "A"}},  // Alt-[ has no key: ESC and [
      {"\x1b[15", "q", {"q"}},             // a sequence that never ended is dropped
      {"\xe2\x94", "q", {"q"}},            // so is half a character
  };
  for (const Case& c : cases) {
    KeyDecoder d(100);
    d.Feed(c.first, 0);
    if (!c.later.empty()) d.Feed(c.later, 500);
    std::vector<std::string> keys;
    for (std::string k; !(k = d.Next(500)).empty();) keys.push_back(k);
    EXPECT_EQ(keys, c.keys) << c.first;
  }
}

}  // namespace
}  // namespace lex::console
