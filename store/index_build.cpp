// The index build: every record's key into the sort storage, then the balanced tree
// Index_On writes from the sorted keys, in node-number order through one buffer.
#include <algorithm>
#include <cstring>
#include <new>
#include <string_view>
#include <utility>
#include <vector>

#include "platform/files.h"
#include "platform/text.h"
#include "store/core.h"
#include "store/index.h"
#include "store/index_internal.h"
#include "store/index_sort_internal.h"

namespace store {

using namespace index_detail;

namespace {

// The fields each named key maker reads (SetKeyFields).
std::vector<std::pair<KeyMaker, std::vector<std::string>>> g_keyFields;

// The numbers of the fields SetKeyFields named for `keyMaker` in the current table; false
// when it named none, or one the table does not have.
bool KeyFieldNumbers(KeyMaker keyMaker, std::vector<int>* fields) {
  fields->clear();
  if (TableSlots.FieldNumber == nullptr) return false;
  bool some = false;
  for (const auto& entry : g_keyFields) {
    if (entry.first != keyMaker) continue;
    some = true;
    for (const std::string& f : entry.second) {
      int number = TableSlots.FieldNumber(f);
      if (number < 0) some = false;
      fields->push_back(number);
    }
  }
  return some;
}

// The keys PackKeepingKeys took of the records its pack kept, for the build that follows:
// record n's key at (n - 1) * keyLen. They hold for that table while nothing opens, closes
// or writes a table (the table engine's change count stays).
struct PackedKeys {
  bool valid = false;
  int area = 0;
  std::string fileName;
  std::uint64_t changes = 0;
  std::int32_t count = 0;
  KeyMaker keyMaker = nullptr;
  int keyLen = 0;
  std::vector<unsigned char> keys;
};
PackedKeys g_packed;
bool g_lastFromPacked = false;

bool PackedKeysHold(KeyMaker keyMaker, int keyLen, std::int32_t count) {
  const PackedKeys& p = g_packed;
  return p.valid && p.keyMaker == keyMaker && p.keyLen == keyLen && p.count == count &&
         p.area == AreaNo() && TableSlots.ChangeCount != nullptr &&
         p.changes == TableSlots.ChangeCount() && TableSlots.FileName != nullptr &&
         p.fileName == TableSlots.FileName();
}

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
  bool some = TableSlots.GoRecordFields != nullptr && KeyFieldNumbers(keyMaker, &fields);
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
  // The keys a pack of this table has just taken are the keys a scan would read: the records
  // are not read again.
  bool packed = PackedKeysHold(keyMaker, o.keyLen, count);
  g_lastFromPacked = packed;
  for (std::int32_t n = 1; packed && n <= count; ++n) {
    if (!SortAdd(n, g_packed.keys.data() + static_cast<std::size_t>(n - 1) * o.keyLen))
      return SortFailure(name);
  }
  bool scanned = packed || (some && TableSlots.ScanRecordFields != nullptr &&
                            TableSlots.ScanRecordFields(
                                fields.data(), static_cast<int>(fields.size()), take, &scan) == 0);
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

bool LastBuildUsedPackedKeys() { return g_lastFromPacked; }

void PackKeepingKeys(KeyMaker keyMaker) {
  InitIndexEngine();
  g_packed = PackedKeys();
  if (TableSlots.PackVisiting == nullptr) {
    RaiseStoreError(kErrNoDatabase, "No database in use [Pack]");
    return;
  }
  std::vector<int> fields;
  if (keyMaker == nullptr || TableSlots.ChangeCount == nullptr ||
      !KeyFieldNumbers(keyMaker, &fields)) {
    TableSlots.PackVisiting(nullptr, 0, nullptr, nullptr);
    return;
  }
  struct Taking {
    KeyMaker keyMaker;
    PackedKeys* into;
    std::int32_t expected;  // an upper bound of the records kept
    bool failed = false;
  } taking{keyMaker, &g_packed, TRecCount()};
  auto take = [](std::int32_t n, void* context) {
    Taking& t = *static_cast<Taking*>(context);
    std::string key = t.keyMaker();
    PackedKeys& p = *t.into;
    if (p.keyLen == 0 && !key.empty() && key.size() <= static_cast<std::size_t>(kMaxKeyLength))
      p.keyLen = static_cast<int>(key.size());
    if (ErrorCode != 0 || n != p.count + 1 || p.keyLen == 0 ||
        static_cast<int>(key.size()) != p.keyLen) {
      t.failed = true;
      return false;
    }
    try {
      if (p.keys.empty())
        p.keys.reserve(static_cast<std::size_t>(t.expected) * static_cast<std::size_t>(p.keyLen));
      p.keys.insert(p.keys.end(), key.begin(), key.end());
    } catch (const std::bad_alloc&) {
      t.failed = true;
      return false;
    }
    p.count = n;
    return true;
  };
  TableSlots.PackVisiting(fields.data(), static_cast<int>(fields.size()), take, &taking);
  if (ErrorCode != 0 || taking.failed || g_packed.count != TRecCount()) {
    g_packed = PackedKeys();
    return;
  }
  g_packed.valid = true;
  g_packed.keyMaker = keyMaker;
  g_packed.area = AreaNo();
  g_packed.fileName = TableSlots.FileName != nullptr ? TableSlots.FileName() : std::string();
  g_packed.changes = TableSlots.ChangeCount();
}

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
  g_lastFromPacked = false;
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
    g_packed = PackedKeys();
    return;
  }
  int code = ErrorCode;
  std::string text = ErrorText;
  AbandonBuild();
  ErrorCode = code;
  ErrorText = text;
}

}  // namespace store
