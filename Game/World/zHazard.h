// Hazards: areas that harm or slow whoever is listed inside them. A hazard
// kills its listed entities at once ("Kill") or applies a damage-over-time
// effect to them every frame, sets the movement speed multiplier of the NPCs
// among them, may show a looping effect (a pooled copy of a placed effect
// spawner) and may ride a driver through the drive links.
//
// Two forms: placed hazards (row 223, "HazardPlaced") embed one hazard each,
// set up with the scene and updated in its entity pass; the scene's pool of
// 128 (zHazardMgr) lends hazards with an owner and an optional lifetime and
// takes them back when it ends or when the scene resets.
//
//   zHazardMgr::Setup();                                   // scene initialisation
//   zHazard* h = zHazardNS::hazardMgr->TakeHazard(handle, mat, 2.0f, owner);
//   h->AddDamagingEntity(npc);                             // what the area holds
//   zHazardNS::hazardMgr->Update(dt);                      // once a frame
//   zHazardNS::hazardMgr->Reset();                         // scene reset: all back
//
// Every update the hazard lists who is inside its shape (the players and the
// scene's NPCs; its owner only when the record lets it be damaged, and then
// only after DamageOwnerAfterTime) and forgets those who left, reporting both;
// a damage-over-time hazard reports each tick its effect deals to a listed
// player or NPC. Callers may list more with AddDamagingEntity. Main thread
// only.
#pragma once

#include "Core/x/xJQEntity.h"
#include "Core/x/xMath3.h"
#include "Engine/Math/Matrix.h"
#include "Engine/Schema/BaseAsset.h"
#include "Engine/Schema/Schema.h"
#include "Engine/Util/PoolList.h"
#include "Platform/BigEndian.h"

#include <cstddef>

class xEnt;
namespace FX {
class zFXSpawn;
}

namespace Vuva {

struct DamageStruct;

enum eHazardType : u32 { eHazardType_InstantKill = 0, eHazardType_DamageOverTime = 1 };
enum eHazardShape : u32 { eHazardShape_Sphere = 0, eHazardShape_Cylinder = 1, eHazardShape_RectFrustrum = 2 };

// The area's shape: a sphere, a cylinder or a rectangular frustum, by type.
struct HazardShape {
  struct Rect {
    BE<float> Width;
    BE<float> Height;
  };
  struct Sphere {
    BE<float> Radius;
    BE<float> InitialRadius;
    BE<float> TimeToReachFinalRadius;
  };
  struct Cylinder {
    BE<float> Radius;
    BE<float> Height;
  };
  struct RectFrustrum {
    Rect NearShape;
    Rect FarShape;
    BE<float> Length;
  };

  BE<u32> type;  // eHazardShape
  union {
    Sphere _Sphere;
    Cylinder _Cylinder;
    RectFrustrum _RectFrustrum;
  } u;
};
static_assert(sizeof(HazardShape) == 24);

// What the hazard does: kill at once, or damage over time (the damage lists
// and timing are carried for the record's sake; the effect asset named by
// DamageOverTime is what is applied).
struct HazardKind {
  struct DamageOverTime {
    struct {
      Schema::Array<DamageStruct> Damages;
      BE<float> DamageFrequency;
    } WhenInsideHazard;
    Schema::Array<DamageStruct> Damages;
    BE<u32> Iterations;
    BE<float> Duration;
    u8 pad0[4];
    BE<u64> DamageOverTime;  // the damage-over-time effect asset
  };

