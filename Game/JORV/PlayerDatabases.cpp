/*
 * Builds the player's tables and hands out handles to them. Building goes from the player loop
 * through BuildDatabase to BuildTables, which opens, fills with columns and locks one table after
 * another. The resulting handle lands in playerDatabase, the shared array that the lookups read,
 * so lookups find nothing until a build has stored one. Failures are reported and yield a null
 * handle or a partly built database, so users of a table must cope with its absence. The auto-sync
 * switch stands apart and depends on a counter in the scene.
 */
#include "Game/JORV/PlayerDatabases.h"

#include "Core/x/xCounter.h"
#include "Core/x/xDate.h"
#include "Core/x/xString.h"
#include "Engine/Memory/Memory.h"
#include "Game/Scene/zScene.h"
#include "Platform/OS/OS.h"

#include <new>

DB::DatabaseHandle PlayerDatabases::playerDatabase[kPlayers][kSlots];

namespace {

using Text32 = MainColumn<DB::DT_CharString32>;

// A column of the schema: name, default, external write, external read,
// primary.
template <DB::DataType Code>
bool Add(DB::Table* t, const char* name, const typename MainColumn<Code>::FieldType& value, bool write, bool read,
         bool primary) {
  // The value's type follows from the type code, so a default that does not convert to the
  // column's type fails to compile.
  if (t->AddColumn<MainColumn<Code>>(name, value, write, read, primary)) return true;
  OSReport("JORVDatabase: column \"%s\" of \"%s\" could not be made\n", name, t->GetName());
  return false;
}

// "player_name" is added only while "UserTable" is open; a column of that
// name already there must be a plain 32-character text.
bool AddPlayerName(DB::Table* t) {
  // An existing column is checked and not added again, so the result tells whether a usable text
  // column is there.
  if (t->IsLocked()) return false;
  if (DB::ColumnBase* existing = t->FindColumn("player_name"))
    return DB::Table::CheckColumn(existing, DB::DT_CharString32, false);
  Text32::FieldType empty = {};
  return Add<DB::DT_CharString32>(t, "player_name", empty, false, false, false);
}

DB::Table* Open(DB::Database* db, const char* name, unsigned maxEntries) {
  DB::Table* t = db->CreateTable(name, maxEntries);
  if (!t) OSReport("JORVDatabase: table \"%s\" could not be made\n", name);
  return t;
}

bool Close(DB::Table* t) {
  if (t->Lock()) return true;
  OSReport("JORVDatabase: table \"%s\" did not lock\n", t->GetName());
  return false;
}

bool BuildTables(DB::Database* db) {
  // Read once and used as the default of both date columns. It does not move with the calendar, so
  // code that adds a row on a later day must write the date itself.
  xDateCompact today;
  GetToday(&today);

  DB::Table* user = Open(db, "UserTable", 1);
  // Without the table there is nothing to add columns to, so building stops and the tables after
  // it are not made.
  if (!user) return false;
  bool ok = AddPlayerName(user);
  // The call stands before "&& ok" on purpose: it runs even after an earlier failure, so the
  // remaining columns are still made. Swapped round, the first failure would skip the rest.
  ok = Add<DB::DT_UInt8>(user, "dummy_user_id_pk", 0, false, false, true) && ok;
  ok = Add<DB::DT_Int32>(user, "gender_id_fk", 1, true, true, false) && ok;
  ok = Add<DB::DT_Int16>(user, "age", 24, true, true, false) && ok;
  ok = Add<DB::DT_Int64>(user, "received_timestamp", 0, false, true, false) && ok;
  ok = Add<DB::DT_Int16>(user, "sessions_played", 0, false, false, false) && ok;
  ok = Add<DB::DT_Int16>(user, "time_spent", 0, false, false, false) && ok;
  ok = Close(user) && ok;

  DB::Table* body = Open(db, "UserDataTable", 512);
  if (!body) return false;
  ok = Add<DB::DT_Date>(body, "user_data_date_pk", today, true, true, true) && ok;
  ok = Add<DB::DT_Float>(body, "height", 68.0f, true, true, false) && ok;
  // The default of 0.0 means no weight entered: StoredBodyWeight then uses its own fallback.
  ok = Add<DB::DT_Float>(body, "weight", 0.0f, true, true, false) && ok;
  ok = Add<DB::DT_Int16>(body, "is_set_weight_today", 0, true, true, false) && ok;
  ok = Add<DB::DT_Int64>(body, "received_timestamp", 0, false, true, false) && ok;
  ok = Close(body) && ok;

  DB::Table* workout = Open(db, "WorkoutDataTable", 512);
  if (!workout) return false;
  ok = Add<DB::DT_Date>(workout, "workout_data_date_pk", today, true, true, true) && ok;
  // The exercise statistics read and write these four totals as 32-bit integers. Changing a type
  // here without changing it there would make those reads give 0 and a report.
  ok = Add<DB::DT_Int32>(workout, "total_calories_burned", 0, true, true, false) && ok;
  ok = Add<DB::DT_Int32>(workout, "time_spent_secs", 0, true, true, false) && ok;
  ok = Add<DB::DT_Int32>(workout, "dorvin_points", 0, true, true, false) && ok;
  ok = Add<DB::DT_Int32>(workout, "total_reps", 0, true, true, false) && ok;
  ok = Add<DB::DT_Int64>(workout, "received_timestamp", 0, false, true, false) && ok;
  ok = Close(workout) && ok;

  DB::Table* tips = Open(db, "UserExerciseTipsTable", 16);
  if (!tips) return false;
  ok = Add<DB::DT_Int32>(tips, "exercise_tip_id_pfk", 0, true, false, true) && ok;
  ok = Close(tips) && ok;
  return ok;
}

zDatabaseAutoSync* gAutoSync = nullptr;

}  // namespace

