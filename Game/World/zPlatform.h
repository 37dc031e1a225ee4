// Moving platforms: placed objects with a model that move by the motion kind
// their record chooses (a curve, move points, a mechanism, a conveyor, a
// teeter, or free motion driven by events), carry riders through drive links
// and report their own motion as events to themselves so that their links
// fire. Free motion runs up to 17 channels at once (translations along local
// or world axes, rotations, a turn to an orientation, scales), each with an
// acceleration and deceleration profile; each channel ends with its own
// finish event.
//
//   Vuva::xPlatformAsset::Create(handle, asset);   // the type row's factory
//   zPlatform_Setup(platform, scene);              // scene set-up ("Run" unless 0x20)
//   zPlatform_Update(platform, scene, dt);         // each frame
//   zEntEvent(platform, TranslWorldY, &params);    // change, duration, accel, decel
//
// Main thread only.
#pragma once

#include "Core/x/xEnt.h"
#include "Core/x/xEntMotion.h"
#include "Core/x/xEvent.h"
#include "Core/x/xMath3.h"
#include "Engine/Schema/BaseAsset.h"
#include "Game/Scene/zEnt.h"
#include "Game/Scene/zSceneVisual.h"
#include "Game/World/zDestructible.h"
#include "Platform/BigEndian.h"

#include <cstddef>

class xSerial;
class zJawFlapper;
struct xAnimPlay;
struct xAnimState;
struct xScene;
namespace World {
class xJQModel;
}

namespace Vuva {

// The teeter's part of the motion union (after the common header).
struct Teeter_Type {
  BE<float> InitialTilt;  // degrees
  BE<float> MaxTilt;      // degrees
  BE<float> MaxIdleTilt;  // degrees
  BE<float> Speed;        // degrees per second
  BE<float> SpeedIdle;    // degrees per second
  u8 TiltBack;
  u8 pad[35];
};
static_assert(sizeof(Teeter_Type) == 56);

// The free-motion part of the motion union.
struct FM_Type {
  u8 ValidateMovement;
  u8 pad[55];
};
static_assert(sizeof(FM_Type) == 56);

// A platform's record (376 bytes): the entity part, the links, the motion
// union chosen by its type byte, then the platform's own settings.
struct xPlatformAsset {
  xEntAsset ent;
  LinkAsset EventLinksNew;
  xEntMotionAsset motion;  // Spline 0, MP 1, Mech 2, ConvBelt 3, Teeter 4, FM 5
  u8 CameraCollisionOff;
  u8 GoTransparent;
  u8 BIPLANABLE;
  u8 SBCostumeChange;
  u8 pad0[4];
  BE<u64> OneLinerGroup;
  BE<s32> HeadFacingDirBone;
  u8 ForceUpdateDistance;
  u8 pad1[3];
  BE<float> ForceUpdateDistanceValue;
  u8 pad2[4];
  BE<u64> Destructible;

  // The teeter and free-motion parts, read from the union's body.
  Teeter_Type Teeter() const;
  FM_Type FM() const;

  static World::Entity* Create(World::EntityHandleBase* handle, void* asset);
};
static_assert(sizeof(xPlatformAsset) == 376 && offsetof(xPlatformAsset, EventLinksNew) == 264 &&
              offsetof(xPlatformAsset, motion) == 272 && offsetof(xPlatformAsset, CameraCollisionOff) == 336 &&
              offsetof(xPlatformAsset, OneLinerGroup) == 344 && offsetof(xPlatformAsset, HeadFacingDirBone) == 352 &&
              offsetof(xPlatformAsset, ForceUpdateDistanceValue) == 360 &&
              offsetof(xPlatformAsset, Destructible) == 368);

extern const Schema::Record kPlatformMotionRecord;
extern const Schema::Record kPlatformRecord;

}  // namespace Vuva

// The platform's motion kinds (the motion union's type byte).
enum : u8 {
  kPlatSpline = 0,
  kPlatMovePoint = 1,
  kPlatMech = 2,
  kPlatConveyor = 3,
  kPlatTeeter = 4,
  kPlatFM = 5,
};

// plat_flags bits.
enum : u16 {
  kPlatRideable = 0x1,
  kPlatPaused = 0x2,
  kPlatMotionFlag4000 = 0x20,
};

// MotionFlags bits platforms read.
enum : u16 {
  kPlatMotionNoRunAtSetup = 0x20,
  kPlatMotionShakeOnLand = 0x100,
  kPlatMotionCollisionOn = 0x400,
  kPlatMotion4000 = 0x4000,
};

constexpr int kPlatFMChannels = 17;

