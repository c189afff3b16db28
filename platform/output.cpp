#include "platform/output.h"

#include <dirent.h>
#include <fcntl.h>
#include <limits.h>
#include <pwd.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <filesystem>

#include "platform/files.h"
#include "platform/output_internal.h"

namespace platform {

namespace {

std::string g_startDirectory;

std::string CurrentDirectory() {
  char buffer[PATH_MAX];
  return ::getcwd(buffer, sizeof buffer) != nullptr ? std::string(buffer) : std::string(".");
}

// The system's words for a failed call: errno when the host gave one, else the meaning of
// the file layer's code (an injected fault).
std::string Reason(int code) {
  int err = errno;
  return err != 0 ? std::strerror(err) : FileErrorText(code);
}

bool Failed(OutputFile* out, const std::string& path, const std::string& reason) {
  out->error = (path == kStandardOutputPath ? "standard output" : path) + ": " + reason;
  return false;
}

std::string BaseOf(const std::string& path) {
  std::size_t slash = path.find_last_of('/');
  return slash == std::string::npos ? path : path.substr(slash + 1);
}

// Temporary names are "<name>.flynote-<process id>.tmp" beside the target, the name cut so
// that the whole fits in a directory entry; the program's name in it keeps a user's own
// files (a "report.2024.tmp") out of what is cleaned up.
constexpr const char* kTempMark = ".flynote-";
constexpr const char* kTempSuffix = ".tmp";

std::string TempPrefix(const std::string& base) {
  constexpr std::size_t kRoom = NAME_MAX - 24;  // the mark, a process id and the suffix
  return (base.size() > kRoom ? base.substr(0, kRoom) : base) + kTempMark;
}

// Removes the temporary files of earlier writes of this target that a kill or a power cut
// left: those of processes that no longer run (and this one's own), files of ours and links.
// Unlinking a name removes a planted link, never what it points to.
void RemoveStaleTemps(const std::string& folder, const std::string& prefix) {
  DIR* d = ::opendir(folder.c_str());
  if (d == nullptr) return;
  const std::size_t suffix = std::strlen(kTempSuffix);
  while (struct dirent* e = ::readdir(d)) {
    std::string name = e->d_name;
    if (name.size() <= prefix.size() + suffix || name.compare(0, prefix.size(), prefix) != 0 ||
        name.compare(name.size() - suffix, suffix, kTempSuffix) != 0) {
      continue;
    }
    std::string digits = name.substr(prefix.size(), name.size() - prefix.size() - suffix);
    if (digits.empty() || digits.size() > 10 ||
        digits.find_first_not_of("0123456789") != std::string::npos) {
      continue;
    }
    long pid = std::strtol(digits.c_str(), nullptr, 10);
    bool gone = pid == static_cast<long>(::getpid()) ||
                (pid > 0 && ::kill(static_cast<pid_t>(pid), 0) != 0 && errno == ESRCH);
    if (!gone) continue;
    std::string path = folder + "/" + name;
    struct stat st;
    if (::lstat(path.c_str(), &st) == 0 &&
        ((S_ISREG(st.st_mode) && st.st_uid == ::geteuid()) || S_ISLNK(st.st_mode)))
      ::unlink(path.c_str());
  }
  ::closedir(d);
}

bool OpenDirect(OutputFile* out) {
  out->direct = true;
  int e = HostFileOpen(out->target, O_WRONLY | O_NOCTTY, &out->handle);
  if (e != 0) return Failed(out, out->path, Reason(e));
  return true;
}

bool OpenReplacing(OutputFile* out, const struct stat* existing) {
  if (existing != nullptr && ::access(out->target.c_str(), W_OK) != 0)
    return Failed(out, out->path, std::strerror(errno));
  std::string folder = FolderOf(out->target);
  std::string prefix = TempPrefix(BaseOf(out->target));
  RemoveStaleTemps(folder, prefix);
  out->temp = folder + "/" + prefix + std::to_string(::getpid()) + kTempSuffix;
  int e = HostFileOpen(out->temp, O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW, &out->handle);
  if (e != 0) {
    out->temp.clear();
    return Failed(out, out->path, Reason(e));
  }
  if (existing != nullptr) ::fchmod(out->handle, existing->st_mode & 0777);
  return true;
}

bool IsDevice(mode_t mode) { return S_ISCHR(mode) || S_ISBLK(mode) || S_ISFIFO(mode); }

}  // namespace

bool OpenOutput(const std::string& path, OutputFile* out) {
  *out = OutputFile();
  out->path = path;
  out->target = path;
  if (path == kStandardOutputPath) {
    out->direct = true;
    out->handle = STDOUT_FILENO;
    out->target = "standard output";
    return true;
  }
  if (path.empty()) return Failed(out, "(no name)", "no file name given");
  struct stat st;
  if (::lstat(path.c_str(), &st) != 0) {
    if (errno != ENOENT) return Failed(out, path, std::strerror(errno));
    return OpenReplacing(out, nullptr);
  }
  if (S_ISLNK(st.st_mode)) {
    // A link is followed as a shell would: to a file, which is replaced (the link stays),
    // or to a device or pipe (/dev/stdout), which is written into.
    if (::stat(path.c_str(), &st) != 0)
      return Failed(out, path, std::string(std::strerror(errno)) + " (a link to nothing)");
    if (S_ISREG(st.st_mode)) {
      char* real = ::realpath(path.c_str(), nullptr);
      if (real == nullptr) return Failed(out, path, std::strerror(errno));
      out->target = real;
      ::free(real);
      return OpenReplacing(out, &st);
    }
  }
  if (S_ISREG(st.st_mode)) return OpenReplacing(out, &st);
  if (IsDevice(st.st_mode)) return OpenDirect(out);
  if (S_ISDIR(st.st_mode)) return Failed(out, path, std::strerror(EISDIR));
  return Failed(out, path, "not a file, a device or a pipe");
}

bool WriteOutput(OutputFile* out, std::string_view bytes) {
  if (out->handle < 0) return Failed(out, out->path, std::strerror(EBADF));
  if (bytes.empty()) return true;
  std::size_t written = 0;
  errno = 0;
  if (int e = FileWrite(out->handle, bytes.data(), bytes.size(), &written))
    return Failed(out, out->path, Reason(e));
  return true;
}

bool CommitOutput(OutputFile* out) {
  if (out->handle < 0) return Failed(out, out->path, std::strerror(EBADF));
  if (out->direct) {
    int handle = out->handle;
    out->handle = -1;
    if (handle == STDOUT_FILENO) return true;
    errno = 0;
    if (int e = FileClose(handle)) return Failed(out, out->path, Reason(e));
    return true;
  }
  errno = 0;
  int e = FileCommit(out->handle);
  std::string reason = e != 0 ? Reason(e) : std::string();
  // The name must still be the file written: a name swapped meanwhile is not renamed.
  struct stat mine, named;
  if (e == 0 && (::fstat(out->handle, &mine) != 0 || ::lstat(out->temp.c_str(), &named) != 0 ||
                 mine.st_dev != named.st_dev || mine.st_ino != named.st_ino)) {
    AbandonOutput(out);
    return Failed(out, out->path, "the temporary file was replaced by another program");
  }
  errno = 0;
  int closed = FileClose(out->handle);
  out->handle = -1;
  if (e == 0 && closed != 0) {
    e = closed;
    reason = Reason(e);
  }
  if (e == 0) {
    errno = 0;
    e = HostFileReplace(out->temp, out->target);
    if (e != 0) reason = Reason(e);
  }
  if (e != 0) {
    AbandonOutput(out);
    return Failed(out, out->path, reason);
  }
  out->temp.clear();
  return true;
}

void AbandonOutput(OutputFile* out) {
  if (out->handle >= 0 && out->handle != STDOUT_FILENO) ::close(out->handle);
  out->handle = -1;
  if (!out->temp.empty()) ::unlink(out->temp.c_str());
  out->temp.clear();
}

bool WriteOutputFile(const std::string& path, std::string_view bytes, std::string* error) {
  OutputFile out;
  bool ok = OpenOutput(path, &out) && WriteOutput(&out, bytes) && CommitOutput(&out);
  if (!ok) {
    *error = out.error;
    AbandonOutput(&out);
  }
  return ok;
}

void RememberStartDirectory() { g_startDirectory = CurrentDirectory(); }

std::string StartDirectory() {
  return g_startDirectory.empty() ? CurrentDirectory() : g_startDirectory;
}

std::string ShellPath(const std::string& name) {
  if (name.empty() || name == kStandardOutputPath) return name;
  std::string path;
  if (name[0] == '~') {
    std::size_t slash = name.find('/');
    std::string user = name.substr(1, slash == std::string::npos ? std::string::npos : slash - 1);
    std::string home;
    if (user.empty()) {
      const char* h = ::getenv("HOME");
      if (h != nullptr && *h != '\0') {
        home = h;
      } else if (const struct passwd* pw = ::getpwuid(::getuid())) {
        home = pw->pw_dir;
      }
    } else if (const struct passwd* pw = ::getpwnam(user.c_str())) {
      home = pw->pw_dir;
    }
    if (!home.empty()) path = home + (slash == std::string::npos ? "" : name.substr(slash));
  }
  if (path.empty()) path = name[0] == '/' ? name : StartDirectory() + "/" + name;
  std::string normal = std::filesystem::path(path).lexically_normal().string();
  if (normal.size() > 1 && normal.back() == '/') normal.pop_back();
  return normal;
}

}  // namespace platform
