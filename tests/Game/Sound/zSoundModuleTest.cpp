// The sound module over the audio kit: start-up and shutdown, the file
// callbacks, fades, master volumes and ducking, the master pause, disc
// errors, event lookup and play, projects, the registered assets, listeners,
// the forced exit, and its parts of the game frame and the scene.
#include "Game/Sound/zSoundModule.h"

#include "Engine/System/Game.h"
#include "Engine/System/Globals.h"
#include "Engine/System/StartupConfig.h"
#include "Engine/TRC/DiscError.h"
#include "Engine/TRC/PowerControl.h"
#include "Game/App/zFrameHooks.h"
#include "Game/App/zGame.h"
#include "Game/App/zGameState.h"
#include "Game/App/zGlobals.h"
#include "Game/Camera/zCameraFly.h"
#include "Game/Scene/zScene.h"
#include "Game/Scene/zSceneHooks.h"
#include "Game/Scene/zViewport.h"
#include "Game/Sound/zSoundAsset.h"
#include "Core/x/xutil.h"
#include "Platform/DVD/DVD.h"
#include "Platform/DVD/DVDHost.h"
#include "Platform/FMOD/FMODHost.h"
#include "Platform/Host/Settings.h"
#include "Platform/OS/OSHost.h"
#include "tests/Support/CinematicStandIn.h"
#include "tests/Support/DiscFixture.h"
#include "tests/Support/ModuleChecks.h"
#include "tests/Support/ReportCapture.h"
#include "tests/Support/ScreenTestSupport.h"
#include "tests/Support/SoundFixtures.h"

#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <string>
#include <vector>

namespace {

namespace Kit = Platform::AudioKit;
using Kit::CallId;

// Marks a path entry as a sub-group; the low bits are then the group's index. The path {0, kGroup
// | 1, 0} means event 0 of the project's group 1.
constexpr int kGroup = 0x8000;
// The lookup clears this bit before it uses the entry as an index, so kMusicBit | 0 and plain 0
// name the same event.
constexpr int kMusicBit = 0x10000;

// What an event callback saw.
std::vector<int> gHeard;
// Notes the callback types in the order they arrive. The tests run a module update before they
// read the list, since the callbacks are delivered there and not inside the play call.
FMOD_RESULT Heard(FMOD::Event*, FMOD_EVENT_CALLBACKTYPE type, void*, void*, void*) {
  gHeard.push_back(type);
  return FMOD_OK;
}

// Runs the real module over the audio kit, with both sample projects written to a temporary disc.
// Module, kit and globals outlive a test, so set-up and tear-down both bring them back to a known
// state.
class SoundModuleTest : public TestSupport::DiscFixture {
 protected:
  void SetUp() override {
    DiscFixture::SetUp();
    DVDInit();
    System::LoadDefaultStartupConfig();
    TRC::ResetDiscErrorStateForTests();
    Kit::Reset();
    m().ResetForTests();
    ResetFlags();
    savedDT = Globals::dt;
    // Each clock step is a sixtieth of a second of timer ticks, which keeps timing independent of
    // the machine that runs the tests. Fades don't depend on it: they follow the frame time given
    // to Frame.
    Platform::UseFixedStepClock(OS_TIMER_CLOCK / 60, 0);
    WriteDiscFile("media/SFXs.fev", TestSupport::SoundProjectFile(TestSupport::SampleSoundProject()));
    WriteDiscFile("media/MUSCs.fev", TestSupport::SoundProjectFile(TestSupport::MusicSoundProject()));
    gHeard.clear();
  }
  void TearDown() override {
    // The module lets go of its kit objects before the kit itself is reset. After both, no kit
    // allocation may be left, so the check below catches a leak from any test of this fixture.
    m().ResetForTests();
    Kit::Reset();
    EXPECT_EQ(Kit::LiveBlocks(), 0);
    ResetFlags();
    Globals::dt = savedDT;
    TRC::ResetDiscErrorStateForTests();
    Platform::Settings::Set(Platform::Settings::SoundMode, nullptr);
    Platform::UseRealClock();
    DiscFixture::TearDown();
  }
  static void ResetFlags() {
    // A forced exit set by one test would make the module refuse nearly every call in the next
    // one.
    System::gSysForceExit = System::gSoundReadyToExit = false;
    globals.sceneCur = nullptr;
    globals.NoMusic = globals.NoSoundFX = false;
    globals.unpauseFromSystem = false;
    globals.sound3DListenerCount = 1;
    for (xVec3& p : globals.sound3DListenerPosition) p = {0.0f, 0.0f, 0.0f};
  }

  static zSoundModule& m() { return GlobalGetSoundModule(); }
  static FMOD::EventSystem* es() { return zSoundModule::fmodEventSystem; }

  // Render start-up; then, as the sound banks do, both projects loaded from
  // the media folder with all their data in.
  void Start(bool load = true) {
    // Makes the event system, so es() is null before this line. A failed assertion in this helper
    // returns only from the helper; the calling test runs on.
    m().RenderStartup(2);
    ASSERT_NE(es(), nullptr);
    if (!load) return;
    ASSERT_EQ(es()->setMediaPath("./media/"), FMOD_OK);
    for (const char* file : {"SFXs.fev", "MUSCs.fev"}) {
      FMOD_EVENT_LOADINFO info{};
      // FMOD wants the structure's own size filled in by the caller.
      info.size = sizeof info;
      info.sizeof_instancepool_simple = 8;
      FMOD::EventProject* p = nullptr;
      ASSERT_EQ(es()->load(file, &info, &p), FMOD_OK) << file;
      int groups = 0;
      p->getNumGroups(&groups);
      for (int g = 0; g < groups; ++g) {
        FMOD::EventGroup* group = nullptr;
        ASSERT_EQ(p->getGroupByIndex(g, true, &group), FMOD_OK);
        // Loads the data of each top-level group, which also makes the events of its sub-groups
        // playable. Without it a lookup finds no playable event, because the module doesn't load
        // data on demand.
        ASSERT_EQ(group->loadEventData(FMOD_EVENT_RESOURCE_STREAMS_AND_SAMPLES, FMOD_EVENT_DEFAULT), FMOD_OK);
      }
    }
  }
  // One module update with that frame time.
  void Frame(float dt) {
    // The update takes its time step from this global and not from an argument. A step of 0 still
    // runs the kit's update and delivers callbacks, but moves no fade.
    Globals::dt = dt;
    m().Update(2);
  }
  static float Volume(const char* category) { return Kit::Category(category).volume; }
  static bool Paused(const char* category) { return Kit::Category(category).paused; }
  // The event's name, "" for none.
  static std::string Name(FMOD::Event* e) {
    char* name = nullptr;
    // A null event and a failed query both give an empty name, so a table can write "nothing
    // found" as "" and compare it like any other result.
    if (!e || e->getInfo(nullptr, &name, nullptr) != FMOD_OK) return "";
    return name;
  }
  // Plays an event of "SFXs" along the path (entry 0, the project's, is 0).
  FMOD::Event* PlaySFX(std::vector<int> path, int controller = -1) {
    // The path is taken by value, so the caller's copy stays unchanged. {kGroup | 1, 0} becomes
    // {0, kGroup | 1, 0} with a count of 3.
    path.insert(path.begin(), 0);
    return m().Play("SFXs", path.data(), static_cast<int>(path.size()), Heard, nullptr, controller, false);
  }
  // The full fade-in of a second, done.
  void FadedIn() {
    // Until a first fade-in the game's categories are silent, so tests that listen to volumes
    // start here. Four steps of 0.25 add up to exactly 1 in binary floating point, which is why
    // the check can ask for equality.
    m().SetMasterFade(1.0f, true, false);
    for (int i = 0; i < 4; ++i) Frame(0.25f);
    ASSERT_EQ(m().fadeFraction, 1.0f);
  }

