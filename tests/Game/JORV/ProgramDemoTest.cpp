// A workout in a studio written with the tools: two exercises, the second
// with its part-two object in a domain of its own. The programme manager
// runs each through set-up, the controller port, its controller tutorial
// (loaded on demand, in a domain of its own) and exercising; the second
// exercise's domain streams in while the first is played; the studio's
// trainer, a generic NPC that the NPC manager makes from its pack and ticks,
// and player 0 receive the trees of each step in their blackboards.
#include "Core/x/xString.h"
#include "Core/x/xutil.h"
#include "Game/AI/zNPCGeneric.h"
#include "Game/App/zGlobals.h"
#include "Game/App/zServices.h"
#include "Game/Scene/zScene.h"
#include "Game/Scene/zSceneUpdate.h"
#include "Game/UI/zVQLoadingScreen.h"
#include "tests/Game/JORV/ProgramTestSupport.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

namespace {

using namespace ProgramTest;
using Strings = std::vector<std::string>;
using Screens = Vuva::zExercisePeripheralScreensAsset;

constexpr u32 GBCD = xUtil_MakeTag('G', 'B', 'C', 'D');
constexpr const char* kSecondDomain = "jorv/exercises/ex02";

const char* const kStateNames[] = {"Unknown",  "Setup",  "SetupPeripheral",  "Input", "Exercising",
                                   "ExerciseDone_Transition", "ExerciseFail", "WrapUp", "SceneCleanUp"};
const char* const kSlotNames[] = {"IDLE", "LOADING", "LOADED", "LOADEDPERM", "UNLOADING"};

class ProgramDemo : public ProgramWorld {
 protected:
  // One game frame's NPC and programme-manager steps, logging what changed.
  void Frame() {
    ++frame;
    TickNPCs();
    epm().Update(1.0f / 60.0f);
    const eExerciseState s = epm().GetState();
    if (s != lastState) {
      states.push_back(kStateNames[s]);
      lastState = s;
    }
    const auto& li = epm().customSession.loadInfo;
    const std::string slots =
        std::string(kSlotNames[li[0].state]) + "/" + kSlotNames[li[1].state] + "/" + kSlotNames[li[2].state];
    if (slots != lastSlots) {
      slotLog.push_back(slots);
      lastSlots = slots;
    }
  }
  // Frames until pred holds (at most n); false when it never does.
  template <class P>
  bool FramesUntil(P pred, int n = 600) {
    for (int i = 0; i < n; ++i) {
      if (pred()) return true;
      Frame();
    }
    return pred();
  }

  // The tree the trainer was handed and its flag, from its own blackboard.
  u64 TrainerTree() { return BoardTree(hooks.Blackboard(hooks.trainer)); }
  int TrainerFlag() { return BoardFlag(hooks.Blackboard(hooks.trainer)); }

