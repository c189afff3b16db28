// The import's finding of the flights a file holds that are on file already: each flight
// on file by its record number and a hash of the fields every layout carries exactly,
// compared in the fields the file's columns give.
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

// ---------------------------------------------------------------------------------------
// Flights of the file that are on file already

// A text field as the import reads back what the export wrote of it: without blanks at
// either end, through UTF-8 and back; upper-cased for the bucket.
void AppendComparedText(std::string_view field, std::size_t capacity, bool upper,
                        std::string* key) {
  bool plain = true;
  for (char ch : field) plain &= ch >= 0x20 && ch < 0x7F;
  if (plain) {
    std::string_view t = Stripped(field, true);
    key->push_back(static_cast<char>(t.size()));
    std::size_t at = key->size();
    key->append(t);
    if (upper) {
      for (std::size_t i = at; i < key->size(); ++i) {
        char& ch = (*key)[i];
        if (ch >= 'a' && ch <= 'z') ch = static_cast<char>(ch - 'a' + 'A');
      }
    }
    return;
  }
  std::string t = Utf8ToCp437(Trim(Cp437ToUtf8(Stripped(field, false))), nullptr);
  if (t.size() > capacity) t.resize(capacity);
  t = Trim(t);
  if (upper) t = Upper(t);
  key->push_back(static_cast<char>(t.size()));
  *key += t;
}

// The fields every layout carries exactly: the date (any negative one is none), the
// aircraft and the flight time.
std::uint64_t BucketOf(const FlightRecord& f) {
  std::string key;
  std::int32_t numbers[2] = {f.Date < 0 ? -1 : f.Date, f.FlightTime};
  key.append(reinterpret_cast<const char*>(numbers), sizeof numbers);
  AppendComparedText(f.AircraftId.view(), 8, true, &key);
  std::uint64_t h = 1469598103934665603ull;  // FNV-1a
  for (char ch : key) {
    h ^= static_cast<unsigned char>(ch);
    h *= 1099511628211ull;
  }
  return h;
}

// The flight as the file's layout carries it: for another program's layout, written into
// the fields of the file's header and read back as a row of the file.

bool Project(Import* im, const FlightRecord& f, FlightRecord* out) {
  GenericRow row;
  LayoutCells(f, im->compare.has, row.text);
  int slotOf[kCustomTimes];
  for (int k = 0; k < kCustomTimes; ++k) slotOf[k] = im->custom[k].slot;
  CustomTimeCells(f, slotOf, row.text);
  for (int g = 0; g < gCount; ++g) {
    row.has[g] = im->compare.has[g];
    if (!row.has[g]) row.text[g].clear();
  }
  ++im->quiet;
  bool ok = GenericFlight(im, 0, row, out);
  --im->quiet;
  return ok;
}

// What a flight is compared by: every field the file's columns give, as the import reads
// them. False when the flight cannot be carried by the file's layout.
bool ComparisonKey(Import* im, const FlightRecord& f, std::string* key) {
  key->clear();
  FlightRecord projected;
  const FlightRecord* r = &f;
  if (im->compare.generic) {
    if (!Project(im, f, &projected)) return false;
    r = &projected;
  }
  for (std::size_t k = 0; k < std::size(kFlightColumns); ++k) {
    if (!im->compare.column[k]) continue;
    const Column& c = kFlightColumns[k];
    if (c.kind == Kind::Text) {
      AppendComparedText(TextOf(r, c), static_cast<std::size_t>(c.capacity), false, key);
      continue;
    }
    std::int32_t v = GetInt(r, c);
    if ((c.kind == Kind::Date || c.kind == Kind::Clock) && v < 0) v = -1;  // none
    key->append(reinterpret_cast<const char*>(&v), sizeof v);
  }
  return true;
}

// The comparison key of flight i on file: worked out again each time, or kept where the
// flight shares its bucket with others and may be looked at for several flights of the file.
const std::pair<bool, std::string>& OnFileKey(Import* im, std::uint32_t i, bool keep) {
  if (keep) {
    auto found = im->onFile.keys.find(i);
    if (found != im->onFile.keys.end()) return found->second;
  }
  std::pair<bool, std::string>& entry = im->onFile.lastKey;
  entry.first = false;
  entry.second.clear();
  store::Select(logbook::kFlightArea);
  store::GO(im->onFile.record[i]);
  if (store::ErrorCode != 0) {
    if (!im->writeFailed) {
      im->writeFailed = true;
      im->writeError =
          std::string(store::ErrorMessage(store::ErrorCode)) + " while reading the flights on file";
    }
    return entry;
  }
  FlightRecord f = logbook::Flight;
  entry.first = ComparisonKey(im, f, &entry.second);
  if (!keep) return entry;
  return im->onFile.keys.emplace(i, entry).first->second;
}

}  // namespace

