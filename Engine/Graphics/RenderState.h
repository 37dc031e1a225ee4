// The pipe's fixed-function state as numbered render states with one 32-bit
// value each. Changes are requested with a priority, collected as pending
// deltas and sent to the pipe at the next flush only when a value really
// changes, related states (depth, blending, alpha test, writes) as one pipe
// call per group. A render mode is a short list of deltas applied around
// the geometry that uses it and taken back afterwards.
//
//   Graphics::RenderState::BeginRenderMode();
//   Graphics::RenderState::SetStateInt(Graphics::RS_ZWRITE, 10, 0);
//   Graphics::RenderState::Flush();          // depth writes off
//   ... draw ...
//   Graphics::RenderState::EndRenderMode();
//   Graphics::RenderState::Flush();          // the earlier value is back
#pragma once

#include "Engine/Graphics/Node.h"
#include "Platform/BigEndian.h"
#include "Platform/Types.h"

namespace World {
struct RenderModeAsset;
}

namespace Graphics {

enum RenderStateID : u16 {
  RS_ZWRITE = 0, RS_ALPHATEST, RS_ALPHABLEND, RS_SRCBLEND, RS_DSTBLEND, RS_CULL, RS_ALPHACMP, RS_ALPHAREF,
  RS_ZENABLE, RS_DITHER, RS_STENCIL, RS_POINTSPRITE, RS_MULTISAMPLEAA, RS_PATCHEDGESTYLE, RS_SCISSOR, RS_AALINE,
  RS_ADAPTIVETESS, RS_TWOSIDEDSTENCIL, RS_SRGBWRITE, RS_SEPALPHABLEND, RS_CLIPPLANE, RS_COLORWRITE0,
  RS_COLORWRITE1, RS_COLORWRITE2, RS_COLORWRITE3, RS_FILL, RS_ZCMP, RS_STENCILFAIL, RS_STENCILZFAIL,
  RS_STENCILPASS, RS_STENCILCMP, RS_BLENDOP, RS_POSITIONDEGREE, RS_NORMALDEGREE, RS_CCW_STENCILFAIL,
  RS_CCW_STENCILZFAIL, RS_CCW_STENCILPASS, RS_CCW_STENCILCMP, RS_SRCBLENDALPHA, RS_DSTBLENDALPHA,
  RS_BLENDOPALPHA, RS_STENCILREF, RS_STENCILMASK, RS_STENCILWRITEMASK, RS_MULTISAMPLEMASK, RS_BLENDFACTOR,
  RS_POINTSIZE, RS_POINTSIZE_MIN, RS_POINTSIZE_MAX, RS_SLOPEDEPTHBIAS, RS_MINTESSLEVEL, RS_MAXTESSLEVEL,
  RS_ADAPTIVETESS_X, RS_ADAPTIVETESS_Y, RS_ADAPTIVETESS_Z, RS_ADAPTIVETESS_W, RS_DEPTHBIAS,
  RS_WRAP0 = 57, RS_WRAP15 = 72, RS_VIEWPORT = 73, RS_PRECISEBLEND0 = 74, RS_PRECISEBLEND3 = 77,
  RS_HALFPIXELOFFSET = 78, RS_ALPHATOMASK, RS_ALPHATOMASKOFFSETS, RS_GUARDBAND_X, RS_GUARDBAND_Y,
  RS_HISTENCILENABLE, RS_HISTENCILWRITE, RS_HISTENCILCMP, RS_HISTENCILREF, RS_CCW_STENCILREF,
  RS_CCW_STENCILMASK, RS_CCW_STENCILWRITEMASK, RS_TESS, RS_LINEWIDTH = 91,
  MAX_RS = 92,
};

enum RenderStateBlend : u32 {
  RSV_BLEND_ZERO = 0, RSV_BLEND_ONE, RSV_BLEND_SRCCOLOR, RSV_BLEND_INVSRCCOLOR, RSV_BLEND_SRCALPHA,
  RSV_BLEND_INVSRCALPHA, RSV_BLEND_DESTCOLOR, RSV_BLEND_INVDESTCOLOR, RSV_BLEND_DESTALPHA, RSV_BLEND_INVDESTALPHA,
  RSV_BLEND_BLENDFACTOR, RSV_BLEND_INVBLENDFACTOR, RSV_BLEND_SRCALPHASAT, RSV_BLEND_CONSTANTALPHA,
  RSV_BLEND_INVCONSTANTALPHA,
  MIN_RSV_BLEND = 0, MAX_RSV_BLEND = 14,
};

class RenderState {
 public:
  struct StateNode {
    s16 dirtyIndex;  // -2 unsupported, -1 nothing pending, else the pending delta
    u16 priority;
    u32 value;
  };
  struct StateDelta {
    u16 id;
    u16 priority;
    u32 value;
  };
  static_assert(sizeof(StateDelta) == 8);
  struct RenderStateIDIntPair {
    RenderStateID id;
    u32 value;
  };

