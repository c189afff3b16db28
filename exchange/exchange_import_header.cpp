// The import's reading of a table's header: its cells mapped to the fields of a layout,
// through the pilot's column map, and the custom columns that take time with no field of
// its own.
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

// Time columns of the two-table layout's newer files that have no field of their own: they
// go into custom columns under these names.
struct NamedTime {
  const char* key;
  const char* name;
};

const NamedTime kNamedTimes[] = {
    {"picus", "PICUS"},     {"multipilot", "MP"}, {"ifr", "IFR"},
    {"examiner", "EXAM"},   {"nvg", "NVG"},       {"groundtraininggiven", "GRNDG"},
    {"timepicus", "PICUS"}, {"timeifr", "IFR"},   {"timeexaminer", "EXAM"},
    {"timerelief", "RELF"},
};

// The name of a custom column for a header: upper case, at most 5 characters.
std::string CustomNameFor(std::string_view header) {
  std::string name = Upper(Utf8ToCp437(Trim(header), nullptr));
  std::string kept;
  for (char ch : name) {
    if (ch != ' ' && kept.size() < 5) kept.push_back(ch);
  }
  return kept;
}

// Whether custom column slot (1..5) counts toward instrument currency.
bool* InCurrencyFlag(PilotRecord* pilot, int slot) {
  bool* flags[5] = {&pilot->CustomInCurrency1, &pilot->CustomInCurrency2, &pilot->CustomInCurrency3,
                    &pilot->CustomInCurrency4, &pilot->CustomInCurrency5};
  return flags[slot - 1];
}

// A custom column the import names. One for ground-trainer time counts toward instrument
// currency, as the instrument time of a session in a trainer is credited.
void NameSlot(Import* im, CustomTime* c, int k) {
  SlotName(&im->pilot, c->slot)->assign(c->name);
  if (kFirstCustomTime + k == gGroundSim) *InCurrencyFlag(&im->pilot, c->slot) = true;
  im->pilotChanged = true;
  c->named = true;
}

// A column of the flights header that is time for a custom column: its field, or gNotCarried
// when all the fields for such time are taken.
int BindCustomTime(Import* im, int field, std::string_view header, std::string name, int slot) {
  if (field < 0) {
    for (int g = gExtraTime1; g <= gExtraTime5; ++g) {
      if (im->custom[g - kFirstCustomTime].header.empty()) {
        field = g;
        break;
      }
    }
    if (field < 0) return gNotCarried;
  }
  CustomTime& c = im->custom[field - kFirstCustomTime];
  if (!c.header.empty()) return gNotCarried;  // a second column of the same kind
  c.header = std::string(header);
  c.name = name.empty() ? CustomNameFor(header) : name;
  if (slot > 0) {
    c.slot = slot;
    c.fixed = true;
    std::string have = Trim(SlotName(&im->pilot, slot)->view());
    if (!have.empty()) c.name = have;
  } else {
    // A column named for it is known from the start, so that flights on file compare with
    // their time in it.
    c.slot = NamedSlot(im->pilot, c.name);
  }
  return field;
}

// Takes the cells as the header at line, no column mapped yet.
void StartHeader(Import* im, const std::vector<std::string>& cells, long line) {
  im->header = cells;
  im->headerLine = line;
  im->columnOf.assign(cells.size(), -1);
  im->stats.assign(cells.size(), ColumnStat());
}

void MissingColumn(Import* im, long line, const char* name) {
  Bad(im, line, std::string("the required column \"") + name + "\" is missing");
}

}  // namespace

std::string ColumnKey(std::string_view cell) {
  std::string key = HeaderKey(Trim(cell));
  for (const char* suffix : {"(faa)", "(easa)"}) {
    std::size_t n = std::strlen(suffix);
    if (key.size() > n && key.compare(key.size() - n, n, suffix) == 0) {
      key.resize(key.size() - n);
      break;
    }
  }
  return key;
}

int NamedSlot(const PilotRecord& pilot, std::string_view name) {
  const platform::PStr<5>* names[5] = {&pilot.CustomName1, &pilot.CustomName2, &pilot.CustomName3,
                                       &pilot.CustomName4, &pilot.CustomName5};
  for (int k = 0; k < 5; ++k) {
    std::string have = Upper(Trim(names[k]->view()));
    if (!have.empty() && have == Upper(Trim(name))) return k + 1;
  }
  return 0;
}

void PlaceCustomTime(Import* im, int k) {
  CustomTime& c = im->custom[k];
  if (c.slot > 0 && c.fixed && Trim(SlotName(&im->pilot, c.slot)->view()).empty()) {
    NameSlot(im, &c, k);  // the column map's choice, named when its first time comes
  }
  if (c.slot != 0) return;
  for (int slot = 1; slot <= 5; ++slot) {
    if (!Trim(SlotName(&im->pilot, slot)->view()).empty()) continue;
    bool chosen = false;  // by the column map for other time
    for (const CustomTime& other : im->custom)
      chosen = chosen || (other.fixed && other.slot == slot);
    if (chosen) continue;
    c.slot = slot;
    NameSlot(im, &c, k);
    return;
  }
  c.slot = -1;
}

