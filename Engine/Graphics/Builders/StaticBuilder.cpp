/*
 * Keeps one embedded geometry whose index and vertex data stay in the caller's memory, and makes
 * renderables for it that all get the same view attribute. Create stores the descriptions but
 * binds no data. SetBuffers has to follow it, because it walks the fixed buffer array and the
 * vertex buffer count that Create stored, and passes each bound buffer object on to the geometry.
 * Detaching ends the cycle by undoing those bindings.
 */
#include "Engine/Graphics/Builders/StaticBuilder.h"

#include "Engine/Memory/StackAllocator.h"

#include <cstring>

namespace Graphics {

void StaticBuilder::Create(Effect* effect, Material* material, ParamData* paramData, void** shaderContextList,
                           PrimitiveType primType, VertexBuffer* vertexBuffers, int vertexBufferCount,
                           const BroadBound& bbound, const Math::Vector4& boundSphere,
                           const Math::Vector4& lodBoundSphere, Renderable::RenderAttrib attrib, float offDist,
                           float vertLodDist, int lodIndex, int lodMax, u8 geomFlags, u32 sectorLight,
                           u8 wiiIndexStride, ParamData* rendParams, FixedVertexBuffer* fixedBuffers) {
  geom.Create(this, effect, material, paramData, shaderContextList, primType, 0, 0, 0, 0, vertexBuffers,
              vertexBufferCount, geomFlags, sectorLight);
  geom.SetBroadBound(bbound, boundSphere, lodBoundSphere);
  geom.offDist = offDist;
  geom.vertLodDist = vertLodDist;
  geom.lodIndex = lodIndex;
  geom.lodMax = lodMax;
  geom.wiiIndexStride = wiiIndexStride;
  viewAttrib = attrib;
  rendParamData = rendParams;
  fixedVertexBuffers = fixedBuffers;
  // CreateRenderable hands this pointer to every renderable it makes, so a list has to be set
  // after Create, which clears it.
  lightSectorIndices = nullptr;
  indexBuffer.Create();
  std::memset(&colltree, 0, sizeof colltree);
}

void StaticBuilder::UnbindBuffers() {
  if (indexBuffer.Bound()) indexBuffer.UnbindBuffer();
  for (int j = 0; fixedVertexBuffers && j < geom.vertexBufferCount; ++j) fixedVertexBuffers[j].UnbindBuffer();
}

void StaticBuilder::SetBuffers(const BufferInfo& info) {
  // The first vertex buffer stands for the whole set, since the buffers are bound and unbound
  // together.
  if (fixedVertexBuffers && geom.vertexBufferCount > 0 && fixedVertexBuffers[0].Bound()) UnbindBuffers();
  indexBuffer.BindBuffer(info.indices, info.indexBufferSize);
  geom.SetIndexBuffer(indexBuffer.bufferObj);
  for (int j = 0; fixedVertexBuffers && j < geom.vertexBufferCount; ++j) {
    fixedVertexBuffers[j].BindBuffer(info.vertexLists[j], info.vertexBufferSizes[j]);
    geom.SetVertexBuffer(j, fixedVertexBuffers[j].bufferObj);
  }
}

void StaticBuilder::RenderAttach() { geom.ApplyAttach(); }

void StaticBuilder::RenderDetach() {
  // The geometry refers to the buffer objects, so it is detached before they are unbound.
  geom.ApplyDetach();
  UnbindBuffers();
}

u32 StaticBuilder::StreamBytes(const Geometry& g, u32 stream) const {
  // A stream past the last buffer, or a builder or geometry without buffers, counts as 0 bytes.
  if (!fixedVertexBuffers || stream >= static_cast<u32>(g.vertexBufferCount) || !g.vertexBuffers) return 0;
  return fixedVertexBuffers[stream].BytesAt(g.vertexBuffers[stream]);
}

Renderable* StaticBuilder::CreateRenderable(void* memory, int size, Geometry* g, const ParamData* params) {
  Memory::StackAllocator sa(memory, size);
  return CreateRenderable(sa, g, params);
}

Renderable* StaticBuilder::CreateRenderable(Memory::StackAllocator& allocator, Geometry* g, const ParamData* params) {
  Renderable* r = MakeRenderable(allocator, g, params, lightSectorIndices);
  // A null result from MakeRenderable goes back to the caller unchanged.
  if (r) r->SetViewAttrib(viewAttrib);
  return r;
}

}  // namespace Graphics
