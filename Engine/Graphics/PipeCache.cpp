#include "Engine/Graphics/PipeCache.h"

#include <bit>

namespace Graphics::PipeCache {

namespace Detail {
Sent gSent{};
}  // namespace Detail

using namespace Detail;

namespace {

constexpr u32 kAllAttrs = (1u << GX_VA_MAX_ATTR) - 1;

// Whether `slot` of `values` is known to hold the 12 floats of m; when
// not, it takes them (answering true: send).
bool MatrixChanged(f32 (*values)[3][4], u32& known, u32 slot, const Mtx m) {
  if ((known >> slot & 1u) && SameBits<12>(&values[slot][0][0], &m[0][0])) return false;
  std::memcpy(values[slot], m, sizeof values[slot]);
  known |= 1u << slot;
  return true;
}

}  // namespace

void Invalidate() {
  gSent.posKnown = gSent.nrmKnown = gSent.texKnown = gSent.postKnown = 0;
  gSent.ctrlKnown = gSent.ambKnown = gSent.matKnown = gSent.kColorKnown = 0;
  ++gSent.channelEpoch;
  ++gSent.layoutEpoch;
  gSent.descKnown = gSent.descUsed = gSent.fmtKnown = gSent.arrayKnown = 0;
}

void LoadPosMtx(const Mtx m, u32 id) {
  if (id % 3 == 0 && id <= GX_PNMTX9 && !MatrixChanged(gSent.pos, gSent.posKnown, id / 3, m)) return;
  GXLoadPosMtxImm(m, id);
}

void LoadNrmMtx(const Mtx m, u32 id) {
  f32 n[3][3];
  for (int r = 0; r < 3; ++r)
    for (int c = 0; c < 3; ++c) n[r][c] = m[r][c];
  LoadNrmMtx33(n, id);
}

void LoadTexMtx(const Mtx m, u32 id, GXTexMtxType type) {
  if (id >= GX_TEXMTX0 && id <= GX_TEXMTX9 && (id - GX_TEXMTX0) % 3 == 0) {
    const u32 slot = (id - GX_TEXMTX0) / 3;
    const bool sameType = (gSent.texKnown >> slot & 1u) && gSent.texType[slot] == static_cast<u32>(type);
    const bool changed = MatrixChanged(gSent.tex, gSent.texKnown, slot, m);
    gSent.texType[slot] = type;
    if (!changed && sameType) return;
  } else if (id >= GX_PTTEXMTX0 && id <= GX_PTTEXMTX19 && (id - GX_PTTEXMTX0) % 3 == 0) {
    // A post-transform matrix has no type of its own.
    if (!MatrixChanged(gSent.post, gSent.postKnown, (id - GX_PTTEXMTX0) / 3, m)) return;
  }
  GXLoadTexMtxImm(m, id, type);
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
  for (u32 drop = gSent.descUsed & ~keep; drop != 0; drop &= drop - 1)
    SetVtxDesc(static_cast<GXAttr>(std::countr_zero(drop)), GX_NONE);
}

}  // namespace Graphics::PipeCache
