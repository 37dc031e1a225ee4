/*
 * Runs areas that kill or hurt the entities standing in them, whether lent from the pool or
 * embedded in a placed object. Each update refreshes the list of entities inside the shape, acts
 * on it by the record's type word, sets NPC speeds and then advances the life timer, which may
 * hand the hazard back to the pool. A non-null asset marks a hazard as in use. To start one, the
 * pool and the placed object destroy the idle hazard and build a new one in its place, so set-up
 * goes through the constructor.
 */
#include "Game/World/zHazard.h"

#include "Core/x/xBase.h"
#include "Core/x/xEnt.h"
#include "Core/x/xEvent.h"
#include "Core/x/xMemMgr.h"
#include "Engine/Schema/EngineRecords.h"
#include "Engine/Util/RTTID.h"
#include "Engine/World/Entity.h"
#include "Game/AI/zNPCBase.h"
#include "Game/AI/zNPCEntity.h"
#include "Game/App/zGlobals.h"
#include "Game/Effects/zFXSpawn.h"
#include "Game/Player/zCombat.h"
#include "Game/Player/zCombatDOT.h"
#include "Game/Player/zNetCommonPlayer.h"
#include "Game/Player/zPlayerContainer.h"
#include "Game/Scene/zEntEvents.h"
#include "Game/Scene/zScene.h"
#include "Platform/OS/OS.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <new>

namespace Vuva {

namespace {

using namespace Schema;

// The union members overlap: _Sphere.Radius and _Cylinder.Radius both start 28 bytes into the
// record. These conditions let the type word pick the fields that apply, so type 1 takes in the
// cylinder's Radius and Height and leaves the sphere's and frustrum's out.
constexpr FieldRef kShapeRef = SCHEMA_COUNT(HazardAsset, Shape.type);
constexpr FieldRef kKindRef = SCHEMA_COUNT(HazardAsset, Type.type);
constexpr Cond kSphere = Equals(kShapeRef, eHazardShape_Sphere);
constexpr Cond kCylinder = Equals(kShapeRef, eHazardShape_Cylinder);
constexpr Cond kFrustrum = Equals(kShapeRef, eHazardShape_RectFrustrum);
constexpr Cond kOverTime = Equals(kKindRef, eHazardType_DamageOverTime);
constexpr Target kDamages = Data(sizeof(DamageStruct), {}, 4);

// The unions' members exist by their type words; an instant kill has none.
constinit const Field kHazardAssetFields[] = {
    SCHEMA_EMBED(HazardAsset, base, kxBaseAssetRecord),
    SCHEMA_VALUE(HazardAsset, VFX),
    SCHEMA_VALUE(HazardAsset, Shape.type),
    SCHEMA_VALUE(HazardAsset, Shape.u._Sphere.Radius).When(kSphere),
    SCHEMA_VALUE(HazardAsset, Shape.u._Sphere.InitialRadius).When(kSphere),
    SCHEMA_VALUE(HazardAsset, Shape.u._Sphere.TimeToReachFinalRadius).When(kSphere),
    SCHEMA_VALUE(HazardAsset, Shape.u._Cylinder.Radius).When(kCylinder),
    SCHEMA_VALUE(HazardAsset, Shape.u._Cylinder.Height).When(kCylinder),
    SCHEMA_VALUE(HazardAsset, Shape.u._RectFrustrum.NearShape.Width).When(kFrustrum),
    SCHEMA_VALUE(HazardAsset, Shape.u._RectFrustrum.NearShape.Height).When(kFrustrum),
    SCHEMA_VALUE(HazardAsset, Shape.u._RectFrustrum.FarShape.Width).When(kFrustrum),
    SCHEMA_VALUE(HazardAsset, Shape.u._RectFrustrum.FarShape.Height).When(kFrustrum),
    SCHEMA_VALUE(HazardAsset, Shape.u._RectFrustrum.Length).When(kFrustrum),
    SCHEMA_VALUE(HazardAsset, Type.type),
    SCHEMA_ARRAY(HazardAsset, Type.u._DamageOverTime.WhenInsideHazard.Damages, kDamages).When(kOverTime),
    SCHEMA_VALUE(HazardAsset, Type.u._DamageOverTime.WhenInsideHazard.DamageFrequency).When(kOverTime),
    SCHEMA_ARRAY(HazardAsset, Type.u._DamageOverTime.Damages, kDamages).When(kOverTime),
    SCHEMA_VALUE(HazardAsset, Type.u._DamageOverTime.Iterations).When(kOverTime),
    SCHEMA_VALUE(HazardAsset, Type.u._DamageOverTime.Duration).When(kOverTime),
    SCHEMA_VALUE(HazardAsset, Type.u._DamageOverTime.DamageOverTime).When(kOverTime),
    SCHEMA_VALUE(HazardAsset, DamageOwner),
    SCHEMA_VALUE(HazardAsset, DamageTeammates),
    SCHEMA_VALUE(HazardAsset, DamageOwnerAfterTime),
    SCHEMA_VALUE(HazardAsset, Duration),
    SCHEMA_VALUE(HazardAsset, MovementSpeedMultiplier),
};

constinit const Field kHazardPlacedFields[] = {
    SCHEMA_EMBED(HazardPlaced, base, kxBaseAssetRecord),
    ValueField<BE<float>[12]>("Transform", offsetof(HazardPlaced, Transform)),
    SCHEMA_VALUE(HazardPlaced, HazardAsset),
};

}  // namespace

constinit const Record kHazardAssetRecord = SCHEMA_RECORD(HazardAsset, "HazardAsset", kHazardAssetFields, 8);
constinit const Record kHazardPlacedRecord = SCHEMA_RECORD(HazardPlaced, "HazardPlaced", kHazardPlacedFields, 8);
SCHEMA_REGISTER(kHazardAssetRecord, kTypeTable | kWmlCase);
SCHEMA_REGISTER(kHazardPlacedRecord, kTypeTable | kWmlCase);

World::Entity* HazardPlaced::Create(World::EntityHandleBase* handle, void* asset) {
  return World::CreateObject<zHazardPlaced, HazardPlaced>(handle, asset);
}

static const Util::RTTID_Registrar gHazardPlacedRegistrar(Util::RTTID_HazardPlaced, nullptr, &HazardPlaced::Create);

}  // namespace Vuva

