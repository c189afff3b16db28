#include "store/index_build.h"

#include <algorithm>
#include <bit>
#include <cstring>
#include <new>
#include <vector>

#include "platform/bytes.h"
#include "platform/files.h"
#include "store/core.h"
#include "store/index.h"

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

}  // namespace store
