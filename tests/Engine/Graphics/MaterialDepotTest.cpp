// The material depot: run keys shared by references that draw alike, the
// feature and pass tables, the global pass order with its checkpoints, and a
// full buffer refusing the material that does not fit.
#include "Engine/Graphics/MaterialDepot.h"

#include "Engine/Graphics/Scene.h"
#include "Engine/Graphics/Space.h"
#include "Engine/Memory/ThreadStack.h"
#include "tests/Support/ShadingFixture.h"
#include "tests/Support/ReportCapture.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <vector>

namespace {

using namespace Graphics;
using TestSupport::EffectKit;
using TestSupport::MaterialKit;
using TestSupport::ShaderKit;

class MaterialDepotTest : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!Memory::GetThreadStackAllocator()) Memory::CreateThreadStack(512 * 1024);
    depot = std::make_unique<MaterialDepot>();
    MaterialDepot::SetInstance(depot.get());
    scenes.SetPool(sceneSlots, 1);
  }
  void TearDown() override { MaterialDepot::SetInstance(nullptr); }

  void Refresh() { depot->Refresh(scenes); }

  std::unique_ptr<MaterialDepot> depot;
  Scene* sceneSlots[1] = {};
  Util::PoolArray<Scene*> scenes;
};

TEST_F(MaterialDepotTest, ReferencesThatDrawAlikeShareARunKey) {
  ShaderKit s1, s2;
  ASSERT_TRUE(s1.Create(10, 0));
  ASSERT_TRUE(s2.Create(20, 0));
  EffectKit a({&s1.shader}), b({&s1.shader}), c({&s2.shader}), d({&s1.shader});
  d.AddParam(EXPOSURE_MATERIAL, "tint", 16);  // reads a material parameter
  for (EffectKit* e : {&a, &b, &c, &d}) {
    ASSERT_TRUE(e->Create());
    e->effect.Attach();
  }
  MaterialKit ma(a.effect, nullptr, 1), mb(b.effect, nullptr, 2), mc(c.effect, nullptr, 3);
  for (MaterialKit* m : {&ma, &mb, &mc}) m->material.Attach();
  EXPECT_TRUE(depot->dirty);
  Refresh();
  EXPECT_FALSE(depot->dirty);
  const u32 ka = a.effect.GetShaderRef(0).shaderRefKey, kb = b.effect.GetShaderRef(0).shaderRefKey;
  const u32 kc = c.effect.GetShaderRef(0).shaderRefKey, kd = d.effect.GetShaderRef(0).shaderRefKey;
  EXPECT_EQ(ka, kb);
  EXPECT_NE(ka, kc);
  EXPECT_NE(ka, kd);
  // Ordinals of 512; 256 marks material parameters; the low byte is the
  // reference's index.
  EXPECT_EQ(ka, 512u);
  EXPECT_EQ(kd, 1024u | 256u);
  EXPECT_EQ(kc, 1536u);
  // Both materials' passes carry the key; their buckets are neighbours, so
  // sorted entries of the two form one run.
  const PassInfo* pa = ma.material.GetPasses();
  const PassInfo* pb = mb.material.GetPasses();
  ASSERT_NE(pa, nullptr);
  ASSERT_NE(pb, nullptr);
  EXPECT_EQ(pa[0].shaderRefKey, pb[0].shaderRefKey);
  EXPECT_EQ(std::max(pa[0].bucket, pb[0].bucket) - std::min(pa[0].bucket, pb[0].bucket), 1);
  for (EffectKit* e : {&a, &b, &c, &d}) e->effect.Detach();
  for (MaterialKit* m : {&ma, &mb, &mc}) m->material.Detach();
}

