// Image and box elements: the quad an image draws (corners, tint, UV
// scroll, texture override), brightening through the material's blend
// factor, the full-motion video rectangle and path, following a 3-D object,
// and the nine parts of a box (border sizes, repeat factors, disabled parts).
#include "Engine/Entities/TextureResourceEntity.h"
#include "Engine/Graphics/Display.h"
#include "Game/App/zMain.h"
#include "Game/Scene/zViewport.h"
#include "tests/Game/UI/UIKindsTestSupport.h"
#include "tests/Support/ReportCapture.h"

#include <cmath>
#include <cstring>
#include <string>

namespace ui_image_test {

using namespace UIKindsTest;

// Builds image, box and model elements from small recipes, drives them through DoUpdate, DoRender
// and HandleEvent, and checks both their fields and the renderables they submit. Quads gathers
// what was drawn and Vertex reads one corner of a quad, in the order lower-left, upper-left,
// lower-right, upper-right. DoUpdate settles position and brightening, so it runs before the
// DoRender that is meant to show them. Tests that draw several times call EndFrame in between, so
// that each count covers one frame.
class UIImageTest : public KindsFixture {};

TEST_F(UIImageTest, AnImageDrawsOneQuadWithItsTintedScrolledCornersAtItsPlace) {
  zUIImage* image = Image(0x7100, Place().At(30, -20).Size(200, 100).Color(0x80FF40FF), kTextProto);
  ASSERT_NE(image, nullptr);
  ASSERT_NE(image->cachedImmediateArticle, nullptr);
  EXPECT_EQ(image->GetSortKey(), kTextProto) << "images sort by their prototype";
  // The scroll is added to every corner: the lower-left (0, 1) becomes (0.25, 1.5) and the
  // upper-right (1, 0) becomes (1.25, 0.5).
  image->currentImage.offsetU = 0.25f;
  image->currentImage.offsetV = 0.5f;
  image->DoRender();
  const std::vector<Graphics::Renderable*> quads = Quads();
  ASSERT_EQ(quads.size(), 1u);
  const Graphics::Renderable* q = quads[0];
  EXPECT_EQ(q->viewportVisibleMask, 2u) << "the UI viewport only";
  const Math::Matrix43& m = q->xform->worldMat;
  // The size is carried by the matrix scale, 200 on x and 100 on y, and the place by its
  // translation.
  EXPECT_FLOAT_EQ(m.GetRow(0).x, 200.0f);
  EXPECT_FLOAT_EQ(m.GetRow(1).y, 100.0f);
  EXPECT_FLOAT_EQ(m.GetPos().x, 30.0f);
  EXPECT_FLOAT_EQ(m.GetPos().y, -20.0f);
  // Lower-left, upper-left, lower-right, upper-right.
  const float u[4] = {0.25f, 0.25f, 1.25f, 1.25f}, v[4] = {1.5f, 0.5f, 1.5f, 0.5f};
  for (int i = 0; i < 4; ++i) {
    const Vuva::ImmediateVertex& vx = Vertex(q, i);
    EXPECT_FLOAT_EQ(vx.tu, u[i]) << i;
    EXPECT_FLOAT_EQ(vx.tv, v[i]) << i;
    EXPECT_EQ(static_cast<u32>(vx.color), 0x80FF40FFu) << "white corners take the element's colour";
  }
}

TEST_F(UIImageTest, ACustomUVCallbackSeesTheCornersAfterTheScroll) {
  zUIImage* image = Image(0x7100, Place(), kTextProto);
  ASSERT_NE(image, nullptr);
  // Starts at -1, a value the scroll cannot give here, so a callback that never ran would be
  // noticed.
  struct Seen {
    float ulU = -1;
  } seen;
  image->currentImage.offsetU = 0.5f;
  // The lambda captures nothing and reaches seen through the user pointer, so seen has to outlive
  // the DoRender call. It reads the corner before overwriting it, which tests both directions: the
  // scrolled value comes in and the changed one goes out.
  image->SetUVCallback(
      [](void* user, zUIImageCorners& c) {
        static_cast<Seen*>(user)->ulU = c.upperLeft.u;
        c.upperLeft.u = 9.0f;
      },
      &seen);
  image->DoRender();
  EXPECT_FLOAT_EQ(seen.ulU, 0.5f);
  const std::vector<Graphics::Renderable*> quads = Quads();
  ASSERT_EQ(quads.size(), 1u);
  // Vertex 1 is the upper-left corner, the one the callback changed.
  EXPECT_FLOAT_EQ(Vertex(quads[0], 1).tu, 9.0f) << "the callback's change is drawn";
}

TEST_F(UIImageTest, BrighteningMakesAFrameRenderModeWithTheBlendFactorAtBrightnessLess256) {
  struct Case {
    const char* name;
    u64 proto;
    u8 brightness;
    bool brighten, visible;
    bool made;
    s32 blendFactor;
  };
  // The factor is brightness less 256: 200 gives -56 and 255 gives -1. Brightness 0 makes no mode
  // at all, and neither does a missing precondition: the brighten flag, visibility, or a material
  // render mode that changes the blend factor.
  const Case cases[] = {
      {"brightness 200, brightened and visible", kBrightProto, 200, true, true, true, -56},
      {"brightness 255", kBrightProto, 255, true, true, true, -1},
      {"brightness 0", kBrightProto, 0, true, true, false, 0},
      {"not brightened", kBrightProto, 200, false, true, false, 0},
      {"invisible", kBrightProto, 200, true, false, false, 0},
      {"a render mode without a blend-factor change", kPlainProto, 200, true, true, false, 0},
      {"a material without a render mode", kTextProto, 200, true, true, false, 0},
  };
  u64 uid = 0x7100;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // A new element for each case, so a render mode made by an earlier case cannot pass for this
    // one's.
    zUIImage* image = Image(++uid, Place().Flags(c.visible ? static_cast<u32>(eUIFlag_VisibleAtReset) : 0u), c.proto);
    ASSERT_NE(image, nullptr);
    image->brighten = c.brighten;
    image->current.brightness = c.brightness;
    // The mode is made during the update; DoRender further down only uses it.
    image->DoUpdate(0.0f);
    ASSERT_EQ(image->brightRenderMode != nullptr, c.made);
    // The checks below read through the mode pointer, which is null in these cases.
    if (!c.made) continue;
    const Graphics::RenderMode* mode = image->brightRenderMode;
    EXPECT_EQ(mode->spaceLayer, Graphics::SPACE_LAYER_UI) << "the material's layer";
    ASSERT_EQ(mode->renderStateCount, 2);
    EXPECT_EQ(mode->renderStates[0].id, Graphics::RS_ZWRITE);
    EXPECT_EQ(mode->renderStates[1].id, Graphics::RS_BLENDFACTOR);
    // The state's value is cast to signed so that it can be compared with negative factors such as
    // -56.
    EXPECT_EQ(static_cast<s32>(mode->renderStates[1].value), c.blendFactor);
    // The image changes a mode of its own. Writing the factor into the material's mode would
    // brighten whatever else draws with that material.
    EXPECT_EQ(image->material->renderMode->renderStates[1].value, 0u) << "the material keeps its own";
    image->DoRender();
    // It is enough that one of the quads drawn carries the image's own mode.
    bool drawnWithIt = false;
    for (Graphics::Renderable* q : Quads()) drawnWithIt = drawnWithIt || q->instRenderMode == mode;
    EXPECT_TRUE(drawnWithIt);
    EndFrame();
  }
}

