#include "tests/Support/RenderAssetFixtures.h"

#include "Engine/Entities/TextureResourceEntity.h"
#include "Engine/Graphics/StateOp.h"
#include "Engine/Schema/Schema.h"
#include "Engine/Util/RTTID.h"
#include "Platform/BigEndian.h"
#include "Platform/GX/GX.h"
#include "tools/SchemaWriter.h"
#include "tools/StateOpWriter.h"
#include "tools/TextureWriter.h"

#include <cstring>

namespace TestSupport {

World::EntityHandleBase* RenderAssets::AddImage(u64 uid, u32 w, u32 h, const std::vector<u8>& rgba) {
  Tools::TextureFile file;
  Tools::TextureImage image = Tools::TextureImage::FromRgba(GX_TF_RGBA8, w, h, rgba);
  image.minFilter = image.magFilter = GX_NEAR;
  image.wrapS = image.wrapT = GX_CLAMP;
  file.images.push_back(image);
  return Add(uid, Util::RTTID_RawBlob, Tools::WriteTextureFile(file));
}

World::EntityHandleBase* RenderAssets::AddTexture(u64 uid, u64 image, float alphaScale) {
  Tools::TextureResourceRecipe recipe;
  recipe.imageBlobID = image;
  recipe.alphaScale = alphaScale;
  return Add(uid, Util::RTTID_Texture, Tools::WriteTextureResource(recipe));
}

void RenderAssets::AddFallbackTexture() {
  AddImage(kFallbackImage, 4, 4, std::vector<u8>(64, 0xFF));
  AddTexture(World::kFallbackTextureUID, kFallbackImage);
}

Tools::EffectRecipe RenderAssets::Effect() {
  Tools::EffectRecipe e = Tools::EffectRecipe::Simple({kShader});
  e.tables[0].Add("diffuseMap", 12, 3).Add("matColor", 16);
  e.tables[1].Add("geomTex", 12, 3).Add("geomValue", 4);
  e.tables[2].Add("alphaMultiplier", 16).Add("rendValue", 4).Add("colorMultiplier", 16).Add("uvMatrix", 32);
  e.tables[2].Add("textureBlendFactor", 4).Add("diffuseMap1", 12, 3).Add("uvMatrix1", 32);
  e.ReadAll();
  return e;
}

Tools::GenericShaderRecipe RenderAssets::Shader(u64 flags) {
  return Shader(flags, Tools::IndexedChannel(GX_F32, 0, 0, GX_POS_XYZ, GX_INDEX16, 0, 20),
                Tools::IndexedChannel(GX_F32, 0, 0, GX_TEX_ST, GX_INDEX16, 12, 20));
}

Tools::GenericShaderRecipe RenderAssets::Shader(u64 flags, const Graphics::ChannelInfo& pos,
                                                const Graphics::ChannelInfo& uv) {
  Tools::GenericShaderRecipe s;
  World::Wii_MaterialSettings roles = Tools::NoMaterialSettings();
  roles.diffuseMapParamIndex = 0;
  s.shaderOps = Tools::StateOpTableWriter().Shader(flags, 0, 2, 1, 1).Bytes();
  s.materialOps = Tools::StateOpTableWriter().Material(roles, 0).Bytes();
  const Graphics::ChannelInfo uvs[3] = {uv, Tools::NoChannel(), Tools::NoChannel()};
  s.geomOps = Tools::StateOpTableWriter()
                  .Geometry(Tools::NoMaterialSettings(), pos, Tools::NoChannel(), Tools::NoChannel(), uvs, 0, 0)
                  .Bytes();
  World::Wii_MaterialSettings rendRoles = Tools::NoMaterialSettings();
  rendRoles.colorMulParamIndex = 2;
  s.rendOps = Tools::StateOpTableWriter().Material(rendRoles, 0).Bytes();
  return s;
}

Tools::MaterialRecipe RenderAssets::Material(u64 texture) {
  Tools::MaterialRecipe m;
  m.effectID = kEffect;
  m.originalID = 0xA1;
  m.params = {Tools::ParamRecipe::Sampler(texture), Tools::ParamRecipe::Floats({1, 1, 1, 1})};
  return m;
}

void RenderAssets::AddShading(u64 shaderFlags, const Tools::EffectRecipe* effect) {
  std::vector<u8> rgba;
  for (int y = 0; y < 4; ++y)
    for (int x = 0; x < 4; ++x) {
      const u32 c = x < 2 ? kLeftTexel : kRightTexel;
      for (int k = 3; k >= 0; --k) rgba.push_back(static_cast<u8>(c >> (8 * k)));
    }
  AddImage(kImage, 4, 4, rgba);
  AddTexture(kTexture, kImage);
  Add(kShader, Util::RTTID_GenericShader, Tools::WriteGenericShader(Shader(shaderFlags)));
  Add(kEffect, Util::RTTID_Effect, Tools::WriteEffect(effect ? *effect : Effect()));
  Add(kMaterial, Util::RTTID_Material, Tools::WriteMaterial(Material(kTexture)));
}

Tools::StaticGeometryRecipe RenderAssets::Square(u64 material) {
  Tools::StaticGeometryRecipe g;
  g.materialID = material;
  g.parentID = 0x77;
  g.selectID = 1;
  g.vertexCount = 4;
  g.prim = 3;
  g.streams = {Tools::StreamRecipe{kVertices, 20, 0}};
  g.indexBufferID = kIndices;
  g.indexCount = 6;
  g.primCount = 1;
  g.triCount = 2;
  g.vertCount = 6;
  g.geomParams = {Tools::ParamRecipe::Sampler(kTexture), Tools::ParamRecipe::Bytes({1, 2, 3, 4})};
  g.rendParams = {Tools::ParamRecipe::Floats({1, 1, 1, 1}), Tools::ParamRecipe::Floats({0.5f}),
                  Tools::ParamRecipe::Floats({1, 1, 1, 1})};
  return g;
}

namespace {
std::array<float, 12> TranslationRows(float x, float y, float z) { return {1, 0, 0, x, 0, 1, 0, y, 0, 0, 1, z}; }
}  // namespace

void RenderAssets::AddReferencedPrototypes() {
  AddShading();
  AddSquare(kGeometry);
  Add(kGeometryB, Util::RTTID_StaticGeometry, Tools::WriteStaticGeometry(Square(kMaterial)));
  Tools::ModelPrototypeRecipe b;
  b.geometries = {kGeometryB};
  b.rendToGeom = {0};
  b.rendToTransform = {1};
  b.childTransforms = {TranslationRows(0, 2, 0)};
  b.childParents = {0};
  Add(kProtoB, Util::RTTID_Model, Tools::WriteModelPrototype(b));
  Tools::ModelPrototypeRecipe c = b;
  c.geometries = {kGeometry};
  Add(kProtoC, Util::RTTID_Model, Tools::WriteModelPrototype(c));
}

Tools::ModelPrototypeRecipe RenderAssets::ReferencingPrototype() {
  Tools::ModelPrototypeRecipe a;
  a.geometries = {kGeometry};
  a.rendToGeom = {0};
  a.rendToTransform = {0};
  a.childTransforms = {TranslationRows(1, 0, 0)};
  a.childParents = {0};
  a.references = {{kProtoB, 1, 5, false}, {kProtoB, 0, 6, false}, {kProtoC, 1, 7, true}, {kProtoB, 0, 8, false}};
  a.sectorPoints = {{0, 0, 0, 4}, {1, 1, 1, 2}};
  return a;
}

World::EntityHandleBase* RenderAssets::AddSquare(u64 uid, float x0, float y0, float x1, float y1, float z,
                                                 u64 material) {
  // Corners: 0 (x0, y0), 1 (x1, y0), 2 (x1, y1), 3 (x0, y1); t runs from y1 down to y0.
  const float v[4][5] = {{x0, y0, z, 0, 1}, {x1, y0, z, 1, 1}, {x1, y1, z, 1, 0}, {x0, y1, z, 0, 0}};
  std::vector<float> floats;
  for (const auto& c : v) floats.insert(floats.end(), c, c + 5);
  Add(kVertices, Util::RTTID_RawBlob, Tools::BigEndianFloats(floats));
  std::vector<std::vector<u16>> corners;
  for (u16 i : {0, 2, 1, 0, 3, 2}) corners.push_back({i, i});
  Add(kIndices, Util::RTTID_RawBlob, Tools::WriteDisplayList(GX_TRIANGLES, corners));
  return Add(uid, Util::RTTID_StaticGeometry, Tools::WriteStaticGeometry(Square(material)));
}

const World::ModelInstanceAsset* ModelInstanceRecord(u64 prototype, std::vector<u8>& store) {
  Tools::ModelInstanceRecipe recipe;
  recipe.modelPrototypeID = prototype;
  return ModelInstanceRecord(recipe, store);
}

const World::ModelInstanceAsset* ModelInstanceRecord(const Tools::ModelInstanceRecipe& recipe, std::vector<u8>& store) {
  const std::vector<u8> bytes = Tools::WriteModelInstance(recipe);
  store.assign(bytes.size() + 8, 0);
  u8* at = reinterpret_cast<u8*>((reinterpret_cast<uintptr_t>(store.data()) + 7) & ~uintptr_t{7});
  std::memcpy(at, bytes.data(), bytes.size());
  if (!Schema::Fix(World::kModelInstanceAssetRecord, at, static_cast<u32>(bytes.size()), Platform::AddressToWord(at)))
    return nullptr;
  return reinterpret_cast<const World::ModelInstanceAsset*>(at);
}

}  // namespace TestSupport
