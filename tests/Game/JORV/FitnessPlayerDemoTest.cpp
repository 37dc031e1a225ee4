// The exercise player in a studio end to end: the studio's behaviour set and
// trees written with the tools' writers and found through the uid
// manager's "ExerciseBehaviorRef", a motion recording played on the pads.
// The programme binds the player's ports and hands it a tree through
// "NewBehaviorID"; in every begin-update the player's tree runs before the
// recogniser, a gesture widget sees each match one frame later, and the
// model stays hidden through resets and "visible" events.
#include "Core/x/xAnimPlay.h"
#include "Core/x/xString.h"
#include "Engine/Util/RTTID.h"
#include "Game/AI/zBTClientLookup.h"
#include "Game/AI/zBTDepot.h"
#include "Game/AI/zBTFactory.h"
#include "Game/AI/zBlackboardKeys.h"
#include "Game/App/zGlobals.h"
#include "Game/JORV/zExercise.h"
#include "Game/JORV/zJORVPlayer.h"
#include "Game/JORV/zProgramHooks.h"
#include "Game/Player/zPlayerContainer.h"
#include "Game/Player/zPlayerResources.h"
#include "Game/Scene/zScene.h"
#include "tests/Support/BTTestSupport.h"
#include "tests/Support/EntityTestSupport.h"
#include "tests/Support/GestureTestSupport.h"
#include "tests/Support/LoadedPack.h"
#include "tools/SchemaWriter.h"

#include <gtest/gtest.h>

#include <map>
#include <memory>
#include <string>
#include <vector>

namespace {

using namespace GameTest;

constexpr u64 kPlayerUID = 0xE100, kSetUID = 0xE200, kRootTree = 0xE300, kExerciseTree = 0xE301;
constexpr u64 kRemote = 0x200;
constexpr u32 kFollowGoto = 0x7E57A001;  // the studio tree's node that follows "NewBehaviorID"

// The studio's root tree, as one node: while "HasNewBehavior" is set it
// opens the tree "NewBehaviorID" names and clears the flag.
class FollowGotoBehavior : public zBTActionBaseFamily {
 public:
  u32 GetTypeID() const override { return kFollowGoto; }
  eTaskState Update(float) override {
    BTTest::Log().push_back("root");
    zBlackboard& bb = btClient->blackboard;
    int flag = 0;
    Vuva::uid tree = 0;
    if (bb.Read<int>(PLAYER_VAR_GOTO_BEHAVIOR_FLAG, flag) && flag != 0 && bb.Read<Vuva::uid>(PLAYER_VAR_GOTO_BEHAVIOR, tree)) {
      bb.Write<int>(PLAYER_VAR_GOTO_BEHAVIOR_FLAG, 0);
      if (zBT* t = zBTDepot::FindTree(tree)) btClient->interpreter.Open(t->root, nullptr);
    }
    return eTaskState_Running;
  }
};


// The recogniser's question for the second input, marking each recognition
// in the trace.
class StudioPlayers : public GestureServices {
 public:
  zPlayerInput* SecondPlayerInput(const zNetPlayer* p) override {
    BTTest::Log().push_back("recognise");
    auto* j = dynamic_cast<const zJORVPlayer*>(p);
    return j ? j->GetSecondPlayerInput() : nullptr;
  }
};

// Three punches with the remote, half a second apart.
const char* const kPunches =
    "connect 0 remote\n"
    "rest 0 60\n"
    "swing 0 forward 3.0 10\nrest 0 20\n"
    "swing 0 forward 3.0 10\nrest 0 20\n"
    "swing 0 forward 3.0 10\nrest 0 60\n";

class FitnessPlayerDemoTest : public GestureWorld {
 protected:
  void SetUp() override {
    GestureWorld::SetUp();
    zBTFactory::SceneInit();
    ASSERT_TRUE(zBTActionBuilder::RegisterType(BTTest::kTestAction,
                                               []() -> zBTAction* { return zBTFactory::Create<BTTest::TestAction>(); }));
    ASSERT_TRUE(zBTActionBuilder::RegisterType(kFollowGoto,
                                               []() -> zBTAction* { return zBTFactory::Create<FollowGotoBehavior>(); }));
    // The base fixture's stand-ins give way (a held slot refuses a second holder).
    zServices::Register(static_cast<zFitnessServices*>(nullptr));
    zServices::Register(static_cast<zFitnessServices*>(&players));
    BTTest::Log().clear();
    scene = std::make_unique<zScene>();
    xAnimPoolInit(&scene->mempool, 2, 1, 0x1, 0);
    globals.sceneCur = scene.get();
    globals.players = &container;
  }
  void TearDown() override {
    if (player) {
      player->Exit();
      player->jqModel.Destroy();
      // Its memory belongs to the memory level, which goes with the rig.
    }
    container.empty();
    globals.players = nullptr;
    globals.sceneCur = nullptr;
    globals.playerPort[0] = globals.playerPort2[0] = -1;
    zBTDepot::SceneExit();
    zBTActionBuilder::UnregisterType(BTTest::kTestAction);
    zBTActionBuilder::UnregisterType(kFollowGoto);
    zBTFactory::SceneExit();
    zPlayerResourcesReset();
    GestureWorld::TearDown();
  }

