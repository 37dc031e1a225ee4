// Fly-throughs: a scene object (Flythrough, base type 244) that plays a
// pre-authored camera path (an engine camera-fly blob) with optional music,
// taking the camera away from the players meanwhile: their controls and the
// UI's input are off and sound effects muted until the path ends or is
// stopped, when the object sends "Done" and gives everything back. The game
// remembers 16 fly-throughs already played (kept in the save data) and marks
// a repeated one as skippable. Activated as a camera, the object shows the
// path's first frame through a pooled camera (zCamWorldFly).
//
//   zEntEvent(fly, kEventFlyPlay);     // plays; "Done" to its links at the end
//   zEntEvent(fly, eEvent_Stop);       // ends it early
//
// Main thread only.
#pragma once

#include "Core/x/xJQEntity.h"
#include "Engine/Entities/Blobs/CameraFlyBlobEntity.h"
#include "Engine/Schema/BaseAsset.h"
#include "Game/Camera/xCam.h"
#include "Game/Camera/zCamPool.h"
#include "Game/Sound/zSoundBankSource.h"
#include "Game/Sound/zSoundEvent.h"

class xSerial;

namespace Vuva {

struct Flythrough {
  xBaseAsset base;
  BE<u64> Flythrough_asset;  // uid of the camera-fly blob
  SoundBankSource source;    // the music
  LinkAsset EventLinksNew;
  u8 pad[4];

  static World::Entity* Create(World::EntityHandleBase* handle, void* asset);
};
static_assert(sizeof(Flythrough) == 48 && offsetof(Flythrough, Flythrough_asset) == 16 &&
              offsetof(Flythrough, source) == 24 && offsetof(Flythrough, EventLinksNew) == 36);

extern const Schema::Record kFlythroughRecord;

}  // namespace Vuva

constexpr u32 kEventFlyPlay = 0x0ACC48B8;  // "Play"
constexpr u32 kEventFlyDone = 0x09317522;  // "Done"

class zCamWorldFly : public xCam {
 public:
  void create() override;
  void start() override;
  void update(xScene& scene, float dt) override;
  // The pose of targetMat: its position and its yaw, pitch and roll.
  void reset();

  const Vuva::Flythrough* mAsset = nullptr;
  xMat4x3 curMat{};
  xMat4x3 targetMat{};
};

struct zCameraFly : World::xJQEntity, World::IHackCameraFlyCallbackSink {
  static constexpr unsigned kRTTID = 244;
  static constexpr int kSeenEntries = 16;

  zCameraFly(World::EntityHandleBase* handle, const Vuva::Flythrough* asset);
  ~zCameraFly() override;

  void Init(const Vuva::Flythrough* asset);
  void Reset();
  // Finds the blob and registers as its sink.
  void Setup();
  void Timestep(float dt);
  void HandleEvent(xBase* from, u32 event, Vuva::EventAny* params);
  void Stopped() override;

  void Play();
  void Stop();
  // Takes a pooled camera showing the path's first frame.
  bool Activate(int viewport, const xCamTransitionParams* params, bool instant);
  // Starts the blob (at once without music, else from the music's start).
  void StartBlob();
  static void SceneExit();
  // The path's blob entity as the world holds it now; null when gone.
  World::CameraFlyBlobEntity* FindPath() const;

  const Vuva::Flythrough* casset = nullptr;
  World::CameraFlyBlobEntity* ngFly = nullptr;
  zSoundEvent soundEvent;
  xVec3 gameCamPos{0, 0, 0};
  bool skippable = false;
  s32 viewportIndex = 0;
};

// The fly-throughs already played: their uids, 0 for an empty entry.
extern u64 gCamFlySkipTable[zCameraFly::kSeenEntries];
extern zCamPool<zCamWorldFly> FlyCamPool;

void zCameraFly_SceneInit();
void zCameraFly_Save(xSerial* s);
void zCameraFly_Load(xSerial* s);
bool CameraFlyHasMusic();
