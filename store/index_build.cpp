// The index build: the sort storage that orders the keys (through memory pages or the work
// file), then the balanced tree Index_On writes from them.
#include "store/index_build.h"

#include <algorithm>
#include <bit>
#include <cstring>
#include <new>
#include <string_view>
#include <utility>
#include <vector>

#include "platform/bytes.h"
#include "platform/files.h"
#include "platform/text.h"
#include "store/core.h"
#include "store/index.h"
#include "store/index_internal.h"

namespace store {

namespace {

// DOS's largest free block has no counterpart here; this figure stands in for it.
constexpr std::size_t kDefaultSortMemory = 64u << 20;
constexpr std::size_t kBlock = 128;

std::size_t g_sortMemory = kDefaultSortMemory;
bool g_lastSpilled = false;

struct Storage {
  int keyLength = 0;
  std::size_t sortBytes = 0;  // key length + 2
  std::size_t recBytes = 0;   // record number (4), length byte, sort string
  std::int64_t count = 0;
  std::int64_t added = 0;
  std::string indexName;
  SortPlan plan;
  std::size_t pageBytes = 0;
  bool spill = false;

  // All in memory: the records in arrival order and their sorted order (arrival indexes).
  std::vector<unsigned char> records;
  std::vector<std::uint32_t> sorted;
  // Whether the record numbers came as 1, 2, 3, ...: the radix sort relies on it.
  bool consecutive = true;

