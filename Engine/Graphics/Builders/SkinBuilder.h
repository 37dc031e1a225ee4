// Skinned meshes: the builder holds one mesh's skinning input (pairs of
// fixed-point vertices with their joint indices and weights, or float
// records), its sections and morph targets; every model instance gets a
// skinned geometry whose joint matrices the skeleton sets each frame.
//
// On the processor a frame's build deforms the input into this frame's half
// of the render build memory; GPU-skinned meshes are drawn with the joint
// matrices loaded into the pipe's matrix slots palette by palette.
//
//   Graphics::SkinBuilder::CreateInfo info;   // from the skin geometry asset
//   if (!builder.Create(info)) ...            // malformed records: refused with a report
//   builder.SetStaticBuffers(displayList, staticStreams);
//   geom->skinMat = model->GetJointMatrices(); // the skeleton's job
//   builder.Build(geom);                       // this frame's deformed vertices
#pragma once

#include "Engine/Graphics/Builder.h"
#include "Engine/Graphics/Geometry.h"
#include "Engine/Graphics/Primitive.h"
#include "Engine/Graphics/Renderable.h"
#include "Engine/Math/Matrix.h"
#include "Engine/World/Assets/BlobAssets.h"
#include "Engine/World/Assets/GeometryAsset.h"
#include "Platform/BigEndian.h"

#include <cstddef>

