// The engine's custom text drawn with the glyphs of one of its own fonts: a
// bitmap font written by the tools from glyph rows, read back through the
// engine's font (UI::Font) as the Flash kit's glyph source, laid out on the
// kit's measuring grid, and drawn by the kit's console renderer into the
// frame through the software pipe.
#include "Engine/Scaleform/FontGlyphSource.h"

#include "Engine/Scaleform/Coordinator.h"
#include "Engine/UI/Font.h"
#include "Engine/World/Entity.h"
#include "Platform/GFx/GFxHost.h"
#include "tests/Support/RenderAssetFixtures.h"
#include "tests/Support/RenderFixture.h"
#include "tools/BitmapFontWriter.h"
#include "tools/FlashMovieWriter.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

using Scaleform::Coordinator;
using Scaleform::FontGlyphSource;

constexpr u64 kFont = 0xB10;  // its glyph blob, atlas and image at the next three

// Glyphs three units wide and five high, one below the baseline: 'B' all
// ink, 'T' a bar over a stem; lines are 7 units high.
constexpr const char* kGlyphRows =
    "height 5 descent 1\n"
    "space 2\n"
    "glyph B\n###\n###\n###\n###\n###\n"
    "glyph T\n###\n.#.\n.#.\n.#.\n.#.\n";

class CustomTextGlyphsTest : public TestSupport::RenderFixture {
 protected:
  void SetUp() override {
    StartRender();
    Tools::BitmapFont font;
    std::string why;
    ASSERT_TRUE(Tools::ReadBitmapFont(kGlyphRows, font, &why)) << why;
    std::vector<Tools::TypedBlob> blobs;
    Tools::WriteBitmapFont(kFont, font, blobs);
    for (const Tools::TypedBlob& b : blobs) assets.Add(b.uid, b.tid, b.bytes);
    Coordinator::GetCoord();  // the kit's memory, which the glyph source lives in
    glyphs = *new FontGlyphSource(World::GetEntityManager()->FindHandle(kFont));
  }
  void TearDown() override {
    glyphs = nullptr;
    Coordinator::Destroy();
    StopRender();
  }

  TestSupport::EntityWorld world;
  TestSupport::RenderAssets assets{world};
  GPtr<FontGlyphSource> glyphs;
};

// The font as the tools wrote it and the engine reads it: 'B' and 'T' three
// units wide, five high, a unit above the line's bottom, a unit of space
// after; the space advances two units without ink; other characters have
// no glyph; the atlas is there.
TEST_F(CustomTextGlyphsTest, TheWrittenFontGivesItsGlyphsAsItsRowsSay) {
  ASSERT_NE(glyphs->GetFontHandle(), nullptr);
  EXPECT_EQ(glyphs->GetLineHeight(), 7.0f);
  EXPECT_NE(glyphs->GetAtlas(), nullptr);
  for (unsigned c : {'B', 'T'}) {
    GFxGlyphSource::Glyph g;
    ASSERT_TRUE(glyphs->GetGlyph(c, &g)) << char(c);
    EXPECT_EQ(g.Width, 3.0f);
    EXPECT_EQ(g.Height, 5.0f);
    EXPECT_EQ(g.Base, 1.0f);
    EXPECT_EQ(g.Advance, 1.0f);
    EXPECT_GT(g.U1, g.U0) << "left to right";
    EXPECT_GT(g.V0, g.V1) << "the bottom edge lower in the atlas than the top";
  }
  GFxGlyphSource::Glyph space;
  ASSERT_TRUE(glyphs->GetGlyph(' ', &space));
  EXPECT_EQ(space.Width, 0.0f);
  EXPECT_EQ(space.Advance, 2.0f);
  GFxGlyphSource::Glyph none;
  EXPECT_FALSE(glyphs->GetGlyph('A', &none));
  EXPECT_FALSE(glyphs->GetGlyph(0x263A, &none));
}