  int frame = 0;
  eExerciseState lastState = eES_Unknown;
  std::string lastSlots;
  Strings states, slotLog;
};

TEST_F(ProgramDemo, TwoExercisesOneStreamedInWithTheTutorialsLoadedOnDemand) {
  // The studio: exercise one and its part-two object, a dispatcher, exercise
  // two; the second exercise's own domain holds its part-two object.
  const u64 kOne = 0x1000, kOnePart2 = 0x1100, kTwo = 0x2000, kTwoPart2 = 0x2100, kDispatcher = 0x5000;
  const u64 kRightHand = 0x4000, kLeftHand = 0x4001, kTrainer = 0x7B00;
  std::vector<World::EntityHandleBase*> studio = TrainerNPCHandles({.uid = kTrainer});
  for (World::EntityHandleBase* h :
       {ExerciseHandle({.uid = kOne, .config = Vuva::eControllerPeripheralConfig_RIGHT_HAND, .part2 = kOnePart2}),
        Part2Handle({.uid = kOnePart2, .part1 = kOne, .inputTrainerTree = 0xA0, .startPlayerTree = 0xA1,
                     .startTrainerTree = 0xA2}),
        ProbeHandle(kDispatcher),
        ExerciseHandle({.uid = kTwo,
                        .config = Vuva::eControllerPeripheralConfig_LEFT_HAND,
                        .part2 = kTwoPart2,
                        .part2Scene = kSecondDomain})})
    studio.push_back(h);
  assets.AddPack(GBCD, "/JORV/Levels/GBCD", studio);
  assets.AddPack(xStrHash(kSecondDomain), kSecondDomain,
                 {Part2Handle({.uid = kTwoPart2, .part1 = kTwo, .inputTrainerTree = 0xB0, .startPlayerTree = 0xB1,
                               .startTrainerTree = 0xB2})});
  assets.loadSteps = 3;
  Probe(kRightHand);  // the tutorials, found once their domains are in
  Probe(kLeftHand);
  hooks.loadQueries = 4;
  epm().SetPeripheralScreensAsset(ScreensTable({{Screens::RightHand, {kRightHand, "jorv/tutorials/righthand"}},
                                                {Screens::LeftHand, {kLeftHand, "jorv/tutorials/lefthand"}}}));

  // The menu builds the session and portals to the studio.
  zMyCustomSession& cs = epm().customSession;
  cs.SessionSetupBegin(false);
  cs.AddExerciseToSession(kOne, 1, 0, 1);
  cs.AddExerciseToSession(kTwo, 1, 0, 2);
  cs.PrepareForPortal();
  ASSERT_TRUE(InitScene(GBCD, "/JORV/Levels/GBCD"));
  EXPECT_FALSE(cs.isPendingPortal) << "the studio's initialisation ends the wait";
  zSceneSetup();
  auto* trainer = dynamic_cast<zNPCGeneric*>(zSceneFindObject(kTrainer));
  ASSERT_NE(trainer, nullptr) << "the NPC manager made the trainer from its asset";
  hooks.trainer = trainer;
  auto* one = dynamic_cast<zExercise*>(zSceneFindObject(kOne));
  ASSERT_NE(one, nullptr);
  EXPECT_NE(one->exercise2[0], nullptr) << "the scene's set-up found its part-two object";
  EXPECT_TRUE(epm().NeedLoadingScreenDelay());

  epm().SessionStart(false);
  epm().SetState(eES_Setup);

  // Exercise one: set-up, then in the next frame the controller port and
  // the tutorial's choice (the port step asks for its successor on entry),
  // then, once the exercise's start commands (none) have ended, the
  // tutorial's input step.
  EXPECT_TRUE(zServices::Fitness().SceneSettingUp()) << "the studio is not drawn before it is set up";
  Frame();
  EXPECT_EQ(states, Strings{"Setup"});
  EXPECT_TRUE(trainer->IsActivated()) << "ticked by the NPC manager";
  EXPECT_EQ(hooks.Blackboard(trainer), &trainer->GetBTClient()->blackboard) << "the trainer's own blackboard";
  EXPECT_EQ(std::count(hooks.log.begin(), hooks.log.end(), "player ports bound"), 0);
  Frame();
  EXPECT_EQ(states, (Strings{"Setup", "SetupPeripheral"}));
  Frame();
  EXPECT_EQ(states, (Strings{"Setup", "SetupPeripheral", "Input"}));
  EXPECT_EQ(std::count(hooks.log.begin(), hooks.log.end(), "player ports bound"), 1) << "the port step ran";
  EXPECT_EQ(epm().tutorialMovie.nextDynamicScaleformUID, kRightHand) << "the right-hand tutorial asked for";
  EXPECT_EQ(TrainerTree(), 0xA0u) << "the trainer's input tree";
  EXPECT_EQ(TrainerFlag(), 1);
  EXPECT_TRUE(epm().StudioSettingUp()) << "the loading screen is up until the tutorial is ready";

  // The tutorial's domain loads on demand; the loading screen stays up
  // until it is ready, then the tutorial plays and the exercise begins.
  gVQLoadingScreen.cleaned = false;  // a screen up since the scene's load
  ASSERT_TRUE(FramesUntil([&] { return epm().GetState() == eES_Exercising; }, 30));
  EXPECT_EQ(states, (Strings{"Setup", "SetupPeripheral", "Input", "Exercising"}));
  const Strings tutorialOne = {"loadset create 10", "loadset add 10 jorv/tutorials/righthand", "loadset load 10",
                               "movie register 0x4000", "movie play 0x4000", "movie stop 0x4000"};
  Strings movieLines;
  for (const std::string& l : hooks.log)
    if (l.rfind("loadset", 0) == 0 || l.rfind("movie", 0) == 0) movieLines.push_back(l);
  EXPECT_EQ(movieLines, tutorialOne);
  EXPECT_TRUE(epm().loadingScreenStopped);
  EXPECT_FALSE(epm().StudioSettingUp()) << "the loading screen down and the first exercise begun";
  EXPECT_TRUE(gVQLoadingScreen.cleaned) << "the loading screen stopped and cleaned up";
  EXPECT_EQ(epm().lastPeripheralTutorialDisplayed, kRightHand);
  EXPECT_EQ(TrainerTree(), 0xA2u);
  EXPECT_EQ(TrainerFlag(), 1);
  EXPECT_EQ(hooks.player.Tree(), 0xA1u);
  EXPECT_EQ(hooks.player.Flag(), 1);
  const int exercisingFrom = frame;

  // 240 frames after the exercise began the second exercise's domain
  // streams in while the first is still played.
  ASSERT_TRUE(FramesUntil([&] { return cs.loadInfo[2].state == LOADED; }, 300));
  EXPECT_EQ(frame, exercisingFrom + ExerciseProgramManager::kNextExerciseDelay + 2);
  EXPECT_EQ(slotLog, (Strings{"IDLE/LOADEDPERM/IDLE", "IDLE/LOADEDPERM/LOADING", "IDLE/LOADEDPERM/LOADED"}));
  auto* two = dynamic_cast<zExercise*>(zSceneFindObject(kTwo));
  ASSERT_NE(two, nullptr);
  EXPECT_NE(two->exercise2[0], nullptr) << "the streamed part-two object joined its exercise";
  EXPECT_EQ(epm().GetState(), eES_Exercising);

  // The trees end exercise one; the scene's dispatcher hears its start and
  // end; its results, clean-up and exercise two follow.
  hooks.log.clear();
  SceneTest::Log().clear();
  epm().ExerciseStart();
  epm().ExerciseDone(0, false, false);
  const std::string to = "event " + std::to_string(kDispatcher) + " ";
  EXPECT_EQ(Starting(to), (Strings{to + SceneTest::EventName(0xAA3CC21A), to + SceneTest::EventName(0xAEDD6163),
                                   to + SceneTest::EventName(0xFBFE50A2)}));
  ASSERT_TRUE(FramesUntil([&] { return epm().GetState() == eES_Input; }, 120));
  // The results step asks for the clean-up on entry: it lasts no frame.
  EXPECT_EQ(states, (Strings{"Setup", "SetupPeripheral", "Input", "Exercising", "SceneCleanUp", "Setup", "SetupPeripheral", "Input"}));
  EXPECT_EQ(cs.currExercise, 1);
  EXPECT_EQ(epm().currentExercise, two);
  EXPECT_EQ(slotLog.back(), "LOADEDPERM/LOADED/IDLE");
  EXPECT_EQ(TrainerTree(), 0xB0u) << "the second exercise's input tree";
  EXPECT_FALSE(zServices::Fitness().SceneSettingUp()) << "a later exercise's set-up is drawn";
  EXPECT_EQ(TrainerFlag(), 1);

  // The left-hand tutorial takes the right-hand one's place: its domain goes
  // and the new one loads; with the loading screen gone the input step
  // gives it a second, then it plays before exercise two runs.
  EXPECT_FLOAT_EQ(epm().genericTimer, 1.0f - 1.0f / 60.0f);
  ASSERT_TRUE(FramesUntil([&] { return epm().GetState() == eES_Exercising; }, 90));
  movieLines.clear();
  for (const std::string& l : hooks.log)
    if (l.rfind("loadset", 0) == 0 || l.rfind("movie", 0) == 0) movieLines.push_back(l);
  EXPECT_EQ(movieLines, (Strings{"movie deregister 0x4000", "loadset unload 10", "loadset create 11",
                                 "loadset add 11 jorv/tutorials/lefthand", "loadset load 11", "movie register 0x4001",
                                 "movie play 0x4001", "movie stop 0x4001"}));
  EXPECT_EQ(epm().lastPeripheralTutorialDisplayed, kLeftHand);
  EXPECT_EQ(TrainerTree(), 0xB2u);
  EXPECT_EQ(TrainerFlag(), 1);
  EXPECT_EQ(hooks.player.Tree(), 0xB1u);
  EXPECT_EQ(hooks.player.Flag(), 1);

  // After the last exercise the session ends.
  epm().ExerciseStart();
  epm().ExerciseDone(0, false, false);
  ASSERT_TRUE(FramesUntil([&] { return epm().GetState() == eES_Unknown; }, 120));
  EXPECT_EQ(Starting(to).back(), to + SceneTest::EventName(0xFC31BC1E)) << "the session's end";
  EXPECT_EQ(hooks.player.Tree(), 0u) << "the clean-up returned the player to its own tree";
}

}  // namespace
