/*
 * Replaces the logbook's tables with prepared copies so that an interruption at any step can be
 * picked up later. CommitImportCopies checks the tables, writes the journal and runs Complete;
 * RecoverImportJournal reads a journal left on disk with ReadJournal and either runs the same
 * Complete or throws the files away. The journal is the state the two paths share, so it must be
 * on disk before the first rename and may go only after the last one is committed. Complete
 * decides from the files it finds, not from a record of steps done.
 */
#include "logbook/import_journal.h"

#include <cinttypes>
#include <cstdio>
#include <string>
#include <vector>

#include "logbook/opening.h"
#include "logbook/tables.h"
#include "platform/dirs.h"
#include "platform/files.h"
#include "store/table.h"

namespace logbook {

namespace {

// Null, the default, makes Step do nothing.
JournalStepHook g_stepHook = nullptr;

void Step(const char* name) {
  if (g_stepHook) g_stepHook(name);
}

std::string Text(int dosCode, const std::string& what) {
  return what + ": " + platform::FileErrorText(dosCode);
}

std::string StateText(const FileState& s) {
  // The longest text is four numbers of 20 characters, three spaces and the terminator, 84 in all.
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
  // A state read from the journal is marked present, so it can never equal the state of a file
  // that is missing now.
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
  // Only a definite Missing ends here; if the query itself fails, the open below supplies the
  // error code.
  if (platform::QueryFile(DataFile(kImportJournal), &status) == 0 &&
      status.kind == platform::FileKind::Missing)
    return Journal::None;
  int h = -1;
  if (int e = platform::FileOpen(DataFile(kImportJournal), platform::OpenMode::Read, &h)) {
    *failure = e;
    return e == platform::kDosFileNotFound ? Journal::None : Journal::Unreadable;
  }
  // A line with states takes at most 194 characters, so the three moves an import can have fit
  // easily.
  std::string text(8192, '\0');
  std::size_t got = 0;
  int e = platform::FileRead(h, text.data(), text.size(), &got);
  platform::FileClose(h);
  *failure = e;
  if (e != 0) return Journal::Unreadable;
  text.resize(got);
  // A write cut short lacks this ending. The check also guarantees a newline after every line, so
  // the find in the loop below always succeeds.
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
      // Stops at the fourth space: in "1 2 3 4 5 6 7 8" cut becomes 7, giving "1 2 3 4" and "5 6 7
      // 8". With fewer spaces cut reaches the end and the journal counts as incomplete.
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
  // A single line without states makes the whole journal unverifiable.
  return stated ? Journal::Complete : Journal::Unverifiable;
}

// The journal goes first: if this stops halfway, the copies left without one are erased at the
// next recovery. Results are ignored for the same reason.
void EraseImportFiles() {
  platform::FileErase(DataFile(kImportJournal));
  platform::FileErase(DataFile(kFlightCopy));
  platform::FileErase(DataFile(kAircraftCopy));
  platform::FileErase(DataFile(kPilotCopy));
  platform::DirectoryCommitFor(DataFile(kImportJournal));
}

// The steps after the journal; each can be done again after a crash. Only a copy whose table
// is still as the journal recorded it is renamed over it.
bool Complete(const std::vector<Move>& moves, std::vector<std::string>* notes, std::string* error) {
  store::CloseDatabases();
  // Points into moves, which must stay unchanged. Every copy is examined before any table is
  // replaced, so a failure in this first loop leaves the tables untouched.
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
  // Goes through all moves, not just renames: a table renamed before an interruption needs its
  // index rebuilt too. Erasing comes before renaming so that an old index is not left beside a new
  // table.
  for (const Move& m : moves) {
    if (m.table == "PILOT.TBL") continue;  // it has no index
    const char* index = m.table == "FLIGHT.TBL" ? "FLIGHT.IND" : "AIRCRAFT.IND";
    platform::FileErase(DataFile(index));
  }
  Step("indexes erased");
  // If the second of two renames fails, the journal stays; the next run finds the first copy
  // missing, skips it and tries the second again.
  for (const Move* m : renames) {
    std::string copy = DataFile(m->copy.c_str());
    if (int e = platform::FileReplace(copy, DataFile(m->table.c_str()))) {
      *error = "renaming " + copy + " over " + DataFile(m->table.c_str()) + ": " +
               platform::FileErrorText(e);
      return false;
    }
    Step("renamed");
  }
  // The renames must be on disk before the journal goes, or a crash could lose both.
  if (int e = platform::DirectoryCommitFor(DataFile(kImportJournal))) {
    *error = Text(e, "committing the data directory");
    return false;
  }
  // Should the journal survive this, the next run finds no copies left and merely rebuilds the
  // indexes.
  platform::FileErase(DataFile(kImportJournal));
  platform::DirectoryCommitFor(DataFile(kImportJournal));
  Step("journal erased");
  return RebuildLogbookIndexes(error);
}

}  // namespace

void SetJournalStepHook(JournalStepHook hook) { g_stepHook = hook; }

// A file that is missing, not regular or cannot be queried gives the default state with present
// false; two such states compare equal.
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

// Returns true when there was nothing to do and also when an import was discarded; notes tell
// those cases apart where a journal was involved.
bool RecoverImportJournal(std::vector<std::string>* notes, std::string* error) {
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
    // Spares an ordinary opening the erasing and the directory commit.
    bool any = false;
    for (const char* name : {kImportJournal, kFlightCopy, kAircraftCopy, kPilotCopy}) {
      if (platform::QueryFile(DataFile(name), &status) == 0 &&
          status.kind != platform::FileKind::Missing)
        any = true;
    }
    if (any) EraseImportFiles();
  }
  return ok;
}

// The copies must be finished before the call: their state is recorded here, and Complete discards
// a copy that no longer matches it. No moves means success with nothing written.
bool CommitImportCopies(const std::vector<JournalMove>& moves, std::string* error) {
  if (moves.empty()) return true;
  std::vector<Move> lines;
  std::string text;
  for (const JournalMove& m : moves) {
    Move line{m.copy, m.table, m.tableState, StateOf(DataFile(m.copy.c_str()))};
    FileState now = StateOf(DataFile(m.table.c_str()));
    // The copy lacks whatever was written to the table after tableState was taken, so renaming it
    // would lose that. One mismatch drops all the copies.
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
  // The copies' directory entries must be on disk before a journal names them, since Complete
  // takes a missing copy for one already renamed. The second commit does the same for the
  // journal's own entry.
  int e = platform::DirectoryCommitFor(name);
  if (e == 0) e = platform::WriteFileCommitted(name, text);
  if (e == 0) e = platform::DirectoryCommitFor(name);
  if (e != 0) {
    // A journal left behind could make the next opening complete an import reported here as
    // failed.
    platform::FileErase(name);
    for (const JournalMove& d : moves) platform::FileErase(DataFile(d.copy.c_str()));
    *error = Text(e, "writing " + name);
    return false;
  }
  Step("journal written");
  std::vector<std::string> notes;
  if (!Complete(lines, &notes, error)) return false;
  // A note means Complete discarded a copy, which counts as failure for a fresh import; only the
  // first note is passed on.
  if (!notes.empty()) {
    *error = notes.front();
    return false;
  }
  return true;
}

}  // namespace logbook
