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
#include "logbook/flight_fields.h"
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

constexpr std::size_t kCutLinesNamed = 20;

// A text cut to its field's size: counted, its line kept for the report.
void CutText(Import* im, long line, const char* what, std::size_t capacity,
             std::string_view whole) {
  if (im->quiet > 0) return;
  im->result->cutTexts.push_back("line " + std::to_string(line) + ": " + what + " (" +
                                 std::to_string(capacity) + " kept of " +
                                 std::to_string(whole.size()) + "): " + Cp437ToUtf8(whole));
  CutTexts* cut = nullptr;
  for (CutTexts& c : im->cuts) {
    if (c.what == what) cut = &c;
  }
  if (cut == nullptr) {
    im->cuts.push_back(CutTexts());
    cut = &im->cuts.back();
    cut->what = what;
    cut->capacity = capacity;
  }
  ++cut->count;
  if (cut->lines.size() < kCutLinesNamed) cut->lines.push_back(line);
}

// A text cell into code page 437 and, for coded fields, upper case; a note when it was cut
// or lost characters.
std::string TextValue(Import* im, long line, const char* what, std::string_view cell,
                      std::size_t capacity, bool upper) {
  int changed = 0;
  std::string text = Utf8ToCp437(CsvTextFromCell(Trim(cell)), &changed);
  if (upper) text = Upper(text);
  if (changed > 0) {
    Note(im, line,
         std::string(what) + ": " + std::to_string(changed) +
             " character(s) not in code page 437 replaced");
  }
  for (char& ch : text) {
    if (ch == '\r' || ch == '\n' || ch == '\t') ch = ' ';  // a line break in a cell
  }
  if (text.size() > capacity) {
    CutText(im, line, what, capacity, text);
    text.resize(capacity);
  }
  return text;
}

// One cell into a field of FLYNOTE's layout; false (reported) for a bad value.
// How a number cell of each kind is read, and what a bad one is called.
struct NumberForm {
  Kind kind;
  bool (*parse)(std::string_view text, std::int32_t* value);
  const char* isNot;
};

const NumberForm kNumberForms[] = {
    {Kind::Date, ParseCsvDate, "is not a possible date"},
    {Kind::Duration, ParseCsvDuration, "is not a duration"},
    {Kind::Count, ParseCsvCount, "is not a count (-9999 to 99999)"},
    {Kind::Clock, ParseCsvTime, "is not a time of day"},
};

// The form of a number kind; nullptr for text and Yes/No.
const NumberForm* NumberFormOf(Kind kind) {
  for (const NumberForm& form : kNumberForms) {
    if (form.kind == kind) return &form;
  }
  return nullptr;
}

// Parses a number cell of the form; false (reported as "<name>: "<cell>" is not ...") when
// it is no such number.
bool ParseNumberCell(Import* im, long line, const NumberForm& form, const char* name,
                     const std::string& cell, std::int32_t* v) {
  if (form.parse(cell, v)) return true;
  Bad(im, line, std::string(name) + ": \"" + cell + "\" " + form.isNot);
  return false;
}

bool FlynoteCell(Import* im, long line, const Column& c, const std::string& cell, void* record) {
  if (c.kind == Kind::Text) {
    SetText(record, c,
            TextValue(im, line, c.name, cell, static_cast<std::size_t>(c.capacity), false));
    return true;
  }
  if (c.kind == Kind::Bool) {
    bool v;
    if (!ParseCsvBool(cell, &v)) {
      Bad(im, line, std::string(c.name) + ": \"" + cell + "\" is not Yes or No");
      return false;
    }
    static_cast<unsigned char*>(record)[c.offset] = v ? 1 : 0;
    return true;
  }
  const NumberForm* form = NumberFormOf(c.kind);
  std::int32_t v;
  if (form == nullptr || !ParseNumberCell(im, line, *form, c.name, cell, &v)) return false;
  SetInt(record, c, v);
  return true;
}

// An aircraft of the file: added unless it is on file or already in the file.
void AddAircraft(Import* im, long line, const AircraftRecord& a) {
  std::string key = IdKey(a.AircraftId.view());
  if (key.empty()) {
    Bad(im, line, "the aircraft has no identification");
    return;
  }
  if (im->aircraftOnFile.count(key) != 0) return;
  if (im->newAircraftAt.count(key) != 0) {
    Note(im, line, "the aircraft " + key + " is listed twice; the first is taken");
    return;
  }
  im->newAircraftAt[key] = im->newAircraft.size();
  im->newAircraft.push_back(a);
}

// The aircraft a flight names, on file or new; nullptr when neither.
const AircraftRecord* KnownAircraft(Import* im, std::string_view id) {
  std::string key = IdKey(id);
  auto onFile = im->aircraftOnFile.find(key);
  if (onFile != im->aircraftOnFile.end()) return &onFile->second;
  auto added = im->newAircraftAt.find(key);
  if (added != im->newAircraftAt.end()) return &im->newAircraft[added->second];
  return nullptr;
}

