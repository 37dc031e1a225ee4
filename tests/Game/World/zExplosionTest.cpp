// Explosions: a record written by the tools loads by uid; setting one off
// starts a pooled copy of its template spawner at the matrix and alerts the
// NPCs in hearing range; without a template (or with a uid of another kind)
// only the alert goes out; the network message acts as a local explosion
// without an owner, and one naming no explosion is dropped.
#include "Game/World/zExplosion.h"

#include "Core/x/xMath3.h"
#include "Core/x/xString.h"
#include "Engine/Memory/ThreadStack.h"
#include "Game/AI/zBTBuilder.h"
#include "Game/AI/zBTFactory.h"
#include "Game/AI/zNPCBTActionRecords.h"
#include "Game/AI/zNPCPointOfInterest.h"
#include "Engine/Util/RTTID.h"
#include "Game/App/zGlobals.h"
#include "Game/Effects/zFXSpawn.h"
#include "Game/Scene/zNetworkMessages.h"
#include "Game/Scene/zScene.h"
#include "tests/Game/App/FrameTestSupport.h"
#include "tests/Support/BTNodeTestSupport.h"
#include "tests/Support/PlacedNpc.h"
#include "tools/BehaviorTreeWriter.h"
#include "tools/SchemaWriter.h"

#include <gtest/gtest.h>

#include <memory>
#include <optional>
#include <vector>