  BE<u32> type;  // eHazardType
  u8 pad0[4];
  union {
    DamageOverTime _DamageOverTime;
  } u;
};
static_assert(sizeof(HazardKind) == 48 && offsetof(HazardKind, u) == 8 &&
              offsetof(HazardKind::DamageOverTime, Damages) == 12 &&
              offsetof(HazardKind::DamageOverTime, Iterations) == 20 &&
              offsetof(HazardKind::DamageOverTime, Duration) == 24 &&
              offsetof(HazardKind::DamageOverTime, DamageOverTime) == 32);

// A hazard's record (112 bytes, row 222).
struct HazardAsset {
  xBaseAsset base;
  BE<u64> VFX;  // the placed effect spawner copied for the hazard's look; 0 for none
  HazardShape Shape;
  HazardKind Type;
  u8 DamageOwner;
  u8 DamageTeammates;
  u8 pad0[2];
  BE<float> DamageOwnerAfterTime;  // seconds
  BE<float> Duration;              // seconds
  BE<float> MovementSpeedMultiplier;
};
static_assert(sizeof(HazardAsset) == 112 && offsetof(HazardAsset, VFX) == 16 && offsetof(HazardAsset, Shape) == 24 &&
              offsetof(HazardAsset, Shape.u) == 28 && offsetof(HazardAsset, Type) == 48 &&
              offsetof(HazardAsset, Type.u._DamageOverTime.WhenInsideHazard) == 56 &&
              offsetof(HazardAsset, Type.u._DamageOverTime.Damages) == 68 &&
              offsetof(HazardAsset, Type.u._DamageOverTime.Iterations) == 76 &&
              offsetof(HazardAsset, Type.u._DamageOverTime.Duration) == 80 &&
              offsetof(HazardAsset, Type.u._DamageOverTime.DamageOverTime) == 88 &&
              offsetof(HazardAsset, DamageOwner) == 96 && offsetof(HazardAsset, DamageTeammates) == 97 &&
              offsetof(HazardAsset, DamageOwnerAfterTime) == 100 && offsetof(HazardAsset, Duration) == 104 &&
              offsetof(HazardAsset, MovementSpeedMultiplier) == 108);

// A placed hazard's record (80 bytes, row 223).
struct HazardPlaced {
  xBaseAsset base;
  Math::Matrix43POD Transform;  // the hazard's matrix, its position in the last row
  BE<u64> HazardAsset;          // the hazard's record
  u8 pad0[8];

  static World::Entity* Create(World::EntityHandleBase* handle, void* asset);
};
static_assert(sizeof(HazardPlaced) == 80 && offsetof(HazardPlaced, Transform) == 16 &&
              offsetof(HazardPlaced, HazardAsset) == 64);

extern const Schema::Record kHazardAssetRecord;
extern const Schema::Record kHazardPlacedRecord;

}  // namespace Vuva

// One listed entity and the seconds it has spent inside.
struct DamagingEntity {
  xEnt* ent = nullptr;
  float totalTime = 0.0f;
  s32 ticksSeen = 0;     // the hazard's effect ticks on the entity already reported
  bool byShape = false;  // listed by the hazard's shape, and forgotten when it leaves
};

class zHazard : public World::xJQEntity {
 public:
  static constexpr int kMaxDamagingEntities = 16;

  // Free: no record, identity matrix.
  zHazard();
  // In use, from the record in the handle's blob (free when the blob is no
  // hazard record): no owner, no effect, nobody listed, then Setup().
  zHazard(World::EntityHandleBase* handle, const Math::Matrix43& mat, float maxLifeTime);
  // Gives its effect back and leaves its driver.
  ~zHazard() override;
  zHazard(const zHazard&) = delete;
  zHazard& operator=(const zHazard&) = delete;

  bool IsInUse() const { return asset != nullptr; }
  // The looping effect, when the record names a placed spawner of the scene
  // and the pool has one to lend.
  void Setup();
  void Update(float dt);
  // Frees the hazard (record, timer, matrix and owner cleared), then
  // ResetForPlaced().
  void Reset();
  // Base cleared from the record, nobody listed, the effect given back, the
  // drive link left; a placed hazard stays in use.
  void ResetForPlaced();
  void SetMat(const Math::Matrix43& m);
  // Lists ent as inside (from now, no time spent). Null for an entity
  // already listed, for none, or when 16 are listed: a 17th is not affected.
  DamagingEntity* AddDamagingEntity(xEnt* ent);
  int DamagingEntityCount() const { return damagingEntities.Size(); }
  // Whether the point lies in the hazard's shape, in the hazard's frame: a
  // sphere about its position (growing from InitialRadius to Radius over
  // TimeToReachFinalRadius of its life), an upright cylinder standing on its
  // position, or a rectangular frustum from its position along its at axis
  // (the near rectangle there, the far one Length on).
  bool Contains(const xVec3& point) const;
  // Lists the candidates inside the shape that are not listed yet and
  // forgets those it listed that are no longer inside (candidates or not);
  // entities listed by AddDamagingEntity stay until something takes them
  // out. The owner
  // is a candidate only when DamageOwner is set and DamageOwnerAfterTime
  // has passed.
  void RefreshDamagingEntities(xEnt* const* candidates, int count);