namespace {

// The hazard record in the handle's blob, or null.
const Vuva::HazardAsset* HazardRecord(World::EntityHandleBase* handle) {
  if (!handle || handle->typeID != Util::RTTID_HazardAsset) return nullptr;
  const void* blob = handle->BlobData();
  if (!blob || handle->blobSize < static_cast<s32>(sizeof(Vuva::HazardAsset))) return nullptr;
  return static_cast<const Vuva::HazardAsset*>(blob);
}

// How a report names an entity: a player by its number, anything else by
// its uid.
struct EntityName {
  explicit EntityName(const xEnt* ent) {
    if (ent && ent->baseType == kBaseTypePlayer)
      if (auto* p = dynamic_cast<const zNetPlayer*>(ent)) {
        std::snprintf(text, sizeof text, "player %d", p->playerIndex + 1);
        return;
      }
    std::snprintf(text, sizeof text, "%016llx", ent ? static_cast<unsigned long long>(ent->id) : 0ull);
  }
  char text[32];
};

// The damage over time an entity keeps, or null.
const zCombatDOT* DotOf(xEnt* ent) {
  if (!ent) return nullptr;
  if (ent->baseType == kBaseTypePlayer) {
    auto* p = dynamic_cast<zNetCommonPlayer*>(ent);
    return p ? &p->newDotData : nullptr;
  }
  const zNPCBase* npc = zNPCBaseFrom(ent);
  return npc ? &npc->newDotData : nullptr;
}

}  // namespace

// --- The hazard ------------------------------------------------------------------------------------

zHazard::zHazard() : World::xJQEntity(nullptr), mat(Math::_matIdentity) { xMat4x3Identity(&jqMat); }

// A handle without a hazard record leaves asset null, so Setup stops early and the hazard counts
// as free. SetMat has to run before Setup, because the effect is started with the address of
// jqMat.pos. SetMat also raises matDirty, which is lowered again so that the starting matrix is
// not flagged as a change.
zHazard::zHazard(World::EntityHandleBase* handle, const Math::Matrix43& m, float life)
    : World::xJQEntity(handle), asset(HazardRecord(handle)), maxLifeTime(life) {
  if (handle) xBaseInit(this, handle);
  SetMat(m);
  matDirty = false;
  Setup();
}

