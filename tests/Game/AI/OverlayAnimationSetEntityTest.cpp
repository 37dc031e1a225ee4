/*
 * Tests overlay animation sets on their own and through a player that holds a main and a sub set.
 * Records are written in memory, inserted, activated and then set up by the scene's type hook,
 * which builds the blend trees that playing needs. Tests then play and stop children by id and
 * compare the speaker's state, a log of sound calls and the text host's movie calls. The player
 * tests send entity events instead, and reach the sets through the player's two set pointers.
 * Clips, blend nodes and sound objects are put in place before the sets that name them.
 */
#include "Game/AI/OverlayAnimationSetEntity.h"

#include "Core/x/xSubtitles.h"
#include "Core/x/xTextBox.h"
#include "Game/Effects/zAnimFX.h"
#include "Game/Scene/zEntEvents.h"
#include "Game/Scene/zSceneHooks.h"
#include "Game/Sound/zSoundBank.h"
#include "Game/Sound/zSoundFX.h"
#include "Game/Sound/zSoundModule.h"
#include "Platform/FMOD/FMODHost.h"
#include "tests/Game/Effects/AnimFXTestSupport.h"
#include "tests/Support/AnimFixtures.h"
#include "tests/Support/PlayerTestSupport.h"
#include "tests/Support/SoundTestSupport.h"
#include "tests/Support/TextTestHost.h"
#include "tools/SchemaWriter.h"

#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <string>
#include <vector>