// Free-motion run-time state, one entry per channel.
struct zPlatFMRunTime {
  u32 animChannelFlags;  // bit c: channel c active
  float timer[kPlatFMChannels];
  float totalTime[kPlatFMChannels];
  float accelTime[kPlatFMChannels];  // the timer value at which acceleration ends
  float decelTime[kPlatFMChannels];  // the timer value at which deceleration starts
  float maxSpeed[kPlatFMChannels];
  float distRemaining[kPlatFMChannels];
  float total_change[kPlatFMChannels];
  xQuat startQuat;
  xQuat destQuat;
};

class zPlatform : public zEnt, public zDestructibleOwner {
 public:
  static constexpr unsigned kRTTID = 112;

  explicit zPlatform(World::EntityHandleBase* handle) : zEnt(handle) {}
  ~zPlatform() override;

  xMat4x3* DriveGetCurMat(int bone) override;
  void DriveAttach(World::xJQEntity* passenger, unsigned flags, int newBone, int childBone) override;
  zDestructible* GetDestructible() override { return destructible; }

  // Set-up with the current scene.
  void Setup();
  // Back to the record's start state.
  void Reset();
  void SceneExit();
  // Move points that are leaving (their pack about to go): a leg towards
  // one, or along the curve of one's chain, ends where the platform stands
  // and its motion stops; a point it left is forgotten.
  void MovePointsLeave();
  void CollisionFlagOn();
  void CollisionOff();
  // Asks the physics layer to activate the body; with none, collision stays off.
  void CollisionOn();
  const Vuva::xPlatformAsset* PlatAsset() const { return reinterpret_cast<const Vuva::xPlatformAsset*>(asset); }
  // With notifyOnAnimEnd, sends itself AnimEndWithIndex (first word:
  // playingAnimIndex).
  void EndOfAnimNotification();

  const xEntMotionAsset* plat_asset = nullptr;
  xEntMotion motion{};
  u16 state = 0;
  u16 plat_flags = 0;
  float tmr = 0.0f;
  int ctr = 0;
  xMovePoint* src = nullptr;
  int moving = 0;
  int num_updates = 0;
  zPlatFMRunTime* fmrt = nullptr;
  zDestructible* destructible = nullptr;
  float idleMax = 0.5f;
  bool idle = true;
  u8 teeterDoing = 0;  // what the teeter last reported doing (0: nothing yet)
  bool biplanable = false;
  zTransparentHelper TransparentHelper;
  xMat4x3 boneMat{};
  zJawFlapper* jawFlapper = nullptr;  // made by the first jaw event
  bool notifyOnAnimEnd = false;
  u32 playingAnimIndex = 0;
  bool modelSwapped = false;
  bool isLinkComeBackToMe = false;
};

void zPlatform_Init(zPlatform* p, const Vuva::xEntAsset* asset);
void zPlatform_Setup(zPlatform* p, xScene* scene);
void zPlatform_Update(xEnt* ent, xScene* scene, float dt);
void zPlatformEventCB(xBase* from, xBase* to, unsigned event, Vuva::EventAny* params);
void zPlatform_Move(xEnt* ent, xScene* scene, float dt, xEntFrame* frame, xMat4x3* mat);
void zPlatformTranslate(xEnt* ent, xVec3* dpos, xMat4x3* dmat);
// params: (change, duration, accel, decel), or (duration, accel, decel) for
// the orientation channel 12.
void zPlatFM_EventSetup(zPlatform* p, const float* params, int channel, unsigned bit);
// A damped vertical shake of 1 s (displacement (0, -amplitude, 0), decay
// -7); nothing when no shake state or effect record is free. The first
// float is not used.
void zPlatform_Shake(zPlatform* p, float, float amplitude, float frequency);
// A player lands on p: true to mount it (only a rideable platform), which is
// shaken first when its MotionFlags ask for it.
bool zPlatform_PlayerLands(zPlatform* p);
// The animation player's before-end callback: sends the platform AnimEnd.
void zPlatform_BeforeAnimEndCB(xAnimPlay* play, xAnimState* state, xBase* platform);
// The camera-relative mode of a model's sky locks: 0x800 for both, 0x200
// for the first alone, 0x400 for the second alone, else 0.
s32 zPlatformCameraRelativeMode(bool first, bool second);
// Every renderable of the model takes the camera-relative mode (its bound
// spheres made again), then the model's LOD is turned off.
void zPlatformSetCameraRelative(World::xJQModel* model, s32 mode);
void zPlatform_Save(zPlatform* p, xSerial* s);
void zPlatform_Load(zPlatform* p, xSerial* s);
// SceneExit on every platform of the scene.
void zPlatform_SceneExit();
