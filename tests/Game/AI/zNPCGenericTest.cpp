// The generic NPC built from assets written with the tools and loaded with
// a scene: its type, activation with its logic and steering components and
// template settings, declumping between NPCs of the scene, the cover
// search and its thresholds, look-at through groups, overlay and voice-over
// events, head tracking that a template forbids, blackboard writes by
// event; and the NPC manager that creates, activates and ticks the NPCs of
// a scene, one walking a segment path under a test control run by its
// tree; the pool of recyclable NPCs and its sleepers; spawners with their
// populate, wave and queue logics.
#include "Core/x/xAnimFX.h"
#include "Core/x/xAnimTable.h"
#include "Core/x/xEvent.h"
#include "Core/x/xGroup.h"
#include "Core/x/xString.h"
#include "Core/x/xUIDMgr.h"
#include "Game/AI/OverlayAnimationSetEntity.h"
#include "Game/AI/zAIServices.h"
#include "Game/AI/zBTFamilies.h"
#include "Game/AI/zBTDepot.h"
#include "Game/AI/zBlackboardKeys.h"
#include "Game/AI/zCoverSpot.h"
#include "Game/AI/zNPCBTManager.h"
#include "Game/AI/zNPCBTActionRecords.h"
#include "Game/AI/zNPCBTWriterActions.h"
#include "Game/AI/zNPCCombat.h"
#include "Game/AI/zNPCGeneric.h"
#include "Game/AI/zNPCNetworking.h"
#include "Game/AI/zNPCGenericPool.h"
#include "Game/AI/zNPCSpawner.h"
#include "Game/AI/zNPCSpawnerLogic.h"
#include "Game/AI/zNPCGroup.h"
#include "Game/Player/zPlayerContainer.h"
#include "Core/x/xMemMgr.h"
#include "Game/AI/zBTClientLookup.h"
#include "Game/AI/zNPCManager.h"
#include "Game/AI/zNPCPerception.h"
#include "Game/World/zTeam.h"
#include "Game/AI/zNPCSteering.h"
#include "Engine/Memory/Memory.h"
#include "Game/AI/zNPCSteeringControls.h"
#include "Game/AI/zSteeringPath.h"
#include "Game/App/zFrameHooks.h"
#include "Game/App/zGameState.h"
#include "Game/App/zGlobals.h"
#include "Game/Scene/zEntEvents.h"
#include "Game/Scene/zScene.h"
#include "Game/Scene/zSceneEvents.h"
#include "Game/Scene/zSceneHooks.h"
#include "Game/Scene/zSceneUpdate.h"
#include "Game/Scene/zViewport.h"
#include "tests/Game/App/FrameTestSupport.h"
#include "Game/Sound/zSoundBank.h"
#include "Game/Sound/zSoundFX.h"
#include "Game/Sound/zSoundModule.h"
#include "Game/World/zDirection.h"
#include "tests/Game/Effects/AnimFXTestSupport.h"
#include "tests/Support/ReportCapture.h"
#include "tests/Support/SoundTestSupport.h"
#include "tests/Support/ScenePlayers.h"
#include "tests/Support/PooledEffects.h"
#include "tests/Support/AnimFixtures.h"
#include "tools/BehaviorTreeWriter.h"
#include "tools/ComboAnimWriter.h"
#include "tools/DiscDescription.h"
#include "tools/WallNetWriter.h"

#include <gtest/gtest.h>

#include <cstdio>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <functional>
#include <limits>
#include <string>
#include <tuple>
#include <vector>

namespace npc_generic_test {

using W = Tools::BehaviorTreeWriter;

constexpr u32 kNPCHash = 0xEB1FD67E;       // the NPCGeneric row
constexpr u32 kTemplateHash = 0x26382C1F;  // the NPCTemplate row
constexpr u32 kRawBlobHash = 0xBDE21A8D;
// Character records are found only through their own row.
const u32 kCharacterHash = Util::g_rttidDataTable[Util::RTTID_CharacterAssets].wmlType;
constexpr u64 kCharacter = 0x8100, kModel = 0x8200, kSet = 0x8300, kTree = 0x8400;
constexpr u64 kAnimSet = 0x8500;  // an animation set a test registers
constexpr float kDt = 1.0f / 60.0f;

const u32 kWalkType = xStrHash("Action_Test_WalkSegment");

// --- A test control and the action that runs it --------------------------------------------

// Seeks a point a little further along its path at speedLimitXZ.
class SegmentControl : public zNPCSteeringControl {
 public:
  void CalculateAcc(xVec3* acc, float dt) override {
    if (!path || !npcEntity) return;
    const xVec3 pos = npcEntity->GetPosition();
    xVec3 ahead;
    path->GetFuturePointOnPath(&ahead, pos, 0.5f);
    xVec3 want = ahead - pos;
    want.y = 0.0f;
    const float len = want.NormalizeSafe();
    const float speed = len < 0.5f ? len * speedLimitXZ / 0.5f : speedLimitXZ;
    *acc = (want * speed - npcEntity->GetVelocity()) / dt;
  }
  zSteeringPathLine* path = nullptr;
};

// Walks its NPC from where it stands 6 m along +x, then completes; counts
// the frames it ran.
class WalkSegmentAction : public zNPCBTAction {
 public:
  u32 GetTypeID() const override { return kWalkType; }
  void Begin() override {
    const xVec3 from = npcBase->GetPosition();
    path.Setup(from, from + xVec3{6, 0, 0});
    control.path = &path;
    control.gravityEnabled = false;
    control.headingCalcType = eHeadingCalcType_UseVel;
    control.SetMaxAcc(40.0f);
    control.speedLimitXZ = 3.0f;
    npcBase->GetSteering()->SetControl(&control);
  }
  eTaskState Update(float dt) override {
    ++frames;
    npcBase->GetSteering()->ApplySteering(dt);
    completed = npcBase->GetPosition().Distance2(path.End()) < 0.01f;
    return completed ? eTaskState_Complete : eTaskState_Running;
  }
  void End() override { npcBase->GetSteering()->RemoveControl(&control); }

  static inline int frames = 0;
  static inline bool completed = false;
  zSteeringPathLine path;
  SegmentControl control;
};

// --- Stand-ins for areas not built yet ------------------------------------------------------

class StandInCombat : public zNPCCombat {
 public:
  void Attached(const zNPCStatus*) override {}
  void Detached(zNPCStatus*) override {}
  void Reset(const zNPCStatus*) override {}
};

class RecordingOverlaySet : public OverlayAnimationSetEntity {
 public:
  RecordingOverlaySet() : OverlayAnimationSetEntity(nullptr) {}
  bool OverlayAnimExists(u32 id) const override { return id == kHeld || id == kVO; }
  bool IsOverlayAnimVO(u32 id) const override { return id == kVO; }
  bool GetOverlayAnimVOData(u32 id, u64& sound, s32& priority, float& timeOut, bool& isVO) const override {
    if (!OverlayAnimExists(id)) return false;
    sound = 0x5000;
    priority = 2;
    timeOut = 1.0f;
    isVO = id == kVO;
    return true;
  }
  void PlayOverlayAnimation(u32 id, xEnt*, bool, float, bool, bool, float, float) override { played.push_back(id); }
  bool OverlayAnimIsPlaying(xEnt*, u32 id) const override { return id == playing; }
  void StopOverlayAnimationGroup(eOverlayGroup group, xEnt*) override { stopped.push_back(group); }

  static constexpr u32 kHeld = 0x11, kVO = 0x22;
  u32 playing = 0;
  std::vector<u32> played;
  std::vector<eOverlayGroup> stopped;
};

// --- The scene ------------------------------------------------------------------------------

struct TemplateRecipe {
  u64 uid;
  u64 behaviorSet = 0;
  bool headTracking = true;
  float coverThreshold = 100.0f, kamikazeThreshold = 0.0f, fallbackThreshold = 0.0f;
  float maxCoverDistance = 50.0f;
  u64 combatAsset = 0;
  u64 character = kCharacter;
};

class GenericNPCTest : public FrameTest::FrameFixture {
 protected:
  void SetUp() override {
    FrameFixture::SetUp();
    Memory::CreateThreadStack(256 * 1024);  // the tree builder's scratch
    zAIRegisterServices();
    WalkSegmentAction::frames = 0;
    WalkSegmentAction::completed = false;
    zBTActionBuilder::RegisterType(kWalkType, &zNPCBTAction::Create<WalkSegmentAction>);
    // The character names a model asset; the model has no render side.
    std::vector<u8> character(sizeof(Vuva::CharacterAssets), 0);
    for (int i = 0; i < 8; ++i) character[i] = static_cast<u8>(kModel >> (56 - 8 * i));
    handles.push_back(Insert(kCharacter, kCharacterHash, character));
    handles.push_back(Insert(kModel, kRawBlobHash, std::vector<u8>(16, 0)));
  }
  void TearDown() override {
    gNPCManager.SceneExit();
    while (zNPCManager::_RemoveAnimTable(kAnimSet)) {
    }
    zBTActionBuilder::UnregisterType(kWalkType);
    FrameFixture::TearDown();
    Memory::DestroyThreadStack();
  }
  void Template(const TemplateRecipe& r) {
    Tools::SchemaWriter w(Vuva::kNPCTemplateRecord);
    auto root = w.Root();
    TestSupport::WriteBase(root.Embed("base"), r.uid, kTemplateHash, 0);
    root.SetU64("ChrAssetID", r.character).SetU64("BehaviorSet", r.behaviorSet);
    root.Set("EnableHeadTracking", static_cast<u8>(r.headTracking ? 1 : 0));
    root.Set("CoverThreshold", r.coverThreshold).Set("KamikazeThreshold", r.kamikazeThreshold);
    root.Set("FallbackThreshold", r.fallbackThreshold).Set("MaxCoverDistance", r.maxCoverDistance);
    root.Set("MaxDistanceFromNpcToCoverSpot", 20.0f);
    root.SetU64("CombatAsset", r.combatAsset);
    handles.push_back(Insert(r.uid, kTemplateHash, w.Finish()));
  }
  void NPC(u64 uid, u64 templateUid, const xVec3& pos, float lodRadius = 0.0f,
           const std::vector<TestSupport::LinkRecipe>& links = {}, u64 wallNet = 0) {
    Tools::SchemaWriter w(Vuva::kNPCAssetRecord);
    auto root = w.Root();
    TestSupport::WriteBase(root.Embed("base"), uid, kNPCHash, eBaseFlag_Enabled);
    auto ent = root.Embed("EntAsset");
    TestSupport::WriteBase(ent.Embed("base"), uid, kNPCHash, eBaseFlag_Enabled);
    ent.Set("Pos", pos.x, 0).Set("Pos", pos.y, 1).Set("Pos", pos.z, 2);
    ent.Set("Scale", 1.0f, 0).Set("Scale", 1.0f, 1).Set("Scale", 1.0f, 2);
    root.SetU64("NPCTemplate", templateUid).Set("EnemyFlags", 1u).SetU64("WallNet", wallNet);
    if (lodRadius > 0.0f) {
      root.Set("LODType", 1u);
      root.Embed("LODCylinder").Set("Radius", lodRadius).Set("HeightUp", 2.0f).Set("HeightDown", 2.0f);
    }
    TestSupport::WriteLinks(w, root.Embed("EventLinksNew"), links);
    handles.push_back(Insert(uid, kNPCHash, w.Finish()));
  }
  void Tree() {
    handles.push_back(Insert(kTree, xStrHash("BehaviorTree"),
                             W(kTree).Action(1, 0, kWalkType, {}).Link(0, 1).Finish()));
    handles.push_back(Insert(kSet, xStrHash("BehaviorSet"), Tools::BehaviorSetWriter().Root(kTree).Finish()));
  }
  // A tree and its set: for ever, when the condition holds the action runs,
  // else the NPC's own position becomes its destination.
  void ReactiveTree(u32 condition, const std::vector<u8>& conditionRecord, u32 action,
                    const std::vector<u8>& actionRecord) {
    Vuva::LoopDecoratorParams forever{};
    forever.loopNum = -1;
    handles.push_back(Insert(kTree, xStrHash("BehaviorTree"),
                             W(kTree)
                                 .Decorator(6, 0, Vuva::eDecoratorType_Loop, forever)
                                 .Selector(1, 0, Vuva::eSelectorType_Priority)
                                 .Sequence(2, 0)
                                 .Condition(3, 0, 0, condition, conditionRecord)
                                 .Action(4, 1, action, actionRecord)
                                 .Action(5, 1, xStrHash("Action_NPC_Write_CurrentPosition"), std::vector<u8>(16, 0))
                                 .Link(0, 6).Link(6, 1).Link(1, 2).Link(2, 3).Link(2, 4).Link(1, 5)
                                 .Finish()));
    handles.push_back(Insert(kSet, xStrHash("BehaviorSet"), Tools::BehaviorSetWriter().Root(kTree).Finish()));
  }
  void CoverSpot(u64 uid, const xVec3& pos, float weight) {
    Tools::SchemaWriter w(Vuva::kCoverSpotRecord);
    auto root = w.Root();
    TestSupport::WriteBase(root.Embed("base"), uid, xStrHash("CoverSpot"), eBaseFlag_Enabled);
    root.Set("location", pos.x, 0).Set("location", pos.y, 1).Set("location", pos.z, 2);
    root.Set("AllowableCoverActions", 7u).Set("Weight", weight);
    TestSupport::WriteLinks(w, root.Embed("EventLinksNew"), {});
    handles.push_back(Insert(uid, xStrHash("CoverSpot"), w.Finish()));
  }
  void Start() { StartScene(handles); }
  zNPCGeneric* Find(u64 uid) { return dynamic_cast<zNPCGeneric*>(zSceneFindObject(uid)); }
  // The scene started and one manager frame run (the NPCs activated).
  zNPCGeneric* StartAndFind(u64 uid) {
    Start();
    Tick();
    return Find(uid);
  }
  // The manager's frame.
  void Tick(int frames = 1) {
    for (int i = 0; i < frames; ++i) gNPCManager.Timestep(kDt);
  }
  int Blackboard(zNPCGeneric* npc, u32 key) {
    int v = -1;
    npc->GetBTClient()->blackboard.Read(key, v);
    return v;
  }

