// DOS-style file services on the host file system.
//
// Names are DOS names: "\" separates directories, "X:" selects the directory named by the
// environment variable FLYNOTE_DRIVE_X, and every component is found case-insensitively
// among the existing entries (an exact match first). A new file keeps its name as given.
// Every call returns 0 or a DOS error code (2 file not found, 3 path not found, 4 too many
// open files, 5 access denied, 6 invalid handle, 15 invalid drive, 100 read error,
// 101 write error).
//
// Every counted call (open, create, read, write, seek, size, truncate, commit, close, erase,
// rename) passes the fault injector first, so a test can make the Nth call from now fail.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace platform {

enum class OpenMode { Read, Write, ReadWrite };

// The DOS error codes the file services answer (and the table engine passes on).
inline constexpr int kDosFileNotFound = 2;
inline constexpr int kDosPathNotFound = 3;
inline constexpr int kDosTooManyOpenFiles = 4;
inline constexpr int kDosAccessDenied = 5;
inline constexpr int kDosInvalidHandle = 6;
inline constexpr int kDosNotEnoughMemory = 8;
inline constexpr int kDosInvalidFormat = 11;
inline constexpr int kDosInvalidDrive = 15;
inline constexpr int kDosNotSameDevice = 17;
inline constexpr int kDosReadError = 100;
inline constexpr int kDosWriteError = 101;

int FileOpen(std::string_view dosName, OpenMode mode, int* handle);
// Creates the file, or truncates an existing one; opened for reading and writing.
int FileCreate(std::string_view dosName, int* handle);
// Opens for writing at the end, creating the file when it does not exist.
int FileOpenAppend(std::string_view dosName, int* handle);

// Sequential calls work at the handle's position.
int FileRead(int handle, void* buffer, std::size_t count, std::size_t* got);
int FileWrite(int handle, const void* buffer, std::size_t count, std::size_t* written);
int FileSeek(int handle, std::int64_t position);
// Positioned calls leave the handle's position alone; each counts as one call.
int FileReadAt(int handle, std::int64_t position, void* buffer, std::size_t count,
               std::size_t* got);
int FileWriteAt(int handle, std::int64_t position, const void* buffer, std::size_t count,
                std::size_t* written);
// Copies count bytes from one open file to another inside the kernel (a write of those bytes
// for the fault injector, the disk-full and short-write modes). *copied falls short of
// count without an error only when the source ends first.
int FileCopyRange(int from, std::int64_t fromPosition, int to, std::int64_t toPosition,
                  std::size_t count, std::size_t* copied);
// Starts writing the range's dirty pages to disk without waiting, so that a commit that
// follows has less left to wait for. Not counted; no error.
void FileStartWriteback(int handle, std::int64_t position, std::int64_t count);
int FileSize(int handle, std::int64_t* size);
int FileTruncate(int handle, std::int64_t size);
// Commits the file's data and directory entry to disk (DOS: duplicate and close the handle).
int FileCommit(int handle);
// The handle is released even when the close reports an error.
int FileClose(int handle);

int FileErase(std::string_view dosName);
int FileRename(std::string_view fromDosName, std::string_view toDosName);
// Puts `from` in the place of `to` in one step (an existing `to` is replaced, so a reader
// finds either the old file or the new one), then commits the folder's entries. Counts as
// one call (a rename).
int FileReplace(std::string_view fromDosName, std::string_view toDosName);
// The name a file is written under beside its place before FileReplace puts it there: the
// last character of the extension becomes "~" ("FLIGHT.TBL" gives "FLIGHT.TB~"; a name
// without an extension gets ".~").
std::string ReplacementNameOf(std::string_view dosName);
// Commits the entries of the folder that holds the named file. Counts as one call (a commit).
int FolderCommit(std::string_view dosName);
// Host-path calls for documents written for the user (platform/output.h): the path is
// taken as it stands, with no drive letter, "\\" or case matching. HostFileOpen opens with
// the given open(2) flags (O_CLOEXEC added; a new file gets mode 0644 less the umask) and
// counts as an open; a directory is refused. HostFileReplace renames one path over another
// and commits the folder's entries; it counts as one rename. errno tells the host's reason
// after a failure the host gave (the fault injector leaves it 0).
int HostFileOpen(const std::string& hostPath, int flags, int* handle);
int HostFileReplace(const std::string& fromHostPath, const std::string& toHostPath);
// Takes an exclusive lock on the open file for as long as the handle stays open; 33 (lock
// violation) when another process holds one. Not counted.
int FileLockExclusive(int handle);
// True only for a regular file this program may read; "false" says nothing about why. A
// caller that must tell a missing file from one it may not use asks QueryFile.
bool FileExists(std::string_view dosName);

