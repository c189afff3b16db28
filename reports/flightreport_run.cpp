// Printing a report definition: the passing flights in the order of the sort fields, page
// headings, detail lines, subtotals at control breaks and the grand total.
//
// The flights are ordered by a stable sort instead of a temporary index file: the table is
// read once in record order (the record filter applied by the navigation), the print fields
// of each passing flight are kept with its sort key, and the keys are sorted with the record
// order deciding ties. Numbers in the key are ordered as numbers, texts by the first
// min(30, entry width) characters; breaks compare the same key parts.
//
// The memory this takes is bounded whatever the logbook's size: the flights are kept in
// runs of a few megabytes; when there is more than one run, each is sorted and written to an
// unnamed temporary file (key, then print fields), and the runs are merged as the pages are
// written, a run of earlier records first among equal keys. Where no temporary file can be
// made or written the flights are all held in memory instead.
#include <fcntl.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <memory>
#include <new>
#include <string>
#include <vector>

#include "logbook/catalogue.h"
#include "logbook/tables.h"
#include "platform/clock.h"
#include "platform/env.h"
#include "platform/files.h"
#include "platform/keys.h"
#include "reports/filter.h"
#include "reports/flightreport.h"
#include "reports/flightreport_internal.h"
#include "reports/pagewriter.h"
#include "services/config.h"
#include "services/destination.h"
#include "services/msgbox.h"
#include "store/core.h"
#include "store/index.h"
#include "store/table.h"
#include "ui/console.h"
#include "ui/dates.h"
#include "ui/format.h"
#include "ui/windows.h"

namespace reports {

namespace {

constexpr int kMinPageWidth = 61;
constexpr int kPageLength = 60;
constexpr int kTextKeyMax = 30;
// Line counts of a page: the body runs while below kBodyEnd; a subtotal (up to three
// lines) needs the count at most kRoomForSubtotal; the grand total (three lines) needs it
// below kRoomForGrandTotal.
constexpr int kBodyEnd = 55;
constexpr int kRoomForSubtotal = 52;
constexpr int kRoomForGrandTotal = 53;
constexpr int kPageEnded = 56;
// Esc is looked for once kEscCheckMs have passed or kEscCheckLines lines were printed since
// the last look: on a terminal each look is a system call, and a report prints thousands of
// lines a second. The progress box shows the count at the same moments.
constexpr long long kEscCheckMs = 5;
constexpr int kEscCheckLines = 200;
constexpr int kClockLines = 16;
constexpr std::size_t kProgressRecords = 1024;

constexpr std::size_t kShownSlots = 1024;
// Dates: a report sorted by something else walks the same days again in every group; a slot
// for each day of 45 years keeps their texts.
constexpr std::size_t kShownDateSlots = 16384;
static_assert((kShownSlots & (kShownSlots - 1)) == 0 &&
              (kShownDateSlots & (kShownDateSlots - 1)) == 0);
// The bytes a run of kept flights takes (sort entries and print fields), and the bytes the
// merge reads the runs through, all runs together.
constexpr std::size_t kRunBytes = std::size_t{2} << 20;
constexpr std::size_t kMergeBytes = std::size_t{1} << 20;
constexpr std::size_t kSpillBlock = std::size_t{64} << 10;
std::size_t g_runBytes = kRunBytes;  // a test's smaller runs (flightreport_internal.h)
std::size_t g_runsSpilled = 0;       // the last report's runs in the temporary file

struct Shown {
  std::int32_t value = 0;
  bool used = false;
  std::string text;
};

// A print column, resolved once per run.
struct Column {
  std::int16_t field;
  bool totalled;
  int at;                 // column of the line
  std::size_t offset;     // of the field's variable in a flight record
  std::size_t rowOffset;  // of its copy in a kept row
  std::size_t size;       // bytes of the variable
  int kind;
  int width;  // column width - 1
  int decimals;
  int capacity;
  ui::PictureFunctions functions;
  std::string tmpl;
  bool sortField[kSortSlots + 1];  // the field is the field of sort slot j (1..3)
  // The texts of numbers shown: flights repeat their dates and times a lot, and the text of
  // a value depends on nothing else while the report runs. A value's slot is its low bits;
  // a value found in its slot is shown as it was, another replaces it.
  std::vector<Shown> shown;
  // A text column: the last value shown (its variable's bytes) and its text; a report
  // sorted by it shows the same value line after line.
  std::string lastText, lastShown;
  bool textShown = false;
};

// A sort level's share of the key.
struct SortPart {
  std::int16_t field = 0;
  bool breaks = false;
  std::size_t offset = 0;  // of the field's variable in a flight record
  bool text = false;
  std::size_t length = 0;  // bytes in the key
  std::size_t end = 0;     // key bytes of slots 1..j
};

struct Run {
  const ReportDefinition* def = nullptr;
  int destination = 0;
  int pageWidth = 0;
  bool filtered = false;
  std::vector<Column> columns;
  SortPart sort[kSortSlots + 1];  // 1..3
  int deepestBreak = 0;           // the deepest sort slot that breaks, 0 none
  std::string heading1, heading2;

