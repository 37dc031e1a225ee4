/*
 * Particle systems draw their storage from one pool of blocks, and each block sits either on the
 * free list or on one system's own list. A frame walks the draw list: every system with particles
 * runs its update block by block into scratch memory, that scratch becomes quads once per view,
 * and shrunken blocks are then returned or merged. Emission fills blocks between frames, guided by
 * the throttled amount from the request call. The pool must be set up by the scene entry before
 * systems are added. The last part is independent of the pool and crops a texture rectangle to its
 * opaque texels.
 */
#include "Core/x/xParticleBatch.h"

#include "Core/x/xMemMgr.h"
#include "Core/x/xString.h"
#include "Core/x/xUIDMgr.h"
#include "Engine/Entities/ImmediateGeometry.h"
#include "Engine/Graphics/Builders/SkinBuilder.h"
#include "Engine/Graphics/RenderModule.h"
#include "Engine/Graphics/Scene.h"
#include "Engine/Graphics/Texture.h"
#include "Engine/World/Entity.h"

#include <algorithm>
#include <cmath>
#include <cstring>

namespace {

// One pool block. used counts particles, not bytes, and next serves the free list or a system's
// list, so a block must leave one before it joins the other.
struct block_info {
  u8* mem = nullptr;
  int used = 0;
  block_info* next = nullptr;
};

struct SystemRecord {
  xParticleBatchSystem desc;
  Graphics::Texture* overrideTexture = nullptr;
  block_info* block_list = nullptr;
  int blocks_used = 0;
  // Sum of used over the block list, kept in step by emission and update; the scratch size is
  // computed from it.
  int units_used = 0;
  int units_per_block = 0;
  // The block the next emission fills, or null when emission has to search; it must be cleared
  // whenever blocks move or shrink.
  block_info* best_block = nullptr;
  SystemRecord* next = nullptr;
};

u8* gBuffer = nullptr;  // 64 blocks of 896 bytes
block_info gBlocks[kParticleBlockCount];
block_info* gFree = nullptr;
int gFreeCount = 0;
SystemRecord gSystems[kParticleSystemMax];
int gSystemCount = 0;
SystemRecord* gDrawList = nullptr;  // the most recently added first
int gQuadsLastFrame = 0;

// The frame's depth-sort records: one per sorted particle drawn.
constexpr int kSortRecords = kParticleQuadsPerFrame;
using SortGroup = ParticleSorter::SortGroup;
SortGroup gSortPool[kSortRecords];

// Bounds check shared by the public calls, so the -1 of a failed add is ignored instead of
// indexing the array.
SystemRecord* SystemAt(int index) {
  return index >= 0 && index < gSystemCount ? &gSystems[index] : nullptr;
}

// Overwrites b->next, so the caller must have unlinked the block and read its successor
// beforehand.
void FreeBlock(block_info* b) {
  b->used = 0;
  b->next = gFree;
  gFree = b;
  ++gFreeCount;
}

// Answers null when the pool is exhausted; otherwise the block comes back empty and unlinked.
block_info* TakeBlock() {
  block_info* b = gFree;
  if (!b) return nullptr;
  gFree = b->next;
  --gFreeCount;
  b->next = nullptr;
  b->used = 0;
  return b;
}

// All of a system's blocks back to the free list.
void DropBlocks(SystemRecord& s) {
  for (block_info* b = s.block_list; b;) {
    block_info* next = b->next;
    FreeBlock(b);
    b = next;
  }
  s.block_list = nullptr;
  s.blocks_used = 0;
  s.units_used = 0;
  s.best_block = nullptr;
}

// Walks the links rather than the records, so removing the head needs no special case.
void Unlink(SystemRecord* s) {
  for (SystemRecord** link = &gDrawList; *link; link = &(*link)->next)
    if (*link == s) {
      *link = s->next;
      s->next = nullptr;
      return;
    }
}

// Each lookup step may fail and yields null. The type is checked before the cast because the UID
// could belong to another kind of entity. A system left without an entity loses its particles at
// its next preload or frame.
World::ImmediatePrototypeEntity* DefaultPrototype() {
  const u64 uid = xUIDMgrFindUID(xStrHash("TestParticleRef"));
  const World::EntityManager* mgr = uid ? World::GetEntityManager() : nullptr;
  World::EntityHandleBase* h = mgr ? mgr->FindHandle(uid) : nullptr;
  World::Entity* e = h ? h->GetEntity() : nullptr;
  return e && e->typeID == Util::RTTID_ImmediateModel ? static_cast<World::ImmediatePrototypeEntity*>(e) : nullptr;
}

// Replaces the description but leaves blocks and override texture alone. Particles per block round
// down: a stride of 24 gives 896 / 24 = 37, with 8 bytes unused. A stride of 0, or one above 896,
// gives 0, which makes request and emit refuse the system.
void Describe(SystemRecord& s, const xParticleBatchSystem& desc) {
  s.desc = desc;
  if (!s.desc.entity) s.desc.entity = DefaultPrototype();
  s.units_per_block = desc.stride ? kParticleBlockBytes / static_cast<int>(desc.stride) : 0;
}

// Empty blocks go back; the two least used are merged when one holds both.
void RefreshBlocks(SystemRecord& s) {
  // Blocks may be freed or merged below, so the cached choice is dropped and the next emission
  // searches again.
  s.best_block = nullptr;
  for (block_info** link = &s.block_list; *link;) {
    block_info* b = *link;
    // The link stays put after a removal, since it already points at the following block.
    if (b->used == 0) {
      *link = b->next;
      FreeBlock(b);
      --s.blocks_used;
    } else {
      link = &b->next;
    }
  }
  if (s.blocks_used < 2) return;
  block_info *least = nullptr, *second = nullptr;
  // One pass finds the two smallest counts; a new least pushes the former one down to second.
  for (block_info* b = s.block_list; b; b = b->next) {
    if (!least || b->used < least->used) {
      second = least;
      least = b;
    } else if (!second || b->used < second->used) {
      second = b;
    }
  }
  // With 56 particles per block, counts of 20 and 30 merge into one block of 50, while 30 and 40
  // stay apart.
  if (least->used + second->used > s.units_per_block) return;
  // Appends behind the survivors of the other block, keeping its particles contiguous from the
  // start as update expects.
  std::memcpy(second->mem + second->used * s.desc.stride, least->mem, static_cast<size_t>(least->used) * s.desc.stride);
  second->used += least->used;
  for (block_info** link = &s.block_list; *link; link = &(*link)->next)
    if (*link == least) {
      *link = least->next;
      break;
    }
  FreeBlock(least);
  --s.blocks_used;
}

// Writes the quads' indices (in the console's byte order, as the pipe reads
// them): 4 consecutive vertices per particle, in the given particle order.
void WriteQuadIndices(BE<u16>* at, const SortGroup* order, int count) {
  for (int i = 0; i < count; ++i) {
    // The vertices stay where they were written and the indices alone carry the order: particle 5
    // yields 20, 21, 22, 23. The frame budget of 4000 quads keeps the largest index at 15999,
    // within 16 bits.
    const u32 p = order ? order[i].index : static_cast<u32>(i);
    for (u32 k = 0; k < 4; ++k) at[4 * i + static_cast<int>(k)] = static_cast<u16>(4 * p + k);
  }
}

// Draws count particles for one view. Any early return leaves this view without the system's
// quads, but the particles themselves are unaffected.
void Draw(SystemRecord& s, const u8* scratch, int count, const xParticleBatchView& view, int& sortUsed,
          const xVec3& bmin, const xVec3& bmax, Graphics::Scene* scene) {
  World::ImmediateGeometryEntity* geoEnt = s.desc.entity->GetImmediateGeometry(0);
  if (!geoEnt) return;
  World::ImmediateGeometryContext ctx(false);
  Graphics::Geometry* g = geoEnt->CreateFrameGeometry(4 * count, count, 4 * count, kParticleVertexBytes, nullptr,
                                                      Graphics::PRIM_QUADLIST, nullptr, ctx);
  if (!g || !ctx.vertexData || !ctx.indexData) return;
  // The bound: the box of the particles and the sphere around it.
  const xVec3 c = (bmin + bmax) * 0.5f;
  // The radius is half the box diagonal: a box from (0, 0, 0) to (2, 4, 4) has its centre at (1,
  // 2, 2) and radius 3.
  const Math::Vector4 sphere(c.x, c.y, c.z, (bmax - bmin).length() * 0.5f);
  Graphics::BroadBound box;
  box.lower = Math::Vector(bmin.x, bmin.y, bmin.z);
  box.upper = Math::Vector(bmax.x, bmax.y, bmax.z);
  g->SetBroadBound(box, sphere, sphere);
  ParticleSorter sorter;
  SortGroup* order = nullptr;
  // Each draw takes its own slice of the pool, so views and systems do not overwrite each other's
  // records. Without enough records the quads go out in emission order.
  if (s.desc.sorted && sortUsed + count <= kSortRecords) {
    order = gSortPool + sortUsed;
    sortUsed += count;
    // A quad the builder adds no group for keeps its place at depth 0.
    for (int i = 0; i < count; ++i) {
      order[i].index = static_cast<u16>(i);
      order[i].distF = 0.0f;
    }
    sorter.num = count;
    sorter.forward = view.cameraForward;
    // Subtracting this makes depths relative to the camera: looking along +z from z = 10, a
    // particle at z = 25 gets depth 15.
    sorter.base = view.cameraPos.dot(view.cameraForward);
    sorter.indexGroups = order;
  }
  Graphics::RenderLoopEnterCS();
  {
    // The inner scope destroys the sentry before the lock is released, so the redirection stays
    // within the locked stretch.
    Graphics::WiiWriteGatherSentry pipe(ctx.vertexData);
    s.desc.setupgeo(scratch, count, ctx, s.desc.context, view, order ? &sorter : nullptr);
  }
  Graphics::RenderLoopExitCS();
  // Back to front: the farthest first; equal depths keep their order.
  if (order) std::stable_sort(order, order + count, SortGroup::Before);
  WriteQuadIndices(static_cast<BE<u16>*>(ctx.indexData), order, count);
  Graphics::Renderable* r = geoEnt->CommitFrameGeometry(g, ctx);
  if (!r) return;
  // Drawn by this view alone. (The frame renderable starts with the default
  // bit only, which no 3-D view's bit shares: narrowing that mask to the
  // view's bit would hide every quad.)
  r->SetViewportVisibleMask(view.visibleBit);
  if (s.overrideTexture) {
    Graphics::ParamData* block = nullptr;
    const u16 h = geoEnt->FindParam("diffuseMap", &block);
    if (h != Graphics::kNoParam && r->paramData) {
      // The sampler is copied, changed and set back so that its other settings survive the texture
      // swap.
      Graphics::Sampler sampler = r->paramData->Get<Graphics::Sampler>(h);
      sampler.texture = s.overrideTexture;
      r->SetEffectParam(h, sampler);
    }
  }
  geoEnt->AddToScene(scene, r, ctx);
}

}  // namespace