  float savedDT = 0.0f;
};

TEST(SoundModuleRegistration, TakesPartInShutdownUpdateAndRenderStartUpOfPassTwo) {
  using ET = System::Module::EventType;
  const u32 SD = System::Module::EventBit(ET::Shutdown), UP = System::Module::EventBit(ET::Update),
            RSU = System::Module::EventBit(ET::RenderStartup);
  // The third of the four masks stands for pass 2, the pass number the other tests hand to
  // RenderStartup, Update and Shutdown. The zeros say that the module takes part in no other pass.
  const TestSupport::ModuleWant wants[] = {{"SoundModule", {0, 0, SD | UP | RSU, 0}, nullptr, 0}};
  TestSupport::ExpectRegisteredModules(wants);
  EXPECT_EQ(System::ModuleRegistrator::Find("SoundModule"), &GlobalGetSoundModule());
}

TEST_F(SoundModuleTest, StartUpMakesTheKitOverItsBlockAndShutdownGivesItBack) {
  // The console's sound setting chooses the speaker mode.
  struct Case {
    const char* setting;
    FMOD_SPEAKERMODE mode;
  } cases[] = {{"0", FMOD_SPEAKERMODE_MONO}, {"1", FMOD_SPEAKERMODE_STEREO}, {"2", FMOD_SPEAKERMODE_PROLOGIC}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.setting);
    // The setting is read during start-up, so it has to be in place before Start, and each round
    // shuts the module down to let the next one read it again.
    Platform::Settings::Set(Platform::Settings::SoundMode, c.setting);
    TestSupport::ReportCapture reports;
    Start(false);
    EXPECT_EQ(Kit::State().speakerMode, c.mode);
    EXPECT_TRUE(reports.Has("sound: the audio kit is up over 5767168 bytes, speaker mode " +
                            std::to_string(static_cast<int>(c.mode)) + ", media \"./media\""))
        << reports.text();
    m().Shutdown(2);
  }

  Start(false);
  // 5,767,168 bytes of secondary memory, 16-byte aligned, all the kit's.
  ASSERT_NE(m().soundMemory, nullptr);
  // The kit must work inside the very block the module allocated, with the same address and size.
  // That is what lets shutdown free one block and leave nothing behind.
  EXPECT_EQ(Kit::PoolBlock(), m().soundMemory);
  EXPECT_EQ(Kit::PoolSize(), 5767168u);
  EXPECT_GE(reinterpret_cast<uintptr_t>(m().soundMemory), 0x50000000u) << "MEM2";
  EXPECT_EQ(reinterpret_cast<uintptr_t>(m().soundMemory) % 16, 0u);
  const Kit::SystemState s = Kit::State();
  EXPECT_TRUE(s.initialized);
  EXPECT_EQ(s.maxChannels, 384);
  ASSERT_TRUE(s.wiiInfoGiven);
  EXPECT_EQ(s.wiiInfo.dvdreadpriority, 1);
  EXPECT_EQ(s.wiiInfo.muteremotespeakerifnosound, 1);
  EXPECT_EQ(s.wiiInfo.audiolibsinitialized, 0);
  EXPECT_EQ(s.wiiInfo.nmicrecording, 0);
  // The stream buffer is 128 KB, counted in raw file bytes and not in samples or milliseconds.
  EXPECT_EQ(s.streamBufferSize, 131072u);
  EXPECT_EQ(s.streamBufferUnit, static_cast<FMOD_TIMEUNIT>(FMOD_TIMEUNIT_RAWBYTES));
  EXPECT_TRUE(s.fileSystem);
  EXPECT_EQ(s.blockAlign, -1);
  EXPECT_STREQ(s.mediaPath, "./media");
  EXPECT_STREQ(m().mediaPath, "./media");
  for (float v : {m().masterVolumeMusic, m().masterVolumeSFX, m().masterVolumeCine, m().masterVolumeDialog})
    EXPECT_EQ(v, 1.0f);
  ASSERT_TRUE(m().registeredSoundAssetList.has_value());
  // The list of registered assets begins with one block of 1024 slots; a later test fills it past
  // that.
  EXPECT_EQ(m().registeredSoundAssetList->blockSize, 1024);
  EXPECT_EQ(m().registeredSoundAssetList->blockCount, 1);

  // The system screens' pause and resume reach the module.
  TRC::PauseSound();
  EXPECT_TRUE(Paused("master"));
  TRC::UnpauseSound();
  EXPECT_FALSE(Paused("master"));

  m().Shutdown(2);
  EXPECT_FALSE(Kit::State().exists);
  // Shutdown clears the pointers as well as freeing what they led to, so a later start-up begins
  // from null and the tests can tell the two states apart.
  EXPECT_EQ(m().soundMemory, nullptr);
  EXPECT_EQ(Kit::PoolBlock(), nullptr);
  EXPECT_EQ(zSoundModule::fmodSystem, nullptr);
}

TEST_F(SoundModuleTest, FileCallbacksReadWholeUnitsAndAnAlignedTail) {
  Start(false);
  const std::vector<unsigned char> bytes = TestSupport::PatternBytes(70);
  WriteDiscFile("media/seventy.bin", bytes);
  // The kit blocks alive before any open. Each open adds one for its record and the close gives it
  // back, so the count must end where it began.
  const int live = Kit::LiveBlocks();
  unsigned int size = 0;
  void* h = nullptr;
  void* user = nullptr;
  EXPECT_EQ(zSoundModule::myopen(nullptr, 0, &size, &h, &user), FMOD_ERR_INVALID_PARAM);
  EXPECT_EQ(zSoundModule::myopen("./media/missing.bin", 0, &size, &h, &user), FMOD_ERR_FILE_NOTFOUND);
  EXPECT_EQ(Kit::LiveBlocks(), live) << "a failed open keeps no record";
  ASSERT_EQ(zSoundModule::myopen("./media/seventy.bin", 0, &size, &h, &user), FMOD_OK);
  // The size told to the kit is the padded one: 70 bytes need three units of 32. The true length
  // still limits reading, as the next read shows.
  EXPECT_EQ(size, 96u) << "rounded up to 32 bytes";
  EXPECT_EQ(Kit::LiveBlocks(), live + 1) << "the record is the kit's memory";

  alignas(32) unsigned char buffer[160] = {};
  unsigned int read = 99;
  // Disc requests are counted from here, so the two entries looked up below are those of this one
  // read.
  const int served = Platform::DVD::ServedCount();
  // 100 bytes at 0 of a 70-byte file: 64 straight in, 6 through the scratch buffer.
  ASSERT_EQ(zSoundModule::myread(h, buffer, 100, &read, user), FMOD_OK);
  // A read cut short by the end of the file still answers OK and reports what it gave: 70 of the
  // 100 bytes asked for.
  EXPECT_EQ(read, 70u);
  EXPECT_EQ(std::memcmp(buffer, bytes.data(), 70), 0);
  ASSERT_EQ(Platform::DVD::ServedCount(), served + 2);
  Platform::DVD::ServedRequest first{}, tail{};
  ASSERT_TRUE(Platform::DVD::GetServed(served, &first));
  ASSERT_TRUE(Platform::DVD::GetServed(served + 1, &tail));
  EXPECT_EQ(first.offset, 0);
  EXPECT_EQ(first.length, 64);
  EXPECT_EQ(first.priority, 1);
  EXPECT_EQ(tail.offset, 64);
  // The last 6 bytes cost a full 32-byte request. Disc reads go in whole units, and a scratch
  // buffer keeps the surplus 26 bytes out of the caller's memory.
  EXPECT_EQ(tail.length, 32);
  // At the end.
  EXPECT_EQ(zSoundModule::myread(h, buffer, 32, &read, user), FMOD_ERR_FILE_EOF);
  EXPECT_EQ(read, 0u);
  // A buffer off the 32-byte grid.
  ASSERT_EQ(zSoundModule::myseek(h, 0, user), FMOD_OK);
  EXPECT_EQ(zSoundModule::myread(h, buffer + 1, 32, &read, user), FMOD_ERR_FILE_BAD);
  EXPECT_EQ(read, 0u);
  // Reads that fit: whole units answer OK; a read that ends with a tail
  // leaves the position right behind what it gave.
  ASSERT_EQ(zSoundModule::myseek(h, 10, user), FMOD_OK);
  // Neither the start at 10 nor the length of 40 is a multiple of 32. The position must end at 50,
  // or the next read, checked against bytes 50 to 69, would return the wrong data.
  ASSERT_EQ(zSoundModule::myread(h, buffer, 40, &read, user), FMOD_OK);
  EXPECT_EQ(read, 40u);
  EXPECT_EQ(std::memcmp(buffer, bytes.data() + 10, 40), 0);
  ASSERT_EQ(zSoundModule::myread(h, buffer, 20, &read, user), FMOD_OK);
  EXPECT_EQ(read, 20u);
  EXPECT_EQ(std::memcmp(buffer, bytes.data() + 50, 20), 0);
  ASSERT_EQ(zSoundModule::myseek(h, 0, user), FMOD_OK);
  EXPECT_EQ(zSoundModule::myread(h, buffer, 64, &read, user), FMOD_OK);
  EXPECT_EQ(read, 64u);
  // A failed disc read is a bad file.
  ASSERT_EQ(zSoundModule::myseek(h, 0, user), FMOD_OK);
  Platform::DVD::InjectReadResult(-1);
  // The buffer and position are valid here, so the error can come only from the injected disc
  // result.
  EXPECT_EQ(zSoundModule::myread(h, buffer, 64, &read, user), FMOD_ERR_FILE_BAD);

  EXPECT_EQ(zSoundModule::myread(nullptr, buffer, 32, &read, user), FMOD_ERR_INVALID_PARAM);
  EXPECT_EQ(zSoundModule::myseek(nullptr, 0, user), FMOD_ERR_INVALID_PARAM);
  EXPECT_EQ(zSoundModule::myclose(nullptr, user), FMOD_ERR_INVALID_PARAM);
  EXPECT_EQ(zSoundModule::myclose(h, user), FMOD_OK);
  EXPECT_EQ(Kit::LiveBlocks(), live);
}

