/*
 * Drives a workout session as a state machine that is stepped once a frame. Update runs any queued
 * retry and then FrameStep, which advances the loading of exercises, applies a requested state
 * change, runs timed commands and updates the current state. SetState only records a request;
 * StateChange carries it out later through LeaveState and EnterState, once command lists and
 * screen fades allow it. Overlays such as a revisited tutorial bypass that path by saving and
 * overwriting both state fields. SceneInit and SceneExit bracket each scene, while Save and Load
 * carry the programme and the menu positions across runs.
 */
#include "Game/JORV/ExerciseProgramManager.h"

#include "Core/x/xCounter.h"
#include "Core/x/xEnt.h"
#include "Core/x/xEvent.h"
#include "Core/x/xScreenFade.h"
#include "Core/x/xString.h"
#include "Core/x/xUIDMgr.h"
#include "Core/x/xutil.h"
#include "Core/x/xserializer.h"
#include "Engine/AssetManager/DomainMgr.h"
#include "Engine/IO/FriendList/FriendListModule.h"
#include "Engine/IO/Pad/PadInput.h"
#include "Engine/IO/Pad/PadNative.h"
#include "Engine/Memory/Memory.h"
#include "Engine/Util/RTTID.h"
#include "Engine/World/Entity.h"
#include "Game/App/zGameState.h"
#include "Game/App/zGlobals.h"
#include "Game/AI/zNPCGeneric.h"
#include "Game/App/zServices.h"
#include "Game/UI/zHudBase.h"
#include "Game/Gesture/zGestureCombo.h"
#include "Game/Gesture/zGesturePiece.h"
#include "Game/Gesture/zGestureRecognizer.h"
#include "Game/Input/zPlayerInput.h"
#include "Game/Input/zPlayerInputPadMgr.h"
#include "Game/JORV/zExerciseProgram.h"
#include "Game/JORV/zProgramHooks.h"
#include "Game/Scene/zScene.h"
#include "Game/Scene/zViewport.h"
#include "Game/UI/zScaleform.h"
#include "Game/UI/zUIMgr.h"
#include "Game/UI/zVQLoadingScreen.h"
#include "Game/World/zDirection.h"

#include <cstdio>
#include <cstring>
#include <initializer_list>
#include <new>

namespace {

using Screens = Vuva::zExercisePeripheralScreensAsset;

// These objects are found through ByHash and addressed through Send, so in a scene that has none
// of them the event is dropped without any error.
constexpr u32 kScriptFailure = 0xB8E27CF1;
constexpr u32 kScriptInput = 0x746F7153;
constexpr u32 kScriptWrapUp = 0x9A8B4E31;
constexpr u32 kScriptMusic = 0xA74A4D80;

constexpr u32 kEventPlay = 0x0ACC48B8;
constexpr u32 kEventSwitch = 0x8CEBAE88;
constexpr u32 kManagerMusicStop = 0x48B5A5BE;
constexpr u32 kEventMusicPlay = 0x3835F5B0;
constexpr u32 kEventShowHidePart = 0xF1AC08A9;
constexpr u32 kEventAnimOverlaySwapSet = 0xA07DB32C;
constexpr u32 kHudShowTutorialStats = 0x733FA823;
constexpr u32 kHudShowTutorialPrevBest = 0xAECD05CB;

// The count must match the list: an extra name fails to compile, while a missing one leaves a null
// pointer that NeedLoadingScreenDelay would read through. That function builds a tag from the
// first four characters of each name, so no entry may be shorter.
constexpr int kStudioCount = 9;
constexpr const char* kStudioIDs[kStudioCount] = {"GBCA", "GBCD", "GBCN", "GDLA", "GDLD", "GDLN", "GHHA", "GHHD", "GHHN"};

ExerciseProgramManager* gEPM = nullptr;

// The friend-list refresh a challenge being created asks for after each
// exercise: one context for the whole run, counting the refreshes that ended.
class FriendListRefresh : public IO::UpdateFriendListContext {
 public:
  void Completed() override { ++completed; }
  int completed = 0;
};
// Its address is handed to UpdateFriendList, so it has static storage and stays valid however long
// the refresh takes to end.
FriendListRefresh gFriendListRefresh;

// A scene object by a fixed name hash, through the uid map.
xBase* ByHash(u32 hash) {
  // A uid of 0 means the hash is not in the map. The result is then null, which Send accepts.
  const u64 uid = xUIDMgrFindUID(hash);
  return uid ? zSceneFindObject(uid) : nullptr;
}

// Callers pass lookup results straight in; the null test here is what allows them to leave out
// their own.
void Send(xBase* to, u32 event) {
  if (to) zEntEvent(to, event);
}

void SendShowHide(xBase* to, u32 action, s32 index) { zProgramShowHidePart(to, action, index); }

// The phase of a screen fade (eScreenFadeObjState); anything but a fade is off.
int FadeState(xBase* fade) {
  // The cast gives null both for a null pointer and for an object of another type. Both read as
  // off, so a scene without fades does not hold state changes back.
  const auto* f = dynamic_cast<const xScreenFade*>(fade);
  return f ? f->state : eScreenFadeObjOff;
}

// The trainer wants spawning only when it is an NPC out of the scene (never
// present, or removed); any other object stands where it is.
bool TrainerAbsent(xBase* trainer) {
  // A null trainer gives false as well, so callers do not try to spawn one in that case.
  const auto* npc = dynamic_cast<const zNPCBase*>(trainer);
  return npc && !npc->IsPresent();
}

// The trainer on the marker: the marker's rotation and place as its frame,
// no velocity, one step of animation physics, and its head looking ahead
// again.
void PlaceOnMarker(xBase* trainer, const zDirection& marker) {
  auto* npc = dynamic_cast<zNPCEntity*>(trainer);
  if (!npc) return;
  xMat4x3 frame{};
  xMat3x3Euler(&frame, marker.GetYaw(), marker.GetPitch(), marker.GetRoll());
  marker.GetLocation(&frame.pos);
  npc->SetFrameFromMat4x3(frame);
  // Velocity is cleared before the step below, so that earlier movement is not carried into it and
  // the trainer does not drift off the marker.
  npc->KillVelocity();
  npc->UpdateWithVelocity(1.0f / 60.0f);
  if (auto* generic = dynamic_cast<zNPCGeneric*>(npc)) generic->headTracker.Reset();
}


// Each event to every dispatcher of the scene, one event after the other.
void NotifyDispatchers(std::initializer_list<u32> events) {
  zScene* scene = globals.sceneCur;
  if (!scene) return;
  for (u32 event : events) {
    xBase* next = nullptr;
    for (xBase* o = scene->baseInfo[Util::RTTID_Dispatcher].entz.head; o; o = next) {
      // The successor is read before the event goes out, so the walk can continue even if handling
      // the event takes this object off the list.
      next = zSceneObjectList::Next(o);
      zEntEvent(o, event);
    }
  }
}

}  // namespace

