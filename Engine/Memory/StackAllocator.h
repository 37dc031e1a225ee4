// Stack allocators over a caller's buffer: push, pop in reverse order.
//
//   Memory::StackAllocator sa(buf, sizeof buf);
//   void* a = sa.Push(64);        // null when it does not fit
//   sa.PushAlign(32);
//   Vert* v = NewArray<Vert>(sa, eMemMgrTag_Builders, 10);
#pragma once

#include "Engine/Memory/Memory.h"

namespace Memory {

class StaticStackAllocator {
 public:
  constexpr StaticStackAllocator() = default;
  constexpr StaticStackAllocator(void* buf, int size)
      : mark(static_cast<u8*>(buf)), buffer(static_cast<u8*>(buf)), bufferEnd(static_cast<u8*>(buf) + size) {}

  void* Push(int size) {
    u8* old = mark;
    if (reinterpret_cast<uintptr_t>(old) + static_cast<uintptr_t>(static_cast<u32>(size)) >
        reinterpret_cast<uintptr_t>(bufferEnd))
      return nullptr;
    mark = old + size;
    return old;
  }
  void Pop(int size) { mark -= size; }
  int Size() const { return static_cast<int>(mark - buffer); }
  int Free() const { return static_cast<int>(bufferEnd - mark); }

  u8* mark = nullptr;
  u8* buffer = nullptr;
  u8* bufferEnd = nullptr;
};

class StackAllocator : public StaticStackAllocator {
 public:
  constexpr StackAllocator() = default;
  constexpr StackAllocator(void* buf, int size) : StaticStackAllocator(buf, size) {}

  // Rounds the mark up to a multiple of align (a power of two); returns the
  // bytes skipped.
  int PushAlign(int align) {
    uintptr_t m = reinterpret_cast<uintptr_t>(mark);
    uintptr_t r = (m + static_cast<uintptr_t>(align) - 1) & ~(static_cast<uintptr_t>(align) - 1);
    mark = reinterpret_cast<u8*>(r);
    return static_cast<int>(r - m);
  }
};

}  // namespace Memory

// count elements pushed (unrounded) and default-constructed.
template <typename T, typename H>
  requires std::is_same_v<H, Memory::StackAllocator>
T* NewArray(H& allocator, eMemMgrTag, int count) {
  return Memory::Detail::ConstructArray<T>(allocator.Push(static_cast<int>(sizeof(T)) * count), count);
}
