// The NPC's locomotion leaves on an NPC with steering, a model, an animation
// play and its behaviour client: the move-to family (arrival at Begin, the
// path finder's throttles, exact placement, waiting for the animation, the
// flee's candidates, lanes through the move points, the nearest walkable
// move point), the movement limits of a style, the path follow (its start
// point, the point it leaves behind, standing still), facing from an event
// and a teleport through a direction marker.
#include "Core/x/xAnimPlay.h"
#include "Core/x/xAnimTable.h"
#include "Core/x/xEvent.h"
#include "Core/x/xJQModel.h"
#include "Core/x/xMath.h"
#include "Core/x/xMath3.h"
#include "Core/x/xModel.h"
#include "Core/x/xMovePoint.h"
#include "Core/x/xString.h"
#include "Engine/Graphics/BuildMemory.h"
#include "Game/AI/zBTBuilder.h"
#include "Game/AI/zBTFactory.h"
#include "Game/AI/zSearchManager.h"
#include "Game/AI/zBlackboardKeys.h"
#include "Game/AI/zNPCBTActionRecords.h"
#include "Game/AI/zNPCBTCatalogue.h"
#include "Game/AI/zNPCBTClient.h"
#include "Game/AI/zNPCBase.h"
#include "Game/AI/zNPCSteering.h"
#include "Game/AI/zWallNet.h"
#include "Game/App/zGlobals.h"
#include "Game/Scene/zScene.h"
#include "tests/Support/AnimTestSupport.h"
#include "tests/Support/BTTestSupport.h"
#include "tests/Support/DemoPictures.h"
#include "tests/Support/PictureRig.h"
#include "tests/Game/AI/NavTestSupport.h"
#include "tests/Support/DirectionTestSupport.h"
#include "tests/Support/MovePointFixtures.h"
#include "tests/Support/NPCTreeClient.h"
#include "tests/Support/RenderAssetFixtures.h"
#include "tests/Support/RenderTestSupport.h"
#include "tests/Support/ReportCapture.h"
#include "tests/Support/ScenePlayers.h"
#include "tests/Support/SkinnedCharacter.h"
#include "tools/BehaviorTreeWriter.h"
#include "tools/RenderAssetWriter.h"
#include "tools/SchemaWriter.h"
#include "tools/SkinnedModelWriter.h"
#include "tools/WallNetWriter.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <list>
#include <memory>
#include <vector>

namespace npc_move_actions_test {

constexpr float kDt = 1.0f / 60.0f;

void ExpectVec(const xVec3& v, float x, float y, float z, float tol = 1e-4f) {
  EXPECT_NEAR(v.x, x, tol);
  EXPECT_NEAR(v.y, y, tol);
  EXPECT_NEAR(v.z, z, tol);
}

// Hears the events that reach the NPC.
class TestNPC : public zNPCBase {
 public:
  TestNPC() : zNPCBase(nullptr) {}
  void SystemEvent(xBase* from, xBase* to, unsigned int event, Vuva::EventAny* params) override {
    received.push_back(event);
    zNPCBase::SystemEvent(from, to, event, params);
  }
  int Count(u32 event) const {
    int n = 0;
    for (u32 e : received) n += e == event;
    return n;
  }
  std::vector<u32> received;
};

zVariableEventData EventData(u32 event, const Vuva::EventAny& p) {
  zVariableEventData d;
  d.eventID = event;
  d.eventDataBuffer = p;
  d.dataPointer = &d.eventDataBuffer;
  return d;
}

Tools::ComboClip StillClip(u32 frames) {
  Tools::ComboClip c;
  c.frameDuration = frames;
  c.timeToFrames = 10.0f;
  c.duration = static_cast<float>(frames) / 10.0f;
  return c;
}

class MoveActionsTest : public TestSupport::EntWorld {
 protected:
  void SetUp() override {
    EntWorld::SetUp();
    zBTFactory::SceneInit();
    previousScene = globals.sceneCur;
    globals.sceneCur = &scene;
    npc = new (Memory::GlobalHeap, eMemMgrTag_EntityMisc) TestNPC;
    npc->eventFunc = zNPCBase::EventWrapper;
    npc->baseFlags |= eBaseFlag_Enabled;
    xMat4x3Identity(&model.Mat);
    npc->jqModel.data = &model;
    npc->SetParameters(&zNPCEntityParams::Default());
    npc->Attached(&npc->npcStatus);
    npc->present = true;
    steering = TestSupport::AttachSingleSteering(npc);
    TestSupport::BindTreeClient(npc, client, builder, conditions);
    table = xAnimTableNew("NPC", 0, nullptr, nullptr);
  }
  void TearDown() override {
    actions.clear();
    npc->SetNPCAsset(nullptr);
    if (model.Anim) xAnimPoolFree(model.Anim);
    model.Anim = nullptr;
    npc->btClient = nullptr;
    TestSupport::DetachSteering(npc, steering);
    npc->Detached(&npc->npcStatus);
    npc->jqModel.data = nullptr;
    Memory::Delete(Memory::GlobalHeap, npc);
    zNPCPool::Exit();
    globals.sceneCur = previousScene;
    zBTFactory::SceneExit();
    EntWorld::TearDown();
  }

  // An action of class T on the NPC over a copy of record.
  template <class T, class R>
  T* Make(const R& record) {
    records.push_back(std::make_unique<std::vector<u8>>(sizeof(R)));
    std::memcpy(records.back()->data(), &record, sizeof(R));
    auto a = std::make_unique<T>();
    a->Initialize();
    a->npcBase = npc;
    a->btClient = &client;
    a->actionAsset = reinterpret_cast<const Vuva::ActionBase*>(records.back()->data());
    a->Setup(a->actionAsset);
    T* raw = a.release();
    // Destroyed as what it is: actions have no virtual destructor.
    actions.emplace_back(raw, [](zBTAction* p) {
      std::destroy_at(static_cast<T*>(p));
      ::operator delete(static_cast<void*>(p));
    });
    return raw;
  }
  // A looping "MOVE" of frames tenths, playing.
  void PlayMove(u32 flags = kAnimStateEndLoop, u32 frames = 10) {
    State(table, "IDLE", kAnimStateEndLoop, xAnimFileNew(Clip(StillClip(10)), "IDLE", 0, nullptr, nullptr));
    State(table, "MOVE", flags, xAnimFileNew(Clip(StillClip(frames)), "MOVE", 0, nullptr, nullptr));
    ASSERT_NE(xAnimPoolAlloc(&players, npc, table, &model), nullptr);
  }
  // One frame: the NPC's pre-update, the action (ended, as its tree
  // would, when it finishes), the steering applied.
  eTaskState Frame(zBTAction* a, float dt = kDt) {
    npc->PreUpdate(dt);
    xModelUpdate(&model, dt);
    const eTaskState r = a->Update(dt);
    if (r != eTaskState_Running) a->End();
    steering->PostUpdate(dt);
    return r;
  }
  void Destination(const xVec3& v) { client.blackboard.Write<xVec3>(NPC_VAR_CURRENT_DESTINATION, v); }
  xMovePoint* Point(u64 uid, const xVec3& pos, std::vector<u64> children) {
    xMovePoint* mp = Activate<xMovePoint>(
        Insert(uid, TestSupport::kMovePointHash, TestSupport::MovePointBlob(uid, {pos, std::move(children)})));
    points.push_back(mp);
    return mp;
  }
  void SetupNetwork() {
    for (xMovePoint* mp : points) mp->SetupChildren();
    for (xMovePoint* mp : points) mp->SetupParents();
  }
  // A net the NPC keeps to and steers on.
  zWallNet* Net(u64 uid, Tools::WallNetDescription d) {
    d.uid = uid;
    zWallNet* net = Activate<zWallNet>(Insert(uid, Tools::kWallNetTypeHash, Tools::WriteWallNet(d)));
    npcAsset.WallNet = uid;
    npc->SetNPCAsset(&npcAsset);
    steering->SwitchWallNet(net);
    return net;
  }

