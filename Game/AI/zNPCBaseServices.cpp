// The NPC base's services: the entries through which the combat system
// damages an NPC or tells it that it dealt damage, hit effects, the players
// on the NPC's wall net, the stealth flags of its blackboard and the lean
// of its body while turning or flying.
#include "Core/x/xEvent.h"
#include "Core/x/xMath.h"
#include "Core/x/xMath3.h"
#include "Core/x/xString.h"
#include "Game/AI/zBTClient.h"
#include "Game/AI/zBlackboardKeys.h"
#include "Game/AI/zNPCBase.h"
#include "Game/AI/zNPCCombat.h"
#include "Game/AI/zNPCDamage.h"
#include "Game/AI/zWallNet.h"
#include "Game/App/zGlobals.h"
#include "Game/Effects/zFXSpawn.h"
#include "Game/Scene/zScene.h"
#include "Game/Player/zNetPlayer.h"
#include "Game/Player/zPlayerContainer.h"

#include <algorithm>
#include <cmath>

namespace {

// The base type a hit's sender must have for GiveNPCDamage to credit the kill to a player.
constexpr u32 kBaseTypePlayerObject = 111;

// Limits a lean ratio to -1..1; UpdateLean adds 1, so the animation lerps stay within 0..2 with 1
// as the upright middle.
float Clamp1(float v) { return std::clamp(v, -1.0f, 1.0f); }


}  // namespace

// --- Damage records ---------------------------------------------------------------------------

void zNPCGetsDamageInfo::SetFromCombatDamageInfo(xEnt* npcEnt, const zCombatDamageInfo& info,
                                                 eNPCHitReaction reaction, float remaining) {
  // Null when the entity is no NPC; the damage then falls back to the raw figure of the hit.
  zNPCBase* npc = zNPCBaseFrom(npcEnt);
  flags = info.damageInfo.DamageModifierFlags;
  // The first tick of damage over time: none of its damage applied yet.
  m_firstDOT = (flags & kFlagNoHitFX) != 0 && info.dot.damagesApplied < 1;
  from = info.from;
  npcBase = npc;
  // Cleared before the damage is worked out, because the fallback without a combat component
  // leaves these three untouched.
  m_hasMatchDamageSettings = false;
  m_matchDamageSettings = {};
  m_damageMods = {};
  damageHP = npc && npc->npcCombat
                 ? npc->npcCombat->GetAppliedDamage(info, m_matchDamageSettings, m_damageMods, m_hasMatchDamageSettings)
                 : static_cast<float>(info.damageInfo.Damage);
  remainingHP = remaining;
  hitSource = info.damageInfo.HitSource;
  hitSourceSubType = info.damageInfo.HitSourceSubType;
  hitTarget = info.target;
  hitReaction = reaction;
  knockback = info.knockback;
  hitLocation = info.hitLocation;
  hitSpot = info.hitSpot;
  // The whole hit is kept as well, since PlayHitFX needs its normal, which has no field of its own
  // here.
  rawCombatDamageInfo = info;
}

void zNPCGivesDamageInfo::SetFromCombatDamageInfo(xEnt* npcEnt, xEnt* to, const zCombatDamageInfo& info) {
  zNPCBase* npc = zNPCBaseFrom(npcEnt);
  toEnt = to;
  npcBase = npc;
  // The combat component asked is that of the NPC dealing the damage, not of the entity hit;
  // without one the raw damage is recorded.
  damageHP = npc && npc->npcCombat ? npc->npcCombat->GetAppliedDamage(npcEnt, info)
                                   : static_cast<float>(info.damageInfo.Damage);
  hitSource = info.damageInfo.HitSource;
  hitSourceSubType = info.damageInfo.HitSourceSubType;
  hitTarget = info.target;
}

// --- Taking and dealing damage ----------------------------------------------------------------

void zNPCBase::GiveNPCDamage(xEnt* npcEnt, const zCombatDamageInfo& info) {
  zNPCGetsDamageInfo record;
  // False means there is nothing to report now, as when the hit only started damage over time; the
  // record is not filled in that case.
  if (!HandleNPCDamage(npcEnt, info, &record)) return;
  NPCGetsDamage(record);
  xBase* sender = info.from;
  const bool byPlayer = sender && sender->baseType == kBaseTypePlayerObject;
  // Death is looked at after NPCGetsDamage, so the logic and the hit effect still get the killing
  // hit. An NPC without a combat component is not killed here.
  if (npcCombat && npcCombat->IsDead()) {
    // Sent before KillAndRemove, so the player's event goes out ahead of the NPC's own kill
    // handling.
    if (byPlayer) zEntEvent(sender, npcEnt, xStrHash("Killed By Player"));
    KillAndRemove(false, false, false);
  }
}

