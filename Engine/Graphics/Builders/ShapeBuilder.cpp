/*
 * Makes geometry whose vertices and indices a callback writes anew for each build. Create stores
 * the effect, material and parameters, so it comes before CreateGeometry, which hands them to each
 * shape. The caller then sets the callback, stride and counts, and Build uses those to carve
 * memory, run the callback and flush the result for the pipe.
 */
#include "Engine/Graphics/Builders/ShapeBuilder.h"

#include "Engine/Graphics/BuildMemory.h"
#include "Engine/Graphics/Effect.h"
#include "Engine/Graphics/RenderModule.h"
#include "Engine/Memory/StackAllocator.h"
#include "Engine/System/Globals.h"
#include "Platform/OS/OS.h"
#include "Platform/OS/OSCache.h"

#include <new>

namespace Graphics {

namespace {
// Shared by all shape builders, so exhaustion is reported once a frame. The start value differs
// from frame 0, which can therefore report too.
u32 gExhaustedReportFrame = ~0u;
}  // namespace

void ShapeBuilder::Create(Effect* e, Material* m, ParamData* params, void** contexts, Renderable::RenderAttrib attrib,
                          ParamData* rendParams) {
  effect = e;
  material = m;
  paramData = params;
  shaderContextList = contexts;
  viewAttrib = attrib;
  rendParamData = rendParams;
}

int ShapeBuilder::GetCreateGeometrySize(int& align) {
  align = 4;
  return static_cast<int>(sizeof(ShapeGeometry));
}

Geometry* ShapeBuilder::CreateGeometry(void* memory, int size) {
  Memory::StackAllocator sa(memory, size);
  return CreateGeometry(sa);
}

Geometry* ShapeBuilder::CreateGeometry(Memory::StackAllocator& sa) {
  sa.PushAlign(4);
  void* at = sa.Push(static_cast<int>(sizeof(ShapeGeometry)));
  if (!at) {
    OSReport("ShapeBuilder: the memory given for a shape geometry is too small\n");
    return nullptr;
  }
  auto* g = new (at) ShapeGeometry();
  // The shape starts with zero counts, and its single vertex buffer is its own member, which Build
  // points at new memory.
  g->Create(this, effect, material, paramData, shaderContextList, PRIM_LINESTRIP, 0, 0, 0, 0, &g->vertBuffer, 1, 7,
            0xFFFFFFFF);
  // Half the diagonal of the unit cube, sqrt(3 * 0.5 * 0.5) = 0.866, so the sphere just encloses
  // the box set with it.
  const float r = 0.8660254f;
  g->SetBroadBound(BroadBound{Math::Vector(-0.5f, -0.5f, -0.5f), Math::Vector(0.5f, 0.5f, 0.5f)},
                   Math::Vector4(0, 0, 0, r), Math::Vector4(0, 0, 0, r));
  return g;
}

void ShapeBuilder::Build(Geometry* geom) {
  auto* g = static_cast<ShapeGeometry*>(geom);
  // The list is carved straight into the geometry's index buffer (a copy
  // through a local would be read back whole while its fields were still
  // being written).
  IndexBuffer& ib = g->indexInfo.indexBuffer;
  // Indices are carved first, so a full index half takes no vertex memory. The address returned is
  // that of the first index, which lies inside the display list.
  auto* indices = static_cast<u16*>(AllocRenderIndexBuffer(ib, static_cast<u32>(g->GetIndexCount()), 2, g->primType));
  void* vertices = indices ? AllocRenderVertexBuffer(g->vertBuffer, static_cast<u32>(g->vertexCount * g->vertStride))
                           : nullptr;
  if (!indices || !vertices) {
    // Nothing of last frame's memory may be drawn: the geometry has no list.
    g->SetIndexBuffer(IndexBuffer());
    if (gExhaustedReportFrame != Globals::ReadUpdateFrameNumber()) {
      gExhaustedReportFrame = Globals::ReadUpdateFrameNumber();
      OSReport("ShapeBuilder: the render build memory is used up; shapes are not built this frame\n");
    }
    return;
  }
  if (g->buildCB) g->buildCB(g->buildContext, g, indices, vertices);
  // Flushing follows the callback because the pipe reads main memory, not the processor's cache.
  // It starts at the list itself rather than at indices, so the bytes ahead of the first index are
  // written out as well.
  DCFlushRange(ib.handle.displayList, ib.handle.GetSize());
  DCFlushRange(vertices, static_cast<u32>(g->vertexCount * g->vertStride));
}

int ShapeBuilder::GetCreateRenderableSize(int& align) { return RenderableSize(effect, align); }

Renderable* ShapeBuilder::CreateRenderable(void* memory, int size, Geometry* g, const ParamData* params) {
  Memory::StackAllocator sa(memory, size);
  return CreateRenderable(sa, g, params);
}

Renderable* ShapeBuilder::CreateRenderable(Memory::StackAllocator& allocator, Geometry* g, const ParamData* params) {
  Renderable* r = MakeRenderable(allocator, g, params, nullptr);
  if (!r) return nullptr;
  // On the render thread the renderable is attached for this frame at once; on another thread it
  // is returned without that step.
  if (IsRenderThread()) r->ApplyAttachTemporary(nullptr);
  r->SetViewAttrib(viewAttrib);
  return r;
}

}  // namespace Graphics
