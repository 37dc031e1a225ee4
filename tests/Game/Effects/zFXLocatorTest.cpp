// Particle locators and the volume helpers, with a fixed seed: the sphere's
// packed radius, arcs, discs, segments, capsules and box faces; the scene
// tables running out; curves, model slots and skeletons; where
// make_locations writes.
#include "Game/Effects/zFXLocator.h"

#include "Core/x/xMemMgr.h"
#include "Core/x/xRand.h"
#include "Engine/Entities/ModelPrototypeEntity.h"
#include "Engine/Graphics/Skeleton.h"
#include "Engine/Util/RTTID.h"
#include "Platform/GX/GX.h"
#include "tests/Game/Effects/LocatorTestSupport.h"
#include "tests/Support/CurveFixtures.h"
#include "tests/Support/RenderAssetFixtures.h"
#include "tests/Support/RenderFixture.h"
#include "tests/Support/ScriptedObjects.h"
#include "tools/RenderAssetWriter.h"

#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <cstring>
#include <memory>
#include <set>
#include <vector>

namespace fx_locator_test {
namespace {

using FX::Particles::Locator::zFXParticleLocator;
using Volume = Vuva::FXParticleVolume;

// Enough draws for the share checks to hold with room to spare. A share of one sixth varies by
// about 0.006 over 4000 draws, against a tolerance of 0.03.
constexpr int kDraws = 4000;

Volume Sphere(float radius, bool edge = false) { return TestSupport::SphereVolume(radius, edge); }
Volume Circle(float xr, float yr, float arc, float height, bool edge) {
  return TestSupport::CircleVolume(xr, yr, arc, height, edge);
}
Volume Line(float xr, float yr, float length, bool cylindrical, bool edge) {
  return TestSupport::LineVolume(xr, yr, length, cylindrical, edge);
}
// Dimensions are full edge lengths, so Box(2, 4, 6) reaches from -1 to 1, -2 to 2 and -3 to 3
// around its centre.
Volume Box(float x, float y, float z, bool edge) {
  Volume v{};
  v.type = Volume::Box;
  v.box.dimensions[0] = x;
  v.box.dimensions[1] = y;
  v.box.dimensions[2] = z;
  v.EdgeVolume = edge;
  return v;
}

// The tables of a particle scene (in a watermark level of their own) and a
// fixed seed.
class ParticleLocatorTest : public TestSupport::ObjectWorld {
 protected:
  // Seeding makes each test draw the same points on every run, whichever tests ran before it. The
  // scene tables are set up after the level is pushed, so that popping it gives their memory back.
  void SetUp() override {
    ObjectWorld::SetUp();
    xrand_Seed(1234);
    level = xMemPushBase();
    zFXParticleLocator::scene_enter();
  }
  // Locators hand their activities and records back to the scene tables, so they are deactivated
  // before scene_exit, and the tables go before the level beneath them.
  void TearDown() override {
    for (auto& [locator, volume] : active) locator->deactivate(volume);
    zFXParticleLocator::scene_exit();
    xMemPopBase(level);
    ObjectWorld::TearDown();
  }
  // kDraws points of an activated volume (the locator kept until tear-down).
  std::vector<xVec3> Points(const Volume& v, int n = kDraws, const xMat4x3* mat = nullptr, const xVec3* scale = nullptr) {
    // Each locator sits in its own allocation because active keeps plain pointers to it: growing
    // the vector moves the unique_ptrs, not the locators.
    locators.push_back(std::make_unique<zFXParticleLocator>());
    zFXParticleLocator& l = *locators.back();
    EXPECT_TRUE(l.activate(v, 0x77));
    active.push_back({&l, v});
    std::vector<xVec3> out(static_cast<size_t>(n));
    // The points are packed tightly, so the stride is one xVec3 and the offset 0. The model handed
    // over is empty except in the skeleton test, which sets it first.
    l.make_locations(out.data(), sizeof(xVec3), n, model, 0, mat, scale);
    return out;
  }

