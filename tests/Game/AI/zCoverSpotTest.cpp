// Cover spots: geometry of the check and action locations, exposure to a
// target behind the spot (for the occupant and for others), flanking, the
// rating's limits (distances at their bounds, action masks, occupancy, the
// wall-net group), its arithmetic, and the disable event.
#include "Core/x/xMath3.h"
#include "Engine/System/Module.h"
#include "Game/AI/zBTClient.h"
#include "Game/AI/zBlackboardKeys.h"
#include "Game/AI/zCoverSpot.h"
#include "Game/AI/zNPCGeneric.h"
#include "Game/AI/zWallNet.h"
#include "Game/App/zGlobals.h"
#include "Game/Scene/zScene.h"
#include "Platform/OS/OS.h"
#include "Platform/OS/OSHost.h"
#include "tests/Support/EntityTestSupport.h"
#include "tests/Support/LosAnswers.h"
#include "tools/WallNetWriter.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <memory>
#include <vector>

namespace {

// The pure hooks are stubbed out, so the only state left for a test to set is the base class's
// main target. The spot reads that target through npcPerception.
class Perception : public zNPCPerception {
 public:
  void Attached(const zNPCStatus*) override {}
  void Detached(zNPCStatus*) override {}
  void Reset(const zNPCStatus*) override {}
};

// Hands the spot whatever client the test supplies. A null npcLogic, the fixture's usual state,
// leaves the NPC without a behaviour range.
class Logic : public zNPCLogic {
 public:
  void Attached(const zNPCStatus*) override {}
  void Detached(zNPCStatus*) override {}
  void Reset(const zNPCStatus*) override {}
  zBTClient* GetClient() override { return client; }
  zBTClient* client = nullptr;
};

// Exists only to carry a blackboard. The owner and distance answers are fillers that satisfy the
// abstract interface.
class Client : public zBTClient {
 public:
  xBase* GetOwner() override { return nullptr; }
  float CalcDistanceSquareFromPos(const xVec3&, bool) override { return 0.0f; }
};

// Records calls to UpdateCover instead of searching for cover, so a test can tell whether, how
// often and with which arguments the spot asked.
class CoverNPC : public zNPCGeneric {
 public:
  CoverNPC() : zNPCGeneric(nullptr) {}
  void UpdateCover(float time, bool force) override { updates.push_back({time, force}); }
  std::vector<std::pair<float, bool>> updates;
};

// The entity points at the struct's own model, so both must stay together at one address. The
// model is declared first and therefore outlives the entity.
struct Placed {
  // A platform: a target perception always accepts.
  Placed() : ent(std::make_unique<xEnt>(nullptr)) {
    ent->jqModel.data = &model;
    ent->baseType = 112;
  }
  // The body runs before the members are destroyed, so the entity's destructor finds no pointer to
  // a model that it does not own.
  ~Placed() { ent->jqModel.data = nullptr; }
  void At(const xVec3& p) {
    xMat4x3Identity(&model.Mat);
    model.Mat.pos = p;
  }
  World::xJQModel model;
  std::unique_ptr<xEnt> ent;
};

// The NPC holds raw pointers to the model, perception and template kept here. Members are
// destroyed in reverse order, so perception and template go before the NPC, and TearDown must
// clear those pointers first.
class CoverSpotTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // The line-of-sight answers stay as stored however long a test takes.
    Platform::UseFixedStepClock(OS_TIMER_CLOCK / 60, 1000);
    npc = std::make_unique<CoverNPC>();
    npc->jqModel.data = &npcModel;
    // A default place 3 from the origin, inside the limit of 5 set below for a spot at the origin.
    // Tests that do not move the NPC rely on it.
    PlaceNPC(xVec3{0, 0, 3});
    perception = std::make_unique<Perception>();
    npc->npcPerception = perception.get();
    tmpl = std::make_unique<Vuva::NPCTemplate>();
    npcTemplate = std::make_unique<zNPCTemplate>();
    npcTemplate->templateAsset = tmpl.get();
    npc->npcTemplate = npcTemplate.get();
    npc->coverSettings = CoverSettings{};
    npc->coverSettings.MinCoverDistance = 2.0f;
    npc->coverSettings.MaxCoverDistance = 10.0f;
    npc->coverSettings.MaxDistanceFromNpcToCoverSpot = 5.0f;
    spotAsset = std::make_unique<Vuva::zCoverSpotAsset>();
    spotAsset->base.baseFlags = 1;
    spotAsset->AllowableCoverActions = 0x7;
    spot = std::make_unique<zCoverSpot>(nullptr, spotAsset.get());
  }
  void TearDown() override {
    npc->npcPerception = nullptr;
    npc->npcLogic = nullptr;
    npc->npcTemplate = nullptr;
    npc->jqModel.data = nullptr;
    Platform::UseRealClock();
  }
  void PlaceNPC(const xVec3& p) {
    xMat4x3Identity(&npcModel.Mat);
    npcModel.Mat.pos = p;
  }
  // A spot at location facing yaw.
  void Spot(const xVec3& location, float yaw, u32 actions = 0x7, bool stayHere = false, float weight = 0.0f) {
    // The asset must be complete before the spot is built, because the constructor derives the
    // transform and the check points from it. Changing location or yaw afterwards would not move
    // them, hence a new spot on each call.
    spotAsset->location[0] = location.x;
    spotAsset->location[1] = location.y;
    spotAsset->location[2] = location.z;
    spotAsset->direction[0] = yaw;
    spotAsset->AllowableCoverActions = actions;
    spotAsset->StayHere = stayHere ? 1 : 0;
    spotAsset->Weight = weight;
    spot = std::make_unique<zCoverSpot>(nullptr, spotAsset.get());
    // Line-of-sight answers are stored against the addresses of the spot's check points, and the
    // new spot has new ones. A test that wants a point seen must therefore call SeeOnly again
    // after Spot, not before.
    SeeOnly({});
  }
  // The target sees the given check points of the spot and no other: the
  // cache starts empty and holds a blocked line to every other one.
  void SeeOnly(const std::vector<const xVec3*>& seen) {
    System::ModuleRegistrator::Find("LosCache")->Startup(0);
    const xVec3* points[] = {&spot->coverLOSCheckLocation, &spot->coverActionLOSCheckLocation[0],
                             &spot->coverActionLOSCheckLocation[1], &spot->coverActionLOSCheckLocation[2]};
    // Points are matched by address, not by value: a copy of a check point in the list would count
    // as not seen. Each call stores four answers, one per check point.
    for (const xVec3* p : points)
      TestSupport::StoreLineOfSight(target.ent.get(), p, std::find(seen.begin(), seen.end(), p) != seen.end());
  }
  void Target(const xVec3& p) {
    target.At(p);
    perception->SetMainTarget(target.ent.get());
  }

  World::xJQModel npcModel;
  std::unique_ptr<CoverNPC> npc;
  std::unique_ptr<Perception> perception;
  std::unique_ptr<Vuva::NPCTemplate> tmpl;
  std::unique_ptr<zNPCTemplate> npcTemplate;
  std::unique_ptr<Vuva::zCoverSpotAsset> spotAsset;
  std::unique_ptr<zCoverSpot> spot;
  Placed target;
};

