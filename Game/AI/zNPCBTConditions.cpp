/*
 * Answers a behaviour tree's yes-or-no questions about one NPC: its state, the damage it took, the
 * players, distances and cover. Set-up copies or converts the record words worth keeping, so it
 * must run before the first evaluation of a condition that keeps any; the others read their record
 * in place each time. An evaluation then gathers its inputs from the NPC's components, the
 * client's blackboard and the player list, and mostly answers false when one is absent. Two
 * geometry tests also write a result to the blackboard, so evaluating them has a side effect.
 */
#include "Game/AI/zNPCBTConditions.h"

#include "Core/x/xMath.h"
#include "Core/x/xMath3.h"
#include "Core/x/xModel.h"
#include "Core/x/xString.h"
#include "Engine/World/Entity.h"
#include "Game/AI/zBTClient.h"
#include "Game/AI/zBlackboardKeys.h"
#include "Game/AI/zCoverSpot.h"
#include "Game/AI/zIWallNet.h"
#include "Game/AI/zNPCBTCatalogue.h"
#include "Game/AI/zNPCCombat.h"
#include "Game/AI/zNPCGeneric.h"
#include "Game/AI/zNPCPerception.h"
#include "Game/AI/zNPCSteering.h"
#include "Game/World/zTeam.h"
#include "Game/AI/zWallNet.h"
#include "Game/Player/zCombatHitSpot.h"
#include "Game/Player/zPlayerContainer.h"
#include "Game/Player/zPlayerLocationEntConnector.h"
#include "Game/Scene/zViewport.h"

#include <cmath>

ZBT_DEFINE_TYPE_ID(zNPCBTHitCountCondition, "Condition_NPC_HitCount")

namespace {

constexpr u32 kTypePlayer = 111;

// Nothing is copied or checked here: the caller must name the record type that belongs to its
// condition. A null asset stays null, so callers test the result before reading a field.
template <class R>
const R* Record(const Vuva::ConditionBase* asset) {
  return reinterpret_cast<const R*>(asset);
}

const zNPCCombat* CombatOf(const zNPCBase* npc) { return npc ? npc->GetCombat() : nullptr; }

// Null when any link is missing: the NPC, its steering or the steering's net. The callers treat
// all three alike and answer false.
const zWallNet* SteeringNet(const zNPCBase* npc) {
  const zNPCSteering* steering = npc ? npc->GetSteering() : nullptr;
  return steering ? steering->wallNet : nullptr;
}


// The literal or the float variable; false when it cannot be resolved.
bool ReadFloat(const zBTClient* client, const Vuva::FloatValueUnion& v, float& out) {
  return BT_Utility::GetFloatFromUnion(client ? &client->blackboard : nullptr, &v, &out);
}

// The player under key (none when it is absent or empty).
zNetPlayer* PlayerIn(const zBTClient* client, u32 key) {
  zNetPlayer* p = nullptr;
  if (client) client->blackboard.Read<zNetPlayer*>(key, p);
  return p;
}

// A record may leave its key at 0 to mean the current player. Only conditions that pass their key
// through here get that default.
u32 PlayerKey(u32 recordKey) { return recordKey ? recordKey : static_cast<u32>(NPC_VAR_CURRENT_PLAYER); }

bool IsHuman(const zNetPlayer* p) { return p && !p->IsAI(); }

// Adds up every damage record the combat component holds now, with no filter for damage over time
// or volumetric damage. Without a combat component the loop does not run and the sum is 0.
float SumDamageHP(const zNPCCombat* combat) {
  float sum = 0.0f;
  for (u32 i = 0, n = combat ? combat->GetDamageCount() : 0; i < n; ++i) sum += combat->GetDamageInfo(i)->damageHP;
  return sum;
}

// Callers pass the measured value as a and the record's value as b, so an ordering operator reads
// as "measured against wanted". Swapping them would turn such conditions round.
bool Compare(float a, float b, u32 op) { return BT_Utility::Compare(a, b, static_cast<Vuva::eBoolOperators>(op)); }

// The hit-point value a record compares against.
float HitPointValue(const zBTClient* client, const zNPCCombat* combat, const Vuva::Condition_NPC_HitPoints& r) {
  // hitCount tells which member of the union is live, so no member may be read before this choice.
  switch (static_cast<u32>(r.hitCount)) {
    case 0:
      return static_cast<float>(static_cast<s32>(r.Value));
    case 1: {
      // A variable that is absent from the blackboard, or a missing client, compares as 0 rather
      // than failing the condition.
      int v = 0;
      if (client) client->blackboard.Read<int>(r.Variable, v);
      return static_cast<float>(v);
    }
    case 2:
      // A percentage of the NPC's maximum: 25 with a maximum of 400 gives 25 * 400 / 100 = 100 hit
      // points.
      return static_cast<float>(static_cast<s32>(r.PercentOfMax)) * (combat ? combat->GetMaxHitPoints() : 0.0f) /
             100.0f;
    default:
      return 0.0f;
  }
}

// Resolves a point of interest and keeps only its position. On failure out is left as it was, so
// callers must check the result; ent, when given, is handed on to the lookup to receive the entity
// behind the point.
bool PointOf(const zNPCBase* npc, const Vuva::PointOfInterestUnion& poi, xVec3& out, const xBase** ent = nullptr) {
  xMat4x3 m{};
  if (!BT_Utility::GetPointOfInterest(npc, &poi, &m, ent)) return false;
  out = m.pos;
  return true;
}

// The record's first word (0 without a record).
u32 FirstWord(const Vuva::ConditionBase* record) {
  // The one-word conditions share this layout, so a single reader serves them whatever their word
  // means.
  const auto* r = Record<Vuva::Condition_NPC_Word>(record);
  return r ? static_cast<u32>(r->Type) : 0u;
}

// The cast gives null both for a null NPC and for one of another class, so the cover conditions
// need just one test.
const zNPCGeneric* ConstGeneric(const zNPCBase* npc) { return dynamic_cast<const zNPCGeneric*>(npc); }

}  // namespace

