// The sample disc's workout content as the build writes it from content/:
// its packs loaded by the engine's loader, its settings file's player
// mapping read, and the studio GBCD entered as the session asks for it
// ("/JORV/Levels/GBCD"). The exercise player is made from the players' pack
// and bound to the studio's placed player; the global pack's exercises,
// session, programme and accomplishments and the studio's part-two objects
// and quick gestures carry the sample workout's numbers.
#include "Core/x/xCounter.h"
#include "Core/x/xIni.h"
#include "Core/x/xString.h"
#include "Engine/Memory/ThreadStack.h"
#include "Engine/TRC/TRCModule.h"
#include "Engine/World/Entity.h"
#include "Game/AI/zAIServices.h"
#include "Game/AI/zBTSet.h"
#include "Game/AI/zBlackboardKeys.h"
#include "Game/App/zGame.h"
#include "Game/App/zGlobals.h"
#include "Game/App/zServices.h"
#include "Game/Gesture/zExerciseCmd.h"
#include "Game/Gesture/zGestureCombo.h"
#include "Game/Gesture/zGesturePiece.h"
#include "Game/Gesture/zQuickGesture.h"
#include "Game/Input/zPlayerInput.h"
#include "Game/Input/zPlayerInputPadMgr.h"
#include "Game/AI/zBTClient.h"
#include "Game/AI/zNPCGeneric.h"
#include "Game/AI/zNPCManager.h"
#include "Engine/IO/DB/Database.h"
#include "Game/JORV/ExerciseProgramManager.h"
#include "Game/JORV/PlayerDatabases.h"
#include "Game/JORV/zJORVServices.h"
#include "Game/JORV/zAccomplishment.h"
#include "Game/JORV/zExercise.h"
#include "Game/JORV/zExerciseProgram.h"
#include "Game/JORV/zExerciseSession.h"
#include "Game/JORV/zJORVPlayer.h"
#include "Game/Player/zMenuPlayer.h"
#include "Game/Player/zPlayerContainer.h"
#include "Game/Player/zPlayerResources.h"
#include "Game/Player/zPlayerTemplate.h"
#include "Game/Scene/zScene.h"
#include "Game/Scene/zSceneEvents.h"
#include "Game/Scene/zSceneUpdate.h"
#include "Game/UI/zScaleform.h"
#include "tests/Game/JORV/EventTap.h"
#include "tests/Game/JORV/FitnessServicesTestSupport.h"
#include "tests/Game/Scene/PackedSceneFixture.h"
#include "tools/DiscDescription.h"

#include <gtest/gtest.h>

#include <fstream>
#include <functional>
#include <new>
#include <sstream>
#include <string>

namespace SampleDisc {

constexpr u32 GBCD = 0x47424344;  // 'GBCD'

constexpr u64 Uid(u32 pack, u32 n) { return static_cast<u64>(pack) << 32 | n; }

Tools::DiscRecipe ReadDisc() {
  Tools::DiscRecipe disc;
  std::string error;
  EXPECT_TRUE(Tools::ReadDiscDescription(SAMPLE_CONTENT "/disc.txt", disc, &error)) << error;
  return disc;
}

class SampleDiscStudio : public SceneTest::PackedScene {
 protected:
  Tools::PackRecipe ScenePacks() const override { return disc.packs.at(0); }
  std::vector<Tools::PackRecipe> DiscPacks() const override { return disc.packs; }
  void SetUp() override {
    disc = ReadDisc();
    ASSERT_FALSE(disc.packs.empty());
    PackedScene::SetUp();
    // The tree builder's working tables come from the thread's scratch stack.
    Memory::CreateThreadStack(256 * 1024);
    zGameRegisterSteps();
    zAIRegisterServices();
    zPlayerRegisterServices();
    zPlayerResourcesReset();
    zPlayerResourcesSetCreateFunc(1, zExercisePlayerCreate);
    std::ifstream in(SAMPLE_CONTENT "/jorv.ini", std::ios::binary);
    ASSERT_TRUE(in);
    std::stringstream text;
    text << in.rdbuf();
    std::string settings = text.str();
    xIniFile* ini = xIniParse(settings.data(), static_cast<int>(settings.size()));
    zPlayerResourcesParseScenePlayerMapping(ini);
    xIniDestroy(ini);
  }
  void TearDown() override {
    if (globals.sceneCur) zGameExit();
    zPlayerResourcesReset();
    PackedScene::TearDown();
    Memory::DestroyThreadStack();
  }
  // The global pack, then the studio as the session names it.
  static bool EnterStudio() {
    if (!LoadGlobal(SceneTest::BULK, "/jorv/global_scenes/bulk")) return false;
    zPlayerResourcesSetNextScene(GBCD);
    return Enter(GBCD, "/JORV/Levels/GBCD");
  }
  template <class T>
  static T* Object(u64 uid) {
    return dynamic_cast<T*>(zSceneFindObject(uid));
  }

