/*
 * Keeps the wall as tab-separated lines: EntryLine turns an entry into one line and ParseWall
 * turns lines back into entries. WallFile reads under a shared flock and appends under an
 * exclusive one, both taken through OpenLocked. After each append, CutToNewest writes the newest
 * kKeptEntries lines to a temporary file and renames it over the path while the lock is still
 * held, and anyone waiting on the old file's lock then finds that the path names another file and
 * opens it again.
 */
#include "wall/wall_file.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

namespace lex::wall {

namespace {

constexpr char kTab = '\t';

bool IsControl(unsigned char c) { return c < 0x20 || c == 0x7F; }

std::string ErrorText(int error) { return std::strerror(error); }

// The folder of `path`, where the temporary file of a cut is made.
std::string FolderOf(const std::string& path) {
  // For "walls/wall.txt" this gives "walls", for "wall.txt" ".", and for "/wall" "/"; a temporary
  // file beside the wall keeps rename on one filesystem.
  auto slash = path.rfind('/');
  if (slash == std::string::npos) return ".";
  return slash == 0 ? "/" : path.substr(0, slash);
}

// The file locked as `how` (LOCK_SH or LOCK_EX), open for `flags`, or -1
// with errno set. A cut renames a new file over the path while others wait
// on the old one's lock, so the lock counts only when the path still names
// the file that was locked.
int OpenLocked(const std::string& path, int flags, int how) {
  for (;;) {
    int fd = open(path.c_str(), flags | O_CLOEXEC, 0644);
    if (fd < 0) return -1;
    // flock blocks until granted; errno is saved across close so the caller reports the lock's own
    // failure.
    if (flock(fd, how) != 0) {
      int error = errno;
      close(fd);
      errno = error;
      return -1;
    }
    struct stat locked {
    }, named{};
    // A different device or inode, or a failed stat, means the file was renamed away; closing
    // drops that lock and the loop opens the path again.
    if (fstat(fd, &locked) == 0 && stat(path.c_str(), &named) == 0 && locked.st_dev == named.st_dev &&
        locked.st_ino == named.st_ino)
      return fd;
    close(fd);
  }
}

bool ReadAll(int fd, std::string& contents) {
  contents.clear();
  // Append leaves the offset at the file's end, so reading restarts from the start.
  if (lseek(fd, 0, SEEK_SET) < 0) return false;
  char buffer[8192];
  for (;;) {
    ssize_t n = read(fd, buffer, sizeof buffer);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return false;
    if (n == 0) return true;
    contents.append(buffer, static_cast<std::size_t>(n));
  }
}

bool WriteAll(int fd, std::string_view bytes) {
  while (!bytes.empty()) {
    ssize_t n = write(fd, bytes.data(), bytes.size());
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    bytes.remove_prefix(static_cast<std::size_t>(n));
  }
  return true;
}

// The file's lines past the newest kKeptEntries, left out of a new file
// that takes its place. Called with the exclusive lock held.
bool CutToNewest(const std::string& path, int fd, std::string& error) {
  std::string contents;
  if (!ReadAll(fd, contents)) {
    error = ErrorText(errno);
    return false;
  }
  std::vector<std::size_t> starts;  // where each line begins
  for (std::size_t at = 0; at < contents.size();) {
    starts.push_back(at);
    auto end = contents.find('\n', at);
    at = end == std::string::npos ? contents.size() : end + 1;
  }
  if (starts.size() <= kKeptEntries) return true;
  // With 201 lines the kept view starts at the second line, dropping the oldest; it points into
  // contents, which must outlive it.
  const std::string_view kept = std::string_view(contents).substr(starts[starts.size() - kKeptEntries]);

  std::string temporary = FolderOf(path) + "/.wall-XXXXXX";
  int out = mkostemp(temporary.data(), O_CLOEXEC);
  if (out < 0) {
    error = ErrorText(errno);
    return false;
  }
  struct stat old {};
  // mkostemp creates the file with mode 0600, so the old file's permission bits are copied onto
  // it.
  if (fstat(fd, &old) == 0) fchmod(out, old.st_mode & 07777);
  // fsync sends the new file's data to disk before the path is switched to it.
  const bool written = WriteAll(out, kept) && fsync(out) == 0;
  // Saved because close may change errno; the message uses it when the write failed and rename's
  // errno otherwise.
  int writeError = errno;
  close(out);
  if (!written || rename(temporary.c_str(), path.c_str()) != 0) {
    error = ErrorText(written ? errno : writeError);
    // On either failure the temporary file is removed and the wall stays as it was, the new line
    // included.
    unlink(temporary.c_str());
    return false;
  }
  return true;
}

}  // namespace

std::string Storable(std::string_view text, std::size_t width) {
  std::string kept;
  for (char c : text) {
    if (c == kTab)
      kept.push_back(' ');
    else if (!IsControl(static_cast<unsigned char>(c)))
      kept.push_back(c);
  }
  auto first = kept.find_first_not_of(' ');
  if (first == std::string::npos) return {};
  // "\t hi\x01 there  " becomes "  hi there  " and then "hi there"; the cut to width counts bytes.
  kept = kept.substr(first, kept.find_last_not_of(' ') - first + 1);
  if (kept.size() > width) kept.resize(width);
  return kept;
}

std::string EntryLine(const WallEntry& entry) {
  // 16 is the stamp's length; with tabs and control bytes gone from every field, each line has
  // exactly two tabs and one LF.
  return Storable(entry.when, 16) + kTab + Storable(entry.name, kNameWidth) + kTab +
         Storable(entry.text, kTextWidth) + '\n';
}

std::vector<WallEntry> ParseWall(std::string_view contents) {
  std::vector<WallEntry> entries;
  while (!contents.empty()) {
    auto end = contents.find('\n');
    std::string_view line = contents.substr(0, end);
    contents.remove_prefix(end == std::string_view::npos ? contents.size() : end + 1);
    auto tab1 = line.find(kTab);
    auto tab2 = tab1 == std::string_view::npos ? tab1 : line.find(kTab, tab1 + 1);
    // A final line without LF is still parsed, and anything after the second tab belongs to the
    // text.
    if (tab2 == std::string_view::npos) continue;
    entries.push_back({std::string(line.substr(0, tab1)), std::string(line.substr(tab1 + 1, tab2 - tab1 - 1)),
                       std::string(line.substr(tab2 + 1))});
  }
  return entries;
}

std::string WallFile::Check() const {
  // O_APPEND with O_CREAT creates a missing file without truncating an existing one; no lock is
  // taken, as nothing is read or written.
  int fd = open(path_.c_str(), O_RDWR | O_APPEND | O_CREAT | O_CLOEXEC, 0644);
  if (fd < 0) return ErrorText(errno);
  struct stat info {};
  std::string problem;
  if (fstat(fd, &info) != 0)
    problem = ErrorText(errno);
  else if (!S_ISREG(info.st_mode))
    problem = "not a regular file";
  close(fd);
  return problem;
}

bool WallFile::Newest(std::size_t count, std::vector<WallEntry>& entries, std::string& error) const {
  // The shared lock lets readers overlap but waits for an appender's exclusive lock, so a line
  // being appended is not read half-written.
  int fd = OpenLocked(path_, O_RDONLY, LOCK_SH);
  if (fd < 0) {
    error = ErrorText(errno);
    return false;
  }
  std::string contents;
  const bool read = ReadAll(fd, contents);
  error = read ? "" : ErrorText(errno);
  close(fd);
  if (!read) return false;
  entries = ParseWall(contents);
  // With 12 entries and a count of 10, the two oldest are erased.
  if (entries.size() > count)
    entries.erase(entries.begin(), entries.end() - static_cast<std::ptrdiff_t>(count));
  return true;
}

bool WallFile::Append(const WallEntry& entry, std::string& error) const {
  int fd = OpenLocked(path_, O_RDWR | O_APPEND | O_CREAT, LOCK_EX);
  if (fd < 0) {
    error = ErrorText(errno);
    return false;
  }
  // The whole line goes out in one WriteAll under the exclusive lock, so concurrent appends cannot
  // interleave.
  bool done = WriteAll(fd, EntryLine(entry));
  if (!done)
    error = ErrorText(errno);
  else
    done = CutToNewest(path_, fd, error);
  close(fd);  // the lock goes with it
  return done;
}

}  // namespace lex::wall
