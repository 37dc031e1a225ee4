/*
 * Hands out the numbers 1 to n from a counter, then from a ring of released ones that mBottom
 * reads and mTop writes.
 */
#include "Game/Effects/zNumberPool.h"

void NumberPool::SetSize(unsigned n, eMemMgrTag tag) {
  Clear();
  if (n == 0) return;
  mAvailableNums = NewArray<u32>(Memory::GlobalHeap, tag, static_cast<int>(n));
  mSize = mAvailableNums ? n : 0;
}

unsigned NumberPool::Get() {
  if (mNextKey < mSize) return ++mNextKey;
  // The oldest released number, while the ring holds any.
  if (mAvailableNums && mBottom != mTop) {
    const unsigned n = mAvailableNums[mBottom];
    mBottom = (mBottom + 1) % mSize;
    return n;
  }
  return 0;
}

void NumberPool::Release(unsigned n) {
  if (n == 0 || !mAvailableNums) return;
  mAvailableNums[mTop] = n;
  mTop = (mTop + 1) % mSize;
  // Indices meeting after a write mean a full ring; Get would read that as empty, so the counter
  // restarts.
  if (mTop == mBottom) mNextKey = mTop = mBottom = 0;
}

void NumberPool::Clear() {
  DeleteArray(Memory::GlobalHeap, mAvailableNums, static_cast<int>(mSize));
  mAvailableNums = nullptr;
  mTop = mBottom = mNextKey = mSize = 0;
}
