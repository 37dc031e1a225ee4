// The trigger kinds built on the volume: entity triggers (counts,
// thresholds, replies, dynamic groups), on-screen triggers (the whole box in
// the view and in range), BSP-visibility triggers (cameras counted on the
// BSP) and phantom triggers (their uid lists and their own enabled flag).
#include "Game/Scene/TriggerPhantom.h"
#include "Game/Scene/xBSP.h"
#include "Game/Scene/zTriggerBSPVisibility.h"
#include "Game/Scene/zTriggerEntity.h"
#include "Game/Scene/zTriggerOnScreen.h"

#include "Core/x/xModel.h"
#include "Game/Scene/zViewport.h"
#include "tests/Support/ScriptedObjects.h"
#include "tests/Support/TriggerTestSupport.h"

#include <gtest/gtest.h>

#include <vector>

namespace TriggerKindTests {

using TestSupport::LinkRecipe;
using TestSupport::ProbeEntity;
using TestSupport::ProbeObject;
using TriggerTest::TriggerRecipe;

constexpr u32 kArrived = 0x1001, kLeft = 0x1002;  // what the replies send

// Ids are kept in the order the triggers raised them. The log is global, so it outlives a test and
// SetUp has to clear it.
std::vector<u32> gEvents;
// Installed as a trigger's eventFunc. It logs the id and then calls the real handler, so the
// trigger still reacts as it would without the recorder.
void RecordEntityTrigger(xBase* from, xBase* to, u32 event, Vuva::EventAny* params) {
  gEvents.push_back(event);
  zTriggerEntity::EventHandler(from, to, event, params);
}
void RecordOnScreen(xBase* from, xBase* to, u32 event, Vuva::EventAny* params) {
  gEvents.push_back(event);
  zTriggerOnScreen::EventHandler(from, to, event, params);
}

int Count(u32 event) {
  int n = 0;
  for (u32 e : gEvents) n += e == event;
  return n;
}
// Counts log entries where both the receiver and the event match. Tests do not clear the probe log
// between steps, so a result of 1 later in a test means nothing more was sent since the first
// delivery.
int Delivered(u64 to, u32 event) {
  int n = 0;
  for (const TestSupport::Delivery& d : ProbeObject::log) n += d.to == to && d.event == event;
  return n;
}

class TriggerKindTest : public TestSupport::ObjectWorld {
 protected:
  void SetUp() override {
    ObjectWorld::SetUp();
    gEvents.clear();
    ProbeObject::log.clear();
  }
  void TearDown() override {
    // The probes borrow their models from models_, so the pointers are dropped before the object
    // world is torn down.
    for (ProbeEntity* e : ents_) e->jqModel.data = nullptr;
    scene.Stop();
    ObjectWorld::TearDown();
  }
  // An entity with a model standing at p.
  ProbeEntity* Ent(u64 uid, const xVec3& p) {
    // Each model has its own allocation because the entity keeps a raw pointer to it. Growing the
    // vector then moves the owning pointers and leaves the models where they are.
    models_.emplace_back(std::make_unique<World::xJQModel>());
    World::xJQModel* m = models_.back().get();
    xMat4x3Identity(&m->Mat);
    m->Mat.pos = p;
    ProbeEntity* e = EntityProbe(uid);
    e->jqModel.data = m;
    ents_.push_back(e);
    return e;
  }
  // Moves the model alone and tells the trigger nothing. The crossing is noticed at the next
  // Update, which is why two entities placed one after the other can cross together.
  static void Place(ProbeEntity* e, const xVec3& p) { e->jqModel.data->Mat.pos = p; }

