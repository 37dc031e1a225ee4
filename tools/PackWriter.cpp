/*
 * Builds pack files and the directory that maps domains to them, all as byte vectors in memory. A
 * pack is made in two passes: the first builds each domain's section table and the master table,
 * whose sizes are then fixed, and the second hands out sector-aligned places and writes the start
 * sectors back into those tables before copying them into the image. Parcels are built afresh from
 * their recipe each time their bytes or slice table are needed, so the passes agree only while
 * building the same recipe gives the same bytes.
 */
#include "tools/PackWriter.h"

#include "Engine/AssetManager/PackFile.h"
#include "Engine/AssetManager/Parcel.h"
#include "Engine/Util/RTTID.h"
#include "Engine/Util/StringHash.h"

#include <cstdio>
#include <cstring>
#include <map>

namespace Tools {

namespace {

using KZStructs::TableEntry;
using Loader::FileHeader;
using Loader::TableHeader;

// Rounds a count that is not negative up to a multiple of `to`: 33 to 32 gives 64, while 0 and 64
// stay as they are.
s32 RoundUp(s64 n, s64 to) { return static_cast<s32>((n + to - 1) / to * to); }

// Views the bytes at an offset as a T. The pointer dies when the vector reallocates, so callers
// fetch it after the vector has grown.
template <class T>
T* At(std::vector<u8>& bytes, std::size_t offset) {
  return reinterpret_cast<T*>(bytes.data() + offset);
}

void PadTo4(std::vector<u8>& v) {
  while (v.size() % 4) v.push_back(0);
}

// Widens each byte to one 16-bit unit and stops one short of the capacity. It writes no
// terminator: the destination has to be zeroed beforehand.
void PutUtf16(BE<u16>* dst, std::size_t capacity, const char* text) {
  for (std::size_t i = 0; i + 1 < capacity && text[i]; ++i) dst[i] = static_cast<u16>(static_cast<u8>(text[i]));
}

// A section's bytes: its own, or its parcel's.
std::vector<u8> SectionBytes(const SectionRecipe& s) {
  if (!s.isParcel) return s.bytes;
  std::vector<u8> bytes;
  // The slice table is dropped here; BuildPack puts it among the section's meta records instead.
  MetaRecipe psl;
  BuildParcel(s.parcel, bytes, psl);
  return bytes;
}

// Answers false so that a caller can report and return in one statement; a null error is allowed.
bool Fail(std::string* error, const std::string& why) {
  if (error) *error = why;
  return false;
}

}  // namespace

// Short text is filled up with blanks, so "AB" becomes 'A', 'B', ' ', ' '; anything past four
// characters is ignored.
u32 SectionTag(const std::string& text) {
  char c[4] = {' ', ' ', ' ', ' '};
  for (std::size_t i = 0; i < 4 && i < text.size(); ++i) c[i] = text[i];
  return KZStructs::FourCC(c[0], c[1], c[2], c[3]);
}

// Searches the type table by name, which must match exactly, and answers 0 for a name it does not
// hold. The table is initialised first because the loop bound and the rows are read from it.
u32 TypeHash(const std::string& typeName) {
  Util::RTTID_TableInit();
  for (u32 t = 0; t < Util::g_rttidMaxType; ++t) {
    const Util::RTTID_Data& d = Util::g_rttidDataTable[t];
    if (typeName == d.tidName) return d.wmlType;
  }
  return 0;
}

// Lays the pieces end to end in 32-byte units and records where each went as a slice. The slice
// list leaves through psl as a meta record, not in the parcel's bytes.
void BuildParcel(const ParcelRecipe& parcel, std::vector<u8>& out, MetaRecipe& psl) {
  out.clear();
  std::vector<Domains::ParcelSlice> slices;
  auto addSlice = [&](s32 type, std::size_t start, std::size_t size) {
    Domains::ParcelSlice s{};
    s.sliceType = type;
    s.sliceStart = static_cast<s32>(start);
    s.sliceSize = static_cast<s32>(size);
    s.sliceAlign = 32;
    slices.push_back(s);
  };
  for (const ParcelRecipe::Piece& piece : parcel.pieces) {
    if (piece.type != Domains::ParcelSlice::TYPE_TOC) {
      const std::size_t start = out.size();
      out.insert(out.end(), piece.bytes.begin(), piece.bytes.end());
      out.resize(static_cast<std::size_t>(RoundUp(static_cast<s64>(out.size()), 32)), 0);
      // The slice size includes the zero padding.
      addSlice(piece.type, start, out.size() - start);
      continue;
    }
    const std::size_t tocStart = out.size();
    // The blob count alone fixes the size of the contents table, so its room can be reserved
    // before the blobs are appended behind it.
    const std::size_t tocSize =
        static_cast<std::size_t>(RoundUp(static_cast<s64>(sizeof(Domains::TOCHeader) + piece.blobs.size() * sizeof(Domains::TOCEntry)), 32));
    out.resize(tocStart + tocSize, 0);
    const std::size_t dataStart = out.size();
    for (std::size_t i = 0; i < piece.blobs.size(); ++i) {
      const BlobRecipe& b = piece.blobs[i];
      const std::size_t at = out.size();
      out.insert(out.end(), b.bytes.begin(), b.bytes.end());
      // A 40-byte blob takes 64 bytes: elementSize becomes 64 and blobSize stays 40.
      out.resize(at + static_cast<std::size_t>(RoundUp(static_cast<s64>(b.bytes.size()), 32)), 0);
      // Looked up anew for each blob, after the appends above, since they may have moved the
      // storage.
      auto* e = At<Domains::TOCEntry>(out, tocStart + sizeof(Domains::TOCHeader) + i * sizeof(Domains::TOCEntry));
      e->elementSize = static_cast<s32>(out.size() - at);
      // Counted from the start of the parcel, not from the start of the data slice.
      e->elementOffset = static_cast<s32>(at);
      e->blobSize = static_cast<s32>(b.bytes.size());
      e->blobAlign = b.align;
      e->uidSelf = b.uid;
      e->wmlTypeID = b.wmlTypeID;
      e->subType = static_cast<s16>(b.subType);
      e->blobFlags = static_cast<s16>(b.flags);
    }
    At<Domains::TOCHeader>(out, tocStart)->elementCount = static_cast<s32>(piece.blobs.size());
    // One contents piece yields two slices, the table and then its data; without blobs the data
    // slice has size 0.
    addSlice(Domains::ParcelSlice::TYPE_TOC, tocStart, tocSize);
    addSlice(Domains::ParcelSlice::TYPE_DATA, dataStart, out.size() - dataStart);
  }
  psl.type = "PSL";
  // The record holds the slice count in bytes 0 to 3, zeros in 4 to 7 and the slices from byte 8.
  psl.data.assign(8 + slices.size() * sizeof(Domains::ParcelSlice), 0);
  Platform::StoreBE<s32>(psl.data.data(), static_cast<s32>(slices.size()));
  if (!slices.empty()) std::memcpy(psl.data.data() + 8, slices.data(), slices.size() * sizeof(Domains::ParcelSlice));
}

// Lowers ASCII capitals only; other bytes, such as separators and digits, pass unchanged.
std::string CleanDomainName(const std::string& name) {
  std::string s = name;
  for (char& c : s)
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c + 32);
  return s;
}

