// Inserting a key into an index order: down from the root, or straight onto the end of the
// right spine when the key is not below the greatest.
#include <cstring>
#include <string>
#include <string_view>

#include "store/core.h"
#include "store/index_internal.h"

namespace store::index_detail {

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

}  // namespace store::index_detail