  // The studio's content: the two trees, the behaviour set (its root tree
  // and the variables the programme writes) named "ExerciseBehaviorRef".
  void WriteStudio() {
    using W = Tools::BehaviorTreeWriter;
    using SetW = Tools::BehaviorSetWriter;
    trees.Add(objects.Insert(kRootTree, RowHash(Util::RTTID_BehaviorTree),
                                        W(kRootTree).Action(1, 0, kFollowGoto, BTTest::Act(0, BTTest::kRunning)).Link(0, 1).Finish()));
    trees.Add(objects.Insert(kExerciseTree, RowHash(Util::RTTID_BehaviorTree),
                                        W(kExerciseTree).Action(1, 0, BTTest::kTestAction, BTTest::Act(7, BTTest::kRunning)).Link(0, 1).Finish()));
    zBTDepot::SceneInit();
    objects.Insert(kSetUID, RowHash(Util::RTTID_BehaviorSet),
                   SetW()
                       .Root(kRootTree)
                       .Variable(Vuva::eBlackboardVariableType_UID, PLAYER_VAR_GOTO_BEHAVIOR, SetW::Uid(0))
                       .Variable(Vuva::eBlackboardVariableType_Integer, PLAYER_VAR_GOTO_BEHAVIOR_FLAG, SetW::Int(0))
                       .Finish());
    NameUID("ExerciseBehaviorRef", kSetUID, kSetUID + 1);
  }

  // The studio's player: created by the player resources' kind 1 as the
  // fitness layer registers it, bound to its placed asset as the scene's
  // player asset does (its table, then its initialisation), and reset.
  void MakePlayer() {
    zPlayerResourcesSetCreateFunc(1, zExercisePlayerCreate);
    Tools::SchemaWriter w(Vuva::kxEntAssetRecord);
    auto root = w.Root();
    TestSupport::WriteBase(root.Embed("base"), kPlayerUID, RowHash(Util::RTTID_TriggerEnt), 1);
    root.Set("flags", eEntFlag_Visible);
    for (u32 i = 0; i < 3; ++i) root.Set("Scale", 1.0, i);
    World::EntityHandleBase* h = objects.Insert(kPlayerUID, RowHash(Util::RTTID_TriggerEnt), w.Finish());
    zNetPlayer* created = zExercisePlayerCreate(0, h);
    player = dynamic_cast<zExercisePlayer*>(created);
    ASSERT_NE(player, nullptr);
    player->asset = static_cast<const Vuva::xEntAsset*>(objects.mgr->FindAsset(kPlayerUID));
    player->jqModel.Create(World::ModelInstanceAsset{}, World::eDontCastShadow);
    player->baseType = Util::RTTID_PlayerJQ;
    container.PushBack(player);
    player->playerAnimTable = player->CreateAnimTable();
    player->Init(player->asset);
    player->Reset();
  }

  // One game frame: the controllers, the scene update (pieces and widgets,
  // then the match cleared), then the players' pass.
  void GameFrame(float dt = 1.0f / 60.0f) {
    PlayerInputTest::Frame();
    SceneUpdate(dt);
    zPlayerUpdate(player, scene.get(), dt);
  }
  static u32 RowHash(unsigned tid) { return Util::g_rttidDataTable[tid].wmlType; }
  bool Hidden() const { return !player->IsVisible() && !xEntIsVisible(player); }