  int level = 0;
  // Passed to make_locations by the tests of this fixture; only the skeleton test gives it
  // something to point to.
  World::xJQModelRefPtr model;
  std::vector<std::unique_ptr<zFXParticleLocator>> locators;
  // Volumes are kept by value because deactivate must be given the volume again, long after the
  // caller's temporary has gone.
  std::vector<std::pair<zFXParticleLocator*, Volume>> active;
};

// GetVertex takes half extents: 1, 2, 3 give corners at plus and minus those values. Indices 0 to
// 3 go round the face at -y, and 4 to 7 repeat that round at +y, so i and i + 4 differ only in the
// sign of y.
TEST(BoxCornerTest, CornersFollowTheirOrderAndOtherIndicesLeaveThePoint) {
  const xVec3 expect[8] = {{-1, -2, -3}, {-1, -2, 3}, {1, -2, 3}, {1, -2, -3},
                           {-1, 2, -3},  {-1, 2, 3},  {1, 2, 3},  {1, 2, -3}};
  for (int i = 0; i < 8; ++i) {
    xVec3 p = {9, 9, 9};
    FX::Locator::Box::GetVertex(p, 1, 2, 3, i);
    EXPECT_FALSE(p != expect[i]) << i;
  }
  for (int i : {8, -1, 100}) {
    // Three different values, none of them a corner coordinate, so a write to even one component
    // would show.
    xVec3 p = {9, 8, 7};
    FX::Locator::Box::GetVertex(p, 1, 2, 3, i);
    EXPECT_FALSE((p != xVec3{9, 8, 7})) << i;
  }
}

// The radius asked for, its packed form and the radius the points really keep to.
struct SphereCase {
  float radius;
  s32 packed;
  float used;
};

TEST_F(ParticleLocatorTest, ASpheresRadiusIsPackedIn256thsAndEveryPointLiesWithinIt) {
  // Packing multiplies by 256 and drops the fraction: 2.5 gives 640 exactly, and 2.501 gives
  // 640.256, hence 640 and a radius of 2.5 again. 0.001 gives 0.256 and so becomes 0, and a
  // negative radius is held at 0.
  const SphereCase cases[] = {{0.001f, 0, 0.0f}, {2.5f, 640, 2.5f}, {2.501f, 640, 2.5f}, {1.0f, 256, 1.0f},
                              {-3.0f, 0, 0.0f}};
  for (const SphereCase& c : cases) {
    for (bool edge : {false, true}) {
      const std::vector<xVec3> pts = Points(Sphere(c.radius, edge));
      // For a sphere volumeIdx carries the packed radius itself, which is why spheres take no
      // parameter record. For model volumes the same field is a slot number.
      EXPECT_EQ(locators.back()->activity()->volumeIdx, c.packed) << c.radius;
      float far = 0, near = 1e9f;
      for (const xVec3& p : pts) {
        far = std::max(far, p.length());
        near = std::min(near, p.length());
      }
      EXPECT_LE(far, c.used + 1e-4f) << c.radius << (edge ? " surface" : " volume");
      if (edge) {
        EXPECT_NEAR(near, c.used, 1e-4f) << "on the surface";
      }
      if (!edge && c.used > 0) {
        // Guards against a solid sphere that only emits near its surface: some point must come
        // closer than half the radius.
        EXPECT_LT(near, 0.5f * c.used) << "the inside is filled";
      }
      if (c.used == 0) {
        EXPECT_EQ(far, 0.0f) << "at the centre";
      }
    }
  }
}

// Angles count from the x axis. An arc of pi must stay in the upper half, a full turn must also
// reach below the axis, and 1 radian must cover neither the lower half nor the left.
TEST_F(ParticleLocatorTest, AnArcLimitsTheAnglesAndAFullTurnCoversTheEllipse) {
  struct Case {
    float arc;
    bool belowAxis;
  } cases[] = {{3.14159265f, false}, {6.283f, true}, {1.0f, false}};
  for (const Case& c : cases) {
    const std::vector<xVec3> pts = Points(Circle(2, 1, c.arc, 0, true));
    int below = 0, left = 0;
    for (const xVec3& p : pts) {
      ASSERT_NEAR(p.x * p.x / 4 + p.y * p.y, 1.0f, 1e-4f) << "on the edge";
      // atan2 answers between -pi and pi, so negative angles are raised by a full turn before they
      // are compared with the arc: -0.5 becomes about 5.78.
      ASSERT_LE(std::atan2(p.y, p.x) < 0 ? std::atan2(p.y, p.x) + 6.2832f : std::atan2(p.y, p.x), c.arc + 1e-3f);
      // The small margin keeps points that rounding puts just under the axis, at either end of the
      // half turn, from counting as below it.
      below += p.y < -1e-3f;
      left += p.x < 0;
    }
    EXPECT_EQ(below > 0, c.belowAxis) << c.arc;
    // Staying within the arc would also hold if the points crowded at its start, so for the wide
    // arcs at least a fifth must lie left of the centre.
    if (c.arc > 3) {
      EXPECT_GT(left, kDraws / 5) << c.arc;
    }
  }
}

TEST_F(ParticleLocatorTest, ACircleWithHeightOnItsEdgeEmitsInTheFlatDisc) {
  int inner = 0;
  // Height and edge flag together give neither a cylinder wall nor a ring: z stays 0 and the
  // ellipse is filled. Emitter data that sets both depends on this, so a change here moves its
  // particles.
  for (const xVec3& p : Points(Circle(2, 1, 6.283f, 3, true))) {
    ASSERT_EQ(p.z, 0.0f);
    ASSERT_LE(p.x * p.x / 4 + p.y * p.y, 1.0f + 1e-4f);
    // The expression is 1 on the rim and 0 at the centre, so points drawn on the rim alone would
    // leave this count at 0.
    inner += p.x * p.x / 4 + p.y * p.y < 0.8f;
  }
  EXPECT_GT(inner, kDraws / 4) << "inside the disc, not on its rim";
  float top = 0;
  for (const xVec3& p : Points(Circle(2, 1, 6.283f, 3, false))) top = std::max(top, p.z);
  EXPECT_GT(top, 2.5f) << "without the edge flag: the cylinder";
}

TEST_F(ParticleLocatorTest, ALineWithoutRadiiIsTheSegmentAlongZWhateverItsFlags) {
  for (bool cylindrical : {false, true})
    for (bool edge : {false, true}) {
      float top = 0;
      // With both radii 0 there is no surface or side to spread over, so all four flag
      // combinations must give the same segment from z = 0 to 5, its far end included.
      for (const xVec3& p : Points(Line(0, 0, 5, cylindrical, edge))) {
        ASSERT_EQ(p.x, 0.0f);
        ASSERT_EQ(p.y, 0.0f);
        ASSERT_GE(p.z, 0.0f);
        ASSERT_LE(p.z, 5.0f);
        top = std::max(top, p.z);
      }
      EXPECT_GT(top, 4.9f) << cylindrical << edge;
    }
}

TEST_F(ParticleLocatorTest, CapsulesAndCylindersKeepToTheirShapes) {
  // The second radius, 0.5, leaves no trace on a capsule: with length 0 every surface point is 1.5
  // from the origin.
  for (const xVec3& p : Points(Line(1.5f, 0.5f, 0, false, true))) {
    ASSERT_NEAR(p.length(), 1.5f, 1e-4f) << "a capsule surface of length 0 is a sphere of radius scale";
  }

  int caps = 0;
  for (const xVec3& p : Points(Line(1, 1, 4, false, true))) {
    // Clamping z gives the nearest point of the axis, so the distance to it is the capsule's
    // radius everywhere. A point at z = 4.6 is measured from 4: 0.6 along and 0.8 across make 1.
    const float z = std::clamp(p.z, 0.0f, 4.0f);
    ASSERT_NEAR(std::sqrt(p.x * p.x + p.y * p.y + (p.z - z) * (p.z - z)), 1.0f, 1e-4f);
    caps += p.z < 0 || p.z > 4;
  }
  // Caps weigh 2 against the length 4: a third of the points.
  EXPECT_NEAR(caps / float(kDraws), 1 / 3.0f, 0.04f);

  // The cylindrical flag removes the round ends: no point may lie beyond z = 0 or 4, and each is
  // exactly 1 from the axis itself.
  for (const xVec3& p : Points(Line(1, 1, 4, true, true))) {
    ASSERT_NEAR(std::sqrt(p.x * p.x + p.y * p.y), 1.0f, 1e-4f);
    ASSERT_GE(p.z, 0.0f);
    ASSERT_LE(p.z, 4.0f);
  }
  // Without the edge flag the same capsule is filled, so the distance is only bounded by 1.
  for (const xVec3& p : Points(Line(1, 1, 4, false, false))) {
    const float z = std::clamp(p.z, 0.0f, 4.0f);
    ASSERT_LE(std::sqrt(p.x * p.x + p.y * p.y + (p.z - z) * (p.z - z)), 1.0f + 1e-4f);
  }
}

TEST_F(ParticleLocatorTest, ABoxSurfacePutsASixthOnEachFaceEvenWhenFlat) {
  // The second box separates an even choice of face from one weighted by area. Its two large faces
  // have 10000 each and the four thin ones 50 each, so weighting would give a thin face about 0.25
  // percent of the points, not a sixth.
  for (const Volume& v : {Box(2, 4, 6, true), Box(100, 100, 0.5f, true)}) {
    const xVec3 h = {0.5f * v.box.dimensions[0], 0.5f * v.box.dimensions[1], 0.5f * v.box.dimensions[2]};
    std::array<int, 6> faces{};
    for (const xVec3& p : Points(v)) {
      // The face: the coordinate at its extreme (the other two are inside).
      const float dx = std::fabs(std::fabs(p.x) - h.x), dy = std::fabs(std::fabs(p.y) - h.y),
                  dz = std::fabs(std::fabs(p.z) - h.z);
      ASSERT_TRUE(std::min({dx, dy, dz}) < 1e-4f);
      ASSERT_LE(std::fabs(p.x), h.x + 1e-4f);
      ASSERT_LE(std::fabs(p.y), h.y + 1e-4f);
      ASSERT_LE(std::fabs(p.z), h.z + 1e-4f);
      // On a tie, near an edge of the box, the lower axis wins, so each point is counted once.
      const int axis = dx <= dy && dx <= dz ? 0 : dy <= dz ? 1 : 2;
      const float c = axis == 0 ? p.x : axis == 1 ? p.y : p.z;
      // Faces are numbered in pairs, negative side first: a point on the +z face has axis 2 and c
      // > 0, which gives 5.
      ++faces[static_cast<size_t>(2 * axis + (c > 0))];
    }
    for (int f = 0; f < 6; ++f) EXPECT_NEAR(faces[f] / float(kDraws), 1 / 6.0f, 0.03f) << "face " << f;
  }
  for (const xVec3& p : Points(Box(2, 4, 6, false))) {
    ASSERT_LE(std::fabs(p.x), 1.0f);
    ASSERT_LE(std::fabs(p.y), 2.0f);
    ASSERT_LE(std::fabs(p.z), 3.0f);
  }
}

TEST_F(ParticleLocatorTest, LocationsAreScaledThenPlacedAtTheirOffsetInEachRecord) {
  // The fields on both sides of loc are guards: a wrong stride or offset would overwrite them or
  // leave a 7 in loc.
  struct Particle {
    float before;
    xVec3 loc;
    float after;
  };
  Particle ps[3];
  for (Particle& p : ps) p = {-1, {7, 7, 7}, -2};
  // Made here and not through Points, so TearDown does not know it and the test must deactivate it
  // itself.
  zFXParticleLocator l;
  const Volume v = Line(0, 0, 1, false, false);
  ASSERT_TRUE(l.activate(v, 1));
  xMat4x3 m;
  xMat4x3Identity(&m);
  xMat3x3RotY(&m, 3.14159265f / 2);  // z goes to x
  m.pos = {10, 20, 30};
  // The scale acts in the volume's own space, before the matrix. A point at z = 0.5 becomes 1.5,
  // is turned to x = 1.5 and ends at x = 11.5, so the range is 10 to 13.
  const xVec3 scale = {1, 1, 3};
  l.make_locations(ps, sizeof(Particle), 3, model, offsetof(Particle, loc), &m, &scale);
  for (const Particle& p : ps) {
    EXPECT_EQ(p.before, -1);
    EXPECT_EQ(p.after, -2);
    EXPECT_GE(p.loc.x, 10 - 1e-4f);
    EXPECT_LE(p.loc.x, 13 + 1e-4f) << "up to 3 along z, turned to x, moved";
    EXPECT_NEAR(p.loc.y, 20, 1e-4f);
    EXPECT_NEAR(p.loc.z, 30, 1e-4f);
  }
  l.deactivate(v);
  EXPECT_FALSE(l.active());
  Particle untouched = {0, {5, 5, 5}, 0};
  l.make_locations(&untouched, sizeof(Particle), 1, model, offsetof(Particle, loc), nullptr, nullptr);
  EXPECT_FALSE((untouched.loc != xVec3{5, 5, 5})) << "an inactive locator writes nothing";
}

TEST_F(ParticleLocatorTest, TablesRunOutAndFailuresGiveBackWhatTheyTook) {
  // 288 parameter records: the next box fails and its activity is returned.
  std::vector<zFXParticleLocator> boxes(FX::Particles::Locator::kParameterRecords + 1);
  const Volume box = Box(1, 1, 1, false);
  for (int i = 0; i < FX::Particles::Locator::kParameterRecords; ++i) ASSERT_TRUE(boxes[i].activate(box, i)) << i;
  // An activation takes an activity as well as a record. When no record is left the activity must
  // go back, or each failed attempt would use one up for good; the two counts below would then
  // differ.
  EXPECT_FALSE(boxes.back().activate(box, 999));
  EXPECT_FALSE(boxes.back().active());
  EXPECT_EQ(zFXParticleLocator::activities_used(), FX::Particles::Locator::kParameterRecords);
  EXPECT_EQ(zFXParticleLocator::records_used(), FX::Particles::Locator::kParameterRecords);

  // Spheres need no record: the activities run out at 320.
  std::vector<zFXParticleLocator> spheres(33);
  const Volume sphere = Sphere(1);
  // The boxes hold 288 activities, so these 32 bring the total to 320 and the next sphere finds
  // none.
  for (int i = 0; i < 32; ++i) ASSERT_TRUE(spheres[i].activate(sphere, i)) << i;
  EXPECT_FALSE(spheres.back().activate(sphere, 1000));
  // A repeated activation succeeds even with the table full because it takes nothing new.
  EXPECT_TRUE(spheres[0].activate(sphere, 0)) << "already active";

  // Gives back a record and an activity. The waiting sphere needs just the activity, so it can
  // start.
  boxes[0].deactivate(box);
  EXPECT_EQ(zFXParticleLocator::records_used(), FX::Particles::Locator::kParameterRecords - 1);
  EXPECT_TRUE(spheres.back().activate(sphere, 1000)) << "an activity is free again";
  // Some of these locators are inactive already, such as boxes[0] and the last box. Deactivating
  // them must not count anything back twice, which the two zeros below confirm.
  for (auto& l : boxes) l.deactivate(box);
  for (auto& l : spheres) l.deactivate(sphere);
  EXPECT_EQ(zFXParticleLocator::activities_used(), 0);
  EXPECT_EQ(zFXParticleLocator::records_used(), 0);

  // A volume type outside the eight fails and takes nothing.
  Volume odd{};
  odd.type = 8;
  zFXParticleLocator l;
  EXPECT_FALSE(l.activate(odd, 5));
  EXPECT_EQ(zFXParticleLocator::activities_used(), 0);
}

TEST_F(ParticleLocatorTest, ACurveVolumeEmitsOnItsCurveAndAMissingCurveFails) {
  const u32 curveHash = Util::g_rttidDataTable[Util::RTTID_Curve].wmlType;
  // A straight curve along x from 0 to 10, so every emitted point must have y and z at 0.
  ActivateHandle(Insert(0x900, curveHash, TestSupport::PolylineCurve({{0, 0, 0}, {10, 0, 0}}, false)));
  Volume v{};
  v.type = Volume::CurveUID;
  v.curve.curve = 0x900;
  float top = 0;
  for (const xVec3& p : Points(v, 500)) {
    ASSERT_NEAR(p.y, 0, 1e-4f);
    ASSERT_NEAR(p.z, 0, 1e-4f);
    ASSERT_GE(p.x, -1e-4f);
    ASSERT_LE(p.x, 10 + 1e-4f);
    top = std::max(top, p.x);
  }
  EXPECT_GT(top, 9.0f);
  // Uid 0 stands for no curve given, 0x901 for one that names nothing loaded.
  for (u64 uid : {u64{0}, u64{0x901}}) {
    v.curve.curve = uid;
    zFXParticleLocator l;
    EXPECT_FALSE(l.activate(v, 3)) << uid;
  }
  // The locator made by Points stays active until TearDown and keeps its record; the two failures
  // must have returned theirs.
  EXPECT_EQ(zFXParticleLocator::records_used(), 1) << "only the working curve's";
}

TEST_F(ParticleLocatorTest, ModelVolumesTakeASlotButNeverBecomeActive) {
  // The zeroed volume names no prototype, so a slot is taken but there are no vertices to emit
  // from, and both slot and activity are given back. ModelVolumeTest covers the volumes that do
  // activate.
  Volume v{};
  v.type = Volume::Model;
  zFXParticleLocator l;
  EXPECT_FALSE(l.activate(v, 1));
  EXPECT_EQ(zFXParticleLocator::activities_used(), 0);
  EXPECT_EQ(FX::Locator::Model::slots_used(), 0) << "the slot went back";

  // All 31 slots taken: a further model activity gets slot 0 and emits nothing.
  FX::activity_data held[FX::Locator::Model::kSlots];
  std::set<s32> slots;
  for (FX::activity_data& a : held) {
    // Called directly, without a locator, so that slots can be held although there is no model
    // behind them.
    FX::Locator::Model::setup_volume(a, nullptr, {1, 1, 1}, true, true, 2);
    slots.insert(a.volumeIdx);
  }
  // 31 different slots with 1 as the lowest: 0 is not handed out, which leaves it free to mean
  // that no slot was had.
  EXPECT_EQ(slots.size(), 31u);
  EXPECT_EQ(*slots.begin(), 1);
  FX::activity_data extra;
  FX::Locator::Model::setup_volume(extra, nullptr, {1, 1, 1}, true, true, 3);
  EXPECT_EQ(extra.volumeIdx, 0);
  EXPECT_EQ(extra.get_offset, nullptr) << "nothing set up: nothing to emit";
  // The extra activity is left out because it got no slot.
  for (FX::activity_data& a : held) FX::Locator::Model::release_volume(a);
  EXPECT_EQ(FX::Locator::Model::slots_used(), 0);
}

using TestSupport::BoneRenderSide;

TEST_F(ParticleLocatorTest, ASkeletonEmitsAtItsJointsOrAlongItsBones) {
  // A bare model with nothing but a matrix: the joints come from the render side installed below.
  // The model is owned here, and ref only points to it.
  auto jq = std::make_unique<World::xJQModel>();
  xMat4x3Identity(&jq->Mat);
  World::xJQModelRef ref;
  ref.data = jq.get();
  model = ref.GetWeakPtr();
  // Kept so that the real render side can be put back before the local one goes out of scope.
  xModelRenderSide& before = xModelRender();
  BoneRenderSide side(6, 3);
  xModelSetRenderSide(&side);

  Volume v{};
  v.type = Volume::Skeleton;
  v.skeleton.VertexEmit = 1;
  // Exact floats are compared on purpose: vertex emission must land on the joints themselves, so
  // any point in between would add a further value to the set.
  std::set<float> at;
  for (const xVec3& p : Points(v, 300)) at.insert(p.x);
  EXPECT_EQ(at, (std::set<float>{0, 10, 20})) << "only the first three bones, the skeleton's joints";

  v.skeleton.VertexEmit = 0;
  float lo = 1e9f, hi = -1e9f;
  int between = 0;
  for (const xVec3& p : Points(v, 300)) {
    lo = std::min(lo, p.x);
    hi = std::max(hi, p.x);
    // The joints lie at multiples of 10, so a remainder means a point part of the way along a
    // bone.
    between += std::fmod(p.x, 10.0f) != 0.0f;
  }
  EXPECT_GE(lo, 0.0f);
  EXPECT_LE(hi, 20.0f);
  EXPECT_GT(between, 150) << "points along the two bones with a parent";

  // Into the space of the emitter's matrix.
  xMat4x3 m;
  xMat4x3Identity(&m);
  // Moving the emitter to x = 5 shifts the joints at 0, 10 and 20 to -5, 5 and 15 in its space.
  // The starting value of 1 is none of these, so leaving the point unwritten fails the check.
  m.pos = {5, 0, 0};
  xVec3 o = {1, 1, 1};
  xrand_Seed(7);
  FX::Locator::Skeleton::get_offset_vert(o, true, model, &m);
  EXPECT_TRUE(o.x == -5 || o.x == 5 || o.x == 15) << o.x;

  xModelSetRenderSide(&before);
  // Done here rather than in TearDown because the model the locators emitted from is about to go;
  // emptying the list leaves TearDown nothing to repeat.
  for (auto& [locator, volume] : active) locator->deactivate(volume);
  active.clear();
  // The shared pointer block is let go by hand: first the weak pointer, then the link to the
  // model, then the reference held by ref, with the block deleted when the count reaches 0. The
  // model itself is freed by its unique_ptr.
  model.Release();
  ref.autoptr->mParent = nullptr;
  if (--ref.autoptr->mRefCount == 0) delete ref.autoptr;

  xVec3 untouched = {3, 4, 5};
  FX::Locator::Skeleton::get_offset_vert(untouched, true, model, nullptr);
  EXPECT_FALSE((untouched != xVec3{3, 4, 5})) << "without a model nothing";
}

}  // namespace
}  // namespace fx_locator_test

