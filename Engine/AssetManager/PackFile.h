// The disc formats of the asset loader: pack files (a 2048-byte header in
// sector 0, a master section table locating one domain section table per
// domain, and the sections themselves) and the domain directory
// "domainUID.dir" that names the pack file of each domain. Every multi-byte
// field is big-endian and the records are used in place after loading;
// pointer fields hold offsets from the start of their block until they are
// converted (-1 in section tables stays "none").
//
// These declarations are the one description of the layouts: the loader reads
// through them and tools/PackWriter writes through them.
//
//   Loader::SectionTable* t = ...;            // a block read from a pack file
//   if (!t->Validate(statedSize, "x.pak")) refuse;
//   t->ConvertOffsets(reinterpret_cast<char*>(t));
//   for (int i = 0; i < t->EntryCount(); ++i) Use(t->Entry(i));
#pragma once

#include "Platform/BigEndian.h"
#include "Platform/Types.h"
#include "Shared/Container/EmbeddedTreeAVL.h"

#include <cstddef>

namespace KZStructs {

// Section kinds are four-character codes, the first character in the most
// significant byte.
constexpr u32 FourCC(char a, char b, char c, char d) {
  return (static_cast<u32>(static_cast<u8>(a)) << 24) | (static_cast<u32>(static_cast<u8>(b)) << 16) |
         (static_cast<u32>(static_cast<u8>(c)) << 8) | static_cast<u32>(static_cast<u8>(d));
}

enum enParcelType : u8 {
  PARCEL_TYPE_UNDEFINED = 0,
  PARCEL_TYPE_EXCLUSIVE = 1,
};

// Header of a meta record; the records of one entry follow each other, each
// at the previous one's start plus its metaSize rounded up to 4.
struct MetaRecord {
  char metaType[4];
  BE<s32> metaSize;  // bytes, header included
};
static_assert(sizeof(MetaRecord) == 8);

constexpr s32 kAttrExcluded = 0x10000;

struct TableEntry {
  BE<s32> sectionType;
  BE<u16> packLangID;
  u8 parcelType;
  u8 pad;
  BE<s32> userKey;
  BE<u32> nameHash;
  Pointer32<char> namePtr;  // converted
  BE<u32> fromNameHash;
  Pointer32<char> fromNamePtr;  // never converted
  BE<s32> startSector;
  BE<s32> sizeOnDisk;
  BE<s32> sizeInMem;
  BE<s32> memoryAlignment;
  BE<s32> attributeFlags;
  Pointer32<char> externName;  // converted
  BE<s32> metaBlockCount;
  Pointer32<MetaRecord> metaRecord;  // converted
  char reserved[4];

  bool Excluded() const { return (attributeFlags.Get() & kAttrExcluded) != 0; }
};
static_assert(sizeof(TableEntry) == 64);
static_assert(offsetof(TableEntry, nameHash) == 12 && offsetof(TableEntry, namePtr) == 16);
static_assert(offsetof(TableEntry, startSector) == 28 && offsetof(TableEntry, attributeFlags) == 44);
static_assert(offsetof(TableEntry, externName) == 48 && offsetof(TableEntry, metaRecord) == 56);

}  // namespace KZStructs

