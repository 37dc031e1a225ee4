#include "Engine/Graphics/StateOp.h"

#include "Engine/Graphics/Display.h"
#include "Engine/Graphics/Effect.h"
#include "Engine/Graphics/Geometry.h"
#include "Engine/Graphics/Light.h"
#include "Engine/Graphics/PipeCache.h"
#include "Engine/Graphics/LightKitTexture.h"
#include "Engine/Graphics/Material.h"
#include "Engine/Graphics/RenderState.h"
#include "Engine/Graphics/RenderTarget.h"
#include "Engine/Graphics/Renderable.h"
#include "Engine/Graphics/Scene.h"
#include "Engine/Graphics/Shader.h"
#include "Engine/Graphics/Texture.h"
#include "Engine/Graphics/View.h"
#include "Engine/Graphics/Viewport.h"
#include "Engine/Graphics/WiiPipeConfig.h"
#include "Engine/Memory/Memory.h"
#include "Platform/GX/GX.h"
#include "Platform/MTX/MTX.h"
#include "Platform/OS/OS.h"
#include "Platform/OS/OSCache.h"

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstring>

namespace Graphics {

StateOpTable::WiiPipeState StateOpTable::wiiPipeState;

namespace {

ProjectShadowHooks gShadowHooks;

constexpr float kColorScale = 255.1f;
constexpr u8 kNoRole = 255;

using PipeState = StateOpTable::WiiPipeState;
PipeState& Pipe() { return StateOpTable::wiiPipeState; }

// The size of the console record of a table's type.
u32 ConsoleRecordSize(StateOpTypeEnum type) {
  switch (type) {
    case STATEOP_WII_SHADER:
      return sizeof(Wii_ShaderStateOp);
    case STATEOP_WII_GEOMETRY:
      return sizeof(World::Wii_GeometryStateOp);
    case STATEOP_WII_MATERIAL:
      return sizeof(Wii_MaterialStateOp);
    default:
      return sizeof(StateOp);
  }
}

// The size word of the record header at rec (any byte boundary).
int RecordSizeAt(const u8* rec) { return Platform::LoadBE<u16>(rec + offsetof(StateOp, size)); }

// Two rows of a texture matrix from 8 floats, the third (0, 0, 0, 1).
void LoadUVMatrix(const u8* param, u32 id) {
  const auto* block = reinterpret_cast<const ParamData*>(param);
  float f[8];
  block->GetFloats(0, f, 8);
  Mtx m = {{f[0], f[1], f[2], f[3]}, {f[4], f[5], f[6], f[7]}, {0.0f, 0.0f, 0.0f, 1.0f}};
  PipeCache::LoadTexMtx(m, id, GX_MTX3x4);
}

// The parameters one apply reads: a settings byte names an entry of the
// shader reference's list for the exposure; 255 or an entry past the list
// leaves the role unbound.
struct Params {
  const ParamData* params;
  const u16* offsets;
  int count;