void xParticleBatchSceneEnter() {
  // The buffer must exist before the reset, which hands each block its slice of it.
  gBuffer = static_cast<u8*>(
      xMemAlloc(Memory::GlobalHeap, kParticleBlockBytes * kParticleBlockCount, 32, eMemMgrTag_Particle));
  gSystemCount = 0;
  gDrawList = nullptr;
  xParticleBatchReset();
}

void xParticleBatchReset() {
  for (int i = 0; i < gSystemCount; ++i) {
    SystemRecord& s = gSystems[i];
    s.block_list = nullptr;
    s.blocks_used = s.units_used = 0;
    s.best_block = nullptr;
  }
  gFree = nullptr;
  gFreeCount = 0;
  // Counting down leaves block 0 at the head of the free list, so blocks are first handed out in
  // ascending order.
  for (int i = kParticleBlockCount - 1; i >= 0; --i) {
    gBlocks[i].mem = gBuffer ? gBuffer + i * kParticleBlockBytes : nullptr;
    FreeBlock(&gBlocks[i]);
  }
}

int xParticleBatchAddSystem(const xParticleBatchSystem& desc) {
  if (gSystemCount >= kParticleSystemMax) return -1;
  SystemRecord& s = gSystems[gSystemCount];
  // A slot may hold a record from an earlier scene, so it is cleared, including its old block
  // pointers.
  s = SystemRecord{};
  Describe(s, desc);
  s.next = gDrawList;
  gDrawList = &s;
  return gSystemCount++;
}

