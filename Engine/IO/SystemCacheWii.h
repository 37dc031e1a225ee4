// Parking memory in internal storage: a block's contents go to a cache file,
// the memory is lent to something else, and the contents come back into the
// same place afterwards. Four blocks at most; addresses and sizes are
// multiples of 32. Main thread only.
//
//   IO::SystemCacheWii* cache = IO::SystemCacheWii::GetSystemCache();
//   int n = cache->CacheMemory(block, size);   // 1..4, or 0: keep your memory
//   ... use block for something else ...
//   cache->RestoreMemory(block);                // or RestoreMemory(n)
#pragma once

#include "Engine/System/Module.h"
#include "Platform/NAND/NAND.h"

namespace IO {

class SystemCacheWii {
 public:
  static constexpr int kEntries = 4;
  static constexpr int kAlign = 32;

  struct CachedMemory {
    NANDFileInfo fileInfo;  // the open cache file
    void* cachedMemory;     // the parked block; null when the entry is free
    int cachedSize;
    bool InUse() const { return cachedMemory != nullptr; }
  };

  static SystemCacheWii* GetSystemCache();

  // Parks the block: its entry number plus one, or 0 when nothing was parked
  // (misaligned block, all entries in use, or a storage error).
  int CacheMemory(void* memory, int size);
  // Reads the parked contents back and frees the entry. Answers the cache
  // file's close result (0 when it closed), 0 when the entry holds nothing,
  // or the storage error when the contents could not be read back.
  int RestoreMemory(int number);
  // The same for the entry that parked that address; 0 when none did.
  int RestoreMemory(void* memory);

  // Forgets every entry without touching storage (tests).
  void Reset();

  CachedMemory cachedMemory[kEntries];
};

extern SystemCacheWii wiiSystemCache;

// Takes part in Startup, Shutdown and Update, but is never registered, so it
// never runs.
class SystemCacheModule : public System::Module {
 public:
  SystemCacheModule();
};

extern SystemCacheModule systemCacheModule;
extern const char wiiSystemCacheFile[];  // "/tmp/memcache"; entry n uses "%s%02d"

}  // namespace IO