namespace explosion_test {
namespace {

// Ids of the NPCs that got an event, in the order of delivery. The tests compare the whole vector,
// so a missing, extra or repeated alert fails. It sits at file scope because Heard is a plain
// function with no fixture to write to; SetUp empties it, and a test that sets off more explosions
// clears it in between.
std::vector<u64> gAlerted;

// Looks at neither the event number nor the payload: any event that reaches an NPC carrying this
// handler counts as an alert.
void Heard(xBase*, xBase* to, u32, Vuva::EventAny*) { gAlerted.push_back(to->id); }

class ExplosionTest : public FrameTest::FrameFixture {
 protected:
  void SetUp() override {
    FrameFixture::SetUp();
    gAlerted.clear();
    ranges.base.id = 0x77;
    // At 10 the tests' NPCs are well inside: one at x 3 is 1 away from a blast at x 2 and 2 away
    // from one at x 5; one at x 1 is 6 away from a blast at x 7.
    ranges.FarAlertRange = 10.0f;
    ranges.FarSemiAlertRange = 10.0f;
  }
  // The alert ranges in force (far: 10).
  void Hear() { settings = std::make_unique<zSoundAlertSettings>(nullptr, &ranges); }
  // The scene's list holds raw pointers to the NPCs that npcs owns, so each is taken out before
  // the owners are cleared, and both happen before the base teardown. A test that placed no NPC
  // skips the loop and does not touch the scene here.
  void TearDown() override {
    for (auto& n : npcs) globals.sceneCur->baseInfo[Util::RTTID_NPCGeneric].entz.Remove(n.get());
    npcs.clear();
    settings.reset();
    FrameFixture::TearDown();
  }
  // The uid is given both to the record's base and to Insert; the two must agree. The returned
  // handle is what the tests pass to StartScene.
  World::EntityHandleBase* Template(u64 uid) {
    Tools::SchemaWriter w(Vuva::kFXSpawnRecord);
    auto root = w.Root();
    TestSupport::WriteBase(root.Embed("base"), uid, Tools::TypeHash("FXSpawn"), 1);
    root.Embed("Timing").Set("playTime", -1.0f).Set("chance", 1.0f);
    root.Embed("Culling").Set("cullDistance", -1.0f).Set("cullDistanceTopDown", -1.0f);
    return Insert(uid, Tools::TypeHash("FXSpawn"), w.Finish());
  }
  // Returns bytes and registers nothing. A test either reads them in place as an ExplosionAsset,
  // or passes them to Insert when the explosion has to be found by its uid. An fx of 0 names no
  // template.
  static std::vector<u8> ExplosionBlob(u64 uid, u64 fx, Vuva::eSoundAlertClass alert) {
    Tools::SchemaWriter w(Vuva::kExplosionAssetRecord);
    auto root = w.Root();
    TestSupport::WriteBase(root.Embed("base"), uid, Tools::TypeHash("ExplosionAsset"), 1);
    root.SetU64("ExplosionFXSpawnID", fx).Set("SoundAlert", static_cast<u32>(alert));
    root.Embed("SplashDamage").Set("radius", 4.0f);
    root.Embed("Knockback").Set("Up", 2.0f);
    root.SetU64("Hazard", 0x99);
    return w.Finish();
  }
  // Appends to the current scene's entity list, so the tests call it after StartScene. Each NPC
  // has its own allocation, so the pointer in that list stays good when npcs grows.
  void Npc(u64 uid, xVec3 at) {
    npcs.push_back(std::make_unique<TestSupport::PlacedNpc>(uid, Util::RTTID_NPCGeneric, &at));
    npcs.back()->teamNumber = MIRB_BADDY_NPCS;
    npcs.back()->eventFunc = Heard;
    globals.sceneCur->baseInfo[Util::RTTID_NPCGeneric].entz.Append(npcs.back().get());
  }
  // Identity but for x, which is why CopiesAt needs to report x alone to tell where a copy stands.
  static xMat4x3 At(float x) {
    xMat4x3 m;
    xMat4x3Identity(&m);
    m.pos = {x, 0, 0};
    return m;
  }
  // The lent spawners set up as copies of the template, and where they stand.
  static std::vector<float> CopiesAt(u64 templ) {
    std::vector<float> xs;
    for (u32 i = 0; i < zFXScriptSpawnPtMgr::kSlots; ++i) {
      const FX::zFXSpawn* s = zFXScriptSpawnPtMgr::SlotSpawner(i);
      // Empty slots and free spawners are passed over. Ids are compared in their low 48 bits, so a
      // copy whose top 16 bits differ still counts: 0x00010000000006A0 matches the template 0x6A0.
      // Results come in slot order, not in order of spawning.
      if (s && !s->isFree && (s->mFlags & FX::zFXSpawn::eFlag_SetUp) &&
          (s->id & 0xFFFFFFFFFFFFull) == (templ & 0xFFFFFFFFFFFFull))
        xs.push_back(s->mBaseTransform.pos.x);
    }
    return xs;
  }
  std::vector<std::unique_ptr<TestSupport::PlacedNpc>> npcs;
  Vuva::zSoundAlertSettingsAsset ranges{};
  // Stays null in a test that does not call Hear. It is built from the address of ranges, which is
  // declared first and therefore outlives it.
  std::unique_ptr<zSoundAlertSettings> settings;
};

TEST_F(ExplosionTest, AnExplosionStartsACopyOfItsTemplateAndAlertsOnlyWithoutOne) {
  World::EntityHandleBase* fx = Template(0x6A0);
  const std::vector<u8> withFX = ExplosionBlob(0x6B0, 0x6A0, Vuva::eSoundAlertClass_Far);
  const std::vector<u8> withoutFX = ExplosionBlob(0x6B1, 0, Vuva::eSoundAlertClass_Far);
  const std::vector<u8> notFX = ExplosionBlob(0x6B2, 0x6B0, Vuva::eSoundAlertClass_Far);
  StartScene({fx});
  Hear();
  Npc(0x51, {3, 0, 0});
  // A view into the bytes of withFX, which must stay alive and unresized while it is used. The two
  // checks read back values ExplosionBlob wrote, one float and one 64-bit uid.
  const auto* a = reinterpret_cast<const Vuva::ExplosionAsset*>(withFX.data());
  EXPECT_EQ(static_cast<float>(a->SplashDamage.radius), 4.0f);
  EXPECT_EQ(static_cast<u64>(a->Hazard), 0x99u);

  zExplosion::Explode(*a, nullptr, At(2.0f), nullptr, true, 1.0f, 0.0f);
  EXPECT_EQ(CopiesAt(0x6A0), (std::vector<float>{2.0f})) << "one copy, placed at the matrix";
  EXPECT_EQ(gAlerted, (std::vector<u64>{0x51}));

  gAlerted.clear();
  // Taken after the first explosion, so that one's copy is already in the count; an equal count
  // after the loop means the two further blasts borrowed no spawner.
  const u32 lent = zFXScriptSpawnPtMgr::LentCount();
  for (const std::vector<u8>* blob : {&withoutFX, &notFX}) {
    zExplosion::Explode(*reinterpret_cast<const Vuva::ExplosionAsset*>(blob->data()), nullptr, At(5.0f), nullptr,
                        false, 1.0f, 0.0f);
  }
  EXPECT_EQ(zFXScriptSpawnPtMgr::LentCount(), lent) << "no template: no effect";
  // One entry for each pass of the loop, as the list was cleared just before it.
  EXPECT_EQ(gAlerted, (std::vector<u64>{0x51, 0x51})) << "the alert still goes out";
}

TEST_F(ExplosionTest, AMessageSetsOffTheNamedExplosionWithoutAnOwner) {
  World::EntityHandleBase* fx = Template(0x6A0);
  // The message carries a uid and not a record, so here the explosion itself has to be inserted
  // and started with the scene.
  World::EntityHandleBase* boom =
      Insert(0x6B0, Tools::TypeHash("ExplosionAsset"), ExplosionBlob(0x6B0, 0x6A0, Vuva::eSoundAlertClass_Far));
  StartScene({fx, boom});
  Hear();
  Npc(0x52, {1, 0, 0});
  zNetworkMessages::ZExplosionExplodeMessage m;
  m.mExplosionAssetID = 0x6B0;
  m.mMat = At(7.0f);
  zExplosion::ProcessExplodeMessage(m);
  EXPECT_EQ(CopiesAt(0x6A0), (std::vector<float>{7.0f}));
  EXPECT_EQ(gAlerted, (std::vector<u64>{0x52}));

  gAlerted.clear();
  // No record was inserted under this uid. The alert list was cleared first, so an empty list
  // speaks for this message alone, while the one copy still counted is from the message before.
  m.mExplosionAssetID = 0x6FF;
  zExplosion::ProcessExplodeMessage(m);
  EXPECT_TRUE(gAlerted.empty()) << "a uid naming no explosion is dropped";
  EXPECT_EQ(CopiesAt(0x6A0).size(), 1u);
}

// An NPC's tree, written by the tools, sets off an explosion: from the NPC's
// own matrix, or at a point of interest; the record's explosion must be
// loaded, and the point must resolve.
class NPCExplosionTest : public ExplosionTest {
 protected:
  // The NPC and the runner point at each other: the actions and the client get the NPC, and the
  // NPC gets the client, so both must exist before the links are made. The NPC stands at x 4, the
  // value expected later for a blast at its own matrix.
  void SetUp() override {
    ExplosionTest::SetUp();
    Memory::CreateThreadStack(256 * 1024);  // the tree builder's working table
    zBTFactory::SceneInit();
    const xVec3 at{4, 0, 0};
    npc = std::make_unique<TestSupport::PlacedNpc>(0x5A, Util::RTTID_NPCGeneric, &at);
    runner.emplace();
    runner->actions.npcBase = npc.get();
    runner->client.owner = npc.get();
    npc->btClient = &runner->client;
  }
  // Undoes SetUp in reverse. The NPC's pointer into the runner is cut before the runner goes, and
  // the runner, which points at the NPC, goes before the NPC.
  void TearDown() override {
    npc->btClient = nullptr;
    runner.reset();
    npc.reset();
    zBTFactory::SceneExit();
    Memory::DestroyThreadStack();
    ExplosionTest::TearDown();
  }
  // The one-leaf tree run for a frame; what its root reported.
  std::vector<eTaskState> Run(const char* type, const std::vector<u8>& record) {
    // The counter gives each tree of a test its own uid: 0x5E0, then 0x5E1 and so on.
    Tools::BehaviorTreeWriter w(0x5E0 + trees++);
    w.Action(1, 0, xStrHash(type), record).Link(0, 1);
    // The tree is built over these bytes, so they are kept for the life of the fixture. When blobs
    // grows, the inner vectors are moved and their buffers stay where they are; the reference
    // itself is good until the next emplace_back.
    std::vector<u8>& blob = blobs.emplace_back(w.Finish());
    EXPECT_EQ(Schema::FixBlob(Util::RTTID_BehaviorTree, blob.data(), static_cast<u32>(blob.size())),
              Schema::FixResult::Fixed);
    // Cleared so that the result holds this run's reports and none from an earlier tree. With a
    // single Update, the leaf has to finish in its first frame.
    runner->root.reports.clear();
    runner->Run(zBTBuilder::Build(reinterpret_cast<Vuva::BehaviorTree*>(blob.data())));
    runner->Update();
    return runner->root.reports;
  }
  static std::vector<u8> Explosion(u64 uid, bool self) {
    Vuva::Action_NPC_Explosion r{};
    r.SelfIsSource = self;
    r.Explosion = uid;
    return BTNodeTest::Bytes(r);
  }
  // The variable is the hash of a blackboard variable's name, the same value the test registers
  // the point under.
  static std::vector<u8> AtPOI(u64 uid, u32 poiType, u32 variable) {
    Vuva::Action_NPC_ExplosionAtPOI r{};
    r.PointOfInterest.type = poiType;
    r.PointOfInterest.BlackboardVariable = variable;
    r.Explosion = uid;
    return BTNodeTest::Bytes(r);
  }

