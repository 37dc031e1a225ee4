// Immediate geometry: geometry whose vertices and indices the game writes
// anew every frame. An immediate geometry asset fixes only the material, the
// parameter values and the vertex format; a prototype groups several; an
// instance article keeps per-instance parameter values for each renderable
// of a prototype. A context reserves one frame's renderable, geometry,
// vertices and indices, hands out where to write them, and on commit
// attaches the result for that frame only.
//
//   World::ImmediateContext<Vuva::ImmediateVertex> ctx(proto, 0, 4, 2, 6, false, nullptr, nullptr,
//                                                      Graphics::PRIM_TRILIST);
//   if (ctx.Valid()) { ...write ctx.verts[0..3] and ctx.indices[0..5]...; ctx.AddToScene(scene); }
//
// Vertices are written in the console's byte order (the pipe reads them as
// they lie). An index written by the caller is widened at commit to one copy
// per indexed vertex attribute of the effect's shader.
#pragma once

#include "Engine/Entities/BlockLayout.h"
#include "Engine/Entities/EntityRef.h"
#include "Engine/Entities/Shaders/ShaderEntity.h"
#include "Engine/Graphics/BuildMemory.h"
#include "Engine/Graphics/Geometry.h"
#include "Engine/Graphics/Renderable.h"
#include "Engine/Util/RTTID.h"
#include "Platform/BigEndian.h"

namespace Graphics {
class Scene;
}

namespace Vuva {

struct VertexPos {
  BE<float> x, y, z;
};
static_assert(sizeof(VertexPos) == 12);

struct ImmediateVertex {
  BE<float> x, y, z;
  BE<u32> color;  // r, g, b, a from the most significant byte down
  BE<float> tu, tv;

  void Assign(float x_, float y_, float z_, u32 color_, float tu_, float tv_) {
    x = x_, y = y_, z = z_, color = color_, tu = tu_, tv = tv_;
  }
};
static_assert(sizeof(ImmediateVertex) == 24);

}  // namespace Vuva

namespace World {

class MaterialEntity;
struct ImmediateInstanceAsset;

// The vertex-format hashes a geometry must carry to serve a context.
constexpr u32 kVertexPosDeclHash = 0x04C43FD6;
constexpr u32 kImmediateVertexDeclHash = 0x6AA32ECB;

// Where one frame geometry's vertices and indices are written, and how.
struct ImmediateGeometryContext {
  explicit ImmediateGeometryContext(bool renderThread) : isRenderThread(renderThread) {}

  void* vertexData = nullptr;
  void* indexData = nullptr;  // the first index (or, without indices, the first vertex) of the display list
  bool isRenderThread;
  bool flushVertexData = false;
  s16 indexStride = 0;  // bytes per vertex in the display list; 0 without indices
};

// The geometry of one frame.
class ImmediateGeometry : public Graphics::Geometry {
 public:
  ImmediateGeometry() : Geometry(T_ImmediateGeometry) {}
  bool IsDynamic() const override { return false; }

  // Records the arguments, empty bounds and the effect's geometry record,
  // and takes the vertex and index memory (from prealloc when given, else
  // from the build memory). With indices, the display list holds one index
  // per indexed attribute of each vertex (indexStride bytes) and the vertices
  // lie in their own buffer; without, the vertices lie in the display list
  // itself. False when the memory could not be had.
  bool Create(Graphics::Effect* effect, Graphics::Material* material, Graphics::ParamData* paramData, void** contexts,
              Graphics::PrimitiveType primType, int vertexCount, int primCount, int indexCount,
              Graphics::VertexBuffer* vertexBuffers, int vertexBufferCount, int vertexSize,
              Graphics::PreallocImmediateGeomMem* prealloc, ImmediateGeometryContext& context);

  // The frame's end for a renderable of frame geometry: out of its scene,
  // then its destructor (its memory belongs to the frame).
  static void DetachCallback(Graphics::Node* node);

  // The 16-bit copies of each index a vertex of the effect's frame geometry
  // holds in the display list: one per indexed attribute of its first
  // shader (its channel count), at least one.
  static int IndexCopies(const Graphics::Effect* effect);

