/*
 * Keeps a small unordered list of recent hits, stamped with gSceneFrameCount, and compacts it when
 * old hits are cleared.
 */
#include "Game/World/zDamageList.h"

#include "Game/App/zGame.h"

void zDamageList::AddToDamageList(const zNPCGetsDamageInfo& info) {
  if (damageListSize >= kMaxHits) return;
  damageList[damageListSize] = info;
  damageListFrames[damageListSize] = gSceneFrameCount;
  ++damageListSize;
}

void zDamageList::ClearHitList(u32 frame) {
  for (u32 i = 0; i < damageListSize; ++i) {
    if (damageListFrames[i] >= frame) continue;
    damageListFrames[i] = kRemoved;
    // A replacement from the end: hits there that are old go too.
    for (u32 j = damageListSize - 1; j > i; --j) {
      // With stored frames 5, 9, 4 and a limit of 9, the 4 is cut off the end, then the 9 fills
      // slot 0, leaving one hit.
      if (damageListFrames[j] >= frame) {
        damageList[i] = damageList[j];
        damageListFrames[i] = damageListFrames[j];
        damageListFrames[j] = kRemoved;
        break;
      }
      damageListFrames[j] = kRemoved;
      --damageListSize;
    }
    --damageListSize;
  }
}
