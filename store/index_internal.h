// Internal to the store library: the types and helpers that the parts of the index engine
// (index*.cpp) share. Nothing outside store/ includes it.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "platform/bytes.h"
#include "store/index.h"

namespace store::index_detail {

struct Node {
  std::int32_t recNo = 0;
  std::int32_t own = 0;  // -1: the end cursor
  std::int32_t right = 0;
  std::int32_t left = 0;
  std::int32_t parent = 0;
  unsigned char key[kMaxKeyLength] = {};
};

struct Order {
  bool open = false;
  std::string name;
  int handle = -1;
  int keyLen = 0;
  int nodeSize = 0;
  std::int64_t nodeCount = 0;  // records in the file, header included
  unsigned char header[kIndexHeaderBytes] = {};
  std::string firstKey, lastKey;
  KeyMaker keyMaker = nullptr;
  std::string storedKey;
  Node cursor;
  // Set when the file turned out damaged: it is then never written again, but for the
  // stale mark.
  bool damaged = false;
  // The stale mark (record count -1) is on disk: set before the first node change of this
  // opening and cleared by the header written at close.
  bool markOnDisk = false;
  bool readOnly = false;  // opened for reading only: the file or its folder is read-only
  bool building = false;  // the file is a build's own, not yet in its place
  // The node at the end of the right spine (the last entry in key order, or the placeholder
  // root of an empty index); 0 while not known. Appends in key order attach there and the
  // move to the end starts there, instead of walking down from the root.
  std::int32_t rightmost = 0;
  // The longest walk from the root to the first or the last entry seen since opening: a
  // logbook entered flight by flight grows its index as one long chain.
  std::int64_t longestEdgeWalk = 0;
  // Blocks of whole nodes read with one call each, written through.
  struct Block {
    std::int64_t number = -1;  // block index; -1: slot empty
    std::size_t bytes = 0;     // bytes held (less than a whole block at the end of the file)
    std::unique_ptr<unsigned char[]> data;
  };
  std::vector<Block> blocks;
};

struct Area {
  Order orders[kIndexOrders + 1];
  // Nodes 1..256 of order 1; a slot is valid when its own number is not 0.
  std::vector<Node> cache;
};

// The index file whose build has not finished, erased by the exit handler: the build writes
// into `name` beside `target` and renames it over `target` when it is complete.
struct Building {
  bool active = false;
  std::string name;
  std::string target;
  int area = 0;
  int handle = -1;
};
extern Building g_building;

// The node number a deletion released, taken by the insertion that follows it (a replaced
// key is deleted and inserted again); 0 when none is free.
extern std::int32_t g_freeSlot;

// The record count an index carries on disk while it is being changed, or once it has been
// found damaged or out of step: no table has it, so the next opening finds the count
// mismatch and the index is built again.
inline constexpr std::int32_t kStaleCount = -1;

// The place tag that ends the texts of a damaged index ("Index file corrupted. FLIGHT.IND
// (L:803)", "Invalid Node Number (0) in DBF Area 1, Order 1 (L:788)"): each check that can
// find a fault passes its own number, so a text a pilot reports says which check fired.
// The numbers are part of the texts and stay as they are; they group by the walk or change:
//   353-368     insertion: the descent from the root (360 also a link that would give a node
//               two parents)
//   525-581     the move to the next entry (successor: down the right subtree 525-529, up
//               the parents 555-564, past the placeholder root 581; 525 also the step along
//               equal keys while finding a record's own entry)
//   627-702     the move to the previous entry (the same steps mirrored; 668 the last node
//               left of the end cursor)
//   788-862     the root and the walks from it: 788 reading node 1 (and the step back over
//               equal keys in FIND), 803 the right spine, 824 a step left, 835 right past
//               the placeholder root, 862 right from the placeholder on an equal key
//   1049-1190   deletion (its reads of children, parents and the successor) and 1190 a
//               node write refused because its links contradict themselves
inline std::string Tag(int tag) { return " (L:" + std::to_string(tag) + ")"; }

// Index files hold signed 32-bit numbers.
inline std::int32_t Get32(const unsigned char* p) {
  return static_cast<std::int32_t>(platform::GetLe32(p));
}

inline void Put32(unsigned char* p, std::int32_t v) {
  platform::PutLe32(p, static_cast<std::uint32_t>(v));
}

// The header (record 0) and a node as docs/index_format.md lays them out.
inline constexpr int kSignatureAt = 0;  // "1T"
inline constexpr unsigned char kSignature0 = 0x31;
inline constexpr unsigned char kSignature1 = 0x54;
inline constexpr int kHdrFirstAt = 2;
inline constexpr int kHdrLastAt = 6;
inline constexpr int kHdrKeyLengthAt = 10;
inline constexpr int kHdrBofAt = 11;
inline constexpr int kHdrEofAt = 12;
inline constexpr int kHdrCountAt = 13;
inline constexpr int kNodeRecNoAt = 0;
inline constexpr int kNodeOwnAt = 4;
inline constexpr int kNodeRightAt = 8;
inline constexpr int kNodeLeftAt = 12;
inline constexpr int kNodeParentAt = 16;
inline constexpr int kNodeKeyLengthAt = 20;
inline constexpr int kNodeKeyAt = kNodeFixedBytes;

inline std::int32_t HdrFirst(const Order& o) { return Get32(o.header + kHdrFirstAt); }
inline std::int32_t HdrLast(const Order& o) { return Get32(o.header + kHdrLastAt); }
inline std::int32_t HdrCount(const Order& o) { return Get32(o.header + kHdrCountAt); }
inline void SetHdrFirst(Order& o, std::int32_t v) { Put32(o.header + kHdrFirstAt, v); }
inline void SetHdrLast(Order& o, std::int32_t v) { Put32(o.header + kHdrLastAt, v); }
inline void SetHdrCount(Order& o, std::int32_t v) { Put32(o.header + kHdrCountAt, v); }
inline bool FlagBof(const Order& o) { return o.header[kHdrBofAt] != 0; }
inline bool FlagEof(const Order& o) { return o.header[kHdrEofAt] != 0; }
inline void SetBof(Order& o, bool v) { o.header[kHdrBofAt] = v ? 1 : 0; }
inline void SetEof(Order& o, bool v) { o.header[kHdrEofAt] = v ? 1 : 0; }

// The current area (1..10) and its orders.
int AreaNo();
Area& CurArea();
Order& Ord(int order);

// The table engine's slots, or their neutral answers when a slot is empty.
bool TableOpen();
std::int32_t TRecCount();
std::int32_t TRecNo();
void TGoRecord(std::int32_t n);
bool TIsVisible();
void TTick();

// The index file name with ".IND" added when it has no extension.
std::string WithExtension(std::string_view name);
// The node's key (keyLen bytes).
std::string KeyOf(const Order& o, const Node& n);
// Byte order, a shorter key before a longer one it begins.
int CompareKeys(std::string_view a, std::string_view b);
// `key` against the first key.size() bytes (at most keyLen) of the node's key.
int ComparePrefix(const Order& o, std::string_view key, const Node& n);

// Writes the header with the stale count over the file's header and commits it; the header
// in memory keeps its count. True when the mark is on disk.
bool PutStaleMark(Order& o);
// A file found damaged is marked stale on disk, so that the next opening rebuilds it, and
// never written again.
void MarkDamaged(Order& o);
// Marks the file damaged and raises 222 with the place tag.
void Corrupted(Order& o, int tag);
// The error text for a key maker that returned a key of the wrong length.
std::string KeyLengthText(int expected, const std::string& key);
// A node in the file's layout at b: its links and record number, the key's length and bytes.
void EncodeNode(unsigned char* b, std::int32_t recNo, std::int32_t own, std::int32_t right,
                std::int32_t left, std::int32_t parent, const unsigned char* key, int keyLen);
void Encode(const Order& o, const Node& n, unsigned char* b);
// One more step of a walk along links (each visits a node at most once); false (the index
// reported corrupted) past the count of nodes: a cycle.
bool Bounded(Order& o, std::int64_t* steps, int tag);

// The node block cache (index_node_cache.cpp). NodeBytes: the bytes of node n, from its
// block (read with one call when not held); 0, or the error of the read (kDosReadError:
// the file ends inside the node). NodeWritten: a node written to the file is written into
// its block too; a block it does not fit (a gap after the end of what was read) is dropped.
int NodeBytes(Order& o, std::int32_t n, const unsigned char** out);
void NodeWritten(Order& o, std::int32_t n, const unsigned char* bytes);

// Node input and output (index_nodes.cpp). ReadNode checks the node's own number, key
// length and links (order 1's first nodes come from the area's cache); ReadChild also that
// the child names `parent` as its parent, so the nodes a walk meets form a tree. WriteNode
// puts the stale mark on disk before the first change of an opening, and refuses a node
// whose links contradict themselves. MakeKey: the order's key of the current record, error
// 216 when its length is not the order's.
bool ReadNode(int order, std::int32_t n, int tag, Node* out);
bool ReadChild(int order, const Node& parent, std::int32_t n, int tag, Node* out);
bool WriteNode(int order, const Node& n);
bool MakeKey(Order& o, std::string* key);

// The walks (index_walks.cpp): the first and last entries and the neighbours in key order
// of the cursor, which moves there (their record numbers answered); KnownRightmost the end
// of the right spine when the hint still holds (*failed: reading it failed); ToEndCursor the
// cursor past the last entry; FindKey the FIND descent on `order` (`moveTable` reads the
// entry found, or end of file, into the table; `visibility` makes an invisible record count
// as not found); MasterOpen raises 221 naming `op` when order 1 is not open.
std::int32_t FirstRecOf(int order);
std::int32_t LastRecOf(int order);
std::int32_t NextRecOf(int order);
std::int32_t PriorRecOf(int order);
bool KnownRightmost(int order, Node* out, bool* failed);
void ToEndCursor(Order& o);
bool FindKey(int order, std::string_view key, bool moveTable, bool visibility);
bool MasterOpen(const char* op);

// Removes the cursor's node (index_delete.cpp), leaving its number in g_freeSlot.
bool DeleteNode(int order);
// Inserts the current record under `key` (index_insert.cpp), in g_freeSlot when set.
bool AppendIndexTo(std::string_view key, int order);
// Drops the order from memory, writing nothing.
void ReleaseOrder(int order);
// Writes the header and closes the file; errors are raised.
void CloseOrder(int order);
// Erases the unfinished build's file and the index it was to replace.
void AbandonBuild();

}  // namespace store::index_detail
