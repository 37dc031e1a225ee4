// Loading movies: the header gives the stage size, frame rate and count;
// font and image tags are read; a file that is not an uncompressed movie,
// or one cut short, is refused with a message through the log; states of
// the loader reach the definition and its views.
#include "Platform/GFx/GFxFont.h"
#include "tests/Platform/GFx/KitFixture.h"
#include "tools/FlashMovieWriter.h"

#include <gtest/gtest.h>

namespace {

using Platform::GFx::KitCallId;

// Writes small movies with known headers and tags, loads them through the fixture's loader, and
// compares the definition, the messages and the kit's log with what was written. GetMovieInfo
// needs the header alone, while CreateMovie goes on to the tags, which is why some damaged files
// pass the first and fail the second. Within a test a later Add under the same name replaces the
// file, but log entries pile up, so checks use an index or the last entry. Definitions come back
// with one reference that the test releases.
class GFxLoaderTest : public GFxTest::KitFixture {
 protected:
  static std::vector<Platform::GFx::KitCall> Calls(KitCallId id) {
    std::vector<Platform::GFx::KitCall> out;
    for (const auto& c : Platform::GFx::KitCalls())
      if (c.id == id) out.push_back(c);
    return out;
  }
};

TEST_F(GFxLoaderTest, StageSizeFrameRateAndFrameCountComeFromTheHeader) {
  const struct {
    const char* signature;
    int width, height;
    float rate;
    u16 frames;
  } cases[] = {
      {"FWS", 640, 480, 30.0f, 90},  {"GFX", 1280, 720, 60.0f, 1},     {"GFX", 1, 1, 0.5f, 65535},
      {"FWS", 4000, 3, 29.97f, 12},  {"GFX", 0, 0, 24.0f, 0},
  };
  // A rate is stored in steps of 1/256: 29.97 becomes 7672/256 = 29.96875, off by 0.00125. A stage
  // of 0 x 0 with no frames is accepted, and 65535 is the largest frame count a u16 holds.
  for (const auto& c : cases) {
    Tools::FlashMovieRecipe r;
    r.signature = c.signature;
    r.version = 9;
    r.width = c.width, r.height = c.height, r.frameRate = c.rate, r.frameCount = c.frames;
    files->Add("m.gfx", Tools::WriteFlashMovie(r));
    GFxMovieInfo info;
    ASSERT_TRUE(Loader().GetMovieInfo("m.gfx", &info, false, 0x80000)) << c.width;
    EXPECT_EQ(info.Width, c.width);
    EXPECT_EQ(info.Height, c.height);
    EXPECT_NEAR(info.FPS, c.rate, 1.0f / 256) << "8.8 fixed point";
    EXPECT_EQ(info.FrameCount, c.frames);
    EXPECT_EQ(info.Version, 9u);
    GFxMovieDef* def = Loader().CreateMovie("m.gfx", 0x80001);
    ASSERT_NE(def, nullptr);
    EXPECT_EQ(def->GetWidth(), c.width);
    EXPECT_EQ(def->GetHeight(), c.height);
    EXPECT_EQ(def->GetFrameCount(), c.frames);
    EXPECT_STREQ(def->GetFileURL(), "m.gfx");
    def->Release();
  }
  const auto info = Calls(KitCallId::GetMovieInfo);
  ASSERT_EQ(info.size(), std::size(cases));
  EXPECT_EQ(info[0].a, 0x80000) << "the load flags as given";
  EXPECT_EQ(info[0].b, 90);
  EXPECT_EQ(Calls(KitCallId::CreateMovie)[0].a, 0x80001);
}

TEST_F(GFxLoaderTest, FilesThatAreNoMovieOrAreCutShortAreRefusedWithAMessage) {
  const std::vector<u8> good = Tools::WriteFlashMovie(Tools::FlashMovieRecipe{});
  Tools::FlashMovieRecipe withFont;
  withFont.fonts.push_back({"Body Sans"});
  const std::vector<u8> font = Tools::WriteFlashMovie(withFont);
  // A movie of one rectangle (switched by "on", a body of 15 bytes), one of
  // a text field (16 bytes), one of a function Show(a) (8 bytes).
  auto movieOf = [](auto fill) {
    Tools::FlashMovieRecipe r;
    fill(r);
    return Tools::WriteFlashMovie(r);
  };
  const std::vector<u8> rect = movieOf([](auto& r) { r.shapes.push_back({false, 0, 0, 9, 9, 0xFF, 0, "on", "", ""}); });
  const std::vector<u8> field = movieOf([](auto& r) { r.shapes.push_back({true, 0, 0, 9, 9, 0xFF, 12, "", "", ""}); });
  const std::vector<u8> function = movieOf([](auto& r) { r.functions.push_back({"Show", {"a"}}); });
  // 640 x 480 in twips takes 15 bits a number: the rectangle has 9 bytes.
  const size_t rateAt = 8 + 9, tagsAt = rateAt + 4;
  // Shortens the file and rewrites its little-endian length at bytes 4 to 7 to match. Without that
  // a cut file would be refused for being shorter than its header says, before the intended check
  // is reached. Cut to 20 bytes, the length reads 20, 0, 0, 0.
  auto cut = [](std::vector<u8> b, size_t n) {
    b.resize(n);
    for (int i = 0; i < 4; ++i) b[4 + i] = static_cast<u8>(n >> (8 * i));
    return b;
  };
  // Overwrites bytes in place, so size and length field still agree unless the patch is to the
  // length itself. Both helpers take the file by value and leave the original for the next case.
  auto patched = [](std::vector<u8> b, size_t at, std::vector<u8> bytes) {
    std::copy(bytes.begin(), bytes.end(), b.begin() + static_cast<long>(at));
    return b;
  };
  // A tag starts with two little-endian bytes whose low six bits are its length; 0x3F there means
  // that a four-byte length follows. Put over the last two bytes of a file, 0x3F has no room for
  // that length, and 0x3E claims 62 bytes that are not there.
  const struct {
    const char* what;
    std::vector<u8> bytes;
    bool headerFails;  // GetMovieInfo refuses it too
    const char* why;
  } cases[] = {
      {"empty", {}, true, "shorter than a movie header"},
      {"seven bytes", std::vector<u8>(good.begin(), good.begin() + 7), true, "shorter than a movie header"},
      {"compressed", patched(good, 0, {'C'}), true, "no zlib support"},
      {"another format", patched(good, 0, {'P', 'N', 'G'}), true, "not a movie file"},
      {"a length past the end", patched(good, 4, {0xFF, 0xFF, 0, 0}), true, "shorter than its header says"},
      {"the rectangle cut", cut(good, 9), true, "stage rectangle"},
      {"the frame count cut", cut(good, rateAt + 3), true, "frame rate and count"},
      {"a tag length cut", patched(good, good.size() - 2, {0x3F, 0x00}), false, "tag length is cut off"},
      {"a tag past the end", patched(good, good.size() - 2, {0x3E, 0x00}), false, "runs past the end"},
      {"a font tag cut", patched(font, tagsAt, {0xC3, 0x12}), false, "font definition is cut off"},
      {"a rectangle cut in its fixed part", patched(rect, tagsAt, {0x4B, 0xFF}), false, "rectangle is cut off"},
      {"a rectangle cut in its name", patched(rect, tagsAt, {0x4E, 0xFF}), false, "rectangle is cut off"},
      {"a text field cut before its text", patched(field, tagsAt, {0x8E, 0xFF}), false, "text field is cut off"},
      {"a function cut before its names", patched(function, tagsAt, {0xC6, 0xFF}), false, "function is cut off"},
  };
  for (const auto& c : cases) {
    files->Add("bad.gfx", c.bytes);
    // Emptied for each case, so the last message comes from this file. CreateMovie runs second, so
    // that message is its own even when GetMovieInfo complained as well.
    log->messages.clear();
    GFxMovieInfo info;
    EXPECT_EQ(Loader().GetMovieInfo("bad.gfx", &info), !c.headerFails) << c.what;
    EXPECT_EQ(Loader().CreateMovie("bad.gfx"), nullptr) << c.what;
    ASSERT_FALSE(log->messages.empty()) << c.what;
    EXPECT_NE(log->messages.back().find(c.why), std::string::npos) << c.what << ": " << log->messages.back();
    EXPECT_NE(log->messages.back().find("bad.gfx"), std::string::npos);
    EXPECT_FALSE(Calls(KitCallId::CreateMovie).back().ok);
  }
  EXPECT_EQ(Loader().CreateMovie("missing.gfx"), nullptr);
  EXPECT_NE(log->messages.back().find("cannot be opened"), std::string::npos);
}

TEST_F(GFxLoaderTest, FontsAndImagesOfTheMovieAreRead) {
  Tools::FlashMovieRecipe r;
  r.fonts = {{"Body Sans", false, false}, {"Display", true, false}, {"Numbers", true, true}};
  r.images = {{"logo.tga", 128, 64}, {"button.tga", 32, 32}};
  files->Add("fonts.gfx", Tools::WriteFlashMovie(r));
  GFxMovieDef* def = Loader().CreateMovie("fonts.gfx");
  ASSERT_NE(def, nullptr);
  ASSERT_EQ(def->GetFontCount(), 3);
  EXPECT_STREQ(def->GetFontName(1), "Display");
  EXPECT_TRUE(def->HasFont("Numbers"));
  EXPECT_FALSE(def->HasFont("numbers")) << "names as written";
  // Without a creator the images still count and keep their file names; only the picture is null,
  // and the load succeeds.
  ASSERT_EQ(def->GetImageCount(), 2);
  EXPECT_STREQ(def->GetImageFileName(0), "logo.tga");
  EXPECT_EQ(def->GetImage(0), nullptr) << "no image creator";
  EXPECT_EQ(Calls(KitCallId::CreateMovie).back().b, 3);
  const auto images = Calls(KitCallId::CreateImage);
  ASSERT_EQ(images.size(), 2u);
  EXPECT_FALSE(images[0].ok);
  EXPECT_EQ(images[0].text, "no image creator");
  def->Release();

  // With an image creator, each image is asked for by its file name.
  struct Creator : GFxImageCreator {
    GImageInfoBase* CreateImage(const GFxImageCreateInfo& info) override {
      EXPECT_EQ(info.Type, GFxImageCreateInfo::Input_File);
      asked.push_back(std::string(info.pFileInfo->FileName) + " " + std::to_string(info.pFileInfo->TargetWidth));
      // The second image is refused on purpose: the movie has to load all the same, with a null in
      // that place.
      if (asked.size() == 2) return nullptr;
      // 10 x 20 differs from the size in the movie, so the height of 20 read back can only come
      // from this object.
      return new GImageInfo(static_cast<GTexture*>(nullptr), 10, 20);
    }
    std::vector<std::string> asked;
  };
  GPtr<Creator> creator = *new Creator;
  Loader().SetImageCreator(creator);
  def = Loader().CreateMovie("fonts.gfx");
  EXPECT_EQ(creator->asked, (std::vector<std::string>{"logo.tga 128", "button.tga 32"}));
  ASSERT_NE(def->GetImage(0), nullptr);
  EXPECT_EQ(def->GetImage(0)->GetHeight(), 20);
  EXPECT_EQ(def->GetImage(1), nullptr);
  // Entries 0 and 1 are from the load without a creator, so the first image of this load is entry
  // 2.
  EXPECT_TRUE(Calls(KitCallId::CreateImage)[2].ok);
  EXPECT_EQ(Calls(KitCallId::CreateImage)[2].b, 20);
  def->Release();
}

TEST_F(GFxLoaderTest, TheLoadersStatesReachTheDefinitionAndItsViewsWhichHoldIt) {
  files->Add("m.gfx", Tools::WriteFlashMovie(Tools::FlashMovieRecipe{}));
  GPtr<GFxFontMap> map = *new GFxFontMap;
  Loader().SetFontMap(map);
  GFxMovieDef* def = Loader().CreateMovie("m.gfx");
  ASSERT_NE(def, nullptr);
  Loader().SetFontMap(nullptr);  // later changes of the loader do not reach it
  EXPECT_EQ(def->GetFontMap(), map.GetPtr());
  EXPECT_EQ(def->GetFileOpener(), files);
  EXPECT_EQ(def->GetRefCount(), 1);
  GFxMovieView* view = def->CreateInstance(GFxMovieDef::MemoryParams());
  EXPECT_EQ(def->GetRefCount(), 2) << "the view holds its definition";
  EXPECT_EQ(view->GetFontMap(), map.GetPtr()) << "through the definition";
  GPtr<GFxFontMap> own = *new GFxFontMap;
  view->SetFontMap(own);
  EXPECT_EQ(view->GetFontMap(), own.GetPtr());
  EXPECT_EQ(def->GetFontMap(), map.GetPtr());
  // Leaves the view as the only holder: the definition stays usable through it and goes when the
  // view is released, with one entry in the log.
  def->Release();
  EXPECT_EQ(view->GetMovieDef()->GetRefCount(), 1);
  view->Release();
  const auto released = Calls(KitCallId::ReleaseMovieDef);
  ASSERT_EQ(released.size(), 1u) << "with its last view";
  EXPECT_EQ(released[0].name, "m.gfx");
}

}  // namespace