namespace overlay_set_test {

using PlayerTest::RowHash;

// Blend nodes are 0x30x and sets 0x40x, while the second row holds animation ids that are looked
// up inside a set. The same id may stand in two sets, which the player tests rely on.
constexpr u64 kRoot = 0x300, kSubRoot = 0x301, kSet = 0x400, kSubSet = 0x401;
constexpr u32 kWave = 0x11, kLine = 0x22, kNod = 0x33, kShrug = 0x44;

// Stored in the record as a 16-byte slot, with the object's uid in the first eight bytes and the
// event in byte 8.
struct SoundRef {
  u64 object;
  u8 event;
};
// The defaults describe a silent, textless child outside the voice-over group, so a test spells
// out just the fields it is about.
struct Child {
  u32 id;
  eOverlayGroup group = eOverlayGroup_All;
  const char* subtitle = nullptr;
  std::vector<SoundRef> sounds = {};
  u32 priority = 0;
  float timeout = 0.0f;
  u64 subtitles = 0;  // a subtitles asset
};

// The sound objects' calls logged.
class Sounds : public TestSupport::SoundLog {
 public:
  // Emptying the log here means that a check sees just the calls made since the last one. An empty
  // string therefore proves that nothing was asked in between.
  std::string Take() {
    std::string out;
    for (const std::string& e : entries) out += (out.empty() ? "" : ", ") + e;
    entries.clear();
    return out;
  }
};

// Sets over blend nodes of four clips, a speaker and subtitles shown through
// a text host; what the sound objects hear is up to the fixtures below.
class OverlayWorld : public PlayerTest::PlayerFixture {
 protected:
  // Clips come before the nodes that name them. kRoot gets four clips and kSubRoot one, so the
  // number of children under a built root tells which node it came from.
  void SetUp() override {
    PlayerFixture::SetUp();
    xSubTitlesReset();
    xSubTitlesInit();
    box = std::make_unique<World::xJQEntity>(nullptr);
    host.box = box.get();
    host.boxPlaying = true;
    for (u64 clip : {0x10, 0x11, 0x12, 0x13}) AnimClip(clip, 2.0f);
    for (u64 object : {0x801, 0x802, 0x803, 0x811, 0x812}) Probe(object);
    Node(kRoot, {{0x10}, {0x11}, {0x12}, {0x13}});
    Node(kSubRoot, {{0x10}});
    zAnimRegisterServices();
  }
  // Hooks, subtitles and cached layouts are cleared while the base fixture still stands, so that
  // nothing of this test is carried over into the next.
  void TearDown() override {
    xAnimSetEffectRunner(nullptr);
    zSceneClearHooks();
    xSubTitlesReset();
    xtextbox::clear_layout_cache();
    PlayerFixture::TearDown();
  }
  void Node(u64 uid, const std::vector<TestSupport::BlendRecord>& records) {
    ActivateHandle(Insert(uid, RowHash(Util::RTTID_AnimBlendNode), TestSupport::BlendNodeBlob(records)));
  }
  // Both uid lists are raw big-endian data in 16-byte slots: with two sub roots the buffer is 32
  // bytes and the second uid starts at byte 16. The unused bytes stay zero. Empty lists are not
  // written at all.
  static std::vector<u8> Blob(u64 root, const std::vector<Child>& children, const std::vector<u64>& subRoots = {}) {
    Tools::SchemaWriter w(Vuva::kOverlayAnimationSetRecord);
    auto r = w.Root();
    r.SetU64("RootBlendNode", root);
    std::vector<u8> subs(16 * subRoots.size());
    for (size_t i = 0; i < subRoots.size(); ++i) Platform::StoreBE<u64>(&subs[16 * i], subRoots[i]);
    if (!subRoots.empty()) r.PointData("RootBlendNodeSubstates", subs);
    auto nodes = r.Point("Animations", static_cast<u32>(children.size()));
    for (size_t i = 0; i < children.size(); ++i) {
      const Child& c = children[i];
      nodes[i].Set("Name", c.id).Set("Group.type", c.group).Set("Group.priority", c.priority);
      nodes[i].Set("Group.timeout", c.timeout);
      if (c.subtitle) nodes[i].PointText("Subtitle", c.subtitle);
      nodes[i].SetU64("subtitlesID", c.subtitles);
      std::vector<u8> sounds(16 * c.sounds.size());
      for (size_t k = 0; k < c.sounds.size(); ++k) {
        Platform::StoreBE<u64>(&sounds[16 * k], c.sounds[k].object);
        sounds[16 * k + 8] = c.sounds[k].event;
      }
      if (!sounds.empty()) nodes[i].PointData("Sounds", sounds);
    }
    return w.Finish();
  }
  // A set entered under uid, made by its type's factory and set up by the
  // scene's type hook.
  OverlayAnimationSetEntity* Set(u64 uid, const std::vector<Child>& children, u64 root = kRoot,
                                 const std::vector<u64>& subRoots = {}) {
    // Activation alone leaves the set without trees, so the hook has to follow before anything can
    // play. A failed activation comes back as null for the test to assert on.
    auto* set = Activate<OverlayAnimationSetEntity>(
        Insert(uid, RowHash(Util::RTTID_OverlayAnimationSet), Blob(root, children, subRoots)));
    if (set) zSceneRunTypeHook(eSceneTypePhase_SceneSetup, Util::RTTID_OverlayAnimationSet, set, set->GetHandle());
    return set;
  }
  // 0.25 s subtitle frames until the line is hidden; -1 when it is not within 10 s.
  int FramesShown() {
    // The result is the number of updates that passed before the one that hid the line: 10 means
    // the eleventh update hid it, after 10 x 0.25 = 2.5 s on show. The recorded calls are not
    // cleared here, so a hide left over from an earlier line would give 0 at once.
    for (int frame = 0; frame < 40; ++frame) {
      xSubTitlesUpdate(0.25f);
      for (const auto& c : host.movieCalls)
        if (c.function == "HideMessageBox") return frame;
    }
    return -1;
  }
  // Lists the texts in the order they were added since movieCalls was last cleared, whether or not
  // they are still on show.
  std::vector<std::string> Shown() const {
    std::vector<std::string> out;
    for (const auto& c : host.movieCalls)
      if (c.function == "AddText") out.push_back(c.args.at(0));
    return out;
  }