// The payload is eight bytes: the action as an unsigned value at offset 0 and the part index as a
// signed value at offset 4. A receiver has to read them at the same offsets.
void zProgramShowHidePart(xBase* to, u32 action, s32 index) {
  if (!to) return;
  Vuva::EventAny p(8);
  p.SetU32(0, action);
  p.SetS32(4, index);
  zEntEvent(to, kEventShowHidePart, &p);
}

void zExerciseStartNotifyDispatchers() { NotifyDispatchers({0xAA3CC21A}); }
void zExerciseSessionEndNotifyDispatchers() { NotifyDispatchers({0xFC31BC1E}); }
void zExerciseEndNotifyDispatchers() { NotifyDispatchers({0xAEDD6163, 0xFBFE50A2}); }

int zFriendListRefreshesCompleted() { return gFriendListRefresh.completed; }

// The manager is built on the first call, on the global heap, and the same object is returned from
// then on.
ExerciseProgramManager* GetEPM() {
  if (!gEPM) gEPM = new (Memory::GlobalHeap, eMemMgrTag_EntityMisc) ExerciseProgramManager();
  return gEPM;
}

// Destroys the manager and builds a new one in the same storage, so pointers obtained earlier from
// GetEPM still point at the live object. If none has been built yet nothing happens, and the next
// GetEPM makes a fresh one.
void ResetEPM() {
  if (gEPM) {
    gEPM->~ExerciseProgramManager();
    new (gEPM) ExerciseProgramManager();
  }
}

// --- Life cycle -------------------------------------------------------------------------------------

void ExerciseProgramManager::Setup() {
  previousProgramID = currentProgramID = 0;
  currentProgram = nullptr;
  currentExerciseInSession = 0;
  currentExercise = nullptr;
  currentIntensity = 0;
  currentMusicTrackID = 0;
  // With both fields equal StateChange sees no request, so the machine rests until SetState is
  // called.
  exerciseState = nextExerciseState = eES_Unknown;
  genericTimer = 0.0f;
  screenFadeDown = screenFadeUp = readySteadyGoMovie = lightingFadeObject = nullptr;
  peripheralScreens = nullptr;
  sessionType = eSessionType_Custom;
  exerciseHasStarted = exerciseHasEnded = exerciseWasRestarted = exerciseWasSkipped = false;
  customSessionSaved = balanceBoardSkip = false;
  syncBoardPlayer = resistancePlayer = nullptr;
  isFirstTutorialPlay = isP2ReadyScreenShowing = wasPlaying = false;
  shouldAccountStreak = false;
  nextExerciseDelay = 0;
  curPlayerMaskPos = ePlayerMask_Hidden;
  playerMask = nullptr;
}

// Resets what belongs to one scene. Unlike Setup it leaves the programme ids, the current
// programme and the session type as they are, so a running programme carries over into the next
// scene.
void ExerciseProgramManager::SceneInit() {
  exerciseState = nextExerciseState = eES_Unknown;
  currentMusicTrackID = 0;
  cmdsList = nullptr;
  cmdIdx = 0;
  cmdRemainingTime = 0.0f;
  lastPeripheralTutorialDisplayed = 0;
  currentExercise = nullptr;
  wasPaused = 0;
  // Each option stays null if the scene has no object of that name or the object is not a counter.
  southpawOption = dynamic_cast<xCounter*>(zSceneFindObject("Handedness_counter_reference"));
  balanceBoardOption = dynamic_cast<xCounter*>(zSceneFindObject("wiiBalanceBoard_counter_ref"));
  dorvinBarOption = dynamic_cast<xCounter*>(zSceneFindObject("DorvinBar_counter_reference"));
  streakCounterForAccomplishment = longestStreakCounter = nullptr;
  loadingScreenStopped = isP2ReadyScreenShowing = firstExerciseBegun = false;
  // Load fills these two tables from the save, so it has to run after this point; positions loaded
  // earlier would be zeroed here.
  std::memset(quickPlayPos, 0, sizeof quickPlayPos);
  std::memset(programPos, 0, sizeof programPos);
  customSession.isPendingPortal = false;
}

// Records the player ports ahead of SceneExit, for use when they may have changed by the time the
// scene goes. SceneExit calls this itself if nobody has done so.
void ExerciseProgramManager::TakeExitPorts() {
  zProgramHooks& h = zProgram();
  exitPorts.taken = true;
  exitPorts.player0 = h.PlayerPort();
  exitPorts.every = h.PlayerPorts();
}