zHazard::~zHazard() {
  GiveBackEffect();
  DriveDetach();
}

// A hazard that already holds an effect keeps it, so a repeated call borrows no second one.
// Without a usable spawner or a free pool entry the hazard simply runs with no effect.
void zHazard::Setup() {
  phantom = nullptr;
  if (!asset || hazardFX) return;
  const u64 vfx = asset->VFX;
  xBase* found = vfx ? zSceneFindObject(vfx) : nullptr;
  auto* source = dynamic_cast<FX::zFXSpawn*>(found);
  if (!source) return;
  hazardFX = zFXScriptSpawnPtMgr::GetNewPoolSpawnPoint("HazardFX");
  if (hazardFX) hazardFX->Init(source, nullptr, nullptr, -1, nullptr, nullptr, &jqMat.pos, nullptr, false, nullptr, 0);
}

// The list is refreshed with the timer as it stood before dt, so a growing sphere is tested at its
// InitialRadius on the first update. A type word that is neither value harms nobody, yet the speed
// and timer steps still run.
void zHazard::Update(float dt) {
  if (!asset) return;
  ListEntitiesInside();
  switch (static_cast<u32>(asset->Type.type)) {
    case Vuva::eHazardType_InstantKill:
      Kill();
      break;
    case Vuva::eHazardType_DamageOverTime:
      ApplyDamageOverTime(dt);
      break;
    default:
      break;
  }
  // An event's receiver may have reset the hazard.
  if (!asset) return;
  const float speed = asset->MovementSpeedMultiplier;
  for (DamagingEntity& d : damagingEntities)
    if (d.ent && d.ent->baseType == zNPCEntity::kRTTID)
      if (auto* npc = xClassOf<zNPCEntity>(d.ent)) npc->movementSpeedMultiplier = speed;
  lifeTimer += dt;
  // This must stay last, since ReturnHazard resets this object and frees its slot. With a
  // maxLifeTime of 2, a timer at exactly 2.0 carries on and the next update ends it.
  if (maxLifeTime > 0.0f && lifeTimer > maxLifeTime && zHazardNS::hazardMgr) zHazardNS::hazardMgr->ReturnHazard(this);
}

// The listed entities are forgotten before the first "Kill" goes out, so a
// receiver that lists or resets anything finds the list already empty.
void zHazard::Kill() {
  xEnt* victims[kMaxDamagingEntities];
  int n = 0;
  for (DamagingEntity& d : damagingEntities)
    if (n < kMaxDamagingEntities) victims[n++] = d.ent;
  damagingEntities.Clear();
  for (int i = 0; i < n; ++i) {
    Vuva::EventAny param(4);
    param.SetS32(0, 0);
    zEntEvent(this, victims[i], zEntEvents::Kill, &param);
  }
}

// Targets are copied out first, so the loop that calls zCombatDOTApply does not walk a list that
// may change under it. An entity listed in this same update already gets its dt: three updates of
// 0.02 s give 0.06 s.
void zHazard::ApplyDamageOverTime(float dt) {
  xEnt* targets[kMaxDamagingEntities];
  int n = 0;
  for (DamagingEntity& d : damagingEntities) {
    d.totalTime += dt;
    if (n < kMaxDamagingEntities) targets[n++] = d.ent;
  }
  const u64 dot = asset->Type.u._DamageOverTime.DamageOverTime;
  // ReportTicks makes the same choice of source and finds this hazard's ticks by comparing it, so
  // the two must change together.
  xBase* source = owner ? owner : this;
  ReportTicks();
  for (int i = 0; i < n; ++i) zCombatDOTApply({source, targets[i], dot, false});
}

