// The NPC leaves that animate, turn and present an NPC, run on an NPC with a
// model, an animation play and its behaviour client: the idle variant and
// the fidget cycle, the takeover between play-animation actions, play
// speeds, the generic slots of an animation set's animation, the state's
// variant by the player's trainer, rotating to face with and without a turn
// speed, fades and their durations, overlays, colour, texture and the
// object placed at a bone; and snapping to the floor in a tree of the NPC.
#include "Core/x/xAnimPlay.h"
#include "Core/x/xAnimTable.h"
#include "Core/x/xEvent.h"
#include "Core/x/xMath.h"
#include "Core/x/xMath3.h"
#include "Core/x/xModel.h"
#include "Core/x/xRand.h"
#include "Core/x/xString.h"
#include "Game/AI/zBTBuilder.h"
#include "Game/AI/zBTFactory.h"
#include "Game/AI/zBlackboardKeys.h"
#include "Game/AI/zNPCBTActionRecords.h"
#include "Game/AI/zNPCBTAnimActions.h"
#include "Game/AI/zNPCBTConditionRecords.h"
#include "Game/AI/zNPCBTClient.h"
#include "Game/AI/zNPCBTManager.h"
#include "Game/AI/zNPCBase.h"
#include "Game/AI/zNPCManager.h"
#include "Game/App/zGlobals.h"
#include "Game/Player/zPlayerCustom.h"
#include "Game/Scene/zScene.h"
#include "tests/Support/AnimTestSupport.h"
#include "tests/Support/BTNodeTestSupport.h"
#include "tools/BehaviorTreeWriter.h"
#include "tools/ComboAnimWriter.h"
#include "tools/SchemaWriter.h"
#include "Game/AI/zNPCNetworking.h"
#include "Game/Scene/zNetworkMessages.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <memory>
#include <set>
#include <string>
#include <vector>

namespace npc_anim_actions_test {

using BTNodeTest::Bytes;

// At kFps a clip of 5 frames lasts 0.5 s, which is two steps of kDt. A quarter is exact in binary,
// so sums of kDt carry no rounding error and tests can count frames or compare start times without
// drift.
constexpr float kFps = 10.0f;
constexpr float kDt = 0.25f;

// A still clip of `frames` tenths of a second.
Tools::ComboClip StillClip(u32 frames) {
  Tools::ComboClip c;
  c.frameDuration = frames;
  c.timeToFrames = kFps;
  // Follows from the two fields above and has to agree with them: 5 frames at 10 a second give 0.5
  // s.
  c.duration = static_cast<float>(frames) / kFps;
  return c;
}

// Hears what reaches the NPC, then lets the NPC handle it.
class TestNPC : public zNPCBase {
 public:
  explicit TestNPC(World::EntityHandleBase* h) : zNPCBase(h) {}
  // The event is recorded before the base class handles it, so an event raised during handling is
  // listed after the one that caused it. Null params are stored as an empty EventAny, which lets
  // tests read the list without a null check.
  void SystemEvent(xBase* from, xBase* to, unsigned int event, Vuva::EventAny* params) override {
    received.push_back({event, params ? *params : Vuva::EventAny()});
    zNPCBase::SystemEvent(from, to, event, params);
  }
  struct Heard {
    u32 event;
    Vuva::EventAny params;
  };
  // Nothing clears this list during a test, so counts run from the creation of the NPC and back()
  // is the last event heard, whoever sent it.
  std::vector<Heard> received;
};

// Wires one TestNPC by hand to a model, a behaviour client, the two leaf builders and a manager,
// then lets tests drive single actions or whole trees. A test adds its states with Loop and Once,
// calls Play, builds an action, and steps it with Frame, or with Update when the model should
// stand still.
class NPCAnimActionsTest : public TestSupport::EntWorld {
 protected:
  void SetUp() override {
    EntWorld::SetUp();
    zBTFactory::SceneInit();
    // The scene is global state, so the old pointer is kept here and put back in TearDown. The
    // scene put in its place is a member, which lets tests choose the scene id the actions see.
    previousScene = globals.sceneCur;
    globals.sceneCur = &scene;
    // Allocated from GlobalHeap, so it has to be released with Memory::Delete on the same heap, as
    // TearDown does.
    npc = new (Memory::GlobalHeap, eMemMgrTag_EntityMisc) TestNPC(nullptr);
    npc->eventFunc = zNPCBase::EventWrapper;
    npc->baseFlags |= eBaseFlag_Enabled;
    // The identity matrix leaves the model at the origin facing +z. The facing tests start from
    // that heading, a Yaw() of pi/2.
    xMat4x3Identity(&model.Mat);
    npc->jqModel.data = &model;
    npc->SetParameters(&zNPCEntityParams::Default());
    npc->Attached(&npc->npcStatus);
    npc->present = true;
    // The client, the builders and the NPC refer to one another by plain pointers. The builders
    // are given their NPC before the client gets the builders, so anything built through the
    // client already knows its owner.
    client.owner = npc;
    builder.npcBase = npc;
    conditions.npcBase = npc;
    client.actionBuilder = &builder;
    client.conditionBuilder = &conditions;
    npc->btClient = &client;
    // The manager comes from the NPC pool, so TearDown returns it with zNPCPool::Destroy and shuts
    // the pool down only after that.
    manager = zNPCPool::Create<zNPCBTManager>(Memory::eFactoryMemType_NPCLogic);
    npc->npcLogic = manager;
    manager->Attach(npc, &npc->npcStatus);
    manager->AllAttached();
    // The table starts empty. Each test fills it with just the states it needs, which is how a
    // missing state can be tested.
    table = xAnimTableNew("NPC", 0, nullptr, nullptr);
  }
  // Undoes SetUp roughly backwards. Actions go first, while their client, NPC and records still
  // exist; then the animation play, the manager and the NPC. The pointers from the NPC to fixture
  // members are cleared before the NPC is deleted, because the fixture owns those objects.
  void TearDown() override {
    for (zBTAction* a : built) builder.Destroy(a);
    built.clear();
    if (model.Anim) xAnimPoolFree(model.Anim);
    model.Anim = nullptr;
    manager->Detach(&npc->npcStatus);
    zNPCPool::Destroy(manager);
    npc->npcLogic = nullptr;
    npc->btClient = nullptr;
    npc->Detached(&npc->npcStatus);
    npc->jqModel.data = nullptr;
    Memory::Delete(Memory::GlobalHeap, npc);
    zNPCPool::Exit();
    // Each call takes out a table registered under this uid, and the loop ends at the first call
    // that finds none. A test that registered nothing passes straight through.
    while (zNPCManager::_RemoveAnimTable(kSetUid)) {
    }
    globals.sceneCur = previousScene;
    // The trainer preset is global too, and a trainer chosen by one test would otherwise pick the
    // animation variant in the next.
    zPlayerCustomization::ResetForTests();
    zBTFactory::SceneExit();
    EntWorld::TearDown();
  }

  xAnimState* Loop(const char* name, u32 frames = 10) {
    // A looping state does not come to a stop, so an action that waits for the end of its
    // animation keeps running on it. The state is returned for tests that want to alter it.
    return State(table, name, kAnimStateEndLoop, xAnimFileNew(Clip(StillClip(frames)), name, 0, nullptr, nullptr));
  }
  xAnimState* Once(const char* name, u32 frames = 10) {
    // A holding state stops at the end of its clip, which is what lets a play-animation action
    // complete. The default of 10 frames is 1 s, or four steps of kDt.
    return State(table, name, kAnimStateEndHold, xAnimFileNew(Clip(StillClip(frames)), name, 0, nullptr, nullptr));
  }
  // Called once the table holds its states. It returns void because the ASSERT macros require
  // that, and a failed ASSERT leaves this helper, not the test that called it.
  void Play() { ASSERT_NE(xAnimPoolAlloc(&players, npc, table, &model), nullptr); }
  // One frame: the NPC's model advanced, then the action.
  eTaskState Frame(zBTAction* a, float dt = kDt) {
    // The model goes first so that the action judges the animation as it stands in this frame. In
    // the other order a stop would be noticed one frame later and the frame counts in the tests
    // would shift.
    xModelUpdate(&model, dt);
    return a->Update(dt);
  }
  template <class R>
  zBTAction* Build(const char* type, const R& record) {
    // The action gets a pointer to this copy of the bytes, so they are kept in the fixture and not
    // on the caller's stack. It also means that a test may change its record after Build and reuse
    // it for the next action without touching the earlier one.
    records.push_back(std::make_unique<std::vector<u8>>(Bytes(record)));
    zBTAction* a = builder.Build(static_cast<int>(xStrHash(type)),
                                 reinterpret_cast<Vuva::ActionBase*>(records.back()->data()));
    // An unknown type comes back as the shared always-fail action. Without this check, a test that
    // expects failure would pass for a misspelt type name.
    EXPECT_NE(a, &zBTAction::gActionAlwaysFail) << type;
    built.push_back(a);
    return a;
  }
  zBTAction* Build(const char* type) {
    // Passes no record at all. There is no check for the always-fail action here, so a caller
    // notices an unknown type only through the result it expects from Update.
    zBTAction* a = builder.Build(static_cast<int>(xStrHash(type)), nullptr);
    built.push_back(a);
    return a;
  }
  // The tree the writer describes, fixed, built and opened on the NPC's
  // client under root.
  void Open(const Tools::BehaviorTreeWriter& w, BTTest::RootProbe& root) {
    // The blob is stored before it is fixed and built because the tree is built from these very
    // bytes, which therefore have to stay in place for as long as the tree runs.
    records.push_back(std::make_unique<std::vector<u8>>(w.Finish()));
    std::vector<u8>& blob = *records.back();
    // Fixing rewrites the blob in place and has to succeed before the bytes can be read as a
    // BehaviorTree below.
    ASSERT_EQ(Schema::FixBlob(Util::RTTID_BehaviorTree, blob.data(), static_cast<u32>(blob.size())),
              Schema::FixResult::Fixed);
    zBT* tree = zBTBuilder::Build(reinterpret_cast<Vuva::BehaviorTree*>(blob.data()));
    ASSERT_NE(tree, nullptr);
    // The interpreter is prepared before anything is opened on it. The probe passed to Open
    // collects the results the tree reports, and tests compare those afterwards.
    client.interpreter.Prepare();
    root.running = client.interpreter.Open(tree->root, &root);
    ASSERT_NE(root.running, nullptr);
  }
  // Measured from +x towards +z: facing +x gives 0, +z gives pi/2 and -z gives -pi/2. The yaw in
  // network messages is measured differently, from +z.
  float Yaw() const { return std::atan2(npc->GetMat()->at.z, npc->GetMat()->at.x); }
  int Count(u32 event) const {
    int n = 0;
    for (const auto& h : npc->received) n += h.event == event;
    return n;
  }

