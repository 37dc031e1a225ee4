// The sound objects of animation states as the game registers them at
// start-up: a state entered plays its multi-instance sounds for its owner
// where the owner is, and a later state stops, restarts or keys them off;
// heard through the audio stand-in. The owner's voice-over lines go through
// the same sound objects and follow it the same way.
#include "Core/x/xAnimFX.h"
#include "Core/x/xAnimPlay.h"
#include "Core/x/xAnimTable.h"
#include "Game/Scene/zSceneHooks.h"
#include "Game/Sound/zSoundBank.h"
#include "Game/Sound/zSoundFX.h"
#include "Game/Sound/zSoundModule.h"
#include "Game/Sound/zVOQueue.h"
#include "Platform/FMOD/FMODHost.h"
#include "tests/Support/AnimTestSupport.h"
#include "tests/Support/SoundTestSupport.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

namespace anim_state_sounds_test {
namespace {

namespace Kit = Platform::AudioKit;

constexpr u64 kHum = 0x500, kChime = 0x501, kLine = 0x502, kNotASound = 0x600, kAbsent = 0x999;

// "ANIMs": "hum" loops in 1000 ms passes, 3-D; "chime" plays once for 300 ms;
// "line", a 3-D voice-over line of 4 s.
Tools::SoundProjectRecipe AnimSounds() {
  Tools::SoundProjectRecipe r;
  r.name = "ANIMs";
  const int g = r.AddGroup("anim");
  r.AddEvent({.name = "hum", .group = g, .threeD = true, .oneShot = false, .maxPlaybacks = 4, .lengthMs = 1000,
              .maxDistance = 50.0f});
  r.AddEvent({.name = "chime", .group = g, .maxPlaybacks = 4, .lengthMs = 300});
  r.AddEvent({.name = "line", .group = g, .threeD = true, .maxPlaybacks = 4, .lengthMs = 4000, .maxDistance = 50.0f});
  return r;
}

class AnimStateSoundsTest : public TestSupport::EntWorld {
 protected:
  void SetUp() override {
    EntWorld::SetUp();
    sound.Start(AnimSounds());
    hum = TestSupport::PlaceMultipleSound(*this, kHum, {0, 0}, "ANIMs.fdp");
    chime = TestSupport::PlaceMultipleSound(*this, kChime, {0, 1}, "ANIMs.fdp");
    line = TestSupport::PlaceMultipleSound(*this, kLine, {0, 2}, "ANIMs.fdp");
    ASSERT_NE(hum, nullptr);
    ASSERT_NE(chime, nullptr);
    ASSERT_NE(line, nullptr);
    Probe(kNotASound);
    zSoundAsset_Fix();
    zSoundRegisterServices();  // as the game's start-up does
    table = xAnimTableNew("Talk", 0, nullptr, nullptr);
    State(table, "Idle", kAnimStateEndLoop, RampFile("I", 0, 1));
    talk = State(table, "Talk", kAnimStateEndLoop, RampFile("T", 0, 1));
    after = State(table, "After", kAnimStateEndLoop, RampFile("A", 0, 1));
    Kit::ClearCalls();
  }
  void TearDown() override {
    for (xAnimPlay* p : plays) xAnimPoolFree(p);
    xAnimSetSoundObjects(nullptr);
    zSceneClearHooks();
    for (zSoundFXMultiple* s : {hum, chime, line})
      if (s) s->SceneExit();  // their events stop while the sound stage still runs
    sound.Stop();
    EntWorld::TearDown();
  }
  // An entity standing at a place (its sound position).
  TestSupport::TestEnt* Owner(u64 uid, const xVec3& at) {
    TestSupport::TestEnt* e = Ent(uid, 4);
    e->GetMat()->pos = at;
    return e;
  }
  // A player of the table for the owner, in its first state.
  xAnimPlay* Player(xBase* owner) {
    plays.push_back(xAnimPoolAlloc(&players, owner, table, nullptr));
    return plays.back();
  }
  void Enter(xAnimPlay* play, const char* from, const char* to) {
    xAnimPlayStartTransition(
        play, xAnimTableNewTransition(table, from, to, nullptr, nullptr, nullptr, 0, 0, 0, 0, 0, 0, 0, nullptr));
  }
  static void Slot(xAnimState* s, int slot, u64 uid, u8 event) {
    s->SoundFXMultipleUID[slot] = uid;
    s->SoundFXMultipleEvent[slot] = event;
  }
  // The stand-in's starts, stops and key-offs by event name since the last
  // look, joined by ", ".
  static std::string Heard() {
    std::string out;
    for (const Kit::Call& c : Kit::Calls()) {
      const char* what = c.id == Kit::CallId::EventStart        ? "start "
                         : c.id == Kit::CallId::EventStop       ? "stop "
                         : c.id == Kit::CallId::ParameterKeyOff ? "keyoff "
                                                                : nullptr;
      if (what && c.result == FMOD_OK) out += (out.empty() ? "" : ", ") + (what + std::string(c.name));
    }
    Kit::ClearCalls();
    return out;
  }
  static void Frame() {
    Platform::AdvanceClock();
    GlobalGetSoundModule().Update(2);
  }
  // The event's 3-D position, "x y z".
  static std::string EventPosition(FMOD::Event* event) {
    FMOD_VECTOR p{-1, -1, -1};
    EXPECT_EQ(event->get3DAttributes(&p, nullptr, nullptr), FMOD_OK);
    char text[64];
    std::snprintf(text, sizeof text, "%g %g %g", p.x, p.y, p.z);
    return text;
  }

