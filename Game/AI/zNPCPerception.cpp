/*
 * Decides which players and NPCs an NPC notices and which of them is its main target. A timed
 * refresh gathers the eligible candidates, leaves those already held in their slots, fills free
 * slots from the rest and picks the main target by a threat score. In every update the held
 * targets age and are tested against the shapes in the perception asset, and an event goes out
 * when one becomes perceived or lost. Slots take their kinds of perception from the asset, so
 * nothing is tested until one is attached.
 */
#include "Game/AI/zNPCPerception.h"

#include "Core/x/xBase.h"
#include "Core/x/xEnt.h"
#include "Core/x/xEvent.h"
#include "Core/x/xModel.h"
#include "Core/x/xRand.h"
#include "Core/x/xString.h"
#include "Engine/Util/RTTID.h"
#include "Engine/Util/RTTIDTypes.h"
#include "Engine/World/Entity.h"
#include "Game/AI/zBTClient.h"
#include "Game/AI/zBlackboardKeys.h"
#include "Game/AI/zIWallNet.h"
#include "Game/AI/zNPCBase.h"
#include "Game/AI/zNPCCombat.h"
#include "Game/AI/zNPCGeneric.h"
#include "Game/World/zTeam.h"
#include "Game/AI/zWallNet.h"
#include "Game/App/zGlobals.h"
#include "Game/Player/zCombat.h"
#include "Game/Player/zNetCommonPlayer.h"
#include "Game/Player/zPlayerContainer.h"
#include "Game/Scene/zScene.h"
#include "Game/Scene/zRecordOfKind.h"

#include <algorithm>
#include <cmath>

namespace Vuva {

namespace {

constinit const Schema::Field kSphereFields[] = {SCHEMA_VALUE(PercShapeSphere, Radius)};
constinit const Schema::Field kSoundSphereFields[] = {
    SCHEMA_VALUE(PercShapeSoundSphere, Radius),
    SCHEMA_VALUE(PercShapeSoundSphere, SoundSphereDetectionNoise),
};
constinit const Schema::Field kCylinderFields[] = {
    SCHEMA_VALUE(PercShapeCylinder, Radius),
    SCHEMA_VALUE(PercShapeCylinder, HeightUp),
    SCHEMA_VALUE(PercShapeCylinder, HeightDown),
};
// tanHAngle is listed as data like the rest, but Attached overwrites it with a value derived from
// Angle before the cone tests use it.
constinit const Schema::Field kAngularSphereFields[] = {
    SCHEMA_VALUE(PercShapeAngularSphere, UseTargetBounds),
    SCHEMA_VALUE(PercShapeAngularSphere, Radius),
    SCHEMA_VALUE(PercShapeAngularSphere, Angle),
    SCHEMA_VALUE(PercShapeAngularSphere, tanHAngle),
};
constinit const Schema::Field kAngularCylinderFields[] = {
    SCHEMA_VALUE(PercShapeAngularCylinder, UseTargetBounds),
    SCHEMA_VALUE(PercShapeAngularCylinder, Radius),
    SCHEMA_VALUE(PercShapeAngularCylinder, HeightUp),
    SCHEMA_VALUE(PercShapeAngularCylinder, HeightDown),
    SCHEMA_VALUE(PercShapeAngularCylinder, Angle),
    SCHEMA_VALUE(PercShapeAngularCylinder, tanHAngle),
};
constinit const Schema::Field kNPCWallsFields[] = {
    SCHEMA_VALUE(PercShapeNPCWalls, HeightUp),
    SCHEMA_VALUE(PercShapeNPCWalls, HeightDown),
};
constinit const Schema::Record kSphereRecord = SCHEMA_RECORD(PercShapeSphere, "PercShapeSphere", kSphereFields, 4);
constinit const Schema::Record kSoundSphereRecord =
    SCHEMA_RECORD(PercShapeSoundSphere, "PercShapeSoundSphere", kSoundSphereFields, 4);
constinit const Schema::Record kCylinderRecord =
    SCHEMA_RECORD(PercShapeCylinder, "PercShapeCylinder", kCylinderFields, 4);
constinit const Schema::Record kAngularSphereRecord =
    SCHEMA_RECORD(PercShapeAngularSphere, "PercShapeAngularSphere", kAngularSphereFields, 4);
constinit const Schema::Record kAngularCylinderRecord =
    SCHEMA_RECORD(PercShapeAngularCylinder, "PercShapeAngularCylinder", kAngularCylinderFields, 4);
constinit const Schema::Record kNPCWallsRecord =
    SCHEMA_RECORD(PercShapeNPCWalls, "PercShapeNPCWalls", kNPCWallsFields, 4);

// The shape's parameters share one place; the writer fills the one its
// Shape names.
constinit const Schema::Field kPerceptionNodeFields[] = {
    SCHEMA_VALUE(PerceptionNode, Shape),
    SCHEMA_EMBED(PerceptionNode, Sphere, kSphereRecord),
    SCHEMA_EMBED(PerceptionNode, SoundSphere, kSoundSphereRecord),
    SCHEMA_EMBED(PerceptionNode, Cylinder, kCylinderRecord),
    SCHEMA_EMBED(PerceptionNode, AngularSphere, kAngularSphereRecord),
    SCHEMA_EMBED(PerceptionNode, AngularCylinder, kAngularCylinderRecord),
    SCHEMA_EMBED(PerceptionNode, NPCWalls, kNPCWallsRecord),
    SCHEMA_VALUE(PerceptionNode, flags),
    SCHEMA_VALUE(PerceptionNode, LOSCollisionLayer),
    SCHEMA_VALUE(PerceptionNode, HysteresisRatio),
};
constinit const Schema::Field kPerceptionTypeFields[] = {
    SCHEMA_VALUE(PerceptionType, Type),
    SCHEMA_VALUE(PerceptionType, MemoryTime),
    SCHEMA_ARRAY(PerceptionType, PerceptionNodes, Schema::Items(kPerceptionNodeRecord)),
};
constinit const Schema::Field kNPCPerceptionAssetFields[] = {
    SCHEMA_ARRAY(NPCPerceptionAsset, PerceptionTypes, Schema::Items(kPerceptionTypeRecord)),
};

}  // namespace

// The field tables above already refer to the node and type records, so these definitions have to
// stay outside the unnamed namespace to match their earlier declarations.
constinit const Schema::Record kPerceptionNodeRecord =
    SCHEMA_RECORD(PerceptionNode, "PerceptionNode", kPerceptionNodeFields, 4);
constinit const Schema::Record kPerceptionTypeRecord =
    SCHEMA_RECORD(PerceptionType, "PerceptionType", kPerceptionTypeFields, 4);
constinit const Schema::Record kNPCPerceptionAssetRecord =
    SCHEMA_RECORD(NPCPerceptionAsset, "NPC_Perception", kNPCPerceptionAssetFields, 4);
// Placed in packs through its own type row and read where it lies.
SCHEMA_REGISTER(kNPCPerceptionAssetRecord, Schema::kTypeTable | Schema::kWmlCase);

}  // namespace Vuva