TEST_F(UIImageTest, ChangingTheTextureSetsTheQuadsDiffuseMapAndAnUnloadedTextureIsIgnored) {
  zUIImage* image = Image(0x7100, Place(), kTextProto);
  ASSERT_NE(image, nullptr);
  // The payload is just the texture's uid, in 8 bytes.
  Vuva::EventAny p(8);
  p.SetU64(0, 0xDEAD);
  image->HandleEvent(nullptr, zUIImageEvents::UIChangeTexture, &p);
  EXPECT_FALSE(image->overrideTexture) << "no such texture";
  image->HandleEvent(nullptr, zUIImageEvents::UIChangeTexture, nullptr);
  EXPECT_FALSE(image->overrideTexture) << "no parameters";

  World::EntityHandleBase* tex = World::GetEntityManager()->FindHandle(TextAssets::kAtlas);
  ASSERT_NE(tex, nullptr);
  // The event takes only a loaded texture, so the test holds it active itself. The same referrer
  // has to be passed to Deactivate at the end to release it.
  tex->Activate(Util::Referrer(this));
  p.SetU64(0, TextAssets::kAtlas);
  image->HandleEvent(nullptr, zUIImageEvents::UIChangeTexture, &p);
  ASSERT_TRUE(image->overrideTexture);
  Graphics::Texture* texture = static_cast<World::TextureResourceEntity*>(tex->GetEntity())->GetTexture();
  EXPECT_EQ(image->overrideSamplerData.texture, texture);
  image->DoRender();
  const std::vector<Graphics::Renderable*> quads = Quads();
  ASSERT_EQ(quads.size(), 1u);
  // The override must reach the sampler in the quad's own parameters, not just the image's field.
  EXPECT_EQ(quads[0]->paramData->Get<Graphics::Sampler>(image->textureParamHandle).texture, texture);
  // The quad still refers to the texture, so the frame is ended before the texture is released.
  EndFrame();
  tex->Deactivate(Util::Referrer(this));
}

