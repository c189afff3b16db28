#include "platform/files.h"

#include <dirent.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "platform/text.h"

namespace platform {

namespace {

enum class Call { Open, Read, Write, Seek, Size, Truncate, Commit, Close, Erase, Rename };

long g_callCount = 0;
std::int64_t g_diskRoom = -1;  // bytes that still fit in disk-full mode; -1 = off
std::size_t g_shortWrite = 0;  // largest transfer per system call; 0 = off
bool g_readOnly = false;
bool g_outOfSpace = false;
bool g_refusedReadOnly = false;
bool g_skipCommits = false;  // commits answer 0 without a sync (fuzz targets)
long g_failAt = 0;           // counted calls left until the injected failure; 0 = off
int g_failCode = 0;

int NaturalCode(Call call) {
  switch (call) {
    case Call::Open:
      return kDosAccessDenied;
    case Call::Read:
      return kDosReadError;
    case Call::Write:
    case Call::Truncate:
    case Call::Commit:
      return kDosWriteError;
    case Call::Seek:
      return kDosReadError;
    case Call::Size:
      return kDosReadError;
    case Call::Close:
      return kDosInvalidHandle;
    case Call::Erase:
    case Call::Rename:
      return kDosAccessDenied;
  }
  return kDosAccessDenied;
}

long g_crashAt = 0;  // writing calls left until the process is killed; 0 = off
long g_writeCount = 0;

bool Writing(Call call) {
  return call == Call::Write || call == Call::Truncate || call == Call::Commit ||
         call == Call::Rename || call == Call::Erase;
}

// Counts the call and answers the injected failure's code, or 0.
int Injected(Call call) {
  ++g_callCount;
  if (Writing(call)) {
    ++g_writeCount;
    if (g_crashAt != 0 && --g_crashAt == 0) ::kill(::getpid(), SIGKILL);
  }
  if (g_failAt == 0) return 0;
  if (--g_failAt != 0) return 0;
  return g_failCode != 0 ? g_failCode : NaturalCode(call);
}

// Finds `name` in directory `dir`: an exact match first, else the case-insensitive match
// that sorts first, the one a directory search lists (directory order is no order at all).
// Answers the entry's real name, or the name as given when nothing matches.
std::string MatchEntry(const std::string& dir, const std::string& name) {
  std::string probe = (dir.empty() ? std::string(".") : dir) + "/" + name;
  struct stat st;
  if (::lstat(probe.c_str(), &st) == 0) return name;
  DIR* d = ::opendir(dir.empty() ? "." : dir.c_str());
  if (d == nullptr) return name;
  std::string found;
  while (struct dirent* e = ::readdir(d)) {
    if (SameAsciiNoCase(e->d_name, name) && (found.empty() || e->d_name < found)) found = e->d_name;
  }
  ::closedir(d);
  return found.empty() ? name : found;
}

// The last failure the host reported, for the text of its DOS code.
int g_lastErrno = 0;
int g_lastCode = 0;

int Fail(Call call) {
  int err = errno;
  bool writing = call == Call::Write || call == Call::Truncate || call == Call::Commit;
  if (call == Call::Write) g_outOfSpace = err == ENOSPC || err == EDQUOT || err == EFBIG;
  if (call == Call::Open || call == Call::Write) g_refusedReadOnly = err == EROFS || err == EACCES;
  g_lastErrno = err;
  g_lastCode = DosErrorFromErrno(err, writing);
  return g_lastCode;
}

// The file DenyFileAccess names (a host path) and the errno it answers.
std::string g_deniedPath;
int g_deniedErr = 0;

bool Denied(const std::string& hostPath) {
  return !g_deniedPath.empty() && hostPath == g_deniedPath;
}

// A regular file whose permission bits let nobody write it is read-only for every user.
bool NoWriteBits(const std::string& hostPath) {
  struct stat st;
  return ::stat(hostPath.c_str(), &st) == 0 && S_ISREG(st.st_mode) &&
         (st.st_mode & (S_IWUSR | S_IWGRP | S_IWOTH)) == 0;
}

// Where the transfer helpers below read or write at the file pointer rather than at an offset.
constexpr std::int64_t kAtFilePointer = -1;

// Reads until count bytes are in, end of file, or an error; a signal in between is no error.
int ReadFully(int handle, std::int64_t position, void* buffer, std::size_t count,
              std::size_t* got) {
  std::size_t done = 0;
  while (done < count) {
    char* to = static_cast<char*>(buffer) + done;
    ssize_t n = position == kAtFilePointer
                    ? ::read(handle, to, count - done)
                    : ::pread(handle, to, count - done,
                              static_cast<off_t>(position + static_cast<std::int64_t>(done)));
    if (n < 0) {
      if (errno == EINTR) continue;
      *got = done;
      return Fail(Call::Read);
    }
    if (n == 0) break;
    done += static_cast<std::size_t>(n);
  }
  *got = done;
  return 0;
}

// Writes until all count bytes are out or an error; a signal in between is no error.
int WriteFully(int handle, std::int64_t position, const void* buffer, std::size_t count,
               std::size_t* written) {
  std::size_t done = 0;
  while (done < count) {
    const char* from = static_cast<const char*>(buffer) + done;
    std::size_t want = count - done;
    if (g_shortWrite != 0 && want > g_shortWrite) want = g_shortWrite;
    // Disk-full mode: only bytes that make the file longer take room, as on a real disk.
    std::int64_t grows = 0;
    if (g_diskRoom >= 0) {
      struct stat st;
      std::int64_t start = position == kAtFilePointer
                               ? static_cast<std::int64_t>(::lseek(handle, 0, SEEK_CUR))
                               : position + static_cast<std::int64_t>(done);
      std::int64_t size = ::fstat(handle, &st) == 0 ? st.st_size : 0;
      std::int64_t allowedEnd = size + g_diskRoom;
      if (start + static_cast<std::int64_t>(want) > allowedEnd)
        want = start >= allowedEnd ? 0 : static_cast<std::size_t>(allowedEnd - start);
      if (want == 0) {
        *written = done;
        errno = ENOSPC;
        return Fail(Call::Write);
      }
      std::int64_t end = start + static_cast<std::int64_t>(want);
      grows = end > size ? end - (start > size ? start : size) : 0;
    }
    ssize_t n = position == kAtFilePointer
                    ? ::write(handle, from, want)
                    : ::pwrite(handle, from, want,
                               static_cast<off_t>(position + static_cast<std::int64_t>(done)));
    if (n > 0 && g_diskRoom >= 0) g_diskRoom -= grows;
    if (n < 0) {
      if (errno == EINTR) continue;
      *written = done;
      return Fail(Call::Write);
    }
    done += static_cast<std::size_t>(n);
  }
  *written = done;
  return 0;
}

int OpenResolved(std::string_view dosName, int flags, int* handle) {
  *handle = -1;
  g_refusedReadOnly = false;
  std::string path;
  if (int e = ResolvePath(dosName, &path)) return e;
  if (int e = Injected(Call::Open)) return e;
  bool writing = (flags & (O_WRONLY | O_RDWR | O_CREAT | O_TRUNC)) != 0;
  if (Denied(path)) {
    g_lastErrno = g_deniedErr;
    g_lastCode = DosErrorFromErrno(g_deniedErr, writing);
    return g_lastCode;
  }
  if ((g_readOnly && writing) || (writing && NoWriteBits(path))) {
    g_refusedReadOnly = true;
    g_lastErrno = EACCES;
    g_lastCode = kDosAccessDenied;
    return kDosAccessDenied;
  }
  int fd = ::open(path.c_str(), flags | O_CLOEXEC, 0644);
  if (fd < 0) return Fail(Call::Open);
  struct stat st;
  if (::fstat(fd, &st) == 0 && S_ISDIR(st.st_mode)) {
    ::close(fd);
    return kDosAccessDenied;
  }
  *handle = fd;
  return 0;
}

int ReadOnlyRefusal() {
  g_refusedReadOnly = true;
  return 5;
}

int CommitFolder(const std::string& hostPath) {
  if (g_skipCommits) return 0;
  int fd = ::open(FolderOf(hostPath).c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) return DosErrorFromErrno(errno, true);
  int rc = ::fsync(fd);
  int err = errno;
  ::close(fd);
  // Some file systems cannot commit a folder; their entries are then as safe as they get.
  if (rc != 0 && err != EINVAL && err != EROFS && err != EBADF) return DosErrorFromErrno(err, true);
  return 0;
}

}  // namespace

std::string FolderOf(const std::string& path) {
  std::size_t slash = path.find_last_of('/');
  if (slash == std::string::npos) return ".";
  if (slash == 0) return "/";
  return path.substr(0, slash);
}

int DosErrorFromErrno(int err, bool writing) {
  switch (err) {
    case 0:
      return writing ? kDosWriteError : kDosReadError;
    case ENOENT:
      return kDosFileNotFound;
    case ENOTDIR:
    case ENAMETOOLONG:
    case ELOOP:
      return kDosPathNotFound;
    case EMFILE:
    case ENFILE:
      return kDosTooManyOpenFiles;
    case EACCES:
    case EPERM:
    case EROFS:
    case EISDIR:
    case EEXIST:
    case ETXTBSY:
    case EBUSY:
      return kDosAccessDenied;
    case EBADF:
      return kDosInvalidHandle;
    case ENOMEM:
      return kDosNotEnoughMemory;
    case EXDEV:
      return kDosNotSameDevice;
    case ENOSPC:
    case EFBIG:
    case EDQUOT:
      return kDosWriteError;
    case EIO:
      return writing ? kDosWriteError : kDosReadError;
    default:
      return writing ? kDosWriteError : kDosReadError;
  }
}

int ResolvePath(std::string_view dosName, std::string* hostPath) {
  std::string name(dosName);
  for (char& c : name)
    if (c == '\\') c = '/';
  std::string base;
  if (name.size() >= 2 && name[1] == ':' &&
      ((name[0] >= 'A' && name[0] <= 'Z') || (name[0] >= 'a' && name[0] <= 'z'))) {
    char drive = static_cast<char>(name[0] & ~0x20);
    std::string var = std::string("FLYNOTE_DRIVE_") + drive;
    const char* dir = std::getenv(var.c_str());
    if (dir == nullptr || *dir == '\0') return kDosInvalidDrive;
    base = dir;
    name = name.substr(2);
    if (!name.empty() && name[0] == '/') name = name.substr(1);
  } else if (!name.empty() && name[0] == '/') {
    base = "/";
    name = name.substr(1);
  }
  // Walk the components, matching each one among the existing entries.
  std::string path = base;
  std::size_t pos = 0;
  while (pos <= name.size()) {
    std::size_t slash = name.find('/', pos);
    std::string part =
        name.substr(pos, slash == std::string::npos ? std::string::npos : slash - pos);
    if (!part.empty()) {
      std::string dir = path;
      if (dir.size() > 1 && dir.back() == '/') dir.pop_back();
      std::string real = (part == "." || part == "..") ? part : MatchEntry(dir, part);
      if (path.empty())
        path = real;
      else if (path.back() == '/')
        path += real;
      else
        path += "/" + real;
    }
    if (slash == std::string::npos) break;
    pos = slash + 1;
  }
  if (path.empty()) path = ".";
  *hostPath = path;
  return 0;
}

int FileOpen(std::string_view dosName, OpenMode mode, int* handle) {
  int flags = mode == OpenMode::Read ? O_RDONLY : mode == OpenMode::Write ? O_WRONLY : O_RDWR;
  return OpenResolved(dosName, flags, handle);
}

int FileCreate(std::string_view dosName, int* handle) {
  return OpenResolved(dosName, O_RDWR | O_CREAT | O_TRUNC, handle);
}

int FileOpenAppend(std::string_view dosName, int* handle) {
  return OpenResolved(dosName, O_WRONLY | O_CREAT | O_APPEND, handle);
}

int FileRead(int handle, void* buffer, std::size_t count, std::size_t* got) {
  *got = 0;
  if (int e = Injected(Call::Read)) return e;
  return ReadFully(handle, kAtFilePointer, buffer, count, got);
}

int FileWrite(int handle, const void* buffer, std::size_t count, std::size_t* written) {
  *written = 0;
  if (int e = Injected(Call::Write)) {
    g_outOfSpace = false;
    return e;
  }
  if (g_readOnly) return ReadOnlyRefusal();
  return WriteFully(handle, kAtFilePointer, buffer, count, written);
}

int FileReadAt(int handle, std::int64_t position, void* buffer, std::size_t count,
               std::size_t* got) {
  *got = 0;
  if (int e = Injected(Call::Read)) return e;
  if (position < 0) return kDosReadError;
  return ReadFully(handle, position, buffer, count, got);
}

int FileWriteAt(int handle, std::int64_t position, const void* buffer, std::size_t count,
                std::size_t* written) {
  *written = 0;
  if (int e = Injected(Call::Write)) {
    g_outOfSpace = false;
    return e;
  }
  if (g_readOnly) return ReadOnlyRefusal();
  if (position < 0) return kDosWriteError;
  return WriteFully(handle, position, buffer, count, written);
}

int FileCopyRange(int from, std::int64_t fromPosition, int to, std::int64_t toPosition,
                  std::size_t count, std::size_t* copied) {
  *copied = 0;
  if (int e = Injected(Call::Write)) {
    g_outOfSpace = false;
    return e;
  }
  if (g_readOnly) return ReadOnlyRefusal();
  if (fromPosition < 0 || toPosition < 0) return kDosWriteError;
  std::size_t done = 0;
  // The kernel copies page to page; the disk-full and short-write modes, and a file system
  // that cannot, take the way through a buffer, which counts room as a write does.
  bool direct = g_diskRoom < 0 && g_shortWrite == 0;
  while (direct && done < count) {
    off_t in = static_cast<off_t>(fromPosition + static_cast<std::int64_t>(done));
    off_t out = static_cast<off_t>(toPosition + static_cast<std::int64_t>(done));
    ssize_t n = ::copy_file_range(from, &in, to, &out, count - done, 0);
    if (n < 0) {
      if (errno == EINTR) continue;
      if (errno == EXDEV || errno == ENOSYS || errno == EINVAL || errno == EOPNOTSUPP) {
        direct = false;
        break;
      }
      *copied = done;
      return Fail(Call::Write);
    }
    if (n == 0) {  // the source ends early
      *copied = done;
      return 0;
    }
    done += static_cast<std::size_t>(n);
  }
  std::vector<char> buffer;
  while (done < count) {
    if (buffer.empty()) buffer.resize(64 * 1024);
    std::size_t want = count - done < buffer.size() ? count - done : buffer.size();
    std::size_t got = 0, written = 0;
    if (int e = ReadFully(from, fromPosition + static_cast<std::int64_t>(done), buffer.data(), want,
                          &got)) {
      *copied = done;
      return e;
    }
    if (got == 0) break;
    int e =
        WriteFully(to, toPosition + static_cast<std::int64_t>(done), buffer.data(), got, &written);
    done += written;
    if (e != 0) {
      *copied = done;
      return e;
    }
    if (got < want) break;
  }
  *copied = done;
  return 0;
}

void FileStartWriteback(int handle, std::int64_t position, std::int64_t count) {
  if (g_skipCommits) return;
  ::sync_file_range(handle, static_cast<off_t>(position), static_cast<off_t>(count),
                    SYNC_FILE_RANGE_WRITE);
}

std::string ReplacementNameOf(std::string_view dosName) {
  std::string name(dosName);
  std::size_t dot = name.find_last_of('.');
  std::size_t slash = name.find_last_of(":\\/");
  if (dot == std::string::npos || (slash != std::string::npos && dot < slash)) return name + ".~";
  if (dot + 1 == name.size()) return name + "~";
  return name.substr(0, name.size() - 1) + "~";
}

int FileSeek(int handle, std::int64_t position) {
  if (int e = Injected(Call::Seek)) return e;
  if (position < 0) return kDosReadError;
  if (::lseek(handle, static_cast<off_t>(position), SEEK_SET) < 0) return Fail(Call::Seek);
  return 0;
}

int FileSize(int handle, std::int64_t* size) {
  *size = 0;
  if (int e = Injected(Call::Size)) return e;
  struct stat st;
  if (::fstat(handle, &st) != 0) return Fail(Call::Size);
  *size = st.st_size;
  return 0;
}

int FileTruncate(int handle, std::int64_t size) {
  if (int e = Injected(Call::Truncate)) return e;
  if (g_readOnly) return ReadOnlyRefusal();
  if (::ftruncate(handle, static_cast<off_t>(size)) != 0) return Fail(Call::Truncate);
  return 0;
}

int FileCommit(int handle) {
  if (int e = Injected(Call::Commit)) return e;
  if (g_skipCommits) return ::fcntl(handle, F_GETFD) < 0 ? Fail(Call::Commit) : 0;
  if (::fsync(handle) != 0 && errno != EINVAL && errno != EROFS) return Fail(Call::Commit);
  return 0;
}

int FileClose(int handle) {
  int injected = Injected(Call::Close);
  if (handle < 0) return kDosInvalidHandle;
  int rc = ::close(handle);
  if (injected) return injected;
  if (rc != 0 && errno != EINTR) return Fail(Call::Close);
  return 0;
}

int FileErase(std::string_view dosName) {
  std::string path;
  if (int e = ResolvePath(dosName, &path)) return e;
  if (int e = Injected(Call::Erase)) return e;
  if (g_readOnly) return ReadOnlyRefusal();
  if (::unlink(path.c_str()) != 0) return Fail(Call::Erase);
  return 0;
}

int FileRename(std::string_view fromDosName, std::string_view toDosName) {
  std::string from, to;
  if (int e = ResolvePath(fromDosName, &from)) return e;
  if (int e = ResolvePath(toDosName, &to)) return e;
  if (int e = Injected(Call::Rename)) return e;
  if (g_readOnly) return ReadOnlyRefusal();
  struct stat st;
  if (::stat(to.c_str(), &st) == 0) return kDosAccessDenied;  // DOS refuses to rename over a file
  if (::rename(from.c_str(), to.c_str()) != 0) return Fail(Call::Rename);
  return 0;
}

int FileReplace(std::string_view fromDosName, std::string_view toDosName) {
  std::string from, to;
  if (int e = ResolvePath(fromDosName, &from)) return e;
  if (int e = ResolvePath(toDosName, &to)) return e;
  if (int e = Injected(Call::Rename)) return e;
  if (g_readOnly) return ReadOnlyRefusal();
  if (::rename(from.c_str(), to.c_str()) != 0) return Fail(Call::Rename);
  return CommitFolder(to);
}

int HostFileOpen(const std::string& hostPath, int flags, int* handle) {
  *handle = -1;
  g_refusedReadOnly = false;
  errno = 0;
  if (int e = Injected(Call::Open)) return e;
  if (g_readOnly && (flags & (O_WRONLY | O_RDWR | O_CREAT | O_TRUNC)) != 0) {
    errno = EROFS;
    return ReadOnlyRefusal();
  }
  int fd = ::open(hostPath.c_str(), flags | O_CLOEXEC, 0644);
  if (fd < 0) return Fail(Call::Open);
  struct stat st;
  if (::fstat(fd, &st) == 0 && S_ISDIR(st.st_mode)) {
    ::close(fd);
    errno = EISDIR;
    return kDosAccessDenied;
  }
  *handle = fd;
  return 0;
}

int HostFileReplace(const std::string& fromHostPath, const std::string& toHostPath) {
  errno = 0;
  if (int e = Injected(Call::Rename)) return e;
  if (g_readOnly) {
    errno = EROFS;
    return ReadOnlyRefusal();
  }
  if (::rename(fromHostPath.c_str(), toHostPath.c_str()) != 0) return Fail(Call::Rename);
  return CommitFolder(toHostPath);
}

int FolderCommit(std::string_view dosName) {
  std::string path;
  if (int e = ResolvePath(dosName, &path)) return e;
  if (int e = Injected(Call::Commit)) return e;
  return CommitFolder(path);
}

int FileLockExclusive(int handle) {
  while (::flock(handle, LOCK_EX | LOCK_NB) != 0) {
    if (errno == EINTR) continue;
    if (errno == EWOULDBLOCK) return 33;
    // A file system without locks cannot be shared safely either way; go on unlocked.
    return 0;
  }
  return 0;
}

bool FileExists(std::string_view dosName) {
  std::string path;
  if (ResolvePath(dosName, &path) != 0) return false;
  struct stat st;
  return ::stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode) && ::access(path.c_str(), R_OK) == 0;
}

