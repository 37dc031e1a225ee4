// A studio's exercise end to end, its movements played from a movement
// script through the pad layer: a combo widget of one step with a prompt,
// the exercise HUD over its Flash movie, the game's own UI and fitness
// services. The combo shows the prompt, a recognised punch hides it green and
// counts a repetition, a step left undone times out and hides it red; the HUD
// movie's log shows the counter, the score and the timer once per change.
#include "Core/x/xCounter.h"
#include "Core/x/xString.h"
#include "Core/x/xTimer.h"
#include "Engine/Scaleform/ScaleformModule.h"
#include "Game/App/zFrameHooks.h"
#include "Game/App/zGlobals.h"
#include "Game/JORV/ExerciseProgramManager.h"
#include "Game/JORV/zExercise.h"
#include "Game/JORV/zGestureHUD.h"
#include "Game/JORV/zHudJORV.h"
#include "Game/JORV/zJORVServices.h"
#include "Game/JORV/zWorkoutHooks.h"
#include "Game/Scene/zSaveHooks.h"
#include "Game/Scene/zSceneHooks.h"
#include "Engine/TRC/DiscError.h"
#include "Engine/Scaleform/DirectAccess.h"
#include "Game/UI/zUIMgr.h"
#include "Platform/GFx/GFxHost.h"
#include "tests/Game/JORV/HudTestSupport.h"
#include "tests/Game/JORV/ProgramTestSupport.h"
#include "tests/Game/UI/MovieTestSupport.h"
#include "tests/Support/GestureTestSupport.h"
#include "tests/Support/LoadedPack.h"
#include "tests/Game/JORV/FitnessServicesTestSupport.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace HudDemoTests {

using Strings = std::vector<std::string>;

constexpr u64 kGesture = 0x201, kRemote = 0x210, kCombo = 0x600, kGroup = 0x300;
constexpr u64 kPrompt = 0x700, kPool = 0x800, kHud = 0x400, kMovie = 0x410, kBlob = 0x420;
constexpr u64 kExercise = 0xA000, kPart2 = 0xA100, kReps = 0xA200, kTimer = 0xA300;
constexpr u64 kSuccessSound = 0xB00, kFailedSound = 0xB10;
constexpr float kDt = 1.0f / 60.0f;

// One punch a second and a half in, then nothing for five seconds.
const char* const kPunchThenRest =
    "connect 0 nunchuk\n"
    "rest 0 90\n"
    "swing 0 forward 3.0 10\n"
    "rest 0 300\n";

// The test player's services with the game's own prompts, and repetitions
// counted by the programme manager.
class PromptServices : public GameTest::GestureServices {
 public:
  bool PromptIsReady(xBase* o) override { return zGesturePrompt::IsReady(o); }
  bool PromptIsFadingInOrReady(xBase* o) override { return zGesturePrompt::IsFadingInOrReady(o); }
  bool PromptFailedByTimeout(xBase* o) override { return zGesturePrompt::FailedByTimeout(o); }
  void PromptClearFailedByTimeout(xBase* o) override { zGesturePrompt::ClearFailedByTimeout(o); }
  float PromptTimeLeft(xBase* o) override { return zGesturePrompt::TimeLeft(o); }
  bool PromptFadeIn(xBase* o, float& seconds) override { return zGesturePrompt::FadeIn(o, seconds); }
  void PromptShow(xBase* o, int player, const zGesturePromptShow& how) override { zGesturePrompt::Show(o, player, how); }
  void PromptHide(xBase* o, int player, bool green, bool red) override { zGesturePrompt::Hide(o, player, green, red); }
  void PromptNotReady(xBase* o, int player) override { zGesturePrompt::NotReady(o, player); }
  void IncrementRepCounter(int player) override { GetEPM()->IncrementRepCounter(player); }
};

class HudDemo : public GameTest::GestureWorld {
 protected:
  void SetUp() override {
    GestureWorld::SetUp();
    SetHud(false);  // the studio's own HUD comes with its movie
    HudTest::StartFlash();
    // The game's own HUD, movie and fitness services over the test player:
    // the gesture world's stand-ins give way first.
    zServices::Register(static_cast<zFitnessServices*>(nullptr));
    zServices::Register(static_cast<zFitnessFrameServices*>(nullptr));
    zUIRegisterServices();
    zJORVRegisterServices();  // the scene's and the frame's hooks for the prompt
    prompts.inExercise = true;
    // The base fixture's stand-ins give way (a held slot refuses a second holder).
    zServices::Register(static_cast<zFitnessServices*>(nullptr));
    zServices::Register(static_cast<zFitnessFrameServices*>(nullptr));
    zServices::Register(static_cast<zFitnessServices*>(&prompts));
    zServices::Register(static_cast<zFitnessFrameServices*>(&prompts));
    globals.enableHUD = true;
    TestSupport::ProbeObject::log.clear();
  }
  void TearDown() override {
    zFrameClearHooks();
    zSceneClearHooks();
    Scaleform::SetHudShownHook(nullptr);
    TestSupport::ReleaseFitnessServices();
    globals.enableHUD = false;
    GestureWorld::TearDown();
    HudTest::StopFlash();
  }

