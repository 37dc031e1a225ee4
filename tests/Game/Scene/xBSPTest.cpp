// BSP visibility: switching and counting modes, the count that stops at 0,
// the reference group shown and hidden with the entity (flag 0x0200, update
// bits, entities keeping their own visibility, nested groups, template
// members and the types with their own visibility), and the update bit's
// rule.
#include "Game/Scene/xBSP.h"

#include "Core/x/xEvent.h"
#include "Core/x/xGroup.h"
#include "Core/x/xModel.h"
#include "Engine/Util/RTTID.h"
#include "Game/App/zGlobals.h"
#include "Game/Scene/zScene.h"
#include "tests/Support/ScriptedObjects.h"

#include <gtest/gtest.h>

#include <map>
#include <vector>

namespace BSPTests {

using TestSupport::GroupRecipe;
using TestSupport::ProbeEntity;
using TestSupport::ProbeObject;

constexpr u32 kBSPHash = 0x0011731B;  // xStrHash("BSP")

// Counts the model shows and hides that reach the render side.
class RenderSide : public xModelRenderSide {
 public:
  // Keeps the last call per model. Reading it with [] gives false for a model that had no call, so
  // a false here means "not shown last" rather than "was hidden".
  std::map<const World::xJQModel*, bool> shown;
  void Show(World::xJQModel& m) override { shown[&m] = true; }
  void Hide(World::xJQModel& m) override { shown[&m] = false; }
};

// Global because the callback that fills it in the nested-groups test is a lambda without
// captures; SetUp empties it for each test.
std::vector<std::pair<xBase*, bool>> gTypeCalls;

// Puts a scene of its own in globals.sceneCur and a recording render side under the models, so a
// test can send events to a BSP and read back both the model calls and the update bits.
class BSPTest : public TestSupport::ObjectWorld {
 protected:
  void SetUp() override {
    ObjectWorld::SetUp();
    xModelSetRenderSide(&render);
    saved = globals.sceneCur;
    globals.sceneCur = &scene;
    gTypeCalls.clear();
  }
  // Runs after the test body's locals are gone, so the entities' model pointers already point at
  // dead xJQModel objects; they are cleared before the base class takes the world down. The update
  // indices are reset as well, since they refer to this fixture's scene list.
  void TearDown() override {
    for (xEnt* e : withModels) e->jqModel.data = nullptr;
    for (xBase* o : listed) o->jqUpdateIdx = -1;
    globals.sceneCur = saved;
    xModelSetRenderSide(nullptr);
    ObjectWorld::TearDown();
  }
  // The record carries the visible flag whatever the mode, so even a NEVER_VISIBLE BSP starts out
  // visible. Tests that pass a group build it first; 0 stands for no group.
  xBSP* MakeBSP(u64 uid, VisibilityMode mode, u64 group) {
    Tools::SchemaWriter w(Vuva::kBSPRecord);
    auto root = w.Root();
    auto ent = root.Embed("ent");
    TestSupport::WriteBase(ent.Embed("base"), uid, kBSPHash, 1);
    ent.Set("flags", static_cast<u8>(eEntFlag_Visible));
    root.Set("VisibilityMode", static_cast<s8>(mode)).Set("ReferenceGroup", group);
    TestSupport::WriteLinks(w, root.Embed("EventLinksNew"), {});
    return Activate<xBSP>(Insert(uid, kBSPHash, w.Finish()));
  }
  // An entity probe with a model the render side sees, on the update list.
  ProbeEntity* Entity(u64 uid, World::xJQModel& model) {
    // The model is borrowed: it is a local of the test, and TearDown drops the pointer.
    ProbeEntity* e = EntityProbe(uid);
    e->jqModel.data = &model;
    withModels.push_back(e);
    List(e);
    return e;
  }
  void List(xBase* o) {
    scene.update_list.Append(o);
    listed.push_back(o);
  }
  // Only meaningful for an object that went through List, as the bit is looked up by the object's
  // index in the list.
  bool Updated(const xBase* o) { return scene.update_list.ShouldUpdate(o->jqUpdateIdx); }

