// A generic NPC built from an NPC asset, its template and the small skinned
// character, all written with the tools, walks by the root motion of its
// clip onto a forced destination while the software pipe draws it: frame
// after frame the picture shows the character where the NPC stands, moving
// towards the destination and standing on it after the clip's last frame.
#include "Core/x/xAnimPlay.h"
#include "Core/x/xAnimTable.h"
#include "Core/x/xJQModel.h"
#include "Core/x/xMemMgr.h"
#include "Core/x/xModel.h"
#include "Engine/System/Globals.h"
#include "Engine/World/Assets/ComboAnimAsset.h"
#include "Game/AI/zNPCGeneric.h"
#include "Game/AI/zNPCType.h"
#include "tests/Support/AnimTestSupport.h"
#include "tests/Support/CharacterNPCs.h"
#include "tests/Support/RenderFixture.h"
#include "tests/Support/RenderTestSupport.h"
#include "tests/Support/ScriptedObjects.h"
#include "tests/Support/SkinnedCharacter.h"
#include "tools/SchemaWriter.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <memory>
#include <vector>

namespace npc_walk_demo_test {

using TestSupport::SkinnedCharacter;

constexpr u64 kNPC = 0xD000, kTemplate = 0xD100, kCharacter = 0xD200;
constexpr float kStart[2] = {-0.45f, -0.05f};
constexpr float kDestination[2] = {0.4f, -0.05f};
constexpr float kDt = 0.125f;  // the clip's eight frames

class NPCWalkDemoTest : public TestSupport::CharacterPictureFixture {
 protected:
  void SetUp() override { StartPictures(); }
  void TearDown() override {
    if (npc) TestSupport::FreeCharacterNPC(npc);
    zNPCPool::Exit();
    clip.reset();
    StopPictures();
  }

  // The arm swing with root motion: 0.8 along the model's +x in its second.
  std::unique_ptr<TestSupport::AlignedBlob> WalkClip() {
    Tools::ComboClip c = SkinnedCharacter::SwingClip();
    c.flags = World::ComboAnimBlobAssetV2::kFlagPhysTrans;
    for (u32 f = 0; f <= c.frameDuration; ++f) {
      const float t = static_cast<float>(f) / c.timeToFrames;
      c.rootMotion.insert(c.rootMotion.end(), {0.8f * t, 0.0f, 0.0f});
    }
    return std::make_unique<TestSupport::AlignedBlob>(Tools::WriteComboAnim(c));
  }

  TestSupport::EntityWorld world;
  TestSupport::RenderAssets assets{world};
  std::unique_ptr<TestSupport::AlignedBlob> clip;
  zNPCBase* npc = nullptr;
};

TEST_F(NPCWalkDemoTest, AnNPCWalksByRootMotionOntoItsForcedDestinationInThePictures) {
  SkinnedCharacter::Add(assets);
  TestSupport::AddCharacterNPCTemplate(world, kTemplate, kCharacter);
  Vuva::NPCAsset* asset = TestSupport::AddCharacterNPC(world, kNPC, kTemplate, kStart[0], kStart[1]);
  ASSERT_NE(asset, nullptr);

  // The generic type builds the NPC; initialisation finds the template, the
  // character and its model.
  npc = TestSupport::MakeCharacterNPC(asset);
  ASSERT_NE(npc, nullptr);
  ASSERT_NE(npc->GetNPCTemplate(), nullptr);
  World::xJQModel* model = npc->Model();
  ASSERT_NE(model, nullptr);
  ASSERT_TRUE(model->mModelArt.Valid()) << "the skinned character's model";
  EXPECT_FLOAT_EQ(npc->GetPosition().x, kStart[0]);

  clip = WalkClip();
  xAnimTable* table = xAnimTableNew("NPC", 0, nullptr, nullptr);
  xAnimState* walk = xAnimTableNewState(table, "WALK", kAnimStateEndHold, 0, 1.0f, nullptr, 0, nullptr, nullptr,
                                        nullptr, nullptr, nullptr, nullptr, nullptr, 0, 0);
  walk->Data = xAnimFileNew(clip->Clip(), "WALK", 0, nullptr, nullptr);
  ASSERT_NE(xAnimPoolAlloc(&players, npc, table, model), nullptr);
  npc->Show();
  npc->usingForcedAnimPhysicsDestination = true;
  npc->forcedAnimPhysicsDestination = xVec3{kDestination[0], kDestination[1], 0.0f};

  float lastX = kStart[0];
  for (int frame = 1; frame <= 8; ++frame) {
    SCOPED_TRACE(frame);
    ++Globals::updateFrameNumber;
    npc->PreUpdate(kDt);
    npc->PostUpdate(kDt);  // root motion, then the model advanced
    zNPCEntity_UpdateModels();
    const std::vector<u8> rgb = pictures->Draw();
    ASSERT_EQ(rgb.size(), 640u * 480 * 3) << "a picture was copied out";

    const xVec3 at = npc->GetPosition();
    EXPECT_GT(at.x, lastX) << "walking towards the destination";
    EXPECT_NEAR(at.y, kStart[1], 1e-5f);
    lastX = at.x;
    // The picture shows the body where the NPC stands.
    const TestSupport::ColourBlob body = TestSupport::FindColour(rgb, SkinnedCharacter::kBody);
    const TestSupport::PicturePoint want = TestSupport::ToScreen(at.x, at.y - 0.1f);
    EXPECT_GE(body.count, 20000);
    EXPECT_NEAR(body.x, want.x, 2.0f);
    EXPECT_NEAR(body.y, want.y, 2.0f);
  }
  // The last frame lands on the destination exactly, and so does the
  // picture.
  EXPECT_FLOAT_EQ(npc->GetPosition().x, kDestination[0]);
  EXPECT_FLOAT_EQ(npc->GetPosition().y, kDestination[1]);
  const TestSupport::ColourBlob body = TestSupport::FindColour(TestSupport::ShownPicture(), SkinnedCharacter::kBody);
  const TestSupport::PicturePoint want = TestSupport::ToScreen(kDestination[0], kDestination[1] - 0.1f);
  EXPECT_NEAR(body.x, want.x, 2.0f);
}

}  // namespace npc_walk_demo_test