// An image whose prototype's effect names a value "lightMap" or
// "diffuseMap" (one float, the last of its block) draws nothing: the
// effect is refused as the image's prototype loads, so neither its material
// nor the geometry is made. Drawing the quad would have read the value as a
// sampler (the light map's texture, for its alpha scale: the float 1.0 as a
// texture's address).
TEST_F(UIImageTest, AnImageOverAnEffectWhoseMapIsAValueDrawsNothing) {
  struct Case {
    const char* name;
    // Index into the effect's parameter tables, choosing the exposure that gets the offending
    // parameter.
    int exposure;
    const char* param;
    const char* report;
  };
  const Case cases[] = {
      {"the geometry's light map", Graphics::EXPOSURE_GEOMETRY, "lightMap",
       "Effect: refused: the geometry exposure has parameter \"lightMap\" (type 1, 4 bytes), not a sampler"},
      {"the renderable's diffuse map", Graphics::EXPOSURE_RENDERABLE, "diffuseMap",
       "Effect: refused: the renderable exposure has parameter \"diffuseMap\" (type 1, 4 bytes), not a sampler"},
  };
  u64 uid = 0x5500;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Five fresh uids per case, 0x5501 to 0x5505 and then 0x5506 to 0x550A, so the second case
    // cannot pick up assets registered by the first.
    const u64 effect = ++uid, material = ++uid, geometry = ++uid, proto = ++uid, element = ++uid;
    Tools::EffectRecipe fx = Tools::TexturedEffect(RenderAssets::kShader);
    // Starts from a working textured effect and adds one 4-byte parameter of type 1 under the
    // map's name. That addition is what the expected report complains about.
    fx.tables[c.exposure].Add(c.param, 4, 1);
    fx.ReadAll();
    assets.Add(effect, Util::RTTID_Effect, Tools::WriteEffect(fx));
    Tools::MaterialRecipe m = RenderAssets::Material(RenderAssets::kTexture);
    m.effectID = effect;
    assets.Add(material, Util::RTTID_Material, Tools::WriteMaterial(m));
    // The value 1.0 in the map's slot, the last of its block.
    using Tools::ParamRecipe;
    const ParamRecipe none = ParamRecipe::Other(4), one = ParamRecipe::Floats({1});
    Tools::ImmediateGeometryRecipe g;
    g.materialID = material;
    g.vertexDeclHash = World::kImmediateVertexDeclHash;
    g.geomParams = {ParamRecipe::Sampler(RenderAssets::kTexture), ParamRecipe::Bytes({0, 0, 0, 0})};
    g.rendParams = {ParamRecipe::Floats({1, 0, 0, 0}), ParamRecipe::Floats({0}), ParamRecipe::Floats({1, 1, 1, 1})};
    // The geometry block takes the value as its third entry. The renderable block has three
    // entries already and gets four fillers first, so there the value is the eighth and last.
    if (c.exposure == Graphics::EXPOSURE_GEOMETRY) g.geomParams.push_back(one);
    else g.rendParams.insert(g.rendParams.end(), {none, none, none, none, one});
    g.streamMap = {0, 1, 2, 3};
    assets.Add(geometry, Util::RTTID_ImmediateGeometry, Tools::WriteImmediateGeometry(g));
    assets.Add(proto, Util::RTTID_ImmediateModel, Tools::WriteImmediatePrototype({geometry}));

    // Has to exist before the image is made, since the refusal is reported while the prototype
    // loads.
    TestSupport::ReportCapture reports;
    zUIImage* image = Image(element, Place().Size(200, 100), proto);
    ASSERT_NE(image, nullptr);
    World::EntityHandleBase* h = World::GetEntityManager()->FindHandle(proto);
    // An active prototype shows that nothing is drawn because the effect was refused, not because
    // loading never started.
    ASSERT_TRUE(h->Active()) << "the image loads its prototype";
    ASSERT_TRUE(reports.Has(c.report)) << reports.text();
    // The prototype keeps its slot for the geometry, but the slot is null, and DoRender below has
    // to cope with that.
    EXPECT_EQ(static_cast<World::ImmediatePrototypeEntity*>(h->GetEntity())->GetImmediateGeometry(0), nullptr);
    EXPECT_FALSE(World::GetEntityManager()->FindHandle(effect)->Active());
    image->DoRender();
    EXPECT_TRUE(Quads().empty());
    EndFrame();
  }
}

