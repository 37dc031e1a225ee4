// Hit spots: bone-attached shapes of a character that can take a hit. A
// spot says when it is open (animation, hit profile, time window), how much
// of a hit it passes on (damage scale, critical or not), its hit area and
// the cone of directions it can be struck from. The character's zCombat
// updates its spots every combat step, which keeps their world shapes
// current. NPCs get one automatic sphere from their bound.
//
//   zCombatHitSpotSphere spot;
//   spot.Init(&hitSpotRecord, npc, 0);
//   spot.Update(1);                          // open? then the shape follows its bone
//   if (spot.IsActive(stateID, time, 1)) ...
//
// The shapes are kept for consumers (hit tests against attack spheres,
// physics phantoms) that nothing has yet: no spot enters a physics world.
// Main thread only.
#pragma once

#include "Core/x/xMath3.h"
#include "Core/x/xVec3.h"
#include "Engine/Schema/Schema.h"
#include "Game/Player/zCombat.h"
#include "Platform/BigEndian.h"

class xEnt;

namespace Vuva {

enum eShapeType : u32 {
  eShapeType_OldSystem = 0,
  eShapeType_Sphere = 1,
  eShapeType_Capsule = 2,
  eShapeType_Box = 3,
  eShapeType_Triangle = 4,
  eShapeType_Quad = 5,
};
enum eBoneSpecifyType : u32 { eBoneSpecifyType_BoneIndex = 0, eBoneSpecifyType_BoneName = 1 };

struct BoneSpecifyTypeUnion {
  BE<u32> type;
  BE<u32> nameHash;
};
struct PointStruct {
  BE<u16> BoneIndex;
  u8 pad[2];
  BoneSpecifyTypeUnion BoneSpecifyType;
  BE<float> Offset[3];
};
static_assert(sizeof(PointStruct) == 24);
struct SphereStruct {
  BE<u16> BoneIndex;
  u8 pad[2];
  BoneSpecifyTypeUnion BoneSpecifyType;
  BE<float> Offset[3];
  BE<float> Radius;
};
struct CapsuleStruct {
  BE<u16> BoneIndex;
  u8 pad[2];
  BoneSpecifyTypeUnion BoneSpecifyType;
  BE<float> Start[3];
  BE<float> End[3];
  BE<float> Radius;
};
struct BoxStruct {
  BE<u16> BoneIndex;
  u8 pad[2];
  BoneSpecifyTypeUnion BoneSpecifyType;
  BE<float> Offset[3];
  BE<float> Extents[3];
};
struct TriangleStruct {
  PointStruct PointA, PointB, PointC;
};
struct QuadStruct {
  PointStruct PointA, PointB, PointC, PointD;
};
static_assert(offsetof(SphereStruct, Radius) == 24 && offsetof(CapsuleStruct, Radius) == 36 &&
              offsetof(BoxStruct, Extents) == 24 && sizeof(QuadStruct) == 96);

struct ShapeUnion {
  BE<u32> type;
  union {
    SphereStruct Sphere;
    CapsuleStruct Capsule;
    BoxStruct Box;
    TriangleStruct Triangle;
    QuadStruct Quad;
  };
};
static_assert(sizeof(ShapeUnion) == 100);

// A hit spot of a combat record (184 bytes).
struct HitSpot {
  BE<u32> Animation;  // 0: any
  BE<u32> Profiles;   // bit set of the profiles in which it is open
  BE<u16> BoneIndex;
  u8 pad0[2];
  BE<float> Offset[3];
  BE<float> Direction[3];
  BE<float> Radius;
  u8 Capsule;
  u8 pad1[3];
  BE<float> CapsuleVertex[3];
  BE<float> Angle;  // degrees: half-angle of the accepted directions
  BE<float> StartTime;
  BE<float> EndTime;
  BE<float> DamageScale;
  u8 bCriticalSpot;
  u8 DamagedByTeamMembers;
  u8 pad2[2];
  ShapeUnion ShapeType;
  HitAreaUnion HitAreaForGame;
};
static_assert(sizeof(HitSpot) == 184 && offsetof(HitSpot, Angle) == 56 && offsetof(HitSpot, ShapeType) == 76 &&
              offsetof(HitSpot, HitAreaForGame) == 176);

extern const Schema::Record kHitSpotRecord;

}  // namespace Vuva

// The area byte of a hit-area choice: kinds 0-5 give it, any other 0.
u8 GetHitAreaFromHitSpotAsset(const Vuva::HitAreaUnion& area);

struct zCombatHitSpot {
  static constexpr int kAddBatchSize = 64;
  static constexpr int kMoveBatchSize = 512;

  virtual ~zCombatHitSpot() = default;
  virtual void Init(const Vuva::HitSpot* asset, xEnt* owner, int) = 0;
  virtual void UpdateShape() = 0;

