/*
 * Turns hits on an NPC into lost hit points, events and a list of the frame's hits.
 * HandleNPCDamage is the way in: it picks a reaction with FindHitReaction, gets the damage from
 * GetAppliedDamage, lowers the hit points in baseCombat and files a record with AddToDamageList.
 * The queries such as HitInArea read that list, which PostUpdate clears of older hits after
 * summing their knockback. Parameters have to be set before attaching, since AllAttached builds
 * the tables, hit points and hit spots from them. The hit spot array comes from zNPCPool and is
 * shared with baseCombat until Detached gives it back.
 */
#include "Game/AI/zNPCCombat.h"

#include "Core/x/xEvent.h"
#include "Game/AI/zNPCBase.h"
#include "Game/App/zGame.h"
#include "Game/Player/zCombatHitSpot.h"
#include "Game/Player/zNetPlayer.h"
#include "Game/Scene/zEntEvents.h"

#include <algorithm>

namespace {

constexpr u32 kCombatPlayerBaseType = 111;
constexpr u32 kInstantKill = 0x2000;
constexpr u32 kInstantKillNPCOnly = 0x4000;
constexpr u32 kKnockback = 0x200;
constexpr u32 kIgnoresDamageDisabled = 0x1;

// Sends the NPC to itself the old and new values of a threshold event.
void SendThreshold(xEnt* npcEnt, u32 event, float before, float after) {
  Vuva::EventAny p(12);
  p.SetF32(4, before);
  p.SetF32(8, after);
  zEntEvent(npcEnt, npcEnt, event, &p);
}

}  // namespace

bool zCombatDamageInfoIsDOT(const zCombatDamageInfo& info) {
  return info.damageMode == DAMAGE_MODE_DOT && info.dot.duration > 0.0f;
}

// --- Life cycle ----------------------------------------------------------------------------------

void zNPCCombat::Attached(const zNPCStatus* status) {
  Reset(status);
  // Attach sets the owner before this runs, so the elemental state can start fresh here. The two
  // disable flags are cleared on attaching, not by Reset.
  if (owner) owner->m_elementalManager.Init();
  hitsDisabled = damageDisabled = false;
}

// The spots are destroyed before the array that points to them, and baseCombat's copy of the
// pointer is cleared as well, since AllAttached gave it the same array. The parameters are dropped
// too, so SetParameters must run again before the next attach.
void zNPCCombat::Detached(zNPCStatus*) {
  if (hitSpots) {
    for (u16 i = 0; i < hitSpotCount; ++i) zNPCPool::Destroy(hitSpots[i]);
    zNPCPool::Free(hitSpots);
  }
  hitSpots = nullptr;
  hitSpotCount = 0;
  baseCombat.hitSpots = nullptr;
  baseCombat.hitSpotCount = 0;
  parameters = nullptr;
}

void zNPCCombat::Reset(const zNPCStatus*) {
  m_damageList.Init();
  mostRecentKnockbackVector = {0, 0, 0};
  attackID = kNoAttack;
  minHitPoints = 0.0f;
}

void zNPCCombat::AllAttached() {
  baseCombat.Setup(nullptr, 0, nullptr);
  float hitPoints = 1.0f;
  float buffed = 1.0f;
  zCombatAttack* attacks = nullptr;
  u16 attackCount = 0;
  zCombatGrab* grabs = nullptr;
  u16 grabCount = 0;
  if (const zNPCCombatParams* p = parameters) {
    attacks = p->attackTable;
    attackCount = static_cast<u16>(p->attackCount);
    grabs = p->grabTable;
    grabCount = static_cast<u16>(p->grabTableSize);
    hitPoints = p->hitPoints;
    buffed = p->buffedMaxHPScale;
    // Made once per attachment: a further AllAttached keeps the array and hands it to Init again.
    // If the sphere cannot be had, the array is given back, so that none stands without a spot in
    // it.
    if (!hitSpots) {
      hitSpots = static_cast<zCombatHitSpot**>(
          zNPCPool::Allocate(static_cast<u32>(sizeof(zCombatHitSpot*)), Memory::eFactoryMemType_HitSpot));
      auto* sphere = hitSpots ? zNPCPool::Create<zCombatHitSpotAutoSphere>(Memory::eFactoryMemType_HitSpot) : nullptr;
      if (sphere) {
        sphere->Init(nullptr, owner, hitSpotGroup);
        hitSpots[0] = sphere;
        hitSpotCount = 1;
      } else {
        zNPCPool::Free(hitSpots);
        hitSpots = nullptr;
      }
    }
  }
  baseCombat.Init(nullptr, 0.0f, -1, attacks, attackCount, grabs, grabCount, hitSpots, hitSpotCount, hitPoints, buffed,
                  1.0f, hitSpotGroup);
}

