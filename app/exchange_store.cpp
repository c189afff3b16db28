#include "app/exchange_store.h"

#include <cstring>

#include "app/config.h"
#include "platform/dirs.h"
#include "platform/files.h"
#include "store/core.h"
#include "store/index.h"
#include "store/table.h"

namespace app {

namespace {

using logbook::DataFile;

constexpr const char* kJournal = "IMPORT.JNL";
constexpr const char* kFlightCopy = "FLIGHT.NEW";
constexpr const char* kAircraftCopy = "AIRCRAFT.NEW";
constexpr const char* kPilotCopy = "PILOT.NEW";

ImportStepHook g_stepHook = nullptr;

void Step(const char* name) {
  if (g_stepHook) g_stepHook(name);
}

std::string StoreError(const std::string& what) {
  std::string text = store::ErrorMessage(store::ErrorCode);
  if (!store::ErrorText.empty()) text += " (" + store::ErrorText + ")";
  return text + " while " + what;
}

std::string DosError(int code, const std::string& what) {
  return "DOS error " + std::to_string(code) + " while " + what;
}

int CommitFile(const std::string& name) {
  int h = -1;
  if (int e = platform::FileOpen(name, platform::OpenMode::Read, &h)) return e;
  int rc = platform::FileCommit(h);
  int c = platform::FileClose(h);
  return rc != 0 ? rc : c;
}

bool CreateFromTemplate(const char* templ, void* vars, std::uint16_t size, const std::string& table,
                        std::string* error) {
  store::USE(templ, vars, size);
  if (store::ErrorCode != 0) {
    *error = StoreError("reading the template " + std::string(templ));
    return false;
  }
  store::CopyStruTo(table);
  if (store::ErrorCode != 0) {
    *error = StoreError("creating " + table);
    platform::FileErase(table);
    return false;
  }
  store::USE("", nullptr, 0);
  return true;
}

// Opens one table in the current area; a missing one is created or left out.
bool OpenOne(const char* name, const char* templ, void* vars, std::uint16_t size, bool create,
             std::string* error) {
  std::string table = DataFile(name);
  if (!platform::FileExists(table)) {
    if (!create) return true;
    if (!CreateFromTemplate(templ, vars, size, table, error)) return false;
  }
  store::USE(table, vars, size);
  if (store::ErrorCode != 0) {
    *error = StoreError("opening " + table);
    return false;
  }
  return true;
}

// Makes the copy of the table (or of its template when the table is missing) and opens it
// in the current work area.
bool OpenCopy(const char* tableName, const char* templ, const char* copyName, void* vars,
              std::uint16_t size, std::string* error) {
  std::string table = DataFile(tableName);
  std::string copy = DataFile(copyName);
  platform::FileErase(copy);
  if (platform::FileExists(table)) {
    if (int e = platform::CopyFileCommitted(table, copy)) {
      platform::FileErase(copy);
      *error = DosError(e, "copying " + table);
      return false;
    }
  } else if (!CreateFromTemplate(templ, vars, size, copy, error)) {
    return false;
  }
  store::USE(copy, vars, size);
  if (store::ErrorCode != 0) {
    *error = StoreError("opening " + copy);
    store::USE("", nullptr, 0);
    platform::FileErase(copy);
    return false;
  }
  return true;
}

// Closes the copy in the current work area and commits it; a failed one is erased.
bool CloseCopy(const char* copyName, std::string* error) {
  std::string copy = DataFile(copyName);
  store::USE("", nullptr, 0);
  bool ok = true;
  if (store::ErrorCode != 0) {
    *error = StoreError("closing " + copy);
    ok = false;
  } else if (int e = CommitFile(copy)) {
    *error = DosError(e, "committing " + copy);
    ok = false;
  }
  if (!ok) platform::FileErase(copy);
  return ok;
}

// The append in progress: FLIGHT.NEW open in the flight work area.
bool g_appending = false;
long g_flightsAppended = 0;

// The journal's lines: "copy table" pairs.
bool ReadJournal(std::vector<std::pair<std::string, std::string>>* moves) {
  moves->clear();
  int h = -1;
  if (platform::FileOpen(DataFile(kJournal), platform::OpenMode::Read, &h) != 0) return false;
  std::string text(4096, '\0');
  std::size_t got = 0;
  int e = platform::FileRead(h, text.data(), text.size(), &got);
  platform::FileClose(h);
  if (e != 0) return false;
  text.resize(got);
  // A journal is complete only with its last line "END".
  if (text.size() < 4 || text.compare(text.size() - 4, 4, "END\n") != 0) return false;
  std::size_t pos = 0;
  while (pos < text.size()) {
    std::size_t nl = text.find('\n', pos);
    std::string line = text.substr(pos, nl - pos);
    pos = nl + 1;
    if (line == "END") break;
    std::size_t sp = line.find(' ');
    if (sp == std::string::npos) return false;
    std::string copy = line.substr(0, sp), table = line.substr(sp + 1);
    // Only the two copies an append makes, each over its own table.
    bool known = (copy == kFlightCopy && table == "FLIGHT.TBL") ||
                 (copy == kAircraftCopy && table == "AIRCRAFT.TBL") ||
                 (copy == kPilotCopy && table == "PILOT.TBL");
    if (!known) return false;
    moves->emplace_back(copy, table);
  }
  return !moves->empty();
}

bool WriteJournal(const std::vector<std::pair<std::string, std::string>>& moves,
                  std::string* error) {
  std::string text;
  for (const auto& m : moves) text += m.first + " " + m.second + "\n";
  text += "END\n";
  std::string name = DataFile(kJournal);
  int e = platform::WriteFileCommitted(name, text);
  if (e == 0) e = platform::DirectoryCommitFor(name);
  if (e != 0) {
    platform::FileErase(name);
    *error = DosError(e, "writing " + name);
    return false;
  }
  return true;
}

bool RebuildIndex(const char* table, void* vars, std::uint16_t size, store::KeyMaker key,
                  const char* index, std::string* error) {
  std::string tableName = DataFile(table);
  if (!platform::FileExists(tableName)) return true;
  store::Select(1);
  store::USE(tableName, vars, size);
  if (store::ErrorCode == 0) store::Index_On(key, DataFile(index));
  bool ok = store::ErrorCode == 0;
  if (!ok) *error = StoreError("building " + DataFile(index));
  store::USE("", nullptr, 0);
  return ok;
}

// The steps after the journal: each can be done again after a crash.
bool CompleteFromJournal(const std::vector<std::pair<std::string, std::string>>& moves,
                         std::string* error) {
  for (const auto& m : moves) {
    if (m.second == "PILOT.TBL") continue;  // no index
    const char* index = m.second == "FLIGHT.TBL" ? "FLIGHT.IND" : "AIRCRAFT.IND";
    platform::FileErase(DataFile(index));
  }
  Step("indexes erased");
  for (const auto& m : moves) {
    std::string copy = DataFile(m.first.c_str());
    if (!platform::FileExists(copy)) continue;  // renamed before the crash
    if (int e = platform::FileReplace(copy, DataFile(m.second.c_str()))) {
      *error = DosError(e, "renaming " + copy);
      return false;
    }
    Step("renamed");
  }
  if (int e = platform::DirectoryCommitFor(DataFile(kJournal))) {
    *error = DosError(e, "committing the data directory");
    return false;
  }
  platform::FileErase(DataFile(kJournal));
  platform::DirectoryCommitFor(DataFile(kJournal));
  Step("journal erased");
  store::CloseDatabases();
  if (!RebuildIndex("FLIGHT.TBL", &logbook::Flight, logbook::kFlightVarsSize, logbook::FlightKey,
                    "FLIGHT.IND", error)) {
    return false;
  }
  return RebuildIndex("AIRCRAFT.TBL", &logbook::Aircraft, logbook::kAircraftVarsSize,
                      logbook::AircraftKey, "AIRCRAFT.IND", error);
}

}  // namespace

void SetImportStepHook(ImportStepHook hook) { g_stepHook = hook; }

void StartQuietEngine() {
  store::InitTableEngine();
  store::InitIndexEngine();
  store::SetErrorHaltOff();
  store::SetDeletedOn();
  store::SetActivityOff();
  store::SetSafetyOff();
  store::SetExactOff();
  store::SetFlushOff();
  InitConfig();
  LoadConfig();
  store::ClearError();
}

bool OpenTablesQuietly(bool create, std::string* error) {
  store::CloseDatabases();
  store::Select(logbook::kPilotArea);
  if (!OpenOne("PILOT.TBL", "PILOT.GEN", &logbook::Pilot, logbook::kPilotVarsSize, create, error)) {
    return false;
  }
  if (store::InUse() && store::RecCount() == 0 && create) {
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
  if (!OpenOne("AIRCRAFT.TBL", "AIRCRAFT.GEN", &logbook::Aircraft, logbook::kAircraftVarsSize,
               create, error)) {
    return false;
  }
  store::Select(logbook::kFlightArea);
  return OpenOne("FLIGHT.TBL", "FLIGHT.GEN", &logbook::Flight, logbook::kFlightVarsSize, create,
                 error);
}

bool ReadFlights(std::vector<logbook::FlightRecord>* flights, std::string* error) {
  flights->clear();
  store::Select(logbook::kFlightArea);
  if (!store::InUse()) return true;
  flights->reserve(static_cast<std::size_t>(store::RecCount()));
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

void ReadPilot(logbook::PilotRecord* pilot) {
  store::Select(logbook::kPilotArea);
  if (store::InUse() && store::RecCount() > 0) {
    store::GoTop();
    *pilot = logbook::Pilot;
  } else {
    logbook::SetPilotDefaults(pilot);
  }
}

bool BeginAppend(std::string* error) {
  AbortAppend();
  store::CloseDatabases();
  if (!FinishPendingImport(error)) return false;
  store::Select(logbook::kFlightArea);
  if (!OpenCopy("FLIGHT.TBL", "FLIGHT.GEN", kFlightCopy, &logbook::Flight, logbook::kFlightVarsSize,
                error)) {
    return false;
  }
  g_appending = true;
  g_flightsAppended = 0;
  return true;
}

bool AppendFlight(const logbook::FlightRecord& flight, std::string* error) {
  if (!g_appending) {
    *error = "no append in progress";
    return false;
  }
  store::Select(logbook::kFlightArea);
  logbook::Flight = flight;
  logbook::Flight.Deleted = false;
  store::Append();
  if (store::ErrorCode != 0) {
    *error = StoreError("writing " + DataFile(kFlightCopy));
    return false;
  }
  ++g_flightsAppended;
  Step("appending");
  return true;
}

void AbortAppend() {
  if (!g_appending) return;
  store::Select(logbook::kFlightArea);
  store::USE("", nullptr, 0);
  platform::FileErase(DataFile(kFlightCopy));
  g_appending = false;
}

bool CommitAppend(const std::vector<logbook::AircraftRecord>& aircraft, std::string* error,
                  const logbook::PilotRecord* pilot) {
  if (!g_appending) {
    *error = "no append in progress";
    return false;
  }
  g_appending = false;
  std::vector<std::pair<std::string, std::string>> moves;
  store::Select(logbook::kFlightArea);
  if (g_flightsAppended == 0) {
    store::USE("", nullptr, 0);
    platform::FileErase(DataFile(kFlightCopy));
  } else {
    if (!CloseCopy(kFlightCopy, error)) return false;
    moves.emplace_back(kFlightCopy, "FLIGHT.TBL");
  }
  if (!aircraft.empty()) {
    store::Select(logbook::kAircraftArea);
    bool ok = OpenCopy("AIRCRAFT.TBL", "AIRCRAFT.GEN", kAircraftCopy, &logbook::Aircraft,
                       logbook::kAircraftVarsSize, error);
    for (const logbook::AircraftRecord& a : aircraft) {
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
      platform::FileErase(DataFile(kFlightCopy));
      return false;
    }
    moves.emplace_back(kAircraftCopy, "AIRCRAFT.TBL");
  }
  if (pilot != nullptr) {
    store::Select(logbook::kPilotArea);
    bool ok = OpenCopy("PILOT.TBL", "PILOT.GEN", kPilotCopy, &logbook::Pilot,
                       logbook::kPilotVarsSize, error);
    if (ok) {
      bool first = store::RecCount() == 0;
      if (!first) store::GoTop();
      logbook::Pilot = *pilot;
      logbook::Pilot.Deleted = false;
      first ? store::Append() : store::Replace();
      if (store::ErrorCode != 0) {
        *error = StoreError("writing " + DataFile(kPilotCopy));
        ok = false;
      }
    }
    if (ok) ok = CloseCopy(kPilotCopy, error);
    if (!ok) {
      store::USE("", nullptr, 0);
      platform::FileErase(DataFile(kPilotCopy));
      for (const auto& m : moves) platform::FileErase(DataFile(m.first.c_str()));
      return false;
    }
    moves.emplace_back(kPilotCopy, "PILOT.TBL");
  }
  if (moves.empty()) return true;
  Step("copies written");
  if (int e = platform::DirectoryCommitFor(DataFile(kJournal))) {
    *error = DosError(e, "committing the data directory");
    for (const auto& m : moves) platform::FileErase(DataFile(m.first.c_str()));
    return false;
  }
  if (!WriteJournal(moves, error)) {
    for (const auto& m : moves) platform::FileErase(DataFile(m.first.c_str()));
    return false;
  }
  Step("journal written");
  return CompleteFromJournal(moves, error);
}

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
  std::vector<std::pair<std::string, std::string>> moves;
  if (ReadJournal(&moves)) {
    store::CloseDatabases();
    return CompleteFromJournal(moves, error);
  }
  // No complete journal: whatever an append left is not part of the logbook.
  platform::FileErase(DataFile(kJournal));
  platform::FileErase(DataFile(kFlightCopy));
  platform::FileErase(DataFile(kAircraftCopy));
  platform::FileErase(DataFile(kPilotCopy));
  return true;
}

}  // namespace app
