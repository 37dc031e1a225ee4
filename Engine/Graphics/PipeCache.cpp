/*
 * Forgets the recorded pipe state, and brings the vertex descriptors to a known state so that a
 * layout change sends only differences.
 */
#include "Engine/Graphics/PipeCache.h"

#include <bit>

namespace Graphics::PipeCache {

namespace Detail {
Sent gSent{};
}  // namespace Detail

using namespace Detail;

namespace {

constexpr u32 kAllAttrs = (1u << GX_VA_MAX_ATTR) - 1;

}  // namespace

void Invalidate() {
  // Only the known bits are cleared; the stale values stay but are not compared while their bit is
  // 0.
  gSent.posKnown = gSent.nrmKnown = gSent.texKnown = gSent.postKnown = 0;
  gSent.ctrlKnown = gSent.ambKnown = gSent.matKnown = gSent.kColorKnown = 0;
  ++gSent.channelEpoch;
  ++gSent.layoutEpoch;
  gSent.descKnown = gSent.descUsed = gSent.fmtKnown = gSent.arrayKnown = 0;
}

void LoadNrmMtx(const Mtx m, u32 id) {
  f32 n[3][3];
  for (int r = 0; r < 3; ++r)
    for (int c = 0; c < 3; ++c) n[r][c] = m[r][c];
  LoadNrmMtx33(n, id);
}

void KnowVtxDesc() {
  if (gSent.descKnown == kAllAttrs) return;
  GXClearVtxDesc();
  ++gSent.layoutEpoch;
  for (u32 attr = 0; attr < GX_VA_MAX_ATTR; ++attr) gSent.desc[attr] = (attr << 8) | GX_NONE;
  gSent.descKnown = kAllAttrs;
  gSent.descUsed = 0;
}

void DropVtxDescs(u32 keep) {
  // Each round takes the lowest set bit and clears it: 0b1010 drops attribute 1, then 3.
  for (u32 drop = gSent.descUsed & ~keep; drop != 0; drop &= drop - 1)
    SetVtxDesc(static_cast<GXAttr>(std::countr_zero(drop)), GX_NONE);
}

}  // namespace Graphics::PipeCache
