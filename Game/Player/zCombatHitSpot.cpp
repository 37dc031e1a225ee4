/*
 * Turns hit spot assets into shapes tied to an owner's bones and decides, from the playing
 * animation, when each one counts. A shape's Init copies the asset through InitCommon and settles
 * its bones once. Update then tests animation, time and profile, and only for an active spot calls
 * the shape's UpdateShape and queues the spot in a batch shared by all spots. World-space values
 * are therefore current only while active is set. The batches fill up until Phantom_Batch_Clear
 * empties them.
 */
#include "Game/Player/zCombatHitSpot.h"

#include "Core/x/xAnimPlay.h"
#include "Core/x/xAnimTable.h"
#include "Core/x/xBase.h"
#include "Core/x/xEnt.h"
#include "Core/x/xModel.h"
#include "Game/AI/zNPCBase.h"
#include "Game/Player/zNetPlayer.h"

#include <algorithm>
#include <cmath>

namespace Vuva {
namespace {
constinit const Schema::Field kHitSpotFields[] = {
    SCHEMA_VALUE(HitSpot, Animation),
    SCHEMA_VALUE(HitSpot, Profiles),
    SCHEMA_VALUE(HitSpot, BoneIndex),
    SCHEMA_VALUE(HitSpot, Radius),
    SCHEMA_VALUE(HitSpot, Capsule),
    SCHEMA_VALUE(HitSpot, Angle),
    SCHEMA_VALUE(HitSpot, StartTime),
    SCHEMA_VALUE(HitSpot, EndTime),
    SCHEMA_VALUE(HitSpot, DamageScale),
    SCHEMA_VALUE(HitSpot, bCriticalSpot),
    SCHEMA_VALUE(HitSpot, DamagedByTeamMembers),
};
}  // namespace
constinit const Schema::Record kHitSpotRecord = SCHEMA_RECORD(HitSpot, "HitSpot", kHitSpotFields, 4);
}  // namespace Vuva

// The unsigned cast lets one comparison reject negative types as well as those past the last known
// one; both give area 0.
u8 GetHitAreaFromHitSpotAsset(const Vuva::HitAreaUnion& area) {
  return static_cast<u32>(area.type) <= Vuva::HIT_AREA_MIRB_TREX ? area.area : 0;
}

zCombatHitSpot* zCombatHitSpot::phantomAddBatch[kAddBatchSize];
int zCombatHitSpot::phantomAddBatchTotal = 0;
zCombatHitSpot* zCombatHitSpot::phantomMoveBatch[kMoveBatchSize];
int zCombatHitSpot::phantomMoveBatchTotal = 0;

// Does not look for duplicates, so a spot updated twice without a clear in between is listed
// twice. Spots beyond the batch size are left out.
void zCombatHitSpot::Phantom_Batch_Add(zCombatHitSpot* spot) {
  if (phantomAddBatchTotal < kAddBatchSize) phantomAddBatch[phantomAddBatchTotal++] = spot;
}

// Spots never enter a physics world, so nothing moves phantoms; the batch
// keeps its size rather than run past its end.
void zCombatHitSpot::Phantom_Batch_Move(zCombatHitSpot* spot) {
  if (phantomMoveBatchTotal < kMoveBatchSize) phantomMoveBatch[phantomMoveBatchTotal++] = spot;
}

void zCombatHitSpot::Phantom_Batch_Clear() { phantomAddBatchTotal = phantomMoveBatchTotal = 0; }

// Animation 0 matches any animation, and profiles is a bit mask: 6 admits profiles 1 and 2. The
// check against 32 comes first because a wider shift is undefined. With a start of 0.2 and an end
// of 0.5, time 0.3 passes and 0.6 does not; a start of 0 ignores the end time altogether.
bool zCombatHitSpot::IsActive(u32 animationID, float time, u8 profile) const {
  if (animation != 0 && animation != animationID) return false;
  if (profile >= 32 || !(profiles & (1u << profile))) return false;
  if (time < startTime) return false;
  return startTime == 0.0f || time <= endTime;
}

