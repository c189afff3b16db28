// The sort storage of the index build: one array of sort records (record number, key, and
// two bytes of the record number, bits 8-15 then 0-7), kept in memory pages. When the table
// has more records than the pages in memory hold, pages go through the work file
// "843~~567.$$$" (128-byte blocks) and the array is merge-sorted page by page.
//
// Used by Index_On only. Failures raise their own error (code and text) and answer false;
// the caller then reports the build's final error.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

namespace store {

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
// After SortRun, when the storage stayed in memory: the sort records in arrival order,
// `*stride` bytes apart, each the record number (4 bytes, little-endian), the length byte
// and the sort string (the key first), and in `*order` their arrival indexes in sorted
// order. nullptr when they went through the work file.
const unsigned char* SortedRecords(const std::uint32_t** order, std::size_t* stride);
// Deletes the work file when it was created and releases the pages.
void SortClose();
bool SortSpilled();

}  // namespace store
