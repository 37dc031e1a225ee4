// The NPC base: kills from inside and outside the NPC's own update, quiet
// kills, deactivation waiting for projectiles, the "Spawned" event and the
// spawner it notifies, healing and damage by event, teleports, passengers
// on bones, the move point and the blackboard, initialisation with and
// without a model, and events that name nothing.
#include "Core/x/xMath.h"
#include "Core/x/xMath3.h"
#include "Core/x/xModel.h"
#include "Core/x/xString.h"
#include "Game/AI/zBTFamilies.h"
#include "Game/AI/zBlackboardKeys.h"
#include "Game/AI/zNPCBTClient.h"
#include "Game/AI/zNPCCombat.h"
#include "Game/AI/zNPCBase.h"
#include "Game/Player/zCombat.h"
#include "tests/Support/AnimTestSupport.h"
#include "tests/Support/ScriptedObjects.h"
#include "tests/Support/TriggerTestSupport.h"
#include "tools/SchemaWriter.h"

#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <string>
#include <vector>

namespace {

using TestSupport::ObjectWorld;

// These uids are fixed and must stay apart within a test, because objects and records are looked
// up by them. ArmKillTrigger counts upwards from 0x7300, and the teleport test places its target
// at that same number, so one test cannot use both as they stand.
constexpr u64 kNPCId = 0x7000;
constexpr u64 kSpawnerId = 0x7100;
constexpr u64 kTriggerId = 0x7200, kKillTriggerId = 0x7300;
// The type hash for records that are neither characters nor templates. Tests insert blobs under it
// when a uid has to resolve to something that is still not what the event or lookup wants.
constexpr u32 kRawBlobHash = 0xBDE21A8D;
// Character records are found only through their own row.
const u32 kCharacterHash = Util::g_rttidDataTable[Util::RTTID_CharacterAssets].wmlType;

struct Received {
  u32 event;
  xBase* from;
};

// The concrete NPC under test. It stores each event before passing it to zNPCBase, so received
// shows arrivals in order, and an event the base sends while handling another one lands after it.
// Update does not call the base; BaseUpdate is what the tests drive, and it reaches Update from
// inside.
class TestNPC : public zNPCBase {
 public:
  explicit TestNPC(World::EntityHandleBase* h) : zNPCBase(h) {}
  void SystemEvent(xBase* from, xBase* to, unsigned int event, Vuva::EventAny* params) override {
    received.push_back({event, from});
    // The value of updates at this moment tells on which side of the concrete update the event
    // came: 0 is before Update ran, 1 is after its first run.
    if (event == eNPCEvent_Killed) killedAfterUpdates.push_back(updates);
    if (onEvent) onEvent(event, params);
    zNPCBase::SystemEvent(from, to, event, params);
  }
  void Update(float) override {
    ++updates;
    if (onUpdate) onUpdate();
  }
  // Setting activateAnswer to false makes BaseActivate fail, which is how the tests reach the
  // failing and undone activations.
  bool Activate(const zNPCStatus*) override { return activateAnswer; }
  int Count(u32 event) const {
    int n = 0;
    for (const Received& r : received) n += r.event == event;
    return n;
  }

  std::vector<Received> received;
  std::vector<int> killedAfterUpdates;  // the updates run when each "Killed" arrived
  std::function<void()> onUpdate;
  std::function<void(u32, Vuva::EventAny*)> onEvent;
  bool activateAnswer = true;
  int updates = 0;
};

// The counters are static because the component goes back to the pool on deactivation, and the
// tests read detached after that. Being shared by all instances they also outlive a test, so SetUp
// sets them to zero.
class TestComponent : public zNPCSteering {
 public:
  void Attached(const zNPCStatus*) override { ++attached; }
  void Detached(zNPCStatus*) override { ++detached; }
  void Reset(const zNPCStatus*) override {}
  void SnapTurnSpring() override { ++snaps; }
  static inline int attached = 0;
  static inline int detached = 0;
  static inline int snaps = 0;
};

class TestPerception : public zNPCPerception {
 public:
  void Attached(const zNPCStatus*) override {}
  void Detached(zNPCStatus*) override {}
  void Reset(const zNPCStatus*) override {}
};

// The hits that reached the NPC's combat component, which takes them off
// its hit points.
std::vector<zCombatDamageInfo> gCombatHits;

// Keeps each hit and then runs the real handler, so a hit both shows up in gCombatHits and takes
// effect. Without the call to the base, the kill trigger tests would record a hit on an NPC that
// stays alive.
class TestCombat : public zNPCCombat {
 public:
  void Attached(const zNPCStatus*) override {}
  void Detached(zNPCStatus*) override {}
  void Reset(const zNPCStatus*) override {}
  bool HandleNPCDamage(xEnt* npcEnt, const zCombatDamageInfo& info, zNPCGetsDamageInfo* out) override {
    gCombatHits.push_back(info);
    return zNPCCombat::HandleNPCDamage(npcEnt, info, out);
  }
  // Kept inside the component so that the address AddCombat gives to SetParameters stays valid for
  // as long as the component does.
  zNPCCombatParams params;
};

// Drive links that keep what a rider was attached with.
class RecordingDriveLinks : public xDriveLinkHooks {
 public:
  // The inverse is stored by value, since the pointer need not be valid once DriveAttach has
  // returned, and the test applies the matrix only then.
  void AddChild(World::xJQEntity* driver, World::xJQEntity* child, const xMat4x3* inverse, unsigned flags, float yaw,
                int newBone, int childBone) override {
    calls.push_back({driver, child, *inverse, flags, yaw, newBone, childBone});
  }
  struct Call {
    World::xJQEntity* driver;
    World::xJQEntity* child;
    xMat4x3 inverse;
    unsigned flags;
    float yaw;
    int newBone;
    int childBone;
  };
  std::vector<Call> calls;
};

// Compares exactly, with no tolerance. Yaws and points taken through an inverse matrix carry
// rounding, so the tests check those with EXPECT_NEAR instead.
void ExpectVec(const xVec3& got, const xVec3& want) {
  EXPECT_EQ(got.x, want.x);
  EXPECT_EQ(got.y, want.y);
  EXPECT_EQ(got.z, want.z);
}

// Gives an unscaled matrix turned about the vertical axis. Its at vector is (sin yaw, 0, cos yaw),
// so xatan2(at.x, at.z) returns the yaw again, as the teleport test does.
xMat4x3 PlacedAt(float yaw, const xVec3& pos) {
  xMat4x3 m;
  xMat4x3Identity(&m);
  xMat3x3Euler(&m, yaw, 0.0f, 0.0f);
  m.pos = pos;
  return m;
}

class NPCBaseTest : public ObjectWorld {
 protected:
  // Builds one NPC by hand, placed rather than spawned by a pool, and leaves it reset but not
  // activated. The asset must be filled before XBaseInit and zNPCAsset_Prepare receive it, and the
  // model and template must be in place before BaseReset.
  void SetUp() override {
    ObjectWorld::SetUp();
    TestComponent::attached = TestComponent::detached = TestComponent::snaps = 0;
    spawner = Probe(kSpawnerId);
    trigger = Probe(kTriggerId);
    asset = new (Memory::GlobalHeap, eMemMgrTag_EntityMisc) Vuva::NPCAsset{};
    asset->base.id = kNPCId;
    asset->base.baseFlags = 1;
    asset->EntAsset.Scale[0] = asset->EntAsset.Scale[1] = asset->EntAsset.Scale[2] = 1.0f;
    // Bit 0 lets the NPC start alive and present. The initialisation test clears it and expects
    // both flags to be false.
    asset->EnemyFlags = 1;
    npc = new (Memory::GlobalHeap, eMemMgrTag_EntityMisc) TestNPC(nullptr);
    npc->XBaseInit(asset);
    zNPCAsset_Prepare(asset);
    // The model belongs to the fixture and the NPC only points at it. TearDown clears the pointer
    // before the NPC is deleted.
    npc->jqModel.data = &model;
    // The template has to exist before the BaseReset below: without one a reset leaves the flags
    // as they are, and the NPC would not come up alive.
    npc->npcTemplate = zNPCPool::Create<zNPCTemplate>(Memory::eFactoryMemType_NPCTemplate);
    npc->Attached(&npc->npcStatus);
    npc->recyclable = true;
    npc->BaseReset();
    // Taken last, so it includes the template's block but no component a test adds later. Coming
    // back to this number means that those components were returned.
    baseline = zNPCPool::BlocksInUse();
  }
  // Undoes SetUp in reverse. Deactivation comes first so that the components go back to the pool,
  // then the template is returned, and only then can the block count be expected to be zero. The
  // count has to be read before zNPCPool::Exit. A test that leaves a pool block behind fails here,
  // not in its own body.
  void TearDown() override {
    if (killTriggers) killTriggers->Stop();
    npc->BaseDeactivate(false, false);
    npc->Detached(&npc->npcStatus);
    zNPCPool::Destroy(npc->npcTemplate);
    npc->jqModel.data = nullptr;
    Memory::Delete(Memory::GlobalHeap, npc);
    Memory::Delete(Memory::GlobalHeap, asset);
    EXPECT_EQ(zNPCPool::BlocksInUse(), 0);
    zNPCPool::Exit();
    // The drive hooks are shared by the whole process, and the passenger test installs a recorder
    // that is local to its body. Clearing them keeps the next test from calling into it.
    xDriveLinkSetHooks(nullptr);
    xModelSetRenderSide(nullptr);
    ObjectWorld::TearDown();
  }
  // Puts the component straight into its slot without calling Attached. BaseActivate makes that
  // call, so attached stays 0 until an activation succeeds.
  TestComponent* AddSteering() {
    auto* c = zNPCPool::Create<TestComponent>(Memory::eFactoryMemType_NPCSteering);
    npc->npcSteering = c;
    return c;
  }
  // The current and maximum hit points are written after SetParameters, so the test's values win
  // over whatever the parameters gave. This allows states such as 120 of 100. A buffScale of 1.5
  // with a maximum of 100 puts the buffed maximum at 150.
  TestCombat* AddCombat(float cur, float max, float buffScale) {
    auto* c = zNPCPool::Create<TestCombat>(Memory::eFactoryMemType_NPCCombat);
    c->params.hitPoints = max;
    c->SetParameters(&c->params);
    c->baseCombat.currentHitPoints = cur;
    c->baseCombat.maximumHitPoints = max;
    c->baseCombat.buffedMaxYRScale = buffScale;
    npc->npcCombat = c;
    return c;
  }
  // The log is shared by all probes, so deliveries are picked out by the spawner's uid. It counts
  // from the last time the log was cleared.
  int SpawnerGot(u32 event) const {
    int n = 0;
    for (const auto& d : TestSupport::ProbeObject::log) n += d.to == kSpawnerId && d.event == event;
    return n;
  }

