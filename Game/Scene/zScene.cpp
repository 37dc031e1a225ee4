/*
 * Brings a scene up, resets it, takes it down and keeps the lists of its objects. zSceneInit is a
 * state machine called repeatedly: it makes the scene, loads the player, then the scene's packs in
 * turn, and in its last state InitObjects sorts the loaded entities into one list per base type.
 * Counting, event sending, resetting and the update list work from those lists. zSceneExit saves
 * while the objects are still listed, empties the lists, then unloads the packs and pops their
 * memory marks. The calls share globals.sceneCur and sInitState, which zSceneExit puts back for
 * the next scene.
 */
#include "Engine/AssetManager/DomainMgr.h"
#include "Engine/AssetManager/Readers.h"
#include "Engine/Util/RTTID.h"
#include "Game/Scene/zScene.h"

#include "Core/x/xAnimPlay.h"
#include "Core/x/xAnimTable.h"
#include "Core/x/xBase.h"
#include "Core/x/xCounter.h"
#include "Core/x/xDecal.h"
#include "Core/x/xFFX.h"
#include "Core/x/xFXRibbon.h"
#include "Core/x/xFont.h"
#include "Core/x/xGroup.h"
#include "Core/x/xLight.h"
#include "Core/x/xParticleBatch.h"
#include "Core/x/xString.h"
#include "Core/x/xSubtitles.h"
#include "Core/x/xTextBox.h"
#include "Core/x/xUIDMgr.h"
#include "Core/x/xUpdateCull.h"
#include "Core/x/xstransvc.h"
#include "Core/x/xutil.h"
#include "Engine/Entities/Basic3DEntity.h"
#include "Engine/Graphics/DTRMovie.h"
#include "Engine/Graphics/Scene.h"
#include "Engine/Graphics/SceneGraph.h"
#include "Engine/Memory/Memory.h"
#include "Engine/Scaleform/SFWrap.h"
#include "Engine/World/Entity.h"
#include "Game/AI/zBTDepot.h"
#include "Game/AI/zBTFactory.h"
#include "Game/AI/zNPCGenericPool.h"
#include "Game/AI/zNPCSpawner.h"
#include "Game/App/zGlobals.h"
#include "Game/Camera/zCameraFly.h"
#include "Game/Camera/zCameraTweak.h"
#include "Game/Effects/xRumble.h"
#include "Game/Effects/zAnimFX.h"
#include "Game/Effects/zFXParticleSystem.h"
#include "Game/Effects/zFXBlend.h"
#include "Game/Effects/zFXObjectSystem.h"
#include "Game/Effects/zFXRibbon.h"
#include "Game/Effects/zFXSpawn.h"
#include "Game/Player/zPlayerAI.h"
#include "Game/Player/zPlayerContainer.h"
#include "Game/Player/zPlayerCustom.h"
#include "Game/Player/zPlayerResources.h"
#include "Game/Scene/xNetProxy.h"
#include "Game/Scene/zNetworkUI.h"
#include "Game/App/zModuleMgr.h"
#include "Game/App/zServices.h"
#include "Game/Effects/zFog.h"
#include "Game/Effects/zRain.h"
#include "Game/Effects/zReflection.h"
#include "Game/Effects/zShrapnel.h"
#include "Game/Effects/zTracer.h"
#include "Game/Gesture/zGesturePiece.h"
#include "Game/Gesture/zGestureRecognizer.h"
#include "Game/Input/zPlayerInputPadMgr.h"
#include "Game/Player/zCombatDOT.h"
#include "Game/Player/zPlayerConstrainer.h"
#include "Game/Player/zPlayerContainer.h"
#include "Game/Player/zPlayerResources.h"
#include "Game/Scene/zCinematic.h"
#include "Game/Scene/zLocator.h"
#include "Game/Scene/zEventSpy.h"
#include "Game/Scene/zSceneDependency.h"
#include "Game/Scene/zSceneEvents.h"
#include "Game/Scene/zSceneHooks.h"
#include "Game/Scene/zSceneSave.h"
#include "Game/Scene/zSceneVisual.h"
#include "Game/Scene/zTrigger.h"
#include "Game/Scene/zViewport.h"
#include "Game/Sound/zOneLiner.h"
#include "Game/Sound/zSoundAlert.h"
#include "Game/Sound/zSoundAsset.h"
#include "Game/Sound/zSoundBank.h"
#include "Game/Sound/zSoundMask.h"
#include "Game/Sound/zSoundModule.h"
#include "Game/Sound/zSoundWiimoteSpeakerList.h"
#include "Game/Sound/zSoundsNamed.h"
#include "Game/Sound/zSoundSourcesPhysics.h"
#include "Game/UI/zButtonMasher.h"
#include "Game/UI/zIconTracker.h"
#include "Game/UI/zMenu.h"
#include "Game/UI/zScaleform.h"
#include "Game/UI/zUIMgr.h"
#include "Game/UI/zVQLoadingScreen.h"
#include "Game/UI/ztextbox.h"
#include "Game/World/zAdvertisement.h"
#include "Game/World/zVazUruvinLink.h"
#include "Game/World/zBreakawayPlatform.h"
#include "Game/World/zCollectibleInstancer.h"
#include "Game/World/zCollectibleSpawner.h"
#include "Game/World/zFloatingCollectible.h"
#include "Game/World/zReference.h"
#include "Game/World/zEntSimpleObj.h"
#include "Game/World/zHazard.h"
#include "Game/World/zObjectiveScreen.h"
#include "Game/World/zPlatform.h"
#include "Game/World/zCheckpoint.h"
#include "Game/World/zSkydome.h"
#include "Platform/OS/OS.h"
#include "Platform/OS/RunOutcome.h"
#include "Platform/OS/RunProgress.h"
#include "Platform/OS/OSHost.h"

#include <cstdio>
#include <cstring>
#include <map>
#include <string>

// True from the first step of zSceneInit until late in InitObjects, and during zSceneReset up to
// its checkpoint step, so other code can tell objects being set up from objects in play.
bool gInSceneResetOrInit = false;
u32 gTransitionSceneID = 0;
int gSceneResetCount = 0;

