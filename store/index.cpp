// The index engine's state and its public procedures: opening and closing index orders,
// FIND, the moves the table engine calls through IndexSlots, and the upkeep of the open
// orders as records are appended and replaced. The tree's parts live beside it: the node
// block cache (index_node_cache.cpp), node input and output (index_nodes.cpp), the walks
// (index_walks.cpp), deletion (index_delete.cpp), insertion (index_insert.cpp) and the
// build (index_build.cpp over index_sort.cpp).
#include "store/index.h"

#include <cstdlib>
#include <cstring>
#include <new>
#include <string>
#include <vector>

#include "platform/files.h"
#include "platform/text.h"
#include "store/core.h"
#include "store/index_internal.h"
#include "store/index_sort_internal.h"

namespace store {

using namespace index_detail;

// FIND resets this only once a table and the master index are known to be open, so a call refused
// earlier leaves the previous result standing.
bool Found = false;

namespace {

bool g_exactOff = true;
bool g_installed = false;

std::string TFileName() { return TableSlots.FileName ? TableSlots.FileName() : std::string(); }

}  // namespace

namespace index_detail {

// Index_On fills this while it builds and resets it on success; while it is active, AbandonBuild
// takes from it which handle to close and which two files to erase.
Building g_building;
// ReplaceIndex zeroes this before its search and again after the delete and insert pair, so
// nothing left by one replacement reaches another.
std::int32_t g_freeSlot = 0;

namespace {

// Indexed by the area number itself, 1 to 10; AreaNo never gives 0, so entry 0 is spare.
Area g_areas[11];

}  // namespace

// Trailing blanks go first, then a point anywhere in the name counts as an extension: "LOG  "
// becomes "LOG.IND", while "LOG.X" stays as it is.
std::string WithExtension(std::string_view name) {
  std::string n = platform::TrimBlanksRight(name);
  if (n.find('.') == std::string::npos) n += ".IND";
  return n;
}

int AreaNo() { return CurrentArea >= 1 && CurrentArea <= 10 ? CurrentArea : 1; }
Area& CurArea() { return g_areas[AreaNo()]; }
// The order number is not checked here, so callers must keep it within 1 to kIndexOrders. The
// current area is read at the call: a reference already held stays with its area when CurrentArea
// changes.
Order& Ord(int order) { return CurArea().orders[order]; }

std::string KeyOf(const Order& o, const Node& n) {
  return std::string(reinterpret_cast<const char*>(n.key), static_cast<std::size_t>(o.keyLen));
}

// Bytes compare as unsigned values. When the common part is equal the shorter key sorts first, so
// "AB" comes before "ABC".
int CompareKeys(std::string_view a, std::string_view b) {
  std::size_t n = a.size() < b.size() ? a.size() : b.size();
  int c = n == 0 ? 0 : std::memcmp(a.data(), b.data(), n);
  if (c != 0) return c;
  return a.size() < b.size() ? -1 : (a.size() > b.size() ? 1 : 0);
}

// Only the shorter of the two lengths is compared: "SM" matches a node holding "SMITH", a key
// longer than the order's is cut, and an empty key matches every node.
int ComparePrefix(const Order& o, std::string_view key, const Node& n) {
  std::size_t len = key.size() < static_cast<std::size_t>(o.keyLen) ? key.size() : o.keyLen;
  return len == 0 ? 0 : std::memcmp(key.data(), n.key, len);
}

bool TableOpen() {
  return TableSlots.FileName != nullptr && TableSlots.RecNo != nullptr &&
         !TableSlots.FileName().empty();
}
std::int32_t TRecCount() { return TableSlots.RecCount ? TableSlots.RecCount() : 0; }
std::int32_t TRecNo() { return TableSlots.RecNo ? TableSlots.RecNo() : 0; }
void TGoRecord(std::int32_t n) {
  if (TableSlots.GoRecord) TableSlots.GoRecord(n);
}
// Without a table engine to ask, a record counts as visible.
bool TIsVisible() { return TableSlots.IsVisible ? TableSlots.IsVisible() : true; }
void TTick() {
  if (TableSlots.ActivityTick) TableSlots.ActivityTick();
}

// Puts the mark on disk while the header in memory keeps the real count, which CloseOrder later
// writes back. The flag is set only after the commit succeeds, so a failed attempt is tried again
// at the next call. A read-only order or one being built is never marked.
bool PutStaleMark(Order& o) {
  if (o.markOnDisk) return true;
  if (o.readOnly || o.building || o.handle < 0) return false;
  unsigned char marked[kIndexHeaderBytes];
  std::memcpy(marked, o.header, kIndexHeaderBytes);
  Put32(marked + kHdrCountAt, kStaleCount);
  std::size_t written = 0;
  int e = platform::FileWriteAt(o.handle, 0, marked, kIndexHeaderBytes, &written);
  if (e != 0 || written != kIndexHeaderBytes || platform::FileCommit(o.handle) != 0) return false;
  o.markOnDisk = true;
  return true;
}

// The damaged flag makes CloseOrder skip its header write, so the mark put here stays in the file.
// The flag is set even when the mark could not be written.
void MarkDamaged(Order& o) {
  if (!o.damaged) PutStaleMark(o);
  o.damaged = true;
}

void Corrupted(Order& o, int tag) {
  MarkDamaged(o);
  RaiseStoreError(kErrCorruptIndex, "Index file corrupted. " + o.name + Tag(tag));
}

// Stops a walk whose links run in a circle. nodeCount includes the header record, so with five
// nodes it is 6: the sixth step still passes and the seventh raises the error.
bool Bounded(Order& o, std::int64_t* steps, int tag) {
  if (++*steps <= o.nodeCount) return true;
  Corrupted(o, tag);
  return false;
}

// Does not close the file; CloseOrder and AbandonOrder do that first, since the handle is lost
// with the reset.
void ReleaseOrder(int order) {
  Area& a = CurArea();
  // The cache serves order 1 alone. Swapping with an empty vector gives the memory back, which
  // clear() need not do.
  if (order == 1) std::vector<Node>().swap(a.cache);
  a.orders[order] = Order();
}

// Writes the header, closes the file and releases the order even when a step fails; the first
// error is kept and raised at the end, when the order is already free.
void CloseOrder(int order) {
  Order& o = Ord(order);
  if (!o.open) {
    if (order == 1) std::vector<Node>().swap(CurArea().cache);
    return;
  }
  std::string name = o.name;
  int e = 0;
  std::string text;
  if (!o.damaged && !o.readOnly) {
    // The changed nodes are committed before the header that clears the stale mark.
    if (o.markOnDisk && platform::FileCommit(o.handle) != 0) {
      // The header is not written after a failed commit, so the stale mark stays in the file and
      // the next opening reports a count mismatch.
      e = kErrDuplicateHandle;
      text = "Error writing index file: " + name;
    } else {
      std::size_t written = 0;
      e = platform::FileWriteAt(o.handle, 0, o.header, kIndexHeaderBytes, &written);
      if (e == 0 && written != kIndexHeaderBytes) e = platform::kDosWriteError;
      if (e != 0) text = "Error writing index file: " + name;
    }
  }
  int ce = platform::FileClose(o.handle);
  if (e == 0 && ce != 0) {
    e = ce;
    text = "Error closing index file: " + name;
  }
  // The handle is closed by now; forgetting it keeps AbandonBuild from closing the same number
  // again.
  if (g_building.active && g_building.area == AreaNo() && g_building.handle == o.handle)
    g_building.handle = -1;
  ReleaseOrder(order);
  if (e != 0) RaiseStoreError(e, text);
}

}  // namespace index_detail

namespace {

// Until o.open is set, each failure after the file is opened closes the handle here and leaves the
// order unused. After that a false result leaves the order open, and SET_INDEX_TO decides whether
// to abandon it.
bool OpenOrder(KeyMaker keyMaker, const std::string& name, int order) {
  Order& o = Ord(order);
  if (o.open) {
    RaiseStoreError(kErrInternal, "Internal error: IND pointer already allocated (L1145).");
    return false;
  }
  int h = -1;
  bool readOnly = false;
  if (int e = platform::FileOpen(name, platform::OpenMode::ReadWrite, &h)) {
    // Reading alone is tried only when access was denied because the file is read-only; any other
    // refusal is reported as it came.
    readOnly = e == platform::kDosAccessDenied && platform::LastRefusalReadOnly() &&
               platform::FileOpen(name, platform::OpenMode::Read, &h) == 0;
    if (!readOnly) {
      RaiseStoreError(e, "Unable to open index: " + name);
      return false;
    }
  }
  unsigned char hdr[kIndexHeaderBytes];
  std::size_t got = 0;
  int e = platform::FileReadAt(h, 0, hdr, kIndexHeaderBytes, &got);
  if (e != 0 || got != kIndexHeaderBytes) {
    platform::FileClose(h);
    RaiseStoreError(e != 0 ? e : platform::kDosReadError, "Error reading index file: " + name);
    return false;
  }
  // The length is tested before the signature, so a file of another kind with 0 or more than 100
  // in this byte is reported as corrupted, not as a version mismatch.
  if (hdr[kHdrKeyLengthAt] == 0 || hdr[kHdrKeyLengthAt] > kMaxKeyLength) {
    platform::FileClose(h);
    RaiseStoreError(kErrCorruptIndex, "Index file corrupted. " + name + " (Invalid node size).");
    return false;
  }
  std::int64_t size = 0;
  if (int se = platform::FileSize(h, &size)) {
    platform::FileClose(h);
    RaiseStoreError(se, "Error reading index file: " + name);
    return false;
  }
  if (hdr[kSignatureAt] != kSignature0 || hdr[kSignatureAt + 1] != kSignature1) {
    platform::FileClose(h);
    RaiseStoreError(kErrIndexVersion, "Index file version mismatch: " + name);
    return false;
  }
  o.open = true;
  o.name = name;
  o.handle = h;
  o.readOnly = readOnly;
  o.keyLen = hdr[kHdrKeyLengthAt];
  o.nodeSize = o.keyLen + kNodeFixedBytes;
  // The header takes up a whole node's space, so it is counted too: a key length of 10 gives nodes
  // of 31 bytes, and a file of 310 bytes counts 10, the header and nine nodes.
  o.nodeCount = size / o.nodeSize;
  std::memcpy(o.header, hdr, kIndexHeaderBytes);
  SetBof(o, HdrFirst(o) == 0);
  SetEof(o, HdrLast(o) == 0);
  o.keyMaker = keyMaker;
  o.cursor = Node();
  o.cursor.own = 1;
  if (order == 1) {
    try {
      // One entry more than kCachedNodes, so that node numbers 1 to 256 can serve as indexes
      // unchanged.
      CurArea().cache.assign(kCachedNodes + 1, Node());
    } catch (const std::bad_alloc&) {
      // Works without a cache.
    }
  }
  bool empty = true;
  if (TRecCount() > 0) {
    // The last entry is read before the first, so the cursor ends on the first one, where the
    // table is then placed for order 1.
    LastRecOf(order);
    if (ErrorCode != 0) return false;
    o.lastKey = KeyOf(o, o.cursor);
    FirstRecOf(order);
    if (ErrorCode != 0) return false;
    o.firstKey = KeyOf(o, o.cursor);
    empty = o.cursor.recNo == 0;
    if (order == 1 && !empty) {
      TGoRecord(o.cursor.recNo);
      if (ErrorCode != 0) return false;
    }
  }
  if (empty) {
    // With the highest bytes as first key and the lowest as last key, whatever key is inserted
    // first lies at or beyond both bounds.
    o.firstKey.assign(static_cast<std::size_t>(o.keyLen), '\xFF');
    o.lastKey.assign(static_cast<std::size_t>(o.keyLen), '\0');
  }
  std::string key;
  if (!MakeKey(o, &key)) return false;
  o.storedKey = key;
  return true;
}

// Drops an order whose opening failed half-way, writing nothing.
void AbandonOrder(int order) {
  Order& o = Ord(order);
  if (o.open) platform::FileClose(o.handle);
  ReleaseOrder(order);
}

// A build that did not finish leaves no index file behind: neither its own file nor the
// index it was to replace, which no longer matches its table (an index is rebuilt when
// missing).
}  // namespace

namespace index_detail {

// Does nothing unless a build is active, so both the exit handler and a failed Index_On can call
// it. CurrentArea is switched for the time being because Ord looks only at the current area.
void AbandonBuild() {
  if (!g_building.active) return;
  int saved = CurrentArea;
  CurrentArea = g_building.area;
  Order& o = Ord(1);
  // Order 1 may hold the build file itself or, once that has replaced the target, the target
  // opened again; the handle finds the first case and the name the second.
  if (o.open && (o.name == g_building.target || o.handle == g_building.handle)) {
    if (o.handle == g_building.handle) g_building.handle = -1;
    AbandonOrder(1);
  }
  if (g_building.handle >= 0) platform::FileClose(g_building.handle);
  platform::FileErase(g_building.name);
  platform::FileErase(g_building.target);
  g_building = Building();
  CurrentArea = saved;
}

}  // namespace index_detail

namespace {

void ExitHandler() {
  SortClose();
  AbandonBuild();
}

// Interface operations are called by the table engine right after its own work; they test
// ErrorCode after each step, so they start from a clear state and, if they succeed, leave
// the caller's state as it was.
class ErrorScope {
 public:
  ErrorScope() : code_(ErrorCode), text_(ErrorText) { ErrorCode = 0; }
  // An error raised inside the scope replaces the caller's; otherwise the code and text saved on
  // entry come back.
  ~ErrorScope() {
    if (ErrorCode == 0) {
      ErrorCode = code_;
      ErrorText = text_;
    }
  }
  ErrorScope(const ErrorScope&) = delete;
  ErrorScope& operator=(const ErrorScope&) = delete;

