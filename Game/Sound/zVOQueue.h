// A character's voice-over queue: lines waiting to be spoken, each with a
// priority and a time-out after which it is dropped unspoken. Until the
// voice-over player lands the queue plays nothing: lines wait, time out and
// are dropped, and no line counts as playing.
//
//   queue.SetOwner(npc);
//   queue.AddEntry(animId, sound, priority, 2.0f, false);
//   queue.Update(dt);             // time-outs run down
//   queue.Reset();                // everything dropped
#pragma once

#include "Platform/Types.h"

struct xBase;

class zVOQueue {
 public:
  static constexpr int kMaxEntries = 8;

  struct Entry {
    u32 id;
    u64 sound;
    s32 priority;
    float timeLeft;
    bool useAnimationLength;
  };

  void SetOwner(xBase* o) { owner = o; }
  void Reset() { count = 0; }
  // Time-outs run down; lines whose time is up are dropped.
  void Update(float dt);
  // Queues a line; a full queue refuses it (false).
  bool AddEntry(u32 id, u64 sound, s32 priority, float timeOut, bool useAnimationLength);
  // Nothing plays yet.
  bool IsPlayingVO(u32 /*id*/) const { return false; }
  int GetEntryCount() const { return count; }
  const Entry& GetEntry(int i) const { return entries[i]; }

  xBase* owner = nullptr;

 private:
  Entry entries[kMaxEntries] = {};
  int count = 0;
};