// --- The NPC's own state ----------------------------------------------------------------------

bool zNPCBTVisibleCondition::Evaluate() {
  if (!npcBase || !xEntIsVisible(npcBase)) return false;
  const World::xJQModel* model = npcBase->jqModel.data;
  // Alpha can only veto: an NPC without a model passes on the entity's visibility alone.
  return !model || model->GetColorMulAlpha() >= 0.5f;
}

bool zNPCBTCollidedWithWallCondition::Evaluate() { return npcBase && npcBase->collidedWithWall; }

bool zNPCBTIsOnGroundCondition::Evaluate() { return npcBase && npcBase->GetFloorCollision(); }

bool zNPCBTMovingCondition::Evaluate() {
  const auto* r = Record<Vuva::Condition_NPC_Moving>(asset);
  if (!npcBase || !r) return false;
  const float speed = r->Speed;
  // Comparing squares saves a square root: with Speed 3 the squared velocity must exceed 9.
  return npcBase->GetVelocity().length2() > speed * speed;
}

void zNPCBTWillAnimLeaveWallnetCondition::Setup(const Vuva::ConditionBase* record) {
  zNPCBTCondition::Setup(record);
  const auto* r = Record<Vuva::Condition_NPC_AnimState>(record);
  animStateID = r ? static_cast<u32>(r->Animation) : 0u;
}

bool zNPCBTWillAnimLeaveWallnetCondition::Evaluate() {
  xVec3 motion{0, 0, 0};
  if (!npcBase || !npcBase->GetAnimRootMotion(animStateID, motion)) return false;
  const zWallNet* net = SteeringNet(npcBase);
  if (!net) return false;
  const xMat4x3* m = npcBase->GetMat();
  // The root motion is in the NPC's own axes, so each component is carried along the matching
  // world axis. With motion (0, 0, 2), the NPC at (5, 0, 5) and facing (1, 0, 0), the end is (7,
  // 0, 5). Only this end point is looked up, not the way to it.
  const xVec3 end = m->pos + m->left * motion.x + m->up * motion.y + m->at * motion.z;
  return net->FindTriangleIDXZ(end) == zWallNet::kNoTriangle;
}

bool zBTConditionNPCDoesAnimExist::Evaluate() {
  const auto* r = Record<Vuva::Condition_NPC_AnimState>(asset);
  return npcBase && r && npcBase->DoesAnimExist(static_cast<unsigned>(r->Animation));
}

bool zNPCBTDOTCondition::Evaluate() { return npcBase && !npcBase->newDotData.HasNoActiveEffects(); }

