/*
 * Keeps a record of the pipe's render states so that changes can be collected, weighed by
 * priority, undone and sent together. SetStateInt queues a delta and saves the value it replaces,
 * EndRenderMode queues the saved values back, and Flush sends what really differs. States that
 * share GX calls mark a bit and go out in EndApplyState; the others act in ApplyState.
 * SetDefaults, SetStateImmediate and InvalidateCache skip the queue. Render modes are lists of
 * deltas read from assets, and Startup must have marked the supported states before any of this
 * works.
 */
#include "Engine/Graphics/RenderState.h"

#include "Engine/Graphics/PipeCache.h"
#include "Engine/System/Module.h"
#include "Engine/World/Assets/MaterialAsset.h"
#include "Platform/GX/GX.h"
#include "Platform/OS/OS.h"

#include <bit>
#include <cstring>
#include <iterator>

namespace Graphics {

// dirtyIndex is -2 for a state that is not supported, -1 for one with no pending change, and
// otherwise the state's place in stateDeltas. A state has at most one pending delta, so MAX_RS
// entries are enough.
RenderState::StateNode RenderState::stateNodes[MAX_RS];
u32 RenderState::stateDefaults[MAX_RS];
RenderState::StateDelta RenderState::stateDeltas[MAX_RS];
int RenderState::stateDeltaSize = 0;
RenderState::StateDelta RenderState::stateStack[kStackSize];
int RenderState::stateStackSize = 0;
u32 RenderState::dirtyFlags = 0;

namespace {

constexpr u32 kAllGroups = 0xFFFFFFFFu;
// Each mask joins the GroupBit bits whose states go out together in EndApplyState; a new grouped
// state needs its bit in both places.
constexpr u32 kDepthGroup = 0x7, kBlendGroup = 0x38, kAlphaTestGroup = 0x1C0, kWriteGroup = 0x1E00;

// The dirty-group bit of each state; 0 for the states that act at once.
u32 GroupBit(u16 id) {
  switch (id) {
    case RS_ZENABLE: return 0x1;
    case RS_ZCMP: return 0x2;
    case RS_ZWRITE: return 0x4;
    case RS_ALPHABLEND: return 0x8;
    case RS_SRCBLEND: return 0x10;
    case RS_DSTBLEND: return 0x20;
    case RS_ALPHATEST: return 0x40;
    case RS_ALPHACMP: return 0x80;
    case RS_ALPHAREF: return 0x100;
    case RS_COLORWRITE0: return 0x200;
    case RS_SRCBLENDALPHA: return 0x400;
    case RS_DSTBLENDALPHA: return 0x800;
    case RS_SEPALPHABLEND: return 0x1000;
    case RS_CULL:
    case RS_SCISSOR:
    case RS_POINTSIZE:
    case RS_LINEWIDTH:
    case RS_DEPTHBIAS:
    case RS_DITHER:
      return 0;
    default:
      return kAllGroups;
  }
}

// The live states and their start-up values.
const RenderState::RenderStateIDIntPair kIntDefaults[] = {
    {RS_ZENABLE, 1},       {RS_ZCMP, GX_LEQUAL},      {RS_ZWRITE, 1},         {RS_ALPHABLEND, GX_BM_BLEND},
    {RS_SRCBLEND, RSV_BLEND_ONE}, {RS_DSTBLEND, RSV_BLEND_ZERO}, {RS_ALPHATEST, 0}, {RS_ALPHACMP, GX_GEQUAL},
    {RS_ALPHAREF, 1},      {RS_COLORWRITE0, 15},      {RS_SEPALPHABLEND, 1},  {RS_SRCBLENDALPHA, RSV_BLEND_ONE},
    {RS_DSTBLENDALPHA, RSV_BLEND_ZERO}, {RS_CULL, GX_CULL_FRONT}, {RS_SCISSOR, 0},
};
const RenderState::RenderStateIDIntPair kFloatDefaults[] = {
    {RS_POINTSIZE, std::bit_cast<u32>(1.0f)},
    {RS_LINEWIDTH, std::bit_cast<u32>(1.0f)},
    {RS_DEPTHBIAS, std::bit_cast<u32>(0.0f)},
};

GXBlendFactor BlendFactor(u32 v) {
  switch (v) {
    case RSV_BLEND_ONE: return GX_BL_ONE;
    // GX has one code for both names: as a source factor it means the destination's colour, as a
    // destination factor the source's.
    case RSV_BLEND_SRCCOLOR:
    case RSV_BLEND_DESTCOLOR: return GX_BL_SRCCLR;
    case RSV_BLEND_INVSRCCOLOR:
    case RSV_BLEND_INVDESTCOLOR: return GX_BL_INVSRCCLR;
    case RSV_BLEND_SRCALPHA: return GX_BL_SRCALPHA;
    case RSV_BLEND_INVSRCALPHA: return GX_BL_INVSRCALPHA;
    case RSV_BLEND_DESTALPHA: return GX_BL_DSTALPHA;
    case RSV_BLEND_INVDESTALPHA: return GX_BL_INVDSTALPHA;
    default: return GX_BL_ZERO;
  }
}

// GX counts widths in sixths of a pixel, held in a byte: 1.0 becomes 6, while 50.0 would be 300
// and is held at 255.
u8 SixthsOfAPixel(u32 bits) {
  const float v = 6.0f * std::bit_cast<float>(bits);
  return static_cast<u8>(v < 255.0f ? v : 255.0f);
}

u32 Value(RenderStateID id) { return RenderState::stateNodes[id].value; }

// One state's change: its group is marked; a state with an action of its
// own acts at once.
void ApplyState(u16 id) {
  const u32 group = GroupBit(id);
  RenderState::dirtyFlags |= group;
  // Grouped states stop here; until EndApplyState runs, the pipe still has their old values.
  if (group != 0) return;
  const u32 v = RenderState::stateNodes[id].value;
  switch (id) {
    case RS_CULL:
      GXSetCullMode(static_cast<GXCullMode>(v));
      break;
    case RS_SCISSOR:
      // Zero means no scissoring, done by fitting the rectangle to the viewport. Any other value
      // leaves the rectangle as it was last set.
      if (v == 0) {
        f32 vp[6];
        GXGetViewportv(vp);
        GXSetScissor(static_cast<u32>(vp[0]), static_cast<u32>(vp[1]), static_cast<u32>(vp[2]),
                     static_cast<u32>(vp[3]));
      }
      break;
    case RS_POINTSIZE:
      GXSetPointSize(SixthsOfAPixel(v), GX_TO_ZERO);
      break;
    case RS_LINEWIDTH:
      GXSetLineWidth(SixthsOfAPixel(v), GX_TO_ONE);
      break;
    case RS_DEPTHBIAS:
      GXSetZScaleOffset(1.0f, std::bit_cast<float>(v));
      break;
    case RS_DITHER:
      GXSetDither(static_cast<GXBool>(v & 0xFF));
      break;
    default:
      break;
  }
}

// Each dirty group once.
void EndApplyState() {
  const u32 d = RenderState::dirtyFlags;
  if (d & kDepthGroup)
    GXSetZMode(static_cast<GXBool>(Value(RS_ZENABLE) & 0xFF), static_cast<GXCompare>(Value(RS_ZCMP)),
               static_cast<GXBool>(Value(RS_ZWRITE)));
  if (d & kBlendGroup)
    GXSetBlendMode(static_cast<GXBlendMode>(Value(RS_ALPHABLEND)), BlendFactor(Value(RS_SRCBLEND)),
                   BlendFactor(Value(RS_DSTBLEND)), GX_LO_NOOP);
  if (d & kAlphaTestGroup) {
    if (Value(RS_ALPHATEST)) {
      GXSetAlphaCompare(static_cast<GXCompare>(Value(RS_ALPHACMP)), static_cast<u8>(Value(RS_ALPHAREF)), GX_AOP_AND,
                        GX_ALWAYS, 0);
      // Depth has to be compared after texturing while the alpha test runs, or a pixel the test
      // rejects would already have written its depth. Without the test the earlier comparison
      // saves work.
      GXSetZCompLoc(GX_FALSE);
    } else {
      GXSetAlphaCompare(GX_ALWAYS, 0, GX_AOP_OR, GX_ALWAYS, 0);
      GXSetZCompLoc(GX_TRUE);
    }
  }
  if (d & kWriteGroup) {
    const u32 mask = Value(RS_COLORWRITE0);
    GXSetColorUpdate(static_cast<GXBool>(mask & 1));
    if (mask & 8) {
      const bool separate = Value(RS_SEPALPHABLEND) != 0;
      const bool srcZero = Value(RS_SRCBLENDALPHA) == RSV_BLEND_ZERO;
      // Zero times source plus one times destination leaves alpha as it is, so alpha writes are
      // simply turned off. With a zero source and any other destination factor, a constant 0 is
      // written instead.
      if (separate && srcZero && Value(RS_DSTBLENDALPHA) == RSV_BLEND_ONE) {
        GXSetAlphaUpdate(GX_FALSE);
      } else if (separate && srcZero) {
        GXSetAlphaUpdate(GX_TRUE);
        GXSetDstAlpha(GX_TRUE, 0);
      } else {
        GXSetAlphaUpdate(GX_TRUE);
        GXSetDstAlpha(GX_FALSE, 0);
      }
    } else {
      GXSetAlphaUpdate(GX_FALSE);
    }
  }
  RenderState::dirtyFlags = 0;
}

void ApplyImmediate(RenderStateID id, u32 value) {
  RenderState::stateNodes[id].value = value;
  ApplyState(id);
}

class RenderStateModule : public System::Module {
 public:
  RenderStateModule() { events.stage[0] = EventBit(EventType::RenderStartup); }
  const System::RelativePriority* GetPriority(int& count) const override {
    static System::RelativePriority rel[1];
    rel[0] = {System::PRIORITY_AFTER, System::ModuleRegistrator::Find("Graphics::SceneGraphModule"),
              EventBit(EventType::RenderStartup)};
    count = 1;
    return rel;
  }
  void RenderStartup(int) override { RenderState::Startup(); }
};

RenderStateModule renderStateModule;
System::ModuleRegistrator renderStateModuleReg(&renderStateModule, "Graphics::RenderStateModule");

}  // namespace

bool RenderState::PushValueI(u16 id, u32 value, u16 priority) {
  if (stateStackSize >= kStackSize) {
    OSReport("RenderState: the state stack is full (%d); a saved value is lost\n", kStackSize);
    return false;
  }
  stateStack[stateStackSize++] = StateDelta{id, priority, value};
  return true;
}

// A request weaker than the value in force or pending is ignored, and an equal one wins. With the
// live priority at 0, a 5 is queued, a 3 after it is dropped and another 5 replaces the first.
// Each replaced value goes on the stack with its priority for EndRenderMode.
void RenderState::SetStateInt(RenderStateID id, u16 priority, u32 value, int, int) {
  if (id >= MAX_RS) return;
  StateNode& node = stateNodes[id];
  if (node.dirtyIndex == -2) return;
  if (node.dirtyIndex == -1) {
    if (priority < node.priority) return;
    PushValueI(id, node.value, node.priority);
    node.dirtyIndex = static_cast<s16>(stateDeltaSize);
    stateDeltas[stateDeltaSize++] = StateDelta{id, priority, value};
    return;
  }
  StateDelta& delta = stateDeltas[node.dirtyIndex];
  if (priority < delta.priority) return;
  PushValueI(id, delta.value, delta.priority);
  delta.value = value;
}

void RenderState::BeginRenderMode() { PushValueI(kMarker, 0, 0); }

// Undoes back to the last marker, newest first, so the oldest saved value is queued last and
// stands: 1 replaced by 2 and then by 3 leaves 1 and 2 on the stack, and popping 2 then 1 ends at
// 1.
void RenderState::EndRenderMode() {
  while (stateStackSize > 0) {
    const StateDelta e = stateStack[--stateStackSize];
    if (e.id == kMarker) return;
    if (e.id >= MAX_RS) continue;
    StateNode& node = stateNodes[e.id];
    if (node.dirtyIndex >= 0) {
      stateDeltas[node.dirtyIndex] = e;
    } else if (node.dirtyIndex == -1) {
      // The mode's change was already flushed, so the old value needs a new delta of its own.
      node.dirtyIndex = static_cast<s16>(stateDeltaSize);
      stateDeltas[stateDeltaSize++] = e;
    }
  }
}

void RenderState::Flush() {
  if (stateDeltaSize == 0) return;
  dirtyFlags = 0;
  for (int i = 0; i < stateDeltaSize; ++i) {
    const StateDelta& d = stateDeltas[i];
    StateNode& node = stateNodes[d.id];
    node.dirtyIndex = -1;
    // A state changed and restored before the flush costs no pipe call, but its priority is still
    // recorded for the next SetStateInt.
    if (d.value != node.value) {
      node.value = d.value;
      ApplyState(d.id);
    }
    node.priority = d.priority;
  }
  stateDeltaSize = 0;
  EndApplyState();
}

// A delta already pending for the state is not cancelled: the next Flush still applies it over
// this value.
void RenderState::SetStateImmediate(int*, RenderStateID id, u32 value) {
  if (id >= MAX_RS) return;
  ApplyImmediate(id, value);
  EndApplyState();
}

// The list becomes both the live values and what InvalidateCache returns to. Without forceApply,
// an entry equal to the stored default is skipped even if the live value differs.
void RenderState::SetDefaults(const RenderStateIDIntPair* list, int size, bool forceApply) {
  dirtyFlags = 0;
  for (int i = 0; i < size; ++i) {
    const RenderStateID id = list[i].id;
    if (!IsSupported(id) || (!forceApply && stateDefaults[id] == list[i].value)) continue;
    stateDefaults[id] = list[i].value;
    stateNodes[id].priority = 0;
    ApplyImmediate(id, list[i].value);
  }
  EndApplyState();
}

// Sends the default of every supported state whatever the record says, which brings pipe and
// record back together after direct GX calls. Pending deltas and saved values are thrown away, so
// a render mode open at this point can no longer be undone.
void RenderState::InvalidateCache(bool) {
  dirtyFlags = 0;
  for (int id = 0; id < MAX_RS; ++id) {
    StateNode& node = stateNodes[id];
    if (node.dirtyIndex == -2) continue;
    node.dirtyIndex = -1;
    node.priority = 0;
    ApplyImmediate(static_cast<RenderStateID>(id), stateDefaults[id]);
  }
  stateDeltaSize = 0;
  stateStackSize = 0;
  EndApplyState();
}

// The separate alpha factors, zero and one, make EndApplyState switch alpha writes off, so the
// frame buffer's alpha survives transparent drawing.
void RenderState::SetMacro_AlphaBlendTransparent(bool enableDepthWrite) {
  static const RenderStateIDIntPair kStates[] = {
      {RS_ZWRITE, 0},          {RS_SRCBLEND, RSV_BLEND_SRCALPHA},      {RS_DSTBLEND, RSV_BLEND_INVSRCALPHA},
      {RS_ALPHABLEND, 1},      {RS_ALPHATEST, 1},                      {RS_SEPALPHABLEND, 1},
      {RS_SRCBLENDALPHA, RSV_BLEND_ZERO}, {RS_DSTBLENDALPHA, RSV_BLEND_ONE},
  };
  // Depth write is the first entry so that it can be stepped over; with enableDepthWrite the state
  // is then left as it stands, not turned on.
  const int skip = enableDepthWrite ? 1 : 0;
  // Pending deltas go first, or a later Flush would lay them over the values set here.
  Flush();
  SetDefaults(kStates + skip, static_cast<int>(std::size(kStates)) - skip, true);
}

void RenderState::SetMacro_AlphaBlendDefault() {
  static const RenderStateIDIntPair kStates[] = {
      {RS_ZWRITE, 1},      {RS_SRCBLEND, RSV_BLEND_ONE}, {RS_DSTBLEND, RSV_BLEND_ZERO},
      {RS_ALPHABLEND, 1},  {RS_ALPHATEST, 0},            {RS_SEPALPHABLEND, 1},
      {RS_SRCBLENDALPHA, RSV_BLEND_ONE}, {RS_DSTBLENDALPHA, RSV_BLEND_ZERO},
  };
  Flush();
  SetDefaults(kStates, static_cast<int>(std::size(kStates)), true);
}

// Sends the recorded width again, since direct calls such as those in WiiSetDefaultStates change
// the pipe without touching the record.
void RenderState::WiiResetLineWidth() {
  ApplyState(RS_LINEWIDTH);
  EndApplyState();
}

void RenderState::Startup() {
  for (int id = 0; id < MAX_RS; ++id) {
    stateNodes[id] = StateNode{-2, 0, 0};
    stateDefaults[id] = 0;
  }
  // Marking comes before SetDefaults, which skips unsupported states. RS_DITHER is in neither
  // list, so SetStateInt ignores it, while SetStateImmediate still reaches it.
  for (const RenderStateIDIntPair& p : kIntDefaults) stateNodes[p.id].dirtyIndex = -1;
  for (const RenderStateIDIntPair& p : kFloatDefaults) stateNodes[p.id].dirtyIndex = -1;
  stateDeltaSize = 0;
  stateStackSize = 0;
  SetDefaults(kIntDefaults, static_cast<int>(std::size(kIntDefaults)), true);
  SetDefaults(kFloatDefaults, static_cast<int>(std::size(kFloatDefaults)), true);
}

// Writes to GX directly and leaves stateNodes as they are, so record and pipe can differ
// afterwards: culling is set to back faces here, while the start-up default is front. A partial
// reset skips the first block.
void RenderState::WiiSetDefaultStates(bool partial) {
  // The render path's record of what the pipe holds no longer holds.
  PipeCache::Invalidate();
  Mtx identity;
  PSMTXIdentity(identity);
  if (!partial) {
    GXSetNumTexGens(1);
    GXClearVtxDesc();
    GXInvalidateVtxCache();
    GXSetLineWidth(6, GX_TO_ZERO);
    GXSetPointSize(6, GX_TO_ZERO);
    GXLoadPosMtxImm(identity, GX_PNMTX0);
    GXLoadNrmMtxImm(identity, GX_PNMTX0);
    GXLoadTexMtxImm(identity, GX_IDENTITY, GX_MTX3x4);
    GXLoadTexMtxImm(identity, GX_PTIDENTITY, GX_MTX3x4);
    GXSetCullMode(GX_CULL_BACK);
    GXSetNumChans(0);
    for (int s = 8; s < 16; ++s)
      GXSetTevOrder(static_cast<GXTevStageID>(s), GX_TEXCOORD_NULL, GX_TEXMAP_NULL, GX_COLOR_NULL);
    GXSetNumTevStages(1);
    GXSetAlphaCompare(GX_ALWAYS, 0, GX_AOP_AND, GX_ALWAYS, 0);
    for (int s = 0; s < 4; ++s) GXSetIndTexCoordScale(static_cast<GXIndTexStageID>(s), GX_ITS_1, GX_ITS_1);
    GXSetBlendMode(GX_BM_NONE, GX_BL_SRCALPHA, GX_BL_INVSRCALPHA, GX_LO_CLEAR);
    GXSetColorUpdate(GX_TRUE);
    GXSetAlphaUpdate(GX_TRUE);
    GXSetZMode(GX_TRUE, GX_LEQUAL, GX_TRUE);
    GXSetZCompLoc(GX_TRUE);
    GXSetDither(GX_TRUE);
    GXSetDstAlpha(GX_FALSE, 0);
    for (int s = 8; s < 16; ++s) {
      const GXTevStageID st = static_cast<GXTevStageID>(s);
      GXSetTevKColorSel(st, 6);
      GXSetTevKAlphaSel(st, 0);
      GXSetTevSwapMode(st, GX_TEV_SWAP0, GX_TEV_SWAP0);
      GXSetTevDirect(st);
    }
  }
  for (int i = 0; i < 8; ++i)
    GXSetTexCoordGen2(static_cast<GXTexCoordID>(i), GX_TG_MTX2x4, static_cast<GXTexGenSrc>(GX_TG_TEX0 + i),
                      GX_IDENTITY, GX_FALSE, GX_PTIDENTITY);
  GXEnableTexOffsets(GX_TEXCOORD0, GX_TRUE, GX_TRUE);
  GXSetCurrentMtx(GX_PNMTX0);
  GXSetCoPlanar(GX_FALSE);
  GXSetClipMode(GX_CLIP_ENABLE);
  GXSetChanCtrl(GX_ALPHA0, GX_FALSE, GX_SRC_REG, GX_SRC_REG, GX_LIGHT_NULL, GX_DF_NONE, GX_AF_NONE);
  GXSetChanCtrl(GX_ALPHA1, GX_FALSE, GX_SRC_REG, GX_SRC_REG, GX_LIGHT_NULL, GX_DF_NONE, GX_AF_NONE);
  GXSetChanAmbColor(GX_ALPHA0, GXColor{0, 0, 0, 0});
  GXSetChanAmbColor(GX_ALPHA1, GXColor{0, 0, 0, 0});
  GXSetChanMatColor(GX_ALPHA0, GXColor{255, 255, 255, 255});
  GXSetChanMatColor(GX_ALPHA1, GXColor{255, 255, 255, 255});
  GXInvalidateTexAll();
  for (int s = 0; s < 8; ++s) {
    const GXTevStageID st = static_cast<GXTevStageID>(s);
    GXSetTevOrder(st, static_cast<GXTexCoordID>(s), static_cast<GXTexMapID>(s), GX_COLOR0A0);
    GXSetTevKColorSel(st, 0);
    GXSetTevKAlphaSel(st, 0);
    GXSetTevSwapMode(st, GX_TEV_SWAP0, GX_TEV_SWAP0);
    GXSetTevDirect(st);
  }
  GXSetTevOp(GX_TEVSTAGE0, GX_REPLACE);
  GXSetZTexture(GX_ZT_DISABLE, GX_TF_I8, 0);
  GXSetTevSwapModeTable(GX_TEV_SWAP0, GX_CH_RED, GX_CH_GREEN, GX_CH_BLUE, GX_CH_ALPHA);
  GXSetTevSwapModeTable(GX_TEV_SWAP1, GX_CH_RED, GX_CH_RED, GX_CH_RED, GX_CH_ALPHA);
  GXSetTevSwapModeTable(GX_TEV_SWAP2, GX_CH_GREEN, GX_CH_GREEN, GX_CH_GREEN, GX_CH_ALPHA);
  GXSetTevSwapModeTable(GX_TEV_SWAP3, GX_CH_BLUE, GX_CH_BLUE, GX_CH_BLUE, GX_CH_ALPHA);
  GXSetNumIndStages(0);
  GXSetFog(GX_FOG_NONE, 0.0f, 1.0f, 0.1f, 1.0f, GXColor{0, 0, 0, 0});
  GXSetFogRangeAdj(GX_FALSE, 0, nullptr);
}

// --- Render modes -----------------------------------------------------------------

void RenderMode::Create(SpaceLayer layer, int order, const RenderState::StateDelta* states, int count) {
  spaceLayer = layer;
  sortOrder = order;
  // The array is kept by pointer, not copied, and must live as long as the mode.
  renderStates = states;
  renderStateCount = count;
}

// All checks come before the first write, so a refused asset leaves the mode and deltas untouched.
// The caller's array needs room for renderStateCount entries and is then referred to by the mode.
bool RenderMode::CreateFromAsset(const World::RenderModeAsset* asset, u32 size, RenderState::StateDelta* deltas,
                                 const char* name) {
  if (!asset || size < sizeof(World::RenderModeAsset)) {
    OSReport("RenderMode %s: %u bytes hold no render-mode header\n", name, size);
    return false;
  }
  const u32 count = asset->renderStateCount;
  const u32 need = sizeof(World::RenderModeAsset) + sizeof(World::RenderStateDelta) * count;
  if (need > size) {
    OSReport("RenderMode %s: %u states need %u bytes, the asset has %u\n", name, count, need, size);
    return false;
  }
  if (asset->spaceLayer < SPACE_LAYER_INVALID || asset->spaceLayer >= MAX_SPACE_LAYER) {
    OSReport("RenderMode %s: unknown space layer %d\n", name, asset->spaceLayer);
    return false;
  }
  const auto* records = reinterpret_cast<const World::RenderStateDelta*>(asset + 1);
  for (u32 i = 0; i < count; ++i)
    if (static_cast<u16>(records[i].id) >= MAX_RS) {
      OSReport("RenderMode %s: record %u names state %u, there are %d\n", name, i,
               static_cast<unsigned>(static_cast<u16>(records[i].id)), static_cast<int>(MAX_RS));
      return false;
    }
  for (u32 i = 0; i < count; ++i) {
    // Four bytes, high byte first: 00 00 01 02 is 258.
    const u8* v = records[i].value;
    deltas[i] = RenderState::StateDelta{records[i].id, records[i].priority,
                                        static_cast<u32>(v[0]) << 24 | static_cast<u32>(v[1]) << 16 |
                                            static_cast<u32>(v[2]) << 8 | v[3]};
  }
  Create(static_cast<SpaceLayer>(asset->spaceLayer), asset->sortOrder, deltas, static_cast<int>(count));
  return true;
}

// Queues the states over a fresh marker; the pipe sees nothing of them before Flush, and each call
// needs an EndRenderMode to match.
void RenderMode::ApplyRenderStates() const {
  RenderState::BeginRenderMode();
  for (int i = 0; i < renderStateCount; ++i)
    RenderState::SetStateInt(static_cast<RenderStateID>(renderStates[i].id), renderStates[i].priority,
                             renderStates[i].value);
}

}  // namespace Graphics

