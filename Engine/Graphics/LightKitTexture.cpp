/*
 * Builds lookup textures from two gradients tinted by a light kit and shares them among
 * renderables. Start-up fills a free tree with blocks; setting a kit on a renderable looks for its
 * key in the used tree, and otherwise takes a free block and paints it. Reference counts send a
 * block back to the free tree when its last user lets go. Both trees link through the same node in
 * the block, so a block must leave one before it enters the other.
 */
#include "Engine/Graphics/LightKitTexture.h"

#include "Engine/Graphics/Material.h"
#include "Engine/Graphics/Renderable.h"
#include "Engine/Memory/Memory.h"
#include "Platform/OS/OSCache.h"

#include <algorithm>
#include <cstring>
#include <new>

namespace Graphics {

LightKitTexFreeTree g_lightKitTexFree;
LightKitTexUsedTree g_lightKitTexUsed;

LightGradient* LightKitData::g_defaultGradient = nullptr;
LightKitTextureData* LightKitData::g_defaultData = nullptr;
Texture* LightKitData::g_defaultTex = nullptr;

namespace {

LightGradient defaultGradient;

// Gradient order matters: A runs along the columns and B along the rows, so swapping them makes a
// different key. Comparing instead of subtracting avoids squeezing 64-bit ids into an int.
int CompareKeys(const LightKitTextureData* a, const LightKitTextureData* b) {
  if (a->lightKit != b->lightKit) return a->lightKit < b->lightKit ? -1 : 1;
  const auto ga = reinterpret_cast<uintptr_t>(a->gradientA), gb = reinterpret_cast<uintptr_t>(b->gradientA);
  if (ga != gb) return ga < gb ? -1 : 1;
  const auto ha = reinterpret_cast<uintptr_t>(a->gradientB), hb = reinterpret_cast<uintptr_t>(b->gradientB);
  return ha < hb ? -1 : ha > hb;
}

constexpr u32 kBlockBytes = sizeof(LightKitTextureData);

LightKitTextureData* NewBlock() {
  // The 32-byte alignment suits both the cache flush and the graphics chip's texture reads; pixels
  // is the first member and so shares it.
  void* mem = Memory::AllocPhysicalMemory(kBlockBytes, eMemMgrTag_Graphics, 32, Memory::PHYS_MEM_SECONDARY);
  // The texels are not cleared: Init writes every one before the block is
  // ever drawn from, and clearing them would touch the pool's 400 KB at
  // start-up for nothing. Every other member is set.
  auto* d = new (mem) LightKitTextureData;
  d->wiitex = GXTexObj{};
  d->tnode.Init();
  return d;
}

void FreeBlock(LightKitTextureData* d) {
  // The block was built by placement new, so its destructor must be called by hand before the
  // memory goes back.
  d->~LightKitTextureData();
  Memory::FreePhysicalMemory(d, kBlockBytes, eMemMgrTag_Graphics, Memory::PHYS_MEM_SECONDARY);
}

// A channel at half scale, rounded and capped to a byte.
u8 Channel(float v) {
  // Adding 0.5 before truncating rounds to nearest, so 127.5 becomes 128. The range is tested
  // before the cast because converting an out-of-range float to u8 is undefined.
  const float x = v + 0.5f;
  return x >= 255.0f ? 255 : x <= 0.0f ? 0 : static_cast<u8>(x);
}

}  // namespace

int LightKitTexKeyCmp::operator()(const LightKitTextureData* a, const LightKitTextureData* b) const {
  return CompareKeys(a, b);
}

// Free blocks have cleared keys that all compare equal; the address breaks the tie so that they
// can sit in one tree.
int LightKitTexFreeCmp::operator()(const LightKitTextureData* a, const LightKitTextureData* b) const {
  if (const int c = CompareKeys(a, b)) return c;
  return a < b ? -1 : a > b;
}

// Both gradients must be non-null. The shift by one means entries 0 to 62 are read and entry 63 is
// not.
void LightKitTextureData::Init(const LightGradient* gradA, const LightGradient* gradB, const Math::Vector& ambient,
                               const Math::Vector& c0, const Math::Vector& c1) {
  const World::LightGradientBufferWii::Entry* A = gradA->data.data;
  const World::LightGradientBufferWii::Entry* B = gradB->data.data;
  for (int y = 0; y < kSize; ++y) {
    // Row and column 0 are never sampled: they repeat their neighbours.
    const World::LightGradientBufferWii::Entry& b = B[std::max(y - 1, 0)];
    const float br = b.r, bg = b.g, bb = b.b, ba = b.a;
    for (int x = 0; x < kSize; ++x) {
      const World::LightGradientBufferWii::Entry& a = A[std::max(x - 1, 0)];
      const float ar = a.r, ag = a.g, ab = a.b, aa = a.a;
      const u8 red = Channel(127.5f * (ambient.x + c0.x * ar + c1.x * br));
      const u8 green = Channel(127.5f * (ambient.y + c0.y * ag + c1.y * bg));
      const u8 blue = Channel(127.5f * (ambient.z + c0.z * ab + c1.z * bb));
      // Alpha is at full scale, unlike the colours, and neither the ambient nor the kit colours
      // affect it.
      const u8 alpha = Channel(255.0f * (aa + ba));
      // Texel (9, 5) is in tile 1 * 16 + 2 = 18 at place 1 * 4 + 1 = 5, so its alpha and red are
      // at bytes 1162 and 1163, its green and blue at 1194 and 1195.
      const int tile = (y / 4) * (kSize / 4) + x / 4;
      const int i = (y % 4) * 4 + x % 4;
      u8* t = pixels + tile * 64;
      t[2 * i] = alpha;
      t[2 * i + 1] = red;
      t[32 + 2 * i] = green;
      t[32 + 2 * i + 1] = blue;
    }
  }
  // The graphics chip reads main memory, so texels still in the CPU cache must be written out
  // before the texture is drawn.
  DCFlushRange(pixels, kPixelBytes);
  GXInitTexObj(&wiitex, pixels, kSize, kSize, GX_TF_RGBA8, GX_CLAMP, GX_CLAMP, GX_FALSE);
  GXInitTexObjLOD(&wiitex, GX_LINEAR, GX_LINEAR, 0.0f, 0.0f, 0.0f, GX_FALSE, GX_FALSE, GX_ANISO_1);
  tex.Create(&wiitex);
}

void LightKitData::Startup() {
  if (g_defaultData) return;
  for (int i = 0; i < World::LightGradientBufferWii::kEntries; ++i) {
    World::LightGradientBufferWii::Entry& e = defaultGradient.data.data[i];
    // The ramp is 0 up to entry 32, about 0.03 at entry 33 and 1 at entry 63, so the half facing
    // away from the light gets only ambient.
    const float v = std::max(0.0f, 2.0f * static_cast<float>(i - 1) / 62.0f - 1.0f);
    e.r = e.g = e.b = v;
    e.a = 0.0f;
  }
  g_defaultGradient = &defaultGradient;
  g_defaultData = NewBlock();
  const Math::Vector grey(0.45f, 0.45f, 0.45f);
  // With the second colour black, gradient B adds nothing and the default texture varies only
  // along x.
  g_defaultData->Init(g_defaultGradient, g_defaultGradient, grey, grey, Math::Vector(0, 0, 0));
  g_defaultTex = &g_defaultData->tex;
  for (int i = 0; i < LightKitTextureData::kPoolBlocks; ++i) {
    LightKitTextureData* d = NewBlock();
    d->ClearKey();
    g_lightKitTexFree.Insert(d);
  }
}

void LightKitData::RenderStartup() {
  if (g_defaultData) g_defaultData->RenderAttach();
}

void LightKitData::RenderShutdown() {
  if (g_defaultData) {
    g_defaultData->RenderDetach();
    FreeBlock(g_defaultData);
  }
  g_defaultData = nullptr;
  g_defaultTex = nullptr;
  LightKitTexFreeTree::Iterator it;
  // Each pass starts again from the first block, because deleting one changes the tree under the
  // iterator.
  for (g_lightKitTexFree.Begin(it); LightKitTextureData* d = *it; g_lightKitTexFree.Begin(it)) {
    g_lightKitTexFree.Delete(d);
    FreeBlock(d);
  }
}

// Overwrites kitTex without releasing it, so the caller must call RemoveKitTex first, as
// SetLightKit does. The static search key means calls must not overlap.
void LightingState::AddKitTex(LightGradient* a, LightGradient* b) {
  if (!kit) {
    kitTex = nullptr;
    return;
  }
  static LightKitTextureData key;  // a search key (a texture block is too big for the stack)
  key.lightKit = kit->lightKitID;
  // A gradient missing from the material falls back to the kit's own.
  key.gradientA = a ? a : kit->gradient[0];
  key.gradientB = b ? b : kit->gradient[1];
  if (LightKitTextureData* used = g_lightKitTexUsed.Find(&key)) {
    ++used->refCount;
    kitTex = used;
    return;
  }
  LightKitTexFreeTree::Iterator it;
  g_lightKitTexFree.Begin(it);
  LightKitTextureData* d = *it;
  if (!d) {
    // Every texture is in use: share the first one.
    LightKitTexUsedTree::Iterator first;
    g_lightKitTexUsed.Begin(first);
    kitTex = *first;
    // Counting the borrowed block keeps RemoveKitTex balanced, though its colours may belong to
    // another kit.
    if (kitTex) ++kitTex->refCount;
    return;
  }
  // Must come before the key is written, since the free tree is ordered by that key.
  g_lightKitTexFree.Delete(d);
  d->refCount = 1;
  d->lightKit = key.lightKit;
  d->gradientA = key.gradientA;
  d->gradientB = key.gradientB;
  // A combination without gradients is built from the default one.
  const LightGradient* ga = d->gradientA ? d->gradientA : LightKitData::g_defaultGradient;
  const LightGradient* gb = d->gradientB ? d->gradientB : LightKitData::g_defaultGradient;
  if (!ga) ga = &defaultGradient;
  if (!gb) gb = &defaultGradient;
  const Math::Vector4& amb = kit->ambientColor;
  const Math::Vector4 &c0 = kit->origColor[0], &c1 = kit->origColor[1];
  // The kit's colours are baked in here; later changes to them do not show while the block stays
  // in use.
  d->Init(ga, gb, Math::Vector(amb.x, amb.y, amb.z), Math::Vector(c0.x, c0.y, c0.z), Math::Vector(c1.x, c1.y, c1.z));
  d->RenderAttach();
  d->tnode.Init();
  g_lightKitTexUsed.Insert(d);
  kitTex = d;
}

void LightingState::RemoveKitTex() {
  if (LightKitTextureData* d = kitTex) {
    if (--d->refCount == 0) {
      // The block is unlinked while its key is still intact, because the used tree finds its place
      // by that key.
      g_lightKitTexUsed.Delete(d);
      d->RenderDetach();
      d->ClearKey();
      d->tnode.Init();
      g_lightKitTexFree.Insert(d);
    }
  }
  kitTex = nullptr;
}

Renderable::~Renderable() { lightState.RemoveKitTex(); }

// The kit is stored first because AddKitTex reads it. A renderable without geometry, or whose
// material has no gradient, gets no kit texture, and neither does a null kit.
void Renderable::SetLightKit(LightKitData* k) {
  lightState.kit = k;
  const Material* m = geom ? geom->material : nullptr;
  if (lightState.kitTex) lightState.RemoveKitTex();
  if (m && (m->gradientA || m->gradientB)) lightState.AddKitTex(m->gradientA, m->gradientB);
}

}  // namespace Graphics