void CompareByHeader(Import* im) {
  im->compare = Comparison();
  im->onFile.keys.clear();
  if (im->format == CsvFormat::Flynote) {
    for (int k : im->columnOf) {
      if (k >= 0) im->compare.column[k] = true;
    }
    return;
  }
  im->compare.generic = true;
  for (int g : im->columnOf) {
    if (g >= 0 && g != gNotCarried) im->compare.has[g] = true;
  }
  // The make, model, class and tags of a flight of these layouts come from its aircraft.
  for (std::size_t k = 0; k < std::size(kFlightColumns); ++k) {
    const char* name = kFlightColumns[k].name;
    im->compare.column[k] = std::strcmp(name, "MakeModel") != 0 &&
                            std::strcmp(name, "Category") != 0 && std::strcmp(name, "Class") != 0 &&
                            std::strcmp(name, "Tags") != 0;
  }
}

bool TakeFlightOnFile(Import* im, const FlightRecord& f) {
  OnFile& on = im->onFile;
  if (on.record.empty()) return false;
  std::uint64_t bucket = BucketOf(f);
  auto first = std::lower_bound(on.buckets.begin(), on.buckets.end(),
                                std::make_pair(bucket, std::uint32_t{0}));
  auto last = first;
  while (last != on.buckets.end() && last->first == bucket) ++last;
  if (first == last) return false;
  std::string& key = on.fileKey;
  if (!ComparisonKey(im, f, &key)) return false;
  bool keep = last - first > 1;
  for (auto it = first; it != last; ++it) {
    std::uint32_t i = it->second;
    if (on.matched[i]) continue;
    const std::pair<bool, std::string>& other = OnFileKey(im, i, keep);
    if (other.first && other.second == key) {
      on.matched[i] = true;
      return true;
    }
  }
  return false;
}

std::string FlightNamed(const FlightRecord& f) {
  std::string text = "the flight of " + ui::IsoDate(f.Date) + " in " + IdKey(f.AircraftId.view());
  std::string from = Cp437ToUtf8(Trim(f.From.view())), to = Cp437ToUtf8(Trim(f.To.view()));
  if (!from.empty() || !to.empty()) text += " from " + from + " to " + to;
  return text + ", " + FormatHoursMinutes(f.FlightTime);
}

bool LoadOnFile(Import* im, std::string* error) {
  store::Select(logbook::kFlightArea);
  if (store::InUse()) {
    OnFile& on = im->onFile;
    on.record.reserve(static_cast<std::size_t>(store::RecCount()));
    on.buckets.reserve(static_cast<std::size_t>(store::RecCount()));
    for (store::GoTop(); !store::Eof() && store::ErrorCode == 0; store::SKIP(1)) {
      auto i = static_cast<std::uint32_t>(on.record.size());
      on.record.push_back(store::RecNo());
      on.buckets.emplace_back(BucketOf(logbook::Flight), i);
    }
    std::sort(on.buckets.begin(), on.buckets.end());
    on.matched.assign(on.record.size(), false);
  }
  ReadPilot(&im->pilot);
  im->tailwheelTag = Trim(im->pilot.TailwheelTag.view());
  std::vector<AircraftRecord> aircraft;
  bool ok = store::ErrorCode == 0 && ReadAircraft(&aircraft, error);
  if (store::ErrorCode != 0 && error->empty()) {
    *error = std::string(store::ErrorMessage(store::ErrorCode)) + " while reading the logbook";
  }
  for (const AircraftRecord& a : aircraft) {
    im->aircraftOnFile.emplace(IdKey(a.AircraftId.view()), a);
  }
  // A dry run compares with the flight table itself; an import with its copy.
  if (!ok || !im->dryRun) store::CloseDatabases();
  return ok;
}

}  // namespace importing

}  // namespace exchange
