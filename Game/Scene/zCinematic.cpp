/*
 * Plays an engine cinematic in step with its sound event. Play claims globals.runningCinematic,
 * saves the game camera and starts the sound; Timestep then waits for the sound to become audible,
 * starts the video, and from there advances the clips, copies the cinematic's view to the game
 * camera and steers the video and game speeds towards the sound's time. Stopped ends the run: it
 * releases the global, sends the done events, settles the camera and calls Stop and Reset. Setup
 * must have found the engine cinematic first, or Play refuses. The seen table is shared by all
 * players and saved separately.
 */
#include "Game/Scene/zCinematic.h"

#include "Core/x/xEvent.h"
#include "Core/x/xserializer.h"
#include "Core/x/xutil.h"
#include "Engine/Util/RTTID.h"
#include "Engine/World/Assets/CinematicAsset.h"
#include "Engine/World/Entity.h"
#include "Game/App/zGlobals.h"
#include "Game/App/zMainJQModule.h"
#include "Game/Camera/zCam.h"
#include "Game/Effects/zShrapnel.h"
#include "Game/Effects/xRumble.h"
#include "Game/Scene/zLocator.h"
#include "Game/Scene/zScene.h"
#include "Game/Scene/zSceneVisual.h"
#include "Game/Scene/zViewport.h"
#include "Game/Sound/zSoundModule.h"
#include "Game/UI/zLetterbox.h"
#include "Game/UI/zUI.h"
#include "Game/UI/zUIMgr.h"
#include "Platform/OS/OS.h"

#include <algorithm>
#include <cfloat>

namespace Vuva {

namespace {
constinit const Schema::Field kObjectTypesFields[] = {
    SCHEMA_VALUE(ObjectTypesToUpdate, HavokWorld), SCHEMA_VALUE(ObjectTypesToUpdate, SimpleObjects),
    SCHEMA_VALUE(ObjectTypesToUpdate, Platforms),  SCHEMA_VALUE(ObjectTypesToUpdate, Players),
    SCHEMA_VALUE(ObjectTypesToUpdate, FX),
};
constinit const Schema::Record kObjectTypesRecord =
    SCHEMA_RECORD(ObjectTypesToUpdate, "ObjectTypesToUpdate", kObjectTypesFields, 1);
// The padding members are left out of the list, and the nested structs are described by records of
// their own.
constinit const Schema::Field kCinematicFields[] = {
    SCHEMA_EMBED(zCinematicAsset, base, kxBaseAssetRecord),
    SCHEMA_VALUE(zCinematicAsset, CinematicVQ),
    SCHEMA_EMBED(zCinematicAsset, source, kSoundBankSourceRecord),
    SCHEMA_VALUE(zCinematicAsset, objectsType),
    SCHEMA_EMBED(zCinematicAsset, objectsToUpdate, kObjectTypesRecord),
    SCHEMA_VALUE(zCinematicAsset, OnCinematicDone),
    SCHEMA_EMBED(zCinematicAsset, EventLinksNew, kLinkAssetRecord),
};
}  // namespace

constinit const Schema::Record kzCinematicAssetRecord =
    SCHEMA_RECORD(zCinematicAsset, "CinematicPlayer", kCinematicFields, 8);
SCHEMA_REGISTER(kzCinematicAssetRecord, Schema::kTypeTable | Schema::kWmlCase);

World::Entity* zCinematicAsset::Create(World::EntityHandleBase* handle, void* asset) {
  return World::CreateObject<zCinematic, zCinematicAsset>(handle, asset);
}

static const Util::RTTID_Registrar gCinematicRegistrar(Util::RTTID_CinematicPlayer, nullptr, &zCinematicAsset::Create);

}  // namespace Vuva

u64 gCineSkipTable[kCineSkipEntries] = {};
zSimpleCinematicCam simpleCinematicCam;

