// Where the game frame, the scene update and the scene set-up reach the
// game's other services: each step of Game/App/zFrameStepList.h that another
// service owns calls the function registered for it, with the frame's step
// time; a step nobody registered does nothing. The entity pass calls a
// per-type update for the object types the scene does not update itself, and
// the frame asks the questions and makes the calls of zFrameServices.
//
// A trace records, when switched on, every step that ran, in order: those the
// game runs itself and the hooked ones alike.
//
//   zFrameSetStepHook(eFrameStep_FogUpdate, [](float dt) { zFog_Update(dt); });
//   zFrameSetUpdateHook(Util::RTTID_Platform, [](xBase* o, zScene* s, float dt) { zPlatform_Update(...); });
//   zFrameTraceStart();
//   zGameLoopBody();
//   for (zFrameStep s : zFrameTrace()) ...
//
// Main thread only.
#pragma once

#include "Platform/Types.h"

#include <vector>

struct xBase;
struct xVec3;
struct zScene;
struct zCam;
struct xUpdateCullMgr;
class xGroup;
class zNetPlayer;
class zPlayerInput;
namespace World {
class xJQModel;
}
namespace Math {
struct Vector;
}
namespace Graphics {
class SceneLocal;
}

enum zFrameStep : int {
#define ZFRAME_STEP(name, own, call) eFrameStep_##name,
#include "Game/App/zFrameStepList.h"
#undef ZFRAME_STEP
  eFrameStep_Count
};

using zFrameStepFn = void (*)(float dt);
// Registers fn for a step; null removes it.
void zFrameSetStepHook(zFrameStep step, zFrameStepFn fn);
// Records the step in the trace and runs its hook, when there is one.
void zFrameRunStep(zFrameStep step, float dt);
// Records a step the game runs itself.
void zFrameMark(zFrameStep step);
const char* zFrameStepName(zFrameStep step);
// Whether the game runs the step itself.
bool zFrameStepIsOwn(zFrameStep step);

// The entity pass's update of an object type that another service owns.
using zFrameUpdateFn = void (*)(xBase* obj, zScene* scene, float dt);
void zFrameSetUpdateHook(u32 type, zFrameUpdateFn fn);
zFrameUpdateFn zFrameGetUpdateHook(u32 type);

// The trace: started empty, then every step appended until stopped.
void zFrameTraceStart();
void zFrameTraceStop();
const std::vector<zFrameStep>& zFrameTrace();

// Every hook removed and the trace stopped (tests).
void zFrameClearHooks();

// What a running cinematic lets update (zCinematic::PlayersGetUpdated and
// its siblings).
enum zCinematicLets : int {
  eCinematicLets_Players,
  eCinematicLets_Physics,
  eCinematicLets_Effects,
  eCinematicLets_AllObjects,
  eCinematicLets_SimpleObjects,
  eCinematicLets_Platforms,
};

// The questions the frame asks, and the calls with more than a step time,
// of services built elsewhere: cinematics, scripts, the programme manager,
// players, rumble, sound, saves, the console-requirements pads, the update
// cull, cameras, graphics and Flash movies. The bodies are what the frame
// sees while no owner has registered one.
class zFrameServices {
 public:
  virtual ~zFrameServices() = default;

  // The running cinematic (globals.runningCinematic) and camera fly.
  virtual bool CinematicLets(zCinematicLets /*what*/) { return false; }
  virtual float CinematicTimeScale() { return 1.0f; }
  virtual void CinematicPause(bool /*pause*/) {}
  // An event to the running cinematic, and to the running camera fly.
  virtual void CinematicEvent(u32 /*event*/) {}
  virtual void CameraFlyEvent(u32 /*event*/) {}
  // A script object's runWhenPaused and runInCinematic flags.
  virtual void ScriptFlags(xBase* /*script*/, bool& runWhenPaused, bool& runInCinematic) {
    runWhenPaused = runInCinematic = false;
  }

  // The fitness programme layer.
  virtual bool CustomSessionLoaded() { return true; }  // zMyCustomSession::InitalLoadFinished
  virtual int ProgramManagerState() { return 0; }
  virtual void SkipCurrentExercise() {}
  virtual void ShowTutorialIfWasShowing() {}

  // Players: the bodies drive the game's players (zNetPlayer).
  virtual bool PlayerIsActive(zNetPlayer* player);
  virtual void PlayerUpdate(zNetPlayer* player, zScene* scene, float dt);  // zPlayerUpdate
  virtual bool PlayerPosition(zNetPlayer* player, xVec3& pos);
  // Puts the player at pos turned to yaw (about +Y) in its model's matrix.
  virtual void PlacePlayer(zNetPlayer* player, const xVec3& pos, float yaw);
  virtual bool AllControlOff();  // zNetPlayer::AllControlOff
  virtual bool PlayerHidden(zNetPlayer* player);
  virtual bool PlayerCheating(zNetPlayer* player);
  virtual void AddPlayerTarget(zCam& /*cam*/, zNetPlayer* /*player*/) {}
  virtual void RemovePlayerTarget(zCam& /*cam*/, zNetPlayer* /*player*/) {}

