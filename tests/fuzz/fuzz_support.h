// Shared pieces of the fuzz targets: a scratch directory per process that is the current
// directory while an input runs, file bytes in and out, the engine's start settings, a
// stop that names the broken promise, and a walk that must end.
#pragma once

#include <stdlib.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>

#include "platform/files.h"
#include "store/core.h"
#include "store/index.h"
#include "store/table.h"

namespace fuzzsupport {

inline std::string ReadBytes(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

inline void WriteBytes(const std::string& path, const void* data, std::size_t size) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(static_cast<const char*>(data), static_cast<std::streamsize>(size));
}

// A crash the fuzzer reports with this text: the engine broke a promise without crashing.
[[noreturn]] inline void Broken(const char* what) {
  std::fprintf(stderr, "broken promise: %s (error %d: %s)\n", what, store::ErrorCode,
               store::ErrorText.c_str());
  std::abort();
}

// This process's scratch directory (made on first use, removed at exit), which the engine
// reaches as drive F: so that the current directory, where the fuzzer reads its corpus and
// writes its findings, never changes. It lives in memory (/dev/shm) where the host has such
// a folder, so that creating, truncating and committing files costs no disk work; else in
// /tmp.
inline const std::string& ScratchDir() {
  static std::string dir;
  if (dir.empty()) {
    char inMemory[] = "/dev/shm/flynote-fuzz-XXXXXX";
    char onDisk[] = "/tmp/flynote-fuzz-XXXXXX";
    const char* made = mkdtemp(inMemory);
    if (made == nullptr) made = mkdtemp(onDisk);
    if (made == nullptr) Broken("no scratch directory");
    dir = made;
    setenv("FLYNOTE_DRIVE_F", dir.c_str(), 1);
    std::atexit([] {
      std::error_code ec;
      std::filesystem::remove_all(dir, ec);
    });
  }
  return dir;
}

// The host path of a file the engine names "F:" + name.
inline std::string HostPath(const std::string& name) { return ScratchDir() + "/" + name; }

// Walks the current area from the top to the end of file (or back from the bottom), stopping
// with the matching text when it takes more than bound steps: the walk must end.
inline void Walk(bool forward, std::int64_t bound, const char* neverEnds, const char* neverBack) {
  if (forward)
    store::GoTop();
  else
    store::GoBottom();
  for (std::int64_t steps = 0; store::ErrorCode == 0; ++steps) {
    if (forward ? store::Eof() : store::Bof()) return;
    if (steps > bound) Broken(forward ? neverEnds : neverBack);
    store::SKIP(forward ? 1 : -1);
  }
}

// The engine's start settings with halting off, as the program runs.
inline void ResetEngine() {
  ScratchDir();
  platform::FailFileCallAt(0);
  // What is tested is what the engine does and leaves in its files, not the host's syncs.
  platform::SetCommitsSkipped(true);
  store::InitTableEngine();
  store::InitIndexEngine();
  store::SetErrorHaltOff();
  store::CloseDatabases();
  store::SetDeletedOff();
  store::SetFlushOff();
  store::SetActivityOff();
  store::DateFormat = 0;
  store::ClearError();
}

}  // namespace fuzzsupport
