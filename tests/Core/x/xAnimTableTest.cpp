// Animation tables: the name patterns, wiring declarations to states (lists,
// patterns, captured destinations, missing destinations), the order of a
// state's transitions and the per-frame choice among conditional ones, state
// names counted up, files of states and the temporary pools.
#include "Core/x/xAnimTable.h"

#include "Core/x/xString.h"
#include "tests/Support/AnimTestSupport.h"
#include "tests/Support/ReportCapture.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

namespace {

using xAnimPattern::_xCheckAnimName;

// The captures of a match, joined by '|'.
std::string Captures(const char* extra) {
  // The matcher leaves its captures as strings that each end in a zero byte, with a byte of 1
  // after the last. For "Walk12Left" that is 12, zero, Left, zero, 1, which gives "12|Left". A
  // buffer that begins with 1 holds no capture.
  std::string s;
  for (const char* c = extra; *c != 1; c += std::strlen(c) + 1) s += (s.empty() ? "" : "|") + std::string(c);
  return s;
}

TEST(AnimNamePattern, MatchesWholeNamesLeftToRight) {
  struct Case {
    const char* name;
    const char* pattern;
    bool match;
    const char* captures;
  };
  // The rows show that '#' takes a run of digits and needs at least one, '*' may take nothing,
  // braces capture, and angle brackets take what stands before the semicolon unless it matches
  // what stands after it.
  const Case cases[] = {
      {"Run01", "Run#", true, ""},
      {"Run7", "Run#", true, ""},
      {"Run", "Run#", false, ""},
      {"Run01x", "Run#", false, ""},
      {"run01", "Run#", false, ""},  // case matters
      {"SpringboardCompressLand", "SpringboardCompress*", true, ""},
      {"SpringboardCompress", "SpringboardCompress*", true, ""},
      {"Idle01", "Idle{#}", true, "01"},
      {"Walk12Left", "Walk{#}{*}", true, "12|Left"},
      {"Walk", "(Run|Walk)", true, ""},
      {"Jog", "(Run|Walk)", false, ""},
      {"RunRight", "Run(Left|Right)", true, ""},
      {"B2", "({A}#|B{#})", true, "2"},  // a failed alternative leaves no capture
      {"AB1", "A?1", true, ""},
      {"A1", "?1", false, ""},  // '?' and '+' never take the name's first character
      {"AbcX", "A+X", true, ""},
      {"AX", "A+X", false, ""},
      {"Turn90", "Turn*(90|180)", true, ""},
      {"TurnBack180", "Turn*(90|180)", true, ""},
      {"Hit_Left", "Hit_<*;Right>", true, ""},
      {"Hit_Right", "Hit_<*;Right>", false, ""},
      {"Run5", "Run*#", true, ""},
      {"Jump", "*p", true, ""},
      {"Jumps", "*p", false, ""},  // no backtracking: the skip stops at the first p
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.name) + " ~ " + c.pattern);
    // The buffer is not cleared beforehand, since the matcher sets it up. Its contents are read
    // after a match and not after a failure.
    char extra[xAnimPattern::kExtraSize];
    EXPECT_EQ(_xCheckAnimName(c.name, c.pattern, extra), c.match);
    if (c.match) {
      EXPECT_EQ(Captures(extra), c.captures);
    }
  }
  // A terminator inside the pattern fails.
  char extra[xAnimPattern::kExtraSize];
  // The inner matcher is called directly here, so the capture list has to be started by hand as an
  // empty one, which is the end mark alone.
  extra[0] = 1;
  int used = 0;
  // The length of 5 is passed explicitly, so the zero byte counts as part of the pattern and
  // doesn't end it as it would end a string.
  EXPECT_FALSE(xAnimPattern::_xCheckAnimNameInner("Run01", "Run\0#", 5, extra, &used, nullptr));
  // The matcher reports how much of the name it consumed.
  EXPECT_TRUE(xAnimPattern::_xCheckAnimNameInner("Run01Left", "Run#", 4, extra, &used, nullptr));
  // The inner matcher succeeds on the front of the name: "Run" and "01" are 5 characters and
  // "Left" is left over. _xCheckAnimName is stricter, as "Run01x" fails on the same pattern above.
  EXPECT_EQ(used, 5);
}

