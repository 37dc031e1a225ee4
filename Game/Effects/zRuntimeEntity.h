// Run-time entities: game objects made while playing rather than placed (a
// projectile, a laser bolt), with the effect component they carry (a trail
// that follows them and five effect scripts played at moments of their life
// on pooled spawners), and the laser bolt, which flies straight from its
// start at a constant speed for a limited life.
//
//   zRuntimeEntityCreateInfo info{&asset, shooter};
//   zRunEntLaser laser;
//   laser.Initialize();  laser.Setup(&info);
//   laser.startPos = muzzle;  laser.targetDir = aim;  laser.startPosSet = laser.targetDirSet = true;
//   laser.Spawned();
//   while (!laser.Update(dt)) {}   // true: the laser may be removed
//   laser.Exit();
//
// Main thread only.
#pragma once

#include "Core/x/xBase.h"
#include "Core/x/xMath3.h"
#include "Engine/Schema/Schema.h"
#include "Game/Sound/zSoundSourcesPhysics.h"

namespace FX {
class zFXSpawn;
namespace Ribbon {
class xFXRibbon;
class zRibbon;
}  // namespace Ribbon
}  // namespace FX

struct RuntimeEntityAsset {
  BE<u64> ModelInstance;
  BE<u64> RibbonEffectID;
  BE<u64> ActiveFXSpawnID;
  BE<u64> SpawnFXSpawnID;
  BE<u64> DeathFXSpawnID;
  BE<u64> PingFXSpawnID;
  BE<u64> TimeoutFXSpawnID;
  Vuva::SoundSourcesPhysics SoundsPhysics;
  u8 pad[4];
};
static_assert(sizeof(RuntimeEntityAsset) == 104 && offsetof(RuntimeEntityAsset, SoundsPhysics) == 56);

extern const Schema::Record kRuntimeEntityAssetRecord;

struct zRuntimeEntityCreateInfo {
  const RuntimeEntityAsset* reAsset = nullptr;
  xBase* owner = nullptr;
};

class zRuntimeEntity {
 public:
  virtual ~zRuntimeEntity() = default;
  virtual void Initialize() {}
  virtual void Setup(const zRuntimeEntityCreateInfo* info) { owner = info ? info->owner : nullptr; }
  // True when the entity may be removed.
  virtual bool Update(float) { return false; }
  virtual void Spawned() {}
  // quiet: no death effect.
  virtual void Killed(bool) {}
  // The motion of the last step, or null when the entity reports none.
  virtual xVec3* GetDPos() { return nullptr; }
  virtual void Exit() {}
  virtual void GetCurMatrix(xMat4x3* out) { xMat4x3Identity(out); }
  virtual xMat4x3* GetCurMatrixPtr() { return nullptr; }
  virtual void TimedOut() {}

  // The object that made it (a weapon's holder).
  xBase* owner = nullptr;
};

class zRuntimeEntityFX {
 public:
  void Setup(const zRuntimeEntityCreateInfo* info);
  void Exit();
  void Spawned();
  void Update(float dt);
  void Killed(bool quiet);
  void TimedOut();
  // The active effect's spawner handed back and forgotten.
  void Flush();

  bool active = false;
  zRuntimeEntity* owner = nullptr;
  FX::Ribbon::zRibbon* ribbonEffect = nullptr;
  FX::Ribbon::xFXRibbon* ribbon = nullptr;
  FX::zFXSpawn* activeFXAsset = nullptr;
  FX::zFXSpawn* spawnFXAsset = nullptr;
  FX::zFXSpawn* deathFXAsset = nullptr;
  FX::zFXSpawn* pingFXAsset = nullptr;
  FX::zFXSpawn* timeoutFXAsset = nullptr;
  FX::zFXSpawn* activeFXScriptSpawnPoint = nullptr;
  xMat4x3 ownerInitialMat{};

 private:
  // A pooled copy of script: with m and attach (and an owner that reports
  // its motion) driven by m's position and that motion; with m otherwise
  // placed at m; without m attached to the owner's object.
  FX::zFXSpawn* _EmitEffect(const char* name, FX::zFXSpawn* script, xMat4x3* m, bool attach, bool autoRelease);
};

namespace zRunEntLaserNS {
constexpr float DEFAULT_SPEED = 50.0f;
constexpr float DEFAULT_LIFESPAN = 10.0f;
constexpr float IMPACT_IMPULSE = 10000.0f;
constexpr u32 KILL_DELAY_FRAMES = 2;
}  // namespace zRunEntLaserNS

enum eLaserType : u32 { eLaserType_Default = 0, eLaserType_Player_Basic = 1, eLaserType_Player_Upgraded = 2 };

class zRunEntLaser : public zRuntimeEntity {
 public:
  zRunEntLaser() { xMat4x3Identity(&currentMat); }
  void Initialize() override;
  void Setup(const zRuntimeEntityCreateInfo* info) override;
  bool Update(float dt) override;
  void Spawned() override;
  void Killed(bool quiet) override;
  xVec3* GetDPos() override { return &dPos; }
  void Exit() override;
  void GetCurMatrix(xMat4x3* out) override;
  xMat4x3* GetCurMatrixPtr() override { return &currentMat; }
  void TimedOut() override { fxComp.TimedOut(); }

  xMat4x3 currentMat;
  xVec3 startPos{0, 0, 0}, targetDir{0, 0, 0}, dPos{0, 0, 0};
  float totalLaserTime = 0, curLaserTime = 0;
  float speed = zRunEntLaserNS::DEFAULT_SPEED, lifeSpan = zRunEntLaserNS::DEFAULT_LIFESPAN;
  float damage = 0, damageRadius = 0;
  u32 hitSource = 1;  // eHitSourceGENERAL
  u32 hitSourceSubType = 0;
  u32 hitTarget = 0;
  eLaserType type = eLaserType_Default;
  u32 killedFrameDelay = 0;
  bool targetDirSet = false, startPosSet = false, lifeSpanSet = false, alwaysKillOnHit = true;
  s32 filterSize = 0;
  xBase* filterList[4] = {};
  zRuntimeEntityFX fxComp;
  World::EntityHandleBase dummyHandle{};

 private:
  xVec3 PositionAt(float t) const { return startPos + targetDir * (speed * t); }
};
