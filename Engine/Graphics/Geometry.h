// One drawable mesh: vertex and index buffers, primitive type, effect,
// material and bounds, made by a builder in memory the builder provides.
#pragma once

#include "Engine/Graphics/Node.h"
#include "Engine/Graphics/Primitive.h"
#include "Engine/Math/Vector.h"

#include <cstddef>

namespace World {
struct SplitSkinPalette;
}

namespace Graphics {

class Builder;
class Effect;
class Material;
struct ParamData;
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

  // Stores the arguments; bounds degenerate, no distance cut-off, level of
  // detail 0, the console record from the effect's first shader.
  void Create(Builder* b, Effect* e, Material* m, ParamData* params, void** contexts, PrimitiveType prim,
              int vertices, int prims, int tris, int indices, VertexBuffer* buffers, int bufferCount, u8 geomFlags,
              u32 sector);
  void SetBroadBound(const BroadBound& box, const Math::Vector4& sphere, const Math::Vector4& lodSphere);
  void SetDirtyBound(bool d) { dirtyBound = d; }
  void SetPrimitiveCount(int n) { indexInfo.primCount = n; }
  void SetTriangleCount(int n) { indexInfo.triCount = n; }
  void SetIndexCount(int n) { indexInfo.indexCount = n; }
  void SetIndexBuffer(const IndexBuffer& ib) { indexInfo.indexBuffer = ib; }
  void SetVertexBuffer(int i, const VertexBuffer& vb) { vertexBuffers[i] = vb; }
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
  void** shaderContextList = nullptr;  // per-shader geometry contexts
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

// A vertex stream as a draw finds it: whether it holds vertices (a blob, or
// what the frame builds) and its bytes from where the geometry's vertex
// buffer points.
struct StreamExtent {
  bool held = false;
  u32 bytes = 0;
};

// What the pipe reads when it draws a geometry made from the disc: the
// console record its effect's first shader lays the vertices out by, its
// vertices, streams and display list.
struct DrawReads {
  const StateOp* geomStateOp = nullptr;
  bool direct = false;
  s32 vertexCount = 0;
  const StreamExtent* streams = nullptr;  // streamCount of them
  int streamCount = 0;
  const u8* list = nullptr;
  u32 listBytes = 0;  // as the draw passes it to the pipe
  // Parts of the list the pipe is also given one by one (a skinned mesh's
  // palettes): each 32 x its drawCallSize bytes, one after the other from
  // the list's start; the rest of the list after them is one more part.
  const World::SplitSkinPalette* parts = nullptr;
  int partCount = 0;
};

// Whether every draw of the geometry reads only what it names, as the pipe
// lays the record's vertices out (LayOutListVertex, with as many
// texture-matrix indices as a configuration can place): every channel over
// a stream that holds vertices and in a format the pipe reads; each channel
// read by index inside its stream for every vertex (its offset +
// (vertexCount - 1) x its stride + what one index reads); a list the pipe
// runs (32-byte aligned, a multiple of 32 bytes long) holding, in the list
// and in each of its parts, only no-operation bytes and draws in the one
// vertex format the record describes (0), each draw's vertices inside the
// part and each of their indices below vertexCount. A draw whose
// configuration places fewer texture-matrix indices reads the list
// otherwise: the pipe, sent each array with vertexCount entries, leaves out
// a draw naming one past them. Checked once, when the geometry is made from
// its records. Null when sound, else what is wrong (written into why).
const char* CheckDrawReads(const DrawReads& d, char* why, size_t whySize);

// What the engine writes for a geometry it fills anew each frame (immediate
// geometry): vertices of vertexSize bytes, and, when indexed, indexCopies
// 16-bit copies of each vertex's index in the display list (the vertices in
// one buffer of their own); otherwise the vertices lie in the display list
// itself.
struct FrameWrites {
  const StateOp* geomStateOp = nullptr;  // the console record its effect's first shader lays vertices out by
  bool indexed = false;
  int indexCopies = 0;
  u32 vertexSize = 0;
};

// Whether the pipe, laying the record's vertices out as it does for such a
// geometry, reads just what was written. Indexed: a list vertex of
// indexCopies 16-bit indices, one for each channel (no position- or
// texture-matrix index, as many as a configuration can place; no 8-bit
// index; no normal, binormal and tangent read at three indices; every
// channel over the one vertex buffer), each channel's entries vertexSize
// bytes apart and its value inside the vertex. Direct: the values of the
// position and of the channels present are vertexSize bytes in all. Null
// when so (or without a record, when nothing is laid out), else what
// differs (written into why).
const char* CheckFrameWrites(const FrameWrites& w, char* why, size_t whySize);

}  // namespace Graphics