  // One run of flights: the print fields of the passing flights in record order, and their
  // entries of entrySize bytes, each the sort key (keyLength bytes, zeros after it) and, in
  // its last four bytes, the flight's place in rows; sorted, they are the report order.
  std::unique_ptr<unsigned char[]> rows;
  std::size_t rowSize = 0;
  std::unique_ptr<unsigned char[]> entries;
  std::size_t entrySize = 0;
  std::size_t keyLength = 0;
  std::size_t inRun = 0;  // flights in the run
  std::size_t runCapacity = 0;

  // The runs written to the temporary file (spill, -1 when none), each a number of items of
  // itemSize bytes (the key, then the print fields) from a place in the file; read back
  // through one buffer each, the run whose next item is first in report order at the top of
  // the heap.
  struct Spilled {
    std::int64_t next = 0;  // place of the next item not yet in the buffer
    std::size_t left = 0;   // items not yet in the buffer
    std::vector<unsigned char> buffer;
    std::size_t have = 0, taken = 0;  // items in the buffer, items taken from it
  };
  int spill = -1;
  std::int64_t spilled = 0;  // bytes in the file
  std::size_t itemSize = 0;
  std::vector<Spilled> runs;
  std::vector<int> heap;
  std::vector<unsigned char> item[2];  // the current and the previous flight's item
  int readFailed = 0;                  // the file error that stopped reading a run back

  std::size_t count = 0;  // flights in the report
  std::size_t at = 0;     // position in the report order; count is the end
  // The flight at the position and the one before it (nullptr before the first).
  const unsigned char* key = nullptr;
  const unsigned char* row = nullptr;
  const unsigned char* lastRow = nullptr;
  std::vector<unsigned char> groupKey[kSortSlots + 1];  // the key that began each level's group