  World::xJQModel model;
  Vuva::NPCAsset npcAsset{};
  TestNPC* npc = nullptr;
  zNPCSingleSteering* steering = nullptr;
  zNPCBTClient client;
  zNPCBTActionBuilder builder{&client, nullptr};
  zNPCBTConditionBuilder conditions{&client, nullptr};
  xAnimTable* table = nullptr;
  zScene scene;
  zScene* previousScene = nullptr;
  std::vector<std::unique_ptr<zBTAction, void (*)(zBTAction*)>> actions;
  std::vector<std::unique_ptr<std::vector<u8>>> records;
  std::vector<xMovePoint*> points;
};

Vuva::Action_NPC_MoveTo MoveRecord(float tolerance = 0.5f) {
  Vuva::Action_NPC_MoveTo r{};
  r.MovementData.MoveType = eNPCMoveType_Custom;
  r.MovementData.MaxSpeed = 4.0f;
  r.MovementData.MaxAcceleration = 40.0f;
  r.MovementData.ArriveTolerance = tolerance;
  r.MovementData.Heading = eHeadingCalcType_UseVel;
  return r;
}

// --- Movement limits -----------------------------------------------------------------------

TEST_F(MoveActionsTest, MovementLimitsComeFromTheStyleOrTheCustomValues) {
  zNPCTemplate tmpl;
  tmpl.moveData[eNPCMoveType_Run] = MoveData{6.0f, 30.0f, 0.0f, 7.0f, 0.5f, 0.25f, 3.0f, true, true};
  tmpl.moveData[eNPCMoveType_Walk] = MoveData{2.0f, -1.0f, 4.0f, -1.0f, -1.0f, -1.0f, -1.0f, false, false};
  npc->npcTemplate = &tmpl;
  struct Case {
    eNPCMoveType type;
    float speed;
    xVec3 limiter;
    float spring;
    float drunk;
  };
  const Case cases[] = {
      {eNPCMoveType_Run, 6.0f, {30, 30, 30}, 7.0f, 0.5f},
      // A turning radius without an acceleration: sideways speed^2 / r, the
      // control's own budget up and forward; -1 leaves the steering alone.
      {eNPCMoveType_Walk, 2.0f, {1, 16, 16}, 10.0f, 0.0f},
      // Custom: the arguments (12 deg/s turned to radians by the caller).
      {eNPCMoveType_Custom, 9.0f, {27, 20, 20}, 3.0f, 0.2f},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.type);
    zNPCSteeringMoveToControl control;
    steering->turnSpringK = 10.0f;
    steering->maxDrunkenAngle = 0.0f;
    steering->drunkenAngle = 0.3f;
    BT_Utility::SetMovementLimits(npc, steering, &control, c.type, 9.0f, 20.0f, 3.0f, 3.0f, 0.2f, 0.1f, 5.0f, true,
                                  false);
    EXPECT_EQ(control.speedLimitXZ, c.speed);
    ExpectVec(control.accLimiter.limitV, c.limiter.x, c.limiter.y, c.limiter.z);
    EXPECT_FALSE(control.accLimiter.isSphere);
    EXPECT_EQ(steering->turnSpringK, c.spring);
    EXPECT_FLOAT_EQ(steering->maxDrunkenAngle, c.drunk);
    EXPECT_EQ(steering->drunkenAngle, c.type == eNPCMoveType_Run ? 0.0f : 0.3f) << "reset only when asked";
  }
  npc->npcTemplate = nullptr;
  zNPCSteeringMoveToControl control;
  BT_Utility::SetMovementLimits(npc, steering, &control, eNPCMoveType_Run, 9, 20, 3, 3, 0.2f, 0.1f, 5, true, true);
  EXPECT_EQ(control.speedLimitXZ, 8.0f) << "no template: every value -1, nothing changes";
  EXPECT_EQ(control.maxAcc, 16.0f);
  EXPECT_FALSE(steering->startDrunk);
}

// --- The base move-to ----------------------------------------------------------------------

TEST_F(MoveActionsTest, ADestinationReachedAtBeginAttachesNothingAndSucceedsAtOnce) {
  PlayMove();
  npc->SetAnimState(0, 0, 0, nullptr);
  Destination(xVec3{0.2f, 0, 0.1f});
  auto* a = Make<zNPCBTMoveToAction>(MoveRecord());
  a->Begin();
  EXPECT_EQ(steering->curControl, nullptr);
  EXPECT_NE(npc->GetCurAnimID(), xStrHash("MOVE"));
  EXPECT_EQ(Frame(a), eTaskState_Complete);
  a->End();

  // Farther away: the control attached, "MOVE" started, running.
  Destination(xVec3{5, 0, 0});
  a->Begin();
  EXPECT_EQ(steering->curControl, &a->moveToControl);
  EXPECT_EQ(npc->GetCurAnimID(), xStrHash("MOVE"));
  EXPECT_EQ(a->moveToControl.speedLimitXZ, 4.0f);
  EXPECT_EQ(a->moveToControl.headingCalcType, eHeadingCalcType_UseVel);
  EXPECT_FLOAT_EQ(a->moveToControl.arriveTolerance2, 0.25f);
  EXPECT_EQ(Frame(a), eTaskState_Running);
  EXPECT_GT(npc->GetPosition().x, 0.0f) << "steered towards it";
  a->End();
  EXPECT_EQ(steering->curControl, nullptr);
}

