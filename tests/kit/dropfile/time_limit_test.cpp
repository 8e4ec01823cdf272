// A day or more of time, from any drop-file kind, is the most the day's clock
// holds: the session runs and every kind shows the same minutes left.
#include <gtest/gtest.h>

#include <bit>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "kit/dropfile/drop_file_io.h"
#include "kit/output/output.h"
#include "kit/output/status_line.h"
#include "kit/session/time_rules.h"
#include "kit/system/dos_files.h"
#include "tests/kit/dropfile/drop_file_fixture.h"

namespace lex {
namespace {

const std::string kSamples = std::string(LEX_SOURCE_DIR) + "/examples/dropfiles/";

DropLines SampleWithLine(const std::string& name, int line, const std::string& text) {
  std::vector<std::string> lines = *sys::ReadTextLines(kSamples + name);
  lines.at(static_cast<std::size_t>(line - 1)) = text;
  return DropLines(lines);
}

std::string RecordWith(const std::string& name, std::size_t at, uint32_t value, int bytes) {
  std::string record = testing::Slurp(kSamples + name);
  for (int i = 0; i < bytes; ++i) record.at(at + i) = static_cast<char>(value >> (8 * i));
  return record;
}

TEST(DropFileTimeLimits, ADayOrMoreIsTheMostTheClockHolds) {
  struct Kind {
    const char* kind;
    std::function<void(DoorSession&, int minutes)> read;
  };
  const Kind kinds[] = {
      {"DOOR.SYS",
       [](DoorSession& s, int m) {
         ReadDoorSysLines(s, SampleWithLine("remote/DOOR.SYS", 19, std::to_string(m)));
       }},
      {"CALLINFO.BBS",
       [](DoorSession& s, int m) {
         ReadCallInfoLines(s, SampleWithLine("remote/CALLINFO.BBS", 5, std::to_string(m)));
       }},
      {"DORINFO1.DEF",
       [](DoorSession& s, int m) {
         ReadDorInfoLines(s, SampleWithLine("remote/DORINFO1.DEF", 12, std::to_string(m)));
       }},
      {"DOOR32.SYS",
       [](DoorSession& s, int m) {
         ReadDoor32SysLines(s, SampleWithLine("remote/DOOR32.SYS", 9, std::to_string(m)), {});
       }},
      {"PCBOARD.SYS",
       [](DoorSession& s, int m) { ReadPcboard14Record(s, RecordWith("remote/PCBOARD.SYS", 109, m, 2)); }},
      {"PCBOARD.SYS 12",
       [](DoorSession& s, int m) {
         ReadPcboard12Record(
             s, RecordWith("pcb12/PCBOARD.SYS", 76, std::bit_cast<uint32_t>(static_cast<float>(m) * 60), 4));
       }},
  };
  struct Limit {
    int minutes;
    float left;
  } limits[] = {{1439, 1439}, {1440, 1439}, {9999, 1439}, {32767, 1439}, {90, 90}};
  for (const auto& kind : kinds) {
    for (const auto& limit : limits) {
      SCOPED_TRACE(std::string(kind.kind) + " " + std::to_string(limit.minutes));
      testing::KitFixture k;
      kind.read(k.kit.session, limit.minutes);
      k.kit.session.baudRate = kLocalBaud;  // no port here: the caller sits at the board
      SetSessionClock(k.kit);
      EXPECT_EQ(MinutesLeft(k.kit), limit.left);
      // The menu comes up: the first line's time check finds time left.
      EXPECT_FALSE(k.Ends([&] { DisplayLine(k.kit, "Main menu", Bell::kQuiet, 1, 7); }));
      EXPECT_EQ(k.MainText().find("time is up"), std::string::npos);
      // An hour on, an hour less.
      k.clock.AdvanceMs(60 * 60 * 1000);
      EXPECT_EQ(MinutesLeft(k.kit), limit.left > 60 ? limit.left - 60 : 0);
    }
  }
}

}  // namespace
}  // namespace lex