namespace {

// Each table has a single open-ended region: with this one, sound time 59 gives offset 0 and sound
// time 70 gives -0.5, a target of 69.5.
constexpr zCinematicSyncTableEntry kSyncAt60[] = {{60.0f, FLT_MAX, -0.5f}};
constexpr zCinematicSyncTableEntry kSyncAt20[] = {{20.0f, FLT_MAX, -0.5f}};
constexpr zCinematicSyncTableEntry kSyncAt40[] = {{40.0f, FLT_MAX, -0.3f}};
constexpr zCinematicSyncTable gCinematicSyncTables[] = {
    {0x320021AC, kSyncAt60, 1},
    {0x32001241, kSyncAt20, 1},
    {0x8600086A, kSyncAt20, 1},
    {0x32001CFB, kSyncAt40, 1},
};

// "KD2R", "KN2R", "MB2R", "CT2R" and "MK2R".
constexpr u32 kSpecialScenes[] = {0x4B443252, 0x4B4E3252, 0x4D423252, 0x43543252, 0x4D4B3252};

// The event system calls a plain function, so this passes the event on to the member; a target
// that is not a zCinematic is ignored.
void CinematicEventWrapper(xBase* from, xBase* to, u32 event, Vuva::EventAny* params) {
  if (auto* c = dynamic_cast<zCinematic*>(to)) c->HandleEvent(from, event, params);
}

}  // namespace

// Without an error or active channels the answer is 1, whatever else the event is doing, so a
// caller waiting for 2 needs a limit of its own, as Timestep has.
int zCinematicSoundStatus(FMOD::Event* event) {
  if (!event) return 0;
  FMOD_EVENT_STATE state = 0;
  if (event->getState(&state) != FMOD_OK || (state & FMOD_EVENT_STATE_ERROR)) return 0;
  if (state & FMOD_EVENT_STATE_CHANNELSACTIVE) return 2;
  return 1;
}

// Taken from the event's own info, in milliseconds: 2500 becomes 2.5. A missing event or a failed
// query reads as 0.
float zCinematicSoundTime(FMOD::Event* event) {
  if (!event) return 0.0f;
  FMOD_EVENT_INFO info{};
  if (event->getInfo(nullptr, nullptr, &info) != FMOD_OK) return 0.0f;
  return static_cast<float>(info.positionms) / 1000.0f;
}

const zCinematicSyncTable* zCinematicFindSyncTable(u64 uid) {
  if (uid >> 32) return nullptr;
  for (const zCinematicSyncTable& t : gCinematicSyncTables)
    if (t.cinematicUID == uid) return &t;
  return nullptr;
}

// Regions include their start and exclude their end, and the first match wins, so entries that
// overlap depend on their order.
float zCinematicSyncOffset(const zCinematicSyncTable* table, float t) {
  if (!table) return 0.0f;
  for (int i = 0; i < table->tableSize; ++i) {
    const zCinematicSyncTableEntry& e = table->tableEntries[i];
    if (e.regionStart <= t && t < e.regionEnd) return e.offset;
  }
  return 0.0f;
}

float zCinematicClampMultiplier(float output) {
  return std::clamp(output, zCinematic::kMinMultiplier, zCinematic::kMaxMultiplier);
}

// Each clip takes n + 1 values of f. Frames 0 to 9 give n = 10 and cover f 0 to 10; a next clip of
// 5 frames has base 11 and covers 11 to 16. A clip whose end lies before its start has n = 0 and
// still takes one value. Only the first 32 clips are searched, and the outputs are left untouched
// on false.
bool zCinematicClipAt(const World::ClipsTableEntry* clips, u32 clipCount, u32 f, u64& clipID, u32& index) {
  u32 base = 0;
  for (u32 i = 0; i < clipCount && i < 32; ++i) {
    const u32 start = clips[i].startFrame, end = clips[i].endFrame;
    const u32 n = end >= start ? end - start + 1 : 0;
    if (base <= f && f <= base + n) {
      clipID = clips[i].clipID;
      index = i;
      return true;
    }
    base += n + 1;
  }
  return false;
}

void zSimpleCinematicCam::update(xScene&, float) {
  mat = heldMat;
  fov = heldFov;
}