  World::Entity* Make(u64 uid, u32 typeHash, const std::vector<u8>& blob) {
    return objects.ActivateHandle(objects.Insert(uid, typeHash, blob));
  }
  void Name(const char* name, u64 uid) { names.Name(name, uid); }

  // The HUD's movie playing and the HUD set up by the frame's HUD step.
  void HudAndMovie() {
    ASSERT_NE(HudTest::HudOverMovie(objects), nullptr);
    Hud::Setup();
    ASSERT_TRUE(dynamic_cast<zScaleform*>(zSceneFindObject(kMovie))->IsPlaying());
  }
  // The prompt over its pool of twenty entities with models, set up by the
  // scene's set-up of its type.
  void PromptAndPool() {
    for (int i = 0; i < zGestureHUD::kPoolSize; ++i) {
      auto* e = dynamic_cast<xEnt*>(objects.EntityProbe(kPool + i, 1));
      e->jqModel.Create(World::ModelInstanceAsset{}, World::eDontCastShadow);
      e->jqModel.data->SetColorMulAlpha(0.0f);
      xEntHide(e);
      Name(zGestureHUD::PoolObjectName(i), kPool + i);
      pool.push_back(e);
    }
    HudTest::PromptRecipe r;
    r.fadeIn = 0.25f;
    prompt = dynamic_cast<zGestureHUD*>(Make(kPrompt, xStrHash("KWOBGestureHUD"), HudTest::PromptBlob(kPrompt, r)));
    ASSERT_NE(prompt, nullptr);
    zSceneRunTypeHook(eSceneTypePhase_SceneSetup, Util::RTTID_KWOBGestureHUD, prompt, prompt->GetHandle());
    objects.Probe(kSuccessSound);
    Name("InWorldHUD_Success_SFX_Ref", kSuccessSound);
    objects.Probe(kFailedSound);
    Name("InWorldHUD_Move_Failed_SFX_Ref", kFailedSound);
  }
  // The running exercise: its part two names the group with the combo, and
  // its repetition counter.
  void Exercise() {
    Tools::SchemaWriter cw(Vuva::kCounterRecord);
    auto c = cw.Root();
    TestSupport::WriteBase(c.Embed("base"), kReps, xStrHash("Counter"), eBaseFlag_Enabled);
    TestSupport::WriteLinks(cw, c.Embed("EventLinksNew"), {});
    Make(kReps, xStrHash("Counter"), cw.Finish());
    auto* part2 = dynamic_cast<zExercise2*>(
        Make(kPart2, ProgramTest::Exercise2Hash(),
             ProgramTest::Part2Blob({.uid = kPart2, .part1 = kExercise, .repCounter = kReps, .pieceGroup = kGroup})));
    ASSERT_NE(part2, nullptr);
    part2->Reset();  // finds its counter
    ProgramTest::ExerciseRecipe e;
    e.uid = kExercise;
    e.part2 = kPart2;
    e.variants = {{.part2 = kPart2}};
    e.helpBoxReps = 1;
    auto* exercise = dynamic_cast<zExercise*>(Make(kExercise, ProgramTest::ExerciseHash(), ProgramTest::ExerciseBlob(e)));
    ASSERT_NE(exercise, nullptr);
    exercise->Reset();
    ExerciseProgramManager* epm = GetEPM();
    epm->currentExercise = exercise;
    epm->exerciseState = eES_Exercising;
    epm->exerciseHasStarted = true;
    // What the flow's set-up and start tell the HUD: the counter, shown.
    zWorkout().HudEventWith(zHudJORVEvents::SetRepsCounter, static_cast<s64>(kReps), 0);
    zProgram().HudEvent(0x72B8074C);
    Tools::SchemaWriter tw(Vuva::kTimerRecord);
    auto t = tw.Root();
    TestSupport::WriteBase(t.Embed("base"), kTimer, xStrHash("Timer"), eBaseFlag_Enabled);
    TestSupport::WriteLinks(tw, t.Embed("EventLinksNew"), {});
    timer = dynamic_cast<xTimer*>(Make(kTimer, xStrHash("Timer"), tw.Finish()));
  }
  static Strings Only(const Strings& calls, const std::string& function) {
    Strings out;
    for (const std::string& c : calls)
      if (c.rfind(function + " ", 0) == 0 || c == function) out.push_back(c);
    return out;
  }
  // One game frame: the controllers, the scene's widgets and the player's
  // recognition, the prompt's update (the scene's update of its type), the
  // HUD's update step.
  void GameFrame() {
    PlayerInputTest::Frame();
    Frame(1, kDt);
    if (zFrameUpdateFn fn = zFrameGetUpdateHook(Util::RTTID_KWOBGestureHUD)) fn(prompt, nullptr, kDt);
    Hud::Update(kDt);
  }


