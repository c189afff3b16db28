// Directory services beside the DOS-style file calls (FileReplace, the rename over a
// file in one step, is there): committing a directory's entries, and the folders of a
// directory. Names are DOS names, resolved as platform/files.h resolves them (absolute host paths
// work as they are). Every call returns 0 or a DOS error code.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "platform/files.h"

namespace platform {

// Commits the entries of the directory holding `dosName` (a file or folder in it), so
// that renames and new files there survive a crash.
int DirectoryCommitFor(std::string_view dosName);
// Copies the file in large blocks and commits the copy to disk. A failed copy may be left
// behind for the caller to erase.
int CopyFileCommitted(std::string_view fromDosName, std::string_view toDosName);
// Creates the file (or truncates it), writes the text and commits it to disk.
int WriteFileCommitted(std::string_view dosName, std::string_view text);
// Creates the directory (its parent must exist); an existing directory is no error.
int MakeDirectory(std::string_view dosName);
// The names of the folders directly in the directory, sorted; 0 with none when the
// directory does not exist.
int ListFolders(std::string_view dosDirName, std::vector<std::string>* names);
// Removes the folder and everything in it; a missing folder is no error.
int RemoveFolder(std::string_view dosName);

}  // namespace platform
