/*
 * Checks the session log. FileSessionLog appends stamped lines to a file that several openers
 * share. OpenSessionLog chooses where the log goes: the file named by the option, else the
 * environment's file, else syslog with a fallback file. A {node} in the name delays opening until
 * the node is known. Errors and notices are checked word for word, since the sysop reads them.
 * Each test works in its own temporary folder, and LogPlaces points the syslog socket and the
 * fallback file into that folder.
 */
#include "kit/system/session_log.h"

#include <gtest/gtest.h>
#include <stdlib.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <sstream>

namespace lex::sys {
namespace {

// Returns the file's lines without their newlines. A missing file gives an empty list.
std::vector<std::string> LinesOf(const std::string& path) {
  std::ifstream in(path);
  std::vector<std::string> lines;
  for (std::string line; std::getline(in, line);) lines.push_back(line);
  return lines;
}

// Two nodes append to one file: what was there stays, every line is whole
// and stamped with the writer's process.
TEST(FileSessionLog, NodesShareOneFileLineByLine) {
  // mkdtemp replaces the XXXXXX in place, so tmpl afterwards names the created folder.
  char tmpl[] = "/tmp/lexlogXXXXXX";
  ASSERT_NE(mkdtemp(tmpl), nullptr);
  const std::string path = std::string(tmpl) + "/lexorium.log";
  // Text already in the file shows that Open appends rather than truncating.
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
  // Both openers run in this process, so every line carries the same pid whichever opener wrote
  // it.
  const std::string stamp = " lexorium[" + std::to_string(getpid()) + "]: ";
  const char* events[] = {"session start: node 1", "session start: node 2", "session end: the caller left"};
  for (int i = 0; i < 3; ++i) {
    // "YYYY-MM-DD hh:mm:ss lexorium[pid]: event"
    ASSERT_GT(lines[i + 1].size(), 19u);
    // The first 19 characters are the "YYYY-MM-DD hh:mm:ss" stamp. The checks at offsets 4 and 13
    // confirm its shape without fixing the time.
    EXPECT_EQ(lines[i + 1].substr(19), stamp + events[i]);
    EXPECT_EQ(lines[i + 1][4], '-');
    EXPECT_EQ(lines[i + 1][13], ':');
  }
  std::filesystem::remove_all(tmpl);
}

// Creates a new folder under /tmp and deletes it, with its contents, when it goes out of scope.
struct TempFolder {
  TempFolder() {
    char tmpl[] = "/tmp/lexlogXXXXXX";
    if (mkdtemp(tmpl)) path = tmpl;
  }
  ~TempFolder() { std::filesystem::remove_all(path); }
  std::string path;
};

// A file the sysop named is where the log goes, or nowhere: never silently elsewhere.
TEST(OpenSessionLog, ANamedFileThatCannotBeOpenedIsAnError) {
  std::string error;
  // Open reports a failure as the system's error text alone. OpenSessionLog wraps that text and
  // names where the path came from: LOG: for the option, DOOR_LOG= for the environment.
  EXPECT_EQ(FileSessionLog::Open("/no/such/folder/lexorium.log", error), nullptr);
  EXPECT_EQ(error, "No such file or directory");
  // When both are given, the option is used, so an unusable option path is an error even though an
  // environment path was offered.
  auto fromOption = OpenSessionLog(std::string("/no/such/folder/lexorium.log"), "/tmp/other.log");
  EXPECT_EQ(fromOption.log, nullptr);
  EXPECT_EQ(fromOption.error,
            "The session log file ( LOG:/no/such/folder/lexorium.log ) cannot be opened: No such file or "
            "directory");
  auto fromEnvironment = OpenSessionLog(std::nullopt, "/no/such/folder/lexorium.log");
  EXPECT_EQ(fromEnvironment.log, nullptr);
  EXPECT_NE(fromEnvironment.error.find("( DOOR_LOG=/no/such/folder/lexorium.log )"), std::string::npos)
      << fromEnvironment.error;
}

// One LOG: for every node: each node's lines go to its own file, those
// written before the drop file was read included.
TEST(OpenSessionLog, NodePlaceholderOpensTheNodesFileOnceTheNodeIsKnown) {
  TempFolder folder;
  const std::string pattern = folder.path + "/node{node}.log";
  // A pattern with {node} opens nothing yet. Lines written before NodeKnown are held, then written
  // in order to that node's file, and no file is created under the pattern's own name.
  auto opened = OpenSessionLog(pattern, nullptr);
  ASSERT_TRUE(opened.log) << opened.error;
  opened.log->Write("early");
  EXPECT_FALSE(std::filesystem::exists(folder.path + "/node{node}.log"));
  // NodeKnown returns an empty string on success and the error text otherwise.
  EXPECT_EQ(opened.log->NodeKnown(7), "");
  opened.log->Write("late");
  auto lines = LinesOf(folder.path + "/node7.log");
  ASSERT_EQ(lines.size(), 2u);
  EXPECT_TRUE(lines[0].ends_with("]: early")) << lines[0];
  EXPECT_TRUE(lines[1].ends_with("]: late")) << lines[1];

  // A start-up that ends before the node is known still leaves its lines, as node 0's.
  OpenSessionLog(pattern, nullptr).log->Write("start-up failed: no drop file");
  // The log returned by the line above was a temporary and is gone by here. No node was ever
  // given, so its held line went to node 0's file.
  lines = LinesOf(folder.path + "/node0.log");
  ASSERT_EQ(lines.size(), 1u);
  EXPECT_TRUE(lines[0].ends_with("]: start-up failed: no drop file")) << lines[0];

  // A path that cannot be written still opens, because nothing is opened until the node is known.
  // The error comes from NodeKnown instead, with the node number put into the path.
  auto unwritable = OpenSessionLog("/no/such/folder/{node}.log", nullptr);
  ASSERT_TRUE(unwritable.log);
  EXPECT_EQ(unwritable.log->NodeKnown(3),
            "The session log file ( /no/such/folder/3.log ) cannot be opened: No such file or directory");
}

// With no syslog daemon the lines would vanish: they go to a file in the
// door's folder instead, which says why, and the sysop is told where.
TEST(OpenSessionLog, NoSyslogDaemonFallsBackToAFileAndSaysSo) {
  // Nothing exists at the syslog socket path, so OpenSessionLog uses the fallback file. It returns
  // a notice rather than an error.
  TempFolder folder;
  LogPlaces places{.syslogSocket = folder.path + "/no-daemon", .fallbackFile = folder.path + "/lexorium.log"};
  auto opened = OpenSessionLog(std::nullopt, nullptr, places);
  ASSERT_TRUE(opened.log) << opened.error;
  EXPECT_EQ(opened.error, "");
  EXPECT_EQ(opened.notice, "The session log goes to " + places.fallbackFile + ": no syslog daemon (" +
                               places.syslogSocket + ": No such file or directory)");
  opened.log->Write("session start: node 1");
  auto lines = LinesOf(places.fallbackFile);
  // OpenSessionLog writes the first line of the fallback file itself, stating why syslog was not
  // used.
  ASSERT_EQ(lines.size(), 2u);
  EXPECT_TRUE(lines[0].ends_with("]: no syslog daemon (" + places.syslogSocket +
                                 ": No such file or directory); logging to this file instead"))
      << lines[0];
  EXPECT_TRUE(lines[1].ends_with("]: session start: node 1")) << lines[1];

  // When the fallback folder is missing as well, both failures are joined into one error and no
  // log is returned.
  places.fallbackFile = folder.path + "/missing/lexorium.log";
  auto nowhere = OpenSessionLog(std::nullopt, nullptr, places);
  EXPECT_EQ(nowhere.log, nullptr);
  EXPECT_EQ(nowhere.error, "The session log cannot be written: no syslog daemon (" + places.syslogSocket +
                               ": No such file or directory), and " + places.fallbackFile +
                               " cannot be opened: No such file or directory");
}

// A datagram socket bound at the syslog path is enough for the log to go there. No notice or error
// is given, and the fallback file is not created.
TEST(OpenSessionLog, ADaemonListeningTakesTheLog) {
  TempFolder folder;
  LogPlaces places{.syslogSocket = folder.path + "/log", .fallbackFile = folder.path + "/lexorium.log"};
  int daemon = socket(AF_UNIX, SOCK_DGRAM | SOCK_CLOEXEC, 0);
  ASSERT_GE(daemon, 0);
  sockaddr_un address{};
  address.sun_family = AF_UNIX;
  // copy leaves the last byte of the zero-filled sun_path alone, so the path stays NUL-terminated.
  places.syslogSocket.copy(address.sun_path, sizeof address.sun_path - 1);
  ASSERT_EQ(bind(daemon, reinterpret_cast<const sockaddr*>(&address), sizeof address), 0);
  auto opened = OpenSessionLog(std::nullopt, nullptr, places);
  EXPECT_TRUE(opened.log);
  EXPECT_EQ(opened.error + opened.notice, "");
  EXPECT_FALSE(std::filesystem::exists(places.fallbackFile));
  close(daemon);
}

}  // namespace
}  // namespace lex::sys
