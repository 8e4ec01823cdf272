// A caller's name is the caller's own text: the kit shows it as it stands
// wherever it shows it, codes, macros and control bytes doing nothing.
#include <gtest/gtest.h>

#include <string>

#include "kit/output/output.h"
#include "kit/output/status_line.h"
#include "tests/kit/output/remote_fixture.h"

namespace lex {
namespace {

const std::string kName = "@X4FEVIL @SYSOP@ @USER@\x1b[2J";
const std::string kShown = "@X4FEVIL @SYSOP@ @USER@?[2J";  // as a macro and a line show it

struct CallerNameTest : ::testing::Test, testing::RemoteFixture {
  CallerNameTest() {
    kit.session.userName = kName;
    kit.session.firstName = "@X1F@BOARDNAME@";
  }
};

TEST_F(CallerNameTest, TheStatusLineShowsTheNameAsItStands) {
  DrawStatusLine(kit);
  EXPECT_EQ(Row(23).substr(0, 37), "   (2400) @X4FEVIL @SYSOP@ @USER@ [2J");
}

// Display files and the door's own lines name the caller through @USER@ and
// @FIRSTU@: the value is shown, not read again as codes, macros or control bytes.
TEST_F(CallerNameTest, MacrosShowTheNameAsItStands) {
  Received();
  DisplayLine(kit, "Hi @USER@, @FIRSTU@!", Bell::kQuiet, 1, 7);
  EXPECT_EQ(Row(1), Fixed("Hi " + kShown + ", @X1F@BOARDNAME@!", console::kColumns));
  EXPECT_EQ(Attr(1, 4), 0x07) << "a code in the name coloured the screen";
  const std::string received = Received();
  EXPECT_NE(received.find("Hi " + kShown + ", @X1F@BOARDNAME@!\r\n"), std::string::npos) << received;
  EXPECT_EQ(received.find("\x1b[2J"), std::string::npos) << "the name cleared the caller's screen";
  EXPECT_EQ(received.find("The Test Board"), std::string::npos) << "a macro in the name was expanded";
}

}  // namespace
}  // namespace lex