// What is at a name, for the callers that must never take an unusable file for a missing
// one. A file whose permission bits allow nobody to read it (or to write it) counts as
// unreadable (or read-only) even for a user the system would let through, such as root.
enum class FileKind {
  Regular,     // a regular file (through a symbolic link or not) that can be read
  Missing,     // nothing at all by that name
  Unreadable,  // there, but it cannot be read: err tells why (a dangling link: ENOENT)
  NotRegular,  // a directory, device, pipe or socket
};
struct FileStatus {
  FileKind kind = FileKind::Missing;
  int err = 0;            // the errno of Unreadable and NotRegular (EISDIR for a directory)
  bool writable = false;  // a regular file or a directory this program may write into
  std::int64_t size = 0;  // Regular only: size, modification time and identity
  std::int64_t modifiedNs = 0;
  std::uint64_t device = 0;
  std::uint64_t inode = 0;
  std::string hostPath;  // the name resolved
};
// 0 with *status filled, or the DOS error of a name that cannot be resolved (15: its
// drive's variable is not set).
int QueryFile(std::string_view dosName, FileStatus* status);

// The system's words for a DOS error code of these services (a full disk as ENOSPC).
std::string FileErrorText(int dosCode);
// The folder part of a host path ("." for a bare name, "/" for a name in the root).
std::string FolderOf(const std::string& path);
// The system's words for the status: "Permission denied", "a directory, not a file", ...
std::string FileStatusText(const FileStatus& status);

// Test seam standing for a file of another owner or a denied mode: while set, the named
// file (matched by its resolved host path) cannot be opened and QueryFile answers Unreadable
// with `err`. An empty name ends it.
void DenyFileAccess(std::string_view dosName, int err);

// Takes an exclusive lock on the directory for as long as *handle stays open (not inherited
// by programs started after); 33 when another process holds it, else 0 or a DOS error.
// A file system without locks answers 0 and no lock.
int LockDirectory(std::string_view dosDirName, int* handle);
// True when the DOS name ("B:", "LOGS\", "\DATA") is an existing directory; an empty
// name is the current directory.
bool DirectoryExists(std::string_view dosName);

// Maps a DOS name to the host path it stands for (existing components matched
// case-insensitively); returns 0 or a DOS error code.
int ResolvePath(std::string_view dosName, std::string* hostPath);

// Host errno to the DOS code of a failed call; `writing` picks 101 over 100 for EIO.
int DosErrorFromErrno(int err, bool writing);

// Fault injection for tests. FailFileCallAt(n) makes the nth counted call from now fail
// with `code` (0: the natural code of that call, 5 for open, 100 read, 101 write, ...);
// n = 0 switches the injector off. A failed write or read transfers nothing.
void FailFileCallAt(long n, int code = 0);
// Crash mode: the nth writing call from now (write, truncate, commit, rename, erase) ends
// the process with SIGKILL before it runs, as a kill or a power cut between two writes
// would; 0 switches it off.
void CrashAtFileWrite(long n);
// Writing calls since the program started.
long FileWriteCount();
// Disk-full mode: once files have grown by `bytes` more bytes, every write that would make a
// file longer fails as on a full disk (101, LastWriteOutOfSpace); the write that crosses the
// limit writes what fits and fails. Overwriting bytes a file has takes no room. -1 ends it.
void SetDiskFullAfter(std::int64_t bytes);
// Short-write mode: every write transfers at most `bytes` bytes per system call (the rest
// follows in further calls); 0 ends it.
void SetShortWrites(std::size_t bytes);
// Read-only mode: opening for writing, creating, writing, truncating, erasing and renaming
// fail with 5 (access denied), as on a read-only folder or disk. Reading still works.
void SetReadOnlyFiles(bool on);
// Whether the last write that failed failed for want of space (a full disk or quota); writes
// that succeed later leave the answer alone.
bool LastWriteOutOfSpace();
// Whether the last failed open or write was refused because the file or folder is read-only.
bool LastRefusalReadOnly();
// Commit-skipping mode, for the fuzz targets and their replays only (off by default): the
// commits of FileCommit, FileReplace and FolderCommit still count, pass the fault injector
// and refuse a bad handle, then answer 0 without asking the host to sync; FileStartWriteback
// does nothing.
void SetCommitsSkipped(bool on);
// Counted calls since the last ResetFileCallCount.
long FileCallCount();
void ResetFileCallCount();
bool FileFaultPending();

}  // namespace platform