namespace Loader {

constexpr u32 kSectionTag = KZStructs::FourCC('S', 'E', 'C', 'T');
constexpr int kHeaderSectorBytes = 2048;
constexpr int kMaxSectorSize = 0x100000;
constexpr u32 kNoOffset = 0xFFFFFFFFu;

// Sector 0 of a pack file.
struct FileHeader {
  char cMagic[4];
  struct {
    BE<s32> verPackFile;
    BE<s32> verWMLSchema;
    BE<s32> geBuildNum;
  } verInfo;
  struct {
    BE<s32> pad;
    BE<s32> timeValue;
    char timeString[40];
  } timeStamp;
  struct {
    BE<s32> sectorSize;
  } formatInfo;
  struct {
    BE<s32> startSector;
    BE<s32> tableSize;
  } masterTable;
  char pad01[948];
  struct {
    BE<u16> platform[30];
    BE<u16> user[32];
    BE<u16> target[32];
    BE<u16> creator[32];
    BE<u16> comment[128];
    BE<u16> hash[32];
    BE<s32> libVersion;
  } fileDesc;
  char pad02[448];
};
static_assert(sizeof(FileHeader) == kHeaderSectorBytes);
static_assert(offsetof(FileHeader, formatInfo) == 64 && offsetof(FileHeader, masterTable) == 68);
static_assert(offsetof(FileHeader, fileDesc) == 1024 && offsetof(FileHeader, fileDesc.libVersion) == 1596);

// What the loader keeps of a pack file's header.
struct PFInfo {
  char packFileName[257];
  s32 sectorSize;
  s32 tableSize;
  s32 tableStart;
};

struct TableHeader {
  char tableTypeTag[4];
  BE<s32> entryCount;
  BE<s32> tableFlags;
  Pointer32<char> firstString;  // -1: none
  BE<s32> stringTableSize;
  Pointer32<KZStructs::MetaRecord> firstMetaRec;  // -1: none
  BE<s32> metaDataSize;
  char reserved[4];
};
static_assert(sizeof(TableHeader) == 32);
static_assert(offsetof(TableHeader, firstString) == 12 && offsetof(TableHeader, firstMetaRec) == 20);

// A name record of a table's string area: an 8-byte slot for a tree node
// (first word 0xEEEEEEEE on disc), a hash slot, then the terminated name; the
// next record starts at the next 4-byte boundary after the terminator.
struct HashString {
  static constexpr u32 kDiscMarker = 0xEEEEEEEEu;
  EmbeddedTreeNode node;  // the tree node while the table is registered
  BE<u32> hash;           // filled when the table is registered
  char name[1];
};
static_assert(offsetof(HashString, name) == 12);

// A master or domain section table: the header, entryCount entries at
// offset 32, then the string and meta-record areas, all in one block.
struct SectionTable {
  TableHeader header;

  int EntryCount() const { return header.entryCount.Get(); }
  KZStructs::TableEntry* Entries() { return reinterpret_cast<KZStructs::TableEntry*>(this + 1); }
  const KZStructs::TableEntry* Entries() const { return reinterpret_cast<const KZStructs::TableEntry*>(this + 1); }
  KZStructs::TableEntry& Entry(int i) { return Entries()[i]; }

  // Checks, before anything trusts them, that every count, offset and size
  // of a table of `size` meaningful bytes stays inside it and that every
  // name it points at is terminated inside it. Reports the first fault
  // (naming `source`) and answers false.
  bool Validate(u32 size, const char* source) const;
  // Offsets to addresses, in place: the header's firstString and
  // firstMetaRec and each entry's namePtr, externName and metaRecord, each
  // unless it holds -1. fromNamePtr keeps its offset.
  void ConvertOffsets(char* base) { FixUpPointers(static_cast<long>(Platform::AddressToWord(base))); }
  void FixUpPointers(long amount);
};
static_assert(sizeof(SectionTable) == 32);

// Directory file "domainUID.dir".
struct MAPHeader {
  BE<s32> numEntry;
  BE<s32> mapVersion;
  BE<s32> stringTableStart;
  BE<s32> stringTableSize;
  char reserved[16];
};
static_assert(sizeof(MAPHeader) == 32);

struct MAPEntry {
  BE<u64> domainUID;
  Pointer32<char> domainPath;
  Pointer32<char> packFileName;
  char reserved[8];
};
static_assert(sizeof(MAPEntry) == 24 && offsetof(MAPEntry, domainPath) == 8 && offsetof(MAPEntry, packFileName) == 12);

struct Directory {
  MAPHeader header;

  int NumEntries() const { return header.numEntry.Get(); }
  MAPEntry* Entries() { return reinterpret_cast<MAPEntry*>(this + 1); }

  // Checks the counts and offsets of a directory of `size` bytes and that its
  // pack names stay under the content root; reports and answers false.
  bool Validate(u32 size, const char* source) const;
  // Adds base to every entry's domainPath and packFileName.
  void Fixup(long base);
  // The first entry whose domainPath has the same directory name hash as
  // name, or null.
  MAPEntry* FindEntry(const char* name);
};

// The directory's name hash: h = h * 131 + c over signed bytes, 'A'-'Z'
// taken as lower case.
u32 DirectoryNameHash(const char* name);
// The string-area hash: h = h * 131 + c over unsigned bytes, a byte with bits
// 5 and 6 both set losing bit 5 (a-z count as A-Z).
u32 HashStringHash(const char* name);

// A relative name made of plain components: no absolute name, no "." or ".."
// component, no empty component, '/' or '\\' as separators. Pack names from
// loaded data open only when this holds.
bool IsContentRelativeName(const char* name);

}  // namespace Loader
