// Advertisement zones: the zone named after the scene, the callbacks
// registered with the manager, the renderable found by material in a model
// written by the tools, a delivered texture reaching that renderable's
// "diffuseMap" sampler (and nothing when the zone has none); the record
// written by the tools and built by its row's create routine.
#include "Game/World/zAdvertisement.h"

#include "Core/x/xJQModel.h"
#include "Engine/Advertisement/AdvertisementManager.h"
#include "Engine/Graphics/Effect.h"
#include "Engine/Graphics/Renderable.h"
#include "Engine/Util/RTTID.h"
#include "Game/App/zGlobals.h"
#include "Game/Scene/xBSP.h"
#include "Game/Scene/zScene.h"
#include "Platform/GX/GX.h"
#include "tests/Support/RenderAssetFixtures.h"
#include "tests/Support/RenderFixture.h"
#include "tests/Support/ScriptedObjects.h"
#include "tools/PackWriter.h"
#include "tools/SchemaWriter.h"
#include "tools/SkinnedModelWriter.h"

#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <vector>

namespace advertisement_test {
namespace {

using TestSupport::RenderAssets;

// The four bytes 0x4D, 0x4E, 0x55 and 0x53 are the ASCII codes of M, N, U and S, highest byte
// first, which is the text the tests expect as the zone's name.
constexpr u32 kMNUS = 0x4D4E5553;

// A model of two squares, the second drawn with the advertisement's
// material, whose effect has a per-renderable "diffuseMap" (or not).
class AdvertisementTest : public TestSupport::RenderFixture {
 protected:
  // kAdMaterial is the ID the material asset is stored under, while kAdMatID is the originalID
  // written inside it. A zone's record names the second, so the two differ on purpose: a search by
  // asset ID would find nothing.
  static constexpr u64 kProto = 0xA200, kOwner = 0xE11, kAdMaterial = 0x611, kAdGeometry = 0x911, kAdMatID = 0x7AD;