// Gives the tests a fresh table and short ways to declare states without files and transitions
// without blends. The lists are flattened to vectors, so one comparison checks both the members
// and their order.
class AnimTableTest : public TestSupport::AnimWorld {
 protected:
  xAnimState* S(const char* name, u32 flags = 0) { return State(table, name, flags, nullptr); }
  xAnimTransition* T(const char* src, const char* dst, u32 flags = 0, u16 priority = 0,
                     xAnimTransitionConditional entry = nullptr) {
    return xAnimTableNewTransition(table, src, dst, entry, nullptr, nullptr, flags, 0, 0, 0, priority, 0, 0,
                                   nullptr);
  }
  // Compares the records themselves, which shows whether sources share one transition or hold
  // copies.
  static std::vector<xAnimTransition*> Of(const xAnimTransitionList* l) {
    std::vector<xAnimTransition*> v;
    for (; l; l = l->Next) v.push_back(l->T);
    return v;
  }
  // Compares by destination name, which still works where a source holds its own copy of a
  // declared transition.
  static std::vector<std::string> Dests(const xAnimTransitionList* l) {
    std::vector<std::string> v;
    for (; l; l = l->Next) v.push_back(l->T->Dest->Name);
    return v;
  }

  void SetUp() override {
    AnimWorld::SetUp();
    table = xAnimTableNew("Test", 0, nullptr, nullptr);
  }

  xAnimTable* table = nullptr;
};

TEST_F(AnimTableTest, ANumberedFamilyIsWiredByOnePattern) {
  xAnimState* idle = S("Idle01");
  xAnimState* run = S("Run");
  xAnimState* run1 = S("Run01");
  xAnimState* run2 = S("Run02");
  xAnimTransition* t = T("Run#", "Idle01");
  ASSERT_NE(t, nullptr);
  EXPECT_EQ(t->Dest, idle);
  EXPECT_EQ(Of(run1->List), std::vector<xAnimTransition*>{t});
  EXPECT_EQ(Of(run2->List), std::vector<xAnimTransition*>{t});
  EXPECT_EQ(run->List, nullptr) << "\"Run\" has no digits";
  EXPECT_EQ(idle->List, nullptr);
  EXPECT_EQ(table->TransitionList, t);

  // A state named twice in one declaration is wired once; a default
  // transition goes to the Default list; a state is not its own source...
  xAnimTransition* u = T("Idle01 Run01, Run#", "Run01", kAnimTranDefault);
  EXPECT_EQ(Of(idle->Default), std::vector<xAnimTransition*>{u});
  EXPECT_EQ(Of(run2->Default), std::vector<xAnimTransition*>{u});
  EXPECT_EQ(run1->Default, nullptr);
  // Run01 is named twice here, yet v appears once in its list. It stands before t because its
  // priority of 5 is above t's 0.
  xAnimTransition* v = T("Run01 Run#", "Idle01", 0, 5);
  EXPECT_EQ(Of(run1->List), (std::vector<xAnimTransition*>{v, t}));
  // ...unless its end type lets it be.
  xAnimState* again = S("Again", kAnimStateEndDefaultSelf);
  xAnimTransition* w = T("Again", "Again");
  EXPECT_EQ(Of(again->List), std::vector<xAnimTransition*>{w});
}

TEST_F(AnimTableTest, CapturedNumbersPickEachSourcesOwnDestination) {
  for (const char* n : {"Walk01", "Walk02", "Walk03", "Run01", "Run02"}) S(n);
  xAnimTransition* t;
  {
    // The capture lives in its own block, so the later one in this test starts empty and can check
    // for silence.
    TestSupport::ReportCapture reports;
    // The braces capture the digits of each source, and '@' is replaced by them: Walk01 looks for
    // Run01, Walk02 for Run02, and Walk03 for a Run03 that doesn't exist.
    t = T("Walk{#}", "Run@");
    EXPECT_NE(reports.text().find("Run@"), std::string::npos) << reports.text();
    EXPECT_NE(reports.text().find("Walk03"), std::string::npos) << "the source without a destination is named";
  }
  ASSERT_NE(t, nullptr);
  xAnimState* w1 = xAnimTableGetStateByName(table, "Walk01");
  xAnimState* w2 = xAnimTableGetStateByName(table, "Walk02");
  xAnimState* w3 = xAnimTableGetStateByName(table, "Walk03");
  EXPECT_EQ(Dests(w1->List), std::vector<std::string>{"Run01"});
  EXPECT_EQ(Dests(w2->List), std::vector<std::string>{"Run02"});
  EXPECT_EQ(w3->List, nullptr) << "no Run03: that source is rejected";
  // The first source uses the declared record, the others copies of it that
  // stay out of the table's list.
  EXPECT_EQ(w1->List->T, t);
  EXPECT_NE(w2->List->T, t);
  EXPECT_EQ(table->TransitionList, t);
  EXPECT_EQ(t->Next, nullptr);

  // With a tilde a missing destination is skipped without a word.
  TestSupport::ReportCapture reports;
  T("Walk{#}", "Run~", 0, 1);
  EXPECT_EQ(reports.text(), "");
  // Both entries lead to Run02: the new one with priority 1 and, behind it, the one from the first
  // declaration with priority 0.
  EXPECT_EQ(Dests(w2->List), (std::vector<std::string>{"Run02", "Run02"}));
  EXPECT_EQ(w3->List, nullptr);
}