  // Rumble.
  virtual void RumbleUpdate(zPlayerInput* /*input*/, const xVec3& /*pos*/, float /*dt*/, bool /*paused*/) {}
  virtual void StopRumbling() {}

  // Sound.
  virtual void SoundPauseAllExceptUI(bool /*pause*/) {}
  virtual void SetUnpauseFadeIn(float /*seconds*/, float /*level*/) {}
  virtual void SoundCategorySetMute(const char* /*category*/, bool /*mute*/) {}
  virtual void SetMasterFade(float /*seconds*/, bool /*fadeIn*/, bool /*force*/) {}

  // Saves and the game clock.
  virtual void SaveGameIfPossible() {}                 // zSceneSaveGameIfPossible
  virtual void SaveCurrentSerialBufferToFile(int) {}   // zSaveCurrentSerialBufferToFile
  virtual void SerialWipeMainBuffer() {}               // xSerialWipeMainBuffer(0)
  virtual void StoreCheckPoint() {}                    // zSceneStoreCheckPoint(0)
  virtual void GameTimeAdvance(float /*dt*/) {}        // iTimeGameAdvance
  virtual bool PauseMoviePlaying() { return false; }
  // A player-resource reload or a forced portal is pending
  // (g_qebhopReloadQEB, g_qebhopForcePortal).
  virtual bool PlayerReloadOrForcePortal() { return false; }
  // The direction markers of the pending portal (at most max ids); the count.
  virtual int PortalMarkers(u64* /*ids*/, int /*max*/) { return 0; }
  virtual bool UIPauseEnabled() { return true; }  // UIMgr::pauseEnabled

  // The console-requirements layer's pad state of a port (0 to 2) and its
  // reset (xTRCReset).
  virtual int PadState(int /*port*/) { return 0; }
  virtual void SetPadState(int /*port*/, int /*state*/) {}
  virtual void TRCReset() {}

  // The update cull of the game core (xUpdateCull). Init answers the
  // manager, null without a cull.
  virtual xUpdateCullMgr* UpdateCullInit(void** /*ents*/, u32 /*entCount*/, xGroup** /*groups*/, u32 /*groupCount*/) {
    return nullptr;
  }
  virtual void UpdateCullSetCallbacks(xUpdateCullMgr*, void (*)(xBase*), void (*)(xBase*)) {}  // activate, deactivate
  // The distance-squared test with its limit for one entity.
  virtual void UpdateCullSetDistance(xUpdateCullMgr*, xBase* /*ent*/, float /*limitSqr*/) {}
  virtual void UpdateCullUpdate(xUpdateCullMgr*, u32 /*percent*/) {}
  virtual void UpdateCullReset(xUpdateCullMgr*) {}
  // The squared switch-off distance of a model's first renderable; negative
  // when the model has no renderable.
  virtual float ModelOffDistSqr(const World::xJQModel& /*model*/) { return -1.0f; }
  virtual void SetColorMulAlpha(World::xJQModel& /*model*/, float /*alpha*/) {}

  // Cameras (zCam) of the viewports.
  virtual void CamUpdate(zCam& /*cam*/, float /*dt*/) {}
  virtual void CamSceneEnter(zCam& /*cam*/) {}
  virtual void CamSceneSetup(zCam& /*cam*/) {}
  virtual void CamSceneExit(zCam& /*cam*/) {}
  virtual void CamReset(zCam& /*cam*/, bool /*restartDefault*/) {}
  // While paused: the field of view and current matrix to the render camera.
  virtual void CamPushToRender(zCam& /*cam*/) {}
  virtual void CamStopAllPools() {}

  // Graphics: the primary graphics scene (null for none) and its default
  // shadow direction; the direction of a direction marker.
  virtual Graphics::SceneLocal* PrimaryScene() { return nullptr; }
  virtual void SetDefaultShadowDir(const Math::Vector& /*dir*/) {}
  virtual bool DirectionOf(xBase* /*marker*/, xVec3& /*dir*/) { return false; }  // zDirection::GetDirection
  virtual bool MarkerPlace(xBase* /*marker*/, xVec3& /*pos*/, float& /*yaw*/) { return false; }

  // Flash movies (zScaleform): playing, playing one, calling one of its
  // functions, and every movie taking the viewport layout.
  virtual bool MovieIsPlaying(xBase* /*movie*/) { return false; }
  virtual void MoviePlay(xBase* /*movie*/) {}
  virtual void MovieInvoke(xBase* /*movie*/, const char* /*function*/) {}
  virtual void RefreshMovieViewports() {}  // Scaleform::SFWrap_RefreshViewports
};

namespace zServices {
zFrameServices& Frame();
void Register(zFrameServices* services);
}  // namespace zServices