  // The renderable made over this geometry, and the bytes of a vertex.
  Graphics::Renderable* frameRenderable = nullptr;
  s32 vertexSize = 0;
};

class ImmediateGeometryEntity : public Entity {
 public:
  static constexpr unsigned kRTTID = Util::RTTID_ImmediateGeometry;

  struct BuilderData {
    EntityRef<MaterialEntity> materialEnt;
    const u8* streamMapBuffer = nullptr;
    ShaderEntity::ParamCargo geomParamCargo;
    ShaderEntity::ParamCargo rendParamCargo;
    void** shaderContextList = nullptr;
    Graphics::ParamData* geomParamData = nullptr;
    Graphics::ParamData* rendParamData = nullptr;
    int geomParamSize = 0, rendParamSize = 0;
  };

  explicit ImmediateGeometryEntity(EntityHandleBase* handle);
  // Needs its material; none made without it (reported).
  static Entity* Create(EntityHandleBase* handle, void* asset);
  void Deactivate() override;

  Graphics::Effect* GetEffect() const;
  Graphics::Material* GetMaterial() const;

  // A renderable and geometry for this frame, in prealloc's geometry memory
  // (refused when it lacks room) or the update-frame memory: the renderable
  // (the entity's renderable from now on) with a copy of the default
  // per-renderable parameters, a transform when xform is given, the
  // geometry and its vertex buffer. Null when there is no memory, or when
  // the pipe would read the vertices (of vertexSize bytes) and indices
  // otherwise than they are written: the effect's shader lays them out
  // otherwise (Graphics::CheckFrameWrites; said once for the geometry and
  // that use).
  Graphics::Geometry* CreateFrameGeometry(int vertexCount, int primCount, int indexCount, int vertexSize,
                                          Graphics::RenderableTransform** xform, Graphics::PrimitiveType primType,
                                          Graphics::PreallocImmediateGeomMem* prealloc,
                                          ImmediateGeometryContext& context);
  // Widens the written indices, flushes the memory and attaches the frame's
  // geometry (and, on the render side, its renderable) for this frame; the
  // renderable gets space filter 1. Answers the renderable.
  Graphics::Renderable* CommitFrameGeometry(Graphics::Geometry* geometry, ImmediateGeometryContext& context);
  // The alpha multiplier from the bound textures' alpha scales, then the
  // renderable into the scene for this frame.
  void AddToScene(Graphics::Scene* scene, Graphics::Renderable* rend, const ImmediateGeometryContext& context);

  // A parameter by name: the renderable exposure (in the default block),
  // then the material's, then the geometry's; kNoParam when absent.
  u16 FindParam(const char* name, Graphics::ParamData** block) const;
  // The id of the texture bound to the named sampler parameter, 0 when the
  // parameter is absent.
  u64 FindTexID(const char* name) const;

  Graphics::Renderable* renderable = nullptr;
  u32 memSize = 0;
  BuilderData builderData;
  u32 vertexDeclHash = 0;
  u8 layoutRefusalsSaid = 0;  // frame geometry refused for its layout, said: 1 by index, 2 in the list
};

class ImmediatePrototypeEntity : public Entity {
 public:
  static constexpr unsigned kRTTID = Util::RTTID_ImmediateModel;

  explicit ImmediatePrototypeEntity(EntityHandleBase* handle);
  // The entity with a held geometry per uid, in order (a missing one is
  // reported and left empty).
  static Entity* Create(EntityHandleBase* handle, void* asset);
  void Deactivate() override;

  // The geometry of entry i; null out of range or when it is not loaded.
  ImmediateGeometryEntity* GetImmediateGeometry(int i) const;

  u32 memSize = 0;
  int geomCount = 0;
  EntityRef<ImmediateGeometryEntity>* geoms = nullptr;
};

// Per-instance parameter values for each renderable of an immediate
// prototype, built from an instance record embedded in a game record.
//
//   World::ImmediateInstanceArticle::CreateInfo info = World::ImmediateInstanceArticle::GetCreateInfo(asset);
//   World::ImmediateInstanceArticle* a = World::ImmediateInstanceArticle::BufferCreate(handle, asset, info);
//   a->ApplyToRenderable(rend, 0);
//   a->BufferDestroy();
class ImmediateInstanceArticle {
 public:
  struct CreateInfo {
    u32 size = 0;
    u32 align = 1;
    EntityRef<ImmediatePrototypeEntity> proto;
  };

