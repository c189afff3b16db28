#include "platform/dirs.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <filesystem>
#include <system_error>

#include "platform/files.h"

namespace platform {

namespace {

std::string ParentOf(const std::string& path) {
  std::filesystem::path p(path);
  std::filesystem::path parent = p.parent_path();
  return parent.empty() ? std::string(".") : parent.string();
}

}  // namespace

int CopyFileCommitted(std::string_view fromDosName, std::string_view toDosName) {
  int in = -1, out = -1;
  if (int e = FileOpen(fromDosName, OpenMode::Read, &in)) return e;
  if (int e = FileCreate(toDosName, &out)) {
    FileClose(in);
    return e;
  }
  std::vector<char> block(256 * 1024);
  int rc = 0;
  for (;;) {
    std::size_t got = 0, put = 0;
    if ((rc = FileRead(in, block.data(), block.size(), &got)) != 0 || got == 0) break;
    if ((rc = FileWrite(out, block.data(), got, &put)) != 0) break;
  }
  if (rc == 0) rc = FileCommit(out);
  FileClose(in);
  int c = FileClose(out);
  return rc != 0 ? rc : c;
}

int WriteFileCommitted(std::string_view dosName, std::string_view text) {
  int h = -1;
  int e = FileCreate(dosName, &h);
  std::size_t put = 0;
  if (e == 0) e = FileWrite(h, text.data(), text.size(), &put);
  if (e == 0) e = FileCommit(h);
  if (h >= 0) {
    int c = FileClose(h);
    if (e == 0) e = c;
  }
  return e;
}

int DirectoryCommitFor(std::string_view dosName) {
  std::string path;
  if (int e = ResolvePath(dosName, &path)) return e;
  std::string dir = ParentOf(path);
  int fd = ::open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) return DosErrorFromErrno(errno, false);
  int rc = ::fsync(fd);
  int err = errno;
  ::close(fd);
  if (rc != 0 && err != EINVAL && err != EROFS) return DosErrorFromErrno(err, true);
  return 0;
}

int MakeDirectory(std::string_view dosName) {
  std::string path;
  if (int e = ResolvePath(dosName, &path)) return e;
  if (::mkdir(path.c_str(), 0755) == 0) return 0;
  if (errno == EEXIST) {
    struct stat st;
    if (::stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode)) return 0;
  }
  return DosErrorFromErrno(errno, true);
}

int ListFolders(std::string_view dosDirName, std::vector<std::string>* names) {
  names->clear();
  std::string path;
  if (int e = ResolvePath(dosDirName, &path)) return e;
  DIR* d = ::opendir(path.c_str());
  if (d == nullptr) return errno == ENOENT ? 0 : DosErrorFromErrno(errno, false);
  while (struct dirent* e = ::readdir(d)) {
    std::string name = e->d_name;
    if (name == "." || name == "..") continue;
    struct stat st;
    std::string full = path + "/" + name;
    if (::lstat(full.c_str(), &st) == 0 && S_ISDIR(st.st_mode)) names->push_back(name);
  }
  ::closedir(d);
  std::sort(names->begin(), names->end());
  return 0;
}

int RemoveFolder(std::string_view dosName) {
  std::string path;
  if (int e = ResolvePath(dosName, &path)) return e;
  std::error_code ec;
  std::filesystem::remove_all(path, ec);
  if (ec) return DosErrorFromErrno(ec.value(), true);
  return 0;
}

}  // namespace platform
