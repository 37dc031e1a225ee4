/*
 * Answers the functions that Scaleform movies call by name. The tables near the end pair each name
 * with a handler, and zScaleformKWOBRegister adds them under four-letter categories. A command
 * gets the calling movie and one text argument; it acts on the programme manager, the player
 * tables or the scene, or fills a Reply, a flat array that is sent to a variable of the movie
 * together with the function to run. Calls hand one value back through Call instead. Challenge
 * commands finish later: the asking movie is kept in gCheckOwner, gRefreshOwner or gSend, and the
 * zScaleformKWOBNS functions answer it.
 */
#include "Game/JORV/zScaleformKWOB.h"
#include "Game/JORV/zScaleformWorkoutCalls.h"

#include "Core/x/xDate.h"
#include "Game/App/zServiceSlot.h"
#include "Core/x/xEvent.h"
#include "Core/x/xGroup.h"
#include "Engine/IO/FriendList/FriendListModule.h"
#include "Engine/IO/FriendList/FriendMessageModule.h"
#include "Engine/Scaleform/SFWrap.h"
#include "Engine/TRC/Wii/SaveLoadWii.h"
#include "Engine/UI/Strings.h"
#include "Game/App/zGlobals.h"
#include "Game/JORV/ExerciseProgramManager.h"
#include "Game/JORV/PlayerDatabases.h"
#include "Game/JORV/zAccomplishment.h"
#include "Game/JORV/zDLCGroups.h"
#include "Game/JORV/zExercise.h"
#include "Game/JORV/zExerciseProgram.h"
#include "Game/JORV/zExerciseSession.h"
#include "Game/JORV/zHudJORV.h"
#include "Game/JORV/zMATSItem.h"
#include "Game/Player/zPlayerCustom.h"
#include "Game/JORV/zWorkoutHooks.h"
#include "Game/Scene/zSaveLoad.h"
#include "Game/Scene/zScene.h"
#include "Game/Scene/zSceneSave.h"
#include "Game/Sound/zSoundModule.h"
#include "Game/UI/zScaleform.h"
#include "Game/UI/zHudBase.h"
#include "Game/UI/zScaleformCalls.h"
#include "Game/UI/zUIMgr.h"
#include "Game/UI/zUIServices.h"
#include "Platform/GFx/GFxValue.h"
#include "Platform/OS/OS.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <iterator>
#include <vector>

using namespace zScaleformCalls;