bool zNPCBTOffScreenCondition::Evaluate() {
  if (!npcBase) return false;
  int viewport = 0;
  for (int i = 0, n = zPlayerCount(); i < n; ++i) {
    const zNetPlayer* p = zPlayerAt(i);
    // The loop does not stop at the first human: with humans on viewports 0 and 1, in that order,
    // only viewport 1 is tested.
    if (p && !p->IsAI()) viewport = p->viewportIndex;
  }
  xVec2 screen{};
  float depth = 0.0f;
  return !zViewportWorldToScreen(viewport, npcBase->GetPosition(), screen, depth, true);
}

// --- Damage -------------------------------------------------------------------------------------

void zNPCBTAffectedByElementalCondition::Setup(const Vuva::ConditionBase* record) {
  zNPCBTCondition::Setup(record);
  type = static_cast<Vuva::eElemental>(FirstWord(record));
}
bool zNPCBTAffectedByElementalCondition::Evaluate() {
  return CombatOf(npcBase) && AffectedByElemental(npcBase, type);
}

void zNPCBTDamagedByTypeCondition::Setup(const Vuva::ConditionBase* record) {
  zNPCBTCondition::Setup(record);
  type = FirstWord(record);
}
bool zNPCBTDamagedByTypeCondition::Evaluate() {
  const zNPCCombat* c = CombatOf(npcBase);
  return c && c->HitByType(type);
}

void zNPCBTDamageModifierFlags::Setup(const Vuva::ConditionBase* record) {
  zNPCBTCondition::Setup(record);
  flags = FirstWord(record);
}
bool zNPCBTDamageModifierFlags::Evaluate() {
  const zNPCCombat* c = CombatOf(npcBase);
  return c && c->HitMatchesAnyDamageModifierFlags(flags);
}

void zNPCBTDamagedInAreaCondition::Setup(const Vuva::ConditionBase* record) {
  zNPCBTCondition::Setup(record);
  const auto* r = Record<Vuva::Condition_NPC_DamagedInArea>(record);
  if (!r) return;
  // The record's type and value words are viewed as the hit-spot union, so the two layouts must
  // stay the same. Resolving the area once here leaves a single byte for Evaluate to hand on.
  hitArea = GetHitAreaFromHitSpotAsset(*reinterpret_cast<const Vuva::HitAreaUnion*>(&r->HitAreaForGame));
}
bool zNPCBTDamagedInAreaCondition::Evaluate() {
  const zNPCCombat* c = CombatOf(npcBase);
  const auto* r = Record<Vuva::Condition_NPC_DamagedInArea>(asset);
  if (!c || !r) return false;
  if (r->CheckType == 0) return c->HitInArea(hitArea);
  if (r->CheckType == 1) return c->MostDamageInArea(hitArea);
  return false;
}

void zNPCBTDamagedFromDirectionCondition::Setup(const Vuva::ConditionBase* record) {
  zNPCBTCondition::Setup(record);
  hitDirection = static_cast<u8>(FirstWord(record) & 0xFFu);
}
// Finds the side the damage came from by adding up one push direction per damage record and
// comparing the total with the NPC's axes.
bool zNPCBTDamagedFromDirectionCondition::Evaluate() {
  const zNPCCombat* c = CombatOf(npcBase);
  if (!c) return false;
  const xMat4x3* m = npcBase->GetMat();
  xVec3 d{0, 0, 0};
  for (u32 i = 0, n = c->GetDamageCount(); i < n; ++i) {
    const zNPCGetsDamageInfo* info = c->GetDamageInfo(i);
    // A record with this flag brings its own push vector, added at full length, so a strong
    // knockback outweighs the unit vectors added below.
    if (info->flags & 0x200u) {
      d += info->knockback;
    } else if (info->from && (info->from->baseFlags & 0x20u)) {
      xVec3 v = m->pos - static_cast<const xEnt*>(info->from)->GetPosition();
      v.NormalizeSafe();
      d += v;
    }
  }
  // Hits from opposite sides can cancel out, and a sum near zero has no direction to normalize. It
  // is left as it is, so the dot products stay near 0 and no side matches.
  if (d.length2() >= 9.9999994e-11f) d.normalize();
  // The sum points away from the source, hence the negative test for the front: a hit from
  // straight ahead gives d = -at and a dot of -1, which is below -0.7071. That limit is the cosine
  // of 45 degrees, so the sides are 0 front, 1 back, 2 left and 3 right, and a push that is mostly
  // vertical matches none.
  switch (hitDirection) {
    case 0:
      return m->at.dot(d) < -0.7071f;
    case 1:
      return m->at.dot(d) > 0.7071f;
    case 2:
      return m->left.dot(d) < -0.7071f;
    case 3:
      return m->left.dot(d) > 0.7071f;
    default:
      return false;
  }
}