  std::vector<World::EntityHandleBase*> handles;
};

TEST_F(GenericNPCTest, TheTypeIsRegisteredInSlotZeroWithItsAnimationStates) {
  zNPCType* t = zNPCRegistry::GetNPCType(eNPCType_NPCGeneric);
  EXPECT_STREQ(t->typeName, "NPCGeneric");
  EXPECT_EQ(t->npcTID_ID, 287u);
  EXPECT_EQ(t->animSetType, Vuva::AnimationSet::NPC_TYPE_GENERIC);
  EXPECT_EQ(t->allocateNPCFunction, &zNPCType::sAllocateNPC<zNPCGeneric>);
  xAnimTable* table = xAnimTableNew("NPC", 0, nullptr, nullptr);
  t->CreateAnimTable(table);
  struct Row {
    const char* name;
    u32 flags;
  };
  for (const Row& r : {Row{"IDLE", 0}, Row{"MOVE", 0x10}, Row{"WALK", 0x10}, Row{"JOG", 0x10}, Row{"RUN", 0x10}}) {
    const xAnimState* s = xAnimTableGetStateByID(table, xStrHash(r.name));
    ASSERT_NE(s, nullptr) << r.name;
    EXPECT_EQ(s->Flags, r.flags) << r.name;
    EXPECT_EQ(s->Speed, 1.0f) << r.name;
  }
  t->InitTypeParameters();
  EXPECT_EQ(zNPCGeneric::sEntParams.beforeAnimMatricesFn, &zNPCGeneric::BeforeAnimMatrices);
  EXPECT_EQ(zNPCGeneric::sEntParams.afterAnimMatricesFn, &zNPCGeneric::AfterAnimMatrices);
}

TEST_F(GenericNPCTest, AnNPCFromItsAssetsActivatesWithLogicSteeringAndItsTemplate) {
  Template({.uid = 0x9000});
  NPC(0x7000, 0x9000, {1, 0, 2});
  Start();
  zNPCGeneric* npc = Find(0x7000);
  ASSERT_NE(npc, nullptr);
  EXPECT_EQ(npc->type, zNPCRegistry::GetNPCType(eNPCType_NPCGeneric));
  ASSERT_NE(npc->GetNPCTemplate(), nullptr);
  EXPECT_EQ(npc->GetNPCTemplate()->combatParams.hitReactionTable, zNPCGeneric::sNPCGenericHitReactionTable);
  EXPECT_EQ(npc->GetNPCTemplate()->combatParams.hitReactionTableCount, 2u);
  EXPECT_EQ(npc->voQueue.Owner(), npc);
  EXPECT_EQ(npc->parameters, &zNPCGeneric::sEntParams);
  EXPECT_FALSE(npc->IsActivated());

  Tick();
  ASSERT_TRUE(npc->IsActivated());
  EXPECT_EQ(gNPCManager.numActive, 1);
  EXPECT_NE(dynamic_cast<zNPCBTManager*>(npc->npcLogic), nullptr);
  EXPECT_NE(dynamic_cast<zNPCSingleSteering*>(npc->npcSteering), nullptr);
  EXPECT_NE(npc->npcPerception, nullptr);
  EXPECT_EQ(npc->npcCombat, nullptr);
  EXPECT_NE(npc->npcFX, nullptr) << "the effects component comes at activation";
  EXPECT_NE(dynamic_cast<zNPCNetworking*>(npc->npcNetworking), nullptr);
  EXPECT_TRUE(npc->headTrackEnabled);
  EXPECT_TRUE(npc->headTrackingOn);
  EXPECT_EQ(npc->coverSettings.CoverThreshold, 100.0f);
  EXPECT_EQ(npc->coverSettings.MaxDistanceFromNpcToCoverSpot, 20.0f);
  // The client service reaches the NPC's client, whose logic is bound.
  EXPECT_EQ(static_cast<zNPCBTManager*>(npc->npcLogic)->GetClient(), npc->GetBTClient());
  // Deactivated: the components go back.
  npc->BaseDeactivate(false, true);
  EXPECT_EQ(npc->npcLogic, nullptr);
  EXPECT_EQ(npc->npcSteering, nullptr);
}

// What a pooled NPC's deactivation gives back to the pool: NPCPoolTest.
TEST_F(GenericNPCTest, TheManagerResetsAndReactivatesAndADeadRecyclableNPCGivesItsTemplateBack) {
  Template({.uid = 0x9000});
  NPC(0x7000, 0x9000, {0, 0, 0});
  NPC(0x7001, 0x9000, {3, 0, 0});
  zNPCGeneric* npc = StartAndFind(0x7000);
  ASSERT_NE(npc, nullptr);
  EXPECT_EQ(gNPCManager.numActive, 2);
  gNPCManager.SceneReset();
  EXPECT_EQ(gNPCManager.numActive, 0);
  EXPECT_FALSE(npc->IsActivated());
  EXPECT_EQ(npc->npcLogic, nullptr);
  Tick();
  EXPECT_TRUE(npc->IsActivated()) << "activated again by the next frame";
  EXPECT_EQ(gNPCManager.numActive, 2);
  // A dead NPC is not updated and not counted.
  npc->KillAndRemove(true, true, false);
  npc->recyclable = true;
  npc->BaseDeactivate(false, true);
  EXPECT_EQ(npc->GetNPCTemplate(), nullptr) << "a pooled NPC gives its template back";
  Tick();
  EXPECT_FALSE(npc->IsActivated());
  EXPECT_EQ(gNPCManager.numActive, 1);
}

// Disabling an NPC (as its deactivation does) removes its animation effect
// pairs: its spawners go back and its sounds stop at once; another NPC's
// pairs stay.
TEST_F(GenericNPCTest, DisablingAnNPCRemovesItsAnimationEffectPairs) {
  Template({.uid = 0x9000});
  NPC(0x7000, 0x9000, {0, 0, 0});
  NPC(0x7001, 0x9000, {3, 0, 0});
  zNPCGeneric* npc = StartAndFind(0x7000);
  zNPCGeneric* other = Find(0x7001);
  ASSERT_TRUE(npc && other);
  ASSERT_TRUE(npc->IsActivated());
  AnimFXTest::Records rec;
  constexpr u64 kGlow = 0x7F01;
  handles.push_back(Insert(kGlow, Tools::TypeHash("FXSpawn"), TestSupport::PooledEffects::ScriptRecord(kGlow)));
  auto* glow = Activate<FX::zFXSpawnObject>(handles.back());
  ASSERT_NE(glow, nullptr);
  InitAnimFXInstances();
  AnimFXTest::EffectSet set;
  set.Vfx(0.0f, 0.0f, kGlow).Sound(0.0f, 0.0f, 1);
  AnimEffectStart(npc, &set.fx, 0.1f, "Idle");
  AnimEffectStart(other, &set.fx, 0.1f, "Idle");
  ASSERT_EQ(xAnimVFXPairs().size, 2);
  ASSERT_EQ(xAnimSFXPairs().size, 2);
  ASSERT_EQ(rec.Take(), "spawn 7f01, spawn 7f01");

  npc->BaseDeactivate(false, true);
  EXPECT_EQ(FindPair(npc, &set.fx, xAnimVFXPairs()), nullptr);
  EXPECT_EQ(FindPair(npc, &set.fx, xAnimSFXPairs()), nullptr);
  EXPECT_NE(FindPair(other, &set.fx, xAnimVFXPairs()), nullptr);
  EXPECT_NE(FindPair(other, &set.fx, xAnimSFXPairs()), nullptr);
  EXPECT_EQ(rec.Take(), "return 7f01");
  DeInitAnimFXInstances(false);
  zFXScriptSpawnPtMgr::Reset();  // the copies go before their script
  glow->ClearOnSceneExit();
}

TEST_F(GenericNPCTest, AnNPCWithoutATemplateIsNeverActivatedAndSaysSoOnce) {
  NPC(0x7000, 0, {0, 0, 0});
  Start();
  zNPCGeneric* npc = Find(0x7000);
  ASSERT_NE(npc, nullptr);
  TestSupport::ReportCapture reports;
  EXPECT_FALSE(npc->BaseActivate(false));
  EXPECT_FALSE(npc->BaseActivate(false));
  const std::string& text = reports.text();
  const size_t first = text.find("has no template");
  EXPECT_NE(first, std::string::npos);
  EXPECT_EQ(text.find("has no template", first + 1), std::string::npos) << "reported once";
  EXPECT_FALSE(npc->IsActivated());
  EXPECT_EQ(npc->npcLogic, nullptr);
}

TEST_F(GenericNPCTest, DeclumpingPushesAlongTheLineBetweenNPCsWithinRange) {
  Template({.uid = 0x9000});
  struct Case {
    xVec3 other;
    xVec3 push;  // on the NPC at the origin
  };
  const Case cases[] = {
      {{4, 3, 0}, {-750, 0, 0}},      // 4 m apart: half the force; height does not count
      {{0, 0, -4}, {0, 0, 750}},
      {{0, 5, 0}, {0, 0, 0}},         // the same horizontal place
      {{8, 0, 0}, {0, 0, 0}},         // at the range
      {{9, 0, 0}, {0, 0, 0}},
  };
  u64 uid = 0x7100;
  std::vector<std::pair<u64, u64>> pairs;
  for (const Case& c : cases) {
    NPC(uid, 0x9000, {100.0f * static_cast<float>(pairs.size()), 0, 0});
    NPC(uid + 1, 0x9000, {100.0f * static_cast<float>(pairs.size()) + c.other.x, c.other.y, c.other.z});
    pairs.push_back({uid, uid + 1});
    uid += 2;
  }
  Start();
  Tick();
  for (size_t i = 0; i < pairs.size(); ++i) {
    SCOPED_TRACE(i);
    zNPCGeneric* a = Find(pairs[i].first);
    zNPCGeneric* b = Find(pairs[i].second);
    ASSERT_TRUE(a && b);
    EXPECT_EQ(a->DeclumpingPush().length2(), 0.0f) << "disabled by default";
    for (zNPCGeneric* n : {a, b}) n->GetBTClient()->blackboard.Write<int>(NPC_VAR_DECLUMPING_ENABLED, 1);
    const xVec3 pa = a->DeclumpingPush(), pb = b->DeclumpingPush();
    EXPECT_NEAR(pa.x, cases[i].push.x, 1e-2f);
    EXPECT_NEAR(pa.y, 0.0f, 1e-6f);
    EXPECT_NEAR(pa.z, cases[i].push.z, 1e-2f);
    EXPECT_NEAR(pb.x, -pa.x, 1e-2f) << "each pushes the other alike";
    EXPECT_NEAR(pb.z, -pa.z, 1e-2f);
  }
  // Through the tick, the push reaches the steering as a force over a mass
  // of 50.
  zNPCGeneric* a = Find(pairs[0].first);
  a->npcSteering->externalAccAccum = xVec3{0, 0, 0};
  a->Update(kDt);
  EXPECT_NEAR(a->npcSteering->externalAccAccum.x, -15.0f, 1e-3f);
}

TEST_F(GenericNPCTest, TwoNPCsWithDeclumpingOnPushApart) {
  Template({.uid = 0x9000});
  NPC(0x7000, 0x9000, {0, 0, 0});
  NPC(0x7001, 0x9000, {1, 0, 0});
  Start();
  Tick();
  zNPCGeneric* a = Find(0x7000);
  zNPCGeneric* b = Find(0x7001);
  ASSERT_TRUE(a && b);
  for (zNPCGeneric* n : {a, b}) n->GetBTClient()->blackboard.Write<int>(NPC_VAR_DECLUMPING_ENABLED, 1);
  // Each frame a control that asks for nothing lets the outside force act.
  zNPCSteeringControl hold[2];
  zNPCGeneric* both[2] = {a, b};
  for (int i = 0; i < 2; ++i) {
    hold[i].SetMaxAcc(1000.0f);
    hold[i].gravityEnabled = false;
    both[i]->npcSteering->SetControl(&hold[i]);
  }
  for (int f = 0; f < 30; ++f) {
    for (zNPCGeneric* n : both) n->npcSteering->ApplySteering(kDt);
    Tick();
  }
  const float gap = b->GetPosition().x - a->GetPosition().x;
  EXPECT_GT(gap, 2.0f);
  EXPECT_LT(a->GetPosition().x, 0.0f);
  EXPECT_GT(b->GetPosition().x, 1.0f);
  for (zNPCGeneric* n : both) n->npcSteering->RemoveControl(&hold[n == b]);
}

TEST_F(GenericNPCTest, CoverIsTakenOnlyForEnoughImprovementAndWithinTheThresholds) {
  Template({.uid = 0x9000, .coverThreshold = 60.0f, .kamikazeThreshold = 10.0f, .fallbackThreshold = 30.0f});
  NPC(0x7000, 0x9000, {0, 0, 0});
  CoverSpot(0xC000, {0, 0, 0}, 0.0f);
  CoverSpot(0xC001, {0, 0, 0}, 2.0f);
  CoverSpot(0xC002, {0, 0, 0}, 5.0f);
  zNPCGeneric* npc = StartAndFind(0x7000);
  ASSERT_NE(npc, nullptr);
  auto* c0 = dynamic_cast<zCoverSpot*>(zSceneFindObject(0xC000));
  auto* c1 = dynamic_cast<zCoverSpot*>(zSceneFindObject(0xC001));
  auto* c2 = dynamic_cast<zCoverSpot*>(zSceneFindObject(0xC002));
  ASSERT_TRUE(c0 && c1 && c2);
  EXPECT_EQ(npc->CalculateBestCoverSpot(0.0f, true), nullptr) << "no combat: no cover";
  auto* combat = zNPCPool::Create<StandInCombat>(Memory::eFactoryMemType_NPCCombat);
  npc->npcCombat = combat;
  combat->baseCombat.maximumHitPoints = 100.0f;

  struct Threshold {
    float hp;
    bool found;
    bool fallback;
  };
  for (const Threshold& t : {Threshold{50, true, false}, Threshold{61, false, false}, Threshold{10, false, false},
                             Threshold{30, true, true}, Threshold{60, true, false}}) {
    SCOPED_TRACE(t.hp);
    combat->baseCombat.currentHitPoints = t.hp;
    EXPECT_EQ(npc->CalculateBestCoverSpot(0.0f, true) != nullptr, t.found);
    if (t.found) {
      EXPECT_EQ(npc->inFallbackState, t.fallback);
    }
  }
  combat->baseCombat.currentHitPoints = 50.0f;
  EXPECT_EQ(npc->CalculateBestCoverSpot(0.0f, true), c2) << "the greatest value";

  // Holding the worst: a spot 2 better is not worth 5, one 5 better is.
  c2->npcAtThisSpot = npc;  // someone's spot: rejected for this NPC
  xBaseDisable(c2);
  npc->SetCoverSpot(c0);
  EXPECT_EQ(c0->npcAtThisSpot, npc);
  EXPECT_EQ(Blackboard(npc, NPC_VAR_IN_COVER), 1);
  Vuva::uid held = 0;
  npc->GetBTClient()->blackboard.Read(NPC_VAR_COVER_SPOT, held);
  EXPECT_EQ(held, 0xC000u);
  npc->UpdateCover(5.0f, true);
  EXPECT_EQ(npc->GetCoverSpot(), c0);
  xBaseEnable(c2);
  c2->npcAtThisSpot = nullptr;
  npc->UpdateCover(5.0f, true);
  EXPECT_EQ(npc->GetCoverSpot(), c2);
  EXPECT_EQ(c0->npcAtThisSpot, nullptr);
  EXPECT_EQ(c2->npcAtThisSpot, npc);
  npc->SetCoverSpot(nullptr);
  EXPECT_EQ(Blackboard(npc, NPC_VAR_IN_COVER), 0);
  EXPECT_EQ(c2->npcAtThisSpot, nullptr);
}

TEST_F(GenericNPCTest, LookAtAGroupLooksAtItsFirstItem) {
  Template({.uid = 0x9000});
  NPC(0x7000, 0x9000, {0, 0, 0});
  for (u64 uid : {0x7001, 0x7002, 0x7003}) NPC(uid, 0x9000, {3, 0, 0});
  {
    Tools::SchemaWriter w(Vuva::kGroupRecord);
    auto root = w.Root();
    TestSupport::WriteBase(root.Embed("base"), 0x6000, xStrHash("Group"), eBaseFlag_Enabled);
    root.Set("maxDynamicSize", static_cast<s16>(-1)).Set("maxItemsToSelect", static_cast<s16>(1));
    TestSupport::RecordBytes uids;
    for (u64 id : {0x7002, 0x7001, 0x7003}) uids.U64(id);
    root.FollowData("items", uids.bytes);
    TestSupport::WriteLinks(w, root.Embed("EventLinksNew"), {});
    handles.push_back(Insert(0x6000, xStrHash("Group"), w.Finish()));
  }
  zNPCGeneric* npc = StartAndFind(0x7000);
  ASSERT_NE(npc, nullptr);
  Vuva::EventAny p(8);
  p.SetU64(0, 0x6000);
  zEntEvent(npc, xStrHash("NPC Look At"), &p);
  EXPECT_EQ(npc->headTrackData.GetHeadTrackOverrideEnt(), Find(0x7002));
  EXPECT_EQ(npc->headTrackTargetID, 0x7002u);
  zEntEvent(npc, xStrHash("NPC Look At Camera"));
  EXPECT_EQ(npc->headTrackTargetID, 0u);
  EXPECT_TRUE(npc->headTrackLookAtCamera);
  p.SetU64(0, 0xDEAD);
  zEntEvent(npc, xStrHash("NPC Look At"), &p);
  EXPECT_EQ(npc->headTrackData.GetHeadTrackOverrideEnt(), nullptr);
  EXPECT_FALSE(npc->headTrackLookAtCamera);
}

TEST_F(GenericNPCTest, HeadTrackingStartsOnlyWhenTheTemplateAllowsIt) {
  Template({.uid = 0x9000, .headTracking = false});
  Template({.uid = 0x9001, .headTracking = true});
  NPC(0x7000, 0x9000, {0, 0, 0});
  NPC(0x7001, 0x9001, {5, 0, 0});
  Start();
  Tick();
  zNPCGeneric* off = Find(0x7000);
  zNPCGeneric* on = Find(0x7001);
  ASSERT_TRUE(off && on);
  EXPECT_FALSE(off->headTrackingOn);
  off->headTrackTargetID = 0x42;
  off->HeadTrackingStart();
  EXPECT_FALSE(off->headTrackingOn);
  EXPECT_EQ(off->headTrackTargetID, 0x42u) << "nothing changed";
  on->HeadTrackingStop();
  EXPECT_FALSE(on->headTrackingOn);
  on->headTrackTargetID = 0x42;
  on->HeadTrackingStart();
  EXPECT_TRUE(on->headTrackingOn);
  EXPECT_EQ(on->headTrackTargetID, 0u);
}

TEST_F(GenericNPCTest, OverlayEventsPlayQueueAndStopByGroup) {
  Template({.uid = 0x9000});
  NPC(0x7000, 0x9000, {0, 0, 0});
  zNPCGeneric* npc = StartAndFind(0x7000);
  ASSERT_NE(npc, nullptr);
  RecordingOverlaySet main, sub;
  Vuva::EventAny stop(4);
  stop.SetU32(0, eOverlayGroup_VoiceOver);
  // Without a main set nothing happens.
  zEntEvent(npc, zEntEvents::AnimOverlayStop, &stop);

  npc->overlayAnimSet = &main;
  npc->overlaySubAnimSet = &sub;
  Vuva::EventAny play(16);
  play.SetU32(0, RecordingOverlaySet::kVO);
  zEntEvent(npc, zEntEvents::AnimOverlayPlay, &play);
  EXPECT_TRUE(main.played.empty()) << "a voice-over line goes to the queue";
  play.SetU32(0, RecordingOverlaySet::kHeld);
  zEntEvent(npc, zEntEvents::AnimOverlayPlay, &play);
  EXPECT_EQ(main.played, std::vector<u32>{RecordingOverlaySet::kHeld});

  // Group 1 resets the voice-over queue and stops no animation.
  zEntEvent(npc, zEntEvents::AnimOverlayStop, &stop);
  EXPECT_EQ(npc->voQueue.GetEntryCount(), 0);
  EXPECT_TRUE(main.stopped.empty());
  EXPECT_TRUE(sub.stopped.empty());
  // Group 0 stops the main set, then the sub set.
  stop.SetU32(0, eOverlayGroup_All);
  zEntEvent(npc, zEntEvents::AnimOverlayStop, &stop);
  EXPECT_EQ(main.stopped, std::vector<eOverlayGroup>{eOverlayGroup_All});
  EXPECT_EQ(sub.stopped, std::vector<eOverlayGroup>{eOverlayGroup_All});
  npc->overlayAnimSet = npc->overlaySubAnimSet = nullptr;
}

// A voice-over line that lasts as long as its animation ends when the NPC's
// overlay animation stops: the queue asks its NPC owner each update.
TEST_F(GenericNPCTest, AVoiceOverLineTimedByItsAnimationEndsWhenTheNPCsAnimationStops) {
  Template({.uid = 0x9000});
  NPC(0x7000, 0x9000, {0, 0, 0});
  zNPCGeneric* npc = StartAndFind(0x7000);
  ASSERT_NE(npc, nullptr);
  ASSERT_EQ(npc->baseType, zNPCEntity::kRTTID);
  Tools::SoundProjectRecipe project;
  project.name = "VOs";
  project.AddEvent({.name = "line", .group = project.AddGroup("vo"), .maxPlaybacks = 2, .lengthMs = 60000});
  TestSupport::SoundStage sound;
  sound.Start(project);
  // The line's sound object (the uid the set's voice-over data names).
  Tools::SchemaWriter w(Vuva::kSoundFXMultipleRecord);
  auto root = w.Root();
  const u32 type = Util::g_rttidDataTable[Util::RTTID_SoundFXMultiple].wmlType;
  TestSupport::WriteBase(root.Embed("base"), 0x5000, type, 1);
  TestSupport::WriteSoundSource(root.Embed("source"), {0, 0}, "VOs.fdp");
  World::EntityHandleBase* lineHandle = Insert(0x5000, type, w.Finish());
  auto* line = dynamic_cast<zSoundFXMultiple*>(ActivateHandle(lineHandle));
  ASSERT_NE(line, nullptr);
  line->Setup();
  zSoundAsset_Fix();

  RecordingOverlaySet main;
  npc->overlayAnimSet = &main;
  Vuva::EventAny play(16);
  play.SetU32(0, RecordingOverlaySet::kVO);
  play.SetBool(6, true);  // timed by the animation
  zEntEvent(npc, zEntEvents::AnimOverlayPlay, &play);
  ASSERT_TRUE(npc->voQueue.IsPlaying());
  auto step = [&] {
    Platform::AdvanceClock();
    GlobalGetSoundModule().Update(2);  // the kit's start callback
    npc->voQueue.Update(1.0f / 60.0f);
  };
  for (int i = 0; i < 5 && npc->voQueue.State() != zVOQueue::eVO_WaitForAnimFinish; ++i) step();
  ASSERT_EQ(npc->voQueue.State(), zVOQueue::eVO_WaitForAnimFinish);
  EXPECT_EQ(main.played, std::vector<u32>{RecordingOverlaySet::kVO}) << "the NPC animates the line";

  main.playing = RecordingOverlaySet::kVO;
  for (int i = 0; i < 10; ++i) step();
  EXPECT_EQ(npc->voQueue.State(), zVOQueue::eVO_WaitForAnimFinish) << "the animation still plays";
  EXPECT_TRUE(npc->voQueue.IsPlaying());

  main.playing = 0;  // the animation has ended
  step();
  EXPECT_FALSE(npc->voQueue.IsPlaying());
  EXPECT_EQ(npc->voQueue.State(), zVOQueue::eVO_NotStarted);
  npc->voQueue.Reset();
  npc->overlayAnimSet = nullptr;
  Deactivate(lineHandle);  // its events stop while the sound stage still runs
}

TEST_F(GenericNPCTest, OverlaysAnswerWhatPlaysAndAreDroppedBySwapsAndResets) {
  Template({.uid = 0x9000});
  NPC(0x7000, 0x9000, {0, 0, 0});
  zNPCGeneric* npc = StartAndFind(0x7000);
  ASSERT_NE(npc, nullptr);
  RecordingOverlaySet main, sub;
  EXPECT_FALSE(npc->GetIsOverlayAnimationPlaying(RecordingOverlaySet::kHeld, false)) << "no main set";
  npc->overlayAnimSet = &main;
  npc->overlaySubAnimSet = &sub;
  main.playing = RecordingOverlaySet::kHeld;
  EXPECT_TRUE(npc->GetIsOverlayAnimationPlaying(RecordingOverlaySet::kHeld, true));
  EXPECT_FALSE(npc->GetIsOverlayAnimationPlaying(0x99, false)) << "held by neither set";
  // A voice-over line asks the queue when checkVO is set (nothing plays
  // yet), the set otherwise.
  main.playing = sub.playing = RecordingOverlaySet::kVO;
  EXPECT_FALSE(npc->GetIsOverlayAnimationPlaying(RecordingOverlaySet::kVO, true));
  EXPECT_TRUE(npc->GetIsOverlayAnimationPlaying(RecordingOverlaySet::kVO, false));

  // The reset stops everything on the sub set, then the main set, and
  // empties the queue.
  npc->NPCReset();
  EXPECT_EQ(sub.stopped, std::vector<eOverlayGroup>{eOverlayGroup_All});
  EXPECT_EQ(main.stopped, std::vector<eOverlayGroup>{eOverlayGroup_All});
  EXPECT_EQ(npc->voQueue.GetEntryCount(), 0);
  // A swap to sets that are not loaded stops the old ones and leaves none.
  Vuva::EventAny swap(16);
  swap.SetU64(0, 0xAAAA);
  swap.SetU64(8, 0xBBBB);
  zEntEvent(npc, zEntEvents::AnimOverlaySwapSet, &swap);
  EXPECT_EQ(main.stopped.size(), 2u);
  EXPECT_EQ(sub.stopped.size(), 2u);
  EXPECT_EQ(npc->voQueue.GetEntryCount(), 0);
  EXPECT_EQ(npc->overlayAnimSet, nullptr);
  EXPECT_EQ(npc->overlaySubAnimSet, nullptr);
}

TEST_F(GenericNPCTest, ChangingSpotsAbortsTheOldCoverAndDeactivationReleasesIt) {
  Template({.uid = 0x9000});
  NPC(0x7000, 0x9000, {0, 0, 0});
  CoverSpot(0xC000, {0, 0, 0}, 0.0f);
  CoverSpot(0xC001, {0, 0, 0}, 0.0f);
  zNPCGeneric* npc = StartAndFind(0x7000);
  ASSERT_NE(npc, nullptr);
  auto* c0 = dynamic_cast<zCoverSpot*>(zSceneFindObject(0xC000));
  auto* c1 = dynamic_cast<zCoverSpot*>(zSceneFindObject(0xC001));
  ASSERT_TRUE(c0 && c1);
  // Abort events reach the NPC's tree through its client's observers.
  struct AbortCounter {
    bool Handle(xBase*, unsigned int event, Vuva::EventAny*) {
      if (event == xStrHash("NPC Abort Cover")) ++count;
      return false;
    }
    int count = 0;
  } counter;
  int& aborts = counter.count;
  zBTClient::EventObserver observer = zBTClient::EventObserver::Bind<AbortCounter, &AbortCounter::Handle>(&counter);
  ASSERT_TRUE(npc->GetBTClient()->RegisterEventObserver(&observer));
  npc->SetCoverSpot(c0);
  EXPECT_EQ(aborts, 0) << "taking cover from none aborts nothing";
  npc->SetCoverSpot(c1);
  EXPECT_EQ(aborts, 1);
  EXPECT_EQ(c0->npcAtThisSpot, nullptr);
  EXPECT_EQ(c1->npcAtThisSpot, npc);
  // "NPC Set Cover Spot" naming an occupied spot asks for new cover instead.
  Vuva::EventAny p(8);
  p.SetU64(0, 0xC001);
  zEntEvent(npc, xStrHash("NPC Set Cover Spot"), &p);
  EXPECT_EQ(npc->GetCoverSpot(), nullptr) << "no combat: the search answers none";
  EXPECT_EQ(c1->npcAtThisSpot, nullptr);
  p.SetU64(0, 0xC000);
  zEntEvent(npc, xStrHash("NPC Set Cover Spot"), &p);
  EXPECT_EQ(npc->GetCoverSpot(), c0);
  npc->GetBTClient()->UnregisterEventObserver(&observer);
  npc->BaseDeactivate(false, true);
  EXPECT_EQ(npc->GetCoverSpot(), nullptr);
  EXPECT_EQ(c0->npcAtThisSpot, nullptr);
}

TEST_F(GenericNPCTest, BlackboardWritesByEventAreConsumedAndCanBeLODPersistent) {
  Template({.uid = 0x9000});
  NPC(0x7000, 0x9000, {0, 0, 0});
  zNPCGeneric* npc = StartAndFind(0x7000);
  ASSERT_NE(npc, nullptr);
  zNPCBase::SendWriteToBlackboardEvent(npc, npc, "NPC_VAR_HIT_COUNT", 4);
  EXPECT_EQ(Blackboard(npc, NPC_VAR_HIT_COUNT), 4);
  EXPECT_EQ(npc->GetBTClient()->blackboard.Find(NPC_VAR_HIT_COUNT)->flags & 2u, 0u);
  Vuva::EventAny p(36);
  p.SetU32(0, NPC_VAR_STEALTH);
  p.SetU32(4, 1);
  p.SetS32(20, 1);
  p.SetU8(32, 1);
  zEntEvent(npc, eNPCEvent_NPCWriteToBlackboard, &p);
  EXPECT_EQ(Blackboard(npc, NPC_VAR_STEALTH), 1);
  EXPECT_NE(npc->GetBTClient()->blackboard.Find(NPC_VAR_STEALTH)->flags & 2u, 0u);
}

TEST_F(GenericNPCTest, EffectJawCoverSettingAndLookEventsReachTheirParts) {
  Template({.uid = 0x9000});
  NPC(0x7000, 0x9000, {0, 0, 0});
  NPC(0x7001, 0x9000, {2, 1, 0});
  CoverSpot(0xC000, {0, 0, 0}, 0.0f);
  zNPCGeneric* npc = StartAndFind(0x7000);
  ASSERT_NE(npc, nullptr);
  zNPCGeneric* other = Find(0x7001);
  auto* spot = dynamic_cast<zCoverSpot*>(zSceneFindObject(0xC000));
  ASSERT_TRUE(other && spot);

  // Effects: a free spawner of the pool plays the effect on the NPC, given
  // back at once (it plays out); a negative bone plays nothing, nor does an
  // effect that is not there, nor an empty pool.
  {
    TestSupport::PooledEffects pool;
    constexpr u64 kSparks = 0x7F02;
    handles.push_back(
        Insert(kSparks, Tools::TypeHash("FXSpawn"), TestSupport::PooledEffects::ScriptRecord(kSparks)));
    auto* sparks = Activate<FX::zFXSpawnObject>(handles.back());
    ASSERT_NE(sparks, nullptr);
    Vuva::EventAny play(12);
    play.SetU64(0, kSparks);
    play.SetS32(8, 3);
    zEntEvent(npc, xStrHash("NPC Play FX"), &play);
    ASSERT_EQ(pool.CopiesOf(kSparks), 1u);
    FX::zFXSpawn* copy = nullptr;
    for (u32 i = 0; i < zFXScriptSpawnPtMgr::kSlots && !copy; ++i)
      if (!zFXScriptSpawnPtMgr::SlotSpawner(i)->isFree) copy = zFXScriptSpawnPtMgr::SlotSpawner(i);
    EXPECT_TRUE(copy->IsRunning());
    EXPECT_TRUE(copy->mFlags & FX::zFXSpawn::eFlag_AutoRelease) << "given back as it starts";
    zFXScriptSpawnPtMgr::ImmediateReturnPoolSpawnPoint(copy);
    play.SetS32(8, -1);
    zEntEvent(npc, xStrHash("NPC Play FX"), &play);
    play.SetU64(0, 0xDEAD);
    play.SetS32(8, 2);
    zEntEvent(npc, xStrHash("NPC Play FX"), &play);
    EXPECT_EQ(pool.Lent(), 0u);
    std::vector<FX::zFXSpawn*> all;
    while (FX::zFXSpawn* t = zFXScriptSpawnPtMgr::GetNewPoolSpawnPoint("other")) all.push_back(t);
    play.SetU64(0, kSparks);
    play.SetS32(8, 3);
    zEntEvent(npc, xStrHash("NPC Play FX"), &play);
    EXPECT_EQ(pool.CopiesOf(kSparks), 0u) << "none free: nothing plays";
    zFXScriptSpawnPtMgr::Reset();
    sparks->ClearOnSceneExit();
  }

  // The jaw starts on its first bone with its speech type, limits and
  // period, and closes when it stops.
  Vuva::EventAny jaw(36);
  jaw.SetU16(0, 3);
  jaw.SetU32(4, 1);
  jaw.SetF32(8, 10.0f);
  jaw.SetF32(12, 40.0f);
  jaw.SetF32(16, 0.25f);
  zEntEvent(npc, xStrHash("NPC Jawbone Animate On"), &jaw);
  EXPECT_EQ(npc->jawFlapper.jawAnimState, zJawFlapper::JAW_ANIM_ON);
  EXPECT_EQ(npc->jawFlapper.jawBone, 3);
  EXPECT_EQ(npc->jawFlapper.jawAnimationType, zJawFlapperNS::JAWBONE_YELL);
  EXPECT_NEAR(npc->jawFlapper.mouthOpenPitchMin, 40.0f * 3.1415927f / 180.0f, 1e-6f);
  EXPECT_EQ(npc->jawFlapper.mouthOpenTimeMin, 0.25f);
  zEntEvent(npc, xStrHash("NPC Jawbone Animate Off"));
  EXPECT_EQ(npc->jawFlapper.jawAnimState, zJawFlapper::JAW_ANIM_CLOSE_MOUTH);
  jaw.SetU16(0, 0);
  zEntEvent(npc, xStrHash("NPC Jawbone Animate On"), &jaw);
  EXPECT_FALSE(npc->jawFlapper.enabled) << "no first bone and a character without a jaw bone";

  // New cover settings give up the spot held.
  npc->SetCoverSpot(spot);
  Vuva::EventAny cover(28);
  cover.SetU32(0, 0x3);
  cover.SetF32(4, 70.0f);
  cover.SetF32(8, 5.0f);
  cover.SetF32(12, 20.0f);
  cover.SetF32(16, 1.0f);
  cover.SetF32(20, 9.0f);
  cover.SetF32(24, 12.0f);
  zEntEvent(npc, xStrHash("NPC Set Cover Settings"), &cover);
  EXPECT_EQ(npc->coverSettings.CoverActions, 0x3u);
  EXPECT_EQ(npc->coverSettings.CoverThreshold, 70.0f);
  EXPECT_EQ(npc->coverSettings.KamikazeThreshold, 5.0f);
  EXPECT_EQ(npc->coverSettings.FallbackThreshold, 20.0f);
  EXPECT_EQ(npc->coverSettings.MinCoverDistance, 1.0f);
  EXPECT_EQ(npc->coverSettings.MaxCoverDistance, 9.0f);
  EXPECT_EQ(npc->coverSettings.MaxDistanceFromNpcToCoverSpot, 12.0f);
  EXPECT_EQ(npc->GetCoverSpot(), nullptr);
  EXPECT_EQ(spot->npcAtThisSpot, nullptr);

  // Looking at another NPC focuses on the centre of its bound box.
  Vuva::EventAny look(8);
  look.SetU64(0, 0x7001);
  zEntEvent(npc, xStrHash("NPC Look At"), &look);
  npc->HeadTrackingUpdate(kDt);
  xVec3 centre;
  other->GetBoundCenter(centre);
  xVec3 poi;
  npc->headTrackData.GetPOI(poi);
  EXPECT_EQ(poi.x, centre.x);
  EXPECT_EQ(poi.y, centre.y);
  zEntEvent(npc, xStrHash("NPC Look End"));
  EXPECT_EQ(npc->headTrackData.GetHeadTrackOverrideEnt(), nullptr);
}

// --- Update level of detail ----------------------------------------------------------------

TEST_F(GenericNPCTest, AtMostFortyNPCsInRangeAreActivatedNearestFirst) {
  Template({.uid = 0x9000});
  // 41 NPCs within their 100 m cylinders of the one viewer (viewport 0's
  // camera at the origin), one metre apart, the scene's first the farthest;
  // and one always updated.
  auto uid = [](int i) { return 0x7100 + static_cast<u64>(i); };
  for (int i = 0; i < 41; ++i) NPC(uid(i), 0x9000, {41.0f - static_cast<float>(i), 0, 0}, 100.0f);
  NPC(0x7000, 0x9000, {500, 0, 0});
  Start();
  zViewportSetSplitScreenMode(1, zViewportGetActiveOrientation());
  zViewportGetCamera(0)->mat.pos = xVec3{0, 0, 0};
  ASSERT_EQ(zViewportGetActiveCount(), 1);
  Tick();
  EXPECT_EQ(gNPCManager.numActive, 40) << "39 candidates beside the one always updated";
  EXPECT_TRUE(Find(0x7000)->IsActivated()) << "always updated, out of range or not";
  for (int i = 2; i < 41; ++i) EXPECT_TRUE(Find(uid(i))->IsActivated()) << i;
  EXPECT_FALSE(Find(uid(0))->IsActivated()) << "the farthest two wait";
  EXPECT_FALSE(Find(uid(1))->IsActivated());
  // A waiting NPC a little nearer than the farthest active one does not
  // displace it: the active ones count 15 % nearer.
  Find(uid(1))->GetMat()->pos = xVec3{38.5f, 0, 0};
  Tick();
  EXPECT_FALSE(Find(uid(1))->IsActivated());
  EXPECT_TRUE(Find(uid(2))->IsActivated());
  // The nearest moves out of range: the next in line takes its place.
  Find(uid(40))->GetMat()->pos = xVec3{200, 0, 0};
  Tick();
  EXPECT_FALSE(Find(uid(40))->IsActivated());
  EXPECT_TRUE(Find(uid(1))->IsActivated());
  EXPECT_FALSE(Find(uid(0))->IsActivated());
  EXPECT_EQ(gNPCManager.numActive, 40);
  zViewportSetSplitScreenMode(0, zViewportGetActiveOrientation());
}

TEST_F(GenericNPCTest, AnActiveNPCKeepsFifteenPercentMoreRangeAndADeadOneIsDeactivated) {
  Template({.uid = 0x9000});
  NPC(0x7000, 0x9000, {5, 0, 0}, 10.0f);
  NPC(0x7001, 0x9000, {11, 0, 0}, 10.0f);  // 1.1 x the radius from the viewer
  Start();
  zViewportSetSplitScreenMode(1, zViewportGetActiveOrientation());
  zViewportGetCamera(0)->mat.pos = xVec3{0, 0, 0};
  Tick();
  zNPCGeneric* a = Find(0x7000);
  zNPCGeneric* b = Find(0x7001);
  ASSERT_TRUE(a && b);
  EXPECT_TRUE(a->IsActivated());
  EXPECT_FALSE(b->IsActivated()) << "an inactive NPC at 1.1 x the radius is not activated";
  a->GetMat()->pos = xVec3{11, 0, 0};
  Tick();
  EXPECT_TRUE(a->IsActivated()) << "an active one at 1.1 x the radius stays";
  a->GetMat()->pos = xVec3{11.6f, 0, 0};
  Tick();
  EXPECT_FALSE(a->IsActivated()) << "beyond 1.15 x it goes";
  // A viewer above the cylinder's top is out of range.
  zViewportGetCamera(0)->mat.pos = xVec3{11, 2.5f, 0};
  b->GetMat()->pos = xVec3{11, 0, 0};
  Tick();
  EXPECT_FALSE(b->IsActivated());
  zViewportGetCamera(0)->mat.pos = xVec3{11, 1.5f, 0};
  Tick();
  ASSERT_TRUE(b->IsActivated());
  // Wanted but dead: not activated again once it was deactivated.
  b->alive = false;
  b->BaseDeactivate(false, true);
  Tick();
  EXPECT_FALSE(b->IsActivated());
  EXPECT_FALSE(b->npcUpdateLOD.npcNeedsToBeActivated) << "the wish is lowered for a dead NPC";
  zViewportSetSplitScreenMode(0, zViewportGetActiveOrientation());
}

TEST_F(GenericNPCTest, ARecyclableNPCLeavingTheRangeAliveIsPutToSleepAndADeadOneIsNot) {
  Template({.uid = 0x9000});
  NPC(0x7000, 0x9000, {5, 0, 0}, 10.0f);
  NPC(0x7001, 0x9000, {6, 0, 0}, 10.0f);
  NPC(0x7002, 0x9000, {7, 0, 0}, 10.0f);
  Start();
  zViewportSetSplitScreenMode(1, zViewportGetActiveOrientation());
  zViewportGetCamera(0)->mat.pos = xVec3{0, 0, 0};
  Tick();
  zNPCGeneric* alive = Find(0x7000);
  zNPCGeneric* dead = Find(0x7001);
  zNPCGeneric* placed = Find(0x7002);
  ASSERT_TRUE(alive && dead && placed && alive->IsActivated() && dead->IsActivated() && placed->IsActivated());
  zNPCGenericPool::SleepingNpcListClear();
  alive->recyclable = dead->recyclable = true;
  dead->alive = false;
  float x = 50.0f;
  for (zNPCGeneric* npc : {alive, dead, placed}) npc->GetMat()->pos = xVec3{x++, 0, 0};
  Tick();
  ASSERT_EQ(zNPCGenericPool::SleepingCount(), 1u) << "only the recyclable one that is alive";
  EXPECT_FLOAT_EQ(zNPCGenericPool::Sleeping(0).position.x, 50.0f);
  EXPECT_EQ(zNPCGenericPool::Sleeping(0).npcTemplateToSpawn, 0x9000u);
  for (zNPCGeneric* npc : {alive, dead, placed}) EXPECT_FALSE(npc->IsActivated()) << npc->id;
  EXPECT_EQ(gNPCManager.numActive, 0);
  zNPCGenericPool::SleepingNpcListClear();
  zViewportSetSplitScreenMode(0, zViewportGetActiveOrientation());
}

TEST_F(GenericNPCTest, TheRangeQueryKeepsBothBoundsAndComponentsComeFromTheScenesBlock) {
  Template({.uid = 0x9000});
  NPC(0x7000, 0x9000, {1, 2, 3});
  NPC(0x7001, 0x9000, {1, 2, 8});  // exactly 5 from the centre
  NPC(0x7002, 0x9000, {1, 2, 8.01f});
  zNPCGeneric* centre = StartAndFind(0x7000);
  ASSERT_NE(centre, nullptr);
  EXPECT_EQ(zNPCManager::_FindNumberOfBases(), 3);
  xVec3 at{1, 2, 3};
  zNPCList found;
  zNPCManager::_GetAllNPCsWithinSphereRangeByType(eNPCType_NPCGeneric, &at, 0.0f, 5.0f, &found);
  ASSERT_EQ(found.count, 2);
  EXPECT_EQ(found.items[0]->id, 0x7000u) << "minRange 0 takes the one at the centre";
  EXPECT_EQ(found.items[1]->id, 0x7001u) << "one exactly at maxRange is in";
  zNPCManager::_GetAllNPCsWithinSphereRangeByType(eNPCType_NPCGeneric, &at, 5.0f, 5.0f, &found);
  ASSERT_EQ(found.count, 1);
  EXPECT_EQ(found.items[0]->id, 0x7001u);
}

TEST_F(GenericNPCTest, TheScenesPoolLivesFromItsPreparationToItsExit) {
  ASSERT_EQ(zNPCPool::BlocksInUse(), 0);
  gNPCManager.ScenePrepare();
  zNPCTemplate* t = zNPCPool::Create<zNPCTemplate>(Memory::eFactoryMemType_NPCTemplate);
  ASSERT_NE(t, nullptr);
  t->rank = 5;
  // A block still in use keeps the pool through another preparation.
  gNPCManager.ScenePrepare();
  EXPECT_EQ(zNPCPool::BlocksInUse(), 1);
  zNPCTemplate* second = zNPCPool::Create<zNPCTemplate>(Memory::eFactoryMemType_NPCTemplate);
  ASSERT_NE(second, nullptr);
  EXPECT_NE(second, t);
  EXPECT_EQ(t->rank, 5);
  zNPCPool::Destroy(t);
  EXPECT_EQ(zNPCPool::BlocksInUse(), 1);
  // The exit drops the pool with what it holds.
  gNPCManager.SceneExit();
  EXPECT_EQ(zNPCPool::BlocksInUse(), 0);
  zNPCPool::Free(second);  // a block of a dropped pool is ignored
  EXPECT_EQ(zNPCPool::BlocksInUse(), 0);
}

TEST_F(GenericNPCTest, AGroupKnowsTheNPCsItListsAndTheyKnowTheirGroup) {
  Template({.uid = 0x9000});
  NPC(0x7000, 0x9000, {1, 0, 0});
  NPC(0x7001, 0x9000, {2, 0, 0});
  Start();
  Tick();
  // The uids: an NPC, none, one no object has, another NPC.
  std::vector<BE<u64>> uids(4);
  uids[0] = 0x7001;
  uids[1] = 0;
  uids[2] = 0xDEAD;
  uids[3] = 0x7000;
  Vuva::NPCGroupAsset asset{};
  asset.base.id = 0x6000;
  asset.base.baseFlags = 0xFFFF;
  asset.NPCs.count = 4;
  asset.NPCs.data = uids.data();
  zNPCGroupType type;
  {
    zNPCGroupBase group(nullptr);
    group.Load(&type, &asset, 0);
    EXPECT_EQ(group.id, 0x6000u);
    EXPECT_EQ(group.baseFlags, eBaseFlag_Enabled) << "enabled, nothing else";
    EXPECT_EQ(group.linkArray, &asset.EventLinksNew);
    EXPECT_EQ(group.eventFunc, &zNPCGroupBase::EventWrapper);
    gNPCManager.SceneSetup();
    ASSERT_EQ(group.npcsNum, 2u);
    EXPECT_EQ(group.npcs[0], Find(0x7001));
    EXPECT_EQ(group.npcs[1], Find(0x7000));
    EXPECT_EQ(Find(0x7000)->parentGroup, &group);
    EXPECT_EQ(Find(0x7001)->parentGroup, &group);
    zEntEvent(&group, xStrHash("Kill"));  // a group's events do nothing
    Tick();
    gNPCManager.SceneReset();
  }
  // A group gone is off the manager's list.
  Find(0x7000)->parentGroup = nullptr;
  Find(0x7001)->parentGroup = nullptr;
  gNPCManager.SceneSetup();
  EXPECT_EQ(Find(0x7000)->parentGroup, nullptr);
  int groups = 0;
  zNPCGroupBase::ForEach([&](zNPCGroupBase*) { ++groups; });
  EXPECT_EQ(groups, 0);
}

// --- The pool of recyclable NPCs -------------------------------------------------------------

class NPCPoolTest : public GenericNPCTest {
 protected:
  static constexpr u64 kPoolGroup = 0x6100;
  void SetUp() override {
    GenericNPCTest::SetUp();
    zNPCGenericPool::Bind(nullptr);
  }
  void TearDown() override {
    zNPCGenericPool::Bind(nullptr);
    GenericNPCTest::TearDown();
  }
  // n pooled NPCs (no template: recyclable) listed by the pool group, the
  // template they are given, the scene started and the pool bound.
  void PoolScene(int n) {
    Template({.uid = 0x9000});
    std::vector<u64> ids;
    for (int i = 0; i < n; ++i) {
      ids.push_back(0x7100 + static_cast<u64>(i));
      NPC(ids.back(), 0, {0, 0, 0}, 10.0f);
    }
    Tools::SchemaWriter w(Vuva::kGroupRecord);
    auto root = w.Root();
    TestSupport::WriteBase(root.Embed("base"), kPoolGroup, xStrHash("Group"), eBaseFlag_Enabled);
    root.Set("maxDynamicSize", static_cast<s16>(-1));
    TestSupport::RecordBytes uids;
    for (u64 id : ids) uids.U64(id);
    root.FollowData("items", uids.bytes);
    TestSupport::WriteLinks(w, root.Embed("EventLinksNew"), {});
    handles.push_back(Insert(kPoolGroup, xStrHash("Group"), w.Finish()));
    handles.push_back(PoolName(0x61FF, kPoolGroup));
    Start();
    gNPCManager.SceneSetup();
    zNPCGenericPool::OneTimeInit();  // the scene set-up's pool step binds the pool
    zViewportSetSplitScreenMode(1, zViewportGetActiveOrientation());
    zViewportGetCamera(0)->mat.pos = xVec3{0, 0, 0};
  }
  // The scene's record naming its pool group.
  World::EntityHandleBase* PoolName(u64 uid, u64 group) {
    Tools::SchemaWriter w(Vuva::kUIDReferenceRecord);
    w.Root().Set("nameHash", xStrHash("NPC_Pool_Group_Ref")).SetU64("aid", group);
    return Insert(uid, Util::g_rttidDataTable[Util::RTTID_UIDReference].wmlType, w.Finish());
  }
  zNPCDynamicSpawnDescriptor Request(u64 requester, const xVec3& at) {
    zNPCDynamicSpawnDescriptor d;
    d.requester = requester;
    d.npcTemplateToSpawn = 0x9000;
    d.position = at;
    d.LODType = Vuva::eNPCLODType_LODCylinder;
    d.LODCylinderParams = {10.0f, 2.0f, 2.0f};
    d.spawned = true;
    return d;
  }
  // A parent spawned for 0x5000 at `at` and its child at (2, 0, 0), a frame
  // run (the parent activated).
  void ParentAndChild(const xVec3& at, zNPCGeneric*& parent, zNPCGeneric*& child) {
    zNPCDynamicSpawnDescriptor d = Request(0x5000, at);
    parent = zNPCGenericPool::SpawnFromPool(d, false);
    ASSERT_NE(parent, nullptr);
    zNPCDynamicSpawnDescriptor c = Request(parent->id, {2, 0, 0});
    child = zNPCGenericPool::SpawnFromPool(c, false);
    ASSERT_NE(child, nullptr);
    Tick();
    ASSERT_TRUE(parent->IsActivated());
  }
  const zNPCGenericPool::PerNpcInfo& Info(u64 uid) {
    return *zNPCGenericPool::GetPerNpcInfo(static_cast<unsigned>(zNPCGenericPool::GetPoolNpcIndex(uid)));
  }
  // The manager's frame, then the sleepers' step of the scene update.
  void Frame() {
    Tick();
    zNPCGenericPool::SleepingNpcListUpdate(kDt);
  }
};

TEST_F(NPCPoolTest, SpawnsTakeFreeNPCsWhileTheWorldHasRoom) {
  PoolScene(3);
  ASSERT_EQ(zNPCGenericPool::GetPoolSize(), 3u);
  EXPECT_TRUE(zNPCGenericPool::NPCAvailable());
  // A present NPC is not free even when no one took it.
  unsigned index = 99;
  Find(0x7100)->present = true;
  EXPECT_EQ(zNPCGenericPool::PeekNextInactiveNPC(&index), Find(0x7101));
  EXPECT_EQ(index, 1u);
  Find(0x7100)->present = false;
  zNPCDynamicSpawnDescriptor d = Request(0x5000, {3, 0, 4});
  zNPCGeneric* a = zNPCGenericPool::SpawnFromPool(d, false);
  ASSERT_NE(a, nullptr);
  EXPECT_EQ(a->id, 0x7100u) << "the first free one";
  EXPECT_TRUE(a->present);
  EXPECT_FLOAT_EQ(a->GetPosition().z, 4.0f);
  EXPECT_EQ(Info(0x7100).spawnedBy, 0x5000u);
  EXPECT_EQ(Info(0x7100).oldestAncestor, 0x5000u);
  // A child of that NPC: its ancestor is the spawner.
  zNPCDynamicSpawnDescriptor child = Request(0x7100, {1, 0, 0});
  zNPCGeneric* b = zNPCGenericPool::SpawnFromPool(child, false);
  ASSERT_NE(b, nullptr);
  EXPECT_EQ(zNPCGenericPool::GetSpawnedBy(b->id), 0x7100u);
  EXPECT_EQ(zNPCGenericPool::GetAncestor(b->id), 0x5000u);
  EXPECT_EQ(zNPCGenericPool::GetUsedNpcCount(0x5000), 1u);
  EXPECT_EQ(zNPCGenericPool::GetUsedNpcCount(0x5000, 0x9000), 1u);
  EXPECT_EQ(zNPCGenericPool::GetUsedNpcCount(0x5000, 0x9001), 0u);
  EXPECT_EQ(zNPCGenericPool::GetOffspringNpcCount(0x5000), 2u);
  EXPECT_EQ(zNPCGenericPool::GetOffspringNpcUID(1, 0x5000), b->id);
  EXPECT_EQ(zNPCGenericPool::GetOffspringNpcUID(2, 0x5000), 0u) << "an index equal to the count";
  EXPECT_EQ(zNPCGenericPool::GetUsedNpcCount(0), 0u);
  // A specific NPC already in use: refused, its record unchanged.
  zNPCDynamicSpawnDescriptor again = Request(0x5001, {0, 0, 0});
  again.spawnedNpcId = 0x7100;
  EXPECT_EQ(zNPCGenericPool::SpawnFromPool(again, false), nullptr);
  EXPECT_EQ(Info(0x7100).spawnedBy, 0x5000u);
  // 35 activated NPCs fill the world.
  gNPCManager.numActive = zNPCGenericPool::MAX_POPULATION;
  EXPECT_FALSE(zNPCGenericPool::NPCAvailable()) << "a pooled NPC is free, the world is full";
  gNPCManager.numActive = 0;
  EXPECT_TRUE(zNPCGenericPool::NPCAvailable());
  // Back to the pool: the record is cleared; a death clears the links to it.
  zNPCGenericPool::ReturnToPoolFixupDead(0x7100);
  EXPECT_EQ(Info(b->id).spawnedBy, 0u);
  zNPCGenericPool::ReturnToPool(a);
  EXPECT_FALSE(Info(0x7100).inUse);
}

TEST_F(NPCPoolTest, ASleeperKeepsItsChildrensLinksAndWakesInAnotherBody) {
  PoolScene(3);
  zNPCGeneric *parent = nullptr, *child = nullptr;
  ASSERT_NO_FATAL_FAILURE(ParentAndChild({3, 0, 0}, parent, child));
  // The parent walks out of range alive: it sleeps; its child's link turns
  // into the sleeper's instance number.
  parent->GetMat()->pos = xVec3{50, 0, 0};
  Tick();
  EXPECT_FALSE(parent->IsActivated());
  ASSERT_EQ(zNPCGenericPool::SleepingCount(), 1u);
  const zNPCGenericPool::SleepingNpcStruct& s = zNPCGenericPool::Sleeping(0);
  EXPECT_EQ(s.instance, 1u);
  EXPECT_EQ(s.spawnedBy, 0x5000u);
  EXPECT_FLOAT_EQ(s.position.x, 50.0f);
  EXPECT_FLOAT_EQ(s.LODCylinderRadius, 10.0f);
  EXPECT_EQ(Info(child->id).spawnedBy, 0u);
  EXPECT_EQ(Info(child->id).spawnedBySleep, 1u);
  EXPECT_FALSE(Info(parent->id).inUse) << "its body went back";
  // Out of range it stays asleep.
  Tick();
  EXPECT_EQ(zNPCGenericPool::SleepingCount(), 1u);
  zNPCGenericPool::Bind(nullptr);
  EXPECT_EQ(zNPCGenericPool::SleepingCount(), 0u) << "a new binding forgets the sleepers";
}

TEST_F(NPCPoolTest, WakingPutsTheSleeperBackWithItsVariables) {
  PoolScene(2);
  zNPCDynamicSpawnDescriptor d = Request(0x5000, {3, 0, 0});
  zNPCGeneric* parent = zNPCGenericPool::SpawnFromPool(d, false);
  zNPCDynamicSpawnDescriptor c = Request(parent->id, {2, 0, 0});
  zNPCGeneric* child = zNPCGenericPool::SpawnFromPool(c, false);
  ASSERT_TRUE(parent && child);
  Tick();
  parent->GetBTClient()->blackboard.SetLODPersistent(NPC_VAR_THREAT_RATING, true);
  parent->GetBTClient()->blackboard.Write<float>(NPC_VAR_THREAT_RATING, 4.5f);
  parent->GetMat()->pos = xVec3{50, 0, 0};
  Tick();
  ASSERT_EQ(zNPCGenericPool::SleepingCount(), 1u);
  // Its place comes back into range (the child follows the viewer): the
  // next frame wakes it.
  zViewportGetCamera(0)->mat.pos = xVec3{48, 0, 0};
  child->GetMat()->pos = xVec3{47, 0, 0};
  Frame();
  EXPECT_EQ(zNPCGenericPool::SleepingCount(), 0u);
  zNPCGeneric* woken = Find(0x7100);  // the first free body
  ASSERT_TRUE(woken->present);
  EXPECT_FLOAT_EQ(woken->GetPosition().x, 50.0f);
  EXPECT_EQ(Info(woken->id).spawnedBy, 0x5000u);
  EXPECT_EQ(Info(child->id).spawnedBy, woken->id) << "the child's link names the new body";
  EXPECT_EQ(Info(child->id).spawnedBySleep, 0u);
  float kept = 0.0f;
  ASSERT_NE(woken->GetBTClient(), nullptr);
  woken->GetBTClient()->blackboard.Read(NPC_VAR_THREAT_RATING, kept);
  EXPECT_FLOAT_EQ(kept, 4.5f) << "its LOD-persistent variable came back";
}

// A pooled NPC gives its model back each time it goes back to the pool:
// spawning it and sending it back again and again takes no more memory.
TEST_F(NPCPoolTest, ANPCGoingBackToThePoolGivesItsModelBack) {
  PoolScene(1);
  auto cycle = [&] {
    zNPCDynamicSpawnDescriptor d = Request(0x5000, {1, 0, 0});
    zNPCGeneric* npc = zNPCGenericPool::SpawnFromPool(d, false);
    ASSERT_NE(npc, nullptr);
    ASSERT_NE(npc->Model(), nullptr);
    Tick();
    ASSERT_TRUE(npc->IsActivated());
    npc->BaseDeactivate(false, true);
    EXPECT_FALSE(Info(npc->id).inUse) << "back in the pool";
    EXPECT_EQ(npc->Model(), nullptr);
  };
  auto heapFree = [] { return Memory::GetPhysicalMemoryFreeMax(0) + Memory::GetPhysicalMemoryFreeMax(1); };
  cycle();
  const int free = heapFree();
  for (int i = 0; i < 3; ++i) cycle();
  EXPECT_EQ(heapFree(), free);
}

// A pooled NPC that its pool takes back leaves the world until its next
// spawn: the sound of its animation state and its voice-over line stop
// instead of playing on where it was (at the world's origin once its model
// has gone), its queue is emptied, and the frames after leave it silent.
TEST_F(NPCPoolTest, ANPCGoingBackToThePoolStopsTheSoundsThatFollowIt) {
  PoolScene(1);
  Tools::SoundProjectRecipe project;
  project.name = "NPCs";
  const int g = project.AddGroup("npc");
  project.AddEvent({.name = "hum", .group = g, .threeD = true, .oneShot = false, .maxPlaybacks = 2, .lengthMs = 1000,
                    .maxDistance = 50.0f});
  project.AddEvent({.name = "line", .group = g, .threeD = true, .maxPlaybacks = 2, .lengthMs = 60000,
                    .maxDistance = 50.0f});
  TestSupport::SoundStage sound;
  sound.Start(project);
  zSoundFXMultiple* hum = TestSupport::PlaceMultipleSound(*this, 0x5000, {0, 0}, "NPCs.fdp");
  zSoundFXMultiple* line = TestSupport::PlaceMultipleSound(*this, 0x5001, {0, 1}, "NPCs.fdp");
  ASSERT_NE(hum, nullptr);
  ASSERT_NE(line, nullptr);
  zSoundAsset_Fix();
  zSoundRegisterServices();  // as the game's start-up does

  zNPCDynamicSpawnDescriptor d = Request(0x5100, {4, 0, 2});
  zNPCGeneric* npc = zNPCGenericPool::SpawnFromPool(d, false);
  ASSERT_NE(npc, nullptr);
  Tick();
  ASSERT_TRUE(npc->IsActivated());
  const u64 id = npc->id;
  xAnimSendSoundEvent(npc, 0x5000, eSendEvent_Play);  // a state entered
  npc->voQueue.AddEntry(7, line, 1, 0.0f, false);
  ASSERT_TRUE(hum->IsPlaying(id));
  ASSERT_TRUE(line->IsPlaying(id));
  ASSERT_TRUE(npc->voQueue.IsPlayingVO(7));

  npc->BaseDeactivate(false, true);
  ASSERT_FALSE(Info(id).inUse) << "back in the pool";
  EXPECT_FALSE(hum->IsPlaying(id));
  EXPECT_FALSE(line->IsPlaying(id));
  EXPECT_EQ(hum->zsam.GetEvent(id), nullptr);
  EXPECT_FALSE(npc->voQueue.IsPlaying());
  for (int i = 0; i < 3; ++i) {
    Frame();
    GlobalGetSoundModule().Update(2);
  }
  EXPECT_FALSE(hum->IsPlaying(id));

  // Spawned again, it speaks for itself once more.
  zNPCDynamicSpawnDescriptor again = Request(0x5100, {1, 0, 1});
  ASSERT_EQ(zNPCGenericPool::SpawnFromPool(again, false), npc);
  npc->voQueue.AddEntry(8, line, 1, 0.0f, false);
  EXPECT_TRUE(line->IsPlaying(id));
  npc->voQueue.Reset();
  npc->BaseDeactivate(false, true);
  xAnimSetSoundObjects(nullptr);
  xJQEntitySetLeavesHook(nullptr);
  for (zSoundFXMultiple* s : {hum, line}) s->SceneExit();  // their events stop while the sound stage still runs
}

// A pooled NPC's spawner is the one the pool recorded: it hears of the
// NPC's spawn with the count of its NPCs in use, of a defeat with one fewer,
// and of a death; an NPC the pool took for no one tells nobody.
TEST_F(NPCPoolTest, APooledNPCTellsTheSpawnerThePoolRecordedWithItsCountInUse) {
  constexpr u64 kSpawner = 0x5000;
  handles.push_back(Insert(kSpawner, TestSupport::ProbeObject::kTypeHash, TestSupport::ProbeBlob(kSpawner, 1, {})));
  PoolScene(3);
  auto& log = TestSupport::ProbeObject::log;
  // (sender, count or -1 without one) of each delivery of the event to the spawner.
  auto told = [&](u32 event) {
    std::vector<std::pair<u64, int>> out;
    for (const auto& d : log)
      if (d.to == kSpawner && d.event == event)
        out.push_back({d.from, d.param.size() == 2 ? (d.param[0] << 8) | d.param[1] : -1});
    return out;
  };
  using Told = std::vector<std::pair<u64, int>>;
  log.clear();
  zNPCGeneric* npcs[2] = {};
  for (float x : {1.0f, 2.0f}) {
    zNPCDynamicSpawnDescriptor d = Request(kSpawner, {x, 0, 0});
    d.spawned = false;  // its first activation is its spawn
    npcs[x > 1.5f] = zNPCGenericPool::SpawnFromPool(d, false);
  }
  zNPCGeneric* a = npcs[0];
  zNPCGeneric* b = npcs[1];
  ASSERT_TRUE(a && b);
  EXPECT_EQ(told(eNPCEvent_NPCSpawnerNPCSpawned), (Told{{a->id, -1}, {b->id, -1}}));
  EXPECT_EQ(told(eNPCEvent_NPCSpawnerActiveCount), (Told{{a->id, 1}, {b->id, 2}}));

  log.clear();
  zEntEvent(a, eNPCEvent_NPCDefeated);
  EXPECT_EQ(told(eNPCEvent_NPCSpawnerNPCDefeated), (Told{{a->id, -1}}));
  EXPECT_EQ(told(eNPCEvent_NPCSpawnerActiveCount), (Told{{a->id, 1}})) << "one fewer of two";
  zEntEvent(b, eNPCEvent_Kill);
  EXPECT_EQ(told(eNPCEvent_NPCSpawnerNPCKilled), (Told{{b->id, -1}}));

  log.clear();
  zNPCDynamicSpawnDescriptor none = Request(0, {3, 0, 0});
  none.spawned = false;
  zNPCGeneric* c = zNPCGenericPool::SpawnFromPool(none, false);
  ASSERT_NE(c, nullptr);
  zEntEvent(c, eNPCEvent_Kill);
  EXPECT_EQ(TestSupport::ProbeTrace(), "") << "no spawner recorded";
}

// Deactivated, a pooled NPC goes back to the pool with its template; when it
// died, the links of the NPCs it spawned are cleared.
TEST_F(NPCPoolTest, ADeactivatedPooledNPCGoesBackAndADeadOneTakesItsChildrensLinksAlong) {
  PoolScene(3);
  for (bool alive : {true, false}) {
    SCOPED_TRACE(alive ? "alive" : "dead");
    zNPCGeneric *parent = nullptr, *child = nullptr;
    ASSERT_NO_FATAL_FAILURE(ParentAndChild({1, 0, 0}, parent, child));
    const u64 parentId = parent->id;
    if (!alive) parent->KillAndRemove(true, true, false);
    parent->BaseDeactivate(false, true);
    EXPECT_FALSE(Info(parentId).inUse) << "back in the pool";
    EXPECT_EQ(parent->GetNPCTemplate(), nullptr) << "a pooled NPC gives its template back";
    EXPECT_EQ(Info(child->id).spawnedBy, alive ? parentId : 0u);
    EXPECT_EQ(Info(child->id).oldestAncestor, 0x5000u) << "the spawner at the chain's top stays";
    child->BaseDeactivate(false, true);
    EXPECT_FALSE(Info(child->id).inUse);
  }
}

TEST(NPCPool, TheInstanceCounterSkipsZeroAndAFullListRecordsNoMore) {
  zNPCGenericPool::Bind(nullptr);
  zNPCBase npc(nullptr);
  World::xJQModel model;
  xMat4x3Identity(&model.Mat);
  npc.jqModel.data = &model;
  zNPCGenericPool::sSleepingNpcInstance = 0xFFFFFFFFu;
  zNPCGenericPool::SleepingNpcListAddNpc(&npc);
  EXPECT_EQ(zNPCGenericPool::sSleepingNpcInstance, 1u);
  EXPECT_EQ(zNPCGenericPool::Sleeping(0).instance, 0xFFFFFFFFu);
  for (u32 i = 1; i < zNPCGenericPool::kMaxSleeping + 5; ++i) zNPCGenericPool::SleepingNpcListAddNpc(&npc);
  EXPECT_EQ(zNPCGenericPool::SleepingCount(), zNPCGenericPool::kMaxSleeping);
  EXPECT_EQ(zNPCGenericPool::GetSleepingNpcIndex(zNPCGenericPool::kMaxSleeping + 2), -1) << "not recorded";
  EXPECT_FALSE(zNPCGenericPool::SleepingNpcListRemoveNpc(0)) << "no pool: it stays asleep";
  EXPECT_EQ(zNPCGenericPool::SleepingCount(), zNPCGenericPool::kMaxSleeping);
  zNPCGenericPool::SleepingNpcListRemoveNpcsFromSpawner(0);
  EXPECT_EQ(zNPCGenericPool::SleepingCount(), 0u) << "all were spawned by none";
  zNPCGenericPool::SleepingNpcListClear();
  EXPECT_EQ(zNPCGenericPool::sSleepingNpcInstance, 1u);
  npc.jqModel.data = nullptr;
}

TEST(NPCInfoNode, APathInfoNodeKeepsTheLastNonZeroWord) {
  zNPCInfoNodePathInfo node;
  EXPECT_EQ(node.infoNodeType, eNPCInfoNodeType_PathInfo);
  node.Update(0.1f);
  EXPECT_EQ(node.saved, 0u) << "nothing watched";
  u32 word = 7;
  node.watched = &word;
  node.Update(0.1f);
  EXPECT_EQ(node.saved, 7u);
  word = 0;
  node.Update(0.1f);
  EXPECT_EQ(node.saved, 7u) << "a zero word is not copied";
}

TEST(NPCUpdateLOD, CheckLODTurnsTheDecisionIntoWhatTheManagerDoes) {
  struct Case {
    bool activated, paused, needActive, alive;
    u8 result;
    bool deactivate, activate, pause, resume, update;
  };
  // Outside a cinematic nothing needs a pause.
  const Case cases[] = {
      {true, false, true, true, 0, false, false, false, false, false},   // keep updating
      {false, false, false, true, 1, false, false, false, false, false},  // keep resting
      {false, false, true, true, 2, false, true, false, false, true},    // activate and update
      {true, false, false, true, 2, true, false, false, false, false},   // deactivate
      {false, false, true, false, 2, false, false, false, false, false},  // dead: nothing to start
      {false, true, true, true, 2, false, true, false, true, true},      // paused and off: all three
      {false, true, true, false, 1, false, false, false, false, false},  // paused, off and dead
      {true, true, true, true, 2, false, false, false, true, true},      // resume
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.activated << c.paused << c.needActive << c.alive);
    zNPCBase npc(nullptr);
    npc.activated = c.activated;
    npc.paused = c.paused;
    npc.alive = c.alive;
    zNPCUpdateLOD lod;
    lod.owner = &npc;
    lod.npcNeedsToBeActivated = c.needActive;
    const zNPCUpdateLODResult r = lod.CheckLOD();
    EXPECT_EQ(r.result, c.result);
    EXPECT_EQ(r.callDeactivate, c.deactivate);
    EXPECT_EQ(r.callActivate, c.activate);
    EXPECT_EQ(r.callPause, c.pause);
    EXPECT_EQ(r.callResume, c.resume);
    EXPECT_EQ(r.callUpdate, c.update);
  }
  zNPCUpdateLOD none;
  none.owner = nullptr;
  EXPECT_EQ(none.CheckLOD().result, 1);
}

