// A record a uid names, looked up by its kind: only a record loaded through
// its own type-table row has had its offsets fixed up, so a uid naming
// another kind's blob (whatever its bytes) gives no record.
//
//   const auto* t = zRecordOfKind<Vuva::NPCTemplate>(uid, Util::RTTID_NPCTemplate);
#pragma once

#include "Engine/World/Entity.h"

// The record of kind T that uid names: a whole T loaded through the
// type-table row tid, or (for kinds without a row, tid 0) any blob of T's
// size; null for uid 0 or without an entity manager.
template <class T>
const T* zRecordOfKind(u64 uid, unsigned tid) {
  const World::EntityManager* mgr = uid ? World::GetEntityManager() : nullptr;
  u32 size = 0;
  const void* blob = !mgr ? nullptr : tid ? mgr->FindAssetOfType(uid, tid, &size) : mgr->FindAsset(uid, &size);
  return blob && size >= sizeof(T) ? static_cast<const T*>(blob) : nullptr;
}
