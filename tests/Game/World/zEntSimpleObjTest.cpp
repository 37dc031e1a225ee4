// Simple objects: the level record written by the tools, fixed up through
// type row 119 and built by its create routine; player tracking (which
// player, the sound's threshold, the axes and the turn rate), the reset in
// place and the end-of-animation notice.
#include "Game/World/zEntSimpleObj.h"

#include "Core/x/xEvent.h"
#include "Core/x/xString.h"
#include "Engine/Util/RTTID.h"
#include "Engine/World/Entity.h"
#include "Game/Scene/zEntEvents.h"
#include "Game/World/zDestructible.h"
#include "tests/Support/ScenePlayers.h"
#include "tests/Support/ScriptedObjects.h"
#include "tests/Support/SoundTestSupport.h"
#include "tools/SchemaWriter.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>

namespace simple_object_test {
namespace {

constexpr u64 kObject = 0x7801, kDestructible = 0x7802, kTarget = 0x7803;

class SimpleObjectRecordTest : public TestSupport::ObjectWorld {};

TEST_F(SimpleObjectRecordTest, ARecordWrittenByTheToolsIsFixedUpThroughItsRowAndReadsBack) {
  const u32 hash = Util::g_rttidDataTable[Util::RTTID_SimpleObjectJQ].wmlType;
  EXPECT_EQ(hash, xStrHash("SimpleObject")) << "row 119 carries the record's schema name";
  EXPECT_EQ(Schema::FindDeclaration(hash), &Vuva::kSimpleObjectRecord);
  EXPECT_EQ(Schema::FindWmlCase(hash), &Vuva::kSimpleObjectRecord);

  Tools::SchemaWriter w(Vuva::kSimpleObjectRecord);
  auto root = w.Root();
  auto ent = root.Embed("ent");
  TestSupport::WriteBase(ent.Embed("base"), kObject, hash, eBaseFlag_Enabled);
  ent.Set("Pos", 1.5, 0).Set("Pos", -2.0, 1).Set("Pos", 3.0, 2);
  ent.Embed("physicsData").Set("mass", 4.0).Set("settleTimer", 0.5);
  root.SetU64("Destructible", kDestructible).Set("AnimationSpeed", 1.25).Set("InitialState", 3);
  root.Set("Collision", 2).Set("GoTransparent", 1).Set("SimpleFlags", (7 << 1) | 0x40);
  root.Set("ForceUpdateDistance", 1).Set("ForceUpdateDistanceValue", 12.0).Set("orientRef", 2);
  TestSupport::WriteSoundSource(root.Embed("PlayerTrackingSoundSource"), {4, 1});
  TestSupport::WriteLinks(w, root.Embed("EventLinksNew"), {{xStrHash("Open"), xStrHash("Close"), kTarget}});
  World::EntityHandleBase* h = Insert(kObject, hash, w.Finish());
  ASSERT_NE(h, nullptr);

  u32 size = 0;
  const auto* a = static_cast<const Vuva::xSimpleObjAsset*>(mgr->FindAsset(kObject, &size));
  ASSERT_NE(a, nullptr) << "the fix-up took it";
  EXPECT_GE(size, sizeof(Vuva::xSimpleObjAsset));
  EXPECT_EQ(static_cast<u64>(a->ent.base.id), kObject);
  EXPECT_EQ(a->ent.GetPos().y, -2.0f);
  EXPECT_EQ(static_cast<float>(a->ent.physicsData.mass), 4.0f);
  EXPECT_EQ(static_cast<float>(a->ent.physicsData.settleTimer), 0.5f);
  EXPECT_EQ(static_cast<u64>(a->Destructible), kDestructible);
  EXPECT_EQ(static_cast<float>(a->AnimationSpeed), 1.25f);
  EXPECT_EQ(static_cast<u32>(a->InitialState), 3u);
  EXPECT_EQ(a->Collision, 2);
  EXPECT_EQ(a->GoTransparent, 1);
  EXPECT_EQ(a->SimpleFlags >> 1 & 7, 7) << "the orientation type";
  EXPECT_EQ(a->SimpleFlags & 0x40, 0x40);
  EXPECT_EQ(a->ForceUpdateDistance, 1);
  EXPECT_EQ(static_cast<float>(a->ForceUpdateDistanceValue), 12.0f);
  EXPECT_EQ(a->orientRef, 2);
  EXPECT_STREQ(a->PlayerTrackingSoundSource.sourceString.Get(), "SFXs.fdp") << "the pointers were fixed";
  EXPECT_EQ(a->PlayerTrackingSoundSource.Count(), 2);
  EXPECT_EQ(static_cast<s32>(a->PlayerTrackingSoundSource.Path()[0]), 4);
  ASSERT_EQ(static_cast<u32>(a->EventLinksNew.EventLinksArray.count), 1u);
  EXPECT_EQ(static_cast<u64>(a->EventLinksNew.EventLinksArray.data.Get()[0].dstAssetID), kTarget);
}


struct Recipe {
  u64 destructible = 0;
  u32 simpleFlags = 0;
  u8 collision = 2;
  u8 orientRef = 1;
  std::vector<TestSupport::LinkRecipe> links = {};
};

constexpr u64 kProbe = 0x7810;
constexpr float kPi = 3.14159265358979f;

// One object at the origin facing +z, with a model of its own (a prototype
// that is not loaded: a model without a render side); players lent.
class SimpleObjectTest : public TestSupport::ObjectWorld {
 protected:
  void SetUp() override {
    ObjectWorld::SetUp();
    probe = Probe(kProbe);
    for (int i = 0; i < 2; ++i) {
      xBaseEnable(&bodies[i]);
      bodies[i].playerIndex = i;
      players.list.push_back(&bodies[i]);
    }
  }
  static u32 RowHash() { return Util::g_rttidDataTable[Util::RTTID_SimpleObjectJQ].wmlType; }
  zEntSimpleObj* Make(const Recipe& r = {}) {
    const u64 uid = kObject + 0x100 + made++;
    Tools::SchemaWriter w(Vuva::kSimpleObjectRecord);
    auto root = w.Root();
    auto ent = root.Embed("ent");
    TestSupport::WriteBase(ent.Embed("base"), uid, RowHash(), eBaseFlag_Enabled);
    ent.Set("flags", eEntFlag_Visible);
    for (u32 i = 0; i < 3; ++i) ent.Set("Scale", 1.0, i);
    ent.Embed("modelInstance").SetU64("modelPrototypeID", 0xABC0);
    root.SetU64("Destructible", r.destructible);
    root.Set("Collision", r.collision).Set("SimpleFlags", r.simpleFlags).Set("orientRef", r.orientRef);
    TestSupport::WriteLinks(w, root.Embed("EventLinksNew"), r.links);
    auto* o = Activate<zEntSimpleObj>(Insert(uid, RowHash(), w.Finish()));
    EXPECT_NE(o, nullptr);
    TestSupport::ProbeObject::log.clear();
    return o;
  }
  void Place(int i, const xVec3& at) { bodies[i].model.Mat.pos = at; }
  static void Enable(zEntSimpleObj* o, u32 axis) {
    Vuva::EventAny p(4);
    p.SetU32(0, axis);
    zEntEvent(o, zEntSimpleObj::eEvent_TrackPlayerEnable, &p);
  }
  static float Yaw(const zEntSimpleObj* o) {
    const xVec3& f = o->jqModel.data->Mat.at;
    return std::atan2(f.x, f.z);
  }
  static void Face(zEntSimpleObj* o, float yaw) {
    xMat3x3 r;
    xMat3x3RotY(&r, yaw);
    World::xJQModel* m = o->jqModel.data;
    m->Mat.left = r.left;
    m->Mat.up = r.up;
    m->Mat.at = r.at;
  }

