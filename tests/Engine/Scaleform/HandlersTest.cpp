// The kit's ways into the host besides owners: keyed texts translated from
// the string tables (UTF-8 to UTF-16), and movie images taken from the
// engine's textures by the last part of their URL.
#include "Engine/Graphics/Texture.h"
#include "Engine/Scaleform/CustomImage.h"
#include "Engine/Scaleform/CustomTranslator.h"
#include "Engine/Util/RTTIDTypes.h"
#include "Platform/GX/GX.h"
#include "tests/Engine/Scaleform/FlashTestSupport.h"
#include "tools/TextWriter.h"

#include <string>

namespace {

using Platform::GFx::KitCallId;
using U16 = std::u16string;

// Adds one string table to the shared fixture's world and holds it active under the fixture's own
// referrer, so that texts beginning with "=" find their keys there. TearDown lets the table go
// before the base class takes down the rest.
class FlashHandlers : public FlashTest::Fixture {
 protected:
  // Meant for one call per test: a second would overwrite the handle, and TearDown would then
  // release only the later table.
  void LoadStrings(const std::vector<std::pair<std::string, std::string>>& entries) {
    strings = world.Add(0x5100, Util::RTTID_StringsAsset, Tools::WriteStringTable(entries));
    strings->Activate(Util::Referrer(this));
  }
  void TearDown() override {
    // Tests that load no strings leave the handle null. The referrer must be the one given to
    // Activate.
    if (strings && strings->Active()) strings->Deactivate(Util::Referrer(this));
    FlashTest::Fixture::TearDown();
  }
  // The translator's answer for a field text; "(kept)" when it set none.
  static U16 Translate(const U16& text, bool* html = nullptr) {
    Scaleform::CustomTranslator t;
    GFxWChar result[64] = {};
    GFxTranslator::TranslateInfo info;
    info.pKey = text.c_str();
    info.pResult = result;
    // Counted in UTF-16 units and kept equal to the length of the array above.
    info.ResultCapacity = 64;
    t.Translate(&info);
    if (html) *html = info.IsResultHtml();
    return info.IsTranslated() ? U16(result, info.ResultLength) : U16(u"(kept)");
  }

  World::EntityHandleBase* strings = nullptr;
};

// The key runs from after "=" to the carriage return or the end of the text, so "=MNU_OK\rmore
// text" asks for MNU_OK.
TEST_F(FlashHandlers, KeyedTextsAreLookedUpByTheKeyAloneAndOthersComeBackAsHtml) {
  LoadStrings({{"MNU_OK", "OK"}, {"CAFE", "caf\xC3\xA9"}, {"SMILE", "\xF0\x9F\x98\x80!"}});
  struct Case {
    U16 text, expected;
  } cases[] = {
      {u"=MNU_OK\rmore text", u"OK"},
      {u"=MNU_OK", u"OK"},
      {u"plain <b>text</b>", u"plain <b>text</b>"},
      {u"=CAFE", u"caf\u00E9"},
      {u"=SMILE", u"\U0001F600!"},  // a surrogate pair
      {u"=NO_SUCH_KEY", u"(kept)"},
  };
  for (const Case& c : cases) {
    bool html = false;
    EXPECT_EQ(Translate(c.text, &html), c.expected);
    // A text without a key is set too, unchanged but marked as HTML; only the unknown key leaves
    // both result and flag alone.
    EXPECT_EQ(html, c.expected != u"(kept)");
  }
}

TEST(FlashUtf8, DecodingCountsUnitsAndNeverReadsPastTheEnd) {
  struct Case {
    std::string bytes;
    U16 units;
  } cases[] = {
      {"\x63\x61\x66\xC3\xA9", u"caf\u00E9"},
      {"\xE2\x82\xAC", u"\u20AC"},
      {"\xF0\x9F\x98\x80", u"\U0001F600"},
      {"ab\xE2\x82", u"ab\u00E2\u0082"},  // cut short by the end: the bytes as they are
      {"\xF0\x9F", u"\u00F0\u009F"},
  };
  // E2 82 AC gives 0x2000 + 0x80 + 0x2C = 0x20AC, one unit. F0 9F 98 80 gives 0x1F600, which takes
  // two: D83D DE00.
  for (const Case& c : cases) {
    GFxWChar out[16];
    const unsigned n = Scaleform::DecodeUtf8(c.bytes.data(), static_cast<unsigned>(c.bytes.size()), out);
    EXPECT_EQ(U16(out, n), c.units);
    // The count leaves out the closing zero, so the buffer needs one unit more than the text.
    EXPECT_EQ(out[n], 0);
  }
}

TEST_F(FlashHandlers, ImagesAreTheEngineTexturesNamedByTheLastPartOfTheirUrlWithBothPartsOfATwoPartTexture) {
  Start();
  GXTexObj objs[2] = {};
  objs[0].width = 32, objs[0].height = 16;
  Graphics::Texture two;
  two.tex = objs;
  two.numTextures = 2;
  Graphics::Texture one;
  one.tex = objs;
  one.numTextures = 1;
  Scaleform::TextureNode* logo = Coord()->AddTextureNode("logo.tga", 0x77);
  Scaleform::TextureNode* icon = Coord()->AddTextureNode("icon.tga", 0x78);
  Coord()->AddTextureNode("missing.tga", 0x79);  // not found at the last LoadTextures
  logo->texPtr = &two, logo->width = 32, logo->height = 16;
  // The icon's node says 8 by 8 while its texture object is 32 wide; the expected width of 8 shows
  // that the size comes from the node.
  icon->texPtr = &one, icon->width = 8, icon->height = 8;

  struct Case {
    const char* url;
    bool found;
    bool alpha;
    int width;
  } cases[] = {{"img/ui/logo.tga", true, true, 32}, {"icon.tga", true, false, 8},  {"img/", false, false, 0},
               {"missing.tga", false, false, 0},    {"other.tga", false, false, 0}};
  for (const Case& c : cases) {
    Platform::GFx::ClearKitCalls();
    GImageInfo* info = Scaleform::GetInfoFromUrl(c.url);
    EXPECT_EQ(info != nullptr, c.found) << c.url;
    int inits = 0;
    for (const Platform::GFx::KitCall& k : Platform::GFx::KitCalls())
      if (k.id == KitCallId::InitTextureFromTexObj) {
        ++inits;
        EXPECT_EQ(k.flag, c.alpha) << c.url << ": the alpha object";
      }
    // A two-part texture still makes one call, with the alpha flag set, not one call per part.
    EXPECT_EQ(inits, c.found ? 1 : 0) << c.url;
    if (!info) continue;
    EXPECT_EQ(info->GetWidth(), c.width) << c.url;
    info->Release();
  }
  // The textures are locals of this test, so the nodes must let go of them before the fixture is
  // torn down.
  logo->texPtr = icon->texPtr = nullptr;

  Scaleform::CustomImageCreator creator;
  GFxImageFileInfo file;
  file.FileName = "x/none.tga";
  GFxImageCreateInfo byFile;
  byFile.Type = GFxImageCreateInfo::Input_File;
  byFile.pFileInfo = &file;
  // A file name with no texture node gives null, whereas a request of another type gives an image
  // of width 0 that the caller must release.
  EXPECT_EQ(creator.CreateImage(byFile), nullptr);
  GFxImageCreateInfo other;
  GImageInfoBase* empty = creator.CreateImage(other);
  ASSERT_NE(empty, nullptr);
  EXPECT_EQ(empty->GetWidth(), 0);
  empty->Release();
}

}  // namespace