namespace {

using ExtraDomains::gExtraDomainSets;

constexpr u32 kBULK = xUtil_MakeTag('B', 'U', 'L', 'K');
constexpr u32 kAMNU = xUtil_MakeTag('A', 'M', 'N', 'U');

// Packs load with options 1 and unload with 7 (base and localised).
constexpr int kPackLoadOptions = 1;
constexpr int kPackUnloadOptions = 7;
constexpr u16 kBaseFlagPersistent = 0x0002;
constexpr u16 kBaseFlagCulled = 0x0040;
constexpr u16 kBaseFlagAlwaysUpdate = 0x0080;
constexpr u16 kBaseFlagNoUpdate = 0x0200;

eSceneInitState sInitState = eSceneInit;
u32 sSceneID = 0;       // the id being initialised, upper-cased
u32 theLoadSceneID = 0;  // the pack loading now
bool sPackStarted = false;  // whether its load started
int sPacksNotLoaded = 0;    // packs of the scene's list that did not load
bool sHeldForShutdown = false;  // the scene cannot start: held until the game has left
// Memory depths for zSceneExit to pop back to, with -1 for none held. The scene-init mark lies
// lowest and is popped last, after the player's resources are unloaded; the scene-start mark goes
// once the scene object is deleted.
int sMemDepthSceneInit = -1;
int sMemDepthSceneStart = -1;
int sMemDepthJustQEBStart = -1;
// One mark per loaded pack of the dependency list (two at most).
constexpr int kPackMarks = 8;
int sSceneMemDepthStack[kPackMarks];
int sSceneMemDepthStackTop = -1;
// The parameters used when the scene's packs hold none; freed at exit.
Vuva::Scene* sDefaultParameters = nullptr;
bool sLoadScreenRefHashed = false;
u32 sLoadScreenRefHash = 0;

// The base types on the update list, in update order. Network proxies are
// updated by the scene like any placed entity: they come last, after the 39
// types of the game's own order, which they leave as it is.
constexpr u32 kUpdateListTypes[] = {
    Util::RTTID_Platform,          Util::RTTID_Skydome,
    Util::RTTID_Timer,             Util::RTTID_Script,
    Util::RTTID_BSP,               Util::RTTID_SoundMask,
    Util::RTTID_SoundCue,          Util::RTTID_SoundFX,
    Util::RTTID_BreakawayPlatform, Util::RTTID_TriggerPhantom,
    Util::RTTID_ProjectileSpawner, Util::RTTID_FXSpawn,
    Util::RTTID_FXInstance,        Util::RTTID_CollectibleSpawner,
    Util::RTTID_ScreenWarp,        Util::RTTID_SpeechRecognizer,
    Util::RTTID_ElectricArc,       Util::RTTID_ElectricPoint,
    Util::RTTID_CylinderAsset,     Util::RTTID_NatalPose,
    Util::RTTID_NatalPoseWatcher,  Util::RTTID_GesturePiece,
    Util::RTTID_GestureCombo,      Util::RTTID_GestureOrientation,
    Util::RTTID_GestureRate,       Util::RTTID_KWOBGestureHUD,
    Util::RTTID_PlayerCustomizationMaster, Util::RTTID_NPCRegulator,
    Util::RTTID_NPCSpawner,        Util::RTTID_HazardPlaced,
    Util::RTTID_Icon,              Util::RTTID_Objective,
    Util::RTTID_Function_Generator, Util::RTTID_Springboard,
    Util::RTTID_UI_Group,          Util::RTTID_UI_Flash_On_Screen_Text,
    Util::RTTID_Player_Location_Ent_Connector, Util::RTTID_Interaction,
    Util::RTTID_ControlPoint,      Util::RTTID_NetProxy,
};
static_assert(sizeof(kUpdateListTypes) / sizeof(kUpdateListTypes[0]) == 40);

void Step(zSceneStep step) { zSceneRunStep(step); }

// Works through the four bytes from the top: 'lv01', 0x6C763031, becomes 0x4C563031. Digits and
// other characters pass unchanged. Ids are compared as plain numbers, so two spellings of one
// scene would otherwise count as two scenes.
u32 UpperCaseID(u32 id) {
  u32 out = 0;
  for (int shift = 24; shift >= 0; shift -= 8) {
    u32 c = id >> shift & 0xFF;
    if (c >= 'a' && c <= 'z') c -= 'a' - 'A';
    out |= c << shift;
  }
  return out;
}

// The list links live in the object itself, in its two jqSceneNode words, so an object can be on
// one zSceneObjectList at a time and listing it needs no allocation.
xBase*& PrevOf(const xBase* o) { return reinterpret_cast<xBase*&>(const_cast<xBase*>(o)->jqSceneNode[0]); }
xBase*& NextOf(const xBase* o) { return reinterpret_cast<xBase*&>(const_cast<xBase*>(o)->jqSceneNode[1]); }

void PushPackMark() {
  // A pack past the eighth loads without a mark of its own. zSceneExit copes by reporting an
  // unload for which no mark is left.
  if (sSceneMemDepthStackTop + 1 >= kPackMarks) {
    OSReport("zSceneInit: no room for a further pack's memory mark (%d held)\n", kPackMarks);
    return;
  }
  sSceneMemDepthStack[++sSceneMemDepthStackTop] = xMemPushBase();
}

void PopPackMark() {
  if (sSceneMemDepthStackTop < 0) return;
  xMemPopBase(sSceneMemDepthStack[sSceneMemDepthStackTop--]);
}

// The mark is pushed before the load starts so that what the load allocates comes after it. It
// stays even if the load does not start; zSceneExit pops one mark for an unloaded pack and then
// those left over.
void LoadPack(u32 id, const char* path) {
  PushPackMark();
  sPackStarted = zSceneLoadPackFile(id, kPackLoadOptions, false, path);
}

bool PackLoadStep(unsigned int id, int options);
void EndForPackNotLoaded(unsigned int id);

// A pack of the scene's list that did not load. Without its own pack the
// scene holds nothing to start: the program ends saying so, as a disc that
// cannot start the game when the disc lacks the pack, as a damaged pack when
// the disc holds it and its content did not load. Another pack whose load
// began and failed ends the run at once; one the disc does not list (its
// load never began) is counted apart.
//
// A finished workout session that no save holds yet is saved first: the
// scene's start is held, the power button pressed, and the game leaves its
// own way (its shutdown saves what the last scene exit stored); the run ends
// with the same status, its last line saying whether the session was saved.
// False when the scene's start is held so.
bool PackNotLoaded(u32 id, const char* fullSceneName) {
  ++sPacksNotLoaded;
  // A load that did not start has no error of its own and counts as 0. For a pack other than the
  // scene's, 0 lets the scene go on without it, while another value ends the run.
  const int error = sPackStarted ? xSTLoadError(id) : 0;
  if (id != sSceneID) {
    if (error != 0) EndForPackNotLoaded(id);
    return true;
  }
  // A missing file, or a load that did not start, ends with kExitCannotStart; another error means
  // the file was there but its content failed, which ends with kExitPackDamaged.
  const bool damaged = error != 0 && error != Loader::LoadErrorCB::LOADERROR_FILE_NOT_FOUND;
  const int status = damaged ? int{Platform::RunOutcome::kExitPackDamaged} : int{Platform::kExitCannotStart};
  char what[300];
  std::snprintf(what, sizeof what, "scene '%s' (\"%s\") cannot start: its pack %s", xUtil_idtag2string(id, 0),
                fullSceneName ? fullSceneName : "", damaged ? "is damaged: its content did not load" : "is not loaded");
  if (!Platform::RunOutcome::Noted(Platform::RunOutcome::kSessionNotSaved)) {
    char why[320];
    std::snprintf(why, sizeof why, "game: %s", what);
    Platform::Stop(why, status);
  }
  OSReport("game: %s; a finished workout session waits for its save: pressing the power button\n", what);
  Platform::RunOutcome::Fail(status, what);
  // From here zSceneInit returns 0 on each call without touching its state, so the scene stays
  // half loaded while the shutdown proceeds.
  sHeldForShutdown = true;
  Platform::PressPowerButton();
  return false;
}

// Run after set 0 has loaded, before the first scene pack.
void SceneStartInitialisations() {
  zSceneMark(eSceneStep_CoreSceneInit);
  xSceneInit(globals.sceneCur);
  zSceneMark(eSceneStep_ButtonMasherInit);
  zButtonMasherController::Init();
  zSceneMark(eSceneStep_ScaleformSceneInit);
  zScaleformNS::SceneInit();
  xtextbox::clear_layout_cache();
  xParticleBatchSceneEnter();
  xDecal::scene_enter();
  xGameFontCache::ResetCache();
  zSceneMark(eSceneStep_TextBoxesInit);
  ztextbox::init();
  zModule::Mgr_ScenePrepare();
  zVazUruvinLink::Init();
  zSceneMark(eSceneStep_AnimEffectInstancesInit);
  InitAnimFXInstances();
  zSoundSourcesPhysics::InitMemory();
  xFFXPoolInit(12);
  xFFXShakePoolInit(3);
  FX::Ribbon::scene_enter();
  zModule::Mgr_SceneInit();
  zSceneMark(eSceneStep_FXSpawnSceneInit);
  FX::zFXSpawn::SceneInit();
  zSceneMark(eSceneStep_ScriptSpawnPointsInit);
  zFXScriptSpawnPtMgr::Setup();
  zCombatDOTSystem::Init();
  zPlayerConstrainer::ResetConstraints();
  zSceneMark(eSceneStep_HazardsSceneInit);
  zHazardMgr::Setup();
  zOneLinerSystem::SceneInit();
  zSceneMark(eSceneStep_CollectibleInstancerSceneInit);
  zCollectibleInstancer::Setup();
}

// The scene's parameter asset: the last Scene asset loaded, or the defaults.
void TakeParameters(zScene* scene) {
  // Handles of a type are indexed from 0, so with three Scene assets loaded index 2 is the one
  // taken.
  const int n = xSTAssetCountByType(Util::RTTID_Scene);
  const World::EntityHandleBase* h = n > 0 ? xSTFindHandleByType(Util::RTTID_Scene, n - 1) : nullptr;
  const void* blob = h ? h->BlobData() : nullptr;
  // The blob is read in place as a Vuva::Scene, so a shorter one would have fields past its end. A
  // longer one passes.
  if (blob && h->blobSize >= static_cast<s32>(sizeof(Vuva::Scene))) {
    scene->parameters = static_cast<const Vuva::Scene*>(blob);
    return;
  }
  if (blob) {
    OSReport("zSceneInit: the scene parameters %016llX hold %d bytes, fewer than %u: the defaults are used\n",
             static_cast<unsigned long long>(h->blobUID), static_cast<int>(h->blobSize),
             static_cast<unsigned>(sizeof(Vuva::Scene)));
  }
  // Allocated from the global heap and remembered in sDefaultParameters, because zSceneExit must
  // free these but leave a pack's own parameters alone. Fields not set below stay zero from the
  // memset.
  sDefaultParameters = static_cast<Vuva::Scene*>(
      Memory::AllocGlobalHeap(sizeof(Vuva::Scene), Memory::GlobalHeap, eMemMgrTag_Scene, false));
  std::memset(static_cast<void*>(sDefaultParameters), 0, sizeof(Vuva::Scene));
  sDefaultParameters->MaxBombs = 20;
  sDefaultParameters->ExtraIdleDelay = 5;
  sDefaultParameters->DefaultMusic = 0;
  sDefaultParameters->flags = 0;
  sDefaultParameters->LODFadeDistance = 4.0f;
  scene->parameters = sDefaultParameters;
}

bool IsPersistent(const World::EntityHandleBase* h) {
  if (!Util::IsType(h->typeID, Util::RTTID_xJQEntity)) return false;
  const xBase* obj = zSceneFindObject(h->blobUID);
  return obj && (obj->baseFlags & kBaseFlagPersistent) != 0;
}

// A floating collectible or an objective placed by the scene's own pack:
// the collectible keeps its collected bit in the save data wherever it is
// placed, and the objective its success count, so that an objective counting
// collectibles taken in an earlier run finds them counted.
bool IsPlacedSavedObject(const World::EntityHandleBase* h) {
  return (h->typeID == Util::RTTID_FloatingCollectible || h->typeID == Util::RTTID_Objective) &&
         zSceneFindObject(h->blobUID) != nullptr;
}

// The objects whose state the save data carries: those of pack 'BULK' marked
// persistent, then the floating collectibles and objectives the scene's own
// pack places.
void CollectPersistentObjects(zScene* scene) {
  // When the scene is 'BULK' itself its own walk is switched off with id 0, or objects that meet
  // both tests would be listed twice.
  const u32 own = scene->sceneID != kBULK ? scene->sceneID : 0;
  auto forEach = [own](auto&& fn) {
    for (int i = 0; const World::EntityHandleBase* h = xSTFindHandleByScene(kBULK, i); ++i)
      if (IsPersistent(h)) fn(h);
    for (int i = 0; const World::EntityHandleBase* h = own ? xSTFindHandleByScene(own, i) : nullptr; ++i)
      if (IsPlacedSavedObject(h)) fn(h);
  };
  u32 n = 0;
  // The same walk runs twice, first to count and then to fill, so the array is exactly as long as
  // needed. Both passes must accept the same objects: one more in the second would write past the
  // end.
  forEach([&n](const World::EntityHandleBase*) { ++n; });
  if (n == 0) return;
  scene->global_persistant = static_cast<xBase**>(
      Memory::AllocGlobalHeap(static_cast<u32>(n * sizeof(xBase*)), Memory::GlobalHeap, eMemMgrTag_Scene, false));
  forEach([scene](const World::EntityHandleBase* h) {
    scene->global_persistant[scene->num_global_persistant++] = zSceneFindObject(h->blobUID);
  });
}

// Every scripted object of each xSceneObj type, in asset order.
void BuildObjectLists(zScene* scene) {
  // Types are taken one at a time, and a type outside the xSceneObj family keeps an empty list, so
  // the per-type resets, hooks and counts pass over it.
  for (u32 t = 2; t < kSceneBaseTypes; ++t) {
    if (!Util::IsType(t, Util::RTTID_xSceneObj)) continue;
    const int n = xSTAssetCountByType(t);
    for (int i = 0; i < n; ++i) {
      const World::EntityHandleBase* h = xSTFindHandleByType(t, i);
      World::Entity* e = h ? h->GetEntity() : nullptr;
      // Entities of scene-object types are scripted objects; anything else
      // a create routine made is left out.
      xBase* obj = e && Util::IsType(e->typeID, Util::RTTID_xJQEntity) ? static_cast<World::xJQEntity*>(e) : nullptr;
      // An entity two handles share is listed once.
      if (obj && !scene->baseInfo[t].entz.Holds(obj)) scene->baseInfo[t].entz.Append(obj);
    }
  }
}

void InitObjects(zScene* scene) {
  // Comes first: the counts below, the update list and the per-type hooks read the lists this
  // fills.
  BuildObjectLists(scene);
  zSceneObjectList& refs = scene->baseInfo[Util::RTTID_Reference].entz;
  for (xBase* o = refs.head; o; o = zSceneObjectList::Next(o))
    if (auto* ref = dynamic_cast<zReference*>(o)) ref->Setup();

  const int bases = static_cast<int>(scene->SubTypeCount(Util::RTTID_NPC_Base));
  // The temporary animation pools grow with the NPCs listed: ten of them give 2 * 10 + 96 = 116
  // transitions and 2 * 10 + 32 = 52 states.
  xAnimTempTransitionInit(static_cast<u32>(2 * bases + 96));
  xAnimTempStateInit(static_cast<u32>(2 * bases + 32));

  // A scene without a placed player drops the container's player.
  const int placed = static_cast<int>(scene->TypeCount(Util::RTTID_PlayerJQ));
  if (placed != zPlayerCount() && globals.players) globals.players->SetSize(placed);

  zSceneMark(eSceneStep_ParticlesSceneEnter);
  FX::Particles::SceneEnter(static_cast<int>(scene->TypeCount(Util::RTTID_FXParticleSystem)));
  zSceneMark(eSceneStep_ObjectEffectsSceneEnter);
  FX::Objects::SceneEnter(static_cast<int>(scene->TypeCount(Util::RTTID_FXObjectSystem)));
  zSceneMark(eSceneStep_BlendsSceneEnter);
  FX::Blend::SceneEnter(static_cast<int>(scene->TypeCount(Util::RTTID_FXBlend)));
  Reflection::OnSceneSetup();
  zSceneMark(eSceneStep_RainSceneEnter);
  Rain::OnSceneEnter();

  CollectPersistentObjects(scene);
  zScene_UpdateListInit();
  zSceneMark(eSceneStep_LightResolveLinks);
  xLightResolveLinks();
  zSceneLightKitApply();

  zSceneMark(eSceneStep_FogSceneInit);
  zFog_SceneInit();
  zSceneMark(eSceneStep_ShrapnelSceneInit);
  zShrapnel_SceneInit(scene);
  zSceneMark(eSceneStep_CheckpointSceneInit);
  zCheckpoint::SceneInit(scene);
  Step(eSceneStep_ProgramManagerSceneInit);
  zCinematic_SceneInit();
  zSceneMark(eSceneStep_CameraFlySceneInit);
  zCameraFly_SceneInit();
  zSceneMark(eSceneStep_CameraTweakGlobalReset);
  zCameraTweakGlobal_Reset();
  zCombatSystemReset();
  gInSceneResetOrInit = false;
  zGestureRecognizer::GetInstance()->SceneInit();
  zGesturePiece::SceneInit();
}

u32 ObjectCount(const zScene* scene) {
  u32 n = 0;
  for (const BaseInfo& b : scene->baseInfo) n += b.entz.count;
  return n;
}

// The objects of the types in list order, by phase.
void RunTypeHooks(zScene* scene, zSceneTypePhase phase, u32 type) {
  for (xBase* o = scene->baseInfo[type].entz.head; o;) {
    // The next object is fetched before the hook runs, because a hook that removes its object from
    // the list clears the links this walk needs.
    xBase* next = zSceneObjectList::Next(o);
    zSceneRunTypeHook(phase, type, o, o->GetHandle());
    o = next;
  }
}

// Scene reset, per base type that has objects.
void ResetObjectsByType(zScene* scene) {
  // Types with a Reset method of their own are called directly, and the default case sends the
  // Reset event to the others. Groups are left alone, as are players, which zPlayersSceneReset has
  // already dealt with by the time zSceneReset comes here.
  for (u32 t = 0; t < kSceneBaseTypes; ++t) {
    zSceneObjectList& list = scene->baseInfo[t].entz;
    if (list.count == 0) continue;
    switch (t) {
      case Util::RTTID_Platform:
        for (xBase* o = list.head; o; o = zSceneObjectList::Next(o))
          if (auto* p = dynamic_cast<zPlatform*>(o)) p->Reset();
        break;
      case Util::RTTID_Skydome:
        for (xBase* o = list.head; o; o = zSceneObjectList::Next(o))
          if (auto* sky = dynamic_cast<zSkydome*>(o)) sky->Reset();
        break;
      case Util::RTTID_SoundFX:
        RunTypeHooks(scene, eSceneTypePhase_Reset, t);
        break;
      case Util::RTTID_HazardPlaced:
        for (xBase* o = list.head; o; o = zSceneObjectList::Next(o))
          if (auto* h = dynamic_cast<zHazardPlaced*>(o)) h->Reset();
        break;
      case Util::RTTID_CollectibleSpawner:
        for (xBase* o = list.head; o; o = zSceneObjectList::Next(o))
          if (auto* spawner = dynamic_cast<zCollectibleSpawner*>(o)) spawner->Reset();
        break;
      case Util::RTTID_FloatingCollectible:
        for (xBase* o = list.head; o; o = zSceneObjectList::Next(o))
          if (auto* c = dynamic_cast<zFloatingCollectible*>(o)) c->Reset(nullptr);
        break;
      case Util::RTTID_Counter:
        for (xBase* o = list.head; o; o = zSceneObjectList::Next(o))
          if (auto* c = dynamic_cast<xCounter*>(o)) c->Reset();
        break;
      case Util::RTTID_NetProxy:
        // Reset with the scene like any placed entity; a proxy has no event
        // function, so the "Reset" event the other types get would not reach
        // it.
        for (xBase* o = list.head; o; o = zSceneObjectList::Next(o))
          if (auto* proxy = dynamic_cast<xNetProxy*>(o)) proxy->Reset();
        break;
      case Util::RTTID_Group:
      case Util::RTTID_PlayerJQ:
        break;
      default:
        for (xBase* o = list.head; o;) {
          xBase* next = zSceneObjectList::Next(o);
          zEntEvent(o, eEvent_Reset);
          o = next;
        }
        break;
    }
  }
}

}  // namespace