  std::unique_ptr<TestSupport::PlacedNpc> npc;
  std::optional<BTNodeTest::TreeRunner> runner;
  std::vector<std::vector<u8>> blobs;
  u64 trees = 0;
};

// Compared with the whole report list, so the root must have reported exactly once.
const std::vector<eTaskState> kSucceeded{eTaskState_Complete}, kFailed{eTaskState_Fail};

TEST_F(NPCExplosionTest, AnNPCsTreeSetsOffTheExplosionAtTheNPC) {
  World::EntityHandleBase* fx = Template(0x6A0);
  World::EntityHandleBase* boom =
      Insert(0x6B0, Tools::TypeHash("ExplosionAsset"), ExplosionBlob(0x6B0, 0x6A0, Vuva::eSoundAlertClass_None));
  StartScene({fx, boom});
  EXPECT_EQ(Run("Action_NPC_Explosion", Explosion(0x6B0, true)), kSucceeded);
  EXPECT_EQ(CopiesAt(0x6A0), (std::vector<float>{4.0f})) << "the explosion's effect, at the NPC";
  // Only the number of copies is checked for this run: a second one beside the first. The failing
  // run after it must leave the count at 2.
  EXPECT_EQ(Run("Action_NPC_Explosion", Explosion(0x6B0, false)), kSucceeded) << "without the NPC as its source";
  EXPECT_EQ(CopiesAt(0x6A0).size(), 2u);
  EXPECT_EQ(Run("Action_NPC_Explosion", Explosion(0x6FF, true)), kFailed) << "no such explosion";
  EXPECT_EQ(CopiesAt(0x6A0).size(), 2u);
}

TEST_F(NPCExplosionTest, AnExplosionAtAPointOfInterestGoesOffThereOrFailsWhenThePointHasNoPlace) {
  World::EntityHandleBase* fx = Template(0x6A0);
  World::EntityHandleBase* boom =
      Insert(0x6B0, Tools::TypeHash("ExplosionAsset"), ExplosionBlob(0x6B0, 0x6A0, Vuva::eSoundAlertClass_None));
  StartScene({fx, boom});
  const u32 kSpot = xStrHash("TestBlastSpot"), kEmpty = xStrHash("TestNoSpot");
  // The point is at x -6 and the NPC at x 4, so the copy's x shows which place was used. The name
  // behind kEmpty is not registered, which gives the run below a point that cannot resolve.
  ASSERT_TRUE(runner->client.blackboard.Register<xVec3>(kSpot, xVec3{-6, 0, 2}, false, false));
  const u32 kVariable = Vuva::eNPCPointOfInterest_BlackboardVariable;
  EXPECT_EQ(Run("Action_NPC_ExplosionAtPOI", AtPOI(0x6B0, kVariable, kSpot)), kSucceeded);
  EXPECT_EQ(CopiesAt(0x6A0), (std::vector<float>{-6.0f})) << "at the point, not at the NPC";
  EXPECT_EQ(Run("Action_NPC_ExplosionAtPOI", AtPOI(0x6B0, kVariable, kEmpty)), kFailed) << "the point has no place";
  EXPECT_EQ(Run("Action_NPC_ExplosionAtPOI", AtPOI(0x6FF, kVariable, kSpot)), kFailed) << "no such explosion";
  EXPECT_EQ(CopiesAt(0x6A0).size(), 1u);
}

}  // namespace
}  // namespace explosion_test