TEST_F(MoveActionsTest, TheMoveWalksToItsDestinationAndArrivingExactlyWaitsForTheVelocityToTurn) {
  Vuva::Action_NPC_MoveTo r = MoveRecord(0.5f);
  r.MovementData.ArriveExactly = 1;
  auto* a = Make<zNPCBTMoveToAction>(r);
  const xVec3 dest{3, 0, 0};
  Destination(dest);
  a->Begin();
  eTaskState s = eTaskState_Running;
  int frames = 0;
  bool placedEarly = false;
  for (; frames < 600 && s == eTaskState_Running; ++frames) {
    const xVec3 before = npc->GetVelocity();
    s = Frame(a);
    if (s == eTaskState_Running && a->IsArrived()) {
      // Within range but still moving on: not placed, still running.
      placedEarly |= npc->GetPosition().x == dest.x && npc->GetPosition().z == dest.z &&
                     before.dot(npc->GetVelocity()) >= 1e-5f;
    }
  }
  ASSERT_EQ(s, eTaskState_Complete) << "after " << frames << " frames";
  EXPECT_FALSE(placedEarly);
  ExpectVec(npc->GetPosition(), 3, 0, 0, 1e-6f);
  EXPECT_LE(a->oldVelocity.dot(npc->GetVelocity()), 1e-5f);
  a->End();

  // The same with the velocity never turning: arrives, yet keeps running
  // while the NPC passes the point.
  auto* b = Make<zNPCBTMoveToAction>(r);
  npc->GetMat()->pos = xVec3{0, 0, 0};
  b->Begin();
  b->oldVelocity = xVec3{1, 0, 0};
  npc->GetMat()->pos = xVec3{2.8f, 0, 0};
  npc->frame->vel = xVec3{1, 0, 0};
  EXPECT_TRUE(b->IsArrived());
  steering->RemoveControl(&b->moveToControl);  // the velocity stays as set
  EXPECT_EQ(b->Update(kDt), eTaskState_Running);
  EXPECT_EQ(npc->GetPosition().x, 2.8f) << "not placed while moving on";
  b->End();
}

TEST_F(MoveActionsTest, WaitingForTheAnimationKeepsAnArrivedNPCRunning) {
  PlayMove(kAnimStateEndHold, 5);
  Vuva::Action_NPC_MoveTo r = MoveRecord(0.5f);
  r.DontExitBeforeAnimationIsDone = 1;
  auto* a = Make<zNPCBTMoveToAction>(r);
  Destination(xVec3{4, 0, 0});
  a->Begin();
  ASSERT_EQ(npc->GetCurAnimID(), xStrHash("MOVE"));
  npc->GetMat()->pos = xVec3{4, 0, 0};  // arrived at once
  EXPECT_EQ(Frame(a, 0.1f), eTaskState_Running) << "the animation still plays";
  eTaskState s = eTaskState_Running;
  int frames = 1;
  while (s == eTaskState_Running && frames < 20) {
    s = Frame(a, 0.1f);
    ++frames;
  }
  EXPECT_EQ(s, eTaskState_Complete);
  EXPECT_GE(frames, 5) << "the half-second clip ran out first";
  a->End();
}

TEST_F(MoveActionsTest, AStuckNPCSaysSoAndFails) {
  auto* a = Make<zNPCBTMoveToAction>(MoveRecord());
  Destination(xVec3{10, 0, 0});
  a->Begin();
  eTaskState s = eTaskState_Running;
  for (int i = 0; i < 120 && s == eTaskState_Running; ++i) {
    npc->PreUpdate(kDt);
    s = a->Update(kDt);  // never moved: the post-update is skipped
  }
  EXPECT_EQ(s, eTaskState_Fail);
  EXPECT_EQ(npc->Count(zNPCBTMoveToAction::kEventStuck), 1);
  a->End();
}

TEST_F(MoveActionsTest, ThePathFinderIsAskedAgainOnlyPastTheThrottlesAndEveryFourSeconds) {
  Vuva::Action_NPC_MoveTo r = MoveRecord();
  r.UsePathFinding = 1;
  auto* a = Make<zNPCBTMoveToAction>(r);
  Destination(xVec3{6, 0, 0});
  a->Begin();
  ASSERT_TRUE(a->pathFinderSetupDone);
  ExpectVec(a->finalDest, 6, 0, 0);
  EXPECT_FLOAT_EQ(a->updateDestTimer, 0.2f + 2.8f * 0.1f);
  EXPECT_EQ(a->updatePathTimer, 4.0f);

  struct Case {
    xVec3 to;
    float timer;
    bool searches;
  };
  const Case cases[] = {
      {{20, 0, 0}, 0.1f, false},   // the throttle runs
      {{6.3f, 0, 0}, 0.0f, false}, // within sqrt(0.1) of the last
      {{60, 0, 0}, 0.0f, true},    // 60 away: 3 s
      {{0.5f, 0, 0}, 0.0f, true},  // next to it: 0.2 s
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.to.x);
    const xVec3 before = a->finalDest;
    a->updateDestTimer = c.timer;
    a->UpdateFinalDestination(c.to);
    if (!c.searches) {
      ExpectVec(a->finalDest, before.x, before.y, before.z);
      continue;
    }
    ExpectVec(a->finalDest, c.to.x, c.to.y, c.to.z);
    EXPECT_FLOAT_EQ(a->updateDestTimer, 0.2f + 2.8f * std::min(std::fabs(c.to.x) / 60.0f, 1.0f));
  }
  a->actionCode = eNavLinkActionCode_Jump;
  a->UpdateFinalDestination(xVec3{30, 0, 0});
  EXPECT_EQ(a->finalDest.x, 0.5f) << "not while a link asks for an action";
  a->actionCode = eNavLinkActionCode_None;

  // Every 4 s the same goal is searched again from where the NPC stands.
  a->updatePathTimer = 0.01f;
  npc->GetMat()->pos = xVec3{0, 0, 2};
  a->UpdatePathFinding(0.02f);
  EXPECT_EQ(a->updatePathTimer, 4.0f);
  ExpectVec(a->pathFinder.source, 0, 0, 2);
  a->UpdatePathFinding(1.0f);
  EXPECT_EQ(a->updatePathTimer, 3.0f);
  a->End();
}

// --- Flee ----------------------------------------------------------------------------------

TEST_F(MoveActionsTest, CandidatesTurnBothWaysFromTheWayAwayAndTheLastLiesTowardsThePlayer) {
  const xVec3 at{1, 0, 1};
  ExpectVec(zNPCBTFleeAction::ComputeCandidateDest(0, -1.0f, 7, 0.0f, at), 1, 0, 6);
  ExpectVec(zNPCBTFleeAction::ComputeCandidateDest(3, 1.0f, 7, 0.0f, at), 6, 0, 1);
  ExpectVec(zNPCBTFleeAction::ComputeCandidateDest(3, -1.0f, 7, 0.0f, at), -4, 0, 1);
  ExpectVec(zNPCBTFleeAction::ComputeCandidateDest(6, 1.0f, 7, 0.0f, at), 1, 0, -4);
}

