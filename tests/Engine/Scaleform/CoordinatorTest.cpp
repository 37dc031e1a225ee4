// The Flash coordinator: movie blobs registered as memory files, textures
// shared by name and resolved by uid, font movies instantiated first, font
// maps chosen by locale, the renderer made with the first movie, the
// two-phase unload, full lists refused, and the screen shape asked once.
#include "Engine/Scaleform/Coordinator.h"

#include "Engine/Entities/Blobs/ScaleformBlobEntity.h"
#include "Engine/Graphics/ScaleformToTexture.h"
#include "Engine/Scaleform/CustomImage.h"
#include "Engine/Graphics/Texture.h"
#include "Engine/Graphics/View.h"
#include "Platform/GFx/GFxFont.h"
#include "Platform/GFx/GFxHost.h"
#include "tests/Support/RenderAssetFixtures.h"
#include "tests/Support/ReportCapture.h"
#include "tools/FlashMovieWriter.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

namespace {

using Platform::GFx::KitCallId;
using Scaleform::Coordinator;
using TestSupport::RenderAssets;

class CoordinatorTest : public ::testing::Test {
 protected:
  void TearDown() override {
    Coordinator::Destroy();  // before the world its textures belong to
    Scaleform::SetLocalizationHooks(saved);
  }

  // A movie blob kept for the test's length; its movie has one font when
  // it is a font movie.
  const std::vector<u8>& Blob(const std::string& name, std::vector<Tools::MovieBlobRecipe::Texture> textures = {},
                              bool font = false) {
    Tools::MovieBlobRecipe r(name);
    r.isFont = font;
    r.textures = std::move(textures);
    Tools::FlashMovieRecipe movie;
    movie.width = 608, movie.height = 456, movie.frameCount = 40;
    if (font) movie.fonts.push_back({"Body Sans"});
    r.movie = Tools::WriteFlashMovie(movie);
    blobs.push_back(std::make_unique<std::vector<u8>>(Tools::WriteMovieBlob(r)));
    return *blobs.back();
  }
  bool Load(const std::vector<u8>& blob) { return Coord()->LoadMovie(nullptr, blob.data(), static_cast<int>(blob.size())); }
  static Coordinator* Coord() { return Coordinator::GetCoord(); }
  static std::vector<std::string> KitCalls(KitCallId id) {
    std::vector<std::string> out;
    for (const auto& c : Platform::GFx::KitCalls())
      if (c.id == id) out.push_back(c.name);
    return out;
  }

