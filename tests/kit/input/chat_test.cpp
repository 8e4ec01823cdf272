#include "kit/input/chat.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "kit/input/input.h"
#include "kit/input/sysop_keys.h"
#include "kit/output/door_command.h"
#include "tests/kit/output/remote_fixture.h"

namespace lex {
namespace {

const std::string kF10 = {'\0', static_cast<char>(sys::scan::kF10)};
const std::string kEsc = "\x1b";
const std::string kGreeting = "Hello, JOHN DOE. This is Sam Sysop. ";  // 36 characters
const std::string kSysopGreen = "\x1b[1;32;40m";
const std::string kCallerCyan = "\x1b[1;36;40m";

// A caller on the line and the sysop at the keyboard, each typing on a
// timetable: every step comes `gapMs` after the one before.
struct ChatScript : testing::RemoteFixture {
  void Sysop(std::string_view keys, int64_t gapMs = 1'000) {
    for (char c : keys) Key(std::string(1, c), gapMs);
  }
  void Key(const std::string& key, int64_t gapMs = 1'000) {
    Then(gapMs, [this, key] { keyboard.Push(key); });
  }
  void Caller(std::string_view bytes, int64_t gapMs = 1'000) {
    for (char c : bytes) Then(gapMs, [this, c] { CallerTypes(std::string(1, c)); });
  }
  void Then(int64_t gapMs, std::function<void()> step) {
    at_ += gapMs;
    wait.At(at_, std::move(step));
  }
  std::string StatusTimeLeft() const { return Row(23).substr(61, 14); }

