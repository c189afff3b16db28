#include "exchange/backup.h"

#include <cstdio>
#include <cstring>

#include "logbook/opening.h"
#include "logbook/tables.h"
#include "platform/clock.h"
#include "platform/dirs.h"
#include "platform/files.h"
#include "services/config.h"

namespace exchange {

namespace {

// The files of a backup: where each comes from, and whether it is data whose change calls
// for a new backup (LOG.CFG changes whenever the menu moves).
struct Source {
  const char* name;
  bool inDataDirectory;
  bool data;
};

constexpr Source kSources[] = {
    {"PILOT.TBL", true, true},  {"AIRCRAFT.TBL", true, true}, {"FLIGHT.TBL", true, true},
    {"FLIGHT.CFG", true, true}, {"LOG.CFG", false, false},
};

constexpr const char* kPartial = ".partial";

std::string SourcePath(const Source& s) {
  return s.inDataDirectory ? logbook::DataFile(s.name) : std::string(s.name);
}

std::string InBackup(const std::string& folder, const char* name) {
  return std::string(kBackupFolder) + "/" + folder + "/" + name;
}

bool IsBackupName(const std::string& n) {
  // YYYY-MM-DD_HHMMSS or YYYY-MM-DD_HHMMSS-NN
  static const char kShape[] = "dddd-dd-dd_dddddd";
  if (n.size() != 17 && n.size() != 20) return false;
  for (std::size_t i = 0; i < 17; ++i) {
    bool digit = n[i] >= '0' && n[i] <= '9';
    if (kShape[i] == 'd' ? !digit : n[i] != kShape[i]) return false;
  }
  if (n.size() == 20) {
    return n[17] == '-' && n[18] >= '0' && n[18] <= '9' && n[19] >= '0' && n[19] <= '9';
  }
  return true;
}

std::vector<std::string> BackupNames(std::vector<std::string>* partials) {
  std::vector<std::string> all, names;
  platform::ListFolders(kBackupFolder, &all);
  for (const std::string& n : all) {
    if (IsBackupName(n)) {
      names.push_back(n);
    } else if (partials && n.size() > std::strlen(kPartial) &&
               n.compare(n.size() - std::strlen(kPartial), std::string::npos, kPartial) == 0) {
      partials->push_back(n);
    }
  }
  return names;
}

// Whether anything is at the name: a file that cannot be read is there, not missing.
bool Present(const std::string& name) {
  platform::FileStatus status;
  return platform::QueryFile(name, &status) == 0 && status.kind != platform::FileKind::Missing;
}

// 0 when both files exist with the same bytes, or neither exists; 1 when they differ; an
// error code otherwise.
int SameFile(const std::string& a, const std::string& b, bool* same) {
  bool ea = Present(a), eb = Present(b);
  if (!ea || !eb) {
    *same = ea == eb;
    return 0;
  }
  int ha = -1, hb = -1;
  if (int e = platform::FileOpen(a, platform::OpenMode::Read, &ha)) return e;
  if (int e = platform::FileOpen(b, platform::OpenMode::Read, &hb)) {
    platform::FileClose(ha);
    return e;
  }
  std::int64_t sa = 0, sb = 0;
  int rc = platform::FileSize(ha, &sa);
  if (rc == 0) rc = platform::FileSize(hb, &sb);
  *same = rc == 0 && sa == sb;
  std::vector<char> ba(64 * 1024), bb(64 * 1024);
  while (rc == 0 && *same) {
    std::size_t ga = 0, gb = 0;
    if ((rc = platform::FileRead(ha, ba.data(), ba.size(), &ga)) != 0) break;
    if ((rc = platform::FileRead(hb, bb.data(), bb.size(), &gb)) != 0) break;
    if (ga != gb || std::memcmp(ba.data(), bb.data(), ga) != 0) *same = false;
    if (ga == 0) break;
  }
  platform::FileClose(ha);
  platform::FileClose(hb);
  return rc;
}

std::string NewName(const std::vector<std::string>& existing) {
  platform::CalendarDate d = platform::SystemDate();
  int s = static_cast<int>(platform::SecondsSinceMidnight() % 86400);
  char base[64];
  std::snprintf(base, sizeof base, "%04d-%02d-%02d_%02d%02d%02d", d.year % 10000, d.month % 100,
                d.day % 100, s / 3600, (s / 60) % 60, s % 60);
  auto taken = [&](const std::string& n) {
    for (const std::string& e : existing) {
      if (e == n) return true;
    }
    return false;
  };
  std::string name = base;
  for (int k = 2; taken(name) && k < 100; ++k) {
    char suffix[16];
    std::snprintf(suffix, sizeof suffix, "-%02d", k);
    name = std::string(base) + suffix;
  }
  // Names sort by time; a clock set back must not put the new backup among the old ones.
  if (!existing.empty() && name <= existing.back()) {
    std::string last = existing.back().substr(0, 17);
    for (int k = 2; k < 100; ++k) {
      char suffix[16];
      std::snprintf(suffix, sizeof suffix, "-%02d", k);
      name = last + suffix;
      if (name > existing.back()) break;
    }
  }
  return name;
}

bool AnyData() {
  for (const Source& s : kSources) {
    if (s.data && Present(SourcePath(s))) return true;
  }
  return false;
}

// The data files differ from those of the backup (a file that cannot be compared counts
// as changed).
bool ChangedSince(const std::string& backup) {
  for (const Source& s : kSources) {
    if (!s.data) continue;
    bool same = false;
    if (SameFile(SourcePath(s), InBackup(backup, s.name), &same) != 0 || !same) return true;
  }
  return false;
}

}  // namespace

BackupState NewestBackupState(std::string* newest) {
  newest->clear();
  std::vector<std::string> names = BackupNames(nullptr);
  if (!names.empty()) *newest = names.back();
  if (!AnyData()) return BackupState::kNoData;
  if (names.empty()) return BackupState::kNone;
  return ChangedSince(names.back()) ? BackupState::kChanged : BackupState::kUnchanged;
}

std::string BackupTime(const std::string& name) {
  if (!IsBackupName(name)) return std::string();
  return name.substr(0, 10) + " " + name.substr(11, 2) + ":" + name.substr(13, 2) + ":" +
         name.substr(15, 2);
}

BackupOutcome BackupIfChanged(std::string* folder, std::string* error) {
  folder->clear();
  error->clear();
  if (!AnyData()) return kBackupNoData;
  // A logbook that lost one of its tables is not backed up: the backup would count as the
  // newest and push out, in time, the older ones that still hold the table.
  std::string lost;
  int tables = 0;
  for (const Source& s : kSources) {
    if (!s.data || std::strcmp(s.name, "FLIGHT.CFG") == 0) continue;
    if (Present(SourcePath(s)))
      ++tables;
    else if (lost.empty())
      lost = SourcePath(s);
  }
  if (tables == 0) return kBackupNoData;
  if (tables < 3) {
    *error = lost + " is missing beside the logbook's other tables: no backup was made, the " +
             "older ones are kept";
    return kBackupFailed;
  }
  // Under the logbook lock: the tables do not change while they are copied, and the folder
  // name chosen below is taken by no other backup running at the same time.
  if (!logbook::LockLogbook(error)) return kBackupFailed;

  std::vector<std::string> partials;
  std::vector<std::string> names = BackupNames(&partials);
  for (const std::string& p : partials)
    platform::RemoveFolder(std::string(kBackupFolder) + "/" + p);
  if (!names.empty() && !ChangedSince(names.back())) return kBackupUnchanged;

  std::string name = NewName(names);
  std::string temp = name + kPartial;
  std::string tempDir = std::string(kBackupFolder) + "/" + temp;
  std::string finalDir = std::string(kBackupFolder) + "/" + name;
  int e = platform::MakeDirectory(kBackupFolder);
  if (e == 0 && (Present(tempDir) || Present(finalDir))) e = platform::kDosAccessDenied;
  if (e == 0) e = platform::MakeDirectory(tempDir);
  if (e != 0) {
    *error = "creating " + tempDir + ": " + platform::FileErrorText(e);
    return kBackupFailed;
  }
  for (const Source& s : kSources) {
    std::string from = SourcePath(s);
    platform::FileStatus status;
    if ((e = platform::QueryFile(from, &status)) != 0) {
      *error = from + ": " + platform::FileErrorText(e);
      platform::RemoveFolder(tempDir);
      return kBackupFailed;
    }
    if (status.kind == platform::FileKind::Missing) continue;
    if (status.kind != platform::FileKind::Regular) {
      // A table that is there but cannot be read would be missing from the backup.
      *error = from + ": " + platform::FileStatusText(status);
      platform::RemoveFolder(tempDir);
      return kBackupFailed;
    }
    if ((e = platform::CopyFileCommitted(from, InBackup(temp, s.name))) != 0) {
      *error = "copying " + from + ": " + platform::FileErrorText(e);
      platform::RemoveFolder(tempDir);
      return kBackupFailed;
    }
  }
  e = platform::DirectoryCommitFor(InBackup(temp, "LOG.CFG"));
  if (e == 0) e = platform::FileReplace(tempDir, finalDir);
  if (e == 0) e = platform::DirectoryCommitFor(finalDir);
  if (e != 0) {
    *error = "completing " + finalDir + ": " + platform::FileErrorText(e);
    platform::RemoveFolder(tempDir);
    return kBackupFailed;
  }
  *folder = finalDir;
  names.push_back(name);
  for (std::size_t i = 0; i + kBackupsKept < names.size(); ++i) {
    platform::RemoveFolder(std::string(kBackupFolder) + "/" + names[i]);
  }
  return kBackupMade;
}

std::vector<BackupInfo> ListBackups() {
  std::vector<BackupInfo> list;
  for (const std::string& n : BackupNames(nullptr)) {
    BackupInfo info;
    info.name = n;
    for (const Source& s : kSources) {
      int h = -1;
      if (platform::FileOpen(InBackup(n, s.name), platform::OpenMode::Read, &h) != 0) continue;
      std::int64_t size = 0;
      platform::FileSize(h, &size);
      platform::FileClose(h);
      ++info.files;
      info.bytes += size;
    }
    list.push_back(info);
  }
  return list;
}

}  // namespace exchange
