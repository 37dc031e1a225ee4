// Batched particles: the game's particle systems keep their particles in one
// shared pool of 64 fixed blocks of 896 bytes, and all of them are drawn once
// a frame as textured quads (4 vertices of 24 bytes each) in per-frame
// immediate geometry, for every active 3-D view, within a budget of 4000
// quads a frame over all views.
//
//   xParticleBatchSceneEnter();                       // scene start
//   int sys = xParticleBatchAddSystem(desc);          // -1 when 320 exist
//   float n = xParticleBatchRequest(sys, want, 2);    // throttled amount
//   void* at; int got = xParticleBatchEmit(sys, int(n), &at);   // contiguous, one block
//   xParticleBatchPreRender(dt, views, viewCount);    // once a frame, after the scene update
//
// A system describes itself with two functions: update advances the
// particles of one block (keeping the survivors at its start), writes the
// scratch data (tempstride bytes) of the visible ones and grows the bounds;
// setupgeo then writes 4 vertices per visible particle through the graphics
// pipe, which is redirected into the frame geometry's memory while it runs.
//
// Main thread only; the vertex writing happens under the render-loop lock.
#pragma once

#include "Core/x/xVec3.h"
#include "Platform/Types.h"

namespace Graphics {
class Scene;
class Texture;
}  // namespace Graphics
namespace World {
class ImmediatePrototypeEntity;
struct ImmediateGeometryContext;
}  // namespace World

constexpr int kParticleBlockBytes = 896;
constexpr int kParticleBlockCount = 64;
constexpr int kParticleSystemMax = 320;
constexpr int kParticleQuadsPerFrame = 4000;
constexpr int kParticleVertexBytes = 24;

// One active 3-D view of the frame.
struct xParticleBatchView {
  u32 visibleBit = 0;    // the view's bit of the renderables' visibility mask
  xVec3 cameraPos{0, 0, 0};
  xVec3 cameraForward{0, 0, 1};
  // The camera matrix's first two rows: the quads face the camera with them,
  // so a rolled camera sees them upright on its screen.
  xVec3 cameraRight{1, 0, 0};
  xVec3 cameraUp{0, 1, 0};
};

// Depth sorting handed to setupgeo: for its k-th quad it adds group k with
// the quad's number and its depth, dot(position, forward) - base
// (AddValue). Null when the system is not sorted or the frame's sort groups
// are used up.
struct ParticleSorter {
  // One sorted quad: its number in the draw and its depth.
  struct SortGroup {
    u16 index;
    union {
      s32 distI;
      float distF;
    };
    // The batch's order: the greater depth bits, compared as a signed 32-bit
    // integer, first (for depths of 0 or more the farther quad first; a
    // quad behind the camera sorts as its depth's bits say).
    static bool Before(const SortGroup& a, const SortGroup& b) { return a.distI > b.distI; }
  };
  int num = 0;  // the groups given; a group past them is not added
  xVec3 forward{0, 0, 1};
  float base = 0;
  SortGroup* indexGroups = nullptr;
  void AddValue(int index, unsigned short value, float dist) const {
    if (index < 0 || index >= num) return;
    indexGroups[index].index = value;
    indexGroups[index].distF = dist;
  }
};

struct xParticleBatchSystem {
  // Advances count particles at block; writes the scratch data of the visible
  // ones at scratch, reports how many in visible, grows bmin/bmax. Answers
  // how many survive (kept at the block's start).
  int (*update)(int& visible, u8* scratch, int count, int visibleSoFar, u8* block, void* context, xVec3& bmin,
                xVec3& bmax, float dt) = nullptr;
  // Writes 4 vertices of 24 bytes per particle through the pipe.
  void (*setupgeo)(const u8* scratch, int count, World::ImmediateGeometryContext& geo, void* context,
                   const xParticleBatchView& view, const ParticleSorter* sort) = nullptr;
  void* context = nullptr;
  World::ImmediatePrototypeEntity* entity = nullptr;  // null: the object "TestParticleRef"'s prototype
  u32 tempstride = 0;
  u32 stride = 0;
  bool sorted = false;
};

void xParticleBatchSceneEnter();
// Every system loses its blocks; the 64 blocks are free again.
void xParticleBatchReset();
int xParticleBatchAddSystem(const xParticleBatchSystem& desc);
void xParticleBatchReplaceSystem(int index, const xParticleBatchSystem& desc);
void xParticleBatchSetTexture(int index, Graphics::Texture* texture);
// How many of amount particles to make now, given the pool's use and the
// system's block limit (0 for none).
float xParticleBatchRequest(int index, float amount, int blockLimit);
// Room for up to count particles in one block: the grant, *out its first.
int xParticleBatchEmit(int index, int count, void** out);
// Runs one system's update over all its blocks once with dt, its output
// discarded (pre-ageing an effect); a system without update or entity loses
// its particles.
void xParticleBatchPreload(int index, float dt);
// Updates and draws every system into scene for each view.
void xParticleBatchPreRender(float dt, const xParticleBatchView* views, int viewCount, Graphics::Scene* scene);

// What the pool holds, for the game's effects and for checks.
struct xParticleBatchStats {
  int freeBlocks;
  int systems;
};
xParticleBatchStats xParticleBatchGetStats();
int xParticleBatchUnitsUsed(int index);
int xParticleBatchBlocksUsed(int index);
int xParticleBatchUnitsPerBlock(int index);
// The quads drawn by the last xParticleBatchPreRender, over all views.
int xParticleBatchQuadsLastFrame();

// The opaque part of a texture's rectangle: texture coordinates (min and
// max) and the positions of that part within the rectangle's quad (-1 to 1).
struct xParticleAlphaMaskTex {
  float minU, minV, maxU, maxV;
  float minX, maxX, minY, maxY;
  // mask: 2-byte records, one per 16 x 16 texel block, row by row
  // (blocksWide per row); null for none.
  void CalcUV(const u8* mask, int width, int height, float u0, float v0, float u1, float v1);
};