TEST_F(MoveActionsTest, AFleeFromAPlayerOffTheNetTakesTheFirstCandidateOnItOrTheLastTried) {
  // A 2 x 2 net; the NPC at its middle; the flee point far along +x.
  zWallNet* net = Net(0xF0, Tools::GridWallNet(2, 2));
  ASSERT_NE(net, nullptr);
  steering->SwitchWallNet(net);
  npc->GetMat()->pos = xVec3{1, 0, 1};
  Vuva::Action_NPC_Flee r{};
  r.MoveTo = MoveRecord();
  r.UseFleePoint = 1;
  client.blackboard.Write<xVec3>(NPC_VAR_FLEE_POS, xVec3{8, 0, 1});
  auto* a = Make<zNPCBTFleeAction>(r);
  a->Begin();
  {
    SCOPED_TRACE("a flee point is the destination itself");
    ExpectVec(*a->moveToControl.GetReachableDest(), 8, 0, 1);
  }
  a->End();

  // Fleeing from a point: every candidate (5 away) lies off the 2 x 2
  // net, so the last one tried, base yaw + pi, is taken.
  struct Case {
    const char* what;
    zWallNet* net;
    xVec3 want;
  };
  const xVec3 playerAt{3, 0, 1};  // away from it: -x, base yaw -pi/2
  for (const Case& c : {Case{"all rejected", net, {1 + 5, 0, 1}}, Case{"no net: the first", nullptr, {1 - 5, 0, 1}}}) {
    SCOPED_TRACE(c.what);
    steering->SwitchWallNet(c.net);
    steering->wallNet = c.net;
    zNPCBTFleeAction flee;
    flee.npcBase = npc;
    flee.btClient = &client;
    Vuva::Action_NPC_Flee plain{};
    plain.MoveTo = MoveRecord();
    flee.actionAsset = reinterpret_cast<const Vuva::ActionBase*>(&plain);
    flee.Setup(flee.actionAsset);
    TestSupport::StandingPlayer stand(playerAt);
    flee.player = &stand;
    flee.UpdateDestination();
    const xVec3* d = flee.moveToControl.GetReachableDest();
    ASSERT_NE(d, nullptr);
    ExpectVec(*d, c.want.x, c.want.y, c.want.z);
    flee.player = nullptr;
  }
}

// A follow ends once it reaches what it follows: reaching a player (here
// through a blackboard variable holding it) is reported with the player's
// number; reaching a point is not reported.
TEST_F(MoveActionsTest, AFollowReportsReachingAPlayerButNotAPoint) {
  TestSupport::StandingPlayer stand({2, 0, 0});
  stand.playerIndex = 1;
  client.blackboard.Write<zNetPlayer*>(NPC_VAR_CURRENT_PLAYER, &stand);
  Destination({2, 0, 0});
  char reached[64];
  std::snprintf(reached, sizeof reached, "NPC %016llx: reached player 2\n", static_cast<unsigned long long>(npc->id));
  struct Case {
    const char* what;
    u32 variable;
    bool reported;
  };
  for (const Case& c : {Case{"a player", NPC_VAR_CURRENT_PLAYER, true},
                        Case{"a point", NPC_VAR_CURRENT_DESTINATION, false}}) {
    SCOPED_TRACE(c.what);
    npc->GetMat()->pos = xVec3{0, 0, 0};
    npc->frame->vel = xVec3{0, 0, 0};
    Vuva::Action_NPC_Follow r{};
    r.MoveTo = MoveRecord(0.3f);
    r.PointOfInterest.type = Vuva::eNPCPointOfInterest_BlackboardVariable;
    r.PointOfInterest.BlackboardVariable = c.variable;
    auto* a = Make<zNPCBTFollowAction>(r);
    TestSupport::ReportCapture reports;
    a->Begin();
    eTaskState state = eTaskState_Running;
    for (int frames = 0; frames < 300 && state == eTaskState_Running; ++frames) {
      EXPECT_FALSE(reports.Has("reached")) << "not before it arrives";
      state = Frame(a);
    }
    ASSERT_EQ(state, eTaskState_Complete);
    EXPECT_LT(npc->GetPosition().Distance2(xVec3{2, 0, 0}), 1.5f * 1.5f) << "it walked there from 2 away";
    EXPECT_EQ(reports.Has(reached), c.reported) << reports.text();
    EXPECT_EQ(reports.Has("reached"), c.reported) << reports.text();
  }
}

// --- Lanes and the move-point network ------------------------------------------------------

TEST(MoveLanes, ThreeLanesGiveLeftMiddleRightThenLeftAgain) {
  // The counter is shared; line it up on a lane boundary first (within
  // three draws).
  int draws = 0;
  while (zNPCBTPathThruMPsShiftedAction::NextLaneShift(3) != 100.0f && ++draws < 3) {
  }
  ASSERT_LT(draws, 3) << "no right-hand lane among three";
  EXPECT_EQ(zNPCBTPathThruMPsShiftedAction::NextLaneShift(3), -100.0f);
  EXPECT_EQ(zNPCBTPathThruMPsShiftedAction::NextLaneShift(3), 0.0f);
  EXPECT_EQ(zNPCBTPathThruMPsShiftedAction::NextLaneShift(3), 100.0f);
  EXPECT_EQ(zNPCBTPathThruMPsShiftedAction::NextLaneShift(3), -100.0f);
  EXPECT_EQ(zNPCBTPathThruMPsShiftedAction::NextLaneShift(1), 0.0f);
}

TEST_F(MoveActionsTest, TheNearestWalkableMovePointSkipsPointsBehindAWallAndBigNetworks) {
  // The U net: its notch (x 1..2, z 2..3) is a wall between the arms.
  Net(0xE0, NavTest::UNet());
  xMovePoint* left = Point(0x100, {0.5f, 0, 2.6f}, {0x101});
  xMovePoint* right = Point(0x101, {2.5f, 0, 2.6f}, {0x102});
  xMovePoint* bottom = Point(0x102, {1.5f, 0, 0.5f}, {0x100});
  SetupNetwork();
  EXPECT_EQ(BT_Utility::NetworkGetClosestWalkable(npc, left, xVec3{2.5f, 0, 2.2f}), right);
  EXPECT_EQ(BT_Utility::NetworkGetClosestWalkable(npc, left, xVec3{0.6f, 0, 2.0f}), left);
  EXPECT_EQ(BT_Utility::NetworkGetClosestWalkable(npc, left, xVec3{1.6f, 0, 1.0f}), bottom);
  EXPECT_FALSE(BT_Utility::IsWalkable(npc, &left->GetPos(), &right->GetPos())) << "across the notch";
  EXPECT_EQ(BT_Utility::NetworkGetClosestWalkable(npc, left, xVec3{9, 0, 9}), nullptr) << "off every net";
}

TEST_F(MoveActionsTest, ANetworkOfTwoHundredMovePointsHasNoNearestWalkableOne) {
  Net(0xE1, Tools::GridWallNet(2, 2));
  for (int n : {199, 200}) {
    SCOPED_TRACE(n);
    points.clear();
    const u64 base = 0x1000 + static_cast<u64>(n) * 0x1000;
    for (int i = 0; i < n; ++i)
      Point(base + i, {0.5f + 0.001f * static_cast<float>(i), 0, 0.5f}, {base + (i + 1) % n});
    SetupNetwork();
    xMovePoint* found = BT_Utility::NetworkGetClosestWalkable(npc, points[0], xVec3{1, 0, 1});
    EXPECT_EQ(found != nullptr, n < 200);
  }
}