TEST_F(SoundModuleTest, ProjectsLoadThroughTheModulesFileCallbacks) {
  // The projects are left unloaded, so that the one load below accounts for all the file calls
  // counted after it.
  Start(false);
  Kit::ClearCalls();
  ASSERT_EQ(es()->setMediaPath("./media/"), FMOD_OK);
  FMOD::EventProject* p = nullptr;
  ASSERT_EQ(es()->load("SFXs.fev", nullptr, &p), FMOD_OK);
  EXPECT_EQ(Kit::CountCalls(CallId::FileOpen), 1);
  EXPECT_GE(Kit::CountCalls(CallId::FileRead), 1);
  // One close for one open: the project file isn't kept open once its contents are in.
  EXPECT_EQ(Kit::CountCalls(CallId::FileClose), 1);
  EXPECT_EQ(m().GetGroupIndex("SFXs"), 0);
}

TEST_F(SoundModuleTest, AFadeOutFallsLinearlyThenStopsDialogueAndSilencesMusicAndEffects) {
  Start();
  FadedIn();
  // A master volume other than 1 shows that the fade multiplies it and doesn't replace it: at
  // fraction 0.75 the music must stand at 0.8 x 0.75 = 0.6.
  m().SetMasterVolumeMusic(0.8f);
  FMOD::Event* line = PlaySFX({kGroup | 1, 0});  // "dialog", loops
  ASSERT_EQ(Name(line), "line");
  Frame(0.0f);

  m().SetMasterFade(1.0f, false, false);
  // The request alone changes nothing audible. The fraction starts at 1 and falls with the
  // updates, by a quarter for each 0.25 s of the one-second fade.
  EXPECT_EQ(m().fadeFraction, 1.0f);
  const float fractions[] = {0.75f, 0.5f, 0.25f, 0.0f};
  for (float f : fractions) {
    SCOPED_TRACE(f);
    Frame(0.25f);
    EXPECT_EQ(m().fadeFraction, f);
    EXPECT_FLOAT_EQ(Volume("music"), 0.8f * f);
    EXPECT_FLOAT_EQ(Volume("SFX"), f);
    // At zero the dialogue is stopped and not merely turned down, so its volume is checked only
    // while the fade still runs.
    if (f > 0.0f) {
      EXPECT_FLOAT_EQ(Volume("dialog"), f);
      EXPECT_TRUE(Kit::Instance(line).playing);
    }
  }
  EXPECT_FALSE(Kit::Instance(line).playing) << "the dialogue is stopped";
  EXPECT_EQ(m().fadeCurrentTime, 0.0f);
  // The fade is over: nothing changes any more.
  m().SoundCategorySetVolume("SFX", 0.5f);
  Frame(0.25f);
  EXPECT_EQ(Volume("SFX"), 0.5f);
}

TEST_F(SoundModuleTest, FadeRequestsAtOnceForcedAndIgnored) {
  Start();
  FadedIn();
  FMOD::Event* line = PlaySFX({kGroup | 1, 0});

  // No time: silent at once, the dialogue stopped, even as a fade-in.
  m().SetMasterFade(0.0f, true, true);
  EXPECT_EQ(m().fadeFraction, 0.0f);
  EXPECT_EQ(m().fadeCurrentTime, 0.0f);
  EXPECT_EQ(m().fadeTotalTime, 1.0f);
  EXPECT_TRUE(m().isFadeIn);
  EXPECT_EQ(Volume("music"), 0.0f);
  EXPECT_EQ(Volume("SFX"), 0.0f);
  EXPECT_FALSE(Kit::Instance(line).playing);

  // A fade-in while the last request was one is ignored unless forced.
  m().SetMasterFade(2.0f, true, false);
  EXPECT_EQ(m().fadeCurrentTime, 0.0f);
  // Set by hand so that the forced request visibly starts over: the fraction must fall from 0.5
  // back to 0.
  m().fadeFraction = 0.5f;
  m().SetMasterFade(2.0f, true, true);
  EXPECT_EQ(m().fadeFraction, 0.0f) << "from silence again";
  EXPECT_EQ(m().fadeCurrentTime, 2.0f);
  EXPECT_EQ(m().fadeTotalTime, 2.0f);
  Frame(0.0f);  // the stopped dialogue's callbacks
  FMOD::Event* again = PlaySFX({kGroup | 1, 0});
  ASSERT_EQ(Name(again), "line");
  Frame(0.0f);
  EXPECT_EQ(m().fadeFraction, 0.0f);
  EXPECT_TRUE(Kit::Instance(again).playing) << "a fade-in at silence stops no dialogue";
  EXPECT_EQ(Volume("dialog"), 0.0f);
  Frame(0.5f);
  // Half a second of the two has passed: (2 - 1.5) / 2 = 0.25.
  EXPECT_EQ(m().fadeFraction, 0.25f);

  // After a fade-out a plain fade-in is taken.
  m().SetMasterFade(1.0f, false, false);
  EXPECT_EQ(m().fadeFraction, 1.0f);
  m().SetMasterFade(1.0f, true, false);
  EXPECT_EQ(m().fadeFraction, 0.0f);
  EXPECT_TRUE(m().isFadeIn);

  // The resume from a system screen: 0.1 s from silence, whatever is asked.
  m().SetUnpauseFadeIn(5.0f, 0.2f);
  EXPECT_EQ(m().fadeCurrentTime, 0.1f);
  EXPECT_EQ(m().fadeTotalTime, 0.1f);
  EXPECT_EQ(m().fadeFraction, 0.0f);
  Frame(0.05f);
  EXPECT_FLOAT_EQ(m().fadeFraction, 0.5f);
  // Only 0.05 s remain, so this step overshoots. The fraction must end at exactly 1 and not run
  // past it.
  Frame(0.06f);
  EXPECT_EQ(m().fadeFraction, 1.0f);
}

TEST_F(SoundModuleTest, GameCategoriesStaySilentUntilTheFirstFadeIn) {
  Start();
  m().SetMasterVolumeMusic(1.0f);
  m().SetMasterVolumeSFX(1.0f);
  m().SetMasterVolumeDialog(1.0f);
  m().SetMasterVolumeCine(1.0f);
  // The setters raise this flag and the next updates lower it. The categories are still scaled by
  // a fade fraction of 0, so full master volumes alone make nothing of the game audible.
  EXPECT_TRUE(m().masterVolumeChanged);
  for (int i = 0; i < 3; ++i) Frame(0.25f);
  EXPECT_FALSE(m().masterVolumeChanged) << "cleared by the update";
  for (const char* silent : {"music", "SFX", "dialog"}) EXPECT_EQ(Volume(silent), 0.0f) << silent;
  // The UI categories take their master volume without the fade, so menus can be heard before the
  // first fade-in and during a fade-out.
  for (const char* ui : {"UImusic", "UI", "UIdialog", "UIcine"}) EXPECT_EQ(Volume(ui), 1.0f) << ui;

  m().SetMasterFade(1.0f, true, false);
  Frame(0.25f);
  Frame(0.25f);
  for (const char* game : {"music", "SFX", "dialog"}) EXPECT_EQ(Volume(game), 0.5f) << game;
}

