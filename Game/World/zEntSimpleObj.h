// Simple objects: placed models with optional collision, animation, damage
// states, camera-facing orientation and a turret behaviour that turns the
// object towards the nearest player, with a sound while it turns. The scene
// creates them from their level record (type row 119), sets them up, splits
// them into static and dynamic ones once, updates them each frame and sends
// them its events. Main thread.
//
//   made from its record by the type row's create routine
//   zEntSimpleObj_Setup(obj);                  // per object at scene set-up
//   zEntSimpleObj_MgrInit();                   // once, after them all
//   zEntSimpleObj_MgrCustomUpdate(scene, dt);  // each scene update
#pragma once

#include "Core/x/xEnt.h"
#include "Engine/Schema/BaseAsset.h"
#include "Game/Scene/zEnt.h"
#include "Game/Scene/zSceneVisual.h"
#include "Game/Sound/zSoundBankSource.h"
#include "Game/Sound/zSoundEvent.h"
#include "Game/Sound/zSoundSourcesPhysics.h"
#include "Game/World/zDestructible.h"
#include "Platform/BigEndian.h"
#include "Platform/Types.h"

#include <cstddef>

namespace Vuva {

struct xSimpleObjAsset {
  xEntAsset ent;
  BE<u64> Destructible;  // destructible record; 0 none
  BE<float> AnimationSpeed;
  BE<u32> InitialState;
  u8 Collision;           // collision type; 2: collision on at start
  u8 CameraCollisionOff;
  u8 GoTransparent;       // fades when it blocks the camera
  u8 SimpleFlags;         // bits 1-3: orientation type; 0x40: see the object's flags
  u8 ForceUpdateDistance;
  u8 pad0[3];
  BE<float> ForceUpdateDistanceValue;  // <= 0: always update
  u8 orientRef;                        // viewport number, from 1
  u8 pad1[3];
  SoundBankSource PlayerTrackingSoundSource;  // played while tracking turns the object
  LinkAsset EventLinksNew;
  u8 pad2[4];

  // The hit, scrape and roll sounds of the entity part's physics data.
  const SoundSourcesPhysics& SoundsPhysics() const {
    return *reinterpret_cast<const SoundSourcesPhysics*>(ent.pad3);
  }

  static World::Entity* Create(World::EntityHandleBase* handle, void* asset);
};
static_assert(sizeof(xEntAsset::pad3) == sizeof(SoundSourcesPhysics));
static_assert(sizeof(xSimpleObjAsset) == 320 && offsetof(xSimpleObjAsset, Destructible) == 264 &&
              offsetof(xSimpleObjAsset, AnimationSpeed) == 272 && offsetof(xSimpleObjAsset, InitialState) == 276 &&
              offsetof(xSimpleObjAsset, Collision) == 280 && offsetof(xSimpleObjAsset, SimpleFlags) == 283 &&
              offsetof(xSimpleObjAsset, ForceUpdateDistance) == 284 &&
              offsetof(xSimpleObjAsset, ForceUpdateDistanceValue) == 288 &&
              offsetof(xSimpleObjAsset, orientRef) == 292 &&
              offsetof(xSimpleObjAsset, PlayerTrackingSoundSource) == 296 &&
              offsetof(xSimpleObjAsset, EventLinksNew) == 308);

extern const Schema::Record kSimpleObjectRecord;

}  // namespace Vuva

struct zScene;
struct xScene;

enum SimpObjOrientationType : u32 {
  Default = 0,
  FaceCamera = 1,
  FaceCameraYawOnly = 2,
  FaceCameraWorldUp = 3,
  FaceCameraPitchOnly = 4,
  FaceCameraPlane = 5,
  FaceCameraPlaneYawOnly = 6,
  FacePlayer = 7,
};

enum TrackingAxis : u32 {
  eTrackingAxisXZ = 0,   // turns about the vertical axis
  eTrackingAxisY = 1,    // tilts only
  eTrackingAxisXZY = 2,  // both
};

class zEntSimpleObj : public zEnt, public zDestructibleOwner {
 public:
  static constexpr unsigned kRTTID = 119;

  // The flags of sflags.
  enum : u32 {
    kFaceCamera = 0x20,      // faces the camera of viewport orientRef each frame
    kFacePlayer = 0x40,
    kForcedDynamic = 0x0C,
    kOutOfSplit = 0x10,
    kSimpleFlag40 = 0x1000,  // from SimpleFlags bit 0x40
    kRenderEachFrame = 0x2000,
  };