// Lays out header, entries, string area and meta area in that order, with offsets counted from the
// start of the table. The start sectors stay 0 here, because BuildPack knows them only once each
// size is settled.
std::vector<u8> BuildSectionTable(const std::vector<TableEntryRecipe>& entries, const StringAreaForm& form) {
  const std::size_t n = entries.size();
  const std::size_t stringStart = sizeof(TableHeader) + n * sizeof(TableEntry);

  // The string area: one name record per distinct name, then (when asked)
  // the end marker and the records past it.
  std::vector<u8> strings;
  std::map<std::string, u32> nameAt;
  // Appends one record and answers the offset of its text, which lies 12 bytes past the record's
  // start. "abc" takes 12 + 4 = 16 bytes, the terminator included, and longer names are padded to
  // a multiple of 4.
  auto addRecord = [&](const std::string& name) {
    const u8 marker[4] = {0xEE, 0xEE, 0xEE, 0xEE};
    strings.insert(strings.end(), marker, marker + 4);
    strings.insert(strings.end(), 8, 0);  // rest of the node slot, hash slot
    const u32 at = static_cast<u32>(stringStart + strings.size());
    strings.insert(strings.end(), name.begin(), name.end());
    strings.push_back(0);
    PadTo4(strings);
    return at;
  };
  auto addName = [&](const std::string& name) {
    if (!name.empty() && !nameAt.count(name)) nameAt[name] = addRecord(name);
  };
  for (const TableEntryRecipe& e : entries) {
    addName(e.name);
    addName(e.externName);
    addName(e.fromName);
  }
  if (form.endMarker) {
    strings.insert(strings.end(), 4, 0);
    // These bypass nameAt, so no entry gets an offset to them.
    for (const std::string& name : form.pastMarker) addRecord(name);
  }
  // Each name asked for was added in the loop above, so the lookup finds an existing offset.
  auto offsetOf = [&](const std::string& name) { return name.empty() ? Loader::kNoOffset : nameAt[name]; };

  // The meta-record area, entry by entry.
  const std::size_t metaStart = stringStart + strings.size();
  std::vector<u8> metas;
  // Entries without meta records keep kNoOffset.
  std::vector<u32> metaAt(n, Loader::kNoOffset);
  for (std::size_t i = 0; i < n; ++i) {
    if (entries[i].metas.empty()) continue;
    metaAt[i] = static_cast<u32>(metaStart + metas.size());
    for (const MetaRecipe& m : entries[i].metas) {
      KZStructs::MetaRecord rec{};
      std::memset(rec.metaType, 0, 4);
      // At most four characters are kept and a shorter type is filled with zeros, unlike
      // SectionTag, which fills with blanks.
      std::memcpy(rec.metaType, m.type.data(), m.type.size() < 4 ? m.type.size() : 4);
      // The size covers the record and its data but not the padding added below, so the next
      // record may start a few bytes after this one's stated end.
      rec.metaSize = static_cast<s32>(sizeof rec + m.data.size());
      const u8* p = reinterpret_cast<const u8*>(&rec);
      metas.insert(metas.end(), p, p + sizeof rec);
      metas.insert(metas.end(), m.data.begin(), m.data.end());
      PadTo4(metas);
    }
  }

  std::vector<u8> out(stringStart, 0);
  out.insert(out.end(), strings.begin(), strings.end());
  out.insert(out.end(), metas.begin(), metas.end());

  // The vector no longer grows from here on, so the pointers into it stay valid.
  auto* h = At<TableHeader>(out, 0);
  std::memcpy(h->tableTypeTag, "STBL", 4);
  h->entryCount = static_cast<s32>(n);
  // This points at the start of the first record, whereas the entries' name offsets point at the
  // text inside theirs.
  h->firstString.SetRaw(strings.empty() ? Loader::kNoOffset : static_cast<u32>(stringStart));
  h->stringTableSize = static_cast<s32>(strings.size());
  h->firstMetaRec.SetRaw(metas.empty() ? Loader::kNoOffset : static_cast<u32>(metaStart));
  h->metaDataSize = static_cast<s32>(metas.size());
  for (std::size_t i = 0; i < n; ++i) {
    const TableEntryRecipe& s = entries[i];
    auto* e = At<TableEntry>(out, sizeof(TableHeader) + i * sizeof(TableEntry));
    e->sectionType = static_cast<s32>(s.sectionType);
    e->packLangID = s.langID;
    e->parcelType = s.parcelType;
    e->userKey = s.userKey;
    e->nameHash = Util::StringHash(s.name.c_str());
    e->namePtr.SetRaw(offsetOf(s.name));
    // Without a source name the hash is set to 0 rather than computed.
    e->fromNameHash = s.fromName.empty() ? 0u : Util::StringHash(s.fromName.c_str());
    e->fromNamePtr.SetRaw(offsetOf(s.fromName));
    e->sizeOnDisk = s.sizeOnDisk;
    e->sizeInMem = s.sizeOnDisk;
    e->memoryAlignment = s.memoryAlignment;
    e->attributeFlags = s.attributeFlags;
    e->externName.SetRaw(offsetOf(s.externName));
    e->metaBlockCount = static_cast<s32>(s.metas.size());
    e->metaRecord.SetRaw(metaAt[i]);
  }
  return out;
}

