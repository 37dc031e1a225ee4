// Particle systems: one scene object per particle-system record prepares what
// every user of the system shares (sampled curves, texture cells, the batch
// registration, world acceleration and wind, turbulence, re-emission); every
// use of a system is a SystemInstance with its own transform, emission state
// and culling. The particles themselves live in the particle batch's blocks,
// which call UpdateParticles and SetupGeometry every frame.
//
//   FX::Particles::SceneEnter(systemCount);        // scene entry
//   auto* inst = FX::Particles::Local::CreateSystemInstanceFrom(uid);
//   inst->mBaseTransform.transform = placement;  inst->SetRunning(true);
//   FX::Particles::Update(dt);                     // the effects' step, every frame
//   FX::Particles::SceneExit();                    // scene exit
//
// Main thread only.
#pragma once

#include "Core/x/xJQEntity.h"
#include "Core/x/xMath3.h"
#include "Core/x/xParticleBatch.h"
#include "Engine/Schema/BaseAsset.h"
#include "Game/Effects/zFXLocator.h"
#include "Game/Effects/zGradientCurve.h"

namespace Vuva {

struct CurveWithMinMax {
  BE<u64> Curve;
  BE<float> Min, Max;
};
static_assert(sizeof(CurveWithMinMax) == 16);

struct CullingData {
  BE<float> cullDistance;
  BE<float> cullDistanceTopDown;
  BE<s32> cullPriority;
  u8 pad[4];
};
static_assert(sizeof(CullingData) == 16);

struct ColorCurveWithMinMax {
  struct CurveNode {
    BE<float> time;
    BE<float> color[4];
    u8 pad[4];
    BE<u64> Curve;
  };
  BE<float> Min[3];
  Schema::Array<CurveNode> Series;
  BE<float> Max[3];
  BE<u64> Curve;
};
static_assert(sizeof(ColorCurveWithMinMax::CurveNode) == 32 && sizeof(ColorCurveWithMinMax) == 40);

// A particle collision: the shape particles may hit and what a hit does.
// The shape's place is offset from the emitter, or lies in the world when
// worldOffset is set.
struct ParticleCollision {
  enum Shape : u32 { Plane = 0, Sphere = 1 };
  enum BounceTYPE : u32 { None = 0, Reflect = 1, Refract = 2 };
  BE<u32> shape;
  BE<float> offset[3];  // a point of the plane, or the sphere's centre
  BE<float> normal[3];  // the plane's side particles come from
  BE<float> radius;     // the sphere's
  u8 worldOffset;
  u8 ageRemaining;  // a hit scales the life left (else the age) by ageFactor
  u8 pad0[2];
  BE<float> percent;  // the share of particles that may hit
  BE<float> ageFactor;
  BE<float> ageExact;  // 0 or more: a hit sets the age to it
  BE<u32> bounce;
  BE<float> energyLoss;
  BE<float> directionFactor;
  u8 pad1[4];
  BE<u64> emitSystem;  // the particle system a hit emits, or 0
  BE<float> emitPercent;
  BE<u32> emitCount;
};
static_assert(sizeof(ParticleCollision) == 80 && offsetof(ParticleCollision, emitSystem) == 64);

struct FXParticleSystem {
  enum RotationType : u32 { RANDOM_INITIAL = 0, NO_INITIAL_CHANGE = 1, ALONG_INITIAL_TANGENT = 2 };
  enum DirectionType : u32 { ALONG_AXIS = 0, AWAY_AXIS = 1, AROUND_AXIS = 2 };
  enum TextureDataType : u32 { FullTexture = 0, NoAnimation = 1, UseCells = 2, UseCoordList = 3 };
  enum RotationUpdateType : u32 { None = 0, ByValue = 1, ByAcceleration = 2, AlongTangent = 3 };