// --- Ids ------------------------------------------------------------------------------------------

u32 zSceneFourCharacterID(const char* text) {
  // Shifts in four characters, first one highest: "LV01" gives 0x4C563031. After a terminator the
  // rest count as zero without being read, so "LV" gives 0x4C560000. The text must not be null.
  u32 id = 0;
  bool ended = false;
  for (int i = 0; i < 4; ++i) {
    const char c = ended ? '\0' : text[i];
    if (c == '\0') ended = true;
    id = (id << 8) | static_cast<u8>(c);
  }
  return id;
}

u32 zScenePathToID(const char* path) {
  if (!path) return 0;
  // The id comes from the part after the last slash, cut to four characters and upper-cased:
  // "jorv/levels/lv01" gives 'LV01', and so would "lv01b". A path that ends in a slash leaves no
  // name and gives 0.
  const char* slash = std::strrchr(path, '/');
  const char* name = slash ? slash + 1 : path;
  char upper[5] = {};
  for (int i = 0; i < 4 && name[i]; ++i)
    upper[i] = name[i] >= 'a' && name[i] <= 'z' ? static_cast<char>(name[i] - 'a' + 'A') : name[i];
  return zSceneFourCharacterID(upper);
}

// --- Object lists ------------------------------------------------------------------------------------