  TestSupport::TextTestHost host;
  std::unique_ptr<World::xJQEntity> box;
  PlayerTest::TestEnt* speaker = nullptr;
  // Made on first use and then shared, so each call in a test means the same entity, the 0x700
  // seen in the sound log.
  xEnt* Speaker() {
    if (!speaker) speaker = Ent(0x700);
    return speaker;
  }
};

// The sound objects log what they are asked.
class OverlaySetTest : public OverlayWorld {
 protected:
  Sounds sounds;
};

// The game's own sound objects, as its start-up registers them: multi-instance
// sounds of the project "VOs" heard through the audio stand-in.
class OverlaySoundTest : public OverlayWorld {
 protected:
  // The uids must stay consecutive and in the order in which the events are added, because uid -
  // kShort serves both as the event's index and as the index into placed.
  static constexpr u64 kShort = 0x851, kMiddle = 0x852, kLong = 0x853;
  // The three lengths differ widely so that the subtitle's time shows which event it was taken
  // from. The long event is no one-shot, so it goes on until it is keyed off.
  void SetUp() override {
    OverlayWorld::SetUp();
    Tools::SoundProjectRecipe r;
    r.name = "VOs";
    const int g = r.AddGroup("vo");
    r.AddEvent({.name = "short", .group = g, .maxPlaybacks = 2, .lengthMs = 1200});
    r.AddEvent({.name = "middle", .group = g, .maxPlaybacks = 2, .lengthMs = 2500});
    r.AddEvent({.name = "long", .group = g, .oneShot = false, .maxPlaybacks = 2, .lengthMs = 9000});
    sound.Start(r);
    // kMiddle, for example, gives index 1, the event "middle". A failed placement ends the set-up
    // here, and tear-down then handles just the sounds already in placed.
    for (u64 uid : {kShort, kMiddle, kLong}) {
      zSoundFXMultiple* s = TestSupport::PlaceMultipleSound(*this, uid, {0, static_cast<s32>(uid - kShort)}, "VOs.fdp");
      ASSERT_NE(s, nullptr);
      placed.push_back(s);
    }
    zSoundAsset_Fix();
    zSoundRegisterServices();  // as the game's start-up does
  }
  // The registered sound objects are taken away first, so that no animation call can reach a sound
  // that is being shut down. The base fixture goes last, in the reverse order of set-up.
  void TearDown() override {
    xAnimSetSoundObjects(nullptr);
    for (zSoundFXMultiple* s : placed) s->SceneExit();  // their events stop while the sound stage still runs
    sound.Stop();
    OverlayWorld::TearDown();
  }
  zSoundFXMultiple* Placed(u64 uid) const { return placed[uid - kShort]; }

