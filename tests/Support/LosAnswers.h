// Line-of-sight answers put in the game's cache (LosCache::losCache) the way
// a line test would leave them: under the key of the two addresses, each
// hashed and the hashes xored, live for the cache's lifetime from now. The
// game's own line test finds every line clear, so a stored false is how a
// test blocks a line; a cache that keys, reuses or expires its entries
// wrongly shows as a wrong answer.
//
//   TestSupport::StoreLineOfSight(npc, &spot->coverLOSCheckLocation, false);
#pragma once

#include "Game/AI/LosCache.h"
#include "Game/World/ExpiringHashtable.h"
#include "Platform/BigEndian.h"

namespace TestSupport {

inline u32 LineOfSightKey(const void* a, const void* b) {
  return LosCache::hash32bit(Platform::AddressToWord(a)) ^ LosCache::hash32bit(Platform::AddressToWord(b));
}

inline void StoreLineOfSight(const void* a, const void* b, bool clear) {
  LosCache::losCache->Insert(LineOfSightKey(a, b), clear);
}

// True and the answer when a live entry holds the pair.
inline bool StoredLineOfSight(const void* a, const void* b, bool* clear) {
  return LosCache::losCache->Get(LineOfSightKey(a, b), clear);
}

}  // namespace TestSupport