  int64_t at_ = 0;
};

struct ChatTest : ::testing::Test, ChatScript {};

TEST_F(ChatTest, ChatInterruptsThePromptAndGivesItBackWithWhatWasTyped) {
  Received();
  Caller("1");
  Key(kF10);
  Sysop("hi\r");
  Caller("yo\r");
  Key(kF10);     // inside a chat: nothing
  Caller(kEsc);  // only the sysop ends a chat
  Key(kEsc);
  Caller("2\r");
  GetInput(kit, "> ", 0, 2, 4);

  EXPECT_EQ(kit.session.inputLine, "12");
  EXPECT_EQ(MainText(), "> 1\n\n\nSysop started chat at 12:00\n\n" + kGreeting +
                            "hi\nyo\n\n\n\n"
                            "Sysop ended chat at 12:00\n\n\n> 12\n" +
                            std::string(8, '\n'));
  EXPECT_EQ(Received(), "> 1\r\n\r\n\r\nSysop started chat at 12:00\r\n\r\n" + kGreeting +
                            "hi\r\nyo\r\n\x1b\r\n\r\n\r\nSysop ended chat at 12:00\r\n\r\n\r\n> 12\r\n");
  EXPECT_EQ(Attr(4, 1), 0x0F);                             // the notices in white
  EXPECT_EQ(Attrs(6, 1, 38), std::vector<int>(38, 0x0A));  // greeting and the sysop's words in green
  EXPECT_EQ(Attrs(7, 1, 2), std::vector<int>(2, 0x0B));    // the caller's in cyan
  EXPECT_EQ(Attr(11, 1), 0x0F);
  EXPECT_EQ(Attrs(14, 1, 4), (std::vector<int>{0x04, 0x04, 0x0B, 0x0B}));
  EXPECT_EQ(kit.session.validKeys, kit.session.allKeys);
  EXPECT_EQ(kit.session.timeAdjustment, 0);  // not a whole minute
}

// What the caller had typed is the caller's text: the prompt given back after
// the chat shows it as it stands.
TEST_F(ChatTest, ThePromptGivenBackShowsWhatWasTypedAsItStands) {
  Received();
  Caller("@X1F");
  Key(kF10);
  Key(kEsc);
  Caller("\r");
  GetInput(kit, "> ", 0, 0, 4);

  EXPECT_EQ(kit.session.inputLine, "@X1F");
  const std::string received = Received();
  EXPECT_NE(received.find("Sysop ended chat at 12:00\r\n\r\n\r\n> @X1F\r\n"), std::string::npos) << received;
}

TEST_F(ChatTest, EachSideTypesInItsOwnColourEvenCharacterByCharacter) {
  kit.session.graphicsMode = GraphicsMode::kAnsi;
  kit.session.validKeys = "12";  // the chat takes every key all the same
  Key(kF10);
  Sysop("a");
  Caller("b");
  Sysop("c");
  Caller("d");
  Caller("e");
  Key(kEsc);
  Sysop("\r");
  GetInput(kit, "> ", 0, 1, 4);

  EXPECT_EQ(Row(6).substr(0, 41), kGreeting + "abcde");
  EXPECT_EQ(Attrs(6, 37, 5), (std::vector<int>{0x0A, 0x0B, 0x0A, 0x0B, 0x0B}));
  std::string sent = Received();
  EXPECT_NE(sent.find(kGreeting + kSysopGreen + "a" + kCallerCyan + "b" + kSysopGreen + "c" + kCallerCyan +
                      "d" + kCallerCyan + "e\r\n"),
            std::string::npos)
      << sent;
  EXPECT_EQ(kit.session.validKeys, "12");
  EXPECT_EQ(kit.session.inputLine, "");
}

// DEL, the Backspace of most Linux terminals, erases on both screens from
// either side; it is never typed into the chat.
TEST_F(ChatTest, DelFromEitherSideErases) {
  Key(kF10);
  Sysop("ab\x7f");
  Caller("cd\x7f\x7f\x7f");
  Key(kEsc);
  Sysop("\r");
  GetInput(kit, "> ", 0, 1, 4);

  EXPECT_EQ(Row(6).substr(0, 37), kGreeting + " ");
  EXPECT_NE(Received().find("d\b \b\b \b\b \b"), std::string::npos);
}

TEST_F(ChatTest, ALongSentenceWrapsItsLastWordAndALongWordIsLeftAlone) {
  const std::string sentence = "the quick brown fox jumps over to pal me@home.org on the run";
  const std::string words =
      "alpha beta gamma delta epsilon zeta eta theta iota kappa lambda mu nu xi omicron pi rho";
  Key(kF10);
  Sysop(sentence, 200);
  Caller("\r");
  Sysop(std::string(79, 'w') + " " + words, 200);  // 79 characters reach column 79 and go on
  Key(kEsc);
  Sysop("\r");
  GetInput(kit, "> ", 0, 0, 4);
  std::string sent = Received();

  EXPECT_EQ(TrimmedRow(6), kGreeting + "the quick brown fox jumps over to pal");
  EXPECT_EQ(TrimmedRow(7), "me@home.org on the run");  // the moved part is shown as typed
  EXPECT_EQ(TrimmedRow(8), std::string(79, 'w'));
  EXPECT_EQ(TrimmedRow(9), "alpha beta gamma delta epsilon zeta eta theta iota kappa lambda mu nu xi");
  EXPECT_EQ(TrimmedRow(10), "omicron pi rho");
  // The caller's screen: the half-typed word rubbed out, then written again on a new line.
  EXPECT_NE(sent.find("to pal me@h\b \b\b \b\b \b\b \b\b \b\r\nme@home.org on"), std::string::npos) << sent;
  EXPECT_NE(sent.find(std::string(79, 'w') + " alpha"), std::string::npos);
  EXPECT_NE(sent.find("nu xi omicr\b \b\b \b\b \b\b \b\b \b\b \b\r\nomicron pi rho"), std::string::npos)
      << sent;
}

TEST_F(ChatTest, ChatLinesNeverBringUpAMorePrompt) {
  kit.session.pauseMode = PauseMode::kMore;  // a paged display is under way
  Key(kF10);
  for (int line = 0; line < 30; ++line) Sysop("ab\r", 100);
  for (int wrapped = 0; wrapped < 30; ++wrapped)
    Sysop(std::string(60, 'x') + " " + std::string(30, 'y') + "\r", 20);
  Key(kEsc);
  Sysop("\r");
  GetInput(kit, "> ", 0, 0, 4);
  std::string sent = Received();
  EXPECT_EQ(sent.find("More"), std::string::npos) << sent;
  EXPECT_LE(kit.session.lineCount, 1);
}

// Chats of 10 minutes 40 seconds, one of them across midnight; the sysop
// types a dot every four minutes so the idle limit does not end the session.
TEST(ChatTimeTest, TheChatsWholeMinutesAreGivenBackAndTheStatusLineShowsThem) {
  struct Case {
    int hours, minutes;
    std::string started, ended;
  };
  const Case cases[] = {{12, 0, "12:00", "12:10"}, {23, 55, "23:55", "00:05"}};
  for (const auto& c : cases) {
    ChatScript f;
    f.clock.SetTime(c.hours, c.minutes, 0);
    f.kit.session.endMinute = static_cast<float>(c.hours * 60 + c.minutes + 60);
    f.Key(kF10);
    for (int i = 0; i < 2; ++i) f.Sysop(".", 240'000);
    f.Key(kEsc, 640'000 - 480'000);
    std::string timeLeft;
    f.Then(2'000, [&] { timeLeft = f.StatusTimeLeft(); });
    f.Sysop("y");
    GetInput(f.kit, "", 0, -1, 4);
    EXPECT_EQ(f.kit.session.inputLine, "y");
    EXPECT_EQ(f.kit.session.timeAdjustment, 10) << c.started;
    EXPECT_EQ(f.kit.session.endMinute, c.hours * 60 + c.minutes + 70) << c.started;
    EXPECT_EQ(timeLeft, "Timeleft :  60") << c.started;  // 10 minutes 42 seconds after the start
    std::string shown = f.MainText();
    EXPECT_NE(shown.find("Sysop started chat at " + c.started), std::string::npos) << shown;
    EXPECT_NE(shown.find("Sysop ended chat at " + c.ended), std::string::npos) << shown;
  }
}

TEST_F(ChatTest, F10AtAMorePromptLeavesTheAnswerStillAwaited) {
  Key(kF10);
  Sysop("n\r");  // chat words, not the answer
  Caller("n");
  Key(kEsc);
  bool stillWaiting = false;
  Then(60'000, [&] { stillWaiting = true; });
  Caller("c");
  DoorCommand(kit, "MORE");
  EXPECT_TRUE(stillWaiting);
  EXPECT_EQ(kit.session.commandResult, "C");
  std::string sent = Received();
  EXPECT_NE(sent.find("Sysop ended chat at 12:00\r\n\r\n\r\nc"), std::string::npos) << sent;
}

TEST_F(ChatTest, TheIdleLimitStaysAndASessionEndedInAChatGetsNoTimeBack) {
  Key(kF10);
  Sysop("hello", 100);
  EXPECT_TRUE(Ends([&] { GetInput(kit, "> ", 0, 0, 4); }));
  std::string shown = MainText();
  // The message follows the chat text, like any line the door shows.
  EXPECT_NE(shown.find("Sam Sysop. helloSorry, but your keyboard time has expir"), std::string::npos)
      << shown;
  EXPECT_EQ(shown.find("Sysop ended chat"), std::string::npos);
  EXPECT_EQ(kit.session.timeAdjustment, 0);
  // 300 seconds after the last key the sysop typed, plus the three seconds of the closing.
  EXPECT_EQ(clock.TimeText(), "12:05:04");
}

}  // namespace
}  // namespace lex
