// Conditionals: units joined by AND and OR, the six comparisons, a counter
// in place of the constant, the console clock's time of day, variables
// without a row or without their object, the count request and the game
// variables read from the game's globals.
#include "Game/Scene/zConditional.h"

#include "Core/x/xCounter.h"
#include "Game/App/zGlobals.h"
#include "Game/App/zServices.h"
#include "Game/Player/zPlayerContainer.h"
#include "Game/Scene/zSceneHooks.h"
#include "Game/Scene/zVar.h"
#include "Game/Scene/zScene.h"
#include "Game/World/zReference.h"
#include "Platform/OS/OS.h"
#include "Platform/OS/OSHost.h"
#include "tests/Support/PlayerTestSupport.h"
#include "tests/Support/ScriptedObjects.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

namespace {

using TestSupport::LinkRecipe;
using TestSupport::ProbeObject;
namespace ce = zConditionalEvents;

const u32 kCondHash = 0xBD93E39A;     // xStrHash("Conditional")
const u32 kCounterRowHash = 0xC72962FC;  // xStrHash("Counter")
// kCond is the first uid given to a conditional and Conditional() counts up from it, so the uids
// used for counters, references and the probe are kept clear of that range.
const u64 kCond = 0x600, kProbe = 0x900;
// These are ids of rows in zVarEntryTable, the values a unit carries in its var field.
const u32 kCounterValue = 5, kIsEnabled = 6, kMorning = 82, kEvening = 83, kNight = 84;

struct Unit {
  u32 var;
  // The codes, as the comparison test pins them down: 0 equal, 1 greater, 2 less, 3 greater or
  // equal, 4 less or equal, 5 not equal. The variable stands on the left and the constant on the
  // right. Code 6 has no comparison and is false.
  u32 op;
  s32 constant;
  // The uid of the object the variable is read from, such as a counter. 0 means none, for
  // variables that read the clock or the globals.
  u64 object = 0;
  // The uid of a counter whose value is used in place of constant. With 0, or a uid that is no
  // counter, the constant counts.
  u64 widget = 0;
};

// Tests write asset records with SchemaWriter, then insert and activate them as the objects under
// test. A conditional is asked in one of two ways: by zConditional_Evaluate directly, or by the
// Evaluate event, whose True or False answer travels over the conditional's links to the probe and
// is read from its log.
class ConditionalTest : public TestSupport::ObjectWorld {
 protected:
  void SetUp() override {
    ObjectWorld::SetUp();
    // Each conditional made by Conditional() links its answers to this probe, so it has to exist
    // before any event is sent.
    Probe(kProbe);
  }
  void TearDown() override {
    // ClockAt() replaces the clock for the whole program. Tests that never call it are not
    // affected by this.
    Platform::UseRealClock();
    ObjectWorld::TearDown();
  }

  xCounter* Counter(u64 uid, s16 value) {
    Tools::SchemaWriter w(Vuva::kCounterRecord);
    auto root = w.Root();
    TestSupport::WriteBase(root.Embed("base"), uid, kCounterRowHash, eBaseFlag_Enabled);
    // The record's value is an s16, so at most 32767. A larger count has to be set on the live
    // counter with SetCount.
    root.Set("Value", value);
    TestSupport::WriteLinks(w, root.Embed("EventLinksNew"), {});
    return Activate<xCounter>(Insert(uid, kCounterRowHash, w.Finish()));
  }

  static void WriteUnit(Tools::SchemaWriter::Node n, const Unit& u) {
    n.SetU64("value_asset", u.object).Set("constNum", u.constant).SetU64("widgetValue", u.widget);
    n.Set("expr1", u.var).Set("op", u.op);
  }

  // A conditional whose True and False reach the probe.
  zConditional* Conditional(const std::vector<Unit>& units, u32 logic = 0) {
    Tools::SchemaWriter w(Vuva::kCondAssetRecord);
    auto root = w.Root();
    // The uid written here must be the one passed to Insert below, so next is raised only after
    // the record is written.
    TestSupport::WriteBase(root.Embed("base"), next, kCondHash, eBaseFlag_Enabled);
    // The first unit is stored in the record itself and the others in the MoreConditions array.
    // units must therefore hold at least one entry, and a single unit gives an array of length 0.
    WriteUnit(root.Embed("Condition"), units[0]);
    root.Set("LogicalOperator", logic);
    auto more = root.Point("MoreConditions", static_cast<u32>(units.size() - 1));
    // Unit i goes to element i - 1, since unit 0 already has its place in Condition.
    for (std::size_t i = 1; i < units.size(); ++i) WriteUnit(more[i - 1], units[i]);
    TestSupport::WriteLinks(w, root.Embed("EventLinksNew"),
                            {LinkRecipe(ce::True, ce::True, kProbe), LinkRecipe(ce::False, ce::False, kProbe),
                             LinkRecipe(ce::CountIs, ce::CountIs, kProbe)});
    const u64 uid = next++;
    return Activate<zConditional>(Insert(uid, kCondHash, w.Finish()));
  }

