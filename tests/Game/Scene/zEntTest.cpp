// Game entities: animation lists built into shared tables (missing and
// empty entries, the return to "stop00", the state-list order), the sounds
// attached once per table, list events played on an entity's model (list
// numbers, speed, the blend rule, random picks, stop, pause), name look-up,
// model-blob parameters, scene-wide broadcasts and the check-point model bit.
#include "Game/Scene/zEnt.h"

#include "Core/x/xAnimPlay.h"
#include "Core/x/xAnimTable.h"
#include "Game/Scene/zEntEvents.h"
#include "Core/x/xRand.h"
#include "Core/x/xString.h"
#include "Game/App/zGlobals.h"
#include "tests/Support/PlayerTestSupport.h"
#include "tests/Support/ReportCapture.h"

#include <gtest/gtest.h>

#include <cstring>
#include <set>

namespace {

using PlayerTest::ListEntry;
using PlayerTest::TestEnt;
using PlayerTest::TestPlayer;
using PlayerTest::RowHash;

// Checks entities that play animation lists: a list becomes a table of stop and loop states,
// entities share that table, and events change the state an entity's model plays. Tests send an
// event and read the outcome straight from the model's first animation slot, with no update step
// between. List numbers in events start at 1 while state names start at 00, so number 3 plays
// "stop02". Because speeds and sounds sit on the shared states, a change made for one entity shows
// on the others using the table. Further tests cover model parameters, broadcasts and the
// check-point mark.
class GameEntTest : public PlayerTest::PlayerFixture {
 protected:
  // Clips 0x10 .. 0x13 and a list of four entries over them, entry 1 back
  // to "stop00", an entity playing it.
  TestEnt* ListEnt(u64 uid = 0x100) {
    // The clips and the list are made for the first entity only, so a test can ask for several
    // entities without inserting the same ids twice.
    if (!mgr->FindAsset(0x50)) {
      for (u64 c = 0x10; c <= 0x13; ++c) AnimClip(c);
      List(0x50, {{0x10}, {0x11, false, true}, {0x12}, {0x13}});
    }
    return Ent(uid, {.animList = 0x50});
  }
  static xAnimSingle& Single(TestEnt* e) { return e->jqModel.data->Anim->Single[0]; }
  static const char* StateName(TestEnt* e) { return Single(e).State ? Single(e).State->Name : "none"; }
  // The event holds four words: p0 at byte 0, p1 at 4, speed at 8 and blend at 12. Play events
  // read p0 as the list number, the random one reads p0 and p1 as first and last position. The
  // default blend of -1 switches without blending.
  static void Send(TestEnt* e, u32 event, u32 p0 = 0, u32 p1 = 0, float speed = 0, float blend = -1) {
    Vuva::EventAny p(16);
    p.SetU32(0, p0);
    p.SetU32(4, p1);
    p.SetF32(8, speed);
    p.SetF32(12, blend);
    zEntAnimEvent(e, event, &p);
  }
};

// Null means either no state or no default transition, so a test must show that the state exists
// before it reads anything into a null.
xAnimTransition* DefaultTo(const xAnimState* s) { return s && s->Default ? s->Default->T : nullptr; }

TEST_F(GameEntTest, ListsBuildOneStatePairPerFoundEntry) {
  for (u64 c = 0x10; c <= 0x12; ++c) AnimClip(c);
  struct Case {
    const char* what;
    std::vector<ListEntry> entries;
    const char* states;  // "" for no table
    int used;
  };
  // Each later pair stands right behind the first state, loop before stop, which leaves the first
  // entry's loop at the end. Names keep the entry's place in the list: with entry 2 missing,
  // entries 0, 1 and 3 give 00, 01 and 03, and the used count is 3. An id of 0 in entry 0 means no
  // table at all, whereas an id that is merely not loaded is skipped and entry 1 leads.
  const Case cases[] = {
      {"entry 0 without animation", {{0}, {0x11, false, true}}, "", 0},
      {"entry 0 not loaded", {{0x99}, {0x11, false, true}, {0x12}}, "stop01 loop02 stop02 loop01", 2},
      {"all found, a missing middle entry skipped",
       {{0x10}, {0x11, false, true}, {0x77}, {0x12}},
       "stop00 loop03 stop03 loop01 stop01 loop00",
       3},
  };
  u64 uid = 0x60;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    zAnimList* list = List(uid++, c.entries);
    ASSERT_NE(list, nullptr);
    EXPECT_EQ(StateNames(list->atbl), c.states);
    EXPECT_EQ(list->anused, c.used);
  }
}