bool zNPCBTDamagedByTeamCondition::Evaluate() {
  // Every value of the record's team asks for team 0.
  const zNPCCombat* c = CombatOf(npcBase);
  for (u32 i = 0, n = c ? c->GetDamageCount() : 0; i < n; ++i)
    if (static_cast<u32>(zTeamGetTeam(c->GetDamageInfo(i)->from)) == 0u) return true;
  return false;
}

void zNPCBTDamagedCondition::Setup(const Vuva::ConditionBase* record) {
  zNPCBTCondition::Setup(record);
  const auto* r = Record<Vuva::Condition_NPC_Damaged>(record);
  if (!r) return;
  nonzero = r->nonzero != 0;
  includeDOT = r->includeDOT != 0;
  DOT_Setting = static_cast<DOTSetting>(static_cast<u32>(r->DOTSetting));
  Volumetric_Setting = static_cast<VolumetricSetting>(static_cast<u32>(r->VolumetricSetting));
}

// Takes the damage records in turn and returns at the first that counts. One that is refused never
// ends the search, so a later plain hit can still answer true.
bool zNPCBTDamagedCondition::IsDamaged(const zNPCCombat* combat, float threshold) const {
  for (u32 i = 0, n = combat ? combat->GetDamageCount() : 0; i < n; ++i) {
    const zNPCGetsDamageInfo* info = combat->GetDamageInfo(i);
    const zCombatDamageInfo& raw = info->rawCombatDamageInfo;
    if (info->damageHP <= threshold) continue;
    // With first-tick-only set, this flag rules a record out before its kind is looked at, so it
    // also drops records that are not damage over time.
    if (DOT_Setting == IncludeFirstDOTOnly && (static_cast<u32>(raw.damageInfo.DamageModifierFlags) & 0x20u)) continue;
    // Damage over time is judged by its own setting alone and never reaches the volumetric test.
    // With IncludeFirstDOTOnly, a record whose damagesApplied is 1 counts and one at 3 is passed
    // over.
    if (zCombatDamageInfoIsDOT(raw)) {
      if (DOT_Setting == IncludeAllDOT || (DOT_Setting == IncludeFirstDOTOnly && raw.dot.damagesApplied == 1))
        return true;
      continue;
    }
    // Damage that is neither over time nor volumetric needs no setting: passing the threshold is
    // enough.
    if (raw.damageMode != DAMAGE_MODE_VOLUMETRIC) return true;
    if (Volumetric_Setting == IncludeAllVolumetric ||
        (Volumetric_Setting == IncludeFirstVolumetricOnly && raw.volumetric.damagesApplied == 1))
      return true;
  }
  return false;
}

// The threshold is exclusive. With nonzero set, a hit of 0 does not count; without it, -1000 lets
// hits of zero or negative damage through as well.
bool zNPCBTDamagedCondition::Evaluate() { return IsDamaged(CombatOf(npcBase), nonzero ? 0.0f : -1000.0f); }

bool zNPCBTDamageHPCondition::Evaluate() {
  const auto* r = Record<Vuva::Condition_NPC_DamageHP>(asset);
  float v = 0.0f;
  if (!r || !ReadFloat(btClient, r->Value, v)) return false;
  return Compare(SumDamageHP(CombatOf(npcBase)), v, r->CompOperator);
}

bool zNPCBTHitPointCountCondition::Evaluate() {
  const auto* r = Record<Vuva::Condition_NPC_HitPoints>(asset);
  const zNPCCombat* c = CombatOf(npcBase);
  if (!r || !c) return false;
  return Compare(c->GetCurHitPoints(), HitPointValue(btClient, c, *r), r->compOperator);
}

bool zNPCBTLostHitPointCountCondition::Evaluate() {
  const auto* r = Record<Vuva::Condition_NPC_HitPoints>(asset);
  if (!r) return false;
  const zNPCCombat* c = CombatOf(npcBase);
  // A share of a maximum the NPC does not have cannot be compared.
  if (!c && static_cast<u32>(r->hitCount) == 2) return false;
  // Lost points are the sum of the damage records held now, not the maximum less the current
  // points. Records of 30 and 20 against 10 percent of a maximum of 400 compare 50 with 40.
  return Compare(SumDamageHP(c), HitPointValue(btClient, c, *r), r->compOperator);
}