namespace Graphics {

class StateOpTable;
class Viewport;

// One run of vertices sharing an influence count. Sections follow one
// another in the input and in the output.
struct SkinSection {
  BE<u16> size;        // vertices
  u8 influenceCount;   // 1 to 4
  u8 wiiGQRPosScale;   // fraction bits of the 16-bit positions (the first section's serves all)
};
static_assert(sizeof(SkinSection) == 4);

// Input records. The fixed-point ones hold two vertices each: every
// component is an array (vertex 0, vertex 1). Positions are signed 16-bit
// with wiiGQRPosScale fraction bits, normals signed bytes in units of 1/128,
// weights bytes in units of 1/256. Index words hold influence k's joint in
// bits 8k to 8k + 7.
struct SkinRecP {  // positions, one influence
  BE<s16> pos[3][2];
  u8 index[2];
  u8 pad[2];
};
struct SkinRecWP {  // positions, two to four influences
  BE<s16> pos[3][2];
  u8 weight[4][2];
  BE<u32> index[2];
};
struct SkinRecPN {  // positions and normals, one influence
  BE<s16> pos[3][2];
  s8 norm[3][2];
  u8 index[2];
};
struct SkinRecWPN {  // positions and normals, two to four influences
  BE<s16> pos[3][2];
  s8 norm[3][2];
  u8 pad[2];
  u8 weight[4][2];
  BE<u32> index[2];
};
// Float records, one vertex each, with tangents.
struct SkinRecPNT {
  BE<float> pos[3];
  BE<float> norm[3];
  BE<float> tan[4];
  BE<u32> index;  // byte offset of the joint matrix (index x 48)
};
struct SkinRecWPNT {
  BE<float> pos[3];
  BE<float> norm[3];
  BE<float> tan[4];
  BE<u32> weight;  // influence k's weight in bits 8k to 8k + 7, units of 1/255
  BE<u32> index;   // influence k's joint in bits 8k to 8k + 7
};
static_assert(sizeof(SkinRecP) == 16 && sizeof(SkinRecWP) == 28 && sizeof(SkinRecPN) == 20 &&
              sizeof(SkinRecWPN) == 36 && sizeof(SkinRecPNT) == 44 && sizeof(SkinRecWPNT) == 48);
static_assert(offsetof(SkinRecWP, index) == 20 && offsetof(SkinRecPN, index) == 18 &&
              offsetof(SkinRecWPN, weight) == 20 && offsetof(SkinRecWPN, index) == 28);

// Output records, as the pipe reads them (big-endian).
struct SkinOutputPosition {
  BE<float> x, y, z;
};
struct SkinOutputNormal {
  s8 x, y, z, pad;  // unit normal x 127
};
struct SkinOutputPosNorm {
  SkinOutputPosition pos;
  SkinOutputNormal norm;
};
struct SkinOutputTangent {
  BE<float> x, y, z, w;
};
struct SkinOutputPosNormTan {
  SkinOutputPosition pos;
  SkinOutputNormal norm;
  SkinOutputTangent tan;
};
struct SkinOutputShell {
  SkinOutputPosition pos;
  SkinOutputPosition shell;
  SkinOutputNormal norm;
};
static_assert(sizeof(SkinOutputPosNorm) == 16 && sizeof(SkinOutputPosNormTan) == 32 && sizeof(SkinOutputShell) == 28);

// Output bytes per vertex of each output form (dynConfig 0 to 3).
extern const s32 s_dynConfigSizeTable[4];

// Output bytes per vertex of the form a frame's build writes for dynConfig
// and the geometry's flag byte: the form's table entry, or 28 for the shell
// form (positions and normals with the geometry's shell flag set). The
// float forms always write positions, normals and tangents, shell or not.
u32 SkinOutputStride(s8 dynConfig, u32 geomFlags);

// The shell plane (a, b, c, d), all zero unless the game sets it, and the
// shell's (scale, largest distance).
extern float g_wiiShellVec[4];
extern float g_wiiShellParam[2];

// The processor transforms: n pairs (or float records) of the sections in,
// the output form out. With skinMat null the identity transforms run.
// normalMats is never read.
struct SkinPos {
  static void Transform(void* out, const void* input, const Math::Matrix43* skinMat, const void* normalMats,
                        const SkinSection* sections, int sectionCount);
};
struct SkinPosNorm {
  static void Transform(void* out, const void* input, const Math::Matrix43* skinMat, const void* normalMats,
                        const SkinSection* sections, int sectionCount);
};
struct ShellSkinPosNorm {
  static void Transform(void* out, const void* input, const Math::Matrix43* skinMat, const void* normalMats,
                        const SkinSection* sections, int sectionCount);
};
struct SkinPosNormTan {
  static void Transform(void* out, const void* input, const Math::Matrix43* skinMat, const void* normalMats,
                        const SkinSection* sections, int sectionCount);
};
struct SkinIdentityPos {
  static void Transform(void* out, const void* input, const SkinSection* sections, int sectionCount);
};
struct SkinIdentityPosNorm {
  static void Transform(void* out, const void* input, const SkinSection* sections, int sectionCount);
};
struct ShellSkinIdentityPosNorm {
  static void Transform(void* out, const void* input, const SkinSection* sections, int sectionCount);
};
struct SkinIdentityPosNormTan {
  static void Transform(void* out, const void* input, const SkinSection* sections, int sectionCount);
};

// One morph target on a copy of the input (positions and normals records
// only): positions move by weight x delta, normals towards the target.
void ApplyMorphRuns(const World::MorphRun* runs, int runCount, u8* base, const u8* data, float weight, float posScale);
const u8* ApplyMorphRun(u8* base, int format, const u8* data, int count, float weight, float posScale);
// Copies n bytes into 32-byte aligned dest, whole blocks first.
void WiiMorphMemcpy(void* dest, const void* src, u32 n);
// mats[jointCount + v] = the weighted blend of virtual bone v's two joints.
void WiiSkinCalcVBone(Math::Matrix43* mats, const World::SkeletonBlobAsset::WiiSkinVBone* vbones, int vboneCount,
                      int jointCount);
// out[i] = the 3x3 of a[i] then the 3x3 of b, position 0.
void WiiMTXConcatArray33(Math::Matrix43* out, const Math::Matrix43* a, const Math::Matrix43& b, int count);

// The pipe's write-gather port redirected into memory for one scope.
class WiiWriteGatherSentry {
 public:
  explicit WiiWriteGatherSentry(void* out);
  ~WiiWriteGatherSentry();
  WiiWriteGatherSentry(const WiiWriteGatherSentry&) = delete;
  WiiWriteGatherSentry& operator=(const WiiWriteGatherSentry&) = delete;
};

class SkinBuilder;

class SkinGeometry : public Geometry {
 public:
  SkinGeometry() : Geometry(T_SkinGeometry) {}
  bool IsDynamic() const override { return true; }
  // Points the geometry at the builder's display list and static streams.
  void RenderAttach() override;
  void RenderDetach() override {}
  // The renderable's world bounds from the joint bound spheres.
  bool ComputeDynamicBound(Renderable& rend, Math::Vector4& sphere) override;
  // World bounds from the bound spheres (through the joints when set); only
  // while the bound is dirty. work holds a sphere per bound sphere.
  void ComputeBounds(Math::Vector4& worldSphere, BroadBound& worldBound, const Math::Matrix43& world,
                     Math::Vector4* work);
  // The GPU-skinned draw: joint matrices into the pipe's slots, palette by
  // palette, each followed by its stretch of the display list.
  void WiiSkinRenderGPU(Renderable* renderable, const Viewport* viewport, const StateOpTable& stateOps);
  SkinBuilder* GetSkinBuilder() const;