TEST_F(GameEntTest, OnlyEntriesAskingForItReturnToStop00AndOnlyWhenItExists) {
  for (u64 c = 0x10; c <= 0x12; ++c) AnimClip(c);
  zAnimList* full = List(0x60, {{0x10, true}, {0x11, false, true}, {0x12}});
  const xAnimTable* t = full->atbl;
  const xAnimState* stop00 = xAnimTableGetStateByName(t, "stop00");
  // The second field of an entry asks for the random start and reaches both states of the pair.
  // "stop00" loops at its end like a loop state, while "stop02" gets no flags.
  EXPECT_EQ(stop00->Flags, kAnimStateEndLoop | kAnimStateRandomStart);
  EXPECT_EQ(stop00->UID, 0x10u);
  EXPECT_EQ(xAnimTableGetStateByName(t, "loop00")->Flags, kAnimStateEndLoop | kAnimStateRandomStart);
  const xAnimState* stop01 = xAnimTableGetStateByName(t, "stop01");
  EXPECT_EQ(stop01->Flags, kAnimStateEndDefault);
  ASSERT_NE(DefaultTo(stop01), nullptr);
  EXPECT_EQ(DefaultTo(stop01)->Dest, stop00);
  EXPECT_EQ(xAnimTableGetStateByName(t, "stop02")->Flags, 0u);
  EXPECT_EQ(xAnimTableGetStateByName(t, "loop02")->Flags, kAnimStateEndLoop);

  // Entry 0 is not loaded, so there is no "stop00" to go back to. The request of entry 1 is then
  // dropped: its state gets neither the flag nor a transition.
  zAnimList* noIdle = List(0x61, {{0x99}, {0x11, false, true}});
  const xAnimState* orphan = xAnimTableGetStateByName(noIdle->atbl, "stop01");
  EXPECT_EQ(orphan->Flags, 0u);
  EXPECT_EQ(DefaultTo(orphan), nullptr);
}

TEST_F(GameEntTest, AnEntityOfAListPlaysStop00AndSharesTheTable) {
  for (u64 c = 0x10; c <= 0x11; ++c) AnimClip(c);
  List(0x50, {{0x10, false, false, 0, 2}, {0x11, false, false, 0, 1}});
  TestEnt* a = Ent(0x100, {.animList = 0x50});
  TestEnt* b = Ent(0x101, {.animList = 0x50});
  ASSERT_NE(a->atbl, nullptr);
  EXPECT_EQ(a->atbl, b->atbl);
  EXPECT_STREQ(StateName(a), "stop00");
  EXPECT_FLOAT_EQ(Single(a).CurrentSpeed, 1.0f);
  const xAnimState* stop00 = xAnimTableGetStateByName(a->atbl, "stop00");
  const xAnimState* loop00 = xAnimTableGetStateByName(a->atbl, "loop00");
  ASSERT_EQ(stop00->FXData.mNumSoundEffects, 2u);
  EXPECT_FLOAT_EQ(stop00->FXData.SoundEffects[1].startTime, 0.1f);
  EXPECT_FLOAT_EQ(stop00->FXData.SoundEffects[1].endTime, 0.15f);
  // The second entity found the records made for the first.
  const xAnimSoundEffect* first = stop00->FXData.SoundEffects;
  // Asking again on the shared table must leave the records where they are. The stop and loop
  // states of an entry point at one set, so replacing it would touch both.
  zEntAnimEffectsCreate(b, b->animList->GetAsset(), 0);
  EXPECT_EQ(stop00->FXData.SoundEffects, first);
  EXPECT_EQ(loop00->FXData.SoundEffects, first);
  EXPECT_EQ(xAnimTableGetStateByName(a->atbl, "stop01")->FXData.mNumSoundEffects, 1u);

  // No list 0x51 was made, so the entity ends up without list and table, and events to it must
  // cope with that.
  TestEnt* none = Ent(0x102, {.animList = 0x51});
  EXPECT_EQ(none->atbl, nullptr);
  EXPECT_EQ(none->animList, nullptr);
  Send(none, zEntEvents::AnimPlay, 1);  // no table, no player: nothing
}

