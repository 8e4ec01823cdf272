/*
 * Runs a shell on a terminal and waits for it. RunInteractiveShell forks, and the child
 * (BecomeShell) takes the terminal either as its own foreground process group or as its
 * controlling terminal in a new session. The child then resets signals and the mask, puts the
 * terminal on 0-2, closes other descriptors and execs. A close-on-exec pipe carries the exec error
 * back; a successful exec closes the pipe, so the parent's read sees end of file. The parent
 * waits, then takes the foreground back.
 */
#include "kit/console/terminal/run_shell.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>

namespace lex::console {

namespace {

void DefaultAction(int signal) {
  struct sigaction sa {};
  sa.sa_handler = SIG_DFL;
  sigemptyset(&sa.sa_mask);
  sigaction(signal, &sa, nullptr);
}

void IgnoreAction(int signal, struct sigaction* before) {
  struct sigaction sa {};
  sa.sa_handler = SIG_IGN;
  sigemptyset(&sa.sa_mask);
  sigaction(signal, &sa, before);
}

// Gives the terminal's foreground to `group`; a background caller would get SIGTTOU.
void GiveForeground(int tty, pid_t group) {
  struct sigaction before {};
  // SIGTTOU is ignored only around tcsetpgrp, and its previous disposition is restored afterwards.
  IgnoreAction(SIGTTOU, &before);
  tcsetpgrp(tty, group);
  sigaction(SIGTTOU, &before, nullptr);
}

// Only async-signal-safe calls here: the door has more than one thread.
[[noreturn]] void BecomeShell(int tty, bool ownTerminal, const char* path, int report, long openMax) {
  if (ownTerminal) {
    setpgid(0, 0);
    GiveForeground(tty, getpid());
  } else {
    // The new session has no controlling terminal until TIOCSCTTY makes tty one.
    setsid();
    ioctl(tty, TIOCSCTTY, 0);
  }
  // Ignored dispositions and the signal mask survive exec, so they are reset here for the shell.
  for (int s : {SIGHUP, SIGINT, SIGQUIT, SIGTERM, SIGPIPE, SIGTSTP, SIGTTIN, SIGTTOU, SIGCHLD})
    DefaultAction(s);
  sigset_t none;
  sigemptyset(&none);
  sigprocmask(SIG_SETMASK, &none, nullptr);
  dup2(tty, 0);
  dup2(tty, 1);
  dup2(tty, 2);
  // The caller's line, the machine's descriptors and the like stay with the door.
  bool closed = false;
#ifdef SYS_close_range
  // The range is closed in two calls to skip the report descriptor.
  closed = syscall(SYS_close_range, 3u, static_cast<unsigned>(report) - 1, 0u) == 0 &&
           syscall(SYS_close_range, static_cast<unsigned>(report) + 1, ~0u, 0u) == 0;
#endif
  // This fallback loop runs when close_range is unavailable or failed.
  for (long fd = 3; !closed && fd < openMax; ++fd)
    if (fd != report) close(static_cast<int>(fd));
  char* const argv[] = {const_cast<char*>(path), nullptr};
  execv(path, argv);
  // The write can happen only if execv returned, since a successful exec closes report.
  int error = errno;
  (void)!write(report, &error, sizeof error);
  _exit(127);
}

}  // namespace

int RunInteractiveShell(int tty, const std::string& shellPath) {
  if (!isatty(tty)) return -1;                    // errno from isatty
  const bool ownTerminal = tcgetpgrp(tty) != -1;  // it is the door's controlling terminal
  long openMax = sysconf(_SC_OPEN_MAX);
  // The bound keeps the fallback close loop finite.
  if (openMax < 0 || openMax > 65536) openMax = 65536;
  int report[2];
  if (pipe2(report, O_CLOEXEC) != 0) return -1;
  const pid_t pid = fork();
  if (pid == 0) {
    close(report[0]);
    BecomeShell(tty, ownTerminal, shellPath.c_str(), report[1], openMax);
  }
  // Saved here because close could overwrite errno from fork.
  int forkError = errno;
  close(report[1]);
  if (pid < 0) {
    close(report[0]);
    errno = forkError;
    return -1;
  }
  if (ownTerminal) {
    // Parent and child both set the group, so the foreground hand-off works whichever runs first.
    setpgid(pid, pid);  // as the child does: whichever runs first
    GiveForeground(tty, pid);
  }
  int execError = 0;
  ssize_t got;
  // Reads until something other than EINTR; a full-sized read means exec failed.
  do got = read(report[0], &execError, sizeof execError);
  while (got < 0 && errno == EINTR);
  close(report[0]);
  int status = 0;
  while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
  }
  // The door's own group gets the terminal back after the shell ends.
  if (ownTerminal) GiveForeground(tty, getpgrp());
  if (got == static_cast<ssize_t>(sizeof execError)) {
    errno = execError;
    return -1;
  }
  if (WIFEXITED(status)) return WEXITSTATUS(status);
  return WIFSIGNALED(status) ? 128 + WTERMSIG(status) : 0;
}

std::string ChooseShell(const char* comspec, const char* shell) {
  // An empty string counts as unset.
  if (comspec && *comspec) return comspec;
  if (shell && *shell) return shell;
  return "/bin/sh";
}

}  // namespace lex::console