TEST_F(SoundModuleTest, MasterVolumesDuckingAndTheMenuScenesDialogue) {
  Start();
  auto scene = std::make_unique<zScene>();
  struct Case {
    const char* what;
    u32 sceneID;  // 0: no scene
    float fade;
    float dialog;
  } cases[] = {
      {"menu scene, silent fade", xUtil_MakeTag('M', 'N', 'U', 'S'), 0.0f, 0.5f},
      {"menu scene, half fade", xUtil_MakeTag('M', 'N', 'U', 'S'), 0.5f, 0.5f},
      {"game scene, half fade", xUtil_MakeTag('B', 'O', 'O', 'T'), 0.5f, 0.25f},
      {"no scene, full", 0, 1.0f, 0.5f},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    scene->sceneID = c.sceneID;
    globals.sceneCur = c.sceneID ? scene.get() : nullptr;
    // The fraction is set directly, with no update between. The volume setter applies it at once,
    // so each row needs no frame to pass.
    m().fadeFraction = c.fade;
    m().SetMasterVolumeDialog(0.5f);
    EXPECT_FLOAT_EQ(Volume("dialog"), c.dialog);
    EXPECT_FLOAT_EQ(Volume("UIdialog"), 0.5f);
  }
  globals.sceneCur = nullptr;

  // Ducking scales music and effects, not dialogue.
  m().fadeFraction = 0.5f;
  m().SetMasterVolumeMusic(0.8f);
  m().SetMasterVolumeSFX(0.4f);
  m().SetDialogDucking(0.5f);
  // Master, fade and ducking multiply: 0.8 x 0.5 x 0.5 = 0.2 for music and 0.4 x 0.5 x 0.5 = 0.1
  // for effects. The UI categories keep the bare master volumes.
  EXPECT_FLOAT_EQ(Volume("music"), 0.2f);
  EXPECT_FLOAT_EQ(Volume("SFX"), 0.1f);
  EXPECT_FLOAT_EQ(Volume("UImusic"), 0.8f);
  EXPECT_FLOAT_EQ(Volume("UI"), 0.4f);
  m().SetMasterVolumeMusic(0.6f);
  // A new master volume is combined with the ducking already in force: 0.6 x 0.5 x 0.5 = 0.15.
  // Ducking is a state of its own that volume setters don't clear.
  EXPECT_FLOAT_EQ(Volume("music"), 0.15f) << "the ducking stays";

  m().ResetMasterVolumeMusic();
  m().ResetMasterVolumeSFX();
  m().ResetMasterVolumeDialog();
  m().ResetMasterVolumeCine();
  for (float v : {m().masterVolumeMusic, m().masterVolumeSFX, m().masterVolumeDialog, m().masterVolumeCine})
    EXPECT_EQ(v, 1.0f);
  EXPECT_FLOAT_EQ(Volume("UIcine"), 1.0f);
}

