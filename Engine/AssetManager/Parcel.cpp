/*
 * Loads one parcel of a domain, from the disc read to one memory block per blob entered into the
 * entity world. Execute drives a stage machine over a load stream: connect, read the section into
 * one block, check it, cut it, disconnect. ValidateParcel must pass before SliceAndDice runs,
 * because the cutting code trusts each count and size it reads. SliceAndDice separates tables from
 * data slices, and SliceDATABlock then cuts each data slice into blobs. The domain's reserveData
 * and preserveBlock carry the memory plan from AcquireParcelBlock to the cutting.
 */
#include "Engine/AssetManager/Parcel.h"

#include "Engine/AssetManager/Blob.h"
#include "Engine/AssetManager/DomainMgr.h"
#include "Engine/AssetManager/LoadStream.h"
#include "Engine/Memory/Memory.h"
#include "Engine/Util/RTTID.h"
#include "Engine/World/Entity.h"
#include "Platform/OS/OS.h"
#include "Platform/OS/RunOutcome.h"

#include <cstdio>
#include <cstring>

namespace Domains {

namespace {

MemCallbacks gParcelParsingCallbacks;
MemCallbacks gParcelTOCCallbacks;
MemCallbacks gParcelDataCallbacks;
MemCallbacks gBlobCallbacks;
// Wraps from 255 to 0, so equal numbers identify the same read only among recent ones.
u8 gLoadCounter = 0;

constexpr int kMaxParcelAlign = 0x8000;

// The divisor must be positive. With n = 5000 and to = 2048: 7047 / 2048 = 3, giving 6144; an
// exact multiple stays as it is.
s64 RoundUpTo(s64 n, s64 to) { return (n + to - 1) / to * to; }

// Answers null in the validator's return type, so that each check can report and leave in one
// statement.
ParcelSliceMeta* Refuse(const char* domain, const char* why, s64 value) {
  OSReport("Domains: parcel of \"%s\" refused: %s (%lld)\n", domain, why, static_cast<long long>(value));
  return nullptr;
}

// Does no bounds check of its own: the slice's start, alignment and size must have been checked
// before the header is read through it.
const TOCHeader* TocAt(const u8* parcel, const ParcelSlice& s) {
  return reinterpret_cast<const TOCHeader*>(parcel + s.sliceStart.Get());
}

}  // namespace

u8 ParcelLoadCounter() { return gLoadCounter; }

// Works in two passes: the first proves the slices and table headers lie inside the section, the
// second pairs data slices with tables and walks their elements. It compares section-based
// offsets, so it has to run before SliceDATABlock rebases elementOffset.
ParcelSliceMeta* ValidateParcel(const char* domain, void* metaRecords, int metaCount, const u8* parcel,
                                s64 sectionSize) {
  // The parcel-slice record among the section's meta records (the copy keeps
  // the table's layout, which was checked when the table was read).
  ParcelSliceMeta* psl = nullptr;
  u8* at = static_cast<u8*>(metaRecords);
  // Steps from record to record by metaSize rounded up to 4, so a 50-byte record puts the next one
  // 52 bytes on. A null metaRecords skips the loop and ends in the refusal below.
  for (int k = 0; at && k < metaCount && !psl; ++k) {
    if (std::memcmp(at, ParcelSliceMeta::kType, 4) == 0) psl = reinterpret_cast<ParcelSliceMeta*>(at);
    at += (Platform::LoadBE<s32>(at + 4) + 3) & ~3;
  }
  if (!psl) return Refuse(domain, "no parcel-slice record among its meta records", metaCount);
  const s64 metaSize = psl->metaSize.Get();
  if (metaSize < static_cast<s64>(sizeof(ParcelSliceMeta)))
    return Refuse(domain, "parcel-slice record shorter than its header, bytes", metaSize);
  const s64 numSlices = psl->numSlices.Get();
  // The 64-bit product cannot overflow for any 32-bit count. A 64-byte record has room for 16 + 3
  // * 16, so 3 slices pass and 4 are refused.
  if (numSlices < 0 ||
      static_cast<s64>(sizeof(ParcelSliceMeta)) + numSlices * static_cast<s64>(sizeof(ParcelSlice)) > metaSize)
    return Refuse(domain, "slice count outside the parcel-slice record", numSlices);

  // Slices follow each other from the start of the section.
  const ParcelSlice* slices = psl->Slices();
  s64 running = 0;
  int tocs = 0, datas = 0;
  for (s64 k = 0; k < numSlices; ++k) {
    const ParcelSlice& s = slices[k];
    const s64 size = s.sliceSize.Get();
    if (size < 0) return Refuse(domain, "negative slice size, slice", k);
    // An empty slice is neither checked nor counted; the pairing below and SliceAndDice must skip
    // it too, or tables and data would pair differently.
    if (size == 0) continue;
    // The first non-empty slice therefore starts at 0 and no gaps exist, which lets SliceAndDice
    // cut by size alone. Bytes left after the last slice are accepted.
    if (s.sliceStart.Get() != running) return Refuse(domain, "slice not where the one before it ends, slice", k);
    if (running + size > sectionSize) return Refuse(domain, "slice runs past the end of the section, slice", k);
    running += size;
    if (s.sliceType.Get() == ParcelSlice::TYPE_TOC) {
      // Its header and entries are records used in place.
      if (s.sliceStart.Get() % 4 != 0) return Refuse(domain, "table of contents off a word boundary, slice", k);
      if (size < static_cast<s64>(sizeof(TOCHeader))) return Refuse(domain, "table of contents smaller than its header, slice", k);
      // A 96-byte table slice holds the 32-byte header and at most two 32-byte entries.
      const s64 count = TocAt(parcel, s)->elementCount.Get();
      if (count < 0 || static_cast<s64>(sizeof(TOCHeader)) + count * static_cast<s64>(sizeof(TOCEntry)) > size)
        return Refuse(domain, "table of contents runs past its slice, slice", k);
      ++tocs;
    } else if (s.sliceType.Get() == ParcelSlice::TYPE_DATA) {
      ++datas;
    }
  }
  // Guarantees that the search below finds a table for each data slice. Surplus tables are
  // allowed; they are released unread after the cutting.
  if (datas > tocs) return Refuse(domain, "more data slices than tables of contents", datas);

  // Each data slice holds its table's elements one after another.
  int data = 0;
  for (s64 k = 0; k < numSlices; ++k) {
    const ParcelSlice& s = slices[k];
    if (s.sliceSize.Get() == 0 || s.sliceType.Get() != ParcelSlice::TYPE_DATA) continue;
    const ParcelSlice* t = nullptr;
    // Picks the non-empty table with the same ordinal, wherever it stands. In the order table,
    // table, data, data, the second data slice has data == 1 and gets slices[1].
    for (s64 j = 0, seen = 0; j < numSlices && !t; ++j) {
      if (slices[j].sliceSize.Get() > 0 && slices[j].sliceType.Get() == ParcelSlice::TYPE_TOC && seen++ == data) t = &slices[j];
    }
    ++data;
    const TOCHeader* h = TocAt(parcel, *t);
    const TOCEntry* e = reinterpret_cast<const TOCEntry*>(h + 1);
    // Offsets count from the section start: in a slice at 96, elements of 64 and 128 bytes must
    // state 96 and 160. The elements may end before the slice does.
    s64 pos = s.sliceStart.Get();
    const s64 end = pos + s.sliceSize.Get();
    for (s64 i = 0, n = h->elementCount.Get(); i < n; ++i) {
      const s64 size = e[i].elementSize.Get();
      const s64 blob = e[i].blobSize.Get();
      if (size < 0 || blob < 0 || blob > size) return Refuse(domain, "element size outside its place, element", i);
      if (e[i].elementOffset.Get() != pos) return Refuse(domain, "element not where the one before it ends, element", i);
      pos += size;
      if (pos > end) return Refuse(domain, "elements run past their data slice, element", i);
    }
  }
  return psl;
}

// ---------------------------------------------------------------------------
// The activity

void ActLoadParcel::Prepare(DomainPriv* d) {
  stage = CONNECTING;
  tocInfos = nullptr;
  tocInfoCount = curTocInfo = 0;
  // Without a stream the activity goes straight to COMPLETE, so IsDone answers true and the
  // domain's queue is not held up.
  d->loadStream = Loader::GrabLoadStream();
  if (!d->loadStream) {
    OSReport("Domains: parcel of \"%s\" skipped: no load stream\n", d->domainName);
    Failed(d, Loader::LoadErrorCB::LOADERROR_UNKNOWN, "no load stream is free");
    stage = COMPLETE;
    return;
  }
  d->loadStream->Connect(static_cast<int>(config.type), d->domainName, config.userKey, config.langID,
                         KZStructs::PARCEL_TYPE_EXCLUSIVE, d->domainName, false);
}

void ActLoadParcel::Failed(DomainPriv* d, Loader::LoadErrorCB::enError error, const char* why) {
  // The domain keeps its first failure, and that one is said: the parcels
  // after it usually fail the same way.
  if (d->loadError != 0) return;
  d->loadError = error;
  // The type's characters are printed from the top byte down, matching the order in which FourCC
  // packs them.
  const u32 t = static_cast<u32>(config.type);
  OSReport("Domains: parcel '%c%c%c%c' (language %u, key %d) of \"%s\" not loaded: %s\n", static_cast<char>(t >> 24),
           static_cast<char>(t >> 16), static_cast<char>(t >> 8), static_cast<char>(t), config.langID, config.userKey,
           d->domainName, why);
  char reason[512];
  std::snprintf(reason, sizeof reason, "the pack of \"%s\" did not load: %s", d->domainName, why);
  Platform::RunOutcome::Fail(Platform::RunOutcome::kExitPackDamaged, reason);
  // The failure concerns the parcel as a whole, so no single type is named; SliceDATABlock notes
  // one type when a single blob is refused.
  NoteNotLoaded(kAnyType);
}

// Gives back just the stream: on each path to COMPLETE, Execute has already released the memory
// blocks or never acquired them.
void ActLoadParcel::Finish(DomainPriv* d) {
  Loader::FreeLoadStream(d->loadStream);
  d->loadStream = nullptr;
}

void ActLoadParcel::Drop(DomainPriv* d) {
  // The parcel's read may still be under way: its block goes back with the
  // stream, once the read has ended.
  MemHandle* readInto = memDomData;
  // Cleared before ReleaseBlocks, which would otherwise release the block while the stream may
  // still be writing into it.
  memDomData = nullptr;
  ReleaseBlocks(d);
  Loader::FreeLoadStream(d->loadStream, readInto);
  d->loadStream = nullptr;
  stage = COMPLETE;
}

// Resets each field after releasing it, so a later call finds nothing to release twice. Data slice
// blocks are not covered here: SliceDATABlock owns those.
void ActLoadParcel::ReleaseBlocks(DomainPriv* d) {
  DynaMem::Release(memDomData);
  memDomData = nullptr;
  DynaMem::Release(d->reserveData);
  d->reserveData = nullptr;
  if (tocInfos) {
    for (int i = 0; i < tocInfoCount; ++i) DynaMem::Release(tocInfos[i].tocMemHandle);
    DeleteArray(Memory::GlobalHeap, tocInfos, tocInfoCount);
  }
  tocInfos = nullptr;
  tocInfoCount = 0;
}

void ActLoadParcel::Execute(DomainPriv* d) {
  Loader::LoadStream* s = d->loadStream;
  // One call passes through as many stages as it can. It returns when the stream answers 2,
  // meaning still busy, or at COMPLETE; a break leaves just the switch.
  for (;;) {
    switch (stage) {
      case CONNECTING: {
        const int c = s->IsConnected();
        if (c == 2) return;
        // A connection that failed goes to COMPLETE directly, as there is nothing to disconnect.
        stage = c == 1 ? DOM_DATA_LOAD_ALL : COMPLETE;
        // A domain without this parcel skips it; any other failure leaves
        // the domain without what it should hold.
        const Loader::LoadErrorCB::enError error = s->worker.connect.ourQuery.errorStatus;
        // A failure for which the stream gives no error is recorded as a read error, so the domain
        // never stores LOADERROR_NONE as its reason.
        if (c == 0 && error != Loader::LoadErrorCB::LOADERROR_NO_SECTION_ENTRY)
          Failed(d, error != Loader::LoadErrorCB::LOADERROR_NONE ? error : Loader::LoadErrorCB::LOADERROR_READING_FILE,
                 error != Loader::LoadErrorCB::LOADERROR_NONE ? Loader::LoadErrorName(error)
                                                              : "its pack file cannot be opened or read there");
        break;
      }
      case DOM_DATA_LOAD_ALL: ExecuteDataLoadAll(d); break;
      case DOM_DATA_LOAD_ALL_WAIT: {
        const int r = s->ReadIsDone();
        if (r == 2) return;
        if (r == 0) {
          // A failed read is never cut into blobs.
          OSReport("Domains: reading a parcel of \"%s\" failed; nothing of it is kept\n", d->domainName);
          Failed(d, Loader::LoadErrorCB::LOADERROR_READING_FILE, "reading it failed");
          ReleaseBlocks(d);
          stage = DISCONNECT;
        } else {
          stage = DOM_DATA_PARSE;
        }
        break;
      }
      case DOM_DATA_PARSE: {
        int metaCount = 0;
        void* meta = s->GetMetaRecords(&metaCount);
        // The check uses the section's stated size, not the sector-rounded size that was read, so
        // padding is not accepted as content.
        ParcelSliceMeta* psl = ValidateParcel(d->domainName, meta, metaCount,
                                              static_cast<const u8*>(memDomData->Data()), s->GetSectionSize());
        if (psl) {
          // psl points into meta records obtained from the stream, and the cutting reads slices
          // through it, so this finishes before the stream disconnects.
          SliceAndDice(d, psl);
        } else {
          Failed(d, Loader::LoadErrorCB::LOADERROR_UNKNOWN, "it is malformed");
          ReleaseBlocks(d);
        }
        stage = DISCONNECT;
        break;
      }
      case DISCONNECT:
        s->Disconnect();
        stage = DISCONNECTING;
        break;
      case DISCONNECTING:
        if (s->IsDisconnected() == 2) return;
        stage = COMPLETE;
        break;
      case COMPLETE: return;
    }
  }
}

void ActLoadParcel::ExecuteDataLoadAll(DomainPriv* d) {
  Loader::LoadStream* s = d->loadStream;
  const int size = s->GetSectionSize();
  // An empty section is no failure: the stream disconnects and nothing is entered.
  if (size < 1) {
    stage = DISCONNECT;
    return;
  }
  const int sector = s->CurrSectorSize();
  // Reads go by whole sectors: 5000 bytes at 2048 per sector become 6144, or 3 sectors. The 64-bit
  // result lets a size near the 32-bit limit be refused below instead of overflowing.
  const s64 bytes = RoundUpTo(size, sector);
  const int align = s->TableEntry().memoryAlignment.Get();
  if (align > kMaxParcelAlign || bytes > 0x7FFFFFFF) {
    OSReport("Domains: parcel of \"%s\" refused: alignment %d or size %d out of range\n", d->domainName, align, size);
    Failed(d, Loader::LoadErrorCB::LOADERROR_UNKNOWN, "its alignment or size is out of range");
    stage = DISCONNECT;
    return;
  }
  AcquireParcelBlock(d, static_cast<int>(bytes), align > 0 ? align : -1);
  s->ReadSectors(static_cast<char*>(memDomData->Data()), static_cast<int>(bytes / sector), -1);
  stage = DOM_DATA_LOAD_ALL_WAIT;
}

// Below 2 MB, a reserve is taken first and held until the cutting ends. If the parcel's own block
// then does not fit, the reserve becomes that block. If no reserve fits, a 2 MB block is tried,
// then one of the exact size. Both fallbacks set preserveBlock, which makes SliceAndDice copy
// slices out rather than cut in place.
void ActLoadParcel::AcquireParcelBlock(DomainPriv* d, int bytes, int align) {
  int amount = bytes;
  if (bytes < kReserveSize) {
    d->reserveData = DynaMem::Acquire(kReserveSize, align, &gParcelParsingCallbacks, MEMVOL_IDX_MAIN);
    d->preserveBlock = d->reserveData == nullptr;
    amount = d->reserveData ? bytes : kReserveSize;
  }
  memDomData = DynaMem::Acquire(amount, align, &gParcelParsingCallbacks, MEMVOL_IDX_MAIN);
  if (!memDomData && d->reserveData) {
    memDomData = d->reserveData;
    d->reserveData = nullptr;
    d->preserveBlock = true;
  }
  if (!memDomData && d->preserveBlock && amount != bytes)
    memDomData = DynaMem::Acquire(bytes, align, &gParcelParsingCallbacks, MEMVOL_IDX_MAIN);
  if (!memDomData) {
    DynaMem::DumpReport(MEMVOL_IDX_MAIN);
    OSPanic(__FILE__, __LINE__, "Domains: the main volume cannot hold a parcel of %d bytes of \"%s\"", bytes,
            d->domainName);
  }
  gLoadCounter = static_cast<u8>(gLoadCounter + 1);
  // The domain and the block carry the same number, tying the block to this read.
  d->mark = gLoadCounter;
  memDomData->Mark(gLoadCounter);
}

void ActLoadParcel::SliceAndDice(DomainPriv* d, ParcelSliceMeta* psl) {
  const ParcelSlice* slices = psl->Slices();
  const int numSlices = psl->numSlices.Get();
  int tocs = 0;
  for (int k = 0; k < numSlices; ++k)
    tocs += slices[k].sliceSize.Get() > 0 && slices[k].sliceType.Get() == ParcelSlice::TYPE_TOC;
  struct DataSlice {
    MemHandle* block;
    int offset;
    const ParcelSlice* meta;
  };
  // Sized by tables, which suffices for datas too, since validation allows no more data slices
  // than tables. With no tables both arrays stay null and are never indexed.
  tocInfoCount = tocs;
  tocInfos = tocs ? NewArray<TOCInfo>(Memory::GlobalHeap, eMemMgrTag_AssetManager, tocs) : nullptr;
  DataSlice* datas = tocs ? NewArray<DataSlice>(Memory::GlobalHeap, eMemMgrTag_AssetManager, tocs) : nullptr;
  int t = 0, dcount = 0;
  // running is the section offset of the current slice, consumed the number of bytes already cut
  // off the front of memDomData. They differ while slices are copied and agree when cutting in
  // place.
  int running = 0, consumed = 0;
  for (int k = 0; k < numSlices; ++k) {
    const ParcelSlice& s = slices[k];
    const int size = s.sliceSize.Get();
    const int type = s.sliceType.Get();
    if (size == 0) continue;
    MemCallbacks* cb = type == ParcelSlice::TYPE_DATA ? &gParcelDataCallbacks : &gParcelTOCCallbacks;
    MemHandle* h = nullptr;
    if (d->preserveBlock && type > ParcelSlice::TYPE_DATA) {
      running += size;  // dropped without a copy
      continue;
    }
    if (d->preserveBlock) {
      h = DynaMem::Replicate(memDomData, running, size, cb, -1);
      if (!h) {
        // No room for a copy: cut in place from here on, releasing the part
        // already copied.
        d->preserveBlock = false;
        // If slices of 96 and 4000 bytes were copied and the third copy fails, the first 4096
        // bytes are cut off and released, so the block begins at the third slice.
        if (running > consumed) DynaMem::Release(DynaMem::Slice(&memDomData, running - consumed, cb, -1, false));
        consumed = running;
      }
    }
    if (!h) {
      h = DynaMem::Slice(&memDomData, size, cb, -1, false);
      consumed += size;
    }
    if (type == ParcelSlice::TYPE_TOC) {
      tocInfos[t++] = TOCInfo{h, &s, nullptr};
    } else if (type == ParcelSlice::TYPE_DATA) {
      datas[dcount++] = DataSlice{h, running, &s};
    } else {
      // When cutting in place, an unwanted slice still has to be cut off, or the next cut would
      // start at the wrong byte.
      DynaMem::Release(h);
    }
    running += size;
  }
  // Runs after all slices are separated, because a data slice may precede its table in the
  // section.
  for (int i = 0; i < dcount; ++i) {
    tocInfos[i].dataMetaEntry = datas[i].meta;
    curTocInfo = i;
    SliceDATABlock(d, tocInfos[i], datas[i].block, datas[i].offset);
  }
  if (datas) DeleteArray(Memory::GlobalHeap, datas, tocs);
  // Frees what remains: the tables, the reserve, and either the tail of the block or the whole of
  // it when slices were copied.
  ReleaseBlocks(d);
}

// Takes over data and uses it up: each pass cuts one element off the front, relying on the checked
// order, and what is left goes back at the end.
void ActLoadParcel::SliceDATABlock(DomainPriv* d, TOCInfo& toc, MemHandle* data, int dataOffset) {
  auto* header = static_cast<TOCHeader*>(toc.tocMemHandle->Data());
  auto* entries = reinterpret_cast<TOCEntry*>(header + 1);
  // Read before the loop, since each cut changes data.
  const int align = data ? data->mustAlign : -1;
  for (int i = 0, n = header->elementCount.Get(); i < n; ++i) {
    TOCEntry& e = entries[i];
    // An element at 4160 in a data slice starting at 4096 becomes 64.
    e.elementOffset = e.elementOffset.Get() - dataOffset;
    // The block spans elementSize, padding included, while blobSize is handed on as the blob's own
    // length.
    MemHandle* blob = DynaMem::Slice(&data, e.elementSize.Get(), &gBlobCallbacks, align, true);
    BlobCustomAlloc* fast = config.type == SECTTAG_PARCEL_MEM_FAST ? MemFastAlloc::Create() : nullptr;
    BlobAddArg arg{e.wmlTypeID.Get(),
                   e.blobSize.Get(),
                   blob,
                   static_cast<u8>(e.subType.Get() & 0xFF),
                   static_cast<u8>(e.blobFlags.Get() & 0xFF),
                   config.langID,
                   fast};
    World::EntityHandleBase* h = nullptr;
    // On success the blob block and its allocator are left to the inserted entity; on refusal both
    // are released below, and the entity is listed as skipped if a handle came back.
    if (BlobGlob::InsertBlobloid(e.uidSelf.Get(), &arg, d->refMask, &h)) {
      d->AddEntityInactive(h);
      // A blob of a known type that its fix-up refused (said by the world,
      // its type's checks saying why): the pack's content did not load whole.
      if (const unsigned type = Util::RTTID_FindTypeByHash(arg.wmlTypeID); h && h->typeID == 0 && type != 0) {
        NoteNotLoaded(type);
        EndForRefusedRecord(e.uidSelf.Get(), h, Util::g_rttidDataTable[type].tidName,
                            "its type's checks found it damaged");
      }
    } else {
      if (h) d->AddEntitySkipped(h);
      DynaMem::Release(blob);
      if (fast) fast->Release();
    }
  }
  DynaMem::Release(data);
}

}  // namespace Domains
