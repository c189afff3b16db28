// The sort storage of the index build, internal to the store library. In memory, keys of
// up to 16 bytes are items of the key packed in one or two words and the record number,
// sorted in place; longer keys are sort records (record number, key, and two bytes of the
// record number, bits 8-15 then 0-7). When the table has more records than the pages in
// memory hold, sort records go through the work file "843~~567.$$$" (128-byte blocks) in
// pages and are merge-sorted page by page.
//
// The tree build (index_build.cpp) fills it and reads the sorted keys back, straight from
// the items or records while they are in memory; the index engine's exit handler closes it.
// Failures raise their own error (code and text) and answer false; the caller then reports
// the build's final error.
#pragma once

#include <algorithm>
#include <bit>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "platform/bytes.h"

namespace store::index_detail {

struct SortPlan {
  std::size_t recordBytes = 0;    // key length + 7
  std::size_t pageBlocks = 0;     // 128-byte blocks per page
  std::size_t perPage = 0;        // whole sort records per page
  std::size_t pagesInMemory = 0;  // at least 3
};

// The planning figures for `freeMemory` bytes; false when not even one sort record fits
// in a page.
bool PlanSortStorage(std::size_t freeMemory, int keyLength, SortPlan* plan);

// Prepares the storage for `count` records of `keyLength`; `indexName` goes in the texts.
bool SortOpen(int keyLength, std::int64_t count, const std::string& indexName);
// Appends the next sort record.
bool SortAdd(std::int32_t recNo, const unsigned char* key);
// Sorts ascending by key, then by the low 16 bits of the record number, then by the record
// number itself.
bool SortRun();
// Sorted position 1..count: its record number and key (keyLength bytes copied to `key`).
bool SortFetch(std::int64_t position, std::int32_t* recNo, unsigned char* key);
// Deletes the work file when it was created and releases the pages.
void SortClose();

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

// The record number of an item's tie.
inline std::int32_t RecNoOfTie(std::uint32_t tie) {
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

extern Storage g_sort;

template <int Words>
inline std::vector<Item<Words>>& Items() {
  if constexpr (Words == 1)
    return g_sort.items1;
  else
    return g_sort.items2;
}

// The first `n` bytes (at most 8) of a packed word.
inline void Unpack(std::uint64_t w, unsigned char* s, std::size_t n) {
  if (n == 8) {
    if (std::endian::native == std::endian::little) w = __builtin_bswap64(w);
    std::memcpy(s, &w, 8);
    return;
  }
  for (std::size_t i = 0; i < n; ++i) s[i] = static_cast<unsigned char>(w >> (56 - 8 * i));
}

// The item at `at` (0-based, sorted once SortRun has run): its record number and key.
template <int Words>
inline void FetchItem(std::size_t at, std::int32_t* recNo, unsigned char* key) {
  const Item<Words>& it = Items<Words>()[at];
  *recNo = RecNoOfTie(it.tie);
  const std::size_t keyLen = static_cast<std::size_t>(g_sort.keyLength);
  for (int w = 0; w < Words; ++w) {
    std::size_t from = static_cast<std::size_t>(w) * 8;
    if (from < keyLen) Unpack(it.key[w], key + from, std::min<std::size_t>(8, keyLen - from));
  }
}

}  // namespace store::index_detail
