/*
 * Builds the records a drawable model needs with the tools' writers and hands each to Add under
 * its uid: image, texture, shader, effect, material, vertex and index blobs, geometry and
 * prototype. The records refer to each other by uid, so the shared constants must agree between
 * the recipe makers and the Add functions. Functions named for a recipe only return it; the caller
 * may change it before it is written. ModelInstanceRecord stands apart and prepares a record in
 * the caller's own buffer.
 */
#include "tests/Support/RenderAssetFixtures.h"

#include "Engine/Entities/ImmediateGeometry.h"
#include "Engine/Entities/TextureResourceEntity.h"
#include "Engine/Graphics/StateOp.h"
#include "Engine/Schema/Schema.h"
#include "Engine/Util/RTTID.h"
#include "Platform/BigEndian.h"
#include "Platform/GX/GX.h"
#include "tools/BitmapFontWriter.h"
#include "tools/SchemaWriter.h"
#include "tools/StateOpWriter.h"
#include "tools/SkinnedModelWriter.h"
#include "tools/TextureWriter.h"

#include <cstring>

namespace TestSupport {

World::EntityHandleBase* RenderAssets::AddImage(u64 uid, u32 w, u32 h, const std::vector<u8>& rgba) {
  return Add(uid, Util::RTTID_RawBlob, Tools::WriteRgbaTextureFile(w, h, rgba));
}

World::EntityHandleBase* RenderAssets::AddTexture(u64 uid, u64 image, float alphaScale) {
  Tools::TextureResourceRecipe recipe;
  recipe.imageBlobID = image;
  recipe.alphaScale = alphaScale;
  return Add(uid, Util::RTTID_Texture, Tools::WriteTextureResource(recipe));
}

void RenderAssets::AddFallbackTexture() {
  // 4 x 4 texels of 4 bytes are 64 bytes, all 0xFF: opaque white.
  AddImage(kFallbackImage, 4, 4, std::vector<u8>(64, 0xFF));
  AddTexture(World::kFallbackTextureUID, kFallbackImage);
}

Tools::EffectRecipe RenderAssets::Effect() { return Tools::TexturedEffect(kShader); }

Tools::GenericShaderRecipe RenderAssets::Shader(u64 flags) {
  // A vertex is five floats, as AddSquare writes it: the position at byte 0, the texture
  // coordinate at 12, 20 bytes in all.
  return Shader(flags, Tools::IndexedChannel(GX_F32, 0, 0, GX_POS_XYZ, GX_INDEX16, 0, 20),
                Tools::IndexedChannel(GX_F32, 0, 0, GX_TEX_ST, GX_INDEX16, 12, 20));
}

Tools::GenericShaderRecipe RenderAssets::Shader(u64 flags, const Graphics::ChannelInfo& pos,
                                                const Graphics::ChannelInfo& uv) {
  return Tools::TexturedShader(flags, pos, uv, Tools::NoChannel());
}

Tools::MaterialRecipe RenderAssets::Material(u64 texture) { return Tools::TexturedMaterial(kEffect, texture); }

void RenderAssets::AddShading(u64 shaderFlags, const Tools::EffectRecipe* effect) {
  std::vector<u8> rgba;
  for (int y = 0; y < 4; ++y)
    for (int x = 0; x < 4; ++x) {
      // The two left columns take one colour and the two right columns the other, so a mirrored or
      // shifted texture can be told from a correct one.
      const u32 c = x < 2 ? kLeftTexel : kRightTexel;
      // The highest byte goes first, so 0x11223344 is stored as 11 22 33 44 with red in front.
      for (int k = 3; k >= 0; --k) rgba.push_back(static_cast<u8>(c >> (8 * k)));
    }
  AddImage(kImage, 4, 4, rgba);
  AddTexture(kTexture, kImage);
  Add(kShader, Util::RTTID_GenericShader, Tools::WriteGenericShader(Shader(shaderFlags)));
  // An effect passed in replaces the default one but keeps the uid kEffect, which the material
  // names.
  Add(kEffect, Util::RTTID_Effect, Tools::WriteEffect(effect ? *effect : Effect()));
  Add(kMaterial, Util::RTTID_Material, Tools::WriteMaterial(Material(kTexture)));
}

Tools::StaticGeometryRecipe RenderAssets::Square(u64 material) {
  return Tools::TexturedSquare(material, kTexture, kVertices, kIndices);
}

// The square goes under kGeometry because SquarePrototype names that uid. Only the prototype's uid
// varies, so a second call would add the shared records again.
void RenderAssets::AddSquareModel(u64 proto) {
  AddShading();
  AddSquare(kGeometry);
  Add(proto, Util::RTTID_Model, Tools::WriteModelPrototype(SquarePrototype(1)));
}

Tools::ModelPrototypeRecipe RenderAssets::SquarePrototype(int renderables) {
  Tools::ModelPrototypeRecipe p;
  p.geometries = {kGeometry};
  // Each renderable draws geometry 0 at transform 0; three renderables give {0, 0, 0} in both
  // maps.
  p.rendToGeom.assign(static_cast<size_t>(renderables), 0);
  p.rendToTransform.assign(static_cast<size_t>(renderables), 0);
  return p;
}

namespace {
// Three rows of four with the offset in the last column: (0, 2, 0) puts the 2 at the end of the
// second row.
std::array<float, 12> TranslationRows(float x, float y, float z) { return {1, 0, 0, x, 0, 1, 0, y, 0, 0, 1, z}; }
}  // namespace

void RenderAssets::AddReferencedPrototypes() {
  AddShading();
  AddSquare(kGeometry);
  // Only the geometry record is new. It shares the vertex and index blobs that AddSquare has just
  // added, which a second AddSquare would add again.
  Add(kGeometryB, Util::RTTID_StaticGeometry, Tools::WriteStaticGeometry(Square(kMaterial)));
  Tools::ModelPrototypeRecipe b;
  b.geometries = {kGeometryB};
  b.rendToGeom = {0};
  // Index 1 is the single child transform, two units up in y from its parent, transform 0.
  b.rendToTransform = {1};
  b.childTransforms = {TranslationRows(0, 2, 0)};
  b.childParents = {0};
  Add(kProtoB, Util::RTTID_Model, Tools::WriteModelPrototype(b));
  // C keeps B's transforms and maps and differs only in its geometry.
  Tools::ModelPrototypeRecipe c = b;
  c.geometries = {kGeometry};
  Add(kProtoC, Util::RTTID_Model, Tools::WriteModelPrototype(c));
}

// The recipe names kGeometry, kProtoB and kProtoC, which AddReferencedPrototypes adds; the recipe
// itself is not added here.
Tools::ModelPrototypeRecipe RenderAssets::ReferencingPrototype() {
  Tools::ModelPrototypeRecipe a;
  a.geometries = {kGeometry};
  a.rendToGeom = {0};
  a.rendToTransform = {0};
  a.childTransforms = {TranslationRows(1, 0, 0)};
  a.childParents = {0};
  // B is named three times and C once, so repeated references are covered. The third values, 5 to
  // 8, tell the four apart, and C's alone ends in true.
  a.references = {{kProtoB, 1, 5, false}, {kProtoB, 0, 6, false}, {kProtoC, 1, 7, true}, {kProtoB, 0, 8, false}};
  a.sectorPoints = {{0, 0, 0, 4}, {1, 1, 1, 2}};
  return a;
}

RenderAssets::FrameLayout RenderAssets::FrameChannels(FrameVertices v) {
  // The strides follow from the channels: 12 bytes of position; then 4 of colour and 8 of texture
  // coordinate make 24. A lit vertex adds a 12-byte normal at 24, and its last 12 bytes are read
  // by no channel.
  const u8 stride = v == FrameVertices::Positions ? 12 : v == FrameVertices::Coloured ? 24 : 48;
  auto indexed = [stride](u8 type, u8 count, u8 offset) {
    return Tools::IndexedChannel(type, 0, 0, count, GX_INDEX16, offset, stride);
  };
  const bool coloured = v != FrameVertices::Positions;
  FrameLayout l;
  l.pos = indexed(GX_F32, GX_POS_XYZ, 0);
  l.normal = v == FrameVertices::Lit ? indexed(GX_F32, GX_NRM_XYZ, 24) : Tools::NoChannel();
  l.colour = coloured ? indexed(GX_RGBA8, GX_CLR_RGBA, 12) : Tools::NoChannel();
  l.uv[0] = coloured ? indexed(GX_F32, GX_TEX_ST, 16) : Tools::NoChannel();
  l.uv[1] = l.uv[2] = Tools::NoChannel();
  // This must equal the number of channels set above: position alone, then colour and one texture
  // coordinate, then the normal.
  l.channelCount = v == FrameVertices::Positions ? 1 : v == FrameVertices::Coloured ? 3 : 4;
  return l;
}

Tools::GenericShaderRecipe RenderAssets::FrameShader(u64 flags, const FrameLayout& l) {
  Tools::GenericShaderRecipe s = Shader(flags, l.pos, l.uv[0]);
  // Shader knows only a position and a texture coordinate, so both op tables are written anew to
  // match the layout's normal, colour and channel count.
  s.shaderOps = Tools::StateOpTableWriter().Shader(flags, 0, l.channelCount, 1, 1).Bytes();
  s.geomOps = Tools::StateOpTableWriter()
                  .Geometry(Tools::NoMaterialSettings(), l.pos, l.normal, l.colour, l.uv, l.posMtx, l.texMtxCount)
                  .Bytes();
  return s;
}

void RenderAssets::AddFrameShading(u64 material, const FrameLayout& layout) {
  // The two uids below the material are taken as well, so they must be free: material 0x50 uses
  // 0x4E and 0x4F.
  const u64 shader = material - 2, effect = material - 1;
  Add(shader, Util::RTTID_GenericShader, Tools::WriteGenericShader(FrameShader(0, layout)));
  Tools::EffectRecipe fx = Effect();
  // Effect() names kShader; without this line the frame's own shader would not be used.
  fx.shaders[0].shaderID = shader;
  Add(effect, Util::RTTID_Effect, Tools::WriteEffect(fx));
  Tools::MaterialRecipe m = Material(kTexture);
  m.effectID = effect;
  Add(material, Util::RTTID_Material, Tools::WriteMaterial(m));
}

World::EntityHandleBase* RenderAssets::AddImmediatePrototype(u64 geometry, u64 prototype) {
  // The frame material is shared, so only the first prototype adds it.
  if (!World::GetEntityManager()->FindHandle(kFrameMaterial)) AddFrameShading();
  Tools::ImmediateGeometryRecipe g;
  g.materialID = kFrameMaterial;
  g.vertexDeclHash = World::kImmediateVertexDeclHash;
  g.geomParams = {Tools::ParamRecipe::Sampler(kTexture)};
  g.streamMap = {0, 1, 2, 3};
  Add(geometry, Util::RTTID_ImmediateGeometry, Tools::WriteImmediateGeometry(g));
  World::EntityHandleBase* h = Add(prototype, Util::RTTID_ImmediateModel, Tools::WriteImmediatePrototype({geometry}));
  // The handle is returned already activated, with this object as the referrer; AddEffectPrototype
  // does not activate its own.
  h->Activate(Util::Referrer(this));
  return h;
}

World::EntityHandleBase* RenderAssets::AddEffectPrototype(u64 uid, u64 image, u64 texture, u32 rgba) {
  std::vector<u8> texels;
  for (int i = 0; i < 16; ++i)
    for (int k = 3; k >= 0; --k) texels.push_back(static_cast<u8>(rgba >> (8 * k)));
  AddImage(image, 4, 4, texels);
  AddTexture(texture, image);
  std::vector<Tools::TypedBlob> blobs;
  Tools::WriteEffectPrototype(uid, texture, blobs);
  World::EntityHandleBase* prototype = nullptr;
  for (const Tools::TypedBlob& b : blobs) {
    World::EntityHandleBase* h = Add(b.uid, b.tid, b.bytes);
    // The writer yields several blobs and the prototype is the one at uid + 4, not at uid. The
    // result is null when no blob has that uid.
    if (b.uid == uid + 4) prototype = h;
  }
  return prototype;
}

World::EntityHandleBase* RenderAssets::AddSquare(u64 uid, float x0, float y0, float x1, float y1, float z,
                                                 u64 material) {
  // Corners: 0 (x0, y0), 1 (x1, y0), 2 (x1, y1), 3 (x0, y1); t runs from y1 down to y0.
  const float v[4][5] = {{x0, y0, z, 0, 1}, {x1, y0, z, 1, 1}, {x1, y1, z, 1, 0}, {x0, y1, z, 0, 0}};
  std::vector<float> floats;
  for (const auto& c : v) floats.insert(floats.end(), c, c + 5);
  // The corners and indices go under fixed uids whatever uid the geometry has, so squares added
  // this way do not have separate vertices.
  Add(kVertices, Util::RTTID_RawBlob, Tools::BigEndianFloats(floats));
  std::vector<std::vector<u16>> corners;
  // Triangles 0 2 1 and 0 3 2 share the diagonal and wind the same way. Each corner repeats its
  // index, once for the position and once for the texture coordinate, as both channels are
  // indexed.
  for (u16 i : {0, 2, 1, 0, 3, 2}) corners.push_back({i, i});
  Add(kIndices, Util::RTTID_RawBlob, Tools::WriteDisplayList(GX_TRIANGLES, corners));
  return Add(uid, Util::RTTID_StaticGeometry, Tools::WriteStaticGeometry(Square(material)));
}

// Adds no vertices of its own: the geometry names kVertices, which AddSquare fills, and reads its
// positions with the caller's input type and stride. The texture coordinate keeps its usual
// layout.
World::EntityHandleBase* RenderAssets::AddSquareReadAs(u64 uid, u64 material, u8 posInput, u8 posStride) {
  const u64 shader = material - 2, effect = material - 1;
  const Graphics::ChannelInfo pos = Tools::IndexedChannel(GX_F32, 0, 0, GX_POS_XYZ, posInput, 0, posStride);
  Add(shader, Util::RTTID_GenericShader,
      Tools::WriteGenericShader(Shader(0, pos, Tools::IndexedChannel(GX_F32, 0, 0, GX_TEX_ST, GX_INDEX16, 12, 20))));
  Add(effect, Util::RTTID_Effect, Tools::WriteEffect(Tools::TexturedEffect(shader)));
  Add(material, Util::RTTID_Material, Tools::WriteMaterial(Tools::TexturedMaterial(effect, kTexture)));
  Tools::StaticGeometryRecipe g = Square(material);
  // AddSquare's display list holds 16-bit indices for both channels, which need not suit posInput,
  // so its uid is dropped here.
  g.indexBufferID = 0;
  return Add(uid, Util::RTTID_StaticGeometry, Tools::WriteStaticGeometry(g));
}

const World::ModelInstanceAsset* ModelInstanceRecord(u64 prototype, std::vector<u8>& store) {
  Tools::ModelInstanceRecipe recipe;
  recipe.modelPrototypeID = prototype;
  return ModelInstanceRecord(recipe, store);
}

const World::ModelInstanceAsset* ModelInstanceRecord(const Tools::ModelInstanceRecipe& recipe, std::vector<u8>& store) {
  const std::vector<u8> bytes = Tools::WriteModelInstance(recipe);
  // Eight spare bytes leave room to move the start up to a multiple of 8: a buffer at 0x1004 gives
  // 0x1008. The returned pointer lies inside store, so the caller must keep store alive and
  // unresized while using it.
  store.assign(bytes.size() + 8, 0);
  u8* at = reinterpret_cast<u8*>((reinterpret_cast<uintptr_t>(store.data()) + 7) & ~uintptr_t{7});
  std::memcpy(at, bytes.data(), bytes.size());
  // The record is fixed up where it lies, after the copy to its final address; when that fails the
  // caller gets null.
  if (!Schema::Fix(World::kModelInstanceAssetRecord, at, static_cast<u32>(bytes.size()), Platform::AddressToWord(at)))
    return nullptr;
  return reinterpret_cast<const World::ModelInstanceAsset*>(at);
}

}  // namespace TestSupport
