// The sort storage of the index build. In memory, keys of up to 16 bytes are items of the
// key packed in one or two words and the record number, sorted in place; longer keys are
// sort records (record number, key, and two bytes of the record number, bits 8-15 then
// 0-7). When the table has more records than the pages in memory hold, sort records go
// through the work file "843~~567.$$$" (128-byte blocks) in pages and are merge-sorted page
// by page.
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
// Deletes the work file when it was created and releases the pages.
void SortClose();
bool SortSpilled();

}  // namespace store
