// The static builder: one geometry loaded ready to draw (its display list
// and vertex lists borrowed from the asset), the renderables of every
// placement of it, and the geometry's collision tree.
//
//   builder.Create(effect, material, params, contexts, PRIM_TRILIST, buffers, 1, box, sphere, lodSphere,
//                  attrib, 0.0f, 1e19f, 0, 0, 0, 0xFFFFFFFF, 2, rendParams, fixedBuffers);
//   builder.SetBuffers(info);                  // the asset's display list and vertex lists
//   builder.Attach();                          // the geometry is attached with it
#pragma once

#include "Engine/Graphics/Builder.h"
#include "Engine/Graphics/Geometry.h"
#include "Engine/Graphics/Renderable.h"
#include "Engine/Math/Collide.h"

namespace Graphics {

class StaticGeometry : public Geometry {
 public:
  StaticGeometry() : Geometry(T_StaticGeometry) {}
  bool IsDynamic() const override { return false; }
};

class StaticBuilder : public Builder {
 public:
  struct BufferInfo {
    u16* indices;
    void** vertexLists;
    const s32* vertexBufferSizes;
    s32 indexBufferSize;
  };

  StaticBuilder() : Builder(T_StaticBuilder) {}

  void Create(Effect* effect, Material* material, ParamData* paramData, void** shaderContextList,
              PrimitiveType primType, VertexBuffer* vertexBuffers, int vertexBufferCount, const BroadBound& bbound,
              const Math::Vector4& boundSphere, const Math::Vector4& lodBoundSphere, Renderable::RenderAttrib attrib,
              float offDist, float vertLodDist, int lodIndex, int lodMax, u8 geomFlags, u32 sectorLight,
              u8 wiiIndexStride, ParamData* rendParams, FixedVertexBuffer* fixedBuffers);
  // Binds the asset's display list and vertex lists (borrowed), releasing
  // what was bound before.
  void SetBuffers(const BufferInfo& info);
  void UnbindBuffers();
  // Attaching the builder attaches its geometry; detaching detaches it and
  // unbinds the buffers.
  void RenderAttach() override;
  void RenderDetach() override;

  Material* GetMaterial() override { return geom.material; }
  void Build(Geometry*) override {}  // static geometry is never rebuilt
  int GetCreateGeometrySize(int& align) override {
    align = 1;
    return 0;
  }
  // The one embedded geometry, whatever block is given.
  Geometry* CreateGeometry(void*, int) override { return &geom; }
  Geometry* CreateGeometry(Memory::StackAllocator&) override { return &geom; }
  // The embedded geometry goes with the builder's own attach and detach.
  void AttachGeometry(Geometry*) override {}
  void AttachTemporaryGeometry(Geometry*, NodeCallback) override {}
  void DetachGeometry(Geometry*) override {}
  void DestroyGeometry(Geometry*) override {}
  int GetCreateRenderableSize(int& align) override { return RenderableSize(geom.effect, align); }
  Renderable* CreateRenderable(void* memory, int size, Geometry* g, const ParamData* params) override;
  Renderable* CreateRenderable(Memory::StackAllocator& allocator, Geometry* g, const ParamData* params) override;
  void DestroyRenderable(Renderable* rend) override { rend->~Renderable(); }
  // The asset's stream as bound (SetBuffers).
  u32 StreamBytes(const Geometry& g, u32 stream) const override;

  StaticGeometry geom;
  Renderable::RenderAttrib viewAttrib;
  FixedIndexBuffer indexBuffer;
  FixedVertexBuffer* fixedVertexBuffers = nullptr;
  const u8* lightSectorIndices = nullptr;
  Math::CollKDTree colltree{};
  // The asset's silhouette-outline tables (two counts each, lists borrowed)
  // and the vertices they index; nothing draws outlines of static meshes.
  struct Silhouettes {
    u16 triCount[2] = {0, 0}, edgeCount[2] = {0, 0}, toonCount[2] = {0, 0}, loneCount[2] = {0, 0};
    const void* triList = nullptr;
    const void* edgeList = nullptr;
    const void* toonList = nullptr;
    const void* loneList = nullptr;
    const void* vertices = nullptr;
  } silhouettes;
};

}  // namespace Graphics
