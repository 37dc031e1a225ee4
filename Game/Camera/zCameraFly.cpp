/*
 * Plays an authored camera path with optional music, holding back player controls, UI input and
 * sound effects until it ends. A play event goes through HandleEvent to Play, which starts the
 * music; StartBlob then runs from the music's callback, or at once when no sound is playing.
 * Meanwhile Timestep copies the path's view into the camera groups, and Stopped, the path's sink
 * callback, hands everything back. Setup must have found the path first, since play and stop
 * requests do nothing while ngFly is null.
 */
#include "Game/Camera/zCameraFly.h"

#include "Core/x/xEvent.h"
#include "Core/x/xMath3.h"
#include "Core/x/xserializer.h"
#include "Core/x/xutil.h"
#include "Engine/Graphics/View.h"
#include "Engine/Math/Matrix.h"
#include "Engine/Util/RTTID.h"
#include "Engine/World/Entity.h"
#include "Game/App/zGlobals.h"
#include "Game/Camera/zCam.h"
#include "Game/Player/zNetPlayer.h"
#include "Game/Scene/zViewport.h"
#include "Game/Sound/zSoundModule.h"
#include "Game/UI/zUI.h"

#include <cmath>

namespace Vuva {

namespace {
constinit const Schema::Field kFlythroughFields[] = {
    SCHEMA_EMBED(Flythrough, base, kxBaseAssetRecord),
    SCHEMA_VALUE(Flythrough, Flythrough_asset),
    SCHEMA_EMBED(Flythrough, source, kSoundBankSourceRecord),
    SCHEMA_EMBED(Flythrough, EventLinksNew, kLinkAssetRecord),
};
}  // namespace

constinit const Schema::Record kFlythroughRecord = SCHEMA_RECORD(Flythrough, "Flythrough", kFlythroughFields, 8);
SCHEMA_REGISTER(kFlythroughRecord, Schema::kTypeTable | Schema::kWmlCase);

World::Entity* Flythrough::Create(World::EntityHandleBase* handle, void* asset) {
  World::Entity* e = World::CreateObject<zCameraFly, Flythrough>(handle, asset);
  // All fly-throughs share this pool, so the three cameras are added only when an object is
  // created while it is empty.
  if (FlyCamPool.mNumCameras == 0)
    for (int i = 0; i < 3; ++i) FlyCamPool.AddCamera("");
  return e;
}

namespace {
const Util::RTTID_Registrar gFlyRegistrar(zCameraFly::kRTTID, nullptr, &Flythrough::Create);
}  // namespace

}  // namespace Vuva

u64 gCamFlySkipTable[zCameraFly::kSeenEntries] = {};
zCamPool<zCamWorldFly> FlyCamPool;

namespace {

zCam* Group(int viewport) { return zViewportGetCamera(viewport); }

// Undoes the "SFX" mute set by Play. Both Stop and Stopped call it, so the effects return
// whichever way the path ends.
void SoundBack() {
  zSoundModule& sound = GlobalGetSoundModule();
  sound.UnPauseMaster(false);
  sound.SoundCategorySetMute("SFX", false);
}

// The music's callback: the path starts with the sound definition.
FMOD_RESULT SyncPointCallBack(FMOD::Event*, FMOD_EVENT_CALLBACKTYPE type, void*, void*, void* userData) {
  if (type == FMOD_EVENT_CALLBACKTYPE_SOUNDDEF_START && userData) static_cast<zCameraFly*>(userData)->StartBlob();
  return FMOD_OK;
}

void FlyEventCB(xBase* from, xBase* to, u32 event, Vuva::EventAny* params) {
  static_cast<zCameraFly*>(to)->HandleEvent(from, event, params);
}

}  // namespace

// --- The camera ---------------------------------------------------------------------------------------------

void zCamWorldFly::create() {
  xCam::create();
  coord_type = XCAM_COORD_CART;
  orient_type = XCAM_ORIENT_EULER;
}

