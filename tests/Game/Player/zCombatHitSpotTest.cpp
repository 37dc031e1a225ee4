// Hit spots: when a spot is open (animation, profile, time window), the cone
// of accepted directions from its angle, the shapes read from records the
// tools write, the automatic sphere of an NPC, and the update that follows
// the owner's animation.
#include "Game/Player/zCombatHitSpot.h"

#include "Core/x/xAnimPlay.h"
#include "Core/x/xAnimTable.h"
#include "Core/x/xString.h"
#include "tests/Support/AnimFixtures.h"
#include "tests/Support/PlacedNpc.h"
#include "tests/Support/ScriptedObjects.h"
#include "tools/SchemaWriter.h"

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <memory>

namespace combat_hit_spot_test {

// Init keeps the record it is given in asset, so a record has to outlive the spots built from it.
// The fixture holds each blob until the test ends, which lets the tests work with the bare pointer
// Record returns.
class HitSpotTest : public TestSupport::ObjectWorld {
 protected:
  // A spot record written by the tools and fixed up; fill sets its fields.
  const Vuva::HitSpot* Record(const std::function<void(Tools::SchemaWriter::Node&)>& fill) {
    // Schema::Fix works with the blob's own address as base, so the bytes must already sit in
    // their final blob when it runs. The unique_ptr keeps that blob in place when the vector
    // grows. A failed fix-up fails the test but still returns the pointer.
    Tools::SchemaWriter w(Vuva::kHitSpotRecord);
    auto root = w.Root();
    fill(root);
    blobs.push_back(std::make_unique<TestSupport::AlignedBlob>(w.Finish()));
    TestSupport::AlignedBlob& b = *blobs.back();
    EXPECT_TRUE(Schema::Fix(Vuva::kHitSpotRecord, b.Data(), b.Size(), Platform::AddressToWord(b.Data())));
    return reinterpret_cast<const Vuva::HitSpot*>(b.Data());
  }
  std::vector<std::unique_ptr<TestSupport::AlignedBlob>> blobs;
};

TEST_F(HitSpotTest, ASpotIsOpenInItsProfilesAnimationAndTimeWindow) {
  struct Case {
    const char* what;
    u32 animation, profiles;
    float start, end;
    u32 playing;
    float time;
    u8 profile;
    bool open;
  };
  // profiles is a bit mask: profile 1 needs bit 1, value 2. Profile 32 has no bit in a 32-bit
  // mask, so even 0xFFFFFFFF does not open it. Animation 0 accepts whatever is playing. With start
  // 0 the end is ignored, so time 10 is open despite an end of 0.5; otherwise both ends count as
  // inside.
  const Case cases[] = {
      {"profile 1 opens profiles 2", 0, 2, 0, 0, 7, 1.0f, 1, true},
      {"profile 0 does not", 0, 2, 0, 0, 7, 1.0f, 0, false},
      {"profile 32 never matches", 0, 0xFFFFFFFF, 0, 0, 7, 1.0f, 32, false},
      {"start 0: no end", 0, 1, 0.0f, 0.5f, 7, 10.0f, 0, true},
      {"before the start", 0, 1, 0.2f, 0.5f, 7, 0.1f, 0, false},
      {"at the start", 0, 1, 0.2f, 0.5f, 7, 0.2f, 0, true},
      {"at the end", 0, 1, 0.2f, 0.5f, 7, 0.5f, 0, true},
      {"past the end", 0, 1, 0.2f, 0.5f, 7, 0.6f, 0, false},
      {"its own animation", 7, 1, 0, 0, 7, 1.0f, 0, true},
      {"another animation", 8, 1, 0, 0, 7, 1.0f, 0, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    zCombatHitSpotSphere spot;
    spot.animation = c.animation;
    spot.profiles = c.profiles;
    spot.startTime = c.start;
    spot.endTime = c.end;
    EXPECT_EQ(spot.IsActive(c.playing, c.time, c.profile), c.open);
  }
}

TEST_F(HitSpotTest, TheAngleGivesTheConesCosineAndTheRecordItsFields) {
  struct Case {
    float angle, cosAngle;
  };
  // The angle is in degrees and its cosine is taken directly: 60 gives 0.5. Beyond 180 in either
  // direction the result stays at -1 instead of wrapping round; the plain cosine of 400 degrees
  // would be about 0.77.
  const Case cases[] = {{90.0f, 0.0f}, {0.0f, 1.0f}, {60.0f, 0.5f}, {180.0f, -1.0f}, {400.0f, -1.0f}, {-500.0f, -1.0f}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.angle);
    const Vuva::HitSpot* r = Record([&](Tools::SchemaWriter::Node& n) {
      n.Set("Angle", c.angle).Set("Profiles", 6).Set("Animation", 9).Set("StartTime", 0.25).Set("EndTime", 0.75);
      n.Set("DamageScale", 1.5).Set("bCriticalSpot", 1).Set("BoneIndex", 4).Set("Radius", 0.5);
    });
    // These fields are written straight into the blob after the fix-up and before Init reads them.
    // The direction's length of 2 is deliberate: only a normalised and negated copy gives z = -1.
    auto* w = const_cast<Vuva::HitSpot*>(r);
    w->Direction[2] = 2.0f;
    w->Offset[1] = 1.0f;
    w->HitAreaForGame.type = 3;
    w->HitAreaForGame.area = 5;
    zCombatHitSpotSphere spot;
    spot.Init(r, nullptr, 0);
    EXPECT_NEAR(spot.cosAngle, c.cosAngle, 1e-6f);
    EXPECT_EQ(spot.asset, r);
    EXPECT_EQ(spot.profiles, 6u);
    EXPECT_EQ(spot.animation, 9u);
    EXPECT_FLOAT_EQ(spot.startTime, 0.25f);
    EXPECT_FLOAT_EQ(spot.endTime, 0.75f);
    EXPECT_FLOAT_EQ(spot.damageScale, 1.5f);
    EXPECT_TRUE(spot.bCritcalSpot);
    EXPECT_EQ(spot.GetHitArea(), 5);
    EXPECT_FLOAT_EQ(spot.directionBone.z, -1.0f) << "the direction reversed and made unit";
    EXPECT_EQ(spot.sphereBoneIndex, 4) << "the older form";
    EXPECT_FLOAT_EQ(spot.sphereBoneOffset.y, 1.0f);
    EXPECT_FLOAT_EQ(spot.sphereRadius, 0.5f);
  }
  Vuva::HitAreaUnion area{};
  area.area = 4;
  // Types 0 to 5 hand back the stored area; 6 and 7 show that a larger type gives 0.
  for (u32 type = 0; type < 8; ++type) {
    area.type = type;
    EXPECT_EQ(GetHitAreaFromHitSpotAsset(area), type <= 5 ? 4 : 0) << type;
  }
}

TEST_F(HitSpotTest, ShapesTakeTheirBonesAndANamedBoneOnAnObjectThatIsNoNPCIsNone) {
  const Vuva::HitSpot* r = Record([](Tools::SchemaWriter::Node&) {});
  auto* w = const_cast<Vuva::HitSpot*>(r);
  w->ShapeType.type = Vuva::eShapeType_Quad;
  Vuva::PointStruct* points[] = {&w->ShapeType.Quad.PointA, &w->ShapeType.Quad.PointB, &w->ShapeType.Quad.PointC,
                                 &w->ShapeType.Quad.PointD};
  for (u16 i = 0; i < 4; ++i) {
    points[i]->BoneIndex = static_cast<u16>(10 + i);
    points[i]->Offset[0] = static_cast<float>(i);
  }
  // Point B now asks for its bone by name but keeps index 11 from the loop. The quad goes by the
  // name and ends with 0xFFFF, while the triangle halves below ignore the name and still read 11.
  points[1]->BoneSpecifyType.type = Vuva::eBoneSpecifyType_BoneName;
  points[1]->BoneSpecifyType.nameHash = xStrHash("Spine");
  xEnt* object = EntityProbe(0x300);

  zCombatHitSpotQuad quad;
  quad.Init(r, object, 0);
  EXPECT_EQ(quad.quadPoints[0].boneIndex, 10);
  EXPECT_EQ(quad.quadPoints[1].boneIndex, 0xFFFF) << "a bone by name on an object that is no NPC";
  EXPECT_EQ(quad.quadPoints[3].boneIndex, 13);
  zCombatHitSpotQuadTriangle1 first;
  zCombatHitSpotQuadTriangle2 second;
  first.Init(r, object, 0);
  second.Init(r, object, 0);
  EXPECT_EQ(first.trianglePoints[1].boneIndex, 11) << "the halves take the index directly";
  EXPECT_FLOAT_EQ(first.trianglePoints[2].boneOffset.x, 2.0f);
  EXPECT_EQ(second.trianglePoints[1].boneIndex, 12) << "points A, C, D";
  EXPECT_EQ(second.trianglePoints[2].boneIndex, 13);

  w->ShapeType.type = Vuva::eShapeType_Box;
  w->ShapeType.Box.BoneIndex = 3;
  w->ShapeType.Box.Extents[0] = 0.5f;
  zCombatHitSpotBox box;
  box.Init(r, object, 0);
  EXPECT_EQ(box.boxBoneIndex, 3);
  EXPECT_FLOAT_EQ(box.boxOBB.extents.x, 0.5f);
}

TEST_F(HitSpotTest, AnNPCsAutomaticSphereIsOpenInProfileOneAndFollowsTheAnimatedModel) {
  const xVec3 at{2, 0, 0};
  TestSupport::PlacedNpc npc(0x800, zNPCEntity::kRTTID, &at);
  // The radius comes from 1.5 / 3 = 0.5. The largest extent and the largest scale both lie on y
  // here, and the unequal other axes would expose a wrong pick.
  npc.npcBound.extent = {0.5f, 1.5f, 0.75f};
  npc.model.Scale = {1, 3, 1};
  zCombatHitSpotAutoSphere sphere;
  sphere.Init(nullptr, &npc, 0);
  EXPECT_EQ(sphere.asset, nullptr);
  EXPECT_EQ(sphere.profiles, 2u);
  EXPECT_FLOAT_EQ(sphere.sphereRadius, 0.5f) << "the bound's largest extent over the model's largest scale";
  EXPECT_FLOAT_EQ(sphere.cosAngle, -1.0f);
  EXPECT_EQ(sphere.sphereBoneIndex, 1);

  // The batch is static and outlives a test, so it is emptied here for the counts below to start
  // from 0, and again at the end for whatever runs next.
  zCombatHitSpot::Phantom_Batch_Clear();
  sphere.Update(1);
  EXPECT_FALSE(sphere.active) << "a model without an animation";
  xAnimTable table{};
  xAnimState state{};
  xAnimSingle single{};
  xAnimPlay play{};
  play.NumSingle = 1;
  play.Single = &single;
  play.Table = &table;
  single.State = &state;
  single.Time = 4.0f;
  npc.model.Anim = &play;
  npc.model.Scale = {0, 0, 0};
  sphere.Update(0);
  EXPECT_FALSE(sphere.active) << "profile 0";
  sphere.Update(1);
  EXPECT_TRUE(sphere.active);
  EXPECT_FLOAT_EQ(sphere.spherePositionWorld.x, 2.0f);
  EXPECT_FLOAT_EQ(sphere.directionWorld.z, -1.0f);
  EXPECT_EQ(zCombatHitSpot::phantomAddBatchTotal, 1);
  // One add is already queued, so 70 more would make 71 if the batch had no limit.
  for (int i = 0; i < 70; ++i) sphere.Update(1);
  EXPECT_EQ(zCombatHitSpot::phantomAddBatchTotal, 64) << "a 65th is not queued";
  EXPECT_EQ(sphere.havokPhantom, nullptr);
  zCombatHitSpot::Phantom_Batch_Clear();
  // npc is declared before play and therefore destroyed after it, so the model must let go of the
  // animation here.
  npc.model.Anim = nullptr;
}

}  // namespace combat_hit_spot_test