xBase* zSceneObjectList::Next(const xBase* obj) { return NextOf(obj); }

void zSceneObjectList::Append(xBase* obj) {
  // obj must not be on a list yet, since its links are overwritten here; BuildObjectLists asks
  // Holds first.
  PrevOf(obj) = tail;
  NextOf(obj) = nullptr;
  if (tail) {
    NextOf(tail) = obj;
  } else {
    head = obj;
  }
  tail = obj;
  ++count;
}

// An object is only ever on the list of its own base type, and its node is
// cleared when it leaves: a linked object has a previous one or heads it.
bool zSceneObjectList::Holds(const xBase* obj) const { return obj && (PrevOf(obj) || head == obj); }

void zSceneObjectList::Remove(xBase* obj) {
  if (!obj || !Holds(obj)) return;
  xBase* prev = PrevOf(obj);
  xBase* next = NextOf(obj);
  // No previous object means obj was the head, and no next one that it was the tail, so removing
  // the last object leaves both null. Clearing its links afterwards lets Holds answer false and
  // the object be appended again.
  if (prev) {
    NextOf(prev) = next;
  } else {
    head = next;
  }
  if (next) {
    PrevOf(next) = prev;
  } else {
    tail = prev;
  }
  PrevOf(obj) = NextOf(obj) = nullptr;
  --count;
}

void zSceneObjectList::Release() {
  // A stale previous link would make Holds claim the object is still listed, so each node is
  // cleared and not just the head and tail.
  for (xBase* o = head; o;) {
    xBase* next = NextOf(o);
    PrevOf(o) = NextOf(o) = nullptr;
    o = next;
  }
  head = tail = nullptr;
  count = 0;
}

u32 zScene::TypeCount(u32 baseType) const { return baseType < kSceneBaseTypes ? baseInfo[baseType].entz.count : 0; }

u32 zScene::SubTypeCount(u32 baseType) const {
  u32 n = 0;
  // IsType lets derived types count too: asking for NPC_Base adds up the objects of the types that
  // derive from it.
  for (u32 t = 0; t < kSceneBaseTypes; ++t)
    if (baseInfo[t].entz.count && Util::IsType(t, baseType)) n += baseInfo[t].entz.count;
  return n;
}

// --- The update list -----------------------------------------------------------------------------------

JQUpdateList::JQUpdateList()
    : objList(Memory::GlobalHeapMain, eMemMgrTag_Scene, kObjectsPerBlock),
      updFlags(Memory::GlobalHeapMain, eMemMgrTag_Scene, kWordsPerBlock) {}

bool JQUpdateList::ShouldUpdate(int k) {
  // One bit per listed object, 32 to a word: index 37 is bit 5 of word 1. An index of -1, which
  // Clear gives to objects it drops, answers false.
  return k >= 0 && k < count && (updFlags[k / 32] >> (k % 32) & 1u) != 0;
}

void JQUpdateList::Append(xBase* obj) {
  // A new flag word is needed at index 0, 32, 64 and so on, and it must exist before
  // UpdateShouldUpdate writes the object's bit.
  if (count % 32 == 0) updFlags.PushBack(0);
  objList.PushBack(obj);
  // count is raised before the flag is worked out, or UpdateShouldUpdate would refuse the index as
  // out of range.
  obj->jqUpdateIdx = count++;
  UpdateShouldUpdate(obj);
}