bool zNPCBTHitCountCondition::Evaluate() {
  const auto* r = Record<Vuva::Condition_NPC_HitPoints>(asset);
  if (!r) return false;
  int hits = 0;
  // The count comes from the blackboard, not from the combat component, and is 0 while nothing has
  // been stored.
  if (btClient) btClient->blackboard.Read<int>(NPC_VAR_HIT_COUNT, hits);
  return Compare(static_cast<float>(hits), static_cast<float>(static_cast<s32>(r->Value)), r->compOperator);
}

// --- Players --------------------------------------------------------------------------------------

bool zNPCBTLockedPlayerIsHumanCondition::Evaluate() { return IsHuman(PlayerIn(btClient, NPC_VAR_LOCKED_PLAYER)); }
bool zNPCBTCurrPlayerIsHumanCondition::Evaluate() { return IsHuman(PlayerIn(btClient, NPC_VAR_CURRENT_PLAYER)); }
bool zNPCBTPlayerIsHumanCondition::Evaluate() {
  const auto* r = Record<Vuva::Condition_NPC_PlayerVariable>(asset);
  return IsHuman(PlayerIn(btClient, PlayerKey(r ? static_cast<u32>(r->PlayerVariable) : 0u)));
}

void zNPCBTCurrPlayerIsPlayerCondition::Setup(const Vuva::ConditionBase* record) {
  zNPCBTCondition::Setup(record);
  playerName = PLAYER_UNKNOWN;
}
bool zNPCBTCurrPlayerIsPlayerCondition::Evaluate() {
  zNetPlayer* p = PlayerIn(btClient, NPC_VAR_CURRENT_PLAYER);
  return p && p->GetPlayerName() == playerName;
}

void zNPCBTPlayerIsPlayerCondition::Setup(const Vuva::ConditionBase* record) {
  zNPCBTCondition::Setup(record);
  playerName = PLAYER_UNKNOWN;
}
bool zNPCBTPlayerIsPlayerCondition::Evaluate() {
  const auto* r = Record<Vuva::Condition_NPC_PlayerIsPlayer>(asset);
  zNetPlayer* p = r ? PlayerIn(btClient, r->PlayerVariable) : nullptr;
  return p && p->GetPlayerName() == playerName;
}

bool zNPCBTIsPlayerDefeatedCondition::Evaluate() {
  // Looks at player 0 directly and not at a player held in the blackboard; no such player means
  // not defeated.
  const zNetPlayer* p = zPlayerAt(0);
  return p && p->IsDead();
}

bool zNPCBTIsPlayerValidCondition::Evaluate() {
  const auto* r = Record<Vuva::Condition_NPC_PlayerVariable>(asset);
  const zNetPlayer* p = PlayerIn(btClient, PlayerKey(r ? static_cast<u32>(r->PlayerVariable) : 0u));
  const zWallNet* net = SteeringNet(npcBase);
  return p && net && net->IsInsideWallNetXZ(p->GetMat()->pos);
}

bool zNPCBTCheckPlayerTypeCondition::Evaluate() {
  // The variable is read; nothing is tested.
  const auto* r = Record<Vuva::Condition_NPC_CheckPlayerType>(asset);
  if (r) PlayerIn(btClient, r->PlayerVariable);
  return false;
}

void zNPCBTIsToLockedPlayerSideCondition::Setup(const Vuva::ConditionBase* record) {
  zNPCBTCondition::Setup(record);
  side = FirstWord(record);
}
bool zNPCBTIsToLockedPlayerSideCondition::Evaluate() {
  const zNetPlayer* p = PlayerIn(btClient, NPC_VAR_LOCKED_PLAYER);
  if (!p || !npcBase) return false;
  const xMat4x3* pm = p->GetMat();
  // Points from the NPC to the player and is measured on the player's axes, so the signs are
  // reversed: for a player at the origin facing +z and an NPC at (0, 0, 10), d is (0, 0, -1) and
  // side 0, in front, holds.
  xVec3 d = pm->pos - npcBase->GetMat()->pos;
  d.NormalizeSafe();
  // The vector was normalized with its height, so height weakens the four flat sides. An NPC 10
  // ahead and 11 above gives about -0.67 flat and -0.74 in y, and matches no side at all.
  const auto dotXZ = [](const xVec3& a, const xVec3& b) { return a.x * b.x + a.z * b.z; };
  switch (side) {
    case 0:
      return dotXZ(d, pm->at) <= -0.7f;
    case 1:
      return dotXZ(d, pm->at) >= 0.7f;
    case 2:
      return dotXZ(d, pm->left) <= -0.7f;
    case 3:
      return dotXZ(d, pm->left) >= 0.7f;
    case 4:
      // The last two sides use the world's y, not the player's up axis: 4 is the NPC above the
      // player, 5 below.
      return d.y <= -0.8f;
    case 5:
      return d.y >= 0.8f;
    default:
      return false;
  }
}

