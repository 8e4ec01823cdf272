#include "kit/system/dos_files.h"

#include <dirent.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <utility>

#include "kit/system/ascii_text.h"
#include "kit/system/write_all.h"

namespace lex::sys {

namespace {

constexpr int kAttrHidden = 0x02;
constexpr int kAttrDirectory = 0x10;
constexpr int kCtrlZ = 26;

// Trailing blanks dropped, "\" taken as "/".
std::string Normalize(std::string_view dosName) {
  std::string name(TrimRightBlanks(dosName));
  std::replace(name.begin(), name.end(), '\\', '/');
  return name;
}

bool HasWildcards(std::string_view name) { return name.find_first_of("*?") != std::string_view::npos; }

bool HasDrive(std::string_view name) {
  return name.size() >= 2 && name[1] == ':' &&
         ((name[0] >= 'A' && name[0] <= 'Z') || (name[0] >= 'a' && name[0] <= 'z'));
}

bool EntryExists(const std::string& path) {
  struct stat st {};
  return lstat(path.c_str(), &st) == 0;
}

bool IsDirectory(const std::string& path) {
  struct stat st {};
  return stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

std::string Join(const std::string& folder, const std::string& name) {
  if (folder.empty()) return name;
  if (folder.back() == '/') return folder + name;
  return folder + "/" + name;
}

// The names in a folder, sorted so that a choice between several is the same every run.
// nullopt when the folder cannot be read.
std::optional<std::vector<std::string>> FolderEntries(const std::string& folder) {
  DIR* dir = opendir(folder.empty() ? "." : folder.c_str());
  if (!dir) return std::nullopt;
  std::vector<std::string> names;
  while (dirent* entry = readdir(dir)) {
    std::string name = entry->d_name;
    if (name != "." && name != "..") names.push_back(std::move(name));
  }
  closedir(dir);
  std::sort(names.begin(), names.end());
  return names;
}

// The entry of `folder` that `name` names: the same name, else the name
// without a final dot, else either without regard to case.
std::optional<std::string> MatchEntry(const std::string& folder, const std::string& name) {
  if (name == "." || name == "..") return name;
  std::string plain = name;
  while (plain.size() > 1 && plain.back() == '.') plain.pop_back();
  const std::string lookIn = folder.empty() ? "." : folder;
  if (EntryExists(Join(lookIn, name))) return name;
  if (plain != name && EntryExists(Join(lookIn, plain))) return plain;
  auto entries = FolderEntries(folder);
  if (!entries) return std::nullopt;
  for (const auto& entry : *entries)
    if (EqualIgnoringAsciiCase(entry, name) || EqualIgnoringAsciiCase(entry, plain)) return entry;
  return std::nullopt;
}

struct Resolved {
  std::string path;
  bool complete = false;        // every component names an existing entry
  bool folderComplete = false;  // every component but the last does
};

Resolved Resolve(const std::string& name) {
  Resolved out;
  const bool absolute = !name.empty() && name.front() == '/';
  std::vector<std::string> components;
  for (std::size_t start = 0; start <= name.size();) {
    std::size_t slash = name.find('/', start);
    if (slash == std::string::npos) slash = name.size();
    if (slash > start) components.push_back(name.substr(start, slash - start));
    start = slash + 1;
  }
  std::string path = absolute ? "/" : "";
  bool found = true;
  for (std::size_t i = 0; i < components.size(); ++i) {
    if (i + 1 == components.size()) out.folderComplete = found;
    std::optional<std::string> entry;
    if (found) entry = MatchEntry(path, components[i]);
    if (!entry) found = false;
    path = Join(path, entry ? *entry : components[i]);
  }
  if (components.empty()) out.folderComplete = true;
  if (!name.empty() && name.back() == '/' && !path.empty() && path.back() != '/') path += '/';
  out.path = path;
  out.complete = found;
  return out;
}

// A leading drive letter means nothing here; it is dropped when the rest
// names what exists (or a file in an existing folder) and the name as given does not.
std::string ResolveWithDrive(const std::string& name) {
  Resolved full = Resolve(name);
  if (full.complete || !HasDrive(name)) return full.path;
  Resolved rest = Resolve(name.substr(2));
  if (rest.complete || (rest.folderComplete && !full.folderComplete)) return rest.path;
  return full.path;
}

// One half (name or extension) of a DOS pattern: "?" takes any one character
// or none at the end, "*" takes the rest.
bool MatchPart(std::string_view pattern, std::string_view text) {
  std::size_t i = 0;
  for (; i < pattern.size(); ++i) {
    if (pattern[i] == '*') return true;
    if (i >= text.size()) {
      if (pattern[i] != '?') return false;
      continue;
    }
    if (pattern[i] != '?' && AsciiUpper(pattern[i]) != AsciiUpper(text[i])) return false;
  }
  return i >= text.size();
}

std::pair<std::string_view, std::string_view> SplitExtension(std::string_view name) {
  std::size_t dot = name.rfind('.');
  if (dot == std::string_view::npos) return {name, {}};
  return {name.substr(0, dot), name.substr(dot + 1)};
}

bool MatchesPattern(std::string_view pattern, std::string_view name) {
  auto [patternBase, patternExt] = SplitExtension(pattern);
  auto [nameBase, nameExt] = SplitExtension(name);
  return MatchPart(patternBase, nameBase) && MatchPart(patternExt, nameExt);
}

bool AttributesAllowed(const std::string& folder, const std::string& name, int attributeMask) {
  if (name.front() == '.' && !(attributeMask & kAttrHidden)) return false;
  if (IsDirectory(Join(folder.empty() ? "." : folder, name)) && !(attributeMask & kAttrDirectory))
    return false;
  return true;
}

}  // namespace

std::string HostPath(std::string_view dosName) { return ResolveWithDrive(Normalize(dosName)); }

int FindFirst(std::string_view wanted, int attributeMask, std::string* found) {
  std::string name = Normalize(wanted);
  if (name.empty()) return kDosFileNotFound;
  std::size_t slash = name.rfind('/');
  std::string folderPart = slash == std::string::npos ? "" : name.substr(0, slash + 1);
  std::string pattern = slash == std::string::npos ? name : name.substr(slash + 1);
  if (HasDrive(pattern) && folderPart.empty()) {
    // "C:NAME": the drive's current folder is ours.
    folderPart = pattern.substr(0, 2);
    pattern.erase(0, 2);
  }
  if (pattern.empty() || HasWildcards(folderPart)) return kDosPathNotFound;

  std::string folder;
  if (!folderPart.empty()) {
    folder = ResolveWithDrive(folderPart);
    if (!folder.empty() && !IsDirectory(folder)) return kDosPathNotFound;
  }

  const bool wild = HasWildcards(pattern);
  auto entries = FolderEntries(folder);
  if (!entries) {
    const int refused = errno;
    // An unreadable folder may still let a plain name be looked up.
    if (wild) return kDosAccessDenied;
    std::string plain = pattern;
    while (plain.size() > 1 && plain.back() == '.') plain.pop_back();
    for (const auto& candidate : {pattern, plain}) {
      if (EntryExists(Join(folder.empty() ? "." : folder, candidate)) &&
          AttributesAllowed(folder, candidate, attributeMask)) {
        if (found) *found = candidate;
        return kDosOk;
      }
    }
    // Out of descriptors the name is not known to be missing.
    return refused == EMFILE || refused == ENFILE ? kDosTooManyOpenFiles : kDosFileNotFound;
  }

  const std::string* match = nullptr;
  for (const auto& entry : *entries) {
    if (!MatchesPattern(pattern, entry) || !AttributesAllowed(folder, entry, attributeMask)) continue;
    if (entry == pattern) {
      match = &entry;
      break;
    }
    if (!match) match = &entry;
  }
  if (!match) return wild ? kDosNoMoreFiles : kDosFileNotFound;
  if (found) *found = *match;
  return kDosOk;
}

int FileExists(std::string_view name) { return FindFirst(name, 63) == kDosOk ? -1 : 0; }

std::optional<TextFile> TextFile::Open(std::string_view dosName, std::string* why) {
  std::string path = HostPath(dosName);
  const auto refuse = [why](std::string reason) -> std::optional<TextFile> {
    if (why) *why = std::move(reason);
    return std::nullopt;
  };
  // Only a plain file is text: opening a named pipe would wait for a writer
  // for ever, and a device such as /dev/zero never ends.
  struct stat st {};
  if (path.empty()) return refuse(std::strerror(ENOENT));
  if (stat(path.c_str(), &st) != 0) return refuse(std::strerror(errno));
  if (!S_ISREG(st.st_mode)) return refuse("not a regular file");
  // No blocking open and no controlling terminal, whatever the name became
  // since it was looked at; and still a plain file once open.
  const int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK);
  if (fd < 0) return refuse(std::strerror(errno));
  if (fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
    close(fd);
    return refuse("not a regular file");
  }
  return TextFile(fd);
}

bool TextFile::Fill() {
  constexpr std::size_t kReadBytes = 32 * 1024;
  if (start_ > 0) {  // what is kept moves to the front
    std::memmove(buffer_.get(), buffer_.get() + start_, end_ - start_);
    end_ -= start_;
    start_ = 0;
  }
  if (capacity_ - end_ < kReadBytes / 2) {  // a line longer than the buffer grows it
    const std::size_t grown = std::max(kReadBytes, capacity_ * 2);
    auto bigger = std::make_unique_for_overwrite<char[]>(grown);
    if (end_ > 0) std::memcpy(bigger.get(), buffer_.get(), end_);
    buffer_ = std::move(bigger);
    capacity_ = grown;
  }
  for (;;) {
    const ssize_t got = read(fd_, buffer_.get() + end_, capacity_ - end_);
    if (got > 0) {
      end_ += static_cast<std::size_t>(got);
      return true;
    }
    if (got < 0 && errno == EINTR) continue;
    return false;
  }
}

// The file is read in large pieces and the lines are found in them: no
// stream lock, no copy of the line before it is handed out.
bool TextFile::ReadLine(std::string_view& line) {
  line = {};
  if (ended_ || fd_ < 0) return false;
  std::size_t searched = start_;
  const char* newline = nullptr;
  for (;;) {
    if (end_ > searched) {
      newline = static_cast<const char*>(std::memchr(buffer_.get() + searched, '\n', end_ - searched));
      if (newline) break;
    }
    searched = end_ - start_;  // Fill moves what is kept to the front
    if (!Fill()) break;
  }
  const char* begin = buffer_.get() + start_;
  const char* lineEnd = newline ? newline : buffer_.get() + end_;
  auto length = static_cast<std::size_t>(lineEnd - begin);
  start_ = newline ? static_cast<std::size_t>(newline + 1 - buffer_.get()) : end_;
  if (!newline && length == 0) {
    ended_ = true;
    return false;
  }
  if (const void* ctrlZ = std::memchr(begin, kCtrlZ, length)) {
    // The text ends at a CTRL-Z, wherever it stands.
    length = static_cast<std::size_t>(static_cast<const char*>(ctrlZ) - begin);
    ended_ = true;
    if (length == 0) return false;
  }
  if (length > 0 && begin[length - 1] == '\r') --length;
  line = std::string_view(begin, length);
  return true;
}

bool TextFile::ReadLine(std::string& line) {
  std::string_view seen;
  const bool read = ReadLine(seen);
  line.assign(seen);
  return read;
}

bool TextFile::AtEnd() {
  if (ended_ || fd_ < 0) return true;
  if (start_ == end_ && !Fill()) {
    ended_ = true;
    return true;
  }
  if (buffer_[start_] == kCtrlZ) {
    ended_ = true;
    return true;
  }
  return false;
}

TextFile::TextFile(TextFile&& other) noexcept
    : fd_(std::exchange(other.fd_, -1)),
      ended_(other.ended_),
      buffer_(std::move(other.buffer_)),
      capacity_(std::exchange(other.capacity_, 0)),
      start_(std::exchange(other.start_, 0)),
      end_(std::exchange(other.end_, 0)) {}

TextFile& TextFile::operator=(TextFile&& other) noexcept {
  if (this != &other) {
    if (fd_ >= 0) close(fd_);
    fd_ = std::exchange(other.fd_, -1);
    ended_ = other.ended_;
    buffer_ = std::move(other.buffer_);
    capacity_ = std::exchange(other.capacity_, 0);
    start_ = std::exchange(other.start_, 0);
    end_ = std::exchange(other.end_, 0);
  }
  return *this;
}

TextFile::~TextFile() {
  if (fd_ >= 0) close(fd_);
}

std::optional<std::vector<std::string>> ReadTextLines(std::string_view dosName, std::string* why) {
  auto file = TextFile::Open(dosName, why);
  if (!file) return std::nullopt;
  std::vector<std::string> lines;
  std::string line;
  while (file->ReadLine(line)) lines.push_back(line);
  return lines;
}

namespace {

std::string Failure(const std::string& what) { return what + ": " + std::strerror(errno); }

}  // namespace

namespace {

// The file's own descriptor, written from the start and cut to the content's size.
bool RewriteInPlace(const std::string& target, std::string_view content, std::string& why) {
  int fd = open(target.c_str(), O_WRONLY | O_CLOEXEC | O_NOCTTY);
  if (fd < 0) {
    why = Failure("cannot open " + target);
    return false;
  }
  bool ok = WriteAll(fd, content) && ftruncate(fd, static_cast<off_t>(content.size())) == 0 && fsync(fd) == 0;
  if (!ok) why = Failure("cannot rewrite " + target);
  if (close(fd) != 0 && ok) {
    why = Failure("cannot close " + target);
    ok = false;
  }
  return ok;
}

// The names LinkIn gives: "." + base + "." + the writer's pid + "." + attempt.
// Returns the pid of a name of that form, or 0.
pid_t LinkedNameOwner(std::string_view name, std::string_view base) {
  const std::string prefix = "." + std::string(base) + ".";
  if (!name.starts_with(prefix)) return 0;
  name.remove_prefix(prefix.size());
  const std::size_t dot = name.find('.');
  if (dot == std::string_view::npos || dot == 0 || dot > 9 || dot + 1 == name.size()) return 0;
  const std::string_view pid = name.substr(0, dot), attempt = name.substr(dot + 1);
  auto digits = [](std::string_view s) {
    return std::all_of(s.begin(), s.end(), [](char c) { return c >= '0' && c <= '9'; });
  };
  if (!digits(pid) || !digits(attempt) || attempt.size() > 2) return 0;
  return static_cast<pid_t>(std::stol(std::string(pid)));
}

// A writer killed between naming its finished file and renaming it leaves
// the name behind; the next write-back removes such names whose writer is
// gone (files of ours only, and never one a live process may still rename).
void RemoveLeftovers(const std::string& folder, const std::string& base) {
  DIR* dir = opendir(folder.c_str());
  if (!dir) return;
  while (const dirent* entry = readdir(dir)) {
    const pid_t owner = LinkedNameOwner(entry->d_name, base);
    if (owner <= 0 || owner == getpid() || kill(owner, 0) == 0 || errno != ESRCH) continue;
    struct stat st {};
    if (fstatat(dirfd(dir), entry->d_name, &st, AT_SYMLINK_NOFOLLOW) != 0 || !S_ISREG(st.st_mode) ||
        st.st_uid != geteuid())
      continue;
    unlinkat(dirfd(dir), entry->d_name, 0);
  }
  closedir(dir);
}

// Gives the unnamed file `fd` the name `temp` (a fresh one beside `base`).
bool LinkIn(int fd, const std::string& folder, const std::string& base, std::string& temp) {
  const std::string self = "/proc/self/fd/" + std::to_string(fd);
  for (int attempt = 0; attempt < 100; ++attempt) {
    temp = Join(folder, "." + base + "." + std::to_string(getpid()) + "." + std::to_string(attempt));
    if (linkat(AT_FDCWD, self.c_str(), AT_FDCWD, temp.c_str(), AT_SYMLINK_FOLLOW) == 0) return true;
    if (errno != EEXIST) break;
  }
  temp.clear();  // not ours
  return false;
}

}  // namespace

bool ReplaceFile(const std::string& hostPath, std::string_view content, std::string* error,
                 std::string* note) {
  auto fail = [&](const std::string& why) {
    if (error) *error = why;
    return false;
  };
  if (hostPath.empty()) return fail("no file name");

  // Through a symbolic link, the file it points at gets the new content.
  std::string target = hostPath;
  if (char* real = realpath(hostPath.c_str(), nullptr)) {
    target = real;
    std::free(real);
  }
  struct stat old {};
  const bool existed = stat(target.c_str(), &old) == 0;
  if (existed && !S_ISREG(old.st_mode)) return fail(target + " is not a regular file");
  if (existed && access(target.c_str(), W_OK) != 0) return fail(Failure(target));

  std::size_t slash = target.rfind('/');
  std::string folder = slash == std::string::npos ? "." : target.substr(0, slash + 1);
  std::string base = slash == std::string::npos ? target : target.substr(slash + 1);
  auto inPlace = [&](const std::string& because) {
    std::string why;
    if (!RewriteInPlace(target, content, why)) return fail(why);
    if (note) *note = "rewritten in place: " + because;
    return true;
  };

  std::string temp;  // the file's name, once it has one
  int fd = open(folder.c_str(), O_TMPFILE | O_WRONLY | O_CLOEXEC, 0600);
  if (fd < 0 && (errno == EOPNOTSUPP || errno == EISDIR || errno == EINVAL)) {
    // A filesystem without unnamed files: a named one, removed on every failure.
    temp = Join(folder, "." + base + ".XXXXXX");
    fd = mkstemp(temp.data());
    if (fd < 0) temp.clear();
  }
  if (fd < 0) {
    const int refused = errno;
    std::string why = Failure("cannot create a file in " + folder);
    if (existed && (refused == EACCES || refused == EPERM || refused == EROFS)) return inPlace(why);
    return fail(why);
  }
  auto abandon = [&](const std::string& why) {
    close(fd);
    if (!temp.empty()) unlink(temp.c_str());
    return fail(why);
  };
  if (!WriteAll(fd, content)) return abandon(Failure("cannot write a file in " + folder));
  if (fsync(fd) != 0) return abandon(Failure("cannot flush a file in " + folder));
  // The board's file stays the board's: same owner and group, or written in place.
  if (existed && fchown(fd, old.st_uid, old.st_gid) != 0) {
    std::string why = Failure("cannot keep the owner and group of " + target);
    close(fd);
    if (!temp.empty()) unlink(temp.c_str());
    return inPlace(why);
  }
  if (fchmod(fd, existed ? (old.st_mode & 07777) : 0644) != 0)
    return abandon(Failure("cannot set the mode of a file in " + folder));
  if (temp.empty()) RemoveLeftovers(folder, base);
  if (temp.empty() && !LinkIn(fd, folder, base, temp))
    return abandon(Failure("cannot name a file in " + folder));
  int closed = close(fd);
  if (closed != 0 || rename(temp.c_str(), target.c_str()) != 0) {
    std::string why =
        Failure(closed != 0 ? "cannot close " + temp : "cannot rename " + temp + " to " + target);
    unlink(temp.c_str());
    return fail(why);
  }

  // Make the rename itself durable.
  int dirFd = open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (dirFd >= 0) {
    fsync(dirFd);
    close(dirFd);
  }
  return true;
}

}  // namespace lex::sys