void JQUpdateList::UpdateShouldUpdate(xBase* obj) {
  const int k = obj->jqUpdateIdx;
  if (k < 0 || k >= count) return;
  const u16 f = obj->baseFlags;
  // Culled or no-update objects are switched off unless always-update is set: flags 0x0040 or
  // 0x0200 clear the bit, 0x00C0 sets it. The bit is a copy of this answer, so code that changes
  // baseFlags has to call this method again.
  const bool off = !(f & kBaseFlagAlwaysUpdate) && ((f & kBaseFlagCulled) || (f & kBaseFlagNoUpdate));
  u32& word = updFlags[k / 32];
  const u32 bit = 1u << (k % 32);
  word = off ? word & ~bit : word | bit;
}

void JQUpdateList::Clear() {
  // Writes to the listed objects, so it has to run while they still exist; zSceneExit calls it
  // before unloading packs. Flag changes on an object taken off the list are then ignored.
  for (auto it = objList.CreateIterator(); it; ++it) (*it)->jqUpdateIdx = -1;
  objList.Clear();
  updFlags.Clear();
  count = 0;
}

void zScene_UpdateListInit() {
  zScene* scene = globals.sceneCur;
  if (!scene) return;
  JQUpdateList& list = scene->update_list;
  // Clearing first lets the list be rebuilt without listing an object twice. Types go in table
  // order and objects within a type in asset order, which is the order they update in.
  list.Clear();
  for (u32 t : kUpdateListTypes)
    for (xBase* o = scene->baseInfo[t].entz.head; o; o = zSceneObjectList::Next(o)) list.Append(o);
}

void zSceneSendEventToAll(u32 event, ForceEvent force) {
  zScene* scene = globals.sceneCur;
  if (!scene) return;
  scene->ForEachObject([&](xBase* o) { zEntEvent(nullptr, 0, o, event, nullptr, force); });
}

// --- Initialisation -----------------------------------------------------------------------------------

eSceneInitState zSceneGetInitState() { return sInitState; }

void xSceneInit(xScene* scene) {
  if (!scene) return;
  scene->flags = 0;
  xAnimInit();
  // The scene's players: 50 of one single, single 0 with a blend partner.
  xAnimPoolInit(&scene->mempool, 50, 1, 0x1, 4);
}

int zSceneInit(unsigned int theSceneID, int reloadInProgress, const char* fullSceneName) {
  // Read before the switch, so in the first state this is whatever scene was there before; the
  // states after it see the one that eSceneInit created.
  zScene* scene = globals.sceneCur;
  // Filled by NextSceneToLoad and used up by LoadPack within the same call; between calls the pack
  // being loaded is remembered by its id alone.
  char path[sizeof(SceneRecord::sceneLayer)];
  if (sHeldForShutdown) return 0;
  // A call does one state's work at most and returns 0 until the scene is complete, when it
  // returns 1. States that wait for a load return without changing sInitState, so the next call
  // asks again.
  switch (sInitState) {
    case eSceneInit:
      // Skipped when the player's resources already hold a memory mark; sMemDepthSceneInit then
      // stays -1 and zSceneExit has nothing to pop for it.
      if (zPlayerResourcesGetPlayerMemDepth() < 0) sMemDepthSceneInit = xMemPushBase();
      sPacksNotLoaded = 0;
      gInSceneResetOrInit = true;
      globals.sceneCur = new (Memory::GlobalHeapMain, eMemMgrTag_Scene) zScene;
      zNetworkDebug::DebugInit();
      zSceneMark(eSceneStep_EnvClearTriMeshList);
      EnvClearTriMeshList();
      zSceneMark(eSceneStep_PlayerResourcesScenePrepare);
      zPlayerResourcesScenePrepare();
      Step(eSceneStep_PropSwapPreLoad);
      zPlayerResourcesLoadQEB(theSceneID);
      sInitState = eLoadingPlayer;
      return 0;

    case eLoadingPlayer:
      if (!zPlayerResourcesLoadQEBStep(theSceneID)) return 0;
      zSceneMark(eSceneStep_PlayerResourcesCreatePlayers);
      zPlayerResourcesCreatePlayers();
      zSceneMark(eSceneStep_PlayerResourcesAddPlayers);
      zPlayerResourcesAddPlayers();
      gExtraDomainSets[ExtraDomainLoadType_Player].StartLoad();
      sInitState = eLoadingPlayerExtra;
      return 0;

    case eLoadingPlayerExtra:
      if (!gExtraDomainSets[ExtraDomainLoadType_Player].LoadStep()) return 0;
      gTransitionSceneID = theSceneID;
      // The upper-cased id is the one later states use for the pack list, the scene's own sceneID
      // and the test for its own pack in PackNotLoaded.
      sSceneID = UpperCaseID(theSceneID);
      zSceneDependency::BuildSceneList(sSceneID, fullSceneName);
      zSceneDependency::PrepareForLoad();
      // A reload takes no new marks; a fresh start takes them while no pack mark is held, so they
      // lie below the packs' memory.
      if (!reloadInProgress) {
        if (sSceneMemDepthStackTop < 0) sMemDepthSceneStart = xMemPushBase();
        if (sSceneMemDepthStackTop < 0) sMemDepthJustQEBStart = xMemPushBase();
      }
      if (zFrontEndMenuRunning()) Scaleform::SFWrap_LoadTextures();
      // Runs before the first pack is asked for, so the pools and managers set up here are ready
      // for objects the packs create.
      SceneStartInitialisations();
      theLoadSceneID = zSceneDependency::NextSceneToLoad(path);
      if (theLoadSceneID) LoadPack(theLoadSceneID, path);
      sInitState = eLoadingScenes;
      return 0;

    case eLoadingScenes:
      if (Domains::IsDomainUnloading()) return 0;
      // Finished does not mean loaded: PackLoadStep is also true for a pack that failed, which the
      // next test sorts out.
      if (!PackLoadStep(theLoadSceneID, kPackLoadOptions)) return 0;
      // PackNotLoaded returns false when the start is held for the shutdown; for a pack other than
      // the scene's it returns true and the list carries on.
      if ((!sPackStarted || xSTLoadFailed(theLoadSceneID)) && !PackNotLoaded(theLoadSceneID, fullSceneName)) return 0;
      zHandleSubDomainsSceneLoad(theLoadSceneID);
      theLoadSceneID = zSceneDependency::NextSceneToLoad(path);
      if (theLoadSceneID) {
        // Between two packs the loading screen can change once. The secondary id is moved into
        // nextLoadingScreenID, the running screen is stopped and cleaned up, since
        // zSceneStartLoadingScreen returns at once while one is active, and the id is then cleared
        // so a third pack does not repeat it.
        if (const u64 secondary = gVQLoadingScreen.nextSecondaryLoadingScreenID) {
          zSceneMark(eSceneStep_LoadingScreenTransition);
          gVQLoadingScreen.SetUseTransitionToNextLoadingScreen(true);
          gVQLoadingScreen.nextLoadingScreenID = secondary;
          zSceneMark(eSceneStep_LoadingScreenStop);
          gVQLoadingScreen.Stop();
          zSceneMark(eSceneStep_LoadingScreenCleanup);
          gVQLoadingScreen.Cleanup();
          zSceneStartLoadingScreen(0, 0);
          gVQLoadingScreen.nextSecondaryLoadingScreenID = 0;
        }
        LoadPack(theLoadSceneID, path);
        return 0;
      }
      // A scene with a single pack has no gap in which to show the secondary screen, so its id is
      // dropped here and does not carry over to the next scene.
      gVQLoadingScreen.nextSecondaryLoadingScreenID = 0;
      gExtraDomainSets[ExtraDomainLoadType_Scene].StartLoad();
      sInitState = eLoadingScenesExtra;
      return 0;

    case eLoadingScenesExtra:
      if (!gExtraDomainSets[ExtraDomainLoadType_Scene].LoadStep()) return 0;
      zSceneMark(eSceneStep_PlayerCustomizationSceneStartLoad);
      zPlayerCustomization::SceneStart_Load();
      sInitState = eLoadingPlayerCustomization;
      return 0;

    case eLoadingPlayerCustomization:
      sInitState = eLoadingDone;
      return 0;

    case eLoadingDone:
      zSceneMark(eSceneStep_BTFactorySceneInit);
      zBTFactory::SceneInit();
      zSceneMark(eSceneStep_BTDepotSceneInit);
      zBTDepot::SceneInit();
      // The scene gets its id only now; InitObjects needs it in the next state to find the objects
      // of the scene's own pack.
      scene->sceneID = sSceneID;
      TakeParameters(scene);
      xSTSwitchScene(sSceneID, nullptr);
      sInitState = eInitObjects;
      return 0;

    case eInitObjects:
      InitObjects(scene);
      sInitState = eSceneInit;
      Platform::RunProgress::Note();
      // Packs that did not load are taken off the count: a list of two with one missing prints 1
      // pack and then 1 more not loaded.
      OSReport("game: scene '%s' initialised: %u objects from %d packs", xUtil_idtag2string(sSceneID, 0),
               ObjectCount(scene), zSceneDependency::thisSceneLoadListCount - sPacksNotLoaded);
      if (sPacksNotLoaded > 0) OSReport(" (%d more not loaded)", sPacksNotLoaded);
      OSReport("\n");
      // The shifts compare part of the id: the top three characters against CS_, or the first one
      // against S. 'CS_1' and 'SB01' both match, 'LV01' does not.
      if (globals.settings.DisableScaleformRenderingInMasterDuringCinematics &&
          ((sSceneID >> 8) == (static_cast<u32>('C') << 16 | 'S' << 8 | '_') || (sSceneID >> 24) == 'S')) {
        Graphics::SceneGraph::ToggleScaleformRendering(false);
      }
      return 1;
  }
  return 0;
}