bool zNPCBTCheckPlayerInventoryCondition::Evaluate() {
  const auto* r = Record<Vuva::Condition_NPC_CheckPlayerInventory>(asset);
  const World::EntityManager* mgr = World::GetEntityManager();
  if (!r || !mgr) return false;
  u32 size = 0;
  // The item must resolve before anyone is counted; an unknown asset answers false in both modes.
  const void* blob = mgr->FindAsset(static_cast<u64>(r->WeaponAssetID), &size);
  if (!blob) return false;
  const auto* item = static_cast<const Vuva::InventoryItemAsset*>(blob);
  int active = 0, have = 0;
  for (int j = 0, n = zPlayerCount(); j < n; ++j) {
    const zNetPlayer* p = zPlayerAt(j);
    if (!p || !p->IsActive()) continue;
    ++active;
    // The inventory is shared by all players and is asked by player index, so j must be the index
    // from the player list, not a count of active players.
    if (zNetPlayer::inventory.GetItemCount(item, j) != 0) ++have;
  }
  switch (static_cast<u32>(r->CheckPlayer)) {
    case 0:
      return have >= 1;
    case 1:
      // With no active player both counts are 0 and "every one" holds, while "any" above does not.
      return have == active;
    default:
      return false;
  }
}

bool zBTConditionNPCIsAttackSlotClaimed::Evaluate() {
  const zNPCPerception* p = npcBase ? npcBase->GetPerception() : nullptr;
  xBase* t = p ? p->GetAttackSlotTarget() : nullptr;
  // The type word is checked before the class cast, so other kinds of target are turned away
  // early.
  if (!t || t->baseType != kTypePlayer) return false;
  const auto* player = dynamic_cast<const zNetPlayer*>(t);
  return player && player->IsAttacking(npcBase);
}

// --- Geometry -----------------------------------------------------------------------------------

void zNPCBTDirectionCondition::SetDirection(float directionDeg, float toleranceDeg) {
  // Builds a unit vector in local axes, where x is left and z is forward. 90 degrees gives (-1, 0,
  // 0), the right-hand side. A tolerance of 45 degrees becomes a cosine of 0.7071, and a wider
  // tolerance gives a lower cosine, so the tests use >=.
  const float a = directionDeg * xDEG2RAD;
  directionVector = {std::sin(-a), 0.0f, std::cos(-a)};
  toleranceCosine = std::cos(toleranceDeg * xDEG2RAD);
}

void zNPCBTDirectionToPOICondition::Setup(const Vuva::ConditionBase* record) {
  zNPCBTCondition::Setup(record);
  const auto* r = Record<Vuva::Condition_NPC_DirectionToPOI>(record);
  if (r) SetDirection(r->Direction, r->Tolerance);
}
bool zNPCBTDirectionToPOICondition::Evaluate() {
  const auto* r = Record<Vuva::Condition_NPC_DirectionToPOI>(asset);
  if (!r || !npcBase) return false;
  // A copy, because a bone's matrix may replace it below; position and axes then both come from
  // the bone.
  xMat4x3 m = *npcBase->GetMat();
  const s32 bone = r->BoneIndex;
  if (bone != -1) {
    // A bone the model does not have answers false.
    const World::xJQModel* model = npcBase->jqModel.data;
    if (!model || bone < 0 || bone >= xModelGetBoneCount(model)) return false;
    xModelGetBoneMatScaled(&m, model, bone);
  }
  xVec3 w{};
  xMat3x3RMulVec(&w, &m, &directionVector);
  xVec3 p{};
  if (!PointOf(npcBase, r->PointOfInterest, p)) return false;
  // Levelling the point with the origin makes the test one of heading only, whatever the height
  // between them.
  p.y = m.pos.y;
  const xVec3 d = p - m.pos;
  // A point straight above or below gives 0/0, which is no answer.
  return d.dot(w) / d.length() >= toleranceCosine;
}