TEST_F(AnimTableTest, ATransitionToAMissingStateIsNeverKept) {
  xAnimState* a = S("A");
  S("B");
  TestSupport::ReportCapture reports;
  // A declaration that resolves nowhere returns null and leaves no trace: both lists of A and the
  // table's own list stay empty, as the checks below show.
  EXPECT_EQ(T("A B", "Nowhere"), nullptr);
  EXPECT_EQ(T("A", ""), nullptr);
  EXPECT_EQ(T("A", nullptr), nullptr);
  EXPECT_EQ(T("(A|B)", "X@"), nullptr) << "no source resolves its captured destination";
  EXPECT_EQ(a->List, nullptr);
  EXPECT_EQ(a->Default, nullptr);
  EXPECT_EQ(table->TransitionList, nullptr);
  EXPECT_NE(reports.text().find("\"Nowhere\": the destination names no state"), std::string::npos)
      << reports.text();
}

// Fixed answers for the conditionals. They ignore their arguments, so tests may pass them null or
// empty objects.
u32 Yes(xAnimTransition*, xAnimSingle*, xBase*) { return 1; }
u32 No(xAnimTransition*, xAnimSingle*, xBase*) { return 0; }

TEST_F(AnimTableTest, TransitionsAreOrderedByPriorityConditionalFirst) {
  S("Src");
  S("D");
  xAnimState* src = xAnimTableGetStateByName(table, "Src");
  // Declared in both orders: the conditional one of equal priority comes first.
  xAnimTransition* plain = T("Src", "D", 0, 2);
  xAnimTransition* cond = T("Src", "D", 0, 2, Yes);
  // The conditional one takes the head although it was declared later. An unconditional one in
  // front would keep it from ever being tried in the per-frame choice.
  EXPECT_EQ(Of(src->List), (std::vector<xAnimTransition*>{cond, plain}));
  xAnimTransition* high = T("Src", "D", 0, 9);
  xAnimTransition* low = T("Src", "D", 0, 1, Yes);
  xAnimTransition* cond2 = T("Src", "D", 0, 2, Yes);  // newer, same kind: before the older, after the head
  EXPECT_EQ(Of(src->List), (std::vector<xAnimTransition*>{high, cond2, cond, plain, low}));
  // It has the priority of the head and is unconditional like it. At the head the older one stays
  // in front, whereas further down the newer of two equals goes first, as cond2 did before cond.
  xAnimTransition* plain2 = T("Src", "D", 0, 9);  // never displaces the head
  EXPECT_EQ(Of(src->List)[0], high);
  EXPECT_EQ(Of(src->List)[1], plain2);

  xAnimTable* other = xAnimTableNew("Other", 0, nullptr, nullptr);
  xAnimState* s = State(other, "S", 0, nullptr);
  State(other, "D", 0, nullptr);
  // The same pair in the opposite order, on a table of its own: the plain one declared second goes
  // behind the conditional one of equal priority.
  xAnimTransition* c = xAnimTableNewTransition(other, "S", "D", No, nullptr, nullptr, 0, 0, 0, 0, 3, 0, 0, nullptr);
  xAnimTransition* p = xAnimTableNewTransition(other, "S", "D", nullptr, nullptr, nullptr, 0, 0, 0, 0, 3, 0, 0, nullptr);
  EXPECT_EQ(Of(s->List), (std::vector<xAnimTransition*>{c, p}));
}