namespace {

constexpr u32 kTypeNPCEntity = 72;
constexpr u32 kTypeNPCBase = 73;
constexpr u32 kPerceivedPlayerType = 111;
constexpr u32 kPerceivedPlatformType = 112;
constexpr u32 kTypeSimpleObject = 119;
constexpr u32 kTypeWallNet = 130;
constexpr u32 kThreatLOSLayer = 19;
constexpr float kListRefreshSeconds = 0.5f;
constexpr float kLOSCacheSeconds = 0.5f;
// "NPC Perception Never", "Normal", "Always" and "Switch WallNet".
const u32 kEventPerceptionNever = xStrHash("NPCPerceptionNever");
const u32 kEventPerceptionNormal = xStrHash("NPCPerceptionNormal");
const u32 kEventPerceptionAlways = xStrHash("NPCPerceptionAlways");
constexpr u32 kPerceptionSwitchWallNet = 0x6A4E593B;

zWallNet* AsWallNet(xBase* o) {
  return o && o->baseType == kTypeWallNet ? dynamic_cast<zWallNet*>(o) : nullptr;
}

const zNPCBase* AsNPC(const xBase* o) {
  return o && (o->baseType == kTypeNPCEntity || o->baseType == kTypeNPCBase) ? dynamic_cast<const zNPCBase*>(o)
                                                                               : nullptr;
}

// Falls back to the entity's position when GetCenterPos reports no centre, so callers get a usable
// point either way.
xVec3 CenterOf(const xEnt* ent) {
  Math::Vector c;
  if (const_cast<xEnt*>(ent)->GetCenterPos(c)) return xVec3{c.x, c.y, c.z};
  return ent->GetPosition();
}

float DistSqr(const xVec3& a, const xVec3& b) {
  const xVec3 d = b - a;
  return d.x * d.x + d.y * d.y + d.z * d.z;
}

// The tangents carry the side in their sign: a target straight behind has
// the tangent -0, which is behind too.
bool InFront(float t) { return !std::signbit(t); }

float DistSqrXZ(const xVec3& a, const xVec3& b) {
  const float dx = b.x - a.x, dz = b.z - a.z;
  return dx * dx + dz * dz;
}

}  // namespace

// --- zNPCHelper ----------------------------------------------------------------------------

void zNPCHelper::RotateWorldToLocal(xVec3& out, const xVec3& v, const xVec3& dir) {
  // Turns v about the vertical axis so that z becomes the distance along dir and x the distance to
  // the side. dir.y is not used, so the heading counts as level, and its XZ part should have unit
  // length: otherwise x and z are scaled but y is not. With dir (1, 0, 0), the vector (5, 2, 0)
  // becomes (0, 2, 5).
  out = xVec3{dir.z * v.x - dir.x * v.z, v.y, dir.x * v.x + dir.z * v.z};
}

namespace {

// Caps the reciprocal at the value reached at a depth of 1e-5, keeping the sign, so a target
// exactly to the side gives a huge finite tangent instead of a division by zero.
float InverseDepth(float z) {
  if (z >= 0.0f && z < 1e-5f) return 100000.0f;
  if (z < 0.0f && z > -1e-5f) return -100000.0f;
  return 1.0f / z;
}

}  // namespace

// Returns the square of the tangent between the heading and the target, negated for a target
// behind, which saves a square root; callers compare it with a squared limit. A local offset of
// (3, 0, 4) gives 0.75 squared, 0.5625, and (3, 0, -4) gives -0.5625.
float zNPCHelper::GetTanTheta2(const xVec3& from, const xVec3& dir, const xVec3& to) {
  xVec3 l;
  RotateWorldToLocal(l, to - from, dir);
  const float inv = InverseDepth(l.z);
  const float x = l.x * inv, y = l.y * inv;
  const float t = x * x + y * y;
  return l.z < 0.0f ? -t : t;
}

// Leaves height out and returns the tangent itself, not its square as GetTanTheta2 does, so limits
// must not be squared for it.
float zNPCHelper::GetTanThetaXZ(const xVec3& from, const xVec3& dir, const xVec3& to) {
  xVec3 l;
  RotateWorldToLocal(l, to - from, dir);
  const float t = std::fabs(l.x * InverseDepth(l.z));
  return l.z < 0.0f ? -t : t;
}