namespace fx_locator_model_test {
namespace {

using FX::Particles::Locator::zFXParticleLocator;
using TestSupport::RenderAssets;
using Volume = Vuva::FXParticleVolume;

constexpr u64 kProto = 0xA100;

// A model volume over the tools' square model (corners (-1, -1, 0) to
// (1, 1, 0)) in a particle scene of its own.
class ModelVolumeTest : public TestSupport::RenderFixture {
 protected:
  // The prototype must be active before a model volume can find its vertices, so shading, geometry
  // and prototype are ready before the particle scene is entered.
  void SetUp() override {
    StartRender();
    assets.AddShading();
    assets.AddSquare(RenderAssets::kGeometry);
    proto = assets.Add(kProto, Util::RTTID_Model, Tools::WriteModelPrototype(RenderAssets::SquarePrototype(1)));
    ASSERT_NE(assets.Activate<World::ModelPrototypeEntity>(proto), nullptr);
    const World::ModelInstanceAsset* instance = TestSupport::ModelInstanceRecord(kProto, record);
    ASSERT_NE(instance, nullptr);
    // The instance is copied into a member, so that each volume can embed it by value without
    // reaching back into the record.
    std::memcpy(static_cast<void*>(&modelInstance), instance, sizeof modelInstance);
    xMemInit();
    level = xMemPushBase();
    xrand_Seed(99);
    zFXParticleLocator::scene_enter();
  }
  // The prototype is deactivated last of the objects, once no locator can still be emitting from
  // its vertices.
  void TearDown() override {
    for (auto& [locator, volume] : active) locator->deactivate(volume);
    zFXParticleLocator::scene_exit();
    xMemPopBase(level);
    xMemExit();
    assets.Deactivate(proto);
    StopRender();
  }
  Volume ModelVolume(bool vertexEmit, bool edge) {
    Volume v{};
    v.type = Volume::Model;
    v.model.VertexEmit = vertexEmit;
    v.EdgeVolume = edge;
    // The volume carries the model instance inside itself, so a test can change its copy, as the
    // one with an unknown prototype does, without affecting others.
    std::memcpy(static_cast<void*>(&v.model.ModelInstances), &modelInstance, sizeof modelInstance);
    return v;
  }
  // n points of an activated model volume, placed by the emitter at `at`.
  std::vector<xVec3> Points(const Volume& v, int n, const xVec3& at) {
    locators.push_back(std::make_unique<zFXParticleLocator>());
    zFXParticleLocator& l = *locators.back();
    EXPECT_TRUE(l.activate(v, 0x77));
    active.push_back({&l, v});
    // The matrix only moves the points, so subtracting the position gives back coordinates in the
    // model's own space.
    xMat4x3 mat;
    xMat4x3Identity(&mat);
    mat.pos = at;
    std::vector<xVec3> out(static_cast<size_t>(n));
    // No model reference is passed: the vertices come from the instance inside the volume, set up
    // by activate.
    l.make_locations(out.data(), sizeof(xVec3), n, World::xJQModelRefPtr{}, 0, &mat, nullptr);
    return out;
  }