TEST_F(GameEntTest, WithoutSoundEffectsTheStatesGetNoSounds) {
  AnimClip(0x10);
  List(0x50, {{0x10, false, false, 0, 2}});
  // The flag is set after the list has built its table and still takes effect, because the sounds
  // are attached when an entity takes up the table.
  globals.NoSoundFX = true;
  TestEnt* a = Ent(0x100, {.animList = 0x50});
  EXPECT_EQ(xAnimTableGetStateByName(a->atbl, "stop00")->FXData.mNumSoundEffects, 0u);
}

TEST_F(GameEntTest, PlayTakesTheListNumberAndSpeed) {
  TestEnt* e = ListEnt();
  Send(e, zEntEvents::AnimPlay, 0, 0, 2.0f);
  EXPECT_STREQ(StateName(e), "stop00") << "list number 0 plays nothing";

  xAnimState* stop02 = xAnimTableGetStateByName(e->atbl, "stop02");
  // The state is set to 0.5 first so that 1.0 afterwards can only come from the event, where a
  // speed of 0 stands for full speed.
  stop02->Speed = 0.5f;
  Send(e, zEntEvents::AnimPlay, 3, 0, 0.0f);
  EXPECT_STREQ(StateName(e), "stop02");
  EXPECT_FLOAT_EQ(Single(e).CurrentSpeed, 1.0f);
  EXPECT_FLOAT_EQ(stop02->Speed, 1.0f) << "the shared state takes the speed too";

  Send(e, zEntEvents::AnimPlayLoop, 2, 0, 3.0f);
  EXPECT_STREQ(StateName(e), "loop01");
  EXPECT_FLOAT_EQ(Single(e).CurrentSpeed, 3.0f);
  Send(e, zEntEvents::AnimPlayLoop, 9);
  EXPECT_STREQ(StateName(e), "loop01") << "a list number beyond the list";
  // The largest words (below 0 read signed) name nothing, and none of them
  // overflows on the way to a position.
  const u32 words[] = {0x80000000u, 0x80000001u, 0xFFFFFFFFu, 0x7FFFFFFFu};
  // Read signed, 0x80000000 is the smallest int, and taking 1 off it to get a zero-based position
  // would overflow. "loop01" was left playing by the send of number 2, so a state picked by
  // mistake would show.
  for (u32 n : words)
    for (u32 event : {zEntEvents::AnimPlay, zEntEvents::AnimPlayLoop, zEntEvents::AnimPlayMaybe}) {
      Send(e, event, n, 100);
      EXPECT_STREQ(StateName(e), "loop01") << n;
    }
  // Read signed, 0x80000000 to 1 would be a range from far below zero up to the valid position 1.
  // Nothing may play even then.
  for (u32 n : words) {
    Send(e, zEntEvents::AnimPlayRandom, n, n);
    Send(e, zEntEvents::AnimPlayRandom, n, 1);
    EXPECT_STREQ(StateName(e), "loop01") << n;
  }
}