// The ticks the hazard's effect dealt since the last update (the receivers
// run their effects after the hazards).
void zHazard::ReportTicks() {
  const Vuva::zDamageOverTimeEffectAsset* effect =
      zCombatDOTFindAsset(asset->Type.u._DamageOverTime.DamageOverTime);
  if (!effect) return;
  const xBase* source = owner ? owner : this;
  for (DamagingEntity& d : damagingEntities) {
    const zCombatDOT* dot = DotOf(d.ent);
    if (!dot) continue;
    for (u32 i = 0; i < dot->dotSinglesCount; ++i) {
      const zCombatDOTSingle& s = dot->dotSingles[i];
      // Both source and effect must match, so the same effect from a different source is not
      // claimed here. ticksSeen holds the total last reported: with 3 seen, a total of 3 is
      // skipped and 4 is reported.
      if (s.source != source || s.dotAsset != effect || s.totalIterationsApplied <= d.ticksSeen) continue;
      float damage = effect->DamagePerIteration;
      // The first iteration also carries the effect's up-front damage: with 20 up front and 5 per
      // iteration, the report says 25.0 and later 5.0.
      if (s.iterationsApplied == 1) damage += effect->DamageOverTimeDescription.Damage;
      d.ticksSeen = s.totalIterationsApplied;
      OSReport("Hazard %016llx: %.1f damage to %s (tick %d)\n", static_cast<unsigned long long>(id), damage,
               EntityName(d.ent).text, d.ticksSeen);
    }
  }
}

bool zHazard::Contains(const xVec3& point) const {
  if (!asset) return false;
  // The point in the hazard's frame (its rows are kept square).
  const xVec3 off = point - jqMat.pos;
  const xVec3 local{off.dot(jqMat.left), off.dot(jqMat.up), off.dot(jqMat.at)};
  const auto& u = asset->Shape.u;
  switch (static_cast<u32>(asset->Shape.type)) {
    case Vuva::eHazardShape_Sphere: {
      float r = u._Sphere.Radius;
      const float grow = u._Sphere.TimeToReachFinalRadius;
      // With InitialRadius 1, Radius 5 and 2 s to grow, a timer at 0.5 gives t = 0.25 and r = 2.
      // The clamp holds the radius at 5 afterwards; a growth time of 0 or less skips the division
      // and uses Radius at once.
      if (grow > 0.0f) {
        const float t = std::min(1.0f, std::max(0.0f, lifeTimer / grow));
        r = u._Sphere.InitialRadius + (r - u._Sphere.InitialRadius) * t;
      }
      return local.dot(local) <= r * r;
    }
    case Vuva::eHazardShape_Cylinder: {
      const float r = u._Cylinder.Radius;
      return local.y >= 0.0f && local.y <= u._Cylinder.Height && local.x * local.x + local.z * local.z <= r * r;
    }
    case Vuva::eHazardShape_RectFrustrum: {
      const auto& f = u._RectFrustrum;
      const float length = f.Length;
      // Refusing a length of 0 or less also keeps the division below from dividing by zero. Width
      // and height are then blended by depth: near width 2, far width 6 and Length 10 give 4 at z
      // = 5, so x may run from -2 to 2.
      if (length <= 0.0f || local.z < 0.0f || local.z > length) return false;
      const float t = local.z / length;
      const float w = f.NearShape.Width + (f.FarShape.Width - f.NearShape.Width) * t;
      const float h = f.NearShape.Height + (f.FarShape.Height - f.NearShape.Height) * t;
      return std::fabs(local.x) <= 0.5f * w && std::fabs(local.y) <= 0.5f * h;
    }
    default:
      return false;
  }
}

void zHazard::RefreshDamagingEntities(xEnt* const* candidates, int count) {
  // With DamageOwnerAfterTime at 1.5 the owner becomes eligible once the timer reads 1.5. Until
  // then wanted() turns it down wherever it stands.
  const bool ownerToo = asset && asset->DamageOwner && lifeTimer >= static_cast<float>(asset->DamageOwnerAfterTime);
  auto wanted = [&](xEnt* e) { return e && (e != owner || ownerToo) && Contains(e->GetPosition()); };
  // Those who left first, so that their nodes serve the newcomers.
  for (auto it = damagingEntities.begin(); it != damagingEntities.end();) {
    if (!it->byShape || wanted(it->ent)) {
      ++it;
      continue;
    }
    OSReport("Hazard %016llx: %s left after %.2f s\n", static_cast<unsigned long long>(id),
             EntityName(it->ent).text, it->totalTime);
    it = damagingEntities.Erase(it);
  }
  for (int i = 0; i < count; ++i) {
    if (!wanted(candidates[i])) continue;
    // An entity that a caller listed by hand comes back as null here, so its byShape stays false
    // and walking out does not drop it.
    DamagingEntity* d = AddDamagingEntity(candidates[i]);
    if (!d) continue;
    d->byShape = true;
    OSReport("Hazard %016llx: %s inside\n", static_cast<unsigned long long>(id), EntityName(candidates[i]).text);
  }
}

