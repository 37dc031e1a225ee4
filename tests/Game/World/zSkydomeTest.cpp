// Skydomes: a record written by the tools is fixed up with its platform part
// and its locks and builds a skydome through its row; the locks choose the
// camera-relative mode of every renderable, and the level of detail stays
// off once the model is shown; the scene sets skydomes up, resets, saves and
// loads them and lets go of their models at its exit.
#include "Game/World/zSkydome.h"

#include "Core/x/xEvent.h"
#include "Core/x/xJQModel.h"
#include "Core/x/xModel.h"
#include "Core/x/xString.h"
#include "Core/x/xserializer.h"
#include "Engine/Graphics/Viewport.h"
#include "Engine/Graphics/Model.h"
#include "Engine/Graphics/Renderable.h"
#include "Engine/Util/RTTID.h"
#include "Game/App/zGlobals.h"
#include "Game/Scene/zScene.h"
#include "Game/Scene/zSceneSave.h"
#include "Game/Scene/zSceneUpdate.h"
#include "tests/Game/Scene/SaveTestSupport.h"
#include "tests/Support/ColourSquares.h"
#include "tests/Support/PlatformFixtures.h"
#include "tests/Support/RenderAssetFixtures.h"
#include "tests/Support/RenderFixture.h"
#include "tests/Support/ScriptedObjects.h"
#include "tools/RenderAssetWriter.h"
#include "tools/SchemaWriter.h"

#include <gtest/gtest.h>

#include <vector>

namespace skydome_test {
namespace {

constexpr u64 kShader = 0x5A00, kEffect = 0x5A01, kSquare = 0x5A10, kFarGeometry = 0x5A18, kTwoRendProto = 0x5A20,
              kSky = 0x5A30;

class SkydomeTest : public TestSupport::RenderFixture {
 protected:
  void SetUp() override {
    objects.Start();
    StartModelRender();
    Add(kShader, Util::RTTID_GenericShader,
        Tools::WriteGenericShader(TestSupport::RenderAssets::Shader(Graphics::WIIFLAG_LIT)));
    Add(kEffect, Util::RTTID_Effect, Tools::WriteEffect(Tools::TexturedEffect(kShader)));
    TestSupport::AddColourSquare(objects, kSquare, kEffect, 0x3080FFFFu, 1.0f,
                                 TestSupport::ColourSquareFacing::Forward);
    // The square again with distances of its own, drawn by two renderables.
    Tools::StaticGeometryRecipe g = Tools::TexturedSquare(kSquare + 2, kSquare + 1, kSquare + 3, kSquare + 4);
    g.boundSphere[3] = g.lodBoundSphere[3] = 2.0f;
    g.offDist = 60.0f;
    g.vertLodDist = 30.0f;
    Add(kFarGeometry, Util::RTTID_StaticGeometry, Tools::WriteStaticGeometry(g));
    Tools::ModelPrototypeRecipe p;
    p.geometries = {kFarGeometry};
    p.rendToGeom = {0, 0};
    p.rendToTransform = {0, 0};
    Add(kTwoRendProto, Util::RTTID_Model, Tools::WriteModelPrototype(p));
  }
  void TearDown() override {
    objects.Stop();
    StopModelRender();
  }
  void Add(u64 uid, unsigned tid, const std::vector<u8>& bytes) {
    objects.Insert(uid, Util::g_rttidDataTable[tid].wmlType, bytes);
  }
  // A skydome record of free motion with the locks given, activated.
  zSkydome* Sky(u64 uid, bool lockY, bool lockXZ) {
    Tools::SchemaWriter w(Vuva::kSkydomeRecord);
    auto root = w.Root();
    auto plat = root.Embed("platform");
    TestSupport::WritePlatform(plat, uid, "Skydome", kPlatFM, 0);
    plat.Embed("ent").Embed("modelInstance").SetU64("modelPrototypeID", kTwoRendProto);
    root.Set("lockY", lockY ? 1 : 0).Set("lockXZ", lockXZ ? 1 : 0);
    return objects.Activate<zSkydome>(objects.Insert(uid, Tools::TypeHash("Skydome"), w.Finish()));
  }

