// The combat leaves of the NPC trees: reactions, hit points and damage
// rules, damage to players near the NPC, attack slots.
#include "Core/x/xEvent.h"
#include "Core/x/xString.h"
#include "Game/AI/LosCache.h"
#include "Game/AI/zBTClient.h"
#include "Game/AI/zBlackboardKeys.h"
#include "Game/AI/zNPCBTActionRecords.h"
#include "Game/AI/zNPCBTCatalogue.h"
#include "Game/AI/zNPCBase.h"
#include "Game/AI/zNPCCombat.h"
#include "Game/AI/zNPCManager.h"
#include "Game/AI/zNPCPerception.h"
#include "Game/AI/zNPCPointOfInterest.h"
#include "Game/AI/zNPCRegulator.h"
#include "Game/Player/zCombatHitSpot.h"
#include "Game/Player/zNetPlayer.h"
#include "Game/Player/zPlayerContainer.h"
#include "Game/Sound/zSoundAlert.h"
#include "Game/World/zExplosion.h"

#include <algorithm>
#include <cmath>
#include <cstring>

namespace {

// Compared with a target's baseType in the claim and release actions before the cast to
// zNetPlayer.
constexpr u32 kPlayerBaseType = 111;
// Seconds a player is spared after a hit, so one who stays in range is hit at most about five
// times a second.
constexpr float kInRangeRedamage = 0.2f;
// A wave lasting less than this one second can hit the same player only once.
constexpr float kShockwaveRedamage = 1.0f;

// Gives null for an action without an NPC, so callers need a single null test before they touch
// the combat state.
zNPCCombat* CombatOf(const zNPCBTAction* a) { return a->npcBase ? a->npcBase->GetCombat() : nullptr; }

// Only the first byte of the record is read, so this suits records that begin with their flag; any
// nonzero value counts as true.
bool RecordFlag(const zBTAction* a) { return zBTRecord<u8>(a->actionAsset) != 0; }

// The blackboard player under key, or the current player when that gives
// none.
zNetPlayer* BoardPlayer(const zBTAction* a, u32 key) {
  // Key 0 means that the record names no variable and goes straight to the current player. The
  // result can still be null, so callers must test it.
  if (!a->btClient) return nullptr;
  zNetPlayer* p = nullptr;
  if (key != 0) a->btClient->blackboard.Read(key, p);
  if (!p) a->btClient->blackboard.Read(NPC_VAR_CURRENT_PLAYER, p);
  return p;
}

// Gives the horizontal direction with length 1: (3, 5, 4) drops its height, has length 5 and
// becomes (0.6, 0, 0.8). When one point is straight above the other the length is 0, and the zero
// vector is returned instead of dividing by it.
xVec3 Flat(const xVec3& d) {
  xVec3 v{d.x, 0.0f, d.z};
  const float len = std::sqrt(v.x * v.x + v.z * v.z);
  if (len > 0.0f) v = v * (1.0f / len);
  return v;
}

// Each player's timer lowered by dt while above 0.
void LowerTimers(float* timers, u32 n, float dt) {
  // A timer may end slightly below 0, as 0.05 lowered by 0.1 gives -0.05; DamagePlayers tests for
  // above 0, so that counts as run out.
  for (u32 i = 0; i < n; ++i)
    if (timers[i] > 0.0f) timers[i] -= dt;
}

// The players in container order with their slot; the test decides who is
// hit, from the body at `from`, and gives the knockback. A player hit is
// spared for `spare` seconds.
template <class Test>
void DamagePlayers(zNPCBase* npc, float* timers, u32 n, const Vuva::DamageStruct& damage, float spare, Test test) {
  // Read once, so that every player in this pass is measured from the same point.
  const xVec3 body = npc->GetPosition();
  // The timers are indexed by player slot, so the loop must not go past the n entries of the array
  // even if the container holds more players.
  const int count = std::min(zPlayerCount(), static_cast<int>(n));
  for (int i = 0; i < count; ++i) {
    zNetPlayer* p = zPlayerAt(i);
    // Spared players are dropped before the test, which saves them its distance and line of sight
    // work.
    if (!p || timers[i] > 0.0f) continue;
    xVec3 knockback{0, 0, 0};
    if (!test(p, body, knockback)) continue;
    zCombatDamage(p, zCombatDamageInfo(npc, damage, zHT_GENERAL, knockback, p->GetPosition(), xVec3{0, 1, 0},
                                       0xFFFFFFFFu, nullptr, 0));
    // Set only after a hit, so a player who fails the test can still be hit on the next update.
    timers[i] = spare;
  }
}

}  // namespace

