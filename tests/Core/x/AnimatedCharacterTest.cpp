// A skinned character built from written assets (a skeleton of a body and
// two arms, a skinned mesh over it, a model prototype and instance) played
// by an entity through its animation table and drawn by the software pipe
// frame after frame: the clip swings the arms, the joint buffer deforms the
// mesh on the processor, and each frame's picture shows the arms where the
// pose puts them.
#include "Core/x/xAnimPlay.h"
#include "Core/x/xAnimTable.h"
#include "Core/x/xEnt.h"
#include "Core/x/xJQModel.h"
#include "Core/x/xMemMgr.h"
#include "Engine/Graphics/BuildMemory.h"
#include "Engine/Graphics/Builders/SkinBuilder.h"
#include "Engine/Schema/Schema.h"
#include "Engine/System/Globals.h"
#include "Platform/OS/OSCrc.h"
#include "tests/Support/AnimTestSupport.h"
#include "tests/Support/RenderAssetFixtures.h"
#include "tests/Support/RenderFixture.h"
#include "tests/Support/RenderTestSupport.h"
#include "tests/Support/SkinnedCharacter.h"
#include "tools/StateOpWriter.h"

#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <cstdlib>
#include <memory>
#include <vector>

namespace {

using TestSupport::RenderAssets;
using TestSupport::SkinnedCharacter;

constexpr u64 kProto = SkinnedCharacter::kProto, kEntity = 0xB600;
constexpr float kShoulderX = SkinnedCharacter::kShoulderX, kShoulderY = SkinnedCharacter::kShoulderY,
                kArmLength = SkinnedCharacter::kArmLength, kArmHalf = SkinnedCharacter::kArmHalf;
constexpr float kAt[2] = {0.1f, -0.05f};  // where the entity stands
constexpr u32 kBody = SkinnedCharacter::kBody, kLeftArm = SkinnedCharacter::kLeftArm,
              kRightArm = SkinnedCharacter::kRightArm;

class AnimatedCharacterTest : public TestSupport::CharacterPictureFixture {
 protected:
  void SetUp() override { StartPictures(); }
  void TearDown() override {
    if (ent) {
      ent->jqModel.Destroy();  // gives its player back
      xEnt* self = ent;
      Memory::Delete(Memory::GlobalHeap, self);
    }
    clip.reset();
    StopPictures();
  }

