/*
 * Collects line segments during a step and turns them into drawable line geometry when the frame
 * starts. AddLine hands out slots in a linked list of blocks taken from frame memory; Flush walks
 * the scene's views and viewports, and FlushViewport writes each visible block straight into a
 * display list and adds the renderable to the scene. The prototype and lookup textures are static
 * and shared by all batches, and nothing is drawn until EntityInit has kept a prototype. Blocks
 * are not freed one by one, because their memory belongs to the frame allocators.
 */
#include "Engine/Graphics/LineAA.h"

#include "Engine/Entities/ImmediateGeometry.h"
#include "Engine/Graphics/BuildMemory.h"
#include "Engine/Graphics/Scene.h"
#include "Engine/Graphics/Space.h"
#include "Engine/Graphics/Texture.h"
#include "Engine/Graphics/View.h"
#include "Engine/Graphics/Viewport.h"
#include "Engine/Math/Matrix.h"
#include "Engine/Memory/FrameAllocator.h"
#include "Engine/Memory/Memory.h"
#include "Engine/System/Globals.h"
#include "Platform/GX/GX.h"
#include "Platform/OS/OSCache.h"

#include <algorithm>
#include <bit>
#include <cmath>
#include <new>

namespace Graphics {

float g_lineAA_nearClip = 0.1f;
float g_wiihwBiasMin = 0.000001f;
float g_wiihwBiasScale = 0.001f;

World::ImmediatePrototypeEntity* LineAA::s_protEnt = nullptr;
s16 LineAA::s_paramLookupA = -1;
s16 LineAA::s_paramLookupB = -1;
s16 LineAA::s_wiihwParamLookup = -1;
Texture* LineAA::s_lookupA = nullptr;
Texture* LineAA::s_lookupB = nullptr;
Texture* LineAA::s_wiihwLookup = nullptr;
LineAA::Line LineAA::s_allocFailLine;

namespace {

s16 Lookup(const World::ImmediatePrototypeEntity* p, int geometry, const char* name) {
  const World::ImmediateGeometryEntity* g = p ? p->GetImmediateGeometry(geometry) : nullptr;
  const u16 h = g ? g->GetEffect()->FindParam(EXPOSURE_RENDERABLE, name) : kNoParam;
  return h == kNoParam ? s16{-1} : static_cast<s16>(h);
}

// One lookup texture: its texels, the pipe's object and the engine's
// texture over it, in one block of physical memory.
struct LookupBlock {
  static constexpr int kSize = 8;
  alignas(32) u8 texels[kSize * kSize];
  GXTexObj obj;
  Texture texture;
};

LookupBlock* s_lookupDataA = nullptr;
LookupBlock* s_wiihwData = nullptr;

// An 8 x 8 intensity image is one 8-wide tile row after another, 4 rows a
// tile: row by row, as it is written here.
LookupBlock* NewLookup(u8 (*texel)(int, int)) {
  void* mem = Memory::AllocPhysicalMemory(sizeof(LookupBlock), eMemMgrTag_Graphics, 32, Memory::PHYS_MEM_SECONDARY);
  if (!mem) return nullptr;
  auto* b = new (mem) LookupBlock();
  for (int row = 0; row < LookupBlock::kSize; ++row)
    for (int col = 0; col < LookupBlock::kSize; ++col) b->texels[row * LookupBlock::kSize + col] = texel(row, col);
  // The texture unit reads main memory, not the CPU cache, so the texels must be written back
  // before use.
  DCFlushRange(b->texels, sizeof(b->texels));
  GXInitTexObj(&b->obj, b->texels, LookupBlock::kSize, LookupBlock::kSize, GX_TF_I8, GX_CLAMP, GX_CLAMP, GX_FALSE);
  b->texture.Create(&b->obj);
  b->texture.ApplyAttach();
  return b;
}

// The texture is detached while it still exists, and the size, tag and pool passed here must match
// those in NewLookup. The caller's pointer is cleared, so a second call does nothing.
void FreeLookup(LookupBlock*& b) {
  if (!b) return;
  b->texture.ApplyDetach();
  b->~LookupBlock();
  Memory::FreePhysicalMemory(b, sizeof(LookupBlock), eMemMgrTag_Graphics, Memory::PHYS_MEM_SECONDARY);
  b = nullptr;
}

// The reciprocal as the console's estimate (12 significant bits) refined by
// one Newton step.
float Reciprocal(float z) {
  // Clearing the low 12 bits leaves a relative error e below 2^-11. The step turns r = (1 - e) / z
  // into (1 - e * e) / z, so the error falls to about 2^-22. z must not be zero, which Project's
  // near clip ensures.
  const u32 bits = std::bit_cast<u32>(1.0f / z) & ~0xFFFu;
  const float r = std::bit_cast<float>(bits);
  return r * (2.0f - z * r);
}

// A camera-space point projected onto the plane z = 1 (both coordinates 0
// when it is not beyond the near clip), with its depth.
struct Projected {
  float x, y, z;
};

Projected Project(const Math::Vector3& cam) {
  // A point in front of the camera has negative z, so the division flips the signs of x and y;
  // FlushViewport later multiplies by the same z, which flips them back.
  const float rz = cam.z > -g_lineAA_nearClip ? 0.0f : Reciprocal(cam.z);
  return Projected{cam.x * rz, cam.y * rz, cam.z};
}

// The frame's write-gather redirection over the flush of one viewport: the
// port is taken at the first block's display list; a later list that starts
// where the port stands continues it, any other takes the port again.
class GatherPort {
 public:
  ~GatherPort() {
    if (at) GXRestoreWriteGatherPipe();
  }
  void Begin(u8* list) {
    if (at && at != list) GXRestoreWriteGatherPipe(), at = nullptr;
    if (!at) GXRedirectWriteGatherPipe(list);
    at = list;
  }
  // bytes written since Begin, padded with zero words to 32 bytes.
  void End(u8* list, u32 bytes) {
    // bytes must be a multiple of 4, or the count would never reach a multiple of 32. For example,
    // 148 bytes take three zero words and end at 160.
    for (; bytes % 32 != 0; bytes += 4) GXWGFifoU32(0);
    at = list + bytes;
  }

