// A copy of the sample board in a scratch folder, for tests that run the door
// on it in process or as a program: its articles and closing screens, door.cfg
// naming DOOR.SYS, and the remote sample's DOOR.SYS for a caller on COM1.
#pragma once
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <string_view>

namespace lex::testing {

inline std::string ReadFile(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream all;
  all << in.rdbuf();
  return all.str();
}

struct SampleBoardCopy {
  std::filesystem::path dir;
  std::string original;  // the DOOR.SYS as the board wrote it

  // `prefix` names the scratch folder; `doorSys` may change the drop file
  // before it is written.
  explicit SampleBoardCopy(std::string_view prefix, std::string (*doorSys)(std::string) = nullptr) {
    namespace fs = std::filesystem;
    dir = fs::temp_directory_path() /
          (std::string(prefix) + std::to_string(::getpid()) + "_" + std::to_string(counter++));
    fs::create_directories(dir);
    fs::path examples = fs::path(LEX_SOURCE_DIR) / "examples";
    fs::copy(examples / "articles", dir / "articles");
    fs::copy(examples / "LEXOR", dir / "LEXOR");
    fs::copy(examples / "LEXORG", dir / "LEXORG");
    std::string cfg = ReadFile(examples / "door.cfg");
    cfg.replace(0, cfg.find('\r'), "DOOR.SYS");
    std::ofstream(dir / "door.cfg", std::ios::binary) << cfg;
    original = ReadFile(examples / "dropfiles" / "remote" / "DOOR.SYS");
    if (doorSys) original = doorSys(original);
    std::ofstream(dir / "DOOR.SYS", std::ios::binary) << original;
  }
  ~SampleBoardCopy() { std::filesystem::remove_all(dir); }
  SampleBoardCopy(const SampleBoardCopy&) = delete;
  SampleBoardCopy& operator=(const SampleBoardCopy&) = delete;

  std::string DropFile() const { return ReadFile(dir / "DOOR.SYS"); }
  bool DropFileWritten() const { return DropFile() != original; }
  static inline int counter = 0;
};

}  // namespace lex::testing
