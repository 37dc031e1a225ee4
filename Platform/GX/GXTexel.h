// The pipe's texel formats: how a texture image lies in memory and how one
// texel reads back as a colour.
//
// Every format stores its texels in tiles of 32 bytes (64 for RGBA8), tiles
// left to right, then top to bottom; a level's width and height are rounded
// up to whole tiles. Mipmap levels follow each other, each half the size of
// the one before (at least one texel), each starting on a tile boundary.
//
//   Platform::GX::TexelLayout l;
//   if (Platform::GX::LayoutOf(GX_TF_CMPR, &l)) ... l.tileWidth == 8 ...
//   GXColor c = Platform::GX::ReadTexel(image, GX_TF_RGB5A3, width, x, y, nullptr);
#pragma once

#include "Platform/GX/GX.h"
#include "Platform/Types.h"

namespace Platform::GX {

struct TexelLayout {
  u32 tileWidth, tileHeight;  // texels of one tile
  u32 tileBytes;              // 32, or 64 for RGBA8
};

// False for a value that names no texel format.
bool LayoutOf(u32 format, TexelLayout* out);

// Where texel (x, y) of a level `width` texels wide lies: the byte offset of
// its tile, its column and row inside the tile and its index there (row by
// row).
struct TexelPlace {
  u32 tileOffset;
  u32 tx, ty, index;
};
inline TexelPlace PlaceOf(const TexelLayout& l, u32 width, u32 x, u32 y) {
  const u32 tilesPerRow = (width + l.tileWidth - 1) / l.tileWidth;
  const u32 tx = x % l.tileWidth, ty = y % l.tileHeight;
  return TexelPlace{((y / l.tileHeight) * tilesPerRow + x / l.tileWidth) * l.tileBytes, tx, ty, ty * l.tileWidth + tx};
}

// The colour-index formats read their colours from a palette.
bool IsPaletteFormat(u32 format);
// Entries a palette must at most hold for an index format (16, 256, 16384).
u32 PaletteReach(u32 format);

// Bytes of one level of width x height texels, in whole tiles (0 for a
// format the pipe does not know).
u32 LevelBytes(u32 format, u32 width, u32 height);
// Size of mipmap level `level` of a width x height texture (at least 1).
inline u32 LevelExtent(u32 size, u32 level) { return (size >> level) ? (size >> level) : 1u; }
// Byte offset of mipmap level `level` from the start of the image.
u32 LevelOffset(u32 format, u32 width, u32 height, u32 level);

// A palette in memory: 16-bit big-endian entries in one of the GXTlutFmt
// forms.
struct Palette {
  const u8* entries;
  u32 format;  // GXTlutFmt
  u32 count;
};

// The colour of texel (x, y) of a level image `width` texels wide (x, y
// inside the level). Intensity formats answer (i, i, i, i) or (i, i, i, a);
// an index format reads its palette (a transparent black for an index past
// the palette's end, or without a palette).
GXColor ReadTexel(const u8* image, u32 format, u32 width, u32 x, u32 y, const Palette* palette);

// The four colours of a compressed 4 x 4 block with end points c0 and c1:
// with c0 > c1 the two end points and two colours a third and two thirds of
// the way between them; otherwise the end points, their middle and
// transparent black.
void BlockPalette(u32 c0, u32 c1, GXColor out[4]);

// Writes texel (x, y) of a level image `width` texels wide in any format
// but the compressed and index ones (what the pipe's texture copy writes):
// channels rounded to the nearest value the format holds, intensity the luma
// of the colour (a grey keeps its value); RGB5A3 keeps the texel opaque (5
// bits a colour) when its alpha rounds to full, else 4 bits a colour and 3
// of alpha. False for a format it does not write.
bool WriteTexel(u8* image, u32 format, u32 width, u32 x, u32 y, GXColor c);
// The same into a tile already found, at the texel's index in it (PlaceOf);
// the format is one WriteTexel writes.
void WriteTexelInTile(u8* tile, u32 index, u32 format, GXColor c);
// The luma the intensity formats keep of a colour.
inline u8 Luma(GXColor c) { return static_cast<u8>((c.r * 77 + c.g * 150 + c.b * 29 + 128) >> 8); }
// A channel (0 to 255) to the nearest of `levels` steps.
inline u32 QuantiseChannel(u32 v, u32 levels) { return (v * (levels - 1) + 127) / 255; }
// The 16-bit forms, as written.
inline u16 EncodeRGB565(GXColor c) {
  return static_cast<u16>((QuantiseChannel(c.r, 32) << 11) | (QuantiseChannel(c.g, 64) << 5) | QuantiseChannel(c.b, 32));
}
inline u16 EncodeRGB5A3(GXColor c) {
  const u32 a3 = QuantiseChannel(c.a, 8);
  if (a3 == 7)
    return static_cast<u16>(0x8000 | (QuantiseChannel(c.r, 32) << 10) | (QuantiseChannel(c.g, 32) << 5) |
                            QuantiseChannel(c.b, 32));
  return static_cast<u16>((a3 << 12) | (QuantiseChannel(c.r, 16) << 8) | (QuantiseChannel(c.g, 16) << 4) |
                          QuantiseChannel(c.b, 16));
}
inline u16 EncodeIA8(u8 intensity, u8 alpha) { return static_cast<u16>((alpha << 8) | intensity); }

// WriteTexelInTile for one format known where it is called, so a loop over
// many texels of that format has no choice to make per texel.
template <u32 Format>
inline void WriteTexelAs(u8* tile, u32 i, GXColor c) {
  auto write16 = [](u8* p, u32 v) {
    p[0] = static_cast<u8>(v >> 8);
    p[1] = static_cast<u8>(v);
  };
  if constexpr (Format == GX_TF_I4) {
    const u32 shift = (i & 1) ? 0 : 4;
    tile[i / 2] = static_cast<u8>((tile[i / 2] & ~(15u << shift)) | (QuantiseChannel(Luma(c), 16) << shift));
  } else if constexpr (Format == GX_TF_I8) {
    tile[i] = Luma(c);
  } else if constexpr (Format == GX_TF_IA4) {
    tile[i] = static_cast<u8>((QuantiseChannel(c.a, 16) << 4) | QuantiseChannel(Luma(c), 16));
  } else if constexpr (Format == GX_TF_IA8) {
    write16(tile + i * 2, EncodeIA8(Luma(c), c.a));
  } else if constexpr (Format == GX_TF_RGB565) {
    write16(tile + i * 2, EncodeRGB565(c));
  } else if constexpr (Format == GX_TF_RGB5A3) {
    write16(tile + i * 2, EncodeRGB5A3(c));
  } else {
    static_assert(Format == GX_TF_RGBA8, "a format the texture copy writes");
    tile[i * 2] = c.a;
    tile[i * 2 + 1] = c.r;
    tile[32 + i * 2] = c.g;
    tile[32 + i * 2 + 1] = c.b;
  }
}

// One 16-bit palette or texel value in its form, as a colour.
GXColor DecodeRGB565(u32 v);
GXColor DecodeRGB5A3(u32 v);
GXColor DecodeIA8(u32 v);

}  // namespace Platform::GX
