// The shape builder: geometry filled by a callback each frame it is drawn,
// from fresh build memory.
//
//   shapes.Create(effect, material, params, contexts, attrib, rendParams);
//   auto* g = static_cast<Graphics::ShapeGeometry*>(shapes.CreateGeometry(mem, size));
//   g->buildCB = FillArrow;  g->buildContext = &arrow;  g->vertStride = 16;
//   g->vertexCount = 8;  g->SetIndexCount(8);
#pragma once

#include "Engine/Graphics/Builder.h"
#include "Engine/Graphics/Geometry.h"
#include "Engine/Graphics/Renderable.h"

namespace Graphics {

class ShapeGeometry;
// Fills a shape's vertices and indices for this frame; never called with
// null memory.
using ShapeBuildCallback = void (*)(void* context, ShapeGeometry* geom, u16* indices, void* vertices);

class ShapeGeometry : public Geometry {
 public:
  ShapeGeometry() : Geometry(T_ShapeGeometry) {}
  bool IsDynamic() const override { return true; }

  VertexBuffer vertBuffer;
  ShapeBuildCallback buildCB = nullptr;
  void* buildContext = nullptr;
  s32 vertStride = 0;
};

class ShapeBuilder : public Builder {
 public:
  ShapeBuilder() : Builder(T_ShapeBuilder) {}

  void Create(Effect* effect, Material* material, ParamData* paramData, void** shaderContextList,
              Renderable::RenderAttrib attrib, ParamData* rendParams);

  Material* GetMaterial() override { return material; }
  // This frame's display list and vertices from the render build memory,
  // filled by the geometry's callback. With the build memory exhausted the
  // build is skipped (with a report): the geometry draws nothing this frame.
  void Build(Geometry* geom) override;
  int GetCreateGeometrySize(int& align) override;
  Geometry* CreateGeometry(void* memory, int size) override;
  Geometry* CreateGeometry(Memory::StackAllocator& allocator) override;
  void DestroyGeometry(Geometry* geom) override { static_cast<ShapeGeometry*>(geom)->~ShapeGeometry(); }
  int GetCreateRenderableSize(int& align) override;
  Renderable* CreateRenderable(void* memory, int size, Geometry* g, const ParamData* params) override;
  Renderable* CreateRenderable(Memory::StackAllocator& allocator, Geometry* g, const ParamData* params) override;
  void DestroyRenderable(Renderable* rend) override { rend->~Renderable(); }

  Effect* effect = nullptr;
  Material* material = nullptr;
  ParamData* paramData = nullptr;
  void** shaderContextList = nullptr;
  Renderable::RenderAttrib viewAttrib;
};

}  // namespace Graphics
