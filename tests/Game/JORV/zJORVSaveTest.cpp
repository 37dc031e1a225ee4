// The fitness layer's part of the save data over the real player database
// "Main": the header's name, gender and hours come from its tables, the
// first save of a day adds the day's row, and a load puts the saved database
// in place of the player's.
#include "Core/x/xDate.h"
#include "Engine/TRC/DiscError.h"
#include "Engine/TRC/SaveLoad.h"
#include "Game/JORV/ExerciseProgramManager.h"
#include "Game/JORV/PlayerDatabases.h"
#include "Game/JORV/zJORVPlayer.h"
#include "Game/Player/zPlayerCustom.h"
#include "Game/JORV/zJORVServices.h"
#include "Game/Scene/zMovieAsset.h"
#include "Game/Scene/zSaveHooks.h"
#include "Game/Scene/zSceneSave.h"
#include "tests/Game/Scene/SaveTestSupport.h"
#include "tests/Game/JORV/EventTap.h"
#include "tests/Game/JORV/FitnessServicesTestSupport.h"

#include <gtest/gtest.h>

namespace JORVSaveTests {

// The save fixture's stand-ins give way to the fitness layer's own services,
// over fresh player databases.
void UseTheFitnessLayersServices() {
  DB::Manager::Reset();
  PlayerDatabases::BuildDatabase_ForAllPlayers();
  zServices::Register(static_cast<zFitnessFrameServices*>(nullptr));
  zServices::Register(static_cast<zSaveFitnessHooks*>(nullptr));
  zJORVRegisterServices();
}

class FitnessSave : public SaveTest::SaveFixture {
 protected:
  void SetUp() override {
    SaveFixture::SetUp();
    UseTheFitnessLayersServices();
    StartScene();
  }
  void TearDown() override {
    TestSupport::ReleaseFitnessServices();
    SaveFixture::TearDown();
    DB::Manager::Reset();
  }
  static DB::Table* Table(const char* name) { return PlayerDatabases::Main()->FindTable(name); }
};

TEST_F(FitnessSave, TheHeaderAndTheDatabaseComeFromTheFitnessLayer) {
  DB::Table* user = Table("UserTable");
  ASSERT_NE(user, nullptr);
  user->Unlock();
  if (user->GetEntriesNum() == 0) user->PushEntry();
  user->FindColumn("player_name")->FromString(user->GetEntriesNum() - 1, "Robin");
  user->SetFieldOfLast<MainColumn<DB::DT_Int32>>("gender_id_fk", 2);
  ASSERT_TRUE(user->Lock());
  DB::Table* days = Table("WorkoutDataTable");
  days->Unlock();
  if (days->GetEntriesNum() == 0) days->PushEntry();
  days->SetFieldOfLast<MainColumn<DB::DT_Int32>>("time_spent_secs", 2 * 3600 + 59);
  ASSERT_TRUE(days->Lock());

  TRC::SaveDataHeader h = TRC::MakeInitialisedHeader();
  zSceneSaveHeader(globals.sceneCur, &h, 0);
  EXPECT_STREQ(h.playerName, "Robin");
  EXPECT_EQ(h.isMale, 1);
  EXPECT_EQ(h.totalHours, 2);

  // The body measurements get today's row on the first save of the day.
  DB::Table* body = Table("UserDataTable");
  xDateCompact today;
  GetToday(&today);
  body->Unlock();
  if (body->GetEntriesNum() == 0) body->PushEntry();
  body->SetFieldOfLast<MainColumn<DB::DT_Date>>("user_data_date_pk", xDateCompact{today.ldn - 3});
  body->SetFieldOfLast<MainColumn<DB::DT_Float>>("weight", 71.5f);
  ASSERT_TRUE(body->Lock());
  const unsigned rows = body->GetEntriesNum();
  zSceneSave(globals.sceneCur, 0);
  ASSERT_EQ(body->GetEntriesNum(), rows + 1);
  EXPECT_EQ(body->GetFieldOfLast<MainColumn<DB::DT_Date>>("user_data_date_pk")->ldn, today.ldn);
  EXPECT_FLOAT_EQ(*body->GetFieldOfLast<MainColumn<DB::DT_Float>>("weight"), 71.5f);

  // A load brings the saved database back in place of the player's.
  body->Unlock();
  body->SetFieldOfLast<MainColumn<DB::DT_Float>>("weight", 90.0f);
  zSceneLoad(globals.sceneCur, 0, false);
  ASSERT_NE(PlayerDatabases::Main(), nullptr);
  EXPECT_TRUE(PlayerDatabases::CheckCurrentDatabaseVersions(0));
  EXPECT_FLOAT_EQ(*Table("UserDataTable")->GetFieldOfLast<MainColumn<DB::DT_Float>>("weight"), 71.5f);
  EXPECT_EQ(Table("UserDataTable")->GetEntriesNum(), rows + 1);
}

// A programme session with the exercise preset's trainer 1 unlocks the
// scene movie "Movie_v850_ref" unless the save the game loaded holds it
// unlocked: the movie object's own flag answers, with no test hooks.
class SavedMovie : public SaveTest::SaveFixture {
 protected:
  static constexpr u64 kMovie = 0x850;
  void SetUp() override {
    SaveFixture::SetUp();
    UseTheFitnessLayersServices();
    ResetEPM();
    GetEPM()->Setup();
    // Locked at first, its state kept in the save data (base flag 2).
    LoadBulk({MovieHandle(kMovie, "v850", 1, true, 0x3)});
    assets.Name("Movie_v850_ref", kMovie);
    StartScene();
    savedTrainer = zExercisePlayer::GetCustomPreset().trainer;
    zExercisePlayer::GetCustomPreset().trainer = static_cast<decltype(savedTrainer)>(1);
  }
  void TearDown() override {
    zExercisePlayer::GetCustomPreset().trainer = savedTrainer;
    ResetEPM();
    TestSupport::ReleaseFitnessServices();
    SaveFixture::TearDown();
    DB::Manager::Reset();
  }
  // The scene saved with the movie's flag as given, the flag lost, and the
  // save loaded back; then a programme session starts.
  static int UnlocksAfterALoadOf(zMovieAsset* movie, bool unlocked) {
    movie->isUnlocked = unlocked;
    zSceneSave(globals.sceneCur, 0);
    movie->isUnlocked = !unlocked;
    zSceneLoad(globals.sceneCur, 0, false);
    EXPECT_EQ(movie->isUnlocked, unlocked) << "the save's flag";
    EventTap heard(movie);
    GetEPM()->SetSessionType(eSessionType_RecommendedProgram);
    GetEPM()->SessionStart(false);
    return heard.Count(0xD8DEAA7F);
  }
  decltype(zExercisePlayer::GetCustomPreset().trainer) savedTrainer{};
};

TEST_F(SavedMovie, AMovieUnlockedInTheSaveIsNotUnlockedAgain) {
  auto* movie = dynamic_cast<zMovieAsset*>(zSceneFindObject("Movie_v850_ref"));
  ASSERT_NE(movie, nullptr);
  EXPECT_FALSE(movie->isUnlocked) << "locked at first";
  EXPECT_EQ(UnlocksAfterALoadOf(movie, false), 1) << "locked in the save: told to unlock";
  EXPECT_EQ(UnlocksAfterALoadOf(movie, true), 0) << "unlocked in the save: left alone";
}

}  // namespace JORVSaveTests
