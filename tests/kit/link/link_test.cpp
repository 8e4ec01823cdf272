// The caller's port as the kit sees it: keys and carrier, and SendRemote's
// wait for ring room, over a driver on a manual machine.
#include "kit/link/link.h"

#include <gtest/gtest.h>

#include <string>

#include "tests/kit/output/remote_fixture.h"

namespace lex {
namespace {

using serial::testing::Pattern;

struct LinkTest : ::testing::Test, testing::RemoteFixture {};

TEST_F(LinkTest, CallerBytesArriveOneAtATime) {
  CallerTypes("3x");
  EXPECT_EQ(CarrierPresent(kit), 1);
  EXPECT_EQ(RemoteKeyCount(kit), 2);
  EXPECT_EQ(GetRemoteKey(kit), "3");
  std::string key = "unchanged";
  ReadRemoteKey(kit, key);
  EXPECT_EQ(key, "x");
  ReadRemoteKey(kit, key);  // nothing waiting: the key stays as it was
  EXPECT_EQ(key, "x");
  EXPECT_EQ(GetRemoteKey(kit), "");
}

TEST_F(LinkTest, ALocalSessionNeverLooksAtThePort) {
  CallerTypes("3");
  HangUp();
  kit.session.baudRate = 1;
  EXPECT_EQ(CarrierPresent(kit), 1);
  EXPECT_EQ(RemoteKeyCount(kit), 0);
  EXPECT_EQ(GetRemoteKey(kit), "");
  std::string key = "k";
  ReadRemoteKey(kit, key);
  EXPECT_EQ(key, "k");
  EXPECT_EQ(port.RxCount(), 1);  // the caller's byte is still in the ring
}

TEST_F(LinkTest, SendRemoteWaitsForRoomThenSendsTheWholeText) {
  std::string filler = FillRing(8000);
  std::string text = Pattern(500, 3);
  SendRemote(kit, text);
  EXPECT_GT(wait.waits, 0);
  EXPECT_EQ(Received(), filler + text);
}

TEST_F(LinkTest, SendRemoteLongerThanTheRingGoesInPieces) {
  std::string text = Pattern(3 * RingBytes() + 100);
  wait.waitLimit = 10'000;  // whole, it would never fit
  SendRemote(kit, text);
  EXPECT_EQ(Received(), text);
}

TEST_F(LinkTest, TheWaitForRoomHeedsTheRingSizeTheDriverHas) {
  // A board may split the driver's buffers: a smaller transmit ring must
  // still take a long text whole, in pieces of its own size.
  ASSERT_EQ(port.driver.ComSplitBuffer(1, serial::kDataAreaSize - 1024), serial::kComOk);
  ASSERT_EQ(RingBytes(), 1024);
  std::string text = Pattern(3000, 5);
  wait.waitLimit = 10'000;
  SendRemote(kit, text);
  EXPECT_EQ(Received(), text);
}

TEST_F(LinkTest, HangUpWhileWaitingForRoomEndsTheSession) {
  FillRing(RingBytes());
  // The caller's terminal stops taking bytes and then hangs up.
  everyWait = [this] {
    if (wait.waits == 3) HangUp();
  };
  wait.waitLimit = 1000;  // a wait that never noticed would throw here
  EXPECT_TRUE(Ends([&] { SendRemote(kit, "more text"); }));
  EXPECT_EQ(kit.session.baudRate, 1);
  EXPECT_NE(MainText().find("Carrier Dropped..."), std::string::npos);
}

}  // namespace
}  // namespace lex
