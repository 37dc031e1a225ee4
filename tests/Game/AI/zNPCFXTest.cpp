// The NPC's effects and the effect, sound, damage and physics actions: the
// character record's effect list as the tools write it, nodes made from it,
// one-shot and loop scripts against a recording effect system, the card
// ring's circle, bob and fade-in, and the actions' results and pushes.
#include "Core/x/xString.h"
#include "Game/AI/zBlackboardKeys.h"
#include "Game/AI/zNPCBTCatalogue.h"
#include "Game/AI/zNPCBTFXActions.h"
#include "Game/AI/zNPCBase.h"
#include "Game/AI/zNPCCombat.h"
#include "Game/AI/zNPCFX.h"
#include "Game/AI/zNPCGenericPool.h"
#include "Game/World/zCollectibleSpawner.h"
#include "tests/Support/AnimFixtures.h"
#include "tests/Support/BTNodeTestSupport.h"
#include "tests/Support/ScriptedObjects.h"
#include "tools/PackWriter.h"
#include "tools/SchemaWriter.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstring>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace npc_fx_test {

constexpr u64 kNPCId = 0x7B00;
constexpr u64 kTemplateFX = 0x7B10;  // a probe standing for an effect template
constexpr u64 kTableId = 0x7B11;     // a probe standing for a damage table
constexpr u64 kAttacker = 0x7B12;
constexpr u64 kOther = 0x7B13;
const u32 kSparks = xStrHash("Sparks");
const u32 kGlow = xStrHash("Glow");
const u32 kRing = xStrHash("Stunned");

// An effect system that lends a fixed number of spawn points (never the
// same one twice) and records what is asked of each.
class RecordingSpawner : public zNPCFXSpawner {
 public:
  // lent and running are kept apart on purpose. A point handed back with ReturnPoolSpawnPoint may
  // still be running, which is how the tests tell an effect let go to finish from one that was cut
  // off.
  struct Point {
    bool lent = false, running = false, paused = false, killed = false, forceStopped = false;
    int returns = 0, inits = 0, setMats = 0;
    Start start;
    xMat4x3 mat{};
  };
  struct Lookup {
    void* table;
    u32 source, subType;
  };

  // The user's name is recorded before the capacity check, so a refused request shows up in users
  // too. next only grows, so points[n] belongs to the n-th granted request even after earlier
  // points were returned. capacity must not exceed the eight elements of points.
  void* GetPoolSpawnPoint(const char* user) override {
    users.push_back(user);
    if (next >= capacity) return nullptr;
    points[next].lent = true;
    return &points[next++];
  }
  // Leaves running alone: giving a point back does not end its effect here. returns is a count, so
  // a point given back twice would show as 2.
  void ReturnPoolSpawnPoint(void* s) override {
    At(s).lent = false;
    ++At(s).returns;
  }
  // Goes through the ordinary return first, so a killed point also counts in returns. The tests
  // need killed to tell the two ways apart.
  void ImmediateReturnPoolSpawnPoint(void* s) override {
    ReturnPoolSpawnPoint(s);
    At(s).running = false;
    At(s).killed = true;
  }
  // Start is copied, but the pointers in it, such as driverPos and attachModel, still refer to the
  // caller's data. A test can therefore read a moving driver position through the copy while the
  // action that owns it lives.
  void Init(void* s, const Start& start) override {
    At(s).start = start;
    At(s).mat = start.mat;
    At(s).running = true;
    ++At(s).inits;
  }
  // Counts apart from Init, which also sets mat. setMats therefore holds just the moves made after
  // the start.
  void SetMat(void* s, const xMat4x3& m) override {
    At(s).mat = m;
    ++At(s).setMats;
  }
  bool IsRunning(void* s) override { return At(s).running; }
  // Stops the effect without giving the point back, so the tests can check that the loop script
  // does both.
  void ForceStop(void* s) override {
    At(s).running = false;
    At(s).forceStopped = true;
  }
  void SetPaused(void* s, bool on) override { At(s).paused = on; }
  // Gives the same configured answer for each hit, or null to act as a table with no entry. What
  // the caller asked for has to be read from lookups.
  xBase* DamageEffect(void* table, u32 source, u32 subType) override {
    lookups.push_back({table, source, subType});
    return damageEffect;
  }
  // A handle is simply the address of an element of points, so it must be one that
  // GetPoolSpawnPoint gave out and not null.
  Point& At(void* s) { return *static_cast<Point*>(s); }
  int Lent() const {
    int n = 0;
    for (int i = 0; i < next; ++i) n += points[i].lent;
    return n;
  }

  // The points lie inside the object, so assigning a fresh RecordingSpawner to the fixture's
  // member clears the records without changing any address. The pointer given to zNPCFXSetSpawner
  // stays good.
  Point points[8];
  int capacity = 8;
  int next = 0;
  xBase* damageEffect = nullptr;
  std::vector<std::string> users;
  std::vector<Lookup> lookups;
};

// Just enough of an NPC to be created. Update does nothing, so the components move only when a
// test calls them.
class TestNPC : public zNPCBase {
 public:
  explicit TestNPC(World::EntityHandleBase* h) : zNPCBase(h) {}
  void Update(float) override {}
  bool Activate(const zNPCStatus*) override { return true; }
};

// Empty hooks, so a test reads back from the base class's fields exactly what an action put there.
class PlainSteering : public zNPCSteering {
 public:
  void Attached(const zNPCStatus*) override {}
  void Detached(zNPCStatus*) override {}
  void Reset(const zNPCStatus*) override {}
};

// One effect record as the tools write it.
struct FXRecipe {
  u32 name;
  u32 type;
  s32 bone = -1;
  xVec3 offset{0, 0, 0};
  // With 0 no template is named, and the script has to get its effect from the damage table
  // instead.
  u64 fx = 0;
  u64 textures[4] = {};
};

class NPCFXTest : public TestSupport::ObjectWorld {
 protected:
  // The base world comes first because the probes are registered in it. Both probes must exist
  // before a component is attached, since Attach looks up the template and the table by uid.
  void SetUp() override {
    ObjectWorld::SetUp();
    asset = new (Memory::GlobalHeap, eMemMgrTag_EntityMisc) Vuva::NPCAsset{};
    asset->base.id = kNPCId;
    asset->base.baseFlags = 1;
    // The record starts zeroed, so without this the NPC would have a scale of zero.
    asset->EntAsset.Scale[0] = asset->EntAsset.Scale[1] = asset->EntAsset.Scale[2] = 1.0f;
    npc = new (Memory::GlobalHeap, eMemMgrTag_EntityMisc) TestNPC(nullptr);
    npc->XBaseInit(asset);
    zNPCAsset_Prepare(asset);
    npc->baseType = zNPCEntity::kRTTID;
    npc->npcTemplate = zNPCPool::Create<zNPCTemplate>(Memory::eFactoryMemType_NPCTemplate);
    // The placement that the expected positions below are worked out from: no rotation, at (10, 0,
    // -4). An offset of (0, 1, 2) therefore lands at (10, 1, -2).
    xMat4x3Identity(&model.Mat);
    model.Mat.pos = xVec3{10, 0, -4};
    npc->jqModel.data = &model;
    zNPCFXSetSpawner(&spawner);
    effect = Probe(kTemplateFX);
    table = Probe(kTableId);
  }
  // Components are detached while the NPC, its status and the spawner are still there, because a
  // detach can hand spawn points back. Only then is the spawner unset and the NPC deleted.
  void TearDown() override {
    if (npc->npcFX) {
      npc->npcFX->Detach(&npc->npcStatus);
      zNPCPool::Destroy(npc->npcFX);
      npc->npcFX = nullptr;
    }
    if (npc->npcCombat) {
      npc->npcCombat->Detach(&npc->npcStatus);
      zNPCPool::Destroy(npc->npcCombat);
      npc->npcCombat = nullptr;
    }
    // Cleared, not destroyed: the steering is a local of the test body and has already gone out of
    // scope. The model below belongs to the fixture in the same way.
    npc->npcSteering = nullptr;
    npc->jqModel.data = nullptr;
    zNPCFXSetSpawner(nullptr);
    zNPCPool::Destroy(npc->npcTemplate);
    Memory::Delete(Memory::GlobalHeap, npc);
    Memory::Delete(Memory::GlobalHeap, asset);
    // The NPC template comes from the same pool, so it has to be destroyed above for the count to
    // reach zero. Exit must wait until after the count.
    EXPECT_EQ(zNPCPool::BlocksInUse(), 0) << "every effect node went back with the component";
    zNPCPool::Exit();
    ObjectWorld::TearDown();
  }

