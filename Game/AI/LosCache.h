// The line-of-sight cache that NPC perception and cover spots consult: one
// table per program of 1024 answers, each reused for 0.7 seconds, so that
// many NPCs asking the same question in one frame pay for one test. The
// key depends only on the two addresses: (a, b) and (b, a) share an entry,
// and a point passed by address is cached as long as that address is
// reused, whatever the point's value.
//
//   if (LosCache::CheckCachedLineOfSight(npc, target)) ...
//   if (LosCache::CheckCachedLineOfSight(target, &spot->coverLOSCheckLocation)) ...
//
// The table is made by the engine module "LosCache" at its start-up. The
// line test behind it reports a clear line for every query, so a line is
// blocked only while an answer stored in losCache says so. Main thread only.
#pragma once

#include "Core/x/xVec3.h"
#include "Engine/System/Module.h"

class xEnt;
class ExpiringHashtable;

namespace LosCache {

constexpr int kEntries = 1024;
constexpr float kLifetimeSeconds = 0.7f;

class LosCacheModule : public System::Module {
 public:
  LosCacheModule();
  // Makes losCache (again, when it exists).
  void Startup(int phase) override;
};

extern ExpiringHashtable* losCache;

// Robert Jenkins' 32-bit integer hash.
u32 hash32bit(u32 a);

// From the first entity's check location to the point, or to the second
// entity's; false for a null argument; true for one entity with itself,
// without the cache.
bool CheckCachedLineOfSight(const xEnt* ent, const xVec3* point);
bool CheckCachedLineOfSight(const xEnt* a, const xEnt* b);

}  // namespace LosCache

// The check locations come from zNPCPerceptionTarget::GetLOSCheckLocation
// (Game/AI/zNPCPerception.h).
