// The statistics screen's calls ("STAT"), the graph series of the workout
// category, the challenges' calls ("CHAL") and the day numbers ("DATE").
#include "Core/x/xDate.h"
#include "Core/x/xGroup.h"
#include "Core/x/xString.h"
#include "Engine/IO/FriendList/FriendListModule.h"
#include "Engine/Scaleform/ViewNode.h"
#include "Engine/TRC/Wii/SaveLoadWii.h"
#include "Engine/UI/Strings.h"
#include "Game/App/zGlobals.h"
#include "Game/JORV/ExerciseProgramManager.h"
#include "Game/JORV/PlayerDatabases.h"
#include "Game/JORV/zExercise.h"
#include "Game/JORV/zScaleformKWOB.h"
#include "Game/JORV/zScaleformWorkoutCalls.h"
#include "Game/JORV/zWorkoutHooks.h"
#include "Game/Scene/zSaveLoad.h"
#include "Game/Scene/zScene.h"
#include "Game/UI/zScaleform.h"
#include "Game/UI/zScaleformCalls.h"
#include "Platform/GFx/GFxPlayer.h"
#include "Platform/GFx/GFxValue.h"

#include <cmath>
#include <cstdio>
#include <cstring>
#include <iterator>
#include <vector>

using namespace zScaleformCalls;
using namespace zScaleformWorkoutCalls;