  // A character record with the effects (and a damage table) as the tools
  // write it, fixed up in place.
  const zCharacterAsset* Character(const std::vector<FXRecipe>& fxs, u64 damageTable = 0) {
    Tools::SchemaWriter w(Vuva::kCharacterAssetsRecord);
    auto root = w.Root();
    root.SetU64("DamageVFXTable", damageTable);
    if (!fxs.empty()) {
      std::vector<Tools::SchemaWriter::Node> nodes = root.Point("NPCFXs", static_cast<u32>(fxs.size()));
      for (std::size_t i = 0; i < fxs.size(); ++i) {
        const FXRecipe& f = fxs[i];
        nodes[i].Set("Name", f.name).Set("NPCFXType", f.type);
        // A type outside the three known ones gets just its name and type. That is how the test of
        // an unknown record, type 7, is written.
        if (f.type == Vuva::eNPCFXTypeOneShot || f.type == Vuva::eNPCFXTypeLoop) {
          auto s = nodes[i].Embed(f.type == Vuva::eNPCFXTypeOneShot ? "OneShot" : "Loop");
          s.Set("AttachedBone", f.bone).SetU64("FXSpawnID", f.fx);
          // Reads x, y and z as an array of three, which relies on xVec3 keeping them next to each
          // other.
          for (int k = 0; k < 3; ++k) s.Set("AttachOffset", (&f.offset.x)[k], k);
        } else if (f.type == Vuva::eNPCFXTypeImmediateInstanceLoop) {
          auto s = nodes[i].Embed("ImmediateInstanceLoop");
          const char* names[4] = {"Texture1", "Texture2", "Texture3", "Texture4"};
          for (int k = 0; k < 4; ++k) s.Embed(names[k]).SetU64("immediatePrototypeID", f.textures[k]);
        }
      }
    }
    const std::vector<u8> written = w.Finish();
    // Eight spare bytes leave room to round the start up to a multiple of 8, which moves it by at
    // most 7: an address ending in 5 moves by 3. When stores grows, the inner vectors are moved
    // and keep their buffers, so records handed out earlier stay where they are.
    std::vector<u8>& store = stores.emplace_back(written.size() + 8, 0);
    u8* at = reinterpret_cast<u8*>((reinterpret_cast<uintptr_t>(store.data()) + 7) & ~uintptr_t{7});
    std::memcpy(at, written.data(), written.size());
    // The pointers are fixed for this address, so the bytes must already be in their final place
    // and must not be copied elsewhere afterwards.
    EXPECT_TRUE(Schema::Fix(Vuva::kCharacterAssetsRecord, at, static_cast<u32>(written.size()),
                            Platform::AddressToWord(at)));
    return reinterpret_cast<const zCharacterAsset*>(at);
  }
  // The effects component of the NPC with this character, attached.
  zNPCFX* AttachFX(const zCharacterAsset* chr) {
    // Has to be set before Attach, which gets the record through the NPC and builds the effect
    // nodes from it. Storing the component in the NPC also lets TearDown detach and destroy it.
    npc->characterAsset = chr;
    npc->npcFX = zNPCPool::Create<zNPCFX>(Memory::eFactoryMemType_NPCFX);
    npc->npcFX->Attach(npc, &npc->npcStatus);
    return npc->npcFX;
  }
  zNPCCombat* AttachCombat() {
    npc->npcCombat = zNPCPool::Create<zNPCCombat>(Memory::eFactoryMemType_NPCCombat);
    npc->npcCombat->Attach(npc, &npc->npcStatus);
    return npc->npcCombat;
  }
  // StopWhenFXDone stays zero, so an action built from this record completes on its first update
  // unless the test sets the field.
  static Vuva::Action_NPC_PlayNPCFX Play(u32 name, bool useOverride = false, u32 source = 0, u32 subType = 0) {
    Vuva::Action_NPC_PlayNPCFX r{};
    r.FXName = name;
    r.UseOverrideDamageFX = useOverride;
    r.OverrideDamageTypeFX.HitSource = source;
    r.OverrideDamageTypeFX.HitSourceSubType = subType;
    return r;
  }

  Vuva::NPCAsset* asset = nullptr;
  TestNPC* npc = nullptr;
  World::xJQModel model;
  RecordingSpawner spawner;
  xBase* effect = nullptr;
  xBase* table = nullptr;
  std::vector<std::vector<u8>> stores;
};

// --- The component --------------------------------------------------------------------------------

TEST_F(NPCFXTest, TheWrittenEffectListBecomesNodesOfTheFirstSixteenRecords) {
  std::vector<FXRecipe> fxs = {{kSparks, Vuva::eNPCFXTypeOneShot, 2, {0, 1, 0}, kTemplateFX},
                               {kGlow, Vuva::eNPCFXTypeLoop, -1, {0, 0, 0.5f}, kTemplateFX},
                               {xStrHash("Unknown"), 7},
                               {kRing, Vuva::eNPCFXTypeImmediateInstanceLoop}};
  // Four records plus sixteen make twenty. The component keeps sixteen, so the last four of these
  // extras are dropped.
  for (int i = 0; i < 16; ++i) fxs.push_back({xStrHash("Extra"), Vuva::eNPCFXTypeOneShot});
  const zCharacterAsset* chr = Character(fxs, kTableId);
  ASSERT_EQ(chr->NPCFXs.count, 20u);
  // Pins the list's place in the record at byte 240, so a schema change that shifts it fails here
  // and not as misread effects.
  EXPECT_EQ(reinterpret_cast<const u8*>(&chr->NPCFXs), reinterpret_cast<const u8*>(chr) + 240);
  // Reads the written list directly, before any component exists, so a fault in the writing is
  // told apart from one in building the nodes.
  const Vuva::NPCFXNode& loop = chr->NPCFXs.data.Get()[1];
  EXPECT_EQ(loop.Name, kGlow);
  EXPECT_EQ(loop.Loop.FXSpawnID, kTemplateFX);
  EXPECT_EQ(loop.Loop.AttachOffset[2], 0.5f);

  zNPCFX* fx = AttachFX(chr);
  EXPECT_EQ(fx->params, &gDefaultNPCFXParams);
  EXPECT_EQ(fx->GetDamageFXTable(), table);
  EXPECT_EQ(fx->numberOfFXs, 16u) << "only the first 16 records";
  auto* oneShot = dynamic_cast<zNPCFXOneShotFXScript*>(fx->FXs[0]);
  ASSERT_NE(oneShot, nullptr);
  EXPECT_EQ(oneShot->nameHash, kSparks);
  EXPECT_EQ(oneShot->owner, fx);
  EXPECT_EQ(oneShot->script, effect) << "the template found by its uid";
  EXPECT_EQ(oneShot->asset->AttachedBone, 2);
  EXPECT_NE(dynamic_cast<zNPCFXLoopFXScript*>(fx->FXs[1]), nullptr);
  EXPECT_EQ(fx->FXs[2], nullptr) << "a record of an unknown type leaves its slot empty";
  auto* ring = dynamic_cast<zNPCFXImmediateInstanceLoop*>(fx->FXs[3]);
  ASSERT_NE(ring, nullptr);
  EXPECT_EQ(ring->numberOfTextures, 0u) << "no texture names a loaded prototype";

  // TearDown detaches the same component again, so this also relies on a second Detach of an
  // emptied component doing no harm.
  fx->Detach(&npc->npcStatus);
  EXPECT_EQ(fx->numberOfFXs, 0u);
  for (zNPCFXNode* n : fx->FXs) EXPECT_EQ(n, nullptr);
}