// --- Line of sight -------------------------------------------------------------------------

bool zLOSCache::CheckLineOfSight(const zNPCBase*, const zNPCPerceptionTarget*, u32, bool force) {
  if (!force && LOSTimer >= 0.0f) return isInLOS;
  LOSTimer = kLOSCacheSeconds;
  isInLOS = true;
  return true;
}

// --- One kind ------------------------------------------------------------------------------

void zPerceptionType::Clear() {
  typeAsset = nullptr;
  isDirty = false;
  isPerceived = false;
  // The largest float stays outside a finite memory time however much is added to it, so a kind
  // that has never passed starts without hysteresis.
  perceivedTimer = FLT_MAX;
}

// Works on demand: the target's PostUpdate marks the kind dirty, the first call after that runs
// the test and later calls return the stored result. The memory time doesn't keep the kind
// perceived by itself; it only sets the flag that Update hands to the node tests. With a
// MemoryTime of 2, a target that last passed 1.5 seconds ago is tested with hysteresis, one that
// passed 3 seconds ago without.
bool zPerceptionType::IsPerceived() {
  if (isDirty) {
    isPerceived = typeAsset && perceivedTimer < typeAsset->MemoryTime;
    Update();
  }
  return isPerceived;
}

// One passing node is enough and ends the search. isPerceived has to keep its incoming value until
// the loop is over, because the node tests read it to choose their bounds. When no node passes,
// perceivedTimer runs on from the last success.
void zPerceptionType::Update() {
  bool passed = false;
  if (typeAsset && ownerTarget) {
    const Vuva::PerceptionNode* nodes = typeAsset->PerceptionNodes.data.Get();
    const u32 n = nodes ? static_cast<u32>(typeAsset->PerceptionNodes.count) : 0;
    for (u32 i = 0; i < n && !passed; ++i) passed = ownerTarget->CheckNodePerception(nodes[i], isPerceived);
  }
  if (passed) perceivedTimer = 0.0f;
  isPerceived = passed;
  isDirty = false;
}

// --- One target ----------------------------------------------------------------------------

void zNPCPerceptionTarget::GetLOSCheckLocation(const xEnt* ent, xVec3& out) {
  out = xVec3{0, 0, 0};
  if (!ent) return;
  switch (ent->baseType) {
    case kTypeNPCEntity:
    case kPerceivedPlayerType: {
      const xVec3 pos = ent->GetPosition();
      out = CenterOf(ent);
      // Raises the point above the centre by 0.6 of the height between position and centre. With
      // the position at 10 and the centre at 11, the point lies at 11.6, which is 80 percent of
      // the body height if the position is at the feet.
      out.y = pos.y + 1.6f * (out.y - pos.y);
      return;
    }
    case kPerceivedPlatformType:
    case kTypeSimpleObject:
      out = CenterOf(ent);
      return;
    default:
      return;
  }
}

// For a player the two modes use different sources: the bound centre, or bone 0 of the model,
// which follows the animation. Types not handled here leave the world origin in out, so a caller
// can't tell them from a target standing there.
void zNPCPerceptionTarget::GetTargetEntityCenter(xVec3& out, bool useBounds) const {
  out = xVec3{0, 0, 0};
  if (!targetEnt) return;
  switch (targetEnt->baseType) {
    case kTypeNPCEntity:
    case kPerceivedPlatformType:
    case kTypeSimpleObject:
      out = useBounds ? CenterOf(targetEnt) : targetEnt->GetPosition();
      return;
    case kPerceivedPlayerType:
      if (useBounds) {
        out = CenterOf(targetEnt);
      } else if (targetEnt->jqModel.data) {
        xModelGetBoneLocationNoScale(&out, targetEnt->jqModel.data, 0);
      } else {
        out = targetEnt->GetPosition();
      }
      return;
    default:
      return;
  }
}

// Platforms and simple objects count as one unit wide whatever their real size. For unhandled
// types or a failed cast the radii stay zero, and the tests that use target bounds then treat the
// target as a point.
void zNPCPerceptionTarget::GetTargetRadii(float& rXZ, float& rY) const {
  rXZ = rY = 0.0f;
  if (!targetEnt) return;
  switch (targetEnt->baseType) {
    case kTypeNPCEntity:
      if (const auto* npc = dynamic_cast<const zNPCEntity*>(targetEnt)) {
        rXZ = npc->GetBoundRadiusXZ();
        rY = npc->GetBoundRadiusY();
      }
      return;
    case kPerceivedPlayerType:
      if (const auto* player = dynamic_cast<const zNetPlayer*>(targetEnt)) rXZ = rY = player->capRadius;
      return;
    case kPerceivedPlatformType:
    case kTypeSimpleObject:
      rXZ = rY = 1.0f;
      return;
    default:
      return;
  }
}

// Sweeps a circle of the NPC's own radius along the ground from its wall net position to the
// target and reports whether it meets no wall. An NPC without steering or a wall net position
// counts as having a direct path, as does a target at practically the same spot, where no
// direction could be formed.
bool zNPCPerceptionTarget::IsInDirectPath(const zNPCBase* npc, const zWallNet* wallNet) const {
  zNPCSteering* steering = npc ? npc->GetSteering() : nullptr;
  const zWallNetPositionXZ* at = steering ? steering->GetWallNetPosition() : nullptr;
  if (!at) return true;
  xVec3 target;
  GetTargetEntityCenter(target, false);
  xVec3 d = target - at->curPos;
  d.y = 0.0f;
  const float len = std::sqrt(d.x * d.x + d.z * d.z);
  if (len < 1e-5f) return true;
  const xVec3 dir = d * (1.0f / len);
  zWallNetCollis collis{};
  return !zIWallNet::IntersectsSweptCircle(wallNet, at, &dir, npc->GetBoundRadiusXZ(), len, collis, false);
}