// Counts the flight and appends it, unless it stands for a flight on file (defined below).
void AddFlight(Import* im, long line, const FlightRecord& f);

// Every mapped cell of a FLYNOTE row into the record; false when any was wrong (each
// reported).
bool FlynoteCells(Import* im, const std::vector<std::string>& cells, long line,
                  const Column* columns, void* record) {
  bool ok = true;
  for (std::size_t i = 0; i < cells.size(); ++i) {
    int k = im->columnOf[i];
    if (k >= 0 && !FlynoteCell(im, line, columns[k], cells[i], record)) ok = false;
  }
  return ok;
}

void FlynoteAircraftRow(Import* im, const std::vector<std::string>& cells, long line) {
  AircraftRecord a;
  std::memset(&a, 0, sizeof a);
  if (FlynoteCells(im, cells, line, kAircraftColumns, &a)) AddAircraft(im, line, a);
}

void FlynoteFlightRow(Import* im, const std::vector<std::string>& cells, long line) {
  FlightRecord f;
  BlankFlight(&f);
  if (!FlynoteCells(im, cells, line, kFlightColumns, &f)) return;
  if (IdKey(f.AircraftId.view()).empty()) {
    Bad(im, line, "AircraftId is empty");
    return;
  }
  // A flight in an aircraft the file does not list brings its aircraft along.
  if (KnownAircraft(im, f.AircraftId.view()) == nullptr) {
    AircraftRecord a;
    std::memset(&a, 0, sizeof a);
    a.AircraftId.assign(platform::TrimBlanksRight(f.AircraftId.view()));
    a.MakeModel.assign(platform::TrimBlanksRight(f.MakeModel.view()));
    a.Category.assign(platform::TrimBlanksRight(f.Category.view()));
    a.Class.assign(platform::TrimBlanksRight(f.Class.view()));
    AddAircraft(im, line, a);
  }
  AddFlight(im, line, f);
}

// A number of the kind from the row's field, 0 where the row has none.
bool GenericNumber(Import* im, long line, const GenericRow& row, int field, const char* name,
                   Kind kind, std::int32_t* v) {
  *v = 0;
  if (!row.has[field]) return true;
  return ParseNumberCell(im, line, *NumberFormOf(kind), name, row.text[field], v);
}

bool GenericDuration(Import* im, long line, const GenericRow& row, int field, const char* name,
                     std::int32_t* v) {
  return GenericNumber(im, line, row, field, name, Kind::Duration, v);
}

bool GenericCount(Import* im, long line, const GenericRow& row, int field, const char* name,
                  std::int32_t* v) {
  return GenericNumber(im, line, row, field, name, Kind::Count, v);
}

void SplitRoute(std::string_view route, std::vector<std::string>* points) {
  points->clear();
  std::string cur;
  for (char c : route) {
    if (c == ' ' || c == ',' || c == '-' || c == '\t' || c == ';') {
      if (!cur.empty()) points->push_back(cur);
      cur.clear();
    } else {
      cur.push_back(c);
    }
  }
  if (!cur.empty()) points->push_back(cur);
}

// A role's time split as the flight's: its night, instrument and cross-country parts are the
// flight's, as far as the role's time reaches.
struct RoleSplit {
  std::int32_t day, night, xc, imc, sim;
};

RoleSplit SplitRole(std::int32_t role, std::int32_t night, std::int32_t xc, std::int32_t imc,
                    std::int32_t sim) {
  // A negative time (a correction) is not split.
  auto part = [role](std::int32_t v) { return std::clamp<std::int32_t>(v, 0, std::max(role, 0)); };
  std::int32_t n = part(night);
  return {role - n, n, part(xc), part(imc), part(sim)};
}

// The row's cells sorted by the fields the header gave them.
GenericRow RowByField(const Import& im, const std::vector<std::string>& cells) {
  GenericRow row;
  for (std::size_t i = 0; i < cells.size(); ++i) {
    int field = im.columnOf[i];
    if (field < 0 || field == gNotCarried) continue;
    row.text[field] = cells[i];
    row.has[field] = true;
  }
  return row;
}

// Adds to custom column slot's cell: 0 day, 1 night, 2 actual, 3 simulated.
void AddCustom(FlightRecord* f, int slot, int cell, std::int32_t v) {
  if (const logbook::FlightFieldDef* d = CustomCellField(slot, cell)) {
    logbook::SetFieldValue(f, *d, logbook::FieldValue(*f, *d) + v);
  }
}

// A count at the start of a cell ("2", "2 ILS 28"): the rest names the approaches.
bool LeadingCount(std::string_view cell, std::int32_t* n) {
  std::string t = Trim(cell);
  std::size_t end = 0;
  if (end < t.size() && t[end] == '-') ++end;
  std::size_t digits = end;
  while (end < t.size() && t[end] >= '0' && t[end] <= '9') ++end;
  if (t.empty()) {
    *n = 0;
    return true;
  }
  return end > digits && ParseCsvCount(t.substr(0, end), n);
}

