// Animation players: queued transitions taken at their exact point inside a
// step, blends through the partner (started, and taken inside a step),
// waiting for a blend, fades to nothing,
// loops and holds, platform owners taking the end over, start times, the
// effects runner's calls, sound objects, and temporary records going back to
// their pools.
#include "Core/x/xAnimPlay.h"

#include "Core/x/xRand.h"
#include "tests/Support/AnimTestSupport.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>

namespace {

// Counts the records left on a pool's free list. A free record holds the pointer to the next one
// nextOffset bytes from its start and a null link ends the list, so the caller must pass the
// offset the pool links by. memcpy reads the link without treating the free memory as a live
// record.
int FreeCount(const xMemPool& pool, u16 nextOffset) {
  int n = 0;
  for (void* e = pool.FreeList; e; ++n) std::memcpy(&e, static_cast<u8*>(e) + nextOffset, sizeof e);
  return n;
}

// The state callbacks are plain function pointers with nowhere to keep a counter, so the count is
// a global and SetUp clears it before each test.
int gEnds = 0;
void CountEnd(xAnimPlay*, xAnimState*, xBase*) { ++gEnds; }

// Holds one table and at most one player for a test. States are declared before Start, because a
// fresh player enters the state at the head of the table's list; transitions may be added later,
// while the player exists.
class AnimPlayTest : public TestSupport::AnimWorld {
 protected:
  void SetUp() override {
    AnimWorld::SetUp();
    gEnds = 0;
    table = xAnimTableNew("Play", 0, nullptr, nullptr);
  }
  void TearDown() override {
    // The player goes back before the base class takes its world down. A test that frees the
    // player itself has to set play to null, or it would be freed a second time here.
    if (play) xAnimPoolFree(play);
    AnimWorld::TearDown();
  }
  // Declares a transition without conditionals or priorities. A blend of 0 makes a cut, and a
  // source time other than 0 makes the transition wait for that point instead of firing at once.
  xAnimTransition* Tran(const char* src, const char* dst, float blend, u32 flags = 0, float srcTime = 0,
                        float destTime = 0) {
    return xAnimTableNewTransition(table, src, dst, nullptr, nullptr, nullptr, flags, 0, srcTime, destTime, 0, 0,
                                   blend, nullptr);
  }
  // Overwrites play without freeing the player it pointed to, so a test that starts a second one
  // must free the first beforehand.
  xAnimPlay* Start(xBase* owner = nullptr) {
    play = xAnimPoolAlloc(&players, owner, table, nullptr);
    return play;
  }
  xAnimSingle& S0() { return play->Single[0]; }
  // The second single of the player, which plays the outgoing state during a blend. Its State is
  // null when no blend runs.
  xAnimSingle& Partner() { return *play->Single[0].Blend; }