  // A listed kill trigger of the kind around centre; the ones armed before
  // are disabled.
  zTrigger* ArmKillTrigger(s32 killType, const xVec3& centre = {0, 0, 0}, float radius = 5.0f) {
    // Without this an earlier trigger would still cover the same place, and a second case would
    // take two hits instead of one.
    if (killTrigger) xBaseDisable(killTrigger);
    TriggerTest::TriggerRecipe r;
    r.uid = kKillTriggerId + armed++;
    r.Sphere(centre, radius);
    r.kill = true;
    // The cast keeps the bits, so a kill type of -1 is stored as 0xFFFFFFFF.
    r.killType = static_cast<u32>(killType);
    killTrigger = Activate<zTrigger>(Insert(r.uid, TriggerTest::kTriggerHash, TriggerTest::TriggerBlob(r)));
    // Made on first use, so a test without kill triggers has no scene and TearDown has nothing to
    // stop. Later calls add to the same scene and build it again.
    if (!killTriggers) killTriggers = std::make_unique<TriggerTest::TriggerScene>();
    killTriggers->Add(killTrigger);
    killTriggers->Build();
    return killTrigger;
  }

  std::unique_ptr<TriggerTest::TriggerScene> killTriggers;
  zTrigger* killTrigger = nullptr;
  // Added to kKillTriggerId so that each armed trigger gets its own uid: 0x7300, then 0x7301 and
  // so on. The fixture is made anew for each test, so the count starts at 0 again.
  u64 armed = 0;
  World::xJQModel model;
  Vuva::NPCAsset* asset = nullptr;
  TestNPC* npc = nullptr;
  xBase* spawner = nullptr;
  xBase* trigger = nullptr;
  int baseline = 0;
};

// Follows one lethal hit through BaseUpdate: the trigger test hits the combat component, the NPC
// dies, the concrete update still runs, and "Killed" goes out last. The table maps kill type 0 to
// the event kill and 1 to drowning, while 2 and -1 both end as a plain death plane.
TEST_F(NPCBaseTest, KillTriggerHitInsideUpdateSendsKilledOnceAtItsEnd) {
  struct Case {
    s32 killType;
    u32 hitSource;
  };
  const Case cases[] = {{0, Vuva::eHitSourceEVENT_KILL}, {1, Vuva::eHitSourceDEATHPLANE_DROWN},
                        {2, Vuva::eHitSourceDEATHPLANE}, {-1, Vuva::eHitSourceDEATHPLANE}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.killType);
    // Brings the NPC that the previous case killed back to life. The recordings pile up across
    // cases and are cleared by hand after it.
    npc->BaseReset();
    npc->received.clear();
    npc->killedAfterUpdates.clear();
    npc->updates = 0;
    // An activated NPC whose combat component holds 10 hit points.
    AddCombat(10, 10, 1.0f);
    npc->activated = true;
    gCombatHits.clear();
    TestSupport::ProbeObject::log.clear();
    ArmKillTrigger(c.killType);
    // The concrete update runs after the hit: the NPC is dead by then.
    bool aliveInUpdate = true;
    // Starts at -1 so that the 0 expected below proves two things: Update did run, and no "Killed"
    // had arrived by then.
    int killedBeforeUpdate = -1;
    // The lambda refers to variables of this loop pass. The next pass replaces it before its own
    // BaseUpdate, so it never runs after they are gone.
    npc->onUpdate = [&] {
      aliveInUpdate = npc->alive;
      killedBeforeUpdate = npc->Count(eNPCEvent_Killed);
    };
    npc->BaseUpdate(1.0f / 60);
    ASSERT_EQ(gCombatHits.size(), 1u);
    const zCombatDamageInfo& hit = gCombatHits[0];
    EXPECT_EQ(hit.from, killTrigger);
    // Far more than the 10 hit points the component holds, so a single hit is enough to kill.
    EXPECT_EQ(static_cast<float>(hit.damageInfo.Damage), 100000.0f);
    EXPECT_EQ(static_cast<u32>(hit.damageInfo.HitSource), c.hitSource);
    EXPECT_EQ(static_cast<u32>(hit.damageInfo.HitSourceSubType), 0u);
    EXPECT_EQ(static_cast<u32>(hit.damageInfo.DamageModifierFlags), 0x2001u);
    EXPECT_FALSE(aliveInUpdate);
    EXPECT_EQ(npc->Count(eNPCEvent_Killed), 1);
    EXPECT_EQ(killedBeforeUpdate, 0) << "Killed was sent before the update's end";
    // The one "Killed" arrived when one concrete update had run. Sent straight from the hit, it
    // would have recorded 0.
    EXPECT_EQ(npc->killedAfterUpdates, std::vector<int>{1});
    EXPECT_FALSE(npc->updating);
    EXPECT_EQ(SpawnerGot(eNPCEvent_NPCSpawnerNPCKilled), 0) << "no pool spawned it: it has no spawner to tell";
    // A dead NPC tests no kill triggers.
    npc->BaseUpdate(1.0f / 60);
    EXPECT_EQ(gCombatHits.size(), 1u);
    EXPECT_EQ(npc->Count(eNPCEvent_Killed), 1);
  }
}