void ExerciseProgramManager::SceneExit() {
  tutorialMovie.Unload(true);
  zProgramHooks& h = zProgram();
  if (!exitPorts.taken) TakeExitPorts();
  NunchukChecksOff(exitPorts.every);
  // The order matters: all pad checks go off first, then the one for the player's own port comes
  // back on. The other way round, that port would end up unchecked too.
  h.DisableAllPadChecks();
  h.PadCheck(exitPorts.player0, true);
  // Clearing the record also resets its taken flag, so the next scene exit reads the ports afresh
  // instead of reusing these.
  exitPorts = {};
  globals.playerUI = 0;
  SessionCleanup();
  zExercise2::ClearCharacters();
  // The fades, the countdown movie and the lighting object are the scene's
  // objects and go with it; the next scene's first state change reads the
  // fades before its exercise set-up finds that scene's own.
  screenFadeDown = screenFadeUp = readySteadyGoMovie = lightingFadeObject = nullptr;
}

void ExerciseProgramManager::NunchukChecksOff(const std::vector<int>& ports) {
  zProgramHooks& h = zProgram();
  for (int port : ports) h.NunchukCheck(port, false);
}

// --- Persistent data --------------------------------------------------------------------------------

void ExerciseProgramManager::Save(xSerial* s, int) {
  s->Write(static_cast<unsigned long long>(previousProgramID));
  s->Write(static_cast<unsigned long long>(currentProgramID));
  zProgram().ProgramSave(currentProgram, s);
  for (int v : quickPlayPos) s->Write(v);
  for (auto& row : programPos)
    for (int v : row) s->Write(v);
}

void ExerciseProgramManager::Load(xSerial* s, int) {
  unsigned long long id = 0;
  s->Read(&id);
  previousProgramID = id;
  s->Read(&id);
  currentProgramID = id;
  // The pointer is not saved; it is looked up again from the id, so the scene's objects must exist
  // before Load runs. If the lookup fails the id is kept while the pointer is null.
  currentProgram = currentProgramID ? zSceneFindObject(currentProgramID) : nullptr;
  zProgram().ProgramLoad(currentProgram, s);
  for (int& v : quickPlayPos) s->Read(&v);
  for (auto& row : programPos)
    for (int& v : row) s->Read(&v);
}

// Reads just the two programme ids at the head of the data and tells whether both can be resolved.
// An id passes when it is 0 or names an object of the programme type. The text in why is written
// only when the result is false.
bool ExerciseProgramManager::LoadIntact(xSerial* s, char* why, int whyLen) {
  const char* const which[] = {"last finished", "running"};
  // The order of these words follows Save: the first id read is previousProgramID, the second
  // currentProgramID. Swapping them would put the wrong word in the message.
  for (const char* what : which) {
    unsigned long long id = 0;
    s->Read(&id);
    const xBase* program = id ? zSceneFindObject(id) : nullptr;
    if (id == 0 || (program && program->baseType == zExerciseProgram::kRTTID)) continue;
    // A save is judged only against content that loaded: with a pack of the
    // disc not loaded, or a programme record refused, the programme may be
    // in what did not. A movie or a sound project that did not load holds no
    // programme, and the save is judged all the same.
    if (Domains::MayLack(zExerciseProgram::kRTTID)) {
      OSReport("ExerciseProgramManager: the save's %s programme %016llx is not among what the disc loaded, and a "
               "pack or a programme of the disc did not load: the save is not judged on it\n",
               what, id);
      continue;
    }
    // snprintf cuts the text to whyLen including the terminator, so a short buffer loses the end
    // of the message but is not overrun.
    std::snprintf(why, static_cast<std::size_t>(whyLen), "its %s programme is %016llx, which the disc holds no programme of",
                  what, id);
    return false;
  }
  return true;
}

// --- The frame ----------------------------------------------------------------------------------------

void ExerciseProgramManager::Update(float dt) {
  mainThread = std::this_thread::get_id();
  // The exchange reads and clears the request in one step, so a retry queued at that moment is not
  // lost between a read and a separate clear. Several requests made before one frame lead to a
  // single DoRetry.
  if (retryQueued.exchange(false)) DoRetry();
  FrameStep(dt);
  // Taken after the step, so this stored flag reflects the state the frame ended in.
  exercisingNow = IsInExercise();
}

void ExerciseProgramManager::FrameStep(float dt) {
  const bool paused = zGameIsPaused() != 0;
  // With a zero step the timers stand still, yet the tutorial movie, pending state changes and the
  // state's own update still run during a pause.
  if (paused) dt = 0.0f;
  wasPaused = paused ? 1 : 0;
  tutorialMovie.Update();
  // This delay counts unpaused frames, not seconds. Set to 3, it goes 2, 1, 0 and prepares the
  // next exercise on the third such frame; the test for above 0 keeps it from firing again.
  if (nextExerciseDelay > 0 && !paused && --nextExerciseDelay == 0) customSession.PrepareNextExercise();
  // As long as this returns false, state changes, commands and timers all wait.
  if (!customSession.UpdateExerciseLoad()) return;
  // StateChange returns true for states that may ask for a successor on entry, so such a chain
  // finishes in one frame. SetupPeripheral, for example, requests Input or Exercising, which is
  // entered on the next pass unless a command list or a fade holds it back.
  while (StateChange()) {
  }
  CmdUpdate(dt);
  // A command may just have asked for another state. The old state is then not updated again, as
  // its update could overwrite that request.
  if (nextExerciseState != exerciseState) return;
  bool justExpired = false;
  // justExpired is true only in the frame that brings the timer to 0 or below. From 0.1 with steps
  // of 0.0625, the first frame leaves 0.0375 and the second -0.025, which sets it; later frames
  // report only that the time has run out. A timer that starts at 0 never sets it.
  if (genericTimer > 0.0f) {
    genericTimer -= dt;
    justExpired = genericTimer <= 0.0f;
  }
  StateUpdate(dt, genericTimer <= 0.0f, justExpired);
}