// The shape is tested first and the conditions in the node's flags only once it has passed.
// Distances and angles run from the owner's bound centre to the target's centre taken without
// bounds, even where the shape asks for target bounds; the target's size then enters as an extra
// radius.
bool zNPCPerceptionTarget::CheckNodePerception(const Vuva::PerceptionNode& node, bool perceived) {
  if (!targetEnt || !xEntIsVisible(targetEnt)) return false;
  const zNPCBase* npc = ownerNpcPerc ? ownerNpcPerc->owner : nullptr;
  if (!npc) return false;
  // A target that counts as perceived is held to scaled limits, which stops it from flickering at
  // the edge when the ratio is above 1. With a radius of 10 and a ratio of 1.2 it is noticed at 10
  // and lost beyond 12. Heights and cone tangents are scaled in the same way.
  const float h = perceived ? static_cast<float>(node.HysteresisRatio) : 1.0f;
  xVec3 own, target;
  npc->GetBoundCenter(own);
  GetTargetEntityCenter(target, false);
  const float dy = target.y - own.y;
  const xVec3& heading = npc->GetMat()->at;
  // The band is measured from the owner's bound centre, not its feet. HeightUp 2, HeightDown 1, h
  // 1.2 and extra 0.5 admit height differences from -1.7 to 2.9; extra itself is not scaled.
  auto inBand = [&](float up, float down, float extra) {
    return dy >= -(down * h + extra) && dy <= up * h + extra;
  };
  bool pass = false;
  switch (node.Shape) {
    case Vuva::ePerceptionShape_Sphere: {
      const float r = node.Sphere.Radius * h;
      pass = DistSqr(own, target) <= r * r;
      break;
    }
    case Vuva::ePerceptionShape_SoundSphere: {
      const auto* player = targetEnt->baseType == kPerceivedPlayerType ? dynamic_cast<const zNetCommonPlayer*>(targetEnt)
                                                               : nullptr;
      // Only players make noise for this test, and one quieter than the threshold is rejected at
      // any distance; hysteresis scales the radius but not the noise threshold.
      if (!player || player->GetNoiseLevel() < node.SoundSphere.SoundSphereDetectionNoise) return false;
      const float r = node.SoundSphere.Radius * h;
      pass = DistSqr(own, target) <= r * r;
      break;
    }
    case Vuva::ePerceptionShape_Cylinder: {
      const auto& c = node.Cylinder;
      const float r = c.Radius * h;
      pass = inBand(c.HeightUp, c.HeightDown, 0.0f) && DistSqrXZ(own, target) <= r * r;
      break;
    }
    case Vuva::ePerceptionShape_AngularSphere: {
      const auto& c = node.AngularSphere;
      const float r = c.Radius * h, tanH = c.tanHAngle * h;
      const float d2 = DistSqr(own, target);
      const float t = zNPCHelper::GetTanTheta2(own, heading, target);
      if (!c.UseTargetBounds) {
        pass = d2 <= r * r && InFront(t) && t <= tanH * tanH;
      } else {
        float rXZ, rY;
        GetTargetRadii(rXZ, rY);
        const float tr = std::max(rXZ, rY);
        if (d2 > (r + tr) * (r + tr) || !InFront(t)) return false;
        const float dist = std::sqrt(d2);
        const float k = dist > 0.0f ? tr / dist : 0.0f;
        // Adds the angle covered by the target's radius to the half-angle, using the tangent rule
        // for a sum of angles, so that a body partly inside the cone counts. With tanH 0.5, radius
        // 1 and distance 5, k is 0.2 and the limit 0.7 / 0.9, about 0.78. The limit is squared
        // below because t is a squared tangent.
        const float lim = (tanH + k) / (1.0f - tanH * k);
        pass = t <= lim * lim;
      }
      break;
    }
    case Vuva::ePerceptionShape_AngularCylinder: {
      const auto& c = node.AngularCylinder;
      const float r = c.Radius * h, tanH = c.tanHAngle * h;
      const float d2 = DistSqrXZ(own, target);
      const float t = zNPCHelper::GetTanThetaXZ(own, heading, target);
      if (!c.UseTargetBounds) {
        pass = inBand(c.HeightUp, c.HeightDown, 0.0f) && d2 <= r * r && InFront(t) && t <= tanH;
      } else {
        float rXZ, rY;
        GetTargetRadii(rXZ, rY);
        // The target's vertical radius widens the height band and its horizontal one the reach, so
        // a body that only overlaps the cylinder's edge still gets to the angle test.
        if (!inBand(c.HeightUp, c.HeightDown, rY) || d2 > (r + rXZ) * (r + rXZ) || !InFront(t)) return false;
        const float dist = std::sqrt(d2);
        const float k = dist > 0.0f ? rXZ / dist : 0.0f;
        pass = t <= (tanH + k) / (1.0f - tanH * k);
      }
      break;
    }
    case Vuva::ePerceptionShape_NPCWalls: {
      // This shape gives its answer directly, so the node's flags are not consulted for it.
      // Without a wall net it can't pass, unlike the flag conditions below, which are skipped in
      // that case.
      const zWallNet* net = ownerNpcPerc->npcWallNet;
      return net && inBand(node.NPCWalls.HeightUp, node.NPCWalls.HeightDown, 0.0f) &&
             net->IsInsideWallNetXZ(target);
    }
    default:
      return false;
  }
  if (!pass) return false;
  const u32 flags = node.flags;
  const zWallNet* net = ownerNpcPerc->npcWallNet;
  // Both wall net conditions apply only to an NPC that has a net; for others the shape result
  // stands. The inside test comes before the sweep, so a target outside the net is rejected
  // without one.
  if (net && (flags & Vuva::kPerceptionNodeInsideWallNet) && !net->IsInsideWallNetXZ(target)) return false;
  if (net && (flags & Vuva::kPerceptionNodeDirectPath) && !IsInDirectPath(npc, net)) return false;
  if ((flags & Vuva::kPerceptionNodeLOS) && !losCache.CheckLineOfSight(npc, this, node.LOSCollisionLayer, false))
    return false;
  return true;
}