TEST_F(NPCBaseTest, QuietKillsSendNoKilledInsideOrOutsideTheUpdate) {
  // The first argument removes the NPC as well as killing it, and the second keeps the kill quiet.
  // Here the call comes from inside the NPC's own update, where a loud kill would be held back
  // until the end, so the test also shows that nothing was queued.
  npc->onUpdate = [&] { npc->KillAndRemove(true, true, false); };
  npc->BaseUpdate(1.0f / 60);
  EXPECT_FALSE(npc->alive);
  EXPECT_FALSE(npc->present);
  EXPECT_EQ(npc->Count(eNPCEvent_Killed), 0);

  npc->onUpdate = nullptr;
  npc->BaseReset();
  ASSERT_TRUE(npc->alive && npc->present);
  // The event is handled before zEntEvent returns, which is why the flags can be checked on the
  // next lines.
  zEntEvent(npc, eNPCEvent_KillQuietly);
  EXPECT_FALSE(npc->alive);
  EXPECT_FALSE(npc->present);
  EXPECT_EQ(npc->Count(eNPCEvent_Killed), 0);
  EXPECT_EQ(SpawnerGot(eNPCEvent_NPCSpawnerNPCKilled), 0);

  // A plain kill outside the update sends it at once, once.
  npc->BaseReset();
  zEntEvent(npc, eNPCEvent_Kill);
  EXPECT_FALSE(npc->alive);
  EXPECT_FALSE(npc->present);
  // Received has not been cleared since the test began, so a count of 1 also confirms that the two
  // quiet kills added nothing.
  EXPECT_EQ(npc->Count(eNPCEvent_Killed), 1);
  zEntEvent(npc, eNPCEvent_Kill);
  EXPECT_EQ(npc->Count(eNPCEvent_Killed), 1);
  // Killing without removing keeps the NPC present.
  npc->BaseReset();
  npc->KillAndRemove(false, false, false);
  EXPECT_FALSE(npc->alive);
  EXPECT_TRUE(npc->present);
}

// Projectile events move numProjectiles from 0 to 2 and back to 0. With the second argument true,
// BaseDeactivate refuses while the count is above zero and leaves the NPC activated with its
// components attached, so the caller has to ask again later.
TEST_F(NPCBaseTest, DeactivationWaitsForProjectilesInFlight) {
  AddSteering();
  ASSERT_TRUE(npc->BaseActivate(false));
  EXPECT_EQ(TestComponent::attached, 1);
  zEntEvent(npc, eNPCEvent_ProjectileFired);
  zEntEvent(npc, eNPCEvent_ProjectileFired);
  EXPECT_EQ(npc->numProjectiles, 2);
  zEntEvent(npc, eNPCEvent_ProjectileGone);
  EXPECT_EQ(npc->numProjectiles, 1);

  npc->BaseDeactivate(false, true);
  EXPECT_TRUE(npc->IsActivated());
  EXPECT_NE(npc->npcSteering, nullptr);
  EXPECT_EQ(TestComponent::detached, 0);

  zEntEvent(npc, eNPCEvent_ProjectileGone);
  EXPECT_EQ(npc->numProjectiles, 0);
  npc->BaseDeactivate(false, true);
  EXPECT_FALSE(npc->IsActivated());
  EXPECT_EQ(npc->npcSteering, nullptr);
  EXPECT_EQ(TestComponent::detached, 1);
  // The baseline was taken before AddSteering, so equality means the component's block was
  // returned and not merely unlinked from the NPC.
  EXPECT_EQ(zNPCPool::BlocksInUse(), baseline) << "the component went back to the pool";

  // Without the wait, projectiles in flight do not hold it.
  ASSERT_TRUE(npc->BaseActivate(false));
  zEntEvent(npc, eNPCEvent_ProjectileFired);
  npc->BaseDeactivate(false, false);
  EXPECT_FALSE(npc->IsActivated());
}

// The spawner a pooled NPC tells of its spawn, defeat and death is the
// pool's record (NPCPoolTest); this NPC was placed, not spawned by a pool.
TEST_F(NPCBaseTest, FirstActivationSendsSpawnedFromItself) {
  ASSERT_TRUE(npc->BaseActivate(false));
  ASSERT_EQ(npc->Count(eNPCEvent_Spawned), 1);
  // The sender tells the two kinds of activation apart: the NPC itself on a real spawn, null when
  // an NPC that had already spawned is activated again. Reading back() relies on "Spawned" being
  // the last event an activation sends.
  EXPECT_EQ(npc->received.back().from, npc);
  EXPECT_TRUE(npc->spawned);
  EXPECT_EQ(SpawnerGot(eNPCEvent_NPCSpawnerNPCSpawned), 0) << "no pool spawned it: it has no spawner to tell";
  EXPECT_EQ(SpawnerGot(eNPCEvent_NPCSpawnerActiveCount), 0);

  npc->BaseDeactivate(false, false);
  ASSERT_TRUE(npc->BaseActivate(false));
  ASSERT_EQ(npc->Count(eNPCEvent_Spawned), 2);
  EXPECT_EQ(npc->received.back().from, nullptr) << "a second activation is no spawn";

  zEntEvent(npc, eNPCEvent_NPCDefeated);
  EXPECT_EQ(SpawnerGot(eNPCEvent_NPCSpawnerNPCDefeated), 0);

  // A failing concrete activation attaches nothing and sends nothing.
  npc->BaseDeactivate(false, false);
  // Added only after the deactivation, which would have handed it back to the pool. No steering
  // existed during the earlier activations, so attached is still 0 and stays so when the concrete
  // activation refuses.
  AddSteering();
  npc->activateAnswer = false;
  EXPECT_FALSE(npc->BaseActivate(false));
  EXPECT_EQ(TestComponent::attached, 0);
  EXPECT_EQ(npc->Count(eNPCEvent_Spawned), 2);
}

TEST_F(NPCBaseTest, SpawnResetsAndActivatesWithTheGivenSpawnedFlag) {
  // Starts from a dead and absent NPC, so the flags checked below show that the "Spawn" event
  // resets before it activates.
  npc->KillAndRemove(true, true, false);
  zEntEvent(npc, eNPCEvent_Spawn);
  EXPECT_TRUE(npc->alive && npc->present && npc->IsActivated());
  // Spawn clears spawned before activating, so the activation sends from itself.
  EXPECT_EQ(npc->received.back().event, eNPCEvent_Spawned);
  EXPECT_EQ(npc->received.back().from, npc);
  // A failed activation is undone.
  npc->BaseDeactivate(false, false);
  npc->activateAnswer = false;
  npc->Spawn(true, false, true);
  EXPECT_FALSE(npc->IsActivated());
  // The flag is the one passed to Spawn and does not say that the activation worked: here the NPC
  // is spawned but not activated.
  EXPECT_TRUE(npc->spawned);
}

