// A scene whose pack holds a one-liner written by the tools: music plays,
// the ambient reverb fades from one preset to another over a second, and
// half way through the line is said. Frame after frame the audio stand-in's
// log shows the reverb set while it fades, and music and effects ducked by
// 6 dB while the line sounds and brought back after it.
#include "Game/Scene/zSceneUpdate.h"
#include "Game/Sound/ReverbManager.h"
#include "Game/Sound/zOneLiner.h"
#include "Platform/FMOD/FMODHost.h"
#include "tests/Game/App/FrameTestSupport.h"
#include "tests/Support/EntityTestSupport.h"
#include "tests/Support/SoundTestSupport.h"
#include "tools/PackWriter.h"
#include "tools/SchemaWriter.h"

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

namespace one_liner_over_music_demo_test {
namespace {

namespace Kit = Platform::AudioKit;
using Kit::CallId;

constexpr u64 kLine = 0xA100;
constexpr float kDt = 1.0f / 60.0f;
constexpr float kFull = 0.8f;  // the music's and effects' master volume

FMOD_REVERB_PROPERTIES Preset(int room) {
  FMOD_REVERB_PROPERTIES p{};
  p.Room = room;
  p.DecayTime = 1.0f;
  return p;
}

// What the stand-in was told in one frame.
struct FrameLog {
  int reverbSets = 0;
  int room = 0;  // the last one set
  float music = -1.0f, effects = -1.0f;
};

class OneLinerOverMusicDemoTest : public FrameTest::FrameFixture {
 protected:
  void SetUp() override {
    FrameFixture::SetUp();
    Tools::SoundProjectRecipe r;
    r.name = "SFXs";
    const int music = r.AddCategory("music");
    r.AddCategory("SFX");
    const int g = r.AddGroup("scene");
    r.AddEvent({.name = "say", .group = g, .maxPlaybacks = 2, .lengthMs = 1500});  // 2-D, once
    r.AddEvent({.name = "theme", .group = g, .category = music, .oneShot = false, .lengthMs = 4000});
    r.presets = {{"hall", Preset(-1000)}, {"cave", Preset(-3000)}};
    sound.Start(r);
  }
  void TearDown() override {
    zOneLinerSystem::Reset();
    sound.Stop();
    FrameFixture::TearDown();
  }
  // The line as the tools write it: a 2-D simple line of priority 1.
  World::EntityHandleBase* LineHandle() {
    Tools::SchemaWriter w(Vuva::kOneLinerRecord);
    auto root = w.Root();
    TestSupport::WriteBase(root.Embed("base"), kLine, Tools::TypeHash("Timer"), 1);
    root.Set("Priority", 1).Set("OneLinerType.type", Vuva::eOneLinerType_Simple);
    TestSupport::WriteSoundSource(root.Embed("OneLinerType.SimpleOneLiner.SoundSource"), {0, 0});
    return Insert(kLine, Tools::TypeHash("Timer"), w.Finish());
  }
  // One frame of the game: the scene's update, then the kit's.
  FrameLog Frame() {
    Kit::ClearCalls();
    Globals::dt = kDt;
    Platform::AdvanceClock();
    zSceneUpdate(kDt);
    GlobalGetSoundModule().Update(2);
    FrameLog f;
    for (const Kit::Call& c : Kit::CallsOf(CallId::EventSystemSetReverbProperties)) {
      ++f.reverbSets;
      f.room = c.arg;
    }
    f.music = Kit::Category("music").volume;
    f.effects = Kit::Category("SFX").volume;
    return f;
  }

  // One-liners have no row of their own: the test lends them one.
  TestSupport::ScopedFix lineFix{Util::RTTID_Timer, &Schema::FixRoutine<Vuva::kOneLinerRecord>};
  TestSupport::ScopedCreate lineCreate{Util::RTTID_Timer, &Vuva::zOneLinerAsset::Create};
  TestSupport::SoundStage sound;
};

TEST_F(OneLinerOverMusicDemoTest, TheLineDucksTheMusicWhileTheReverbFades) {
  StartScene({LineHandle()});
  zSceneSetup();  // the presets read, a fade to off begun
  auto* line = dynamic_cast<zOneLiner*>(zSceneFindObject(kLine));
  ASSERT_NE(line, nullptr) << "the line is loaded with the scene";
  zSoundModule& m = GlobalGetSoundModule();
  m.fadeFraction = 1.0f;  // no level fade
  m.SetMasterVolumeMusic(kFull);
  m.SetMasterVolumeSFX(kFull);
  const int theme[] = {0, 1};
  ASSERT_NE(m.Play("SFXs", theme, 2, nullptr, nullptr, -2, false), nullptr);
  for (int i = 0; i < 40; ++i) Frame();  // the scene's own fade to off ends

  ReverbManager::Instance().FadeAmbientTo(1, 1.0f);
  std::vector<FrameLog> frames;
  for (int i = 0; i < 30; ++i) frames.push_back(Frame());
  zEntEvent(line, zOneLiner::kEventPlayOneLiner);
  for (int i = 0; i < 210; ++i) frames.push_back(Frame());

  // The reverb: set in each of the fade's 60 frames, moving to the cave
  // (a 61st may set the cave again: sixtieths do not add up to one exactly).
  const float sixDb = std::pow(10.0f, -6.0f / 20.0f);
  for (int i = 0; i < 60; ++i) {
    SCOPED_TRACE(i);
    EXPECT_EQ(frames[i].reverbSets, 1);
    if (i > 0) {
      EXPECT_GT(frames[i].room, frames[i - 1].room) << "from off (-10000) towards -3000";
    }
  }
  EXPECT_EQ(frames[59].room, -3000);
  for (int i = 61; i < 240; ++i) EXPECT_EQ(frames[i].reverbSets, 0) << "the fade is over: " << i;

  // The music and effects: full before the line, ducked within 0.25 s of
  // it, held while it sounds (1.5 s), back within a second after it.
  EXPECT_NEAR(frames[29].music, kFull, 1e-4f);
  EXPECT_NEAR(frames[29].effects, kFull, 1e-4f);
  EXPECT_LT(frames[31].music, kFull) << "ducking starts";
  for (int i = 46; i < 120; ++i) {
    SCOPED_TRACE(i);
    EXPECT_NEAR(frames[i].music, kFull * sixDb, 1e-3f);
    EXPECT_NEAR(frames[i].effects, kFull * sixDb, 1e-3f);
  }
  int restored = -1;
  for (int i = 120; i < static_cast<int>(frames.size()) && restored < 0; ++i)
    if (std::fabs(frames[i].music - kFull) < 1e-4f) restored = i;
  ASSERT_GT(restored, 0) << "the music comes back";
  EXPECT_NEAR(restored - 121, 60, 3) << "in one second after the line's last frame";
  for (int i = 121; i < restored; ++i) EXPECT_LT(frames[i].music, frames[i + 1].music + 1e-6f) << i;
  EXPECT_NEAR(frames.back().effects, kFull, 1e-4f);
  EXPECT_TRUE(line->hasPlayedAtLeastOnce);
}

}  // namespace
}  // namespace one_liner_over_music_demo_test