  TestSupport::SoundStage sound;
  zSoundFXMultiple* hum = nullptr;
  zSoundFXMultiple* chime = nullptr;
  zSoundFXMultiple* line = nullptr;
  xAnimTable* table = nullptr;
  xAnimState* talk = nullptr;
  xAnimState* after = nullptr;
  std::vector<xAnimPlay*> plays;
};

TEST_F(AnimStateSoundsTest, AStateEnteredPlaysItsSoundObjectsForItsOwnerWhereTheOwnerIs) {
  Slot(talk, 0, kHum, eSendEvent_Play);
  Slot(talk, 1, kAbsent, eSendEvent_Play);
  Slot(talk, 2, kNotASound, eSendEvent_Play);
  Slot(talk, 3, kChime, eSendEvent_Play);
  TestSupport::TestEnt* ann = Owner(0x42, {3, 0, 4});
  TestSupport::TestEnt* bob = Owner(0x43, {-2, 0, 0});
  xAnimPlay* annPlay = Player(ann);
  Heard();

  Enter(annPlay, "Idle", "Talk");
  EXPECT_EQ(Heard(), "start hum, start chime") << "an absent object and one that is no sound are passed over";
  EXPECT_TRUE(hum->IsPlaying(0x42));
  EXPECT_TRUE(chime->IsPlaying(0x42));
  FMOD::Event* annHum = hum->zsam.GetEvent(0x42);
  ASSERT_NE(annHum, nullptr);
  EXPECT_EQ(EventPosition(annHum), "3 0 4");

  // The event follows its owner's sound position while it plays.
  ann->GetMat()->pos = xVec3{5, 0, 1};
  Frame();
  EXPECT_EQ(EventPosition(annHum), "5 0 1");

  // Another owner in the same state has an instance of its own.
  Enter(Player(bob), "Idle", "Talk");
  EXPECT_EQ(Heard(), "start hum, start chime");
  FMOD::Event* bobHum = hum->zsam.GetEvent(0x43);
  ASSERT_NE(bobHum, nullptr);
  EXPECT_NE(bobHum, annHum);
  EXPECT_EQ(EventPosition(bobHum), "-2 0 0");
  EXPECT_TRUE(hum->IsPlaying(0x42));
}

TEST_F(AnimStateSoundsTest, TheNextStateStopsRestartsOrKeysOffTheOwnersSound) {
  Slot(talk, 0, kHum, eSendEvent_Play);
  struct Case {
    u8 event;
    const char* heard;  // on entering "After"
    bool annPlays;      // right after
    bool newEvent;      // the owner's instance has another event
  } const cases[] = {
      {eSendEvent_Play, "", true, false},  // a loop that plays is not started again
      {eSendEvent_StopPlay, "stop hum, start hum", true, true},
      {eSendEvent_KeyOff, "keyoff hum", true, false},  // ends at the end of its pass
      {eSendEvent_Stop, "stop hum", false, false},
  };
  TestSupport::TestEnt* ann = Owner(0x42, {0, 0, 0});
  TestSupport::TestEnt* bob = Owner(0x43, {0, 0, 0});
  xAnimPlay* annPlay = Player(ann);
  Enter(Player(bob), "Idle", "Talk");
  for (const Case& c : cases) {
    SCOPED_TRACE(c.heard);
    hum->zsam.Stop(0x42);
    Frame();  // the kit frees the stopped event
    Enter(annPlay, annPlay->Single->State->Name, "Talk");
    ASSERT_TRUE(hum->IsPlaying(0x42));
    FMOD::Event* before = hum->zsam.GetEvent(0x42);
    Slot(after, 0, kHum, c.event);
    Heard();

    Enter(annPlay, "Talk", "After");
    EXPECT_EQ(Heard(), c.heard);
    EXPECT_EQ(hum->IsPlaying(0x42), c.annPlays);
    if (c.annPlays) {
      EXPECT_EQ(hum->zsam.GetEvent(0x42) != before, c.newEvent);
    }
    EXPECT_TRUE(hum->IsPlaying(0x43)) << "the other owner's sound plays on";
  }

  // A keyed-off loop ends within its pass; an event left playing goes on.
  for (u8 event : {eSendEvent_KeyOff, eSendEvent_Play}) {
    hum->zsam.Stop(0x42);
    Frame();
    Enter(annPlay, "After", "Talk");
    Slot(after, 0, kHum, event);
    Enter(annPlay, "Talk", "After");
    for (int frame = 0; frame < 70; ++frame) Frame();
    EXPECT_EQ(hum->IsPlaying(0x42), event == eSendEvent_Play) << int{event};
  }
}

// A model swap (a trainer's preset model, an NPC's or a prop's swap) frees
// the model block the owner's position lives in: the owner's state sound and
// its voice-over line go on following the owner, not the freed block.
TEST_F(AnimStateSoundsTest, AStateSoundAndAVoiceOverLineFollowTheirOwnerThroughAModelSwap) {
  Slot(talk, 0, kHum, eSendEvent_Play);
  TestSupport::TestEnt* ann = Owner(0x42, {3, 0, 4});
  Enter(Player(ann), "Idle", "Talk");
  zVOQueue voice;
  voice.SetOwner(ann);
  voice.AddEntry(1, line, 1, 0.0f, false);
  ASSERT_TRUE(voice.IsPlayingVO(1));
  FMOD::Event* hummed = hum->zsam.GetEvent(0x42);
  FMOD::Event* said = line->zsam.GetEvent(0x42);
  ASSERT_NE(hummed, nullptr);
  ASSERT_NE(said, nullptr);
  EXPECT_EQ(EventPosition(hummed), "3 0 4");
  EXPECT_EQ(EventPosition(said), "3 0 4");

  const World::xJQModel* before = ann->jqModel.data;
  ann->jqModel.SwapRenderModel(World::ModelInstanceAsset{});
  ASSERT_NE(ann->jqModel.data, before) << "the old model block is gone";
  for (const xVec3& to : {xVec3{5, 0, 1}, xVec3{-2, 1, 7}}) {
    ann->GetMat()->pos = to;
    Frame();
    char where[64];
    std::snprintf(where, sizeof where, "%g %g %g", to.x, to.y, to.z);
    EXPECT_EQ(EventPosition(hummed), where) << "the state sound";
    EXPECT_EQ(EventPosition(said), where) << "the voice-over line";
  }
  EXPECT_TRUE(hum->IsPlaying(0x42));
  EXPECT_TRUE(voice.IsPlayingVO(1));
  voice.Reset();
}

// A body whose sound position is its own (as a breakaway platform's matrix
// is), apart from its model's.
class OwnVoice : public TestSupport::TestEnt {
 public:
  using TestEnt::TestEnt;
  const xVec3* GetSoundPosition() override { return &mouth; }
  xVec3 mouth{0, 0, 0};
};

TEST_F(AnimStateSoundsTest, AStateSoundFollowsTheOwnersOwnSoundPositionNotItsModel) {
  Slot(talk, 0, kHum, eSendEvent_Play);
  const u32 hash = Util::g_rttidDataTable[Util::RTTID_TriggerEnt].wmlType;
  World::EntityHandleBase* h = Insert(0x44, hash, TestSupport::EntBlob(0x44, hash, {}));
  OwnVoice cal(h, static_cast<const Vuva::xEntAsset*>(mgr->FindAsset(0x44)), 4);
  cal.jqModel.Create(World::ModelInstanceAsset{}, World::eDontCastShadow);
  cal.GetMat()->pos = xVec3{9, 9, 9};
  cal.mouth = xVec3{1, 2, 3};
  Enter(Player(&cal), "Idle", "Talk");
  FMOD::Event* hummed = hum->zsam.GetEvent(0x44);
  ASSERT_NE(hummed, nullptr);
  EXPECT_EQ(EventPosition(hummed), "1 2 3");
  cal.mouth = xVec3{4, 5, 6};
  Frame();
  EXPECT_EQ(EventPosition(hummed), "4 5 6");
  hum->zsam.Stop(0x44);  // before the owner goes
}

}  // namespace
}  // namespace anim_state_sounds_test