TEST_F(SoundModuleTest, AMasterPauseClaimedByVideoIsLiftedOnlyByVideo) {
  Start();
  struct Step {
    enum { Pause, Unpause } call;
    bool byVideo;
    bool pausedAfter;
  };
  struct Case {
    const char* what;
    std::vector<Step> steps;
  } cases[] = {
      {"the game's pause, the game's unpause", {{Step::Pause, false, true}, {Step::Unpause, false, false}}},
      {"a video's pause outlasts the game's unpause",
       {{Step::Pause, true, true}, {Step::Unpause, false, true}, {Step::Unpause, true, false}}},
      {"a video's pause over the game's claims it",
       {{Step::Pause, false, true}, {Step::Pause, true, true}, {Step::Unpause, false, true},
        {Step::Unpause, true, false}}},
      {"a video's pause stays the video's when the game pauses too",
       {{Step::Pause, true, true}, {Step::Pause, false, true}, {Step::Unpause, false, true},
        {Step::Unpause, true, false}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // The claim is static and would carry over from the row before. With it cleared, the video's
    // unpause lifts whatever pause is left, so every row starts running.
    zSoundModule::muteByFMV = false;
    m().UnPauseMaster(true);
    for (const Step& s : c.steps) {
      if (s.call == Step::Pause)
        m().PauseMaster(s.byVideo);
      else
        m().UnPauseMaster(s.byVideo);
      EXPECT_EQ(Paused("master"), s.pausedAfter);
    }
  }

  // A system screen: paused, then resumed with a short fade from silence and
  // the resume flag for six frames.
  FadedIn();
  TRC::PauseSound();
  EXPECT_TRUE(Paused("master"));
  TRC::UnpauseSound();
  EXPECT_FALSE(Paused("master"));
  EXPECT_TRUE(globals.unpauseFromSystem);
  EXPECT_EQ(m().fadeTotalTime, 0.1f);
  EXPECT_EQ(m().fadeFraction, 0.0f);
  for (const char* c : {"music", "dialog", "SFX"}) EXPECT_EQ(Volume(c), 0.0f) << c;
  // The flag outlasts five updates and falls in the sixth. The steps are tiny, 0.006 s in total
  // against a fade of 0.1 s, so the end of the fade can't be what clears it.
  for (int frame = 1; frame <= 5; ++frame) {
    Frame(0.001f);
    EXPECT_TRUE(globals.unpauseFromSystem) << frame;
  }
  Frame(0.001f);
  EXPECT_FALSE(globals.unpauseFromSystem);
}

TEST_F(SoundModuleTest, CategoriesByNameAndTheirGroupCalls) {
  Start();
  EXPECT_EQ(m().SoundCategoryGetCategory("nothing"), nullptr);
  m().SoundCategorySetVolume("nothing", 0.5f);  // left alone
  m().SoundCategorySetVolume("UI", 0.5f);
  // This both pauses the game's categories and sets their volume to 0. They stood at full volume
  // after Start, so the zeros checked below come from this call.
  m().SoundCategoryPauseUnpauseAllExceptUI(true);
  for (const char* c : {"music", "dialog", "SFX"}) {
    EXPECT_EQ(Volume(c), 0.0f) << c;
    EXPECT_TRUE(Paused(c)) << c;
  }
  for (const char* ui : {"UImusic", "UI", "UIdialog", "UIcine"}) EXPECT_FALSE(Paused(ui)) << ui;
  EXPECT_EQ(Volume("UI"), 0.5f);
  m().SoundCategoryPauseUnpauseAllExceptUI(false);
  for (const char* c : {"music", "dialog", "SFX"}) {
    EXPECT_EQ(Volume(c), 0.0f) << "volumes come back with the next fade or volume change";
    EXPECT_FALSE(Paused(c)) << c;
  }
  // Muting is a third state beside pause and volume: ending the level sets it on the game's
  // categories, starting one clears it, and the UI is left out again.
  m().EndOfLevelMuteSound();
  for (const char* c : {"music", "dialog", "SFX"}) EXPECT_TRUE(Kit::Category(c).mute) << c;
  EXPECT_FALSE(Kit::Category("UI").mute);
  m().StartOfLevelUnmuteSound();
  for (const char* c : {"music", "dialog", "SFX"}) EXPECT_FALSE(Kit::Category(c).mute) << c;

  FMOD::Event* step = PlaySFX({2});  // "footsteps", under "SFX"
  m().SoundCategoryStopAllEvents("SFX");
  EXPECT_FALSE(Kit::Instance(step).playing);
}

// A cinematic stopped (skipped) in one of the five special scenes stops its
// sound at once and leaves the categories its start paused as they are;
// elsewhere the sound goes on until the reset and "music" and "dialog" come
// back, unless the cinematic let everything update and paused nothing.
TEST_F(SoundModuleTest, ACinematicSkippedInASpecialSceneStopsItsSoundAtOnceAndLeavesTheCategories) {
  Start();
  struct Case {
    const char* name;
    u32 scene;
    u32 type;
    bool soundStopped, categoriesPaused;
  } cases[] = {
      {"other scene", 0x4C563031, Vuva::eUpdatable_None, false, false},
      {"other scene, all updated", 0x4C563031, Vuva::eUpdatable_All, false, true},
      // Last: stopping at once frees the event's data as well.
      {"special scene", 0x4B443252, Vuva::eUpdatable_None, true, true},  // "KD2R"
  };
  auto scene = std::make_unique<zScene>();
  zScene* before = globals.sceneCur;
  int path[] = {0, kGroup | 0, 2};  // "alt"
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    scene->sceneID = c.scene;
    globals.sceneCur = scene.get();
    TestSupport::CinematicStandIn stand(c.type);
    zCinematic* cinematic = stand.get();
    std::strcpy(cinematic->assetSound.rootGroupName, "SFXs");
    cinematic->assetSound.indicesTree = path;
    cinematic->assetSound.indicesCount = 3;
    for (const char* cat : {"music", "dialog"}) m().SoundCategorySetPause(cat, true);  // as its start left them
    cinematic->assetSound.Play();
    FMOD::Event* e = cinematic->assetSound.event;
    ASSERT_NE(e, nullptr);
    cinematic->Stop();
    // The event may already have been stopped here, in the special scene only; in the other rows
    // it plays on until Reset.
    EXPECT_EQ(!Kit::Instance(e).playing, c.soundStopped);
    for (const char* cat : {"music", "dialog"}) EXPECT_EQ(Paused(cat), c.categoriesPaused) << cat;
    cinematic->Reset();
    EXPECT_FALSE(Kit::Instance(e).playing) << "the reset stops it in any case";
    // The rows that leave the categories paused would otherwise pass that state on to the next
    // round.
    for (const char* cat : {"music", "dialog"}) m().SoundCategorySetPause(cat, false);
    // A frame with no time lets the kit finish with the stopped event before the next round plays
    // it.
    Frame(0.0f);
  }
  globals.sceneCur = before;
}

// A cinematic's sound that plays but never becomes audible is waited for,
// stopped and started again, at most ten times; then the video plays without
// sound sync, so the cinematic still ends. A sound audible at once starts the
// video with sync.
TEST_F(SoundModuleTest, ACinematicSoundThatStaysInaudibleIsRestartedTenTimesThenTheVideoPlaysWithoutSync) {
  Start();
  // "beep", of two playbacks: a restart comes in the frame of the stop, while
  // the stopped one is still being let go.
  int path[] = {0, 0};
  for (const bool audible : {false, true}) {
    SCOPED_TRACE(audible ? "audible" : "inaudible");
    TestSupport::CinematicStandIn stand;
    zCinematic* c = stand.get();
    std::strcpy(c->assetSound.rootGroupName, "SFXs");
    c->assetSound.indicesTree = path;
    c->assetSound.indicesCount = 2;
    Kit::ClearCalls();
    // Its start, as "Play" leaves it.
    c->assetSound.Play();
    ASSERT_NE(c->assetSound.event, nullptr);
    // The wait is entered by hand with full counters, as a real start would leave it: a number of
    // tries, and a number of frames to wait in each of them.
    c->status = zCinematic::eStatus_Started_WaitingOnSound;
    c->tryNumber = zCinematic::kSoundTries;
    c->soundLoadingWaitCounter = zCinematic::kSoundWaitFrames;
    // Each state query answers nothing active: playing, not audible.
    if (!audible) Kit::InjectResult(CallId::EventGetState, FMOD_OK, 1000);
    int frames = 0;
    // The limit of 1000 frames only keeps a cinematic that never gives up from hanging the test.
    while (c->status == zCinematic::eStatus_Started_WaitingOnSound && frames < 1000) {
      c->Timestep(1.0f / 60);
      Frame(1.0f / 60);
      ++frames;
    }
    // A count of 0 takes back whatever injected answers are left, so later queries tell the real
    // state again.
    Kit::InjectResult(CallId::EventGetState, FMOD_OK, 0);
    if (audible) {
      EXPECT_EQ(c->status, zCinematic::eStatus_Started_Playing);
      EXPECT_EQ(frames, 1);
      EXPECT_EQ(Kit::CountCalls(CallId::EventStart), 1);
    } else {
      EXPECT_EQ(c->status, zCinematic::eStatus_Started_PlayingNoSound);
      EXPECT_EQ(c->inaudibleRestarts, zCinematic::kInaudibleRestarts);
      // The first start plus one for each restart; with ten restarts that makes 11.
      EXPECT_EQ(Kit::CountCalls(CallId::EventStart), 1 + zCinematic::kInaudibleRestarts);
      // Each try waits its frames, then one more stops it and starts the next.
      EXPECT_EQ(frames, (zCinematic::kInaudibleRestarts + 1) * (zCinematic::kSoundWaitFrames + 1));
      EXPECT_FALSE(Kit::Instance(c->assetSound.event).playing) << "the last sound is stopped";
    }
    c->Reset();
    // The cinematic may leave these two paused, and the second round must start from the same
    // state as the first.
    for (const char* cat : {"music", "dialog"}) m().SoundCategorySetPause(cat, false);  // as the reset after a skip
    Frame(0.0f);
  }
}

// Disc errors need the console-requirements layer and its error screen.
class SoundDiscErrorTest : public SoundModuleTest {
 protected:
  void SetUp() override {
    SoundModuleTest::SetUp();
    // The base set-up comes first, because the watch is given the path of a file on the disc that
    // it prepares.
    watch.Start(DiscPath("boot.ini"));
  }
  void TearDown() override {
    // Stopped before the base tear-down takes away the disc it was started on.
    watch.Stop();
    SoundModuleTest::TearDown();
  }
  TestSupport::DiscErrorWatch watch;
  // The counter is static in the watch. This reference lets the tests read and reset it under a
  // short name.
  int& retraces = TestSupport::DiscErrorWatch::retraces;
};

TEST_F(SoundDiscErrorTest, KitCodesOfAnUnreadableDiscShowTheDiscErrorScreen) {
  struct Case {
    // The first four codes concern reading a file and bring up the screen, even end of file and
    // file not found. The others leave it away although the drive is empty in every row, so the
    // code alone decides.
    FMOD_RESULT code;
    bool screen;
  } cases[] = {{FMOD_ERR_FILE_BAD, true},      {FMOD_ERR_FILE_COULDNOTSEEK, true}, {FMOD_ERR_FILE_EOF, true},
               {FMOD_ERR_FILE_NOTFOUND, true}, {FMOD_OK, false},                   {FMOD_ERR_FILE_UNWANTED, false},
               {FMOD_ERR_MEMORY, false},       {FMOD_ERR_EVENT_NOTFOUND, false},   {FMOD_ERR_UNINITIALIZED, false}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.code);
    retraces = 0;
    Platform::DVD::SetDriveState(DVD_STATE_NO_DISK);
    zSoundModule::CheckDirtyDisc(c.code);
    // Three counted frames or more mean that the screen was shown; the exact number isn't part of
    // the check.
    EXPECT_EQ(retraces >= 3, c.screen) << retraces << " frames of the error screen";
    Platform::DVD::SetDriveState(DVD_STATE_END);
    // The screen turns the console's volume down. It is restored here so that each row starts from
    // the same volume.
    TRC::RestorePreviousMasterVolume();
  }

  // A category lookup that meets one shows the screen and finds nothing.
  Start();
  retraces = 0;
  Platform::DVD::SetDriveState(DVD_STATE_NO_DISK);
  Kit::InjectResult(CallId::EventSystemGetCategory, FMOD_ERR_FILE_NOTFOUND);
  m().SoundCategorySetVolume("music", 0.5f);
  EXPECT_GE(retraces, 3);
  // The lookup gave no category, so the 0.5 was never applied and the volume stays at its initial
  // 1.
  EXPECT_EQ(Volume("music"), 1.0f);
}

TEST_F(SoundDiscErrorTest, AfterTheScreenTheMasterStaysPausedWhileAStreamStarves) {
  Start();
  zSoundAsset asset;
  asset.event = PlaySFX({0});
  ASSERT_NE(asset.event, nullptr);
  // The module looks for starving streams among the registered assets. An event that is merely
  // playing, without its asset in the list, wouldn't hold the pause.
  m().RegisterSoundAsset(&asset);
  Kit::SetStarving(asset.event, true);

  Platform::DVD::SetDriveState(DVD_STATE_NO_DISK);
  zSoundModule::CheckDirtyDisc(FMOD_ERR_FILE_BAD);  // the screen mutes the console's volume
  ASSERT_GE(retraces, 3);
  // The pause is decided in the update after the screen and not in the disc check itself, and each
  // further update looks again.
  Frame(0.001f);
  EXPECT_TRUE(Paused("master")) << "paused while the stream starves";
  Frame(0.001f);
  EXPECT_TRUE(Paused("master"));
  Kit::SetStarving(asset.event, false);
  // The first update that finds no starving stream lifts the pause; the one after it must not
  // bring it back.
  Frame(0.001f);
  EXPECT_FALSE(Paused("master"));
  Frame(0.001f);
  EXPECT_FALSE(Paused("master"));
  // The list holds plain pointers and this asset lives on the stack, so it has to leave the list
  // before the test returns.
  m().UnregisterSoundAsset(&asset);
}