 private:
  int code_;
  std::string text_;
};

// A tree change that failed half-way leaves an index that may miss the current record.
// Its header count is set to one no table can have (-1), at once and again at close, so
// that the next opening refuses it with the count mismatch and the index gets rebuilt.
void MarkStale(Order& o) {
  // PutStaleMark alone leaves the real count in memory, and closing would restore it; changing the
  // memory header as well makes the mark outlast the close.
  SetHdrCount(o, kStaleCount);
  PutStaleMark(o);
}

}  // namespace

void InitIndexEngine() {
  if (g_installed) return;
  // Set before the slots are filled, so repeated calls return at once and the exit handler is
  // registered a single time.
  g_installed = true;
  IndexSlots.IndexActive = &IndexActive;
  IndexSlots.FindFirstRec = &FindFirstRec;
  IndexSlots.FindLastRec = &FindLastRec;
  IndexSlots.FindNextRec = &FindNextRec;
  IndexSlots.FindPriorRec = &FindPriorRec;
  IndexSlots.IndexEof = &IndexEof;
  IndexSlots.IndexBof = &IndexBof;
  IndexSlots.SetIndexBof = &SetIndexBof;
  IndexSlots.SyncIndexToRecord = &SyncIndexToRecord;
  IndexSlots.IndexAppend = &IndexAppend;
  IndexSlots.ReplaceIndex = &ReplaceIndex;
  IndexSlots.SaveCurrentKeys = &SaveCurrentKeys;
  IndexSlots.CloseIndexes = &CloseIndexes;
  IndexSlots.AnyIndexOpen = &AnyIndexOpen;
  std::atexit(&ExitHandler);
}

void SetExactOff() {
  InitIndexEngine();
  g_exactOff = true;
}

bool IndexActive() { return Ord(1).open; }

bool AnyIndexOpen() {
  for (int i = 1; i <= kIndexOrders; ++i)
    if (Ord(i).open) return true;
  return false;
}

// A walk of exactly 1024 steps does not count yet. Closing the order resets the figure along with
// the rest of its state.
bool IndexLopsided() { return Ord(1).open && Ord(1).longestEdgeWalk > kLopsidedWalk; }

bool IndexEof() { return Ord(1).open && FlagEof(Ord(1)); }
bool IndexBof() { return Ord(1).open && FlagBof(Ord(1)); }
void SetIndexBof() {
  if (Ord(1).open) SetBof(Ord(1), true);
}

// Moves only the index cursor and returns the record number, 0 when no master index is open;
// placing the table on that record is left to the caller.
std::int32_t FindFirstRec() {
  if (!MasterOpen("FindFirstRec")) return 0;
  return FirstRecOf(1);
}
std::int32_t FindLastRec() {
  if (!MasterOpen("FindLastRec")) return 0;
  return LastRecOf(1);
}
std::int32_t FindNextRec() {
  if (!MasterOpen("FindNextRec")) return 0;
  return NextRecOf(1);
}
std::int32_t FindPriorRec() {
  if (!MasterOpen("FindPriorRec")) return 0;
  return PriorRecOf(1);
}

// An error in closing one order does not keep the remaining ones from being closed.
void CloseIndexes() {
  InitIndexEngine();
  for (int i = 1; i <= kIndexOrders; ++i) CloseOrder(i);
}

// The parameters and the table are checked before the old order is closed, so a refused call
// leaves that order as it was. An empty name is handled before those checks on key maker and
// table, so closing needs neither.
void SET_INDEX_TO(KeyMaker keyMaker, std::string_view name, int order) {
  InitIndexEngine();
  ClearError();
  if (order < 1 || order > kIndexOrders) {
    RaiseStoreError(kErrInvalidParameter, "Index Order parameter out of range");
    return;
  }
  if (platform::TrimBlanksRight(name).empty()) {
    CloseOrder(order);
    return;
  }
  std::string file = WithExtension(name);
  if (keyMaker == nullptr) {
    RaiseStoreError(kErrInvalidParameter,
                    "Attempt to open index with NIL KeyMaker. [SET_INDEX_TO]");
    return;
  }
  if (!TableOpen()) {
    RaiseStoreError(kErrNoDatabase, "Attempt to open " + std::string(name) +
                                        " index file with no DBF file open. [SET_INDEX_TO]");
    return;
  }
  CloseOrder(order);
  if (ErrorCode != 0) return;
  if (!OpenOrder(keyMaker, file, order)) {
    // Key maker trouble leaves the index open; a file that could not be read does not.
    if (ErrorCode != kErrInvalidSize) AbandonOrder(order);
    return;
  }
  Order& o = Ord(order);
  // The order stays open in spite of this error. A file carrying the stale mark is caught here
  // too: its -1 equals no table's count.
  if (HdrCount(o) != TRecCount())
    RaiseStoreError(kErrCorruptIndex, "Index file corrupted. \r\nRecord count mismatch between " +
                                          o.name + " and " + TFileName());
  // The mismatch is kept aside so that it survives SaveCurrentKeys; an error raised by that call
  // takes its place.
  int code = ErrorCode;
  std::string text = ErrorText;
  SaveCurrentKeys();
  if (ErrorCode == 0 && code != 0) {
    ErrorCode = code;
    ErrorText = text;
  }
}

void FIND(std::string_view key) {
  InitIndexEngine();
  ClearError();
  if (!TableOpen()) {
    RaiseStoreError(kErrNoDatabase, "[FIND]");
    return;
  }
  if (!MasterOpen("FIND")) return;
  Found = false;
  bool found = FindKey(1, key, true, true);
  if (ErrorCode != 0) return;
  Found = found;
  // The table may now stand on another record, and ReplaceIndex needs the keys of that record as
  // they were before any change.
  SaveCurrentKeys();
}

// Brings the master cursor to the table's current record: a search by key, then a walk through
// equal keys until the record number fits. A table past its last record, or empty, puts the cursor
// at the end instead.
void SyncIndexToRecord() {
  if (!Ord(1).open) return;
  ErrorScope scope;
  Order& o = Ord(1);
  if (TRecNo() > TRecCount() || TRecCount() == 0) {
    LastRecOf(1);
    if (ErrorCode != 0) return;
    ToEndCursor(o);
    return;
  }
  std::string key;
  if (!MakeKey(o, &key)) return;
  std::string shown = "\"" + platform::TrimBlanksRight(key) + "\"";
  if (!FindKey(1, key, false, false)) {
    if (ErrorCode == 0)
      RaiseStoreError(kErrBeyondRange, "Key: " + shown + " not in index: " + o.name + ". [GO]");
    return;
  }
  std::int32_t rec = TRecNo();
  std::int64_t steps = 0;
  // Several records can share a key. If the search stops at record 3 and entries 7 and 9 follow
  // under the same key, a table on record 9 takes two steps.
  while (KeyOf(o, o.cursor) == key && o.cursor.recNo != rec) {
    std::int32_t before = o.cursor.own;
    NextRecOf(1);
    if (ErrorCode != 0) return;
    // At the last entry NextRecOf stays on the same node, so an unchanged node number ends the
    // walk.
    if (o.cursor.own == before || !Bounded(o, &steps, 525)) break;
  }
  if (ErrorCode != 0) return;
  // The walk can end for several reasons, so key and record are both tested again before the
  // position is accepted.
  if (KeyOf(o, o.cursor) != key || o.cursor.recNo != rec) {
    RaiseStoreError(kErrBeyondRange,
                    "Record with key: " + shown + " not in index: " + o.name + ". [GO]");
    return;
  }
  SetEof(o, false);
}

// Must run while the record's fields still hold their indexed values: ReplaceIndex finds the old
// entry by the key stored here. A key that cannot be made stops the loop, and the orders after it
// keep their earlier keys.
void SaveCurrentKeys() {
  for (int i = 1; i <= kIndexOrders; ++i) {
    Order& o = Ord(i);
    if (!o.open) continue;
    std::string key;
    if (!MakeKey(o, &key)) return;
    o.storedKey = key;
  }
}

// The header's record count is not raised here, as it is in IndexAppend.
void AppendIndex(std::string_view key, int order) {
  InitIndexEngine();
  if (order < 1 || order > kIndexOrders || !Ord(order).open) {
    RaiseStoreError(kErrIndexNotOpen, "Index not open. [AppendIndex]");
    return;
  }
  ErrorScope scope;
  AppendIndexTo(key, order);
}

void IndexAppend() {
  ErrorScope scope;
  for (int i = 1; i <= kIndexOrders; ++i) {
    Order& o = Ord(i);
    if (!o.open) continue;
    std::string key;
    if (!MakeKey(o, &key)) return;
    if (!AppendIndexTo(key, i)) {
      MarkStale(o);
      return;
    }
    // The count rises only after the entry is in. A stale order is left out because -1 plus 1
    // would give 0, turning the mark into the valid count of an empty table.
    if (HdrCount(o) != kStaleCount) SetHdrCount(o, HdrCount(o) + 1);
  }
}

// Marks the order stale when the step it guards ends with an error: a replacement that
// failed half-way, or found the index out of step with its table, leaves an index that no
// longer says where every record is.
class StaleOnFailure {
 public:
  explicit StaleOnFailure(Order& o) : o_(o) {}
  ~StaleOnFailure() {
    if (ErrorCode != 0) MarkStale(o_);
  }
  StaleOnFailure(const StaleOnFailure&) = delete;
  StaleOnFailure& operator=(const StaleOnFailure&) = delete;

