/*
 * Turns a player template record into an entity that holds its tuning in ready form. A registrar
 * ties the record's type to a factory, and the constructor hands over to Setup, which keeps the
 * record or falls back to a default one, looks up the combat record, fills the combat figures and
 * then derives the jump kinematics. The entity points at the record instead of copying it, so the
 * record has to outlive the entity.
 */
#include "Game/Player/zPlayerTemplate.h"

#include "Core/x/xMemMgr.h"
#include "Engine/Util/RTTID.h"
#include "Engine/World/Entity.h"

#include <cstring>

namespace Vuva {

namespace {
// Being constinit, the table is complete before registrations that run during static
// initialisation can read it.
constinit const Schema::Field kPlayerTemplateFields[] = {
    SCHEMA_EMBED(PlayerTemplate, base, kxBaseAssetRecord),
    SCHEMA_VALUE(PlayerTemplate, ChrAssetID),
    SCHEMA_VALUE(PlayerTemplate, AIBehaviorSet),
    SCHEMA_VALUE(PlayerTemplate, TeamBuffFX),
    SCHEMA_VALUE(PlayerTemplate, CollisionType),
    SCHEMA_VALUE(PlayerTemplate, CollisionRotWithPlayer),
    SCHEMA_VALUE(PlayerTemplate, CollisionMaxSlope),
    SCHEMA_VALUE(PlayerTemplate, StartingHealth),
    SCHEMA_VALUE(PlayerTemplate, MaxMaximumHealth),
    SCHEMA_VALUE(PlayerTemplate, BuffedMaxHPScale),
    SCHEMA_VALUE(PlayerTemplate, CombatAsset),
    SCHEMA_VALUE(PlayerTemplate, StaticFriction),
    SCHEMA_VALUE(PlayerTemplate, DynamicFriction),
    SCHEMA_VALUE(PlayerTemplate, AirDrag),
    SCHEMA_EMBED(PlayerTemplate, OneLinerGroup, kSoundBankSourceRecord),
    SCHEMA_POINTER(PlayerTemplate, JawFlapName, Schema::Text()),
    SCHEMA_VALUE(PlayerTemplate, PlayerName),
};
}  // namespace

constinit const Schema::Record kPlayerTemplateRecord =
    SCHEMA_RECORD(PlayerTemplate, "PlayerTemplate", kPlayerTemplateFields, 8);
SCHEMA_REGISTER(kPlayerTemplateRecord, Schema::kTypeTable);

World::Entity* PlayerTemplate::Create(World::EntityHandleBase* handle, PlayerTemplate* asset) {
  return new (Memory::GlobalHeap, eMemMgrTag_EntityMisc) zPlayerTemplate(handle, asset);
}

namespace {
// Adapts the typed factory to the untyped signature the registrar takes; the asset has to be a
// PlayerTemplate or null.
World::Entity* CreateTemplate(World::EntityHandleBase* handle, void* asset) {
  return PlayerTemplate::Create(handle, static_cast<PlayerTemplate*>(asset));
}
const Util::RTTID_Registrar gTemplateRegistrar(Util::RTTID_PlayerTemplate, nullptr, &CreateTemplate);
}  // namespace

}  // namespace Vuva

void zJumpParams::Setup(const Vuva::PlayerTemplate::JumpData* data) {
  height = data ? static_cast<float>(data->Height) : 2.1f;
  time = data ? static_cast<float>(data->AirTime) : 0.775f;
  timeApex = 0.5f * time;
  // Half the air time goes to the rise. This equals 2 * height / timeApex, the take-off speed that
  // reaches zero exactly at the apex: 2.1 and 0.775 give timeApex 0.3875, a velocity of about
  // 10.84 and a deceleration of about -27.97. The air time must be above zero, since both
  // divisions rest on it.
  initialVelocity = height / (timeApex - 0.5f * timeApex);
  deceleration = -initialVelocity / timeApex;
}

