#include "tools/BitmapFontWriter.h"

#include "Engine/Entities/ImmediateGeometry.h"
#include "Engine/Graphics/RenderState.h"
#include "Engine/Util/RTTID.h"
#include "Platform/GX/GX.h"
#include "tools/StateOpWriter.h"

#include <algorithm>
#include <sstream>

namespace Tools {

namespace {

constexpr u32 kAtlasWidth = 256;

bool Fail(std::string* why, int line, const std::string& text) {
  if (why) *why = "line " + std::to_string(line) + ": " + text;
  return false;
}

bool Whole(const std::string& word, long long lo, long long hi, int& out) {
  try {
    std::size_t used = 0;
    const long long v = std::stoll(word, &used, 0);
    if (used != word.size() || v < lo || v > hi) return false;
    out = static_cast<int>(v);
    return true;
  } catch (...) {
    return false;
  }
}

// A glyph's character: the one character given, or its code as a number.
bool Code(const std::string& word, u32& out) {
  if (word.size() == 1) {
    out = static_cast<u8>(word[0]);
    return true;
  }
  int v = 0;
  if (!Whole(word, 0x21, 0xFFFF, v)) return false;
  out = static_cast<u32>(v);
  return true;
}

u32 PowerOfTwoAtLeast(u32 n) {
  u32 p = 4;
  while (p < n) p *= 2;
  return p;
}

}  // namespace

bool ReadBitmapFont(const std::string& text, BitmapFont& out, std::string* why) {
  out = BitmapFont{};
  std::istringstream in(text);
  std::string line;
  int number = 0;
  BitmapFont::Glyph* open = nullptr;  // the glyph whose rows are being read
  int openLine = 0;
  auto closeOpen = [&]() {
    if (open && static_cast<int>(open->rows.size()) != out.height)
      return Fail(why, openLine, "the glyph has " + std::to_string(open->rows.size()) + " rows, not " +
                                     std::to_string(out.height));
    open = nullptr;
    return true;
  };
  while (std::getline(in, line)) {
    ++number;
    // A row is nothing but '#' and '.'; on any other line '#' starts a
    // comment (the glyph of '#' is named by its code, 0x23).
    const std::size_t first = line.find_first_not_of(" \t\r"), last = line.find_last_not_of(" \t\r");
    line = first == std::string::npos ? "" : line.substr(first, last - first + 1);
    if (line.find_first_not_of(".#") != std::string::npos) line.erase(std::min(line.find('#'), line.size()));
    std::istringstream words(line);
    std::vector<std::string> w;
    for (std::string word; words >> word;) w.push_back(word);
    if (w.empty()) continue;
    if (w.size() == 1 && w[0].find_first_not_of(".#") == std::string::npos) {
      if (!open) return Fail(why, number, "a row outside a glyph");
      if (!open->rows.empty() && w[0].size() != open->rows[0].size())
        return Fail(why, number, "the glyph's rows differ in width");
      if (static_cast<int>(open->rows.size()) == out.height) return Fail(why, number, "the glyph has too many rows");
      open->rows.push_back(w[0]);
      continue;
    }
    if (!closeOpen()) return false;
    if (w[0] == "height" && w.size() == 4 && w[2] == "descent") {
      if (out.height || !Whole(w[1], 1, 64, out.height) || !Whole(w[3], 0, out.height - 1, out.descent))
        return Fail(why, number, "height H descent D, once: H from 1 to 64, D below H");
    } else if (w[0] == "space" && w.size() == 2) {
      if (out.spaceAdvance || !Whole(w[1], 1, 64, out.spaceAdvance))
        return Fail(why, number, "space N, once: N from 1 to 64");
    } else if (w[0] == "glyph" && w.size() == 2) {
      if (!out.height) return Fail(why, number, "the height comes before the glyphs");
      u32 code = 0;
      if (!Code(w[1], code) || code == ' ') return Fail(why, number, "a glyph's character is one character or its code");
      for (const BitmapFont::Glyph& g : out.glyphs)
        if (g.code == code) return Fail(why, number, "the glyph " + w[1] + " is given twice");
      out.glyphs.push_back({code, {}});
      open = &out.glyphs.back();
      openLine = number;
    } else {
      return Fail(why, number, "expected height, space, glyph or a glyph's row: " + line);
    }
  }
  if (!closeOpen()) return false;
  if (out.glyphs.empty()) return Fail(why, number, "the font has no glyphs");
  return true;
}

BitmapFontAtlas LayOutBitmapFont(const BitmapFont& font) {
  BitmapFontAtlas atlas;
  // Place the glyphs left to right in bands of the glyph height, a texel
  // between glyphs and bands.
  struct Place {
    u32 x, y;
  };
  std::vector<Place> places;
  const u32 h = static_cast<u32>(font.height);
  u32 x = 1, y = 1;
  for (const BitmapFont::Glyph& g : font.glyphs) {
    const u32 w = static_cast<u32>(g.rows[0].size());
    if (x + w + 1 > kAtlasWidth) x = 1, y += h + 1;
    places.push_back({x, y});
    x += w + 1;
  }
  atlas.width = kAtlasWidth;
  atlas.height = PowerOfTwoAtLeast(y + h + 1);
  atlas.rgba.assign(4u * atlas.width * atlas.height, 0);

  GlyphBlobRecipe& r = atlas.glyphs;
  r.fontHeight = static_cast<u16>(font.height + 2);
  r.maxGlyphAscent = static_cast<u16>(font.height - font.descent);
  const float W = static_cast<float>(atlas.width), H = static_cast<float>(atlas.height);
  for (std::size_t i = 0; i < font.glyphs.size(); ++i) {
    const BitmapFont::Glyph& g = font.glyphs[i];
    const Place p = places[i];
    const u32 w = static_cast<u32>(g.rows[0].size());
    for (u32 row = 0; row < h; ++row)
      for (u32 col = 0; col < w; ++col)
        if (g.rows[row][col] == '#') std::fill_n(&atlas.rgba[4u * ((p.y + row) * atlas.width + p.x + col)], 4, 0xFF);
    // Left, bottom, right and top edges; the atlas's rows run downwards.
    const float u0 = static_cast<float>(p.x) / W, u1 = static_cast<float>(p.x + w) / W;
    const float top = static_cast<float>(p.y) / H, bottom = static_cast<float>(p.y + h) / H;
    r.glyphs.push_back({g.code, 0, static_cast<s16>(w), 1, static_cast<s16>(h), 1, {u0, bottom, u1, top}});
  }
  if (font.spaceAdvance) r.glyphs.push_back({' ', 0, 0, static_cast<s16>(font.spaceAdvance), 0, 0, {0, 0, 0, 0}});
  return atlas;
}

void WriteBitmapFont(u64 uid, const BitmapFont& font, std::vector<TypedBlob>& out) {
  const BitmapFontAtlas atlas = LayOutBitmapFont(font);
  TextureResourceRecipe tex;
  tex.imageBlobID = uid + 3;
  out.push_back({uid, Util::RTTID_Font, WriteFont(uid + 1, uid + 2)});
  out.push_back({uid + 1, Util::RTTID_FontAssetBlob, WriteGlyphBlob(atlas.glyphs)});
  out.push_back({uid + 2, Util::RTTID_Texture, WriteTextureResource(tex)});
  out.push_back({uid + 3, Util::RTTID_RawBlob, WriteRgbaTextureFile(atlas.width, atlas.height, atlas.rgba)});
}

namespace {

// The coloured, textured immediate prototype: the diffuse map is the
// renderable's "diffuseMap" (set by whoever draws) when perRenderableMap,
// else the material's; its positions go through the camera, or lie on the
// screen when matSource is 1.
void WriteColouredPrototype(u64 uid, u64 texture, bool perRenderableMap, u8 matSource, std::vector<TypedBlob>& out) {
  const u64 shader = uid, effect = uid + 1, material = uid + 2, geometry = uid + 3, prototype = uid + 4,
            renderMode = uid + 5;
  const Graphics::ChannelInfo uv[3] = {IndexedChannel(GX_F32, 0, 0, GX_TEX_ST, GX_INDEX16, 16, 24), NoChannel(),
                                       NoChannel()};
  GenericShaderRecipe s = TexturedShader(Graphics::WIIFLAG_LIT, NoChannel(), NoChannel(), NoChannel());
  // Three indexed attributes a vertex (position, colour, texture
  // coordinates): indexed frame geometry holds an index for each. The
  // vertex colour tints the texture: as given where whoever draws packs the
  // colour it wants shown (text, inline images, screen quads); doubled by
  // the colour stage, as lighting is, for the effects' colours.
  const u32 flags = Graphics::WIIFLAG_LIT | Graphics::WIIFLAG_VERTEX_COLOR |
                    (perRenderableMap ? Graphics::WIIFLAG_VERTEX_COLOR_AS_GIVEN : 0u);
  s.shaderOps = StateOpTableWriter().Shader(flags, matSource, 3, 1, 1).Bytes();
  s.geomOps = StateOpTableWriter()
                  .Geometry(NoMaterialSettings(), IndexedChannel(GX_F32, 0, 0, GX_POS_XYZ, GX_INDEX16, 0, 24),
                            NoChannel(), IndexedChannel(GX_RGBA8, 0, 0, GX_CLR_RGBA, GX_INDEX16, 12, 24), uv, 0, 0)
                  .Bytes();
  if (perRenderableMap) {
    s.materialOps = StateOpTableWriter().Material(NoMaterialSettings(), 0).Bytes();
    World::Wii_MaterialSettings rendRoles = NoMaterialSettings();
    rendRoles.diffuseMapParamIndex = 7;  // "diffuseMap" among the renderable's parameters
    rendRoles.colorMulParamIndex = 2;
    s.rendOps = StateOpTableWriter().Material(rendRoles, 0).Bytes();
  }
  out.push_back({shader, Util::RTTID_GenericShader, WriteGenericShader(s)});

  EffectRecipe fx = TexturedEffect(shader);
  if (perRenderableMap) {
    fx.tables[2].Add("diffuseMap", 12, 3);
    fx.ReadAll();
  }
  out.push_back({effect, Util::RTTID_Effect, WriteEffect(fx)});
  // Blended by the texture's alpha: a glyph's box shows only its ink.
  RenderModeRecipe blend;
  blend.states = {{Graphics::RS_ALPHABLEND, 1, 1},
                  {Graphics::RS_SRCBLEND, 1, Graphics::RSV_BLEND_SRCALPHA},
                  {Graphics::RS_DSTBLEND, 1, Graphics::RSV_BLEND_INVSRCALPHA}};
  if (matSource == 1) {
    // Over the drawn scene, hidden behind what is nearer, leaving the depth
    // as it was.
    blend.spaceLayer = Graphics::SPACE_LAYER_SCREEN_FX;
    blend.states.push_back({Graphics::RS_ZWRITE, 1, 0});
  }
  MaterialRecipe m = TexturedMaterial(effect, texture);
  m.renderModeID = renderMode;
  out.push_back({material, Util::RTTID_Material, WriteMaterial(m)});

  ImmediateGeometryRecipe g;
  g.materialID = material;
  g.vertexDeclHash = World::kImmediateVertexDeclHash;
  g.geomParams = {ParamRecipe::Sampler(texture), ParamRecipe::Bytes({0, 0, 0, 0})};
  g.rendParams = {ParamRecipe::Floats({1, 0, 0, 0}), ParamRecipe::Floats({0}), ParamRecipe::Floats({1, 1, 1, 1})};
  g.streamMap = {0, 1, 2, 3};
  out.push_back({geometry, Util::RTTID_ImmediateGeometry, WriteImmediateGeometry(g)});
  out.push_back({prototype, Util::RTTID_ImmediateModel, WriteImmediatePrototype({geometry})});
  out.push_back({renderMode, Util::RTTID_RenderMode, WriteRenderMode(blend)});
}

}  // namespace

void WriteTextPrototype(u64 uid, u64 texture, std::vector<TypedBlob>& out) {
  WriteColouredPrototype(uid, texture, true, 0, out);
}

void WriteScreenPrototype(u64 uid, u64 texture, std::vector<TypedBlob>& out) {
  WriteColouredPrototype(uid, texture, true, 1, out);
}

void WriteEffectPrototype(u64 uid, u64 texture, std::vector<TypedBlob>& out) {
  WriteColouredPrototype(uid, texture, false, 0, out);
}

}  // namespace Tools
