#include "services/datapath.h"

#include "platform/files.h"
#include "platform/text.h"
#include "services/config.h"
#include "services/msgbox.h"

namespace services {

namespace {

bool IsDriveOnly(std::string_view path) {
  if (path.size() != 2 || path[1] != ':') return false;
  char d = path[0];
  return (d >= 'A' && d <= 'Z') || (d >= 'a' && d <= 'z');
}

}  // namespace

std::string FormDataPath(std::string_view drive, std::string_view directory) {
  std::string d = platform::TrimBlanksRight(drive);
  std::string dir = platform::TrimBlanksRight(directory);
  std::string path;
  if (!d.empty()) path = d + ":";
  if (!dir.empty()) {
    path += dir;
    if (dir.back() != '\\') path += '\\';
  }
  return path;
}

int DataFolderError(std::string_view dataPath) {
  if (dataPath.empty()) return 0;
  // Anything else is a name prefix, not a folder: "C:\LOGS" would put the tables beside
  // LOGS as C:\LOGSFLIGHT.TBL.
  if (!IsDriveOnly(dataPath) && dataPath.back() != '\\' && dataPath.back() != '/')
    return platform::kDosPathNotFound;
  std::string host;
  int rc = platform::ResolvePath(dataPath, &host);
  if (rc != 0) return rc;
  return platform::DirectoryExists(dataPath) ? 0 : platform::kDosPathNotFound;
}

std::string DataPath() { return Config != nullptr ? Config->DataPath.str() : std::string(); }

bool DataFolderMissing() {
  std::string path = DataPath();
  int rc = DataFolderError(path);
  if (rc == 0) return false;
  std::string text;
  if (rc == 15) {
    char drive = static_cast<char>(path[0] & ~0x20);
    text = "The data path " + path + " needs drive " + drive + ":, but FLYNOTE_DRIVE_" + drive +
           " is not set. Change it with Utilities > Data File Location.";
  } else {
    text = "The data path " + path +
           " names no existing folder. Change it with Utilities > Data File Location.";
  }
  AlertBox(kAlertError, text, true);
  return true;
}

}  // namespace services
