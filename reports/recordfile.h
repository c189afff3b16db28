// Files of one fixed-size record (report definitions, filters) and the pieces of the dialogs
// that save and load them.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace reports {

// Writes size bytes of record as fileName from its start, followed by what an existing file
// held after them (up to 64 KiB in all). The file is written and committed under the copy's
// name and renamed into place, so a stop at any point leaves the old file or the new one.
// A failure is alerted as "... while <context>" and leaves the file as it was. True on
// success.
bool SaveRecordFile(std::string_view fileName, const void* record, std::size_t size,
                    const char* context);

// After a save went through: a notice at the next key wait naming what was saved and the
// file's full path ("Filter saved in /home/.../IFR.FLF.").
void SayRecordFileSaved(std::string_view what, std::string_view fileName);
// The full host path of one of these files (a name in the current directory).
std::string RecordFilePath(std::string_view fileName);

// Reads size bytes from the start of fileName into record; a short file is a read error.
// A failure is alerted as for SaveRecordFile. True on success.
bool LoadRecordFile(std::string_view fileName, void* record, std::size_t size, const char* context);

// True where name (trailing blanks ignored) plus extension (".RDF") is a valid file name in
// the current directory: no drive or directory part.
bool SaveNameAcceptable(std::string_view name, std::string_view extension);

// True where fileName does not exist yet or the pilot agrees to overwrite it; what names
// the kind of file in the question ("Report file").
bool MayOverwrite(const std::string& fileName, std::string_view what);

}  // namespace reports
