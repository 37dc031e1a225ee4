/*
 * Takes a scene from loading to gameplay and out again through resumable steps whose progress is
 * held in file statics. zGameInit walks curStage through resets, scene loading and a wait for the
 * save system. zGameSetupPart1 then preloads sounds and sets the scene up, leaving gameSetupState
 * at 2, which zGameSetupPart2 needs before it sends the begin events. zGameLoopStartup switches to
 * the playing state, and zGameExit tears down the viewports, the scene and the game object.
 */
#include "Game/App/zGame.h"

#include "Core/x/xGroup.h"
#include "Core/x/xTRC.h"
#include "Core/x/xString.h"
#include "Core/x/xUIDMgr.h"
#include "Core/x/xUpdateCull.h"
#include "Core/x/xstransvc.h"
#include "Engine/AssetManager/DomainMgr.h"
#include "Engine/Memory/Memory.h"
#include "Engine/Scaleform/SFWrap.h"
#include "Engine/TRC/DiscError.h"
#include "Engine/TRC/PowerControl.h"
#include "Engine/TRC/TRCModule.h"
#include "Engine/World/Assets/ModelAsset.h"
#include "Engine/World/Entity.h"
#include "Game/App/zGameHost.h"
#include "Game/App/zGameState.h"
#include "Game/App/zGlobals.h"
#include "Game/Effects/xRumble.h"
#include "Game/Effects/zFXRibbon.h"
#include "Game/Input/zPlayerInputPadMgr.h"
#include "Game/Player/zPlayerAsset.h"
#include "Game/Player/zPlayerContainer.h"
#include "Game/Player/zPlayerCustom.h"
#include "Game/Player/zPlayerResources.h"
#include "Game/Scene/zScene.h"
#include "Game/Scene/zSceneDependency.h"
#include "Game/Scene/zSceneEvents.h"
#include "Game/Scene/zSceneHooks.h"
#include "Game/Scene/zSceneSave.h"
#include "Game/Scene/zSceneUpdate.h"
#include "Game/Scene/zSceneVisual.h"
#include "Game/App/zMain.h"
#include "Game/Scene/zViewport.h"
#include "Game/Sound/zSoundBank.h"
#include "Game/Sound/zSoundModule.h"
#include "Game/World/zTeam.h"
#include "Platform/OS/OS.h"

bool gInGameInit = false;

namespace {

constexpr int kPlayerSlots = 1;

// These three outlive a call: a step that answers false is called again and resumes from them.
bool firstRun = true;
int curStage = 0;
int gameSetupState = 0;

// The save screen's images, by uid-map name (only the first icon is used).
const char* const kSaveBannerName = "Save_Banner_UIDRef";
const char* const kSaveIconNames[] = {"Save_Icon_01_UIDRef"};

void MakeGameObject() {
  if (globals.gameCur) Memory::Delete(Memory::GlobalHeapMain, globals.gameCur);
  globals.gameCur = new (Memory::GlobalHeapMain, eMemMgrTag_Scene) zGame;
}

void SendToDispatchers(u32 event) {
  zScene* scene = globals.sceneCur;
  if (!scene) return;
  zSceneObjectList& list = scene->baseInfo[Util::RTTID_Dispatcher].entz;
  for (xBase* o = list.head; o;) {
    // The successor is read before the event goes out, because a handler may take the object out
    // of the list.
    xBase* next = zSceneObjectList::Next(o);
    zEntEvent(o, event);
    o = next;
  }
}

}  // namespace

// --- The game object ---------------------------------------------------------------------------------

zGame::zGame() {
  // A missing or too short UIDReference leaves the uid at 0 and the parameters null, so
  // GetCameraParamHandle then answers null as well.
  const World::EntityHandleBase* ref = xSTFindHandleByType(Util::RTTID_UIDReference, 0);
  const void* blob = ref ? ref->BlobData() : nullptr;
  if (!blob || ref->blobSize < static_cast<s32>(sizeof(Vuva::UIDReference))) return;
  parametersUID = static_cast<const Vuva::UIDReference*>(blob)->aid;
  const World::EntityManager* mgr = World::GetEntityManager();
  parameters = mgr ? static_cast<const Vuva::Game*>(mgr->FindAsset(parametersUID)) : nullptr;
}

World::EntityHandleBase* zGame::GetCameraParamHandle() const {
  const World::EntityManager* mgr = World::GetEntityManager();
  return mgr && parametersUID ? mgr->FindHandle(parametersUID) : nullptr;
}

// --- Scene entry ---------------------------------------------------------------------------------------