TEST_F(NPCFXTest, AOneShotFiresAtItsPlaceAndIsNeverTracked) {
  zNPCFX* fx = AttachFX(Character({{kSparks, Vuva::eNPCFXTypeOneShot, -1, {0, 1, 2}, kTemplateFX}}));
  EXPECT_TRUE(fx->RunFX(Play(kSparks)));
  EXPECT_FALSE(fx->IsFXRunning(kSparks)) << "one-shots are not tracked";
  ASSERT_EQ(spawner.users, std::vector<std::string>{"zNPCFXOneShotFXScript::Run"});
  const RecordingSpawner::Point& p = spawner.points[0];
  EXPECT_EQ(p.inits, 1);
  EXPECT_EQ(p.start.effect, effect);
  EXPECT_TRUE(p.start.flag);
  EXPECT_EQ(p.start.bone, -1) << "started where it is, not attached";
  EXPECT_EQ(p.start.referenceModel->data, &model);
  EXPECT_FLOAT_EQ(p.start.mat.pos.x, 10.0f);
  EXPECT_FLOAT_EQ(p.start.mat.pos.y, 1.0f);
  EXPECT_FLOAT_EQ(p.start.mat.pos.z, -2.0f) << "the offset from the NPC's attach matrix";
  EXPECT_FALSE(fx->RunFX(Play(kGlow))) << "no effect of that name";
}

