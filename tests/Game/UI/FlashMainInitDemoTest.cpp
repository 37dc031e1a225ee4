// Flash movies at the game's main initialisation, from a disc written with
// the tools: the global pack FONT holds the font movie, BULK a menu movie
// that shows a texture by name, and the texture. Both movie blobs register
// with the Flash coordinator as their packs load; the LoadTextures after
// BULK resolves the texture and instantiates the font movie before the menu,
// and the Flash kit's log shows the loads. BULK's string table answers the
// game's look-ups of localised text, and the font movie carries the engine's
// own text boxes.
#include "Core/x/xMemMgr.h"
#include "Core/x/xstransvc.h"
#include "Engine/Entities/TextureResourceEntity.h"
#include "Engine/Graphics/Texture.h"
#include "Core/x/xText.h"
#include "Engine/Scaleform/Coordinator.h"
#include "Engine/UI/Strings.h"
#include "Engine/World/Entity.h"
#include "Game/App/zGame.h"
#include "Game/App/zGlobals.h"
#include "Game/App/zMain.h"
#include "Platform/GFx/GFxFont.h"
#include "Platform/GFx/GFxHost.h"
#include "Platform/GX/GX.h"
#include "tests/Support/GameTestSupport.h"
#include "tests/Support/LoaderFixture.h"
#include "tests/Support/SceneTestSupport.h"
#include "tools/FlashMovieWriter.h"
#include "tools/RenderAssetWriter.h"
#include "tools/TextWriter.h"
#include "tools/TextureWriter.h"

#include <gtest/gtest.h>

namespace {

using Platform::GFx::KitCallId;

constexpr u64 kFontMovie = 0x500000010, kMenuMovie = 0x600000010, kLogo = 0x600000020, kLogoImage = 0x600000021,
              kStrings = 0x600000030;

Tools::BlobRecipe Blob(u64 uid, const char* type, std::vector<u8> bytes) {
  return Tools::BlobRecipe{uid, Tools::TypeHash(type), std::move(bytes), 1, 0, 32};
}

Tools::DomainRecipe Domain(const std::string& name, u64 uid, std::vector<Tools::BlobRecipe> blobs) {
  Tools::ParcelRecipe p;
  p.AddTable() = std::move(blobs);
  return Tools::DomainRecipe{name, uid, 0, {Tools::SectionRecipe::Parcel(Tools::SectionTag("P"), p)}};
}

// The disc's two global packs.
Tools::PackRecipe Packs() {
  Tools::FlashMovieRecipe fonts;
  fonts.fonts = {{"Body Sans"}, {"Display Sans", true}};
  Tools::MovieBlobRecipe fontBlob("fonts_EN.gfx");
  fontBlob.isFont = true;
  fontBlob.movie = Tools::WriteFlashMovie(fonts);

  Tools::FlashMovieRecipe menu;
  menu.width = 640, menu.height = 360, menu.frameCount = 60;
  menu.images = {{"logo.tga", 16, 8}};
  Tools::MovieBlobRecipe menuBlob("mainmenu.gfx");
  menuBlob.textures = {{kLogo, "logo.tga"}};
  menuBlob.movie = Tools::WriteFlashMovie(menu);

  Tools::TextureFile image;
  image.images.push_back(Tools::TextureImage::FromRgba(GX_TF_RGBA8, 16, 8, std::vector<u8>(16 * 8 * 4, 0x7F)));
  Tools::TextureResourceRecipe logo;
  logo.imageBlobID = kLogoImage;

  Tools::PackRecipe pack{"packs/global.pak", 2048, {}};
  pack.domains.push_back(
      Domain("/jorv/global_scenes/font", 0x500000001, {Blob(kFontMovie, "ScaleformBlob", Tools::WriteMovieBlob(fontBlob))}));
  pack.domains.push_back(Domain("/jorv/global_scenes/bulk", 0x600000001,
                                {Blob(kLogoImage, "RawBlob", Tools::WriteTextureFile(image)),
                                 Blob(kLogo, "Texture", Tools::WriteTextureResource(logo)),
                                 Blob(kMenuMovie, "ScaleformBlob", Tools::WriteMovieBlob(menuBlob)),
                                 Blob(kStrings, "StringsAsset",
                                      Tools::WriteStringTable({{"MNU_BINK_SKIP", "Press A to skip"}}))}));
  return pack;
}

class FlashMainInit : public AssetTest::LoadSetFixture {
 protected:
  void SetUp() override {
    LoadSetFixture::SetUp();
    GameTest::StartGameFiles();
    xMemInit();
    SceneTest::ResetScenes();
    xSTReset();
    GameTest::RegisterServices(&rec);
    // The packs from the disc.
    xSTSetPackSource(nullptr);
    zGameRegisterServices();
    const std::string ini = "ShowMenuOnBoot = 0\n";
    WriteDiscFile("jorv.ini", std::vector<u8>(ini.begin(), ini.end()));
    WritePack(Packs());
    RegisterDirectory({Packs()});
  }
  void TearDown() override {
    Scaleform::Coordinator::Destroy();  // its textures' handles go with the packs
    xSTUnLoadSceneMany(xUtil_MakeTag('F', 'O', 'N', 'T'), 7);
    xSTUnLoadSceneMany(xUtil_MakeTag('B', 'U', 'L', 'K'), 7);
    UpdateUntil([] { return World::GetEntityManager()->HandleCount() == 0; });
    SceneTest::ResetScenes();
    GameTest::RegisterServices(nullptr);
    xSTReset();
    GameTest::StopGameFiles();
    LoadSetFixture::TearDown();
  }