void xParticleBatchReplaceSystem(int index, const xParticleBatchSystem& desc) {
  SystemRecord* s = SystemAt(index);
  if (!s) return;
  // Existing particles survive when the stride matches; otherwise their layout no longer fits.
  // This must precede the new description.
  if (desc.stride != s->desc.stride) DropBlocks(*s);
  // Taking the record out first prevents a cycle in the draw list when it is put at the front
  // again.
  Unlink(s);
  Describe(*s, desc);
  s->next = gDrawList;
  gDrawList = s;
}

void xParticleBatchSetTexture(int index, Graphics::Texture* texture) {
  if (SystemRecord* s = SystemAt(index)) s->overrideTexture = texture;
}

float xParticleBatchRequest(int index, float amount, int blockLimit) {
  const SystemRecord* s = SystemAt(index);
  if (!s || s->units_per_block == 0) return 0.0f;
  // Blocks' worth of particles the system would hold if the whole amount were granted.
  const float p = (static_cast<float>(s->units_used) + amount) / static_cast<float>(s->units_per_block);
  if (blockLimit > 0) {
    // Share of the limit left afterwards. With 10 per block, a limit of 2 and 12 in use, asking
    // for 4 gives p = 1.6 and f = 0.2, so 4 * 0.2 / 0.75 = 1.07 is granted. With 18 in use f is
    // negative and the remaining 2 are answered.
    const float f = 1.0f - p / static_cast<float>(blockLimit);
    if (f < 0.75f) {
      if (f < 0.0f) return static_cast<float>(blockLimit * s->units_per_block - s->units_used);
      return amount * f / 0.75f;
    }
  }
  if (amount < 1.0f || p <= 0.75f) return amount;
  if (gFreeCount > 0) {
    // Throttling by the pool starts when 12 or fewer of the 64 blocks are free: at 6 free, g is
    // 0.094 and a request for 10 becomes about 4.7.
    const float g = static_cast<float>(gFreeCount) / kParticleBlockCount;
    if (g < 0.2f) return std::min(amount, amount * g / 0.2f);
  }
  return amount;
}