TEST_F(NPCFXTest, WithoutATemplateTheDamageTableChoosesTheEffect) {
  // useOverride goes into the action's record and hitRecorded puts a hit into the damage list.
  // lookups, source and started are what is expected to come out.
  struct Case {
    const char* what;
    u32 type;
    bool useOverride;
    bool hitRecorded;
    bool withTable;
    bool tableHasEffect;
    int lookups;
    u32 source;
    bool started;
  };
  // The override's hit has source 9 and the recorded one source 4, so the source that reaches the
  // table shows which was used. A one-shot takes the override's hit even with useOverride off. A
  // loop needs a recorded hit before it looks anything up, even with useOverride on, as the last
  // row shows.
  const Case cases[] = {
      {"one-shot: the override's hit", Vuva::eNPCFXTypeOneShot, false, false, true, true, 1, 9, true},
      {"one-shot: no table", Vuva::eNPCFXTypeOneShot, false, false, false, true, 0, 0, false},
      {"one-shot: the table has none", Vuva::eNPCFXTypeOneShot, false, false, true, false, 1, 9, false},
      {"loop: the first recorded hit", Vuva::eNPCFXTypeLoop, false, true, true, true, 1, 4, true},
      {"loop: the override's hit", Vuva::eNPCFXTypeLoop, true, true, true, true, 1, 9, true},
      {"loop: no hit recorded", Vuva::eNPCFXTypeLoop, true, false, true, true, 0, 0, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // Assigned in place, so the registered address holds while the counts and points start from
    // zero for each case.
    spawner = RecordingSpawner{};
    spawner.damageEffect = c.tableHasEffect ? effect : nullptr;
    zNPCCombat* combat = AttachCombat();
    if (c.hitRecorded) {
      zNPCGetsDamageInfo hit;
      hit.hitSource = 4;
      hit.hitSourceSubType = 1;
      combat->m_damageList.AddToDamageList(hit);
    }
    // The recipe names no template, which is what sends the script to the damage table. A table
    // uid of 0 takes that away as well.
    zNPCFX* fx = AttachFX(Character({{kSparks, c.type}}, c.withTable ? kTableId : 0));
    fx->RunFX(Play(kSparks, c.useOverride, 9, 2));
    ASSERT_EQ(static_cast<int>(spawner.lookups.size()), c.lookups);
    if (c.lookups) {
      EXPECT_EQ(spawner.lookups[0].table, table);
      EXPECT_EQ(spawner.lookups[0].source, c.source);
    }
    EXPECT_EQ(spawner.points[0].inits, c.started ? 1 : 0);
    if (c.type == Vuva::eNPCFXTypeOneShot) {
      EXPECT_EQ(spawner.Lent(), c.started ? 1 : 0) << "a point with nothing to start goes straight back";
      EXPECT_EQ(spawner.points[0].start.flag, c.started) << "the pool takes a one-shot's point back itself";
      // Plays the pool's part: a one-shot started with the flag set is taken back by the pool, not
      // by the script. Without this the final count would be 1. A loop's point is left alone, so
      // that count shows whether Detach returned it.
      spawner.points[0].lent = false;
    }
    // Both components are taken down in each round, since the next case attaches new ones over the
    // same NPC fields.
    fx->Detach(&npc->npcStatus);
    zNPCPool::Destroy(fx);
    npc->npcFX = nullptr;
    combat->Detach(&npc->npcStatus);
    zNPCPool::Destroy(combat);
    npc->npcCombat = nullptr;
    EXPECT_EQ(spawner.Lent(), 0) << "nothing kept after the detach";
  }
}

TEST_F(NPCFXTest, ALoopRunTwiceReplacesItsSpawnPointFollowsItsPlaceAndStops) {
  zNPCFX* fx = AttachFX(Character({{kGlow, Vuva::eNPCFXTypeLoop, -1, {1, 0, 0}, kTemplateFX}}));
  fx->RunFX(Play(kGlow));
  EXPECT_TRUE(fx->IsFXRunning(kGlow));
  // Run while the first effect is still going. The script takes a new point and lets the old one
  // go without killing it, so the earlier effect can play out.
  fx->RunFX(Play(kGlow));
  EXPECT_EQ(spawner.users,
            (std::vector<std::string>{"zNPCFXLoopFXScript::Run", "zNPCFXLoopFXScript::Run"}));
  EXPECT_EQ(spawner.points[0].returns, 1) << "the earlier point went back";
  EXPECT_FALSE(spawner.points[0].killed);
  EXPECT_TRUE(spawner.points[1].lent);
  EXPECT_EQ(spawner.points[1].inits, 1);
  EXPECT_FALSE(spawner.points[1].start.flag);

  // The loop's offset is (1, 0, 0), so the NPC at (20, 3, 0) puts the effect at (21, 3, 0).
  model.Mat.pos = xVec3{20, 3, 0};
  fx->PostUpdate(1.0f / 60);
  EXPECT_EQ(spawner.points[1].setMats, 1);
  EXPECT_FLOAT_EQ(spawner.points[1].mat.pos.x, 21.0f) << "the effect follows the NPC";
  EXPECT_FLOAT_EQ(spawner.points[1].mat.pos.y, 3.0f);

  fx->PauseAllFX();
  EXPECT_TRUE(spawner.points[1].paused);
  fx->ResumeAllFX();
  EXPECT_FALSE(spawner.points[1].paused);

  spawner.points[1].running = false;  // the effect ended by itself
  // The update has to notice the end before it places the effect: setMats stays at 1, so a
  // finished effect is not moved again.
  fx->PostUpdate(1.0f / 60);
  EXPECT_FALSE(fx->IsFXRunning(kGlow));
  EXPECT_EQ(spawner.points[1].setMats, 1);

  // This run gets points[2], as the recorder does not lend a point twice. An explicit stop forces
  // the effect to end and also returns the point, unlike the replacement above, which just
  // returned it.
  fx->RunFX(Play(kGlow));
  fx->StopFX(kGlow);
  EXPECT_TRUE(spawner.points[2].forceStopped);
  EXPECT_EQ(spawner.points[2].returns, 1);
  EXPECT_FALSE(fx->IsFXRunning(kGlow));
}

TEST_F(NPCFXTest, AnExtraModelTakesTheNPCsPlaceAndScaleUnlessSetAndDrawsOnlyWhileShown) {
  // A different scale on each axis, so a mixed-up component would show.
  npc->modelScale = xVec3{2, 3, 4};
  World::xJQModel extra;
  zNPCExtraModel m;
  m.Attach(npc, &npc->npcStatus);
  EXPECT_TRUE(m.enabled);
  EXPECT_EQ(m.modelRenderData, nullptr) << "no model asset: no model";
  // The current matrix and scale are filled in here, not in Attach. With matSet and scaleSet both
  // off they come from the NPC.
  m.AllAttached();
  EXPECT_EQ(m.curMatrix.pos.x, 10.0f) << "the NPC's frame matrix";
  EXPECT_EQ(m.curScale.y, 3.0f) << "the NPC's model scale";

  m.matSet = m.scaleSet = true;
  xMat4x3Identity(&m.initialMatrix);
  m.initialMatrix.pos = xVec3{1, 2, 3};
  m.initialScale = xVec3{0.5f, 0.5f, 0.5f};
  m.AllAttached();
  EXPECT_EQ(m.curMatrix.pos.z, 3.0f) << "a set matrix is kept";
  // Moved off the start on purpose, so that the 3 read after Reset can only come from
  // initialMatrix.
  m.curMatrix.pos.z = 9.0f;
  m.Reset(&npc->npcStatus);
  EXPECT_EQ(m.curMatrix.pos.z, 3.0f) << "reset to the start";

  // A local model is lent to the component so that Render has something to place.
  m.modelRenderData = &extra;
  m.Paused();
  m.Render();
  // curMatrix has x = 1 by now, so the 0 left in the model shows that Render did not write to it
  // while paused.
  EXPECT_EQ(extra.Mat.pos.x, 0.0f) << "paused: not placed";
  m.Resumed();
  m.Render();
  EXPECT_EQ(extra.Mat.pos.y, 2.0f);
  EXPECT_EQ(extra.Mat.left.x, 0.5f) << "rows times the scale";
  // Taken away before Detach, because this model is a local and not one the component made.
  m.modelRenderData = nullptr;
  m.Detach(&npc->npcStatus);
  EXPECT_FALSE(m.enabled);
  EXPECT_FALSE(m.matSet);
}

// --- The card ring --------------------------------------------------------------------------------

class RecordingRing : public zNPCFXImmediateInstanceLoop {
 public:
  struct Card {
    World::ImmediatePrototypeEntity* texture;
    float s;
    xVec3 pos;
  };
  // Takes the place of the drawing, so the texture pointers are kept and compared but not
  // followed. Only the position of the card's matrix is recorded.
  void RenderCard(World::ImmediatePrototypeEntity* t, float s, const xMat4x3& m) override {
    cards.push_back({t, s, m.pos});
  }
  std::vector<Card> cards;
};

class NPCFXRingTest : public NPCFXTest {
 protected:
  // The component here is not attached to anything; the ring reaches its settings through owner
  // and params. Run comes last, once the textures and settings are in place.
  void SetUp() override {
    NPCFXTest::SetUp();
    fx.params = &params;
    ring.owner = &fx;
    // Two plain ints lend their addresses as distinct identities. They are not real prototypes and
    // must not be dereferenced.
    ring.textures[0] = reinterpret_cast<World::ImmediatePrototypeEntity*>(&texA);
    ring.textures[1] = reinterpret_cast<World::ImmediatePrototypeEntity*>(&texB);
    ring.numberOfTextures = 2;
    ring.Run(npc, false, nullptr, 0);
  }
  void TearDown() override {
    // Zeroed first, so that no clean-up of the ring walks the two made-up texture pointers.
    ring.numberOfTextures = 0;
    NPCFXTest::TearDown();
  }
  // Returns a copy holding the cards of this one step, so a caller's list survives the next call.
  // It expects the ring to keep running, so the case where Update returns false has to call Update
  // itself.
  std::vector<RecordingRing::Card> Step(float dt) {
    ring.cards.clear();
    EXPECT_TRUE(ring.Update(npc, dt));
    return ring.cards;
  }

  // The test's own settings, so changing the delay does not touch the shared gDefaultNPCFXParams.
  zNPCFXParams params;
  zNPCFX fx;
  RecordingRing ring;
  int texA = 0, texB = 0;
};

TEST_F(NPCFXRingTest, WithTheDefaultsFourCardsCircleAtRadiusOneOncePerSecondAboveTheHead) {
  // The model stands at (10, 0, -4), so the circle's centre is (10, 2.5, -4).
  const xVec3 centre = model.Mat.pos + xVec3{0, 2.5f, 0};
  float lowest = 1e9f, highest = -1e9f;
  for (int frame = 0; frame < 60; ++frame) {
    const std::vector<RecordingRing::Card> cards = Step(1.0f / 60);
    ASSERT_EQ(cards.size(), 4u);
    for (std::size_t i = 0; i < cards.size(); ++i) {
      const xVec3 d = cards[i].pos - centre;
      EXPECT_NEAR(std::sqrt(d.x * d.x + d.z * d.z), 1.0f, 1e-4f);
      EXPECT_LE(std::fabs(d.y), 0.075f + 1e-6f);
      lowest = std::min(lowest, d.y);
      highest = std::max(highest, d.y);
      EXPECT_EQ(cards[i].texture, ring.textures[i % 2]) << "the textures take turns";
      // Frame 6 is the seventh update, about 0.117 s in, and so clearly past the 0.1 s of growth.
      // Frame 5 would fall right on the limit, where rounding decides.
      if (frame >= 6) {
        EXPECT_FLOAT_EQ(cards[i].s, 0.35f) << "grown after 0.1 s";
      }
    }
  }
  // The bob may reach 0.075 either way, a span of 0.15. Asking for more than 0.1 rules out cards
  // that merely stay within the limit by standing still.
  EXPECT_GT(highest - lowest, 0.1f) << "the cards bob";
  EXPECT_NEAR(std::fmod(ring.curFXAngle, 6.2831855f), 0.0f, 1e-3f) << "one turn in a second";
  EXPECT_LE(ring.curFXAngle, 6.2831855f);
}

TEST_F(NPCFXRingTest, WithADelayNothingIsDrawnThenTheCardsGrowOverTheFadeIn) {
  // Set after SetUp has already called Run, so this relies on the delay being read during Update
  // and not stored by Run.
  params.stunnedDelayTime = 0.5f;
  struct StepCase {
    float dt;
    bool drawn;
    float size;
  };
  // The times add up to 0.25, 0.375, 0.495, 0.5, 0.55, 0.575, 0.625 and 1.125 s. At 0.5 the four
  // cards appear with size 0. After that the size is 0.35 x (time - 0.5) / 0.1, so 0.05 s gives
  // 0.175 and 0.075 s gives 0.2625, and it stays at 0.35 once 0.1 s has passed.
  const StepCase steps[] = {{0.25f, false, 0}, {0.125f, false, 0}, {0.120f, false, 0}, {0.005f, true, 0.0f},
                            {0.05f, true, 0.175f}, {0.025f, true, 0.2625f}, {0.05f, true, 0.35f}, {0.5f, true, 0.35f}};
  float t = 0.0f;
  for (const StepCase& s : steps) {
    t += s.dt;
    SCOPED_TRACE(t);
    const std::vector<RecordingRing::Card> cards = Step(s.dt);
    ASSERT_EQ(cards.size(), s.drawn ? 4u : 0u);
    for (const RecordingRing::Card& c : cards) EXPECT_NEAR(c.s, s.size, 1e-4f);
  }
  // Over a second has gone by, so without a restart the next step would draw full-size cards.
  ring.Run(npc, false, nullptr, 0);
  EXPECT_TRUE(Step(0.1f).empty()) << "running again starts the delay again";
}

TEST_F(NPCFXRingTest, ARingWithoutTexturesStopsRunningAndDrawsNothing) {
  // The uid 0x99 names no loaded prototype, so the node is made but has no textures.
  zNPCFX* real = AttachFX(Character({{kRing, Vuva::eNPCFXTypeImmediateInstanceLoop, -1, {}, 0, {0x99, 0, 0, 0}}}));
  // Running such a ring still succeeds and counts as running. It is the first update that finds
  // nothing to draw and ends it.
  EXPECT_TRUE(real->RunFX(Play(kRing)));
  EXPECT_TRUE(real->IsFXRunning(kRing));
  real->PostUpdate(1.0f / 60);
  EXPECT_FALSE(real->IsFXRunning(kRing)) << "no textures: not running";
  ring.numberOfTextures = 0;
  ring.cards.clear();
  EXPECT_FALSE(ring.Update(npc, 1.0f / 60));
  EXPECT_TRUE(ring.cards.empty());
}

// --- The actions ----------------------------------------------------------------------------------

class NPCFXActionsTest : public NPCFXTest {
 protected:
  // The factory has to be ready before the tree is made, and TearDown goes the other way: client
  // pointer, tree, factory, then the NPC.
  void SetUp() override {
    NPCFXTest::SetUp();
    zBTFactory::SceneInit();
    tree.emplace();
    tree->actions.npcBase = npc;
    tree->client.owner = npc;
    npc->btClient = &tree->client;
  }
  void TearDown() override {
    npc->btClient = nullptr;
    tree.reset();
    zBTFactory::SceneExit();
    NPCFXTest::TearDown();
  }
  template <class R>
  zBTAction* Leaf(const char* type, const R& record) {
    // The bytes are kept until the fixture ends because the action is built on a pointer to them.
    // More records may be added meanwhile: the inner vectors move but their buffers do not.
    std::vector<u8>& bytes = records.emplace_back(sizeof(R));
    std::memcpy(bytes.data(), &record, sizeof(R));
    return tree->actions.Build(static_cast<int>(xStrHash(type)), reinterpret_cast<Vuva::ActionBase*>(bytes.data()));
  }
  // Begin, one update, End; the action destroyed.
  template <class R>
  eTaskState RunOnce(const char* type, const R& record, float dt = 1.0f / 60) {
    zBTAction* a = Leaf(type, record);
    a->Begin();
    // The state is taken from the single update and returned after End and Destroy. Checks made
    // after this call therefore see the world with the action's clean-up already done.
    const eTaskState s = a->Update(dt);
    a->End();
    tree->actions.Destroy(a);
    return s;
  }
  zBlackboard& Board() { return tree->client.blackboard; }

  // The NPC's template, written by the tools with its collectible and
  // one-liner lists, fixed in place.
  struct TemplateLists {
    std::vector<std::pair<u32, u64>> collectibles = {};  // kind, spawner
    std::vector<std::pair<u32, u64>> oneLiners = {};     // name hash, one-liner
  };
  void GiveTemplate(const TemplateLists& lists) {
    Tools::SchemaWriter w(Vuva::kNPCTemplateRecord);
    auto root = w.Root();
    if (!lists.collectibles.empty()) {
      auto nodes = root.Point("Collectibles", static_cast<u32>(lists.collectibles.size()));
      for (std::size_t i = 0; i < nodes.size(); ++i)
        nodes[i].Set("Type", lists.collectibles[i].first).SetU64("CollectibleSpawner", lists.collectibles[i].second);
    }
    if (!lists.oneLiners.empty()) {
      auto nodes = root.Point("OneLiners", static_cast<u32>(lists.oneLiners.size()));
      for (std::size_t i = 0; i < nodes.size(); ++i)
        nodes[i].Set("Name", lists.oneLiners[i].first).SetU64("OneLiner", lists.oneLiners[i].second);
    }
    // Each blob has its own allocation, so its address holds while the list grows. A second call
    // points the NPC's template at the new record and leaves the old one alive until the fixture
    // ends.
    const TestSupport::AlignedBlob& blob = *templates.emplace_back(std::make_unique<TestSupport::AlignedBlob>(w.Finish()));
    // A fatal check returns from this helper alone: the test goes on, with templateAsset left as
    // it was.
    ASSERT_TRUE(Schema::Fix(Vuva::kNPCTemplateRecord, blob.Data(), blob.Size(), Platform::AddressToWord(blob.Data())));
    npc->npcTemplate->templateAsset = reinterpret_cast<const Vuva::NPCTemplate*>(blob.Data());
  }
  std::vector<std::unique_ptr<TestSupport::AlignedBlob>> templates;
  // A collectible spawner placed in the scene under uid.
  zCollectibleSpawner* PlaceSpawner(u64 uid) {
    Tools::SchemaWriter w(Vuva::kCollectibleSpawnerRecord);
    auto root = w.Root();
    // The type hash written into the record is the same one given to Insert below, so the object
    // and its record agree on the kind.
    TestSupport::WriteBase(root.Embed("base"), uid, Tools::TypeHash("CollectibleSpawner"), eBaseFlag_Enabled);
    TestSupport::WriteLinks(w, root.Embed("EventLinksNew"), {});
    return Activate<zCollectibleSpawner>(Insert(uid, Tools::TypeHash("CollectibleSpawner"), w.Finish()));
  }

  // Optional so that the tree can be made after the factory's SceneInit and destroyed before its
  // SceneExit, which a plain member could not do.
  std::optional<BTNodeTest::TreeRunner> tree;
  std::vector<std::vector<u8>> records;
};

Vuva::Action_NPC_PlayFX PlayFX(u64 fx, bool untilDone, bool kill, s32 bone = -1, xVec3 offset = {0, 0, 0}) {
  Vuva::Action_NPC_PlayFX r{};
  r.fx = fx;
  r.StopWhenFXDone = untilDone;
  r.kill = kill;
  r.bone = bone;
  r.offset[0] = offset.x, r.offset[1] = offset.y, r.offset[2] = offset.z;
  return r;
}

TEST_F(NPCFXActionsTest, PlayFXSucceedsAtOnceAndHandsItsEffectBackToFinishOrKilled) {
  struct Case {
    const char* what;
    bool kill;
  };
  for (const Case& c : {Case{"let finish", false}, Case{"killed", true}}) {
    SCOPED_TRACE(c.what);
    spawner = RecordingSpawner{};
    // The NPC is at z = -4 without rotation, so an offset of 3 puts the driver position at z = -1.
    zBTAction* a = Leaf("Action_NPC_PlayFX", PlayFX(kTemplateFX, false, c.kill, -1, {0, 0, 3}));
    a->Begin();
    ASSERT_EQ(spawner.users, std::vector<std::string>{"Action_PlayFX"});
    // The reference stays good because the spawner is reassigned only at the start of a case.
    // driverPos must not be read once the action is destroyed, so just the counts are checked
    // after that.
    RecordingSpawner::Point& p = spawner.points[0];
    EXPECT_EQ(p.start.effect, effect);
    ASSERT_NE(p.start.driverPos, nullptr);
    EXPECT_FLOAT_EQ(p.start.driverPos->z, -1.0f) << "NPC position + rotation x offset";
    EXPECT_EQ(a->Update(1.0f / 60), eTaskState_Complete) << "first update";
    model.Mat.pos.x = 14.0f;
    // Updated again after it reported completion: the action keeps moving the effect until End.
    a->Update(1.0f / 60);
    EXPECT_FLOAT_EQ(p.start.driverPos->x, 14.0f) << "the effect follows the NPC";
    a->End();
    EXPECT_EQ(p.returns, 1);
    EXPECT_EQ(p.killed, c.kill);
    EXPECT_EQ(p.running, !c.kill) << "an effect let go plays to its end";
    tree->actions.Destroy(a);
    EXPECT_EQ(p.returns, 1) << "the release repeats End, which has nothing left to give back";
    // Put back, so that the second case starts from x = 10 and its move to 14 means something.
    model.Mat.pos.x = 10.0f;
  }
}

TEST_F(NPCFXActionsTest, PlayFXWaitsForItsEffectAttachesAtABoneAndFailsWithoutOne) {
  // Bone 3 makes the action attach the effect to the model, so there is no driver position. With
  // bone -1, as in the test above, it drives a position itself.
  zBTAction* a = Leaf("Action_NPC_PlayFX", PlayFX(kTemplateFX, true, false, 3));
  a->Begin();
  EXPECT_EQ(spawner.points[0].start.attachModel->data, &model);
  EXPECT_EQ(spawner.points[0].start.bone, 3);
  EXPECT_EQ(spawner.points[0].start.driverPos, nullptr);
  EXPECT_EQ(a->Update(0.1f), eTaskState_Running);
  spawner.points[0].running = false;
  EXPECT_EQ(a->Update(0.1f), eTaskState_Complete);
  a->End();
  tree->actions.Destroy(a);

  // With capacity equal to what was already lent, the next request gets null.
  spawner.capacity = spawner.next;  // the pool is empty
  EXPECT_EQ(RunOnce("Action_NPC_PlayFX", PlayFX(kTemplateFX, false, false)), eTaskState_Fail);
  spawner = RecordingSpawner{};
  EXPECT_EQ(RunOnce("Action_NPC_PlayFX", PlayFX(0x4444, false, false)), eTaskState_Fail) << "no template";
  // Holds whether the action took no point or gave it back after failing to find the template.
  EXPECT_EQ(spawner.Lent(), 0);
}

TEST_F(NPCFXActionsTest, PlayNPCFXRunsTheNamedEffectAndStopsItAtTheEnd) {
  EXPECT_EQ(RunOnce("Action_NPC_PlayNPCFX", Play(kGlow)), eTaskState_Fail) << "no effects component";
  AttachFX(Character({{kGlow, Vuva::eNPCFXTypeLoop, -1, {}, kTemplateFX}}));
  EXPECT_EQ(RunOnce("Action_NPC_PlayNPCFX", Play(kSparks)), eTaskState_Fail) << "no effect of that name";

  Vuva::Action_NPC_PlayNPCFX untilDone = Play(kGlow);
  // Makes the action wait for the effect, where the plain record would complete on the first
  // update.
  untilDone.StopWhenFXDone = 1;
  zBTAction* a = Leaf("Action_NPC_PlayNPCFX", untilDone);
  a->Begin();
  EXPECT_EQ(a->Update(0.1f), eTaskState_Running);
  spawner.points[0].running = false;
  // The component notices the end of the effect in its own PostUpdate, so that has to run before
  // the action's next update can see it.
  npc->npcFX->PostUpdate(0.1f);
  EXPECT_EQ(a->Update(0.1f), eTaskState_Complete);
  a->End();
  tree->actions.Destroy(a);

  EXPECT_EQ(RunOnce("Action_NPC_PlayNPCFX", Play(kGlow)), eTaskState_Complete);
  EXPECT_TRUE(spawner.points[1].forceStopped) << "End stops the effect";
  EXPECT_FALSE(npc->npcFX->IsFXRunning(kGlow));
}

TEST_F(NPCFXActionsTest, TheLastOneLinerOfTheNameIsTheOneSpoken) {
  EXPECT_EQ(npc->npcTemplate->FindOneLiner(kSparks), 0u) << "no template record";
  // kSparks is listed twice, with 1 and then 3, and the later entry wins. The collectible list is
  // the other way round: there the first entry of a kind counts.
  GiveTemplate({.oneLiners = {{kSparks, 1}, {kGlow, 2}, {kSparks, 3}, {kRing, 4}}});
  const zNPCTemplate& t = *npc->npcTemplate;
  EXPECT_EQ(t.FindOneLiner(kSparks), 3u);
  EXPECT_EQ(t.FindOneLiner(kGlow), 2u);
  EXPECT_EQ(t.FindOneLiner(xStrHash("None")), 0u);
  Vuva::Action_NPC_PlayOneLiner r{};
  r.OneLinerName = kSparks;
  // The name is found but its uid names no object. The action still completes, so a missing line
  // does not fail the behaviour tree.
  EXPECT_EQ(RunOnce("Action_NPC_PlayOneLiner", r), eTaskState_Complete) << "uid 3 names no one-liner object";
}

TEST_F(NPCFXActionsTest, ASoundUidNamingNeitherKindFails) {
  Vuva::Action_NPC_PlaySoundFX play{};
  play.sfx = kTemplateFX;  // a probe, not a sound
  EXPECT_EQ(RunOnce("Action_NPC_PlaySoundFX", play), eTaskState_Fail);
  play.sfx = 0x5555;
  EXPECT_EQ(RunOnce("Action_NPC_PlaySoundFX", play), eTaskState_Fail);
  // Stopping is more lenient than playing: an unknown uid leaves nothing to stop and counts as
  // done.
  Vuva::Action_NPC_StopSoundFX stop{};
  stop.sfx = 0x5555;
  EXPECT_EQ(RunOnce("Action_NPC_StopSoundFX", stop), eTaskState_Complete);
}

TEST_F(NPCFXActionsTest, DamageFromWhomWritesTheOldestOtherSourceOrZero) {
  const u32 kKey = xStrHash("damage from");
  Vuva::Action_NPC_Write_DamageFromWhom r{};
  r.VariableName = kKey;
  EXPECT_EQ(RunOnce("Action_NPC_Write_DamageFromWhom", r), eTaskState_Fail) << "no such variable";
  // Starts from a non-zero value so that a written 0 can be told from a variable left untouched.
  // The same value is put back before the empty-list case.
  ASSERT_TRUE(Board().Register<Vuva::uid>(kKey, 0x1234, false, false));
  EXPECT_EQ(RunOnce("Action_NPC_Write_DamageFromWhom", r), eTaskState_Complete) << "without combat";
  Vuva::uid got = 1;
  ASSERT_TRUE(Board().Read(kKey, got));
  EXPECT_EQ(got, 0u);

  zNPCCombat* combat = AttachCombat();
  Board().Write(kKey, Vuva::uid{0x1234});
  EXPECT_EQ(RunOnce("Action_NPC_Write_DamageFromWhom", r), eTaskState_Complete) << "an empty list";
  ASSERT_TRUE(Board().Read(kKey, got));
  EXPECT_EQ(got, 0u);

  xBase* attacker = Probe(kAttacker);
  xBase* other = Probe(kOther);
  // The order matters: the NPC's own hit is the oldest, then the attacker, then the other.
  // Skipping the first leaves kAttacker, while a search from the newest end would give kOther.
  for (xBase* from : {static_cast<xBase*>(npc), attacker, other}) {
    zNPCGetsDamageInfo hit;
    hit.from = from;
    combat->m_damageList.AddToDamageList(hit);
  }
  EXPECT_EQ(RunOnce("Action_NPC_Write_DamageFromWhom", r), eTaskState_Complete);
  ASSERT_TRUE(Board().Read(kKey, got));
  EXPECT_EQ(got, kAttacker) << "the NPC's own hit is passed over";

  const u32 kTotal = xStrHash("damage total");
  // A start of -1 shows whether the action wrote at all. The sum is compared with the component's
  // own total, since these hits set no amount here.
  ASSERT_TRUE(Board().Register<float>(kTotal, -1.0f, false, false));
  Vuva::Action_WriteDamage total{};
  total.DestinationVariable = kTotal;
  EXPECT_EQ(RunOnce("Action_WriteDamage", total), eTaskState_Complete);
  float sum = -1.0f;
  ASSERT_TRUE(Board().Read(kTotal, sum));
  EXPECT_EQ(sum, combat->GetDamageTotal());

  // These actions are given four zero bytes as their record; Leaf copies them by the size of the
  // array.
  const u8 none[4] = {};
  EXPECT_EQ(RunOnce("Action_NPC_ClearDamageInfo", none), eTaskState_Complete);
  EXPECT_EQ(combat->GetDamageCount(), 0u);
}

TEST_F(NPCFXActionsTest, DamageVariablesThatCannotBeReadFail) {
  const u32 kWho = xStrHash("who"), kHowMuch = xStrHash("how much");
  Vuva::Action_NPC_IncrementDamageSum inc{};
  inc.TargetVariableName = kWho;
  inc.AmountVariableName = kHowMuch;
  Vuva::Action_NPC_DamageSelf self{};
  self.FromVariableName = kWho;
  self.AmountVariableName = kHowMuch;
  // The variables are added one at a time, so each failure has one more thing in place than the
  // last: first neither variable, then only who, then both.
  EXPECT_EQ(RunOnce("Action_NPC_IncrementDamageSum", inc), eTaskState_Fail);
  EXPECT_EQ(RunOnce("Action_NPC_DamageSelf", self), eTaskState_Fail);
  ASSERT_TRUE(Board().Register<Vuva::uid>(kWho, kAttacker, false, false));
  EXPECT_EQ(RunOnce("Action_NPC_IncrementDamageSum", inc), eTaskState_Fail) << "no amount";
  ASSERT_TRUE(Board().Register<float>(kHowMuch, 3.0f, false, false));
  EXPECT_EQ(RunOnce("Action_NPC_IncrementDamageSum", inc), eTaskState_Complete) << "no perception: nothing summed";
  // Both variables can be read by now, but kAttacker was not made into a probe in this test, so
  // its uid finds nothing.
  EXPECT_EQ(RunOnce("Action_NPC_DamageSelf", self), eTaskState_Fail) << "the object does not exist";
  const u8 none[4] = {};
  EXPECT_EQ(RunOnce("Action_NPC_ClearDamageInfo", none), eTaskState_Fail) << "no combat";
  EXPECT_EQ(RunOnce("Action_NPC_ClearElementalDamage", none), eTaskState_Fail) << "no combat";
}

TEST_F(NPCFXActionsTest, RespondingToKnockbackSetsTheTiltedScaledVelocityAndLiftsTheNPC) {
  struct Case {
    const char* what;
    xVec3 knockback;
    u8 tweak;
    float degrees, multiplier;
    xVec3 velocity;
  };
  // With the tweak on, the push keeps its full length and is turned to the given angle. (3, 0, 4)
  // has length 5, so 90 degrees and a multiplier of 2 give (0, 10, 0). (0, 3, 4) at 0 degrees
  // gives (0, 0, 5). The downward push of length 2 times 1.5 gives 3 upwards, and a zero push has
  // to stay zero without dividing by its length.
  const Case cases[] = {
      {"as it came", {3, 1, 4}, 0, 0, 2, {6, 2, 8}},
      {"90 degrees: straight up", {3, 0, 4}, 1, 90, 2, {0, 10, 0}},
      {"90 degrees from a downward push", {0, -2, 0}, 1, 90, 1.5f, {0, 3, 0}},
      {"0 degrees: flat", {0, 3, 4}, 1, 0, 1, {0, 0, 5}},
      {"no knockback", {0, 0, 0}, 1, 45, 3, {0, 0, 0}},
  };
  Vuva::Action_NPC_RespondToKnockback r{};
  EXPECT_EQ(RunOnce("Action_NPC_RespondToKnockback", r), eTaskState_Fail) << "no combat or steering";
  zNPCCombat* combat = AttachCombat();
  EXPECT_EQ(RunOnce("Action_NPC_ApplyKnockback", Vuva::Action_NPC_ApplyKnockback{}), eTaskState_Fail) << "no steering";
  PlainSteering steering;
  // Points at a local of this test; TearDown clears the field before anything else is done with
  // the NPC's steering.
  npc->npcSteering = &steering;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    combat->mostRecentKnockbackVector = c.knockback;
    // Cleared in each round, so that a flag left from the case before cannot pass the check.
    steering.willSetVelocity = false;
    r.TweakDirType = c.tweak;
    r.DegreesFromHorizontal = c.degrees;
    r.Multiplier = c.multiplier;
    // Read afresh each time because the lift adds up: five cases raise the same NPC by 0.1 each.
    const float y = npc->GetPosition().y;
    EXPECT_EQ(RunOnce("Action_NPC_RespondToKnockback", r), eTaskState_Complete);
    EXPECT_TRUE(steering.willSetVelocity);
    EXPECT_NEAR(steering.externalSetVelocity.x, c.velocity.x, 1e-4f);
    EXPECT_NEAR(steering.externalSetVelocity.y, c.velocity.y, 1e-4f);
    EXPECT_NEAR(steering.externalSetVelocity.z, c.velocity.z, 1e-4f);
    EXPECT_NEAR(npc->GetPosition().y, y + 0.1f, 1e-5f) << "lifted";
  }
}

