// The fitness layer's movie calls in a test: a menu movie playing in a
// test scene with the programme manager reset, player 0's "Main" built, the
// fitness categories registered, and recorders for the challenge list and
// the workout's programmes; exercises,
// sessions and groups made from their records. WorkoutMenuDemo adds the
// sound module over the audio kit with the sample sound project.
//
//   class MyTest : public WorkoutCallTest::WorkoutCommands {};
//   TEST_F(MyTest, X) { Menu(); Exercise({.uid = 0x1000}); Call("KWOB:GetExerciseTime", {GFxValue("0x1000")}); }
#pragma once

#include "Core/x/xMemMgr.h"
#include "Game/JORV/ExerciseProgramManager.h"
#include "Game/JORV/PlayerDatabases.h"
#include "Game/JORV/zExercise.h"
#include "Game/JORV/zExerciseSession.h"
#include "Game/JORV/zScaleformKWOB.h"
#include "Game/JORV/zWorkoutHooks.h"
#include "Game/Sound/zSoundModule.h"
#include "Game/UI/zUIMgr.h"
#include "Platform/DVD/DVD.h"
#include "Platform/FMOD/FMODHost.h"
#include "tests/Game/JORV/ProgramTestSupport.h"
#include "tests/Game/UI/MovieCallTestSupport.h"
#include "tests/Support/DiscFixture.h"
#include "tests/Support/SoundFixtures.h"

#include <cstdio>
#include <string>
#include <vector>

namespace WorkoutCallTest {

using MovieCallTest::Strings;

using MovieCallTest::Strings;

// A challenge list with the challenges a test gives it.
class Challenges : public zChallengeListHooks {
 public:
  int Count(Kind kind) override { return static_cast<int>(lists[kind].size()); }
  const zChallenge* At(Kind kind, int i) override { return &lists[kind][static_cast<std::size_t>(i)]; }
  const char* SenderName(const zChallenge&) override { return "Anna"; }
  const char* RecipientName(const zChallenge&) override { return "Bert"; }
  void CompleteIncoming(int index, u32 score) override {
    log.push_back("complete " + std::to_string(index) + " " + std::to_string(score));
  }
  void AddOutstanding(const zChallenge& c) override { log.push_back("outstanding " + std::to_string(c.type)); }
  std::vector<zChallenge> lists[3];
  Strings log;
};

class WorkoutCommands : public MovieCallTest::Fixture {
 protected:
  void SetUp() override {
    Fixture::SetUp();
    xMemInit();
    memLevel = xMemPushBase();
    ResetEPM();
    zScaleformKWOBRegister();
    zChallengeListHooksRegister(&challenges);
    zWorkoutHooksRegister(&workout);
    PlayerDatabases::BuildDatabase_ForAllPlayers();
    UIMgr::pauseEnabled = true;
    savedUI = globals.playerUI;
  }
  void TearDown() override {
    globals.playerUI = savedUI;
    zScaleformFitnessRegister(nullptr);
    zChallengeListHooksRegister(nullptr);
    zWorkoutHooksRegister(nullptr);
    ResetEPM();
    UIMgr::pauseEnabled = true;
    Fixture::TearDown();
    xMemPopBase(memLevel);
  }

  template <class T>
  T* Make(u64 uid, u32 hash, const std::vector<u8>& blob) {
    return dynamic_cast<T*>(movies->Activate(world.AddHashed(uid, hash, blob))->GetEntity());
  }
  zExerciseSession* Session(const ProgramTest::SessionRecipe& r) {
    return Make<zExerciseSession>(r.uid, ProgramTest::SessionHash(), ProgramTest::SessionBlob(r));
  }
  zExercise* Exercise(const ProgramTest::ExerciseRecipe& r) {
    return Make<zExercise>(r.uid, ProgramTest::ExerciseHash(), ProgramTest::ExerciseBlob(r));
  }
  xGroup* Group(u64 uid, const std::vector<u64>& items, const char* name = nullptr) {
    auto* g = Make<xGroup>(uid, ProgramTest::GroupHash(), ProgramTest::GroupBlob(uid, items));
    if (g) g->Setup();
    if (name) Name(name, uid);
    return g;
  }
  static DB::Table* Table(const char* name) { return PlayerDatabases::Main()->FindTable(name); }

  Challenges challenges;
  ProgramTest::RecordingWorkout workout;
  int savedUI = 0;
  int memLevel = 0;
  TestSupport::ScopedFix probeFix{Util::RTTID_Dispatcher, &Schema::FixRoutine<TestSupport::kProbeRecord>};
  TestSupport::ScopedCreate probeCreate{Util::RTTID_Dispatcher, &TestSupport::ProbeObject::Create};
};

// --- A demo through the movie-call script -------------------------------------------------------------

class WorkoutMenuDemo : public WorkoutCommands {
 protected:
  void SetUp() override {
    WorkoutCommands::SetUp();
    disc.Up();
    disc.WriteDiscFile("media/SFXs.fev", TestSupport::SoundProjectFile(TestSupport::SampleSoundProject()));
    DVDInit();
    Platform::AudioKit::Reset();
    sound.ResetForTests();
    sound.RenderStartup(2);
    FMOD::EventSystem* es = zSoundModule::fmodEventSystem;
    ASSERT_NE(es, nullptr);
    ASSERT_EQ(es->setMediaPath("./media/"), FMOD_OK);
    FMOD_EVENT_LOADINFO info{};
    info.size = sizeof info;
    FMOD::EventProject* project = nullptr;
    ASSERT_EQ(es->load("SFXs.fev", &info, &project), FMOD_OK);
  }
  void TearDown() override {
    sound.ResetForTests();
    Platform::AudioKit::Reset();
    disc.Down();
    WorkoutCommands::TearDown();
  }
  zSoundModule& sound = GlobalGetSoundModule();
  TestSupport::DiscFolders disc;
};

}  // namespace WorkoutCallTest