  TestSupport::SoundStage sound;
  std::vector<zSoundFXMultiple*> placed;
};

TEST_F(OverlaySoundTest, AVoiceOverPlayedWithSoundsShowsItsSubtitleForItsLongestEvent) {
  // The longest event of the list, 9 s, is merely keyed off, and the two that are played last 2.5
  // s and 1.2 s. Taking the longest of all, or the last one played, would give a different
  // subtitle time.
  OverlayAnimationSetEntity* set =
      Set(kSet, {{kLine, eOverlayGroup_VoiceOver, "Well done",
                  {{kMiddle, eSendEvent_Play}, {kShort, eSendEvent_Play}, {kLong, eSendEvent_KeyOff}}},
                 {kWave, eOverlayGroup_VoiceOver, "Hello", {{0x811, eSendEvent_Play}}}});
  ASSERT_NE(set, nullptr);
  xEnt* who = Speaker();
  // The long sound has to be running for the same speaker beforehand, or the child's key-off would
  // have nothing to release.
  Placed(kLong)->PlayAt(who->id, nullptr);
  ASSERT_TRUE(Placed(kLong)->IsPlaying(who->id));
  set->PlayOverlayAnimation(kLine, who, true, -1.0f, false, false, 0.15f, 0.15f);
  for (u64 uid : {kMiddle, kShort}) EXPECT_TRUE(Placed(uid)->IsPlaying(who->id)) << uid;
  EXPECT_EQ(Platform::AudioKit::CountCalls(Platform::AudioKit::CallId::ParameterKeyOff), 1);
  EXPECT_TRUE(set->OverlayAnimIsPlaying(who, kLine));
  EXPECT_EQ(FramesShown(), 10) << "2.5 s: the 9 s event keyed off does not count";
  EXPECT_EQ(Shown(), std::vector<std::string>{"Well done"});

  // Without the sounds the caller's time is the line's.
  host.movieCalls.clear();
  // The third argument turns the child's sounds off and the fourth is the time: 1 s in steps of
  // 0.25 s is 4 updates. The hide call of the first line was cleared above, as it would end the
  // count at 0.
  set->PlayOverlayAnimation(kLine, who, false, 1.0f, false, false, 0.15f, 0.15f);
  EXPECT_EQ(FramesShown(), 4);

  // A sound object that is no multi-instance sound tells no length: no line.
  host.movieCalls.clear();
  // 0x811 is one of the logging probes. The 5 s passed in do not stand in for the missing length,
  // yet the animation itself still plays.
  set->PlayOverlayAnimation(kWave, who, true, 5.0f, false, false, 0.15f, 0.15f);
  EXPECT_TRUE(set->OverlayAnimIsPlaying(who, kWave));
  EXPECT_TRUE(Shown().empty());
}

TEST_F(OverlaySetTest, AChildNamingASubtitlesAssetShowsTheAssetsLinesInsteadOfItsOwnText) {
  // Subtitles assets have no row of their own either: this one borrows one.
  constexpr unsigned kRow = Util::RTTID_Reserved104;
  // The borrowed row needs both a fix routine and a create function before the asset is activated
  // below. The scoped objects hold them for the length of this test.
  TestSupport::ScopedFix subtitlesFix{kRow, &Schema::FixRoutine<Vuva::kSubtitlesRecord>};
  TestSupport::ScopedCreate subtitlesCreate{kRow, &Vuva::xSubtitlesAsset::Create};
  Tools::SchemaWriter w(Vuva::kSubtitlesRecord);
  auto root = w.Root();
  TestSupport::WriteBase(root.Embed("base"), 0x350, RowHash(kRow), 0);
  root.Point("SubtitlesList", 1)[0].Set("StartTime", 0.0).Set("StopTime", 1.0).PointText("StringRef", "SUB_TIMED");
  ActivateHandle(Insert(0x350, RowHash(kRow), w.Finish()));

  // The child has a text of its own as well as the asset, so the check shows which of the two
  // wins.
  Child line{kLine, eOverlayGroup_VoiceOver, "Own text"};
  line.subtitles = 0x350;
  OverlayAnimationSetEntity* set = Set(kSet, {line, {kWave, eOverlayGroup_All, "Wave text"}});
  TestSupport::ScopedTestStrings strings;
  // The asset's line holds a string key, not a text, so the table must have the entry before the
  // line is shown.
  TestSupport::Strings()["SUB_TIMED"] = "Timed line";
  set->PlayOverlayAnimation(kLine, Speaker(), false, 3.0f, false, false, 0.15f, 0.15f);
  xSubTitlesUpdate(0.25f);
  EXPECT_EQ(Shown(), std::vector<std::string>{"Timed line"});
  // One update already ran before the count, so the line is up for 1 + 3 = 4 updates, or 1 s. The
  // caller's 3 s would have given 11.
  EXPECT_EQ(FramesShown(), 3) << "the asset's line ends at 1 s, not at the caller's 3 s";
}

// Each child differs in one respect: kWave has a sound outside the voice-over group, kLine has one
// inside it, and kNod has none.
TEST_F(OverlaySetTest, StoppingTheVoiceOverGroupStopsOnlyItsChildrenAndNotTheirSounds) {
  OverlayAnimationSetEntity* set = Set(kSet, {{kWave, eOverlayGroup_All, nullptr, {{0x811, eSendEvent_Play}}},
                                              {kLine, eOverlayGroup_VoiceOver, "Hi", {{0x812, eSendEvent_Play}}},
                                              {kNod}});
  xEnt* who = Speaker();
  for (u32 id : {kWave, kLine, kNod}) set->PlayOverlayAnimation(id, who, true, -1.0f, false, true, 0.1f, 0.1f);
  // Throws away the play calls, so that the checks below see stops alone.
  sounds.Take();

  set->StopOverlayAnimationGroup(eOverlayGroup_VoiceOver, who);
  EXPECT_FALSE(set->OverlayAnimIsPlaying(who, kLine));
  EXPECT_TRUE(set->OverlayAnimIsPlaying(who, kWave));
  EXPECT_TRUE(set->OverlayAnimIsPlaying(who, kNod));
  EXPECT_EQ(sounds.Take(), "") << "a voice-over's sounds play on";

  // The voice-over was stopped above and is started again, so that stopping all groups meets three
  // running children.
  set->PlayOverlayAnimation(kLine, who, false, -1.0f, false, true, 0.1f, 0.1f);
  set->StopOverlayAnimationGroup(eOverlayGroup_All, who);
  for (u32 id : {kWave, kLine, kNod}) EXPECT_FALSE(set->OverlayAnimIsPlaying(who, id)) << id;
  // kNod has no sound to stop, and 0x812 belongs to the voice-over, which leaves the single entry.
  EXPECT_EQ(sounds.Take(), "stop 0x811 for 0x700") << "every child's sounds but the voice-over's";
}

TEST_F(OverlaySetTest, TheSetAnswersForItsChildrenByAnimationID) {
  OverlayAnimationSetEntity* set =
      Set(kSet, {{kWave}, {kLine, eOverlayGroup_VoiceOver, nullptr, {{0x802, 0}, {0x801, 0}}, 5, 2.5f}});
  EXPECT_TRUE(set->OverlayAnimExists(kWave));
  EXPECT_FALSE(set->OverlayAnimExists(kShrug));
  EXPECT_TRUE(set->IsOverlayAnimVO(kLine));
  EXPECT_FALSE(set->IsOverlayAnimVO(kWave));
  struct Case {
    u32 id;
    bool exists, isVO;
    u64 sound;
    s32 priority;
    float timeout;
  } const cases[] = {
      {kLine, true, true, 0x802, 5, 2.5f},
      {kWave, true, false, 0, 0, 0.0f},
      {kShrug, false, false, 0, 0, 0.0f},
  };
  // The outputs start at values no case expects, so the unknown kShrug shows that they are reset
  // even when the call returns false. For kLine the sound is the first one listed, 0x802, and not
  // the lowest uid.
  for (const Case& c : cases) {
    u64 sound = 99;
    s32 priority = 99;
    float timeout = 99.0f;
    bool isVO = true;
    EXPECT_EQ(set->GetOverlayAnimVOData(c.id, sound, priority, timeout, isVO), c.exists) << c.id;
    EXPECT_EQ(isVO, c.isVO) << c.id;
    EXPECT_EQ(sound, c.sound) << c.id;
    EXPECT_EQ(priority, c.priority) << c.id;
    EXPECT_EQ(timeout, c.timeout) << c.id;
  }

  xEnt* who = Speaker();
  set->PlayOverlayAnimation(kWave, who, false, -1.0f, false, true, 0.1f, 0.1f);
  set->PlayOverlayAnimation(kLine, who, false, -1.0f, false, true, 0.1f, 0.1f);
  set->OverlayVOHasFinished(kWave, who);
  set->OverlayVOHasFinished(kLine, who);
  EXPECT_TRUE(set->OverlayAnimIsPlaying(who, kWave)) << "only a voice-over is stopped when it has finished";
  EXPECT_FALSE(set->OverlayAnimIsPlaying(who, kLine));
}

TEST_F(OverlaySetTest, SetUpBuildsTheTreesAndDeactivationTearsThemDown) {
  // Activated directly and not through Set, which would run the set-up hook at once and hide the
  // state before it. The second sub root names a node that was never inserted.
  auto* h = Insert(kSet, RowHash(Util::RTTID_OverlayAnimationSet), Blob(kRoot, {{kWave}}, {kSubRoot, 0x999}));
  auto* set = Activate<OverlayAnimationSetEntity>(h);
  ASSERT_NE(set, nullptr);
  EXPECT_EQ(set->id, kSet);
  EXPECT_FALSE(set->hasSetup);
  EXPECT_EQ(set->GetRootNode()->m_numChildren, 0) << "nothing before the scene's set-up";

  // The main root gets the four clips of kRoot. The sub roots keep the order of the record, so
  // index 0 has kSubRoot's one clip and index 1 stays empty.
  zSceneRunTypeHook(eSceneTypePhase_SceneSetup, Util::RTTID_OverlayAnimationSet, set, h);
  EXPECT_TRUE(set->hasSetup);
  EXPECT_EQ(set->GetRootNode()->m_numChildren, 4);
  ASSERT_NE(set->m_animRootSub, nullptr);
  EXPECT_EQ(set->m_animRootSub[0].m_numChildren, 1);
  EXPECT_EQ(set->m_animRootSub[1].m_numChildren, 0) << "a blend node not loaded leaves its root empty";
  EXPECT_EQ(set->GetRootNode(), &set->m_animRoot) << "sub-state roots are never the active one";

  // Adding to the old tree would make 8 children; 4 shows that they were replaced.
  zSceneRunTypeHook(eSceneTypePhase_ExtraSetup, Util::RTTID_OverlayAnimationSet, set, h);
  EXPECT_EQ(set->GetRootNode()->m_numChildren, 4) << "a second set-up builds afresh";

  auto* bare = Set(kSubSet, {{kWave}}, 0x999);
  bare->PlayOverlayAnimation(kWave, Speaker(), false, -1.0f, false, false, 0.1f, 0.1f);
  EXPECT_FALSE(bare->OverlayAnimIsPlaying(Speaker(), kWave)) << "without a tree nothing plays";
  Deactivate(h);
}

// --- A player's overlay sets --------------------------------------------------------------------

class PlayerOverlayTest : public OverlaySetTest {
 protected:
  // kWave is in both sets, kLine in the main set alone, and kNod and kShrug in the sub set alone.
  // The tests of which set answers depend on this split.
  void SetUp() override {
    OverlaySetTest::SetUp();
    main = Set(kSet, {{kWave}, {kLine, eOverlayGroup_VoiceOver, nullptr, {{0x801, 0}}, 3, 4.0f}});
    sub = Set(kSubSet, {{kWave}, {kNod}, {kShrug, eOverlayGroup_All, nullptr, {{0x811, eSendEvent_Play}}}});
    player = CommonPlayer(0x100);
  }
  void Send(u32 event, Vuva::EventAny* p) { zEntEvent(nullptr, player, event, p); }
  // The event carries two 64-bit uids, the main set's at byte 0 and the sub set's at byte 8. Zero
  // means no set.
  void Swap(u64 mainSet, u64 subSet) {
    Vuva::EventAny p(16);
    p.SetU64(0, mainSet);
    p.SetU64(8, subSet);
    Send(zEntEvents::AnimOverlaySwapSet, &p);
  }
  // For the stop event the first field holds a group and not an animation id. With the default f,
  // bytes 4 to 7 are zero, which also leaves the flag at byte 6 of a play event clear.
  void Id(u32 event, u32 id, float f = 0.0f) {
    Vuva::EventAny p(16);
    p.SetU32(0, id);
    p.SetF32(4, f);
    Send(event, &p);
  }

