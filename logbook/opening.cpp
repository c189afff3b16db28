#include "logbook/opening.h"

#include <unistd.h>

#include <cinttypes>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <system_error>

#include "logbook/tables.h"
#include "platform/dirs.h"
#include "platform/files.h"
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

JournalStepHook g_stepHook = nullptr;

void Step(const char* name) {
  if (g_stepHook) g_stepHook(name);
}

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
  std::string host;
  if (platform::ResolvePath(dosName.empty() ? std::string(".") : dosName, &host) != 0)
    return dosName;
  std::error_code ec;
  std::filesystem::path p = std::filesystem::absolute(host, ec);
  return ec ? host : p.lexically_normal().string();
}

std::string Text(int dosCode, const std::string& what) {
  return what + ": " + platform::FileErrorText(dosCode);
}

std::string StateText(const FileState& s) {
  char text[128];
  std::snprintf(text, sizeof text, "%" PRIu64 " %" PRIu64 " %" PRId64 " %" PRId64, s.device,
                s.inode, s.size, s.modifiedNs);
  return text;
}

bool ParseState(const char* text, FileState* s) {
  int used = 0;
  if (std::sscanf(text, "%" SCNu64 " %" SCNu64 " %" SCNd64 " %" SCNd64 "%n", &s->device, &s->inode,
                  &s->size, &s->modifiedNs, &used) != 4)
    return false;
  s->present = true;
  return text[used] == '\0' || text[used] == ' ';
}

// A journal line: "COPY TABLE <table's state> <copy's state>".
struct Move {
  std::string copy, table;
  FileState from, to;
};

enum class Journal { None, Unreadable, Incomplete, Unverifiable, Complete };

// Reads IMPORT.JNL. A journal is complete only with its last line "END"; one whose lines
// carry no states (written before states were recorded) cannot be checked against the tables.
Journal ReadJournal(std::vector<Move>* moves, int* failure) {
  moves->clear();
  *failure = 0;
  platform::FileStatus status;
  if (platform::QueryFile(DataFile(kImportJournal), &status) == 0 &&
      status.kind == platform::FileKind::Missing)
    return Journal::None;
  int h = -1;
  if (int e = platform::FileOpen(DataFile(kImportJournal), platform::OpenMode::Read, &h)) {
    *failure = e;
    return e == platform::kDosFileNotFound ? Journal::None : Journal::Unreadable;
  }
  std::string text(8192, '\0');
  std::size_t got = 0;
  int e = platform::FileRead(h, text.data(), text.size(), &got);
  platform::FileClose(h);
  *failure = e;
  if (e != 0) return Journal::Unreadable;
  text.resize(got);
  if (text.size() < 4 || text.compare(text.size() - 4, 4, "END\n") != 0) return Journal::Incomplete;
  std::size_t pos = 0;
  bool stated = true;
  while (pos < text.size()) {
    std::size_t nl = text.find('\n', pos);
    std::string line = text.substr(pos, nl - pos);
    pos = nl + 1;
    if (line == "END") break;
    Move m;
    std::size_t sp1 = line.find(' ');
    if (sp1 == std::string::npos) return Journal::Incomplete;
    std::size_t sp2 = line.find(' ', sp1 + 1);
    m.copy = line.substr(0, sp1);
    m.table = line.substr(sp1 + 1, sp2 == std::string::npos ? std::string::npos : sp2 - sp1 - 1);
    // Only the copies an import makes, each over its own table.
    bool known = (m.copy == kFlightCopy && m.table == "FLIGHT.TBL") ||
                 (m.copy == kAircraftCopy && m.table == "AIRCRAFT.TBL") ||
                 (m.copy == kPilotCopy && m.table == "PILOT.TBL");
    if (!known) return Journal::Incomplete;
    if (sp2 == std::string::npos) {
      stated = false;
    } else {
      std::string states = line.substr(sp2 + 1);
      // Two states of four numbers each.
      std::size_t cut = 0;
      for (int spaces = 0; cut < states.size(); ++cut) {
        if (states[cut] == ' ' && ++spaces == 4) break;
      }
      if (cut >= states.size() || !ParseState(states.substr(0, cut).c_str(), &m.from) ||
          !ParseState(states.substr(cut + 1).c_str(), &m.to))
        return Journal::Incomplete;
    }
    moves->push_back(m);
  }
  if (moves->empty()) return Journal::Incomplete;
  return stated ? Journal::Complete : Journal::Unverifiable;
}