const MapEntry* MapEntryOf(const Import& im, const std::string& key) {
  for (const MapEntry& e : im.map) {
    if (e.key == key) return &e;
  }
  return nullptr;
}

bool MapHeader(Import* im, const std::vector<std::string>& cells, long line, const Synonym* syn,
               std::size_t n, std::initializer_list<int> required,
               std::initializer_list<const char*> requiredNames) {
  StartHeader(im, cells, line);
  bool flights = std::find(required.begin(), required.end(), gDate) != required.end();
  if (flights) {
    for (CustomTime& c : im->custom) c = CustomTime();
  }
  std::vector<bool> seen(gCount, false);
  for (std::size_t i = 0; i < cells.size(); ++i) {
    std::string key = ColumnKey(cells[i]);
    if (key.empty()) continue;
    const MapEntry* mapped = flights ? MapEntryOf(*im, key) : nullptr;
    if (mapped != nullptr) mapped->used = true;
    if (mapped != nullptr && mapped->leftOut) {
      im->columnOf[i] = gLeftOut;
      continue;
    }
    if (mapped != nullptr && mapped->slot > 0) {
      im->columnOf[i] = BindCustomTime(im, -1, Trim(cells[i]), "", mapped->slot);
      continue;
    }
    if (mapped != nullptr) key = mapped->target;
    if (flights && key.compare(0, 7, "[hours]") == 0) {
      im->columnOf[i] = BindCustomTime(im, -1, Trim(cells[i]).substr(7), "", 0);
      continue;
    }
    for (std::size_t k = 0; k < n; ++k) {
      if (key == syn[k].key) {
        int field = syn[k].field;
        if (field >= kFirstCustomTime && field <= kLastCustomTime) {
          im->columnOf[i] = BindCustomTime(im, field, Trim(cells[i]), DefaultCustomName(field), 0);
        } else if (field >= gRepeat || !seen[field]) {
          im->columnOf[i] = field;
          seen[field] = true;
        } else if (key != HeaderKey(Trim(cells[i]))) {
          im->columnOf[i] = gRepeat;  // the twin of a column for another authority
        }
        break;
      }
    }
    if (flights && im->columnOf[i] < 0) {
      for (const NamedTime& t : kNamedTimes) {
        if (key == t.key) im->columnOf[i] = BindCustomTime(im, -1, Trim(cells[i]), t.name, 0);
      }
    }
    if (im->columnOf[i] == gNotCarried && flights && im->stats.size() > i) {
      // A time column beyond the custom columns' fields has no home either.
      bool time = key.compare(0, 7, "[hours]") == 0 || (mapped != nullptr && mapped->slot > 0);
      for (const NamedTime& t : kNamedTimes) time = time || key == t.key;
      for (std::size_t k = 0; k < n; ++k) {
        if (key == syn[k].key && syn[k].field >= kFirstCustomTime &&
            syn[k].field <= kLastCustomTime) {
          time = true;
        }
      }
      im->stats[i].noHome = time;
    }
  }
  bool ok = true;
  auto name = requiredNames.begin();
  for (int field : required) {
    if (!seen[field]) {
      MissingColumn(im, line, *name);
      ok = false;
    }
    ++name;
  }
  return ok;
}

bool MapFlynoteHeader(Import* im, const std::vector<std::string>& cells, long line,
                      const Column* columns, std::size_t n,
                      std::initializer_list<const char*> required) {
  StartHeader(im, cells, line);
  std::vector<bool> seen(n, false);
  for (std::size_t i = 0; i < cells.size(); ++i) {
    std::string key = HeaderKey(Trim(cells[i]));
    for (std::size_t k = 0; k < n; ++k) {
      if (key == HeaderKey(columns[k].name) && !seen[k]) {
        im->columnOf[i] = static_cast<int>(k);
        seen[k] = true;
        break;
      }
    }
    if (im->columnOf[i] < 0 && !key.empty()) {
      Note(im, line, "the column \"" + cells[i] + "\" is not FLYNOTE's and is ignored");
    }
  }
  bool ok = true;
  for (const char* r : required) {
    bool found = false;
    for (std::size_t k = 0; k < n; ++k) {
      if (seen[k] && std::strcmp(columns[k].name, r) == 0) found = true;
    }
    if (!found) {
      MissingColumn(im, line, r);
      ok = false;
    }
  }
  return ok;
}

bool RightCellCount(Import* im, const std::vector<std::string>& cells, long line) {
  if (cells.size() == im->header.size()) return true;
  Bad(im, line,
      std::to_string(cells.size()) + " cells where the header on line " +
          std::to_string(im->headerLine) + " has " + std::to_string(im->header.size()));
  return false;
}

}  // namespace importing

}  // namespace exchange
