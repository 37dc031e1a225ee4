// The workout category's external-interface calls ("KWOB"): the launches of
// the recommended programme, premade, challenge and custom sessions, the
// saved premade sessions, the programme's state, counters, the results of
// the exercise just played and the graph series (zScaleformStatCalls.cpp).
#include "Game/JORV/zScaleformWorkoutCalls.h"

#include "Core/x/xCounter.h"
#include "Core/x/xDate.h"
#include "Core/x/xEvent.h"
#include "Core/x/xGroup.h"
#include "Engine/Scaleform/Coordinator.h"
#include "Engine/Scaleform/SFWrap.h"
#include "Engine/Scaleform/ViewNode.h"
#include "Game/App/zServiceSlot.h"
#include "Game/JORV/PlayerDatabases.h"
#include "Game/JORV/zExercise.h"
#include "Game/JORV/zExerciseProgram.h"
#include "Game/JORV/zExerciseSession.h"
#include "Game/JORV/zScaleformKWOB.h"
#include "Game/JORV/zWorkoutHooks.h"
#include "Game/Player/zPlayerCustom.h"
#include "Game/Scene/zScene.h"
#include "Game/Sound/zSoundModule.h"
#include "Game/UI/zScaleform.h"
#include "Platform/GFx/GFxPlayer.h"
#include "Platform/GFx/GFxValue.h"

#include <cmath>
#include <cstdio>
#include <cstring>
#include <iterator>

using namespace zScaleformCalls;
using namespace zScaleformWorkoutCalls;

// --- The programme manager's steps -------------------------------------------------------------

void zWorkoutLaunchHooks::SetSessionType(eSessionType type) { GetEPM()->SetSessionType(type); }
// These steps are reached through zWorkoutLaunch(), so a hooks object registered in gLaunch
// receives the launches; the versions here pass them on to the programme manager.
void zWorkoutLaunchHooks::SetupForPortal(u32 userIntensity, int sessionInDay) {
  GetEPM()->SetupForPortal(userIntensity, sessionInDay);
}
// Acts on the exercise itself, not on the manager; LaunchProgram passes 0 to take an alternative
// away again.
void zWorkoutLaunchHooks::SetAlternative(zExercise* exercise, u64 alternative) { exercise->SetAlternative(alternative); }
void zWorkoutLaunchHooks::SessionStart(bool continueSession) { GetEPM()->SessionStart(continueSession); }
void zWorkoutLaunchHooks::PortalToNextSession() { GetEPM()->PortalToNextSession(); }

