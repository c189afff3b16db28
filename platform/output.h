// Documents written for the user: exports, report files, PDFs. The one way they reach a
// path the user named.
//
// A regular file, or a name that does not exist yet, is written under a temporary name
// beside it (created new, never an existing name and never through a symbolic link),
// committed to disk and renamed over the target only when complete: a reader finds the old
// file or the new one, never a part. An existing file keeps its permission bits; a
// symbolic link to a file keeps the link and replaces the file it names. A character or
// block device, a named pipe, and standard output ("-") are written into as they are.
// Anything else (a directory, a socket, a link to nothing) is refused.
//
// Paths are host paths, taken as they stand. Failures are texts in the system's words with
// the path ("/tmp/out.csv: No space left on device"). Every file call goes through the
// counted calls of platform/files.h, so the fault injector reaches them.
#pragma once

#include <string>
#include <string_view>

namespace platform {

// The path that stands for standard output.
inline constexpr const char* kStandardOutputPath = "-";

struct OutputFile {
  std::string path;    // as given
  std::string target;  // the file replaced or written into (a link's file)
  std::string temp;    // the temporary file beside the target; empty when written directly
  int handle = -1;
  bool direct = false;  // a device, a pipe or standard output
  std::string error;    // why the last call failed
};

// Opens the output; false with out->error when the path cannot take a document.
bool OpenOutput(const std::string& path, OutputFile* out);
// Appends the bytes; false with out->error (the output is then to be abandoned).
bool WriteOutput(OutputFile* out, std::string_view bytes);
// Completes the output: the temporary file is committed and renamed over the target; a
// direct output is closed (standard output stays open). False with out->error, and then
// nothing has replaced the target.
bool CommitOutput(OutputFile* out);
// Gives the output up: the temporary file is removed, the target is as it was.
void AbandonOutput(OutputFile* out);

// Remembers the directory the program was started from, for names the user gives relative
// to it (the program later works in its home); the program calls it before it enters its
// home. Until then the current directory counts as that directory.
void RememberStartDirectory();
// A name as a shell would take it, made absolute: "~" and "~/..." from $HOME, an absolute
// path as it is, any other name relative to the directory the program was started from.
// "-" stays "-".
std::string ShellPath(const std::string& name);

}  // namespace platform