bool zNPCPerceptionTarget::IsPerceived(Vuva::eNPCPerceptionType kind) {
  // END_eNPCPerception_ENUM is accepted as a request for any kind, but larger values must be
  // turned away here because kind indexes types below.
  if (!targetEnt || kind > Vuva::END_eNPCPerception_ENUM) return false;
  if (kind == Vuva::END_eNPCPerception_ENUM) {
    // Every kind is admitted: perceived in any.
    for (u32 k = 0; k < Vuva::END_eNPCPerception_ENUM; ++k)
      if (types[k].typeAsset && types[k].IsPerceived()) return true;
    return false;
  }
  return types[kind].typeAsset && types[kind].IsPerceived();
}

// All kinds with an asset are aged and marked dirty, but testing stops at the first one perceived;
// the others are tested when somebody asks for them before the next update. The event is sent only
// when the combined result changes, so a target that moves from one kind to another sends none.
void zNPCPerceptionTarget::PostUpdate(float dt) {
  if (!targetEnt) return;
  losCache.LOSTimer -= dt;
  bool any = false;
  for (zPerceptionType& t : types) {
    if (!t.typeAsset) continue;
    t.perceivedTimer += dt;
    t.isDirty = true;
    if (!any) any = t.IsPerceived();
  }
  if (any != perceivedAny) {
    xBase* npc = ownerNpcPerc ? ownerNpcPerc->owner : nullptr;
    zEntEvent(npc, targetEnt, any ? kNPCPerceivedTargetEvent : kNPCLostTargetEvent);
    perceivedAny = any;
  }
}

void zNPCPerceptionTarget::DisableTarget() {
  // The lost event goes out for any held target, whether or not it was perceived at the time. It
  // has to be sent before targetEnt is cleared, since it names that entity.
  if (targetEnt) zEntEvent(ownerNpcPerc ? ownerNpcPerc->owner : nullptr, targetEnt, kNPCLostTargetEvent);
  targetEnt = nullptr;
  damageSum = 0.0f;
}

// --- Candidates ----------------------------------------------------------------------------

void PotentialTargetList::AddPotentialTarget(xEnt* ent, float distSqr) {
  // Entries stay in the order they were added until the list fills up, and only then are they
  // sorted by distance. A list that never fills is therefore not ordered by distance.
  if (size < kMax) {
    targets[size++] = {ent, distSqr};
    if (size == kMax)
      std::stable_sort(targets, targets + kMax,
                       [](const PotentialTarget& a, const PotentialTarget& b) { return a.distSqr < b.distSqr; });
    return;
  }
  // From here on the list is sorted and holds the nearest candidates. With distances 1, 4 and 9 in
  // a full list, a new 5 goes in before the 9, which drops out. A candidate as far as the last
  // entry finds no place, so earlier ones win ties.
  if (distSqr > targets[kMax - 1].distSqr) return;
  u32 at = 0;
  while (at < kMax && targets[at].distSqr <= distSqr) ++at;
  for (u32 i = kMax - 1; i > at; --i) targets[i] = targets[i - 1];
  if (at < kMax) targets[at] = {ent, distSqr};
}

bool PotentialTargetList::SetToNullIfContained(const xEnt* ent) {
  for (u32 i = 0; i < size; ++i)
    if (targets[i].ent == ent) {
      // The entry is blanked rather than removed, which leaves the order and size intact;
      // UpdateTargetList then skips it, so a target already held is not given a second slot.
      targets[i].ent = nullptr;
      return true;
    }
  return false;
}

// --- The component -------------------------------------------------------------------------

zNPCPerception::zNPCPerception() {
  // The links hold addresses inside this component, so they would have to be set again if it were
  // moved in memory. Without ownerTarget a kind can't pass its test.
  for (zNPCPerceptionTarget& t : targets) {
    t.ownerNpcPerc = this;
    for (zPerceptionType& k : t.types) k.ownerTarget = &t;
  }
}

void zNPCPerception::SetAssetAuto(const Vuva::NPCAsset* npcAsset) {
  const zCharacterAsset* chr = npcAsset ? zNPCAsset_GetCharacterAsset(npcAsset, false) : nullptr;
  const u64 uid = chr ? static_cast<u64>(chr->DefaultPerception) : 0;
  perceptionAsset = zRecordOfKind<Vuva::NPCPerceptionAsset>(uid, Util::RTTID_NPC_Perception);
}

