// The fitness players: ports and the second input, recognition after the
// player's own tree in the begin-update (none for an AI-driven player),
// movement reduced to gravity and the fly mode, the hidden exercise player,
// the events' words; and the four actions: the play-animation action's
// blends, double buffers, time limit, finishing callback and hand-over to
// the orientation match, and the rate action's clamped blend.
#include "Game/JORV/zJORVPlayer.h"

#include "Core/x/xAnimFile.h"
#include "Core/x/xAnimPlay.h"
#include "Core/x/xAnimTable.h"
#include "Core/x/xModel.h"
#include "Core/x/xString.h"
#include "Game/AI/zBTBuilder.h"
#include "Game/AI/zBTFactory.h"
#include "Game/AI/zBTNode.h"
#include "Game/AI/zBlackboard.h"
#include "Game/App/zFitnessServices.h"
#include "Game/App/zGlobals.h"
#include "Game/App/zServices.h"
#include "Game/Gesture/zGestureOrientation.h"
#include "Game/Gesture/zGestureRecognizer.h"
#include "Game/Input/zPlayerInputHuman.h"
#include "Game/Input/zPlayerInputPadMgr.h"
#include "Game/JORV/zJORVPlayerActions.h"
#include "Game/Player/zCombat.h"
#include "Game/Player/zPlayerTemplate.h"
#include "Game/Scene/zViewport.h"
#include "tests/Support/BTTestSupport.h"
#include "tests/Support/PlayerTestSupport.h"
#include "tests/Support/ReportCapture.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

namespace {

using PlayAct = zJORVPlayerPlayAnim;

// An exercise player that counts the finished animations it is told of.
class CountingPlayer : public zExercisePlayer {
 public:
  using zExercisePlayer::zExercisePlayer;
  // Replaces the base behaviour and just counts, so a test can tell one notification from several.
  void PlayAnimFinished() override { ++finished; }
  int finished = 0;
};

// A human input whose stick magnitude and fly buttons the test sets.
class StickInput : public zPlayerInputHuman {
 public:
  // Both arguments are ignored: whichever pad is asked about, the answer is the value the test
  // set.
  float GetStickMag(int, PadType) override { return magnitude; }
  bool FlyCheatBoost() override { return boost; }
  bool FlyCheatUp() override { return up; }
  bool FlyCheatDown() override { return down; }
  float magnitude = 0.0f;
  bool boost = false, up = false, down = false;
};

// The recogniser's questions while it recognises player 0: "recognise" in
// the behaviour-tree log marks each run.
class RecognitionProbe : public zFitnessServices {
 public:
  // Writes to the same log as the test tree's actions, so a single trace shows which of the two
  // ran first. Returning null gives the recogniser no second input.
  zPlayerInput* SecondPlayerInput(const zNetPlayer*) override {
    BTTest::Log().push_back("recognise");
    return nullptr;
  }
};

// Runs fitness players without a game loop. Exercise builds a player whose table holds two source
// animations, a test puts a request to one of its actions, and Frame then steps the animation and
// the player so that the request takes effect. Tests read the outcome from the current action id,
// the playing state and the action's own fields.
class JORVPlayerTest : public PlayerTest::PlayerFixture {
 protected:
  // The two lengths differ so that a time or duration shows which animation it came from.
  static constexpr float kWaveLength = 1.0f, kBowLength = 2.0f;

  void SetUp() override {
    PlayerFixture::SetUp();
    // The pads must be up before Exercise runs, because a player's Init takes the first free one.
    zPlayerInputNS::padManager.StartUp();
    zGestureRecognizer::GetInstance()->ResetForTests();
    zBTFactory::SceneInit();
    // The log is shared between tests, so entries left by an earlier one would spoil the traces
    // compared here.
    BTTest::Log().clear();
    // With an identity camera, stick forward means +z, which the fly mode test relies on.
    xMat4x3Identity(&zViewportGetCamera(0)->mat);
  }
  void TearDown() override {
    // A registered service is a local of the test body and is already destroyed when this runs, so
    // it is unregistered before anything else.
    zServices::Register(static_cast<zFitnessServices*>(nullptr));
    // The players exit while their entities still exist; ReleaseEntities comes after.
    for (zNetPlayer* p : made_) p->Exit();
    ReleaseEntities();
    zBTFactory::SceneExit();
    *zViewportGetCamera(0) = zCam{};
    PlayerFixture::TearDown();
  }

  // An exercise player (of class T) with its table, the source states
  // "Wave01" (1 s, looping) and "Bow01" (2 s) in it, initialised and reset.
  template <class T = zExercisePlayer>
  T* Exercise(u64 uid = 0x100) {
    T* p = Make<T>(uid, {});
    p->baseType = Util::RTTID_PlayerJQ;
    // Taken before the player is added, so the first player made gets index 0.
    p->playerIndex = container.numPlayers;
    container.PushBack(p);
    // The table is created and given its source states before Init, so they are already there when
    // the player and its actions are set up.
    p->playerAnimTable = p->CreateAnimTable();
    // Each call makes new files and overwrites these members, so wave and bow refer to those of
    // the player made last.
    wave = RampFile("Wave01", 0, 1, kWaveLength);
    bow = RampFile("Bow01", 0, 1, kBowLength);
    State(p->playerAnimTable, "Wave01", kAnimStateEndLoop, wave);
    State(p->playerAnimTable, "Bow01", 0, bow);
    p->Init(p->asset);
    p->Reset();
    // Remembered so that TearDown calls Exit on it.
    made_.push_back(p);
    return p;
  }

  static xAnimPlay* Play(zNetPlayer* p) { return p->jqModel.data->Anim; }
  // The first single is the one playing now. During a blend the outgoing state is found in its
  // Blend partner.
  static xAnimSingle* Single(zNetPlayer* p) { return &Play(p)->Single[0]; }
  // One animation step: the transition check, then the player update.
  static void Animate(zNetPlayer* p, float dt) {
    // The check comes first, so a request made before the step is already playing when dt is
    // applied and the new animation receives the whole step.
    xAnimPlayChooseTransition(Play(p));
    xAnimPlayUpdate(Play(p), dt, true);
  }
  // A frame of dt: the animation, then the player's update (its action's).
  static void Frame(zNetPlayer* p, float dt) {
    // The animation moves before the player's update, so the action's update sees the state and
    // time that this frame's step produced.
    Animate(p, dt);
    p->Update(dt);
  }
  static PlayAct* PlayAction(zJORVPlayer* p) { return p->PlayAnimAction(); }
  template <class A>
  static A* Action(zJORVPlayer* p, u32 id) {
    // The cast is unchecked, so the id and the type must belong together: 12 with the orientation
    // match and 13 with the rate action.
    return static_cast<A*>(p->actionManager.Get(id));
  }