void zNPCCombat::PreUpdate(float dt) {
  if (owner) zCombatSystemUpdateEntity(owner, dt);
}

void zNPCCombat::PostUpdate(float dt) {
  ClearHitList();
  if (owner) owner->m_elementalManager.Update(dt);
}

// Ignored once there is an owner, because AllAttached copies the table pointers and counts into
// baseCombat, which would not see the change.
void zNPCCombat::SetParameters(zNPCCombatParams* params) {
  if (!owner) parameters = params;
}

// --- Hit points ----------------------------------------------------------------------------------

void zNPCCombat::SetCurHitPoints(float hp) {
  baseCombat.currentHitPoints = hp;
  if (hp > baseCombat.maximumHitPoints) baseCombat.maximumHitPoints = hp;
}

// With template hit points of 100, a state of 50 out of 200 scaled by 3 gives a maximum of 300 and
// a current value of 75. A maximum of zero has no share to keep, so the NPC comes out full.
void zNPCCombat::ScaleHitPoints(float scale) {
  const float base = parameters ? parameters->hitPoints : 1.0f;
  const float oldMax = baseCombat.maximumHitPoints;
  const float share = oldMax != 0.0f ? baseCombat.currentHitPoints / oldMax : 1.0f;
  baseCombat.maximumHitPoints = scale * base;
  baseCombat.currentHitPoints = baseCombat.maximumHitPoints * share;
}

void zNPCCombat::SetMinHitPoints(float m) {
  minHitPoints = m;
  // Goes through SetCurHitPoints, so a floor above the maximum raises the maximum as well.
  if (baseCombat.currentHitPoints < m) SetCurHitPoints(m);
}

void zNPCCombat::SetHitSpotsDamageScale(u8 area, float scale) {
  for (u16 i = 0; i < hitSpotCount; ++i)
    if (hitSpots[i] && hitSpots[i]->GetHitArea() == area) hitSpots[i]->SetDamageScale(scale);
}

float zNPCCombat::GetAppliedDamage(const zCombatDamageInfo& info, Vuva::MatchSettings& match,
                                   Vuva::DamageModifiers& mods, bool& matched) const {
  const zNPCCombatParams* p = parameters;
  return zCombat::GetAppliedDamage(owner, info, p ? p->damageMult : nullptr, p ? p->damageMultCount : 0, match, mods,
                                   matched);
}

float zNPCCombat::GetAppliedDamage(xEnt*, const zCombatDamageInfo& info) const {
  Vuva::MatchSettings match{};
  Vuva::DamageModifiers mods{};
  bool matched = false;
  return GetAppliedDamage(info, match, mods, matched);
}

// --- The hits of the frame -----------------------------------------------------------------------

void zNPCCombat::AddToDamageList(const zNPCGetsDamageInfo& info) {
  m_damageList.AddToDamageList(info);
  if (owner)
    owner->m_elementalManager.AddElementalDamage(static_cast<Vuva::eHitSource>(info.hitSource), info.damageHP);
}

void zNPCCombat::ClearHitList() {
  // The sum must come first: it reads the list that the next call clears of older hits.
  UpdateKnockbackVector();
  m_damageList.ClearHitList(gSceneFrameCount);
}

float zNPCCombat::GetDamageTotal() const {
  float sum = 0.0f;
  for (u32 i = 0; i < GetDamageCount(); ++i) sum += GetDamageInfo(i)->damageHP;
  return sum;
}

