/*
 * Takes hold of other entities by uid and gives them back. TakeEntity finds the handle, checks its
 * type, activates it and undoes the activation when no entity results. BlobRef builds on it for
 * raw blobs and adds an owner link, which lasts exactly as long as the hold.
 */
#include "Engine/Entities/EntityRef.h"

#include "Platform/OS/OS.h"
#include "Platform/Sanitizer.h"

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
  // The type is checked on the handle before activation, so a uid of the wrong kind is turned away
  // with nothing to give back.
  if (!Util::IsType(h->typeID, tid)) {
    if (who)
      OSReport("%s %016llx: asset %016llx is a %s, not a %s\n", who, static_cast<unsigned long long>(owner),
               static_cast<unsigned long long>(uid), TypeName(h->typeID), TypeName(tid));
    return nullptr;
  }
  // The referrer is the address of the caller's handle field. EntityRef and BlobRef release with
  // their own address, which is the same one because the handle is their first member.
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

bool BlobRef::Take(u64 blobUid, EntityHandleBase* self, const char* who, u64 ownerUid) {
  // Taking again first drops the blob held before, so one reference never holds two.
  Release();
  Entity* e = TakeEntity(blobUid, RawBlobEntity::kRTTID, who, ownerUid, &handle);
  if (!e) return false;
  uid = blobUid;
  blob = static_cast<RawBlobEntity*>(e);
  blob->SetDeferDestroy(true);
  owner.res = self;
  blob->AddOwner(&owner);
  return true;
}

void BlobRef::Release() {
#if PLATFORM_ASAN || !defined(NDEBUG)
  // A reference whose handle is not the live handle of its blob was written
  // over (or outlived its blob): giving it back would change another
  // handle's counts and links.
  if (handle) {
    const EntityManager* mgr = GetEntityManager();
    if (!mgr || !mgr->IsLiveHandle(handle) || handle->blobUID != uid)
      OSPanic(__FILE__, __LINE__, "BlobRef %p: handle %p is not the live handle of raw blob %016llx",
              static_cast<void*>(this), static_cast<void*>(handle), static_cast<unsigned long long>(uid));
  }
#endif
  // The link comes out while the activation is still held, because the blob must not be touched
  // once that is given back.
  if (blob) blob->RemoveOwner(&owner);
  if (handle) handle->Deactivate(Util::Referrer(this));
  handle = nullptr;
  blob = nullptr;
  uid = 0;
}

}  // namespace World