// Healing is negative damage. It is cut to the room left below the limit, which is the maximum, or
// the maximum times the buff scale when the event allows buffing. At 50 of 100, -80 becomes -50;
// with a scale of 1.5 the limit is 150, so -80 passes whole and -200 becomes -100. With no room
// left nothing is handed on, since cutting would turn the heal into damage. Positive damage is not
// cut.
TEST_F(NPCBaseTest, ApplyDamageCapsHealingAtTheMaximumAndNeverLowersHitPoints) {
  struct Case {
    const char* name;
    float cur, max, scale;
    bool allowBuff;
    float damage;
    bool applied;
    float handed;
  };
  const Case cases[] = {
      {"heal to the maximum", 50, 100, 1.5f, false, -80, true, -50},
      {"heal within the maximum", 50, 100, 1.5f, false, -20, true, -20},
      {"buffed heal within the buffed maximum", 50, 100, 1.5f, true, -80, true, -80},
      {"buffed heal to the buffed maximum", 50, 100, 1.5f, true, -200, true, -100},
      {"heal above the maximum changes nothing", 120, 100, 1.5f, false, -10, false, 0},
      {"buffed heal above the buffed maximum changes nothing", 200, 100, 1.5f, true, -10, false, 0},
      {"heal at the maximum changes nothing", 100, 100, 1.0f, false, -5, false, 0},
      {"damage passes", 50, 100, 1.0f, false, 30, true, 30},
      {"damage above the maximum passes", 120, 100, 1.0f, true, 30, true, 30},
      {"zero does nothing", 50, 100, 1.0f, false, 0, false, 0},
  };
  // An event hit carries no position of its own into the record: the hit location expected below
  // is where the NPC stands.
  model.Mat = PlacedAt(0.0f, xVec3{1, 2, 3});
  npc->activated = true;  // only an activated NPC takes hits
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    gCombatHits.clear();
    AddCombat(c.cur, c.max, c.scale);
    TestSupport::RecordBytes p;
    p.F32(c.damage).U32(Vuva::eHitSourceENEMY_LIGHT).U32(4).U32(0x10).U8(c.allowBuff ? 1 : 0);
    // Skips the padding after the bool at offset 16. The vector of nines at 20 matches no expected
    // value, so reading the knockback, at 32, from the wrong offset would show.
    p.At(20).F32(9).F32(9).F32(9).F32(0.5f).F32(0.25f).F32(-1.0f);
    Vuva::EventAny params(p.bytes.data(), static_cast<u32>(p.bytes.size()));
    zEntEvent(trigger, npc, eNPCEvent_ApplyDamage, &params);
    ASSERT_EQ(gCombatHits.size(), c.applied ? 1u : 0u);
    if (c.applied) {
      const zCombatDamageInfo& h = gCombatHits[0];
      EXPECT_EQ(static_cast<float>(h.damageInfo.Damage), c.handed);
      EXPECT_EQ(static_cast<u32>(h.damageInfo.HitSource), Vuva::eHitSourceENEMY_LIGHT);
      EXPECT_EQ(static_cast<u32>(h.damageInfo.HitSourceSubType), 4u);
      EXPECT_EQ(h.from, trigger);
      ExpectVec(h.knockback, xVec3{0.5f, 0.25f, -1.0f});
      ExpectVec(h.hitLocation, xVec3{1, 2, 3});
      ExpectVec(h.hitNormal, xVec3{0, 0, 0});
      EXPECT_EQ(h.attackID, 0xFFFFFFFFu);
    }
    // AddCombat only overwrites the slot, so the component is handed back here; a block left
    // behind would fail the pool check in TearDown.
    zNPCPool::Destroy(npc->npcCombat);
    npc->npcCombat = nullptr;
  }
  // Without a block: 1.0 of general damage with an upward knockback.
  AddCombat(50, 100, 1.0f);
  gCombatHits.clear();
  zEntEvent(npc, eNPCEvent_ApplyDamage);
  ASSERT_EQ(gCombatHits.size(), 1u);
  EXPECT_EQ(static_cast<float>(gCombatHits[0].damageInfo.Damage), 1.0f);
  EXPECT_EQ(static_cast<u32>(gCombatHits[0].damageInfo.HitSource), Vuva::eHitSourceGENERAL);
  ExpectVec(gCombatHits[0].knockback, xVec3{0, 1, 0});
  zNPCPool::Destroy(npc->npcCombat);
  npc->npcCombat = nullptr;
  // Without combat nothing is applied.
  zEntEvent(npc, eNPCEvent_ApplyDamage);
  EXPECT_EQ(gCombatHits.size(), 1u);
}

// The NPC starts at yaw 0.4 and the target stands at 1.2, so the yaw afterwards shows which of the
// two was kept. In both modes the position is copied, the velocity is cleared, the steering's turn
// spring is snapped, and both the NPC and the target are told.
TEST_F(NPCBaseTest, TeleportMovesToTheTargetAndTurnsOnlyWhenAsked) {
  auto* target = EntityProbe(0x7300);
  World::xJQModel targetModel;
  targetModel.Mat = PlacedAt(1.2f, xVec3{5, 1, 7});
  target->jqModel.data = &targetModel;
  AddSteering();
  const float npcYaw = 0.4f;
  for (bool useOrientation : {false, true}) {
    SCOPED_TRACE(useOrientation);
    model.Mat = PlacedAt(npcYaw, xVec3{0, 0, 0});
    npc->frame->vel = xVec3{3, 0, 3};
    TestSupport::ProbeObject::log.clear();
    TestSupport::RecordBytes p;
    p.U64(0x7300).U8(useOrientation ? 1 : 0);
    Vuva::EventAny params(p.bytes.data(), static_cast<u32>(p.bytes.size()));
    zEntEvent(npc, eNPCEvent_NPCTeleport, &params);
    ExpectVec(model.Mat.pos, xVec3{5, 1, 7});
    const float yaw = xatan2(model.Mat.at.x, model.Mat.at.z);
    EXPECT_NEAR(yaw, useOrientation ? 1.2f : npcYaw, 1e-5f);
    ExpectVec(npc->frame->vel, xVec3{0, 0, 0});
    // Received is not cleared between the passes, so the second pass sees 2. The probe log is
    // cleared, so it holds one delivery each time.
    EXPECT_EQ(npc->Count(eNPCEvent_NPCTeleported), useOrientation ? 2 : 1);
    ASSERT_EQ(TestSupport::ProbeObject::log.size(), 1u);
    EXPECT_EQ(TestSupport::ProbeObject::log[0].to, 0x7300u);
    EXPECT_EQ(TestSupport::ProbeObject::log[0].event, static_cast<u32>(eNPCEvent_NPCTeleported));
    EXPECT_EQ(TestSupport::ProbeObject::log[0].from, kNPCId);
  }
  EXPECT_EQ(TestComponent::snaps, 2);
  // A uid that names only an asset record, or nothing, moves nothing.
  Insert(0x7400, kRawBlobHash, std::vector<u8>(32, 0));
  // The first uid resolves to a raw record, the second to nothing. Neither is a scene object with
  // a place to go to, so the position and the snap count stay unchanged.
  for (u64 uid : {u64{0x7400}, u64{0x7500}}) {
    model.Mat = PlacedAt(npcYaw, xVec3{0, 0, 0});
    TestSupport::RecordBytes p;
    p.U64(uid).U8(1);
    Vuva::EventAny params(p.bytes.data(), static_cast<u32>(p.bytes.size()));
    zEntEvent(npc, eNPCEvent_NPCTeleport, &params);
    ExpectVec(model.Mat.pos, xVec3{0, 0, 0});
  }
  EXPECT_EQ(TestComponent::snaps, 2);
  // The target outlives this test body, but targetModel is a local, so the pointer has to be
  // cleared before it goes.
  target->jqModel.data = nullptr;
}