TEST_F(AnimTableTest, OnlyConditionalTransitionsAreChosenEachFrame) {
  xAnimState* src = S("Src", kAnimStateEndLoop);
  xAnimState* dst = S("Dst");
  xAnimState* far = S("Far");
  (void)dst;
  (void)far;
  xAnimPlay* play = xAnimPoolAlloc(&players, nullptr, table, nullptr);
  ASSERT_EQ(play->Single[0].State, src);

  // An unconditional transition at the head blocks the conditionals behind it.
  T("Src", "Far", 0, 5);
  T("Src", "Dst", 0, 1, Yes);
  xAnimPlayChooseTransition(play);
  EXPECT_EQ(play->Single[0].State, src);

  xAnimTable* t2 = xAnimTableNew("T2", 0, nullptr, nullptr);
  xAnimState* a = State(t2, "A", kAnimStateEndLoop, nullptr);
  xAnimState* b = State(t2, "B", 0, nullptr);
  xAnimState* c = State(t2, "C", 0, nullptr);
  xAnimTableNewTransition(t2, "A", "C", No, nullptr, nullptr, 0, 0, 0, 0, 5, 0, 0, nullptr);
  xAnimTransition* toB =
      xAnimTableNewTransition(t2, "A", "B", Yes, Yes, nullptr, 0, 0, 0, 0, 4, 0, 0, nullptr);
  // Points the same player at the second table and starts it in that table's first state, so no
  // second allocation is needed.
  xAnimPlaySetup(play, nullptr, t2, nullptr);
  ASSERT_EQ(play->Single[0].State, a);
  // A queued transition stops the walk at priorities not above its queue priority.
  xAnimTransition queued{};
  queued.Dest = c;
  queued.SrcTime = 0.5f;
  // The walk tries priority 5 first, which answers no, and then stops at 4, since 4 is not above
  // 4. With a queue priority of 3 the transition to B is reached and taken.
  queued.QueuePriority = 4;
  xAnimSingleSetSync(&play->Single[0], &queued);
  xAnimPlayChooseTransition(play);
  EXPECT_EQ(play->Single[0].State, a);
  queued.QueuePriority = 3;
  xAnimPlayChooseTransition(play);
  EXPECT_EQ(play->Single[0].State, b) << "the first passing one, past the failing C";
  // Taking a transition drops the queued one, so the player no longer points at the local record
  // when it is freed.
  EXPECT_EQ(play->Single[0].Sync, nullptr);
  (void)toB;
  xAnimPoolFree(play);
}

TEST_F(AnimTableTest, DefaultTransitionsFallBackToTheFirst) {
  xAnimState* src = S("Src", kAnimStateEndDefault);
  S("A");
  S("B");
  xAnimTransition* toA = xAnimTableNewTransition(table, "Src", "A", No, nullptr, nullptr, kAnimTranDefault, 0, 0, 0,
                                                 2, 0, 0, nullptr);
  xAnimTransition* toB = xAnimTableNewTransition(table, "Src", "B", nullptr, Yes, nullptr, kAnimTranDefault, 0, 0, 0,
                                                 1, 0, 0, nullptr);
  xAnimSingle single{};
  // The transition to A comes first with priority 2 but its entry conditional says no. The one to
  // B has no entry conditional, which counts as passing, and its exit conditional says yes.
  EXPECT_EQ(xAnimChooseDefaultTransition(&single, src), toB);
  toB->ExitConditional = No;
  // With both refused the choice still gives a transition and not null: the first in the list,
  // even though its own conditional fails.
  EXPECT_EQ(xAnimChooseDefaultTransition(&single, src), toA) << "none passes: the first of the list";
}

