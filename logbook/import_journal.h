// The import journal (IMPORT.JNL), which makes an import happen all at once or not at all.
//
// An import builds FLIGHT.NEW and AIRCRAFT.NEW, copies of the tables with its
// records added, and commits them; then IMPORT.JNL, naming each copy, its table, and the
// state (device, inode, size and modification time) of both, is written and committed: from
// that moment the import has happened. The indexes are erased, the copies renamed over the
// tables, the journal erased and the indexes built again. A journal found at an opening is
// completed from where it stopped, but a copy is put over its table only while the table is
// still in the state the journal recorded; a table changed since keeps its changes and the
// copy is discarded, with a note saying so.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace logbook {

inline constexpr const char* kImportJournal = "IMPORT.JNL";
inline constexpr const char* kFlightCopy = "FLIGHT.NEW";
inline constexpr const char* kAircraftCopy = "AIRCRAFT.NEW";
inline constexpr const char* kPilotCopy = "PILOT.NEW";  // custom columns an import names

// The state a journal records of a file.
struct FileState {
  bool present = false;
  std::uint64_t device = 0, inode = 0;
  std::int64_t size = 0, modifiedNs = 0;
  bool operator==(const FileState&) const = default;
};
FileState StateOf(const std::string& dosName);

// One copy of a journal: the copy (kFlightCopy, kAircraftCopy or kPilotCopy), the table it
// goes over, and the table's state it was made from.
struct JournalMove {
  std::string copy;
  std::string table;
  FileState tableState;
};
// Writes and commits IMPORT.JNL for the committed copies, then completes it. Under the lock.
bool CommitImportCopies(const std::vector<JournalMove>& moves, std::string* error);

// For tests: called with the name of each step of the completion as it is reached
// ("indexes erased", "renamed", "journal erased").
using JournalStepHook = void (*)(const char* step);
void SetJournalStepHook(JournalStepHook hook);

// Under the lock, at an opening (RecoverLogbook): completes a journal found there, or
// discards it and the copies when it is incomplete or cannot be checked against the tables.
// *notes receives what the pilot should be told. False with *error when a journal could not
// be completed; the tables are then as the journal found them.
bool RecoverImportJournal(std::vector<std::string>* notes, std::string* error);

}  // namespace logbook