// The tolerance is absolute and applies per component. The checks do not stop the test, so all
// three differences are reported.
void ExpectNear(const xVec3& got, const xVec3& want) {
  EXPECT_NEAR(got.x, want.x, 1e-5f);
  EXPECT_NEAR(got.y, want.y, 1e-5f);
  EXPECT_NEAR(got.z, want.z, 1e-5f);
}

// With yaw 0.7 the local x axis is about (0.765, 0, -0.644). From (1, 2, 3), two units along it
// put step left at about (2.530, 2, 1.712) and step right at about (-0.530, 2, 4.288), with the
// height unchanged.
TEST_F(CoverSpotTest, ActionLocationsLieOnTheSpotsLocalAxesAtItsHeight) {
  const float yaw = 0.7f;
  Spot(xVec3{1, 2, 3}, yaw);
  const xVec3 localX{std::cos(yaw), 0.0f, -std::sin(yaw)};
  ExpectNear(spot->transform.left, localX);
  // Starts with values that no action yields here, so a call that writes nothing cannot pass.
  xVec3 out{9, 9, 9};
  spot->GetCoverActionLocation(Vuva::eCoverAction_StepLeft, &out);
  ExpectNear(out, xVec3{1 + 2 * localX.x, 2, 3 + 2 * localX.z});
  spot->GetCoverActionLocation(Vuva::eCoverAction_StepRight, &out);
  ExpectNear(out, xVec3{1 - 2 * localX.x, 2, 3 - 2 * localX.z});
  spot->GetCoverActionLocation(Vuva::eCoverAction_PopUp, &out);
  ExpectNear(out, xVec3{1, 2, 3});
  // The check points stand above: 0.5 for the spot and the steps, 1.2 to pop up.
  ExpectNear(spot->coverLOSCheckLocation, xVec3{1, 2.5f, 3});
  ExpectNear(spot->coverActionLOSCheckLocation[Vuva::eCoverAction_PopUp], xVec3{1, 3.2f, 3});
  ExpectNear(spot->coverActionLOSCheckLocation[Vuva::eCoverAction_StepLeft],
             xVec3{1 + 2 * localX.x, 2.5f, 3 + 2 * localX.z});
  xVec3 untouched{9, 9, 9};
  // Value 3 lies just past the indices 0 to 2 of the check points. An unknown action must leave
  // the caller's output as it was.
  spot->GetCoverActionLocation(static_cast<Vuva::eCoverAction>(3), &untouched);
  ExpectNear(untouched, xVec3{9, 9, 9});
}

