// Movies: a movie object's skippability by its setting and whether it was
// seen (also across a save and load), locking and the numbered movie names
// (the playing callback around the console movie player: zFMVPlayTest), and
// a movie record written by the disc tools under its schema name, "Movie",
// loaded from a pack into its object.
#include "Core/x/xString.h"
#include "Core/x/xserializer.h"
#include "Core/Wii/iFMV.h"
#include "Core/Wii/iSystem.h"
#include "Engine/Graphics/Movie.h"
#include "Engine/System/Time.h"
#include "Game/App/zGlobals.h"
#include "Game/Effects/xRumble.h"
#include "Game/Scene/zFMV.h"
#include "Game/Scene/zMovieAsset.h"
#include "Game/Scene/zScene.h"
#include "Game/Scene/zSceneSave.h"
#include "Game/Sound/zSoundModule.h"
#include "Game/UI/zMenu.h"
#include "Engine/World/Entity.h"
#include "tests/Game/Scene/PackedSceneFixture.h"
#include "tests/Game/Scene/SaveTestSupport.h"
#include "tests/Support/SceneTestSupport.h"
#include "tools/DiscDescription.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>

namespace {

class MovieTest : public SaveTest::SaveFixture {
 protected:
  // The request queued last (null for none).
  static Graphics::MovieData* Queued() {
    Graphics::MovieData* last = nullptr;
    for (Graphics::MovieData* m : Graphics::movieQueueFullscreen.playList) last = m;
    return last;
  }
  // Plays the movie object; whether its request is skippable.
  bool Play(zMovieAsset* m) {
    Graphics::MovieRenderStartup();
    zEntEvent(m, zMovieAssetEvents::Play);
    Graphics::MovieData* q = Queued();
    EXPECT_NE(q, nullptr);
    return q && q->skippable;
  }
};

TEST_F(MovieTest, SkippableFollowsTheSettingAndWhetherTheMovieWasSeen) {
  StartScene({MovieHandle(0x800, "intro", 0, false), MovieHandle(0x801, "lesson", 1, true),
              MovieHandle(0x802, "ending", 2, false)});
  struct Case {
    u64 uid;
    bool first, later;
  } cases[] = {{0x800, false, false}, {0x801, false, true}, {0x802, true, true}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.uid);
    auto* m = dynamic_cast<zMovieAsset*>(zSceneFindObject(c.uid));
    ASSERT_NE(m, nullptr);
    xFMVSetSkipMessageEnabled(false);
    EXPECT_EQ(Play(m), c.first);
    EXPECT_EQ(xFMVSkipMessageEnabled(), c.first) << "the movie player's skip message";
    EXPECT_TRUE(m->hasViewedMovie);
    EXPECT_EQ(Play(m), c.later);
    EXPECT_EQ(Play(m), c.later);
  }
  xFMVSetSkipMessageEnabled(false);
  const Graphics::MovieData* q = Queued();
  EXPECT_STREQ(q->movie, "ending");
  EXPECT_TRUE(q->fullscreen);
  EXPECT_EQ(q->cbFn, &PlayMovieTemp);
  EXPECT_EQ(q->rect.w, 640);
  EXPECT_EQ(q->dstRect.h, 480);

  auto* locked = dynamic_cast<zMovieAsset*>(zSceneFindObject(0x801));
  auto* open = dynamic_cast<zMovieAsset*>(zSceneFindObject(0x800));
  EXPECT_TRUE(open->isUnlocked);
  EXPECT_FALSE(locked->isUnlocked);
  zEntEvent(locked, zMovieAssetEvents::Unlock);
  EXPECT_TRUE(locked->isUnlocked);
}