// Two identifications that agree in the characters the field holds would become one
// aircraft: false (reported) when `whole`, cut to `id`, is not the one cut to it before.
bool OneAircraftPerId(Import* im, long line, const std::string& id, const std::string& whole) {
  if (im->quiet > 0) return true;
  auto found = im->tailCutFrom.emplace(id, whole).first;
  if (found->second == whole) return true;
  Bad(im, line,
      "the identifications \"" + found->second + "\" and \"" + whole + "\" would both become \"" +
          id + "\" (8 characters): shorten one of them in the file");
  return false;
}

// What the cells of the columns that go into no field hold, for the report.
void CountUncarried(Import* im, const std::vector<std::string>& cells, std::int32_t date) {
  for (std::size_t i = 0; i < cells.size() && i < im->stats.size(); ++i) {
    int field = im->columnOf[i];
    if (field >= 0 && field != gNotCarried && field != gLeftOut) continue;
    std::string cell = Trim(cells[i]);
    if (cell.empty()) continue;
    ColumnStat& st = im->stats[i];
    ++st.rows;
    std::int32_t n;
    if (st.counts && ParseCsvCount(cell, &n)) {
      st.countSum += n;
    } else {
      st.counts = false;
    }
    if (st.durations && ParseCsvDuration(cell, &n)) {
      st.minutesSum += n;
    } else {
      st.durations = false;
    }
    bool b;
    if (st.flags && ParseCsvBool(cell, &b)) {
      if (b) {
        ++st.marked;
        st.lastMarked = std::max(st.lastMarked, date);
      }
    } else {
      st.flags = false;
    }
  }
}

void GenericFlightRow(Import* im, const std::vector<std::string>& cells, long line) {
  GenericRow row = RowByField(*im, cells);
  std::int32_t date = -1;
  ParseCsvDate(row.text[gDate], &date);
  CountUncarried(im, cells, date);
  FlightRecord f;
  bool trainer = false;
  if (!GenericFlight(im, line, row, &f, &trainer)) return;
  std::string tail = platform::TrimBlanksRight(f.AircraftId.view());

  // The aircraft: on file, in the file's aircraft table, or new from this row.
  const AircraftRecord* known = KnownAircraft(im, tail);
  if (known == nullptr) {
    AircraftRecord a;
    std::memset(&a, 0, sizeof a);
    a.AircraftId.assign(tail);
    // The pilot's name of the model where it fits, else the type code.
    std::string model = row.text[gModel];
    std::size_t length = Utf8ToCp437(CsvTextFromCell(Trim(model)), nullptr).size();
    if ((length > 12 || length == 0) && !Trim(row.text[gTypeCode]).empty()) {
      model = row.text[gTypeCode];
    }
    a.MakeModel.assign(TextValue(im, line, "model", model, 12, true));
    int category = 0, cls = 0;
    std::string catClass = row.has[gAltCatClass] && !Trim(row.text[gAltCatClass]).empty()
                               ? row.text[gAltCatClass]
                               : row.text[gCatClass];
    ClassFromName(catClass, kClassNames, std::size(kClassNames), &category, &cls);
    if (!Trim(catClass).empty() && category == 0) {
      Note(im, line, "the category/class \"" + catClass + "\" has no FLYNOTE code");
    }
    if (category == 0 && trainer) {
      category = 5;
      cls = 14;
    }
    a.Category.assign(CodeText(category));
    a.Class.assign(CodeText(cls));
    AddAircraft(im, line, a);
    known = KnownAircraft(im, tail);
  }
  if (known != nullptr) {
    f.MakeModel = known->MakeModel;
    f.Category = known->Category;
    f.Class = known->Class;
    f.Tags = known->Tags;
  }
  if (trainer) {
    // Whatever the aircraft, a session in a ground trainer is logged as one, in the class of
    // the aircraft it stands for where the aircraft has one.
    f.Category.assign(CodeText(5));
    if (CodeIndex(f.Class.view(), logbook::kFirstClass, logbook::kLastClass) == 0) {
      f.Class.assign(CodeText(14));
    }
  }
  AddFlight(im, line, f);
}

void AddFlight(Import* im, long line, const FlightRecord& f) {
  ++im->result->flights;
  if (TakeFlightOnFile(im, f)) {
    // A dry run names every one; an import the first few, and the summary counts them all.
    ++im->result->duplicates;
    std::string note = FlightNamed(f) + ", is on file already and is skipped";
    if (im->dryRun) {
      Tell(im, "line " + std::to_string(line) + ": " + note);
    } else if (im->result->duplicates <= kDuplicatesNamed) {
      Note(im, line, note);
    }
    return;
  }
  // An implausible flight is imported as it stands and named, so that it can be corrected.
  logbook::FlightProblem problem;
  if (logbook::FirstFlightProblem(f, ui::Today(), &problem)) {
    Note(im, line, FlightNamed(f) + ", is imported but implausible: " + problem.text);
  }
  // Written straight to the copy of the flight table, which is thrown away unless every
  // row turns out good: a large file never has to be held.
  if (im->writing && !im->writeFailed && !AppendFlight(f, &im->writeError)) {
    im->writeFailed = true;
  }
  ++im->result->imported;
  if (im->progress && im->result->imported % kProgressEvery == 0) {
    im->progress("rows checked", im->result->imported, 0);
  }
}

