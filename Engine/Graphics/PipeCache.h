// What the render path last sent the graphics pipe of the values it sets at
// almost every draw: object matrices, lighting channels, constant colours
// and the vertex layout. A setter sends its call only when the value
// differs from the one last sent, so a run of objects sharing a material,
// a vertex format or an orientation sends each shared value once.
//
//   PipeCache::Invalidate();                       // the pipe may hold anything
//   PipeCache::SetTevKColor(GX_KCOLOR0, colour);   // sent
//   PipeCache::SetTevKColor(GX_KCOLOR0, colour);   // the same: not sent
//
// The cache holds only what went through it. Wherever other code may have
// changed the pipe behind it (the pipe's defaults set again, a frame begun,
// every shader run started, a skinned or shadow-casting draw that loads its
// own matrices), it is invalidated, and the next setting of each value is
// sent whatever it is. Values are compared bit for bit: a value sent again
// is exactly the one the pipe holds.
#pragma once

#include "Platform/BigEndian.h"
#include "Platform/GX/GX.h"
#include "Platform/Types.h"

#include <cstddef>
#include <cstring>
#include <utility>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace Graphics::PipeCache {

// Forgets every value sent.
void Invalidate();

// Position, normal (its 3 x 3 part) and texture matrices; ids outside the
// ten position, ten texture and twenty post-transform slots are always sent.
inline void LoadPosMtx(const Mtx m, u32 id);
void LoadNrmMtx(const Mtx m, u32 id);
inline void LoadNrmMtx33(const f32 (&m)[3][3], u32 id);  // the same with a zero fourth column
inline void LoadTexMtx(const Mtx m, u32 id, GXTexMtxType type);

// A number that moves on whenever a lighting channel's control or colour,
// or a constant colour, is sent through the setters below, and at every
// Invalidate: while it stays the same, those values are as they were.
inline u32 ChannelEpoch();

// Lighting channels: a two-channel id (GX_COLOR0A0, GX_COLOR1A1) is skipped
// only when both of its channels already hold the value.
void SetChanCtrl(GXChannelID chan, GXBool enable, GXColorSrc ambSrc, GXColorSrc matSrc, u32 lightMask,
                 GXDiffuseFn diffuse, GXAttnFn attn);
void SetChanAmbColor(GXChannelID chan, GXColor color);
void SetChanMatColor(GXChannelID chan, GXColor color);
void SetTevKColor(GXTevKColorID id, GXColor color);

// A number that moves on whenever a vertex descriptor or format is sent
// through the setters below (arrays aside), and at every Invalidate: while
// it stays the same, the layout is as it was.
inline u32 LayoutEpoch();

// The vertex layout: descriptors (GX_VA_NBT shares the normal's slot and is
// told apart from it), formats of GX_VTXFMT0 (others always sent) and
// arrays. SetArray answers whether the array was sent; `entries` is how many
// entries it holds (Platform::GX::SetArrayEntries), sent with it.
void SetVtxDesc(GXAttr attr, GXAttrType type);
void SetVtxAttrFmt(GXVtxFmt fmt, GXAttr attr, GXCompCnt cnt, GXCompType type, u8 frac);
bool SetArray(GXAttr attr, const void* base, u8 stride, u32 entries);
// When any descriptor is not known, all are cleared with one GXClearVtxDesc
// (then known to be none), so that setting a layout afterwards sends only
// the descriptors it changes.
void KnowVtxDesc();
// Every descriptor known and not none whose bit `keep` does not hold is
// set to none (KnowVtxDesc first makes every one known).
void DropVtxDescs(u32 keep);

// --- What was sent (read by the setters above) ------------------------------------------