namespace World {

RenderMode2 RenderMode2::FromRaw(const RenderMode2_Raw& raw) {
  RenderMode2 m{};
  if (raw.rs_ALPHABLEND) {
    // The source factor takes the low four bits and the destination the high four: 5 and 6 pack to
    // 0x65.
    m.blend = static_cast<u8>(raw.rs_SRCBLEND | raw.rs_DSTBLEND << 4);
    m.alphaBlend = raw.rs_SEPALPHABLEND ? static_cast<u8>(raw.rs_SRCBLENDALPHA | raw.rs_DSTBLENDALPHA << 4) : m.blend;
  } else {
    // No blending is packed as source 1 and destination 0, for colour and alpha alike.
    m.blend = m.alphaBlend = 1;
  }
  m.alphaRef = raw.rs_ALPHATEST ? raw.rs_ALPHAREF : 0;
  // Bits 0 to 3 are the write mask, 4 the depth test, 5 the depth write: 15, 1 and 0 give 31.
  m.zcolorMask = static_cast<u8>(raw.rs_COLORWRITE0 | raw.rs_ZENABLE << 4 | raw.rs_ZWRITE << 5);
  m.cull = raw.rs_CULL;
  m.lineWidth = raw.rs_WIREFRAME ? raw.rs_LINEWIDTH : 0;
  return m;
}

}  // namespace World
