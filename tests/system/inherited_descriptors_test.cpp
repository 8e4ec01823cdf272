/*
 * Checks that InheritedDescriptors::Snapshot lists the descriptors open when it is taken. Both
 * ends of a new pipe are listed, and they are gone from a snapshot taken after they are closed. A
 * number that was just freed is not listed, even though the snapshot itself opens a directory.
 */
#include "kit/system/inherited_descriptors.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

namespace lex::sys {
namespace {

TEST(InheritedDescriptorsTest, SeesOpenDescriptorsAndNotClosedOnes) {
  int fds[2];
  ASSERT_EQ(pipe(fds), 0);
  auto withPipe = InheritedDescriptors::Snapshot();
  EXPECT_TRUE(withPipe.Has(fds[0]));
  EXPECT_TRUE(withPipe.Has(fds[1]));
  close(fds[0]);
  close(fds[1]);
  auto afterClose = InheritedDescriptors::Snapshot();
  EXPECT_FALSE(afterClose.Has(fds[0]));
  EXPECT_FALSE(afterClose.Has(fds[1]));
  // The snapshot's own directory descriptor is never counted as inherited.
  int probe = open("/dev/null", O_RDONLY);
  ASSERT_GE(probe, 0);
  close(probe);
  EXPECT_FALSE(InheritedDescriptors::Snapshot().Has(probe));
}

}  // namespace
}  // namespace lex::sys