bool zGameInit(unsigned int sceneID, const char* path) {
  gInGameInit = true;
  // One-time work of an entry. The calls that follow for the same entry take the other branch and
  // just advance the loading screen.
  if (firstRun) {
    zSceneStartLoadingScreen(0, 0);
    zSceneMark(eSceneStep_PlayersResetStats);
    zGamePlayersResetStats();
    globals.LoadingScene = true;
    firstRun = false;
    u64 icons[sizeof kSaveIconNames / sizeof kSaveIconNames[0]];
    for (size_t i = 0; i < sizeof kSaveIconNames / sizeof kSaveIconNames[0]; ++i)
      icons[i] = xUIDMgrFindUID(xStrHash(kSaveIconNames[i]));
    TRC::trcModule->saveLoad.SetupImages(xUIDMgrFindUID(xStrHash(kSaveBannerName)), icons);
    zSceneMark(eSceneStep_InstallShutdownCallback);
    TRC::SetShutdownCallback(ShutdownCB);
    MakeGameObject();
  } else {
    zMainLoadingScreenStep();
  }

  bool done = false;
  // Stage 0 runs once and falls through, so loading starts in the same call. Stage 2 is reached by
  // leaving the switch, so the save system is first asked on the next call.
  switch (curStage) {
    case 0:
      zSceneMark(eSceneStep_RumbleReset);
      xRumble::Manager::Get().Reset();
      zSceneMark(eSceneStep_PlayerCustomizationInitialize);
      zPlayerCustomization::Initialize();
      zSceneMark(eSceneStep_TrainerPresetSet);
      zPlayerCustomization::GetExercisePreset().SetTrainer(Vuva::eTrainer_Default, true);
      zSceneMark(eSceneStep_TrainerSceneQueue);
      MyFunctionToLoadTrainerScene(false);
      curStage = 1;
      [[fallthrough]];
    case 1:
      // While the scene is still loading this leaves curStage at 1, and the next call tries again
      // without repeating the resets of stage 0.
      if (!zSceneInit(sceneID, 0, path)) break;
      zPlayerInputUpdate();
      zGameInitPlayer(sceneID);
      zSceneMark(eSceneStep_ViewportSceneEnter);
      if (globals.sceneCur) zViewportSceneEnter(*globals.sceneCur);
      zSceneMark(eSceneStep_PlayersSceneEnter);
      zPlayersSceneEnter(globals.sceneCur);
      if (globals.BeginInTopDownCam)
        zPlayersCameraTopDownOn(xUIDMgrFindUID(xStrHash("MIRBTopDownCamParams_ref")));
      curStage = 2;
      break;
    case 2:
      // A busy save system holds the entry back, unless what keeps it busy is freeing its
      // resources.
      if (TRC::trcModule->saveLoad.IsSaveSystemBusy() && !TRC::trcModule->saveLoad.IsFreeingResources()) break;
      curStage = 0;
      done = true;
      break;
    default:
      curStage = 0;
      break;
  }
  if (done) {
    zSceneMark(eSceneStep_RibbonPoolInit);
    zFXRibbonPoolInit();
    globals.LoadingScene = false;
    // Set again so that the next scene entry repeats the one-time work above.
    firstRun = true;
  }
  // The flag covers a single call: between two calls of an unfinished entry it is false.
  gInGameInit = false;
  return done;
}

// Works in two passes: first the player templates are sorted into slots by their PlayerIndex, then
// each filled slot with an existing player is bound. If two templates carry the same index, the
// later one wins.
void zGameInitPlayer(unsigned int) {
  void* templates[kPlayerSlots] = {};
  const int n = xSTAssetCountByType(Util::RTTID_PlayerJQ);
  for (int k = 0; k < n; ++k) {
    World::EntityHandleBase* h = xSTFindHandleByType(Util::RTTID_PlayerJQ, k);
    void* asset = h ? h->BlobData() : nullptr;
    if (!asset || h->blobSize < static_cast<s32>(sizeof(Vuva::xBaseAsset))) continue;
    static_cast<Vuva::xBaseAsset*>(asset)->baseType = Util::RTTID_PlayerJQ;
    const int index = static_cast<s32>(static_cast<const Vuva::xEntPlayerAsset*>(asset)->PlayerIndex);
    // PlayerIndex counts from 1 and slots from 0: with one slot, index 1 fills templates[0], while
    // 0 and 2 are passed over.
    if (index >= 1 && index <= kPlayerSlots) templates[index - 1] = asset;
  }
  const World::EntityManager* mgr = World::GetEntityManager();
  for (int i = 0; i < kPlayerSlots; ++i) {
    if (!templates[i] || !zPlayerAt(i)) continue;
    const u64 character = zPlayerResourcesGetCharacterAssetID(globals.playerTag[i], static_cast<unsigned>(i));
    // Stays 0 when there is no lookup, so the size test below then passes null for the character.
    u32 size = 0;
    const void* chr = mgr && character ? mgr->FindAsset(character, &size) : nullptr;
    // A character asset begins with its model instance.
    zPlayerAssetBind(zPlayerAt(i), static_cast<Vuva::xEntPlayerAsset*>(templates[i]),
                     size >= sizeof(World::ModelInstanceAsset) ? chr : nullptr);
  }
}