TEST_F(NPCBaseTest, DriveAttachUsesABoneOnlyWithinTheModelsBones) {
  TestSupport::ThreeStackedBones bones;
  RecordingDriveLinks links;
  xDriveLinkSetHooks(&links);
  model.Mat = PlacedAt(0.5f, xVec3{10, 0, 0});
  auto* rider = EntityProbe(0x7600);
  struct Case {
    int bone;
    bool onBone;
  };
  // The model has bones 0 to 2. -1 asks for no bone and 3 is the first index past the end; both,
  // like 7, fall back to the model's own matrix.
  for (const Case& c : {Case{-1, false}, Case{0, true}, Case{2, true}, Case{3, false}, Case{7, false}}) {
    SCOPED_TRACE(c.bone);
    links.calls.clear();
    // Cleared for each case so that the check at the end proves this very call set it.
    npc->isDriving = false;
    npc->DriveAttach(rider, 0x2, c.bone, 4);
    ASSERT_EQ(links.calls.size(), 1u);
    const auto& call = links.calls[0];
    EXPECT_EQ(call.driver, npc);
    EXPECT_EQ(call.child, rider);
    // A usable bone adds 0x40 to the caller's 0x2, giving 0x42. The bone index itself is handed on
    // unchanged even when it is out of range, so the flag is what tells whether it counts.
    EXPECT_EQ(call.flags, c.onBone ? 0x42u : 0x2u);
    EXPECT_EQ(call.newBone, c.bone);
    EXPECT_EQ(call.childBone, 4);
    EXPECT_NEAR(call.yaw, 0.5f, 1e-5f);
    // The kept inverse takes the parent frame's origin to zero.
    xMat4x3 parent;
    if (c.onBone) {
      xModelGetBoneMatNoScale(&parent, &model, c.bone);
    } else {
      parent = model.Mat;
    }
    xVec3 local;
    xMat4x3ToWorld(&local, &call.inverse, &parent.pos);
    EXPECT_NEAR(local.x, 0.0f, 1e-5f);
    EXPECT_NEAR(local.y, 0.0f, 1e-5f);
    EXPECT_NEAR(local.z, 0.0f, 1e-5f);
    EXPECT_TRUE(npc->isDriving);
  }
  // The passenger event: the four bools become the flags.
  links.calls.clear();
  TestSupport::RecordBytes p;
  // Four bools at offsets 0 to 3, the rider's uid at 8, the bone at 16 and the child bone at 20.
  // The three bools that are set give 0x01, 0x04 and 0x80, and bone 1 being in range adds 0x40, so
  // the flags come to 0xC5.
  p.U8(1).U8(0).U8(1).U8(1).At(8).U64(0x7600).S32(1).S32(-1);
  Vuva::EventAny params(p.bytes.data(), static_cast<u32>(p.bytes.size()));
  zEntEvent(npc, eNPCEvent_DrivenBy, &params);
  ASSERT_EQ(links.calls.size(), 1u);
  EXPECT_EQ(links.calls[0].flags, 0x01u | 0x04u | 0x80u | 0x40u);
  EXPECT_EQ(links.calls[0].child, rider);
  // A uid that names no scene object attaches nothing.
  Insert(0x7700, kRawBlobHash, std::vector<u8>(32, 0));
  TestSupport::RecordBytes q;
  q.U8(1).At(8).U64(0x7700).S32(-1).S32(-1);
  Vuva::EventAny noRider(q.bytes.data(), static_cast<u32>(q.bytes.size()));
  zEntEvent(npc, eNPCEvent_DrivenBy, &noRider);
  EXPECT_EQ(links.calls.size(), 1u);
}

TEST_F(NPCBaseTest, MovePointAndPerceptionTargetReachTheBlackboard) {
  // The client is put together by hand instead of by BaseInitialize. The blackboard needs its
  // storage before RegisterVariables can enter the variables in it, and both must be done before
  // the write below.
  auto* client = new (Memory::GlobalHeap, eMemMgrTag_AI) zNPCBTClient;
  client->owner = npc;
  client->blackboard.Init(zBTClient::kBlackboardSize);
  client->RegisterVariables();
  npc->btClient = client;
  int a = 0, b = 0;
  // Only the addresses matter: two different non-null pointers to tell apart. No xMovePoint lies
  // behind them, so nothing here may follow them.
  auto* oldMp = reinterpret_cast<xMovePoint*>(&a);
  auto* newMp = reinterpret_cast<xMovePoint*>(&b);
  ASSERT_TRUE(client->blackboard.Write<xMovePoint*>(NPC_VAR_TARGET_MP, oldMp));
  npc->SetNPCMovePoint(newMp);
  EXPECT_EQ(npc->npcMovePoint, newMp);
  xMovePoint* read = oldMp;
  ASSERT_TRUE(client->blackboard.Read<xMovePoint*>(NPC_VAR_TARGET_MP, read));
  // The new move point goes into the NPC's own member, while the blackboard's old entry is
  // cleared, not replaced. Read starts out as the old pointer, so a read that delivered nothing
  // would fail here.
  EXPECT_EQ(read, nullptr);

  // Made by this test, so it is also released by it. Clearing btClient keeps TearDown from meeting
  // a deleted client.
  client->blackboard.Exit();
  Memory::Delete(Memory::GlobalHeap, client);
  npc->btClient = nullptr;
}

TEST_F(NPCBaseTest, PerceptionTargetNamingNothingClearsItAndWritesNothing) {
  auto* perception = zNPCPool::Create<TestPerception>(Memory::eFactoryMemType_NPCPerception);
  npc->npcPerception = perception;
  auto* enemy = EntityProbe(0x7900);
  enemy->baseType = 112;  // a platform: always a valid target
  // Gives the first uid a target to clear. Without it the null check would pass even if the event
  // did nothing.
  perception->SetMainTarget(enemy);
  Insert(0x7A00, kRawBlobHash, std::vector<u8>(32, 0));
  for (u64 uid : {u64{0x7A00}, u64{0x7B00}}) {
    TestSupport::RecordBytes p;
    p.U64(uid);
    Vuva::EventAny params(p.bytes.data(), static_cast<u32>(p.bytes.size()));
    zEntEvent(npc, eNPCEvent_NPCSetPerceptionTarget, &params);
    EXPECT_EQ(perception->GetMainTarget(), nullptr);
    EXPECT_EQ(npc->Count(eNPCEvent_NPCWriteToBlackboard), 0);
  }
  // A named entity becomes the target, and the NPC stays alert 90 seconds.
  Vuva::EventAny captured;
  // The NPC does not write its alert time directly but sends itself a blackboard event, which can
  // be caught on its way in. This NPC has no behaviour client, so the event's contents are all
  // there is to check.
  npc->onEvent = [&](u32 event, Vuva::EventAny* p) {
    if (event == eNPCEvent_NPCWriteToBlackboard && p) captured = *p;
  };
  TestSupport::RecordBytes p;
  p.U64(0x7900);
  Vuva::EventAny params(p.bytes.data(), static_cast<u32>(p.bytes.size()));
  zEntEvent(npc, eNPCEvent_NPCSetPerceptionTarget, &params);
  EXPECT_EQ(perception->GetMainTarget(), enemy);
  ASSERT_EQ(npc->Count(eNPCEvent_NPCWriteToBlackboard), 1);
  EXPECT_EQ(captured.U32(0), xStrHash("ALERT_SECONDS"));
  EXPECT_EQ(captured.U32(4), 1u);   // a value
  EXPECT_EQ(captured.U32(8), 0u);   // an integer
  EXPECT_EQ(captured.U32(16), 0u);  // set to
  EXPECT_EQ(captured.S32(20), 90);
  EXPECT_EQ(captured.U8(32), 0u);
}

}  // namespace