namespace {

using Int16 = MainColumn<DB::DT_Int16>;
using Int32 = MainColumn<DB::DT_Int32>;
using Int64 = MainColumn<DB::DT_Int64>;
using Float = MainColumn<DB::DT_Float>;

// These values are matched by number at the receiving objects, so they must stay as they are.
constexpr u32 kEventHudRetry = 0x3157568C;
constexpr u32 kEventHudSkip = 0xF1368E47;
constexpr u32 kEventAnimOverlayStop = 0xE63121C9;
constexpr u32 kKWOBPlay = 0x0ACC48B8;
constexpr u32 kEventUnlockReward = 0xD8DEAA7F;
// Compared with baseType in ExerciseSkip to pick out the characters among the scene's objects.
constexpr u32 kNPCGenericType = 287;
constexpr u64 kSigninCursorObject = 0x000000C6000006F0ull;
constexpr u64 kChallengeSessionGroup = 0x000002030000004Bull;
// Two separate numberings: 24 is an event handed to AwardAccomplishmentEvent, while 25 is the slot
// of the accomplishment whose progress SetWeight writes.
constexpr int kAccSetWeightEvent = 24;
constexpr int kAccWeightDays = 25;

// Text without a leading number gives 0, so an empty argument acts like "0" in the commands that
// use this.
int Num(const char* arg) { return std::atoi(arg); }
// Uids travel as hexadecimal text, with or without 0x: "1F" and "0x1f" both give 31. Text without
// hex digits gives 0.
u64 UidArg(const char* arg) { return std::strtoull(arg, nullptr, 16); }

// --- "STAT": the profile in player 0's "Main" ------------------------------------------------------

DB::Table* ProfileTable(const char* name) {
  // A missing database and a missing table both end as null with the same report, so callers need
  // only one test.
  DB::Database* db = PlayerDatabases::Main();
  DB::Table* t = db ? db->FindTable(name) : nullptr;
  if (!t) OSReport("Movie calls: the player database has no \"%s\"; the profile is not written\n", name);
  return t;
}

// Unlocks the table, gives an empty one its first row, lets write fill the
// last row, clears its "received_timestamp" and locks again.
template <class Fn>
void WriteProfile(const char* table, Fn&& write) {
  DB::Table* t = ProfileTable(table);
  if (!t) return;
  t->Unlock();
  // The row must exist before last is computed: with no entries the unsigned subtraction would
  // wrap around. An empty table becomes one row, and last is then 0.
  if (t->GetEntriesNum() == 0) t->PushEntry();
  const unsigned last = t->GetEntriesNum() - 1;
  write(t, last);
  t->SetField<Int64>("received_timestamp", last, 0);
  if (!t->Lock()) OSReport("Movie calls: \"%s\" did not lock after the profile write\n", table);
}

void SetName(zScaleform*, const char* arg) {
  WriteProfile("UserTable", [&](DB::Table* t, unsigned row) {
    MainColumn<DB::DT_CharString32>::FieldType name = {};
    // The buffer starts zeroed and the copy stops one byte short of its end, so an overlong name
    // is cut but still terminated.
    std::strncpy(name, arg, sizeof name - 1);
    t->SetField<MainColumn<DB::DT_CharString32>>("player_name", row, name);
    t->SetEntryFlag(row, 1, true);
  });
  // Naming the player also detaches the programme: both ids become 0 and the pointer null. This
  // happens even when the table was not found, since WriteProfile then simply returns.
  ExerciseProgramManager* epm = GetEPM();
  epm->previousProgramID = epm->currentProgramID = 0;
  epm->currentProgram = nullptr;
}

void SetGender(s32 id) {
  WriteProfile("UserTable", [&](DB::Table* t, unsigned row) { t->SetField<Int32>("gender_id_fk", row, id); });
}
void SetGenderMale(zScaleform*, const char*) { SetGender(2); }
void SetGenderFemale(zScaleform*, const char*) { SetGender(1); }
void SetAge(zScaleform*, const char* arg) {
  WriteProfile("UserTable", [&](DB::Table* t, unsigned row) { t->SetField<Int16>("age", row, static_cast<s16>(Num(arg))); });
}

void SetWeight(zScaleform*, const char* arg) {
  // The text is taken as pounds and stored without conversion.
  const float pounds = static_cast<float>(std::atof(arg));
  WriteProfile("UserDataTable", [&](DB::Table* t, unsigned row) {
    t->SetField<Float>("weight", row, pounds);
    // The mark belongs to the row, so entering the weight twice while the same row is last still
    // counts as one day below.
    t->SetField<Int16>("is_set_weight_today", row, 1);
  });
  zWorkout().AwardAccomplishmentEvent(kAccSetWeightEvent);
  // WriteProfile does not hand its table back, so it is looked up again for the count.
  const DB::Table* t = ProfileTable("UserDataTable");
  if (!t) return;
  // Counting stops at the progress the accomplishment requires.
  const zAccomplishment* acc = zAccomplishment::GetAccomplishment(kAccWeightDays);
  // Without the accomplishment there is no limit and the whole table is counted.
  const int required = acc ? acc->GetProgressRequired() : 0x7FFFFFFF;
  // The days are recounted from the rows instead of adding one to the old progress. Rows marked 1,
  // 0, 1 give 2 days; if 1 day were required, the loop would stop after the first row.
  int days = 0;
  for (unsigned i = 0; i < t->GetEntriesNum() && days < required; ++i) {
    const s16* set = t->GetField<Int16>("is_set_weight_today", i);
    if (set && *set) ++days;
  }
  zWorkout().SetProgressCount(kAccWeightDays, days, false, 0);
}

void SetHeight(zScaleform*, const char* arg) {
  const float height = static_cast<float>(std::atof(arg));
  WriteProfile("UserDataTable", [&](DB::Table* t, unsigned row) { t->SetField<Float>("height", row, height); });
}

void DeleteWeight(zScaleform*, const char*) {
  DB::Table* t = ProfileTable("UserDataTable");
  if (!t) return;
  t->Unlock();
  // Unlike the setters, which write the last row, this clears the weight in every row. The
  // is_set_weight_today marks stay, so those days still count the next time SetWeight runs.
  for (unsigned i = 0; i < t->GetEntriesNum(); ++i) t->SetField<Float>("weight", i, 0.0f);
  if (!t->Lock()) OSReport("Movie calls: \"UserDataTable\" did not lock after the weights were cleared\n");
}

// Stands in the tables for names that are accepted but have no effect, so that a movie calling
// them still finds a handler.
void NoEffect(zScaleform*, const char*) {}

// --- Scene objects and their texts -----------------------------------------------------------------

xGroup* Group(const char* name) { return dynamic_cast<xGroup*>(zSceneFindObject(name)); }
// The current programme of programme record 0.
zExerciseProgram* Program() { return dynamic_cast<zExerciseProgram*>(GetEPM()->GetProgram(0)); }

// Null, or an object of another type, gives null, so callers can pass the result of a scene lookup
// straight in.
zExerciseSession* SessionOf(xBase* o) { return dynamic_cast<zExerciseSession*>(o); }
zExercise* ExerciseOf(xBase* o) { return dynamic_cast<zExercise*>(o); }

// Works for sessions and exercises alike, so the list senders need not know which they hold.
// Anything else, null included, gives an empty text.
const char* DisplayName(xBase* o) {
  if (zExerciseSession* s = SessionOf(o)) return s->GetDisplayName();
  if (zExercise* e = ExerciseOf(o)) return e->asset->DisplayName.Get();
  return "";
}
// "0" is the icon id sent for an object that is neither a session nor an exercise.
const char* IconID(xBase* o) {
  if (zExerciseSession* s = SessionOf(o)) return s->mIconID;
  if (zExercise* e = ExerciseOf(o)) return e->mIconID;
  return "0";
}
// Only exercises have a small icon; a session falls through to its ordinary one.
const char* SmallIconID(xBase* o) {
  if (zExercise* e = ExerciseOf(o)) return e->mSmIconID;
  return IconID(o);
}

// An exercise that is not in the scene adds 0, so a session's total time still comes out when one
// of its uids cannot be resolved.
float TimeLimitOf(u64 exercise) {
  zExercise* e = ExerciseOf(zSceneFindObject(exercise));
  return e ? e->GetTimeLimit(0) : 0.0f;
}

// --- "KWOB" -------------------------------------------------------------------------------------------

void PortalWhenReady(zScaleform* self, zExerciseSession* s) {
  // When two inputs are needed, the movie is told to open its controller selection and the portal
  // is not started here. Otherwise the manager moves on to the next session at once.
  ExerciseProgramManager* epm = GetEPM();
  if (epm->NeedsTwoInputs())
    InvokeMovie(self, "_root.mainMenu.RunScaleform", "ControllerSelect");
  else
    epm->PortalToNextSession();
  (void)s;
}

// The order matters: the session is prepared, filled with its exercises and readied for the portal
// before the manager starts it. The session type and quickPlayType are also set before
// SessionStart, and the portal comes last because it leads into the session just started.
void StartPremade(zScaleform* self, zExerciseSession* s) {
  s->PremadeSessionPrepare(0);
  s->PremadeSessionAddExercises(0, false);
  s->PremadeSessionPrepareForPortal();
  ExerciseProgramManager* epm = GetEPM();
  epm->SetSessionType(eSessionType_Premade);
  epm->quickPlayType = -1;
  epm->SessionStart(false);
  PortalWhenReady(self, s);
}

void LaunchSession(zScaleform*, const char*) {
  globals.playerUI = 0;
  ExerciseProgramManager* epm = GetEPM();
  // The custom session is made ready before SessionStart. Unlike StartPremade, this path goes to
  // the portal without asking whether two inputs are needed.
  epm->customSession.PrepareForPortal();
  epm->SessionStart(false);
  epm->PortalToNextSession();
}

void LaunchQuickplay(zScaleform* self, const char* arg) {
  GlobalGetSoundModule().SoundCategorySetMute("master", true);
  zExerciseSession* s = SessionOf(zSceneFindObject(UidArg(arg)));
  if (!s) return;
  // The movie is optional: with no group, an empty group or a null item nothing is played, and the
  // session starts all the same.
  if (s->asset->MovieGroup)
    if (auto* g = dynamic_cast<xGroup*>(zSceneFindObject(static_cast<u64>(s->asset->MovieGroup))))
      if (xBase* item = g->GetNumItems() ? g->GetRandomItem() : nullptr) zEntEvent(item, kKWOBPlay);
  StartPremade(self, s);
}

void SetPremadeSession(zScaleform* self, const char* arg) {
  if (zExerciseSession* s = SessionOf(zSceneFindObject(UidArg(arg)))) StartPremade(self, s);
}

void SetSessionType(zScaleform*, const char* arg) {
  // Only "Premade" has an effect; any other text leaves the session type and quickPlayType
  // untouched.
  if (std::strcmp(arg, "Premade") != 0) return;
  GetEPM()->SetSessionType(eSessionType_Premade);
  GetEPM()->quickPlayType = -1;
}

void SetTimeToNextScreen(zScaleform*, const char* arg) {
  if (zHudJORV* hud = zHudJORV::Get()) hud->timeToNextScreen = Num(arg);
}

void ProfileSignin(zScaleform*, const char*) {
  globals.autoSavePlayerPort[0] = 0;
  // The cursor movie is looked up by uid each time, and nothing is invoked when the scene does not
  // hold it.
  if (auto* m = dynamic_cast<zScaleform*>(zSceneFindObject(kSigninCursorObject))) InvokeMovie(m, "_root.UpdateCursorLR");
}

void ProfileSignout(zScaleform*, const char*) {
  // The save comes first, while the slot and user fields of player 0 still describe the person
  // signing out; they are cleared further down.
  zSaveFacade().ForceNextSave();
  zSceneSaveGameIfPossible();
  zSoundModule& sound = GlobalGetSoundModule();
  sound.ResetMasterVolumeSFX();
  sound.ResetMasterVolumeMusic();
  sound.ResetMasterVolumeDialog();
  sound.ResetMasterVolumeCine();
  // The volumes have been reset by now whoever is in charge of the menu. The identity fields
  // belong to player 0 and are cleared only when that player has the UI.
  if (globals.playerUI != 0) return;
  globals.playerKinectEnrollment[0] = globals.playerKinectUser[0] = globals.playerKinectPrevUser[0] = -1;
  globals.autoSaveSlot[0] = 0;
  globals.playerForceGuest[0] = false;
}

void SetMaskFrame(zScaleform*, const char* arg) { GetEPM()->ShowPlayerMaskAt(arg); }
void EnablePause(zScaleform*, const char* arg) { zUIMgrEnablePause(Num(arg) != 0); }
// The argument is inverted, since the manager stores a skip flag: "1" gives false and "0" gives
// true.
void EnableBalanceBoard(zScaleform*, const char* arg) { GetEPM()->balanceBoardSkip = Num(arg) == 0; }
void DisplayPeripheral(zScaleform*, const char*) { GetEPM()->DisplayPeripheral(); }
void DisplayResistanceWeight(zScaleform*, const char*) { GetEPM()->DisplayResistanceWeightScreen(); }

void ExerciseRetry(zScaleform*, const char* arg) {
  zUIMgrEnablePause(false);
  // A nonzero argument leaves the retry to the HUD through an event; with 0 the manager retries
  // directly. ExerciseSkip splits in the same way.
  if (Num(arg) != 0)
    Hud::SendEvent(kEventHudRetry);
  else
    GetEPM()->RetryCurrentExercise();
}

void ExerciseSkip(zScaleform*, const char* arg) {
  ExerciseProgramManager* epm = GetEPM();
  // Refusing before zUIMgrEnablePause leaves the pause state as it was when skipping is not
  // allowed.
  if (!epm->CanSkip()) return;
  zUIMgrEnablePause(false);
  if (Num(arg) != 0)
    Hud::SendEvent(kEventHudSkip);
  else
    epm->SkipCurrentExercise();
  if (!globals.sceneCur) return;
  // Whichever way the skip went, the characters in the scene get an overlay stop with parameter 1.
  // Without a current scene there is nobody to tell.
  Vuva::EventAny p(4);
  p.SetS32(0, 1);
  globals.sceneCur->ForEachObject([&](xBase* o) {
    if (o->baseType == kNPCGenericType) zEntEvent(nullptr, 0, o, kEventAnimOverlayStop, &p, FE_YES);
  });
}

void SuccessContinue(zScaleform*, const char*) { GetEPM()->SuccessContinue(); }
void WorkoutDone(zScaleform*, const char*) { GetEPM()->WorkoutDone(); }
void SetMenuStartScreen(zScaleform*, const char* arg) { zScaleformNS::sMenuStartScreen = Num(arg); }
void SetPlayerUI(zScaleform*, const char* arg) { globals.playerUI = Num(arg); }
void NeedsStartToContinue(zScaleform*, const char* arg) {
  // An empty argument keeps the current player here, whereas SetPlayerUI would turn it into player
  // 0.
  if (arg[0]) globals.playerUI = Num(arg);
}
void ClearWorkout(zScaleform*, const char*) { GetEPM()->ProgramFinish(true); }

// Three values per item of a group: uid text, icon id, display name.
void SendItems(zScaleform* self, xGroup* g, const char* array, const char* function) {
  const u32 n = g->GetNumItems();
  Reply r(3 * n);
  for (u32 i = 0; i < n; ++i) {
    xBase* item = g->GetItem(i);
    // A null item leaves its three values unset and the positions do not close up: item 2 is at 6
    // to 8 whether or not item 1 exists.
    if (!item) continue;
    r.Uid(3 * i, item->id);
    r.Text(3 * i + 1, IconID(item));
    r.Text(3 * i + 2, DisplayName(item));
  }
  r.Send(self, array, function);
}

void GetQuickplayList(zScaleform* self, const char*) {
  if (xGroup* g = Group("Quickplay_Session_Group_ref"))
    SendItems(self, g, "_root.mainMenu.quickplayData", "_root.mainMenu.SetupQuickplayButton");
}

// The first sub-group (searched depth first) that holds the uid.
xGroup* GroupHolding(xGroup* g, u64 uid, int depth = 0) {
  // The depth limit ends the walk when groups contain each other. The starting group is depth 0,
  // and groups down to depth 8 are still searched.
  if (depth > 8) return nullptr;
  for (u32 i = 0; i < g->GetNumItems(); ++i) {
    xBase* item = g->GetItem(i);
    // A match directly in the starting group is passed over, because the caller wants the
    // sub-group of alternatives and not the master list.
    if (item && item->id == uid && depth > 0) return g;
    if (auto* sub = dynamic_cast<xGroup*>(item))
      if (xGroup* found = GroupHolding(sub, uid, depth + 1)) return found;
  }
  return nullptr;
}

void GetExerciseAlternative(zScaleform* self, const char* arg) {
  xGroup* master = Group("Alternative_Master_Group_reference");
  xGroup* g = master ? GroupHolding(master, UidArg(arg)) : nullptr;
  if (g) SendItems(self, g, "_root.mainMenu.exerciseAlternativeData", "_root.mainMenu.SetupExerciseAlternativeData");
}

// w values per session of the group (nothing without the group), filled by
// fill(reply, first index, session); then the array and the function.
template <class Fn>
void ReplySessions(zScaleform* self, xGroup* g, u32 w, const char* array, const char* function, Fn&& fill) {
  if (!g) return;
  const u32 n = g->GetNumItems();
  Reply r(w * n);
  // An item that is not a session leaves its w values unset, so the place in the array still
  // equals the place in the group.
  for (u32 i = 0; i < n; ++i)
    if (zExerciseSession* s = SessionOf(g->GetItem(i))) fill(r, w * i, s);
  r.Send(self, array, function);
}

// A group's items, then the objects the downloaded groups that take part
// name (each group's in order; a uid naming nothing gives null).
template <class Group, class Takes, class Uids>
std::vector<xBase*> ItemsThenDownloaded(xGroup* g, unsigned (*count)(), const Group* (*at)(unsigned), Takes&& takes,
                                        Uids&& uids) {
  std::vector<xBase*> out;
  // A null group adds nothing and the downloaded part still follows. GetCustomExercises relies on
  // this; GetPremadeSessions returns before it gets here.
  for (u32 i = 0; g && i < g->GetNumItems(); ++i) out.push_back(g->GetItem(i));
  for (unsigned k = 0; k < count(); ++k) {
    const Group* d = at(k);
    if (!d || !takes(*d)) continue;
    const Schema::Array<BE<u64>>& list = uids(*d);
    // Nulls are kept in the list, so callers must test each entry before using it.
    for (u32 i = 0; i < list.count; ++i) out.push_back(zSceneFindObject(static_cast<u64>(list.data.Get()[i])));
  }
  return out;
}

void GetPremadeSessions(zScaleform* self, const char* arg) {
  static const char* const kLists[] = {"PremadeSessionList_ATXN_ref", "PremadeSessionList_ATWK_ref",
                                       "PremadeSessionList_ATQL_ref", "PremadeSessionList_ATPV_ref"};
  // The studio number does two jobs: it indexes kLists, whose order must therefore follow the
  // enum, and it selects the downloaded groups below. A number beyond the lists ends the call
  // without an answer.
  const u32 studio = zMyCustomSession::GetStudioByName(arg);
  xGroup* g = studio < std::size(kLists) ? Group(kLists[studio]) : nullptr;
  if (!g) return;
  const std::vector<xBase*> sessions = ItemsThenDownloaded(
      g, &zDLCSessionGroupCount, &zDLCSessionGroupAt,
      [&](const Vuva::DLCSessionGroup& d) { return d.Studio == studio; },
      [](const Vuva::DLCSessionGroup& d) -> const Schema::Array<BE<u64>>& { return d.Sessions; });
  const u32 n = static_cast<u32>(sessions.size());
  Reply r(5 * n);
  for (u32 i = 0; i < n; ++i) {
    zExerciseSession* s = SessionOf(sessions[i]);
    if (!s) continue;
    const u32 at = 5 * i;
    // The time shown is the sum of the exercises' time limits. An exercise listed twice counts
    // twice: limits of 60, 90 and 60 give 210.
    float total = 0.0f;
    const Vuva::SessionExercise* list = s->asset->Exercises.data.Get();
    for (u32 e = 0; list && e < s->asset->Exercises.count; ++e) total += TimeLimitOf(list[e].Exercise);
    r.Text(at, s->GetDisplayName());
    r.Uid(at + 1, s->id);
    r[at + 2] = GFxValue(static_cast<double>(total));
    r[at + 3] = GFxValue(0.0);
    r[at + 4] = GFxValue(static_cast<double>(static_cast<s32>(s->asset->Difficulty)));
  }
  r.Send(self, "_root.mainMenu.sessionData", "_root.mainMenu.SetupSessionData");
}

void GetSavedSessions(zScaleform* self, const char* arg) {
  // The end value of the enum means no filter; an empty argument therefore lists the saved
  // sessions of every studio.
  const u32 studio = arg[0] ? static_cast<u32>(zMyCustomSession::GetStudioByName(arg)) : END_eStudio_ENUM;
  xGroup* g = Group("SaveSession_Group_reference");
  if (!g) return;
  struct Row {
    zExerciseSession* s;
    const zSavedExerciseData* d;
  };
  // Sessions are filtered into rows first, so the reply can be sized exactly. Unlike the premade
  // list this one has no gaps: if only items 1 and 4 qualify, they take values 0 to 4 and 5 to 9.
  const u32 n = g->GetNumItems();
  Row* rows = n ? new Row[n] : nullptr;
  u32 listed = 0;
  for (u32 i = 0; i < n; ++i) {
    zExerciseSession* s = SessionOf(g->GetItem(i));
    const zSavedExerciseData* d = s ? s->GetSavedExercise(0) : nullptr;
    if (!d || d->mNumExercises <= 0) continue;
    if (studio != END_eStudio_ENUM && d->mStudio != studio) continue;
    rows[listed++] = {s, d};
  }
  Reply r(5 * listed);
  for (u32 k = 0; k < listed; ++k) {
    const zSavedExerciseData* d = rows[k].d;
    float total = 0.0f;
    // Both limits are needed: mNumExercises is the stored count, and kMaxExercises keeps the index
    // inside the array should that count be larger.
    for (int e = 0; e < d->mNumExercises && e < zSavedExerciseData::kMaxExercises; ++e) total += TimeLimitOf(d->mExerciseIDs[e]);
    r.Text(5 * k, d->mDisplayName);
    r.Uid(5 * k + 1, rows[k].s->id);
    r[5 * k + 2] = GFxValue(static_cast<double>(total));
    r[5 * k + 3] = GFxValue(0.0);
    r[5 * k + 4] = GFxValue(static_cast<double>(d->mStudio));
  }
  // The rows hold only pointers, so freeing them does not touch the names, which live in the
  // sessions' saved data.
  delete[] rows;
  r.Send(self, "_root.mainMenu.sessionData", "_root.mainMenu.SetupSessionData");
}

// "GetMATS": the entries of the main menu's media list of one kind, four
// values each: the movie name, the title, shown, and the uid the menu uses.
void GetMATS(zScaleform* self, const char* arg) {
  xGroup* g = Group("MATSList_MainMenu_Wii_ref");
  if (!g) return;
  const u32 kind = static_cast<u32>(Num(arg));
  // Both passes use this one test, so the number of items counted and the number written agree.
  auto ofKind = [&](u32 i) {
    auto* item = dynamic_cast<zMATSItem*>(g->GetItem(i));
    return item && item->asset && item->asset->Kind == kind ? item : nullptr;
  };
  const u32 n = g->GetNumItems();
  u32 listed = 0;
  for (u32 i = 0; i < n; ++i)
    if (ofKind(i)) ++listed;
  Reply r(4 * listed);
  for (u32 i = 0, k = 0; i < n; ++i) {
    const zMATSItem* item = ofKind(i);
    if (!item) continue;
    const Vuva::MATSItemAsset& a = *item->asset;
    const char* movie = a.SecondText.Get();
    r.Text(4 * k, movie);
    r.Text(4 * k + 1, a.FirstText.Get());
    // The menu expects "shown", the opposite of the stored Hidden.
    r[4 * k + 2] = GFxValue(a.Hidden == 0);
    // An entry whose movie name is "V999" sends its AlternativeUID; the others send the item's own
    // id.
    r.Uid(4 * k + 3, movie && std::strcmp(movie, "V999") == 0 ? static_cast<u64>(a.AlternativeUID) : item->id);
    ++k;
  }
  r.Send(self, "_root.mainMenu.matsData", "_root.mainMenu.SetupMATSData");
}

void UnlockReward(zScaleform*, const char* arg) {
  // The argument is an object's name here, not a hexadecimal uid as in the session commands.
  if (xBase* to = zSceneFindObject(arg)) zEntEvent(to, kEventUnlockReward);
}

void SetBalanceThreshold(zScaleform*, const char* arg) {
  GetEPM()->SetWiiBalanceBoardBalanceThreshold(static_cast<float>(std::atof(arg)));
}

// "GetWorkoutResults": the custom session's results folded into five rows.
void GetWorkoutResults(zScaleform* self, const char*) {
  // Row 0 is the warm-up, rows 1 to 3 the exercises and row 4 the cool-down. A session of W, A, B,
  // A, C and another warm-up or cool-down X puts W in row 0, A in 1 with both results added, B in
  // 2, C in 3 and X in 4.
  struct Row {
    xBase* exercise = nullptr;
    int targetPoints = 0, score = 0, reps = 0, targetReps = 0;
    float calories = 0.0f;
  } rows[5];
  const zMyCustomSession& cs = GetEPM()->customSession;
  int totalTarget = 0, totalScore = 0;
  float totalCalories = 0.0f;
  for (u32 i = 0; i < cs.totalExerciseIDs && i < zMyCustomSession::kMaxExercises; ++i) {
    zExercise* e = cs.ExerciseAt(static_cast<int>(i));
    // Tutorial goals and slots without an exercise count neither in a row nor in the totals.
    if (!e || e->IsTutorialGoal()) continue;
    Row* row = nullptr;
    if (e->IsWarmupOrCooldownExercise()) {
      // The first warm-up or cool-down exercise takes row 0, and the same one again adds to it. A
      // different one goes to row 4, which keeps the name of the last exercise added there.
      row = !rows[0].exercise || rows[0].exercise == e ? &rows[0] : &rows[4];
    } else {
      // The rows fill from the front, so a row already holding this exercise is met before the
      // first free one.
      for (int k = 1; k <= 3 && !row; ++k)
        if (rows[k].exercise == e || !rows[k].exercise) row = &rows[k];
    }
    // A fourth different exercise finds no row and is left out of the totals as well, so the
    // totals agree with the rows shown.
    if (!row) continue;
    const int variant = static_cast<int>(cs.exerciseIDs[i].variant);
    row->exercise = e;
    row->targetPoints += e->GetTargetPoints(variant);
    row->score += static_cast<int>(cs.scoreResults[i]);
    row->reps += cs.repResults[i];
    row->targetReps += e->GetTargetReps(variant);
    row->calories += cs.caloriesResults[i];
    totalTarget += e->GetTargetPoints(variant);
    totalScore += static_cast<int>(cs.scoreResults[i]);
    totalCalories += cs.caloriesResults[i];
  }
  Reply r(30);
  for (int k = 0; k < 5; ++k) {
    const Row& row = rows[k];
    r.Text(6 * k, row.exercise ? DisplayName(row.exercise) : "NONE");
    // The first and last rows keep their fixed icons even when no exercise fell into them; an
    // empty row in the middle sends "0".
    r.Text(6 * k + 1, k == 0 ? "icon_warmup_temp" : k == 4 ? "icon_cooldown_temp" : row.exercise ? SmallIconID(row.exercise) : "0");
    r[6 * k + 2] = GFxValue(static_cast<double>(row.reps));
    r[6 * k + 3] = GFxValue(static_cast<double>(row.targetReps));
    r[6 * k + 4] = GFxValue(static_cast<double>(zScaleformKWOBNS::GradeOf(row.reps, row.targetReps)));
    r[6 * k + 5] = GFxValue(k == 0 || k == 4);
  }
  zExerciseProgram* program = Program();
  // Only a day of the recommended programme is stored and gets the title overrides. Other session
  // types just show their results.
  if (GetEPM()->sessionType == eSessionType_RecommendedProgram && program) {
    zExerciseProgram::DailyWorkoutSummary day;
    day.TargetPoint = totalTarget;
    day.TotalPoint = totalScore;
    day.TotalCalories = totalCalories;
    // Only the uids of rows 1 to 3 are kept, which is why GetPrevDaySummary has no exercise to
    // name for its first and last parts.
    for (int k = 0; k < 3; ++k) day.ExerciseUID[k] = rows[k + 1].exercise ? rows[k + 1].exercise->id : 0;
    for (int k = 0; k < 5; ++k) {
      day.Reps[k] = rows[k].reps;
      day.TargetReps[k] = rows[k].targetReps;
      day.Grade[k] = static_cast<char>(zScaleformKWOBNS::GradeOf(rows[k].reps, rows[k].targetReps));
    }
    program->StoreDayResult(day);
    Scaleform::SFWrap_SetASVariableString(self, "_root.overrideTitle", program->GetDisplayName());
    // currDay counts from 0, so the first day is shown as 1.
    Scaleform::SFWrap_SetASVariable(self, "_root.overrideCurDay", program->currDay + 1);
    Scaleform::SFWrap_SetASVariable(self, "_root.overrideTotalDay", program->calendarItemCount);
  }
  // The totals are set before the reply goes out, so they are already in place when
  // SetupWorkoutResults runs.
  Scaleform::SFWrap_SetASVariable(self, "_root.targetPoint", totalTarget);
  Scaleform::SFWrap_SetASVariable(self, "_root.totalPoint", totalScore);
  Scaleform::SFWrap_SetASVariable(self, "_root.totalCals", static_cast<int>(std::floor(totalCalories)));
  r.Send(self, "_root.exerciseResults", "_root.SetupWorkoutResults");
}

// --- The programme's calendar, tips and records ------------------------------------------------------

void GetCalendarDays(zScaleform* self, const char*) {
  zExerciseProgram* p = Program();
  if (!p) return;
  // The calendar values read below come after BuildRecords, so that they reflect the records it
  // builds.
  p->BuildRecords(false);
  const int n = p->calendarItemCount;
  // First the size: three values, then per listed day three and its uids.
  unsigned size = 3;
  // With no buffer, GetSessionList is asked only for the number of sessions. Two listed days with
  // 2 and 0 sessions give 3 + 5 + 3 = 11 values. Days it declines take no room in either pass.
  for (int d = 0; d < n; ++d) {
    int day = 0;
    bool completed = false;
    u32 count = 0;
    if (p->GetSessionList(d, day, completed, count, nullptr, 0)) size += 3 + count;
  }
  Reply r(size);
  // The factor of 1000 turns seconds into the milliseconds that ActionScript dates use.
  r[0] = GFxValue(static_cast<double>(p->GetStartTime()) * 1000.0);
  // Folds type and length into one number, three per full 30 days: type 1 with length 60 gives 1 +
  // 2 * 3 = 7. The division is an integer one, so a length of 45 counts like 30.
  r[1] = GFxValue(static_cast<double>(p->ProgramType() + (p->ProgramLength() / 30) * 3));
  r[2] = GFxValue(0.0);
  unsigned at = 3;
  for (int d = 0; d < n; ++d) {
    int day = 0;
    bool completed = false;
    u32 count = 0;
    u64 ids[16] = {};
    if (!p->GetSessionList(d, day, completed, count, ids, 16)) continue;
    r[at++] = GFxValue(static_cast<double>(day));
    r[at++] = GFxValue(completed);
    r[at++] = GFxValue(static_cast<double>(count));
    // At most 16 uids are fetched. Further ones are sent as 0, so that the number of values still
    // matches the size computed in the first pass.
    for (u32 k = 0; k < count; ++k) r.Uid(at++, k < 16 ? ids[k] : 0);
    // Overwritten for each listed day, so it ends up as the day number of the last one, or stays 0
    // when none is listed.
    r[2] = GFxValue(static_cast<double>(day));
  }
  r.Send(self, "calendarDays", "SetupCalendarDays");
}

void GetCalendarTips(zScaleform* self, const char*) {
  zExerciseProgram* p = Program();
  if (!p) return;
  Reply r(4);
  for (int t = 0; t < 2; ++t) {
    // Each tip takes two values, its category and then its text: tip 0 is at 0 and 1, tip 1 at 2
    // and 3.
    r[2 * t] = GFxValue(static_cast<double>(p->GetTipCategory(t)));
    r.Text(2 * t + 1, p->GetTipString(t));
  }
  r.Send(self, "calendarTips", "SetupCalendarTips");
}

void GetCompletedWorkoutProgram(zScaleform* self, const char*) {
  zExerciseProgram* p = Program();
  if (!p) return;
  p->BuildRecords(false);
  const u32 perDay = zExerciseProgram::kSecondsPerDay;
  Reply r(6);
  // Rounds up to whole days: exactly two days give 2, and one second more gives 3.
  r[0] = GFxValue(static_cast<double>((p->finishLength + perDay - 1) / perDay));
  r[1] = GFxValue(static_cast<double>(p->daysMissed));
  r[2] = GFxValue(static_cast<double>(p->daysCompleted));
  r[3] = GFxValue(static_cast<double>(p->medals[2]));
  r[4] = GFxValue(std::floor(static_cast<double>(p->totalCalories)));
  r[5] = GFxValue(static_cast<double>(p->timeInProgram));
  r.Send(self, "completedProgramData", "SetupCompletedWorkoutProgram");
}

void GetPrevDaySummary(zScaleform* self, const char* arg) {
  zExerciseProgram* p = Program();
  if (!p) return;
  zExerciseProgram::DailyWorkoutSummary day;
  // A day without a stored result gets its own function and no array.
  if (!p->GetDayResult(Num(arg), day)) {
    InvokeMovie(self, "_root.mainMenu.SetupPreviousMissDay");
    return;
  }
  Reply r(26);
  r[0] = GFxValue(std::floor(static_cast<double>(day.TotalCalories)));
  for (int part = 0; part < 5; ++part) {
    // Value 0 holds the calories, then come five values per part: part 2 starts at 11, and the
    // five parts end at 25.
    const unsigned at = 1 + 5 * static_cast<unsigned>(part);
    // Only the three middle parts have a stored uid. The first and last go out as "unknown" with
    // icon "0", but with their own reps and grade.
    xBase* e = part >= 1 && part <= 3 ? zSceneFindObject(day.ExerciseUID[part - 1]) : nullptr;
    r.Text(at, e ? DisplayName(e) : "unknown");
    r.Text(at + 1, e ? SmallIconID(e) : "0");
    r[at + 2] = GFxValue(static_cast<double>(day.Reps[part]));
    r[at + 3] = GFxValue(static_cast<double>(day.TargetReps[part]));
    r[at + 4] = GFxValue(static_cast<double>(day.Grade[part]));
  }
  r.Send(self, "_root.mainMenu.sessionExerciseData", "_root.mainMenu.SetupSessionExerciseData");
}

// --- A session's exercises -------------------------------------------------------------------------------

enum class ExerciseList { Session, Future, Quickplay };

void SendSessionExercises(zScaleform* self, const char* arg, ExerciseList kind) {
  zExerciseSession* s = SessionOf(zSceneFindObject(UidArg(arg)));
  if (!s) return;
  // A saved exercise list takes precedence over the one in the asset. Its count is clamped to the
  // array, and an asset without a list counts as 0.
  const zSavedExerciseData* saved = s->GetSavedExercise(0);
  const Vuva::SessionExercise* list = s->asset->Exercises.data.Get();
  const int count = saved ? std::clamp(saved->mNumExercises, 0, zSavedExerciseData::kMaxExercises)
                          : static_cast<int>(list ? static_cast<u32>(s->asset->Exercises.count) : 0u);
  // One value for the calories and five for each of at most three exercises. With fewer exercises
  // the rest stays unset.
  Reply r(16);
  r[0] = GFxValue(std::floor(static_cast<double>(ExerciseProgramManager::CalculateTotalSessionCalories(s))));
  u64 listed[3] = {};
  unsigned shown = 0;
  for (int i = 0; i < count && shown < 3; ++i) {
    const u64 uid = saved ? saved->mExerciseIDs[i] : static_cast<u64>(list[i].Exercise);
    zExercise* e = ExerciseOf(zSceneFindObject(uid));
    // Skipped entries use up no place: a list of warm-up, A, A, B shows A first and B second.
    if (!e || e->IsTutorialGoal() || e->IsWarmupOrCooldownExercise()) continue;
    if (std::find(listed, listed + shown, uid) != listed + shown) continue;
    listed[shown] = uid;
    // The uid sent remains that of the original exercise, while name and icon come from its
    // alternative. Quick play shows the original, as does an alternative that the scene does not
    // hold.
    xBase* shownAs = e;
    if (kind != ExerciseList::Quickplay && e->alternativeInProgram)
      if (xBase* alt = zSceneFindObject(e->alternativeInProgram)) shownAs = alt;
    const unsigned at = 1 + 5 * shown;
    r.Uid(at, uid);
    r.Text(at + 1, kind == ExerciseList::Session ? IconID(shownAs) : SmallIconID(shownAs));
    r.Text(at + 2, DisplayName(shownAs));
    if (e->alternativeInProgram)
      r.Uid(at + 3, e->alternativeInProgram);
    else
      r.Text(at + 3, "0");
    // Saved lists are read here for their uids only, so the variant is sent as 1.
    r[at + 4] = GFxValue(saved ? 1.0 : static_cast<double>(static_cast<u32>(list[i].Variant)));
    ++shown;
  }
  if (kind == ExerciseList::Quickplay) {
    // The description is set before the reply, so the movie has it when its setup function runs.
    const char* description = s->asset->Description.Get();
    Scaleform::SFWrap_SetASVariableString(self, "_root.mainMenu.description", description ? description : "");
  }
  r.Send(self, "_root.mainMenu.sessionExerciseData", "_root.mainMenu.SetupSessionExerciseData");
}

void GetSessionExercises(zScaleform* self, const char* arg) { SendSessionExercises(self, arg, ExerciseList::Session); }
void GetFutureSessionExercises(zScaleform* self, const char* arg) {
  SendSessionExercises(self, arg, ExerciseList::Future);
}
void GetQuickplaySessionExercises(zScaleform* self, const char* arg) {
  SendSessionExercises(self, arg, ExerciseList::Quickplay);
}

// The custom exercise list: the exercises of "AllExerciseList_reference",
// then those of the downloaded exercise groups.
void GetCustomExercises(zScaleform* self, const char*) {
  // Asking for the list also resets the saved mark of the custom session, so this command is more
  // than a query.
  GetEPM()->customSessionSaved = false;
  const std::vector<xBase*> exercises = ItemsThenDownloaded(
      Group("AllExerciseList_reference"), &zDLCExerciseGroupCount, &zDLCExerciseGroupAt,
      [](const Vuva::DLCExerciseGroup&) { return true; },
      [](const Vuva::DLCExerciseGroup& d) -> const Schema::Array<BE<u64>>& { return d.Exercises; });
  const u32 n = static_cast<u32>(exercises.size());
  Reply r(8 * n);
  for (u32 i = 0; i < n; ++i) {
    zExercise* e = ExerciseOf(exercises[i]);
    // The unset values keep each exercise at its place in the combined list, as in the other lists
    // sent with gaps.
    if (!e) continue;
    const u32 at = 8 * i;
    r.Text(at, DisplayName(e));
    r.Text(at + 1, e->mIconID);
    r.Uid(at + 2, e->id);
    r[at + 3] = GFxValue(e->persistentData[0].isUnlocked);
    // The same flag that the IsPersistent call reports.
    r[at + 4] = GFxValue((e->baseFlags & 0x2) != 0);
    r[at + 5] = GFxValue(static_cast<double>(e->GetMostRepsInThisExercise(0, 0)));
    r[at + 6] = GFxValue(static_cast<double>(e->GetWeight()));
    r[at + 7] = GFxValue(static_cast<double>(e->persistentData[0].tracking.TotalReps));
  }
  r.Send(self, "_root.mainMenu.customExerciseData", "_root.mainMenu.SetupExerciseData");
}

// The fighter list: three values per trainer of "UTM_Fighters_ref", its
// description twice and its trainer number; other items stay undefined.
void GetUTMFighters(zScaleform* self, const char*) {
  xGroup* g = Group("UTM_Fighters_ref");
  if (!g) return;
  const u32 n = g->GetNumItems();
  Reply r(3 * n);
  for (u32 i = 0; i < n; ++i) {
    const auto* trainer = dynamic_cast<const zPlayerCustomization::Trainer*>(g->GetItem(i));
    if (!trainer || !trainer->asset) continue;
    const char* description = trainer->asset->Description.Get();
    r.Text(3 * i, description ? description : "");
    r.Text(3 * i + 1, description ? description : "");
    r[3 * i + 2] = GFxValue(static_cast<double>(static_cast<u32>(trainer->asset->TrainerType)));
  }
  r.Send(self, "_root.mainMenu.fighterList", "_root.mainMenu.SetupFighterList");
}

void GetUTMRegimens(zScaleform* self, const char*) {
  ReplySessions(self, Group("Challenge_Exercise_Session_Group_Ref"), 6, "_root.mainMenu.regimenList",
                "_root.mainMenu.SetupRegimenList", [](Reply& r, u32 at, zExerciseSession* s) {
                  r.Text(at, s->GetDisplayName());
                  r.Text(at + 1, s->mIconID);
                  r.Uid(at + 2, s->id);
                  r[at + 3] = GFxValue(2.0);
                  r[at + 4] = GFxValue(true);
                  // True as long as player 0 has not completed this session.
                  r[at + 5] = GFxValue(s->GetCompletionCount(0) == 0);
                });
}

void PlaySummaryVideo(zScaleform*, const char*) {
  GlobalGetSoundModule().SoundCategorySetMute("master", true);
  // The general closing group is the default. The end-of-programme group replaces it only in a
  // recommended programme that is complete, and BuildRecords has to run before that question is
  // asked.
  const char* name = "ProgramMovieGroup_GeneralClose_reference";
  zExerciseProgram* p = Program();
  if (GetEPM()->sessionType == eSessionType_RecommendedProgram && p) {
    p->BuildRecords(false);
    if (p->IsProgramComplete()) name = "ProgramMovieGroup_EndProgram_reference";
  }
  if (xGroup* g = Group(name))
    if (xBase* item = g->GetNumItems() ? g->GetRandomItem() : nullptr) zEntEvent(item, kKWOBPlay);
}

// --- "CHAL" -----------------------------------------------------------------------------------------

zScaleform* gCheckOwner = nullptr;
// Each holds the movie that asked last; a newer request replaces it, and the completion goes to
// the newer one.
zScaleform* gRefreshOwner = nullptr;

// There is a single outgoing message, and the message module is given its address. It is static so
// that it outlives the command that started it. Filling it again replaces the record, the texts
// and the owner together.
struct SendChallengeCallback : IO::SendMessageContext {
  void Completed(IO::FriendMessageResult result) override { zScaleformKWOBNS::SendChallengeCompleted(result); }
  zChallenge challenge;
  char subject[128] = {};
  char body[256] = {};
  zScaleform* owner = nullptr;
} gSend;

void CheckChallengeList(zScaleform* self, const char*) {
  // The owner is stored before the request, so an answer arriving during the call already finds
  // its movie.
  gCheckOwner = self;
  zChallengeListAccess().Check();
}
void SetActiveChallenge(zScaleform*, const char* arg) { zChallengeListAccess().SetActiveChallenge(Num(arg)); }
void RefreshChallengeList(zScaleform* self, const char*) {
  gRefreshOwner = self;
  zChallengeListAccess().Refresh();
}
void StopRefresh(zScaleform*, const char*) { zChallengeListAccess().StopRefresh(); }

void GetChallengeList(zScaleform* self, const char* arg) {
  zChallengeListHooks& list = zChallengeListAccess();
  list.SetMovieLink(self);
  auto* group = dynamic_cast<xGroup*>(zSceneFindObject(kChallengeSessionGroup));
  if (!group) return;
  // An argument that is none of the three kinds leaves n at 0, and the movie gets an empty list.
  int n = 0;
  zChallengeListHooks::Kind kind = zChallengeListHooks::Incoming;
  if (std::strcmp(arg, "incoming") == 0) kind = zChallengeListHooks::Incoming, n = list.Count(kind);
  if (std::strcmp(arg, "outstanding") == 0) kind = zChallengeListHooks::Outstanding, n = list.Count(kind);
  if (std::strcmp(arg, "completed") == 0) kind = zChallengeListHooks::Completed, n = list.Count(kind);
  if (n < 0) n = 0;
  Reply r(11 * static_cast<u32>(n));
  for (int i = 0; i < n; ++i) {
    const zChallenge* c = list.At(kind, i);
    // The type is a position in the session group counted from 1: type 1 is item 0. Type 0 and
    // types beyond the group find no session, and their values stay unset.
    const u32 item = c ? c->type - 1 : 0;
    xBase* session = c && c->type >= 1 && item < group->GetNumItems() ? group->GetItem(item) : nullptr;
    if (!session) continue;
    const u32 at = 11 * static_cast<u32>(i);
    r.Text(at, DisplayName(session));
    r.Text(at + 1, IconID(session));
    r[at + 2] = GFxValue(c->completed != 0);
    r[at + 3] = GFxValue(list.IsReceived(*c));
    r[at + 4] = GFxValue(static_cast<double>(c->senderReps));
    r[at + 5] = GFxValue(static_cast<double>(c->recipientReps));
    r[at + 6] = GFxValue(false);
    r.Text(at + 7, list.SenderName(*c));
    r.Text(at + 8, list.RecipientName(*c));
    xDateCompact day;
    day.ldn = c->timestamp;
    // The date needs text memory that lasts until the reply is sent, which Slot lends. Without a
    // free slot the date stays unset and the rest of the entry is still sent.
    if (char* text = r.Slot()) {
      day.ToString(text, zScaleformNS::kTempStrSize);
      r.Text(at + 9, text);
    }
    r.Text(at + 10, "");
  }
  r.Send(self, "_root.mainMenu.challengeData", "_root.mainMenu.UpdateChallengeData");
}

void ReSendChallengeComplete(zScaleform* self, const char*) {
  gSend.owner = self;
  // Sends gSend as it stands, so it repeats whatever FillSend stored last and changes only the
  // movie to be answered.
  IO::friendMessageMod.SendMessage(&gSend);
}

const char* TextOr(const char* key, const char* fallback) {
  unsigned len = 0;
  const char* t = VQStrings::FindString(key, &len);
  return t ? t : fallback;
}

// The one outgoing challenge message: the record, the localised texts of
// two keys (the subject "Subject" and the text its key when missing).
void FillSend(zScaleform* owner, const zChallenge& challenge, const char* subjectKey, const char* textKey,
              u32 expireMinutes) {
  gSend.owner = owner;
  // The record is copied because SendChallengeComplete passes a local one. The data pointer set
  // below refers to this copy.
  gSend.challenge = challenge;
  // Both texts are cut to their buffers, at most 127 and 255 bytes, and are terminated either way.
  std::snprintf(gSend.subject, sizeof gSend.subject, "%s", TextOr(subjectKey, "Subject"));
  std::snprintf(gSend.body, sizeof gSend.body, "%s", TextOr(textKey, textKey));
  gSend.recipientId = challenge.recipientId;
  // The struct's own subject array hides the base's member of that name, so the cast is needed to
  // set the pointer that the message module reads.
  static_cast<IO::SendMessageContext&>(gSend).subject = gSend.subject;
  static_cast<IO::SendMessageContext&>(gSend).text = gSend.body;
  gSend.data = &gSend.challenge;
  gSend.dataSize = sizeof(zChallenge);
  gSend.expireMinutes = expireMinutes;
}

s32 TodayNumber() {
  xDateCompact today;
  GetToday(&today);
  return today.ldn;
}

void SendChallengeComplete(zScaleform* self, const char*) {
  // Prepares the reply to a received challenge without sending it. The message goes out when
  // CompleteChallengeCompleted is called with true, or through ReSendChallengeComplete.
  gSend.owner = self;
  zChallengeListHooks& list = zChallengeListAccess();
  const int i = list.ActiveChallenge();
  // The active index is checked against the incoming list, so having no active challenge, or one
  // out of range, ends the command without an answer.
  const zChallenge* c = i >= 0 && i < list.Count(zChallengeListHooks::Incoming) ? list.At(zChallengeListHooks::Incoming, i)
                                                                              : nullptr;
  if (!c) return;
  const u32 score = GetEPM()->customSession.GetSessionScore();
  zChallenge out{};
  unsigned long long me = 0;
  IO::friendListMod.GetMyFriendID(&me);
  // The roles turn round: the challenger becomes the recipient, and the score just made becomes
  // senderReps. A challenge sent with 20 and answered with 25 goes back as sender 25, recipient
  // 20, while the movie below gets 20 and then 25.
  out.senderId = me;
  out.recipientId = c->senderId;
  out.type = c->type;
  out.completed = 1;
  out.senderReps = score;
  out.recipientReps = c->senderReps;
  out.timestamp = TodayNumber();
  FillSend(self, out, "MNU_CHALLENGE_COMPLETE_SUBJECT", "MNU_CHALLENGE_COMPLETE_TEXT", 0);
  Reply r(6);
  r[1] = GFxValue(static_cast<double>(c->senderReps));
  r[2] = GFxValue(static_cast<double>(score));
  r.Text(3, list.SenderName(*c));
  r.Text(4, list.RecipientName(*c));
  r.Text(5, "");
  // This follows FillSend and the reading of c on purpose: the message is ready should the
  // completion come at once, and c points into the list that is about to change.
  list.CompleteIncoming(i, score);
  r.Send(self, "_root.mainMenu.challengeData", "_root.mainMenu.UpdateChallengeData");
}

void GetLocalMPResults(zScaleform* self, const char*) {
  const ExerciseProgramManager* epm = GetEPM();
  const zMyCustomSession& cs = epm->customSession;
  // The result screen covers only the first exercise of the custom session; without one the movie
  // gets no answer.
  zExercise* e = cs.ExerciseAt(0);
  if (!e) return;
  Reply r(11);
  r.Text(0, DisplayName(e));
  r.Text(1, e->mSmIconID);
  r[2] = GFxValue(0.0);
  r[3] = GFxValue(static_cast<double>(cs.scoreResults[0]));
  r[5] = GFxValue(0.0);
  r[6] = GFxValue(static_cast<double>(cs.gradeResults[0]));
  r[7] = GFxValue(static_cast<double>(cs.medalResults[0]));
  r[8] = GFxValue(0.0);
  r[9] = GFxValue(static_cast<double>(epm->timeInSession));
  r[10] = GFxValue(std::floor(static_cast<double>(cs.caloriesResults[0])));
  r.Send(self, "_root.challengeData", "_root.SetupChallengeData");
}

void GetLocalMPResultsPlayer1(zScaleform* self, const char*) {
  Reply r(1);
  r[0] = GFxValue(0.0);
  r.Send(self, "_root.mainMenu.challengeData", "_root.mainMenu.SetupChallengeData");
}

// --- The tables -------------------------------------------------------------------------------------

using CommandMethod = Method<CommandFn>;

// The names are the interface to the movies: a handler can be renamed freely, its text here
// cannot.
const CommandMethod kStat[] = {
    {"SetName", &SetName},
    {"SetGenderMale", &SetGenderMale},
    {"SetGenderFemale", &SetGenderFemale},
    {"SetAge", &SetAge},
    {"SetWeight", &SetWeight},
    {"SetHeight", &SetHeight},
    {"DeleteWeight", &DeleteWeight},
    {"SetCaloricIntake", &NoEffect},
    {"SetRestingHeartRate", &NoEffect},
    {"SetActiveHeartRate", &NoEffect},
    {"SetSitups", &NoEffect},
    {"SetPushups", &NoEffect},
    {"SetJumpingJacks", &NoEffect},
    {"CalculateFitnessLevel", &NoEffect},
    {"SetFitnessLevel", &NoEffect},
};

const CommandMethod kChallenge[] = {
    {"CheckChallengeList", &CheckChallengeList},
    {"SetActiveChallenge", &SetActiveChallenge},
    {"RefreshChallengeList", &RefreshChallengeList},
    {"StopRefresh", &StopRefresh},
    {"GetChallengeList", &GetChallengeList},
    {"ReSendChallengeComplete", &ReSendChallengeComplete},
    {"SendChallengeComplete", &SendChallengeComplete},
    {"Start2P", &NoEffect},
    {"GetLocalMPResultsPlayer1", &GetLocalMPResultsPlayer1},
    {"GetLocalMPResults", &GetLocalMPResults},
};

// Two names differ from their handlers: "ExerciseSuccessContinue" runs SuccessContinue and
// "SetWiiBalanceBoardBalanceThreshold" runs SetBalanceThreshold.
const CommandMethod kWorkout[] = {
    {"LaunchSession", &LaunchSession},
    {"LoadLeaderboards", &NoEffect},
    {"LaunchQuickplay", &LaunchQuickplay},
    {"GetImageDates", &NoEffect},
    {"SetTimeToNextScreen", &SetTimeToNextScreen},
    {"LoadImageDB", &NoEffect},
    {"SetSubtitlesEnabled", &zScaleformCalls::SetSubtitlesEnabled},
    {"GetNextTicker", &NoEffect},
    {"ProfileSignin", &ProfileSignin},
    {"ProfileSignout", &ProfileSignout},
    {"SetMaskFrame", &SetMaskFrame},
    {"EnablePause", &EnablePause},
    {"EnableBalanceBoard", &EnableBalanceBoard},
    {"DisplayPeripheral", &DisplayPeripheral},
    {"DisplayResistanceWeight", &DisplayResistanceWeight},
    {"ExerciseRetry", &ExerciseRetry},
    {"ExerciseSkip", &ExerciseSkip},
    {"ExerciseSuccessContinue", &SuccessContinue},
    {"WorkoutDone", &WorkoutDone},
    {"SetMenuStartScreen", &SetMenuStartScreen},
    {"SetPlayerUI", &SetPlayerUI},
    {"NeedsStartToContinue", &NeedsStartToContinue},
    {"GetCalendarDays", &GetCalendarDays},
    {"GetCalendarTips", &GetCalendarTips},
    {"GetCompletedWorkoutProgram", &GetCompletedWorkoutProgram},
    {"ClearWorkout", &ClearWorkout},
    {"LaunchWorkoutProgram", &NoEffect},
    {"GetPremadeSessions", &GetPremadeSessions},
    {"GetSavedSessions", &GetSavedSessions},
    {"GetMATS", &GetMATS},
    {"GetQuickplayList", &GetQuickplayList},
    {"GetPrevDaySummary", &GetPrevDaySummary},
    {"GetSessionExercises", &GetSessionExercises},
    {"GetFutureSessionExercises", &GetFutureSessionExercises},
    {"GetQuickplaySessionExercises", &GetQuickplaySessionExercises},
    {"GetExerciseAlternative", &GetExerciseAlternative},
    {"GetCustomExercises", &GetCustomExercises},
    {"SetPremadeSession", &SetPremadeSession},
    {"SetSessionType", &SetSessionType},
    {"GetUTMFighters", &GetUTMFighters},
    {"GetUTMRegimens", &GetUTMRegimens},
    {"GetWorkoutResults", &GetWorkoutResults},
    {"PlaySummaryVideo", &PlaySummaryVideo},
    {"UnlockReward", &UnlockReward},
    {"SetWiiBalanceBoardBalanceThreshold", &SetBalanceThreshold},
};

// --- "ACCO" and "XMAS" calls -----------------------------------------------------------------------------

// The accomplishment of slot argument 0; null for an empty slot.
zAccomplishment* AccomplishmentArg(const Call& c) {
  const int slot = c.Int(0);
  // The range is checked before the lookup because the slot comes from the movie. On null the
  // callers return without setting a result.
  return slot >= 0 && slot < zAccomplishment::kMaxAccomplishments ? zAccomplishment::GetAccomplishment(slot) : nullptr;
}
void GetEntriesCount(Call& c) { c.SetNumber(zAccomplishment::GetAccomplishmentCount()); }
void GetProgressCount(Call& c) {
  zAccomplishment* a = AccomplishmentArg(c);
  if (!a) return;
  const int count = a->GetProgressCount(0), required = a->GetProgressRequired();
  // Progress is capped at what is required: 30 of 25 is reported as 25.
  c.SetNumber(count < required ? count : required);
}
void GetProgressRequired(Call& c) {
  if (zAccomplishment* a = AccomplishmentArg(c)) c.SetNumber(a->GetProgressRequired());
}
void GetAccomplishmentName(Call& c) {
  if (zAccomplishment* a = AccomplishmentArg(c)) c.SetString(a->asset->Name.Get());
}
void GetAccomplishmentDescription(Call& c) {
  if (zAccomplishment* a = AccomplishmentArg(c)) c.SetString(a->asset->Description.Get());
}
const Method<CallFn> kAccomplishmentCalls[] = {
    {"GetEntriesCount", &GetEntriesCount},
    {"GetProgressCount", &GetProgressCount},
    {"GetProgressRequired", &GetProgressRequired},
    {"GetName", &GetAccomplishmentName},
    {"GetDescription", &GetAccomplishmentDescription},
};

void GetBestReps(Call& c) {
  // Reads the same number as the sixth value of GetCustomExercises. A uid that names no exercise
  // leaves the result unset.
  if (zExercise* e = ExerciseOf(zSceneFindObject(c.Uid(0)))) c.SetNumber(e->GetMostRepsInThisExercise(0, 0));
}
void GetBestWeight(Call& c) {
  if (zExercise* e = ExerciseOf(zSceneFindObject(c.Uid(0)))) c.SetNumber(e->GetWeight());
}
void IsPersistent(Call& c) {
  // Works for any scene object, not only exercises.
  if (xBase* o = zSceneFindObject(c.Uid(0))) c.SetBool((o->baseFlags & 0x2) != 0);
}
const Method<CallFn> kExerciseCalls[] = {
    {"GetBestReps", &GetBestReps},
    {"GetBestWeight", &GetBestWeight},
    {"IsPersistent", &IsPersistent},
};

// The programme manager's answers for the game's own commands.
class ProgramAnswers : public zScaleformFitnessHooks {
 public:
  bool CanQuit() override { return GetEPM()->CanQuit(); }
  void PlayerQuit() override { GetEPM()->PlayerQuit(); }
  bool NeedsNunchuck() override { return GetEPM()->NeedsNunchuck(); }
  int NeedsTwoInputs() override { return GetEPM()->NeedsTwoInputs() ? 1 : 0; }
  bool DuplicateSession(const char* name, const char* studioName, char* out, int size) override {
    xGroup* g = Group("SaveSession_Group_reference");
    if (!g) return false;
    // Without a studio name, the search uses the studio of the custom session being built.
    const eStudio studio = studioName ? zMyCustomSession::GetStudioByName(studioName)
                                      : GetEPM()->customSession.GetStudio(nullptr, 0);
    for (u32 i = 0; i < g->GetNumItems(); ++i) {
      zExerciseSession* s = SessionOf(g->GetItem(i));
      const zSavedExerciseData* d = s ? s->GetSavedExercise(0) : nullptr;
      // The same name in another studio is no duplicate, and neither is a saved slot without
      // exercises.
      if (!d || d->mNumExercises < 1 || d->mStudio != studio) continue;
      if (std::strncmp(d->mDisplayName, name, sizeof d->mDisplayName) != 0) continue;
      // Writes the uid as hexadecimal text with 0x, a form that UidArg reads back. When nothing
      // matches, out is left untouched.
      std::snprintf(out, static_cast<std::size_t>(size), "%#llx", static_cast<unsigned long long>(s->id));
      return true;
    }
    return false;
  }
};
// Registered by address in zScaleformKWOBRegister, so it has to live as long as the program does.
ProgramAnswers gAnswers;

zServiceSlot<zChallengeListHooks> gChallenges;

}  // namespace