TEST_F(UIImageTest, AMovieGoesIntoTheImagesPixelRectangleUnderTheVideoModesFolder) {
  // A 640 x 480 screen.
  zMainSetLocalizationCode("FR_FR");
  // The name sits at offset 64 of the movie record; the six bytes copied are "intro" and its
  // terminator.
  std::vector<u8> record(80, 0);
  std::memcpy(record.data() + 64, "intro", 6);
  struct Case {
    const char* name;
    int vidMode;
    float x, y, w, h;
    bool plays;
    const char* path;
    Graphics::D3DRECT dst;
  };
  // Sizes and offsets are scaled by 2/3 around the screen's centre, with y pointing up. In the PAL
  // case, 90 and 60 move the centre from (320, 240) to (380, 200). The left edge at 273 rounds up
  // to 288 and the right at 486 down to 480, giving width 192. The top at 120 rounds up to 128 and
  // the bottom stays at 280, giving height 152.
  const Case cases[] = {
      // m = 2/3: left 213 rounds up to 224, right 426 down to 424.
      {"centred on NTSC", 0, 0, 0, 320, 240, true, "FMV\\NTSC\\FR_FR\\intro", {224, 160, 200, 160}},
      {"moved on PAL", 1, 90, 60, 320, 240, true, "FMV\\PAL\\FR_FR\\intro", {288, 128, 192, 152}},
      {"another video mode", 2, 0, 0, 320, 240, false, "", {}},
  };
  // gVidMode is a global that the loop overwrites, so its value is kept here and put back after
  // the last case.
  const int savedMode = gVidMode;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    gVidMode = c.vidMode;
    // The case's index in the array is added to the uid, giving 0x7100, 0x7101 and 0x7102.
    zUIImage* image = Image(0x7100 + static_cast<u64>(&c - cases), Place().At(c.x, c.y).Size(c.w, c.h), kTextProto);
    ASSERT_NE(image, nullptr);
    char path[64] = "";
    Graphics::D3DRECT dst{};
    ASSERT_EQ(image->MovieRequest(record.data(), static_cast<u32>(record.size()), 640, 480, path, sizeof path, dst), c.plays);
    // A refused movie has no path or rectangle worth comparing.
    if (!c.plays) continue;
    EXPECT_EQ(std::string(path), c.path);
    EXPECT_EQ(dst.x, c.dst.x);
    EXPECT_EQ(dst.y, c.dst.y);
    EXPECT_EQ(dst.w, c.dst.w);
    EXPECT_EQ(dst.h, c.dst.h);
  }
  gVidMode = savedMode;
}

