// Model prototypes built from written assets through the entity world: own
// geometries and transforms, references merged run by run, light sectors,
// and everything given back when the prototype goes.
#include "Engine/Entities/ModelPrototypeEntity.h"

#include "Engine/Entities/GeometryEntity.h"
#include "tests/Support/RenderAssetFixtures.h"
#include "tests/Support/ReportCapture.h"

#include <gtest/gtest.h>

namespace {

using TestSupport::RenderAssets;
using World::EntityHandleBase;
using World::ModelPrototypeEntity;

// Tests build a prototype A that refers to B and C, activate it through its handle, and compare
// the merged arrays and activation counts with hand-worked values. The fixture registers the
// referenced prototypes first, and each test then adds its own recipes and activates them. The
// counts kept on the handles tie the tests together: they rise as a prototype takes its
// dependencies and must be back at zero after deactivation or a failed build. A last test, which
// needs no fixture, checks how a collision vertices uid is derived from a model uid.
constexpr u64 kGeometryB = RenderAssets::kGeometryB, kProtoA = 0xA100, kProtoB = RenderAssets::kProtoB,
              kProtoC = RenderAssets::kProtoC;

class ModelPrototypeEntityTest : public ::testing::Test {
 protected:
  void SetUp() override { assets.AddReferencedPrototypes(); }
  EntityHandleBase* Handle(u64 uid) { return World::GetEntityManager()->FindHandle(uid); }
  // Reads the count straight from the handle, so the uid must already be registered: the result of
  // the lookup is dereferenced unchecked.
  int Activations(u64 uid) { return Handle(uid)->rc.count; }

