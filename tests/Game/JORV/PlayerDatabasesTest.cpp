// The player database "Main": its schema as built at start-up, the handles
// kept per player and their look-up by name, the version check of a loaded
// database, building again, and the auto-sync switch.
#include "Game/JORV/PlayerDatabases.h"

#include "Core/x/xDate.h"
#include "Game/App/zFitnessServices.h"
#include "Game/JORV/zJORVServices.h"
#include "Game/UI/zScaleform.h"
#include "Engine/IO/Serialize/Serialize.h"
#include "Platform/OS/OS.h"
#include "Platform/OS/OSHost.h"
#include "tests/Game/JORV/ProgramTestSupport.h"
#include "tests/Game/JORV/FitnessServicesTestSupport.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

namespace PlayerDatabasesTests {

// Checks the player database from the outside: each PlayerDatabasesTest case starts with an
// emptied database manager, a clock set to a fixed date and a newly built "Main". The manager and
// the clock are shared by the whole process, so the set-up replaces them and the tear-down gives
// them back. Cases reach rows through table pointers found by name, and change a built table by
// unlocking it, pushing an entry or setting fields of the last one, and locking it again. The
// auto-sync case needs a scene with counters instead, so it runs in a world of its own.
class PlayerDatabasesTest : public testing::Test {
 protected:
  // The order matters: the date columns take the day of the build as their default, so the clock
  // must be fixed before the databases are built. A text that does not parse ends the set-up with
  // a fatal failure, and the test body is then not run.
  void SetUp() override {
    OSTime start = 0;
    ASSERT_TRUE(Platform::ParseCalendarText("2011-03-07 10:00:00", &start));
    Platform::UseFixedStepClock(OS_TIMER_CLOCK / 60, start);
    // Drops whatever an earlier test left in the manager, so that counts of databases and rows
    // start from this build alone.
    DB::Manager::Reset();
    PlayerDatabases::BuildDatabase_ForAllPlayers();
  }
  void TearDown() override {
    DB::Manager::Reset();
    Platform::UseRealClock();
  }
  // Asks for "Main" at each call instead of keeping a pointer, so it finds the current database
  // even after a rebuild. It gives null when there is no database; most callers use the result
  // unchecked because the set-up has just built one.
  static DB::Table* Table(const char* name) {
    DB::Database* db = PlayerDatabases::Main();
    return db ? db->FindTable(name) : nullptr;
  }
};

// One expected column. The write and read flags stand for the exchange with the external database
// and are independent of each other: a received_timestamp is read but not written, a tip id
// written but not read.
struct ColumnCase {
  const char* table;
  const char* column;
  DB::DataType type;
  bool write, read, primary;
};

TEST_F(PlayerDatabasesTest, TheSchemaHasEveryTableAndColumnAsTheSaveDataExpects) {
  DB::Database* db = PlayerDatabases::Main();
  ASSERT_NE(db, nullptr);
  EXPECT_STREQ(db->GetName(), "Main");
  EXPECT_EQ(db->GetVersion(), 4u);
  EXPECT_EQ(db->GetTablesNum(), 4u);

  // The column counts add up to 7 + 5 + 6 + 1 = 19, the number of rows in the column list below.
  // Together they catch an added column as well as a missing or changed one.
  const struct {
    const char* name;
    unsigned maxEntries;
    unsigned columns;
  } tables[] = {{"UserTable", 1, 7}, {"UserDataTable", 512, 5}, {"WorkoutDataTable", 512, 6},
                {"UserExerciseTipsTable", 16, 1}};
  for (const auto& t : tables) {
    DB::Table* table = Table(t.name);
    ASSERT_NE(table, nullptr) << t.name;
    EXPECT_EQ(table->GetMaxEntries(), t.maxEntries) << t.name;
    EXPECT_EQ(table->GetColumnsNum(), t.columns) << t.name;
    EXPECT_TRUE(table->IsLocked()) << t.name;
    EXPECT_EQ(table->GetEntriesNum(), 0u) << t.name;
  }

  const ColumnCase columns[] = {
      {"UserTable", "player_name", DB::DT_CharString32, false, false, false},
      {"UserTable", "dummy_user_id_pk", DB::DT_UInt8, false, false, true},
      {"UserTable", "gender_id_fk", DB::DT_Int32, true, true, false},
      {"UserTable", "age", DB::DT_Int16, true, true, false},
      {"UserTable", "received_timestamp", DB::DT_Int64, false, true, false},
      {"UserTable", "sessions_played", DB::DT_Int16, false, false, false},
      {"UserTable", "time_spent", DB::DT_Int16, false, false, false},
      {"UserDataTable", "user_data_date_pk", DB::DT_Date, true, true, true},
      {"UserDataTable", "height", DB::DT_Float, true, true, false},
      {"UserDataTable", "weight", DB::DT_Float, true, true, false},
      {"UserDataTable", "is_set_weight_today", DB::DT_Int16, true, true, false},
      {"UserDataTable", "received_timestamp", DB::DT_Int64, false, true, false},
      {"WorkoutDataTable", "workout_data_date_pk", DB::DT_Date, true, true, true},
      {"WorkoutDataTable", "total_calories_burned", DB::DT_Int32, true, true, false},
      {"WorkoutDataTable", "time_spent_secs", DB::DT_Int32, true, true, false},
      {"WorkoutDataTable", "dorvin_points", DB::DT_Int32, true, true, false},
      {"WorkoutDataTable", "total_reps", DB::DT_Int32, true, true, false},
      {"WorkoutDataTable", "received_timestamp", DB::DT_Int64, false, true, false},
      {"UserExerciseTipsTable", "exercise_tip_id_pfk", DB::DT_Int32, true, false, true},
  };
  for (const ColumnCase& c : columns) {
    // The table can be used unchecked here, because the loop above has already stopped the test if
    // one of the four was missing.
    const DB::ColumnBase* col = Table(c.table)->FindColumn(c.column);
    ASSERT_NE(col, nullptr) << c.table << "." << c.column;
    EXPECT_EQ(col->GetElementType(), c.type) << c.column;
    EXPECT_EQ(col->shouldWriteToExternalDatabase, c.write) << c.column;
    EXPECT_EQ(col->shouldReadFromExternalDatabase, c.read) << c.column;
    EXPECT_EQ(col->isPrimary, c.primary) << c.column;
  }
}

TEST_F(PlayerDatabasesTest, ANewRowTakesTheColumnDefaultsDatedTheDayTheSchemaWasBuilt) {
  // Read from the same fixed clock as the build. Its start at 10:00 keeps the date well away from
  // midnight, so both see the same day.
  xDateCompact today;
  GetToday(&today);
  DB::Table* user = Table("UserTable");
  user->Unlock();
  ASSERT_TRUE(user->PushEntry());
  EXPECT_EQ(*user->GetFieldOfLast<MainColumn<DB::DT_Int32>>("gender_id_fk"), 1);
  EXPECT_EQ(*user->GetFieldOfLast<MainColumn<DB::DT_Int16>>("age"), 24);
  EXPECT_EQ(*user->GetFieldOfLast<MainColumn<DB::DT_Int16>>("sessions_played"), 0);
  EXPECT_STREQ(*user->GetFieldOfLast<MainColumn<DB::DT_CharString32>>("player_name"), "");
  EXPECT_TRUE(user->Lock());

  DB::Table* body = Table("UserDataTable");
  body->Unlock();
  ASSERT_TRUE(body->PushEntry());
  EXPECT_EQ(body->GetFieldOfLast<MainColumn<DB::DT_Date>>("user_data_date_pk")->ldn, today.ldn);
  EXPECT_FLOAT_EQ(*body->GetFieldOfLast<MainColumn<DB::DT_Float>>("height"), 68.0f);
  EXPECT_FLOAT_EQ(*body->GetFieldOfLast<MainColumn<DB::DT_Float>>("weight"), 0.0f);

  DB::Table* workout = Table("WorkoutDataTable");
  workout->Unlock();
  ASSERT_TRUE(workout->PushEntry());
  EXPECT_EQ(workout->GetFieldOfLast<MainColumn<DB::DT_Date>>("workout_data_date_pk")->ldn, today.ldn);
  EXPECT_EQ(*workout->GetFieldOfLast<MainColumn<DB::DT_Int32>>("total_calories_burned"), 0);
}

TEST_F(PlayerDatabasesTest, OnlyPlayerZeroFindsADatabaseAndOnlyByAName_ItHas) {
  EXPECT_TRUE(PlayerDatabases::GetDatabase("Main", 0).IsValid());
  EXPECT_EQ(PlayerDatabases::GetDatabase("Main", 0).GetObject(), PlayerDatabases::Main());
  // Each case departs from the valid pair "Main" and 0 in one respect: the player too high, the
  // player negative, an unknown name, or no name at all.
  const struct {
    const char* name;
    int player;
  } nulls[] = {{"Main", 1}, {"Main", -1}, {"Challenges", 0}, {nullptr, 0}};
  for (const auto& c : nulls)
    EXPECT_FALSE(PlayerDatabases::GetDatabase(c.name, c.player).IsValid())
        << (c.name ? c.name : "null") << " for player " << c.player;
  // Here the first argument is the slot and the second the player, so these calls cover an empty
  // slot, a slot of 2 and a player without databases.
  EXPECT_FALSE(PlayerDatabases::GetDatabaseRef(1, 0).IsValid()) << "the second slot stays empty";
  EXPECT_FALSE(PlayerDatabases::GetDatabaseRef(2, 0).IsValid());
  EXPECT_FALSE(PlayerDatabases::GetDatabaseRef(0, 1).IsValid());
}

TEST_F(PlayerDatabasesTest, TheMenusSumOfAWorkoutColumnGivesAnEmptyTableItsFirstRow) {
  DB::Table* days = Table("WorkoutDataTable");
  // The query changes the table it reads: finding no rows, it adds one of defaults, dated today
  // and worth 0, and leaves the table locked. That is why the rows below are written only after an
  // unlock.
  EXPECT_EQ(ExerciseProgramManager::GetDataFromWorkoutTable("total_calories_burned", 0), 0);
  ASSERT_EQ(days->GetEntriesNum(), 1u);
  EXPECT_TRUE(days->IsLocked());
  xDateCompact today;
  GetToday(&today);
  EXPECT_EQ(days->GetFieldOfLast<MainColumn<DB::DT_Date>>("workout_data_date_pk")->ldn, today.ldn);
  days->Unlock();
  days->SetFieldOfLast<MainColumn<DB::DT_Int32>>("total_calories_burned", 40);
  days->PushEntry();
  // The date is the table's primary column and a new row defaults to today, which the first row
  // already holds. The next day keeps the two keys distinct.
  days->SetFieldOfLast<MainColumn<DB::DT_Date>>("workout_data_date_pk", xDateCompact{today.ldn + 1});
  days->SetFieldOfLast<MainColumn<DB::DT_Int32>>("total_calories_burned", 2);
  ASSERT_TRUE(days->Lock());
  // The sum runs over both rows, 40 + 2 = 42, and adds no third one, since the table is no longer
  // empty.
  EXPECT_EQ(ExerciseProgramManager::GetDataFromWorkoutTable("total_calories_burned", 0), 42) << "all days";
  EXPECT_EQ(days->GetEntriesNum(), 2u);
}

TEST_F(PlayerDatabasesTest, ALoadedDatabaseOfAnotherVersionFailsTheCheckButStaysInUse) {
  EXPECT_TRUE(PlayerDatabases::CheckCurrentDatabaseVersions(0));
  EXPECT_FALSE(PlayerDatabases::CheckCurrentDatabaseVersions(1));

  // A save made by another version: "Main" version 3 with one workout row.
  DB::DatabaseHandle old;
  // This second "Main" lives beside the built one under its own handle, and creating it does not
  // disturb player 0's slot. Its new table takes columns and rows without an unlock.
  ASSERT_EQ(DB::Manager::CreateDatabase(3, "Main", old), DB::DBR_Success);
  DB::Table* t = old.GetObject()->CreateTable("WorkoutDataTable", 512);
  t->AddColumn<MainColumn<DB::DT_Date>>("workout_data_date_pk", xDateCompact{}, true, true, true);
  t->AddColumn<MainColumn<DB::DT_Int32>>("total_calories_burned", 0, true, true, false);
  t->PushEntry();
  t->SetFieldOfLast<MainColumn<DB::DT_Int32>>("total_calories_burned", 77);
  ASSERT_TRUE(t->Lock());
  DB::Manager* m = DB::Manager::Inst();
  // The buffer gets exactly the size the manager reports for this database. Writer and reader both
  // work on these bytes, so the vector must outlive them.
  std::vector<u8> bytes(m->_GetSerializeSizeLocal(old));
  IO::Serialize::Writer w(bytes.data(), static_cast<unsigned>(bytes.size()));
  m->_SerializeLocally(old, &w);

  IO::Serialize::Reader r(bytes.data(), static_cast<unsigned>(bytes.size()));
  // Passing the slot's own handle makes the loaded database the one player 0 uses from here on,
  // which the checks below depend on.
  ASSERT_EQ(m->_DeserializeLocally(&r, PlayerDatabases::GetDatabaseRef(0, 0)), DB::DBR_Success);
  EXPECT_FALSE(PlayerDatabases::CheckCurrentDatabaseVersions(0));
  EXPECT_FALSE(JORVDatabase::CheckMainDatabaseVersion(old));
  // Only the loaded save has a row worth 77, so this value shows that a failed version check does
  // not put the built database back.
  EXPECT_EQ(ExerciseProgramManager::GetDataFromWorkoutTable("total_calories_burned", 0), 77)
      << "the loaded database is read";
  EXPECT_EQ(ExerciseProgramManager::GetDataFromWorkoutTable("no_such_column", 0), 0);
}

TEST_F(PlayerDatabasesTest, BuildingAgainReplacesTheDatabaseAndLeavesNoOrphan) {
  // A copy of the handle, kept to see what becomes of the old database once the slot holds a new
  // one.
  DB::DatabaseHandle first = PlayerDatabases::GetDatabaseRef(0, 0);
  ASSERT_TRUE(first.IsValid());
  DB::Table* user = Table("UserTable");
  user->Unlock();
  // The row marks the old table: finding no entries after the rebuild proves that the table is a
  // new one. The pointer must not be used past the rebuild, which destroys its database.
  user->PushEntry();
  user->Lock();
  PlayerDatabases::BuildDatabase_ForAllPlayers();
  EXPECT_FALSE(first.IsValid()) << "the previous database was destroyed";
  ASSERT_NE(PlayerDatabases::Main(), nullptr);
  EXPECT_EQ(Table("UserTable")->GetEntriesNum(), 0u);
  // An old database left behind in the manager would make this 2.
  EXPECT_EQ(static_cast<int>(DB::Manager::Inst()->databaseHandleList.mainPage.count), 1);
}

TEST_F(PlayerDatabasesTest, AMainNotV4IsNotTheCurrentVersion) {
  // Version and name must both match: one case lies below 4, one above it, and one has the right
  // version under another name.
  const struct {
    unsigned version;
    const char* name;
    bool current;
  } cases[] = {{4, "Main", true}, {3, "Main", false}, {5, "Main", false}, {4, "Other", false}};
  for (const auto& c : cases) {
    DB::DatabaseHandle h;
    ASSERT_EQ(DB::Manager::CreateDatabase(c.version, c.name, h), DB::DBR_Success);
    EXPECT_EQ(JORVDatabase::CheckMainDatabaseVersion(h), c.current) << c.name << " v" << c.version;
  }
  EXPECT_FALSE(JORVDatabase::CheckMainDatabaseVersion(DB::DatabaseHandle()));
}

class AutoSyncTest : public ProgramTest::ProgramWorld {};

TEST_F(AutoSyncTest, TheSwitchIsTheSceneCountersCount) {
  zDatabaseAutoSync* sync = zDatabaseAutoSync::GetInstance();
  EXPECT_EQ(sync, zDatabaseAutoSync::GetInstance());
  EXPECT_FLOAT_EQ(sync->mAutoSyncTimer, 600.0f);
  EXPECT_FALSE(sync->IsDatabaseAutoSyncEnabled()) << "no counter in the scene";
  xCounter* c = MakeCounter(zDatabaseAutoSync::kSwitchCounter, 0);
  // A counter that exists but stands at 0 gives the same answer as no counter. Raising it to 1
  // then turns the switch on through the same instance, so the count is looked up at each call.
  EXPECT_FALSE(sync->IsDatabaseAutoSyncEnabled());
  c->SetCount(1, 0);
  EXPECT_TRUE(sync->IsDatabaseAutoSyncEnabled());
}

}  // namespace PlayerDatabasesTests