  TestSupport::ObjectRig objects;
};

TEST_F(SkydomeTest, TheLocksChooseTheCameraRelativeModeOfEveryRenderableAndTheLevelOfDetailStaysOff) {
  EXPECT_EQ(Util::RTTID_FindTypeByHash(Tools::TypeHash("Skydome")), Util::RTTID_Skydome);
  EXPECT_NE(Util::g_rttidDataTable[Util::RTTID_Skydome].fixCB, nullptr);
  Graphics::FrustumLodData off;
  Graphics::FrustumPlanes::InitLodData(off, 0.0f, 4.0f, 1e19f);
  const struct {
    bool lockY, lockXZ;
    s32 mode;
  } cases[] = {{true, true, 2048}, {true, false, 512}, {false, true, 1024}, {false, false, 0}};
  u64 uid = kSky;
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::Message() << "lockY " << c.lockY << " lockXZ " << c.lockXZ);
    zSkydome* sky = Sky(uid++, c.lockY, c.lockXZ);
    ASSERT_NE(sky, nullptr);
    EXPECT_EQ(sky->baseType, Util::RTTID_Skydome);
    EXPECT_EQ(zSkydome_CameraRelativeMode(c.lockY, c.lockXZ), c.mode);
    // The platform part is read as a platform's: free motion has its run-time record.
    EXPECT_NE(sky->fmrt, nullptr);
    EXPECT_FLOAT_EQ(sky->GetMat()->pos.y, 2.0f);
    ASSERT_NE(sky->jqModel.data, nullptr);
    sky->jqModel.data->Show();
    const Graphics::Model& m = sky->jqModel.data->mModelArt.model;
    ASSERT_EQ(m.GetRenderableCount(), 2);
    for (int i = 0; i < m.GetRenderableCount(); ++i) {
      const Graphics::Renderable* r = m.GetRenderable(i);
      Graphics::FrustumLodData own;  // what the geometry's own distances would give
      Graphics::FrustumPlanes::InitLodData(own, r->GetGeometry()->offDist, 4.0f, r->GetGeometry()->vertLodDist);
      ASSERT_NE(own.offDistSqr, off.offDistSqr);
      EXPECT_EQ(r->cameraRelativeFlags, c.mode) << "renderable " << i;
      EXPECT_EQ(r->GetLodData().offDistSqr, off.offDistSqr) << "renderable " << i;
      EXPECT_EQ(r->GetLodData().vertLodDistSqr, off.vertLodDistSqr) << "renderable " << i;
    }
    sky->jqModel.data->Hide();
  }
}

// A skydome placed in a scene's pack: the scene sets it up, resets it, saves
// and loads its two bits and lets go of its model at its exit.
class SkydomeSceneTest : public SaveTest::SaveFixture {};

TEST_F(SkydomeSceneTest, TheSceneSetsUpResetsSavesAndLoadsItsSkydomes) {
  Tools::SchemaWriter w(Vuva::kSkydomeRecord);
  auto root = w.Root();
  TestSupport::WritePlatform(root.Embed("platform"), kSky, "Skydome", kPlatFM, 0);
  root.Set("lockY", 1);
  StartScene({Insert(kSky, Tools::TypeHash("Skydome"), w.Finish())});
  auto* sky = dynamic_cast<zSkydome*>(zSceneFindObject(kSky));
  ASSERT_NE(sky, nullptr);
  EXPECT_EQ(sky->plat_flags & kPlatRideable, 0);
  zSceneSetup();
  EXPECT_EQ(sky->plat_flags & kPlatRideable, kPlatRideable) << "set up (and with it reset) by the scene";

  zEntEvent(sky, sky, xStrHash("Off"));
  ASSERT_EQ(sky->plat_flags & kPlatRideable, 0);

  zScene* scene = globals.sceneCur;
  xBase* persistent[] = {sky};
  xBase** savedList = scene->global_persistant;
  const u32 savedCount = scene->num_global_persistant;
  scene->global_persistant = persistent;
  scene->num_global_persistant = 1;
  xBaseDisable(sky);
  zSceneSave(scene, 0);
  xSerial g;
  g.setClient(zSaveTags::GLBL, 0);
  g.SetLoc(3 * 8 + 3 * 32);
  unsigned long long uid = 0;
  int size = 0;
  g.Read(&uid);
  g.Read(&size);
  EXPECT_EQ(uid, kSky);
  EXPECT_EQ(size, 2) << "the enabled and the visible bit";
  xBaseEnable(sky);
  zSceneLoad(scene, 0, false);
  EXPECT_FALSE(xBaseIsEnabled(sky)) << "loaded from its record";
  scene->global_persistant = savedList;
  scene->num_global_persistant = savedCount;

  zSceneReset(false);
  EXPECT_EQ(sky->plat_flags & kPlatRideable, kPlatRideable) << "reset with the scene";
  EXPECT_TRUE(xBaseIsEnabled(sky));

  ASSERT_NE(sky->jqModel.data, nullptr);
  zSkydome_SceneExit();
  EXPECT_EQ(sky->jqModel.data, nullptr) << "its model let go";
}

}  // namespace
}  // namespace skydome_test