void zNPCPerception::Attached(const zNPCStatus*) {
  // An asset chosen beforehand is kept; otherwise it is looked up through the NPC's character.
  if (!perceptionAsset && owner) SetAssetAuto(owner->GetNPCAsset());
  if (perceptionAsset) {
    // The cones' half-angle tangents go into the loaded asset.
    const Vuva::PerceptionType* kinds = perceptionAsset->PerceptionTypes.data.Get();
    const u32 nKinds = kinds ? static_cast<u32>(perceptionAsset->PerceptionTypes.count) : 0;
    for (u32 k = 0; k < nKinds; ++k) {
      auto* nodes = const_cast<Vuva::PerceptionNode*>(kinds[k].PerceptionNodes.data.Get());
      const u32 n = nodes ? static_cast<u32>(kinds[k].PerceptionNodes.count) : 0;
      for (u32 i = 0; i < n; ++i) {
        Vuva::PerceptionNode& node = nodes[i];
        // Angle is the full opening in degrees and the cone tests need the tangent of half of it:
        // 90 degrees gives tan 45, which is 1. Other NPCs may use the same asset, but the value
        // depends only on Angle, so writing it again changes nothing.
        if (node.Shape == Vuva::ePerceptionShape_AngularSphere)
          node.AngularSphere.tanHAngle = std::tan(0.5f * node.AngularSphere.Angle * 0.017453292f);
        else if (node.Shape == Vuva::ePerceptionShape_AngularCylinder)
          node.AngularCylinder.tanHAngle = std::tan(0.5f * node.AngularCylinder.Angle * 0.017453292f);
      }
    }
    // Targets set before the asset was known keep their place and damage.
    for (u32 i = 0; i < kMaxTargets; ++i)
      if (targets[i].targetEnt) SetupTarget(i);
  }
  ResetMainTarget();
  // A random first delay spreads the list refreshes of NPCs attached together over different
  // updates.
  updateTimer = 0.5f * xurand();
}

void zNPCPerception::AllAttached() {
  const Vuva::NPCAsset* a = owner ? owner->GetNPCAsset() : nullptr;
  const u64 uid = a ? static_cast<u64>(a->WallNet) : 0;
  // An id that leads to no object, or to one of another type, leaves the NPC without a wall net.
  npcWallNet = uid ? AsWallNet(zSceneFindObject(uid)) : nullptr;
}

void zNPCPerception::Detached(zNPCStatus*) {
  perceptionAsset = nullptr;
  // Each slot still in use sends its lost event here. The kinds keep their old asset pointers,
  // which are not read while the slot is empty and are cleared when SetTarget fills it again.
  for (zNPCPerceptionTarget& t : targets) t.DisableTarget();
}

void zNPCPerception::PostUpdate(float dt) {
  if (!perceptionAsset) return;
  // The list is refreshed before the targets are updated, so a newly found target is tested in the
  // same call. The refreshing call doesn't subtract dt: with steps of 0.125 seconds the timer
  // needs four calls to reach zero and the fifth refreshes, making the real interval 0.625
  // seconds.
  if (updateTimer <= 0.0f) {
    UpdateTargetList();
    updateTimer = kListRefreshSeconds;
  } else {
    updateTimer -= dt;
  }
  for (zNPCPerceptionTarget& t : targets) t.PostUpdate(dt);
}

bool zNPCPerception::SystemEvent(xBase*, xBase*, unsigned int event, Vuva::EventAny* params) {
  if (event == kPerceptionSwitchWallNet && params) {
    // An id that doesn't lead to a wall net leaves the present one in force. The status events
    // below affect only queries that go through AreTargetsPerceived; the perceived and lost events
    // of the targets don't depend on them.
    if (zWallNet* net = AsWallNet(zSceneFindObjectOrAsset(params->U64(0)))) npcWallNet = net;
  } else if (event == kEventPerceptionNever) {
    status = Never;
  } else if (event == kEventPerceptionNormal) {
    status = Normal;
  } else if (event == kEventPerceptionAlways) {
    status = Always;
  }
  return false;
}

void zNPCPerception::SetTarget(u32 index, const xEnt* ent) {
  if (index >= kMaxTargets) return;
  // The old occupant is removed first, with its lost event, damage and perception state, even when
  // the same entity is set again. Before an asset is known the slot holds just the entity, and
  // Attached fills in the kinds later.
  RemoveTarget(index);
  zNPCPerceptionTarget& t = targets[index];
  t.targetEnt = const_cast<xEnt*>(ent);
  t.damageSum = 0.0f;
  targetBitMask |= 1u << index;
  SetupTarget(index);
}

void zNPCPerception::SetupTarget(u32 index) {
  if (!perceptionAsset) return;
  zNPCPerceptionTarget& t = targets[index];
  t.ownerNpcPerc = this;
  const Vuva::PerceptionType* kinds = perceptionAsset->PerceptionTypes.data.Get();
  const u32 nKinds = kinds ? static_cast<u32>(perceptionAsset->PerceptionTypes.count) : 0;
  for (u32 k = 0; k < nKinds; ++k) {
    const u32 kind = kinds[k].Type;
    // If the asset lists a kind twice, the first entry is used. The range test comes first because
    // kind indexes the array.
    if (kind >= Vuva::END_eNPCPerception_ENUM || t.types[kind].typeAsset) continue;
    zPerceptionType& pt = t.types[kind];
    pt.typeAsset = &kinds[k];
    pt.isDirty = true;
    pt.isPerceived = false;
    pt.perceivedTimer = FLT_MAX;
  }
  // Starting from not perceived makes the first successful update send the perceived event.
  t.perceivedAny = false;
}

void zNPCPerception::RemoveTarget(u32 index) {
  if (index >= kMaxTargets) return;
  zNPCPerceptionTarget& t = targets[index];
  t.DisableTarget();
  targetBitMask &= ~(1u << index);
  for (zPerceptionType& k : t.types) k.Clear();
}

