#include "logbook/opening.h"

#include <unistd.h>

#include <cstring>

#include "logbook/import_journal.h"
#include "logbook/tables.h"
#include "platform/dirs.h"
#include "platform/files.h"
#include "services/cli_options.h"
#include "services/config.h"
#include "services/datapath.h"
#include "store/core.h"
#include "store/index.h"
#include "store/table.h"

namespace logbook {

namespace {

// The lock's handle and the process that took it: a child made by fork shares the parent's
// handle, and must not take the parent's lock for its own.
int g_lockHandle = -1;
pid_t g_lockOwner = 0;
std::string g_lockPath;  // the data path the lock was taken on

struct TableSpec {
  int area;
  const char* table;
  const char* templ;
  const char* index;
};
constexpr TableSpec kTables[] = {
    {kPilotArea, "PILOT.TBL", "PILOT.GEN", nullptr},
    {kAircraftArea, "AIRCRAFT.TBL", "AIRCRAFT.GEN", "AIRCRAFT.IND"},
    {kFlightArea, "FLIGHT.TBL", "FLIGHT.GEN", "FLIGHT.IND"},
};

// The copies an interrupted write leaves beside the files it replaces: each is written and
// committed before the one rename that makes it the file, so one still there never became
// the file, and the file under its own name holds the current state.
constexpr const char* kDataLeftovers[] = {"PILOT.TB~", "AIRCRAFT.TB~", "FLIGHT.TB~", "AIRCRAFT.IN~",
                                          "FLIGHT.IN~"};
constexpr const char* kHomeLeftovers[] = {"LOG.CF~"};

std::string StoreErrorText() {
  std::string text;
  if (store::ErrorCode > 0 && store::ErrorCode <= platform::kDosWriteError) {
    text = platform::FileErrorText(store::ErrorCode);
  } else {
    text = store::ErrorMessage(store::ErrorCode);
  }
  return text;
}

// The host path of a DOS name, absolute, as the command line shows it.
std::string HostPath(const std::string& dosName) {
  return services::AbsoluteHostPath(dosName.empty() ? std::string(".") : dosName);
}

std::string Text(int dosCode, const std::string& what) {
  return what + ": " + platform::FileErrorText(dosCode);
}

std::string LocationError() {
  std::string why;
  if (services::ConfigUnreadable(&why)) return why + ": the data location it names is not known";
  std::string path = services::DataPath();
  int rc = services::DataFolderError(path);
  if (rc == 0) return "";
  if (rc == platform::kDosInvalidDrive) {
    char drive = static_cast<char>(path[0] & ~0x20);
    return std::string("the data path ") + path + " cannot be reached: FLYNOTE_DRIVE_" + drive +
           " is not set";
  }
  return "the data path " + path + " cannot be reached: " + std::strerror(ENOENT);
}

// Whether the tables there are what a first run leaves when it stopped before it had made
// them all: no flight, no aircraft, at most the pilot record. Such a logbook is finished
// rather than refused.
bool UnfinishedFirstRun() {
  bool fresh = true;
  for (const TableSpec& t : kTables) {
    std::string table = DataFile(t.table);
    platform::FileStatus status;
    if (platform::QueryFile(table, &status) != 0 || status.kind == platform::FileKind::Missing)
      continue;
    store::Select(1);
    if (t.area == kPilotArea)
      store::USE(table, &Pilot, kPilotVarsSize);
    else if (t.area == kAircraftArea)
      store::USE(table, &Aircraft, kAircraftVarsSize);
    else
      store::USE(table, &Flight, kFlightVarsSize);
    std::int32_t records = store::ErrorCode == 0 ? store::RecCount() : 1 << 30;
    store::USE("", nullptr, 0);
    store::ClearError();
    if (records > (t.area == kPilotArea ? 1 : 0)) fresh = false;
  }
  return fresh;
}

bool RebuildIndex(const TableSpec& t, std::string* error) {
  std::string table = DataFile(t.table);
  platform::FileStatus status;
  if (platform::QueryFile(table, &status) != 0 || status.kind != platform::FileKind::Regular)
    return true;
  bool flights = t.area == kFlightArea;
  store::Select(1);
  if (flights)
    store::USE(table, &Flight, kFlightVarsSize);
  else
    store::USE(table, &Aircraft, kAircraftVarsSize);
  if (store::ErrorCode == 0) store::Index_On(flights ? FlightKey : AircraftKey, DataFile(t.index));
  bool ok = store::ErrorCode == 0;
  if (!ok) *error = DataFile(t.index) + ": " + StoreErrorText() + " while building it";
  store::USE("", nullptr, 0);
  return ok;
}

}  // namespace

bool RebuildLogbookIndexes(std::string* error) {
  store::CloseDatabases();
  for (const TableSpec& t : kTables) {
    if (t.index != nullptr && !RebuildIndex(t, error)) return false;
  }
  return true;
}

bool LogbookLocked() { return g_lockHandle >= 0 && g_lockOwner == ::getpid(); }

bool LockLogbook(std::string* error, bool* busy) {
  if (busy != nullptr) *busy = false;
  if (LogbookLocked() && g_lockPath == services::DataPath()) return true;
  if (g_lockHandle >= 0) {
    // The lock of a data location given up since, or the parent's handle, inherited:
    // closing the inherited one leaves the parent's lock alone.
    ::close(g_lockHandle);
    g_lockHandle = -1;
  }
  std::string location = LocationError();
  if (!location.empty()) {
    *error = location;
    return false;
  }
  std::string dir = services::DataPath();
  int handle = -1;
  int rc = platform::LockDirectory(dir, &handle);
  if (rc == 33) {
    if (busy != nullptr) *busy = true;
    *error = "the logbook in " + HostPath(dir) +
             " is in use by another FLYNOTE (a form or an import); nothing was changed";
    return false;
  }
  if (rc != 0) {
    *error = Text(rc, "locking the data directory " + dir);
    return false;
  }
  g_lockHandle = handle;
  g_lockOwner = ::getpid();
  g_lockPath = dir;
  return true;
}

void CloseLogbook() {
  store::CloseDatabases();
  if (g_lockHandle >= 0) {
    if (g_lockOwner == ::getpid()) platform::FileClose(g_lockHandle);
    g_lockHandle = -1;
  }
}

bool RecoverLogbook(std::vector<std::string>* notes, std::string* error) {
  if (!RecoverImportJournal(notes, error)) return false;
  auto present = [](const std::string& name) {
    platform::FileStatus status;
    return platform::QueryFile(name, &status) == 0 && status.kind != platform::FileKind::Missing;
  };
  for (const char* name : kDataLeftovers) {
    if (present(DataFile(name))) platform::FileErase(DataFile(name));
  }
  for (const char* name : kHomeLeftovers) {
    if (present(name)) platform::FileErase(name);
  }
  return true;
}

bool CheckLogbookFiles(bool forWriting, int* present, std::string* missing, std::string* error) {
  *present = 0;
  missing->clear();
  std::string location = LocationError();
  if (!location.empty()) {
    *error = location;
    return false;
  }
  if (forWriting) {
    // The copies an import writes lie beside the tables.
    platform::FileStatus folder;
    std::string dir = services::DataPath().empty() ? std::string(".") : services::DataPath();
    if (platform::QueryFile(dir, &folder) == 0 && !folder.writable) {
      *error = "the data directory " + HostPath(services::DataPath()) +
               " is read-only: nothing was changed";
      return false;
    }
  }
  for (const TableSpec& t : kTables) {
    std::string name = DataFile(t.table);
    platform::FileStatus status;
    if (int e = platform::QueryFile(name, &status)) {
      *error = Text(e, name);
      return false;
    }
    std::string shown = HostPath(name);
    switch (status.kind) {
      case platform::FileKind::Missing:
        if (missing->empty()) *missing = shown;
        break;
      case platform::FileKind::Regular:
        if (forWriting && !status.writable) {
          *error = shown + ": the table is read-only: nothing was changed";
          return false;
        }
        ++*present;
        break;
      default:
        *error = shown + ": " + platform::FileStatusText(status);
        return false;
    }
  }
  return true;
}

bool CreateLogbookTable(int area, std::string* file) {
  const TableSpec* t = nullptr;
  for (const TableSpec& s : kTables) {
    if (s.area == area) t = &s;
  }
  if (t == nullptr) {
    store::RaiseStoreError(platform::kDosInvalidHandle, "no table in this work area");
    *file = "";
    return false;
  }
  void* vars = area == kPilotArea      ? static_cast<void*>(&Pilot)
               : area == kAircraftArea ? static_cast<void*>(&Aircraft)
                                       : static_cast<void*>(&Flight);
  std::uint16_t size = area == kPilotArea      ? kPilotVarsSize
                       : area == kAircraftArea ? kAircraftVarsSize
                                               : kFlightVarsSize;
  std::string table = DataFile(t->table);
  store::Select(area);
  store::USE(t->templ, vars, size);
  if (store::ErrorCode != 0) {
    *file = t->templ;
    return false;
  }
  store::CopyStruTo(table);
  *file = table;
  if (store::ErrorCode != 0) {
    // A table left half written would make every later opening fail; it held nothing yet.
    store::USE("", nullptr, 0);
    platform::FileErase(table);
    return false;
  }
  if (area == kPilotArea) {
    store::USE(table, vars, size);
    if (store::ErrorCode == 0) {
      store::ClearRecord();
      SetPilotDefaults(&Pilot);
      store::Append();
    }
  }
  int code = store::ErrorCode;
  std::string text = store::ErrorText;
  store::USE("", nullptr, 0);
  if (code != 0) {
    store::RaiseStoreError(code, text);
    return false;
  }
  return true;
}

bool OpenLogbookFiles(bool forWriting, WhenNoLogbook none, std::vector<std::string>* notes,
                      std::string* error) {
  if (!LockLogbook(error) || !RecoverLogbook(notes, error)) return false;
  int present = 0;
  std::string missing;
  if (!CheckLogbookFiles(forWriting, &present, &missing, error)) return false;
  if (present == 3) return true;
  if (present > 0 && !UnfinishedFirstRun()) {
    *error = missing + ": the table is missing beside the logbook's other tables";
    return false;
  }
  if (none == WhenNoLogbook::Empty) return true;
  if (none == WhenNoLogbook::Fail) {
    *error = "there is no logbook in " + HostPath(services::DataPath()) + " (no " + missing + ")";
    return false;
  }
  for (const TableSpec& t : kTables) {
    platform::FileStatus status;
    if (platform::QueryFile(DataFile(t.table), &status) == 0 &&
        status.kind != platform::FileKind::Missing)
      continue;  // made by a first run that stopped before the others
    std::string file;
    if (!CreateLogbookTable(t.area, &file)) {
      *error = file + ": " + StoreErrorText() + " while creating the logbook";
      return false;
    }
  }
  return true;
}

}  // namespace logbook
