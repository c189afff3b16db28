// Automatic backups of the logbook: at the program's normal end, when a data file changed
// since the newest backup, PILOT.TBL, AIRCRAFT.TBL, FLIGHT.TBL, FLIGHT.CFG (from the data
// directory) and LOG.CFG (from the home) are copied into a folder named by the date and
// time under the home's backups/ folder. The folder is filled under a temporary name and
// renamed when every file is in it and committed; only the newest backups are kept. A
// backup only reads the logbook: when it fails, the data files are as they were.
#pragma once

#include <string>
#include <vector>

namespace exchange {

inline constexpr int kBackupsKept = 20;
inline constexpr const char* kBackupFolder = "backups";

enum BackupOutcome {
  kBackupMade,
  kBackupUnchanged,  // the data files are as in the newest backup
  kBackupNoData,     // there is no logbook yet
  kBackupFailed,
};

// Makes a backup when the data files changed since the newest one, then prunes to the
// newest kBackupsKept. *folder names the new backup, *error tells why one failed.
// Needs the configuration (the data file location).
BackupOutcome BackupIfChanged(std::string* folder, std::string* error);

// Where the data files stand against the newest complete backup; *newest is its folder's
// name (empty when there is none).
enum class BackupState {
  kNoData,     // there is no logbook yet
  kNone,       // no backup yet
  kChanged,    // a data file changed since the newest backup
  kUnchanged,  // the data files are as in the newest backup
};
BackupState NewestBackupState(std::string* newest);
// A backup folder's name as the time it was made, "YYYY-MM-DD HH:MM:SS"; empty for a name
// of another shape.
std::string BackupTime(const std::string& name);

struct BackupInfo {
  std::string name;  // the folder's name: YYYY-MM-DD_HHMMSS, perhaps with "-NN"
  int files = 0;
  long long bytes = 0;
};
// The complete backups, oldest first.
std::vector<BackupInfo> ListBackups();

}  // namespace exchange
