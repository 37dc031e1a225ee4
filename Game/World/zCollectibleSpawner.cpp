/*
 * Turns spawn requests into timed emissions of floating collectibles. HandleEvent, or a direct
 * caller, queues a request through AddRequest; Update steps each one through UpdateSlot, which
 * decides when a configured collectible is due and passes it to EmitInternal to be copied, placed
 * and launched. Init prepares the request slots and Setup then looks up the templates in the
 * scene; without Setup nothing is emitted. A request carries its own counters and clock, so
 * several can run at once on the same record.
 */
#include "Game/World/zCollectibleSpawner.h"

#include "Core/x/xEnt.h"
#include "Core/x/xEvent.h"
#include "Core/x/xMath.h"
#include "Core/x/xMath3.h"
#include "Core/x/xRand.h"
#include "Core/x/xString.h"
#include "Engine/Util/RTTID.h"
#include "Game/World/zCollectibleInstancer.h"
#include "Game/World/zDriveEvents.h"
#include "Game/World/zFloatingCollectible.h"

#include <cmath>

namespace Vuva {

namespace {

using namespace Schema;

constinit const Field kCollectibleFields[] = {
    SCHEMA_VALUE(CollectibleAsset, Collectible),
    SCHEMA_VALUE(CollectibleAsset, Speed),
    SCHEMA_VALUE(CollectibleAsset, RingSpeed),
    SCHEMA_VALUE(CollectibleAsset, RingFraction),
    SCHEMA_VALUE(CollectibleAsset, Pattern),
    SCHEMA_VALUE(CollectibleAsset, Delay),
    SCHEMA_VALUE(CollectibleAsset, Interval),
    SCHEMA_VALUE(CollectibleAsset, Timeout),
    SCHEMA_VALUE(CollectibleAsset, Count),
    SCHEMA_VALUE(CollectibleAsset, Probability),
    SCHEMA_VALUE(CollectibleAsset, Fadeout),
    SCHEMA_VALUE(CollectibleAsset, TimeUntilCollectible),
};

// Collectibles refers to a record defined further down, which works because the header declares
// it.
constinit const Field kSpawnerFields[] = {
    SCHEMA_EMBED(CollectibleSpawnerAsset, base, kxBaseAssetRecord),
    SCHEMA_VALUE(CollectibleSpawnerAsset, Position),
    SCHEMA_VALUE(CollectibleSpawnerAsset, Orientation),
    SCHEMA_VALUE(CollectibleSpawnerAsset, Driven),
    SCHEMA_VALUE(CollectibleSpawnerAsset, Autocollect),
    SCHEMA_ARRAY(CollectibleSpawnerAsset, Collectibles, Items(kCollectibleAssetRecord)),
    SCHEMA_VALUE(CollectibleSpawnerAsset, positionOffset),
    SCHEMA_EMBED(CollectibleSpawnerAsset, EventLinksNew, kLinkAssetRecord),
};

// The parameters of "SpawnCollectibleAtPosition".
struct EventActionSpawnCollectibleAtPosition {
  // HandleEvent reads these by byte offset: the uid at 0 and the three floats at 8, 12 and 16.
  // Moving a member means changing those reads too.
  BE<u64> targetUID;
  BE<float> offset[3];
  u8 pad[4];
};
static_assert(sizeof(EventActionSpawnCollectibleAtPosition) == 24);

constinit const Field kAtPositionFields[] = {
    SCHEMA_VALUE(EventActionSpawnCollectibleAtPosition, targetUID),
    SCHEMA_VALUE(EventActionSpawnCollectibleAtPosition, offset),
};
constinit const Record kAtPositionRecord =
    SCHEMA_RECORD(EventActionSpawnCollectibleAtPosition, "EventActionSpawnCollectibleAtPosition", kAtPositionFields, 8);

}  // namespace

constinit const Record kCollectibleAssetRecord = SCHEMA_RECORD(CollectibleAsset, "CollectibleAsset", kCollectibleFields, 8);
constinit const Record kCollectibleSpawnerRecord =
    SCHEMA_RECORD(CollectibleSpawnerAsset, "CollectibleSpawner", kSpawnerFields, 8);
SCHEMA_REGISTER(kCollectibleAssetRecord, kWmlCase);
SCHEMA_REGISTER(kCollectibleSpawnerRecord, kTypeTable | kWmlCase);
SCHEMA_REGISTER(kAtPositionRecord, kWmlCase);

namespace {
// A link to "SpawnCollectibleAtPosition" carries its parameter record.
struct AtPositionCase {
  // Keyed by the hash of the event's name, the same value that HandleEvent compares with.
  AtPositionCase() { Schema::SetWmlCase(xStrHash("SpawnCollectibleAtPosition"), &kAtPositionRecord); }
};
const AtPositionCase gAtPositionCase;
}  // namespace

World::Entity* CollectibleSpawnerAsset::Create(World::EntityHandleBase* handle, void* asset) {
  return World::CreateObject<zCollectibleSpawner, CollectibleSpawnerAsset>(handle, asset);
}

static const Util::RTTID_Registrar gSpawnerRegistrar(Util::RTTID_CollectibleSpawner, nullptr,
                                                     &CollectibleSpawnerAsset::Create);

}  // namespace Vuva

