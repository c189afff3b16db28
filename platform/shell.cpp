#include "platform/shell.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/wait.h>
#include <term.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <iterator>

#include "platform/files.h"
#include "platform/terminal.h"
#include "platform/video.h"

extern char** environ;

namespace platform {

namespace {

// Signals the program gives up while another program has the terminal.
constexpr int kHandedOver[] = {SIGINT, SIGQUIT, SIGTSTP, SIGTTOU, SIGTTIN};
// Dispositions the started program gets as a fresh process would have them.
constexpr int kResetInChild[] = {SIGINT,  SIGQUIT, SIGTSTP, SIGTTOU, SIGTTIN,
                                 SIGTERM, SIGHUP,  SIGPIPE, SIGCHLD};

void WriteAll(int fd, const char* text, std::size_t n) {
  while (n > 0) {
    ssize_t w = ::write(fd, text, n);
    if (w < 0) {
      if (errno == EINTR) continue;
      return;
    }
    text += w;
    n -= static_cast<std::size_t>(w);
  }
}

// The cleared terminal with the banner, as DOS left the screen before the shell's prompt.
void ShowBanner(const std::vector<std::string>& banner) {
  std::fflush(stdout);
  const char* clear = tigetstr(const_cast<char*>("clear"));
  if (clear != nullptr && clear != reinterpret_cast<char*>(-1)) {
    putp(clear);
    std::fflush(stdout);
  } else {
    WriteAll(STDOUT_FILENO, "\033[H\033[2J", 7);
  }
  for (const std::string& line : banner) {
    WriteAll(STDOUT_FILENO, line.data(), line.size());
    WriteAll(STDOUT_FILENO, "\r\n", 2);
  }
}

int ExecError(int err) {
  switch (err) {
    case ENOENT:
    case ENOTDIR:
      return kDosFileNotFound;
    case EACCES:
    case EPERM:
    case EISDIR:
    case ETXTBSY:
      return kDosAccessDenied;
    case ENOMEM:
    case E2BIG:
    case EAGAIN:
      return kDosNotEnoughMemory;
    case ENOEXEC:
    case ELIBBAD:
      return kDosInvalidFormat;
    default:
      return DosErrorFromErrno(err, false);
  }
}

}  // namespace

std::vector<std::string> EnvironmentStrings() {
  std::vector<std::string> env;
  for (char** e = environ; e != nullptr && *e != nullptr; ++e) env.emplace_back(*e);
  return env;
}

long long MemoryAvailable() {
  std::ifstream meminfo("/proc/meminfo");
  std::string name;
  long long kb = 0;
  std::string unit;
  while (meminfo >> name >> kb) {
    std::getline(meminfo, unit);
    if (name == "MemAvailable:") return kb * 1024;
  }
  long pages = ::sysconf(_SC_AVPHYS_PAGES);
  long size = ::sysconf(_SC_PAGESIZE);
  if (pages > 0 && size > 0) return static_cast<long long>(pages) * size;
  return -1;
}

int RunOnTerminal(const std::string& path, const std::vector<std::string>& args,
                  const std::vector<std::string>& env, const std::vector<std::string>& banner) {
  // Everything the child needs is made before the fork: it only calls async-signal-safe
  // functions between fork and exec.
  std::vector<char*> argv;
  for (const std::string& a : args) argv.push_back(const_cast<char*>(a.c_str()));
  if (argv.empty()) argv.push_back(const_cast<char*>(path.c_str()));
  argv.push_back(nullptr);
  std::vector<char*> envp;
  for (const std::string& e : env) envp.push_back(const_cast<char*>(e.c_str()));
  envp.push_back(nullptr);

  // The child reports a failed exec through this pipe; a successful exec closes it.
  int report[2];
  if (::pipe2(report, O_CLOEXEC) != 0) return errno == EMFILE || errno == ENFILE ? 4 : 8;

  ConsoleBackend& backend = CurrentConsoleBackend();
  backend.Suspend();
  bool onTerminal = TerminalStarted();
  if (onTerminal) ShowBanner(banner);
  std::fflush(nullptr);

  // Job control only on the program's own terminal, while the program is its foreground:
  // the child's process group then takes the terminal, so the keys' signals go to it.
  int tty = STDIN_FILENO;
  bool jobControl = onTerminal && ::isatty(tty) && ::tcgetpgrp(tty) == ::getpgrp();

  struct sigaction ignore = {};
  ignore.sa_handler = SIG_IGN;
  sigemptyset(&ignore.sa_mask);
  struct sigaction saved[std::size(kHandedOver)];
  for (std::size_t i = 0; i < std::size(kHandedOver); ++i)
    ::sigaction(kHandedOver[i], &ignore, &saved[i]);

  pid_t pid = ::fork();
  if (pid == 0) {
    if (jobControl) {
      ::setpgid(0, 0);
      ::tcsetpgrp(tty, ::getpid());  // SIGTTOU is still ignored here
    }
    struct sigaction byDefault = {};
    byDefault.sa_handler = SIG_DFL;
    sigemptyset(&byDefault.sa_mask);
    for (int sig : kResetInChild) ::sigaction(sig, &byDefault, nullptr);
    sigset_t none;
    sigemptyset(&none);
    ::sigprocmask(SIG_SETMASK, &none, nullptr);
    ::execve(path.c_str(), argv.data(), envp.data());
    int err = errno;
    WriteAll(report[1], reinterpret_cast<const char*>(&err), sizeof err);
    ::_exit(127);
  }

  int result = 0;
  ::close(report[1]);
  if (pid < 0) {
    result = ExecError(errno);
  } else {
    if (jobControl) {
      ::setpgid(pid, pid);  // also here, so that no order of the two processes races
      ::tcsetpgrp(tty, pid);
    }
    int err = 0;
    ssize_t got;
    do {
      got = ::read(report[0], &err, sizeof err);
    } while (got < 0 && errno == EINTR);
    if (got == static_cast<ssize_t>(sizeof err)) result = ExecError(err);

    for (;;) {
      int status = 0;
      pid_t r = ::waitpid(pid, &status, WUNTRACED);
      if (r < 0 && errno == EINTR) continue;
      if (r < 0) break;
      if (WIFSTOPPED(status)) {
        // A stopped shell would leave the pilot with neither the shell nor the program:
        // it goes on, with the terminal.
        if (jobControl) ::tcsetpgrp(tty, pid);
        ::kill(jobControl ? -pid : pid, SIGCONT);
        continue;
      }
      break;
    }
  }
  ::close(report[0]);
  if (jobControl) ::tcsetpgrp(tty, ::getpgrp());
  for (std::size_t i = 0; i < std::size(kHandedOver); ++i)
    ::sigaction(kHandedOver[i], &saved[i], nullptr);
  backend.Resume();
  return result;
}

}  // namespace platform
