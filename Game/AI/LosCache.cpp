/*
 * Answers whether an entity has a clear line to a point or to another entity, and remembers each
 * answer under a hash of the two addresses. Both public checks build the key, fetch the check
 * locations and pass them to Cached, which runs the line test only on a miss. Before the module's
 * start-up has made the table, queries go straight to the test.
 */
#include "Game/AI/LosCache.h"

#include "Core/x/xEnt.h"
#include "Game/AI/zNPCPerception.h"
#include "Engine/Math/Vector.h"
#include "Engine/Memory/Memory.h"
#include "Game/World/ExpiringHashtable.h"

namespace LosCache {

ExpiringHashtable* losCache = nullptr;

namespace {

// The line test from one check location to the other, the entities
// excluded: the game reports a clear line for every query.
bool LineIsClear(const xVec3&, const xVec3&, const xEnt*, const xEnt*) { return true; }

// Equal addresses hash alike and XOR to 0, which the callers take as "same object". The hash maps
// different words to different values, so only equal words give 0.
u32 Key(const void* a, const void* b) {
  return hash32bit(Platform::AddressToWord(a)) ^ hash32bit(Platform::AddressToWord(b));
}

bool Cached(u32 key, const xVec3& from, const xVec3& to, const xEnt* a, const xEnt* b) {
  bool value = false;
  // Get reports a hit apart from the value, so a stored false counts as an answer too.
  if (losCache && losCache->Get(key, &value)) return value;
  value = LineIsClear(from, to, a, b);
  if (losCache) losCache->Insert(key, value);
  return value;
}

}  // namespace

LosCacheModule::LosCacheModule() { events.stage[0] = EventBit(EventType::Startup); }

void LosCacheModule::Startup(int) {
  if (losCache) Memory::Delete(Memory::GlobalHeap, losCache);
  losCache = new (Memory::GlobalHeap, eMemMgrTag_AI) ExpiringHashtable(kEntries, kLifetimeSeconds);
}

LosCacheModule gLosCacheModule;
System::ModuleRegistrator gLosCacheModuleReg(&gLosCacheModule, "LosCache");

u32 hash32bit(u32 a) {
  a = (a + 0x7ED55D16u) + (a << 12);
  a = (a ^ 0xC761C23Cu) ^ (a >> 19);
  a = (a + 0x165667B1u) + (a << 5);
  a = (a + 0xD3A2646Cu) ^ (a << 9);
  a = (a + 0xFD7046C5u) + (a << 3);
  a = (a ^ 0xB55A4F09u) ^ (a >> 16);
  return a;
}

bool CheckCachedLineOfSight(const xEnt* ent, const xVec3* point) {
  if (!ent || !point) return false;
  const u32 key = Key(ent, point);
  if (key == 0) return true;
  xVec3 from;
  zNPCPerceptionTarget::GetLOSCheckLocation(ent, from);
  return Cached(key, from, *point, ent, nullptr);
}

bool CheckCachedLineOfSight(const xEnt* a, const xEnt* b) {
  if (!a || !b) return false;
  const u32 key = Key(a, b);
  if (key == 0) return true;
  xVec3 from, to;
  zNPCPerceptionTarget::GetLOSCheckLocation(a, from);
  zNPCPerceptionTarget::GetLOSCheckLocation(b, to);
  return Cached(key, from, to, a, b);
}

}  // namespace LosCache
