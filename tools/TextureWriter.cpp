/*
 * Builds a texture file in memory: each image is encoded first, then LayoutOfTextureFile assigns
 * file offsets, and WriteTextureFile fills a zeroed buffer at those offsets. The layout keeps
 * offsets from the start of the file, while the palette file stores them from its own start, so
 * the writer subtracts the palette's position. An empty vector from an encoding step means failure
 * and stops the whole file.
 */
#include "tools/TextureWriter.h"

#include "Platform/BigEndian.h"
#include "Platform/OS/OS.h"
#include "Platform/TPL/TPL.h"
#include "tools/TexelEncode.h"

#include <algorithm>
#include <cstring>

namespace Tools {

namespace {

// Rounds up to a multiple of 32: 33 becomes 64, and 64 stays 64.
u32 Align32(u32 v) { return (v + 31u) & ~31u; }

bool IsIndexFormat(u32 format) { return format == GX_TF_C4 || format == GX_TF_C8 || format == GX_TF_C14X2; }

// Writes big-endian at a byte offset. The type sets how many bytes are written, so callers name
// it, and the buffer must already reach that far.
template <typename T>
void Put(std::vector<u8>& out, u32 at, T value) {
  Platform::StoreBE<T>(out.data() + at, value);
}

}  // namespace

TextureImage TextureImage::FromRgba(u32 format, u32 width, u32 height, std::vector<u8> rgba, u32 levels) {
  TextureImage i;
  i.format = format;
  i.width = width;
  i.height = height;
  i.levels = levels;
  i.rgba = std::move(rgba);
  // A chain gets a filter that blends between levels; the caller can still change it on the
  // returned image.
  if (levels > 1) i.minFilter = GX_LIN_MIP_LIN;
  return i;
}

TextureImage TextureImage::FromIndices(u32 format, u32 width, u32 height, std::vector<u16> indices,
                                       u32 paletteFormat, std::vector<u8> paletteRgba) {
  TextureImage i;
  i.format = format;
  i.width = width;
  i.height = height;
  i.indices = std::move(indices);
  i.paletteFormat = paletteFormat;
  i.paletteRgba = std::move(paletteRgba);
  return i;
}

std::vector<u8> TextureImage::EncodedTexels() const {
  if (IsIndexFormat(format)) {
    // Too little data gives an empty result before the encoder, which cannot know the vector's
    // length, reads from it.
    if (indices.size() < static_cast<size_t>(width) * height) return {};
    return EncodeIndices(format, indices.data(), width, height);
  }
  if (rgba.size() < static_cast<size_t>(width) * height * 4) return {};
  return levels > 1 ? EncodeMipmaps(format, rgba.data(), width, height, levels)
                    : EncodeTexels(format, rgba.data(), width, height);
}

std::vector<u8> TextureImage::EncodedPalette() const {
  if (!IsIndexFormat(format)) return {};
  // Four bytes make a colour; leftover bytes at the end are ignored.
  return EncodePalette(paletteFormat, paletteRgba.data(), static_cast<u32>(paletteRgba.size() / 4));
}

// Runs in two passes because all headers come before the first texel block. Sizes come from
// encoding each image, so a call costs a full encode. The four vectors stay parallel to the
// images.
TextureFileLayout LayoutOfTextureFile(const TextureFile& file) {
  TextureFileLayout l;
  const u32 n = static_cast<u32>(file.images.size());
  u32 at = static_cast<u32>(sizeof(TPLPalette));  // from the palette's start
  l.descriptors = l.palette + at;
  at += n * static_cast<u32>(sizeof(TPLDescriptor));
  for (const TextureImage& img : file.images) {
    l.imageHeaders.push_back(l.palette + at);
    at += sizeof(TPLHeader);
    if (IsIndexFormat(img.format)) {
      l.paletteHeaders.push_back(l.palette + at);
      at += sizeof(TPLClutHeader);
    } else {
      // 0 stands for no palette; a real offset is never 0, as the 32-byte file header comes first.
      l.paletteHeaders.push_back(0);
    }
  }
  for (const TextureImage& img : file.images) {
    // Aligning relative to the palette also aligns within the file, because the palette itself
    // starts at 32.
    at = Align32(at);
    l.texels.push_back(l.palette + at);
    at += static_cast<u32>(img.EncodedTexels().size());
    if (IsIndexFormat(img.format)) {
      at = Align32(at);
      l.entries.push_back(l.palette + at);
      at += static_cast<u32>(img.EncodedPalette().size());
    } else {
      l.entries.push_back(0);
    }
  }
  return l;
}

std::vector<u8> WriteTextureFile(const TextureFile& file) {
  // Everything is encoded before the layout is made, so an image that fails leaves no partial
  // file.
  std::vector<std::vector<u8>> texels, palettes;
  for (const TextureImage& img : file.images) {
    texels.push_back(img.EncodedTexels());
    palettes.push_back(img.EncodedPalette());
    if (texels.back().empty() || (IsIndexFormat(img.format) && palettes.back().empty())) {
      OSReport("TextureWriter: a %u x %u image of format %u cannot be encoded\n", img.width, img.height, img.format);
      return {};
    }
  }
  const TextureFileLayout l = LayoutOfTextureFile(file);
  // Starting at the descriptor table covers a file without images: the 12-byte palette header ends
  // at 44 and the file is 64 bytes long.
  u32 end = l.descriptors;
  for (size_t i = 0; i < file.images.size(); ++i) {
    end = std::max(end, l.texels[i] + static_cast<u32>(texels[i].size()));
    if (l.entries[i]) end = std::max(end, l.entries[i] + static_cast<u32>(palettes[i].size()));
  }
  std::vector<u8> out(Align32(end), 0);

  const u32 n = static_cast<u32>(file.images.size());
  Put<s32>(out, 0, file.textureType);
  Put<f32>(out, 4, file.alphaScale);
  // A count of zero or more is written even when it differs from the number of images; the
  // palette's own count below is the real one.
  Put<s16>(out, 8, file.headerCount >= 0 ? file.headerCount : static_cast<s16>(n));
  std::memcpy(out.data() + 10, file.maxAniso, 6);
  Put<u32>(out, 16, file.origWidth);
  Put<u32>(out, 20, file.origHeight);
  Put<u32>(out, 24, file.userDataSize);

  const u32 p = l.palette;
  Put<u32>(out, p, kTPLVersion);
  Put<u32>(out, p + 4, n);
  // From here on stored offsets count from the palette's start, hence the subtraction of p.
  Put<u32>(out, p + 8, l.descriptors - p);
  for (u32 i = 0; i < n; ++i) {
    const TextureImage& img = file.images[i];
    const u32 d = l.descriptors + i * static_cast<u32>(sizeof(TPLDescriptor));
    Put<u32>(out, d, l.imageHeaders[i] - p);
    Put<u32>(out, d + 4, l.paletteHeaders[i] ? l.paletteHeaders[i] - p : 0u);
    const u32 h = l.imageHeaders[i];
    // Height comes before width in the image header.
    Put<u16>(out, h, static_cast<u16>(img.height));
    Put<u16>(out, h + 2, static_cast<u16>(img.width));
    Put<u32>(out, h + 4, img.format);
    Put<u32>(out, h + 8, l.texels[i] - p);
    Put<u32>(out, h + 12, img.wrapS);
    Put<u32>(out, h + 16, img.wrapT);
    Put<u32>(out, h + 20, img.minFilter);
    Put<u32>(out, h + 24, img.magFilter);
    Put<f32>(out, h + 28, img.lodBias);
    out[h + 32] = img.edgeLod ? 1 : 0;
    out[h + 33] = 0;                                              // first level
    // The index of the last level, not the count: 4 levels store 3, and both 1 and 0 store 0.
    out[h + 34] = static_cast<u8>(img.levels > 0 ? img.levels - 1 : 0);  // last level
    std::memcpy(out.data() + l.texels[i], texels[i].data(), texels[i].size());
    if (l.paletteHeaders[i]) {
      const u32 c = l.paletteHeaders[i];
      // The number of entries, at 2 bytes each: a 32-byte palette holds 16.
      Put<u16>(out, c, static_cast<u16>(palettes[i].size() / 2));
      Put<u32>(out, c + 4, img.paletteFormat);
      Put<u32>(out, c + 8, l.entries[i] - p);
      std::memcpy(out.data() + l.entries[i], palettes[i].data(), palettes[i].size());
    }
  }
  return out;
}

}  // namespace Tools
