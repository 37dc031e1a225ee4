// A static builder kept with the buffers it draws and the block of memory
// that was taken for it, which Destroy gives back to its allocator.
//
//   holder->Attach();                     // the builder, and with it its geometry
//   holder->TailDetach();                 // out at the end of this frame
//   holder->Destroy(&Memory::aaGlobalHeap);
#pragma once

#include "Engine/Graphics/Builders/StaticBuilder.h"
#include "Engine/Memory/Memory.h"

namespace Graphics {

struct StaticHolder {
  void Attach() { builder.Attach(); }
  void TailDetach() { builder.TailDetach(); }
  // builderMem (builderMemSize bytes) back to the allocator.
  void Destroy(Memory::AbstractAllocator* allocator) {
    if (builderMem) allocator->freeCB(allocator, builderMem, builderMemSize);
    builderMem = nullptr;
    builderMemSize = 0;
  }

  StaticBuilder builder;
  VertexBuffer* vertexBuffer = nullptr;
  FixedVertexBuffer* fixedVertexBuffer = nullptr;
  void* builderMem = nullptr;
  s32 builderMemSize = 0;
};

}  // namespace Graphics