namespace Detail {

constexpr int kPosSlots = 10, kTexSlots = 10, kPostSlots = 20, kChannels = 4, kKColors = 4;

struct ChanCtrl {
  u32 enable, ambSrc, matSrc, lightMask, diffuse, attn;
  bool operator==(const ChanCtrl&) const = default;
};

// A bit per slot says whether the slot is known; Invalidate clears them.
struct Sent {
  u32 posKnown, nrmKnown, texKnown, postKnown;
  f32 pos[kPosSlots][3][4];
  f32 nrm[kPosSlots][3][3];
  f32 tex[kTexSlots][3][4];
  u32 texType[kTexSlots];
  f32 post[kPostSlots][3][4];
  u32 ctrlKnown, ambKnown, matKnown, kColorKnown;
  ChanCtrl ctrl[kChannels];
  u32 amb[kChannels], mat[kChannels];
  u32 kColor[kKColors];
  u32 channelEpoch;  // see ChannelEpoch
  u32 layoutEpoch;   // see LayoutEpoch
  u32 descKnown, descUsed, fmtKnown, arrayKnown;  // descUsed: known and not none
  u32 desc[GX_VA_MAX_ATTR];  // the attribute id as sent (GX_VA_NBT kept apart) above the type
  u32 fmt[GX_VA_MAX_ATTR];   // the attribute id as sent, count, type and fraction bits
  u32 arrayBase[GX_VA_MAX_ATTR], arrayStride[GX_VA_MAX_ATTR], arrayEntries[GX_VA_MAX_ATTR];
};
extern Sent gSent;

inline u32 Bits(GXColor c) {
  return (static_cast<u32>(c.r) << 24) | (static_cast<u32>(c.g) << 16) | (static_cast<u32>(c.b) << 8) | c.a;
}

// Whether n words at a and b hold the same bits: every pair compared, four
// words side by side, no early exit and no loop.
template <int n>
inline __attribute__((always_inline)) bool SameWords(const void* a, const void* b) {
  using Quad = u32 __attribute__((vector_size(16)));
  const auto* x = static_cast<const u8*>(a);
  const auto* y = static_cast<const u8*>(b);
  auto quadDiff = [&](std::size_t at) {
    Quad p, q;
    std::memcpy(&p, x + at, 16);
    std::memcpy(&q, y + at, 16);
    return p ^ q;
  };
  auto wordDiff = [&](std::size_t at) {
    u32 p, q;
    std::memcpy(&p, x + at, 4);
    std::memcpy(&q, y + at, 4);
    return p ^ q;
  };
  const Quad quads = [&]<std::size_t... i>(std::index_sequence<i...>) {
    return (quadDiff(16 * i) | ... | Quad{});
  }(std::make_index_sequence<n / 4>{});
  const u32 words = [&]<std::size_t... i>(std::index_sequence<i...>) {
    return (wordDiff(16 * (n / 4) + 4 * i) | ... | 0u);
  }(std::make_index_sequence<n % 4>{});
#if defined(__SSE2__)
  // One compare and one mask test of the 16 bytes of differences.
  const __m128i diff = reinterpret_cast<__m128i>(quads | Quad{words, 0, 0, 0});
  return _mm_movemask_epi8(_mm_cmpeq_epi32(diff, _mm_setzero_si128())) == 0xFFFF;
#else
  return (quads[0] | quads[1] | quads[2] | quads[3] | words) == 0;
#endif
}

// Whether n floats hold the same bits.
template <int n>
inline bool SameBits(const f32* a, const f32* b) {
  return SameWords<n>(a, b);
}

// The channels (colour 0, colour 1, alpha 0, alpha 1) a channel id sets, a
// bit each; 0 for an id of none.
inline u32 ChannelBits(GXChannelID chan) {
  switch (chan) {
    case GX_COLOR0:
    case GX_COLOR1:
    case GX_ALPHA0:
    case GX_ALPHA1:
      return 1u << chan;
    case GX_COLOR0A0:
      return 1u << GX_COLOR0 | 1u << GX_ALPHA0;
    case GX_COLOR1A1:
      return 1u << GX_COLOR1 | 1u << GX_ALPHA1;
    default:
      return 0;
  }
}

// Whether every channel of `bits` is known to hold `value`; when not, they
// all take it (answering true: send). No channel: always sent.
template <typename T>
inline bool ChannelChanged(u32 bits, T (&values)[kChannels], u32& known, const T& value) {
  if (bits == 0) {
    ++gSent.channelEpoch;
    return true;
  }
  bool same = (known & bits) == bits;
  for (int i = 0; same && i < kChannels; ++i) same = !(bits >> i & 1u) || values[i] == value;
  if (same) return false;
  for (int i = 0; i < kChannels; ++i)
    if (bits >> i & 1u) values[i] = value;
  known |= bits;
  ++gSent.channelEpoch;
  return true;
}

// Whether `slot` of `values` is known to hold the 12 floats of m; when
// not, it takes them (answering true: send).
inline bool MatrixChanged(f32 (*values)[3][4], u32& known, u32 slot, const Mtx m) {
  if ((known >> slot & 1u) && SameBits<12>(&values[slot][0][0], &m[0][0])) return false;
  std::memcpy(values[slot], m, sizeof values[slot]);
  known |= 1u << slot;
  return true;
}

}  // namespace Detail

// Whether two values (of a type without padding, in whole words) hold the
// same bits.
template <typename T>
inline bool SameBits(const T& a, const T& b) {
  static_assert(sizeof(T) % 4 == 0);
  return Detail::SameWords<static_cast<int>(sizeof(T) / 4)>(&a, &b);
}

inline u32 ChannelEpoch() { return Detail::gSent.channelEpoch; }
inline u32 LayoutEpoch() { return Detail::gSent.layoutEpoch; }

inline void LoadPosMtx(const Mtx m, u32 id) {
  using namespace Detail;
  if (id % 3 == 0 && id <= GX_PNMTX9 && !MatrixChanged(gSent.pos, gSent.posKnown, id / 3, m)) return;
  GXLoadPosMtxImm(m, id);
}