// Reserves room without writing it, so the caller must fill the granted particles before the next
// update. A grant can fall short: with 50 of 56 used, asking for 10 gives 6, and a further call
// continues in another block. When 0 is returned, out is left untouched.
int xParticleBatchEmit(int index, int count, void** out) {
  SystemRecord* s = SystemAt(index);
  if (!s || count <= 0 || s->units_per_block == 0) return 0;
  if (!s->best_block) {
    // Prefers the fullest block that still has room, which leaves sparse blocks to empty out or
    // merge.
    for (block_info* b = s->block_list; b; b = b->next)
      if (b->used < s->units_per_block && (!s->best_block || b->used > s->best_block->used)) s->best_block = b;
  }
  if (!s->best_block) {
    block_info* b = TakeBlock();
    if (!b) return 0;
    b->next = s->block_list;
    s->block_list = b;
    ++s->blocks_used;
    s->best_block = b;
  }
  block_info* b = s->best_block;
  if (out) *out = b->mem + b->used * s->desc.stride;
  const int grant = std::min(count, s->units_per_block - b->used);
  b->used += grant;
  s->units_used += grant;
  // A full block must not stay cached, or the next call would grant 0.
  if (b->used == s->units_per_block) s->best_block = nullptr;
  return grant;
}

namespace {

// The update over every non-empty block of s, its output from scratch on;
// the counts follow. Answers the visible count; compact when a block shrank.
int UpdateBlocks(SystemRecord& s, u8* scratch, float dt, xVec3& bmin, xVec3& bmax, bool& compact) {
  int visible = 0, units = 0;
  for (block_info* b = s.block_list; b; b = b->next) {
    if (b->used == 0) continue;
    int seen = 0;
    // Output is packed across blocks: if the first block showed 6 particles, the second writes
    // from 6 * tempstride on.
    const int kept = s.desc.update(seen, scratch + static_cast<size_t>(visible) * s.desc.tempstride, b->used,
                                   visible, b->mem, s.desc.context, bmin, bmax, dt);
    if (kept < b->used) compact = true;
    // The clamp keeps the count within what the block held, whatever the callback answers.
    b->used = std::clamp(kept, 0, b->used);
    visible += seen;
    units += b->used;
  }
  s.units_used = units;
  return visible;
}

// Every block of s emptied and given back.
void EmptyBlocks(SystemRecord& s) {
  // Zero counts make the refresh treat every block as empty and return it to the pool.
  for (block_info* b = s.block_list; b; b = b->next) b->used = 0;
  s.units_used = 0;
  RefreshBlocks(s);
}

}  // namespace