  float* morphWeights = nullptr;
  bool gpuSkin = false;
  u16 wiiPaletteCount = 0;
  u16 wiiVBoneCount = 0;
  const World::SplitSkinPalette* wiiPaletteList = nullptr;
  const World::SkeletonBlobAsset::WiiSkinVBone* wiiVBoneList = nullptr;
  s32 jointCount = 0;
  Math::Matrix43* skinMat = nullptr;
};

class SkinBuilder : public Builder {
 public:
  // What the skin geometry asset hands over; the memory stays the asset's.
  struct CreateInfo {
    Effect* effect = nullptr;
    Material* material = nullptr;
    ParamData* paramData = nullptr;
    void** shaderContextList = nullptr;
    PrimitiveType primType = PRIM_TRILIST;
    s32 vertexCount = 0;
    s32 vertexBufferCount = 0;
    BroadBound bbound;
    Math::Vector4 boundSphere{0, 0, 0, 0};
    Math::Vector4 lodBoundSphere{0, 0, 0, 0};
    Renderable::RenderAttrib viewAttrib;
    float offDist = 0.0f;
    float vertLodDist = 1e19f;
    s32 lodIndex = 0;
    s32 lodMax = 0;
    ParamData* rendParamData = nullptr;
    const s32* staticVertexBufferSizes = nullptr;
    s32 staticVertexBufferCount = 0;
    s32 primCount = 0, triCount = 0, indexCount = 0, vertCount = 0;
    s32 indexBufferSize = 0;
    s32 jointCount = 0;
    const void* posInput = nullptr;
    s32 posInputSize = 0;
    s8 dynConfig = 0;
    const u8* bufferMap = nullptr;  // 4 + staticVertexBufferCount entries
    const SkinSection* sections = nullptr;
    s16 sectionCount = 0;
    const World::MorphData* morphData = nullptr;
    u32 morphCount = 0;
    // The first byte past the asset's blob: the morph targets' delta
    // records must end before it.
    const void* blobEnd = nullptr;
    const BE<float>* animBoundSphereData = nullptr;  // centre x, y, z and radius per sphere
    const u8* animBoundBoneIndexData = nullptr;
    u8 animBoundDataCount = 0;
    u32 geomFlags = 0;
    u16 wiiPaletteCount = 0;
    const World::SplitSkinPalette* wiiPaletteList = nullptr;
    u8 wiiIndexStride = 0;
    u8 wiiIndexSkin = 0;
    bool IsGpu() const { return dynConfig < 0; }
  };

  static constexpr u8 kShellFlag = 0x40;

  SkinBuilder() : Builder(T_SkinBuilder) {}
  ~SkinBuilder() override { UnbindBuffers(); }

