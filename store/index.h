// The index engine: binary-tree index files (".IND") over the tables of the work areas.
//
// Up to seven index files are open per work area, orders 1 to 7; order 1 is the master
// index that drives navigation. Each file is an unbalanced binary search tree of fixed-size
// nodes with parent links, one node per table record (layout in docs/index_format.md).
// Every node change is written to the file when it is made; the header is rewritten when
// an order is closed. Failures are reported through ErrorCode / ErrorText (store/core.h).
//
// The engine reaches the table engine only through TableSlots and installs its side in
// IndexSlots; both happen in InitIndexEngine, which every operation here runs first.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace store {

inline constexpr int kIndexOrders = 7;
inline constexpr int kMaxKeyLength = 100;
inline constexpr int kNodeFixedBytes = 21;  // node bytes besides the key
inline constexpr int kIndexHeaderBytes = 21;
inline constexpr int kCachedNodes = 256;  // nodes 1..256 of order 1
inline constexpr const char* kSortWorkFile = "843~~567.$$$";

// The key of the current record of the current area, computed from its field variables.
// All keys of one index have the length fixed when it was built.
using KeyMaker = std::string (*)();

// Installs IndexSlots and the exit handler that erases an index whose build did not
// finish; safe to call more than once.
void InitIndexEngine();

// Result of the last FIND.
extern bool Found;

// Opens the index file as `order` (1..7) of the current area; an empty name closes that
// order. Error 222 "Record count mismatch" leaves the index open.
void SET_INDEX_TO(KeyMaker keyMaker, std::string_view name, int order);
// Positions the table on the first visible entry of the master index whose key begins with
// `key` (cut to the key length) and sets Found; otherwise end of file, Found false.
void FIND(std::string_view key);
// Prefix matching for FIND (the state at start; FIND always matches by prefix).
void SetExactOff();
// Closes orders 1..7 of the current area, rewriting each header.
void CloseIndexes();

// Record number of the first / last / next / previous entry of the master index; the
// cursor moves there. Next and prior return the current one again when there is none.
std::int32_t FindFirstRec();
std::int32_t FindLastRec();
std::int32_t FindNextRec();
std::int32_t FindPriorRec();

// The index interface the table engine calls (also reachable through IndexSlots).
bool IndexActive();
bool IndexEof();
bool IndexBof();
void SetIndexBof();
void SyncIndexToRecord();
void IndexAppend();
void ReplaceIndex();
void SaveCurrentKeys();
bool AnyIndexOpen();
// True when a walk from the master index's root to its first or its last entry has taken
// more than kLopsidedWalk steps since it was opened: an index that grew one entry at a time
// at one end (a logbook entered flight by flight) is a long chain, which Index_On builds
// balanced again.
inline constexpr std::int64_t kLopsidedWalk = 1024;
bool IndexLopsided();

// Inserts the current record under `key` into `order` of the current area.
void AppendIndex(std::string_view key, int order);

// Names the fields `keyMaker` reads from the field variables, so that a build converts
// only those of each record for its key (the record it leaves the table on is converted
// whole). Without a call, after one with no fields, or when a name is not a field of the
// table, every field is.
void SetKeyFields(KeyMaker keyMaker, std::vector<std::string> fields);

// Builds the index file over the whole table of the current area and opens it as order 1;
// the table is left on the first visible record in key order. A failed build leaves no
// index file behind.
void Index_On(KeyMaker keyMaker, std::string_view name);

// Pack (store/table.h) of the current table that also takes, as its scan passes them, the
// keys `keyMaker` makes of the records it keeps (converting the fields SetKeyFields named for
// it), so that the Index_On with that key maker that follows builds the index from them
// instead of reading the table again: the index is the one a build from the table writes.
// Opening, closing or writing any table in between, or another area or table, drops them;
// the build then reads the table. Without named fields it is Pack. Its outcome and errors
// are Pack's.
void PackKeepingKeys(KeyMaker keyMaker);

// What an open order looks like, for tests, tools and fuzzing; false when not open.
struct IndexInfo {
  std::string fileName;
  int keyLength = 0;
  int nodeSize = 0;
  std::int64_t nodeCount = 0;  // records in the file, header included
  std::int32_t firstRecNo = 0;
  std::int32_t lastRecNo = 0;
  std::int32_t recordCount = 0;
  bool bof = false;
  bool eof = false;
  std::string storedKey;
  std::int32_t cursorNode = 0;  // -1 while at the end
  std::int32_t cursorRecNo = 0;
  std::string cursorKey;
};
bool GetIndexInfo(int order, IndexInfo* info);

// Sort storage planning: the memory the build may use for its sort pages (the stand-in for
// DOS's largest free block). A small figure makes the build spill pages to the work file.
// 0 restores the default.
void SetSortMemory(std::size_t bytes);
// Whether the last sort of Index_On (tables of two records or more) moved pages through
// the work file.
bool LastBuildSpilled();
// Whether the last Index_On (tables of two records or more) built from the keys of a
// PackKeepingKeys rather than reading the table.
bool LastBuildUsedPackedKeys();

}  // namespace store
