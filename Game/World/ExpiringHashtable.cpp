/*
 * Keeps booleans under 32-bit keys by linear probing and judges each entry by comparing its expiry
 * tick with the current time. Insert and Get each turn the key into a slot index with a probe of
 * their own. The look-up also writes: it empties the first dead slot it meets and moves entries
 * behind it, so a slot index obtained earlier may not hold after a Get.
 */
#include "Game/World/ExpiringHashtable.h"

#include "Engine/Memory/Memory.h"
#include "Engine/System/Time.h"
#include "Platform/OS/OS.h"

#include <cstring>

namespace {

u64 Now() { return System::GetBaseTime().ticks; }

}  // namespace

ExpiringHashtable::ExpiringHashtable(int size, float seconds) : hashtableSize(size) {
  // OS_BUS_CLOCK / 4 is the console timer's rate in ticks per second.
  expirationTimeTicks = static_cast<u64>(seconds * static_cast<float>(OS_BUS_CLOCK / 4));
  if (size < 1) {
    // Key mod size has nothing to divide by: the table stays without slots.
    OSReport("ExpiringHashtable: a table of %d entries is refused; it stores and finds nothing\n", size);
    hashtableSize = 0;
    return;
  }
  const u32 bytes = static_cast<u32>(size) * static_cast<u32>(sizeof(ExpiringHashtableEntry));
  hashtable = static_cast<ExpiringHashtableEntry*>(Memory::AllocGlobalHeap(bytes, Memory::GlobalHeap, eMemMgrTag_AI, false));
  std::memset(static_cast<void*>(hashtable), 0, bytes);
}

ExpiringHashtable::~ExpiringHashtable() {
  if (hashtable) Memory::FreeGlobalHeap(hashtable, Memory::GlobalHeap);
}

int ExpiringHashtable::GetHashtableIndexForInserting(u32 key) const {
  if (hashtableSize < 1) return -1;
  const u64 now = Now();
  const int home = static_cast<int>(key % static_cast<u32>(hashtableSize));
  int i = home;
  do {
    const ExpiringHashtableEntry& e = hashtable[i];
    if (e.key == 0 || e.key == key || e.expirationTime <= now) return i;
    i = (i + 1) % hashtableSize;
  } while (i != home);
  // Every slot is live under another key, so the home slot is given up and Insert overwrites it.
  return home;
}

int ExpiringHashtable::ReHash(int index) {
  if (index < 0 || index >= hashtableSize) return -1;
  const int to = GetHashtableIndexForInserting(hashtable[index].key);
  if (to != index) {
    hashtable[to] = hashtable[index];
    hashtable[index] = ExpiringHashtableEntry{};
  }
  return to;
}

int ExpiringHashtable::GetHashtableIndexForGetting(u32 key) {
  if (hashtableSize < 1) return -1;
  const u64 now = Now();
  const int home = static_cast<int>(key % static_cast<u32>(hashtableSize));
  int i = home;
  do {
    ExpiringHashtableEntry& e = hashtable[i];
    if (e.key == 0) return -1;
    if (e.expirationTime > now) {
      if (e.key == key) return i;
      i = (i + 1) % hashtableSize;
      continue;
    }
    // A dead entry: emptied, and the cluster behind it repaired.
    const int dead = i;
    // A look-up stops at key 0, so this gap would hide the entries behind it. With 8 slots and
    // keys 3, 11 and 19 in slots 3, 4 and 5, the death of key 3 moves 11 to slot 3 and 19 to slot
    // 4.
    e = ExpiringHashtableEntry{};
    int found = -1;
    for (int j = (dead + 1) % hashtableSize; j != dead && hashtable[j].key != 0; j = (j + 1) % hashtableSize) {
      if (!Live(hashtable[j], now)) {
        hashtable[j] = ExpiringHashtableEntry{};
        continue;
      }
      // Compared before ReHash, which may empty slot j.
      const bool searched = hashtable[j].key == key;
      const int moved = ReHash(j);
      if (searched) found = moved;
    }
    return found;
  } while (i != home);
  return -1;
}

void ExpiringHashtable::Insert(u32 key, bool value) {
  const int i = GetHashtableIndexForInserting(key);
  if (i < 0) return;
  ExpiringHashtableEntry& e = hashtable[i];
  e.key = key;
  e.value = value;
  e.expirationTime = Now() + expirationTimeTicks;
}

bool ExpiringHashtable::Get(u32 key, bool* value) {
  const int i = GetHashtableIndexForGetting(key);
  // On a miss *value is left untouched.
  if (i < 0) return false;
  *value = hashtable[i].value;
  return true;
}
