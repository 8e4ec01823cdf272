// Helpers for the whole-program measurements: a scratch copy of the sample
// board, ptys and socket pairs, a reader that drains a descriptor, process
// times from /proc, and summaries of repeated runs (median and spread).
#pragma once
#include <fcntl.h>
#include <poll.h>
#include <stdlib.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <condition_variable>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <sstream>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "tests/terminal/pty.h"

namespace lex::bench {

namespace fs = std::filesystem;

using Clock = std::chrono::steady_clock;

inline double SecondsSince(Clock::time_point start) {
  return std::chrono::duration<double>(Clock::now() - start).count();
}

inline std::string ReadWholeFile(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream all;
  all << in.rdbuf();
  return all.str();
}

inline void WriteWholeFile(const fs::path& path, std::string_view text) {
  std::ofstream(path, std::ios::binary).write(text.data(), static_cast<std::streamsize>(text.size()));
}

inline bool WriteAll(int fd, std::string_view bytes) {
  while (!bytes.empty()) {
    ssize_t n = write(fd, bytes.data(), bytes.size());
    if (n <= 0) return false;
    bytes.remove_prefix(static_cast<size_t>(n));
  }
  return true;
}

// A tool's command line: words that say what to run, and "--name value" options.
struct Arguments {
  std::vector<std::string> words;
  std::map<std::string, std::string> options;
};

// Nullopt for a word or option not among those allowed, or an option without its value.
inline std::optional<Arguments> ParseArguments(int argc, char** argv, const std::set<std::string>& words,
                                               const std::set<std::string>& options) {
  Arguments parsed;
  for (int i = 1; i < argc; ++i) {
    std::string arg = argv[i];
    if (options.count(arg) && i + 1 < argc) {
      parsed.options[arg] = argv[++i];
    } else if (words.count(arg)) {
      parsed.words.push_back(arg);
    } else {
      return std::nullopt;
    }
  }
  return parsed;
}

// Control bytes shown as \xNN, for reports.
inline std::string Escaped(std::string_view bytes) {
  std::string out;
  for (unsigned char c : bytes) {
    if (c >= 32 && c < 127) {
      out += static_cast<char>(c);
    } else {
      char buf[8];
      snprintf(buf, sizeof buf, "\\x%02X", c);
      out += buf;
    }
  }
  return out;
}

// An article of `bytes` bytes: prose lines of 60 to 79 characters ending in
// CR LF, with no "@", so the caller receives exactly the file's bytes.
inline std::string ArticleText(size_t bytes) {
  // Made in place, a word at a time: the instruction counts of a show include
  // making its article, which should cost as little as it can.
  static constexpr std::string_view kWords[] = {
      "the", "caller", "reads", "an",    "article", "about", "modems",  "and",  "boards", "late",
      "at",  "night",  "while", "sysop", "door",    "menu",  "FidoNet", "echo", "mail",   "page"};
  std::string text;
  text.reserve(bytes + 128);
  uint32_t seed = 2024;
  auto next = [&seed] {
    seed = seed * 1103515245u + 12345u;
    return seed >> 16;
  };
  while (text.size() < bytes) {
    const size_t start = text.size();
    const size_t length = 60 + next() % 20;
    while (text.size() - start < length) {
      text += kWords[next() % std::size(kWords)];
      text += ' ';
    }
    text.resize(start + length);
    text += "\r\n";
  }
  // End on a whole line: cut back to the last CR LF that fits.
  text.resize(bytes);
  text.resize(text.rfind("\r\n") + 2);
  return text;
}

// A scratch copy of the sample board. Local: the sample configuration, whose
// drop file names a local caller. Remote: DOOR.SYS for a caller on COM1.
struct Board {
  fs::path dir;
  Board(const fs::path& examples, bool remote) {
    dir = fs::temp_directory_path() /
          ("lexbench" + std::to_string(::getpid()) + "_" + std::to_string(counter++));
    fs::remove_all(dir);
    fs::copy(examples, dir, fs::copy_options::recursive);
    if (remote) {
      std::string cfg = ReadWholeFile(dir / "door.cfg");
      cfg.replace(0, cfg.find('\r'), "DOOR.SYS");
      WriteWholeFile(dir / "door.cfg", cfg);
      fs::copy_file(examples / "dropfiles" / "remote" / "DOOR.SYS", dir / "DOOR.SYS");
    }
  }
  ~Board() {
    std::error_code ignored;
    fs::remove_all(dir, ignored);
  }
  Board(const Board&) = delete;
  Board& operator=(const Board&) = delete;

