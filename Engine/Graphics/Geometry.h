// One drawable mesh: vertex and index buffers, primitive type, effect,
// material and bounds, made by a builder in memory the builder provides.
#pragma once

#include "Engine/Graphics/Node.h"
#include "Engine/Math/Vector.h"

namespace Graphics {

class Builder;
class Effect;
class Material;
struct ParamData;
struct ShaderContextList;
struct StateOp;

// An axis-aligned box; touching boxes overlap.
struct BroadBound {
  Math::Vector lower;
  Math::Vector upper;
  bool Overlap(const BroadBound& o) const {
    return lower.x <= o.upper.x && o.lower.x <= upper.x && lower.y <= o.upper.y && o.lower.y <= upper.y &&
           lower.z <= o.upper.z && o.lower.z <= upper.z;
  }
};

// The console's primitive opcodes.
enum PrimitiveType : s32 {
  PRIM_QUADLIST = 128,
  PRIM_TRILIST = 144,
  PRIM_TRISTRIP = 152,
  PRIM_TRIFAN = 160,
  PRIM_LINELIST = 168,
  PRIM_LINESTRIP = 176,
  PRIM_POINTLIST = 184,
  PRIM_WII_UNINDEXED_WRITEGATHER = 255,
};

struct IndexBuffer {
  struct Handle {
    u8* displayList = nullptr;
    u32 headerAndSize = 0;
  } handle;
  s32 firstIndex = 0;
};

struct VertexBuffer {
  u32* handle = nullptr;
  s32 offset = 0;
};

class Geometry : public Node {
 public:
  explicit Geometry(NodeTypeEnum t) : Node(t) {}

  // Skinned and shape geometry are dynamic: built again for every frame
  // that draws them, and filed apart by the scene.
  virtual bool IsDynamic() const = 0;
  // Skinned geometry: the renderable's bound sphere (and world box) from its
  // current pose; false when the geometry keeps static bounds.
  virtual bool ComputeDynamicBound(class Renderable& rend, Math::Vector4& sphere) {
    (void)rend, (void)sphere;
    return false;
  }

  void Create(Builder* b, Effect* e, Material* m, ParamData* params, ShaderContextList* contexts, PrimitiveType prim,
              int vertices, int prims, int tris, int indices, VertexBuffer* buffers, int bufferCount, u8 geomFlags,
              u32 sector);
  void SetBroadBound(const BroadBound& box, const Math::Vector4& sphere, const Math::Vector4& lodSphere);
  void SetDirtyBound(bool d) { dirtyBound = d; }
  Effect* GetEffect() const { return effect; }
  Material* GetMaterial() const { return material; }
  int GetIndexCount() const { return indexInfo.indexCount; }
  int GetMaxLod() const { return lodMax; }

  BroadBound bbound;
  Math::Vector4 boundSphere{0, 0, 0, 0};
  Math::Vector4 lodBoundSphere{0, 0, 0, 0};
  bool degenerateBound = true;
  bool dirtyBound = false;
  float offDist = 0.0f;
  float vertLodDist = 1e19f;
  s32 lodIndex = 0;
  s32 lodMax = 0;
  Builder* builder = nullptr;
  Effect* effect = nullptr;
  Material* material = nullptr;
  ParamData* paramData = nullptr;
  ShaderContextList* shaderContextList = nullptr;
  PrimitiveType primType = PRIM_TRILIST;
  s32 vertexCount = 0;
  struct IndexInfo {
    IndexBuffer indexBuffer;
    s32 primCount = 0;
    s32 triCount = 0;
    s32 indexCount = 0;
    s32 vertCount = 0;
  } indexInfo;
  VertexBuffer* vertexBuffers = nullptr;
  s32 vertexBufferCount = 0;
  u32 sectorLight = 0xFFFFFFFF;
  u8 geomFlags = 0;
  bool wiiDirect = false;
  u8 wiiIndexStride = 0;  // with wiiLineAAWidth: one byte on the console
  u8 wiiLineAAWidth = 0;
  u8 wiiIndexSkin = 0;
  const StateOp* wiiGeomStateOp = nullptr;
};

}  // namespace Graphics
