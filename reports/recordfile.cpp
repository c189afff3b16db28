// Files of one fixed-size record and the shared pieces of their save and load dialogs.
#include "reports/recordfile.h"

#include "app/msgbox.h"
#include "platform/files.h"
#include "ui/console.h"

namespace reports {

namespace {

bool Failed(int code, const char* context) {
  app::SetIoResult(code);
  return app::IoResultFailed(context);
}

}  // namespace

bool SaveRecordFile(std::string_view fileName, const void* record, std::size_t size,
                    const char* context) {
  int handle = -1;
  bool existed = platform::FileExists(fileName);
  int err = existed ? platform::FileOpen(fileName, platform::OpenMode::Write, &handle)
                    : platform::FileCreate(fileName, &handle);
  if (Failed(err, context)) return false;
  err = platform::FileSeek(handle, 0);
  if (err == 0) {
    std::size_t written = 0;
    err = platform::FileWrite(handle, record, size, &written);
    if (err == 0 && written < size) err = platform::kDosWriteError;
  }
  if (err == 0) err = platform::FileCommit(handle);
  if (Failed(err, context)) {
    platform::FileClose(handle);
    // A file made for this save and not written whole holds no record: it goes again.
    if (!existed) platform::FileErase(fileName);
    return false;
  }
  return !Failed(platform::FileClose(handle), context);
}

bool LoadRecordFile(std::string_view fileName, void* record, std::size_t size,
                    const char* context) {
  int handle = -1;
  if (Failed(platform::FileOpen(fileName, platform::OpenMode::Read, &handle), context))
    return false;
  std::size_t got = 0;
  int err = platform::FileSeek(handle, 0);
  if (err == 0) {
    err = platform::FileRead(handle, record, size, &got);
    // A short file is a failed read of the one record.
    if (err == 0 && got < size) err = platform::kDosReadError;
  }
  if (Failed(err, context)) {
    platform::FileClose(handle);
    return false;
  }
  return !Failed(platform::FileClose(handle), context);
}

bool SaveNameAcceptable(std::string_view name, std::string_view extension) {
  std::string trimmed = ui::TrimRight(name);
  if (trimmed.find_first_of("\\:") != std::string::npos) return false;
  return app::IsValidFileName(trimmed + std::string(extension));
}

bool MayOverwrite(const std::string& fileName, std::string_view what) {
  if (!ui::FileExists(fileName)) return true;
  int answer = app::AlertBox(app::kAlertProceed,
                             std::string(what) + " " + fileName +
                                 " already exists. If you proceed it will be overwritten.",
                             false);
  // Esc is no permission to overwrite.
  return answer == 1;
}

}  // namespace reports