int QueryFile(std::string_view dosName, FileStatus* status) {
  *status = FileStatus();
  if (int e = ResolvePath(dosName, &status->hostPath)) return e;
  const char* path = status->hostPath.c_str();
  struct stat st;
  if (::lstat(path, &st) != 0) {
    if (errno == ENOENT) return 0;  // Missing
    status->kind = FileKind::Unreadable;
    status->err = errno;
    return 0;
  }
  if (Denied(status->hostPath)) {
    status->kind = FileKind::Unreadable;
    status->err = g_deniedErr;
    return 0;
  }
  if (S_ISLNK(st.st_mode) && ::stat(path, &st) != 0) {
    status->kind = FileKind::Unreadable;  // a link to nothing, or to a drive not mounted
    status->err = errno;
    return 0;
  }
  bool writeBits = (st.st_mode & (S_IWUSR | S_IWGRP | S_IWOTH)) != 0;
  if (!S_ISREG(st.st_mode)) {
    status->kind = FileKind::NotRegular;
    status->err = S_ISDIR(st.st_mode) ? EISDIR : EINVAL;
    status->writable = S_ISDIR(st.st_mode) && !g_readOnly && writeBits && ::access(path, W_OK) == 0;
    return 0;
  }
  if ((st.st_mode & (S_IRUSR | S_IRGRP | S_IROTH)) == 0 || ::access(path, R_OK) != 0) {
    status->kind = FileKind::Unreadable;
    status->err = (st.st_mode & (S_IRUSR | S_IRGRP | S_IROTH)) == 0 ? EACCES : errno;
    return 0;
  }
  status->kind = FileKind::Regular;
  status->writable = !g_readOnly && writeBits && ::access(path, W_OK) == 0;
  status->size = st.st_size;
  status->modifiedNs = static_cast<std::int64_t>(st.st_mtim.tv_sec) * 1000000000 +
                       static_cast<std::int64_t>(st.st_mtim.tv_nsec);
  status->device = static_cast<std::uint64_t>(st.st_dev);
  status->inode = static_cast<std::uint64_t>(st.st_ino);
  return 0;
}