// Failures found while the tables are built leave `out` as it was; the 2 GB failure comes later
// and leaves offsets in it but no bytes.
bool BuildPack(const PackRecipe& pack, PackImage& out, std::string* error) {
  const s32 sector = pack.sectorSize;
  // A power of two has a single bit set, so n & (n - 1) is 0: 2048 & 2047 gives 0, while 3000 &
  // 2999 gives 2992.
  if (sector < 32 || sector > Loader::kMaxSectorSize || (sector & (sector - 1)) != 0)
    return Fail(error, "sector size " + std::to_string(sector) + " is not a power of two from 32 to 1 MB");

  // The tables' sizes do not depend on where things go, so build them first
  // and fill in the sectors afterwards.
  std::vector<std::vector<u8>> domainTables;
  std::vector<TableEntryRecipe> masterEntries;
  for (const DomainRecipe& d : pack.domains) {
    if (d.name.empty()) return Fail(error, "a domain of " + pack.path + " has no name");
    std::vector<TableEntryRecipe> entries;
    for (const SectionRecipe& s : d.sections) {
      // The loader enters a parcel's blobs by uid: a second blob under one
      // uid would take the first one's place unseen.
      if (s.isParcel) {
        // Counted per parcel and across all its pieces; two different parcels may use the same
        // uid.
        std::map<u64, int> seen;
        for (const ParcelRecipe::Piece& piece : s.parcel.pieces)
          for (const BlobRecipe& b : piece.blobs)
            if (++seen[b.uid] == 2) {
              char uid[32];
              std::snprintf(uid, sizeof uid, "0x%llX", static_cast<unsigned long long>(b.uid));
              return Fail(error, std::string("uid ") + uid + " is given to two blobs of a parcel of domain \"" + d.name +
                                     "\" in " + pack.path);
            }
      }
      TableEntryRecipe e;
      std::vector<MetaRecipe> metas = s.metas;
      if (s.isParcel) {
        std::vector<u8> ignored;
        // The slice table goes after the recipe's own meta records.
        metas.push_back({});
        BuildParcel(s.parcel, ignored, metas.back());
      }
      e.sectionType = s.sectionType;
      e.langID = s.langID;
      e.parcelType = s.parcelType;
      e.userKey = s.userKey;
      // A section without a name takes its domain's in lower case; a name given explicitly is kept
      // as written.
      e.name = s.name.empty() ? CleanDomainName(d.name) : s.name;
      e.externName = s.externName;
      e.fromName = s.fromName;
      // The unpadded length: filling up to the sector is not part of the size on disk.
      e.sizeOnDisk = static_cast<s32>(SectionBytes(s).size());
      e.memoryAlignment = s.memoryAlignment;
      e.attributeFlags = s.attributeFlags;
      e.metas = metas;
      entries.push_back(std::move(e));
    }
    domainTables.push_back(BuildSectionTable(entries, pack.strings));
    // The master table gets one entry per domain in recipe order, and the placing loop below
    // relies on that shared index.
    TableEntryRecipe m;
    m.sectionType = Loader::kSectionTag;
    m.name = CleanDomainName(d.name);
    m.sizeOnDisk = static_cast<s32>(domainTables.back().size());
    m.attributeFlags = d.attributeFlags;
    masterEntries.push_back(std::move(m));
  }
  std::vector<u8> master = BuildSectionTable(masterEntries, pack.strings);

  out = PackImage{};
  s64 pos = RoundUp(Loader::kHeaderSectorBytes, sector);
  out.masterOffset = static_cast<s32>(pos);
  out.masterSize = static_cast<s32>(master.size());
  pos += RoundUp(static_cast<s64>(master.size()), sector);
  // Each domain's table comes first and its sections follow, each starting on a sector. With
  // 2048-byte sectors a 3000-byte section advances the position by 4096. An empty section advances
  // it by nothing and so shares its offset with whatever comes next.
  for (std::size_t d = 0; d < pack.domains.size(); ++d) {
    PackImage::DomainPlace place;
    place.tableOffset = static_cast<s32>(pos);
    place.tableSize = static_cast<s32>(domainTables[d].size());
    pos += RoundUp(place.tableSize, sector);
    for (const SectionRecipe& s : pack.domains[d].sections) {
      place.sectionOffsets.push_back(static_cast<s32>(pos));
      pos += RoundUp(static_cast<s64>(SectionBytes(s).size()), sector);
    }
    // The division is exact because each position is a multiple of the sector size. Only a field
    // changes, so the table sizes used for placing still hold.
    At<TableEntry>(master, sizeof(TableHeader) + d * sizeof(TableEntry))->startSector = place.tableOffset / sector;
    for (std::size_t i = 0; i < place.sectionOffsets.size(); ++i)
      At<TableEntry>(domainTables[d], sizeof(TableHeader) + i * sizeof(TableEntry))->startSector =
          place.sectionOffsets[i] / sector;
    out.domains.push_back(std::move(place));
  }
  if (pos > 0x7FFFFFFF) return Fail(error, pack.path + " would exceed 2 GB");

  // The zero fill supplies the padding between parts and the header fields not set below.
  out.bytes.assign(static_cast<std::size_t>(pos), 0);
  auto* h = At<FileHeader>(out.bytes, 0);
  std::memcpy(h->cMagic, "PACK", 4);
  h->verInfo.verPackFile = 1;
  h->verInfo.verWMLSchema = 1;
  h->formatInfo.sectorSize = sector;
  h->masterTable.startSector = out.masterOffset / sector;
  h->masterTable.tableSize = out.masterSize;
  // The 21 bytes are the characters alone, without a terminating zero.
  std::memcpy(h->timeStamp.timeString, "written by packwriter", 21);
  PutUtf16(h->fileDesc.platform, 30, "host");
  PutUtf16(h->fileDesc.creator, 32, "packwriter");

  // Copied only now, after the start sectors have been filled in.
  std::memcpy(out.bytes.data() + out.masterOffset, master.data(), master.size());
  for (std::size_t d = 0; d < pack.domains.size(); ++d) {
    const PackImage::DomainPlace& place = out.domains[d];
    std::memcpy(out.bytes.data() + place.tableOffset, domainTables[d].data(), domainTables[d].size());
    for (std::size_t i = 0; i < place.sectionOffsets.size(); ++i) {
      const std::vector<u8> b = SectionBytes(pack.domains[d].sections[i]);
      // An empty vector may have a null data pointer, which memcpy must not be given.
      if (!b.empty()) std::memcpy(out.bytes.data() + place.sectionOffsets[i], b.data(), b.size());
    }
  }
  return true;
}