  struct Acceleration {
    BE<float> direction[3];
    BE<float> magnitude;
    u8 worldSpace;
    u8 pad[3];
  };
  struct Turbulence {
    BE<float> strength;
    BE<float> updateRate;
    BE<u32> dimension;
    BE<float> range;
  };
  struct Attractor {
    BE<float> offset[3];
    BE<float> strength;
  };
  struct Wind {
    BE<float> velocity[3];
    BE<float> coefficient;
  };
  struct Vortex {
    BE<float> axis[3];
    BE<float> offset[3];
    BE<float> strength;
    u8 worldSpace;
    u8 pad[3];
  };
  struct Attach {
    BE<u64> entity;
    BE<float> delay;
    BE<float> maxDistance;
    BE<float> curveMin;
    BE<float> curveMax;
    BE<u64> curve;
    BE<float> wobble;
    u8 pad[4];
  };
  struct Collision {
    Pointer32<const ParticleCollision> shape;  // null: never hits
  };
  struct UVCoord {
    BE<float> minU, minV, maxU, maxV;
  };

  xBaseAsset base;
  u8 Burst;
  u8 pad0[7];
  CurveWithMinMax EmitRate;
  BE<float> EmissionLifetime;
  BE<float> LifetimeBase;
  BE<float> LifetimeVariance;
  BE<float> CameraOffsetZ;
  u8 CameraProximityFade;
  u8 pad1[3];
  BE<u32> Rotation;
  BE<float> AxisDirection[3];
  u8 AxisWorldSpace;
  u8 pad2[3];
  BE<u32> DirType;
  BE<float> velHAngle;
  BE<float> velWAngle;
  BE<float> VelocityMagnitude;
  BE<float> VelocityVariance;
  u8 pad3[4];
  BE<u64> VisualEffect;
  BE<u64> OverrideTexture;
  BE<u32> Rows;
  BE<u32> Columns;
  u8 ColumnFirst;
  u8 pad4[3];
  BE<float> FPS;
  u8 RandomStart;
  u8 pad5[3];
  BE<u32> TextureDataType;
  union {
    struct {
      BE<u32> StartFrame;
      BE<u32> EndFrame;
    } Cells;
    Schema::Array<UVCoord> UVCoords;
  };
  CurveWithMinMax ScaleMagnitude;
  BE<float> ScaleMaxVariance;
  BE<float> ScaleVariance;
  BE<float> MaxVelocity;
  u8 pad6[4];
  BE<u32> RotationType_;
  u8 pad7[4];
  CurveWithMinMax RotationValue;
  Schema::Array<Acceleration> AccelerationSystems;
  Schema::Array<Turbulence> TurbulenceSystems;
  Schema::Array<Attractor> Attractors;
  Schema::Array<Wind> WindSystems;
  Schema::Array<Vortex> VortexSystems;
  Schema::Array<Collision> CollisionSystems;
  Schema::Array<Attach> AttachSystems;
  CurveWithMinMax SizeWidth;
  CurveWithMinMax SizeHeight;
  BE<float> SizeVariance;
  u8 pad8[4];
  CurveWithMinMax Alpha;
  ColorCurveWithMinMax Colors;
  BE<u64> ReemitSystemID;
  BE<float> ReemitPercent;
  BE<s32> ReemitEmitCount;
  CullingData Culling;
  FXParticleVolume volume;
  u8 pad9[4];