namespace {

struct Events {
  u32 spawn = xStrHash("SpawnCollectible");
  u32 spawnAt = xStrHash("SpawnCollectibleAtPosition");
};

const Events& Ids() {
  // Both hashes are computed once, on the first call.
  static const Events ids;
  return ids;
}

void SpawnerEventCB(xBase* from, xBase* to, u32 event, Vuva::EventAny* params) {
  static_cast<zCollectibleSpawner*>(to)->HandleEvent(from, event, params);
}

// Objects whose matrix places a "SpawnCollectibleAtPosition" offset.
bool PlacesOffsets(u32 baseType) {
  switch (baseType) {
    case Util::RTTID_NPC_Entity:
    case Util::RTTID_NPC_Base:
    case Util::RTTID_Platform:
    case Util::RTTID_SimpleObjectJQ:
    case Util::RTTID_NPCGeneric:
      return true;
    default:
      return false;
  }
}

}  // namespace

zCollectibleSpawner::zCollectibleSpawner(World::EntityHandleBase* handle, const Vuva::CollectibleSpawnerAsset* a)
    : xJQEntity(handle) {
  if (a) Init(a);
}

void zCollectibleSpawner::Init(const Vuva::CollectibleSpawnerAsset* a) {
  asset = a;
  xBaseInit(this, &a->base);
  eventFunc = SpawnerEventCB;
  const u32 n = a->Collectibles.count;
  // The per-request counters and ptrs have 16 places, so a record listing 20 collectibles uses its
  // first 16.
  collectiblesCount = n < kMaxCollectibles ? n : kMaxCollectibles;
  pool.clear();
  for (int j = 0; j < kMaxRequests; ++j) {
    pool.data[j] = &slotsStorage[j];
    // AddRequest does not touch the counters, clock or angle, so a slot must be reset before it is
    // first used and after each use.
    ResetSlot(slotsStorage[j]);
  }
  freeSlot = nullptr;
  linkArray = &a->EventLinksNew;
}

void zCollectibleSpawner::Setup() {
  healthCollectibleIndex = ammoCollectibleIndex = static_cast<u32>(-1);
  const Vuva::CollectibleAsset* records = asset ? asset->Collectibles.data.Get() : nullptr;
  // Runs over all 16 places, not just the configured ones, so that a repeated Setup leaves no old
  // template behind.
  for (u32 i = 0; i < kMaxCollectibles; ++i) {
    xBase* found = records && i < collectiblesCount ? zSceneFindObject(records[i].Collectible) : nullptr;
    // An object of another type counts as not found. Its emissions are still counted in
    // UpdateSlot, but EmitInternal drops them.
    ptrs[i] = found ? dynamic_cast<zFloatingCollectible*>(found) : nullptr;
  }
}

// Drops the requests only; collectibles already emitted belong to the instancer and are left
// alone.
void zCollectibleSpawner::Reset() {
  for (int i = 0; i < pool.size; ++i) {
    Slot* s = *pool.fetch_queue_ptr_offset(i);
    if (s->flags & kSlotInUse) ResetSlot(*s);
  }
  pool.clear();
}

void zCollectibleSpawner::DebugReset() { Reset(); }

