/*
 * Drives the real door in local mode through DoorProcess, typing keys and waiting on its screen at
 * each step. The shell key must leave the alternate screen, and on return the door's screen,
 * status line and menu come back, with TX40.BSV present only during the shell. Chat then opens and
 * closes with Escape, and the send-back key ends the session with exit code 0.
 */
#include <gtest/gtest.h>

#include <filesystem>

#include "tests/e2e/door_process.h"

// The sysop at the keyboard of a local session: F5 shell, F10 chat, F8 send-back.

namespace lex::testing {
namespace {

TEST(SysopKeysE2E, ShellChatAndSendBack) {
  // PS1 gives the shell a known prompt, sysop$, for the test to wait on.
  DoorProcess door(
      {.args = {"door.cfg", "local"}, .env = {{"SHELL", "/bin/sh"}, {"COMSPEC", ""}, {"PS1", "sysop$ "}}});
  ASSERT_TRUE(door.WaitForScreen("Please enter your full complete name? ")) << door.ScreenText();
  door.Type("john q public\r");
  ASSERT_TRUE(door.WaitForScreen("Do you want ANSI graphics (Y/N)? ")) << door.ScreenText();
  door.Type("y\r");
  ASSERT_TRUE(door.WaitForScreen("Please Pick An Article From The List Below!", 30000)) << door.ScreenText();
  door.Type("1");
  door.Type("\x1b[15~");  // F5
  ASSERT_TRUE(door.WaitForScreen("sysop$")) << door.ScreenText();
  EXPECT_FALSE(door.screen.alternate);
  EXPECT_TRUE(std::filesystem::exists(SourceDir() + "/examples/TX40.BSV"));
  // The shell expands $((2+3)), so seeing hi-5 shows a real shell ran the line rather than the
  // typed text being echoed.
  door.Type("echo hi-$((2+3)) $$\r");
  ASSERT_TRUE(door.WaitForScreen("hi-5")) << door.ScreenText();
  door.Type("exit\r");
  ASSERT_TRUE(door.WaitForScreen("Thank you for waiting!")) << door.ScreenText();
  EXPECT_TRUE(door.screen.alternate);
  EXPECT_TRUE(door.ScreenShows("Sysop has exited to DOS, please wait...")) << door.ScreenText();
  EXPECT_TRUE(door.ScreenShows("JOHN Q PUBLIC")) << door.ScreenText();  // the status line came back
  EXPECT_TRUE(door.ScreenShows("1 - Welcome to the reading room")) << door.ScreenText();
  EXPECT_FALSE(std::filesystem::exists(SourceDir() + "/examples/TX40.BSV"));
  door.Type("\x1b[21~");  // F10
  ASSERT_TRUE(door.WaitForScreen("Hello, JOHN Q PUBLIC. This is")) << door.ScreenText();
  door.Type("how are you\r");
  door.Type("\x1b");
  ASSERT_TRUE(door.WaitForScreen("Sysop ended chat at")) << door.ScreenText();
  // Waits for the 1 typed before F5 to show at the menu prompt again.
  ASSERT_TRUE(door.WaitForScreen("> 1")) << door.ScreenText();
  door.Type("\x1b[19~");  // F8
  ASSERT_TRUE(door.WaitForScreen("Sysop requested you return to")) << door.ScreenText();
  ASSERT_TRUE(door.WaitForScreen("Closing Door . . . Click!")) << door.ScreenText();
  EXPECT_EQ(door.WaitExit(), 0);
}

}  // namespace
}  // namespace lex::testing