TEST(NPCUpdateLOD, TheCylinderScalesAndTheTopDownCameraHasItsOwn) {
  Vuva::NPCAsset asset{};
  asset.LODType = 1;
  asset.LODCylinder.Radius = 10.0f;
  asset.LODCylinder.HeightUp = 0.0f;
  asset.LODCylinder.HeightDown = 1.0f;
  asset.LODTypeTopDown = 0;
  zNPCUpdateLOD lod;
  lod.Reset(nullptr, &asset);
  const xVec3 npc{0, 0, 0};
  EXPECT_TRUE(lod.IsInsideUpdateRange(npc, xVec3{6, 0, 8}, 1.0f)) << "on the rim";
  EXPECT_FALSE(lod.IsInsideUpdateRange(npc, xVec3{6, 0, 8.5f}, 1.0f));
  EXPECT_TRUE(lod.IsInsideUpdateRange(npc, xVec3{6, 0, 8.5f}, 1.15f));
  EXPECT_FALSE(lod.IsInsideUpdateRange(npc, xVec3{0, 1, 0}, 1.0f)) << "a viewer 1 above, HeightUp 0";
  EXPECT_TRUE(lod.IsInsideUpdateRange(npc, xVec3{0, -1, 0}, 1.0f));
  globals.isCameraTopDown = true;
  EXPECT_EQ(lod.GetLODType(), 0u);
  EXPECT_TRUE(lod.IsInsideUpdateRange(npc, xVec3{500, 9, 0}, 1.0f)) << "top-down: always";
  globals.isCameraTopDown = false;
}