  // The combat step's update: open or closed by the owner's animation and
  // the profile; an open spot's shape follows its bones.
  void Update(u8 profile);
  bool IsActive(u32 animationID, float time, u8 profile) const;
  u8 GetHitArea() const { return hitArea; }
  void SetDamageScale(float scale) { damageScale = scale; }
  // The largest axis of an NPC owner's model scale; 1 for anything else.
  float GetModelScale() const;

  static void Phantom_Batch_Add(zCombatHitSpot* spot);
  static void Phantom_Batch_Move(zCombatHitSpot* spot);
  static void Phantom_Batch_Clear();
  static zCombatHitSpot* phantomAddBatch[kAddBatchSize];
  static int phantomAddBatchTotal;
  static zCombatHitSpot* phantomMoveBatch[kMoveBatchSize];
  static int phantomMoveBatchTotal;

  const Vuva::HitSpot* asset = nullptr;
  u32 profiles = 0;
  u32 animation = 0;
  float startTime = 0.0f;
  float endTime = 0.0f;
  float damageScale = 1.0f;
  bool bCritcalSpot = false;
  xEnt* owner = nullptr;
  u8 hitArea = 0;
  void* havokPhantom = nullptr;
  xVec3 directionBone{0, 0, 0};
  float cosAngle = 0.0f;
  xVec3 directionWorld{0, 0, 0};
  bool active = false;
  bool inHavokWorld = false;

 protected:
  // The fields every asset-driven shape takes from its record.
  void InitCommon(const Vuva::HitSpot* asset, xEnt* owner);
  // The bone of a shape or point: by name on an NPC owner, else its index.
  u16 ResolveBone(u16 index, const Vuva::BoneSpecifyTypeUnion& by) const;
  // The bone's scaled matrix; directionWorld turned by it.
  xMat4x3 BoneMatrix(u16 bone);
  void TurnDirection(const xMat4x3& m);
};

struct zCombatHitSpotPoint {
  u16 boneIndex = 0;
  xVec3 boneOffset{0, 0, 0};
};

struct zCombatHitSpotSphere : zCombatHitSpot {
  void Init(const Vuva::HitSpot* asset, xEnt* owner, int) override;
  void UpdateShape() override;
  u16 sphereBoneIndex = 0;
  xVec3 sphereBoneOffset{0, 0, 0};
  float sphereRadius = 0.0f;
  xVec3 spherePositionWorld{0, 0, 0};
};

// The sphere every NPC gets: open in profile 1, all directions, sized from
// the owner.
struct zCombatHitSpotAutoSphere : zCombatHitSpotSphere {
  void Init(const Vuva::HitSpot* asset, xEnt* owner, int) override;
};

struct zCombatHitSpotCapsule : zCombatHitSpot {
  void Init(const Vuva::HitSpot* asset, xEnt* owner, int) override;
  void UpdateShape() override;
  u16 capsuleBoneIndex = 0;
  xVec3 capsuleStartBone{0, 0, 0};
  xVec3 capsuleEndBone{0, 0, 0};
  float capsuleRadius = 0.0f;
  xVec3 capsuleStartWorld{0, 0, 0};
  xVec3 capsuleEndWorld{0, 0, 0};
};

struct xOBB {
  xMat4x3 frame{};
  xVec3 extents{0, 0, 0};
};

struct zCombatHitSpotBox : zCombatHitSpot {
  void Init(const Vuva::HitSpot* asset, xEnt* owner, int) override;
  void UpdateShape() override;
  u16 boxBoneIndex = 0;
  xVec3 boxBoneOffset{0, 0, 0};
  xOBB boxOBB;
};

// The shapes made of points, each on its own bone.
struct zCombatHitSpotPoints : zCombatHitSpot {
 protected:
  // The points from the records, each bone by name or index (byName), or
  // by index alone.
  void ReadPoints(const Vuva::PointStruct* const* records, zCombatHitSpotPoint* points, int n, bool byName);
  // Each point placed by its bone; directionWorld by the last point's bone.
  void PlacePoints(const zCombatHitSpotPoint* points, xVec3* world, int n);
};

struct zCombatHitSpotTriangle : zCombatHitSpotPoints {
  void Init(const Vuva::HitSpot* asset, xEnt* owner, int) override;
  void UpdateShape() override;
  zCombatHitSpotPoint trianglePoints[3];
  xVec3 trianglePositionWorld[3] = {};
};

struct zCombatHitSpotQuad : zCombatHitSpotPoints {
  void Init(const Vuva::HitSpot* asset, xEnt* owner, int) override;
  void UpdateShape() override;
  zCombatHitSpotPoint quadPoints[4];
  xVec3 quadPositionWorld[4] = {};
  void* havokPhantom2 = nullptr;
};

// The two halves of a quad: points A, B, C and A, C, D.
struct zCombatHitSpotQuadTriangle1 : zCombatHitSpotTriangle {
  void Init(const Vuva::HitSpot* asset, xEnt* owner, int) override;
};
struct zCombatHitSpotQuadTriangle2 : zCombatHitSpotTriangle {
  void Init(const Vuva::HitSpot* asset, xEnt* owner, int) override;
};