// --- JORVDatabase ---------------------------------------------------------------------------------

DB::DatabaseHandle JORVDatabase::BuildMainDatabase() {
  DB::DatabaseHandle handle;
  if (DB::Manager::CreateDatabase(kMainVersion, kMainName, handle) != DB::DBR_Success || !handle.IsValid()) {
    OSReport("JORVDatabase: database \"%s\" could not be made\n", kMainName);
    return DB::DatabaseHandle();
  }
  // An incomplete database is still returned, so the tables that were made can be used. Only a
  // failure to create the database itself gives a null handle.
  if (!BuildTables(handle.GetObject())) OSReport("JORVDatabase: database \"%s\" is incomplete\n", kMainName);
  return handle;
}

void JORVDatabase::BuildDatabase(DB::DatabaseHandle& handle, DB::DatabaseHandle&) {
  // The database the slot held goes with its handle, so building again
  // leaves no orphan in the manager.
  if (handle.IsValid()) DB::Manager::Inst()->_DestroyDatabase(handle);
  handle = BuildMainDatabase();
}

bool JORVDatabase::CheckMainDatabaseVersion(const DB::DatabaseHandle& handle) {
  const DB::Database* db = handle.GetObject();
  // The version must match exactly: 3 and 5 are both turned down. An empty handle gives false
  // before its name or version is read.
  return db && db->nameHash == xStrHash(kMainName) && db->GetVersion() == kMainVersion;
}

// --- PlayerDatabases --------------------------------------------------------------------------------

void PlayerDatabases::BuildDatabase_ForAllPlayers() {
  for (auto& slots : playerDatabase) JORVDatabase::BuildDatabase(slots[kMainSlot], slots[1]);
}

bool PlayerDatabases::CheckCurrentDatabaseVersions(int player) {
  // A player out of range gets the empty handle from GetDatabaseRef, so the answer is false.
  const DB::DatabaseHandle& main = GetDatabaseRef(kMainSlot, player);
  return main.IsValid() && JORVDatabase::CheckMainDatabaseVersion(main);
}

DB::DatabaseHandle PlayerDatabases::GetDatabase(const char* name, int player) {
  if (player != 0 || !name) return DB::DatabaseHandle();
  const u32 hash = xStrHash(name);
  // Slots are tried in order and empty ones passed over, so the lower slot wins if two databases
  // share a name.
  for (const DB::DatabaseHandle& h : playerDatabase[0])
    if (const DB::Database* db = h.GetObject(); db && db->nameHash == hash) return h;
  return DB::DatabaseHandle();
}

DB::DatabaseHandle& PlayerDatabases::GetDatabaseRef(int slot, int player) {
  if (slot >= 0 && slot < kSlots && player >= 0 && player < kPlayers) return playerDatabase[player][slot];
  // A reference has to refer to something, so bad arguments share this one handle. It is emptied
  // on each such call, so whatever a caller assigned to it does not reach the next.
  static DB::DatabaseHandle none;
  none = DB::DatabaseHandle();
  return none;
}

DB::Database* PlayerDatabases::Main() { return playerDatabase[0][kMainSlot].GetObject(); }

// --- zDatabaseAutoSync --------------------------------------------------------------------------------

zDatabaseAutoSync* zDatabaseAutoSync::GetInstance() {
  // Created on the first call and shared from then on. The check and the creation are not guarded
  // against two threads at once, in keeping with main-thread use.
  if (!gAutoSync) gAutoSync = new (Memory::GlobalHeap, eMemMgrTag_EntityMisc) zDatabaseAutoSync();
  return gAutoSync;
}

bool zDatabaseAutoSync::IsDatabaseAutoSyncEnabled() const {
  // The cast gives null both when the scene has no such object and when the object is no counter,
  // and either means off.
  const auto* c = dynamic_cast<const xCounter*>(zSceneFindObject(kSwitchCounter));
  return c && c->GetCount(0) != 0;
}
