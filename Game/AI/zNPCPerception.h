// NPC perception: up to 8 potential targets (the nearest players and generic
// NPCs the NPC may target), each tested for six perception kinds against
// the shapes of the NPC's perception asset (spheres, sound spheres,
// cylinders, view cones, the NPC's wall net) with memory and hysteresis,
// and a main target picked by threat.
//
//   zNPCPerception* p = npc->GetPerception();
//   if (p && p->AreTargetsPerceived(Vuva::eNPCPerception_TargetVisible, false)) ...
//   const xEnt* target = p->GetMainTarget();
//
// The list is refreshed every 0.5 s (at a random phase per NPC); each kind
// is re-tested lazily, only when asked and only until the first perceived
// kind of a target in a frame. Without a perception asset nothing is
// perceived and the list is never refreshed. Main thread only.
#pragma once

#include "Game/AI/zNPCEntity.h"
#include "Core/x/xVec3.h"
#include "Engine/Schema/Schema.h"

#include <cfloat>

class xEnt;
class xBase;
struct zWallNet;
class zNPCPerception;
struct zNPCPerceptionTarget;

namespace Vuva {

enum eNPCPerceptionType : u32 {
  eNPCPerception_TargetReachable = 0,
  eNPCPerception_TargetChargable = 1,
  eNPCPerception_TargetAttackable = 2,
  eNPCPerception_TargetVisible = 3,
  eNPCPerception_TargetShootable = 4,
  eNPCPerception_TargetEngageable = 5,
  // Admits every kind in the target queries.
  END_eNPCPerception_ENUM = 6,
};

enum ePerceptionShape : u8 {
  ePerceptionShape_Sphere = 0,
  ePerceptionShape_SoundSphere = 1,
  ePerceptionShape_Cylinder = 2,
  ePerceptionShape_AngularSphere = 3,
  ePerceptionShape_AngularCylinder = 4,
  ePerceptionShape_NPCWalls = 5,
};

struct PercShapeSphere {
  BE<float> Radius;
};
struct PercShapeSoundSphere {
  BE<float> Radius;
  BE<float> SoundSphereDetectionNoise;
};
struct PercShapeCylinder {
  BE<float> Radius;
  BE<float> HeightUp;
  BE<float> HeightDown;
};
struct PercShapeAngularSphere {
  u8 UseTargetBounds;
  u8 pad[3];
  BE<float> Radius;
  BE<float> Angle;  // degrees, the full cone
  BE<float> tanHAngle;
};
struct PercShapeAngularCylinder {
  u8 UseTargetBounds;
  u8 pad[3];
  BE<float> Radius;
  BE<float> HeightUp;
  BE<float> HeightDown;
  BE<float> Angle;  // degrees, the full cone
  BE<float> tanHAngle;
};
struct PercShapeNPCWalls {
  BE<float> HeightUp;
  BE<float> HeightDown;
};

// Node flag bits; the wall-net ones apply only to an NPC with a wall net.
constexpr u32 kPerceptionNodeLOS = 0x1;
constexpr u32 kPerceptionNodeInsideWallNet = 0x2;
constexpr u32 kPerceptionNodeDirectPath = 0x4;

// One shape (40 bytes).
struct PerceptionNode {
  u8 Shape;  // ePerceptionShape
  u8 pad[3];
  union {
    PercShapeSphere Sphere;
    PercShapeSoundSphere SoundSphere;
    PercShapeCylinder Cylinder;
    PercShapeAngularSphere AngularSphere;
    PercShapeAngularCylinder AngularCylinder;
    PercShapeNPCWalls NPCWalls;
  };
  BE<u32> flags;
  BE<u32> LOSCollisionLayer;
  BE<float> HysteresisRatio;
};
static_assert(sizeof(PerceptionNode) == 40 && offsetof(PerceptionNode, flags) == 28 &&
              offsetof(PerceptionNode, HysteresisRatio) == 36);

// One kind (16 bytes): how long a perceived target is remembered and the
// shapes that perceive it.
struct PerceptionType {
  u8 Type;  // eNPCPerceptionType
  u8 pad[3];
  BE<float> MemoryTime;  // seconds
  Schema::Array<PerceptionNode> PerceptionNodes;
};
static_assert(sizeof(PerceptionType) == 16);

// "NPC_Perception", named by the NPC's character asset.
struct NPCPerceptionAsset {
  Schema::Array<PerceptionType> PerceptionTypes;
};
static_assert(sizeof(NPCPerceptionAsset) == 8);

extern const Schema::Record kPerceptionNodeRecord;
extern const Schema::Record kPerceptionTypeRecord;
extern const Schema::Record kNPCPerceptionAssetRecord;

}  // namespace Vuva

// Sent from the NPC to the entity when it becomes perceived or is lost.
constexpr u32 kNPCPerceivedTargetEvent = 0xEE71365Eu;
constexpr u32 kNPCLostTargetEvent = 0x03EECE48u;

// Angles compared as tangents.
struct zNPCHelper {
  // v in the frame whose forward is dir.
  static void RotateWorldToLocal(xVec3& out, const xVec3& v, const xVec3& dir);
  // The squared tangent of the angle between dir and to - from; negative
  // behind.
  static float GetTanTheta2(const xVec3& from, const xVec3& dir, const xVec3& to);
  // The tangent of the horizontal angle; negative behind.
  static float GetTanThetaXZ(const xVec3& from, const xVec3& dir, const xVec3& to);
};