Graphics::Viewport* zCinematicViewport() {
  Graphics::ScreenView& view = EngineJQ::MainScreenView;
  if (!view.Attached()) return nullptr;
  Graphics::Viewport* vp = view.GetViewport(Graphics::Viewport::VIEWPORT_3D, 0);
  return vp && vp->Attached() ? vp : nullptr;
}

void zCinematicHandCameraOn(const Graphics::Viewport& view, zCam& group) {
  zSimpleCinematicCam& cam = simpleCinematicCam;
  xMat4x3FromVQMatrix(&cam.heldMat, &view.GetCameraMatrix());
  float fovy = 0.0f, aspect = 0.0f;
  // The viewport describes its lens by width and height; only the vertical angle is kept, and the
  // aspect is dropped.
  Graphics::Viewport::ConvertWidthHeightToFovyAspect(fovy, aspect, view.width, view.height);
  cam.heldFov = fovy;
  // Set here as well as in update, so the camera already holds the view when the transition below
  // reads it.
  cam.mat = cam.heldMat;
  cam.fov = cam.heldFov;
  cam.coord_type = XCAM_COORD_CART;
  cam.spatial.coord.cart = cam.heldMat.pos;
  cam.orient_type = XCAM_ORIENT_EULER;
  xVec3 euler{};
  xMat3x3GetEuler(&cam.heldMat, &euler);
  cam.spatial.orient.euler = {euler.x, euler.y, euler.z};
  group.transition_to(cam, nullptr, true, false);
}

// The position is written before the matrix is chosen, so the plain matrix carries it to the
// console camera. An active shake takes precedence over a kick.
void zCinematicPutCameraBack(zCam& group, const xVec3& pos) {
  group.mat.pos = pos;
  if (!group.iCam) return;
  group.iCam->SetFOV(group.fov);
  group.iCam->SetMatrix(group.shake.isActive ? group.shake.mat : group.kick.isActive ? group.kick.mat : group.mat);
}

zCinematic::zCinematic(World::EntityHandleBase* handle, const Vuva::zCinematicAsset* record) : xJQEntity(handle) {
  zCinematic::Init(record);
}

zCinematic::~zCinematic() {
  // An unload may have taken the cinematic's blob away first: only one its
  // handle still holds is touched.
  World::EntityManager* em = vqCinematic ? World::GetEntityManager() : nullptr;
  World::EntityHandleBase* h = em ? em->FindHandle(asset->CinematicVQ) : nullptr;
  if (!h || h->GetEntity() != static_cast<World::Entity*>(vqCinematic)) vqCinematic = nullptr;
  // Does nothing unless this player is the running one. Otherwise it clears the global, which
  // would be left pointing at a destroyed object. It has to come before the sound is unregistered,
  // because Stop and Reset still use assetSound.
  Stopped(true);
  zSoundAsset_Unregister(&assetSound);
  // The callback is removed only if it is still this player's; another player of the same
  // cinematic may have registered since.
  if (vqCinematic && vqCinematic->cbSink == this) vqCinematic->RegisterCallback(nullptr);
}

void zCinematic::Init(const Vuva::zCinematicAsset* record) {
  xBaseInit(this, &record->base);
  asset = record;
  eventFunc = CinematicEventWrapper;
  linkArray = &record->EventLinksNew;
  vqCinematic = nullptr;
  status = eStatus_Stopped;
  soundVideoSyncPID.Reset(5.0f, 1.0f, 0.1f);
  soundGameTimeSyncPID.Reset(5.0f, 1.0f, 0.1f);
  cinematicSyncTable = zCinematicFindSyncTable(id);
}

// vqCinematic stays null when the uid has no handle, the handle has no entity, or the entity is of
// another type. The total time is then 0 and CanPlay refuses.
void zCinematic::Setup() {
  assetSound.Setup(asset->source);
  vqCinematic = nullptr;
  if (World::EntityManager* em = World::GetEntityManager()) {
    if (World::EntityHandleBase* h = em->FindHandle(asset->CinematicVQ)) {
      vqCinematic = dynamic_cast<World::CinematicBlobEntity*>(h->GetEntity());
    }
  }
  totalTime = vqCinematic ? vqCinematic->GetTotalCinematicTime() : 0.0f;
  Reset();
}

