// Movies: a movie object's skippability by its setting and whether it was
// seen (also across a save and load), locking and the numbered movie names
// (the playing callback around the console movie player: zFMVPlayTest).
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
#include "tests/Game/Scene/SaveTestSupport.h"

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

}  // namespace
