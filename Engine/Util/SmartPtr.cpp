/*
 * Hands out and takes back the reference-count records behind the smart pointers. Records come
 * from a static main page first, then from extra heap pages kept in a list. Bitmaps in the pages
 * track which records are free.
 */
#include "Engine/Util/SmartPtr.h"

namespace Util {

constinit SmartPtrDataPage gMainPage;
constinit SmartPtrDataPageList gSmartPtrDataPageList;

SmartPtrData* SmartPtrDataPage::Alloc() {
  for (int w = 0; w < BitSet<kRecords>::kWords; ++w) {
    u32 bits = usageData.data[w];
    if (!bits) continue;
    // Lowest free record: if word 0 is empty and bit 3 is the lowest set in word 1, this gives 32
    // + 3 = 35.
    int i = w * 32 + __builtin_ctz(bits);
    usageData.Set(i, false);
    return &data[i];
  }
  return nullptr;
}

bool SmartPtrDataPage::Owns(const SmartPtrData* record) const {
  return record >= data && record < data + kRecords;
}

bool SmartPtrDataPage::Release(SmartPtrData* record) {
  if (!Owns(record)) return false;
  usageData.Set(static_cast<int>(record - data), true);
  return true;
}

bool SmartPtrDataPage::AllFree() const {
  for (u32 w : usageData.data) {
    if (w != 0xFFFFFFFFu) return false;
  }
  return true;
}

SmartPtrData* SmartPtrData::Allocate() {
  if (SmartPtrData* d = gMainPage.Alloc()) return d;
  for (SmartPtrDataPage* page : gSmartPtrDataPageList) {
    if (SmartPtrData* d = page->Alloc()) return d;
  }
  SmartPtrDataPage* page = new (Memory::GlobalHeap, eMemMgrTag_System) SmartPtrDataPage;
  gSmartPtrDataPageList.PushFront(page);
  return page->Alloc();
}

bool SmartPtrData::Release(SmartPtrData* record) {
  if (gMainPage.Release(record)) return true;
  for (SmartPtrDataPage* page : gSmartPtrDataPageList) {
    if (!page->Release(record)) continue;
    // The loop returns right after this, so it never steps on from a deleted page.
    if (page->AllFree()) {
      gSmartPtrDataPageList.Remove(page);
      Memory::Delete(Memory::GlobalHeap, page);
    }
    return true;
  }
  return false;
}

}  // namespace Util
