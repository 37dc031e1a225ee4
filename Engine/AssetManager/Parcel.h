// Parcels: sections of a domain that carry many blobs. A parcel-slice meta
// record ("PSL") cuts the section into tables of contents and data slices; the
// n-th data slice holds the blobs of the n-th table, one after another. The
// parcel activity reads a whole parcel into the main volume with one read,
// checks every count, offset and size of it, cuts it into slices and then
// into one block per blob, and enters each blob into the entity world (or
// records it as skipped when a blob of its uid is kept).
//
//   Domains::ActLoadParcel::Config c;           // 'P   ', language 0, user key 0, whole parcel
//   c.type = Domains::SECTTAG_PARCEL_MEM_FAST;
//   auto* a = new (...) Domains::ActLoadParcel(c);
//   ... the domain's queue runs Prepare, then Execute once per update until IsDone, then Finish ...
#pragma once

#include "Engine/AssetManager/Domain.h"
#include "Engine/AssetManager/PackFile.h"
#include "Engine/AssetManager/Readers.h"

namespace Domains {

enum enSectionTypeTag : u32 {
  SECTTAG_TABLE = KZStructs::FourCC('S', 'E', 'C', 'T'),
  SECTTAG_PARCEL = KZStructs::FourCC('P', ' ', ' ', ' '),
  SECTTAG_PARCEL_MEM_FAST = KZStructs::FourCC('P', 'F', 'S', 'T'),
  SECTTAG_PARCEL_TEXTURE = KZStructs::FourCC('P', 'T', 'E', 'X'),
  SECTTAG_PARCEL_DEBUG = KZStructs::FourCC('P', 'D', ' ', ' '),
  SECTTAG_PARCEL_VERT = KZStructs::FourCC('P', 'V', 'R', 'T'),
  SECTTAG_PARCEL_VERT_DEV = KZStructs::FourCC('P', 'V', 'T', 'D'),
  SECTTAG_PARCEL_VERT_VRAM = KZStructs::FourCC('P', 'V', 'T', 'V'),
  SECTTAG_CONFIG = KZStructs::FourCC('C', 'O', 'N', 'F'),
  SECTTAG_INFO = KZStructs::FourCC('I', 'N', 'F', 'O'),
  SECTTAG_MASTER = KZStructs::FourCC('M', 'S', 'T', 'R'),
};

struct ParcelSlice {
  enum : s32 { TYPE_TOC = 0, TYPE_DATA = 1 };  // any other type: dropped
  BE<s32> sliceType;
  BE<s32> sliceStart;  // bytes from the start of the section
  BE<s32> sliceSize;
  BE<s32> sliceAlign;
};
static_assert(sizeof(ParcelSlice) == 16);

// The parcel-slice meta record.
struct ParcelSliceMeta {
  static constexpr char kType[4] = {'P', 'S', 'L', 0};
  char metaType[4];
  BE<s32> metaSize;
  BE<s32> numSlices;
  BE<s32> reserved;
  ParcelSlice* Slices() { return reinterpret_cast<ParcelSlice*>(this + 1); }
};
static_assert(sizeof(ParcelSliceMeta) == 16);

struct TOCHeader {
  BE<s32> elementCount;
  BE<s32> brickDataOffset;
  char reserved[24];
};
static_assert(sizeof(TOCHeader) == 32);

struct TOCEntry {
  BE<s32> elementSize;    // bytes in the data slice, padding included
  BE<s32> elementOffset;  // from the start of the section; rebased to the data slice when cut
  BE<s32> blobSize;
  BE<s32> blobAlign;
  BE<u64> uidSelf;
  BE<u32> wmlTypeID;
  BE<s16> subType;
  BE<s16> blobFlags;
};
static_assert(sizeof(TOCEntry) == 32);
static_assert(offsetof(TOCEntry, uidSelf) == 16 && offsetof(TOCEntry, wmlTypeID) == 24);

struct TOCInfo {
  MemHandle* tocMemHandle;
  const ParcelSlice* tocMetaEntry;
  const ParcelSlice* dataMetaEntry;
};

// Checks a parcel before anything is cut: the PSL record among the section's
// meta records, slices that follow each other inside the section, tables of
// contents inside their slices, and each table's elements one after another
// inside its data slice. Reports the first fault naming the domain and
// answers null; else the PSL record.
ParcelSliceMeta* ValidateParcel(const char* domain, void* metaRecords, int metaCount, const u8* parcel,
                                s64 sectionSize);

class ActLoadParcel : public Activity {
 public:
  enum enStage {
    CONNECTING = 0,
    DOM_DATA_LOAD_ALL = 1,
    DOM_DATA_LOAD_ALL_WAIT = 2,
    DOM_DATA_PARSE = 10,
    DISCONNECT = 11,
    DISCONNECTING = 12,
    COMPLETE = 13,
  };
  struct Config {
    u16 langID = 0;
    s32 userKey = 0;
    enSectionTypeTag type = SECTTAG_PARCEL;
    bool loadAll = true;
    bool uploadToVRAM = false;
    bool uploadVertsToVRAM = false;
    bool uploadVertsToVRAMPreferred = false;
    bool uploadVertsNoVRAM = false;
  };
  // Parcels below this size read into a block with a 2 MB reserve beside it.
  static constexpr int kReserveSize = 0x200000;

  explicit ActLoadParcel(const Config& c) { Configure(c); }
  void Configure(const Config& c) { config = c; }
  void Prepare(DomainPriv* d) override;
  void Execute(DomainPriv* d) override;
  void Finish(DomainPriv* d) override;
  // Dropped unfinished: the stream and every block go back.
  void Drop(DomainPriv* d) override;
  bool IsDone() override { return stage == COMPLETE; }

  enStage stage = CONNECTING;
  MemHandle* memDomData = nullptr;
  Config config;
  TOCInfo* tocInfos = nullptr;
  s32 tocInfoCount = 0;
  s32 curTocInfo = 0;
  void* partialLoadInfo = nullptr;
  s32 partialLoadInfoCount = 0;
  s32 curPartialLoad = 0;

 private:
  void ExecuteDataLoadAll(DomainPriv* d);
  void AcquireParcelBlock(DomainPriv* d, int bytes, int align);
  void SliceAndDice(DomainPriv* d, ParcelSliceMeta* psl);
  void SliceDATABlock(DomainPriv* d, TOCInfo& toc, MemHandle* data, int dataOffset);
  void ReleaseBlocks(DomainPriv* d);
  // Marks the domain's load failed with error, saying why this parcel is
  // not loaded, unless the load failed already.
  void Failed(DomainPriv* d, Loader::LoadErrorCB::enError error, const char* why);
};

// The system-wide 8-bit number of the last whole-parcel read.
u8 ParcelLoadCounter();

}  // namespace Domains
