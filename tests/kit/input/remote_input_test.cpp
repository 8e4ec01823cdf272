/*
 * Runs GetInput and EraseLine with a caller on the serial line and compares Received(), the bytes
 * sent to the caller, with the local screen. Received() returns what was sent since its last call,
 * so a test calls it first to drop earlier output.
 */
#include <gtest/gtest.h>

#include <string>

#include "kit/input/input.h"
#include "kit/output/output.h"
#include "tests/kit/output/remote_fixture.h"

namespace lex {
namespace {

struct RemoteInputTest : ::testing::Test, testing::RemoteFixture {};

TEST_F(RemoteInputTest, ALocalKeyGoesBeforeTheCallersAndBothAreEchoedToBothSides) {
  Received();
  // The local "a" is read before the caller's "b" though both wait at the start. The caller's "c"
  // is rubbed out, so the caller gets "c\b \b" but the line is "ab".
  keyboard.Push("a");
  CallerTypes("b");
  wait.At(1'000, [&] { CallerTypes("c\b"); });
  wait.At(2'000, [&] { CallerTypes("\r"); });
  GetInput(kit, "> ", 0, 0, 4);
  EXPECT_EQ(kit.session.inputLine, "ab");
  EXPECT_EQ(Received(),
            "> ab"
            "c\b \b"
            "\r\n");
  EXPECT_EQ(TrimmedRow(1), "> ab");
}

TEST_F(RemoteInputTest, ErasingReachesTheCaller) {
  OutputText(kit, "More? y");
  Received();
  EraseLine(kit);
  std::string erase;
  // "More? y" is 7 characters, so erasing sends seven backspace-space-backspace triples.
  for (int i = 0; i < 7; ++i) erase += "\b \b";
  EXPECT_EQ(Received(), erase);
  EXPECT_EQ(TrimmedRow(1), "");
}

TEST_F(RemoteInputTest, AHangUpWhileWaitingClosesTheDoorLocally) {
  wait.At(5'000, [&] { HangUp(); });
  EXPECT_TRUE(Ends([&] { GetInput(kit, "> ", 0, 0, 4); }));
  std::string shown = MainText();
  EXPECT_NE(shown.find(">\nCarrier Dropped...\n"), std::string::npos) << shown;
  EXPECT_NE(shown.find("Closing Door"), std::string::npos) << shown;
  EXPECT_EQ(kit.session.baudRate, 1);
  EXPECT_LT(clock.SecondsSinceMidnight() - 12 * 3600, 10);  // noticed at once, not at the idle limit
}

}  // namespace
}  // namespace lex