TEST_F(AnimTableTest, StatesNamedInSequenceAndLookedUp) {
  xAnimState* first = xAnimTableNewStateMany(table, "Idle01", 5, 0x10, 0, 1.0f, nullptr, 0, nullptr, nullptr,
                                             nullptr, nullptr, nullptr, nullptr, nullptr, 0);
  ASSERT_NE(first, nullptr);
  EXPECT_STREQ(first->Name, "Idle01");
  // The first state stays at the head, later ones go right behind it.
  std::vector<std::string> order;
  for (xAnimState* s = table->StateList; s; s = s->Next) order.push_back(s->Name);
  EXPECT_EQ(order, (std::vector<std::string>{"Idle01", "Idle05", "Idle04", "Idle03", "Idle02"}));
  // The id is looked up from a name in other capitals, so the check holds only if both spellings
  // give the same hash.
  EXPECT_EQ(xAnimTableGetStateByName(table, "IDLE03")->ID, xStrHash("Idle03")) << "ids fold case";
  // Indexes are positions in the list, not numbers from the names: Idle01 is 0, Idle05 is 1 and
  // Idle04 is 2.
  EXPECT_EQ(xAnimTableGetTableIndexByID(table, xStrHash("Idle04")), 2);
  EXPECT_EQ(xAnimTableGetIDByTableIndex(table, 1), xStrHash("Idle05"));
  // Five states have the indexes 0 to 4, so 5 is just past the end. A failed search gives 0 for an
  // id, -1 for an index and null for a state.
  EXPECT_EQ(xAnimTableGetIDByTableIndex(table, 5), 0u);
  EXPECT_EQ(xAnimTableGetTableIndexByID(table, 1234), -1);
  EXPECT_EQ(xAnimTableGetStateByIndex(nullptr, 0), nullptr);
  EXPECT_EQ(xAnimTableGetStateByID(nullptr, 1), nullptr);

  xAnimTable* t = xAnimTableNew("Digits", 0, nullptr, nullptr);
  for (auto [name, expect] : {std::pair{"Pose8", "Pose8 Pose0 Pose9"}, std::pair{"Go09", "Go09 Go10"}}) {
    // The number of states is told from the length of the expected text: 17 characters for the
    // three Pose names, 9 for the two Go names.
    const int n = std::string(expect).size() > 11 ? 3 : 2;
    xAnimTable* tt = xAnimTableNew(name, 0, nullptr, nullptr);
    xAnimTableNewStateMany(tt, name, n, 0, 0, 1, nullptr, 0, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr,
                           nullptr, 0);
    std::string got;
    for (xAnimState* s = tt->StateList; s; s = s->Next) got += (got.empty() ? "" : " ") + std::string(s->Name);
    // Pose8 is followed by Pose9 and then Pose0, as there is no digit before the 9 to carry into.
    // The list shows Pose0 ahead of Pose9 because later states go in right behind the head.
    EXPECT_EQ(got, expect) << "a trailing 9 wraps to 0, 09 becomes 10";
  }
  (void)t;
}

TEST_F(AnimTableTest, FilesGoToTheNamedStatesAndAtMostThreeAlternatives) {
  xAnimState* a = S("A");
  xAnimState* b = S("B");
  xAnimState* c = S("C");
  xAnimFile* f = RampFile("F", 0, 1);
  // Commas, tabs and line ends all separate names, and None, which no state bears, is passed over
  // without harm to the others.
  xAnimTableAddFile(table, f, "A,\tC\r\nNone");
  EXPECT_EQ(a->Data, f);
  EXPECT_EQ(b->Data, nullptr);
  EXPECT_EQ(c->Data, f);

  xAnimFile* g[4] = {RampFile("G0", 0, 1), RampFile("G1", 0, 1), RampFile("G2", 0, 1), RampFile("G3", 0, 1)};
  // The last argument is the limit on alternatives. With 3, the files with the ids 100 to 102 get
  // entries and the one with 103 does not.
  for (u32 i = 0; i < 4; ++i) xAnimStateAddFile(b, g[i], 100 + i, 3);
  ASSERT_NE(b->MultiFile, nullptr);
  EXPECT_EQ(b->MultiFile->Count, 3u);
  EXPECT_EQ(b->MultiFile->Files[2].ID, 102u);
  EXPECT_EQ(b->Data, g[3]) << "the fourth adds no entry but is the state's file";
  // A null state is accepted and ignored; the call is here to show that it returns.
  xAnimStateAddFile(nullptr, f, 1, 3);

  // The ready-made enter callback picks among the alternatives.
  std::srand(7);
  bool seen[3] = {};
  for (int i = 0; i < 60; ++i) {
    // The callback replaces the state's Data before the state is played. The fourth file has no
    // entry, so it can't be drawn, and seen has room for just the three that can.
    xAnimDefaultBeforeEnter(nullptr, b, nullptr);
    for (int k = 0; k < 3; ++k) seen[k] |= b->Data == g[k];
  }
  EXPECT_TRUE(seen[0] && seen[1] && seen[2]);
}