TEST_F(SoundModuleTest, EventsAreFoundByIndexPathAndByNameInAGroup) {
  Start();
  struct Case {
    const char* what;
    // The last entry decides what is looked up. If it's a group, the name is tried in it, then the
    // alternative, then "default"; if it's an event index, the names aren't needed.
    std::vector<int> path;  // after the project's entry
    const char* eventName;
    const char* altName;
    const char* found;  // "" for none
  } cases[] = {
      {"an event of the top group", {0}, nullptr, nullptr, "beep"},
      {"another", {1}, nullptr, nullptr, "hum"},
      {"an event of a sub-group", {kGroup | 1, 0}, nullptr, nullptr, "line"},
      {"a path ending in a group plays its \"default\"", {kGroup | 0}, nullptr, nullptr, "default"},
      {"the name asked for", {kGroup | 0}, "click", "alt", "click"},
      {"the alternative when the name is not there", {kGroup | 0}, "missing", "alt", "alt"},
      {"\"default\" when neither is", {kGroup | 0}, "missing", "missing too", "default"},
      {"a group two deep", {kGroup | 0, kGroup | 0}, nullptr, nullptr, "default"},
      {"flag bits are cleared", {0x20000 | 0x10000 | 1}, nullptr, nullptr, "hum"},
      {"an event loses bit 0x01000000", {0x01000000 | 2}, nullptr, nullptr, "step"},
      {"a group entry with the music bit", {kGroup | kMusicBit | 1, 0}, nullptr, nullptr, "line"},
      {"no such event", {7}, nullptr, nullptr, ""},
      {"no such group", {kGroup | 5}, nullptr, nullptr, ""},
      {"a group without a \"default\"", {kGroup | 1}, nullptr, nullptr, ""},
      {"only the project's entry", {}, nullptr, nullptr, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    std::vector<int> path = c.path;
    path.insert(path.begin(), 0);
    FMOD::Event* e = m().GetEvent("SFXs", path.data(), static_cast<int>(path.size()), nullptr, false, c.eventName,
                                  c.altName);
    EXPECT_EQ(Name(e), c.found);
    if (e) {
      FMOD_EVENT_STATE s = 0;
      e->getState(&s);
      // A playable lookup must return an instance and not the shared description, which can be
      // queried but not played.
      EXPECT_FALSE(s & FMOD_EVENT_STATE_INFOONLY) << "a playable instance";
    }
  }
  const int path[] = {0, 0};
  EXPECT_EQ(m().GetEvent("NOPEs", path, 2, nullptr, false, nullptr, nullptr), nullptr);

  // Information only: the description, at the initial position.
  FMOD_VECTOR at{4, 5, 6};
  FMOD::Event* info = m().GetEvent("SFXs", path, 2, &at, true, nullptr, nullptr);
  ASSERT_NE(info, nullptr);
  FMOD_EVENT_STATE s = 0;
  info->getState(&s);
  EXPECT_TRUE(s & FMOD_EVENT_STATE_INFOONLY);
  FMOD_VECTOR pos{};
  info->get3DAttributes(&pos, nullptr, nullptr);
  EXPECT_EQ(pos.y, 5.0f);
  // The same pointer as the lookup before: an info-only request gives the shared description back,
  // and neither the callback nor a start is involved.
  EXPECT_EQ(m().Play("SFXs", path, 2, Heard, nullptr, -1, true), info) << "an info-only play starts nothing";
  EXPECT_FALSE(Kit::Instance(info).playing);
}

TEST_F(SoundModuleTest, PlayStartsWithTheCallbackAndRoutesToARemoteFromMinusOneToThree) {
  Start();
  struct Case {
    int controller;
    int speakers;
    // Whether the speaker property is written at all. An event's speakers read -1 by default, so
    // the controllers -1 and 4 end with the same value and only the recorded call tells them
    // apart.
    bool set;
  } cases[] = {{-1, -1, true}, {0, 0, true}, {3, 3, true}, {4, -1, false}, {-2, -1, false}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.controller);
    Kit::ClearCalls();
    gHeard.clear();
    FMOD::Event* e = PlaySFX({kGroup | 0, 1}, c.controller);  // "click"
    ASSERT_EQ(Name(e), "click");
    EXPECT_TRUE(Kit::Instance(e).playing);
    EXPECT_EQ(Kit::Instance(e).speakers, c.speakers);
    const std::vector<Kit::Call> sets = Kit::CallsOf(CallId::EventSetPropertyByIndex);
    ASSERT_EQ(sets.size(), c.set ? 1u : 0u);
    if (c.set) {
      EXPECT_EQ(sets[0].arg, FMOD_EVENTPROPERTY_WII_CONTROLLERSPEAKERS);
      EXPECT_EQ(sets[0].value, static_cast<float>(c.controller));
    }
    Frame(0.0f);
    // One event start, then the start of its sound definition, in that order. The list was emptied
    // above, so nothing from the row before is mixed in.
    EXPECT_EQ(gHeard, (std::vector<int>{FMOD_EVENT_CALLBACKTYPE_EVENTSTARTED, FMOD_EVENT_CALLBACKTYPE_SOUNDDEF_START}));
    // Stopping and updating once lets the instance go, so that the next round can play the same
    // event again.
    m().Stop(e);
    Frame(0.0f);
  }

  // The asset form plays the asset's path with its callback.
  int path[] = {0, kGroup | 0, 2};
  zSoundAsset asset;
  std::strcpy(asset.rootGroupName, "SFXs");
  asset.indicesTree = path;
  asset.indicesCount = 3;
  asset.userCallback = Heard;
  FMOD::Event* alt = m().Play(&asset, -1, false);
  EXPECT_EQ(Name(alt), "alt");
  m().Pause(alt);
  FMOD_BOOL paused = 0;
  alt->getPaused(&paused);
  EXPECT_TRUE(paused);
  // An empty root name marks an asset that can't be played yet; the call answers null without a
  // lookup, even though the path is still filled in.
  asset.rootGroupName[0] = '\0';  // not fixed up: nothing to play yet
  EXPECT_EQ(m().Play(&asset, -1, false), nullptr);
}

TEST_F(SoundModuleTest, WithNoMusicTheMusicProjectIsNeverFound) {
  Start();
  // The first entry is 1 because "MUSCs" was loaded second. The music bit on the other entry is
  // cleared in the lookup.
  const int theme[] = {1, kMusicBit | 0};
  FMOD::Event* e = m().Play("MUSCs", theme, 2, nullptr, nullptr, -1, false);
  EXPECT_EQ(Name(e), "theme");
  m().Stop(e);
  globals.NoMusic = true;
  EXPECT_EQ(m().Play("MUSCs", theme, 2, nullptr, nullptr, -1, false), nullptr);
  // Even the info-only lookup fails, so code that merely asks about a music event must cope with
  // null as well.
  EXPECT_EQ(m().GetEvent("MUSCs", theme, 2, nullptr, true, nullptr, nullptr), nullptr);
  EXPECT_EQ(Name(PlaySFX({0})), "beep") << "other projects play";

  // With effects off as well the kit is not updated.
  const int updates = Kit::State().eventSystemUpdates;
  Frame(0.01f);
  EXPECT_EQ(Kit::State().eventSystemUpdates, updates + 1);
  globals.NoSoundFX = true;
  Frame(0.01f);
  // The update is left out only when music and effects are both off; with music alone off, the
  // frame before still counted one.
  EXPECT_EQ(Kit::State().eventSystemUpdates, updates + 1);
  // The system's count has to match the event system's, so the two are always updated, or skipped,
  // together.
  EXPECT_EQ(Kit::State().systemUpdates, updates + 1);
}

