// Particle systems: records written by the tools and built through their
// type row; emission (bursts, the rate accumulator, restarts, culling, the
// instance table); the particle update (life, kill-all, invisibility, speed
// limit, the attach trail); the camera-facing quads (proximity fade, sort
// depths, filler quads); the orientation frame.
#include "Game/Effects/zFXParticleSystem.h"

#include "Game/App/zGlobals.h"
#include "Game/Scene/zViewport.h"
#include "Core/x/xMemMgr.h"
#include "Core/x/xRand.h"
#include "Engine/Util/RTTID.h"
#include "Engine/World/Assets/ModelAsset.h"
#include "Platform/BigEndian.h"
#include "Platform/GX/GX.h"
#include "tests/Support/ReportCapture.h"
#include "tests/Support/ScriptedObjects.h"
#include "tools/RenderAssetWriter.h"
#include "tools/SchemaWriter.h"
#include "tools/SkinnedModelWriter.h"

#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <cstring>
#include <vector>

namespace particle_system_test {
namespace {

using FX::Particles::ParticleOut;
using FX::Particles::SystemInstance;
using FX::Particles::zFXParticleSystem;
using FX::Particles::Local::particle_instance;
using Vuva::FXParticleSystem;

// The defaults make a plane through the emitter's origin facing up that takes every hit, hands the
// full speed back and leaves the age alone. A case therefore names just what it changes: with {} a
// particle falling at -6 comes back at +6.
struct CollisionRecipe {
  bool shape = true;  // false: an entry without a shape
  u32 kind = Vuva::ParticleCollision::Plane;
  xVec3 offset{0, 0, 0}, normal{0, 1, 0};
  float radius = 0;
  // With ageRemaining set, ageFactor scales what is left of the life instead of the age. At age
  // 0.5 and factor 0.5 the remaining 0.5 becomes 0.25, so the new age is 0.75; without the flag it
  // would be 0.25.
  bool worldOffset = false, ageRemaining = false;
  // The default ageExact of -1 leaves the age to ageFactor; the value 0.25 or 5 in the tests below
  // becomes the age itself, even past the end of the life.
  float percent = 1, ageFactor = 1, ageExact = -1;
  u32 bounce = Vuva::ParticleCollision::Reflect;
  // energyLoss is the share of the speed that is kept, not the share lost: 0.5 turns -6 into 3,
  // and 1 loses nothing. directionFactor scales the part of the velocity along the surface when
  // the bounce is Refract.
  float energyLoss = 1, directionFactor = 1;
  // The uid of the system to emit at the hit, with emitPercent as the chance and emitCount as the
  // number of particles. An entry that names its own system gets no emit instance.
  u64 emit = 0;
  float emitPercent = 0;
  u32 emitCount = 0;
};

// One particle system in short form, which SystemBlob turns into a record. The tests fill it with
// designated initialisers, so those must keep to the order of the fields here.
struct Recipe {
  // For a burst, rateMax is the number of particles emitted at once and rateMin plays no part:
  // rateMax 30 beside the default rateMin of 10 gives 30.
  bool burst = false;
  // Without a burst, the rate in particles a second runs from rateMin to rateMax over a cycle of
  // that many seconds. Equal values give a steady rate.
  float rateMin = 10, rateMax = 10, cycle = 1;
  float life = 1, lifeVar = 0;
  u32 rotationType = FXParticleSystem::None;
  float rotMin = 0, rotMax = 0;
  u32 textureKind = FXParticleSystem::NoAnimation;
  u32 rows = 1, cols = 1, start = 0, end = 0;
  bool columnFirst = false;
  std::vector<float> coords = {};  // four per cell
  float maxVelocity = 0;
  float alphaMin = 1, alphaMax = 1;
  float width = 1, height = 1;
  bool proximityFade = false;
  float cullDistance = -1;
  // The mark for "the same" is -2 because -1 is already a value that cullDistance itself takes by
  // default.
  float cullDistanceTopDown = -2;  // -2: the same as cullDistance
  s32 cullPriority = 0;
  std::vector<float> turbulence = {};  // strength, rate, dimension, range
  float attachDelay = -1;              // none when negative
  std::vector<std::vector<float>> accelerations = {};  // direction, magnitude, world space (0 or 1)
  // A flat list, four floats to a wind, unlike the nested lists for accelerations, attractors and
  // vortices. Two winds are eight floats in a row.
  std::vector<float> wind = {};                          // velocity, coefficient
  u32 initialRotation = FXParticleSystem::NO_INITIAL_CHANGE;
  float sphere = 0;  // a sphere volume of that radius; a point without
  u64 reemit = 0;
  float reemitPercent = 0;
  s32 reemitCount = 0;
  u64 overrideTexture = 0;
  std::vector<CollisionRecipe> collisions = {};
  // A plain function pointer, so just a lambda without captures fits. It runs after the sphere
  // setting has been written and so has the last word on volume.type.
  void (*volume)(Tools::SchemaWriter::Node& root) = nullptr;  // writes another emission volume
  // The colour's channels at the start and the end of the life.
  std::array<float, 3> colorMin = {1, 1, 1}, colorMax = {1, 1, 1};
  std::vector<std::vector<float>> attractors = {};  // offset, strength
  // Eight floats to a vortex: the axis at 0 to 2, the offset at 3 to 5, the strength at 6 and the
  // world space flag at 7.
  std::vector<std::vector<float>> vortices = {};    // axis, offset, strength, world space (0 or 1)
  float widthEnd = -1, heightEnd = -1;              // at the end of the life; -1: as at the start
  float sizeVariance = 0;
  bool unchecked = false;  // written as it is, for the load to refuse
};

// Packs the floats as big-endian words, four bytes each, which is the byte order of the record's
// pointed-to arrays. An empty list gives an empty array.
std::vector<u8> FloatsBE(const std::vector<float>& v) {
  std::vector<u8> out(v.size() * 4);
  for (size_t i = 0; i < v.size(); ++i) Platform::StoreBE<float>(&out[4 * i], v[i]);
  return out;
}

// Writes the recipe as a record by field name through the schema. Plain values go straight into
// the root, while the optional lists become separate blocks that the root points to, written just
// when the recipe has entries for them.
std::vector<u8> SystemBlob(u64 uid, const Recipe& r) {
  Tools::SchemaWriter w(Vuva::kFXParticleSystemRecord);
  auto root = w.Root();
  TestSupport::WriteBase(root.Embed("base"), uid, Tools::TypeHash("FXParticleSystem"), 1);
  root.Set("Burst", r.burst).Set("EmitRate.Min", r.rateMin).Set("EmitRate.Max", r.rateMax);
  root.Set("EmissionLifetime", r.cycle).Set("LifetimeBase", r.life).Set("LifetimeVariance", r.lifeVar);
  // The last argument picks the array element, so this sets the y component of the axis to 1.
  root.Set("Rotation", r.initialRotation).Set("AxisDirection", 1.0f, 1);
  if (r.sphere > 0) root.Set("volume.type", Vuva::FXParticleVolume::Sphere).Set("volume.sphere.radius", r.sphere);
  root.Set("VelocityMagnitude", 1.0f).Set("ScaleMagnitude.Min", 1.0f).Set("ScaleMagnitude.Max", 1.0f);
  root.Set("RotationType_", r.rotationType).Set("RotationValue.Min", r.rotMin).Set("RotationValue.Max", r.rotMax);
  root.Set("TextureDataType", r.textureKind).Set("Rows", r.rows).Set("Columns", r.cols);
  root.Set("ColumnFirst", r.columnFirst);
  // The layout is either a coordinate list or a frame range, so one of the two is written. A list
  // without coordinates still goes through the first branch, which is how the empty list case
  // reaches set-up.
  if (r.textureKind == FXParticleSystem::UseCoordList)
    root.PointData("UVCoords", FloatsBE(r.coords));
  else
    root.Set("Cells.StartFrame", r.start).Set("Cells.EndFrame", r.end);
  root.Set("MaxVelocity", r.maxVelocity).Set("Alpha.Min", r.alphaMin).Set("Alpha.Max", r.alphaMax);
  // A negative end size copies the start, which keeps the size constant over the life. Width 1
  // with widthEnd 3 writes Min 1 and Max 3; the height works the same way.
  root.Set("SizeWidth.Min", r.width).Set("SizeWidth.Max", r.widthEnd < 0 ? r.width : r.widthEnd);
  root.Set("SizeHeight.Min", r.height).Set("SizeHeight.Max", r.heightEnd < 0 ? r.height : r.heightEnd);
  root.Set("SizeVariance", r.sizeVariance);
  root.Set("CameraProximityFade", r.proximityFade);
  // Comparing floats with == is sound here because -2 is exactly representable and is assigned,
  // not computed.
  root.Set("Culling.cullDistance", r.cullDistance)
      .Set("Culling.cullDistanceTopDown", r.cullDistanceTopDown == -2 ? r.cullDistance : r.cullDistanceTopDown);
  root.Set("Culling.cullPriority", r.cullPriority);
  root.SetU64("OverrideTexture", r.overrideTexture);
  root.SetU64("ReemitSystemID", r.reemit).Set("ReemitPercent", r.reemitPercent).Set("ReemitEmitCount", r.reemitCount);
  auto colors = root.Embed("Colors");
  for (u32 c = 0; c < 3; ++c) colors.Set("Min", r.colorMin[c], c).Set("Max", r.colorMax[c], c);
  if (!r.turbulence.empty()) {
    std::vector<u8> t = FloatsBE(r.turbulence);
    // The dimension is the third word of a turbulence row and is an integer in the record, so the
    // float that FloatsBE put at byte 8 is overwritten. This patches the first row alone, so a
    // recipe describes a single turbulence.
    Platform::StoreBE<u32>(&t[8], static_cast<u32>(r.turbulence[2]));
    root.PointData("TurbulenceSystems", t);
  }
  if (!r.accelerations.empty()) {
    TestSupport::RecordBytes a;
    // Each row is 20 bytes: three floats of direction, one of magnitude, then the world space flag
    // as one byte and three bytes of padding to reach the next word.
    for (const std::vector<float>& k : r.accelerations)
      a.F32(k[0]).F32(k[1]).F32(k[2]).F32(k[3]).U8(k[4] != 0).U8(0).U8(0).U8(0);
    root.PointData("AccelerationSystems", a);
  }
  if (!r.wind.empty()) root.PointData("WindSystems", FloatsBE(r.wind));
  if (!r.attractors.empty()) {
    TestSupport::RecordBytes a;
    for (const std::vector<float>& k : r.attractors) a.F32(k[0]).F32(k[1]).F32(k[2]).F32(k[3]);
    root.PointData("Attractors", a);
  }
  if (!r.vortices.empty()) {
    TestSupport::RecordBytes v;
    for (const std::vector<float>& k : r.vortices) {
      // Seven floats and a padded flag byte make 32 bytes a row, so every list must hold eight
      // numbers; a shorter one would be read past its end.
      for (int c = 0; c < 7; ++c) v.F32(k[static_cast<size_t>(c)]);
      v.U8(k[7] != 0).U8(0).U8(0).U8(0);
    }
    root.PointData("VortexSystems", v);
  }
  // Placed after the write of the sphere volume so that the function's volume.type replaces it.
  if (r.volume) r.volume(root);
  if (!r.collisions.empty()) {
    // The entry array is made at its full size first, and each shape then becomes a block of its
    // own behind its entry.
    std::vector<Tools::SchemaWriter::Node> entries = root.Point("CollisionSystems", static_cast<u32>(r.collisions.size()));
    for (size_t k = 0; k < r.collisions.size(); ++k) {
      const CollisionRecipe& c = r.collisions[k];
      // A skipped entry still counts in the array but its shape pointer stays unset. The loaded
      // instance then reports it among its collisions although nothing can hit it.
      if (!c.shape) continue;
      Tools::SchemaWriter::Node n = entries[k].Point("shape")[0];
      n.Set("shape", c.kind).Set("radius", c.radius).Set("worldOffset", c.worldOffset);
      // Reaches y and z by indexing from x, which needs the three floats of xVec3 to lie next to
      // each other in that order.
      for (u32 a = 0; a < 3; ++a) n.Set("offset", (&c.offset.x)[a], a).Set("normal", (&c.normal.x)[a], a);
      n.Set("ageRemaining", c.ageRemaining).Set("percent", c.percent).Set("ageFactor", c.ageFactor);
      n.Set("ageExact", c.ageExact).Set("bounce", c.bounce).Set("energyLoss", c.energyLoss);
      n.Set("directionFactor", c.directionFactor).SetU64("emitSystem", c.emit);
      n.Set("emitPercent", c.emitPercent).Set("emitCount", c.emitCount);
    }
  }
  // Zero counts as a delay, so an attach system is written for it as well; a negative value leaves
  // the block out.
  if (r.attachDelay >= 0) {
    TestSupport::RecordBytes a;
    // One row of 40 bytes with the delay at byte 8. The order and width of these writes are the
    // layout of the row, so a value cannot be moved or dropped without shifting those behind it.
    a.U64(0).F32(r.attachDelay).F32(100).F32(0).F32(1).U64(0).F32(0).U32(0);
    root.PointData("AttachSystems", a);
  }
  // A recipe meant to be refused at load must take the unchecked path, so that its out-of-range
  // values reach the record at all.
  return r.unchecked ? w.FinishUnchecked() : w.Finish();
}

// Fixture for tests that need live systems. The usual order is System for each definition, then
// Enter with their number, then Running for each instance, because batch ids and the instance
// table are used from Enter on. uids follows the order of the System calls, so uids[n] belongs to
// the n-th system.
class ParticleSystemTest : public TestSupport::ObjectWorld {
 protected:
  void SetUp() override {
    ObjectWorld::SetUp();
    // The generator's state is empty until seeded (every draw 0).
    xrand_Seed(2026);
    xParticleBatchSceneEnter();
  }
  // Takes things down in the reverse order: instances go while their scene and systems still
  // exist, then the scene, then the object world under both. A test that destroys an instance
  // itself has to remove it from the list, or it would be destroyed a second time here.
  void TearDown() override {
    for (SystemInstance* i : instances) i->Destroy();
    instances.clear();
    if (entered) FX::Particles::SceneExit();
    ObjectWorld::TearDown();
  }
  // Gives the record the next free uid, inserts it, checks that the handle received the particle
  // system's type, then activates it. The returned object is usable at once for its cells and
  // drawing; its batch comes with Enter.
  zFXParticleSystem* System(const Recipe& r) {
    const u64 uid = next++;
    World::EntityHandleBase* h = Insert(uid, Tools::TypeHash("FXParticleSystem"), SystemBlob(uid, r));
    EXPECT_EQ(h->typeID, Util::RTTID_FXParticleSystem) << "fixed through its row";
    auto* s = Activate<zFXParticleSystem>(h);
    uids.push_back(uid);
    return s;
  }
  // count is the number of systems made so far, and the instance table is sized from it. The flag
  // tells TearDown that there is a scene to leave.
  void Enter(int count) {
    FX::Particles::SceneEnter(count);
    entered = true;
  }
  // Creates an instance of the system with that uid, registers it for TearDown and starts it. Each
  // call makes a new instance, so one system can have several running.
  SystemInstance* Running(u64 uid) {
    SystemInstance* i = FX::Particles::Local::CreateSystemInstanceFrom(uid);
    EXPECT_NE(i, nullptr);
    instances.push_back(i);
    i->SetRunning(true);
    return i;
  }
  // Emission per frame of one instance (no culling check).
  std::vector<int> Frames(zFXParticleSystem* s, SystemInstance* i, int frames) {
    std::vector<int> out;
    for (int f = 0; f < frames; ++f) {
      // The emission of a frame is the growth of the batch's used count. That holds while no
      // particle is removed in between, so the tests calling this use a life of 10 s and run just
      // the instance's update.
      const int before = xParticleBatchUnitsUsed(s->mBatchSysID);
      i->Update(1.0f / 60, false);
      out.push_back(xParticleBatchUnitsUsed(s->mBatchSysID) - before);
    }
    return out;
  }
  u64 next = 0x7000;
  std::vector<u64> uids;
  std::vector<SystemInstance*> instances;
  bool entered = false;
};

// --- Records and set-up -----------------------------------------------------------------------

// A cell grid is made whole at set-up, a cell each: a grid of more than 64
// rows or columns is refused at load, with a report naming the record and
// the field, and makes no system.
TEST_F(ParticleSystemTest, ACellGridOfMoreThanSixtyFourRowsOrColumnsIsRefusedAtLoad) {
  // Both limits are probed on each side: 64 passes and 65 does not. For the last case rows times
  // columns is 2 to the power 32, which is 0 in 32 bits, so a check of the product alone could let
  // it through; the row count is the field reported.
  const struct {
    const char* what;
    u32 rows, cols;
    const char* field;  // null: loads
  } cases[] = {
      {"64 by 64", 64, 64, nullptr},
      {"65 rows", 65, 1, "FXParticleSystem.Rows"},
      {"65 columns", 1, 65, "FXParticleSystem.Columns"},
      {"a grid past memory", 0x10000, 0x10000, "FXParticleSystem.Rows"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    const u64 uid = next++;
    // A new capture for each case, so that a report from the case before cannot satisfy this one.
    TestSupport::ReportCapture reports;
    World::EntityHandleBase* h =
        Insert(uid, Tools::TypeHash("FXParticleSystem"),
               SystemBlob(uid, {.textureKind = FXParticleSystem::FullTexture, .rows = c.rows, .cols = c.cols,
                                .unchecked = true}));
    // A refused record still yields a handle. The refusal shows in its type id of 0, checked
    // further down.
    ASSERT_NE(h, nullptr);
    if (!c.field) {
      auto* s = Activate<zFXParticleSystem>(h);
      ASSERT_NE(s, nullptr);
      EXPECT_EQ(s->mUVAnimCount, 64u * 64u);
      continue;
    }
    EXPECT_EQ(h->typeID, 0u) << "refused";
    EXPECT_TRUE(reports.Has("FXParticleSystem refused")) << reports.text();
    EXPECT_TRUE(reports.Has(c.field)) << reports.text();
  }
}

// A texture layout and what set-up should make of it: the number of cells and the rectangle of the
// first.
struct CellCase {
  const char* what;
  Recipe r;
  u32 cells;
  float u0, v0, u1, v1;  // the first cell
};

// A cell is 1/columns wide and 1/rows high. In a 4 x 4 grid frame 4 is row 1, column 0 (u 0 to
// 0.25, v 0.25 to 0.5), and with columnFirst it is column 1, row 0. The end frame is included, so
// 4 to 7 is four cells. A layout that yields no cell falls back to one covering the whole texture,
// so there is always a cell to draw with.
TEST_F(ParticleSystemTest, TextureLayoutsGiveTheirCellsAndAnEmptyLayoutTheWholeTexture) {
  // Without a creation callback in the type row no record could become a system, and every case
  // below would fail for that reason.
  EXPECT_NE(Util::g_rttidDataTable[Util::RTTID_FXParticleSystem].createCB, nullptr);
  const CellCase cases[] = {
      {"grid 2 x 4", {.textureKind = FXParticleSystem::FullTexture, .rows = 2, .cols = 4}, 8, 0, 0, 0.25f, 0.5f},
      {"cells 4..7 of 4 x 4", {.textureKind = FXParticleSystem::UseCells, .rows = 4, .cols = 4, .start = 4, .end = 7},
       4, 0, 0.25f, 0.25f, 0.5f},
      {"cells 4..7 down the columns",
       {.textureKind = FXParticleSystem::UseCells, .rows = 4, .cols = 4, .start = 4, .end = 7, .columnFirst = true},
       4, 0.25f, 0, 0.5f, 0.25f},
      {"coordinate list",
       {.textureKind = FXParticleSystem::UseCoordList, .coords = {0.5f, 0.5f, 1, 1, 0, 0, 0.5f, 0.5f}},
       2, 0.5f, 0.5f, 1, 1},
      {"no animation", {.textureKind = FXParticleSystem::NoAnimation, .rows = 3, .cols = 3}, 1, 0, 0, 1, 1},
      {"no rows", {.textureKind = FXParticleSystem::FullTexture, .rows = 0, .cols = 4}, 1, 0, 0, 1, 1},
      {"end before start", {.textureKind = FXParticleSystem::UseCells, .rows = 4, .cols = 4, .start = 5, .end = 2},
       1, 0, 0, 1, 1},
      {"empty list", {.textureKind = FXParticleSystem::UseCoordList}, 1, 0, 0, 1, 1},
  };
  for (const CellCase& k : cases) {
    const zFXParticleSystem* s = System(k.r);
    ASSERT_NE(s, nullptr) << k.what;
    ASSERT_EQ(s->mUVAnimCount, k.cells) << k.what;
    // Checking the first cell is enough to tell the two frame orders apart, since frame 4 lands in
    // a different place in each.
    const xParticleAlphaMaskTex& c = s->mUVAnimList2[0];
    EXPECT_FLOAT_EQ(c.minU, k.u0) << k.what;
    EXPECT_FLOAT_EQ(c.minV, k.v0) << k.what;
    EXPECT_FLOAT_EQ(c.maxU, k.u1) << k.what;
    EXPECT_FLOAT_EQ(c.maxV, k.v1) << k.what;
  }
}

// These values are read after Enter, when the systems have their batches and the shared turbulence
// field exists.
TEST_F(ParticleSystemTest, BatchSetupSamplesCurvesAndLimitsTurbulence) {
  // A turn of 360 degrees is 4 quarter turns, the unit of the curve. With sample i at i/n of the
  // way, the last sample stays a little below 4, hence the range from 3.8 to 4 instead of one
  // value.
  zFXParticleSystem* spin = System({.rotationType = FXParticleSystem::ByValue, .rotMin = 0, .rotMax = 360});
  // Set-up limits the dimension from 8 to 5, cuts the rate 3.7 down to 3 and stores the range 4 as
  // its inverse, 0.25.
  zFXParticleSystem* big = System({.turbulence = {2, 3.7f, 8, 4}});
  // A range of 0 has no finite inverse, so this system must end up without a turbulence object.
  zFXParticleSystem* off = System({.turbulence = {2, 3, 4, 0}});
  Enter(3);
  EXPECT_GE(spin->mBatchSysID, 0);
  ASSERT_GT(spin->mRotationCurve.Count(), 1);
  EXPECT_FLOAT_EQ(spin->mRotationCurve.GetValue(0), 0.0f);
  const float last = spin->mRotationCurve.GetValue(spin->mRotationCurve.Count() - 1);
  EXPECT_GT(last, 3.8f) << "degrees became quarter turns";
  EXPECT_LE(last, 4.0f);
  ASSERT_NE(big->mTurbulence, nullptr);
  EXPECT_EQ(big->mTurbulence->mDim, 5u);
  EXPECT_EQ(big->mTurbulence->mUpdateRate, 3u);
  EXPECT_FLOAT_EQ(big->mTurbulence->mInvRange, 0.25f);
  EXPECT_EQ(off->mTurbulence, nullptr) << "a range of 0 turns turbulence off";
  ASSERT_NE(FX::Particles::TurbulenceField(), nullptr);
  // The first 250 vectors of the shared field must keep every component within -1 to 1. Written as
  // <= inside ASSERT_TRUE, the test also fails for a NaN.
  for (int i = 0; i < 250; ++i) {
    const xVec3 v = FX::Particles::TurbulenceField()[i];
    ASSERT_TRUE(std::fabs(v.x) <= 1 && std::fabs(v.y) <= 1 && std::fabs(v.z) <= 1) << i;
  }
}

// --- Emission ---------------------------------------------------------------------------------

TEST_F(ParticleSystemTest, ABurstEmitsItsCountOnceUntilRestarted) {
  zFXParticleSystem* s = System({.burst = true, .rateMax = 30, .life = 10});
  Enter(1);
  SystemInstance* i = Running(uids[0]);
  EXPECT_EQ(Frames(s, i, 5), (std::vector<int>{30, 0, 0, 0, 0}));
  // Having sent its burst, the instance stops emitting, while its 30 particles stay counted as
  // alive.
  EXPECT_FALSE(i->mIsEmitting);
  EXPECT_EQ(i->Data()->mParticlesAlive, 30);
  // Starting an instance that was not stopped first counts as a restart and arms the burst again.
  i->SetRunning(true);
  EXPECT_EQ(Frames(s, i, 2), (std::vector<int>{30, 0}));
}

// At 10 a second each frame of 1/60 s adds 1/6 to the accumulator, and a particle leaves when it
// reaches 1. Starting at 1, it emits in frame 0 and then about every sixth frame; rounding of the
// sums may shift one by a frame, hence the tolerance of 1.
TEST_F(ParticleSystemTest, ARateEmitsAtOnceThenEverySixthFrame) {
  zFXParticleSystem* s = System({.rateMin = 10, .rateMax = 10, .life = 10});
  Enter(1);
  SystemInstance* i = Running(uids[0]);
  const std::vector<int> got = Frames(s, i, 30);
  std::vector<int> at;
  for (int f = 0; f < 30; ++f)
    if (got[f]) at.push_back(f);
  // Thirty frames at one particle in six are five emissions, around frames 0, 6, 12, 18 and 24.
  ASSERT_GE(at.size(), 5u);
  EXPECT_EQ(at[0], 0) << "the accumulator starts at 1";
  for (size_t k = 1; k < at.size(); ++k) EXPECT_NEAR(at[k] - at[k - 1], 6, 1) << k;
  for (int n : got) EXPECT_LE(n, 1);
}

// A rate rising from 0 to 600 a second over a one-second cycle: stopped half
// way through and started again, the instance begins a new cycle (the rate
// from its start, the first particle at once) and emits as it first did.
TEST_F(ParticleSystemTest, ARestartedRateBeginsANewEmissionCycle) {
  zFXParticleSystem* s = System({.rateMin = 0, .rateMax = 600, .cycle = 1, .life = 10});
  Enter(1);
  SystemInstance* i = Running(uids[0]);
  // Thirty frames are half a second, so the restart comes in the middle of the cycle, where the
  // rate has climbed to about 300 a second. Carrying on from there would give a clearly different
  // sequence.
  const std::vector<int> first = Frames(s, i, 30);
  ASSERT_EQ(first[0], 1) << "the accumulator starts at 1";
  ASSERT_EQ(first[1], 0) << "the rate starts at 0";
  EXPECT_NEAR(i->mRateLifeTime, 0.5f, 1e-4f);
  i->SetRunning(false);
  EXPECT_EQ(Frames(s, i, 3), (std::vector<int>{0, 0, 0})) << "stopped";
  i->SetRunning(true);
  // The position is already back at 0 when SetRunning returns, before any update.
  EXPECT_EQ(i->mRateLifeTime, 0.0f);
  // Comparing the whole sequence also covers the accumulator: a fraction left over from the first
  // run would shift the frames in which particles appear.
  EXPECT_EQ(Frames(s, i, 30), first);
}

// With a cycle of one second, ten frames would move the position to about 0.17. With a cycle of 0
// it has to stay exactly 0, and the comparison would fail for an infinity or a NaN from dividing
// by the length.
TEST_F(ParticleSystemTest, AZeroEmissionCycleKeepsTheCyclePositionAtZero) {
  System({.rateMin = 10, .rateMax = 10, .cycle = 0});
  Enter(1);
  SystemInstance* i = Running(uids[0]);
  for (int f = 0; f < 10; ++f) i->Update(1.0f / 60, false);
  EXPECT_EQ(i->mRateLifeTime, 0.0f);
}

TEST_F(ParticleSystemTest, TheInstanceTableHoldsTheSceneCountPlus1024) {
  System({});
  Enter(1);
  ASSERT_EQ(FX::Particles::MaxSystems(), 1025);
  // One system in the scene plus 1024 gives 1025 usable slots. Index 0 means "no slot", so every
  // instance made here must have another index.
  for (int k = 0; k < 1025; ++k) {
    SystemInstance* i = FX::Particles::Local::CreateSystemInstanceFrom(uids[0]);
    ASSERT_NE(i->mPoolIdx, 0) << k;
    instances.push_back(i);
  }
  // Past the limit an instance is still created, not refused, but it carries index 0 and cannot be
  // started.
  SystemInstance* extra = FX::Particles::Local::CreateSystemInstanceFrom(uids[0]);
  instances.push_back(extra);
  EXPECT_EQ(extra->mPoolIdx, 0);
  extra->SetRunning(true);
  EXPECT_FALSE(extra->mIsRunning) << "without a slot it never runs";
  // Destroyed and dropped from the list together, so that TearDown does not destroy it again. The
  // table stays full, since this instance held no slot.
  instances.back()->Destroy();
  instances.pop_back();
  // A slot given back is taken again.
  const s32 freed = instances[7]->mPoolIdx;
  instances[7]->Destroy();
  instances.erase(instances.begin() + 7);
  SystemInstance* again = FX::Particles::Local::CreateSystemInstanceFrom(uids[0]);
  instances.push_back(again);
  // With every other slot taken, the one just given back is the single choice, which makes the
  // exact index predictable.
  EXPECT_EQ(again->mPoolIdx, freed);
}

TEST_F(ParticleSystemTest, OutOfCullRangeARateSystemEmitsNothingButItsParticlesLive) {
  zFXParticleSystem* s = System({.rateMin = 60, .rateMax = 60, .life = 10, .cullDistance = 5, .cullPriority = 1});
  Enter(1);
  SystemInstance* i = Running(uids[0]);
  EXPECT_FLOAT_EQ(i->mUseCulling.cullDistance, 5.0f);
  // The first update passes false and so skips the culling check, to have living particles before
  // the camera comes into play.
  i->Update(1.0f / 60, false);
  const int alive = xParticleBatchUnitsUsed(s->mBatchSysID);
  ASSERT_GT(alive, 0);
  // No active camera anywhere near: nothing more is emitted.
  for (int f = 0; f < 10; ++f) FX::Particles::Update(1.0f / 60);
  EXPECT_EQ(xParticleBatchUnitsUsed(s->mBatchSysID), alive);
  // Culling suppresses the emission without changing the instance's state, so no restart is needed
  // once a camera is near again.
  EXPECT_TRUE(i->mIsRunning && i->mIsEmitting);
  // A lower priority does not replace the culling.
  i->SetCulling({.cullDistance = 100, .cullDistanceTopDown = 100, .cullPriority = 0, .pad = {}});
  // The running culling has priority 1, so the offer with priority 0 is ignored and its distance
  // 100 does not arrive.
  EXPECT_FLOAT_EQ(i->mUseCulling.cullDistance, 5.0f);
}

// The camera state sets the cull distance: the top-down distance while the
// game camera looks down, twice the distance while a fly-through runs, none
// at all while a cinematic plays.
TEST_F(ParticleSystemTest, TheCameraStateChoosesTheCullDistance) {
  struct Case {
    const char* what;
    bool topDown, flyThrough, cinematic;
    bool emits;
  };
  // The emitter stands at the origin and the camera 15 away. 15 is beyond 10 and emits nothing; it
  // is within the top-down distance of 20 and within the doubled 2 x 10 = 20, and the cinematic
  // applies no distance.
  const Case cases[] = {
      {"the game camera 15 away, cull distance 10", false, false, false, false},
      {"top-down: its distance 20 holds", true, false, false, true},
      {"a fly-through doubles 10", false, true, false, true},
      {"a cinematic culls nothing", false, false, true, true},
  };
  zFXParticleSystem* s = System({.rateMin = 60, .rateMax = 60, .life = 10, .cullDistance = 10,
                                 .cullDistanceTopDown = 20, .cullPriority = 1});
  Enter(1);
  SystemInstance* i = Running(uids[0]);
  zViewport& vp = zViewportNS::viewports[0];
  Math::Matrix43 cam;
  cam.MakeIdentity();
  cam.SetPos(Math::Vector3(0, 0, -15));
  vp.viewport3D.SetCameraMatrix(cam);
  // The viewport has to be active for its camera to count; without an active camera nothing would
  // be emitted in the first three cases.
  vp.SetActive(true);
  int stand = 0;  // only compared with null
  for (const Case& k : cases) {
    // Each case writes all three globals, so no state carries over from the case before.
    globals.isCameraTopDown = k.topDown;
    globals.runningCameraFly = k.flyThrough ? reinterpret_cast<zCameraFly*>(&stand) : nullptr;
    globals.runningCinematic = k.cinematic ? reinterpret_cast<zCinematic*>(&stand) : nullptr;
    const int before = xParticleBatchUnitsUsed(s->mBatchSysID);
    // Passing true turns the culling check on. At 60 a second one update is enough to emit a
    // particle, so a single step decides the case.
    i->Update(1.0f / 60, true);
    EXPECT_EQ(xParticleBatchUnitsUsed(s->mBatchSysID) > before, k.emits) << k.what;
  }
  // The globals and the viewport outlive the fixture, so they are put back for the tests that
  // follow.
  globals.isCameraTopDown = false;
  globals.runningCameraFly = nullptr;
  globals.runningCinematic = nullptr;
  vp.SetActive(false);
}

// The particle just emitted: the slot before the next one the block gives.
particle_instance* LastEmitted(const zFXParticleSystem* s) {
  // Finding the slot takes one unit from the batch, so used counts must be read before this call.
  // It works just after an emission and while both slots lie in the same block; a second call in a
  // row would return the slot claimed by the first, which nobody filled. Null means that the batch
  // gave no slot.
  void* at = nullptr;
  if (xParticleBatchEmit(s->mBatchSysID, 1, &at) != 1) return nullptr;
  return static_cast<particle_instance*>(at) - 1;
}

TEST_F(ParticleSystemTest, ALifetimeOfZeroOrLessStartsDeadAndAZeroBaseNeverAges) {
  struct Case {
    const char* what;
    float base, scale;
    float age, ageRate;
  };
  // ageRate is the share of the life that passes in a second, 1 / life, so 2 s give 0.5. A life of
  // 1 scaled by -1 starts at age 1, the end, with rate 0. A base of 0 keeps both at 0 instead of
  // dividing by it.
  const Case cases[] = {
      {"two seconds", 2, 1, 0, 0.5f},
      {"scaled to a negative life", 1, -1, 1, 0},
      {"base 0: never ages", 0, 1, 0, 0},
  };
  for (const Case& k : cases) System({.life = k.base});
  Enter(3);
  for (size_t n = 0; n < std::size(cases); ++n) {
    const Case& k = cases[n];
    SystemInstance* i = Running(uids[n]);
    // Set before the first update, because age and rate are worked out when the particle is
    // emitted.
    i->mLifeTimeScale = k.scale;
    i->Update(1.0f / 60, false);
    const particle_instance* p = LastEmitted(i->mSystem);
    ASSERT_NE(p, nullptr) << k.what;
    EXPECT_EQ(p->age, k.age) << k.what;
    EXPECT_FLOAT_EQ(p->ageRate, k.ageRate) << k.what;
    EXPECT_EQ(p->poolIdx, static_cast<u32>(i->mPoolIdx)) << k.what;
    EXPECT_EQ(p->rot, 0.0f) << k.what << ": no initial rotation";
  }
}



// Line, skeleton and model volumes as the tools write them: a line's
// particles lie on its segment or in its cylinder; a skeleton's and a
// model's settings arrive, the model's instance record with its pointer
// fixed.
TEST_F(ParticleSystemTest, LineSkeletonAndModelVolumesAreWrittenAndLoaded) {
  using Vuva::FXParticleVolume;
  // The particles are read by stepping back from the last one, so the whole burst must lie in one
  // block of adjacent records.
  constexpr int kBurst = 12;  // within one batch block
  zFXParticleSystem* segment = System({.burst = true, .rateMax = kBurst, .life = 10, .volume = [](auto& root) {
    root.Set("volume.type", FXParticleVolume::Line).Set("volume.line.length", 2.0f);
  }});
  // A cylinder is a line with a radius in x and y. It shares the length of 2 along z with the
  // segment, so both go through the same checks below.
  zFXParticleSystem* cylinder = System({.burst = true, .rateMax = kBurst, .life = 10, .volume = [](auto& root) {
    root.Set("volume.type", FXParticleVolume::Line).Set("volume.line.cylindrical", 1);
    root.Set("volume.line.xRadius", 0.5f).Set("volume.line.yRadius", 0.5f).Set("volume.line.length", 2.0f);
  }});
  const zFXParticleSystem* skeleton = System({.volume = [](auto& root) {
    root.Set("volume.type", FXParticleVolume::Skeleton).Set("volume.skeleton.VertexEmit", 1);
  }});
  const zFXParticleSystem* model = System({.volume = [](auto& root) {
    root.Set("volume.type", FXParticleVolume::Model).Set("volume.model.VertexEmit", 1);
    // The model instance is a record nested in the volume with a pointer of its own, so it tests
    // that a pointer inside an embedded record is resolved as well.
    auto instance = root.Embed("volume.model.ModelInstances");
    instance.SetU64("modelPrototypeID", 0xABC);
    // One row of two 64-bit values, 16 bytes; the second is the uid looked for after loading.
    TestSupport::RecordBytes customizer;
    customizer.U64(7).U64(0xDEF);
    instance.PointData("renderCustomizers", customizer);
  }});
  ASSERT_TRUE(segment && cylinder && skeleton && model);
  EXPECT_EQ(skeleton->mAsset->volume.skeleton.VertexEmit, 1);
  const FXParticleVolume& v = model->mAsset->volume;
  EXPECT_EQ(v.model.VertexEmit, 1);
  EXPECT_EQ(static_cast<u64>(v.model.ModelInstances.modelPrototypeID), 0xABCu);
  ASSERT_EQ(static_cast<u32>(v.model.ModelInstances.renderCustomizerCount), 1u);
  const World::PackCustomizerInfo* c = v.model.ModelInstances.renderCustomizers.Get();
  ASSERT_NE(c, nullptr);
  EXPECT_EQ(static_cast<u64>(c->customizerUID), 0xDEFu) << "the pointer fixed into the record's blob";

  Enter(4);
  struct Line {
    const char* what;
    zFXParticleSystem* s;
    float radius;
  };
  for (const Line& k : {Line{"a segment", segment, 0.0f}, Line{"a cylinder", cylinder, 0.5f}}) {
    SCOPED_TRACE(k.what);
    // Started by the record's own id, since the loop picks two of the four systems.
    SystemInstance* i = Running(k.s->mAsset->base.id);
    i->Update(1.0f / 60, false);
    const particle_instance* last = LastEmitted(k.s);
    ASSERT_NE(last, nullptr);
    // The limits start at the opposite ends of the segment, so that the first particle pulls both
    // in. A particle outside 0 to 2 would still show, because it moves the limit past the end.
    float zMin = 2, zMax = 0, rMax = 0;
    for (const particle_instance* p = last - (kBurst - 1); p <= last; ++p) {
      zMin = std::min(zMin, p->loc.z);
      zMax = std::max(zMax, p->loc.z);
      rMax = std::max(rMax, std::hypot(p->loc.x, p->loc.y));
    }
    EXPECT_GE(zMin, 0.0f);
    EXPECT_LE(zMax, 2.0f);
    EXPECT_GT(zMax - zMin, 1.0f) << "spread along the length";
    // A segment has radius 0, so its particles must sit on the axis up to rounding; in the
    // cylinder they may lie up to 0.5 from it.
    EXPECT_LE(rMax, k.radius + 1e-5f);
    if (k.radius > 0) {
      EXPECT_GT(rMax, 0.1f) << "spread across";
    }
  }
}

TEST_F(ParticleSystemTest, ResetForgetsTheAttachTrail) {
  zFXParticleSystem* s = System({.attachDelay = 0.1f});
  Enter(1);
  SystemInstance* i = Running(uids[0]);
  for (int f = 0; f < 3; ++f) i->Update(1.0f / 60, false);
  ASSERT_TRUE(i->mAttachSystem->mInitialized);
  // Three updates leave two places in the queue, so there is something for the event to clear.
  ASSERT_EQ(i->mAttachSystem->mQueue.size, 2u);
  s->HandleEvent(0xA8B93047u);
  EXPECT_FALSE(i->mAttachSystem->mInitialized);
  EXPECT_EQ(i->mAttachSystem->mQueue.size, 0u);
  s->HandleEvent(0x389E01C0u);
  EXPECT_GE(s->mBatchSysID, 0) << "the description replaced in place";
  // The pointer is read again through the instance after the event and not kept in a local, since
  // the event replaces the description and may replace the attach system with it.
  ASSERT_NE(i->mAttachSystem, nullptr);
  EXPECT_EQ(i->mAttachSystem->mQueue.size, 0u);
}

// --- The particle update ---------------------------------------------------------------------

class ParticleUpdateTest : public ParticleSystemTest {
 protected:
  // Runs the update over block; returns the survivors.
  int Step(zFXParticleSystem* s, std::vector<particle_instance>& block, int& visible, float dt = 1.0f / 60) {
    // Allots 44 zeroed bytes a particle, more than the 36 that Out reads for each.
    out.assign(block.size() * 44, 0);
    // The bounds start inside out, so the first drawn particle sets both ends. If nothing is drawn
    // they stay like this.
    bmin = {1e9f, 1e9f, 1e9f};
    bmax = {-1e9f, -1e9f, -1e9f};
    // The update packs the survivors to the front of the block, writes the drawn ones to out,
    // reports their number through visible and returns how many live. The block is then cut to
    // that length, so a later Step goes on from the result.
    const int left = zFXParticleSystem::UpdateParticles(visible, out.data(), static_cast<int>(block.size()), 0,
                                                        reinterpret_cast<u8*>(block.data()), s, bmin, bmax, dt);
    block.resize(static_cast<size_t>(left));
    return left;
  }
  // k counts drawn particles, not slots of the block, so it must be below visible. Entries are 36
  // bytes apart and are copied out, which avoids reading through a cast pointer.
  ParticleOut Out(int k) const {
    ParticleOut o{};
    std::memcpy(&o, out.data() + 36 * k, 36);
    return o;
  }
  // A particle at rest at (x, 0, 0) with age 0. The default ageRate of 0 means that it does not
  // age, so a test sees just the effect it sets up. pool must be the index of the instance whose
  // data the update is to use.
  static particle_instance Particle(u32 pool, float x, float ageRate = 0.0f) {
    particle_instance p{};
    p.loc = {x, 0, 0};
    p.ageRate = ageRate;
    p.poolIdx = pool;
    return p;
  }
  std::vector<u8> out;
  xVec3 bmin, bmax;
};

TEST_F(ParticleUpdateTest, AParticleIsDrawnOnceAtAgeOneAndRemovedNextUpdate) {
  zFXParticleSystem* s = System({.life = 2});
  Enter(1);
  // A life of 2 s ages at 0.5 a second, 1/120 a frame, so age 1 comes after about 120 frames. The
  // limit of 200 in the loop keeps a particle that fails to age from hanging the test.
  std::vector<particle_instance> block{Particle(0, 0, 0.5f)};
  int visible = 0, frames = 0;
  while (block[0].age < 1.0f && frames < 200) {
    Step(s, block, visible);
    ++frames;
  }
  EXPECT_NEAR(frames, 120, 1) << "2 s at 60 frames";
  EXPECT_EQ(visible, 1) << "drawn at age 1";
  // Age 1 is drawn once because the check for the end of life sees it on the following update.
  EXPECT_EQ(Step(s, block, visible), 0);
  EXPECT_EQ(visible, 0);
}

TEST_F(ParticleUpdateTest, ParticlesThatNeverAgeLiveUntilTheirEmitterStops) {
  zFXParticleSystem* s = System({.life = 0});
  Enter(1);
  SystemInstance* i = Running(uids[0]);
  i->Update(1.0f / 60, false);
  std::vector<particle_instance> block{Particle(static_cast<u32>(i->mPoolIdx), 0), Particle(static_cast<u32>(i->mPoolIdx), 1)};
  int visible = 0;
  // 600 frames are 10 s, far longer than a normal life in these tests, and both particles must be
  // there after each one.
  for (int f = 0; f < 600; ++f) ASSERT_EQ(Step(s, block, visible), 2) << f;
  EXPECT_EQ(block[0].age, 0.0f);
  // Nothing would end particles that do not age, so stopping the emitter has to mark them for
  // removal. The flag is set at once, but they go with the next update.
  i->SetRunning(false);
  EXPECT_TRUE(i->Data()->mKillAll) << "stopping kills";
  EXPECT_EQ(Step(s, block, visible), 0);
}

TEST_F(ParticleUpdateTest, ADyingParticleReemitsAnotherSystemWhereItDies) {
  // Made first so that its uid is known when the source recipes name it.
  zFXParticleSystem* target = System({.life = 10});
  const u64 targetUid = uids[0];
  struct Case {
    const char* what;
    float percent;
    int emitted;
  };
  const Case cases[] = {{"always", 1.0f, 3}, {"never", 0.0f, 0}};
  std::vector<zFXParticleSystem*> sources;
  for (const Case& k : cases)
    sources.push_back(System({.life = 1, .reemit = targetUid, .reemitPercent = k.percent, .reemitCount = 3}));
  Enter(3);
  for (size_t n = 0; n < std::size(cases); ++n) {
    const Case& k = cases[n];
    ASSERT_NE(sources[n]->mReemitInstance, nullptr) << k.what;
    EXPECT_EQ(sources[n]->mReemitInstance->mSystem, target) << k.what;
    const int before = xParticleBatchUnitsUsed(target->mBatchSysID);
    std::vector<particle_instance> block{Particle(0, 7)};
    // Age 1 makes the next update remove the particle, and its death triggers the other system's
    // emission.
    block[0].age = 1.0f;
    block[0].dir = {0, 0, 2};
    int visible = 0;
    EXPECT_EQ(Step(sources[n], block, visible), 0) << k.what;
    // The target's batch is shared by both sources, so the emission is the difference from before.
    // The alive count belongs to the source's own re-emit instance and can be compared directly.
    EXPECT_EQ(xParticleBatchUnitsUsed(target->mBatchSysID) - before, k.emitted) << k.what;
    EXPECT_EQ(sources[n]->mReemitInstance->Data()->mParticlesAlive, k.emitted) << k.what;
    if (k.emitted) {
      const particle_instance* p = LastEmitted(target);
      ASSERT_NE(p, nullptr);
      EXPECT_FLOAT_EQ(p->loc.x, 7.0f) << "where the particle died";
      // The new particles carry the pool index of the source's re-emit instance, which ties them
      // to its data and not to that of another instance of the target.
      EXPECT_EQ(p->poolIdx, static_cast<u32>(sources[n]->mReemitInstance->mPoolIdx));
    }
  }
}

TEST_F(ParticleUpdateTest, KillAllRemovesOneInstanceAndKeepsTheOthersOrder) {
  zFXParticleSystem* s = System({.life = 10});
  Enter(1);
  SystemInstance* a = Running(uids[0]);
  SystemInstance* b = Running(uids[0]);
  const u32 pa = static_cast<u32>(a->mPoolIdx), pb = static_cast<u32>(b->mPoolIdx);
  std::vector<particle_instance> block{Particle(pa, 0), Particle(pb, 1), Particle(pa, 2), Particle(pb, 3),
                                       Particle(pb, 4), Particle(pa, 5), Particle(pa, 6)};
  // The block was not emitted, so the counts are set by hand to match it. Removal takes one off
  // per particle, and a must end at 0 while b keeps its 3.
  a->Data()->mParticlesAlive = 4;
  b->Data()->mParticlesAlive = 3;
  a->KillAll();
  int visible = 0;
  ASSERT_EQ(Step(s, block, visible), 3);
  std::vector<float> xs;
  for (const particle_instance& p : block) xs.push_back(p.loc.x);
  // A removed slot is refilled from the end and checked again. Slot 0 takes 6, then 5, both of a,
  // then 4, which stays. Slot 1 keeps 1. Slot 2 drops particle 2 and takes 3, now the last. The
  // result is 4, 1, 3.
  EXPECT_EQ(xs, (std::vector<float>{4, 1, 3})) << "the survivors as the packing moved them";
  EXPECT_EQ(a->Data()->mParticlesAlive, 0);
  EXPECT_EQ(b->Data()->mParticlesAlive, 3);
}

TEST_F(ParticleUpdateTest, InvisibleParticlesAreNotDrawnButKeepAging) {
  // Alpha rises from 0: a particle at the start of its life is invisible.
  zFXParticleSystem* s = System({.life = 1, .alphaMin = 0, .alphaMax = 1});
  Enter(1);
  std::vector<particle_instance> block{Particle(0, 0, 1.0f), Particle(0, 1, 1.0f)};
  block[1].age = 0.5f;
  int visible = 0;
  // The step of 0.001 s keeps the first particle in the alpha curve's first sample, which is 0,
  // while the second at age 0.5 is well visible. Both live, but just one is drawn.
  ASSERT_EQ(Step(s, block, visible, 0.001f), 2);
  EXPECT_EQ(visible, 1);
  EXPECT_FLOAT_EQ(Out(0).loc.x, 1.0f) << "the visible one first";
  EXPECT_FLOAT_EQ(block[1].loc.x, 0.0f) << "the invisible one moved behind it";
  EXPECT_FLOAT_EQ(block[1].age, 0.001f) << "still aging";
}

TEST_F(ParticleUpdateTest, WorldAndLocalAccelerationAndWindPushTheVelocity) {
  // World: (0, -2, 0) normalised times 10; local: (3, 0, 0) normalised times 5.
  zFXParticleSystem* s = System({.life = 10, .accelerations = {{0, -2, 0, 10, 1}, {3, 0, 0, 5, 0}}});
  zFXParticleSystem* windy = System({.life = 10, .wind = {4, 0, 0, 1, 2, 0, 0, 3}});
  Enter(2);
  // World acceleration is summed up once in the system. The local one is kept in the instance,
  // because it turns with that instance's emitter.
  EXPECT_FLOAT_EQ(s->mWorldAccelMagnitude, 10.0f);
  EXPECT_FLOAT_EQ(s->mWorldAccelDir.y, -1.0f);
  EXPECT_FLOAT_EQ(windy->mWindDir.x, 6.0f) << "the winds' sum";
  EXPECT_FLOAT_EQ(windy->mWindCoeff, 2.0f) << "their mean coefficient";
  SystemInstance* i = Running(uids[0]);
  EXPECT_FLOAT_EQ(i->mLocalAccelMagnitude, 5.0f);
  // The instance updates before the particles so that the emitter's orientation for this frame is
  // known when the local acceleration is applied.
  i->Update(0.1f, false);
  std::vector<particle_instance> block{Particle(static_cast<u32>(i->mPoolIdx), 0)};
  int visible = 0;
  Step(s, block, visible, 0.1f);
  // In 0.1 s, 5 adds 0.5 along x and 10 adds -1 along y. The place then moves by the new velocity,
  // -1 x 0.1 = -0.1, which shows that velocity is updated before position.
  EXPECT_NEAR(block[0].dir.x, 0.5f, 1e-6f) << "local, turned by the emitter";
  EXPECT_NEAR(block[0].dir.y, -1.0f, 1e-6f) << "world";
  EXPECT_NEAR(block[0].loc.y, -0.1f, 1e-6f);

  std::vector<particle_instance> blown{Particle(0, 0)};
  Step(windy, blown, visible, 0.1f);
  // The winds 4 and 2 add to 6 and the coefficients 1 and 3 average to 2. In 0.1 s the velocity
  // moves 2 x 0.1 = 0.2 of the way from 0 to 6, which is 1.2.
  EXPECT_NEAR(blown[0].dir.x, 6.0f * 0.2f, 1e-6f) << "a fifth of the way to the wind";
}

TEST_F(ParticleUpdateTest, TheSpeedLimitCapsBeforeTheSpeedCurve) {
  zFXParticleSystem* s = System({.life = 10, .maxVelocity = 2});
  Enter(1);
  std::vector<particle_instance> block{Particle(0, 0)};
  block[0].dir = {5, 0, 0};
  int visible = 0;
  Step(s, block, visible, 0.5f);
  // The stored velocity itself is cut from 5 to 2, and the move uses the cut value: 2 x 0.5 s = 1.
  // Moving before the limit would give 2.5.
  EXPECT_FLOAT_EQ(block[0].dir.x, 2.0f);
  EXPECT_FLOAT_EQ(block[0].loc.x, 1.0f);
}

// Attractors pull and vortices turn by their frame strength (the record's
// strength times the frame time), from their place beside the emitter; a
// vortex's axis turns with the emitter unless it lies in the world.
TEST_F(ParticleUpdateTest, AttractorsPullAndVorticesTurnByTheirFrameStrength) {
  struct Case {
    const char* what;
    Recipe r;
    float x;     // the particle's place along x
    xVec3 dir;   // its velocity after one update
  };
  constexpr float kDt = 0.1f;
  // The pull is full up to distance 1 and falls with the square beyond. Strength 3 in 0.1 s gives
  // 0.3; at distance 2 it is 0.3 / 4 = 0.075. Between two attractors at 11 and 13 a particle at 12
  // feels -0.3 and +0.1. A vortex pushes along axis x offset: -y with +x gives +z. The axis (0, 0,
  // 2) shows that its length does not matter.
  const Case cases[] = {
      // The emitter stands at (10, 0, 0): the attractor at (11, 0, 0).
      {"an attractor within 1: the full pull", {.attractors = {{1, 0, 0, 3}}}, 11.5f, {-0.3f, 0, 0}},
      {"an attractor 2 away: a quarter", {.attractors = {{1, 0, 0, 3}}}, 13, {-0.075f, 0, 0}},
      {"two attractors either side", {.attractors = {{1, 0, 0, 3}, {3, 0, 0, 1}}}, 12, {0.1f - 0.3f, 0, 0}},
      // The emitter turns its z axis to -y: a vortex about z turns particles
      // about -y, one about the world's z about z.
      {"a vortex about the emitter's axis", {.vortices = {{0, 0, 2, 0, 0, 0, 5, 0}}}, 10.5f, {0, 0, 0.5f}},
      {"a vortex about the world's axis", {.vortices = {{0, 0, 1, 0, 0, 0, 5, 1}}}, 10.5f, {0, 0.5f, 0}},
      {"a vortex 2 away: a quarter", {.vortices = {{0, 0, 1, 0, 0, 0, 5, 1}}}, 12, {0, 0.125f, 0}},
  };
  std::vector<zFXParticleSystem*> systems;
  for (const Case& k : cases) {
    Recipe r = k.r;
    r.life = 10;
    systems.push_back(System(r));
  }
  Enter(static_cast<int>(std::size(cases)));
  for (size_t n = 0; n < std::size(cases); ++n) {
    const Case& k = cases[n];
    SCOPED_TRACE(k.what);
    SystemInstance* i = Running(uids[n]);
    // up and at are replaced and left stays along x, so the attractors' offsets along x remain
    // what they are while local z becomes -y.
    xMat4x3& m = i->mBaseTransform.transform;
    m.up = {0, 0, 1};
    m.at = {0, -1, 0};
    m.pos = {10, 0, 0};
    // Run with the same step as the particles, since the instance works out each strength for the
    // frame and its place beside the emitter here.
    i->Update(kDt, false);
    std::vector<particle_instance> block{Particle(static_cast<u32>(i->mPoolIdx), k.x)};
    int visible = 0;
    Step(systems[n], block, visible, kDt);
    EXPECT_NEAR(block[0].dir.x, k.dir.x, 1e-6f);
    EXPECT_NEAR(block[0].dir.y, k.dir.y, 1e-6f);
    EXPECT_NEAR(block[0].dir.z, k.dir.z, 1e-6f);
  }
}

// The bounds hold every drawn position, widened on every axis by the size
// variance and the largest width or height at the start or the end of the
// life. (A life of 10 s samples the sizes 90 times; the last sample, the
// size at age 1, lies a ninetieth short of the end.)
TEST_F(ParticleUpdateTest, TheBoundsArePaddedByTheLargestSizeAndItsVariance) {
  struct Case {
    const char* what;
    Recipe r;
    float pad;
  };
  // In the first case the width's last sample is 1 + 2 x 89/90, about 2.98, above the constant
  // height of 2; with the variance the pad is about 3.48. In the second the height reaches about
  // 3.97. In the third the start is the largest, 3 + 0.25.
  const Case cases[] = {
      {"the width growing to 3, variance 0.5", {.width = 1, .height = 2, .widthEnd = 3, .sizeVariance = 0.5f},
       0.5f + 1 + 2.0f * 89 / 90},
      {"the height growing to 4, no variance", {.width = 2, .height = 1, .heightEnd = 4}, 1 + 3.0f * 89 / 90},
      {"the width shrinking from 3, variance 0.25", {.width = 3, .height = 1, .widthEnd = 1, .sizeVariance = 0.25f},
       3.25f},
  };
  std::vector<zFXParticleSystem*> systems;
  for (const Case& k : cases) {
    Recipe r = k.r;
    r.life = 10;
    systems.push_back(System(r));
  }
  Enter(static_cast<int>(std::size(cases)));
  for (size_t n = 0; n < std::size(cases); ++n) {
    const Case& k = cases[n];
    SCOPED_TRACE(k.what);
    // The two particles stand at (0, -1, 0) and (4, 0, 2), so each end of the bounds is set by a
    // known one. The step of 0 keeps them there.
    std::vector<particle_instance> block{Particle(0, 0), Particle(0, 4)};
    block[0].loc.y = -1;
    block[1].loc.z = 2;
    int visible = 0;
    Step(systems[n], block, visible, 0.0f);
    ASSERT_EQ(visible, 2);
    EXPECT_FLOAT_EQ(bmin.x, 0 - k.pad);
    EXPECT_FLOAT_EQ(bmin.y, -1 - k.pad);
    EXPECT_FLOAT_EQ(bmin.z, 0 - k.pad);
    EXPECT_FLOAT_EQ(bmax.x, 4 + k.pad);
    EXPECT_FLOAT_EQ(bmax.y, 0 + k.pad);
    EXPECT_FLOAT_EQ(bmax.z, 2 + k.pad);
  }
}

// A particle 0.05 above a floor plane through the emitter, moving down at
// 6 a second, meets it in a step of 1/60 s; what the hit does by the record.
struct HitCase {
  const char* what;
  CollisionRecipe c;
  xVec3 dir;
  float age;
  xVec3 dirAfter;
  float ageAfter;
  // -6 means that the second pass goes through, because the record has been used up or cannot hit.
  // A case in which the first pass misses but the second hits sets its own value.
  float thenDirY = -6;  // after a second step down through the plane
};

TEST_F(ParticleUpdateTest, AParticleCrossingAPlaneBouncesAndAgesByItsRecordOnce) {
  using Vuva::ParticleCollision;
  // In 1/60 s a speed of 6 covers 0.1, so the particle goes from 0.05 to -0.05 and crosses.
  // Reflect turns the part across the surface: (3, -4) becomes (3, 4). Refract keeps that part and
  // scales the one along the surface: 3 x 0.5 = 1.5. The entered sphere has its top at y 0, so it
  // acts like the plane there; the other lies 2 to the side with radius 1.
  const HitCase cases[] = {
      {"reflected at half the energy", {.energyLoss = 0.5f}, {0, -6, 0}, 0.5f, {0, 3, 0}, 0.5f},
      {"reflected at a slant, age set", {.ageExact = 0.25f}, {3, -4, 0}, 0.5f, {3, 4, 0}, 0.25f},
      {"refracted: half the along-surface part",
       {.ageRemaining = true, .ageFactor = 0.5f, .bounce = ParticleCollision::Refract, .directionFactor = 0.5f},
       {3, -4, 0}, 0.5f, {1.5f, -4, 0}, 0.75f},
      {"no bounce, the age halved", {.ageFactor = 0.5f, .bounce = ParticleCollision::None}, {0, -6, 0}, 0.5f,
       {0, -6, 0}, 0.25f},
      {"percent 0: never hits", {.percent = 0}, {0, -6, 0}, 0.5f, {0, -6, 0}, 0.5f},
      {"an entry without a shape never hits", {.shape = false}, {0, -6, 0}, 0.5f, {0, -6, 0}, 0.5f},
      {"moving away from the plane, then back", {}, {0, 6, 0}, 0.5f, {0, 6, 0}, 0.5f, 6},
      {"a sphere entered", {.kind = ParticleCollision::Sphere, .offset = {0, -1, 0}, .radius = 1}, {0, -6, 0},
       0.5f, {0, 6, 0}, 0.5f},
      {"a sphere missed", {.kind = ParticleCollision::Sphere, .offset = {2, -1, 0}, .radius = 1}, {0, -6, 0}, 0.5f,
       {0, -6, 0}, 0.5f},
  };
  for (const HitCase& k : cases) System({.life = 10, .collisions = {k.c}});
  Enter(static_cast<int>(std::size(cases)));
  for (size_t n = 0; n < std::size(cases); ++n) {
    const HitCase& k = cases[n];
    SCOPED_TRACE(k.what);
    SystemInstance* i = Running(uids[n]);
    // The count covers entries, so the one without a shape is included.
    ASSERT_EQ(i->mNumCollision, 1u);
    // Places the shapes for this frame; the particle update tests against those places.
    i->Update(1.0f / 60, false);
    std::vector<particle_instance> block{Particle(static_cast<u32>(i->mPoolIdx), 0)};
    block[0].loc.y = 0.05f;
    block[0].dir = k.dir;
    block[0].age = k.age;
    int visible = 0;
    Step(i->mSystem, block, visible, 1.0f / 60);
    ASSERT_EQ(block.size(), 1u);
    EXPECT_NEAR(block[0].dir.x, k.dirAfter.x, 1e-5f);
    EXPECT_NEAR(block[0].dir.y, k.dirAfter.y, 1e-5f);
    EXPECT_NEAR(block[0].age, k.ageAfter, 1e-6f);
    // One hit per record: sent down through the plane again, a particle
    // that hit goes through.
    block[0].loc.y = 0.05f;
    block[0].dir = {0, -6, 0};
    Step(i->mSystem, block, visible, 1.0f / 60);
    EXPECT_FLOAT_EQ(block[0].dir.y, k.thenDirY);
  }
}

// A hit may set the age past the end of the life (an exact age of 5) or,
// scaled, below its start: the colour is then the curves' last or first
// sample, never a read beside the curves' tables. The three channels run
// differently (red rises, green falls, blue rises from 51 to 153) over 90
// samples each (a life of 10 s), so a read past one table shows.
TEST_F(ParticleUpdateTest, AHitSettingTheAgeOutsideTheLifeColoursWithTheCurvesEndSamples) {
  // An age outside 0 to 1 would index beside the 90 samples, so the lookup has to be held to the
  // first or last of them.
  struct Case {
    const char* what;
    CollisionRecipe hit;
    float age;
    // At 89/90 of the way red is 252.2, green 2.8 and blue 0.5956 x 255 = 151.9, each cut to the
    // whole number below. The first samples are 0, 255 and 0.2 x 255 = 51.
    int rgb[3];
  };
  // Sample i of 90 is min + (max - min) * i / 90, so the last is 89 / 90 of
  // the way.
  const Case cases[] = {
      {"past the end", {.ageExact = 5.0f}, 5.0f, {252, 2, 151}},
      {"before the start", {.ageFactor = -6.0f}, -3.0f, {0, 255, 51}},
  };
  for (const Case& c : cases)
    System({.life = 10, .collisions = {c.hit}, .colorMin = {0, 1, 0.2f}, .colorMax = {1, 0, 0.6f}});
  Enter(2);
  for (size_t n = 0; n < std::size(cases); ++n) {
    const Case& c = cases[n];
    SCOPED_TRACE(c.what);
    SystemInstance* i = Running(uids[n]);
    ASSERT_EQ(i->mSystem->mColorCurveR.Count(), 90);
    i->Update(1.0f / 60, false);
    std::vector<particle_instance> block{Particle(static_cast<u32>(i->mPoolIdx), 0)};
    block[0].loc.y = 0.05f;
    block[0].dir = {0, -6, 0};
    block[0].age = 0.5f;
    int visible = 0;
    Step(i->mSystem, block, visible, 1.0f / 60);
    ASSERT_EQ(visible, 1);
    // The age stays as the hit set it; just the colour lookup is limited.
    ASSERT_FLOAT_EQ(block[0].age, c.age);
    for (int ch = 0; ch < 3; ++ch) EXPECT_EQ(Out(0).rgba[ch], c.rgb[ch]) << "channel " << ch;
  }
}

TEST_F(ParticleUpdateTest, CollisionShapesFollowTheEmitterUnlessPlacedInTheWorldAndHitsEmit) {
  using Vuva::ParticleCollision;
  // Holds the uid that the next System call will use, taken before that call moves the counter on.
  const u64 sparks = next;
  zFXParticleSystem* spark = System({.life = 10});
  // The last entry names next while the arguments are built, before System takes it. It is
  // therefore this system's own uid, the case that must not get an emit instance.
  System({.life = 10,
          .collisions = {{.offset = {0, -1, 0}},
                         {.offset = {0, -1, 0}, .worldOffset = true, .emit = sparks, .emitPercent = 1, .emitCount = 3},
                         {.emit = next}}});
  Enter(2);
  SystemInstance* i = Running(uids[1]);
  ASSERT_EQ(i->mNumCollision, 3u);
  ASSERT_NE(i->mCollisionSystems[1].mEffect.mEmitInstance, nullptr);
  EXPECT_EQ(i->mCollisionSystems[2].mEffect.mEmitInstance, nullptr) << "a system's hits cannot emit itself";
  // Moving the emitter to y 5 separates the two kinds of offset: -1 from the emitter is 4, while
  // -1 in the world stays -1.
  i->mBaseTransform.transform.pos = {0, 5, 0};
  i->Update(1.0f / 60, false);
  EXPECT_FLOAT_EQ(i->mCollisionSystems[0].mShape->mPlace.y, 4.0f) << "offset from the emitter";
  EXPECT_FLOAT_EQ(i->mCollisionSystems[1].mShape->mPlace.y, -1.0f) << "in the world";
  // Falling through y 4 (the first record) and then y -1 (the second, which emits).
  std::vector<particle_instance> block{Particle(static_cast<u32>(i->mPoolIdx), 0)};
  block[0].loc.y = 4.05f;
  block[0].dir = {0, -6, 0};
  int visible = 0;
  Step(i->mSystem, block, visible, 1.0f / 60);
  EXPECT_FLOAT_EQ(block[0].dir.y, 6.0f);
  // The first record names no system to emit, so its hit leaves the spark batch empty.
  EXPECT_EQ(xParticleBatchUnitsUsed(spark->mBatchSysID), 0);
  // Set down just above the second plane and sent down again. The first record has already been
  // used by this particle, but each record keeps its own hit, so the second still answers.
  block[0].loc = {0.5f, -0.95f, 0};
  block[0].dir = {0, -6, 0};
  Step(i->mSystem, block, visible, 1.0f / 60);
  EXPECT_FLOAT_EQ(block[0].dir.y, 6.0f);
  EXPECT_EQ(xParticleBatchUnitsUsed(spark->mBatchSysID), 3) << "three sparks at the hit";
  void* at = nullptr;
  ASSERT_EQ(xParticleBatchEmit(spark->mBatchSysID, 1, &at), 1);
  const particle_instance* last = static_cast<particle_instance*>(at) - 1;
  EXPECT_NEAR(last->loc.x, 0.5f, 1e-5f);
  // The sparks appear where the particle was at the start of the step, y -0.95, not on the plane
  // at -1.
  EXPECT_NEAR(last->loc.y, -0.95f, 1e-5f);
}

TEST_F(ParticleUpdateTest, TheAttachTrailLagsByItsDelay) {
  zFXParticleSystem* s = System({.life = 100, .attachDelay = 0.5f});
  Enter(1);
  SystemInstance* i = Running(uids[0]);
  ASSERT_NE(i->mAttachSystem, nullptr);
  const u32 pool = static_cast<u32>(i->mPoolIdx);
  // Emission is off and the alive count is set by hand, so that the block made here stands for the
  // instance's particles.
  i->mIsEmitting = false;
  i->Data()->mParticlesAlive = 2;
  std::vector<particle_instance> block{Particle(pool, 0), Particle(pool, 0)};
  // flags carries the particle's share of the delay: 0 follows the emitter directly and 1022 lags
  // by about the full 0.5 s.
  block[0].flags = 1022;
  block[1].flags = 0;
  // The emitter moves 0.1 a frame along x.
  int visible = 0;
  for (int f = 0; f <= 60; ++f) {
    // The position is set before the update, which records it in the trail. The last of the 61
    // updates sees x 6.
    i->mBaseTransform.transform.pos = {0.1f * static_cast<float>(f), 0, 0};
    i->Update(1.0f / 60, false);
  }
  // A step of 0 adds no motion of its own, so the drawn place comes from the trail.
  Step(s, block, visible, 0.0f);
  ASSERT_EQ(visible, 2);
  const float emitter = 6.0f;
  EXPECT_NEAR(Out(1).loc.x, emitter, 1e-4f) << "delay 0 follows exactly";
  // A delay of 0.5 s is 30 frames, and at 0.1 a frame that is 3 behind. The tolerance of 0.11
  // allows about one frame.
  EXPECT_NEAR(emitter - Out(0).loc.x, 3.0f, 0.11f) << "delay 1022: about 30 frames behind";
}

// An attach entity whose attach matrix the test moves.
class AttachTarget : public xEffectAttachIntf {
 public:
  AttachTarget() : xEffectAttachIntf(nullptr) { xMat4x3Identity(&mat); }
  World::xJQModelHandle* GetModelHandle() override { return nullptr; }
  // Hands out the address of the member, so a change the test makes to mat is seen at the next
  // update.
  xMat4x3* GetAttachMat(int) override { return &mat; }
  void* EffectHook() override { return nullptr; }
  const xVec3* GetSoundPosition() override { return nullptr; }
  void* GetSurface() override { return nullptr; }
  xMat4x3 mat;
};

// The trail follows the attach entity's place; without an entity, the
// emitter's. The emitter moves along x, the entity along y.
TEST_F(ParticleUpdateTest, TheAttachTrailFollowsItsEntityOrWithoutOneTheEmitter) {
  zFXParticleSystem* s = System({.life = 100, .attachDelay = 0.5f});
  Enter(1);
  AttachTarget target;
  // Each pass starts its own instance, so the second does not inherit the trail of the first.
  for (const bool entity : {true, false}) {
    SCOPED_TRACE(entity ? "an entity" : "no entity");
    SystemInstance* i = Running(uids[0]);
    ASSERT_NE(i->mAttachSystem, nullptr);
    i->mAttachSystem->mEntity = entity ? &target : nullptr;
    i->mIsEmitting = false;
    i->Data()->mParticlesAlive = 1;
    for (int f = 0; f <= 60; ++f) {
      i->mBaseTransform.transform.pos = {0.1f * static_cast<float>(f), 0, 0};
      // The entity and the emitter move along different axes, so the axis along which the particle
      // ends up tells which of them was followed.
      target.mat.pos = {0, 0.1f * static_cast<float>(f), 0};
      i->Update(1.0f / 60, false);
    }
    std::vector<particle_instance> block{Particle(static_cast<u32>(i->mPoolIdx), 0)};
    int visible = 0;
    Step(s, block, visible, 0.0f);
    ASSERT_EQ(visible, 1);
    EXPECT_NEAR(Out(0).loc.x, entity ? 0.0f : 6.0f, 1e-4f) << "delay 0 follows exactly";
    EXPECT_NEAR(Out(0).loc.y, entity ? 6.0f : 0.0f, 1e-4f);
  }
}

// --- Geometry --------------------------------------------------------------------------------

struct Quad {
  // Corner 0 is the bottom at the greater u, 1 the top at the greater u, 2 the top at the smaller
  // u and 3 the bottom at the smaller u. HeightOf and the length checks rely on this order.
  xVec3 v[4];
  u32 color[4];
  float u[4], v_[4];
};

// Runs the real geometry builder and reads back what it wrote. The particles are packed 36 bytes
// apart as the update leaves them, the graphics write pipe is pointed at a buffer, and the
// vertices are decoded into quads, one for each particle passed in.
std::vector<Quad> Draw(zFXParticleSystem* s, const std::vector<ParticleOut>& in, const xParticleBatchView& view,
                       const ParticleSorter* sort) {
  std::vector<u8> mem(in.size() * 36);
  for (size_t k = 0; k < in.size(); ++k) std::memcpy(mem.data() + 36 * k, &in[k], 36);
  // Four vertices of 24 bytes for each particle, plus 64 bytes to spare.
  std::vector<u8> pipe(in.size() * 4 * 24 + 64, 0);
  GXRedirectWriteGatherPipe(pipe.data());
  World::ImmediateGeometryContext geo(false);  // the builder writes through the pipe alone
  zFXParticleSystem::SetupGeometry(mem.data(), static_cast<int>(in.size()), geo, s, view, sort);
  // Restored straight after the builder, before buffer contents are read and well before the
  // buffer goes away, as later writes would otherwise still land in it.
  GXRestoreWriteGatherPipe();
  std::vector<Quad> out(in.size());
  for (size_t k = 0; k < in.size(); ++k)
    for (int j = 0; j < 4; ++j) {
      // A vertex is three floats of position, one word of colour and two floats of texture
      // coordinates, all big-endian: offsets 0, 12 and 16.
      const u8* at = pipe.data() + (4 * k + static_cast<size_t>(j)) * 24;
      out[k].v[j] = {Platform::LoadBE<float>(at), Platform::LoadBE<float>(at + 4), Platform::LoadBE<float>(at + 8)};
      out[k].color[j] = Platform::LoadBE<u32>(at + 12);
      out[k].u[j] = Platform::LoadBE<float>(at + 16);
      out[k].v_[j] = Platform::LoadBE<float>(at + 20);
    }
  return out;
}

// A white particle of size 1 x 1 on the z axis, without rotation.
ParticleOut At(float z, float alpha = 1.0f) {
  ParticleOut o{};
  o.loc = {0, 0, z};
  o.width = o.height = 1;
  o.alphaF = alpha;
  o.rgba[0] = o.rgba[1] = o.rgba[2] = 255;
  return o;
}

TEST_F(ParticleUpdateTest, ProximityFadeDimsNearParticlesAndSkipsTheNearest) {
  zFXParticleSystem* s = System({.proximityFade = true});
  Enter(1);
  // The camera stands at z -1, so the particles at 0.5, 4 and 7 are 1.5, 5 and 8 away.
  const xParticleBatchView view{1, {0, 0, -1}, {0, 0, 1}};
  const std::vector<Quad> q = Draw(s, {At(0.5f), At(4), At(7)}, view, nullptr);
  // The first quad belongs to the second particle: the nearest one is skipped and those behind it
  // move up. At 5 units the alpha is 255 x 21/45 = 119, its fraction cut off.
  EXPECT_EQ(q[0].color[0] & 0xFF, static_cast<u32>(std::floor(255 * 21.0f / 45))) << "5 units";
  EXPECT_EQ(q[1].color[0] & 0xFF, 255u) << "8 units";
  // The quad count must match the particle count, so the skipped particle is made up for by a
  // transparent quad at the end.
  EXPECT_EQ(q[2].color[0], 0u) << "1.5 units: a transparent filler";
  EXPECT_NEAR(q[2].v[0].length(), std::sqrt(0.05f * 0.05f * 2), 1e-5f) << "at the origin, 0.1 wide";
  // The quad faces the camera: all four corners at the particle's depth.
  for (int j = 0; j < 4; ++j) EXPECT_NEAR(q[1].v[j].z, 7.0f, 1e-5f) << j;
  // Opposite corners of a 1 x 1 quad are the square root of 2 apart, which shows that facing the
  // camera did not change its size.
  EXPECT_NEAR((q[1].v[0] - q[1].v[2]).length(), std::sqrt(2.0f), 1e-5f);
}

TEST_F(ParticleUpdateTest, SortDepthsPutTheFarthestFirst) {
  zFXParticleSystem* s = System({});
  Enter(1);
  const xParticleBatchView view{1, {0, 0, 0}, {0, 0, 1}};
  // The caller supplies the groups, one for each particle; the builder fills in the index and the
  // depth.
  ParticleSorter::SortGroup groups[2] = {};
  ParticleSorter sort;
  sort.num = 2;
  sort.indexGroups = groups;
  // The quads are not looked at here, just the sort entries written beside them.
  Draw(s, {At(3), At(10)}, view, &sort);
  EXPECT_EQ(groups[0].index, 0u);
  EXPECT_FLOAT_EQ(groups[0].distF, 3.0f);
  EXPECT_EQ(groups[1].index, 1u);
  EXPECT_FLOAT_EQ(groups[1].distF, 10.0f);
  EXPECT_TRUE(ParticleSorter::SortGroup::Before(groups[1], groups[0])) << "the batch draws greater depths first";
}

// A camera 10 in front of the origin looking along +z, rolled by the given
// up row; right = up x at, as the camera matrices have it.
xParticleBatchView CameraAt(const xVec3& up) {
  // For up +y the cross product gives right +x; for up +x it gives right -y, the same camera
  // turned by a quarter.
  const xVec3 at{0, 0, 1};
  return {1, {0, 0, -10}, at, up.cross(at), up};
}

// The unit direction of a drawn quad's height: from its bottom edge's middle to
// its top edge's middle.
xVec3 HeightOf(const Quad& q) {
  // Each sum is twice the middle of its edge. The factor 2 drops out when the vector is
  // normalised.
  xVec3 d = (q.v[1] + q.v[2]) - (q.v[0] + q.v[3]);
  xVec3Normalize(&d, &d);
  return d;
}

TEST_F(ParticleUpdateTest, QuadsStandUprightOnTheScreenOfARolledCamera) {
  zFXParticleSystem* s = System({});
  Enter(1);
  ParticleOut o = At(0);
  // With 0.2 against 1 a quad turned by a quarter would fail both length and direction checks,
  // which a square could pass.
  o.width = 0.2f;  // a tall, thin quad
  o.height = 1.0f;
  const struct {
    const char* what;
    xVec3 up;
  } cases[] = {{"level", {0, 1, 0}}, {"rolled a quarter turn", {1, 0, 0}}, {"rolled 45 degrees", {0.7071068f, 0.7071068f, 0}}};
  for (const auto& k : cases) {
    const Quad q = Draw(s, {o}, CameraAt(k.up), nullptr)[0];
    // The absolute value accepts either sign, as a quad standing on its head has the same height
    // line.
    EXPECT_NEAR(std::fabs(HeightOf(q).dot(k.up)), 1.0f, 1e-4f) << k.what << ": its height along the camera's up";
    EXPECT_NEAR((q.v[0] - q.v[1]).length(), 1.0f, 1e-4f) << k.what;
    EXPECT_NEAR((q.v[0] - q.v[3]).length(), 0.2f, 1e-4f) << k.what;
  }
}

// Particles emitted along the tangent around their emitter are drawn with
// their height along that tangent as the game camera sees it, whatever the
// camera's roll, as a particle drawn along its travel would be.
TEST_F(ParticleUpdateTest, AnInitialTangentIsTakenInTheGameCamerasView) {
  zFXParticleSystem* s =
      System({.burst = true, .rateMax = 12, .life = 10, .initialRotation = FXParticleSystem::ALONG_INITIAL_TANGENT,
              .sphere = 2});
  Enter(1);
  zViewport& vp = zViewportNS::viewports[0];
  vp.SetActive(true);
  for (const xVec3 up : {xVec3{0, 1, 0}, xVec3{1, 0, 0}}) {
    // The same camera goes to the viewport, which emission reads for the initial rotation, and to
    // the view used for drawing. If they differed, the drawn angle would not match the tangent.
    const xParticleBatchView view = CameraAt(up);
    Math::Matrix43 cam;
    cam.MakeIdentity();
    cam.SetRow(0, Math::Vector3(view.cameraRight.x, view.cameraRight.y, view.cameraRight.z));
    cam.SetRow(1, Math::Vector3(up.x, up.y, up.z));
    cam.SetRow(2, Math::Vector3(0, 0, 1));
    cam.SetPos(Math::Vector3(0, 0, -10));
    vp.viewport3D.SetCameraMatrix(cam);
    SystemInstance* i = Running(uids[0]);
    i->Update(1.0f / 60, false);
    const particle_instance* last = LastEmitted(s);
    ASSERT_NE(last, nullptr);
    for (int k = 0; k < 12; ++k) {
      // Steps through the twelve particles of the burst, from last[-11] to last[0].
      const particle_instance& p = last[k - 11];
      // Rotation is in quarter turns, so one full turn is 0 up to but not including 4.
      ASSERT_TRUE(p.rot >= 0.0f && p.rot < 4.0f) << k;
      const xVec3 flat{p.loc.x, p.loc.y, 0};
      if (flat.length() < 0.05f) continue;  // on the axis: no tangent to speak of
      // (y, -x) is at right angles to (x, y), and dividing by the length from the axis makes it a
      // unit vector.
      const xVec3 tangent = xVec3{p.loc.y, -p.loc.x, 0} / flat.length();
      ParticleOut o = At(p.loc.z);
      o.loc = p.loc;
      o.width = 0.2f;
      o.rot = p.rot;
      const Quad q = Draw(s, {o}, view, nullptr)[0];
      EXPECT_NEAR(std::fabs(HeightOf(q).dot(tangent)), 1.0f, 1e-3f) << k;
    }
  }
  vp.SetActive(false);
}

// A 32 x 32 texture whose only opaque texels lie at x 20..23, y 2..9 (in its
// 16 x 16 block (1, 0)), as the tools write it: the image blob and the
// texture record with its alpha mask (2 bytes a block) after it.
World::EntityHandleBase* MaskedTexture(TestSupport::ObjectRig& rig, u64 uid, std::vector<u8> mask) {
  // The image goes in first, under the uid after the texture's, so that the texture can find it
  // when it is activated. Its bytes are all 0xFF, so a trimmed rectangle can come from the mask
  // alone.
  rig.Insert(uid + 1, Util::g_rttidDataTable[Util::RTTID_RawBlob].wmlType,
             Tools::WriteRgbaTextureFile(32, 32, std::vector<u8>(32 * 32 * 4, 0xFF)));
  Tools::TextureResourceRecipe t;
  t.imageBlobID = uid + 1;
  t.alphaMask = std::move(mask);
  World::EntityHandleBase* h = rig.Insert(uid, Util::g_rttidDataTable[Util::RTTID_Texture].wmlType,
                                          Tools::WriteTextureResource(t));
  rig.ActivateHandle(h);
  return h;
}

const std::vector<u8> kOpaqueAt20x2 = {0x0F, 0x0F, 0x74, 0x92, 0x0F, 0x0F, 0x0F, 0x0F};

struct TrimCase {
  const char* what;
  std::vector<u8> mask;  // none: a texture without a mask
  Recipe r;
  float u0, v0, u1, v1;  // the drawn texture rectangle
  float width, height;   // the drawn quad of a 1 x 1 particle
  float right, up;       // its centre's offset from the particle, towards the greater u and the smaller v
};

TEST_F(ParticleUpdateTest, AnAlphaMaskTrimsEachCellToItsOpaqueTexelsAndItsQuadToMatch) {
  // The opaque texels 20 to 23 and 2 to 9 are drawn with two more on each side: x 18 to 26, y 0 to
  // 12. The whole texture's quad is then 8/32 by 12/32, its centre at texel (22, 6) against the
  // middle (16, 16). In the second cell, 16 texels wide, the same texels give 8/16 by 12/16 around
  // a middle of (24, 8). A mask that does not cover the four blocks is ignored like none.
  const TrimCase cases[] = {
      {"the whole texture", kOpaqueAt20x2, {}, 18 / 32.0f, 0, 26 / 32.0f, 12 / 32.0f, 8 / 32.0f, 12 / 32.0f,
       (22 - 16) / 32.0f, (16 - 6) / 32.0f},
      {"the second cell of a 2 x 2 grid", kOpaqueAt20x2,
       {.textureKind = FXParticleSystem::UseCells, .rows = 2, .cols = 2, .start = 1, .end = 1}, 18 / 32.0f, 0,
       26 / 32.0f, 12 / 32.0f, 8 / 16.0f, 12 / 16.0f, (22 - 24) / 16.0f, (8 - 6) / 16.0f},
      {"no mask", {}, {}, 0, 0, 1, 1, 1, 1, 0, 0},
      {"a mask shorter than the texture's blocks", {0x74, 0x92}, {}, 0, 0, 1, 1, 1, 1, 0, 0},
  };
  u64 texture = 0x9000;
  for (const TrimCase& k : cases) {
    SCOPED_TRACE(k.what);
    // The texture must exist before the system that names it, since the cells are trimmed to its
    // mask when the system is set up. Uids go up by 0x10, leaving room for the image at uid + 1.
    MaskedTexture(*this, texture, k.mask);
    Recipe r = k.r;
    r.overrideTexture = texture;
    texture += 0x10;
    zFXParticleSystem* s = System(r);
    ASSERT_NE(s, nullptr);
    const xParticleBatchView view{1, {0, 0, 0}, {0, 0, 1}};
    const Quad q = Draw(s, {At(5)}, view, nullptr)[0];
    // Corners: (maxU, maxV), (maxU, minV), (minU, minV), (minU, maxV).
    EXPECT_FLOAT_EQ(q.u[2], k.u0);
    EXPECT_FLOAT_EQ(q.v_[2], k.v0);
    EXPECT_FLOAT_EQ(q.u[0], k.u1);
    EXPECT_FLOAT_EQ(q.v_[0], k.v1);
    // From the corner order, across points towards the greater u and down towards the greater v.
    const xVec3 across = q.v[0] - q.v[3], down = q.v[0] - q.v[1];
    EXPECT_NEAR(across.length(), k.width, 1e-5f);
    EXPECT_NEAR(down.length(), k.height, 1e-5f);
    // Taking away the particle's place leaves the offset of the trimmed quad. Without it the
    // visible texels would shift on screen when the border is cut off.
    const xVec3 centre = (q.v[0] + q.v[2]) * 0.5f - xVec3{0, 0, 5};
    EXPECT_NEAR(centre.dot(across / across.length()), k.right, 1e-5f);
    EXPECT_NEAR(-centre.dot(down / down.length()), k.up, 1e-5f);
  }
}

TEST(ParticleOrientation, LookVec3BuildsAnOrthonormalFrameAndAZeroVectorGivesIdentity) {
  xMat3x3 m;
  // The return value is the vector's length. A zero vector has no direction, so it returns 0 and
  // leaves a usable identity frame instead of dividing by zero.
  EXPECT_EQ(xMat3x3LookVec3(m, {0, 0, 0}), 0.0f);
  EXPECT_TRUE(m.left.x == 1 && m.left.y == 0 && m.left.z == 0);
  EXPECT_TRUE(m.up.x == 0 && m.up.y == 1 && m.up.z == 0);
  EXPECT_TRUE(m.at.x == 0 && m.at.y == 0 && m.at.z == 1);
  // The last vector points straight down, parallel to the y axis, where a cross product with that
  // axis vanishes; the frame has to be orthonormal there too.
  const xVec3 cases[] = {{0, 0, 3}, {1, 2, 3}, {-4, 0.5f, 0.1f}, {0, -2, 0}};
  for (const xVec3& v : cases) {
    EXPECT_FLOAT_EQ(xMat3x3LookVec3(m, v), v.length());
    EXPECT_NEAR(m.at.dot(v / v.length()), 1.0f, 1e-5f);
    EXPECT_NEAR(m.left.dot(m.at), 0.0f, 1e-5f);
    EXPECT_NEAR(m.up.dot(m.at), 0.0f, 1e-5f);
    EXPECT_NEAR(m.left.length(), 1.0f, 1e-5f);
    EXPECT_NEAR(m.up.length(), 1.0f, 1e-5f);
  }
}

}  // namespace
}  // namespace particle_system_test
