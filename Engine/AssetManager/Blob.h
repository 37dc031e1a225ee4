// Blob records: every asset cut from a parcel is a blob with a 64-bit uid,
// a type hash, its bytes in the main volume (or a fast-memory copy), and the
// reference bits of the domains that hold it, one of them its owner. The blob
// record is the first part of the entity world's handle.
//
//   World::EntityHandleBase* h;
//   bool taken = Domains::BlobGlob::InsertBlobloid(uid, &arg, domain->refMask, &h);
//   ...
//   Domains::BlobGlob::RemoveBlobloid(h, domain->refMask);   // the last domain's release frees it
//
// Main thread only.
#pragma once

#include "Engine/AssetManager/DynaMem.h"
#include "Platform/Types.h"

namespace World {
class EntityHandleBase;
}

namespace Domains {

struct BlobAddArg {
  u32 wmlTypeID;
  s32 blobSize;
  MemHandle* blobHandle;
  u8 subType;
  u8 blobFlags;
  u16 langID;
  BlobCustomAlloc* customAlloc;  // a fast-memory copy to move the blob into, or null
};

class Blobloid {
 public:
  enum : u8 {
    BLOBFLAG_CREATE = 0x1,       // create the entity when the domain is activated
    BLOBFLAG_CUSTOM_ALLOC = 0x2, // the blob lives in a fast-memory copy
  };
  // Blobs of a language id from this value up are never replaced.
  static constexpr u16 kFinalLangID = 1024;

  // Takes type, size, block, sub-type, flags and language; with a copy
  // object the blob moves into it and its volume block is released.
  void InitFromAddArg(BlobAddArg* arg);
  void* BlobData() const;
  MemHandle* GetMemHandle() const { return IsCustomAlloc() ? nullptr : memHandle; }
  bool IsCustomAlloc() const { return (blobFlags & BLOBFLAG_CUSTOM_ALLOC) != 0; }
  void CustomAllocate(BlobCustomAlloc* alloc);
  void AddDomainRef(u32 mask);
  void RemDomainRef(u32 mask);
  // Whether a new blob of the same uid replaces this one: this one's
  // language differs from the new one's and is below 1024.
  bool DoOverWrite(const BlobAddArg& arg, u32 domRefMask) const;
  // Releases the blob's memory.
  void Done();

  u64 blobUID;
  s32 wmlTypeID;
  s32 blobSize;
  u8 subType;
  u8 blobFlags;
  u16 langID;
  union {
    MemHandle* memHandle;
    BlobCustomAlloc* customAlloc;
  };
  u32 domRefMaskList;
  u32 memOwnerRefMask;
  // The domains that hold one activation of the blob's handle, one bit each:
  // a domain activates a handle once however often it is activated, and its
  // unload gives back only what it took.
  u32 domActivatedMask;
};

namespace BlobGlob {
// Enters a blob: a new handle (or one replacing a blob of another language
// variant) answers true; an existing blob that is kept answers false. The
// domain's bit is added to the resulting handle either way. Null handle and
// false when the entity world has no room (reported).
bool InsertBlobloid(u64 uid, BlobAddArg* arg, u32 domRefMask, World::EntityHandleBase** outHandle);
// Removes the domain's reference; the blob and its handle go when no domain
// refers to it any more.
void RemoveBlobloid(World::EntityHandleBase* handle, u32 domRefMask);
}  // namespace BlobGlob

}  // namespace Domains