  RenderSide render;
  zScene scene;
  zScene* saved = nullptr;
  std::vector<xEnt*> withModels;
  std::vector<xBase*> listed;
};

// The count goes 0, 1, 2, 1 and the group stays shown, then 0 and it is hidden.
TEST_F(BSPTest, CountingShowsWhileTheCountIsAboveZeroAndTheCountStopsAtZero) {
  World::xJQModel inGroup;
  ProbeEntity* member = Entity(0x20, inGroup);
  Group(0x10, {.items = {0x20}});
  xBSP* bsp = MakeBSP(0x1, VISIBILITY_COUNTING, 0x10);
  ASSERT_NE(bsp, nullptr);
  EXPECT_EQ(bsp->visibilityMode, VISIBILITY_COUNTING);

  zEntEvent(bsp, kBSPEvent_Increment);
  zEntEvent(bsp, kBSPEvent_Increment);
  zEntEvent(bsp, kBSPEvent_Decrement);
  EXPECT_EQ(bsp->visibilityCount, 1);
  EXPECT_TRUE(xEntIsVisible(bsp));
  EXPECT_TRUE(render.shown[&inGroup]);
  EXPECT_TRUE(Updated(member));

  zEntEvent(bsp, kBSPEvent_Decrement);
  EXPECT_EQ(bsp->visibilityCount, 0);
  EXPECT_FALSE(xEntIsVisible(bsp));
  EXPECT_FALSE(render.shown[&inGroup]);
  EXPECT_TRUE(member->baseFlags & eBaseFlag_BSPCulled);
  EXPECT_FALSE(Updated(member));
  EXPECT_TRUE(xEntIsVisible(member)) << "the member keeps its own visible flag";

  zEntEvent(bsp, kBSPEvent_Decrement);
  EXPECT_EQ(bsp->visibilityCount, 0) << "no wrap to 255";
  EXPECT_EQ(bsp->prevVisibilityCount, 0);
  // One increment is enough to show again, because the extra decrement left the count at 0 and not
  // below it.
  zEntEvent(bsp, kBSPEvent_Increment);
  EXPECT_TRUE(xEntIsVisible(bsp));
  EXPECT_TRUE(render.shown[&inGroup]);
  EXPECT_FALSE(member->baseFlags & eBaseFlag_BSPCulled);

  zEntEvent(bsp, eEvent_Reset);
  EXPECT_EQ(bsp->visibilityCount, 0);
  EXPECT_FALSE(xEntIsVisible(bsp));
}

TEST_F(BSPTest, AnEntityMadeInvisibleWhileHiddenStaysInvisibleWhenTheBSPShowsAgain) {
  World::xJQModel madeInvisible, untouched;
  ProbeEntity* a = Entity(0x20, madeInvisible);
  Entity(0x21, untouched);
  Group(0x10, {.items = {0x20, 0x21}});
  xBSP* bsp = MakeBSP(0x1, ALWAYS_VISIBLE, 0x10);

  zEntEvent(bsp, eEvent_Invisible);
  EXPECT_EQ(bsp->visibilityMode, NEVER_VISIBLE);
  // Done while the BSP already hides the group, so the render side's state is the same before and
  // after; only the entity's own flag tells the later show to pass it over.
  xEntHide(a);  // its own "Invisible"
  zEntEvent(bsp, eEvent_FastVisible);
  EXPECT_FALSE(render.shown[&madeInvisible]);
  EXPECT_FALSE(xEntIsVisible(a));
  EXPECT_TRUE(render.shown[&untouched]);
}

TEST_F(BSPTest, NestedGroupsTemplateMembersAndTypesWithTheirOwnVisibilityFollow) {
  World::xJQModel deep;
  ProbeEntity* inner = Entity(0x30, deep);
  ProbeObject* light = Probe(0x31);
  // The probe takes on the light type so that the visibility function registered for that type is
  // the one called for it.
  light->baseType = Util::RTTID_light;
  List(light);
  ProbeObject* plain = Probe(0x32);
  List(plain);
  // Group 0x10 holds 0x11 and 0x32, and 0x11 holds 0x30 and 0x31, so the entity and the light are
  // reached only by descending a level.
  Group(0x11, {.items = {0x30, 0x31}});
  Group(0x10, {.items = {0x11, 0x32}});
  xBSPSetTypeVisibility(Util::RTTID_light, [](xBase* o, bool visible) { gTypeCalls.emplace_back(o, visible); });
  xBSP* bsp = MakeBSP(0x1, ALWAYS_VISIBLE, 0x10);

  zEntEvent(bsp, eEvent_Invisible);
  EXPECT_FALSE(render.shown[&deep]);
  EXPECT_TRUE(inner->baseFlags & eBaseFlag_BSPCulled);
  EXPECT_TRUE(plain->baseFlags & eBaseFlag_BSPCulled);
  EXPECT_FALSE(Updated(plain));
  EXPECT_FALSE(Updated(light));
  // Exactly one call: the light is visited once, and the entity and the plain object do not go
  // through the light's function.
  ASSERT_EQ(gTypeCalls.size(), 1u);
  EXPECT_EQ(gTypeCalls[0], std::make_pair(static_cast<xBase*>(light), false));

  zEntEvent(bsp, eEvent_Visible);
  EXPECT_TRUE(render.shown[&deep]);
  EXPECT_TRUE(Updated(plain));
  EXPECT_EQ(gTypeCalls.back(), std::make_pair(static_cast<xBase*>(light), true));
  // The registration is kept per type outside the fixture, so it is removed here to keep it from
  // reaching later tests.
  xBSPSetTypeVisibility(Util::RTTID_light, nullptr);
}

TEST_F(BSPTest, AGroupHoldingItselfEndsWithAReport) {
  xGroup* loop = Group(0x10, {.maxDynamicSize = 2});
  loop->Setup();
  // The group becomes its own member, so a walk that followed members without a limit would never
  // return.
  loop->AddItem(loop);
  xBSP* bsp = MakeBSP(0x1, ALWAYS_VISIBLE, 0x10);
  zEntEvent(bsp, eEvent_Invisible);  // ends
  EXPECT_TRUE(loop->baseFlags & eBaseFlag_BSPCulled);
}

TEST_F(BSPTest, SceneExitEventsLeaveTheVisibilityAsItIs) {
  xBSP* bsp = MakeBSP(0x1, NEVER_VISIBLE, 0);
  EXPECT_TRUE(xEntIsVisible(bsp)) << "visible as its record says";
  zEntEvent(bsp, 0x7B3613FE);
  EXPECT_TRUE(xEntIsVisible(bsp));
  // The mode was NEVER_VISIBLE from the start, but it takes effect only when an event is handled;
  // this one clears the visible flag that the event before left set.
  zEntEvent(bsp, 0x12345678);  // any other event brings it up to date
  EXPECT_FALSE(xEntIsVisible(bsp));
}

TEST_F(BSPTest, TheUpdateBitFollowsTheCullAndBSPFlagsUnlessAlwaysUpdated) {
  struct Case {
    u16 flags;
    bool updated;
  };
  // Either cull flag alone stops updates, and eBaseFlag_AlwaysUpdate outweighs both.
  const Case cases[] = {
      {0, true},
      {eBaseFlag_DistanceCulled, false},
      {eBaseFlag_BSPCulled, false},
      {eBaseFlag_DistanceCulled | eBaseFlag_AlwaysUpdate, true},
      {eBaseFlag_BSPCulled | eBaseFlag_AlwaysUpdate, true},
  };
  ProbeObject* o = Probe(0x40);
  List(o);
  for (const Case& c : cases) {
    // Assigns the whole flag word, so nothing carries over from the case before. Writing the flags
    // directly does not refresh the list's bit, hence the explicit call that follows.
    o->baseFlags = static_cast<u16>(eBaseFlag_Enabled | c.flags);
    scene.update_list.UpdateShouldUpdate(o);
    EXPECT_EQ(Updated(o), c.updated) << std::hex << c.flags;
  }
  xBaseDisableUpdateCullBSP(o);
  EXPECT_TRUE(o->baseFlags & eBaseFlag_BSPCulled);
  xBaseEnableUpdateCullBSP(o);
  EXPECT_FALSE(o->baseFlags & eBaseFlag_BSPCulled);
}

}  // namespace BSPTests
