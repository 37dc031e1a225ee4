/*
 * Blobs are entered by uid and stay alive through a bit mask of the domains that refer to them.
 * InsertBlobloid finds or makes the handle, fills its record and adds the domain's bit;
 * RemoveBlobloid clears the bit and gives the handle back once the mask is empty. One bit also
 * marks the owner, and it passes to a remaining domain when the owner leaves.
 */
#include "Engine/AssetManager/Blob.h"

#include "Engine/World/Entity.h"

namespace Domains {

void Blobloid::InitFromAddArg(BlobAddArg* arg) {
  wmlTypeID = static_cast<s32>(arg->wmlTypeID);
  blobSize = arg->blobSize;
  memHandle = arg->blobHandle;
  subType = arg->subType;
  blobFlags = static_cast<u8>(arg->blobFlags & ~BLOBFLAG_CUSTOM_ALLOC);
  langID = arg->langID;
  domRefMaskList = 0;
  memOwnerRefMask = 0;
  domActivatedMask = 0;
  if (arg->customAlloc) CustomAllocate(arg->customAlloc);
}

void Blobloid::CustomAllocate(BlobCustomAlloc* alloc) {
  MemHandle* block = memHandle;
  if (block && blobSize > 0) alloc->Allocate(block->Data(), blobSize);
  // memHandle and customAlloc share a union, so the block is copied to a local and released before
  // the copy object overwrites it. The flag set last tells readers which member is live.
  DynaMem::Release(block);
  customAlloc = alloc;
  blobFlags |= BLOBFLAG_CUSTOM_ALLOC;
}

void* Blobloid::BlobData() const {
  if (IsCustomAlloc()) return customAlloc ? customAlloc->Data() : nullptr;
  return memHandle ? memHandle->Data() : nullptr;
}

void Blobloid::AddDomainRef(u32 mask) {
  domRefMaskList |= mask;
  if (domRefMaskList == mask) memOwnerRefMask = mask;
}

void Blobloid::RemDomainRef(u32 mask) {
  const bool hadOwner = memOwnerRefMask != 0;
  domRefMaskList &= ~mask;
  memOwnerRefMask &= ~mask;
  if (hadOwner && memOwnerRefMask == 0 && domRefMaskList != 0) {
    // With references 0b1100 left, 0b1100 & (~0b1100 + 1) gives 0b0100, so that domain becomes the
    // owner.
    memOwnerRefMask = domRefMaskList & (~domRefMaskList + 1);  // the lowest remaining bit
    if (!IsCustomAlloc() && memHandle) memHandle->Mark(0);
  }
}

bool Blobloid::DoOverWrite(const BlobAddArg& arg, u32) const { return langID != arg.langID && langID < kFinalLangID; }

void Blobloid::Done() {
  if (IsCustomAlloc()) {
    if (customAlloc) customAlloc->Release();
  } else {
    DynaMem::Release(memHandle);
  }
  // This clears customAlloc too, as both share the union; with the flag dropped as well, BlobData
  // then answers null.
  memHandle = nullptr;
  blobFlags = static_cast<u8>(blobFlags & ~BLOBFLAG_CUSTOM_ALLOC);
}

namespace BlobGlob {

bool InsertBlobloid(u64 uid, BlobAddArg* arg, u32 domRefMask, World::EntityHandleBase** outHandle) {
  World::EntityManager* mgr = World::GetEntityManager();
  World::EntityHandleBase* h = mgr ? mgr->FindHandle(uid) : nullptr;
  bool taken = false;
  if (!h || h->DoOverWrite(*arg, domRefMask)) {
    if (h) RemoveBlobloid(h, (h->domRefMaskList & domRefMask) ? domRefMask : h->memOwnerRefMask);
    h = mgr ? mgr->InsertHandle(uid) : nullptr;
    if (h) {
      h->InitForBlobloid(arg);
      taken = true;
    }
  }
  if (h) h->AddDomainRef(domRefMask);
  if (outHandle) *outHandle = h;
  return taken;
}

void RemoveBlobloid(World::EntityHandleBase* h, u32 domRefMask) {
  if (!h) return;
  h->RemDomainRef(domRefMask);
  if (h->domRefMaskList == 0) {
    if (World::EntityManager* mgr = World::GetEntityManager()) mgr->RemoveHandle(h);
  }
}

}  // namespace BlobGlob

}  // namespace Domains