TEST_F(MovieTest, ASavedMovieStaysSeenAndUnlockedAfterALoad) {
  // Bit value 2 of the base flags keeps a movie's state in the save data
  // (it also makes the movie a persistent object of the global pack).
  LoadBulk({MovieHandle(0x810, "lesson", 1, true, 0x3)});
  StartScene();
  auto* m = dynamic_cast<zMovieAsset*>(zSceneFindObject(0x810));
  ASSERT_NE(m, nullptr);
  ASSERT_EQ(globals.sceneCur->num_global_persistant, 1u);
  EXPECT_FALSE(Play(m));
  zEntEvent(m, zMovieAssetEvents::Unlock);
  zSceneSave(globals.sceneCur, 0);

  m->hasViewedMovie = false;
  m->isUnlocked = false;
  zSceneLoad(globals.sceneCur, 0, false);
  EXPECT_TRUE(m->hasViewedMovie);
  EXPECT_TRUE(m->isUnlocked);
  EXPECT_TRUE(Play(m)) << "seen before the save";

  // Without the bit nothing is written or read.
  m->baseFlags = 1;
  xSerial s;
  s.setClient(zSaveTags::GLBL, 0);
  m->Save(&s, 0);
  EXPECT_EQ(s.bittally, 0);
  m->Load(&s, 0);
  EXPECT_EQ(s.bittally, 0);
}

TEST_F(MovieTest, NumberedMoviesAreTheLetterVAndTheNumber) {
  struct Case {
    unsigned id;
    const char* name;
  } cases[] = {{0, "V0"}, {3, "V3"}, {11, "V11"}, {4294967295u, "V4294967295"}};
  for (const Case& c : cases) {
    char buffer[16];
    std::memset(buffer, 'x', sizeof buffer);
    zFMVFileGetName(buffer, c.id);
    EXPECT_STREQ(buffer, c.name);
  }
}

// A movie record as the disc tools write it from a description: typed by its
// schema name, "Movie", in a scene's pack.
class MovieFromPack : public SceneTest::PackedScene {
 protected:
  static constexpr u64 kMovie = 0x900;
  Tools::PackRecipe ScenePacks() const override {
    const std::string text =
        "pack p.pak\ndomain D\nparcel P\ntable\n"
        "blob 0x900 Movie flags 1 record \"Name=Studio tour\" MovieStr=tour Skippable=2 Category=4\n";
    Tools::DiscRecipe disc;
    std::string error;
    EXPECT_TRUE(Tools::ParseDiscDescription(text, "d.txt", disc, &error)) << error;
    std::vector<Tools::BlobRecipe> blobs;
    if (!disc.packs.empty()) blobs = disc.packs[0].domains.at(0).sections.at(0).parcel.pieces.at(0).blobs;
    Tools::PackRecipe pack{"packs/Levels.PAK", 2048, {}};
    pack.domains.push_back(SceneTest::OneTableDomain("jorv/levels/lv01", 2, std::move(blobs)));
    return pack;
  }
};

TEST_F(MovieFromPack, ARecordTypedMovieBecomesAMovieObject) {
  const Tools::PackRecipe pack = ScenePacks();
  const Tools::BlobRecipe& blob = pack.domains.at(0).sections.at(0).parcel.pieces.at(0).blobs.at(0);
  EXPECT_EQ(blob.wmlTypeID, xStrHash("Movie")) << "the tools type the record by its schema name";
  ASSERT_TRUE(Enter());
  World::EntityHandleBase* h = World::GetEntityManager()->FindHandle(kMovie);
  ASSERT_NE(h, nullptr);
  EXPECT_EQ(h->typeID, static_cast<unsigned>(zMovieAsset::kRTTID));
  auto* movie = dynamic_cast<zMovieAsset*>(h->GetEntity());
  ASSERT_NE(movie, nullptr) << "a record typed \"Movie\" makes a movie object";
  ASSERT_NE(movie->mAsset, nullptr);
  EXPECT_STREQ(movie->mAsset->Name.Get(), "Studio tour");
  EXPECT_STREQ(movie->mAsset->MovieStr.Get(), "tour");
  EXPECT_EQ(static_cast<u32>(movie->mAsset->Skippable), 2u);
  EXPECT_EQ(static_cast<u32>(movie->mAsset->Category), static_cast<u32>(Vuva::WORKOUTS));
}

}  // namespace