TEST_F(MaterialDepotTest, TablesCoverLevelsFeatureSetsAndOpacity) {
  ShaderKit s;
  ASSERT_TRUE(s.Create(1, 0));
  EffectKit e({&s.shader});
  ASSERT_TRUE(e.Create());
  e.effect.Attach();
  MaterialKit m(e.effect);
  m.material.Attach();
  Refresh();
  const EffectLodFeatureLookup* t = e.effect.depotLodFeat;
  ASSERT_NE(t, nullptr);
  // One colour pass per (opacity, feature set) at level 0; level 1 copies it
  // (the technique's maximum level is 0).
  for (int b = 0; b < 4; ++b)
    for (int k = 0; k < 2; ++k) {
      const EffectLodFeatureLookup::Entry& e0 = t->GetEntry(0, b, k);
      EXPECT_EQ(e0.count, 1);
      EXPECT_EQ(e0.offset, k * 4 + b);
      EXPECT_EQ(e0.hasDepthFirst, 0);
      const EffectLodFeatureLookup::Entry& e1 = t->GetEntry(1, b, k);
      EXPECT_EQ(std::memcmp(&e0, &e1, sizeof e0), 0);
    }
  const MaterialLookup* lookup = m.material.matLookup;
  ASSERT_EQ(lookup->numPasses, 8);
  // Opaque passes lie in the opaque layer, unsorted; the alpha variants of
  // the same passes move to the transparent layer, farthest first, later.
  for (int i = 0; i < 4; ++i) {
    EXPECT_EQ(lookup->passes[i].sortMethod, SORT_NONE);
    EXPECT_EQ(lookup->passes[4 + i].sortMethod, SORT_FARTHEST_FIRST);
    EXPECT_LT(lookup->passes[i].bucket, lookup->passes[4 + i].bucket);
  }
  // Without a decal material the decal checkpoints still fall between the
  // opaque and transparent buckets, so the alpha-blend reference does too.
  const u16 alphaBlend = depot->bucketCheckpoints[4];
  EXPECT_GT(alphaBlend, lookup->passes[0].bucket);
  EXPECT_LT(alphaBlend, lookup->passes[4].bucket);
  EXPECT_GT(depot->bucketCheckpoints[6], lookup->passes[7].bucket);
  RenderEntry slots[8];
  Util::PoolArray<RenderEntry> entries;
  entries.SetPool(slots, 8);
  depot->AddSpecialRefs(entries);
  ASSERT_EQ(entries.Size(), 4);
  EXPECT_EQ(entries[1].renderRefKey, 0xFC000600u);
  EXPECT_EQ(entries[1].bucketKey >> 48, alphaBlend);
  e.effect.Detach();
  m.material.Detach();
}

TEST_F(MaterialDepotTest, ADepthFirstEffectDrawsItsOccluderPassesFirst) {
  ShaderKit s;
  ASSERT_TRUE(s.Create(1, 0));
  EffectKit e({&s.shader}, {}, 0, 1);  // requires a depth-first pass
  ASSERT_TRUE(e.Create());
  e.tech.renderStageFlags |= 1 << Shader::RENDER_STAGE_DEPTH_FIRST;
  e.tech.stages[Shader::RENDER_STAGE_DEPTH_FIRST].lods = e.lods;
  e.effect.Attach();
  RenderMode occluder;
  occluder.Create(SPACE_LAYER_OCCLUDE, 0, nullptr, 0);
  MaterialKit m(e.effect, &occluder);
  m.material.Attach();
  Refresh();
  const EffectLodFeatureLookup::Entry& opaque = e.effect.depotLodFeat->GetEntry(0, 0, 0);
  EXPECT_EQ(opaque.count, 2);  // depth first, then colour
  EXPECT_EQ(opaque.hasDepthFirst, 1);
  EXPECT_EQ(opaque.requireDepthFirst, 1);
  EXPECT_EQ(e.effect.depotLodFeat->GetEntry(0, 0, 1).count, 1);  // alpha: colour only
  const PassInfo* p = m.material.GetPasses();
  EXPECT_EQ(p[opaque.offset].sortMethod, SORT_NEAREST_FIRST);
  EXPECT_EQ(p[opaque.offset + 1].sortMethod, SORT_NONE);
  EXPECT_LT(p[opaque.offset].bucket, depot->bucketCheckpoints[1]);
  EXPECT_GT(p[opaque.offset + 1].bucket, depot->bucketCheckpoints[2]);
  EXPECT_EQ(m.material.skipDepthFirst, 0);  // a colour pass in the occluder layer
  e.effect.Detach();
  m.material.Detach();
}

TEST_F(MaterialDepotTest, RefreshRebuildsOnlyAfterAChangeAndReachesSceneReferences) {
  ShaderKit s;
  ASSERT_TRUE(s.Create(1, 0));
  EffectKit e({&s.shader});
  ASSERT_TRUE(e.Create());
  MaterialKit m(e.effect);
  m.material.Attach();
  Refresh();
  EXPECT_TRUE(depot->dirty);  // no effect yet: nothing to build
  e.effect.Attach();

  const int size = Scene::GetCreateSize(1, 4, 4, 4);
  std::vector<u8> storage(static_cast<size_t>(size));
  Scene scene;
  ASSERT_TRUE(scene.Create(storage.data(), size, 1, 4, 4, 4));
  TestSupport::MeshKit mesh(e.effect, m.material);
  TestSupport::RenderableKit r(mesh.geometry, e.effect);
  scene.AddRenderable(&r.rend);
  scene.UpdateRendLists();
  sceneSlots[0] = &scene;
  scenes.PushBack(&scene);
  EXPECT_EQ(r.rend.sceneRef->passes, nullptr);
  Refresh();
  EXPECT_EQ(r.rend.sceneRef->passes, m.material.GetPasses());
  EXPECT_EQ(r.rend.sceneRef->lodFeat, e.effect.depotLodFeat);
  // Without a render mode the shader's default one, of the occluder layer,
  // places the colour passes: the material needs its depth-first passes.
  EXPECT_EQ(m.material.skipDepthFirst, 0);
  EXPECT_FALSE(r.rend.sceneRef->sceneRefFlags & SCENEREF_SKIP_DEPTH_FIRST);
  r.rend.sceneRef->sceneRefFlags |= SCENEREF_SKIP_DEPTH_FIRST;

  // Nothing changed: a refresh leaves the tables alone.
  m.material.matLookup->passes[0].bucket = 999;
  Refresh();
  EXPECT_EQ(m.material.GetPasses()[0].bucket, 999);
  // A material leaving marks the depot for a rebuild and loses its table.
  m.material.Detach();
  EXPECT_TRUE(depot->dirty);
  EXPECT_EQ(m.material.matLookup, nullptr);
  Refresh();
  EXPECT_EQ(r.rend.sceneRef->passes, nullptr);
  EXPECT_FALSE(r.rend.sceneRef->sceneRefFlags & SCENEREF_SKIP_DEPTH_FIRST);
  scene.RemoveRenderable(&r.rend);
  scene.Destroy();
  e.effect.Detach();
}

