// A font written with the tools draws a line of text through the software
// pipe: each glyph's quad shows its part of the atlas, tinted by the text's
// colour, where the quad lies on the screen, and nothing shows elsewhere;
// and indexed frame geometry drawn through the same prototype shows every
// vertex's colour.
#include "Engine/UI/Font.h"

#include "Engine/Entities/ImmediateGeometry.h"
#include "Engine/Entities/TextureResourceEntity.h"
#include "Engine/Graphics/BuildMemory.h"
#include "Engine/Memory/FrameAllocator.h"
#include "Engine/System/Globals.h"
#include "tests/Support/RenderFixture.h"
#include "tests/Support/TextFixtures.h"
#include "tools/BitmapFontWriter.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <vector>

namespace {

using TestSupport::TextAssets;

class RenderedTextTest : public TestSupport::RenderFixture {
 protected:
  void SetUp() override {
    frameMemory.Start(0x8000);
    StartRender();
    // The UI view: 1280 x 720 units about the origin, seen head on (the
    // camera turned about its up axis undoes the view's mirrored x).
    Math::Matrix43 camera;
    camera.MakeScale(-1.0f, 1.0f, -1.0f);
    rig->viewport.SetCameraMatrix(camera);
    rig->viewport.SetOrthoProjection(1280.0f, 720.0f, -10.0f, 10.0f);
    rig->viewport.aspectMode = Graphics::Viewport::ASPECT_NONE;
    text.AddAll();
    font = text.ActivateFont();
    Platform::GX::SetRasterising(true);
  }
  void TearDown() override {
    Platform::GX::SetRasterising(false);
    Graphics::SceneGraph::DetachFrameNodes();
    if (font) text.DeactivateFont();
    UI::fontModule->Shutdown(0);
    UI::FontModule::prototypeID = 0;
    StopRender();
    frameMemory.Stop();
  }

  // "AB" in the colour given, placed as below; the picture shown.
  std::vector<u8> DrawAB(const Basic::ColorF& colour) {
    UI::RenderTextArgs args{};
    args.font = font;
    args.boundRect = {-0.5f, 0.5f, 0.0f, 0.0f};
    args.xScale = 0.02f;
    args.yScale = 0.04f;
    args.color = colour;
    UI::RenderText(&rig->scene, args, "AB", Graphics::Viewport::VISIBILITY_MASK_UI);
    Graphics::SceneGraph::RenderFrame();
    EXPECT_EQ(Platform::GX::MisuseCount(), 0);
    return TestSupport::ShownPicture();
  }

