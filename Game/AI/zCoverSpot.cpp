/*
 * Builds a cover spot from its loaded record and rates it for an NPC. Init places the spot and
 * works out four world-space check points once; Setup later finds the wall net that GetValue needs
 * for NPCs with a wall net group. GetValue runs its rejections between the scoring steps and
 * returns kRejected at the first that fails, otherwise a sum of bonuses and penalties. The
 * exposure tests share one idea: the target is behind the cover when its direction, seen from
 * above, points against the spot's forward axis.
 */
#include "Game/AI/zCoverSpot.h"

#include "Core/x/xMath.h"
#include "Engine/Util/RTTID.h"
#include "Game/AI/LosCache.h"
#include "Game/AI/zBTClient.h"
#include "Game/AI/zBlackboardKeys.h"
#include "Game/AI/zIWallNet.h"
#include "Game/AI/zNPCGeneric.h"

#include <cmath>

namespace Vuva {

namespace {

constinit const Schema::Field kCoverSpotFields[] = {
    SCHEMA_EMBED(zCoverSpotAsset, base, kxBaseAssetRecord),
    SCHEMA_VALUE(zCoverSpotAsset, location),
    SCHEMA_VALUE(zCoverSpotAsset, direction),
    SCHEMA_VALUE(zCoverSpotAsset, AllowableCoverActions),
    SCHEMA_VALUE(zCoverSpotAsset, StayHere),
    SCHEMA_VALUE(zCoverSpotAsset, Weight),
    SCHEMA_EMBED(zCoverSpotAsset, EventLinksNew, kLinkAssetRecord),
};

}  // namespace

constinit const Schema::Record kCoverSpotRecord = SCHEMA_RECORD(zCoverSpotAsset, "CoverSpot", kCoverSpotFields, 8);
SCHEMA_REGISTER(kCoverSpotRecord, Schema::kTypeTable | Schema::kWmlCase);

World::Entity* zCoverSpotAsset::Create(World::EntityHandleBase* handle, void* asset) {
  return World::CreateObject<zCoverSpot, zCoverSpotAsset>(handle, asset);
}

static const Util::RTTID_Registrar gCoverSpotRegistrar(Util::RTTID_CoverSpot, nullptr, &zCoverSpotAsset::Create);

}  // namespace Vuva

namespace {

// cos(pi/2) in single precision: just below 0.
const float kBehindThreshold = std::cos(1.5707964f);

// Ignores height, so a target above or below the spot is judged by its ground direction alone.
float DotXZ(const xVec3& a, const xVec3& b) { return a.x * b.x + a.z * b.z; }
float Dist2(const xVec3& a, const xVec3& b) {
  const xVec3 d = a - b;
  return d.dot(d);
}

// Null for no NPC, no perception or no target; callers treat all three as having no target.
const xEnt* TargetOf(const zNPCGeneric* npc) {
  const zNPCPerception* p = npc ? npc->GetPerception() : nullptr;
  return p ? p->GetMainTarget() : nullptr;
}

// The NPC's ideal attack range: its behaviour's tunable, else the middle of
// its cover distance band.
float IdealAttackRange(const zNPCGeneric* npc) {
  // The middle of the band is set first because Read leaves its output alone when the variable is
  // missing or not a float. A band of 10 to 20 gives 15.
  float ideal = 0.5f * (npc->coverSettings.MinCoverDistance + npc->coverSettings.MaxCoverDistance);
  zBTClient* client = npc->npcLogic ? npc->npcLogic->GetClient() : nullptr;
  if (client) client->blackboard.Read<float>(TUNABLE_IDEAL_ATTACK_RANGE, ideal);
  return ideal;
}

}  // namespace

const xVec3 zCoverSpot::coverLOSCheckOffset{0.0f, 0.5f, 0.0f};
// Indexed by eCoverAction: pop up looks from higher over the spot, the two steps from 2 units to
// either side along its local x axis.
const xVec3 zCoverSpot::coverActionLOSCheckOffset[3] = {{0.0f, 1.2f, 0.0f}, {2.0f, 0.5f, 0.0f}, {-2.0f, 0.5f, 0.0f}};

