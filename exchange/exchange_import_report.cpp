// The import's column map and its report of what it carried: per column that goes into no
// field, what it holds; the texts cut; and the record of an import kept beside its backup.
#include <algorithm>
#include <cerrno>
#include <cstddef>
#include <cstdio>
#include <cstring>
#include <unordered_map>
#include <unordered_set>
#include <utility>

#include "exchange/backup.h"
#include "exchange/csv.h"
#include "exchange/exchange_csv.h"
#include "exchange/exchange_csv_internal.h"
#include "exchange/exchange_import_internal.h"
#include "exchange/exchange_store.h"
#include "logbook/plausibility.h"
#include "logbook/tables.h"
#include "platform/clock.h"
#include "platform/dirs.h"
#include "platform/files.h"
#include "platform/output.h"
#include "platform/text.h"
#include "store/core.h"
#include "store/table.h"
#include "ui/console.h"
#include "ui/dates.h"

namespace exchange {

namespace importing {

namespace {

// What one column that goes into no field holds, in words.
std::string Holding(const ColumnStat& st) {
  // The kinds are tested in a fixed order and the first match words the line: a column with both
  // flags and counts set is reported by its sum, counts win over durations, and text is what
  // remains.
  std::string rows = std::to_string(st.rows) + (st.rows == 1 ? " flight" : " flights");
  if (st.flags && !st.counts) return rows + " marked " + std::to_string(st.marked);
  if (st.counts) return rows + " with a value, " + std::to_string(st.countSum) + " in all";
  if (st.durations) {
    // Decimal numbers: hours, most likely, but perhaps money or fuel.
    std::int32_t minutes = static_cast<std::int32_t>(
        std::clamp<long long>(st.minutesSum, kCsvLeastMinutes, kCsvMostMinutes));
    // An empty result from FormatDecimalHours is printed as 0, so the sentence still has its
    // number. The same minutes follow as hours and minutes.
    std::string decimal = FormatDecimalHours(minutes);
    return rows + " with a value, " + (decimal.empty() ? "0" : decimal) + " in all (as hours " +
           FormatHoursMinutes(minutes) + ")";
  }
  return rows + " with text";
}

// Minutes as hours and minutes, held to what the form prints.
std::string Hours(long long minutes) {
  // The clamp is done in 64 bits before the cast: 99,999,999 fits in 32 bits, so the narrowing
  // cannot change the value.
  return FormatHoursMinutes(
      static_cast<std::int32_t>(std::clamp<long long>(minutes, -99999999, 99999999)));
}

}  // namespace

// Reads the whole map and gathers the faults of its rows instead of stopping at the first, so one
// run shows them all. Only a file that cannot be opened sets *error; for a faulty row the reasons
// are in result->errors and badRows has grown, while *error is left alone.
bool LoadColumnMap(Import* im, const std::string& file, std::string* error) {
  CsvReader reader;
  if (CsvOpen(&reader, file) != 0) {
    *error = "the column map " + file + " cannot be read: " + std::strerror(errno);
    // Closing waits until the message is built, since a close may change errno.
    CsvClose(&reader);
    return false;
  }
  std::vector<std::string> cells;
  long line = 0;
  std::string readError;
  bool ok = true;
  // Reports a fault at the current row: line is captured by reference, so the number is the one
  // CsvNextRow set last. It marks the load as failed but does not end the loop; the caller skips
  // the row itself.
  auto bad = [&](const std::string& why) {
    im->result->errors.push_back("column map " + file + " line " + std::to_string(line) + ": " +
                                 why);
    ++im->badRows;
    ok = false;
  };
  while (CsvNextRow(&reader, &cells, &line, &readError)) {
    if (BlankRow(cells)) continue;
    // One cell alone is not read as leaving the column out. That takes a second, empty cell:
    // "Fuel," leaves Fuel out, while "Fuel" without the comma is an error.
    if (cells.size() < 2) {
      bad("two cells wanted: the file's header and FLYNOTE's field (empty: left out)");
      continue;
    }
    MapEntry e;
    e.key = ColumnKey(cells[0]);
    e.line = line;
    std::string target = Trim(cells[1]);
    std::string key = HeaderKey(target);
    // The order of these tests settles what a target means: empty first, then Custom1 to Custom5,
    // then the pilot's own name for a custom column, and the known headers last. A custom column
    // that bears the name of a known header therefore wins over that header.
    if (target.empty()) {
      e.leftOut = true;
    } else if (key.size() == 7 && key.compare(0, 6, "custom") == 0 && key[6] >= '1' &&
               key[6] <= '5') {
      // The digit is the slot: for the key "custom3", '3' - '0' gives 3. The range test keeps it
      // from 1 to 5, so "custom6" goes on to the name and header tests.
      e.slot = key[6] - '0';
    } else if (int slot = NamedSlot(im->pilot, target)) {
      e.slot = slot;
    } else {
      bool known = false;
      // The headers of both layouts are accepted here, whichever of them the flights' own file
      // uses.
      for (const Synonym& syn : kMfbFlightHeaders) known = known || key == syn.key;
      for (const Synonym& syn : kFfFlightHeaders) known = known || key == syn.key;
      if (!known) {
        bad("\"" + target +
            "\" is no field FLYNOTE knows: give a header of the known layouts (such as "
            "\"Total Flight Time\", \"PIC\", \"Night\", \"Remarks\"), a custom column "
            "(Custom1 to Custom5, or its name), or nothing to leave the column out");
        continue;
      }
      e.target = key;
    }
    // Compared by key with the rows accepted so far. The first mapping stands and the second is an
    // error; a row refused above was not stored, so it does not make a later one a duplicate.
    if (MapEntryOf(*im, e.key) != nullptr) {
      bad("\"" + Trim(cells[0]) + "\" is mapped twice");
      continue;
    }
    im->map.push_back(e);
  }
  CsvClose(&reader);
  // A read failure ends the loop just as the end of the file does; only readError tells them
  // apart.
  if (!readError.empty()) bad(readError);
  return ok;
}

void Tell(Import* im, long line, const std::string& text) {
  im->result->notes.push_back("line " + std::to_string(line) + ": " + text);
}

// Goes first over the times meant for custom columns, then over the columns counted as having no
// field. Time that has nowhere to go is passed to Bad, while what is merely placed, left out or
// not carried becomes a note. The messages all bear the header's line number.
void ReportCarried(Import* im) {
  const long at = im->headerLine;
  for (int k = 0; k < kCustomTimes; ++k) {
    const CustomTime& c = im->custom[k];
    // A custom time that sums to zero is passed over even without a slot, so an empty column never
    // forces the user to write a map.
    if (c.header.empty() || c.minutes == 0) continue;
    if (c.slot > 0) {
      Tell(im, at,
           "the column \"" + c.header + "\" (" + Hours(c.minutes) +
               " hours) goes into custom column " + std::to_string(c.slot) +
               (c.named ? ", which the import names " + c.name : " (" + c.name + ")") +
               (c.named && k == gGroundSim - kFirstCustomTime
                    ? "; its instrument time counts toward instrument currency"
                    : ""));
      continue;
    }
    Bad(im, at,
        "the column \"" + c.header + "\" holds " + Hours(c.minutes) +
            " hours with no field of their own and every custom column is named for other "
            "time: map it with --csv-map to a custom column of your choice (a line \"" +
            c.header + ",Custom1\") or to nothing to leave it out (a line \"" + c.header + ",\")");
  }
  // The loop stops at the shorter of stats and header. columnOf is read with the same index and no
  // check of its own, so it must be at least that long.
  for (std::size_t i = 0; i < im->stats.size() && i < im->header.size(); ++i) {
    const ColumnStat& st = im->stats[i];
    if (st.rows == 0) continue;
    std::string name = "the column \"" + Trim(im->header[i]) + "\"";
    // Tested before noHome: leaving a column out in the map is what turns its missing home from an
    // error into a note.
    if (im->columnOf[i] == gLeftOut) {
      Tell(im, at, name + " is left out as the column map says: " + Holding(st));
      continue;
    }
    if (st.noHome) {
      Bad(im, at,
          name + " holds time with no field of its own (" + Holding(st) +
              ") and no custom column is left for it: map it with --csv-map to a custom "
              "column of your choice or to nothing to leave it out");
      continue;
    }
    std::string text = name + " has no field in FLYNOTE and is not carried: " + Holding(st);
    std::string key = ColumnKey(im->header[i]);
    const bool review = key == "flightreview";
    const bool check = key == "ipc" || key == "flightinstrumentproficiencycheck";
    // A date is offered only when some flight was marked and the latest mark has a date; a
    // negative lastMarked gives none. This is advice in the note, and the pilot record is only
    // read here. A present date of zero or less is shown as "none".
    if ((review || check) && st.marked > 0 && st.lastMarked >= 0) {
      std::int32_t have = review ? im->pilot.FlightReviewDate : im->pilot.IccDateAir;
      text += "; the latest, " + ui::IsoDate(st.lastMarked) +
              ", can be entered on the pilot form as the " +
              (review ? "flight review date" : "instrument competency check date") + " (now " +
              (have > 0 ? ui::IsoDate(have) : std::string("none")) + ")";
    }
    Tell(im, at, text);
  }
}

// Joins the columns into a single note without a line number, in the form "Color" (3 aircraft),
// "Notes" (1 aircraft).
void ReportAircraftColumns(Import* im) {
  if (im->aircraftUncarried.empty()) return;
  std::string list;
  for (const auto& [name, count] : im->aircraftUncarried) {
    // The brackets around the quoted name make it a std::string before the separator is added;
    // without them two character pointers would be added, which does not compile.
    list +=
        (list.empty() ? "" : ", ") + ("\"" + name + "\" (") + std::to_string(count) + " aircraft)";
  }
  im->result->notes.push_back("the aircraft table's columns " + list +
                              " have no field in FLYNOTE and are not carried");
}

void ReportCuts(Import* im) {
  for (const CutTexts& c : im->cuts) {
    std::string lines;
    for (long l : c.lines) lines += (lines.empty() ? "" : ", ") + std::to_string(l);
    // count may exceed the line numbers kept in lines: with 12 rows cut and 10 lines kept, the
    // list of 10 ends in ", ...".
    if (c.count > static_cast<long>(c.lines.size())) lines += ", ...";
    std::string rows = std::to_string(c.count) + (c.count == 1 ? " row" : " rows");
    // A capacity of 0 stands for a text that has no field at all, so it is worded as not kept
    // instead of cut to 0 characters.
    im->result->notes.push_back(c.capacity == 0
                                    ? c.what + " have no field and are not kept, in " + rows +
                                          " (line " + lines + ")"
                                    : c.what + " cut to " + std::to_string(c.capacity) +
                                          " characters in " + rows + " (line " + lines + ")");
  }
}

}  // namespace importing

using namespace importing;

// Puts a copy of the imported file and a text record into the backup folder, both beginning with
// the backup's name so that they sort beside it. backup may be empty. *where is set only on
// success and *error only on failure.
bool WriteImportRecord(const std::string& file, const ImportResult& result,
                       const std::string& backup, std::string* where, std::string* error) {
  // Without a slash find_last_of gives npos, and npos + 1 wraps to 0, so the whole string is
  // taken. The file's own name is cut out the same way below.
  std::string name = backup.substr(backup.find_last_of('/') + 1);  // the backup's own name
  if (name.empty()) {
    platform::CalendarDate d = platform::SystemDate();
    int sec = static_cast<int>(platform::SecondsSinceMidnight() % 86400);
    char stamp[64];
    // With no backup to be named after, the time of the import serves: 3725 seconds after midnight
    // ends the name in 010205. The remainders hold the parts to their printed widths.
    std::snprintf(stamp, sizeof stamp, "%04d-%02d-%02d_%02d%02d%02d", d.year % 10000, d.month % 100,
                  d.day % 100, sec / 3600, (sec / 60) % 60, sec % 60);
    name = stamp;
  }
  std::string base = file.substr(file.find_last_of('/') + 1);
  std::string folder = kBackupFolder;
  // For the name N and the file in/log.csv the two paths end in N.import.txt and N.log.csv.
  std::string record = folder + "/" + name + ".import.txt";
  std::string copy = folder + "/" + name + "." + base;
  std::string text = "FLYNOTE import of " + file + "\n";
  text += backup.empty() ? std::string(
                               "No backup was taken before it (the logbook had not changed "
                               "since the newest one, or there was none).\n")
                         : "The logbook as it was before it: " + folder + "/" + name + "/\n";
  text += "A copy of the file: " + copy + "\n\n";
  text += std::to_string(result.imported) + " of " + std::to_string(result.flights) +
          " flights imported, " + std::to_string(result.duplicates) +
          " skipped as on file already, " + std::to_string(result.aircraftAdded) +
          " aircraft added.\n";
  if (!result.notes.empty()) text += "\nWhat the import said:\n";
  for (const std::string& n : result.notes) text += "  " + n + "\n";
  if (!result.cutTexts.empty()) text += "\nTexts cut to their field's size, each whole:\n";
  for (const std::string& c : result.cutTexts) text += "  " + c + "\n";
  int e = platform::MakeDirectory(folder);
  // Each step runs only if those before it worked. The copy comes before the record that names it,
  // and the directory is committed last, when the record's entry is in it.
  if (e == 0) e = platform::CopyFileCommitted(file, copy);
  if (e == 0) e = platform::WriteFileCommitted(record, text);
  if (e == 0) e = platform::DirectoryCommitFor(record);
  if (e != 0) {
    *error = record + ": " + platform::FileErrorText(e);
    return false;
  }
  *where = record;
  return true;
}

}  // namespace exchange
