// The ambient reverb's presets and fades, and the drain of the physics-sound
// table, over the audio stand-in.
#include "Game/Sound/ReverbManager.h"
#include "Game/Sound/zSoundSourcesPhysics.h"

#include "Platform/FMOD/FMODHost.h"
#include "tests/Support/ReportCapture.h"
#include "tests/Support/SoundFixtures.h"
#include "tests/Support/SoundTestSupport.h"

#include <gtest/gtest.h>

#include <cstring>

namespace reverb_physics_test {
namespace {

namespace Kit = Platform::AudioKit;
using Kit::CallId;

// Compares the bytes, not the values: 0.0f and -0.0f would differ, so two presets match when their
// fields were carried over bit for bit.
bool Same(const FMOD_REVERB_PROPERTIES& a, const FMOD_REVERB_PROPERTIES& b) {
  return std::memcmp(&a, &b, sizeof a) == 0;
}

// These tests drive a manager of their own by hand, not the one behind Instance(), so a fade moves
// on just when a test calls Update.
class ReverbTest : public TestSupport::SoundFixture {
 protected:
  void SetUp() override {
    SoundFixture::SetUp();
    // The project has to be running before Init, which reads its presets from the kit.
    StartWithProject(TestSupport::SampleSoundProject());  // presets "hall" and "cave"
    reverb.Init();
  }
  // Updates until the fade ends.
  void FadeOut() {
    // m_timeFadeTotalInv is one over the fade's length and 0 while no fade runs, so it serves as
    // the end mark. The cap of 100 half-second updates covers 50 s and keeps a fade that never
    // ends from hanging the test.
    for (int i = 0; i < 100 && reverb.m_timeFadeTotalInv != 0.0f; ++i) reverb.Update(0.5f);
  }
  ReverbManager reverb;
};

TEST_F(ReverbTest, InitReadsThePresetsAndAPresetPastThemFadesToOff) {
  ASSERT_EQ(reverb.m_iReverbPropertiesLoaded, 2u);
  EXPECT_EQ(reverb.m_reverbProperties[0].Room, -1000);
  EXPECT_EQ(reverb.m_reverbProperties[1].Room, -200);
  EXPECT_TRUE(Same(reverb.m_reverbPropertiesAmbient, ReverbManager::REVERB_PROPERTIES_OFF));

  reverb.FadeAmbientTo(0, 1.0f);
  FadeOut();
  ASSERT_TRUE(Same(reverb.m_reverbPropertiesAmbient, reverb.m_reverbProperties[0]));
  // Two presets are loaded, so the valid indices are 0 and 1. An index past them is no error: it
  // selects off as the target, and the fade still takes its time, with 1 / 2 s = 0.5 kept as the
  // inverse.
  reverb.FadeAmbientTo(3, 2.0f);
  EXPECT_FLOAT_EQ(reverb.m_timeFadeRemaining, 2.0f);
  EXPECT_FLOAT_EQ(reverb.m_timeFadeTotalInv, 0.5f);
  EXPECT_TRUE(Same(reverb.m_reverbPropertiesAmbientFadeTo, ReverbManager::REVERB_PROPERTIES_OFF))
      << "preset 3 of 2: off";
  FadeOut();
  EXPECT_TRUE(Same(Kit::State().reverb, ReverbManager::REVERB_PROPERTIES_OFF));

  // A kit that answers an error at once leaves no presets.
  Kit::InjectResult(CallId::EventSystemGetReverbPresetByIndex, FMOD_ERR_INVALID_PARAM);
  // A second Init counts afresh: the two presets read in SetUp no longer count once the kit
  // refuses the first index.
  reverb.Init();
  EXPECT_EQ(reverb.m_iReverbPropertiesLoaded, 0u);
}

TEST_F(ReverbTest, ThePresetInForceStartsNoFadeAndSendsNothing) {
  reverb.FadeAmbientTo(1, 1.0f);
  FadeOut();
  Kit::ClearCalls();
  reverb.FadeAmbientTo(1, 2.0f);
  EXPECT_EQ(reverb.m_timeFadeTotalInv, 0.0f);
  EXPECT_EQ(reverb.m_timeFadeRemaining, 0.0f);
  // The first fade began at off, so finding preset 1 here shows that the starting point was
  // brought up to the ambient although no fade was begun.
  EXPECT_TRUE(Same(reverb.m_reverbPropertiesAmbientFadeFrom, reverb.m_reverbProperties[1]));
  // Four half seconds make up the 2 s asked for, so a fade begun by mistake would have sent its
  // steps by now.
  for (int i = 0; i < 4; ++i) reverb.Update(0.5f);
  EXPECT_EQ(Kit::CountCalls(CallId::EventSystemSetReverbProperties), 0);
}

TEST_F(ReverbTest, ATwoSecondFadeAppliesQuarterStepsAndClampsAtItsEnd) {
  // Off (Room -10000, DecayTime 1) to "hall" (Room -1000, DecayTime 2.5).
  reverb.FadeAmbientTo(0, 2.0f);
  struct Step {
    int room;
    float decay;
  };
  // Each update covers 0.5 / 2.0 = a quarter of the way. Room spans 9000, so the first step gives
  // -10000 + 2250 = -7750; DecayTime spans 1.5, so it gives 1 + 0.375 = 1.375.
  const Step steps[] = {{-7750, 1.375f}, {-5500, 1.75f}, {-3250, 2.125f}, {-1000, 2.5f}};
  for (const Step& s : steps) {
    Kit::ClearCalls();
    reverb.Update(0.5f);
    EXPECT_EQ(Kit::CountCalls(CallId::EventSystemSetReverbProperties), 1);
    EXPECT_EQ(Kit::State().reverb.Room, s.room);
    EXPECT_FLOAT_EQ(Kit::State().reverb.DecayTime, s.decay);
  }
  // Halves are exact in binary, so four of them bring the remaining time to exactly 0 and the
  // comparison needs no tolerance.
  EXPECT_EQ(reverb.m_timeFadeRemaining, 0.0f);
  EXPECT_EQ(reverb.m_timeFadeTotalInv, 0.0f);
  EXPECT_TRUE(Same(reverb.m_reverbPropertiesAmbient, reverb.m_reverbProperties[0]));
  Kit::ClearCalls();
  reverb.Update(0.5f);
  EXPECT_EQ(Kit::CountCalls(CallId::EventSystemSetReverbProperties), 0) << "the fade is over";
}

TEST_F(ReverbTest, AFadeOfNoTimeAppliesItsTargetAtOnce) {
  for (float seconds : {0.0f, -1.0f}) {
    SCOPED_TRACE(seconds);
    // The target must differ from the preset in force, or the call would be ignored. The first
    // pass starts from off and takes preset 0; the second finds preset 0 in force and takes preset
    // 1.
    const u32 index = Same(reverb.m_reverbPropertiesAmbient, reverb.m_reverbProperties[0]) ? 1 : 0;
    reverb.FadeAmbientTo(index, seconds);
    EXPECT_EQ(reverb.m_timeFadeTotalInv, 0.0f);
    EXPECT_TRUE(Same(reverb.m_reverbPropertiesAmbient, reverb.m_reverbProperties[index]));
    // No Update has run: FadeAmbientTo itself sent the preset to the kit.
    EXPECT_TRUE(Same(Kit::State().reverb, reverb.m_reverbProperties[index]));
  }
}

TEST_F(ReverbTest, AFadeReportsItsTargetAsItStartsAndItsRoomWhenItIsDone) {
  struct Case {
    u32 index;
    float seconds;
    const char* start;
    const char* done;  // nullptr: no fade runs
  };
  // The order of the rows matters, because they share one manager and each starts from what the
  // row before left in force. The second row is silent only because the first ended on preset 0.
  const Case cases[] = {{0, 1.0f, "Reverb: to preset 0 over 1.00 s\n", "Reverb: fade done, room -1000 mB\n"},
                        {0, 1.0f, nullptr, nullptr},  // already in force
                        {1, 0.0f, "Reverb: to preset 1 over 0.00 s\n", nullptr},
                        {5, 1.5f, "Reverb: off over 1.50 s\n", "Reverb: fade done, room -10000 mB\n"}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.index);
    TestSupport::ReportCapture reports;
    reverb.FadeAmbientTo(c.index, c.seconds);
    EXPECT_EQ(reports.text(), c.start ? c.start : "");
    // Drops the start report, so that the next check sees just what the updates add.
    reports.text().clear();
    FadeOut();
    // One update beyond the end, which would show a done report given twice.
    reverb.Update(0.5f);
    EXPECT_EQ(reports.text(), c.done ? c.done : "") << "once, as the fade ends";
  }
}

TEST(ReverbBlendTest, IntegerFieldsTruncateFloatFieldsBlendTheRestComeFromTheTarget) {
  FMOD_REVERB_PROPERTIES from = ReverbManager::REVERB_PROPERTIES_OFF, to{};
  to.Instance = 2;
  to.Environment = 7;
  to.Flags = 0x1;
  to.DecayTime = 3.0f;
  struct Case {
    float t;
    int room;
    float decay;
  };
  // Room runs from -10000 to 0, so t = 0.3333 gives -10000 + 3333 = -6667, and DecayTime gives 1 +
  // 2 * 0.3333 = 1.6666. Instance, Environment and Flags hold the target's values at every t
  // tried, not a share of them.
  for (const Case& c : {Case{0.5f, -5000, 2.0f}, Case{0.3333f, -6667, 1.6666f}, Case{1.0f, 0, 3.0f}}) {
    SCOPED_TRACE(c.t);
    FMOD_REVERB_PROPERTIES out{};
    ReverbManager::InterpolateProperties(out, from, to, c.t);
    EXPECT_EQ(out.Room, c.room);
    EXPECT_EQ(out.RoomHF, c.room);
    EXPECT_NEAR(out.DecayTime, c.decay, 1e-4f);
    EXPECT_EQ(out.Instance, 2);
    EXPECT_EQ(out.Environment, 7);
    EXPECT_EQ(out.Flags, 0x1u);
  }
}

// --- Physics sounds ---------------------------------------------------------------------------

class PhysicsSoundsTest : public TestSupport::SoundFixture {
 protected:
  void SetUp() override {
    SoundFixture::SetUp();
    Tools::SoundProjectRecipe r;
    r.name = "SFXs";
    // A loop does not end by itself after its 400 ms, so when a test later finds it silent, it was
    // stopped.
    r.AddEvent({.name = "loop", .group = r.AddGroup("phys"), .oneShot = false, .maxPlaybacks = 8, .lengthMs = 400});
    StartWithProject(r);
    zSoundSourcesPhysics::InitMemory();
    for (u64 i = 0; i < 3; ++i) owners[i].Init(record, 100 + i);
  }
  void TearDown() override {
    // The table is static and its entries point at this fixture's owners, so it is emptied before
    // they are destroyed and while the sound still runs.
    zSoundSourcesPhysics::DeInitInstances();
    SoundFixture::TearDown();
  }
  // An owner's active entry with loops playing under the timers (0: none).
  void Activate(int owner, float scrape, float roll) {
    // ms_activeSoundsLast is the number of entries in use, so the new one goes right behind the
    // packed ones. Entry and owner refer to each other, through m_source and m_activeSoundIndex,
    // and both links must be set.
    const int i = zSoundSourcesPhysics::ms_activeSoundsLast++;
    zSoundSourcesPhysics::ActiveSound& a = zSoundSourcesPhysics::ms_activeSounds[i];
    a = {};
    a.m_source = &owners[owner];
    owners[owner].m_activeSoundIndex = i;
    const xVec3 at{};
    if (scrape > 0.0f) a.m_scrapeEvent.Play(owners[owner].m_owner, hum, &at);
    if (roll > 0.0f) a.m_rollEvent.Play(owners[owner].m_owner, hum, &at);
    a.m_scrapeTimer = scrape;
    a.m_rollTimer = roll;
  }
  zSoundSourcesPhysics::ActiveSound& At(int i) { return zSoundSourcesPhysics::ms_activeSounds[i]; }