void zHazard::ListEntitiesInside() {
  // Room for a full set of players plus 32 others. Players go in untested, as
  // RefreshDamagingEntities tests them; NPCs are tested here first, so distant ones cannot use up
  // the room.
  xEnt* candidates[zPlayerContainer::kCapacity + 2 * kMaxDamagingEntities];
  int n = 0;
  if (zPlayerContainer* c = globals.players)
    for (int i = 0; i < c->numPlayers && n < zPlayerContainer::kCapacity; ++i)
      if (zNetPlayer* p = (*c)[i]; p && !p->IsHidden()) candidates[n++] = p;
  // The scene's NPCs near enough to matter: at most 16 are listed anyway.
  if (zScene* scene = globals.sceneCur)
    for (u32 type : {static_cast<u32>(zNPCEntity::kRTTID), static_cast<u32>(Util::RTTID_NPCGeneric)})
      for (xBase* o = scene->baseInfo[type].entz.head; o && n < static_cast<int>(std::size(candidates));
           o = zSceneObjectList::Next(o))
        if (auto* e = xClassOf<xEnt>(o); e && Contains(e->GetPosition())) candidates[n++] = e;
  RefreshDamagingEntities(candidates, n);
}

void zHazard::Reset() {
  asset = nullptr;
  lifeTimer = 0.0f;
  mat = Math::_matIdentity;
  xMat4x3Identity(&jqMat);
  owner = nullptr;
  ResetForPlaced();
}

void zHazard::ResetForPlaced() {
  if (asset) {
    xBaseInit(this, &asset->base);
  } else {
    xBaseInit(this);
  }
  damagingEntities.Clear();
  GiveBackEffect();
  DriveDetach();
}

// The member is cleared before the effect goes back, so a second call, such as the destructor's
// after a Reset, finds nothing to return. Otherwise the pool would be handed the same spawner
// twice.
void zHazard::GiveBackEffect() {
  if (!hazardFX) return;
  FX::zFXSpawn* fx = hazardFX;
  hazardFX = nullptr;
  zFXScriptSpawnPtMgr::ReturnPoolSpawnPoint(fx);
}

void zHazard::SetMat(const Math::Matrix43& m) {
  mat = m;
  xMat4x3FromVQMatrix(&jqMat, &mat);
  matDirty = true;
}

DamagingEntity* zHazard::AddDamagingEntity(xEnt* ent) {
  if (!ent) return nullptr;
  for (DamagingEntity& d : damagingEntities)
    if (d.ent == ent) return nullptr;
  // A full list leaves the others out, every frame they stand inside: the
  // list's own refusal report would come as often, so it is not asked.
  if (damagingEntities.Full()) return nullptr;
  DamagingEntity* d = damagingEntities.PushBack();
  if (d) *d = DamagingEntity{ent, 0.0f};
  return d;
}

void zHazard::DriveCauseMove(xMat4x3* driverMat, xMat4x3* relativeMat, xMat4x3* lastMat, xMat4x3* originalMat, bool,
                             bool, float, int, float) {
  if (!driverMat) return;
  // The driver's move since the hazard last had its matrix: since the last
  // move when the link keeps it, else since the attachment.
  xMat4x3 motion, moved;
  // With lastMat, the current jqMat is moved on by one step. Without it, the result is worked out
  // from originalMat each time, so rounding errors do not pile up over the frames. With neither,
  // the hazard stays put.
  if (lastMat) {
    xMat4x3Mul(&motion, lastMat, driverMat);
    xMat4x3Mul(&moved, &jqMat, &motion);
  } else if (relativeMat && originalMat) {
    xMat4x3Mul(&motion, relativeMat, driverMat);
    xMat4x3Mul(&moved, originalMat, &motion);
  } else {
    return;
  }
  Math::Matrix43 m;
  xMat4x3ToVQMatrix(&m, &moved);
  SetMat(m);
}

