/*
 * Converts single texels between the tiled texture formats and 8-bit RGBA colours, and works out
 * how many bytes a mipmap level takes and where it starts. ReadTexel and WriteTexel follow the
 * same path: LayoutOf gives the tile's shape, PlaceOf the tile and the texel's index in it, and a
 * switch on the format picks the bits. Reading covers compressed and palette formats too, while
 * writing refuses them. The functions keep no state.
 */
#include "Platform/GX/GXTexel.h"

namespace Platform::GX {

namespace {

// Texel and palette words are stored high byte first; building them from bytes gives the same
// value on any host and needs no alignment.
inline u32 Read16(const u8* p) { return (static_cast<u32>(p[0]) << 8) | p[1]; }

// The expanders repeat the high bits in the low ones, so that zero stays 0 and the largest value
// becomes 255. A plain shift would stop short: 7 << 5 is only 224, while 224 | 28 | 3 is 255.
inline u8 Expand3(u32 v) { return static_cast<u8>((v << 5) | (v << 2) | (v >> 1)); }
inline u8 Expand4(u32 v) { return static_cast<u8>(v * 17); }
inline u8 Expand5(u32 v) { return static_cast<u8>((v << 3) | (v >> 2)); }
inline u8 Expand6(u32 v) { return static_cast<u8>((v << 2) | (v >> 4)); }

// A missing palette, an index past its count or an unknown entry format gives transparent black,
// so a bad index never reads beyond the entries.
GXColor Entry(const Palette* palette, u32 index) {
  if (!palette || !palette->entries || index >= palette->count) return GXColor{0, 0, 0, 0};
  const u32 v = Read16(palette->entries + index * 2);
  switch (palette->format) {
    case GX_TL_IA8: return DecodeIA8(v);
    case GX_TL_RGB565: return DecodeRGB565(v);
    case GX_TL_RGB5A3: return DecodeRGB5A3(v);
    default: return GXColor{0, 0, 0, 0};
  }
}

}  // namespace

// On false, out is left unwritten, so callers must test the result before using it.
bool LayoutOf(u32 format, TexelLayout* out) {
  switch (format) {
    case GX_TF_I4:
    case GX_TF_C4:
    case GX_TF_CMPR: *out = {8, 8, 32}; return true;
    case GX_TF_I8:
    case GX_TF_IA4:
    case GX_TF_C8: *out = {8, 4, 32}; return true;
    case GX_TF_IA8:
    case GX_TF_RGB565:
    case GX_TF_RGB5A3:
    case GX_TF_C14X2: *out = {4, 4, 32}; return true;
    case GX_TF_RGBA8: *out = {4, 4, 64}; return true;
    default: return false;
  }
}

bool IsPaletteFormat(u32 format) { return format == GX_TF_C4 || format == GX_TF_C8 || format == GX_TF_C14X2; }

// The number of entries an index of the format can address: 4, 8 or 14 bits wide. Zero means that
// it reads no palette.
u32 PaletteReach(u32 format) {
  switch (format) {
    case GX_TF_C4: return 16;
    case GX_TF_C8: return 256;
    case GX_TF_C14X2: return 16384;
    default: return 0;
  }
}

// Partial tiles take up whole ones, hence the rounding up. A 10 x 10 GX_TF_CMPR level needs 2 x 2
// tiles of 32 bytes, 128 in all.
u32 LevelBytes(u32 format, u32 width, u32 height) {
  TexelLayout l;
  if (!LayoutOf(format, &l)) return 0;
  return ((width + l.tileWidth - 1) / l.tileWidth) * ((height + l.tileHeight - 1) / l.tileHeight) * l.tileBytes;
}

// Levels lie one after another, so the offset is the sum of the sizes of those before it; level 0
// is at 0.
u32 LevelOffset(u32 format, u32 width, u32 height, u32 level) {
  u32 offset = 0;
  for (u32 i = 0; i < level; ++i) offset += LevelBytes(format, LevelExtent(width, i), LevelExtent(height, i));
  return offset;
}

// The order of the raw 16-bit values selects the mode. With c0 = 0xF800 (red) and c1 = 0x001F
// (blue), the third colour is (170, 0, 85) and the fourth (85, 0, 170). Swapped or equal values
// give one midpoint and a transparent fourth entry.
void BlockPalette(u32 c0, u32 c1, GXColor out[4]) {
  const GXColor a = DecodeRGB565(c0), b = DecodeRGB565(c1);
  out[0] = a;
  out[1] = b;
  if (c0 > c1) {
    out[2] = GXColor{static_cast<u8>((2 * a.r + b.r) / 3), static_cast<u8>((2 * a.g + b.g) / 3),
                     static_cast<u8>((2 * a.b + b.b) / 3), 255};
    out[3] = GXColor{static_cast<u8>((a.r + 2 * b.r) / 3), static_cast<u8>((a.g + 2 * b.g) / 3),
                     static_cast<u8>((a.b + 2 * b.b) / 3), 255};
  } else {
    out[2] = GXColor{static_cast<u8>((a.r + b.r) / 2), static_cast<u8>((a.g + b.g) / 2), static_cast<u8>((a.b + b.b) / 2), 255};
    out[3] = GXColor{0, 0, 0, 0};
  }
}

bool WriteTexel(u8* image, u32 format, u32 width, u32 x, u32 y, GXColor c) {
  TexelLayout l;
  if (!LayoutOf(format, &l) || format == GX_TF_CMPR || IsPaletteFormat(format)) return false;
  const TexelPlace place = PlaceOf(l, width, x, y);
  WriteTexelInTile(image + place.tileOffset, place.index, format, c);
  return true;
}

// An unlisted format is written as GX_TF_RGBA8, whose tile is 64 bytes, so the caller must rule
// out other formats first, as WriteTexel does.
void WriteTexelInTile(u8* tile, u32 i, u32 format, GXColor c) {
  switch (format) {
    case GX_TF_I4: WriteTexelAs<GX_TF_I4>(tile, i, c); break;
    case GX_TF_I8: WriteTexelAs<GX_TF_I8>(tile, i, c); break;
    case GX_TF_IA4: WriteTexelAs<GX_TF_IA4>(tile, i, c); break;
    case GX_TF_IA8: WriteTexelAs<GX_TF_IA8>(tile, i, c); break;
    case GX_TF_RGB565: WriteTexelAs<GX_TF_RGB565>(tile, i, c); break;
    case GX_TF_RGB5A3: WriteTexelAs<GX_TF_RGB5A3>(tile, i, c); break;
    default: WriteTexelAs<GX_TF_RGBA8>(tile, i, c); break;
  }
}

GXColor DecodeRGB565(u32 v) {
  return GXColor{Expand5((v >> 11) & 31), Expand6((v >> 5) & 63), Expand5(v & 31), 255};
}

// The top bit chooses between opaque 5-bit colour and 4-bit colour with 3-bit alpha: 0x3F00 has it
// clear and decodes to red 255 with alpha 109.
GXColor DecodeRGB5A3(u32 v) {
  if (v & 0x8000) return GXColor{Expand5((v >> 10) & 31), Expand5((v >> 5) & 31), Expand5(v & 31), 255};
  return GXColor{Expand4((v >> 8) & 15), Expand4((v >> 4) & 15), Expand4(v & 15), Expand3((v >> 12) & 7)};
}

GXColor DecodeIA8(u32 v) {
  const u8 i = static_cast<u8>(v & 0xFF);
  return GXColor{i, i, i, static_cast<u8>(v >> 8)};
}

GXColor ReadTexel(const u8* image, u32 format, u32 width, u32 x, u32 y, const Palette* palette) {
  TexelLayout l;
  if (!LayoutOf(format, &l)) return GXColor{0, 0, 0, 0};
  const TexelPlace place = PlaceOf(l, width, x, y);
  const u8* tile = image + place.tileOffset;
  const u32 tx = place.tx, ty = place.ty, i = place.index;
  switch (format) {
    case GX_TF_I4: {
      // Two texels share a byte, the even one in the high half: texel 5 is the low half of byte 2.
      const u32 v = (tile[i / 2] >> ((i & 1) ? 0 : 4)) & 15;
      const u8 e = Expand4(v);
      return GXColor{e, e, e, e};
    }
    case GX_TF_I8: return GXColor{tile[i], tile[i], tile[i], tile[i]};
    case GX_TF_IA4: {
      const u8 e = Expand4(tile[i] & 15);
      return GXColor{e, e, e, Expand4(tile[i] >> 4)};
    }
    case GX_TF_IA8: return DecodeIA8(Read16(tile + i * 2));
    case GX_TF_RGB565: return DecodeRGB565(Read16(tile + i * 2));
    case GX_TF_RGB5A3: return DecodeRGB5A3(Read16(tile + i * 2));
    // The tile's first 32 bytes hold alpha and red pairs, the next 32 green and blue. Texel 5
    // takes its bytes from 10, 11, 42 and 43.
    case GX_TF_RGBA8: return GXColor{tile[i * 2 + 1], tile[32 + i * 2], tile[32 + i * 2 + 1], tile[i * 2]};
    case GX_TF_CMPR: {
      // Four 8-byte blocks of 4 x 4 texels: top left, top right, bottom left, bottom right.
      const u8* block = tile + ((ty / 4) * 2 + tx / 4) * 8;
      // Each row of a block is one byte after the two colours, leftmost texel in the top bits. For
      // tx 5, ty 2 the block starts at byte 8, and the selector is bits 5 and 4 of its byte 6.
      const u32 bits = (block[4 + ty % 4] >> (6 - 2 * (tx % 4))) & 3;
      GXColor colors[4];
      BlockPalette(Read16(block), Read16(block + 2), colors);
      return colors[bits];
    }
    case GX_TF_C4: return Entry(palette, (tile[i / 2] >> ((i & 1) ? 0 : 4)) & 15);
    case GX_TF_C8: return Entry(palette, tile[i]);
    // The mask drops the top two bits, keeping the index below the 16384 of PaletteReach.
    case GX_TF_C14X2: return Entry(palette, Read16(tile + i * 2) & 0x3FFF);
    default: return GXColor{0, 0, 0, 0};
  }
}

}  // namespace Platform::GX