  // Must run before a zone is set up, because Setup needs the current scene for the name and the
  // owner's model for the renderable. TearDown undoes the scene and the owner only when built was
  // set at the end.
  void Build(bool rendDiffuseMap) {
    StartModelRender();
    Tools::EffectRecipe e = RenderAssets::Effect();
    if (rendDiffuseMap) {
      // Without this entry the zone can still find the material, but the effect offers no sampler
      // to set for one renderable.
      e.tables[2].Add("diffuseMap", 12, 3);
      e.ReadAll();
    }
    assets.AddShading(0, &e);
    assets.AddSquare(RenderAssets::kGeometry);
    Tools::MaterialRecipe m = RenderAssets::Material(RenderAssets::kTexture);
    // Apart from this ID the material is the ordinary one, with the same texture, so only the ID
    // can tell the zone which square is meant.
    m.originalID = kAdMatID;
    assets.Add(kAdMaterial, Util::RTTID_Material, Tools::WriteMaterial(m));
    assets.Add(kAdGeometry, Util::RTTID_StaticGeometry, Tools::WriteStaticGeometry(RenderAssets::Square(kAdMaterial)));
    Tools::ModelPrototypeRecipe p = RenderAssets::SquarePrototype(2);
    p.geometries = {RenderAssets::kGeometry, kAdGeometry};
    // Renderable 0 draws geometry 0, the plain square, and renderable 1 draws geometry 1, the
    // advertisement's. This is why the tests look at Rend(1) and use index 0 as the one that must
    // not change.
    p.rendToGeom = {0, 1};
    assets.Add(kProto, Util::RTTID_Model, Tools::WriteModelPrototype(p));
    const World::ModelInstanceAsset* a = TestSupport::ModelInstanceRecord(kProto, record);
    ASSERT_NE(a, nullptr);
    owner = std::make_unique<xBSP>(nullptr, nullptr);
    ASSERT_NE(owner->jqModel.Create(*a, World::eDontCastShadow), nullptr);
    // The 16 zero bytes only give kOwner an entry and a handle. The model is reached through the
    // entity set on that handle, not through the blob.
    ownerHandle = assets.Add(kOwner, Util::RTTID_RawBlob, std::vector<u8>(16, 0));
    ownerHandle->entity = owner.get();
    scene = std::make_unique<zScene>();
    scene->sceneID = kMNUS;
    savedScene = globals.sceneCur;
    globals.sceneCur = scene.get();
    built = true;
  }
  // Setup leaves the callbacks registered with the manager, outside the fixture, so they are
  // cleared even when Build did not finish. Otherwise they would stay registered for the next
  // test.
  void TearDown() override {
    AdvertisementManager::SetTextureCallbackFunction(nullptr);
    AdvertisementManager::SetVideoCallbackFunction(nullptr);
    if (!built) return;
    globals.sceneCur = savedScene;
    // The handle holds a plain pointer, so it is cleared before the owner is destroyed. The model
    // goes with the owner, before rendering is stopped.
    if (ownerHandle) ownerHandle->entity = nullptr;
    owner.reset();
    StopModelRender();
  }
  // Value initialisation zeroes each field not set here. The ID passed as material is compared
  // with originalID, so callers give kAdMatID for a match and another number for a miss.
  Vuva::zAdvertisementAsset Asset(u64 material) const {
    Vuva::zAdvertisementAsset a{};
    a.base.id = 0xAD0;
    a.base.baseFlags = eBaseFlag_Enabled;
    a.AdvertisementType.type = Vuva::eAdvertisementTypeTexture;
    a.AdvertisementType.Texture.ModelID = kOwner;
    a.AdvertisementType.Texture.MaterialID = material;
    return a;
  }
  void ExpectNoChange(bool rendDiffuseMap, u64 material);
  Graphics::Renderable* Rend(int i) { return owner->jqModel.data->mModelArt.model.GetRenderable(i); }
  // Every renderable's parameter bytes.
  std::vector<std::vector<u8>> Params() {
    // The bytes are copied rather than referenced, so a list taken before a delivery can be
    // compared with one taken after it. Each length comes from the effect's own per-renderable
    // parameter size.
    std::vector<std::vector<u8>> out;
    const Graphics::Model& m = owner->jqModel.data->mModelArt.model;
    for (int i = 0; i < m.GetRenderableCount(); ++i) {
      const Graphics::Renderable* r = m.GetRenderable(i);
      const Graphics::Effect* fx = r->GetGeometry()->GetMaterial()->GetEffect();
      const u8* p = reinterpret_cast<const u8*>(r->paramData);
      out.emplace_back(p, p + fx->GetParamDataSize(Graphics::EXPOSURE_RENDERABLE));
    }
    return out;
  }
  // A console texture object of 8 x 4 texels, clamped across, repeated down.
  GXTexObj Delivered() {
    GXTexObj obj{};
    // RGBA8 takes four bytes a texel, so 8 x 4 texels need 128 bytes, which is the size of texels.
    // The last argument says there are no mipmaps.
    GXInitTexObj(&obj, texels.data(), 8, 4, GX_TF_RGBA8, GX_CLAMP, GX_REPEAT, GX_FALSE);
    return obj;
  }