TEST_F(NPCFXActionsTest, ApplyingKnockbackPushesAlongItForATimeByItsStrength) {
  struct Case {
    const char* what;
    xVec3 knockback;
    xVec3 velocity;
    float time;
  };
  // (3, 0, 4) has length 5 and direction (0.6, 0, 0.8). Times VelocityXZ of 2 that is (1.2, 0,
  // 1.6), and the time is 0.5 x 5 = 2.5 s, so a stronger hit pushes for longer and not faster.
  // Zero strength gives zero time.
  const Case cases[] = {
      {"flat", {3, 0, 4}, {1.2f, 0, 1.6f}, 2.5f},
      {"none: no horizontal push", {0, 0, 0}, {0, 0, 0}, 0.0f},
  };
  Vuva::Action_NPC_ApplyKnockback r{};
  r.VelocityY = 7.0f;
  r.VelocityXZ = 2.0f;
  r.Time = 0.5f;
  AttachCombat();
  PlainSteering steering;
  npc->npcSteering = &steering;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    npc->npcCombat->mostRecentKnockbackVector = c.knockback;
    steering.willSetVelocity = false;
    EXPECT_EQ(RunOnce("Action_NPC_ApplyKnockback", r), eTaskState_Complete);
    EXPECT_TRUE(steering.willSetVelocity);
    EXPECT_EQ(steering.externalSetVelocity.y, 7.0f) << "the vertical set velocity applies either way";
    EXPECT_NEAR(steering.knockbackVelocity.x, c.velocity.x, 1e-5f);
    EXPECT_EQ(steering.knockbackVelocity.y, 0.0f);
    EXPECT_NEAR(steering.knockbackVelocity.z, c.velocity.z, 1e-5f);
    EXPECT_NEAR(steering.knockbackTime, c.time, 1e-5f);
  }
  Vuva::Action_NPC_ApplyExternalForce force{};
  force.Force[1] = 100.0f;
  Vuva::Action_NPC_ApplyExternalImpulse impulse{};
  impulse.Impulse[0] = 50.0f;
  EXPECT_EQ(RunOnce("Action_NPC_ApplyExternalForce", force), eTaskState_Complete);
  EXPECT_EQ(RunOnce("Action_NPC_ApplyExternalImpulse", impulse), eTaskState_Complete);
  // Both are divided by the mass: a force of 100 adds an acceleration of 100 / 50 = 2, and an
  // impulse of 50 adds a velocity of 50 / 50 = 1.
  EXPECT_FLOAT_EQ(steering.externalAccAccum.y, 2.0f) << "a mass of 50";
  EXPECT_FLOAT_EQ(steering.externalVelocityAccum.x, 1.0f);
  npc->npcSteering = nullptr;
  EXPECT_EQ(RunOnce("Action_NPC_ApplyExternalForce", force), eTaskState_Fail);
}

