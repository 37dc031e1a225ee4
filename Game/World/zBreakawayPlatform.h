// Breakaway platforms: standable objects that give way. Mounted (a player
// standing on its collision body sends it "Mount"), a breakable platform
// waits its delay, warns (shakes, flashes or plays a warning animation),
// disappears (at once, sliding, falling, shrinking, fading, rotating), stays
// gone for a while and reappears (pop-in, slide back, expand, fade in, rotate
// back, or never). Mounting one of a group breaks the whole group. It may
// travel along move points while idle, ride other drivers and carry riders.
// Its behaviour is either programmatic (the record's parameters) or animated
// (an animation set whose table "Breakaway" has fixed state names).
//
//   Vuva::zBreakawayPlatformAsset::Create(handle, asset);   // the factory
//   platform->Setup();                                      // scene set-up
//   platform->Update(dt);                                   // every frame
//   zBreakawayPlatformSceneExit();
//
// Main thread only.
#pragma once

#include "Core/x/xEntMotion.h"
#include "Core/x/xJQEntity.h"
#include "Core/x/xMath3.h"
#include "Engine/Schema/BaseAsset.h"
#include "Engine/World/Assets/ModelAsset.h"
#include "Game/Sound/zSoundBankSource.h"
#include "Game/Sound/zSoundEvent.h"
#include "Game/World/zCollidable.h"
#include "Platform/BigEndian.h"

#include <cstddef>

class xGroup;
class xMovePoint;
struct xAnimTable;
class xEnt;

namespace Vuva {

// A warning choice: 0 none, 1 shake (Axis, Duration), 2 flash (colorMult,
// Frequency, Duration).
struct BreakawayWarning {
  BE<u32> WarningType;
  BE<u32> Axis;
  BE<float> Duration;
  BE<float> colorMult[3];
  BE<float> Frequency;
};
static_assert(sizeof(BreakawayWarning) == 28);

// A break or appear choice with its parameters (Axis, Distance, Duration,
// Angle in degrees), read as the choice asks.
struct BreakawayMotion {
  BE<u32> Type;
  BE<u32> Axis;
  BE<float> Distance;
  BE<float> Duration;
  BE<float> Angle;
};
static_assert(sizeof(BreakawayMotion) == 20);

enum : u32 { kWarnNone = 0, kWarnShake = 1, kWarnFlash = 2 };
enum : u32 { kBreakImmediate = 0, kBreakTranslate = 1, kBreakFall = 2, kBreakShrink = 3, kBreakFadeOut = 4, kBreakRotate = 5 };
enum : u32 {
  kAppearPopIn = 0,
  kAppearTranslateBack = 1,
  kAppearExpand = 2,
  kAppearFadeIn = 3,
  kAppearNoReappear = 4,
  kAppearRotateBack = 5
};

struct Programmatic_Type {
  BE<u32> Flags;  // 0x1 visible while gone, 0x2 collision kept while disappearing
  BreakawayWarning Warning;
  BreakawayMotion Break;
  BreakawayMotion Appear;
};
static_assert(sizeof(Programmatic_Type) == 72);

struct MovePointMotion {
  BE<u64> FirstMovePoint;
  BE<float> Speed;
  BE<u32> Flags;  // 0x1 orient along the path, 0x2 bank, 0x4 start stopped, 0x8 reset in place
};
static_assert(sizeof(MovePointMotion) == 16);

// A breakaway platform's record (328 bytes). MotionType 0 is static;
// AnimationType 0 is animated (AnimationSetID), any other programmatic.
struct zBreakawayPlatformAsset {
  xBaseAsset base;
  LinkAsset EventLinksNew;
  BE<float> Pos[3];
  BE<float> Orientation[3];  // degrees: yaw, pitch, roll
  BE<float> Scale[3];
  u8 pad0[4];
  World::ModelInstanceAsset ModelInstance;
  BE<u64> Surface;
  BE<u64> BreakawayGroupID;
  BE<u32> MotionType;
  u8 pad1[4];
  MovePointMotion MovePoint;
  BE<u32> AnimationType;
  u8 pad2[4];
  BE<u64> AnimationSetID;
  Programmatic_Type Programmatic;
  BE<float> BreakawayDelay;
  BE<float> ReappearDelay;
  SoundBankSource SoundWarning;
  SoundBankSource SoundBreak;
  SoundBankSource SoundAppear;
  u8 FakeBuoyancy;
  u8 ForceUpdateDistance;
  u8 pad3[2];
  BE<float> ForceUpdateDistanceValue;
  u8 pad4[4];