// --- Reactions -------------------------------------------------------------------------------------

void zNPCBTReactionAction::StartReaction(const char* name) {
  // Common start of the reactions. The animation is prepared by name and started on the NPC, then
  // steering is handed to stopControl. Update later watches the animStateID of this same
  // actionAnim, so a reaction that skips this call must not ask about the animation.
  actionAnim.Init(name, 0.2f, 0.0f);
  if (npcBase) actionAnim.StartOnNPC(npcBase, false);
  if (npcBase && npcBase->GetSteering()) npcBase->GetSteering()->SetControl(&stopControl);
}

eTaskState zNPCBTReactionAction::Update(float dt) {
  if (!npcBase) return eTaskState_Fail;
  // Steering is applied on each update, including the one that finds the animation stopped, so
  // stopControl works for the whole reaction.
  if (zNPCSteering* s = npcBase->GetSteering()) s->ApplySteering(dt);
  return npcBase->IsAnimationStopped(actionAnim.animStateID) ? eTaskState_Complete : eTaskState_Running;
}

// The count goes up when the reaction ends, not when the hit lands, so NPC_VAR_HIT_COUNT tells how
// many hit reactions have ended.
void zNPCBTHitAction::End() {
  zNPCBTReactionAction::End();
  if (!btClient) return;
  int hits = 0;
  btClient->blackboard.Read(NPC_VAR_HIT_COUNT, hits);
  btClient->blackboard.Write(NPC_VAR_HIT_COUNT, hits + 1);
}

void zNPCBTStunAction::Begin() {
  if (npcBase) {
    // The NPC sends the event to itself, and its velocity is cleared before the animation starts.
    zEntEvent(npcBase, npcBase, xStrHash("Stunned"));
    npcBase->KillVelocity();
  }
  StartReaction("STUN");
}

void zNPCBTDefeatedAction::Setup(const Vuva::ActionBase*) {
  // Begin and Update both branch on this value, so Setup has to run before either of them.
  skipAnimation = zBTRecord<Vuva::Action_NPC_Defeated>(actionAsset).SkipAnimation != 0;
}

void zNPCBTDefeatedAction::Begin() {
  if (skipAnimation) {
    // Takes over steering just as StartReaction does, but prepares no animation.
    if (npcBase && npcBase->GetSteering()) npcBase->GetSteering()->SetControl(&stopControl);
    return;
  }
  StartReaction("DEFEATED");
}

eTaskState zNPCBTDefeatedAction::Update(float dt) {
  if (!npcBase) return eTaskState_Fail;
  if (zNPCSteering* s = npcBase->GetSteering()) s->ApplySteering(dt);
  // skipAnimation is tested first because in that case Begin started no animation to wait for; the
  // NPC is then removed on the first update.
  if (!skipAnimation && !npcBase->IsAnimationStopped(actionAnim.animStateID)) return eTaskState_Running;
  zNPCBase* npc = npcBase;
  npc->KillAndRemove(false, true, false);
  zEntEvent(npc, npc, xStrHash("NPC Defeated"));
  return eTaskState_Complete;
}

// --- Hit points and damage rules -------------------------------------------------------------------

eTaskState zNPCBTSetHitProfileAction::Update(float) {
  zNPCCombat* c = CombatOf(this);
  if (!c) return eTaskState_Fail;
  // The record counts profiles from 1 and the combat state from 0: a record value of 3 is stored
  // as 2, and 0 wraps round to 65535 in the u16.
  c->baseCombat.hitProfile = static_cast<u16>(zBTRecord<Vuva::Action_NPC_SetHitProfile>(actionAsset).HitProfile - 1);
  return eTaskState_Complete;
}

eTaskState zNPCBTSetHitSpotsDamageScaleAction::Update(float) {
  zNPCCombat* c = CombatOf(this);
  if (!c) return eTaskState_Fail;
  const auto& r = zBTRecord<Vuva::Action_NPC_Set_HitSpotsDamageScale>(actionAsset);
  // The record begins with the hit area, so its first 8 bytes are copied into the union. The
  // assertion stops the build if the union changes size, since the copy would then take too few or
  // too many bytes of the record.
  Vuva::HitAreaUnion area;
  static_assert(sizeof area == 8);
  std::memcpy(&area, &r, sizeof area);
  c->SetHitSpotsDamageScale(GetHitAreaFromHitSpotAsset(area), r.DamageScale);
  return eTaskState_Complete;
}