void zCombatHitSpot::Update(u8 profile) {
  const World::xJQModel* model = owner ? owner->jqModel.data : nullptr;
  // Only the first animation single is consulted; blended ones have no say. An owner without a
  // model or a playing state makes the spot inactive.
  const xAnimSingle* single =
      model && model->Anim && model->Anim->Table && model->Anim->NumSingle > 0 ? &model->Anim->Single[0] : nullptr;
  if (!single || !single->State) {
    active = false;
    return;
  }
  active = IsActive(single->State->ID, single->Time, profile);
  if (!active) return;
  // The shape is placed before the spot is queued, so a queued spot has current positions. An
  // inactive spot skips this and keeps its old ones.
  UpdateShape();
  if (!inHavokWorld)
    Phantom_Batch_Add(this);
  else
    Phantom_Batch_Move(this);
}

// One factor stands for the whole model, so a scale of (1, 2, 1) gives 2. Owners of another base
// type, players among them, get 1.
float zCombatHitSpot::GetModelScale() const {
  if (!owner || owner->baseType != zNPCEntity::kRTTID || !owner->jqModel.data) return 1.0f;
  const xVec3& s = owner->jqModel.data->Scale;
  return std::max({s.x, s.y, s.z});
}

namespace {
xVec3 Vec(const BE<float> (&v)[3]) { return {v[0], v[1], v[2]}; }
// A zero vector is returned as zero, since dividing by its length would give NaN.
xVec3 UnitOrZero(const xVec3& v) {
  const float len = v.length();
  return len > 0.0f ? v * (1.0f / len) : xVec3{0, 0, 0};
}
}  // namespace

// Has to run before ResolveBone, which reads the owner set here.
void zCombatHitSpot::InitCommon(const Vuva::HitSpot* a, xEnt* o) {
  asset = a;
  owner = o;
  profiles = a->Profiles;
  animation = a->Animation;
  startTime = a->StartTime;
  endTime = a->EndTime;
  damageScale = a->DamageScale;
  bCritcalSpot = a->bCriticalSpot != 0;
  hitArea = GetHitAreaFromHitSpotAsset(a->HitAreaForGame);
  active = inHavokWorld = false;
  // The stored direction is the reverse of the asset's, at unit length.
  directionBone = UnitOrZero(Vec(a->Direction) * -1.0f);
  // Degrees become radians and are clamped, not wrapped: 60 gives a cosine of 0.5, while 270 is
  // held at half a turn and gives -1.
  const float angle = std::clamp(static_cast<float>(a->Angle) * 0.017453292f, -3.1415927f, 3.1415927f);
  cosAngle = std::cos(angle);
}

// Gives 0xFFFF when a named bone cannot be resolved, so a joint of that value is refused too.
// Names are looked up only on NPC owners, and the model must already be present at Init, as no
// later step repeats the lookup.
u16 zCombatHitSpot::ResolveBone(u16 index, const Vuva::BoneSpecifyTypeUnion& by) const {
  if (static_cast<u32>(by.type) != Vuva::eBoneSpecifyType_BoneName) return index;
  if (!owner || (owner->baseType != zNPCEntity::kRTTID && owner->baseType != zNPCBase::kRTTID) ||
      !owner->jqModel.data)
    return 0xFFFF;
  const int joint = owner->jqModel.data->mModelArt.GetJointNameAliasIndex(static_cast<u32>(by.nameHash));
  return joint >= 0 && joint < 0xFFFF ? static_cast<u16>(joint) : 0xFFFF;
}

xMat4x3 zCombatHitSpot::BoneMatrix(u16 bone) {
  xMat4x3 m{};
  xModelGetBoneMatScaled(&m, owner ? owner->jqModel.data : nullptr, bone);
  return m;
}

// Only the 3x3 part is applied, so the bone's position does not shift the direction. The matrix
// carries scale, so the length is brought back to 1.
void zCombatHitSpot::TurnDirection(const xMat4x3& m) {
  xVec3 d{};
  xMat3x3RMulVec(&d, &m, &directionBone);
  directionWorld = UnitOrZero(d);
}