// --- Exit ------------------------------------------------------------------------------------------------

void zSceneExit(int) {
  zScene* scene = globals.sceneCur;
  if (!scene) {
    OSReport("zSceneExit: there is no scene to leave\n");
    return;
  }

  // Load-and-play with no movie: the background movie queue is emptied (a
  // movie a dispatcher started gets its stop notice) and nothing new starts.
  zSceneMark(eSceneStep_MovieCommandClear);
  if (Graphics::Scene* graphics = World::WorldPrivate::primaryScene)
    graphics->AmendMovieCommand(nullptr, Graphics::eMovieLoadAndPlay, 0, "", 0, false, 0);
  xSubTitlesSceneExit();

  Step(eSceneStep_ProgramManagerTakePorts);
  zSceneMark(eSceneStep_PlayersSceneExit);
  zPlayersSceneExit(globals.sceneCur);
  zPlayerInputSceneExit();
  zSceneMark(eSceneStep_RumbleReset);
  xRumble::Manager::Get().Reset();
  // Read while the pending portal still exists: it is a scene object that the pack unloads below
  // may delete, and the scene holding pendingPortal is deleted too. The copy serves the later
  // steps.
  const u32 nextID = scene->pendingPortal.GetSceneID();
  zPlayerResourcesSetNextScene(nextID);
  zVazUruvinLink::Clear();
  zLocators_SceneExit();
  zSceneMark(eSceneStep_LightSceneExit);
  xLightSceneExit();

  // Sent while the objects are still listed, and before the save further down, so what their
  // handlers change is there when the scene is saved.
  zSceneSendEventToAll(zSceneEvent::RoomEnd, FE_YES);
  zSceneSendEventToAll(zSceneEvent::SceneEnd, FE_YES);
  zSceneSendEventToAll(zSceneEvent::SceneExit, FE_YES);

  xGroup::SceneExit();
  zSceneMark(eSceneStep_PlatformsSceneExit);
  zPlatform_SceneExit();
  zSceneMark(eSceneStep_SkydomesSceneExit);
  zSkydome_SceneExit();
  zSceneMark(eSceneStep_SimpleObjectsSceneExit);
  zEntSimpleObj_SceneExit();
  zSceneMark(eSceneStep_FloatingCollectiblesSceneExit);
  zFloatingCollectibleSceneExit();
  zCombatDOTSystem::DeInit();
  zSceneMark(eSceneStep_ShrapnelSceneExit);
  zShrapnel_SceneExit();
  zSceneMark(eSceneStep_RibbonsSceneExit);
  zFXRibbonPool_SceneReset();
  zSceneMark(eSceneStep_ScriptSpawnPointsSceneExit);
  zFXScriptSpawnPtMgr::SceneExit();
  zOneLinerSystem::SceneExit();
  zSceneMark(eSceneStep_CollectibleInstancerSceneExit);
  zCollectibleInstancer::Reset();
  zSceneMark(eSceneStep_BreakawayPlatformsSceneExit);
  zBreakawayPlatformSceneExit();
  zHazardMgr::SceneExit();
  SoundAlert::SceneExit();

  zModule::Mgr_SceneExit();
  // The smaller of the player count and 1: no player means no save, and two players still mean
  // one, made for player 0.
  const int saves = zPlayerCount() < 1 ? zPlayerCount() : 1;
  for (int i = 0; i < saves; ++i) {
    zSceneMark(eSceneStep_SceneSave);
    zSceneSave(globals.sceneCur, 0);
  }
  zSceneMark(eSceneStep_UIMgrExit);
  zUIMgrExit(globals.sceneCur);
  zModule::Mgr_SceneFinish();

  zSoundMask_SceneExit();
  zSceneMark(eSceneStep_PlayerResourcesSceneExit);
  zPlayerResourcesSceneExit();
  xDecal::scene_exit();
  zSceneMark(eSceneStep_TracersSceneExit);
  zTracerPool::Get().Reset();
  zSceneMark(eSceneStep_FXSpawnsSceneExit);
  FX::zFXSpawn::SceneExit();
  zSceneMark(eSceneStep_ParticlesSceneExit);
  FX::Particles::SceneExit();
  zSceneMark(eSceneStep_ObjectEffectsSceneExit);
  FX::Objects::SceneExit();
  zSceneMark(eSceneStep_BlendsSceneExit);
  FX::Blend::SceneExit();
  zSceneMark(eSceneStep_RainSceneExit);
  Rain::OnSceneExit();
  zSceneMark(eSceneStep_LightKitUnapply);
  zSceneLightKitUnapply();
  zSoundsNamed::SceneExit();
  zObjectiveScreen::Get()->SceneExit();
  zIconTracker::Get()->SceneExit();
  zSoundWiimoteSpeakerList_SceneExit();
  zSceneMark(eSceneStep_SleepingNPCListClear);
  zNPCGenericPool::SleepingNpcListClear();

  for (xBase* o = scene->baseInfo[Util::RTTID_Advertisement].entz.head; o; o = zSceneObjectList::Next(o))
    if (auto* zone = dynamic_cast<zAdvertisement*>(o)) zone->SceneExit();
  RunTypeHooks(scene, eSceneTypePhase_SceneExit, Util::RTTID_SoundFXMultiple);
  RunTypeHooks(scene, eSceneTypePhase_SceneExit, Util::RTTID_SoundCue);
  RunTypeHooks(scene, eSceneTypePhase_SceneExit, Util::RTTID_transition_time);

  zSceneMark(eSceneStep_PlayerSceneExit);
  zPlayerSceneExit();
  zSceneMark(eSceneStep_BTDepotSceneExit);
  zBTDepot::SceneExit();
  zSceneMark(eSceneStep_BTFactorySceneExit);
  zBTFactory::SceneExit();
  zGesturePiece::SceneExit();
  Step(eSceneStep_ProgramManagerSceneExit);
  zSceneMark(eSceneStep_AnimEffectInstancesExit);
  DeInitAnimFXInstances(true);
  zSoundSourcesPhysics::DeInitInstances();
  zSceneMark(eSceneStep_SoundEffectsSceneExit);
  zSoundFX_SceneExit();

  // The objects leave the lists before their packs go: an unloaded pack may
  // delete them.
  scene->update_list.Clear();
  for (BaseInfo& b : scene->baseInfo) b.entz.Release();

  gExtraDomainSets[ExtraDomainLoadType_Unused].Unload();
  gExtraDomainSets[ExtraDomainLoadType_Scene].Unload();
  zSceneDependency::PrepareForUnload(nextID);
  // Packs come one at a time until the id is 0. One mark is popped per pack; if the marks run out
  // first, the pack is reported and the loop goes on with the next.
  while (const u32 id = zSceneDependency::NextSceneToUnload()) {
    xSTUnLoadSceneMany(id, kPackUnloadOptions);
    if (sSceneMemDepthStackTop < 0) {
      OSReport("zSceneExit: pack '%s' unloaded without a memory mark of its own\n", xUtil_idtag2string(id, 0));
      continue;
    }
    PopPackMark();
  }
  // Marks left here would be taken for the next scene's: zSceneInit takes its own start marks only
  // when this stack is empty.
  if (sSceneMemDepthStackTop >= 0) {
    OSReport("zSceneExit: %d pack memory marks left after the unloads; popped\n", sSceneMemDepthStackTop + 1);
    while (sSceneMemDepthStackTop >= 0) PopPackMark();
  }

  // Copied before the scene is deleted, since the loading screen further down wants it.
  const u32 oldID = scene->sceneID;
  if (scene->global_persistant) Memory::FreeGlobalHeap(scene->global_persistant, Memory::GlobalHeap);
  if (sDefaultParameters) Memory::FreeGlobalHeap(sDefaultParameters, Memory::GlobalHeap);
  sDefaultParameters = nullptr;
  Memory::Delete(Memory::GlobalHeapMain, scene);
  globals.sceneCur = nullptr;
  if (sMemDepthSceneStart >= 0) xMemPopBase(sMemDepthSceneStart);
  // zSceneReset tests this pointer for null, so the cull steps are skipped until a new manager is
  // set.
  globals.updateMgr = nullptr;
  sMemDepthSceneStart = -1;
  sMemDepthJustQEBStart = -1;

  zSceneStartLoadingScreen(oldID, nextID);
  gExtraDomainSets[ExtraDomainLoadType_Player].Unload();
  zPlayerResourcesUnloadQEB();
  zEventSpy::DestroySpyList();
  zTriggerSceneExit();

  if (sMemDepthSceneInit >= 0) {
    xMemPopBase(sMemDepthSceneInit);
    sMemDepthSceneInit = -1;
  }
  zSceneMark(eSceneStep_RumbleClearPorts);
  xRumbleClearPorts();
  globals.levelFinished = false;
  // zSceneInit can start again from its first state, also when the scene was left in the middle of
  // loading.
  sInitState = eSceneInit;
}