// --- The demo -------------------------------------------------------------------------------

TEST_F(GenericNPCTest, AnNPCFromToolWrittenAssetsRunsItsTreeAndWalksASegment) {
  Tree();
  Template({.uid = 0x9000, .behaviorSet = kSet});
  NPC(0x7000, 0x9000, {2, 0, 1});
  Start();
  zNPCGeneric* npc = Find(0x7000);
  ASSERT_NE(npc, nullptr);
  std::vector<xVec3> walk;
  ASSERT_NE(zBTDepot::FindTree(kTree), nullptr) << "the scene built the NPC's tree";
  for (int f = 0; f < 300 && !WalkSegmentAction::completed; ++f) {
    Tick();
    walk.push_back(npc->GetPosition());
  }
  ASSERT_TRUE(npc->IsActivated());
  EXPECT_GT(WalkSegmentAction::frames, 30) << "the tree ran the action frame after frame";
  EXPECT_EQ(WalkSegmentAction::frames, static_cast<int>(walk.size())) << "once per frame";
  // Along the segment, steadily, to its end.
  for (size_t i = 1; i < walk.size(); ++i) {
    EXPECT_GE(walk[i].x, walk[i - 1].x - 1e-5f);
    EXPECT_NEAR(walk[i].z, 1.0f, 1e-3f);
  }
  EXPECT_NEAR(npc->GetPosition().x, 8.0f, 0.1f);
  EXPECT_GT(npc->GetHeading().x, 0.9f) << "facing the way it walks";
  // The walk took about 6 m at 3 m/s.
  EXPECT_LT(walk.size(), 200u);
}

