// Fonts, host-drawn text and the recording renderer: font maps, the font
// library taking a movie's fonts, the fixed measuring rule of text, drawn
// text in the kit's log, and the heaps of the renderer (id 3) and the font
// cache (id 5).
#include "Platform/GFx/GFxDrawText.h"
#include "Platform/GFx/GFxFont.h"
#include "Platform/GX/GX.h"
#include "Platform/GX/GXRenderMode.h"
#include "tests/Platform/GFx/KitFixture.h"
#include "tools/FlashMovieWriter.h"

#include <gtest/gtest.h>

namespace {

using namespace Platform::GFx;

// Checks fonts and host-drawn text from both ends: what the objects answer, and what the kit's log
// says they were asked. FontMovie builds a movie with two known fonts through the fixture's files
// and loader, and Calls picks one sort of entry out of the log once the work is done. Much here is
// reference counted, so several checks read counts or heaps after an owner lets go. A movie from
// FontMovie belongs to the caller, who has to release it.
class GFxFontTest : public GFxTest::KitFixture {
 protected:
  // Copies the matching entries in log order, so a result holds what was logged up to this call;
  // entries made later need a new call.
  std::vector<KitCall> Calls(KitCallId id) {
    std::vector<KitCall> out;
    for (const KitCall& c : KitCalls())
      if (c.id == id) out.push_back(c);
    return out;
  }
  GFxMovieDef* FontMovie() {
    Tools::FlashMovieRecipe r;
    r.fonts = {{"Body Sans"}, {"Display Bold", true}};
    files->Add("fonts.gfx", Tools::WriteFlashMovie(r));
    return Loader().CreateMovie("fonts.gfx");
  }
};

TEST_F(GFxFontTest, FontMapsKeepTheFirstMappingOfAName) {
  // A new object starts with one reference, and assigning through * lets the pointer take that one
  // over instead of adding a second. The count of 1 expected of the font library further down
  // rests on this.
  GPtr<GFxFontMap> map = *new GFxFontMap;
  EXPECT_TRUE(map->MapFont("$font_bodyText", "Body Sans", GFxFontMap::MFF_Original, 1.0f, 0.0f, 0.0f));
  EXPECT_TRUE(map->MapFont("$font_displayText", "Display Bold", GFxFontMap::MFF_Bold, 0.9f, 1.0f, 2.0f));
  EXPECT_FALSE(map->MapFont("$font_bodyText", "Other"));
  EXPECT_FALSE(map->MapFont(std::string(64, 'x').c_str(), "Other")) << "longer than a name holds";
  GFxFontMap::MapEntry e;
  ASSERT_TRUE(map->GetFontMapping("$font_displayText", &e));
  EXPECT_STREQ(e.FontName, "Display Bold");
  EXPECT_EQ(e.Flags, GFxFontMap::MFF_Bold);
  EXPECT_EQ(e.ScaleFactor, 0.9f);
  EXPECT_EQ(e.OffsetY, 2.0f);
  ASSERT_TRUE(map->GetFontMapping("$font_bodyText", &e));
  EXPECT_STREQ(e.FontName, "Body Sans");
  EXPECT_FALSE(map->GetFontMapping("$font_none", &e));
  // Filling starts at the count reached so far, so the loop ends with the map exactly full. Each
  // name carries its index because a name already mapped would be refused.
  for (int i = map->GetCount(); i < GFxFontMap::kMaxEntries; ++i)
    EXPECT_TRUE(map->MapFont(("name" + std::to_string(i)).c_str(), "f"));
  EXPECT_FALSE(map->MapFont("one more", "f")) << "full";
}

TEST_F(GFxFontTest, TheFontLibraryTakesAMoviesFontsAndHoldsAPinnedMovie) {
  GFxMovieDef* def = FontMovie();
  ASSERT_NE(def, nullptr);
  GPtr<GFxFontLib> lib = *new GFxFontLib;
  lib->AddFontsFrom(def, true);
  EXPECT_EQ(def->GetRefCount(), 2);
  // Gives up the caller's reference of the two, so the lookups below work on the library's pin
  // alone.
  def->Release();
  EXPECT_TRUE(lib->FindFont("Display Bold"));
  EXPECT_FALSE(lib->FindFont("Courier"));
  EXPECT_EQ(lib->GetFontCount(), 2);
  const auto added = Calls(KitCallId::AddFontsFrom);
  ASSERT_EQ(added.size(), 1u);
  EXPECT_EQ(added[0].name, "fonts.gfx");
  EXPECT_EQ(added[0].a, 2);
}

// A font movie loaded by a loader that carries the library takes the library
// with its states; pinning it in that library must not make the two hold each
// other, or neither is ever freed.
TEST_F(GFxFontTest, AFontMoviePinnedInTheLibraryItWasLoadedWithIsFreedWithIt) {
  GPtr<GFxFontLib> lib = *new GFxFontLib;
  Loader().SetFontLib(lib);
  GFxMovieDef* def = FontMovie();
  ASSERT_NE(def, nullptr);
  EXPECT_EQ(def->GetFontLib(), lib.GetPtr()) << "a movie takes the loader's library";
  // The loader lets go first, so that libRefs counts two holders, the test and the movie. Pinning
  // then takes it to 1.
  Loader().SetFontLib(nullptr);
  const int libRefs = lib->GetRefCount();
  lib->AddFontsFrom(def, true);
  EXPECT_EQ(def->GetRefCount(), 2) << "pinned";
  EXPECT_EQ(lib->GetRefCount(), libRefs - 1) << "the pinned movie gives back its hold on the library";
  EXPECT_TRUE(lib->FindFont("Body Sans"));
  def->Release();
  EXPECT_EQ(lib->GetRefCount(), 1) << "only the test holds the library, so releasing it frees both";
}

TEST_F(GFxFontTest, TextIsMeasuredByAFixedRule) {
  const struct {
    const char* text;
    float size, width;
    float w, h;
  } cases[] = {
      {"", 20, 0, 0, 0},
      {"abcd", 20, 0, 40, 20},                      // half the size a character, the size a line
      {"ab cd", 20, 0, 50, 20},                     // spaces count
      {"ab cd", 20, 30, 20, 40},                    // the second word wraps
      {"ab cd ef", 20, 50, 50, 40},                 // "ab cd" fits exactly
      {"abcdefgh ij", 10, 20, 40, 20},              // a word wider than the width stands alone
      {"a\nbcd", 10, 0, 15, 20},                    // newlines break
      {"\xc3\xa9\xe2\x82\xac\xf0\x9f\x98\x80", 10, 0, 15, 10},  // characters, not bytes
  };
  // A width of 0 means no wrapping. At size 20 a character is 10 wide: "ab cd" is 50, too much for
  // 30, so it becomes two lines of 20, and the space at the break is not measured. "abcdefgh" at
  // size 10 is 40 wide and is neither split nor cut to the width of 20. Empty text has no line at
  // all, hence height 0.
  for (const auto& c : cases) {
    const GSizeF s = GFxMeasureText(c.text, c.size, c.width);
    EXPECT_EQ(s.Width, c.w) << c.text << " width " << c.width;
    EXPECT_EQ(s.Height, c.h) << c.text << " width " << c.width;
  }
  // The manager measures with its parameters; without word wrap the width is ignored.
  GPtr<GFxDrawTextManager> mgr = *new GFxDrawTextManager(nullptr);
  GFxDrawTextManager::TextParams p = mgr->GetDefaultTextParams();
  p.FontSize = 28.0f;
  // At 28 a character is 14 wide: "ab" takes 28 of the 30, "ab cd" would take 70, so two lines of
  // 28 make 56.
  EXPECT_EQ(mgr->GetTextExtent("ab cd", 30, &p).Height, 56.0f);
  p.WordWrap = false;
  EXPECT_EQ(mgr->GetTextExtent("ab cd", 30, &p).Height, 28.0f);
  mgr->SetDefaultTextParams(p);
  EXPECT_EQ(mgr->GetTextExtent("abc").Width, 42.0f);
}

TEST_F(GFxFontTest, DrawnTextIsLoggedWithItsFontRectangleAndParameters) {
  GFxMovieDef* fonts = FontMovie();
  GPtr<GFxDrawTextManager> mgr = *new GFxDrawTextManager(fonts);
  // The manager keeps its own hold on the font movie; the font is still found when the text is
  // drawn.
  fonts->Release();
  GPtr<GRendererWii> renderer = *GRendererWii::CreateRenderer();
  GPtr<GFxRenderConfig> config = *new GFxRenderConfig(renderer, 0);
  mgr->SetRenderConfig(config);
  GFxDrawTextManager::TextParams p;
  p.TextColor = GColor(255, 127, 0, 255);
  std::strcpy(p.FontName, "Body Sans");
  p.FontSize = 28.0f;
  p.HAlignment = GFxDrawText::Align_Center;
  GPtr<GFxDrawText> text = *mgr->CreateText("Skip", GRectF(10, 20, 630, 60), &p);
  mgr->BeginDisplay(GViewport(640, 456, 0, 0, 640, 456));
  text->Display();
  mgr->EndDisplay();
  std::strcpy(p.FontName, "$font_bodyText");  // no map: not found
  GPtr<GFxDrawText> mapped = *mgr->CreateText("Later", GRectF(), &p);
  // A text displayed here still leaves an entry, with ok false, but does not raise the renderer's
  // display count.
  mapped->Display();  // outside a display
  const auto drawn = Calls(KitCallId::DrawText);
  ASSERT_EQ(drawn.size(), 2u);
  EXPECT_EQ(drawn[0].name, "Skip");
  EXPECT_TRUE(drawn[0].ok) << "inside BeginDisplay and EndDisplay";
  EXPECT_TRUE(drawn[0].flag) << "the font movie has the font";
  // The colour is given as red, green, blue, alpha and logged as ARGB: 255, 127, 0, 255 reads
  // FFFF7F00.
  EXPECT_EQ(drawn[0].text, "font Body Sans size 28 colour FFFF7F00 rect 10 20 630 60 align 2 0");
  EXPECT_FALSE(drawn[1].ok);
  EXPECT_FALSE(drawn[1].flag);
  EXPECT_EQ(renderer->GetDisplayCount(), 1);
  // With a font map the mapped name is looked up.
  GPtr<GFxFontMap> map = *new GFxFontMap;
  map->MapFont("$font_bodyText", "Body Sans");
  mgr->SetFontMap(map);
  EXPECT_TRUE(mgr->HasFont("$font_bodyText"));
}

TEST_F(GFxFontTest, TheRendererAndTheFontCacheKeepTheirMemoryInHeapsOfTheirOwn) {
  GPtr<GRendererWii> renderer = *GRendererWii::CreateRenderer();
  ASSERT_TRUE(renderer->SetDependentVideoMode(&GXNtsc480IntDf, nullptr, 0, 0));
  GPtr<GFxFontCacheManager> cache = *new GFxFontCacheManager(true, false);
  GFxFontCacheManager::TextureConfig tc;
  tc.TextureWidth = 512, tc.TextureHeight = 512, tc.MaxNumTextures = 3;
  cache->SetTextureConfig(tc);
  ASSERT_TRUE(cache->InitTextures(renderer));
  EXPECT_FALSE(cache->InitTextures(renderer)) << "once";
  // Names and sizes are pushed together for each child, so an index means the same heap in both
  // lists: used[1] is the font cache's.
  struct Ids : GMemoryHeap::HeapVisitor {
    void Visit(GMemoryHeap*, GMemoryHeap* child) override {
      GMemoryHeap::HeapInfo info;
      child->GetHeapInfo(&info);
      heaps.push_back(std::string(info.pName) + "/" + std::to_string(info.Desc.HeapId));
      used.push_back(child->GetUsedSpace());
    }
    std::vector<std::string> heaps;
    std::vector<UPInt> used;
  } ids;
  GMemory::GetGlobalHeap()->VisitChildHeaps(&ids);
  EXPECT_EQ(ids.heaps, (std::vector<std::string>{"Renderer/3", "FontCache/5"}));
  // At one byte a texel, three textures of 512 x 512 take 786432 bytes. The bound is a lower one,
  // as the heap may hold more than the textures.
  EXPECT_GE(ids.used[1], 3u * 512 * 512) << "three glyph textures";
  const auto init = Calls(KitCallId::FontCacheInitTextures);
  // The refused second InitTextures leaves no entry in the log.
  ASSERT_EQ(init.size(), 1u);
  EXPECT_EQ(init[0].a, 3);
  const auto mode = Calls(KitCallId::SetDependentVideoMode);
  ASSERT_EQ(mode.size(), 1u);
  EXPECT_EQ(mode[0].a, GXNtsc480IntDf.fbWidth);
  EXPECT_EQ(mode[0].b, GXNtsc480IntDf.efbHeight);
  // A console texture wrapped for movies, with and without an alpha part.
  GXTexObj colour{}, alpha{};
  colour.width = 64, colour.height = 32;
  GPtr<GTextureWii> t = *renderer->CreateTexture();
  EXPECT_TRUE(t->InitTextureFromTexObj(&colour, false, &alpha));
  EXPECT_EQ(t->GetWidth(), 64);
  EXPECT_EQ(t->GetAlphaObj(), &alpha);
  const auto init2 = Calls(KitCallId::InitTextureFromTexObj);
  ASSERT_EQ(init2.size(), 1u);
  EXPECT_TRUE(init2[0].flag);
  EXPECT_EQ(init2[0].b, 32);
  GPtr<GImageInfo> image = *new GImageInfo(t, 64, 32);
  EXPECT_EQ(image->GetTexture(renderer), t.GetPtr());
  cache = nullptr;
  renderer = nullptr;
  t = nullptr;
  image = nullptr;
  // The heaps are looked for again only after all four holders are dropped. The visitor appends,
  // so its list is emptied first.
  ids.heaps.clear();
  GMemory::GetGlobalHeap()->VisitChildHeaps(&ids);
  EXPECT_TRUE(ids.heaps.empty()) << "their heaps went with them";
}

}  // namespace
