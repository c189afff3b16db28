// Removing the cursor's node from an index order, node 1 staying the root.
#include <cstring>
#include <string>

#include "store/core.h"
#include "store/index_internal.h"

namespace store::index_detail {

namespace {

bool DeleteFailed(Order& o) {
  RaiseStoreError(kErrInternal, "Error deleting node: " + o.name);
  return false;
}

// Changes only the copy in memory, so the caller must still write the parent. A `to` of 0 clears
// the link.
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

}  // namespace

// Removes the cursor's node.
bool DeleteNode(int order) {
  Order& o = Ord(order);
  // The hint may name the node about to be removed or moved, and an append would attach there.
  o.rightmost = 0;
  Node x = o.cursor;
  if (x.own <= 0) return DeleteFailed(o);
  if (TRecCount() == 1) {
    SetHdrFirst(o, 0);
    SetHdrLast(o, 0);
    // Reversed limits: the next key inserted is not below lastKey and, unless it is all 0xFF, is
    // below firstKey, so AppendIndexTo sets both ends from it.
    o.firstKey.assign(static_cast<std::size_t>(o.keyLen), '\xFF');
    o.lastKey.assign(static_cast<std::size_t>(o.keyLen), '\0');
  } else {
    if (x.recNo == HdrFirst(o)) {
      NextRecOf(order);
      if (ErrorCode != 0) return false;
      SetHdrFirst(o, o.cursor.recNo);
      o.firstKey = KeyOf(o, o.cursor);
      // NextRecOf moved the cursor, and PriorRecOf below has to start from X.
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
    // Example: node 1 has only child 5, whose children are 7 and 9. Node 1 takes 5's entry with
    // links 7 and 5, node 5 takes X with left link 9, and the removal below then links 1 to 9 and
    // releases 5.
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
    // Both grandchildren are read before the first write, so a failed read leaves the links on
    // disk as they were.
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
    // The successor S, leftmost in the right subtree, gives its entry to X's node and its own
    // number is released. Example: X is 4, its right child 6 has left child 8, and 8 has right
    // child 9: 6 now links to 9, and 4 holds 8's entry.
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
    // When S hangs directly under X, the relink was made in sp, and starting from x would lose it.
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
  // One number fits here, so an insertion must take it before the next deletion.
  if (g_freeSlot != 0) return DeleteFailed(o);
  g_freeSlot = released;
  return true;
}

}  // namespace store::index_detail
