/*
 * Loads string-table blobs and finds a text by the hash of its key. The registrar ties the blob
 * type to a check and a create routine, and creating an entity links it onto a static chain. A
 * look-up walks that chain from the oldest entity and binary-searches each table until one holds
 * the hash. The look-ups do no bounds tests of their own, so they depend on each table having
 * passed the load-time check.
 */
#include "Engine/UI/Strings.h"

#include "Engine/IO/LocalizedText.h"
#include "Engine/Memory/Memory.h"
#include "Platform/OS/OS.h"

#include <cstring>
#include <new>

namespace World {

using namespace Schema;

namespace {

constinit const Field kStringsBlobFields[] = {
    SCHEMA_VALUE(StringsBlobAsset, textsCount),
    SCHEMA_VALUE(StringsBlobAsset, reserved),
};
constinit const Step kStringsBlobSteps[] = {
    Follow("keyHashes", Data(4, SCHEMA_COUNT(StringsBlobAsset, textsCount), 4)),
    Follow("textOffsets", Data(4, SCHEMA_COUNT(StringsBlobAsset, textsCount), 4)),
};

}  // namespace

constinit const Record kStringsBlobAssetRecord =
    SCHEMA_RECORD_STEPS(StringsBlobAsset, "StringsAsset", kStringsBlobFields, kStringsBlobSteps, 4);

namespace {

// The arrays by the declaration, then every text; nothing to fix.
bool CheckStringsBlob(void* asset, u32 base, u32 size) {
  // Runs first because CheckTexts reads textsCount without testing that the header itself fits in
  // size.
  if (!Check(kStringsBlobAssetRecord, asset, size)) return false;
  const char* why = nullptr;
  if (!static_cast<const StringsBlobAsset*>(asset)->CheckTexts(size, &why)) {
    OSReport("Schema: StringsAsset refused: %s\n", why);
    return false;
  }
  // Reached only when both checks pass, so a refused blob is never fixed up.
  return Fix(kStringsBlobAssetRecord, asset, size, base);
}

Entity* CreateStrings(EntityHandleBase* handle, void* asset) {
  return StringsBlobAsset::Create(handle, static_cast<StringsBlobAsset*>(asset));
}

const Util::RTTID_Registrar gStrings(Util::RTTID_StringsAsset, &CheckStringsBlob, &CreateStrings);

}  // namespace

bool StringsBlobAsset::CheckTexts(u32 size, const char** why) const {
  const u8* start = reinterpret_cast<const u8*>(this);
  // Each text costs 8 bytes of arrays, so 3 texts put the text area at 8 + 24 = 32. The sum is
  // 64-bit because a count of 0x20000000 times 8 would wrap to 0 in 32 bits and pass the test
  // below.
  const u64 textsAt = sizeof(StringsBlobAsset) + u64{textsCount} * 8;
  if (textsAt > size) return *why = "the key hashes and text offsets run past the end of the blob", false;
  const u64 area = size - textsAt;
  const BE<u32>* offsets = TextOffsets();
  for (u32 i = 0; i < textsCount; ++i) {
    const u32 at = offsets[i];
    // The range test comes first so that area - at cannot wrap. With an area of 10, offset 10 is
    // refused and offset 9 passes only if the last byte is zero.
    if (at >= area || !std::memchr(start + textsAt + at, 0, static_cast<size_t>(area - at)))
      return *why = "a text does not end inside the blob", false;
  }
  return true;
}

StringsAssetBlobEntity* StringsBlobAsset::Create(EntityHandleBase* handle, StringsBlobAsset* asset) {
  void* mem = Memory::AllocGlobalHeap(sizeof(StringsAssetBlobEntity), Memory::GlobalHeap, eMemMgrTag_Strings, false);
  if (!mem) return nullptr;
  return new (mem) StringsAssetBlobEntity(handle, asset);
}

bool StringsAssetBlobEntity::initialized = false;
StringsAssetBlobEntity* StringsAssetBlobEntity::strings = nullptr;
StringsAssetBlobEntity* StringsAssetBlobEntity::tail = nullptr;

StringsAssetBlobEntity::StringsAssetBlobEntity(EntityHandleBase* handle, const StringsBlobAsset* sba)
    : BlobEntity(handle), asset(sba) {
  typeID = kRTTID;
  // The flag decides whether tail may be dereferenced; Destroy clears it when the chain empties.
  if (!initialized) {
    initialized = true;
    strings = this;
  } else {
    tail->next = this;
  }
  tail = this;
}

void StringsAssetBlobEntity::Destroy() {
  if (initialized) {
    if (strings == this) {
      if (tail == this) {
        strings = tail = nullptr;
      } else {
        strings = next;
      }
    } else {
      // The chain is singly linked, so the predecessor is found by walking; an entity that is not
      // in the chain leaves it unchanged.
      StringsAssetBlobEntity* before = strings;
      while (before && before->next != this) before = before->next;
      if (before) {
        before->next = next;
        if (tail == this) tail = before;
      }
    }
    if (!strings) {
      initialized = false;
      tail = nullptr;
    }
  }
  StringsAssetBlobEntity* self = this;
  // Must stay last: the object is gone afterwards.
  Memory::Delete(Memory::GlobalHeap, self);
}

void StringsAssetBlobEntity::Iterator::Begin() { curr = initialized ? strings : nullptr; }

// Reads the link from the current entity, which must therefore still exist when the walk advances.
void StringsAssetBlobEntity::Iterator::Next() {
  if (curr) curr = curr->next;
}

}  // namespace World

