// Renderables: what Create gives them, how transforms, masks, colours and
// parameters reach their scene reference, and the camera-relative matrices.
#include "Engine/Graphics/Renderable.h"

#include "Engine/Graphics/Scene.h"
#include "Engine/Graphics/Viewport.h"
#include "tests/Support/ShadingFixture.h"

#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <vector>

namespace {

using namespace Graphics;

// One effect with a colour multiplier, an alpha multiplier and a texture
// blend factor in the renderable exposure, a material and a triangle.
class RenderableTest : public ::testing::Test {
 protected:
  // The order matters: the effect was built around the shader's address, and the material, mesh
  // and parameter block are built from the created effect. Parameters are laid out in the order
  // added, so their sizes 16, 16 and 4 put the first three at byte offsets 0, 16 and 32, the
  // numbers the tests use as handles.
  void SetUp() override {
    ASSERT_TRUE(shader.Create(1, 0));
    effect.AddParam(EXPOSURE_RENDERABLE, "colorMultiplier", 16)
        .AddParam(EXPOSURE_RENDERABLE, "alphaMultiplier", 16)
        .AddParam(EXPOSURE_RENDERABLE, "textureBlendFactor", 4)
        .AddParam(EXPOSURE_RENDERABLE, "diffuseMap", 12, 3);
    ASSERT_TRUE(effect.Create());
    material = std::make_unique<TestSupport::MaterialKit>(effect.effect);
    mesh = std::make_unique<TestSupport::MeshKit>(effect.effect, material->material);
    block = std::make_unique<TestSupport::ParamBlock>(effect.effect, EXPOSURE_RENDERABLE);
    // This fills colorMultiplier at offset 0. Its alpha of 0.8 is below 1, which is what marks the
    // renderable as alpha-blended in the colour test.
    block->Get()->Set<Math::Vector4>(0, Math::Vector4(0.5f, 0.25f, 1.0f, 0.8f));
    // The scene lives in memory the fixture owns. GetCreateSize and Create must be given the same
    // four counts, or the storage would not match what the scene lays out in it.
    const int size = Scene::GetCreateSize(1, 4, 4, 1);
    storage.resize(static_cast<size_t>(size));
    ASSERT_TRUE(scene.Create(storage.data(), size, 1, 4, 4, 1));
  }
  // The scene is destroyed here, while its storage and the mesh and effect behind its renderables
  // still exist.
  void TearDown() override { scene.Destroy(); }

