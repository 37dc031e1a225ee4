/*
 * Hands out memory by moving a position through one buffer, and takes it all back at once by
 * setting that position to zero. The abstract allocators and the placement operators lead to the
 * same two buffers, so a swap invalidates every block taken from that buffer since the last one.
 * CreateFrameAllocators must run first; before it, and after DestroyFrameAllocators, the buffers
 * have size zero and requests of one byte or more return null.
 */
#include "Engine/Memory/FrameAllocator.h"

namespace Memory {

constinit SingleBufferAllocator updateFrameAllocator;
constinit SingleBufferAllocator renderFrameAllocator;

namespace {
constinit void* gUpdateBlock = nullptr;
constinit void* gRenderBlock = nullptr;

// Keeps the position a multiple of 16, so the next block is aligned too: 20 becomes 32.
inline int RoundUp16(int size) { return (size + 15) & ~15; }

// One function serves both abstract allocators; the address of the one passed in picks the buffer.
void* FrameAlloc(AbstractAllocator* a, int size, eMemMgrTag) {
  SingleBufferAllocator& f = (a == &aaRenderFrame) ? renderFrameAllocator : updateFrameAllocator;
  return f.Alloc(RoundUp16(size));
}
void FrameFree(AbstractAllocator*, void*, int) {}
}  // namespace

constinit AbstractAllocator aaUpdateFrame = {FrameAlloc, FrameFree};
constinit AbstractAllocator aaRenderFrame = {FrameAlloc, FrameFree};

// Align must be a power of two. With the buffer at 0x1000, pos 16, size 100 and align 64, the
// start is 0x1040, the size rounds to 128 and pos becomes 192. The 64-bit sums cannot wrap before
// the limit test, and a refused request leaves pos as it was.
void* SingleBufferAllocator::AllocAligned(int size, u32 align) {
  if (align < 16) align = 16;
  uintptr_t base = reinterpret_cast<uintptr_t>(buffer);
  uintptr_t start = (base + static_cast<uintptr_t>(pos) + align - 1) & ~static_cast<uintptr_t>(align - 1);
  s64 rounded = (static_cast<s64>(size) + align - 1) & ~static_cast<s64>(align - 1);
  s64 newPos = static_cast<s64>(start - base) + rounded;
  if (newPos > bufferSize) return nullptr;
  pos = static_cast<s32>(newPos);
  return reinterpret_cast<void*>(start);
}

void* AllocUpdateFrame(int size) { return updateFrameAllocator.Alloc(RoundUp16(size)); }
void SwapUpdateFrameBuffers() { updateFrameAllocator.Reset(); }
void SwapRenderFrameBuffers() { renderFrameAllocator.Reset(); }

void CreateFrameAllocators() {
  gUpdateBlock = AllocPhysicalMemory(kUpdateFrameBlockSize, eMemMgrTag_UpdateFrame, 32, PHYS_MEM_MAIN);
  // Rounding up moves the start by at most 15 bytes, which the 16 spare bytes of the block cover.
  // gUpdateBlock keeps the unrounded address because that is the one to free.
  uintptr_t start = (reinterpret_cast<uintptr_t>(gUpdateBlock) + 15) & ~static_cast<uintptr_t>(15);
  updateFrameAllocator.Create(reinterpret_cast<void*>(start), kUpdateFrameSize);
  gRenderBlock = AllocPhysicalMemory(16, eMemMgrTag_RenderFrame, 16, PHYS_MEM_MAIN);
  renderFrameAllocator.Create(gRenderBlock, 0);
}

void DestroyFrameAllocators() {
  FreePhysicalMemory(gRenderBlock, 16, eMemMgrTag_RenderFrame, PHYS_MEM_MAIN);
  FreePhysicalMemory(gUpdateBlock, kUpdateFrameBlockSize, eMemMgrTag_UpdateFrame, PHYS_MEM_MAIN);
  gRenderBlock = gUpdateBlock = nullptr;
  updateFrameAllocator = SingleBufferAllocator();
  renderFrameAllocator = SingleBufferAllocator();
}

}  // namespace Memory

void* operator new(std::size_t size, Memory::UpdateFrameEnum, eMemMgrTag) noexcept {
  return Memory::AllocUpdateFrame(static_cast<int>(size));
}
void* operator new(std::size_t size, Memory::UpdateFrameEnum, int align, eMemMgrTag) noexcept {
  return Memory::updateFrameAllocator.AllocAligned(static_cast<int>(size), static_cast<u32>(align));
}
void* operator new[](std::size_t size, Memory::UpdateFrameEnum, eMemMgrTag) noexcept {
  return Memory::AllocUpdateFrame(static_cast<int>(size));
}
void* operator new[](std::size_t size, Memory::UpdateFrameEnum, int align, eMemMgrTag) noexcept {
  return Memory::updateFrameAllocator.AllocAligned(static_cast<int>(size), static_cast<u32>(align));
}