TEST_F(GameEntTest, TheBlendRuleSwitchesAtOnceOrBlends) {
  struct Case {
    float blend;
    float recip;  // 0: switched at once
  };
  u64 uid = 0x100;
  // BlendRecip is the inverse of the blend time: 0.5 gives 2, and 0 stands for a default of 0.2,
  // which gives 5. A negative time leaves no transition behind. Each case takes a new entity, so
  // the state blended from is "stop00" again.
  for (const Case c : {Case{-1.0f, 0.0f}, Case{0.0f, 5.0f}, Case{0.5f, 2.0f}}) {
    SCOPED_TRACE(c.blend);
    TestEnt* e = ListEnt(uid++);
    Send(e, zEntEvents::AnimPlayLoop, 3, 0, 1.0f, c.blend);
    EXPECT_STREQ(StateName(e), "loop02");
    if (c.recip == 0.0f) {
      EXPECT_EQ(Single(e).Tran, nullptr);
    } else {
      ASSERT_NE(Single(e).Tran, nullptr);
      EXPECT_FLOAT_EQ(Single(e).Tran->BlendRecip, c.recip);
      ASSERT_NE(Single(e).Blend, nullptr);
      EXPECT_STREQ(Single(e).Blend->State->Name, "stop00");
    }
  }
}

TEST_F(GameEntTest, RandomPlaysAPositionOfTheStateList) {
  // A fixed seed gives the same draws on every run, so the check that 200 draws hit all three
  // states cannot fail by chance.
  xrand_Seed(7);
  TestEnt* e = ListEnt();
  // State list: stop00 loop03 stop03 loop02 stop02 loop01 stop01 loop00.
  for (int i = 0; i < 8; ++i) {
    // Positions count from 1 along the state list, not along the entries: 3 is "stop03", and 2 to
    // 4 are "loop03", "stop03" and "loop02", both ends included.
    Send(e, zEntEvents::AnimPlayRandom, 3, 3);
    EXPECT_STREQ(StateName(e), "stop03");
  }
  std::set<std::string> seen;
  for (int i = 0; i < 200; ++i) {
    Send(e, zEntEvents::AnimPlayRandom, 2, 4);
    seen.insert(StateName(e));
  }
  EXPECT_EQ(seen, (std::set<std::string>{"loop03", "stop03", "loop02"}));
  // Playing entry 1 first leaves the random states. Had the ends of the next range been swapped
  // into order, "stop03" or "loop02" would show.
  Send(e, zEntEvents::AnimPlay, 1);
  Send(e, zEntEvents::AnimPlayRandom, 4, 3);
  EXPECT_STREQ(StateName(e), "stop00") << "first after last plays nothing";
}

TEST_F(GameEntTest, StopKeepsTheTimeAndPauseTogglesBackToFullSpeed) {
  TestEnt* e = ListEnt();
  Send(e, zEntEvents::AnimPlayLoop, 4, 0, 2.0f);
  ASSERT_STREQ(StateName(e), "loop03");
  // A time set by hand makes it visible that the stop state carries on from where the loop state
  // was, at the speed of 2 it had.
  Single(e).Time = 0.3f;
  zEntAnimEvent(e, zEntEvents::AnimStop, nullptr);
  EXPECT_STREQ(StateName(e), "stop03");
  EXPECT_FLOAT_EQ(Single(e).Time, 0.3f);
  EXPECT_FLOAT_EQ(Single(e).CurrentSpeed, 2.0f);

  // The 0.5 is not remembered: pausing writes 0 and resuming writes 1, so an entity that played
  // slowly comes back at full speed.
  Single(e).CurrentSpeed = 0.5f;
  zEntAnimEvent(e, zEntEvents::AnimTogglePause, nullptr);
  EXPECT_FLOAT_EQ(Single(e).CurrentSpeed, 0.0f);
  zEntAnimEvent(e, zEntEvents::AnimTogglePause, nullptr);
  EXPECT_FLOAT_EQ(Single(e).CurrentSpeed, 1.0f);
  zEntAnimEvent(e, zEntEvents::AnimPause, nullptr);
  EXPECT_FLOAT_EQ(Single(e).CurrentSpeed, 0.0f);
  zEntAnimEvent(e, zEntEvents::AnimResume, nullptr);
  EXPECT_FLOAT_EQ(Single(e).CurrentSpeed, 1.0f);
}