  // Builds an entity trigger at the origin whose box reaches 2 along each axis, so an entity at 1
  // is inside and one at 10 is outside. Entities that the uids name should exist before this runs,
  // since DoSetup is called here.
  zTriggerEntity* EntityTrigger(const std::vector<u64>& uids, u32 threshold, std::vector<LinkRecipe> links) {
    TriggerRecipe r;
    r.uid = 0x100;
    r.typeHash = TriggerTest::kTriggerEntHash;
    r.Box({0, 0, 0}, {4, 4, 4});
    r.links = std::move(links);
    Tools::SchemaWriter w(Vuva::kTriggerEntityRecord);
    auto root = w.Root();
    TriggerTest::WriteTriggerHead(w, root.Embed("head"), r);
    // The watched uids are packed one after another as 64-bit values, and the record points at
    // that block.
    TestSupport::RecordBytes list;
    for (u64 u : uids) list.U64(u);
    root.PointData("Entities", list.bytes);
    root.Set("Threshold", threshold);
    auto* t = Activate<zTriggerEntity>(Insert(r.uid, TriggerTest::kTriggerEntHash, w.Finish()));
    EXPECT_NE(t, nullptr);
    if (!t) return nullptr;
    scene.Add(t);
    t->DoSetup();
    // Swapped in after DoSetup, so gEvents starts with what Update raises.
    t->eventFunc = RecordEntityTrigger;
    return t;
  }

  TriggerTest::TriggerScene scene;