// The trainer as a disc description declares it: the NPC and its template
// as records, the character asset as raw bytes naming its model.
TEST_F(GenericNPCTest, ATrainerDeclaredInADiscDescriptionRunsItsTree) {
  Tree();
  const std::string text = R"(
pack packs/studio.pak
domain jorv/studio uid 0x0000000500000001
parcel P
table
blob 0x9000 NPCTemplate flags 1 record ChrAssetID=0x8100 BehaviorSet=0x8300
blob 0x7000 NPCGeneric flags 1 record NPCTemplate=0x9000 EnemyFlags=1
)";
  Tools::DiscRecipe disc;
  std::string error;
  ASSERT_TRUE(Tools::ParseDiscDescription(text, "content/disc.txt", disc, &error)) << error;
  ASSERT_EQ(disc.packs.size(), 1u);
  for (const Tools::BlobRecipe& b : disc.packs[0].domains[0].sections[0].parcel.pieces[0].blobs)
    handles.push_back(Insert(b.uid, b.wmlTypeID, b.bytes));
  zNPCGeneric* trainer = StartAndFind(0x7000);
  ASSERT_NE(trainer, nullptr);
  EXPECT_TRUE(trainer->IsActivated());
  Tick(3);
  EXPECT_EQ(WalkSegmentAction::frames, 4) << "its tree runs once a frame, from its first";
  EXPECT_GT(trainer->GetPosition().x, 0.0f);
}

// --- The pool across scenes and frames ----------------------------------------------------------

// Each scene set-up binds the pool afresh to that scene's group: a later
// scene with a group of its own (under the same name) spawns from it, with
// none of the first scene's records.
TEST_F(NPCPoolTest, EachSetUpBindsThePoolAfreshToTheCurrentScenesGroup) {
  PoolScene(2);
  ASSERT_EQ(zNPCGenericPool::GetPoolSize(), 2u);
  zNPCDynamicSpawnDescriptor first = Request(0x5000, {1, 0, 0});
  ASSERT_NE(zNPCGenericPool::SpawnFromPool(first, false), nullptr);
  gNPCManager.SceneExit();
  zSceneExit(0);
  // The next scene: one pooled NPC in a group of its own.
  constexpr u64 kSecondGroup = 0x6101;
  handles.clear();
  NPC(0x7180, 0, {0, 0, 0}, 10.0f);
  TestSupport::RecordBytes uids;
  uids.U64(0x7180);
  Tools::SchemaWriter w(Vuva::kGroupRecord);
  auto root = w.Root();
  TestSupport::WriteBase(root.Embed("base"), kSecondGroup, xStrHash("Group"), eBaseFlag_Enabled);
  root.Set("maxDynamicSize", static_cast<s16>(-1));
  root.FollowData("items", uids.bytes);
  TestSupport::WriteLinks(w, root.Embed("EventLinksNew"), {});
  handles.push_back(Insert(kSecondGroup, xStrHash("Group"), w.Finish()));
  handles.push_back(PoolName(0x62FF, kSecondGroup));
  assets.AddPack(SceneTest::LV02, "LV02", handles);
  ASSERT_TRUE(InitScene(SceneTest::LV02, "jorv/levels/lv02"));
  gNPCManager.SceneSetup();
  zNPCGenericPool::OneTimeInit();
  ASSERT_EQ(zNPCGenericPool::GetPoolSize(), 1u);
  zNPCDynamicSpawnDescriptor d = Request(0x5000, {1, 0, 0});
  zNPCGeneric* npc = zNPCGenericPool::SpawnFromPool(d, false);
  ASSERT_NE(npc, nullptr);
  EXPECT_EQ(npc->id, 0x7180u) << "from the second scene's group";
}

// Sleepers wake from the scene update's step after the triggers, once a
// frame, and not while the game is paused; the NPC manager's own frame no
// longer wakes them.
TEST_F(NPCPoolTest, SleepersWakeFromTheSceneUpdateOnlyAndNotWhilePaused) {
  PoolScene(2);
  zNPCDynamicSpawnDescriptor d = Request(0x5000, {3, 0, 0});
  zNPCGeneric* npc = zNPCGenericPool::SpawnFromPool(d, false);
  ASSERT_NE(npc, nullptr);
  Tick();
  npc->GetMat()->pos = xVec3{50, 0, 0};
  Tick();
  ASSERT_EQ(zNPCGenericPool::SleepingCount(), 1u);
  zViewportGetCamera(0)->mat.pos = xVec3{48, 0, 0};
  Tick();
  EXPECT_EQ(zNPCGenericPool::SleepingCount(), 1u) << "the manager's frame wakes no one";
  zGameStateSwitch(Vuva::eState_Pause_Pause);
  zSceneUpdate(kDt);
  EXPECT_EQ(zNPCGenericPool::SleepingCount(), 1u) << "paused";
  zGameStateSwitch(Vuva::eState_Game_Playing);
  zFrameTraceStart();
  zSceneUpdate(kDt);
  zFrameTraceStop();
  EXPECT_EQ(zNPCGenericPool::SleepingCount(), 0u);
  const std::vector<std::string> trace = TraceNames();
  const auto at = [&](const char* step) { return std::find(trace.begin(), trace.end(), step) - trace.begin(); };
  EXPECT_LT(at("TriggersUpdate"), at("SleepingNPCsUpdate"));
  EXPECT_EQ(std::count(trace.begin(), trace.end(), "SleepingNPCsUpdate"), 1);
}

// --- Spawners ----------------------------------------------------------------------------------

// A scene of pooled NPCs, direction markers and one spawner (uid 0x5000)
// with its rule sets and rules, all written with the tools.
class SpawnerTest : public NPCPoolTest {
 protected:
  static constexpr u64 kSpawner = 0x5000, kProbe = 0x5F00;
  static constexpr u32 kRuleSetHash = 0xFFBCF2F3, kPopulateHash = 0x5C5FC029, kWaveHash = 0xDE387DEC,
                       kQueueHash = 0x503FCED6, kFilterHash = 0x53D39C70, kSpawnerHash = 0x50648743;

  // An event sent to each NPC spawned: its id and parameter record.
  struct SpawnEvent {
    u32 id;
    std::vector<u8> params;
  };
  struct Entry {
    u64 npcTemplate;
    float probability = 1.0f;
    u32 maxActive = 10;
    std::vector<SpawnEvent> events = {};
  };
  struct Point {
    u64 marker;
    u64 filter = 0;
    std::vector<SpawnEvent> events = {};
  };
  static void WriteEvents(Tools::SchemaWriter::Node node, const std::vector<SpawnEvent>& events) {
    if (events.empty()) return;
    auto nodes = node.Point("SpawnedEvents", static_cast<u32>(events.size()));
    for (size_t i = 0; i < events.size(); ++i) nodes[i].SlotData("event", events[i].id, events[i].params);
  }

  void SetUp() override {
    NPCPoolTest::SetUp();
    Template({.uid = 0x9001});
    handles.push_back(Insert(kProbe, TestSupport::ProbeObject::kTypeHash, TestSupport::ProbeBlob(kProbe, 1, {})));
  }
  void Marker(u64 uid, const xVec3& at, u16 flags = eBaseFlag_Enabled) {
    Tools::SchemaWriter w(Vuva::kDirectionRecord);
    auto root = w.Root();
    TestSupport::WriteBase(root.Embed("base"), uid, xStrHash("Direction"), flags);
    root.Set("location", at.x, 0).Set("location", at.y, 1).Set("location", at.z, 2);
    root.Embed("direction").Set("yaw", 0.5f);
    TestSupport::WriteLinks(w, root.Embed("EventLinksNew"), {});
    handles.push_back(Insert(uid, xStrHash("Direction"), w.Finish()));
  }
  void Filter(u64 uid, const std::vector<u64>& templates) {
    Tools::SchemaWriter w(Vuva::kNPCSpawnerSpawnPointFilterRecord);
    auto root = w.Root();
    TestSupport::WriteBase(root.Embed("base"), uid, kFilterHash, eBaseFlag_Enabled);
    TestSupport::RecordBytes list;
    for (u64 t : templates) list.U64(t);
    if (!templates.empty()) root.PointData("NPCs", list.bytes);
    handles.push_back(Insert(uid, kFilterHash, w.Finish()));
  }
  void RuleSet(u64 uid, u64 rule) {
    Tools::SchemaWriter w(Vuva::kNPCSpawnerRuleSetRecord);
    auto root = w.Root();
    TestSupport::WriteBase(root.Embed("base"), uid, kRuleSetHash, eBaseFlag_Enabled);
    root.SetU64("SinglePlayerRule", rule).SetU64("MultiPlayerRule", rule);
    handles.push_back(Insert(uid, kRuleSetHash, w.Finish()));
  }
  // The shared part of a rule: its templates, the alert and its events.
  static void RuleBase(Tools::SchemaWriter::Node rule, u64 uid, u32 hash, const std::vector<Entry>& entries,
                       bool alert, const std::vector<SpawnEvent>& events = {}) {
    TestSupport::WriteBase(rule.Embed("base"), uid, hash, eBaseFlag_Enabled);
    rule.Set("SpawnAlert", alert ? 1 : 0);
    auto nodes = rule.Point("NPCs", static_cast<u32>(entries.size()));
    for (size_t i = 0; i < entries.size(); ++i) {
      nodes[i]
          .SetU64("NPCTemplate", entries[i].npcTemplate)
          .Set("Probability", entries[i].probability)
          .Set("MaxActive", entries[i].maxActive);
      WriteEvents(nodes[i], entries[i].events);
    }
    WriteEvents(rule, events);
  }
  void Populate(u64 uid, const std::vector<Entry>& entries, u32 maxSpawned, u32 maxActive, float delay,
                float delayMax, bool alert = false, const std::vector<SpawnEvent>& events = {}) {
    Tools::SchemaWriter w(Vuva::kNPCSpawnerRulePopulateRecord);
    auto root = w.Root();
    RuleBase(root.Embed("rule"), uid, kPopulateHash, entries, alert, events);
    root.Set("MaxSpawned", maxSpawned).Set("MaxActive", maxActive).Set("SpawnDelay", delay);
    root.Set("SpawnDelayMax", delayMax);
    handles.push_back(Insert(uid, kPopulateHash, w.FinishUnchecked()));  // damaged rules too
  }
  void Wave(u64 uid, const std::vector<Entry>& entries, u32 maxWaves, u32 perWave, u32 minPerWave, float waveDelay,
            float delay) {
    Tools::SchemaWriter w(Vuva::kNPCSpawnerRuleWaveRecord);
    auto root = w.Root();
    RuleBase(root.Embed("rule"), uid, kWaveHash, entries, false);
    root.Set("MaxWaves", maxWaves).Set("NPCsPerWave", perWave).Set("MinNPCsPerWave", minPerWave);
    root.Set("WaveDelay", waveDelay).Set("SpawnDelay", delay);
    handles.push_back(Insert(uid, kWaveHash, w.FinishUnchecked()));  // damaged rules too
  }
  void Queue(u64 uid, const std::vector<Entry>& entries, float delay) {
    Tools::SchemaWriter w(Vuva::kNPCSpawnerRuleQueueRecord);
    auto root = w.Root();
    RuleBase(root.Embed("rule"), uid, kQueueHash, entries, false);
    root.Set("SpawnDelay", delay);
    handles.push_back(Insert(uid, kQueueHash, w.FinishUnchecked()));  // damaged rules too
  }
  // The spawner: cylinder LOD of radius 10 at its points; its milestones
  // passed on to the probe, and the links given.
  void Spawner(const std::vector<Point>& points, std::vector<TestSupport::LinkRecipe> links = {}) {
    Tools::SchemaWriter w(Vuva::kNPCSpawnerRecord);
    auto root = w.Root();
    TestSupport::WriteBase(root.Embed("base"), kSpawner, kSpawnerHash, eBaseFlag_Enabled);
    root.SetU64("SpawnFX", spawnFX);
    auto lod = root.Embed("LODSettings");
    lod.Set("LODType", 1u).Set("LODTypeTopDown", 1u);
    lod.Embed("LODCylinderParams").Set("Radius", 10.0f).Set("HeightUp", 2.0f).Set("HeightDown", 2.0f);
    lod.Embed("LODCylinderParamsTopDown").Set("Radius", 10.0f).Set("HeightUp", 2.0f).Set("HeightDown", 2.0f);
    auto nodes = root.Point("SpawnPoints", static_cast<u32>(points.size()));
    for (size_t i = 0; i < points.size(); ++i) {
      nodes[i].SetU64("SpawnPoint", points[i].marker).SetU64("SpawnFilter", points[i].filter);
      WriteEvents(nodes[i], points[i].events);
    }
    for (u32 e : {zNPCSpawnerEvents::Empty, zNPCSpawnerEvents::WaveSpawned, zNPCSpawnerEvents::WaveDefeated,
                  zNPCSpawnerEvents::Done, zNPCSpawnerEvents::Complete})
      links.emplace_back(e, e, kProbe);
    TestSupport::WriteLinks(w, root.Embed("links"), links);
    handles.push_back(Insert(kSpawner, kSpawnerHash, w.Finish()));
  }
  // n markers in a row along +x from (1, 0, 0), two units apart.
  std::vector<Point> Row(int n) {
    std::vector<Point> out;
    for (int i = 0; i < n; ++i) {
      const u64 uid = 0x5100 + static_cast<u64>(i);
      Marker(uid, {1.0f + 2.0f * static_cast<float>(i), 0, 0});
      out.push_back({uid});
    }
    return out;
  }
  // The scene with a pool of n, the spawner set up by the scene's type hook.
  zNPCSpawner* Start(int poolSize) {
    PoolScene(poolSize);
    zNPCSpawner* s = zNPCSpawner::Of(zSceneFindObject(kSpawner));
    EXPECT_NE(s, nullptr);
    if (s) zSceneRunTypeHook(eSceneTypePhase_SceneSetup, Util::RTTID_NPCSpawner, s, s->GetHandle());
    return s;
  }
  // The scene with rule 0x5200 in rule set 0x5210, points in a row and a
  // pool, the rule set named.
  zNPCSpawner* Run(int points, int poolSize) {
    RuleSet(0x5210, 0x5200);
    Spawner(Row(points));
    zNPCSpawner* s = Start(poolSize);
    if (s) SetRuleSet(s, 0x5210);
    return s;
  }
  static void Send(zNPCSpawner* s, u32 event, const Vuva::EventAny* p = nullptr) {
    Vuva::EventAny copy = p ? *p : Vuva::EventAny();
    zEntEvent(nullptr, s, event, p ? &copy : nullptr);
  }
  static void SetRuleSet(zNPCSpawner* s, u64 ruleSet, u32 kill = 0) {
    Vuva::EventAny p(12);
    p.SetU64(0, ruleSet);
    p.SetU32(8, kill);
    Send(s, zNPCSpawnerEvents::SetRuleSet, &p);
  }
  static u32 Used() { return zNPCGenericPool::GetUsedNpcCount(kSpawner); }
  // How often the probe heard the spawner's milestone.
  static int Heard(u32 event) {
    int n = 0;
    for (const auto& d : TestSupport::ProbeObject::log) n += d.to == kProbe && d.event == event;
    return n;
  }
  u64 spawnFX = 0;  // the spawner's effect
  // The k-th pooled NPC the spawner has out, by pool order.
  static zNPCGeneric* Offspring(unsigned k) {
    return dynamic_cast<zNPCGeneric*>(zSceneFindObject(zNPCGenericPool::GetOffspringNpcUID(k, kSpawner)));
  }
};