// The fly-through cameras play no music of their own, so a music event of
// the game starts unpaused like any other.
TEST_F(SoundModuleTest, MusicEventsPlayOnBesideAFlyThrough) {
  Start();
  ASSERT_FALSE(CameraFlyHasMusic());
  // The same event with and without the music bit, since the bit must make no difference to the
  // pause.
  for (int entry : {kMusicBit | 0, 0}) {
    const int path[] = {1, entry};
    FMOD::Event* e = m().Play("MUSCs", path, 2, nullptr, nullptr, -1, false);
    ASSERT_NE(e, nullptr);
    // Starts at 1, so a query that wrote nothing would fail the check below.
    FMOD_BOOL paused = 1;
    e->getPaused(&paused);
    EXPECT_EQ(paused, 0) << entry;
    EXPECT_TRUE(Kit::Instance(e).playing);
    m().Stop(e);
    Frame(0.0f);
  }
}

TEST_F(SoundModuleTest, ProjectsByNameAndTheirData) {
  Start();
  EXPECT_EQ(m().GetGroupIndex("SFXs"), 0);
  EXPECT_EQ(m().GetGroupIndex("MUSCs"), 1);
  // An unknown name gives 0, the same answer as for the first project, so a caller can't use the
  // index to find out whether a project is loaded.
  EXPECT_EQ(m().GetGroupIndex("NOPEs"), 0) << "not loaded";

  FMOD::Event* beep = PlaySFX({0});
  FMOD::EventGroup* top = nullptr;
  // The group is reached through one of its events. It's the project's top group, and its
  // sub-group 0 is the one that holds "click" at index 1.
  ASSERT_EQ(beep->getParentGroup(&top), FMOD_OK);
  FMOD::EventGroup* menu = nullptr;
  EXPECT_EQ(m().GetGroupByIndex(top, 0, true, &menu), FMOD_OK);
  FMOD::Event* click = nullptr;
  EXPECT_EQ(m().GetEventByIndex(menu, 1, FMOD_EVENT_INFOONLY, &click), FMOD_OK);
  EXPECT_EQ(Name(click), "click");
  EXPECT_EQ(m().GetEventByIndex(menu, 9, FMOD_EVENT_INFOONLY, &click), FMOD_ERR_INVALID_PARAM);
  EXPECT_EQ(m().GetGroupByIndex(nullptr, 0, true, &menu), FMOD_ERR_INVALID_PARAM);

  // Every group of every project lets its data go; what played stops.
  m().FreeEventDataForAllProject();
  EXPECT_FALSE(Kit::Instance(beep).playing);
  FMOD_EVENT_STATE s = 0;
  ASSERT_EQ(top->getState(&s), FMOD_OK);
  EXPECT_EQ(s, FMOD_EVENT_STATE_NEEDSTOLOAD);
  EXPECT_EQ(PlaySFX({0}), nullptr) << "no data, and the lookup does not load it";

  m().FreeGroupData("SFXs");
  EXPECT_EQ(Kit::State().projects, 1);
  // With "SFXs" gone, "MUSCs" moves from index 1 to 0. A stored index is therefore good only until
  // a project is freed.
  EXPECT_EQ(m().GetGroupIndex("MUSCs"), 0);
  m().FreeGroupData("NOPEs");  // nothing to free
  EXPECT_EQ(Kit::State().projects, 1);
}

// A sound asset that counts the frames it was asked to follow its emitter.
class CountingAsset : public zSoundAsset {
 public:
  void Update3DPosition() override { ++updates; }
  int updates = 0;
};

TEST_F(SoundModuleTest, RegisteredAssetsStayPackedAndGrowByBlocks) {
  Start();
  std::vector<std::unique_ptr<CountingAsset>> assets;
  // One asset more than a block holds, so that the last registration needs a second block.
  for (int i = 0; i < 1025; ++i) assets.push_back(std::make_unique<CountingAsset>());
  CountingAsset& a = *assets[0];
  CountingAsset& b = *assets[1];
  CountingAsset& c = *assets[2];
  for (CountingAsset* x : {&a, &b, &c}) m().RegisterSoundAsset(x);
  EXPECT_EQ(m().GetRegisteredSize(), 3);
  EXPECT_EQ(c.registeredIndex, 2);
  m().RegisterSoundAsset(&a);
  EXPECT_EQ(m().GetRegisteredSize(), 3) << "once only";

  m().UnregisterSoundAsset(&a);
  EXPECT_EQ(a.registeredIndex, -1);
  // Removal moves the last entry into the free slot and corrects its stored index: "c" goes from 2
  // to 0 while "b" stays at 1. The order of registration isn't kept.
  EXPECT_EQ(m().GetRegisteredSoundAsset(0), &c) << "the last one fills the gap";
  EXPECT_EQ(c.registeredIndex, 0);
  EXPECT_EQ(b.registeredIndex, 1);
  // The index of -1 marks an asset outside the list, which makes a second removal harmless.
  m().UnregisterSoundAsset(&a);
  EXPECT_EQ(m().GetRegisteredSize(), 2);
  EXPECT_EQ(m().GetRegisteredSoundAsset(2), nullptr);

  // Assets with an event follow their emitters every frame.
  b.event = PlaySFX({1});
  Frame(0.01f);
  Frame(0.01f);
  EXPECT_EQ(b.updates, 2);
  EXPECT_EQ(c.updates, 0) << "no event";
  EXPECT_FALSE(zSoundAsset_IsStarving());
  Kit::SetStarving(b.event, true);
  EXPECT_TRUE(zSoundAsset_IsStarving());

  // Past 1024 entries a second block; back at 1024 it goes again.
  for (int i = 3; i < 1025; ++i) m().RegisterSoundAsset(assets[i].get());
  EXPECT_EQ(m().GetRegisteredSize(), 1024);
  EXPECT_EQ(m().registeredSoundAssetList->blockCount, 1);
  m().RegisterSoundAsset(&a);
  EXPECT_EQ(m().registeredSoundAssetList->blockCount, 2);
  m().UnregisterSoundAsset(&b);
  EXPECT_EQ(m().GetRegisteredSize(), 1024);
  EXPECT_EQ(m().registeredSoundAssetList->blockCount, 1);
  // "b" has index -1 after its removal, so slot 1 is read. "a" was last, at 1024, and now sits
  // there.
  EXPECT_EQ(m().GetRegisteredSoundAsset(b.registeredIndex == -1 ? 1 : 0), &a) << "the last one moved into b's slot";
  m().ClearRegisteredList();
  EXPECT_EQ(m().GetRegisteredSize(), 0);
  // Clearing keeps one block, the same state as after start-up.
  EXPECT_EQ(m().registeredSoundAssetList->blockCount, 1);
}

TEST_F(SoundModuleTest, TheViewportCamerasAreTheListeners) {
  Start();
  const int savedCount = zViewportNS::splitscreenCount;
  zViewportNS::splitscreenCount = 2;
  for (int i = 0; i < 2; ++i) {
    zCam* cam = zViewportGetCamera(i);
    cam->mat.pos = {10.0f * (i + 1), 2.0f, 3.0f};
    cam->mat.at = {0.0f, 0.0f, 1.0f};
    cam->mat.up = {0.0f, 1.0f, 0.0f};
  }
  zSoundAsset_Update3DListener();
  EXPECT_EQ(globals.sound3DListenerCount, 2u);
  EXPECT_EQ(Kit::State().listeners, 2);
  for (int i = 0; i < 2; ++i) {
    SCOPED_TRACE(i);
    // The velocity starts at 1 so that the zero found below must have come from the module.
    FMOD_VECTOR pos{}, vel{1, 1, 1}, fwd{}, up{};
    ASSERT_EQ(zSoundModule::fmodSystem->get3DListenerAttributes(i, &pos, &vel, &fwd, &up), FMOD_OK);
    EXPECT_EQ(pos.x, 10.0f * (i + 1));
    EXPECT_EQ(vel.x, 0.0f);
    EXPECT_EQ(fwd.z, 1.0f);
    EXPECT_EQ(up.y, -1.0f) << "the up row negated";
    EXPECT_EQ(globals.sound3DListenerPosition[i].x, 10.0f * (i + 1));
  }
  // Only as many positions are written as there are viewports; the third keeps the zero from the
  // fixture's set-up.
  EXPECT_EQ(globals.sound3DListenerPosition[2].x, 0.0f);

  // Scene set-up goes back to one listener; the menu scene publishes nothing.
  m().SceneSetup();
  EXPECT_EQ(Kit::State().listeners, 1);
  auto menu = std::make_unique<zScene>();
  menu->sceneID = xUtil_MakeTag('M', 'N', 'U', 'S');
  globals.sceneCur = menu.get();
  // A position unlike the published one: if the menu scene did publish, the 10 expected below
  // would turn into 99.
  zViewportGetCamera(0)->mat.pos = {99.0f, 0.0f, 0.0f};
  zSoundAsset_Update3DListener();
  EXPECT_EQ(Kit::State().listeners, 1);
  EXPECT_EQ(globals.sound3DListenerPosition[0].x, 10.0f);
  globals.sceneCur = nullptr;
  // The fixture doesn't restore the viewport count or the cameras, so the test does it itself.
  zViewportNS::splitscreenCount = savedCount;
  for (int i = 0; i < 2; ++i) zViewportGetCamera(i)->mat = {};
}

