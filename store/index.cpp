#include "store/index.h"

#include <algorithm>
#include <bit>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <new>
#include <utility>
#include <vector>

#include "platform/bytes.h"
#include "platform/files.h"
#include "platform/text.h"
#include "store/core.h"
#include "store/index_build.h"
#include "store/index_internal.h"

namespace store {

using namespace index_detail;

bool Found = false;

namespace index_detail {

Building g_building;

}  // namespace index_detail

namespace {

Area g_areas[11];
bool g_exactOff = true;
std::int32_t g_freeSlot = 0;
bool g_installed = false;

// The node block cache of each open order: kBlockSlots slots of kBlockBytes, direct-mapped
// by block index (1 MiB an order at most).
constexpr std::size_t kBlockBytes = 32 * 1024;
constexpr std::size_t kBlockSlots = 32;

// The record count an index carries on disk while it is being changed, or once it has been
// found damaged or out of step: no table has it, so the next opening finds the count
// mismatch and the index is built again.
constexpr std::int32_t kStaleCount = -1;

}  // namespace

// ---- small helpers ----

namespace index_detail {

std::string WithExtension(std::string_view name) {
  std::string n = platform::TrimBlanksRight(name);
  if (n.find('.') == std::string::npos) n += ".IND";
  return n;
}

}  // namespace index_detail

namespace {

std::string RightAligned(long value, int width) {
  std::string s = std::to_string(value);
  while (static_cast<int>(s.size()) < width) s.insert(s.begin(), ' ');
  return s;
}

std::string Tag(int tag) { return " (L:" + std::to_string(tag) + ")"; }

}  // namespace

namespace index_detail {

int AreaNo() { return CurrentArea >= 1 && CurrentArea <= 10 ? CurrentArea : 1; }
Area& CurArea() { return g_areas[AreaNo()]; }
Order& Ord(int order) { return CurArea().orders[order]; }

}  // namespace index_detail

namespace {

std::string KeyOf(const Order& o, const Node& n) {
  return std::string(reinterpret_cast<const char*>(n.key), static_cast<std::size_t>(o.keyLen));
}

int CompareKeys(std::string_view a, std::string_view b) {
  std::size_t n = a.size() < b.size() ? a.size() : b.size();
  int c = n == 0 ? 0 : std::memcmp(a.data(), b.data(), n);
  if (c != 0) return c;
  return a.size() < b.size() ? -1 : (a.size() > b.size() ? 1 : 0);
}

// Key against the first key.size() characters of the node's key.
int ComparePrefix(const Order& o, std::string_view key, const Node& n) {
  std::size_t len = key.size() < static_cast<std::size_t>(o.keyLen) ? key.size() : o.keyLen;
  return len == 0 ? 0 : std::memcmp(key.data(), n.key, len);
}

}  // namespace

namespace index_detail {

bool TableOpen() {
  return TableSlots.FileName != nullptr && TableSlots.RecNo != nullptr &&
         !TableSlots.FileName().empty();
}
std::int32_t TRecCount() { return TableSlots.RecCount ? TableSlots.RecCount() : 0; }
void TGoRecord(std::int32_t n) {
  if (TableSlots.GoRecord) TableSlots.GoRecord(n);
}
bool TIsVisible() { return TableSlots.IsVisible ? TableSlots.IsVisible() : true; }
void TTick() {
  if (TableSlots.ActivityTick) TableSlots.ActivityTick();
}

}  // namespace index_detail

namespace {

std::int32_t TRecNo() { return TableSlots.RecNo ? TableSlots.RecNo() : 0; }
std::string TFileName() { return TableSlots.FileName ? TableSlots.FileName() : std::string(); }

// Writes the header with the stale count over the file's header and commits it; the header
// in memory keeps its count. True when the mark is on disk.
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

// A file found damaged is marked stale on disk, so that the next opening rebuilds it, and
// never written again.
void MarkDamaged(Order& o) {
  if (!o.damaged) PutStaleMark(o);
  o.damaged = true;
}

void Corrupted(Order& o, int tag) {
  MarkDamaged(o);
  RaiseStoreError(kErrCorruptIndex, "Index file corrupted. " + o.name + Tag(tag));
}

// A walk along links visits each node at most once; more steps than nodes is a cycle.
}  // namespace

namespace index_detail {

bool Bounded(Order& o, std::int64_t* steps, int tag) {
  if (++*steps <= o.nodeCount) return true;
  Corrupted(o, tag);
  return false;
}

}  // namespace index_detail

namespace {

// ---- the node block cache ----

std::size_t NodesPerBlock(const Order& o) {
  return kBlockBytes / static_cast<std::size_t>(o.nodeSize);
}

// The bytes of node n, from its block (read with one call when not held). 0, or the error
// of the read (kDosReadError: the file ends inside the node).
int NodeBytes(Order& o, std::int32_t n, const unsigned char** out) {
  std::size_t perBlock = NodesPerBlock(o);
  std::int64_t number = n / static_cast<std::int64_t>(perBlock);
  std::size_t at = static_cast<std::size_t>(n % static_cast<std::int64_t>(perBlock)) * o.nodeSize;
  if (o.blocks.empty()) {
    try {
      o.blocks.resize(kBlockSlots);
    } catch (const std::bad_alloc&) {
    }
  }
  Order::Block* b = nullptr;
  if (!o.blocks.empty()) {
    b = &o.blocks[static_cast<std::size_t>(number) % o.blocks.size()];
    if (b->number == number && at + o.nodeSize <= b->bytes) {
      *out = b->data.get() + at;
      return 0;
    }
    if (!b->data) {
      b->data.reset(new (std::nothrow) unsigned char[kBlockBytes]);
      if (!b->data) b = nullptr;
    }
  }
  if (b == nullptr) {
    // No memory for blocks: the node alone, through a buffer of its own.
    static unsigned char single[kMaxKeyLength + kNodeFixedBytes];
    std::size_t got = 0;
    int e = platform::FileReadAt(o.handle, static_cast<std::int64_t>(n) * o.nodeSize, single,
                                 static_cast<std::size_t>(o.nodeSize), &got);
    if (e != 0) return e;
    if (got != static_cast<std::size_t>(o.nodeSize)) return platform::kDosReadError;
    *out = single;
    return 0;
  }
  b->number = -1;
  std::size_t got = 0;
  std::size_t want = perBlock * o.nodeSize;
  int e = platform::FileReadAt(o.handle, number * static_cast<std::int64_t>(want), b->data.get(),
                               want, &got);
  if (e != 0) return e;
  b->number = number;
  b->bytes = got - got % o.nodeSize;
  if (at + o.nodeSize > b->bytes) return platform::kDosReadError;
  *out = b->data.get() + at;
  return 0;
}

// A node written to the file is written into its block too; a block it does not fit (a gap
// after the end of what was read) is dropped.
void NodeWritten(Order& o, std::int32_t n, const unsigned char* bytes) {
  if (o.blocks.empty()) return;
  std::size_t perBlock = NodesPerBlock(o);
  std::int64_t number = n / static_cast<std::int64_t>(perBlock);
  std::size_t at = static_cast<std::size_t>(n % static_cast<std::int64_t>(perBlock)) * o.nodeSize;
  Order::Block& b = o.blocks[static_cast<std::size_t>(number) % o.blocks.size()];
  if (b.number != number) return;
  if (at > b.bytes) {
    b.number = -1;
    return;
  }
  std::memcpy(b.data.get() + at, bytes, static_cast<std::size_t>(o.nodeSize));
  if (at + o.nodeSize > b.bytes) b.bytes = at + o.nodeSize;
}

// ---- node input and output ----

void Decode(const Order& o, const unsigned char* b, Node* n) {
  n->recNo = Get32(b + kNodeRecNoAt);
  n->own = Get32(b + kNodeOwnAt);
  n->right = Get32(b + kNodeRightAt);
  n->left = Get32(b + kNodeLeftAt);
  n->parent = Get32(b + kNodeParentAt);
  std::memcpy(n->key, b + kNodeKeyAt, static_cast<std::size_t>(o.keyLen));
}

}  // namespace

namespace index_detail {

void EncodeNode(unsigned char* b, std::int32_t recNo, std::int32_t own, std::int32_t right,
                std::int32_t left, std::int32_t parent, const unsigned char* key, int keyLen) {
  Put32(b + kNodeRecNoAt, recNo);
  Put32(b + kNodeOwnAt, own);
  Put32(b + kNodeRightAt, right);
  Put32(b + kNodeLeftAt, left);
  Put32(b + kNodeParentAt, parent);
  b[kNodeKeyLengthAt] = static_cast<unsigned char>(keyLen);
  std::memcpy(b + kNodeKeyAt, key, static_cast<std::size_t>(keyLen));
}

void Encode(const Order& o, const Node& n, unsigned char* b) {
  EncodeNode(b, n.recNo, n.own, n.right, n.left, n.parent, n.key, o.keyLen);
}

}  // namespace index_detail

namespace {

bool ReadNode(int order, std::int32_t n, int tag, Node* out) {
  Order& o = Ord(order);
  if (n == -1 && o.cursor.own == -1) {
    *out = o.cursor;
    return true;
  }
  if (n <= 0 || n >= o.nodeCount) {
    if (n != 0) MarkDamaged(o);
    RaiseStoreError(kErrInternal, "Invalid Node Number (" + std::to_string(n) + ") in DBF Area " +
                                      std::to_string(AreaNo()) + ", Order " +
                                      std::to_string(order) + Tag(tag));
    return false;
  }
  Area& a = CurArea();
  Node* slot = nullptr;
  if (order == 1 && n <= kCachedNodes && !a.cache.empty()) {
    slot = &a.cache[static_cast<std::size_t>(n)];
    if (slot->own != 0) {
      *out = *slot;
      return true;
    }
  }
  const unsigned char* buf = nullptr;
  int e = NodeBytes(o, n, &buf);
  if (e != 0) {
    RaiseStoreError(e, "Error reading index file: " + o.name + Tag(tag));
    return false;
  }
  if (buf[kNodeKeyLengthAt] != o.keyLen || Get32(buf + kNodeOwnAt) != n ||
      Get32(buf + kNodeRightAt) == n || Get32(buf + kNodeLeftAt) == n ||
      Get32(buf + kNodeParentAt) == n || (n == 1 && Get32(buf + kNodeParentAt) != 0) ||
      (Get32(buf + kNodeRightAt) != 0 && Get32(buf + kNodeRightAt) == Get32(buf + kNodeLeftAt))) {
    Corrupted(o, tag);
    return false;
  }
  Decode(o, buf, out);
  if (slot != nullptr) *slot = *out;
  return true;
}

// A node reached along a child link must name the node it came from as its parent: with
// that checked on every step down (and the child link on every step up), the nodes a walk
// meets form a tree, so successive walks in key order cannot run in a circle.
bool ReadChild(int order, const Node& parent, std::int32_t n, int tag, Node* out) {
  std::int32_t from = parent.own;
  if (!ReadNode(order, n, tag, out)) return false;
  if (out->parent == from) return true;
  Corrupted(Ord(order), tag);
  return false;
}

bool WriteNode(int order, const Node& n) {
  Order& o = Ord(order);
  if (o.damaged) {
    RaiseStoreError(kErrCorruptIndex, "Index file corrupted. " + o.name);
    return false;
  }
  if (n.own <= 0) {
    RaiseStoreError(kErrInternal, "Invalid Node Number (" + std::to_string(n.own) +
                                      ") in DBF Area " + std::to_string(AreaNo()) + ", Order " +
                                      std::to_string(order));
    return false;
  }
  // A change worked out from damaged links must not reach the file (nor the cache, which
  // is trusted once read).
  if (n.right == n.own || n.left == n.own || n.parent == n.own ||
      (n.right != 0 && n.right == n.left) || (n.own == 1 && n.parent != 0)) {
    Corrupted(o, 1190);
    return false;
  }
  // The mark goes to disk before the first change, so that a crash after the change but
  // before the header is written at close leaves an index that is rebuilt, not one that
  // passes the count check and hides a record.
  if (!o.building && !PutStaleMark(o)) {
    if (o.readOnly)
      RaiseStoreError(platform::kDosAccessDenied, "Index file is read-only: " + o.name);
    else
      RaiseStoreError(platform::kDosWriteError, "Error writing index file: " + o.name);
    return false;
  }
  unsigned char buf[kMaxKeyLength + kNodeFixedBytes];
  Encode(o, n, buf);
  std::size_t written = 0;
  int e = platform::FileWriteAt(o.handle, static_cast<std::int64_t>(n.own) * o.nodeSize, buf,
                                static_cast<std::size_t>(o.nodeSize), &written);
  if (e != 0 || written != static_cast<std::size_t>(o.nodeSize)) {
    // What reached the file is not known: its block is read again when next needed.
    for (Order::Block& b : o.blocks) b.number = -1;
    RaiseStoreError(e != 0 ? e : platform::kDosWriteError, "Error writing index file: " + o.name);
    return false;
  }
  NodeWritten(o, n.own, buf);
  if (n.own >= o.nodeCount) o.nodeCount = static_cast<std::int64_t>(n.own) + 1;
  Area& a = CurArea();
  if (order == 1 && n.own <= kCachedNodes && !a.cache.empty())
    a.cache[static_cast<std::size_t>(n.own)] = n;
  if (o.cursor.own == n.own) o.cursor = n;
  return true;
}

}  // namespace

namespace index_detail {

std::string KeyLengthText(int expected, const std::string& key) {
  return "Incorrect keylength returned by user defined key maker.\r\nExpected Length= " +
         RightAligned(expected, 3) + "\r\nKey= [" + key + "]";
}

}  // namespace index_detail

namespace {

bool MakeKey(Order& o, std::string* key) {
  *key = o.keyMaker != nullptr ? o.keyMaker() : std::string();
  if (static_cast<int>(key->size()) == o.keyLen) return true;
  RaiseStoreError(kErrInvalidSize, KeyLengthText(o.keyLen, *key));
  return false;
}

// ---- walks ----

// Leftmost entry, passing the placeholder root on its right side.
std::int32_t FirstRecOf(int order) {
  Order& o = Ord(order);
  Node cur;
  if (!ReadNode(order, 1, 788, &cur)) return 0;
  Node last = cur;
  bool have = false;
  std::int64_t steps = 0;
  for (;;) {
    if (cur.recNo > 0) {
      last = cur;
      have = true;
    }
    std::int32_t next = cur.left != 0 ? cur.left : (cur.recNo == 0 ? cur.right : 0);
    if (next == 0) break;
    if (!Bounded(o, &steps, 824) || !ReadChild(order, cur, next, cur.left != 0 ? 824 : 835, &cur))
      return 0;
  }
  o.longestEdgeWalk = std::max(o.longestEdgeWalk, steps);
  o.cursor = have ? last : cur;
  SetBof(o, HdrFirst(o) == 0);
  SetEof(o, HdrLast(o) == 0);
  return o.cursor.recNo;
}

// The node at the end of the right spine when it is known and still ends it: a node on the
// spine that gained a right subtree was passed by an append the hint did not follow.
bool KnownRightmost(int order, Node* out, bool* failed) {
  Order& o = Ord(order);
  *failed = false;
  if (o.rightmost <= 0 || o.rightmost >= o.nodeCount) return false;
  if (!ReadNode(order, o.rightmost, 803, out)) {
    o.rightmost = 0;
    *failed = true;
    return false;
  }
  if (out->right == 0 && (out->recNo > 0 || out->own == 1)) return true;
  o.rightmost = 0;
  return false;
}

std::int32_t LastRecOf(int order) {
  Order& o = Ord(order);
  Node cur;
  bool failed = false;
  if (KnownRightmost(order, &cur, &failed)) {
    o.cursor = cur;
    SetBof(o, HdrFirst(o) == 0);
    SetEof(o, HdrLast(o) == 0);
    return o.cursor.recNo;
  }
  if (failed) return 0;
  if (!ReadNode(order, 1, 788, &cur)) return 0;
  Node last = cur;
  bool have = false;
  std::int64_t steps = 0;
  for (;;) {
    if (cur.recNo > 0) {
      last = cur;
      have = true;
    }
    if (cur.right == 0) break;
    if (!Bounded(o, &steps, 803) || !ReadChild(order, cur, cur.right, 803, &cur)) return 0;
  }
  o.longestEdgeWalk = std::max(o.longestEdgeWalk, steps);
  o.rightmost = cur.own;
  o.cursor = have ? last : cur;
  SetBof(o, HdrFirst(o) == 0);
  SetEof(o, HdrLast(o) == 0);
  return o.cursor.recNo;
}

// The in-order neighbour of `from`; *none when there is none. False on error.
bool Successor(int order, const Node& from, Node* out, bool* none, std::int64_t* steps) {
  Order& o = Ord(order);
  *none = false;
  if (from.right != 0) {
    if (!ReadChild(order, from, from.right, 525, out)) return false;
    while (out->left != 0) {
      if (!Bounded(o, steps, 529) || !ReadChild(order, *out, out->left, 529, out)) return false;
    }
    return true;
  }
  Node child = from;
  for (;;) {
    if (child.parent == 0) {
      *none = true;
      return true;
    }
    if (!Bounded(o, steps, 555) || !ReadNode(order, child.parent, 555, out)) return false;
    if (out->left == child.own) return true;
    if (out->right != child.own) {
      Corrupted(o, 564);
      return false;
    }
    child = *out;
  }
}

bool Predecessor(int order, const Node& from, Node* out, bool* none, std::int64_t* steps) {
  Order& o = Ord(order);
  *none = false;
  if (from.left != 0) {
    if (!ReadChild(order, from, from.left, 627, out)) return false;
    while (out->right != 0) {
      if (!Bounded(o, steps, 631) || !ReadChild(order, *out, out->right, 631, out)) return false;
    }
    return true;
  }
  Node child = from;
  for (;;) {
    if (child.parent == 0) {
      *none = true;
      return true;
    }
    if (!Bounded(o, steps, 655) || !ReadNode(order, child.parent, 655, out)) return false;
    if (out->right == child.own) return true;
    if (out->left != child.own) {
      Corrupted(o, 659);
      return false;
    }
    child = *out;
  }
}

}  // namespace

namespace index_detail {

std::int32_t NextRecOf(int order) {
  Order& o = Ord(order);
  if (TRecCount() == 0) {
    SetBof(o, true);
    SetEof(o, true);
    return o.cursor.recNo;
  }
  SetBof(o, false);
  if (o.cursor.own == -1) {
    SetEof(o, true);
    return TRecCount() + 1;
  }
  SetEof(o, o.cursor.recNo == HdrLast(o));
  if (FlagEof(o)) return o.cursor.recNo;
  Node cur = o.cursor, next;
  std::int64_t steps = 0;
  for (;;) {
    bool none = false;
    if (!Successor(order, cur, &next, &none, &steps)) return o.cursor.recNo;
    if (none) return o.cursor.recNo;
    if (next.recNo != 0) break;
    // The placeholder root is never an entry: carry on from it.
    if (!Bounded(o, &steps, 581)) return o.cursor.recNo;
    cur = next;
  }
  o.cursor = next;
  return next.recNo;
}

}  // namespace index_detail

namespace {

std::int32_t PriorRecOf(int order) {
  Order& o = Ord(order);
  if (TRecCount() == 0) {
    SetBof(o, true);
    SetEof(o, true);
    return o.cursor.recNo;
  }
  SetEof(o, false);
  if (o.cursor.own == -1) {
    Node last;
    if (!ReadNode(order, o.cursor.parent, 668, &last)) return 0;
    o.cursor = last;
    SetBof(o, false);
    return last.recNo;
  }
  SetBof(o, o.cursor.recNo == HdrFirst(o));
  if (FlagBof(o)) return o.cursor.recNo;
  Node cur = o.cursor, prev;
  std::int64_t steps = 0;
  for (;;) {
    bool none = false;
    if (!Predecessor(order, cur, &prev, &none, &steps)) return o.cursor.recNo;
    if (none) return o.cursor.recNo;
    if (prev.recNo != 0) break;
    if (!Bounded(o, &steps, 702)) return o.cursor.recNo;
    cur = prev;
  }
  o.cursor = prev;
  return prev.recNo;
}

void ToEndCursor(Order& o) {
  Node end;
  end.own = -1;
  end.parent = o.cursor.own > 0 ? o.cursor.own : 1;
  o.cursor = end;
  SetEof(o, true);
}

// The FIND descent on `order`. `moveTable` reads the entry found (or end of file) into the
// table; `visibility` makes an invisible record count as not found.
bool FindKey(int order, std::string_view key, bool moveTable, bool visibility) {
  Order& o = Ord(order);
  if (o.nodeCount < 2) {
    RaiseStoreError(kErrCorruptIndex, "Index file corrupted.  [FIND]");
    return false;
  }
  Node saved = o.cursor;
  std::string_view k = key.substr(0, key.size() < static_cast<std::size_t>(o.keyLen)
                                         ? key.size()
                                         : static_cast<std::size_t>(o.keyLen));
  Node cur;
  bool found = false;
  std::int64_t steps = 0;
  // Against the greatest key first: a key past it is not there, and a whole key equal to it
  // has its run of equals just before the end, found by stepping back from there.
  bool decided = false, failed = false;
  if (KnownRightmost(order, &cur, &failed) && cur.recNo > 0) {
    int c = ComparePrefix(o, k, cur);
    if (c > 0) {
      decided = true;
    } else if (c == 0 && k.size() == static_cast<std::size_t>(o.keyLen)) {
      decided = found = true;
    }
  }
  if (failed) return false;
  if (!decided && !ReadNode(order, 1, 788, &cur)) return false;
  while (!decided) {
    int c = ComparePrefix(o, k, cur);
    std::int32_t next = 0;
    int tag = 0;
    if (c > 0) {
      next = cur.right, tag = 803;
    } else if (c < 0) {
      if (cur.left != 0)
        next = cur.left, tag = 824;
      else if (cur.recNo == 0)
        next = cur.right, tag = 835;
    } else if (cur.recNo == 0) {
      next = cur.right, tag = 862;
    } else {
      found = true;
      break;
    }
    if (next == 0) break;
    if (!Bounded(o, &steps, tag) || !ReadChild(order, cur, next, tag, &cur)) return false;
  }
  if (found) {
    o.cursor = cur;
    steps = 0;
    for (;;) {
      Node before = o.cursor;
      PriorRecOf(order);
      if (ErrorCode != 0) return false;
      if (o.cursor.own == before.own) break;
      if (ComparePrefix(o, k, o.cursor) != 0) {
        // One entry too far: back to the first match.
        o.cursor = before;
        SetBof(o, false);
        SetEof(o, false);
        break;
      }
      if (!Bounded(o, &steps, 788)) return false;
    }
    // The table stands on an entry: neither end of the index.
    SetBof(o, false);
    SetEof(o, false);
    if (moveTable) {
      TGoRecord(o.cursor.recNo);
      if (ErrorCode != 0) return false;
      if (visibility && !TIsVisible()) found = false;
    }
  }
  if (!found) {
    o.cursor = saved;
    if (moveTable) {
      TGoRecord(TRecCount() + 1);
      if (ErrorCode != 0) return false;
    }
    LastRecOf(order);
    if (ErrorCode != 0) return false;
    ToEndCursor(o);
  }
  return found;
}

bool MasterOpen(const char* op) {
  if (Ord(1).open) return true;
  RaiseStoreError(kErrIndexNotOpen, std::string("Index not open. [") + op + "]");
  return false;
}

// ---- deletion ----

bool DeleteFailed(Order& o) {
  RaiseStoreError(kErrInternal, "Error deleting node: " + o.name);
  return false;
}

bool Relink(Node* parent, std::int32_t from, std::int32_t to) {
  if (parent->left == from) {
    parent->left = to;
    return true;
  }
  if (parent->right == from) {
    parent->right = to;
    return true;
  }
  return false;
}

// Removes the cursor's node.
bool DeleteNode(int order) {
  Order& o = Ord(order);
  o.rightmost = 0;
  Node x = o.cursor;
  if (x.own <= 0) return DeleteFailed(o);
  if (TRecCount() == 1) {
    SetHdrFirst(o, 0);
    SetHdrLast(o, 0);
    o.firstKey.assign(static_cast<std::size_t>(o.keyLen), '\xFF');
    o.lastKey.assign(static_cast<std::size_t>(o.keyLen), '\0');
  } else {
    if (x.recNo == HdrFirst(o)) {
      NextRecOf(order);
      if (ErrorCode != 0) return false;
      SetHdrFirst(o, o.cursor.recNo);
      o.firstKey = KeyOf(o, o.cursor);
      o.cursor = x;
    }
    if (x.recNo == HdrLast(o)) {
      PriorRecOf(order);
      if (ErrorCode != 0) return false;
      SetHdrLast(o, o.cursor.recNo);
      o.lastKey = KeyOf(o, o.cursor);
    }
    o.cursor = x;
  }
  std::int32_t released = 0;
  if (x.own == 1 && (x.left == 0 || x.right == 0)) {
    if (x.left == 0 && x.right == 0) {
      // The only node: it becomes the placeholder root again.
      Node root;
      root.own = 1;
      if (!WriteNode(order, root)) return false;
      return true;
    }
    // Node 1 must stay the root: the child's content moves up into it and X moves down
    // into the child's place, from where it is removed below.
    std::int32_t c = x.left != 0 ? x.left : x.right;
    Node cn;
    if (!ReadChild(order, x, c, x.left != 0 ? 1096 : 1101, &cn)) return false;
    Node root = cn;
    root.own = 1;
    root.parent = 0;
    root.left = cn.left;
    root.right = c;
    Node moved = x;
    moved.own = c;
    moved.parent = 1;
    moved.left = cn.right;
    moved.right = 0;
    Node gl, gr;
    if (cn.left != 0 && !ReadChild(order, cn, cn.left, 1104, &gl)) return false;
    if (cn.right != 0 && !ReadChild(order, cn, cn.right, 1106, &gr)) return false;
    if (cn.left != 0) {
      gl.parent = 1;
      if (!WriteNode(order, gl)) return false;
    }
    if (cn.right != 0) {
      gr.parent = c;
      if (!WriteNode(order, gr)) return false;
    }
    if (!WriteNode(order, root) || !WriteNode(order, moved)) return false;
    x = moved;
    o.cursor = x;
  }
  if (x.left != 0 && x.right != 0) {
    Node s;
    std::int64_t steps = 0;
    if (!ReadChild(order, x, x.right, 1130, &s)) return false;
    while (s.left != 0) {
      if (!Bounded(o, &steps, 1135) || !ReadChild(order, s, s.left, 1135, &s)) return false;
    }
    bool parentIsX = s.parent == x.own;
    Node sp = x;
    if (!parentIsX && !ReadNode(order, s.parent, 1145, &sp)) return false;
    if (!Relink(&sp, s.own, s.right)) return DeleteFailed(o);
    Node r;
    if (s.right != 0) {
      if (!ReadChild(order, s, s.right, 1170, &r)) return false;
      r.parent = s.parent;
    }
    Node nx = parentIsX ? sp : x;
    nx.recNo = s.recNo;
    std::memcpy(nx.key, s.key, sizeof nx.key);
    if (s.right != 0 && !WriteNode(order, r)) return false;
    if (!parentIsX && !WriteNode(order, sp)) return false;
    if (!WriteNode(order, nx)) return false;
    released = s.own;
  } else {
    if (x.own == 1) return DeleteFailed(o);
    std::int32_t child = x.left != 0 ? x.left : x.right;
    Node p, ch;
    if (child != 0 && !ReadChild(order, x, child, 1081, &ch)) return false;
    if (!ReadNode(order, x.parent, child != 0 ? 1088 : 1049, &p)) return false;
    if (!Relink(&p, x.own, child)) return DeleteFailed(o);
    if (child != 0) {
      ch.parent = x.parent;
      if (!WriteNode(order, ch)) return false;
    }
    if (!WriteNode(order, p)) return false;
    released = x.own;
  }
  if (g_freeSlot != 0) return DeleteFailed(o);
  g_freeSlot = released;
  return true;
}

// ---- insertion ----

bool AppendIndexTo(std::string_view key, int order) {
  Order& o = Ord(order);
  Node leaf;
  std::string_view k = key.substr(0, static_cast<std::size_t>(o.keyLen));
  // A key not below the greatest goes right at every node from the root: it hangs off the
  // end of the right spine, where the walk down would have taken it.
  bool allRight = true;
  bool failed = false;
  bool atEnd = KnownRightmost(order, &leaf, &failed) &&
               CompareKeys(k, std::string_view(reinterpret_cast<const char*>(leaf.key),
                                               static_cast<std::size_t>(o.keyLen))) >= 0;
  if (failed) return false;
  if (!atEnd) {
    if (!ReadNode(order, 1, 353, &leaf)) return false;
    std::int64_t steps = 0;
    for (;;) {
      std::string_view lk(reinterpret_cast<const char*>(leaf.key),
                          static_cast<std::size_t>(o.keyLen));
      bool right = CompareKeys(k, lk) >= 0;
      allRight = allRight && right;
      std::int32_t next = right ? leaf.right : leaf.left;
      if (next == 0) break;
      int tag = right ? 360 : 368;
      if (!Bounded(o, &steps, tag) || !ReadChild(order, leaf, next, tag, &leaf)) return false;
    }
  }
  std::int32_t number = g_freeSlot != 0 ? g_freeSlot : static_cast<std::int32_t>(o.nodeCount);
  g_freeSlot = 0;
  Node n;
  n.recNo = TRecNo();
  n.own = number;
  n.parent = leaf.own;
  std::memcpy(n.key, k.data(), k.size());
  std::string_view lk(reinterpret_cast<const char*>(leaf.key), static_cast<std::size_t>(o.keyLen));
  // The leaf's other link naming the new number would give the node two parents' links.
  if (leaf.left == number || leaf.right == number) {
    Corrupted(o, 360);
    return false;
  }
  bool right = CompareKeys(k, lk) >= 0;
  if (right)
    leaf.right = number;
  else
    leaf.left = number;
  // The new node goes to disk before the link to it, so that an interrupted insertion
  // leaves an unreachable node rather than a link to nothing.
  std::int32_t rightmost = atEnd || allRight ? n.own : o.rightmost;
  o.rightmost = 0;
  if (!WriteNode(order, n) || !WriteNode(order, leaf)) return false;
  o.rightmost = rightmost;
  if (CompareKeys(k, o.lastKey) >= 0) {
    SetHdrLast(o, n.recNo);
    o.lastKey = std::string(k);
  }
  if (CompareKeys(k, o.firstKey) < 0) {
    SetHdrFirst(o, n.recNo);
    o.firstKey = std::string(k);
  }
  o.cursor = n;
  SetBof(o, false);
  SetEof(o, false);
  return true;
}

// ---- opening and closing ----

}  // namespace

namespace index_detail {

void ReleaseOrder(int order) {
  Area& a = CurArea();
  if (order == 1) std::vector<Node>().swap(a.cache);
  a.orders[order] = Order();
}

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
  if (g_building.active && g_building.area == AreaNo() && g_building.handle == o.handle)
    g_building.handle = -1;
  ReleaseOrder(order);
  if (e != 0) RaiseStoreError(e, text);
}

}  // namespace index_detail