// At yaw 0 and from the origin, the target's z alone tells front from back: -5 is behind, 0 is
// beside and still acceptable, -0.001 is already behind. Being seen from the front does not
// compromise the spot.
TEST_F(CoverSpotTest, BackFacingTheTargetCompromisesTheSpotForAllButItsOccupant) {
  Spot(xVec3{0, 0, 0}, 0.0f);  // forward is +z
  struct Case {
    const char* name;
    xVec3 target;
    bool occupied;
    bool seen;
    bool compromised;
  };
  const Case cases[] = {
      {"behind, another NPC", {0, 0, -5}, false, false, true},
      {"behind, the occupant unseen", {0, 0, -5}, true, false, false},
      {"behind, the occupant seen", {0, 0, -5}, true, true, true},
      {"in front", {0, 0, 5}, false, true, false},
      {"exactly beside", {5, 0, 0}, false, true, false},
      {"just behind the side", {5, 0, -0.001f}, false, false, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Target(c.target);
    spot->npcAtThisSpot = c.occupied ? npc.get() : nullptr;
    // Comes after the target is placed and the occupant set, and wipes the previous case's
    // answers, so no case inherits a seen check point.
    SeeOnly(c.seen ? std::vector<const xVec3*>{&spot->coverLOSCheckLocation} : std::vector<const xVec3*>{});
    EXPECT_EQ(spot->IsCompromised(npc.get()), c.compromised);
    // Flanking depends on position only. In the second case the spot is flanked although its
    // unseen occupant does not count it as compromised.
    EXPECT_EQ(spot->IsFlankedAround(npc.get()), c.target.z < 0.0f);
  }
  // Without a main target there is nothing to be exposed to, so each of the three questions must
  // answer no rather than fail.
  perception->SetMainTarget(nullptr);
  EXPECT_FALSE(spot->IsCompromised(npc.get()));
  EXPECT_FALSE(spot->IsFlankedAround(npc.get()));
  EXPECT_FALSE(spot->IsSemiCompromised(npc.get()));
  // Without an NPC, the occupant's view counts; without either, nothing.
  spot->npcAtThisSpot = nullptr;
  EXPECT_FALSE(spot->IsSemiCompromised(nullptr));
  EXPECT_FALSE(spot->IsFlankedAround(nullptr));
}

TEST_F(CoverSpotTest, OccupantThatStaysRatesItsSpotZeroUntilCompromised) {
  Spot(xVec3{0, 0, 0}, 0.0f, 0x7, true, 3.0f);
  spot->npcAtThisSpot = npc.get();
  PlaceNPC(xVec3{50, 0, 50});  // far beyond every distance limit
  Target(xVec3{0, 0, 40});
  // Zero, not 3: for an occupant told to stay, neither the weight nor the distance of about 70.7
  // to the spot enters the result.
  EXPECT_EQ(spot->GetValue(npc.get(), false), 0.0f);
  Target(xVec3{0, 0, -4});
  // A target behind the spot is not enough for an occupant. Its check point must be seen as well
  // before the spot is compromised.
  SeeOnly({&spot->coverLOSCheckLocation});
  EXPECT_EQ(spot->GetValue(npc.get(), false), zCoverSpot::kRejected);
  // Another NPC may not use an occupied spot.
  CoverNPC other;
  other.jqModel.data = &npcModel;
  other.coverSettings = npc->coverSettings;
  EXPECT_EQ(spot->GetValue(&other, true), zCoverSpot::kRejected);
  // The model belongs to the fixture, so the pointer is cleared before the local NPC is destroyed.
  other.jqModel.data = nullptr;
}

// The bounds are built from 3-4-5 and 6-8-10 triangles, whose squared distances 25 and 100 are
// exact in floats, so the limit itself is tested and not rounding. In the last case each single
// distance is allowed (4.5 to the NPC, 3 to the target), but the target stands between the NPC and
// the spot.
TEST_F(CoverSpotTest, DistancesAtTheirBoundsAreAccepted) {
  Spot(xVec3{0, 0, 0}, 0.0f);
  struct Case {
    const char* name;
    xVec3 npcAt;
    xVec3 targetAt;
    bool accepted;
  };
  // Maximum from the NPC 5, cover band 2 to 10 from the target.
  const Case cases[] = {
      {"NPC at the maximum", {3, 0, 4}, {0, 0, 6}, true},
      {"NPC just beyond", {3, 0, 4.001f}, {0, 0, 6}, false},
      {"target at the minimum", {0, 0, 1}, {0, 0, 2}, true},
      {"target inside the minimum", {0, 0, 1}, {0, 0, 1.999f}, false},
      {"target at the maximum", {0, 0, 1}, {6, 0, 8}, true},
      {"target beyond the maximum", {0, 0, 1}, {6, 0, 8.001f}, false},
      {"spot beyond the target", {0, 0, 4.5f}, {0, 0, 3}, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // No check point is seen in these cases, so exposure cannot reject a spot and distance or
    // placement must decide.
    SeeOnly({});
    PlaceNPC(c.npcAt);
    Target(c.targetAt);
    EXPECT_EQ(spot->GetValue(npc.get(), false) != zCoverSpot::kRejected, c.accepted);
  }
}

// The bits follow the action index: 0x1 pop up, 0x2 step left, 0x4 step right. Masks 0x3 and 0x6
// share only 0x2, and the step-left point is blind, so the spot is kept but loses 100. An NPC mask
// of 0 skips both the match and the penalty.
TEST_F(CoverSpotTest, ActionMasksDecideWhichSpotsAnNPCCanUse) {
  struct Case {
    u32 npcActions, spotActions;
    bool accepted;
    float penalty;  // for no usable attack action
  };
  // The target sees no check point, and from the pop-up point only.
  const Case cases[] = {
      {0, 0x4, true, 0.0f},      // any mask, and no action looked for
      {0, 0x0, true, 0.0f},
      {0x2, 0x4, false, 0.0f},   // nothing shared
      {0x3, 0x6, true, 100.0f},  // step left shared, but blind
      {0x1, 0x7, true, 0.0f},    // pop up shared and clear
  };
  Target(xVec3{0, 0, 6});
  PlaceNPC(xVec3{0, 0, 1});
  // The target is exactly 6 away, so this minimum still accepts it. A larger one would reject
  // every case on distance before the masks mattered.
  npc->coverSettings.MinCoverDistance = 6.0f;  // ideal range 8: 1.5 x 2 off
  for (const Case& c : cases) {
    // Puts the two masks side by side as hexadecimal digits: 0x3 and 0x6 give 0x36, printed as 54.
    SCOPED_TRACE(c.npcActions * 16 + c.spotActions);
    Spot(xVec3{0, 0, 0}, 0.0f, c.spotActions);
    // Must follow Spot, which replaces the spot and blocks all its points again.
    SeeOnly({&spot->coverActionLOSCheckLocation[Vuva::eCoverAction_PopUp]});
    npc->coverSettings.CoverActions = c.npcActions;
    const float v = spot->GetValue(npc.get(), false);
    if (!c.accepted) {
      EXPECT_EQ(v, zCoverSpot::kRejected);
      continue;
    }
    // The target is 2 off the ideal 8, costing 3, and the NPC is 4 inside its limit of 5. The
    // result is 1, or -99 when no shared action has a clear line.
    EXPECT_FLOAT_EQ(v, -3.0f + (5.0f - 1.0f) - c.penalty);
  }
}

TEST_F(CoverSpotTest, RatingAddsRangeDistanceWeightExposureAndFallback) {
  Target(xVec3{0, 0, 8});
  PlaceNPC(xVec3{0, 0, 2});
  Spot(xVec3{0, 0, 0}, 0.0f, 0x7, false, 1.25f);
  // Ideal range from the middle of the band (6): target 8 away.
  const float base = -1.5f * 2.0f + (5.0f - 2.0f) + 1.25f;
  // The terms are -3 for range, 3 for distance and 1.25 for weight, together 1.25. Later
  // expectations build on this sum.
  EXPECT_FLOAT_EQ(spot->GetValue(npc.get(), false), base);
  // Ignoring the target: distance and weight only.
  EXPECT_FLOAT_EQ(spot->GetValue(npc.get(), true), 3.0f + 1.25f);

  // The behaviour's ideal range wins over the band's middle.
  Client client;
  client.blackboard.Init(16);
  client.blackboard.Register<float>(TUNABLE_IDEAL_ATTACK_RANGE, 7.5f, false, false);
  Logic logic;
  logic.client = &client;
  npc->npcLogic = &logic;
  // The target at 8 is now only 0.5 from the ideal 7.5, so the range term shrinks to -0.75 and the
  // rating rises to 3.5.
  EXPECT_FLOAT_EQ(spot->GetValue(npc.get(), false), -1.5f * 0.5f + 3.0f + 1.25f);
  // The logic and its client are locals of this test, and the following ratings must use the
  // middle of the band again.
  npc->npcLogic = nullptr;
  client.blackboard.Exit();

  // Falling back prefers spots far from the target.
  npc->inFallbackState = true;
  // Twice the target's distance of 8 is added to the other terms, not put in their place: 1.25 +
  // 16 = 17.25.
  EXPECT_FLOAT_EQ(spot->GetValue(npc.get(), false), base + 2.0f * 8.0f);
  npc->inFallbackState = false;

  // A spot the target sees: rejected for others, 200 off for its occupant.
  SeeOnly({&spot->coverLOSCheckLocation});
  // The target is in front, where IsCompromised stays false even for a seen spot. The rejection
  // comes from the exposed check point itself.
  EXPECT_EQ(spot->GetValue(npc.get(), false), zCoverSpot::kRejected);
  spot->npcAtThisSpot = npc.get();
  EXPECT_FLOAT_EQ(spot->GetValue(npc.get(), false), base - 200.0f);

  // Disabled: rejected.
  spot->npcAtThisSpot = nullptr;
  // With the occupant gone and the line blocked again, the spot would rate 1.25, so only the
  // disabled state can reject it.
  SeeOnly({});
  xBaseDisable(spot.get());
  EXPECT_EQ(spot->GetValue(npc.get(), false), zCoverSpot::kRejected);
}

TEST_F(CoverSpotTest, SpotOutsideTheNPCsWallNetGroupIsRejected) {
  Spot(xVec3{0, 0, 0}, 0.0f);
  // The NPC's net is the loaded one its asset names; the scene's group
  // lists it.
  TestSupport::EntityWorld world;
  constexpr u64 kNet = 0xE1;
  Tools::WallNetDescription d = Tools::GridWallNet(1, 1);
  d.uid = kNet;
  World::EntityHandleBase* h = world.Add(kNet, Util::RTTID_WallNet, Tools::WriteWallNet(d));
  ASSERT_NE(h, nullptr);
  // Holds the net in memory under this test as referrer until the matching Deactivate at the end.
  // Pointers to it, as in the group's members, are good only in between.
  h->Activate(Util::Referrer(this));
  auto* inGroup = dynamic_cast<zWallNet*>(h->GetEntity());
  ASSERT_NE(inGroup, nullptr);
  Vuva::NPCAsset asset{};
  asset.WallNet = kNet;
  npc->SetNPCAsset(&asset);
  zScene scene;
  zScene* saved = globals.sceneCur;
  globals.sceneCur = &scene;
  zWallNet outside(nullptr);
  // The group uses this array without a copy made here, so the array is declared first and
  // outlives it.
  zWallNet* members[1] = {inGroup};
  zWallNetGroup group(nullptr);
  group.wallNets = members;
  group.count = 1;
  group.baseType = zWallNetGroup::kRTTID;
  scene.baseInfo[zWallNetGroup::kRTTID].entz.Append(&group);
  ASSERT_EQ(npc->GetWallNetGroup(), &group);
  // The cast gives all three list items one type, which the loop needs to deduce the list. A spot
  // with no net at all is rejected too, because this NPC has a group.
  for (zWallNet* net : {static_cast<zWallNet*>(nullptr), &outside, inGroup}) {
    spot->wallnet = net;
    // The target is ignored and the NPC stands 3 away, within its limit, so the net alone decides.
    EXPECT_EQ(spot->GetValue(npc.get(), true) == zCoverSpot::kRejected, net != inGroup);
  }
  // The group, scene and asset are locals, so every list and pointer that refers to them is undone
  // before they go out of scope.
  scene.baseInfo[zWallNetGroup::kRTTID].entz.Remove(&group);
  globals.sceneCur = saved;
  npc->SetNPCAsset(nullptr);
  h->Deactivate(Util::Referrer(this));
}

TEST_F(CoverSpotTest, DisablingAnOccupiedSpotSendsItsOccupantForNewCover) {
  Spot(xVec3{0, 0, 0}, 0.0f);
  zEntEvent(spot.get(), eEvent_Disable);
  EXPECT_FALSE(xBaseIsEnabled(spot.get()));
  // An empty spot has nobody to send away, so disabling it must not reach the NPC.
  EXPECT_TRUE(npc->updates.empty());
  zEntEvent(spot.get(), eEvent_Reset);  // a disabled spot runs no event but DebugReset
  EXPECT_FALSE(xBaseIsEnabled(spot.get()));
  zEntEvent(spot.get(), eEvent_DebugReset);
  EXPECT_TRUE(xBaseIsEnabled(spot.get()));
  spot->npcAtThisSpot = npc.get();
  zEntEvent(spot.get(), eEvent_Disable);
  // Stops the test if the count is wrong, since the next lines index the first entry.
  ASSERT_EQ(npc->updates.size(), 1u);
  EXPECT_EQ(npc->updates[0].first, 15.0f);
  EXPECT_FALSE(npc->updates[0].second);
}

// The spot's 0x3 and the template's 0x6 share only 0x2, step left. Here the NPC's mask comes from
// the template, while the rating tests set theirs in coverSettings.
TEST_F(CoverSpotTest, ActionLineOfSightNeedsTheBitInTheSpotAndTheTemplate) {
  Spot(xVec3{0, 0, 0}, 0.0f, 0x3);
  Target(xVec3{0, 0, 6});
  tmpl->CoverActions = 0x6;
  EXPECT_FALSE(spot->CoverActionHasLineOfSightToTarget(npc.get(), Vuva::eCoverAction_PopUp, false));
  EXPECT_FALSE(spot->CoverActionHasLineOfSightToTarget(npc.get(), Vuva::eCoverAction_StepRight, false));
  // All lines are still blocked from Spot, so a yes shows that false as last argument asks only
  // about the masks. Passing true adds the stored line of sight.
  EXPECT_TRUE(spot->CoverActionHasLineOfSightToTarget(npc.get(), Vuva::eCoverAction_StepLeft, false));
  EXPECT_FALSE(spot->CoverActionHasLineOfSightToTarget(npc.get(), Vuva::eCoverAction_StepLeft, true));
  SeeOnly({&spot->coverActionLOSCheckLocation[Vuva::eCoverAction_StepLeft]});
  EXPECT_TRUE(spot->CoverActionHasLineOfSightToTarget(npc.get(), Vuva::eCoverAction_StepLeft, true));
}

}  // namespace

#include "Game/AI/zAIServices.h"
#include "Game/Scene/zSceneHooks.h"
#include "tests/Support/ScriptedObjects.h"
#include "tools/SchemaWriter.h"

namespace {

constexpr u32 kCoverSpotHash = 0x912CD831;  // the CoverSpot row

// Covers the path from a written record through loading to a scene object, where the tests above
// build the spot directly from an asset in memory.
class CoverSpotRecordTest : public TestSupport::ObjectWorld {};

TEST_F(CoverSpotRecordTest, WrittenSpotLoadsAsASceneObjectAndFindsItsNetAtSetUp) {
  Tools::SchemaWriter w(Vuva::kCoverSpotRecord);
  auto root = w.Root();
  TestSupport::WriteBase(root.Embed("base"), 0x9100, kCoverSpotHash, 1);
  root.Set("location", 4.0, 0).Set("location", 1.0, 1).Set("location", -2.0, 2);
  root.Set("direction", 1.5, 0);
  root.Set("AllowableCoverActions", 0x5).Set("StayHere", 1).Set("Weight", 2.5);
  // When the spot receives Reset, this link sends Increment to object 0x9200, the probe created
  // below.
  TestSupport::WriteLinks(w, root.Embed("EventLinksNew"), {TestSupport::LinkRecipe(eEvent_Reset, eEvent_Increment, 0x9200)});
  std::vector<u8> blob = w.Finish();
  ASSERT_EQ(blob.size() >= 64u, true);
  Probe(0x9200);
  // The id and type hash repeat those written into the record's base.
  auto* spot = Activate<zCoverSpot>(Insert(0x9100, kCoverSpotHash, blob));
  ASSERT_NE(spot, nullptr);
  EXPECT_EQ(spot, zSceneFindObject(0x9100));
  EXPECT_EQ(spot->baseType, static_cast<u32>(Util::RTTID_CoverSpot));
  EXPECT_EQ(static_cast<u32>(spot->asset->AllowableCoverActions), 0x5u);
  EXPECT_EQ(spot->asset->StayHere, 1);
  EXPECT_EQ(static_cast<float>(spot->asset->Weight), 2.5f);
  ExpectNear(spot->transform.pos, xVec3{4, 1, -2});
  // The yaw of 1.5 is in radians and turns forward from +z towards +x, giving about (0.997, 0,
  // 0.071).
  ExpectNear(spot->transform.at, xVec3{std::sin(1.5f), 0, std::cos(1.5f)});
  // Its links fire.
  zEntEvent(spot, eEvent_Reset);
  ASSERT_EQ(TestSupport::ProbeObject::log.size(), 1u);
  EXPECT_EQ(TestSupport::ProbeObject::log[0].event, static_cast<u32>(eEvent_Increment));

  // The scene's set-up of its type finds the net under it: none here.
  zAIRegisterServices();
  zWallNet stale(nullptr);
  // A non-null start shows that the hook writes the result even when it finds no net. With null
  // here, a hook that did nothing would pass as well.
  spot->wallnet = &stale;
  zSceneRunTypeHook(eSceneTypePhase_SceneSetup, Util::RTTID_CoverSpot, spot, spot->GetHandle());
  EXPECT_EQ(spot->wallnet, nullptr);
}

}  // namespace