namespace PlayerDatabasesTests {

// The movie calls read the player's profile through the fitness services.
TEST_F(PlayerDatabasesTest, TheMoviesReadThePlayersGenderAndAgeFromTheLastProfileRowMadeWhenMissing) {
  // The movie calls go through the registered services, so this comes before the first of them,
  // and the release at the end follows the last.
  zJORVRegisterServices();
  DB::Table* user = Table("UserTable");
  ASSERT_EQ(user->GetEntriesNum(), 0u);
  EXPECT_FALSE(zScaleformKWOBNS::IsGenderMale()) << "the default row: gender 1";
  EXPECT_EQ(zScaleformKWOBNS::GetPlayerAge(), 24);
  EXPECT_EQ(user->GetEntriesNum(), 1u) << "one row added";
  EXPECT_TRUE(user->Lock()) << "left locked";
  user->Unlock();
  ASSERT_TRUE(user->SetFieldOfLast<MainColumn<DB::DT_Int32>>("gender_id_fk", 2));
  ASSERT_TRUE(user->SetFieldOfLast<MainColumn<DB::DT_Int16>>("age", 37));
  ASSERT_TRUE(user->Lock());
  EXPECT_TRUE(zScaleformKWOBNS::IsGenderMale());
  EXPECT_EQ(zScaleformKWOBNS::GetPlayerAge(), 37);
  EXPECT_EQ(user->GetEntriesNum(), 1u) << "no row added to a table that has one";
  // Destroys the tables too, so the user pointer is not used below. The age tells the two cases
  // apart: 0 without a database, against 24 from a default row.
  DB::Manager::Reset();
  EXPECT_FALSE(zScaleformKWOBNS::IsGenderMale()) << "no database";
  EXPECT_EQ(zScaleformKWOBNS::GetPlayerAge(), 0);
  TestSupport::ReleaseFitnessServices();
}

}  // namespace PlayerDatabasesTests