namespace {

bool OpenOrder(KeyMaker keyMaker, const std::string& name, int order) {
  Order& o = Ord(order);
  if (o.open) {
    RaiseStoreError(kErrInternal, "Internal error: IND pointer already allocated (L1145).");
    return false;
  }
  int h = -1;
  bool readOnly = false;
  if (int e = platform::FileOpen(name, platform::OpenMode::ReadWrite, &h)) {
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
  o.nodeCount = size / o.nodeSize;
  std::memcpy(o.header, hdr, kIndexHeaderBytes);
  SetBof(o, HdrFirst(o) == 0);
  SetEof(o, HdrLast(o) == 0);
  o.keyMaker = keyMaker;
  o.cursor = Node();
  o.cursor.own = 1;
  if (order == 1) {
    try {
      CurArea().cache.assign(kCachedNodes + 1, Node());
    } catch (const std::bad_alloc&) {
      // Works without a cache.
    }
  }
  bool empty = true;
  if (TRecCount() > 0) {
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

void AbandonBuild() {
  if (!g_building.active) return;
  int saved = CurrentArea;
  CurrentArea = g_building.area;
  Order& o = Ord(1);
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
  SetHdrCount(o, kStaleCount);
  PutStaleMark(o);
}

}  // namespace

void InitIndexEngine() {
  if (g_installed) return;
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

bool IndexLopsided() { return Ord(1).open && Ord(1).longestEdgeWalk > kLopsidedWalk; }

bool IndexEof() { return Ord(1).open && FlagEof(Ord(1)); }
bool IndexBof() { return Ord(1).open && FlagBof(Ord(1)); }
void SetIndexBof() {
  if (Ord(1).open) SetBof(Ord(1), true);
}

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

void CloseIndexes() {
  InitIndexEngine();
  for (int i = 1; i <= kIndexOrders; ++i) CloseOrder(i);
}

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
  if (HdrCount(o) != TRecCount())
    RaiseStoreError(kErrCorruptIndex, "Index file corrupted. \r\nRecord count mismatch between " +
                                          o.name + " and " + TFileName());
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
  SaveCurrentKeys();
}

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
  while (KeyOf(o, o.cursor) == key && o.cursor.recNo != rec) {
    std::int32_t before = o.cursor.own;
    NextRecOf(1);
    if (ErrorCode != 0) return;
    if (o.cursor.own == before || !Bounded(o, &steps, 525)) break;
  }
  if (ErrorCode != 0) return;
  if (KeyOf(o, o.cursor) != key || o.cursor.recNo != rec) {
    RaiseStoreError(kErrBeyondRange,
                    "Record with key: " + shown + " not in index: " + o.name + ". [GO]");
    return;
  }
  SetEof(o, false);
}

void SaveCurrentKeys() {
  for (int i = 1; i <= kIndexOrders; ++i) {
    Order& o = Ord(i);
    if (!o.open) continue;
    std::string key;
    if (!MakeKey(o, &key)) return;
    o.storedKey = key;
  }
}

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

void ReplaceIndex() {
  ErrorScope scope;
  for (int i = 1; i <= kIndexOrders; ++i) {
    Order& o = Ord(i);
    if (!o.open) continue;
    StaleOnFailure guard(o);
    std::string key;
    if (!MakeKey(o, &key)) return;
    if (key == o.storedKey) continue;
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
    if (!FindKey(i, o.storedKey, false, false)) {
      if (ErrorCode == 0)
        RaiseStoreError(kErrInternal, "Stored Key " + o.storedKey + " not found.");
      return;
    }
    std::int32_t rec = TRecNo();
    std::int64_t steps = 0;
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
    bool ok = DeleteNode(i) && AppendIndexTo(key, i);
    g_freeSlot = 0;
    if (!ok) {
      MarkStale(o);
      return;
    }
    o.storedKey = key;
  }
}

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
  info->cursorKey = o.cursor.own == -1 ? std::string() : KeyOf(o, o.cursor);
  return true;
}

}  // namespace store