  // The uid under which a test registers an animation set; TearDown removes whatever is left under
  // it.
  static constexpr u64 kSetUid = 0x5E7;
  World::xJQModel model;
  TestNPC* npc = nullptr;
  zNPCBTClient client;
  zNPCBTManager* manager = nullptr;
  // Both builders take the address of client, so client is declared above them; members are
  // constructed in order of declaration and destroyed in reverse.
  zNPCBTActionBuilder builder{&client, nullptr};
  zNPCBTConditionBuilder conditions{&client, nullptr};
  xAnimTable* table = nullptr;
  zScene scene;
  zScene* previousScene = nullptr;
  // Every action the Build helpers made, handed back to the builder in TearDown.
  std::vector<zBTAction*> built;
  // Record bytes and tree blobs. As members they are destroyed after TearDown has run, so they
  // outlast the actions that point into them. Holding each vector by pointer keeps its address
  // fixed while this list grows.
  std::vector<std::unique_ptr<std::vector<u8>>> records;
};

// --- Idle --------------------------------------------------------------------------------

TEST_F(NPCAnimActionsTest, TheIdleNumberPicksTheNumberedIdleWhenTheNPCHasIt) {
  Loop("IDLE");
  Loop("IDLE_3");
  Play();
  struct Case {
    u32 idleNumber;
    const char* plays;
  };
  // The table holds IDLE and IDLE_3 only, so number 4 asks for a state that is not there and falls
  // back to IDLE, as does number 0.
  for (const Case& c : {Case{3, "IDLE_3"}, Case{4, "IDLE"}, Case{0, "IDLE"}}) {
    npc->idleNumber = c.idleNumber;
    npc->SetAnimState(0, 0, 0, nullptr);
    zBTAction* idle = Build("Action_NPC_Idle", Vuva::Action_NPC_Idle{});
    idle->Begin();
    EXPECT_EQ(npc->GetCurAnimID(), xStrHash(c.plays)) << "idle number " << c.idleNumber;
    EXPECT_EQ(Frame(idle), eTaskState_Running) << "a looping idle never stops";
    idle->End();
  }
}

TEST_F(NPCAnimActionsTest, FidgetsComeEveryThirdLoopAndTheRareOneEveryNinth) {
  struct Case {
    bool rare;
    std::vector<std::string> cycle;  // the animations in the order they start
  };
  // Two plain loops and a fidget make a group of three loops. Where FIDGET_RARE exists it takes
  // every third fidget, the ninth loop; where it does not, FIDGET_COMMON fills that place too. The
  // first row runs through two rare fidgets to show that the count starts over.
  const Case cases[] = {
      {true, {"IDLE", "FIDGET_COMMON", "IDLE", "FIDGET_COMMON", "IDLE", "FIDGET_RARE", "IDLE", "FIDGET_COMMON", "IDLE",
              "FIDGET_COMMON", "IDLE", "FIDGET_RARE"}},
      {false, {"IDLE", "FIDGET_COMMON", "IDLE", "FIDGET_COMMON", "IDLE", "FIDGET_COMMON", "IDLE"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.rare ? "with a rare fidget" : "without a rare fidget");
    // The second case needs a table without FIDGET_RARE, so the first case's play is freed and a
    // new table and play are made. On the first pass there is no play to free yet.
    if (model.Anim) xAnimPoolFree(model.Anim);
    model.Anim = nullptr;
    table = xAnimTableNew("NPC", 0, nullptr, nullptr);
    Loop("IDLE");
    Loop("FIDGET_COMMON");
    if (c.rare) Loop("FIDGET_RARE");
    Play();
    Vuva::Action_NPC_Idle record{};
    record.fidget = 1;
    zBTAction* idle = Build("Action_NPC_Idle", record);
    idle->Begin();
    std::vector<std::string> started{"IDLE"};
    std::vector<float> at{0.0f};
    u32 current = npc->GetCurAnimID();
    float t = 0.0f;
    // The longer cycle needs 19.75 s: six idles of 2.25 s and five fidgets of 1.25 s. The 60 s
    // limit stops an idle that no longer changes, and the comparison of the cycles then fails
    // instead of the test hanging.
    while (started.size() < c.cycle.size() && t < 60.0f) {
      ASSERT_EQ(Frame(idle), eTaskState_Running);
      t += kDt;
      // A start is recognised by a change of animation id, so the second loop of a plain idle is
      // not counted as a start of its own.
      if (npc->GetCurAnimID() == current) continue;
      current = npc->GetCurAnimID();
      for (const char* name : {"IDLE", "FIDGET_COMMON", "FIDGET_RARE"})
        if (current == xStrHash(name)) started.push_back(name);
      at.push_back(t);
    }
    EXPECT_EQ(started, c.cycle);
    // Each clip lasts 1 s: the plain idle loops twice before the count is
    // taken, a fidget once (the first update of a state enters it without
    // advancing: one frame more).
    for (size_t i = 1; i < at.size(); ++i)
      EXPECT_FLOAT_EQ(at[i] - at[i - 1], (started[i - 1] == "IDLE" ? 2.0f : 1.0f) + kDt) << "start " << i;
    idle->End();
  }
}

TEST_F(NPCAnimActionsTest, WithoutFidgetsAOneShotIdleSucceedsWhenItStops) {
  Once("IDLE", 5);
  Play();
  zBTAction* idle = Build("Action_NPC_Idle", Vuva::Action_NPC_Idle{});
  idle->Begin();
  EXPECT_EQ(Frame(idle), eTaskState_Running);
  eTaskState s = eTaskState_Running;
  // With the frame above this allows five frames, 1.25 s, for a clip of 0.5 s. The limit turns an
  // idle that does not end into a failed check.
  for (int i = 0; i < 4 && s == eTaskState_Running; ++i) s = Frame(idle);
  EXPECT_EQ(s, eTaskState_Complete);
}

// --- Playing animation states ---------------------------------------------------------------

Vuva::Action_NPC_PlayAnimationType TypeRecord(const char* state, float minSpeed = 1.0f, float maxSpeed = 1.0f) {
  // Zeroing the record leaves its blackboard keys, hint and event unset, so a plain record only
  // plays its state. Equal speed limits fix the play speed, and the default of 1 plays the clip at
  // its own rate.
  Vuva::Action_NPC_PlayAnimationType r{};
  r.Animation = xStrHash(state);
  r.MinPlaySpeed = minSpeed;
  r.MaxPlaySpeed = maxSpeed;
  return r;
}

TEST_F(NPCAnimActionsTest, ALaterPlayAnimationTakesOverAndAnAnimChangeFromAnyoneEndsIt) {
  Loop("IDLE");
  Once("Squat");
  Once("Lunge");
  Play();
  // Both actions are built before either begins, since it is Begin that takes the NPC over. The
  // one that began last holds the animation, and the other learns of it from the change event and
  // fails at its next Update.
  zBTAction* first = Build("Action_NPC_PlayAnimationType", TypeRecord("Squat"));
  zBTAction* second = Build("Action_NPC_PlayAnimationType", TypeRecord("Lunge"));
  first->Begin();
  EXPECT_EQ(Frame(first), eTaskState_Running);
  second->Begin();
  EXPECT_EQ(npc->GetCurAnimID(), xStrHash("Lunge"));
  // Update is called without advancing the model, so the failure can only come from the takeover
  // and not from Squat reaching its end.
  EXPECT_EQ(first->Update(kDt), eTaskState_Fail) << "taken over";
  EXPECT_EQ(second->Update(kDt), eTaskState_Running) << "its own event does not stop it";
  // Run again, the first takes over in its turn.
  first->End();
  first->Begin();
  EXPECT_EQ(second->Update(kDt), eTaskState_Fail);
  EXPECT_EQ(first->Update(kDt), eTaskState_Running);
  // Any sender's "Anim Change" ends it too.
  zEntEvent(nullptr, npc, kNPCEventAnimChange);
  EXPECT_EQ(first->Update(kDt), eTaskState_Fail);
}

TEST_F(NPCAnimActionsTest, AStateSucceedsWhenItStopsAndAMissingOneFails) {
  Loop("IDLE");
  Once("Squat", 5);
  Play();
  zBTAction* squat = Build("Action_NPC_PlayAnimationType", TypeRecord("Squat"));
  squat->Begin();
  eTaskState s = eTaskState_Running;
  int frames = 0;
  // The limit of 10 frames ends the loop even if the state does not stop; the checks below then
  // report it.
  while (s == eTaskState_Running && frames < 10) {
    s = Frame(squat);
    ++frames;
  }
  EXPECT_EQ(s, eTaskState_Complete);
  EXPECT_EQ(frames, 3) << "0.5 s at 0.25 s a frame, seen stopped in the frame after it ends";
  zBTAction* missing = Build("Action_NPC_PlayAnimationType", TypeRecord("Cartwheel"));
  missing->Begin();
  // Begin returns nothing, so a state that the table lacks shows up as a failure in the first
  // Update.
  EXPECT_EQ(missing->Update(kDt), eTaskState_Fail);
}

TEST_F(NPCAnimActionsTest, PlaySpeedsScaleTheStateSpeed) {
  Loop("IDLE");
  Once("Squat");
  Play();
  struct Case {
    float min, max;
    float lo, hi;  // the speed lies in [lo, hi]
  };
  // Equal limits give an exact speed to compare with. For 0.5 to 1.5 any speed in the range is
  // right, so only the bounds are checked.
  for (const Case& c : {Case{1, 1, 1, 1}, Case{2, 2, 2, 2}, Case{0.5f, 1.5f, 0.5f, 1.5f}}) {
    // Back to IDLE between cases, so that the speed read below belongs to a Squat started by this
    // case and not to the one before.
    npc->SetAnimState(xStrHash("IDLE"), 0, 0, nullptr);
    zBTAction* a = Build("Action_NPC_PlayAnimationType", TypeRecord("Squat", c.min, c.max));
    a->Begin();
    EXPECT_GE(npc->GetCurAnimSpeed(), c.lo) << c.min << " to " << c.max;
    EXPECT_LE(npc->GetCurAnimSpeed(), c.hi) << c.min << " to " << c.max;
    a->End();
  }
}

TEST_F(NPCAnimActionsTest, TheDestinationHintAndCustomEventReachTheNPC) {
  Loop("IDLE");
  Once("Squat");
  Once("Wave");
  Play();
  const u32 kDest = xStrHash("TestDest"), kEvent = xStrHash("TestEvent");
  // Both variables are registered before the action begins, because the record carries only their
  // key hashes and the values are looked up on the blackboard.
  client.blackboard.Register<xVec3>(kDest, xVec3{1, 2, 3}, false, false);
  client.blackboard.Register<zVariableEventData>(kEvent, zVariableEventData{}, false, false);
  zVariableEventData custom;
  custom.eventID = kNPCEventPlayCustomAnimation;
  // The custom event's parameters are 16 bytes, with the hash of the animation to play in the
  // first word.
  custom.eventDataBuffer = Vuva::EventAny(16);
  custom.eventDataBuffer.SetU32(0, xStrHash("Wave"));
  // Points into the local custom itself, which is why custom stays in scope until the action has
  // begun and ended.
  custom.dataPointer = &custom.eventDataBuffer;
  client.blackboard.Write<zVariableEventData>(kEvent, custom);

  Vuva::Action_NPC_PlayAnimationType r = TypeRecord("Squat");
  r.ForcedAnimPhysicsDestination = kDest;
  r.ForcedAPDestHandleVelocity = 1;
  r.NextAnimationHint = xStrHash("IDLE");
  r.EventData = kEvent;
  zBTAction* a = Build("Action_NPC_PlayAnimationType", r);
  // The record names Squat and the event names Wave. Wave is what the NPC is left playing, so the
  // event has the last word over the record's own state.
  a->Begin();
  EXPECT_EQ(npc->GetCurAnimID(), xStrHash("Wave")) << "the event's animation";
  EXPECT_TRUE(npc->usingForcedAnimPhysicsDestination);
  EXPECT_TRUE(npc->usingForcedAnimPhysicsDestHandleVel);
  EXPECT_FLOAT_EQ(npc->forcedAnimPhysicsDestination.z, 3.0f);
  // The hint is given in the record as a name hash but kept on the NPC as an index into its table.
  EXPECT_EQ(npc->nextAnimIndexHint, xAnimTableGetTableIndexByID(table, xStrHash("IDLE")));
  a->End();

  // Without the keys: the record's animation, no forced destination.
  zBTAction* plain = Build("Action_NPC_PlayAnimationType", TypeRecord("Squat"));
  plain->Begin();
  EXPECT_EQ(npc->GetCurAnimID(), xStrHash("Squat"));
  // The previous action set both flags on the same NPC. They must be off now, or a plain animation
  // would still be pulled towards the old destination.
  EXPECT_FALSE(npc->usingForcedAnimPhysicsDestination);
  EXPECT_FALSE(npc->usingForcedAnimPhysicsDestHandleVel);
}

TEST_F(NPCAnimActionsTest, TheStatePlaysTheVariantOfThePlayersTrainer) {
  Loop("IDLE");
  xAnimState* squat = Once("Squat");
  xAnimFile* yr = xAnimFileNew(Clip(StillClip(10)), "SquatYR", 0, nullptr, nullptr);
  xAnimFile* xn = xAnimFileNew(Clip(StillClip(10)), "SquatXN", 0, nullptr, nullptr);
  xAnimFile* wk = xAnimFileNew(Clip(StillClip(10)), "SquatWK", 0, nullptr, nullptr);
  // WK is added before YR and XN on purpose: the last case expects the first entry, and this order
  // keeps that apart from the YR fallback.
  xAnimStateAddFile(squat, wk, xStrHash("WK"), 3);
  xAnimStateAddFile(squat, yr, xStrHash("YR"), 3);
  xAnimStateAddFile(squat, xn, xStrHash("XN"), 3);
  Play();
  // Packs four characters into one id, 'A' and 'T' in the upper half and the code below them. "XN"
  // gives 0x4154584E, the characters ATXN.
  auto id = [](const char* code) { return 0x41540000u | static_cast<u32>(code[0]) << 8 | static_cast<u32>(code[1]); };
  struct Case {
    u32 scene;
    u32 trainer;
    xAnimFile* plays;
    const char* why;
  };
  // The rows fix the order of the rules. The trainer's preferred tag comes before the scene's; a
  // wish for QL, from trainer or scene, falls back to YR because the state has no QL entry; with
  // no wish at all the first added entry plays.
  const Case cases[] = {
      {0, 12, xn, "trainer 12 prefers XN"},
      {id("XN"), 0, xn, "the studio ATXN"},
      {0, 29, yr, "trainer 29 prefers YR"},
      {id("QL"), 0, yr, "no QL entry: the YR entry"},
      {0, 1, yr, "trainer 1 prefers QL, which is missing"},
      {id("WK"), 12, xn, "the first rule that holds: trainer 12's XN before the scene's WK"},
      {0, 5, wk, "no preferred tag: the first entry"},
  };
  for (const Case& c : cases) {
    // Scene and trainer are both set in every case, since either one left over from the case
    // before could decide the variant.
    scene.sceneID = c.scene;
    zPlayerCustomization::GetExercisePreset().trainer = static_cast<Vuva::TrainerEnum>(c.trainer);
    zBTAction* a = Build("Action_NPC_PlayAnimationType", TypeRecord("Squat"));
    a->Begin();
    // The choice shows in the state's own Data pointer, which Begin sets. The comparison is by
    // file address because all the clips have the same length and could not be told apart by
    // duration.
    EXPECT_EQ(squat->Data, c.plays) << c.why;
    a->End();
  }
}

// --- An animation of an animation set through the generic slots ------------------------------

TEST_F(NPCAnimActionsTest, AnAnimationSetsAnimationAlternatesBetweenTheGenericSlots) {
  Loop("IDLE");
  Once("GENERIC1");
  Once("GENERIC2");
  Play();
  // Without an instance table nothing starts.
  Vuva::Action_NPC_PlayAnimation r{};
  // The record names the set by uid and the animation by hash. Neither is registered yet, and the
  // NPC has no instance table either.
  r.AnimSetUID = kSetUid;
  r.AnimationName = xStrHash("Wave");
  r.Blend = 0.0f;
  r.MinPlaySpeed = r.MaxPlaySpeed = 1.0f;
  zBTAction* early = Build("Action_NPC_PlayAnimation", r);
  early->Begin();
  EXPECT_EQ(early->Update(kDt), eTaskState_Fail);
  EXPECT_EQ(Count(kNPCEventAnimChange), 0) << "nothing is sent either";

  // The instance table belongs to this one NPC. The slots are overwritten with clips from
  // animation sets, so they are looked up there from here on.
  npc->SetupInstanceAnimTable();
  ASSERT_NE(npc->instanceAnimTable, nullptr);
  xAnimTable* set = xAnimTableNew("Set", 0, nullptr, nullptr);
  const Tools::ComboClip waveClip = StillClip(5);
  xAnimState* wave = State(set, "Wave", kAnimStateEndHold, xAnimFileNew(Clip(waveClip), "Wave", 0, nullptr, nullptr));
  // Registers the set under the uid the record carries, which is how the actions below find Wave.
  zNPCManager::_AddAnimTable(set, kSetUid);

  zBTAction* first = Build("Action_NPC_PlayAnimation", r);
  first->Begin();
  EXPECT_EQ(Count(kNPCEventAnimChange), 1);
  const xAnimState* g1 = xAnimTableGetStateByName(npc->instanceAnimTable, "GENERIC1");
  EXPECT_EQ(npc->GetCurAnimID(), xStrHash("GENERIC1"));
  // GENERIC1 was created 1 s long and Wave is 0.5 s, so equal durations show that the slot's own
  // clip was replaced.
  EXPECT_FLOAT_EQ(g1->Data->Duration, wave->Data->Duration) << "the set's clip copied into the slot";
  EXPECT_EQ(Frame(first), eTaskState_Running);

  zBTAction* second = Build("Action_NPC_PlayAnimation", r);
  second->Begin();
  EXPECT_EQ(npc->GetCurAnimID(), xStrHash("GENERIC2")) << "it blends from the other slot";
  // The second action's change event ended the first one, although both play the same animation of
  // the same set.
  EXPECT_EQ(first->Update(kDt), eTaskState_Fail);
  eTaskState s = eTaskState_Running;
  for (int i = 0; i < 4 && s == eTaskState_Running; ++i) s = Frame(second);
  EXPECT_EQ(s, eTaskState_Complete);

  // A name the set does not have: failure.
  r.AnimationName = xStrHash("Cartwheel");
  zBTAction* missing = Build("Action_NPC_PlayAnimation", r);
  // The set itself is found this time, so the failure comes from the name alone.
  missing->Begin();
  EXPECT_EQ(missing->Update(kDt), eTaskState_Fail);
}

// --- Overlays ----------------------------------------------------------------------------

TEST_F(NPCAnimActionsTest, OverlaysArePlayedAndStoppedByEventToTheNPC) {
  Vuva::Action_NPC_PlayAnimationOverlayType play{};
  play.Animation = 0x1234;
  play.ForceLooping = 1;
  play.FadeInTime = 0.5f;
  play.FadeOutTime = 0.25f;
  zBTAction* a = Build("Action_NPC_PlayAnimationOverlayType", play);
  a->Begin();
  ASSERT_EQ(Count(kNPCEventAnimOverlayPlay), 1);
  // A reference into the list of heard events, good only until the next event is added. All the
  // reads are therefore done before the stop action below begins.
  const Vuva::EventAny& p = npc->received.back().params;
  EXPECT_EQ(p.U32(0), 0x1234u);
  // The parameters are read by byte offset: the animation at 0, three flags at 4, 5 and 6, then
  // the fade times as floats at 8 and 12. Sender and receiver have to agree on this layout.
  EXPECT_FALSE(p.Bool(4)) << "not mirrored";
  EXPECT_TRUE(p.Bool(5));
  EXPECT_FALSE(p.Bool(6));
  EXPECT_FLOAT_EQ(p.F32(8), 0.5f);
  EXPECT_FLOAT_EQ(p.F32(12), 0.25f);
  EXPECT_EQ(a->Update(kDt), eTaskState_Complete);

  Vuva::Action_NPC_StopAnimationOverlayType stop{};
  stop.AnimTag = 3;
  zBTAction* s = Build("Action_NPC_StopAnimationOverlayType", stop);
  s->Begin();
  ASSERT_EQ(Count(kNPCEventAnimOverlayStop), 1);
  EXPECT_EQ(npc->received.back().params.U32(0), 3u);
  EXPECT_EQ(s->Update(kDt), eTaskState_Complete);
}

// --- Facing ------------------------------------------------------------------------------

Vuva::Action_NPC_Rotate_To_Face FaceRecord(float turnSpeed, bool complete, float accuracy = 1.0f) {
  // The target is a position on the blackboard, so the tests move it by writing
  // NPC_VAR_ROTATE_TO_FACE_POS. The turn speed is in radians a second, with 0 meaning at once,
  // while the accuracy is in degrees.
  Vuva::Action_NPC_Rotate_To_Face r{};
  r.whatToFace.type = Vuva::eNPCPointOfInterest_RotateToFaceVariable;
  r.turnSpeed = turnSpeed;
  r.completeWhenFacing = complete ? 1 : 0;
  r.accuracyAngleDegrees = accuracy;
  return r;
}

TEST_F(NPCAnimActionsTest, RotatingAtOnceFacesTheTargetAndCompletesOnlyWhenAsked) {
  client.blackboard.Write<xVec3>(NPC_VAR_ROTATE_TO_FACE_POS, xVec3{5, 0, 0});
  ASSERT_NEAR(Yaw(), xPI / 2, 1e-5f) << "facing +z";
  zBTAction* now = Build("Action_NPC_Rotate_To_Face", FaceRecord(0.0f, true));
  // Updated without Begin: the action reads the target and turns the NPC within Update itself.
  EXPECT_EQ(now->Update(kDt), eTaskState_Complete);
  EXPECT_NEAR(Yaw(), 0.0f, 1e-5f) << "facing +x";
  EXPECT_NEAR(npc->GetMat()->left.y, 0.0f, 1e-6f);
  EXPECT_NEAR(npc->GetMat()->up.y, 1.0f, 1e-6f) << "turned about the vertical axis";

  // Without completeWhenFacing it keeps facing the target and runs on.
  zBTAction* keep = Build("Action_NPC_Rotate_To_Face", FaceRecord(0.0f, false));
  // Written after the action was built and still followed, because the target is read again when
  // the action updates. From the origin, -z is a Yaw() of -pi/2.
  client.blackboard.Write<xVec3>(NPC_VAR_ROTATE_TO_FACE_POS, xVec3{0, 0, -5});
  for (int i = 0; i < 3; ++i) {
    EXPECT_EQ(keep->Update(kDt), eTaskState_Running);
    EXPECT_NEAR(Yaw(), -xPI / 2, 1e-5f);
  }
}

TEST_F(NPCAnimActionsTest, ATurnSpeedLimitsEachStepAndTheOffsetShiftsTheTarget) {
  client.blackboard.Write<xVec3>(NPC_VAR_ROTATE_TO_FACE_POS, xVec3{5, 0, 0});
  zBTAction* turn = Build("Action_NPC_Rotate_To_Face", FaceRecord(1.0f, true));
  // Starting at pi/2, about 1.571, steps of 0.5 rad lead to 1.071, 0.571 and 0.071. The fourth
  // step has only 0.071 left to turn and stops at 0 without overshooting.
  EXPECT_EQ(turn->Update(0.5f), eTaskState_Running);
  EXPECT_NEAR(Yaw(), xPI / 2 - 0.5f, 1e-5f) << "0.5 rad in half a second";
  EXPECT_EQ(turn->Update(0.5f), eTaskState_Running);
  EXPECT_EQ(turn->Update(0.5f), eTaskState_Running);
  EXPECT_NEAR(Yaw(), xPI / 2 - 1.5f, 1e-5f);
  // The step that arrives still reports Running; the action completes in the next Update, which
  // finds the NPC already facing the target.
  EXPECT_EQ(turn->Update(0.5f), eTaskState_Running);
  EXPECT_NEAR(Yaw(), 0.0f, 1e-5f) << "the last step stops at the target";
  EXPECT_EQ(turn->Update(0.5f), eTaskState_Complete) << "within the accuracy";

  // An offset of 90 degrees from a blackboard integer.
  const u32 kOffset = xStrHash("TestOffset");
  client.blackboard.Register<int>(kOffset, 90, false, false);
  Vuva::Action_NPC_Rotate_To_Face r = FaceRecord(0.0f, true);
  // The offset is a number that can come from a variable: the mode says so and the name hash tells
  // which. The target lies at yaw 0, so 90 degrees turn the NPC back to pi/2.
  r.offset.mode = Vuva::eModeType_Variable;
  r.offset._Variable.VariableName = kOffset;
  zBTAction* offset = Build("Action_NPC_Rotate_To_Face", r);
  EXPECT_EQ(offset->Update(kDt), eTaskState_Complete);
  EXPECT_NEAR(Yaw(), xPI / 2, 1e-5f);

  // A point of interest that cannot be resolved fails.
  Vuva::Action_NPC_Rotate_To_Face none = FaceRecord(0.0f, true);
  none.whatToFace.type = Vuva::eNPCPointOfInterest_PlayerWeAreAttacking;
  // No player is being attacked here, so there is nothing to face and the action fails instead of
  // running on.
  EXPECT_EQ(Build("Action_NPC_Rotate_To_Face", none)->Update(kDt), eTaskState_Fail);
}

TEST_F(NPCAnimActionsTest, PointsOfInterestResolveFromTheBlackboardAndTheNPC) {
  npc->GetMat()->pos = xVec3{1, 2, 3};
  xMat4x3 m;
  // A marker that is not null and is not dereferenced. It makes sure that the first call really
  // writes the object, and the null check further down is meaningful because the pointer holds the
  // NPC by then.
  const xBase* object = reinterpret_cast<const xBase*>(0x1);
  Vuva::PointOfInterestUnion poi{};
  poi.type = Vuva::eNPCPointOfInterest_ThisNPC;
  ASSERT_TRUE(BT_Utility::GetPointOfInterest(npc, &poi, &m, &object));
  EXPECT_EQ(object, npc);
  EXPECT_FLOAT_EQ(m.pos.z, 3.0f);

  const u32 kVec = xStrHash("TestVec"), kUid = xStrHash("TestUid"), kInt = xStrHash("TestInt");
  client.blackboard.Register<xVec3>(kVec, xVec3{7, 8, 9}, false, false);
  client.blackboard.Register<Vuva::uid>(kUid, Vuva::uid{0}, false, false);
  client.blackboard.Register<int>(kInt, 4, false, false);
  poi.type = Vuva::eNPCPointOfInterest_BlackboardVariable;
  poi.BlackboardVariable = kVec;
  ASSERT_TRUE(BT_Utility::GetPointOfInterest(npc, &poi, &m, &object));
  EXPECT_EQ(object, nullptr) << "a vector names no object";
  EXPECT_FLOAT_EQ(m.pos.y, 8.0f);
  EXPECT_FLOAT_EQ(m.at.z, 1.0f) << "identity rotation";
  // Three ways for a variable to be no point of interest: a uid that names nothing, a type that is
  // neither position nor uid, and a key that was not registered.
  for (u32 key : {kUid, kInt, xStrHash("TestMissing")}) {
    poi.BlackboardVariable = key;
    EXPECT_FALSE(BT_Utility::GetPointOfInterest(npc, &poi, &m, &object)) << "a zero uid, an integer, no variable";
  }
  poi.type = Vuva::eNPCPointOfInterest_CurrentDestinationVariable;
  client.blackboard.Write<xVec3>(NPC_VAR_CURRENT_DESTINATION, xVec3{4, 0, 4});
  // The object pointer is optional; a caller that wants only the place may pass null.
  ASSERT_TRUE(BT_Utility::GetPointOfInterest(npc, &poi, &m, nullptr));
  EXPECT_FLOAT_EQ(m.pos.x, 4.0f);
  // Two named kinds that have no target in this fixture and one raw value, 9. All of them must
  // return false.
  for (u32 type : {u32{Vuva::eNPCPointOfInterest_PerceptionTarget}, u32{Vuva::eNPCPointOfInterest_PlayerWeAreAttacking},
                   u32{9}}) {
    poi.type = type;
    EXPECT_FALSE(BT_Utility::GetPointOfInterest(npc, &poi, &m, &object)) << "type " << type;
  }
}

// --- Presentation ------------------------------------------------------------------------

Vuva::Action_NPC_Fade FadeRecord(bool legacy, float duration, u32 key) {
  // The record holds two durations. UseLegacy selects the plain Duration; otherwise the time comes
  // from FadeDuration, here always a blackboard variable given by its key.
  Vuva::Action_NPC_Fade r{};
  r.UseLegacy = legacy ? 1 : 0;
  r.Duration = duration;
  r.FadeDuration.mode = Vuva::eModeType_Variable;
  r.FadeDuration._Variable.VariableName = key;
  return r;
}

TEST_F(NPCAnimActionsTest, FadesRunTheirDurationAndAMissingKeyGivesATenthOfASecond) {
  const u32 kFade = xStrHash("TestFade");
  client.blackboard.Register<float>(kFade, 1.0f, false, false);
  struct Case {
    Vuva::Action_NPC_Fade record;
    int frames;  // updates of 0.05 s until success
    const char* why;
  };
  // The counts are the duration over 0.05 s: 0.1 gives 2, 1 gives 20 and 0.5 gives 10. The 5 s in
  // the first two records is there to be ignored; if it were used, the fade would take about 100
  // updates.
  const Case cases[] = {
      {FadeRecord(false, 5.0f, xStrHash("TestMissing")), 2, "missing key: 0.1 s"},
      {FadeRecord(false, 5.0f, kFade), 20, "the variable's 1 s"},
      {FadeRecord(true, 0.5f, kFade), 10, "legacy: the record's 0.5 s"},
  };
  for (const Case& c : cases) {
    for (const char* type : {"Action_NPC_FadeOut", "Action_NPC_FadeIn"}) {
      const bool out = std::string(type) == "Action_NPC_FadeOut";
      // Start at the opposite end from where the fade leads, so that each running update has to
      // move the alpha.
      model.colorMultiplier.w = out ? 1.0f : 0.0f;
      zBTAction* a = Build(type, c.record);
      a->Begin();
      int frames = 0;
      eTaskState s = eTaskState_Running;
      float last = model.colorMultiplier.w;
      while (s == eTaskState_Running && frames < 100) {
        s = a->Update(0.05f);
        ++frames;
        // The direction is checked only while the fade runs. The final value, after the last
        // update, is checked on its own below.
        if (s == eTaskState_Running) {
          EXPECT_TRUE(out ? model.colorMultiplier.w < last : model.colorMultiplier.w > last) << type << ", " << c.why;
        }
        last = model.colorMultiplier.w;
      }
      EXPECT_EQ(s, eTaskState_Complete) << type << ", " << c.why;
      EXPECT_EQ(frames, c.frames) << type << ", " << c.why;
      EXPECT_FLOAT_EQ(model.colorMultiplier.w, out ? 0.0f : 1.0f) << type << ", " << c.why;
    }
  }
}

TEST_F(NPCAnimActionsTest, AFadeOutCompletesInTheUpdateWhereTimeReachesItsEnd) {
  model.colorMultiplier.w = 1.0f;
  zBTAction* a = Build("Action_NPC_FadeOut", FadeRecord(true, 1.0f, 0));
  a->Begin();
  // Alpha falls in step with time: 0.75 s of a 1 s fade leaves 0.25. The next step brings the time
  // to 1.25 s, past the end, where it must not go below 0. The legacy record makes the key of 0
  // irrelevant.
  EXPECT_EQ(a->Update(0.75f), eTaskState_Running);
  EXPECT_FLOAT_EQ(model.colorMultiplier.w, 0.25f);
  EXPECT_EQ(a->Update(0.5f), eTaskState_Complete) << "past the end: alpha clamps to 0";
  EXPECT_FLOAT_EQ(model.colorMultiplier.w, 0.0f);
  // Begin starts the clock again.
  model.colorMultiplier.w = 1.0f;
  a->Begin();
  EXPECT_EQ(a->Update(0.5f), eTaskState_Running);
  EXPECT_FLOAT_EQ(model.colorMultiplier.w, 0.5f);
}

TEST_F(NPCAnimActionsTest, ShowHideColourAndTextureActOnTheNPCAndItsModel) {
  // Hidden first, so that Show has something to change.
  npc->Hide();
  EXPECT_EQ(Build("Action_NPC_Show")->Update(kDt), eTaskState_Complete);
  EXPECT_TRUE(npc->visible);
  EXPECT_EQ(Build("Action_NPC_Hide")->Update(kDt), eTaskState_Complete);
  EXPECT_FALSE(npc->visible);

  Vuva::Action_NPC_ColorMultiplierSet colour{};
  colour.Red = 0.5f;
  colour.Green = 0.25f;
  colour.Blue = 1.0f;
  colour.Alpha = 0.75f;
  EXPECT_EQ(Build("Action_NPC_ColorMultiplierSet", colour)->Update(kDt), eTaskState_Complete);
  // The model keeps the colour as a vector: x is red, y green and w alpha, the same w that the
  // fades change.
  EXPECT_FLOAT_EQ(model.colorMultiplier.x, 0.5f);
  EXPECT_FLOAT_EQ(model.colorMultiplier.y, 0.25f);
  EXPECT_FLOAT_EQ(model.colorMultiplier.w, 0.75f);
  World::ModelInstanceAsset instance{};
  // The instance is a local, so the pointer is cleared again once the reset has run and before
  // TearDown works on the NPC.
  npc->modelInstanceAsset = &instance;
  EXPECT_EQ(Build("Action_NPC_ColorMultiplierReset")->Update(kDt), eTaskState_Complete);
  EXPECT_FLOAT_EQ(model.colorMultiplier.x, 1.0f);
  EXPECT_FLOAT_EQ(model.colorMultiplier.w, 1.0f);
  npc->modelInstanceAsset = nullptr;

  EXPECT_EQ(Build("Action_NPC_TextureSwap", Vuva::Action_NPC_TextureSwap{})->Update(kDt), eTaskState_Fail)
      << "no texture";
  // The record above was all zero and failed for want of a texture; any uid in the field, here
  // 0x7E, is enough for success in this test.
  Vuva::Action_NPC_TextureSwap swap{};
  swap.Texture = 0x7E;
  EXPECT_EQ(Build("Action_NPC_TextureSwap", swap)->Update(kDt), eTaskState_Complete);
  for (const char* type : {"Action_NPC_StartHeadTracking", "Action_NPC_StopHeadTracking",
                           "Action_NPC_PauseHeadTracking", "Action_NPC_ResumeHeadTracking",
                           "Action_NPC_SetInWorldIcon", "Action_NPC_Debug_Text"})
    EXPECT_EQ(Build(type)->Update(kDt), eTaskState_Complete) << type << " on an NPC that is not generic";
}

TEST_F(NPCAnimActionsTest, AnObjectFollowsTheBoneUntilSetWhenAsked) {
  Vuva::Action_NPC_PositionEntAtBone r{};
  // The object is named by uid and looked up when the action updates, so a uid that nothing
  // answers to is an ordinary failure.
  r.EntityUID = 0xB0;
  r.Offset[0] = 1.0f;
  r.Offset[2] = 2.0f;
  EXPECT_EQ(Build("Action_NPC_PositionEntAtBone", r)->Update(kDt), eTaskState_Fail) << "no object of that uid";

  TestSupport::TestEnt* ent = Ent(0xB0, 0);
  ent->GetHandle()->entity = ent;  // found by its uid
  // The bone lies at the model's origin and has no rotation, so the offset (1, 0, 2) simply adds:
  // (1, 0, 0) gives (2, 0, 2), and later (-1, 1, 0) gives (0, 1, 2).
  model.Mat.pos = xVec3{1, 0, 0};
  zBTAction* follow = Build("Action_NPC_PositionEntAtBone", r);
  EXPECT_EQ(follow->Update(kDt), eTaskState_Running);
  EXPECT_FLOAT_EQ(ent->GetPosition().x, 2.0f) << "the offset in the bone's space";
  EXPECT_FLOAT_EQ(ent->GetPosition().z, 2.0f);
  model.Mat.pos = xVec3{-1, 1, 0};
  EXPECT_EQ(follow->Update(kDt), eTaskState_Running);
  EXPECT_FLOAT_EQ(ent->GetPosition().x, 0.0f) << "it follows every frame";
  EXPECT_FLOAT_EQ(ent->GetPosition().y, 1.0f);
  // Changes only the local record. The action built earlier has its own copy, so a new one is
  // built to see the flag.
  r.StopWhenSet = 1;
  EXPECT_EQ(Build("Action_NPC_PositionEntAtBone", r)->Update(kDt), eTaskState_Complete);
  // Undoes the link made by hand above, so that the handle does not keep pointing at the test's
  // object.
  ent->GetHandle()->entity = nullptr;
}

// --- Snapping to the floor ---------------------------------------------------------------

TEST_F(NPCAnimActionsTest, SnapToFloorInTheNPCsTreeCompletesAtOnceAndLeavesTheNPC) {
  const u32 kDone = xStrHash("TestDone");
  client.blackboard.Register<int>(kDone, 0, false, false);
  // A sequence with two steps, linked parent to child. The second step runs only if the first
  // succeeds, so the value it writes proves that snapping completed.
  Tools::BehaviorTreeWriter w(0x930);
  w.Sequence(1, 0)
      .Action(2, 0, xStrHash("Action_NPC_SnapToFloor"), {})
      .Action(3, 1, xStrHash("Action_WriteToBlackboard"), BTNodeTest::SetIntPayload(kDone, 7))
      .Link(0, 1).Link(1, 2).Link(1, 3);
  // Position and velocity are both unusual values, so that resetting either one to zero would be
  // noticed.
  npc->GetMat()->pos = xVec3{1.0f, 2.5f, -3.0f};
  npc->frame->vel = xVec3{0.0f, -4.0f, 1.0f};
  const xMat4x3 before = *npc->GetMat();
  BTTest::RootProbe root;
  Open(w, root);
  // One update only: both steps have to finish within it.
  client.Update(kDt);
  int done = 0;
  client.blackboard.Read(kDone, done);
  EXPECT_EQ(done, 7) << "the next step ran in the same frame";
  EXPECT_EQ(root.reports, std::vector<eTaskState>{eTaskState_Complete});
  // Compares the whole matrix byte for byte, so even a rounding difference in the rotation would
  // count as movement.
  EXPECT_EQ(std::memcmp(&before, npc->GetMat(), sizeof before), 0) << "the NPC did not move";
  EXPECT_FLOAT_EQ(npc->frame->vel.y, -4.0f);
}

// --- The records --------------------------------------------------------------------------

TEST(NPCLeafRecords, EveryRecordIsDeclaredUnderItsSchemaNameWithItsSize) {
  struct Row {
    const char* name;
    u32 size;
  };
  // Sizes are in bytes. A field added to or taken from a record changes its size and needs its row
  // changed too. Size alone does not notice two fields swapped, which is what the tests further
  // down check for two of the records.
  const Row rows[] = {
      {"Action_NPC_Idle", 4}, {"Action_NPC_PlayAnimation", 32}, {"Action_NPC_PlayAnimationType", 56},
      {"Action_NPC_PlayAnimationOverlayType", 16}, {"Action_NPC_StopAnimationOverlayType", 4},
      {"Action_NPC_Rotate_To_Face", 32}, {"Action_NPC_ColorMultiplierSet", 16}, {"Action_NPC_FadeOut", 20},
      {"Action_NPC_FadeIn", 20}, {"Action_NPC_StartHeadTracking", 8}, {"Action_NPC_PositionEntAtBone", 32},
      {"Action_NPC_TextureSwap", 8}, {"Action_NPC_SetInWorldIcon", 16},
      {"Condition_NPC_IsInWallnet", 4}, {"Condition_NPC_WillAnimLeaveWallnet", 4}, {"Condition_NPC_DoesAnimExist", 4},
      {"Condition_NPC_SphereCollided", 24}, {"Condition_NPC_AffectedByElemental", 4},
      {"Condition_NPC_DamagedByType", 4}, {"Condition_NPC_DamageModifierFlags", 4},
      {"Condition_NPC_DamagedByTeam", 8}, {"Condition_NPC_DamagedInArea", 12},
      {"Condition_NPC_DamagedFromDirection", 4}, {"Condition_NPC_DirectionToPOI", 20},
      {"Condition_NPC_DirectionToVelocity", 8}, {"Condition_NPC_Damaged", 12}, {"Condition_NPC_DamageHP", 12},
      {"Condition_NPC_HitPointCount", 12}, {"Condition_NPC_LostHitPointCount", 12},
      {"Condition_NPC_PlayerIsPlayer", 8}, {"Condition_NPC_CurrPlayerIsPlayer", 8},
      {"Condition_NPC_IsPlayerValid", 4}, {"Condition_NPC_PlayerIsHuman", 4}, {"Condition_NPC_PlayerIsTargetable", 4},
      {"Condition_NPC_PlayerIsBeingAttacked", 4}, {"Condition_NPC_CheckPlayerType", 8},
      {"Condition_NPC_CheckPlayerInventory", 16}, {"Condition_NPC_IsToLockedPlayerSide", 4},
      {"Condition_NPC_SpecialAbilityOn", 4}, {"Condition_NPC_Moving", 4}, {"Condition_NPC_Distance_To", 24},
      {"Condition_NPC_DistanceBetween", 28}, {"Condition_NPC_HeightDifference", 28},
      {"Condition_NPC_WithinMaxTargetDistance", 8}, {"Condition_NPC_DirectPathBetween", 20},
      {"Condition_NPC_LineOfSightBetween", 60}, {"Condition_NPC_CoverActionHasLosToTarget", 8},
      {"Condition_NPC_CheckCoverSettings", 4}, {"Condition_NPC_Probability", 8},
      {"Action_NPC_MoveTo", 64}, {"Action_NPC_Escort", 64}, {"Action_NPC_Follow", 80},
      {"Action_NPC_FollowPlayer", 68}, {"Action_NPC_Orbit", 68}, {"Action_NPC_Flee", 72},
      {"Action_NPC_Flutter", 72}, {"Action_NPC_PathThruMPsShifted", 68}, {"Action_NPC_PathFollowMP", 64},
      {"Action_NPC_Jump", 24}, {"Action_NPC_Stop", 12}, {"Action_NPC_FaceFromEvent", 12},
      {"Action_NPC_Teleport", 4}, {"Action_NPC_PlayOneLiner", 4}, {"Action_NPC_Write_DamageFromWhom", 4},
      {"Action_WriteDamage", 4}, {"Action_NPC_SetCollisionLayer", 4}, {"Action_NPC_SetFlying", 4},
      {"Action_NPC_SetHovering", 4}, {"Action_NPC_SetCollides", 4}, {"Action_NPC_SetCollectible", 4},
      {"Action_NPC_PlayFX", 32}, {"Action_NPC_PlayFXAtPOI", 40}, {"Action_NPC_PlayNPCFX", 24},
      {"Action_NPC_PlaySoundFX", 16}, {"Action_NPC_StopSoundFX", 8}, {"Action_NPC_IncrementDamageSum", 8},
      {"Action_NPC_DamageSelf", 8}, {"Action_NPC_RespondToKnockback", 12}, {"Action_NPC_ApplyKnockback", 12},
      {"Action_NPC_ApplyExternalForce", 12}, {"Action_NPC_ApplyExternalImpulse", 12},
      {"Action_NPC_GenerateCollectibles", 20}, {"Action_NPC_UpdateCover", 8}, {"Action_NPC_Extra_Collision", 20},
      {"Action_NPC_RagdollBegin", 8}, {"Action_NPC_RagdollEnd", 4}, {"Action_NPC_InstantSpawnNPC", 40},
      {"Action_NPC_SetHitProfile", 4}, {"Action_NPC_Set_HitSpotsDamageScale", 12},
      {"Action_NPC_Set_CombatCurHitPoints", 8}, {"Action_NPC_ReleaseAttack", 8}, {"Action_NPC_RequestAttack", 8},
      {"Action_NPC_SetDiffuseTexture", 8}, {"Action_NPC_SetUndamageable", 4}, {"Action_NPC_SetInvulnerable", 4},
      {"Action_NPC_SetAutoTargetable", 4},
      {"Action_NPC_EmitSoundAlert", 8}, {"Action_NPC_DamagePlayerShockwave", 44},
      {"Action_NPC_DamagePlayerInRange", 28}, {"Action_NPC_Defeated", 4}, {"Action_NPC_Explosion", 16},
      {"Action_NPC_ExplosionAtPOI", 24}, {"Action_NPC_BossMeterSet", 8}, {"Action_NPC_BossMeterSetSecondary", 16},
      {"Action_NPC_Write_SpawnedCount", 8}, {"Action_NPC_Write_CurHitPoints", 4},
      {"Action_NPC_Write_MaxHitPoints", 4}, {"Action_NPC_Write_Blackboard_CurrMovePointDelay", 4},
      {"Action_NPC_Write_NumberOfMovepoints", 4}, {"Action_NPC_Write_NumberOfPathMovepoints", 4},
      {"Action_NPC_Write_Random", 12}, {"Action_NPC_Write_InsideWallnet", 8},
      {"Action_NPC_Flying_Write_InsideWallnet", 16}, {"Action_NPC_Write_DistanceBetween", 20},
      {"Action_NPC_Write_TargetPlayer", 44}, {"Action_NPC_Write_PatrolMovePointShifted", 4},
      {"Action_NPC_Write_WanderPosition", 8}, {"Action_NPC_Flying_Write_WanderPosition", 16},
      {"Action_NPC_Write_PlayerPosition", 40}, {"Action_NPC_Flying_Write_PlayerPosition", 48},
      {"Action_NPC_Write_Position", 48}, {"Action_NPC_Write_BonePosition", 24}, {"Action_NPC_Write_SpawnerInfo", 24},
      {"Action_NPC_Set_NeedCombatCleanup", 4}, {"Action_NPC_Set_NeedCombatTargetingCleanup", 4},
      {"Action_NPC_Write_NetworkMovePoint", 12}, {"Action_NPC_Write_BlackboardUidPosition", 8},
      {"Action_NPC_Write_CoverPosition", 4}, {"Action_NPC_Write_CurrentPosition", 16},
      {"Action_NPC_Flying_Write_CurrentPosition", 24}, {"Action_NPC_Write_ChildMovePoint", 8},
      {"Action_NPC_SetMainTarget", 4}, {"Condition_NPC_CheckPerceptionTarget", 4},
  };
  for (const Row& r : rows) {
    const Schema::Record* record = Schema::FindDeclaration(xStrHash(r.name));
    // An ASSERT because the record is dereferenced next; the checks on its contents merely note a
    // mismatch and go on to the next row.
    ASSERT_NE(record, nullptr) << r.name;
    EXPECT_STREQ(record->name, r.name);
    EXPECT_EQ(record->size, r.size) << r.name;
    // A declared record is of no use to a tree unless the catalogue knows the type, so both are
    // checked under the same hash.
    EXPECT_NE(zNPCBTCatalogueTypeName(xStrHash(r.name)), nullptr) << r.name << " is a catalogue row";
  }
}

// Applied to every row of the catalogue lists, this keeps the first argument, the name, and drops
// the rest. The comma it adds makes the rows into array elements.
#define NPC_ROW_NAME(name, ...) name,
const char* const kCatalogueNames[] = {ZBT_NPC_ACTIONS(NPC_ROW_NAME) ZBT_NPC_CONDITIONS(NPC_ROW_NAME)};
#undef NPC_ROW_NAME

TEST(NPCLeafRecords, EveryCatalogueRowHasARecordUnlessItReadsNoField) {
  // Fixes the number of rows. A new row means changing this number and the one at the end of the
  // test, and either declaring a record for it or listing it in noField.
  ASSERT_EQ(std::size(kCatalogueNames), 191u);
  const std::set<std::string> noField = {
      "Action_NPC_BadgeCollected", "Action_NPC_BossMeterHide", "Action_NPC_BossMeterShow",
      "Action_NPC_ClaimAttackSlot", "Action_NPC_ClearDamageInfo", "Action_NPC_ClearElementalDamage",
      "Action_NPC_ColorMultiplierReset", "Action_NPC_DamagePlayerOnContact", "Action_NPC_Debug_Text",
      "Action_NPC_Hide", "Action_NPC_Hit", "Action_NPC_Kill", "Action_NPC_KnockbackPlayers",
      "Action_NPC_LockMainTarget", "Action_NPC_PauseHeadTracking", "Action_NPC_ReleaseAttackSlot",
      "Action_NPC_Remove", "Action_NPC_ResetThreat", "Action_NPC_Reset_CurrentPlayer",
      "Action_NPC_ResumeHeadTracking", "Action_NPC_RunAvateering", "Action_NPC_SetDamageTexture", "Action_NPC_Show",
      "Action_NPC_SnapToFloor", "Action_NPC_StopHeadTracking", "Action_NPC_Strike", "Action_NPC_Stun",
      "Action_NPC_UnlockMainTarget", "Action_NPC_Write_ClosestPlayer", "Action_NPC_Write_LockedPlayer",
      "Action_NPC_Write_PathMovePoint", "Action_NPC_Write_PatrolMovePoint", "Condition_NPC_Active",
      "Condition_NPC_Alive", "Condition_NPC_CheckPerceptionTargetInWallnet", "Condition_NPC_CollidedWithWall",
      "Condition_NPC_CurrPlayerIsHuman", "Condition_NPC_DOT", "Condition_NPC_Defeated",
      "Condition_NPC_DistanceFromFloatingObject", "Condition_NPC_Hit", "Condition_NPC_InHearingAidRange",
      "Condition_NPC_IsAttackSlotClaimed", "Condition_NPC_IsCoverCompromised", "Condition_NPC_IsCoverFlankedAround",
      "Condition_NPC_IsCoverSemiCompromised", "Condition_NPC_IsCoverSettingsSet",
      "Condition_NPC_IsFloatingObjectActive", "Condition_NPC_IsFloatingObjectValid", "Condition_NPC_IsOnGround",
      "Condition_NPC_IsPlayerDefeated", "Condition_NPC_LastLiveEnemy", "Condition_NPC_LockedPlayerIsHuman",
      "Condition_NPC_NeedCombatCleanup", "Condition_NPC_NeedCombatTargetingCleanup", "Condition_NPC_OffScreen",
      "Condition_NPC_Undamageable", "Condition_NPC_Visible",
  };
  int declared = 0;
  for (const char* name : kCatalogueNames) {
    const bool has = Schema::FindDeclaration(xStrHash(name)) != nullptr;
    // The two sides must differ: a type is either declared or listed as reading no field. Being
    // both, or neither, fails.
    EXPECT_NE(has, noField.count(name) == 1) << name;
    declared += has;
  }
  // With 58 names listed, 133 rows must be declared. This also catches a listed name that is not
  // in the catalogue at all, which the loop would not come across.
  EXPECT_EQ(declared, 191 - static_cast<int>(noField.size()));
}

TEST(NPCLeafRecords, TheToolsWriteARecordByItsSchemaNameAtItsOffsets) {
  const Schema::Record* record = Schema::FindDeclaration(xStrHash("Condition_NPC_LineOfSightBetween"));
  ASSERT_NE(record, nullptr);
  Tools::SchemaWriter w(*record);
  auto root = w.Root();
  // The writer places values by the schema's field names, while the checks below read them through
  // the C++ struct. They agree only if both have the same offsets. Embed steps into a nested
  // struct, whose field names are then looked up inside it.
  root.Embed("PointOfInterest1").Set("type", 5u).Set("BlackboardVariable", 0x1234u);
  // The last argument is an array index: this sets the third component of Offset1 and leaves the
  // other two alone.
  root.Set("BoneIndex1", -1).Set("Offset1", 0.5f, 2);
  root.Embed("PointOfInterest2").Set("type", 8u);
  root.Set("BoneIndex2", 3).Set("Layer", 7u).Set("ForceCheck", static_cast<u8>(1)).Set("PercentDistVariable", 0x99u);
  const std::vector<u8> blob = w.Finish();
  // Makes sure that the copy below does not read past the end of the blob. Copying into a real
  // struct also avoids any question of the blob's alignment.
  ASSERT_GE(blob.size(), sizeof(Vuva::Condition_NPC_LineOfSightBetween));
  Vuva::Condition_NPC_LineOfSightBetween r{};
  std::memcpy(&r, blob.data(), sizeof r);
  EXPECT_EQ(static_cast<u32>(r.PointOfInterest1.type), 5u);
  EXPECT_EQ(static_cast<u32>(r.PointOfInterest1.BlackboardVariable), 0x1234u);
  EXPECT_EQ(static_cast<s32>(r.BoneIndex1), -1);
  EXPECT_FLOAT_EQ(r.Offset1[2], 0.5f);
  EXPECT_EQ(static_cast<u32>(r.PointOfInterest2.type), 8u);
  EXPECT_EQ(static_cast<s32>(r.BoneIndex2), 3);
  EXPECT_EQ(static_cast<u32>(r.Layer), 7u);
  EXPECT_EQ(r.ForceCheck, 1);
  EXPECT_EQ(static_cast<u32>(r.PercentDistVariable), 0x99u);
}

TEST(NPCLeafRecords, AMoveToRecordCarriesItsMovementDataAndAnimationName) {
  const Schema::Record* record = Schema::FindDeclaration(xStrHash("Action_NPC_Flee"));
  ASSERT_NE(record, nullptr);
  Tools::SchemaWriter w(*record);
  auto root = w.Root();
  // MovementData sits inside MoveTo, which sits inside the Flee record, so this covers offsets two
  // levels deep.
  auto move = root.Embed("MoveTo");
  auto data = move.Embed("MovementData");
  data.Set("MaxSpeed", 4.0f).Set("MoveType", 8u).Set("ArriveTolerance", 0.25f).Set("ArriveExactly", static_cast<u8>(1));
  // The text is stored apart from the fields and the record holds a reference to it, which becomes
  // usable only after the blob has been fixed.
  data.PointText("AnimationName", "SPRINT_SCARED");
  move.Set("FastMove", static_cast<u8>(1));
  root.Set("PlayerVariable", 0x77u).Set("UseFleeDirection", static_cast<u8>(1));
  std::vector<u8> blob = w.Finish();
  // Turns the stored references into addresses, based on where the blob lies in memory. The vector
  // must not be resized or copied from afterwards, or AnimationName would point to the old place.
  ASSERT_TRUE(Schema::Fix(*record, blob.data(), static_cast<u32>(blob.size()), Platform::AddressToWord(blob.data())));
  // Read in place, not copied as in the test above, because the name pointer leads back into this
  // blob.
  const auto& r = *reinterpret_cast<const Vuva::Action_NPC_Flee*>(blob.data());
  EXPECT_FLOAT_EQ(r.MoveTo.MovementData.MaxSpeed, 4.0f);
  EXPECT_EQ(static_cast<u32>(r.MoveTo.MovementData.MoveType), 8u);
  EXPECT_FLOAT_EQ(r.MoveTo.MovementData.ArriveTolerance, 0.25f);
  EXPECT_EQ(r.MoveTo.MovementData.ArriveExactly, 1);
  ASSERT_FALSE(r.MoveTo.MovementData.AnimationName.IsNull());
  EXPECT_STREQ(r.MoveTo.MovementData.AnimationName.Get(), "SPRINT_SCARED");
  EXPECT_EQ(r.MoveTo.FastMove, 1);
  EXPECT_EQ(static_cast<u32>(r.PlayerVariable), 0x77u);
  EXPECT_EQ(r.UseFleeDirection, 1);
  // Not written by this test, so it has to come out as zero and not pick up the flag set next to
  // it.
  EXPECT_EQ(r.UseFleePoint, 0);
}

TEST_F(NPCAnimActionsTest, AToolWrittenFadeRunsInTheNPCsTree) {
  const Schema::Record* record = Schema::FindDeclaration(xStrHash("Action_NPC_FadeOut"));
  ASSERT_NE(record, nullptr);
  const u32 kFade = xStrHash("TestFade");
  client.blackboard.Register<float>(kFade, 0.5f, false, false);
  Tools::BehaviorTreeWriter w(0x931);
  // UseLegacy is left unset, so the fade takes its time from the variable. Unlike the fades built
  // directly, this record passes through the writer, the fixing and the tree builder before it
  // runs.
  w.Action(1, 0, *record, [&](Tools::SchemaWriter&, Tools::SchemaWriter::Node& n) {
     auto number = n.Embed("FadeDuration");
     number.Set("mode", static_cast<u32>(Vuva::eModeType_Variable));
     for (u32 i = 0; i < 4; ++i) number.Set("rest", (kFade >> (24 - 8 * i)) & 0xFF, i);  // the key, big-endian
   }).Link(0, 1);
  model.colorMultiplier.w = 1.0f;
  BTTest::RootProbe root;
  Open(w, root);
  int frames = 0;
  // The tree is driven through the client until the probe has a report; 100 updates are the limit
  // if none comes. 0.5 s at 0.05 s a frame makes 10.
  while (root.reports.empty() && frames < 100) {
    client.Update(0.05f);
    ++frames;
  }
  EXPECT_EQ(root.reports, std::vector<eTaskState>{eTaskState_Complete});
  EXPECT_EQ(frames, 10) << "the variable's 0.5 s";
  EXPECT_FLOAT_EQ(model.colorMultiplier.w, 0.0f);
}

// --- Networking: the update messages of an NPC simulated elsewhere ------------------------------

class NPCNetworkingTest : public NPCAnimActionsTest {
 protected:
  // The base fixture has to exist first, and the NPC needs its frame before networking is attached
  // to it.
  void SetUp() override {
    NPCAnimActionsTest::SetUp();
    npc->frame = &frame;
    networking.Attach(npc, &npc->npcStatus);
  }
  // The reverse of SetUp: networking lets go while the NPC still exists, and the frame pointer is
  // cleared because the frame is a member of this fixture.
  void TearDown() override {
    networking.Detach(&npc->npcStatus);
    npc->frame = nullptr;
    NPCAnimActionsTest::TearDown();
  }
  // The defaults describe an ordinary visible NPC: next index 127 means that no animation follows,
  // and alpha 15 is the top of the scale, arriving as 1.0. Frequency 3 stands for a quarter of a
  // second between messages.
  static zNetworkMessages::NPCUpdateMessage Message(const xVec3& pos, u32 frequency, u32 index, u32 next = 127,
                                                    u32 alpha = 15, bool visible = true) {
    zNetworkMessages::NPCUpdateMessage m;
    m.mPos = pos;
    m.mUpdateFrequency = frequency;
    m.mAnimTableIndex = index;
    m.mNextAnimTableIndex = next;
    m.mModelAlpha = alpha;
    m.mVisible = visible;
    return m;
  }

  // Starts at zero, so a velocity seen here was put there by a message.
  xEntFrame frame{};
  zNPCNetworking networking;
};

TEST_F(NPCNetworkingTest, AYawTravelsInEightBitsAndArrivesAtTheMiddleOfItsStep) {
  zNetworkMessages::NPCUpdateMessage sent = Message({1, 2, 3}, 3, 1, 127, 7);
  // 1 rad is 40.74 steps of 2 pi / 256 and is sent as 40. Reading adds half a step, 40.5, or
  // 0.9940 rad, so the error stays within half a step, about 0.0123 rad.
  sent.mYaw = 1.0f;
  const std::vector<u8> payload = zNetworkMessages::Write(sent);
  zNetworkMessages::NPCUpdateMessage got;
  zNetworkMessages::Read(got, payload);
  EXPECT_NEAR(got.mYaw, 40.5f * 6.2831855f / 256.0f, 1e-5f) << "step 40 of 256";
  EXPECT_NEAR(got.mYaw, 0.9940f, 1e-4f);
  EXPECT_EQ(got.mUpdateFrequency, 3u);
  EXPECT_EQ(got.mModelAlpha, 7u);
}

TEST_F(NPCNetworkingTest, MessagesSetTheVelocityTowardsThemAndAFarJumpTeleports) {
  Loop("IDLE");
  Loop("WALK");
  Play();
  EXPECT_EQ(networking.mServerTimeSinceLastSend, 10.0f) << "a send is due after attaching";
  // Two messages a quarter second apart, the second one metre on.
  ASSERT_TRUE(networking.ProcessUpdateMessage(Message({0, 0, 0}, 3, 0)));
  ASSERT_TRUE(networking.ProcessUpdateMessage(Message({0, 0, 1}, 3, 0)));
  // The velocity comes from the distance between two messages and their interval, not from where
  // the NPC stands. Moving is left to whoever applies the frame's velocity.
  EXPECT_FLOAT_EQ(frame.vel.z, 4.0f) << "1 m in 0.25 s";
  EXPECT_FLOAT_EQ(frame.vel.x, 0.0f);
  EXPECT_EQ(npc->GetPosition().z, 0.0f) << "steered, not moved";
  // The NPC stands 1 m from the last message's place: no teleport; 6 m: one.
  ASSERT_TRUE(networking.ProcessUpdateMessage(Message({0, 0, 10}, 3, 0)));
  EXPECT_EQ(npc->GetPosition().z, 0.0f);
  // Distance is measured between the NPC and the place of the message before, not the place in the
  // new one. The last message went to z = 10 and the NPC is still at 0, so this one teleports, and
  // to its own position.
  zNetworkMessages::NPCUpdateMessage far = Message({3, 0, 12}, 3, 0);
  far.mYaw = 1.5707964f;
  ASSERT_TRUE(networking.ProcessUpdateMessage(far));
  EXPECT_FLOAT_EQ(npc->GetPosition().x, 3.0f) << "10 m off the last message: teleported";
  EXPECT_FLOAT_EQ(npc->GetPosition().z, 12.0f);
  // A message yaw of pi/2 faces +x, so message yaws count from +z, where Yaw() counts from +x.
  EXPECT_NEAR(npc->GetMat()->at.x, 1.0f, 1e-6f) << "facing the message's yaw";
  EXPECT_EQ(networking.mYawLargeDelta, 0.0f);
}

TEST_F(NPCNetworkingTest, TheAnimationStreamFadeAndVisibilityFollowTheMessages) {
  Once("IDLE", 3);
  Loop("WALK");
  Once("HIT", 3);
  Play();
  // Messages name animations by their index in the NPC's table, so the indices are looked up and
  // not assumed from the order in which the states were added.
  const u32 hit = static_cast<u32>(xAnimTableGetTableIndexByID(table, xStrHash("HIT")));
  const u32 walk = static_cast<u32>(xAnimTableGetTableIndexByID(table, xStrHash("WALK")));
  model.colorMultiplier.w = 0.3f;
  ASSERT_TRUE(networking.ProcessUpdateMessage(Message({0, 0, 0}, 2, hit, 127, 15)));
  EXPECT_FLOAT_EQ(model.colorMultiplier.w, 1.0f) << "the first message shows the model";
  EXPECT_EQ(npc->GetCurAnimID(), xStrHash("HIT"));
  EXPECT_FLOAT_EQ(networking.mTargetAlpha, 1.0f);
  // Next index 127: the stopped animation replays.
  for (int i = 0; i < 6; ++i) xModelUpdate(&model, kDt);
  ASSERT_TRUE(npc->IsAnimationStopped(xStrHash("HIT")));
  networking.UpdateAnimation();
  // The id is the same whether or not it was started again; only the next check, that it is no
  // longer stopped, shows the replay.
  EXPECT_EQ(npc->GetCurAnimID(), xStrHash("HIT"));
  EXPECT_FALSE(npc->IsAnimationStopped(xStrHash("HIT"))) << "started again";
  // A next index takes over when the current one stops.
  ASSERT_TRUE(networking.ProcessUpdateMessage(Message({0, 0, 0}, 2, hit, walk, 0, false)));
  EXPECT_FLOAT_EQ(networking.mTargetAlpha, 0.0f) << "alpha 0";
  EXPECT_FALSE(xEntIsVisible(npc));
  // HIT was started again above and has to run out once more, because WALK may take over only when
  // the current animation has stopped.
  for (int i = 0; i < 6; ++i) xModelUpdate(&model, kDt);
  networking.UpdateAnimation();
  EXPECT_EQ(npc->GetCurAnimID(), xStrHash("WALK"));
  // Frequency codes 6 and 7 and indices outside the table are dropped.
  for (const auto& bad : {Message({0, 0, 0}, 6, 0), Message({0, 0, 0}, 7, 0), Message({0, 0, 0}, 2, 3),
                          Message({0, 0, 0}, 2, 0, 5)}) {
    EXPECT_FALSE(networking.ProcessUpdateMessage(bad));
  }
  // WALK was taken over in UpdateAnimation, and a refused message must leave that alone, even
  // where only one of its fields is bad.
  EXPECT_EQ(networking.mAnimListIdx, static_cast<s32>(walk)) << "unchanged by the dropped messages";
  EXPECT_TRUE(networking.SystemEvent(nullptr, nullptr, 0, nullptr)) << "every event ends here";
}

}  // namespace npc_anim_actions_test