  static World::Entity* Create(World::EntityHandleBase* handle, void* asset);
};
static_assert(sizeof(zBreakawayPlatformAsset) == 328 && offsetof(zBreakawayPlatformAsset, Pos) == 24 &&
              offsetof(zBreakawayPlatformAsset, ModelInstance) == 64 &&
              offsetof(zBreakawayPlatformAsset, BreakawayGroupID) == 152 &&
              offsetof(zBreakawayPlatformAsset, MovePoint) == 168 &&
              offsetof(zBreakawayPlatformAsset, AnimationType) == 184 &&
              offsetof(zBreakawayPlatformAsset, Programmatic) == 200 &&
              offsetof(zBreakawayPlatformAsset, BreakawayDelay) == 272 &&
              offsetof(zBreakawayPlatformAsset, SoundWarning) == 280 &&
              offsetof(zBreakawayPlatformAsset, FakeBuoyancy) == 316);

extern const Schema::Record kBreakawayPlatformRecord;

}  // namespace Vuva

class zBreakawayPlatform : public xEffectAttachIntf {
 public:
  static constexpr unsigned kRTTID = 142;
  enum State : u32 { eNormal = 0, eWarn = 1, eDisappear = 2, eGone = 3, eReappear = 4 };

  zBreakawayPlatform(World::EntityHandleBase* handle, const Vuva::zBreakawayPlatformAsset* asset);
  ~zBreakawayPlatform() override;

  virtual void Init(const Vuva::zBreakawayPlatformAsset* a);
  virtual void SceneExit() {}
  // Animation player, path start, group, collision body; then Reset.
  virtual void Setup();
  virtual void DebugReset();
  virtual void Reset(bool inPlace);
  virtual void Update(float dt);
  virtual void HandleEvent(xBase* from, u32 event, Vuva::EventAny* params);
  virtual bool IsAnimated() const;
  virtual bool IsStatic() const;
  virtual bool ShouldMove() const;
  virtual zCollidable* GetCollEnt() { return &collEnt; }

  xMat4x3* DriveGetCurMat(int) override;
  void DriveAttach(World::xJQEntity* rider, unsigned flags, int bone, int childBone) override;
  void DriveCauseMove(xMat4x3* driverMat, xMat4x3* relativeMat, xMat4x3* lastMat, xMat4x3* passengerOriginalMat,
                      bool rotate, bool yawOnly, float yaw, int childBone, float dt) override;
  bool IsDrivable() override { return true; }
  World::xJQModelHandle* GetModelHandle() override { return &jqModel; }
  xMat4x3* GetAttachMat(int) override { return DriveGetCurMat(-1); }
  void* EffectHook() override { return nullptr; }
  const xVec3* GetSoundPosition() override { return &mat.pos; }
  void* GetSurface() override { return nullptr; }

  // Someone stood on it (ignored unless normal and no countdown runs).
  void Mounted(xEnt* entity);
  void ChangeState(State next);
  // What the run says as the platform gives way, by its kind of break.
  const char* BreakWords() const;
  void SetVisible(bool show);
  void SetCollision(bool on);
  // Unit axis 0-2 of the rest matrix, 3-5 of the world, beyond world Z.
  void SetAxis(u32 axis, xVec3& out, bool negative) const;
  void SetMovePoint(xMovePoint* mp);
  void Move(float dt);

  // The animation table "Breakaway" of an animation set, built once per uid.
  static xAnimTable* CreateAnimTable(u64 animSetID);
  static void RemoveAnimTable(u64 animSetID);
  static xAnimTable* FindAnimTable(u64 animSetID);

  const Vuva::zBreakawayPlatformAsset* asset = nullptr;
  zCollidable collEnt;
  xGroup* breakawayGroup = nullptr;
  xMovePoint* firstMP = nullptr;
  float moveSpeed = 0.0f;
  xEntMPData mpData{};
  xVec3 refPointLocal{}, prevRefPointWorld{};
  xQuat prevDrvRot{};
  bool isDriver = false;
  bool drivenbyOn = false;
  bool mounted = false;
  bool stopped = false;
  float delay = 0.0f;
  xMat4x3 mat{};
  int visDelay = 0;
  bool visible = false;
  bool skipUpdate = false, lastSkipUpdate = false;
  u32 breakawayState = eNormal;
  xEnt* mounter = nullptr;
  bool breakable = true;
  float timer = 0.0f;
  float speed = 0.0f;
  float accel = 0.0f;
  float dispDist = 0.0f, dispDistOld = 0.0f;
  xVec3 dispDir{};
  float angle = 0.0f, angularVel = 0.0f;
  xVec3 rotateAxis{};
  float angularParam = 0.0f, angularParamSpeed = 0.0f;
  bool flip = false;
  bool buoyancy = false;
  float scale = 1.0f;
  zSoundEvent soundWarning, soundBreak, soundAppear;

 private:
  void ResetCommonVars();
  void EnterState(State s);
  void UpdateState(float dt);
  void SetAnimState(const char* name);
  void SetColorMultiplier(float r, float g, float b, float a);
  // The alpha of a fade over duration as dt more of it passes (in: 0 to 1).
  void Fade(float duration, float dt, bool in);
  void PlayPhaseSound(zSoundEvent& e, const Vuva::SoundBankSource& source);
  const Vuva::Programmatic_Type& Prog() const { return asset->Programmatic; }
};

// The scene-exit hook of every breakaway platform of the scene.
void zBreakawayPlatformSceneExit();
