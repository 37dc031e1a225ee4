// The movie-texture loader: a scene's list of engine textures registered
// with the Flash host under the movies' names (or the uid's "%#llx" text for
// an entry without one) and unloaded under the same names.
#include "Core/x/xMemMgr.h"
#include "Engine/Util/RTTID.h"
#include "Game/UI/ScaleformTextureLoad.h"
#include "tests/Engine/Scaleform/FlashTestSupport.h"
#include "tools/PackWriter.h"
#include "tools/SchemaWriter.h"

#include <string>
#include <utility>
#include <vector>

namespace MovieTextureTest {

using Entries = std::vector<std::pair<std::string, u64>>;  // linkage ("" for none), texture uid

// The entries keep their order in the record, the order in which the tests expect the host to list
// them. An empty linkage is written as empty text rather than left out, and a list without entries
// is still written, with count 0.
std::vector<u8> TextureListBlob(const Entries& entries) {
  Tools::SchemaWriter w(Vuva::kScaleformTexturesRecord);
  auto list = w.Root().Point("TextureList", static_cast<u32>(entries.size()));
  for (std::size_t i = 0; i < entries.size(); ++i) {
    list[i].PointText("Linkage", entries[i].first.c_str());
    list[i].SetU64("Texture", entries[i].second);
  }
  return w.Finish();
}

class MovieTextures : public FlashTest::Fixture {
 protected:
  // The generated names live in the scene's memory.
  void SetUp() override {
    Fixture::SetUp();
    xMemInit();
    // The level returned here is what the pop in TearDown needs, so it is kept in memLevel.
    memLevel = xMemPushBase();
  }
  void TearDown() override {
    // The fixture goes first: popping the base before it would take away the memory of generated
    // names while a loader might still hold them.
    Fixture::TearDown();
    xMemPopBase(memLevel);
  }
  World::EntityHandleBase* Loader(u64 uid, const Entries& entries) {
    World::EntityHandleBase* h = world.AddHashed(uid, Tools::TypeHash("ScaleformTextures"), TextureListBlob(entries));
    // The fixture itself is the referrer, so a test ends the load by calling Deactivate with the
    // same Util::Referrer(this).
    h->Activate(Util::Referrer(this));
    return h;
  }
  // The host's texture names with their uids, in list order.
  static std::vector<std::pair<std::string, u64>> Registered() {
    std::vector<std::pair<std::string, u64>> out;
    for (Scaleform::TextureNode* n : Coord()->pTextures) out.emplace_back(n->pFilename, n->uid);
    return out;
  }
  int memLevel = 0;
};

TEST_F(MovieTextures, TheTypeTableKnowsTheListByItsName) {
  Util::RTTID_TableInit();
  EXPECT_EQ(Util::RTTID_FindTypeByHash(Tools::TypeHash("ScaleformTextures")), static_cast<u32>(Util::RTTID_ScaleformTextures));
  EXPECT_EQ(static_cast<u32>(Util::RTTID_ScaleformTextures), 308u);
}

TEST_F(MovieTextures, AnEntryWithoutLinkageIsKnownByItsUidInLowerCaseHexAndUnloadedSo) {
  // The entry without a name sits between two named ones, so a change of order would show. The
  // format adds the 0x, uses lower-case digits and pads nothing: 0xABCDEF12 becomes "0xabcdef12".
  World::EntityHandleBase* h = Loader(0x90, {{"boxart", 0x1234}, {"", 0xABCDEF12u}, {"icon_run", 0x55}});
  auto* loader = dynamic_cast<ScaleformTextureLoad::Loader*>(h->GetEntity());
  ASSERT_NE(loader, nullptr);
  const auto names = Registered();
  ASSERT_EQ(names.size(), 3u);
  EXPECT_EQ(names[0], (std::pair<std::string, u64>{"boxart", 0x1234}));
  EXPECT_EQ(names[1], (std::pair<std::string, u64>{"0xabcdef12", 0xABCDEF12u}));
  EXPECT_EQ(names[2], (std::pair<std::string, u64>{"icon_run", 0x55}));
  ASSERT_NE(loader->generateNamesFront, nullptr);
  EXPECT_STREQ(loader->generateNamesFront->name, "0xabcdef12");
  // One node only: boxart and icon_run bring their own names, so none is generated for them.
  EXPECT_EQ(loader->generateNamesFront->next, nullptr);
  EXPECT_TRUE(Coord()->ExistsCustomTexture("0xabcdef12"));

  h->Deactivate(Util::Referrer(this));
  EXPECT_TRUE(Registered().empty()) << "every name unloaded, the generated one too";
  EXPECT_FALSE(Coord()->ExistsCustomTexture("0xabcdef12"));
}

TEST_F(MovieTextures, AnotherHoldersReferenceOutlivesTheLoader) {
  // The test takes a reference before the loader takes its own under the same name. Deactivating
  // the loader gives back one, so the name must still be found.
  Coord()->AddTextureToLoad(0x1234, "boxart");
  World::EntityHandleBase* h = Loader(0x90, {{"boxart", 0x1234}});
  h->Deactivate(Util::Referrer(this));
  EXPECT_TRUE(Coord()->ExistsCustomTexture("boxart"));
  // Gives back the reference from the AddTextureToLoad above.
  Coord()->UnloadTexture("boxart");
}

TEST_F(MovieTextures, AnEmptyListRegistersNothingAndDeactivatesCleanly) {
  World::EntityHandleBase* h = Loader(0x90, {});
  EXPECT_TRUE(Registered().empty());
  auto* loader = dynamic_cast<ScaleformTextureLoad::Loader*>(h->GetEntity());
  ASSERT_NE(loader, nullptr);
  EXPECT_EQ(loader->generateNamesFront, nullptr);
  h->Deactivate(Util::Referrer(this));
  EXPECT_TRUE(Registered().empty());
  EXPECT_FALSE(h->Active());
}

}  // namespace MovieTextureTest