zCoverSpot::zCoverSpot(World::EntityHandleBase* handle, const Vuva::zCoverSpotAsset* a) : xJQEntity(handle) {
  if (a) Init(a);
}

void zCoverSpot::Init(const Vuva::zCoverSpotAsset* a) {
  xBaseInit(this, &a->base);
  // The record is kept by pointer, and so are its links, so it must outlive the spot.
  asset = a;
  linkArray = &a->EventLinksNew;
  xMat4x3Identity(&transform);
  xMat3x3Euler(&transform, a->direction[0], a->direction[1], a->direction[2]);
  transform.pos = xVec3{a->location[0], a->location[1], a->location[2]};
  // The check points are taken from the finished transform and not refreshed later; code that
  // moves the spot must compute them again.
  xMat4x3ToWorld(&coverLOSCheckLocation, &transform, &coverLOSCheckOffset);
  for (int i = 0; i < 3; ++i) xMat4x3ToWorld(&coverActionLOSCheckLocation[i], &transform, &coverActionLOSCheckOffset[i]);
  eventFunc = EventCB;
}

void zCoverSpot::Setup() {
  wallnet = zIWallNet::FindWallNet(transform.pos, eWallNetUserType_NPC, nullptr, nullptr, false);
}

void zCoverSpot::Reset() { xBaseReset(this, &asset->base); }

void zCoverSpot::EventCB(xBase*, xBase* to, u32 event, Vuva::EventAny*) {
  auto* spot = static_cast<zCoverSpot*>(to);
  switch (event) {
    case eEvent_Reset:
    case eEvent_DebugReset:
      spot->Reset();
      break;
    case eEvent_Disable:
      // Disabled before the holder is told, so from here on GetValue rejects this spot.
      xBaseDisable(spot);
      if (spot->npcAtThisSpot) spot->npcAtThisSpot->UpdateCover(15.0f, false);
      break;
    default:
      break;
  }
}

void zCoverSpot::GetCoverActionLocation(Vuva::eCoverAction action, xVec3* out) const {
  if (action > Vuva::eCoverAction_StepRight) return;
  *out = coverActionLOSCheckLocation[action];
  out->y -= coverActionLOSCheckOffset[action].y;
}

bool zCoverSpot::CoverActionHasLineOfSightToTarget(zNPCGeneric* npc, Vuva::eCoverAction action, bool checkLOS) const {
  if (!npc || action > Vuva::eCoverAction_StepRight) return false;
  const u32 bit = 1u << action;
  const Vuva::NPCTemplate* t = npc->GetNPCTemplateAsset();
  const u32 npcActions = t ? static_cast<u32>(t->CoverActions) : 0;
  // Both the spot and the NPC's template must allow the action. The template's mask is used here,
  // while GetValue uses the one in coverSettings.
  if (!(asset->AllowableCoverActions & bit) || !(npcActions & bit)) return false;
  if (!checkLOS) return true;
  return LosCache::CheckCachedLineOfSight(TargetOf(npc), &coverActionLOSCheckLocation[action]);
}

bool zCoverSpot::IsCompromised(zNPCGeneric* npc) const {
  const xEnt* target = TargetOf(npc);
  if (!target) return false;
  xVec3 d = target->GetPosition() - transform.pos;
  d.NormalizeSafe();
  const bool exposed = DotXZ(d, transform.at) < kBehindThreshold;
  // An NPC that does not hold the spot judges it by angle alone. The holder gives it up only when
  // the target also has a clear line to it.
  if (npc != npcAtThisSpot) return exposed;
  return exposed && LosCache::CheckCachedLineOfSight(target, &coverLOSCheckLocation);
}

bool zCoverSpot::IsSemiCompromised(zNPCGeneric* npc) const {
  if (!npc) npc = npcAtThisSpot;
  const xEnt* target = TargetOf(npc);
  return target && LosCache::CheckCachedLineOfSight(target, &coverLOSCheckLocation);
}