TEST_F(MaterialDepotTest, AMaterialWhosePassTableDoesNotFitIsRefused) {
  // Ten references, one pass each per (opacity, feature set): 80 passes, a
  // pass table of 644 bytes; 63 fit beside the 64-byte feature table.
  std::vector<std::unique_ptr<ShaderKit>> shaders;
  std::vector<Shader*> list;
  for (int i = 0; i < 10; ++i) {
    shaders.push_back(std::make_unique<ShaderKit>());
    ASSERT_TRUE(shaders.back()->Create(static_cast<u64>(i), 0));
    list.push_back(&shaders.back()->shader);
  }
  EffectKit e(list);
  ASSERT_TRUE(e.Create());
  e.effect.Attach();
  std::vector<std::unique_ptr<MaterialKit>> materials;
  for (int i = 0; i < 64; ++i) {
    materials.push_back(std::make_unique<MaterialKit>(e.effect, nullptr, static_cast<u64>(i)));
    materials.back()->material.Attach();
  }
  TestSupport::ReportCapture reports;
  Refresh();
  EXPECT_TRUE(reports.Has("refused")) << reports.text();
  for (int i = 0; i < 63; ++i) ASSERT_NE(materials[i]->material.matLookup, nullptr) << i;
  EXPECT_EQ(materials[63]->material.matLookup, nullptr);
  EXPECT_EQ(materials[63]->material.GetPasses(), nullptr);
  EXPECT_EQ(depot->bufferUsage, 64u + 63u * 644u);
  EXPECT_LE(depot->maxBufferUsage, static_cast<u32>(MaterialDepot::kBufferWords * 4));
  e.effect.Detach();
  for (auto& m : materials) m->material.Detach();
}

// The default order against a plain reference sort. Equal entries of the
// depth-first occluder, transparent and UI passes tie only one way round, so
// the occluder layer (which ties with the opaque one) is left out here.
TEST_F(MaterialDepotTest, TheQuicksortOrdersLikeAPlainSort) {
  ShaderKit s;
  ASSERT_TRUE(s.Create(1, 0));
  EffectKit e({&s.shader});
  ASSERT_TRUE(e.Create());
  MaterialKit m1(e.effect, nullptr, 1), m2(e.effect, nullptr, 2);
  std::vector<MaterialDepot::PreprocessEntry> entries;
  u32 seed = 12345;
  auto next = [&seed]() { return (seed = seed * 1103515245u + 12345u) >> 16; };
  for (int i = 0; i < 500; ++i) {
    MaterialDepot::PreprocessEntry p{};
    p.material = next() % 2 ? &m1.material : &m2.material;
    p.checkPoint = -1;
    p.stageID = next() % 2 ? Shader::RENDER_STAGE_COLOR : Shader::RENDER_STAGE_DEPTH_FIRST;
    static const u8 kLayers[] = {0, 1, 3, 4, 5, 6, 7};
    p.layer = kLayers[next() % 7];
    p.sortorder = static_cast<s16>(next() % 4);
    p.passIndex = static_cast<u8>(next() % 3);
    entries.push_back(p);
  }
  std::vector<MaterialDepot::PreprocessEntry> reference = entries;
  const DefaultOrderComparator cmp;
  std::stable_sort(reference.begin(), reference.end(),
                   [&](const auto& a, const auto& b) { return cmp(a, b) < 0; });
  MaterialDepot::DefaultSortFunction(entries.data(), static_cast<int>(entries.size()));
  u16 bucket = 1;
  for (size_t i = 0; i < entries.size(); ++i) {
    EXPECT_EQ(cmp(entries[i], reference[i]), 0) << i;
    if (i > 0 && cmp(entries[i - 1], entries[i]) != 0) ++bucket;
    EXPECT_EQ(entries[i].bucketIndex, bucket) << i;
    if (i > 0) {
      EXPECT_LE(cmp(entries[i - 1], entries[i]), 0) << i;
    }
  }
}

}  // namespace