// Slots are cleared of targets that no longer qualify before new ones are placed, so the freed
// slots are available at once. A target that stays keeps its index, damage and timers, and masks
// that refer to it remain valid.
void zNPCPerception::UpdateTargetList() {
  if (!owner) return;
  PotentialTargetList list;
  const xVec3 at = owner->GetPosition();
  const int players = zPlayerCount();
  for (int i = 0; i < players; ++i) {
    xEnt* p = zPlayerAt(i);
    if (p && CanTarget(p)) list.AddPotentialTarget(p, DistSqr(at, p->GetPosition()));
  }
  if (zScene* scene = globals.sceneCur) {
    for (xBase* o = scene->baseInfo[Util::RTTID_NPCGeneric].entz.head; o; o = zSceneObjectList::Next(o)) {
      auto* npc = dynamic_cast<zNPCBase*>(o);
      if (npc && npc != owner && CanTarget(npc)) list.AddPotentialTarget(npc, DistSqr(at, npc->GetPosition()));
    }
  }
  for (u32 i = 0; i < kMaxTargets; ++i) {
    if (!targets[i].targetEnt) continue;
    // A target put in by SetTarget from elsewhere also goes here unless it is among the current
    // candidates, as does one crowded out of the list by nearer ones.
    if (!list.SetToNullIfContained(targets[i].targetEnt)) RemoveTarget(i);
  }
  u32 slot = 0;
  for (u32 e = 0; e < list.size; ++e) {
    if (!list.targets[e].ent) continue;
    while (slot < kMaxTargets && targets[slot].targetEnt) ++slot;
    if (slot == kMaxTargets) break;
    SetTarget(slot, list.targets[e].ent);
  }
  PickMainTarget();
}

// A forced team replaces the hostility test altogether. Stealth hides NPCs from an owner that
// doesn't detect it, but isn't asked about for players; types other than players and NPC entities
// are refused.
bool zNPCPerception::CanTarget(const xBase* ent) const {
  if (!ent) return false;
  if (forcedTargetTeam != MIRB_TEAM_NONE) {
    if (zTeamGetTeam(ent) != forcedTargetTeam) return false;
  } else if (!zTeamIsUnitBHostileToUnitA(owner, ent)) {
    return false;
  }
  if (ent->baseType == kPerceivedPlayerType) {
    const auto* player = dynamic_cast<const zNetPlayer*>(ent);
    return player && player->IsActive() && !player->IsDead();
  }
  if (ent->baseType == kTypeNPCEntity) {
    const zNPCBase* other = AsNPC(ent);
    if (!other || !other->IsActivated() || !other->alive) return false;
    return (owner && owner->GetDetectsStealth()) || !other->GetStealth();
  }
  return false;
}

// Looser than CanTarget, which fills the slots: a player only has to be active, with no check of
// team or death, and types that CanTarget refuses are accepted here. Such entities can thus still
// serve as a forced main target.
bool zNPCPerception::IsValidPerceptionTarget(const xEnt* ent) const {
  if (!ent) return false;
  switch (ent->baseType) {
    case kTypeNPCEntity: {
      const zNPCBase* other = AsNPC(ent);
      return other && other->IsActivated() && other->present && CanTarget(ent);
    }
    case kTypeNPCBase: {
      const zNPCBase* other = AsNPC(ent);
      return other && other->IsActivated() && other->present;
    }
    case kPerceivedPlayerType: {
      const auto* player = dynamic_cast<const zNetPlayer*>(ent);
      return player && player->IsActive();
    }
    case kPerceivedPlatformType:
    case kTypeSimpleObject:
      // Neither keeps a hit-point record in this game.
      return true;
    default:
      return false;
  }
}

void zNPCPerception::ResetMainTarget() {
  currentMainTarget = nullptr;
  forcedMainTarget = false;
}

void zNPCPerception::PickMainTarget() {
  if (forcedMainTarget) {
    if (!IsValidPerceptionTarget(currentMainTarget)) ResetMainTarget();
    // The flag is read again because ResetMainTarget has just cleared it for a target that became
    // invalid; in that case the choice falls through to the threat score.
    if (forcedMainTarget) return;
  }
  currentMainTarget = GetTargetBiggestThreat();
  if (!currentMainTarget || npcWallNet || !owner) return;
  const zNPCBase* other = AsNPC(currentMainTarget);
  const zWallNet* net = other ? other->GetWallNet() : nullptr;
  // Only the asset takes over the target's wall net here. npcWallNet stays null until AllAttached
  // looks the id up or an event switches the net.
  if (net && owner->GetNPCAsset()) owner->GetNPCAsset()->WallNet = net->id;
}

// Checks the target again at every call, because it can become invalid between two refreshes; the
// stored pointer itself is left alone.
const xEnt* zNPCPerception::GetMainTarget() const {
  return IsValidPerceptionTarget(currentMainTarget) ? currentMainTarget : nullptr;
}

void zNPCPerception::SetMainTarget(const xEnt* ent) {
  if (ent) {
    currentMainTarget = ent;
    forcedMainTarget = true;
  } else {
    ResetMainTarget();
    PickMainTarget();
  }
}

// The mask selects slots by bit, so 5 means slots 0 and 2. An empty mask returns the value of all:
// true when all are asked for, false when any is. With the status Always, a selected slot counts
// as perceived even when it is empty.
bool zNPCPerception::AreTargetsPerceived(u32 mask, Vuva::eNPCPerceptionType kind, bool all) {
  for (u32 i = 0; i < kMaxTargets; ++i) {
    if (!(mask & (1u << i))) continue;
    bool perceived = false;
    switch (status) {
      case Normal:
        perceived = targets[i].IsPerceived(kind);
        break;
      case Always:
        perceived = true;
        break;
      case Never:
        perceived = false;
        break;
    }
    if (all && !perceived) return false;
    if (!all && perceived) return true;
  }
  return all;
}