 private:
  std::vector<std::unique_ptr<World::xJQModel>> models_;
  std::vector<ProbeEntity*> ents_;
};

// --- Entity triggers ------------------------------------------------------------------------

TEST_F(TriggerKindTest, TwoEntitiesCrossingTogetherCountTwiceAndPassTheThresholdOnce) {
  ProbeEntity* a = Ent(0x200, {10, 0, 0});
  ProbeEntity* b = Ent(0x201, {-10, 0, 0});
  Ent(0x202, {20, 0, 0});  // watched, never inside
  // The threshold is 2 of the three entities that exist. The links with event 0 and target 0 reach
  // nobody; they are there so that the trigger has links of those kinds, which the flags checked
  // below reflect.
  zTriggerEntity* t = EntityTrigger({0x200, 0x201, 0x202, 0x999}, 2,
                                    {LinkRecipe(eTriggerEvent_EnterAny, 0, 0), LinkRecipe(eTriggerEvent_ExitAll, 0, 0),
                                     LinkRecipe(eTriggerEvent_EnterReply, kArrived, 0),
                                     LinkRecipe(eTriggerEvent_ExitReply, kLeft, 0)});
  ASSERT_NE(t, nullptr);
  EXPECT_EQ(t->numberOfBaseStatus, 3) << "a uid naming nothing takes no slot";
  EXPECT_TRUE(t->hasAnyLink && t->hasThresholdLink && t->hasReplyLinkEnt);

  t->Update();
  EXPECT_TRUE(gEvents.empty());
  Place(a, {1, 0, 0});
  Place(b, {0, 1, -1});
  t->Update();
  // Both entries are reported before the threshold. The count goes from 0 to 2 within one Update,
  // and the threshold event still comes once.
  EXPECT_EQ(gEvents, (std::vector<u32>{eTriggerEvent_EnterAny, eTriggerEvent_EnterAny, eTriggerEvent_EnterThreshold}));
  EXPECT_EQ(Delivered(0x200, kArrived), 1);
  EXPECT_EQ(Delivered(0x201, kArrived), 1);
  EXPECT_EQ(Delivered(0x202, kArrived), 0);

  gEvents.clear();
  t->Update();
  EXPECT_TRUE(gEvents.empty()) << "staying inside";
  EXPECT_EQ(Delivered(0x200, kArrived), 1) << "the reply goes once";

  Place(a, {10, 0, 0});
  Place(b, {-10, 0, 0});
  t->Update();
  // The mirror of the entry: one ExitAny per entity, then the threshold as the count falls below
  // 2, and ExitAll last because nobody is left inside.
  EXPECT_EQ(gEvents, (std::vector<u32>{eTriggerEvent_ExitAny, eTriggerEvent_ExitAny, eTriggerEvent_ExitThreshold,
                                       eTriggerEvent_ExitAll}));
  EXPECT_EQ(Delivered(0x200, kLeft), 1);
  EXPECT_EQ(Delivered(0x201, kLeft), 1);

  // A disabled trigger tests nothing.
  gEvents.clear();
  xBaseDisable(t);
  Place(a, {0, 0, 0});
  t->Update();
  EXPECT_TRUE(gEvents.empty());
}

TEST_F(TriggerKindTest, AMemberLeavingADynamicGroupInsideGetsItsExitReplyAndItsSlotIsReused) {
  ProbeEntity* a = Ent(0x200, {0, 0, 0});
  ProbeEntity* b = Ent(0x201, {1, 0, 0});
  ProbeEntity* c = Ent(0x202, {0, 1, 0});
  // The group starts empty with room for two, so the trigger has to reserve slots for members that
  // do not exist yet.
  xGroup* group = Group(0x300, {.items = {}, .maxDynamicSize = 2});
  ASSERT_NE(group, nullptr);
  ASSERT_TRUE(group->IsDynamic());
  zTriggerEntity* t =
      EntityTrigger({0x300}, 1, {LinkRecipe(eTriggerEvent_EnterReply, kArrived, 0), LinkRecipe(eTriggerEvent_ExitReply, kLeft, 0)});
  ASSERT_NE(t, nullptr);
  // Slot 0 is the group itself and slots 1 and 2 are its two places, 1 + 2 = 3. The members are
  // therefore looked for from baseStatus[1] on.
  ASSERT_EQ(t->numberOfBaseStatus, 3) << "the group and its capacity";
  EXPECT_TRUE(t->hasDynamicGroups);

  group->AddItem(a);
  group->AddItem(b);
  t->Update();
  EXPECT_EQ(Delivered(0x200, kArrived), 1);
  EXPECT_EQ(Delivered(0x201, kArrived), 1);
  EXPECT_EQ(t->baseStatus[1].basePtr, a);
  EXPECT_EQ(t->baseStatus[2].basePtr, b);

  // a is still standing at the centre of the box, so the exit reply below comes from losing its
  // membership and not from moving out.
  group->RemoveItem(a);
  group->AddItem(c);
  // During this update both member slots are still held, by a and b, so c finds no place although
  // it is in the group and inside the box. The next update places it.
  t->Update();
  EXPECT_EQ(Delivered(0x200, kLeft), 1) << "the member that left the group while inside";
  EXPECT_EQ(t->baseStatus[1].basePtr, nullptr) << "its slot is emptied after the new members are placed";
  t->Update();
  EXPECT_EQ(t->baseStatus[1].basePtr, c) << "its slot goes to the next new member";
  EXPECT_EQ(Delivered(0x202, kArrived), 1);
  EXPECT_EQ(Delivered(0x201, kLeft), 0);
}

TEST_F(TriggerKindTest, ChildrenOfAGroupAreItsCapacityWithEmptyPlaces) {
  ProbeEntity* a = Ent(0x200, {0, 0, 0});
  ProbeEntity* b = Ent(0x201, {0, 0, 0});
  xGroup* group = Group(0x300, {.items = {}, .maxDynamicSize = 4});
  group->Setup();
  group->AddItem(a);
  group->AddItem(b);
  // Two members were added, yet the count is the capacity of 4. Callers that walk the children
  // must expect null for the unused places.
  EXPECT_EQ(zBase_GetChildrenBaseCount(group), 4);
  EXPECT_EQ(zBase_GetChildBase(group, 0), a);
  EXPECT_EQ(zBase_GetChildBase(group, 2), nullptr);
  EXPECT_EQ(zBase_GetChildBase(group, 3), nullptr);
  EXPECT_EQ(zBase_GetChildrenBaseCount(a), 0);
  EXPECT_EQ(zTriggerEntity::FindMaxNumberOfChildrenRecursive(group), 4);
}

// --- On-screen triggers ---------------------------------------------------------------------

class OnScreenTest : public TriggerKindTest {
 protected:
  void SetUp() override {
    TriggerKindTest::SetUp();
    // Viewport 0 is shared by the whole program, so its camera and frustum are saved here and put
    // back in TearDown.
    zViewport* v = zViewportGet3DViewport(0);
    savedCamera = v->viewport3D.cameraMat;
    savedFrustum = v->viewport3D.frust;
    // A camera at the origin seeing the cube -10 .. 10.
    xMat4x3 cam;
    xMat4x3Identity(&cam);
    v->viewport3D.cameraMat = Math::Matrix43(cam);
    Graphics::FrustumPlanes& f = v->viewport3D.frust;
    // Planes come in pairs, two per axis, with normals of +1 and -1 and w = -10. A point is in
    // view when no plane gives a positive value: x = 9.5 gives -0.5 and -19.5, while x = 10.5
    // gives 0.5 on the first plane and is out.
    for (int k = 0; k < 6; ++k) {
      const float sign = (k & 1) ? -1.0f : 1.0f;
      f.wiiPlaneX[k] = k / 2 == 0 ? sign : 0.0f;
      f.wiiPlaneY[k] = k / 2 == 1 ? sign : 0.0f;
      f.wiiPlaneZ[k] = k / 2 == 2 ? sign : 0.0f;
      f.wiiPlaneW[k] = -10.0f;
    }
  }
  void TearDown() override {
    zViewport* v = zViewportGet3DViewport(0);
    v->viewport3D.cameraMat = savedCamera;
    v->viewport3D.frust = savedFrustum;
    TriggerKindTest::TearDown();
  }
  zTriggerOnScreen* OnScreen(u64 uid, u32 viewport, u32 range) {
    TriggerRecipe r;
    r.uid = uid;
    r.typeHash = TriggerTest::kTriggerOnScreenHash;
    // The box spans z from 4 to 6 with its centre 5 from the camera, well within the cube of 10.
    // The trigger is not added to the scene; the tests call Update themselves.
    r.Box({0, 0, 5}, {2, 2, 2});
    Tools::SchemaWriter w(Vuva::kTriggerOnScreenRecord);
    auto root = w.Root();
    TriggerTest::WriteTriggerHead(w, root.Embed("head"), r);
    root.Set("Viewport", viewport).Set("MaximumRange", range);
    auto* t = Activate<zTriggerOnScreen>(Insert(uid, TriggerTest::kTriggerOnScreenHash, w.Finish()));
    EXPECT_NE(t, nullptr);
    if (t) t->eventFunc = RecordOnScreen;
    return t;
  }