// Answers false until the sounds are preloaded, and the scene set-up runs in the call that finds
// them ready. It leaves the state at 2 for zGameSetupPart2. Calling it again before that would
// repeat the whole set-up, as state 2 lands in the default case.
bool zGameSetupPart1() {
  switch (gameSetupState) {
    case 0:
      // Stays true until zGameSetupPart2 has sent the begin events and stored its checkpoint.
      globals.beforeFirstFrame = true;
      zSceneMark(eSceneStep_TeamSetup);
      zTeamSetup();
      zSceneMark(eSceneStep_SoundAssetFix);
      zSoundAsset_Fix();
      zSceneMark(eSceneStep_SoundPreloadStart);
      zSoundAsset_Preload_Start();
      gameSetupState = 1;
      [[fallthrough]];
    case 1:
      if (!zSoundAsset_Preload_Step()) return false;
      // With a shutdown under way the state stays 1, so the scene is not set up while the program
      // waits to leave.
      if (TRC::IsShutdownInProgress()) return false;
      gameSetupState = 2;
      [[fallthrough]];
    default:
      if (!zSoundAsset_IsPreloadDone()) return false;
      Scaleform::SFWrap_LoadTextures();
      zSceneMark(eSceneStep_SceneSetup);
      zSceneSetup();
      zSceneMark(eSceneStep_StoreCheckPoint);
      zSceneStoreCheckPoint(0);
      zSceneMark(eSceneStep_SoundAssetFix);
      zSoundAsset_Fix();
      zSceneMark(eSceneStep_UnpauseMasterSound);
      GlobalGetSoundModule().UnPauseMaster(false);
      zSceneMark(eSceneStep_SoundLevelStart);
      zSoundLevelStart();
      xGroup::AddAllPlayers();
      // Sent last, when the scene is set up, its checkpoint stored and the players are in their
      // groups.
      SendToDispatchers(zSceneEvent::PreSceneBegin);
      return true;
  }
}

// State 2 means zGameSetupPart1 has finished. The state goes back to 0 here, so a second call
// sends no event twice, and the next scene starts again with its sound preload.
bool zGameSetupPart2() {
  if (gameSetupState == 2) {
    // The order is part of the contract with the scene's objects: scene, room, enter, and then the
    // level event if the level changed.
    zSceneSendEventToAll(zSceneEvent::SceneBegin, FE_NO);
    zSceneSendEventToAll(zSceneEvent::RoomBegin, FE_NO);
    zSceneSendEventToAll(zSceneEvent::SceneEnter, FE_NO);
    if (gLevelChanged) zSceneSendEventToAll(zSceneEvent::LevelBegin, FE_NO);
    zSceneMark(eSceneStep_UpdateCullFull);
    if (globals.updateMgr) xUpdateCull_Update(globals.updateMgr, 100);
    zSceneMark(eSceneStep_ViewportSceneSetup);
    zViewportSceneSetup();
    zSceneMark(eSceneStep_StoreCheckPoint);
    // Stored a second time, after the events, so that the checkpoint is taken from the scene as
    // their handlers left it.
    zSceneStoreCheckPoint(0);
    globals.beforeFirstFrame = false;
    gameSetupState = 0;
  }
  if (!globals.showMenuOnBoot) TRC::trcModule->trcPadManager.EnforcePadActivity(0);
  return true;
}

void zGameLoopStartup() {
  zSceneMark(eSceneStep_GameLoopStart);
  zGameLoopSceneStart();
  // The game clock starts from this moment, so the time spent loading is not counted.
  if (globals.timeGameAfterPortal) {
    globals.lastGameTick = OSGetTime();
    globals.timingGame = true;
  }
  zGameStateSwitch(Vuva::eState_Game_Playing);
  gSceneResetCount = 0;
  globals.fmvJustFinished = false;
}

void zGameExit() {
  zSceneMark(eSceneStep_RumbleReset);
  xRumble::Manager::Get().Reset();
  zSceneMark(eSceneStep_ViewportSceneExit);
  // The viewports leave while the scene still exists, and the game object is deleted after the
  // scene has gone.
  zViewportSceneExit();
  zSceneExit(0);
  if (globals.gameCur) Memory::Delete(Memory::GlobalHeapMain, globals.gameCur);
  globals.gameCur = nullptr;
}

bool zGame_AnAutoSaveSlotIsSet() { return globals.autoSaveSlot[0] != 0; }

// Deletes the game object too, so the next zGameInit starts as if none had run.
void zGameResetStatics() {
  firstRun = true;
  curStage = 0;
  gameSetupState = 0;
  gInGameInit = false;
  if (globals.gameCur) Memory::Delete(Memory::GlobalHeapMain, globals.gameCur);
  globals.gameCur = nullptr;
}

void zGameRegisterServices() {
  zGameHostRegister();
  // A disc error restarts no exercise while the game is paused.
  TRC::SetGamePausedQuery([] { return zGameIsPaused() != 0; });
}