std::string FileErrorText(int dosCode) {
  if (dosCode == g_lastCode && g_lastErrno != 0) return std::strerror(g_lastErrno);
  switch (dosCode) {
    case kDosFileNotFound:
    case kDosPathNotFound:
      return std::strerror(ENOENT);
    case kDosTooManyOpenFiles:
      return std::strerror(EMFILE);
    case kDosAccessDenied:
      return std::strerror(EACCES);
    case kDosInvalidHandle:
      return std::strerror(EBADF);
    case kDosNotEnoughMemory:
      return std::strerror(ENOMEM);
    case kDosInvalidDrive:
      return "no folder is set for the drive (FLYNOTE_DRIVE_ variable)";
    case kDosNotSameDevice:
      return std::strerror(EXDEV);
    case 33:
      return "in use by another program";
    case kDosReadError:
      return std::strerror(EIO);
    case kDosWriteError:
      return std::strerror(g_outOfSpace ? ENOSPC : EIO);
    default:
      return "error " + std::to_string(dosCode);
  }
}

std::string FileStatusText(const FileStatus& status) {
  switch (status.kind) {
    case FileKind::Regular:
      return status.writable ? "a file" : "read-only";
    case FileKind::Missing:
      return std::strerror(ENOENT);
    case FileKind::NotRegular:
      return status.err == EISDIR ? "a directory, not a file" : "not a regular file";
    case FileKind::Unreadable:
      break;
  }
  std::string text = std::strerror(status.err);
  struct stat st;
  if (status.err == ENOENT && ::lstat(status.hostPath.c_str(), &st) == 0 && S_ISLNK(st.st_mode))
    text += " (a symbolic link to nothing)";
  return text;
}

