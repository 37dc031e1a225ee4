// Reflections: the mirrored camera in a plane (straight down onto a floor,
// at a slant, at a wall), the record fixed as a typed case, and a reflection
// entity over a model written by the tools finding its mirror renderable by
// material, reading its corners, and placing the reflection view from
// viewport 0's camera each update.
#include "Game/Effects/zReflection.h"

#include "Core/x/xJQModel.h"
#include "Core/x/xString.h"
#include "Engine/Entities/GeometryEntity.h"
#include "Engine/Graphics/Geometry.h"
#include "Engine/Graphics/ReflectionView.h"
#include "Engine/Graphics/Renderable.h"
#include "Engine/Math/Matrix.h"
#include "Game/Scene/xBSP.h"
#include "Game/Scene/zViewport.h"
#include "Platform/BigEndian.h"
#include "Platform/GX/GX.h"
#include "tests/Support/RenderAssetFixtures.h"
#include "tests/Support/RenderFixture.h"
#include "tests/Support/ScriptedObjects.h"
#include "tools/SchemaWriter.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <memory>
#include <vector>

namespace reflection_test {
namespace {

using TestSupport::RenderAssets;

void ExpectNear(const Math::Vector& v, float x, float y, float z, const char* what) {
  EXPECT_NEAR(v.x, x, 1e-5f) << what;
  EXPECT_NEAR(v.y, y, 1e-5f) << what;
  EXPECT_NEAR(v.z, z, 1e-5f) << what;
}

// A camera at pos looking along at (normalised), up towards world Y (or Z
// when looking straight up or down).
Math::Matrix43 Camera(const Math::Vector3& pos, const Math::Vector3& at) {
  Math::Matrix43 m;
  m.MakeIdentity();
  const float len = std::sqrt(at.x * at.x + at.y * at.y + at.z * at.z);
  const Math::Vector3 f(at.x / len, at.y / len, at.z / len);
  const Math::Vector3 hint = std::fabs(f.y) > 0.999f ? Math::Vector3(0, 0, 1) : Math::Vector3(0, 1, 0);
  Math::Vector3 r(hint.y * f.z - hint.z * f.y, hint.z * f.x - hint.x * f.z, hint.x * f.y - hint.y * f.x);
  const float rl = std::sqrt(r.x * r.x + r.y * r.y + r.z * r.z);
  r = Math::Vector3(r.x / rl, r.y / rl, r.z / rl);
  const Math::Vector3 u(f.y * r.z - f.z * r.y, f.z * r.x - f.x * r.z, f.x * r.y - f.y * r.x);
  m.SetRow(0, r);
  m.SetRow(1, u);
  m.SetRow(2, f);
  m.SetPos(pos);
  return m;
}

void ExpectRotation(const Math::Matrix43& m) {
  const Math::Vector r = m.GetRow(0), u = m.GetRow(1), f = m.GetRow(2);
  EXPECT_NEAR(r.x * r.x + r.y * r.y + r.z * r.z, 1, 1e-5f);
  EXPECT_NEAR(u.x * u.x + u.y * u.y + u.z * u.z, 1, 1e-5f);
  EXPECT_NEAR(r.x * f.x + r.y * f.y + r.z * f.z, 0, 1e-5f);
  EXPECT_NEAR(u.x * f.x + u.y * f.y + u.z * f.z, 0, 1e-5f);
  EXPECT_NEAR(r.x * u.x + r.y * u.y + r.z * u.z, 0, 1e-5f);
}

TEST(ReflectionCameraTest, TheCameraIsMirroredInThePlaneOfThreePoints) {
  const xVec3 floor[3] = {{0, 1, 0}, {0, 1, 1}, {1, 1, 0}};  // y = 1
  struct Case {
    const char* what;
    Math::Vector3 pos, at;
    float px, py, pz, fx, fy, fz;
  };
  const float s = std::sqrt(0.5f);
  const Case cases[] = {
      {"straight down onto a floor: straight up from below", {2, 6, 3}, {0, -1, 0}, 2, -4, 3, 0, 1, 0},
      {"at a slant", {0, 3, -4}, {0, -1, 1}, 0, -1, -4, 0, s, s},
      {"level with the floor: unchanged direction", {0, 3, 0}, {1, 0, 0}, 0, -1, 0, 1, 0, 0},
  };
  for (const Case& c : cases) {
    const Math::Matrix43 m = zReflectionCamera(floor, Camera(c.pos, c.at));
    ExpectNear(m.GetPos(), c.px, c.py, c.pz, c.what);
    ExpectNear(m.GetRow(2), c.fx, c.fy, c.fz, c.what);
    ExpectRotation(m);
    if (std::fabs(c.fy) < 0.99f) {
      EXPECT_GT(m.GetRow(1).y, 0.0f) << c.what << ": world Y is up";
    }
  }
  // A wall: the plane x = 5 facing -x; a camera looking at it from x = 1.
  const xVec3 wall[3] = {{5, 0, 0}, {5, 1, 0}, {5, 0, 1}};
  const Math::Matrix43 m = zReflectionCamera(wall, Camera({1, 2, 0}, {1, 0, 0}));
  ExpectNear(m.GetPos(), 9, 2, 0, "behind the wall");
  ExpectNear(m.GetRow(2), -1, 0, 0, "looking back");
}

TEST(ReflectionRecordTest, TheRecordIsFixedAsATypedCaseAndBuildsTheEntity) {
  ASSERT_EQ(Schema::FindWmlCase(xStrHash("Reflection")), &Vuva::kReflectionRecord);
  Tools::SchemaWriter w(Vuva::kReflectionRecord);
  auto root = w.Root();
  TestSupport::WriteBase(root.Embed("base"), 0xE00, Tools::TypeHash("Reflection"), 1);
  root.SetU64("EntityRef", 0xE01).SetU64("Material", 0x602);
  std::vector<u8> bytes = w.Finish();
  ASSERT_EQ(bytes.size(), sizeof(Vuva::Reflection));
  std::vector<u8> store(bytes.size() + 16);
  u8* blob = reinterpret_cast<u8*>((reinterpret_cast<uintptr_t>(store.data()) + 15) & ~uintptr_t{15});
  std::memcpy(blob, bytes.data(), bytes.size());
  ASSERT_TRUE(Vuva::FixWmlType(Platform::AddressToWord(blob), static_cast<int>(xStrHash("Reflection")), blob,
                               static_cast<u32>(bytes.size())));
  const auto* asset = reinterpret_cast<const Vuva::Reflection*>(blob);
  EXPECT_EQ(asset->EntityRef, 0xE01u);
  World::Entity* e = Vuva::Reflection::Create(nullptr, blob);
  auto* r = dynamic_cast<zReflection*>(e);
  ASSERT_NE(r, nullptr);
  EXPECT_EQ(r->id, 0xE00u);
  EXPECT_EQ(zReflection::sFirst, r);
  EXPECT_EQ(r->eventFunc, nullptr) << "no event handling";
  r->Deactivate();
  EXPECT_EQ(zReflection::sFirst, nullptr) << "the scene's list lets it go";
}

// A geometry's positions are read only inside its position stream as its
// builder bound it, whatever the channel's input: the square's four
// vertices (80 bytes, 20 a vertex) read with several strides, by index, sent
// directly or not sent (neither of the last two bounded by the pipe's reads
// when the geometry is made).
TEST(ReflectionPositionsTest, PositionsAreReadOnlyInsideTheirStream) {
  TestSupport::EntityWorld world;
  RenderAssets assets(world);
  assets.AddShading();
  assets.AddSquare(RenderAssets::kGeometry);
  const struct Case {
    const char* name;
    u8 input, stride;
    int first, count;
    bool read;
  } cases[] = {
      {"by index, all four", GX_INDEX16, 20, 0, 4, true},
      {"sent directly, the last three", GX_DIRECT, 20, 1, 3, true},
      {"sent directly at a stride reaching past the stream", GX_DIRECT, 200, 0, 3, false},
      {"not sent, the first three inside the stream", GX_NONE, 24, 0, 3, true},
      {"not sent, the fourth past the stream's end", GX_NONE, 24, 0, 4, false},
  };
  u64 uid = 0x6100;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    World::EntityHandleBase* h = assets.AddSquareReadAs(uid, uid + 0x12, c.input, c.stride);
    uid += 0x20;
    auto* e = assets.Activate<World::StaticGeometryEntity>(h);
    ASSERT_NE(e, nullptr);
    xVec3 out[4] = {};
    EXPECT_EQ(zReflectionReadPositions(e->builder.geom, out, c.count, c.first), c.read);
    if (c.read && c.stride == 20) {
      // The square's corners, in order from the first asked for.
      const float corners[4][2] = {{-1, -1}, {1, -1}, {1, 1}, {-1, 1}};
      for (int i = 0; i < c.count; ++i) {
        EXPECT_EQ(out[i].x, corners[c.first + i][0]) << i;
        EXPECT_EQ(out[i].y, corners[c.first + i][1]) << i;
      }
    }
    assets.Deactivate(h);
  }
}

// A mirror: the tools' square (material kMaterial, corners (-1, -1, 0),
// (1, -1, 0), ...) laid flat as a floor at height 1 by its model's matrix.
class ReflectionSceneTest : public TestSupport::RenderFixture {
 protected:
  static constexpr u64 kProto = 0xA100, kOwner = 0xE01, kMirrorMaterial = 0x601, kMirrorGeometry = 0x901,
                       kMirrorID = 0x6EE;
  void SetUp() override {
    StartModelRender();
    assets.AddShading();
    assets.AddSquare(RenderAssets::kGeometry);
    // The mirror's material: the plain one with an original id of its own.
    Tools::MaterialRecipe m = RenderAssets::Material(RenderAssets::kTexture);
    m.originalID = kMirrorID;
    assets.Add(kMirrorMaterial, Util::RTTID_Material, Tools::WriteMaterial(m));
    assets.Add(kMirrorGeometry, Util::RTTID_StaticGeometry, Tools::WriteStaticGeometry(RenderAssets::Square(kMirrorMaterial)));
    // Two renderables: a plain square, then the mirror.
    Tools::ModelPrototypeRecipe p = RenderAssets::SquarePrototype(2);
    p.geometries = {RenderAssets::kGeometry, kMirrorGeometry};
    p.rendToGeom = {0, 1};
    assets.Add(kProto, Util::RTTID_Model, Tools::WriteModelPrototype(p));
    const World::ModelInstanceAsset* a = TestSupport::ModelInstanceRecord(kProto, record);
    ASSERT_NE(a, nullptr);
    owner = std::make_unique<xBSP>(nullptr, nullptr);
    World::xJQModel* model = owner->jqModel.Create(*a, World::eDontCastShadow);
    ASSERT_NE(model, nullptr);
    xMat4x3Identity(&model->Mat);
    xMat3x3RotX(&model->Mat, -1.57079633f);  // the square's y onto -z... its plane onto y = 0
    model->Mat.pos = {0, 1, 0};
    model->Show();
    World::g_modelUpdateDefault.DoUpdate();
    ownerHandle = assets.Add(kOwner, Util::RTTID_RawBlob, std::vector<u8>(16, 0));
    ownerHandle->entity = owner.get();
  }
  void TearDown() override {
    if (ownerHandle) ownerHandle->entity = nullptr;
    owner.reset();
    StopModelRender();
  }
  Vuva::Reflection Asset(u64 material) const {
    Vuva::Reflection a{};
    a.base.id = 0xE00;
    a.EntityRef = kOwner;
    a.Material = material;
    return a;
  }