void zCinematic::HandleEvent(xBase* from, unsigned event, Vuva::EventAny* /*params*/) {
  switch (event) {
    case zCinematicEvents::Play:
      Play(from);
      break;
    case zCinematicEvents::Pause:
      Pause();
      break;
    case zCinematicEvents::Stop:
      Stop();
      break;
    case zCinematicEvents::Reset:
    case zCinematicEvents::DebugReset:
      Reset();
      break;
    default:
      break;
  }
}

// A running cinematic blocks every other, and also a second Play of itself.
bool zCinematic::CanPlay() const {
  if (globals.NoCutscenes || globals.runningCinematic) return false;
  if (!vqCinematic || !vqCinematic->asset || vqCinematic->asset->numClips == 0) return false;
  return !UIMgr::returningToTitle;
}

u32 zCinematic::Type() const { return asset ? static_cast<u32>(asset->objectsType) : Vuva::eUpdatable_None; }

// The member pointer lets one test serve all the flags. With type None, or any unknown value, the
// answer is false and the flags are not read.
bool zCinematic::Lets(u8 Vuva::ObjectTypesToUpdate::*flag) const {
  const u32 type = Type();
  return type == Vuva::eUpdatable_All || (type == Vuva::eUpdatable_Custom && asset->objectsToUpdate.*flag != 0);
}

bool zCinematic::IsSpecialCinematic() {
  const zScene* scene = globals.sceneCur;
  if (!scene) return false;
  return std::find(std::begin(kSpecialScenes), std::end(kSpecialScenes), scene->sceneID) != std::end(kSpecialScenes);
}

// An end carries a bool parameter and a refused Play carries none, so a receiver can tell the two
// apart. A null receiver is skipped, as Play may have no sender.
void zCinematic::SendDone(xBase* to, bool withFlag, bool flag) {
  if (!to) return;
  if (!withFlag) {
    zEntEvent(to, zCinematicEvents::CinematicDone);
    return;
  }
  Vuva::EventAny p(1);
  p.SetBool(0, flag);
  zEntEvent(to, zCinematicEvents::CinematicDone, &p);
}

void zCinematic::Play(xBase* from) {
  if (!CanPlay()) {
    OSReport("Cinematic %016llx: cannot play\n", static_cast<unsigned long long>(id));
    // Both are told even though nothing ran, so a script waiting for the done event is not left
    // hanging.
    SendDone(this, false, false);
    SendDone(from, false, false);
    return;
  }
  runningTime = 0.0f;
  fadingAtEnd = false;
  gameTimeMultiplier = 1.0f;
  caller = from;
  globals.runningCinematic = this;
  zLocators_Init();
  xRumble::Manager::Get().StopRumbling();
  skippable = xUtil_MarkSeen(gCineSkipTable, id);
  zUI::bAllowInput = false;
  // Timestep overwrites the game camera's matrix while the cinematic runs, so the view to return
  // to has to be saved now.
  if (const zCam* cam = zViewportGetCamera(0)) {
    gameCamMat = cam->mat;
    gameCamPos = cam->mat.pos;
  }
  tryNumber = kSoundTries;
  soundLoadingWaitCounter = kSoundWaitFrames;
  inaudibleRestarts = 0;
  if (StartSound()) {
    status = eStatus_Started_WaitingOnSound;
  } else {
    StartVideo();
    status = eStatus_Started_PlayingNoSound;
  }
}

// True means only that an event exists, not that it can be heard; Timestep polls for that. Retries
// come through here too, so the pauses are requested again each time.
bool zCinematic::StartSound() {
  if (Type() != Vuva::eUpdatable_All) {
    GlobalGetSoundModule().SoundCategorySetPause("music", true);
    GlobalGetSoundModule().SoundCategorySetPause("dialog", true);
  }
  assetSound.Play();
  return assetSound.event != nullptr;
}

