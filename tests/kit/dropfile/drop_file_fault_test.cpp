// The drop file's rewrite at closing when the disk or the BBS is against it:
// a full disk, a read-only folder or file, the file replaced by something
// that is not a file. Every kind of drop file keeps the BBS's original whole,
// no temporary file is left, and the local screen says what happened.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <string>

#include "tests/kit/dropfile/drop_file_fixture.h"
#include "tests/system/file_size_limit.h"

namespace lex {
namespace {

namespace fs = std::filesystem;

struct Kind {
  DropFileKind kind;
  const char* name;
  const char* sample;  // under examples/dropfiles
  void (*write)(DoorKit&);
};

const Kind kKinds[] = {
    {DropFileKind::kPcboard14, "PCBOARD.SYS", "remote/PCBOARD.SYS", WritePcboardSys14},
    {DropFileKind::kPcboard12Com1, "PCBOARD.SYS", "pcb12/PCBOARD.SYS", WritePcboardSys12},
    {DropFileKind::kDoorSys, "DOOR.SYS", "remote/DOOR.SYS", WriteDoorSys},
    {DropFileKind::kCallInfo, "CALLINFO.BBS", "remote/CALLINFO.BBS", WriteCallInfo},
    {DropFileKind::kDorInfo, "DORINFO1.DEF", "remote/DORINFO1.DEF", WriteDorInfo},
};

// A board folder holding the sample drop file of a kind, and a session of
// that kind whose closing writes it back.
struct Board {
  testing::ScratchFolder folder;
  testing::KitFixture k;
  std::string path;
  std::string original;
  const Kind& kind;
  explicit Board(const Kind& kind) : path(folder.Path(kind.name)), kind(kind) {
    original = testing::Slurp(std::string(LEX_SOURCE_DIR) + "/examples/dropfiles/" + kind.sample);
    testing::Spit(path, original);
    k.kit.session.dropFilePath = path;
    k.kit.session.dropFileKind = kind.kind;
    k.kit.session.timesOn = 99;  // something the writers change
  }
  std::size_t Entries() const {
    return static_cast<std::size_t>(std::distance(fs::directory_iterator(folder.dir), {}));
  }
  // Writes the drop file back; false (and a test failure) when that ended the program.
  bool Write() {
    bool ended = k.Ends([&] { kind.write(k.kit); });
    EXPECT_FALSE(ended) << DropFileWord(kind.kind);
    return !ended;
  }
  bool Says(const std::string& text, int attribute = 0x0C) const {
    auto shown = testing::FindShown(k, text);
    return shown.row != 0 && shown.attribute == attribute;
  }
};

// Whatever the sample held, the writer changes it (so a kept original shows a
// rewrite that did not happen, not one that wrote the same bytes).
TEST(DropFileFaults, WritersChangeTheSamples) {
  for (const auto& kind : kKinds) {
    Board board(kind);
    ASSERT_TRUE(board.Write());
    EXPECT_NE(testing::Slurp(board.path), board.original) << DropFileWord(kind.kind);
  }
}

TEST(DropFileFaults, FullDiskLeavesEveryKindWhole) {
  for (const auto& kind : kKinds) {
    Board board(kind);
    const std::size_t entries = board.Entries();
    {
      testing::FileSizeLimit limit(16);  // the temporary file cannot be written
      board.Write();
    }
    EXPECT_EQ(testing::Slurp(board.path), board.original) << DropFileWord(kind.kind);
    EXPECT_EQ(board.Entries(), entries) << DropFileWord(kind.kind);
    EXPECT_TRUE(board.Says("Could not rewrite ( " + board.path + " ): cannot write"))
        << DropFileWord(kind.kind) << board.k.MainText();
  }
}

// The BBS replaced the drop file while the door ran with something that is
// not a file: that is left alone, and the sysop is told.
TEST(DropFileFaults, ReplacedByWhatIsNotAFile) {
  struct Replacement {
    const char* what;
    void (*make)(const std::string& path);
  } replacements[] = {
      {"a folder", [](const std::string& path) { fs::create_directory(path); }},
      {"a named pipe", [](const std::string& path) { ASSERT_EQ(mkfifo(path.c_str(), 0644), 0); }},
      {"a link to nothing", [](const std::string& path) { fs::create_symlink(path + ".gone", path); }},
  };
  for (const auto& kind : kKinds) {
    for (const auto& r : replacements) {
      Board board(kind);
      fs::remove(board.path);
      r.make(board.path);
      const auto type = fs::symlink_status(board.path).type();
      board.Write();
      EXPECT_EQ(fs::symlink_status(board.path).type(), type) << DropFileWord(kind.kind) << ", " << r.what;
      EXPECT_TRUE(board.Says("Could not read ( " + board.path + " )! It was not rewritten."))
          << DropFileWord(kind.kind) << ", " << r.what << "\n"
          << board.k.MainText();
    }
  }
}

// Runs `body` in a child process without root's power to write anywhere, as a
// BBS's door user would be; returns false when that cannot be arranged.
bool AsUnprivileged(const std::function<void()>& body) {
  pid_t pid = fork();
  if (pid < 0) return false;
  if (pid == 0) {
    if (geteuid() == 0 && (setgid(65534) != 0 || setuid(65534) != 0)) _exit(2);
    body();
    _exit(0);
  }
  int status = 0;
  waitpid(pid, &status, 0);
  return WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

// A folder the door may not write in (no new file can be made there): the
// drop file it may write is rewritten in place. A drop file the door may not
// write: the original stays, the reason shows.
TEST(DropFileFaults, ReadOnlyFolderRewritesInPlaceAndReadOnlyFileLeavesTheOriginal) {
  struct Case {
    const char* what;
    mode_t folderMode, fileMode;
    const char* reason;  // null: rewritten
  } cases[] = {
      {"read-only folder", 0555, 0666, nullptr},
      {"read-only file", 0777, 0444, "Permission denied"},
  };
  for (const auto& kind : kKinds) {
    for (const auto& c : cases) {
      Board board(kind);
      chmod(board.path.c_str(), c.fileMode);
      chmod(board.folder.dir.c_str(), c.folderMode);
      const std::size_t entries = board.Entries();
      // The child reports what its screen said through a pipe.
      int report[2];
      ASSERT_EQ(pipe(report), 0);
      bool ran = AsUnprivileged([&] {
        close(report[0]);
        bool ended = board.k.Ends([&] { kind.write(board.k.kit); });
        std::string shown = (ended ? "ended\n" : "") + board.k.MainText();
        if (write(report[1], shown.data(), shown.size()) != static_cast<ssize_t>(shown.size())) _exit(3);
      });
      close(report[1]);
      std::string shown;
      char buf[4096];
      for (ssize_t n; (n = read(report[0], buf, sizeof buf)) > 0;)
        shown.append(buf, static_cast<std::size_t>(n));
      close(report[0]);
      std::erase(shown, '\n');  // the message wraps over rows
      chmod(board.folder.dir.c_str(), 0700);
      if (!ran) GTEST_SKIP() << "cannot run without root's rights here";
      EXPECT_EQ(board.Entries(), entries) << DropFileWord(kind.kind) << ", " << c.what;
      EXPECT_EQ(shown.rfind("ended", 0), std::string::npos) << DropFileWord(kind.kind) << ", " << c.what;
      if (!c.reason) {
        EXPECT_NE(testing::Slurp(board.path), board.original) << DropFileWord(kind.kind) << ", " << c.what;
        EXPECT_EQ(shown.find("Could not rewrite"), std::string::npos) << DropFileWord(kind.kind) << "\n"
                                                                      << shown;
        continue;
      }
      EXPECT_EQ(testing::Slurp(board.path), board.original) << DropFileWord(kind.kind) << ", " << c.what;
      EXPECT_NE(shown.find("Could not rewrite ( " + board.path + " ): "), std::string::npos)
          << DropFileWord(kind.kind) << ", " << c.what << "\n"
          << shown;
      EXPECT_NE(shown.find(c.reason), std::string::npos) << DropFileWord(kind.kind) << ", " << c.what << "\n"
                                                         << shown;
    }
  }
}

}  // namespace
}  // namespace lex