  TestSupport::EntityWorld world;
  RenderAssets assets{world};
  TestSupport::ScopedFix entFix{Util::RTTID_TriggerEnt, &Schema::FixRoutine<Vuva::kxEntAssetRecord>};
  std::vector<u8> record;
  std::unique_ptr<TestSupport::AlignedBlob> clip;
  TestSupport::TestEnt* ent = nullptr;
};

TEST_F(AnimatedCharacterTest, ASkinnedCharacterPlayedByAnEntitySwingsItsArmsFrameByFrame) {
  SkinnedCharacter::Add(assets);
  const World::ModelInstanceAsset* instance = TestSupport::ModelInstanceRecord(kProto, record);
  ASSERT_NE(instance, nullptr);

  const u32 hash = Util::g_rttidDataTable[Util::RTTID_TriggerEnt].wmlType;
  TestSupport::EntRecipe placed;
  placed.pos = {kAt[0], kAt[1], 0.0f};
  World::EntityHandleBase* h = world.AddHashed(kEntity, hash, TestSupport::EntBlob(kEntity, hash, placed));
  const auto* entAsset = static_cast<const Vuva::xEntAsset*>(World::GetEntityManager()->FindAsset(kEntity));
  ASSERT_NE(entAsset, nullptr);
  ent = new (Memory::GlobalHeap, eMemMgrTag_EntityMisc) TestSupport::TestEnt(h, entAsset, 4);
  World::xJQModel* model = ent->jqModel.Create(*instance, World::eDontCastShadow);
  ASSERT_NE(model, nullptr);
  ASSERT_TRUE(model->mModelArt.Valid());
  ASSERT_EQ(xModelGetBoneCount(model), 4);

  clip = std::make_unique<TestSupport::AlignedBlob>(Tools::WriteComboAnim(SkinnedCharacter::SwingClip()));
  xAnimTable* table = xAnimTableNew("Character", 0, nullptr, nullptr);
  xAnimState* swing = xAnimTableNewState(table, "Swing01", kAnimStateEndLoop, 0, 1.0f, nullptr, 0, nullptr, nullptr,
                                         nullptr, nullptr, nullptr, nullptr, nullptr, 0, 0);
  swing->Data = xAnimFileNew(clip->Clip(), "Swing01", 0, nullptr, nullptr);
  xAnimPlay* play = xAnimPoolAlloc(&players, ent, table, model);
  ASSERT_NE(play, nullptr);
  xEntReset(ent);

  // Six update frames of 1/8 s: the arms at -22.5, 0, 22.5, 45, 22.5 and 0
  // degrees. A pose shows the same picture whenever it comes back.
  const float dt = 0.125f;
  const u32 crcs[6] = {0x2a9671f9, 0x26c0793f, 0x89b70bc1, 0xf96ac525, 0x89b70bc1, 0x26c0793f};
  std::vector<u8> previous;
  for (int frame = 1; frame <= 6; ++frame) {
    SCOPED_TRACE(frame);
    ++Globals::updateFrameNumber;
    xEntUpdate(ent, nullptr, dt);
    World::g_modelUpdateDefault.DoUpdate();  // the game's model pass before drawing
    const std::vector<u8> rgb = pictures->Draw();
    ASSERT_EQ(rgb.size(), 640u * 480 * 3) << "a picture was copied out";

    // The body stays where the entity stands; each arm's centre lies where
    // the clip's angle at this time turns it about its shoulder (the right
    // arm mirrors the left).
    const float angle = SkinnedCharacter::LeftArmAngle(dt * static_cast<float>(frame));
    const float reach = 0.5f * kArmLength;
    struct Part {
      const char* name;
      u32 colour;
      TestSupport::PicturePoint centre;
      int least;  // pixels it covers at the least
    };
    const Part parts[] = {
        {"body", kBody, TestSupport::ToScreen(kAt[0], kAt[1] - 0.1f), 28000},
        {"left arm", kLeftArm,
         TestSupport::ToScreen(kAt[0] + kShoulderX + reach * std::cos(angle),
                               kAt[1] + kShoulderY + reach * std::sin(angle)),
         3000},
        {"right arm", kRightArm,
         TestSupport::ToScreen(kAt[0] - kShoulderX - reach * std::cos(angle),
                               kAt[1] + kShoulderY + reach * std::sin(angle)),
         3000},
    };
    for (const Part& p : parts) {
      SCOPED_TRACE(p.name);
      const TestSupport::ColourBlob b = TestSupport::FindColour(rgb, p.colour);
      EXPECT_GE(b.count, p.least);
      EXPECT_NEAR(b.x, p.centre.x, 2.0f);
      EXPECT_NEAR(b.y, p.centre.y, 2.0f);
    }
    // Around the character, wherever the arms swing, the clear colour.
    struct Clear {
      const char* name;
      int x0, y0, x1, y1;  // inclusive
    };
    const Clear clear[] = {{"above", 0, 0, 639, 60},
                           {"below", 0, 390, 639, 455},
                           {"left", 0, 0, 35, 455},
                           {"right", 545, 0, 639, 455},
                           {"under the left arm", 0, 270, 215, 455},
                           {"under the right arm", 360, 270, 639, 455}};
    for (const Clear& c : clear) {
      int other = 0;
      for (int y = c.y0; y <= c.y1; ++y)
        for (int x = c.x0; x <= c.x1; ++x) other += !TestSupport::NearColour(&rgb[(y * 640 + x) * 3], 0x000000FFu);
      EXPECT_EQ(other, 0) << c.name;
    }
    // The mesh's bound follows the pose: it holds every corner of every
    // part where the pose puts it, and not much more.
    const Math::Vector4* bound = model->mModelArt.model.GetRenderable(0)->GetBoundSphere();
    ASSERT_NE(bound, nullptr);
    EXPECT_LT(bound->w, 1.2f);
    const float c = std::cos(angle), s = std::sin(angle);
    std::vector<std::array<float, 2>> corners = {{-0.2f, -0.6f}, {0.2f, -0.6f}, {0.2f, 0.4f}, {-0.2f, 0.4f}};
    for (float along : {0.0f, kArmLength})
      for (float across : {-kArmHalf, kArmHalf}) {
        corners.push_back({kShoulderX + along * c - across * s, kShoulderY + along * s + across * c});
        corners.push_back({-kShoulderX - along * c + across * s, kShoulderY + along * s + across * c});
      }
    for (const auto& p : corners) {
      const float dx = kAt[0] + p[0] - bound->x, dy = kAt[1] + p[1] - bound->y, dz = bound->z;
      EXPECT_LE(std::sqrt(dx * dx + dy * dy + dz * dz), bound->w + 1e-4f) << p[0] << ", " << p[1];
    }
    EXPECT_NE(rgb, previous) << "the picture changes from frame to frame";
    EXPECT_EQ(OSCalcCRC32(rgb.data(), 640 * 456 * 3), crcs[frame - 1]);
    previous = rgb;
  }
}

}  // namespace
