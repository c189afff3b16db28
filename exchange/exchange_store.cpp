/*
 * Opens the logbook's tables for reading and carries an import as one step that takes effect whole
 * or not at all. After StartQuietEngine, a reader calls OpenTablesQuietly and then the read
 * functions; an import goes through BeginAppend, AppendFlight for each flight, and CommitAppend or
 * AbortAppend. Imported records go into copies of the tables, and only when those copies are
 * closed and committed does logbook::CommitImportCopies get the list of moves. The state of the
 * append is held in file-scope variables, so there can be one at a time. Table calls act on the
 * selected work area and report through store::ErrorCode, which is why functions select their area
 * first and test the code afterwards.
 */
#include "exchange/exchange_store.h"

#include <algorithm>
#include <cstring>
#include <utility>

#include "logbook/import_journal.h"
#include "logbook/opening.h"
#include "platform/dirs.h"
#include "platform/files.h"
#include "platform/signals.h"
#include "services/config.h"
#include "store/core.h"
#include "store/index.h"
#include "store/table.h"

namespace exchange {

namespace {

using logbook::DataFile;
using logbook::kAircraftCopy;
using logbook::kFlightCopy;
using logbook::kPilotCopy;

// Called by name at points of the append, "appending" after each flight and "copies written"
// before the journal; null means no one listens.
ImportStepHook g_stepHook = nullptr;
// Collects what the opening and the recovery have to say until TakeOpeningNotes fetches it.
std::vector<std::string> g_notes;

void Step(const char* name) {
  if (g_stepHook) g_stepHook(name);
}

// The engine's error in the system's words: the text of a file error, else the engine's
// own (a damaged table), followed by what was being done.
std::string StoreError(const std::string& what) {
  // Uses the code of the last engine call, so the message must be built before another call can
  // replace it.
  int code = store::ErrorCode;
  std::string text;
  if (code > 0 && code <= platform::kDosWriteError) {
    text = platform::FileErrorText(code);
  } else if (code == 33) {
    text = "in use by another program";
  } else {
    text = store::ErrorMessage(code);
  }
  return what + ": " + text;
}

std::string FileError(int code, const std::string& what) {
  return what + ": " + platform::FileErrorText(code);
}

// Opened for reading only to get a handle to commit through. The file is closed even if the commit
// failed, and the commit's error takes precedence over the close's.
int CommitFile(const std::string& name) {
  int h = -1;
  if (int e = platform::FileOpen(name, platform::OpenMode::Read, &h)) return e;
  int rc = platform::FileCommit(h);
  int c = platform::FileClose(h);
  return rc != 0 ? rc : c;
}

// Opens one table, which the opening found, in the current area; with no logbook at all
// (a reading opening of an empty place) the area stays empty.
bool OpenOne(const char* name, void* vars, std::uint16_t size, std::string* error) {
  std::string table = DataFile(name);
  platform::FileStatus status;
  // A missing table counts as success and leaves the area unused, so callers must ask InUse before
  // they read. If the query itself fails, USE is tried and reports the reason.
  if (platform::QueryFile(table, &status) == 0 && status.kind == platform::FileKind::Missing)
    return true;
  store::USE(table, vars, size);
  if (store::ErrorCode != 0) {
    *error = StoreError("opening " + table);
    return false;
  }
  return true;
}

// The state of each table when its copy was made, for the journal.
logbook::FileState g_flightFrom, g_aircraftFrom;

// Makes the copy of the table and opens it in the current work area.
bool OpenCopy(const char* tableName, const char* copyName, void* vars, std::uint16_t size,
              logbook::FileState* from, std::string* error) {
  std::string table = DataFile(tableName);
  std::string copy = DataFile(copyName);
  // Clears away a copy that an earlier, unfinished import may have left under this name.
  platform::FileErase(copy);
  *from = logbook::StateOf(table);
  // The table must exist already; no copy is started from nothing.
  if (!from->present) {
    *error = table + ": " + std::strerror(ENOENT);
    return false;
  }
  if (int e = platform::CopyFileCommitted(table, copy)) {
    platform::FileErase(copy);
    *error = FileError(e, "copying " + table);
    return false;
  }
  // The copy is bound to the same variables as the table itself, so records are set through
  // logbook::Flight and its like just as for the table.
  store::USE(copy, vars, size);
  if (store::ErrorCode != 0) {
    *error = StoreError("opening " + copy);
    // Closes the area before the file is erased, and only after the message above has taken the
    // engine's error.
    store::USE("", nullptr, 0);
    platform::FileErase(copy);
    return false;
  }
  return true;
}

// Closes the copy in the current work area and commits it; a failed one is erased.
bool CloseCopy(const char* copyName, std::string* error) {
  std::string copy = DataFile(copyName);
  // Closing comes before the commit, since anything the close still writes would otherwise miss
  // it.
  store::USE("", nullptr, 0);
  bool ok = true;
  if (store::ErrorCode != 0) {
    *error = StoreError("closing " + copy);
    ok = false;
  } else if (int e = CommitFile(copy)) {
    *error = FileError(e, "committing " + copy);
    ok = false;
  }
  if (!ok) platform::FileErase(copy);
  return ok;
}

// The append in progress: FLIGHT.NEW open in the flight work area, and the record images of
// the flights not yet written, which go into it in one write of about kPendingBytes.
bool g_appending = false;
// Counts flights accepted, written or still pending; at zero CommitAppend discards the flight
// copy.
long g_flightsAppended = 0;
std::vector<unsigned char> g_pending;
std::int32_t g_pendingCount = 0;
// The limit is tested after a record is added, so a batch may pass it by part of a record: with
// records of 500 bytes the 525th brings the buffer to 262,500 bytes, over the limit of 262,144,
// and starts the write.
constexpr std::size_t kPendingBytes = 256 * 1024;

// Writes the pending flights into the copy.
bool WritePending(std::string* error) {
  if (g_pendingCount == 0) return true;
  store::Select(logbook::kFlightArea);
  store::AppendRecords(g_pending.data(), g_pendingCount);
  // The batch is emptied whether or not the write worked. A failed batch cannot be tried again,
  // and the append has to be given up.
  g_pending.clear();
  g_pendingCount = 0;
  if (store::ErrorCode != 0) {
    *error = StoreError("writing " + DataFile(kFlightCopy));
    return false;
  }
  return true;
}

void DropPending() {
  // Clearing alone keeps the memory, which suits WritePending between batches; here the append is
  // over, so the buffer is asked to give it back.
  g_pending.clear();
  g_pending.shrink_to_fit();
  g_pendingCount = 0;
}

}  // namespace

void SetImportStepHook(ImportStepHook hook) {
  g_stepHook = hook;
  logbook::SetJournalStepHook(hook);
}

// Has to run before any table is opened. With halting switched off, an engine error comes back
// through store::ErrorCode, which the functions here test. The error is cleared last, so that one
// left from loading the configuration is not taken for a failure of the first table.
void StartQuietEngine() {
  store::InitTableEngine();
  store::InitIndexEngine();
  store::SetErrorHaltOff();
  store::SetDeletedOn();
  store::SetActivityOff();
  store::SetSafetyOff();
  store::SetExactOff();
  store::SetFlushOff();
  services::InitConfig();
  services::LoadConfig();
  store::ClearError();
}

// Starts by closing whatever is open, so it may be called again after a failure that left some
// tables open. On success the flight area is the selected one.
bool OpenTablesQuietly(QuietOpen how, std::string* error) {
  store::CloseDatabases();
  using logbook::WhenNoLogbook;
  bool writing = how == QuietOpen::Write;
  // Without a logbook, Read fails, Write creates one, and the remaining mode goes on with nothing
  // open.
  WhenNoLogbook none = how == QuietOpen::Read    ? WhenNoLogbook::Fail
                       : how == QuietOpen::Write ? WhenNoLogbook::Create
                                                 : WhenNoLogbook::Empty;
  if (!logbook::OpenLogbookFiles(writing, none, &g_notes, error)) return false;
  store::Select(logbook::kPilotArea);
  if (!OpenOne("PILOT.TBL", &logbook::Pilot, logbook::kPilotVarsSize, error)) return false;
  // Only a writing open stores the default pilot record in an empty table; a reading one leaves
  // the table as it is, and ReadPilot supplies the defaults in memory.
  if (store::InUse() && store::RecCount() == 0 && writing) {
    store::ClearRecord();
    logbook::SetPilotDefaults(&logbook::Pilot);
    store::Append();
    if (store::ErrorCode != 0) {
      *error = StoreError("writing " + DataFile("PILOT.TBL"));
      return false;
    }
  }
  if (store::InUse()) store::GoTop();
  store::Select(logbook::kAircraftArea);
  if (!OpenOne("AIRCRAFT.TBL", &logbook::Aircraft, logbook::kAircraftVarsSize, error)) return false;
  store::Select(logbook::kFlightArea);
  return OpenOne("FLIGHT.TBL", &logbook::Flight, logbook::kFlightVarsSize, error);
}

std::vector<std::string> TakeOpeningNotes() {
  std::vector<std::string> notes;
  // The swap leaves the collection empty, so each note is handed out once.
  notes.swap(g_notes);
  return notes;
}

// Returns the flights in the order the engine walks them. An area with no table gives an empty
// list and true, not an error.
bool ReadFlights(std::vector<logbook::FlightRecord>* flights, std::string* error) {
  flights->clear();
  store::Select(logbook::kFlightArea);
  if (!store::InUse()) return true;
  flights->reserve(static_cast<std::size_t>(store::RecCount()));
  // Each move loads the record into logbook::Flight, which is then copied. The loop ends at the
  // end of the table or at an error, and the test after it tells which; after an error the list
  // holds what was read so far.
  for (store::GoTop(); !store::Eof() && store::ErrorCode == 0; store::SKIP(1)) {
    flights->push_back(logbook::Flight);
  }
  if (store::ErrorCode != 0) {
    *error = StoreError("reading " + DataFile("FLIGHT.TBL"));
    return false;
  }
  return true;
}

bool ReadAircraft(std::vector<logbook::AircraftRecord>* aircraft, std::string* error) {
  aircraft->clear();
  store::Select(logbook::kAircraftArea);
  if (!store::InUse()) return true;
  for (store::GoTop(); !store::Eof() && store::ErrorCode == 0; store::SKIP(1)) {
    aircraft->push_back(logbook::Aircraft);
  }
  if (store::ErrorCode != 0) {
    *error = StoreError("reading " + DataFile("AIRCRAFT.TBL"));
    return false;
  }
  return true;
}

// Cannot report an error: with no table or no record, the caller gets the defaults.
void ReadPilot(logbook::PilotRecord* pilot) {
  store::Select(logbook::kPilotArea);
  if (store::InUse() && store::RecCount() > 0) {
    store::GoTop();
    *pilot = logbook::Pilot;
  } else {
    logbook::SetPilotDefaults(pilot);
  }
}

// Keeps just a date and a record number for each flight, so a large logbook can be sorted without
// holding its records; ReadFlightBatch then fetches them by number.
bool FlightsInDateOrder(std::vector<std::int32_t>* records, std::string* error) {
  records->clear();
  store::Select(logbook::kFlightArea);
  if (!store::InUse()) return true;
  std::vector<std::pair<std::int32_t, std::int32_t>> keys;  // date, record number
  keys.reserve(static_cast<std::size_t>(store::RecCount()));
  for (store::GoTop(); !store::Eof() && store::ErrorCode == 0; store::SKIP(1)) {
    const std::int32_t date = logbook::Flight.Date;  // a packed record: copied, not bound
    keys.emplace_back(date, store::RecNo());
  }
  if (store::ErrorCode != 0) {
    *error = StoreError("reading " + DataFile("FLIGHT.TBL"));
    return false;
  }
  // Pairs sort by date, then by record number, so flights of one day keep their table order:
  // (100,7), (90,9), (100,2) give the records 9, 2, 7. A date of -1 sorts to the front.
  std::sort(keys.begin(), keys.end());
  records->reserve(keys.size());
  for (const auto& k : keys) records->push_back(k.second);
  return true;
}

bool ReadFlightBatch(const std::vector<std::int32_t>& records, std::size_t from, std::size_t count,
                     std::vector<logbook::FlightRecord>* flights, std::string* error) {
  flights->clear();
  store::Select(logbook::kFlightArea);
  // The end is held to the list: with 10 records, from 8 and a count of 5 give the last two. A
  // start at or past the end gives an empty batch and true.
  std::size_t end = from + count < records.size() ? from + count : records.size();
  for (std::size_t i = from; i < end; ++i) {
    store::GO(records[i]);
    if (store::ErrorCode != 0) {
      *error = StoreError("reading " + DataFile("FLIGHT.TBL"));
      return false;
    }
    flights->push_back(logbook::Flight);
  }
  return true;
}

bool BeginAppend(std::string* error) {
  // Ends an append still in progress, so its copy and pending flights cannot get into this one.
  AbortAppend();
  store::CloseDatabases();
  if (!logbook::OpenLogbookFiles(true, logbook::WhenNoLogbook::Create, &g_notes, error))
    return false;
  store::Select(logbook::kFlightArea);
  if (!OpenCopy("FLIGHT.TBL", kFlightCopy, &logbook::Flight, logbook::kFlightVarsSize,
                &g_flightFrom, error)) {
    return false;
  }
  // Set only once the copy is open; after a failed start AppendFlight and CommitAppend refuse to
  // work.
  g_appending = true;
  g_flightsAppended = 0;
  return true;
}

namespace {

// A signal asked the program to end: the append stops here, before its journal, and the
// logbook stays as it was.
bool Interrupted(std::string* error) {
  int sig = platform::EndSignal();
  if (sig == 0) return false;
  *error = std::string("stopped by signal ") + std::to_string(sig) + " (" + strsignal(sig) + ")";
  return true;
}

}  // namespace

// Adds one flight to the pending batch, not yet to the copy. After a false return the caller
// should call AbortAppend, as AppendToLogbook does.
bool AppendFlight(const logbook::FlightRecord& flight, std::string* error) {
  if (!g_appending) {
    *error = "no append in progress";
    return false;
  }
  if (Interrupted(error)) return false;
  store::Select(logbook::kFlightArea);
  // The engine builds the record image from the bound variables, so the flight is put there first.
  // The deleted mark is cleared so that it does not come over from the source record.
  logbook::Flight = flight;
  logbook::Flight.Deleted = false;
  store::FieldVarsToRecord();
  const unsigned char* image = store::RecordBuffer();
  // The image is copied out at once, since the engine's record buffer is reused for the next
  // flight.
  g_pending.insert(g_pending.end(), image, image + store::RecordLength());
  ++g_pendingCount;
  if (g_pending.size() >= kPendingBytes && !WritePending(error)) return false;
  ++g_flightsAppended;
  Step("appending");
  return true;
}

// May be called at any time: without an append in progress it only empties the pending batch. The
// copy is closed before its file is erased.
void AbortAppend() {
  DropPending();
  if (!g_appending) return;
  store::Select(logbook::kFlightArea);
  store::USE("", nullptr, 0);
  platform::FileErase(DataFile(kFlightCopy));
  g_appending = false;
}

// Finishes the copies one after another, flights, aircraft, pilot, and hands them over together at
// the end. If a step before that fails, the copies made so far are erased and the tables are
// untouched. Either way the append is over afterwards. pilot may be null, which leaves the pilot
// table alone.
bool CommitAppend(const std::vector<logbook::AircraftRecord>& aircraft, std::string* error,
                  const logbook::PilotRecord* pilot) {
  if (!g_appending) {
    *error = "no append in progress";
    return false;
  }
  bool written = WritePending(error);
  DropPending();
  if (!written) {
    AbortAppend();
    return false;
  }
  // From here on AbortAppend no longer touches the flight copy, so each failure path below has to
  // erase it itself.
  g_appending = false;
  std::vector<logbook::JournalMove> moves;
  store::Select(logbook::kFlightArea);
  // With no flights added the copy equals the table, so it is dropped and no move is listed.
  if (g_flightsAppended == 0) {
    store::USE("", nullptr, 0);
    platform::FileErase(DataFile(kFlightCopy));
  } else {
    if (!CloseCopy(kFlightCopy, error)) return false;
    moves.push_back({kFlightCopy, "FLIGHT.TBL", g_flightFrom});
  }
  if (!aircraft.empty()) {
    store::Select(logbook::kAircraftArea);
    bool ok = OpenCopy("AIRCRAFT.TBL", kAircraftCopy, &logbook::Aircraft,
                       logbook::kAircraftVarsSize, &g_aircraftFrom, error);
    for (const logbook::AircraftRecord& a : aircraft) {
      // Covers a failed OpenCopy as well: no record is appended unless the copy is open.
      if (!ok) break;
      logbook::Aircraft = a;
      logbook::Aircraft.Deleted = false;
      store::Append();
      if (store::ErrorCode != 0) {
        *error = StoreError("writing " + DataFile(kAircraftCopy));
        ok = false;
      }
    }
    if (ok) ok = CloseCopy(kAircraftCopy, error);
    if (!ok) {
      store::USE("", nullptr, 0);
      platform::FileErase(DataFile(kAircraftCopy));
      // The flight copy may be complete by now, but without its aircraft it must not be used, so
      // it goes too.
      platform::FileErase(DataFile(kFlightCopy));
      return false;
    }
    moves.push_back({kAircraftCopy, "AIRCRAFT.TBL", g_aircraftFrom});
  }
  if (pilot != nullptr) {
    // The pilot record with the custom columns the import named, in the same step.
    store::Select(logbook::kPilotArea);
    logbook::FileState pilotFrom;
    bool ok = OpenCopy("PILOT.TBL", kPilotCopy, &logbook::Pilot, logbook::kPilotVarsSize,
                       &pilotFrom, error);
    if (ok) {
      bool none = store::RecCount() == 0;
      if (!none) store::GoTop();
      // Set after GoTop, because moving to a record loads it into logbook::Pilot and would
      // overwrite the new values.
      logbook::Pilot = *pilot;
      logbook::Pilot.Deleted = false;
      // The pilot table is meant to hold one record: an existing one is replaced, and only an
      // empty table gets a new one.
      none ? store::Append() : store::Replace();
      if (store::ErrorCode != 0) {
        *error = StoreError("writing " + DataFile(kPilotCopy));
        ok = false;
      }
    }
    if (ok) ok = CloseCopy(kPilotCopy, error);
    if (!ok) {
      store::USE("", nullptr, 0);
      platform::FileErase(DataFile(kPilotCopy));
      // moves lists the copies finished earlier; the pilot copy is not in it yet and is erased on
      // its own above.
      for (const logbook::JournalMove& m : moves) platform::FileErase(DataFile(m.copy.c_str()));
      return false;
    }
    moves.push_back({kPilotCopy, "PILOT.TBL", pilotFrom});
  }
  if (moves.empty()) return true;
  // The last look for an ending signal. Past this point the journal takes over, and a signal is no
  // longer answered here.
  if (Interrupted(error)) {
    for (const logbook::JournalMove& m : moves) platform::FileErase(DataFile(m.copy.c_str()));
    return false;
  }
  Step("copies written");
  return logbook::CommitImportCopies(moves, error);
}

// The whole append in a single call, for flights already in memory; it passes no pilot record. A
// failed CommitAppend needs no abort, since it cleans up after itself.
bool AppendToLogbook(const std::vector<logbook::FlightRecord>& flights,
                     const std::vector<logbook::AircraftRecord>& aircraft, std::string* error) {
  if (!BeginAppend(error)) return false;
  for (const logbook::FlightRecord& f : flights) {
    if (!AppendFlight(f, error)) {
      AbortAppend();
      return false;
    }
  }
  return CommitAppend(aircraft, error);
}

bool FinishPendingImport(std::string* error) {
  store::CloseDatabases();
  // The lock is taken before the recovery, and without it the recovery is not tried, so two
  // programs do not work on the same copies.
  return logbook::LockLogbook(error) && logbook::RecoverLogbook(&g_notes, error);
}

}  // namespace exchange
