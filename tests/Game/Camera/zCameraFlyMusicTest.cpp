// A fly-through with music: the path waits for the music and starts when
// the audio kit reports the music's sound definition starting; stopping it
// stops the music and gives the sound effects back.
#include "Game/Camera/zCameraFly.h"

#include "Core/x/xEvent.h"
#include "Core/x/xMemMgr.h"
#include "Core/x/xstransvc.h"
#include "Engine/System/Globals.h"
#include "Engine/System/StartupConfig.h"
#include "Engine/System/Time.h"
#include "Engine/TRC/DiscError.h"
#include "Engine/World/Assets/CinematicAsset.h"
#include "Game/App/zGlobals.h"
#include "Game/Camera/zCam.h"
#include "Game/Scene/zSceneHooks.h"
#include "Game/App/zFrameHooks.h"
#include "Game/Scene/zViewport.h"
#include "Game/Sound/zSoundModule.h"
#include "Game/UI/zUI.h"
#include "Platform/DVD/DVD.h"
#include "Platform/FMOD/FMODHost.h"
#include "Platform/OS/OS.h"
#include "Platform/OS/OSHost.h"
#include "tests/Support/DiscFixture.h"
#include "tests/Support/EntityTestSupport.h"
#include "tests/Support/ScriptedObjects.h"
#include "tests/Support/SoundFixtures.h"
#include "tests/Support/SoundTestSupport.h"
#include "tools/SchemaWriter.h"

#include <gtest/gtest.h>

#include <vector>

namespace camera_fly_music_test {

namespace Kit = Platform::AudioKit;

// Plays a fly-through whose music comes from a sound project that the fixture writes to its disc
// and loads. Path and Fly serialise a camera path and a fly-through, and Add activates each and
// keeps its handle for TearDown. The path has to be made first, because Fly runs the scene set-up
// at once and the test expects the link to the path right after it. The clock moves in fixed
// steps, one for each call of Frame, so the test can look at the state between the play event and
// the start of the path.
class FlyMusicTest : public TestSupport::DiscFixture {
 protected:
  void SetUp() override {
    DiscFixture::SetUp();
    DVDInit();
    System::LoadDefaultStartupConfig();
    TRC::ResetDiscErrorStateForTests();
    Kit::Reset();
    sound().ResetForTests();
    // Frame overwrites this global, so the old value is kept for TearDown to put back.
    savedDT = Globals::dt;
    // One clock step is a sixtieth of a second in timer ticks, the same length as the dt that
    // Frame sets.
    Platform::UseFixedStepClock(OS_TIMER_CLOCK / 60, 0);
    System::TimePrivate::Setup(OS_BUS_CLOCK);
    xSTSetLocalizationCode("EN_US");
    Tools::SoundProjectRecipe r;
    r.name = "MUSCs";
    const int g = r.AddGroup("music");
    // The music lasts four seconds and is no one-shot, while the test runs two frames, about 0.03
    // s. A stop that the test sees can't be the music running out.
    r.AddEvent({.name = "theme", .group = g, .oneShot = false, .maxPlaybacks = 2, .lengthMs = 4000});
    WriteDiscFile("media/MUSCs.fev", TestSupport::SoundProjectFile(r));
    sound().RenderStartup(2);
    FMOD::EventProject* p = TestSupport::LoadSoundProject("MUSCs.fev");
    // A fatal failure here leaves SetUp at once; gtest then skips the test body but still runs
    // TearDown.
    ASSERT_NE(p, nullptr);
    FMOD::EventGroup* group = nullptr;
    ASSERT_EQ(p->getGroupByIndex(0, true, &group), FMOD_OK);
    group->loadEventData(FMOD_EVENT_RESOURCE_STREAMS_AND_SAMPLES, FMOD_EVENT_DEFAULT);
    xMemInit();
    zViewportResetForTests();
    zCameraRegisterServices();
    zViewportGetCamera(0)->viewportIndex = 0;
    zViewportGetCamera(0)->SceneEnter(nullptr);
    // Empties the seen table, so no play from an earlier test counts.
    zCameraFly_SceneInit();
  }
  void TearDown() override {
    // Entities go first, while the viewports, hooks and sound module are still up.
    for (World::EntityHandleBase* h : active)
      if (h->Active()) h->Deactivate(Util::Referrer());
    active.clear();
    zViewportGetCamera(0)->SceneExit();
    zViewportResetForTests();
    // A test that fails midway can leave a fly-through running, and the global would then point at
    // an entity that is gone.
    globals.runningCameraFly = nullptr;
    zSceneClearHooks();
    zFrameClearHooks();
    sound().ResetForTests();
    Kit::Reset();
    Globals::dt = savedDT;
    TRC::ResetDiscErrorStateForTests();
    Platform::UseRealClock();
    DiscFixture::TearDown();
  }
  static zSoundModule& sound() { return GlobalGetSoundModule(); }
  // The clock is moved before the sound module updates, so the update works with the new time. The
  // start of the sound definition reaches the fly-through during this call.
  void Frame() {
    Globals::dt = 1.0f / 60;
    Platform::AdvanceClock();
    sound().Update(2);
  }
  World::EntityHandleBase* Add(u64 uid, unsigned tid, const std::vector<u8>& blob) {
    World::EntityHandleBase* h = world.Add(uid, tid, blob);
    h->Activate(Util::Referrer());
    active.push_back(h);
    return h;
  }
  World::CameraFlyBlobEntity* Path(u64 uid) {
    Tools::SchemaWriter w(World::kCameraFlyAssetRecord);
    auto root = w.Root();
    // At one key a second the two keys span a second, so the path can't reach its end within the
    // test.
    root.Set("fps", 1.0);
    TestSupport::RecordBytes k;
    for (int i = 0; i < 2; ++i) {
      // A key is eight floats, four bytes and five more floats, 56 bytes in all. The two keys
      // differ only in the fifth float, 0 and then 1.
      k.F32(0).F32(0).F32(0).F32(1).F32(static_cast<float>(i)).F32(2).F32(0).F32(0.8f);
      k.U8(0).U8(0).U8(0).U8(0).F32(0).F32(0).F32(0).F32(0).F32(0);
    }
    root.FollowData("keys", k.bytes);
    return static_cast<World::CameraFlyBlobEntity*>(Add(uid, Util::RTTID_CameraFlyBlob, w.Finish())->GetEntity());
  }
  // A fly-through over path whose music is the project's event 0 of group 0.
  zCameraFly* Fly(u64 uid, u64 path) {
    Tools::SchemaWriter w(Vuva::kFlythroughRecord);
    auto root = w.Root();
    TestSupport::WriteBase(root.Embed("base"), uid, Util::g_rttidDataTable[zCameraFly::kRTTID].wmlType, 1);
    root.SetU64("Flythrough_asset", path);
    auto source = root.Embed("source");
    source.PointText("sourceString", "MUSCs.fdp");
    source.PointData("indices", Tools::BigEndianWords({2, 0, 0}));
    TestSupport::WriteLinks(w, root.Embed("EventLinksNew"), {});
    auto* fly = static_cast<zCameraFly*>(Add(uid, zCameraFly::kRTTID, w.Finish())->GetEntity());
    // No scene is loaded here, so the set-up phase is run by hand; it fills in ngFly.
    zSceneRunTypeHook(eSceneTypePhase_SceneSetup, zCameraFly::kRTTID, fly, fly->GetHandle());
    return fly;
  }

