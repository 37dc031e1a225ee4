/*
 * Lends out memory by writing a block to a NAND file and later reading it back to the same
 * address. The table in wiiSystemCache links the two halves: a non-null address marks an entry as
 * taken, and its file stays open from CacheMemory until RestoreMemory closes it.
 */
#include "Engine/IO/SystemCacheWii.h"

#include "Platform/OS/OS.h"

#include <cstdint>
#include <cstdio>

namespace IO {

// Static storage starts zeroed, so all entries are free before the first call.
SystemCacheWii wiiSystemCache;
const char wiiSystemCacheFile[] = "/tmp/memcache";

SystemCacheModule systemCacheModule;

SystemCacheModule::SystemCacheModule() {
  events.stage[0] = EventBit(EventType::Startup) | EventBit(EventType::Shutdown) | EventBit(EventType::Update);
}

namespace {

constexpr u8 kCachePermission = NAND_PERM_OWNER_READ | NAND_PERM_OWNER_WRITE;

void CacheFileName(int entry, char (&name)[NAND_MAX_PATH]) {
  std::snprintf(name, sizeof name, "%s%02d", wiiSystemCacheFile, entry);
}

}  // namespace

SystemCacheWii* SystemCacheWii::GetSystemCache() { return &wiiSystemCache; }

int SystemCacheWii::CacheMemory(void* memory, int size) {
  if (!memory || size <= 0 || reinterpret_cast<uintptr_t>(memory) % kAlign != 0 || size % kAlign != 0) return 0;
  int entry = 0;
  while (entry < kEntries && cachedMemory[entry].InUse()) ++entry;
  if (entry == kEntries) return 0;

  CachedMemory& e = cachedMemory[entry];
  char name[NAND_MAX_PATH];
  CacheFileName(entry, name);
  // Restoring closes the file without deleting it, so an existing file is normal and is reused.
  s32 r = NANDCreate(name, kCachePermission, 0);
  if (r != NAND_RESULT_OK && r != NAND_RESULT_EXISTS) return 0;
  if (NANDOpen(name, &e.fileInfo, NAND_ACCESS_RW) != NAND_RESULT_OK) return 0;
  if (NANDWrite(&e.fileInfo, memory, static_cast<u32>(size)) != size) {
    NANDClose(&e.fileInfo);
    return 0;
  }
  // The entry becomes taken only here, so every earlier failure leaves it free.
  e.cachedMemory = memory;
  e.cachedSize = size;
  return entry + 1;
}

int SystemCacheWii::RestoreMemory(int number) {
  if (number < 1 || number > kEntries) return 0;
  CachedMemory& e = cachedMemory[number - 1];
  if (!e.InUse()) return 0;
  // Writing left the file position at the end of the block.
  s32 r = NANDSeek(&e.fileInfo, 0, NAND_SEEK_SET);
  if (r == 0) r = NANDRead(&e.fileInfo, e.cachedMemory, static_cast<u32>(e.cachedSize));
  const bool readBack = r == e.cachedSize;
  if (!readBack) OSReport("System cache: parked block %d could not be read back (%d): its contents are lost\n", number, r);
  s32 closed = NANDClose(&e.fileInfo);
  // The entry is freed even after a failed read, so a restore cannot be retried.
  e.cachedMemory = nullptr;
  e.cachedSize = 0;
  if (readBack) return closed;
  // A short read, say 64 of 96 bytes, carries no error code and is answered as corrupt.
  return r < 0 ? r : NAND_RESULT_CORRUPT;
}

int SystemCacheWii::RestoreMemory(void* memory) {
  if (!memory) return 0;
  for (int i = 0; i < kEntries; ++i)
    if (cachedMemory[i].cachedMemory == memory) return RestoreMemory(i + 1);
  return 0;
}

void SystemCacheWii::Reset() {
  for (CachedMemory& e : cachedMemory) {
    e.cachedMemory = nullptr;
    e.cachedSize = 0;
    e.fileInfo.fileDescriptor = -1;
  }
}

}  // namespace IO
