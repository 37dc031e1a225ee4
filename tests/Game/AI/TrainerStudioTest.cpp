// A trainer in a studio: a pack written by the tools from a description that
// reads the studio tests' three-joint trainer and camera
// (three-joint-trainer.txt), loaded by the engine's loader and entered as a
// scene. The
// generic NPC made from the pack (NPC asset, template, character asset,
// model) gets its model, skeleton and an animation player on the table its
// character's animation set fills with the exercise clip; the studio's fixed
// camera takes the first viewport when the scene begins; frame after frame
// the scene and its cameras are updated and the game's viewports are drawn
// by the software pipe: the trainer's pixels are where the camera sees it,
// and its arms swing between frames.
#include "Core/x/xAnimFile.h"
#include "Core/x/xAnimPlay.h"
#include "Core/x/xAnimTable.h"
#include "Core/x/xJQModel.h"
#include "Core/x/xModel.h"
#include "Engine/Schema/Schema.h"
#include "Engine/System/Globals.h"
#include "Engine/Util/RTTID.h"
#include "Engine/World/Entity.h"
#include "Game/AI/zNPCEntity.h"
#include "Game/AI/zNPCGeneric.h"
#include "Game/AI/zNPCManager.h"
#include "Game/App/zGlobals.h"
#include "Game/App/zServices.h"
#include "Game/Camera/xCamTransition.h"
#include "Game/Camera/zCam.h"
#include "Game/Camera/zCamFixed.h"
#include "Game/Scene/zScene.h"
#include "Game/Scene/zViewport.h"
#include "Game/Effects/xJQAnimationSetEntity.h"
#include "tests/Game/AI/StudioSceneSupport.h"
#include "tests/Support/RenderTestSupport.h"
#include "tests/Support/SkinnedCharacter.h"
#include "tools/DiscDescription.h"
#include "tools/SchemaWriter.h"
#include "tests/Support/EntityTestSupport.h"

#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <string>
#include <vector>

namespace trainer_studio_test {

using TestSupport::SkinnedCharacter;

constexpr u64 kCharacter = 0x0000000200000090, kAnimationSet = 0x0000000200000093;
constexpr u64 kCamera = 0x00000007000000C0;
constexpr u64 kTrainer = 0x00000007000000F0;

// The studio: the studio tests' trainer and camera file, and a trainer placed at
// the origin facing +z, whose template names the trainer's character asset.
const char* const kStudio = R"(
pack packs/Levels.PAK
domain jorv/levels/lv01 uid 2
parcel P
table
include ../tests/Game/AI/three-joint-trainer.txt
blob 0x00000007000000F1 NPCTemplate flags 1 record ChrAssetID=0x0000000200000090 ModelScaleMult=1 \
    BoundScaleV[0]=1 BoundScaleV[1]=1 BoundScaleV[2]=1
blob 0x00000007000000F0 NPCGeneric flags 1 record NPCTemplate=0x00000007000000F1 EnemyFlags=1 \
    EntAsset.Scale[0]=1 EntAsset.Scale[1]=1 EntAsset.Scale[2]=1
)";

class TrainerStudio : public StudioTest::StudioScene {
 protected:
  const char* Description() const override { return kStudio; }
};