// At size 28 a unit is 4 pixels and each character's cell half the size,
// 14 pixels; a glyph of 12 pixels stands a pixel in from its cell's left,
// its bottom 4 pixels above the line's bottom. Lines go where the
// alignments put them; a character without a glyph (or the space) keeps
// its cell but makes no quad.
TEST_F(CustomTextGlyphsTest, TheGlyphsStandInTheirCellsWhereTheAlignmentsPutTheLines) {
  GPtr<GFxDrawTextManager> mgr = *new GFxDrawTextManager(nullptr);
  mgr->SetGlyphSource(glyphs);
  struct Case {
    const char* name;
    const char* text;
    GFxDrawText::Alignment h;
    GFxDrawText::VAlignment v;
    std::vector<GRectF> want;
  };
  const GRectF box(100, 100, 300, 200);  // 200 x 100 pixels
  const std::vector<Case> cases = {
      {"left, top", "BT", GFxDrawText::Align_Left, GFxDrawText::VAlign_Top,
       {{101, 104, 113, 124}, {115, 104, 127, 124}}},
      {"centre, centre: 28 wide, 28 high", "BT", GFxDrawText::Align_Center, GFxDrawText::VAlign_Center,
       {{187, 140, 199, 160}, {201, 140, 213, 160}}},
      {"right, bottom", "BT", GFxDrawText::Align_Right, GFxDrawText::VAlign_Bottom,
       {{273, 176, 285, 196}, {287, 176, 299, 196}}},
      {"a space and an unknown character keep their cells", "B xT", GFxDrawText::Align_Left,
       GFxDrawText::VAlign_Top, {{101, 104, 113, 124}, {143, 104, 155, 124}}},
      {"a newline starts the next line a size lower", "B\nT", GFxDrawText::Align_Left, GFxDrawText::VAlign_Top,
       {{101, 104, 113, 124}, {101, 132, 113, 152}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    GFxDrawTextManager::TextParams p = mgr->GetDefaultTextParams();
    p.FontSize = 28.0f;
    p.HAlignment = c.h;
    p.VAlignment = c.v;
    GTexturedQuad quads[8];
    const int n = mgr->LayOutGlyphs(c.text, box, p, quads, 8);
    ASSERT_EQ(n, static_cast<int>(c.want.size()));
    for (int i = 0; i < n; ++i) {
      EXPECT_FLOAT_EQ(quads[i].Rect.Left, c.want[i].Left) << i;
      EXPECT_FLOAT_EQ(quads[i].Rect.Top, c.want[i].Top) << i;
      EXPECT_FLOAT_EQ(quads[i].Rect.Right, c.want[i].Right) << i;
      EXPECT_FLOAT_EQ(quads[i].Rect.Bottom, c.want[i].Bottom) << i;
    }
  }
  // Without glyphs, or with room for fewer quads, less is laid out.
  GTexturedQuad one[1];
  EXPECT_EQ(mgr->LayOutGlyphs("BT", box, mgr->GetDefaultTextParams(), one, 1), 1);
  mgr->SetGlyphSource(nullptr);
  EXPECT_EQ(mgr->LayOutGlyphs("BT", box, mgr->GetDefaultTextParams(), one, 1), 0);
}

Coordinator* gShown = nullptr;
void DisplayCustomText(u64) { gShown->DisplayCustomText(); }

// Draws a frame through the software pipe and returns the picture shown.
std::vector<u8> DrawnFrame() {
  Platform::GX::SetRasterising(true);
  Graphics::SceneGraph::RenderFrame();
  Platform::GX::SetRasterising(false);
  return TestSupport::ShownPicture();
}

// The custom text set over the font movie, with the written font given to
// the coordinator, shows in the frame: white ink where the glyph rows have
// '#', the frame's black around and between them.
TEST_F(CustomTextGlyphsTest, TheCustomTextShowsTheGlyphRowsInTheFrame) {
  Coordinator* coord = Coordinator::GetCoord();
  Tools::MovieBlobRecipe r("fonts.gfx");
  r.isFont = true;
  Tools::FlashMovieRecipe movie;
  movie.fonts.push_back({"Body Sans"});
  r.movie = Tools::WriteFlashMovie(movie);
  const std::vector<u8> blob = Tools::WriteMovieBlob(r);
  ASSERT_TRUE(coord->LoadMovie(nullptr, blob.data(), static_cast<int>(blob.size())));
  coord->LoadTextures();
  ASSERT_NE(coord->customTextRenderer, nullptr);
  coord->SetCustomTextFont(World::GetEntityManager()->FindHandle(kFont));

  // "BT" at size 28 in the box (100, 100) to (300, 200) of the 640 x 480
  // screen, left and top: 'B' x 101-113, 'T' x 115-127, both y 104-124 of
  // the screen, the T's bar its top 4 pixels, its stem x 119-123. The
  // screen's 480 lines are the frame's 456: the glyphs stand on lines
  // 98.8 to 117.8, the bar down to line 102.6.
  Scaleform::CustomTextRendererFontParams font;
  font.fontSize = 28.0f;
  coord->SetCustomText("BT", 100.0f / 640, 100.0f / 480, 300.0f / 640, 200.0f / 480, font,
                       Scaleform::CustomText_HAlign_Left, Scaleform::CustomText_VAlign_Top, 0.0f, 0.0f);
  gShown = coord;
  Graphics::FrameHooks hooks;
  hooks.flashDisplay = &DisplayCustomText;
  Graphics::SetFrameHooks(hooks);
  const std::vector<u8> rgb = DrawnFrame();
  ASSERT_EQ(rgb.size(), 640u * 480 * 3) << "a picture was copied out";
  TestSupport::ExpectRegions(rgb, {
      {"'B'", 103, 100, 111, 116, {255, 255, 255}},
      {"the T's bar", 117, 100, 125, 101, {255, 255, 255}},
      {"the T's stem", 120, 104, 122, 116, {255, 255, 255}},
      {"left of the stem", 115, 104, 117, 116, {0, 0, 0}},
      {"right of the stem", 125, 104, 127, 116, {0, 0, 0}},
      {"between the glyphs", 113, 104, 113, 116, {0, 0, 0}},
      {"left of the text", 0, 90, 99, 130, {0, 0, 0}},
      {"right of the text", 129, 90, 639, 130, {0, 0, 0}},
      {"above the text", 0, 0, 639, 96, {0, 0, 0}},
      {"below the text", 0, 120, 639, 200, {0, 0, 0}},
  });
  bool drew = false;
  for (const Platform::GFx::KitCall& k : Platform::GFx::KitCalls())
    drew |= k.id == Platform::GFx::KitCallId::DrawTexturedQuads && k.a == 2;
  EXPECT_TRUE(drew) << "two quads drawn";
}

GFxMovieView* gMovieShown = nullptr;
void DisplayMovie(u64) { gMovieShown->Display(); }

// What a movie holds, drawn by its view into the frame: a 320 x 240 stage
// centred unscaled in the 640 x 480 screen (its corner at 160, 120); a red
// rectangle always, a green one only once the movie's "Show" has set its
// switch, and a text field whose text the same call gives, written with the
// glyphs the host handed the font cache. Before the call the field shows
// its own text (none) and the green rectangle is not there.
TEST_F(CustomTextGlyphsTest, AMoviesRectanglesAndTextFieldsShowInTheFrameWhereItsStageStands) {
  Coordinator* coord = Coordinator::GetCoord();
  Tools::FlashMovieRecipe movie;
  movie.width = 320, movie.height = 240;
  movie.shapes.push_back({false, 10, 10, 40, 20, 0xFF0000FF, 0, "", "", ""});
  movie.shapes.push_back({false, 60, 10, 40, 20, 0x00FF00FF, 0, "shown", "", ""});
  movie.shapes.push_back({true, 20, 40, 200, 40, 0xFFFFFFFF, 28, "title", "", ""});
  movie.functions.push_back({"Show", {"title", "shown"}});
  Tools::MovieBlobRecipe r("panel.gfx");
  r.movie = Tools::WriteFlashMovie(movie);
  const std::vector<u8> blob = Tools::WriteMovieBlob(r);
  ASSERT_TRUE(coord->LoadMovie(nullptr, blob.data(), static_cast<int>(blob.size())));
  coord->LoadTextures();
  Scaleform::MovieNode* node = coord->GetMovieByFilename("panel.gfx");
  ASSERT_TRUE(node && node->data) << "the movie was instantiated";
  coord->SetCustomTextFont(World::GetEntityManager()->FindHandle(kFont));
  GPtr<GFxMovieView> view = *node->data->CreateInstance(GFxMovieDef::MemoryParams(), false);
  view->SetViewport(GViewport(640, 480, 0, 0, 640, 480));
  view->SetViewScaleMode(GFxMovie::SM_NoScale);
  view->SetViewAlignment(GFxMovie::Align_Center);
  gMovieShown = view;
  Graphics::FrameHooks hooks;
  hooks.flashDisplay = &DisplayMovie;
  Graphics::SetFrameHooks(hooks);
  // The red rectangle at 170-209 x 130-149, the green one at 220-259, the
  // field's box 180-379 x 160-199: 'B' at 181-193 x 164-184 of the screen.
  const std::vector<u8> before = DrawnFrame();
  ASSERT_EQ(before.size(), 640u * 480 * 3);
  TestSupport::ExpectRegions(before, {
      {"the red rectangle", 171, 124, 208, 140, {255, 0, 0}},
      {"no green rectangle yet", 221, 124, 258, 140, {0, 0, 0}},
      {"no text yet", 180, 152, 379, 190, {0, 0, 0}},
      {"left of the stage's shapes", 0, 100, 168, 200, {0, 0, 0}},
  });

  GFxValue args[2] = {GFxValue("BT"), GFxValue(true)};
  ASSERT_TRUE(view->Invoke("Show", nullptr, args, 2));
  const std::vector<u8> after = DrawnFrame();
  TestSupport::ExpectRegions(after, {
      {"the red rectangle", 171, 124, 208, 140, {255, 0, 0}},
      {"the green rectangle", 221, 124, 258, 140, {0, 255, 0}},
      {"'B' (the screen's lines 164-184 are the frame's 155.8-174.8)", 183, 157, 191, 173, {255, 255, 255}},
      {"between the rectangles", 211, 124, 218, 140, {0, 0, 0}},
      {"right of the text", 210, 150, 400, 190, {0, 0, 0}},
  });
  gMovieShown = nullptr;
  view = nullptr;
}

}  // namespace