namespace {

// The tests below also use these ids with small offsets, such as kTemplateId + 2 and kCharacterId
// + 7. The gaps of 0x100 keep the three ranges from running into each other.
constexpr u64 kTemplateId = 0x8000;
constexpr u64 kCharacterId = 0x8100;
constexpr u64 kModelId = 0x8200;
constexpr u32 kTemplateHash = 0x26382C1F;  // the NPCTemplate row

// The lookup runs from the asset's NPCTemplate uid to the template's ChrAssetID, then to the
// character record and the model uid in its first eight bytes. The first half breaks the chain at
// the last link, the second half completes it.
TEST_F(NPCBaseTest, InitializationFindsTheModelThroughTemplateAndCharacterAndMakesTheClient) {
  Tools::SchemaWriter w(Vuva::kNPCTemplateRecord);
  auto root = w.Root();
  TestSupport::WriteBase(root.Embed("base"), kTemplateId, kTemplateHash, 0);
  root.SetU64("ChrAssetID", kCharacterId);
  Insert(kTemplateId, kTemplateHash, w.Finish());
  std::vector<u8> character(sizeof(Vuva::CharacterAssets), 0);
  Insert(kCharacterId, kCharacterHash, character);  // names model 0 for now
  asset->NPCTemplate = kTemplateId;
  asset->base.baseFlags = 0x3;
  asset->EnemyFlags = 0;

  // No model asset: nothing more happens.
  npc->activated = npc->spawned = true;
  // Activated and spawned were set beforehand to show that initialisation stops before it touches
  // them. In the complete case further down the same call path clears both.
  npc->BaseInitialize();
  EXPECT_NE(npc->characterAsset, nullptr);
  EXPECT_EQ(npc->modelAsset, nullptr);
  EXPECT_EQ(npc->GetBTClient(), nullptr);
  EXPECT_TRUE(npc->activated && npc->spawned);

  // With one: flags from the asset, the client bound to this NPC.
  character[0] = 0;
  // Writes the uid with its highest byte first. For 0x8200 that puts 0x82 in byte 6 and 0x00 in
  // byte 7, with the rest zero.
  for (int i = 0; i < 8; ++i) character[i] = static_cast<u8>(kModelId >> (56 - 8 * i));
  const u64 characterWithModel = kCharacterId + 1;
  Insert(characterWithModel, kCharacterHash, character);
  Insert(kModelId, kRawBlobHash, std::vector<u8>(16, 0));
  Tools::SchemaWriter w2(Vuva::kNPCTemplateRecord);
  auto root2 = w2.Root();
  TestSupport::WriteBase(root2.Embed("base"), kTemplateId + 1, kTemplateHash, 0);
  root2.SetU64("ChrAssetID", characterWithModel);
  Insert(kTemplateId + 1, kTemplateHash, w2.Finish());
  // Stores the template uid in the asset and runs the initialisation again, so this one call
  // replaces setting NPCTemplate and calling BaseInitialize.
  npc->RecyclableNpcInit(kTemplateId + 1);
  EXPECT_EQ(static_cast<u64>(asset->NPCTemplate), kTemplateId + 1);
  EXPECT_NE(npc->modelAsset, nullptr);
  EXPECT_EQ(asset->EntAsset.flags, 0x2) << "the low two base flags, less bit 0";
  EXPECT_FALSE(npc->activated || npc->spawned);
  EXPECT_FALSE(npc->alive || npc->present) << "EnemyFlags bit 0 is clear";
  auto* client = dynamic_cast<zNPCBTClient*>(npc->GetBTClient());
  ASSERT_NE(client, nullptr);
  EXPECT_EQ(client->GetOwner(), npc);
  auto* actions = dynamic_cast<zNPCBTActionBuilder*>(client->actionBuilder);
  auto* conditions = dynamic_cast<zNPCBTConditionBuilder*>(client->conditionBuilder);
  ASSERT_NE(actions, nullptr);
  ASSERT_NE(conditions, nullptr);
  // Each builder keeps its own pointer to the NPC beside the client's owner, so all three have to
  // be bound to the same object.
  EXPECT_EQ(actions->npcBase, npc);
  EXPECT_EQ(conditions->npcBase, npc);
  EXPECT_EQ(npc->npcUpdateLOD.owner, npc);
  // A second initialisation keeps the client.
  npc->BaseInitialize();
  // The same pointer must come back: a fresh client would leave the builders and anyone holding
  // the old one behind.
  EXPECT_EQ(npc->GetBTClient(), client);
  npc->SceneExitUninitialize();
  EXPECT_EQ(npc->GetBTClient(), nullptr);
  npc->Attached(&npc->npcStatus);  // the fixture's tear-down detaches again
}

// A character record's model instance holds lists (instance parameters,
// render customizers) that only its own row's fix-up turns into addresses: a
// template whose character uid names another kind's blob, whatever its bytes,
// gives the NPC no character.
TEST_F(NPCBaseTest, ACharacterUidNamingAnotherKindGivesNoCharacter) {
  std::vector<u8> character(sizeof(Vuva::CharacterAssets), 0);
  const size_t customizers = offsetof(Vuva::CharacterAssets, ModelInstance) +
                             offsetof(World::ModelInstanceAsset, renderCustomizerCount);
  // The count is stored highest byte first, so byte 3 is its lowest and the count reads 5. Treated
  // as a character, this blob would send a reader to a list that is not there.
  character[customizers + 3] = 5;  // five customizers at an offset never fixed up
  const u64 rawCharacter = kCharacterId + 7;
  Insert(rawCharacter, kRawBlobHash, character);
  Insert(kCharacterId, kCharacterHash, std::vector<u8>(sizeof(Vuva::CharacterAssets), 0));
  struct Case {
    u64 templateId, characterId;
    // The found case uses an all-zero character under the proper type hash. It shows that the type
    // decides, not the contents, and that the lookup does not simply fail for both.
    bool found;
  } cases[] = {{kTemplateId, kCharacterId, true}, {kTemplateId + 2, rawCharacter, false}};
  for (const Case& c : cases) {
    Tools::SchemaWriter w(Vuva::kNPCTemplateRecord);
    auto root = w.Root();
    TestSupport::WriteBase(root.Embed("base"), c.templateId, kTemplateHash, 0);
    root.SetU64("ChrAssetID", c.characterId);
    Insert(c.templateId, kTemplateHash, w.Finish());
    asset->NPCTemplate = c.templateId;
    // Goes through the asset's template, while the next check asks for the character uid directly.
    // Both routes have to apply the same type check.
    EXPECT_EQ(zNPCAsset_GetCharacterAsset(asset, false) != nullptr, c.found) << std::hex << c.characterId;
    EXPECT_EQ(zCharacterAssetOf(c.characterId) != nullptr, c.found) << std::hex << c.characterId;
  }
}

}  // namespace

#include "Game/Player/zPlayerContainer.h"