namespace {

using Int16 = MainColumn<DB::DT_Int16>;
using Int32 = MainColumn<DB::DT_Int32>;
using Int64 = MainColumn<DB::DT_Int64>;
using UInt64 = MainColumn<DB::DT_UInt64>;
using Float = MainColumn<DB::DT_Float>;
using Date = MainColumn<DB::DT_Date>;
using Name = MainColumn<DB::DT_CharString32>;

constexpr int kAccStatisticsPage = 26;
// Threshold below which ReadRow takes a body weight as not entered; a stored 0 falls under it and
// ends the weight series.
constexpr float kStatNoWeight = 0.00001f;

// --- The player database -------------------------------------------------------------------------

DB::Table* StatTable(const char* name) {
  DB::Database* db = PlayerDatabases::Main();
  // No open database and an unknown table name both come back as null, so callers need a single
  // check.
  return db ? db->FindTable(name) : nullptr;
}

// A table whose last row can be read: an empty one gets a default row.
DB::Table* TableWithLastRow(const char* name) {
  DB::Table* t = StatTable(name);
  // Reading can therefore write: an empty table grows by one row here. The push has to sit between
  // Unlock and Lock, and the count is tested again below because the push may not have added a
  // row.
  if (t && t->GetEntriesNum() == 0) {
    t->Unlock();
    t->PushEntry();
    t->Lock();
  }
  return t && t->GetEntriesNum() ? t : nullptr;
}

// Newest value of a column. A missing table, row or column gives a value-initialised result, 0 for
// the numeric columns, so callers can't tell "not there" from a stored 0.
template <class C>
typename C::FieldType LastOf(const char* table, const char* column) {
  const DB::Table* t = TableWithLastRow(table);
  const auto* v = t ? t->GetFieldOfLast<C>(column) : nullptr;
  return v ? *v : typename C::FieldType{};
}

// The sum of an integer column over "WorkoutDataTable" divided by the
// sessions played, rounded to nearest; 0 without a session.
int Average(const char* column) {
  const int sum = ExerciseProgramManager::GetDataFromWorkoutTable(column, 0);
  const DB::Table* user = StatTable("UserTable");
  if (!user || user->GetEntriesNum() == 0) return 0;
  const s16* played = user->GetFieldOfLast<Int16>("sessions_played");
  if (!played || *played <= 0) return 0;
  // Adding half the divisor first turns the truncating integer division into rounding: a sum of 10
  // over 4 sessions is (10 + 2) / 4 = 3, where 10 / 4 alone would give 2.
  return (sum + *played / 2) / *played;
}

// Looks up a text by key; GetPlayerName passes the key as its own fallback, so a missing text
// shows up on screen as its key.
const char* Localised(const char* key, const char* fallback) {
  unsigned len = 0;
  const char* t = VQStrings::FindString(key, &len);
  return t ? t : fallback;
}

// --- "STAT" ---------------------------------------------------------------------------------------

void GetPlayerName(Call& c) {
  // Without a numeric argument the question is about the player who controls the menus.
  const int port = c.IsNumber(0) ? c.Int(0) : globals.playerUI;
  // Only port 0 has a player of its own; any other is a guest.
  if (port == 0 && !globals.playerForceGuest[0] && globals.autoSaveSlot[0] != 0) {
    // Room for 32 characters and the terminator. The buffer dies with this function, so check who
    // keeps the pointer before replacing SetMovieString with SetString.
    char name[33] = {};
    const DB::Table* t = TableWithLastRow("UserTable");
    if (const auto* stored = t ? t->GetFieldOfLast<Name>("player_name") : nullptr)
      std::snprintf(name, sizeof name, "%s", *stored);
    // An empty stored name falls through to the guest label.
    if (name[0]) return c.SetMovieString(name);
  }
  c.SetString(Localised("MNU_GUEST", "MNU_GUEST"));
}

// A missing user table reads as 0, which is not kMale, so the answer is then false.
void IsGenderMale(Call& c) {
  constexpr s32 kMale = 2;
  c.SetBool(LastOf<Int32>("UserTable", "gender_id_fk") == kMale);
}

// A name is refused when another save slot's header already holds it. Names are compared by hash,
// not character by character, and slots without a header are passed over.
void IsNameValid(Call& c) {
  const u32 hash = xStrHash(c.String(0));
  for (int slot = TRC::SaveLoad::kFirstSlot; slot <= TRC::SaveLoad::kLastSlot; ++slot) {
    // The player's own slot is left out, otherwise keeping the current name would count as a
    // duplicate.
    if (static_cast<u32>(slot) == globals.autoSaveSlot[0]) continue;
    const TRC::SaveDataHeader* h = zSaveFacade().GetSaveDesc(slot, 0);
    if (!h) continue;
    // The header's name may fill its field without a terminator, so it is copied into a zeroed
    // buffer one byte longer before hashing.
    char name[sizeof h->playerName + 1] = {};
    std::memcpy(name, h->playerName, sizeof h->playerName);
    if (xStrHash(name) == hash) return c.SetBool(false);
  }
  c.SetBool(true);
}

void Zero(Call& c) { c.SetNumber(0); }
// Leaves the call's result untouched, unlike Zero, which answers with the number 0.
void NoValue(Call&) {}

// Reads the last row alone, the newest workout; the sum over the table is GetTotalCaloriesBurned.
void GetWorkoutCalories(Call& c) { c.SetNumber(LastOf<Int32>("WorkoutDataTable", "total_calories_burned")); }
void GetAge(Call& c) { c.SetNumber(LastOf<Int16>("UserTable", "age")); }
void GetHeight(Call& c) { c.SetNumber(LastOf<Float>("UserDataTable", "height")); }
void GetWeight(Call& c) { c.SetNumber(LastOf<Float>("UserDataTable", "weight")); }

// The movie names the column itself; an argument that isn't a string leaves the result unset.
void GetTotalWorkoutData(Call& c) {
  if (c.IsString(0)) c.SetNumber(ExerciseProgramManager::GetDataFromWorkoutTable(c.String(0), 0));
}
void GetAverageWorkoutData(Call& c) {
  if (c.IsString(0)) c.SetNumber(Average(c.String(0)));
}
void GetTotalCaloriesBurned(Call& c) {
  c.SetNumber(ExerciseProgramManager::GetDataFromWorkoutTable("total_calories_burned", 0));
}
void GetAverageCaloriesBurned(Call& c) { c.SetNumber(Average("total_calories_burned")); }

// Counts rows with calories above 0, not distinct dates, so two such rows of one date count as
// two. StatTable is enough here because an empty table simply gives 0.
void GetWorkoutDays(Call& c) {
  int days = 0;
  if (const DB::Table* t = StatTable("WorkoutDataTable"))
    for (unsigned i = 0; i < t->GetEntriesNum(); ++i) {
      const s32* kcal = t->GetField<Int32>("total_calories_burned", i);
      if (kcal && *kcal > 0) ++days;
    }
  c.SetNumber(days);
}

// Highest recorded weight minus the newest one. Weights of 82, 85 and 80 give 85 - 80 = 5. The
// newest row takes part in the maximum, so a gain gives 0, not a negative number.
void GetWeightLoss(Call& c) {
  const DB::Table* t = TableWithLastRow("UserDataTable");
  if (!t) return c.SetNumber(0);
  float most = 0.0f;
  for (unsigned i = 0; i < t->GetEntriesNum(); ++i) {
    const float* w = t->GetField<Float>("weight", i);
    if (w && *w > most) most = *w;
  }
  const float* last = t->GetFieldOfLast<Float>("weight");
  c.SetNumber(most - (last ? *last : 0.0f));
}

// Mode 1 answers with the heaviest weight in the exercise list, mode 2 with the average; another
// mode, or a missing list, leaves the result unset.
void GetExerciseWeight(Call& c) {
  const int mode = c.Int(0);
  auto* g = dynamic_cast<xGroup*>(zSceneFindObject("AllExerciseList_reference"));
  if (!g || (mode != 1 && mode != 2)) return;
  double most = 0.0, sum = 0.0;
  int count = 0;
  for (u32 i = 0; i < g->GetNumItems(); ++i) {
    const auto* e = dynamic_cast<const zExercise*>(g->GetItem(i));
    // Written as a negated comparison so that a NaN weight is dropped along with zero and negative
    // ones.
    if (!e || !e->HasWeight() || !(e->GetWeight() > 0.0f)) continue;
    const double w = e->GetWeight();
    most = w > most ? w : most;
    sum += w;
    ++count;
  }
  if (mode == 1) return c.SetNumber(most);
  // Cuts the average to two decimals without rounding up: 5, 5 and 7 sum to 17, 1700 / 3 is
  // 566.67, and the result is 5.66. Without weighted exercises the count is 0 and the division is
  // avoided.
  c.SetNumber(count ? std::floor(sum * 100.0 / count) / 100.0 : 0.0);
}

// Records the page number as progress on entry kAccStatisticsPage; the movie gets 0 back whatever
// happens.
void ViewPageNumber(Call& c) {
  zWorkout().SetProgressCount(kAccStatisticsPage, c.Int(0), false, 0);
  c.SetNumber(0);
}

// --- The graph series ----------------------------------------------------------------------------

// The value of a series' row; false when the table lacks the column or
// (for "resistance_weight") the row is another exercise's.
enum class RowValue { Value, Skip, Missing, EndOfWeights };

// The column name picks the type to read: the two weight columns are floats, others are taken as
// Int32. Series relies on the difference between Skip, which moves on to an older row, and Missing
// or EndOfWeights, which stop the reading.
RowValue ReadRow(const DB::Table* t, const char* column, unsigned row, double* out) {
  if (std::strcmp(column, "weight") == 0) {
    const float* w = t->GetField<Float>(column, row);
    if (!w) return RowValue::Missing;
    if (*w < kStatNoWeight) return RowValue::EndOfWeights;
    *out = *w;
    return RowValue::Value;
  }
  if (std::strcmp(column, "resistance_weight") == 0) {
    const float* w = t->GetField<Float>(column, row);
    // The id is asked for under three integer types, and one that answers is enough; with none the
    // row counts as Missing.
    const u64* id64 = t->GetField<UInt64>("exercise_id_pfk", row);
    const s64* ids64 = t->GetField<Int64>("exercise_id_pfk", row);
    const s32* id32 = t->GetField<Int32>("exercise_id_pfk", row);
    if (!w || (!id64 && !ids64 && !id32)) return RowValue::Missing;
    // Rows with a nonzero exercise id are passed over, so the series is built from the rows whose
    // id is 0.
    if ((id64 && *id64) || (ids64 && *ids64) || (id32 && *id32)) return RowValue::Skip;
    *out = *w;
    return RowValue::Value;
  }
  const s32* v = t->GetField<Int32>(column, row);
  if (!v) return RowValue::Missing;
  *out = *v;
  return RowValue::Value;
}

// One value per day, today first, -1 for a day without data; the rows are
// taken newest first, at most one per day.
std::vector<double> Series(const char* column, int days) {
  std::vector<double> values(static_cast<std::size_t>(days), -1.0);
  const bool weight = std::strcmp(column, "weight") == 0;
  const DB::Table* t = TableWithLastRow(weight ? "UserDataTable" : "WorkoutDataTable");
  if (!t) return values;
  const char* dateColumn = weight ? "user_data_date_pk" : "workout_data_date_pk";
  xDateCompact today;
  GetToday(&today);
  // Starts at the last row and walks back, which relies on rows being stored in date order.
  int row = static_cast<int>(t->GetEntriesNum()) - 1;
  for (int i = 0; i < days; ++i) {
    const int cursor = today.ldn - i;
    while (row >= 0) {
      double value = 0.0;
      const RowValue read = ReadRow(t, column, static_cast<unsigned>(row), &value);
      const auto* date = t->GetField<Date>(dateColumn, static_cast<unsigned>(row));
      if (read == RowValue::Missing || read == RowValue::EndOfWeights || !date) {
        // Nothing more to read: the remaining days keep -1.
        i = days;
        break;
      }
      if (read == RowValue::Skip) {
        --row;
        continue;
      }
      // With 7 days, a row 6 days old still fits and one 7 days old does not. The row index stays
      // put, so the remaining days stop here too and keep -1.
      if (today.ldn - date->ldn > days - 1) break;
      // For today = 1000 and rows dated 995, 998, 998, the last row fills values[2]. At day 997
      // the other 998 row is too new and is stepped over, then 995 waits until i = 5 and fills
      // values[5].
      if (date->ldn == cursor) {
        values[static_cast<std::size_t>(i)] = value;
        --row;
        break;
      }
      // The row is older than this day: the day stays -1 and the row is kept for a later pass.
      if (date->ldn < cursor) break;
      --row;
    }
  }
  bool any = false;
  for (double v : values) any |= v > 0.0;
  // A series holding nothing above 0 is turned into "no data" throughout, so recorded zeros alone
  // don't draw a flat line at 0.
  if (!any) values.assign(values.size(), -1.0);
  return values;
}

void GraphData(Call& c, int days) {
  const std::vector<double> values = Series(c.String(0), days);
  // The array has to be created by the calling movie, so without a result slot or a live movie
  // there is nothing to fill.
  if (!c.result || !c.view || !c.view->pMovieUpd) return;
  c.view->pMovieUpd->CreateArray(c.result);
  c.result->SetArraySize(static_cast<unsigned>(values.size()));
  for (std::size_t i = 0; i < values.size(); ++i) c.result->SetElement(static_cast<unsigned>(i), GFxValue(values[i]));
}

// --- "CHAL" ---------------------------------------------------------------------------------------

// The incoming challenge the player is answering; null when the active
// number is outside the incoming challenges.
const zChallenge* ActiveIncoming() {
  zChallengeListHooks& list = zChallengeListAccess();
  const int i = list.ActiveChallenge();
  return i >= 0 && i < list.Count(zChallengeListHooks::Incoming) ? list.At(zChallengeListHooks::Incoming, i) : nullptr;
}

void SendChallenge(Call& c) {
  // This call with null comes before the checks; when one of them returns early, it is the only
  // one made.
  zScaleformKWOBNS::SendChallenge(c.self, nullptr);
  zChallenge out{};
  unsigned long long me = 0, friendId = 0;
  if (!IO::friendListMod.GetMyFriendID(&me)) return;
  // The sign is tested before the cast, since a negative index would become a huge unsigned one.
  if (c.Int(0) < 0 || !IO::friendListMod.GetID(static_cast<unsigned>(c.Int(0)), &friendId)) return;
  out.senderId = me;
  out.recipientId = friendId;
  // The type was stored by StoreChallengeType when the session was launched.
  out.type = zChallengeListAccess().CurChallengeType();
  out.completed = 0;
  xDateCompact today;
  GetToday(&today);
  // A day number, the same unit the "DATE" calls use, not a clock time.
  out.timestamp = static_cast<u32>(today.ldn);
  out.senderReps = GetEPM()->customSession.GetSessionScore();
  out.recipientReps = 0;
  zScaleformKWOBNS::SendChallenge(c.self, &out);
}

void GetActiveChallenge(Call& c) { c.SetNumber(zChallengeListAccess().ActiveChallenge()); }

void GetActiveChallengeType(Call& c) {
  const zChallenge* ch = ActiveIncoming();
  auto* g = dynamic_cast<xGroup*>(zSceneFindObject(kChallengeSessionGroup));
  if (!ch || !g) return;
  const u32 type = ch->type;
  // Types count from 1 and group members from 0, so type 1 stands for member 0. A type without a
  // member leaves the result unset.
  if (type >= 1 && type - 1 < g->GetNumItems()) c.SetNumber(type);
}

void IsTireFlip(Call& c) { c.SetBool(c.Number(0) == kTireFlip); }
void IsSpeedBag(Call& c) { c.SetBool(c.Number(0) == kSpeedBag); }
template <zChallengeListHooks::Kind K>
void CountOf(Call& c) {
  c.SetNumber(zChallengeListAccess().Count(K));
}

// --- "DATE" ---------------------------------------------------------------------------------------

void GetLDN(Call& c) {
  xDateCompact today;
  GetToday(&today);
  c.SetNumber(today.ldn);
}
// Turns the day number in argument 0 into a calendar date; the three calls below each convert it
// anew and pick one field.
xDate DateOf(const Call& c) {
  xDateCompact d;
  d.ldn = c.Int(0);
  xDate out;
  d.GetDate(&out);
  return out;
}
void GetDayByLDN(Call& c) { c.SetNumber(DateOf(c).day); }
void GetMonthByLDN(Call& c) { c.SetNumber(DateOf(c).month); }
void GetYearByLDN(Call& c) { c.SetNumber(DateOf(c).year); }

// --- The tables ----------------------------------------------------------------------------------

using CallMethod = Method<CallFn>;

// The strings are the names registered for the movies: a handler may be renamed freely, a string
// may not. Zero and NoValue keep a name callable without data behind it.
const CallMethod kStatCalls[] = {
    {"GetPlayerName", &GetPlayerName},
    {"IsGenderMale", &IsGenderMale},
    {"IsNameValid", &IsNameValid},
    {"GetCaloricIntake", &Zero},
    {"GetOutsideCalories", &Zero},
    {"GetWorkoutCalories", &GetWorkoutCalories},
    {"GetAge", &GetAge},
    {"GetHeight", &GetHeight},
    {"GetWeight", &GetWeight},
    {"GetRestingHeartRate", &NoValue},
    {"GetActiveHeartRate", &NoValue},
    {"GetSitups", &NoValue},
    {"GetJumpingJacks", &NoValue},
    {"GetPushups", &NoValue},
    {"GetFitnessLevel", &NoValue},
    {"GetTotalWorkoutData", &GetTotalWorkoutData},
    {"GetAverageWorkoutData", &GetAverageWorkoutData},
    {"GetWorkoutDays", &GetWorkoutDays},
    {"GetWeightLoss", &GetWeightLoss},
    {"GetExerciseWeight", &GetExerciseWeight},
    {"GetTotalCaloriesBurned", &GetTotalCaloriesBurned},
    {"GetAverageCaloriesBurned", &GetAverageCaloriesBurned},
    {"ViewPageNumber", &ViewPageNumber},
};

const CallMethod kChallengeCalls[] = {
    {"SendChallenge", &SendChallenge},
    {"GetActiveChallenge", &GetActiveChallenge},
    {"GetActiveChallengeType", &GetActiveChallengeType},
    {"IsTireFlip", &IsTireFlip},
    {"IsSpeedBag", &IsSpeedBag},
    {"GetNumIncomingChallenges", &CountOf<zChallengeListHooks::Incoming>},
    {"GetNumOutstandingChallenges", &CountOf<zChallengeListHooks::Outstanding>},
    {"GetNumCompletedChallenges", &CountOf<zChallengeListHooks::Completed>},
};

const CallMethod kDate[] = {
    {"GetLDN", &GetLDN},
    {"GetDayByLDN", &GetDayByLDN},
    {"GetMonthByLDN", &GetMonthByLDN},
    {"GetYearByLDN", &GetYearByLDN},
};

}  // namespace

namespace zScaleformWorkoutCalls {

// The three ranges differ in length alone: 7 days, 84 days (12 weeks) and 365 days, all with one
// value per day and no grouping by week or month. They are listed in the "KWOB" table.
void DailyGraphData(Call& c) { GraphData(c, 7); }
void WeeklyGraphData(Call& c) { GraphData(c, 84); }
void MonthlyGraphData(Call& c) { GraphData(c, 365); }

// Called from zScaleformWorkoutCallsRegister, so the three categories here need no registration of
// their own.
void RegisterStatCalls() {
  Calls().Add(Pack("STAT"), kStatCalls, std::size(kStatCalls));
  Calls().Add(Pack("CHAL"), kChallengeCalls, std::size(kChallengeCalls));
  Calls().Add(Pack("DATE"), kDate, std::size(kDate));
}

}  // namespace zScaleformWorkoutCalls