TEST_F(NPCFXActionsTest, AnInstantSpawnWithAnEmptyPoolKeepsTrying) {
  // With no pool bound there is nothing to spawn from, so the action can only wait.
  zNPCGenericPool::Bind(nullptr);
  const u32 kSpawned = xStrHash("spawned");
  Vuva::Action_NPC_InstantSpawnNPC r{};
  r.NPCTemplate = 0x7C00;
  r.SpawnedNpcVariable = kSpawned;
  zBTAction* a = Leaf("Action_NPC_InstantSpawnNPC", r);
  a->Begin();
  // The same action is used again after this failure, so the variable must be looked up on each
  // update and not once in Begin.
  EXPECT_EQ(a->Update(0.1f), eTaskState_Fail) << "the variable cannot be read";
  ASSERT_TRUE(Board().Register<Vuva::uid>(kSpawned, 0x99, false, false));
  for (int i = 0; i < 3; ++i) EXPECT_EQ(a->Update(0.1f), eTaskState_Running) << "retries every update";
  Vuva::uid got = 1;
  ASSERT_TRUE(Board().Read(kSpawned, got));
  // The variable began as 0x99, so the 0 shows that the action clears it while it waits and a
  // stale NPC is not read from it.
  EXPECT_EQ(got, 0u) << "no NPC yet";
  a->End();
  tree->actions.Destroy(a);
}

