#include "tests/Support/TextFixtures.h"

#include "Engine/Entities/ImmediateGeometry.h"
#include "Engine/UI/Font.h"
#include "tools/BitmapFontWriter.h"

namespace TestSupport {

Tools::GlyphBlobRecipe TextAssets::Glyphs() {
  Tools::GlyphBlobRecipe g;
  g.fontHeight = 20;
  g.maxGlyphAscent = 16;
  g.glyphs = {
      {' ', 1, 0, 3, 0, 0, {0, 0, 0, 0}},
      {'A', 1, 10, 2, 12, 2, {0.0f, 0.0f, 0.5f, 1.0f}},
      {'B', 0, 8, 0, 14, 0, {0.5f, 0.0f, 1.0f, 1.0f}},
      {0xE9, 0, 6, 1, 10, 0, {0.0f, 0.0f, 0.5f, 0.5f}},
  };
  g.mapEntries = {{'Z', 7}};
  return g;
}

void TextAssets::AddFont() {
  std::vector<u8> rgba;
  for (int y = 0; y < 4; ++y)
    for (int x = 0; x < 8; ++x) {
      const u32 c = kColumnTexels[x / 2];
      for (int k = 3; k >= 0; --k) rgba.push_back(static_cast<u8>(c >> (8 * k)));
    }
  assets.AddImage(kAtlasImage, 8, 4, rgba);
  assets.AddTexture(kAtlas, kAtlasImage);
  assets.Add(kGlyphs, Util::RTTID_FontAssetBlob, Tools::WriteGlyphBlob(Glyphs()));
  assets.Add(kFont, Util::RTTID_Font, Tools::WriteFont(kGlyphs, kAtlas));
}

// The tools' text prototype (a shader drawing vertex colour times the
// diffuse map from 24-byte immediate vertices, its effect with a
// per-renderable "diffuseMap", a material, the immediate geometry and the
// prototype) over the render assets' texture.
void TextAssets::AddPrototype() {
  assets.AddShading();
  std::vector<Tools::TypedBlob> blobs;
  Tools::WriteTextPrototype(kShader, RenderAssets::kTexture, blobs);
  for (const Tools::TypedBlob& b : blobs) assets.Add(b.uid, b.tid, b.bytes);
  UI::FontModule::prototypeID = kPrototype;
}

UI::TextureFont* TextAssets::ActivateFont() { return assets.Activate<UI::TextureFont>(Handle(kFont)); }

void TextAssets::DeactivateFont() { assets.Deactivate(Handle(kFont)); }

World::EntityHandleBase* TextAssets::Handle(u64 uid) const { return World::GetEntityManager()->FindHandle(uid); }

void TextAssets::EndKeptActivations(std::initializer_list<u64> extra) const {
  // Users first: a prototype holds its material and textures, the font its atlas.
  auto end = [this](u64 uid) {
    if (World::EntityHandleBase* h = Handle(uid))
      while (h->Active()) h->Deactivate(Util::Referrer(this));
  };
  for (u64 uid : extra) end(uid);
  for (u64 uid : {kPrototype, kFont, kAtlas}) end(uid);
}

}  // namespace TestSupport
