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

// Keys of up to 16 bytes sort in memory as items: the key in one or two words, its bytes
// from the top down (zeros past the key), and the tie, which orders equal keys as the sort
// string's two record-number bytes and then the record number do: the low 16 bits, then
// the high 16 bits with the sign flipped. No two records share a tie, so the items sort
// in place, in any order of moves.
#pragma pack(push, 4)
template <int Words>
struct Item {
  std::uint64_t key[Words];
  std::uint32_t tie;
};
#pragma pack(pop)
static_assert(sizeof(Item<1>) == 12 && sizeof(Item<2>) == 20);

constexpr int kMaxItemKey = 16;

std::uint32_t TieOf(std::int32_t recNo) {
  std::uint32_t n = static_cast<std::uint32_t>(recNo);
  return n << 16 | ((n >> 16) ^ 0x8000u);
}

std::int32_t RecNoOfTie(std::uint32_t tie) {
  return static_cast<std::int32_t>(((tie & 0xFFFFu) ^ 0x8000u) << 16 | tie >> 16);
}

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

  // In memory, keys of up to 8 or 16 bytes: one array of items, sorted in place.
  int words = 0;  // 1 or 2 when the items hold the keys
  std::vector<Item<1>> items1;
  std::vector<Item<2>> items2;

  // In memory, longer keys: the records in arrival order and their sorted order (arrival
  // indexes).
  std::vector<unsigned char> records;
  std::vector<std::uint32_t> sorted;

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

template <int Words>
std::vector<Item<Words>>& Items() {
  if constexpr (Words == 1)
    return g_sort.items1;
  else
    return g_sort.items2;
}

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

// The first `n` bytes (at most 8) of a packed word.
void Unpack(std::uint64_t w, unsigned char* s, std::size_t n) {
  if (n == 8) {
    if (std::endian::native == std::endian::little) w = __builtin_bswap64(w);
    std::memcpy(s, &w, 8);
    return;
  }
  for (std::size_t i = 0; i < n; ++i) s[i] = static_cast<unsigned char>(w >> (56 - 8 * i));
}

// Sorts the records by comparisons: keys longer than the items hold.
void CompareSort() {
  struct Entry {
    std::uint64_t prefix;  // the sort string's first 8 bytes
    std::uint32_t index;
  };
  std::vector<Entry> entries(static_cast<std::size_t>(g_sort.added));
  const unsigned char* base = g_sort.records.data();
  std::size_t rb = g_sort.recBytes;
  for (std::size_t i = 0; i < entries.size(); ++i)
    entries[i] = {Pack(SortString(base + i * rb), 8), static_cast<std::uint32_t>(i)};
  std::size_t tail = g_sort.sortBytes - 8;
  std::sort(entries.begin(), entries.end(), [&](const Entry& x, const Entry& y) {
    if (x.prefix != y.prefix) return x.prefix < y.prefix;
    const unsigned char* a = base + x.index * rb;
    const unsigned char* b = base + y.index * rb;
    int c = std::memcmp(a + 13, b + 13, tail);
    if (c != 0) return c < 0;
    return static_cast<std::int32_t>(RecNoOf(a)) < static_cast<std::int32_t>(RecNoOf(b));
  });
  for (std::size_t i = 0; i < entries.size(); ++i) g_sort.sorted[i] = entries[i].index;
}

template <int Words>
bool ItemLess(const Item<Words>& x, const Item<Words>& y) {
  for (int w = 0; w < Words; ++w)
    if (x.key[w] != y.key[w]) return x.key[w] < y.key[w];
  return x.tie < y.tie;
}

// One byte of an item: of key word `word` (the tie when word is Words), `shift` bits up.
struct Digit {
  int word;
  int shift;
};

template <int Words>
unsigned DigitOf(const Item<Words>& it, Digit d) {
  std::uint64_t v = d.word < Words ? it.key[d.word] : it.tie;
  return static_cast<unsigned>(v >> d.shift) & 0xFF;
}

// Buckets of up to kSmallBucket items are sorted through a buffer of that many, least
// significant digit first: a pass a digit, each streaming through memory that the cache
// holds.
constexpr std::size_t kSmallBucket = 16384;