TEST_F(NPCFXActionsTest, FlagsAndThePhysicsRowsAnswerAsTheyShould) {
  Vuva::Action_NPC_Flag on{};
  on.Value = 1;
  EXPECT_EQ(RunOnce("Action_NPC_SetCollectible", on), eTaskState_Complete);
  EXPECT_TRUE(npc->collectible);
  Vuva::Action_NPC_Flag off{};
  EXPECT_EQ(RunOnce("Action_NPC_SetCollectible", off), eTaskState_Complete);
  EXPECT_FALSE(npc->collectible);

  Vuva::Action_NPC_Extra_Collision extra{};
  // A negative bone is refused; bone 0 is a real one, and the action then runs on without
  // completing.
  extra.bone = -1;
  EXPECT_EQ(RunOnce("Action_NPC_Extra_Collision", extra), eTaskState_Fail);
  extra.bone = 0;
  extra.offset[1] = 0.5f;
  EXPECT_EQ(RunOnce("Action_NPC_Extra_Collision", extra), eTaskState_Running);

  const u8 none[8] = {};
  zBTAction* avateering = Leaf("Action_NPC_RunAvateering", none);
  avateering->Begin();
  EXPECT_TRUE(zNPCBTRunAvateering::sRunAvateering);
  EXPECT_EQ(avateering->Update(0.1f), eTaskState_Running);
  // Destroyed without calling End first, to show that the clean-up alone clears the flag. The flag
  // is static, so left on it would carry over into later tests.
  tree->actions.Destroy(avateering);
  EXPECT_FALSE(zNPCBTRunAvateering::sRunAvateering) << "the clean-up ends it";

  // The NPC's record leaves DropCollectibles at zero, so having nothing to drop counts as done and
  // not as a failure.
  Vuva::Action_NPC_GenerateCollectibles drop{};
  EXPECT_EQ(RunOnce("Action_NPC_GenerateCollectibles", drop), eTaskState_Complete) << "nothing to drop";
}

