// Light gradients, light kits and the light-kit scene built from written
// assets through the entity world; materials that name gradients.
#include "Engine/Entities/LightKitEntity.h"

#include "Engine/Entities/Shaders/MaterialEntity.h"
#include "Engine/Entities/TextureResourceEntity.h"
#include "tests/Support/RenderAssetFixtures.h"
#include "tests/Support/ReportCapture.h"

#include <gtest/gtest.h>

namespace {

using TestSupport::RenderAssets;
using World::EntityHandleBase;
using World::LightKitSceneEntity;

// Writes small gradient, kit, scene and material assets, activates them through entity handles and
// checks what they point at and how often each handle is held. A scene holds kits, and a kit holds
// a lookup texture and two gradients, so one activation at the top adds counts further down. The
// tests therefore end by giving their activation back and checking that the counts below are zero
// again, which shows that no reference was lost on the way.
constexpr u64 kGradientA = 0x1500, kGradientB = 0x1501, kKitA = 0x2500, kKitB = 0x2501, kScene = 0x2600;

class LightKitEntityTest : public ::testing::Test {
 protected:
  void SetUp() override {
    Graphics::LightKitManager::g_instance = &manager;
    for (u64 uid : {kGradientA, kGradientB}) {
      std::vector<float> data(256);
      // The low digit of the uid sets the base, so kGradientA runs from 0 to just under 1 and
      // kGradientB from 1 to just under 2. A value read back tells both which gradient it came
      // from and which element it was.
      for (std::size_t i = 0; i < data.size(); ++i) data[i] = static_cast<float>(uid & 0xF) + i / 256.0f;
      assets.Add(uid, Util::RTTID_LightGradient, Tools::WriteLightGradient(data));
    }
    assets.AddShading();
    AddKit(kKitA, RenderAssets::kTexture, kGradientA, kGradientB);
    // Kit B has no lookup texture and names the gradients in the opposite order, so swapping one
    // kit for the other changes every field set here but the ambient colour.
    AddKit(kKitB, 0, kGradientB, kGradientA);
  }
  void TearDown() override { Graphics::LightKitManager::g_instance = nullptr; }

  void AddKit(u64 uid, u64 lookup, u64 g0, u64 g1) {
    Tools::LightKitRecipe kit;
    kit.ambientColor[1] = 0.5f;
    kit.lookupTex = lookup;
    kit.gradients[0] = g0;
    kit.gradients[1] = g1;
    assets.Add(uid, Util::RTTID_LightKit, Tools::WriteLightKit(kit));
  }
  EntityHandleBase* Handle(u64 uid) { return World::GetEntityManager()->FindHandle(uid); }
  int Activations(u64 uid) { return Handle(uid)->rc.count; }