  // Through the work file: two regions of `pages` pages each; `region` holds the result.
  int handle = -1;
  std::int64_t pages = 0;
  int region = 0;
  std::vector<unsigned char> fill;
  struct Resident {
    std::int64_t page = -1;
    std::uint64_t used = 0;
    std::vector<unsigned char> bytes;
  };
  std::vector<Resident> resident;
  std::uint64_t clock = 0;
};

Storage g_sort;

std::uint32_t RecNoOf(const unsigned char* rec) { return platform::GetLe32(rec); }

const unsigned char* SortString(const unsigned char* rec) { return rec + 5; }

bool Less(const unsigned char* a, const unsigned char* b) {
  int c = std::memcmp(SortString(a), SortString(b), g_sort.sortBytes);
  if (c != 0) return c < 0;
  return static_cast<std::int32_t>(RecNoOf(a)) < static_cast<std::int32_t>(RecNoOf(b));
}

// `n` bytes (at most 8) big-endian in the high end of a word, zeros below.
std::uint64_t Pack(const unsigned char* s, std::size_t n) {
  if (n == 8) {
    std::uint64_t w;
    std::memcpy(&w, s, 8);
    return std::endian::native == std::endian::little ? __builtin_bswap64(w) : w;
  }
  std::uint64_t p = 0;
  for (std::size_t i = 0; i < 8; ++i) p = p << 8 | (i < n ? s[i] : 0);
  return p;
}

// Sorts by comparisons: any key length, any order of arrival.
void CompareSort() {
  struct Item {
    std::uint64_t prefix;  // the sort string's first 8 bytes
    std::uint32_t index;
  };
  std::vector<Item> items(static_cast<std::size_t>(g_sort.added));
  const unsigned char* base = g_sort.records.data();
  std::size_t rb = g_sort.recBytes;
  for (std::size_t i = 0; i < items.size(); ++i)
    items[i] = {Pack(SortString(base + i * rb), g_sort.sortBytes), static_cast<std::uint32_t>(i)};
  std::size_t tail = g_sort.sortBytes > 8 ? g_sort.sortBytes - 8 : 0;
  std::sort(items.begin(), items.end(), [&](const Item& x, const Item& y) {
    if (x.prefix != y.prefix) return x.prefix < y.prefix;
    const unsigned char* a = base + x.index * rb;
    const unsigned char* b = base + y.index * rb;
    if (tail != 0) {
      int c = std::memcmp(a + 13, b + 13, tail);
      if (c != 0) return c < 0;
    }
    return static_cast<std::int32_t>(RecNoOf(a)) < static_cast<std::int32_t>(RecNoOf(b));
  });
  for (std::size_t i = 0; i < items.size(); ++i) g_sort.sorted[i] = items[i].index;
}

// Least-significant-digit radix sort over keys of at most 8 * Words bytes, for records that
// arrived as record numbers 1, 2, 3, ... The two record-number bytes that end each sort
// string are not sorted on: the records start in the order those bytes and the record
// number give (for up to 65535 records, arrival order), and every pass keeps the order of
// equal digits.
template <int Words>
void RadixSort() {
  // Packed to 4 bytes: two arrays of them are the sort's largest storage (12 bytes an item
  // for keys of up to 8 bytes instead of 16).
#pragma pack(push, 4)
  struct Item {
    std::uint64_t key[Words];
    std::uint32_t index;
  };
#pragma pack(pop)
  static_assert(sizeof(Item) == 8 * Words + 4);
  const std::size_t n = static_cast<std::size_t>(g_sort.added);
  const std::size_t keyLen = static_cast<std::size_t>(g_sort.keyLength);
  const unsigned char* base = g_sort.records.data();
  const std::size_t rb = g_sort.recBytes;
  if (n == 0) return;
  std::vector<Item> a(n), b(n);
  std::size_t at = 0;
  for (std::size_t low = 0; low < 65536 && low <= n; ++low) {
    for (std::size_t rec = low; rec <= n; rec += 65536) {
      if (rec == 0) continue;
      std::size_t i = rec - 1;
      const unsigned char* key = base + i * rb + 5;
      Item& it = a[at++];
      for (int w = 0; w < Words; ++w) {
        std::size_t from = static_cast<std::size_t>(w) * 8;
        it.key[w] = from < keyLen ? Pack(key + from, std::min<std::size_t>(8, keyLen - from)) : 0;
      }
      it.index = static_cast<std::uint32_t>(i);
    }
  }
  auto digit = [](const Item& it, std::size_t d) {
    return static_cast<unsigned>(it.key[d / 8] >> (56 - 8 * (d % 8))) & 0xFF;
  };
  // Every byte of every word is counted (the bytes past the key are zeros): the loop over a
  // word's bytes then has constant shifts.
  std::vector<std::uint32_t> counts(Words * 8 * 256, 0);
  for (const Item& it : a)
    for (int w = 0; w < Words; ++w) {
      std::uint32_t* c = &counts[static_cast<std::size_t>(w) * 8 * 256];
      std::uint64_t k = it.key[w];
      for (int j = 0; j < 8; ++j) ++c[j * 256 + ((k >> (56 - 8 * j)) & 0xFF)];
    }
  for (std::size_t d = keyLen; d-- > 0;) {
    std::uint32_t* c = &counts[d * 256];
    // A digit that every key shares changes nothing.
    if (c[digit(a[0], d)] == n) continue;
    std::uint32_t sum = 0;
    for (int v = 0; v < 256; ++v) {
      std::uint32_t k = c[v];
      c[v] = sum;
      sum += k;
    }
    for (const Item& it : a) b[c[digit(it, d)]++] = it;
    a.swap(b);
  }
  for (std::size_t i = 0; i < n; ++i) g_sort.sorted[i] = a[i].index;
}

void Fail(int code, const std::string& text) { RaiseStoreError(code, text); }

bool EnsureWorkFile() {
  if (g_sort.handle >= 0) return true;
  int h = -1;
  if (int e = platform::FileCreate(kSortWorkFile, &h)) {
    Fail(e, "Failure sorting keys. [Index_On]");
    return false;
  }
  g_sort.handle = h;
  g_lastSpilled = true;
  return true;
}

std::int64_t PageOffset(int region, std::int64_t page) {
  return (static_cast<std::int64_t>(region) * g_sort.pages + page) *
         static_cast<std::int64_t>(g_sort.pageBytes);
}

bool WritePage(int region, std::int64_t page, const unsigned char* bytes) {
  if (!EnsureWorkFile()) return false;
  if (int e = platform::FileSeek(g_sort.handle, PageOffset(region, page))) {
    Fail(e, "Error reading sort page.  [Index_On]");
    return false;
  }
  std::size_t written = 0;
  int e = platform::FileWrite(g_sort.handle, bytes, g_sort.pageBytes, &written);
  if (e != 0 || written != g_sort.pageBytes) {
    Fail(e != 0 ? e : platform::kDosWriteError, "Write error - disk full. [Index_On]");
    return false;
  }
  return true;
}

bool ReadPage(int region, std::int64_t page, unsigned char* bytes) {
  std::size_t got = 0;
  int e = platform::FileSeek(g_sort.handle, PageOffset(region, page));
  if (e == 0) e = platform::FileRead(g_sort.handle, bytes, g_sort.pageBytes, &got);
  if (e != 0 || got != g_sort.pageBytes) {
    Fail(e != 0 ? e : platform::kDosReadError, "Error reading sort page. [Index_On]");
    return false;
  }
  return true;
}

// Sorts the first n records of a page buffer in place.
void SortPage(unsigned char* page, std::size_t n) {
  std::vector<const unsigned char*> order(n);
  for (std::size_t i = 0; i < n; ++i) order[i] = page + i * g_sort.recBytes;
  std::sort(order.begin(), order.end(), Less);
  std::vector<unsigned char> copy(n * g_sort.recBytes);
  for (std::size_t i = 0; i < n; ++i)
    std::memcpy(copy.data() + i * g_sort.recBytes, order[i], g_sort.recBytes);
  std::memcpy(page, copy.data(), copy.size());
}

std::size_t RecordsInPage(std::int64_t page) {
  std::int64_t first = page * static_cast<std::int64_t>(g_sort.plan.perPage);
  std::int64_t left = g_sort.count - first;
  return static_cast<std::size_t>(
      std::min<std::int64_t>(left, static_cast<std::int64_t>(g_sort.plan.perPage)));
}

// Streams records of one region in position order, one page at a time.
struct Reader {
  std::int64_t pos = 0, end = 0, loaded = -1;
  std::vector<unsigned char> page;
  const unsigned char* At(int region) {
    std::int64_t p = pos / static_cast<std::int64_t>(g_sort.plan.perPage);
    if (p != loaded) {
      if (!ReadPage(region, p, page.data())) return nullptr;
      loaded = p;
    }
    return page.data() +
           static_cast<std::size_t>(pos % static_cast<std::int64_t>(g_sort.plan.perPage)) *
               g_sort.recBytes;
  }
};

// Bottom-up merge of sorted runs of `width` pages from one region into the other, with
// three pages in memory: one per input run and one for the output.
bool MergePass(std::int64_t width) {
  int src = g_sort.region, dst = 1 - src;
  std::int64_t per = static_cast<std::int64_t>(g_sort.plan.perPage);
  Reader a, b;
  a.page.resize(g_sort.pageBytes);
  b.page.resize(g_sort.pageBytes);
  std::vector<unsigned char> out(g_sort.pageBytes, 0);
  std::int64_t outPos = 0;
  auto emit = [&](const unsigned char* rec) {
    std::size_t slot = static_cast<std::size_t>(outPos % per);
    std::memcpy(out.data() + slot * g_sort.recBytes, rec, g_sort.recBytes);
    ++outPos;
    if (outPos % per == 0 || outPos == g_sort.count) {
      if (!WritePage(dst, (outPos - 1) / per, out.data())) return false;
      std::fill(out.begin(), out.end(), 0);
    }
    return true;
  };
  for (std::int64_t start = 0; start < g_sort.count; start += 2 * width * per) {
    a.pos = start;
    a.end = std::min(g_sort.count, start + width * per);
    b.pos = a.end;
    b.end = std::min(g_sort.count, start + 2 * width * per);
    a.loaded = b.loaded = -1;
    while (a.pos < a.end || b.pos < b.end) {
      const unsigned char* ra = a.pos < a.end ? a.At(src) : nullptr;
      if (a.pos < a.end && ra == nullptr) return false;
      const unsigned char* rb = b.pos < b.end ? b.At(src) : nullptr;
      if (b.pos < b.end && rb == nullptr) return false;
      bool takeA = rb == nullptr || (ra != nullptr && !Less(rb, ra));
      if (!emit(takeA ? ra : rb)) return false;
      ++(takeA ? a.pos : b.pos);
    }
  }
  g_sort.region = dst;
  return true;
}

}  // namespace

void SetSortMemory(std::size_t bytes) { g_sortMemory = bytes == 0 ? kDefaultSortMemory : bytes; }
bool LastBuildSpilled() { return g_lastSpilled; }
bool SortSpilled() { return g_sort.spill; }

bool PlanSortStorage(std::size_t freeMemory, int keyLength, SortPlan* plan) {
  SortPlan p;
  p.recordBytes = static_cast<std::size_t>(keyLength) + 7;
  std::size_t reserve = 2 * p.recordBytes + 2000;
  std::size_t amount = freeMemory > reserve ? freeMemory - reserve : 0;
  p.pagesInMemory = std::max<std::size_t>(amount / 65536 + 1, 3);
  p.pageBlocks = amount / kBlock / p.pagesInMemory;
  if (p.pageBlocks > 20) p.pageBlocks -= p.pageBlocks % 4;
  while (p.pageBlocks * kBlock > 65520) p.pageBlocks -= 4;
  p.perPage = p.pageBlocks * kBlock / p.recordBytes;
  *plan = p;
  return p.perPage >= 1;
}

bool SortOpen(int keyLength, std::int64_t count, const std::string& indexName) {
  SortClose();
  g_lastSpilled = false;
  g_sort.keyLength = keyLength;
  g_sort.sortBytes = static_cast<std::size_t>(keyLength) + 2;
  g_sort.recBytes = static_cast<std::size_t>(keyLength) + 7;
  g_sort.count = count;
  g_sort.added = 0;
  g_sort.indexName = indexName;
  if (!PlanSortStorage(g_sortMemory, keyLength, &g_sort.plan)) {
    Fail(kErrNoMemory, "Insufficient memory to sort keys: [Index_On]");
    return false;
  }
  g_sort.pageBytes = g_sort.plan.pageBlocks * kBlock;
  std::int64_t per = static_cast<std::int64_t>(g_sort.plan.perPage);
  g_sort.pages = (count + per - 1) / per;
  g_sort.spill = g_sort.pages > static_cast<std::int64_t>(g_sort.plan.pagesInMemory);
  try {
    if (g_sort.spill) {
      g_sort.fill.assign(g_sort.pageBytes, 0);
    } else {
      g_sort.records.resize(static_cast<std::size_t>(count) * g_sort.recBytes);
      g_sort.sorted.reserve(static_cast<std::size_t>(count));
      g_sort.consecutive = true;
    }
  } catch (const std::bad_alloc&) {
    SortClose();
    Fail(kErrNoMemory, "Insufficient memory to sort keys: " + indexName);
    return false;
  }
  return true;
}

bool SortAdd(std::int32_t recNo, const unsigned char* key) {
  if (g_sort.added >= g_sort.count) {
    Fail(kErrInternal, "Sequence Number greater than Max");
    return false;
  }
  unsigned char* rec;
  std::int64_t per = static_cast<std::int64_t>(g_sort.plan.perPage);
  if (g_sort.spill)
    rec = g_sort.fill.data() + static_cast<std::size_t>(g_sort.added % per) * g_sort.recBytes;
  else
    rec = g_sort.records.data() + static_cast<std::size_t>(g_sort.added) * g_sort.recBytes;
  if (recNo != g_sort.added + 1) g_sort.consecutive = false;
  std::uint32_t n = static_cast<std::uint32_t>(recNo);
  rec[0] = static_cast<unsigned char>(n);
  rec[1] = static_cast<unsigned char>(n >> 8);
  rec[2] = static_cast<unsigned char>(n >> 16);
  rec[3] = static_cast<unsigned char>(n >> 24);
  rec[4] = static_cast<unsigned char>(g_sort.sortBytes);
  std::memcpy(rec + 5, key, static_cast<std::size_t>(g_sort.keyLength));
  rec[5 + g_sort.keyLength] = static_cast<unsigned char>(n >> 8);
  rec[6 + g_sort.keyLength] = static_cast<unsigned char>(n);
  ++g_sort.added;
  if (g_sort.spill && (g_sort.added % per == 0 || g_sort.added == g_sort.count)) {
    std::int64_t page = (g_sort.added - 1) / per;
    SortPage(g_sort.fill.data(), RecordsInPage(page));
    if (!WritePage(0, page, g_sort.fill.data())) return false;
    std::fill(g_sort.fill.begin(), g_sort.fill.end(), 0);
  }
  return true;
}

bool SortRun() {
  if (!g_sort.spill) {
    try {
      g_sort.sorted.assign(static_cast<std::size_t>(g_sort.added), 0);
      if (!g_sort.consecutive || g_sort.keyLength > 16)
        CompareSort();
      else if (g_sort.keyLength <= 8)
        RadixSort<1>();
      else
        RadixSort<2>();
    } catch (const std::bad_alloc&) {
      Fail(kErrNoMemory, "Insufficient memory to sort keys: " + g_sort.indexName);
      return false;
    }
    return true;
  }
  g_sort.region = 0;
  for (std::int64_t width = 1; width < g_sort.pages; width *= 2)
    if (!MergePass(width)) return false;
  try {
    g_sort.resident.assign(g_sort.plan.pagesInMemory, Storage::Resident());
    for (Storage::Resident& r : g_sort.resident) r.bytes.resize(g_sort.pageBytes);
  } catch (const std::bad_alloc&) {
    Fail(kErrNoMemory, "Insufficient memory to sort keys: " + g_sort.indexName);
    return false;
  }
  return true;
}

const unsigned char* SortedRecords(const std::uint32_t** order, std::size_t* stride) {
  *stride = g_sort.recBytes;
  *order = g_sort.sorted.data();
  bool ready = !g_sort.spill && g_sort.sorted.size() == static_cast<std::size_t>(g_sort.added);
  return ready && g_sort.added > 0 ? g_sort.records.data() : nullptr;
}

bool SortFetch(std::int64_t position, std::int32_t* recNo, unsigned char* key) {
  if (position < 1) {
    Fail(kErrInternal, "Sequence Number less than 0");
    return false;
  }
  if (position > g_sort.added) {
    Fail(kErrInternal, "Sequence Number greater than Max");
    return false;
  }
  const unsigned char* rec;
  if (!g_sort.spill) {
    rec = g_sort.records.data() +
          static_cast<std::size_t>(g_sort.sorted[static_cast<std::size_t>(position - 1)]) *
              g_sort.recBytes;
  } else {
    std::int64_t per = static_cast<std::int64_t>(g_sort.plan.perPage);
    std::int64_t page = (position - 1) / per;
    Storage::Resident* slot = nullptr;
    for (Storage::Resident& r : g_sort.resident)
      if (r.page == page) slot = &r;
    if (slot == nullptr) {
      slot = &g_sort.resident[0];
      for (Storage::Resident& r : g_sort.resident)
        if (r.used < slot->used) slot = &r;
      slot->page = -1;
      if (!ReadPage(g_sort.region, page, slot->bytes.data())) return false;
      slot->page = page;
    }
    slot->used = ++g_sort.clock;
    rec = slot->bytes.data() + static_cast<std::size_t>((position - 1) % per) * g_sort.recBytes;
  }
  *recNo = static_cast<std::int32_t>(RecNoOf(rec));
  std::memcpy(key, rec + 5, static_cast<std::size_t>(g_sort.keyLength));
  return true;
}

void SortClose() {
  if (g_sort.handle >= 0) {
    platform::FileClose(g_sort.handle);
    // A work file that cannot be erased is harmless: the next build recreates it.
    platform::FileErase(kSortWorkFile);
  }
  g_sort = Storage();
}

// ---- the tree build ----

using namespace index_detail;

namespace {

// The fields each named key maker reads (SetKeyFields).
std::vector<std::pair<KeyMaker, std::vector<std::string>>> g_keyFields;

// The file a build writes beside its index: the last character of the extension becomes
// "~" ("FLIGHT.IND" gives "FLIGHT.IN~").
std::string BuildNameOf(const std::string& name) {
  std::size_t dot = name.find_last_of('.');
  std::size_t slash = name.find_last_of(":\\/");
  if (dot == std::string::npos || (slash != std::string::npos && dot < slash)) return name + ".~";
  if (dot + 1 == name.size()) return name + "~";
  return name.substr(0, name.size() - 1) + "~";
}

// Nodes go to the file in batches of about 1 MiB: a batch is put in node-number order and
// each run of consecutive numbers is written with one call. The build hands nodes out a
// subtree at a time, so a batch holds few runs, and the whole tree is never in memory.
struct BatchWriter {
  int handle = -1;
  int nodeSize = 0;
  int keyLen = 0;
  std::size_t capacity = 0;  // nodes a batch holds
  std::vector<unsigned char> nodes, sorted;
  std::vector<std::int32_t> numbers;
  std::vector<std::uint32_t> order;
  int error = 0;