TEST_F(MoveActionsTest, ThePathThroughTheMovePointsWritesEachShiftedWaypointThenTheDestination) {
  Net(0xE0, NavTest::UNet());
  // Up the left arm, across the bottom, up the right arm.
  Point(0x200, {0.5f, 0, 2.5f}, {0x201});
  Point(0x201, {0.5f, 0, 0.5f}, {0x202});
  Point(0x202, {2.5f, 0, 0.5f}, {0x203});
  xMovePoint* top = Point(0x203, {2.5f, 0, 2.5f}, {});
  SetupNetwork();
  npc->npcMovePoint = points[0];
  npc->GetMat()->pos = xVec3{0.5f, 0, 2.4f};
  Destination(xVec3{2.5f, 0, 1.8f});
  Vuva::Action_NPC_PathThruMPsShifted r{};
  r.MoveTo = MoveRecord(0.1f);
  r.Lanes = 1;
  auto* a = Make<zNPCBTPathThruMPsShiftedAction>(r);
  a->Begin();
  EXPECT_EQ(a->startMP, points[0]);
  EXPECT_EQ(a->endMP, top);
  xVec3 dest;
  ASSERT_TRUE(client.blackboard.Read<xVec3>(NPC_VAR_CURRENT_DESTINATION, dest));
  {
    SCOPED_TRACE("already past the first point: the second");
    ExpectVec(dest, 0.5f, 0, 0.5f);
  }
  std::vector<xVec3> waypoints{dest};
  eTaskState s = eTaskState_Running;
  for (int i = 0; i < 2000 && s == eTaskState_Running; ++i) {
    s = Frame(a);
    client.blackboard.Read<xVec3>(NPC_VAR_CURRENT_DESTINATION, dest);
    if (dest != waypoints.back()) waypoints.push_back(dest);
  }
  EXPECT_EQ(s, eTaskState_Complete);
  ASSERT_EQ(waypoints.size(), 3u);
  ExpectVec(waypoints[1], 2.5f, 0, 0.5f);
  {
    SCOPED_TRACE("the point before the real destination is skipped back");
    ExpectVec(waypoints[2], 2.5f, 0, 1.8f);
  }
  // Arrived: within the bound's radius and the tolerance of it.
  const float radius = npc->npcBound.GetBoundMinRadiusXZ();
  EXPECT_LT(std::hypot(npc->GetPosition().x - 2.5f, npc->GetPosition().z - 1.8f), std::sqrt(radius * radius + 0.01f));
  a->End();
}

// --- Path follow ---------------------------------------------------------------------------

TEST_F(MoveActionsTest, APathFollowStartsAtTheEventsPointElseTheBoardsElseItsOwnAndLeavesTheLastReached) {
  xMovePoint* own = Point(0x300, {0, 0, 0}, {0x303});
  xMovePoint* board = Point(0x301, {0, 0, 4}, {0x303});
  xMovePoint* named = Point(0x302, {4, 0, 0}, {0x303});
  xMovePoint* end = Point(0x303, {4, 0, 4}, {});
  SetupNetwork();
  npc->npcMovePoint = own;
  constexpr u32 kVar = 0x77;
  client.blackboard.Register<zVariableEventData>(kVar, zVariableEventData{}, false, false);
  Vuva::Action_NPC_PathFollowMP r{};
  r.PathWidth = 1.0f;
  r.MovementVariable = kVar;
  r.MovementData.MoveType = eNPCMoveType_Custom;
  r.MovementData.MaxSpeed = 3.0f;
  r.MovementData.MaxAcceleration = 30.0f;
  r.MovementData.ArriveTolerance = 0.3f;
  struct Case {
    const char* what;
    u32 event;
    xMovePoint* onBoard;
    xMovePoint* start;
  };
  const Case cases[] = {
      {"the event's point", zNPCBTPathFollowMPAction::kEventFollowPath, board, named},
      {"another event: the board's", 0x1234, board, board},
      {"nothing: its own", 0x1234, nullptr, own},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Vuva::EventAny p(16);
    p.SetU32(0, eNPCMoveType_Walk);
    p.SetU64(8, named->id);
    const zVariableEventData data = EventData(c.event, p);
    client.blackboard.Write<zVariableEventData>(kVar, data);
    client.blackboard.Write<xMovePoint*>(NPC_VAR_TARGET_MP, c.onBoard);
    auto* a = Make<zNPCBTPathFollowMPAction>(r);
    a->Begin();
    EXPECT_EQ(a->path.prevMP, c.start);
    EXPECT_EQ(a->path.currMP, end);
    EXPECT_EQ(steering->curControl, &a->followControl);
    EXPECT_TRUE(a->followControl.wanderData.enabled);
    EXPECT_EQ(a->path.halfWidthSqr, 0.25f);
    npc->GetMat()->pos = c.start->GetPos();
    eTaskState s = eTaskState_Running;
    for (int i = 0; i < 1200 && s == eTaskState_Running; ++i) s = Frame(a);
    EXPECT_EQ(s, eTaskState_Complete);
    EXPECT_LT(std::hypot(npc->GetPosition().x - 4.0f, npc->GetPosition().z - 4.0f), 0.6f);
    a->End();
    xMovePoint* left = nullptr;
    client.blackboard.Read<xMovePoint*>(NPC_VAR_TARGET_MP, left);
    EXPECT_EQ(left, end) << "the last point reached";
    EXPECT_EQ(steering->curControl, nullptr);
  }
}

TEST_F(MoveActionsTest, APathFollowFailsWithoutAPathOrAfterStandingStillNineAndAHalfSeconds) {
  Point(0x400, {0, 0, 0}, {0x401});
  Point(0x401, {50, 0, 0}, {});
  Point(0x402, {9, 0, 9}, {});
  SetupNetwork();
  Vuva::Action_NPC_PathFollowMP r{};
  r.PathWidth = 1.0f;
  r.MovementData.MoveType = eNPCMoveType_Custom;
  npc->npcMovePoint = points[2];  // no children: the path ends at once
  auto* none = Make<zNPCBTPathFollowMPAction>(r);
  none->Begin();
  EXPECT_EQ(none->Update(kDt), eTaskState_Fail);
  none->End();

  npc->npcMovePoint = points[0];
  client.blackboard.Write<xMovePoint*>(NPC_VAR_TARGET_MP, nullptr);  // the failed run left its start there
  auto* a = Make<zNPCBTPathFollowMPAction>(r);
  a->Begin();
  a->followControl.SetMaxAcc(0.0f);  // held in place
  int frames = 0;
  eTaskState s = eTaskState_Running;
  while (s == eTaskState_Running && frames < 1000) {
    npc->PreUpdate(0.1f);
    s = a->Update(0.1f);  // held in place: never moves
    ++frames;
  }
  EXPECT_EQ(s, eTaskState_Fail);
  EXPECT_EQ(frames, 95) << "(20 - 1) / 2 s at 0.1 s a frame";
  a->End();
}

