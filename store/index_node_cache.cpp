// The node block cache of each open index order: kBlockSlots slots of kBlockBytes,
// direct-mapped by block index (1 MiB an order at most), read with one call a block and
// written through.
#include <cstring>
#include <new>

#include "platform/files.h"
#include "store/index_internal.h"

namespace store::index_detail {

namespace {

constexpr std::size_t kBlockBytes = 32 * 1024;
constexpr std::size_t kBlockSlots = 32;

// Rounding down keeps a node from straddling two blocks: 50-byte nodes go 655 to a block, using
// 32750 of its 32768 bytes.
std::size_t NodesPerBlock(const Order& o) {
  return kBlockBytes / static_cast<std::size_t>(o.nodeSize);
}

}  // namespace

// On success *out points into a cached block or the shared single-node buffer, so a later call may
// overwrite it; ReadNode decodes it at once.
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
    // Blocks 1 and 33 share slot 1, so loading one evicts the other.
    b = &o.blocks[static_cast<std::size_t>(number) % o.blocks.size()];
    // The length test makes a node past the bytes held a miss, so a short last block is read again
    // once the file has grown.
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
  // Unmarked before the read, because a failed read may leave the buffer partly overwritten.
  b->number = -1;
  std::size_t got = 0;
  std::size_t want = perBlock * o.nodeSize;
  int e = platform::FileReadAt(o.handle, number * static_cast<std::int64_t>(want), b->data.get(),
                               want, &got);
  if (e != 0) return e;
  b->number = number;
  // Drops a partial node at the end of the file: 120 bytes read with 50-byte nodes count as 100.
  b->bytes = got - got % o.nodeSize;
  if (at + o.nodeSize > b->bytes) return platform::kDosReadError;
  *out = b->data.get() + at;
  return 0;
}

void NodeWritten(Order& o, std::int32_t n, const unsigned char* bytes) {
  if (o.blocks.empty()) return;
  std::size_t perBlock = NodesPerBlock(o);
  std::int64_t number = n / static_cast<std::int64_t>(perBlock);
  std::size_t at = static_cast<std::size_t>(n % static_cast<std::int64_t>(perBlock)) * o.nodeSize;
  Order::Block& b = o.blocks[static_cast<std::size_t>(number) % o.blocks.size()];
  if (b.number != number) return;
  // Extending over a gap would pass off bytes never read as nodes, so the block is dropped; a node
  // starting exactly at the end just lengthens it.
  if (at > b.bytes) {
    b.number = -1;
    return;
  }
  std::memcpy(b.data.get() + at, bytes, static_cast<std::size_t>(o.nodeSize));
  if (at + o.nodeSize > b.bytes) b.bytes = at + o.nodeSize;
}

}  // namespace store::index_detail