// Only records the wish. Until StateChange acts on it, a later call replaces an earlier one, and
// asking for the current state cancels a pending change. Pausing is enabled at the request for
// Setup, not on entry.
void ExerciseProgramManager::SetState(eExerciseState s) {
  if (s == eES_Setup) zUIMgrEnablePause(true);
  nextExerciseState = s;
}

bool ExerciseProgramManager::StateChange() {
  // A running command list, or a fade still in motion, postpones the change. The request is kept
  // and tried again next frame.
  if (nextExerciseState == exerciseState || cmdsList) return false;
  if (FadeState(screenFadeDown) == eScreenFadeObjFadeDown) return false;
  if (FadeState(screenFadeUp) == eScreenFadeObjFadeUp) return false;
  LeaveState(exerciseState);
  // Stored before EnterState runs, because entering can call SetState. Copying nextExerciseState
  // afterwards would take over that new request without ever entering its state.
  exerciseState = nextExerciseState;
  EnterState(exerciseState);
  // This comparison depends on the order of the enum: states listed after SetupPeripheral count as
  // the exercise having begun.
  if (exerciseState > eES_SetupPeripheral) firstExerciseBegun = true;
  return exerciseState == eES_Setup || exerciseState == eES_SetupPeripheral ||
         exerciseState == eES_ExerciseDone_Transition;
}

// Undoes what entering a state switched on. It runs only for changes made through StateChange, so
// opening an overlay over an exercise does not trigger the clean-up below.
void ExerciseProgramManager::LeaveState(eExerciseState s) {
  switch (s) {
    case eES_Input:
      tutorialMovie.Stop();
      break;
    case eES_Exercising: {
      StopScaleformMovie(readySteadyGoMovie);
      if (auto* fade = dynamic_cast<xEnt*>(lightingFadeObject)) xEntHide(fade);
      zGesturePiece::DeactivateGesturePieces();
      if (RequiresNunchuck()) NunchukChecksOff(zProgram().PlayerPorts());
      xBase* player = zProgram().Player0();
      SendShowHide(player, 1, 36);
      SendShowHide(player, 1, 37);
      if (const Vuva::zExercise2Asset* a2 = CurrentPart2Asset()) Send(zSceneFindObject(a2->ExerciseStart.OutroScript), eEvent_Run);
      exerciseHasStarted = false;
      if (currentExercise) {
        WiiBalanceTracker* t = currentExercise->GetWiiBalanceTracker(0);
        // The percentage is copied out first because the tracker is reset on the next line.
        balancePercent = t->GetBalancePercent();
        t->ResetData();
      }
      break;
    }
    case eES_ExerciseFail:
      NewMusic(0);
      Send(ByHash(kScriptFailure), eEvent_Stop);
      break;
    case eES_SceneCleanUp:
      if (CurrentPart2()) zExercise2::ResetBehaviorTrees(true, true);
      NewMusic(0);
      break;
    default:
      break;
  }
}

// Shared by the Input and SyncBalanceBoard states. The scripted scene set-up needs asset data, but
// the timer and the input script are started without it.
void ExerciseProgramManager::EnterInput() {
  const Vuva::zExercise2Asset* a2 = CurrentPart2Asset();
  if (a2 && CurrentPart2()) {
    NewCamera(a2->Input.CameraID43, a2->Input.CameraID169, true);
    xBase* trainer = GetOurTrainer();
    if (TrainerAbsent(trainer)) CurrentPart2()->SpawnTrainer();
    zExercise2::SetBehaviorTrees(0, a2->Input.TrainerBehaviorTree);
    zExercise2::SetGirlBehaviorTrees(a2->Input.GirlLeftBehaviorTree, a2->Input.GirlRightBehaviorTree);
  }
  // With 0 the time counts as run out on the first update, so only the tutorial's loading is
  // waited for. With 1.0 the state also lasts at least a second.
  genericTimer = KeepsLoadingScreen() ? 0.0f : 1.0f;
  Send(ByHash(kScriptInput), eEvent_Run);
}

u32 ExerciseProgramManager::Configuration() const {
  return currentExercise ? static_cast<u32>(currentExercise->asset->Input.Configuration)
                         : Vuva::eControllerPeripheralConfig_NONE;
}

// Together with RequiresNunchuck this splits the two-handed case: exactly one of the pair is true
// for BOTH_HANDS, depending on whether two controllers are in use, and both are false for other
// configurations.
bool ExerciseProgramManager::RequiresSecondController() const {
  return Configuration() == Vuva::eControllerPeripheralConfig_BOTH_HANDS &&
         zGestureRecognizer::GetInstance()->IsTwoControllersConfiguration();
}

bool ExerciseProgramManager::RequiresNunchuck() const {
  return Configuration() == Vuva::eControllerPeripheralConfig_BOTH_HANDS &&
         !zGestureRecognizer::GetInstance()->IsTwoControllersConfiguration();
}

void ExerciseProgramManager::ControllerChecks() {
  zProgramHooks& h = zProgram();
  if (!h.PlayerIsHuman()) return;
  // An exercise done on the balance board counts nothing without one (it
  // ended on its time limit, none counted, without a word).
  if (CurrentExerciseSupportsBoard() && !balanceBoardSkip && !zPlayerInputNS::padManager.GetBalancePad())
    OSReport("Workout: the exercise \"%s\" is done on the balance board, and no balance board is connected: its "
             "movements cannot count\n",
             GetExerciseName());
  const int a = h.PlayerPort();
  const int second = h.PlayerSecondPort();
  // An exercise that needs no controller must not be interrupted over a missing one, so its pad
  // check goes off. The nunchuk check is left as it was in that case.
  if (Configuration() != Vuva::eControllerPeripheralConfig_NONE) {
    h.PadCheck(a, true);
    h.NunchukCheck(a, RequiresNunchuck());
  } else {
    h.PadCheck(a, false);
  }
  // A negative port means there is no second controller port to check.
  if (second >= 0) h.PadCheck(second, RequiresSecondController());
}