bool zNPCCombat::HitByType(u32 hitSource) const {
  for (u32 i = 0; i < GetDamageCount(); ++i)
    if (GetDamageInfo(i)->hitSource == hitSource) return true;
  return false;
}

bool zNPCCombat::HitMatchesAnyDamageModifierFlags(u32 mask) const {
  for (u32 i = 0; i < GetDamageCount(); ++i)
    if (GetDamageInfo(i)->flags & mask) return true;
  return false;
}

bool zNPCCombat::HitInArea(u8 area) const {
  for (u32 i = 0; i < GetDamageCount(); ++i) {
    const zCombatHitSpot* spot = GetDamageInfo(i)->hitSpot;
    if (spot && spot->GetHitArea() == area) return true;
  }
  return false;
}

bool zNPCCombat::MostDamageInArea(u8 area) const {
  if (GetDamageCount() == 0) return false;
  float sums[kHitAreas] = {};
  float greatest = 0.0f;
  u8 leader = 0;
  // The lead passes only on a strictly greater running sum. Hits of 10 in area 2, then 6 and 6 in
  // area 3, leave area 2 leading until the last one brings area 3 to 12.
  for (u32 i = 0; i < GetDamageCount(); ++i) {
    const zNPCGetsDamageInfo* d = GetDamageInfo(i);
    if (!d->hitSpot) continue;
    const u8 a = d->hitSpot->GetHitArea();
    if (a >= kHitAreas) continue;
    sums[a] += d->damageHP;
    if (sums[a] > greatest) {
      greatest = sums[a];
      leader = a;
    }
  }
  return area == leader;
}

void zNPCCombat::UpdateKnockbackVector() {
  xVec3 sum{0, 0, 0};
  bool counted = false;
  for (u32 i = 0; i < GetDamageCount(); ++i) {
    const zNPCGetsDamageInfo* d = GetDamageInfo(i);
    if (!(d->flags & kKnockback)) continue;
    const float scale = d->m_hasMatchDamageSettings ? static_cast<float>(d->m_damageMods.KnockbackMultiplier) : 1.0f;
    sum += d->knockback * scale;
    counted = true;
  }
  // Without a knockback hit in the list the last vector is kept, not zeroed, so it can still be
  // read after the list has been cleared.
  if (counted) mostRecentKnockbackVector = sum;
}

xVec3 zNPCCombat::GetMostRecentKnockbackVector() {
  UpdateKnockbackVector();
  return mostRecentKnockbackVector;
}

void zNPCCombat::ClearElementalDamage() {
  if (owner) owner->m_elementalManager.ClearElementalDamage();
}

// --- Hits ----------------------------------------------------------------------------------------

eNPCHitReaction zNPCCombat::FindHitReaction(xEnt* npcEnt, const zCombatDamageInfo& info) const {
  const u32 flags = info.damageInfo.DamageModifierFlags;
  if (flags & (kInstantKill | kInstantKillNPCOnly)) {
    // The entry is looked up as for the same hit without its kill bits: an
    // entry that requires them clear is the one that refuses the kill, and
    // the hit then goes to the reaction table.
    zCombatDamageInfo plain = info;
    plain.damageInfo.DamageModifierFlags = flags & ~(kInstantKill | kInstantKillNPCOnly);
    const zNPCCombatParams* p = parameters;
    Vuva::MatchSettings match{};
    Vuva::DamageModifiers mods{};
    bool matched = false;
    zCombat::TransformDamage(npcEnt, p ? p->damageMult : nullptr, p ? p->damageMultCount : 0, plain,
                             info.damageInfo.Damage, match, mods, matched, 1.0f);
    // No multiplier entry matches this hit, so nothing refuses the kill.
    if (!matched) return eNPCHitReaction_InstaDeath;
    // Each kill bit is checked against its own setting; a hit with both bits kills if either one
    // is not refused.
    if ((flags & kInstantKill) && match.MatchInstantKill != Vuva::eSettingRequirementMustNotBeSet)
      return eNPCHitReaction_InstaDeath;
    if ((flags & kInstantKillNPCOnly) && match.MatchInstantKillNPCOnly != Vuva::eSettingRequirementMustNotBeSet)
      return eNPCHitReaction_InstaDeath;
  }
  return FindHitReaction(info.damageInfo.HitSource);
}