  // The play-animation event's parameter block.
  static Vuva::EventAny PlayParams(const char* state, float blend, bool loop, float speed) {
    // Four words at bytes 0, 4, 8 and 12: the hash of the state's name, the blend time, the loop
    // flag and the speed multiplier. There is no place for a sub-state or a time limit.
    Vuva::EventAny e(16);
    e.SetU32(0, xStrHash(state));
    e.SetF32(4, blend);
    e.SetBool(8, loop);
    e.SetF32(12, speed);
    return e;
  }

  // A tree of one test action (label 7) that keeps running, as the player's
  // root, with the test builders.
  void GiveTree(zJORVPlayer* p) {
    // The bytes are kept in the fixture because the tree is built straight from this memory, which
    // has to last beyond this function.
    treeBlob_ = std::make_unique<std::vector<u8>>(
        Tools::BehaviorTreeWriter(0x900).Action(1, 0, BTTest::kTestAction, BTTest::Act(7, BTTest::kRunning)).Link(0, 1).Finish());
    // The blob is fixed in place and must be so before the cast below reads it as a BehaviorTree.
    ASSERT_EQ(Schema::FixBlob(Util::RTTID_BehaviorTree, treeBlob_->data(), static_cast<u32>(treeBlob_->size())),
              Schema::FixResult::Fixed);
    zBT* tree = zBTBuilder::Build(reinterpret_cast<Vuva::BehaviorTree*>(treeBlob_->data()));
    ASSERT_NE(tree, nullptr);
    // The AI is given a raw pointer, so the fixture owns the builder.
    actions_ = std::make_unique<BTTest::TestActionBuilder>(&p->playerAI);
    p->playerAI.actionBuilder = actions_.get();
    p->playerAI.treeSet.root = tree;
    // Reset comes last, once both the builder and the root are in place.
    p->playerAI.Reset();
  }

  xAnimFile* wave = nullptr;
  xAnimFile* bow = nullptr;
  StickInput stick;