  TestSupport::LoadedPack trees;  // the scene's loaded trees
  StudioPlayers players;
  std::unique_ptr<zScene> scene;
  zPlayerContainer container;
  zExercisePlayer* player = nullptr;
  TestSupport::ScopedFix entFix{Util::RTTID_TriggerEnt, &Schema::FixRoutine<Vuva::kxEntAssetRecord>};
};

TEST_F(FitnessPlayerDemoTest, TheStudiosPlayerRunsItsTreeBeforeRecognitionAndStaysHidden) {
  WriteStudio();
  MakePlayer();
  ASSERT_EQ(player->GetBehaviorSetID(), kSetUID) << "the set named \"ExerciseBehaviorRef\"";
  ASSERT_NE(player->playerAI.treeSet.root, nullptr);
  EXPECT_TRUE(Hidden());
  // The tree runs on the player's AI client: the AI variables beside the
  // set's, and the client that command lists and widgets reach for player 1.
  EXPECT_EQ(player->playerAI.blackboard.GetVariableType(PLAYERAI_VAR_COMMAND), eVarType_S32);
  EXPECT_EQ(player->playerAI.blackboard.GetVariableType(PLAYER_VAR_GOTO_BEHAVIOR), eVarType_UID);
  EXPECT_EQ(zBTClientOf(player), &player->playerAI);

  QuickGesture(0x201, Swing({0, 0, -1}, 30));
  zGesturePiece* piece = Piece(kRemote, {{0x201, 0}});
  Activate(Group(0x300, {kRemote}));
  Poll(piece);

  // The programme sets the exercise's controllers up: player 0 on port 0.
  globals.playerPort[0] = 0;
  globals.playerPort2[0] = -1;
  zProgram().ClearPadBindings();
  zProgram().BindPlayerPorts();
  ASSERT_EQ(player->playerInput, &Human(0));
  EXPECT_EQ(zPlayerInputNS::padManager.GetPadOwner(&Human(0)), player);
  EXPECT_EQ(player->GetSecondPlayerInput(), nullptr);

  Play(kPunches);
  std::vector<int> matches, seen;  // frames of the recogniser's matches and of the piece's edges
  int handedOver = -1;
  for (int f = 0; f < 185; ++f) {
    SCOPED_TRACE(f);
    if (f == 30 || f == 60) {
      // The exercise starts: the programme hands the player its tree.
      zExercise2::SetBehaviorTrees(kExerciseTree, 0);
      handedOver = f;
    }
    if (f == 50) zEntEvent(player, player, eEvent_Visible);
    if (f == 51) zEntEvent(player, player, eEvent_FastVisible);
    if (f == 52) {
      // A reset starts the player's behaviour again from its root.
      zPlayerReset(player);
      handedOver = -1;
    }
    BTTest::Log().clear();
    GameFrame();
    for (u64 uid : edges)
      if (uid == kRemote) seen.push_back(f);
    if (recognizer()->MatchedGesture(0) == kRemote) matches.push_back(f);
    // This frame's trace: the player's own tree, then the recogniser.
    const std::string trace = BTTest::Trace();
    ASSERT_EQ(BTTest::Count("recognise"), 1) << trace;
    EXPECT_EQ(BTTest::Log().back(), "recognise") << trace;
    EXPECT_EQ(BTTest::Log().front(), "root") << trace;
    if (handedOver < 0) {
      EXPECT_EQ(BTTest::Count("7:Update"), 0) << trace;
    } else if (f > handedOver) {
      EXPECT_EQ(BTTest::Count("7:Update"), 1) << "the tree the programme named runs" << trace;
    }
    EXPECT_TRUE(Hidden());
  }
  ASSERT_EQ(matches.size(), 3u);
  ASSERT_EQ(seen.size(), matches.size());
  for (size_t i = 0; i < matches.size(); ++i) EXPECT_EQ(seen[i], matches[i] + 1) << "one frame later";
  EXPECT_EQ(matches[1] - matches[0], 30);
}

TEST_F(FitnessPlayerDemoTest, AnOverrideSetTakesThePlaceOfTheExerciseSet) {
  WriteStudio();
  constexpr u64 kOverrideSet = 0xE400;
  objects.Insert(kOverrideSet, RowHash(Util::RTTID_BehaviorSet), Tools::BehaviorSetWriter().Root(kExerciseTree).Finish());
  MakePlayer();
  EXPECT_EQ(player->GetBehaviorSetID(), kSetUID) << "no override named";
  NameUID("AIOverrideRef", kOverrideSet, kOverrideSet + 1);
  EXPECT_EQ(player->GetBehaviorSetID(), kOverrideSet);
  player->playerAI.Setup(player);
  player->playerAI.Reset();
  BTTest::Log().clear();
  zPlayerUpdate(player, scene.get(), 1.0f / 60.0f);
  EXPECT_EQ(BTTest::Trace(), "7:Begin 7:Update recognise") << "the override set's root runs";
}

TEST_F(FitnessPlayerDemoTest, AnAIDrivenExercisePlayersTreeRunsOnceAFrame) {
  WriteStudio();
  MakePlayer();
  zPlayerInputAI ai;
  for (bool driven : {false, true}) {
    SCOPED_TRACE(driven);
    player->SetPlayerInput(driven ? static_cast<zPlayerInput*>(&ai) : nullptr);
    player->playerAI.Reset();
    zExercise2::SetBehaviorTrees(kExerciseTree, 0);
    for (int f = 0; f < 3; ++f) {
      BTTest::Log().clear();
      zPlayerUpdate(player, scene.get(), 1.0f / 60.0f);
      EXPECT_EQ(BTTest::Count("root"), 1) << BTTest::Trace();
      if (f > 0) {
        EXPECT_EQ(BTTest::Count("7:Update"), 1) << BTTest::Trace();
      }
    }
  }
}

}  // namespace
