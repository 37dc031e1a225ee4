/*
 * Skins meshes by one of two routes. Create checks a mesh's description and keeps its pointers,
 * and CreateGeometry makes instances that share them. On the processor route AsyncBuild queues the
 * renderable and Build writes morphed, transformed vertices into fresh build memory; on the GPU
 * route nothing is queued and WiiSkinRenderGPU loads joint matrices between slices of the display
 * list. Both read the instance's skinMat, where null means the bind pose. SetStaticBuffers has to
 * run before RenderAttach, which points an instance at the shared index list and static streams.
 */
#include "Engine/Graphics/Builders/SkinBuilder.h"

#include "Engine/Graphics/BuildMemory.h"
#include "Engine/Graphics/Effect.h"
#include "Engine/Graphics/ProjectShadow.h"
#include "Engine/Graphics/Shader.h"
#include "Engine/Graphics/StateOp.h"
#include "Engine/Graphics/Viewport.h"
#include "Engine/Memory/StackAllocator.h"
#include "Engine/Memory/ThreadStack.h"
#include "Engine/System/Globals.h"
#include "Platform/GX/GX.h"
#include "Platform/OS/OS.h"
#include "Platform/OS/OSCache.h"

#include <algorithm>
#include <cmath>
#include <new>

namespace Graphics {

namespace {

u32 gSkinExhaustedReportFrame = ~0u;

// Bytes of one input record. Forms 0 and 1 store two vertices in a record, the other forms one;
// with two to four influences the size no longer depends on their number.
int RecordSize(s8 dynConfig, int influences) {
  switch (dynConfig) {
    case 0: return influences == 1 ? 16 : 28;
    case 1: return influences == 1 ? 20 : 36;
    default: return influences == 1 ? 44 : 48;
  }
}

bool Quantised(s8 dynConfig) { return dynConfig == 0 || dynConfig == 1; }

// The joint indices of one record (both vertices of a pair), for the check.
int RecordJoints(const u8* rec, s8 dynConfig, int influences, int joints[8]) {
  if (!Quantised(dynConfig)) {
    if (influences == 1) {
      // The single-influence float record stores a byte offset into the matrix array: with 48-byte
      // matrices, 96 names joint 2. An offset of 100 yields 0x7FFFFFFF, which fails the caller's
      // test against the joint count.
      const u32 offset = reinterpret_cast<const SkinRecPNT*>(rec)->index;
      // A byte offset that is not a whole matrix names no joint.
      joints[0] = offset % sizeof(Math::Matrix43) ? 0x7FFFFFFF : static_cast<int>(offset / sizeof(Math::Matrix43));
      return 1;
    }
    const u32 idx = reinterpret_cast<const SkinRecWPNT*>(rec)->index;
    // One byte for each influence, lowest first: 0x00030201 with three influences names joints 1,
    // 2 and 3.
    for (int k = 0; k < influences; ++k) joints[k] = static_cast<int>((idx >> (8 * k)) & 0xFF);
    return influences;
  }
  if (influences == 1) {
    // One index byte for each vertex of the pair, at the offset where the form's vertex data ends.
    const u8* index = rec + (dynConfig == 0 ? 12 : 18);
    joints[0] = index[0];
    joints[1] = index[1];
    return 2;
  }
  const auto* words = reinterpret_cast<const BE<u32>*>(rec + (dynConfig == 0 ? 20 : 28));
  int n = 0;
  for (int v = 0; v < 2; ++v) {
    const u32 w = words[v];
    // The last influence takes all the remaining bits, so stray high bits are caught instead of
    // masked away. With two influences 0x00010002 gives joints 2 and 256, and 256 then has to pass
    // the joint-count test.
    for (int k = 0; k < influences; ++k)
      joints[n++] = static_cast<int>(k == influences - 1 ? w >> (8 * k) : (w >> (8 * k)) & 0xFF);
  }
  return n;
}

// The float records' positions, normals and tangents (ten numbers at the
// front of either record) are numbers: normals are turned into bytes, and
// every output vertex reaches the pipe.
bool FloatRecordFinite(const u8* rec) {
  for (int k = 0; k < 10; ++k)
    if (!std::isfinite(Platform::LoadBE<float>(rec + 4 * k))) return false;
  return true;
}

// Bytes of one morph delta record: a vertex pair's position deltas and
// target normals.
constexpr long kMorphDeltaSize = 18;

// What is wrong with a morph run over the input's sections (pairs with
// positions and normals), or null: it must start at the first byte of a
// record and cover only records of the form its format names (0: one
// influence, 20 bytes; otherwise two to four, 36 bytes), ending inside the
// input.
const char* CheckMorphRun(const World::MorphRun& run, const SkinSection* sections, int sectionCount) {
  const long recSize = run.format == 0 ? 20 : 36;
  // Both offset and start count bytes from the front of the input: start is where the current
  // section begins, offset where the rest of the run begins. A run of zero records passes without
  // a look at the sections.
  long offset = run.offset, left = run.count, start = 0;
  for (int s = 0; s < sectionCount && left > 0; ++s) {
    const long size = RecordSize(1, sections[s].influenceCount);
    // Vertices are stored in pairs, so an odd section is rounded up: 5 vertices take 3 records.
    const long end = start + (sections[s].size + 1L) / 2 * size;
    if (offset < end) {
      if (size != recSize) return "a morph run whose format is not that of its records";
      if ((offset - start) % size != 0) return "a morph run that does not start at a record";
      // A run may continue into the next section, where its format is tested again. With 36-byte
      // records, a section of 4 and a run of 5 records from offset 72, two are covered here and
      // three are left for the section starting at 144.
      const long here = std::min(left, (end - offset) / size);
      left -= here;
      offset += here * size;
    }
    start = end;
  }
  return left > 0 ? "a morph run past the end of the input" : nullptr;
}

// The largest row length of m's 3x3, from the largest squared length by a
// refined reciprocal square root.
float MaxRowScale(const Math::Matrix43& m) {
  // The small start value keeps the reciprocal square root finite for a matrix of zeros.
  float best = 1e-12f;
  for (int i = 0; i < 3; ++i) {
    // Row i of the transform view: stored column i.
    const float l = m.v[0][i] * m.v[0][i] + m.v[1][i] * m.v[1][i] + m.v[2][i] * m.v[2][i];
    best = std::max(best, l);
  }
  float r = 1.0f / std::sqrt(best);
  // One Newton step sharpens r, and r * best is then the square root of best: for best = 4, r
  // stays 0.5 and the result is 2.
  r = r * (3.0f - best * r * r) * 0.5f;
  return r * best;
}

void TransformPoint(float o[3], const Math::Matrix43& m, const float p[3]) {
  // The result is gathered in t first, so o and p may be the same array, as they are in
  // ComputeBounds.
  float t[3];
  for (int j = 0; j < 3; ++j) t[j] = m.v[j].x * p[0] + m.v[j].y * p[1] + m.v[j].z * p[2] + m.v[j].w;
  std::copy(t, t + 3, o);
}

}  // namespace

// --- Creation -----------------------------------------------------------------------------

bool SkinBuilder::Check(const CreateInfo& in) const {
  // The first problem found is kept and stops the tests after it, so a later test can rely on the
  // earlier ones, such as a pointer already known to be present. The variable at holds the entry
  // the report names.
  const char* problem = nullptr;
  int at = 0;
  if (in.dynConfig > 3) problem = "an output form past 3";
  if (!problem && in.vertexCount < 0) problem = "a negative vertex count";
  if (!problem && (in.vertexBufferCount < 0 || in.staticVertexBufferCount < 0 || in.staticVertexBufferCount > 4 ||
                   (in.vertexBufferCount > 0 && !in.bufferMap)))
    problem = "buffer counts that do not fit";
  for (int i = 0; !problem && in.bufferMap && i < 4 + in.staticVertexBufferCount; ++i) {
    // Slot 0 receives the skinned stream; the static slots must exist.
    const bool used = i == 0 || i >= 4;
    if (used && in.bufferMap[i] >= in.vertexBufferCount) problem = "a vertex-buffer slot past the geometry's", at = i;
  }
  if (!problem && in.sectionCount > 0 && !in.sections) problem = "sections missing";
  if (!problem && !in.IsGpu() && in.sectionCount > 0 && !in.posInput) problem = "no skinning input";
  // Its records (every size a multiple of 4) are read in place, by words.
  if (!problem && !in.IsGpu() && (reinterpret_cast<uintptr_t>(in.posInput) & 3u) != 0)
    problem = "skinning input not on a 4-byte boundary";
  // Walk the input section by section.
  const u8* input = static_cast<const u8*>(in.posInput);
  // offset is the byte position of the current section in the input; outVertices counts what the
  // transforms will write.
  long offset = 0, outVertices = 0;
  for (int s = 0; !problem && !in.IsGpu() && s < in.sectionCount; ++s) {
    const int influences = in.sections[s].influenceCount;
    if (influences < 1 || influences > 4) {
      problem = "an influence count outside 1 to 4", at = s;
      break;
    }
    const int size = in.sections[s].size;
    const int records = Quantised(in.dynConfig) ? (size + 1) / 2 : size;
    const int recSize = RecordSize(in.dynConfig, influences);
    // Tested before any record of the section is read, since the loop below reads them in place.
    if (offset + static_cast<long>(records) * recSize > in.posInputSize) {
      problem = "a section past the end of the input", at = s;
      break;
    }
    // Joints are checked here for the whole input because Build passes the records on to the
    // transforms without testing them again.
    for (int r = 0; r < records && !problem; ++r) {
      const u8* rec = input + offset + static_cast<long>(r) * recSize;
      int joints[8];
      const int n = RecordJoints(rec, in.dynConfig, influences, joints);
      for (int j = 0; j < n; ++j)
        if (joints[j] < 0 || joints[j] >= in.jointCount) {
          problem = "a joint index past the joint count", at = s;
          break;
        }
      if (!problem && !Quantised(in.dynConfig) && !FloatRecordFinite(rec))
        problem = "a float record holding a value that is not a number", at = s;
    }
    offset += static_cast<long>(records) * recSize;
    // A pair record counts as two output vertices even when the section is odd: 5 vertices make 3
    // records and 6 outputs.
    outVertices += Quantised(in.dynConfig) ? 2L * records : records;
  }
  // What the transforms write must fit the block a frame's build takes:
  // both at the stride of the form written.
  if (!in.IsGpu()) {
    const long stride = static_cast<long>(SkinOutputStride(in.dynConfig, in.geomFlags));
    // The same rounding to four vertices as in OutputSize. A mesh of 5 vertices has room for 8,
    // which is how the extra vertex of an odd section can fit.
    const long outCapacity = ((in.vertexCount + 3L) & ~3L) * stride;
    if (!problem && outVertices * stride > outCapacity) problem = "sections holding more vertices than the mesh";
  }
  for (int i = 0; !problem && i < in.animBoundDataCount; ++i)
    if (!in.animBoundSphereData || !in.animBoundBoneIndexData || in.animBoundBoneIndexData[i] >= in.jointCount)
      problem = "a bound sphere on a joint past the joint count", at = i;
  long listBytes = 0;
  for (int p = 0; !problem && p < in.wiiPaletteCount; ++p) {
    const World::SplitSkinPalette& pal = in.wiiPaletteList[p];
    // drawCallSize counts 32-byte units. The running sum follows the cursor in WiiSkinRenderGPU,
    // so a list accepted here is not overrun by the palette draws.
    listBytes += 32L * pal.drawCallSize;
    if (listBytes > in.indexBufferSize) problem = "a palette past the end of the display list", at = p;
    const u8* mats = pal.matList.Get();
    // matList holds pairs of joint and matrix slot. A position matrix fills three rows, so slots
    // are 0, 3, up to 27. The joint is not tested here, because virtual bones are supplied later;
    // the draw skips those that are absent.
    for (int k = 0; !problem && k < pal.matCount; ++k)
      if (mats[2 * k + 1] % 3 != 0 || mats[2 * k + 1] >= 30) problem = "a palette slot that is not a matrix slot", at = p;
  }
  // Morph targets apply to the positions-and-normals form only. Each run
  // rewrites the positions and normals of the records it covers, so it must
  // cover whole records of its own form (never the joint indices checked
  // above); the runs take consecutive delta records, which must lie inside
  // the asset's blob.
  if (!problem && in.morphCount > 0 && in.dynConfig == 1) {
    if (!in.morphData) problem = "morph targets missing";
    for (u32 m = 0; !problem && m < in.morphCount; ++m) {
      const World::MorphData& md = in.morphData[m];
      const World::MorphRun* runs = md.runList.Get();
      long deltas = 0;
      for (u32 r = 0; !problem && r < md.runCount; ++r) {
        if (const char* why = CheckMorphRun(runs[r], in.sections, in.sectionCount)) problem = why, at = static_cast<int>(m);
        // The runs of one target share a single stream of deltas, so their counts add up: runs of
        // 4 and 6 records need 10 * 18 = 180 bytes.
        deltas += runs[r].count;
      }
      const u8* data = static_cast<const u8*>(md.data.Get());
      const u8* end = static_cast<const u8*>(in.blobEnd);
      // The order of the tests matters: data has to be known not to lie past end before end - data
      // is a usable length.
      if (!problem && deltas > 0 && (!data || !end || data > end || deltas * kMorphDeltaSize > end - data))
        problem = "morph deltas past the end of the blob", at = static_cast<int>(m);
    }
  }
  if (problem) OSReport("SkinBuilder: mesh refused: %s (entry %d)\n", problem, at);
  return !problem;
}

bool SkinBuilder::Create(const CreateInfo& in) {
  // A refused mesh leaves the other fields as they were; valid alone makes CreateGeometry return
  // null and Build do nothing.
  valid = Check(in);
  if (!valid) return false;
  // Tables, input and palettes are kept as pointers, not copied, so the caller's memory has to
  // outlive the builder and the geometries made from it.
  effect = in.effect;
  material = in.material;
  paramData = in.paramData;
  shaderContextList = in.shaderContextList;
  primType = in.primType;
  vertexCount = in.vertexCount;
  vertexBufferCount = in.vertexBufferCount;
  bbound = in.bbound;
  boundSphere = in.boundSphere;
  lodBoundSphere = in.lodBoundSphere;
  viewAttrib = in.viewAttrib;
  offDist = in.offDist;
  vertLodDist = in.vertLodDist;
  lodIndex = in.lodIndex;
  lodMax = in.lodMax;
  rendParamData = in.rendParamData;
  staticVertexBufferSizes = in.staticVertexBufferSizes;
  staticVertexBufferCount = in.staticVertexBufferCount;
  // No index memory is bound yet; SetStaticBuffers supplies it, using the sizes stored here.
  indexInfo.indexBuffer.Create();
  indexInfo.primCount = in.primCount;
  indexInfo.triCount = in.triCount;
  indexInfo.indexCount = in.indexCount;
  indexInfo.vertCount = in.vertCount;
  indexBufferSize = in.indexBufferSize;
  jointCount = in.jointCount;
  posInput = in.posInput;
  posInputSize = in.posInputSize;
  dynConfig = in.dynConfig;
  bufferMap = in.bufferMap;
  sections = in.sections;
  sectionCount = in.sectionCount;
  morphCount = in.morphCount;
  morphData = in.morphCount > 0 ? in.morphData : nullptr;
  animBoundSphereData = in.animBoundSphereData;
  animBoundBoneIndexData = in.animBoundBoneIndexData;
  animBoundDataCount = in.animBoundDataCount;
  geomFlags = in.geomFlags;
  wiiPaletteCount = in.wiiPaletteCount;
  wiiPaletteList = in.wiiPaletteList;
  wiiIndexStride = in.wiiIndexStride;
  wiiIndexSkin = in.wiiIndexSkin;
  return true;
}

void SkinBuilder::SetStaticBuffers(u16* indices, void* const* staticVertexLists) {
  // The index buffer stands for the whole set: if it is bound, all buffers are released before the
  // new memory is bound. staticVertexLists needs an entry for each static buffer.
  if (indexInfo.indexBuffer.Bound()) UnbindBuffers();
  indexInfo.indexBuffer.BindBuffer(indices, indexBufferSize);
  for (int i = 0; i < staticVertexBufferCount; ++i)
    staticVertexBuffers[i].BindBuffer(staticVertexLists[i], staticVertexBufferSizes[i]);
}

u32 SkinBuilder::StreamBytes(const Geometry& g, u32 stream) const {
  if (!bufferMap || stream >= static_cast<u32>(g.vertexBufferCount) || !g.vertexBuffers) return 0;
  // Static buffer i feeds the stream named by map slot 4 + i, so with bufferMap[4] = 1 stream 1 is
  // answered from static buffer 0. The skinned stream, slot 0, matches none of these and gives 0.
  for (int i = 0; i < staticVertexBufferCount; ++i)
    if (bufferMap[4 + i] == stream) return staticVertexBuffers[i].BytesAt(g.vertexBuffers[stream]);
  return 0;
}

void SkinBuilder::UnbindBuffers() {
  indexInfo.indexBuffer.UnbindBuffer();
  // Walks the whole array, not just the first staticVertexBufferCount entries.
  for (FixedVertexBuffer& b : staticVertexBuffers) b.UnbindBuffer();
}

void SkinBuilder::RenderDetach() {
  // The test makes a second detach, or a detach before anything was bound, do nothing.
  if (indexInfo.indexBuffer.Bound()) UnbindBuffers();
}

int SkinBuilder::GetCreateGeometrySize(int& align) {
  align = 4;
  // The geometry is followed directly by its array of vertex buffers, in the order in which
  // CreateGeometry pushes them.
  return static_cast<int>(sizeof(SkinGeometry) + sizeof(VertexBuffer) * static_cast<size_t>(vertexBufferCount));
}

Geometry* SkinBuilder::CreateGeometry(void* memory, int size) {
  Memory::StackAllocator sa(memory, size);
  return CreateGeometry(sa);
}

Geometry* SkinBuilder::CreateGeometry(Memory::StackAllocator& sa) {
  if (!valid) {
    OSReport("SkinBuilder: a refused mesh makes no geometry\n");
    return nullptr;
  }
  sa.PushAlign(4);
  void* at = sa.Push(static_cast<int>(sizeof(SkinGeometry)));
  void* buffers = sa.Push(static_cast<int>(sizeof(VertexBuffer)) * vertexBufferCount);
  // A mesh with no vertex buffers asks for zero bytes, so a null array is an error only when the
  // count is above zero.
  if (!at || (vertexBufferCount > 0 && !buffers)) {
    OSReport("SkinBuilder: the memory given for a skinned geometry is too small\n");
    return nullptr;
  }
  auto* g = new (at) SkinGeometry();
  auto* vbs = static_cast<VertexBuffer*>(buffers);
  // The array is raw memory until here; the buffers are constructed before the geometry is given
  // their address.
  for (int i = 0; i < vertexBufferCount; ++i) new (&vbs[i]) VertexBuffer();
  g->Create(this, effect, material, paramData, shaderContextList, primType, vertexCount, indexInfo.primCount,
            indexInfo.triCount, indexInfo.indexCount, vbs, vertexBufferCount, static_cast<u8>(geomFlags), 0xFFFFFFFF);
  // Until these are set, the instance is in the bind pose and unmorphed.
  g->skinMat = nullptr;
  g->morphWeights = nullptr;
  g->SetBroadBound(bbound, boundSphere, lodBoundSphere);
  g->offDist = offDist;
  g->vertLodDist = vertLodDist;
  g->lodIndex = lodIndex;
  g->lodMax = lodMax;
  g->jointCount = jointCount;
  g->gpuSkin = IsGpuSkin();
  g->wiiPaletteCount = wiiPaletteCount;
  g->wiiPaletteList = wiiPaletteList;
  // With no virtual bones yet, palette entries naming joints past jointCount are skipped by the
  // draw.
  g->wiiVBoneCount = 0;
  g->wiiVBoneList = nullptr;
  g->wiiIndexStride = wiiIndexStride;
  g->wiiIndexSkin = wiiIndexSkin;
  // Makes the first ComputeBounds do its work instead of returning early.
  g->dirtyBound = true;
  g->indexInfo.vertCount = indexInfo.vertCount;
  g->SetPrimitiveCount(indexInfo.primCount);
  g->SetTriangleCount(indexInfo.triCount);
  g->SetIndexCount(indexInfo.indexCount);
  return g;
}

int SkinBuilder::GetCreateRenderableSize(int& align) { return RenderableSize(effect, align); }

Renderable* SkinBuilder::CreateRenderable(void* memory, int size, Geometry* g, const ParamData* params) {
  Memory::StackAllocator sa(memory, size);
  return CreateRenderable(sa, g, params);
}

Renderable* SkinBuilder::CreateRenderable(Memory::StackAllocator& allocator, Geometry* g, const ParamData* params) {
  Renderable* r = MakeRenderable(allocator, g, params, nullptr);
  if (r) r->SetViewAttrib(viewAttrib);
  return r;
}

SkinBuilder* SkinGeometry::GetSkinBuilder() const { return static_cast<SkinBuilder*>(builder); }

void SkinGeometry::RenderAttach() {
  const SkinBuilder* b = GetSkinBuilder();
  // The skinned stream in slot 0 is not set here: on the processor route its memory changes with
  // each build and is bound by CreateBuffer.
  SetIndexBuffer(b->indexInfo.indexBuffer.bufferObj);
  for (int i = 0; i < b->staticVertexBufferCount; ++i)
    SetVertexBuffer(b->bufferMap[4 + i], b->staticVertexBuffers[i].bufferObj);
}

// --- The frame's build --------------------------------------------------------------------

void SkinBuilder::AsyncBuild(Renderable* rend, Geometry* geom, Util::PoolArray<Renderable*>& list) {
  // A GPU-skinned mesh needs no vertices written for the frame, so it takes neither a list entry
  // nor build memory.
  if (!IsGpuSkin()) Builder::AsyncBuild(rend, geom, list);
}

u32 SkinOutputStride(s8 dynConfig, u32 geomFlags) {
  // The shell flag widens form 1 only; in other forms it has no effect on the stride.
  if (dynConfig == 1 && (geomFlags & SkinBuilder::kShellFlag)) return static_cast<u32>(sizeof(SkinOutputShell));
  // The mask keeps the index within 0 to 3 even for a negative form: -1 selects entry 3.
  return static_cast<u32>(s_dynConfigSizeTable[dynConfig & 3]);
}

u32 SkinBuilder::OutputSize(const SkinGeometry* geom) const {
  // Rounded up to whole groups of four: 5 vertices take room for 8, while 4 stay 4. Check measures
  // against the same size, so the two must agree.
  const u32 n = (static_cast<u32>(geom->vertexCount) + 3u) & ~3u;
  return n * SkinOutputStride(dynConfig, geom->geomFlags);
}

void* SkinBuilder::CreateBuffer(SkinGeometry* geom, int streamType, u32 size) {
  // The allocation also points the geometry's own vertex buffer at the new block, so the draw
  // finds this frame's vertices without a further step.
  return g_renderBuildBuffer.Alloc(geom->vertexBuffers[bufferMap[streamType]], size);
}

void* SkinBuilder::CreateBuffers(SkinGeometry* geom) { return CreateBuffer(geom, 0, OutputSize(geom)); }

void SkinBuilder::Build(Geometry* geometry) {
  if (IsGpuSkin() || !valid) return;
  auto* geom = static_cast<SkinGeometry*>(geometry);
  void* out = CreateBuffers(geom);
  if (!out) {
    // Nothing of last frame's vertices may be drawn: no list this frame.
    geom->SetIndexBuffer(IndexBuffer());
    if (gSkinExhaustedReportFrame != Globals::ReadUpdateFrameNumber()) {
      gSkinExhaustedReportFrame = Globals::ReadUpdateFrameNumber();
      OSReport("SkinBuilder: the render build memory is used up; skinned meshes are not built this frame\n");
    }
    return;
  }
  // Set again on each successful build, because a frame without memory replaced the list with an
  // empty one.
  geom->SetIndexBuffer(indexInfo.indexBuffer.bufferObj);
  // Hands the morph copy's scratch memory back when Build returns.
  Memory::ThreadStackMarkSentry mark(Memory::ThreadStack);
  const void* input = posInput;
  if (geom->morphWeights) {
    // Morphing works on a copy because posInput is shared by the geometries of this builder. If
    // the scratch cannot be had, the mesh is still skinned, from the unmorphed input.
    auto* copy = static_cast<u8*>(Memory::PushThreadStackAligned(posInputSize, 32));
    if (copy) {
      WiiMorphMemcpy(copy, posInput, static_cast<u32>(posInputSize));
      // Targets are applied one after another to the same copy, so each starts from the result of
      // those before it. Other forms keep the plain copy, since the deltas match form 1 records
      // only.
      for (u32 i = 0; dynConfig == 1 && i < morphCount; ++i) {
        const float w = geom->morphWeights[i];
        // Written as a negated comparison because comparing with a NaN yields false, which then
        // skips the target; fabs(w) < 0.0001f would let it through.
        if (!(std::fabs(w) > 0.0001f)) continue;  // a weight that is not a number moves nothing
        const World::MorphData& md = morphData[i];
        ApplyMorphRuns(md.runList.Get(), static_cast<int>(md.runCount), copy, static_cast<const u8*>(md.data.Get()),
                       w, md.posScale);
      }
      input = copy;
    }
  }
  const bool shell = (geom->geomFlags & kShellFlag) != 0;
  const Math::Matrix43* m = geom->skinMat;
  // Each form has a skinning transform and a bind-pose one, used when skinMat is null. Form 1 has
  // a second pair for shells, whose wider output SkinOutputStride has already allowed for.
  switch (dynConfig) {
    case 0:
      m ? SkinPos::Transform(out, input, m, nullptr, sections, sectionCount)
        : SkinIdentityPos::Transform(out, input, sections, sectionCount);
      break;
    case 1:
      if (shell)
        m ? ShellSkinPosNorm::Transform(out, input, m, nullptr, sections, sectionCount)
          : ShellSkinIdentityPosNorm::Transform(out, input, sections, sectionCount);
      else
        m ? SkinPosNorm::Transform(out, input, m, nullptr, sections, sectionCount)
          : SkinIdentityPosNorm::Transform(out, input, sections, sectionCount);
      break;
    default:
      m ? SkinPosNormTan::Transform(out, input, m, nullptr, sections, sectionCount)
        : SkinIdentityPosNormTan::Transform(out, input, sections, sectionCount);
      // The whole block is flushed, including the vertices added by rounding, so that the pipe
      // reads what was just written.
      DCFlushRange(out, OutputSize(geom));
      break;
  }
}

// --- Bounds -------------------------------------------------------------------------------

void SkinGeometry::ComputeBounds(Math::Vector4& worldSphere, BroadBound& worldBound, const Math::Matrix43& world,
                                 Math::Vector4* work) {
  // With clean bounds the outputs and work are left untouched, so the caller must still hold the
  // earlier results. When dirty, work needs room for one entry per bound sphere.
  if (!dirtyBound) return;
  const SkinBuilder* b = GetSkinBuilder();
  Math::Vector upper(-1e38f, -1e38f, -1e38f), lower(1e38f, 1e38f, 1e38f);
  // A radius is one number, so it is scaled by the matrix's largest row length: row lengths 1, 2
  // and 3 make it three times larger.
  const float g = MaxRowScale(world);
  const int count = b->animBoundDataCount;
  for (int i = 0; i < count; ++i) {
    const BE<float>* s = b->animBoundSphereData + 4 * i;
    float c[3] = {s[0], s[1], s[2]};
    float r = static_cast<float>(s[3]) * g;
    if (skinMat) {
      // The joint comes first and the world second, for the centre as for the radius. In the bind
      // pose the joint step drops out.
      const Math::Matrix43& joint = skinMat[b->animBoundBoneIndexData[i]];
      r *= MaxRowScale(joint);
      TransformPoint(c, joint, c);
    }
    TransformPoint(c, world, c);
    // The world-space sphere is kept for the second pass, which needs the centre of the finished
    // box.
    work[i] = Math::Vector4(c[0], c[1], c[2], r);
    upper = Math::Vector(std::max(upper.x, c[0] + r), std::max(upper.y, c[1] + r), std::max(upper.z, c[2] + r));
    lower = Math::Vector(std::min(lower.x, c[0] - r), std::min(lower.y, c[1] - r), std::min(lower.z, c[2] - r));
  }
  Math::Vector centre(0, 0, 0);
  float radius = 0.0f;
  // Without bound spheres the sphere has zero radius at the origin and the box keeps its inverted
  // start values, lower above upper.
  if (count > 0) {
    centre = Math::Vector((lower.x + upper.x) * 0.5f, (lower.y + upper.y) * 0.5f, (lower.z + upper.z) * 0.5f);
    for (int i = 0; i < count; ++i) {
      const float dx = work[i].x - centre.x, dy = work[i].y - centre.y, dz = work[i].z - centre.z;
      // The floor avoids dividing by zero when a sphere sits exactly at the centre. For spheres at
      // x = 0 with radius 1 and x = 10 with radius 2, the box runs from -1 to 12, the centre is
      // 5.5, and both give a radius of 6.5.
      const float d2 = std::max(dx * dx + dy * dy + dz * dz, 1e-12f);
      float r = 1.0f / std::sqrt(d2);
      r = r * (3.0f - d2 * r * r) * 0.5f;
      radius = std::max(radius, d2 * r + work[i].w);
    }
  }
  worldSphere = Math::Vector4(centre.x, centre.y, centre.z, radius);
  worldBound = BroadBound{lower, upper};
  dirtyBound = false;
}

bool SkinGeometry::ComputeDynamicBound(Renderable& rend, Math::Vector4& sphere) {
  // False means sphere was not written, either because the bounds are still current or because
  // there is no transform to place them with.
  if (!dirtyBound || !rend.xform) return false;
  Memory::ThreadStackMarkSentry mark(Memory::ThreadStack);
  const int count = GetSkinBuilder()->animBoundDataCount;
  auto* work = static_cast<Math::Vector4*>(
      Memory::PushThreadStackAligned(static_cast<int>(sizeof(Math::Vector4)) * std::max(count, 1), 16));
  // dirtyBound stays set here, so a later call tries again.
  if (!work) return false;
  ComputeBounds(sphere, rend.worldBound, rend.xform->worldMat, work);
  return true;
}

// --- The GPU-skinned draw -----------------------------------------------------------------

namespace {

void LoadSlot(const Math::Matrix43& pos, const Math::Matrix43& tex, const Math::Matrix43* nrm, u32 slot) {
  GXLoadPosMtxImm(reinterpret_cast<const float(*)[4]>(&pos), slot);
  // Texture matrices begin at index 30, so position slot 3 pairs with texture matrix 33. This is
  // also why slots stop below 30: a higher one would run into the texture matrices.
  GXLoadTexMtxImm(reinterpret_cast<const float(*)[4]>(&tex), slot + 30, GX_MTX3x4);
  if (nrm) GXLoadNrmMtxImm(reinterpret_cast<const float(*)[4]>(nrm), slot);
}

// The 3x3 of the inverse transpose of m, position 0.
Math::Matrix43 InverseTranspose33(const Math::Matrix43& m) {
  Math::Matrix43 inv, out;
  // The inverse transpose keeps normals perpendicular to their surface under uneven scale; the
  // position is cleared because directions do not move.
  Math::Invert(inv, m, Math::HintInvertible);
  Math::Transpose(out, inv);
  out.SetPos(0.0f, 0.0f, 0.0f);
  return out;
}

}  // namespace

void SkinGeometry::WiiSkinRenderGPU(Renderable* rend, const Viewport* viewport, const StateOpTable& stateOps) {
  const u8* list = indexInfo.indexBuffer.handle.displayList;
  if (!list || !viewport) return;
  // Virtual bones are numbered after the real joints, so palette indices run from 0 to n - 1.
  const int n = jointCount + wiiVBoneCount;
  Math::Matrix43 O, MV;
  rend->ComputeObjectMatrix(O, *viewport);
  const Math::Matrix43& V = *viewport->GetInverseCameraMat();
  // Products apply the left matrix first: object to world, then world to view.
  Math::Mul(MV, O, V);
  const Math::Vector4& rs = rend->GetRecipScale();
  // Compares the three reciprocal scales: (2, 2, 2) differs by 0 and is uniform, (1, 1, 2) differs
  // by 1 and is not. Uniform scale allows the cheaper normal matrices below.
  const bool uniform = std::fabs(rs.x - rs.z) + std::fabs(rs.x - rs.y) < 0.001f;

  // Projected shadows: a casting draw goes into the next bucket of the
  // renderable's chain; a receiving draw samples its bucket's tile.
  const auto* s = reinterpret_cast<const Wii_ShaderStateOp*>(stateOps.First(STATEOP_WII_SHADER));
  const auto* castBucket = static_cast<const ProjectShadowView::Bucket*>(rend->projectShadowCast);
  const auto* receiveBucket = static_cast<const ProjectShadowView::Bucket*>(rend->projectShadowReceive);
  const bool casting = s && s->matSource == 2 && castBucket;
  const bool receiving = !casting && s && (s->Flags() & WIIFLAG_SHADOW_RECEIVE) && receiveBucket;
  Math::Matrix43 C, Q;
  if (casting) {
    Math::Matrix43 toTile;
    Math::Mul(toTile, O, castBucket->castMatrix);
    Math::Mul(C, toTile, V);
    // Moves the chain on, so the next casting draw of this renderable uses the following bucket.
    // Each casting draw consumes one.
    rend->SetProjectShadowCast(castBucket->nextCaster);
  } else if (receiving) {
    Math::Mul(Q, O, receiveBucket->receiveMatrix);
  }
  // A receiving draw needs view-space normals, so the view is included; otherwise X stays in world
  // space and the view is applied separately.
  const Math::Matrix43 X = InverseTranspose33(receiving ? MV : O);

  if (!skinMat) {
    // The bind pose: the object's matrices in every slot the palettes use.
    Math::Matrix43 N = X;
    if (!receiving) {
      Math::Mul(static_cast<Math::Matrix33&>(N), X, V);
      N.SetPos(0.0f, 0.0f, 0.0f);
    }
    // There are ten position slots, 0 to 27 in steps of three, however many joints the mesh has.
    for (int k = 0; k < std::min(n, 10); ++k) {
      const u32 slot = static_cast<u32>(3 * k);
      // The texture slot carries what the pass samples by: the object matrix when casting, the
      // shadow projection when receiving, the world-space normal matrix otherwise. Casting loads
      // no normal matrix.
      if (casting)
        LoadSlot(C, O, nullptr, slot);
      else if (receiving)
        LoadSlot(MV, Q, &X, slot);
      else
        LoadSlot(MV, X, &N, slot);
    }
    // With the same matrices in the slots, the list needs no splitting by palette and runs in one
    // call.
    GXCallDisplayList(list, indexInfo.indexBuffer.handle.GetSize());
    return;
  }

  Memory::ThreadStackMarkSentry mark(Memory::ThreadStack);
  // One block holds three arrays of n matrices: P for positions, T for texture matrices, N for
  // normals. For 20 joints and 4 virtual bones that is 72 matrices of 48 bytes, 3456 in all.
  auto* P = static_cast<Math::Matrix43*>(
      Memory::PushThreadStackAligned(3 * static_cast<int>(sizeof(Math::Matrix43)) * std::max(n, 1), 16));
  if (!P) {
    OSReport("SkinGeometry: no scratch for the palette matrices; the mesh is not drawn\n");
    return;
  }
  Math::Matrix43* T = P + n;
  Math::Matrix43* N = T + n;
  // A virtual bone is a fixed blend of two joints: blended joint matrices
  // give the blended products.
  for (int i = 0; i < jointCount; ++i) P[i] = skinMat[i];
  // Blends are computed from the copied joints and written behind them, so the joints must be in P
  // first.
  if (wiiVBoneCount > 0) WiiSkinCalcVBone(P, wiiVBoneList, wiiVBoneCount, jointCount);
  // This points at P, not at a copy: the loop below multiplies P by the view, and under uniform
  // scale those finished matrices also serve the normals.
  const Math::Matrix43* normals = P;
  if (casting) {
    for (int i = 0; i < n; ++i) Math::Mul(T[i], P[i], O);
    normals = nullptr;
  } else if (receiving) {
    for (int i = 0; i < n; ++i) Math::Mul(T[i], P[i], Q);
    // Uneven scale needs the inverse transpose, so normals get an array of their own.
    if (!uniform) {
      WiiMTXConcatArray33(N, P, X, n);
      normals = N;
    }
  } else if (uniform) {
    Math::Matrix43 O33 = O;
    O33.SetPos(0.0f, 0.0f, 0.0f);
    WiiMTXConcatArray33(T, P, O33, n);
  } else {
    WiiMTXConcatArray33(T, P, X, n);
    // N is built from T, so the world-space product has to come first; this adds the view.
    WiiMTXConcatArray33(N, T, V, n);
    normals = N;
  }
  const Math::Matrix43& toScreen = casting ? C : MV;
  for (int i = 0; i < n; ++i) {
    // Copied out because P[i] is both source and target. The loop has to follow the T and N
    // products, which need the joint matrices without the view.
    Math::Matrix43 joint = P[i];
    Math::Mul(P[i], joint, toScreen);
  }
  const u8* cursor = list;
  for (int p = 0; p < wiiPaletteCount; ++p) {
    const World::SplitSkinPalette& pal = wiiPaletteList[p];
    const u8* mats = pal.matList.Get();
    for (int k = 0; k < pal.matCount; ++k) {
      const int j = mats[2 * k];
      const u32 m = mats[2 * k + 1];
      // The slot keeps whatever matrix it held before.
      if (j >= n) continue;  // a virtual bone the skeleton has not supplied
      LoadSlot(P[j], T[j], normals ? &normals[j] : nullptr, m);
    }
    // Each palette owns the next slice of the list, drawn once its matrices are loaded: sizes 3
    // and 5 draw 96 bytes from the start, then 160 bytes from offset 96.
    const u32 bytes = 32u * pal.drawCallSize;
    GXCallDisplayList(cursor, bytes);
    cursor += bytes;
  }
}

void RegisterSkinDraw() {
  SetSkinDrawFunction([](Geometry* g, Renderable* r, Viewport* v, const StateOpTable& ops) {
    // The type test guards the cast, so geometry of another type passes through here undrawn.
    if (g->GetType() == Node::T_SkinGeometry) static_cast<SkinGeometry*>(g)->WiiSkinRenderGPU(r, v, ops);
  });
}

}  // namespace Graphics
