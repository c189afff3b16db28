// The opening every entry point runs before it touches the logbook's tables, the forms and
// the command-line exchanges alike:
//
// 1. The logbook lock: an exclusive flock(2) on the data directory itself (nothing is
//    created, so a read-only folder works too). The forms hold it while they have the tables
//    open, up to CloseLogbook; an exchange holds it for its whole run. A process that holds
//    it may open again; a second process is refused.
// 2. Under the lock, an import journal (IMPORT.JNL, logbook/import_journal.h) is completed
//    or discarded, and the copies an interrupted write left behind (FLIGHT.TB~, *.IN~,
//    FLIGHT.NEW without a journal, ...) are removed: each was written before the rename that
//    would have made it the file, so the file under its own name is the current state.
// 3. The data location is checked, and each table's status: a table that is there but cannot
//    be read (permissions, a symbolic link to nothing, a directory) is an error naming it and
//    the system's reason, never taken for a missing one. A missing table is created only for
//    a new logbook, where none of the three exists.
#pragma once

#include <string>
#include <vector>

namespace logbook {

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

// Builds the index files of the aircraft and flight tables again (those that are there);
// false with *error naming the index and the reason.
bool RebuildLogbookIndexes(std::string* error);

}  // namespace logbook