  // Declaration order is also lifetime: members are destroyed from the last to the first, so each
  // kit goes before the ones it was built from.
  TestSupport::ShaderKit shader;
  TestSupport::EffectKit effect{{&shader.shader}};
  std::unique_ptr<TestSupport::MaterialKit> material;
  std::unique_ptr<TestSupport::MeshKit> mesh;
  std::unique_ptr<TestSupport::ParamBlock> block;
  std::vector<u8> storage;
  Scene scene;
};

TEST_F(RenderableTest, CreateGivesTheDefaultsAndTheMaterialsBlockedViewports) {
  // Create turns the missing shadow flag into a blocked viewport bit, so blockVisibleMask is
  // expected to hold every bit except the shadow one.
  material->material.materialFlags = MATERIAL_REFLECTION_VISIBLE;  // not shadow-visible
  mesh->geometry.offDist = 50.0f;
  mesh->geometry.vertLodDist = 20.0f;
  mesh->geometry.sectorLight = 0x00FF0102;
  // The light state keeps this pointer and not a copy, as the address comparison below shows, so
  // the array has to outlive the renderable's use of it.
  const u8 sectors[4] = {1, 2, 3, 4};
  Renderable r;
  r.Create(&mesh->geometry, block->Get(), sectors);
  EXPECT_EQ(r.viewportVisibleMask, 1u);
  EXPECT_EQ(r.blockVisibleMask, ~u32{Viewport::VISIBILITY_MASK_SHADOW});
  EXPECT_EQ(r.xform, &RenderableTransform::g_identity);
  EXPECT_EQ(r.extraData, ~0ull);
  EXPECT_EQ(r.colorMulHandle, 0);
  EXPECT_EQ(r.alphaMulHandle, 16);
  EXPECT_EQ(r.textureBlendFactorHandle, 32);
  EXPECT_FLOAT_EQ(r.localColorMul.y, 0.25f);  // from the parameter
  EXPECT_EQ(r.lightState.lightSectorIndices, sectors);
  EXPECT_EQ(r.lightState.lightSector, 0x00FF0102u);
  // Create stores the geometry's distances squared: 50 * 50 = 2500 and 20 * 20 = 400.
  EXPECT_FLOAT_EQ(r.lodData.offDistSqr, 2500.0f);
  EXPECT_FLOAT_EQ(r.lodData.vertLodDistSqr, 400.0f);
  // An unlinked node points at itself, which is why Clear can run on it and leave it as it was.
  EXPECT_EQ(r.links.rendNext, &r.links);
  r.links.Clear();  // not linked: nothing happens
  EXPECT_EQ(r.links.rendNext, &r.links);
  // A shadow bit asked for is blocked; the reference takes the mask as given.
  r.SetViewportVisibleMask(2 | Viewport::VISIBILITY_MASK_SHADOW);
  scene.AddRenderable(&r);
  EXPECT_EQ(r.viewportVisibleMask, 2u);
  // The same mask is set a second time because only now is there a scene reference to receive it.
  // The renderable then holds 2 while the reference holds both bits.
  r.SetViewportVisibleMask(2 | Viewport::VISIBILITY_MASK_SHADOW);
  EXPECT_EQ(r.sceneRef->visibleRefFlags, 2u | Viewport::VISIBILITY_MASK_SHADOW);
  EXPECT_EQ(r.viewportVisibleMask, 2u);
  // The renderable is a local and the scene is destroyed later, in TearDown, so it has to be taken
  // out before it goes out of scope.
  scene.RemoveRenderable(&r);
}

TEST_F(RenderableTest, TransformsMoveBoundsAndTheIdentityFlag) {
  // The box spans -1 to 1, the bounding sphere has radius 2 and the LOD sphere radius 3. Different
  // radii show which sphere reached which field.
  mesh->geometry.SetBroadBound(BroadBound{Math::Vector(-1, -1, -1), Math::Vector(1, 1, 1)},
                               Math::Vector4(0, 0, 0, 2), Math::Vector4(0, 0, 0, 3));
  Renderable r;
  r.Create(&mesh->geometry, block->Get(), nullptr);
  r.SetViewportVisibleMask(2);
  scene.AddRenderable(&r);
  EXPECT_TRUE(r.sceneRef->sceneRefFlags & SCENEREF_IDENTITY_XFORM);
  RenderableTransform xf;
  xf.worldMat = Math::_matIdentity;
  xf.worldMat.MakeScale(2.0f, 1.0f, 1.0f);
  // With a scale of 2 and a shift of 10 along x, the box's edges land at -1 * 2 + 10 = 8 and 1 * 2
  // + 10 = 12, and the radii 2 and 3 become 4 and 6.
  xf.worldMat.SetPos(10, 0, 0);
  r.SetTransform(&xf, true);
  EXPECT_FALSE(r.sceneRef->sceneRefFlags & SCENEREF_IDENTITY_XFORM);
  EXPECT_FLOAT_EQ(r.sceneRef->boundSphere.x, 10.0f);
  EXPECT_FLOAT_EQ(r.sceneRef->boundSphere.w, 4.0f);  // radius times the longest axis
  EXPECT_FLOAT_EQ(r.lodBoundSphere.w, 6.0f);
  EXPECT_FLOAT_EQ(r.worldBound.lower.x, 8.0f);
  EXPECT_FLOAT_EQ(r.worldBound.upper.x, 12.0f);
  // RefreshScale is not called in this test, so SetTransform must have written the reciprocal 1 /
  // 2 into the caller's own transform.
  EXPECT_NEAR(xf.recipScale.x, 0.5f, 1e-6f);
  // A camera-relative renderable is never culled.
  r.AmendCameraRelative(CAMERARELATIVE_TranslateLockY);
  EXPECT_FLOAT_EQ(r.sceneRef->boundSphere.w, 1e38f);
  EXPECT_FLOAT_EQ(r.lodBoundSphere.w, 1e38f);
  r.SetTransform(&RenderableTransform::g_identity, false);
  EXPECT_TRUE(r.sceneRef->sceneRefFlags & SCENEREF_IDENTITY_XFORM);
  scene.RemoveRenderable(&r);
}

TEST(RenderableTransformTest, ADegenerateAxisGivesALargeFiniteScale) {
  RenderableTransform xf;
  xf.worldMat = Math::_matIdentity;
  xf.worldMat.MakeScale(0.0f, 3.0f, 4.0f);
  xf.RefreshScale();
  // The zero axis is held at 1e12 instead of dividing to infinity. Neighbouring floats are 65536
  // apart at this size, hence the wide tolerance.
  EXPECT_NEAR(xf.recipScale.x, 1e12f, 1e7f);
  EXPECT_NEAR(xf.recipScale.y, 1.0f / 3.0f, 1e-6f);
  // The w component is not a reciprocal: it carries the longest axis, here 4 out of 0, 3 and 4.
  EXPECT_NEAR(xf.recipScale.w, 4.0f, 1e-5f);
}

TEST_F(RenderableTest, ColoursAlphaAndParametersGoWhereTheyBelong) {
  Renderable r;
  r.Create(&mesh->geometry, block->Get(), nullptr);
  r.SetViewportVisibleMask(2);
  scene.AddRenderable(&r);
  EXPECT_TRUE(r.sceneRef->sceneRefFlags & SCENEREF_ALPHA);  // the parameter's alpha 0.8
  // The factor multiplies the parameter's colour: 0.5 * 2 = 1 for x and 0.8 * 1.25 = 1 for alpha.
  // An alpha of exactly 1 takes the reference out of the alpha-blended set.
  r.AmendColorMultiplier(Math::Vector4(2.0f, 2.0f, 1.0f, 1.25f));
  EXPECT_FLOAT_EQ(r.localColorMul.x, 1.0f);
  EXPECT_FLOAT_EQ(r.localColorMul.w, 1.0f);
  EXPECT_FALSE(r.sceneRef->sceneRefFlags & SCENEREF_ALPHA);
  r.AmendColorMulAlpha(0.5f);
  // The factor applies to the parameter's alpha and not to the previous result: 0.8 * 0.5 = 0.4,
  // where starting from the amended alpha of 1 would give 0.5. The amended x stays.
  EXPECT_FLOAT_EQ(r.localColorMul.w, 0.4f);
  EXPECT_FLOAT_EQ(r.localColorMul.x, 1.0f);
  EXPECT_TRUE(r.sceneRef->sceneRefFlags & SCENEREF_ALPHA);

  r.SetTextureBlendFactor(0.75f);
  EXPECT_FLOAT_EQ(r.paramData->Get<float>(32), 0.75f);
  // The viewport is given as a mask bit and stored by index, so the first 3D view's bit shifted by
  // 2 lands in entry 2 and the others keep their 1.
  r.SetViewportAlphaFade(Viewport::VISIBILITY_MASK_3D_VIEW1 << 2, 0.5f);
  EXPECT_FLOAT_EQ(r.hackViewportFade[2], 0.5f);
  EXPECT_FLOAT_EQ(r.hackViewportFade[0], 1.0f);
  // Create leaves all bits set to mean unset. Or-ing into that value would change nothing, so the
  // first add has to replace it.
  r.SetExtraDataAdd(0x10);  // unset: replaced
  EXPECT_EQ(r.extraData, 0x10u);
  r.SetExtraDataAdd(0x3);  // set: or-ed
  EXPECT_EQ(r.extraData, 0x13u);
  r.SetExtraDataRemove(0x1);
  EXPECT_EQ(r.extraData, 0x12u);

  // The alpha multiplier from the diffuse texture's alpha scale.
  auto tex = std::make_unique<Texture>();
  tex->alphaScale = 0.5f;
  Sampler s;
  s.SetTexture(tex.get());
  const u16 diffuse = effect.effect.diffuseMapHandle;
  // The handle is an offset into one exposure's parameters. Were the map in another exposure, the
  // write below would land in the wrong place, so the test stops here.
  ASSERT_EQ(effect.effect.diffuseMapExposure, EXPOSURE_RENDERABLE);
  r.AmendEffectParam<Sampler>(diffuse, s);
  EXPECT_EQ(r.paramData->Get<Sampler>(diffuse).texture, tex.get());
  r.paramData->Set<Math::Vector4>(16, Math::Vector4(0.8f, 1.0f, 0.25f, 0.0f));
  r.AdjustAlphaMultiplier();
  // The parameter's 0.8 times the texture's alpha scale 0.5 gives 0.4; z passes through unchanged.
  EXPECT_FLOAT_EQ(r.localAlphaMul.x, 0.4f);
  EXPECT_FLOAT_EQ(r.localAlphaMul.y, 0.0f);  // no light map
  EXPECT_FLOAT_EQ(r.localAlphaMul.z, 0.25f);
  // No alpha scale: 1 when the geometry says its diffuse alpha is present.
  tex->alphaScale = 0.0f;
  mesh->geometry.geomFlags = 0x04;
  r.AdjustAlphaMultiplier();
  // The result is worked out afresh from the parameter, 0.8 * 1, and does not build on the 0.4 of
  // the earlier call.
  EXPECT_FLOAT_EQ(r.localAlphaMul.x, 0.8f);
  scene.RemoveRenderable(&r);
}

TEST_F(RenderableTest, ProjectedShadowFlagsFollowTheEffectAndMaterial) {
  TestSupport::ShaderKit s2;
  ASSERT_TRUE(s2.Create(2, 0));
  TestSupport::EffectKit shadows({&s2.shader});
  ASSERT_TRUE(shadows.Create());
  // Both standard shadow techniques draw with the reference.
  Effect::Technique techs[3] = {shadows.tech, shadows.tech, shadows.tech};
  // The copies differ from the first technique in name alone, so the name is what makes them
  // shadow techniques.
  techs[1].name = "shadow_cast";
  techs[2].name = "shadow_receive";
  Effect e;
  ASSERT_TRUE(e.Create(shadows.refs.data(), 1, shadows.tables, techs, 3, 0));
  TestSupport::MaterialKit m(e);
  TestSupport::MeshKit shape(e, m.material);
  Renderable r;
  r.Create(&shape.geometry, nullptr, nullptr);
  EXPECT_EQ(r.projectShadowFlags, 3u);  // casts; receiving needs a caster material
  m.material.materialFlags = MATERIAL_SHADOW_CASTER;
  // The flags are worked out in Create, so the test calls it again after each change to the
  // material. The caster flag adds 0x10 to the 3 seen before.
  r.Create(&shape.geometry, nullptr, nullptr);
  EXPECT_EQ(r.projectShadowFlags, 0x13u);
  RenderMode transparent;
  transparent.Create(SPACE_LAYER_TRANSPARENT, 0, nullptr, 0);
  m.material.renderMode = &transparent;
  r.Create(&shape.geometry, nullptr, nullptr);
  // The material is still a shadow caster, but a transparent layer takes the 0x10 bit away again.
  EXPECT_EQ(r.projectShadowFlags, 3u);
}

TEST(RenderableMatrixTest, CameraRelativeRulesPlaceTheObject) {
  Math::Matrix43 camera = Math::_matIdentity;
  camera.SetPos(1.0f, 2.0f, 3.0f);
  Math::Matrix43 world = Math::_matIdentity;
  world.SetPos(4.0f, 5.0f, 6.0f);
  // With the camera at (1, 2, 3) and the object at (4, 5, 6), plain Translate subtracts the
  // camera, while the Lock rules add it on the axes they name: LockY gives y = 5 + 2 = 7 and
  // leaves x and z alone. FixedScale keeps the position and scales by 0.5 * depth + 0.25, which is
  // 1.75 at depth 6 - 3 = 3.
  const struct {
    s32 flags;
    Math::Vector pos;
    float scale;
  } cases[] = {
      {0, {4, 5, 6}, 1},
      {CAMERARELATIVE_Translate, {3, 3, 3}, 1},           // taken into the camera's frame
      {CAMERARELATIVE_TranslateLockY, {4, 7, 6}, 1},
      {CAMERARELATIVE_TranslateLockXZ, {5, 5, 9}, 1},
      {CAMERARELATIVE_TranslateLockXYZ, {5, 7, 9}, 1},
      {CAMERARELATIVE_FixedScale, {4, 5, 6}, 0.5f * 3 + 0.25f},  // depth 3 in the camera's frame
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.flags);
    Math::Matrix43 out;
    Renderable::ComputeObjectMatrix(out, camera, 1.0f, 0.5f, 0.25f, world, c.flags);
    const Math::Vector p = out.GetPos();
    EXPECT_FLOAT_EQ(p.x, c.pos.x);
    EXPECT_FLOAT_EQ(p.y, c.pos.y);
    EXPECT_FLOAT_EQ(p.z, c.pos.z);
    // No case rotates the object, so the first row's x is the scale itself.
    EXPECT_FLOAT_EQ(out.GetRow(0).x, c.scale);
  }
  // Facing the camera: the forward axis points at it.
  Math::Matrix43 out;
  // The direction from object to camera is (-3, -3, -3). Yaw only drops y, leaving a length of
  // sqrt(18), so x and z are each about -0.707. The factors 0 and 1 keep the scale at 1.
  Renderable::ComputeObjectMatrix(out, camera, 1.0f, 0.0f, 1.0f, world, CAMERARELATIVE_FaceCamYawOnly);
  const Math::Vector f = out.GetForward();
  EXPECT_NEAR(f.y, 0.0f, 1e-6f);
  EXPECT_NEAR(f.x, -3.0f / std::sqrt(18.0f), 1e-5f);
  EXPECT_NEAR(f.z, -3.0f / std::sqrt(18.0f), 1e-5f);
}

}  // namespace