// The record's mode picks how the new value is made from the current value, the maximum and the
// record's number v. Modes 1 and 3 read v as a percentage of the maximum, modes 2, 5 and 6 as
// plain hit points, and mode 4 takes the value from the blackboard.
eTaskState zNPCBTSetCurrentHitPointsAction::Update(float) {
  zNPCCombat* c = CombatOf(this);
  if (!c) return eTaskState_Fail;
  const auto& r = zBTRecord<Vuva::Action_NPC_Set_CombatCurHitPoints>(actionAsset);
  const float v = r.UnionCurHitPoints;
  const float cur = c->GetCurHitPoints();
  const float max = c->GetMaxHitPoints();
  // An unknown mode falls through to this and writes the current value back.
  float next = cur;
  switch (r.newCurHitPoints) {
    case 0:
      next = max;
      break;
    case 1:
      // Only ever raises the value: with a maximum of 200 and v at 50 the floor is 100, so 40
      // becomes 100 and 150 stays.
      next = std::max(cur, max * v / 100.0f);
      break;
    case 2:
      next = v;
      break;
    case 3:
      // The same percentage as mode 1, but it can also lower: 150 of 200 with v at 50 becomes 100.
      next = v / 100.0f * max;
      break;
    case 4:
      // Starts from 0 and not from the current value, so without a client the hit points are set
      // to 0.
      next = 0.0f;
      if (btClient) btClient->blackboard.Read(r.CurHitPointsVariable, next);
      break;
    case 5:
      // Bounded only below: 90 of 100 with v at 20 gives 110, and a large negative v stops at 0.
      next = std::max(cur + v, 0.0f);
      break;
    case 6:
      // Bounded at both ends, so the same 90 plus 20 gives 100.
      next = std::clamp(cur + v, 0.0f, max);
      break;
    default:
      break;
  }
  c->SetCurHitPoints(next);
  return eTaskState_Complete;
}

eTaskState zNPCBTSetInvulnerableAction::Update(float) {
  zNPCCombat* c = CombatOf(this);
  if (!c) return eTaskState_Fail;
  // Blocks hits, while the next action blocks damage through a separate switch; a record flag of 0
  // turns the switch off again.
  c->hitsDisabled = RecordFlag(this);
  return eTaskState_Complete;
}

eTaskState zNPCBTSetUndamageableAction::Update(float) {
  zNPCCombat* c = CombatOf(this);
  if (!c) return eTaskState_Fail;
  c->damageDisabled = RecordFlag(this);
  return eTaskState_Complete;
}

eTaskState zNPCBTSetAutoTargetableAction::Update(float) {
  // Completes even without an NPC, whereas the combat setters above fail without their combat
  // state.
  if (npcBase) npcBase->autoTargetable = RecordFlag(this);
  return eTaskState_Complete;
}

eTaskState zNPCBTKillAction::Update(float) {
  if (npcBase) npcBase->KillAndRemove(false, false, false);
  return eTaskState_Complete;
}

eTaskState zNPCBTRemoveAction::Update(float) {
  if (npcBase) npcBase->KillAndRemove(true, true, false);
  return eTaskState_Complete;
}

// --- Damage to players -----------------------------------------------------------------------------

void zNPCBTPlayerDamageAction::Begin() { std::fill(std::begin(damageTimers), std::end(damageTimers), 0.0f); }

// Lowers the timers, then damages each unspared player inside the range. Whether it does this once
// or goes on depends on the lowest bit of the record's options.
eTaskState zNPCBTDamagePlayerInRangeAction::Update(float dt) {
  const auto& r = zBTRecord<Vuva::Action_NPC_DamagePlayerInRange>(actionAsset);
  LowerTimers(damageTimers, kMaxPlayers, dt);
  if (npcBase) {
    const float range = r.range;
    const bool inSight = r.OnlyDamageIfInLOS != 0;
    zNPCBase* npc = npcBase;
    DamagePlayers(npc, damageTimers, kMaxPlayers, r.DamageInfo, kInRangeRedamage,
                  [&](zNetPlayer* p, const xVec3& body, xVec3& knockback) {
                    const xVec3 d = body - p->GetPosition();
                    // Compares squares to avoid a root. The edge is outside: with a range of 5, a
                    // player at 4.9 is hit and one at exactly 5 is not.
                    if (d.x * d.x + d.y * d.y + d.z * d.z >= range * range) return false;
                    // Asked only for players already in range, as the distance test is the cheaper
                    // one.
                    if (inSight && !LosCache::CheckCachedLineOfSight(npc, p)) return false;
                    // d points from the player to the NPC, so it is turned round to push the
                    // player away.
                    knockback = Flat(d * -1.0f);
                    return true;
                  });
  }
  // With the bit set the task completes after one pass; otherwise it never completes by itself and
  // keeps running.
  return (static_cast<u32>(r.options) & 1) ? eTaskState_Complete : eTaskState_Running;
}

