// A generic NPC whose character asset, written with the tools, lists a card
// ring ("Stunned") over the tools' effect prototype with a yellow texture
// plays it from an "Action_NPC_PlayNPCFX" leaf
// while the software pipe draws: frame after frame textured cards circle
// above the character's head, and the ring turns.
#include "Core/x/xJQModel.h"
#include "Core/x/xModel.h"
#include "Core/x/xString.h"
#include "Engine/Entities/Basic3DEntity.h"
#include "Engine/Memory/FrameAllocator.h"
#include "Engine/Graphics/SceneGraph.h"
#include "Engine/System/Globals.h"
#include "Game/AI/zNPCBTFXActions.h"
#include "Game/AI/zNPCFX.h"
#include "Game/AI/zNPCGeneric.h"
#include "Game/AI/zNPCType.h"
#include "Game/Camera/zCam.h"
#include "Game/Scene/zViewport.h"
#include "tests/Support/BTNodeTestSupport.h"
#include "tests/Support/CharacterNPCs.h"
#include "tests/Support/DemoPictures.h"
#include "tests/Support/RenderFixture.h"
#include "tests/Support/RenderTestSupport.h"
#include "tests/Support/ScriptedObjects.h"
#include "tests/Support/SkinnedCharacter.h"
#include "tools/SchemaWriter.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <vector>

namespace npc_stunned_ring_demo_test {

using TestSupport::RenderAssets;
using TestSupport::SkinnedCharacter;

constexpr u64 kNPC = 0xD400, kTemplate = 0xD500, kCharacter = 0xD600, kCardImage = 0xD710, kCardTexture = 0xD711;
constexpr u64 kCardBlobs = 0xD800, kCard = kCardBlobs + 4;  // the tools' effect prototype's blobs
const u32 kStunned = xStrHash("Stunned");
constexpr float kDt = 1.0f / 16;
constexpr int kCardsTop = 0, kCardsBottom = 100;  // picture rows above y 0.56, where the arms never reach

class NPCStunnedRingDemoTest : public TestSupport::CharacterPictureFixture {
 protected:
  void SetUp() override {
    StartPictures();
    // The game's 3-D views also show what is on the common bit, as the
    // frame's immediate geometry is (Game/Scene/zViewport.cpp).
    rig->viewport.SetVisibleMask(Graphics::Viewport::VISIBILITY_MASK_3D_VIEW1 | 1u);
    ownFrameMemory = Memory::updateFrameAllocator.buffer == nullptr;
    if (ownFrameMemory) Memory::CreateFrameAllocators();  // the cards' frame geometry
    zBTFactory::SceneInit();
    World::WorldPrivate::primaryScene = &rig->scene;
  }
  void TearDown() override {
    World::WorldPrivate::primaryScene = nullptr;
    if (npc) {
      if (npc->npcFX) {
        npc->npcFX->Detach(&npc->npcStatus);
        zNPCPool::Destroy(npc->npcFX);
        npc->npcFX = nullptr;
      }
      TestSupport::FreeCharacterNPC(npc);
    }
    zNPCPool::Exit();
    zBTFactory::SceneExit();
    if (card) card->Deactivate(Util::Referrer(this));
    Graphics::SceneGraph::DetachFrameNodes();
    Memory::updateFrameAllocator.Reset();
    if (ownFrameMemory) Memory::DestroyFrameAllocators();
    StopPictures();
  }

  // The character: the skinned model and one card ring of the card
  // prototype, written by the tools.
  void AddCharacter() {
    Tools::SchemaWriter w(Vuva::kCharacterAssetsRecord);
    auto root = w.Root();
    root.Embed("ModelInstance").SetU64("modelPrototypeID", SkinnedCharacter::kProto);
    auto fx = root.Point("NPCFXs", 1);
    fx[0].Set("Name", kStunned).Set("NPCFXType", Vuva::eNPCFXTypeImmediateInstanceLoop);
    fx[0].Embed("ImmediateInstanceLoop").Embed("Texture1").SetU64("immediatePrototypeID", kCard);
    world.Add(kCharacter, Util::RTTID_CharacterAssets, w.Finish());

    Tools::SchemaWriter t(Vuva::kNPCTemplateRecord);
    auto troot = t.Root();
    TestSupport::WriteBase(troot.Embed("base"), kTemplate, Util::g_rttidDataTable[Util::RTTID_NPCTemplate].wmlType, 0);
    troot.SetU64("ChrAssetID", kCharacter).Set("CollisionShape", 7u).Set("ModelScaleMult", 1.0f);
    for (int i = 0; i < 3; ++i) troot.Set("BoundScaleV", 1.0f, i);
    world.Add(kTemplate, Util::RTTID_NPCTemplate, t.Finish());
  }

  // The tools' effect prototype (vertex colours times an opaque yellow
  // texture, blended by alpha) at kCard.
  World::EntityHandleBase* CardPrototype() {
    World::EntityHandleBase* prototype = assets.AddEffectPrototype(kCardBlobs, kCardImage, kCardTexture, 0xFFFF00FFu);
    if (prototype) prototype->Activate(Util::Referrer(this));
    return prototype;
  }
  // The yellow of the cards above the head (rows top to bottom - 1): how
  // many pixels, their left- and rightmost columns.
  struct Yellow {
    int count = 0;
    int left = 640, right = -1;
  };
  static Yellow FindYellow(const std::vector<u8>& rgb) {
    Yellow y;
    for (int row = kCardsTop; row < kCardsBottom; ++row)
      for (int x = 0; x < 640; ++x) {
        const u8* p = &rgb[(row * 640 + x) * 3];
        if (p[0] < 48 || p[1] < 48 || p[2] > 16 || std::abs(p[0] - p[1]) > 8) continue;
        ++y.count;
        y.left = std::min(y.left, x);
        y.right = std::max(y.right, x);
      }
    return y;
  }