template <int Words>
void SmallBucketSort(Item<Words>* a, std::size_t n, const Digit* digits, int levels,
                     Item<Words>* buffer) {
  Item<Words>* from = a;
  Item<Words>* to = buffer;
  for (int l = levels - 1; l >= 0; --l) {
    const Digit d = digits[l];
    std::uint32_t count[256] = {};
    for (std::size_t i = 0; i < n; ++i) ++count[DigitOf(from[i], d)];
    if (count[DigitOf(from[0], d)] == n) continue;
    std::uint32_t sum = 0;
    for (std::uint32_t& c : count) {
      std::uint32_t k = c;
      c = sum;
      sum += k;
    }
    for (std::size_t i = 0; i < n; ++i) to[count[DigitOf(from[i], d)]++] = from[i];
    std::swap(from, to);
  }
  if (from != a) std::copy(from, from + n, a);
}

// Most significant digit first, in place (an American flag sort): the items go to their
// digit's bucket by cycles of swaps, then each bucket is sorted on the next digit. Small
// buckets go through the buffer, short ones are finished by comparisons.
template <int Words>
void FlagSort(Item<Words>* a, std::size_t n, const Digit* digits, int levels, Item<Words>* buffer) {
  constexpr std::size_t kShort = 24, kCompare = 192;
  while (n > kShort && levels > 0) {
    if (n <= kCompare) {
      std::sort(a, a + n, ItemLess<Words>);
      return;
    }
    if (n <= kSmallBucket && buffer != nullptr) {
      SmallBucketSort(a, n, digits, levels, buffer);
      return;
    }
    const Digit d = digits[0];
    std::uint32_t count[256] = {};
    unsigned low = 255, high = 0;
    for (std::size_t i = 0; i < n; ++i) {
      unsigned v = DigitOf(a[i], d);
      ++count[v];
      low = std::min(low, v);
      high = std::max(high, v);
    }
    ++digits;
    --levels;
    if (low == high) continue;  // every item has this digit
    std::size_t start[256], next[256];
    std::size_t sum = 0;
    for (unsigned v = low; v <= high; ++v) {
      start[v] = next[v] = sum;
      sum += count[v];
    }
    for (unsigned v = low; v <= high; ++v) {
      const std::size_t end = start[v] + count[v];
      while (next[v] < end) {
        Item<Words> it = a[next[v]];
        for (unsigned k = DigitOf(it, d); k != v; k = DigitOf(it, d)) std::swap(it, a[next[k]++]);
        a[next[v]++] = it;
      }
    }
    for (unsigned v = low; v <= high; ++v)
      if (count[v] > 1) FlagSort(a + start[v], count[v], digits, levels, buffer);
    return;
  }
  for (std::size_t i = 1; i < n; ++i) {
    Item<Words> it = a[i];
    std::size_t j = i;
    for (; j > 0 && ItemLess(it, a[j - 1]); --j) a[j] = a[j - 1];
    a[j] = it;
  }
}

// Logbooks come mostly in key order already, flights by date, with some out of place:
// equal dates on both sides of a multiple of 65536 records, flights entered late. The items
// in order stay, moved down over the gaps; the others are put aside, sorted, and merged in
// from the top. An item below the last few kept puts those aside instead (they were above
// their place). False, the items all there but not yet sorted, when more than an eighth are
// out of place.
template <int Words>
bool SortAside(Item<Words>* a, std::size_t n, const Digit* digits, int levels,
               Item<Words>* buffer) {
  constexpr std::size_t kTaken = 4;  // the most kept items one item puts aside
  const std::size_t most = n / 8;
  std::vector<Item<Words>> aside;
  try {
    aside.reserve(most + kTaken);
  } catch (const std::bad_alloc&) {
    return false;
  }
  std::size_t kept = 0;
  for (std::size_t i = 0; i < n; ++i) {
    if (kept == 0 || ItemLess(a[kept - 1], a[i])) {
      a[kept++] = a[i];
      continue;
    }
    std::size_t above = 1;  // kept items above a[i]
    while (above <= kTaken && above < kept && ItemLess(a[i], a[kept - 1 - above])) ++above;
    if (aside.size() + above > most) {
      std::copy(aside.begin(), aside.end(), a + kept);  // back into the gap before i
      return false;
    }
    if (above > kTaken) {
      aside.push_back(a[i]);
    } else {
      aside.insert(aside.end(), a + kept - above, a + kept);
      kept -= above;
      a[kept++] = a[i];
    }
  }
  if (aside.empty()) return true;
  FlagSort(aside.data(), aside.size(), digits, levels, buffer);
  std::size_t from = kept, out = n;
  for (std::size_t j = aside.size(); j > 0;) {
    if (from > 0 && ItemLess(aside[j - 1], a[from - 1]))
      a[--out] = a[--from];
    else
      a[--out] = aside[--j];
  }
  return true;
}