// The records of a spawner's scene, written with the tools, load and fix
// up: the spawner's points and LOD, the rule set's rule, the rule's
// templates, the filter's list.
TEST_F(SpawnerTest, TheRecordsWrittenWithTheToolsLoadFixedUp) {
  Filter(0x5300, {0x9001, 0});
  Populate(0x5200, {{0x9000, 2.5f, 3}, {0x9001}}, 7, 3, 1.0f, 0.0f, true);
  RuleSet(0x5210, 0x5200);
  std::vector<Point> points = Row(2);
  points[1].filter = 0x5300;
  Spawner(points);
  zNPCSpawner* s = Start(1);
  ASSERT_NE(s, nullptr);
  ASSERT_EQ(s->SpawnPointCount(), 2u);
  EXPECT_EQ(static_cast<u64>(s->asset->SpawnPoints.data.Get()[1].SpawnFilter), 0x5300u);
  EXPECT_FLOAT_EQ(s->asset->LODSettings.LODCylinderParams.Radius, 10.0f);
  const auto* set = zNPCSpawnerFindRuleSet(0x5210);
  ASSERT_NE(set, nullptr);
  const Vuva::NPCSpawnerRule* rule = nullptr;
  EXPECT_EQ(zNPCSpawnerRuleType(set->SinglePlayerRule, &rule), Util::RTTID_NPCSpawnerRulePopulate);
  ASSERT_NE(rule, nullptr);
  ASSERT_EQ(rule->NPCs.count, 2u);
  EXPECT_FLOAT_EQ(rule->NPCs.data.Get()[0].Probability, 2.5f);
  EXPECT_EQ(static_cast<u32>(rule->NPCs.data.Get()[0].MaxActive), 3u);
  EXPECT_EQ(static_cast<u64>(rule->NPCs.data.Get()[1].NPCTemplate), 0x9001u);
  EXPECT_TRUE(rule->SpawnAlert);
  EXPECT_EQ(static_cast<u32>(reinterpret_cast<const Vuva::NPCSpawnerRulePopulate*>(rule)->MaxSpawned), 7u);
  EXPECT_EQ(zNPCSpawnerFindRuleSet(0x5200), nullptr) << "a rule is no rule set";
}

TEST_F(SpawnerTest, ATemplateAtItsMaxActiveIsNeverPickedEvenWithTheHighestWeight) {
  Populate(0x5200, {{0x9000, 100.0f, 1}, {0x9001, 1.0f, 5}}, 0, 5, 1.0f, 0.0f);
  zNPCSpawner* s = Run(2, 3);
  ASSERT_NE(s->rule, nullptr) << "no rule set yet: the switch is at once";
  int heavy = 0;
  for (int i = 0; i < 50; ++i) heavy += s->PickTemplate() == 0x9000;
  EXPECT_GT(heavy, 40) << "the heavy template wins most draws";
  // One of the heavy template out for this spawner: it is at its MaxActive.
  zNPCDynamicSpawnDescriptor d = Request(kSpawner, {1, 0, 0});
  ASSERT_NE(zNPCGenericPool::SpawnFromPool(d, false), nullptr);
  for (int i = 0; i < 50; ++i) ASSERT_EQ(s->PickTemplate(), 0x9001u);
}

TEST_F(SpawnerTest, ATemplateUsesEachOfItsPointsOnceBeforeEitherIsReused) {
  Populate(0x5200, {{0x9000}}, 0, 10, 1.0f, 0.0f);
  zNPCSpawner* s = Run(2, 6);
  for (int round = 0; round < 2; ++round) {
    SCOPED_TRACE(round);
    zNPCGeneric* a = s->SpawnNPC();
    zNPCGeneric* b = s->SpawnNPC();
    ASSERT_TRUE(a && b);
    EXPECT_NE(a->GetPosition().x, b->GetPosition().x) << "the second takes the other point";
    EXPECT_EQ(s->SpawnNPC(), nullptr) << "both points used: none until the rotation resets";
    s->Update(0.0f);  // the rotation reset
  }
}

// Each spawn is reported with the NPC and the point it stands at; a spawn
// that finds no point reports nothing.
TEST_F(SpawnerTest, EachSpawnIsReportedWithItsNPCAndItsPoint) {
  Populate(0x5200, {{0x9000}}, 0, 10, 1.0f, 0.0f);
  zNPCSpawner* s = Run(2, 6);
  TestSupport::ReportCapture reports;
  for (int k = 0; k < 2; ++k) {
    zNPCGeneric* npc = s->SpawnNPC();
    ASSERT_NE(npc, nullptr);
    // The row's markers stand two units apart from x = 1.
    const u64 marker = 0x5100 + static_cast<u64>((npc->GetPosition().x - 1.0f) / 2.0f + 0.5f);
    char line[96];
    std::snprintf(line, sizeof line, "NPC spawner %016llx: spawned NPC %016llx at %016llx\n",
                  static_cast<unsigned long long>(kSpawner), static_cast<unsigned long long>(npc->id),
                  static_cast<unsigned long long>(marker));
    EXPECT_TRUE(reports.Has(line)) << line << reports.text();
  }
  EXPECT_EQ(s->SpawnNPC(), nullptr) << "both points used";
  const std::string& text = reports.text();
  size_t spawns = 0;
  for (size_t at = text.find("NPC spawner"); at != std::string::npos; at = text.find("NPC spawner", at + 1)) ++spawns;
  EXPECT_EQ(spawns, 2u) << text;
}

// The first pass skips a point with a living, activated NPC closer than a
// unit; the second takes it when it is in range.
TEST_F(SpawnerTest, APointWithAnNPCCloseByIsLeftForTheSecondPass) {
  Populate(0x5200, {{0x9000}}, 0, 10, 1.0f, 0.0f);
  RuleSet(0x5210, 0x5200);
  Spawner(Row(1));  // the point at (1, 0, 0)
  zNPCSpawner* s = Start(2);
  SetRuleSet(s, 0x5210);
  zNPCDynamicSpawnDescriptor d = Request(0x5001, {1.9f, 0, 0});
  zNPCGeneric* npc = zNPCGenericPool::SpawnFromPool(d, false);
  ASSERT_NE(npc, nullptr);
  Tick();
  ASSERT_TRUE(npc->IsActivated());
  // Closer than a unit on either side along x or across it; a unit away or
  // more, also when x alone is near.
  struct Case {
    xVec3 at;
    bool firstPass;
  };
  for (const Case& c : {Case{{1.9f, 0, 0}, false}, Case{{0.1f, 0, 0}, false}, Case{{1.0f, 0.5f, -0.7f}, false},
                        Case{{2.1f, 0, 0}, true}, Case{{2.0f, 0, 0}, true}, Case{{-0.05f, 0, 0}, true},
                        Case{{1.5f, 0, 0.9f}, true}, Case{{1.0f, 0, 1.01f}, true}}) {
    SCOPED_TRACE(testing::Message() << c.at.x << "," << c.at.y << "," << c.at.z);
    npc->GetMat()->pos = c.at;
    std::vector<u32> list;
    EXPECT_EQ(s->BuildPossibleSpawnPointsList(0x9000, &list, true, true), c.firstPass);
    EXPECT_EQ(s->PickSpawnPoint(0x9000), 0x5100u) << "the second pass takes it";
  }
  // Out of every viewer's range (the camera's and the players'), neither
  // pass has it.
  zViewportGetCamera(0)->mat.pos = xVec3{40, 0, 0};
  for (int i = 0; i < zPlayerCount(); ++i)
    if (zNetPlayer* p = zPlayerAt(i); p && p->GetMat()) p->GetMat()->pos = xVec3{40, 0, 0};
  npc->GetMat()->pos = xVec3{1.9f, 0, 0};
  EXPECT_EQ(s->PickSpawnPoint(0x9000), 0u);
}

TEST_F(SpawnerTest, AFilterListingAZeroUidAdmitsEveryTemplate) {
  Filter(0x5300, {0x9001});
  Filter(0x5301, {0x9001, 0});
  Filter(0x5302, {});
  Marker(0x5100, {1, 0, 0});
  Marker(0x5101, {1, 0, 0}, 0);  // disabled
  Populate(0x5200, {{0x9000}}, 0, 10, 1.0f, 0.0f);
  Spawner({{0x5100, 0x5300}, {0x5100, 0x5301}, {0x5100, 0x5302}, {0x5100, 0}, {0x5100, 0x5399}, {0x5101, 0}});
  zNPCSpawner* s = Start(1);
  struct Case {
    u32 point;
    u64 npcTemplate;
    bool admitted;
  };
  const Case cases[] = {
      {0, 0x9000, false}, {0, 0x9001, true},  // listed or not
      {1, 0x9000, true},                      // a zero entry admits all
      {2, 0x9000, true},                      // an empty list
      {3, 0x9000, true},                      // no filter
      {4, 0x9000, true},                      // a filter that is not there
      {5, 0x9001, false},                     // a disabled marker
  };
  for (const Case& c : cases)
    EXPECT_EQ(s->NPCMatchesSpawnPointFilterForSpawnPoint(c.npcTemplate, c.point), c.admitted)
        << "point " << c.point << " template " << std::hex << c.npcTemplate;
}

TEST_F(SpawnerTest, OnOffStopsAndStartsAndASwitchThatKillsTakesEveryOffspringFirst) {
  Populate(0x5200, {{0x9000}}, 0, 2, 0.0f, 0.0f);
  Populate(0x5201, {{0x9001}}, 0, 2, 0.0f, 0.0f);
  RuleSet(0x5210, 0x5200);
  RuleSet(0x5211, 0x5201);
  Spawner(Row(2));
  zNPCSpawner* s = Start(6);
  SetRuleSet(s, 0x5210);
  Vuva::EventAny off(1);
  off.SetU8(0, 1);
  Send(s, zNPCSpawnerEvents::OnOff, &off);
  s->Update(kDt);
  EXPECT_EQ(Used(), 0u) << "off: nothing spawns";
  Vuva::EventAny on(1);
  Send(s, zNPCSpawnerEvents::OnOff, &on);
  s->Update(kDt);
  ASSERT_EQ(Used(), 2u) << "on again";
  EXPECT_EQ(s->GetSpawnedCount(), 2u);
  zNPCGeneric* a = Offspring(0);
  zNPCGeneric* b = Offspring(1);
  ASSERT_TRUE(a && b);
  // A switch without the kill word leaves them; with it, each is killed
  // before the switch.
  SetRuleSet(s, 0x5211);
  EXPECT_TRUE(a->alive && b->alive);
  SetRuleSet(s, 0x5210, 1);
  EXPECT_FALSE(a->alive);
  EXPECT_FALSE(b->alive);
  EXPECT_EQ(s->nextRuleSet, zNPCSpawnerFindRuleSet(0x5210));
}

// The rule's events, then the template entry's, then the point's reach
// each NPC spawned, with their parameters.
TEST_F(SpawnerTest, ASpawnedNPCIsEquippedAndAlertedWhenTheRuleSaysSo) {
  // A template whose behaviour has the alert's variable and two of the
  // test's.
  const u32 kV = xStrHash("SPAWN_V"), kW = xStrHash("SPAWN_W");
  using SetW = Tools::BehaviorSetWriter;
  handles.push_back(Insert(kTree, xStrHash("BehaviorTree"), W(kTree).Action(1, 0, kWalkType, {}).Link(0, 1).Finish()));
  handles.push_back(Insert(kSet, xStrHash("BehaviorSet"),
                           SetW()
                               .Root(kTree)
                               .Variable(Vuva::eBlackboardVariableType_Integer, xStrHash("ALERT_SECONDS"), SetW::Int(0))
                               .Variable(Vuva::eBlackboardVariableType_Integer, kV, SetW::Int(0))
                               .Variable(Vuva::eBlackboardVariableType_Integer, kW, SetW::Int(0))
                               .Finish()));
  Template({.uid = 0x9002, .behaviorSet = kSet});
  // A blackboard write of value to key (set to, an integer).
  auto write = [](u32 key, s32 value) {
    TestSupport::RecordBytes p;
    p.U32(key).U32(1).U32(0).At(16).U32(0).S32(value).At(36);
    return SpawnEvent{eNPCEvent_NPCWriteToBlackboard, p.bytes};
  };
  Populate(0x5200, {{0x9002, 1.0f, 10, {write(kV, 2), write(kW, 2)}}}, 0, 2, 0.0f, 0.0f, true,
           {write(kV, 1), write(kW, 1)});
  RuleSet(0x5210, 0x5200);
  Marker(0x5100, {1, 0, 0});
  Spawner({{0x5100, 0, {write(kV, 3)}}});
  zNPCSpawner* s = Start(2);
  SetRuleSet(s, 0x5210);
  Vuva::EventAny team(4);
  team.SetU32(0, 4);
  Send(s, eNPCEvent_NPCSetTeam, &team);
  zNPCGeneric* npc = s->SpawnNPC();
  ASSERT_NE(npc, nullptr);
  EXPECT_FLOAT_EQ(npc->GetPosition().x, 1.0f) << "at its marker";
  EXPECT_EQ(npc->GetTeam(), static_cast<Teams_MIRB>(4));
  EXPECT_EQ(zNPCGenericPool::GetSpawnedBy(npc->id), kSpawner);
  EXPECT_TRUE(s->PointState(0).picked);
  EXPECT_TRUE(npc->IsActivated());
  EXPECT_EQ(Blackboard(npc, xStrHash("ALERT_SECONDS")), 90);
  EXPECT_EQ(Blackboard(npc, kW), 2) << "the entry's events after the rule's";
  EXPECT_EQ(Blackboard(npc, kV), 3) << "the point's last";
}

// The spawner's effect starts at the point from a pooled effect spawn
// point, which plays out and comes back by itself; without a free one the
// NPC spawns alone.
TEST_F(SpawnerTest, TheSpawnEffectStartsAtThePointFromThePool) {
  TestSupport::PooledEffects pool;
  constexpr u64 kEffect = 0x5F10;
  Tools::SchemaWriter w(Vuva::kFXSpawnRecord);
  auto root = w.Root();
  TestSupport::WriteBase(root.Embed("base"), kEffect, Tools::TypeHash("FXSpawn"), 1);
  root.Embed("Timing").Set("playTime", 0.0f).Set("chance", 1.0f);
  handles.push_back(Insert(kEffect, Tools::TypeHash("FXSpawn"), w.Finish()));
  ASSERT_NE(Activate<FX::zFXSpawnObject>(handles.back()), nullptr);
  spawnFX = kEffect;
  Populate(0x5200, {{0x9000}}, 0, 5, 0.0f, 0.0f);
  zNPCSpawner* s = Run(2, 4);
  ASSERT_NE(s->SpawnNPC(), nullptr);
  ASSERT_EQ(pool.CopiesOf(kEffect), 1u);
  FX::zFXSpawn* copy = nullptr;
  for (u32 i = 0; i < zFXScriptSpawnPtMgr::kSlots && !copy; ++i)
    if (!zFXScriptSpawnPtMgr::SlotSpawner(i)->isFree) copy = zFXScriptSpawnPtMgr::SlotSpawner(i);
  const float x = copy->mBaseTransform.pos.x;
  EXPECT_TRUE(x == 1.0f || x == 3.0f) << "at a point: " << x;
  EXPECT_TRUE(copy->IsSpawnReturnable()) << "given back as it starts";
  pool.Frame(0.1f);
  pool.Frame(0.1f);
  EXPECT_EQ(pool.Lent(), 0u) << "played out and back";

  std::vector<FX::zFXSpawn*> all;
  while (FX::zFXSpawn* t = zFXScriptSpawnPtMgr::GetNewPoolSpawnPoint("other")) all.push_back(t);
  EXPECT_NE(s->SpawnNPC(), nullptr) << "no free effect: the NPC spawns all the same";
  EXPECT_EQ(pool.CopiesOf(kEffect), 0u);
}

// "Kill All Spawned" reaches the offspring and their offspring, and the
// spawner's sleepers are forgotten.
TEST_F(SpawnerTest, KillAllSpawnedReachesEveryOffspringAndForgetsTheSleepers) {
  Populate(0x5200, {{0x9000}}, 0, 2, 0.0f, 0.0f);
  zNPCSpawner* s = Run(2, 5);
  s->Update(kDt);
  ASSERT_EQ(Used(), 2u);
  zNPCGeneric* a = Offspring(0);
  zNPCGeneric* b = Offspring(1);
  zNPCDynamicSpawnDescriptor d = Request(a->id, {2, 0, 0});
  d.spawned = false;
  zNPCGeneric* grandchild = zNPCGenericPool::SpawnFromPool(d, false);
  ASSERT_NE(grandchild, nullptr);
  ASSERT_EQ(zNPCGenericPool::GetOffspringNpcCount(kSpawner), 3u);
  // b walks out of range and sleeps.
  Tick();
  b->GetMat()->pos = xVec3{50, 0, 0};
  Tick();
  ASSERT_EQ(zNPCGenericPool::SleepingCount(), 1u);
  Vuva::EventAny kill(1);
  kill.SetU8(0, 1);
  Send(s, zNPCSpawnerEvents::KillAllSpawned, &kill);
  EXPECT_FALSE(a->alive);
  EXPECT_FALSE(grandchild->alive) << "the offspring's own offspring too";
  EXPECT_EQ(zNPCGenericPool::SleepingCount(), 0u) << "the sleeper is forgotten";
}

