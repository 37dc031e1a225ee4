// String tables: every text shown in the player's language. A table is a
// strings blob pairing 32-bit key hashes (ascending) with zero-terminated
// UTF-8 texts; each loaded table becomes an entity, and the entities form
// one chain in creation order. A look-up hashes the key and searches the
// tables in that order, so a table created later never shadows an earlier
// one's key. While no table is loaded every key reads "WRONG LANGUAGE PACKED!".
//
//   unsigned len = 0;
//   const char* t = VQStrings::FindString("MNU_BINK_SKIP", &len);   // null: no table holds the key
//   const char* u = VQStrings::FindString(VQStrings::HashKey("MNU_OK"), &len);
//
// A table is checked when it loads: one whose counts or text offsets do not
// fit the blob (a text whose zero byte is not inside it) is refused with a
// report and never joins the chain. Texts point into the loaded blobs and
// stay valid while their table is loaded. Main thread only; no locks.
#pragma once

#include "Engine/Entities/Blobs/BlobEntity.h"
#include "Engine/Schema/Schema.h"
#include "Engine/Util/RTTID.h"
#include "Platform/BigEndian.h"

namespace World {

class StringsAssetBlobEntity;

// 8 bytes, then textsCount key hashes, textsCount text offsets (counted from
// the text area) and the text area.
struct StringsBlobAsset {
  BE<u32> textsCount;
  BE<u32> reserved;  // never read; the writers put 0 there

  const BE<u32>* KeyHashes() const { return reinterpret_cast<const BE<u32>*>(this + 1); }
  const BE<u32>* TextOffsets() const { return KeyHashes() + textsCount; }
  const char* TextsBase() const { return reinterpret_cast<const char*>(TextOffsets() + textsCount); }
  // Whether every text offset of a table of size bytes (whose arrays fit it)
  // names a text that ends inside the blob; why receives the fault.
  bool CheckTexts(u32 size, const char** why) const;

  // The type's create routine: the table's entity, which joins the chain;
  // null (no table joins) when it cannot be allocated.
  static StringsAssetBlobEntity* Create(EntityHandleBase* handle, StringsBlobAsset* asset);
};
static_assert(sizeof(StringsBlobAsset) == 8);

extern const Schema::Record kStringsBlobAssetRecord;

class StringsAssetBlobEntity : public BlobEntity {
 public:
  static constexpr unsigned kRTTID = Util::RTTID_StringsAsset;

  // Walks the chain from its first entity.
  struct Iterator {
    void Begin();
    void Next();
    StringsAssetBlobEntity* curr = nullptr;
  };

  // Appends the entity to the chain.
  StringsAssetBlobEntity(EntityHandleBase* handle, const StringsBlobAsset* sba);

  // The table leaves the chain and is freed at once.
  void Deactivate() override { Destroy(); }
  // The table keeps the blob it was made with.
  bool ReplaceAsset(const void*, void*) override { return true; }
  bool Hook() override { return true; }
  // Out of the chain (when it is in it), then destroyed and freed.
  virtual void Destroy();

  const StringsBlobAsset* asset;
  StringsAssetBlobEntity* next = nullptr;

  // The chain, class-wide: held an entity since it was last emptied; the
  // first and the last entity.
  static bool initialized;
  static StringsAssetBlobEntity* strings;
  static StringsAssetBlobEntity* tail;
};

}  // namespace World

// -1, 0 or 1 as the key hash is below, equal to or above the table's hash
// (unsigned).
int xTextAssetCompFn(unsigned key, unsigned tableHash);
// An index i < n of a table's key hashes for which testFn(hashID, array[i])
// is 0, found by halving (the first such index the halving meets), or -1.
int xTextAssetBinaryLookup(const BE<u32>* array, unsigned hashID, int (*testFn)(unsigned, unsigned), unsigned n);

namespace VQStrings {

// The text "WRONG LANGUAGE PACKED!", returned for every key while no table
// is loaded.
extern const char kWrongLanguage[];

// Key hashes: h = h * 131 + c over the key up to its first zero or '}'
// (modulo 2^32). The 8-bit form takes each byte as a signed number; the
// 16-bit form takes each code unit as an unsigned one. Keys made only of
// ASCII hash alike in both.
unsigned HashKey(const char* key);
unsigned HashKey(const wchar_t* key);

// The text of the key, the first loaded table holding it winning; its length
// in bytes (without the zero) is stored through len when len is not null.
// Null, with len left as it was, when no loaded table holds the key.
const char* FindString(unsigned key, unsigned* len);
const char* FindString(const char* key, unsigned* len);
const char* FindString(const wchar_t* key, unsigned* len);

// Makes these look-ups the engine's look-ups of localised text
// (Engine/IO/LocalizedText.h); done when the program starts.
void RegisterLookups();

}  // namespace VQStrings