void zCollectibleSpawner::ResetSlot(Slot& slot) {
  for (int& c : slot.count) c = 0;
  slot.pos = slot.scale = xVec3{};
  slot.flags = 0;
  slot.elapsed = 0.0f;
  // Gives each request its own starting direction for the ring pattern, kept for all its emissions
  // so that they stay evenly spaced.
  slot.initialAngle = x2PI * xurand();
  slot.owner = nullptr;
}

void zCollectibleSpawner::AddRequest(const char* /*name*/, const xVec3& pos, const xVec3& scale,
                                     World::xJQEntity* owner) {
  // A request that finds 32 already queued is dropped without notice to the caller.
  if (pool.size > kMaxRequests - 1) return;
  Slot* s = *pool.push_back();
  s->flags = kSlotInUse;
  s->pos = pos;
  s->scale = scale;
  s->owner = owner;
}

void zCollectibleSpawner::Update(float dt) {
  for (int i = 0; i < pool.size;) {
    Slot* s = *pool.fetch_queue_ptr_offset(i);
    // The flag was set by UpdateSlot in an earlier update, so a finished request stays queued
    // until the next one. The index is not advanced after a return, because the queue has closed
    // up.
    if (s->flags & kSlotFinished) {
      ReturnSlot(i);
      continue;
    }
    UpdateSlot(dt, *s);
    ++i;
  }
}

void zCollectibleSpawner::ReturnSlot(int i) {
  ResetSlot(**pool.fetch_queue_ptr_offset(i));
  pool.get_queue(freeSlot, i);
}

const Vuva::CollectibleAsset& zCollectibleSpawner::Record(u32 i) const { return asset->Collectibles.data.Get()[i]; }

void zCollectibleSpawner::UpdateSlot(float dt, Slot& slot) {
  slot.elapsed += dt;
  // Assumes the request is finished, and takes that back as soon as one collectible still has
  // emissions left. The update that makes the last emission therefore leaves the flag clear, and
  // the following one sets it.
  slot.flags |= kSlotFinished;
  for (u32 i = 0; i < collectiblesCount; ++i) {
    const Vuva::CollectibleAsset& r = Record(i);
    if (slot.count[i] >= static_cast<s32>(r.Count)) continue;
    slot.flags &= ~kSlotFinished;
    // With a Delay of 0.5 and an Interval of 0.2 the emissions fall due once elapsed passes 0.5,
    // 0.7 and 0.9. One collectible emits at most once per update, so after a long frame the
    // overdue ones follow in later updates.
    if (!(slot.elapsed > static_cast<float>(r.Delay) + static_cast<float>(r.Interval) * slot.count[i])) continue;
    // Counted before the probability draw, so a failed draw uses up an emission and the request
    // still comes to an end. It also makes the number passed to EmitInternal start at 1.
    ++slot.count[i];
    // With a Probability of 0.25, draws below 0.75 emit nothing.
    if (xurand() < 1.0f - static_cast<float>(r.Probability)) continue;
    xVec3 pos = slot.pos;
    // A driven spawner follows its owner as it moves. Without an owner or a matrix the position
    // given in the request stands.
    if (asset->Driven && slot.owner)
      if (const xMat4x3* m = slot.owner->DriveGetCurMat(0)) pos = m->pos;
    EmitInternal(ptrs[i], pos, slot.scale, static_cast<int>(i), slot.initialAngle, slot.count[i], 0);
  }
}