  TestSupport::EntityWorld world;
  TestSupport::RenderAssets assets{world};
  TextAssets text{assets};
  UI::TextureFont* font = nullptr;
  TestSupport::FrameMemory frameMemory;
};

// "AB" from (-0.5, 0.5) at 0.02 x 0.04 units per font unit: the line's
// bottom is at -0.3; 'A' spans x -0.48 to -0.28, y -0.22 to 0.26 (the
// atlas's left half: white, then green), 'B' x -0.24 to -0.08, y -0.3 to
// 0.26 (its right half: red, then blue).
// On the 640 x 456 screen x runs 320 pixels a unit from the left, y 228
// pixels a unit down from the top.
TEST_F(RenderedTextTest, TheGlyphsPixelsStandWhereTheirQuadsSay) {
  ASSERT_NE(font, nullptr);
  const std::vector<u8> rgb = DrawAB({1.0f, 1.0f, 1.0f, 1.0f});
  ASSERT_EQ(rgb.size(), 640u * 480 * 3) << "a picture was copied out";

  TestSupport::ExpectRegions(rgb, {
      {"'A', left: white", 170, 173, 195, 274, {255, 255, 255}},
      {"'A', right: green", 202, 173, 226, 274, {0, 255, 0}},
      {"'B', left: red", 247, 173, 265, 292, {255, 0, 0}},
      {"'B', right: blue", 272, 173, 290, 292, {0, 0, 255}},
      {"between the glyphs", 233, 160, 240, 300, {0, 0, 0}},
      {"left of the text", 0, 0, 162, 455, {0, 0, 0}},
      {"right of the text", 299, 0, 639, 455, {0, 0, 0}},
      {"above the text", 162, 0, 299, 164, {0, 0, 0}},
      {"below 'B'", 240, 301, 299, 455, {0, 0, 0}},
      {"below 'A'", 162, 283, 232, 455, {0, 0, 0}},
  });
}

// The text's colour tints its glyphs: "AB" as above in red shows red over
// the atlas's white and red columns and nothing over its green and blue.
TEST_F(RenderedTextTest, TheTextsColourTintsItsGlyphs) {
  ASSERT_NE(font, nullptr);
  const std::vector<u8> rgb = DrawAB({1.0f, 0.0f, 0.0f, 1.0f});
  ASSERT_EQ(rgb.size(), 640u * 480 * 3) << "a picture was copied out";
  TestSupport::ExpectRegions(rgb, {
      {"'A', left: white texels", 170, 173, 195, 274, {255, 0, 0}},
      {"'A', right: green texels", 202, 173, 226, 274, {0, 0, 0}},
      {"'B', left: red texels", 247, 173, 265, 292, {255, 0, 0}},
      {"'B', right: blue texels", 272, 173, 290, 292, {0, 0, 0}},
  });
}

// Over the atlas's white texels the glyphs show the text's colour itself,
// whatever its components: neither doubled (as the colour stages do to
// lighting) nor halved.
struct TextColourCase {
  float r, g, b;
  u8 shown[3];
};

class RenderedTextColourTest : public RenderedTextTest, public testing::WithParamInterface<TextColourCase> {};

TEST_P(RenderedTextColourTest, TheGlyphsShowTheColourAskedFor) {
  ASSERT_NE(font, nullptr);
  const TextColourCase& c = GetParam();
  const std::vector<u8> rgb = DrawAB({c.r, c.g, c.b, 1.0f});
  ASSERT_EQ(rgb.size(), 640u * 480 * 3) << "a picture was copied out";
  TestSupport::ExpectRegions(rgb, {
      {"'A', left: white texels", 170, 173, 195, 274, {c.shown[0], c.shown[1], c.shown[2]}},
      {"between the glyphs", 233, 160, 240, 300, {0, 0, 0}},
  });
}

INSTANTIATE_TEST_SUITE_P(Colours, RenderedTextColourTest,
                         testing::Values(TextColourCase{1.0f, 240 / 255.0f, 96 / 255.0f, {0xFF, 0xF0, 0x60}},
                                         TextColourCase{128 / 255.0f, 128 / 255.0f, 128 / 255.0f, {0x80, 0x80, 0x80}},
                                         TextColourCase{64 / 255.0f, 160 / 255.0f, 1.0f, {0x40, 0xA0, 0xFF}}));

// A bitmap font the tools write from glyph rows draws its rows upright: a
// 'T' of three units by five (one below the baseline, lines of 7 units) at
// 0.05 units per font unit from (-0.5, 0.5): the line's bottom at 0.15, the
// glyph from 0.2 up to 0.45 and from x -0.5 to -0.35; its bar the top unit,
// its stem the middle column. On the screen: x 160-208, y 125.4-182.4, the
// bar down to 136.8, the stem x 176-192.
TEST_F(RenderedTextTest, ABitmapFontWrittenFromGlyphRowsDrawsItsRowsUpright) {
  Tools::BitmapFont rows;
  std::string why;
  ASSERT_TRUE(Tools::ReadBitmapFont("height 5 descent 1\nglyph T\n###\n.#.\n.#.\n.#.\n.#.\n", rows, &why)) << why;
  constexpr u64 kBitmapFont = 0xB10;
  std::vector<Tools::TypedBlob> blobs;
  Tools::WriteBitmapFont(kBitmapFont, rows, blobs);
  for (const Tools::TypedBlob& b : blobs) assets.Add(b.uid, b.tid, b.bytes);
  auto* bitmap = assets.Activate<UI::TextureFont>(text.Handle(kBitmapFont));
  ASSERT_NE(bitmap, nullptr);
  UI::RenderTextArgs args{};
  args.font = bitmap;
  args.boundRect = {-0.5f, 0.5f, 0.0f, 0.0f};
  args.xScale = args.yScale = 0.05f;
  args.color = {1.0f, 1.0f, 1.0f, 1.0f};
  UI::RenderText(&rig->scene, args, "T", Graphics::Viewport::VISIBILITY_MASK_UI);
  Graphics::SceneGraph::RenderFrame();
  assets.Deactivate(text.Handle(kBitmapFont));
  const std::vector<u8> rgb = TestSupport::ShownPicture();
  ASSERT_EQ(rgb.size(), 640u * 480 * 3) << "a picture was copied out";
  TestSupport::ExpectRegions(rgb, {
      {"the bar", 162, 127, 206, 134, {255, 255, 255}},
      {"the stem", 178, 139, 190, 180, {255, 255, 255}},
      {"left of the stem", 162, 139, 174, 180, {0, 0, 0}},
      {"right of the stem", 194, 139, 206, 180, {0, 0, 0}},
      {"above the glyph", 150, 100, 220, 123, {0, 0, 0}},
      {"below the glyph", 150, 185, 220, 220, {0, 0, 0}},
  });
}

// Four squares of indexed triangles through the text prototype, each in its
// vertex colour over the atlas's white column: the display list holds an
// index for each of the three attributes a vertex reads (position, colour,
// texture coordinates). Squares from x -0.8 + 0.4 i to -0.5 + 0.4 i, y -0.3
// to 0.3: on the screen x 64 + 128 i to 160 + 128 i, y 159.6 to 296.4.
TEST_F(RenderedTextTest, IndexedGeometryThroughTheTextPrototypeShowsEachVertexColour) {
  World::EntityHandleBase* protoHandle = text.Handle(TextAssets::kPrototype);
  auto* proto = assets.Activate<World::ImmediatePrototypeEntity>(protoHandle);
  ASSERT_NE(proto, nullptr);
  struct Release {
    TestSupport::RenderAssets& assets;
    World::EntityHandleBase* h;
    ~Release() { assets.Deactivate(h); }
  } release{assets, protoHandle};
  World::EntityHandleBase* atlasHandle = text.Handle(TextAssets::kAtlas);
  auto* atlas = static_cast<World::TextureResourceEntity*>(atlasHandle->GetEntity());
  ASSERT_NE(atlas, nullptr) << "the font holds its atlas";

  constexpr u32 kColours[4] = {0xFF0000FFu, 0x00FF00FFu, 0x0000FFFFu, 0xFFFF00FFu};
  Graphics::RenderableTransform* xform = nullptr;
  World::ImmediateContext<Vuva::ImmediateVertex> ctx(proto, 0, 16, 8, 24, false, nullptr, &xform,
                                                     Graphics::PRIM_TRILIST);
  ASSERT_TRUE(ctx.Valid());
  ASSERT_NE(ctx.indices, nullptr);
  for (int q = 0; q < 4; ++q) {
    const float x0 = -0.8f + 0.4f * static_cast<float>(q), x1 = x0 + 0.3f;
    const float corners[4][2] = {{x0, -0.3f}, {x1, -0.3f}, {x1, 0.3f}, {x0, 0.3f}};
    for (int c = 0; c < 4; ++c)
      ctx.verts[4 * q + c].Assign(corners[c][0], corners[c][1], 0.0f, kColours[q], 0.05f, 0.5f);
    const u16 a = static_cast<u16>(4 * q);
    const u16 tri[6] = {a, static_cast<u16>(a + 1), static_cast<u16>(a + 2),
                        a, static_cast<u16>(a + 2), static_cast<u16>(a + 3)};
    for (int i = 0; i < 6; ++i) ctx.indices[6 * q + i] = tri[i];
  }
  Graphics::Renderable* r = ctx.Commit();
  ASSERT_NE(r, nullptr);
  // The diffuse map is the renderable's, as the text's drawing sets it.
  Graphics::Effect* effect = ctx.geomEnt->GetEffect();
  const u16 diffuse = effect->FindParam(Graphics::EXPOSURE_RENDERABLE, "diffuseMap");
  ASSERT_NE(diffuse, Graphics::kNoParam);
  Graphics::Sampler sampler = ctx.geomEnt->builderData.rendParamData->Get<Graphics::Sampler>(diffuse);
  sampler.SetTexture(atlas->GetTexture());
  r->SetEffectParam(diffuse, sampler);
  r->SetViewportVisibleMask(Graphics::Viewport::VISIBILITY_MASK_UI);
  ASSERT_NE(xform, nullptr);
  xform->worldMat = Math::Matrix43(Math::Vector4(640.0f, 0.0f, 0.0f, 0.0f), Math::Vector4(0.0f, 360.0f, 0.0f, 0.0f),
                                   Math::Vector4(0.0f, 0.0f, 1.0f, 0.0f));
  xform->RefreshScale();
  ctx.geomEnt->AddToScene(&rig->scene, r, ctx.igeomCtxt);
  ctx.state = 2;
  Graphics::SceneGraph::RenderFrame();
  EXPECT_EQ(Platform::GX::MisuseCount(), 0);
  const std::vector<u8> rgb = TestSupport::ShownPicture();
  ASSERT_EQ(rgb.size(), 640u * 480 * 3) << "a picture was copied out";
  TestSupport::ExpectRegions(rgb, {
      {"red square", 68, 164, 156, 292, {255, 0, 0}},
      {"green square", 196, 164, 284, 292, {0, 255, 0}},
      {"blue square", 324, 164, 412, 292, {0, 0, 255}},
      {"yellow square", 452, 164, 540, 292, {255, 255, 0}},
      {"between the first two", 164, 164, 188, 292, {0, 0, 0}},
      {"above the squares", 0, 0, 639, 154, {0, 0, 0}},
      {"below the squares", 0, 302, 639, 455, {0, 0, 0}},
  });
}

}  // namespace
