// Display files that are there when looked for but cannot be shown, or that
// go away while they are shown: the caller gets the file-not-found message or
// the rest of what could be read, and the door goes on.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <string>
#include <vector>

#include "kit/output/display_file.h"
#include "kit/output/output.h"
#include "tests/kit/dropfile/drop_file_fixture.h"
#include "tests/kit/output/output_fixture.h"

namespace lex {
namespace {

namespace fs = std::filesystem;
using testing::kMoreRow;
using testing::kPressRow;

constexpr char kNotFound[] = "File not found - Please report to sysop!";

// "Line 0001" to "Line NNNN".
std::vector<std::string> NumberedLines(int count) {
  std::vector<std::string> lines;
  for (int i = 1; i <= count; ++i) {
    std::string number = std::to_string(i);
    lines.push_back("Line " + std::string(4 - number.size(), '0') + number);
  }
  return lines;
}

struct DisplayFaultTest : ::testing::Test, testing::OutputFixture {
  testing::ScratchFolder folder;
};

// Each of these has a directory entry, so the look-up finds it, but none can be
// read as a text file: a link to nothing, a link loop, a named pipe (whose
// opening would wait for a writer for ever) and an endless device.
TEST_F(DisplayFaultTest, FoundButNotReadableGivesTheFileNotFoundMessage) {
  const std::string dangling = folder.Path("DANGLING"), loop = folder.Path("LOOP"),
                    pipe = folder.Path("PIPE"), device = folder.Path("ZERO");
  fs::create_symlink(folder.Path("GONE"), dangling);
  fs::create_symlink(loop, loop);
  ASSERT_EQ(mkfifo(pipe.c_str(), 0644), 0);
  fs::create_symlink("/dev/zero", device);
  testing::RecordedLog log;
  kit.log = &log;
  // The caller sees the kit's words; the sysop's log has the reason.
  const std::pair<std::string, std::string> cases[] = {{dangling, "No such file or directory"},
                                                       {loop, "Too many levels of symbolic links"},
                                                       {pipe, "not a regular file"},
                                                       {device, "not a regular file"}};
  for (const auto& [path, why] : cases) {
    SCOPED_TRACE(path);
    ClearScreen(kit);
    prompted.clear();
    log.events.clear();
    AnswerPrompts({"\r"});
    ShowFile(kit, path, FileVariant::kAsNamed, Paging::kPaged, AtEnd::kPressAnyKey);
    EXPECT_EQ(TrimmedRow(1), kNotFound);
    EXPECT_EQ(prompted, (std::vector<Prompted>{{kPressRow, kNotFound}}));
    EXPECT_EQ(log.events, std::vector<std::string>{"cannot show " + path + ": " + why});
  }
}

// The file goes away, is cut short or is replaced while its first page waits
// at the More prompt. What the door has open is read on (a removed or
// replaced file stays readable while open); a file cut short ends early, at
// most what was already read ahead. Either way the prompt at the end follows.
TEST_F(DisplayFaultTest, FileChangedWhileShownEndsWhereItCanBeRead) {
  constexpr int kLines = 5000;  // far more than is read ahead
  struct Case {
    const char* what;
    std::function<void(const std::string& path)> change;
    bool readToTheEnd;
  } cases[] = {
      {"removed", [](const std::string& path) { fs::remove(path); }, true},
      {"cut to nothing", [](const std::string& path) { fs::resize_file(path, 0); }, false},
      {"cut in the middle of a line", [](const std::string& path) { fs::resize_file(path, 1000 * 11 + 4); },
       false},
      {"replaced by another file",
       [this](const std::string& path) {
         testing::Spit(folder.Path("NEW"), "replacement\r\n");
         fs::rename(folder.Path("NEW"), path);
       },
       true},
      {"replaced by a folder",
       [](const std::string& path) {
         fs::remove(path);
         fs::create_directory(path);
       },
       true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    const std::string path = folder.Path("ARTICLE.TXT");
    fs::remove_all(path);
    testing::Spit(path, testing::Joined(NumberedLines(kLines)));
    ClearScreen(kit);
    prompted.clear();
    bool changed = false;
    everyWait = [&] {
      if (!changed && TrimmedRow(CursorRow()) == kMoreRow) {
        changed = true;
        c.change(path);
      }
    };
    AnswerPrompts({"C", "\r"});
    ShowFile(kit, path, FileVariant::kAsNamed, Paging::kPaged, AtEnd::kPressAnyKey);
    everyWait = nullptr;
    EXPECT_TRUE(changed);
    ASSERT_EQ(prompted.size(), 2u);
    EXPECT_EQ(prompted[0], (Prompted{kMoreRow, "Line 0024"}));
    EXPECT_EQ(prompted[1].row, kPressRow);
    if (c.readToTheEnd) {
      EXPECT_EQ(prompted[1].rowAbove, NumberedLines(kLines).back());
    } else {
      // Perhaps a line cut off by the end of the read-ahead.
      EXPECT_EQ(prompted[1].rowAbove.rfind("Line", 0), 0u) << prompted[1].rowAbove;
      EXPECT_NE(prompted[1].rowAbove, NumberedLines(kLines).back());
    }
  }
}

}  // namespace
}  // namespace lex