void zNPCBTDamagePlayerShockwaveAction::Begin() {
  // Clears the timers, so players hit in an earlier run are not spared at the start of this one.
  zNPCBTPlayerDamageAction::Begin();
  time = 0.0f;
}

eTaskState zNPCBTDamagePlayerShockwaveAction::Update(float dt) {
  const auto& r = zBTRecord<Vuva::Action_NPC_DamagePlayerShockwave>(actionAsset);
  LowerTimers(damageTimers, kMaxPlayers, dt);
  const float duration = r.Duration;
  if (npcBase) {
    // The outer edge grows evenly with time: a MaxRange of 20 over 2 seconds stands at 10 after 1
    // second, and a RingWidth of 3 puts the inner edge at 7. A Duration of 0 or less uses the full
    // range at once, which avoids the division, and the task then completes in the same update.
    const float outer = duration > 0.0f ? r.MaxRange * time / duration : static_cast<float>(r.MaxRange);
    const float inner = outer - r.RingWidth;
    const float lower = r.LowerBound, upper = r.UpperBound, push = r.KnockbackMultiplier;
    const bool onFloor = r.OnlyDamageIfOnFloor != 0;
    DamagePlayers(npcBase, damageTimers, kMaxPlayers, r.DamageInfo, kShockwaveRedamage,
                  [&](zNetPlayer* p, const xVec3& body, xVec3& knockback) {
                    const xVec3 d = p->GetPosition() - body;
                    const float d2 = d.x * d.x + d.y * d.y + d.z * d.z;
                    // Height bounds are relative to the NPC's position. The outer edge is excluded
                    // and the inner one included, so with edges at 7 and 10 a player at 7 is hit
                    // and one at 10 is not.
                    if (d.y < lower || d.y > upper || d2 >= outer * outer || d2 < inner * inner) return false;
                    if (onFloor && !p->GetFloorSupported()) return false;
                    // The direction is horizontal with length 1, so the multiplier alone sets the
                    // strength and nothing is pushed upwards.
                    knockback = Flat(d) * push;
                    return true;
                  });
  }
  // Advanced after the damage pass, so the first update of a timed wave works with radius 0.
  time += dt;
  return time >= duration ? eTaskState_Complete : eTaskState_Running;
}

// --- Attack slots ----------------------------------------------------------------------------------

eTaskState zNPCBTClaimAttackSlotAction::Update(float) {
  zNPCPerception* perception = npcBase ? npcBase->GetPerception() : nullptr;
  if (!perception) return eTaskState_Fail;
  xEnt* target = const_cast<xEnt*>(perception->GetMainTarget());
  // Stored before the checks below, so it follows the main target even when that is null or the
  // claim is refused.
  perception->attackSlotTarget = target;
  if (!target) return eTaskState_Fail;
  // Targets other than players have no limit on attackers, so the claim succeeds at once.
  if (target->baseType != kPlayerBaseType) return eTaskState_Complete;
  // A player's attackers are admitted by the scene's regulator; without one
  // the claim is refused.
  auto* player = dynamic_cast<zNetPlayer*>(target);
  const zNPCRegulator* regulator = zNPCRegulator::OfScene();
  if (!player || !regulator) return eTaskState_Fail;
  // With a limit of 2, a player who already has 2 attackers refuses the third.
  if (static_cast<int>(player->GetNumAttackers()) >= regulator->GetMaxAllowedAttackers()) return eTaskState_Fail;
  // The order matters: AddAttacker changes the player's list, so it runs only once the regulator
  // has agreed.
  if (!regulator->CanNPCAttack(npcBase, player) || !player->AddAttacker(npcBase)) return eTaskState_Fail;
  return eTaskState_Complete;
}

eTaskState zNPCBTEmitSoundAlertAction::Update(float) {
  const auto& r = zBTRecord<Vuva::Action_NPC_EmitSoundAlert>(actionAsset);
  if (!npcBase) return eTaskState_Complete;
  const auto soundClass = static_cast<Vuva::eSoundAlertClass>(static_cast<u32>(r.SoundAlert));
  const xVec3 at = npcBase->GetPosition();
  // Teammates are told where the target is, so without a main target no alert goes out, yet the
  // task still completes.
  if (r.BroadcastTo == Vuva::eBroadcastSoundAlertTo_Teammates) {
    const zNPCPerception* perception = npcBase->GetPerception();
    const xEnt* target = perception ? perception->GetMainTarget() : nullptr;
    if (target) SoundAlert::EmitSoundAlert(at, soundClass, target->GetPosition(), npcBase->GetTeam());
    return eTaskState_Complete;
  }
  // For every other setting the opposing side hears the alert at the NPC's own position. A baddy
  // alerts the player-friendly team; an NPC of any other team alerts the baddies.
  const Teams_MIRB enemies = npcBase->GetTeam() == MIRB_BADDY_NPCS ? MIRB_PLAYER_FRIENDLY : MIRB_BADDY_NPCS;
  SoundAlert::EmitSoundAlert(at, soundClass, at, enemies);
  return eTaskState_Complete;
}