  GameTest::ServicesRecorder rec;
};

TEST_F(FlashMainInit, BothMoviesRegisterTheFontMovieIsInstantiatedFirstAndTheTextureResolves) {
  ASSERT_TRUE(UpdateUntil([] { return zMainInit(); })) << "main initialisation ends";
  Scaleform::Coordinator* coord = Scaleform::Coordinator::GetCoord();

  // Both blobs registered as their packs loaded.
  const Scaleform::MovieNode* fonts = coord->GetMovieByFilename("fonts_EN.gfx");
  const Scaleform::MovieNode* menu = coord->GetMovieByFilename("mainmenu.gfx");
  ASSERT_NE(fonts, nullptr);
  ASSERT_NE(menu, nullptr);
  EXPECT_EQ(fonts->assetFont, 1);
  EXPECT_TRUE(fonts->loaded);
  EXPECT_TRUE(menu->loaded);
  ASSERT_NE(menu->data, nullptr);
  EXPECT_EQ(menu->width, 640);
  EXPECT_EQ(menu->height, 360);
  EXPECT_EQ(coord->GetRefCount("mainmenu.gfx"), 1);
  EXPECT_TRUE(menu->data->GetFontLib()->FindFont("Display Sans")) << "the font movie's fonts reach the menu";

  // The texture the menu shows by name resolved to the disc's texture.
  const Scaleform::TextureNode* logo = coord->GetTextureNode("logo.tga");
  ASSERT_NE(logo, nullptr);
  EXPECT_TRUE(logo->loaded);
  ASSERT_NE(logo->texPtr, nullptr);
  EXPECT_EQ(logo->width, 16);
  EXPECT_EQ(logo->height, 8);
  World::EntityHandleBase* handle = World::GetEntityManager()->FindHandle(kLogo);
  ASSERT_NE(handle, nullptr);
  EXPECT_EQ(logo->texPtr, static_cast<World::TextureResourceEntity*>(handle->GetEntity())->GetTexture());
  EXPECT_TRUE(coord->texturesLoaded);
  EXPECT_TRUE(rec.Has("LoadTextures")) << "the players were told";

  // The kit's log: the renderer with the first movie, then the loads, the
  // font movie first.
  std::vector<std::string> loads;
  for (const Platform::GFx::KitCall& c : Platform::GFx::KitCalls()) {
    switch (c.id) {
      case KitCallId::CreateRenderer: loads.push_back("renderer"); break;
      case KitCallId::GetMovieInfo: loads.push_back("info " + c.name + (c.ok ? "" : " refused")); break;
      case KitCallId::CreateMovie: loads.push_back("movie " + c.name + (c.ok ? "" : " refused")); break;
      case KitCallId::AddFontsFrom: loads.push_back("fonts of " + c.name + " " + std::to_string(c.a)); break;
      case KitCallId::CreateImage: loads.push_back("image " + c.name); break;
      default: break;
    }
  }
  EXPECT_EQ(loads, (std::vector<std::string>{"renderer", "info fonts_EN.gfx", "movie fonts_EN.gfx",
                                             "fonts of fonts_EN.gfx 2", "info mainmenu.gfx", "movie mainmenu.gfx",
                                             "image logo.tga"}));
}

TEST_F(FlashMainInit, TheLoadedStringTableAnswersTheGameAndTheFontMovieCarriesEngineText) {
  EXPECT_STREQ(xTextFindString("MNU_BINK_SKIP"), "WRONG LANGUAGE PACKED!") << "no table before the packs";
  ASSERT_TRUE(UpdateUntil([] { return zMainInit(); })) << "main initialisation ends";
  u32 length = 0;
  EXPECT_STREQ(xTextFindString("MNU_BINK_SKIP", &length), "Press A to skip");
  EXPECT_EQ(length, 15u);
  EXPECT_STREQ(xTextFindString(VQStrings::HashKey("MNU_BINK_SKIP")), "Press A to skip");
  EXPECT_EQ(xTextFindString("MNU_MISSING"), nullptr);

  Scaleform::Coordinator* coord = Scaleform::Coordinator::GetCoord();
  ASSERT_NE(coord->customTextRenderer, nullptr) << "made with the font movie";
  Platform::GFx::ClearKitCalls();
  Scaleform::CustomTextRendererFontParams font;
  coord->DrawText(xTextFindString("MNU_BINK_SKIP"), 0.1f, 0.8f, 0.9f, 0.9f, font, Scaleform::CustomText_HAlign_Center,
                  Scaleform::CustomText_VAlign_Center, 0, 0);
  std::vector<std::string> drawn;
  for (const Platform::GFx::KitCall& c : Platform::GFx::KitCalls())
    if (c.id == KitCallId::DrawText) drawn.push_back(c.name);
  EXPECT_EQ(drawn, std::vector<std::string>{"Press A to skip"});

  // Unloading BULK takes its table out of the look-ups.
  xSTUnLoadSceneMany(xUtil_MakeTag('B', 'U', 'L', 'K'), 7);
  ASSERT_TRUE(UpdateUntil([] { return World::StringsAssetBlobEntity::strings == nullptr; }));
  EXPECT_STREQ(xTextFindString("MNU_BINK_SKIP"), "WRONG LANGUAGE PACKED!");
}

}  // namespace
