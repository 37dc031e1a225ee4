// Object systems and their locators, with a fixed seed. Locators: the dense
// table of 128 records, and the shapes (tiny spheres, arcs, radius-less
// lines, flat capsules, skeletons). Systems: records written by the tools
// and built through their type row; emission by rate and by burst; life,
// stops and kill-all; the forced age rate; alpha and colour; the 256-object
// pool; rotation rules; culling of bursts.
#include "Game/Effects/zFXObjectSystem.h"

#include "Core/x/xJQModel.h"
#include "Core/x/xMemMgr.h"
#include "Core/x/xRand.h"
#include "Engine/Util/RTTID.h"
#include "Game/App/zGlobals.h"
#include "Game/Camera/xCam.h"
#include "tests/Game/Effects/LocatorTestSupport.h"
#include "tests/Support/CinematicStandIn.h"
#include "tests/Support/ScriptedObjects.h"
#include "tools/SchemaWriter.h"

#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <set>
#include <vector>

namespace fx_object_system_test {
namespace {

using FX::Objects::SystemInstance;
using FX::Objects::zFXObjectLocator;
using FX::Objects::zFXObjectSystem;
using FX::Objects::Local::object_instance;
using Vuva::FXObjectSystem;
using Volume = Vuva::FXParticleVolume;

// One frame at 60 Hz. The tests' frame counts convert through it, so 30 frames are half a second.
constexpr float kDt = 1.0f / 60.0f;
// The locator tests check that points come near the end of a shape, so they need many draws. If
// points spread evenly along a line of 5, each has a 2% chance to pass 4.9, and 2000 draws all but
// surely contain one.
constexpr int kDraws = 2000;

// --- Locators --------------------------------------------------------------------------------

class ObjectLocatorTest : public TestSupport::ObjectWorld {
 protected:
  void SetUp() override {
    ObjectWorld::SetUp();
    // A fixed seed gives the same draws on each run, so the bounds on random points cannot pass
    // one time and fail the next.
    xrand_Seed(4321);
    // The memory mark is taken before scene_enter and popped after scene_exit, so whatever the
    // locator table takes from this heap in between lies inside the mark.
    level = xMemPushBase();
    zFXObjectLocator::scene_enter();
  }
  void TearDown() override {
    // Records go back while the table still exists. The locators themselves are destroyed later,
    // with the fixture's members.
    for (auto& l : locators) l->deactivate();
    zFXObjectLocator::scene_exit();
    xMemPopBase(level);
    ObjectWorld::TearDown();
  }
  // The whole record is zeroed after construction, over any default member values, so the volume
  // is the only part of it that is not zero.
  std::unique_ptr<FXObjectSystem> Asset(const Volume& v) {
    auto a = std::make_unique<FXObjectSystem>();
    std::memset(static_cast<void*>(a.get()), 0, sizeof *a);
    a->ObjectEmitterParameters.volume_data = v;
    return a;
  }
  // Samples a volume through a new locator. The asset and the locator are kept in the fixture, so
  // a test can still read locators.back()->activity afterwards; each call therefore holds one of
  // the 128 records until TearDown. The fixture's model is passed along and is empty unless a test
  // sets it.
  std::vector<xVec3> Points(const Volume& v, int n = kDraws) {
    assets.push_back(Asset(v));
    locators.push_back(std::make_unique<zFXObjectLocator>());
    zFXObjectLocator& l = *locators.back();
    // EXPECT rather than ASSERT, because a gtest ASSERT can only be used in a function that
    // returns void.
    EXPECT_TRUE(l.activate(*assets.back()));
    std::vector<xVec3> out(static_cast<size_t>(n));
    l.make_locations(out.data(), sizeof(xVec3), n, model, 0, nullptr, nullptr);
    return out;
  }

