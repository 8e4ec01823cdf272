#include "kit/system/write_all.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <string>
#include <thread>

namespace lex::sys {
namespace {

struct Pipe {
  int ends[2] = {-1, -1};
  Pipe() { EXPECT_EQ(pipe2(ends, O_CLOEXEC | O_NONBLOCK), 0); }
  ~Pipe() {
    for (int fd : ends)
      if (fd >= 0) close(fd);
  }
  std::string ReadAll() {
    std::string all;
    char buffer[4096];
    for (ssize_t n; (n = read(ends[0], buffer, sizeof buffer)) > 0;)
      all.append(buffer, static_cast<size_t>(n));
    return all;
  }
};

std::string Text(size_t size) {
  std::string text(size, '\0');
  for (size_t i = 0; i < size; ++i) text[i] = static_cast<char>('a' + i % 26);
  return text;
}

TEST(WriteAll, AFullNonBlockingPipeIsWaitedForUntilTheReaderTakesEverything) {
  Pipe p;
  int flags = fcntl(p.ends[0], F_GETFL);
  ASSERT_EQ(fcntl(p.ends[0], F_SETFL, flags & ~O_NONBLOCK), 0);  // the reader blocks, the writer does not
  const std::string text = Text(1 << 20);                        // many times what a pipe holds
  std::string got;
  std::thread reader([&] {
    char buffer[8192];
    while (got.size() < text.size()) {
      ssize_t n = read(p.ends[0], buffer, sizeof buffer);
      if (n <= 0) break;
      got.append(buffer, static_cast<size_t>(n));
    }
  });
  EXPECT_TRUE(WriteAll(p.ends[1], text));
  reader.join();
  EXPECT_EQ(got, text);
}

TEST(WriteAll, GivesUpWhenTheWaitRunsOutOrTheDescriptorFails) {
  Pipe p;
  const std::string text = Text(1 << 20);
  EXPECT_FALSE(WriteAll(p.ends[1], text, 0));  // nobody reads: no room, and no time to wait for it
  std::string part = p.ReadAll();
  EXPECT_GT(part.size(), 0u);  // what fitted went, in order
  EXPECT_EQ(part, text.substr(0, part.size()));
  EXPECT_FALSE(WriteAll(-1, "x"));
  EXPECT_TRUE(WriteAll(-1, ""));  // nothing to write is not a failure
}

}  // namespace
}  // namespace lex::sys
