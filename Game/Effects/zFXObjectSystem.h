// Object systems: the model counterpart of particle systems. A system emits
// small model instances (objects) that fly off with speed and acceleration
// curves, turn by one of four rotation rules, change size, colour and alpha
// over their life and are destroyed when it ends. One scene object per
// object-system record holds the record, its locator and its curves; every
// use of a system is a SystemInstance with its own transform, culling and
// emission state. All objects of the scene live in one pool of 256 records
// and are advanced once a frame.
//
//   FX::Objects::SceneEnter(systemCount);                  // scene entry
//   auto* inst = FX::Objects::CreateInstance(uid);         // registered; null for an unknown uid
//   inst->mBaseTransform.transform = placement;  inst->SetRunning(true);
//   FX::Objects::Update(dt);                               // the effects' step, every frame
//   inst->SetRunning(false);  ...  inst->IsRunning()       // false once its last object died
//   FX::Objects::DestroyInstance(inst);
//   FX::Objects::SceneExit();
//
// Main thread only.
#pragma once

#include "Core/x/xJQEntity.h"
#include "Core/x/xMath3.h"
#include "Engine/Schema/BaseAsset.h"
#include "Engine/World/Assets/ModelAsset.h"
#include "Game/Effects/zAnimFX.h"
#include "Game/Effects/zFXObjectLocator.h"
#include "Game/Effects/zFXParticleSystem.h"

namespace Vuva {

struct FXObjectSystem {
  enum RotationUpdateType : u32 { None = 0, ByValue = 1, ByModel = 2, ByAcceleration = 3 };

  struct CurveMinMaxVar {
    BE<u64> Curve;
    BE<float> Min, Max, Variance;
    u8 pad[4];
  };

  xBaseAsset base;
  struct {
    struct {
      BE<float> velDir[3];
      u8 velWorldSpace;
      u8 Burst;
      u8 pad[2];
      BE<float> EmitRate;
      struct {
        BE<float> Base, Variance;
      } Lifetime;
      u8 pad1[4];
    } Emit;
    World::ModelInstanceAsset Model;
    BE<u64> AnimList;
  } ObjectData;
  struct {
    struct {
      struct {
        CurveWithMinMax Magnitude;
        BE<float> Variance;
        u8 pad[4];
      } Speed;
      struct {
        BE<float> Direction[3];
        u8 pad[4];
        CurveWithMinMax Magnitude;
        u8 AccelWorldSpace;
        u8 pad1[3];
        BE<float> Max;
      } Acceleration;
      struct {
        BE<u32> Type;
        u8 pad[4];
        CurveMinMaxVar Yaw, Pitch, Roll;
        u8 UseUpVector;
        u8 pad1[3];
        BE<float> UpVector[3];
      } Rotation;
    } Motion;
    struct {
      CurveMinMaxVar Width, Height, Depth;
      BE<float> Variance;
      u8 pad[4];
    } Size;
    struct {
      CurveMinMaxVar Alpha;
      struct {
        BE<u64> Curve;
        BE<float> Min[3], Max[3], Max2[3];
        u8 pad[4];
      } Color;
    } Colors;
  } Update;
  struct {
    CullingData Culling;
    FXParticleVolume volume_data;
  } ObjectEmitterParameters;
  u8 pad[4];

  static World::Entity* Create(World::EntityHandleBase* handle, void* asset);
};
static_assert(offsetof(FXObjectSystem, ObjectData.Emit.velWorldSpace) == 28 &&
              offsetof(FXObjectSystem, ObjectData.Emit.EmitRate) == 32 &&
              offsetof(FXObjectSystem, ObjectData.Emit.Lifetime.Variance) == 40 &&
              offsetof(FXObjectSystem, ObjectData.Model) == 48 && offsetof(FXObjectSystem, ObjectData.AnimList) == 128 &&
              offsetof(FXObjectSystem, Update.Motion.Speed.Variance) == 152 &&
              offsetof(FXObjectSystem, Update.Motion.Acceleration.Direction) == 160 &&
              offsetof(FXObjectSystem, Update.Motion.Acceleration.Magnitude) == 176 &&
              offsetof(FXObjectSystem, Update.Motion.Acceleration.AccelWorldSpace) == 192 &&
              offsetof(FXObjectSystem, Update.Motion.Acceleration.Max) == 196 &&
              offsetof(FXObjectSystem, Update.Motion.Rotation.Type) == 200 &&
              offsetof(FXObjectSystem, Update.Motion.Rotation.Yaw) == 208 &&
              offsetof(FXObjectSystem, Update.Motion.Rotation.Pitch) == 232 &&
              offsetof(FXObjectSystem, Update.Motion.Rotation.Roll) == 256 &&
              offsetof(FXObjectSystem, Update.Motion.Rotation.UseUpVector) == 280 &&
              offsetof(FXObjectSystem, Update.Motion.Rotation.UpVector) == 284 &&
              offsetof(FXObjectSystem, Update.Size.Width) == 296 && offsetof(FXObjectSystem, Update.Size.Height) == 320 &&
              offsetof(FXObjectSystem, Update.Size.Depth) == 344 && offsetof(FXObjectSystem, Update.Size.Variance) == 368 &&
              offsetof(FXObjectSystem, Update.Colors.Alpha) == 376 &&
              offsetof(FXObjectSystem, Update.Colors.Color.Curve) == 400 &&
              offsetof(FXObjectSystem, Update.Colors.Color.Min) == 408 &&
              offsetof(FXObjectSystem, Update.Colors.Color.Max) == 420 &&
              offsetof(FXObjectSystem, Update.Colors.Color.Max2) == 432 &&
              offsetof(FXObjectSystem, ObjectEmitterParameters.Culling) == 448 &&
              offsetof(FXObjectSystem, ObjectEmitterParameters.volume_data) == 464 &&
              offsetof(FXObjectSystem, ObjectEmitterParameters.volume_data.EdgeVolume) == 560 &&
              sizeof(FXObjectSystem) == 568);

extern const Schema::Record kFXObjectSystemRecord;

}  // namespace Vuva