  // The answer to Evaluate, as the probe heard it: "True" or "False".
  static std::string Answer(zConditional* c) {
    ProbeObject::log.clear();
    zEntEvent(c, ce::Evaluate);
    // Exactly one answer is expected. None, or both True and False, comes back as a text with the
    // number, which then shows in the failed comparison.
    if (ProbeObject::log.size() != 1) return "answers: " + std::to_string(ProbeObject::log.size());
    return ProbeObject::log[0].event == ce::True ? "True" : ProbeObject::log[0].event == ce::False ? "False" : "?";
  }

  static void ClockAt(const char* when) {
    s64 ticks = 0;
    // A failed ASSERT leaves only this helper, not the test that called it. The clock then stays
    // as it was and the test goes on with the failure recorded.
    ASSERT_TRUE(Platform::ParseCalendarText(when, &ticks)) << when;
    Platform::UseFixedStepClock(1, ticks);
  }

  u64 next = kCond;
};

TEST_F(ConditionalTest, AllOrAnyOfTheUnitsDecideByTheLogicalOperator) {
  Counter(0x100, 3);
  // The counter holds 3, so only the middle unit is true. Operator 1 asks for any unit and gives
  // True, operator 0 asks for all of them and gives False.
  const std::vector<Unit> oneOfThree = {
      {kCounterValue, 0, 1, 0x100}, {kCounterValue, 0, 3, 0x100}, {kCounterValue, 0, 2, 0x100}};
  EXPECT_EQ(Answer(Conditional(oneOfThree, 1)), "True");
  EXPECT_EQ(Answer(Conditional(oneOfThree, 0)), "False");
  EXPECT_EQ(Answer(Conditional(oneOfThree, 2)), "False") << "any other operator is never true";
  // 3 == 3, 3 >= 3 and 3 <= 3 all hold, so operator 0 gives True. With operator 7 the same three
  // units give False, which shows that an unknown operator is refused however the units turn out.
  const std::vector<Unit> allThree = {
      {kCounterValue, 0, 3, 0x100}, {kCounterValue, 3, 3, 0x100}, {kCounterValue, 4, 3, 0x100}};
  EXPECT_EQ(Answer(Conditional(allThree, 0)), "True");
  EXPECT_EQ(Answer(Conditional(allThree, 7)), "False");
  EXPECT_EQ(Answer(Conditional({{kCounterValue, 0, 3, 0x100}}, 7)), "True") << "one unit is its own answer";
}

TEST_F(ConditionalTest, TheComparisonsAreTheVariableAgainstTheConstant) {
  Counter(0x100, 3);
  struct Case {
    u32 op;
    s32 constant;
    bool result;
  } cases[] = {
      {0, 3, true},  {0, 2, false}, {1, 2, true},  {1, 3, false}, {2, 2, false}, {2, 4, true},
      {3, 3, true},  {3, 4, false}, {4, 3, true},  {4, 2, false}, {5, 2, true},  {5, 3, false},
      {6, 3, false}, {1, -5, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << "op " << c.op << " against " << c.constant);
    zConditional* cond = Conditional({{kCounterValue, c.op, c.constant, 0x100}});
    EXPECT_EQ(zConditional_Evaluate(cond), c.result);
  }
}

TEST_F(ConditionalTest, ACounterNamedAsWidgetValueReplacesTheConstant) {
  Counter(0x100, 7);
  Counter(0x101, 7);
  Counter(0x102, 9);
  // The constant is 0 and would give 7 == 0, false. True shows that the second counter's 7 was
  // used. The next line compares 7 with 9 in the same way.
  EXPECT_TRUE(zConditional_Evaluate(Conditional({{kCounterValue, 0, 0, 0x100, 0x101}})));
  EXPECT_FALSE(zConditional_Evaluate(Conditional({{kCounterValue, 0, 0, 0x100, 0x102}})));
  // A widget that names no counter leaves the constant in force.
  EXPECT_TRUE(zConditional_Evaluate(Conditional({{kCounterValue, 0, 7, 0x100, 0x777}})));
  // The probe does exist but is no counter, so finding the object is not enough: its kind is
  // checked too.
  EXPECT_TRUE(zConditional_Evaluate(Conditional({{kCounterValue, 0, 7, 0x100, kProbe}})));
}

TEST_F(ConditionalTest, TheTimeOfDayComesFromTheConsoleClock) {
  struct Case {
    const char* when;
    int morning, evening, night;
  } cases[] = {
      {"2026-03-05 06:59:59", 0, 0, 1}, {"2026-03-05 07:00:00", 1, 0, 0}, {"2026-03-05 15:59:00", 1, 0, 0},
      {"2026-03-05 16:00:00", 0, 1, 0}, {"2026-03-05 18:59:59", 0, 1, 0}, {"2026-03-05 19:00:00", 0, 0, 1},
      {"2026-03-05 23:59:00", 0, 0, 1}, {"2026-03-05 00:00:00", 0, 0, 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.when);
    ClockAt(c.when);
    EXPECT_EQ(zConditional_Evaluate(Conditional({{kMorning, 0, 1}})), c.morning == 1);
    EXPECT_EQ(zConditional_Evaluate(Conditional({{kEvening, 0, 1}})), c.evening == 1);
    EXPECT_EQ(zConditional_Evaluate(Conditional({{kNight, 0, 1}})), c.night == 1);
  }
}

TEST_F(ConditionalTest, IdsWithoutARowAreFalseAndObjectsThatAreMissingOrOfAnotherKindReadZero) {
  Counter(0x100, 4);
  for (u32 id : {20u, 21u, 24u, 30u, 81u, 89u, 0u}) {
    SCOPED_TRACE(id);
    // The test is "not equal to 12345", which a variable read as 0 would pass. False therefore
    // means that the unit itself fails when its id has no row, unlike the missing objects below,
    // whose variables do read 0.
    EXPECT_FALSE(zConditional_Evaluate(Conditional({{id, 5, 12345}}))) << "no row: false whatever the test";
  }
  EXPECT_TRUE(zConditional_Evaluate(Conditional({{kCounterValue, 0, 0, 0x999}}))) << "no such object";
  EXPECT_TRUE(zConditional_Evaluate(Conditional({{kCounterValue, 0, 0, 0}}))) << "no uid";
  EXPECT_TRUE(zConditional_Evaluate(Conditional({{kCounterValue, 0, 0, kProbe}}))) << "not a counter";
  EXPECT_TRUE(zConditional_Evaluate(Conditional({{27, 0, 0}}))) << "health percent without a player";
  // Counter() writes eBaseFlag_Enabled into the record, so this one reads 1. The missing object on
  // the next line reads 0.
  EXPECT_TRUE(zConditional_Evaluate(Conditional({{kIsEnabled, 0, 1, 0x100}})));
  EXPECT_TRUE(zConditional_Evaluate(Conditional({{kIsEnabled, 0, 0, 0x999}})));
  EXPECT_TRUE(zConditional_Evaluate(Conditional({{17, 0, 1}})));
  EXPECT_TRUE(zConditional_Evaluate(Conditional({{29, 0, 0}})));
}

// Variable 12 reads a reference: 1 while it points at nothing, 0 once it
// points at an object, and 0 for an object that is no reference.
TEST_F(ConditionalTest, IsReferenceNULLAnswersFromTheReferencesCurrentObject) {
  // Reference records need a routine and a factory for their type. Both helpers are locals of the
  // test and so cover each reference made below.
  TestSupport::ScopedFix refFix{Util::RTTID_Reference, &Schema::FixRoutine<Vuva::kReferenceRecord>};
  TestSupport::ScopedCreate refCreate{Util::RTTID_Reference, &Vuva::zReferenceAsset::Create};
  const u32 row = Util::g_rttidDataTable[Util::RTTID_Reference].wmlType;
  const auto reference = [&](u64 uid, u64 initial) {
    Tools::SchemaWriter w(Vuva::kReferenceRecord);
    auto root = w.Root();
    TestSupport::WriteBase(root.Embed("base"), uid, row, eBaseFlag_Enabled);
    root.SetU64("initial", initial);
    auto* r = Activate<zReference>(Insert(uid, row, w.Finish()));
    // An ASSERT returns without a value and cannot be used in a lambda that returns a pointer. The
    // check is an EXPECT, with the guard below against a null object.
    EXPECT_NE(r, nullptr);
    if (r) r->Setup();
    return r;
  };
  constexpr u32 kIsReferenceNULL = 12;
  zReference* empty = reference(0x200, 0);
  zReference* set = reference(0x201, kProbe);
  ASSERT_TRUE(empty && set);
  // Makes sure the initial uid was turned into the object, so the 0 expected from this reference
  // has the right cause.
  ASSERT_EQ(set->current, zSceneFindObject(kProbe));
  EXPECT_EQ(Answer(Conditional({{kIsReferenceNULL, 0, 1, 0x200}})), "True") << "empty: 1";
  EXPECT_EQ(Answer(Conditional({{kIsReferenceNULL, 0, 0, 0x201}})), "True") << "set: 0";
  EXPECT_EQ(Answer(Conditional({{kIsReferenceNULL, 0, 0, kProbe}})), "True") << "no reference: 0";
  EXPECT_EQ(Answer(Conditional({{kIsReferenceNULL, 0, 0, 0}})), "True") << "no object: 0";
  // Pointed elsewhere by its event, the empty one answers 0.
  Vuva::EventAny to(8);
  to.SetU64(0, kProbe);
  zEntEvent(empty, zReference::eEvent_SetReference, &to);
  EXPECT_EQ(Answer(Conditional({{kIsReferenceNULL, 0, 0, 0x200}})), "True");
}

TEST_F(ConditionalTest, GlobalsReadByTheVariables) {
  // Starts from known globals, so the values expected below depend only on the five set here.
  zGlobalsReset();
  globals.option_vibration[0] = 3;
  globals.option_subtitles = 2;
  globals.subGameType = 12;
  globals.isCameraTopDown = true;
  globals.enableHUD = false;
  struct Case {
    u32 id;
    s32 value;
  } cases[] = {{1, 1}, {2, 0}, {66, 12}, {80, 1}, {19, 0}, {42, 0}, {78, 0}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.id);
    EXPECT_TRUE(zConditional_Evaluate(Conditional({{c.id, 0, c.value}})));
  }
  zGlobalsReset();
}

