// The pick list's window and the file picker's collecting step, for tests.
#pragma once

#include <string>
#include <string_view>

#include "ui/picklist.h"

namespace ui {

// The window the next pick list uses (SetPickWindow).
const PickWindow& CurrentPickWindow();

// What the option words of a spec ask of the collecting step.
struct FileOptions {
  unsigned attrSet = 0;  // DOS attribute bits asked for; 3Fh for ANYFILE
  bool normal = false;   // NORMAL: plain files too when other attributes are asked for
};

// The file picker's collecting step: empties the file list, then appends every entry the
// DOS search finds for `mask` (directory part included) that the options keep, and answers
// the count. When an entry cannot be allocated, RaiseError (217, "[PickFile]") is called and
// the entries collected so far stay.
int PickFile(std::string_view mask, const FileOptions& options);
// Name of entry n (from 1) of the file list as DOS gave it; empty outside the list.
std::string FileListName(int n);
int FileListCount();
void FreeFileList();

// The nth allocation of a file-list entry from now fails (0: none fails).
void FailFileEntryAllocationAt(int n);

}  // namespace ui