 private:
  std::vector<zNetPlayer*> made_;
  std::unique_ptr<std::vector<u8>> treeBlob_;
  std::unique_ptr<BTTest::TestActionBuilder> actions_;
};

// --- The player ------------------------------------------------------------------------------------

TEST_F(JORVPlayerTest, PortsBindBothInputsOrKeepThePrimaryAndDropTheSecond) {
  zExercisePlayer* p = Exercise();
  zPlayerInputPadMgr& pads = zPlayerInputNS::padManager;
  ASSERT_EQ(p->playerInput, pads.Human(0)) << "the initialisation took the first free pad";
  // Set directly, so that the next call has a second input to drop.
  p->secondInput = pads.Human(1);

  // A port of -1 means different things to the two inputs: the primary stays as it was, while the
  // second is cleared.
  p->SetPlayerInputPort(-1, -1);
  EXPECT_EQ(p->playerInput, pads.Human(0)) << "the primary input is kept";
  EXPECT_EQ(p->secondInput, nullptr) << "the second is dropped";

  p->SetPlayerInputPort(2, 3);
  EXPECT_EQ(p->playerInput, pads.Human(2));
  EXPECT_EQ(p->GetSecondPlayerInput(), pads.Human(3));
  EXPECT_EQ(pads.GetPadOwner(pads.Human(3)), p);

  // Binding a pad the player holds already keeps it; one another player
  // holds is refused with a report and changes nothing.
  p->SetPlayerInputPort(2, 3);
  EXPECT_EQ(p->playerInput, pads.Human(2));
  EXPECT_EQ(p->secondInput, pads.Human(3));
  PlayerTest::TestPlayer* other = Player(0x200, {}, false);
  // The other player must hold pad 1 before it is asked for below, otherwise the request would
  // simply succeed.
  ASSERT_NE(pads.SetNewPlayerToPort(other, 1), nullptr);
  // Capturing starts here, so the report found below comes from the refused request and not from
  // the earlier bindings.
  TestSupport::ReportCapture reports;
  // Both ports name the taken pad, so neither the primary nor the second input may change.
  p->SetPlayerInputPort(1, 1);
  EXPECT_EQ(p->playerInput, pads.Human(2));
  EXPECT_EQ(p->secondInput, pads.Human(3));
  EXPECT_TRUE(reports.Has("not free")) << reports.text();
}

TEST_F(JORVPlayerTest, TheTreeRunsBeforeRecognitionAndAnAIDrivenPlayerIsNotRecognised) {
  zExercisePlayer* p = Exercise();
  RecognitionProbe probe;  // p is the scene's player 0
  zServices::Register(static_cast<zFitnessServices*>(&probe));
  GiveTree(p);
  ASSERT_FALSE(p->IsAI());
  p->BeginUpdate(1.0f / 60.0f);
  // The tree's action begins and gets its first update within the same BeginUpdate, hence two
  // entries before the recogniser's.
  EXPECT_EQ(BTTest::Trace(), "7:Begin 7:Update recognise") << "the player's tree first, then the recogniser";

  BTTest::Log().clear();
  // Replacing the input is what turns the player into an AI-driven one; the tree and the
  // registered probe stay the same.
  zPlayerInputAI ai;
  p->playerInput = &ai;
  ASSERT_TRUE(p->IsAI());
  p->BeginUpdate(1.0f / 60.0f);
  // The entries are counted rather than the whole trace compared, since what matters here is that
  // the tree ran and the recogniser did not.
  EXPECT_EQ(BTTest::Count("recognise"), 0) << BTTest::Trace();
  EXPECT_GE(BTTest::Count("7:Update"), 1) << "the tree still runs";
  // The input is a local that is gone by the time TearDown calls Exit, so the player must not keep
  // pointing at it.
  p->playerInput = nullptr;
}

TEST_F(JORVPlayerTest, OutOfTheFlyModeTheStickLeavesThePlayerInPlace) {
  zExercisePlayer* p = Exercise();
  p->playerInput = &stick;
  stick.magnitude = 1.0f;
  struct Case {
    const char* what;
    bool onFloor;
    float gravity;
  };
  // The last case repeats the fall with the gravity's sign reversed and expects the same result.
  for (const Case c : {Case{"on the floor", true, -30.0f}, Case{"in the air", false, -30.0f},
                       Case{"in the air, gravity given upwards", false, 30.0f}}) {
    SCOPED_TRACE(c.what);
    scene->gravity = c.gravity;
    if (c.onFloor)
      p->zPlayerFlags |= kPlayerFloorCollision;
    else
      p->zPlayerFlags &= ~kPlayerFloorCollision;
    for (const xVec2 s : {xVec2{1, 0}, xVec2{0, -1}, xVec2{0.7f, 0.7f}}) {
      // The starting velocity has three different non-zero components, so clearing it on the floor
      // and keeping its x in the air can both be seen.
      p->frame->vel = {3, 4, 5};
      p->frame->dpos = {0, 0, 0};
      // Cleared so that the flags checked below were set by this pass and not by the one before.
      p->frame->mode = 0;
      p->AbsControl(s.x, s.y, 0.5f);
      EXPECT_EQ(p->frame->dpos.x, 0.0f);
      EXPECT_EQ(p->frame->dpos.z, 0.0f);
      if (c.onFloor) {
        EXPECT_EQ(p->frame->vel.x, 0.0f);
        EXPECT_EQ(p->frame->vel.y, 0.0f);
        EXPECT_EQ(p->frame->vel.z, 0.0f);
      } else {
        // Half a second at 30 takes 15 from the upward speed of 4, giving -11 for both -30 and 30.
        EXPECT_FLOAT_EQ(p->frame->vel.y, 4.0f - 15.0f) << "gravity pulls down whatever its sign";
        EXPECT_EQ(p->frame->vel.x, 3.0f) << "the stick adds nothing";
        EXPECT_TRUE(p->frame->mode & 0x4);
      }
      // The movement step integrates the velocity alone.
      p->HandleMovement(scene.get(), 0.5f, p->frame);
      // In the air x moves by 0.5 * 3 = 1.5 and y by 0.5 * -11 = -5.5. On the floor both are 0,
      // because the velocity was cleared.
      EXPECT_FLOAT_EQ(p->frame->dpos.x, 0.5f * p->frame->vel.x);
      EXPECT_FLOAT_EQ(p->frame->dpos.y, 0.5f * p->frame->vel.y);
      EXPECT_TRUE(p->frame->mode & kEntFrameDPos);
    }
  }
  p->playerInput = nullptr;
}

TEST_F(JORVPlayerTest, TheFlyModeMovesTenUnitsASecondFortyWithBoostAndFacesTheStick) {
  zExercisePlayer* p = Exercise();
  p->playerInput = &stick;
  p->cheatMode = true;
  struct Case {
    bool boost, up, down;
    float speed, vertical;
  };
  // Boost applies to the climb as well as to the forward speed, and up and down pressed together
  // cancel out.
  for (const Case c : {Case{false, false, false, 10, 0}, Case{true, false, false, 40, 0}, Case{false, true, false, 10, 1},
                       Case{true, false, true, 40, -1}, Case{false, true, true, 10, 0}}) {
    SCOPED_TRACE(std::to_string(c.boost) + std::to_string(c.up) + std::to_string(c.down));
    stick.magnitude = 1.0f;
    stick.boost = c.boost;
    stick.up = c.up;
    stick.down = c.down;
    p->frame->dpos = {0, 0, 0};
    p->AbsControl(0.0f, 1.0f, 0.25f);  // full stick forward: along the camera's at (+z)
    // A quarter of a second covers 2.5 units at 10 a second and 10 units with boost.
    EXPECT_NEAR(p->frame->dpos.z, c.speed * 0.25f, 1e-5f);
    EXPECT_NEAR(p->frame->dpos.x, 0.0f, 1e-6f);
    EXPECT_NEAR(p->frame->dpos.y, c.vertical * c.speed * 0.25f, 1e-5f);
    EXPECT_TRUE(p->frame->mode & kEntFrameDPos);
  }
  // The player turns to face the stick's direction only while it is pushed.
  stick.boost = stick.up = stick.down = false;
  p->AbsControl(1.0f, 0.0f, 0.25f);
  const xVec3 at = p->jqModel.data->Mat.at;
  // The absolute value leaves open which way along x the player turned; the camera's directions
  // have a test of their own.
  EXPECT_NEAR(std::fabs(at.x), 1.0f, 1e-5f);
  EXPECT_NEAR(at.z, 0.0f, 1e-5f);
  EXPECT_NEAR(std::fabs(p->frame->dpos.x), 2.5f, 1e-5f);
  stick.magnitude = 0.0f;
  // The direction passed in still points forward while the magnitude is 0, so it is the magnitude
  // that decides whether the player turns.
  p->AbsControl(0.0f, 1.0f, 0.25f);
  EXPECT_NEAR(p->jqModel.data->Mat.at.x, at.x, 1e-6f) << "a centred stick keeps the facing";
  p->playerInput = nullptr;
}

TEST_F(JORVPlayerTest, StickInputTurnsIntoAGroundDirectionOfTheViewportsCamera) {
  zExercisePlayer* p = Exercise();
  struct Case {
    const char* what;
    xVec3 left, at;  // the camera's rows
    xVec2 stick;
    xVec3 expected;
  };
  // A component of the unit vector halfway between two axes, about 0.707, as the diagonal case
  // expects.
  const float h = std::sqrt(0.5f);
  // The camera's rows are flattened to the ground, weighted by the stick and the sum scaled to
  // length 1. For the turned camera, left negated is (0, 0, 1) and at is (1, 0, 0), so the stick
  // (1, 1) gives (1, 0, 1) and then (h, 0, h). The slanted case pushes the stick just halfway and
  // still expects length 1.
  const Case cases[] = {
      {"straight ahead", {1, 0, 0}, {0, 0, 1}, {0, 1}, {0, 0, 1}},
      {"to the side: the camera's left row negated", {1, 0, 0}, {0, 0, 1}, {1, 0}, {-1, 0, 0}},
      {"a camera turned about y", {0, 0, -1}, {1, 0, 0}, {1, 1}, {h, 0, h}},
      {"a camera looking down at a slant: flattened", {1, 0, 0}, {0, -0.8f, 0.6f}, {0, 0.5f}, {0, 0, 1}},
      {"a camera looking straight down: at falls back to x", {1, 0, 0}, {0, -1, 0}, {0, 1}, {1, 0, 0}},
      {"no right row: it falls back to z", {0, 1, 0}, {0, 0, 1}, {1, 0}, {0, 0, 1}},
      {"a centred stick", {1, 0, 0}, {0, 0, 1}, {0, 0}, {0, 0, 0}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    zCam* cam = zViewportGetCamera(p->viewportIndex);
    ASSERT_NE(cam, nullptr);
    cam->mat.left = c.left;
    cam->mat.at = c.at;
    // Filled with nines so that an output left unwritten fails, above all for the centred stick,
    // where zeros are expected.
    xVec3 out{9, 9, 9};
    p->GetCameraRelativeInput(c.stick.x, c.stick.y, &out);
    EXPECT_NEAR(out.x, c.expected.x, 1e-5f);
    EXPECT_EQ(out.y, 0.0f);
    EXPECT_NEAR(out.z, c.expected.z, 1e-5f);
  }
}

TEST_F(JORVPlayerTest, TheExercisePlayerStaysHiddenThroughResetsAndVisibleEvents) {
  zExercisePlayer* p = Exercise();
  EXPECT_FALSE(p->IsVisible());
  // Visibility is asked both through the player's own method and through the entity function,
  // since callers may use either.
  EXPECT_FALSE(xEntIsVisible(p));
  for (u32 event : {u32{eEvent_Visible}, u32{eEvent_FastVisible}}) {
    zEntEvent(p, p, event);
    EXPECT_FALSE(p->IsVisible()) << std::hex << event;
    EXPECT_FALSE(xEntIsVisible(p));
  }
  p->ShowPlayer();
  p->EnablePlayer();
  EXPECT_FALSE(p->IsVisible()) << "showing the exercise player does nothing";
  // Reset must not bring the player back into view either.
  p->Reset();
  EXPECT_FALSE(p->IsVisible());
}

TEST_F(JORVPlayerTest, EventsReachTheActionAndBlackboardAndAnEventWithoutParametersDoesNothing) {
  zExercisePlayer* p = Exercise();
  PlayAct* a = PlayAction(p);
  ASSERT_NE(a, nullptr);
  Vuva::EventAny play = PlayParams("Wave01", 0.25f, true, 1.5f);
  zEntEvent(p, p, zJORVPlayer::kPlayAnimEvent, &play);
  EXPECT_EQ(a->stateID, xStrHash("Wave01"));
  EXPECT_FLOAT_EQ(a->blend, 0.25f);
  EXPECT_EQ(a->endType, PlayAct::eAnimEnd_Loop);
  EXPECT_FLOAT_EQ(a->speedMultiplier, 1.5f);
  // The event carries neither a sub-state nor a limit, so the action has to be given 0 and a limit
  // that is not positive.
  EXPECT_EQ(a->substateID, 0u);
  EXPECT_LE(a->timeLimit, 0.0f) << "no time limit";
  EXPECT_TRUE(a->newAnim);
  EXPECT_FALSE(a->quit);
  // Sent without a parameter block, which this event does not need. It just raises the quit flag;
  // leaving the action is up to a later animation step.
  zEntEvent(p, p, zJORVPlayer::kStopAnimEvent);
  EXPECT_TRUE(a->quit);

  Vuva::EventAny swap(8);
  // The first word is the upper half of the 64-bit id and the second the lower half.
  swap.SetU32(0, 0x12345678);
  swap.SetU32(4, 0x9ABCDEF0);
  zEntEvent(p, p, zJORVPlayer::kSwapAnimSetEvent, &swap);
  EXPECT_EQ(p->swapAnimSetID, 0x123456789ABCDEF0ull);
  p->Reset();
  EXPECT_EQ(p->swapAnimSetID, 0u);

  // The blackboard write: an integer variable of the player's client.
  const u32 key = xStrHash("HasNewBehavior");
  // Registered with 0 first, so that reading 5 later can come from nothing but the event's write.
  p->playerAI.blackboard.Register<int>(key, 0, false, false);
  Vuva::BlackboardWritePayload payload{};
  payload.WriteTo = key;
  payload.SourceType = Vuva::eSourceType_Value;
  payload.Value.type = Vuva::eBlackboardVariableType_Integer;
  payload.Value.value.Integer.WriteType = Vuva::eNumericWriteType_SetTo;
  payload.Value.value.Integer.Value = 5;
  Vuva::EventAny write(&payload, sizeof payload);
  zEntEvent(p, p, zJORVPlayer::kBlackboardWriteEvent, &write);
  int value = 0;
  EXPECT_TRUE(p->playerAI.blackboard.Read<int>(key, value));
  EXPECT_EQ(value, 5);

  // Without parameter blocks these change nothing.
  const PlayAct before = *a;
  for (u32 event : {zJORVPlayer::kPlayAnimEvent, zJORVPlayer::kSwapAnimSetEvent, zJORVPlayer::kBlackboardWriteEvent,
                    zJORVPlayer::kShowHideModelPartEvent, zJORVPlayer::kRememberPartsVisibilitiesEvent})
    zEntEvent(p, p, event);
  EXPECT_EQ(a->stateID, before.stateID);
  EXPECT_EQ(a->newAnim, before.newAnim);
  EXPECT_EQ(p->swapAnimSetID, 0u);
  EXPECT_TRUE(p->playerAI.blackboard.Read<int>(key, value));
  EXPECT_EQ(value, 5);
  // Remembering is still on, so a missing block is not treated as the 0 that would switch it off.
  EXPECT_TRUE(p->jqModel.data->rememberPartsVisibilities);
}

TEST_F(JORVPlayerTest, InitialisationSweatsOnlyInTheStudioACST) {
  // Set before the player is made, because Init reads the scene's id to choose the starting level.
  scene->sceneID = 0x41435354;  // 'ACST'
  zExercisePlayer* p = Exercise();
  EXPECT_FLOAT_EQ(p->sweatLevel, 0.7f);
  scene->sceneID = 0x41435355;
  // A second Init in a scene whose id is one higher must put the level back to 0, not leave the
  // earlier 0.7.
  p->Init(p->asset);
  EXPECT_FLOAT_EQ(p->sweatLevel, 0.0f);
  zExercisePlayer* q = p;
  struct Case {
    float asked, kept;
  };
  for (const Case c : {Case{-0.5f, 0.0f}, Case{3.0f, 1.0f}, Case{0.25f, 0.25f}}) {
    q->SetSweatLevel(c.asked);
    EXPECT_FLOAT_EQ(q->sweatLevel, c.kept) << c.asked;
  }
}

TEST_F(JORVPlayerTest, TheActionsSitAtTheirIdsAndIdleIsCurrentAfterReset) {
  zExercisePlayer* p = Exercise();
  // The list is as long as the highest id plus one: ids 10 to 13 are filled and 0 to 9 are empty
  // slots, for which Get returns null.
  EXPECT_EQ(p->actionManager.listSize, 14u);
  for (u32 id : {10u, 11u, 12u, 13u}) {
    ASSERT_NE(p->actionManager.Get(id), nullptr) << id;
    EXPECT_EQ(p->actionManager.Get(id)->GetActionID(), id);
  }
  for (u32 id = 0; id < 10; ++id) EXPECT_EQ(p->actionManager.Get(id), nullptr) << id;
  EXPECT_EQ(p->actionManager.GetCurrentActionID(), 10u);
  EXPECT_EQ(Single(p)->State, xAnimTableGetStateByName(p->playerAnimTable, "Idle01"));
  EXPECT_EQ(p->GetAnimationState(xStrHash("Bow01"))->Data, bow);
  // An unknown name gives null, so a caller has to check the state before using it.
  EXPECT_EQ(p->GetAnimationState(xStrHash("NoSuchState01")), nullptr);
}

// --- The play-animation action ---------------------------------------------------------------------------

TEST_F(JORVPlayerTest, ARequestBlendsInItsTimeANegativeOneInTheDefaultAndZeroCuts) {
  struct Case {
    float blend;
    float recip;  // 0: a cut
  };
  zExercisePlayer* p = Exercise();
  PlayAct* a = PlayAction(p);
  // BlendRecip is one over the blend time: -1 selects the default 0.15 s and so about 6.67, and
  // 0.5 s gives 2. A time of 0 makes no blend at all.
  for (const Case c : {Case{-1.0f, 1.0f / 0.15f}, Case{0.0f, 0.0f}, Case{0.5f, 2.0f}}) {
    SCOPED_TRACE(c.blend);
    // Brings the player back to idle, so that the first request of each case starts from there.
    a->Quit();
    Frame(p, 0.5f);
    ASSERT_EQ(p->actionManager.GetCurrentActionID(), 10u);
    // From idle into the action, then from one Stop state into the other.
    for (const char* state : {"Bow01", "Wave01"}) {
      a->PlayAnim(xStrHash(state), PlayAct::eAnimEnd_Stop, c.blend, 0, -1.0f, 1.0f);
      // The check runs without an update, so the blend is examined just as it was set up, before
      // time has used up any of it.
      xAnimPlayChooseTransition(Play(p));
      xAnimSingle* s = Single(p);
      EXPECT_EQ(s->State->Data, std::string(state) == "Bow01" ? bow : wave) << state;
      if (c.recip == 0.0f) {
        EXPECT_EQ(s->Tran, nullptr) << "a cut leaves nothing blending";
        EXPECT_EQ(s->Blend->State, nullptr);
      } else {
        ASSERT_NE(s->Tran, nullptr);
        EXPECT_FLOAT_EQ(s->Tran->BlendRecip, c.recip);
        EXPECT_NE(s->Blend->State, nullptr) << "the outgoing state plays on in the partner";
      }
      xAnimPlayUpdate(Play(p), 1.0f / 60.0f, true);
      EXPECT_EQ(p->actionManager.GetCurrentActionID(), 11u);
    }
  }
}

TEST_F(JORVPlayerTest, LoopRequestsAlternateTheTwoLoopStatesEachLoadingTheNewAnimation) {
  zExercisePlayer* p = Exercise();
  PlayAct* a = PlayAction(p);
  struct Step {
    const char* state;
    int loopState;  // 0: PlayAnimLoop01, 1: PlayAnimLoop02
  };
  // The slots take turns by request and not by animation: the last step asks for Wave01 again
  // while it is playing and still moves to the other state.
  for (const Step st : {Step{"Wave01", 0}, Step{"Bow01", 1}, Step{"Wave01", 0}, Step{"Wave01", 1}}) {
    SCOPED_TRACE(st.state);
    // The second argument asks for a loop, so the request goes to the Loop pair and not to the
    // Stop or Tran states.
    a->PlayAnimWithSpeedMult(xStrHash(st.state), true, -1.0f, 0, 2.0f);
    Frame(p, 0.1f);
    xAnimState* now = Single(p)->State;
    EXPECT_EQ(now, a->loopStates[st.loopState]);
    EXPECT_EQ(now->ID, xStrHash(st.loopState == 0 ? "PlayAnimLoop01" : "PlayAnimLoop02"));
    EXPECT_EQ(now->Data, std::string(st.state) == "Wave01" ? wave : bow);
    EXPECT_EQ(now->UserData, xStrHash(st.state)) << "the source's id";
    EXPECT_FLOAT_EQ(now->Speed, 2.0f) << "the source's speed times the multiplier";
    EXPECT_FLOAT_EQ(Single(p)->CurrentSpeed, 2.0f);
    EXPECT_FALSE(a->newAnim);
    // A frame without a request must stay in the same state; it shows that the request was used up
    // and does not switch again.
    Frame(p, 0.1f);
    EXPECT_EQ(Single(p)->State, now) << "no request, no move";
  }
  // A Stop request from a Loop state fills the first Stop state.
  a->PlayAnim(xStrHash("Bow01"), PlayAct::eAnimEnd_Stop, 0.0f, 0, -1.0f, 1.0f);
  // The Stop states have a turn of their own: after four Loop requests the first Stop request
  // still fills slot 0.
  Frame(p, 0.1f);
  EXPECT_EQ(Single(p)->State, a->stopStates[0]);
  // Quitting leaves for idle, whose entry resets the buffers.
  a->Quit();
  // The quit is acted on by the transition check of this frame, which is when idle is entered.
  Frame(p, 0.1f);
  EXPECT_EQ(p->actionManager.GetCurrentActionID(), 10u);
  EXPECT_EQ(a->loopBackBuffer, 0u);
  EXPECT_EQ(a->stopBackBuffer, 0u);
}

TEST_F(JORVPlayerTest, ARequestTakesItsSubStatesFileAndCopiesItsSourcesAttack) {
  zExercisePlayer* p = Exercise();
  PlayAct* a = PlayAction(p);
  xAnimState* source = p->GetAnimationState(xStrHash("Bow01"));
  xAnimFile* alternative = RampFile("Bow01b", 0, 2, 1.5f);
  // Adds a second file to the source state under the sub-state id 0x55.
  xAnimStateAddFile(source, alternative, 0x55, 3);
  // Sets the source's own file again, so that the cases know what it must be afterwards.
  source->Data = bow;
  struct Case {
    u32 substate;
    const xAnimFile* played;
  };
  // 0x55 finds the added file. 0x66 matches nothing and 0 asks for nothing, and both then play the
  // source's own file.
  for (const Case c : {Case{0x55, alternative}, Case{0x66, bow}, Case{0, bow}}) {
    a->PlayAnim(xStrHash("Bow01"), PlayAct::eAnimEnd_Stop, 0.0f, c.substate, -1.0f, 1.0f);
    Frame(p, 0.1f);
    EXPECT_EQ(Single(p)->State->Data, c.played) << std::hex << c.substate;
    EXPECT_EQ(source->Data, bow) << "the source state keeps its own file";
  }

  // A source marked to share its attack: the entry of the state played
  // becomes a copy of the source's, keeping its own id.
  const u32 ids[3] = {xStrHash("Bow01"), xStrHash("PlayAnimStop01"), xStrHash("PlayAnimStop02")};
  // Row 0 belongs to the source and has values unlike those of the two Stop rows, so a copied row
  // can be told from an untouched one.
  zCombatAttack table[3];
  for (u32 i = 0; i < 3; ++i) {
    table[i].state = ids[i];
    table[i].cost = i == 0 ? 7.0f : 1.0f;
    table[i].attackRadius = i == 0 ? 0.75f : 0.25f;
    table[i].damageInfo = SetupDamageInfo(i == 0 ? 30.0f : 3.0f, 1, 0, 0);
  }
  auto* tmpl = new (Memory::GlobalHeap, eMemMgrTag_Player) zPlayerTemplate(nullptr, nullptr);
  tmpl->combatParams.attackTable = table;
  tmpl->combatParams.attackTableSize = 3;
  p->m_playerTemplate = tmpl;
  a->PlayAnim(xStrHash("Bow01"), PlayAct::eAnimEnd_Stop, 0.0f, 0, -1.0f, 1.0f);
  Frame(p, 0.1f);
  // Which Stop state plays depends on how many requests came before, so the row is picked by the
  // playing state's id.
  const u32 played = Single(p)->State->ID;
  const zCombatAttack* entry = &table[played == ids[1] ? 1 : 2];
  EXPECT_EQ(entry->cost, 1.0f) << "not marked: no copy";
  EXPECT_EQ(entry->attackRadius, 0.25f);
  // The flag that marks the source. The same request is then repeated, so the flag is the one
  // thing that differs.
  source->UserFlags |= 0x04000000;
  a->PlayAnim(xStrHash("Bow01"), PlayAct::eAnimEnd_Stop, 0.0f, 0, -1.0f, 1.0f);
  Frame(p, 0.1f);
  const u32 now = Single(p)->State->ID;
  // The request must have moved to the other Stop state; its row still held its first values, so a
  // copy there can be recognised.
  ASSERT_NE(now, played);
  entry = &table[now == ids[1] ? 1 : 2];
  EXPECT_EQ(entry->state, now) << "its own id kept";
  EXPECT_EQ(entry->cost, 7.0f);
  EXPECT_EQ(entry->attackRadius, 0.75f);
  EXPECT_EQ(static_cast<float>(entry->damageInfo.Damage), 30.0f);
  // Detached before the delete, so that the player's Exit in TearDown does not meet a freed
  // template.
  p->m_playerTemplate = nullptr;
  Memory::Delete(Memory::GlobalHeap, tmpl);
}

TEST_F(JORVPlayerTest, ATranAnimationReturnsToIdleWhenItEnds) {
  zExercisePlayer* p = Exercise();
  PlayAct* a = PlayAction(p);
  a->PlayAnim(xStrHash("Wave01"), PlayAct::eAnimEnd_Tran, 0.0f, 0, -1.0f, 1.0f);
  Frame(p, 0.1f);
  ASSERT_EQ(Single(p)->State, a->tranStates[0]);
  // One frame of 0.1 s has already run, so eight more reach 0.9 s, just short of the end. The 0.2
  // s frame that follows goes past it.
  for (int i = 0; i < 8; ++i) Frame(p, 0.1f);
  EXPECT_EQ(p->actionManager.GetCurrentActionID(), 11u) << "0.9 s of the 1 s animation";
  Frame(p, 0.2f);
  EXPECT_EQ(p->actionManager.GetCurrentActionID(), 10u) << "at its end the idle action's default transition";
  EXPECT_EQ(Single(p)->State, xAnimTableGetStateByName(p->playerAnimTable, "Idle01"));
}

TEST_F(JORVPlayerTest, ATimeLimitQuitsOnceAndOnlyNonLoopingAnimationsFinishThroughTheirStates) {
  auto* p = Exercise<CountingPlayer>();
  PlayAct* a = PlayAction(p);
  // A loop of 1 s with a limit of 2 s: the limit alone tells the player.
  a->PlayAnim(xStrHash("Wave01"), PlayAct::eAnimEnd_Loop, 0.0f, 0, 2.0f, 1.0f);
  // Three half-second steps pass the loop's end at 1 s once while staying under the 2 s limit.
  for (int i = 0; i < 3; ++i) Frame(p, 0.5f);
  EXPECT_EQ(p->finished, 0) << "1.5 s: a looping animation passing its end finishes nothing";
  EXPECT_FALSE(a->quit);
  Frame(p, 0.5f);
  EXPECT_EQ(p->finished, 1) << "2 s";
  EXPECT_TRUE(a->quit);
  // The limit raised the quit flag during the previous frame's update, after its transition check,
  // so idle is entered one frame later.
  Frame(p, 0.5f);
  EXPECT_EQ(p->actionManager.GetCurrentActionID(), 10u) << "quit leaves for idle";
  EXPECT_EQ(p->finished, 1);
  // Two more seconds in idle, long enough for a limit that was still counting to report again.
  for (int i = 0; i < 4; ++i) Frame(p, 0.5f);
  EXPECT_EQ(p->finished, 1) << "once";

  // A Stop animation of 2 s without a limit tells the player when it ends.
  a->PlayAnim(xStrHash("Bow01"), PlayAct::eAnimEnd_Stop, 0.0f, 0, -1.0f, 1.0f);
  Frame(p, 0.5f);
  // Together with the frame before, 1.5 s of the 2 s animation has played. The next whole second
  // takes it past its end.
  Frame(p, 1.0f);
  EXPECT_EQ(p->finished, 1);
  Frame(p, 1.0f);
  // Compared with at least 2, as the test does not fix how many times the end is reported once it
  // is reached.
  EXPECT_GE(p->finished, 2);
  EXPECT_TRUE(a->IsAnimStopped());
}

TEST_F(JORVPlayerTest, TheOrientationMatchTakesOverAStoppedAnimationOnlyAfterAFifthOfASecond) {
  zExercisePlayer* p = Exercise();
  PlayAct* a = PlayAction(p);
  auto* match = Action<zJORVPlayerPlayOrientationMatchAnim>(p, 12);
  a->PlayAnim(xStrHash("Wave01"), PlayAct::eAnimEnd_Stop, 0.0f, 0, -1.0f, 1.0f);
  Frame(p, 0.05f);
  ASSERT_EQ(p->actionManager.GetCurrentActionID(), 11u);
  // The match is requested while the animation is still running, so the wait measured below begins
  // at the stop and not at the request. It is given neither a move animation nor an orientation.
  match->StartMatching(xStrHash("Bow01"), 0, nullptr);
  float t = 0.05f;
  float stoppedAt = -1.0f, tookOver = -1.0f;
  // Forty steps of 0.05 s make 2 s, enough for the 1 s animation and the hold, and they bound the
  // loop if the match never takes over.
  for (int i = 0; i < 40 && tookOver < 0.0f; ++i) {
    Frame(p, 0.05f);
    t += 0.05f;
    // Records just the first frame on which the animation counts as stopped.
    if (stoppedAt < 0.0f && a->IsAnimStopped()) stoppedAt = t;
    if (p->actionManager.GetCurrentActionID() == 12u) tookOver = t;
  }
  ASSERT_GT(stoppedAt, 0.0f) << "the 1 s animation holds its last frame";
  ASSERT_GT(tookOver, 0.0f);
  // The small margin absorbs the rounding from adding 0.05 repeatedly. The upper bound allows one
  // more frame, since a transition is looked for once a frame.
  EXPECT_GE(tookOver - stoppedAt, 0.2f - 1e-4f) << "held for 0.2 s first";
  EXPECT_LE(tookOver - stoppedAt, 0.2f + 0.05f + 1e-4f) << "then at the next check";
  EXPECT_EQ(Single(p)->State, match->aStates[0]);
  EXPECT_EQ(Single(p)->State->Data->RawData[0], bow->RawData[0]) << "the idle state plays the asked animation";
}

TEST_F(JORVPlayerTest, ALoopingAnimationHandsOverToTheOrientationMatchAtOnce) {
  zExercisePlayer* p = Exercise();
  PlayAct* a = PlayAction(p);
  auto* match = Action<zJORVPlayerPlayOrientationMatchAnim>(p, 12);
  a->PlayAnim(xStrHash("Wave01"), PlayAct::eAnimEnd_Loop, 0.0f, 0, -1.0f, 1.0f);
  Frame(p, 0.05f);
  match->StartMatching(xStrHash("Bow01"), 0, nullptr);
  // A single frame is enough: unlike a stopped animation, a looping one is not held for 0.2 s
  // first.
  Frame(p, 0.05f);
  EXPECT_EQ(p->actionManager.GetCurrentActionID(), 12u);
  // The match poses the idle animation by its percentage; completing it
  // grows the percentage to 1 and then hands over to a play request.
  match->complete = true;
  Frame(p, 0.25f);
  // The percentage grows by 1 each second, so 0.25 s gives 0.25, and the pose is a quarter of the
  // way through the 2 s animation, at 0.5 s.
  EXPECT_FLOAT_EQ(match->currentPercent, 0.25f);
  EXPECT_FLOAT_EQ(Single(p)->Time, 0.25f * kBowLength);
  a->PlayAnim(xStrHash("Wave01"), PlayAct::eAnimEnd_Loop, 0.0f, 0, -1.0f, 1.0f);
  // A play request takes the player out of the match on the next frame, and leaving is what clears
  // the match's start flag.
  Frame(p, 0.05f);
  EXPECT_EQ(p->actionManager.GetCurrentActionID(), 11u);
  EXPECT_FALSE(match->startOrientationMatching) << "ended";
}

TEST_F(JORVPlayerTest, TheOrientationMatchFollowsTheOrientationsMovesAndSwitchesSets) {
  zExercisePlayer* p = Exercise();
  auto* match = Action<zJORVPlayerPlayOrientationMatchAnim>(p, 12);
  // An orientation of a blank record: never complete; the test sets its
  // animation parameter and its move flags.
  std::vector<u8> record(sizeof(Vuva::zGestureOrientationAsset), 0);
  // The orientation is built over the bytes of record, which is declared first and therefore
  // outlives it.
  zGestureOrientation orientation(nullptr, reinterpret_cast<const Vuva::zGestureOrientationAsset*>(record.data()));
  match->StartMatching(xStrHash("Bow01"), xStrHash("Wave01"), &orientation);
  for (int i = 0; i < 3; ++i) Frame(p, 0.1f);  // in, and the entry's blend over
  ASSERT_EQ(p->actionManager.GetCurrentActionID(), 12u);
  ASSERT_EQ(Single(p)->State, match->aStates[0]);
  EXPECT_EQ(match->aStates[1]->Data->RawData[0], wave->RawData[0]) << "the move state plays the move animation";
  EXPECT_EQ(Single(p)->CurrentSpeed, 0.0f) << "posed, not played";

  orientation.autoplayPercentCorrect = 0.5f;
  // Half of the 2 s animation puts the pose at 1 s, although the frame itself lasts just 0.1 s:
  // the time follows the percentage and not the clock.
  Frame(p, 0.1f);
  EXPECT_FLOAT_EQ(match->currentPercent, 0.5f);
  EXPECT_FLOAT_EQ(Single(p)->Time, 0.5f * kBowLength);

  struct Step {
    const char* what;
    bool moving;
    bool switchSet;
    int state;  // index into aStates
    u32 set;
  };
  // The index into aStates is twice the set plus one while moving: set 0 uses states 0 and 1, and
  // set 1 uses states 2 and 3. Each step starts where the previous one ended, so their order
  // matters.
  const Step steps[] = {
      {"the controller starts moving", true, false, 1, 0},
      {"and stops", false, false, 0, 0},
      {"the other set asked for", false, true, 2, 1},
      {"moving in the second set", true, false, 3, 1},
      {"back to the first set", false, true, 0, 0},
      {"where a move goes to its move state", true, false, 1, 0},
  };
  for (const Step& st : steps) {
    SCOPED_TRACE(st.what);
    orientation.moving = st.moving;
    // Raised by hand in each step, including those where the moving flag keeps its value and just
    // the set changes.
    orientation.movingChanged = true;
    // This records a request that the frames below carry out, which is why the pending flag is
    // checked afterwards.
    if (st.switchSet) match->SwitchSet();
    // Six frames make 0.6 s, so the blend has ended and the next step does not start in the middle
    // of it.
    for (int i = 0; i < 6; ++i) Frame(p, 0.1f);  // the move's blend of 0.5 s runs out
    EXPECT_EQ(Single(p)->State, match->aStates[st.state]);
    EXPECT_EQ(match->currentSet, st.set);
    EXPECT_FALSE(match->pendingSwitchSet);
  }
  match->Quit();
  Frame(p, 0.1f);
  EXPECT_EQ(p->actionManager.GetCurrentActionID(), 10u);
  EXPECT_FALSE(match->startOrientationMatching);
}

// --- The rate action ---------------------------------------------------------------------------------------

TEST_F(JORVPlayerTest, RateDurationsAreClampedToTheTwoAnimationsAndGiveTheirBlendWeight) {
  zExercisePlayer* p = Exercise();
  auto* rate = Action<zExercisePlayerPlayRateAnim>(p, 13);
  struct Case {
    const char* slow;
    const char* fast;
    float asked, duration, weight;
  };
  // The weight is (duration - fast) / (slow - fast). For 1.5 s between 1 s and 2 s that is 0.5,
  // and for 1.25 s it is 0.25. A clamped duration lands exactly on 0 or 1. Equal lengths would
  // give 0 / 0, so the weight there is 0.
  const Case cases[] = {
      {"Bow01", "Wave01", 0.5f, 1.0f, 0.0f},   // shorter than the fast one
      {"Bow01", "Wave01", 3.0f, 2.0f, 1.0f},   // longer than the slow one
      {"Bow01", "Wave01", 1.5f, 1.5f, 0.5f},
      {"Wave01", "Bow01", 1.25f, 1.25f, 0.25f},  // given the other way round: the longer is the slow one
      {"Wave01", "Wave01", 1.0f, 1.0f, 0.0f},    // equal lengths: nothing to divide by
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.asked));
    rate->PlayRate(xStrHash(c.slow), xStrHash(c.fast), c.asked);
    // Read before SetAnim, which fills the state at this index and then flips the index.
    const u32 buffer = rate->animBackBuffer;
    // Called directly, so the durations and weights are examined without an animation step.
    rate->SetAnim();
    EXPECT_FLOAT_EQ(rate->duration, c.duration);
    EXPECT_FLOAT_EQ(rate->blendWeight, c.weight);
    EXPECT_FALSE(std::isnan(rate->blendWeight));
    const xAnimState* s = rate->animStates[buffer];
    const xAnimFile* f = s->Data;
    EXPECT_FLOAT_EQ(f->Duration, c.duration);
    // True for the fourth case alone, where the shorter animation is passed as the slow one and
    // the action has to exchange the two.
    const bool swapped = std::string(c.slow) == "Wave01" && std::string(c.fast) == "Bow01";
    const xAnimFile* slow = swapped ? bow : (std::string(c.slow) == "Bow01" ? bow : wave);
    const xAnimFile* fast = swapped ? wave : (std::string(c.fast) == "Bow01" ? bow : wave);
    // Slot 0 of the blended file holds the slow animation and slot 1 the fast one, whatever order
    // they were given in.
    EXPECT_EQ(f->RawData[0], slow->RawData[0]);
    EXPECT_EQ(f->RawData[1], fast->RawData[0]);
    // Each animation is scaled to last the asked duration, which keeps the two in step. At 1.5 s
    // the slow one runs at 2 / 1.5, about 1.33, and the fast one at 1 / 1.5, about 0.67.
    EXPECT_FLOAT_EQ(f->SpeedMultiplier[0], slow->Duration / c.duration);
    EXPECT_FLOAT_EQ(f->SpeedMultiplier[1], fast->Duration / c.duration);
    EXPECT_EQ(rate->animBackBuffer, buffer ^ 1u) << "the other state next";
  }
}