  const u8* At(u8 index) const {
    if (index == kNoRole || !params || !offsets || index >= count) return nullptr;
    return params->At(offsets[index]);
  }
  // The sampler's texture word, wherever the loaded format put it.
  const Texture* TextureAt(u8 index) const {
    const u8* p = At(index);
    return p ? static_cast<const Texture*>(Platform::WordToAddress(Platform::LoadBE<u32>(p))) : nullptr;
  }
  // Whether any role of the settings names a parameter of the list: some
  // role's index is below the count (255 names none, and no list is that
  // long). The 28 roles are compared side by side, the padding after them
  // taken as none.
  bool AnyRole(const World::Wii_MaterialSettings& mat) const {
    return params && RolesBelow(mat, offsets, count);
  }
  // The same for any parameter block: whether a role's index lies below
  // the list's count.
  static bool RolesBelow(const World::Wii_MaterialSettings& mat, const u16* offsets, int count) {
    if (!offsets || count <= 0) return false;
    using Bytes = u8 __attribute__((vector_size(16)));
    static_assert(sizeof(World::Wii_MaterialSettings) == 32 && World::Wii_MaterialSettings::kRoles == 28);
    Bytes lo, hi;
    std::memcpy(&lo, mat.Roles(), 16);
    std::memcpy(&hi, mat.Roles() + 16, 16);
    const Bytes padding = {0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 255, 255, 255, 255};
    hi |= padding;
    const u8 n = static_cast<u8>(count < kNoRole ? count : kNoRole);
    const Bytes below = (lo < n) | (hi < n);
    u64 half[2];
    std::memcpy(half, &below, 16);
    return (half[0] | half[1]) != 0;
  }
  float FloatAt(u8 index, float fallback) const {
    const u8* p = At(index);
    return p ? Platform::LoadBE<float>(p) : fallback;
  }
};

using PipeCache::SameBits;

// The textures, matrices and values of the roles the settings name.
void BindRoles(const World::Wii_MaterialSettings& mat, const Params& p);

// The material overrides of a record. Most records name no role the
// parameter list has: that is told where the apply is, without a call.
inline __attribute__((always_inline)) void Overrides(const World::Wii_MaterialSettings& mat, const ParamData* params,
                                                     const u16* offsets, int count) {
  const Params p{params, offsets, count};
  if (p.AnyRole(mat)) BindRoles(mat, p);
}
static_assert(sizeof(Math::Matrix43) == 48 && sizeof(Math::Vector4) == 16);
static_assert(sizeof(StateOpTable::WiiPipeState::ColorInputs) == 44 &&
              sizeof(StateOpTable::WiiPipeState::ChannelInputs) == 12);

Math::Vector4 ReadVector4(const u8* p, int n) {
  Math::Vector4 v(0, 0, 0, 0);
  if (p)
    for (int i = 0; i < n; ++i) v[i] = Platform::LoadBE<float>(p + 4 * i);
  return v;
}

// Each component clamped to 0..255 as a byte; a value that is not a number
// (a loaded scale that is not) gives 0.
inline __attribute__((always_inline)) GXColor Clamped(float r, float g, float b, float a) {
  auto clamp = [](float v) -> u8 {
    const float c = v > 0.0f ? v : 0.0f;
    return static_cast<u8>(static_cast<s32>(c < 255.0f ? c : 255.0f));
  };
  return GXColor{clamp(r), clamp(g), clamp(b), clamp(a)};
}

void LoadMtx(const Math::Matrix43& m, u32 id) { PipeCache::LoadPosMtx(m.AsMtx(), id); }

// A white texture of intensities: width x 1 texels, 8-bit, clamped and
// linearly filtered; texel x from the function.
template <typename F>
GXTexObj* MakeLookup(u16 width, F texel) {
  const u32 bytes = GXGetTexBufferSize(width, 1, GX_TF_I8, GX_FALSE, 0);
  auto* data = static_cast<u8*>(Memory::AllocGlobalHeap(bytes, Memory::GlobalHeap, 32, eMemMgrTag_Texture, false));
  std::memset(data, 0, bytes);
  // I8 tiles are 8 x 4 texels of 32 bytes; the one row is the first of each tile.
  for (u32 x = 0; x < width; ++x) data[(x / 8) * 32 + (x % 8)] = texel(x);
  DCFlushRange(data, bytes);
  auto* obj = static_cast<GXTexObj*>(
      Memory::AllocGlobalHeap(sizeof(GXTexObj), Memory::GlobalHeap, 32, eMemMgrTag_Texture, false));
  GXInitTexObj(obj, data, width, 1, GX_TF_I8, GX_CLAMP, GX_CLAMP, GX_FALSE);
  GXInitTexObjLOD(obj, GX_LINEAR, GX_LINEAR, 0.0f, 0.0f, 0.0f, GX_FALSE, GX_FALSE, GX_ANISO_1);
  return obj;
}

void FreeLookup(GXTexObj*& obj) {
  if (!obj) return;
  Memory::FreeGlobalHeap(Platform::WordToAddress(obj->image), Memory::GlobalHeap);
  Memory::FreeGlobalHeap(obj, Memory::GlobalHeap);
  obj = nullptr;
}

// A channel's array into the geometry's vertex buffer (ApplyArray): one
// entry per vertex of the geometry. A buffer without vertices (a skinned
// mesh's before its first build) sends no array, so the pipe draws nothing
// from it.
inline __attribute__((always_inline)) bool SendArray(u32 attr, const ChannelInfo& ch, const Geometry& geometry) {
  const u8* buffer = reinterpret_cast<const u8*>(geometry.vertexBuffers[ch.vindex].handle);
  const u8* base = buffer ? buffer + ch.voffset : nullptr;
  return PipeCache::SetArray(static_cast<GXAttr>(attr), base, ch.vstride,
                             static_cast<u32>(std::max(geometry.vertexCount, 0)));
}

}  // namespace

void WiiClampRGBA(GXColor& out, float r, float g, float b, float a) { out = Clamped(r, g, b, a); }

const ProjectShadowHooks& GetProjectShadowHooks() { return gShadowHooks; }
void SetProjectShadowHooks(const ProjectShadowHooks& hooks) { gShadowHooks = hooks; }


bool ApplyChannel(u32 attr, const ChannelInfo& ch, const Geometry& geometry) {
  const u32 descAttr = attr == GX_VA_NRM && ch.vcmp != GX_NRM_XYZ ? static_cast<u32>(GX_VA_NBT) : attr;
  PipeCache::SetVtxDesc(static_cast<GXAttr>(descAttr), static_cast<GXAttrType>(ch.ifmt));
  PipeCache::SetVtxAttrFmt(GX_VTXFMT0, static_cast<GXAttr>(attr), static_cast<GXCompCnt>(ch.vcmp),
                           static_cast<GXCompType>(ch.vtype), ch.vfrac);
  return SendArray(attr, ch, geometry);
}

bool ApplyArray(u32 attr, const ChannelInfo& ch, const Geometry& geometry) { return SendArray(attr, ch, geometry); }

void LayOutListVertex(int streamCount, const World::Wii_GeometryStateOp& rec, const u32* texMtxAttrs,
                      int texMtxCount, ListVertexLayout& out) {
  out.count = out.leftOutCount = 0;
  if (rec.posMtx) out.attrs[out.count++] = {GX_VA_PNMTXIDX, nullptr};
  for (int k = 0; k < texMtxCount && k < WiiPipeConfig::kMaxTexCoords; ++k)
    out.attrs[out.count++] = {texMtxAttrs[k], nullptr};
  const struct {
    const ChannelInfo& ch;
    u32 attr;
    bool always;
  } channels[] = {{rec.pos, GX_VA_POS, true},     {rec.norm, GX_VA_NRM, false},   {rec.color, GX_VA_CLR0, false},
                  {rec.uv[0], GX_VA_TEX0, false}, {rec.uv[1], GX_VA_TEX1, false}, {rec.uv[2], GX_VA_TEX2, false}};
  for (const auto& c : channels) {
    if (!c.always && !c.ch.Present()) continue;
    if (c.ch.vindex >= streamCount)
      out.leftOut[out.leftOutCount++] = &c.ch;
    else
      out.attrs[out.count++] = {c.attr, &c.ch};
  }
}

int PlacedTexMtxIndices(const WiiPipeConfig& config, const World::Wii_GeometryStateOp& rec, u32* attrs) {
  int placed = 0;
  for (int g = 0; g < config.texCoordCount && placed < rec.texMtxCount; ++g)
    if (s_wiiPipeTexCoord[config.texCoord[g]].mtx == GX_TEXMTX0) attrs[placed++] = GX_VA_TEX0MTXIDX + g;
  return placed;
}

int MostTexMtxIndices() {
  // Only the light-kit, environment-map and bump flags and the environment
  // map's texture count add generators through texture matrix 0; the other
  // generators can only take places from them.
  static const int most = [] {
    World::Wii_GeometryStateOp all{};
    all.texMtxCount = 255;
    u32 attrs[WiiPipeConfig::kMaxTexCoords];
    int n = 0;
    for (u32 flags = 0; flags < 8; ++flags)
      for (s8 envCount : {s8{-1}, s8{1}, s8{2}}) {
        WiiPipeConfig config;
        config.InitTexCoords((flags & 1 ? u32{WIIFLAG_LIGHT_KIT} : 0u) | (flags & 2 ? u32{WIIFLAG_ENVMAP} : 0u) |
                                 (flags & 4 ? u32{WIIFLAG_BUMP} : 0u),
                             0, envCount);
        n = std::max(n, PlacedTexMtxIndices(config, all, attrs));
      }
    return n;
  }();
  return most;
}

void ApplyChannelDirect(u32 attr, const ChannelInfo& ch) {
  const u32 descAttr = attr == GX_VA_NRM && ch.vcmp != GX_NRM_XYZ ? static_cast<u32>(GX_VA_NBT) : attr;
  PipeCache::SetVtxDesc(static_cast<GXAttr>(descAttr), GX_DIRECT);
  PipeCache::SetVtxAttrFmt(GX_VTXFMT0, static_cast<GXAttr>(attr), static_cast<GXCompCnt>(ch.vcmp),
                           static_cast<GXCompType>(ch.vtype), ch.vfrac);
}

// --- Tables -----------------------------------------------------------------------------

void StateOpTable::Create(void* s, int size) {
  states = static_cast<u8*>(s);
  stateSize = size;
}

const char* StateOpTable::Check(const void* s, int size, StateOpTypeEnum consoleType) {
  if (size < 0) return "a negative size";
  if (size > 0 && !s) return "records without an address";
  const u8* p = static_cast<const u8*>(s);
  // The console record is read in place; the records after it start where
  // the sizes put them, so their headers are read byte by byte.
  if (size > 0 && reinterpret_cast<uintptr_t>(p) % 4u != 0) return "a table not on a 4-byte boundary";
  int at = 0;
  while (at < size) {
    if (size - at < static_cast<int>(sizeof(StateOp))) return "a record header past the table's end";
    const int recordSize = RecordSizeAt(p + at);
    if (recordSize < static_cast<int>(sizeof(StateOp))) return "a record shorter than its header";
    if (recordSize > size - at) return "a record past the table's end";
    if (at == 0 && p[at] != consoleType) return "a table that does not start with its console record";
    if (at == 0 && static_cast<u32>(recordSize) < ConsoleRecordSize(consoleType))
      return "a console record shorter than its fields";
    at += recordSize;
  }
  return nullptr;
}

const StateOp* StateOpTable::First(StateOpTypeEnum consoleType) const {
  if (!states || stateSize < static_cast<int>(ConsoleRecordSize(consoleType))) return nullptr;
  const auto* op = reinterpret_cast<const StateOp*>(states);
  return op->type == consoleType ? op : nullptr;
}

void StateOpTable::MutableInit() {
  int at = 0;
  while (states && stateSize - at >= static_cast<int>(sizeof(StateOp))) {
    u8* rec = states + at;
    const int size = RecordSizeAt(rec);
    if (size < static_cast<int>(sizeof(StateOp)) || size > stateSize - at) break;
    switch (rec[0]) {
      case STATEOP_LIGHT_ARRAY:
        // Last kit and texture -1, the two last dynamic lights -1, the last
        // odd light 255.
        if (size >= 24) {
          for (int i = 0; i < 4; ++i) Platform::StoreBE<s32>(rec + 4 + 4 * i, -1);
          rec[20] = 255;
        }
        break;
      case STATEOP_LIGHT_FAST:
        if (size >= 12) Platform::StoreBE<s32>(rec + 8, -1);
        break;
      case STATEOP_PRJ_DECAL:
        if (size >= 12) Platform::StoreBE<u16>(rec + 10, 0xFFFF);
        break;
      default:
        break;
    }
    at += size;
  }
}

// --- The pipe state ---------------------------------------------------------------------

void StateOpTable::WiiPipeState::Init() {
  Shutdown();
  unitLookup = MakeLookup(256, [](u32 x) { return static_cast<u8>(x); });
  stepLookup = MakeLookup(128, [](u32 x) { return static_cast<u8>(x == 0 || x == 127 ? 0 : 255); });
}

void StateOpTable::WiiPipeState::Shutdown() {
  FreeLookup(unitLookup);
  FreeLookup(stepLookup);
}

void StateOpTable::WiiPipeState::ApplyShader(u64 flags, u32 mapping, u8 source) {
  // A run may follow any drawing: nothing sent before it is taken as held.
  PipeCache::Invalidate();
  wiiPipeStateFlags = flags;
  uvMapping = mapping;
  matSource = source;
  CLR = Math::Vector4(1, 1, 1, 1);
  EMS = 1.0f;
  AMB = Math::Vector4(1, 1, 1, 0);
  TBF = RBF = 0.0f;
  const u32 low = Low();
  litMul = ((low & WIIFLAG_LIGHT_KIT) && !(low & WIIFLAG_LIGHTMAP)) ? 1.0f : 0.5f;
  ++sharedVersion;
  rimLightColor = sweatDiffuseFactor = sweatParams = nullptr;
  oldDiffuseType = oldLightMapCount = oldEnvCount = -1;
  configDirty = 1;
  kitKnown = kitTexKnown = false;
  cameraViewport = nullptr;
  kit_last = nullptr;
  kittex_last = nullptr;
  curGeom = nullptr;
  if ((low & WIIFLAG_UNIT_LOOKUP) && unitLookup) GXLoadTexObj(unitLookup, GX_TEXMAP6);
  GXSetTevSwapModeTable(GX_TEV_SWAP2, GX_CH_GREEN, GX_CH_GREEN, GX_CH_GREEN, GX_CH_GREEN);
}

void StateOpTable::WiiPipeState::UpdateDiffuse(const Texture* t) {
  const s8 type = static_cast<s8>(t->GetTextureType());
  if (type == oldDiffuseType) return;
  oldDiffuseType = type;
  configDirty = 1;
  if (Low() & WIIFLAG_SPECULAR) PipeCache::SetChanCtrl(GX_COLOR1, GX_TRUE, GX_SRC_REG, GX_SRC_REG, 0x80, GX_DF_NONE, GX_AF_SPEC);
}

void StateOpTable::WiiPipeState::UpdateDiffuse1(const Texture* t) {
  const s8 type = static_cast<s8>(t->GetTextureType());
  if (type == oldDiffuseType1) return;
  oldDiffuseType1 = type;
  configDirty = 1;
}

void StateOpTable::WiiPipeState::UpdateEnvMask(const Texture* t) {
  const s8 type = static_cast<s8>(t->GetTextureType());
  if (type == oldEnvMaskType) return;
  oldEnvMaskType = type;
  configDirty = 1;
}

void StateOpTable::WiiPipeState::UpdateLightMap(const Texture* t) {
  const s8 count = static_cast<s8>(t->numTextures);
  if (count == oldLightMapCount) return;
  oldLightMapCount = count;
  configDirty = 1;
}

void StateOpTable::WiiPipeState::UpdateEnv(const Texture* t) {
  const s8 count = static_cast<s8>(t->GetTextureType() == 4 ? t->numTextures : 1);
  if (count == oldEnvCount) return;
  oldEnvCount = count;
  ++sharedVersion;
  configDirty = 1;
  if (count == 2)
    PipeCache::SetChanCtrl(GX_ALPHA1, GX_TRUE, GX_SRC_REG, GX_SRC_REG, 0x80, GX_DF_CLAMP, GX_AF_SPOT);
  else if (!(Low() & WIIFLAG_SPECULAR))
    PipeCache::SetChanCtrl(GX_ALPHA1, GX_FALSE, GX_SRC_REG, GX_SRC_REG, 0, GX_DF_NONE, GX_AF_NONE);
}

void StateOpTable::WiiPipeState::ConfigureNow(const Viewport* viewport, const Geometry* geometry) {
  WiiPipeConfig& config = WiiPipeConfig::s_curConfig;
  const bool dirty = configDirty != 0;
  if (dirty) {
    config.InitTexCoords(wiiPipeStateFlags, static_cast<u8>(uvMapping), oldEnvCount);
    config.InitShader(wiiPipeStateFlags, oldDiffuseType, oldDiffuseType1, oldEnvMaskType, oldLightMapCount,
                      oldEnvCount);
    curGeom = nullptr;
    layoutRec = nullptr;  // the texture-matrix indices follow the configuration
  }
  UpdateGeom(geometry);
  if (!dirty) return;
  config.ApplyTexCoords();
  config.ApplyShader();
  config.ApplyTevOrder();
  configDirty = 0;
  const u32 low = Low();
  if ((low & WIIFLAG_ENVMAP) && viewport) {
    // The sphere map from the camera's first two rows; the same without the
    // half offsets; the two faces of the dual paraboloid.
    const Math::Matrix43& inv = viewport->invCameraMat;
    Mtx sphere = {{0.5f * inv.v[0].x, 0.5f * inv.v[0].y, 0.5f * inv.v[0].z, 0.5f},
                  {0.5f * inv.v[1].x, 0.5f * inv.v[1].y, 0.5f * inv.v[1].z, 0.5f},
                  {0.0f, 0.0f, 0.0f, 1.0f}};
    PipeCache::LoadTexMtx(sphere, GX_PTTEXMTX4, GX_MTX3x4);
    sphere[0][3] = sphere[1][3] = 0.0f;
    PipeCache::LoadTexMtx(sphere, GX_PTTEXMTX8, GX_MTX3x4);
    static const Mtx kFront = {{-0.5f, 0.0f, 0.5f, 0.5f}, {0.0f, -0.5f, 0.5f, 0.5f}, {0.0f, 0.0f, 1.0f, 1.0f}};
    static const Mtx kBack = {{0.5f, 0.0f, -0.5f, 0.5f}, {0.0f, 0.5f, -0.5f, 0.5f}, {0.0f, 0.0f, -1.0f, 1.0f}};
    PipeCache::LoadTexMtx(kFront, GX_PTTEXMTX5, GX_MTX3x4);
    PipeCache::LoadTexMtx(kBack, GX_PTTEXMTX6, GX_MTX3x4);
  }
  if (low & WIIFLAG_MIRROR) {
    static const Mtx kMirror = {{-1.0f, 0.0f, 0.0f, 1.0f}, {0.0f, 1.0f, 0.0f, 0.0f}, {0.0f, 0.0f, 1.0f, 0.0f}};
    PipeCache::LoadTexMtx(kMirror, GX_PTTEXMTX1, GX_MTX3x4);
  }
}

namespace {

// The pipe is sent only the descriptors, formats and arrays that differ
// from the last geometry's (PipeCache); attributes this geometry does not
// send are declared absent. The vertex cache is invalidated whenever an
// array moves to other vertices. Written into the draw loop's apply, which
// meets a new geometry for most renderables.
inline __attribute__((always_inline)) void UpdateGeomIn(StateOpTable::WiiPipeState& pipe, const Geometry* geometry) {
  if (!geometry || geometry == pipe.curGeom) return;
  pipe.curGeom = geometry;
  const auto* rec = reinterpret_cast<const World::Wii_GeometryStateOp*>(geometry->wiiGeomStateOp);
  if (rec && rec == pipe.layoutRec && geometry->wiiDirect == pipe.layoutDirect &&
      PipeCache::LayoutEpoch() == pipe.layoutEpoch) {
    // The layout the pipe holds is this record's own: only the arrays of an
    // indexed geometry can differ, when every one of its buffers is there.
    const int arrays = pipe.layoutArrayCount;
    if (arrays == 0 || (pipe.layoutBuffers <= geometry->vertexBufferCount && geometry->vertexBuffers)) {
      bool moved = false;
      for (int k = 0; k < arrays; ++k)
        moved |= SendArray(pipe.layoutArrayAttrs[k], *pipe.layoutArrays[k], *geometry);
      if (moved) GXInvalidateVtxCache();
      return;
    }
  }
  pipe.LayOut(geometry, rec);
}

}  // namespace

void StateOpTable::WiiPipeState::UpdateGeom(const Geometry* geometry) { UpdateGeomIn(*this, geometry); }

// The whole layout of a geometry: kept out of UpdateGeom, whose common
// path it would otherwise give its frame.
__attribute__((noinline)) void StateOpTable::WiiPipeState::LayOut(const Geometry* geometry,
                                                                  const World::Wii_GeometryStateOp* rec) {
  const ChannelInfo* optional[5] = {};
  if (rec) optional[0] = &rec->norm, optional[1] = &rec->color, optional[2] = &rec->uv[0],
           optional[3] = &rec->uv[1], optional[4] = &rec->uv[2];
  const u32 optionalAttr[] = {GX_VA_NRM, GX_VA_CLR0, GX_VA_TEX0, GX_VA_TEX1, GX_VA_TEX2};
  layoutArrayCount = 0;
  layoutBuffers = 0;
  u32 declared = 0;  // a bit per attribute the geometry sends
  bool moved = false, complete = true;
  PipeCache::KnowVtxDesc();
  if (rec && geometry->wiiDirect) {
    ApplyChannelDirect(GX_VA_POS, rec->pos);
    declared |= 1u << GX_VA_POS;
    for (int i = 0; i < 5; ++i)
      if (optional[i]->Present()) {
        ApplyChannelDirect(optionalAttr[i], *optional[i]);
        declared |= 1u << optionalAttr[i];
      }
  } else if (rec) {
    // Texture-matrix indices go with the generators that carry normals through
    // texture matrix 0 (the bump and environment roles of this configuration).
    u32 texMtxAttrs[WiiPipeConfig::kMaxTexCoords];
    const int placed = PlacedTexMtxIndices(WiiPipeConfig::s_curConfig, *rec, texMtxAttrs);
    ListVertexLayout vertex;
    LayOutListVertex(geometry->vertexBuffers ? geometry->vertexBufferCount : 0, *rec, texMtxAttrs, placed, vertex);
    for (int i = 0; i < vertex.leftOutCount; ++i)
      OSReport("StateOp: a vertex attribute names vertex buffer %u of a geometry with %d; left out\n",
               vertex.leftOut[i]->vindex, geometry->vertexBufferCount);
    complete = vertex.leftOutCount == 0;
    for (int i = 0; i < vertex.count; ++i) {
      const ListVertexLayout::Attr& a = vertex.attrs[i];
      declared |= 1u << a.attr;
      if (!a.ch) {
        PipeCache::SetVtxDesc(static_cast<GXAttr>(a.attr), GX_DIRECT);
        continue;
      }
      moved |= ApplyChannel(a.attr, *a.ch, *geometry);
      layoutArrays[layoutArrayCount] = a.ch;
      layoutArrayAttrs[layoutArrayCount++] = static_cast<u8>(a.attr);
      layoutBuffers = std::max(layoutBuffers, a.ch->vindex + 1);
    }
  }
  PipeCache::DropVtxDescs(declared);
  if (moved) GXInvalidateVtxCache();
  // A layout that left an attribute out is no other geometry's.
  layoutRec = complete ? rec : nullptr;
  layoutDirect = geometry->wiiDirect;
  layoutEpoch = PipeCache::LayoutEpoch();
}

// --- Applying the tables -----------------------------------------------------------------

void StateOpTable::ApplyShader(const void*, const u16*, int) const {
  const auto* rec = reinterpret_cast<const Wii_ShaderStateOp*>(First(STATEOP_WII_SHADER));
  if (!rec) return;
  PipeState& pipe = Pipe();
  pipe.ApplyShader(rec->Flags(), rec->uvMapping, rec->matSource);
  const u32 low = pipe.Low();
  const GXColor white{255, 255, 255, 255}, black{0, 0, 0, 255}, zero{0, 0, 0, 0};
  PipeCache::SetChanMatColor(GX_COLOR0, white);
  PipeCache::SetChanMatColor(GX_COLOR1, white);
  PipeCache::SetChanAmbColor(GX_COLOR0, (low & 0x302) ? black : white);
  PipeCache::SetChanAmbColor(GX_COLOR1, zero);
  if (rec->matSource == 1) {
    // Screen space: x and y from -1 to 1 across the viewport, z the depth
    // from 0 (near) to 1 (far), stretched over the lens's 500 so that it
    // meets the depth buffer where a perspective view puts the same depth.
    constexpr float kScreenFar = 500.0f;
    ViewMatrix ortho;
    Viewport::MakeOrthoMatrix(ortho, 2.0f, 2.0f, 0.0f, kScreenFar);
    Mtx44 m;
    ortho.ToMtx44(m);
    GXSetProjection(m, GX_ORTHOGRAPHIC);
    Mtx screen = {{1.0f, 0.0f, 0.0f, 0.0f}, {0.0f, 1.0f, 0.0f, 0.0f}, {0.0f, 0.0f, -kScreenFar, 0.0f}};
    PipeCache::LoadPosMtx(screen, GX_PNMTX0);
    PipeCache::LoadNrmMtx(Math::_matIdentity.AsMtx(), GX_PNMTX0);
  } else if (rec->matSource == 3) {
    PipeCache::LoadPosMtx(Math::_matIdentity.AsMtx(), GX_PNMTX0);
    PipeCache::LoadNrmMtx(Math::_matIdentity.AsMtx(), GX_PNMTX0);
  }
  PipeCache::SetChanCtrl(GX_COLOR1A1, GX_FALSE, GX_SRC_REG, GX_SRC_REG, 0, GX_DF_NONE, GX_AF_NONE);
}

void StateOpTable::ApplyEndShader() {
  const PipeState& pipe = Pipe();
  if (pipe.matSource == 1 && Display::GetViewport()) LoadProjection(*Display::GetViewport());
  if (pipe.High() & WIIFLAG_HIGH_LINES) RenderState::WiiResetLineWidth();
  WiiPipeConfig::s_curConfig.ResetIndirect();
}

void StateOpTable::ApplyMaterial(const ParamData* params, const u16* offsets, int count,
                                 const Viewport* viewport) const {
  const auto* rec = reinterpret_cast<const Wii_MaterialStateOp*>(First(STATEOP_WII_MATERIAL));
  if (!rec) return;
  if ((rec->flags & kMaterialFog) && viewport) {
    const bool ortho = viewport->projMode != Viewport::PROJ_PERSP;
    GXFogType type;
    switch (viewport->fogMode) {
      case Vuva::FOGMODE_Exponential:
        type = ortho ? GX_FOG_ORTHO_EXP : GX_FOG_PERSP_EXP;
        break;
      case Vuva::FOGMODE_Exponential2:
        type = ortho ? GX_FOG_ORTHO_EXP2 : GX_FOG_PERSP_EXP2;
        break;
      case Vuva::FOGMODE_InverseExponential:
        type = ortho ? GX_FOG_ORTHO_REVEXP : GX_FOG_PERSP_REVEXP;
        break;
      case Vuva::FOGMODE_InverseExponential2:
        type = ortho ? GX_FOG_ORTHO_REVEXP2 : GX_FOG_PERSP_REVEXP2;
        break;
      default:
        type = ortho ? GX_FOG_ORTHO_LIN : GX_FOG_PERSP_LIN;
        break;
    }
    const Math::Vector4& c = viewport->fogColor;
    GXSetFog(type, viewport->fogStart, viewport->fogEnd, viewport->znear, viewport->zfar,
             Clamped(c.x * 255.0f, c.y * 255.0f, c.z * 255.0f, 255.0f));
  } else {
    GXSetFog(GX_FOG_NONE, 0.0f, 0.0f, 0.0f, 0.0f, GXColor{0, 0, 0, 0});
  }
  Overrides(rec->mat, params, offsets, count);
}

void StateOpTable::ApplyGeometry(const ParamData* params, const u16* offsets, int count,
                                 const Geometry* geometry) const {
  ApplyGeometry(PrepareGeometries(offsets, count), params, offsets, count, geometry);
}

StateOpTable::GeometryRun StateOpTable::PrepareGeometries(const u16* offsets, int count) const {
  GeometryRun run;
  run.rec = reinterpret_cast<const World::Wii_GeometryStateOp*>(First(STATEOP_WII_GEOMETRY));
  if (run.rec) {
    run.roles = Params::RolesBelow(run.rec->mat, offsets, count);
    run.lines = (Pipe().High() & WIIFLAG_HIGH_LINES) != 0;
  }
  return run;
}

void StateOpTable::ApplyGeometry(const GeometryRun& run, const ParamData* params, const u16* offsets, int count,
                                 const Geometry* geometry) const {
  if (run.roles && params) BindRoles(run.rec->mat, Params{params, offsets, count});
  if (run.lines && geometry) GXSetLineWidth(geometry->wiiLineAAWidth, GX_TO_ZERO);
}

void StateOpTable::ApplyMaterialOverrides(const World::Wii_MaterialSettings& mat, const ParamData* params,
                                          const u16* offsets, int count) {
  Overrides(mat, params, offsets, count);
}

namespace {

void BindRoles(const World::Wii_MaterialSettings& mat, const Params& p) {
  PipeState& pipe = Pipe();
  auto bind = [](const Texture* t, int sub, u32 map) { LoadTexture(*t, sub, map); };

  if (const Texture* t = p.TextureAt(mat.diffuseMapParamIndex)) {
    bind(t, 0, GX_TEXMAP0);
    if (t->numTextures == 2) bind(t, 1, GX_TEXMAP1);
    pipe.UpdateDiffuse(t);
  }
  if (const Texture* t = p.TextureAt(mat.diffuseMap1ParamIndex)) {
    if (t->numTextures == 2) {
      bind(t, 0, GX_TEXMAP4);
      bind(t, 1, GX_TEXMAP5);
    } else {
      bind(t, 0, GX_TEXMAP5);
    }
    pipe.UpdateDiffuse1(t);
  }
  if (const Texture* t = p.TextureAt(mat.reflectionMapParamIndex)) {
    bind(t, 0, GX_TEXMAP5);
    pipe.UpdateDiffuse1(t);
  }
  if (const Texture* t = p.TextureAt(mat.lightMapParamIndex)) {
    bind(t, 0, GX_TEXMAP2);
    if (t->numTextures == 2) bind(t, 1, GX_TEXMAP3);
    pipe.UpdateLightMap(t);
  }
  if (const Texture* t = p.TextureAt(mat.glowMapParamIndex)) bind(t, 0, GX_TEXMAP6);
  if (const Texture* t = p.TextureAt(mat.blendMapParamIndex)) bind(t, 0, GX_TEXMAP6);
  if (const Texture* t = p.TextureAt(mat.envMapParamIndex)) {
    bind(t, t->numTextures == Texture::kCubeTextures ? 6 : 0, GX_TEXMAP4);
    if (t->numTextures == 2) bind(t, 1, GX_TEXMAP5);
    pipe.UpdateEnv(t);
  }
  if (const Texture* t = p.TextureAt(mat.bumpMapParamIndex)) bind(t, 0, GX_TEXMAP5);
  if (const Texture* t = p.TextureAt(mat.envMapMaskMapParamIndex)) {
    bind(t, 0, GX_TEXMAP1);
    if (t->numTextures == 2) bind(t, 1, GX_TEXMAP6);
    pipe.UpdateEnvMask(t);
  }
  if (const u8* m = p.At(mat.uvSet1ParamIndex)) LoadUVMatrix(m, GX_PTTEXMTX0);
  if (const u8* m = p.At(mat.uvSet2ParamIndex)) LoadUVMatrix(m, GX_PTTEXMTX1);
  // The scales and blend factors every renderable's colours read.
  struct Shared {
    Math::Vector4 amb;
    float ems, tbf, rbf;
  };
  const Shared before{pipe.AMB, pipe.EMS, pipe.TBF, pipe.RBF};
  pipe.EMS = p.FloatAt(mat.envMapScaleParamIndex, pipe.EMS);
  if (const u8* a = p.At(mat.ambientScaleParamIndex)) pipe.AMB = ReadVector4(a, 3);
  pipe.TBF = p.FloatAt(mat.textureBlendFactorIndex, pipe.TBF);
  pipe.RBF = p.FloatAt(mat.reflectionBlendFactorParamIndex, pipe.RBF);
  if (!SameBits(before, Shared{pipe.AMB, pipe.EMS, pipe.TBF, pipe.RBF})) ++pipe.sharedVersion;
  if (const u8* v = p.At(mat.rimLightColorParamIndex)) pipe.rimLightColor = v;
  if (const u8* v = p.At(mat.sweatDiffuseFactorParamIndex)) pipe.sweatDiffuseFactor = v;
  if (const u8* v = p.At(mat.sweatParamsParamIndex)) pipe.sweatParams = v;
  static const u32 kCompositeMaps[4] = {GX_TEXMAP2, GX_TEXMAP3, GX_TEXMAP5, GX_TEXMAP6};
  static const u32 kCompositeMatrices[4] = {GX_PTTEXMTX6, GX_PTTEXMTX7, GX_PTTEXMTX8, GX_PTTEXMTX9};
  for (int i = 0; i < 4; ++i)
    if (const Texture* t = p.TextureAt(mat.compositeMapIndex[i])) bind(t, 0, kCompositeMaps[i]);
  for (int i = 0; i < 4; ++i)
    if (const u8* m = p.At(mat.compositeUVMatrixIndex[i])) LoadUVMatrix(m, kCompositeMatrices[i]);
}

// A number for the inverse camera matrix of the viewport: the same while
// the matrix keeps the same bits, a new one whenever it changes.
u64 CameraNumber(const Viewport& viewport) {
  static Math::Matrix43 last;
  static u64 number = 0;
  if (number == 0 || !SameBits(last, viewport.invCameraMat)) {
    last = viewport.invCameraMat;
    ++number;
  }
  return number;
}

// The 3 x 3 part of a matrix into m.
void Keep33(const Mtx from, f32 (&m)[3][3]) {
  for (int i = 0; i < 3; ++i)
    for (int j = 0; j < 3; ++j) m[i][j] = from[i][j];
}

// The inverse transpose of m, the identity when m has none.
void InverseTranspose(const Mtx m, Mtx out) {
  if (!PSMTXInvXpose(m, out)) PSMTXIdentity(out);
}

// The renderable's view and normal matrices under the viewport's camera,
// recomputed only when its world matrix or the camera changed since its last
// draw (objects placed relative to the camera always are).
void RecomputeObjectMatrices(const Renderable& r, const Viewport& viewport, u64 camera) {
  DrawMatrixCache& c = r.drawMatrices;
  r.ComputeViewMatrix(c.view, viewport);
  Mtx normal;
  InverseTranspose(c.view.AsMtx(), normal);
  Keep33(normal, c.normal);
  c.world = r.xform->worldMat;
  c.camera = r.cameraRelativeFlags == 0 ? camera : 0;
  c.hasTex = false;
}

inline __attribute__((always_inline)) const DrawMatrixCache& ObjectMatrices(const Renderable& r,
                                                                            const Viewport& viewport) {
  DrawMatrixCache& c = r.drawMatrices;
  // The camera is read once a run.
  PipeState& pipe = Pipe();
  if (pipe.cameraViewport != &viewport) {
    pipe.cameraViewport = &viewport;
    pipe.cameraNumber = CameraNumber(viewport);
  }
  const u64 camera = pipe.cameraNumber;
  if (!(r.cameraRelativeFlags == 0 && c.camera == camera && SameBits(c.world, r.xform->worldMat)))
    RecomputeObjectMatrices(r, viewport, camera);
  return c;
}

// The object's view matrix as position and normal matrix 0.
inline __attribute__((always_inline)) const DrawMatrixCache& LoadObjectMatrices(const Renderable& r, const Viewport& viewport) {
  const DrawMatrixCache& c = ObjectMatrices(r, viewport);
  LoadMtx(c.view, GX_PNMTX0);
  PipeCache::LoadNrmMtx33(c.normal, GX_PNMTX0);
  return c;
}

// A specular light from the direction d (view space), shininess by its
// attenuation; the pipe takes the reverse of the half-angle direction.
void InitSpecular(GXLightObj& light, const Math::Vector& d, GXColor color) {
  GXInitLightColor(&light, color);
  GXInitLightPos(&light, -d.x * 1e18f, -d.y * 1e18f, -d.z * 1e18f);
  Math::Vector half(-d.x, -d.y, -d.z + 1.0f);
  half.SafeNormalize(Math::Vector(0, 0, 1), 0.0f);
  GXInitLightDir(&light, -half.x, -half.y, -half.z);
  GXInitLightAttn(&light, 0.0f, 0.0f, 1.0f, 64.0f, 0.0f, -63.0f);
}

// The reflection viewport of the renderable's scene, when it has one.
const Viewport* ReflectionViewport(const Renderable& r) {
  const Scene* scene = r.scene;
  if (!scene) return nullptr;
  for (int v = 0; v < scene->GetViewCount(); ++v)
    if (const Viewport* vp = scene->GetView(v)->GetViewport(Viewport::VIEWPORT_REFLECTION, 0)) return vp;
  return nullptr;
}

// The shader flags a plain run has none of.
constexpr u32 kPerDrawExtras = WIIFLAG_SHADOW_RECEIVE | WIIFLAG_FX_LIGHT | WIIFLAG_LIGHT_KIT | WIIFLAG_DYNAMIC_LIGHTS |
                               WIIFLAG_SWEAT | WIIFLAG_SPECULAR;
constexpr u32 kPerDrawExtrasHigh = WIIFLAG_HIGH_PROJECTED;

// A renderable's draw. In a plain run the flags it cannot have are masked
// off where they are read, so every test of them folds away.
template <bool kPlain>
inline __attribute__((always_inline)) void ApplyRenderableIn(const StateOpTable::RenderableRun& run,
                                                             const ParamData* params, const u16* offsets, int count,
                                                             Renderable* r, const Viewport* viewport);

}  // namespace

StateOpTable::RenderableRun StateOpTable::PrepareRenderables(const u16* offsets, int count) const {
  RenderableRun run;
  run.rec = reinterpret_cast<const Wii_MaterialStateOp*>(First(STATEOP_WII_MATERIAL));
  if (run.rec) {
    run.roles = Params::RolesBelow(run.rec->mat, offsets, count);
    run.colorMul = run.rec->mat.colorMulParamIndex != kNoRole;
  }
  const PipeState& pipe = Pipe();
  run.plain = !(pipe.Low() & kPerDrawExtras) && !(pipe.High() & kPerDrawExtrasHigh) && pipe.matSource == 0;
  return run;
}

void StateOpTable::ApplyRenderable(const ParamData* params, const u16* offsets, int count, Renderable* r,
                                   const Viewport* viewport, const StateOpTable&) const {
  ApplyRenderableIn<false>(PrepareRenderables(offsets, count), params, offsets, count, r, viewport);
}

void StateOpTable::ApplyPlainRenderable(const RenderableRun& run, const ParamData* params, const u16* offsets,
                                        int count, Renderable* r, const Viewport& viewport) const {
  ApplyRenderableIn<true>(run, params, offsets, count, r, &viewport);
}

namespace {

template <bool kPlain>
inline __attribute__((always_inline)) void ApplyRenderableIn(const StateOpTable::RenderableRun& run,
                                                             const ParamData* params, const u16* offsets, int count,
                                                             Renderable* r, const Viewport* viewport) {
  PipeState& pipe = Pipe();
  const u32 low = kPlain ? pipe.Low() & ~kPerDrawExtras : pipe.Low();
  const u32 high = kPlain ? pipe.High() & ~kPerDrawExtrasHigh : pipe.High();
  const u8 matSource = kPlain ? 0 : pipe.matSource;
  const Geometry* geom = r->geom;

  // The projected-shadow receiving and effect-light passes.
  if (low & (WIIFLAG_SHADOW_RECEIVE | WIIFLAG_FX_LIGHT)) {
    if (low & WIIFLAG_SHADOW_RECEIVE) {
      float v[4];
      if (gShadowHooks.receiveValues && gShadowHooks.receiveValues(*r, v))
        PipeCache::SetChanAmbColor(GX_COLOR0, Clamped((1.0f + v[3] * v[0]) * 255.0f, (1.0f + v[3] * v[1]) * 255.0f,
                                             (1.0f + v[3] * v[2]) * 255.0f, 255.0f));
    }
    if (low & WIIFLAG_FX_LIGHT) {
      PipeCache::SetChanAmbColor(GX_COLOR0, GXColor{0, 0, 0, 0});
      PipeCache::SetChanMatColor(GX_COLOR0, GXColor{0, 0, 0, 0});
    }
    pipe.UpdateGeom(geom);
    if (viewport) LoadObjectMatrices(*r, *viewport);
    return;
  }

  if (run.roles && params) BindRoles(run.rec->mat, Params{params, offsets, count});
  if (run.colorMul) pipe.CLR = r->localColorMul;

  if (matSource == 2) {
    // The caster draws the geometry's own vertices: its layout first.
    UpdateGeomIn(pipe, geom);
    if (gShadowHooks.applyCaster && viewport) {
      // The caster loads matrices and colours of its own.
      gShadowHooks.applyCaster(*r, *viewport, WiiPipeConfig::s_curConfig);
      PipeCache::Invalidate();
    }
    return;
  }

  // Configure, with the geometry's layout written in.
  if (pipe.configDirty)
    pipe.ConfigureNow(viewport, geom);
  else
    UpdateGeomIn(pipe, geom);
  const WiiPipeConfig& config = WiiPipeConfig::s_curConfig;

  // Colours, unless this renderable's would be the last one's and nothing
  // of the kind has been sent since.
  const float s = kColorScale;
  const Math::Vector4& clr = pipe.CLR;
  const u32 alphaRef = r->sceneRef && (r->sceneRef->sceneRefFlags & SCENEREF_ALPHA) ? 1u : 0u;
  // The sweat colour reads parameter values in place: always made. The
  // inputs are compared where they lie (a copy just made would be read back
  // before its stores have landed).
  const PipeState::ColorInputs& memo = pipe.memoColor;
  const bool memoHolds = pipe.memoKnown && pipe.memoEpoch == PipeCache::ChannelEpoch() && !(low & WIIFLAG_SWEAT) &&
                         SameBits(memo.clr, clr) & SameBits(memo.alphaMul, r->localAlphaMul) &
                             SameBits(memo.fade, r->hackAlphaFade) & (memo.alphaRef == alphaRef) &
                             (memo.shared == pipe.sharedVersion);
  if (!memoHolds) {
    const float blend = (high & WIIFLAG_HIGH_REFLECTION_BLEND) ? pipe.RBF : pipe.TBF;
    const bool envTwo = pipe.oldEnvCount == 2;
    float A[4];
    if (alphaRef || r->hackAlphaFade < 1.0f) {
      A[0] = r->hackAlphaFade * clr.w * s;
      A[1] = A[2] = A[3] = 0.0f;
    } else {
      A[0] = r->localAlphaMul.x * clr.w * s;
      A[1] = r->localAlphaMul.y * clr.w * s;
      A[2] = r->localAlphaMul.z * clr.w * s;
      A[3] = r->localAlphaMul.w;
    }
    const GXColor mat0 = Clamped(clr.x * s, clr.y * s, clr.z * s, A[0]);
    PipeCache::SetChanMatColor(GX_COLOR0A0, mat0);
    const GXColor k0 = Clamped(clr.x * s * pipe.AMB.x * pipe.litMul, clr.y * s * pipe.AMB.y * pipe.litMul,
                               clr.z * s * pipe.AMB.z * pipe.litMul, A[1]);
    PipeCache::SetTevKColor(GX_KCOLOR0, k0);
    const GXColor k1 = Clamped(pipe.EMS * s, pipe.EMS * s, pipe.EMS * s, A[2]);
    PipeCache::SetTevKColor(GX_KCOLOR1, k1);
    PipeCache::SetTevKColor(GX_KCOLOR2, Clamped(blend * s, 0.0f, 0.0f, 0.0f));
    if (low & WIIFLAG_SWEAT) {
      const Math::Vector4 f = ReadVector4(pipe.sweatDiffuseFactor, 3);
      const float p0 = pipe.sweatParams ? Platform::LoadBE<float>(pipe.sweatParams) : 0.0f;
      PipeCache::SetTevKColor(GX_KCOLOR3, Clamped(f.x * s, f.y * s, f.z * s, (1.0f - p0) * s));
    }
    if (envTwo || ((low & WIIFLAG_LIT) && !(low & 0x1000000)))
      PipeCache::SetChanMatColor(GX_COLOR1A1, GXColor{k0.r, k0.g, k0.b, k1.r});
    pipe.memoColor = {clr, r->localAlphaMul, r->hackAlphaFade, alphaRef, pipe.sharedVersion};
    pipe.memoMaterialAlpha = mat0.a;
  }
  const u32 materialAlpha = pipe.memoMaterialAlpha;

  // Channels and lights.
  const GXColorSrc ambSrc = (low & WIIFLAG_VERTEX_COLOR) ? GX_SRC_VTX : GX_SRC_REG;
  const bool lightsLoadable = viewport && viewport->lights;
  u32 kitMask = 0, nextLight = 1;
  // The kit is read only by shaders that use one (the lights lie apart).
  LightKitData* kit = (low & WIIFLAG_LIGHT_KIT) ? r->lightState.kit : nullptr;
  if (low & WIIFLAG_LIGHT_KIT) {
    if (!kit) {
      pipe.kit_last = nullptr;
      pipe.kitKnown = true;
      pipe.kit_light_mask = 0;
      pipe.kit_cur_light = 1;
    } else if (!(pipe.kitKnown && pipe.kit_last == kit)) {
      if (lightsLoadable) {
        const u32 first = static_cast<u32>(viewport->kitLightIndex + 4 * kit->index + 2);
        GXLoadLightObjIndx(first, 0x1);
        GXLoadLightObjIndx(first + 1, 0x2);
      }
      pipe.kit_light_mask = 0x3;
      pipe.kit_cur_light = 0x4;
      pipe.kit_last = kit;
      pipe.kitKnown = true;
    }
    kitMask = pipe.kit_light_mask;
    nextLight = pipe.kit_cur_light;
    // The renderable's own kit texture, else the kit's.
    const Texture* lookup = r->lightState.kitTex ? &r->lightState.kitTex->tex : kit ? kit->lookup : nullptr;
    if (lookup && !(pipe.kitTexKnown && pipe.kittex_last == lookup)) {
      LightKitData::EnableLookupTexture(lookup, GX_TEXMAP7);
      pipe.kittex_last = lookup;
      pipe.kitTexKnown = true;
    }
  }
  u32 dynMask = 0;
  if ((low & WIIFLAG_DYNAMIC_LIGHTS) && lightsLoadable) {
    const int n = r->lightState.pointSpotCount < 6 ? r->lightState.pointSpotCount : 6;
    for (int i = 0; i < n && nextLight <= 0x80; ++i, nextLight <<= 1) {
      GXLoadLightObjIndx(r->lightState.pointSpotIdx[i], nextLight);
      dynMask |= nextLight;
    }
  }
  const PipeState::ChannelInputs channelIn{materialAlpha, dynMask, kitMask};
  if (!(memoHolds && pipe.memoEpoch == PipeCache::ChannelEpoch() && SameBits(pipe.memoChannels, channelIn))) {
    if (low & WIIFLAG_VERTEX_COLOR) {
      if ((low & WIIFLAG_UNIT_LOOKUP) || materialAlpha == 0)
        PipeCache::SetChanCtrl(GX_ALPHA0, GX_FALSE, GX_SRC_REG, GX_SRC_REG, 0, GX_DF_NONE, GX_AF_NONE);
      else if (materialAlpha == 255)
        PipeCache::SetChanCtrl(GX_ALPHA0, GX_FALSE, GX_SRC_REG, GX_SRC_VTX, 0, GX_DF_NONE, GX_AF_NONE);
      else
        PipeCache::SetChanCtrl(GX_ALPHA0, GX_TRUE, GX_SRC_VTX, GX_SRC_REG, 0, GX_DF_NONE, GX_AF_NONE);
    } else {
      PipeCache::SetChanCtrl(GX_ALPHA0, GX_FALSE, GX_SRC_REG, GX_SRC_REG, 0, GX_DF_NONE, GX_AF_NONE);
    }
    if ((low & 0x102) == 0x102 && (low & 0x1000000)) {
      PipeCache::SetChanCtrl(GX_COLOR0, GX_TRUE, ambSrc, GX_SRC_REG, dynMask, GX_DF_CLAMP, GX_AF_SPOT);
      PipeCache::SetChanCtrl(GX_COLOR1, GX_TRUE, GX_SRC_REG, GX_SRC_REG, kitMask, GX_DF_CLAMP, GX_AF_SPOT);
    } else {
      PipeCache::SetChanCtrl(GX_COLOR0, GX_TRUE, ambSrc, GX_SRC_REG, dynMask | kitMask, GX_DF_CLAMP, GX_AF_SPOT);
    }
    pipe.memoChannels = channelIn;
  }
  pipe.memoEpoch = PipeCache::ChannelEpoch();
  pipe.memoKnown = true;

  // Matrices and special lights.
  if (!viewport) return;
  if (matSource == 0) {
    const DrawMatrixCache& c = LoadObjectMatrices(*r, *viewport);
    if (c.hasTex) {
      PipeCache::LoadTexMtx(c.tex, GX_TEXMTX0, GX_MTX3x4);
    } else {
      Math::Matrix43 object;
      r->ComputeObjectMatrix(object, *viewport);
      Mtx tex;
      InverseTranspose(object.AsMtx(), tex);
      if (c.camera != 0) {
        std::memcpy(r->drawMatrices.tex, tex, sizeof tex);
        r->drawMatrices.hasTex = true;
      }
      PipeCache::LoadTexMtx(tex, GX_TEXMTX0, GX_MTX3x4);
    }
  }
  if ((low & WIIFLAG_LIGHT_KIT) && kit) {
    if (Viewport* active = Display::GetViewport())
      if (!kit->followNext) active->LightKitFollow(kit);
    Mtx lookup;
    LightKitData::GetLookupMatrix(lookup, kit->specDir, kit->lookupVec[0]);
    PipeCache::LoadTexMtx(lookup, GX_PTTEXMTX3, GX_MTX3x4);
    if (config.bumpMapStage >= 0) {
      lookup[0][3] = lookup[1][3] = lookup[2][3] = 0.0f;
      PipeCache::LoadTexMtx(lookup, GX_PTTEXMTX7, GX_MTX3x4);
    }
  }
  const Math::Matrix43& inv = viewport->invCameraMat;
  if ((low & WIIFLAG_ENVMAP) && pipe.oldEnvCount == 2) {
    GXLightObj light;
    GXInitLightColor(&light, GXColor{255, 255, 255, 255});
    GXInitLightPos(&light, 0.0f, 0.0f, -1e18f);
    GXInitLightDir(&light, 0.0f, 0.0f, 1.0f);
    GXInitLightAttn(&light, 1.0f, 0.0f, 0.0f, 0.1f, 0.0f, 0.0f);
    GXLoadLightObjImm(&light, 0x80);
  } else if (low & WIIFLAG_SPECULAR) {
    const Math::Vector4 rim = ReadVector4(pipe.rimLightColor, 4);
    Math::Vector down;
    Math::Mul(down, Math::Vector(0.0f, -1.0f, 0.0f), static_cast<const Math::Matrix33&>(inv));
    GXLightObj light;
    InitSpecular(light, down, Clamped(rim.x * s, rim.y * s, rim.z * s, rim.w * s));
    GXLoadLightObjImm(&light, 0x80);
  }
  if (high & WIIFLAG_HIGH_PROJECTED) {
    if (const Viewport* refl = ReflectionViewport(*r)) {
      // Clip space to texture space: x and y halved and moved by a half,
      // y flipped.
      Math::Matrix43 view;
      r->ComputeViewMatrix(view, *refl);
      Mtx44 proj;
      refl->GetProjectionMatrix().ToMtx44(proj);
      Mtx tex;
      for (int row = 0; row < 3; ++row) {
        const float* pr = row == 2 ? proj[3] : proj[row];
        const float sign = row == 1 ? -0.5f : 0.5f;
        for (int col = 0; col < 4; ++col) {
          const float v = pr[0] * view.v[0][col] + pr[1] * view.v[1][col] + pr[2] * view.v[2][col] +
                          (col == 3 ? pr[3] : 0.0f);
          const float w = proj[3][0] * view.v[0][col] + proj[3][1] * view.v[1][col] + proj[3][2] * view.v[2][col] +
                          (col == 3 ? proj[3][3] : 0.0f);
          tex[row][col] = row == 2 ? w : sign * v + 0.5f * w;
        }
      }
      PipeCache::LoadTexMtx(tex, GX_TEXMTX0, GX_MTX3x4);
    }
  }
}

}  // namespace

// --- The generic shader's draw ----------------------------------------------------------
//
// The draw loop of a generic shader lives with the state ops it applies, so
// that the apply of a plain run's renderables is written into it.

namespace {
SkinDrawFunction gSkinDraw = nullptr;
}  // namespace

void SetSkinDrawFunction(SkinDrawFunction f) { gSkinDraw = f; }

namespace {

// The renderables of a run lie anywhere in memory and are drawn in the
// order of their sort: the part of a renderable a draw reads (its leading
// fields, up to the end of its matrix cache) is fetched eight draws ahead;
// the world matrix, scene reference and geometry fields it points at four
// ahead, once that has arrived; the geometry's vertex-buffer table two
// ahead. Each hop is given about two draws: enough when the lines come from
// memory rather than the shared cache, on a busy machine. Written to be
// inlined: a call holding only prefetches and loads would be dropped.
inline __attribute__((always_inline)) void PrefetchAhead(Renderable* const* renderables, int i, int count) {
  constexpr int kAhead = 8, kChase = 4, kBuffers = 2;
  if (i + kAhead < count) {
    const Renderable* ahead = renderables[i + kAhead];
    const char* p = reinterpret_cast<const char*>(ahead);
    const char* end = reinterpret_cast<const char*>(&ahead->drawMatrices + 1);
    for (; p < end; p += 64) __builtin_prefetch(p);
    __builtin_prefetch(end - 1);
  }
  if (i + kChase < count) {
    const Renderable* next = renderables[i + kChase];
    __builtin_prefetch(next->xform);
    __builtin_prefetch(reinterpret_cast<const char*>(next->xform) + 47);
    __builtin_prefetch(next->sceneRef);
    const Geometry* g = next->geom;
    __builtin_prefetch(&g->material);
    __builtin_prefetch(&g->indexInfo);
    __builtin_prefetch(&g->wiiGeomStateOp);
  }
  if (i + kBuffers < count) {
    const Geometry* g = renderables[i + kBuffers]->geom;
    __builtin_prefetch(g->vertexBuffers);
    __builtin_prefetch(g->indexInfo.indexBuffer.handle.displayList);
  }
}

}  // namespace

void GenericShader::Render(const Effect* effect, u8 index, Renderable** renderables, int count, Viewport* viewport) {
  shaderOps.ApplyShader(shaderParams, shaderParamOffsets, shaderParamCount);
  RenderState::Flush();
  const RenderMode* refMode = effect->GetRenderMode(index);
  if (refMode) {
    refMode->ApplyRenderStates();
    RenderState::Flush();
  }
  int counts[EXPOSURE_COUNT];
  const u16* offsets[EXPOSURE_COUNT];
  for (int x = 0; x < EXPOSURE_COUNT; ++x) {
    counts[x] = effect->GetParamCount(x, index);
    offsets[x] = effect->GetParamOffsets(x, index);
  }
  rendOps.MutableInit();
  const StateOpTable::RenderableRun run =
      rendOps.PrepareRenderables(offsets[EXPOSURE_RENDERABLE], counts[EXPOSURE_RENDERABLE]);
  const bool plain = run.plain && viewport;
  const StateOpTable::GeometryRun geometries =
      geomOps.PrepareGeometries(offsets[EXPOSURE_GEOMETRY], counts[EXPOSURE_GEOMETRY]);

  const Geometry* lastGeometry = nullptr;
  const Material* lastMaterial = nullptr;
  const RenderMode* lastRenderMode = nullptr;
  bool skinned = false;  // the last geometry's draw is the skinned one
  for (int i = 0; i < count; ++i) {
    PrefetchAhead(renderables, i, count);
    Renderable* r = renderables[i];
    Geometry* g = r->geom;
    if (g != lastGeometry) {
      const auto* geoRec = reinterpret_cast<const World::Wii_GeometryStateOp*>(g->wiiGeomStateOp);
      skinned = geoRec && geoRec->posMtx && gSkinDraw;
      const Material* m = g->material;
      if (m != lastMaterial) {
        if (m->renderMode != lastRenderMode) {
          // The previous material's states are taken back before the next
          // draw, whether or not this material has states of its own.
          if (lastRenderMode) RenderState::EndRenderMode();
          if (m->renderMode) m->renderMode->ApplyRenderStates();
          if (lastRenderMode || m->renderMode) RenderState::Flush();
          lastRenderMode = m->renderMode;
        }
        materialOps.ApplyMaterial(m->paramData, offsets[EXPOSURE_MATERIAL], counts[EXPOSURE_MATERIAL], viewport);
        lastMaterial = m;
      }
      if (geometries.roles || geometries.lines)
        geomOps.ApplyGeometry(geometries, g->paramData, offsets[EXPOSURE_GEOMETRY], counts[EXPOSURE_GEOMETRY], g);
      lastGeometry = g;
    }
    if (plain)
      ApplyRenderableIn<true>(run, r->paramData, offsets[EXPOSURE_RENDERABLE], counts[EXPOSURE_RENDERABLE], r,
                              viewport);
    else
      rendOps.ApplyRenderable(r->paramData, offsets[EXPOSURE_RENDERABLE], counts[EXPOSURE_RENDERABLE], r, viewport,
                              shaderOps);
    const RenderMode* inst = r->instRenderMode;
    if (inst) {
      inst->ApplyRenderStates();
      RenderState::Flush();
    }
    if (skinned) {
      gSkinDraw(g, r, viewport, shaderOps);
      // The skinned draw loads matrices of its own.
      PipeCache::Invalidate();
    } else if (const u8* list = g->indexInfo.indexBuffer.handle.displayList) {
      GXCallDisplayList(list, g->indexInfo.indexBuffer.handle.GetSize());
    }
    if (inst) {
      RenderState::EndRenderMode();
      RenderState::Flush();
    }
  }
  if (lastRenderMode) RenderState::EndRenderMode();
  if (refMode) RenderState::EndRenderMode();
  StateOpTable::ApplyEndShader();
}

}  // namespace Graphics