  // Makes article `number` (1..10) the file `name` holding `text`.
  void SetArticle(int number, const std::string& name, std::string_view text) {
    WriteWholeFile(dir / name, text);
    std::string cfg = ReadWholeFile(dir / "door.cfg");
    std::vector<std::string> lines;
    for (size_t at = 0; at < cfg.size();) {
      size_t end = cfg.find("\r\n", at);
      if (end == std::string::npos) end = cfg.size();
      lines.push_back(cfg.substr(at, end - at));
      at = end + 2;
    }
    lines.at(3 + 2 * number) = name;  // line 4 + 2k of the file holds article k's name
    std::string out;
    for (auto& line : lines) out += line + "\r\n";
    WriteWholeFile(dir / "door.cfg", out);
  }

  static inline int counter = 0;
};

// The pty the tests use; ours closes its slave once a child holds it.
using testing::Pty;

inline void CloseSlave(Pty& pty) {
  if (pty.slave >= 0) close(pty.slave);
  pty.slave = -1;
}

struct SocketPair {
  int ours = -1, theirs = -1;
  SocketPair() {
    int sv[2];
    if (socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, sv) == 0) ours = sv[0], theirs = sv[1];
  }
  ~SocketPair() {
    CloseTheirs();
    if (ours >= 0) close(ours);
  }
  SocketPair(const SocketPair&) = delete;
  SocketPair& operator=(const SocketPair&) = delete;
  void CloseTheirs() {
    if (theirs >= 0) close(theirs);
    theirs = -1;
  }
};

// How the caller reaches the door: not at all (a local session), a socket, a pty.
enum class Transport { kLocal, kSocket, kPty };

// Both ends of a caller's line: `near` is ours, `far` the other program's (the
// door, cat, an echo child): a raw pty's master and slave, or a socket pair.
struct LineEnds {
  std::unique_ptr<Pty> pty;
  std::unique_ptr<SocketPair> pair;
  int near = -1, far = -1;
  explicit LineEnds(Transport transport) {
    if (transport == Transport::kPty) {
      pty = std::make_unique<Pty>();
      pty->MakeRaw();
      near = pty->master;
      far = pty->slave;
    } else if (transport == Transport::kSocket) {
      pair = std::make_unique<SocketPair>();
      near = pair->ours;
      far = pair->theirs;
    }
  }
  // Our copy of a socket's far end, once the other program holds it. A pty's
  // slave stays open: reads on the master fail while nobody holds the slave,
  // and the door opens it by name only some time after it starts.
  void CloseFar() {
    if (!pair) return;
    pair->CloseTheirs();
    far = -1;
  }
};

// Reads a descriptor on the calling thread: what arrived, and waits for text.
class Stream {
 public:
  explicit Stream(int fd) : fd_(fd) {}
  std::string received;
  bool closed = false;

  // Reads once, waiting up to timeoutMs; false when nothing came.
  bool ReadSome(int timeoutMs) {
    pollfd p{fd_, POLLIN, 0};
    if (poll(&p, 1, timeoutMs) <= 0) return false;
    char buf[65536];
    ssize_t n = read(fd_, buf, sizeof buf);
    if (n <= 0) {
      closed = true;
      return false;
    }
    received.append(buf, static_cast<size_t>(n));
    return true;
  }
  // Until `text` shows up at or after `from`; false after timeoutMs or at end of file.
  bool WaitFor(std::string_view text, int timeoutMs, size_t from = 0) {
    const auto deadline = Clock::now() + std::chrono::milliseconds(timeoutMs);
    while (received.find(text, from) == std::string::npos) {
      const auto left =
          std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
      if (left <= 0 || closed) return false;
      ReadSome(static_cast<int>(left));
    }
    return true;
  }
  // Reads until nothing has come for quietMs (or maxMs in all).
  void DrainUntilQuiet(int quietMs, int maxMs = 10000) {
    const auto deadline = Clock::now() + std::chrono::milliseconds(maxMs);
    while (Clock::now() < deadline && !closed && ReadSome(quietMs)) {
    }
  }

