// Where the logbook's data files lie: the configuration's DataPath, the prefix put before
// every data file name, formed from its drive and directory; and the check made before a
// form opens its tables there. A drive X: stands for the folder in FLYNOTE_DRIVE_X, "\"
// separates folders, and each folder is found whatever the case of its name.
#pragma once

#include <string>
#include <string_view>

namespace services {

// Drive and directory without their trailing blanks: "X:" when there is a drive, then the
// directory followed by "\" unless it ends with one. Both empty: empty (the program's home).
std::string FormDataPath(std::string_view drive, std::string_view directory);

// 0 when the path is empty (the program's home) or names an existing folder: a drive alone
// ("B:") or a text that ends with "\". Otherwise the DOS error: 15 when its drive has no
// folder set, else 3 (path not found).
int DataFolderError(std::string_view dataPath);

// The configuration's DataPath; empty while there is no configuration record.
std::string DataPath();

// When the configuration's DataPath names no existing folder: an ERROR box that names it
// and says where it is changed (Utilities > Data File Location); true. Nothing is created.
bool DataFolderMissing();

}  // namespace services
