// The player's history: the table database "Main", version 4, kept inside
// the save data. Its tables hold the player's profile ("UserTable", one
// row), dated body measurements ("UserDataTable"), one row of workout totals
// per day ("WorkoutDataTable") and the exercise tips already seen
// ("UserExerciseTipsTable"). The schema is built once at start-up; a loaded
// save puts its own database in place of slot 0's. Every writer unlocks a
// table, changes it and locks it again within one call.
//
//   PlayerDatabases::BuildDatabase_ForAllPlayers();            // at start-up
//   DB::DatabaseHandle db = PlayerDatabases::GetDatabase("Main", 0);
//   DB::Table* t = db.GetObject()->FindTable("WorkoutDataTable");
//   const s32* kcal = t->GetFieldOfLast<MainColumn<DB::DT_Int32>>("total_calories_burned");
//
// Main thread only.
#pragma once

#include "Engine/IO/DB/Database.h"

// The column class of a type code.
template <DB::DataType Code>
using MainColumn = DB::Column<typename DB::ValueOf<Code>::Type>;

namespace JORVDatabase {

constexpr unsigned int kMainVersion = 4;
constexpr const char* kMainName = "Main";

// Builds "Main" into handle, destroying the database handle referred to
// before; second is not touched.
void BuildDatabase(DB::DatabaseHandle& handle, DB::DatabaseHandle& second);
// A fresh "Main" with its four tables, each locked; a null handle (with a
// report) when the database engine cannot make it.
DB::DatabaseHandle BuildMainDatabase();
// The database is named "Main" (by name hash) and has version 4.
bool CheckMainDatabaseVersion(const DB::DatabaseHandle& handle);

}  // namespace JORVDatabase

class PlayerDatabases {
 public:
  static constexpr int kPlayers = 1;
  static constexpr int kSlots = 2;
  static constexpr int kMainSlot = 0;

  // Builds "Main" in slot 0 of the local player; once while the game
  // initialises, before any save data is loaded.
  static void BuildDatabase_ForAllPlayers();
  // The player's "Main" is valid, named "Main" and of version 4.
  static bool CheckCurrentDatabaseVersions(int player);
  // For player 0: a new handle to the first valid slot whose database has
  // that name (by name hash); a null handle otherwise.
  static DB::DatabaseHandle GetDatabase(const char* name, int player);
  // The stored handle of a slot; a slot or player out of range gives an
  // empty handle that stores nothing.
  static DB::DatabaseHandle& GetDatabaseRef(int slot, int player);
  // Player 0's database of slot 0 ("Main" unless a save brought another),
  // null when there is none.
  static DB::Database* Main();

  static DB::DatabaseHandle playerDatabase[kPlayers][kSlots];
};

// Whether the menus keep the database in step with an outside copy of it.
class zDatabaseAutoSync {
 public:
  // The scene counter whose count, for player 0, switches auto-sync on.
  static constexpr u64 kSwitchCounter = 0x000000C900000670ull;

  // The singleton, created on first use from the global heap.
  static zDatabaseAutoSync* GetInstance();
  // The switch counter exists in the scene and its count is not 0.
  bool IsDatabaseAutoSyncEnabled() const;

  float mAutoSyncTimer = 600.0f;
};
