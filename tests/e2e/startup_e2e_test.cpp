// The real binary's start-up failures, on a terminal and headless.
#include <gtest/gtest.h>
#include <signal.h>

#include <cstdlib>
#include <filesystem>

#include "tests/e2e/door_process.h"
#include "tests/e2e/remote_caller.h"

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

// Each failure ends with exit code 0 and stays in the log (here DOOR_LOG)
// after the screen that showed it is gone; the drop file is left alone.
TEST(StartUpE2E, FailuresAreLogged) {
  const std::filesystem::path log =
      std::filesystem::temp_directory_path() / ("lexstart" + std::to_string(getpid()) + ".log");
  const std::string remote = SourceDir() + "/examples/dropfiles/remote/";
  struct Case {
    std::vector<std::string> args;
    std::map<std::string, std::string> env;
    std::string logged;
  };
  const Case cases[] = {
      {{"nothere.cfg"}, {}, "start-up failed: Configuration file ( NOTHERE.CFG ) not found!"},
      {{"door.cfg", "DROPFILE:/no/such/door32.sys"},
       {},
       "start-up failed: Could not find ( /no/such/door32.sys )!"},
      {{"door.cfg"},
       {{"DOOR_CONSOLE", "/no/such/tty"}},
       "start-up failed: Local console /no/such/tty: No such file or directory"},
      {{"door.cfg", "DROPFILE:" + remote + "DOOR.SYS", "LINE:tcp:127.0.0.1:notaport"},
       {},
       "start-up failed: Error -9 opening comm port: "},
  };
  for (const auto& c : cases) {
    std::filesystem::remove(log);
    auto env = c.env;
    env["DOOR_LOG"] = log.string();
    const std::string before = ReadFile(remote + "DOOR.SYS");
    DoorProcess door({.args = c.args, .env = env, .consolePty = false});
    EXPECT_EQ(door.WaitExit(), 0) << c.logged;
    const std::string logged = ReadFile(log);
    EXPECT_NE(logged.find(c.logged), std::string::npos) << logged;
    EXPECT_EQ(logged.find("session start"), std::string::npos) << logged;
    EXPECT_EQ(ReadFile(remote + "DOOR.SYS"), before);
  }
  std::filesystem::remove(log);
}

// The door for what a sanitizer build cannot run: with a handful of
// descriptors its runtime fails before the door does (it needs a pipe of its
// own to check a type). The test build is given a build without sanitizers
// (LEX_PLAIN_BUILD, as scripts/test.sh gives it); LEX_PLAIN_DOOR in the
// environment names another. Empty: none, this build's door runs.
std::string PlainDoor() {
  const char* named = std::getenv("LEX_PLAIN_DOOR");
  return named && *named ? named : LEX_PLAIN_DOOR_BUILT;
}

// Too few descriptors for what the door asks the system for, at each step of
// its start-up: it ends at once with the system's reason and exit code 0, and
// leaves the drop file as it was. So it does with a stop signal arriving in
// the middle of that start-up (sent before the door ran, it comes the moment
// the door takes its signals), so under every limit a stop signal ends it.
struct DescriptorLimit : ::testing::TestWithParam<int> {};

TEST_P(DescriptorLimit, EndsTheStartUpWithTheReason) {
  const std::string plain = PlainDoor();
  if (!plain.empty()) {
    ASSERT_TRUE(std::filesystem::exists(plain)) << "no door without sanitizers at " << plain;
  }
  const std::string remote = SourceDir() + "/examples/dropfiles/remote/";
  const std::string before = ReadFile(remote + "DOOR.SYS");
  for (const int stop : {0, SIGTERM}) {
    SCOPED_TRACE(stop ? "SIGTERM during the start-up" : "no signal");
    DoorProcess door({.args = {"door.cfg", "DROPFILE:" + remote + "DOOR.SYS", "LINE:stdio"},
                      .consolePty = false,
                      .program = plain,
                      .descriptorLimit = GetParam(),
                      .pendingSignal = stop});
    const auto code = door.WaitExit();
    if (plain.empty() && door.errors.find("runtime error") != std::string::npos &&
        door.errors.find("invalid vptr") != std::string::npos)
      GTEST_SKIP() << "the sanitizer runtime cannot run with " << GetParam()
                   << " descriptors (configure with LEX_PLAIN_BUILD, or set LEX_PLAIN_DOOR)";
    EXPECT_EQ(code, 0) << door.errors;
    EXPECT_NE(door.errors.find("Too many open files"), std::string::npos) << door.errors;
    EXPECT_EQ(ReadFile(remote + "DOOR.SYS"), before);
  }
}

INSTANTIATE_TEST_SUITE_P(StartUpE2E, DescriptorLimit, ::testing::Range(5, 13));

}  // namespace
}  // namespace lex::testing
