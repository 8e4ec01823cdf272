// The wall file: one entry per line, "YYYY-MM-DD HH:MM", a tab, the writer's
// name, a tab, the text, LF. Every node appends under an exclusive lock in
// one write, so entries stay whole however many write at once; past
// kKeptEntries the file is cut to the newest by a temporary file renamed
// over it, under the same lock.
#pragma once
#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

namespace lex::wall {

inline constexpr std::size_t kKeptEntries = 200;
inline constexpr std::size_t kTextWidth = 70;  // what a caller may write
inline constexpr std::size_t kNameWidth = 40;  // a drop file's name is shorter still

struct WallEntry {
  std::string when;  // "YYYY-MM-DD HH:MM"
  std::string name;
  std::string text;
};

// `text` as the wall keeps it: tabs become blanks, every other control byte
// is dropped, blanks at both ends go, and at most `width` bytes remain.
std::string Storable(std::string_view text, std::size_t width);
// The entry's line in the file, its fields made storable.
std::string EntryLine(const WallEntry& entry);
// The entries of a wall file's contents, in file order; lines that are not
// entries (no two tabs) are passed over.
std::vector<WallEntry> ParseWall(std::string_view contents);

class WallFile {
 public:
  explicit WallFile(std::string path) : path_(std::move(path)) {}
  const std::string& path() const { return path_; }
  // Makes sure the file can be read and written, creating it when missing:
  // "" when it can, otherwise why not.
  std::string Check() const;
  // The newest `count` entries, oldest first. False (with `error`) when the file cannot be read.
  bool Newest(std::size_t count, std::vector<WallEntry>& entries, std::string& error) const;
  // Appends the entry, and cuts the file to the newest kKeptEntries when it
  // has grown past them. False (with `error`) when it cannot be written.
  bool Append(const WallEntry& entry, std::string& error) const;

 private:
  std::string path_;
};

}  // namespace lex::wall
