// The opening every entry point runs before it touches the logbook's tables, the forms and
// the command-line exchanges alike:
//
// 1. The logbook lock: an exclusive flock(2) on the data directory itself (nothing is
//    created, so a read-only folder works too). The forms hold it while they have the tables
//    open, up to CloseLogbook; an exchange holds it for its whole run. A process that holds
//    it may open again; a second process is refused.
// 2. Under the lock, an import journal (IMPORT.JNL) is completed or discarded, and the
//    copies an interrupted write left behind (FLIGHT.TB~, *.IN~, FLIGHT.NEW without a
//    journal, ...) are removed: each was written before the rename that would have made it
//    the file, so the file under its own name is the current state.
// 3. The data location is checked, and each table's status: a table that is there but cannot
//    be read (permissions, a symbolic link to nothing, a directory) is an error naming it and
//    the system's reason, never taken for a missing one. A missing table is created only for
//    a new logbook, where none of the three exists.
//
// The journal: an import builds FLIGHT.NEW and AIRCRAFT.NEW, copies of the tables with its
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

// Takes the logbook lock unless this process holds it already. False with *error when another
// program holds it (*busy, when given, then true) or the data directory cannot be reached.
bool LockLogbook(std::string* error, bool* busy = nullptr);
// Closes every work area and lets the lock go.
void CloseLogbook();
bool LogbookLocked();

// Under the lock: completes or discards a journal and removes the leftovers of interrupted
// writes. *notes receives what the pilot should be told (a discarded import). False with
// *error when a journal could not be completed; the tables are then as the journal found them.
bool RecoverLogbook(std::vector<std::string>* notes, std::string* error);

// The data location (writable, when `forWriting`), then each of the three tables: true with
// *present set to how many of them are there (0 to 3, each a readable regular file, writable
// when `forWriting`) and *missing naming the first one that is not; otherwise false with
// *error naming the place or file (its absolute path) and the reason.
bool CheckLogbookFiles(bool forWriting, int* present, std::string* missing, std::string* error);

// Creates the table of a work area (kPilotArea, kAircraftArea, kFlightArea) from its template
// in the current directory, and the pilot table's one record with its defaults; the table
// is left closed. False with the store error raised and *file naming the file it concerned.
// The program's first run and an import into a place without a logbook share it.
bool CreateLogbookTable(int area, std::string* file);

// What an opening does in a place where no table exists at all.
enum class WhenNoLogbook {
  Fail,    // an error: there is no logbook to read
  Empty,   // go on as with an empty logbook, creating nothing
  Create,  // the first-run creation of the three tables
};
// The whole opening for work without screens: lock, recovery, checks. A logbook with some
// tables and not others is an error naming the missing one. False with *error; *notes gets
// what the pilot should be told.
bool OpenLogbookFiles(bool forWriting, WhenNoLogbook none, std::vector<std::string>* notes,
                      std::string* error);

// The state a journal records of a file.
struct FileState {
  bool present = false;
  std::uint64_t device = 0, inode = 0;
  std::int64_t size = 0, modifiedNs = 0;
  bool operator==(const FileState&) const = default;
};
FileState StateOf(const std::string& dosName);

// One copy of a journal: the copy (kFlightCopy, kAircraftCopy or kPilotCopy), the table it
// goes over,
// and the table's state it was made from.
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

}  // namespace logbook