void xParticleBatchPreload(int index, float dt) {
  SystemRecord* s = SystemAt(index);
  if (!s || s->units_used == 0) return;
  if (!s->desc.update || !s->desc.entity) {
    EmptyBlocks(*s);
    return;
  }
  // Sized for the case that every particle is visible; the output is thrown away, but update still
  // needs room to write it.
  const u32 scratchBytes = s->desc.tempstride * static_cast<u32>(s->units_used);
  u8* scratch = scratchBytes ? static_cast<u8*>(xMemScratchPush(scratchBytes, 16)) : nullptr;
  if (scratchBytes && !scratch) return;
  xVec3 bmin{1e9f, 1e9f, 1e9f}, bmax{-1e9f, -1e9f, -1e9f};
  bool compact = false;
  UpdateBlocks(*s, scratch, dt, bmin, bmax, compact);
  if (scratch) xMemScratchPop(scratch, scratchBytes);
  // Merging waits until the update is over, because it moves particles and relinks the list being
  // walked.
  if (compact) RefreshBlocks(*s);
}

void xParticleBatchPreRender(float dt, const xParticleBatchView* views, int viewCount, Graphics::Scene* scene) {
  // Doubles as the running total that the budget below is checked against.
  gQuadsLastFrame = 0;
  int sortUsed = 0;
  viewCount = std::clamp(viewCount, 0, 12);
  for (SystemRecord* s = gDrawList; s; s = s->next) {
    if (s->units_used == 0) continue;
    if (!s->desc.update || !s->desc.entity) {
      EmptyBlocks(*s);
      continue;
    }
    const u32 scratchBytes = s->desc.tempstride * static_cast<u32>(s->units_used);
    u8* scratch = scratchBytes ? static_cast<u8*>(xMemScratchPush(scratchBytes, 16)) : nullptr;
    if (scratchBytes && !scratch) continue;  // no room this frame: drawn next frame
    // The box starts inside out, so the first particle to grow it sets both corners.
    xVec3 bmin{1e9f, 1e9f, 1e9f}, bmax{-1e9f, -1e9f, -1e9f};
    bool compact = false;
    const int visible = UpdateBlocks(*s, scratch, dt, bmin, bmax, compact);
    int v = visible;
    // All views get the same number of quads. With 3900 spent, 3 views and 50 visible, 4050 would
    // exceed 4000, so each view draws 100 / 3 = 33. Systems earlier in the draw list are served
    // first.
    if (viewCount > 0 && v * viewCount + gQuadsLastFrame > kParticleQuadsPerFrame)
      v = (kParticleQuadsPerFrame - gQuadsLastFrame) / viewCount;
    // The update has already run, so particles age even when there is no view or scene to draw
    // into.
    if (v > 0 && viewCount > 0 && scene) {
      for (int i = 0; i < viewCount; ++i) Draw(*s, scratch, v, views[i], sortUsed, bmin, bmax, scene);
      gQuadsLastFrame += v * viewCount;
    }
    // Released after the last view, since every draw reads the same scratch data.
    if (scratch) xMemScratchPop(scratch, scratchBytes);
    if (compact) RefreshBlocks(*s);
  }
}