  static World::Entity* Create(World::EntityHandleBase* handle, void* asset);
};
static_assert(sizeof(FXParticleSystem::Attach) == 40 && sizeof(FXParticleSystem::Vortex) == 32 &&
              sizeof(FXParticleSystem::Acceleration) == 20);
static_assert(offsetof(FXParticleSystem, EmitRate) == 24 && offsetof(FXParticleSystem, Rotation) == 60 &&
              offsetof(FXParticleSystem, VisualEffect) == 104 && offsetof(FXParticleSystem, TextureDataType) == 140 &&
              offsetof(FXParticleSystem, ScaleMagnitude) == 152 && offsetof(FXParticleSystem, MaxVelocity) == 176 &&
              offsetof(FXParticleSystem, RotationType_) == 184 && offsetof(FXParticleSystem, RotationValue) == 192 &&
              offsetof(FXParticleSystem, AccelerationSystems) == 208 &&
              offsetof(FXParticleSystem, AttachSystems) == 256 && offsetof(FXParticleSystem, SizeWidth) == 264 &&
              offsetof(FXParticleSystem, SizeVariance) == 296 && offsetof(FXParticleSystem, Alpha) == 304 &&
              offsetof(FXParticleSystem, Colors) == 320 && offsetof(FXParticleSystem, ReemitSystemID) == 360 &&
              offsetof(FXParticleSystem, Culling) == 376 && offsetof(FXParticleSystem, volume) == 392 &&
              sizeof(FXParticleSystem) == 496);

extern const Schema::Record kFXParticleSystemRecord;
extern const Schema::Record kColorCurveWithMinMaxRecord;
extern const Schema::Record kParticleCollisionRecord;

}  // namespace Vuva

// The orientation frame along at: rows at (unit), right and up; the
// identity and 0 for a vector shorter than 1e-5, else at's length.
float xMat3x3LookVec3(xMat3x3& mat, const xVec3& at);

namespace FX::Particles {

class zFXParticleSystem;
class SystemInstance;

namespace Local {

struct particle_instance {
  xVec3 loc;
  xVec3 dir;
  u32 speedScaleVariance;
  float age;
  float ageRate;
  float rot;
  float animCell;
  float scaleDelta;
  u32 flags;
  u32 poolIdx;
};
static_assert(sizeof(particle_instance) == 56);

// Per-instance values every particle of the instance reads each frame.
struct generator_data {
  xVec3 mAccelDir;
  xVec3 mDPos;
  float mDPosScale;
  s16 mTurbulenceIndex;
  s16 mParticlesAlive;
  bool mKillAll;
};

constexpr float kVarScale = 1024.0f;
constexpr float kInvVarScale = 1.0f / 1024.0f;
constexpr int kTurbulenceField = 250;
constexpr u32 kTrailMask = 0x3FF;

}  // namespace Local

// The output record the update writes for each visible particle.
struct ParticleOut {
  xVec3 loc;
  float width, height, alphaF;
  s32 uvIdx;
  u8 rgba[4];
  union {
    float rot;
    float dir[3];
  };
};
constexpr u32 kParticleOutStride = 36;
constexpr u32 kParticleOutStrideTangent = 44;

namespace MotionSystems {

struct Turbulence {
  float mStrengthMax = 0;
  u32 mUpdateRate = 0;
  u32 mDim = 0;
  float mInvRange = 0;
  xVec3 GetPoint(int idx, int idxsub) const;
  static float GetStrength(float d2);
};

struct Attractor {
  xVec3 mLocation, mOffset;
  float mStrength, mFrameStrength;
};

struct Vortex {
  xVec3 mLocation, mOffset, mDirection, mOriginalDirection;
  float mStrength, mFrameStrength;
  bool mWorldSpace;
};

// A collision record of an instance: the shape particles may hit, placed for
// this frame; what a hit does; the share of particles that may hit; and the
// two bits of the particle flags it keeps (bit 10 + 2k: met, 11 + 2k: done).
struct Collision {
  static constexpr u32 kFirstBit = 10;
  static constexpr u32 kMaxRecords = (32 - kFirstBit) / 2;
  // A plane or a sphere at an offset from the emitter (or in the world).
  struct Shape {
    u32 mKind = Vuva::ParticleCollision::Plane;
    xVec3 mOffset{0, 0, 0};
    xVec3 mPlace{0, 0, 0};  // a point of the plane, or the sphere's centre
    xVec3 mNormal{0, 1, 0};
    float mRadius = 0;
    // The shape moved to p (its offset from p).
    void MoveTo(const xVec3& p);
    // Whether a particle at loc moving by step this frame meets the shape;
    // *normal gets the surface's normal there.
    bool Test(const xVec3& loc, const xVec3& step, xVec3* normal) const;
  };
  struct Effect {
    bool mAgeRemaining = false;  // a hit scales the life left (else the age) by mAgeFactor
    float mAgeFactor = 1;
    float mAgeExact = -1;  // 0 or more: a hit sets the age to it
    Vuva::ParticleCollision::BounceTYPE mBounceType = Vuva::ParticleCollision::None;
    float mEnergyLoss = 1, mDirectionFactor = 1;
    SystemInstance* mEmitInstance = nullptr;  // the system a hit emits, or null
    float mEmitPercent = 0;
    u32 mEmitCount = 0;
  };
  Shape* mShape = nullptr;  // null: never hits
  Effect mEffect;
  float mPercent = 0;
  u32 mFlagTestedMarked = 0, mFlagFinished = 0;
  bool mIsWorldOffset = false;
};

struct Attach {
  static constexpr u32 kPositions = 512;
  xEffectAttachIntf* mEntity = nullptr;  // null: the trail follows the emitter
  float mDelay = 0, mInvMaxDistance = 0, mWobbleAmount = 0;
  GradientCurve::MiniCurve mCurve;
  xVec3 mLastPos{0, 0, 0}, mStartPos{0, 0, 0}, mTrailDiff{0, 0, 0}, mCurrentDiff{0, 0, 0};
  u32 mTrailIdx = 0;
  // The emitter's moves, one a frame, oldest first.
  struct PositionData {
    xVec3 mDeltaPos;
  };
  PositionData mPositionPool[kPositions];
  struct {
    u32 start = 0, size = 0;
    u32 mask = kPositions - 1;
  } mQueue;
  u32 mFlagIdxMask = Local::kTrailMask;
  u8 mFlagShift = 0;
  bool mInitialized = false;
  // Adds a move; a full queue drops its oldest first.
  void Push(const xVec3& d);
  // The move back places before the newest.
  const xVec3& Newest(u32 back) const {
    return mPositionPool[(mQueue.start + mQueue.size - 1 - back) & mQueue.mask].mDeltaPos;
  }
};

}  // namespace MotionSystems

struct xBaseTransform {
  xMat4x3 transform;
  const xVec3* dPos = nullptr;
  float dPosScale = 0;
};

class SystemInstance {
 public:
  explicit SystemInstance(zFXParticleSystem* system);
  ~SystemInstance();
  SystemInstance(const SystemInstance&) = delete;
  SystemInstance& operator=(const SystemInstance&) = delete;