namespace {
// The offset turns and scales with the bone: with scale 2, no rotation and the bone at (5, 0, 0),
// an offset of (0, 1, 0) lands at (5, 2, 0).
xVec3 Place(const xMat4x3& m, const xVec3& offset) {
  xVec3 v{};
  xMat3x3RMulVec(&v, &m, &offset);
  return m.pos + v;
}
}  // namespace

void zCombatHitSpotSphere::Init(const Vuva::HitSpot* a, xEnt* o, int) {
  InitCommon(a, o);
  // The old system keeps the shape in the asset's own fields and knows bones by index only;
  // otherwise the values come from the ShapeType record, where a bone may be named.
  if (static_cast<u32>(a->ShapeType.type) == Vuva::eShapeType_OldSystem) {
    sphereBoneIndex = a->BoneIndex;
    sphereBoneOffset = Vec(a->Offset);
    sphereRadius = a->Radius;
  } else {
    const Vuva::SphereStruct& s = a->ShapeType.Sphere;
    sphereBoneIndex = ResolveBone(s.BoneIndex, s.BoneSpecifyType);
    sphereBoneOffset = Vec(s.Offset);
    sphereRadius = s.Radius;
  }
}

void zCombatHitSpotSphere::UpdateShape() {
  const xMat4x3 m = BoneMatrix(sphereBoneIndex);
  spherePositionWorld = Place(m, sphereBoneOffset);
  TurnDirection(m);
}

// Builds a default sphere without an asset, so it cannot use InitCommon, which reads one. Profile
// mask 2 admits profile 1 alone, while animation 0 and start time 0 leave it active throughout any
// animation.
void zCombatHitSpotAutoSphere::Init(const Vuva::HitSpot*, xEnt* o, int) {
  asset = nullptr;
  owner = o;
  profiles = 2;
  animation = 0;
  startTime = endTime = 0.0f;
  damageScale = 1.0f;
  bCritcalSpot = false;
  hitArea = 0;
  active = inHavokWorld = false;
  directionBone = {0, 0, -1};
  // The cosine of half a turn is -1, the lowest there is, the same value an asset angle of 180
  // gives.
  cosAngle = std::cos(3.1415927f);
  sphereBoneIndex = 1;
  sphereBoneOffset = {0, 0, 0};
  sphereRadius = 1.0f;
  if (!o) return;
  if (o->baseType == zNPCEntity::kRTTID || o->baseType == zNPCBase::kRTTID) {
    if (auto* npc = dynamic_cast<zNPCEntity*>(o)) {
      const xVec3& e = npc->npcBound.extent;
      // The bound is divided by the model scale to give a radius in unscaled units: a largest
      // extent of 3 on a model of scale 2 gives 1.5.
      sphereRadius = std::max({e.x, e.y, e.z}) / GetModelScale();
    }
  } else if (o->baseType == kBaseTypePlayer) {
    if (auto* p = dynamic_cast<zNetPlayer*>(o)) sphereRadius = p->capRadius / GetModelScale();
  }
}

void zCombatHitSpotCapsule::Init(const Vuva::HitSpot* a, xEnt* o, int) {
  InitCommon(a, o);
  if (static_cast<u32>(a->ShapeType.type) == Vuva::eShapeType_OldSystem) {
    capsuleBoneIndex = a->BoneIndex;
    capsuleStartBone = Vec(a->Offset);
    capsuleEndBone = Vec(a->CapsuleVertex);
    capsuleRadius = a->Radius;
  } else {
    const Vuva::CapsuleStruct& c = a->ShapeType.Capsule;
    capsuleBoneIndex = ResolveBone(c.BoneIndex, c.BoneSpecifyType);
    capsuleStartBone = Vec(c.Start);
    capsuleEndBone = Vec(c.End);
    capsuleRadius = c.Radius;
  }
}