void zCollectibleSpawner::EmitInternal(zFloatingCollectible* toCopyFrom, xVec3 collectiblePos, xVec3 scale,
                                       int collectibleIndex, float initialAngle, int count, u32 id) {
  // A record whose template is not in the scene emits nothing.
  if (!toCopyFrom || !toCopyFrom->asset) return;
  // May be a collectible that was still in use, since a full instancer gives up its oldest.
  zFloatingCollectible* c = zCollectibleInstancer::GetInstance("", this, id);
  if (!c) return;
  c->Instance(toCopyFrom);
  const xVec3 at = zRecordVec3(asset->positionOffset) + collectiblePos;
  c->Setup(&at);
  const Vuva::CollectibleAsset& r = Record(static_cast<u32>(collectibleIndex));
  // Written after Instance and Setup, so the spawner's times win over whatever those two set.
  c->timeout = r.Timeout;
  c->fadeout = r.Fadeout;
  c->timeUntilCollectible = r.TimeUntilCollectible;
  xVec3 v{};
  switch (static_cast<u32>(r.Pattern)) {
    case Vuva::eCollectiblePattern_RandomSphere:
      random_sphere_offset(v, r.Speed);
      break;
    case Vuva::eCollectiblePattern_RandomRing:
      random_ring_offset(v, r.RingSpeed);
      // Set after the ring call, which writes all three components and leaves y at 0.
      v.y = r.Speed;
      break;
    case Vuva::eCollectiblePattern_Ring: {
      // With a RingFraction of 0.5 and a Count of 4 the step is a quarter of pi, and the emissions
      // leave at one to four steps past the initial angle. UpdateSlot emits only when Count is
      // above 0, which keeps the division valid.
      const float spread = x2PI * static_cast<float>(r.RingFraction) / static_cast<float>(static_cast<s32>(r.Count));
      ring_offset(v, initialAngle + static_cast<float>(count) * spread, r.RingSpeed);
      v.y = r.Speed;
      break;
    }
    case Vuva::eCollectiblePattern_Directional: {
      xMat3x3 m;
      xMat3x3Euler(&m, asset->Orientation[0], asset->Orientation[1], asset->Orientation[2]);
      v = m.up * static_cast<float>(r.Speed) + m.at * static_cast<float>(r.RingSpeed);
      break;
    }
    // An unknown pattern leaves the velocity at zero.
    default:
      break;
  }
  // The request's scale stretches the launch velocity on each axis, not the size of the
  // collectible.
  c->velocity = xVec3{v.x * scale.x, v.y * scale.y, v.z * scale.z};
  if (asset->Autocollect) c->autocollect = true;
}

// Picks a direction by height z and angle, then a length. A u2 of 0.75 gives z 0.5 and a circle of
// radius 0.866 at that height. The cube pushes lengths outwards: a u3 of 0.5 still gives 0.875 of
// radius.
void zCollectibleSpawner::random_sphere_offset(xVec3& offset, float radius) {
  const float u1 = xurand();
  const float u2 = xurand();
  const float u3 = xurand();
  const float angle = x2PI * u1;
  const float z = 2.0f * u2 - 1.0f;
  // The clamp keeps a rounding error from handing sqrt a negative value.
  const float s = std::sqrt(std::fmax(0.0f, 1.0f - z * z));
  const float r = radius * (1.0f - u3 * u3 * u3);
  offset = xVec3{r * s * std::cos(angle), r * s * std::sin(angle), r * z};
}

void zCollectibleSpawner::ring_offset(xVec3& out, float angle, float radius) {
  out = xVec3{radius * std::cos(angle), 0.0f, radius * std::sin(angle)};
}

void zCollectibleSpawner::random_ring_offset(xVec3& out, float radius) { ring_offset(out, x2PI * xurand(), radius); }

void zCollectibleSpawner::HandleEvent(xBase* from, u32 id, Vuva::EventAny* params) {
  const Events& ev = Ids();
  if (id == ev.spawn) {
    // A sender that is not an xJQEntity gives a null owner, and a driven spawner then uses the
    // position queued here.
    AddRequest("SpawnCollectible", zRecordVec3(asset->Position), xVec3{1, 1, 1}, dynamic_cast<World::xJQEntity*>(from));
  } else if (id == ev.spawnAt) {
    xVec3 pos = zRecordVec3(asset->Position);
    if (params && params->Size() > 0) {
      // The parameters replace the spawner's own position. They are local to the target when
      // PlacesOffsets accepts its type; otherwise they are taken as a world position.
      pos = xVec3{params->F32(8), params->F32(12), params->F32(16)};
      xBase* target = zSceneFindObject(params->U64(0));
      auto* ent = target && PlacesOffsets(target->baseType) ? dynamic_cast<xEnt*>(target) : nullptr;
      if (ent) {
        // A copy, because pos is the output of the transform and must not also be its input.
        const xVec3 local = pos;
        xMat4x3ToWorld(&pos, ent->GetMat(), &local);
      }
    }
    AddRequest("SpawnCollectibleAtPosition", pos, xVec3{1, 1, 1}, dynamic_cast<World::xJQEntity*>(from));
  } else if (id == eEvent_DebugReset) {
    DebugReset();
  } else {
    // Events that are not the spawner's own go on to the shared drive handling.
    zDriveEvent(this, from, id, params);
  }
}
