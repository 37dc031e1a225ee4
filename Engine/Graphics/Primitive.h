// What a geometry draws from: the pipe's primitive opcodes, vertex and
// index (display-list) buffers, and the fixed buffers a static geometry
// borrows from its asset or owns.
//
//   Graphics::FixedIndexBuffer ib;
//   ib.BindBuffer(assetIndices, bytes);     // borrowed: never freed
//   geometry.SetIndexBuffer(ib.bufferObj);
#pragma once

#include "Engine/Graphics/Display.h"
#include "Platform/Types.h"

namespace Graphics {

// The pipe's draw command bytes.
enum PrimitiveType : s32 {
  PRIM_QUADLIST = 128,
  PRIM_TRILIST = 144,
  PRIM_TRISTRIP = 152,
  PRIM_TRIFAN = 160,
  PRIM_LINELIST = 168,
  PRIM_LINESTRIP = 176,
  PRIM_POINTLIST = 184,
  // No display-list header: vertices stream straight to the pipe.
  PRIM_WII_UNINDEXED_WRITEGATHER = 255,
};

struct IndexBuffer {
  Display::IndexBufferHandle handle;
  s32 firstIndex = 0;
};

struct VertexBuffer {
  u32* handle = nullptr;
  s32 offset = 0;
};

// A vertex buffer over borrowed or owned memory.
struct FixedVertexBuffer {
  // Points the buffer at borrowed memory.
  void BindBuffer(void* memory, int size);
  // Frees owned memory (never borrowed memory) and clears the buffer.
  void UnbindBuffer();
  bool Bound() const { return buffer != nullptr; }
  // The bytes bound, when `buffer` (a geometry's vertex buffer) points at
  // them; else 0.
  u32 BytesAt(const VertexBuffer& buffer) const;

  s32 ownBufferSize = 0;  // above 0 when the buffer owns its memory
  VertexBuffer bufferObj;
  void* buffer = nullptr;
  s32 boundSize = 0;  // bytes of the memory bound (BindBuffer's size)
};

// A display list over borrowed or owned memory.
struct FixedIndexBuffer {
  void Create();
  void BindBuffer(u16* indices, int size);
  void UnbindBuffer();
  bool Bound() const { return bufferObj.handle.displayList != nullptr; }

  s32 ownBufferSize = 0;
  IndexBuffer bufferObj;
  u16* buffer = nullptr;
};

}  // namespace Graphics