void ForeFlightAircraftRow(Import* im, const std::vector<std::string>& cells, long line) {
  GenericRow row = RowByField(*im, cells);
  for (std::size_t i = 0; i < cells.size(); ++i) {
    if (im->columnOf[i] >= 0 || Trim(cells[i]).empty()) continue;
    std::string name = Trim(im->header[i]);
    auto at = std::find_if(im->aircraftUncarried.begin(), im->aircraftUncarried.end(),
                           [&](const std::pair<std::string, long>& p) { return p.first == name; });
    if (at == im->aircraftUncarried.end()) {
      im->aircraftUncarried.emplace_back(name, 1);
    } else {
      ++at->second;
    }
  }
  AircraftRecord a;
  std::memset(&a, 0, sizeof a);
  std::string id = TextValue(im, line, "AircraftID", row.text[gTail], 8, true);
  if (id.empty()) {
    Bad(im, line, "AircraftID is empty");
    return;
  }
  if (!OneAircraftPerId(im, line, id,
                        Upper(Utf8ToCp437(CsvTextFromCell(Trim(row.text[gTail])), nullptr)))) {
    return;
  }
  a.AircraftId.assign(id);
  std::string model = Trim(row.text[gTypeCode]);
  if (model.empty()) model = Trim(row.text[gModel]);
  if (model.empty()) model = Trim(row.text[gMake]);
  a.MakeModel.assign(TextValue(im, line, "model", model, 12, true));
  int category = 0, cls = 0;
  ClassFromName(row.text[gCategory], kCategoryNames, std::size(kCategoryNames), &category, &cls);
  ClassFromName(row.text[gClass], kClassNames, std::size(kClassNames), &category, &cls);
  ClassFromName(row.text[gCatClass], kClassNames, std::size(kClassNames), &category, &cls);
  // A ground trainer keeps the class of the aircraft it stands for, where the file gives one.
  int trainerCategory = 0, trainerClass = 0;
  ClassFromName(row.text[gEquipment], kCategoryNames + 5, 4, &trainerCategory, &trainerClass);
  if (trainerCategory != 0) {
    category = trainerCategory;
    if (cls == 0 || cls == 14) cls = trainerClass;
  }
  // A tailwheel aircraft gets the pilot's tailwheel tag, so its flights count for tailwheel
  // currency as the aircraft form's tags make them count.
  std::string gear = HeaderKey(Trim(row.text[gGear]));
  bool tailwheel =
      gear == "fc" || gear == "rc" || gear == "fixedtailwheel" || gear == "retractabletailwheel";
  if (tailwheel && !im->tailwheelTag.empty()) a.Tags.assign(im->tailwheelTag);
  if (category == 0 && !Trim(row.text[gCatClass]).empty()) {
    Note(im, line, "the category/class \"" + row.text[gCatClass] + "\" has no FLYNOTE code");
  } else if (category == 0 &&
             !(Trim(row.text[gCategory]).empty() && Trim(row.text[gClass]).empty())) {
    Note(im, line,
         "the category \"" + row.text[gCategory] + "\" and class \"" + row.text[gClass] +
             "\" have no FLYNOTE code");
  }
  a.Category.assign(CodeText(category));
  a.Class.assign(CodeText(cls));
  AddAircraft(im, line, a);
}

// Under a table's marker the two-table layout may put rows of value types ("Text",
// "Decimal or HH:MM", "Packed Detail" ...) and of hints on how a cell is packed
// ("#;type;runway;airport;comments"): rows whose every cell is such a word or hint.
bool TypeRow(const std::vector<std::string>& cells) {
  static const char* kTypes[] = {"text",     "hhmm",    "hh:mm",         "decimal",
                                 "boolean",  "date",    "number",        "integer",
                                 "datetime", "time",    "packeddetail",  "decimalorhh:mm",
                                 "yyyy",     "counter", "decimalorhhmm", "toggle"};
  bool any = false;
  for (const std::string& c : cells) {
    std::string k = HeaderKey(Trim(c));
    if (k.empty()) continue;
    bool type = k.find(';') != std::string::npos;
    for (const char* t : kTypes) type = type || k == t;
    if (!type) return false;
    any = true;
  }
  return any;
}

