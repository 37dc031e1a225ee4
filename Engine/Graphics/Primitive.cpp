/*
 * Points fixed vertex and index buffers at memory and lets them go, with ownBufferSize deciding
 * whether UnbindBuffer frees that memory.
 */
#include "Engine/Graphics/Primitive.h"

#include "Engine/Memory/Memory.h"

namespace Graphics {

void FixedVertexBuffer::BindBuffer(void* memory, int size) {
  bufferObj.handle = static_cast<u32*>(memory);
  bufferObj.offset = 0;
  buffer = memory;
  // Zero marks the memory as borrowed, so UnbindBuffer leaves it alone.
  ownBufferSize = 0;
  boundSize = memory ? size : 0;
}

// Compares handles and ignores the offset, so a geometry drawing from the middle of this memory
// still gets the full size.
u32 FixedVertexBuffer::BytesAt(const VertexBuffer& at) const {
  return at.handle && bufferObj.handle == at.handle && boundSize > 0 ? static_cast<u32>(boundSize) : 0u;
}

void FixedVertexBuffer::UnbindBuffer() {
  if (ownBufferSize > 0 && buffer)
    Memory::FreePhysicalMemory(buffer, static_cast<u32>(ownBufferSize), eMemMgrTag_Graphics,
                               static_cast<Memory::PhysicalMemoryPool>(0));
  ownBufferSize = 0;
  buffer = nullptr;
  boundSize = 0;
  bufferObj = VertexBuffer();
}

void FixedIndexBuffer::Create() {
  ownBufferSize = 0;
  bufferObj = IndexBuffer();
  buffer = nullptr;
}

void FixedIndexBuffer::BindBuffer(u16* indices, int size) {
  bufferObj.handle.displayList = reinterpret_cast<u8*>(indices);
  bufferObj.handle.SetSizes(0, static_cast<u32>(size));
  bufferObj.firstIndex = 0;
  buffer = indices;
  ownBufferSize = 0;
}

void FixedIndexBuffer::UnbindBuffer() {
  if (ownBufferSize > 0 && buffer)
    Memory::FreePhysicalMemory(buffer, static_cast<u32>(ownBufferSize), eMemMgrTag_Graphics,
                               static_cast<Memory::PhysicalMemoryPool>(0));
  // Create clears the fields without freeing, so it has to follow the release above.
  Create();
}

}  // namespace Graphics