void EraseImportFiles() {
  platform::FileErase(DataFile(kImportJournal));
  platform::FileErase(DataFile(kFlightCopy));
  platform::FileErase(DataFile(kAircraftCopy));
  platform::FileErase(DataFile(kPilotCopy));
  platform::DirectoryCommitFor(DataFile(kImportJournal));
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

// The steps after the journal; each can be done again after a crash. Only a copy whose table
// is still as the journal recorded it is renamed over it.
bool Complete(const std::vector<Move>& moves, std::vector<std::string>* notes, std::string* error) {
  store::CloseDatabases();
  std::vector<const Move*> renames;
  for (const Move& m : moves) {
    std::string copy = DataFile(m.copy.c_str()), table = DataFile(m.table.c_str());
    platform::FileStatus status;
    if (int e = platform::QueryFile(copy, &status)) {
      *error = Text(e, copy);
      return false;
    }
    // Renamed before the interruption, or thrown away: nothing left to do.
    if (status.kind == platform::FileKind::Missing) continue;
    if (status.kind != platform::FileKind::Regular) {
      // Neither completed nor thrown away while it cannot be read: the journal stays.
      *error = copy + ": " + platform::FileStatusText(status);
      return false;
    }
    FileState copyNow = StateOf(copy), tableNow = StateOf(table);
    if (copyNow == m.to && tableNow == m.from) {
      renames.push_back(&m);
    } else {
      platform::FileErase(copy);
      notes->push_back("an interrupted import was discarded for " + table + ": " +
                       (copyNow == m.to ? "the table was changed after the import began"
                                        : "its copy " + copy + " is not as it was left") +
                       "; run the import again");
    }
  }
  for (const Move& m : moves) {
    if (m.table == "PILOT.TBL") continue;  // it has no index
    const char* index = m.table == "FLIGHT.TBL" ? "FLIGHT.IND" : "AIRCRAFT.IND";
    platform::FileErase(DataFile(index));
  }
  Step("indexes erased");
  for (const Move* m : renames) {
    std::string copy = DataFile(m->copy.c_str());
    if (int e = platform::FileReplace(copy, DataFile(m->table.c_str()))) {
      *error = "renaming " + copy + " over " + DataFile(m->table.c_str()) + ": " +
               platform::FileErrorText(e);
      return false;
    }
    Step("renamed");
  }
  if (int e = platform::DirectoryCommitFor(DataFile(kImportJournal))) {
    *error = Text(e, "committing the data directory");
    return false;
  }
  platform::FileErase(DataFile(kImportJournal));
  platform::DirectoryCommitFor(DataFile(kImportJournal));
  Step("journal erased");
  store::CloseDatabases();
  for (const TableSpec& t : kTables) {
    if (t.index != nullptr && !RebuildIndex(t, error)) return false;
  }
  return true;
}

std::string LocationError() {
  std::string why;
  if (app::ConfigUnreadable(&why)) return why + ": the data location it names is not known";
  std::string path = app::DataPath();
  int rc = app::DataFolderError(path);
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

}  // namespace

void SetJournalStepHook(JournalStepHook hook) { g_stepHook = hook; }

FileState StateOf(const std::string& dosName) {
  FileState s;
  platform::FileStatus status;
  if (platform::QueryFile(dosName, &status) != 0 || status.kind != platform::FileKind::Regular)
    return s;
  s.present = true;
  s.device = status.device;
  s.inode = status.inode;
  s.size = status.size;
  s.modifiedNs = status.modifiedNs;
  return s;
}

bool LogbookLocked() { return g_lockHandle >= 0 && g_lockOwner == ::getpid(); }

bool LockLogbook(std::string* error, bool* busy) {
  if (busy != nullptr) *busy = false;
  if (LogbookLocked() && g_lockPath == app::DataPath()) return true;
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
  std::string dir = app::DataPath();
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
  std::vector<Move> moves;
  int failure = 0;
  Journal j = ReadJournal(&moves, &failure);
  bool ok = true;
  if (j == Journal::Complete) {
    ok = Complete(moves, notes, error);
  } else if (j == Journal::Unreadable) {
    // Neither completed nor discarded: it may hold an import that has happened.
    *error = DataFile(kImportJournal) + ": " + platform::FileErrorText(failure) +
             "; the interrupted import it names can be neither completed nor discarded";
    ok = false;
  } else if (j == Journal::Unverifiable) {
    // Nothing tells whether the tables were changed since: the old tables stand.
    EraseImportFiles();
    notes->push_back("an interrupted import of an earlier version was discarded (" +
                     DataFile(kImportJournal) + "); run the import again");
  } else {
    // No complete journal: whatever an import left is not part of the logbook.
    platform::FileStatus status;
    bool any = false;
    for (const char* name : {kImportJournal, kFlightCopy, kAircraftCopy, kPilotCopy}) {
      if (platform::QueryFile(DataFile(name), &status) == 0 &&
          status.kind != platform::FileKind::Missing)
        any = true;
    }
    if (any) EraseImportFiles();
  }
  if (!ok) return false;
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
    std::string dir = app::DataPath().empty() ? std::string(".") : app::DataPath();
    if (platform::QueryFile(dir, &folder) == 0 && !folder.writable) {
      *error =
          "the data directory " + HostPath(app::DataPath()) + " is read-only: nothing was changed";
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
    *error = "there is no logbook in " + HostPath(app::DataPath()) + " (no " + missing + ")";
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

bool CommitImportCopies(const std::vector<JournalMove>& moves, std::string* error) {
  if (moves.empty()) return true;
  std::vector<Move> lines;
  std::string text;
  for (const JournalMove& m : moves) {
    Move line{m.copy, m.table, m.tableState, StateOf(DataFile(m.copy.c_str()))};
    FileState now = StateOf(DataFile(m.table.c_str()));
    if (!line.to.present || !(now == m.tableState)) {
      for (const JournalMove& d : moves) platform::FileErase(DataFile(d.copy.c_str()));
      *error = DataFile(m.table.c_str()) +
               (line.to.present ? " changed while the import ran" : " lost its copy") +
               ": nothing was imported";
      return false;
    }
    text += m.copy + " " + m.table + " " + StateText(line.from) + " " + StateText(line.to) + "\n";
    lines.push_back(line);
  }
  text += "END\n";
  std::string name = DataFile(kImportJournal);
  int e = platform::DirectoryCommitFor(name);
  if (e == 0) e = platform::WriteFileCommitted(name, text);
  if (e == 0) e = platform::DirectoryCommitFor(name);
  if (e != 0) {
    platform::FileErase(name);
    for (const JournalMove& d : moves) platform::FileErase(DataFile(d.copy.c_str()));
    *error = Text(e, "writing " + name);
    return false;
  }
  Step("journal written");
  std::vector<std::string> notes;
  if (!Complete(lines, &notes, error)) return false;
  if (!notes.empty()) {
    *error = notes.front();
    return false;
  }
  return true;
}

}  // namespace logbook
