// A fixed-capacity array of pointers kept in order.
//
//   st_XORDEREDARRAY list;
//   XOrdInit(&list, 32, eMemMgrTag_Scene, 0);          // storage from the watermark stack
//   XOrdInsert(&list, item, CompareItems);              // ignored when full
//   int i = XOrdLookup(&list, &key, CompareKeyToItem);  // -1 when absent
#pragma once

#include "Engine/Memory/MemTags.h"

struct st_XORDEREDARRAY {
  void** list = nullptr;
  int cnt = 0;  // entries in use
  int max = 0;  // capacity
};

// Negative, 0 or positive as a sorts before, with or after b.
using XOrdCompare = int (*)(void* a, void* b);
// Negative, 0 or positive as key sorts before, with or after the element.
using XOrdTest = int (*)(const void* key, void* element);

// Capacity size (at least 1), zero-filled from the watermark stack, or from a
// temporary heap block when temp is nonzero.
void XOrdInit(st_XORDEREDARRAY* array, int size, eMemMgrTag memTag, int temp);
// Releases a temporary block and clears the fields; stack storage stays
// until its level is popped.
void XOrdDone(st_XORDEREDARRAY* array, int temp);
void XOrdAppend(st_XORDEREDARRAY* array, void* p);
// Inserts after every entry that compares equal (stable).
void XOrdInsert(st_XORDEREDARRAY* array, void* elt, XOrdCompare compare);
// Binary search: an index whose element tests equal to key, or -1.
int XOrdLookup(const st_XORDEREDARRAY* array, const void* key, XOrdTest test);
// Shell sort with the gaps 1, 4, 13, 40, ...
void XOrdSort(st_XORDEREDARRAY* array, XOrdCompare compare);