TEST_F(SoundModuleTest, AForcedExitShutsTheModuleDownInItsNextUpdate) {
  Start();
  CountingAsset asset;
  m().RegisterSoundAsset(&asset);
  // A value other than the reset value of 1, or the refused reset further down couldn't be seen.
  m().SetMasterVolumeSFX(0.5f);
  System::gSysForceExit = true;
  Kit::ClearCalls();

  // Nothing reaches the kit any more.
  const int path[] = {0, 0};
  EXPECT_EQ(m().GetEvent("SFXs", path, 2, nullptr, false, nullptr, nullptr), nullptr);
  EXPECT_EQ(m().Play("SFXs", path, 2, nullptr, nullptr, -1, false), nullptr);
  EXPECT_EQ(m().Play(&asset, -1, false), nullptr);
  FMOD::Event* e = nullptr;
  FMOD::EventGroup* g = nullptr;
  // The asset's address serves only as a group pointer that isn't null. The exit has to be noticed
  // before the pointer is used, and the answer differs from the invalid-parameter one for a null
  // group.
  EXPECT_EQ(m().GetEventByIndex(reinterpret_cast<FMOD::EventGroup*>(&asset), 0, 2, &e), FMOD_ERR_UNINITIALIZED);
  EXPECT_EQ(m().GetGroupByIndex(reinterpret_cast<FMOD::EventGroup*>(&asset), 0, true, &g), FMOD_ERR_UNINITIALIZED);
  // -1 here, unlike the 0 given for an unknown name while the module runs.
  EXPECT_EQ(m().GetGroupIndex("SFXs"), -1);
  EXPECT_EQ(m().SoundCategoryGetCategory("music"), nullptr);
  m().SoundCategorySetPause("master", true);
  m().SetMasterFade(0.0f, false, true);
  m().FreeEventDataForAllProject();
  m().ResetMasterVolumeSFX();
  EXPECT_EQ(m().masterVolumeSFX, 0.5f) << "not reset while force-exiting";
  // None of the calls above reached the kit, though it still exists: it is released by the next
  // update and not when the flag is set.
  EXPECT_TRUE(Kit::Calls().empty());
  EXPECT_TRUE(Kit::State().exists);

  TestSupport::ReportCapture reports;
  Frame(0.01f);
  // The two flags form a handshake: the game asks with gSysForceExit, the module answers here once
  // its memory is free, and ShutdownCB below lets the game leave.
  EXPECT_TRUE(System::gSoundReadyToExit);
  EXPECT_FALSE(Kit::State().exists) << "released in the update";
  EXPECT_EQ(m().soundMemory, nullptr);
  EXPECT_EQ(Kit::PoolBlock(), nullptr);
  EXPECT_TRUE(reports.Has("sound: the audio kit is shut down for the exit\n"));
  EXPECT_TRUE(ShutdownCB()) << "the game may now leave";

  // From now on the module only clears the registered list.
  Kit::ClearCalls();
  Frame(0.01f);
  EXPECT_TRUE(Kit::Calls().empty());
  // The update leaves the old entry alone. It goes with the next registration, which empties the
  // list and doesn't add the new asset either.
  EXPECT_EQ(m().GetRegisteredSize(), 1);
  CountingAsset other;
  m().RegisterSoundAsset(&other);
  EXPECT_EQ(m().GetRegisteredSize(), 0);
  EXPECT_EQ(other.registeredIndex, -1);
  EXPECT_FALSE(zSoundAsset_IsStarving());
}

TEST_F(SoundModuleTest, TheSceneStepsAndTheFramesCallsReachTheModule) {
  Start();
  // The module is reached through registered steps and services from here on, so the state
  // switches below must have their effect without a direct call to it.
  zSoundRegisterServices();
  zGameRegisterSteps();

  // The game's pause pauses the game's categories; leaving it unpauses
  // them with a short fade-in, and mutes the master while a portal is
  // pending.
  zGameStateReset();
  zGameStateSwitch(Vuva::eState_Game_Playing);
  // The odd length of 3 s serves as a marker: it must survive the pause and be replaced by the 0.1
  // s of the resume.
  m().SetMasterFade(3.0f, false, false);
  zGameStateSwitch(Vuva::eState_Pause_Pause);
  EXPECT_TRUE(Paused("music"));
  EXPECT_FALSE(Paused("master")) << "the UI keeps sounding";
  EXPECT_EQ(m().fadeTotalTime, 3.0f);
  zGameStateSwitch(Vuva::eState_Game_Playing);
  EXPECT_FALSE(Paused("music"));
  EXPECT_EQ(m().fadeTotalTime, 0.1f);
  EXPECT_TRUE(m().isFadeIn);
  EXPECT_FALSE(Kit::Category("master").mute);
  {
    zScene scene;
    std::strcpy(scene.pendingPortal.manualPortal, "jorv/levels/lv02");
    globals.sceneCur = &scene;
    zGameStateSwitch(Vuva::eState_Pause_Pause);
    zGameStateSwitch(Vuva::eState_Game_Playing);
    EXPECT_TRUE(Kit::Category("master").mute);
    // The scene ends with this block, so the global pointer has to be cleared first. The mute is
    // lifted by hand because no level start follows here.
    globals.sceneCur = nullptr;
    m().SoundCategorySetMute("master", false);
  }
  zGameStateReset();

  // The level start: "SFX" silent, "master" unmuted, a forced fade-in of a second.
  m().SoundCategorySetVolume("SFX", 0.7f);
  zSoundLevelStart();
  EXPECT_EQ(Volume("SFX"), 0.0f);
  EXPECT_FALSE(Kit::Category("master").mute);
  EXPECT_TRUE(m().isFadeIn);
  EXPECT_EQ(m().fadeCurrentTime, 1.0f);
  EXPECT_EQ(m().fadeFraction, 0.0f);

  // The scene's master unpause is the game's, not a video's.
  m().PauseMaster(false);
  m().UnPauseMaster(false);
  EXPECT_FALSE(Paused("master"));
  // Claimed by a video, the same unpause that worked a moment ago must now leave the master
  // paused.
  m().PauseMaster(true);
  m().UnPauseMaster(false);
  EXPECT_TRUE(Paused("master"));
  m().UnPauseMaster(true);

  m().EndOfLevelMuteSound();
  m().StartOfLevelUnmuteSound();  // the scene set-up's
  EXPECT_FALSE(Kit::Category("dialog").mute);
  // Three listeners beforehand make the return to one visible.
  ASSERT_EQ(zSoundModule::fmodSystem->set3DNumListeners(3), FMOD_OK);
  m().SceneSetup();
  EXPECT_EQ(Kit::State().listeners, 1);
  const int savedCount = zViewportNS::splitscreenCount;
  zViewportNS::splitscreenCount = 1;
  zViewportGetCamera(0)->mat.pos = {7.0f, 0.0f, 0.0f};
  zSoundAsset_Update3DListener();  // the scene update's
  EXPECT_EQ(globals.sound3DListenerPosition[0].x, 7.0f);
  zViewportGetCamera(0)->mat = {};
  zViewportNS::splitscreenCount = savedCount;

  // The hooks registered above are global and would otherwise still be called in later tests.
  zFrameClearHooks();
  zSceneClearHooks();
}

}  // namespace