namespace {

zServiceSlot<zWorkoutLaunchHooks> gLaunch;

constexpr u32 kWorkoutPlay = 0x0ACC48B8;
// Sent to the menu movie after a premade record has been written or emptied.
constexpr u32 kEventSavedSession = 0xD8DEAA7F;
// Belongs together with kCursorMovie: setting this counter through SetCounter makes that movie
// refresh its cursor.
constexpr u64 kCursorCounter = 0x000000C900000671ull;
constexpr u64 kCursorMovie = 0x000000C6000006F0ull;
// The exercise that makes a custom challenge a tire flip when it comes first in the list; see
// SetCustomExercises.
constexpr u64 kTireFlipExercise = 0x0000013D00001A8Full;
// Longest saved session name without its terminator; SavePremadeSession may write one byte more
// than this into mDisplayName.
constexpr int kNameChars = 32;

// The casts in these helpers give null both for an object that isn't found and for one of another
// type, so callers test one pointer.
xGroup* WorkoutGroup(const char* name) { return dynamic_cast<xGroup*>(zSceneFindObject(name)); }
zExercise* ExerciseOf(u64 uid) { return dynamic_cast<zExercise*>(zSceneFindObject(uid)); }
zExerciseSession* WorkoutSessionOf(xBase* o) { return dynamic_cast<zExerciseSession*>(o); }
// The shown calls work on programme slot 0; null means no programme is there, and the callers then
// answer false, 0 or an empty text.
zExerciseProgram* WorkoutProgram() { return dynamic_cast<zExerciseProgram*>(GetEPM()->GetProgram(0)); }
zScaleform* MovieNamed(const char* name) { return dynamic_cast<zScaleform*>(zSceneFindObject(name)); }

// A uid text of a movie value ("0x" accepted); 0 for anything else.
u64 UidOf(const GFxValue& v) { return v.IsString() ? std::strtoull(v.GetString(), nullptr, 16) : 0; }

// A movie function with values; texts become the receiving movie's own.
void InvokeWith(zScaleform* movie, const char* function, GFxValue* values, unsigned n) {
  Scaleform::Coordinator* coord = Scaleform::Coordinator::GetCoord();
  // The view is needed to create texts in the receiving movie, because a string value belongs to
  // the movie that made it.
  Scaleform::ViewNode* view = coord ? coord->GetMovieByAsset(movie) : nullptr;
  for (unsigned i = 0; i < n; ++i)
    if (values[i].IsString()) {
      GFxValue text;
      if (view && view->pMovieUpd)
        view->pMovieUpd->CreateString(&text, values[i].GetString());
      // Replaced even when no view was found: the function then gets an empty value, never a
      // string of another movie. The caller's array is changed in place, which is why callers pass
      // copies.
      values[i] = text;
    }
  Scaleform::SFWrap_InvokeASFunc(movie, function, n, values);
}

// --- The programme -----------------------------------------------------------------------------

// The programme's opening movie: a random member of the group for the day.
void PlayProgramMovie() {
  xBase* program = GetEPM()->GetProgram(0);
  if (!program) return;
  const char* name = nullptr;
  xDateCompact today{};
  GetToday(&today);
  // The first day takes precedence over the weekday. On later days the general opening plays
  // unless GetDayOfTheWeek gives 0; on that day the choice depends on whether a workout was missed
  // in the last week.
  if (zWorkout().ProgramIsOnFirstDay(program))
    name = "ProgramMovieGroup_NewProgram_reference";
  else if (today.GetDayOfTheWeek() != 0)
    name = "ProgramMovieGroup_GeneralOpen_reference";
  else
    name = zWorkout().ProgramHasMissedInLastWeek(program) ? "ProgramMovieGroup_Miss_reference"
                                                          : "ProgramMovieGroup_Continue_reference";
  // A missing or empty group just means no movie; the launch goes on without it.
  if (xGroup* g = WorkoutGroup(name))
    if (xBase* item = g->GetNumItems() ? g->GetRandomItem() : nullptr) zEntEvent(item, kWorkoutPlay);
}

void SetupNewWorkoutProgram(Call& c) {
  // The movie's two arguments are handed over in reverse order: argument 1 first, then argument 0.
  const u64 program = GetEPM()->SelectProgram(c.Int(1), c.Int(0));
  // An id of 0 means no programme was selected, and the current state is then left alone.
  if (program) GetEPM()->ProgramStart(program);
}

// Both launches; swaps are the three (exercise, alternative, keep) triples
// of "LaunchWorkoutProgram" (null for the direct launch).
void LaunchProgram(const Call* swaps) {
  // Muted before the opening movie is triggered, and still muted when this function returns.
  GlobalGetSoundModule().SoundCategorySetMute("master", true);
  PlayProgramMovie();
  zWorkoutLaunchHooks& epm = zWorkoutLaunch();
  // Remembers which exercises were swapped, so that the swaps not meant to last can be undone
  // after the setup.
  zExercise* swapped[3] = {};
  bool clearAfter[3] = {};
  for (unsigned i = 0; swaps && i < 3; ++i) {
    // Triple i starts at argument 3 * i, so i = 1 reads arguments 3, 4 and 5. A triple with either
    // uid at 0 is ignored.
    const u64 exercise = swaps->Uid(3 * i), alternative = swaps->Uid(3 * i + 1);
    if (!exercise || !alternative) continue;
    swapped[i] = ExerciseOf(exercise);
    if (!swapped[i]) continue;
    epm.SetAlternative(swapped[i], alternative);
    // A keep argument of 0 marks the swap for this launch only.
    clearAfter[i] = swaps->Int(3 * i + 2) == 0;
  }
  // The session type and the alternatives have to be in place before SetupForPortal builds the
  // session.
  epm.SetSessionType(eSessionType_RecommendedProgram);
  epm.SetupForPortal(1, 0);
  // Has to follow SetupForPortal: cleared any earlier, the alternatives would be gone before the
  // setup ran. Kept swaps stay on their exercise.
  for (int i = 0; i < 3; ++i)
    if (swapped[i] && clearAfter[i]) epm.SetAlternative(swapped[i], 0);
  // Start first, then the portal, the same closing order as in LaunchUTM and SetCustomExercises.
  epm.SessionStart(false);
  epm.PortalToNextSession();
}
void LaunchWorkoutProgram(Call& c) { LaunchProgram(&c); }
void LaunchWorkoutProgramDirectly(Call&) { LaunchProgram(nullptr); }

// Asks the manager and touches no records, unlike the calls below that rebuild them first.
void GetHasWorkoutProgram(Call& c) { c.SetBool(GetEPM()->IsProgramRunning()); }
void GetHasProgramWorkoutToday(Call& c) {
  zExerciseProgram* p = WorkoutProgram();
  // The records are rebuilt before the day index is read, so the answer reflects the current
  // state; an index of -1 means no workout for today.
  if (p) p->BuildRecords(false);
  c.SetBool(p && p->GetCurrProgramDayIndex() != -1);
}
void GetHasCompletedWorkoutProgram(Call& c) {
  zExerciseProgram* p = WorkoutProgram();
  // Completion is read from the rebuilt records, as in GetHasProgramWorkoutToday.
  if (p) p->BuildRecords(false);
  c.SetBool(p && p->IsProgramComplete());
}
void IsDateOutOfBound(Call& c) {
  zExerciseProgram* p = WorkoutProgram();
  c.SetBool(p && p->CheckCurrentDateOutOfBounds());
}
void IsWorkoutCompleteFuture(Call& c) {
  zExerciseProgram* p = WorkoutProgram();
  c.SetBool(p && p->CheckWorkoutsCompleteInFuture());
}
void ClearFutureWorkout(Call&) {
  // The same rebuild as in the queries, but with true; this is the one call here that passes it.
  if (zExerciseProgram* p = WorkoutProgram()) p->BuildRecords(true);
}
void ProgramShouldShowFail(Call& c) {
  const zExerciseProgram* p = WorkoutProgram();
  c.SetBool(p && p->IsProgramFailed());
}
void ProgramShouldShowWarning(Call& c) {
  const zExerciseProgram* p = WorkoutProgram();
  c.SetBool(p && p->ShouldShowWarning());
}
// One body for the completed, missed and needed counts: the member to read is a template argument,
// chosen in the table below. The records are rebuilt first, and without a programme the count is
// 0.
template <int zExerciseProgram::*Days>
void ProgramDays(Call& c) {
  zExerciseProgram* p = WorkoutProgram();
  if (p) p->BuildRecords(false);
  c.SetNumber(p ? p->*Days : 0);
}
void GetCurrentProgramName(Call& c) {
  const zExerciseProgram* p = WorkoutProgram();
  const char* name = p ? p->GetDisplayName() : nullptr;
  c.SetString(name ? name : "");
}

// --- Premade, challenge and custom sessions ----------------------------------------------------

void StoreChallengeType(u32 type) {
  zChallengeListHooks& list = zChallengeListAccess();
  list.SetCurChallengeType(type);
  // Creating a challenge drops the incoming one being answered: with -1, ChallengeSession and the
  // "CHAL" calls find no active challenge.
  list.SetActiveChallenge(-1);
}

// The session of incoming challenge activeChallenge: member type - 1 of the
// challenge sessions; null when the number or the member is outside them.
zExerciseSession* ChallengeSession(xGroup* g, u32* score) {
  zChallengeListHooks& list = zChallengeListAccess();
  const int i = list.ActiveChallenge();
  const zChallenge* c = i >= 0 && i < list.Count(zChallengeListHooks::Incoming) ? list.At(zChallengeListHooks::Incoming, i)
                                                                              : nullptr;
  // The type is checked against 1 before the subtraction, since it is unsigned. On this return
  // score isn't written, so the caller's 0 stands.
  if (!c || c->type < 1 || c->type - 1 >= g->GetNumItems()) return nullptr;
  *score = c->senderReps;
  return WorkoutSessionOf(g->GetItem(c->type - 1));
}

// Argument 1 is the session's uid, argument 2 the mode and argument 3 the challenge number. Mode 1
// creates a challenge, mode 4 answers one, and anything else plays the session as a custom one.
void LaunchUTM(Call& c) {
  zExerciseSession* session = WorkoutSessionOf(zSceneFindObject(c.Uid(1)));
  u32 score = 0;
  eSessionType type = eSessionType_Custom;
  const int mode = c.Int(2);
  if (mode == 1) {
    type = eSessionType_ChallengeCreate;
    // The movie counts challenges from 0 and the stored types from 1, so an argument of 0 becomes
    // type 1.
    StoreChallengeType(static_cast<u32>(static_cast<s32>(c.Number(3) + 1.0)));
  } else if (mode == 4) {
    type = eSessionType_ChallengeResponse;
    // An answer ignores the uid of argument 1 and takes the session that belongs to the incoming
    // challenge, along with the sender's reps as the score to beat. If that lookup fails, the
    // launch stops below.
    if (auto* g = dynamic_cast<xGroup*>(zSceneFindObject(kChallengeSessionGroup))) session = ChallengeSession(g, &score);
  }
  if (!session) return;
  // The three steps build on each other: prepare, add the exercises, then ready the session for
  // the portal. They come before the type is set and the session started.
  session->PremadeSessionPrepare(0);
  session->PremadeSessionAddExercises(0, false);
  session->PremadeSessionPrepareForPortal();
  zWorkoutLaunchHooks& launch = zWorkoutLaunch();
  launch.SetSessionType(type);
  GetEPM()->quickPlayType = -1;
  // Stored for every type launched here, so a session that isn't an answer resets the score to 0
  // and no earlier challenger's score carries over.
  GetEPM()->StoreAsyncChallengerScore(score);
  launch.SessionStart(false);
  launch.PortalToNextSession();
}

void SetCustomExercises(Call& c) {
  // Argument 0 must be an array of exercise uids as texts. Without it nothing is touched and the
  // previous custom session remains.
  if (c.count < 1 || !c.args[0].IsArray()) return;
  const GFxValue& list = c.args[0];
  zScaleformNS::TempStr::AllocIfNeeded(1);
  ExerciseProgramManager* epm = GetEPM();
  zMyCustomSession& cs = epm->customSession;
  // Opens the setup; the exercises below are added to the session between this call and
  // PrepareForPortal.
  cs.SessionSetupBegin(false);
  const unsigned n = list.GetArraySize();
  // The length of the menu's list, recorded before the exercises are added.
  cs.NumOfExerciseFromMenu = n;
  // Intensity falls back to 1 when the movie doesn't pass a number; it applies to all exercises of
  // the list.
  const u32 intensity = c.IsNumber(3) ? static_cast<u32>(c.Int(3)) : 1u;
  epm->ClearLeaderboardID();
  u64 first = 0;
  for (unsigned i = 0; i < n; ++i) {
    GFxValue element;
    list.GetElement(i, &element);
    const u64 uid = UidOf(element);
    // The first exercise decides the challenge type further down, so its uid is kept.
    if (i == 0) first = uid;
    cs.AddExerciseToSession(uid, intensity, 0, 0);
  }
  eSessionType type = eSessionType_Custom;
  if (c.IsNumber(2)) {
    const int mode = c.Int(2);
    // Modes 0 to 2 create a challenge and store its type: a tire flip if that exercise leads the
    // list, a speed bag otherwise. Mode 3 also creates a challenge but leaves the stored type and
    // active number as they are. Other values stay custom.
    if (mode >= 0 && mode <= 2) {
      type = eSessionType_ChallengeCreate;
      StoreChallengeType(first == kTireFlipExercise ? kTireFlip : kSpeedBag);
    } else if (mode == 3) {
      type = eSessionType_ChallengeCreate;
    }
  }
  zWorkoutLaunchHooks& launch = zWorkoutLaunch();
  launch.SetSessionType(type);
  // The studio comes before PrepareForPortal, so the session is readied with its studio known.
  cs.SetStudio(c.String(1));
  cs.PrepareForPortal();
  launch.SessionStart(false);
  launch.PortalToNextSession();
}

// --- Saved premade sessions --------------------------------------------------------------------

zSavedExerciseData* SavedOf(xBase* member) {
  zExerciseSession* s = WorkoutSessionOf(member);
  // A record is the first saved entry of a group member that is a session; other members give null
  // and are passed over by the callers.
  return s ? s->GetSavedExercise(0) : nullptr;
}

// The studio of an optional studio-name argument: without it, the custom
// session's.
eStudio StudioArg(const Call& c, unsigned i) {
  return c.IsString(i) ? zMyCustomSession::GetStudioByName(c.String(i)) : GetEPM()->customSession.GetStudio(nullptr, 0);
}

void HasAnySavedSessions(Call& c) {
  xGroup* g = WorkoutGroup("SaveSession_Group_reference");
  if (!g) return;
  const eStudio studio = StudioArg(c, 0);
  bool any = false;
  for (u32 i = 0; i < g->GetNumItems() && !any; ++i) {
    const zSavedExerciseData* d = SavedOf(g->GetItem(i));
    // A record counts as used from one exercise upwards. It must also belong to the asked studio,
    // and the search ends at the first match.
    any = d && d->mNumExercises >= 1 && d->mStudio == studio;
  }
  c.SetBool(any);
}

// Gives the number the next saved session of a studio would carry: 1 plus that studio's records in
// front of the first free one. With records for studios A, B, A and then a free one, asking for A
// gives 3. Without a free record the result stays unset.
void GetSavePremadeSessionNum(Call& c) {
  xGroup* g = WorkoutGroup("SaveSession_Group_reference");
  if (!g) return;
  const eStudio studio = StudioArg(c, 0);
  int before = 0;
  for (u32 i = 0; i < g->GetNumItems(); ++i) {
    const zSavedExerciseData* d = SavedOf(g->GetItem(i));
    if (!d) continue;
    if (d->mNumExercises <= 0) return c.SetNumber(1 + before);
    if (d->mStudio == studio) ++before;
  }
}

// The played custom session into a record: a run of warm-ups once, as its
// first exercise; at most 18 exercises.
void StorePlayedSession(zSavedExerciseData* d) {
  const zMyCustomSession& cs = GetEPM()->customSession;
  int stored = 0;
  bool inWarmups = false;
  for (u32 i = 0; i < cs.totalExerciseIDs && i < zMyCustomSession::kMaxExercises; ++i) {
    const zExercise* e = ExerciseOf(cs.exerciseIDs[i].id);
    // An id without a loaded exercise is passed over and doesn't interrupt a run of warm-ups.
    if (!e) continue;
    const bool warmup = e->IsWarmupGoal();
    // Warm-ups W1 and W2, exercise E1 and warm-up W3 are stored as W1, E1, W3: W2 continues a run,
    // while W3 opens a new one. Once the record is full, the rest is dropped.
    if (!(warmup && inWarmups) && stored < zSavedExerciseData::kMaxExercises) d->mExerciseIDs[stored++] = e->id;
    inWarmups = warmup;
  }
  d->mStudio = zMyCustomSession::GetStudioByName(cs.portalName);
  // The count is what marks a record as used, and it covers just the entries written above; older
  // ids behind it are ignored.
  d->mNumExercises = stored;
}

// The menu's list into a record (at most 18 exercises).
void StoreListedSession(zSavedExerciseData* d, const Call& c) {
  d->mStudio = zMyCustomSession::GetStudioByName(c.String(2));
  int stored = 0;
  // Without a list in argument 3 the count stays 0, which the other calls read as a free record.
  if (c.count > 3 && c.args[3].IsArray())
    for (unsigned i = 0; i < c.args[3].GetArraySize() && stored < zSavedExerciseData::kMaxExercises; ++i) {
      GFxValue element;
      c.args[3].GetElement(i, &element);
      d->mExerciseIDs[stored++] = UidOf(element);
    }
  d->mNumExercises = stored;
  // Read by WasCustomSessionSaved. StorePlayedSession does not set it.
  GetEPM()->customSessionSaved = true;
}

// Argument 0 picks the record by its member's uid when it is a text; otherwise the first free
// record is taken. No match means nothing is saved and no event is sent.
void SavePremadeSession(Call& c) {
  xGroup* g = WorkoutGroup("SaveSession_Group_reference");
  if (!g) return;
  zSavedExerciseData* target = nullptr;
  for (u32 i = 0; i < g->GetNumItems() && !target; ++i) {
    xBase* member = g->GetItem(i);
    zSavedExerciseData* d = SavedOf(member);
    if (!d) continue;
    if (c.IsString(0) ? member->id == c.Uid(0) : d->mNumExercises <= 0) target = d;
  }
  if (!target) return;
  // A call with the uid alone deletes: a count of 0 frees the record, and its name and ids stay
  // behind until it is overwritten.
  if (c.count == 1) {
    target->mNumExercises = 0;
  } else {
    // Longer names are cut to 32 characters.
    std::snprintf(target->mDisplayName, kNameChars + 1, "%s", c.String(1));
    // In the main menu the session comes from the movie's list; elsewhere it is the custom session
    // that was just played.
    if (zSceneInMainMenu())
      StoreListedSession(target, c);
    else
      StorePlayedSession(target);
  }
  if (xBase* movie = zSceneFindObject("Movie_v600_ref")) zEntEvent(movie, kEventSavedSession);
}

void SetSessionName(Call& c) {
  // The name lives in one shared buffer that GetSessionName reads back; text that doesn't fit is
  // cut off.
  std::snprintf(zScaleformNS::gSessionName, sizeof zScaleformNS::gSessionName, "%s", c.String(0));
}
void GetSessionName(Call& c) { c.SetString(zScaleformNS::gSessionName); }

void WasCustomSessionSaved(Call& c) {
  // The flag alone isn't enough: it may still be set while another type of session is running.
  c.SetBool(GetEPM()->sessionType == eSessionType_Custom && GetEPM()->customSessionSaved);
}

void SetExerciseAlternative(Call& c) {
  // Unlike the swaps of LaunchProgram, this one is not undone by the call itself and lasts until
  // another alternative is set.
  if (zExercise* e = ExerciseOf(c.Uid(0))) e->SetAlternative(c.Uid(1));
}

// --- The overlay -------------------------------------------------------------------------------

template <const char* Function>
void OverlayAll(Call& c) {
  zScaleform* overlay = MovieNamed("Overlay_ref");
  if (!overlay) return;
  // Up to 8 arguments are forwarded; further ones are dropped. They are copied first because
  // InvokeWith rewrites texts in place.
  constexpr unsigned kMax = 8;
  GFxValue values[kMax];
  const unsigned n = c.count < kMax ? c.count : kMax;
  for (unsigned i = 0; i < n; ++i) values[i] = c.args[i];
  InvokeWith(overlay, Function, values, n);
}
// Named arrays, because a string literal can't be a template argument.
constexpr char kHideAll[] = "HideAll";
constexpr char kShowAll[] = "ShowAll";

void SetMenuCrumb(Call& c) {
  zScaleform* overlay = MovieNamed("Overlay_ref");
  if (!overlay) return;
  // All four values are built with their expected types, but just as many as the caller passed are
  // forwarded, so the overlay sees the caller's own argument count.
  GFxValue values[4] = {GFxValue(c.String(0)), GFxValue(c.String(1)), GFxValue(c.Bool(2)), GFxValue(c.Bool(3))};
  InvokeWith(overlay, "SetMenuCrumb", values, c.count < 4 ? c.count : 4);
}
void SetMenuCrumbNav(Call& c) {
  zScaleform* overlay = MovieNamed("Overlay_ref");
  if (!overlay) return;
  GFxValue value(c.String(0));
  InvokeWith(overlay, "SetMenuCrumbNav", &value, c.count < 1 ? c.count : 1);
}

// --- Counters ----------------------------------------------------------------------------------

void GetCounterByName(Call& c) {
  // A name that isn't a counter leaves the result unset, as does an unknown uid in GetCounter.
  if (auto* counter = dynamic_cast<xCounter*>(zSceneFindObject(c.String(0)))) c.SetNumber(counter->GetCount(0));
}
void GetCounter(Call& c) {
  if (auto* counter = dynamic_cast<xCounter*>(zSceneFindObject(c.Uid(0)))) c.SetNumber(counter->GetCount(0));
}
void SetCounter(Call& c) {
  const u64 uid = c.Uid(0);
  auto* counter = dynamic_cast<xCounter*>(zSceneFindObject(uid));
  if (!counter) return;
  const int value = c.Int(1);
  // Taken before the write, so that setting the same value again sends no change event.
  const int was = counter->GetCount(0);
  counter->SetCount(value, 0);
  if (value != was) zEntEvent(counter, counter, eEvent_CountChanged);
  // The customization code and the cursor movie below are told about each write, even when the
  // value didn't change.
  zPlayerCustomizationCounterChanged(uid, value);
  if (uid == kCursorCounter)
    if (auto* movie = dynamic_cast<zScaleform*>(zSceneFindObject(kCursorMovie))) InvokeMovie(movie, "_root.UpdateCursorLR");
}

// --- The exercise just played ------------------------------------------------------------------

void IsFirstTutorialPlay(Call& c) { c.SetBool(GetEPM()->isFirstTutorialPlay); }
void IsFitnessTest(Call& c) { c.SetBool(GetEPM()->IsFitnessTest()); }
void ExerciseSupportsWeights(Call& c) {
  const zExercise* e = ExerciseOf(c.Uid(0));
  c.SetBool(e && e->HasWeight());
}
void GetMenuStartScreen(Call& c) { c.SetNumber(zScaleformNS::sMenuStartScreen); }

void GetExerciseDone(Call& c) {
  // States that count as done for the movie. eES_Input is one of them, and a state not listed
  // answers false.
  switch (GetEPM()->GetState()) {
    case eES_Input:
    case eES_ExerciseDone_Transition:
    case eES_ExerciseFail:
    case eES_WrapUp:
    case eES_SceneCleanUp:
    case eES_TutorialRevisitPlay:
    case eES_TutorialRevisitUpdate: return c.SetBool(true);
    default: return c.SetBool(false);
  }
}

template <eSessionType Type>
void IsSessionType(Call& c) {
  c.SetBool(GetEPM()->sessionType == Type);
}
// True on both sides of a challenge, whether it is being created or answered.
void IsMultiplayer(Call& c) {
  const eSessionType t = GetEPM()->sessionType;
  c.SetBool(t == eSessionType_ChallengeCreate || t == eSessionType_ChallengeResponse);
}
void True(Call& c) { c.SetBool(true); }
void False(Call& c) { c.SetBool(false); }
void WorkoutZero(Call& c) { c.SetNumber(0); }
void One(Call& c) { c.SetNumber(1); }
// Leaves the result unset, where WorkoutZero and False give the movie a definite answer.
void WorkoutNoValue(Call&) {}

void IsWarmupGoal(Call& c) { c.SetBool(GetEPM()->IsWarmupGoal()); }
void IsTutorialGoal(Call& c) { c.SetBool(GetEPM()->IsTutorialGoal()); }
void GetCurrentExerciseWeightLevel(Call& c) { c.SetNumber(GetEPM()->GetCurrentExerciseWeightLevel()); }
void SetCurrentExerciseWeight(Call& c) {
  GetEPM()->SetCurrentExerciseWeight(c.Int(0));
  // Reports success in every case; the manager's handling of the value is not passed back.
  c.SetBool(true);
}

void GetScorePercentage(Call& c) { c.SetNumber(GetEPM()->GetScorePercentage(0)); }
void GetCurrentReps(Call& c) { c.SetNumber(GetEPM()->GetEndCurrentReps(-1)); }
// Whole calories only: 12.9 is shown as 12.
void GetCaloriesBurned(Call& c) { c.SetNumber(std::floor(GetEPM()->GetEndCaloriesBurned(-1))); }

void GetExerciseName(Call& c) {
  // With exactly one argument the name of that object is wanted; any other count asks for the
  // current exercise.
  if (c.count != 1) return c.SetString(GetEPM()->GetExerciseName());
  xBase* o = zSceneFindObject(c.Uid(0));
  // The uid may name an exercise or a session, so both are tried. If it is neither, the result
  // stays unset; a missing name becomes an empty text.
  if (const auto* e = dynamic_cast<const zExercise*>(o)) {
    const char* name = e->asset->DisplayName.Get();
    c.SetString(name ? name : "");
  } else if (const zExerciseSession* s = WorkoutSessionOf(o)) {
    c.SetString(s->GetDisplayName() ? s->GetDisplayName() : "");
  }
}
void GetExerciseTime(Call& c) {
  if (const zExercise* e = ExerciseOf(c.Uid(0))) c.SetNumber(ExerciseProgramManager::GetTimeLimit(e, 0));
}
void WorkoutBestReps(Call& c) { c.SetNumber(GetEPM()->GetBestReps(0)); }

void GetGrade(Call& c) {
  // A grade outside the five letters sets no result, so the movie receives no letter at all.
  if (const char* letter = GradeLetter(GetEPM()->GetEndChainGrade(-1))) c.SetString(letter);
}
void GetMedal(Call& c) {
  const u32 i = GetEPM()->currentExerciseInSession;
  // The index is checked against the size of the medal array; outside it the answer is 0.
  c.SetNumber(i < zMyCustomSession::kMaxExercises ? GetEPM()->customSession.medalResults[i] : 0);
}
void GetScore(Call& c) { c.SetNumber(GetEPM()->GetEndScore(0)); }
void GetChainScore(Call& c) { c.SetNumber(static_cast<u32>(GetEPM()->GetChainScore(0))); }
void GetTimeRemaining(Call& c) { c.SetNumber(GetEPM()->GetTimeRemaining()); }
void GetAllGesturesAreFaithBased(Call& c) { c.SetBool(GetEPM()->GetAllGesturesAreFaithBased()); }
void IsBalanceSummaryVisible(Call& c) { c.SetBool(GetEPM()->CurrentExerciseSupportsBoard()); }
void GetBalancePercent(Call& c) { c.SetNumber(GetEPM()->balancePercent); }
void GetBestBalancePercent(Call& c) { c.SetNumber(GetEPM()->GetBestBalancePercent()); }
// Serves two names in the table below, GetAutoSyncTimerElapsed and GetAutoSyncEnabled.
void GetAutoSync(Call& c) { c.SetBool(zDatabaseAutoSync::GetInstance()->IsDatabaseAutoSyncEnabled()); }

// The seconds left of the workout at the current exercise's HUD timer
// segment.
void GetWorkoutTimeLeft(Call& c) {
  const zMyCustomSession& cs = GetEPM()->customSession;
  // An exercise index outside the session counts as segment 1, the full time.
  const int at = cs.currExercise;
  const s64 segment = at >= 0 && static_cast<u32>(at) < zMyCustomSession::kMaxExercises
                          ? static_cast<s64>(cs.exerciseIDs[at].hudTimerSegmentID)
                          : 1;
  switch (segment) {
    case 1: return c.SetNumber(1500);
    case 5: return c.SetNumber(1200);
    case 8: return c.SetNumber(900);
    case 11: return c.SetNumber(600);
    case 14: return c.SetNumber(300);
    // Segments without a fixed time lose 90 seconds each from 1500: segment 2 gives 1410 and
    // segment 4 gives 1230. The fixed ones break that line, as segment 5 gives 1200 where the
    // formula would say 1140, so they must be matched first. Segment 17 is the last above 0, with
    // 60.
    default: return c.SetNumber(static_cast<double>(1500 - 90 * (segment - 1)));
  }
}

// --- The table ---------------------------------------------------------------------------------

const Method<CallFn> kWorkoutCalls[] = {
    {"IsFirstTutorialPlay", &IsFirstTutorialPlay},
    {"HideOverlay", &OverlayAll<kHideAll>},
    {"ShowOverlay", &OverlayAll<kShowAll>},
    {"IsFitnessTest", &IsFitnessTest},
    {"SetMenuCrumb", &SetMenuCrumb},
    {"SetMenuCrumbNav", &SetMenuCrumbNav},
    {"ExerciseSupportsWeights", &ExerciseSupportsWeights},
    {"GetNumSavedImages", &WorkoutNoValue},
    {"GetMaxSavedImages", &WorkoutNoValue},
    {"GetOldestImage", &WorkoutNoValue},
    {"GetNewestImage", &WorkoutNoValue},
    {"GetImagesDirty", &WorkoutNoValue},
    {"GetImageDBLoaded", &WorkoutNoValue},
    {"GetImageDBWriting", &WorkoutNoValue},
    {"GetImageValid", &WorkoutNoValue},
    {"HasAnySavedSessions", &HasAnySavedSessions},
    {"SetSessionName", &SetSessionName},
    {"GetSessionName", &GetSessionName},
    {"GetSavePremadeSessionNum", &GetSavePremadeSessionNum},
    {"SavePremadeSession", &SavePremadeSession},
    {"WasCustomSessionSaved", &WasCustomSessionSaved},
    {"SetExerciseAlternative", &SetExerciseAlternative},
    {"LaunchWorkoutProgram", &LaunchWorkoutProgram},
    {"LaunchWorkoutProgramDirectly", &LaunchWorkoutProgramDirectly},
    {"LaunchUTM", &LaunchUTM},
    {"GetMenuStartScreen", &GetMenuStartScreen},
    {"GetExerciseDone", &GetExerciseDone},
    {"SetupNewWorkoutProgram", &SetupNewWorkoutProgram},
    {"GetHasCompletedWorkoutProgram", &GetHasCompletedWorkoutProgram},
    {"GetHasWorkoutProgram", &GetHasWorkoutProgram},
    {"IsDateOutOfBound", &IsDateOutOfBound},
    {"IsWorkoutCompleteFuture", &IsWorkoutCompleteFuture},
    {"ClearFutureWorkout", &ClearFutureWorkout},
    {"GetHasProgramWorkoutToday", &GetHasProgramWorkoutToday},
    {"ProgramShouldShowFail", &ProgramShouldShowFail},
    {"ProgramShouldShowWarning", &ProgramShouldShowWarning},
    {"GetProgramWorkoutsCompleted", &ProgramDays<&zExerciseProgram::daysCompleted>},
    {"GetProgramWorkoutsMissed", &ProgramDays<&zExerciseProgram::daysMissed>},
    {"GetProgramWorkoutsNeeded", &ProgramDays<&zExerciseProgram::daysNeeded>},
    {"GetProgramShouldRemindTakePicture", &False},
    {"GetHasExerciseTarget", &False},
    {"GetMPChallengeResult", &WorkoutZero},
    {"GetUTMBonusTimeLimit", &WorkoutZero},
    {"GetCurrentProgramName", &GetCurrentProgramName},
    {"GetCounterByName", &GetCounterByName},
    {"GetCounter", &GetCounter},
    {"SetCounter", &SetCounter},
    {"SetCustomExercises", &SetCustomExercises},
    {"IsPremadeSession", &IsSessionType<eSessionType_Premade>},
    {"IsCustomSession", &IsSessionType<eSessionType_Custom>},
    {"IsRecommendedProgram", &IsSessionType<eSessionType_RecommendedProgram>},
    {"IsMultiplayer", &IsMultiplayer},
    {"IsActivity", &False},
    {"IsUTM", &False},
    {"IsMultiplayerSimul", &False},
    {"IsDorvinBarEnabled", &False},
    {"CanAdjustExerciseWeight", &False},
    {"IsP1", &True},
    {"IsWarmupGoal", &IsWarmupGoal},
    {"IsTutorialGoal", &IsTutorialGoal},
    {"GetCurrentExerciseWeightLevel", &GetCurrentExerciseWeightLevel},
    {"SetCurrentExerciseWeight", &SetCurrentExerciseWeight},
    {"GetDailyGraphData", &DailyGraphData},
    {"GetWeeklyGraphData", &WeeklyGraphData},
    {"GetMonthlyGraphData", &MonthlyGraphData},
    {"GetScorePercentage", &GetScorePercentage},
    {"GetRepsGoal", &WorkoutNoValue},
    {"GetBonusScore", &WorkoutNoValue},
    {"GetCurrentReps", &GetCurrentReps},
    {"GetCaloriesBurned", &GetCaloriesBurned},
    {"GetExerciseName", &GetExerciseName},
    {"GetExerciseTime", &GetExerciseTime},
    {"GetExerciseCals", &WorkoutZero},
    {"GetPrevTime", &WorkoutZero},
    {"GetBestTime", &WorkoutZero},
    {"GetPrevReps", &WorkoutZero},
    {"GetHighestGestureStreak", &WorkoutZero},
    {"GetBestReps", &WorkoutBestReps},
    {"GetGrade", &GetGrade},
    {"GetBestMedalInCurrentExercise", &One},
    {"GetMedal", &GetMedal},
    {"GetScore", &GetScore},
    {"GetChainScore", &GetChainScore},
    {"GetTimeRemaining", &GetTimeRemaining},
    {"GetAllGesturesAreFaithBased", &GetAllGesturesAreFaithBased},
    {"IsBalanceSummaryVisible", &IsBalanceSummaryVisible},
    {"GetBalancePercent", &GetBalancePercent},
    {"GetBestBalancePercent", &GetBestBalancePercent},
    {"GetAutoSyncTimerElapsed", &GetAutoSync},
    {"GetAutoSyncEnabled", &GetAutoSync},
    {"GetWorkoutTimeLeft", &GetWorkoutTimeLeft},
};
// Adding or removing a row needs this number changed too, which catches a line lost by accident.
static_assert(std::size(kWorkoutCalls) == 91);

}  // namespace

// Grades 0 to 4 map to A, B, C, D and F; anything else gives null, which GetGrade tests for. The
// letters are literals and stay valid after the call.
const char* zScaleformWorkoutCalls::GradeLetter(int grade) {
  static const char* const kGrades[] = {"A", "B", "C", "D", "F"};
  return grade >= 0 && grade < static_cast<int>(std::size(kGrades)) ? kGrades[grade] : nullptr;
}

zWorkoutLaunchHooks& zWorkoutLaunch() { return gLaunch.Get(); }
// Puts another hooks object in place for the launches that follow, since they fetch it through
// zWorkoutLaunch() each time.
void zWorkoutLaunchHooksRegister(zWorkoutLaunchHooks* hooks) { gLaunch.Set(hooks, "WorkoutLaunch"); }

// One call registers all four categories: "KWOB" here, then "STAT", "CHAL" and "DATE" through
// RegisterStatCalls.
void zScaleformWorkoutCallsRegister() {
  Calls().Add(Pack("KWOB"), kWorkoutCalls, std::size(kWorkoutCalls));
  RegisterStatCalls();
}
