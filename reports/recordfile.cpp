// Files of one fixed-size record and the shared pieces of their save and load dialogs.
#include "reports/recordfile.h"

#include <algorithm>
#include <cstdint>
#include <string>

#include "platform/dirs.h"
#include "platform/files.h"
#include "platform/video.h"
#include "services/cli_options.h"
#include "services/msgbox.h"
#include "ui/console.h"

namespace reports {

namespace {

// The most of an existing file a save carries along: a definition is one record, and what a
// longer file holds after it is kept up to this size.
constexpr std::int64_t kLargestFile = 64 * 1024;

}  // namespace

bool SaveRecordFile(std::string_view fileName, const void* record, std::size_t size,
                    const char* context) {
  std::string image(static_cast<const char*>(record), size);
  // An existing file is opened for writing first, so that one the pilot may not change is
  // refused as before; what it holds after the record is carried into the new file.
  int handle = -1;
  int err = platform::FileOpen(fileName, platform::OpenMode::ReadWrite, &handle);
  if (err == platform::kDosFileNotFound) {
    err = 0;
  } else if (err == 0) {
    std::int64_t length = 0;
    err = platform::FileSize(handle, &length);
    const std::int64_t kept = std::min(length, kLargestFile) - static_cast<std::int64_t>(size);
    if (err == 0 && kept > 0) {
      std::string tail(static_cast<std::size_t>(kept), '\0');
      std::size_t got = 0;
      err = platform::FileReadAt(handle, static_cast<std::int64_t>(size), tail.data(), tail.size(),
                                 &got);
      image.append(tail, 0, got);
    }
    platform::FileClose(handle);
  }
  // Written whole and committed under the copy's name, then put in the file's place in one
  // step: a stop at any point leaves the old file or the new one, never a part of either.
  if (err == 0) {
    const std::string copy = platform::ReplacementNameOf(fileName);
    err = platform::WriteFileCommitted(copy, image);
    if (err == 0) err = platform::FileReplace(copy, fileName);
    if (err != 0) platform::FileErase(copy);
  }
  return !services::IoResultFailed(err, context);
}

std::string RecordFilePath(std::string_view fileName) {
  return services::AbsoluteHostPath(fileName);
}

void SayRecordFileSaved(std::string_view what, std::string_view fileName) {
  platform::PostKeyNotice(std::string(what) + " saved in " + RecordFilePath(fileName) + ".");
}

bool LoadRecordFile(std::string_view fileName, void* record, std::size_t size,
                    const char* context) {
  int handle = -1;
  if (services::IoResultFailed(platform::FileOpen(fileName, platform::OpenMode::Read, &handle),
                               context))
    return false;
  std::size_t got = 0;
  int err = platform::FileSeek(handle, 0);
  if (err == 0) {
    err = platform::FileRead(handle, record, size, &got);
    // A short file is a failed read of the one record.
    if (err == 0 && got < size) err = platform::kDosReadError;
  }
  if (services::IoResultFailed(err, context)) {
    platform::FileClose(handle);
    return false;
  }
  return !services::IoResultFailed(platform::FileClose(handle), context);
}

bool SaveNameAcceptable(std::string_view name, std::string_view extension) {
  std::string trimmed = ui::TrimRight(name);
  if (trimmed.find_first_of("\\:") != std::string::npos) return false;
  return services::IsValidFileName(trimmed + std::string(extension));
}

bool MayOverwrite(const std::string& fileName, std::string_view what) {
  if (!ui::FileExists(fileName)) return true;
  int answer = services::AlertBox(services::kAlertProceed,
                                  std::string(what) + " " + fileName +
                                      " already exists. If you proceed it will be overwritten.",
                                  false);
  // Esc is no permission to overwrite.
  return answer == 1;
}

}  // namespace reports
