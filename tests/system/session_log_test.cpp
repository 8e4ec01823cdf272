#include "kit/system/session_log.h"

#include <gtest/gtest.h>
#include <stdlib.h>

#include <filesystem>
#include <fstream>
#include <sstream>

namespace lex::sys {
namespace {

std::vector<std::string> LinesOf(const std::string& path) {
  std::ifstream in(path);
  std::vector<std::string> lines;
  for (std::string line; std::getline(in, line);) lines.push_back(line);
  return lines;
}

// Two nodes append to one file: what was there stays, every line is whole
// and stamped with the writer's process.
TEST(FileSessionLog, NodesShareOneFileLineByLine) {
  char tmpl[] = "/tmp/lexlogXXXXXX";
  ASSERT_NE(mkdtemp(tmpl), nullptr);
  const std::string path = std::string(tmpl) + "/lexorium.log";
  std::ofstream(path) << "kept from before\n";
  std::string error;
  auto node1 = FileSessionLog::Open(path, error);
  auto node2 = FileSessionLog::Open(path, error);
  ASSERT_TRUE(node1 && node2) << error;
  node1->Write("session start: node 1");
  node2->Write("session start: node 2");
  node1->Write("session end: the caller left");
  auto lines = LinesOf(path);
  ASSERT_EQ(lines.size(), 4u);
  EXPECT_EQ(lines[0], "kept from before");
  const std::string stamp = " lexorium[" + std::to_string(getpid()) + "]: ";
  const char* events[] = {"session start: node 1", "session start: node 2", "session end: the caller left"};
  for (int i = 0; i < 3; ++i) {
    // "YYYY-MM-DD hh:mm:ss lexorium[pid]: event"
    ASSERT_GT(lines[i + 1].size(), 19u);
    EXPECT_EQ(lines[i + 1].substr(19), stamp + events[i]);
    EXPECT_EQ(lines[i + 1][4], '-');
    EXPECT_EQ(lines[i + 1][13], ':');
  }
  std::filesystem::remove_all(tmpl);
}

TEST(FileSessionLog, AFileThatCannotBeOpenedSaysWhyAndTheLogFallsBack) {
  std::string error;
  EXPECT_EQ(FileSessionLog::Open("/no/such/folder/lexorium.log", error), nullptr);
  EXPECT_EQ(error, "No such file or directory");
  // The door still logs somewhere (syslog) rather than stopping.
  EXPECT_NE(OpenSessionLog(std::string("/no/such/folder/lexorium.log"), nullptr), nullptr);
}

}  // namespace
}  // namespace lex::sys
