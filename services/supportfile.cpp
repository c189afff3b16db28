/*
 * Checks a support file and swaps a damaged one for the installed copy. The copy is written under
 * another name and must pass the same check before the damaged file is moved, so a bad copy never
 * displaces it.
 */
#include "services/supportfile.h"

#include "platform/dirs.h"
#include "platform/files.h"
#include "platform/home.h"
#include "services/msgbox.h"

namespace services {

namespace {

// Whether the file is there, readable or not.
bool Present(const std::string& name) {
  int handle = -1;
  int e = platform::FileOpen(name, platform::OpenMode::Read, &handle);
  if (e == 0) platform::FileClose(handle);
  // Other errors, such as a refused open, still mean the file exists.
  return e != platform::kDosFileNotFound && e != platform::kDosPathNotFound;
}

}  // namespace

SupportFileState MendSupportFile(const std::string& name, SupportFileSound sound) {
  if (!Present(name) || sound(name)) return SupportFileState::Sound;
  const std::string share = platform::InstalledShareDir();
  const std::string copy = platform::ReplacementNameOf(name), kept = name + ".BAD";
  bool mended = !share.empty() && Present(share + "/" + name) &&
                platform::CopyFileCommitted(share + "/" + name, copy) == 0 && sound(copy);
  if (mended) {
    // Clears the name for the rename; an earlier .BAD file is given up.
    platform::FileErase(kept);
    mended = platform::FileRename(name, kept) == 0 && platform::FileReplace(copy, name) == 0;
  }
  if (!mended) {
    // Removes a copy that was written but not put into place.
    platform::FileErase(copy);
    return SupportFileState::Damaged;
  }
  AlertBox(
      kAlertWarningOk,
      name + " is damaged. The installed copy is used; the damaged file is kept as " + kept + ".",
      true);
  return SupportFileState::Mended;
}

}  // namespace services