  void RegisterSelf();
  void UnregisterSelf();
  void Destroy();
  void SetRunning(bool on);
  void KillAll();
  void SetCulling(const Vuva::CullingData& c);
  void SetParentCulled(bool c) { mIsParentCulled = c; }
  void ResetMat();
  void SetVolumeScale(const xVec3& s) { mVolumeScale = s; }
  void SetSpawnedFromModel(const World::xJQModelRefPtr& m) { spawnedFromModel = m; }
  const World::xJQModelRefPtr& GetSpawnedFromModel() const { return spawnedFromModel; }
  void Update(float dt, bool inCheckCull);
  void PreloadUpdate(float dt);
  void CreateMotionSystems();
  Local::generator_data* Data() const;

  zFXParticleSystem* mSystem;
  MotionSystems::Attach* mAttachSystem = nullptr;
  u32 mNumAttractors = 0;
  MotionSystems::Attractor* mAttractorSystems = nullptr;
  u32 mNumVortices = 0;
  MotionSystems::Vortex* mVortexSystems = nullptr;
  u32 mNumCollision = 0;
  MotionSystems::Collision* mCollisionSystems = nullptr;
  xVec3 mLocalAccelDir{0, 0, 0};
  float mLocalAccelMagnitude = 0;
  struct {
    float cullDistance, cullDistanceTopDown;
    s32 cullPriority;
  } mUseCulling{-1.0f, -1.0f, -2147483647};
  xBaseTransform mBaseTransform;
  bool mIsRunning = false, mIsEmitting = false, mIsParentCulled = false, mIsRegistered = false;
  s32 mPoolIdx = 0;
  xVec3 mVolumeScale{1, 1, 1};
  float mRateLifeTime = 0, mLifeTimeScale = 1, mEmitRateScale = 1, mEmitAccumulator = 1;
  World::xJQModelRefPtr spawnedFromModel;

