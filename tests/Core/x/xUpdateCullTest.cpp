// The distance cull: the entries' layout, the per-call budget, groups as
// units (an object in two groups), the active partition with its callbacks,
// and the distance test against the active cameras.
#include "Core/x/xUpdateCull.h"

#include "Core/x/xGroup.h"
#include "Core/x/xModel.h"
#include "tests/Support/ScriptedObjects.h"
#include "tests/Support/ViewerHost.h"

#include <gtest/gtest.h>

#include <map>
#include <vector>

namespace UpdateCullTests {

using TestSupport::GroupRecipe;
using TestSupport::ProbeObject;

// Each object's answer, and how often it was asked.
struct Answers {
  std::map<const void*, u32> active;
  std::map<const void*, int> asked;
  static u32 Ask(void* object, void* data) {
    auto* a = static_cast<Answers*>(data);
    ++a->asked[object];
    const auto it = a->active.find(object);
    return it == a->active.end() ? 1 : it->second;
  }
};

std::vector<xBase*> gActivated, gDeactivated;
void OnActivate(xBase* o) { gActivated.push_back(o); }
void OnDeactivate(xBase* o) { gDeactivated.push_back(o); }

class UpdateCullTest : public TestSupport::ObjectWorld {
 protected:
  void SetUp() override {
    ObjectWorld::SetUp();
    gActivated.clear();
    gDeactivated.clear();
  }
  std::vector<void*> Probes(u64 first, int n) {
    std::vector<void*> out;
    for (int i = 0; i < n; ++i) out.push_back(Probe(first + static_cast<u64>(i)));
    return out;
  }
  xUpdateCullMgr* Manager(std::vector<void*>& objects, std::vector<xGroup*> groups = {}) {
    xUpdateCullMgr* m = xUpdateCull_Init(objects.data(), static_cast<u32>(objects.size()), groups.data(),
                                         static_cast<u32>(groups.size()));
    if (m) {
      m->activateCB = OnActivate;
      m->deactivateCB = OnDeactivate;
      for (void* o : objects) xUpdateCull_SetCB(m, o, &Answers::Ask, &answers);
    }
    return m;
  }
  // The active objects must be exactly the front of the array.
  static void ExpectPartition(const xUpdateCullMgr* m) {
    for (u32 i = 0; i < m->entCount; ++i) {
      xUpdateCullEnt* e = m->mgr[i];
      EXPECT_EQ(e->index, i);
      for (xUpdateCullEnt* o = e->nextInGroup; o && o != e; o = o->nextInGroup) EXPECT_EQ(o->index, i);
    }
  }
  Answers answers;
};

TEST_F(UpdateCullTest, EntriesGoGroupByGroupThenTheUngroupedAndAnAlwaysUpdatedObjectHasNone) {
  std::vector<void*> objects = Probes(0x10, 4);
  static_cast<xBase*>(objects[3])->baseFlags |= eBaseFlag_AlwaysUpdate;
  xGroup* a = Group(0x100, {.items = {0x11, 0x12}});
  xGroup* b = Group(0x101, {.items = {0x12}});
  xGroup* empty = Group(0x102, {.items = {0x13}});  // holds only the always-updated object
  xUpdateCullMgr* m = Manager(objects, {a, b, empty});
  ASSERT_NE(m, nullptr);
  EXPECT_EQ(m->entCount, 3u);
  EXPECT_EQ(m->entActive, 3u);
  EXPECT_EQ(xUpdateCull_FindEntry(m, objects[3]), nullptr);
  ASSERT_EQ(m->mgrCount, 4u);  // 0x11 and 0x12 in a, 0x12 in b, 0x10 alone
  ASSERT_EQ(m->grpCount, 2u);
  EXPECT_EQ(m->grpList[0].groupObject, a);
  EXPECT_EQ(m->grpList[0].startIndex, 0);
  EXPECT_EQ(m->grpList[0].endIndex, 1);
  EXPECT_EQ(m->grpList[1].startIndex, 2);
  EXPECT_EQ(m->grpList[1].endIndex, 2);
  EXPECT_EQ(m->ent[m->mgrList[3].index], objects[0]);
  EXPECT_EQ(m->mgrList[3].groupIndex, -1);
  // The object in two groups has its two entries in one ring.
  EXPECT_EQ(m->mgrList[1].nextInGroup, &m->mgrList[2]);
  EXPECT_EQ(m->mgrList[2].nextInGroup, &m->mgrList[1]);
  EXPECT_EQ(m->mgrList[0].nextInGroup, nullptr);

  std::vector<void*> onlyAlways = {objects[3]};
  EXPECT_EQ(xUpdateCull_Init(onlyAlways.data(), 1, nullptr, 0), nullptr);
}

TEST_F(UpdateCullTest, EachCallExaminesItsShareOfTheEntriesAndAtLeastOne) {
  std::vector<void*> objects = Probes(0x10, 25);
  xUpdateCullMgr* m = Manager(objects);
  ASSERT_NE(m, nullptr);
  struct Case {
    u32 percent;
    int perCall;
  };
  for (const Case c : {Case{10, 2}, Case{1, 1}, Case{0, 1}, Case{100, 25}}) {
    answers.asked.clear();
    xUpdateCull_Update(m, c.percent);
    int total = 0;
    for (const auto& [o, n] : answers.asked) total += n;
    EXPECT_EQ(total, c.perCall) << c.percent << " %";
  }
  // The walk goes on where it stopped and wraps: 13 calls of 2 reach every
  // object at least once.
  answers.asked.clear();
  for (int i = 0; i < 13; ++i) xUpdateCull_Update(m, 10);
  EXPECT_EQ(answers.asked.size(), 25u);
}

TEST_F(UpdateCullTest, ObjectsLeaveAndJoinTheActiveFrontThroughTheCallbacks) {
  std::vector<void*> objects = Probes(0x10, 5);
  xUpdateCullMgr* m = Manager(objects);
  answers.active[objects[1]] = 0;
  answers.active[objects[3]] = 0;
  xUpdateCull_Update(m, 100);
  EXPECT_EQ(m->entActive, 3u);
  EXPECT_FALSE(xUpdateCull_IsActive(m, objects[1]));
  EXPECT_FALSE(xUpdateCull_IsActive(m, objects[3]));
  EXPECT_TRUE(xUpdateCull_IsActive(m, objects[4]));
  ExpectPartition(m);
  EXPECT_EQ(gDeactivated, (std::vector<xBase*>{static_cast<xBase*>(objects[1]), static_cast<xBase*>(objects[3])}));
  // A second full pass changes nothing and calls nothing.
  xUpdateCull_Update(m, 100);
  EXPECT_EQ(gDeactivated.size(), 2u);
  EXPECT_TRUE(gActivated.empty());

  answers.active[objects[1]] = 1;
  xUpdateCull_Update(m, 100);
  EXPECT_TRUE(xUpdateCull_IsActive(m, objects[1]));
  EXPECT_EQ(gActivated, std::vector<xBase*>{static_cast<xBase*>(objects[1])});
  ExpectPartition(m);

  xUpdateCull_Reset(m);
  EXPECT_EQ(m->entActive, 5u);
  EXPECT_TRUE(xUpdateCull_IsActive(m, objects[3]));
}

TEST_F(UpdateCullTest, AGroupIsOneUnitAndAnObjectInTwoGroupsStaysWhileEitherIsActive) {
  std::vector<void*> objects = Probes(0x10, 3);
  xGroup* a = Group(0x100, {.items = {0x10, 0x11}});
  xGroup* b = Group(0x101, {.items = {0x11, 0x12}});
  xUpdateCullMgr* m = Manager(objects, {a, b});
  // Group a is far away; group b's last member is near.
  answers.active[objects[0]] = 0;
  answers.active[objects[1]] = 0;
  xUpdateCull_Update(m, 100);
  EXPECT_EQ(m->grpList[0].active, 0u);
  EXPECT_EQ(m->grpList[1].active, 1u);
  EXPECT_FALSE(xUpdateCull_IsActive(m, objects[0]));
  EXPECT_TRUE(xUpdateCull_IsActive(m, objects[1])) << "b is active, so its member stays";
  EXPECT_TRUE(xUpdateCull_IsActive(m, objects[2]));

  // Now b goes away too: its shared member goes with it.
  answers.active[objects[2]] = 0;
  xUpdateCull_Update(m, 100);
  EXPECT_EQ(m->grpList[1].active, 0u);
  EXPECT_EQ(m->entActive, 0u);
  ExpectPartition(m);

  // One member of a coming near wakes all of a, and the walk jumps past the
  // group's other entries: only that member is asked, and b's shared
  // member comes back with a.
  answers.active[objects[0]] = 1;
  answers.asked.clear();
  m->mgrCurr = 0;
  xUpdateCull_Update(m, 8);  // max(1, 4 x 8 / 100) = 1 entry's budget
  EXPECT_EQ(answers.asked[objects[0]], 1);
  EXPECT_EQ(answers.asked.count(objects[1]), 0u);
  EXPECT_EQ(m->grpList[0].active, 1u);
  EXPECT_TRUE(xUpdateCull_IsActive(m, objects[1]));
  EXPECT_FALSE(xUpdateCull_IsActive(m, objects[2]));
  EXPECT_EQ(m->mgrCurr, 2u);
}

TEST_F(UpdateCullTest, TheDistanceTestMeasuresFromEveryActiveCamera) {
  TestSupport::ViewerHost cameras;
  xGameSetHost(&cameras);
  ProbeObject* withModel = Probe(0x10);
  ProbeObject* without = Probe(0x11);
  World::xJQModel model;
  model.Mat.pos = {0, 0, 0};
  withModel->jqModel.data = &model;
  void* limit100 = xUpdateCull_DistanceData(100.0f);  // 10 units

  EXPECT_EQ(xUpdateCull_DistanceSquaredCB(withModel, limit100), 0u) << "no camera";
  cameras.cameras = {{20, 0, 0}, {0, 0, 9.9f}};
  EXPECT_EQ(xUpdateCull_DistanceSquaredCB(withModel, limit100), 1u) << "the second camera is near";
  cameras.cameras = {{20, 0, 0}, {0, 0, 10}};
  EXPECT_EQ(xUpdateCull_DistanceSquaredCB(withModel, limit100), 0u) << "at the limit is not nearer";
  withModel->baseFlags |= eBaseFlag_AlwaysUpdate;
  EXPECT_EQ(xUpdateCull_DistanceSquaredCB(withModel, limit100), 1u);

  EXPECT_EQ(xUpdateCull_DistanceSquaredCB(without, limit100), 1u);
  EXPECT_EQ(xUpdateCull_DistanceSquaredCB(without, xUpdateCull_DistanceData(0.0f)), 0u);
  EXPECT_FLOAT_EQ(xUpdateCull_DistanceOf(xUpdateCull_DistanceData(4900.0f)), 4900.0f);

  withModel->jqModel.data = nullptr;
  xGameSetHost(nullptr);
}

}  // namespace UpdateCullTests