// --- Facing from an event, teleport through a marker -----------------------------------------

TEST_F(MoveActionsTest, FacingFromAnEventTurnsToAnEntityKeepsTheHeadingOrFailsForAnythingElse) {
  State(table, "LOOK", kAnimStateEndHold, xAnimFileNew(Clip(StillClip(3)), "LOOK", 0, nullptr, nullptr));
  ASSERT_NE(xAnimPoolAlloc(&players, npc, table, &model), nullptr);
  // An object of the scene that is no entity (a move point), and an entity
  // to the NPC's left.
  Point(0x500, {-5, 0, 0}, {});
  TestSupport::EntRecipe left;
  left.pos = {-5, 0, 0};
  TestSupport::TestEnt* ent = Ent(0x501, 0, left);
  ASSERT_NE(ent, nullptr);
  ent->GetMat()->pos = left.pos;
  // The helper makes the entity beside its handle: the handle is told of it
  // for the look-up by uid, and forgets it before the world goes.
  World::EntityHandleBase* entHandle = ent->GetHandle();
  ASSERT_NE(entHandle, nullptr);
  entHandle->entity = ent;
  struct Forget {
    World::EntityHandleBase* h;
    ~Forget() { h->entity = nullptr; }
  } forget{entHandle};
  constexpr u32 kVar = 0x78;
  client.blackboard.Register<zVariableEventData>(kVar, zVariableEventData{}, false, false);
  Vuva::Action_NPC_FaceFromEvent r{};
  r.Animation = xStrHash("LOOK");
  r.Acceleration = 20.0f;
  r.FaceEventVar = kVar;
  struct Case {
    const char* what;
    u32 event;
    u64 uid;
    u32 anim;
    bool valid;
    eHeadingCalcType heading;
    float atX = 0.0f, atZ = 1.0f;  // where a valid one faces once done
    float turnLeft = 1e-4f;        // how far from it (a turn springs towards its goal)
  };
  const Case cases[] = {
      {"nothing", zNPCBTFaceFromEventAction::kEventFaceNothing, 0, xStrHash("LOOK"), true,
       eHeadingCalcType_UsePreviousFrameHeading},
      {"an entity", zNPCBTFaceFromEventAction::kEventFaceTarget, 0x501, xStrHash("LOOK"), true,
       eHeadingCalcType_UseCustomPos, -1.0f, 0.0f, 0.35f},
      {"no such object", zNPCBTFaceFromEventAction::kEventFaceTarget, 0xBAD, xStrHash("LOOK"), false,
       eHeadingCalcType_UseCustomPos},
      {"an object that is no entity", zNPCBTFaceFromEventAction::kEventFaceTarget, 0x500, xStrHash("LOOK"), false,
       eHeadingCalcType_UseCustomPos},
      {"another event", 0x1234, 0x500, xStrHash("LOOK"), false, eHeadingCalcType_UseAcc},
      {"an animation it lacks", zNPCBTFaceFromEventAction::kEventFaceNothing, 0, xStrHash("NONE"), false,
       eHeadingCalcType_UsePreviousFrameHeading},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Vuva::EventAny p(8);
    p.SetU64(0, c.uid);
    const zVariableEventData data = EventData(c.event, p);
    client.blackboard.Write<zVariableEventData>(kVar, data);
    r.Animation = c.anim;
    xMat4x3Identity(npc->GetMat());
    auto* a = Make<zNPCBTFaceFromEventAction>(r);
    a->Begin();
    EXPECT_EQ(a->valid, c.valid);
    EXPECT_EQ(a->stopControl.headingCalcType, c.heading);
    EXPECT_EQ(a->stopControl.maxAcc, 20.0f);
    eTaskState s = Frame(a, 0.1f);
    if (!c.valid) {
      EXPECT_EQ(s, eTaskState_Fail);
    } else {
      for (int i = 0; i < 10 && s == eTaskState_Running; ++i) s = Frame(a, 0.1f);
      EXPECT_EQ(s, eTaskState_Complete) << "once the animation stopped";
      EXPECT_NEAR(npc->GetMat()->at.x, c.atX, c.turnLeft);
      EXPECT_NEAR(npc->GetMat()->at.z, c.atZ, c.turnLeft);
      ExpectVec(npc->GetPosition(), 0, 0, 0);
    }
    a->End();
  }
}

TEST_F(MoveActionsTest, ATeleportThroughADirectionMarkerTakesItsPlaceAndYaw) {
  Activate<zDirection>(Insert(0x600, Tools::TypeHash("Direction"), TestSupport::DirectionBlob(0x600, {4, 1, -2}, 1.0f)));
  constexpr u32 kVar = 0x79;
  client.blackboard.Register<zVariableEventData>(kVar, zVariableEventData{}, false, false);
  Vuva::EventAny p(8);
  p.SetU64(0, 0x600);
  const zVariableEventData data = EventData(0x6A29EB24, p);
  client.blackboard.Write<zVariableEventData>(kVar, data);
  Vuva::Action_NPC_Teleport r{};
  r.EventVariable = kVar;
  npc->frame->vel = xVec3{3, 0, 0};
  auto* a = Make<zNPCBTTeleportAction>(r);
  EXPECT_EQ(a->Update(kDt), eTaskState_Complete);
  ExpectVec(npc->GetPosition(), 4, 1, -2);
  EXPECT_NEAR(npc->GetYaw(), 1.0f, 1e-4f);
  ExpectVec(npc->GetVelocity(), 0, 0, 0);
}

// --- The demo: a tree walks an NPC round a wall, along a path and up ----------------------

// The demo's pictures: the software pipe draws the 3-D view from above, 14
// units square around (6, 6) (world +x to the left, +z up); the NPC wears a
// model of a flat green square one unit wide lying a little above its
// floor, and the wall's notch is a grey square on the floor. Every asset is
// written by the tools' writers; the NPC's own model is put back when the
// pictures end.
class TopDownPictures {
 public:
  static constexpr u64 kShader = 0xE000, kEffect = 0xE001, kNPCModel = 0xE100, kWallModel = 0xE200;
  static constexpr u32 kGreen = 0x00FF00FFu, kGrey = 0x808080FFu;
  static constexpr float kCentre = 6.0f, kSpan = 14.0f;

  TopDownPictures(TestSupport::ObjectRig& world, zNPCBase* npc) : world_(world), npc_(npc), own_(npc->Model()) {
    pictures_ = std::make_unique<TestSupport::PictureRig>(kSpan, kSpan, -50.0f, 50.0f);
    pictures_->Look(TestSupport::PictureRig::LookingDown(kCentre, kCentre));

    // The textured shader on the lit channel without a light kit: the
    // texture's plain colours.
    Add(kShader, Util::RTTID_GenericShader,
        Tools::WriteGenericShader(TestSupport::RenderAssets::Shader(Graphics::WIIFLAG_LIT)));
    Add(kEffect, Util::RTTID_Effect, Tools::WriteEffect(Tools::TexturedEffect(kShader)));
    npcModel_ = FlatSquare(kNPCModel, kGreen, -0.5f, -0.5f, 0.5f, 0.5f, 0.1f, npcHandle_);
    wallModel_ = FlatSquare(kWallModel, kGrey, 4.0f, 8.0f, 8.0f, 12.0f, 0.0f, wallHandle_);
    if (npcModel_) {
      npcModel_->Mat = own_->Mat;
      npc->jqModel.data = npcModel_;
    }
  }
  ~TopDownPictures() {
    npc_->jqModel.data = own_;
    npcHandle_.Destroy();
    wallHandle_.Destroy();
    pictures_.reset();
  }
  TopDownPictures(const TopDownPictures&) = delete;
  TopDownPictures& operator=(const TopDownPictures&) = delete;