void zCinematic::StartVideo() {
  runningTime = 0.0f;
  runningFrame = 0;
  currentClipIdx = 0;
  gameTimeMultiplier = 1.0f;
  zShrapnel_Reset();  // the fragments' throttling starts afresh with the video
  if (!vqCinematic) return;
  // Registered before Play, so the callback is in place however soon the cinematic ends.
  vqCinematic->RegisterCallback(this);
  vqCinematic->Play();
  OSReport("Cinematic %016llx: playing for %.1f s\n", static_cast<unsigned long long>(id), totalTime);
  u64 clipID = 0;
  u32 index = 0;
  // Frames are looked up 1-based, hence the + 1. The first clip must be set up here:
  // currentClipIdx is already 0, and Timestep sets up a clip only when the index changes.
  if (zCinematicClipAt(vqCinematic->asset->clipsTable, vqCinematic->asset->numClips, runningFrame + 1, clipID, index))
    SetupClip(index, clipID);
  if (globals.enableLetterboxDuringCinematic) zLetterbox::AnimateInPop();
  zSceneToggleLOD(false);
}

void zCinematic::SetupClip(u32 index, u64 clipID) {
  currentClipIdx = index;
  zLocators_SetupClipVFX(clipID, vqCinematic);
}

void zCinematic::Timestep(float dt) {
  switch (status) {
    case eStatus_Stopped:
      return;
    case eStatus_Started_WaitingOnSound: {
      const int sound = zCinematicSoundStatus(assetSound.event);
      if (sound == 2) {
        StartVideo();
        status = eStatus_Started_Playing;
        return;
      }
      // A sound that fails, or that stays inaudible past its restarts, leaves
      // the video to play without it.
      const bool retry = sound == 0 ? tryNumber > 0 : inaudibleRestarts < kInaudibleRestarts;
      // A silent sound gets 10 waiting calls and is restarted on the 11th. With 10 restarts
      // allowed, a sound that stays silent throughout lets the video start without it on the 121st
      // call. A failed sound does not wait: two calls restart it and the third gives up.
      if (sound == 1 && soundLoadingWaitCounter > 0) {
        --soundLoadingWaitCounter;
        return;
      }
      assetSound.Stop(false);
      if (retry) {
        if (sound == 0) {
          --tryNumber;
        } else {
          soundLoadingWaitCounter = kSoundWaitFrames;
          ++inaudibleRestarts;
        }
        // The result can be ignored: a null event reads as status 0 on the next call and uses up a
        // try.
        StartSound();
        return;
      }
      StartVideo();
      status = eStatus_Started_PlayingNoSound;
      return;
    }
    case eStatus_Started_PlayingNoSound:
    case eStatus_Started_Playing:
      break;
  }
  runningTime += dt;
  // Counts calls, not seconds, so clip changes do not depend on dt.
  runningFrame += 1;
  if (vqCinematic) {
    u64 clipID = 0;
    u32 index = 0;
    if (zCinematicClipAt(vqCinematic->asset->clipsTable, vqCinematic->asset->numClips, runningFrame + 1, clipID,
                         index) &&
        index != currentClipIdx)
      SetupClip(index, clipID);
  }
  zLocators_Update(dt);
  // The game camera follows the cinematic's view.
  if (const Graphics::Viewport* vp = zCinematicViewport()) {
    if (zCam* group = zViewportGetCamera(0)) xMat4x3FromVQMatrix(&group->mat, &vp->GetCameraMatrix());
  }
  // Without sound there is nothing to follow, and gameTimeMultiplier keeps the 1 that StartVideo
  // gave it.
  if (status != eStatus_Started_Playing || !vqCinematic) return;
  const float sound = zCinematicSoundTime(assetSound.event);
  // Video and game clock chase this same target, each through its own controller. The clamp limits
  // the correction: an output of 1.6 becomes 1.33, and 0.2 becomes 0.75.
  const float target = sound + zCinematicSyncOffset(cinematicSyncTable, sound);
  float out = 1.0f;
  soundVideoSyncPID.estimatedDestSpeed = 1.0f;
  soundVideoSyncPID.Update(out, target, vqCinematic->currentCinematicTime, dt);
  vqCinematic->timeMultiplier = zCinematicClampMultiplier(out);
  soundGameTimeSyncPID.estimatedDestSpeed = 1.0f;
  soundGameTimeSyncPID.Update(out, target, runningTime, dt);
  gameTimeMultiplier = zCinematicClampMultiplier(out);
}