 private:
  Order& o_;
};

// For each open order whose key changed, removes the entry under the stored key and inserts the
// record under the new one. The header count stays, since one entry leaves and one comes in.
void ReplaceIndex() {
  ErrorScope scope;
  for (int i = 1; i <= kIndexOrders; ++i) {
    Order& o = Ord(i);
    if (!o.open) continue;
    // Declared after the ErrorScope and so destroyed before it, the guard sees only errors raised
    // in this procedure, not the caller's earlier one.
    StaleOnFailure guard(o);
    std::string key;
    if (!MakeKey(o, &key)) return;
    if (key == o.storedKey) continue;
    // A single entry has no neighbours to be ordered against, so its key is overwritten in place
    // and becomes both the first and the last key.
    if (TRecCount() == 1) {
      FirstRecOf(i);
      if (ErrorCode != 0) return;
      if (o.cursor.recNo <= 0) {
        RaiseStoreError(kErrInternal,
                        "Record number " + std::to_string(TRecNo()) + " not found in index.");
        return;
      }
      Node n = o.cursor;
      std::memcpy(n.key, key.data(), key.size());
      if (!WriteNode(i, n)) return;
      o.firstKey = o.lastKey = key;
      o.storedKey = key;
      continue;
    }
    g_freeSlot = 0;
    // The tree is still ordered by the old key, so the search must use that and not the new one.
    if (!FindKey(i, o.storedKey, false, false)) {
      if (ErrorCode == 0)
        RaiseStoreError(kErrInternal, "Stored Key " + o.storedKey + " not found.");
      return;
    }
    std::int32_t rec = TRecNo();
    std::int64_t steps = 0;
    // Also stops at the index's last record, which has no next entry to move to.
    while (KeyOf(o, o.cursor) == o.storedKey && o.cursor.recNo != rec &&
           o.cursor.recNo != HdrLast(o)) {
      std::int32_t before = o.cursor.own;
      NextRecOf(i);
      if (ErrorCode != 0) return;
      if (o.cursor.own == before || !Bounded(o, &steps, 525)) break;
    }
    if (ErrorCode != 0) return;
    if (o.cursor.recNo != rec) {
      RaiseStoreError(kErrInternal,
                      "Record number " + std::to_string(rec) + " not found in index.");
      return;
    }
    // The insertion runs only if the deletion succeeded; otherwise the record could end up in the
    // tree twice.
    bool ok = DeleteNode(i) && AppendIndexTo(key, i);
    g_freeSlot = 0;
    if (!ok) {
      // Needed besides the guard, which acts only on ErrorCode: a false result marks the order
      // even when no error was raised.
      MarkStale(o);
      return;
    }
    // Updated only after success, so a second change to the same record looks for the key now in
    // the tree.
    o.storedKey = key;
  }
}

// Leaves *info untouched when it returns false.
bool GetIndexInfo(int order, IndexInfo* info) {
  if (order < 1 || order > kIndexOrders || !Ord(order).open) return false;
  const Order& o = Ord(order);
  info->fileName = o.name;
  info->keyLength = o.keyLen;
  info->nodeSize = o.nodeSize;
  info->nodeCount = o.nodeCount;
  info->firstRecNo = HdrFirst(o);
  info->lastRecNo = HdrLast(o);
  info->recordCount = HdrCount(o);
  info->bof = FlagBof(o);
  info->eof = FlagEof(o);
  info->storedKey = o.storedKey;
  info->cursorNode = o.cursor.own;
  info->cursorRecNo = o.cursor.recNo;
  // Node number -1 means the cursor is at the end, where there is no key to show.
  info->cursorKey = o.cursor.own == -1 ? std::string() : KeyOf(o, o.cursor);
  return true;
}

}  // namespace store