void DenyFileAccess(std::string_view dosName, int err) {
  g_deniedPath.clear();
  g_deniedErr = err;
  if (!dosName.empty()) ResolvePath(dosName, &g_deniedPath);
}

int LockDirectory(std::string_view dosDirName, int* handle) {
  *handle = -1;
  std::string path;
  if (int e = ResolvePath(dosDirName, &path)) return e;
  int fd = ::open(path.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) return DosErrorFromErrno(errno, false);
  while (::flock(fd, LOCK_EX | LOCK_NB) != 0) {
    if (errno == EINTR) continue;
    if (errno == EWOULDBLOCK) {
      ::close(fd);
      return 33;
    }
    break;  // no locks on this file system: as safe as it gets
  }
  *handle = fd;
  return 0;
}

bool DirectoryExists(std::string_view dosName) {
  std::string path;
  if (ResolvePath(dosName, &path) != 0) return false;
  struct stat st;
  return ::stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

void FailFileCallAt(long n, int code) {
  g_failAt = n < 0 ? 0 : n;
  g_failCode = code;
}

void CrashAtFileWrite(long n) { g_crashAt = n < 0 ? 0 : n; }
long FileWriteCount() { return g_writeCount; }
void SetDiskFullAfter(std::int64_t bytes) { g_diskRoom = bytes < 0 ? -1 : bytes; }
void SetShortWrites(std::size_t bytes) { g_shortWrite = bytes; }
void SetReadOnlyFiles(bool on) { g_readOnly = on; }
void SetCommitsSkipped(bool on) { g_skipCommits = on; }
bool LastWriteOutOfSpace() { return g_outOfSpace; }
bool LastRefusalReadOnly() { return g_refusedReadOnly; }

long FileCallCount() { return g_callCount; }
void ResetFileCallCount() { g_callCount = 0; }
bool FileFaultPending() { return g_failAt != 0; }

}  // namespace platform