  TestSupport::EntityWorld world;
  RenderAssets assets{world};
  World::EntityHandleBase* card = nullptr;
  zNPCBase* npc = nullptr;
  bool ownFrameMemory = false;
};

TEST_F(NPCStunnedRingDemoTest, TheNPCsTreePlaysItsStunnedRingAndTexturedCardsCircleAboveIt) {
  SkinnedCharacter::Add(assets);
  assets.AddShading();
  card = CardPrototype();
  AddCharacter();
  Vuva::NPCAsset* asset = TestSupport::AddCharacterNPC(world, kNPC, kTemplate, 0.0f, -0.4f);
  ASSERT_NE(asset, nullptr);

  npc = TestSupport::MakeCharacterNPC(asset);
  ASSERT_NE(npc, nullptr);
  ASSERT_NE(npc->Model(), nullptr);
  ASSERT_NE(npc->GetCharacterAsset(), nullptr);
  ASSERT_EQ(npc->GetCharacterAsset()->NPCFXs.count, 1u);
  npc->Show();

  // The effects component as activation makes it, with a ring small enough
  // for the two-unit view.
  npc->npcFX = zNPCPool::Create<zNPCFX>(Memory::eFactoryMemType_NPCFX);
  npc->npcFX->Attach(npc, &npc->npcStatus);
  auto* ring = dynamic_cast<zNPCFXImmediateInstanceLoop*>(npc->npcFX->FXs[0]);
  ASSERT_NE(ring, nullptr);
  ASSERT_EQ(ring->numberOfTextures, 1u) << "the card prototype was found";
  zNPCFXParams params;
  params.stunnedNPCOffset = xVec3{0, 1.15f, 0};
  params.stunnedCardTurnRadius = 0.35f;
  params.stunnedCardScale = 0.07f;
  params.stunnedCardTurnRate = 3.1415927f;  // half a turn a second
  npc->npcFX->params = &params;
  if (zCam* cam = zViewportGetCamera(0)) xMat3x3Identity(&cam->mat);  // the view looks down z

  // The NPC's tree: the leaf that plays the ring until it is done.
  BTNodeTest::TreeRunner tree;
  tree.actions.npcBase = npc;
  tree.client.owner = npc;
  Vuva::Action_NPC_PlayNPCFX play{};
  play.FXName = kStunned;
  play.StopWhenFXDone = 1;
  zBTAction* leaf =
      tree.actions.Build(static_cast<int>(xStrHash("Action_NPC_PlayNPCFX")), reinterpret_cast<Vuva::ActionBase*>(&play));
  ASSERT_NE(leaf, nullptr);
  leaf->Begin();
  ASSERT_TRUE(npc->npcFX->IsFXRunning(kStunned));

  std::vector<std::vector<u8>> frames;
  float leftmost = 640, rightmost = 0;
  for (int frame = 1; frame <= 8; ++frame) {
    SCOPED_TRACE(frame);
    ++Globals::updateFrameNumber;
    EXPECT_EQ(leaf->Update(kDt), eTaskState_Running) << "the ring keeps running";
    npc->PreUpdate(kDt);
    npc->PostUpdate(kDt);
    npc->npcFX->PostUpdate(kDt);  // the cards of this frame
    zNPCEntity_UpdateModels();
    const std::vector<u8> rgb = pictures->Draw();
    Memory::updateFrameAllocator.Reset();
    ASSERT_EQ(rgb.size(), 640u * 480 * 3);
    frames.push_back(rgb);

    Graphics::SceneGraph::DetachFrameNodes();

    // The body stands where the NPC does; above its head the cards.
    const TestSupport::ColourBlob body = TestSupport::FindColour(rgb, SkinnedCharacter::kBody);
    EXPECT_GE(body.count, 10000);
    const Yellow cards = FindYellow(rgb);
    // A card is 0.14 units square: about 45 x 32 pixels.
    EXPECT_GE(cards.count, 2 * 1000) << "at least two cards apart";
    EXPECT_LE(cards.count, 4 * 1500) << "four at the most";
    const TestSupport::PicturePoint centre = TestSupport::ToScreen(0.0f, -0.4f + 1.15f);
    EXPECT_NEAR((cards.left + cards.right) / 2.0f, centre.x, 60.0f) << "around the NPC";
    leftmost = std::min(leftmost, static_cast<float>(cards.left));
    rightmost = std::max(rightmost, static_cast<float>(cards.right));
  }
  TestSupport::KeepDemoPictures("npc-stunned-ring", frames);
  // The cards pass through the whole ring's width: 0.7 units and a card of
  // the two-unit view, about 270 pixels.
  EXPECT_GE(rightmost - leftmost, 240.0f);
  EXPECT_NE(frames.front(), frames.back()) << "the ring turned";

  leaf->End();
  EXPECT_FALSE(npc->npcFX->IsFXRunning(kStunned)) << "the leaf's end stops the ring";
  tree.actions.Destroy(leaf);
}

}  // namespace npc_stunned_ring_demo_test
