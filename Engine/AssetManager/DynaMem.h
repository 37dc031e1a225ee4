// Dynamic memory volumes: the three fixed regions that hold everything the
// asset loader reads from disc. A volume hands out blocks in 32-byte granules
// by first fit from an address-ordered free list, tracks every block and free
// run in a fixed table of allocation entries at its start, and names each
// block to its user through a handle. Blocks never move once handed out.
//
//   Domains::MemHandle* h = Domains::DynaMem::Acquire(size, 32, &myCallbacks, Domains::MEMVOL_IDX_WORK);
//   if (h) { Fill(h->Data()); ... Domains::DynaMem::Release(h); }
//   Domains::MemHandle* first = Domains::DynaMem::Slice(&h, 64, nullptr, -1, true);  // cut 64 bytes off h
//
// Main thread only; no locks.
#pragma once

#include "Engine/System/Module.h"
#include "Engine/Util/DLList.h"
#include "Platform/Types.h"

namespace Domains {

enum enVolIdx {
  MEMVOL_IDX_MAIN = 0,   // parcels and blobs
  MEMVOL_IDX_WORK = 1,   // settings file, domain directory, meta-record copies
  MEMVOL_IDX_TRACK = 2,  // pack-file header sectors and section tables
  MEMVOL_IDX_COUNT = 3,
};

struct MemVolProps {
  s32 sizeTotal;  // bytes of the volume as the console lays it out (entry table and mound)
  s32 maxAllocs;  // allocation entries
  s32 maxHandle;  // handles per handle block
};
extern const MemVolProps kMemVolProps[MEMVOL_IDX_COUNT];

// The console's allocation entry is 24 bytes; the mound is what is left of
// sizeTotal after the table. Here the table is as large as the host's entries
// need, and the mound keeps the console's size.
constexpr int kConsoleAllocEntrySize = 24;
constexpr int kGranule = 32;

class MemHandle;

struct AllocEntry : Util::DLListNode {
  enum : u8 { STATUS_UNUSED = 0, STATUS_FREE = 1, STATUS_ALLOCATED = 2 };
  u8* baseAddr;
  s32 actualAmt;  // bytes, a multiple of 32
  MemHandle* memHandle;
  u8 status;
  u8 isPrimary;
  s8 volIndex;
  u8 mark;
};

// A user's name for a block.
class MemHandle {
 public:
  void* Data() const { return entry ? entry->baseAddr : nullptr; }
  int Size() const { return entry ? entry->actualAmt : 0; }
  void Mark(int m) {
    if (entry) entry->mark = static_cast<u8>(m);
  }
  int GetMark() const { return entry ? entry->mark : 0; }
  bool IsNull() const { return entry == nullptr; }

  u8 memCBidx;
  u16 mustAlign;
  AllocEntry* entry;
};

// The null handle {0, 32, none}: an empty block.
extern MemHandle gNullMemHandle;

// The owner of a kind of block. Relocating re-applies the owner's pointer
// conversion after its block moved; blocks never move, so it is not called.
class MemCallbacks {
 public:
  virtual ~MemCallbacks() = default;
  virtual void Relocating(MemHandle*) {}
};

class MemCallbackList {
 public:
  static constexpr int kMaxCallbacks = 16;
  // The index of cb, appending it when it is new; -1 when the list is full.
  int AddCallback(MemCallbacks* cb);
  MemCallbacks* Get(int index) const { return index >= 0 && index < numCallbacks ? callbacks[index] : nullptr; }
  void Reset() { numCallbacks = 0; }

  MemCallbacks* callbacks[kMaxCallbacks] = {};
  s32 numCallbacks = 0;
};

class MemHandleList {
 public:
  struct BlockOfHandles;

  void Init(int handlesPerBlock);
  // A handle from the first block with room; a new block when all are full.
  MemHandle* NewHandle();
  // Gives the handle back; empty blocks are freed.
  void FreeHandle(MemHandle* h);
  // Frees every block.
  void Done();
  int HandlesInUse() const;
  int BlockCount() const;

