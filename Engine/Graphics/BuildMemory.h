// Double-buffered build memory: per-frame vertex and display-list memory is
// carved from the current half by bumping a counter, 32-byte aligned; at the
// end of the render half the halves swap, so what a frame built lives while
// the pipe draws it and is never freed one by one.
//
//   VertexBuffer vb;
//   void* verts = Graphics::AllocRenderVertexBuffer(vb, 240);   // null when full
#pragma once

#include "Engine/Graphics/Geometry.h"
#include "Engine/Memory/MemTags.h"
#include "Platform/Types.h"

namespace Graphics {

template <int N>
class BuildBuffer;

template <>
class BuildBuffer<2> {
 public:
  void Startup(u32 vertexMaxSize, u32 indexMaxCount, int initFlags);
  void Shutdown();
  void Swap();
  void Upload();
  void Activate() { current.active = 1; }
  // A vertex block of size bytes; null when the half is full.
  void* Alloc(VertexBuffer& vb, u32 size);
  // A display list for count indices of bytesPerIndex bytes; the address
  // of the first index, null when the half is full.
  void* Alloc(IndexBuffer& ib, u32 count, u32 bytesPerIndex, PrimitiveType primType);

  u8* vertexMems[2] = {nullptr, nullptr};
  u16* indexMems[2] = {nullptr, nullptr};
  u32 vertexMaxSize = 0;
  u32 indexMaxCount = 0;
  int initFlags = 0;
  struct Current {
    int active = 0;
    int buf = 1;
    u8* vertexMem = nullptr;
    u16* indexMem = nullptr;
    u32 vertexSize = 0;
    u32 indexCount = 0;
    u32 vertexSizeUpload = 0;
    u32 indexCountUpload = 0;
  } current;
  bool hackSuppressRenderSwap = false;
};

// Memory a caller reserves in advance for one-frame geometry: the geometry
// objects, their vertices and their indices, with what is used of each.
struct PreallocImmediateGeomMem {
  u8* geomMem = nullptr;
  u8* vertexMem = nullptr;
  u16* indexMem = nullptr;
  s32 geomMemSize = 0, vertexMemSize = 0, indexMemSize = 0;
  s32 geomMemUsed = 0, vertexMemUsed = 0, numIndicesUsed = 0;
};

extern BuildBuffer<2> g_renderBuildBuffer;
extern BuildBuffer<2> g_PostProcessBuildBuffer;

// Carving rules: the bytes (vertices) or 16-bit units (display lists)
// consumed, or -1 when the pool has no room.
int Alloc(u8* pool, u32 used, u32 max, u32 size, VertexBuffer& vb);
int Alloc(u16* pool, u32 used, u32 max, u32 count, IndexBuffer& ib, u32 bytesPerIndex, PrimitiveType primType);

void* AllocRenderVertexBuffer(VertexBuffer& vb, u32 size);
void* AllocRenderIndexBuffer(IndexBuffer& ib, u32 count, u32 bytesPerIndex, PrimitiveType primType);

}  // namespace Graphics