TEST_F(TrainerStudio, TheTrainerIsDrawnWhereTheStudioCameraSeesItAndItsArmsSwing) {
  ASSERT_TRUE(Enter());
  xAnimTable* table = zNPCManager::GetAnimTable(kAnimationSet);
  ASSERT_NE(table, nullptr) << "the set's entity made the generic NPCs' table";
  const xAnimState* exercise = xAnimTableGetStateByName(table, "EXERCISE");
  ASSERT_NE(exercise, nullptr);
  ASSERT_NE(exercise->Data, nullptr) << "the exercise clip's file";
  EXPECT_EQ(table->StateList->Data, exercise->Data) << "the first state borrows the set's file";
  const auto* character = static_cast<const Vuva::CharacterAssets*>(World::GetEntityManager()->FindAsset(kCharacter));
  ASSERT_NE(character, nullptr);
  EXPECT_EQ(character->AnimationSet, kAnimationSet);

  // The first frame activates the trainer.
  std::vector<u8> first = Frame();
  auto* trainer = dynamic_cast<zNPCGeneric*>(zSceneFindObject(kTrainer));
  ASSERT_NE(trainer, nullptr);
  EXPECT_TRUE(trainer->IsActivated());
  EXPECT_EQ(trainer->GetCharacterAsset(), static_cast<const zCharacterAsset*>(character));
  World::xJQModel* model = trainer->Model();
  ASSERT_NE(model, nullptr) << "the character asset's model";
  ASSERT_TRUE(model->mModelArt.Valid());
  EXPECT_EQ(xModelGetBoneCount(model), 4) << "the skeleton's group and three joints";
  ASSERT_NE(model->Anim, nullptr) << "an animation player on the set's table";
  xCam* camera = zViewportGetCamera(0)->primary;
  ASSERT_NE(camera, nullptr);
  EXPECT_EQ(camera->owner, kCamera) << "the studio's camera took the first viewport";

  // The camera as the studio's file places it: 3 m in front, looking back
  // along -z at the trainer.
  const xMat4x3& view = zViewportGetCamera(0)->mat;
  EXPECT_NEAR(view.pos.z, 3.0f, 1e-5f);
  EXPECT_NEAR(view.at.z, -1.0f, 1e-5f);

  // Frame by frame the pose moves on; each picture shows the body and the
  // arms where the viewport's camera projects them, the arms turned as far
  // as the clip has played.
  std::vector<u8> previous = first;
  int changes = 0;
  for (int frame = 2; frame <= 40; ++frame) {
    SCOPED_TRACE(frame);
    const std::vector<u8> rgb = Frame();
    ASSERT_EQ(rgb.size(), 640u * 480 * 3) << "a picture was copied out";
    changes += rgb != previous;
    previous = rgb;
    if (frame % 8) continue;
    const float angle = SkinnedCharacter::LeftArmAngle(model->Anim->Single[0].Time);
    const float reach = 0.5f * SkinnedCharacter::kArmLength;
    const float armX = SkinnedCharacter::kShoulderX + reach * std::cos(angle),
                armY = SkinnedCharacter::kShoulderY + reach * std::sin(angle);
    struct Part {
      const char* name;
      u32 colour;
      xVec3 centre;  // where it stands in the studio
    };
    const Part parts[] = {{"body", SkinnedCharacter::kBody, {0.0f, -0.1f, 0.0f}},
                          {"left arm", SkinnedCharacter::kLeftArm, {armX, armY, 0.0f}},
                          {"right arm", SkinnedCharacter::kRightArm, {-armX, armY, 0.0f}}};
    for (const Part& p : parts) {
      SCOPED_TRACE(p.name);
      const TestSupport::ColourBlob blob = TestSupport::FindColour(rgb, p.colour);
      const TestSupport::PicturePoint want = Seen(p.centre);
      EXPECT_GT(blob.count, 2000);
      EXPECT_NEAR(blob.x, want.x, 2.0f);
      EXPECT_NEAR(blob.y, want.y, 2.0f);
    }
  }
  EXPECT_EQ(changes, 39) << "every frame shows a new pose";
}

// A character asset written field by field from a description line takes its
// row in the type table by its name's hash, and the row's fix-up resolves
// its lists where the game reads them.
TEST(CharacterAssetRecord, ADescribedCharacterAssetIsFixedByItsRow) {
  Tools::DiscRecipe disc;
  std::string error;
  ASSERT_TRUE(Tools::ParseDiscDescription(
      "pack p.pak\ndomain D\nparcel P\ntable\n"
      "blob 0x90 CharacterAssets flags 1 record ModelInstance.modelPrototypeID=0xA0 AnimationSet=0x93 \\\n"
      "    OverlayAnimationSet=0x94 DiffuseTextureSwapMaterials[0]=0x11 DiffuseTextureSwapMaterials[1]=0x12 \\\n"
      "    DiffuseTextures[0]=0x21 RandomDiffuseTexture=1 AnimationRetargetingScale=0.5\n",
      "d.txt", disc, &error))
      << error;
  const Tools::BlobRecipe& b = disc.packs.at(0).domains.at(0).sections.at(0).parcel.pieces.at(0).blobs.at(0);
  EXPECT_EQ(Util::RTTID_FindTypeByHash(b.wmlTypeID), static_cast<u32>(Util::RTTID_CharacterAssets));
  TestSupport::AlignedBlob blob(b.bytes);
  ASSERT_EQ(Schema::FixBlob(Util::RTTID_CharacterAssets, blob.Data(), blob.Size()), Schema::FixResult::Fixed);
  const auto* c = reinterpret_cast<const zCharacterAsset*>(blob.Data());
  EXPECT_EQ(c->ModelInstance.modelPrototypeID, 0xA0u) << "the model's uid, first";
  EXPECT_EQ(c->AnimationSet, 0x93u);
  EXPECT_EQ(c->OverlayAnimationSet, 0x94u);
  EXPECT_EQ(c->GetDiffuseTextureSwapMaterialUID(0), 0x11u);
  EXPECT_EQ(c->GetDiffuseTextureSwapMaterialUID(1), 0x12u);
  EXPECT_EQ(c->GetDiffuseTextureSwapMaterialUID(2), 0u);
  ASSERT_EQ(c->DiffuseTextures.count, 1u);
  EXPECT_EQ(c->DiffuseTextures.data.Get()[0], 0x21u);
  EXPECT_EQ(c->RandomDiffuseTexture, 1);
  EXPECT_FLOAT_EQ(c->AnimationRetargetingScale, 0.5f);
  // A list that leaves the blob is refused, the record left as it was.
  std::vector<u8> bad = b.bytes;
  ASSERT_GE(bad.size(), 312u);
  bad[208] = 0x7F;  // the swap list's offset (after its count at 204) far past the end
  TestSupport::AlignedBlob refused(bad);
  EXPECT_EQ(Schema::FixBlob(Util::RTTID_CharacterAssets, refused.Data(), refused.Size()), Schema::FixResult::Refused);
}

}  // namespace trainer_studio_test