// A link that resets the spawner when it spawns takes the logic away in the
// middle of its update: the logic finishes its turn and goes after it.
TEST_F(SpawnerTest, ASpawnersLinksMayResetItWhileItsLogicRuns) {
  Populate(0x5200, {{0x9000}}, 0, 2, 0.0f, 0.0f);
  RuleSet(0x5210, 0x5200);
  Spawner(Row(2), {TestSupport::LinkRecipe(zNPCSpawnerEvents::SpawnPoint, eNPCEvent_Reset, kSpawner)});
  zNPCSpawner* s = Start(4);
  SetRuleSet(s, 0x5210);
  s->Update(kDt);
  EXPECT_EQ(s->logic, nullptr) << "reset by its first spawn";
  EXPECT_EQ(s->rule, nullptr);
  EXPECT_EQ(Used(), 1u) << "the reset ends the turns: no rule, no template";
}

// "NPC Spawner: Set Rule" rebuilds the logic for the rule keeping its
// counts, while the logic may switch.
TEST_F(SpawnerTest, SetRuleRebuildsTheLogicKeepingItsCounts) {
  Populate(0x5200, {{0x9000}}, 4, 2, 0.0f, 0.0f);
  zNPCSpawner* s = Run(2, 5);
  s->Update(kDt);
  ASSERT_EQ(Used(), 2u);
  const zNPCSpawnerLogic* before = s->logic;
  Send(s, zNPCSpawnerEvents::SetRule);
  auto* after = dynamic_cast<zNPCSpawnerLogicPopulate*>(s->logic);
  ASSERT_NE(after, nullptr);
  EXPECT_NE(static_cast<const zNPCSpawnerLogic*>(after), before) << "a new logic";
  EXPECT_EQ(after->npcsSpawned, 2u);
  EXPECT_EQ(after->npcsAlive, 2u);
  EXPECT_EQ(after->GetUnspawnedCount(), 2u);
  EXPECT_EQ(after->State(), zNPCSpawnerLogic::SPAWNED) << "at MaxActive";
}

// An NPC's tree writes the counts of a spawner, named by its uid or by a
// uid variable, and of the NPCs an NPC spawned itself.
TEST_F(SpawnerTest, TreesWriteTheCountsOfASpawnerAndOfAnNPCsOffspring) {
  Populate(0x5200, {{0x9000}}, 5, 2, 0.0f, 0.0f);
  zNPCSpawner* s = Run(2, 6);
  ASSERT_NE(s, nullptr);
  s->Update(kDt);
  ASSERT_EQ(Used(), 2u);
  zNPCGeneric* a = Offspring(0);
  ASSERT_NE(a, nullptr);
  // An NPC of the scene, not of the pool, spawns one, which spawns one more:
  // both count among its offspring, one as its own.
  struct Placed : zNPCGeneric {
    Placed() : zNPCGeneric(nullptr) { id = 0x7700; }
  } placed;
  zNPCDynamicSpawnDescriptor d = Request(placed.id, {2, 0, 0});
  d.spawned = false;
  zNPCGeneric* child = zNPCGenericPool::SpawnFromPool(d, false);
  ASSERT_NE(child, nullptr);
  zNPCDynamicSpawnDescriptor g = Request(child->id, {3, 0, 0});
  g.spawned = false;
  ASSERT_NE(zNPCGenericPool::SpawnFromPool(g, false), nullptr);

  struct Client : zBTClient {
    xBase* GetOwner() override { return nullptr; }
    float CalcDistanceSquareFromPos(const xVec3& p, bool) override { return p.length2(); }
  } client;
  client.blackboard.Init(zBTClient::kBlackboardSize);
  const u32 kCount = xStrHash("TEST_COUNT"), kSpawnerVar = xStrHash("TEST_SPAWNER"),
            kEmpty = xStrHash("TEST_NO_UID");
  client.blackboard.Register<int>(kCount, -1, false, false);
  client.blackboard.Register<Vuva::uid>(kSpawnerVar, Vuva::uid{kSpawner}, false, false);
  client.blackboard.Register<Vuva::uid>(kEmpty, Vuva::uid{}, false, false);
  const auto run = [&](zNPCBTAction& action, const void* record, zNPCBase* npc = nullptr) {
    action.npcBase = npc ? npc : a;
    action.btClient = &client;
    action.actionAsset = reinterpret_cast<const Vuva::ActionBase*>(record);
    client.blackboard.Write<int>(kCount, -1);
    const eTaskState state = action.Update(0.0f);
    int n = -1;
    client.blackboard.Read<int>(kCount, n);
    return std::make_pair(state, n);
  };
  constexpr eTaskState kDone = eTaskState_Complete, kFail = eTaskState_Fail;

  struct InfoCase {
    const char* what;
    u32 type;    // 0: the literal uid, 1: the uid variable's key
    u64 uid;     // or key
    u32 info;    // 0 spawned, 1 unspawned
    u32 destination;
    eTaskState state;
    int written;
  };
  const InfoCase infoCases[] = {
      {"spawned, by uid", 0, kSpawner, 0, kCount, kDone, 2},
      {"unspawned, by uid", 0, kSpawner, 1, kCount, kDone, 3},
      {"spawned, by variable", 1, kSpawnerVar, 0, kCount, kDone, 2},
      {"a variable holding no uid", 1, kEmpty, 0, kCount, kFail, -1},
      {"a variable that is not there", 1, xStrHash("TEST_MISSING"), 0, kCount, kFail, -1},
      {"an object that is no spawner", 0, kProbe, 0, kCount, kFail, -1},
      {"another union type", 2, kSpawner, 0, kCount, kFail, -1},
      {"another info type", 0, kSpawner, 2, kCount, kFail, -1},
      {"no destination", 0, kSpawner, 0, 0, kFail, -1},
  };
  for (const InfoCase& c : infoCases) {
    Vuva::Action_NPC_Write_SpawnerInfo r{};
    r.SpawnerType.type = c.type;
    if (c.type == 1) {
      r.SpawnerType.value[0] = static_cast<u32>(c.uid);
    } else {
      r.SpawnerType.value[0] = static_cast<u32>(c.uid >> 32);
      r.SpawnerType.value[1] = static_cast<u32>(c.uid);
    }
    r.InfoType = c.info;
    r.DestinationVariable = c.destination;
    zNPCBTWriteSpawnerInfoAction info;
    EXPECT_EQ(run(info, &r), std::make_pair(c.state, c.written)) << c.what;
  }

  struct CountCase {
    const char* what;
    zNPCBase* npc;
    bool all;
    int written;
  };
  const CountCase countCases[] = {
      {"the placed NPC's own", &placed, false, 1},
      {"the placed NPC's every offspring", &placed, true, 2},
      {"the child's own", child, false, 1},
      {"the child's line counts as the placed NPC's", child, true, 0},
      {"a pooled NPC that spawned none", a, false, 0},
  };
  for (const CountCase& c : countCases) {
    Vuva::Action_NPC_Write_SpawnedCount r{};
    r.VariableName = kCount;
    r.IncludeAllOffspring = c.all ? 1 : 0;
    zNPCBTWriteSpawnedCountAction count;
    EXPECT_EQ(run(count, &r, c.npc), std::make_pair(kDone, c.written)) << c.what;
  }
  Vuva::Action_NPC_Write_SpawnedCount toNowhere{};
  toNowhere.VariableName = xStrHash("TEST_MISSING");
  zNPCBTWriteSpawnedCountAction count;
  EXPECT_EQ(run(count, &toNowhere).first, kFail) << "not written";
  client.blackboard.Exit();
}

// --- Spawner logics ----------------------------------------------------------------------------

// Populate: a long frame owes several spawns, no more than MaxActive; the
// delays are SpawnDelay when the maximum is not larger.
TEST_F(SpawnerTest, PopulateCatchesUpAfterALongFrameAndKeepsItsDelay) {
  Populate(0x5200, {{0x9000}}, 0, 3, 1.0f, 0.0f);
  Populate(0x5201, {{0x9000}}, 0, 3, 2.0f, 1.0f);
  RuleSet(0x5210, 0x5200);
  RuleSet(0x5211, 0x5201);
  Spawner(Row(3));
  zNPCSpawner* s = Start(6);
  SetRuleSet(s, 0x5210);
  auto* logic = dynamic_cast<zNPCSpawnerLogicPopulate*>(s->logic);
  ASSERT_NE(logic, nullptr);
  logic->spawnTimer = -2.5f;
  s->Update(0.25f);
  EXPECT_EQ(Used(), 3u) << "owed floor(2.5) + 1 = 3";
  EXPECT_FLOAT_EQ(logic->spawnTimer, 0.5f - 0.25f);
  EXPECT_EQ(logic->State(), zNPCSpawnerLogic::SPAWNED) << "at MaxActive";
  // Delays 2 and 1: every delay is 2.
  SetRuleSet(s, 0x5211, 1);
  s->Update(0.0f);
  auto* slow = dynamic_cast<zNPCSpawnerLogicPopulate*>(s->logic);
  ASSERT_NE(slow, nullptr);
  for (int i = 0; i < 20; ++i) ASSERT_FLOAT_EQ(slow->NextDelay(), 2.0f);
}

TEST_F(SpawnerTest, AWaveIsBeatenAtItsMinimumAndTheNextCountsItsSurvivors) {
  Wave(0x5200, {{0x9000}}, 2, 4, 1, 1.0f, 0.0f);
  zNPCSpawner* s = Run(4, 8);
  auto* logic = dynamic_cast<zNPCSpawnerLogicWave*>(s->logic);
  ASSERT_NE(logic, nullptr);
  s->Update(kDt);
  ASSERT_EQ(Used(), 4u);
  EXPECT_EQ(Heard(zNPCSpawnerEvents::WaveSpawned), 1);
  std::vector<zNPCGeneric*> wave;
  for (unsigned k = 0; k < 4; ++k) wave.push_back(Offspring(k));
  for (int dead = 0; dead < 3; ++dead) {
    EXPECT_EQ(Heard(zNPCSpawnerEvents::WaveDefeated), 0) << dead << " dead";
    zEntEvent(wave[static_cast<size_t>(dead)], eNPCEvent_Kill);
  }
  EXPECT_EQ(Heard(zNPCSpawnerEvents::WaveDefeated), 1) << "the third death leaves the minimum";
  EXPECT_EQ(logic->State(), zNPCSpawnerLogic::WAITING);
  // After the wave delay the next wave brings the survivor's wave to four.
  s->Update(1.0f);
  s->Update(kDt);
  EXPECT_EQ(logic->State(), zNPCSpawnerLogic::SPAWNING);
  EXPECT_EQ(Heard(zNPCSpawnerEvents::Empty), 0);
  s->Update(kDt);
  EXPECT_EQ(logic->wavesSpawned, 2u);
  EXPECT_EQ(logic->GetSpawnedCount(), 4u) << "one survivor and three new";
  EXPECT_EQ(Heard(zNPCSpawnerEvents::Empty), 1) << "MaxWaves 2: the second wave's last NPC empties it";
  EXPECT_EQ(logic->State(), zNPCSpawnerLogic::EMPTY);
}

TEST_F(SpawnerTest, AQueueSpawnsWhatWasQueuedOneDelayApart) {
  Queue(0x5200, {{0x9000}}, 1.0f);
  zNPCSpawner* s = Run(3, 5);
  Vuva::EventAny three(2);
  three.SetS16(0, 3);
  Send(s, zNPCSpawnerEvents::QueueIncrement, &three);
  std::vector<u32> used;
  for (int i = 0; i < 8; ++i) {
    s->Update(0.5f);
    used.push_back(Used());
  }
  // The first update starts spawning; then one every two half seconds.
  EXPECT_EQ(used, (std::vector<u32>{0, 1, 1, 2, 2, 3, 3, 3}));
  EXPECT_EQ(s->GetUnspawnedCount(), 0u);
}

// A delay so short that one frame owes more spawns than any count still
// spawns what is queued, no more: what is owed is compared before it is
// made a count.
TEST_F(SpawnerTest, AVeryShortDelaySpawnsTheWholeQueueAtOnce) {
  Queue(0x5200, {{0x9000}}, 1e-30f);
  zNPCSpawner* s = Run(3, 5);
  Vuva::EventAny three(2);
  three.SetS16(0, 3);
  Send(s, zNPCSpawnerEvents::QueueIncrement, &three);
  for (int i = 0; i < 3; ++i) s->Update(0.5f);
  EXPECT_EQ(Used(), 3u);
  EXPECT_EQ(s->GetUnspawnedCount(), 0u);
}

// A rule's delays are seconds: one that is not a number, endless or below 0
// is refused at load, with a report naming the rule and the field, and the
// spawner finds no rule under its uid.
TEST_F(SpawnerTest, ARuleWithADelayNotANumberEndlessOrBelowZeroIsRefusedAtLoad) {
  constexpr float inf = std::numeric_limits<float>::infinity(), nan = std::numeric_limits<float>::quiet_NaN();
  const struct {
    const char* what;
    std::function<void(u64)> write;
    const char* report;
  } cases[] = {
      {"populate delay endless", [this](u64 u) { Populate(u, {{0x9000}}, 0, 3, inf, 0.0f); },
       "NPCSpawnerRulePopulate.SpawnDelay"},
      {"populate longest delay not a number", [this](u64 u) { Populate(u, {{0x9000}}, 0, 3, 1.0f, nan); },
       "NPCSpawnerRulePopulate.SpawnDelayMax"},
      {"wave delay below 0", [this](u64 u) { Wave(u, {{0x9000}}, 2, 4, 1, -1.0f, 0.0f); },
       "NPCSpawnerRuleWave.WaveDelay"},
      {"wave spawn delay endless", [this](u64 u) { Wave(u, {{0x9000}}, 2, 4, 1, 1.0f, -inf); },
       "NPCSpawnerRuleWave.SpawnDelay"},
      {"queue delay endless", [this](u64 u) { Queue(u, {{0x9000}}, inf); },
       "NPCSpawnerRuleQueue.SpawnDelay"},
  };
  u64 uid = 0x5200;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    TestSupport::ReportCapture reports;
    c.write(uid);
    ASSERT_FALSE(handles.empty());
    EXPECT_EQ(handles.back()->typeID, 0u) << "refused";
    EXPECT_TRUE(reports.Has(c.report)) << reports.text();
    EXPECT_TRUE(reports.Has("a number out of range")) << reports.text();
    EXPECT_EQ(zNPCSpawnerRuleType(uid, nullptr), 0u) << "no rule under its uid";
    ++uid;
  }
}

// A death or a defeat the logic never saw spawn leaves its counts at 0.
TEST_F(SpawnerTest, AStrayDeathLeavesTheCountsOfEveryLogicAtZero) {
  Populate(0x5200, {{0x9000}}, 0, 3, 1.0f, 0.0f);
  Wave(0x5201, {{0x9000}}, 0, 3, 1, 1.0f, 1.0f);
  Queue(0x5202, {{0x9000}}, 1.0f);
  for (u64 r : {0x5200u, 0x5201u, 0x5202u}) RuleSet(r + 0x10, r);
  Spawner(Row(1));
  zNPCSpawner* s = Start(1);
  for (u64 set : {0x5210u, 0x5211u, 0x5212u}) {
    SCOPED_TRACE(set);
    s->Reset();
    SetRuleSet(s, set);
    ASSERT_NE(s->logic, nullptr);
    Send(s, eNPCEvent_NPCSpawnerNPCKilled);
    Send(s, eNPCEvent_NPCSpawnerNPCDefeated);
    EXPECT_EQ(s->GetSpawnedCount(), 0u);
    u32 aliveCount = 0xFFFFu;
    if (auto* p = dynamic_cast<zNPCSpawnerLogicPopulate*>(s->logic)) aliveCount = p->npcsAlive;
    if (auto* w = dynamic_cast<zNPCSpawnerLogicWave*>(s->logic)) aliveCount = w->npcsAlive;
    if (auto* q = dynamic_cast<zNPCSpawnerLogicQueue*>(s->logic)) aliveCount = q->npcsAlive;
    EXPECT_EQ(aliveCount, 0u);
  }
}

// --- The spawner demo --------------------------------------------------------------------------

// A scene written with the tools: a pool group of four, two markers far
// apart, and a spawner whose scene-start link names a populate rule (two
// alive, half a second apart). Two viewers, one at each marker. Frames run
// as the game runs them: the NPC manager, then the scene update. The
// spawner brings its NPCs up to two; the second viewer walks away and its
// NPC sleeps; it comes back and the NPC wakes, in a free body, with its
// LOD-persistent variable; one killed is replaced after the delay.
TEST_F(SpawnerTest, DemoASpawnerKeepsItsNPCsUpThroughSleepAndDeath) {
  Populate(0x5200, {{0x9000}}, 0, 2, 0.5f, 0.0f);
  RuleSet(0x5210, 0x5200);
  Marker(0x5100, {1, 0, 0});
  Marker(0x5101, {30, 0, 0});
  TestSupport::RecordBytes ruleSet;
  ruleSet.U64(0x5210).U32(0);
  Spawner({{0x5100}, {0x5101}},
          {TestSupport::LinkRecipe(zSceneEvent::SceneBegin, zNPCSpawnerEvents::SetRuleSet, kSpawner).Send(ruleSet)});
  zNPCSpawner* s = Start(4);
  zViewportSetSplitScreenMode(2, zViewportGetActiveOrientation());
  zViewportGetCamera(0)->mat.pos = xVec3{0, 0, 0};
  zViewportGetCamera(1)->mat.pos = xVec3{30, 0, 0};
  zGameStateSwitch(Vuva::eState_Game_Playing);
  zSceneSendEventToAll(zSceneEvent::SceneBegin, FE_YES);
  ASSERT_NE(dynamic_cast<zNPCSpawnerLogicPopulate*>(s->logic), nullptr) << "the scene's start named the rule";
  auto frames = [&](int n) {
    for (int i = 0; i < n; ++i) {
      Tick();
      zSceneUpdate(kDt);
    }
  };
  // Alive offspring of the spawner, by place.
  auto alive = [&] {
    std::vector<float> xs;
    for (unsigned k = 0; k < zNPCGenericPool::GetOffspringNpcCount(kSpawner); ++k)
      if (zNPCGeneric* npc = Offspring(k); npc && npc->alive) xs.push_back(npc->GetPosition().x);
    std::sort(xs.begin(), xs.end());
    return xs;
  };
  frames(1);
  EXPECT_EQ(alive().size(), 1u) << "one at once, the next after the delay";
  frames(40);
  EXPECT_EQ(alive(), (std::vector<float>{1.0f, 30.0f})) << "up to MaxActive, one at each point";
  frames(40);
  EXPECT_EQ(alive().size(), 2u) << "no more than MaxActive";

  // The second viewer walks away: the far NPC sleeps with its variable.
  zNPCGeneric* far = nullptr;
  for (unsigned k = 0; k < 2; ++k)
    if (Offspring(k)->GetPosition().x > 20.0f) far = Offspring(k);
  ASSERT_NE(far, nullptr);
  ASSERT_NE(far->GetBTClient(), nullptr);
  far->GetBTClient()->blackboard.SetLODPersistent(NPC_VAR_THREAT_RATING, true);
  far->GetBTClient()->blackboard.Write<float>(NPC_VAR_THREAT_RATING, 2.5f);
  const u64 farBody = far->id;
  zViewportGetCamera(1)->mat.pos = xVec3{90, 0, 0};
  frames(2);
  ASSERT_EQ(zNPCGenericPool::SleepingCount(), 1u);
  EXPECT_FALSE(Info(farBody).inUse) << "its body went back to the pool";
  frames(40);
  EXPECT_EQ(alive(), (std::vector<float>{1.0f})) << "a sleeper is not replaced";
  EXPECT_EQ(zNPCGenericPool::SleepingCount(), 1u);

  // Back again: it wakes in the first free body, with its variable.
  zViewportGetCamera(1)->mat.pos = xVec3{30, 0, 0};
  frames(1);
  EXPECT_EQ(zNPCGenericPool::SleepingCount(), 0u);
  EXPECT_EQ(alive(), (std::vector<float>{1.0f, 30.0f}));
  zNPCGeneric* woken = nullptr;
  for (unsigned k = 0; k < 2; ++k)
    if (Offspring(k)->GetPosition().x > 20.0f) woken = Offspring(k);
  ASSERT_NE(woken, nullptr);
  EXPECT_EQ(zNPCGenericPool::GetSpawnedBy(woken->id), kSpawner);
  float kept = 0.0f;
  ASSERT_NE(woken->GetBTClient(), nullptr);
  woken->GetBTClient()->blackboard.Read(NPC_VAR_THREAT_RATING, kept);
  EXPECT_FLOAT_EQ(kept, 2.5f);
  frames(40);
  EXPECT_EQ(alive().size(), 2u) << "the woken NPC counts as it did";

  // One killed: its delay has run since the last spawn, so it is replaced
  // in the next frame, at the free point; its replacement killed at once
  // is replaced only after the delay.
  zNPCGeneric* near = woken == Offspring(0) ? Offspring(1) : Offspring(0);
  zEntEvent(near, eNPCEvent_Kill);
  frames(1);
  EXPECT_EQ(alive(), (std::vector<float>{1.0f, 30.0f})) << "replaced at the free point";
  zNPCGeneric* replacement = nullptr;
  for (unsigned k = 0; k < zNPCGenericPool::GetOffspringNpcCount(kSpawner); ++k)
    if (Offspring(k)->alive && Offspring(k)->GetPosition().x < 20.0f) replacement = Offspring(k);
  ASSERT_NE(replacement, nullptr);
  zEntEvent(replacement, eNPCEvent_Kill);
  frames(1);
  EXPECT_EQ(alive().size(), 1u) << "within the delay";
  frames(40);
  // (At a point of its choice: the first point was used since the points'
  // rotation last went round, so the second pass gives the occupied one.)
  EXPECT_EQ(alive().size(), 2u) << "after it";
}