eNPCHitReaction zNPCCombat::FindHitReaction(u32 hitSource) const {
  const zNPCCombatParams* p = parameters;
  // The first row for the source wins. Unknown stands for a missing table and a missing row alike,
  // and HandleNPCDamage treats it as plain damage.
  if (!p || !p->hitReactionTable) return eNPCHitReaction_Unknown;
  for (u32 i = 0; i < p->hitReactionTableCount; ++i)
    if (p->hitReactionTable[i].hitSource == hitSource)
      return static_cast<eNPCHitReaction>(p->hitReactionTable[i].hitReaction);
  return eNPCHitReaction_Unknown;
}

bool zNPCCombat::HandleNPCDamage(xEnt* npcEnt, const zCombatDamageInfo& info, zNPCGetsDamageInfo* out) {
  zNPCGetsDamageInfo local;
  zNPCGetsDamageInfo& record = out ? *out : local;
  const eNPCHitReaction r = FindHitReaction(npcEnt, info);
  switch (r) {
    case eNPCHitReaction_InstaDeath: {
      const float old = GetCurHitPoints();
      // A kill skips the minimum, both disable flags, the threshold events and the Hit event.
      SetCurHitPoints(0.0f);
      record.SetFromCombatDamageInfo(npcEnt, info, r, GetCurHitPoints());
      // An NPC already at zero takes the hit but does not list it, here and at the end of the
      // normal path.
      if (old > 0.0f) AddToDamageList(record);
      return true;
    }
    case eNPCHitReaction_Unknown:
    case eNPCHitReaction_Damage:
      break;
    default:
      // Block and Ignore end here: out is left as it was and nothing is listed.
      return false;
  }
  if (hitsDisabled) return false;
  const float old = GetCurHitPoints();
  Vuva::MatchSettings match{};
  Vuva::DamageModifiers mods{};
  bool matched = false;
  const float applied = GetAppliedDamage(info, match, mods, matched);
  // The floor limits the result, not the applied value: 20 hit points, 50 applied and a floor of 5
  // give 5. Perception below then counts 50, while health drain works on the 15 really lost.
  const float now = std::max(old - applied, minHitPoints);
  if (!damageDisabled || (info.damageInfo.DamageModifierFlags & kIgnoresDamageDisabled)) {
    // Both threshold events go out before the new hit points are stored, the second one in
    // percent. With a maximum of 200, going from 150 to 90 sends 75 and 45.
    SendThreshold(npcEnt, eEvent_ReachedHitpoint, old, now);
    const float max = GetMaxHitPoints();
    SendThreshold(npcEnt, eEvent_ReachedHitpointPercent, max != 0.0f ? 100.0f * old / max : 0.0f,
                  max != 0.0f ? 100.0f * now / max : 0.0f);
    SetCurHitPoints(now);
    if (xBase* from = info.from) {
      zNPCPerception* perception = owner ? owner->GetPerception() : nullptr;
      if (perception && (from->baseFlags & eBaseFlag_IsEntity))
        perception->IncrementTargetDamageSum(from, applied);
      if (info.healthDrainProportion > 0.0f && from->baseType == kCombatPlayerBaseType)
        if (auto* player = dynamic_cast<zNetPlayer*>(from)) player->GiveHealth((old - now) * info.healthDrainProportion, false);
    }
  }
  // Filled after the change, so the remaining hit points are the new ones. With damage disabled
  // this part still runs: the hit is recorded, can push the NPC and counts as taken.
  record.SetFromCombatDamageInfo(npcEnt, info, r, GetCurHitPoints());
  zNPCSteering* steering = owner ? owner->GetSteering() : nullptr;
  const zNPCTemplate* t = owner ? owner->GetNPCTemplate() : nullptr;
  if (steering && t && t->IsAffectedByBulletKnockbacks()) steering->externalVelocityAccum += info.knockback;
  if (old > 0.0f) AddToDamageList(record);
  zEntEvent(info.from, npcEnt, zEntEvents::Hit);
  return true;
}
