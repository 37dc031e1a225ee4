// The sound objects of animation states as the game registers them at
// start-up: a state entered plays its multi-instance sounds for its owner
// where the owner is, and a later state stops, restarts or keys them off;
// heard through the audio stand-in. The owner's voice-over lines go through
// the same sound objects and follow it the same way. An owner that goes
// mid-scene takes its sounds along, and nothing of it is read afterwards.
#include "Core/x/xAnimFX.h"
#include "Core/x/xAnimPlay.h"
#include "Core/x/xAnimTable.h"
#include "Core/x/xJQEntity.h"
#include "Game/Player/zPlayerCustom.h"
#include "Game/Scene/zSceneHooks.h"
#include "Game/Sound/zSoundBank.h"
#include "Game/Sound/zSoundFX.h"
#include "Game/Sound/zSoundModule.h"
#include "Game/Sound/zVOQueue.h"
#include "Platform/FMOD/FMODHost.h"
#include "tests/Support/AnimTestSupport.h"
#include "tests/Support/SoundTestSupport.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <string>
#include <vector>

namespace anim_state_sounds_test {
namespace {

namespace Kit = Platform::AudioKit;

constexpr u64 kHum = 0x500, kChime = 0x501, kLine = 0x502, kNotASound = 0x600, kAbsent = 0x999;

// "ANIMs": "hum" loops in 1000 ms passes, 3-D; "chime" plays once for 300 ms;
// "line", a 3-D voice-over line of 4 s in a variant for each trainer;
// "clink" plays once for 300 ms, 3-D.
Tools::SoundProjectRecipe AnimSounds() {
  Tools::SoundProjectRecipe r;
  r.name = "ANIMs";
  const int g = r.AddGroup("anim");
  r.AddEvent({.name = "hum", .group = g, .threeD = true, .oneShot = false, .maxPlaybacks = 4, .lengthMs = 1000,
              .maxDistance = 50.0f});
  r.AddEvent({.name = "chime", .group = g, .maxPlaybacks = 4, .lengthMs = 300});
  r.AddEvent({.name = "line", .group = g, .threeD = true, .maxPlaybacks = 4, .lengthMs = 4000, .maxDistance = 50.0f,
              .variants = 3});
  r.AddEvent({.name = "clink", .group = g, .threeD = true, .maxPlaybacks = 4, .lengthMs = 300, .maxDistance = 50.0f});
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
    xJQEntitySetLeavesHook(nullptr);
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
  // An owner whose entity goes when its handle's last activation ends, as
  // a pack's objects go when the pack is unloaded.
  TestSupport::ProbeEntity* GoingOwner(u64 uid, const xVec3& at) {
    TestSupport::ProbeEntity* e = EntityProbe(uid);
    if (!e) return nullptr;
    e->jqModel.Create(World::ModelInstanceAsset{}, World::eDontCastShadow);
    e->GetMat()->pos = at;
    return e;
  }
  // The entity goes in the game's order: its player back to the pool, then
  // its handle deactivated (the entity deleted).
  void Gone(xEnt* owner, xAnimPlay* play) {
    if (play) {
      xAnimPoolFree(play);
      std::erase(plays, play);
    }
    Deactivate(owner->GetHandle());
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
  TestSupport::TestEnt* ann = Owner(0x42, {6, 0, -2});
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
      EXPECT_EQ(EventPosition(hum->zsam.GetEvent(0x42)), "6 0 -2") << "at its owner, restarted or not";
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

// Two owners of one sound object that move apart within one frame: each
// owner's event is where its own owner went.
TEST_F(AnimStateSoundsTest, TwoOwnersMovedApartInOneFrameHearTheSoundEachAtItsOwnPlace) {
  Slot(talk, 0, kHum, eSendEvent_Play);
  TestSupport::TestEnt* ann = Owner(0x42, {1, 0, 1});
  TestSupport::TestEnt* bob = Owner(0x43, {1, 0, 1});
  Enter(Player(ann), "Idle", "Talk");
  Enter(Player(bob), "Idle", "Talk");
  FMOD::Event* annHum = hum->zsam.GetEvent(0x42);
  FMOD::Event* bobHum = hum->zsam.GetEvent(0x43);
  ASSERT_NE(annHum, nullptr);
  ASSERT_NE(bobHum, nullptr);
  ASSERT_NE(annHum, bobHum);
  ann->GetMat()->pos = xVec3{8, 0, -3};
  bob->GetMat()->pos = xVec3{-4, 2, 9};
  Frame();
  EXPECT_EQ(EventPosition(annHum), "8 0 -3");
  EXPECT_EQ(EventPosition(bobHum), "-4 2 9");
}

// An owner that goes mid-scene (its pack unloaded, say) takes along every
// sound that follows it: its state sounds, the one-shot of its state and
// its voice-over line stop, and the frames after read nothing of it. The
// other owner's sound plays on where its owner is.
TEST_F(AnimStateSoundsTest, AnOwnerThatGoesStopsEverySoundThatFollowsIt) {
  Slot(talk, 0, kHum, eSendEvent_Play);
  Slot(talk, 1, kChime, eSendEvent_Play);
  TestSupport::ProbeEntity* ann = GoingOwner(0x42, {3, 0, 4});
  ASSERT_NE(ann, nullptr);
  TestSupport::TestEnt* bob = Owner(0x43, {-2, 0, 0});
  xAnimPlay* annPlay = Player(ann);
  Enter(annPlay, "Idle", "Talk");
  Enter(Player(bob), "Idle", "Talk");
  zVOQueue voice;
  voice.SetOwner(ann);
  voice.AddEntry(1, line, 1, 0.0f, false);
  voice.AddEntry(2, line, 1, 0.0f, false);
  ASSERT_TRUE(voice.IsPlayingVO(1));
  for (zSoundFXMultiple* s : {hum, chime, line}) ASSERT_TRUE(s->IsPlaying(0x42));
  Heard();

  Gone(ann, annPlay);
  const std::string heard = Heard();
  for (const char* stop : {"stop hum", "stop chime", "stop line"})
    EXPECT_NE(heard.find(stop), std::string::npos) << stop << " in: " << heard;
  for (zSoundFXMultiple* s : {hum, chime, line}) {
    EXPECT_FALSE(s->IsPlaying(0x42));
    EXPECT_EQ(s->zsam.GetEvent(0x42), nullptr) << "its instance is gone";
  }
  EXPECT_FALSE(voice.IsPlaying());
  EXPECT_EQ(voice.GetEntryCount(), 0) << "its waiting line went with it";
  EXPECT_EQ(voice.Owner(), nullptr);

  FMOD::Event* bobHum = hum->zsam.GetEvent(0x43);
  ASSERT_NE(bobHum, nullptr);
  for (const xVec3& to : {xVec3{5, 0, 1}, xVec3{-2, 1, 7}}) {
    bob->GetMat()->pos = to;
    Frame();
    voice.Update(1.0f / 60.0f);
    char where[64];
    std::snprintf(where, sizeof where, "%g %g %g", to.x, to.y, to.z);
    EXPECT_EQ(EventPosition(bobHum), where);
  }
  EXPECT_TRUE(hum->IsPlaying(0x43));
  EXPECT_EQ(Heard(), "") << "nothing starts for the owner that went";
}

// A one-shot that has ended lets its owner go: the kit hands its event to
// another owner, and when the first owner goes the other owner's sound plays
// on where that owner is. Whether the event comes back to the same sound
// object before any frame has passed or to another sound object of the same
// event a frame later.
TEST_F(AnimStateSoundsTest, AnEndedOneShotLetsItsOwnerGoBeforeItsEventIsHandedOn) {
  // Two sound objects of "clink".
  zSoundFXMultiple* clink = TestSupport::PlaceMultipleSound(*this, 0x505, {0, 3}, "ANIMs.fdp");
  zSoundFXMultiple* echo = TestSupport::PlaceMultipleSound(*this, 0x506, {0, 3}, "ANIMs.fdp");
  ASSERT_NE(clink, nullptr);
  ASSERT_NE(echo, nullptr);
  zSoundAsset_Fix();
  struct Case {
    const char* what;
    bool sameObject;
  } const cases[] = {{"the same sound object at once", true}, {"another sound object a frame later", false}};
  u64 uid = 0x42;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    TestSupport::ProbeEntity* ann = GoingOwner(uid, {3, 0, 4});
    ASSERT_NE(ann, nullptr);
    TestSupport::TestEnt* bob = Owner(uid + 1, {-2, 0, 0});
    zSoundFXMultiple* annSound = c.sameObject ? clink : echo;
    zSoundFXMultiple* bobSound = clink;
    xAnimSendSoundEvent(ann, annSound->id, eSendEvent_Play);
    FMOD::Event* first = annSound->zsam.GetEvent(ann->id);
    ASSERT_NE(first, nullptr);
    int frames = 0;
    while (annSound->IsPlaying(ann->id) && ++frames < 60) Frame();  // the one-shot ends within a frame's update
    ASSERT_FALSE(annSound->IsPlaying(ann->id));
    if (!c.sameObject) Frame();

    xAnimSendSoundEvent(bob, bobSound->id, eSendEvent_Play);
    ASSERT_EQ(bobSound->zsam.GetEvent(bob->id), first) << "the kit hands the ended event on";
    Gone(ann, nullptr);
    EXPECT_TRUE(bobSound->IsPlaying(bob->id)) << "the other owner's sound plays on";
    Frame();
    EXPECT_EQ(EventPosition(first), "-2 0 0") << "at the other owner";
    bobSound->zsam.Stop(bob->id);
    Frame();
    uid += 0x10;
  }
  clink->SceneExit();
  echo->SceneExit();
}

// A queue that goes while its line plays stops the line; the sound object
// it spoke through keeps picking the trainer's variant for others and calls
// back into no queue.
TEST_F(AnimStateSoundsTest, AVoiceOverQueueThatGoesStopsItsLineAndIsCalledNoMore) {
  Vuva::TrainerEnum& trainer = zPlayerCustomization::GetExercisePreset().trainer;
  const Vuva::TrainerEnum savedTrainer = trainer;
  trainer = static_cast<Vuva::TrainerEnum>(2);
  TestSupport::TestEnt* ann = Owner(0x42, {3, 0, 4});
  TestSupport::TestEnt* bob = Owner(0x43, {-2, 0, 0});
  auto* voice = new zVOQueue;
  voice->SetOwner(ann);
  voice->AddEntry(1, line, 1, 0.0f, false);
  ASSERT_TRUE(voice->IsPlayingVO(1));
  ASSERT_TRUE(line->IsPlaying(0x42));
  Heard();
  delete voice;
  EXPECT_EQ(Heard(), "stop line");
  EXPECT_FALSE(line->IsPlaying(0x42));

  xAnimSendSoundEvent(bob, kLine, eSendEvent_Play);
  FMOD::Event* bobLine = line->zsam.GetEvent(0x43);
  ASSERT_NE(bobLine, nullptr);
  for (int i = 0; i < 5; ++i) Frame();  // the kit's callbacks for both events
  EXPECT_EQ(Kit::Instance(bobLine).variant, 2) << "the trainer's variant";
  EXPECT_TRUE(line->IsPlaying(0x43));
  trainer = savedTrainer;
}

// A sound object that goes (its pack unloaded) while a queue holds lines
// of it: the line it plays ends and its waiting lines are dropped without a
// word to the owner; the next line of another sound starts at once.
TEST_F(AnimStateSoundsTest, ASoundObjectThatGoesTakesItsVoiceOverLinesAlong) {
  zSoundFXMultiple* going = TestSupport::PlaceMultipleSound(*this, 0x504, {0, 2}, "ANIMs.fdp");
  ASSERT_NE(going, nullptr);
  zSoundAsset_Fix();
  TestSupport::TestEnt* ann = Owner(0x42, {3, 0, 4});
  zVOQueue voice;
  voice.SetOwner(ann);
  voice.AddEntry(1, going, 1, 0.0f, false);
  voice.AddEntry(2, going, 1, 0.0f, false);
  voice.AddEntry(3, line, 1, 0.0f, false);
  ASSERT_TRUE(voice.IsPlayingVO(1));
  ASSERT_EQ(voice.GetEntryCount(), 2);
  Heard();

  Deactivate(going->GetHandle());
  const std::string heard = Heard();
  for (const char* what : {"stop line", "start line"})
    EXPECT_NE(heard.find(what), std::string::npos) << what << " in: " << heard;
  EXPECT_TRUE(voice.IsPlayingVO(3));
  EXPECT_EQ(voice.GetEntryCount(), 0);
  EXPECT_TRUE(line->IsPlaying(0x42));
  for (int i = 0; i < 5; ++i) {
    Frame();
    voice.Update(1.0f / 60.0f);
  }
  EXPECT_TRUE(voice.IsPlayingVO(3));
  EXPECT_EQ(voice.State(), zVOQueue::eVO_WaitForFinishCB) << "the line goes on as any other";
  voice.Reset();
}

}  // namespace
}  // namespace anim_state_sounds_test