  Scaleform::LocalizationHooks saved = Scaleform::GetLocalizationHooks();
  std::vector<std::string> names;
  TestSupport::EntityWorld world;
  RenderAssets assets{world};
  std::vector<std::unique_ptr<std::vector<u8>>> blobs;
};

TEST_F(CoordinatorTest, TwoMoviesListingOneTextureShareOneNodeAndUnloadingOneKeepsIt) {
  assets.AddImage(RenderAssets::kImage, 8, 4, std::vector<u8>(128, 0x40));
  World::EntityHandleBase* tex = assets.AddTexture(RenderAssets::kTexture, RenderAssets::kImage);
  ASSERT_TRUE(Load(Blob("a.gfx", {{RenderAssets::kTexture, "logo.tga"}, {0x999, "missing.tga"}})));
  ASSERT_TRUE(Load(Blob("b.gfx", {{RenderAssets::kTexture, "logo.tga"}})));
  ASSERT_EQ(Coord()->pTextures.Size(), 2);
  Scaleform::TextureNode* logo = Coord()->GetTextureNode("logo.tga");
  ASSERT_NE(logo, nullptr);
  EXPECT_EQ(logo->refCount, 2);
  EXPECT_FALSE(logo->loaded);
  EXPECT_FALSE(Coord()->texturesLoaded);

  Coord()->LoadTextures();
  EXPECT_TRUE(Coord()->texturesLoaded);
  EXPECT_TRUE(logo->loaded);
  ASSERT_NE(logo->texPtr, nullptr) << "found by uid";
  EXPECT_EQ(logo->width, 8);
  EXPECT_EQ(logo->height, 4);
  EXPECT_TRUE(tex->Active()) << "held by the coordinator";
  Scaleform::TextureNode* missing = Coord()->GetTextureNode("missing.tga");
  EXPECT_TRUE(missing->loaded) << "resolved, though empty";
  EXPECT_EQ(missing->texPtr, nullptr);

  // Unloading one movie keeps the shared texture.
  Coord()->UnloadMovie("a.gfx");
  Coord()->SwitchMovies();
  Coord()->CleanupMovies();
  EXPECT_EQ(Coord()->GetTextureNode("logo.tga"), logo);
  EXPECT_EQ(logo->refCount, 1);
  EXPECT_EQ(Coord()->GetTextureNode("missing.tga"), nullptr);
  EXPECT_TRUE(tex->Active());
  Coord()->UnloadMovie("b.gfx");
  Coord()->SwitchMovies();
  Coord()->CleanupMovies();
  EXPECT_EQ(Coord()->pTextures.Size(), 0);
  EXPECT_FALSE(tex->Active()) << "the last reference let the texture go";
}

// A node keeps its name after the blob that first named it is gone: the
// second movie's unload, the next movie's load and an image look-up by name
// all read the node's name. (The blob's bytes are spoilt before it is freed,
// so a name read from it no longer matches in any build.)
TEST_F(CoordinatorTest, ASharedTextureOutlivesTheBlobThatFirstNamedIt) {
  assets.AddImage(RenderAssets::kImage, 8, 4, std::vector<u8>(128, 0x40));
  World::EntityHandleBase* tex = assets.AddTexture(RenderAssets::kTexture, RenderAssets::kImage);
  ASSERT_TRUE(Load(Blob("a.gfx", {{RenderAssets::kTexture, "logo.tga"}})));
  ASSERT_TRUE(Load(Blob("b.gfx", {{RenderAssets::kTexture, "logo.tga"}})));
  Coord()->LoadTextures();
  Coord()->UnloadMovie("a.gfx");
  Coord()->SwitchMovies();
  Coord()->CleanupMovies();
  std::fill(blobs[0]->begin(), blobs[0]->end(), u8{0xEE});
  blobs[0].reset();

  ASSERT_TRUE(Load(Blob("c.gfx", {{RenderAssets::kTexture, "logo.tga"}})));
  ASSERT_EQ(Coord()->pTextures.Size(), 1) << "c.gfx found the shared node by name";
  Scaleform::TextureNode* logo = Coord()->GetTextureNode("logo.tga");
  ASSERT_NE(logo, nullptr);
  EXPECT_EQ(logo->refCount, 2);
  GImageInfo* image = Scaleform::GetInfoFromUrl("img://logo.tga");
  ASSERT_NE(image, nullptr) << "the look-up by name finds the texture";
  image->Release();
  for (const char* movie : {"b.gfx", "c.gfx"}) {
    Coord()->UnloadMovie(movie);
    Coord()->SwitchMovies();
    Coord()->CleanupMovies();
  }
  EXPECT_EQ(Coord()->pTextures.Size(), 0);
  EXPECT_FALSE(tex->Active());
}

// Nodes are counted by name: a blob naming one texture twice, under two
// uids, holds two references and its unload drops both, so no node is left
// pointing at a blob that is gone.
TEST_F(CoordinatorTest, ABlobNamingOneTextureTwiceUnderTwoUidsLeavesNoNodeBehind) {
  ASSERT_TRUE(Load(Blob("a.gfx", {{0x10, "twice.tga"}, {0x11, "twice.tga"}})));
  ASSERT_EQ(Coord()->pTextures.Size(), 1);
  EXPECT_EQ(Coord()->GetTextureNode("twice.tga")->refCount, 2);
  Coord()->LoadTextures();
  Coord()->UnloadMovie("a.gfx");
  Coord()->SwitchMovies();
  Coord()->CleanupMovies();
  EXPECT_EQ(Coord()->pTextures.Size(), 0);
  blobs[0].reset();
  ASSERT_TRUE(Load(Blob("b.gfx", {{0x12, "other.tga"}})));
  EXPECT_EQ(Scaleform::GetInfoFromUrl("twice.tga"), nullptr);
  EXPECT_EQ(Coord()->pTextures.Size(), 1);
}

TEST_F(CoordinatorTest, AFontMovieAndANormalMovieBeforeOneLoadTexturesTheFontMovieIsInstantiatedFirst) {
  ASSERT_TRUE(Load(Blob("menu.gfx")));
  ASSERT_TRUE(Load(Blob("fonts.gfx", {}, true)));
  Coord()->LoadTextures();
  EXPECT_EQ(KitCalls(KitCallId::CreateMovie), (std::vector<std::string>{"fonts.gfx", "menu.gfx"}));
  EXPECT_EQ(KitCalls(KitCallId::AddFontsFrom), std::vector<std::string>{"fonts.gfx"});
  Scaleform::MovieNode* menu = Coord()->GetMovieByFilename("menu.gfx");
  ASSERT_NE(menu->data, nullptr);
  EXPECT_TRUE(menu->loaded);
  EXPECT_FALSE(menu->markedForLoad);
  EXPECT_EQ(menu->width, 608);
  EXPECT_EQ(menu->height, 456);
  ASSERT_NE(menu->data->GetFontLib(), nullptr);
  EXPECT_TRUE(menu->data->GetFontLib()->FindFont("Body Sans")) << "the font movie's fonts reach the menu";
  EXPECT_EQ(Coord()->GetMovieByFilename("fonts.gfx")->data->GetFontMap(), nullptr)
      << "the font movie loads without a font map";
  // Instantiated once: a later LoadTextures leaves them.
  Coord()->LoadTextures();
  EXPECT_EQ(KitCalls(KitCallId::CreateMovie).size(), 2u);
}

TEST_F(CoordinatorTest, GetRefCountIsTheKitsCountOfTheDefinitionAndZeroWithoutOne) {
  EXPECT_EQ(Coord()->GetRefCount("menu.gfx"), 0) << "unknown";
  ASSERT_TRUE(Load(Blob("menu.gfx")));
  EXPECT_EQ(Coord()->GetRefCount("menu.gfx"), 0) << "registered, not instantiated";
  // A blob whose movie data the kit refuses: instantiated without a definition.
  Tools::MovieBlobRecipe junk("junk.gfx");
  junk.movie = {'C', 'W', 'S', 8, 12, 0, 0, 0, 1, 2, 3, 4};
  const std::vector<u8> junkBlob = Tools::WriteMovieBlob(junk);
  ASSERT_TRUE(Load(junkBlob));
  Coord()->LoadTextures();
  EXPECT_TRUE(Coord()->GetMovieByFilename("junk.gfx")->loaded);
  EXPECT_EQ(Coord()->GetMovieByFilename("junk.gfx")->data, nullptr);
  EXPECT_EQ(Coord()->GetRefCount("junk.gfx"), 0);
  EXPECT_EQ(Coord()->GetRefCount("menu.gfx"), 1);
  GFxMovieView* view = Coord()->GetMovieByFilename("menu.gfx")->data->CreateInstance(GFxMovieDef::MemoryParams());
  EXPECT_EQ(Coord()->GetRefCount("menu.gfx"), 2);
  view->Release();
  EXPECT_EQ(Coord()->GetRefCount("menu.gfx"), 1);
}

TEST_F(CoordinatorTest, AfterUnloadMovieTheTexturesStayUntilTheUpdateAfterTheNextSwitch) {
  ASSERT_TRUE(Load(Blob("menu.gfx", {{0x10, "one.tga"}, {0x11, "two.tga"}})));
  Coord()->LoadTextures();
  ASSERT_EQ(Coord()->GetFileOpener()->GetFileCount(), 1);
  Coord()->UnloadMovie("none.gfx");  // nothing
  Coord()->UnloadMovie("menu.gfx");
  EXPECT_EQ(Coord()->GetMovieByFilename("menu.gfx"), nullptr);
  EXPECT_EQ(Coord()->GetFileOpener()->GetFileCount(), 0) << "the movie's file goes at once";
  EXPECT_EQ(KitCalls(KitCallId::ReleaseMovieDef), std::vector<std::string>{"menu.gfx"});
  EXPECT_EQ(Coord()->pTextures.Size(), 2) << "the textures stay";
  EXPECT_EQ(Coord()->numRendULMovies, 1u);
  Coord()->SwitchMovies();  // the end of the update
  EXPECT_EQ(Coord()->numUpdULMovies, 1u);
  EXPECT_EQ(Coord()->numRendULMovies, 0u);
  EXPECT_EQ(Coord()->pTextures.Size(), 2);
  EXPECT_FALSE(Coord()->forceGarbageCollect);
  Coord()->CleanupMovies();  // the next update
  EXPECT_EQ(Coord()->pTextures.Size(), 0);
  EXPECT_TRUE(Coord()->forceGarbageCollect);
  Coord()->SwitchMovies();
  EXPECT_EQ(Coord()->numUpdULMovies, 0u);
  EXPECT_TRUE(Coord()->moviesStopped) << "no view plays";
}

TEST_F(CoordinatorTest, UnloadsBeforeASwitchAreAllKept) {
  std::vector<std::string> names;
  for (int i = 0; i < 5; ++i) {
    names.push_back("m" + std::to_string(i) + ".gfx");
    ASSERT_TRUE(Load(Blob(names.back(), {{static_cast<u64>(0x20 + i), "t" + std::to_string(i)}})));
  }
  Coord()->UnloadMovie(names[0].c_str());  // the array is made for as many as are registered
  Coord()->LoadMovie(nullptr, blobs[0]->data(), static_cast<int>(blobs[0]->size()));
  for (const std::string& n : names) Coord()->UnloadMovie(n.c_str());  // one more than it was made for
  EXPECT_EQ(Coord()->numRendULMovies, 6u);
  EXPECT_GE(Coord()->rendArraySize, 6u);
  Coord()->SwitchMovies();
  Coord()->CleanupMovies();
  EXPECT_EQ(Coord()->pTextures.Size(), 0) << "t0 was listed twice and released twice";
}

TEST_F(CoordinatorTest, TheFontMapIsChosenByTheLocalesFirstTwoCharacters) {
  static std::string code;
  Scaleform::LocalizationHooks hooks;
  hooks.getLocalizationCode = [] { return code.c_str(); };
  Scaleform::SetLocalizationHooks(hooks);
  const struct {
    const char* locale;
    int map;
  } cases[] = {{"GR_GR", 5}, {"EN_US", 0}, {"KO_KR", 1}, {"AR_AE", 2}, {"RU_RU", 3}, {"JA_JP", 4},
               {"FR_CA", 0}, {"G", 0},     {"", 0},      {"ko_KR", 0}};
  int n = 0;
  for (const auto& c : cases) {
    code = c.locale;
    const std::string name = "m" + std::to_string(n++) + ".gfx";
    ASSERT_TRUE(Load(Blob(name)));
    Coord()->InstantiateMovie(name.c_str());
    EXPECT_EQ(Coord()->GetMovieByFilename(name.c_str())->data->GetFontMap(), Coord()->GetFontMap(c.map)) << c.locale;
    EXPECT_STREQ(Coord()->prevLangCode, c.locale);
  }
}

TEST_F(CoordinatorTest, TheSixFontMapsComeFromTheLocalisationsFontNames) {
  static std::vector<u16> asked;
  asked.clear();
  Scaleform::LocalizationHooks hooks;
  hooks.getFontMapping = [](u16 language, const char** body, const char** numbers, const char** display) {
    asked.push_back(language);
    *body = language ? "Local Body" : "Body";
    *numbers = "Numbers";
    *display = "Display";
  };
  Scaleform::SetLocalizationHooks(hooks);
  Coord();
  EXPECT_EQ(asked, (std::vector<u16>{0, 1042, 1025, 1049, 1041, 1032}));
  const struct {
    int map;
    const char* name;
    const char* font;
    GFxFontMap::MapFontFlags flags;
  } cases[] = {
      {0, "$font_bodyText", "Body", GFxFontMap::MFF_Original},
      {0, "$font_displayNumbers", "Numbers", GFxFontMap::MFF_Bold},
      {0, "$font_displayText", "Display", GFxFontMap::MFF_Bold},
      {5, "$font_bodyText", "Local Body", GFxFontMap::MFF_Original},
      {5, "$font_displayNumbers", "Numbers", GFxFontMap::MFF_Original},
      {1, "$font_displayText", "Display", GFxFontMap::MFF_Original},
  };
  for (const auto& c : cases) {
    GFxFontMap::MapEntry e;
    ASSERT_TRUE(Coord()->GetFontMap(c.map)->GetFontMapping(c.name, &e)) << c.map << c.name;
    EXPECT_STREQ(e.FontName, c.font);
    EXPECT_EQ(e.Flags, c.flags) << c.map << c.name;
    EXPECT_EQ(e.ScaleFactor, 1.0f);
  }
}

TEST_F(CoordinatorTest, TheKitStartsWithTheCoordinatorAndTheRendererWithTheFirstMovie) {
  Coord();
  ASSERT_NE(GMemory::GetGlobalHeap(), nullptr);
  GMemoryHeap::HeapInfo root;
  GMemory::GetGlobalHeap()->GetHeapInfo(&root);
  EXPECT_EQ(root.Desc.Granularity, 0x4000u);
  EXPECT_EQ(root.Desc.Threshold, 0x40000u);
  EXPECT_EQ(root.Desc.HeapId, 1u);
  EXPECT_EQ(Scaleform::sfAllocator, &Coord()->mBlockAllocator);
  EXPECT_TRUE(Coord()->firstMovie);
  EXPECT_EQ(Coord()->GetRenderer(), nullptr);
  EXPECT_FALSE(Coord()->GetSFGraphics()->Attached());
  ASSERT_TRUE(Load(Blob("a.gfx")));
  ASSERT_TRUE(Load(Blob("b.gfx")));
  EXPECT_FALSE(Coord()->firstMovie);
  ASSERT_NE(Coord()->GetRenderer(), nullptr);
  EXPECT_TRUE(Coord()->GetSFGraphics()->Attached());
  EXPECT_TRUE(Coord()->GetSFGraphics()->FromUpdateThread());
  EXPECT_EQ(Coord()->pRenderConfig->GetRenderFlags(), 0x131u);
  EXPECT_EQ(KitCalls(KitCallId::CreateRenderer).size(), 1u) << "once";
  EXPECT_EQ(KitCalls(KitCallId::FontCacheInitTextures).size(), 1u);
  EXPECT_GT(Scaleform::GetMemoryUsageCount(0), 0) << "the renderer's and font cache's heaps are in fast memory";
  // The movie's data is a memory file the kit opens by name.
  GFile* f = Coord()->GetFileOpener()->OpenFile("movies/a.gfx", 0, 0);
  ASSERT_NE(f, nullptr);
  u8 signature[3];
  EXPECT_EQ(f->Read(signature, 3), 3);
  EXPECT_EQ(std::string(signature, signature + 3), "GFX");
  const auto* asset = reinterpret_cast<const World::ScaleformBlobAsset*>(blobs[0]->data());
  EXPECT_EQ(f->GetLength(), static_cast<int>(blobs[0]->size() - asset->dataOffset));
  f->Release();
}

TEST_F(CoordinatorTest, FullListsRefuseTheAdditionWithAReport) {
  TestSupport::ReportCapture reports;
  for (int i = 0; i < Coordinator::kMaxMovieDefs; ++i) ASSERT_TRUE(Load(Blob("m" + std::to_string(i) + ".gfx")));
  EXPECT_FALSE(Load(Blob("one-more.gfx")));
  EXPECT_TRUE(reports.Has("movie \"one-more.gfx\" refused")) << reports.text();
  EXPECT_EQ(Coord()->pMovieDefs.Size(), Coordinator::kMaxMovieDefs);
  EXPECT_EQ(Coord()->GetFileOpener()->GetFileCount(), Coordinator::kMaxMovieDefs);
  Coord()->UnloadMovie("m0.gfx");

  // Textures: a movie whose new names do not fit is refused whole.
  // Nodes keep the names' pointers: the fixture's names outlive the nodes.
  for (int i = 0; i < Coordinator::kMaxTextures - 1; ++i) names.push_back("t" + std::to_string(i));
  for (int i = 0; i < Coordinator::kMaxTextures - 1; ++i) Coord()->AddTextureNode(names[i].c_str(), i);
  EXPECT_FALSE(Load(Blob("two-new.gfx", {{1, "new1"}, {2, "new2"}})));
  EXPECT_EQ(Coord()->pTextures.Size(), Coordinator::kMaxTextures - 1);
  EXPECT_TRUE(Load(Blob("one-new-one-old.gfx", {{1, "new1"}, {2, "t5"}})));
  EXPECT_EQ(Coord()->pTextures.Size(), Coordinator::kMaxTextures);
  EXPECT_EQ(Coord()->AddTextureNode("overflow", 9), nullptr);
  EXPECT_TRUE(reports.Has("\"overflow\" is refused"));
  EXPECT_NE(Coord()->AddTextureNode("t7", 9), nullptr) << "a known name takes one more reference";

  struct Listener : Scaleform::ScaleformListener {
    void SFPlayerStateChanged(Scaleform::eSFPlayerState s) override { last = s; }
    Scaleform::eSFPlayerState last = Scaleform::eState_Stopped;
  } listeners[Coordinator::kMaxListeners + 1];
  for (int i = 0; i < Coordinator::kMaxListeners; ++i) EXPECT_TRUE(Coord()->AddListener(&listeners[i]));
  EXPECT_FALSE(Coord()->AddListener(&listeners[Coordinator::kMaxListeners]));
  Coord()->ChangeSFPlayerState(Scaleform::eState_Unloading);
  EXPECT_EQ(listeners[0].last, Scaleform::eState_Unloading);
  EXPECT_EQ(listeners[Coordinator::kMaxListeners].last, Scaleform::eState_Stopped);
}

TEST_F(CoordinatorTest, TheScreenShapeIsAskedOnceTheUIViewportExistsAndThenKept) {
  EXPECT_FALSE(Coord()->IsWidescreen()) << "no screen view yet";
  EXPECT_FALSE(Coord()->isWidescreenChecked);
  Graphics::ScreenView view;
  view.Create();
  Graphics::Viewport ui(Graphics::Viewport::VIEWPORT_UI);
  view.AddViewport(&ui);
  ui.SetPixelAspect(1.2f);
  Graphics::HackSetScreenView(&view);
  EXPECT_TRUE(Coord()->IsWidescreen());
  ui.SetPixelAspect(0.9f);
  EXPECT_TRUE(Coord()->IsWidescreen()) << "kept";
  Graphics::HackSetScreenView(nullptr);
}

}  // namespace