TEST_F(ConditionalTest, TheCountRequestAnswersTheFirstVariableCutToSixteenBits) {
  Counter(0x100, 5);
  xCounter* big = Counter(0x101, 0);
  // 70000 does not fit the record's s16, so it is set on the live counter. Its low sixteen bits
  // are 70000 - 65536 = 4464, the count expected below.
  big->SetCount(70000, 0);
  struct Case {
    Unit unit;
    s16 count;
  } cases[] = {
      {{kCounterValue, 0, 0, 0x100}, 5},
      {{kCounterValue, 0, 0, 0x101}, static_cast<s16>(70000 & 0xFFFF)},
      {{30, 0, 0}, 0},
      {{kMorning, 0, 0}, 0},  // outside the count's context list: no flag
  };
  // At nine o'clock the morning variable is 1 for an ordinary Evaluate, so the 0 expected from the
  // count cannot be blamed on the time.
  ClockAt("2026-03-05 09:00:00");
  for (const Case& c : cases) {
    SCOPED_TRACE(c.unit.var);
    zConditional* cond = Conditional({c.unit});
    // The direct call and the event are both tried, and the event must give exactly one CountIs
    // even when the count is 0 or the variable has no row.
    EXPECT_EQ(static_cast<s16>(zConditional_GetCount(cond)), c.count);
    ProbeObject::log.clear();
    zEntEvent(cond, ce::CountRequest);
    ASSERT_EQ(ProbeObject::log.size(), 1u);
    EXPECT_EQ(ProbeObject::log[0].event, ce::CountIs);
  }
  // The count travels in the event's record: a link that checks it fires.
  const u32 kSawFive = 0x2005;
  Tools::SchemaWriter w(Vuva::kCondAssetRecord);
  auto root = w.Root();
  // This conditional is written by hand because its links differ from those of Conditional(). Its
  // uid lies well above the ones next has reached.
  TestSupport::WriteBase(root.Embed("base"), 0x6FF, kCondHash, eBaseFlag_Enabled);
  WriteUnit(root.Embed("Condition"), {kCounterValue, 0, 0, 0x100});
  TestSupport::WriteLinks(w, root.Embed("EventLinksNew"),
                          {LinkRecipe(ce::CountIs, kSawFive, kProbe).Check(0x3, TestSupport::RecordBytes().S16(5)),
                           LinkRecipe(ce::CountIs, kSawFive + 1, kProbe).Check(0x3, TestSupport::RecordBytes().S16(4))});
  auto* checked = Activate<zConditional>(Insert(0x6FF, kCondHash, w.Finish()));
  ProbeObject::log.clear();
  zEntEvent(checked, ce::CountRequest);
  ASSERT_EQ(ProbeObject::log.size(), 1u);
  EXPECT_EQ(ProbeObject::log[0].event, kSawFive);
}

