// Writes pack files and the domain directory in the loader's disc layout
// (Engine/AssetManager/PackFile.h), through the loader's own record types.
//
//   Tools::PackRecipe pack{"packs/boot.pak"};
//   Tools::DomainRecipe& d = pack.domains.emplace_back();
//   d.name = "Boot";
//   d.sections.push_back(Tools::SectionRecipe::Bytes(Tools::SectionTag("P"), {1, 2, 3}));
//   Tools::PackImage image;
//   if (!Tools::BuildPack(pack, image, &error)) fail;
//   std::vector<u8> dir = Tools::BuildDirectory({pack});
//
// A pack file: the 2048-byte header in sector 0, the master table at the next
// sector boundary, then for each domain its section table and its sections,
// each starting on a sector boundary; the file ends on a sector boundary.
// Domain names reach the tables in lower case, as the loader asks for them.
#pragma once

#include "Platform/Types.h"

#include <string>
#include <utility>
#include <vector>

namespace Tools {

// A section kind from up to four characters, padded with spaces ("P" is 'P   ').
u32 SectionTag(const std::string& text);

struct MetaRecipe {
  std::string type;  // up to 4 characters, zero-padded ("PSL")
  std::vector<u8> data;
};

// A blob of a parcel.
struct BlobRecipe {
  u64 uid = 0;
  u32 wmlTypeID = 0;  // the type's hash (TypeHash)
  std::vector<u8> bytes;
  u16 flags = 1;  // bit 0: create the entity when the domain is activated
  u16 subType = 0;
  s32 align = 32;
};

// A parcel's slices in order: tables of contents, each followed by its data
// slice (the blobs one after another, each padded to 32 bytes), and slices of
// other types that the loader drops.
struct ParcelRecipe {
  struct Piece {
    s32 type = 0;                // 0: a table with its data slice; else a dropped slice of this type
    std::vector<BlobRecipe> blobs; // of a table
    std::vector<u8> bytes;       // of a dropped slice
  };
  std::vector<Piece> pieces;

  std::vector<BlobRecipe>& AddTable() {
    pieces.push_back({});
    return pieces.back().blobs;
  }
  void AddDropped(s32 type, std::vector<u8> bytes) { pieces.push_back({type, {}, std::move(bytes)}); }
};

// The section bytes of a parcel and its parcel-slice ("PSL") meta record.
void BuildParcel(const ParcelRecipe& parcel, std::vector<u8>& bytes, MetaRecipe& psl);
// The run-time type table's hash of a type name; 0 when there is none.
u32 TypeHash(const std::string& typeName);

struct SectionRecipe {
  u32 sectionType = 0x50202020;  // 'P   '
  u16 langID = 0;
  u8 parcelType = 1;
  s32 userKey = 0;
  std::string name;        // empty: the domain's name
  std::string externName;  // empty: none
  std::string fromName;    // the originating name (an offset the loader keeps); empty: none
  s32 memoryAlignment = 0;
  s32 attributeFlags = 0;
  std::vector<u8> bytes;
  std::vector<MetaRecipe> metas;
  bool isParcel = false;  // the bytes and a "PSL" record come from the parcel
  ParcelRecipe parcel;

  static SectionRecipe Parcel(u32 type, ParcelRecipe p, u16 lang = 0, s32 key = 0) {
    SectionRecipe s;
    s.sectionType = type;
    s.langID = lang;
    s.userKey = key;
    s.isParcel = true;
    s.parcel = std::move(p);
    return s;
  }
  static SectionRecipe Bytes(u32 type, std::vector<u8> data) {
    SectionRecipe s;
    s.sectionType = type;
    s.bytes = std::move(data);
    return s;
  }
};

struct DomainRecipe {
  std::string name;
  u64 uid = 0;
  s32 attributeFlags = 0;  // of the domain's 'SECT' entry in the master table
  std::vector<SectionRecipe> sections;
};

// How a table's string area ends: at its stated size (the default), or at
// an end marker (a word that does not start a name record) followed, still
// inside the stated size, by name records the loader's walk never reaches.
struct StringAreaForm {
  bool endMarker = false;
  std::vector<std::string> pastMarker;
};

struct PackRecipe {
  PackRecipe() = default;
  PackRecipe(std::string path_, s32 sectorSize_ = 2048, std::vector<DomainRecipe> domains_ = {})
      : path(std::move(path_)), sectorSize(sectorSize_), domains(std::move(domains_)) {}

  std::string path;  // the pack file's name on the disc
  s32 sectorSize = 2048;
  std::vector<DomainRecipe> domains;
  StringAreaForm strings;  // of every table of the pack
};

// Where things landed in a built pack, for tests that damage them.
struct PackImage {
  struct DomainPlace {
    s32 tableOffset = 0;  // bytes from the start of the file
    s32 tableSize = 0;
    std::vector<s32> sectionOffsets;
  };
  std::vector<u8> bytes;
  s32 masterOffset = 0;
  s32 masterSize = 0;
  std::vector<DomainPlace> domains;
};

bool BuildPack(const PackRecipe& pack, PackImage& out, std::string* error);
// One entry per domain of the packs, in order.
std::vector<u8> BuildDirectory(const std::vector<PackRecipe>& packs);

// A section table (header, entries, string area, meta records) with the
// entries' sector fields zero; its size is the table's stated size. Each
// distinct name gets one name record; an entry without a name (or extern or
// from name) holds -1 there.
struct TableEntryRecipe {
  u32 sectionType = 0;
  u16 langID = 0;
  u8 parcelType = 0;
  s32 userKey = 0;
  std::string name;
  std::string externName;
  std::string fromName;
  s32 sizeOnDisk = 0;
  s32 memoryAlignment = 0;
  s32 attributeFlags = 0;
  std::vector<MetaRecipe> metas;
};
std::vector<u8> BuildSectionTable(const std::vector<TableEntryRecipe>& entries, const StringAreaForm& strings = {});

// Lower-case copy (A-Z only), as the loader cleans domain names.
std::string CleanDomainName(const std::string& name);

}  // namespace Tools
