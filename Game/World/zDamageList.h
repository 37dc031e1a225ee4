// The hits a non-player character took recently, up to 12, each with the
// scene frame it arrived in, so that combat and behaviour trees can ask what
// hit it, where and how hard, and forget hits older than a frame.
//
//   list.Init();
//   list.AddToDamageList(hit);               // ignored once 12 are held
//   list.ClearHitList(gSceneFrameCount);     // drops hits of earlier frames
//
// Main thread only.
#pragma once

#include "Game/AI/zNPCDamage.h"

struct zDamageList {
  static constexpr u32 kMaxHits = 12;
  static constexpr u32 kRemoved = 0xFFFFFFFFu;  // the frame of a removed entry

  void Init() { damageListSize = 0; }
  // A copy of the hit, recorded in the current scene frame; a full list
  // ignores it.
  void AddToDamageList(const zNPCGetsDamageInfo& info);
  u32 GetDamageListSize() const { return damageListSize; }
  // The hit, or null when i is not below the size.
  const zNPCGetsDamageInfo* GetDamageInfo(u32 i) const { return i < damageListSize ? &damageList[i] : nullptr; }
  // Removes every hit recorded before frame, filling each gap from the end
  // of the list (the order is not kept).
  void ClearHitList(u32 frame);

  zNPCGetsDamageInfo damageList[kMaxHits] = {};
  u32 damageListFrames[kMaxHits] = {};
  u32 damageListSize = 0;
};