TEST_F(AnimTableTest, StaggeredTablesAndTheirLongestBlend) {
  // A table is a list of pairs ended by 0xFFFF. The first number is a delay in 1024ths of a
  // second, the second a rate: 2048 blends in 1024 / 2048 = 0.5 s and 512 in 2 s. A rate of 0 adds
  // no blend time.
  const u16 one[] = {512, 2048, 0xFFFF, 0};
  const u16 two[] = {1024, 0, 0, 512, 0xFFFF, 0};
  const u16 none[] = {0, 0, 0xFFFF, 0};
  EXPECT_FLOAT_EQ(CalcRecipBlendMax(one), 1.0f);   // 0.5 s delay + 0.5 s blend
  EXPECT_FLOAT_EQ(CalcRecipBlendMax(two), 0.5f);   // the slower of 1 s and 2 s
  // The longest time here is 0, and the result is 0 as well, not a division by it.
  EXPECT_FLOAT_EQ(CalcRecipBlendMax(none), 0.0f);
  S("A");
  S("B");
  xAnimTransition* t =
      xAnimTableNewTransition(table, "A", "B", nullptr, nullptr, nullptr, 0, 0, 0, 0, 0, 0, 0.25f, two);
  // The blend time of 0.25 alone would give 4.0, as the next declaration shows. The table's
  // longest blend of 2 s gives 0.5 instead.
  EXPECT_FLOAT_EQ(t->BlendRecip, 0.5f) << "the table wins over the blend time";
  t = xAnimTableNewTransition(table, "A", "B", nullptr, nullptr, nullptr, 0, 0, 0, 0, 0, 0, 0.25f, nullptr);
  EXPECT_FLOAT_EQ(t->BlendRecip, 4.0f);
  xAnimState* faded = xAnimTableNewState(table, "Fade", 0x30, 0, 1, nullptr, 8.0f, one, nullptr, nullptr, nullptr,
                                         nullptr, nullptr, nullptr, 0, 0);
  // States follow the same rule: the table's 1 s sets the fade, and the 8.0 passed beside it has
  // no effect.
  EXPECT_FLOAT_EQ(faded->FadeRecip, 1.0f);
}

// Follows the links that free records hold at nextOffset until it meets a null one, so the offset
// must be that of the field the pool links by.
int FreeInPool(const xMemPool& pool, u16 nextOffset) {
  int n = 0;
  for (void* e = pool.FreeList; e; ++n) std::memcpy(&e, static_cast<u8*>(e) + nextOffset, sizeof e);
  return n;
}

TEST_F(AnimTableTest, TemporaryPoolsDoNotGrow) {
  S("A");
  S("B");
  xAnimTransition* src = T("A", "B");
  std::vector<xAnimTransition*> got;
  while (xAnimTransition* t = xAnimTempTransitionAlloc(src)) got.push_back(t);
  // The loop above ends because the pool hands out null once its 96 records are gone; a pool that
  // grew would keep it running.
  EXPECT_EQ(got.size(), 96u);
  EXPECT_EQ(got[0]->Dest, src->Dest);
  EXPECT_EQ(got[0]->Flags & kAnimTranTemporary, kAnimTranTemporary);
  // The copy's link is cleared, so it doesn't lead into the table's list that src belongs to.
  EXPECT_EQ(got[0]->Next, nullptr);
  xAnimTempTransitionFree(got[5]);
  xAnimTempTransitionFree(src);  // not temporary: left alone
  // One record came back, not two: src lacks the temporary flag, and putting it on the free list
  // would hand out a transition that the table still uses.
  EXPECT_EQ(FreeInPool(xAnimTempTransitionPool(), offsetof(xAnimTransition, Next)), 1);
  // With the pool empty but for got[5], this reuses that record. Without a source it is wiped, so
  // the destination it held before is gone and the temporary flag is the one flag set.
  xAnimTransition* cleared = xAnimTempTransitionAlloc(nullptr);
  EXPECT_EQ(cleared->Dest, nullptr);
  EXPECT_EQ(cleared->Flags, kAnimTranTemporary);

  int states = 0;
  // The state pool has the same fixed size rule with 32 records, and the null it gives after the
  // last one ends the loop.
  while (xAnimState* s = xAnimTempStateAlloc(table->StateList)) {
    EXPECT_EQ(s->Flags & kAnimStateIsTemporary, kAnimStateIsTemporary);
    ++states;
  }
  EXPECT_EQ(states, 32);
}

}  // namespace