// Compares instead of subtracting, since 0xFFFFFFFF - 1 read as an int is -2 and would order the
// larger hash first.
int xTextAssetCompFn(unsigned key, unsigned tableHash) { return key < tableHash ? -1 : key > tableHash ? 1 : 0; }

// Searches the half-open range [lo, hi), which needs ascending hashes. In {10, 20, 30, 40}, key 25
// meets 30 (hi = 2), then 20 (lo = 2), and the empty range gives -1.
int xTextAssetBinaryLookup(const BE<u32>* array, unsigned hashID, int (*testFn)(unsigned, unsigned), unsigned n) {
  unsigned lo = 0, hi = n;
  while (hi > lo) {
    const unsigned mid = (lo + hi) / 2;
    const int r = testFn(hashID, array[mid]);
    if (r == 0) return static_cast<int>(mid);
    if (r > 0) {
      lo = mid + 1;
    } else {
      hi = mid;
    }
  }
  return -1;
}

namespace VQStrings {

constinit const char kWrongLanguage[] = "WRONG LANGUAGE PACKED!";

unsigned HashKey(const char* key) {
  unsigned h = 0;
  // The signed cast fixes the result whatever the platform's plain char is: byte 0xE9 adds -23
  // modulo 2^32. "AB" gives 65 * 131 + 66 = 8581.
  for (; *key && *key != '}'; ++key) h = h * 131u + static_cast<unsigned>(static_cast<signed char>(*key));
  return h;
}

unsigned HashKey(const wchar_t* key) {
  unsigned h = 0;
  for (; *key && *key != 0x7D; ++key) h = h * 131u + static_cast<unsigned>(*key);
  return h;
}

const char* FindString(unsigned key, unsigned* len) {
  using World::StringsAssetBlobEntity;
  if (!StringsAssetBlobEntity::strings) {
    if (len) *len = sizeof kWrongLanguage - 1;
    return kWrongLanguage;
  }
  StringsAssetBlobEntity::Iterator it;
  for (it.Begin(); it.curr; it.Next()) {
    const World::StringsBlobAsset* table = it.curr->asset;
    // The index found among the hashes also selects the text offset, as the two arrays run in
    // parallel.
    const int i = xTextAssetBinaryLookup(table->KeyHashes(), key, &xTextAssetCompFn, table->textsCount);
    if (i < 0) continue;
    const char* text = table->TextsBase() + table->TextOffsets()[i];
    if (len) *len = static_cast<unsigned>(std::strlen(text));
    return text;
  }
  return nullptr;
}

const char* FindString(const char* key, unsigned* len) { return FindString(HashKey(key), len); }

const char* FindString(const wchar_t* key, unsigned* len) { return FindString(HashKey(key), len); }

void RegisterLookups() {
  // The casts choose among the FindString overloads: the char key here, the ready-made hash below.
  IO::SetFindStringFunction(static_cast<const char* (*)(const char*, unsigned*)>(&FindString));
  IO::SetFindStringByHashFunction(static_cast<const char* (*)(unsigned, unsigned*)>(&FindString));
}

namespace {
// The engine's look-ups reach the tables from the program's start.
[[maybe_unused]] const bool gLookupsRegistered = (RegisterLookups(), true);
}  // namespace

}  // namespace VQStrings
