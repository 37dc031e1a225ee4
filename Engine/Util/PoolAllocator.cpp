/*
 * Hands out fixed-size blocks from a buffer the caller supplies. Free blocks are chained through
 * their own first four bytes, so the list needs no storage beyond its top pointer, and the block
 * freed last is handed out first.
 */
#include "Engine/Util/PoolAllocator.h"

#include "Platform/BigEndian.h"
#include "Engine/Util/DebugReport.h"

#include <cstring>

namespace Util {

namespace {

u8* NextOf(const u8* block) {
  u32 word;
  std::memcpy(&word, block, sizeof word);
  return static_cast<u8*>(Platform::WordToAddress(word));
}

void SetNext(u8* block, const u8* next) {
  u32 word = next ? Platform::AddressToWord(next) : 0;
  std::memcpy(block, &word, sizeof word);
}

}  // namespace

void PoolAllocatorBase::SetPool(void* buf, int blockBytes, int blocks) {
  buffer = static_cast<u8*>(buf);
  blockSize = blockBytes;
  // A block must hold the 4-byte link; unusable arguments give an empty pool whose AllocBlock
  // returns null.
  maxBlocks = buf && blockBytes >= 4 && blocks > 0 ? blocks : 0;
  size = 0;
  Reset();
}

void PoolAllocatorBase::Reset() {
  size = 0;
  top = nullptr;
  if (maxBlocks <= 0) return;
  for (int i = 0; i < maxBlocks; ++i) {
    u8* b = buffer + i * blockSize;
    // Three blocks of 16 bytes link 0 to 16 to 32, and the last ends the list.
    SetNext(b, i + 1 < maxBlocks ? b + blockSize : nullptr);
  }
  top = buffer;
}

void* PoolAllocatorBase::AllocBlock() {
  u8* b = top;
  if (!b) return nullptr;
  top = NextOf(b);
  ++size;
  return b;
}

void PoolAllocatorBase::FreeBlock(void* block) {
  u8* b = static_cast<u8*>(block);
  if (!b) return;
  if (b < buffer || b >= buffer + maxBlocks * blockSize || (b - buffer) % blockSize != 0 || size == 0) {
    DebugReport("PoolAllocator: block %p is not a used block of this pool\n", block);
    return;
  }
  SetNext(b, top);
  top = b;
  --size;
}

}  // namespace Util