TEST_F(UIImageTest, AMovieNameThatLeavesTheRecordOrNamesAPathPlaysNothing) {
  zUIImage* image = Image(0x7100, Place().Size(320, 240), kTextProto);
  ASSERT_NE(image, nullptr);
  struct Case {
    const char* name;
    std::vector<u8> record;
  };
  // Only six bytes lie beyond offset 64 and none of them is a terminator, so a search for the end
  // of the name has to stop at the record's size.
  std::vector<u8> unterminated(70, 'a');
  std::vector<u8> separator(80, 0), parent(80, 0), empty(80, 0);
  // The copied lengths include the terminator, so these names are well formed and can only be
  // refused for what they say.
  std::memcpy(separator.data() + 64, "a\\b", 4);
  std::memcpy(parent.data() + 64, "..", 3);
  // A 64-byte record ends exactly where the name should begin. The separator and parent-folder
  // cases matter because the name becomes the last part of a file path, and either could lead out
  // of the movie folder.
  const Case cases[] = {
      {"a record too short for the name", std::vector<u8>(64, 0)},
      {"a name running past the record", unterminated},
      {"a path separator", separator},
      {"a parent folder", parent},
      {"an empty name", empty},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    char path[64];
    Graphics::D3DRECT dst{};
    EXPECT_FALSE(image->MovieRequest(c.record.data(), static_cast<u32>(c.record.size()), 640, 480, path, sizeof path, dst));
  }
  char path[64];
  Graphics::D3DRECT dst{};
  EXPECT_FALSE(image->MovieRequest(nullptr, 0, 640, 480, path, sizeof path, dst)) << "no movie";
  // For this event the movie's uid is at offset 8, not 0.
  Vuva::EventAny p(16);
  p.SetU64(8, 0xBAD);
  image->HandleEvent(nullptr, zUIImageEvents::PlayMovie, &p);  // no such record: nothing, no crash
}

