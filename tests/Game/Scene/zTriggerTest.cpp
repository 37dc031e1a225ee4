// Trigger volumes: the shapes' point and segment tests, the scene's list
// with the kill triggers in front and the kill-trigger test (long segments
// included), the cameras' enter and exit events, the reverb event against
// the reverb manager, and riding on a driver (a scene object or a loaded
// asset's object).
#include "Game/Scene/zTrigger.h"

#include "Core/x/xString.h"
#include "Engine/Util/RTTID.h"
#include "Game/Scene/zViewport.h"
#include "Game/Sound/ReverbManager.h"
#include "Game/World/zPolygonalVolume.h"
#include "Game/World/zVazUruvinLink.h"
#include "tests/Support/ScriptedObjects.h"
#include "tests/Support/TriggerTestSupport.h"
#include "tools/PackWriter.h"

#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

namespace TriggerVolumeTests {

using TriggerTest::TriggerRecipe;

class TriggerVolumeTest : public TestSupport::ObjectWorld {
 protected:
  void TearDown() override {
    // The trigger scene is stopped before the object world beneath it is torn down.
    scene.Stop();
    ObjectWorld::TearDown();
  }
  // Takes the recipe by value, so a test can change one field and reuse it for the next trigger.
  // The check is an EXPECT because gtest's ASSERT macros cannot be used in a function that returns
  // a value.
  zTrigger* Make(TriggerRecipe r) {
    zTrigger* t = Activate<zTrigger>(Insert(r.uid, TriggerTest::kTriggerHash, TriggerTest::TriggerBlob(r)));
    EXPECT_NE(t, nullptr);
    return t;
  }
  zTrigger* Sphere(u64 uid, const xVec3& c, float radius, bool kill = false) {
    TriggerRecipe r;
    r.uid = uid;
    r.Sphere(c, radius);
    r.kill = kill;
    return Make(r);
  }
  // Hands the trigger to the scene and returns it for chaining. The tests call scene.Build() after
  // the last one and before they look at the list or at listEntry.
  zTrigger* Listed(zTrigger* t) {
    scene.Add(t);
    return t;
  }

