#include "exchange/exchange_cli.h"

#include <cstdio>
#include <filesystem>
#include <system_error>

#include "exchange/backup.h"
#include "exchange/exchange_store.h"
#include "exchange/export_sqlite.h"
#include "logbook/opening.h"
#include "platform/output.h"
#include "platform/signals.h"
#include "services/cli_options.h"
#include "store/core.h"
#include "store/table.h"

namespace exchange {

namespace {

constexpr long kProgressFrom = 1000;
// The exit status of a command refused before it did anything: the logbook cannot be read
// or written, is in use, or could not be backed up first.
constexpr int kExitRefused = 2;

void Progress(const char* what, long done, long) {
  if (done >= kProgressFrom) std::fprintf(stderr, "flynote: %ld %s\n", done, what);
}

// What the openings found to tell the pilot: an interrupted import discarded, ...
void PrintNotes() {
  for (const std::string& note : TakeOpeningNotes()) {
    std::fprintf(stderr, "flynote: %s\n", note.c_str());
  }
}

// The logbook's opening before the command does its work, under the lock the command then
// holds to its end: a logbook that cannot be read (or written, for an import) is refused
// with exit status 2 before anything is written.
bool OpenForCommand(QuietOpen how) {
  std::string error;
  bool ok = OpenTablesQuietly(how, &error);
  store::CloseDatabases();
  PrintNotes();
  if (!ok) std::fprintf(stderr, "flynote: %s\n", error.c_str());
  return ok;
}

int ExportCsvCommand(const ExchangeRequest& r) {
  if (!OpenForCommand(QuietOpen::Read)) return kExitRefused;
  ExportResult result;
  std::string error;
  if (!ExportCsv(r.file, r.format, &result, &error, Progress)) {
    std::fprintf(stderr, "flynote: export failed: %s\n", error.c_str());
    return 1;
  }
  // With the CSV on standard output the summary goes to standard error.
  bool toStdout = r.file == platform::kStandardOutputPath;
  FILE* summary = toStdout ? stderr : stdout;
  const char* where = toStdout ? "standard output" : r.file.c_str();
  if (r.format == CsvFormat::MyFlightbook) {
    std::fprintf(summary, "%ld flights written to %s (%s format)\n", result.flights, where,
                 CsvFormatName(r.format));
  } else {
    std::fprintf(summary, "%ld flights and %ld aircraft written to %s (%s format)\n",
                 result.flights, result.aircraft, where, CsvFormatName(r.format));
  }
  return services::EndOfOutput(summary, toStdout ? "standard error" : "standard output") ? 0 : 1;
}

// The file being imported, for its notes printed as they are found.
std::string g_importFile;

void PrintImportNote(const std::string& note) {
  std::fprintf(stderr, "flynote: %s: %s\n", g_importFile.c_str(), note.c_str());
}

int ImportCsvCommand(const ExchangeRequest& r) {
  if (!OpenForCommand(r.dryRun ? QuietOpen::ReadOrEmpty : QuietOpen::Write)) return kExitRefused;
  std::string backup;
  if (!r.dryRun) {
    // The logbook as it was before the import, so that an unwanted import can be undone:
    // without it, nothing is imported.
    std::string& folder = backup;
    std::string error;
    if (BackupIfChanged(&folder, &error) == kBackupFailed) {
      std::fprintf(stderr,
                   "flynote: the backup before the import failed, nothing was imported: %s\n",
                   error.c_str());
      return kExitRefused;
    }
  }
  ImportResult result;
  std::string error;
  ImportOptions options;
  options.columnMap = r.columnMap;
  g_importFile = r.file;
  // A dry run's notes are printed as they are found (it names every flight on file); an
  // import keeps its notes, which are few, for the record written after it.
  ImportStatus status = ImportCsv(r.file, r.dryRun, &result, &error, Progress, &options,
                                  r.dryRun ? PrintImportNote : nullptr);
  PrintNotes();
  for (const std::string& note : result.notes) PrintImportNote(note);
  if (status == kImportBadInput) {
    for (const std::string& e : result.errors) {
      std::fprintf(stderr, "flynote: %s: %s\n", r.file.c_str(), e.c_str());
    }
    std::fprintf(stderr, "flynote: nothing was imported: correct the rows above and try again\n");
    return 1;
  }
  if (status == kImportFailed) {
    std::fprintf(stderr, "flynote: import failed, the logbook is as it was: %s\n", error.c_str());
    return 1;
  }
  std::string record;
  if (!r.dryRun && result.imported > 0) {
    if (WriteImportRecord(r.file, result, backup, &record, &error)) {
      std::fprintf(stderr, "flynote: what was imported and cut, and a copy of the file: %s\n",
                   services::AbsolutePath(record).c_str());
    } else {
      std::fprintf(stderr, "flynote: the flights are imported, but the record of it failed: %s\n",
                   error.c_str());
    }
  }
  std::printf("%s%s file: %ld flights read, %ld %s, %ld skipped as duplicates, %ld aircraft %s\n",
              r.dryRun ? "Dry run, nothing changed. " : "", CsvFormatName(result.format),
              result.flights, result.imported, r.dryRun ? "would be imported" : "imported",
              result.duplicates, result.aircraftAdded, r.dryRun ? "would be added" : "added");
  return 0;
}

int ExportSqliteCommand(const ExchangeRequest& r) {
  if (!OpenForCommand(QuietOpen::Read)) return kExitRefused;
  SqliteExportResult result;
  std::string error;
  if (!ExportSqlite(r.file, &result, &error)) {
    std::fprintf(stderr, "flynote: SQLite export failed: %s\n", error.c_str());
    return 1;
  }
  std::printf("%ld flights and %ld aircraft written to %s\n", result.flights, result.aircraft,
              r.file.c_str());
  return services::EndOfOutput(stdout, "standard output") ? 0 : 1;
}

int ListBackupsCommand() {
  std::vector<BackupInfo> list = ListBackups();
  if (list.empty()) {
    std::printf("No backups in %s/ yet.\n", kBackupFolder);
  } else {
    std::string home = services::AbsolutePath(kBackupFolder);
    std::printf("Backups in %s (oldest first):\n", home.c_str());
    for (const BackupInfo& b : list) {
      std::printf("  %s  %d files  %lld bytes\n", b.name.c_str(), b.files, b.bytes);
    }
  }
  // The listing is the command's whole work: not written is 2, as for a document.
  return services::EndOfOutput(stdout, "standard output") ? 0 : 2;
}

}  // namespace

int TakeExchangeOption(int argc, char** argv, int* i, ExchangeRequest* request) {
  services::OptionWord word = services::SplitOption(argv[*i]);
  const std::string& arg = word.name;
  std::string& value = word.value;
  using Action = ExchangeRequest::Action;
  Action action = Action::None;
  if (arg == "--export-csv")
    action = Action::ExportCsv;
  else if (arg == "--import-csv")
    action = Action::ImportCsv;
  else if (arg == "--export-sqlite")
    action = Action::ExportSqlite;
  else if (arg == "--list-backups")
    action = Action::ListBackups;
  else if (arg != "--csv-format" && arg != "--dry-run" && arg != "--csv-map")
    return 0;

  if (arg == "--dry-run" || arg == "--list-backups") {
    if (!services::NoValueGiven(word)) return -1;
  } else if (!services::TakeOptionValue(argc, argv, i, &word,
                                        arg == "--csv-format"
                                            ? "a format (flynote, myflightbook, foreflight)"
                                            : "a file")) {
    return -1;
  }
  if (arg == "--dry-run") {
    request->dryRun = true;
    return 1;
  }
  if (arg == "--csv-map") {
    if (value.empty()) {
      std::fprintf(stderr, "flynote: --csv-map needs a file\n");
      return -1;
    }
    request->columnMap = services::AbsolutePath(value);
    return 1;
  }
  if (arg == "--csv-format") {
    if (!CsvFormatByName(value, &request->format)) {
      std::fprintf(stderr, "flynote: %s: unknown CSV format (flynote, myflightbook, foreflight)\n",
                   value.c_str());
      return -1;
    }
    request->formatGiven = true;
    return 1;
  }
  if (request->action != Action::None) {
    std::fprintf(stderr,
                 "flynote: only one of --export-csv, --import-csv, --export-sqlite and "
                 "--list-backups at a time\n");
    return -1;
  }
  if (action != Action::ListBackups && value.empty()) {
    std::fprintf(stderr, "flynote: %s needs a file\n", arg.c_str());
    return -1;
  }
  if (value == platform::kStandardOutputPath && action != Action::ExportCsv) {
    std::fprintf(stderr, "flynote: %s: \"-\" (standard output) goes with --export-csv only%s\n",
                 arg.c_str(),
                 action == Action::ExportSqlite ? ": a database needs a file name" : "");
    return -1;
  }
  request->action = action;
  if (action != Action::ListBackups)
    request->file = value == platform::kStandardOutputPath ? value : services::AbsolutePath(value);
  return 1;
}

int CheckExchangeRequest(const ExchangeRequest& r) {
  using Action = ExchangeRequest::Action;
  if (r.formatGiven && r.action != Action::ExportCsv) {
    std::fprintf(stderr,
                 "flynote: --csv-format goes with --export-csv (an import recognises "
                 "the format itself)\n");
    return -1;
  }
  if (r.dryRun && r.action != Action::ImportCsv) {
    std::fprintf(stderr, "flynote: --dry-run goes with --import-csv\n");
    return -1;
  }
  if (!r.columnMap.empty() && r.action != Action::ImportCsv) {
    std::fprintf(stderr, "flynote: --csv-map goes with --import-csv\n");
    return -1;
  }
  return 0;
}

int RunExchange(const ExchangeRequest& r) {
  using Action = ExchangeRequest::Action;
  StartQuietEngine();
  // A signal is recorded and acted on at the next safe point: an import stops before its
  // journal and leaves the old logbook; after it, the import is completed first.
  platform::InstallEndSignals();
  int code = 2;
  switch (r.action) {
    case Action::ExportCsv:
      code = ExportCsvCommand(r);
      break;
    case Action::ImportCsv:
      code = ImportCsvCommand(r);
      break;
    case Action::ExportSqlite:
      code = ExportSqliteCommand(r);
      break;
    case Action::ListBackups:
      code = ListBackupsCommand();
      break;
    case Action::None:
      break;
  }
  logbook::CloseLogbook();
  platform::RemoveEndSignals();
  // An import a signal stopped has said so and failed; work that was past its last safe
  // point was completed first.
  if (int sig = platform::EndSignal(); sig != 0 && code == 0) {
    std::fprintf(stderr, "flynote: signal %d (%s) came when the work was done; it is complete\n",
                 sig, strsignal(sig));
  }
  return code;
}

void BackupAtEnd() {
  std::string folder, error;
  if (BackupIfChanged(&folder, &error) == kBackupFailed) {
    std::fprintf(stderr, "flynote: the automatic backup failed (your logbook is unharmed): %s\n",
                 error.c_str());
  }
  logbook::CloseLogbook();
}

const char* ExchangeUsage() {
  return "  --export-csv FILE    write every flight and aircraft to a CSV file\n"
         "  --csv-format NAME    its layout: flynote (the default), myflightbook, foreflight\n"
         "  --import-csv FILE    add the flights of a CSV file of another logbook's layout\n"
         "  --dry-run            with --import-csv: check and count, change nothing\n"
         "  --csv-map FILE       with --import-csv: the file's headers mapped to FLYNOTE's fields\n"
         "  --export-sqlite FILE write the logbook into an SQLite database\n"
         "  --list-backups       list the automatic backups in the home's backups folder\n";
}

}  // namespace exchange
