// A growable array kept in blocks of blockSize elements from the global heap.
// The array always owns a first block after construction; Clear() frees all
// blocks but the first, DeleteBlocks() frees them all (the next PushBack
// takes a new first block). Indexing walks the blocks from the front, so
// owners index near the front or iterate.
//
//   Util::BlockAllocatorArray<Node> nodes(Memory::GlobalHeap, eMemMgrTag_AssetManager, 256);
//   nodes.PushBack(n);
//   for (auto it = nodes.CreateIterator(); it; ++it) Use(*it);
#pragma once

#include "Engine/Memory/Memory.h"

#include <new>
#include <type_traits>

namespace Util {

template <class T>
class BlockAllocatorArray {
 public:
  struct Block {
    T* pool;
    Block* next;
    Block* prev;
  };

  class Iterator {
   public:
    Iterator(Block* b, int count, int perBlock) : block(b), remaining(count), blockSize(perBlock) {}
    explicit operator bool() const { return remaining > 0; }
    T& operator*() const { return block->pool[index]; }
    T* operator->() const { return &block->pool[index]; }
    Iterator& operator++() {
      --remaining;
      if (++index == blockSize) {
        index = 0;
        block = block->next;
      }
      return *this;
    }

   private:
    Block* block;
    int index = 0;
    int remaining;
    int blockSize;
  };

  BlockAllocatorArray(Memory::GlobalHeapEnum heapChoice, eMemMgrTag tag, int elementsPerBlock)
      : heap(heapChoice), memTag(tag) {
    DeleteBlocks();
    blockSize = elementsPerBlock > 0 ? elementsPerBlock : 1;
    PushBlock();
  }
  virtual ~BlockAllocatorArray() { DeleteBlocks(); }
  BlockAllocatorArray(const BlockAllocatorArray&) = delete;
  BlockAllocatorArray& operator=(const BlockAllocatorArray&) = delete;

  T& operator[](int i) {
    Block* b = blockPool;
    for (int n = i / blockSize; n > 0; --n) b = b->next;
    return b->pool[i % blockSize];
  }
  T& Back() { return backBlock->pool[(size - 1) % blockSize]; }

  void PushBack(const T& value) {
    if (Capacity() == size) PushBlock();
    ++size;
    ::new (static_cast<void*>(&Back())) T(value);
  }

  // Drops the last element; a block left empty is freed, except the first.
  void PopBack() {
    if (size <= 0) return;
    if constexpr (!std::is_trivially_destructible_v<T>) Back().~T();
    --size;
    if (size == Capacity() - blockSize && blockCount > 1) {
      Block* last = backBlock;
      backBlock = last->prev;
      backBlock->next = nullptr;
      FreeBlock(last);
      --blockCount;
    }
  }

  // Empties the array and frees every block after the first.
  void Clear() {
    DestroyElements();
    if (!blockPool) return;
    Block* b = blockPool->next;
    while (b) {
      Block* next = b->next;
      FreeBlock(b);
      b = next;
    }
    blockPool->next = nullptr;
    backBlock = blockPool;
    blockCount = 1;
  }

  // Appends an empty block.
  void PushBlock() {
    Block* b = static_cast<Block*>(Memory::AllocGlobalHeap(sizeof(Block), heap, memTag, false));
    b->pool = static_cast<T*>(Memory::AllocGlobalHeap(static_cast<u32>(sizeof(T) * blockSize), heap,
                                                      alignof(T) > 16 ? static_cast<int>(alignof(T)) : 16,
                                                      memTag, false));
    b->next = nullptr;
    b->prev = backBlock;
    if (backBlock) backBlock->next = b;
    else blockPool = b;
    backBlock = b;
    ++blockCount;
  }

  // Empties the array and frees every block.
  void DeleteBlocks() {
    DestroyElements();
    Block* b = blockPool;
    while (b) {
      Block* next = b->next;
      FreeBlock(b);
      b = next;
    }
    blockPool = backBlock = nullptr;
    blockCount = 0;
  }

  Iterator CreateIterator() { return Iterator(blockPool, size, blockSize); }
  int Size() const { return size; }
  int Capacity() const { return blockCount * blockSize; }

  s32 blockSize = 0;
  s32 size = 0;
  Block* blockPool = nullptr;
  Block* backBlock = nullptr;
  s32 blockCount = 0;
  Memory::GlobalHeapEnum heap;
  eMemMgrTag memTag;

 private:
  void FreeBlock(Block* b) {
    Memory::FreeGlobalHeap(b->pool, heap);
    Memory::FreeGlobalHeap(b, heap);
  }
  void DestroyElements() {
    if constexpr (!std::is_trivially_destructible_v<T>) {
      for (auto it = CreateIterator(); it; ++it) (*it).~T();
    }
    size = 0;
  }
};

}  // namespace Util