  xAnimTable* table = nullptr;
  xAnimPlay* play = nullptr;
  TestSupport::EffectLog effects;
};

TEST_F(AnimPlayTest, AQueuedTransitionFiresAtItsPointInsideTheStep) {
  State(table, "Loop", kAnimStateEndLoop, RampFile("L", 0, 1, 1.0f));
  xAnimState* next = State(table, "Next", kAnimStateEndHold, RampFile("N", 0, 1, 2.0f));
  xAnimTransition* t = Tran("Loop", "Next", 0, 0, 0.5f);
  Start();
  // 0.9 is already past the source time of 0.5, so the transition can't fire in this pass of the
  // loop and has to wait for 0.5 of the next one.
  xAnimPlaySetState(&S0(), S0().State, 0.9f);
  xAnimPlayStartTransition(play, t);
  EXPECT_EQ(S0().Sync, t) << "a source time queues it";
  EXPECT_EQ(S0().State->Data->Duration, 1.0f);
  // Empties the log. The start of Loop at 0.900 still appears in the text expected below, since it
  // comes with the update and not with setting the state.
  effects.Take();

  // 0.9 + 0.7 passes 1.5 = 0.5 + the duration: taken there, 0.1 s left after it.
  xAnimPlayUpdate(play, 0.7f, true);
  EXPECT_EQ(S0().State, next);
  EXPECT_NEAR(S0().Time, 0.1f, 1e-5f);
  EXPECT_EQ(S0().Sync, nullptr);
  EXPECT_EQ(S0().Tran, nullptr);
  EXPECT_EQ(S0().LoopCount, 0u) << "counted afresh for the new state";
  // The loop call covers 0.900 to the file's end at 1.000, and the old state is stopped before the
  // new one starts.
  EXPECT_EQ(effects.Take(), "start Loop 0.900, loop Loop 0.900 1.000, stop Loop, start Next 0.000");
}

TEST_F(AnimPlayTest, ABlendRunsThroughThePartnerAndEnds) {
  xAnimState* a = State(table, "A", kAnimStateEndLoop, RampFile("A", 0, 1, 1.0f));
  xAnimState* b = State(table, "B", kAnimStateEndLoop, RampFile("B", 0, 1, 1.0f), 2.0f);
  // The two flags are checked separately below: one keeps B's speed at 0 until the blend is over,
  // the other enters B at A's current time and not at the destination time of 0.
  xAnimTransition* t = Tran("A", "B", 0.5f, kAnimTranHoldSpeedWhileBlend | kAnimTranTimeKeep);
  Start();
  xAnimPlayUpdate(play, 0.25f, true);
  xAnimPlayStartTransition(play, t);
  EXPECT_EQ(S0().State, b);
  EXPECT_EQ(Partner().State, a) << "the old state plays on in the partner";
  EXPECT_FLOAT_EQ(Partner().Time, 0.25f);
  EXPECT_FLOAT_EQ(S0().Time, 0.25f) << "time mode keep";
  EXPECT_EQ(S0().Tran, t);
  // A running blend starts at this mark and not at 0.0, because 0.0 is what the factor reads when
  // no blend is running.
  EXPECT_FLOAT_EQ(S0().BlendFactor, kAnimBlendStart);
  EXPECT_EQ(S0().CurrentSpeed, 0.0f) << "held while the blend runs";

  xAnimPlayUpdate(play, 0.2f, true);
  // The factor counts seconds, not a share of the blend: 0.2 s into a blend of 0.5 s it reads 0.2,
  // not 0.4.
  EXPECT_NEAR(S0().BlendFactor, 0.2f, 1e-6f);
  EXPECT_FLOAT_EQ(S0().Time, 0.25f);
  EXPECT_NEAR(Partner().Time, 0.45f, 1e-6f);
  // The blend ends 0.3 s into this step; the rest runs at the state's speed.
  xAnimPlayUpdate(play, 0.4f, true);
  EXPECT_EQ(S0().BlendFactor, 0.0f);
  EXPECT_EQ(Partner().State, nullptr);
  EXPECT_EQ(S0().Tran, nullptr);
  EXPECT_EQ(S0().CurrentSpeed, 2.0f);
  // Of the 0.4 s step, 0.3 s finish the blend with B held at 0.25. The last 0.1 s run at speed 2,
  // which gives 0.45.
  EXPECT_NEAR(S0().Time, 0.25f + 0.1f * 2.0f, 1e-5f);
}

TEST_F(AnimPlayTest, ABlendTakenInsideTheStepHandsThePartnerTheTimeOfItsPoint) {
  // The outgoing state plays at half speed, the incoming one at 1.5; the
  // partner takes the old state at the transition's point inside the step
  // and plays the rest of the step at its own speed.
  struct Case {
    const char* what;
    float duration, start, srcTime, dt;
    float partnerTime, time, blend;  // after the step
  };
  const Case cases[] = {
      // 0.9 + 0.3 x 0.5 passes 1.0 with 0.1 s of the step left.
      {"inside the file", 2.0f, 0.9f, 1.0f, 0.3f, 1.0f + 0.1f * 0.5f, 0.25f + 0.1f * 1.5f, 0.1f},
      // 0.9 + 0.8 x 0.5 passes 1.2 = 0.2 + the duration: the old state has
      // looped to 0.2 there, with 0.2 s left.
      {"after a loop", 1.0f, 0.9f, 0.2f, 0.8f, 0.2f + 0.2f * 0.5f, 0.25f + 0.2f * 1.5f, 0.2f},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // A table of its own for each case keeps the state names A and B from clashing with those of
    // the case before.
    table = xAnimTableNew(c.what, 0, nullptr, nullptr);
    xAnimState* a = State(table, "A", kAnimStateEndLoop, RampFile("A", 0, 1, c.duration), 0.5f);
    xAnimState* b = State(table, "B", kAnimStateEndHold, RampFile("B", 0, 1, 2.0f), 1.5f);
    xAnimTransition* t = Tran("A", "B", 0.5f, 0, c.srcTime, 0.25f);
    // Start overwrites play, so the previous case's player is freed first. TearDown frees the last
    // one.
    if (play) xAnimPoolFree(play);
    Start();
    xAnimPlaySetState(&S0(), a, c.start);
    xAnimPlayStartTransition(play, t);
    // The rest of the case means something only if the transition was queued and not taken at
    // once, so the test stops here otherwise.
    ASSERT_EQ(S0().Sync, t);
    xAnimPlayUpdate(play, c.dt, true);
    EXPECT_EQ(S0().State, b);
    EXPECT_EQ(S0().Tran, t);
    EXPECT_EQ(Partner().State, a);
    EXPECT_NEAR(Partner().Time, c.partnerTime, 1e-5f);
    EXPECT_NEAR(S0().Time, c.time, 1e-5f);
    EXPECT_NEAR(S0().BlendFactor, c.blend, 1e-5f);
    // The blend ends 0.5 s after the point; the partner plays until then.
    const float left = 0.5f - c.blend;
    xAnimPlayUpdate(play, left - 0.05f, true);
    EXPECT_NEAR(Partner().Time, c.partnerTime + (left - 0.05f) * 0.5f, 1e-5f);
    xAnimPlayUpdate(play, 0.1f, true);
    EXPECT_EQ(Partner().State, nullptr);
    EXPECT_EQ(S0().Tran, nullptr);
    // B plays at 1.5 through the blend and beyond it, as this transition has no flag to hold the
    // speed: the two steps add left + 0.05 s, with no gap where the blend ends.
    EXPECT_NEAR(S0().Time, c.time + (left + 0.05f) * 1.5f, 1e-5f);
  }
}

TEST_F(AnimPlayTest, ATransitionThatWaitsForTheBlendFiresOnTheUpdateAfterIt) {
  State(table, "A", kAnimStateEndLoop, RampFile("A", 0, 1));
  State(table, "B", kAnimStateEndLoop, RampFile("B", 0, 1));
  xAnimState* c = State(table, "C", kAnimStateEndLoop, RampFile("C", 0, 1));
  xAnimTransition* toB = Tran("A", "B", 0.5f);
  // With neither a source time nor a blend, this transition would fire at once. The wait flag
  // alone is what queues it behind the running blend.
  xAnimTransition* toC = Tran("B", "C", 0, kAnimTranWaitForBlend);
  Start();
  xAnimPlayStartTransition(play, toB);
  xAnimPlayStartTransition(play, toC);
  EXPECT_EQ(S0().Sync, toC);
  xAnimPlayUpdate(play, 0.2f, true);
  EXPECT_NE(S0().State, c);
  // 0.2 + 0.4 passes the 0.5 s of the blend with 0.1 s to spare, yet C is not entered with that
  // rest. The queued transition is taken by the next update, which then gives C its full 0.1 s.
  xAnimPlayUpdate(play, 0.4f, true);  // the blend ends inside this one
  EXPECT_EQ(Partner().State, nullptr);
  EXPECT_NE(S0().State, c);
  xAnimPlayUpdate(play, 0.1f, true);
  EXPECT_EQ(S0().State, c);
  EXPECT_NEAR(S0().Time, 0.1f, 1e-6f) << "the whole step after it";
}

TEST_F(AnimPlayTest, AStateFadesOutToNothingNearItsEnd) {
  xAnimState* f = State(table, "Fade", kAnimStateEndFadeOut, RampFile("F", 0, 1, 1.0f));
  // A reciprocal of 4 means a fade of 0.25 s. The steps of 0.1 s leave 0.3 s after the seventh and
  // 0.2 s after the eighth, so the fade starts in the eighth.
  f->FadeRecip = 4.0f;
  f->BeforeEndCB = CountEnd;
  Start();
  for (int i = 0; i < 7; ++i) xAnimPlayUpdate(play, 0.1f, true);
  EXPECT_EQ(S0().BlendFactor, 0.0f) << "0.3 s before the end";
  xAnimPlayUpdate(play, 0.1f, true);
  EXPECT_EQ(S0().BlendFactor, kAnimBlendStart) << "less than 0.25 s left";
  xAnimPlayUpdate(play, 0.1f, true);
  xAnimPlayUpdate(play, 0.1f, true);
  // The time is now at the end of the file, but just 0.2 s of the 0.25 s fade have run, so the
  // state stays. The next step brings the fade to 0.3 s and releases it.
  EXPECT_EQ(S0().State, f);
  xAnimPlayUpdate(play, 0.1f, true);
  EXPECT_EQ(S0().State, nullptr) << "released when the fade completes";
  EXPECT_EQ(gEnds, 1) << "it reached its end and held it once";
  // Steps a player that has no state at all, before a new state is set on it.
  xAnimPlayUpdate(play, 0.1f, true);

  // With flag 0x200 the fade starts at the end itself.
  xAnimState* g = State(table, "Late", kAnimStateEndFadeOut | kAnimStateFadeAtEnd, RampFile("G", 0, 1, 1.0f));
  g->FadeRecip = 4.0f;
  xAnimPlaySetState(&S0(), g, 0.0f);
  // Nine steps leave 0.1 s, well inside the 0.25 s in which the state above was already fading.
  // Here the factor must still be 0 until the step of 0.15 s crosses the end.
  for (int i = 0; i < 9; ++i) xAnimPlayUpdate(play, 0.1f, true);
  EXPECT_EQ(S0().BlendFactor, 0.0f);
  xAnimPlayUpdate(play, 0.15f, true);
  EXPECT_EQ(S0().BlendFactor, kAnimBlendStart);
}

TEST_F(AnimPlayTest, LoopsCountAndHoldsStopOnce) {
  xAnimState* loop = State(table, "Loop", kAnimStateEndLoop, RampFile("L", 0, 1, 2.0f));
  Start();
  xAnimPlaySetState(&S0(), loop, 1.9f);
  effects.Take();
  xAnimPlayUpdate(play, 0.3f, true);
  EXPECT_EQ(S0().LoopCount, 1u);
  EXPECT_NEAR(S0().Time, 0.2f, 1e-5f);
  // Asked with true, the log lists the run call too. It goes from 1.900 to the wrapped time 0.200,
  // so its second time can be smaller than its first.
  EXPECT_EQ(effects.Take(true), "start Loop 1.900, loop Loop 1.900 2.000, run Loop 1.900 0.200");
  // 0.2 + 4.1 = 4.3 holds the duration of 2.0 twice, so the count goes from 1 to 3 in a single
  // step.
  xAnimPlayUpdate(play, 4.1f, true);
  EXPECT_EQ(S0().LoopCount, 3u) << "two whole durations in one step";

  xAnimState* hold = State(table, "Hold", kAnimStateEndHold, RampFile("H", 0, 1, 1.0f));
  hold->BeforeEndCB = CountEnd;
  xAnimPlaySetState(&S0(), hold, 0.0f);
  // The fourth step passes 1.0 and pins the time there with the speed at 0. The fifth finds the
  // state already held and must not call the end callback again.
  for (int i = 0; i < 5; ++i) xAnimPlayUpdate(play, 0.3f, true);
  EXPECT_EQ(S0().Time, 1.0f);
  EXPECT_EQ(S0().CurrentSpeed, 0.0f);
  EXPECT_EQ(gEnds, 1);
}

// Stands in for the hook that asks an owner's links about the end of an animation. It registers
// itself for as long as it lives; the destructor sets the hook back to null so that it doesn't
// point at a dead stack object.
struct EndHooks : xAnimEndOfAnimation {
  EndHooks() { xAnimSetEndOfAnimation(this); }
  ~EndHooks() override { xAnimSetEndOfAnimation(nullptr); }
  bool Notify(xBase*) override {
    ++calls;
    return raise;
  }
  int calls = 0;
  bool raise = false;
};

TEST_F(AnimPlayTest, APlatformWhoseLinksTakeTheEndOverCancelsTheDefaultTransition) {
  xAnimState* go = State(table, "Go", kAnimStateEndDefault, RampFile("Go", 0, 1, 1.0f));
  xAnimState* back = State(table, "Back", kAnimStateEndLoop, RampFile("Back", 1, 0, 1.0f));
  Tran("Go", "Back", 0, kAnimTranDefault);
  TestSupport::ProbeObject* owner = Probe(0x700);
  // The base type decides whether the hook is asked: 112 is, the 5 set further down is not.
  owner->baseType = 112;
  EndHooks hooks;
  hooks.raise = true;
  Start(owner);
  xAnimPlayUpdate(play, 0.9f, true);
  EXPECT_EQ(hooks.calls, 0);
  xAnimPlayUpdate(play, 0.2f, true);
  EXPECT_EQ(hooks.calls, 1);
  EXPECT_EQ(S0().State, go) << "the owner's links took the end over";
  hooks.raise = false;
  // Go is still at its end, so this update asks the hook a second time. It now answers false and
  // the default transition is taken. That is the second of the two calls counted at the end.
  xAnimPlayUpdate(play, 0.1f, true);
  EXPECT_EQ(S0().State, back);

  // Other owners are not asked; without the check flag no default is taken.
  owner->baseType = 5;
  xAnimPlaySetState(&S0(), go, 0.0f);
  // The step passes the end at 1.0, but with the last argument false no transition is looked for.
  // The next update passes true and takes the default from the held end.
  xAnimPlayUpdate(play, 1.2f, false);
  EXPECT_EQ(S0().State, go);
  xAnimPlayUpdate(play, 0.1f, true);
  EXPECT_EQ(S0().State, back);
  EXPECT_EQ(hooks.calls, 2);
}

TEST_F(AnimPlayTest, StartTimesInTheDestination) {
  State(table, "Src", kAnimStateEndLoop, RampFile("S", 0, 1, 2.0f));
  xAnimFile* rev = RampFile("R", 0, 1, 4.0f);
  // Marks the file as reversed. The times expected for Rev are therefore measured from the other
  // end: 4.0 - 0.5 = 3.5 when kept, 4.0 - 1.0 = 3.0 when scaled.
  rev->FileFlags |= 0x1000;
  State(table, "Rev", kAnimStateEndLoop, rev);
  State(table, "Dst", kAnimStateEndLoop, RampFile("D", 0, 1, 4.0f));
  xAnimState* rnd = State(table, "Rnd", kAnimStateEndLoop | kAnimStateRandomStart, RampFile("X", 0, 1, 4.0f));
  struct Case {
    const char* dest;
    u32 mode;
    float destTime;
    float expect;
  };
  const Case cases[] = {
      {"Dst", kAnimTranTimeKeep, 0, 0.5f},    // kept
      {"Rev", kAnimTranTimeKeep, 0, 3.5f},    // kept, one of the two reversed
      {"Dst", kAnimTranTimeScale, 0, 1.0f},   // 0.5 x 4 / 2
      {"Rev", kAnimTranTimeScale, 0, 3.0f},
      {"Dst", kAnimTranTimeMirror, 0, 3.0f},  // (1 - 0.25) x 4
      {"Dst", 0, 1.25f, 1.25f},
      {"Dst", 0x60, 1.25f, 1.25f},            // not a time mode
  };
  Start();
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.dest) + " mode " + std::to_string(c.mode));
    xAnimTransition* t = Tran("Src", c.dest, 0, c.mode, 0, c.destTime);
    // Src was declared first and so is the head of the list. Each case starts again from 0.5 s of
    // its 2.0 s, a quarter of the way in.
    xAnimPlaySetState(&S0(), table->StateList, 0.5f);
    xAnimPlayStartTransition(play, t);
    EXPECT_STREQ(S0().State->Name, c.dest);
    EXPECT_FLOAT_EQ(S0().Time, c.expect);
    // LastTime is set along with Time, so nothing of the time in Src is carried into the new
    // state.
    EXPECT_FLOAT_EQ(S0().LastTime, c.expect);
  }
  // A random start draws from the game's generator.
  xrand_Seed(99);
  // The seed is set twice: once to work out the first draw here, once so that entering the state
  // makes that same draw. The draw is scaled by the duration of 4.0.
  const float expect = xurand() * 4.0f;
  xrand_Seed(99);
  xAnimPlaySetState(&S0(), table->StateList, 0.5f);
  xAnimPlayStartTransition(play, Tran("Src", "Rnd", 0));
  EXPECT_FLOAT_EQ(S0().Time, expect);
  xrand_Seed(5);
  const float again = xurand() * 4.0f;
  xrand_Seed(5);
  xAnimPlaySetState(&S0(), rnd, 0.0f);
  EXPECT_FLOAT_EQ(S0().Time, again);
  xAnimPlaySetState(&S0(), rnd, 0.3f);
  EXPECT_FLOAT_EQ(S0().Time, 0.3f) << "only a start at 0 is random";
}