// The template's collectible list, written by the tools, names the spawner
// of each kind (the first entry of a kind counts); an NPC spawned to drop
// collectibles asks the placed spawner of the action's kind for a drop.
TEST_F(NPCFXActionsTest, GeneratingCollectiblesQueuesARequestOnTheTemplatesSpawner) {
  constexpr u64 kSpawner = 0x7C00, kOtherSpawner = 0x7C01;
  // Hides the fixture's recording spawner of the same name for the rest of this test.
  zCollectibleSpawner* spawner = PlaceSpawner(kSpawner);
  zCollectibleSpawner* other = PlaceSpawner(kOtherSpawner);
  ASSERT_NE(spawner, nullptr);
  ASSERT_NE(other, nullptr);
  Vuva::Action_NPC_GenerateCollectibles drop{};
  drop.Type = 2;
  drop.Offset[1] = 1.0f;
  drop.Offset[2] = 2.0f;
  // From here each step puts one more thing right: the drop flag, a template record, an entry of
  // kind 2, an object of the right type, and one that is in the scene. Only the first and the last
  // of the runs complete.
  EXPECT_EQ(RunOnce("Action_NPC_GenerateCollectibles", drop), eTaskState_Complete) << "the NPC drops nothing";
  asset->DropCollectibles = 1;
  EXPECT_EQ(RunOnce("Action_NPC_GenerateCollectibles", drop), eTaskState_Fail) << "no template record";
  GiveTemplate({.collectibles = {{1, kOtherSpawner}, {3, kSpawner}}});
  EXPECT_EQ(RunOnce("Action_NPC_GenerateCollectibles", drop), eTaskState_Fail) << "no spawner of the kind";
  GiveTemplate({.collectibles = {{1, kOtherSpawner}, {2, kTemplateFX}}});
  EXPECT_EQ(RunOnce("Action_NPC_GenerateCollectibles", drop), eTaskState_Fail) << "not a collectible spawner";
  GiveTemplate({.collectibles = {{2, 0x7CFF}}});
  EXPECT_EQ(RunOnce("Action_NPC_GenerateCollectibles", drop), eTaskState_Fail) << "not in the scene";
  // Kind 2 appears twice, with the other spawner second, so a search that took the last entry
  // would queue the drop in the wrong pool.
  GiveTemplate({.collectibles = {{1, kOtherSpawner}, {2, kSpawner}, {2, kOtherSpawner}}});
  EXPECT_EQ(npc->npcTemplate->GetCollectibleSpawner(static_cast<Vuva::eNPCCollectibleType>(2)), spawner);
  EXPECT_EQ(RunOnce("Action_NPC_GenerateCollectibles", drop), eTaskState_Complete);
  EXPECT_EQ(other->pool.size, 0) << "the first entry of the kind counts";
  ASSERT_EQ(spawner->pool.size, 1);
  // The queue holds pointers to slots and returns a pointer to its entry, hence the two
  // dereferences.
  const zCollectibleSpawner::Slot& slot = **spawner->pool.fetch_queue_ptr_offset(0);
  EXPECT_EQ(slot.owner, npc);
  // The NPC at (10, 0, -4) plus the offset (0, 1, 2), with no rotation, gives (10, 1, -2).
  EXPECT_EQ(slot.pos.x, 10.0f);
  EXPECT_EQ(slot.pos.y, 1.0f);
  EXPECT_EQ(slot.pos.z, -2.0f) << "the NPC's place plus its rotation of the offset";
  EXPECT_EQ(slot.scale.x, 1.0f);
}

}  // namespace npc_fx_test