TEST_F(ConditionalTest, TheTableHoldsEightyOneRowsEndedByIdZero) {
  int rows = 0;
  // The walk depends on the closing row with id 0. For the same reason 0 can never be the id of a
  // variable.
  while (zVarEntryTable[rows].entry != 0) {
    EXPECT_NE(zVarEntryTable[rows].varCB, nullptr) << zVarEntryTable[rows].entry;
    ++rows;
  }
  EXPECT_EQ(rows, 81);
  for (u32 missing : {20u, 21u, 22u, 23u, 24u, 30u, 81u})
    for (int i = 0; i < rows; ++i) EXPECT_NE(zVarEntryTable[i].entry, missing);
}

}  // namespace

namespace {

using PlayerTest::TestCommonPlayer;

// The variables of players, and the texts of their health and position.
class PlayerVariableTest : public PlayerTest::PlayerFixture {
 protected:
  void SetUp() override {
    PlayerFixture::SetUp();
    zPlayerRegisterServices();
    globals.players = &container;  // the game's service over the fixture's container
  }
  void TearDown() override {
    zSceneClearHooks();
    PlayerFixture::TearDown();
  }
  static bool Holds(u32 var, u32 op, s32 constant, u64 object = 0) {
    // Everything not set stays zero, so there are no further units and the one condition decides.
    // The conditional is built straight on this local record, outside the object world, and is
    // destroyed before it.
    Vuva::zCondAsset a{};
    a.base.baseFlags = 1;
    a.Condition.expr1 = var;
    a.Condition.op = op;
    a.Condition.constNum = constant;
    a.Condition.value_asset = object;
    zConditional c(nullptr, &a);
    return zConditional_Evaluate(&c);
  }
  static std::string Text(const char* name) {
    const char* t = var_text(substr::create(name, static_cast<u32>(std::strlen(name))));
    // Keeps a name without a text apart from a text that is empty, which is what HealthP2 gives
    // when there is no second player.
    return t ? t : "(none)";
  }
  TestCommonPlayer* Make(float hp, float max, xVec3 at = {0, 0, 0}) {
    PlayerTest::EntRecipe r;
    r.pos = at;
    TestCommonPlayer* p = CommonPlayer(0x100, hp, max, r);
    p->baseType = Util::RTTID_PlayerJQ;
    return p;
  }
};

TEST_F(PlayerVariableTest, HealthOfTheFirstPlayer) {
  // 57 of 100 hit points read as 57 percent. The position text drops the fractions toward zero:
  // 1.9 becomes 1 and -2.5 becomes -2, where rounding down would give -3.
  TestCommonPlayer* p = Make(57.0f, 100.0f, {1.9f, -2.5f, 30.0f});
  EXPECT_TRUE(Holds(27, 0, 57)) << "percent";
  EXPECT_TRUE(Holds(25, 0, 0)) << "not low";
  EXPECT_TRUE(Holds(26, 0, 1)) << "the player with the most health is player 1";
  EXPECT_EQ(Text("HealthP1"), "P1: 57.00/100.00");
  EXPECT_EQ(Text("HealthP2"), "") << "no second player";
  EXPECT_EQ(Text("PlayerPosition"), "1,-2,30");
  p->SetCurHitPoints(2.0f);
  EXPECT_TRUE(Holds(25, 0, 1)) << "2 hit points are low";
  // The percentage divides by the maximum, so a maximum of 0 has to be caught and read as 0.
  p->combat->maximumHitPoints = 0.0f;
  EXPECT_TRUE(Holds(27, 0, 0)) << "a maximum of 0 reads 0";
  EXPECT_TRUE(Holds(31, 0, 1)) << "idling";
  EXPECT_TRUE(Holds(32, 0, 0)) << "not running";
  EXPECT_TRUE(Holds(28, 0, 0)) << "not falling";
}

}  // namespace