// Only the direction is brought to world space; both ends and the radius stay as read from the
// asset.
void zCombatHitSpotCapsule::UpdateShape() { TurnDirection(BoneMatrix(capsuleBoneIndex)); }

void zCombatHitSpotBox::Init(const Vuva::HitSpot* a, xEnt* o, int) {
  InitCommon(a, o);
  const Vuva::BoxStruct& b = a->ShapeType.Box;
  boxBoneIndex = ResolveBone(b.BoneIndex, b.BoneSpecifyType);
  boxBoneOffset = Vec(b.Offset);
  boxOBB.extents = Vec(b.Extents);
}

void zCombatHitSpotBox::UpdateShape() {
  const xMat4x3 m = BoneMatrix(boxBoneIndex);
  boxOBB.frame = m;
  // The frame takes the bone's axes first, then its position is replaced by the offset centre.
  // Place reads m, which still has the bone's own position.
  boxOBB.frame.pos = Place(m, boxBoneOffset);
  TurnDirection(m);
}

// The records arrive as pointers because the points are separate members of the asset. Without
// byName the stored index is used as it is and BoneSpecifyType is ignored.
void zCombatHitSpotPoints::ReadPoints(const Vuva::PointStruct* const* records, zCombatHitSpotPoint* points, int n,
                                      bool byName) {
  for (int i = 0; i < n; ++i) {
    const Vuva::PointStruct& r = *records[i];
    points[i] = {byName ? ResolveBone(r.BoneIndex, r.BoneSpecifyType) : static_cast<u16>(r.BoneIndex), Vec(r.Offset)};
  }
}

// Each point follows its own bone, so the shape can deform with the skeleton. The matrix outlives
// the loop on purpose: the direction turns with the bone of the last point.
void zCombatHitSpotPoints::PlacePoints(const zCombatHitSpotPoint* points, xVec3* world, int n) {
  xMat4x3 m{};
  for (int i = 0; i < n; ++i) {
    m = BoneMatrix(points[i].boneIndex);
    world[i] = Place(m, points[i].boneOffset);
  }
  TurnDirection(m);
}

void zCombatHitSpotTriangle::Init(const Vuva::HitSpot* a, xEnt* o, int) {
  InitCommon(a, o);
  const Vuva::TriangleStruct& t = a->ShapeType.Triangle;
  const Vuva::PointStruct* p[] = {&t.PointA, &t.PointB, &t.PointC};
  ReadPoints(p, trianglePoints, 3, true);
}

void zCombatHitSpotTriangle::UpdateShape() { PlacePoints(trianglePoints, trianglePositionWorld, 3); }

void zCombatHitSpotQuad::Init(const Vuva::HitSpot* a, xEnt* o, int) {
  InitCommon(a, o);
  const Vuva::QuadStruct& q = a->ShapeType.Quad;
  const Vuva::PointStruct* p[] = {&q.PointA, &q.PointB, &q.PointC, &q.PointD};
  ReadPoints(p, quadPoints, 4, true);
}

void zCombatHitSpotQuad::UpdateShape() { PlacePoints(quadPoints, quadPositionWorld, 4); }

// The quad is split along the diagonal from A to C: this half takes A, B, C and the other A, C, D,
// so together they cover it with the same winding.
void zCombatHitSpotQuadTriangle1::Init(const Vuva::HitSpot* a, xEnt* o, int) {
  InitCommon(a, o);
  const Vuva::QuadStruct& q = a->ShapeType.Quad;
  const Vuva::PointStruct* p[] = {&q.PointA, &q.PointB, &q.PointC};
  ReadPoints(p, trianglePoints, 3, false);
}

void zCombatHitSpotQuadTriangle2::Init(const Vuva::HitSpot* a, xEnt* o, int) {
  InitCommon(a, o);
  const Vuva::QuadStruct& q = a->ShapeType.Quad;
  const Vuva::PointStruct* p[] = {&q.PointA, &q.PointC, &q.PointD};
  ReadPoints(p, trianglePoints, 3, false);
}