void zCamWorldFly::start() {
  xCam::start();
  reset();
  refresh_mat();
}

void zCamWorldFly::reset() {
  coord_type = XCAM_COORD_CART;
  spatial.coord.cart = targetMat.pos;
  const xMat4x3& m = targetMat;
  spatial.orient.euler.yaw = std::atan2(m.at.x, m.at.z);
  // Rounding can leave at.y slightly outside [-1, 1], where asin gives NaN, hence the clamp. The
  // sign makes an upward look a negative pitch: at.y = 0.5 gives -30 degrees, in radians.
  spatial.orient.euler.pitch = -std::asin(std::fmax(-1.0f, std::fmin(1.0f, m.at.y)));
  spatial.orient.euler.roll = std::atan2(m.left.y, m.up.y);
}

void zCamWorldFly::update(xScene&, float) { refresh_mat(); }

// --- The object ---------------------------------------------------------------------------------------------

zCameraFly::zCameraFly(World::EntityHandleBase* handle, const Vuva::Flythrough* asset) : xJQEntity(handle) {
  Init(asset);
}

zCameraFly::~zCameraFly() {
  // The path may have gone with its pack before this object: only a path
  // still in the world is stopped and let go of.
  ngFly = FindPath();
  // Stop does nothing when the path is gone, so the global is also cleared separately below;
  // otherwise it would keep pointing at a destroyed object.
  if (globals.runningCameraFly == this) Stop();
  if (globals.runningCameraFly == this) globals.runningCameraFly = nullptr;
  // The path holds a single sink, so it is cleared only while it is still this object and not one
  // that registered later.
  if (ngFly && ngFly->cbSink == this) ngFly->RegisterCallback(nullptr);
}

World::CameraFlyBlobEntity* zCameraFly::FindPath() const {
  // Looks the path up by uid on every call. The result is null without a manager, an asset or a
  // handle, or when the entity is of another type.
  const World::EntityManager* mgr = World::GetEntityManager();
  World::EntityHandleBase* h = mgr && casset ? mgr->FindHandle(casset->Flythrough_asset) : nullptr;
  return h ? dynamic_cast<World::CameraFlyBlobEntity*>(h->GetEntity()) : nullptr;
}

void zCameraFly::Init(const Vuva::Flythrough* asset) {
  xBaseInit(this, &asset->base);
  eventFunc = FlyEventCB;
  linkArray = &asset->EventLinksNew;
  casset = asset;
  ngFly = nullptr;
}

void zCameraFly::Setup() {
  ngFly = FindPath();
  if (ngFly) ngFly->RegisterCallback(this);
}

void zCameraFly::Reset() {
  soundEvent.Stop(true);
  if (ngFly) ngFly->Stop();
}

void zCameraFly::HandleEvent(xBase*, u32 event, Vuva::EventAny*) {
  switch (event) {
    case kEventFlyPlay:
      // Tested before the controls go off: without a path there would be no Stopped call to turn
      // them on again.
      if (!ngFly) return;
      viewportIndex = 0;
      zNetPlayer::TurnAllControlsOff(CONTROL_OWNER_FLY_CAM);
      Play();
      return;
    case eEvent_Stop:
      Stop();
      return;
    case eEvent_DebugReset:
    case eEvent_Reset:
      Reset();
      return;
    default:
      return;
  }
}

void zCameraFly::Play() {
  // The uid is recorded at the start of a play, not at its end, so a fly-through that was stopped
  // early also counts as seen.
  skippable = xUtil_MarkSeen(gCamFlySkipTable, id);
  if (!ngFly) return;
  zSoundModule& sound = GlobalGetSoundModule();
  sound.UnPauseMaster(false);
  sound.SoundCategorySetMute("SFX", true);
  soundEvent.Play(id, casset->source, static_cast<const World::xJQEntity*>(nullptr), SyncPointCallBack, this);
  // With no music playing there is no sound start for SyncPointCallBack to wait for, so the path
  // starts here.
  if (!soundEvent.IsPlaying()) StartBlob();
  zUI::bAllowInput = false;
  // Timestep overwrites this group's position while the path runs; the copy lets Stopped restore
  // it.
  if (zCam* g = Group(viewportIndex)) gameCamPos = g->mat.pos;
}