  OverlayAnimationSetEntity* main = nullptr;
  OverlayAnimationSetEntity* sub = nullptr;
  PlayerTest::TestCommonPlayer* player = nullptr;
};

TEST_F(PlayerOverlayTest, APlayerSentPlayNoSoundPlaysTheChildOfItsMainSetFirst) {
  Swap(kSet, kSubSet);
  ASSERT_EQ(player->overlayAnimSet, main);
  ASSERT_EQ(player->overlaySubAnimSet, sub);
  Id(zEntEvents::AnimOverlayPlayNoSound, kWave, 1.0f);
  EXPECT_TRUE(main->OverlayAnimIsPlaying(player, kWave));
  EXPECT_FALSE(sub->OverlayAnimIsPlaying(player, kWave));
  Id(zEntEvents::AnimOverlayPlayNoSound, kNod, 1.0f);
  EXPECT_TRUE(sub->OverlayAnimIsPlaying(player, kNod)) << "what the main set lacks the sub set plays";
  Id(zEntEvents::AnimOverlayPlayNoSound, kShrug, 1.0f);
  EXPECT_EQ(sounds.Take(), "") << "without sound";

  // The stop reaches both sets. kShrug's sound is stopped although it was started without it, as
  // the set goes by the child's list and not by what was heard.
  Id(zEntEvents::AnimOverlayStop, eOverlayGroup_All);
  EXPECT_FALSE(main->OverlayAnimIsPlaying(player, kWave));
  EXPECT_FALSE(sub->OverlayAnimIsPlaying(player, kNod));
  EXPECT_EQ(sounds.Take(), "stop 0x811 for 0x100");
}

TEST_F(PlayerOverlayTest, AVoiceOverGoesToTheQueueAndOtherOverlaysPlayWithTheirSounds) {
  Swap(kSet, kSubSet);
  Vuva::EventAny p(16);
  // Written by hand and not with Id, since this event has a flag at byte 6, inside the four bytes
  // that Id fills with a float.
  p.SetU32(0, kLine);
  p.SetBool(6, true);
  Send(zEntEvents::AnimOverlayPlay, &p);
  // 0x801 is no loaded multi-instance sound: the queue takes nothing and the
  // set plays nothing either.
  EXPECT_FALSE(player->voQueue.IsPlaying());
  EXPECT_EQ(player->voQueue.GetEntryCount(), 0);
  EXPECT_FALSE(main->OverlayAnimIsPlaying(player, kLine)) << "the queue plays it";
  EXPECT_EQ(sounds.Take(), "");

  // kShrug is no voice-over, so it passes the queue by and plays at once from the sub set, the one
  // that has it.
  Id(zEntEvents::AnimOverlayPlay, kShrug);
  EXPECT_TRUE(sub->OverlayAnimIsPlaying(player, kShrug));
  EXPECT_EQ(sounds.Take(), "play 0x811 for 0x100");

  Id(zEntEvents::AnimOverlayStop, eOverlayGroup_VoiceOver);
  EXPECT_EQ(player->voQueue.GetEntryCount(), 0);
  EXPECT_TRUE(sub->OverlayAnimIsPlaying(player, kShrug)) << "group 1 empties the queue and stops nothing else";

  // The test still holds the sets' pointers after the player lets go of them, so it can ask them
  // whether they stopped.
  Swap(0, 0);
  EXPECT_EQ(player->overlayAnimSet, nullptr);
  EXPECT_FALSE(sub->OverlayAnimIsPlaying(player, kShrug)) << "the old sets stop everything";
  Id(zEntEvents::AnimOverlayPlay, kWave);
  EXPECT_FALSE(main->OverlayAnimIsPlaying(player, kWave)) << "nothing plays without a main set";
}

TEST_F(PlayerOverlayTest, ThePlayerTakesItsCharactersSetAndItsResetClearsItsEffectsAndOverlays) {
  // A character record on the stack stands in for a loaded one. It names a main set alone, so Init
  // must leave the sub set null.
  Vuva::CharacterAssets chr{};
  chr.OverlayAnimationSet = kSet;
  player->m_charAssets = static_cast<zCharacterAsset*>(&chr);
  player->Init(player->asset);
  EXPECT_EQ(player->overlayAnimSet, main);
  EXPECT_EQ(player->overlaySubAnimSet, nullptr);

  AnimFXTest::Records rec;
  auto* script = Activate<FX::zFXSpawnObject>(
      Insert(0x900, Tools::TypeHash("FXSpawn"), TestSupport::PooledEffects::ScriptRecord(0x900)));
  ASSERT_NE(script, nullptr);
  AnimFXTest::EffectSet fx;
  // One visual and one sound effect at time 0, so starting the set for an owner spawns one copy
  // and makes one pair of each kind.
  fx.Vfx(0.0f, 0.0f, 0x900).Sound(0.0f, 0.0f, 1);
  AnimFXTest::Owner other(0x200);
  InitAnimFXInstances();
  AnimEffectStart(player, &fx.fx, 0.1f, "Talk");
  AnimEffectStart(&other, &fx.fx, 0.1f, "Talk");
  EXPECT_EQ(rec.Take(), "spawn 900, spawn 900");

  Id(zEntEvents::AnimOverlayPlayNoSound, kWave, 1.0f);
  // Of the two owners' pairs one of each kind must be left, the other owner's. The overlay started
  // just before proves that the reset stops overlays as well.
  player->Reset();
  EXPECT_EQ(rec.Take(), "return 900") << "the player's effects, not the other owner's";
  EXPECT_EQ(xAnimVFXPairs().size, 1);
  EXPECT_EQ(xAnimSFXPairs().size, 1) << "its sound pair goes too";
  EXPECT_FALSE(main->OverlayAnimIsPlaying(player, kWave));
  EXPECT_EQ(player->voQueue.GetEntryCount(), 0);
  DeInitAnimFXInstances(false);
  zFXScriptSpawnPtMgr::Reset();  // the copies go before their script
  script->ClearOnSceneExit();
  // chr ends with this function while the player lives on into tear-down, so the pointer must not
  // be left behind.
  player->m_charAssets = nullptr;
}

TEST_F(PlayerOverlayTest, TheUpdateAdvancesBothTreesAndThePosePassLayersTheMainSetThenTheSubSet) {
  // The sub set's tree ramps joint 0 half as fast as the main set's.
  AnimClip(0x14, 4.0f);
  // The clip lasts 4 s against the main set's 2 s. After the same 1 s the main tree is at 1/2 and
  // this one at 1/4, so the value tells which set wrote the joint.
  Node(0x302, {{0x14}});
  OverlayAnimationSetEntity* slow = Set(0x402, {{kNod}}, 0x302);
  ASSERT_NE(slow, nullptr);
  struct Pose {
    xQuat rot[2];
    xVec3 scale[2];
    xVec3 tran[2];
  };
  // The values are far from anything the clips give, so a joint left alone is easy to tell. The
  // rotation is of unit length: 0.36 + 0.64 = 1.
  auto marked = [] {
    Pose p{};
    for (int j = 0; j < 2; ++j) {
      p.rot[j] = xQuat{{0.0f, 0.6f, 0.0f}, 0.8f};
      p.scale[j] = {2.0f, 2.0f, 2.0f};
      p.tran[j] = {7.0f, 8.0f, 9.0f};
    }
    return p;
  };
  // Each call starts from a fresh marked pose and passes a count of 1, so joint 1 lies beyond what
  // may be written. It does not advance time and can be repeated at the same moment.
  auto layered = [&] {
    Pose p = marked();
    player->BeforeAnimMatrices(p.rot, p.scale, p.tran, 1);
    return p;
  };
  // Without a set the pose is left as it was.
  const Pose none = layered(), before = marked();
  EXPECT_EQ(std::memcmp(&none, &before, sizeof(Pose)), 0);

  // The sets must be swapped in before the two plays, which go through the player. kWave is found
  // in the main set and kNod, which that one lacks, in the slow set.
  Swap(kSet, 0x402);
  Id(zEntEvents::AnimOverlayPlayNoSound, kWave, 1.0f);
  Id(zEntEvents::AnimOverlayPlayNoSound, kNod, 1.0f);
  player->DefaultUpdate(1.0f);
  World::AnimRootNodeInstance* mainRoot = main->GetRootNode();
  World::AnimRootNodeInstance* subRoot = slow->GetRootNode();
  ASSERT_NE(mainRoot->m_child[0], nullptr);
  ASSERT_NE(subRoot->m_child[0], nullptr);
  EXPECT_FLOAT_EQ(mainRoot->m_child[0]->m_time, 1.0f);
  EXPECT_FLOAT_EQ(subRoot->m_child[0]->m_time, 1.0f);
  // Joint 0 halfway along the main ramp would be 0.5; the sub set, layered
  // last, leaves its quarter.
  Pose both = layered();
  EXPECT_NEAR(both.tran[0].x, 0.25f, 1e-4f);
  EXPECT_EQ(both.tran[1].x, 7.0f) << "joints past the count are not touched";

  // The main set alone gives its own half.
  player->overlaySubAnimSet = nullptr;
  // The pointer was cleared directly, because a swap event would stop the old sets' overlays and
  // the main tree has to go on. No update ran in between, so the main clip is still at 1 s of 2 s.
  EXPECT_NEAR(layered().tran[0].x, 0.5f, 1e-4f);
  player->DefaultUpdate(0.5f);
  EXPECT_FLOAT_EQ(mainRoot->m_child[0]->m_time, 1.5f);
  EXPECT_FLOAT_EQ(subRoot->m_child[0]->m_time, 1.0f) << "a set the player no longer holds stands still";
  // The main clip went on from 1 s to 1.5 s of its 2 s, which is 0.75.
  EXPECT_NEAR(layered().tran[0].x, 0.75f, 1e-4f);
}

}  // namespace overlay_set_test