TEST_F(UIImageTest, AnImageFollowsANodeOnScreenAndParksOffScreenBehindTheCamera) {
  // The viewports are global state: reset here for a known start and again at the end so the
  // camera set below does not reach other tests.
  zViewportResetForTests();
  // Viewport 0 at the origin looking along +z; its UI viewport 1280 x 720.
  using zViewportNS::viewports;
  zCam& cam = viewports[0].zcam;
  cam.mat = xMat4x3{};
  cam.mat.left = {1, 0, 0};
  cam.mat.up = {0, 1, 0};
  cam.mat.at = {0, 0, 1};
  float w, h;
  // A vertical field of view of 45 degrees at 4:3, turned into the width and height that the
  // projection call takes.
  Graphics::Viewport::ConvertFovyAspectToWidthHeight(w, h, 3.14159265f / 4.0f, 4.0f / 3.0f);
  Graphics::Viewport::ComputeProjectionMatrix(viewports[0].viewport3D.viewMat[1], Graphics::Viewport::PROJ_PERSP, w,
                                              h, 0.01f, 300.0f);
  // The camera and projection were written directly, so anything cached from their old values has
  // to be dropped before a point is projected.
  viewports[0].InvalidateCache();
  viewports[0].viewportUI.SetProjection(1280, 720);

  zUIImage* image = Image(0x7100, Place().At(50, 60), kTextProto);
  zUIImage* carrier = Image(0x7101, Place(), kTextProto);
  ASSERT_NE(image, nullptr);
  ASSERT_NE(carrier, nullptr);
  std::vector<u8> store;
  const World::ModelInstanceAsset* mi = TestSupport::ModelInstanceRecord(0, store);
  ASSERT_NE(mi, nullptr);
  // The image follows a node of the carrier's model, so the carrier needs a model even though it
  // is an image element itself.
  ASSERT_NE(carrier->jqModel.Create(*mi, World::eDontCastShadow), nullptr);

  image->HandleEvent(nullptr, zUIImageEvents::AttachUIImage, nullptr);
  EXPECT_EQ(image->attachedTo3D, nullptr) << "no parameters: ignored";
  const xVec3 offset{0, 0, 10};
  // The offset is added to the node's position: with the node at the origin, the point followed is
  // (0, 0, 10), straight ahead of the camera.
  image->AttachTo3D(carrier, 0, &offset);
  carrier->jqModel.data->Mat.pos = xVec3{0, 0, 0};
  // Following replaces the authored place (50, 60) with the projected one.
  image->DoUpdate(0.0f);
  EXPECT_NEAR(image->current.position.x, 0.0f, 1e-3f) << "straight ahead: the centre";
  EXPECT_NEAR(image->current.position.y, 0.0f, 1e-3f);

  Math::Vector2 s;
  float invW = 0.0f;
  // The expected value comes from projecting the same point by hand: the node at (1, 0.5, 0) plus
  // the offset gives (1, 0.5, 10).
  ASSERT_TRUE(zViewportWorldToScreen(0, Math::Vector(1, 0.5f, 10), s, invW, true));
  carrier->jqModel.data->Mat.pos = xVec3{1, 0.5f, 0};
  image->DoUpdate(0.0f);
  // Screen coordinates run from -1 to 1 about the centre, so they are scaled by half the UI
  // viewport: 640 across and 360 up.
  EXPECT_NEAR(image->current.position.x, s.x * 640.0f, 1e-3f);
  EXPECT_NEAR(image->current.position.y, s.y * 360.0f, 1e-3f);

  // -20 plus the offset of 10 leaves the point at z = -10, behind the camera. The image is parked
  // at y = -1000, well below the lower edge at -360.
  carrier->jqModel.data->Mat.pos = xVec3{0, 0, -20};
  image->DoUpdate(0.0f);
  EXPECT_FLOAT_EQ(image->current.position.x, 0.0f) << "behind the camera";
  EXPECT_FLOAT_EQ(image->current.position.y, -1000.0f);

  Vuva::EventAny none;
  image->HandleEvent(nullptr, zUIImageEvents::DetachUIImage, &none);
  EXPECT_EQ(image->attachedTo3D, nullptr);
  // Once detached, the update has to leave a place set by hand alone.
  image->SetX(5);
  image->SetY(6);
  image->DoUpdate(0.0f);
  EXPECT_FLOAT_EQ(image->current.position.x, 5.0f) << "no longer follows";
  EXPECT_FLOAT_EQ(image->current.position.y, 6.0f);
  // The test created this model itself, so it also destroys it.
  carrier->jqModel.Destroy();
  zViewportResetForTests();
}

class UIBoxTest : public KindsFixture {};

// A corner's size is the authored border times shown size over authored size: 16 x 128 / 64 = 32.
// With an authored width of 0 there is nothing to divide by, so the border stays 16.
TEST_F(UIBoxTest, CornersKeepTheirAuthoredBorderInProportionToTheShownSize) {
  struct Case {
    const char* name;
    float authoredW, shownW;
    float corner;
  };
  const Case cases[] = {
      {"authored at 64, shown at 128", 64, 128, 32},
      {"shown as authored", 64, 64, 16},
      {"a zero authored scale keeps the authored border", 0, 128, 16},
  };
  u64 uid = 0x7200;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    BoxRecipe r;
    // Only the upper-left corner is enabled, so the single quad drawn must be that corner.
    r.enabledParts = 1u << zUIBox::UL;
    zUIBox* box = Box(++uid, Place().Size(c.authoredW, 64), kTextProto, r);
    ASSERT_NE(box, nullptr);
    // Set after creation: this changes the shown width, while the width given to Place stays the
    // authored one.
    box->SetWidth(c.shownW);
    box->SetHeight(64);
    box->DoRender();
    const std::vector<Graphics::Renderable*> quads = Quads();
    ASSERT_EQ(quads.size(), 1u);
    const Math::Matrix43& m = quads[0]->xform->worldMat;
    EXPECT_FLOAT_EQ(m.GetRow(0).x, c.corner);
    EXPECT_FLOAT_EQ(m.GetRow(1).y, 16.0f);
    // Places are measured from the box's centre. A 32-wide corner in a 128-wide box is centred at
    // (32 - 128) / 2 = -48, which puts its left edge at -64, the edge of the box.
    EXPECT_FLOAT_EQ(m.GetPos().x, (c.corner - c.shownW) / 2) << "the first column";
    EndFrame();
  }
}