inline void LoadTexMtx(const Mtx m, u32 id, GXTexMtxType type) {
  using namespace Detail;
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

inline void LoadNrmMtx33(const f32 (&m)[3][3], u32 id) {
  using namespace Detail;
  if (id % 3 == 0 && id <= GX_PNMTX9) {
    const u32 slot = id / 3;
    if ((gSent.nrmKnown >> slot & 1u) && SameBits<9>(&gSent.nrm[slot][0][0], &m[0][0])) return;
    std::memcpy(gSent.nrm[slot], m, sizeof m);
    gSent.nrmKnown |= 1u << slot;
  }
  Mtx full;
  for (int r = 0; r < 3; ++r) {
    for (int c = 0; c < 3; ++c) full[r][c] = m[r][c];
    full[r][3] = 0.0f;
  }
  GXLoadNrmMtxImm(full, id);
}

inline void SetChanCtrl(GXChannelID chan, GXBool enable, GXColorSrc ambSrc, GXColorSrc matSrc, u32 lightMask,
                        GXDiffuseFn diffuse, GXAttnFn attn) {
  using namespace Detail;
  const ChanCtrl c{static_cast<u32>(enable != 0), static_cast<u32>(ambSrc), static_cast<u32>(matSrc), lightMask,
                   static_cast<u32>(diffuse), static_cast<u32>(attn)};
  if (ChannelChanged(ChannelBits(chan), gSent.ctrl, gSent.ctrlKnown, c))
    GXSetChanCtrl(chan, enable, ambSrc, matSrc, lightMask, diffuse, attn);
}

inline void SetChanAmbColor(GXChannelID chan, GXColor color) {
  using namespace Detail;
  if (ChannelChanged(ChannelBits(chan), gSent.amb, gSent.ambKnown, Bits(color))) GXSetChanAmbColor(chan, color);
}

inline void SetChanMatColor(GXChannelID chan, GXColor color) {
  using namespace Detail;
  if (ChannelChanged(ChannelBits(chan), gSent.mat, gSent.matKnown, Bits(color))) GXSetChanMatColor(chan, color);
}

inline void SetTevKColor(GXTevKColorID id, GXColor color) {
  using namespace Detail;
  const u32 bits = Bits(color);
  if (id <= GX_KCOLOR3) {
    if ((gSent.kColorKnown >> id & 1u) && gSent.kColor[id] == bits) return;
    gSent.kColor[id] = bits;
    gSent.kColorKnown |= 1u << id;
  }
  ++gSent.channelEpoch;
  GXSetTevKColor(id, color);
}

inline void SetVtxDesc(GXAttr attr, GXAttrType type) {
  using namespace Detail;
  const u32 slot = attr == GX_VA_NBT ? static_cast<u32>(GX_VA_NRM) : static_cast<u32>(attr);
  if (slot < GX_VA_MAX_ATTR) {
    const u32 value = (static_cast<u32>(attr) << 8) | static_cast<u32>(type);
    if ((gSent.descKnown >> slot & 1u) && gSent.desc[slot] == value) return;
    gSent.desc[slot] = value;
    gSent.descKnown |= 1u << slot;
    if (type == GX_NONE) gSent.descUsed &= ~(1u << slot);
    else gSent.descUsed |= 1u << slot;
  }
  ++gSent.layoutEpoch;
  GXSetVtxDesc(attr, type);
}

inline void SetVtxAttrFmt(GXVtxFmt fmt, GXAttr attr, GXCompCnt cnt, GXCompType type, u8 frac) {
  using namespace Detail;
  const u32 slot = attr == GX_VA_NBT ? static_cast<u32>(GX_VA_NRM) : static_cast<u32>(attr);
  if (fmt == GX_VTXFMT0 && slot < GX_VA_MAX_ATTR) {
    const u32 value = (static_cast<u32>(attr) << 24) | (static_cast<u32>(cnt) << 16) | (static_cast<u32>(type) << 8) | frac;
    if ((gSent.fmtKnown >> slot & 1u) && gSent.fmt[slot] == value) return;
    gSent.fmt[slot] = value;
    gSent.fmtKnown |= 1u << slot;
  }
  ++gSent.layoutEpoch;
  GXSetVtxAttrFmt(fmt, attr, cnt, type, frac);
}

inline bool SetArray(GXAttr attr, const void* base, u8 stride, u32 entries) {
  using namespace Detail;
  if (attr < GX_VA_MAX_ATTR) {
    const u32 baseWord = Platform::AddressToWord(base);
    if ((gSent.arrayKnown >> attr & 1u) && gSent.arrayBase[attr] == baseWord && gSent.arrayStride[attr] == stride &&
        gSent.arrayEntries[attr] == entries)
      return false;
    gSent.arrayBase[attr] = baseWord;
    gSent.arrayStride[attr] = stride;
    gSent.arrayEntries[attr] = entries;
    gSent.arrayKnown |= 1u << attr;
  }
  GXSetArray(attr, base, stride);
  Platform::GX::SetArrayEntries(attr, entries);
  return true;
}

}  // namespace Graphics::PipeCache