  TestSupport::LentPlayers players;
  TestSupport::StandingPlayer bodies[2];
  TestSupport::ProbeObject* probe = nullptr;
  int made = 0;
};

TEST_F(SimpleObjectTest, TheRowBuildsTheObjectFromItsRecord) {
  zEntSimpleObj* o = Make({.simpleFlags = (7 << 1) | 0x40, .collision = 2, .orientRef = 2});
  ASSERT_NE(o, nullptr);
  ASSERT_NE(o->jqModel.data, nullptr);
  EXPECT_EQ(o->baseType, zEntSimpleObj::kRTTID);
  EXPECT_EQ(o->sflags, 0x1000u | 0x2000u | 0x40u) << "FacePlayer and SimpleFlags 0x40";
  EXPECT_EQ(o->orientRef, 1u) << "viewport numbers count from 1";
  EXPECT_EQ(o->collType, 2) << "collision 2: on at start";
  EXPECT_EQ(o->chkby, 0x1C);
  EXPECT_EQ(o->destructible, nullptr);
  EXPECT_EQ(o->trackedPlayerIndex, -1);
  EXPECT_FALSE(o->isTrackingEnabled);

  zEntSimpleObj* off = Make({.simpleFlags = 1 << 1, .collision = 1});
  EXPECT_EQ(off->sflags, 0u) << "FaceCamera keeps 0x40 off";
  EXPECT_EQ(off->collType, 0) << "any other collision: off";
  zEntEvent(off, eEvent_CollisionOn);
  EXPECT_EQ(off->collType, 2);
  zEntEvent(off, eEvent_Collision_Visible_Off);
  EXPECT_EQ(off->collType, 0);
  EXPECT_FALSE(xEntIsVisible(off));
  zEntEvent(off, eEvent_Collision_Visible_On);
  EXPECT_EQ(off->collType, 2);
  EXPECT_TRUE(xEntIsVisible(off));
}

TEST_F(SimpleObjectTest, TheNearestPlayerIsTrackedAndTheCurrentOneKeepsA25UnitBonus) {
  zEntSimpleObj* o = Make();
  Enable(o, 1);
  Place(0, {0, 0, 5});
  Place(1, {0, 0, -5});
  zEntSimpleObj_TrackPlayerUpdate(o, 0.0f);
  EXPECT_EQ(o->trackedPlayerIndex, 0) << "at one distance the lower index";
  Place(0, {10, 0, 5});  // 125 squared units: with its bonus -100
  Place(1, {6, 0, 8});   // 100: exactly 25 nearer
  zEntSimpleObj_TrackPlayerUpdate(o, 0.0f);
  EXPECT_EQ(o->trackedPlayerIndex, 0) << "exactly 25 nearer does not take over";
  Place(1, {7, 0, 7});  // 98
  zEntSimpleObj_TrackPlayerUpdate(o, 0.0f);
  EXPECT_EQ(o->trackedPlayerIndex, 1);
  bodies[1].hidden = true;
  zEntSimpleObj_TrackPlayerUpdate(o, 0.0f);
  EXPECT_EQ(o->trackedPlayerIndex, 0) << "an inactive player is never tracked";
}

TEST_F(SimpleObjectTest, PlayersFarAboveOrBelowOrRightAtTheObjectAreNeverTracked) {
  struct Case {
    xVec3 at;
    int tracked;
  } cases[] = {
      {{3, 10.5f, 0}, -1}, {{3, -10.5f, 0}, -1}, {{0.5f, 0, 0.5f}, -1}, {{3, 10, 0}, 0}, {{1, 0, 0}, 0},
  };
  for (const Case& c : cases) {
    zEntSimpleObj* o = Make();
    Enable(o, 1);
    Place(0, c.at);
    Place(1, {0, 50, 0});
    zEntSimpleObj_TrackPlayerUpdate(o, 0.0f);
    EXPECT_EQ(o->trackedPlayerIndex, c.tracked) << c.at.x << " " << c.at.y << " " << c.at.z;
    EXPECT_EQ(o->isTrackingEngaged, c.tracked == 0) << "the player stands to the side";
  }
  // An engaged object with nobody left to track stops.
  zEntSimpleObj* o = Make();
  Enable(o, 1);
  Place(0, {5, 0, 0});
  Place(1, {0, 50, 0});
  zEntSimpleObj_TrackPlayerUpdate(o, 0.01f);
  ASSERT_TRUE(o->isTrackingEngaged);
  Place(0, {5, 20, 0});
  zEntSimpleObj_TrackPlayerUpdate(o, 0.01f);
  EXPECT_FALSE(o->isTrackingEngaged);
  EXPECT_EQ(o->trackedPlayerIndex, -1);
}

TEST_F(SimpleObjectTest, ATurnOfExactlyTheThresholdNeitherStartsNorStopsTheSound) {
  zEntSimpleObj* o = Make();
  Enable(o, 1);
  Place(0, {0, 0, 10});  // straight ahead: the target yaw is 0
  Place(1, {0, 50, 0});
  // A facing whose yaw is exactly minus the threshold.
  float a = zEntSimpleObj::kTrackingThreshold;
  for (int i = 0; i < 1000 && -Yaw(o) != zEntSimpleObj::kTrackingThreshold; ++i) {
    Face(o, -a);
    if (-Yaw(o) != zEntSimpleObj::kTrackingThreshold)
      a = std::nextafter(a, -Yaw(o) < zEntSimpleObj::kTrackingThreshold ? 1.0f : 0.0f);
  }
  ASSERT_EQ(-Yaw(o), zEntSimpleObj::kTrackingThreshold);
  const xMat4x3 facing = o->jqModel.data->Mat;
  zEntSimpleObj_TrackPlayerUpdate(o, 0.1f);
  EXPECT_FALSE(o->isTrackingEngaged) << "needs more to start";
  EXPECT_EQ(o->jqModel.data->Mat.at.x, facing.at.x) << "not engaged: no turn";
  o->isTrackingEngaged = true;
  zEntSimpleObj_TrackPlayerUpdate(o, 0.0f);
  EXPECT_TRUE(o->isTrackingEngaged) << "needs less to stop";
}

TEST_F(SimpleObjectTest, TrackPlayerEnableTiltsOnlyWith0AndTurnsAtMostPiRadiansASecond) {
  struct Case {
    u32 param;
    TrackingAxis axis;
  } cases[] = {{0, eTrackingAxisY}, {1, eTrackingAxisXZ}, {2, eTrackingAxisXZY}, {3, eTrackingAxisXZ}};
  for (const Case& c : cases) {
    zEntSimpleObj* o = Make();
    Enable(o, c.param);
    EXPECT_TRUE(o->isTrackingEnabled);
    EXPECT_EQ(o->trackingAxis, c.axis) << c.param;
    Place(0, {10, 0, 0});  // a quarter turn to the side, level
    Place(1, {0, 50, 0});
    zEntSimpleObj_Update(o, nullptr, 0.25f);
    const float yaw = Yaw(o);
    if (c.axis == eTrackingAxisY) {
      EXPECT_FALSE(o->isTrackingEngaged) << "a level player to the side needs no tilt";
      EXPECT_NEAR(yaw, 0.0f, 1e-6f);
    } else {
      EXPECT_TRUE(o->isTrackingEngaged);
      EXPECT_NEAR(yaw, kPi / 4, 1e-5f) << "pi x 0.25 s";
      zEntSimpleObj_Update(o, nullptr, 0.25f);
      zEntSimpleObj_Update(o, nullptr, 0.25f);
      EXPECT_NEAR(Yaw(o), kPi / 2, 1e-5f) << "stops at the player";
    }
  }
  // Tilt: a player above, straight ahead.
  zEntSimpleObj* o = Make();
  Enable(o, 0);
  Place(0, {0, 5, 5});
  Place(1, {0, 50, 0});
  for (int i = 0; i < 8; ++i) zEntSimpleObj_Update(o, nullptr, 0.25f);
  const xVec3& f = o->jqModel.data->Mat.at;
  EXPECT_NEAR(std::atan2(f.y, std::sqrt(f.x * f.x + f.z * f.z)), kPi / 4, 1e-4f) << "it looks up at the player";
  EXPECT_NEAR(f.x, 0.0f, 1e-5f);
}

TEST_F(SimpleObjectTest, ResetInPlaceKeepsTheMovedPlaceAndTurnsTrackingOff) {
  zEntSimpleObj* o = Make({.collision = 2});
  Enable(o, 1);
  o->jqModel.data->Mat.pos = {4, 1, -2};
  zEntEvent(o, eEvent_Invisible);
  zEntEvent(o, eEvent_CollisionOff);
  zEntEvent(o, zEntSimpleObj::eEvent_ResetInPlace);
  EXPECT_EQ(o->GetPosition().x, 4.0f);
  EXPECT_EQ(o->GetPosition().y, 1.0f);
  EXPECT_EQ(o->GetPosition().z, -2.0f);
  EXPECT_TRUE(xEntIsVisible(o));
  EXPECT_EQ(o->collType, 2);
  EXPECT_FALSE(o->isTrackingEnabled);
  EXPECT_EQ(o->trackedPlayerIndex, -1);
}

TEST_F(SimpleObjectTest, AnimPlayWithParam4SendsAnimEndWithIndexWhenItEnds) {
  const u32 end = zEntSimpleObj::eEvent_AnimEndWithIndex;
  EXPECT_EQ(end, xStrHash("AnimEndWithIndex"));
  for (bool notify : {true, false}) {
    zEntSimpleObj* o = Make({.links = {{end, end, kProbe}}});
    Vuva::EventAny p(20);
    p.SetU32(0, 3);
    p.SetBool(16, notify);
    zEntEvent(o, zEntEvents::AnimPlay, &p);
    EXPECT_EQ(o->playingAnimIndex, 3u);
    EXPECT_TRUE(o->isLinkComeBackToMe);
    o->EndOfAnimNotification();
    if (!notify) {
      EXPECT_TRUE(TestSupport::ProbeObject::log.empty());
      continue;
    }
    ASSERT_EQ(TestSupport::ProbeObject::log.size(), 1u) << "through the object's links";
    EXPECT_EQ(TestSupport::ProbeObject::log[0].event, end);
  }
}

// A destructible of two states, each with its own model.
std::vector<u8> DestructibleBlob(u64 uid) {
  Tools::SchemaWriter w(Vuva::kDestructibleAssetRecord);
  auto root = w.Root();
  TestSupport::WriteBase(root.Embed("base"), uid, xStrHash("DestructibleAsset"), 1);
  root.Set("HitPoints", 100).Set("DefaultDamageMultiplier", 1.0);
  auto states = root.Point("States", 2);
  states[0].Set("Percent", 50);
  states[0].Embed("ModelInstanceReference").SetU64("modelPrototypeID", 0xA1);
  states[1].Set("Percent", 100);
  states[1].Embed("ModelInstanceReference").SetU64("modelPrototypeID", 0xA2);
  return w.Finish();
}

Vuva::EventAny Hit(float damage, bool fromDestructible = false) {
  Vuva::EventAny p(EventActionHitRecord::kSize);
  p.SetF32(EventActionHitRecord::kDamageInfo, damage);
  p.SetU32(EventActionHitRecord::kDamageInfo + 4, 1);  // a general source
  p.SetBool(EventActionHitRecord::kSentByDestructable, fromDestructible);
  return p;
}

TEST_F(SimpleObjectTest, EventsGoToTheDestructibleFirstUnlessItSentThemAndItsModelSwapIsTaken) {
  constexpr u64 kDest = 0x7820;
  Insert(kDest, xStrHash("DestructibleAsset"), DestructibleBlob(kDest));
  zEntSimpleObj* o = Make({.destructible = kDest});
  ASSERT_NE(o->destructible, nullptr);
  EXPECT_EQ(o->GetDestructible(), o->destructible);

  Vuva::EventAny own = Hit(60.0f, true);
  zEntEvent(&bodies[0], o, zEntEvents::Hit, &own);
  EXPECT_EQ(o->destructible->currentDamageTotal, 0) << "its own hit is not passed back";

  Vuva::EventAny hit = Hit(60.0f);
  zEntEvent(&bodies[0], o, zEntEvents::Hit, &hit);
  EXPECT_EQ(o->destructible->currentDamageTotal, 60);
  EXPECT_EQ(o->destructible->currentStateNum, 0);
  EXPECT_FALSE(o->destructible->swapModel) << "the object took the swap";
  EXPECT_TRUE(o->destructible->didSwapModel);

  zEntEvent(o, eEvent_Reset);
  EXPECT_EQ(o->destructible->currentDamageTotal, 0) << "reset with the object";
  EXPECT_FALSE(o->modelSwapped);
  ASSERT_NE(o->jqModel.data, nullptr) << "the record's model back";
}

TEST_F(SimpleObjectTest, ADestructibleIsMadeOnlyForObjectsWithAModel) {
  constexpr u64 kDest = 0x7821;
  Insert(kDest, xStrHash("DestructibleAsset"), DestructibleBlob(kDest));
  const u32 hash = RowHash();
  Tools::SchemaWriter w(Vuva::kSimpleObjectRecord);
  auto root = w.Root();
  TestSupport::WriteBase(root.Embed("ent").Embed("base"), 0x7830, hash, eBaseFlag_Enabled);
  root.SetU64("Destructible", kDest);
  TestSupport::WriteLinks(w, root.Embed("EventLinksNew"), {});
  auto* o = Activate<zEntSimpleObj>(Insert(0x7830, hash, w.Finish()));
  ASSERT_NE(o, nullptr);
  EXPECT_EQ(o->jqModel.data, nullptr) << "no model named and no stand-in";
  EXPECT_EQ(o->destructible, nullptr);
  zEntEvent(o, eEvent_Reset);
  zEntEvent(o, zEntSimpleObj::eEvent_TrackPlayerEnable);
  zEntSimpleObj_Update(o, nullptr, 0.1f);
  EXPECT_EQ(o->trackedPlayerIndex, -1) << "a model-less object never tracks";
}

}  // namespace
}  // namespace simple_object_test