namespace World {

Wii_GeometryStateOp::Wii_GeometryStateOp(int stride, int posOffs, int posType, int posFrac, int nrmOffs, int nrmType,
                                         int colOffs, int colType, int uv0Offs, int uv0Type, int uv0Frac, int uv1Offs,
                                         int uv1Type, int uv1Frac) {
  std::memset(this, 0xFF, sizeof *this);
  header.type = Graphics::STATEOP_WII_GEOMETRY;
  header.pad = 0;
  header.size = sizeof *this;
  auto channel = [stride](Graphics::ChannelInfo& c, int offset, int type, int frac, int components) {
    c = Graphics::ChannelInfo{static_cast<u8>(type),   static_cast<u8>(frac),   0, static_cast<u8>(components), 3,
                              static_cast<u8>(offset), static_cast<u8>(stride), 0xFF};
  };
  channel(pos, posOffs, posType, posFrac, GX_POS_XYZ);
  if (nrmOffs != -1) channel(norm, nrmOffs, nrmType, 0, GX_NRM_XYZ);
  if (colOffs != -1) channel(color, colOffs, colType, 0, GX_CLR_RGBA);
  if (uv0Offs != -1) channel(uv[0], uv0Offs, uv0Type, uv0Frac, GX_TEX_ST);
  if (uv1Offs != -1) channel(uv[1], uv1Offs, uv1Type, uv1Frac, GX_TEX_ST);
  posMtx = 0;
  texMtxCount = 0;
}

}  // namespace World