  bool Ready() const { return npcModel_ && wallModel_; }
  // The models moved, the frame drawn, its picture.
  std::vector<u8> Draw() {
    World::g_modelUpdateDefault.DoUpdate();
    return pictures_->Draw();
  }
  // The picture point of the floor's (x, z).
  static TestSupport::PicturePoint ToScreen(float x, float z) {
    return TestSupport::ToScreen((x - kCentre) / (kSpan / 2), (z - kCentre) / (kSpan / 2));
  }

 private:
  void Add(u64 uid, unsigned tid, const std::vector<u8>& bytes) {
    world_.Insert(uid, Util::g_rttidDataTable[tid].wmlType, bytes);
  }
  // A square of one colour lying flat at height y over (x0, z0)-(x1, z1),
  // its blobs at uid + 0 to 7 and its model made.
  World::xJQModel* FlatSquare(u64 uid, u32 rgba, float x0, float z0, float x1, float z1, float y,
                              World::xJQModelHandle& handle) {
    const u64 image = uid, texture = uid + 1, material = uid + 2, vertices = uid + 3, indices = uid + 4,
              geometry = uid + 5, proto = uid + 6;
    std::vector<u8> texels;
    for (int i = 0; i < 16; ++i)
      for (int k = 3; k >= 0; --k) texels.push_back(static_cast<u8>(rgba >> (8 * k)));
    Add(image, Util::RTTID_RawBlob, Tools::WriteRgbaTextureFile(4, 4, texels));
    Tools::TextureResourceRecipe t;
    t.imageBlobID = image;
    world_.ActivateHandle(world_.Insert(texture, Util::g_rttidDataTable[Util::RTTID_Texture].wmlType,
                                        Tools::WriteTextureResource(t)));
    Add(material, Util::RTTID_Material, Tools::WriteMaterial(Tools::TexturedMaterial(kEffect, texture)));
    const float v[4][5] = {{x0, y, z0, 0, 1}, {x1, y, z0, 1, 1}, {x1, y, z1, 1, 0}, {x0, y, z1, 0, 0}};
    std::vector<float> floats;
    for (const auto& c : v) floats.insert(floats.end(), c, c + 5);
    Add(vertices, Util::RTTID_RawBlob, Tools::BigEndianFloats(floats));
    std::vector<std::vector<u16>> corners;
    for (u16 i : {0, 2, 1, 0, 3, 2}) corners.push_back({i, i});
    Add(indices, Util::RTTID_RawBlob, Tools::WriteDisplayList(GX_TRIANGLES, corners));
    Tools::StaticGeometryRecipe g = Tools::TexturedSquare(material, texture, vertices, indices);
    const float bound[6] = {std::min(x0, x1), y - 1, std::min(z0, z1), std::max(x0, x1), y + 1, std::max(z0, z1)};
    std::copy(bound, bound + 6, g.boundAABB);
    g.boundSphere[0] = (x0 + x1) / 2, g.boundSphere[1] = y, g.boundSphere[2] = (z0 + z1) / 2;
    g.boundSphere[3] = std::hypot(x1 - x0, z1 - z0);
    std::copy(g.boundSphere, g.boundSphere + 4, g.lodBoundSphere);
    Add(geometry, Util::RTTID_StaticGeometry, Tools::WriteStaticGeometry(g));
    Tools::ModelPrototypeRecipe p;
    p.geometries = {geometry};
    p.rendToGeom = {0};
    p.rendToTransform = {0};
    Add(proto, Util::RTTID_Model, Tools::WriteModelPrototype(p));
    const World::ModelInstanceAsset* a = TestSupport::ModelInstanceRecord(proto, records_.emplace_back());
    EXPECT_NE(a, nullptr);
    World::xJQModel* m = a ? handle.Create(*a, World::eDontCastShadow) : nullptr;
    EXPECT_NE(m, nullptr);
    if (m) m->Show();
    return m;
  }

  TestSupport::ObjectRig& world_;
  zNPCBase* npc_;
  World::xJQModel* own_;
  std::unique_ptr<TestSupport::PictureRig> pictures_;
  std::list<std::vector<u8>> records_;
  World::xJQModelHandle npcHandle_, wallHandle_;
  World::xJQModel* npcModel_ = nullptr;
  World::xJQModel* wallModel_ = nullptr;
};