// --- Reset -----------------------------------------------------------------------------------------------

void zSceneReset(bool fireSceneEnterEvent) {
  // The order carries the meaning here: effects are cleared and the end events sent, the state is
  // saved, players and objects are reset, the saved state is loaded over them, and the begin
  // events follow.
  zScene* scene = globals.sceneCur;
  if (!scene) return;
  gInSceneResetOrInit = true;
  zSceneMark(eSceneStep_ScriptSpawnPointsReset);
  zFXScriptSpawnPtMgr::Reset();
  zSceneMark(eSceneStep_AnimEffectInstancesReset);
  DeInitAnimFXInstances(true);
  zSceneMark(eSceneStep_CollectibleInstancerReset);
  zCollectibleInstancer::Reset();
  zCombatDOTSystem::Reset();
  zSceneMark(eSceneStep_HazardsReset);
  if (zHazardMgr* hazards = zHazardNS::hazardMgr) hazards->Reset();
  zOneLinerSystem::Reset();
  zSceneMark(eSceneStep_TracersReset);
  zTracerPool::Get().Reset();
  zIconTracker::Get()->Reset();
  xDecal::reset();
  xParticleBatchReset();
  zSceneMark(eSceneStep_RibbonsReset);
  zFXRibbonPool_SceneReset();
  zSceneMark(eSceneStep_ShrapnelReset);
  zShrapnel_Reset();
  zSceneMark(eSceneStep_CameraTweaksReset);
  zCameraTweakGlobal_Reset();
  zSceneMark(eSceneStep_LightKitReapply);
  zSceneLightKitReset();

  zSceneSendEventToAll(zSceneEvent::RoomEnd, FE_YES);
  zSceneSendEventToAll(zSceneEvent::SceneEnd, FE_YES);
  // With clearXSerializer set both this save and the load below are skipped, so the objects stay
  // as their reset left them.
  if (!globals.clearXSerializer) {
    zSceneMark(eSceneStep_SceneSave);
    zSceneSave(globals.sceneCur, 0);
  }
  zSceneMark(eSceneStep_RumbleReset);
  xRumble::Manager::Get().Reset();

  zSceneMark(eSceneStep_PlayersSceneReset);
  zPlayersSceneReset();
  zSceneMark(eSceneStep_PlayerAISceneReset);
  zPlayerAI::SceneReset();
  zPlayerInputReset();
  zSceneMark(eSceneStep_ViewportReset);
  zViewportReset();
  zSceneMark(eSceneStep_SleepingNPCListClear);
  zNPCGenericPool::SleepingNpcListClear();
  zNPCSpawner::SystemReset();

  ResetObjectsByType(scene);

  zModule::Mgr_SceneReset();
  if (!globals.clearXSerializer) {
    // A teleport to a portal's own target clears this flag, whereas a reset sets it before the
    // load.
    globals.loadSavedCheckpoint = true;
    zSceneMark(eSceneStep_SceneLoad);
    zSceneLoad(globals.sceneCur, 0, false);
  }
  zSceneMark(eSceneStep_VisitedMarksApply);
  zSceneApplyVisitedMarks();
  zSceneMark(eSceneStep_UpdateCullReset);
  if (globals.updateMgr) xUpdateCull_Reset(globals.updateMgr);
  zSceneMark(eSceneStep_UpdateCullFull);
  if (globals.updateMgr) xUpdateCull_Update(globals.updateMgr, 100);
  zSceneMark(eSceneStep_SoundAssetFix);
  zSoundAsset_Fix();
  zSceneMark(eSceneStep_UnpauseMasterSound);
  GlobalGetSoundModule().UnPauseMaster(false);

  // SceneEnter goes out only on request and without force; the three after it are sent with force
  // whatever the caller asked.
  if (fireSceneEnterEvent) zSceneSendEventToAll(zSceneEvent::SceneEnter, FE_NO);
  zSceneSendEventToAll(zSceneEvent::SceneBegin, FE_YES);
  zSceneSendEventToAll(zSceneEvent::RoomBegin, FE_YES);
  zSceneSendEventToAll(zSceneEvent::SceneReset, FE_YES);
  zSceneMark(eSceneStep_SceneFadeIn);
  zSceneFadeIn();
  zSceneMark(eSceneStep_UpdateCullFull);
  // A second cull pass, so that what the begin events moved or switched is taken into account
  // before play.
  if (globals.updateMgr) xUpdateCull_Update(globals.updateMgr, 100);

  zGesturePiece::DeactivateGesturePieces();
  zGestureRecognizer::GetInstance()->Reset();
  gInSceneResetOrInit = false;
  zSceneMark(eSceneStep_CheckpointSceneReset);
  zCheckpoint::SceneReset(scene);
  zSceneMark(eSceneStep_ViewportSceneSetup);
  zViewportSceneSetup();
  zSceneMark(eSceneStep_RumbleStopAndClear);
  xRumbleStopAndClear();
  ++gSceneResetCount;
}