zPlayerTemplate::zPlayerTemplate(World::EntityHandleBase* handle, Vuva::PlayerTemplate* asset) : xJQEntity(handle) {
  templateAsset = asset;
  combatAsset = nullptr;
  combatParams = {};
  if (handle) xBaseInit(this, handle);
  // During construction the virtual SetupDefaultTemplate resolves to this class's version, so a
  // derived override is not used here.
  Setup(asset);
}

void zPlayerTemplate::Setup(Vuva::PlayerTemplate* asset) {
  if (asset)
    templateAsset = asset;
  else
    SetupDefaultTemplate();
  if (asset) {
    const World::EntityManager* mgr = World::GetEntityManager();
    const u64 uid = asset->CombatAsset;
    u32 size = 0;
    const void* blob = uid && mgr ? mgr->FindAsset(uid, &size) : nullptr;
    // A blob shorter than the struct is refused, as reading its fields would run past its end. Id
    // 0, no entity manager or a missing asset also give null, and the figures below then become 1
    // hit point and no regeneration.
    combatAsset = blob && size >= sizeof(Vuva::NPC_Combat) ? static_cast<const Vuva::NPC_Combat*>(blob) : nullptr;
  }
  unsigned int attacks = 0;
  zCombatInitAttackTable(combatAsset, &combatParams.attackTable, &attacks);
  combatParams.attackTableSize = attacks;
  combatParams.hitPoints = combatAsset ? static_cast<float>(combatAsset->HitPoints) : 1.0f;
  combatParams.regenRate = combatAsset ? static_cast<float>(combatAsset->RegenRate) : 0.0f;
  InitJumpParams(asset);
}

void zPlayerTemplate::InitJumpParams(const Vuva::PlayerTemplate* asset) {
  if (!asset) return;
  jumpParams.Setup(&asset->JumpParameter);
  doubleJumpParams.Setup(&asset->DoubleJumpParameter);
}

void zPlayerTemplate::SetupDefaultTemplate() {
  // A record already held is overwritten in place, so memory is taken just when there is none.
  if (!templateAsset)
    templateAsset = static_cast<Vuva::PlayerTemplate*>(
        xMemAlloc(Memory::GlobalHeap, sizeof(Vuva::PlayerTemplate), 0, eMemMgrTag_Player));
  if (!templateAsset) return;
  Vuva::PlayerTemplate& t = *templateAsset;
  t.CollisionType = 0;
  t.CollisionCapsuleShape.Radius = 0.7f;
  t.CollisionCapsuleShape.Height = 2.0f;
  t.CollisionCapsuleShape.Axis = 1;
  t.CollisionCapsuleShape.YOffset = 0.05f;
  t.CollisionRotWithPlayer = 0;
  // 60 degrees in radians.
  t.CollisionMaxSlope = 1.0472f;
  t.StartingHealth = 1.0f;
  t.MaxMaximumHealth = 1.0f;
  t.StaticFriction = 25.0f;
  t.DynamicFriction = 25.0f;
  t.AirDrag = 0.15f;
  // Ground and air share the thresholds but not the feel: in the air the top speed is higher, 5.2
  // against 4.4, yet it builds at 20 instead of 70.
  auto move = [](Vuva::PlayerTemplate::MovementData& m, float maxSpeed, float accel) {
    m.MaxSpeed = maxSpeed;
    m.Acceleration = accel;
    m.WalkThreshold = 0.2f;
    m.RunThreshold = 0.8f;
  };
  move(t.GroundMovement, 4.4f, 70.0f);
  move(t.AirMovement, 5.2f, 20.0f);
  for (Vuva::PlayerTemplate::JumpData* j : {&t.JumpParameter, &t.DoubleJumpParameter}) {
    j->Height = 2.1f;
    j->AirTime = 0.775f;
  }
  t.ChrAssetID = 0;
  t.AIBehaviorSet = 0;
  t.CombatAsset = 0;
}