  TestSupport::EntityWorld world;
  RenderAssets assets{world};
  std::vector<u8> record;
  std::unique_ptr<xBSP> owner;
  World::EntityHandleBase* ownerHandle = nullptr;
  std::unique_ptr<zScene> scene;
  zScene* savedScene = nullptr;
  bool built = false;
  alignas(32) std::vector<u8> texels = std::vector<u8>(8 * 4 * 4, 0x80);
};

TEST_F(AdvertisementTest, InTheSceneMNUSTheZoneIsMNUSAndADeliveredTextureReachesItsRenderable) {
  Build(true);
  const Vuva::zAdvertisementAsset asset = Asset(kAdMatID);
  // From the game's heap, as the scene makes it: the sampler holds the
  // zone's texture by a 32-bit address.
  auto& zone = *static_cast<zAdvertisement*>(
      Vuva::zAdvertisementAsset::Create(nullptr, const_cast<Vuva::zAdvertisementAsset*>(&asset)));
  zone.Setup();
  EXPECT_STREQ(zone.zoneName, "MNUS");
  EXPECT_EQ(zone.rend, Rend(1)) << "the renderable drawn with the material";
  // A fatal check, because the handle is used below to read the sampler out of the parameter
  // block.
  ASSERT_NE(zone.textureParamHandle, zAdvertisement::kNoParam);
  ASSERT_NE(AdvertisementManager::GetTextureCallbackFunction(), nullptr);
  ASSERT_NE(AdvertisementManager::GetVideoCallbackFunction(), nullptr);
  const std::vector<std::vector<u8>> before = Params();

  // What a manager delivering content calls.
  GXTexObj obj = Delivered();
  // Going through the registered pointer tests the registration and the swap together; the second
  // delivery calls the static function directly.
  AdvertisementManager::GetTextureCallbackFunction()(&zone, &obj);
  EXPECT_EQ(zone.texture.width, 8);
  EXPECT_EQ(zone.texture.height, 4);
  // The sampler is read back by the handle the zone stored, so a wrong handle would show here as a
  // wrong texture address. GX clamp and repeat must arrive as the engine's clamp and wrap, U and V
  // kept apart.
  const Graphics::Sampler s = Rend(1)->paramData->Get<Graphics::Sampler>(zone.textureParamHandle);
  EXPECT_EQ(s.texture, &zone.texture);
  EXPECT_EQ(s.context.GetAddressU(), static_cast<u32>(Graphics::ADDRESS_CLAMP));
  EXPECT_EQ(s.context.GetAddressV(), static_cast<u32>(Graphics::ADDRESS_WRAP));
  const std::vector<std::vector<u8>> after = Params();
  EXPECT_EQ(after[0], before[0]) << "the other renderable keeps its parameters";
  EXPECT_NE(after[1], before[1]);
  // A second delivery replaces the first.
  GXTexObj second = Delivered();
  // Size and wrap modes both differ from the first delivery: the width goes from 8 to 4 and U from
  // clamp to repeat. A value left over from the first would fail the checks.
  GXInitTexObj(&second, texels.data(), 4, 4, GX_TF_RGBA8, GX_REPEAT, GX_CLAMP, GX_FALSE);
  zAdvertisement::TextureSwapCallback(&zone, &second, nullptr);
  EXPECT_EQ(zone.texture.width, 4);
  const Graphics::Sampler t = Rend(1)->paramData->Get<Graphics::Sampler>(zone.textureParamHandle);
  EXPECT_EQ(t.context.GetAddressU(), static_cast<u32>(Graphics::ADDRESS_WRAP));
  // The zone is shut down while the model whose sampler points at its texture still exists;
  // TearDown frees that model afterwards.
  zone.SceneExit();
  zone.Deactivate();
}

// A texture zone that finds no "diffuseMap" to set: no handle, and a
// delivered texture changes no renderable.
void AdvertisementTest::ExpectNoChange(bool rendDiffuseMap, u64 material) {
  Build(rendDiffuseMap);
  const Vuva::zAdvertisementAsset asset = Asset(material);
  // A zone on the stack will do here, since no sampler is expected to take the address of its
  // texture.
  zAdvertisement zone(nullptr, &asset);
  zone.Setup();
  EXPECT_EQ(zone.textureParamHandle, zAdvertisement::kNoParam);
  const std::vector<std::vector<u8>> before = Params();
  GXTexObj obj = Delivered();
  zAdvertisement::TextureSwapCallback(&zone, &obj, nullptr);
  EXPECT_EQ(zone.texture.width, 8) << "the zone's own texture takes it";
  EXPECT_EQ(Params(), before) << "no material changed";
}

TEST_F(AdvertisementTest, AZoneWhoseModelLacksTheMaterialKeepsNoHandleAndADeliveredTextureChangesNothing) {
  // The effect does have the sampler here, so the unmatched material ID alone must keep the zone
  // from getting a handle.
  ExpectNoChange(true, 0x999);
}

TEST_F(AdvertisementTest, AZoneWhoseMaterialHasNoPerRenderableDiffuseMapChangesNothing) {
  // The reverse case: the material is found by its ID, but its effect has no per-renderable entry
  // to set.
  ExpectNoChange(false, kAdMatID);
}

TEST_F(AdvertisementTest, AVideoZoneWithoutItsMovieTextureAndEventsChangeOnlyTheEnabledFlag) {
  Build(true);
  Vuva::zAdvertisementAsset asset = Asset(0);
  asset.AdvertisementType.type = Vuva::eAdvertisementTypeVideo;
  // Build adds no asset under this ID, so the zone has no movie texture when the video callback is
  // called below.
  asset.AdvertisementType.Video.MovieTextureID = 0x5555;
  zAdvertisement zone(nullptr, &asset);
  zone.Setup();
  EXPECT_STREQ(zone.zoneName, "MNUS");
  EXPECT_EQ(zone.rend, nullptr);
  char name[] = "ad.mov";
  zAdvertisement::VideoSwapCallback(&zone, name, true);  // nothing to play on
  // Enabling first gives the Disable event something to change, whatever state Setup left.
  xBaseEnable(&zone);
  zone.HandleEvent(nullptr, eEvent_Disable, nullptr);
  EXPECT_FALSE(xBaseIsEnabled(&zone));
  zone.HandleEvent(nullptr, eEvent_Enable, nullptr);
  EXPECT_TRUE(xBaseIsEnabled(&zone));
}

class AdvertisementRecordTest : public TestSupport::ObjectWorld {};

TEST_F(AdvertisementRecordTest, ARecordWrittenByTheToolsLoadsThroughItsRow) {
  EXPECT_NE(Util::g_rttidDataTable[Util::RTTID_Advertisement].createCB, nullptr);
  Tools::SchemaWriter w(Vuva::kAdvertisementRecord);
  auto root = w.Root();
  const u32 row = Tools::TypeHash("Advertisement");
  TestSupport::WriteBase(root.Embed("base"), 0xAD1, row, eBaseFlag_Enabled);
  root.Set("AdvertisementType.type", 0u).SetU64("AdvertisementType.Texture.ModelID", 0xE11);
  // The nested type is 0 and the record's own type is 3, so mixing up the two fields would show
  // when the record is read back.
  root.SetU64("AdvertisementType.Texture.MaterialID", 0x7AD).Set("type", static_cast<u8>(3));
  root.PointText("ZoneElementName", "billboard_1");
  // The ID and row hash given to Insert repeat those written in the record's base. Activate then
  // has to build the object from that entry, and null means it failed.
  auto* zone = Activate<zAdvertisement>(Insert(0xAD1, row, w.Finish()));
  ASSERT_NE(zone, nullptr);
  EXPECT_EQ(zone->baseType, Util::RTTID_Advertisement);
  EXPECT_EQ(zone->textureParamHandle, zAdvertisement::kNoParam);
  EXPECT_EQ(zone->linkArray, nullptr) << "no links";
  const Vuva::zAdvertisementAsset* a = zone->asset;
  EXPECT_EQ(static_cast<u64>(a->AdvertisementType.Texture.ModelID), 0xE11u);
  EXPECT_EQ(static_cast<u64>(a->AdvertisementType.Texture.MaterialID), 0x7ADu);
  EXPECT_EQ(a->type, 3);
  // The name is stored as a pointer to text elsewhere in the record, so it is checked for null
  // before the strings are compared.
  ASSERT_NE(a->ZoneElementName.Get(), nullptr);
  EXPECT_STREQ(a->ZoneElementName.Get(), "billboard_1");
}

}  // namespace
}  // namespace advertisement_test