  // The events a simple object handles beyond the game core's list.
  enum Event : u32 {
    eEvent_AnimEndWithIndex = 0xA916F766,
    eEvent_TrackPlayerEnable = 0x8D56CF5B,
    eEvent_TrackPlayerDisable = 0xF0F5F010,
    eEvent_ResetInPlace = 0xE0F3EC23,
    eEvent_SetMagneticOn = 0x56BD306D,
    eEvent_SetMagneticOff = 0x62CFC3F5,
    eEvent_UVAnimStart = 0xF710FEC4,
    eEvent_UVAnimStop = 0x2CE0E3F8,
    eEvent_TextureAnimStart = 0x911FB962,
    eEvent_TextureAnimStop = 0x14A66082,
    eEvent_SwapModel = 0x8126B82A,
    eEvent_CameraCollideOn = 0x8115B82C,
    eEvent_CameraCollideOff = 0x0E1D3AB2,
    eEvent_CollisionReset = 0x880538A1,
    eEvent_SceneBegin = 0xD576CA21,
    eEvent_SetSkyDome = 0x06C193EE,
    eEvent_SetUpdateDistance = 0x6A2568C4,
    eEvent_MakeTransparent = 0xC50554CC,
    eEvent_SetSurface = 0x5F4D75CF,
    eEvent_ShowHideModelPart = 0xF1AC08A9,
    eEvent_RememberPartsVisibilities = 0x0846A5E7,
    eEvent_SyncToPlayerAnim = 0x415452CC,
    eEvent_SwapModelToPlayerAsset = 0xED457D42,
  };

  // The smallest turn (radians) that starts the tracking sound, and below
  // which it stops.
  static constexpr float kTrackingThreshold = 0.00174533f;

  zEntSimpleObj(World::EntityHandleBase* handle, const Vuva::xSimpleObjAsset* asset);
  ~zEntSimpleObj() override;

  zDestructible* GetDestructible() override { return destructible; }
  bool DrivePrep(World::xJQEntity* driver) override;
  // Refreshes the model's render data when it must follow each frame or the
  // object rides a driver.
  void UpdateRender();
  // The playing animation ended: "AnimEndWithIndex" with its index, when the
  // last AnimPlay asked for it.
  void EndOfAnimNotification();
  // The destructible's model swap, when it asked for one.
  void PerformDestructibleUpdate();

  const Vuva::xSimpleObjAsset* simpleAsset = nullptr;
  u32 sflags = 0;
  u32 orientRef = 0;
  float settleTimer = 0.0f;
  zDestructible* destructible = nullptr;
  zTransparentHelper TransparentHelper;
  zSoundSourcesPhysics soundSourcesPhysics;
  int textureNum = 0;
  bool notifyOnAnimEnd = false;
  u32 playingAnimIndex = 0;
  bool modelSwapped = false;
  bool isLinkComeBackToMe = false;
  bool isTrackingEnabled = false;
  bool isTrackingEngaged = false;
  int trackedPlayerIndex = -1;
  zSoundEvent trackingSound;
  TrackingAxis trackingAxis = eTrackingAxisXZ;
  World::ModelInstanceAsset swappedModel{};  // the model a SwapModel event asked for
};

void zEntSimpleObj_Init(zEntSimpleObj* obj, const Vuva::xSimpleObjAsset* asset, bool makeDestructible, bool);
void zEntSimpleObj_Setup(zEntSimpleObj* obj);
void zEntSimpleObj_Reset(zEntSimpleObj* obj, xScene* scene);
void zEntSimpleObj_DebugReset(zEntSimpleObj* obj, xScene* scene);
void zEntSimpleObj_Update(zEntSimpleObj* obj, xScene* scene, float dt);
// The static and dynamic split of the scene's simple objects.
void zEntSimpleObj_MgrInit();
// zEntSimpleObj_Update for every simple object neither culled nor hidden by
// BSP visibility.
void zEntSimpleObj_MgrCustomUpdate(zScene* scene, float dt);
void zEntSimpleObj_SceneExit();
void zEntSimpleObjEventCB(xBase* from, xBase* to, u32 event, Vuva::EventAny* params);
// The orientation's flags, and its camera-relative mode given to every
// renderable of the model.
void zEntSimpleObj_SetOrientation(zEntSimpleObj* obj, SimpObjOrientationType type);
void zEntSimpleObj_TrackPlayerUpdate(zEntSimpleObj* obj, float dt);
// Bit 0x200 of the entity's moreFlags.
void xEntSetMagnetic(xEnt* ent, bool on);