TEST_F(AnimPlayTest, EnteringCallsInOrderAndDrivesTheStatesSoundObjects) {
  std::vector<std::string> calls;
  // A lambda that captures anything can't become a plain function pointer, so the callbacks reach
  // the local vector through this static, which is set again on each run.
  static std::vector<std::string>* out;
  out = &calls;
  xAnimState* a = State(table, "A", kAnimStateEndLoop, RampFile("A", 0, 1));
  xAnimState* b = State(table, "B", kAnimStateEndLoop, RampFile("B", 0, 1));
  a->BeforeEndCB = [](xAnimPlay*, xAnimState* s, xBase*) { out->push_back(std::string("end ") + s->Name); };
  b->BeforeEnterCB = [](xAnimPlay*, xAnimState* s, xBase*) { out->push_back(std::string("enter ") + s->Name); };
  xAnimTransition* t = Tran("A", "B", 0.25f);
  t->Callback = [](xAnimTransition* tr, xAnimSingle*, xBase*) -> u32 {
    out->push_back(std::string("callback ") + tr->Dest->Name);
    return 0;
  };
  TestSupport::ProbeObject* s1 = Probe(0x501);
  TestSupport::ProbeObject* s2 = Probe(0x502);
  (void)s1;
  (void)s2;
  b->SoundFXMultipleUID[0] = 0x501;
  b->SoundFXMultipleEvent[0] = eSendEvent_Play;
  b->SoundFXMultipleUID[1] = 0x502;
  b->SoundFXMultipleEvent[1] = eSendEvent_StopPlay;
  // An object that can't be found is skipped without ending the walk: the slot after it must still
  // send its key off.
  b->SoundFXMultipleUID[2] = 0x999;  // not in the scene
  b->SoundFXMultipleUID[3] = 0x502;
  b->SoundFXMultipleEvent[3] = eSendEvent_KeyOff;
  TestSupport::SoundLog sounds;
  TestSupport::ProbeEntity* owner = EntityProbe(0x42);
  Start(owner);
  // Lets A start and its calls be thrown away, so that the log below holds just what the
  // transition causes.
  xAnimPlayUpdate(play, 0.1f, true);
  effects.Take();
  xAnimPlayStartTransition(play, t);
  EXPECT_EQ(calls, (std::vector<std::string>{"end A", "enter B", "callback B"}));
  EXPECT_EQ(effects.Take(), "stop A, start B 0.000");
  // The slots are sent in order. The stop-and-play event gives two entries, a stop and then a
  // play, and the third slot gives none.
  EXPECT_EQ(sounds.entries, (std::vector<std::string>{"play 0x501 for 0x42", "stop 0x502 for 0x42",
                                                      "play 0x502 for 0x42", "keyoff 0x502 for 0x42"}));
  EXPECT_EQ(sounds.lastFollowed, owner) << "the sound follows its owner";
  // The partner's effects stop when the blend ends.
  xAnimPlayUpdate(play, 0.3f, true);
  // A was already stopped when B was entered, but it played on in the partner. Its second stop
  // comes when the blend of 0.25 s ends inside this step of 0.3 s.
  EXPECT_EQ(effects.Take(), "stop A");
}