  PromptServices prompts;
  TestSupport::LoadedPack names;  // the scene's names
  Scaleform::ScaleformModule* flash = Scaleform::scaleformModule;
  zGestureHUD* prompt = nullptr;
  std::vector<xEnt*> pool;
  xTimer* timer = nullptr;
};

TEST_F(HudDemo, ThePromptHidesGreenForAPunchAndRedWhenItsTimeRunsOutWhileTheHudCountsOncePerChange) {
  HudAndMovie();
  PromptAndPool();
  QuickGesture(kGesture, GameTest::Swing({0, 0, -1}, 30));  // a punch ends pulling back
  Piece(kRemote, {{kGesture, 0}});
  GameTest::ComboRecipe recipe;
  recipe.entries = {{kRemote, kPrompt, 1.0f}};
  recipe.onFullSuccess = {{0.0f, Vuva::kExerciseCmd_Repetition, {}}};  // a pass counts a repetition
  zGestureCombo* combo = Combo(kCombo, recipe);
  Activate(Group(kGroup, {kRemote, kCombo}));
  Exercise();
  Play(kPunchThenRest);
  services.body.playerInput = &Human(0);
  combo->ExerciseActionBegin(0);
  EXPECT_EQ(prompt->curState, eState_FadeIn) << "the combo shows its step's prompt";

  // Frame by frame: the prompt shown and ready, and the colour of each fill
  // that went to fade out (a hide followed by the next step's show in one
  // frame leaves only its fading fill behind).
  Strings story;
  zGestureHUDState last = prompt->curState;
  s8 fading = -1;
  for (int f = 0; f < 380; ++f) {  // within the recording
    if (f == 30) {
      timer->seconds = 12.345f;  // a timer linked by the scene, twice
      Vuva::EventAny p(8);
      p.SetU64(0, kTimer);
      zEntEvent(Hud::Get(), zHudJORVEvents::LinkTimer, &p);
      zEntEvent(Hud::Get(), zHudJORVEvents::LinkTimer, &p);
    }
    GameFrame();
    const s8 nowFading = prompt->fadeOutObjectUsed[1];
    if (nowFading != fading && nowFading >= 0) {
      const Math::Vector4& c = pool[nowFading]->jqModel.data->colorMultiplier;
      story.push_back(std::string(c.y == 1.0f ? "hid green" : c.x == 1.0f && c.y == 0.7f ? "hid red" : "hid ?") +
                      (prompt->failedByTimeout ? " timeout" : ""));
    }
    fading = nowFading;
    if (prompt->curState != last) {
      if (prompt->curState == eState_FadeIn) story.push_back("shown");
      if (prompt->curState == eState_Visible) story.push_back("ready");
      last = prompt->curState;
    }
  }
  ASSERT_GE(story.size(), 6u);
  EXPECT_EQ(Strings(story.begin(), story.begin() + 6),
            (Strings{"ready", "hid green", "shown", "ready", "hid red timeout", "shown"}));
  EXPECT_EQ(combo->State(0).numGesturesComplete, 1);
  EXPECT_EQ(combo->GetScore(0), 100u);

  const Strings calls = HudTest::MovieCalls("hud.gfx");
  EXPECT_EQ(Only(calls, "SetRepsCounter"), (Strings{"SetRepsCounter 0", "SetRepsCounter 1"}))
      << "linked, then the punch's repetition: once";
  EXPECT_EQ(Only(calls, "SetScore"), (Strings{"SetScore " + std::to_string(combo->GetScore(0))})) << "once";
  EXPECT_EQ(Only(calls, "SetTimerValue"), (Strings{"SetTimerValue 12 34"})) << "once";
  EXPECT_EQ(Only(calls, "Show"), (Strings{"Show RepsCounter", "Show GestureCounter", "Show RepsCounter", "Show HelpBox"}))
      << "the flow's, the first prompt's (through the manager), and the help box after the first failure alone";
  EXPECT_EQ(Only(calls, "ComboSucceeded"), (Strings{"ComboSucceeded 0"}));
  int success = 0, failure = 0;
  for (const auto& d : TestSupport::ProbeObject::log) (d.to == kSuccessSound ? success : failure) += 1;
  EXPECT_EQ(success, 1);
  EXPECT_EQ(failure, 4) << "each time-out's failure sound, then once more";
}

}  // namespace HudDemoTests
