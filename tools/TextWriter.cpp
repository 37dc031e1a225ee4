/*
 * Lays out string tables, glyph blobs and fonts through SchemaWriter, which is given the record
 * declaration and fills fields by name. Variable-length data is first gathered into big-endian
 * byte vectors, then attached behind the root record. The offsets inside that data are computed
 * here, so the order in which blocks are built and appended matters.
 */
#include "tools/TextWriter.h"

#include "Engine/UI/Font.h"
#include "Engine/UI/Strings.h"
#include "Platform/BigEndian.h"
#include "tools/SchemaWriter.h"

#include <algorithm>

namespace Tools {

std::vector<u8> WriteStringTable(const std::vector<std::pair<std::string, std::string>>& keysAndTexts) {
  std::vector<StringEntry> entries;
  for (const auto& [key, text] : keysAndTexts) entries.push_back({VQStrings::HashKey(key.c_str()), text});
  return WriteStringTable(std::move(entries));
}

std::vector<u8> WriteStringTable(std::vector<StringEntry> entries) {
  // Sorting comes before any offset is taken, so that entry i of the hashes and entry i of the
  // offsets describe the same text.
  std::stable_sort(entries.begin(), entries.end(),
                   [](const StringEntry& a, const StringEntry& b) { return a.keyHash < b.keyHash; });
  std::vector<u32> hashes, offsets;
  std::vector<u8> texts;
  for (const StringEntry& e : entries) {
    hashes.push_back(e.keyHash);
    // Counted from the start of the text block, before this text is added: "OK" followed by "No"
    // gives 0 and 3, the terminating zeros included.
    offsets.push_back(static_cast<u32>(texts.size()));
    texts.insert(texts.end(), e.text.begin(), e.text.end());
    texts.push_back(0);
  }
  SchemaWriter w(World::kStringsBlobAssetRecord);
  SchemaWriter::Node root = w.Root();
  root.FollowData("keyHashes", BigEndianWords(hashes), static_cast<u32>(hashes.size()));
  root.FollowData("textOffsets", BigEndianWords(offsets), static_cast<u32>(offsets.size()));
  w.Append(texts);
  return w.Finish();
}

std::vector<u8> WriteGlyphBlob(const GlyphBlobRecipe& recipe) {
  // Without a given size the map just reaches the highest code: 'A' (65) alone makes 66 entries,
  // and no glyphs make none.
  u32 mapCount = recipe.glyphMapCount;
  if (mapCount == 0)
    for (const GlyphRecipe& g : recipe.glyphs) mapCount = std::max(mapCount, g.code + 1);
  std::vector<u16> map(mapCount, 0xFFFF);
  // When two glyphs share a code the later one wins. A glyph whose code lies past the map still
  // gets its record.
  for (size_t i = 0; i < recipe.glyphs.size(); ++i)
    if (recipe.glyphs[i].code < mapCount) map[recipe.glyphs[i].code] = static_cast<u16>(i);
  // Applied last so they override the glyphs' own entries; the index is written as given, without
  // a check against the glyph count.
  for (const auto& [code, index] : recipe.mapEntries)
    if (code < mapCount) map[code] = index;
  std::vector<u8> mapBytes(2 * map.size());
  for (size_t i = 0; i < map.size(); ++i) Platform::StoreBE<u16>(&mapBytes[2 * i], map[i]);

  std::vector<u8> records(sizeof(UI::Glyph) * recipe.glyphs.size()), uvs;
  for (size_t i = 0; i < recipe.glyphs.size(); ++i) {
    const GlyphRecipe& g = recipe.glyphs[i];
    const s16 fields[6] = {g.offset, g.width, g.advance, g.height, g.base, 0};
    for (int f = 0; f < 6; ++f) Platform::StoreBE<s16>(&records[sizeof(UI::Glyph) * i + 2 * f], fields[f]);
    const std::vector<u8> four = BigEndianFloats({g.uv[0], g.uv[1], g.uv[2], g.uv[3]});
    uvs.insert(uvs.end(), four.begin(), four.end());
  }
  // All texture coordinates follow all records: those of glyph i start 16 * i bytes after the last
  // record.
  records.insert(records.end(), uvs.begin(), uvs.end());

  SchemaWriter w(UI::kFontAssetAssetHeaderRecord);
  SchemaWriter::Node root = w.Root();
  root.Set("glyphCount", static_cast<double>(recipe.glyphs.size()));
  root.Set("fontHeight", recipe.fontHeight);
  root.Set("maxGlyphAscent", recipe.maxGlyphAscent);
  root.FollowData("glyphMap", mapBytes, mapCount);
  root.Set("glyphArrayOffset", w.Append(records, 4));
  return w.Finish();
}

std::vector<u8> WriteFont(u64 glyphBlob, u64 atlasTexture) {
  SchemaWriter w(World::kFontAssetRecord);
  SchemaWriter::Node root = w.Root();
  root.SetU64("assetWidget", glyphBlob);
  root.SetU64("assetTexture", atlasTexture);
  return w.Finish();
}

}  // namespace Tools