// status and globals.runningCinematic stay as they are, so a paused cinematic still keeps others
// from playing.
void zCinematic::Pause() {
  assetSound.Pause();
  if (vqCinematic) vqCinematic->Pause();
}

void zCinematic::Unpause() {
  // The check on the global keeps an unpause from starting a cinematic that is not running.
  if (globals.runningCinematic == this && vqCinematic) vqCinematic->Play();
}

// Winds down sound, locators, video and detail level, but leaves status and
// globals.runningCinematic alone; Stopped clears those.
void zCinematic::Stop() {
  if (IsSpecialCinematic()) {
    assetSound.Stop(true);
  } else if (Type() != Vuva::eUpdatable_All) {
    GlobalGetSoundModule().SoundCategorySetPause("music", false);
    GlobalGetSoundModule().SoundCategorySetPause("dialog", false);
  }
  zLocators_StopAll();
  if (vqCinematic) vqCinematic->Reset();
  zSceneToggleLOD(true);
  StopPostponed();
}

void zCinematic::StopPostponed() {
  if (globals.enableLetterboxDuringCinematic) zLetterbox::AnimateOutPop();
}

void zCinematic::Stopped(bool flag) {
  if (globals.runningCinematic != this) return;
  // Cleared first, so a nested Stopped returns at the check above and the end is handled once.
  globals.runningCinematic = nullptr;
  OSReport("Cinematic %016llx: %s\n", static_cast<unsigned long long>(id), flag ? "stopped" : "done");
  const bool handOn = asset->OnCinematicDone == 1;
  if (handOn) {
    const Graphics::Viewport* vp = zCinematicViewport();
    zCam* group = zViewportGetCamera(0);
    // The view is taken over before Stop and Reset below reset the engine cinematic that supplies
    // it.
    if (vp && group) zCinematicHandCameraOn(*vp, *group);
  }
  SendDone(this, true, flag);
  status = eStatus_Stopped;
  if (xBase* former = caller) {
    // Cleared before the event goes out, since the receiver's handler may call back into this
    // player.
    caller = nullptr;
    SendDone(former, true, flag);
  }
  // Skipped after a hand-over, where restoring the saved view would disturb the blend from the
  // last one.
  if (!handOn) {
    if (zCam* group = zViewportGetCamera(0)) {
      group->mat = gameCamMat;
      zCinematicPutCameraBack(*group, gameCamPos);
    }
  }
  zUI::bAllowInput = true;
  UIMgr::uiDisabledWhenPadMissing = false;
  Stop();
  Reset();
}

// Setup ends with this call, so it has to work on a player that has never run and has no engine
// cinematic.
void zCinematic::Reset() {
  caller = nullptr;
  assetSound.Stop(false);
  if (vqCinematic) vqCinematic->Reset();
  status = eStatus_Stopped;
}

// Has to come before zCinematic_Load; run afterwards, it would wipe the table just read.
void zCinematic_SceneInit() { std::fill(std::begin(gCineSkipTable), std::end(gCineSkipTable), 0ull); }

void zCinematic_Save(xSerial* s, int) {
  // The values pass through an array of the serializer's own element type, because u64 may be a
  // different 64-bit type and its pointer would then not convert.
  unsigned long long values[kCineSkipEntries];
  std::copy(std::begin(gCineSkipTable), std::end(gCineSkipTable), values);
  s->Write(values, kCineSkipEntries);
}

void zCinematic_Load(xSerial* s, int) {
  // Starts zeroed, so an entry the read does not fill becomes a free one. The whole table is
  // replaced, not merged, and the count must match what zCinematic_Save writes.
  unsigned long long values[kCineSkipEntries] = {};
  s->Read(values, kCineSkipEntries);
  std::copy(std::begin(values), std::end(values), gCineSkipTable);
}