  Tools::DiscRecipe disc;
};

TEST_F(SampleDiscStudio, TheStudiosExercisePlayerIsBoundToThePlayersPack) {
  ASSERT_TRUE(EnterStudio());
  EXPECT_EQ(globals.sceneCur->sceneID, GBCD);
  ASSERT_EQ(zPlayerCount(), 1);
  auto* player = dynamic_cast<zExercisePlayer*>(zPlayerAt(0));
  ASSERT_NE(player, nullptr) << "GBCD maps to PLYX, the exercise player";
  EXPECT_EQ(player->id, Uid(7, 0x10)) << "bound to the studio's placed player";
  ASSERT_NE(player->m_playerTemplate, nullptr);
  EXPECT_EQ(player->m_playerTemplate->GetAssetID(), Uid(5, 0x10)) << "the template PLYX names";
  ASSERT_NE(player->playerAnimTable, nullptr);
  EXPECT_NE(player->actionManager.Get(zJORVPlayer::kActionPlayAnim), nullptr);
  EXPECT_EQ(player->GetBehaviorSetID(), Uid(2, 0x61)) << "the set \"ExerciseBehaviorRef\" names";
  // The set declares the two variables a tree is handed over in.
  const Vuva::BehaviorSet* set = zBTSet::FindBehaviorSet(player->GetBehaviorSetID());
  ASSERT_NE(set, nullptr);
  ASSERT_EQ(set->VariableDefinitions.count, 2u);
  EXPECT_EQ(set->VariableDefinitions.data.Get()[0].key, xStrHash("NewBehaviorID"));
  EXPECT_EQ(set->VariableDefinitions.data.Get()[0].type, static_cast<u32>(Vuva::eBlackboardVariableType_UID));
  EXPECT_EQ(set->VariableDefinitions.data.Get()[1].key, xStrHash("HasNewBehavior"));
  EXPECT_EQ(set->VariableDefinitions.data.Get()[1].type, static_cast<u32>(Vuva::eBlackboardVariableType_Integer));
}

// The dispatch tree at the root of the player's behaviour: a tree handed
// over through "NewBehaviorID" and "HasNewBehavior" is taken (the flag
// cleared) and runs until the next hand-over, and a hand-over of uid 0
// leaves the player's behaviour running with no tree of its own.
TEST_F(SampleDiscStudio, ThePlayersDispatchTreeTakesTheTreeItIsHanded) {
  ASSERT_TRUE(EnterStudio());
  auto* player = dynamic_cast<zExercisePlayer*>(zPlayerAt(0));
  ASSERT_NE(player, nullptr);
  zBlackboard& bb = player->playerAI.blackboard;
  auto frames = [&](int n) {
    for (int i = 0; i < n; ++i) zPlayerUpdate(player, globals.sceneCur, 1.0f / 60.0f);
  };
  auto flag = [&] {
    int f = -1;
    EXPECT_TRUE(bb.Read<int>(PLAYER_VAR_GOTO_BEHAVIOR_FLAG, f));
    return f;
  };
  frames(5);
  EXPECT_EQ(flag(), 0);
  auto* part2 = Object<zExercise2>(Uid(7, 0x20));
  ASSERT_NE(part2, nullptr);
  const u64 tree = part2->asset->ExerciseStart.PlayerBehaviorTree;
  ASSERT_EQ(tree, Uid(7, 0x80)) << "the part two names the player's exercise tree";
  for (const u64 handed : {tree, u64{0}, tree}) {
    SCOPED_TRACE(handed);
    ASSERT_TRUE(bb.Write<Vuva::uid>(PLAYER_VAR_GOTO_BEHAVIOR, handed));
    ASSERT_TRUE(bb.Write<int>(PLAYER_VAR_GOTO_BEHAVIOR_FLAG, 1));
    frames(5);
    EXPECT_EQ(flag(), 0) << "taken: the dispatch tree cleared the flag";
    Vuva::uid now = 1;
    ASSERT_TRUE(bb.Read<Vuva::uid>(PLAYER_VAR_GOTO_BEHAVIOR, now));
    EXPECT_EQ(now, handed);
    frames(30);
    EXPECT_EQ(flag(), 0);
  }
}

// The menu scene: its placed player binds the menu player of PLYD, and its
// movie entity names the menu movie's blob and plays it when the scene
// begins.
TEST_F(SampleDiscStudio, TheMenuHoldsItsMovieAndTheMenuPlayer) {
  ASSERT_TRUE(LoadGlobal(SceneTest::BULK, "/jorv/global_scenes/bulk"));
  zPlayerResourcesSetNextScene(SceneTest::MNUS);
  ASSERT_TRUE(Enter(SceneTest::MNUS, "/jorv/global_scenes/mnus"));
  ASSERT_EQ(zPlayerCount(), 1);
  auto* player = dynamic_cast<zMenuPlayer*>(zPlayerAt(0));
  ASSERT_NE(player, nullptr) << "MNUS maps to PLYD, the menu player";
  EXPECT_EQ(player->id, Uid(8, 0x12));
  ASSERT_NE(player->m_playerTemplate, nullptr);
  EXPECT_EQ(player->m_playerTemplate->GetAssetID(), Uid(4, 0x10));

  auto* movie = Object<zScaleform>(Uid(8, 0x11));
  ASSERT_NE(movie, nullptr);
  EXPECT_EQ(movie->MovieAsset()->scaleformVQ, Uid(8, 0x10));
  EXPECT_EQ(movie->MovieAsset()->viewnum, 4);
  u32 size = 0;
  EXPECT_NE(World::GetEntityManager()->FindAsset(Uid(8, 0x10), &size), nullptr);
  EXPECT_GT(size, 0u);
  const Vuva::LinkAsset& links = movie->MovieAsset()->EventLinksNew;
  ASSERT_EQ(links.EventLinksArray.count, 1u);
  const Vuva::LinkAssetBaseNew& link = links.EventLinksArray.data.Get()[0];
  EXPECT_EQ(static_cast<u32>(static_cast<s32>(link.srcEvent.type)), zSceneEvent::SceneBegin);
  EXPECT_EQ(static_cast<u32>(static_cast<s32>(link.dstEvent.type)), zScaleformEvents::Play);
  EXPECT_EQ(link.dstAssetID, Uid(8, 0x11));
}

TEST_F(SampleDiscStudio, TheWorkoutCarriesTheSampleNumbers) {
  ASSERT_TRUE(EnterStudio());
  struct Want {
    u32 n;
    const char* name;
    u32 mets;
    float time;
    int points, reps;
    u32 config;
    bool board;
    u32 gesture;  // the studio's quick gesture of the exercise
    u32 gestureType;
  };
  for (const Want& w : {Want{0x20, "Arm Swing", 4, 75.0f, 400, 4, Vuva::eControllerPeripheralConfig_RIGHT_HAND, false,
                             0x40, Vuva::eGestureType_SWING},
                        Want{0x21, "Reach Up", 3, 80.0f, 300, 3, Vuva::eControllerPeripheralConfig_RIGHT_HAND, false,
                             0x41, Vuva::eGestureType_ORIENTATION},
                        Want{0x22, "Lean Right", 0, 60.0f, 500, 5, Vuva::eControllerPeripheralConfig_NONE, true, 0x42,
                             Vuva::eGestureType_BALANCE}}) {
    SCOPED_TRACE(w.name);
    auto* e = Object<zExercise>(Uid(2, w.n));
    ASSERT_NE(e, nullptr);
    EXPECT_STREQ(e->asset->DisplayName.Get(), w.name);
    EXPECT_TRUE(e->IsEnduranceGoal());
    EXPECT_FALSE(e->HasWeight());
    EXPECT_NE(e->asset->IsUnlocked, 0);
    EXPECT_EQ(e->asset->METsType, w.mets);
    EXPECT_FLOAT_EQ(e->GetTimeLimit(0), w.time);
    EXPECT_EQ(e->GetTargetPoints(0), w.points);
    EXPECT_EQ(e->GetTargetReps(0), w.reps);
    EXPECT_EQ(e->asset->Input.Configuration, w.config);
    EXPECT_EQ(e->asset->Input.SupportWiiBalanceBoard != 0, w.board);
    EXPECT_NE(Object<xCounter>(e->asset->CompletionCounter), nullptr) << "its completion counter";
    // Its part two is in the studio's pack, with its repetition counter.
    EXPECT_EQ(e->GetExercisePart2UID(0), Uid(7, w.n));
    const char* domain = e->GetExercisePart2Scene(0);
    EXPECT_TRUE(!domain || !domain[0]) << "no other domain to load: " << domain;
    auto* part2 = Object<zExercise2>(Uid(7, w.n));
    ASSERT_NE(part2, nullptr);
    EXPECT_EQ(part2->asset->Part1, Uid(2, w.n));
    EXPECT_NE(Object<xCounter>(part2->asset->RepCounter), nullptr);
    auto* gesture = Object<zQuickGesture>(Uid(7, w.gesture));
    ASSERT_NE(gesture, nullptr);
    EXPECT_EQ(gesture->GetQuickGestureType(), w.gestureType);

    // The part two's gesture piece group: the piece of the quick gesture on
    // the main remote and the combo that counts a repetition per step.
    u32 size = 0;
    const auto* group = static_cast<const Vuva::GesturePieceGroup*>(
        World::GetEntityManager()->FindAsset(part2->asset->ExerciseStart.GesturePieceGroup, &size));
    ASSERT_NE(group, nullptr);
    ASSERT_GE(size, sizeof(Vuva::GesturePieceGroup));
    EXPECT_FLOAT_EQ(group->SwingSpeedMinMain, 1.9f);
    EXPECT_FLOAT_EQ(group->SwingSpeedMinExtended, 1.1f);
    ASSERT_EQ(group->GesturePieces.count, 2u);
    auto* piece = Object<zGesturePiece>(group->GesturePieces.data.Get()[0].object);
    ASSERT_NE(piece, nullptr);
    ASSERT_EQ(piece->asset->ForWii.count, 1u);
    const Vuva::GestureEntry& entry = piece->asset->ForWii.data.Get()[0];
    EXPECT_EQ(entry.quickGesture, Uid(7, w.gesture));
    EXPECT_EQ(entry.controllerSlot, 0);
    EXPECT_EQ(entry.condition, Vuva::eGestureCondition_Always);
    auto* combo = Object<zGestureCombo>(group->GesturePieces.data.Get()[1].object);
    ASSERT_NE(combo, nullptr);
    EXPECT_FLOAT_EQ(combo->asset->GestureIgnoreTime, 0.25f);
    ASSERT_EQ(combo->asset->ComboType.Combo.count, 1u);
    const Vuva::SequentialGestureComboEntry& step = combo->asset->ComboType.Combo.data.Get()[0];
    EXPECT_EQ(step.Gesture, piece->GetAssetID());
    EXPECT_EQ(step.HUDInWorldParams, 0u) << "no prompt";
    ASSERT_EQ(step.SuccessCommands.Commands.count, 1u);
    EXPECT_EQ(step.SuccessCommands.Commands.data.Get()[0].type, Vuva::kExerciseCmd_Repetition);
  }
  const Vuva::zQuickGestureAsset& swing = *Object<zQuickGesture>(Uid(7, 0x40))->asset;
  EXPECT_EQ(swing.u.swing.Direction[0], 0.0f);
  EXPECT_EQ(swing.u.swing.Direction[2], -1.0f);
  EXPECT_EQ(swing.u.swing.Type, Vuva::eSwingType_NORMAL);
  EXPECT_EQ(swing.u.swing.Tolerance, 30.0f);
  const Vuva::zQuickGestureAsset& reach = *Object<zQuickGesture>(Uid(7, 0x41))->asset;
  EXPECT_EQ(reach.u.orientation.GoalStart, 0.0f);
  EXPECT_EQ(reach.u.orientation.GoalEnd, 25.0f);
  EXPECT_EQ(reach.u.orientation.HoldTime, 1.0f);
  EXPECT_EQ(reach.u.orientation.WaitForSettle, 0);
  const Vuva::zQuickGestureAsset& lean = *Object<zQuickGesture>(Uid(7, 0x42))->asset;
  EXPECT_EQ(lean.u.balance.FrontMin, 0.0f);
  EXPECT_EQ(lean.u.balance.FrontMax, 1.0f);
  EXPECT_FLOAT_EQ(lean.u.balance.RightMin, 0.7f);
  EXPECT_EQ(lean.u.balance.RightMax, 1.0f);
  EXPECT_EQ(lean.u.balance.HoldSamples, 30u);

  // The session of the three, in the studio GBC, and the programme of two
  // days of it.
  auto* session = Object<zExerciseSession>(Uid(2, 0x40));
  ASSERT_NE(session, nullptr);
  EXPECT_EQ(session->GetStudio(), eStudio_GBC);
  ASSERT_EQ(session->asset->Exercises.count, 3u);
  for (u32 i = 0; i < 3; ++i) {
    EXPECT_EQ(session->asset->Exercises.data.Get()[i].Exercise, Uid(2, 0x20 + i));
    EXPECT_EQ(session->asset->Exercises.data.Get()[i].Variant, 1u);
  }
  auto* programme = Object<zExerciseProgram>(Uid(2, 0x41));
  ASSERT_NE(programme, nullptr) << "a programme of 5 weeks is accepted";
  ASSERT_EQ(programme->ProgramDayCount(), 2);
  for (int day = 0; day < 2; ++day) {
    ASSERT_EQ(programme->ProgramDaySessionCount(day), 1);
    EXPECT_EQ(programme->ProgramDaySession(day, 0), Uid(2, 0x40));
  }

  // The accomplishments: one awarded through an event, one counting a
  // streak on its counter.
  auto* first = Object<zAccomplishment>(Uid(2, 0x50));
  auto* streak = Object<zAccomplishment>(Uid(2, 0x51));
  ASSERT_NE(first, nullptr);
  ASSERT_NE(streak, nullptr);
  EXPECT_EQ(first->asset->Goal.type, eGoal_AWARD_THROUGH_EVENT);
  EXPECT_EQ(first->asset->ProgressRequired, 1);
  EXPECT_EQ(streak->asset->Goal.type, eGoal_COUNTER);
  EXPECT_EQ(streak->asset->ProgressRequired, 3);
  EXPECT_NE(Object<xCounter>(streak->asset->Goal.Source), nullptr);
}

// The fitness layer's own services, as the program registers them.
struct FitnessLayer {
  FitnessLayer() {
    ResetEPM();
    zJORVRegisterServices();
    DB::Manager::Reset();
    PlayerDatabases::BuildDatabase_ForAllPlayers();
    GetEPM()->Setup();
  }
  ~FitnessLayer() {
    ResetEPM();
    zExercise2::ClearCharacters();
    TestSupport::ReleaseFitnessServices();
    DB::Manager::Reset();
  }
  FitnessLayer(const FitnessLayer&) = delete;
  FitnessLayer& operator=(const FitnessLayer&) = delete;
};

// A session of the sample studio's first two exercises started, and frames
// run until the first is exercised.
void StartTheWorkout(const std::function<void()>& frame) {
  ExerciseProgramManager& epm = *GetEPM();
  epm.customSession.SessionSetupBegin(false);
  for (u32 n : {0x20u, 0x21u}) epm.customSession.AddExerciseToSession(Uid(2, n), 1, 0, 1);
  epm.customSession.isPendingPortal = false;
  epm.SessionStart(false);
  epm.SetState(eES_Setup);
  for (int i = 0; i < 60 && epm.GetState() != eES_Exercising; ++i) frame();
}

// The sample studio's workout with no test hooks: the programme finds the
// preset's trainer (the studio's generic NPC, alive and present from the
// start) and hands it its trees without spawning it again at each step that
// asks; the balance-board sync takes it out of the scene, and the input step
// after it spawns it once more.
TEST_F(SampleDiscStudio, TheProgrammeSpawnsTheTrainerOnlyWhenItIsNotPresent) {
  FitnessLayer fitness;
  ExerciseProgramManager& epm = *GetEPM();
  ASSERT_TRUE(EnterStudio());
  zSceneSetup();  // the scene's set-up: the exercises find their part twos
  auto* trainer = Object<zNPCGeneric>(Uid(7, 0xB0));
  ASSERT_NE(trainer, nullptr);
  const auto frame = [&] {
    epm.Update(1.0f / 60.0f);
    gNPCManager.Timestep(1.0f / 60.0f);
  };
  frame();
  ASSERT_TRUE(trainer->IsPresent());
  EventTap heard(trainer);
  StartTheWorkout(frame);
  ASSERT_EQ(epm.GetState(), eES_Exercising);
  EXPECT_EQ(zExercise2::GetOurTrainer(), trainer) << "the preset's trainer";
  Vuva::uid handed = 0;
  ASSERT_TRUE(trainer->GetBTClient()->blackboard.Read<Vuva::uid>(PLAYER_VAR_GOTO_BEHAVIOR, handed));
  EXPECT_EQ(handed, Uid(7, 0xA0)) << "handed its tree of the exercise";
  for (eExerciseState again : {eES_Input, eES_Exercising}) {
    epm.SetState(again);
    frame();
    ASSERT_EQ(epm.GetState(), again);
  }
  EXPECT_EQ(heard.Count(eNPCEvent_Spawn), 0) << "present: never spawned again";

  epm.SetState(eES_SyncBalanceBoard);
  frame();
  ASSERT_EQ(epm.GetState(), eES_SyncBalanceBoard);
  EXPECT_EQ(heard.Count(eNPCEvent_Spawn), 1) << "removed, then spawned by the input step's entry";
  EXPECT_TRUE(trainer->IsPresent());
  epm.SetState(eES_Exercising);
  frame();
  EXPECT_EQ(heard.Count(eNPCEvent_Spawn), 1);
  epm.SetState(eES_Unknown);
  frame();
  epm.SessionCleanup();
}


// Leaving the sample studio mid-exercise, player 0 bound to its port by the
// workout's own set-up (the scene's whole exit, with the fitness layer's own
// services): the players let go of their pads before the programme
// manager's exit, which still switches off the Nunchuk check of player 0's
// port (not of a port no player holds), enforces the pad check of player 0's
// own port alone and gives the UI back to player 0.
class SampleDiscStudioExit : public SampleDiscStudio, public ::testing::WithParamInterface<int> {
 protected:
  // The game's pads, made at its start, and the console-requirements checks
  // and player 0's port back as they were.
  void SetUp() override {
    SampleDiscStudio::SetUp();
    zPlayerInputNS::padManager.StartUp();
  }
  void TearDown() override {
    SampleDiscStudio::TearDown();
    zPlayerInputNS::padManager.ResetForTests();
    TRC::TRCPadManager& trc = TRC::trcModule->trcPadManager;
    trc.~TRCPadManager();
    new (&trc) TRC::TRCPadManager;
    globals.playerPort[0] = -1;
  }
};

TEST_P(SampleDiscStudioExit, TheExitChecksThePortsThePlayersHeld) {
  const int port = GetParam(), noPlayers = 3;
  FitnessLayer fitness;
  ExerciseProgramManager& epm = *GetEPM();
  ASSERT_TRUE(EnterStudio());
  zSceneSetup();
  globals.playerPort[0] = port;
  StartTheWorkout([&] { epm.Update(1.0f / 60.0f); });
  ASSERT_EQ(epm.GetState(), eES_Exercising);
  zNetPlayer* player = zPlayerAt(0);
  ASSERT_NE(player, nullptr);
  ASSERT_NE(player->playerInput, nullptr);
  ASSERT_EQ(zPlayerInputNS::GetGamePort(player->playerInput), static_cast<u32>(port)) << "bound to its port";
  // Checks the exercise and the menus turned on, on the player's port and
  // on others.
  TRC::TRCPadManager& trc = TRC::trcModule->trcPadManager;
  for (int p : {port, 1, noPlayers}) trc.EnforcePadActivity(p);
  for (int p : {port, noPlayers}) trc.EnableAccessoryActivity(p, TRC::TRCPadManager::AccessoryType_Nunchuk);
  globals.playerUI = 1;

  zSceneExit(0);
  EXPECT_FALSE(trc.CheckAccessoryActivity(port, TRC::TRCPadManager::AccessoryType_Nunchuk)) << "player 0's port";
  EXPECT_TRUE(trc.CheckAccessoryActivity(noPlayers, TRC::TRCPadManager::AccessoryType_Nunchuk));
  EXPECT_EQ(trc.padTrcEnforced, 1u << port) << "player 0's own port alone";
  EXPECT_EQ(globals.playerUI, 0);
}

INSTANTIATE_TEST_SUITE_P(PlayerZerosPort, SampleDiscStudioExit, ::testing::Values(0, 2));

}  // namespace SampleDisc
