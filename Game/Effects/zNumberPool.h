// A small allocator of the numbers 1 ... n that the effect systems use to
// count out the slots of their fixed scene tables; 0 means "none". Numbers
// come fresh in order until all n have been handed out, then from a ring of
// released ones, oldest first. When every number is back the pool starts
// afresh at 1.
//
//   NumberPool pool;
//   pool.SetSize(3, eMemMgrTag_Particle);
//   unsigned n = pool.Get();   // 1, 2, 3, then 0 (exhausted)
//   pool.Release(n);
//   pool.Clear();              // the ring freed, the pool all 0
//
// Main thread only.
#pragma once

#include "Engine/Memory/Memory.h"
#include "Platform/Types.h"

class NumberPool {
 public:
  NumberPool() = default;
  ~NumberPool() { Clear(); }
  NumberPool(const NumberPool&) = delete;
  NumberPool& operator=(const NumberPool&) = delete;

  // The numbers 1 ... n, the ring from the global heap under tag; a pool
  // that had storage is cleared first.
  void SetSize(unsigned n, eMemMgrTag tag);
  // The next number, or 0 when all are out.
  unsigned Get();
  // Gives n back; nothing for 0 or a pool without storage.
  void Release(unsigned n);
  // Frees the ring and zeroes everything.
  void Clear();

  unsigned Size() const { return mSize; }
  // How many numbers are out now.
  unsigned InUse() const { return mAvailableNums ? mNextKey - (mTop + mSize - mBottom) % mSize : 0; }

  u32* mAvailableNums = nullptr;
  unsigned mTop = 0;
  unsigned mBottom = 0;
  unsigned mNextKey = 0;
  unsigned mSize = 0;
};