// A row of a two-table file: a table's marker, a type row, a header, a record, or a blank.
// A marker is its first cell, whatever notes or hints the others hold.
void SectionRow(Import* im, const std::vector<std::string>& cells, long line) {
  std::string first = HeaderKey(Trim(cells.empty() ? std::string() : cells[0]));
  if (first == "aircrafttable") {
    im->section = Section::Aircraft;
    im->wantHeader = true;
    return;
  }
  if (first == "flightstable") {
    im->section = Section::Flights;
    im->wantHeader = true;
    return;
  }
  if (BlankRow(cells)) return;
  if (im->section == Section::None) {
    Bad(im, line, "a row outside the aircraft and flights tables");
    return;
  }
  bool ff = im->format == CsvFormat::ForeFlight;
  if (im->wantHeader) {
    if (ff && TypeRow(cells)) return;
    im->wantHeader = false;
    bool ok;
    if (im->section == Section::Aircraft) {
      ok = ff ? MapHeader(im, cells, line, kFfAircraftHeaders, std::size(kFfAircraftHeaders),
                          {gTail}, {"AircraftID"})
              : MapFlynoteHeader(im, cells, line, kAircraftColumns, std::size(kAircraftColumns),
                                 {"AircraftId"});
    } else {
      ok = ff ? MapHeader(im, cells, line, kFfFlightHeaders, std::size(kFfFlightHeaders),
                          {gDate, gTail}, {"Date", "AircraftID"})
              : MapFlynoteHeader(im, cells, line, kFlightColumns, std::size(kFlightColumns),
                                 {"Date", "AircraftId", "FlightTime"});
      if (ok) CompareByHeader(im);
      im->flightsHeader = im->flightsHeader || ok;
    }
    // Without its header the table's rows cannot be read.
    if (!ok) im->header.clear();
    return;
  }
  if (im->section == Section::Flights) ++im->flightRows;
  if (im->header.empty() || !RightCellCount(im, cells, line)) return;
  if (im->section == Section::Aircraft) {
    ff ? ForeFlightAircraftRow(im, cells, line) : FlynoteAircraftRow(im, cells, line);
  } else {
    ff ? GenericFlightRow(im, cells, line) : FlynoteFlightRow(im, cells, line);
  }
}

bool HasKey(const std::vector<std::string>& cells, const char* key) {
  for (const std::string& c : cells) {
    if (HeaderKey(Trim(c)) == key) return true;
  }
  return false;
}

bool HasSynonym(const Import& im, const std::vector<std::string>& cells, int field) {
  for (const std::string& c : cells) {
    std::string key = ColumnKey(c);
    const MapEntry* mapped = MapEntryOf(im, key);
    if (mapped != nullptr) {
      if (mapped->leftOut || mapped->slot > 0) continue;
      key = mapped->target;
    }
    for (const Synonym& s : kMfbFlightHeaders) {
      if (s.field == field && key == s.key) return true;
    }
  }
  return false;
}

}  // namespace

void Bad(Import* im, long line, const std::string& reason) {
  if (im->quiet > 0) return;
  ++im->badRows;
  if (im->result->errors.size() < kMostErrorsListed) {
    im->result->errors.push_back("line " + std::to_string(line) + ": " + reason);
  }
}

void Tell(Import* im, std::string note) {
  if (im->noteSink != nullptr) {
    im->noteSink(note);
  } else {
    im->result->notes.push_back(std::move(note));
  }
}

void Note(Import* im, long line, const std::string& text) {
  if (im->quiet > 0) return;
  if (static_cast<std::size_t>(im->notesCapped) < kMostErrorsListed) {
    ++im->notesCapped;
    Tell(im, "line " + std::to_string(line) + ": " + text);
  }
}

bool BlankRow(const std::vector<std::string>& cells) {
  for (const std::string& c : cells) {
    if (!Trim(c).empty()) return false;
  }
  return true;
}