 private:
  int fd_;
};

// Drains a descriptor on its own thread as fast as it can, counting bytes and
// noting when the last one came; keeps the text when asked to.
class Drainer {
 public:
  explicit Drainer(int fd, bool keepText = false) : fd_(fd), keepText_(keepText) {
    if (pipe2(stopPipe_, O_CLOEXEC) != 0) stopPipe_[0] = stopPipe_[1] = -1;
    thread_ = std::thread([this] { Run(); });
  }
  ~Drainer() {
    (void)!write(stopPipe_[1], "x", 1);
    thread_.join();
    close(stopPipe_[0]);
    close(stopPipe_[1]);
  }
  Drainer(const Drainer&) = delete;
  Drainer& operator=(const Drainer&) = delete;

  uint64_t bytes() const { return bytes_.load(); }
  // The reader's thread, so its time can be left out of the measured side's.
  pid_t tid() const { return tid_.load(); }
  Clock::time_point lastByteAt() const {
    std::lock_guard lock(mutex_);
    return lastAt_;
  }
  std::string Text() const {
    std::lock_guard lock(mutex_);
    return text_;
  }
  // Waits until `bytes()` reaches `count`; false when timeoutMs passes first.
  bool WaitForBytes(uint64_t count, int timeoutMs) {
    std::unique_lock lock(mutex_);
    return changed_.wait_for(lock, std::chrono::milliseconds(timeoutMs),
                             [&] { return bytes_.load() >= count; });
  }
  bool WaitForText(std::string_view needle, int timeoutMs) {
    std::unique_lock lock(mutex_);
    return changed_.wait_for(lock, std::chrono::milliseconds(timeoutMs),
                             [&] { return text_.find(needle) != std::string::npos; });
  }
  // Waits until nothing has arrived for quietMs (at most maxMs in all).
  void WaitQuiet(int quietMs, int maxMs = 10000) {
    const auto deadline = Clock::now() + std::chrono::milliseconds(maxMs);
    for (;;) {
      uint64_t before = bytes();
      std::unique_lock lock(mutex_);
      bool more = changed_.wait_for(lock, std::chrono::milliseconds(quietMs),
                                    [&] { return bytes_.load() != before; });
      if (!more || Clock::now() > deadline) return;
    }
  }

 private:
  void Run() {
    tid_ = gettid();
    std::vector<char> buf(1 << 16);
    for (;;) {
      pollfd p[2] = {{fd_, POLLIN, 0}, {stopPipe_[0], POLLIN, 0}};
      if (poll(p, 2, -1) < 0) continue;
      if (p[1].revents) return;
      if (!(p[0].revents & (POLLIN | POLLHUP | POLLERR))) continue;
      ssize_t n = read(fd_, buf.data(), buf.size());
      if (n <= 0) {
        // End of file, or a pty whose slave side is closed for now: wait for the stop.
        pollfd stop{stopPipe_[0], POLLIN, 0};
        poll(&stop, 1, -1);
        return;
      }
      std::lock_guard lock(mutex_);
      const auto now = Clock::now();
      lastAt_ = now;
      bytes_ += static_cast<uint64_t>(n);
      if (keepText_) text_.append(buf.data(), static_cast<size_t>(n));
      changed_.notify_all();
    }
  }

  int fd_;
  bool keepText_;
  int stopPipe_[2] = {-1, -1};
  std::atomic<uint64_t> bytes_{0};
  std::atomic<pid_t> tid_{0};
  mutable std::mutex mutex_;
  std::condition_variable changed_;
  std::string text_;
  Clock::time_point lastAt_{};
  std::thread thread_;
};

// Processor time of a process: utime + stime from /proc/PID/stat (clock
// ticks), the sum of its threads' run time from schedstat (nanoseconds), and
// the context switches of all its threads (how often it woke up).
struct ProcessTimes {
  double statSeconds = 0;
  double schedSeconds = 0;
  uint64_t voluntarySwitches = 0;
  bool ok = false;
};