zChallengeListHooks& zChallengeListAccess() { return gChallenges.Get(); }
void zChallengeListHooksRegister(zChallengeListHooks* hooks) { gChallenges.Set(hooks, "ChallengeList"); }

namespace zScaleformKWOBNS {

void CheckChallengeCompleted(int value) { InvokeMovie(gCheckOwner, "_root.mainMenu.CheckChallengeComplete", value); }
// The movie is told only that the refresh has ended; the outcome is not passed on.
void RefreshChallengeCompleted(bool) { InvokeMovie(gRefreshOwner, "_root.mainMenu.RefreshComplete"); }

// The second half of SendChallengeComplete: the prepared message is sent only once the challenge
// was completed. A failure takes the ordinary result path, so the movie hears about it in the same
// way as about a failed send.
void CompleteChallengeCompleted(bool ok) {
  if (ok)
    IO::friendMessageMod.SendMessage(&gSend);
  else
    SendChallengeCompleted(IO::FriendMessageResult_Failed);
}

void SendChallenge(zScaleform* owner, const zChallenge* challenge) {
  // In minutes: 14400 / 60 / 24 = 10 days. Replies to a challenge are filled in with 0 instead.
  constexpr u32 kTenDays = 14400;
  gSend.owner = owner;
  if (!challenge) return;
  FillSend(owner, *challenge, "MNU_CHALLENGE_SUBJECT", "MNU_CHALLENGE_TEXT", kTenDays);
  IO::friendMessageMod.SendMessage(&gSend);
}

void SendChallengeCompleted(int result) {
  // Only a new challenge joins the outstanding ones. A reply carries completed = 1 and is left
  // out.
  if (result == IO::FriendMessageResult_Success && !gSend.challenge.completed)
    zChallengeListAccess().AddOutstanding(gSend.challenge);
  // The movie's codes are 0 for sent, 2 for cancelled and 1 for any other result.
  const double answer = result == IO::FriendMessageResult_Success     ? 0.0
                        : result == IO::FriendMessageResult_Cancelled ? 2.0
                                                                      : 1.0;
  InvokeMovie(gSend.owner, "_root.mainMenu.FriendMessageSent", answer);
}

int GradeOf(int reps, int targetReps) {
  // Handled apart to avoid dividing by zero: with no target, one repetition is enough for the best
  // grade and none gives the worst.
  if (targetReps == 0) return reps > 0 ? 1 : 4;
  const double ratio = static_cast<double>(reps) / static_cast<double>(targetReps);
  // Grades run from 1, the best, to 4. Against a target of 10, 10 reps give 1, 9 give 2, 8 give 3
  // and 7 give 4. Each limit belongs to the better grade.
  if (ratio >= 1.0) return 1;
  if (ratio >= 0.9) return 2;
  if (ratio >= 0.8) return 3;
  return 4;
}

}  // namespace zScaleformKWOBNS

// Joins the tables to their categories: Commands takes handlers with a movie and a text, Calls
// those that return a value. The tables are static, so they stay valid after this returns.
void zScaleformKWOBRegister() {
  RegisterGameCategories();
  Commands().Add(Pack("STAT"), kStat, std::size(kStat));
  Commands().Add(Pack("CHAL"), kChallenge, std::size(kChallenge));
  Commands().Add(Pack("KWOB"), kWorkout, std::size(kWorkout));
  Calls().Add(Pack("ACCO"), kAccomplishmentCalls, std::size(kAccomplishmentCalls));
  Calls().Add(Pack("XMAS"), kExerciseCalls, std::size(kExerciseCalls));
  zScaleformFitnessRegister(&gAnswers);
  zScaleformWorkoutCallsRegister();
}