bool GenericFlight(Import* im, long line, const GenericRow& row, FlightRecord* out, bool* trainer) {
  FlightRecord& f = *out;
  BlankFlight(&f);
  bool ok = true;
  std::int32_t date = -1;
  if (Trim(row.text[gDate]).empty() || !ParseCsvDate(row.text[gDate], &date)) {
    Bad(im, line, "Date: \"" + row.text[gDate] + "\" is not a possible date");
    ok = false;
  }
  f.Date = date;
  std::int32_t total, pic, sic, dual, solo, night, xc, imc, sim;
  ok &= GenericDuration(im, line, row, gTotal, "total time", &total);
  ok &= GenericDuration(im, line, row, gPic, "PIC", &pic);
  ok &= GenericDuration(im, line, row, gSic, "SIC", &sic);
  ok &= GenericDuration(im, line, row, gDual, "dual received", &dual);
  ok &= GenericDuration(im, line, row, gSolo, "solo", &solo);
  ok &= GenericDuration(im, line, row, gNight, "night", &night);
  ok &= GenericDuration(im, line, row, gXc, "cross-country", &xc);
  ok &= GenericDuration(im, line, row, gImc, "actual instrument", &imc);
  ok &= GenericDuration(im, line, row, gSim, "simulated instrument", &sim);
  std::int32_t customTime[kCustomTimes];
  for (int k = 0; k < kCustomTimes; ++k) {
    const CustomTime& c = im->custom[k];
    ok &= GenericDuration(im, line, row, kFirstCustomTime + k,
                          c.header.empty() ? "time" : c.header.c_str(), &customTime[k]);
  }
  std::int32_t landings, fsDay, fsNight, approaches = 0;
  ok &= GenericCount(im, line, row, gLandings, "landings", &landings);
  ok &= GenericCount(im, line, row, gFsDay, "day full-stop landings", &fsDay);
  ok &= GenericCount(im, line, row, gFsNight, "night full-stop landings", &fsNight);
  std::int32_t dayLdg, nightLdg, newLdg[4];
  ok &= GenericCount(im, line, row, gDayLandings, "day landings", &dayLdg);
  ok &= GenericCount(im, line, row, gNightLandings, "night landings", &nightLdg);
  const char* newNames[4] = {"Landing Full-Stop Day", "Landing Full-Stop Night",
                             "Landing Touch-and-Go Day", "Landing Touch-and-Go Night"};
  for (int k = 0; k < 4; ++k) {
    ok &= GenericCount(im, line, row, gNewFsDay + k, newNames[k], &newLdg[k]);
  }
  // The names of the approaches after their count have no field.
  auto named = [](std::string_view details) {
    return details.find_first_not_of(" ;0123456789-") != std::string_view::npos;
  };
  std::string approachNames;
  if (!LeadingCount(row.text[gApproaches], &approaches)) {
    Bad(im, line, "approaches: \"" + row.text[gApproaches] + "\" does not start with a count");
    ok = false;
  } else if (named(row.text[gApproaches])) {
    approachNames = Trim(row.text[gApproaches]);
  }
  // Approach cells of the two-table layout: "count;name;runway;airport;remark".
  for (int g = gApproach1; g <= gApproach6; ++g) {
    std::string cell = Trim(row.text[g]);
    if (cell.empty()) continue;
    std::int32_t n;
    if (!ParseCsvCount(cell.substr(0, cell.find(';')), &n)) {
      Bad(im, line,
          "Approach" + std::to_string(g - gApproach1 + 1) + ": \"" + cell +
              "\" does not start with a count");
      ok = false;
    } else {
      approaches += n;
      if (named(cell.substr(cell.find(';') == std::string::npos ? cell.size() : cell.find(';')))) {
        approachNames += (approachNames.empty() ? "" : " | ") + cell;
      }
    }
  }
  if (!approachNames.empty()) {
    int changed = 0;
    CutText(im, line, "approach names", 0, Utf8ToCp437(approachNames, &changed));
  }
  std::int32_t timeOut = -1, timeIn = -1;
  if (!ParseCsvTime(row.text[gTimeOut], &timeOut)) {
    Bad(im, line, "TimeOut: \"" + row.text[gTimeOut] + "\" is not a time of day");
    ok = false;
  }
  if (!ParseCsvTime(row.text[gTimeIn], &timeIn)) {
    Bad(im, line, "TimeIn: \"" + row.text[gTimeIn] + "\" is not a time of day");
    ok = false;
  }
  std::string whole = Upper(Utf8ToCp437(CsvTextFromCell(Trim(row.text[gTail])), nullptr));
  std::string tail = TextValue(im, line, "aircraft", row.text[gTail], 8, true);
  if (tail.empty()) {
    Bad(im, line, "the aircraft's identification is empty");
    ok = false;
  } else if (!OneAircraftPerId(im, line, tail, whole)) {
    ok = false;
  }
  if (!ok) return false;

  // A session in a ground trainer: no flight time, its time in a custom column.
  const std::int32_t session = customTime[gGroundSim - kFirstCustomTime];
  const bool inTrainer = session > 0 && total == 0;
  if (trainer) *trainer = inTrainer;

  f.AircraftId.assign(tail);
  f.FlightTime = total;
  f.DepartureTime = timeOut;
  f.ArrivalTime = timeIn;
  using logbook::FieldCondition;
  using logbook::FieldRole;
  const std::pair<FieldRole, std::int32_t> roleTime[4] = {{FieldRole::Pic, pic},
                                                          {FieldRole::Sic, sic},
                                                          {FieldRole::Dual, dual},
                                                          {FieldRole::Solo, solo}};
  for (const auto& [role, time] : roleTime) {
    RoleSplit r = SplitRole(time, night, xc, inTrainer ? 0 : imc, inTrainer ? 0 : sim);
    // Solo has no simulated time.
    for (auto [condition, v] : {std::pair{FieldCondition::Day, r.day},
                                {FieldCondition::Night, r.night},
                                {FieldCondition::XCountry, r.xc},
                                {FieldCondition::Actual, r.imc},
                                {FieldCondition::Simulated, r.sim}}) {
      if (const logbook::FlightFieldDef* d = logbook::GridField(role, condition)) {
        logbook::SetFieldValue(&f, *d, v);
      }
    }
  }
  for (int k = 0; k < kCustomTimes; ++k) {
    std::int32_t v = customTime[k];
    if (v == 0) continue;
    CustomTime& c = im->custom[k];
    if (im->quiet == 0) {
      PlaceCustomTime(im, k);
      c.minutes += v;
    }
    if (c.slot <= 0) continue;  // no column free: the import stops at the end
    int field = kFirstCustomTime + k;
    if (field == gGroundSim && inTrainer) {
      AddCustom(&f, c.slot, 0, v);
      AddCustom(&f, c.slot, 2, imc);
      AddCustom(&f, c.slot, 3, sim);
    } else if (field == gGroundSim || field == gGroundTraining) {
      AddCustom(&f, c.slot, 0, v);
    } else {
      RoleSplit r = SplitRole(v, night, xc, imc, sim);
      AddCustom(&f, c.slot, 0, r.day);
      AddCustom(&f, c.slot, 1, r.night);
      AddCustom(&f, c.slot, 2, r.imc);
      AddCustom(&f, c.slot, 3, r.sim);
    }
  }
  f.LandingsNight = fsNight;
  // Day landings: all landings but the night ones (no fewer than none unless the landings
  // are a negative correction), and at least the day full stops given.
  std::int32_t day = row.has[gLandings] ? landings - fsNight : 0;
  if (landings >= 0) day = std::max(day, 0);
  if (!Trim(row.text[gFsDay]).empty()) day = std::max(day, fsDay);
  if (row.has[gDayLandings]) day = dayLdg;
  if (row.has[gNightLandings]) f.LandingsNight = nightLdg;
  // Full stops and touch-and-goes by day and by night in the newer columns, where a row
  // fills them; the older columns beside them are for older readers.
  if (!Trim(row.text[gNewFsDay]).empty() || !Trim(row.text[gNewTgDay]).empty()) {
    day = newLdg[0] + newLdg[2];
  }
  if (!Trim(row.text[gNewFsNight]).empty() || !Trim(row.text[gNewTgNight]).empty()) {
    f.LandingsNight = newLdg[1] + newLdg[3];
  }
  f.LandingsDay = day;
  if (imc > 0 && !inTrainer) {
    f.ApproachesActual = approaches;
  } else {
    f.ApproachesSimulated = approaches;
  }

  // The route: From and To columns first, the points of the route between them (the
  // points of every leg of a row that sums several).
  std::string from = TextValue(im, line, "From", row.text[gFrom], 64, true);
  std::string to = TextValue(im, line, "To", row.text[gTo], 64, true);
  std::vector<std::string> points;
  SplitRoute(TextValue(im, line, "route", row.text[gRoute], 255, true), &points);
  if (from.empty() && to.empty() && points.size() == 1) {
    from = to = points.front();  // a local flight
    points.clear();
  }
  if (from.empty() && !points.empty()) {
    from = points.front();
    points.erase(points.begin());
  } else if (!points.empty() && points.front() == from) {
    points.erase(points.begin());
  }
  if (to.empty() && !points.empty()) {
    to = points.back();
    points.pop_back();
  } else if (!points.empty() && points.back() == to) {
    points.pop_back();
  }
  std::string via;
  for (const std::string& p : points) via += (via.empty() ? "" : " ") + p;
  auto cut = [&](std::string s, std::size_t cap, const char* what) {
    if (s.size() > cap) {
      CutText(im, line, what, cap, s);
      s.resize(cap);
    }
    return s;
  };
  f.From.assign(cut(from, 6, "From"));
  f.To.assign(cut(to, 6, "To"));
  f.Via.assign(cut(via, 30, "Via"));
  f.Remarks.assign(TextValue(im, line, "remarks", row.text[gComments], 65, false));

  // A sum of the file may be more than one field of the table holds, which would keep
  // only its first digits.
  for (const Column& c : kFlightColumns) {
    if (c.kind != Kind::Duration && c.kind != Kind::Count) continue;
    std::int32_t v = GetInt(&f, c);
    bool fits = c.kind == Kind::Duration ? v >= kCsvLeastMinutes && v <= kCsvMostMinutes
                                         : v >= kCsvLeastCount && v <= kCsvMostCount;
    if (!fits) {
      Bad(im, line,
          std::string(c.name) + ": " +
              (c.kind == Kind::Duration ? FormatHoursMinutes(v) : std::to_string(v)) +
              " does not fit in the logbook's field");
      ok = false;
    }
  }
  return ok;
}

}  // namespace importing

