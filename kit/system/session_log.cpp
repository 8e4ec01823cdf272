/*
 * Builds the session log the sysop chose and writes events to it. OpenSessionLog picks the
 * destination: a path holding {node} gets a NodeFileSessionLog that keeps events in memory until
 * NodeKnown opens the real file; any other named path is opened at once; with no path, a probe of
 * the syslog socket decides between syslog and a fallback file. Syslog and file lines both pass
 * events through InertText.
 */
#include "kit/system/session_log.h"

#include <fcntl.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <syslog.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <ctime>
#include <filesystem>

#include "kit/system/ascii_text.h"
#include "kit/system/node_placeholder.h"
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
  // If localtime_r fails the stamp stays empty and the line starts with a space.
  if (localtime_r(&now, &local)) std::strftime(stamp, sizeof stamp, "%Y-%m-%d %H:%M:%S", &local);
  std::string line = std::string(stamp) + " lexorium[" + std::to_string(getpid()) + "]: ";
  line += InertText(event);
  line += '\n';
  // One write with O_APPEND: the line lands whole at the end, whoever else writes.
  WriteAll(fd_, line);
}

NodeFileSessionLog::~NodeFileSessionLog() {
  // A log destroyed before NodeKnown ran, with events waiting, sends them to node 0's file rather
  // than losing them.
  if (!file_ && !failed_ && !waiting_.empty()) NodeKnown(0);
}

void NodeFileSessionLog::Write(std::string_view event) {
  if (file_)
    file_->Write(event);
  else if (!failed_)
    waiting_.emplace_back(event);
}

std::string NodeFileSessionLog::NodeKnown(int node) {
  // Only the first call opens a file; later calls answer "" without acting, so a failure is
  // reported once.
  if (file_ || failed_) return {};
  const std::string path = WithNode(pattern_, node);
  std::string error;
  file_ = FileSessionLog::Open(path, error);
  if (!file_) {
    failed_ = true;
    // The events held so far are discarded with the failure.
    waiting_.clear();
    return "The session log file ( " + path + " ) cannot be opened: " + error;
  }
  for (const auto& event : waiting_) file_->Write(event);
  waiting_.clear();
  return {};
}

namespace {

// Whether a syslog daemon listens: what syslog() would find, or the reason it would lose every line.
std::string SyslogMissing(const std::string& socketPath) {
  sockaddr_un address{};
  address.sun_family = AF_UNIX;
  // sun_path needs room for the NUL that the zeroed address supplies, so a path of exactly its
  // size is refused.
  if (socketPath.size() >= sizeof address.sun_path) return "the path is too long";
  socketPath.copy(address.sun_path, socketPath.size());
  std::string reason;
  // Datagram first, then stream: one connection is enough. The reason kept is the first failure's.
  for (int type : {SOCK_DGRAM, SOCK_STREAM}) {
    int fd = socket(AF_UNIX, type | SOCK_CLOEXEC, 0);
    // Failing to make a socket at all is reported at once.
    if (fd < 0) return std::strerror(errno);
    const bool connected = connect(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address) == 0;
    if (!connected && reason.empty()) reason = std::strerror(errno);
    close(fd);
    if (connected) return {};
  }
  return reason;
}

}  // namespace

OpenedSessionLog OpenSessionLog(const std::optional<std::string>& logOption, const char* doorLog,
                                const LogPlaces& places) {
  OpenedSessionLog opened;
  const bool fromOption = logOption.has_value();
  // LOG: wins over DOOR_LOG even when empty; an empty path from either falls through to syslog.
  std::string path = fromOption ? *logOption : doorLog ? doorLog : "";
  const std::string named = fromOption ? "LOG:" + path : "DOOR_LOG=" + path;
  // A {node} path is not opened here, so no error about it can arise before NodeKnown.
  if (!path.empty() && HasNodePlaceholder(path)) {
    opened.log = std::make_unique<NodeFileSessionLog>(path);
    return opened;
  }
  std::string error;
  if (!path.empty()) {
    opened.log = FileSessionLog::Open(path, error);
    if (!opened.log) opened.error = "The session log file ( " + named + " ) cannot be opened: " + error;
    return opened;
  }
  const std::string missing = SyslogMissing(places.syslogSocket);
  if (missing.empty()) {
    opened.log = std::make_unique<SyslogSessionLog>();
    return opened;
  }
  std::error_code ignored;
  // Made absolute so the messages below name the full path of the fallback file.
  const std::string fallback = std::filesystem::absolute(places.fallbackFile, ignored).string();
  const std::string why = "no syslog daemon (" + places.syslogSocket + ": " + missing + ")";
  auto file = FileSessionLog::Open(fallback, error);
  if (!file) {
    opened.error =
        "The session log cannot be written: " + why + ", and " + fallback + " cannot be opened: " + error;
    return opened;
  }
  // The first line this process writes to the fallback file says why syslog was not used.
  file->Write(why + "; logging to this file instead");
  opened.notice = "The session log goes to " + fallback + ": " + why;
  opened.log = std::move(file);
  return opened;
}

}  // namespace lex::sys