  TestSupport::EntityWorld world;
  RenderAssets assets{world};
  World::EntityHandleBase* proto = nullptr;
  std::vector<u8> record;
  World::ModelInstanceAsset modelInstance{};
  int level = 0;
  std::vector<std::unique_ptr<zFXParticleLocator>> locators;
  std::vector<std::pair<zFXParticleLocator*, Volume>> active;
};

TEST_F(ModelVolumeTest, AModelVolumeEmitsFromTheModelsVerticesOrBetweenThemAndTheEmitter) {
  const xVec3 at{5, 2, 0};
  // Vertex emission on the edge: every particle starts on a corner of the
  // square, and each corner is used.
  std::set<std::pair<int, int>> corners;
  for (const xVec3& p : Points(ModelVolume(true, true), 400, at)) {
    const xVec3 local = p - at;
    ASSERT_NEAR(std::fabs(local.x), 1.0f, 1e-5f);
    ASSERT_NEAR(std::fabs(local.y), 1.0f, 1e-5f);
    ASSERT_NEAR(local.z, 0.0f, 1e-5f);
    // The signs of x and y identify the corner, so the set can hold four entries at most and
    // reaches four only if each corner was drawn.
    corners.insert({local.x > 0, local.y > 0});
  }
  EXPECT_EQ(corners.size(), 4u);
  // Through the volume: between the emitter and a corner, nearer the emitter
  // more often (the fraction is r squared).
  int near = 0;
  const int n = 2000;
  for (const xVec3& p : Points(ModelVolume(true, false), n, at)) {
    const xVec3 local = p - at;
    ASSERT_NEAR(local.z, 0.0f, 1e-5f);
    ASSERT_NEAR(std::fabs(local.x), std::fabs(local.y), 1e-4f) << "on a diagonal, towards a corner";
    ASSERT_LE(std::fabs(local.x), 1.0f + 1e-5f);
    // Corner coordinates are 1 in size, so the distance along x is the fraction r * r. For r = 0.4
    // it is 0.16 and counts, for r = 0.6 it is 0.36 and does not; the limit lies at r = 0.5, half
    // the draws.
    if (std::fabs(local.x) < 0.25f) ++near;
  }
  EXPECT_NEAR(near / static_cast<float>(n), 0.5f, 0.05f) << "r * r below 1/4 half the time";
}

// A model whose second geometry reads its positions, sent directly, at a
// stride that reaches past its stream: the volume takes the vertices of the
// geometries read whole only (the square's corners), never bytes past a
// stream.
TEST_F(ModelVolumeTest, OnlyGeometriesWhosePositionsLieInsideTheirStreamsGiveVertices) {
  constexpr u64 kFarProto = 0xA200, kFar = 0x6200;
  // The same square, read at a stride of 200 bytes, so the vertices after the first are looked for
  // far beyond its short stream.
  assets.AddSquareReadAs(kFar, 0x6212, GX_DIRECT, 200);
  Tools::ModelPrototypeRecipe p = RenderAssets::SquarePrototype(2);
  p.geometries = {RenderAssets::kGeometry, kFar};
  // Both geometries are drawn by the model, so the good one must still supply vertices when the
  // other is left out.
  p.rendToGeom = {0, 1};
  World::EntityHandleBase* far = assets.Add(kFarProto, Util::RTTID_Model, Tools::WriteModelPrototype(p));
  ASSERT_NE(assets.Activate<World::ModelPrototypeEntity>(far), nullptr);
  std::vector<u8> farRecord;
  const World::ModelInstanceAsset* instance = TestSupport::ModelInstanceRecord(kFarProto, farRecord);
  ASSERT_NE(instance, nullptr);
  // Built from the usual square for its flags and type; the instance inside is then replaced by
  // the one that names the two-geometry prototype.
  Volume v = ModelVolume(true, true);
  std::memcpy(static_cast<void*>(&v.model.ModelInstances), instance, sizeof v.model.ModelInstances);
  // Counted instead of checked point by point, so that a failure reports how many of the 200 went
  // astray.
  int off = 0;
  for (const xVec3& point : Points(v, 200, {0, 0, 0}))
    if (std::fabs(std::fabs(point.x) - 1.0f) > 1e-5f || std::fabs(std::fabs(point.y) - 1.0f) > 1e-5f ||
        std::fabs(point.z) > 1e-5f)
      ++off;
  EXPECT_EQ(off, 0) << "points off the square's corners";
  // This prototype belongs to the test and goes before TearDown runs, so the locators emitting
  // from it must be stopped first.
  for (auto& [locator, volume] : active) locator->deactivate(volume);
  active.clear();
  assets.Deactivate(far);
}

TEST_F(ModelVolumeTest, AVolumeWithoutAModelGivesItsSlotBack) {
  Volume v = ModelVolume(true, true);
  // Only the prototype id differs from a volume that activates, so the failure can come from the
  // lookup alone. No locator is left active, hence no clean-up here.
  v.model.ModelInstances.modelPrototypeID = 0xDEAD;  // none loaded
  zFXParticleLocator l;
  EXPECT_FALSE(l.activate(v, 1));
  EXPECT_EQ(FX::Locator::Model::slots_used(), 0);
}

}  // namespace
}  // namespace fx_locator_model_test
