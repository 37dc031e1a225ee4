#include "Engine/Entities/EntityRef.h"

#include "Platform/OS/OS.h"

namespace World {

namespace {

const char* TypeName(unsigned tid) {
  return tid < Util::g_rttidMaxType && Util::g_rttidDataTable[tid].tidName ? Util::g_rttidDataTable[tid].tidName
                                                                            : "?";
}

}  // namespace

Entity* TakeEntity(u64 uid, unsigned tid, const char* who, u64 owner, EntityHandleBase** handleOut, bool* missing) {
  *handleOut = nullptr;
  if (missing) *missing = true;
  EntityManager* mgr = GetEntityManager();
  EntityHandleBase* h = uid && mgr ? mgr->FindHandle(uid) : nullptr;
  if (!h) {
    if (who)
      OSReport("%s %016llx: %s %016llx is not loaded\n", who, static_cast<unsigned long long>(owner), TypeName(tid),
               static_cast<unsigned long long>(uid));
    return nullptr;
  }
  if (missing) *missing = false;
  if (!Util::IsType(h->typeID, tid)) {
    if (who)
      OSReport("%s %016llx: asset %016llx is a %s, not a %s\n", who, static_cast<unsigned long long>(owner),
               static_cast<unsigned long long>(uid), TypeName(h->typeID), TypeName(tid));
    return nullptr;
  }
  h->Activate(Util::Referrer(handleOut));
  if (!h->GetEntity()) {
    if (who)
      OSReport("%s %016llx: %s %016llx could not be made\n", who, static_cast<unsigned long long>(owner),
               TypeName(tid), static_cast<unsigned long long>(uid));
    h->Deactivate(Util::Referrer(handleOut));
    return nullptr;
  }
  *handleOut = h;
  return h->GetEntity();
}

bool BlobRef::Take(u64 uid, EntityHandleBase* self, const char* who, u64 ownerUid) {
  Release();
  Entity* e = TakeEntity(uid, RawBlobEntity::kRTTID, who, ownerUid, &handle);
  if (!e) return false;
  blob = static_cast<RawBlobEntity*>(e);
  blob->SetDeferDestroy(true);
  owner.res = self;
  blob->AddOwner(&owner);
  return true;
}

void BlobRef::Release() {
  if (blob) blob->RemoveOwner(&owner);
  if (handle) handle->Deactivate(Util::Referrer(this));
  handle = nullptr;
  blob = nullptr;
}

}  // namespace World