void ExerciseProgramManager::EnterState(eExerciseState s) {
  zProgramHooks& h = zProgram();
  // Both are read before the switch and so describe the exercise current on entry. Setup runs
  // ExerciseSetup, which may change it, and does not use them afterwards.
  const Vuva::zExercise2Asset* a2 = CurrentPart2Asset();
  zExercise2* part2 = CurrentPart2();
  switch (s) {
    case eES_Setup:
      h.SubtitlesClear();
      ExerciseSetup();
      h.HudCall("SetGestureStreakCounter", 0.0);
      resistancePlayer = nullptr;
      break;
    case eES_SetupPeripheral:
      h.SubtitlesClear();
      h.ClearPadBindings();
      h.BindPlayerPorts();
      LoadPeripheralTutorial();
      // Has to follow LoadPeripheralTutorial, since it judges the uid that call has just passed to
      // the movie.
      showPeripheralTutorial = ShouldShowPeripheralTutorial(tutorialMovie.nextDynamicScaleformUID);
      // A restarted exercise does not repeat its start commands. When a list is started, the state
      // requested below waits until that list is done.
      if (!exerciseWasRestarted) RunExerciseStartCommandList();
      if (!showPeripheralTutorial) {
        // Only the path without a tutorial stops the loading screen here; the Input state does it
        // once its movie is ready.
        StopLoadingScreen();
        SetState(eES_Exercising);
      } else {
        SetState(eES_Input);
      }
      break;
    case eES_Input:
      EnterInput();
      break;
    case eES_Exercising: {
      ControllerChecks();
      if (a2 && part2) {
        xBase* trainer = GetOurTrainer();
        // Spawning comes before showing the trainer and its parts, so that these act on a trainer
        // that is present.
        if (TrainerAbsent(trainer)) part2->SpawnTrainer();
        if (auto* ent = dynamic_cast<xEnt*>(trainer)) xEntShow(ent);
        const auto& parts = a2->ExerciseStart.TrainerShowHideModelPart;
        for (u32 i = 0; i < parts.count; ++i) ShowHideTrainerParts(parts.data.Get()[i].action, parts.data.Get()[i].index);
        const u64 group = a2->ExerciseStart.GesturePieceGroup;
        const World::EntityManager* mgr = World::GetEntityManager();
        if (const void* asset = group && mgr ? mgr->FindAsset(group) : nullptr)
          zGesturePiece::ActivateGesturePiecesFromGroup(static_cast<const Vuva::GesturePieceGroup*>(asset), group);
        Send(zSceneFindObject(a2->ExerciseStart.IntroScript), eEvent_Run);
      }
      // The calorie value is worked out from the time limit and the target repetitions. A warm-up
      // goal counts as a single repetition, so its whole effort falls on that one.
      if (currentExercise)
        caloriesPerRep = CalculateCaloriesPerRep(currentExercise->asset->METsType, playerWeight, GetTimeLimit(0),
                                                 currentExercise->IsWarmupGoal() ? 1 : GetTargetReps(0));
      if (a2) NewCamera(a2->ExerciseStart.CameraID43, a2->ExerciseStart.CameraID169, true);
      if (a2 && part2) {
        zExercise2::SetBehaviorTrees(a2->ExerciseStart.PlayerBehaviorTree, a2->ExerciseStart.TrainerBehaviorTree);
        zExercise2::SetGirlBehaviorTrees(a2->ExerciseStart.GirlLeftBehaviorTree, a2->ExerciseStart.GirlRightBehaviorTree);
      }
      exerciseHasStarted = exerciseHasEnded = shownRepCounter = false;
      // Zero makes the time count as run out from the first update, without a justExpired frame
      // until something sets the timer again.
      genericTimer = 0.0f;
      if (Hud::Get() && currentExercise &&
          currentExercise->asset->Goal != Vuva::eGoalType_FitnessTest && !currentExercise->IsWarmupGoal()) {
        h.HudEvent(kHudShowTutorialStats);
        h.HudEvent(kHudShowTutorialPrevBest);
      }
      zGestureCombo* combo = currentExercise ? currentExercise->GetComboWidget(GetCurrentVariantID()) : nullptr;
      h.HudCall("SetComboLength", combo ? combo->GetDisplayComboSize() : 0.0);
      RunMusicSelectionScript();
      timeInExercise = fractionalExerciseTime = 0.0f;
      // The next exercise is prepared either a while after this one starts or during wrap-up, not
      // both. A restart does not arm the countdown a second time.
      if (!exerciseWasRestarted && !ShouldStreamLoadDuringWrapUp()) nextExerciseDelay = kNextExerciseDelay;
      if (combo) combo->CalculateMaxScorePossible();
      break;
    }
    case eES_ExerciseDone_Transition:
      RecordResults();
      break;
    case eES_ExerciseFail:
      Send(ByHash(kScriptFailure), eEvent_Run);
      break;
    case eES_WrapUp:
      h.SubtitlesClear();
      Send(ByHash(kScriptWrapUp), eEvent_Run);
      if (a2 && part2) {
        zExercise2::SetBehaviorTrees(0, a2->WrapUp.TrainerBehaviorTree);
        zExercise2::SetGirlBehaviorTrees(a2->WrapUp.GirlLeftBehaviorTree, a2->WrapUp.GirlRightBehaviorTree);
        if (ShouldStreamLoadDuringWrapUp()) {
          zExercise2::ResetBehaviorTrees(true, false);
          if (xBase* trainer = GetOurTrainer()) {
            Vuva::EventAny p(16);
            zEntEvent(trainer, kEventAnimOverlaySwapSet, &p);
          }
          // Wrap-up does not end while an exercise is loading, so the load started after this
          // delay has to finish before clean-up begins.
          nextExerciseDelay = kWrapUpExerciseDelay;
        }
      }
      // Sets the moment at which a wrap-up without a trainer behaviour tree continues by itself.
      // With a tree, the continue event has to come from elsewhere.
      genericTimer = 0.1f;
      // Without this, an event left over from the previous exercise would end the new wrap-up at
      // once.
      receivedSuccessContinueEvent = false;
      break;
    case eES_SceneCleanUp:
      // The session is told about the finish on entry; the manager's own ExerciseFinish follows
      // when this half second is over.
      genericTimer = 0.5f;
      customSession.ExerciseFinish();
      break;
    case eES_ExerciseMovie:
      if (globals.fmvJustFinished) {
        globals.fmvJustFinished = false;
        // StateChange refuses to act while this fade is still going down, so it is completed at
        // once to let the clean-up follow.
        CompleteFadeDownNow();
        SetState(eES_SceneCleanUp);
      }
      break;
    case eES_SyncBalanceBoard:
      syncBoardPlayer = zSceneFindObject("PSCREEN_WII_SYNC_BOARD_ref");
      PortThreeCheck();
      if (a2) NewCamera(a2->Input.CameraID43, a2->Input.CameraID169, true);
      if (part2) {
        if (auto* trainer = dynamic_cast<zNPCBase*>(GetOurTrainer())) trainer->KillAndRemove(true, true, false);
        zExercise2::SetBehaviorTrees(xUIDMgrFindUID(xStrHash("PLYX_BT_Cleanup_ref")), 0);
      }
      genericTimer = 1.0f;
      EnterInput();
      break;
    default:
      break;
  }
}