// --- Finding, loading, the loading screen ---------------------------------------------------------------

World::Entity* zSceneFindEntity(unsigned long long uid) {
  const World::EntityManager* mgr = World::GetEntityManager();
  const World::EntityHandleBase* h = mgr ? mgr->FindHandle(uid) : nullptr;
  return h ? h->GetEntity() : nullptr;
}

World::Entity* zSceneFindEntity(const char* name) {
  return name ? zSceneFindEntity(xUIDMgrFindUID(xStrHash(name))) : nullptr;
}

xBase* zSceneFindObject(const char* name) {
  return name ? zSceneFindObject(xUIDMgrFindUID(xStrHash(name))) : nullptr;
}

bool zSceneLoadPackFile(unsigned int id, int options, bool noLocalized, const char* filename) {
  return zSceneLoadPackFile(id, options, noLocalized, filename, xSTGetLocalizationEnum());
}

namespace {
// The paths packs were asked for by, so a failure names the pack by its
// path (a pack asked for by a hashed id has no four-letter name).
std::map<unsigned int, std::string>& PackPaths() {
  static std::map<unsigned int, std::string> paths;
  return paths;
}
}  // namespace

bool zSceneLoadPackFile(unsigned int id, int options, bool, const char* filename, u16 localization) {
  const bool byName = filename && filename[0];
  // Stored before the load is tried, so PackName can give the path when that load fails.
  if (byName) PackPaths()[id] = filename;
  // The localization argument counts only for a pack asked for by name; one asked for by id gets
  // the service's current language.
  const int started = byName ? xSTPreLoadScene(id, nullptr, options, filename, localization)
                             : xSTPreLoadScene(id, nullptr, options, nullptr, xSTGetLocalizationEnum());
  if (!started) {
    // The asset service has said why.
    OSReport("game: pack '%s' (%s) is not loaded\n", xUtil_idtag2string(id, 0),
             byName ? filename : "by its id");
    // Options 1, as zSceneInit passes, stop here on a failure. Options with neither of the two low
    // bits set go on to queue the assets and return true.
    if (options & 3) return false;
  }
  xSTQueueSceneAssets(id, options);
  return true;
}

namespace {

// A pack in reports: a pack loaded by a hashed id has no four-letter name,
// its id is shown; and the path it was asked for by.
std::string PackName(unsigned int id) {
  const char* tag = xUtil_idtag2string(id, 0);
  std::string name;
  // An id whose tag contains a question mark is shown as hex, such as 0x0001abcd; otherwise the
  // tag is quoted, as in 'LV01'. The path follows in brackets if zSceneLoadPackFile was given one.
  if (std::strchr(tag, '?')) {
    char hex[16];
    std::snprintf(hex, sizeof hex, "0x%08x", id);
    name = hex;
  } else {
    name = std::string("'") + tag + "'";
  }
  const auto path = PackPaths().find(id);
  if (path != PackPaths().end()) name += " (" + path->second + ")";
  return name;
}

// A step of a pack's load: true once every queued load has finished; a pack
// whose content did not load is said (the loader has said why).
bool PackLoadStep(unsigned int id, int options) {
  // xSTLoadStep reports progress up to 1. Until then nothing else happens, so the disconnect comes
  // when the load is over, whether it worked or not.
  if (xSTLoadStep(id) < 1.0f) return false;
  xSTDisconnect(id, options);
  if (xSTLoadFailed(id)) OSReport("game: pack %s is not loaded: its content did not load\n", PackName(id).c_str());
  return true;
}

// A pack the disc lists whose content did not load (its file missing,
// failing the disc's check, or malformed): what it would have held is waited
// for in vain (a session's exercises, a trainer's template) and a save would
// be judged against a disc without it. The run ends at once, as for a record
// refused at load: the power button is pressed, so the game leaves its own
// way (a finished session not yet saved is saved first). The loader's own
// reason, noted first, is the one the last line gives.
void EndForPackNotLoaded(unsigned int id) {
  const std::string name = PackName(id);
  const std::string why = "pack " + name + " did not load";
  Platform::RunOutcome::Fail(Platform::RunOutcome::kExitPackDamaged, why.c_str());
  Domains::NoteNotLoaded(Domains::kAnyType);
  OSReport("game: the run cannot go on without pack %s, pressing the power button\n", name.c_str());
  Platform::PressPowerButton();
}

}  // namespace

bool zSceneLoadPackFileStep(unsigned int id, int options) {
  // Unlike zSceneInit, which hands a failed pack to PackNotLoaded so the scene's own pack can be
  // treated apart, callers of this version have the run ended for them by EndForPackNotLoaded.
  if (!PackLoadStep(id, options)) return false;
  if (xSTLoadFailed(id)) EndForPackNotLoaded(id);
  return true;
}

void zSceneStartLoadingScreen(unsigned int previousSceneID, unsigned int nextSceneID) {
  if (!sLoadScreenRefHashed) {
    sLoadScreenRefHash = xStrHash("flashLoadScreenRef");
    sLoadScreenRefHashed = true;
  }
  if (gVQLoadingScreen.IsActive()) return;
  const void* asset = nullptr;
  if (const u64 next = gVQLoadingScreen.nextLoadingScreenID) {
    const World::EntityManager* mgr = World::GetEntityManager();
    asset = mgr ? mgr->FindAsset(next) : nullptr;
  }
  // Reached when no screen was asked for and also when the asked-for uid is not among the loaded
  // assets.
  if (!asset) asset = xUIDMgrFindAsset(sLoadScreenRefHash, nullptr);
  zSceneMark(eSceneStep_LoadingScreenStart);
  gVQLoadingScreen.Start(static_cast<const Vuva::LoadingScreen*>(asset), previousSceneID, nextSceneID);
  // The request is used up, so the next start falls back to the default unless a new id is set, as
  // zPortalPending::Set does.
  gVQLoadingScreen.nextLoadingScreenID = 0;
}

// --- Queries ------------------------------------------------------------------------------------------------

bool zSceneInMainMenu() {
  const zScene* s = globals.sceneCur;
  return s && (s->sceneID == kMenuSceneID || s->sceneID == kAMNU);
}

// The scene's flags are set at its set-up, which loads the save data into
// it within the same step.
bool zSceneIsSetUp() {
  const zScene* s = globals.sceneCur;
  return s && s->flags != 0;
}

bool zSceneIsMultiplayerLevel() {
  const int type = zServices::Fitness().SessionType();
  return type == 0 || type == 4 || type == 5;
}

bool zSceneLeavingLevel() {
  const zScene* s = globals.sceneCur;
  if (!s) return false;
  // The first letter is the level: 'LV01' to 'lv02' stays, 'LV01' to 'ER01' leaves. With nothing
  // pending the second id is 0, which differs from a letter, so the answer is true.
  const u32 a = UpperCaseID(s->sceneID) >> 24;
  const u32 b = UpperCaseID(s->pendingPortal.GetSceneID()) >> 24;
  return a != b;
}

void zSceneResetStatics() {
  // Puts the variables back without popping marks or freeing memory, so whatever they referred to
  // must have been dealt with by the caller. The loading-screen hash is kept, as its name does not
  // change.
  sInitState = eSceneInit;
  sSceneID = 0;
  theLoadSceneID = 0;
  sPackStarted = false;
  sPacksNotLoaded = 0;
  sHeldForShutdown = false;
  sMemDepthSceneInit = sMemDepthSceneStart = sMemDepthJustQEBStart = -1;
  sSceneMemDepthStackTop = -1;
  sDefaultParameters = nullptr;
  gInSceneResetOrInit = false;
  gTransitionSceneID = 0;
  gSceneResetCount = 0;
}

// Records read where they lie by the scene they describe: their rows make no entity.
static const Util::RTTID_Registrar gSceneInPlace(Util::RTTID_Scene, nullptr, &World::CreateNone);