 private:
  u8* at = nullptr;
};

}  // namespace

// --- Line models and lookup textures ----------------------------------------------

void LineAA::EntityInit(World::ImmediatePrototypeEntity* prototype) {
  s_paramLookupA = Lookup(prototype, 0, "diffuseMap");
  s_paramLookupB = Lookup(prototype, 0, "lightMap");
  if (s_paramLookupA >= 0 && s_paramLookupB >= 0) s_protEnt = prototype;
  s_wiihwParamLookup = Lookup(prototype, kLineGeometry, "diffuseMap");
}

void LineAA::EntityRelease(World::ImmediatePrototypeEntity* prototype) {
  if (s_protEnt == prototype) s_protEnt = nullptr;
}

u8 LineAA::LookupATexel(int row, int col) {
  // The larger index decides, so the falloff is square: (0, 0) gives 255, (2, 3) gives 255.1 * 4 /
  // 7, cut to 145, and row or column 7 gives 0.
  const float v = 255.1f * std::max(0.0f, 1.0f - static_cast<float>(std::max(row, col)) / 7.0f);
  return static_cast<u8>(v);
}

u8 LineAA::LookupBTexel(int, int col) {
  // Columns 3 and 4 lie 0.5 from the centre, so t is 0 and the texel 255; columns 0 and 7 lie 3.5
  // away, so t is 1 and the texel 0.
  const float t = std::clamp((std::fabs(static_cast<float>(col) - 3.5f) - 0.5f) / 3.0f, 0.0f, 1.0f);
  return static_cast<u8>(255.0f * (1.0f - t));
}

void LineAA::RenderStartup() {
  RenderShutdown();
  s_lookupDataA = NewLookup(&LookupATexel);
  s_wiihwData = NewLookup(&LookupBTexel);
  // A and B both point at the corner falloff; the column ramp serves the line geometry. If the
  // ramp cannot be allocated, FlushViewport leaves the sampler as it was.
  s_lookupA = s_lookupB = s_lookupDataA ? &s_lookupDataA->texture : nullptr;
  s_wiihwLookup = s_wiihwData ? &s_wiihwData->texture : nullptr;
}

void LineAA::RenderShutdown() {
  FreeLookup(s_lookupDataA);
  FreeLookup(s_wiihwData);
  s_lookupA = s_lookupB = s_wiihwLookup = nullptr;
}

// --- The batch ----------------------------------------------------------------------

void LineAA::Create(bool renderThread, int index) {
  blockList = blockCur = nullptr;
  isRenderThread = renderThread;
  geomIndex = index;
  blockStep = Globals::updateFrameNumber;
}

LineAA::Line* LineAA::AddLine(u32 visibleMask, u32 depthKey) {
  if (blockStep != Globals::updateFrameNumber) {
    blockList = blockCur = nullptr;
    blockStep = Globals::updateFrameNumber;
  }
  Block* b = blockCur;
  // Only the last block is considered, so lines are best added grouped: masks 1, 2, 1 open three
  // blocks even though the first still has room.
  if (!b || b->count == kBlockLines || b->visibleMask != visibleMask || b->depthKey != depthKey) {
    Memory::SingleBufferAllocator& frame = isRenderThread ? Memory::renderFrameAllocator : Memory::updateFrameAllocator;
    void* mem = frame.AllocAligned(static_cast<int>(sizeof(Block)), 16);
    if (!mem) return &s_allocFailLine;
    b = new (mem) Block();
    b->visibleMask = visibleMask;
    b->depthKey = depthKey;
    (blockCur ? blockCur->next : blockList) = b;
    blockCur = b;
  }
  Line* l = &b->lines[b->count++];
  *l = Line();
  return l;
}

void LineAA::Flush(Scene* scene) {
  if (!blockList) return;
  if (s_protEnt && scene) {
    for (int i = 0; i < scene->GetViewCount(); ++i) {
      View* view = scene->GetView(i);
      if (view->spaces.Empty() || view->viewports.Empty()) continue;
      Space* space = Space::GetSpace(*view->spaces.Begin());
      for (auto v = view->viewports.Begin(); v != view->viewports.End(); ++v) {
        Viewport* vp = Viewport::GetViewport(*v);
        if (vp->GetRendering(space)) FlushViewport(scene, vp);
      }
    }
  }
  blockList = blockCur = nullptr;
}

void LineAA::FlushViewport(Scene* scene, Viewport* viewport) {
  World::ImmediateGeometryEntity* entity = s_protEnt ? s_protEnt->GetImmediateGeometry(kLineGeometry) : nullptr;
  // The vertices are written by hand as position, colour and texture coordinate, so a geometry
  // with another layout cannot be used.
  if (!entity || entity->vertexDeclHash != World::kImmediateVertexDeclHash) return;
  const Math::Matrix43& toCamera = viewport->invCameraMat;
  Math::Matrix43 toWorld;
  Math::Invert(toWorld, toCamera, Math::HintOrthogonal);
  GatherPort port;
  for (Block* b = blockList; b; b = b->next) {
    if (!(b->visibleMask & viewport->visibleMask) || b->count == 0) continue;
    World::ImmediateGeometryContext ctx(true);
    PreallocImmediateGeomMem none;
    const int vertices = 2 * b->count;
    Geometry* g = entity->CreateFrameGeometry(vertices, b->count, 0, sizeof(Vuva::ImmediateVertex), nullptr,
                                              PRIM_WII_UNINDEXED_WRITEGATHER, &none, ctx);
    if (!g) continue;
    u8* list = g->indexInfo.indexBuffer.handle.displayList;
    port.Begin(list);
    GXWGFifoU8(0);  // no operation
    GXBegin(GX_LINES, GX_VTXFMT0, static_cast<u16>(vertices));
    for (int i = 0; i < b->count; ++i) {
      const Line& l = b->lines[i];
      Math::Vector3 ca, cb;
      Math::Mul(ca, l.a, toCamera);
      Math::Mul(cb, l.b, toCamera);
      Projected pa = Project(ca), pb = Project(cb);
      const float dx = pb.x - pa.x, dy = pb.y - pa.y;
      const float d2 = dx * dx + dy * dy;
      // Each end moves by g_wiihwBiasScale whatever the line's length: with dx = 0.5 and dy = 0,
      // d2 is 0.25, s is 0.002 and the shift is 0.001. The threshold keeps a line seen end on from
      // being divided by a length near zero.
      if (d2 > g_wiihwBiasMin) {
        const float s = g_wiihwBiasScale / std::sqrt(d2);
        pa.x -= dx * s, pa.y -= dy * s;
        pb.x += dx * s, pb.y += dy * s;
      }
      for (const Projected& p : {pa, pb}) {
        Math::Vector3 world;
        // Multiplying by the point's own depth undoes the projection, so the depth is unchanged
        // and only the screen position has moved.
        Math::Mul(world, Math::Vector3(p.x * p.z, p.y * p.z, p.z), toWorld);
        GXPosition3f32(world.x, world.y, world.z);
        GXColor1u32(l.color);
        GXTexCoord2f32(0.0f, 0.0f);
      }
    }
    GXEnd();
    // The 4 covers the no-operation byte, the draw command byte and the two-byte vertex count. The
    // vertex size must equal what the loop writes, or the port's position would be wrong for the
    // next list.
    port.End(list, 4 + static_cast<u32>(vertices) * sizeof(Vuva::ImmediateVertex));
    Renderable* r = entity->CommitFrameGeometry(g, ctx);
    if (!r) continue;
    // The width applies to the whole block and comes from its first line.
    g->wiiLineAAWidth = b->lines[0].info.width;
    if (s_wiihwParamLookup >= 0 && s_wiihwLookup && r->paramData) {
      Sampler s = r->paramData->Get<Sampler>(static_cast<u16>(s_wiihwParamLookup));
      s.texture = s_wiihwLookup;
      r->SetEffectParam(static_cast<u16>(s_wiihwParamLookup), s);
    }
    r->SetViewportVisibleMask(b->visibleMask);
    r->AdjustAlphaMultiplier();
    if (r->Attached()) scene->AddRenderable(r);
  }
}

}  // namespace Graphics
