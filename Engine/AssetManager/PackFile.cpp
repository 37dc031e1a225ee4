/*
 * Checks section tables and domain directories as they come from disc, turns their stored offsets
 * into addresses, and supplies the name hashes and the path rule used with them. Validation reads
 * the pointer words as offsets from the start of the block, so it has to run before the fix-up,
 * and the fix-up adds the base once per load. Both validators first mark the words that later
 * steps rewrite and then refuse text or records lying on them. Looking up a directory entry
 * follows name pointers and therefore comes after the fix-up.
 */
#include "Engine/AssetManager/PackFile.h"

#include "Engine/Schema/Schema.h"
#include "Platform/OS/OS.h"

#include <cstring>
#include <initializer_list>

namespace Loader {

namespace {

// Returns false so that a check can report and fail in a single return statement.
bool Refuse(const char* what, const char* source, const char* why, long long value) {
  OSReport("Loader: %s of \"%s\" refused: %s (%lld)\n", what, source ? source : "?", why, value);
  return false;
}

// A name at a stored offset: inside the block and terminated before its end.
bool NameFits(const void* block, u32 size, u32 offset) {
  // Tested first because size - offset is unsigned and would wrap. In a block of 64 bytes, a name
  // at 60 must have its terminator within bytes 60 to 63.
  if (offset >= size) return false;
  return std::memchr(static_cast<const char*>(block) + offset, 0, size - offset) != nullptr;
}

// Works in 64 bits, so rounding an offset near the 32-bit limit does not wrap: 13 becomes 16, and
// 16 stays 16.
u64 RoundUp4(u64 n) { return (n + 3) & ~u64{3}; }

}  // namespace

// ---------------------------------------------------------------------------
// Section tables

bool SectionTable::Validate(u32 size, const char* source) const {
  const char* what = "section table";
  if (size < sizeof(TableHeader)) return Refuse(what, source, "shorter than its header, bytes", size);
  const s64 count = header.entryCount.Get();
  // The negative test comes before the cast, and the product is formed in 64 bits, so a huge count
  // cannot wrap round to a small table size.
  if (count < 0 || sizeof(TableHeader) + static_cast<u64>(count) * sizeof(KZStructs::TableEntry) > size)
    return Refuse(what, source, "entries run past the end of the table, count", count);
  const u64 entriesEnd = sizeof(TableHeader) + static_cast<u64>(count) * sizeof(KZStructs::TableEntry);
  const u8* base = reinterpret_cast<const u8*>(this);

  // The words that registering the table changes: the pointers its
  // conversion turns into addresses, and the tree node and hash slot of
  // every name record the string walk reaches. Nothing read afterwards may
  // lie on them, or what was checked here would not be what is used.
  Schema::WordMarks marks(size);
  for (const Pointer32<char>* p : {reinterpret_cast<const Pointer32<char>*>(&header.firstString),
                                   reinterpret_cast<const Pointer32<char>*>(&header.firstMetaRec)}) {
    // Words holding kNoOffset are not marked, because FixUpPointers leaves them unchanged.
    if (p->Raw() != kNoOffset) marks.Change(static_cast<u32>(reinterpret_cast<const u8*>(p) - base));
  }
  for (s64 i = 0; i < count; ++i) {
    const KZStructs::TableEntry& e = Entries()[i];
    for (const void* p : {static_cast<const void*>(&e.namePtr), static_cast<const void*>(&e.externName),
                          static_cast<const void*>(&e.metaRecord)}) {
      if (Platform::LoadBE<u32>(p) != kNoOffset) marks.Change(static_cast<u32>(static_cast<const u8*>(p) - base));
    }
  }

  // Name records: each one the walk reaches lies past the entries and ends
  // inside the area; its node and hash slot are written when it is hashed.
  const u32 firstString = header.firstString.Raw();
  if (firstString != kNoOffset) {
    const s64 bytes = header.stringTableSize.Get();
    // The walk reads and marks whole words from here, and rounding each following record up to 4
    // keeps it on word boundaries.
    if (firstString % 4 != 0) return Refuse(what, source, "string area not on a word boundary, offset", firstString);
    if (bytes < 0 || firstString + static_cast<u64>(bytes) > size)
      return Refuse(what, source, "string area outside the table, offset", firstString);
    if (bytes > 0 && firstString < entriesEnd)
      return Refuse(what, source, "string area over the header or the entries, offset", firstString);
    const u64 stringEnd = firstString + static_cast<u64>(bytes);
    u64 at = firstString;
    // At least one byte must remain for the name, which also keeps the marker read below inside
    // the area.
    while (at + offsetof(HashString, name) < stringEnd) {
      // The first word that is not the marker ends the walk without an error; what follows is not
      // treated as name records.
      if (Platform::LoadBE<u32>(base + at) != HashString::kDiscMarker) break;
      const u64 nameAt = at + offsetof(HashString, name);
      const void* end = std::memchr(base + nameAt, 0, stringEnd - nameAt);
      if (!end) return Refuse(what, source, "name record not terminated inside the string area, offset", at);
      // One past the terminator, so the terminator counts as part of the name in the overlap
      // check.
      const u64 nameEnd = static_cast<u64>(static_cast<const u8*>(end) - base) + 1;
      for (u64 w = at; w < nameAt; w += 4) marks.Change(static_cast<u32>(w));
      u64 conflict = 0;
      if (!marks.Read(nameAt, nameEnd - nameAt, &conflict))
        return Refuse(what, source, "a name record lies on a word registration changes, offset", conflict);
      // A name ending at offset 45 puts the next record at 48.
      at = RoundUp4(nameEnd);
    }
  }
  const u32 firstMeta = header.firstMetaRec.Raw();
  if (firstMeta != kNoOffset) {
    // Just the area's bounds are checked here; the records themselves are walked from the entries
    // that name them.
    const s64 bytes = header.metaDataSize.Get();
    if (bytes < 0 || firstMeta + static_cast<u64>(bytes) > size)
      return Refuse(what, source, "meta-record area outside the table, offset", firstMeta);
  }

  for (s64 i = 0; i < count; ++i) {
    const KZStructs::TableEntry& e = Entries()[i];
    for (const Pointer32<char>* name : {&e.namePtr, &e.externName}) {
      const u32 at = name->Raw();
      // An entry may lack either name, and the fix-up keeps this value as it is.
      if (at == kNoOffset) continue;
      // Must come before the strlen below, which relies on a terminator inside the table.
      if (!NameFits(this, size, at))
        return Refuse(what, source, "a name of an entry lies outside the table or is not terminated, entry", i);
      u64 conflict = 0;
      if (!marks.Read(at, std::strlen(reinterpret_cast<const char*>(base + at)) + 1, &conflict))
        return Refuse(what, source, "a name of an entry lies on a word registration changes, entry", i);
    }
    // Load streams multiply the sector into a byte offset and round the size up to whole sectors,
    // both of which expect values of 0 or more.
    if (e.startSector.Get() < 0 || e.sizeOnDisk.Get() < 0)
      return Refuse(what, source, "negative sector or size in entry", i);
    const s64 metaCount = e.metaBlockCount.Get();
    if (metaCount < 0) return Refuse(what, source, "negative meta-record count in entry", i);
    // With no records the metaRecord word is not examined, and LoadStream::MakeMetaDataCopy
    // ignores it in the same case.
    if (metaCount == 0) continue;
    // The records follow each other, each at the one before plus its size
    // rounded up to 4; the copy made of them reads from the first one's start
    // to the last one's stated end, and nothing else.
    const u64 first = e.metaRecord.Raw();
    if (first == kNoOffset) return Refuse(what, source, "meta records counted but none given in entry", i);
    if (first % 4 != 0) return Refuse(what, source, "meta records not on a word boundary in entry", i);
    u64 at = first, end = first;
    for (s64 k = 0; k < metaCount; ++k) {
      // The fixed part must fit before the size word inside it is read.
      if (at + sizeof(KZStructs::MetaRecord) > size)
        return Refuse(what, source, "meta record outside the table in entry", i);
      const s64 metaSize = Platform::LoadBE<s32>(base + at + 4);
      if (metaSize < static_cast<s64>(sizeof(KZStructs::MetaRecord)) || at + static_cast<u64>(metaSize) > size)
        return Refuse(what, source, "meta record size outside the table in entry", i);
      // Records of 41 and 50 bytes at offset 100 give end = 141, at = 144, then end = 194, at =
      // 196. A table of 194 bytes is enough: padding after the last record is not required, and a
      // further record would fail the test above.
      end = at + static_cast<u64>(metaSize);
      at += RoundUp4(static_cast<u64>(metaSize));
    }
    u64 conflict = 0;
    if (!marks.Read(first, end - first, &conflict))
      return Refuse(what, source, "a meta record lies on a word registration changes, entry", i);
  }
  return true;
}

void SectionTable::FixUpPointers(long amount) {
  // The addition wraps in 32 bits, so an offset of 0x40 with an amount of 0x80001000 becomes
  // 0x80001040, and a negative amount moves pointers back. Running it twice with the same base
  // would add the base twice.
  const u32 add = static_cast<u32>(amount);
  auto fix = [add](auto& p) {
    // Keeping kNoOffset as it is lets later code still recognise an absent pointer.
    if (p.Raw() != kNoOffset) p.SetRaw(p.Raw() + add);
  };
  fix(header.firstString);
  fix(header.firstMetaRec);
  for (int i = 0, n = EntryCount(); i < n; ++i) {
    KZStructs::TableEntry& e = Entries()[i];
    fix(e.namePtr);
    fix(e.externName);
    fix(e.metaRecord);
  }
}

// ---------------------------------------------------------------------------
// The domain directory

bool Directory::Validate(u32 size, const char* source) const {
  const char* what = "domain directory";
  if (size < sizeof(MAPHeader)) return Refuse(what, source, "shorter than its header, bytes", size);
  const s64 count = header.numEntry.Get();
  if (count < 0 || sizeof(MAPHeader) + static_cast<u64>(count) * sizeof(MAPEntry) > size)
    return Refuse(what, source, "entries run past the end of the file, count", count);
  const auto* entries = reinterpret_cast<const MAPEntry*>(this + 1);
  const char* base = reinterpret_cast<const char*>(this);
  // The fix-up turns both name words of every entry into addresses: a name
  // lying on one of them would be checked as one text and used as another.
  Schema::WordMarks marks(size);
  // Both words of all entries are marked before any name is checked, since a name used by one
  // entry could lie on the words of a later one.
  for (s64 i = 0; i < count; ++i) {
    marks.Change(static_cast<u32>(sizeof(MAPHeader) + i * sizeof(MAPEntry) + offsetof(MAPEntry, domainPath)));
    marks.Change(static_cast<u32>(sizeof(MAPHeader) + i * sizeof(MAPEntry) + offsetof(MAPEntry, packFileName)));
  }
  for (s64 i = 0; i < count; ++i) {
    const MAPEntry& e = entries[i];
    // Unlike in a section table, both names are required: Fixup converts them without testing for
    // kNoOffset.
    if (!NameFits(this, size, e.domainPath.Raw()) || !NameFits(this, size, e.packFileName.Raw()))
      return Refuse(what, source, "a name lies outside the file or is not terminated, entry", i);
    for (u32 at : {e.domainPath.Raw(), e.packFileName.Raw()}) {
      u64 conflict = 0;
      if (!marks.Read(at, std::strlen(base + at) + 1, &conflict))
        return Refuse(what, source, "a name lies on the words its entries' fix-up changes, entry", i);
    }
    const char* pack = base + e.packFileName.Raw();
    // Names that could lead out of the content root fail the whole directory, not just their
    // entry.
    if (!IsContentRelativeName(pack)) {
      OSReport("Loader: domain directory \"%s\": pack name \"%s\" of entry %lld leaves the content root\n",
               source ? source : "?", pack, static_cast<long long>(i));
      return false;
    }
  }
  return true;
}

void Directory::Fixup(long base) {
  const u32 add = static_cast<u32>(base);
  MAPEntry* e = Entries();
  for (int i = 0, n = NumEntries(); i < n; ++i) {
    // Expects offsets that passed Validate and a single call per load, because a second call would
    // add the base again.
    e[i].domainPath.SetRaw(e[i].domainPath.Raw() + add);
    e[i].packFileName.SetRaw(e[i].packFileName.Raw() + add);
  }
}

MAPEntry* Directory::FindEntry(const char* name) {
  if (!name) return nullptr;
  const u32 wanted = DirectoryNameHash(name);
  MAPEntry* e = Entries();
  // Entries are compared by hash alone, so ASCII letter case does not matter, and the first entry
  // wins when two hashes are equal.
  for (int i = 0, n = NumEntries(); i < n; ++i)
    if (DirectoryNameHash(e[i].domainPath.Get()) == wanted) return &e[i];
  return nullptr;
}

u32 DirectoryNameHash(const char* name) {
  u32 h = 0;
  for (; name && *name; ++name) {
    int c = static_cast<signed char>(*name);
    // Folds ASCII capitals to lower case. "Ab" and "ab" both give 97 * 131 + 98 = 12805, and a
    // null name gives 0 like an empty one. Bytes above 127 enter as negative numbers and wrap in
    // 32 bits.
    if (c >= 'A' && c <= 'Z') c += 32;
    h = h * 131u + static_cast<u32>(c);
  }
  return h;
}

u32 HashStringHash(const char* name) {
  u32 h = 0;
  for (; name && *name; ++name) {
    u32 c = static_cast<u8>(*name);
    // Folds the other way from DirectoryNameHash: bytes 0x60 to 0x7F and 0xE0 to 0xFF lose bit
    // 0x20. "ab" gives 65 * 131 + 66 = 8581, so the two hashes cannot be exchanged for each other.
    // Digits are unchanged.
    if ((c & 0x60u) == 0x60u) c &= ~0x20u;
    h = h * 131u + c;
  }
  return h;
}

bool IsContentRelativeName(const char* name) {
  if (!name || !*name) return false;
  const std::size_t len = std::strlen(name);
  // With its terminator, such a name just fits the 256 bytes a load stream keeps for its pack file
  // name.
  if (len > 255) return false;
  if (name[0] == '/' || name[0] == '\\') return false;
  const char* part = name;
  for (const char* p = name;; ++p) {
    // The terminator is handled like a separator, so the last part goes through the same checks as
    // the others.
    if (*p == '/' || *p == '\\' || *p == 0) {
      const std::size_t n = static_cast<std::size_t>(p - part);
      // An empty part comes from a doubled or trailing separator, as in "a//b" or "a/".
      if (n == 0) return false;
      // Parts are compared whole: "a/../b" is refused at its second slash, while a name such as
      // "..x" passes.
      if ((n == 1 && part[0] == '.') || (n == 2 && part[0] == '.' && part[1] == '.')) return false;
      if (*p == 0) break;
      part = p + 1;
    } else if (*p == ':') {
      // Refuses drive and device prefixes, wherever in the name the colon stands.
      return false;
    }
  }
  return true;
}

}  // namespace Loader
