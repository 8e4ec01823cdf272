// The session log: one line per event, to syslog (ident "lexorium") or
// appended to a file that several nodes may share. Each line is one write,
// so lines from different nodes never interleave.
#pragma once
#include <memory>
#include <optional>
#include <string>
#include <string_view>

namespace lex::sys {

class SessionLog {
 public:
  virtual ~SessionLog() = default;
  virtual void Write(std::string_view event) = 0;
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

// The log the sysop asked for: the file `LOG:path` names, else DOOR_LOG's,
// else syslog. A file that cannot be opened falls back to syslog, and the
// first line there says why.
std::unique_ptr<SessionLog> OpenSessionLog(const std::optional<std::string>& logOption, const char* doorLog);

}  // namespace lex::sys