  int level = 0;
  World::xJQModelRefPtr model;
  // Declared before the locators, so destroyed after them: an asset outlives the locator activated
  // with it.
  std::vector<std::unique_ptr<FXObjectSystem>> assets;
  std::vector<std::unique_ptr<zFXObjectLocator>> locators;
};

Volume Sphere(float r, bool edge) { return TestSupport::SphereVolume(r, edge); }
Volume Circle(float xr, float yr, float arc, bool edge) { return TestSupport::CircleVolume(xr, yr, arc, 0, edge); }
Volume Line(float xr, float yr, float length, bool cylindrical, bool edge) {
  return TestSupport::LineVolume(xr, yr, length, cylindrical, edge);
}

// The table is shared by all locators and stays dense: a freed place is filled from the end. That
// move changes the address of a record someone else owns, so both links, owner to record and
// record to owner, have to be rewritten.
TEST_F(ObjectLocatorTest, The129thActivationFailsAndAFreedRecordIsFilledByTheLast) {
  const auto point = Asset(Volume{});
  std::vector<std::unique_ptr<zFXObjectLocator>> held;
  for (int i = 0; i < 128; ++i) {
    held.push_back(std::make_unique<zFXObjectLocator>());
    ASSERT_TRUE(held.back()->activate(*point)) << i;
  }
  zFXObjectLocator extra;
  EXPECT_FALSE(extra.activate(*point));
  EXPECT_FALSE(extra.active());
  EXPECT_EQ(zFXObjectLocator::activities_used(), 128);

  // The first gives its record back: the last record moves into it.
  zFXObjectLocator::activity_data* first = held[0]->activity;
  held[0]->deactivate();
  EXPECT_EQ(zFXObjectLocator::activities_used(), 127);
  EXPECT_EQ(held[127]->activity, first) << "the last owner points at its record's new place";
  EXPECT_EQ(first->owner, held[127].get());
  EXPECT_TRUE(extra.activate(*point)) << "one deactivation lets the next in";
  // A second activate on an active locator succeeds without taking a record, which is why the
  // count below is 128 and this call does not fail on a full table.
  EXPECT_TRUE(extra.activate(*point)) << "already active";
  EXPECT_EQ(zFXObjectLocator::activities_used(), 128);
  extra.deactivate();
  // held[0] was already deactivated above. The count still ends at exactly 0, so a repeated
  // deactivate must not subtract again.
  for (auto& l : held) l->deactivate();
  EXPECT_EQ(zFXObjectLocator::activities_used(), 0);
}

// Three ways to be refused: a volume of type Model, a type number the locator does not accept, and
// a curve id that the test never inserted. A refusal must leave the table as it was, or failed
// starts would slowly use up the 128 records.
TEST_F(ObjectLocatorTest, ModelVolumesUnknownTypesAndMissingCurvesNeverActivate) {
  Volume model{};
  model.type = Volume::Model;
  Volume unknown{};
  unknown.type = 8;
  Volume curve{};
  curve.type = Volume::CurveUID;
  curve.curve.curve = 0xDEAD;
  for (const Volume& v : {model, unknown, curve}) {
    const auto a = Asset(v);
    zFXObjectLocator l;
    EXPECT_FALSE(l.activate(*a)) << static_cast<u32>(v.type);
    EXPECT_EQ(zFXObjectLocator::activities_used(), 0) << "the record given back";
  }
}

TEST_F(ObjectLocatorTest, ATinySphereKeepsItsRadiusUnpacked) {
  for (bool edge : {false, true}) {
    float far = 0;
    for (const xVec3& p : Points(Sphere(0.001f, edge))) far = std::max(far, p.length());
    // The factor 1.0001 leaves room for float rounding only: the farthest point may lie at
    // 0.0010001.
    EXPECT_LE(far, 0.001f * 1.0001f) << edge;
    EXPECT_GT(far, 0.0009f) << "points reach out to the radius";
  }
}

TEST_F(ObjectLocatorTest, AnArcOfPiGivesHalfAnEllipseAndAFullTurnTheWhole) {
  struct Case {
    float arc;
    bool edge;
    bool negativeY;
  };
  // The radii are 2 and 1, so a point at angle t is (2 cos t, sin t). An arc of pi keeps y at 0 or
  // above, while 6.283, just short of two pi, also reaches below. Both are tried on the edge and
  // filled.
  for (const Case& c : {Case{3.14159265f, true, false}, Case{3.14159265f, false, false}, Case{6.283f, true, true},
                        Case{6.283f, false, true}}) {
    int below = 0, left = 0, right = 0;
    for (const xVec3& p : Points(Circle(2, 1, c.arc, c.edge))) {
      // The small margin keeps a point at the very end of the half turn, where rounding can make y
      // slightly negative, from counting as below.
      below += p.y < -1e-4f;
      left += p.x < -1.0f;
      right += p.x > 1.0f;
      if (c.edge) {
        // The ellipse equation for radii 2 and 1. The point (2, 0) gives 4 / 4 + 0 = 1.
        EXPECT_NEAR(p.x * p.x / 4 + p.y * p.y, 1.0f, 1e-3f);
      }
      EXPECT_EQ(p.z, 0.0f);
    }
    EXPECT_EQ(below > 0, c.negativeY) << c.arc << " " << c.edge;
    // Points beyond x = 1 on both sides show that the half ellipse spans its full width and is not
    // just a quarter.
    EXPECT_GT(left, 0) << c.arc;
    EXPECT_GT(right, 0) << c.arc;
  }
}

TEST_F(ObjectLocatorTest, ALineWithoutRadiiIsTheSegmentAlongZWhateverItsFlags) {
  // Bit 0 is the cylindrical flag and bit 1 the edge flag, so 0 to 3 covers each combination. With
  // both radii 0 none of them may move a point off the axis.
  for (int flags = 0; flags < 4; ++flags) {
    float hi = 0;
    for (const xVec3& p : Points(Line(0, 0, 5, flags & 1, flags & 2))) {
      ASSERT_EQ(p.x, 0.0f) << flags;
      ASSERT_EQ(p.y, 0.0f) << flags;
      ASSERT_GE(p.z, 0.0f) << flags;
      ASSERT_LE(p.z, 5.0f) << flags;
      hi = std::max(hi, p.z);
    }
    EXPECT_GT(hi, 4.9f) << flags;
  }
}

TEST_F(ObjectLocatorTest, ACapsuleSurfaceOfLength0IsASphere) {
  for (const xVec3& p : Points(Line(2, 2, 0, false, true))) ASSERT_NEAR(p.length(), 2.0f, 1e-4f);
  // 2^32 itself does not fit in 32 bits and would wrap to 0, turning the largest weight into the
  // smallest. This reads the locator made by the Points call just above, so it has to come before
  // the next one.
  EXPECT_EQ(locators.back()->activity->volume.line.cap_weight, 0xFFFFFFFFu) << "held at 2^32 - 1";
  // With length, some points come from the body, the upper cap lifted by it.
  float top = 0;
  int body = 0;
  for (const xVec3& p : Points(Line(1, 1, 10, false, true))) {
    top = std::max(top, p.z);
    // The range leaves out both caps: with radius 1, one around z = 0 reaches at most 1, and the
    // one at the far end starts near 10. Only the body can give these points.
    body += p.z > 1.0f && p.z < 9.0f;
  }
  EXPECT_GT(body, 0);
  // The body ends at 10 and a cap lifted by the length reaches 11, so a point above 10.5 must come
  // from the lifted cap.
  EXPECT_GT(top, 10.5f);
}

TEST_F(ObjectLocatorTest, ASkeletonEmitsOnItsBonesOrOnTheSegmentsToTheirParents) {
  auto jq = std::make_unique<World::xJQModel>();
  xMat4x3Identity(&jq->Mat);
  World::xJQModelRef ref;
  ref.data = jq.get();
  // Points hands this member to make_locations, so the skeleton is read from jq for as long as it
  // is set.
  model = ref.GetWeakPtr();
  xModelRenderSide& before = xModelRender();
  TestSupport::BoneRenderSide side(4, 4);
  xModelSetRenderSide(&side);

  Volume v{};
  v.type = Volume::Skeleton;
  v.skeleton.VertexEmit = 1;
  std::set<float> at;
  for (const xVec3& p : Points(v, 400)) at.insert(p.x);
  // Exact comparison is possible because an emission on a bone adds no offset; the set folds 400
  // points into the four distinct places.
  EXPECT_EQ(at, (std::set<float>{0, 10, 20, 30}));
  v.skeleton.VertexEmit = 0;
  int between = 0;
  for (const xVec3& p : Points(v, 400)) {
    ASSERT_GE(p.x, 0.0f);
    ASSERT_LE(p.x, 30.0f);
    // A remainder other than 0 means the point lies strictly between two bones: 13 counts, 20 does
    // not.
    between += std::fmod(p.x, 10.0f) != 0.0f;
  }
  EXPECT_GT(between, 200);

  xModelSetRenderSide(&before);
  // The reference was put together by hand around jq, so it is taken apart by hand. The weak
  // pointer goes first, then the link to jq is cleared while jq is still alive, and the shared
  // block is deleted only when the last count is gone.
  model.Release();
  ref.autoptr->mParent = nullptr;
  if (--ref.autoptr->mRefCount == 0) delete ref.autoptr;
  // Without a spawned-from model: the origin.
  for (const xVec3& p : Points(v, 10)) EXPECT_EQ(p.length(), 0.0f);
}

// --- Systems ---------------------------------------------------------------------------------

struct Recipe {
  // Recipe holds what SystemBlob writes into a record, and its defaults make a continuous system
  // whose objects stand still. Designated initialisers must follow the order of declaration, so
  // moving a field can break the tests that name several. For a burst this is a count, not a rate
  // per second.
  float rate = 60;
  bool burst = false;
  // Above 0 this is a life in seconds. Of the special values, 0 lasts until the instance stops and
  // -1 until KillAll.
  float life = 10, lifeVar = 0;
  float speed = 0;
  float alphaMin = 1, alphaMax = 1, alphaVar = 0;
  xVec3 colorMin = {0, 0, 0}, colorMax = {1, 1, 1}, colorMax2 = {1, 1, 1};
  u32 rotation = FXObjectSystem::None;
  float yawMin = 0, yawMax = 0;
  float cullDistance = -1;
  xVec3 accel = {0, 0, 0};
  // A cap of 0 means no cap, not a standstill.
  float accelMin = 0, accelMax = 0, accelCap = 0;
};

// Writes a recipe as a serialized record by naming fields through the schema, so the tests go
// through the same fix-up and creation as real data instead of filling the struct directly.
std::vector<u8> SystemBlob(u64 uid, const Recipe& r) {
  Tools::SchemaWriter w(Vuva::kFXObjectSystemRecord);
  auto root = w.Root();
  TestSupport::WriteBase(root.Embed("base"), uid, Tools::TypeHash("FXObjectSystem"), 1);
  // Index 2 is the z component: objects leave along the emitter's own z axis, which a test can
  // turn through the base transform.
  root.Set("ObjectData.Emit.velDir", 1.0f, 2).Set("ObjectData.Emit.Burst", r.burst);
  root.Set("ObjectData.Emit.EmitRate", r.rate);
  root.Set("ObjectData.Emit.Lifetime.Base", r.life).Set("ObjectData.Emit.Lifetime.Variance", r.lifeVar);
  // Min and Max get the same speed, so it stays constant over an object's life.
  root.Set("Update.Motion.Speed.Magnitude.Min", r.speed).Set("Update.Motion.Speed.Magnitude.Max", r.speed);
  for (u32 i = 0; i < 3; ++i) root.Set("Update.Motion.Acceleration.Direction", (&r.accel.x)[i], i);
  root.Set("Update.Motion.Acceleration.Magnitude.Min", r.accelMin);
  root.Set("Update.Motion.Acceleration.Magnitude.Max", r.accelMax);
  root.Set("Update.Motion.Acceleration.AccelWorldSpace", 1).Set("Update.Motion.Acceleration.Max", r.accelCap);
  root.Set("Update.Motion.Rotation.Type", r.rotation);
  root.Set("Update.Motion.Rotation.Yaw.Min", r.yawMin).Set("Update.Motion.Rotation.Yaw.Max", r.yawMax);
  for (const char* axis : {"Update.Size.Width.Min", "Update.Size.Width.Max", "Update.Size.Height.Min",
                           "Update.Size.Height.Max", "Update.Size.Depth.Min", "Update.Size.Depth.Max"})
    root.Set(axis, 1.0f);
  root.Set("Update.Colors.Alpha.Min", r.alphaMin).Set("Update.Colors.Alpha.Max", r.alphaMax);
  root.Set("Update.Colors.Alpha.Variance", r.alphaVar);
  for (u32 i = 0; i < 3; ++i) {
    root.Set("Update.Colors.Color.Min", (&r.colorMin.x)[i], i);
    root.Set("Update.Colors.Color.Max", (&r.colorMax.x)[i], i);
    root.Set("Update.Colors.Color.Max2", (&r.colorMax2.x)[i], i);
  }
  // Both distances get the same value, so it does not matter which one the system consults.
  root.Set("ObjectEmitterParameters.Culling.cullDistance", r.cullDistance);
  root.Set("ObjectEmitterParameters.Culling.cullDistanceTopDown", r.cullDistance);
  root.Set("ObjectEmitterParameters.Culling.cullPriority", 1);
  return w.Finish();
}

// A test first creates its systems with System, then calls Enter with their number, starts
// instances with Running and steps time with Frames. Leave undoes Enter and Running so that a
// further case can follow in the same test. Objects of all instances share one queue, so Alive
// counts them together.
class ObjectSystemTest : public TestSupport::ObjectWorld {
 protected:
  void SetUp() override {
    ObjectWorld::SetUp();
    xrand_Seed(99);
    level = xMemPushBase();
    // With a cinematic running, distance culling does not apply, so systems emit although no
    // camera is set up. The culling test clears this pointer.
    globals.runningCinematic = cinematic.get();
  }
  void TearDown() override {
    globals.runningCinematic = nullptr;
    // Instances go before the scene they were created in. A test that never called Enter has no
    // scene to leave, which the flag records.
    for (SystemInstance* i : instances) FX::Objects::DestroyInstance(i);
    if (entered) FX::Objects::SceneExit();
    xMemPopBase(level);
    ObjectWorld::TearDown();
  }
  zFXObjectSystem* System(const Recipe& r) {
    // Ids are never reused, so systems made after Leave do not collide with earlier records of the
    // same test.
    const u64 uid = next++;
    World::EntityHandleBase* h = Insert(uid, Tools::TypeHash("FXObjectSystem"), SystemBlob(uid, r));
    EXPECT_EQ(h->typeID, Util::RTTID_FXObjectSystem) << "fixed through its row";
    uids.push_back(uid);
    return Activate<zFXObjectSystem>(h);
  }
  void Enter(int count) {
    FX::Objects::SceneEnter(count);
    entered = true;
  }
  SystemInstance* Running(u64 uid) {
    SystemInstance* i = FX::Objects::CreateInstance(uid);
    EXPECT_NE(i, nullptr);
    instances.push_back(i);
    // Starting is only a request: an instance without a pool number stays stopped, so the helper
    // does not assert that it runs.
    i->SetRunning(true);
    return i;
  }
  // The instances destroyed and the scene left, for the next case.
  void Leave() {
    // uids is not cleared here. A case after Leave has to use uids.back(), as uids[0] still names
    // the first system of the test.
    for (SystemInstance* i : instances) FX::Objects::DestroyInstance(i);
    instances.clear();
    FX::Objects::SceneExit();
    entered = false;
  }
  static int Alive() { return FX::Objects::Local::Objects().size; }
  // k is a place in the queue, not a lasting id: removals can change which object it finds. Tests
  // with two systems therefore identify objects by their owner.
  static object_instance* Object(int k) { return *FX::Objects::Local::Objects().fetch_queue_ptr_offset(k); }
  // Objects alive after each of n frames.
  static std::vector<int> Frames(int n, float dt = kDt) {
    std::vector<int> out;
    for (int f = 0; f < n; ++f) {
      FX::Objects::Update(dt);
      out.push_back(Alive());
    }
    return out;
  }