  Vuva::SoundSourcesPhysics record{};
  zSoundSourcesPhysics owners[3];
  TestSupport::Source hum{"SFXs.fdp", {0, 0}};  // a loop, 8 at once
};

TEST_F(PhysicsSoundsTest, TimersStopTheirSoundsAndSpentEntriesLeaveThePackedTable) {
  EXPECT_EQ(owners[1].m_owner, 101u);
  EXPECT_EQ(owners[1].m_activeSoundIndex, -1);
  Activate(0, 0.5f, 0.0f);
  Activate(1, 2.0f, 0.3f);
  Activate(2, 0.0f, 0.2f);
  // Copied before the update, because entries change slots or leave the table; the copies still
  // tell whether those sounds play.
  zSoundEvent scrape1 = At(1).m_scrapeEvent, roll1 = At(1).m_rollEvent, scrape0 = At(0).m_scrapeEvent;
  zSoundSourcesPhysics::UpdatePhysicsSounds(0.6f);
  // Entry 0 spent; entry 2 moved into slot 0 and was spent too; entry 1 moved
  // there and ran down once.
  ASSERT_EQ(zSoundSourcesPhysics::ms_activeSoundsLast, 1);
  EXPECT_EQ(At(0).m_source, &owners[1]);
  EXPECT_EQ(owners[1].m_activeSoundIndex, 0);
  EXPECT_EQ(owners[0].m_activeSoundIndex, -1);
  EXPECT_EQ(owners[2].m_activeSoundIndex, -1);
  // 2.0 - 0.6 = 1.4: the entry was counted down once, although it changed slots during the pass. A
  // second count would leave 0.8.
  EXPECT_NEAR(At(0).m_scrapeTimer, 1.4f, 1e-5f);
  Frame();
  EXPECT_FALSE(scrape0.IsPlaying());
  EXPECT_FALSE(roll1.IsPlaying()) << "its roll timer ran out";
  EXPECT_TRUE(scrape1.IsPlaying());
  // Brings the last timer to 0, which already counts as run out.
  zSoundSourcesPhysics::UpdatePhysicsSounds(1.4f);
  EXPECT_EQ(zSoundSourcesPhysics::ms_activeSoundsLast, 0);
  EXPECT_EQ(owners[1].m_activeSoundIndex, -1);
}

TEST_F(PhysicsSoundsTest, CleanUpAndSceneExitStopAndForget) {
  Activate(0, 5.0f, 5.0f);
  Activate(1, 5.0f, 0.0f);
  Activate(2, 0.0f, 5.0f);
  // The 5 s timers never run here, so what stops these sounds is CleanUp or DeInitInstances, not a
  // timer.
  zSoundEvent scrape0 = At(0).m_scrapeEvent;
  owners[0].CleanUp();
  EXPECT_EQ(owners[0].m_activeSoundIndex, -1);
  ASSERT_EQ(zSoundSourcesPhysics::ms_activeSoundsLast, 2);
  EXPECT_EQ(At(0).m_source, &owners[2]) << "the last entry fills the slot";
  EXPECT_EQ(owners[2].m_activeSoundIndex, 0);
  owners[0].CleanUp();  // no entry: nothing
  EXPECT_EQ(zSoundSourcesPhysics::ms_activeSoundsLast, 2);
  // Slot 0 now belongs to owner 2, so this is the roll sound that moved in with its entry.
  zSoundEvent roll2 = At(0).m_rollEvent;
  zSoundSourcesPhysics::DeInitInstances();
  EXPECT_EQ(zSoundSourcesPhysics::ms_activeSoundsLast, 0);
  EXPECT_EQ(owners[1].m_activeSoundIndex, -1);
  EXPECT_EQ(owners[2].m_activeSoundIndex, -1);
  Frame();
  EXPECT_FALSE(scrape0.IsPlaying());
  EXPECT_FALSE(roll2.IsPlaying());
  zSoundSourcesPhysics::InitMemory();
  EXPECT_EQ(zSoundSourcesPhysics::ms_activeSoundsLast, 0);
}

}  // namespace
}  // namespace reverb_physics_test