// Disconnects a Wii pad on port 3 that is not a balance board. It runs on entry to the sync state
// and on every update of it, so a pad that takes the port later is dropped as well.
void ExerciseProgramManager::PortThreeCheck() {
  constexpr u32 kBoardPort = 3;
  const zPlayerInput* in = zPlayerInputNS::GetPadAtGamePort(kBoardPort);
  if (in && in->GetPadLayout() == IO::PL_WII && in->GetPadSubLayout() != IO::PSL_WII_BALANCE)
    IO::PadNative::DisconnectPad(static_cast<int>(kBoardPort));
}

void ExerciseProgramManager::CompleteFadeDownNow() {
  if (auto* fade = dynamic_cast<xScreenFade*>(screenFadeDown)) fade->CompleteFadeDownNow();
}

// Puts both saved states back directly. Going through SetState would run EnterState again and
// reset the interrupted exercise's time, timer and music.
void ExerciseProgramManager::ReturnFromOverlay() {
  exerciseState = savedExerciseState;
  nextExerciseState = savedNextExerciseState;
  globals.playerUI = globals.prevPlayerUI;
  globals.prevPlayerUI = -1;
  globals.nextPadIndex = -1;
  zGameStateSwitch(Vuva::eState_Game_Playing);
  zScaleform::PauseMoviesForMenu(false);
}

void ExerciseProgramManager::StateUpdate(float dt, bool runOut, bool justExpired) {
  zProgramHooks& h = zProgram();
  switch (exerciseState) {
    case eES_Setup:
      if (runOut) SetState(eES_SetupPeripheral);
      break;
    case eES_Input:
      // Waits for the timer and the tutorial; the tutorial plays once.
      if (!runOut || !tutorialMovie.IsReady()) break;
      StopLoadingScreen();
      // Recording the uid right after Play is what limits the tutorial to one showing; on the next
      // update this test fails and the check below waits for the movie to end.
      if (tutorialMovie.dynamicScaleformUID != lastPeripheralTutorialDisplayed) {
        isFirstTutorialPlay = true;
        tutorialMovie.Play();
        lastPeripheralTutorialDisplayed = tutorialMovie.dynamicScaleformUID;
      }
      // wasPlaying is true while HideTutorialIfIsShowing has the movie stopped. Without that test
      // a hidden tutorial would count as finished and the exercise would start behind it.
      if (!tutorialMovie.IsPlaying() && !wasPlaying) SetState(eES_Exercising);
      break;
    case eES_Exercising:
      ExerciseStep(dt, runOut, justExpired);
      break;
    case eES_ExerciseFail:
      if (justExpired) SkipCurrentExercise();
      break;
    case eES_WrapUp: {
      const Vuva::zExercise2Asset* a2 = CurrentPart2Asset();
      if (justExpired && (!a2 || a2->WrapUp.TrainerBehaviorTree == 0)) SuccessContinue();
      // Both conditions are needed: the continue event may arrive before the next exercise has
      // loaded, or the load may end first.
      if (!IsExerciseLoading() && receivedSuccessContinueEvent) SetState(eES_SceneCleanUp);
      break;
    }
    case eES_SceneCleanUp:
      if (justExpired) {
        // Requested before ExerciseFinish, so that a state asked for in there would replace Setup
        // rather than be overwritten by it.
        SetState(eES_Setup);
        if (sessionType == eSessionType_ChallengeCreate) IO::friendListMod.UpdateFriendList(&gFriendListRefresh);
        ExerciseFinish();
      }
      break;
    case eES_TutorialRevisitPlay:
      if (tutorialMovie.IsReady() && !tutorialMovie.IsPlaying()) {
        isFirstTutorialPlay = false;
        tutorialMovie.Play();
        // A fade still in motion would hold back the state change requested below, since
        // StateChange waits for both fades.
        Send(screenFadeDown, eEvent_StopFade);
        Send(screenFadeUp, eEvent_StopFade);
        SetState(eES_TutorialRevisitUpdate);
      }
      break;
    case eES_TutorialRevisitUpdate:
      if (!tutorialMovie.IsPlaying()) {
        tutorialMovie.Stop();
        if (auto* bg = zSceneFindEntity("mnusbackground_ref"); bg && h.MovieIsPlaying(bg)) h.MovieStop(bg, true);
        ReturnFromOverlay();
      }
      break;
    case eES_ResistanceWeightPlay:
      if (resistancePlayer && !h.MovieIsPlaying(resistancePlayer)) {
        h.MoviePlay(resistancePlayer);
        Send(screenFadeDown, eEvent_StopFade);
        Send(screenFadeUp, eEvent_StopFade);
        SetState(eES_ResistanceWeightUpdate);
      }
      break;
    case eES_ResistanceWeightUpdate:
      if (resistancePlayer && !h.MovieIsPlaying(resistancePlayer)) {
        h.MovieStop(resistancePlayer, true);
        ReturnFromOverlay();
      }
      break;
    case eES_SyncBalanceBoard:
      PortThreeCheck();
      if (runOut) {
        // The movie is started only in the frame where the timer expires. Later frames just wait
        // for it to end; without a movie object the state moves on as soon as the time has run
        // out.
        if (justExpired && syncBoardPlayer) h.MoviePlay(syncBoardPlayer);
        if (!syncBoardPlayer || !h.MovieIsPlaying(syncBoardPlayer))
          SetState(showPeripheralTutorial ? eES_Input : eES_Exercising);
      }
      break;
    default:
      break;
  }
}

