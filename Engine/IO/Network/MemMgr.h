// Memory book-keeping of the network messages: a usage record and nine
// lists of message blocks, made on first use. No message memory is taken in
// this system, so the lists stay empty.
#pragma once

#include "Platform/Types.h"
#include "Shared/Container/EmbeddedList.h"

#include <cstddef>

namespace IO::Network::Utility {

class MemMgr {
 public:
  struct UsageInfo {
    u32 bytesInUse = 0;
    u32 peakBytesInUse = 0;
    u32 blocksInUse = 0;
  };
  struct Block {
    EmbeddedListNode node;
    u32 size;
  };
  using BlockList = EmbeddedList<Block, offsetof(Block, node)>;
  static constexpr int kLists = 9;

  static MemMgr& Inst();

  UsageInfo usageInfo;
  BlockList lists[kLists];
};

}  // namespace IO::Network::Utility