namespace FX::Objects {

class zFXObjectSystem;
using FX::Particles::xBaseTransform;

namespace Local {

struct object_instance {
  xVec3 loc;
  xVec3 velDir;
  xVec3 ypr;
  xVec3 yprOrig;
  float scaleDeltaW, scaleDeltaH, scaleDeltaD;
  xVec3 rotDeltaYPR;
  u32 colorDelta;  // r, g, b magnitudes 0..255 from the top byte down; a: sign bits (0 r, 1 g, 2 b)
  float alphaDelta;
  float accelVel;
  float velModifier;
  float age;
  float ageRate;
  World::xJQModel* jqModel;
  u32 poolIdx;
  zFXObjectSystem* system;
};

// Per-instance state every object of the instance reads each frame.
struct generator_data {
  xVec3 mAccelDir;
  xVec3 mDPos;
  xVec3 mVolumeScale;
  float mDPosScale;
  float mForcedAgeRate;
  s16 mObjectsAlive;
  xMat3x3 mRot;
};

constexpr int kMaxObjects = 256;
using ObjectQueue = zQueue<object_instance*, kMaxObjects>;

// A curve between a and b at t, linear without a curve.
float Evaluate(const GradientCurve::zGradientCurve* curve, float t, float a, float b);
// The colour between lo and hi at t (0..1 channels), packed r << 24 | g << 16
// | b << 8 | 1; channels are held to 0..1 before packing.
u32 Evaluate(const GradientCurve::zGradientCurve* curve, float t, const xVec3& lo, const xVec3& hi);

// The scene's object queue (tests).
ObjectQueue& Objects();

}  // namespace Local

class SystemInstance {
 public:
  explicit SystemInstance(zFXObjectSystem* system);
  ~SystemInstance();
  SystemInstance(const SystemInstance&) = delete;
  SystemInstance& operator=(const SystemInstance&) = delete;

  void SetCulling(const Vuva::CullingData& d);
  void SetParentCulled(bool c) { mIsParentCulled = c; }
  void ResetMat();
  void SetVolumeScale(const xVec3& s) { mVolumeScale = s; }
  void SetSpawnedFromModel(const World::xJQModelRefPtr& m) { spawnedFromModel = m; }
  World::xJQModelRefPtr GetSpawnedFromModel() const { return spawnedFromModel; }
  void SetForcedAgeRate(float r);
  void RegisterSelf();
  void UnregisterSelf();
  void SetRunning(bool run);
  // Running: emitting, or objects of it still alive.
  bool IsRunning() const { return mIsRunning; }
  void KillAll();
  void Update(float dt);
  void PreloadUpdate(float dt);
  Local::generator_data* Data() const;

  zFXObjectSystem* mSystem;
  struct {
    float cullDistance, cullDistanceTopDown;
    s32 cullPriority;
  } mUseCulling{-1.0f, -1.0f, -2147483647};
  xBaseTransform mBaseTransform;
  xVec3 mVolumeScale{1, 1, 1};
  u32 mPoolIdx = 0;
  float mEmitAccumulator = 1, mEmitRateScale = 1;
  bool mIsRunning = false, mIsEmitting = false, mIsParentCulled = false, mIsRegistered = false;
  World::xJQModelRefPtr spawnedFromModel;

 private:
  bool InCullRange() const;
};

class zFXObjectSystem : public World::xJQEntity {
 public:
  zFXObjectSystem(World::EntityHandleBase* handle, const Vuva::FXObjectSystem* asset);
  ~zFXObjectSystem() override;
  zFXObjectSystem(const zFXObjectSystem&) = delete;
  zFXObjectSystem& operator=(const zFXObjectSystem&) = delete;

  void Initialize();
  void CurveSetup();
  // The record looked up again by the object's id (kept when none is found),
  // the locator deactivated, the curves looked up again.
  void DebugReset();
  void ClearMem();
  static void ClearObjects();
  void Update(SystemInstance* inst, float dt);
  void Emit(const xMat4x3& mat, unsigned int poolIdx);
  // keep while the object lives, 0 when it has just died.
  int UpdateObject(Local::object_instance* obj, int keep, float dt);

  bool isInitialized = false;
  const Vuva::FXObjectSystem* mAsset;
  const World::ModelInstanceAsset* mModelAsset;
  zFXObjectLocator mLocator;
  const GradientCurve::zGradientCurve *mYawCurve = nullptr, *mPitchCurve = nullptr, *mRollCurve = nullptr,
                                      *speedCurve = nullptr, *accelCurve = nullptr, *colorCurve = nullptr,
                                      *alphaCurve = nullptr, *heightCurve = nullptr, *widthCurve = nullptr,
                                      *depthCurve = nullptr;

  // The scene's systems, newest first.
  zFXObjectSystem* next = nullptr;
  static zFXObjectSystem* sFirst;
};

// Scene entry (systemCount: the scene's object-system records), exit and the
// frame's update.
void SceneEnter(int systemCount);
void SceneExit();
void Update(float dt);
int MaxSystems();
SystemInstance* InstanceAt(int slot);

// The instance API the effect spawner uses: an instance of the system with
// that uid, registered (null when none is loaded); released by
// DestroyInstance (unregistered first).
SystemInstance* CreateInstance(u64 uid);
void DestroyInstance(SystemInstance* inst);

}  // namespace FX::Objects
