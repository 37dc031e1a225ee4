// Render entities together: a shader, an effect, a material and a static
// geometry (the input's first four parts) over raw blobs of vertices and a
// display list (the fifth and sixth) are entered in the entity world, as a
// pack of those records would enter them, and the geometry is made: it takes
// its material, which takes its effect, which takes its shader, and holds its
// raw blobs. Then everything is given back and removed, in an order taken
// from the input, and no handle may be left behind.
#include "Engine/Entities/GeometryEntity.h"
#include "Platform/GX/GX.h"
#include "fuzz/FuzzTarget.h"
#include "tests/Support/RenderAssetFixtures.h"
#include "tools/RenderAssetWriter.h"
#include "tools/SchemaWriter.h"
#include "tools/SkinnedModelWriter.h"

#include <algorithm>

namespace Fuzz {

namespace {

using TestSupport::RenderAssets;
TestSupport::EntityWorld* gWorld = nullptr;
int gHandlesAtStart = 0;

}  // namespace

void Setup() {
  gWorld = new TestSupport::EntityWorld;
  // The texture the material names stays for every run.
  RenderAssets assets(*gWorld);
  std::vector<u8> rgba(4 * 4 * 4, 0x80);
  assets.AddImage(RenderAssets::kImage, 4, 4, rgba);
  assets.AddTexture(RenderAssets::kTexture, RenderAssets::kImage);
  gHandlesAtStart = World::GetEntityManager()->HandleCount();
}

void Run(const u8* data, std::size_t size) {
  if (size == 0 || size > 0x40000) return;
  const std::vector<std::vector<u8>> parts = Split(data, size, 7);
  const struct {
    u64 uid;
    unsigned tid;
  } kinds[] = {{RenderAssets::kShader, Util::RTTID_GenericShader}, {RenderAssets::kEffect, Util::RTTID_Effect},
               {RenderAssets::kMaterial, Util::RTTID_Material},    {RenderAssets::kGeometry, Util::RTTID_StaticGeometry},
               {RenderAssets::kVertices, Util::RTTID_RawBlob},     {RenderAssets::kIndices, Util::RTTID_RawBlob}};
  World::EntityHandleBase* handles[6] = {};
  for (int i = 0; i < 6; ++i) handles[i] = gWorld->Add(kinds[i].uid, kinds[i].tid, parts[static_cast<std::size_t>(i)]);
  World::EntityHandleBase* geometry = handles[3];
  if (geometry) {
    geometry->Activate(Util::Referrer(gWorld));
    geometry->Deactivate(Util::Referrer(gWorld));
  }
  // The blobs go in an order the input chooses (its seventh part's byte):
  // a pack's domains unload their records in any order.
  const u8 choice = parts[6].empty() ? 0 : parts[6][0];
  int order[6] = {0, 1, 2, 3, 4, 5};
  std::rotate(order, order + choice % 6, order + 6);
  if (choice & 0x80) std::reverse(order, order + 6);
  for (int i : order)
    if (handles[i]) Domains::BlobGlob::RemoveBlobloid(handles[i], 0x4);
  if (World::GetEntityManager()->HandleCount() != gHandlesAtStart) Finding("a handle is left behind");
}

std::vector<std::vector<u8>> Seeds() {
  const float v[4][5] = {{-1, -1, 0, 0, 1}, {1, -1, 0, 1, 1}, {1, 1, 0, 1, 0}, {-1, 1, 0, 0, 0}};
  std::vector<float> floats;
  for (const auto& c : v) floats.insert(floats.end(), c, c + 5);
  std::vector<std::vector<u16>> corners;
  for (u16 i : {0, 2, 1, 0, 3, 2}) corners.push_back({i, i});
  const std::vector<u8> vertices = Tools::BigEndianFloats(floats), indices = Tools::WriteDisplayList(GX_TRIANGLES, corners);
  const std::vector<u8> shader = Tools::WriteGenericShader(RenderAssets::Shader(0));
  const std::vector<u8> effect = Tools::WriteEffect(RenderAssets::Effect());
  const std::vector<u8> material = Tools::WriteMaterial(RenderAssets::Material(RenderAssets::kTexture));
  const std::vector<u8> square = Tools::WriteStaticGeometry(RenderAssets::Square(RenderAssets::kMaterial));
  std::vector<std::vector<u8>> seeds;
  // Torn down in three orders, and a geometry without its raw blobs.
  for (u8 order : {0, 3, 0x81})
    seeds.push_back(Join({shader, effect, material, square, vertices, indices, std::vector<u8>{order}}));
  seeds.push_back(Join({shader, effect, material, square, {}, {}, {}}));
  // A geometry of two streams over the same vertices.
  Tools::StaticGeometryRecipe twoStreams = RenderAssets::Square(RenderAssets::kMaterial);
  twoStreams.streams.push_back(twoStreams.streams[0]);
  seeds.push_back(Join({shader, effect, material, Tools::WriteStaticGeometry(twoStreams), vertices, indices, {}}));
  return seeds;
}

}  // namespace Fuzz