// Sorts the items on the digits of the key and then of the tie, leaving out those that no
// two items differ in: by putting aside the few out of order, else by digits throughout.
template <int Words>
void SortItems() {
  std::vector<Item<Words>>& items = Items<Words>();
  const std::size_t n = static_cast<std::size_t>(g_sort.added);
  if (n < 2) return;
  Item<Words>* a = items.data();
  std::uint64_t differ[Words + 1] = {};
  for (std::size_t i = 1; i < n; ++i) {
    for (int w = 0; w < Words; ++w) differ[w] |= a[i].key[w] ^ a[0].key[w];
    differ[Words] |= a[i].tie ^ a[0].tie;
  }
  Digit digits[8 * Words + 4];
  int levels = 0;
  for (int at = 0; at < g_sort.keyLength; ++at) {
    Digit d{at / 8, 56 - 8 * (at % 8)};
    if ((differ[d.word] >> d.shift & 0xFF) != 0) digits[levels++] = d;
  }
  for (int shift = 24; shift >= 0; shift -= 8)
    if ((differ[Words] >> shift & 0xFF) != 0) digits[levels++] = Digit{Words, shift};
  // The buffer for small buckets; without it they are sorted in place.
  std::vector<Item<Words>> buffer;
  try {
    buffer.resize(std::min(n, kSmallBucket));
  } catch (const std::bad_alloc&) {
  }
  Item<Words>* b = buffer.empty() ? nullptr : buffer.data();
  if (!SortAside(a, n, digits, levels, b)) FlagSort(a, n, digits, levels, b);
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
    } else if (keyLength <= 8) {
      g_sort.words = 1;
      g_sort.items1.resize(static_cast<std::size_t>(count));
    } else if (keyLength <= kMaxItemKey) {
      g_sort.words = 2;
      g_sort.items2.resize(static_cast<std::size_t>(count));
    } else {
      g_sort.records.resize(static_cast<std::size_t>(count) * g_sort.recBytes);
      g_sort.sorted.reserve(static_cast<std::size_t>(count));
    }
  } catch (const std::bad_alloc&) {
    SortClose();
    Fail(kErrNoMemory, "Insufficient memory to sort keys: " + indexName);
    return false;
  }
  return true;
}

namespace {

template <int Words>
void AddItem(std::int32_t recNo, const unsigned char* key) {
  Item<Words>& it = Items<Words>()[static_cast<std::size_t>(g_sort.added)];
  const std::size_t keyLen = static_cast<std::size_t>(g_sort.keyLength);
  for (int w = 0; w < Words; ++w) {
    std::size_t from = static_cast<std::size_t>(w) * 8;
    it.key[w] = from < keyLen ? Pack(key + from, std::min<std::size_t>(8, keyLen - from)) : 0;
  }
  it.tie = TieOf(recNo);
}

}  // namespace