  TestSupport::EntityWorld world;
  RenderAssets assets{world};
  std::vector<u8> record;
  std::unique_ptr<xBSP> owner;
  World::EntityHandleBase* ownerHandle = nullptr;
};

TEST_F(ReflectionSceneTest, TheMirrorIsFoundByMaterialAndPlacesTheViewFromViewportZero) {
  Graphics::ReflectionView view;
  const Vuva::Reflection other = Asset(0x999);
  zReflection none(nullptr, &other);
  none.Setup(view);
  EXPECT_EQ(none.reflectionRenderable, nullptr) << "no renderable with that material";
  none.Update(view);

  const Vuva::Reflection asset = Asset(kMirrorID);
  zReflection mirror(nullptr, &asset);
  mirror.Setup(view);
  ASSERT_NE(mirror.reflectionRenderable, nullptr);
  EXPECT_EQ(mirror.reflectionRenderable, owner->jqModel.data->mModelArt.model.GetRenderable(1)) << "the second";
  EXPECT_EQ(view.space.reflectionRenderable, mirror.reflectionRenderable);
  for (const xVec3& v : mirror.reflectionVerts) {
    EXPECT_EQ(v.z, 0.0f);
    EXPECT_EQ(std::fabs(v.x), 1.0f);
    EXPECT_EQ(std::fabs(v.y), 1.0f);
  }

  zViewport* vp = zViewportGet3DViewport(0);
  ASSERT_NE(vp, nullptr);
  const Math::Matrix43 saved = vp->viewport3D.GetCameraMatrix();
  vp->viewport3D.SetCameraMatrix(Camera({2, 6, 3}, {0, -1, 0}));
  mirror.Update(view);
  ExpectNear(view.reflectionMatrix.GetPos(), 2, -4, 3, "below the floor at height 1");
  ExpectNear(view.reflectionMatrix.GetRow(2), 0, 1, 0, "looking straight up");
  vp->viewport3D.SetCameraMatrix(saved);

  // Every reflection of the scene's list, through the scene's calls: the
  // game's view takes the mirror, and lets go of it with the reflection.
  EXPECT_EQ(zReflection::sFirst, &mirror);
  EXPECT_EQ(mirror.next, &none);
  Graphics::ReflectionView& game = Reflection::View();
  {
    zReflection second(nullptr, &asset);
    second.Setup(game);
    EXPECT_EQ(game.space.reflectionRenderable, second.reflectionRenderable);
  }
  EXPECT_EQ(game.space.reflectionRenderable, nullptr) << "no pointer into a model that may go";
}

}  // namespace
}  // namespace reflection_test