// The repeat factor is a part's length divided by its length per UV. Shown, the borders grow to 32
// each, leaving 128 - 64 = 64: 64 / 32 = 2 for the top and 64 / 8 = 8 for the centre. By the
// authored length, 64 - 32 = 32 gives 1 and 4. Without scaling, or with a length per UV of 0, the
// factor is 1.
TEST_F(UIBoxTest, SidesAndCentreRepeatTheirTextureByLengthPerUV) {
  // Authored 64 x 64 with borders 16, shown 128 wide: the top side is 64 long.
  struct Case {
    const char* name;
    BoxRecipe r;
    float topU1, centreU1;
  };
  auto recipe = [](float perUV, float centrePerUV, bool scaleH, bool scaleCentre, bool stretch) {
    BoxRecipe r;
    r.widthPerUV = perUV;
    r.centerWidthPerUV = centrePerUV;
    r.centerHeightPerUV = 16;
    r.scaleH = scaleH;
    r.scaleCenter = scaleCentre;
    // Selects the authored length, not the shown one, as the basis for the repeat.
    r.stretch = stretch;
    r.enabledParts = (1u << zUIBox::T) | (1u << zUIBox::Center);
    return r;
  };
  const Case cases[] = {
      {"no repeat", recipe(32, 8, false, false, false), 1, 1},
      {"by the shown length", recipe(32, 8, true, true, false), 2, 8},
      {"by the authored length", recipe(32, 8, true, true, true), 1, 4},
      {"zero length per UV repeats once", recipe(0, 0, true, true, false), 1, 1},
  };
  u64 uid = 0x7300;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    zUIBox* box = Box(++uid, Place().Size(64, 64), kTextProto, c.r);
    ASSERT_NE(box, nullptr);
    box->SetWidth(128);
    box->DoRender();
    // The test does not rely on draw order: the top side is 16 high and the centre 64 - 32 = 32,
    // so height tells them apart.
    std::vector<Graphics::Renderable*> quads = Quads();
    ASSERT_EQ(quads.size(), 2u);
    // The top side is the narrower of the two quads.
    if (quads[0]->xform->worldMat.GetRow(1).y > quads[1]->xform->worldMat.GetRow(1).y) std::swap(quads[0], quads[1]);
    EXPECT_FLOAT_EQ(Vertex(quads[0], 0).tu, c.topU1) << "lower-left u = u1 x fu";
    EXPECT_FLOAT_EQ(Vertex(quads[1], 0).tu, c.centreU1) << "lower-left u = u1 x cu";
    EXPECT_FLOAT_EQ(Vertex(quads[0], 1).tu, 0.0f) << "upper-left u = u3 x fu";
    EndFrame();
  }
}

TEST_F(UIBoxTest, EveryEnabledPartDrawsAndADisabledOneDoesNot) {
  BoxRecipe three;
  three.enabledParts = (1u << zUIBox::UL) | (1u << zUIBox::R) | (1u << zUIBox::Center);
  zUIBox* box = Box(0x7400, Place().Size(64, 64), kTextProto, three);
  ASSERT_NE(box, nullptr);
  EXPECT_EQ(box->GetSortKey(), 0x7400u) << "boxes sort by their own uid";
  // Every part gets its buffer, disabled or not; enabledParts only decides which ones are drawn.
  for (int i = 0; i < zUIBox::kParts; ++i) EXPECT_NE(box->cachedImmediateArticle[i], nullptr) << i;
  box->DoRender();
  EXPECT_EQ(Quads().size(), 3u);
  EndFrame();
  box->DoExit();
  for (int i = 0; i < zUIBox::kParts; ++i) EXPECT_EQ(box->cachedImmediateArticle[i], nullptr) << i;
  // Drawing after exit has to find the cleared buffers and skip them.
  box->DoRender();
  EXPECT_EQ(Quads().size(), 0u) << "no buffers after exit";

  BoxRecipe bright;
  zUIBox* lit = Box(0x7402, Place().Size(64, 64).Bright(200), kBrightProto, bright);
  ASSERT_NE(lit, nullptr);
  lit->brighten = true;
  lit->DoUpdate(0.0f);
  // Each part holds a render mode of its own, with the factor an image would get: 200 - 256 = -56.
  for (int i = 0; i < zUIBox::kParts; ++i) {
    ASSERT_NE(lit->brightRenderMode[i], nullptr) << i;
    EXPECT_EQ(static_cast<s32>(lit->brightRenderMode[i]->renderStates[1].value), -56);
  }
}

