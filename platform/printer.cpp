#include "platform/printer.h"

#include <errno.h>
#include <fcntl.h>
#include <unistd.h>

#include <string_view>

#include "platform/env.h"

namespace platform {

namespace {

bool ExecutableInPath(const char* program) {
  std::string path = GetEnv("PATH");
  if (path.empty()) path = "/usr/bin:/bin";
  std::size_t start = 0;
  for (;;) {
    std::size_t end = path.find(':', start);
    std::string dir =
        path.substr(start, end == std::string::npos ? std::string::npos : end - start);
    if (dir.empty()) dir = ".";
    std::string candidate = dir + "/" + program;
    if (::access(candidate.c_str(), X_OK) == 0) return true;
    if (end == std::string::npos) return false;
    start = end + 1;
  }
}

}  // namespace

PrinterDestination PrinterDestinationOf(int port) {
  if (port < 1 || port > 4) port = 1;
  std::string name = "FLYNOTE_LPT" + std::to_string(port);
  std::string value = GetEnv(name.c_str());
  // A queue name never holds a slash; anything that does is taken as a path.
  bool isPath = value.find('/') != std::string::npos;
  return {isPath, value};
}

bool PrinterReady(int port) {
  PrinterDestination dest = PrinterDestinationOf(port);
  if (dest.isPath) {
    // O_NONBLOCK: a device that would block on open (a parallel port, a FIFO without a
    // reader) is not ready, and the question must not hang the program.
    int fd = ::open(dest.target.c_str(), O_WRONLY | O_APPEND | O_NONBLOCK | O_CLOEXEC);
    if (fd >= 0) {
      ::close(fd);
      return true;
    }
    if (errno != ENOENT) return false;
    // A file not there yet is ready when it could be created; asking must not create it.
    std::size_t slash = dest.target.rfind('/');
    std::string dir = slash == 0 ? std::string("/") : dest.target.substr(0, slash);
    return ::access(dir.c_str(), W_OK | X_OK) == 0;
  }
  return !dest.target.empty() || ExecutableInPath("lp");
}

}  // namespace platform