  static constexpr int kStackSize = 372;
  static constexpr u16 kMarker = 0xFFFF;

  // A request; ignored for an unsupported state or a priority below the
  // current (or pending) one. The trailing arguments are unused.
  static void SetStateInt(RenderStateID id, u16 priority, u32 value, int = 0, int = 0);
  static void BeginRenderMode();
  static void EndRenderMode();
  // Saves a delta on the stack; false (with a report) when the stack is full.
  static bool PushValueI(u16 id, u32 value, u16 priority);
  static void Flush();
  static void SetStateImmediate(int* device, RenderStateID id, u32 value);
  static void SetDefaults(const RenderStateIDIntPair* list, int size, bool forceApply);
  static void InvalidateCache(bool = false);
  static void SetMacro_AlphaBlendTransparent(bool enableDepthWrite);
  static void SetMacro_AlphaBlendDefault();
  static void WiiSetDefaultStates(bool partial);
  static void WiiResetLineWidth();

  // The render start-up: every state unsupported, the live ones made live,
  // the defaults applied.
  static void Startup();
  static u32 GetValue(RenderStateID id) { return stateNodes[id].value; }
  static bool IsSupported(RenderStateID id) { return stateNodes[id].dirtyIndex != -2; }

  static StateNode stateNodes[MAX_RS];
  static u32 stateDefaults[MAX_RS];
  static StateDelta stateDeltas[MAX_RS];
  static int stateDeltaSize;
  static StateDelta stateStack[kStackSize];
  static int stateStackSize;
  static u32 dirtyFlags;
};

// The layer of a render mode; it orders render entries through the
// material depot's buckets.
enum SpaceLayer : s32 {
  SPACE_LAYER_INVALID = -1,
  SPACE_LAYER_SKYDOME = 0,
  SPACE_LAYER_BACKDROP = 1,
  SPACE_LAYER_OCCLUDE = 2,
  SPACE_LAYER_OPAQUE = 3,
  SPACE_LAYER_DECAL = 4,
  SPACE_LAYER_TRANSPARENT = 5,
  SPACE_LAYER_SCREEN_FX = 6,
  SPACE_LAYER_UI = 7,
  MAX_SPACE_LAYER = 8,
};

class RenderMode : public Node {
 public:
  RenderMode() : Node(T_RenderMode) {}
  void Create(SpaceLayer layer, int order, const RenderState::StateDelta* states, int count);
  // The same from a render-mode asset of size bytes: its records are
  // copied into deltas (room for the asset's count) in host order. Refused,
  // with a report naming the asset, when the records do not fit the size, a
  // record names a state this renderer does not have, or the layer is
  // unknown; nothing is changed then.
  bool CreateFromAsset(const World::RenderModeAsset* asset, u32 size, RenderState::StateDelta* deltas,
                       const char* name);
  // Begins a render mode and requests every delta with its own priority.
  void ApplyRenderStates() const;

  SpaceLayer spaceLayer = SPACE_LAYER_INVALID;
  s32 sortOrder = 0;
  const RenderState::StateDelta* renderStates = nullptr;
  s32 renderStateCount = 0;
};

}  // namespace Graphics

namespace World {

// The commonest states in six bytes.
struct RenderMode2_Raw {
  u8 rs_ALPHABLEND, rs_SRCBLEND, rs_DSTBLEND, rs_SEPALPHABLEND, rs_SRCBLENDALPHA, rs_DSTBLENDALPHA, rs_ALPHAREF,
      rs_ALPHATEST, rs_COLORWRITE0, rs_ZENABLE, rs_ZWRITE, rs_CULL, rs_WIREFRAME, rs_LINEWIDTH;
};
struct RenderMode2 {
  u8 blend;       // source factor low nibble, destination high
  u8 alphaBlend;  // the same for alpha
  u8 alphaRef;    // 0: no alpha test
  u8 zcolorMask;  // bits 0-3 colour writes, 4 depth test, 5 depth writes
  u8 cull;
  u8 lineWidth;   // 0: not wireframe
  static RenderMode2 FromRaw(const RenderMode2_Raw& raw);
};

}  // namespace World
