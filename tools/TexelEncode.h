// Encodes images into the graphics pipe's texel formats, tiled as the pipe
// reads them (Platform/GX/GXTexel.h), and palettes into its palette forms.
//
//   std::vector<u8> image = Tools::EncodeTexels(GX_TF_RGB5A3, rgba.data(), 32, 32);
//   std::vector<u8> chain = Tools::EncodeMipmaps(GX_TF_CMPR, rgba.data(), 64, 64, 4);   // 64, 32, 16, 8
//   std::vector<u8> indices = Tools::EncodeIndices(GX_TF_C4, index.data(), 32, 32);
//   std::vector<u8> palette = Tools::EncodePalette(GX_TL_RGB565, colours.data(), 16);
//
// Images are RGBA bytes, rows top to bottom. Channels are rounded to the
// nearest value the format holds; the intensity formats take the luma of the
// colour (a grey keeps its value); RGB5A3 keeps a texel opaque (5 bits a
// colour) when its alpha rounds to full and uses 4 bits a colour with 3 of
// alpha otherwise; a compressed block takes the two colours of its texels
// farthest apart as end points and becomes three colours and transparent
// black when a texel's alpha is below 128. Texels outside the image in the
// last tiles are zero.
#pragma once

#include "Platform/Types.h"

#include <vector>

namespace Tools {

// One level; false for an index format or a format the pipe does not know
// (the result is then empty).
std::vector<u8> EncodeTexels(u32 format, const u8* rgba, u32 width, u32 height);
// `levels` levels, each a 2 x 2 box average of the one before, one after
// the other as the pipe reads a mipmapped texture.
std::vector<u8> EncodeMipmaps(u32 format, const u8* rgba, u32 width, u32 height, u32 levels);
// A colour-index image (GX_TF_C4, GX_TF_C8, GX_TF_C14X2) of palette indices,
// one per texel; indices are cut to the format's bits.
std::vector<u8> EncodeIndices(u32 format, const u16* indices, u32 width, u32 height);
// `count` RGBA colours as a palette in one of the GXTlutFmt forms.
std::vector<u8> EncodePalette(u32 tlutFormat, const u8* rgba, u32 count);

// The 16-bit forms, big-endian in memory.
u16 EncodeRGB565(u8 r, u8 g, u8 b);
u16 EncodeRGB5A3(u8 r, u8 g, u8 b, u8 a);
u16 EncodeIA8(u8 intensity, u8 alpha);

}  // namespace Tools
