// The command-line options of the exchanges and backups: --export-csv FILE
// [--csv-format NAME], --import-csv FILE [--dry-run] [--csv-map FILE], --export-sqlite FILE,
// --list-backups; and the backup at the program's normal end.
#pragma once

#include <string>

#include "exchange/exchange_csv.h"

namespace exchange {

struct ExchangeRequest {
  enum class Action { None, ExportCsv, ImportCsv, ExportSqlite, ListBackups };
  Action action = Action::None;
  std::string file;  // absolute, so that it survives the move into the home
  CsvFormat format = CsvFormat::Flynote;
  bool formatGiven = false;
  bool dryRun = false;
  std::string columnMap;  // --csv-map FILE, absolute; empty when none
};

// When argv[*i] is one of the options above, takes it (and its value, moving *i past it)
// and answers 1; 0 when it is none of them; -1 when it is wrong (reported on standard
// error).
int TakeExchangeOption(int argc, char** argv, int* i, ExchangeRequest* request);
// After all options were taken: -1 (reported) when they do not go together, else 0.
int CheckExchangeRequest(const ExchangeRequest& request);

// Runs the request in the home, under the logbook lock, with SIGINT, SIGTERM and SIGHUP
// recorded and acted on at safe points; the exit code (0 done, 1 failed or bad input, 2
// misuse or refused before anything was written: a logbook that cannot be read, or written
// for an import, a data location that cannot be reached, a logbook in use by another
// FLYNOTE, a backup before an import that failed).
int RunExchange(const ExchangeRequest& request);

// The backup at the program's normal end; a failure is reported on standard error.
void BackupAtEnd();

// The text of --help's lines for these options.
const char* ExchangeUsage();

}  // namespace exchange
