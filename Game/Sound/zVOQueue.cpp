#include "Game/Sound/zVOQueue.h"

void zVOQueue::Update(float dt) {
  int kept = 0;
  for (int i = 0; i < count; ++i) {
    Entry e = entries[i];
    e.timeLeft -= dt;
    if (e.timeLeft > 0.0f) entries[kept++] = e;
  }
  count = kept;
}

bool zVOQueue::AddEntry(u32 id, u64 sound, s32 priority, float timeOut, bool useAnimationLength) {
  if (count == kMaxEntries) return false;
  entries[count++] = Entry{id, sound, priority, timeOut, useAnimationLength};
  return true;
}
