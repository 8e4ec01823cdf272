// A whole local session of the real binary on the sample board, driven from
// the sysop's terminal (a pty that is the door's controlling terminal).
#include <gtest/gtest.h>

#include "tests/e2e/door_process.h"

namespace lex::testing {
namespace {

TEST(LocalSessionE2E, SampleBoardFromNameToClosing) {
  DoorProcess door({.args = {"door.cfg", "local"}});
  ASSERT_TRUE(door.WaitForScreen("Please enter your full complete name? ")) << door.ScreenText();
  door.Type("john q public\r");
  ASSERT_TRUE(door.WaitForScreen("Do you want ANSI graphics (Y/N)? ")) << door.ScreenText();
  door.Type("y\r");

  ASSERT_TRUE(door.WaitForScreen("Lexorium")) << door.ScreenText();
  ASSERT_TRUE(door.WaitForScreen("Please Pick An Article From The List Below!")) << door.ScreenText();
  EXPECT_TRUE(door.screen.alternate);
  EXPECT_TRUE(door.ScreenShows("          1 - Welcome to the reading room"));
  EXPECT_TRUE(door.ScreenShows("         10 - The long read"));
  EXPECT_TRUE(door.ScreenShows("          X - To EXIT to the BBS!"));
  // The status line names the caller.
  EXPECT_TRUE(door.ScreenShows("JOHN Q PUBLIC")) << door.ScreenText();

  door.Type("10\r");
  ASSERT_TRUE(door.WaitForScreen("More [Y]es, [N]o, [C]ontinous? ")) << door.ScreenText();
  door.Type("n");
  ASSERT_TRUE(door.WaitForScreen("Press [ANY KEY] to continue:")) << door.ScreenText();
  door.Type("\r");
  ASSERT_TRUE(door.WaitForScreen("Please Pick An Article")) << door.ScreenText();

  door.Type("1\r");
  ASSERT_TRUE(door.WaitForScreen("Welcome to the reading room, John!")) << door.ScreenText();
  ASSERT_TRUE(door.WaitForScreen("Press [ANY KEY] to continue:")) << door.ScreenText();
  door.Type(" \r");  // a space is not among the accepted keys; CR is
  ASSERT_TRUE(door.WaitForScreen("Please Pick An Article")) << door.ScreenText();

  door.Type("X\r");
  ASSERT_TRUE(door.WaitForScreen("Thank you for reading, John!")) << door.ScreenText();
  door.Type("\r");
  ASSERT_TRUE(door.WaitForScreen("Closing Door . . . Click!")) << door.ScreenText();
  ASSERT_TRUE(door.WaitForScreen("Returning you to The Lexorium Sample Board . . . Please wait . . ."))
      << door.ScreenText();
  EXPECT_EQ(door.WaitExit(), 0);
  // The terminal is given back: main screen.
  EXPECT_FALSE(door.screen.alternate);
}

}  // namespace
}  // namespace lex::testing