TEST_F(GameEntTest, ResetPlaysStop00AgainAndFollowsNoPlayer) {
  TestEnt* e = ListEnt();
  Send(e, zEntEvents::AnimPlayLoop, 2);
  // 0 is a valid player index, so following nobody has to be -1.
  e->animSyncPlayer = 0;
  zEntReset(e);
  EXPECT_STREQ(StateName(e), "stop00");
  EXPECT_EQ(e->animSyncPlayer, -1);
}

TEST_F(GameEntTest, AFollowerPlaysTheEntryMatchingThePlayersState) {
  for (u64 c = 0x10; c <= 0x12; ++c) AnimClip(c);
  // The fourth field is the player state ID an entry answers to. A player in state 0xBBBB puts the
  // follower into the loop state of entry 2, "loop02"; with no match it falls back to "loop00".
  List(0x50, {{0x10}, {0x11, false, false, 0xAAAA}, {0x12, false, false, 0xBBBB}});
  TestEnt* e = Ent(0x100, {.animList = 0x50});
  TestPlayer* p = Player(0x200);
  xAnimTable* pt = xAnimTableNew("Player", 111, nullptr, nullptr);
  xAnimState* run = State(pt, "Run", kAnimStateEndLoop, RampFile("Run", 0, 1));
  run->ID = 0xBBBB;
  p->jqModel.data->Anim = xAnimPoolAlloc(&scene->mempool, p, pt, p->jqModel.data);
  xAnimSingle& theirs = p->jqModel.data->Anim->Single[0];
  theirs.Time = 0.25f;
  theirs.CurrentSpeed = 1.5f;

  e->animSyncPlayer = 0;
  e->UpdateSyncPlayerAnim(0.0f);
  EXPECT_STREQ(StateName(e), "loop02");
  EXPECT_FLOAT_EQ(Single(e).Time, 0.25f);
  EXPECT_FLOAT_EQ(Single(e).CurrentSpeed, 1.5f);
  theirs.Time = 0.75f;
  e->UpdateSyncPlayerAnim(0.0f);
  EXPECT_FLOAT_EQ(Single(e).Time, 0.75f) << "the matching state only copies the time";

  // Only the ID changes while the player stays in the same state, so the match is made again on
  // each update and by ID, not by state or name.
  run->ID = 0xCCCC;
  e->UpdateSyncPlayerAnim(0.0f);
  EXPECT_STREQ(StateName(e), "loop00") << "no entry matches";
}

TEST(GameEntNames, ListIndexIgnoresCase) {
  struct Case {
    const char* name;
    int index;
  };
  // Numbers need two digits and end at 39, so "loop7" is too short and "stop40" is past the end.
  // The stop and loop names of an entry give the same index.
  for (const Case c : {Case{"stop00", 0}, Case{"LOOP07", 7}, Case{"Stop39", 39}, Case{"loop39", 39},
                       Case{"stop40", -1}, Case{"loop7", -1}, Case{"", -1}}) {
    EXPECT_EQ(zAnimListGetAnimIndex(c.name), c.index) << c.name;
  }
  EXPECT_EQ(zAnimListGetAnimIndex(nullptr), -1);
}