bool zNPCPerception::Matches(u32 index, Vuva::eNPCPerceptionType kind, bool perceived) {
  // Empty slots must be ruled out first, or they would match as not perceived, and as perceived
  // under the status Always.
  if (!targets[index].targetEnt) return false;
  return AreTargetsPerceived(1u << index, kind, false) == perceived;
}

int zNPCPerception::GetTargetIndexClosestMatching(Vuva::eNPCPerceptionType kind, bool perceived) {
  if (!owner) return -1;
  const xVec3 at = owner->GetPosition();
  int best = -1;
  float bestD2 = 0.0f;
  for (u32 i = 0; i < kMaxTargets; ++i) {
    if (!Matches(i, kind, perceived)) continue;
    const float d2 = DistSqr(at, targets[i].targetEnt->GetPosition());
    // Squared distances are enough for the comparison, and the strict test keeps the lower index
    // on a tie.
    if (best < 0 || d2 < bestD2) {
      best = static_cast<int>(i);
      bestD2 = d2;
    }
  }
  return best;
}

xEnt* zNPCPerception::GetTargetClosest() {
  const int i = GetTargetIndexClosestMatching(Vuva::END_eNPCPerception_ENUM, true);
  return i < 0 ? nullptr : targets[i].targetEnt;
}

// Scores the held targets and returns the index of the highest score, or -1 when none qualifies.
// Starting below zero lets a target with a score of exactly 0 be chosen. With a combat asset,
// targets beyond its range are left out however much damage they have done.
int zNPCPerception::GetTargetIndexBiggestThreatMatching(Vuva::eNPCPerceptionType kind, bool perceived) {
  if (!owner) return -1;
  float best = -1.0f;
  int index = -1;
  const Vuva::NPC_Combat* combatAsset = GetCombatAsset(owner);
  const zNPCCombat* combat = owner->GetCombat();
  const xVec3 at = owner->GetPosition();
  for (u32 i = 0; i < kMaxTargets; ++i) {
    zNPCPerceptionTarget& t = targets[i];
    if (!t.targetEnt || !IsValidPerceptionTarget(t.targetEnt) || !Matches(i, kind, perceived)) continue;
    const float d = std::sqrt(DistSqr(at, t.targetEnt->GetPosition()));
    if (combatAsset && d > combatAsset->MaxTargetRange) continue;
    const float proximity = 1.0f - std::min(d, 100.0f) / 100.0f;
    const float maxHP = combat ? combat->GetMaxHitPoints() : 0.0f;
    const float damage = combat && maxHP != 0.0f ? t.damageSum / maxHP : 0.0f;
    float rating = 1.0f;
    const u32 type = t.targetEnt->baseType;
    // Players and the remaining targets keep the full rating of 1. These NPCs start from 0 instead
    // and take their rating from the blackboard, so one without a behaviour tree client gains
    // nothing from this term.
    if (type == kTypeNPCBase || dynamic_cast<const zNPCGeneric*>(t.targetEnt)) {
      rating = 0.0f;
      const zNPCBase* other = AsNPC(t.targetEnt);
      if (const zBTClient* client = other ? other->GetBTClient() : nullptr)
        client->blackboard.Read<float>(NPC_VAR_THREAT_RATING, rating);
    }
    const float sight = t.losCache.CheckLineOfSight(owner, &t, kThreatLOSLayer, false) ? 1.0f : 0.0f;
    // The weights add up to 1. Damage equal to half the owner's hit points, distance 20, rating 1
    // and sight give 0.421 + 0.025 + 0.084 + 0.042, about 0.573. The last three terms reach at
    // most 0.158 together while the rating is no higher than 1, so damage above roughly 19 percent
    // of the hit points outweighs them.
    const float score =
        0.84210527f * damage + 0.031578947f * proximity + 0.084210530f * rating + 0.042105265f * sight;
    if (score > best) {
      best = score;
      index = static_cast<int>(i);
    }
  }
  return index;
}

xEnt* zNPCPerception::GetTargetBiggestThreat() {
  const int i = GetTargetIndexBiggestThreatMatching(Vuva::END_eNPCPerception_ENUM, true);
  return i < 0 ? nullptr : targets[i].targetEnt;
}

// Damage from an entity that holds no slot is not recorded, and a sum is lost when its target
// leaves the slot.
void zNPCPerception::IncrementTargetDamageSum(const xBase* ent, float amount) {
  for (zNPCPerceptionTarget& t : targets)
    if (t.targetEnt && t.targetEnt == ent) t.damageSum += amount;
}

void zNPCPerception::ResetThreat() {
  for (zNPCPerceptionTarget& t : targets) t.damageSum = 0.0f;
}

// The return value tells whether the entity holds a slot, not whether it is in sight. On false,
// result is left unwritten, so callers must check the return value before reading it.
bool zNPCPerception::CheckCachedLineOfSight(const xEnt* ent, bool* result, bool force) {
  for (zNPCPerceptionTarget& t : targets)
    if (t.targetEnt && t.targetEnt == ent) {
      if (result) *result = t.losCache.CheckLineOfSight(owner, &t, kThreatLOSLayer, force);
      return true;
    }
  return false;
}

// Records read where they lie by the NPCs whose character names them: their rows make no entity.
static const Util::RTTID_Registrar gNPCPerceptionInPlace(Util::RTTID_NPC_Perception, nullptr, &World::CreateNone);