// --- The pool --------------------------------------------------------------------------------------

zHazardMgr* zHazardNS::hazardMgr = nullptr;

void zHazardMgr::Setup() {
  void* mem = xMemAlloc(Memory::GlobalHeap, static_cast<u32>(sizeof(zHazardMgr)), 0, eMemMgrTag_Hazard);
  zHazardNS::hazardMgr = mem ? new (mem) zHazardMgr() : nullptr;
}

void zHazardMgr::SceneExit() { zHazardNS::hazardMgr = nullptr; }

zHazardMgr::zHazardMgr() {
  // Lent from the front of the array.
  for (int i = 0; i < kHazards; ++i) freeList[i] = static_cast<u8>(kHazards - 1 - i);
  freeCount = kHazards;
}

void zHazardMgr::Update(float dt) {
  for (zHazard& h : hazard)
    if (h.IsInUse()) h.Update(dt);
}

void zHazardMgr::Reset() {
  for (int i = 0; i < kHazards; ++i) {
    if (lent[i]) {
      // ReturnHazard ignores a slot that is not lent, so a hazard in use without having been lent
      // is reset in place below and the free list is left alone.
      ReturnHazard(&hazard[i]);
    } else if (hazard[i].IsInUse()) {
      hazard[i].Reset();
    }
  }
}

int zHazardMgr::IndexOf(const zHazard* h) const {
  if (h < hazard || h >= hazard + kHazards) return -1;
  return static_cast<int>(h - hazard);
}

zHazard* zHazardMgr::TakeHazard(World::EntityHandleBase* handle, const Math::Matrix43& m, float life, xBase* from) {
  if (freeCount == 0 || !HazardRecord(handle)) return nullptr;
  const int i = freeList[--freeCount];
  lent[i] = true;
  zHazard* h = &hazard[i];
  // A free slot still holds a live object, so it is destroyed before the new one is built over it.
  // The owner is filled in afterwards, so nothing the constructor starts may depend on it.
  h->~zHazard();
  new (h) zHazard(handle, m, life);
  h->owner = from;
  return h;
}

void zHazardMgr::ReturnHazard(zHazard* h) {
  const int i = IndexOf(h);
  // The lent flag stops a second return: pushing index 5 twice would lend hazard[5] to two callers
  // at once, and could run freeList past its 128 entries.
  if (i < 0 || !lent[i]) return;
  h->Reset();
  lent[i] = false;
  freeList[freeCount++] = static_cast<u8>(i);
}

// --- Placed hazards --------------------------------------------------------------------------------

zHazardPlaced::zHazardPlaced(World::EntityHandleBase* handle, const Vuva::HazardPlaced* a)
    : World::xJQEntity(handle), asset(a) {
  if (asset) xBaseInit(this, &asset->base);
}

void zHazardPlaced::Setup() {
  if (!asset) return;
  const World::EntityManager* mgr = World::GetEntityManager();
  World::EntityHandleBase* h = mgr ? mgr->FindHandle(asset->HazardAsset) : nullptr;
  if (!HazardRecord(h)) return;
  // Destroying the embedded hazard first gives back the effect and driver link of an earlier
  // set-up. The new one gets no owner, so it is its own damage source, and a lifetime of -1 keeps
  // it from expiring.
  hazard.~zHazard();
  new (&hazard) zHazard(h, Math::Matrix43(asset->Transform), -1.0f);
}

void zHazardPlaced::Update(float dt) {
  if (hazard.IsInUse() && xBaseIsEnabled(this)) hazard.Update(dt);
}

void zHazardPlaced::Reset() { hazard.ResetForPlaced(); }

// Records read where they lie by the placed hazards that name them: their rows make no entity.
static const Util::RTTID_Registrar gHazardAssetInPlace(Util::RTTID_HazardAsset, nullptr, &World::CreateNone);