// Writes a header, one entry per domain across all packs, and then the strings. It needs only the
// recipes' paths, names and uids, so the packs need not have been built.
std::vector<u8> BuildDirectory(const std::vector<PackRecipe>& packs) {
  std::size_t count = 0;
  for (const PackRecipe& p : packs) count += p.domains.size();
  const std::size_t stringStart = sizeof(Loader::MAPHeader) + count * sizeof(Loader::MAPEntry);
  std::vector<u8> out(stringStart, 0);
  std::map<std::string, u32> at;
  // Equal strings are stored once: a pack with three domains has its path written a single time.
  // Offsets count from the start of the directory.
  auto addString = [&](const std::string& s) {
    auto it = at.find(s);
    if (it != at.end()) return it->second;
    const u32 offset = static_cast<u32>(out.size());
    out.insert(out.end(), s.begin(), s.end());
    out.push_back(0);
    at[s] = offset;
    return offset;
  };
  std::size_t i = 0;
  for (const PackRecipe& p : packs) {
    for (const DomainRecipe& d : p.domains) {
      // Both strings are added before the entry is looked up, since adding may move the storage.
      // The domain name goes in as written, not in lower case as in the master table.
      const u32 path = addString(d.name);
      const u32 pack = addString(p.path);
      auto* e = At<Loader::MAPEntry>(out, sizeof(Loader::MAPHeader) + i * sizeof(Loader::MAPEntry));
      e->domainUID = d.uid;
      e->domainPath.SetRaw(path);
      e->packFileName.SetRaw(pack);
      ++i;
    }
  }
  PadTo4(out);
  // Filled in last, when the padded length of the string area is known.
  auto* h = At<Loader::MAPHeader>(out, 0);
  h->numEntry = static_cast<s32>(count);
  h->mapVersion = 1;
  h->stringTableStart = static_cast<s32>(stringStart);
  h->stringTableSize = static_cast<s32>(out.size() - stringStart);
  return out;
}

}  // namespace Tools