// --- Overlays, cameras, music, movies ----------------------------------------------------------------

void ExerciseProgramManager::DisplayPeripheral() {
  // The range relies on the enum order from Exercising to ExerciseFail. Setting both fields to the
  // same value hides the switch from StateChange, so LeaveState does not tear the exercise down.
  // In other states no tutorial is shown and the game just resumes.
  if (exerciseState >= eES_Exercising && exerciseState <= eES_ExerciseFail) {
    savedExerciseState = exerciseState;
    savedNextExerciseState = nextExerciseState;
    exerciseState = nextExerciseState = eES_TutorialRevisitPlay;
    return;
  }
  zGameStateSwitch(Vuva::eState_Game_Playing);
  zScaleform::PauseMoviesForMenu(false);
}

void ExerciseProgramManager::DisplayResistanceWeightScreen() {
  if (exerciseState != eES_Exercising) return;
  savedExerciseState = exerciseState;
  savedNextExerciseState = nextExerciseState;
  exerciseState = nextExerciseState = eES_ResistanceWeightPlay;
}

// Forms a pair with ShowTutorialIfWasShowing. The flag must be taken before Stop, as it is what
// later tells the other method to play the movie again.
void ExerciseProgramManager::HideTutorialIfIsShowing() {
  wasPlaying = tutorialMovie.IsPlaying();
  if (wasPlaying) tutorialMovie.Stop();
}

void ExerciseProgramManager::ShowTutorialIfWasShowing() {
  if (wasPlaying) {
    isFirstTutorialPlay = false;
    tutorialMovie.Play();
  }
  wasPlaying = false;
}

void ExerciseProgramManager::NewCamera(u64 camera43, u64 camera169, bool flag) {
  // The widescreen camera is used only if one is set and the view is wide; otherwise the 4:3 one
  // is taken, even on a wide screen. If the choice comes out as 0, the current camera stays.
  const u64 choice = camera169 != 0 && zViewportIsWidescreen() ? camera169 : camera43;
  if (choice == 0) return;
  if (xBase* camera = zSceneFindObject(choice)) {
    Vuva::EventAny p(8);
    p.SetU32(0, 1);       // viewport 1
    p.SetBool(4, flag);   // restart the camera
    zEntEvent(camera, kEventSwitch, &p);
  }
}

// The old track is stopped before the new one starts, and passing 0 only stops. Passing the track
// that is already current stops it and plays it again.
void ExerciseProgramManager::NewMusic(u64 track) {
  if (currentMusicTrackID) Send(zSceneFindObject(currentMusicTrackID), kManagerMusicStop);
  currentMusicTrackID = track;
  if (track) Send(zSceneFindObject(track), kEventMusicPlay);
}

void ExerciseProgramManager::PlayScaleformMovie(xBase* movie) { Send(movie, kEventPlay); }
void ExerciseProgramManager::StopScaleformMovie(xBase* movie) { Send(movie, eEvent_Stop); }

void ExerciseProgramManager::PositionCharacters(u64 marker) {
  if (marker == 0 || !currentExercise) return;
  xBase* trainer = GetOurTrainer();
  const zDirection* direction = zDirection::Of(zSceneFindObject(marker));
  if (trainer && direction) PlaceOnMarker(trainer, *direction);
}

void ExerciseProgramManager::ShowHideTrainerParts(u32 action, s32 index) {
  SendShowHide(GetOurTrainer(), action, index);
}

void ExerciseProgramManager::RunMusicSelectionScript() { Send(ByHash(kScriptMusic), eEvent_Run); }