bool zCoverSpot::IsFlankedAround(zNPCGeneric* npc) const {
  if (!npc) npc = npcAtThisSpot;
  const xEnt* target = TargetOf(npc);
  return target && DotXZ(target->GetPosition() - transform.pos, transform.at) < 0.0f;
}

float zCoverSpot::GetValue(zNPCGeneric* npc, bool ignoreTarget) const {
  if (!npc || !xBaseIsEnabled(this)) return kRejected;
  // A holder told to stay skips the distance, wall net and scoring steps: it gets 0, or kRejected
  // once compromised.
  if (npcAtThisSpot == npc && asset->StayHere) return IsCompromised(npc) ? kRejected : 0.0f;
  if (npcAtThisSpot && npcAtThisSpot != npc) return kRejected;
  const CoverSettings& cs = npc->coverSettings;
  const u32 allowed = asset->AllowableCoverActions;
  // A mask of 0 means the NPC asks for no particular action, so any spot passes.
  if (cs.CoverActions != 0 && (cs.CoverActions & allowed) == 0) return kRejected;
  const xVec3& spot = transform.pos;
  const xVec3 npcPos = npc->GetPosition();
  const float spotDist2 = Dist2(npcPos, spot);
  if (spotDist2 > cs.MaxDistanceFromNpcToCoverSpot * cs.MaxDistanceFromNpcToCoverSpot) return kRejected;

  float score = 0.0f;
  const xEnt* target = ignoreTarget ? nullptr : TargetOf(npc);
  float targetDist = 0.0f;
  if (target) {
    const xVec3 targetPos = target->GetPosition();
    targetDist = std::sqrt(Dist2(targetPos, spot));
    if (targetDist < cs.MinCoverDistance || targetDist > cs.MaxCoverDistance) return kRejected;
    // Only a spot farther away than the target can lie beyond it. With the NPC at 0, the target at
    // 10 and the spot at 15 on one line, the dot product is -5 and the spot is rejected, so the
    // NPC does not run past its target.
    if (spotDist2 > Dist2(npcPos, targetPos)) {
      xVec3 toTarget = targetPos - npcPos;
      toTarget.NormalizeSafe();
      if (DotXZ(targetPos - spot, toTarget) < kBehindThreshold) return kRejected;
    }
    // Costs 1.5 per unit off the ideal range: ideal 10 and target at 14 takes 6 away.
    score -= 1.5f * std::fabs(IdealAttackRange(npc) - targetDist);
  }
  // An NPC with a group may only use spots on that group's wall nets; a spot without a wall net
  // fails too.
  if (zWallNetGroup* group = npc->GetWallNetGroup())
    if (!wallnet || group->GetIndexOfWallNet(wallnet) < 0) return kRejected;
  // Looks up the target itself, so it can reject even when ignoreTarget is set.
  if (IsCompromised(npc)) return kRejected;
  // A visible spot is refused to newcomers, but its holder only loses 200, which keeps it
  // available when nothing better exists.
  if (target && LosCache::CheckCachedLineOfSight(target, &coverLOSCheckLocation)) {
    if (npcAtThisSpot != npc) return kRejected;
    score -= 200.0f;
  }
  if (target && cs.CoverActions != 0) {
    bool usable = false;
    for (u32 action = Vuva::eCoverAction_PopUp; action <= Vuva::eCoverAction_StepRight && !usable; ++action) {
      const u32 bit = 1u << action;
      usable = (allowed & bit) && (cs.CoverActions & bit) &&
               LosCache::CheckCachedLineOfSight(target, &coverActionLOSCheckLocation[action]);
    }
    // Having no action with a clear line to the target is a penalty, not a rejection, and is
    // waived in fallback.
    if (!usable && !npc->inFallbackState) score -= 100.0f;
  }
  // Fallback favours distance from the target: 20 units away adds 40.
  if (target && npc->inFallbackState) score += 2.0f * targetDist;
  // Nearer spots score higher: a limit of 30, a distance of 10 and a weight of 5 add 25. The
  // distance check above keeps the first part from going negative.
  score += (cs.MaxDistanceFromNpcToCoverSpot - std::sqrt(spotDist2)) + static_cast<float>(asset->Weight);
  return score;
}