  xMat4x3* DriveGetCurMat(int) override { return &jqMat; }
  // Carried by the driver's move since the attachment (or since the last
  // move, for links that keep it).
  void DriveCauseMove(xMat4x3* driverMat, xMat4x3* relativeMat, xMat4x3* lastMat, xMat4x3* originalMat, bool rotate,
                      bool yawOnly, float yaw, int bone, float dt) override;

  const Vuva::HazardAsset* asset = nullptr;
  float lifeTimer = 0.0f;
  float maxLifeTime = 0.0f;  // 0 or below: unlimited
  xBase* owner = nullptr;    // the source of its damage; null: the hazard itself
  FX::zFXSpawn* hazardFX = nullptr;
  Util::StaticPoolList<DamagingEntity, kMaxDamagingEntities> damagingEntities;
  void* phantom = nullptr;  // no physics shape is made
  Math::Matrix43 mat;
  xMat4x3 jqMat;
  bool matDirty = false;

 private:
  void Kill();
  void ApplyDamageOverTime(float dt);
  // Players of the game and the scene's NPCs, then RefreshDamagingEntities.
  void ListEntitiesInside();
  void ReportTicks();
  void GiveBackEffect();
};

// The scene's 128 pooled hazards, in one block of the scene's watermark
// memory.
class zHazardMgr {
 public:
  static constexpr int kHazards = 128;

  // Scene initialisation: a new manager with all its hazards free (none when
  // the memory is short).
  static void Setup();
  // Scene exit: the manager is forgotten (its memory goes with the scene).
  static void SceneExit();

  zHazardMgr();
  zHazardMgr(const zHazardMgr&) = delete;
  zHazardMgr& operator=(const zHazardMgr&) = delete;

  // Every hazard in use, in array order.
  void Update(float dt);
  // Every hazard in use is reset and goes back to the pool.
  void Reset();
  // A free hazard built from the handle's record with the matrix, lifetime
  // (0 or below: unlimited) and owner; null when all 128 are lent or the
  // handle holds no hazard record.
  zHazard* TakeHazard(World::EntityHandleBase* handle, const Math::Matrix43& mat, float maxLifeTime, xBase* owner);
  // Resets a lent hazard and puts it back on the free list; anything else
  // is ignored.
  void ReturnHazard(zHazard* h);
  int UsedCount() const { return kHazards - freeCount; }

  zHazard hazard[kHazards];

 private:
  int IndexOf(const zHazard* h) const;

  // The free list: indices of the free hazards, the next one to lend last.
  u8 freeList[kHazards];
  int freeCount = 0;
  bool lent[kHazards] = {};
};

namespace zHazardNS {
extern zHazardMgr* hazardMgr;
}

// A placed hazard: one embedded hazard set up from the record it names,
// with unlimited lifetime, updated while the object is enabled.
class zHazardPlaced : public World::xJQEntity {
 public:
  zHazardPlaced(World::EntityHandleBase* handle, const Vuva::HazardPlaced* asset);

  // Scene set-up: the embedded hazard built from the named record (it stays
  // free when the record is missing).
  void Setup();
  // The embedded hazard's update, while it is in use and the object enabled.
  void Update(float dt);
  // The embedded hazard's list, effect and drive link cleared; it keeps
  // running.
  void Reset();

  const Vuva::HazardPlaced* asset = nullptr;
  zHazard hazard;
};