namespace {

TEST_F(NPCBaseTest, ElementalDamageOfAnNPCIsKeptByTheNPCAndAgesWithItsFrame) {
  ASSERT_EQ(npc->baseType, static_cast<u32>(zNPCEntity::kRTTID));
  EXPECT_EQ(GetElementalManager(npc), &npc->m_elementalManager);
  zElementalManager& m = npc->m_elementalManager;
  m.AddElementalDamage(Vuva::eHitSourceMIRB_Frost, 10.0f);
  // One update of half a second ages the entry from 0 to 0.5. The total is then asked for with
  // that same 0.5, so an entry exactly at the limit still counts.
  npc->BaseUpdate(0.5f);
  ASSERT_EQ(m.m_elementalDamage.Size(), 1u);
  EXPECT_EQ(m.m_elementalDamage.At(0).m_age, 0.5f);
  EXPECT_EQ(m.GetTotalElementalDamage(Vuva::eElementalIce, 0.5f), 10.0f);
  ASSERT_TRUE(m.AffectedByElemental(Vuva::eElementalIce, 10.0f, 1.0f, 4.0f));
  // The reset has real work to do here: the list holds an entry and the manager has just reported
  // the NPC as affected by ice. Afterwards the list is empty and the ice time is back at -1.
  npc->BaseReset();
  EXPECT_EQ(m.m_elementalDamage.Size(), 0u);
  EXPECT_EQ(m.m_iceActiveTime, -1.0f);
}

}  // namespace

namespace {

// A component that logs the events offered to it and consumes those it is
// told to.
class EventComponent : public zNPCPerception {
 public:
  void Attached(const zNPCStatus*) override {}
  void Detached(zNPCStatus*) override {}
  void Reset(const zNPCStatus*) override {}
  // Returning true consumes the event and ends the round. With consume left at 0 the component
  // only listens and passes on the events these tests send.
  bool SystemEvent(xBase*, xBase*, unsigned int event, Vuva::EventAny*) override {
    seen.push_back(event);
    return event == consume;
  }
  std::vector<u32> seen;
  u32 consume = 0;
};

class EventLogic : public zNPCLogic {
 public:
  void Attached(const zNPCStatus*) override {}
  void Detached(zNPCStatus*) override {}
  void Reset(const zNPCStatus*) override {}
  bool SystemEvent(xBase*, xBase*, unsigned int event, Vuva::EventAny*) override { return event == consume; }
  u32 consume = 0;
};

TEST_F(NPCBaseTest, EventsSwitchTheirFlagsAndOnlyTheUnstoppedReachTheComponents) {
  auto* perception = zNPCPool::Create<EventComponent>(Memory::eFactoryMemType_NPCPerception);
  npc->npcPerception = perception;
  struct Case {
    u32 event;
    bool stopped;
  };
  // A stopped event is used up by the NPC itself and never offered to a component. Handling alone
  // does not stop an event: turning the AI off, switching collision on and counting a projectile
  // all have an effect and are still forwarded, just like the two bare numbers at the end.
  const Case cases[] = {
      {eNPCEvent_NPCTurnOffAI, false},
      {eNPCEvent_NPCUpdateInCinematicsAlways, true},
      {eNPCEvent_NPCUpdateInCinematicsNever, true},
      {eNPCEvent_NPCUpdateInCinematicsNormal, true},
      {eNPCEvent_CollisionOn, false},
      {eNPCEvent_Reset, true},
      {eNPCEvent_NPCRespawn, true},
      {eNPCEvent_KillQuietly, true},
      {eNPCEvent_Kill, true},
      {eNPCEvent_ProjectileFired, false},
      {0xD68B7CAD, false},
      {0x12345678, false},
  };
  for (const Case& c : cases) {
    perception->seen.clear();
    zEntEvent(npc, c.event);
    EXPECT_EQ(perception->seen.size(), c.stopped ? 0u : 1u) << std::hex << c.event;
  }

  zEntEvent(npc, eNPCEvent_NPCTurnOffAI);
  EXPECT_TRUE(npc->puppetMode);
  zEntEvent(npc, eNPCEvent_NPCTurnOnAI);
  EXPECT_FALSE(npc->puppetMode);
  zEntEvent(npc, eNPCEvent_NPCUpdateInCinematicsAlways);
  // The two flags exclude each other, so each event must also clear the other one, and "Normal"
  // clears both.
  EXPECT_TRUE(npc->updateInCinematicAlways && !npc->updateInCinematicNever);
  zEntEvent(npc, eNPCEvent_NPCUpdateInCinematicsNever);
  EXPECT_TRUE(!npc->updateInCinematicAlways && npc->updateInCinematicNever);
  zEntEvent(npc, eNPCEvent_NPCUpdateInCinematicsNormal);
  EXPECT_FALSE(npc->updateInCinematicAlways || npc->updateInCinematicNever);

  zEntEvent(npc, eNPCEvent_CollisionVisibleOff);
  EXPECT_EQ(npc->chkby, 0);
  EXPECT_FALSE(xEntIsVisible(npc));
  zEntEvent(npc, eNPCEvent_CollisionVisibleOn);
  EXPECT_EQ(npc->chkby, 0x18);
  EXPECT_TRUE(xEntIsVisible(npc));
  zEntEvent(npc, eNPCEvent_CollisionOff);
  EXPECT_EQ(npc->chkby, 0);
  model.renderCustomizerMask = 0x101;
  zEntEvent(npc, eNPCEvent_RenderCustomizerOn);
  // Switching on adds bits 1 to 4, which is 0x1E: 0x101 becomes 0x11F. Switching off removes just
  // those, so bits 0 and 8, set beforehand, survive both.
  EXPECT_EQ(model.renderCustomizerMask, 0x11Fu);
  zEntEvent(npc, eNPCEvent_RenderCustomizerOff);
  EXPECT_EQ(model.renderCustomizerMask, 0x101u);

  // The first component that consumes an event ends its round.
  auto* steering = AddSteering();
  (void)steering;
  perception->seen.clear();
  perception->consume = 0x777;
  // Called directly, past the NPC's own handling, so the return value is that of the round alone:
  // true for the consumed 0x777, false for 0x778, which nobody takes. The perception component
  // sees both, hence a count of 2.
  EXPECT_TRUE(npc->ForwardEventToComponents(nullptr, npc, 0x777, nullptr));
  EXPECT_FALSE(npc->ForwardEventToComponents(nullptr, npc, 0x778, nullptr));
  EXPECT_EQ(perception->seen.size(), 2u);

  // "Kill" goes to the behaviour first; a behaviour that takes it keeps the
  // NPC alive.
  npc->BaseReset();
  auto* logic = zNPCPool::Create<EventLogic>(Memory::eFactoryMemType_NPCLogic);
  // The NPC was reset just above because the table's kill events had left it dead; otherwise the
  // alive check could not hold.
  logic->consume = eNPCEvent_Kill;
  npc->npcLogic = logic;
  zEntEvent(npc, eNPCEvent_Kill);
  EXPECT_TRUE(npc->alive);
  logic->consume = 0;
  zEntEvent(npc, eNPCEvent_Kill);
  EXPECT_FALSE(npc->alive);
}

TEST_F(NPCBaseTest, HitPointEventsAdjustAndScaleOnlyWhereTheyMay) {
  auto* combat = AddCombat(50, 100, 1.0f);
  struct Case {
    u32 method;
    float amount;
    float cur, min;
  };
  // Starting from 50 with an amount of 5, method 0 adds to 55, 1 subtracts to 45, 2 sets the
  // current value to 5, and 3 sets the minimum and leaves the current value alone. Method 4
  // changes nothing.
  const Case cases[] = {{0, 5, 55, 0}, {1, 5, 45, 0}, {2, 5, 5, 0}, {3, 5, 50, 5}, {4, 5, 50, 0}};
  for (const Case& c : cases) {
    combat->baseCombat.currentHitPoints = 50;
    combat->minHitPoints = 0;
    TestSupport::RecordBytes p;
    p.U32(c.method).F32(c.amount);
    Vuva::EventAny params(p.bytes.data(), static_cast<u32>(p.bytes.size()));
    zEntEvent(npc, eNPCEvent_AdjustHitpoint, &params);
    EXPECT_EQ(combat->baseCombat.currentHitPoints, c.cur) << c.method;
    EXPECT_EQ(combat->minHitPoints, c.min) << c.method;
  }
  auto* tmpl = new (Memory::GlobalHeap, eMemMgrTag_EntityMisc) Vuva::NPCTemplate{};
  npc->npcTemplate->templateAsset = tmpl;
  struct Scale {
    Teams_MIRB team;
    bool scaleHealth, boss, scaled;
  };
  // Scaling needs all three: the baddy team, ScaleHealth in the template, and no boss. Each later
  // row breaks one of them. Where they hold, 100 times 1.5 gives 150.
  const Scale scales[] = {{MIRB_BADDY_NPCS, true, false, true},
                          {MIRB_TEAM_NONE, true, false, false},
                          {MIRB_BADDY_NPCS, false, false, false},
                          {MIRB_BADDY_NPCS, true, true, false}};
  for (const Scale& s : scales) {
    combat->baseCombat.currentHitPoints = 40;
    combat->baseCombat.maximumHitPoints = 100;
    npc->teamNumber = s.team;
    tmpl->ScaleHealth = s.scaleHealth;
    tmpl->IsBoss = s.boss;
    TestSupport::RecordBytes p;
    p.F32(1.5f);
    Vuva::EventAny params(p.bytes.data(), static_cast<u32>(p.bytes.size()));
    zEntEvent(npc, eNPCEvent_ScaleHitpoints, &params);
    EXPECT_EQ(combat->baseCombat.maximumHitPoints, s.scaled ? 150.0f : 100.0f);
  }
  // Taken off the template before the asset is deleted, so that TearDown does not destroy a
  // template that points at freed memory.
  npc->npcTemplate->templateAsset = nullptr;
  Memory::Delete(Memory::GlobalHeap, tmpl);
}

TEST_F(NPCBaseTest, TheFrameTestsTheMoveSinceTheLastFrameAgainstKillTriggers) {
  // A kill trigger that only the move from (1, 0, 1) to (1, 0, 3) crosses:
  // neither end lies in it.
  zTrigger* between = ArmKillTrigger(3, xVec3{1, 0, 2}, 0.5f);
  AddCombat(10, 10, 1.0f);
  npc->activated = true;
  gCombatHits.clear();
  model.Mat = PlacedAt(0.0f, xVec3{1, 0, 5});
  // Marks where the move begins. BaseUpdate then tests the line from here to the position the
  // model has by that time. The trigger covers z from 1.5 to 2.5, so the move from 5 to 7 misses
  // it.
  npc->PreUpdateAllComponents(1.0f / 60);
  model.Mat.pos = xVec3{1, 0, 7};
  npc->BaseUpdate(1.0f / 60);
  EXPECT_TRUE(gCombatHits.empty()) << "a move beside the trigger";
  model.Mat.pos = xVec3{1, 0, 1};
  // Takes z 1 as the new start. If the old start were kept, the tested move would not begin at 1
  // and would not cross the trigger on its way to 3.
  npc->PreUpdateAllComponents(1.0f / 60);
  model.Mat.pos = xVec3{1, 0, 3};
  npc->BaseUpdate(1.0f / 60);
  ASSERT_EQ(gCombatHits.size(), 1u);
  EXPECT_EQ(gCombatHits[0].from, between);
  EXPECT_EQ(static_cast<u32>(gCombatHits[0].damageInfo.HitSource), Vuva::eHitSourceDEATHPLANE);
  // A dead NPC tests nothing.
  npc->BaseReset();
  // Repeats the crossing that just scored a hit, now with a dead NPC, so only its being dead can
  // explain the unchanged count.
  npc->KillAndRemove(true, false, false);
  model.Mat.pos = xVec3{1, 0, 1};
  npc->PreUpdateAllComponents(1.0f / 60);
  model.Mat.pos = xVec3{1, 0, 3};
  npc->BaseUpdate(1.0f / 60);
  EXPECT_EQ(gCombatHits.size(), 1u);
}

TEST_F(NPCBaseTest, SpawnHidesAnNPCWithBehaviourUntilItsFirstBehaviourUpdate) {
  auto* logic = zNPCPool::Create<EventLogic>(Memory::eFactoryMemType_NPCLogic);
  // The behaviour has to be in its slot before Spawn, since having one is what makes Spawn hide
  // the NPC.
  npc->npcLogic = logic;
  npc->Spawn(false, false, true);
  EXPECT_TRUE(npc->hiddenUntilBTUpdate);
  EXPECT_FALSE(npc->visible);
  // Stands in for the first frame. hiddenUntilBTUpdate records that the spawn did the hiding, so
  // this step shows the NPC again and clears the flag.
  npc->PostUpdateAllComponents(1.0f / 60);
  EXPECT_FALSE(npc->hiddenUntilBTUpdate);
  EXPECT_TRUE(npc->visible);
  EXPECT_TRUE(xEntIsVisible(npc));
}

TEST_F(NPCBaseTest, DriveGetCurMatGivesTheFrameOrTheBoneWithoutScale) {
  TestSupport::ThreeStackedBones bones;
  model.Mat = PlacedAt(0.3f, xVec3{2, 0, 0});
  EXPECT_EQ(npc->DriveGetCurMat(-1), &model.Mat);
  xMat4x3* bone = npc->DriveGetCurMat(1);
  // A bone matrix is written into a member of the NPC and its address returned, so a later bone
  // query may overwrite it; copy it to keep it. Without a bone the caller gets the model's live
  // matrix itself.
  EXPECT_EQ(bone, &npc->boneMat);
  // Bone 1 sits 2 above the model's origin at (2, 0, 0). The turn of 0.3 is about the vertical
  // axis and does not move it, so the exact comparison holds.
  ExpectVec(bone->pos, xVec3{2, 2, 0});
}

}  // namespace