 private:
  void FreeMotionSystems();
  bool InCullRange() const;
};

class zFXParticleSystem : public World::xJQEntity {
 public:
  zFXParticleSystem(World::EntityHandleBase* handle, const Vuva::FXParticleSystem* asset);
  ~zFXParticleSystem() override;
  zFXParticleSystem(const zFXParticleSystem&) = delete;
  zFXParticleSystem& operator=(const zFXParticleSystem&) = delete;

  static void SceneBatchSetup();
  void BatchSetup(bool inReplace);
  void UVSetup();
  void ClearMem();
  void Update(SystemInstance* inst, float dt);
  void Emit(float count, const xMat4x3& mat, unsigned int poolIdx) const;
  // The batch's update of this system's particles, once, output discarded.
  void Preload(float dt);
  // Every instance forgets its attach trail ("Reset").
  void Reset();
  // The record read again: cells, batch description, curves and every
  // instance's motion systems rebuilt.
  void DebugReset();
  void HandleEvent(u32 id);

  static int UpdateParticles(int& outVisible, u8* outmem, int inCount, int inMemStart, u8* mem, void* context,
                             xVec3& outBoundLower, xVec3& outBoundUpper, float dt);
  // camMat: the camera's rows; sorter: null unless the quads are depth-sorted.
  static void SetupGeometry(const u8* mem, int inCount, World::ImmediateGeometryContext& geom, void* context,
                            const xParticleBatchView& camMat, const ParticleSorter* sorter);

  u32 mUVAnimCount = 0;
  xParticleAlphaMaskTex* mUVAnimList2 = nullptr;
  const Vuva::FXParticleSystem* mAsset;
  s32 mBatchSysID = -1;
  Locator::zFXParticleLocator mLocator;
  GradientCurve::MiniCurve mRateCurve, mRotationCurve, mSpeedCurve, mColorCurveR, mColorCurveG, mColorCurveB,
      mAlphaCurve, mWidthCurve, mHeightCurve;
  xVec3 mWorldAccelDir{0, 0, 0};
  float mWorldAccelMagnitude = 0;
  xVec3 mWindDir{0, 0, 0};
  float mWindCoeff = 0;
  MotionSystems::Turbulence* mTurbulence = nullptr;
  SystemInstance* mReemitInstance = nullptr;

  // The scene's systems, newest first.
  zFXParticleSystem* next = nullptr;
  static zFXParticleSystem* sFirst;

 private:
  void ReleaseTurbulence();
};

// Whether the camera of an active viewport lies within d of p (distance
// below d, or up to d when inclusive).
bool AnyCameraWithin(const xVec3& p, float d, bool inclusive);

// The direction around the emitter at p: p in the emitter's space, its
// height along the emitter's axis dropped, turned a quarter turn about the
// axis and taken back to world space (zero on the axis itself).
xVec3 CalculateTangentVector(const xVec3& p, const xMat4x3& emitter);
// How far, in quarter turns, a quad is turned to lie along a direction as the
// camera with the given right and up rows sees it.
float ScreenTurns(const xVec3& dir, const xVec3& right, const xVec3& up);

void SceneEnter(int systemCount, float defaultCullDistance = 10000000.0f);
void SceneExit();
void Update(float dt);
int MaxSystems();
SystemInstance* InstanceAt(int slot);
// The shared turbulence field (null without a turbulent system).
const xVec3* TurbulenceField();

namespace Local {
SystemInstance* CreateSystemInstanceFrom(u64 uid);
void SetupCurve(GradientCurve::MiniCurve& ioCurve, u64 uid, float inMin, float inMax, int inNumPoints,
                bool forcePoints);
}  // namespace Local

}  // namespace FX::Particles