  BlockOfHandles* first = nullptr;
  s32 numHandlesPerBlock = 0;
};

class MemAllocTable {
 public:
  AllocEntry* entryTable = nullptr;
  s32 numEntries = 0;
  Util::DLList<AllocEntry> unusedList;  // entries given back; then those from `fresh` on
  s32 fresh = 0;                        // entries from this index on were never taken (unused)
  Util::DLList<AllocEntry> freeList;   // free runs by increasing address, never two adjacent
  Util::DLList<AllocEntry> allocList;  // allocated blocks, newest last
};

namespace DynaMem {
// Per-volume owner; the volumes never call its hooks.
class MemOwner {
 public:
  virtual ~MemOwner() = default;
  virtual void Hook0() {}
  virtual void Hook1() {}
  virtual void Hook2() {}
  virtual void Hook3() {}
};
}  // namespace DynaMem

class MemVolume {
 public:
  // Lays the entry table and the mound over raw memory of rawSize bytes.
  void Setup(int index, u8* raw, int rawSize, const MemVolProps& props);
  void TearDown();

  MemHandle* Acquire(int len, int align, MemCallbacks* cb);
  void Release(MemHandle* h);
  MemHandle* Slice(MemHandle** src, int len, MemCallbacks* cb, int align, bool relocate);
  MemHandle* Replicate(MemHandle* src, int offset, int len, MemCallbacks* cb, int align);

  // Lends len bytes: a free block when one fits, else the top of the volume
  // after its contents were parked in the system cache. Null when neither
  // can be had (also while a loan is out).
  void* BorrowMemory(int len);
  void RestoreMemory();

  // Bytes in free runs, the largest free run, allocated blocks.
  int FreeBytes() const;
  int LargestFreeRun() const;
  int AllocatedCount() const;
  int UnusedEntries() const;
  void DumpReport() const;

  // First fit: the new allocated entry, or null when no run fits.
  AllocEntry* AllocFirstFit(int len, int align);
  void AddToFreeList(AllocEntry* e);

  s8 volIndex = -1;
  DynaMem::MemOwner* memOwner = nullptr;
  MemHandleList memHandleList;
  MemAllocTable mat;
  u8* memPoolRaw = nullptr;
  s32 rawSize = 0;
  u8* memMound = nullptr;
  s32 moundSize = 0;
  MemHandle* borrowedHandle = nullptr;
  void* borrowedMem = nullptr;
  s32 borrowedSize = 0;

 private:
  AllocEntry* TakeUnusedEntry();
  void ReturnUnusedEntry(AllocEntry* e);
  MemHandle* NameBlock(AllocEntry* e, int align, int cbIndex, int mark);
};

class DynaMemMgr {
 public:
  void SetupVolumes();
  void TearDownVolumes();
  MemVolume* GetVolume(enVolIdx v) { return v >= 0 && v < MEMVOL_IDX_COUNT ? &volumes[v] : nullptr; }

  MemVolume volumes[MEMVOL_IDX_COUNT];
};

// The manager of the running module; null outside its Startup..Shutdown.
DynaMemMgr* GetDynaMemMgr();
MemCallbackList& GetMemCallbackList();

namespace DynaMem {
MemHandle* Acquire(int len, int align, MemCallbacks* cb, enVolIdx vol);
void Release(MemHandle* h);
MemHandle* Slice(MemHandle** src, int len, MemCallbacks* cb, int align, bool relocate);
MemHandle* Replicate(MemHandle* src, int offset, int len, MemCallbacks* cb, int align);
void MemVolumeOwnerRegister(MemOwner* owner, enVolIdx vol);
void DumpReport(enVolIdx vol);
}  // namespace DynaMem

namespace MemBoss {
int GetVolumeIndex(MemHandle* h);
}

// A blob's copy kept outside the volumes.
class BlobCustomAlloc {
 public:
  virtual ~BlobCustomAlloc() = default;
  virtual bool Allocate(const void* src, int size) = 0;
  // Frees the copy and then the object itself.
  virtual void Release() = 0;
  virtual void* Data() = 0;
};

// A copy of a blob in the global heap (tag eMemMgrTag_FastMemAssets).
class MemFastAlloc : public BlobCustomAlloc {
 public:
  static MemFastAlloc* Create();
  bool Allocate(const void* src, int len) override;
  void Release() override;
  void* Data() override { return data; }
  int Size() const { return size; }

  void* data = nullptr;
  s32 size = 0;
};

class DynaMemModule : public System::Module {
 public:
  DynaMemModule();
  void Startup(int phase) override;
  void Shutdown(int phase) override;
  void FirstUpdate(int) override {}
  void Update(int) override {}

  DynaMemMgr* mgr = nullptr;
};

extern DynaMemModule dynaMemModule;

}  // namespace Domains