// Whether a target is in the NPC's line of sight, kept for 0.5 s.
struct zLOSCache {
  // The cached answer while the timer runs, unless forced; otherwise a new
  // test (every test passes).
  bool CheckLineOfSight(const zNPCBase* npc, const zNPCPerceptionTarget* target, u32 layer, bool force);
  float LOSTimer = -1.0f;
  bool isInLOS = false;
};

// One kind for one target.
struct zPerceptionType {
  // isPerceived after a lazy re-test; memory keeps it set for the
  // hysteresis ranges.
  bool IsPerceived();
  void Update();
  void Clear();

  const Vuva::PerceptionType* typeAsset = nullptr;
  zNPCPerceptionTarget* ownerTarget = nullptr;
  float perceivedTimer = FLT_MAX;
  bool isDirty = false;
  bool isPerceived = false;
};

// One target slot.
struct zNPCPerceptionTarget {
  // The point from which an entity's line of sight is tested.
  static void GetLOSCheckLocation(const xEnt* ent, xVec3& out);

  void PostUpdate(float dt);
  bool IsPerceived(Vuva::eNPCPerceptionType kind);
  bool CheckNodePerception(const Vuva::PerceptionNode& node, bool perceived);
  // The target's centre (its centre with useBounds, else its position).
  void GetTargetEntityCenter(xVec3& out, bool useBounds) const;
  void GetTargetRadii(float& rXZ, float& rY) const;
  bool IsInDirectPath(const zNPCBase* npc, const zWallNet* wallNet) const;
  // Sends the lost-target event when there was a target; empties the slot.
  void DisableTarget();

  xEnt* targetEnt = nullptr;
  float damageSum = 0.0f;
  zNPCPerception* ownerNpcPerc = nullptr;
  zPerceptionType types[Vuva::END_eNPCPerception_ENUM];
  zLOSCache losCache;
  bool perceivedAny = false;
};

// Candidates of a refresh, nearest first once full.
struct PotentialTargetList {
  static constexpr u32 kMax = 8;
  struct PotentialTarget {
    xEnt* ent;
    float distSqr;
  };
  void AddPotentialTarget(xEnt* ent, float distSqr);
  bool SetToNullIfContained(const xEnt* ent);

  u32 size = 0;
  PotentialTarget targets[kMax] = {};
};

class zNPCPerception : public zNPCComponent {
 public:
  static constexpr u32 kMaxTargets = 8;
  enum eStatus : u32 { Normal = 0, Never = 1, Always = 2 };

  zNPCPerception();

  // The asset named by the character asset's perception uid, or none.
  void SetAssetAuto(const Vuva::NPCAsset* npcAsset);
  void Attached(const zNPCStatus* status) override;
  void Detached(zNPCStatus* status) override;
  void Reset(const zNPCStatus*) override {}
  void AllAttached() override;
  void PostUpdate(float dt) override;
  bool SystemEvent(xBase* from, xBase* to, unsigned int event, Vuva::EventAny* params) override;

  void SetTarget(u32 index, const xEnt* ent);
  void RemoveTarget(u32 index);
  xEnt* GetTarget(u32 index) const { return index < kMaxTargets ? targets[index].targetEnt : nullptr; }

  void UpdateTargetList();
  void PickMainTarget();
  // The main target while it is a valid target, else none.
  const xEnt* GetMainTarget() const;
  // With a target: it, forced. Without: forcing ends and a target is picked.
  void SetMainTarget(const xEnt* ent);
  void ResetMainTarget();
  void SetTargetTeam(Teams_MIRB team) { forcedTargetTeam = team; }
  xBase* GetAttackSlotTarget() const { return attackSlotTarget; }

  bool AreTargetsPerceived(Vuva::eNPCPerceptionType kind, bool all) { return AreTargetsPerceived(targetBitMask, kind, all); }
  bool AreTargetsPerceived(u32 mask, Vuva::eNPCPerceptionType kind, bool all);
  int GetTargetIndexClosestMatching(Vuva::eNPCPerceptionType kind, bool perceived);
  xEnt* GetTargetClosest();
  const xEnt* GetClosestTarget() const { return const_cast<zNPCPerception*>(this)->GetTargetClosest(); }
  int GetTargetIndexBiggestThreatMatching(Vuva::eNPCPerceptionType kind, bool perceived);
  xEnt* GetTargetBiggestThreat();

  void IncrementTargetDamageSum(const xBase* ent, float amount);
  void ResetThreat();

  bool CanTarget(const xBase* ent) const;
  bool IsValidPerceptionTarget(const xEnt* ent) const;
  // False when the entity is not a target.
  bool CheckCachedLineOfSight(const xEnt* ent, bool* result, bool force);

  zWallNet* npcWallNet = nullptr;
  const Vuva::NPCPerceptionAsset* perceptionAsset = nullptr;
  zNPCPerceptionTarget targets[kMaxTargets];
  u32 targetBitMask = 0;
  float updateTimer = 0.0f;
  const xEnt* currentMainTarget = nullptr;
  bool forcedMainTarget = false;
  Teams_MIRB forcedTargetTeam = MIRB_TEAM_NONE;
  eStatus status = Normal;
  xBase* attackSlotTarget = nullptr;

 private:
  bool Matches(u32 index, Vuva::eNPCPerceptionType kind, bool perceived);
  // The slot's perception kinds from the asset (nothing without one); the
  // target and its damage sum stay.
  void SetupTarget(u32 index);
};
