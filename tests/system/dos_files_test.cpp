/*
 * Tests DOS-style file helpers against a scratch folder of mixed-case names. They cover
 * FindFirst's wildcard matching and result codes, FileExists, and HostPath's case-insensitive,
 * component-by-component resolution. TextFile and ReadTextLines are checked on splitting lines at
 * CRLF or LF and stopping at CTRL-Z, including lines split across reads. ReplaceFile is checked on
 * rewriting a file whole while keeping mode, owner and links and leaving no temporary name. Tests
 * that lower limits or change identity do so in a forked child, so the test process keeps its own.
 */
#include "kit/system/dos_files.h"

#include <fcntl.h>
#include <grp.h>
#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "tests/system/file_size_limit.h"

namespace lex::sys {
namespace {

namespace fs = std::filesystem;

// Binary, so CR, LF, NUL and CTRL-Z bytes come back exactly as stored; a missing file reads as an
// empty string.
std::string Slurp(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

// Binary output keeps line ends and NUL bytes unchanged, and an existing file is overwritten.
void Spit(const std::string& path, const std::string& content) {
  std::ofstream out(path, std::ios::binary);
  out << content;
}

// A scratch folder of files named the way a BBS and a Linux sysop would name them.
class DosFiles : public ::testing::Test {
 protected:
  // mkdtemp fills in the X's with a unique name; the names mix lower case, upper case, no
  // extension and a leading dot, and the folder is "Sub", so every lookup below must ignore case.
  void SetUp() override {
    char tmpl[] = "/tmp/lexsys.XXXXXX";
    ASSERT_NE(mkdtemp(tmpl), nullptr);
    dir = tmpl;
    for (const char* name :
         {"door.cfg", "NEWSG", "readme.txt", "ARTICLE1.TXT", "ART2.TXT", "noext", ".hidden"})
      Spit(dir + "/" + name, name);
    fs::create_directory(dir + "/Sub");
    Spit(dir + "/Sub/inner.dat", "x");
  }
  // remove_all also takes the files and folders that individual tests add.
  void TearDown() override { fs::remove_all(dir); }

  std::string dir;
};

// A name that matches nothing gives kDosFileNotFound, a wildcard that matches nothing gives
// kDosNoMoreFiles, and a missing folder component, a file or wildcard used as a folder, or a
// trailing separator gives kDosPathNotFound. Mask 0 finds neither the folder nor the dot file, and
// mask 2 admits the dot file. The first match is in byte order: "*.TXT" gives ART2.TXT because '2'
// (0x32) sorts before 'I' (0x49) in ARTICLE1.TXT.
TEST_F(DosFiles, FindFirstFollowsDosWildcardRulesAndCodes) {
  struct Case {
    std::string name;
    int mask;
    int code;
    std::string found;
  } cases[] = {
      {"door.cfg", 63, kDosOk, "door.cfg"},
      {"DOOR.CFG", 63, kDosOk, "door.cfg"},
      {"DOOR.CFG   ", 63, kDosOk, "door.cfg"},
      {"NEWSG.", 63, kDosOk, "NEWSG"},
      {"newsg", 63, kDosOk, "NEWSG"},
      {"*.TXT", 63, kDosOk, "ART2.TXT"},
      {"*.txt", 63, kDosOk, "ART2.TXT"},
      {"ARTICLE?.TXT", 63, kDosOk, "ARTICLE1.TXT"},
      {"ART?.TXT", 63, kDosOk, "ART2.TXT"},
      {"ART2?.TXT", 63, kDosOk, "ART2.TXT"},  // ? takes nothing at the end
      {"AR?.TXT", 63, kDosNoMoreFiles, ""},
      {"A*.*", 63, kDosOk, "ART2.TXT"},
      {"R*Q.TXT", 63, kDosOk, "readme.txt"},  // after * the rest of the name is ignored
      {"*.CF?", 63, kDosOk, "door.cfg"},
      {"*", 63, kDosOk, "NEWSG"},  // no extension in the pattern: names without one
      {"NOEXT.*", 63, kDosOk, "noext"},
      {"*.XYZ", 63, kDosNoMoreFiles, ""},
      {"MISSING.TXT", 63, kDosFileNotFound, ""},
      {"SUB", 63, kDosOk, "Sub"},
      {"SUB", 0, kDosFileNotFound, ""},
      {"S*", 0, kDosNoMoreFiles, ""},
      {"SUB\\INNER.DAT", 63, kDosOk, "inner.dat"},
      {"sub/*.DAT", 63, kDosOk, "inner.dat"},
      {"SUB.\\INNER.DAT", 63, kDosOk, "inner.dat"},
      {".hidden", 0, kDosFileNotFound, ""},
      {".HIDDEN", 2, kDosOk, ".hidden"},
      {"NOPE\\X.TXT", 63, kDosPathNotFound, ""},
      {"NOPE\\*.*", 63, kDosPathNotFound, ""},
      {"*\\INNER.DAT", 63, kDosPathNotFound, ""},
      {"door.cfg\\X.TXT", 63, kDosPathNotFound, ""},
      {"SUB\\", 63, kDosPathNotFound, ""},
  };
  for (const auto& c : cases) {
    // The sentinel is only compared when the call succeeds.
    std::string found = "untouched";
    EXPECT_EQ(FindFirst(dir + "/" + c.name, c.mask, &found), c.code) << c.name;
    if (c.code == kDosOk) {
      EXPECT_EQ(found, c.found) << c.name;
    }
  }
  // An empty name is reported as a missing file, not as a missing path.
  EXPECT_EQ(FindFirst("", 63), kDosFileNotFound);
}

TEST_F(DosFiles, FileExistsCountsFoldersAndWildcardsButNotMissingFolders) {
  // Found is -1 and not found is 0, whether the name is a file, a folder, a wildcard or the
  // scratch folder itself.
  EXPECT_EQ(FileExists(dir + "/DOOR.CFG"), -1);
  EXPECT_EQ(FileExists(dir + "/SUB"), -1);
  EXPECT_EQ(FileExists(dir), -1);
  EXPECT_EQ(FileExists(dir + "/*.TXT"), -1);
  EXPECT_EQ(FileExists(dir + "/NEWSG."), -1);
  EXPECT_EQ(FileExists(dir + "/NONE.CFG"), 0);
  EXPECT_EQ(FileExists(dir + "/*.XYZ"), 0);
  EXPECT_EQ(FileExists(dir + "/NOPE/DOOR.CFG"), 0);  // DOS says 3 here; the folder is simply not there
  EXPECT_EQ(FileExists(dir + "/NOPE/*.*"), 0);
}

// An exact-case match is preferred; otherwise the first name in byte order wins, so "dup" finds
// "DUP" because 'U' (0x55) sorts before 'u' (0x75).
TEST_F(DosFiles, ExactNameWinsOverOthersThatDifferOnlyInCase) {
  Spit(dir + "/Dup", "mixed");
  Spit(dir + "/DUP", "upper");
  std::string found;
  EXPECT_EQ(FindFirst(dir + "/Dup", 63, &found), kDosOk);
  EXPECT_EQ(found, "Dup");
  EXPECT_EQ(FindFirst(dir + "/dup", 63, &found), kDosOk);
  EXPECT_EQ(found, "DUP");  // the first in name order
  EXPECT_EQ(HostPath(dir + "/dup"), dir + "/DUP");
}

// Each component is matched without regard to case, trailing blanks and a trailing dot are
// dropped, and backslashes become slashes. A leading drive letter is dropped when the rest
// resolves. Once a component is missing, it and everything after it are kept as typed.
TEST_F(DosFiles, HostPathMatchesEachComponentAndKeepsWhatDoesNotExist) {
  struct Case {
    std::string name, path;
  } cases[] = {
      {dir + "/DOOR.CFG", dir + "/door.cfg"},
      {dir + "\\SUB\\INNER.DAT  ", dir + "/Sub/inner.dat"},
      {dir + "/SUB/NEW.TXT", dir + "/Sub/NEW.TXT"},  // a file to create in an existing folder
      {dir + "/NEWSG.", dir + "/NEWSG"},
      {dir + "/NOPE/SUB/X", dir + "/NOPE/SUB/X"},
      {"C:" + dir + "\\SUB\\INNER.DAT", dir + "/Sub/inner.dat"},  // drive letter means nothing here
      {"c:" + dir + "/SUB/NEW.TXT", dir + "/Sub/NEW.TXT"},
      {"C:\\NOWHERE\\FILE", "C:/NOWHERE/FILE"},  // nothing resolves: kept as given
  };
  for (const auto& c : cases) EXPECT_EQ(HostPath(c.name), c.path) << c.name;
}

TEST_F(DosFiles, RelativeNamesResolveFromTheCurrentFolder) {
  std::string back = fs::current_path();
  fs::current_path(dir);
  // Relative names resolve against the working directory and stay relative in the result.
  EXPECT_EQ(HostPath("SUB\\INNER.DAT"), "Sub/inner.dat");
  EXPECT_EQ(HostPath("DOOR.CFG "), "door.cfg");
  EXPECT_EQ(HostPath("C:README.TXT"), "readme.txt");
  std::string found;
  EXPECT_EQ(FindFirst("*.CFG", 63, &found), kDosOk);
  EXPECT_EQ(found, "door.cfg");
  EXPECT_EQ(FindFirst("C:DOOR.CFG", 63, &found), kDosOk);
  EXPECT_EQ(FileExists("sub\\inner.dat"), -1);
  // FileExists does not search subfolders for a bare name.
  EXPECT_EQ(FileExists("inner.dat"), 0);
  fs::current_path(back);
}

// A lone CR stays inside a line, while a CR right at the end of the file is dropped with no LF
// after it. CTRL-Z ends the file even in the middle of a line, and a NUL byte is ordinary text.
// The file is written as t.txt and read as T.TXT, which also exercises the case-insensitive
// lookup.
TEST_F(DosFiles, TextFileEndsLinesAtCrLfOrLfAndStopsAtCtrlZ) {
  struct Case {
    std::string bytes;
    std::vector<std::string> lines;
  } cases[] = {
      {"", {}},
      {"A\r\nB\r\n", {"A", "B"}},
      {"A\nB\n", {"A", "B"}},
      {"A\r\nB", {"A", "B"}},
      {"C\rD\r\n\r\nE", {"C\rD", "", "E"}},
      {"A\r\nB\x1a"
       "C\r\n",
       {"A", "B"}},
      {"\x1a"
       "A\r\n",
       {}},
      {"A\r\n\x1a", {"A"}},
      {"A\r", {"A"}},
      {"\n\n", {"", ""}},
      {std::string("N\0L\r\n", 5), {std::string("N\0L", 3)}},
  };
  for (const auto& c : cases) {
    Spit(dir + "/t.txt", c.bytes);
    auto lines = ReadTextLines(dir + "/T.TXT");
    ASSERT_TRUE(lines.has_value());
    EXPECT_EQ(*lines, c.lines) << ::testing::PrintToString(c.bytes);
  }
}

TEST_F(DosFiles, TextFileReadsLongLinesWhole) {
  std::string longLine(200'000, 'x');
  // A NUL in the middle shows that the line length does not come from a C string.
  longLine[100'000] = '\0';
  Spit(dir + "/long.txt", "first\r\n" + longLine + "\r\nlast");
  auto file = TextFile::Open(dir + "/LONG.TXT");
  ASSERT_TRUE(file.has_value());
  std::string line;
  ASSERT_TRUE(file->ReadLine(line));
  EXPECT_EQ(line, "first");
  EXPECT_FALSE(file->AtEnd());
  ASSERT_TRUE(file->ReadLine(line));
  EXPECT_EQ(line, longLine);
  ASSERT_TRUE(file->ReadLine(line));
  EXPECT_EQ(line, "last");
  EXPECT_TRUE(file->AtEnd());
  // Past the end, ReadLine returns false and leaves the line empty.
  EXPECT_FALSE(file->ReadLine(line));
  EXPECT_EQ(line, "");
}

// Files read in pieces: lines of every length, line ends split across two
// reads (a CR in one, its LF in the next) and a CTRL-Z far in come out as a
// plain split of the whole text gives them.
TEST_F(DosFiles, TextFileLinesAcrossReadsAreWhole) {
  // Reference split: cut at the first CTRL-Z, split at each LF and drop one CR before it. A last
  // line without LF is kept, and a final LF adds no empty line.
  auto expectedLines = [](std::string_view text) {
    std::vector<std::string> lines;
    text = text.substr(0, text.find('\x1a'));
    while (!text.empty()) {
      const std::size_t end = std::min(text.find('\n'), text.size());
      std::string line(text.substr(0, end));
      if (!line.empty() && line.back() == '\r') line.pop_back();
      lines.push_back(line);
      text.remove_prefix(std::min(end + 1, text.size()));
    }
    return lines;
  };
  // A fixed seed makes every run build the same text; the shift drops the low bits, whose cycles
  // are short in this kind of generator.
  uint32_t seed = 12345;
  auto next = [&seed](uint32_t below) {
    seed = seed * 1664525 + 1013904223;
    return (seed >> 8) % below;
  };
  for (int round = 0; round < 6; ++round) {
    std::string text;
    while (text.size() < 300'000) {
      // About one line in four is up to 70,000 bytes, long enough to span reads; the rest are
      // under 120.
      const uint32_t length = next(4) == 0 ? next(70'000) : next(120);
      for (uint32_t i = 0; i < length; ++i) text += static_cast<char>('a' + next(26));
      text += next(3) == 0 ? "\n" : "\r\n";
    }
    // Odd rounds put a CTRL-Z near the end, for example at size − 999 in round 1, so the lines
    // after it must not appear.
    if (round % 2 == 1) text[text.size() - 1000 + round] = '\x1a';
    // If the text ended in CRLF this leaves a bare CR at the end, which the reference split also
    // drops.
    if (round == 4) text.pop_back();  // no line end at the end
    Spit(dir + "/pieces.txt", text);
    SCOPED_TRACE(round);
    auto lines = ReadTextLines(dir + "/PIECES.TXT");
    ASSERT_TRUE(lines.has_value());
    EXPECT_EQ(*lines, expectedLines(text));

    auto file = TextFile::Open(dir + "/PIECES.TXT");
    ASSERT_TRUE(file.has_value());
    std::string_view seen;
    std::size_t count = 0;
    // The string_view overload is checked against the copied lines; each view is compared before
    // the next read.
    while (file->ReadLine(seen)) {
      ASSERT_LT(count, lines->size());
      ASSERT_EQ(seen, (*lines)[count]) << "line " << count;
      ++count;
    }
    EXPECT_EQ(count, lines->size());
    EXPECT_TRUE(file->AtEnd());
  }
}

// The reasons expected are the system's own error texts, and "not a regular file" covers both a
// folder and a FIFO.
TEST_F(DosFiles, TextFileOpenRefusesWhatIsNotAFileAndSaysWhy) {
  const std::string fifo = dir + "/PIPE", locked = dir + "/LOCKED.TXT";
  ASSERT_EQ(mkfifo(fifo.c_str(), 0644), 0);
  Spit(locked, "secret\r\n");
  ASSERT_EQ(chmod(locked.c_str(), 0), 0);
  // Root can read a mode-0 file, so that case is skipped under root.
  const bool root = geteuid() == 0;  // root reads a file of mode 0 all the same
  struct Case {
    std::string name;
    std::string why;
  };
  const Case cases[] = {
      {dir + "/MISSING.TXT", "No such file or directory"},
      {dir + "/NOPE/X.TXT", "No such file or directory"},
      {dir + "/SUB", "not a regular file"},
      {fifo, "not a regular file"},
      {locked, "Permission denied"},
  };
  for (const auto& c : cases) {
    if (root && c.name == locked) continue;
    SCOPED_TRACE(c.name);
    std::string why;
    EXPECT_FALSE(TextFile::Open(c.name, &why).has_value());
    EXPECT_EQ(why, c.why);
    why.clear();
    EXPECT_FALSE(ReadTextLines(c.name, &why).has_value());
    EXPECT_EQ(why, c.why);
  }
}

// No descriptor left: the system's reason, not "missing".
TEST_F(DosFiles, TextFileOpenOutOfDescriptorsSaysSo) {
  // Lowering the descriptor limit and using up descriptors happens only in the child, leaving the
  // test process untouched.
  pid_t child = fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    // Every descriptor the child may have is taken before the open.
    rlimit limit{};
    getrlimit(RLIMIT_NOFILE, &limit);
    // A soft limit of 16 is run out of quickly by the loop below.
    limit.rlim_cur = 16;
    if (setrlimit(RLIMIT_NOFILE, &limit) != 0) _exit(2);
    while (open("/dev/null", O_RDONLY) >= 0) {
    }
    std::string why;
    const bool opened = TextFile::Open(dir + "/door.cfg", &why).has_value();
    // _exit ends the child without running the test framework's exit handlers or destructors, and
    // the status carries the verdict: 0 only for a refused open with the expected reason.
    _exit(!opened && why == "Too many open files" ? 0 : 1);
  }
  int status = 0;
  ASSERT_EQ(waitpid(child, &status, 0), child);
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 0);
}

// Sorted so that two listings compare equal whatever order the directory returns them in.
std::vector<std::string> FolderNames(const std::string& dir) {
  std::vector<std::string> names;
  for (const auto& e : fs::directory_iterator(dir)) names.push_back(e.path().filename());
  std::sort(names.begin(), names.end());
  return names;
}

TEST_F(DosFiles, ReplaceFileKeepsModeAndLeavesNoTemporaryFile) {
  std::string path = dir + "/DOOR.SYS";
  Spit(path, "old\r\n");
  chmod(path.c_str(), 0640);
  auto before = FolderNames(dir);
  std::string error;
  ASSERT_TRUE(ReplaceFile(path, "new\r\ncontent\r\n", &error)) << error;
  EXPECT_EQ(Slurp(path), "new\r\ncontent\r\n");
  struct stat st {};
  ASSERT_EQ(stat(path.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 07777, 0640u);
  // An unchanged listing shows that no temporary file was left next to the target.
  EXPECT_EQ(FolderNames(dir), before);
}

TEST_F(DosFiles, ReplaceFileWritesThroughASymbolicLink) {
  std::string real = dir + "/Sub/real.sys";
  Spit(real, "old");
  fs::create_symlink(real, dir + "/link.sys");
  std::string error;
  ASSERT_TRUE(ReplaceFile(dir + "/link.sys", "new", &error)) << error;
  // The link is still a link, and the new content went to its target.
  EXPECT_TRUE(fs::is_symlink(dir + "/link.sys"));
  EXPECT_EQ(Slurp(real), "new");
}

TEST_F(DosFiles, ReplaceFileFailureLeavesTheOriginal) {
  std::string error;
  // A missing folder is neither created nor treated as a file name.
  EXPECT_FALSE(ReplaceFile(dir + "/NOPE/DOOR.SYS", "x", &error));
  EXPECT_NE(error, "");
  EXPECT_FALSE(fs::exists(dir + "/NOPE"));

  error.clear();
  EXPECT_FALSE(ReplaceFile(dir + "/Sub", "x", &error));
  EXPECT_NE(error, "");
  EXPECT_TRUE(fs::is_directory(dir + "/Sub"));

  // A write that fails halfway (the file-size limit stands in for a full disk).
  std::string path = dir + "/PCBOARD.SYS";
  Spit(path, "original");
  auto before = FolderNames(dir);
  bool replaced;
  {
    // The limit applies only inside this block, so the checks after it run without it.
    testing::FileSizeLimit limit(16);
    error.clear();
    replaced = ReplaceFile(path, std::string(4096, 'z'), &error);
  }
  EXPECT_FALSE(replaced);
  EXPECT_NE(error, "");
  EXPECT_EQ(Slurp(path), "original");
  EXPECT_EQ(FolderNames(dir), before);
}

// Runs `body` in a child process as user `uid`, group `gid`; its exit status
// (or 128 + the signal that ended it).
int AsUser(uid_t uid, gid_t gid, const std::function<int()>& body) {
  pid_t child = fork();
  if (child == 0) {
    // Groups are dropped and the group set before setuid, because once the user is no longer root,
    // setgid would fail. Exit 100 marks a failed identity change.
    if (setgroups(0, nullptr) != 0 || setgid(gid) != 0 || setuid(uid) != 0) _exit(100);
    _exit(body());
  }
  int status = 0;
  waitpid(child, &status, 0);
  // A signalled child is reported as 128 plus the signal number.
  return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
}

// The board's file stays the board's when a door of another user writes it
// back: through its group, or in a folder where the door may create nothing,
// the file is rewritten in place (and says so); elsewhere owner and mode stay.
TEST_F(DosFiles, ReplaceFileKeepsTheBoardsOwnerGroupAndMode) {
  // Changing files to other owners needs root.
  if (geteuid() != 0) GTEST_SKIP() << "other owners need root";
  constexpr uid_t kBoard = 61001, kDoor = 61002;
  constexpr gid_t kShared = 61003;
  // inPlace marks the cases where the door does not own the file or may not create in the folder;
  // there the note must be non-empty, and in the other cases it must be empty.
  struct Case {
    const char* what;
    uid_t owner;
    gid_t group;
    mode_t fileMode, folderMode;
    uid_t doorUid;
    bool inPlace;
  } cases[] = {
      {"another owner, written through the group", kBoard, kShared, 0660, 0777, kDoor, true},
      {"a folder the door cannot write in", kDoor, kShared, 0640, 0555, kDoor, true},
      {"the door's own file, another group", kDoor, kShared, 0640, 0777, kDoor, false},
      {"root writes the board's file", kBoard, kShared, 0604, 0755, 0, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    // mkdtemp creates the folder with mode 0700, which would keep the door's user out.
    chmod(dir.c_str(), 0755);  // the door's user may come in
    const std::string folder = dir + "/board";
    fs::remove_all(folder);
    fs::create_directory(folder);
    const std::string path = folder + "/DOOR.SYS";
    // The old content is longer than the new one, so a rewrite in place must also shorten the
    // file.
    Spit(path, "old content that is longer\r\n");
    ASSERT_EQ(chown(path.c_str(), c.owner, c.group), 0);
    ASSERT_EQ(chmod(path.c_str(), c.fileMode), 0);
    ASSERT_EQ(chmod(folder.c_str(), c.folderMode), 0);
    const int status = AsUser(c.doorUid, kShared, [&] {
      std::string error, note;
      if (!ReplaceFile(path, "new\r\n", &error, &note)) return 1;
      return note.empty() == !c.inPlace ? 0 : 2;
    });
    EXPECT_EQ(status, 0) << "1: not replaced, 2: the note did not say how";
    EXPECT_EQ(Slurp(path), "new\r\n");
    struct stat st {};
    ASSERT_EQ(stat(path.c_str(), &st), 0);
    EXPECT_EQ(st.st_uid, c.owner);
    EXPECT_EQ(st.st_gid, c.group);
    EXPECT_EQ(st.st_mode & 07777, c.fileMode);
    // Only the file remains, with no temporary name beside it.
    EXPECT_EQ(FolderNames(folder), std::vector<std::string>{"DOOR.SYS"});
  }
}

// Killed between making the new file and putting it in place (here by the
// file-size limit's signal in the middle of the write): nothing is left
// behind and the board's file is as it was.
TEST_F(DosFiles, AKillDuringTheRewriteLeavesNothingBehind) {
  const std::string path = dir + "/PCBOARD.SYS";
  Spit(path, "original");
  const auto before = FolderNames(dir);
  pid_t child = fork();
  if (child == 0) {
    // With the default action, going past the size limit kills the child instead of making the
    // write fail. Core dumps are off so that nothing extra is written.
    signal(SIGXFSZ, SIG_DFL);
    rlimit noCore{0, 0};
    setrlimit(RLIMIT_CORE, &noCore);
    rlimit small{4096, 4096};
    setrlimit(RLIMIT_FSIZE, &small);
    std::string error;
    ReplaceFile(path, std::string(1 << 20, 'z'), &error);
    _exit(0);
  }
  int status = 0;
  waitpid(child, &status, 0);
  // The write of 1 MiB against a 4096-byte limit must end the child by SIGXFSZ in the middle of
  // the rewrite.
  ASSERT_TRUE(WIFSIGNALED(status)) << "the child was to be killed in the middle of the write";
  EXPECT_EQ(WTERMSIG(status), SIGXFSZ);
  EXPECT_EQ(Slurp(path), "original");
  EXPECT_EQ(FolderNames(dir), before);
}

TEST_F(DosFiles, TheNextWriteBackRemovesANameAKilledWriterLeft) {
  const std::string path = dir + "/DOOR.SYS";
  Spit(path, "original");
  pid_t gone = fork();  // a pid that names no process once reaped
  if (gone == 0) _exit(0);
  waitpid(gone, nullptr, 0);
  // A leftover name of the form "." + file + "." + pid + ".0" whose pid is gone is removed. The
  // same form with a running pid (the test's parent), another suffix, or another file's name is
  // kept.
  const std::string dead = "/.DOOR.SYS." + std::to_string(gone) + ".0";
  const std::string live = "/.DOOR.SYS." + std::to_string(getppid()) + ".0";  // a writer still running
  const std::string other = "/.DOOR.SYS." + std::to_string(gone) + ".bak";    // not a name we give
  const std::string otherFile = "/.PCBOARD.SYS." + std::to_string(gone) + ".0";
  for (const auto& name : {dead, live, other, otherFile}) Spit(dir + name, "left");
  std::string error;
  ASSERT_TRUE(ReplaceFile(path, "new", &error)) << error;
  EXPECT_EQ(Slurp(path), "new");
  EXPECT_FALSE(fs::exists(dir + dead));
  for (const auto& name : {live, other, otherFile}) EXPECT_TRUE(fs::exists(dir + name)) << name;
}

}  // namespace
}  // namespace lex::sys
