// Free lists of equal blocks over a fixed buffer: PoolAllocator over the
// owner's buffer, StackPoolAllocator over the calling thread's scratch stack.
// Each free block's first 32-bit word holds the address of the next free
// block (the buffer must lie in the system's memory, below 2 GB). Allocation
// from an exhausted pool answers null.
//
//   Util::PoolAllocator<Node> nodes;
//   nodes.SetPool(buffer, 128);             // buffer: 128 blocks of sizeof(Node)
//   Node* n = nodes.Alloc();                // raw block, null when none is free
//   nodes.Free(n);
#pragma once

#include "Engine/Memory/ThreadStack.h"
#include "Platform/Types.h"

namespace Util {

class PoolAllocatorBase {
 public:
  PoolAllocatorBase() = default;
  PoolAllocatorBase(const PoolAllocatorBase&) = delete;
  PoolAllocatorBase& operator=(const PoolAllocatorBase&) = delete;

  // maxBlocks blocks of blockSize bytes (at least 4) at buffer, all free.
  void SetPool(void* buffer, int blockSize, int maxBlocks);
  // Every block free again, chained in address order.
  void Reset();
  bool Empty() const { return size == 0; }
  bool Full() const { return top == nullptr; }

  void* AllocBlock();
  // Takes back a block of this pool; anything else is refused (and reported
  // in debug builds).
  void FreeBlock(void* block);

  s32 blockSize = 0;
  s32 maxBlocks = 0;
  s32 size = 0;        // blocks handed out
  u8* buffer = nullptr;
  u8* top = nullptr;   // first free block
};

template <class T>
class PoolAllocator : public PoolAllocatorBase {
 public:
  static constexpr int kBlockSize = sizeof(T) < 4 ? 4 : static_cast<int>(sizeof(T));

  void SetPool(void* buf, int count) { PoolAllocatorBase::SetPool(buf, kBlockSize, count); }
  // Raw storage for one T (not constructed); null when the pool is exhausted.
  T* Alloc() { return static_cast<T*>(AllocBlock()); }
  void Free(T* block) { FreeBlock(block); }
};

// A pool allocator whose maxBlocks blocks lie on the scratch stack, released
// (maxBlocks x block size, rounded up to 16) when it ends.
template <class T>
class StackPoolAllocator : public PoolAllocator<T> {
 public:
  explicit StackPoolAllocator(int count, eMemMgrTag tag = eMemMgrTag_BufferAllocation) {
    int bytes = count > 0 ? count * PoolAllocator<T>::kBlockSize : 0;
    void* mem = bytes ? operator new(static_cast<std::size_t>(bytes), Memory::ThreadStack, tag) : nullptr;
    if (mem) reservedBytes = bytes;
    PoolAllocator<T>::SetPool(mem, mem ? count : 0);
  }
  ~StackPoolAllocator() {
    if (reservedBytes) Memory::FreeThreadStack(reservedBytes);
  }

 private:
  int reservedBytes = 0;
};

}  // namespace Util