  Math::Matrix43 savedCamera;
  Graphics::FrustumPlanes savedFrustum;
};

TEST_F(OnScreenTest, TheWholeBoxMustBeInViewAndInRange) {
  zTriggerOnScreen* t = OnScreen(0x100, 0, 100);
  ASSERT_NE(t, nullptr);
  // Two updates in view give one event, because the trigger reports changes and not the state
  // itself.
  t->Update();
  t->Update();
  EXPECT_EQ(gEvents, std::vector<u32>{eTriggerEvent_OnScreen});

  t->mat.pos = {0, 0, 9.5f};  // one face reaches 10.5: its corners are out
  t->Update();
  EXPECT_EQ(gEvents.back(), eTriggerEvent_OffScreen);
  t->mat.pos = {0, 0, 9.0f};  // 10.0 is inside the slack
  t->Update();
  EXPECT_EQ(gEvents.back(), eTriggerEvent_OnScreen);
  EXPECT_EQ(gEvents.size(), 3u);

  // Farther than the range, though wholly in view.
  zTriggerOnScreen* near = OnScreen(0x101, 0, 4);
  near->Update();
  EXPECT_EQ(gEvents.size(), 3u) << "5 from the camera, range 4";
  xMat4x3 closer;
  xMat4x3Identity(&closer);
  // The distance drops from 5 to 5 - 2 = 3, inside the range of 4. The frustum is left alone, so
  // range is the one thing that changed.
  closer.pos = {0, 0, 2};
  zViewportGet3DViewport(0)->viewport3D.cameraMat = Math::Matrix43(closer);
  near->Update();
  EXPECT_EQ(gEvents.size(), 4u) << "3 from the camera moved closer";
  EXPECT_EQ(gEvents.back(), eTriggerEvent_OnScreen);

  // A viewport outside the twelve records never shows it.
  zTriggerOnScreen* nowhere = OnScreen(0x102, 12, 100);
  nowhere->Update();
  EXPECT_EQ(gEvents.size(), 4u);

  // A reset reports it again.
  zEntEvent(t, eEvent_Reset);
  // Clearing the flag makes the next Update see a fresh change from out of view to in view,
  // although nothing moved.
  EXPECT_FALSE(t->isInCameraView);
  t->Update();
  EXPECT_EQ(gEvents.back(), eTriggerEvent_OnScreen);
  // Three from the first trigger (first sight, return to view, after the reset) and one from the
  // near one.
  EXPECT_EQ(Count(eTriggerEvent_OnScreen), 4);
}

// --- BSP-visibility triggers ----------------------------------------------------------------

TEST_F(TriggerKindTest, CamerasEnteringABSPVisibilityTriggerCountOnItsBSP) {
  Probe(0x400);  // stands for the BSP
  TriggerRecipe r;
  r.uid = 0x100;
  r.Sphere({0, 0, 0}, 1);
  auto* t = Activate<zTriggerBSPVisibility>(
      Insert(r.uid, TriggerTest::kTriggerBSPHash, TriggerTest::BSPVisibilityBlob(r, 0x400)));
  ASSERT_NE(t, nullptr);
  EXPECT_EQ(t->bsp, zSceneFindObject(0x400));

  // A parameter block of four bytes, with word 0 set to viewport 1.
  Vuva::EventAny viewport1(4);
  viewport1.SetS32(0, 1);
  zEntEvent(t, t, eTriggerEvent_EnterCamera, &viewport1);
  zEntEvent(t, t, eTriggerEvent_ExitCamera, &viewport1);
  ASSERT_EQ(ProbeObject::log.size(), 2u);
  EXPECT_EQ(ProbeObject::log[0].event, kBSPEvent_Increment);
  EXPECT_EQ(ProbeObject::log[1].event, kBSPEvent_Decrement);
  for (const TestSupport::Delivery& d : ProbeObject::log) {
    ASSERT_EQ(d.param.size(), 4u);
    // The word is stored with its most significant byte first, so the value 1 shows up in the last
    // of the four bytes.
    EXPECT_EQ(d.param[3], 1) << "word 0: the viewport";
  }
  // A player event from something that is no player counts nothing.
  zEntEvent(t, t, zTriggerEnterEventOfPlayer(0));
  EXPECT_EQ(ProbeObject::log.size(), 2u);
}

// --- Phantom triggers -----------------------------------------------------------------------

TEST_F(TriggerKindTest, APhantomKeepsNullForMissingUidsAndItsOwnEnabledFlag) {
  Probe(0x500);
  Probe(0x501);
  Tools::SchemaWriter w(Vuva::kTriggerPhantomRecord);
  auto root = w.Root();
  TestSupport::WriteBase(root.Embed("base"), 0x100, TriggerTest::kTriggerPhantomHash, 1);
  TestSupport::WriteLinks(w, root.Embed("EventLinksNew"), {});
  TestSupport::RecordBytes include, exclude;
  // The second uid names no object. It keeps its place in the list, so index 1 below is null
  // instead of the list closing up.
  include.U64(0x500).U64(0x999);
  exclude.U64(0x501);
  root.PointData("EntitiesInclude", include.bytes);
  root.PointData("EntitiesExclude", exclude.bytes);
  auto* p = Activate<TriggerPhantom>(Insert(0x100, TriggerTest::kTriggerPhantomHash, w.Finish()));
  ASSERT_NE(p, nullptr);
  EXPECT_TRUE(p->enabled);
  // Turns the uid lists into object pointers, so the probes they name have to be in the scene
  // before this call.
  p->Setup();
  ASSERT_EQ(p->includedEntCount, 2u) << "the missing uid still counts";
  EXPECT_EQ(p->includedEnt[0], zSceneFindObject(0x500));
  EXPECT_EQ(p->includedEnt[1], nullptr);
  ASSERT_EQ(p->excludedEntCount, 1u);
  EXPECT_EQ(p->excludedEnt[0], zSceneFindObject(0x501));

  // The trigger's own flag and the base object's flag are separate: this event clears the first
  // and leaves the second set.
  zEntEvent(p, eTriggerEvent_TriggerDisable);
  EXPECT_FALSE(p->enabled);
  EXPECT_TRUE(xBaseIsEnabled(p)) << "still enabled as a scene object";
  zEntEvent(p, eTriggerEvent_TriggerEnable);
  EXPECT_TRUE(p->enabled);
}

}  // namespace TriggerKindTests