// Undoes the claim through the stored slot target. Only players were given an attacker, so other
// targets need nothing, and the task completes in every case.
eTaskState zNPCBTReleaseAttackSlotAction::Update(float) {
  zNPCPerception* perception = npcBase ? npcBase->GetPerception() : nullptr;
  xBase* target = perception ? perception->GetAttackSlotTarget() : nullptr;
  if (target && target->baseType == kPlayerBaseType)
    if (auto* player = dynamic_cast<zNetPlayer*>(target)) player->RemoveAttacker(npcBase);
  return eTaskState_Complete;
}

eTaskState zNPCBTRequestAttackAction::Update(float) {
  const auto& r = zBTRecord<Vuva::Action_NPC_RequestAttack>(actionAsset);
  zNetPlayer* player = BoardPlayer(this, r.PlayerVariable);
  if (!player || !npcBase) return eTaskState_Fail;
  // The manager is asked by player index and has the last word: a refusal fails the task, so the
  // tree can choose another branch.
  return zNPCNinjaManager::RequestAttack(npcBase, player->GetPlayerIndex(), r.Duration) ? eTaskState_Complete
                                                                                         : eTaskState_Fail;
}

eTaskState zNPCBTReleaseAttackAction::Update(float) {
  const auto& r = zBTRecord<Vuva::Action_NPC_ReleaseAttack>(actionAsset);
  zNetPlayer* player = BoardPlayer(this, r.PlayerVariable);
  if (!player) return eTaskState_Fail;
  // Uses the same variable lookup as the request, so both records should name the same player
  // variable to reach the same player.
  zNPCNinjaManager::ReleaseAttack(npcBase, player->GetPlayerIndex(), r.Delay);
  return eTaskState_Complete;
}

// --- Explosions and looks ---------------------------------------------------------------------------------------

namespace {

// The explosion uid set off from mat, with the NPC as its source when the
// record says so.
eTaskState Explode(zNPCBase* npc, u64 explosion, bool selfIsSource, const xMat4x3& mat) {
  // An unknown uid fails the task before anything is set off.
  const Vuva::ExplosionAsset* asset = zExplosion::FindAsset(explosion);
  if (!asset) return eTaskState_Fail;
  zExplosion::Explode(*asset, selfIsSource ? npc : nullptr, mat, &mat.pos, true, 1.0f, 1.0f);
  return eTaskState_Complete;
}

}  // namespace

eTaskState zNPCBTExplosionAction::Update(float) {
  const auto& r = zBTRecord<Vuva::Action_NPC_Explosion>(actionAsset);
  const xMat4x3* mat = npcBase ? npcBase->GetMat() : nullptr;
  // Explode takes the matrix by reference, so a missing NPC or matrix has to stop here.
  if (!mat) return eTaskState_Fail;
  return Explode(npcBase, r.Explosion, r.SelfIsSource != 0, *mat);
}

eTaskState zNPCBTExplosionAtPOIAction::Update(float) {
  const auto& r = zBTRecord<Vuva::Action_NPC_ExplosionAtPOI>(actionAsset);
  if (!npcBase) return eTaskState_Fail;
  xMat4x3 at{};
  // Fills the matrix with the place of the point of interest; if the point can't be found, the
  // task fails and no explosion happens.
  if (!BT_Utility::GetPointOfInterest(npcBase, &r.PointOfInterest, &at, nullptr)) return eTaskState_Fail;
  return Explode(npcBase, r.Explosion, r.SelfIsSource != 0, at);
}

// Both indices pass through a signed and then an unsigned 32-bit type, so -1 in the record reaches
// the NPC as 4294967295.
eTaskState zNPCBTSetDiffuseTextureAction::Update(float) {
  const auto& r = zBTRecord<Vuva::Action_NPC_SetDiffuseTexture>(actionAsset);
  if (npcBase)
    npcBase->SetDiffuseTexture(static_cast<u32>(static_cast<s32>(r.materialIndex)),
                               static_cast<u32>(static_cast<s32>(r.textureIndex)));
  return eTaskState_Complete;
}