  // Prototype uid 0: size 0, alignment 1, no prototype. Otherwise the
  // prototype is activated (handed on to BufferCreate) and the bytes of the
  // cargos and parameter blocks counted.
  static CreateInfo GetCreateInfo(const ImmediateInstanceAsset& asset);
  // One block: the article, then its cargos and parameter blocks, each
  // renderable's parameters loaded with its geometry's renderable formats.
  static ImmediateInstanceArticle* BufferCreate(EntityHandleBase* handle, const ImmediateInstanceAsset& asset,
                                                CreateInfo& info);
  // Copies parameter block index over the renderable's parameters and
  // starts its colour multiplier again; nothing for an index out of range.
  void ApplyToRenderable(Graphics::Renderable* rend, int index) const;
  // Gives back every cargo's textures and the prototype, and frees the block.
  void BufferDestroy();

  int rendCount = 0;
  u32 memSize = 0;
  EntityRef<ImmediatePrototypeEntity> protoEnt;
  ShaderEntity::ParamCargo* paramCargos = nullptr;
  Graphics::ParamData** paramDatas = nullptr;
  s32* paramSizes = nullptr;
};

// One frame's geometry of entry geomIndex of a prototype, for vertices of
// type T (Vuva::VertexPos or Vuva::ImmediateVertex).
template <class T>
class ImmediateContext {
 public:
  static constexpr u32 kDeclHash = sizeof(T) == sizeof(Vuva::VertexPos) ? kVertexPosDeclHash : kImmediateVertexDeclHash;

  // Invalid (state -1) when the entry is out of range, is of another vertex
  // format or memory is refused.
  ImmediateContext(const ImmediatePrototypeEntity* proto, int geomIndex, int vertexCount, int primCount,
                   int indexCount, bool isRenderThread, Graphics::PreallocImmediateGeomMem* prealloc,
                   Graphics::RenderableTransform** xform, Graphics::PrimitiveType primType)
      : vertexCount(vertexCount), primCount(primCount), indexCount(indexCount), igeomCtxt(isRenderThread) {
    geomEnt = proto ? proto->GetImmediateGeometry(geomIndex) : nullptr;
    if (geomEnt && geomEnt->vertexDeclHash == kDeclHash)
      geom = geomEnt->CreateFrameGeometry(vertexCount, primCount, indexCount, sizeof(T), xform, primType, prealloc,
                                          igeomCtxt);
    if (!geom) {
      state = -1;
      return;
    }
    verts = static_cast<T*>(igeomCtxt.vertexData);
    indices = static_cast<BE<u16>*>(indexCount > 0 ? igeomCtxt.indexData : nullptr);
  }

  bool Valid() const { return state != -1; }

  // The frame's renderable, attached for this frame; null for an invalid
  // context (which it stays).
  Graphics::Renderable* Commit() {
    if (!Valid()) return nullptr;
    state = 1;
    Graphics::Renderable* r = geomEnt->CommitFrameGeometry(geom, igeomCtxt);
    if (!r) state = -1;
    return r;
  }

  // Commits, then adds the renderable to the scene for this frame.
  Graphics::Renderable* AddToScene(Graphics::Scene* scene) {
    Graphics::Renderable* r = Commit();
    if (!r) return nullptr;
    geomEnt->AddToScene(scene, r, igeomCtxt);
    state = 2;
    return r;
  }

  T* verts = nullptr;
  BE<u16>* indices = nullptr;
  ImmediateGeometryEntity* geomEnt = nullptr;
  Graphics::Geometry* geom = nullptr;
  int vertexCount, primCount, indexCount;
  int state = 0;  // 0 open, 1 committed, 2 added to a scene, -1 invalid
  ImmediateGeometryContext igeomCtxt;
};

}  // namespace World