// utime + stime in seconds from a /proc .../stat file; -1 when the process
// or thread is gone (or ended and not yet reaped).
inline double StatCpuSeconds(const fs::path& statFile) {
  std::string stat = ReadWholeFile(statFile);
  size_t close = stat.rfind(')');
  if (close == std::string::npos) return -1;
  std::istringstream fields(stat.substr(close + 2));
  std::vector<std::string> f;
  for (std::string word; fields >> word;) f.push_back(word);
  // After the name: state is field 3, utime field 14, stime field 15.
  if (f.size() < 13 || f[0] == "Z") return -1;
  return (std::stod(f[11]) + std::stod(f[12])) / static_cast<double>(sysconf(_SC_CLK_TCK));
}

// utime + stime of this process's threads except `skip` (a bench's own
// readers): what the code under measurement spent.
inline double ThreadsCpuSeconds(const std::vector<pid_t>& skip) {
  double total = 0;
  std::error_code error;
  for (const auto& task : fs::directory_iterator("/proc/self/task", error)) {
    const pid_t tid = static_cast<pid_t>(std::stol(task.path().filename().string()));
    if (std::find(skip.begin(), skip.end(), tid) != skip.end()) continue;
    const double seconds = StatCpuSeconds(task.path() / "stat");
    if (seconds > 0) total += seconds;
  }
  return total;
}

inline ProcessTimes ReadProcessTimes(pid_t pid) {
  ProcessTimes times;
  const fs::path proc = fs::path("/proc") / std::to_string(pid);
  times.statSeconds = StatCpuSeconds(proc / "stat");
  if (times.statSeconds < 0) {
    times.statSeconds = 0;
    return times;
  }
  std::error_code error;
  for (const auto& task : fs::directory_iterator(proc / "task", error)) {
    std::istringstream sched(ReadWholeFile(task.path() / "schedstat"));
    uint64_t runNs = 0;
    if (sched >> runNs) times.schedSeconds += static_cast<double>(runNs) / 1e9;
    std::istringstream status(ReadWholeFile(task.path() / "status"));
    for (std::string line; std::getline(status, line);) {
      if (line.starts_with("voluntary_ctxt_switches:"))
        times.voluntarySwitches += std::stoull(line.substr(line.find(':') + 1));
    }
  }
  times.ok = true;
  return times;
}

// A field of /proc/PID/status in KiB (VmHWM, VmRSS); -1 when absent.
inline long StatusKiB(pid_t pid, std::string_view field) {
  std::istringstream status(ReadWholeFile(fs::path("/proc") / std::to_string(pid) / "status"));
  for (std::string line; std::getline(status, line);) {
    if (line.starts_with(field) && line.size() > field.size() && line[field.size()] == ':')
      return std::stol(line.substr(field.size() + 1));
  }
  return -1;
}

inline std::string LoadAverage() {
  std::string load = ReadWholeFile("/proc/loadavg");
  std::istringstream in(load);
  std::string a, b, c;
  in >> a >> b >> c;
  return a + " " + b + " " + c;
}

// Median and spread of repeated measurements.
struct Summary {
  double median = 0, min = 0, max = 0, p99 = 0;
  size_t count = 0;
};

inline double Quantile(std::vector<double> sorted, double q) {
  if (sorted.empty()) return 0;
  std::sort(sorted.begin(), sorted.end());
  // Nearest rank: the smallest value with at least q of the samples at or below it.
  size_t rank = static_cast<size_t>(std::ceil(q * static_cast<double>(sorted.size())));
  return sorted[std::clamp<size_t>(rank, 1, sorted.size()) - 1];
}

inline Summary Summarise(const std::vector<double>& values) {
  Summary s;
  if (values.empty()) return s;
  std::vector<double> sorted = values;
  std::sort(sorted.begin(), sorted.end());
  s.count = sorted.size();
  s.min = sorted.front();
  s.max = sorted.back();
  const size_t n = sorted.size();
  s.median = n % 2 ? sorted[n / 2] : (sorted[n / 2 - 1] + sorted[n / 2]) / 2;
  s.p99 = Quantile(sorted, 0.99);
  return s;
}

// "median (min-max)" with the given printf format for each number.
inline std::string MedianAndSpread(const std::vector<double>& values, const char* format = "%.3f") {
  const Summary s = Summarise(values);
  char buf[160];
  std::string f = std::string(format) + " (" + format + "-" + format + ")";
  snprintf(buf, sizeof buf, f.c_str(), s.median, s.min, s.max);
  return buf;
}

}  // namespace lex::bench
