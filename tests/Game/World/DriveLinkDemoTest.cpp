// Two generic NPCs built from tool-written assets and the small skinned
// character: the walker walks by the root motion of its clip onto its
// destination; the rider, asked by the walker with "DriveAttachRequest",
// rides its body bone one unit above it. The software pipe draws each frame:
// the rider's body keeps its place over the walker's frame after frame, and
// two runs draw the same frames. With DEMO_FRAME_DIR set the frames are also
// written there as images ("drive-links/frame-NN.png").
#include "Core/x/xAnimPlay.h"
#include "Core/x/xAnimTable.h"
#include "Core/x/xEvent.h"
#include "Core/x/xJQModel.h"
#include "Core/x/xModel.h"
#include "Engine/Graphics/BuildMemory.h"
#include "Engine/System/Globals.h"
#include "Engine/World/Assets/ComboAnimAsset.h"
#include "Game/AI/zNPCBase.h"
#include "Game/AI/zNPCGeneric.h"
#include "Game/AI/zNPCType.h"
#include "Game/World/zVazUruvinLink.h"
#include "tests/Support/AnimTestSupport.h"
#include "tests/Support/CharacterNPCs.h"
#include "tests/Support/DemoPictures.h"
#include "tests/Support/RenderFixture.h"
#include "tests/Support/RenderTestSupport.h"
#include "tests/Support/ScriptedObjects.h"
#include "tests/Support/SkinnedCharacter.h"
#include "tools/SchemaWriter.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <memory>
#include <string>
#include <sys/stat.h>
#include <vector>

namespace drive_link_demo_test {

using TestSupport::SkinnedCharacter;

constexpr u64 kWalker = 0xD000, kRider = 0xD001, kTemplate = 0xD100, kCharacter = 0xD200;
constexpr float kWalkerStart[2] = {-0.45f, -0.4f};
constexpr float kRiderStart[2] = {-0.45f, 0.6f};  // one unit above: the bodies meet at the picture's middle
constexpr float kDestination[2] = {0.35f, -0.4f};
constexpr float kDt = 0.125f;  // the clip's eight frames
constexpr int kFrames = 8;
constexpr int kMiddleRow = 228;  // world y 0

class DriveLinkDemoTest : public TestSupport::CharacterPictureFixture {
 protected:
  void SetUp() override {
    StartPictures();
    zVazUruvinLink::Init();
  }
  void TearDown() override {
    FreeNPCs();
    zVazUruvinLink::Clear();
    zNPCPool::Exit();
    StopPictures();
  }
  void FreeNPCs() {
    // Every link is let go before any NPC goes: a rider's link reads its driver.
    for (zNPCBase* npc : npcs)
      if (npc) npc->DriveDetach();
    for (zNPCBase*& npc : npcs) {
      if (!npc) continue;
      npc->Detached(&npc->npcStatus);  // gives its model and play back
      npc->Uninitialize(&npc->npcStatus);
      npc->~zNPCBase();
      Memory::FreeGlobalHeap(npc, Memory::GlobalHeap);
      npc = nullptr;
    }
    clips.clear();
  }

  // The arm swing, with 0.8 of root motion along the model's +x in its
  // second for the walker.
  xAnimFile* Clip(const char* name, bool walking) {
    Tools::ComboClip c = SkinnedCharacter::SwingClip();
    if (walking) {
      c.flags = World::ComboAnimBlobAssetV2::kFlagPhysTrans;
      for (u32 f = 0; f <= c.frameDuration; ++f) {
        const float t = static_cast<float>(f) / c.timeToFrames;
        c.rootMotion.insert(c.rootMotion.end(), {0.8f * t, 0.0f, 0.0f});
      }
    }
    clips.push_back(std::make_unique<TestSupport::AlignedBlob>(Tools::WriteComboAnim(c)));
    return xAnimFileNew(clips.back()->Clip(), name, 0, nullptr, nullptr);
  }
  zNPCBase* MakeNPC(Vuva::NPCAsset* asset, const char* state, bool walking) {
    zNPCBase* npc = zNPCRegistry::GetNPCType(eNPCType_NPCGeneric)->allocateNPCFunction(nullptr);
    EXPECT_NE(npc, nullptr);
    if (!npc) return nullptr;
    npc->XBaseInit(asset);
    zNPCAsset_Prepare(asset);
    npc->BaseInitialize();
    xAnimTable* table = xAnimTableNew(state, 0, nullptr, nullptr);
    xAnimState* s = xAnimTableNewState(table, state, kAnimStateEndHold, 0, 1.0f, nullptr, 0, nullptr, nullptr, nullptr,
                                       nullptr, nullptr, nullptr, nullptr, 0, 0);
    s->Data = Clip(state, walking);
    EXPECT_NE(xAnimPoolAlloc(&players, npc, table, npc->Model()), nullptr);
    npc->Show();
    return npc;
  }