void ExerciseProgramManager::LoadPeripheralTutorial() {
  if (!currentExercise || !peripheralScreens) {
    tutorialMovie.Load(nullptr, 0);
    return;
  }
  const auto& t = peripheralScreens->ScreensWii;
  const u64 last = lastPeripheralTutorialDisplayed;
  const bool two = zGestureRecognizer::GetInstance()->IsTwoControllersConfiguration();
  // A negative entry stands for a configuration with no screen. The movie is then loaded with uid
  // 0, which ShouldShowPeripheralTutorial rejects.
  int entry = -1;
  switch (static_cast<u32>(currentExercise->asset->Input.Configuration)) {
    case Vuva::eControllerPeripheralConfig_NONE:
      entry = Screens::None;
      break;
    case Vuva::eControllerPeripheralConfig_RIGHT_LEG:
      entry = Screens::RightLeg;
      break;
    case Vuva::eControllerPeripheralConfig_LEFT_LEG:
      entry = Screens::LeftLeg;
      break;
    case Vuva::eControllerPeripheralConfig_EITHER_LEG:
      // Keeps the left leg screen if that was the last one displayed, and otherwise takes the
      // right. Since a repeated uid is not shown again, a player who has just seen the left leg
      // screen is not sent to the other.
      entry = last == t[Screens::LeftLeg].Scaleform ? Screens::LeftLeg : Screens::RightLeg;
      break;
    case Vuva::eControllerPeripheralConfig_RIGHT_HAND:
      entry = Screens::RightHand;
      break;
    case Vuva::eControllerPeripheralConfig_RIGHT_HAND_ARROWS:
      entry = Screens::RightHandArrows;
      break;
    case Vuva::eControllerPeripheralConfig_RIGHT_HAND_BOTH: {
      // The choice follows the screen displayed last, to avoid needless changes of grip. With one
      // remote and BothHandsRightRemote displayed last, the same entry is picked again, its uid
      // equals the last one and no tutorial appears. After RightHand or None, RightHand is picked
      // in either set-up.
      const bool lastRight = last == t[Screens::RightHand].Scaleform;
      const bool lastNone = last == t[Screens::None].Scaleform;
      if (two)
        entry = lastRight || lastNone ? Screens::RightHand
                : NeedsTwoInputs()    ? Screens::BothHandsTwoRemotesRightHand
                                      : Screens::RightHand;
      else
        entry = last == 0 || lastNone || lastRight ? Screens::RightHand : Screens::BothHandsRightRemote;
      break;
    }
    case Vuva::eControllerPeripheralConfig_LEFT_HAND:
      entry = Screens::LeftHand;
      break;
    case Vuva::eControllerPeripheralConfig_BOTH_HANDS:
      entry = two ? Screens::BothHandsTwoRemotesRightHand : Screens::BothHandsRightRemote;
      break;
    case Vuva::eControllerPeripheralConfig_BELT:
      entry = Screens::Belt;
      break;
    default:
      break;
  }
  if (entry < 0) {
    tutorialMovie.Load(nullptr, 0);
    return;
  }
  tutorialMovie.Load(t[entry].ScaleformScene.Get(), t[entry].Scaleform);
}

// Tells whether a screen is worth showing: there must be one, and it must differ from the last
// displayed. The uids below add exceptions, the first two unconditional and the other two only
// directly after one particular screen.
bool ExerciseProgramManager::ShouldShowPeripheralTutorial(u64 uid) const {
  const u64 last = lastPeripheralTutorialDisplayed;
  if (uid == 0 || uid == last) return false;
  if (uid == 0x0000019C00000047ull || uid == 0x0000003A000039B2ull) return false;
  if (uid == 0x0000019C0000004Cull && last == 0x000002030000009Eull) return false;
  if (uid == 0x0000003A000039B5ull && last == 0x00000203000000A2ull) return false;
  return true;
}

// Compares the scene's tag with the studio list. Without a current scene the answer is false, so
// StopLoadingScreen leaves the loading screen alone.
bool ExerciseProgramManager::NeedLoadingScreenDelay() const {
  const zScene* scene = globals.sceneCur;
  if (!scene) return false;
  for (const char* id : kStudioIDs)
    if (scene->sceneID == xUtil_MakeTag(id[0], id[1], id[2], id[3])) return true;
  return false;
}

void ExerciseProgramManager::StopLoadingScreen() {
  // Several paths reach this call, so the flag limits it to one stop per scene; SceneInit clears
  // it again.
  if (loadingScreenStopped || !NeedLoadingScreenDelay()) return;
  gVQLoadingScreen.Stop();
  gVQLoadingScreen.Cleanup();
  loadingScreenStopped = true;
}

void ExerciseProgramManager::ShowPlayerMaskAt(const char* name) {
  static const char* const kNames[] = {"corner", "lowerLarge", "upperLarge", "peripheral"};
  for (const char* n : kNames)
    if (name && std::strcmp(n, name) == 0) return;
}

// --- The balance tracker ------------------------------------------------------------------------------

float ExerciseProgramManager::GetBestBalancePercent() const {
  return currentExercise ? currentExercise->persistentData[0].wiiBalanceTracker.bestBalancePercent : 0.0f;
}

const float& ExerciseProgramManager::GetWiiBalanceBoardWeightThreshold() const {
  return WiiBalanceTracker::WII_WEIGHT_THRESHOLD;
}

// Stores the square of r, so 0.5 becomes 0.25, as the tracker keeps its threshold in squared form.
// It reaches the exercises now in the session, skipping empty places, so exercises added later
// need another call.
void ExerciseProgramManager::SetWiiBalanceBoardBalanceThreshold(float r) {
  const float squared = r * r;
  for (u32 i = 0; i < customSession.totalExerciseIDs; ++i)
    if (zExercise* e = customSession.ExerciseAt(static_cast<int>(i)))
      e->GetWiiBalanceTracker(0)->balanceThresholdSquared = squared;
}

// False without a current exercise, so ControllerChecks then reports no missing board.
bool ExerciseProgramManager::CurrentExerciseSupportsBoard() const {
  return currentExercise && currentExercise->asset->Input.SupportWiiBalanceBoard != 0;
}
