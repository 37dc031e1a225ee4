/*
 * Turns RGBA rows into tiled texel data and colour lists into palettes. The image functions refuse
 * a format they cannot handle with an empty result, then allocate a zeroed buffer and fill in just
 * the texels that lie inside the image, so tile padding stays zero. Direct formats go through
 * EncodeLevel, which works block by block for GX_TF_CMPR and texel by texel otherwise.
 * EncodeMipmaps calls it once per level on a shrinking copy of the image. Input pointers are not
 * checked against the sizes given, so callers must supply enough data.
 */
#include "tools/TexelEncode.h"

#include "Platform/GX/GXTexel.h"

namespace Tools {

namespace {

using Platform::GX::TexelLayout;
using Platform::GX::TexelPlace;

inline u8 Luma(const u8* p) { return Platform::GX::Luma(GXColor{p[0], p[1], p[2], p[3]}); }

// Stores the low 16 bits with the high byte first, whatever the host's byte order.
inline void Put16(u8* p, u32 v) {
  p[0] = static_cast<u8>(v >> 8);
  p[1] = static_cast<u8>(v);
}

// Squared distance over red, green and blue. Alpha is left out, and the largest result, 3 * 255 *
// 255 = 195075, fits an int.
int Distance(const u8* a, const GXColor& b) {
  const int dr = a[0] - b.r, dg = a[1] - b.g, db = a[2] - b.b;
  return dr * dr + dg * dg + db * db;
}

// One compressed 4 x 4 block of the texels at (x0, y0) that lie inside the image.
void EncodeBlock(const u8* rgba, u32 width, u32 height, u32 x0, u32 y0, u8* out) {
  // A null entry marks a texel beyond the right or bottom edge; the loops below must test for it
  // before reading.
  const u8* texels[16] = {};
  bool transparent = false;
  for (u32 i = 0; i < 16; ++i) {
    const u32 x = x0 + i % 4, y = y0 + i / 4;
    if (x >= width || y >= height) continue;
    texels[i] = rgba + (static_cast<size_t>(y) * width + x) * 4;
    if (texels[i][3] < 128) transparent = true;
  }
  // End points: the two opaque texels farthest apart.
  const u8* e0 = nullptr;
  const u8* e1 = nullptr;
  // Starting below zero lets a texel paired with itself (j starts at i, distance 0) win, so a
  // block with a single opaque texel still gets end points.
  int best = -1;
  for (u32 i = 0; i < 16; ++i)
    for (u32 j = i; j < 16; ++j) {
      if (!texels[i] || !texels[j] || texels[i][3] < 128 || texels[j][3] < 128) continue;
      const GXColor cj{texels[j][0], texels[j][1], texels[j][2], 255};
      const int d = Distance(texels[i], cj);
      if (d > best) best = d, e0 = texels[i], e1 = texels[j];
    }
  // With no opaque texel both end points are 0, which selects the three-colour form, and texels
  // inside the image take index 3.
  u32 c0 = e0 ? EncodeRGB565(e0[0], e0[1], e0[2]) : 0;
  u32 c1 = e1 ? EncodeRGB565(e1[0], e1[1], e1[2]) : 0;
  // Four colours need c0 > c1; three colours and transparency c0 <= c1 (as
  // does a block of one colour).
  if (transparent ? c0 > c1 : c0 < c1) {
    // Only the order of the end points carries the mode. Red 0xF800 and blue 0x001F are stored red
    // first in an opaque block, blue first when a texel is transparent.
    const u32 t = c0;
    c0 = c1, c1 = t;
  }
  GXColor palette[4];
  // Built after the swap, since the texel indices chosen below refer to the final order.
  Platform::GX::BlockPalette(c0, c1, palette);
  // In the three-colour form entry 3 is the transparent one, so opaque texels must not be matched
  // against it.
  const u32 usable = (c0 > c1) ? 4 : 3;
  Put16(out, c0);
  Put16(out + 2, c1);
  for (u32 row = 0; row < 4; ++row) {
    u8 bits = 0;
    for (u32 col = 0; col < 4; ++col) {
      const u8* t = texels[row * 4 + col];
      u32 index = 0;
      if (t && t[3] < 128) {
        index = 3;
      } else if (t) {
        int nearest = Distance(t, palette[0]);
        for (u32 k = 1; k < usable; ++k) {
          const int d = Distance(t, palette[k]);
          if (d < nearest) nearest = d, index = k;
        }
      }
      // The leftmost texel takes the top two bits: a row of indices 1, 0, 3, 2 becomes 0x4E.
      bits = static_cast<u8>(bits | (index << (6 - 2 * col)));
    }
    out[4 + row] = bits;
  }
}

// Expects a format that Encodable accepts, because the result of LayoutOf is not checked here, and
// a zeroed buffer large enough for the level.
void EncodeLevel(u32 format, const u8* rgba, u32 width, u32 height, u8* out) {
  TexelLayout l;
  Platform::GX::LayoutOf(format, &l);
  if (format == GX_TF_CMPR) {
    for (u32 y = 0; y < height; y += 4)
      for (u32 x = 0; x < width; x += 4) {
        const TexelPlace place = Platform::GX::PlaceOf(l, width, x, y);
        // A tile holds 2 x 2 blocks of 8 bytes. The block at tx 4, ty 4 is number 1 * 2 + 1 = 3
        // and starts 24 bytes into the tile.
        EncodeBlock(rgba, width, height, x, y, out + place.tileOffset + ((place.ty / 4) * 2 + place.tx / 4) * 8);
      }
    return;
  }
  for (u32 y = 0; y < height; ++y)
    for (u32 x = 0; x < width; ++x) {
      const u8* p = rgba + (static_cast<size_t>(y) * width + x) * 4;
      Platform::GX::WriteTexel(out, format, width, x, y, GXColor{p[0], p[1], p[2], p[3]});
    }
}

bool Encodable(u32 format) {
  TexelLayout l;
  return Platform::GX::LayoutOf(format, &l) && !Platform::GX::IsPaletteFormat(format);
}

}  // namespace

u16 EncodeRGB565(u8 r, u8 g, u8 b) { return Platform::GX::EncodeRGB565(GXColor{r, g, b, 255}); }
u16 EncodeRGB5A3(u8 r, u8 g, u8 b, u8 a) { return Platform::GX::EncodeRGB5A3(GXColor{r, g, b, a}); }
u16 EncodeIA8(u8 intensity, u8 alpha) { return Platform::GX::EncodeIA8(intensity, alpha); }

std::vector<u8> EncodeTexels(u32 format, const u8* rgba, u32 width, u32 height) {
  if (!Encodable(format)) return {};
  std::vector<u8> out(Platform::GX::LevelBytes(format, width, height), 0);
  EncodeLevel(format, rgba, width, height, out.data());
  return out;
}

std::vector<u8> EncodeMipmaps(u32 format, const u8* rgba, u32 width, u32 height, u32 levels) {
  if (!Encodable(format) || levels == 0) return {};
  // The offset of the level after the last one is the size of the whole chain.
  std::vector<u8> out(Platform::GX::LevelOffset(format, width, height, levels), 0);
  // A working copy, replaced by its half-size version after each level; the caller's image is left
  // alone.
  std::vector<u8> level(rgba, rgba + static_cast<size_t>(width) * height * 4);
  u32 w = width, h = height;
  for (u32 l = 0; l < levels; ++l) {
    // Offsets are always computed from the base size, not from the current w and h.
    EncodeLevel(format, level.data(), w, h, out.data() + Platform::GX::LevelOffset(format, width, height, l));
    const u32 nw = Platform::GX::LevelExtent(width, l + 1), nh = Platform::GX::LevelExtent(height, l + 1);
    std::vector<u8> next(static_cast<size_t>(nw) * nh * 4);
    for (u32 y = 0; y < nh; ++y)
      for (u32 x = 0; x < nw; ++x)
        for (u32 k = 0; k < 4; ++k) {
          // Clamping keeps the samples inside the level: when w is 1, x0 and x1 are both 0 and the
          // one column counts twice.
          const u32 x0 = x * 2 < w ? x * 2 : w - 1, x1 = x * 2 + 1 < w ? x * 2 + 1 : w - 1;
          const u32 y0 = y * 2 < h ? y * 2 : h - 1, y1 = y * 2 + 1 < h ? y * 2 + 1 : h - 1;
          const u32 sum = level[(static_cast<size_t>(y0) * w + x0) * 4 + k] + level[(static_cast<size_t>(y0) * w + x1) * 4 + k] +
                          level[(static_cast<size_t>(y1) * w + x0) * 4 + k] + level[(static_cast<size_t>(y1) * w + x1) * 4 + k];
          // Adding 2 rounds to nearest: 10, 10, 11, 11 sum to 42 and give 11.
          next[(static_cast<size_t>(y) * nw + x) * 4 + k] = static_cast<u8>((sum + 2) / 4);
        }
    level.swap(next);
    w = nw, h = nh;
  }
  return out;
}

std::vector<u8> EncodeIndices(u32 format, const u16* indices, u32 width, u32 height) {
  if (!Platform::GX::IsPaletteFormat(format)) return {};
  TexelLayout l;
  Platform::GX::LayoutOf(format, &l);
  std::vector<u8> out(Platform::GX::LevelBytes(format, width, height), 0);
  for (u32 y = 0; y < height; ++y)
    for (u32 x = 0; x < width; ++x) {
      const u32 v = indices[static_cast<size_t>(y) * width + x];
      const TexelPlace place = Platform::GX::PlaceOf(l, width, x, y);
      u8* tile = out.data() + place.tileOffset;
      const u32 i = place.index;
      // Two indices share a byte, the even one in the high half: 3 then 10 give 0x3A. The OR
      // relies on the buffer starting at zero.
      if (format == GX_TF_C4) tile[i / 2] = static_cast<u8>(tile[i / 2] | ((v & 15) << ((i & 1) ? 0 : 4)));
      else if (format == GX_TF_C8) tile[i] = static_cast<u8>(v);
      else Put16(tile + i * 2, v & 0x3FFF);
    }
  return out;
}

std::vector<u8> EncodePalette(u32 tlutFormat, const u8* rgba, u32 count) {
  std::vector<u8> out(static_cast<size_t>(count) * 2);
  for (u32 i = 0; i < count; ++i) {
    const u8* p = rgba + static_cast<size_t>(i) * 4;
    u32 v;
    switch (tlutFormat) {
      case GX_TL_IA8: v = EncodeIA8(Luma(p), p[3]); break;
      case GX_TL_RGB565: v = EncodeRGB565(p[0], p[1], p[2]); break;
      // Any other format value is also written as RGB5A3.
      default: v = EncodeRGB5A3(p[0], p[1], p[2], p[3]); break;
    }
    Put16(out.data() + i * 2, v);
  }
  return out;
}

}  // namespace Tools
