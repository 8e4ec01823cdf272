#include "kit/system/session_log.h"

#include <fcntl.h>
#include <syslog.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <ctime>

#include "kit/system/ascii_text.h"
#include "kit/system/write_all.h"

namespace lex::sys {

SyslogSessionLog::SyslogSessionLog() { openlog("lexorium", LOG_PID, LOG_USER); }

SyslogSessionLog::~SyslogSessionLog() { closelog(); }

// Events carry callers' names and drop-file fields: no control byte of theirs
// may reach a terminal that shows the log (tail -f, journalctl).
void SyslogSessionLog::Write(std::string_view event) {
  const std::string line = InertText(event);
  syslog(LOG_INFO, "%.*s", static_cast<int>(line.size()), line.data());
}

std::unique_ptr<FileSessionLog> FileSessionLog::Open(const std::string& path, std::string& error) {
  int fd = open(path.c_str(), O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC | O_NOCTTY, 0644);
  if (fd < 0) {
    error = std::strerror(errno);
    return nullptr;
  }
  return std::unique_ptr<FileSessionLog>(new FileSessionLog(fd));
}

FileSessionLog::~FileSessionLog() {
  if (fd_ >= 0) close(fd_);
}

void FileSessionLog::Write(std::string_view event) {
  char stamp[32] = "";
  std::time_t now = std::time(nullptr);
  std::tm local{};
  if (localtime_r(&now, &local)) std::strftime(stamp, sizeof stamp, "%Y-%m-%d %H:%M:%S", &local);
  std::string line = std::string(stamp) + " lexorium[" + std::to_string(getpid()) + "]: ";
  line += InertText(event);
  line += '\n';
  // One write with O_APPEND: the line lands whole at the end, whoever else writes.
  WriteAll(fd_, line);
}

std::unique_ptr<SessionLog> OpenSessionLog(const std::optional<std::string>& logOption, const char* doorLog) {
  std::string path = logOption ? *logOption : doorLog ? doorLog : "";
  if (path.empty()) return std::make_unique<SyslogSessionLog>();
  std::string error;
  if (auto file = FileSessionLog::Open(path, error)) return file;
  auto fallback = std::make_unique<SyslogSessionLog>();
  fallback->Write("cannot append to the log file " + path + " (" + error + "); logging here instead");
  return fallback;
}

}  // namespace lex::sys