bool zNPCBase::HandleNPCDamage(xEnt* npcEnt, const zCombatDamageInfo& info, zNPCGetsDamageInfo* out) {
  // A hit that starts damage over time arrives in ticks through the update.
  if (info.damageMode == DAMAGE_MODE_DOT && info.dot.duration > 0.0f && info.dot.damagesApplied == 0) {
    dotData.Start(info, info.damageInfo.Damage);
    return false;
  }
  if (npcCombat) return npcCombat->HandleNPCDamage(npcEnt, info, out);
  // Without a combat component the hit still counts as handled, so the logic hears of it; the
  // remaining hit points are given as 0 because there is nothing to ask.
  if (out) out->SetFromCombatDamageInfo(npcEnt, info, eNPCHitReaction_Unknown, 0.0f);
  return true;
}

void zNPCBase::NPCGetsDamage(const zNPCGetsDamageInfo& info) {
  if (npcLogic) npcLogic->DamageTaken(info);
  PlayHitFX(info);
}

bool zNPCBase::PlayHitFX(const zNPCGetsDamageInfo& info) {
  if (!npcCombat || !npcCombat->IsDamageEnabled()) return false;
  void* table = npcFX ? npcFX->GetDamageFXTable() : nullptr;
  if (!table) return false;
  if (info.flags & zNPCGetsDamageInfo::kFlagNoHitFX) return false;
  const bool atModel = (info.flags & zNPCGetsDamageInfo::kFlagAtModel) != 0;
  // The model's own position is used only when the flag asks for it and a model exists; otherwise
  // the effect sits at the hit location.
  const xVec3 pos = atModel && jqModel.data ? jqModel.data->Mat.pos : info.hitLocation;
  xMat3x3 rot;
  xMat3x3LookVec(&rot, &info.rawCombatDamageInfo.hitNormal);
  // A hit on a hit spot has its place worked out but shows no effect.
  if (info.hitSpot && !atModel) return false;
  // The copy is released as it starts: the pool takes it back once it has
  // played, so the NPC keeps no hold on it (a late return could stop the
  // slot's next borrower).
  return FX::SpawnHitFX(static_cast<xBase*>(table), info.hitSource, info.hitSourceSubType, pos, rot) != nullptr;
}

// Builds the record and hands it to the virtual overload, so a derived class needs to override
// only that one.
void zNPCBase::NPCGivesDamage(xEnt* npcEnt, xEnt* toEnt, const zCombatDamageInfo& info) {
  zNPCGivesDamageInfo record;
  record.SetFromCombatDamageInfo(npcEnt, toEnt, info);
  NPCGivesDamage(record);
}

void zNPCBase::NPCGivesDamage(const zNPCGivesDamageInfo& info) {
  if (npcLogic) npcLogic->DamageGiven(info);
}

// --- Wall net, stealth --------------------------------------------------------------------------

zNetPlayer* zNPCBase::GetClosestPlayerOnWallnet(bool ignoreHeight) const {
  // The net comes from the steering component, not from the asset as in GetWallNet, so an NPC
  // without steering finds no player.
  const zWallNet* net = npcSteering ? npcSteering->wallNet : nullptr;
  const zPlayerContainer* players = globals.players;
  if (!net || !players) return nullptr;
  zNetPlayer* best = nullptr;
  float bestD2 = 3.4028235e38f;
  const xVec3& at = GetPosition();
  for (int i = 0; i < players->numPlayers; ++i) {
    zNetPlayer* p = (*players)[i];
    if (!p) continue;
    const xVec3& pos = p->GetPosition();
    const bool inside = ignoreHeight ? net->IsInsideWallNetXZ(pos) : net->IsInsideWallNet(pos);
    // Squared distances order players as true ones would. Height counts here even with
    // ignoreHeight, which affects only the inside test: a player 3 across and 4 up scores 25. On a
    // tie the earlier player stays.
    const float d2 = (pos - at).length2();
    if (inside && d2 < bestD2) {
      best = p;
      bestD2 = d2;
    }
  }
  return best;
}

namespace {

bool BlackboardFlag(const zBTClient* client, unsigned key) {
  int value = 0;
  // A missing client, a failed read and a stored 0 all give false.
  return client && client->blackboard.Read(key, value) && value != 0;
}

}  // namespace

