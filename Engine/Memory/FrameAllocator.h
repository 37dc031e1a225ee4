// Per-step memory: the update-frame allocator (960 KB, reset at the end of
// every step) and the render-frame allocator (no memory in this system).
// Allocation is a pointer bump; nothing is freed block by block; a request
// that does not fit returns null.
//
//   Entry* e = new (Memory::UpdateFrame, eMemMgrTag_Graphics) Entry;   // may be null
//   void* v = Memory::AllocUpdateFrame(256);
#pragma once

#include "Engine/Memory/Memory.h"

namespace Memory {

class SingleBufferAllocator {
 public:
  void Create(void* buf, int size) {
    buffer = static_cast<u8*>(buf);
    bufferSize = size;
    pos = 0;
  }
  void* Alloc(int size) {
    if (pos + size > bufferSize) return nullptr;
    void* p = buffer + pos;
    pos += size;
    return p;
  }
  // size bytes rounded up to align, starting on an align boundary.
  void* AllocAligned(int size, u32 align);
  void Reset() { pos = 0; }

  u8* buffer = nullptr;
  s32 bufferSize = 0;
  s32 pos = 0;
};

constexpr int kUpdateFrameSize = 983040;       // 960 KB
constexpr int kUpdateFrameBlockSize = 983056;  // with room to align the start

extern SingleBufferAllocator updateFrameAllocator;
extern SingleBufferAllocator renderFrameAllocator;

void* AllocUpdateFrame(int size);
void SwapUpdateFrameBuffers();
void SwapRenderFrameBuffers();

// Creates and releases both frame allocators. The engine module that owns
// them calls these from its Startup and Shutdown (phase 0).
void CreateFrameAllocators();
void DestroyFrameAllocators();

}  // namespace Memory

void* operator new(std::size_t size, Memory::UpdateFrameEnum, eMemMgrTag tag) noexcept;
void* operator new(std::size_t size, Memory::UpdateFrameEnum, int align, eMemMgrTag tag) noexcept;
void* operator new[](std::size_t size, Memory::UpdateFrameEnum, eMemMgrTag tag) noexcept;
void* operator new[](std::size_t size, Memory::UpdateFrameEnum, int align, eMemMgrTag tag) noexcept;
// Frame memory is never freed; these exist for a constructor that fails.
inline void operator delete(void*, Memory::UpdateFrameEnum, eMemMgrTag) noexcept {}
inline void operator delete(void*, Memory::UpdateFrameEnum, int, eMemMgrTag) noexcept {}
inline void operator delete[](void*, Memory::UpdateFrameEnum, eMemMgrTag) noexcept {}
inline void operator delete[](void*, Memory::UpdateFrameEnum, int, eMemMgrTag) noexcept {}

// count elements of update-frame memory on an alignment (0 counts as 1; at
// least 4 for anything but bytes), default-constructed when obtained.
template <typename T, typename H>
  requires std::is_same_v<H, Memory::UpdateFrameEnum>
T* NewArray(H frame, eMemMgrTag tag, int count, int align) {
  if (align == 0) align = 1;
  if constexpr (!std::is_same_v<T, unsigned char> && !std::is_same_v<T, char>) {
    if (align < 4) align = 4;
  }
  void* mem = operator new(sizeof(T) * static_cast<std::size_t>(count), frame, align, tag);
  return Memory::Detail::ConstructArray<T>(mem, count);
}