TEST_F(GameEntTest, ModelParametersFollowTheInstanceRecords) {
  // A blob is a header of five words (20 bytes), 56 bytes for each instance, then parameters of 8
  // bytes each. With one instance they start at 20 + 56 = 76, and 16 bytes hold two, with hashes
  // 0x1000 and 0x1001.
  auto blob = [](u32 magic, u32 instances, u32 paramBytes) {
    TestSupport::RecordBytes r;
    r.U32(magic).U32(instances).U32(0).U32(0).U32(0);
    r.At(20 + 56 * instances);
    for (u32 i = 0; i < paramBytes / 8; ++i) r.U32(0x1000 + i).U8(3).U8('a').U8('b').U8('c');
    return r.bytes;
  };
  Insert(0x70, RowHash(Util::RTTID_RawBlob), blob(kModelAssetInfoMagic, 1, 16));
  Insert(0x71, RowHash(Util::RTTID_RawBlob), blob(kModelAssetInfoMagic, 2, 0));
  Insert(0x72, RowHash(Util::RTTID_RawBlob), blob(0x12345678, 0, 16));
  Insert(0x73, RowHash(Util::RTTID_RawBlob), {0x46, 0x4E});

  unsigned short size = 99;
  const xModelAssetParam* p = zEntGetModelParams(0x70, &size);
  ASSERT_NE(p, nullptr);
  EXPECT_EQ(size, 16);
  EXPECT_EQ(static_cast<u32>(p[1].HashID), 0x1001u);
  // 99 marks a size nobody wrote. Blob 0x71 ends right after its two records, at 20 + 2 * 56 = 132
  // bytes, and its size is left alone, whereas a wrong magic or a short blob writes 0. Callers
  // must therefore judge by the pointer, not by the size.
  size = 99;
  EXPECT_EQ(zEntGetModelParams(0x71, &size), nullptr);
  EXPECT_EQ(size, 99) << "exactly the instance records: size kept";
  EXPECT_EQ(zEntGetModelParams(0x72, &size), nullptr);
  EXPECT_EQ(size, 0);
  size = 99;
  EXPECT_EQ(zEntGetModelParams(0x73, &size), nullptr);
  EXPECT_EQ(size, 0) << "shorter than the header";
}

TEST_F(GameEntTest, BroadcastsReachSceneObjectsButNotGroups) {
  TestSupport::ProbeObject* plain = Probe(0x300);
  TestSupport::ProbeObject* group = Probe(0x301);
  group->baseType = Util::RTTID_Group;
  scene->baseInfo[Util::RTTID_Dispatcher].entz.Append(plain);
  scene->baseInfo[Util::RTTID_Group].entz.Append(group);
  TestSupport::ProbeObject::log.clear();
  // The trace shows ids in decimal: 0x300 is 768 and 0x301 is 769. The broadcast passes over the
  // group list, yet asking for the group type directly still reaches it.
  zEntEventAll(nullptr, 0, eEvent_Reset, nullptr);
  EXPECT_EQ(Trace(), "768:Reset");
  TestSupport::ProbeObject::log.clear();
  zEntEventAllOfType(eEvent_Reset, Util::RTTID_Group);
  EXPECT_EQ(Trace(), "769:Reset");
  // The test filled these lists by hand, so it releases them itself before the fixture is torn
  // down.
  scene->baseInfo[Util::RTTID_Dispatcher].entz.Release();
  scene->baseInfo[Util::RTTID_Group].entz.Release();
}

TEST_F(GameEntTest, TheCheckPointModelIsMarkedAtSetUpAndReset) {
  TestEnt* cp = Ent(0x100, {.model = 0x8D398D0C});
  TestEnt* other = Ent(0x101, {.model = 0x8D398D0D});
  zEntSetup(cp);
  zEntSetup(other);
  EXPECT_TRUE(cp->miscflags & kEntMiscCheckpointHack);
  EXPECT_FALSE(other->miscflags & kEntMiscCheckpointHack);
  // The flags are cleared so that the mark seen next can only come from the reset, not from the
  // set-up.
  cp->miscflags = 0;
  zEntReset(cp);
  EXPECT_TRUE(cp->miscflags & kEntMiscCheckpointHack);
}

TEST(GameEntEvents, IdsAreTheHashesOfTheirNames) {
// The included list expands this macro once per event, so an event added there is checked without
// touching the test. The macro must be defined before the include.
#define ZEVENT(name, id) EXPECT_EQ(xStrHash(#name), zEntEvents::name) << #name;
#include "Game/Scene/zEntEventList.h"
#undef ZEVENT
  EXPECT_STREQ(zEntEventName(zEntEvents::Kill), "Kill");
  // The two tables run in parallel: the hash at a position belongs to the name at the same
  // position, so they must be changed together.
  for (int i = 0; i < kAutoAnimStates; ++i) EXPECT_EQ(xStrHash(g_strz_xentanim[i]), g_hash_xentanim[i]);
}

}  // namespace
