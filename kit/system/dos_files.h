// File names as DOS would treat them, on a Linux file system: trailing blanks
// dropped, "\" taken as "/", each path component matched exactly or else
// without regard to case (the command line arrives upper-cased), a final dot
// meaning an empty extension. Text files end lines at CR LF or LF alone, and
// a CTRL-Z ends them.
#pragma once
#include <cstddef>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace lex::sys {

// DOS result codes of find-first.
constexpr int kDosOk = 0;
constexpr int kDosFileNotFound = 2;
constexpr int kDosPathNotFound = 3;
constexpr int kDosTooManyOpenFiles = 4;
constexpr int kDosAccessDenied = 5;
constexpr int kDosNoMoreFiles = 18;

// The host path for a DOS-style name: the existing entry it names, or (when
// nothing matches) the name with blanks dropped and separators converted.
std::string HostPath(std::string_view dosName);

// Find-first with DOS wildcard rules (* and ? within the 8.3 name and
// extension). Answers kDosOk with the matching entry's name in *found, or a
// DOS error code. A folder that does not exist answers kDosPathNotFound; a
// folder that cannot be listed for want of descriptors, kDosTooManyOpenFiles.
int FindFirst(std::string_view wanted, int attributeMask, std::string* found = nullptr);

// -1 when an entry matches the name (wildcards allowed; folders count), 0 otherwise.
int FileExists(std::string_view name);

// Sequential reading of a text file.
class TextFile {
 public:
  // nullopt when the name is not a plain file that can be opened; *why then
  // says why, in the system's words where it gave a reason.
  static std::optional<TextFile> Open(std::string_view dosName, std::string* why = nullptr);
  // False at end of file (or at a CTRL-Z). The line comes without its end.
  bool ReadLine(std::string& line);
  // The same, the line seen where it was read: valid until the next read.
  bool ReadLine(std::string_view& line);
  bool AtEnd();
  TextFile(TextFile&&) noexcept;
  TextFile& operator=(TextFile&&) noexcept;
  ~TextFile();

 private:
  explicit TextFile(int fd) : fd_(fd) {}
  // Reads more after what is kept; false at the end of the file (or an error).
  bool Fill();
  int fd_ = -1;
  bool ended_ = false;
  std::unique_ptr<char[]> buffer_;  // what was read and not yet handed out: [start_, end_)
  std::size_t capacity_ = 0, start_ = 0, end_ = 0;
};

// Reads a whole file's lines (as TextFile would). nullopt when it cannot be
// opened, *why saying why.
std::optional<std::vector<std::string>> ReadTextLines(std::string_view dosName, std::string* why = nullptr);

// Replaces a file's content safely: written to an unnamed file in the same
// folder, flushed, given the old file's owner, group and mode, then linked in
// and renamed over it, so a kill at any moment leaves no file behind. Where
// the owner and group cannot be kept (a door of another user writing through
// its group) or no file can be made beside it, the file is rewritten in place
// (written, cut to size, flushed) and *note says why. On failure the original
// is untouched and *error says why.
bool ReplaceFile(const std::string& hostPath, std::string_view content, std::string* error,
                 std::string* note = nullptr);

}  // namespace lex::sys