  bool Init(int h, int size, int key) {
    handle = h;
    nodeSize = size;
    keyLen = key;
    capacity = (std::size_t(1) << 20) / static_cast<std::size_t>(size);
    try {
      nodes.resize(capacity * size);
      sorted.resize(capacity * size);
      numbers.reserve(capacity);
      order.reserve(capacity);
    } catch (const std::bad_alloc&) {
      return false;
    }
    return true;
  }
  bool Put(const Node& n, const unsigned char* key) {
    unsigned char* b = nodes.data() + numbers.size() * nodeSize;
    Put32(b + kNodeRecNoAt, n.recNo);
    Put32(b + kNodeOwnAt, n.own);
    Put32(b + kNodeRightAt, n.right);
    Put32(b + kNodeLeftAt, n.left);
    Put32(b + kNodeParentAt, n.parent);
    b[kNodeKeyLengthAt] = static_cast<unsigned char>(keyLen);
    std::memcpy(b + kNodeKeyAt, key, static_cast<std::size_t>(keyLen));
    numbers.push_back(n.own);
    return numbers.size() < capacity || Flush();
  }
  bool Flush() {
    std::size_t count = numbers.size();
    order.resize(count);
    for (std::size_t i = 0; i < count; ++i) order[i] = static_cast<std::uint32_t>(i);
    std::sort(order.begin(), order.end(),
              [this](std::uint32_t a, std::uint32_t b) { return numbers[a] < numbers[b]; });
    for (std::size_t i = 0; i < count; ++i)
      std::memcpy(sorted.data() + i * nodeSize, nodes.data() + order[i] * nodeSize,
                  static_cast<std::size_t>(nodeSize));
    for (std::size_t at = 0; at < count;) {
      std::size_t end = at + 1;
      while (end < count && numbers[order[end]] == numbers[order[end - 1]] + 1) ++end;
      std::size_t len = (end - at) * nodeSize, written = 0;
      error =
          platform::FileWriteAt(handle, static_cast<std::int64_t>(numbers[order[at]]) * nodeSize,
                                sorted.data() + at * nodeSize, len, &written);
      if (error == 0 && written != len) error = platform::kDosWriteError;
      if (error != 0) return false;
      at = end;
    }
    numbers.clear();
    return true;
  }
};

bool KeysEqual(const unsigned char* a, const unsigned char* b, std::size_t n) {
  for (; n >= 8; n -= 8, a += 8, b += 8) {
    std::uint64_t x, y;
    std::memcpy(&x, a, 8);
    std::memcpy(&y, b, 8);
    if (x != y) return false;
  }
  for (; n > 0; --n, ++a, ++b)
    if (*a != *b) return false;
  return true;
}

bool SortFailure(const std::string& name) {
  RaiseStoreError(kErrInternal, "Failure during key sort for " + name + ". [Index_On]");
  return false;
}

// Reads every record's key, sorts them and writes the balanced tree: a run of equal keys
// hangs in the right subtree of the node that starts it.
bool SortAndBuild(Order& o, KeyMaker keyMaker, const std::string& name) {
  std::int32_t count = TRecCount();
  if (!SortOpen(o.keyLen, count, name)) return SortFailure(name);
  // Only the fields the key is made of are converted, when the key maker named them.
  std::vector<int> fields;
  bool some = false;
  if (TableSlots.FieldNumber != nullptr && TableSlots.GoRecordFields != nullptr) {
    for (const auto& entry : g_keyFields) {
      if (entry.first != keyMaker) continue;
      some = true;
      for (const std::string& f : entry.second) {
        int number = TableSlots.FieldNumber(f);
        if (number < 0) some = false;
        fields.push_back(number);
      }
    }
  }
  std::int32_t loaded = 0;
  // The table is left on a record converted whole, as any move leaves it.
  auto convertWhole = [&] {
    if (!some || loaded == 0) return;
    int code = ErrorCode;
    std::string text = ErrorText;
    TGoRecord(loaded);
    if (code != 0) {
      ErrorCode = code;
      ErrorText = text;
    }
  };
  for (std::int32_t n = 1; n <= count; ++n) {
    if (some)
      TableSlots.GoRecordFields(n, fields.data(), static_cast<int>(fields.size()));
    else
      TGoRecord(n);
    if (ErrorCode != 0) return SortFailure(name);
    loaded = n;
    std::string key = keyMaker();
    if (static_cast<int>(key.size()) != o.keyLen) {
      RaiseStoreError(kErrInvalidSize, KeyLengthText(o.keyLen, key));
      convertWhole();
      return SortFailure(name);
    }
    if (!SortAdd(n, reinterpret_cast<const unsigned char*>(key.data()))) {
      convertWhole();
      return SortFailure(name);
    }
  }
  convertWhole();
  if (ErrorCode != 0) return SortFailure(name);
  if (!SortRun()) return SortFailure(name);

  // In memory the sorted records are read in place; through the work file they are fetched.
  std::size_t stride = 0;
  const std::uint32_t* order = nullptr;
  const unsigned char* sorted = SortedRecords(&order, &stride);
  unsigned char fetched[kMaxKeyLength];
  auto fetch = [&](std::int64_t p, std::int32_t* recNo, const unsigned char** key) {
    if (sorted == nullptr || p < 1 || p > count) {
      *key = fetched;
      return SortFetch(p, recNo, fetched);
    }
    const unsigned char* r = sorted + order[p - 1] * stride;
    *recNo = Get32(r);
    *key = r + 5;
    return true;
  };

  // First position of the run of equal keys that each position belongs to: through the
  // work file a table of them; in memory the run's start is searched for in the sorted keys.
  std::vector<std::int32_t> runStart;
  BatchWriter w;
  bool writerReady = w.Init(o.handle, o.nodeSize, o.keyLen);
  try {
    if (writerReady && sorted == nullptr) runStart.resize(static_cast<std::size_t>(count) + 1);
  } catch (const std::bad_alloc&) {
    writerReady = false;
  }
  if (!writerReady) {
    RaiseStoreError(kErrNoMemory, "Insufficient memory to sort keys: " + name);
    return SortFailure(name);
  }
  const std::size_t keyBytes = static_cast<std::size_t>(o.keyLen);
  auto keyAt = [&](std::int32_t p) { return sorted + order[p - 1] * stride + 5; };
  auto firstOfRun = [&](std::int32_t lo, std::int32_t mid) {
    if (sorted == nullptr) return runStart[static_cast<std::size_t>(mid)];
    const unsigned char* k = keyAt(mid);
    std::int32_t a = lo, b = mid;  // the first position in lo..mid holding k
    while (a < b) {
      std::int32_t m = a + (b - a) / 2;
      if (KeysEqual(keyAt(m), k, keyBytes))
        b = m;
      else
        a = m + 1;
    }
    return a;
  };
  if (sorted == nullptr) {
    const std::size_t keyLen = static_cast<std::size_t>(o.keyLen);
    unsigned char prev[kMaxKeyLength];
    std::int32_t rec = 0;
    for (std::int32_t p = 1; p <= count; ++p) {
      const unsigned char* key;
      if (!fetch(p, &rec, &key)) return SortFailure(name);
      bool same = p > 1 && KeysEqual(prev, key, keyLen);
      runStart[static_cast<std::size_t>(p)] = same ? runStart[static_cast<std::size_t>(p) - 1] : p;
      std::memcpy(prev, key, keyLen);
    }
  }
  struct Range {
    std::int32_t lo, hi, node, parent;
  };
  std::vector<Range> stack;
  stack.reserve(64);
  stack.push_back({1, count, 1, 0});
  std::int32_t counter = 1;
  while (!stack.empty()) {
    Range r = stack.back();
    stack.pop_back();
    if (r.lo > r.hi) continue;
    std::int32_t mid = r.lo + (r.hi - r.lo) / 2;
    // Back to the first of a run of equal keys, but not below lo.
    std::int32_t start = firstOfRun(r.lo, mid);
    mid = start > r.lo ? start : r.lo;
    Node n;
    n.own = r.node;
    n.parent = r.parent;
    n.left = mid - 1 < r.lo ? 0 : ++counter;
    n.right = mid + 1 > r.hi ? 0 : ++counter;
    const unsigned char* key;
    if (!fetch(mid, &n.recNo, &key)) return SortFailure(name);
    if (!w.Put(n, key)) break;
    TTick();
    // Left before right, as the recursion numbers them; an empty side is not pushed.
    if (n.right != 0) stack.push_back({mid + 1, r.hi, n.right, r.node});
    if (n.left != 0) stack.push_back({r.lo, mid - 1, n.left, r.node});
  }
  if (w.error == 0) w.Flush();
  if (w.error != 0) {
    RaiseStoreError(w.error, "Error writing index file: " + name + ". [Index_On]");
    return SortFailure(name);
  }
  std::int32_t first = 0, last = 0;
  const unsigned char* key;
  if (!fetch(1, &first, &key) || !fetch(count, &last, &key)) return SortFailure(name);
  SortClose();
  o.nodeCount = static_cast<std::int64_t>(count) + 1;
  SetHdrFirst(o, first);
  SetHdrLast(o, last);
  return true;
}

bool WriteHeaderRecord(Order& o, const std::string& name, bool whole) {
  std::vector<unsigned char> rec(whole ? static_cast<std::size_t>(o.nodeSize) : kIndexHeaderBytes,
                                 0);
  std::memcpy(rec.data(), o.header, kIndexHeaderBytes);
  std::size_t written = 0;
  int e = platform::FileWriteAt(o.handle, 0, rec.data(), rec.size(), &written);
  if (e != 0 || written != rec.size()) {
    RaiseStoreError(e != 0 ? e : platform::kDosWriteError, "Error writing index file: " + name);
    return false;
  }
  return true;
}

bool WriteSingleNode(Order& o, const Node& n, const std::string& name) {
  std::vector<unsigned char> buf(static_cast<std::size_t>(o.nodeSize), 0);
  Encode(o, n, buf.data());
  std::size_t written = 0;
  int e = platform::FileWriteAt(o.handle, o.nodeSize, buf.data(), buf.size(), &written);
  if (e != 0 || written != buf.size()) {
    RaiseStoreError(e != 0 ? e : platform::kDosWriteError, "Error writing index file: " + name);
    return false;
  }
  o.nodeCount = 2;
  return true;
}

}  // namespace

void SetKeyFields(KeyMaker keyMaker, std::vector<std::string> fields) {
  for (std::size_t i = 0; i < g_keyFields.size(); ++i) {
    if (g_keyFields[i].first == keyMaker) {
      g_keyFields.erase(g_keyFields.begin() + static_cast<std::ptrdiff_t>(i));
      break;
    }
  }
  if (!fields.empty()) g_keyFields.emplace_back(keyMaker, std::move(fields));
}

void Index_On(KeyMaker keyMaker, std::string_view name) {
  InitIndexEngine();
  ClearError();
  if (platform::TrimBlanksRight(name).empty()) {
    RaiseStoreError(kErrInvalidParameter, "Index filename not specified. [Index_On]");
    return;
  }
  std::string file = WithExtension(name);
  if (!TableOpen()) {
    RaiseStoreError(kErrNoDatabase,
                    "Database not open attempting to index to " + file + ". [Index_On]");
    return;
  }
  if (keyMaker == nullptr) {
    RaiseStoreError(kErrInvalidParameter,
                    "Attempt to open index with NIL KeyMaker. [SET_INDEX_TO]");
    return;
  }
  std::string first = keyMaker();
  if (first.empty() || first.size() > static_cast<std::size_t>(kMaxKeyLength)) {
    RaiseStoreError(kErrInvalidSize, KeyLengthText(first.empty() ? 1 : kMaxKeyLength, first));
    return;
  }
  CloseIndexes();
  if (ErrorCode != 0) return;
  int keyLen = static_cast<int>(first.size());

  Order& o = Ord(1);
  o = Order();
  o.name = file;
  o.keyLen = keyLen;
  o.nodeSize = keyLen + kNodeFixedBytes;
  o.keyMaker = keyMaker;
  SetBof(o, true);
  SetEof(o, true);
  int h = -1;
  const std::string buildFile = BuildNameOf(file);
  if (int e = platform::FileCreate(buildFile, &h)) {
    ReleaseOrder(1);
    RaiseStoreError(e, "Error creating index file: " + file);
    return;
  }
  o.handle = h;
  o.open = true;
  o.building = true;
  o.nodeCount = 1;
  g_building.active = true;
  g_building.name = buildFile;
  g_building.target = file;
  g_building.area = AreaNo();
  g_building.handle = h;
  try {
    CurArea().cache.assign(kCachedNodes + 1, Node());
  } catch (const std::bad_alloc&) {
  }
  o.header[kSignatureAt] = kSignature0;
  o.header[kSignatureAt + 1] = kSignature1;
  o.header[kHdrKeyLengthAt] = static_cast<unsigned char>(keyLen);
  std::int32_t count = TRecCount();
  SetHdrCount(o, count);
  bool ok = WriteHeaderRecord(o, file, true);
  if (ok && count == 0) {
    Node root;
    root.own = 1;
    ok = WriteSingleNode(o, root, file);
  } else if (ok && count == 1) {
    TGoRecord(1);
    ok = ErrorCode == 0;
    std::string key;
    if (ok) {
      key = keyMaker();
      if (static_cast<int>(key.size()) != keyLen) {
        RaiseStoreError(kErrInvalidSize, KeyLengthText(keyLen, key));
        ok = false;
      }
    }
    if (ok) {
      Node n;
      n.recNo = 1;
      n.own = 1;
      std::memcpy(n.key, key.data(), key.size());
      ok = WriteSingleNode(o, n, file);
      if (ok) {
        SetHdrFirst(o, 1);
        SetHdrLast(o, 1);
      }
    }
  } else if (ok) {
    ok = SortAndBuild(o, keyMaker, file);
    SortClose();
  }
  if (ok) {
    SetBof(o, HdrFirst(o) == 0);
    SetEof(o, HdrLast(o) == 0);
    ok = WriteHeaderRecord(o, file, false);
  }
  if (ok && platform::FileCommit(o.handle) != 0) {
    RaiseStoreError(kErrDuplicateHandle, "Error writing index file: " + file);
    ok = false;
  }
  if (ok) {
    CloseOrder(1);
    ok = ErrorCode == 0;
    g_building.handle = -1;
  }
  if (ok) {
    // The finished file takes the index's place in one step: a reader finds the old index
    // or the new one, never a file half built.
    if (int e = platform::FileReplace(buildFile, file)) {
      RaiseStoreError(e, "Error writing index file: " + file);
      ok = false;
    }
  }
  if (ok) {
    SET_INDEX_TO(keyMaker, file, 1);
    ok = ErrorCode == 0;
  }
  if (ok) {
    std::int64_t steps = 0;
    while (!TIsVisible() && !IndexEof() && ErrorCode == 0) {
      std::int32_t before = Ord(1).cursor.own;
      std::int32_t rec = NextRecOf(1);
      if (ErrorCode != 0 || Ord(1).cursor.own == before) break;
      TGoRecord(rec);
      if (!Bounded(Ord(1), &steps, 525)) break;
    }
    ok = ErrorCode == 0;
  }
  if (ok) SaveCurrentKeys();
  if (ok && ErrorCode == 0) {
    g_building = Building();
    return;
  }
  int code = ErrorCode;
  std::string text = ErrorText;
  AbandonBuild();
  ErrorCode = code;
  ErrorText = text;
}

}  // namespace store