void zCameraFly::StartBlob() {
  if (!ngFly) return;
  globals.runningCameraFly = this;
  ngFly->RegisterCallback(this);
  ngFly->Play();
}

void zCameraFly::Stop() {
  if (!ngFly) return;
  ngFly->Stop();
  soundEvent.Stop(false);
  SoundBack();
}

void zCameraFly::Stopped() {
  // "Done" goes out first, so whatever it triggers runs while the controls are still off and
  // runningCameraFly is still set.
  zEntEvent(this, this, kEventFlyDone);
  zCam* g = Group(viewportIndex);
  if (g) g->RefreshRawCamera(true);
  zNetPlayer::TurnAllControlsOn(CONTROL_OWNER_FLY_CAM);
  if (globals.runningCameraFly == this) globals.runningCameraFly = nullptr;
  zUI::bAllowInput = true;
  if (g) g->mat.pos = gameCamPos;
  soundEvent.Stop(false);
  SoundBack();
}

void zCameraFly::Timestep(float) {
  zCam* g = Group(viewportIndex);
  if (!g || !ngFly) return;
  // Only the position goes to the group of viewportIndex. The full matrix, taken from the screen
  // view's viewport 0, goes to group 0 below, and is skipped on frames where the view or viewport
  // is not attached.
  ngFly->GetCurrentXForm(g->mat.pos.x, g->mat.pos.y, g->mat.pos.z);
  Graphics::View* view = Graphics::HackGetScreenView();
  if (!view || !view->Attached()) return;
  Graphics::Viewport* vp = view->GetViewport(0);
  if (!vp || !vp->Attached()) return;
  xMat4x3 m;
  const Math::Matrix43 camera = vp->GetCameraMatrix();
  xMat4x3FromVQMatrix(&m, &camera);
  if (zCam* first = Group(0)) first->SetGroupMatrix(m);
}

bool zCameraFly::Activate(int viewport, const xCamTransitionParams* params, bool instant) {
  zCam* g = Group(viewport);
  if (!g) return false;
  auto* cam = static_cast<zCamWorldFly*>(FlyCamPool.GetNextCamera());
  if (!cam) return false;
  World::CameraFlyBlobEntity::UpdateStruct u;
  // The pose at time 0 must be in targetMat before the camera starts, because start() derives
  // position and angles from it. Without a path, targetMat keeps its previous contents.
  if (ngFly && ngFly->Evaluate(0.0f, u)) {
    Math::Matrix43 m;
    u.GetMatrix(m);
    xMat4x3FromVQMatrix(&cam->targetMat, &m);
  }
  cam->mAsset = casset;
  cam->SetOwner(id);
  cam->cfg_common.priority = 129;
  cam->SetFlags(0x002, 0x040);
  g->zCamTransitionTo(*cam, params, instant, false);
  return true;
}

void zCameraFly::SceneExit() { FlyCamPool.SceneExit(); }

// --- The seen table -----------------------------------------------------------------------------------------

void zCameraFly_SceneInit() {
  for (u64& entry : gCamFlySkipTable) entry = 0;
}

void zCameraFly_Save(xSerial* s) {
  // Entries are written in table order with no count, so kSeenEntries fixes the size of this
  // block; Load must read exactly as many.
  for (u64 entry : gCamFlySkipTable) s->Write(static_cast<unsigned long long>(entry));
}

void zCameraFly_Load(xSerial* s) {
  for (u64& entry : gCamFlySkipTable) {
    unsigned long long v = 0;
    s->Read(&v);
    entry = v;
  }
}

bool CameraFlyHasMusic() { return false; }