TEST_F(UIBoxTest, ChangingTheTextureOfOnePartLeavesTheOthers) {
  BoxRecipe r;
  zUIBox* box = Box(0x7410, Place().Size(64, 64), kTextProto, r);
  ASSERT_NE(box, nullptr);
  World::EntityHandleBase* tex = World::GetEntityManager()->FindHandle(TextAssets::kAtlas);
  ASSERT_NE(tex, nullptr);
  tex->Activate(Util::Referrer(this));
  // 12 bytes: the texture's uid at 0 and the part, as a float, at 8.
  Vuva::EventAny p(12);
  p.SetU64(0, TextAssets::kAtlas);
  p.SetF32(8, static_cast<float>(zUIBox::Center) + 0.7f);  // truncated to the part
  box->HandleEvent(nullptr, zUIImageEvents::UIChangeTexture, &p);
  for (int i = 0; i < zUIBox::kParts; ++i) EXPECT_EQ(box->overrideTexture[i], i == zUIBox::Center) << i;
  p.SetF32(8, 12.0f);
  box->HandleEvent(nullptr, zUIImageEvents::UIChangeTexture, &p);  // no such part: nothing
  // Parts past either end or not a number (which reads as 0): converted
  // without overflow, and only part 0 is changed.
  for (float v : {3e9f, -3e9f, 2147483648.0f, -2147483904.0f, INFINITY, -1.0f, std::nanf("")}) {
    // The centre keeps its override from the first event throughout. Not-a-number has to stay last
    // in the list: it overrides part 0, which would then remain set and fail the check for any
    // value after it.
    p.SetF32(8, v);
    box->HandleEvent(nullptr, zUIImageEvents::UIChangeTexture, &p);
    for (int i = 0; i < zUIBox::kParts; ++i)
      EXPECT_EQ(box->overrideTexture[i], i == zUIBox::Center || (i == 0 && std::isnan(v))) << v << " part " << i;
  }
  tex->Deactivate(Util::Referrer(this));
}

class UIModelTest : public KindsFixture {};

TEST_F(UIModelTest, AModelElementShowsItsModelAtItsPlaceAndLetsGoOfItAtExit) {
  // The last two arguments are the model's prototype and its animation list. No list is loaded
  // under 0x999, so atbl stays null and the element has to work without animation.
  zUIModel* m = Model(0x7500, Place().At(40, 50).Size(2, 3), 0xABC, 0x999);
  ASSERT_NE(m, nullptr);
  EXPECT_EQ(m->GetSortKey(), 0xABCu) << "models sort by their prototype";
  ASSERT_NE(m->jqModel.data, nullptr);
  EXPECT_EQ(m->atbl, nullptr) << "the animation list is not loaded: no animation";
  m->DoRender();
  EXPECT_TRUE(Quads().empty()) << "the model draws itself through its update";
  // The update is what writes the element's place into the model's matrix; the position is checked
  // only after it.
  m->DoUpdate(0.0f);
  EXPECT_FLOAT_EQ(m->jqModel.data->Mat.pos.x, 40.0f);
  EXPECT_FLOAT_EQ(m->jqModel.data->Mat.pos.y, 50.0f);
  m->HandleEvent(nullptr, 0x6A66E1C9, nullptr);  // AnimPlay without a table: nothing
  m->DoExit();
  // Exit must clear the pointer as well as release the model, so that nothing later reads through
  // it.
  EXPECT_EQ(m->jqModel.data, nullptr);
}

}  // namespace ui_image_test
