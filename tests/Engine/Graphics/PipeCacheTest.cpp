// The render path's record of what it sent the pipe: whatever the order of
// settings, and whatever is changed behind it before an invalidation, the
// pipe ends in the state it would hold had every setting been sent, while
// far fewer calls reach it.
#include "Engine/Graphics/PipeCache.h"

#include "Platform/GX/GXHost.h"

#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <string>
#include <vector>

namespace PipeCacheTest {

using namespace Graphics;

// Small alphabets of values, so that the same one comes again often.
struct Draw {
  explicit Draw(u32 seed) : state(seed * 2654435761u + 1) {}
  u32 Below(u32 n) {
    state = state * 1664525u + 1013904223u;
    return (state >> 8) % n;
  }
  GXColor Color() { return GXColor{static_cast<u8>(Below(2) * 255), 0, static_cast<u8>(Below(2)), 255}; }
  void Matrix(Mtx m) {
    for (int r = 0; r < 3; ++r)
      for (int c = 0; c < 4; ++c) m[r][c] = r == c ? 1.0f : 0.0f;
    // 0 and -0 differ in their bits, and so must be sent.
    const u32 k = Below(4);
    m[0][3] = k == 0 ? 0.0f : k == 1 ? -0.0f : static_cast<f32>(k);
  }
  u32 state;
};

// One setting, sent through the cache or straight to the pipe.
using Setting = std::function<void(bool cached)>;

Setting RandomSetting(Draw& d) {
  const u32 kind = d.Below(11);
  switch (kind) {
    case 0: {
      Mtx m;
      d.Matrix(m);
      const u32 id = d.Below(2) * 3;
      return [=](bool cached) { cached ? PipeCache::LoadPosMtx(m, id) : GXLoadPosMtxImm(m, id); };
    }
    case 1: {
      Mtx m;
      d.Matrix(m);
      m[0][3] = 7.0f;  // outside the normal matrix: never compared
      m[1][1] = d.Below(2) ? -1.0f : 1.0f;
      return [=](bool cached) { cached ? PipeCache::LoadNrmMtx(m, GX_PNMTX0) : GXLoadNrmMtxImm(m, GX_PNMTX0); };
    }
    case 2: {
      Mtx m;
      d.Matrix(m);
      const u32 ids[] = {GX_TEXMTX0, GX_TEXMTX1, GX_PTTEXMTX0, GX_PTTEXMTX19};
      const u32 id = ids[d.Below(4)];
      const GXTexMtxType type = d.Below(2) ? GX_MTX2x4 : GX_MTX3x4;
      return [=](bool cached) { cached ? PipeCache::LoadTexMtx(m, id, type) : GXLoadTexMtxImm(m, id, type); };
    }
    case 3: {
      const GXChannelID ids[] = {GX_COLOR0, GX_ALPHA0, GX_COLOR0A0, GX_COLOR1A1, GX_ALPHA1};
      const GXChannelID chan = ids[d.Below(5)];
      const GXBool enable = static_cast<GXBool>(d.Below(2));
      const GXColorSrc src = d.Below(2) ? GX_SRC_VTX : GX_SRC_REG;
      const u32 mask = d.Below(2) * 3;
      return [=](bool cached) {
        cached ? PipeCache::SetChanCtrl(chan, enable, src, GX_SRC_REG, mask, GX_DF_CLAMP, GX_AF_SPOT)
               : GXSetChanCtrl(chan, enable, src, GX_SRC_REG, mask, GX_DF_CLAMP, GX_AF_SPOT);
      };
    }
    case 4:
    case 5: {
      const GXChannelID ids[] = {GX_COLOR0, GX_ALPHA0, GX_COLOR0A0, GX_COLOR1, GX_COLOR1A1};
      const GXChannelID chan = ids[d.Below(5)];
      const GXColor c = d.Color();
      if (kind == 4) return [=](bool cached) { cached ? PipeCache::SetChanMatColor(chan, c) : GXSetChanMatColor(chan, c); };
      return [=](bool cached) { cached ? PipeCache::SetChanAmbColor(chan, c) : GXSetChanAmbColor(chan, c); };
    }
    case 6: {
      const GXTevKColorID id = static_cast<GXTevKColorID>(d.Below(2));
      const GXColor c = d.Color();
      return [=](bool cached) { cached ? PipeCache::SetTevKColor(id, c) : GXSetTevKColor(id, c); };
    }
    case 7: {
      const GXAttr attrs[] = {GX_VA_POS, GX_VA_NRM, GX_VA_NBT, GX_VA_CLR0};
      const GXAttr attr = attrs[d.Below(4)];
      const GXAttrType type = static_cast<GXAttrType>(d.Below(4));
      return [=](bool cached) { cached ? PipeCache::SetVtxDesc(attr, type) : GXSetVtxDesc(attr, type); };
    }
    case 8: {
      const GXAttr attrs[] = {GX_VA_POS, GX_VA_NRM, GX_VA_NBT};
      const GXAttr attr = attrs[d.Below(3)];
      const GXVtxFmt fmt = d.Below(4) == 0 ? GX_VTXFMT1 : GX_VTXFMT0;
      const GXCompCnt cnt = static_cast<GXCompCnt>(d.Below(2));
      const GXCompType type = d.Below(2) ? GX_F32 : GX_S16;
      const u8 frac = static_cast<u8>(d.Below(2) * 4);
      return [=](bool cached) {
        cached ? PipeCache::SetVtxAttrFmt(fmt, attr, cnt, type, frac) : GXSetVtxAttrFmt(fmt, attr, cnt, type, frac);
      };
    }
    case 9: {
      static u8 arrays[2][64];
      const GXAttr attr = d.Below(2) ? GX_VA_POS : GX_VA_CLR0;
      const void* base = arrays[d.Below(2)];
      const u8 stride = static_cast<u8>(12 + 4 * d.Below(2));
      const u32 entries = 4 + d.Below(2);
      return [=](bool cached) {
        if (cached) {
          PipeCache::SetArray(attr, base, stride, entries);
        } else {
          GXSetArray(attr, base, stride);
          Platform::GX::SetArrayEntries(attr, entries);
        }
      };
    }
    default: {
      // A whole layout of positions alone, as a geometry sets it.
      const GXAttrType type = static_cast<GXAttrType>(1 + d.Below(3));
      return [=](bool cached) {
        if (cached) {
          PipeCache::KnowVtxDesc();
          PipeCache::SetVtxDesc(GX_VA_POS, type);
          PipeCache::DropVtxDescs(1u << GX_VA_POS);
        } else {
          GXClearVtxDesc();
          GXSetVtxDesc(GX_VA_POS, type);
        }
      };
    }
  }
}

// What of the pipe's state the settings reach, field by field (the state's
// padding bytes are nobody's).
struct Reached {
  explicit Reached(const Platform::GX::State& s) : s(s) {}
  bool operator==(const Reached& o) const {
    const Platform::GX::State& a = s;
    const Platform::GX::State& b = o.s;
    auto same = [](const auto& x, const auto& y) { return std::memcmp(&x, &y, sizeof x) == 0; };
    bool eq = same(a.posMtx, b.posMtx) && same(a.nrmMtx, b.nrmMtx) && same(a.texMtx, b.texMtx) &&
              same(a.texMtxType, b.texMtxType) && same(a.postTexMtx, b.postTexMtx) && same(a.kColor, b.kColor) &&
              same(a.vtxDesc, b.vtxDesc) && same(a.arrayBase, b.arrayBase) && same(a.arrayStride, b.arrayStride) &&
              a.arrayBounded == b.arrayBounded && same(a.arrayEntries, b.arrayEntries);
    for (int c = 0; c < 4; ++c) {
      const Platform::GX::Channel &x = a.chan[c], &y = b.chan[c];
      eq = eq && x.enable == y.enable && x.ambSrc == y.ambSrc && x.matSrc == y.matSrc && x.lightMask == y.lightMask &&
           x.diffuse == y.diffuse && x.attn == y.attn && same(x.amb, y.amb) && same(x.mat, y.mat);
    }
    for (int f = 0; f < GX_MAX_VTXFMT; ++f)
      for (int at = 0; at < GX_VA_MAX_ATTR; ++at) {
        const Platform::GX::AttrFormat &x = a.vtxAttr[f][at], &y = b.vtxAttr[f][at];
        eq = eq && x.count == y.count && x.type == y.type && x.frac == y.frac;
      }
    return eq;
  }
  Platform::GX::State s;
};

int CallsThisFrame() {
  const Platform::GX::Frame f = Platform::GX::CurrentFrame();
  return static_cast<int>(f.calls.size());
}

TEST(PipeCache, ThePipeEndsAsIfEverySettingHadBeenSent) {
  Platform::GX::Recorder log;
  for (u32 seed = 1; seed <= 40; ++seed) {
    SCOPED_TRACE("seed " + std::to_string(seed));
    Draw d(seed);
    std::vector<Setting> settings;
    std::vector<int> behind;  // settings made behind the cache's back, each followed by an invalidation
    for (int i = 0; i < 300; ++i) {
      settings.push_back(RandomSetting(d));
      behind.push_back(d.Below(25) == 0);
    }
    // Every setting straight to the pipe.
    Platform::GX::Reset();
    for (const Setting& s : settings) s(false);
    const Reached expected(Platform::GX::GetState());
    const int allCalls = CallsThisFrame();
    // Through the cache, some of them behind its back.
    Platform::GX::Reset();
    PipeCache::Invalidate();
    for (size_t i = 0; i < settings.size(); ++i) {
      settings[i](!behind[i]);
      if (behind[i]) PipeCache::Invalidate();
    }
    EXPECT_TRUE(Reached(Platform::GX::GetState()) == expected);
    EXPECT_LT(CallsThisFrame(), allCalls) << "the cache sends what repeats once";
    EXPECT_EQ(Platform::GX::MisuseCount(), 0);
  }
}

// Named cases of the same: what must be sent again although it was sent
// before.
TEST(PipeCache, WhatOneSettingShadowsIsSentAgain) {
  Platform::GX::Recorder log;
  using Platform::GX::CallId;
  auto count = [](CallId id) { return Platform::GX::CountCalls(Platform::GX::CurrentFrame(), id); };
  Platform::GX::Reset();
  PipeCache::Invalidate();
  const GXColor red{255, 0, 0, 255}, blue{0, 0, 255, 9};
  // One channel of a pair changed alone: the pair is sent again.
  PipeCache::SetChanMatColor(GX_COLOR0A0, red);
  PipeCache::SetChanMatColor(GX_ALPHA0, blue);
  PipeCache::SetChanMatColor(GX_COLOR0A0, red);
  EXPECT_EQ(count(CallId::GXSetChanMatColor), 3);
  EXPECT_EQ(Platform::GX::GetState().chan[GX_ALPHA0].mat.b, 0);
  PipeCache::SetChanMatColor(GX_COLOR0, red);
  EXPECT_EQ(count(CallId::GXSetChanMatColor), 3) << "colour 0 holds it already";
  // The same matrix as another type of texture matrix.
  Mtx m;
  std::memset(m, 0, sizeof m);
  PipeCache::LoadTexMtx(m, GX_TEXMTX0, GX_MTX3x4);
  PipeCache::LoadTexMtx(m, GX_TEXMTX0, GX_MTX2x4);
  PipeCache::LoadTexMtx(m, GX_TEXMTX0, GX_MTX2x4);
  EXPECT_EQ(count(CallId::GXLoadTexMtxImm), 2);
  // The normal and the normal-binormal-tangent descriptor share a slot.
  PipeCache::SetVtxDesc(GX_VA_NRM, GX_INDEX16);
  PipeCache::SetVtxDesc(GX_VA_NBT, GX_INDEX16);
  PipeCache::SetVtxDesc(GX_VA_NBT, GX_INDEX16);
  EXPECT_EQ(count(CallId::GXSetVtxDesc), 2);
  // After an invalidation, everything is sent.
  PipeCache::Invalidate();
  PipeCache::SetChanMatColor(GX_COLOR0, red);
  PipeCache::LoadTexMtx(m, GX_TEXMTX0, GX_MTX2x4);
  PipeCache::SetVtxDesc(GX_VA_NBT, GX_INDEX16);
  EXPECT_EQ(count(CallId::GXSetChanMatColor), 4);
  EXPECT_EQ(count(CallId::GXLoadTexMtxImm), 3);
  EXPECT_EQ(count(CallId::GXSetVtxDesc), 3);
}

}  // namespace PipeCacheTest
