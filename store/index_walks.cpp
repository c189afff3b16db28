// Walks along an index order's links: to its first and last entries, to an entry's
// neighbours in key order, and the FIND descent.
#include <algorithm>
#include <cstring>
#include <string>
#include <string_view>

#include "store/core.h"
#include "store/index_internal.h"

namespace store::index_detail {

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

namespace {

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

}  // namespace store::index_detail
