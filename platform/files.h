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
int FileSize(int handle, std::int64_t* size);
int FileTruncate(int handle, std::int64_t size);
// Commits the file's data and directory entry to disk (DOS: duplicate and close the handle).
int FileCommit(int handle);
// The handle is released even when the close reports an error.
int FileClose(int handle);

int FileErase(std::string_view dosName);
int FileRename(std::string_view fromDosName, std::string_view toDosName);
// Renames over an existing file in one step (the target is either the old file or the new
// one, never missing); counted as a rename.
int FileReplace(std::string_view fromDosName, std::string_view toDosName);
bool FileExists(std::string_view dosName);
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
// Counted calls since the last ResetFileCallCount.
long FileCallCount();
void ResetFileCallCount();
bool FileFaultPending();

}  // namespace platform
