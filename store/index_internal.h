// Internal to the store library: the types and helpers that the index engine (index.cpp)
// and the tree build (index_build.cpp) share. Nothing outside store/ includes it.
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
void TGoRecord(std::int32_t n);
bool TIsVisible();
void TTick();

// The index file name with ".IND" added when it has no extension.
std::string WithExtension(std::string_view name);
// The error text for a key maker that returned a key of the wrong length.
std::string KeyLengthText(int expected, const std::string& key);
// A node in the file's layout at b: its links and record number, the key's length and bytes.
void EncodeNode(unsigned char* b, std::int32_t recNo, std::int32_t own, std::int32_t right,
                std::int32_t left, std::int32_t parent, const unsigned char* key, int keyLen);
void Encode(const Order& o, const Node& n, unsigned char* b);
// One more step of a walk along links; false (the index reported corrupted) past the count
// of nodes.
bool Bounded(Order& o, std::int64_t* steps, int tag);
std::int32_t NextRecOf(int order);
// Drops the order from memory, writing nothing.
void ReleaseOrder(int order);
// Writes the header and closes the file; errors are raised.
void CloseOrder(int order);
// Erases the unfinished build's file and the index it was to replace.
void AbandonBuild();

}  // namespace store::index_detail