void zNPCBTDirectionToVelocityCondition::Setup(const Vuva::ConditionBase* record) {
  zNPCBTCondition::Setup(record);
  const auto* r = Record<Vuva::Condition_NPC_DirectionToVelocity>(record);
  if (r) SetDirection(r->Direction, r->Tolerance);
}
bool zNPCBTDirectionToVelocityCondition::Evaluate() {
  if (!npcBase) return false;
  xVec3 w{};
  xMat3x3RMulVec(&w, npcBase->GetMat(), &directionVector);
  const xVec3 v = npcBase->GetVelocity();
  // The velocity keeps its vertical part: moving 3 forward and 4 down gives 3 / 5 = 0.6, outside a
  // 45 degree tolerance straight ahead. At rest this is 0/0, which compares false.
  return v.dot(w) / v.length() >= toleranceCosine;
}

bool zBTConditionNPCDistanceTo::Evaluate() {
  const auto* r = Record<Vuva::Condition_NPC_Distance_To>(asset);
  xVec3 p{};
  float v = 0.0f;
  if (!r || !btClient || !PointOf(npcBase, r->PointOfInterest, p) || !ReadFloat(btClient, r->OffsetValue, v))
    return false;
  // The distance arrives squared, so the offset is squared to match: 5 is compared as 25. A change
  // to one side must be made to both.
  return Compare(btClient->CalcDistanceSquareFromPos(p, r->IgnoreY != 0), v * v, r->compOperator);
}

bool zBTConditionNPCDistanceBetween::Evaluate() {
  const auto* r = Record<Vuva::Condition_NPC_Between>(asset);
  xVec3 a{}, b{};
  float v = 0.0f;
  if (!r || !PointOf(npcBase, r->PointOfInterest1, a) || !PointOf(npcBase, r->PointOfInterest2, b) ||
      !ReadFloat(btClient, r->OffsetValue, v))
    return false;
  return Compare(a.Distance2(b), v * v, r->compOperator);
}

bool zBTConditionNPCHeightDifference::Evaluate() {
  const auto* r = Record<Vuva::Condition_NPC_Between>(asset);
  xVec3 a{}, b{};
  float v = 0.0f;
  if (!r || !PointOf(npcBase, r->PointOfInterest1, a) || !PointOf(npcBase, r->PointOfInterest2, b) ||
      !ReadFloat(btClient, r->OffsetValue, v))
    return false;
  // Signed, second point minus first: heights 4 and 7 give 3, and swapping the points gives -3.
  // Nothing is squared here, so a negative offset keeps its meaning.
  return Compare(b.y - a.y, v, r->compOperator);
}

bool zBTConditionNPCWithinMaxTargetDistance::Evaluate() {
  const auto* r = Record<Vuva::Condition_NPC_WithinMaxTargetDistance>(asset);
  xVec3 p{};
  if (!r || !btClient || !PointOf(npcBase, r->PointOfInterest, p)) return false;
  const float d2 = btClient->CalcDistanceSquareFromPos(p, false);
  const Vuva::NPC_Combat* combat = GetCombatAsset(npcBase);
  // No combat asset means no range limit, so any point that resolves is within it.
  if (!combat) return true;
  const float range = combat->MaxTargetRange;
  return d2 <= range * range;
}

// Sweeps a circle of the NPC's own XZ radius from the first point to the second over its wall net;
// the path is direct when nothing is hit.
bool zBTConditionNPCDirectPathBetween::Evaluate() {
  const auto* r = Record<Vuva::Condition_NPC_DirectPathBetween>(asset);
  xVec3 s{}, e{};
  if (!r || !PointOf(npcBase, r->PointOfInterest1, s) || !PointOf(npcBase, r->PointOfInterest2, e)) return false;
  const zWallNet* net = SteeringNet(npcBase);
  if (!net) return false;
  xVec3 dir = e - s;
  const float len = dir.length();
  // Points that coincide have no direction, and dividing by a zero length would fill dir with
  // invalid numbers.
  if (len > 0.0f) dir /= len;
  zWallNetCollis collis{};
  const u32 endKey = r->EndPointVariable;
  // The exact stopping point is asked for only when the record names a variable to hold it.
  collis.calculateExactPoint = endKey != 0;
  zWallNetPositionXZ at;
  at.SetupPosition(s, net);
  const float radius = npcBase->GetBoundRadiusXZ();
  // Too short to sweep, so the circle is tested where it stands. This way out leaves the end-point
  // variable unwritten.
  if (len <= 9.9999997e-6f) return !zIWallNet::IntersectsCircle(net, &at, radius);
  const bool hit = zIWallNet::IntersectsSweptCircle(net, &at, &dir, radius, len, collis, false);
  if (endKey && btClient) {
    // A clear path stores the second point, a blocked one the stopping point if the sweep supplied
    // it, and otherwise the zero vector.
    const xVec3 end = !hit ? e : (collis.consumed && collis.calculateExactPoint ? collis.endPoint : xVec3{0, 0, 0});
    btClient->blackboard.Write<xVec3>(endKey, end);
  }
  return !hit;
}