  // One run of the scene: the frames' pictures, and the rider's place
  // relative to the walker in each.
  struct Run {
    std::vector<std::vector<u8>> pictures;
    std::vector<xVec3> riderOffsets;
    std::vector<xVec3> walkerPlaces;
  };
  Run Play() {
    Run run;
    zNPCBase* walker = MakeNPC(walkerAsset, "WALK", true);
    zNPCBase* rider = MakeNPC(riderAsset, "RIDE", false);
    npcs[0] = walker;
    npcs[1] = rider;
    if (!walker || !rider) return run;
    walker->usingForcedAnimPhysicsDestination = true;
    walker->forcedAnimPhysicsDestination = xVec3{kDestination[0], kDestination[1], 0.0f};

    // The walker asks the rider to ride its body bone (joint 0).
    Vuva::EventAny request(24);
    request.SetS32(16, 0);
    request.SetS32(20, -1);
    zEntEvent(walker, rider, eNPCEvent_DriveAttachRequest, &request);
    zVazUruvinLink* link = rider->DriveGetDriver();
    EXPECT_TRUE(link && link->driver == walker && link->Active()) << "the rider rides the walker";

    for (int frame = 1; frame <= kFrames; ++frame) {
      ++Globals::updateFrameNumber;
      walker->PreUpdate(kDt);
      walker->PostUpdate(kDt);  // root motion, then the model advanced
      rider->PreUpdate(kDt);
      rider->PostUpdate(kDt);
      zNPCEntity_UpdateModels();
      zVazUruvinLink::ProcessMoves(kDt);  // the rider follows the bone
      zNPCEntity_UpdateModels();
      Graphics::SceneGraph::RenderFrame();
      Graphics::g_renderBuildBuffer.Swap();
      EXPECT_EQ(Platform::GX::MisuseCount(), 0);
      run.pictures.push_back(TestSupport::ShownPicture());
      run.riderOffsets.push_back(rider->GetPosition() - walker->GetPosition());
      run.walkerPlaces.push_back(walker->GetPosition());
    }
    FreeNPCs();
    return run;
  }
  TestSupport::EntityWorld world;
  TestSupport::RenderAssets assets{world};
  std::vector<u8> record;
  std::vector<std::unique_ptr<TestSupport::AlignedBlob>> clips;
  Vuva::NPCAsset* walkerAsset = nullptr;
  Vuva::NPCAsset* riderAsset = nullptr;
  zNPCBase* npcs[2] = {};
};

TEST_F(DriveLinkDemoTest, ARiderKeepsItsPlaceOnAWalkingNPCInThePicturesAndTwoRunsDrawTheSame) {
  SkinnedCharacter::Add(assets);
  TestSupport::AddCharacterNPCTemplate(world, record, kTemplate, kCharacter);
  walkerAsset = TestSupport::AddCharacterNPC(world, kWalker, kTemplate, kWalkerStart[0], kWalkerStart[1]);
  riderAsset = TestSupport::AddCharacterNPC(world, kRider, kTemplate, kRiderStart[0], kRiderStart[1]);
  ASSERT_TRUE(walkerAsset && riderAsset);

  const Run first = Play();
  ASSERT_EQ(first.pictures.size(), static_cast<size_t>(kFrames));
  TestSupport::KeepDemoPictures("drive-links", first.pictures);
  float lastX = kWalkerStart[0];
  for (int f = 0; f < kFrames; ++f) {
    SCOPED_TRACE(f + 1);
    const std::vector<u8>& rgb = first.pictures[static_cast<size_t>(f)];
    ASSERT_EQ(rgb.size(), 640u * 480 * 3) << "a picture was copied out";
    const xVec3 at = first.walkerPlaces[static_cast<size_t>(f)];
    if (f > 0) {
      EXPECT_GT(at.x, lastX) << "the walker walks (its clip starts in the first frame)";
    }
    lastX = at.x;
    // The rider keeps its place: one unit above the walker.
    EXPECT_NEAR(first.riderOffsets[static_cast<size_t>(f)].x, 0.0f, 1e-4f);
    EXPECT_NEAR(first.riderOffsets[static_cast<size_t>(f)].y, 1.0f, 1e-4f);
    // And so do the pictures: the walker's body below the middle, the
    // rider's above it, each where its NPC stands.
    const TestSupport::ColourBlob walkerBody = TestSupport::FindColour(rgb, SkinnedCharacter::kBody, kMiddleRow, 456);
    const TestSupport::ColourBlob riderBody = TestSupport::FindColour(rgb, SkinnedCharacter::kBody, 0, kMiddleRow);
    const TestSupport::PicturePoint walkerWant = TestSupport::ToScreen(at.x, at.y - 0.1f);
    const TestSupport::PicturePoint riderWant = TestSupport::ToScreen(at.x, at.y + 1.0f - 0.1f);
    EXPECT_GE(walkerBody.count, 20000);
    EXPECT_GE(riderBody.count, 20000);
    EXPECT_NEAR(walkerBody.x, walkerWant.x, 2.0f);
    EXPECT_NEAR(walkerBody.y, walkerWant.y, 2.0f);
    EXPECT_NEAR(riderBody.x, riderWant.x, 2.0f) << "the rider is drawn over the walker";
    EXPECT_NEAR(riderBody.y, riderWant.y, 2.0f);
  }
  EXPECT_FLOAT_EQ(first.walkerPlaces.back().x, kDestination[0]);

  const Run second = Play();
  ASSERT_EQ(second.pictures.size(), first.pictures.size());
  for (int f = 0; f < kFrames; ++f)
    EXPECT_TRUE(second.pictures[static_cast<size_t>(f)] == first.pictures[static_cast<size_t>(f)])
        << "frame " << f + 1 << " differs between the runs";
}

}  // namespace drive_link_demo_test