// A combat NPC from tool-written records: its template names a combat
// record (loaded through its own type-table row) of 20 hit points and a
// character whose animation set holds a standing loop and a "HIT" clip of
// two tenths of a second; links tell a probe when the hit points reach 15
// or less and 5 or less, and when a player killed the NPC. Its tree, for
// ever: when the NPC is not alive, its defeat (without the animation); when
// hit, its hit reaction (which plays "HIT" and is counted when the clip has
// run); else it stands. Hits in the player's name cross the thresholds one
// at a time, each reacted to; the killing one sends "Killed By Player", and
// the tree's own defeat takes the NPC off the scene.
TEST_F(GenericNPCTest, ACombatNPCHitInThePlayersNameCrossesItsThresholdsAndLeavesAtZero) {
  constexpr u64 kCombat = 0x9100, kProbe = 0x9200, kFighter = 0x8120;
  constexpr u32 kAtFifteen = 0x1515, kAtFive = 0x0505, kKilled = 0x0D0D;
  Tools::SchemaWriter w(Vuva::kNPC_CombatRecord);
  w.Root().Set("HitPoints", 20.0);
  handles.push_back(Insert(kCombat, xStrHash("NPC_Combat"), w.Finish()));
  handles.push_back(Insert(kProbe, TestSupport::ProbeObject::kTypeHash, TestSupport::ProbeBlob(kProbe, 1, {})));
  // A "Reached Hitpoint" link holds its level at byte 8 of its record.
  const auto level = [](float v) {
    std::vector<u8> r(12, 0);
    u32 bits;
    std::memcpy(&bits, &v, 4);
    for (int i = 0; i < 4; ++i) r[8 + i] = static_cast<u8>(bits >> (24 - 8 * i));
    return r;
  };
  // The character: the fixture's model and the animation set kAnimSet.
  std::vector<u8> character(sizeof(Vuva::CharacterAssets), 0);
  for (int i = 0; i < 8; ++i) {
    character[i] = static_cast<u8>(kModel >> (56 - 8 * i));
    character[offsetof(Vuva::CharacterAssets, AnimationSet) + i] = static_cast<u8>(kAnimSet >> (56 - 8 * i));
  }
  handles.push_back(Insert(kFighter, kCharacterHash, character));
  const auto clip = [](u32 tenths) {
    Tools::ComboClip c;
    c.frameDuration = tenths;
    c.timeToFrames = 10.0f;
    c.duration = static_cast<float>(tenths) / 10.0f;
    return TestSupport::AlignedBlob(Tools::WriteComboAnim(c));
  };
  TestSupport::AlignedBlob stand = clip(10), reaction = clip(2);
  xAnimTable* table = xAnimTableNew("NPC", 0, nullptr, nullptr);
  for (const auto& [name, flags, blob] : {std::tuple{"IDLE", u32{kAnimStateEndLoop}, &stand},
                                          std::tuple{"HIT", u32{kAnimStateEndHold}, &reaction}}) {
    xAnimState* s = xAnimTableNewState(table, name, flags, 0, 1.0f, nullptr, 0, nullptr, nullptr, nullptr, nullptr,
                                       nullptr, nullptr, nullptr, 0, 0);
    s->Data = xAnimFileNew(blob->Clip(), name, 0, nullptr, nullptr);
  }
  zNPCManager::_AddAnimTable(table, kAnimSet);

  Vuva::LoopDecoratorParams forever{};
  forever.loopNum = -1;
  handles.push_back(Insert(kTree, xStrHash("BehaviorTree"),
                           W(kTree)
                               .Decorator(9, 0, Vuva::eDecoratorType_Loop, forever)
                               .Selector(1, 0, Vuva::eSelectorType_Priority)
                               .Sequence(2, 0)
                               .Condition(3, 0, 0, xStrHash("Condition_NPC_Alive"), {}, true)
                               .Action(4, 1, xStrHash("Action_NPC_Defeated"), {1, 0, 0, 0})
                               .Sequence(5, 1)
                               .Condition(6, 0, 0, xStrHash("Condition_NPC_Hit"), {})
                               .Action(7, 1, xStrHash("Action_NPC_Hit"), {})
                               .Action(8, 2, xStrHash("Action_NPC_Write_CurrentPosition"), std::vector<u8>(16, 0))
                               .Link(0, 9).Link(9, 1).Link(1, 2).Link(2, 3).Link(2, 4)
                               .Link(1, 5).Link(5, 6).Link(5, 7).Link(1, 8)
                               .Finish()));
  handles.push_back(Insert(kSet, xStrHash("BehaviorSet"), Tools::BehaviorSetWriter().Root(kTree).Finish()));
  Template({.uid = 0x9000, .behaviorSet = kSet, .combatAsset = kCombat, .character = kFighter});
  NPC(0x7000, 0x9000, {1, 0, 2}, 0.0f,
      {TestSupport::LinkRecipe(eEvent_ReachedHitpoint, kAtFifteen, kProbe).Check(0, level(15)),
       TestSupport::LinkRecipe(eEvent_ReachedHitpoint, kAtFive, kProbe).Check(0, level(5)),
       TestSupport::LinkRecipe(xStrHash("Killed By Player"), kKilled, kProbe)});
  zNPCGeneric* npc = StartAndFind(0x7000);
  ASSERT_NE(npc, nullptr);
  ASSERT_TRUE(npc->IsActivated());
  ASSERT_NE(npc->npcCombat, nullptr) << "the template names a combat record";
  EXPECT_FLOAT_EQ(npc->npcCombat->GetCurHitPoints(), 20.0f);
  EXPECT_EQ(npc->npcCombat->hitSpotCount, 1u);
  ASSERT_TRUE(npc->DoesAnimExist("HIT")) << "the character's animation set is the NPC's table";

  TestSupport::StandingPlayer player;
  player.baseType = 111;
  auto& log = TestSupport::ProbeObject::log;
  log.clear();
  const auto heard = [&] {
    std::vector<u32> events;
    for (const TestSupport::Delivery& d : log) events.push_back(d.event);
    return events;
  };
  const auto hit = [&](float damage) {
    zCombatDamage(npc, zCombatDamageInfo(&player, SetupDamageInfo(damage, Vuva::eHitSourceGENERAL, 0, 0)));
  };
  // A hit and its reaction: "HIT" plays and the reaction is not over while
  // its clip runs (12 frames); it is counted once the clip has run.
  int reactions = 0;
  const auto hitAndReact = [&](float damage) {
    hit(damage);
    Tick();
    EXPECT_EQ(npc->GetCurAnimID(), xStrHash("HIT")) << "the tree's reaction plays it";
    Tick(9);
    EXPECT_EQ(npc->GetCurAnimID(), xStrHash("HIT"));
    EXPECT_EQ(Blackboard(npc, NPC_VAR_HIT_COUNT), reactions) << "the clip still runs";
    Tick(10);
    EXPECT_EQ(Blackboard(npc, NPC_VAR_HIT_COUNT), ++reactions) << "the hit reaction ran to its end";
  };
  hitAndReact(4);
  EXPECT_TRUE(heard().empty()) << "20 to 16 crosses nothing";
  hitAndReact(4);
  EXPECT_EQ(heard(), std::vector<u32>{kAtFifteen});
  hitAndReact(4);
  hitAndReact(4);
  EXPECT_EQ(heard(), (std::vector<u32>{kAtFifteen, kAtFive}));
  EXPECT_TRUE(npc->alive);
  hit(4);
  EXPECT_EQ(heard(), (std::vector<u32>{kAtFifteen, kAtFive, kKilled}));
  EXPECT_TRUE(npc->npcCombat->IsDead());
  EXPECT_FALSE(npc->alive);
  EXPECT_TRUE(npc->present) << "dead, until its tree defeats it";
  // The NPC's own tree: its defeat takes it off the scene.
  Tick(2);
  EXPECT_FALSE(npc->present) << "removed";
}

// A watchful NPC from tool-written records: its character names a
// perception record (loaded through its own type-table row) that sees
// through a 90-degree cone of radius 10 along a direct path across the
// NPC's wall net, a 4 x 4 grid. Its tree writes the perceived target's
// position as its destination, or else its own. A player behind the NPC is
// not seen; in front, on the net, it is perceived (the player hears so), it
// becomes the main target and the tree sends the NPC towards it; past the
// net's far edge the wall hides it: lost, and the NPC stays where it is.
TEST_F(GenericNPCTest, AWatchfulNPCSeesAPlayerInItsConeAndLosesItBehindAWall) {
  constexpr u64 kPerception = 0x9300, kWatcher = 0x8110, kNet = 0x9400;
  Tools::SchemaWriter pw(Vuva::kNPCPerceptionAssetRecord);
  auto kinds = pw.Root().Point("PerceptionTypes", 1);
  kinds[0].Set("Type", Vuva::eNPCPerception_TargetVisible).Set("MemoryTime", 0.0);
  auto cone = kinds[0].Point("PerceptionNodes", 1);
  cone[0].Set("Shape", Vuva::ePerceptionShape_AngularSphere).Set("flags", Vuva::kPerceptionNodeDirectPath);
  cone[0].Set("HysteresisRatio", 1.0);
  cone[0].Embed("AngularSphere").Set("Radius", 10.0).Set("Angle", 90.0);
  handles.push_back(Insert(kPerception, Util::g_rttidDataTable[Util::RTTID_NPC_Perception].wmlType, pw.Finish()));
  std::vector<u8> character(sizeof(Vuva::CharacterAssets), 0);
  for (int i = 0; i < 8; ++i) {
    character[i] = static_cast<u8>(kModel >> (56 - 8 * i));
    character[offsetof(Vuva::CharacterAssets, DefaultPerception) + i] = static_cast<u8>(kPerception >> (56 - 8 * i));
  }
  handles.push_back(Insert(kWatcher, kCharacterHash, character));
  Tools::WallNetDescription net = Tools::GridWallNet(4, 4);
  net.uid = kNet;
  handles.push_back(Insert(kNet, Tools::kWallNetTypeHash, Tools::WriteWallNet(net)));
  // Towards the perception target, without an offset.
  ReactiveTree(xStrHash("Condition_NPC_CheckPerceptionTarget"), std::vector<u8>(4, 0),
               xStrHash("Action_NPC_Write_Position"), std::vector<u8>(48, 0));
  Template({.uid = 0x9000, .behaviorSet = kSet, .character = kWatcher});
  NPC(0x7000, 0x9000, {2, 0, 1}, 0.0f, {}, kNet);

  // The player hears what the NPC's perception tells it.
  struct Watched : TestSupport::StandingPlayer {
    using StandingPlayer::StandingPlayer;
    void HandleEvent(xBase* from, u32 event, Vuva::EventAny* params) override {
      if (event == kNPCPerceivedTargetEvent || event == kNPCLostTargetEvent) heard.push_back(event);
      StandingPlayer::HandleEvent(from, event, params);
    }
    std::vector<u32> heard;
  };
  Watched player({2, 0, -3});
  player.baseType = 111;
  player.baseFlags |= eBaseFlag_Enabled;
  player.flags |= eEntFlag_Visible;
  player.eventFunc = zNetPlayer::zNetPlayerEventCB;
  // A player of team 1: hostile to the team-less NPC (a team-less player
  // would be hostile to nobody).
  struct Return {
    ~Return() {
      zPlayerLendList(nullptr);
      globals.TeamsArray[0] = team;
      zTeamUpdatePlayers();
    }
    Teams_MIRB team = globals.TeamsArray[0];
  } giveBack;
  player.SetTeam(MIRB_TEAM_1);

  zNPCGeneric* npc = StartAndFind(0x7000);
  ASSERT_NE(npc, nullptr);
  // The scene's players are the game's list, lent.
  const std::vector<zNetPlayer*> players{&player};
  zPlayerLendList(&players);
  zNPCPerception* perception = npc->GetPerception();
  ASSERT_NE(perception, nullptr);
  ASSERT_NE(perception->perceptionAsset, nullptr) << "read from the character's perception record";
  ASSERT_NE(perception->npcWallNet, nullptr);
  const auto destination = [&] {
    xVec3 v{-1, -1, -1};
    npc->GetBTClient()->blackboard.Read<xVec3>(NPC_VAR_CURRENT_DESTINATION, v);
    return v;
  };
  Tick(60);
  EXPECT_EQ(perception->GetMainTarget(), nullptr) << "behind the NPC";
  EXPECT_TRUE(player.heard.empty());
  EXPECT_EQ(destination().z, 1.0f) << "the NPC stays";

  player.model.Mat.pos = {2, 0, 3};
  Tick(60);
  EXPECT_EQ(player.heard, std::vector<u32>{kNPCPerceivedTargetEvent});
  EXPECT_EQ(perception->GetMainTarget(), &player);
  EXPECT_EQ(destination().x, 2.0f) << "towards the player";
  EXPECT_EQ(destination().z, 3.0f);

  player.model.Mat.pos = {2, 0, 7};
  Tick(60);
  EXPECT_EQ(player.heard, (std::vector<u32>{kNPCPerceivedTargetEvent, kNPCLostTargetEvent}))
      << "in the cone, but the net's edge stands between";
  EXPECT_EQ(perception->GetMainTarget(), nullptr);
  EXPECT_EQ(destination().z, 1.0f) << "the NPC stays";
}

// A character's perception uid naming a record of another kind (the
// perception's own bytes, but loaded as a raw blob, its lists never fixed
// up): the NPC takes no perception from it and goes on without one.
TEST_F(GenericNPCTest, APerceptionUidNamingAnotherKindGivesTheNPCNone) {
  constexpr u64 kPerception = 0x9300, kWatcher = 0x8110;
  Tools::SchemaWriter pw(Vuva::kNPCPerceptionAssetRecord);
  auto kinds = pw.Root().Point("PerceptionTypes", 1);
  kinds[0].Set("Type", Vuva::eNPCPerception_TargetVisible).Set("MemoryTime", 0.0);
  auto cone = kinds[0].Point("PerceptionNodes", 1);
  cone[0].Set("Shape", Vuva::ePerceptionShape_AngularSphere).Set("HysteresisRatio", 1.0);
  cone[0].Embed("AngularSphere").Set("Radius", 10.0).Set("Angle", 90.0);
  handles.push_back(Insert(kPerception, kRawBlobHash, pw.Finish()));
  std::vector<u8> character(sizeof(Vuva::CharacterAssets), 0);
  for (int i = 0; i < 8; ++i) {
    character[i] = static_cast<u8>(kModel >> (56 - 8 * i));
    character[offsetof(Vuva::CharacterAssets, DefaultPerception) + i] = static_cast<u8>(kPerception >> (56 - 8 * i));
  }
  handles.push_back(Insert(kWatcher, kCharacterHash, character));
  ReactiveTree(xStrHash("Condition_NPC_CheckPerceptionTarget"), std::vector<u8>(4, 0),
               xStrHash("Action_NPC_Write_Position"), std::vector<u8>(48, 0));
  Template({.uid = 0x9000, .behaviorSet = kSet, .character = kWatcher});
  NPC(0x7000, 0x9000, {2, 0, 1}, 0.0f, {});
  zNPCGeneric* npc = StartAndFind(0x7000);
  ASSERT_NE(npc, nullptr);
  zNPCPerception* perception = npc->GetPerception();
  ASSERT_NE(perception, nullptr);
  EXPECT_EQ(perception->perceptionAsset, nullptr) << "a raw blob is no perception record";
  Tick(10);
  EXPECT_EQ(perception->GetMainTarget(), nullptr);
}

// The combat NPC's tree reacts to being hit: a tool-written tree loops over
// "Condition_NPC_Hit" (true for the tick after a "Hit") leading to
// "Action_NPC_Hit" (which plays "HIT" and counts the hit when it ends), else
// it stays where it stands. Each hit in the player's name is counted once.
TEST_F(GenericNPCTest, ACombatNPCsTreeReactsToEachHitWithItsHitReaction) {
  constexpr u64 kCombat = 0x9100;
  Tools::SchemaWriter cw(Vuva::kNPC_CombatRecord);
  cw.Root().Set("HitPoints", 100.0);
  handles.push_back(Insert(kCombat, xStrHash("NPC_Combat"), cw.Finish()));
  ReactiveTree(xStrHash("Condition_NPC_Hit"), {}, xStrHash("Action_NPC_Hit"), {});
  Template({.uid = 0x9000, .behaviorSet = kSet, .combatAsset = kCombat});
  NPC(0x7000, 0x9000, {1, 0, 2});
  zNPCGeneric* npc = StartAndFind(0x7000);
  ASSERT_NE(npc, nullptr);
  ASSERT_NE(npc->npcCombat, nullptr);
  TestSupport::StandingPlayer player;
  player.baseType = 111;
  const auto hit = [&] {
    zCombatDamage(npc, zCombatDamageInfo(&player, SetupDamageInfo(4, Vuva::eHitSourceGENERAL, 0, 0)));
  };
  Tick(10);
  EXPECT_EQ(Blackboard(npc, NPC_VAR_HIT_COUNT), 0) << "no hit yet";
  hit();
  Tick(10);
  EXPECT_EQ(Blackboard(npc, NPC_VAR_HIT_COUNT), 1) << "the hit reaction ran to its end";
  EXPECT_EQ(Blackboard(npc, NPC_VAR_HIT_EVENT_RECEIVED), 0) << "heard for one tick only";
  hit();
  Tick(10);
  EXPECT_EQ(Blackboard(npc, NPC_VAR_HIT_COUNT), 2);
  EXPECT_FLOAT_EQ(npc->npcCombat->GetCurHitPoints(), 92.0f);
}

}  // namespace npc_generic_test
