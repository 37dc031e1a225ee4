// Builders make the geometries and renderables of one kind of mesh in memory
// the caller provides, attach and detach them to the render side and, for
// geometry whose vertices change every frame, fill fresh build memory
// before the frame is drawn.
//
//   int align;
//   int size = builder.GetCreateRenderableSize(align);
//   Graphics::Renderable* r = builder.CreateRenderable(mem, size, geom, nullptr);   // default parameters
//   builder.AsyncBuild(r, geom, dynamicList);   // while batches are gathered
//   Graphics::Builder::FlushBuild(dynamicList);  // once, before drawing
#pragma once

#include "Engine/Graphics/Node.h"
#include "Engine/Util/PoolArray.h"

namespace Memory {
class StackAllocator;
}

namespace Graphics {

class Geometry;
class Material;
class Renderable;
struct ParamData;

class Builder : public Node {
 public:
  explicit Builder(NodeTypeEnum t) : Node(t) {}

  virtual Material* GetMaterial() = 0;
  // Queues the renderable for this frame's build; a full list leaves it
  // unbuilt (with a report).
  virtual void AsyncBuild(Renderable* rend, Geometry* geom, Util::PoolArray<Renderable*>& list);
  // Fills the geometry's vertex and index memory for this frame.
  virtual void Build(Geometry* geom) = 0;
  virtual int GetCreateGeometrySize(int& align) = 0;
  virtual Geometry* CreateGeometry(void* memory, int size) = 0;
  virtual Geometry* CreateGeometry(Memory::StackAllocator& allocator) = 0;
  // The geometry node itself attached, attached for this frame or detached.
  virtual void AttachGeometry(Geometry* geom);
  virtual void AttachTemporaryGeometry(Geometry* geom, NodeCallback callback);
  virtual void DetachGeometry(Geometry* geom);
  virtual void DestroyGeometry(Geometry* geom) = 0;
  virtual int GetCreateRenderableSize(int& align) = 0;
  virtual Renderable* CreateRenderable(void* memory, int size, Geometry* geom, const ParamData* params) = 0;
  virtual Renderable* CreateRenderable(Memory::StackAllocator& allocator, Geometry* geom, const ParamData* params) = 0;
  virtual void DestroyRenderable(Renderable* rend) = 0;
  // Bytes of the geometry's vertex stream `stream` from where its vertex
  // buffer points, as the builder bound it from its records; 0 for a stream
  // the builder did not bind (none, or memory of a frame's build), whose
  // bytes are not known.
  virtual u32 StreamBytes(const Geometry& geom, u32 stream) const;

  // A plain copy of the default renderable parameters into block.
  void LoadDefaultRenderableParamData(ParamData* block, int size) const;

  // Builds every queued renderable's geometry in list order and empties the list.
  static void FlushBuild(Util::PoolArray<Renderable*>& list);

  ParamData* rendParamData = nullptr;

 protected:
  // The renderable work the static and shape builders share: a renderable
  // (rounded up to 16 bytes) and its parameter block of the effect's
  // renderable exposure, a copy of params or of the defaults, created with
  // the light-sector indices.
  static int RenderableSize(const class Effect* effect, int& align);
  Renderable* MakeRenderable(Memory::StackAllocator& allocator, Geometry* geom, const ParamData* params,
                             const u8* lightSectorIndices);
};

}  // namespace Graphics
