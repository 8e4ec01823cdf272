// What the fuzz targets share: splitting an input into sections, a scratch
// folder for the files a target writes, the unit tests' door kit of fakes
// (only its header: nothing of GoogleTest is linked), and a manual machine
// with a test line for the caller's port.
#pragma once
#include <stdlib.h>

#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "kit/serial/driver.h"
#include "kit/serial/line/test_line.h"
#include "kit/serial/pc/machine.h"
#include "kit/session/door_kit.h"
#include "kit/system/program.h"
#include "tests/kit/kit_fixture.h"

namespace lex::fuzz {

// A broken property: say which, and stop so libFuzzer keeps the input.
[[noreturn]] inline void Fail(const char* what) {
  std::fprintf(stderr, "fuzz check failed: %s\n", what);
  std::fflush(stderr);
  abort();
}
#define LEX_FUZZ_CHECK(condition)                    \
  do {                                               \
    if (!(condition)) ::lex::fuzz::Fail(#condition); \
  } while (0)

// Sections of an input are separated by this byte (ASCII record separator);
// the last section takes the rest, markers and all. Missing sections are empty.
constexpr char kSectionMark = '\x1e';
inline std::vector<std::string_view> Sections(std::string_view data, std::size_t count) {
  std::vector<std::string_view> out;
  while (out.size() + 1 < count) {
    std::size_t mark = data.find(kSectionMark);
    if (mark == std::string_view::npos) break;
    out.push_back(data.substr(0, mark));
    data.remove_prefix(mark + 1);
  }
  out.push_back(data);
  out.resize(count);
  return out;
}

// Each target defines this; fuzz/entry.cpp calls it for every input that is
// not empty, with its first byte (the shape of the run: a kind, flags,
// lengths) apart from the rest.
void FuzzOne(uint8_t shape, std::string_view rest);

// `bytes` in pieces of `length`, as reads of that size would bring them.
inline std::vector<std::string_view> Pieces(std::string_view bytes, std::size_t length) {
  std::vector<std::string_view> pieces;
  for (std::size_t at = 0; at < bytes.size(); at += length) pieces.push_back(bytes.substr(at, length));
  return pieces;
}

// Takes bytes off the front of an input; zeros once it is used up.
class ByteReader {
 public:
  explicit ByteReader(std::string_view data) : data_(data) {}
  uint8_t Byte() {
    if (data_.empty()) return 0;
    uint8_t b = static_cast<uint8_t>(data_.front());
    data_.remove_prefix(1);
    return b;
  }
  std::string_view Take(std::size_t n) {
    std::string_view part = data_.substr(0, n);
    data_.remove_prefix(part.size());
    return part;
  }
  bool empty() const { return data_.empty(); }

 private:
  std::string_view data_;
};

// One folder per process for the files a target writes, removed at exit (a
// run that crashed leaves it, to be looked at). In memory where the machine
// has a tmpfs: the drop-file writers flush to disk.
inline const std::string& ScratchDir() {
  struct Folder {
    std::string path;
    Folder() {
      char inMemory[] = "/dev/shm/lexfuzzXXXXXX";
      char onDisk[] = "/tmp/lexfuzzXXXXXX";
      const char* made = mkdtemp(inMemory);
      if (!made) made = mkdtemp(onDisk);
      if (!made) Fail("no scratch folder in /dev/shm or /tmp");
      path = made;
    }
    ~Folder() {
      std::error_code error;
      std::filesystem::remove_all(path, error);
    }
  };
  static const Folder folder;
  return folder.path;
}

inline std::string ScratchPath(std::string_view name) { return ScratchDir() + "/" + std::string(name); }

inline void WriteFile(const std::string& path, std::string_view content) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(content.data(), static_cast<std::streamsize>(content.size()));
}

inline std::string ReadFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

// A name the target may hand to the kit: relative ones are placed in the
// scratch folder, and nothing may climb out of it or name the host's files.
inline bool InScratch(std::string_view name, std::string& placed) {
  if (name.find("..") != std::string_view::npos) return false;
  std::size_t first = name.find_first_not_of(' ');
  if (first != std::string_view::npos && (name[first] == '/' || name[first] == '\\')) return false;
  placed = ScratchDir() + "/" + std::string(name);
  return true;
}

// A door kit of fakes in a local session (the unit tests' fixture), whose
// wait ends in a finding well before libFuzzer's timeout when the kit never
// stops waiting although every wait is answered.
struct FuzzKit : testing::KitFixture {
  FuzzKit() { wait.waitLimit = 200'000; }
};

// The caller's side: a manual machine and a driver. The port's UART and its
// test line go where the driver expects the port when the kit asks
// (its host's PreparePort), or at once with Open().
struct PortRig {
  serial::pc::Machine machine{serial::pc::MachineMode::kManual};
  std::shared_ptr<serial::line::TestLine> line = std::make_shared<serial::line::TestLine>();
  serial::SerialDriver driver;
  std::string sent;  // what the caller received
  lex::testing::FakeHost host;

  explicit PortRig(DoorKit& kit) : driver(machine, kit.exitRoutines) {
    kit.driver = &driver;
    kit.host = &host;
    host.preparePort = [this](int comPort) {
      uint16_t base = 0;
      int irq = 0;
      if (driver.ComGetAddress(comPort, base, irq) == serial::kComOk) machine.AddUart(base, irq, line);
    };
  }
  // COM1 open at 2400 bits per second, as the port opening leaves it.
  bool Open() {
    if (!machine.AddUart(0x3F8, 4, line)) return false;
    bool open = driver.ComOpen(1, 2400, 0, 1, 8) == serial::kComOk;
    machine.RunPending();
    line->TakeSent();
    return open;
  }
  // Lets the machine hand every queued byte to the line.
  void Drain(int handle = 1) {
    for (int pass = 0; pass < 1000; ++pass) {
      machine.RunPending();
      int sentNow = 0, queued = 0;
      if (driver.ComSendStatus(handle, sentNow, queued) != serial::kComOk || queued == 0) break;
      machine.Tick();
    }
    sent += line->TakeSent();
  }
};

}  // namespace lex::fuzz
