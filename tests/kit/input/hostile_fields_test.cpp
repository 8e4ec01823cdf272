// Drop-file fields made by a hostile caller (a name or city holding escape
// sequences, bells, carriage returns, colour codes and macros) in every place
// the kit shows them: each shows as it stands and controls nothing.
#include <gtest/gtest.h>
#include <stdlib.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>

#include "kit/doorway/start_door.h"
#include "kit/input/input.h"
#include "kit/output/output.h"
#include "kit/output/status_line.h"
#include "kit/system/pc_vocabulary.h"
#include "kit/system/session_log.h"
#include "tests/kit/output/remote_fixture.h"

namespace lex {
namespace {

struct Hostile {
  const char* field;
  const char* shown;       // on the caller's screen, the local screen and in the log
  const char* statusLine;  // the status line shows bytes that would move its cursor as blanks
};
const Hostile kHostile[] = {
    {"A\x1b[2JB", "A?[2JB", "A [2JB"},
    {"A\x1b]0;owned\aB", "A?]0;owned?B", "A ]0;owned B"},
    {"A\aB", "A?B", "A B"},
    {"A\rFORGED", "A?FORGED", "A FORGED"},
    {"@X4FA", "@X4FA", "@X4FA"},
    {"@CLS@", "@CLS@", "@CLS@"},
    {"@WAIT@", "@WAIT@", "@WAIT@"},
};

// Line ends aside, when `lineEnds` allows them.
bool HasControlBytes(std::string_view text, bool lineEnds = true) {
  for (char c : text) {
    if (lineEnds && (c == '\r' || c == '\n')) continue;
    if (static_cast<unsigned char>(c) < 0x20 || c == 0x7F) return true;
  }
  return false;
}

struct Place : testing::RemoteFixture {
  explicit Place(const Hostile& h) {
    kit.session.userName = h.field;
    kit.session.city = h.field;
    OutputText(kit, "above");  // a clear screen would take this away
    NewLines(kit, 1);
    Received();
  }
  // Nothing was cleared and no prompt came up.
  void ExpectScreenLeftAlone(const Hostile& h) {
    EXPECT_EQ(TrimmedRow(1), "above") << h.field;
    EXPECT_EQ(MainText().find("Press"), std::string::npos) << h.field;
  }
};

TEST(HostileFields, MacrosShowTheFieldsAsTheyStand) {
  for (const auto& h : kHostile) {
    Place p(h);
    OutputText(p.kit, "@USER@|@CITY@");
    const std::string shown = std::string(h.shown) + "|" + h.shown;
    EXPECT_EQ(p.TrimmedRow(2), shown) << h.field;
    EXPECT_EQ(p.Received(), shown) << h.field;
    EXPECT_EQ(p.Attrs(2, 1, 5), std::vector<int>(5, 0x07)) << h.field;  // no colour changed
    p.ExpectScreenLeftAlone(h);
  }
}

TEST(HostileFields, TheChatGreetingShowsTheNameAsItStands) {
  const std::string f10 = {'\0', static_cast<char>(sys::scan::kF10)};
  for (const auto& h : kHostile) {
    Place p(h);
    p.wait.At(1'000, [&] { p.keyboard.Push(f10); });
    p.wait.At(2'000, [&] { p.keyboard.Push("\x1b"); });
    p.wait.At(3'000, [&] { p.CallerTypes("\r"); });
    GetInput(p.kit, "> ", 0, 2, 4);
    const std::string greeting = std::string("Hello, ") + h.shown + ". This is Sam Sysop.";
    EXPECT_NE(p.MainText().find(greeting), std::string::npos) << h.field << "\n" << p.MainText();
    const std::string received = p.Received();
    EXPECT_NE(received.find(greeting), std::string::npos) << h.field;
    EXPECT_FALSE(HasControlBytes(received)) << h.field;
    p.ExpectScreenLeftAlone(h);
  }
}

TEST(HostileFields, TheStatusLineShowsTheNameWithoutItsControls) {
  for (const auto& h : kHostile) {
    Place p(h);
    DrawStatusLine(p.kit);
    EXPECT_NE(p.Row(23).find(h.statusLine), std::string::npos) << h.field << "\n" << p.Row(23);
    EXPECT_EQ(p.Received(), "") << h.field;  // the caller never sees the status line
    p.ExpectScreenLeftAlone(h);
  }
}

TEST(HostileFields, TheLogGetsTheNameWithoutItsControls) {
  char folder[] = "/tmp/lexhostileXXXXXX";
  ASSERT_NE(mkdtemp(folder), nullptr);
  const std::string path = std::string(folder) + "/lexorium.log";
  for (const auto& h : kHostile) {
    std::filesystem::remove(path);
    std::string error;
    auto log = sys::FileSessionLog::Open(path, error);
    ASSERT_TRUE(log) << error;
    Place p(h);
    p.kit.log = log.get();
    LogSessionStart(p.kit);
    std::ifstream in(path, std::ios::binary);
    const std::string written{std::istreambuf_iterator<char>(in), {}};
    ASSERT_FALSE(written.empty());
    EXPECT_EQ(written.back(), '\n');
    // One line, nothing forged, no control byte of the caller's.
    EXPECT_FALSE(HasControlBytes(written.substr(0, written.size() - 1), false)) << h.field;
    EXPECT_NE(written.find(std::string("caller ") + h.shown + ","), std::string::npos) << written;
  }
  std::filesystem::remove_all(folder);
}

}  // namespace
}  // namespace lex
