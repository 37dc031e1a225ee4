// Destructibles: a record written by the tools loads by uid; hits pass the
// states in order with their switch and hit sounds and state events, a hit
// to 100 % goes to the last state and destroys the object, team-based
// objects award the destroying team (less when both sides pushed),
// repairable ones come back, and the events a destructible sends its owner
// carry its flag so that the owner keeps them from it.
#include "Game/World/zDestructible.h"

#include "Core/x/xEnt.h"
#include "Core/x/xEvent.h"
#include "Core/x/xJQModel.h"
#include "Engine/Util/RTTID.h"
#include "Game/App/zGlobals.h"
#include "Game/Scene/zEntEvents.h"
#include "Game/World/zCollectibleSpawner.h"
#include "Game/World/zTeam.h"
#include "Platform/FMOD/FMODHost.h"
#include "tests/Support/ScenePlayers.h"
#include "tests/Support/ReportCapture.h"
#include "tests/Support/ScriptedObjects.h"
#include "tests/Support/SoundFixtures.h"
#include "tests/Support/SoundTestSupport.h"
#include "tools/PackWriter.h"
#include "tools/SchemaWriter.h"

#include <gtest/gtest.h>

#include <algorithm>

#include <string>
#include <vector>

namespace destructible_test {
namespace {

namespace Kit = Platform::AudioKit;
namespace Ev = zDestructibleEvents;

// The first uid handed out; Make counts up from here.
constexpr u64 kAsset = 0xDE57;

// Sound event paths of the sample project: "beep" (two at once) and "step"
// of its first group, "click" and "alt" of the "menu" group inside it.
constexpr s32 kSubGroup = 0x8000;
// Each path goes from the group down to the event. An entry with the kSubGroup bit picks a group
// inside the current one, so kClick reads as group 0, its inner group 0, event 1.
const std::vector<s32> kBeep{0, 0}, kStep{0, 2}, kClick{0, kSubGroup | 0, 1}, kAlt{0, kSubGroup | 0, 2};

// An empty sound list or a model of 0 leaves that part of the state record unwritten.
struct StateRecipe {
  int percent;
  u64 model = 0;  // prototype uid, 0: none
  std::vector<s32> switchSound = {};
  std::vector<s32> hitSound = {};
  u64 spawner = 0;  // a collectible spawner's uid
};

// The defaults describe an object of 100 hit points without states, which the report test uses as
// it is. Both point values are chosen to differ so that a bonus of 10 or 15 shows which of them
// were paid.
struct Recipe {
  u32 hitPoints = 100;
  std::vector<StateRecipe> states;
  bool teamBased = false;
  bool repairable = false;
  int gamePoints = 10;
  int extraGamePoints = 5;
  float defaultMultiplier = 1.0f;
  // One multiplier row for a hit source: multiplier, instant kill required,
  // damage over time required, its multiplier.
  struct Row {
    // Tests fill rows by position, so the order of these fields matters: {9, 1.0f, 0, 0, 3.0f} is
    // source 9, multiplier 1, no required flags and an over-time multiplier of 3.
    u32 source;
    float multiplier;
    u32 instantKill;
    u32 overTime;
    float overTimeMultiplier;
  };
  std::vector<Row> rows;
};

// Builds the record's bytes through the same schema writer the tools use, so a test also exercises
// the loader's fix-up of pointers.
std::vector<u8> DestructibleBlob(u64 uid, const Recipe& r) {
  Tools::SchemaWriter w(Vuva::kDestructibleAssetRecord);
  auto root = w.Root();
  TestSupport::WriteBase(root.Embed("base"), uid, Tools::TypeHash("Destructible"), 1);
  root.Set("HitPoints", r.hitPoints).Set("GamePoints", r.gamePoints).Set("ExtraGamePoints", r.extraGamePoints);
  root.Set("DefaultDamageMultiplier", r.defaultMultiplier);
  root.Set("TeamBased", r.teamBased ? 1 : 0).Set("Repairable", r.repairable ? 1 : 0);
  if (!r.rows.empty()) {
    // The rows are laid out directly as DamageMult structures. The buffer starts zeroed, so fields
    // that are not set below read as 0.
    std::vector<u8> rows(r.rows.size() * sizeof(Vuva::DamageMult), 0);
    for (size_t i = 0; i < r.rows.size(); ++i) {
      auto* m = reinterpret_cast<Vuva::DamageMult*>(rows.data() + i * sizeof(Vuva::DamageMult));
      m->SourceType = r.rows[i].source;
      m->MatchDamageSettings.MatchInstantKill = r.rows[i].instantKill;
      m->MatchDamageSettings.MatchDamageOverTime = r.rows[i].overTime;
      m->DamageMods.DamageMultiplier = r.rows[i].multiplier;
      m->DamageMods.DOTMultiplier = r.rows[i].overTimeMultiplier;
    }
    root.PointData("DamageMult", rows, static_cast<u32>(r.rows.size()));
  }
  auto states = root.Point("States", static_cast<u32>(r.states.size()));
  for (size_t i = 0; i < r.states.size(); ++i) {
    const StateRecipe& s = r.states[i];
    states[i].Set("Percent", s.percent);
    if (s.model) states[i].Embed("ModelInstanceReference").SetU64("modelPrototypeID", s.model);
    if (!s.switchSound.empty()) TestSupport::WriteSoundSource(states[i].Embed("SoundSwitch"), s.switchSound);
    if (!s.hitSound.empty()) TestSupport::WriteSoundSource(states[i].Embed("SoundHit"), s.hitSound);
    states[i].SetU64("CollectibleSpawner", s.spawner);
  }
  return w.Finish();
}

// A simple object that owns a destructible: it passes its events to it
// first (unless they carry the destructible's flag) and swaps its model when
// asked.
class TestOwner : public xEnt, public zDestructibleOwner {
 public:
  // What arrived and whether it carried the destructible's flag. Both kinds are kept, so a test
  // can tell the destructible's own events from those sent by others.
  struct Got {
    u32 event;
    bool flagged;
  };
  TestOwner() : xEnt(nullptr) {
    xBaseInit(this);
    id = 0x0B;
    baseType = 119;
    baseFlags = eBaseFlag_Enabled | eBaseFlag_IsEntity;
    // A model has to exist before the first state change, because EventCB swaps the render model
    // on it. The destructor destroys it again.
    jqModel.Create(World::ModelInstanceAsset{}, World::eDontCastShadow);
    eventFunc = &EventCB;
  }
  ~TestOwner() override { jqModel.Destroy(); }
  zDestructible* GetDestructible() override { return dest; }
  static void EventCB(xBase* from, xBase* to, u32 event, Vuva::EventAny* params) {
    auto* o = static_cast<TestOwner*>(to);
    // The flag decides the route. Passing a flagged event on would hand the destructible its own
    // message, and a Destroy it had just sent would come back to it as a new order.
    const bool own = zDestructible_SentByDestructible(event, params);
    o->got.push_back({event, own});
    // The destructible sends its events to the owner while this call runs, so EventCB is entered
    // again before it returns. That is why the event is recorded first: a Hit stands in the list
    // before the StateSwitched it causes.
    if (!own) zDestructible_EventCB(o, from, o->dest, event, params);
    // Checked after flagged events too, so a hit that passes two states swaps in each model in
    // turn instead of only the last one.
    if (o->dest && o->dest->swapModel) {
      o->swapped.push_back(o->dest->modelInstanceSwap->modelPrototypeID);
      o->jqModel.SwapRenderModel(*o->dest->modelInstanceSwap);
      // Without this reset the next event of any kind would swap the same model again and add a
      // second entry to swapped.
      o->dest->swapModel = false;
    }
  }
  std::vector<u32> Flagged() const {
    std::vector<u32> out;
    for (const Got& g : got)
      if (g.flagged) out.push_back(g.event);
    return out;
  }
  zDestructible* dest = nullptr;
  std::vector<Got> got;
  std::vector<u64> swapped;
};

// A hit of damage points from a general source, with modifier flags.
Vuva::EventAny HitParams(float damage, u32 flags = 0, u32 source = Vuva::eHitSourceGENERAL) {
  // The damage info starts with the damage, followed by the source at +4 and the modifier flags at
  // +12. The word at +8 is not set here.
  Vuva::EventAny p(EventActionHitRecord::kSize);
  p.SetF32(EventActionHitRecord::kDamageInfo, damage);
  p.SetU32(EventActionHitRecord::kDamageInfo + 4, source);
  p.SetU32(EventActionHitRecord::kDamageInfo + 12, flags);
  return p;
}

// Gives each test a world, a running sound stage and an owner. Make attaches a destructible to the
// owner, Hit sends damage to it, and Started and Flagged show what came out.
class DestructibleTest : public TestSupport::ObjectWorld {
 protected:
  void SetUp() override {
    ObjectWorld::SetUp();
    sound.Start(TestSupport::SampleSoundProject());
    // Team statistics are global and add up over awards, so they are zeroed before and after each
    // test.
    for (zTeamStats& s : globals.TeamStats) s = zTeamStats{};
  }
  void TearDown() override {
    // The destructible's sounds are stopped while the sound stage still runs and the destructible
    // can still be reached.
    if (owner.dest) {
      zDestructible::StopAllIdleSounds(owner.dest);
      zDestructible::StopStateSounds(owner.dest);
    }
    // The owner is a member of the fixture and outlives TearDown, so it must not keep a pointer to
    // a destructible whose world is gone.
    owner.dest = nullptr;
    sound.Stop();
    for (zTeamStats& s : globals.TeamStats) s = zTeamStats{};
    ObjectWorld::TearDown();
  }
  // Builds the record, puts it in the world and lets zDestructible_Init set owner.dest. A second
  // call in the same test replaces the destructible with a fresh one that has taken no damage.
  zDestructible* Make(const Recipe& r) {
    const u64 uid = nextAsset++;  // a uid enters the world once
    Insert(uid, Tools::TypeHash("Destructible"), DestructibleBlob(uid, r));
    zDestructible_Init(uid, owner.dest, &owner, 0);
    // Forgets the sound calls made during setup, so that Started lists only what the test itself
    // causes.
    Kit::ClearCalls();
    return owner.dest;
  }
  void Hit(xBase* from, float damage, u32 flags = 0, u32 source = Vuva::eHitSourceGENERAL) {
    Vuva::EventAny p = HitParams(damage, flags, source);
    // The hit goes to the owner, not to the destructible, so every test also runs the owner's
    // forwarding in EventCB.
    zEntEvent(from, &owner, zEntEvents::Hit, &p);
  }
  // The events started since the last look, by name.
  static std::vector<std::string> Started() {
    // Reading also clears the log, so two calls in a row give the second one an empty list.
    std::vector<std::string> names;
    for (const Kit::Call& c : Kit::CallsOf(Kit::CallId::EventStart)) names.emplace_back(c.name);
    Kit::ClearCalls();
    return names;
  }
  static Recipe ThreeStates() {
    Recipe r;
    // Each state has its own model and switch sound but shares the hit sound, so the order of
    // names shows which states were entered and how often a hit sounded.
    r.states = {{30, 0xA1, kClick, kBeep}, {60, 0xA2, kAlt, kBeep}, {100, 0xA3, kStep, kBeep}};
    return r;
  }
  u64 nextAsset = kAsset;
  TestSupport::SoundStage sound;
  TestOwner owner;
  TestSupport::StandingPlayer hitter;
};

TEST_F(DestructibleTest, ARecordWrittenByTheToolsIsFixedUpAndLoadsByUid) {
  EXPECT_EQ(Util::RTTID_FindTypeByHash(Tools::TypeHash("Destructible")), Util::RTTID_DestructibleAsset);
  EXPECT_NE(Util::g_rttidDataTable[Util::RTTID_DestructibleAsset].fixCB, nullptr);
  zDestructible* d = Make(ThreeStates());
  ASSERT_NE(d, nullptr);
  EXPECT_EQ(d->totalStateNum, 3u);
  EXPECT_EQ(d->totalHitPoints, 100u);
  EXPECT_EQ(d->playerFilter, 15u) << "no filter is every player";
  // The first state begins at 30 %, so an undamaged object is in no state at all.
  EXPECT_EQ(d->currentStateNum, -1);
  EXPECT_TRUE(d->active);
  ASSERT_NE(d->states[1].modelInstance, nullptr);
  EXPECT_EQ(static_cast<u64>(d->states[1].modelInstance->modelPrototypeID), 0xA2u);
  EXPECT_STREQ(d->states[1].soundSwitchSource->Source(), "SFXs.fdp") << "the sound record's pointers were fixed";
  EXPECT_EQ(d->states[1].soundSwitchSource->Count(), 3);

  // Starts as a non-null pointer that is never followed. A null afterwards can only have been
  // written by zDestructible_Init.
  zDestructible* missing = reinterpret_cast<zDestructible*>(&owner);
  zDestructible_Init(0xFFFF, missing, &owner, 0);
  EXPECT_EQ(missing, nullptr) << "a uid naming no record gives none";
}

// The uid an owner names must be a destructible record's: a record of
// another kind (here a destructible's bytes under another row, which the
// loader never fixed as a destructible) is not read as one.
TEST_F(DestructibleTest, AUidNamingAnotherKindsRecordGivesNone) {
  constexpr u64 kOther = 0x7F00;
  Insert(kOther, Tools::TypeHash("RawBlob"), DestructibleBlob(kOther, Recipe{}));
  zDestructible* d = reinterpret_cast<zDestructible*>(&owner);
  // Has to exist before the call whose report it is to catch.
  TestSupport::ReportCapture reports;
  zDestructible_Init(kOther, d, &owner, 0);
  EXPECT_EQ(d, nullptr);
  EXPECT_TRUE(reports.Has("no destructible record 0x7f00")) << reports.text();
}

TEST_F(DestructibleTest, AHitFrom0To70PassesThe30AndThe60StateInOrder) {
  zDestructible* d = Make(ThreeStates());
  ASSERT_NE(d, nullptr);
  // 70 of 100 hit points is 70 %, past the states at 30 and 60 but short of the one at 100.
  Hit(&hitter, 70.0f);
  EXPECT_EQ(d->currentStateNum, 1);
  EXPECT_EQ(d->currentDamageTotal, 70);
  EXPECT_TRUE(d->active);
  EXPECT_EQ(Started(), (std::vector<std::string>{"click", "beep", "alt"}))
      << "the 30 % state's switch sound, its hit sound as it is left, the 60 % state's switch sound";
  EXPECT_EQ(owner.Flagged(), (std::vector<u32>{Ev::StateSwitched, Ev::StateSwitched}));
  EXPECT_EQ(owner.swapped, (std::vector<u64>{0xA1, 0xA2})) << "each state's model in turn";
  EXPECT_EQ(d->root_ent, &hitter);

  Hit(&hitter, 5.0f);
  EXPECT_EQ(d->currentStateNum, 1) << "75 %: no state change";
  EXPECT_EQ(Started(), (std::vector<std::string>{"beep"})) << "the current state's hit sound";
}

TEST_F(DestructibleTest, AHitReaching100GoesToTheLastStateThenToDestruction) {
  zDestructible* d = Make(ThreeStates());
  ASSERT_NE(d, nullptr);
  // Unlike the hit to 70 %, this one does not walk through the states at 30 and 60; neither their
  // models nor their sounds may show up below.
  Hit(&hitter, 100.0f);
  EXPECT_EQ(d->currentStateNum, 2);
  EXPECT_FALSE(d->active);
  EXPECT_EQ(owner.swapped, (std::vector<u64>{0xA3})) << "straight to the last state's model";
  EXPECT_EQ(owner.Flagged(), (std::vector<u32>{Ev::StateSwitched, Ev::Destroy}))
      << "a last state at 100 % with a model stays shown and enabled";
  EXPECT_TRUE(xBaseIsEnabled(&owner));
  EXPECT_EQ(Started(), (std::vector<std::string>{"step", "beep"}))
      << "the last state's switch sound, and its hit sound as it is destroyed";

  owner.got.clear();
  // The Hit itself still reaches the owner and is recorded, but without the flag, so the flagged
  // list stays empty.
  Hit(&hitter, 10.0f);
  EXPECT_EQ(owner.Flagged(), (std::vector<u32>{})) << "a destroyed object takes no more hits";
}

// Each hit that does damage says so, and the hit that takes the last hit
// point says the object is destroyed; a hit on a destroyed one says nothing.
TEST_F(DestructibleTest, EachHitAndTheDestructionAreReported) {
  // The reports name the owner by this id, written as sixteen hexadecimal digits.
  owner.id = 0x70;
  // No states at all: hits and destruction are reported from the hit points alone.
  zDestructible* d = Make(Recipe{});
  ASSERT_NE(d, nullptr);
  TestSupport::ReportCapture reports;
  // Three hits make 75 of 100. The hit of 0 adds no line, the next 25 reaches 100 and adds two,
  // and the one after that adds none.
  for (int i = 0; i < 3; ++i) Hit(&hitter, 25.0f);
  Hit(&hitter, 0.0f);
  EXPECT_EQ(reports.text(),
            "Destructible 0000000000000070: hit for 25 of its 100 hit points\n"
            "Destructible 0000000000000070: hit for 25 of its 100 hit points\n"
            "Destructible 0000000000000070: hit for 25 of its 100 hit points\n")
      << "a hit of no damage is not one";
  Hit(&hitter, 25.0f);
  EXPECT_FALSE(d->active);
  Hit(&hitter, 25.0f);
  EXPECT_EQ(reports.text(),
            "Destructible 0000000000000070: hit for 25 of its 100 hit points\n"
            "Destructible 0000000000000070: hit for 25 of its 100 hit points\n"
            "Destructible 0000000000000070: hit for 25 of its 100 hit points\n"
            "Destructible 0000000000000070: hit for 25 of its 100 hit points\n"
            "Destructible 0000000000000070: destroyed\n");
}

TEST_F(DestructibleTest, ALastStateWithoutModelAt100Becomes99UnlessRepairable) {
  struct Case {
    int last;
    u64 model;
    bool repairable;
    int want;
  };
  // Only the second case differs in sign: -100 moves to -99, so the shift is toward zero. A model
  // or the repairable flag each keep the 100.
  for (const Case& c : {Case{100, 0, false, 99}, Case{-100, 0, false, -99}, Case{100, 0xA3, false, 100},
                        Case{100, 0, true, 100}}) {
    SCOPED_TRACE(c.last);
    Recipe r;
    r.repairable = c.repairable;
    r.states = {{50}, {c.last, c.model}};
    zDestructible* d = Make(r);
    ASSERT_NE(d, nullptr);
    EXPECT_EQ(d->states[1].percent, c.want);
  }
  // Destroyed at 99 %: hidden, without collision, disabled.
  Recipe r;
  r.states = {{50}, {100}};
  zDestructible* d = Make(r);
  owner.got.clear();
  // The last state was moved to 99 %, so a hit to 100 % lies beyond it. The expected order
  // matters: collision and visibility go before Destroy, and Disable comes last.
  Hit(&hitter, 100.0f);
  EXPECT_FALSE(d->active);
  EXPECT_EQ(owner.Flagged(), (std::vector<u32>{Ev::StateSwitched, eEvent_CollisionOff, eEvent_Invisible, Ev::Destroy,
                                               eEvent_Disable}));
  EXPECT_FALSE(xBaseIsEnabled(&owner));
}

TEST_F(DestructibleTest, ATeamBasedObjectPushedByBothSidesLosesItsDominationBonus) {
  struct Case {
    bool pushedBack;
    u32 bonus;
  };
  // The winner gets GamePoints plus ExtraGamePoints, 10 + 5 = 15, while it alone has pushed. Once
  // the other side has pushed as well, only the 10 are left.
  for (const Case& c : {Case{false, 15}, Case{true, 10}}) {
    SCOPED_TRACE(c.pushedBack);
    for (zTeamStats& s : globals.TeamStats) s = zTeamStats{};
    Recipe r;
    r.teamBased = true;
    // The percentages run from -100 to 100 because each team pushes toward its own end. An
    // untouched object therefore starts in the middle, at index 2.
    r.states = {{-100, 0xB0}, {-50}, {0}, {50}, {100, 0xB4}};
    zDestructible* d = Make(r);
    ASSERT_NE(d, nullptr);
    EXPECT_EQ(d->currentStateNum, 2) << "starts at the 0 % state";
    TestSupport::StandingPlayer one, two;
    one.baseType = two.baseType = zNetPlayer::kRTTID;
    one.team = MIRB_TEAM_1;
    two.team = MIRB_TEAM_2;
    if (c.pushedBack) {
      Hit(&one, 30.0f);
      EXPECT_EQ(d->currentDamageTotal, -30) << "team 1 pushes the other way";
      EXPECT_TRUE(d->teamDomination);
    }
    // After team 1's push the total is -30, so team 2 needs 130 to arrive at 100; without the push
    // 100 is enough.
    Hit(&two, c.pushedBack ? 130.0f : 100.0f);
    EXPECT_EQ(d->currentStateNum, 4);
    EXPECT_FALSE(d->active);
    EXPECT_EQ(d->teamDomination, !c.pushedBack);
    // Index 1 is team 2's entry. The player's own score must rise by the same amount.
    EXPECT_EQ(globals.TeamStats[1].mStats[zTeamStats::eBonusCounter], c.bonus);
    EXPECT_EQ(two.playStats.score, static_cast<int>(c.bonus));
    EXPECT_EQ(globals.TeamStats[0].mStats[zTeamStats::eBonusCounter], 0u);
  }
}

TEST_F(DestructibleTest, AHitterWithoutATeamAwardsNoStatistics) {
  Recipe r;
  r.teamBased = true;
  r.states = {{-100, 0xB0}, {0}, {100, 0xB4}};
  zDestructible* d = Make(r);
  ASSERT_NE(d, nullptr);
  hitter.baseType = zNetPlayer::kRTTID;
  hitter.team = MIRB_TEAM_NONE;
  Hit(&hitter, 100.0f);
  EXPECT_FALSE(d->active);
  // Goes over every team, so a bonus booked under a wrong entry would be noticed as well. The
  // object is still destroyed; only the award is left out.
  for (const zTeamStats& s : globals.TeamStats) EXPECT_EQ(s.mStats[zTeamStats::eBonusCounter], 0u);
  EXPECT_EQ(hitter.playStats.score, 0);
}

TEST_F(DestructibleTest, ARepairableObjectRepairedTo0IsActiveAgainAndSendsRepaired) {
  Recipe r;
  r.repairable = true;
  r.states = {{50, 0xC1}, {100, 0xC2}};
  zDestructible* d = Make(r);
  ASSERT_NE(d, nullptr);
  Hit(&hitter, 100.0f);
  ASSERT_FALSE(d->active);
  owner.got.clear();
  // A repair is a hit with negative damage. This one would take 100 down to 0 in plain arithmetic,
  // yet it only brings the object back to state 0 and leaves it inactive, so a second repair is
  // needed.
  Hit(&hitter, -100.0f);
  EXPECT_EQ(d->currentStateNum, 0) << "back to the 50 % state";
  EXPECT_FALSE(d->active);
  Hit(&hitter, -60.0f);
  EXPECT_TRUE(d->active);
  EXPECT_EQ(d->currentDamageTotal, 0);
  // Kept in a variable because Flagged returns a new vector on each call; begin and end of two
  // separate calls would not belong together.
  const std::vector<u32> flagged = owner.Flagged();
  EXPECT_NE(std::find(flagged.begin(), flagged.end(), Ev::Repaired), flagged.end());
  Hit(&hitter, -10.0f);
  EXPECT_EQ(d->currentDamageTotal, 0) << "never below 0";
}

TEST_F(DestructibleTest, EventsSentToTheOwnerByTheDestructibleAreNotPassedBackToIt) {
  zDestructible* d = Make(ThreeStates());
  ASSERT_NE(d, nullptr);
  // 40 % passes the 30 % state, so the list holds the Hit and at least one event sent by the
  // destructible for the loop to compare.
  Hit(&hitter, 40.0f);
  for (const TestOwner::Got& g : owner.got)
    EXPECT_EQ(g.flagged, g.event != zEntEvents::Hit) << std::hex << g.event;
  // A hit that carries the flag does no damage: the owner keeps it.
  Vuva::EventAny p = HitParams(50.0f);
  // Without the flag this hit would raise the total from 40 to 90.
  p.SetU8(EventActionHitRecord::kSentByDestructable, 1);
  zEntEvent(&hitter, &owner, zEntEvents::Hit, &p);
  EXPECT_EQ(d->currentDamageTotal, 40);
  // Neither does a flagged Destroy.
  Vuva::EventAny destroy(EventActionDestructableFlag::kSize);
  destroy.SetU8(EventActionDestructableFlag::kSentByDestructable, 1);
  zEntEvent(&hitter, &owner, Ev::Destroy, &destroy);
  EXPECT_TRUE(d->active);
}

TEST_F(DestructibleTest, AdvancingOutsideTheStatesDoesNothingAndInsideReachesTheState) {
  zDestructible* d = Make(ThreeStates());
  ASSERT_NE(d, nullptr);
  // Valid indices are 0 to 2 here: one below, the first one past the end, and one well beyond.
  for (int index : {-1, 3, 7}) {
    zDestructible::AdvanceToNextState(&owner, d, index);
    EXPECT_EQ(d->currentDamageTotal, 0) << index;
    EXPECT_EQ(d->currentStateNum, -1) << index;
  }
  // StateSwap is called directly with the first index past the end and must neither ask for a
  // model swap nor start a sound.
  zDestructible::StateSwap(&owner, d, 3);
  EXPECT_FALSE(d->swapModel);
  EXPECT_TRUE(Started().empty());
  zDestructible::AdvanceToNextState(&owner, d, 1);
  EXPECT_EQ(d->currentStateNum, 1);
  // Advancing sets the damage to match the state: 60 % of 100 hit points is 60.
  EXPECT_EQ(d->currentDamageTotal, 60);
  // The network message naming the owner does the same.
  zDestructible_AdvanceState(owner, 2);
  EXPECT_EQ(d->currentStateNum, 2);
  EXPECT_FALSE(d->active) << "100 %: destroyed";
  // There is nothing to compare; the call only has to return without touching a destructible.
  zDestructible_AdvanceState(hitter, 0);  // an object without a destructible: nothing
}

TEST_F(DestructibleTest, DamageGoesThroughTheMultiplierRows) {
  struct Case {
    const char* what;
    u32 flags;
    u32 source;
    int want;
  };
  Recipe r = ThreeStates();
  // With 1000 hit points the scaled hits stay far below the end, and an instant kill stands out as
  // the full 1000.
  r.hitPoints = 1000;
  r.defaultMultiplier = 0.5f;
  // Every case hits for 10. The default gives 10 x 0.5 = 5, source 7 gives 10 x 2 = 20, and source
  // 9 gives 10 x 1 x 3 = 30, as the hit is flagged as damage over time. The row for source 8 asks
  // for the instant kill flag, which its case sets.
  r.rows = {{7, 2.0f, 0, 0, 0.0f}, {8, 1.0f, 1, 0, 0.0f}, {9, 1.0f, 0, 0, 3.0f}};
  const Case cases[] = {
      {"no row: the default multiplier", 0, Vuva::eHitSourceGENERAL, 5},
      {"no row, instant kill", Vuva::kDamageFlagInstantKill, Vuva::eHitSourceGENERAL, 1000},
      {"a row's multiplier", 0, 7, 20},
      {"a row asking for instant kill", Vuva::kDamageFlagInstantKill, 8, 1000},
      {"damage over time times its multiplier", Vuva::kDamageFlagDamageOverTime, 9, 30},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // A new destructible for each case, so totals do not add up from one to the next.
    zDestructible* d = Make(r);
    ASSERT_NE(d, nullptr);
    Hit(&hitter, 10.0f, c.flags, c.source);
    EXPECT_EQ(d->currentDamageTotal, c.want);
  }
}

TEST_F(DestructibleTest, ReachingAStateAsksItsCollectibleSpawnerForADropWhereTheOwnerStands) {
  constexpr u64 kSpawner = 0x7400;
  Tools::SchemaWriter w(Vuva::kCollectibleSpawnerRecord);
  auto root = w.Root();
  TestSupport::WriteBase(root.Embed("base"), kSpawner, Tools::TypeHash("CollectibleSpawner"), eBaseFlag_Enabled);
  TestSupport::WriteLinks(w, root.Embed("EventLinksNew"), {});
  auto* spawner = Activate<zCollectibleSpawner>(Insert(kSpawner, Tools::TypeHash("CollectibleSpawner"), w.Finish()));
  ASSERT_NE(spawner, nullptr);
  // The drop is expected at this position, so it is set before any hit.
  owner.GetMat()->pos = {4, 5, 6};
  Recipe r;
  // Only the first state names a spawner. The totals go 20, 40, 70: below 30 %, past 30 %, then
  // past 60 %, and only the second hit may add a drop.
  r.states = {{30, 0, {}, {}, kSpawner}, {60}, {100}};
  zDestructible* d = Make(r);
  ASSERT_NE(d, nullptr);
  Hit(&hitter, 20.0f);
  EXPECT_EQ(spawner->pool.size, 0) << "no state reached yet";
  Hit(&hitter, 20.0f);
  ASSERT_EQ(spawner->pool.size, 1);
  // The pool is read through its first index, since the oldest entry need not sit at position 0.
  const zCollectibleSpawner::Slot* slot = spawner->pool.data[spawner->pool.first];
  EXPECT_FLOAT_EQ(slot->pos.x, 4.0f);
  EXPECT_FLOAT_EQ(slot->pos.z, 6.0f);
  EXPECT_FLOAT_EQ(slot->scale.y, 1.0f);
  EXPECT_EQ(slot->owner, &owner);
  Hit(&hitter, 30.0f);
  EXPECT_EQ(spawner->pool.size, 1) << "the 60 % state names no spawner";
}

}  // namespace
}  // namespace destructible_test