TEST_F(JORVPlayerTest, ARateRequestEntersFromIdleAndItsWeightPosesTheBlend) {
  zExercisePlayer* p = Exercise();
  auto* rate = Action<zExercisePlayerPlayRateAnim>(p, 13);
  rate->PlayRate(xStrHash("Bow01"), xStrHash("Wave01"), 1.5f);
  // No direct SetAnim here: the frame has to carry the request through the transition from idle.
  Frame(p, 0.1f);
  EXPECT_EQ(p->actionManager.GetCurrentActionID(), 13u);
  EXPECT_EQ(Single(p)->State, rate->animStates[0]);
  // The blend weight reaches the playing animation as its lerp value: (1.5 - 1) / (2 - 1) = 0.5,
  // and 0.75 for the 1.75 s asked for next.
  EXPECT_FLOAT_EQ(Single(p)->BilinearLerp[0], 0.5f);
  rate->PlayRate(xStrHash("Bow01"), xStrHash("Wave01"), 1.75f);
  Frame(p, 0.1f);
  EXPECT_EQ(Single(p)->State, rate->animStates[1]) << "a new request moves to the other state";
  EXPECT_FLOAT_EQ(Single(p)->BilinearLerp[0], 0.75f);
  rate->Quit();
  // The quit is picked up by this frame's transition check, which returns the player to idle.
  Frame(p, 0.1f);
  EXPECT_EQ(p->actionManager.GetCurrentActionID(), 10u);
}

}  // namespace
