// Texture palette files: a table of images, each a texture header (size,
// texel format, wrapping, filtering, levels) with its texels and, for the
// colour-index formats, a palette header with its entries.
//
//   TPLBind(palette);                                  // checks the version
//   const TPLDescriptor* d = TPLGet(palette, 0);
//   TPLGetGXTexObjFromPalette(palette, &obj, 0);       // ready for GXLoadTexObj
//
// The file as this system writes it (tools/TextureWriter.h), big-endian;
// every offset counts from the start of the palette file:
//
//   TPLPalette     12 bytes  version 0x54504C30 ("TPL0"), image count,
//                            offset of the descriptor table
//   TPLDescriptor   8 bytes  per image: offset of its TPLHeader, offset of
//                            its TPLClutHeader (0: no palette)
//   TPLHeader      36 bytes  height, width, format (GXTexFmt), offset of the
//                            texels, wrap s and t, min and mag filter, LOD
//                            bias, edge LOD, min and max LOD (the levels are
//                            minLOD..maxLOD; more than one level is a
//                            mipmap), a byte the tools leave 0
//   TPLClutHeader  12 bytes  entry count, a byte the tools leave 0, pad,
//                            format (GXTlutFmt), offset of the entries
//
// Texels are in the pipe's tiled layout, levels one after the other, each
// 32-byte aligned; palette entries are 16 bits each. Unlike the console's
// library, binding leaves the file unchanged (offsets are turned into
// addresses when read), so one file may be bound any number of times.
#pragma once

#include "Platform/BigEndian.h"
#include "Platform/GX/GX.h"
#include "Platform/Types.h"

constexpr u32 kTPLVersion = 0x54504C30;

struct TPLPalette {
  BE<u32> versionNumber;
  BE<u32> numDescriptors;
  BE<u32> descriptorArray;
};
static_assert(sizeof(TPLPalette) == 12);

struct TPLDescriptor {
  BE<u32> textureHeader;
  BE<u32> CLUTHeader;
};
static_assert(sizeof(TPLDescriptor) == 8);

struct TPLHeader {
  BE<u16> height;
  BE<u16> width;
  BE<u32> format;
  BE<u32> data;
  BE<u32> wrapS;
  BE<u32> wrapT;
  BE<u32> minFilter;
  BE<u32> magFilter;
  BE<f32> LODBias;
  u8 edgeLODEnable;
  u8 minLOD;
  u8 maxLOD;
  u8 unpacked;
};
static_assert(sizeof(TPLHeader) == 36);

struct TPLClutHeader {
  BE<u16> numEntries;
  u8 unpacked;
  u8 pad;
  BE<u32> format;
  BE<u32> data;
};
static_assert(sizeof(TPLClutHeader) == 12);

typedef TPLPalette* TPLPalettePtr;

extern "C" {

// Checks the palette's version; a palette of another version is reported.
void TPLBind(TPLPalettePtr palette);
// The descriptor of image id, or null past the image count.
const TPLDescriptor* TPLGet(TPLPalettePtr palette, u32 id);
// The image's header and palette header (null when it has none).
const TPLHeader* TPLGetHeader(TPLPalettePtr palette, u32 id);
const TPLClutHeader* TPLGetClutHeader(TPLPalettePtr palette, u32 id);
// A texture object for image id: its texels, size, format, wrapping, the
// filters and levels of its header; a colour-index image names palette
// slot `tlut` (its palette object comes from TPLGetGXTlutObjFromPalette).
void TPLGetGXTexObjFromPalette(TPLPalettePtr palette, GXTexObj* obj, u32 id);
void TPLGetGXTexObjFromPaletteCI(TPLPalettePtr palette, GXTexObj* obj, GXTlutObj* tlutObj, u32 tlut, u32 id);

}  // extern "C"

// Is the format one of the colour-index ones?
inline bool TPLIsIndexFormat(u32 format) {
  return format == GX_TF_C4 || format == GX_TF_C8 || format == GX_TF_C14X2;
}