  // Keeps the mesh after checking its records against their sizes: section
  // counts and sizes inside the input, influence counts 1 to 4, every joint
  // index below the joint count, the float records' numbers finite, buffer
  // slots inside the geometry, palettes inside the display list, each morph
  // run starting at a record of the input and covering only records of the
  // form its format names, and the morph deltas inside the blob. A mesh
  // that fails is refused with a report (false) and makes no geometry.
  bool Create(const CreateInfo& info);
  void SetStaticBuffers(u16* indices, void* const* staticVertexLists);
  void UnbindBuffers();
  void RenderDetach() override;

  bool IsGpuSkin() const { return dynConfig < 0; }
  bool Valid() const { return valid; }
  Material* GetMaterial() override { return material; }
  void AsyncBuild(Renderable* rend, Geometry* geom, Util::PoolArray<Renderable*>& list) override;
  // This frame's deformed vertices in the render build memory. With the
  // build memory used up the skinning is skipped (with a report) and the
  // geometry draws nothing this frame.
  void Build(Geometry* geom) override;
  // The frame's output block for the geometry; null when the build memory
  // is used up.
  void* CreateBuffers(SkinGeometry* geom);
  void* CreateBuffer(SkinGeometry* geom, int streamType, u32 size);
  // Output bytes of one build: the vertex count rounded up to 4, at the
  // stride of the form written (SkinOutputStride).
  u32 OutputSize(const SkinGeometry* geom) const;

  int GetCreateGeometrySize(int& align) override;
  Geometry* CreateGeometry(void* memory, int size) override;
  Geometry* CreateGeometry(Memory::StackAllocator& allocator) override;
  void DestroyGeometry(Geometry* geom) override { static_cast<SkinGeometry*>(geom)->~SkinGeometry(); }
  int GetCreateRenderableSize(int& align) override;
  Renderable* CreateRenderable(void* memory, int size, Geometry* g, const ParamData* params) override;
  Renderable* CreateRenderable(Memory::StackAllocator& allocator, Geometry* g, const ParamData* params) override;
  void DestroyRenderable(Renderable* rend) override { rend->~Renderable(); }
  // A static stream as bound in its slot (SetStaticBuffers); the skinned
  // stream, built each frame, is not known.
  u32 StreamBytes(const Geometry& g, u32 stream) const override;

  Effect* effect = nullptr;
  Material* material = nullptr;
  ParamData* paramData = nullptr;
  void** shaderContextList = nullptr;
  PrimitiveType primType = PRIM_TRILIST;
  s32 vertexCount = 0;
  struct {
    FixedIndexBuffer indexBuffer;
    s32 primCount = 0, triCount = 0, indexCount = 0, vertCount = 0;
  } indexInfo;
  FixedVertexBuffer staticVertexBuffers[4];
  s32 vertexBufferCount = 0;
  BroadBound bbound;
  Math::Vector4 boundSphere{0, 0, 0, 0};
  Math::Vector4 lodBoundSphere{0, 0, 0, 0};
  float offDist = 0.0f, vertLodDist = 1e19f;
  s32 lodIndex = 0, lodMax = 0;
  u32 geomFlags = 0;
  Renderable::RenderAttrib viewAttrib;
  const s32* staticVertexBufferSizes = nullptr;
  s32 staticVertexBufferCount = 0;
  s32 indexBufferSize = 0;
  s32 jointCount = 0;
  const BE<float>* animBoundSphereData = nullptr;
  const u8* animBoundBoneIndexData = nullptr;
  u8 animBoundDataCount = 0;
  const void* posInput = nullptr;
  s32 posInputSize = 0;
  const u8* bufferMap = nullptr;
  const SkinSection* sections = nullptr;
  s16 sectionCount = 0;
  s8 dynConfig = 0;
  u16 wiiPaletteCount = 0;
  const World::SplitSkinPalette* wiiPaletteList = nullptr;
  u8 wiiIndexStride = 0, wiiIndexSkin = 0;
  const World::MorphData* morphData = nullptr;
  u32 morphCount = 0;

 private:
  bool Check(const CreateInfo& info) const;
  bool valid = false;
};

// Registers the GPU-skinned draw with the generic shader.
void RegisterSkinDraw();

}  // namespace Graphics