using namespace importing;

ImportStatus ImportCsv(const std::string& file, bool dryRun, ImportResult* result,
                       std::string* error, ExchangeProgress progress, const ImportOptions* options,
                       ImportNote notes) {
  *result = ImportResult();
  error->clear();
  Import im;
  im.result = result;
  im.progress = progress;
  im.noteSink = notes;
  im.dryRun = dryRun;
  if (!OpenTablesQuietly(dryRun ? QuietOpen::ReadOrEmpty : QuietOpen::Write, error) ||
      !LoadOnFile(&im, error))
    return kImportFailed;
  if (options != nullptr && !options->columnMap.empty() &&
      !LoadColumnMap(&im, options->columnMap, error)) {
    return error->empty() ? kImportBadInput : kImportFailed;
  }

  CsvReader reader;
  if (CsvOpen(&reader, file) != 0) {
    *error = std::string(std::strerror(errno)) + " while opening " + file;
    CsvClose(&reader);
    if (dryRun) store::CloseDatabases();
    return kImportFailed;
  }
  if (!dryRun) {
    if (!BeginAppend(error)) {
      CsvClose(&reader);
      return kImportFailed;
    }
    im.writing = true;
  }
  std::vector<std::string> cells;
  long line = 0;
  std::string readError;
  bool first = true;
  bool sections = false;
  while (CsvNextRow(&reader, &cells, &line, &readError)) {
    if (first) {
      if (BlankRow(cells)) continue;
      first = false;
      std::string mark = Trim(cells[0]);
      if (mark.compare(0, std::strlen(kForeFlightMark), kForeFlightMark) == 0) {
        im.format = CsvFormat::ForeFlight;
        sections = true;
      } else if (mark.compare(0, std::strlen(kFlynoteMark), kFlynoteMark) == 0) {
        im.format = CsvFormat::Flynote;
        sections = true;
      } else if (HasKey(cells, "flighttime") && HasKey(cells, "picday")) {
        // FLYNOTE's flights table on its own.
        im.format = CsvFormat::Flynote;
        im.section = Section::Flights;
        if (!MapFlynoteHeader(&im, cells, line, kFlightColumns, std::size(kFlightColumns),
                              {"Date", "AircraftId", "FlightTime"})) {
          break;
        }
      } else if (HasSynonym(im, cells, gDate) && HasSynonym(im, cells, gTail)) {
        im.format = CsvFormat::MyFlightbook;
        im.section = Section::Flights;
        if (!MapHeader(&im, cells, line, kMfbFlightHeaders, std::size(kMfbFlightHeaders),
                       {gDate, gTail, gTotal}, {"Date", "Tail Number", "Total Flight Time"})) {
          break;
        }
        im.flightsHeader = true;
      } else {
        std::string seen;
        for (const std::string& c : cells) {
          if (!Trim(c).empty()) seen += (seen.empty() ? "" : ", ") + Trim(c);
        }
        Bad(&im, line,
            "unknown format: the first row is none of the known headers (it holds: " + seen +
                "); map the columns that hold the date, the aircraft's identification and the "
                "flight time with --csv-map FILE, a file of lines \"header,field\" such as "
                "\"Day,Date\", \"Plane,Tail Number\", \"Hours,Total Flight Time\"");
        break;
      }
      if (!sections) CompareByHeader(&im);
      result->format = im.format;
      continue;
    }
    if (sections) {
      SectionRow(&im, cells, line);
    } else if (!BlankRow(cells) && RightCellCount(&im, cells, line)) {
      ++im.flightRows;
      im.format == CsvFormat::Flynote ? FlynoteFlightRow(&im, cells, line)
                                      : GenericFlightRow(&im, cells, line);
    }
  }
  CsvClose(&reader);
  if (dryRun) store::CloseDatabases();
  result->format = im.format;
  if (!readError.empty()) Bad(&im, line, readError);
  if (first && im.badRows == 0) Bad(&im, 1, "unknown format: the file is empty");
  if (!first && sections && !im.flightsHeader && im.badRows == 0) {
    Bad(&im, line,
        "no flights header found: the file has no row \"Flights Table\" followed by its "
        "header");
  }
  if (im.flightsHeader && im.flightRows > 0 && result->flights == 0 && im.badRows == 0) {
    Bad(&im, line,
        "no flight was recognised in the file's " + std::to_string(im.flightRows) + " rows");
  }
  if (im.badRows == 0 && im.format != CsvFormat::Flynote) ReportCarried(&im);
  if (im.badRows == 0) ReportAircraftColumns(&im);
  for (const MapEntry& e : im.map) {
    if (!e.used && im.badRows == 0) {
      result->notes.push_back("the column map's line " + std::to_string(e.line) +
                              " names a header the file's flights table does not have");
    }
  }
  if (im.badRows == 0) ReportCuts(&im);
  if (im.badRows > static_cast<long>(result->errors.size())) {
    result->errors.push_back("... " +
                             std::to_string(im.badRows - static_cast<long>(result->errors.size())) +
                             " more bad rows");
  }
  if (!dryRun && result->duplicates > kDuplicatesNamed) {
    Tell(&im, "... and " + std::to_string(result->duplicates - kDuplicatesNamed) +
                  " more flights on file already, skipped");
  }
  result->aircraftAdded = static_cast<long>(im.newAircraft.size());
  if (im.badRows > 0) {
    AbortAppend();
    result->imported = 0;
    result->aircraftAdded = 0;
    return kImportBadInput;
  }
  if (im.writeFailed) {
    AbortAppend();
    *error = im.writeError;
    return kImportFailed;
  }
  if (dryRun) return kImportDone;
  if (progress) progress("flights being committed", result->imported, result->imported);
  if (!CommitAppend(im.newAircraft, error, im.pilotChanged ? &im.pilot : nullptr)) {
    return kImportFailed;
  }
  return kImportDone;
}

}  // namespace exchange