  float savedDT = 0.0f;
  TestSupport::EntityWorld world;
  std::vector<World::EntityHandleBase*> active;
  // As a member it is in place before SetUp runs, and so before any path blob is activated.
  TestSupport::ScopedFix flyFix{Util::RTTID_CameraFlyBlob, &Schema::FixRoutine<World::kCameraFlyAssetRecord>};
};

TEST_F(FlyMusicTest, ThePathStartsWithTheMusicsSoundDefinition) {
  World::CameraFlyBlobEntity* path = Path(0x30);
  zCameraFly* fly = Fly(0x31, 0x30);
  ASSERT_NE(fly, nullptr);
  ASSERT_EQ(fly->ngFly, path);
  zEntEvent(fly, kEventFlyPlay);
  ASSERT_TRUE(fly->soundEvent.IsPlaying()) << "the music plays";
  EXPECT_FALSE(path->playing) << "the path waits for the music";
  // While it waits, the fly-through already holds back UI input but does not yet count as the
  // running one.
  EXPECT_EQ(globals.runningCameraFly, nullptr);
  EXPECT_FALSE(zUI::bAllowInput);
  Frame();
  EXPECT_TRUE(path->playing) << "started at the sound definition's start";
  EXPECT_EQ(globals.runningCameraFly, fly);

  zEntEvent(fly, eEvent_Stop);
  EXPECT_FALSE(path->playing);
  EXPECT_EQ(globals.runningCameraFly, nullptr);
  // The path and the running pointer are cleared within the stop event itself; the music is
  // checked only after another sound update.
  Frame();
  EXPECT_FALSE(fly->soundEvent.IsPlaying()) << "the music stopped with the path";
}

}  // namespace camera_fly_music_test