TEST_F(AnimPlayTest, TemporaryRecordsGoBackToTheirPools) {
  State(table, "A", kAnimStateEndLoop, RampFile("A", 0, 1));
  xAnimState* b = State(table, "B", kAnimStateEndLoop | kAnimStateTemporaryCopy, RampFile("B", 0, 1));
  xAnimTransition* cut = Tran("A", "B", 0);
  xAnimTransition* blend = Tran("A", "B", 0.5f);
  xMemPool& trans = xAnimTempTransitionPool();
  xMemPool& states = xAnimTempStatePool();
  const u16 tn = offsetof(xAnimTransition, Next), sn = offsetof(xAnimState, Next);
  Start();

  // A cut: the temporary transition is let go at once; the state is a copy.
  xAnimPlayStartTransition(play, xAnimTempTransitionAlloc(cut));
  EXPECT_EQ(FreeCount(trans, tn), 96);
  ASSERT_NE(S0().State, b);
  // For character pointers EXPECT_EQ compares addresses, so the copy shares the name's storage
  // with the state it was made from.
  EXPECT_EQ(S0().State->Name, b->Name);
  EXPECT_EQ(S0().State->Flags & kAnimStateIsTemporary, kAnimStateIsTemporary);
  EXPECT_EQ(FreeCount(states, sn), 31);
  xAnimPlaySetState(&S0(), table->StateList, 0);
  EXPECT_EQ(FreeCount(states, sn), 32) << "leaving the copy returns it";

  // A blend: held while it runs, then returned.
  xAnimPlayStartTransition(play, xAnimTempTransitionAlloc(blend));
  EXPECT_EQ(FreeCount(trans, tn), 95);
  xAnimPlayUpdate(play, 0.6f, true);
  EXPECT_EQ(FreeCount(trans, tn), 96);

  // A queued one replaced by another.
  xAnimPlaySetState(&S0(), table->StateList, 0);
  xAnimTransition* q1 = xAnimTempTransitionAlloc(cut);
  // The source time makes the transition queue instead of firing. It has to be set before q2 is
  // copied from q1, so that q2 queues as well.
  q1->SrcTime = 0.5f;
  xAnimTransition* q2 = xAnimTempTransitionAlloc(q1);
  xAnimPlayStartTransition(play, q1);
  xAnimPlayStartTransition(play, q2);
  // Both were allocated, which leaves 94. Queuing q2 drops q1 back into the pool, and q2 stays out
  // until the player is freed.
  EXPECT_EQ(FreeCount(trans, tn), 95);
  xAnimPoolFree(play);
  play = nullptr;
  EXPECT_EQ(FreeCount(trans, tn), 96) << "freeing the player gives back what it held";
  EXPECT_EQ(FreeCount(states, sn), 32);
}

