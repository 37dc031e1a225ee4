#include "tests/Support/TextFixtures.h"

#include "Engine/Entities/ImmediateGeometry.h"
#include "Engine/UI/Font.h"
#include "tools/StateOpWriter.h"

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

// A shader drawing vertex colour times the diffuse map from positions,
// colours and texture coordinates (24-byte vertices); the texture comes
// from the renderable's "diffuseMap".
void TextAssets::AddPrototype() {
  assets.AddShading();
  Tools::GenericShaderRecipe s = RenderAssets::Shader(Graphics::WIIFLAG_LIT);
  const Graphics::ChannelInfo uv[3] = {Tools::IndexedChannel(GX_F32, 0, 0, GX_TEX_ST, GX_INDEX16, 16, 24),
                                       Tools::NoChannel(), Tools::NoChannel()};
  s.geomOps = Tools::StateOpTableWriter()
                  .Geometry(Tools::NoMaterialSettings(),
                            Tools::IndexedChannel(GX_F32, 0, 0, GX_POS_XYZ, GX_INDEX16, 0, 24), Tools::NoChannel(),
                            Tools::IndexedChannel(GX_RGBA8, 0, 0, GX_CLR_RGBA, GX_INDEX16, 12, 24), uv, 0, 0)
                  .Bytes();
  s.materialOps = Tools::StateOpTableWriter().Material(Tools::NoMaterialSettings(), 0).Bytes();
  World::Wii_MaterialSettings rendRoles = Tools::NoMaterialSettings();
  rendRoles.diffuseMapParamIndex = 7;  // "diffuseMap" among the renderable's parameters
  rendRoles.colorMulParamIndex = 2;
  s.rendOps = Tools::StateOpTableWriter().Material(rendRoles, 0).Bytes();
  assets.Add(kShader, Util::RTTID_GenericShader, Tools::WriteGenericShader(s));

  Tools::EffectRecipe fx = RenderAssets::Effect();
  fx.shaders[0].shaderID = kShader;
  fx.tables[2].Add("diffuseMap", 12, 3);
  fx.ReadAll();
  assets.Add(kEffect, Util::RTTID_Effect, Tools::WriteEffect(fx));
  Tools::MaterialRecipe m = RenderAssets::Material(RenderAssets::kTexture);
  m.effectID = kEffect;
  assets.Add(kMaterial, Util::RTTID_Material, Tools::WriteMaterial(m));

  Tools::ImmediateGeometryRecipe g;
  g.materialID = kMaterial;
  g.vertexDeclHash = World::kImmediateVertexDeclHash;
  g.geomParams = {Tools::ParamRecipe::Sampler(RenderAssets::kTexture), Tools::ParamRecipe::Bytes({0, 0, 0, 0})};
  g.rendParams = {Tools::ParamRecipe::Floats({1, 0, 0, 0}), Tools::ParamRecipe::Floats({0}),
                  Tools::ParamRecipe::Floats({1, 1, 1, 1})};
  g.streamMap = {0, 1, 2, 3};
  assets.Add(kGeometry, Util::RTTID_ImmediateGeometry, Tools::WriteImmediateGeometry(g));
  assets.Add(kPrototype, Util::RTTID_ImmediateModel, Tools::WriteImmediatePrototype({kGeometry}));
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
