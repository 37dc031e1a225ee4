// The concrete NPC class as far as the cover spots and the NPC base use it:
// its cover settings, the cover spot it holds, whether it is falling back,
// and the call that makes it choose cover again (its cover logic fills it).
#pragma once

#include "Game/AI/zNPCBase.h"

class zCoverSpot;

// The NPC's cover settings (metres, and a mask of eCoverAction bits; 0 for
// any action).
struct CoverSettings {
  u32 CoverActions = 0;
  float MinCoverDistance = 0.0f;
  float MaxCoverDistance = 0.0f;
  float MaxDistanceFromNpcToCoverSpot = 0.0f;
};

class zNPCGeneric : public zNPCBase {
 public:
  static constexpr unsigned kRTTID = 287;
  explicit zNPCGeneric(World::EntityHandleBase* handle) : zNPCBase(handle) {}

  // Looks for cover again within the time given.
  virtual void UpdateCover(float /*time*/, bool /*force*/) {}
  zCoverSpot* GetCoverSpot() const { return coverSpot; }

  CoverSettings coverSettings;
  zCoverSpot* coverSpot = nullptr;
  bool inFallbackState = false;
};
