#include "platform/home.h"

#include <unistd.h>

#include <cctype>
#include <cerrno>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <system_error>

#include "platform/env.h"

namespace platform {

namespace fs = std::filesystem;

std::string ResolveHomeDir(std::string_view explicitHome) {
  if (!explicitHome.empty()) return std::string(explicitHome);
  std::string dir = GetEnv("FLYNOTE_HOME");
  if (!dir.empty()) return dir;
  dir = GetEnv("XDG_DATA_HOME");
  if (!dir.empty()) return (fs::path(dir) / "flynote").string();
  dir = GetEnv("HOME");
  if (!dir.empty()) return (fs::path(dir) / ".local" / "share" / "flynote").string();
  return std::string();
}

namespace {

// The screen libraries hold the program's own pictures, never the pilot's: a home made by
// an older build gets the installed ones, or forms added since would show without labels.
// Everything else the pilot may have changed is only copied when missing.
bool IsProgramPictures(const fs::path& file) {
  std::string name = file.filename().string();
  for (char& c : name) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  return name == "FNSCRN.COL" || name == "FNSCRN.BW";
}

bool ContentDiffers(const fs::path& a, const fs::path& b) {
  std::ifstream fa(a, std::ios::binary), fb(b, std::ios::binary);
  if (!fa || !fb) return true;
  std::string ba((std::istreambuf_iterator<char>(fa)), std::istreambuf_iterator<char>());
  std::string bb((std::istreambuf_iterator<char>(fb)), std::istreambuf_iterator<char>());
  return ba != bb;
}

}  // namespace

std::string InstalledShareDir() {
  std::error_code ec;
  fs::path exe = fs::read_symlink("/proc/self/exe", ec);
  if (ec || exe.empty()) return std::string();
  fs::path share = exe.parent_path().parent_path() / "share" / "flynote";
  return share.lexically_normal().string();
}

int PrepareHome(const std::string& home, const std::string& shareDir, std::string* error) {
  std::error_code ec;
  if (home.empty()) {
    if (error) *error = "no home directory (set FLYNOTE_HOME or use --home DIR)";
    return ENOENT;
  }
  fs::create_directories(home, ec);
  if (ec || !fs::is_directory(home, ec)) {
    if (error) *error = "cannot create the home directory " + home;
    return ec ? ec.value() : ENOTDIR;
  }
  if (!shareDir.empty() && fs::is_directory(shareDir, ec)) {
    for (const fs::directory_entry& entry : fs::directory_iterator(shareDir, ec)) {
      std::error_code fileEc;
      if (!entry.is_regular_file(fileEc)) continue;
      fs::path target = fs::path(home) / entry.path().filename();
      if (fs::exists(fs::symlink_status(target, fileEc)) &&
          !(IsProgramPictures(entry.path()) && ContentDiffers(entry.path(), target)))
        continue;
      fs::path temp = target;
      temp += ".part";
      // Whatever lies under the temporary name (a copy a stop left, or a link planted there)
      // is removed, never written through: the copy is made as a new file.
      fs::remove(temp, fileEc);
      fileEc.clear();
      fs::copy_file(entry.path(), temp, fs::copy_options::none, fileEc);
      if (!fileEc) fs::rename(temp, target, fileEc);
      if (fileEc) {
        fs::remove(temp, ec);
        if (error) *error = "cannot copy " + entry.path().string() + " into " + home;
        return fileEc.value();
      }
    }
  }
  if (::chdir(home.c_str()) != 0) {
    int err = errno;
    if (error) *error = "cannot enter the home directory " + home;
    return err;
  }
  return 0;
}

}  // namespace platform
