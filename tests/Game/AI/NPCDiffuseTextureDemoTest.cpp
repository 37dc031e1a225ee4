// An NPC's tree changes the texture its model is drawn with: a square model,
// written with the tools, drawn by the software pipe through a textured
// shader whose renderable settings carry the diffuse map; the NPC's
// character record (written by the tools) lists the swap's material and two
// textures, red and green. The tool-written tree's "Action_NPC_SetDiffuseTexture"
// picks the green one for the material, and the next frame shows the square
// green where it was red.
#include "Core/x/xJQModel.h"
#include "Core/x/xMemMgr.h"
#include "Core/x/xString.h"
#include "Engine/Graphics/StateOp.h"
#include "Engine/System/Globals.h"
#include "Game/AI/zBTBuilder.h"
#include "Game/AI/zBTFactory.h"
#include "Game/AI/zNPCBTActionRecords.h"
#include "Game/AI/zNPCEntity.h"
#include "Platform/BigEndian.h"
#include "tests/Support/AnimFixtures.h"
#include "tests/Support/BTNodeTestSupport.h"
#include "tests/Support/PictureRig.h"
#include "tests/Support/PlacedNpc.h"
#include "tests/Support/RenderAssetFixtures.h"
#include "tests/Support/RenderTestSupport.h"
#include "tools/BehaviorTreeWriter.h"
#include "tools/SkinnedModelWriter.h"
#include "tools/StateOpWriter.h"

#include <gtest/gtest.h>

#include <array>
#include <cstdlib>
#include <initializer_list>
#include <memory>
#include <optional>
#include <vector>

namespace npc_diffuse_texture_demo {
namespace {

using TestSupport::RenderAssets;

constexpr u64 kGreenImage = 0x111, kGreen = 0x211, kProto = 0xA100, kNPC = 0x5D0;
constexpr u64 kSwapMaterial = 0xA1;  // the textured material's original id

// Within two of the colour on each channel (the pipe's filtering rounds).
testing::AssertionResult Near(const std::array<u8, 3>& got, const std::array<u8, 3>& want) {
  for (int i = 0; i < 3; ++i)
    if (std::abs(got[i] - want[i]) > 2)
      return testing::AssertionFailure() << "drawn " << int(got[0]) << " " << int(got[1]) << " " << int(got[2]);
  return testing::AssertionSuccess();
}

std::vector<u8> SolidImage(u8 r, u8 g, u8 b) {
  std::vector<u8> rgba;
  for (int i = 0; i < 16; ++i) rgba.insert(rgba.end(), {r, g, b, 255});
  return rgba;
}

class NPCDiffuseTextureDemo : public ::testing::Test {
 protected:
  void SetUp() override {
    pictures = std::make_unique<TestSupport::PictureRig>(2.0f, 2.0f, -10.0f, 10.0f);
    xMemInit();
    zBTFactory::SceneInit();
    // The textured shader drawing the renderable's own diffuse map (its
    // eighth renderable setting), which starts as the material's.
    assets.AddImage(RenderAssets::kImage, 4, 4, SolidImage(255, 0, 0));
    World::EntityHandleBase* red = assets.AddTexture(RenderAssets::kTexture, RenderAssets::kImage);
    assets.AddImage(kGreenImage, 4, 4, SolidImage(0, 255, 0));
    World::EntityHandleBase* green = assets.AddTexture(kGreen, kGreenImage);
    // Swaps find their textures among the entities.
    for (World::EntityHandleBase* h : {red, green}) {
      h->Activate(Util::Referrer(this));
      textures.push_back(h);
    }
    Tools::GenericShaderRecipe shader = RenderAssets::Shader(Graphics::WIIFLAG_LIT);
    World::Wii_MaterialSettings roles = Tools::NoMaterialSettings();
    roles.colorMulParamIndex = 2;
    roles.diffuseMapParamIndex = 7;
    shader.rendOps = Tools::StateOpTableWriter().Material(roles, 0).Bytes();
    assets.Add(RenderAssets::kShader, Util::RTTID_GenericShader, Tools::WriteGenericShader(shader));
    Tools::EffectRecipe effect = RenderAssets::Effect();
    effect.tables[2].Add("diffuseMap", 12, 3);
    effect.ReadAll();
    assets.Add(RenderAssets::kEffect, Util::RTTID_Effect, Tools::WriteEffect(effect));
    assets.Add(RenderAssets::kMaterial, Util::RTTID_Material,
               Tools::WriteMaterial(RenderAssets::Material(RenderAssets::kTexture)));
    assets.AddSquare(RenderAssets::kGeometry, -0.5f, -0.5f, 0.5f, 0.5f, 0.0f);
    assets.Add(kProto, Util::RTTID_Model, Tools::WriteModelPrototype(RenderAssets::SquarePrototype(1)));
    const World::ModelInstanceAsset* a = TestSupport::ModelInstanceRecord(kProto, record);
    ASSERT_NE(a, nullptr);
    model = handle.Create(*a, World::eDontCastShadow);
    ASSERT_NE(model, nullptr);
    model->Show();
    model->mModelArt.model.SwapTexture(Graphics::TEXTURE_SWAP_DIFFUSE, RenderAssets::kTexture, kSwapMaterial);

    // The NPC wearing the model, with its character record.
    Tools::SchemaWriter w(Vuva::kCharacterAssetsRecord);
    auto root = w.Root();
    root.PointData("DiffuseTextureSwapMaterials", Words({kSwapMaterial}), 1);
    root.PointData("DiffuseTextures", Words({RenderAssets::kTexture, kGreen}), 2);
    character = std::make_unique<TestSupport::AlignedBlob>(w.Finish());
    ASSERT_TRUE(Schema::Fix(Vuva::kCharacterAssetsRecord, character->Data(), character->Size(),
                            Platform::AddressToWord(character->Data())));
    const xVec3 at{0, 0, 0};
    npc = std::make_unique<TestSupport::PlacedNpc>(kNPC, zNPCEntity::kRTTID, &at);
    npc->jqModel.data = model;
    npc->characterAsset = reinterpret_cast<const zCharacterAsset*>(character->Data());
    runner.emplace();
    runner->actions.npcBase = npc.get();
    runner->client.owner = npc.get();
    npc->btClient = &runner->client;
  }
  void TearDown() override {
    if (npc) {
      npc->btClient = nullptr;
      npc->jqModel.data = nullptr;
    }
    runner.reset();
    npc.reset();
    handle.Destroy();
    for (World::EntityHandleBase* h : textures) h->Deactivate(Util::Referrer(this));
    zBTFactory::SceneExit();
    xMemExit();
    Globals::dt = 0.0f;
    pictures.reset();
  }
  static std::vector<u8> Words(std::initializer_list<u64> values) {
    std::vector<u8> out;
    for (u64 v : values)
      for (int shift = 56; shift >= 0; shift -= 8) out.push_back(static_cast<u8>(v >> shift));
    return out;
  }
  // The models stepped, then the picture's middle pixel.
  std::array<u8, 3> Middle() {
    World::g_modelUpdateDefault.DoUpdate();
    const std::vector<u8> rgb = pictures->Draw();
    const u8* p = rgb.data() + (240 * 640 + 320) * 3;
    return {p[0], p[1], p[2]};
  }