bool zBTConditionNPCLineOfSightBetween::Evaluate() {
  const auto* r = Record<Vuva::Condition_NPC_LineOfSightBetween>(asset);
  if (!r) return false;
  xVec3 a{}, b{};
  const xBase* ent1 = nullptr;
  const xBase* ent2 = nullptr;
  if (!PointOf(npcBase, r->PointOfInterest1, a, &ent1) || !PointOf(npcBase, r->PointOfInterest2, b, &ent2))
    return false;
  const auto zero = [](const BE<float>* o) { return o[0] == 0.0f && o[1] == 0.0f && o[2] == 0.0f; };
  // The perception cache is asked only for the plain case: entity to entity, no bone, no offset
  // and this one layer. A single non-zero offset component is enough to bypass it.
  if (static_cast<s32>(r->BoneIndex1) == -1 && static_cast<s32>(r->BoneIndex2) == -1 && zero(r->Offset1) &&
      zero(r->Offset2) && static_cast<u32>(r->Layer) == 19u && ent1 && ent2) {
    // A generic NPC or a plain NPC base, by its run-time class.
    const auto* npc = dynamic_cast<const zNPCBase*>(ent1);
    zNPCPerception* p = npc ? npc->GetPerception() : nullptr;
    bool result = false;
    // When the cache can answer, its result is final and PercentDistVariable is not touched.
    if (p && p->CheckCachedLineOfSight(dynamic_cast<const xEnt*>(ent2), &result, r->ForceCheck != 0)) return result;
  }
  // No test is made otherwise.
  if (const u32 key = r->PercentDistVariable; key && btClient) btClient->blackboard.Write<float>(key, -1.0f);
  return true;
}

// --- Cover ----------------------------------------------------------------------------------------

bool zBTConditionNPCCoverActionHasLosToTarget::Evaluate() {
  const auto* r = Record<Vuva::Condition_NPC_CoverActionHasLosToTarget>(asset);
  const zNPCGeneric* g = ConstGeneric(npcBase);
  return r && g && g->CoverActionHasLosToTarget(r->CoverAction, r->CheckLOS != 0);
}
bool zBTConditionNPCIsCoverSettingsSet::Evaluate() {
  const zNPCGeneric* g = ConstGeneric(npcBase);
  // The settings count as set once at least one cover action is present in them.
  return g && g->coverSettings.CoverActions != 0;
}
bool zBTConditionNPCIsCoverCompromised::Evaluate() {
  const zNPCGeneric* g = ConstGeneric(npcBase);
  return g && g->IsCoverCompromised();
}
bool zBTConditionNPCIsCoverSemiCompromised::Evaluate() {
  const zNPCGeneric* g = ConstGeneric(npcBase);
  return g && g->IsCoverSemiCompromised();
}
bool zBTConditionNPCIsCoverFlankedAround::Evaluate() {
  const zNPCGeneric* g = ConstGeneric(npcBase);
  return g && g->IsCoverFlankedAround();
}
bool zBTConditionNPCCheckCoverSettings::Evaluate() {
  const auto* r = Record<Vuva::Condition_NPC_Word>(asset);
  const zNPCGeneric* g = ConstGeneric(npcBase);
  if (!r || !g) return false;
  switch (static_cast<u32>(r->Type)) {
    case 0: {
      const zCoverSpot* spot = g->GetCoverSpot();
      // The NPC may have no spot, and the spot no asset; either way the answer is false.
      return spot && spot->asset && spot->asset->StayHere != 0;
    }
    case 1:
      return g->coverSettings.CoverThreshold >= 100.0f;
    default:
      return false;
  }
}