TEST_F(AnimPlayTest, ThePoolGrowsByHalfItsSize) {
  State(table, "A", kAnimStateEndLoop, RampFile("A", 0, 1));
  std::vector<xAnimPlay*> all;
  for (int i = 0; i < 12; ++i) all.push_back(xAnimPoolAlloc(&players, nullptr, table, nullptr));
  // Growing by half, 8 records become 12, which is just enough for the 12 players. Doubling would
  // show 16.
  EXPECT_EQ(players.Total, 12u);
  for (xAnimPlay* p : all) {
    EXPECT_EQ(p->NumSingle, 1);
    // The singles lie directly behind the player in the same record: first the one that plays,
    // then its blend partner, which has no partner itself. Code that changes the size of xAnimPlay
    // or xAnimSingle moves them.
    EXPECT_EQ(p->Single, reinterpret_cast<xAnimSingle*>(p + 1));
    EXPECT_EQ(p->Single[0].Blend, p->Single + 1);
    EXPECT_EQ(p->Single[0].Blend->Blend, nullptr);
    EXPECT_EQ(p->Single[0].Play, p);
    EXPECT_EQ(p->Single[0].State, table->StateList);
    // No time has been played yet, and -1 can't be mistaken for a real time such as 0.
    EXPECT_EQ(p->Single[0].LastTime, -1.0f);
  }
  for (xAnimPlay* p : all) xAnimPoolFree(p);
}

}  // namespace
