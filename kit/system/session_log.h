// The session log: one line per event, to syslog (ident "lexorium") or
// appended to a file that several nodes may share. Each line is one write,
// so lines from different nodes never interleave.
#pragma once
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace lex::sys {

class SessionLog {
 public:
  virtual ~SessionLog() = default;
  virtual void Write(std::string_view event) = 0;
  // The node is known (from the drop file): a log whose file name holds
  // `{node}` opens it now. The reason when it cannot; "" when all is well.
  virtual std::string NodeKnown(int) { return {}; }
};

class SyslogSessionLog final : public SessionLog {
 public:
  SyslogSessionLog();
  ~SyslogSessionLog() override;
  void Write(std::string_view event) override;
};

class FileSessionLog final : public SessionLog {
 public:
  // Opens `path` for appending (created 0644 when missing); null with the reason when it cannot.
  static std::unique_ptr<FileSessionLog> Open(const std::string& path, std::string& error);
  ~FileSessionLog() override;
  void Write(std::string_view event) override;

 private:
  explicit FileSessionLog(int fd) : fd_(fd) {}
  int fd_ = -1;
};

// A file whose name holds `{node}`: what is written before the node is
// known waits in memory; it goes to node 0's file if the node never comes
// (a start-up that ended before the drop file was read).
class NodeFileSessionLog final : public SessionLog {
 public:
  explicit NodeFileSessionLog(std::string pathPattern) : pattern_(std::move(pathPattern)) {}
  ~NodeFileSessionLog() override;
  void Write(std::string_view event) override;
  std::string NodeKnown(int node) override;

 private:
  std::string pattern_;
  std::unique_ptr<FileSessionLog> file_;
  bool failed_ = false;
  std::vector<std::string> waiting_;
};

// Where the log goes when nobody names a file.
struct LogPlaces {
  std::string syslogSocket = "/dev/log";      // the syslog daemon's socket
  std::string fallbackFile = "lexorium.log";  // in the door's folder, when there is no daemon
};

struct OpenedSessionLog {
  std::unique_ptr<SessionLog> log;  // null when the log cannot be written anywhere
  std::string error;                // why, for the sysop (a start-up failure)
  std::string notice;               // where it went instead of syslog, for the sysop
};

// The log the sysop asked for: the file `LOG:path` names, else DOOR_LOG's,
// else syslog. A named file that cannot be opened is an error: the sysop
// asked for it there. With no syslog daemon the log goes to the fallback
// file, whose first line says why (and so does `notice`); when that cannot be
// opened either, an error.
OpenedSessionLog OpenSessionLog(const std::optional<std::string>& logOption, const char* doorLog,
                                const LogPlaces& places = {});

}  // namespace lex::sys