bool SortAdd(std::int32_t recNo, const unsigned char* key) {
  if (g_sort.added >= g_sort.count) {
    Fail(kErrInternal, "Sequence Number greater than Max");
    return false;
  }
  if (g_sort.words == 1) {
    AddItem<1>(recNo, key);
    ++g_sort.added;
    return true;
  }
  if (g_sort.words == 2) {
    AddItem<2>(recNo, key);
    ++g_sort.added;
    return true;
  }
  unsigned char* rec;
  std::int64_t per = static_cast<std::int64_t>(g_sort.plan.perPage);
  if (g_sort.spill)
    rec = g_sort.fill.data() + static_cast<std::size_t>(g_sort.added % per) * g_sort.recBytes;
  else
    rec = g_sort.records.data() + static_cast<std::size_t>(g_sort.added) * g_sort.recBytes;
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
  if (g_sort.words == 1) {
    SortItems<1>();
    return true;
  }
  if (g_sort.words == 2) {
    SortItems<2>();
    return true;
  }
  if (!g_sort.spill) {
    try {
      g_sort.sorted.assign(static_cast<std::size_t>(g_sort.added), 0);
      CompareSort();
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

namespace {

template <int Words>
void FetchItem(std::size_t at, std::int32_t* recNo, unsigned char* key) {
  const Item<Words>& it = Items<Words>()[at];
  *recNo = RecNoOfTie(it.tie);
  const std::size_t keyLen = static_cast<std::size_t>(g_sort.keyLength);
  for (int w = 0; w < Words; ++w) {
    std::size_t from = static_cast<std::size_t>(w) * 8;
    if (from < keyLen) Unpack(it.key[w], key + from, std::min<std::size_t>(8, keyLen - from));
  }
}

}  // namespace

bool SortFetch(std::int64_t position, std::int32_t* recNo, unsigned char* key) {
  if (position < 1) {
    Fail(kErrInternal, "Sequence Number less than 0");
    return false;
  }
  if (position > g_sort.added) {
    Fail(kErrInternal, "Sequence Number greater than Max");
    return false;
  }
  const std::size_t at = static_cast<std::size_t>(position - 1);
  if (g_sort.words == 1) {
    FetchItem<1>(at, recNo, key);
    return true;
  }
  if (g_sort.words == 2) {
    FetchItem<2>(at, recNo, key);
    return true;
  }
  const unsigned char* rec;
  if (!g_sort.spill) {
    rec = g_sort.records.data() + static_cast<std::size_t>(g_sort.sorted[at]) * g_sort.recBytes;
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

// Nodes go to the file in node-number order, through one buffer: each write carries on
// where the last ended.
constexpr std::size_t kWriteBytes = 128 * 1024;
constexpr std::int64_t kTreeTick = 256;  // nodes a turn of the activity mark

struct NodeWriter {
  int handle = -1;
  std::size_t nodeSize = 0;
  std::size_t keyLen = 0;
  std::vector<unsigned char> buffer;
  std::size_t used = 0;
  std::int64_t at = 0;  // the file offset of the buffer's first byte
  int error = 0;

  bool Init(int h, int size, int key) {
    handle = h;
    nodeSize = static_cast<std::size_t>(size);
    keyLen = static_cast<std::size_t>(key);
    at = size;  // node 1 follows the header record
    try {
      buffer.resize(std::max(kWriteBytes / nodeSize, std::size_t(1)) * nodeSize);
    } catch (const std::bad_alloc&) {
      return false;
    }
    return true;
  }
  bool Put(std::int32_t recNo, std::int32_t own, std::int32_t right, std::int32_t left,
           std::int32_t parent, const unsigned char* key) {
    if (at + static_cast<std::int64_t>(used) !=
        static_cast<std::int64_t>(own) * static_cast<std::int64_t>(nodeSize)) {
      error = kErrInternal;  // not the next node in number order: never so
      return false;
    }
    EncodeNode(buffer.data() + used, recNo, own, right, left, parent, key,
               static_cast<int>(keyLen));
    used += nodeSize;
    return used < buffer.size() || Flush();
  }
  bool Flush() {
    if (used == 0) return true;
    std::size_t written = 0;
    error = platform::FileWriteAt(handle, at, buffer.data(), used, &written);
    if (error == 0 && written != used) error = platform::kDosWriteError;
    if (error != 0) return false;
    at += static_cast<std::int64_t>(used);
    used = 0;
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

// The sorted keys as the tree build reads them: the record and key at a sorted position,
// and the first position in lo..mid of the run of equal keys that mid belongs to.
template <int Words>
struct ItemView {
  const Item<Words>* items = Items<Words>().data();
  unsigned char key[kMaxKeyLength] = {};
  bool Fetch(std::int32_t p, std::int32_t* recNo, const unsigned char** k) {
    FetchItem<Words>(static_cast<std::size_t>(p - 1), recNo, key);
    *k = key;
    return true;
  }
  bool Same(std::int32_t p, const Item<Words>& it) const {
    for (int w = 0; w < Words; ++w)
      if (items[p - 1].key[w] != it.key[w]) return false;
    return true;
  }
  // Runs are short: the search gallops back from mid, near it in memory, and then halves
  // the last step.
  std::int32_t FirstOfRun(std::int32_t lo, std::int32_t mid) const {
    const Item<Words>& it = items[mid - 1];
    if (mid == lo || !Same(mid - 1, it)) return mid;
    std::int32_t b = mid - 1;  // b holds the key
    std::int64_t step = 1;
    while (b - step >= lo && Same(static_cast<std::int32_t>(b - step), it)) {
      b -= static_cast<std::int32_t>(step);
      step *= 2;
    }
    std::int32_t a = b - step >= lo ? static_cast<std::int32_t>(b - step + 1) : lo;
    while (a < b) {
      std::int32_t m = a + (b - a) / 2;
      if (Same(m, it))
        b = m;
      else
        a = m + 1;
    }
    return a;
  }
};

struct RecordView {
  const unsigned char* records = g_sort.records.data();
  const std::uint32_t* order = g_sort.sorted.data();
  std::size_t stride = g_sort.recBytes;
  std::size_t keyLen = static_cast<std::size_t>(g_sort.keyLength);
  const unsigned char* At(std::int32_t p) const { return records + order[p - 1] * stride; }
  bool Fetch(std::int32_t p, std::int32_t* recNo, const unsigned char** k) {
    *recNo = Get32(At(p));
    *k = At(p) + 5;
    return true;
  }
  std::int32_t FirstOfRun(std::int32_t lo, std::int32_t mid) const {
    const unsigned char* k = At(mid) + 5;
    std::int32_t a = lo, b = mid;
    while (a < b) {
      std::int32_t m = a + (b - a) / 2;
      if (KeysEqual(At(m) + 5, k, keyLen))
        b = m;
      else
        a = m + 1;
    }
    return a;
  }
};

// Through the work file: the keys are fetched, and the run starts are a table made in one
// walk over the sorted records.
struct SpillView {
  std::vector<std::int32_t> runStart;
  unsigned char key[kMaxKeyLength] = {};
  bool Init(std::int32_t count) {
    try {
      runStart.resize(static_cast<std::size_t>(count) + 1);
    } catch (const std::bad_alloc&) {
      return false;
    }
    return true;
  }
  bool Walk(std::int32_t count) {
    const std::size_t keyLen = static_cast<std::size_t>(g_sort.keyLength);
    unsigned char prev[kMaxKeyLength];
    std::int32_t rec = 0;
    for (std::int32_t p = 1; p <= count; ++p) {
      if (!SortFetch(p, &rec, key)) return false;
      bool same = p > 1 && KeysEqual(prev, key, keyLen);
      runStart[static_cast<std::size_t>(p)] = same ? runStart[static_cast<std::size_t>(p) - 1] : p;
      std::memcpy(prev, key, keyLen);
    }
    return true;
  }
  bool Fetch(std::int32_t p, std::int32_t* recNo, const unsigned char** k) {
    *k = key;
    return SortFetch(p, recNo, key);
  }
  std::int32_t FirstOfRun(std::int32_t, std::int32_t mid) const {
    return runStart[static_cast<std::size_t>(mid)];
  }
};

// The balanced tree over sorted positions 1..count: the root of lo..hi is the middle,
// moved back to the first of its run of equal keys but not below lo, so a run hangs in the
// right subtree of the node that starts it. Nodes are numbered as a walk that places a
// node and then its left subtree before its right one numbers them, children when their
// parent is placed, left before right. The walk here places them in that very number order:
// a node's children are written when the node is taken off the stack, and the numbers its
// subtrees use follow from their sizes.
template <class View>
bool WriteTree(View& v, Order& o, std::int32_t count, const std::string& name) {
  NodeWriter w;
  if (!w.Init(o.handle, o.nodeSize, o.keyLen)) {
    RaiseStoreError(kErrNoMemory, "Insufficient memory to sort keys: " + name);
    return SortFailure(name);
  }
  struct Pending {
    std::int32_t lo, hi, mid, own, parent, left, right;
    std::int32_t counter;  // the last node number given out once this node is placed
  };
  auto make = [&](std::int32_t lo, std::int32_t hi, std::int32_t own, std::int32_t parent,
                  std::int32_t counter) {
    Pending p{lo, hi, 0, own, parent, 0, 0, counter};
    std::int32_t start = v.FirstOfRun(lo, lo + (hi - lo) / 2);
    p.mid = start > lo ? start : lo;
    p.left = p.mid - 1 < lo ? 0 : ++p.counter;
    p.right = p.mid + 1 > hi ? 0 : ++p.counter;
    return p;
  };
  std::int64_t placed = 0;
  auto emit = [&](const Pending& p) {
    std::int32_t recNo = 0;
    const unsigned char* key = nullptr;
    if (!v.Fetch(p.mid, &recNo, &key)) return false;
    if (placed++ % kTreeTick == 0) TTick();
    return w.Put(recNo, p.own, p.right, p.left, p.parent, key);
  };
  std::vector<Pending> stack;
  bool ok = true;
  try {
    stack.reserve(64);
    Pending root = make(1, count, 1, 0, 1);
    ok = emit(root);
    if (ok && (root.left != 0 || root.right != 0)) stack.push_back(root);
    while (ok && !stack.empty()) {
      Pending p = stack.back();
      stack.pop_back();
      Pending l{}, r{};
      if (p.left != 0) {
        l = make(p.lo, p.mid - 1, p.left, p.own, p.counter);
        ok = emit(l);
      }
      if (ok && p.right != 0) {
        // The left subtree numbers all its nodes but its root before the right child's turn.
        std::int32_t inLeft = p.left != 0 ? p.mid - p.lo - 1 : 0;
        r = make(p.mid + 1, p.hi, p.right, p.own, p.counter + inLeft);
        ok = emit(r);
      }
      if (ok && (r.left != 0 || r.right != 0)) stack.push_back(r);
      if (ok && (l.left != 0 || l.right != 0)) stack.push_back(l);
    }
  } catch (const std::bad_alloc&) {
    RaiseStoreError(kErrNoMemory, "Insufficient memory to sort keys: " + name);
    return SortFailure(name);
  }
  if (ok) ok = w.Flush();
  if (w.error != 0) {
    RaiseStoreError(w.error, "Error writing index file: " + name + ". [Index_On]");
    return SortFailure(name);
  }
  return ok || SortFailure(name);
}

// Reads every record's key, sorts them and writes the tree.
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
  struct Scan {
    KeyMaker keyMaker;
    int keyLen;
    std::int32_t loaded = 0;
    bool failed = false;  // the key or the sort storage failed (raised)
  } scan{keyMaker, o.keyLen};
  auto take = [](std::int32_t n, void* context) {
    Scan& s = *static_cast<Scan*>(context);
    s.loaded = n;
    std::string key = s.keyMaker();
    if (static_cast<int>(key.size()) != s.keyLen) {
      RaiseStoreError(kErrInvalidSize, KeyLengthText(s.keyLen, key));
      s.failed = true;
      return false;
    }
    if (!SortAdd(n, reinterpret_cast<const unsigned char*>(key.data()))) {
      s.failed = true;
      return false;
    }
    return true;
  };
  // The table is left on a record converted whole, as any move leaves it.
  auto convertWhole = [&] {
    if (!some || scan.loaded == 0) return;
    int code = ErrorCode;
    std::string text = ErrorText;
    TGoRecord(scan.loaded);
    if (code != 0) {
      ErrorCode = code;
      ErrorText = text;
    }
  };
  bool scanned =
      some && TableSlots.ScanRecordFields != nullptr &&
      TableSlots.ScanRecordFields(fields.data(), static_cast<int>(fields.size()), take, &scan) == 0;
  if (scanned) {
    if (ErrorCode != 0 && !scan.failed) return SortFailure(name);  // a read failed
  } else {
    for (std::int32_t n = 1; n <= count && !scan.failed; ++n) {
      if (some)
        TableSlots.GoRecordFields(n, fields.data(), static_cast<int>(fields.size()));
      else
        TGoRecord(n);
      if (ErrorCode != 0) return SortFailure(name);
      take(n, &scan);
    }
  }
  convertWhole();
  if (scan.failed || ErrorCode != 0) return SortFailure(name);
  if (!SortRun()) return SortFailure(name);

  bool built;
  if (g_sort.words == 1) {
    ItemView<1> v;
    built = WriteTree(v, o, count, name);
  } else if (g_sort.words == 2) {
    ItemView<2> v;
    built = WriteTree(v, o, count, name);
  } else if (!g_sort.spill) {
    RecordView v;
    built = WriteTree(v, o, count, name);
  } else {
    SpillView v;
    if (!v.Init(count)) {
      RaiseStoreError(kErrNoMemory, "Insufficient memory to sort keys: " + name);
      return SortFailure(name);
    }
    built = v.Walk(count) ? WriteTree(v, o, count, name) : SortFailure(name);
  }
  if (!built) return false;
  std::int32_t first = 0, last = 0;
  unsigned char key[kMaxKeyLength];
  if (!SortFetch(1, &first, key) || !SortFetch(count, &last, key)) return SortFailure(name);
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
  const std::string buildFile = platform::ReplacementNameOf(file);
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