  // Members are destroyed in reverse order, so the assets and the world go before the manager. The
  // assets take the world by reference and must stay declared after it.
  Graphics::LightKitManager manager;
  TestSupport::EntityWorld world;
  RenderAssets assets{world};
};

TEST_F(LightKitEntityTest, AKitHoldsItsLookupTextureAndGradientsWhileItLives) {
  auto* kit = assets.Activate<World::LightKitEntity>(Handle(kKitA));
  ASSERT_NE(kit, nullptr);
  const Graphics::LightKitData& d = kit->lightKit.data;
  auto* texture = static_cast<World::TextureResourceEntity*>(Handle(RenderAssets::kTexture)->GetEntity());
  ASSERT_NE(texture, nullptr);
  EXPECT_EQ(d.lookup, texture->GetTexture());
  auto* a = static_cast<World::LightGradientEntity*>(Handle(kGradientA)->GetEntity());
  auto* b = static_cast<World::LightGradientEntity*>(Handle(kGradientB)->GetEntity());
  ASSERT_NE(a, nullptr);
  ASSERT_NE(b, nullptr);
  EXPECT_EQ(d.gradient[0], &a->gradient);
  EXPECT_EQ(d.gradient[1], &b->gradient);
  EXPECT_EQ(d.lightKitID, kKitA);
  EXPECT_EQ(d.ambientColor.y, 0.5f);
  EXPECT_TRUE(kit->lightKit.Attached());
  EXPECT_EQ(manager.head, &kit->lightKit.data) << "the attached kit is live";
  // The gradient holds a copy of the asset's colours.
  EXPECT_TRUE(a->gradient.Attached());
  // Four floats make a colour, so data[1].g is element 1 * 4 + 1 = 5 and data[63].a is element 63
  // * 4 + 3 = 255, the last one written.
  EXPECT_EQ(float(a->gradient.data.data[1].g), 0.0f + 5 / 256.0f);
  EXPECT_EQ(float(b->gradient.data.data[63].a), 1.0f + 255 / 256.0f);

  assets.Deactivate(Handle(kKitA));
  EXPECT_EQ(manager.head, nullptr);
  for (u64 uid : {kGradientA, kGradientB, RenderAssets::kTexture}) EXPECT_EQ(Activations(uid), 0) << uid;
}

TEST_F(LightKitEntityTest, AKitWithoutBothGradientsIsNotMade) {
  // No asset is added under 0x15FF, so the second gradient cannot be found, while the texture and
  // the first gradient can. Those two must be given back when the kit fails.
  AddKit(0x2502, RenderAssets::kTexture, kGradientA, 0x15FF);
  TestSupport::ReportCapture reports;
  EntityHandleBase* h = Handle(0x2502);
  h->Activate(Util::Referrer(this));
  EXPECT_EQ(h->GetEntity(), nullptr);
  EXPECT_TRUE(reports.Has("without both gradients")) << reports.text();
  // The handle counts the activation even though no entity came of it, so it still needs its
  // matching deactivation.
  h->Deactivate(Util::Referrer(this));
  for (u64 uid : {kGradientA, RenderAssets::kTexture}) EXPECT_EQ(Activations(uid), 0) << uid;
}

TEST_F(LightKitEntityTest, TheSceneSwapsKitsPerObjectClassAndResetsToItsOwn) {
  assets.Add(kScene, Util::RTTID_LightKitScene, Tools::WriteLightKitScene(kKitA, 0, kKitB, kKitA));
  auto* s = assets.Activate<LightKitSceneEntity>(Handle(kScene));
  ASSERT_NE(s, nullptr);
  auto kits = [s] {
    std::vector<u64> out;
    for (int slot = 0; slot < LightKitSceneEntity::kSlots; ++slot)
      out.push_back(s->GetKit(slot) ? s->GetKit(slot)->GetAssetID() : 0);
    return out;
  };
  EXPECT_EQ(kits(), (std::vector<u64>{0, kKitA, 0, kKitB, kKitA})) << "a zero uid leaves its slot empty";
  EXPECT_EQ(Activations(kKitA), 2);

  // The four flags select slots 1 to 4 in order. Slots 1 and 2 change to kit B, which slot 3
  // already holds, so B rises to 3 and A keeps slot 4 alone.
  s->SetNewLightkit(kKitB, true, true, false, false);
  EXPECT_EQ(kits(), (std::vector<u64>{0, kKitB, kKitB, kKitB, kKitA}));
  EXPECT_EQ(Activations(kKitB), 3);
  EXPECT_EQ(Activations(kKitA), 1);

  // The same kit again: the slot's reference is given back before the new one.
  s->ActivateOneKit(LightKitSceneEntity::kSlotNPC, kKitB);
  EXPECT_EQ(Activations(kKitB), 3);

  // A uid of zero with a flag set empties the slot, here 2 and 4; slots 1 and 3 have their flags
  // clear and keep kit B.
  s->SetNewLightkit(0, false, true, false, true);
  EXPECT_EQ(kits(), (std::vector<u64>{0, kKitB, 0, kKitB, 0}));
  EXPECT_EQ(Activations(kKitA), 0);

  s->Reset();
  EXPECT_EQ(kits(), (std::vector<u64>{0, kKitA, 0, kKitB, kKitA}));

  assets.Deactivate(Handle(kScene));
  for (u64 uid : {kKitA, kKitB, kGradientA, kGradientB}) EXPECT_EQ(Activations(uid), 0) << uid;
}

TEST_F(LightKitEntityTest, AMaterialTakesTheGradientsItNamesWhenLoaded) {
  Tools::MaterialRecipe m = RenderAssets::Material(RenderAssets::kTexture);
  m.lightGradients[0] = 0x15FF;  // not loaded: none
  m.lightGradients[1] = kGradientB;
  assets.Add(0x601, Util::RTTID_Material, Tools::WriteMaterial(m));
  auto* e = assets.Activate<World::MaterialEntity>(Handle(0x601));
  ASSERT_NE(e, nullptr);
  // A gradient that is not found leaves its pointer null without stopping the material or the
  // second gradient from loading.
  EXPECT_EQ(e->material.gradientA, nullptr);
  auto* b = static_cast<World::LightGradientEntity*>(Handle(kGradientB)->GetEntity());
  ASSERT_NE(b, nullptr);
  EXPECT_EQ(e->material.gradientB, &b->gradient);
  assets.Deactivate(Handle(0x601));
  EXPECT_EQ(Activations(kGradientB), 0);
}

}  // namespace