  std::unique_ptr<TestSupport::PictureRig> pictures;
  TestSupport::EntityWorld world;
  RenderAssets assets{world};
  std::vector<u8> record;
  World::xJQModelHandle handle;
  World::xJQModel* model = nullptr;
  std::unique_ptr<TestSupport::AlignedBlob> character;
  std::unique_ptr<TestSupport::PlacedNpc> npc;
  std::optional<BTNodeTest::TreeRunner> runner;
  std::vector<u8> tree;
  std::vector<World::EntityHandleBase*> textures;
};

TEST_F(NPCDiffuseTextureDemo, TheNPCsTreeSwapsTheTextureItsModelIsDrawnWith) {
  Globals::dt = 1.0f / 60.0f;
  const std::array<u8, 3> red{255, 0, 0}, green{0, 255, 0};
  EXPECT_TRUE(Near(Middle(), red)) << "the first texture";

  Vuva::Action_NPC_SetDiffuseTexture r{};
  r.materialIndex = 0;
  r.textureIndex = 1;
  Tools::BehaviorTreeWriter w(0x5E0);
  w.Action(1, 0, xStrHash("Action_NPC_SetDiffuseTexture"), BTNodeTest::Bytes(r)).Link(0, 1);
  tree = w.Finish();
  ASSERT_EQ(Schema::FixBlob(Util::RTTID_BehaviorTree, tree.data(), static_cast<u32>(tree.size())),
            Schema::FixResult::Fixed);
  runner->Run(zBTBuilder::Build(reinterpret_cast<Vuva::BehaviorTree*>(tree.data())));
  runner->Update();
  EXPECT_EQ(runner->root.reports, std::vector<eTaskState>{eTaskState_Complete});
  EXPECT_TRUE(Near(Middle(), green)) << "the NPC's second texture, in the next frame";

  // A choice past the list's end wraps round to the first texture.
  r.textureIndex = 2;
  Tools::BehaviorTreeWriter again(0x5E1);
  again.Action(1, 0, xStrHash("Action_NPC_SetDiffuseTexture"), BTNodeTest::Bytes(r)).Link(0, 1);
  std::vector<u8> second = again.Finish();
  ASSERT_EQ(Schema::FixBlob(Util::RTTID_BehaviorTree, second.data(), static_cast<u32>(second.size())),
            Schema::FixResult::Fixed);
  runner->root.reports.clear();
  runner->Run(zBTBuilder::Build(reinterpret_cast<Vuva::BehaviorTree*>(second.data())));
  runner->Update();
  EXPECT_EQ(runner->root.reports, std::vector<eTaskState>{eTaskState_Complete});
  EXPECT_TRUE(Near(Middle(), red));
}

}  // namespace
}  // namespace npc_diffuse_texture_demo
