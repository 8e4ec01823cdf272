/*
 * Checks how each drop-file reader and writer behaves when the file is missing, short, not a plain
 * file, too large, or cannot be rewritten. A table of kinds pairs each format's reader and writer
 * with content too short for that format and the shortfall the message must name. KindRun gives
 * each kind a fresh scratch folder and a kit whose session points at that file. Reader cases run
 * inside Ends and expect start-up to end with a light-red message. Writer cases expect the program
 * to carry on, the file left as it was, and the reason shown or logged. Last, the sample files are
 * read as the callers they describe.
 */
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>
#include <functional>
#include <optional>
#include <string>

#include "kit/system/dos_files.h"
#include "tests/kit/dropfile/drop_file_fixture.h"
#include "tests/system/file_size_limit.h"

namespace lex {
namespace {

using Reader = void (*)(DoorKit&, const OpenPort&);
using Writer = void (*)(DoorKit&);

// One row per format. PCBOARD.SYS appears twice because the 14.x and 12.x layouts share a file
// name but have different readers and writers.
struct Kind {
  DropFileKind kind;
  const char* name;
  Reader read;
  Writer write;
  std::string shortContent;  // one line or byte less than the format
  const char* missing;       // what the message says of it
};

// Builds count CRLF lines each holding "1", e.g. Lines(3) is "1\r\n1\r\n1\r\n". The line-based
// formats count these against the number of lines they need.
std::string Lines(int count) {
  std::string out;
  for (int i = 0; i < count; ++i) out += "1\r\n";
  return out;
}

// Each short content agrees with its missing text, e.g. Lines(12) against "12 lines, 31 needed".
// The PCBoard formats are measured in bytes and the others in lines.
const Kind kKinds[] = {
    {DropFileKind::kPcboard14, "PCBOARD.SYS", ReadPcboardSys14, WritePcboardSys14, std::string(127, ' '),
     "127 bytes, 128 needed"},
    {DropFileKind::kPcboard12Com1, "PCBOARD.SYS", ReadPcboardSys12, WritePcboardSys12, std::string(100, ' '),
     "100 bytes, 128 needed"},
    {DropFileKind::kDoorSys, "DOOR.SYS", ReadDoorSys, WriteDoorSys, Lines(12), "12 lines, 31 needed"},
    {DropFileKind::kCallInfo, "CALLINFO.BBS", ReadCallInfo, WriteCallInfo, Lines(28), "28 lines, 29 needed"},
    {DropFileKind::kDorInfo, "DORINFO1.DEF", ReadDorInfo, WriteDorInfo, Lines(11), "11 lines, 12 needed"},
};

struct KindRun {
  testing::ScratchFolder folder;
  testing::KitFixture k;
  std::string path;
  // path is built from folder in the initializer, which works because folder is declared first and
  // so is already made. The session is pointed at a file no one has written yet.
  explicit KindRun(const Kind& kind) : path(folder.Path(kind.name)) {
    k.kit.session.dropFilePath = path;
    k.kit.session.dropFileKind = kind.kind;
  }
};

TEST(DropFileReaders, MissingFileEndsStartUpInLightRed) {
  for (const auto& kind : kKinds) {
    KindRun run(kind);
    // The reader is given a callable that opens the comm port with empty arguments. Ends is true
    // when the read ended the program.
    EXPECT_TRUE(run.k.Ends([&] { kind.read(run.k.kit, [&] { OpenCommPort(run.k.kit, "", ""); }); }))
        << DropFileWord(kind.kind);
    // FindShown gives row 0 when no main-window row holds the text, which the next check catches.
    auto shown = testing::FindShown(run.k, "Could not find ( " + run.path + " )!");
    EXPECT_NE(shown.row, 0) << DropFileWord(kind.kind) << "\n" << run.k.MainText();
    EXPECT_EQ(shown.attribute, 0x0C) << DropFileWord(kind.kind);
    // A reader that finds nothing must not create the file.
    EXPECT_FALSE(std::filesystem::exists(run.path)) << DropFileWord(kind.kind);
  }
}

TEST(DropFileReaders, ShortFileEndsStartUpNamingWhatIsMissing) {
  for (const auto& kind : kKinds) {
    KindRun run(kind);
    testing::Spit(run.path, kind.shortContent);
    EXPECT_TRUE(run.k.Ends([&] { kind.read(run.k.kit, [&] { OpenCommPort(run.k.kit, "", ""); }); }))
        << DropFileWord(kind.kind);
    std::string message = "Drop file ( " + run.path + " ) is too short: " + kind.missing + "!";
    auto shown = testing::FindShown(run.k, message);
    EXPECT_NE(shown.row, 0) << DropFileWord(kind.kind) << "\n" << run.k.MainText();
    EXPECT_EQ(shown.attribute, 0x0C) << DropFileWord(kind.kind);
    // The short file is reported, not padded or truncated.
    EXPECT_EQ(testing::Slurp(run.path), kind.shortContent) << DropFileWord(kind.kind);
  }
}

// Only a plain file of a drop file's size is read, and the start-up says why
// not: a folder, an endless device, a FIFO no board writes, a file of 1 MiB
// and more (read whole, twice, it once took 715 MB).
TEST(DropFileReaders, OnlyAPlainFileOfADropFilesSizeIsRead) {
  struct Case {
    const char* what;
    std::function<std::string(const std::string& path)> make;  // the path to read
    std::string why;
  };
  // Each make builds the obstacle and returns the path the session is to read. The device case
  // ignores the scratch path and uses /dev/zero, which never ends.
  const Case cases[] = {
      {"a folder",
       [](const std::string& p) {
         std::filesystem::create_directory(p);
         return p;
       },
       "It is not a regular file."},
      {"a device", [](const std::string&) { return std::string("/dev/zero"); }, "It is not a regular file."},
      {"a FIFO",
       [](const std::string& p) {
         mkfifo(p.c_str(), 0600);
         return p;
       },
       "It is not a regular file."},
      {"too large",
       [](const std::string& p) {
         // (1 << 20) + 1 is 1048577 bytes, one byte over 1 MiB, the figure the expected message
         // names.
         testing::Spit(p, std::string((1 << 20) + 1, 'x'));
         return p;
       },
       "At 1048577 bytes it is larger than any drop file."},
  };
  for (const auto& c : cases) {
    for (const auto& kind : kKinds) {
      SCOPED_TRACE(std::string(c.what) + " " + std::string(DropFileWord(kind.kind)));
      KindRun run(kind);
      testing::RecordedLog log;
      run.k.kit.log = &log;
      // dropFilePath is replaced by make's result, so the message names /dev/zero in the device
      // case, not run.path.
      run.k.kit.session.dropFilePath = c.make(run.path);
      // A snapshot is kept only when run.path is a regular file, which here is only the too-large
      // case. The folder and FIFO are not regular files, and the device case never creates
      // run.path, so those give nullopt and skip the final comparison.
      const auto before = std::filesystem::exists(run.path) && std::filesystem::is_regular_file(run.path)
                              ? std::optional<std::string>(testing::Slurp(run.path))
                              : std::nullopt;
      EXPECT_TRUE(run.k.Ends([&] { kind.read(run.k.kit, [&] { OpenCommPort(run.k.kit, "", ""); }); }));
      const std::string said = "Could not read ( " + run.k.kit.session.dropFilePath + " )! " + c.why;
      // Only the first 60 characters are searched. The full message with the path and reason can
      // run past one 80-column row of MainText.
      EXPECT_NE(run.k.MainText().find(said.substr(0, 60)), std::string::npos) << run.k.MainText();
      ASSERT_FALSE(log.events.empty());
      // The log's last event carries the whole message, with the path and reason, after a
      // "start-up failed: " prefix.
      EXPECT_EQ(log.events.back(), "start-up failed: " + said);
      if (before) {
        EXPECT_EQ(testing::Slurp(run.path), *before);  // nothing written
      }
    }
  }
}

TEST(DropFileWriters, FileGoneOrShortAtClosingIsReportedAndNotWritten) {
  for (const auto& kind : kKinds) {
    KindRun gone(kind);
    // Unlike the readers, a writer that finds no file must not end the program or create the file.
    EXPECT_FALSE(gone.k.Ends([&] { kind.write(gone.k.kit); })) << DropFileWord(kind.kind);
    EXPECT_FALSE(std::filesystem::exists(gone.path)) << DropFileWord(kind.kind);
    auto shown = testing::FindShown(gone.k, "Could not read ( " + gone.path + " )! It was not rewritten.");
    EXPECT_NE(shown.row, 0) << DropFileWord(kind.kind) << "\n" << gone.k.MainText();
    EXPECT_EQ(shown.attribute, 0x0C) << DropFileWord(kind.kind);

    KindRun shortened(kind);
    testing::Spit(shortened.path, kind.shortContent);
    // Called outside Ends because the short case must also let the program go on.
    kind.write(shortened.k.kit);
    EXPECT_EQ(testing::Slurp(shortened.path), kind.shortContent) << DropFileWord(kind.kind);
    // The writer reports a short file in the same words as the readers.
    EXPECT_NE(testing::FindShown(shortened.k, std::string("is too short: ") + kind.missing).row, 0)
        << DropFileWord(kind.kind);
  }
}

TEST(DropFileWriters, FailedRewriteLeavesTheOriginalAndSaysSo) {
  // kKinds[2] is DOOR.SYS.
  KindRun run(kKinds[2]);
  std::string original;
  // Lines "1" to "31", exactly the 31 lines DOOR.SYS needs, so only the write can fail.
  for (int i = 1; i <= 31; ++i) original += std::to_string(i) + "\r\n";
  testing::Spit(run.path, original);

  testing::RecordedLog log;
  run.k.kit.log = &log;
  // The file-size limit stands in for a full disk: the temporary file cannot be written.
  bool ended;
  {
    // The braces lift the limit before the file is read back for the checks.
    testing::FileSizeLimit limit(16);
    ended = run.k.Ends([&] { WriteDoorSys(run.k.kit); });
  }

  EXPECT_FALSE(ended);
  EXPECT_EQ(testing::Slurp(run.path), original);
  // One entry, the drop file itself: no temporary file is left behind.
  EXPECT_EQ(std::distance(std::filesystem::directory_iterator(run.folder.dir), {}), 1);
  auto shown = testing::FindShown(run.k, "Could not rewrite ( " + run.path + " ):");
  EXPECT_NE(shown.row, 0) << run.k.MainText();
  EXPECT_EQ(shown.attribute, 0x0C);
  ASSERT_EQ(log.events.size(), 1u);  // and the log keeps it after the screen is gone
  // rfind at position 0 is a prefix test. The reason after the colon is not fixed.
  EXPECT_EQ(log.events[0].rfind("Could not rewrite ( " + run.path + " ): ", 0), 0u) << log.events[0];
}

TEST(DropFileWriters, RewriteKeepsThePermissions) {
  // kKinds[4] is DORINFO1.DEF, whose 12 lines are exactly what it needs.
  KindRun run(kKinds[4]);
  testing::Spit(run.path, Lines(12));
  // Owner read-write plus group read, a mode the writer is unlikely to produce by chance, so a
  // rewrite that kept the mode is told apart from one that reset it.
  std::filesystem::permissions(run.path, std::filesystem::perms::owner_read |
                                             std::filesystem::perms::owner_write |
                                             std::filesystem::perms::group_read);
  WriteDorInfo(run.k.kit);
  EXPECT_NE(testing::Slurp(run.path), Lines(12));
  EXPECT_EQ(std::filesystem::status(run.path).permissions(), std::filesystem::perms::owner_read |
                                                                 std::filesystem::perms::owner_write |
                                                                 std::filesystem::perms::group_read);
}

// The sample files under examples/ read as the callers they describe.
TEST(SampleDropFiles, RemoteOnCom1At38400AndLocal) {
  const std::string root = std::string(LEX_SOURCE_DIR) + "/examples/dropfiles/";
  // lines feeds the line-based readers and bytes the raw record to the PCBoard readers. Both read
  // relative to the examples folder in the source tree.
  auto lines = [&](const std::string& name) { return DropLines(*sys::ReadTextLines(root + name)); };
  auto bytes = [&](const std::string& name) { return testing::Slurp(root + name); };
  struct Case {
    const char* what;
    std::function<void(DoorSession&)> read;
    int32_t baudRate;
    float commPort;
  } cases[] = {
      {"remote PCBOARD.SYS", [&](DoorSession& s) { ReadPcboard14Record(s, bytes("remote/PCBOARD.SYS")); },
       38400, 1},
      {"remote DOOR.SYS", [&](DoorSession& s) { ReadDoorSysLines(s, lines("remote/DOOR.SYS")); }, 38400, 1},
      {"remote CALLINFO.BBS", [&](DoorSession& s) { ReadCallInfoLines(s, lines("remote/CALLINFO.BBS")); },
       38400, 1},
      {"remote DORINFO1.DEF", [&](DoorSession& s) { ReadDorInfoLines(s, lines("remote/DORINFO1.DEF")); },
       38400, 1},
      {"local PCBOARD.SYS", [&](DoorSession& s) { ReadPcboard14Record(s, bytes("local/PCBOARD.SYS")); }, 1,
       0},
      {"local DOOR.SYS", [&](DoorSession& s) { ReadDoorSysLines(s, lines("local/DOOR.SYS")); }, 1, 0},
      {"sample board DOOR.SYS", [&](DoorSession& s) { ReadDoorSysLines(s, lines("DOOR.SYS")); }, 1, 0},
      {"local CALLINFO.BBS", [&](DoorSession& s) { ReadCallInfoLines(s, lines("local/CALLINFO.BBS")); }, 1,
       0},
      {"local DORINFO1.DEF", [&](DoorSession& s) { ReadDorInfoLines(s, lines("local/DORINFO1.DEF")); }, 1, 0},
      {"PCBoard 12.x",
       [&](DoorSession& s) {
         // The 12.x reader takes the port from the session's kind, so the kind is set before the
         // record is read.
         s.dropFileKind = DropFileKind::kPcboard12Com1;
         ReadPcboard12Record(s, bytes("pcb12/PCBOARD.SYS"));
       },
       2400, 1},
  };
  // Remote samples must give 38400 on port 1 and local ones baud 1 on port 0. The 12.x sample
  // gives 2400 on port 1. Every name starts with JOHN and every time limit is positive.
  for (const auto& c : cases) {
    DoorSession s = testing::FreshSession();
    c.read(s);
    EXPECT_EQ(s.baudRate, c.baudRate) << c.what;
    EXPECT_EQ(s.commPort, c.commPort) << c.what;
    EXPECT_EQ(s.userName.substr(0, 4), "JOHN") << c.what;
    EXPECT_GT(s.timeLimit, 0) << c.what;
  }
}

}  // namespace
}  // namespace lex
