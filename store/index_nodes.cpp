// Index nodes in and out of the file: decoding and encoding them, reading one with the
// checks every node read makes, and writing one through the block cache with the stale mark
// put on disk before the first change.
#include <cstring>
#include <string>

#include "platform/files.h"
#include "store/core.h"
#include "store/index_internal.h"

namespace store::index_detail {

namespace {

void Decode(const Order& o, const unsigned char* b, Node* n) {
  n->recNo = Get32(b + kNodeRecNoAt);
  n->own = Get32(b + kNodeOwnAt);
  n->right = Get32(b + kNodeRightAt);
  n->left = Get32(b + kNodeLeftAt);
  n->parent = Get32(b + kNodeParentAt);
  std::memcpy(n->key, b + kNodeKeyAt, static_cast<std::size_t>(o.keyLen));
}

}  // namespace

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

namespace {

std::string RightAligned(long value, int width) {
  std::string s = std::to_string(value);
  while (static_cast<int>(s.size()) < width) s.insert(s.begin(), ' ');
  return s;
}

}  // namespace

std::string KeyLengthText(int expected, const std::string& key) {
  return "Incorrect keylength returned by user defined key maker.\r\nExpected Length= " +
         RightAligned(expected, 3) + "\r\nKey= [" + key + "]";
}

bool MakeKey(Order& o, std::string* key) {
  *key = o.keyMaker != nullptr ? o.keyMaker() : std::string();
  if (static_cast<int>(key->size()) == o.keyLen) return true;
  RaiseStoreError(kErrInvalidSize, KeyLengthText(o.keyLen, *key));
  return false;
}

}  // namespace store::index_detail
