// Writes the engine's text assets: string tables, glyph blobs and fonts, laid
// out from the same declarations the loader checks them by.
//
//   std::vector<u8> table = Tools::WriteStringTable({{"MNU_OK", "OK"}, {"MNU_NO", "No"}});
//   Tools::GlyphBlobRecipe g;
//   g.fontHeight = 16;
//   g.glyphs.push_back({'A', 1, 10, 1, 12, 2, {0, 0, 0.5f, 1}});
//   std::vector<u8> glyphs = Tools::WriteGlyphBlob(g);
//   std::vector<u8> font = Tools::WriteFont(glyphBlobUid, atlasTextureUid);
#pragma once

#include "Platform/Types.h"

#include <string>
#include <vector>

namespace Tools {

// One entry of a string table: the key's hash (VQStrings::HashKey) and its
// text.
struct StringEntry {
  u32 keyHash;
  std::string text;
};

// A table of keys and texts; the entries are ordered by key hash (entries of
// one hash keep their order).
std::vector<u8> WriteStringTable(const std::vector<std::pair<std::string, std::string>>& keysAndTexts);
std::vector<u8> WriteStringTable(std::vector<StringEntry> entries);

struct GlyphRecipe {
  u32 code;  // the character
  s16 offset, width, advance, height, base;
  float uv[4];  // u0, v0, u1, v1
};

struct GlyphBlobRecipe {
  u16 fontHeight = 0;
  u16 maxGlyphAscent = 0;
  // Glyph i is glyphs[i]; the map sends each glyph's code to it and every
  // other code below the map's size to 0xFFFF.
  std::vector<GlyphRecipe> glyphs;
  // The map's size; 0: one past the highest code.
  u32 glyphMapCount = 0;
  // Map entries written over the above (code, glyph index).
  std::vector<std::pair<u32, u16>> mapEntries;
};

std::vector<u8> WriteGlyphBlob(const GlyphBlobRecipe& recipe);

// The font asset joining a glyph blob and an atlas texture by uid.
std::vector<u8> WriteFont(u64 glyphBlob, u64 atlasTexture);

}  // namespace Tools