  std::int64_t grand[kPrintSlots] = {};
  std::int64_t sub[kSortSlots + 1][kPrintSlots] = {};
  std::size_t groupStart[kSortSlots + 1] = {};  // where each level's group began
  int lines = 0;
  int page = 1;
  bool totalsSeen = false;
  long long nextCheck = 0;  // the clock's milliseconds when Esc is looked for again
  int sinceCheck = 0;       // lines since the last look
};

Run g_run;

std::size_t OffsetOf(std::int16_t field) {
  return static_cast<std::size_t>(static_cast<unsigned char*>(logbook::FlightFieldRef(field)) -
                                  reinterpret_cast<unsigned char*>(&logbook::Flight));
}

// The sort entry at a position of the run's order.
unsigned char* EntryAt(std::size_t position) {
  return g_run.entries.get() + position * g_run.entrySize;
}

// The kept print fields of the flight at a position of the run's order.
const unsigned char* RowAt(std::size_t position) {
  std::uint32_t place;
  std::memcpy(&place, EntryAt(position) + g_run.entrySize - 4, sizeof place);
  return g_run.rows.get() + place * g_run.rowSize;
}

std::int32_t NumberAt(const unsigned char* p) {
  std::int32_t v;
  std::memcpy(&v, p, sizeof v);
  return v;
}

void ReleaseRun() {
  g_run.rows.reset();
  g_run.entries.reset();
  g_run.inRun = 0;
}

void ReleaseSpill() {
  if (g_run.spill >= 0) platform::FileClose(g_run.spill);
  g_run.spill = -1;
  g_run.spilled = 0;
  g_run.runs.clear();
  g_run.runs.shrink_to_fit();
  g_run.heap.clear();
}

void ReleaseFlights() {
  ReleaseRun();
  ReleaseSpill();
  g_run.count = 0;
}

void Prepare(const ReportDefinition& d) {
  g_run.def = &d;
  g_run.columns.clear();
  int at = 0;
  for (const ReportPrintSlot& s : d.Print) {
    if (s.Field == 0) break;
    Column c{};
    c.field = s.Field;
    c.totalled = s.Totalled != 0;
    c.at = at;
    c.offset = OffsetOf(s.Field);
    c.kind = logbook::FlightFieldKind(s.Field);
    c.size = c.kind == ui::kKindText
                 ? static_cast<std::size_t>(logbook::FlightFieldCapacity(s.Field)) + 1
                 : sizeof(std::int32_t);
    c.rowOffset = g_run.rowSize;
    g_run.rowSize += c.size;
    c.width = logbook::FlightColumnWidth(s.Field) - 1;
    c.decimals = logbook::FlightFieldDecimals(s.Field);
    c.capacity = c.kind == ui::kKindText ? logbook::FlightFieldCapacity(s.Field) : 255;
    c.tmpl = logbook::FlightFieldPicture(s.Field);
    ui::SplitPicture(&c.tmpl, &c.functions);
    for (int j = 1; j <= kSortSlots; ++j) c.sortField[j] = d.Sort[j - 1].Field == s.Field;
    g_run.columns.push_back(c);
    at += logbook::FlightColumnWidth(s.Field);
  }
  std::size_t end = 0;
  g_run.deepestBreak = 0;
  for (int j = 1; j <= kSortSlots; ++j) {
    SortPart& part = g_run.sort[j];
    part = SortPart{};
    const ReportSortSlot& s = d.Sort[j - 1];
    if (s.Field >= 1 && s.Field <= logbook::kFlightFieldCount) {
      part.field = s.Field;
      part.breaks = s.Break != 0;
      part.offset = OffsetOf(s.Field);
      part.text = logbook::FlightFieldKind(s.Field) == ui::kKindText;
      part.length = part.text ? static_cast<std::size_t>(
                                    std::min<int>(kTextKeyMax, logbook::FlightFieldWidth(s.Field)))
                              : sizeof(std::int32_t);
      if (part.breaks) g_run.deepestBreak = j;
    }
    end += part.length;
    part.end = end;
  }
  g_run.keyLength = end;
  // The smallest entry whose key part (its size less 4) holds the key: 16, 32, 64 or 96
  // bytes (three text parts of 30 are the longest key).
  g_run.entrySize = 16;
  while (g_run.entrySize - 4 < g_run.keyLength && g_run.entrySize < 96)
    g_run.entrySize = g_run.entrySize < 64 ? g_run.entrySize * 2 : 96;
  g_run.pageWidth = std::max(kMinPageWidth, d.Width - 1);
  g_run.heading1.clear();
  g_run.heading2.clear();
  for (const Column& c : g_run.columns) {
    g_run.heading1 += logbook::FlightColumnHeading(c.field);
    g_run.heading2 += std::string(static_cast<std::size_t>(c.width), '-') + " ";
  }
  g_run.heading1 = ui::TrimRight(g_run.heading1);
  g_run.heading2 = ui::TrimRight(g_run.heading2);
}

// The key of the flight in the field variables: numbers big-endian with the sign bit
// flipped, so that bytes compare as the numbers do; texts blank-padded.
void MakeKey(unsigned char* key) {
  const unsigned char* record = reinterpret_cast<const unsigned char*>(&logbook::Flight);
  for (int j = 1; j <= kSortSlots; ++j) {
    const SortPart& part = g_run.sort[j];
    if (part.length == 0) continue;
    const unsigned char* p = record + part.offset;
    if (part.text) {
      std::size_t len = std::min<std::size_t>(p[0], part.length);
      std::memcpy(key, p + 1, len);
      std::memset(key + len, ' ', part.length - len);
    } else {
      std::uint32_t v = static_cast<std::uint32_t>(NumberAt(p)) ^ 0x80000000u;
      key[0] = static_cast<unsigned char>(v >> 24);
      key[1] = static_cast<unsigned char>(v >> 16);
      key[2] = static_cast<unsigned char>(v >> 8);
      key[3] = static_cast<unsigned char>(v);
    }
    key += part.length;
  }
}

std::uint64_t BigEndian64(const unsigned char* p) {
  std::uint64_t v;
  std::memcpy(&v, p, sizeof v);
  return __builtin_bswap64(v);
}

std::uint32_t BigEndian32(const unsigned char* p) {
  std::uint32_t v;
  std::memcpy(&v, p, sizeof v);
  return __builtin_bswap32(v);
}

template <std::size_t S>
struct Entry {
  unsigned char bytes[S];
};

// By key (bytes compared as unsigned, the zeros after a key alike in every entry), then by
// place, which is the record order: the sort is stable. The key part is 8k + 4 bytes.
template <std::size_t S>
bool EntryBefore(const Entry<S>& x, const Entry<S>& y) {
  for (std::size_t at = 0; at + 8 <= S - 4; at += 8) {
    std::uint64_t a = BigEndian64(x.bytes + at), b = BigEndian64(y.bytes + at);
    if (a != b) return a < b;
  }
  std::uint32_t a = BigEndian32(x.bytes + S - 8), b = BigEndian32(y.bytes + S - 8);
  if (a != b) return a < b;
  std::uint32_t p, q;
  std::memcpy(&p, x.bytes + S - 4, sizeof p);
  std::memcpy(&q, y.bytes + S - 4, sizeof q);
  return p < q;
}

template <std::size_t S>
void SortEntries(unsigned char* entries, std::size_t count) {
  static_assert(sizeof(Entry<S>) == S && (S - 4) % 8 == 4);
  Entry<S>* first = reinterpret_cast<Entry<S>*>(entries);
  std::sort(first, first + count,
            [](const Entry<S>& x, const Entry<S>& y) { return EntryBefore<S>(x, y); });
}

// Entries of 16 bytes (keys of up to 12 bytes, the most common: a date and an aircraft)
// by a radix sort, a key byte at a time from the last, each pass stable, so that equal keys
// keep the order of their places; a byte that all entries share takes no pass. False when
// there is no memory for it (the caller sorts by comparing).
bool RadixSortShortEntries(unsigned char* entries, std::size_t count, std::size_t keyLength) {
  constexpr std::size_t kSize = 16;
  std::unique_ptr<unsigned char[]> spare(new (std::nothrow) unsigned char[count * kSize]);
  if (spare == nullptr) return false;
  std::uint32_t counts[kSize - 4][256] = {};
  for (std::size_t i = 0; i < count; ++i) {
    const unsigned char* e = entries + i * kSize;
    for (std::size_t d = 0; d < keyLength; ++d) ++counts[d][e[d]];
  }
  unsigned char* from = entries;
  unsigned char* to = spare.get();
  for (std::size_t d = keyLength; d-- > 0;) {
    if (counts[d][from[d]] == count) continue;  // every entry has this byte
    std::size_t at[256];
    std::size_t sum = 0;
    for (int b = 0; b < 256; ++b) {
      at[b] = sum;
      sum += counts[d][b];
    }
    for (std::size_t i = 0; i < count; ++i) {
      const unsigned char* e = from + i * kSize;
      std::memcpy(to + at[e[d]]++ * kSize, e, kSize);
    }
    std::swap(from, to);
  }
  if (from != entries) std::memcpy(entries, from, count * kSize);
  return true;
}

void SortRun() {
  if (g_run.keyLength == 0) return;
  switch (g_run.entrySize) {
    case 16:
      if (!RadixSortShortEntries(g_run.entries.get(), g_run.inRun, g_run.keyLength))
        SortEntries<16>(g_run.entries.get(), g_run.inRun);
      break;
    case 32:
      SortEntries<32>(g_run.entries.get(), g_run.inRun);
      break;
    case 64:
      SortEntries<64>(g_run.entries.get(), g_run.inRun);
      break;
    default:
      SortEntries<96>(g_run.entries.get(), g_run.inRun);
      break;
  }
}

// An unnamed file in the temporary folder ($TMPDIR, else /tmp): it goes with its handle,
// also when the program is killed. -1 when none can be made.
int OpenSpill() {
  std::string folder = platform::GetEnv("TMPDIR");
  if (folder.empty()) folder = "/tmp";
  int handle = -1;
  if (platform::HostFileOpen(folder, O_TMPFILE | O_RDWR, &handle) != 0) return -1;
  return handle;
}

// The run, sorted, to the end of the temporary file as items; false when it could not be
// written.
bool SpillRun() {
  SortRun();
  std::vector<unsigned char> block;
  block.reserve(kSpillBlock + g_run.itemSize);
  auto write = [&block]() {
    std::size_t written = 0;
    int code =
        platform::FileWriteAt(g_run.spill, g_run.spilled, block.data(), block.size(), &written);
    if (code != 0 || written != block.size()) return false;
    g_run.spilled += static_cast<std::int64_t>(block.size());
    block.clear();
    return true;
  };
  Run::Spilled spilled;
  spilled.next = g_run.spilled;
  spilled.left = g_run.inRun;
  for (std::size_t i = 0; i < g_run.inRun; ++i) {
    const unsigned char* entry = EntryAt(i);
    block.insert(block.end(), entry, entry + g_run.keyLength);
    const unsigned char* row = RowAt(i);
    block.insert(block.end(), row, row + g_run.rowSize);
    if (block.size() >= kSpillBlock && !write()) return false;
  }
  if (!block.empty() && !write()) return false;
  g_run.runs.push_back(std::move(spilled));
  g_run.inRun = 0;
  return true;
}

// Room for one run: all the flights when they fit in kRunBytes (or `whole`), else as many
// as do. False after a failure (reported).
bool AllocateRun(bool whole) {
  std::size_t records = static_cast<std::size_t>(std::max<std::int32_t>(store::RecCount(), 1));
  std::size_t perFlight = g_run.rowSize + g_run.entrySize;
  g_run.runCapacity =
      whole ? records : std::min(records, std::max<std::size_t>(g_runBytes / perFlight, 1));
  g_run.rows.reset(new (
      std::nothrow) unsigned char[g_run.runCapacity * std::max<std::size_t>(g_run.rowSize, 1)]);
  g_run.entries.reset(new (std::nothrow) unsigned char[g_run.runCapacity * g_run.entrySize]);
  if (services::MemoryShort(g_run.rows.get()) || services::MemoryShort(g_run.entries.get())) {
    ReleaseRun();
    return false;
  }
  g_run.inRun = 0;
  return true;
}

enum class Collected { Done, Failed, SpillFailed };

// Keeps the print fields and the sort key of every passing flight from the current one to
// the end of the table, and orders them: in one run, or in runs written to the temporary
// file (`spilling`).
Collected CollectRuns(bool spilling) {
  if (!AllocateRun(!spilling)) return Collected::Failed;
  std::size_t records = static_cast<std::size_t>(std::max<std::int32_t>(store::RecCount(), 1));
  g_run.count = 0;
  long long nextProgress = 0;
  while (!store::Eof() && g_run.count < records) {
    if (g_run.inRun == g_run.runCapacity) {
      if (g_run.spill < 0) g_run.spill = OpenSpill();
      if (g_run.spill < 0 || !SpillRun()) return Collected::SpillFailed;
    }
    if (g_run.count % kProgressRecords == 0 && platform::MonotonicMillis() >= nextProgress) {
      services::ShowWorkingProgress(std::to_string(g_run.count) + " flights");
      nextProgress = platform::MonotonicMillis() + kEscCheckMs;
    }
    const unsigned char* record = reinterpret_cast<const unsigned char*>(&logbook::Flight);
    unsigned char* row = g_run.rows.get() + g_run.inRun * g_run.rowSize;
    for (const Column& c : g_run.columns) {
      if (c.size == sizeof(std::int32_t)) {  // a number: a copy of known size, inlined
        std::memcpy(row + c.rowOffset, record + c.offset, sizeof(std::int32_t));
      } else {
        std::memcpy(row + c.rowOffset, record + c.offset, c.size);
      }
    }
    unsigned char* entry = EntryAt(g_run.inRun);
    std::memset(entry, 0, g_run.entrySize);
    MakeKey(entry);
    std::uint32_t place = static_cast<std::uint32_t>(g_run.inRun);
    std::memcpy(entry + g_run.entrySize - 4, &place, sizeof place);
    ++g_run.inRun;
    ++g_run.count;
    store::SKIP(1);
    if (store::ErrorCode != 0) break;
  }
  if (services::IoFailed("creating report index file.")) return Collected::Failed;
  if (g_run.spill >= 0) {
    if (!SpillRun()) return Collected::SpillFailed;
    ReleaseRun();
  } else {
    SortRun();
  }
  return Collected::Done;
}

// The flights, collected in runs; held all in memory when the runs cannot go to a file. The
// table must be at its first passing flight. False after a failure (reported).
bool CollectFlights() {
  g_runsSpilled = 0;
  g_run.itemSize = g_run.keyLength + g_run.rowSize;
  // A definition that neither prints nor sorts has nothing to write to a file.
  Collected c = CollectRuns(g_run.itemSize > 0);
  if (c == Collected::SpillFailed) {
    ReleaseFlights();
    store::GoTop();
    c = store::ErrorCode == 0 || !services::IoFailed("creating report index file.")
            ? CollectRuns(false)
            : Collected::Failed;
  }
  if (c != Collected::Done) {
    ReleaseFlights();
    return false;
  }
  g_runsSpilled = g_run.runs.size();
  return true;
}

// The next item of a spilled run into its buffer when it has none left; false when the
// file could not be read.
bool FillRun(Run::Spilled* r) {
  if (r->taken < r->have || r->left == 0) return true;
  std::size_t items = std::min(r->left, r->buffer.size() / g_run.itemSize);
  std::size_t bytes = items * g_run.itemSize, got = 0;
  int code = platform::FileReadAt(g_run.spill, r->next, r->buffer.data(), bytes, &got);
  if (code == 0 && got != bytes) code = platform::kDosReadError;
  if (code != 0) {
    g_run.readFailed = code;
    return false;
  }
  r->next += static_cast<std::int64_t>(bytes);
  r->left -= items;
  r->have = items;
  r->taken = 0;
  return true;
}

const unsigned char* HeadOf(int r) {
  const Run::Spilled& s = g_run.runs[static_cast<std::size_t>(r)];
  return s.buffer.data() + s.taken * g_run.itemSize;
}

// Heap order: the run whose next item comes later in report order sinks.
bool HeadAfter(int a, int b) {
  int c = std::memcmp(HeadOf(a), HeadOf(b), g_run.keyLength);
  return c != 0 ? c > 0 : a > b;
}

// Makes the flight at run.at the current one, the one before it the last.
bool TakeFlight() {
  g_run.lastRow = g_run.row;
  if (g_run.at >= g_run.count) {
    g_run.key = g_run.row = nullptr;
    return true;
  }
  if (g_run.spill < 0) {
    g_run.key = EntryAt(g_run.at);
    g_run.row = RowAt(g_run.at);
    return true;
  }
  std::pop_heap(g_run.heap.begin(), g_run.heap.end(), HeadAfter);
  int r = g_run.heap.back();
  Run::Spilled& s = g_run.runs[static_cast<std::size_t>(r)];
  std::vector<unsigned char>& item = g_run.item[g_run.at & 1];
  std::memcpy(item.data(), HeadOf(r), g_run.itemSize);
  g_run.key = item.data();
  g_run.row = item.data() + g_run.keyLength;
  ++s.taken;
  if (!FillRun(&s)) return false;
  if (s.taken < s.have) {
    std::push_heap(g_run.heap.begin(), g_run.heap.end(), HeadAfter);
  } else {
    g_run.heap.pop_back();
  }
  return true;
}

// The first flight of the report order; false when a run could not be read.
bool FirstFlight() {
  g_run.at = 0;
  g_run.row = nullptr;
  if (g_run.spill >= 0) {
    std::size_t each = std::max(kMergeBytes / g_run.runs.size() / g_run.itemSize, std::size_t{1});
    for (std::size_t r = 0; r < g_run.runs.size(); ++r) {
      g_run.runs[r].buffer.assign(each * g_run.itemSize, 0);
      if (!FillRun(&g_run.runs[r])) return false;
      if (g_run.runs[r].have > 0) g_run.heap.push_back(static_cast<int>(r));
    }
    std::make_heap(g_run.heap.begin(), g_run.heap.end(), HeadAfter);
    for (std::vector<unsigned char>& item : g_run.item) item.assign(g_run.itemSize, 0);
  }
  if (!TakeFlight()) return false;
  for (int k = 1; k <= kSortSlots; ++k) {
    g_run.groupStart[k] = 0;
    if (g_run.key != nullptr) g_run.groupKey[k].assign(g_run.key, g_run.key + g_run.keyLength);
  }
  return true;
}

// The next flight of the report order; false when a run could not be read.
bool NextFlight() {
  ++g_run.at;
  return TakeFlight();
}

// Level k breaks at the current flight when its slot breaks and its key part or the part of
// an outer slot differs from the flight that began the group.
bool LevelBreaks(int k) {
  if (!g_run.sort[k].breaks) return false;
  if (g_run.at >= g_run.count) return g_run.groupStart[k] < g_run.count;
  return std::memcmp(g_run.key, g_run.groupKey[k].data(), g_run.sort[k].end) != 0;
}

std::string FormatAt(const Column& c, const void* variable) {
  return ui::FormatValue(variable, c.kind, c.width, c.decimals, c.functions, c.tmpl, false,
                         c.capacity);
}

// The text of the column's value in a detail line.
void PlaceValue(Column& c, const unsigned char* variable) {
  if (c.kind == ui::kKindText) {
    std::size_t length = std::min<std::size_t>(variable[0], c.size - 1);
    std::string_view bytes(reinterpret_cast<const char*>(variable), 1 + length);
    if (!c.textShown || bytes != c.lastText) {
      c.lastText.assign(bytes);
      c.lastShown = FormatAt(c, variable);
      c.textShown = true;
    }
    PutReportText(c.at, c.lastShown);
    return;
  }
  std::int32_t v = NumberAt(variable);
  std::size_t slots = c.kind == ui::kKindDate ? kShownDateSlots : kShownSlots;
  if (c.shown.empty()) c.shown.resize(slots);
  Shown& slot = c.shown[static_cast<std::uint32_t>(v) & (slots - 1)];  // slots: a power of 2
  if (!slot.used || slot.value != v) {
    slot.text = FormatAt(c, variable);
    slot.value = v;
    slot.used = true;
  }
  PutReportText(c.at, slot.text);
}

std::string FormatTotal(const Column& c, std::int64_t total) {
  std::int32_t value =
      static_cast<std::int32_t>(std::clamp<std::int64_t>(total, INT32_MIN, INT32_MAX));
  return FormatAt(c, &value);
}

void PageHeading() {
  int w = g_run.pageWidth;
  WriteReportRule('=', w);
  PutReportText(0, g_run.def->Title.view());
  PutReportText(w - 14, "Page:");
  PutReportText(w - 8, ui::FormatLong(g_run.page, 8, false));
  WriteReportLine();
  PutReportText(0, logbook::Pilot.PilotName.view());
  PutReportText(w - 14, "Date:");
  PutReportText(w - 8, ui::FormatDate(ui::Today(), 8));
  WriteReportLine();
  g_run.lines = 1;
  if (g_run.filtered) {
    WriteReportRule('-', w);
    PutReportText(0, "Filter: " + FilterTitle());
    WriteReportLine();
    g_run.lines += 2;
  }
  WriteReportRule('=', w);
  PutReportText(0, g_run.heading1);
  WriteReportLine();
  PutReportText(0, g_run.heading2);
  WriteReportLine();
  ++g_run.page;
}

// The subtotal line of level b, which closes the group ending before the current flight.
void SubtotalLine(int b) {
  bool anyTotalled = false;
  bool totalsOnly = g_run.def->TotalsOnly != 0;
  const unsigned char* last = g_run.lastRow;
  for (std::size_t i = 0; i < g_run.columns.size(); ++i) {
    const Column& c = g_run.columns[i];
    if (totalsOnly && last != nullptr) {
      bool named = false;
      for (int j = 1; j <= b; ++j) named = named || c.sortField[j];
      if (named) PutReportText(c.at, FormatAt(c, last + c.rowOffset));
    }
    if (c.totalled) {
      anyTotalled = true;
      PutReportText(c.at, FormatTotal(c, g_run.sub[b][i]));
    }
    g_run.sub[b][i] = 0;
  }
  bool framed = !totalsOnly || b < g_run.deepestBreak;
  if (anyTotalled) {
    if (framed) {
      WriteReportRule('-', g_run.pageWidth);
      ++g_run.lines;
    }
    WriteReportLine();
  } else {
    ClearReportLine();
  }
  ++g_run.lines;
  if (b == g_run.def->PageBreakLevel) {
    WriteReportRule('-', g_run.pageWidth);
    g_run.lines = kPageEnded;
  } else if (framed) {
    SkipReportLines(1);
    ++g_run.lines;
  }
  g_run.groupStart[b] = g_run.at;
  if (g_run.key != nullptr) g_run.groupKey[b].assign(g_run.key, g_run.key + g_run.keyLength);
}

void DetailLine() {
  const unsigned char* flight = g_run.row;
  for (std::size_t i = 0; i < g_run.columns.size(); ++i) {
    Column& c = g_run.columns[i];
    PlaceValue(c, flight + c.rowOffset);
    if (c.totalled) {
      std::int32_t v = NumberAt(flight + c.rowOffset);
      g_run.grand[i] += v;
      for (int k = 1; k <= kSortSlots; ++k) g_run.sub[k][i] += v;
      g_run.totalsSeen = true;
    }
  }
  if (g_run.def->TotalsOnly != 0) {
    ClearReportLine();
  } else {
    WriteReportLine();
    ++g_run.lines;
  }
}

void GrandTotalLine() {
  WriteReportRule('=', g_run.pageWidth);
  for (std::size_t i = 0; i < g_run.columns.size(); ++i) {
    const Column& c = g_run.columns[i];
    if (c.totalled) PutReportText(c.at, FormatTotal(c, g_run.grand[i]));
  }
  WriteReportLine();
  WriteReportRule('=', g_run.pageWidth);
}

bool EscPressed() {
  // The clock is read every kClockLines lines: at every line it would cost more than the
  // look it saves.
  ++g_run.sinceCheck;
  if (g_run.sinceCheck % kClockLines != 1 && g_run.sinceCheck < kEscCheckLines) return false;
  long long now = platform::MonotonicMillis();
  if (g_run.sinceCheck < kEscCheckLines && now < g_run.nextCheck) return false;
  g_run.sinceCheck = 0;
  g_run.nextCheck = now + kEscCheckMs;
  services::ShowWorkingProgress(std::to_string(g_run.at) + " of " + std::to_string(g_run.count));
  if (!ui::KeyPressed()) return false;
  return ui::ReadKey() == platform::kKeyEsc;
}

// The subtotal lines of the sort levels that break here, innermost first; true when one
// has no room left on the page (the page then ends before it).
bool SubtotalBreaks() {
  for (int k = kSortSlots; k >= 1; --k) {
    if (!LevelBreaks(k)) continue;
    if (g_run.lines > kRoomForSubtotal) return true;
    SubtotalLine(k);
  }
  return false;
}

// The pages; false when Esc stopped them.
bool PrintPages() {
  for (;;) {
    PageHeading();
    bool pageEnds = false;
    while (g_run.at < g_run.count && g_run.lines < kBodyEnd && !pageEnds) {
      if (EscPressed()) return false;
      pageEnds = SubtotalBreaks();
      if (pageEnds || g_run.lines > kBodyEnd - 1) break;
      DetailLine();
      if (!NextFlight()) return false;
    }
    if (g_run.at >= g_run.count && !pageEnds) {
      pageEnds = SubtotalBreaks();
      if (!pageEnds) {
        if (!g_run.totalsSeen) return true;
        if (g_run.lines < kRoomForGrandTotal) {
          GrandTotalLine();
          return true;
        }
      }
    }
    EndReportPage();
  }
}

void CloseWorkingBox() {
  ui::PopWindow();
  ui::PopColors();
}

// The flights are read converting only the fields the report prints, sorts by or filters
// on; when that cannot be arranged they are read whole.
void BeginReading() {
  std::vector<const void*> variables;
  for (const Column& c : g_run.columns) variables.push_back(logbook::FlightFieldRef(c.field));
  for (int j = 1; j <= kSortSlots; ++j) {
    if (g_run.sort[j].field != 0) variables.push_back(logbook::FlightFieldRef(g_run.sort[j].field));
  }
  for (void* v : FilterVariables()) variables.push_back(v);
  store::BeginPartialRead(variables.data(), static_cast<int>(variables.size()));
}

// The prepared run to its destination: filters and orders the flights, writes the pages.
ReportOutcome PrintPrepared() {
  const ReportDefinition* d = g_run.def;
  // The report's order replaces the area's indexes; the table is read in record order.
  store::CloseIndexes();
  g_run.filtered = PrepareFilter();
  BeginReading();
  if (g_run.filtered) {
    services::ShowWorking("Scanning flights...", false);
    store::SetActivityOn();
    store::Set_Filter_To(FlightPassesFilter);
    store::GoTop();
    store::SetActivityOff();
    CloseWorkingBox();
    if (store::ErrorCode == 0 && store::Eof()) {
      store::EndPartialRead();
      services::AlertBox(services::kAlertPlain, "No flight records pass the filter.", false);
      return ReportOutcome::NonePassFilter;
    }
  } else {
    store::Set_Filter_To(nullptr);
    store::GoTop();
  }

  services::ShowWorking("Indexing flights...", false);
  store::SetActivityOn();
  bool collected = store::ErrorCode == 0 || !services::IoFailed("creating report index file.");
  if (collected) collected = CollectFlights();
  store::EndPartialRead();
  store::SetActivityOff();
  CloseWorkingBox();
  if (!collected) return ReportOutcome::Failed;

  bool toFile =
      g_run.destination == services::kDestScreen || g_run.destination == services::kDestFile;
  services::ShowWorking(toFile ? "Building Report..." : "Printing Report...", true);
  store::SetActivityOn();
  SetReportTitle(ui::TrimRight(d->Title.view()));
  OpenReport(g_run.destination, d->Margin + g_run.pageWidth, kPageLength, d->Margin,
             services::ReportFileName());
  bool whole = FirstFlight() && PrintPages();
  if (g_run.readFailed != 0) {
    FailReport("Error reading the report's temporary file: " +
               platform::FileErrorText(g_run.readFailed));
  } else if (!whole) {
    MarkReportStopped();
  }
  CloseReport();
  store::SetActivityOff();
  CloseWorkingBox();
  ReleaseFlights();
  if (ReportFailed()) return ReportOutcome::Failed;
  return whole ? ReportOutcome::Written : ReportOutcome::Stopped;
}

}  // namespace

void SetReportRunBytes(std::size_t bytes) { g_runBytes = bytes != 0 ? bytes : kRunBytes; }

std::size_t ReportRunsSpilled() { return g_runsSpilled; }

void RunFlightReport() {
  const ReportDefinition* d = CurrentReport();
  if (d == nullptr) return;
  store::Select(logbook::kFlightArea);
  if (store::RecCount() == 0) {
    services::AlertBox(services::kAlertPlain, "There are no flight records on file.", false);
    return;
  }
  g_run = Run{};
  Prepare(*d);
  services::Config->OutputFileName.assign("LOG.TXT");
  g_run.destination = services::ChooseDestination(
      "Choose destination for report.", d->Margin + g_run.pageWidth, services::kReportOptions);
  if (g_run.destination < services::kDestPrinter1 || g_run.destination > services::kDestFile)
    return;
  PrintPrepared();
}

ReportOutcome PrintFlightReport(int destination) {
  const ReportDefinition* d = CurrentReport();
  if (d == nullptr) return ReportOutcome::Failed;
  store::Select(logbook::kFlightArea);
  if (store::RecCount() == 0) return ReportOutcome::NoFlights;
  g_run = Run{};
  Prepare(*d);
  g_run.destination = destination;
  return PrintPrepared();
}

}  // namespace reports
