/*
 * Keeps a fixed-capacity pointer array in order, either by placing each entry with XOrdInsert or
 * by a run of XOrdAppend calls followed by one XOrdSort; XOrdLookup's binary search gives right
 * answers only on an array ordered the way its test expects.
 */
#include "Core/x/xordarray.h"

#include "Core/x/xMemMgr.h"

void XOrdInit(st_XORDEREDARRAY* array, int size, eMemMgrTag memTag, int temp) {
  if (size < 1) size = 1;
  const u32 bytes = static_cast<u32>(size) * static_cast<u32>(sizeof(void*));
  array->list = static_cast<void**>(temp ? xMemPushTemp(bytes) : xMemAlloc(Memory::GlobalHeap, bytes, 0, memTag));
  array->cnt = 0;
  array->max = size;
}

void XOrdDone(st_XORDEREDARRAY* array, int temp) {
  // max is 0 after the first call, so a second one does not pop again.
  if (array->max != 0 && temp) xMemPopTemp(array->list);
  array->list = nullptr;
  array->cnt = 0;
  array->max = 0;
}

void XOrdAppend(st_XORDEREDARRAY* array, void* p) {
  if (array->cnt < array->max) array->list[array->cnt++] = p;
}

void XOrdInsert(st_XORDEREDARRAY* array, void* elt, XOrdCompare compare) {
  if (array->cnt >= array->max) return;
  int i = array->cnt++;
  // Larger entries move up one place until the hole reaches elt's position.
  for (; i > 0 && compare(array->list[i - 1], elt) > 0; --i) array->list[i] = array->list[i - 1];
  array->list[i] = elt;
}

int XOrdLookup(const st_XORDEREDARRAY* array, const void* key, XOrdTest test) {
  int lo = 0, hi = array->cnt;
  while (lo < hi) {
    const int mid = (lo + hi) / 2;
    const int c = test(key, array->list[mid]);
    if (c == 0) return mid;
    if (c > 0) lo = mid + 1;
    else hi = mid;
  }
  return -1;
}

void XOrdSort(st_XORDEREDARRAY* array, XOrdCompare compare) {
  const int n = array->cnt;
  if (n < 2) return;
  // For n = 10 the loop leaves gap at 13, and the passes then use 4 and 1.
  int gap = 1;
  while (gap <= n) gap = 3 * gap + 1;
  do {
    gap /= 3;
    for (int i = gap; i < n; ++i) {
      void* v = array->list[i];
      int j = i;
      for (; j >= gap && compare(v, array->list[j - gap]) < 0; j -= gap) array->list[j] = array->list[j - gap];
      array->list[j] = v;
    }
  } while (gap > 1);
}