// A scene written with the tools: a U-shaped net four units to a square
// whose notch (x 4..8, z 8..12) is a wall, a move-point path down the right
// arm, and a raised point beside the net; the NPC's tree (written with the
// tools, its leaves' records through their declarations) walks it from the
// left arm to the right one by path finding, arriving exactly, follows the
// path and jumps onto the raised point. The floor is the test's own: height
// 0, and 1 on the raised square; gravity acts once the jump starts. Every
// 20th frame and the last are drawn from above: the NPC's square stands
// where the NPC does and never on the wall. With DEMO_FRAME_DIR set the pictures are kept
// ("move-actions/frame-NN.png").
TEST_F(MoveActionsTest, DemoATreeWalksRoundAWallFollowsAPathAndJumpsOntoARaisedPoint) {
  NavTest::StillClock still;
  TopDownPictures pictures(*this, npc);
  ASSERT_TRUE(pictures.Ready());
  zWallNet* net = Net(0xD0, NavTest::Scaled(NavTest::UNet(), 4.0f));
  net->CalcBoundingBox();  // as the scene sets it up
  scene.baseInfo[zWallNet::kRTTID].entz.Append(net);
  gSearchManager.SceneSetup();
  ASSERT_NE(zSearchManager::GetMap(0xD0), nullptr) << "the net's search map";
  Point(0xD10, {10, 0, 10}, {0xD11});
  Point(0xD11, {10, 0, 3}, {0xD12});
  Point(0xD12, {6, 0, 2}, {});
  xMovePoint* raised = Point(0xD13, {2, 1, 2}, {});
  SetupNetwork();
  const auto onRaised = [](const xVec3& p) { return std::fabs(p.x - 2) < 0.75f && std::fabs(p.z - 2) < 0.75f; };

  const xVec3 start{2, 0, 10}, across{10, 0, 10};
  npc->GetMat()->pos = start;
  Destination(across);
  client.blackboard.Write<xMovePoint*>(NPC_VAR_TARGET_MP, points[0]);
  constexpr u32 kJumpVar = 0x7A;
  client.blackboard.Register<zVariableEventData>(kJumpVar, zVariableEventData{}, false, false);
  Vuva::EventAny jumpTo(8);
  jumpTo.SetU64(0, raised->id);
  client.blackboard.Write<zVariableEventData>(kJumpVar, EventData(0x49DA9FC3, jumpTo));  // "NPC Jump"

  // The writer keeps the records it is given: the declarations themselves, not copies.
  const auto record = [](const char* name) -> const Schema::Record& { return *Schema::FindWmlCase(xStrHash(name)); };
  Tools::BehaviorTreeWriter w(0xDE0);
  w.Sequence(1, 0)
      .Action(2, 0, record("Action_NPC_MoveTo"),
              [](Tools::SchemaWriter&, Tools::SchemaWriter::Node& n) {
                n.Embed("MovementData")
                    .Set("MoveType", eNPCMoveType_Custom)
                    .Set("MaxSpeed", 4.0)
                    .Set("MaxAcceleration", 20.0)
                    .Set("ArriveTolerance", 0.5)
                    .Set("Arrive", 1)
                    .Set("ArriveExactly", 1)
                    .Set("Heading", eHeadingCalcType_UseVel);
                n.Set("UsePathFinding", 1);
              })
      .Action(3, 1, record("Action_NPC_PathFollowMP"),
              [](Tools::SchemaWriter&, Tools::SchemaWriter::Node& n) {
                n.Set("PathWidth", 1.0);
                n.Embed("MovementData").Set("MoveType", eNPCMoveType_Walk).Set("ArriveTolerance", 0.5);
              })
      .Action(4, 2, record("Action_NPC_Jump"),
              [](Tools::SchemaWriter&, Tools::SchemaWriter::Node& n) {
                n.Set("DestinationVariable", kJumpVar)
                    .Set("Height", 0.5)
                    .Set("VelocityXZ", 4.0)
                    .Set("MaxVelocityY", 30.0)
                    .Set("CheckDestination", 1);
              })
      .Link(0, 1).Link(1, 2).Link(1, 3).Link(1, 4);
  records.push_back(std::make_unique<std::vector<u8>>(w.Finish()));
  std::vector<u8>& blob = *records.back();
  ASSERT_EQ(Schema::FixBlob(Util::RTTID_BehaviorTree, blob.data(), static_cast<u32>(blob.size())),
            Schema::FixResult::Fixed);
  zBT* tree = zBTBuilder::Build(reinterpret_cast<Vuva::BehaviorTree*>(blob.data()));
  ASSERT_NE(tree, nullptr);
  BTTest::RootProbe root;
  client.SetupInterpreter();
  client.interpreter.client = &client;
  client.interpreter.Prepare();
  root.running = client.interpreter.Open(tree->root, &root);
  ASSERT_NE(root.running, nullptr);

  std::vector<xVec3> trail, drawnAt;
  std::vector<std::vector<u8>> drawn;
  bool placedExactly = false, followedPath = false;
  float highest = 0.0f;
  for (int f = 0; f < 3000 && root.reports.empty(); ++f) {
    gSearchManager.Timestep(kDt);
    npc->PreUpdate(kDt);
    client.Update(kDt);
    // The test's physics: the NPC walks on the floor and falls only once it
    // jumps (a hovering NPC falls without a collision proxy).
    if (dynamic_cast<zNPCSteeringJumpControl*>(steering->curControl)) npc->hovering = true;
    xVec3& p = npc->GetMat()->pos;
    placedExactly |= p.x == across.x && p.z == across.z;  // before the next leaf's steering moves it
    steering->PostUpdate(kDt);
    const float ground = onRaised(p) ? 1.0f : 0.0f;
    npc->floorCollision = p.y <= ground;
    if (npc->floorCollision) {
      p.y = ground;
      if (npc->frame->vel.y < 0.0f) npc->frame->vel.y = 0.0f;
    }
    highest = std::max(highest, p.y);
    followedPath |= std::hypot(p.x - 10.0f, p.z - 3.0f) < 1.0f;
    trail.push_back(p);
    if (f % 20 == 0) {
      drawn.push_back(pictures.Draw());
      drawnAt.push_back(p);
    }
  }
  drawn.push_back(pictures.Draw());  // and where it ends, on the raised point
  drawnAt.push_back(npc->GetPosition());
  TestSupport::KeepDemoPictures("move-actions", drawn);
  ASSERT_GE(drawn.size(), 5u);
  for (size_t i = 0; i < drawn.size(); ++i) {
    SCOPED_TRACE(i + 1);
    const std::vector<u8>& rgb = drawn[i];
    ASSERT_EQ(rgb.size(), 640u * 480 * 3) << "a picture was copied out";
    const TestSupport::ColourBlob body = TestSupport::FindColour(rgb, TopDownPictures::kGreen);
    const TestSupport::PicturePoint want = TopDownPictures::ToScreen(drawnAt[i].x, drawnAt[i].z);
    EXPECT_GE(body.count, 1000) << "the NPC's square";
    EXPECT_NEAR(body.x, want.x, 2.0f);
    EXPECT_NEAR(body.y, want.y, 2.0f);
    // The wall is drawn whole: the NPC never stands on it.
    const TestSupport::PicturePoint wallA = TopDownPictures::ToScreen(4.0f, 12.0f);
    const TestSupport::PicturePoint wallB = TopDownPictures::ToScreen(8.0f, 8.0f);
    const TestSupport::ColourBlob wall = TestSupport::FindColour(rgb, TopDownPictures::kGrey);
    EXPECT_GE(wall.count, (wallA.x - wallB.x) * (wallB.y - wallA.y) * 0.95f);
    EXPECT_NEAR(wall.x, (wallA.x + wallB.x) / 2, 2.0f);
    EXPECT_NEAR(wall.y, (wallA.y + wallB.y) / 2, 2.0f);
  }
  ASSERT_EQ(root.reports, std::vector<eTaskState>{eTaskState_Complete}) << "after " << trail.size() << " frames";
  EXPECT_TRUE(placedExactly) << "the move ended exactly on its destination";
  EXPECT_TRUE(followedPath) << "down the right arm past its second point";
  // Round the wall: never inside the notch.
  for (const xVec3& p : trail) ASSERT_FALSE(p.x > 4.2f && p.x < 7.8f && p.z > 8.2f) << p.x << "," << p.z;
  // Up onto the raised point, higher than it on the way.
  const xVec3 end = npc->GetPosition();
  EXPECT_TRUE(onRaised(end)) << end.x << "," << end.z;
  EXPECT_EQ(end.y, 1.0f);
  EXPECT_GT(highest, 1.2f);
  xMovePoint* last = nullptr;
  client.blackboard.Read<xMovePoint*>(NPC_VAR_TARGET_MP, last);
  EXPECT_EQ(last, points[2]) << "the path's last point";
  npc->hovering = false;
  gSearchManager.SceneExit();
}

}  // namespace npc_move_actions_test
