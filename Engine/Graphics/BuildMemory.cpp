/*
 * Hands out vertex and index memory for geometry built during a frame, from two double-buffered
 * pools. Allocation only moves a counter forward and nothing is freed singly: the swap at frame
 * end switches to the other half and sets the counters to zero. What one frame built therefore
 * stays untouched through the next, until a second swap reuses its half. The memory exists between
 * render startup and shutdown; after shutdown, allocations return null.
 */
#include "Engine/Graphics/BuildMemory.h"

#include "Engine/Graphics/Display.h"
#include "Engine/Memory/Memory.h"
#include "Engine/System/Module.h"

#include <cstring>

namespace Graphics {

BuildBuffer<2> g_renderBuildBuffer;
BuildBuffer<2> g_PostProcessBuildBuffer;

namespace {

// These are the sizes of one half, and Startup allocates two. Indices are counted in 16-bit units,
// so 0x20000 takes 262144 bytes per half.
constexpr u32 kRenderVertexSize = 0x160000, kRenderIndexCount = 0x20000;
constexpr u32 kPostVertexSize = 0x5C00, kPostIndexCount = 3072;

Memory::PhysicalMemoryPool Pool(int flags) { return static_cast<Memory::PhysicalMemoryPool>(flags); }

class BuildMemoryModule : public System::Module {
 public:
  BuildMemoryModule() {
    events.stage[0] = EventBit(EventType::RenderStartup) | EventBit(EventType::RenderShutdown) |
                      EventBit(EventType::RenderFrameBegin) | EventBit(EventType::RenderFrameEnd);
  }
  const System::RelativePriority* GetPriority(int& count) const override {
    static System::RelativePriority rel[2];
    Display::OrderAroundDisplay(rel);
    count = 2;
    return rel;
  }
  void RenderStartup(int) override {
    g_renderBuildBuffer.Startup(kRenderVertexSize, kRenderIndexCount, 1);
    g_PostProcessBuildBuffer.Startup(kPostVertexSize, kPostIndexCount, 1);
  }
  void RenderShutdown(int) override {
    g_renderBuildBuffer.Shutdown();
    g_PostProcessBuildBuffer.Shutdown();
  }
  void RenderFrameEnd(int) override {
    // While the flag is set, the render half and its counters carry on, so new allocations follow
    // the old ones.
    if (!g_renderBuildBuffer.hackSuppressRenderSwap) g_renderBuildBuffer.Swap();
    g_PostProcessBuildBuffer.Swap();
  }
};

BuildMemoryModule buildMemoryModule;
System::ModuleRegistrator buildMemoryModuleReg(&buildMemoryModule, "BuildMemory");

}  // namespace

void BuildBuffer<2>::Startup(u32 vSize, u32 iCount, int flags) {
  // Frees an earlier allocation while its sizes and flags are still stored, as the free calls need
  // them.
  Shutdown();
  vertexMaxSize = vSize;
  indexMaxCount = iCount;
  initFlags = flags;
  for (int i = 0; i < 2; ++i) {
    vertexMems[i] =
        static_cast<u8*>(Memory::AllocPhysicalMemory(vSize, eMemMgrTag_RenderVertexPool, 32, Pool(flags)));
    indexMems[i] =
        static_cast<u16*>(Memory::AllocPhysicalMemory(iCount * 2, eMemMgrTag_RenderIndexPool, 32, Pool(flags)));
  }
  current = Current();
  Swap();
}

void BuildBuffer<2>::Shutdown() {
  current.active = 0;
  current.vertexMem = nullptr;
  current.indexMem = nullptr;
  for (int i = 0; i < 2; ++i) {
    if (vertexMems[i]) Memory::FreePhysicalMemory(vertexMems[i], vertexMaxSize, eMemMgrTag_RenderVertexPool, Pool(initFlags));
    if (indexMems[i])
      Memory::FreePhysicalMemory(indexMems[i], indexMaxCount * 2, eMemMgrTag_RenderIndexPool, Pool(initFlags));
    vertexMems[i] = nullptr;
    indexMems[i] = nullptr;
  }
}

void BuildBuffer<2>::Swap() {
  current.buf ^= 1;
  current.vertexMem = vertexMems[current.buf];
  current.indexMem = indexMems[current.buf];
  current.vertexSize = current.indexCount = current.vertexSizeUpload = current.indexCountUpload = 0;
  current.active = 1;
}

void BuildBuffer<2>::Upload() {
  current.active = 0;
  current.vertexSizeUpload = current.vertexSize;
  current.indexCountUpload = current.indexCount;
}

int Alloc(u8* pool, u32 used, u32 max, u32 size, VertexBuffer& vb) {
  // The pool start and each step are multiples of 32, which keeps every handle aligned to 32. A
  // size of 100 becomes 128, and 160 is returned to move the counter past a 32-byte gap.
  size = (size + 31u) & ~31u;
  if (!pool || max < used + size + 32) return -1;
  vb.handle = reinterpret_cast<u32*>(pool + used);
  vb.offset = static_cast<s32>(used);
  return static_cast<int>(size + 32);
}

int Alloc(u16* pool, u32 used, u32 max, u32 count, IndexBuffer& ib, u32 bytesPerIndex, PrimitiveType primType) {
  // Four header bytes join the indices and the list is padded to 32: 100 two-byte indices make
  // 204, then 224 bytes, or 112 units.
  const u32 bytes = (count * bytesPerIndex + 4 + 31) & ~31u;
  const u32 units = ((bytes / 2) + 15u) & ~15u;
  if (!pool || used + units > max) return -1;
  u8* list = reinterpret_cast<u8*>(pool + used);
  ib.handle.displayList = list;
  ib.handle.SetSizes(4, bytes);
  ib.firstIndex = 0;
  if (primType != PRIM_WII_UNINDEXED_WRITEGATHER) {
    // Zeroes the padding after the indices, which GX reads as no-ops. It precedes the header
    // because in a 32-byte list the header lies in these same bytes.
    std::memset(list + bytes - 32, 0, 32);
    // The type goes above the count's low 16 bits, high byte first: type 2 with 300 indices gives
    // 00 02 01 2C.
    const u32 word = count | (static_cast<u32>(primType) << 16);
    list[0] = static_cast<u8>(word >> 24);
    list[1] = static_cast<u8>(word >> 16);
    list[2] = static_cast<u8>(word >> 8);
    list[3] = static_cast<u8>(word);
  }
  return static_cast<int>(units);
}

void* BuildBuffer<2>::Alloc(VertexBuffer& vb, u32 size) {
  const int used = Graphics::Alloc(current.vertexMem, current.vertexSize, vertexMaxSize, size, vb);
  // A failed request leaves the counter alone, so a smaller one may still fit.
  if (used < 0) return nullptr;
  current.vertexSize += static_cast<u32>(used);
  return vb.handle;
}

void* BuildBuffer<2>::Alloc(IndexBuffer& ib, u32 count, u32 bytesPerIndex, PrimitiveType primType) {
  const int units =
      Graphics::Alloc(current.indexMem, current.indexCount, indexMaxCount, count, ib, bytesPerIndex, primType);
  if (units < 0) return nullptr;
  current.indexCount += static_cast<u32>(units);
  // Skips the four header bytes; the caller's indices start here.
  return ib.handle.displayList + 4;
}

void* AllocRenderVertexBuffer(VertexBuffer& vb, u32 size) { return g_renderBuildBuffer.Alloc(vb, size); }

void* AllocRenderIndexBuffer(IndexBuffer& ib, u32 count, u32 bytesPerIndex, PrimitiveType primType) {
  return g_renderBuildBuffer.Alloc(ib, count, bytesPerIndex, primType);
}

}  // namespace Graphics
