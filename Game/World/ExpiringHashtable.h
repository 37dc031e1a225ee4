// A fixed-size open-addressing table from a 32-bit key to a boolean whose
// entries expire a fixed time after they were written. Key 0 marks an empty
// slot and cannot be stored. Expiry is handled lazily by inserts and
// look-ups: no work per frame, no allocation after construction.
//
//   ExpiringHashtable table(1024, 0.7f);
//   table.Insert(key, true);
//   bool value;
//   if (table.Get(key, &value)) ...          // live for 0.7 s of console time
//
// Main thread only.
#pragma once

#include "Platform/Types.h"

struct ExpiringHashtableEntry {
  u32 key;  // 0: empty
  bool value;
  u64 expirationTime;  // console ticks after which the entry is dead
};
static_assert(sizeof(ExpiringHashtableEntry) == 16);

class ExpiringHashtable {
 public:
  // size zeroed entries from the global heap; the lifetime in ticks. A size
  // below 1 is reported and gives a table without slots, which stores
  // nothing and finds nothing.
  ExpiringHashtable(int size, float seconds);
  ~ExpiringHashtable();
  ExpiringHashtable(const ExpiringHashtable&) = delete;
  ExpiringHashtable& operator=(const ExpiringHashtable&) = delete;

  // The value under the key, alive until now + the lifetime.
  void Insert(u32 key, bool value);
  // True and the value when a live entry holds the key.
  bool Get(u32 key, bool* value);

  // From key mod size, forward: the first empty slot, slot with the key or
  // dead slot; the home slot when the probe comes round; -1 without slots.
  int GetHashtableIndexForInserting(u32 key) const;
  // The slot of a live entry with the key, or -1; dead entries met are
  // removed and the cluster behind them repaired.
  int GetHashtableIndexForGetting(u32 key);
  // The entry moved to the slot its key now gets for inserting; that slot.
  int ReHash(int index);

  ExpiringHashtableEntry* hashtable = nullptr;
  int hashtableSize = 0;
  u64 expirationTimeTicks = 0;

 private:
  bool Live(const ExpiringHashtableEntry& e, u64 now) const { return e.key != 0 && e.expirationTime > now; }
};