namespace {

TEST_F(NPCBaseTest, RecyclingGivesTheTemplateBackAndLeavesTheNPCAbsent) {
  // Any value other than zero will do: it only has to be there so that the check below can see it
  // cleared.
  asset->NPCTemplate = 0x1234;
  ASSERT_TRUE(npc->BaseActivate(false));
  const int before = zNPCPool::BlocksInUse();
  npc->RecyclableNpcUninit();
  EXPECT_EQ(npc->npcTemplate, nullptr);
  EXPECT_EQ(static_cast<u64>(asset->NPCTemplate), 0u);
  // Exactly one block goes back, the template's. Counting starts after the activation, so blocks
  // taken by activating do not blur the figure.
  EXPECT_EQ(zNPCPool::BlocksInUse(), before - 1);
  EXPECT_EQ(npc->jqModel.data, nullptr);
  EXPECT_FALSE(npc->alive || npc->present || npc->spawned);
  EXPECT_EQ(npc->npcUpdateLOD.owner, nullptr);
  // Again: nothing left to give back.
  npc->RecyclableNpcUninit();
  EXPECT_EQ(zNPCPool::BlocksInUse(), before - 1);
  // Without a template a reset changes no flag.
  npc->alive = true;
  npc->BaseReset();
  EXPECT_TRUE(npc->alive);
  // Recycling took the model away. It is put back so that TearDown deactivates and detaches the
  // NPC in the state SetUp gave it.
  npc->jqModel.data = &model;
}

}  // namespace