  TestSupport::CinematicStandIn cinematic;
  int level = 0;
  u64 next = 0x7400;
  std::vector<u64> uids;
  std::vector<SystemInstance*> instances;
  bool entered = false;
};

TEST_F(ObjectSystemTest, TheRecordIsWrittenFixedAndBuiltThroughItsRow) {
  EXPECT_NE(Util::g_rttidDataTable[Util::RTTID_FXObjectSystem].createCB, nullptr);
  zFXObjectSystem* s = System({.rate = 12.5f, .life = 3, .alphaMin = 0.25f, .colorMax2 = {0, 0.5f, 1}});
  ASSERT_NE(s, nullptr);
  EXPECT_FLOAT_EQ(s->mAsset->ObjectData.Emit.EmitRate, 12.5f);
  EXPECT_FLOAT_EQ(s->mAsset->ObjectData.Emit.Lifetime.Base, 3.0f);
  EXPECT_FLOAT_EQ(s->mAsset->Update.Colors.Alpha.Min, 0.25f);
  EXPECT_FLOAT_EQ(s->mAsset->Update.Colors.Color.Max2[1], 0.5f);
  EXPECT_FLOAT_EQ(s->mAsset->ObjectData.Emit.velDir[2], 1.0f);
  // The model data is used in place, inside the record, so mModelAsset is only valid as long as
  // mAsset is.
  EXPECT_EQ(s->mModelAsset, &s->mAsset->ObjectData.Model);
}

TEST_F(ObjectSystemTest, ARateOf120EmitsOnePerUpdateAndTheTableHoldsTheCountPlus128) {
  System({.rate = 120});
  Enter(1);
  EXPECT_EQ(FX::Objects::MaxSystems(), 129);
  Running(uids[0]);
  // A rate of 120 makes 120 / 60 = 2 objects due per frame, yet the count grows by one: 1, 2, 3 up
  // to 60. The life of 10 seconds outlasts this one second, so nothing expires and the number
  // alive equals the number emitted.
  EXPECT_EQ(Frames(60), [] {
    std::vector<int> v;
    for (int i = 1; i <= 60; ++i) v.push_back(i);
    return v;
  }()) << "at most one a frame, whatever the accumulator holds";
}

TEST_F(ObjectSystemTest, ABurstEmitsItsWholeCountOnceAndStops) {
  struct Case {
    float rate;
    int emitted;
  };
  // The rate of a burst is cut to a whole count: 3.9 gives 3 and 0.5 gives none. An empty burst is
  // spent too, and with no objects to wait for the instance stops running at once.
  for (const Case& c : {Case{3.9f, 3}, Case{0.5f, 0}}) {
    System({.rate = c.rate, .burst = true});
    Enter(1);
    SystemInstance* i = Running(uids.back());
    EXPECT_EQ(Frames(3), (std::vector<int>(3, c.emitted))) << c.rate;
    EXPECT_FALSE(i->mIsEmitting) << c.rate;
    EXPECT_EQ(i->IsRunning(), c.emitted > 0) << "running while its objects live";
    Leave();
  }
}

TEST_F(ObjectSystemTest, LifetimesEndObjectsByAgeAtTheStopOrAtKillAll) {
  // Base 0.5: gone after half a second.
  System({.rate = 1, .burst = true, .life = 0.5f});
  // Base 0: never ages, removed when the instance stops.
  System({.rate = 2, .burst = true, .life = 0});
  // Base -1: never ages, outlives the stop until KillAll.
  System({.rate = 3, .burst = true, .life = -1});
  Enter(3);
  SystemInstance* timed = Running(uids[0]);
  SystemInstance* untilStop = Running(uids[1]);
  SystemInstance* untilKill = Running(uids[2]);
  Frames(1);
  // Burst counts of 1, 2 and 3 tell the systems apart by the total: 6 with all alive, 5 without
  // the timed one, 3 without the second.
  EXPECT_EQ(Alive(), 6);
  // With the first frame this makes 31 frames, or 0.517 seconds, just past the life of 0.5.
  Frames(30);
  EXPECT_EQ(Alive(), 5) << "the half-second object is gone";
  EXPECT_EQ(timed->Data()->mObjectsAlive, 0);
  Frames(30);
  EXPECT_FALSE(timed->IsRunning());
  // No update runs between the stop and the check, so these objects have to be removed inside
  // SetRunning itself.
  untilStop->SetRunning(false);
  EXPECT_EQ(Alive(), 3) << "a life of 0 ends at the stop";
  EXPECT_EQ(untilStop->Data()->mObjectsAlive, 0);
  untilKill->SetRunning(false);
  Frames(60);
  EXPECT_EQ(Alive(), 3) << "a negative life outlives the stop";
  EXPECT_TRUE(untilKill->IsRunning());
  untilKill->KillAll();
  EXPECT_EQ(Alive(), 0);
  // KillAll empties the queue at once, but the instance is only checked for having stopped after
  // one more update.
  Frames(1);
  EXPECT_FALSE(untilKill->IsRunning());
}

TEST_F(ObjectSystemTest, ADrawnLifeOf0OrLessEndsAtTheFirstUpdate) {
  // Base 0.001 with variance 10: most draws give a life of 0 or less.
  System({.rate = 200, .burst = true, .life = 0.001f, .lifeVar = 10});
  Enter(1);
  SystemInstance* i = Running(uids[0]);
  FX::Objects::Update(0.0f);  // emits, then updates: even with dt 0 those lives end
  // A spread of 10 around almost 0 puts about half of the 200 draws at 0 or below, so some 100
  // remain. With dt 0 the others do not age, and no object is lost for any other reason.
  EXPECT_GT(Alive(), 50);
  EXPECT_LT(Alive(), 150);
  for (int k = 0; k < Alive(); ++k) {
    // The age rate is the inverse of the life, so a drawn life of 0 would divide by zero. No such
    // value may remain in a living object.
    EXPECT_TRUE(std::isfinite(Object(k)->ageRate));
    EXPECT_LT(Object(k)->age, 1.0f);
  }
  EXPECT_EQ(i->Data()->mObjectsAlive, Alive());
}

TEST_F(ObjectSystemTest, AForcedAgeRateOfHalfGivesTwoSecondsWhateverTheOwnLife) {
  System({.rate = 1, .burst = true, .life = 100});
  System({.rate = 1, .burst = true, .life = 0.25f});
  Enter(2);
  // Set before the first frame, so it is in force when the object is emitted. Age runs from 0 to
  // 1, and 0.5 per second takes 2 seconds, replacing both the life of 100 and that of 0.25.
  for (u64 uid : uids) Running(uid)->SetForcedAgeRate(0.5f);
  Frames(1);
  ASSERT_EQ(Alive(), 2);
  // 111 frames in all give an age of 111 / 60 * 0.5 = 0.925. The ten frames after that bring it to
  // 1.008, past the end.
  Frames(110);
  EXPECT_EQ(Alive(), 2) << "alive at 1.85 s";
  Frames(10);
  EXPECT_EQ(Alive(), 0) << "gone by 2.02 s";
}

TEST_F(ObjectSystemTest, AlphaIsClampedAndEndColoursLieOnTheLineBetweenMaxAndMax2) {
  struct Case {
    float alpha;
    float want;
  };
  // Min and Max are equal, so alpha does not depend on age and only the clamp can change it: 1.3
  // becomes 1, -0.2 becomes 0 and 0.4 stays.
  for (const Case& c : {Case{1.3f, 1.0f}, Case{-0.2f, 0.0f}, Case{0.4f, 0.4f}}) {
    System({.rate = 1, .burst = true, .alphaMin = c.alpha, .alphaMax = c.alpha});
    Enter(1);
    Running(uids.back());
    Frames(1);
    ASSERT_EQ(Alive(), 1);
    EXPECT_NEAR(Object(0)->jqModel->GetColorMulAlpha(), c.want, 1e-6f) << c.alpha;
    Leave();
  }

  // The colour at the end of life: from Min (0, 0, 0) at age 0 to each
  // object's end colour between (1, 0, 0) and (0, 0, 1) at age 1.
  System({.rate = 40, .burst = true, .life = 1, .colorMax = {1, 0, 0}, .colorMax2 = {0, 0, 1}});
  Enter(1);
  Running(uids.back());
  Frames(1);
  ASSERT_EQ(Alive(), 40);
  float lo = 1, hi = 0;
  // colorDelta packs the step from Max towards Max2: red, green and blue amounts from the top byte
  // down, with the direction in the low byte. A draw of 0.25 takes 0.25 from red and gives it to
  // blue, for an end colour of (0.75, 0, 0.25). Separate draws per channel would leave the line
  // between the two colours.
  for (int k = 0; k < Alive(); ++k) {
    object_instance* o = Object(k);
    const float u = static_cast<float>(o->colorDelta >> 24 & 0xFF) / 255.0f;  // red's share given away
    const float b = static_cast<float>(o->colorDelta >> 8 & 0xFF) / 255.0f;
    EXPECT_EQ(o->colorDelta >> 16 & 0xFF, 0u) << "green does not change";
    EXPECT_EQ(o->colorDelta & 0xFF, 1u) << "only red goes down";
    EXPECT_EQ(u, b) << "one draw for all channels";
    // At the end of its life the model's colour lies on the line.
    o->age = 0.999f;
    // An age just below 1 with dt 0 recomputes the colour without ending the object. The tolerance
    // of 0.02 below covers the missing 0.001 of life and the 8-bit steps of 1 / 255.
    ASSERT_EQ(o->system->UpdateObject(o, 1, 0.0f), 1);
    const Math::Vector4& c = o->jqModel->colorMultiplier;
    EXPECT_NEAR(c.x + c.z, 1.0f, 0.02f) << u;
    EXPECT_EQ(c.y, 0.0f);
    lo = std::min(lo, u);
    hi = std::max(hi, u);
  }
  // With 40 objects the draws should cover most of the range; one shared value for the whole burst
  // would fail one of these two checks.
  EXPECT_LT(lo, 0.2f);
  EXPECT_GT(hi, 0.8f);
}

TEST_F(ObjectSystemTest, ColourChannelsOutsideTheirRangeAreHeldBeforePacking) {
  struct Case {
    xVec3 lo, hi;
    u32 packed;
  };
  const Case cases[] = {
      {{0, 0, 0}, {1, 1, 1}, 0xFFFFFF01},
      {{2, -1, 0.5f}, {2, -1, 0.5f}, 0xFF007F01},
      {{1.5f, 0, 0}, {1.5f, 0, 0}, 0xFF000001},
  };
  // In the second case 2 is held at 1 and packs as FF, -1 is held at 0 and packs as 00, and 0.5 *
  // 255 = 127.5 is cut to 7F. Without the hold, 1.5 * 255 = 382 would not fit its byte and would
  // spill into its neighbour or wrap.
  for (const Case& c : cases) EXPECT_EQ(FX::Objects::Local::Evaluate(nullptr, 1.0f, c.lo, c.hi), c.packed);
  // 2 + 0.25 * (6 - 2) = 3.
  EXPECT_FLOAT_EQ(FX::Objects::Local::Evaluate(nullptr, 0.25f, 2.0f, 6.0f), 3.0f) << "linear without a curve";
}

TEST_F(ObjectSystemTest, The257thObjectIsNotCreatedAndNothingElseChanges) {
  // 300 objects are asked for and 256 fit. This system is started first and takes the whole pool,
  // leaving nothing for the second.
  System({.rate = 300, .burst = true});
  System({.rate = 1, .burst = true});
  Enter(2);
  SystemInstance* full = Running(uids[0]);
  SystemInstance* late = Running(uids[1]);
  Frames(1);
  EXPECT_EQ(Alive(), 256);
  EXPECT_EQ(full->Data()->mObjectsAlive, 256);
  EXPECT_EQ(late->Data()->mObjectsAlive, 0) << "its object was not created";
  EXPECT_FALSE(late->mIsEmitting) << "the burst is spent all the same";
  // A set drops duplicates, so a record handed out twice would make it smaller than the queue.
  std::set<object_instance*> distinct;
  for (int k = 0; k < Alive(); ++k) distinct.insert(Object(k));
  EXPECT_EQ(distinct.size(), 256u) << "every record once";
}

TEST_F(ObjectSystemTest, SpeedAndCappedAccelerationMoveObjectsAndWithoutRotationTheyKeepTheEmissionOrientation) {
  System({.rate = 1, .burst = true, .speed = 6, .accel = {0, 1, 0}, .accelMin = 60, .accelMax = 60, .accelCap = 2});
  System({.rate = 1, .burst = true, .accel = {0, 1, 0}, .accelMin = 60, .accelMax = 60});
  Enter(2);
  SystemInstance* a = Running(uids[0]);
  SystemInstance* b = Running(uids[1]);
  // Only the first emitter is turned, before the first frame, so its objects are emitted in the
  // turned frame.
  xMat3x3Euler(&a->mBaseTransform.transform, 0.5f, 0.0f, 0.0f);
  b->mBaseTransform.transform.pos = {100, 0, 0};
  Frames(1);
  ASSERT_EQ(Alive(), 2);
  Frames(59);
  // The order in the queue is not assumed: the pool number tells which instance emitted an object.
  const object_instance* capped = Object(0)->poolIdx == a->mPoolIdx ? Object(0) : Object(1);
  const object_instance* free = capped == Object(0) ? Object(1) : Object(0);
  // 60 per second squared adds 1 per frame, so the cap of 2 is reached after two frames. Without a
  // cap the same acceleration comes to about 60 after 60 frames.
  EXPECT_NEAR(capped->accelVel, 2.0f, 1e-5f);
  EXPECT_GT(free->accelVel, 50.0f) << "a cap of 0 never caps";
  // Speed 6 along the turned z axis for 59 frames.
  const xVec3 along = capped->velDir * 6.0f;  // 6 a second for 60 frames
  // One frame of travel is 0.1, far more than the tolerance, so this also requires the object to
  // move in the frame that emits it.
  EXPECT_NEAR(capped->loc.x, along.x, 1e-3f);
  EXPECT_NEAR(capped->loc.z, along.z, 1e-3f);
  // At most 2 per second upwards for one second, less the short run-up, gives nearly 2.
  EXPECT_GT(capped->loc.y, 1.5f);
  // No rotation rule: the model keeps the emitter's orientation.
  const xMat4x3& m = capped->jqModel->Mat;
  EXPECT_NEAR(m.at.x, a->mBaseTransform.transform.at.x, 1e-4f);
  EXPECT_NEAR(m.at.z, a->mBaseTransform.transform.at.z, 1e-4f);
  EXPECT_NEAR(m.left.x, a->mBaseTransform.transform.left.x, 1e-4f);
  EXPECT_NEAR(m.pos.x, capped->loc.x, 1e-6f);
}

TEST_F(ObjectSystemTest, ByValueTurnsEachObjectByItsCurveAndByModelFollowsTheEmitter) {
  System({.rate = 1, .burst = true, .life = 1, .rotation = FXObjectSystem::ByValue, .yawMin = 0, .yawMax = 90});
  System({.rate = 1, .burst = true, .rotation = FXObjectSystem::ByModel});
  Enter(2);
  Running(uids[0]);
  SystemInstance* follow = Running(uids[1]);
  Frames(1);
  ASSERT_EQ(Alive(), 2);
  Frames(29);  // half the life: 45 degrees of yaw
  const object_instance* turned = Object(0)->system->mAsset->Update.Motion.Rotation.Type == FXObjectSystem::ByValue
                                      ? Object(0)
                                      : Object(1);
  const object_instance* model = turned == Object(0) ? Object(1) : Object(0);
  xMat3x3 want;
  // The expected matrix is built from the object's real age, not from the frame count: age 0.5
  // gives 0.5 * 90 = 45 degrees, and 0.0174533 turns degrees into radians.
  xCam::orient_to_world(want, xCamOrientEuler{turned->age * 90 * 0.0174533f, 0, 0});
  EXPECT_NEAR(turned->jqModel->Mat.at.x, want.at.x, 1e-3f);
  EXPECT_NEAR(turned->jqModel->Mat.at.z, want.at.z, 1e-3f);
  // Guards the comparison above: at 45 degrees this is about 0.71, while an object that never
  // turned would give 0.
  EXPECT_GT(std::fabs(want.at.x), 0.5f);

  // The emitter turns after the object exists, so the match below shows that the orientation is
  // taken anew at each update and not just at emission.
  xMat3x3Euler(&follow->mBaseTransform.transform, 1.0f, 0.0f, 0.0f);
  Frames(1);
  EXPECT_NEAR(model->jqModel->Mat.at.x, follow->mBaseTransform.transform.at.x, 1e-5f);
  EXPECT_NEAR(model->jqModel->Mat.at.z, follow->mBaseTransform.transform.at.z, 1e-5f);
}

TEST_F(ObjectSystemTest, OutOfRangeABurstStopsWithoutEmittingAndARateWaits) {
  globals.runningCinematic = nullptr;  // culling applies; no viewport is active
  System({.rate = 5, .burst = true, .cullDistance = 10});
  System({.rate = 60, .cullDistance = 10});
  Enter(2);
  SystemInstance* burst = Running(uids[0]);
  SystemInstance* rate = Running(uids[1]);
  // At 60 per second the second system would have emitted in these frames if it were in range, so
  // an empty queue shows that both were held back.
  Frames(5);
  EXPECT_EQ(Alive(), 0);
  EXPECT_FALSE(burst->mIsEmitting);
  EXPECT_FALSE(burst->IsRunning());
  EXPECT_TRUE(rate->mIsEmitting) << "a continuous system waits for a camera";
}

TEST_F(ObjectSystemTest, InstancesBeyondTheTableNeverRunAndStoppedOnesReportDone) {
  System({.rate = 60, .life = 0.1f});
  Enter(1);
  std::vector<SystemInstance*> all;
  // The table has 1 + 128 = 129 places and these instances fill it. Numbers are given out at
  // creation, so the next instance gets 0, which stands for none.
  for (int k = 0; k < 129; ++k) all.push_back(Running(uids[0]));
  SystemInstance* extra = FX::Objects::CreateInstance(uids[0]);
  instances.push_back(extra);
  EXPECT_EQ(extra->mPoolIdx, 0u);
  extra->SetRunning(true);
  EXPECT_FALSE(extra->IsRunning()) << "no pool number: the start is ignored";
  EXPECT_EQ(FX::Objects::CreateInstance(0x1234), nullptr) << "no such system";

  Frames(3);
  for (SystemInstance* i : all) i->SetRunning(false);
  // Ten frames are 0.167 seconds, longer than the life of 0.1, so the objects left after the stop
  // run out and each instance can report that it is done.
  Frames(10);
  for (SystemInstance* i : all) EXPECT_FALSE(i->IsRunning());
  EXPECT_EQ(Alive(), 0);
}

TEST_F(ObjectSystemTest, DebugResetKeepsTheRecordWhenItsIdFindsNone) {
  zFXObjectSystem* s = System({.rate = 60});
  Enter(1);
  const FXObjectSystem* before = s->mAsset;
  // The reset looks the record up again by this id. When nothing is found, the old pointer must
  // stay, or the system would be left without its data.
  s->id = 0xFEED;  // no record under this id
  s->eventFunc(nullptr, s, 0x389E01C0u, nullptr);
  EXPECT_EQ(s->mAsset, before);
  // The real id has to be back before Running, and it lets the second reset find the record.
  s->id = uids[0];
  Running(uids[0]);
  // Emission activates the locator, so one frame is needed before the reset has anything to
  // deactivate.
  Frames(1);
  EXPECT_TRUE(s->mLocator.active());
  s->eventFunc(nullptr, s, 0x389E01C0u, nullptr);
  EXPECT_FALSE(s->mLocator.active()) << "the locator deactivated";
  EXPECT_FLOAT_EQ(s->mAsset->ObjectData.Emit.EmitRate, 60.0f) << "found again by its own id";
}

}  // namespace
}  // namespace fx_object_system_test