bool zNPCBase::GetDetectsStealth() const { return BlackboardFlag(btClient, NPC_VAR_DETECTS_STEALTH); }

bool zNPCBase::GetStealth() const { return BlackboardFlag(btClient, NPC_VAR_STEALTH); }

// --- Lean ------------------------------------------------------------------------------------

void zNPCBase::InitLean() {
  const Vuva::NPCTemplate* t = GetNPCTemplateAsset();
  // Only the turning lean has a spring to prepare; the helicopter style takes its value from the
  // template at each update.
  if (!t || t->Lean.type != Vuva::eLeanValue_TurningBased) return;
  leanSpringTension = t->Lean.Value0;
  // The tension acts as a switch here and in UpdateLean: at 0 or below the spring stays unset and
  // the turning lean is skipped, while the response is a fixed 5.
  if (leanSpringTension > 0.0f) {
    leanSpring.mResponse = 5.0f;
    leanSpring.mVelocityMax = 10.0f;
    maxLean = t->Lean.Value1;
  }
}

void zNPCBase::UpdateLean(float dt) {
  const Vuva::NPCTemplate* t = GetNPCTemplateAsset();
  if (!t) return;
  const u32 type = t->Lean.type;
  if (type == Vuva::eLeanValue_TurningBased && leanSpringTension > 0.0f) {
    xSpringyF32& s = leanSpring;
    s.mGoal = npcSteering ? npcSteering->GetCurTurnRate() : 0.0f;
    // The spring works on the offset from the goal, which it draws towards zero. With goal 2 and
    // current 0.5 the offset is 1.5; if the step leaves 1.0, the new current is 2 - 1.0 = 1.0.
    float lean = s.mGoal - s.mCurrent;
    const float speed = std::fabs(s.mVelocity);
    // The peak is noted before the cap, so it can exceed mVelocityMax.
    if (speed > s.mVelocitySaveMax) s.mVelocitySaveMax = speed;
    // The cap keeps the direction: with a maximum of 10, -14 becomes -10. A maximum of 0 means no
    // cap.
    if (s.mVelocityMax != 0.0f && speed > s.mVelocityMax) s.mVelocity = std::copysign(s.mVelocityMax, s.mVelocity);
    xDampSpring(lean, s.mVelocity, dt, s.mResponse);
    s.mCurrent = s.mGoal - lean;
    // With maxLean 2, a current of 0.5 gives 1.25 and one of -3 gives 0; a maxLean of 0 gives the
    // neutral 1 instead of dividing by zero.
    SetCurAnimLerp0(1.0f + (maxLean != 0.0f ? Clamp1(s.mCurrent / maxLean) : 0.0f));
  } else if (type == Vuva::eLeanValue_HelicopterStyle) {
    const float top = t->Lean.Value0;
    // A zero top speed would be divided by below; both lerps keep their last values.
    if (top == 0.0f) return;
    const xVec3 v = GetVelocity();
    const xMat4x3* m = GetMat();
    // Velocity is split along the body's axes: sideways here, forwards in the next lerp. With top
    // 8, moving left at 4 gives 0.5 here, and moving forwards at 4 gives 1.5 there.
    SetCurAnimLerp0(1.0f + Clamp1(-m->left.dot(v) / top));
    SetCurAnimLerp1(1.0f + Clamp1(m->at.dot(v) / top));
  }
}

// --- Wall nets ------------------------------------------------------------------------------

zWallNet* zNPCBase::GetWallNet() const {
  // A uid of 0 stands for no net and skips the scene search.
  const u64 uid = npcAsset ? static_cast<u64>(npcAsset->WallNet) : 0;
  xBase* o = uid ? zSceneFindObject(uid) : nullptr;
  // The base type is compared first and the cast then confirms the class, so a uid naming another
  // kind of object gives null.
  return o && o->baseType == zWallNet::kRTTID ? dynamic_cast<zWallNet*>(o) : nullptr;
}

zWallNetGroup* zNPCBase::GetWallNetGroup() const {
  const zWallNet* net = GetWallNet();
  zScene* scene = globals.sceneCur;
  if (!net || !scene) return nullptr;
  // Walks the scene's list of wall-net groups in order; a net listed by several groups yields the
  // first, and a negative index means the group does not hold it.
  for (xBase* o = scene->baseInfo[zWallNetGroup::kRTTID].entz.head; o; o = zSceneObjectList::Next(o))
    if (auto* group = dynamic_cast<zWallNetGroup*>(o); group && group->GetIndexOfWallNet(net) >= 0) return group;
  return nullptr;
}