  // Must stay declared before assets, which is constructed from it; members are destroyed in
  // reverse order, so assets goes first.
  TestSupport::EntityWorld world;
  RenderAssets assets{world};
};

// A references B twice, then C for collision only, then B again: three
// runs; B's geometry is merged once per run that draws.
TEST_F(ModelPrototypeEntityTest, ReferencesMergeRunByRunUnderTheirAttachTransforms) {
  const Tools::ModelPrototypeRecipe a = RenderAssets::ReferencingPrototype();
  EntityHandleBase* h = assets.Add(kProtoA, Util::RTTID_Model, Tools::WriteModelPrototype(a));
  auto* e = assets.Activate<ModelPrototypeEntity>(h);
  ASSERT_NE(e, nullptr);
  const Graphics::ModelPrototype& p = e->modelProto;
  EXPECT_TRUE(p.valid);
  // One geometry of A's own plus one for each of B's two runs. The two references in the first run
  // share a geometry but draw separately, which gives 1 + 2 + 1 = 4 renderables. These are fatal
  // checks because the loop below indexes four entries.
  ASSERT_EQ(p.GetGeometryCount(), 3);
  ASSERT_EQ(p.GetRenderableCount(), 4);
  EXPECT_EQ(p.GetNonRefTransformCount(), 1);
  ASSERT_EQ(p.GetChildTransformCount(), 4);
  auto* own = static_cast<World::GeometryEntity*>(Handle(RenderAssets::kGeometry)->GetEntity());
  auto* merged = static_cast<World::GeometryEntity*>(Handle(kGeometryB)->GetEntity());
  EXPECT_EQ(p.GetBuilder(0), own->GetBuilder());
  EXPECT_EQ(p.GetBuilder(1), merged->GetBuilder());
  EXPECT_EQ(p.GetBuilder(2), merged->GetBuilder());
  EXPECT_EQ(Activations(kGeometryB), 3) << "B's own, and one copy for each run that draws";

  // Transform 0 is the model root and child transforms count from 1, so entry k of the parents
  // describes transform k + 1. A's renderable hangs on the root and A's own child is transform 1,
  // which leaves 2, 3 and 4 for the copies of B's single transform.
  const u16 rendToGeom[4] = {0, 1, 1, 2}, rendToTransform[4] = {0, 2, 3, 4}, parents[4] = {0, 1, 0, 0};
  for (int k = 0; k < 4; ++k) {
    EXPECT_EQ(p.renderableGeomMap[k], rendToGeom[k]) << k;
    EXPECT_EQ(p.renderableTransformMap[k], rendToTransform[k]) << k;
    EXPECT_EQ(p.childTransformParents[k], parents[k]) << "transform " << k + 1 << "'s parent";
  }
  EXPECT_EQ(p.GetChildTransform(1).v[0].w, 1.0f);
  EXPECT_EQ(p.GetChildTransform(4).v[1].w, 2.0f);

  ASSERT_EQ(p.refModelCount, 3);
  const auto* entries = p.refModelEntries;
  const struct {
    u64 id;
    int transforms, instances, offset, firstRend;
  } want[3] = {{kProtoB, 1, 2, 1, 1}, {kProtoC, 0, 1, 3, 3}, {kProtoB, 1, 1, 3, 3}};
  // Offsets advance by transforms times instances: the first run starts at 1, after A's own child,
  // and adds 1 * 2, so the next starts at 3. C adds nothing, so the last run starts at 3 too. B
  // has one renderable per transform, so one expected number serves both checks.
  for (int r = 0; r < 3; ++r) {
    SCOPED_TRACE(r);
    EXPECT_EQ(entries[r].id, want[r].id);
    EXPECT_EQ(entries[r].numChildTransforms, want[r].transforms);
    EXPECT_EQ(entries[r].numRenderables, want[r].transforms);
    EXPECT_EQ(entries[r].numInstances, want[r].instances);
    EXPECT_EQ(entries[r].childTransformOffset, want[r].offset);
    EXPECT_EQ(entries[r].firstRenderableOffset, want[r].firstRend);
  }
  // This index counts child transforms from 0, one less than the parent numbering above: 0 here
  // matches parent 1 of transform 2, and -1 matches parent 0 of transform 3.
  EXPECT_EQ(entries[0].instances[0].rootTransformIndex, 0);
  EXPECT_EQ(entries[0].instances[1].rootTransformIndex, -1) << "attached to the model root";
  EXPECT_EQ(entries[0].instances[1].collFilter, 6);
  EXPECT_EQ(entries[1].instances[0].collFilter, 7);
  EXPECT_EQ(Activations(kProtoB), 2) << "one for each of its runs";
  EXPECT_EQ(Activations(kProtoC), 1);

  // Light sectors: the own static builder finds its lights by the sectors'
  // scene indices.
  EXPECT_TRUE(e->lightSectorData.Attached());
  EXPECT_EQ(e->lightSectorData.pointCount, 2);
  EXPECT_EQ(e->lightSectorData.pointBound[1].w, 2.0f);
  EXPECT_EQ(static_cast<Graphics::StaticBuilder*>(p.GetBuilder(0))->lightSectorIndices, e->lightSectorData.sceneIndex);
  EXPECT_EQ(e->lightSectorData.sceneIndex[0], 255);
  // No whole-model tree: none of the three.
  EXPECT_EQ(p.allCollTree, nullptr);
  EXPECT_EQ(p.allCollAABB, nullptr);
  EXPECT_EQ(p.allCollSphere, nullptr);

  assets.Deactivate(h);
  for (u64 uid : {kProtoB, kProtoC, kGeometryB, RenderAssets::kGeometry}) EXPECT_EQ(Activations(uid), 0) << uid;
}

// A run of references starts at the first one whatever its uid: a first
// reference of uid 0 is a run of its own (of a prototype that is not
// loaded), not the continuation of a run that was never opened.
TEST_F(ModelPrototypeEntityTest, AMissingReferenceOrGeometryMakesNoPrototypeAndGivesEverythingBack) {
  Tools::ModelPrototypeRecipe missingRef;
  missingRef.geometries = {RenderAssets::kGeometry};
  missingRef.rendToGeom = {0};
  missingRef.rendToTransform = {0};
  // The loadable kProtoB comes before the missing uid, so the zero counts below also cover a
  // dependency that could be loaded.
  missingRef.references = {{kProtoB, 0, 0, false}, {0xDEAD, 0, 0, false}};
  Tools::ModelPrototypeRecipe missingGeom = missingRef;
  missingGeom.references = {{kProtoB, 0, 0, false}};
  missingGeom.geometries = {0xBEEF};
  Tools::ModelPrototypeRecipe firstZero = missingRef;
  firstZero.references = {{0, 0, 0, false}, {0, 0, 1, false}, {kProtoB, 0, 2, false}};
  Tools::ModelPrototypeRecipe firstZeroForCollision = missingRef;
  // A reference used for collision only must be loaded as well, and its absence is reported in the
  // same way.
  firstZeroForCollision.references = {{0, 0, 0, true}};
  // The recipes are held by reference, so they must outlive this array.
  const struct {
    u64 uid;
    const Tools::ModelPrototypeRecipe& recipe;
    const char* report;
  } cases[] = {
      {0xA200, missingRef, "refers to a prototype that is not loaded: 000000000000dead"},
      {0xA201, missingGeom, "not loaded"},
      {0xA202, firstZero, "refers to a prototype that is not loaded: 0000000000000000"},
      {0xA203, firstZeroForCollision, "refers to a prototype that is not loaded: 0000000000000000"},
  };
  for (const auto& c : cases) assets.Add(c.uid, Util::RTTID_Model, Tools::WriteModelPrototype(c.recipe));
  for (const auto& c : cases) {
    const u64 uid = c.uid;
    SCOPED_TRACE(uid);
    // Made anew for each case, so that each expected report is looked for during its own
    // activation.
    TestSupport::ReportCapture reports;
    EntityHandleBase* h = Handle(uid);
    h->Activate(Util::Referrer(this));
    EXPECT_EQ(h->GetEntity(), nullptr);
    EXPECT_TRUE(reports.Has(c.report)) << reports.text();
    // A failed build leaves no entity, but the activation of the handle itself still has to be
    // paired with a deactivation by the same referrer.
    h->Deactivate(Util::Referrer(this));
    for (u64 dep : {kProtoB, kGeometryB, RenderAssets::kGeometry}) EXPECT_EQ(Activations(dep), 0) << dep;
  }
}

// In the first uid the upper word is already 5, so the low word keeps its top byte 0x12 and only
// the mark 0x3000 is added. In the second the upper word is zero, so 0xAB moves up into it, leaves
// zero behind in the low word, and the mark joins it as 0x30AB.
TEST(ModelCollisionVertices, TheUidGainsItsUpperWordAndTheCollisionMark) {
  EXPECT_EQ(World::ModelCollisionVerticesUID(0x0000000512345678ull), 0x0000300512345678ull);
  EXPECT_EQ(World::ModelCollisionVerticesUID(0x00000000AB345678ull), 0x000030AB00345678ull)
      << "widened: the top byte becomes the upper word";
}

}  // namespace