  TriggerTest::TriggerScene scene;
};

TEST(TriggerEvents, IdsAreTheHashesOfTheirNames) {
  for (int i = 0; i < 16; ++i) {
    SCOPED_TRACE(i);
    // Player indexes start at 0 and the names at 1: index 0 is "EnterP1" and index 15 is
    // "EnterP16".
    EXPECT_EQ(zTriggerEnterEventOfPlayer(i), xStrHash(("EnterP" + std::to_string(i + 1)).c_str()));
    EXPECT_EQ(zTriggerExitEventOfPlayer(i), xStrHash(("ExitP" + std::to_string(i + 1)).c_str()));
  }
  // One past the last player gives 0 instead of an id.
  EXPECT_EQ(zTriggerEnterEventOfPlayer(16), 0u);
  const std::pair<const char*, u32> named[] = {
      {"EnterAny", eTriggerEvent_EnterAny},         {"EnterOne", eTriggerEvent_EnterOne},
      {"EnterAll", eTriggerEvent_EnterAll},         {"EnterAllVisible", eTriggerEvent_EnterAllVisible},
      {"EnterAllAI", eTriggerEvent_EnterAllAI},     {"EnterAllNonAI", eTriggerEvent_EnterAllNonAI},
      {"EnterReply", eTriggerEvent_EnterReply},     {"EnterP1P2", eTriggerEvent_EnterP1P2},
      {"EnterP3P4", eTriggerEvent_EnterP3P4},       {"ExitAny", eTriggerEvent_ExitAny},
      {"ExitOne", eTriggerEvent_ExitOne},           {"ExitAll", eTriggerEvent_ExitAll},
      {"ExitAllVisible", eTriggerEvent_ExitAllVisible}, {"ExitAllAI", eTriggerEvent_ExitAllAI},
      {"ExitAllNonAI", eTriggerEvent_ExitAllNonAI}, {"ExitReply", eTriggerEvent_ExitReply},
      {"ExitP2P4", eTriggerEvent_ExitP2P4},         {"Kill", eTriggerEvent_Kill},
      {"EnterCamera", eTriggerEvent_EnterCamera},   {"ExitCamera", eTriggerEvent_ExitCamera},
      {"Drivenby", eTriggerEvent_Drivenby},         {"DrivenbyOn", eTriggerEvent_DrivenbyOn},
      {"DrivenbyOff", eTriggerEvent_DrivenbyOff},   {"DrivenbyDestroy", eTriggerEvent_DrivenbyDestroy},
      {"SetGlobalReverb", eTriggerEvent_SetGlobalReverb}, {"EnterThreshold", eTriggerEvent_EnterThreshold},
      {"ExitThreshold", eTriggerEvent_ExitThreshold}, {"OnScreen", eTriggerEvent_OnScreen},
      {"OffScreen", eTriggerEvent_OffScreen},       {"TriggerDisable", eTriggerEvent_TriggerDisable},
      {"TriggerEnable", eTriggerEvent_TriggerEnable},
  };
  for (const auto& [name, id] : named) EXPECT_EQ(id, xStrHash(name)) << name;
}

// --- Shapes ---------------------------------------------------------------------------------

TEST_F(TriggerVolumeTest, ABoxWithAxesOfLengthTwoHoldsPointsUpToOneFromItsCentreAndCullsAtTheFullDiagonal) {
  TriggerRecipe r;
  r.uid = 0x100;
  // The second argument gives full axis lengths, so the box reaches half of that, 1, to each side
  // of its centre.
  r.Box({10, 0, -4}, {2, 2, 2});
  zTrigger* box = Make(r);
  ASSERT_EQ(box->triggerSubType, eTriggerShape_Box);
  // Offsets from the centre. Points exactly on a face or a corner count as inside, and 0.01 beyond
  // a face is already out. The last case is within x and z and fails on y alone.
  const struct {
    xVec3 offset;
    bool inside;
  } cases[] = {
      {{0, 0, 0}, true},      {{1, 0, 0}, true},        {{-1, 0, 0}, true},      {{0, 1, 0}, true},
      {{0, 0, -1}, true},     {{1, 1, 1}, true},        {{1.01f, 0, 0}, false},  {{0, -1.01f, 0}, false},
      {{0, 0, 1.01f}, false}, {{0.5f, 2, 0}, false},
  };
  for (const auto& c : cases) {
    const xVec3 p{10 + c.offset.x, c.offset.y, -4 + c.offset.z};
    EXPECT_EQ(box->PointIntersects(p), c.inside) << c.offset.x << "," << c.offset.y << "," << c.offset.z;
  }
  // sqrt(2*2 + 2*2 + 2*2) is about 3.46, twice the 1.73 from the centre to a corner. The cull is
  // wider than the box, so it cannot drop a point the box holds.
  EXPECT_FLOAT_EQ(box->GetUpdateRadius(), std::sqrt(12.0f));
  // The update distance is the radius plus a margin of 20. The list entries further down use the
  // same margin.
  EXPECT_FLOAT_EQ(box->GetUpdateDistance(), std::sqrt(12.0f) + 20.0f);
}

TEST_F(TriggerVolumeTest, SpheresCylindersCirclesAndPolygonsTestTheirOwnShapes) {
  zTrigger* sphere = Sphere(0x100, {0, 5, 0}, 2.0f);
  // The surface belongs to the sphere: 5 + 2 = 7 is in.
  EXPECT_TRUE(sphere->PointIntersects({0, 7, 0}));
  EXPECT_FALSE(sphere->PointIntersects({0, 7.01f, 0}));
  EXPECT_FLOAT_EQ(sphere->GetUpdateRadius(), 2.0f);

  TriggerRecipe cyl;
  cyl.uid = 0x101;
  cyl.shape = eTriggerShape_Cylinder;
  cyl.pos = {0, 0, 0};
  cyl.radius = 1.0f;
  cyl.height = 3.0f;
  zTrigger* cylinder = Make(cyl);
  // The height is not halved about the position: with a height of 3, y = 2.5 is in and 3.5 is out.
  // A cylinder centred on its position would end at 1.5.
  EXPECT_TRUE(cylinder->PointIntersects({0.5f, 2.5f, 0}));
  EXPECT_FALSE(cylinder->PointIntersects({1.5f, 0, 0}));
  EXPECT_FALSE(cylinder->PointIntersects({0, 3.5f, 0}));
  // A negative radius is a marker and not a size, so code that squares or adds to it has to check
  // for it first.
  EXPECT_FLOAT_EQ(cylinder->GetUpdateRadius(), -1.0f) << "never culled";

  // Copies the cylinder's recipe, radius 1 included, and changes the uid, shape and position. A
  // point 1 above the centre is in and one 1.5 above is out.
  TriggerRecipe circ = cyl;
  circ.uid = 0x102;
  circ.shape = eTriggerShape_Circle;
  circ.pos = {4, 0, 0};
  zTrigger* circle = Make(circ);
  EXPECT_TRUE(circle->PointIntersects({4, 1, 0}));
  EXPECT_FALSE(circle->PointIntersects({4, 1.5f, 0}));
}

TEST_F(TriggerVolumeTest, APolygonTriggerTestsWithItsVolumeAndWithoutOneAsASphere) {
  Tools::SchemaWriter w(Vuva::kPolygonalVolumeRecord);
  auto root = w.Root();
  TestSupport::WriteBase(root.Embed("base"), 0x500, xStrHash("PolygonalVolume"), 1);
  auto pts = root.Embed("Bounds").Point("Points", 4);
  // Corners in x and z. With every y at 1 and a height of 2, the volume covers 0 to 4 in x and z
  // and 1 to 3 in y.
  const float square[4][2] = {{0, 0}, {4, 0}, {4, 4}, {0, 4}};
  for (int i = 0; i < 4; ++i) pts[i].Set("x", square[i][0]).Set("y", 1.0).Set("z", square[i][1]);
  root.Set("Height", 2.0);
  auto* volume = Activate<zPolygonalVolume>(Insert(0x500, xStrHash("PolygonalVolume"), w.Finish()));
  ASSERT_NE(volume, nullptr);
  // The volume is set up before the triggers that name it are made and built.
  volume->Setup();

  TriggerRecipe r;
  r.uid = 0x100;
  r.shape = eTriggerShape_Polygon;
  r.bounds = 0x500;
  zTrigger* polygon = Listed(Make(r));
  r.uid = 0x101;
  r.bounds = 0x501;  // names nothing
  zTrigger* lost = Listed(Make(r));
  scene.Build();

  EXPECT_EQ(polygon->polygonBounds, volume);
  EXPECT_TRUE(polygon->PointIntersects({2, 2, 2}));
  // 3.5 is above the top at 1 + 2 = 3; the next point is within the height but past the side at x
  // = 4.
  EXPECT_FALSE(polygon->PointIntersects({2, 3.5f, 2}));
  EXPECT_FALSE(polygon->PointIntersects({5, 2, 2}));
  xVec3 centre;
  polygon->GetCenter(&centre);
  EXPECT_FLOAT_EQ(centre.x, 2.0f);
  EXPECT_FLOAT_EQ(centre.z, 2.0f);
  bool endInside = false;
  // The segment enters at x = 0 and leaves at x = 4, so it hits with both ends outside. The caller
  // passes the unit direction and the length, here 5 - (-1) = 6.
  EXPECT_TRUE(xRayHitsTrigger(polygon, {-1, 2, 2}, {5, 2, 2}, {1, 0, 0}, 6.0f, endInside));
  EXPECT_FALSE(endInside);
  // The same line cut short at x = 2, within the square, so the end is reported as inside.
  EXPECT_TRUE(xRayHitsTrigger(polygon, {-1, 2, 2}, {2, 2, 2}, {1, 0, 0}, 3.0f, endInside));
  EXPECT_TRUE(endInside);
  // Runs along z = 6, beside the square, which ends at z = 4.
  EXPECT_FALSE(xRayHitsTrigger(polygon, {-1, 2, 6}, {5, 2, 6}, {1, 0, 0}, 6.0f, endInside));

  EXPECT_EQ(lost->triggerSubType, eTriggerShape_Sphere) << "no volume: a sphere";
  EXPECT_EQ(lost->polygonBounds, nullptr);
}

// --- Segments -------------------------------------------------------------------------------

TEST(TriggerSegments, BoxSegmentsHitThroughFacesAndReportAnEndInside) {
  xMat4x3 box;
  xMat4x3Identity(&box);
  // Axis vectors of length 2 reach 1 to each side of the position, so this box covers x from 4 to
  // 6 and -1 to 1 in y and z.
  box.left = {2, 0, 0};
  box.up = {0, 2, 0};
  box.at = {0, 0, 2};
  box.pos = {5, 0, 0};
  // A start inside counts as a hit, but endInside speaks of the end alone. The corner case needs
  // more than a bounds check: its x and z ranges both overlap the box, yet where it reaches x = 4
  // its z is already -2.5.
  const struct {
    const char* what;
    xVec3 start, end;
    bool hit, endInside;
  } cases[] = {
      {"straight through, both ends outside", {0, 0, 0}, {10, 0, 0}, true, false},
      {"through along the at axis", {5, 0.5f, -3}, {5, 0.5f, 3}, true, false},
      {"the end inside", {0, 0, 0}, {5.5f, 0, 0}, true, true},
      {"the start inside", {5, 0, 0}, {9, 0, 0}, true, false},
      {"both ends beyond the same face", {0, 2, 0}, {10, 2, 0}, false, false},
      {"short of the box", {0, 0, 0}, {3.9f, 0, 0}, false, false},
      {"past a corner", {3, 0, -1.5f}, {4.5f, 0, -3}, false, false},
      {"a point inside", {5.2f, 0.2f, 0.2f}, {5.2f, 0.2f, 0.2f}, true, true},
  };
  for (const auto& c : cases) {
    // Starts as the opposite of what is wanted, so a function that failed to write it would be
    // caught, on misses too.
    bool endInside = !c.endInside;
    EXPECT_EQ(xRayHitsTrigger(c.start, c.end, box, endInside), c.hit) << c.what;
    EXPECT_EQ(endInside, c.endInside) << c.what;
  }
}

TEST(TriggerSegments, SphereSegmentsHitByTheEndTheStartOrTheNearestPoint) {
  const xSphere s{{0, 0, 0}, 1.0f};
  // The last two cases lie on a line through the centre. The nearest point is 3 ahead on a segment
  // of length 1 in one, and behind the start in the other, so both must miss.
  const struct {
    const char* what;
    xVec3 start, end;
    bool hit, endInside;
  } cases[] = {
      {"through the centre", {-3, 0, 0}, {3, 0, 0}, true, false},
      {"the end inside", {-3, 0, 0}, {0, 0.5f, 0}, true, true},
      {"the start inside", {0, 0, 0}, {3, 0, 0}, true, false},
      {"passing beside", {-3, 1.5f, 0}, {3, 1.5f, 0}, false, false},
      {"pointing at it, stopping short", {-3, 0, 0}, {-2, 0, 0}, false, false},
      {"leaving it behind", {2, 0, 0}, {3, 0, 0}, false, false},
  };
  for (const auto& c : cases) {
    // This overload wants a unit direction and a length. The division needs a segment of non-zero
    // length, so the table holds no single points.
    xVec3 d{c.end.x - c.start.x, c.end.y - c.start.y, c.end.z - c.start.z};
    const float len = std::sqrt(d.x * d.x + d.y * d.y + d.z * d.z);
    const xVec3 dir{d.x / len, d.y / len, d.z / len};
    bool endInside = !c.endInside;
    EXPECT_EQ(xRayHitsTrigger(c.start, c.end, dir, len, s, endInside), c.hit) << c.what;
    EXPECT_EQ(endInside, c.endInside) << c.what;
  }
}

// --- The list and the kill triggers -----------------------------------------------------------

TEST_F(TriggerVolumeTest, KillTriggersListedAfterOrdinaryOnesEndInFront) {
  zTrigger* a = Listed(Sphere(0x100, {0, 0, 0}, 1));
  zTrigger* b = Listed(Sphere(0x101, {10, 0, 0}, 1));
  // The kill triggers are added last on purpose: Build has to move them past the two ordinary ones
  // and keep the front part holding nothing else.
  zTrigger* k1 = Listed(Sphere(0x102, {20, 0, 0}, 1, true));
  zTrigger* k2 = Listed(Sphere(0x103, {30, 0, 0}, 1, true));
  zTrigger* k3 = Listed(Sphere(0x104, {40, 0, 0}, 1, true));
  scene.Build();
  ASSERT_EQ(zTrigger::gTriggerListSize, 5);
  EXPECT_EQ(zTrigger::gKillTriggerListSize, 3);
  const zTriggerListEntry* list = zTrigger::gTriggerList;
  EXPECT_EQ(list[0].trigger, k1);
  EXPECT_EQ(list[1].trigger, k2);
  EXPECT_EQ(list[2].trigger, k3);
  // The order of the ordinary triggers is left open, since moving a kill trigger to the front may
  // swap them.
  EXPECT_TRUE((list[3].trigger == a && list[4].trigger == b) || (list[3].trigger == b && list[4].trigger == a));
  for (int i = 0; i < 5; ++i) {
    SCOPED_TRACE(i);
    // An entry that moves has to take its trigger's back pointer along; otherwise the trigger
    // would update another trigger's entry.
    EXPECT_EQ(list[i].trigger->listEntry, &list[i]) << "each trigger points at its own entry";
    xVec3 c;
    list[i].trigger->GetCenter(&c);
    EXPECT_FLOAT_EQ(list[i].center.x, c.x) << "moved entries are refreshed";
    // The entry keeps the square of the update distance: radius 1 plus the margin of 20 is 21.
    EXPECT_FLOAT_EQ(list[i].radius2, 21.0f * 21.0f);
  }
  // Drops the list and also clears the back pointers in the triggers, which outlive it.
  zTriggerSceneExit();
  EXPECT_EQ(zTrigger::gTriggerList, nullptr);
  EXPECT_EQ(a->listEntry, nullptr);
}

TEST_F(TriggerVolumeTest, TheKillTriggerTestFindsTheFirstEnabledKillTriggerOnTheSegment) {
  // The larger radius leaves a shell between 1 and 2 that belongs to the ordinary trigger alone.
  // The point at 1.5 below uses it to show that ordinary triggers are not considered.
  zTrigger* ordinary = Listed(Sphere(0x100, {0, 0, 0}, 2));
  zTrigger* kill = Listed(Sphere(0x101, {0, 0, 0}, 1, true));
  scene.Build();
  zTrigger* hit = nullptr;
  EXPECT_TRUE(zTriggerTestForKillTriggerCollision({0.5f, 0, 0}, {0.5f, 0, 0}, &hit))
      << "a zero-length segment inside the sphere";
  EXPECT_EQ(hit, kill);
  EXPECT_TRUE(zTriggerTestForKillTriggerCollision({-5, 0, 0}, {5, 0, 0}, nullptr)) << "a null hit is allowed";
  EXPECT_FALSE(zTriggerTestForKillTriggerCollision({1.5f, 0, 0}, {1.5f, 0, 0}, &hit))
      << "inside the ordinary trigger only";
  // 100 away is far beyond the 21 of the list entry plus the segment's length of 1, so the shape
  // test is not needed.
  EXPECT_FALSE(zTriggerTestForKillTriggerCollision({100, 0, 0}, {100, 0, 1}, &hit)) << "culled";
  // The list is not rebuilt after this, so the enabled flag has to be read at the time of the
  // test.
  xBaseDisable(kill);
  EXPECT_FALSE(zTriggerTestForKillTriggerCollision({0.5f, 0, 0}, {0.5f, 0, 0}, &hit)) << "disabled";
  (void)ordinary;
  zTriggerSceneExit();
  // Enabled again so that the missing list is the one reason left for the miss.
  xBaseEnable(kill);
  EXPECT_FALSE(zTriggerTestForKillTriggerCollision({0.5f, 0, 0}, {0.5f, 0, 0}, &hit)) << "no list";
}

// The cull before the shape test allows for the segment's length: a long
// segment through a kill sphere far from both its ends hits it.
TEST_F(TriggerVolumeTest, ALongSegmentThroughAKillSphereFarFromItsEndsHitsIt) {
  zTrigger* kill = Listed(Sphere(0x101, {0, 0, 0}, 1, true));
  scene.Build();
  zTrigger* hit = nullptr;
  // Both ends are 50 from the sphere, beyond the entry's 21. A cull on the ends alone would drop
  // it; the segment's length of 100 has to be allowed for.
  EXPECT_TRUE(zTriggerTestForKillTriggerCollision({-50, 0, 0}, {50, 0, 0}, &hit));
  EXPECT_EQ(hit, kill);
  hit = nullptr;
  // Passes the cull just as the first segment does, so here the shape test decides: 3 beside a
  // radius of 1.
  EXPECT_FALSE(zTriggerTestForKillTriggerCollision({-50, 3, 0}, {50, 3, 0}, &hit)) << "passing beside it";
  EXPECT_EQ(hit, nullptr);
  zTriggerSceneExit();
}

// --- Observers ------------------------------------------------------------------------------

struct ZoneLog {
  void Seen(u32 event, xBase* sender) { seen.push_back({event, sender}); }
  std::vector<std::pair<u32, xBase*>> seen;
};

TEST_F(TriggerVolumeTest, ObserversHearEnterAnyAndExitAnyWithTheSender) {
  zTrigger* t = Sphere(0x100, {0, 0, 0}, 1);
  xBase* sender = Probe(0x300);
  ZoneLog first, second;
  // Kept in a variable because the same binding is needed again to remove the observer.
  const auto one = zTriggerObserver::Bind<ZoneLog, &ZoneLog::Seen>(&first);
  ASSERT_TRUE(t->AddObserver(one));
  ASSERT_TRUE(t->AddObserver(zTriggerObserver::Bind<ZoneLog, &ZoneLog::Seen>(&second)));
  zEntEvent(sender, t, eTriggerEvent_EnterAny);
  zEntEvent(sender, t, eTriggerEvent_EnterAll);  // not for observers
  zEntEvent(sender, t, eTriggerEvent_ExitAny);
  const std::vector<std::pair<u32, xBase*>> want = {{eTriggerEvent_EnterAny, sender}, {eTriggerEvent_ExitAny, sender}};
  EXPECT_EQ(first.seen, want);
  EXPECT_EQ(second.seen, want);
  // Removing one observer leaves the other in place: first stays at two events while second goes
  // on to three.
  t->RemoveObserver(one);
  zEntEvent(sender, t, eTriggerEvent_EnterAny);
  EXPECT_EQ(first.seen.size(), 2u);
  EXPECT_EQ(second.seen.size(), 3u);
  // second still holds one slot, so seven more fill all eight. The same binding is accepted each
  // time, so duplicates are not merged and each takes a slot.
  for (int i = 0; i < zTrigger::kObserverSlots - 1; ++i) EXPECT_TRUE(t->AddObserver(one));
  EXPECT_FALSE(t->AddObserver(one)) << "eight slots";
}

// --- Cameras --------------------------------------------------------------------------------

std::vector<std::pair<u32, s32>> gCameraEvents;
// Notes which viewport's camera crossed, from word 0 of the parameters, or -1 when there are none.
// The event then goes on to the normal callback so that the trigger's own handling still runs.
void RecordCamera(xBase* from, xBase* to, u32 event, Vuva::EventAny* params) {
  if (event == eTriggerEvent_EnterCamera || event == eTriggerEvent_ExitCamera)
    gCameraEvents.push_back({event, params ? params->S32(0) : -1});
  zTriggerEventCB(from, to, event, params);
}

TEST_F(TriggerVolumeTest, SplitScreenCamerasEnterAndLeaveOnceAndAThirdViewportIsNotTested) {
  zTrigger* t = Listed(Sphere(0x100, {0, 0, 0}, 1));
  scene.Build();
  t->eventFunc = RecordCamera;
  gCameraEvents.clear();
  // The split-screen count and the camera positions are global, so they are saved here and put
  // back at the end.
  const int savedCount = zViewportNS::splitscreenCount;
  zViewportNS::splitscreenCount = 2;
  zCam* cams[3] = {zViewportGetCamera(0), zViewportGetCamera(1), zViewportGetCamera(2)};
  for (zCam* c : cams) ASSERT_NE(c, nullptr);
  const xVec3 saved[3] = {cams[0]->mat.pos, cams[1]->mat.pos, cams[2]->mat.pos};
  auto place = [&](const xVec3& a, const xVec3& b, const xVec3& c) {
    cams[0]->mat.pos = a;
    cams[1]->mat.pos = b;
    cams[2]->mat.pos = c;
  };
  const xVec3 in{0, 0, 0}, out{9, 0, 0};
  // Starts with the third camera alone inside. With a split-screen count of 2, viewports 0 and 1
  // are tested.
  place(out, out, in);
  zTriggerSceneUpdate(1.0f / 60);
  EXPECT_TRUE(gCameraEvents.empty()) << "the third viewport is not tested";
  // Viewport 1's camera enters. The second update with nothing moved must add no event.
  place(out, in, in);
  zTriggerSceneUpdate(1.0f / 60);
  zTriggerSceneUpdate(1.0f / 60);
  place(in, in, in);
  zTriggerSceneUpdate(1.0f / 60);
  // Viewport 1's camera leaves while viewport 0's stays, so one exit is due and the other camera's
  // state must not be touched.
  place(in, out, out);
  zTriggerSceneUpdate(1.0f / 60);
  zTriggerSceneUpdate(1.0f / 60);
  const std::vector<std::pair<u32, s32>> want = {{eTriggerEvent_EnterCamera, 1},
                                                 {eTriggerEvent_EnterCamera, 0},
                                                 {eTriggerEvent_ExitCamera, 1}};
  EXPECT_EQ(gCameraEvents, want);
  // Each viewport has its own bit in the entry, and this is what tells a camera that stays from
  // one that enters.
  EXPECT_EQ(t->listEntry->entered, 0x4u) << "viewport 0's camera still inside";

  // A reset forgets it: the camera inside is reported again.
  zEntEvent(t, eEvent_Reset);
  zTriggerSceneUpdate(1.0f / 60);
  EXPECT_EQ(gCameraEvents.back(), (std::pair<u32, s32>{eTriggerEvent_EnterCamera, 0}));
  EXPECT_EQ(gCameraEvents.size(), 4u);

  place(saved[0], saved[1], saved[2]);
  zViewportNS::splitscreenCount = savedCount;
}

// --- Reverb ---------------------------------------------------------------------------------

TEST_F(TriggerVolumeTest, SetGlobalReverbFadesTheReverbManagerAndAFadeOfZeroTakesHalfASecond) {
  ReverbManager& reverb = ReverbManager::Instance();
  // The manager is a single shared object, so the whole of it is copied and assigned back at the
  // end.
  const ReverbManager saved = reverb;
  // Two presets that differ in Room, so the fade target's Room tells which index the event picked.
  reverb.m_iReverbPropertiesLoaded = 2;
  reverb.m_reverbProperties[0] = ReverbManager::REVERB_PROPERTIES_OFF;
  reverb.m_reverbProperties[0].Room = -1000;
  reverb.m_reverbProperties[1] = ReverbManager::REVERB_PROPERTIES_OFF;
  reverb.m_reverbProperties[1].Room = -200;
  reverb.m_reverbPropertiesAmbient = ReverbManager::REVERB_PROPERTIES_OFF;
  // With no fade running, a non-zero value afterwards can come only from the event.
  reverb.m_timeFadeRemaining = reverb.m_timeFadeTotalInv = 0.0f;
  zTrigger* t = Sphere(0x100, {0, 0, 0}, 1);

  zEntEvent(t, eTriggerEvent_SetGlobalReverb);
  EXPECT_EQ(reverb.m_timeFadeTotalInv, 0.0f) << "without parameters nothing happens";

  TestSupport::RecordBytes zero;
  // The parameters are the preset's index and the fade time in seconds.
  zero.U32(0).F32(0.0f);
  Vuva::EventAny p0(zero.bytes.data(), static_cast<u32>(zero.bytes.size()));
  zEntEvent(t, eTriggerEvent_SetGlobalReverb, &p0);
  EXPECT_FLOAT_EQ(reverb.m_timeFadeRemaining, 0.5f);
  // The inverse of the total time is stored: 1 / 0.5 = 2. A fade of zero would have no inverse,
  // and the half second avoids that.
  EXPECT_FLOAT_EQ(reverb.m_timeFadeTotalInv, 2.0f);
  EXPECT_EQ(reverb.m_reverbPropertiesAmbientFadeTo.Room, -1000);

  TestSupport::RecordBytes slow;
  slow.U32(1).F32(1.5f);
  Vuva::EventAny p1(slow.bytes.data(), static_cast<u32>(slow.bytes.size()));
  zEntEvent(t, eTriggerEvent_SetGlobalReverb, &p1);
  // The new fade replaces the one of half a second that was still running, in both time and
  // target.
  EXPECT_FLOAT_EQ(reverb.m_timeFadeRemaining, 1.5f);
  EXPECT_EQ(reverb.m_reverbPropertiesAmbientFadeTo.Room, -200);
  reverb = saved;
}

// --- Driving --------------------------------------------------------------------------------

TEST_F(TriggerVolumeTest, DrivenbyASceneEntityCarriesTheTriggerAndItsListEntry) {
  // The model lives on the test's stack, so the driver's pointer to it is cleared before the test
  // ends.
  World::xJQModel model;
  xMat4x3Identity(&model.Mat);
  TestSupport::ProbeEntity* driver = EntityProbe(0x200);
  driver->jqModel.data = &model;
  zTrigger* t = Listed(Sphere(0x100, {5, 0, 0}, 1));
  zTrigger* other = Listed(Sphere(0x101, {-5, 0, 0}, 1));
  scene.Build();
  zVazUruvinLink::Init();

  // Without parameters, and with a uid naming no scene object, nothing
  // rides.
  zEntEvent(driver, t, eTriggerEvent_Drivenby);
  TestSupport::RecordBytes none;
  // Parameter layout: four single bytes, then the driver's 64-bit uid at offset 8, then two 32-bit
  // values of -1.
  none.U8(1).U8(0).U8(0).U8(0).At(8).U64(0x12345).S32(-1).S32(-1);
  Vuva::EventAny noDriver(none.bytes.data(), static_cast<u32>(none.bytes.size()));
  zEntEvent(driver, other, eTriggerEvent_Drivenby, &noDriver);

  TestSupport::RecordBytes ride;
  ride.U8(1).U8(0).U8(0).U8(0).At(8).U64(0x200).S32(-1).S32(-1);
  Vuva::EventAny byUid(ride.bytes.data(), static_cast<u32>(ride.bytes.size()));
  // The sender is null, so the driver can come only from the uid in the parameters.
  zEntEvent(nullptr, t, eTriggerEvent_Drivenby, &byUid);

  model.Mat.pos = {10, 0, 0};
  // Moving takes two steps: Moved reports the driver, and ProcessMoves then carries what rides on
  // it.
  zVazUruvinLink::Moved(driver, true);
  zVazUruvinLink::ProcessMoves(1.0f / 60);
  // The trigger keeps its offset from the driver: it was 5 away when attached, and the driver went
  // from 0 to 10, so 10 + 5 = 15.
  EXPECT_FLOAT_EQ(t->mat.pos.x, 15.0f);
  EXPECT_FLOAT_EQ(t->listEntry->center.x, 15.0f) << "the list entry follows";
  EXPECT_TRUE(t->PointIntersects({15.5f, 0, 0}));
  EXPECT_FLOAT_EQ(other->mat.pos.x, -5.0f) << "a uid naming no scene object attaches nothing";

  zEntEvent(t, eTriggerEvent_DrivenbyDestroy);
  model.Mat.pos = {20, 0, 0};
  zVazUruvinLink::Moved(driver, true);
  zVazUruvinLink::ProcessMoves(1.0f / 60);
  // Still riding, it would have gone on to 20 + 5 = 25.
  EXPECT_FLOAT_EQ(t->mat.pos.x, 15.0f) << "detached";
  driver->jqModel.data = nullptr;
  zVazUruvinLink::Clear();
}

// A uid naming no scene object may still name the object of a loaded
// asset: the trigger rides on it.
TEST_F(TriggerVolumeTest, DrivenbyAUidOfALoadedAssetsObjectRidesOnIt) {
  // A row that is no scene-object type, making entity probes.
  TestSupport::ScopedFix fix{Util::RTTID_UIDReference, &Schema::FixRoutine<TestSupport::kProbeRecord>};
  // The create and fix routines for this type have to be in place before the Activate below, which
  // makes the probe through them.
  TestSupport::ScopedCreate create{Util::RTTID_UIDReference, &TestSupport::ProbeEntity::Create};
  auto* driver = Activate<TestSupport::ProbeEntity>(
      Insert(0x42, Tools::TypeHash("UIDReference"), TestSupport::ProbeBlob(0x42, 1, {})));
  ASSERT_NE(driver, nullptr);
  // The premise of the test: the scene lookup must fail, so that the ride can come only from the
  // second lookup among loaded assets.
  ASSERT_EQ(zSceneFindObject(0x42), nullptr) << "no scene object";
  World::xJQModel model;
  xMat4x3Identity(&model.Mat);
  driver->jqModel.data = &model;
  zTrigger* t = Listed(Sphere(0x100, {5, 0, 0}, 1));
  scene.Build();
  zVazUruvinLink::Init();

  TestSupport::RecordBytes ride;
  // The same layout as for a scene object; only the uid differs, so the event itself does not say
  // which kind of driver it names.
  ride.U8(1).U8(0).U8(0).U8(0).At(8).U64(0x42).S32(-1).S32(-1);
  Vuva::EventAny byUid(ride.bytes.data(), static_cast<u32>(ride.bytes.size()));
  zEntEvent(nullptr, t, eTriggerEvent_Drivenby, &byUid);
  model.Mat.pos = {10, 0, 0};
  zVazUruvinLink::Moved(driver, true);
  zVazUruvinLink::ProcessMoves(1.0f / 60);
  EXPECT_FLOAT_EQ(t->mat.pos.x, 15.0f) << "carried by the loaded asset's object";

  zEntEvent(t, eTriggerEvent_DrivenbyDestroy);
  // Detached first, then the pointer to the local model is dropped, and the links are cleared
  // last.
  driver->jqModel.data = nullptr;
  zVazUruvinLink::Clear();
}

}  // namespace TriggerVolumeTests
