// Writes texture files as the renderer loads them
// (Graphics::Texture::SetImageFromFileInMemory): a 32-byte header, then a
// texture palette file holding the images.
//
//   Tools::TextureFile file;
//   file.images.push_back(Tools::TextureImage::FromRgba(GX_TF_RGB565, 16, 16, rgba));
//   std::vector<u8> bytes = Tools::WriteTextureFile(file);
//
// The header (big-endian): texture type (4 marks an environment texture
// whose image count matters), alpha scale, image count (6 for a cube map),
// the six images' maximum anisotropy, original width and height, user-data
// size, 4 pad bytes. The palette file that follows is this system's own
// minimal form, documented with its reader in Platform/TPL/TPL.h: a 12-byte
// palette header, the descriptor table, the image headers and palette
// headers, then each image's texels (the pipe's tiled layout, levels one
// after the other) and each palette's entries, every block on a 32-byte
// boundary. The file is meant to be loaded at a 32-byte aligned address.
#pragma once

#include "Platform/GX/GX.h"
#include "Platform/Types.h"

#include <vector>

namespace Tools {

struct TextureImage {
  u32 format = GX_TF_RGBA8;  // GXTexFmt
  u32 width = 0, height = 0;
  u32 levels = 1;       // mipmap levels written (each a box-filtered half of the one before)
  std::vector<u8> rgba;  // width x height RGBA bytes (direct formats)
  // Colour-index formats: an index per texel and the palette's colours.
  std::vector<u16> indices;
  std::vector<u8> paletteRgba;
  u32 paletteFormat = GX_TL_RGB565;
  u32 wrapS = GX_REPEAT, wrapT = GX_REPEAT;
  u32 minFilter = GX_LINEAR, magFilter = GX_LINEAR;
  f32 lodBias = 0.0f;
  bool edgeLod = false;

  static TextureImage FromRgba(u32 format, u32 width, u32 height, std::vector<u8> rgba, u32 levels = 1);
  static TextureImage FromIndices(u32 format, u32 width, u32 height, std::vector<u16> indices, u32 paletteFormat,
                                  std::vector<u8> paletteRgba);
  // The texels and the palette entries as the file holds them.
  std::vector<u8> EncodedTexels() const;
  std::vector<u8> EncodedPalette() const;
};

struct TextureFile {
  s32 textureType = 0;
  f32 alphaScale = 1.0f;
  // The header's image count; -1 writes the number of images.
  s16 headerCount = -1;
  s8 maxAniso[6] = {};
  u32 origWidth = 0, origHeight = 0;
  u32 userDataSize = 0;
  std::vector<TextureImage> images;
};

// The whole file; empty (with a report) when an image cannot be encoded.
std::vector<u8> WriteTextureFile(const TextureFile& file);

// Byte offsets of the parts of a written file, for fixtures that change
// them: from the start of the file.
struct TextureFileLayout {
  u32 palette = 32;
  u32 descriptors = 0;
  std::vector<u32> imageHeaders, paletteHeaders, texels, entries;
};
TextureFileLayout LayoutOfTextureFile(const TextureFile& file);

}  // namespace Tools
