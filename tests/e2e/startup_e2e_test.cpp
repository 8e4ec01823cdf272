// The real binary's start-up failures, on a terminal and headless.
#include <gtest/gtest.h>

#include "tests/e2e/door_process.h"

namespace lex::testing {
namespace {

struct Failure {
  std::vector<std::string> args;
  std::vector<std::string> lines;
};

const std::string kExample1 = "Example: DOOR DOORCONF.CFG        (for local or remote use)";
const std::string kExample2 = "         DOOR DOORCONF.CFG LOCAL  (for local mode use)";

const Failure kFailures[] = {
    {{}, {"No configuration file given!", kExample1, kExample2}},
    {{"local"}, {"Must still include a configuration file for local mode use!", kExample1, kExample2}},
    {{"nothere.cfg", "LOCAL"}, {"Configuration file ( NOTHERE.CFG  ) not found!"}},
};

TEST(StartUpE2E, FailuresHeadlessGoToStandardErrorAndExitZero) {
  for (const auto& f : kFailures) {
    DoorProcess door({.args = f.args, .consolePty = false});
    ASSERT_EQ(door.WaitExit(), 0);
    std::string expected;
    for (const auto& l : f.lines) expected += l + "\n";
    EXPECT_EQ(door.errors, expected);
  }
}

TEST(StartUpE2E, FailuresOnATerminalStayReadableInColour) {
  for (const auto& f : kFailures) {
    DoorProcess door({.args = f.args});
    ASSERT_EQ(door.WaitExit(), 0);
    EXPECT_FALSE(door.screen.alternate);
    for (size_t i = 0; i < f.lines.size(); ++i) {
      std::string row = door.screen.RowText(static_cast<int>(i));
      EXPECT_EQ(row.substr(0, f.lines[i].size()), f.lines[i]) << door.consoleBytes;
      // Light red for the message, yellow for the examples.
      EXPECT_EQ(door.screen.at(static_cast<int>(i), 9).fg, i == 0 ? 12 : 14);
    }
  }
}

}  // namespace
}  // namespace lex::testing
