// The sort storage of the index build (index_sort_internal.h): items sorted in place by
// radix passes, longer keys by comparisons, and pages merged through the work file.
#include <algorithm>
#include <bit>
#include <cstring>
#include <new>
#include <string_view>
#include <utility>
#include <vector>

#include "platform/bytes.h"
#include "platform/files.h"
#include "store/core.h"
#include "store/index.h"
#include "store/index_sort_internal.h"

namespace store::index_detail {

Storage g_sort;

namespace {

// DOS's largest free block has no counterpart here; this figure stands in for it.
constexpr std::size_t kDefaultSortMemory = 64u << 20;
constexpr std::size_t kBlock = 128;

std::size_t g_sortMemory = kDefaultSortMemory;
bool g_lastSpilled = false;

std::uint32_t TieOf(std::int32_t recNo) {
  std::uint32_t n = static_cast<std::uint32_t>(recNo);
  return n << 16 | ((n >> 16) ^ 0x8000u);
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

}  // namespace store::index_detail

namespace store {

void SetSortMemory(std::size_t bytes) {
  index_detail::g_sortMemory = bytes == 0 ? index_detail::kDefaultSortMemory : bytes;
}
bool LastBuildSpilled() { return index_detail::g_lastSpilled; }

}  // namespace store