xParticleBatchStats xParticleBatchGetStats() { return {gFreeCount, gSystemCount}; }
int xParticleBatchUnitsUsed(int index) { return SystemAt(index) ? SystemAt(index)->units_used : 0; }
int xParticleBatchBlocksUsed(int index) { return SystemAt(index) ? SystemAt(index)->blocks_used : 0; }
int xParticleBatchUnitsPerBlock(int index) { return SystemAt(index) ? SystemAt(index)->units_per_block : 0; }
int xParticleBatchQuadsLastFrame() { return gQuadsLastFrame; }

// --- The opaque crop ------------------------------------------------------------------------------

void xParticleAlphaMaskTex::CalcUV(const u8* mask, int width, int height, float u0, float v0, float u1, float v1) {
  if (!mask || width <= 0 || height <= 0) {
    minU = u0, minV = 1.0f - v0, maxU = u1, maxV = 1.0f - v1;
    minX = maxX = minY = maxY = 1.0f;
    return;
  }
  // The requested rectangle in texels.
  const int rx0 = static_cast<int>(std::min(u0, u1) * width), rx1 = static_cast<int>(std::max(u0, u1) * width);
  // V runs upwards while mask rows run downwards, hence the flip. Taking min and max makes swapped
  // coordinates describe the same rectangle.
  const int ry0 = static_cast<int>((1.0f - std::max(v0, v1)) * height);
  const int ry1 = static_cast<int>((1.0f - std::min(v0, v1)) * height);
  const int blocksWide = (width + 15) / 16, blocksHigh = (height + 15) / 16;
  // Starts as an empty range; ox1 staying at -1 means that no opaque texel was found.
  int ox0 = 1 << 30, ox1 = -1, oy0 = 1 << 30, oy1 = -1;
  for (int by = std::max(0, ry0 / 16); by <= std::min(blocksHigh - 1, ry1 / 16); ++by)
    for (int bx = std::max(0, rx0 / 16); bx <= std::min(blocksWide - 1, rx1 / 16); ++bx) {
      const u8* rec = mask + 2 * (by * blocksWide + bx);
      // Each byte packs the first opaque texel in its low four bits and the last in its high four:
      // 0xC3 means texels 3 to 12.
      const int xlo = rec[0] & 15, xhi = rec[0] >> 4, ylo = rec[1] & 15, yhi = rec[1] >> 4;
      if (xhi < xlo || yhi < ylo) continue;  // nothing opaque in the block
      ox0 = std::min(ox0, bx * 16 + xlo), ox1 = std::max(ox1, bx * 16 + xhi);
      oy0 = std::min(oy0, by * 16 + ylo), oy1 = std::max(oy1, by * 16 + yhi);
    }
  int x0 = rx0, x1 = rx1, y0 = ry0, y1 = ry1;
  if (ox1 >= 0) {
    // Leaves two texels of margin on both sides; the 3 includes one because x1 is an exclusive
    // end. Opaque columns 10 to 20 give 8 to 23. The clamp matters because a block can reach
    // beyond the requested rectangle.
    x0 = std::clamp(ox0 - 2, rx0, rx1), x1 = std::clamp(ox1 + 3, rx0, rx1);
    y0 = std::clamp(oy0 - 2, ry0, ry1), y1 = std::clamp(oy1 + 3, ry0, ry1);
    // A crop that collapses falls back to the whole rectangle.
    if (x1 <= x0 || y1 <= y0) x0 = rx0, x1 = rx1, y0 = ry0, y1 = ry1;
  }
  minU = static_cast<float>(x0) / width, maxU = static_cast<float>(x1) / width;
  minV = static_cast<float>(y0) / height, maxV = static_cast<float>(y1) / height;
  const float cx = 0.5f * (rx0 + rx1), cy = 0.5f * (ry0 + ry1);
  const float rw = static_cast<float>(std::max(1, rx1 - rx0)), rh = static_cast<float>(std::max(1, ry1 - ry0));
  // Maps the rectangle to -1 to 1: in one from 0 to 64, x0 = 8 becomes -0.75 and x1 = 23 becomes
  // about -0.28.
  minX = (x0 - cx) * 2.0f / rw, maxX = (x1 - cx) * 2.0f / rw;
  // Y points up, so minY belongs to the upper edge and is the larger of the two.
  minY = (cy - y0) * 2.0f / rh, maxY = (cy - y1) * 2.0f / rh;
}
