// Screen warps: the settings of a full-screen distortion, kept for the
// screen-warp system that animates and draws it. Two kinds: the warp placed
// in a level (zScreenWarp), which may follow a position and is seen in the
// viewports of its mask, and the warp an effect script names (FXScreenWarp),
// whose settings every running script entry copies. Nothing here draws or
// animates them.
//
//   Vuva::ScreenWarp::Create(handle, asset);     // type row 159
//   Vuva::FXScreenWarp::Create(handle, asset);   // type row 307
//
// Main thread only.
#pragma once

#include "Core/x/xJQEntity.h"
#include "Core/x/xMath3.h"
#include "Engine/Schema/BaseAsset.h"
#include "Platform/BigEndian.h"

#include <cstddef>

namespace Vuva {

// A level's screen warp (72 bytes).
struct ScreenWarp {
  xBaseAsset base;
  BE<u16> type;  // the warp kind of the screen-warp system
  u8 infinite;
  u8 pad;
  u8 screenSpace;
  u8 pad1[3];
  BE<float> location[3];
  BE<float> radius;
  BE<float> cullDistance;
  BE<float> intensity;
  BE<float> frequency;
  BE<float> duration;
  BE<u64> attachTo;
  LinkAsset EventLinksNew;

  static World::Entity* Create(World::EntityHandleBase* handle, void* asset);
};
static_assert(sizeof(ScreenWarp) == 72 && offsetof(ScreenWarp, type) == 16 && offsetof(ScreenWarp, infinite) == 18 &&
              offsetof(ScreenWarp, screenSpace) == 20 && offsetof(ScreenWarp, location) == 24 &&
              offsetof(ScreenWarp, radius) == 36 && offsetof(ScreenWarp, duration) == 52 &&
              offsetof(ScreenWarp, attachTo) == 56 && offsetof(ScreenWarp, EventLinksNew) == 64);

// An effect script's screen warp (40 bytes).
struct FXScreenWarp {
  xBaseAsset base;
  BE<u16> type;
  u8 infinite;
  u8 pad;
  BE<float> radius;
  BE<float> cullDistance;
  BE<float> intensity;
  BE<float> frequency;
  BE<float> duration;

  static World::Entity* Create(World::EntityHandleBase* handle, void* asset);
};
static_assert(sizeof(FXScreenWarp) == 40 && offsetof(FXScreenWarp, type) == 16 &&
              offsetof(FXScreenWarp, infinite) == 18 && offsetof(FXScreenWarp, radius) == 20 &&
              offsetof(FXScreenWarp, duration) == 36);

extern const Schema::Record kScreenWarpRecord;
extern const Schema::Record kFXScreenWarpRecord;

}  // namespace Vuva

// Every viewport.
constexpr u16 kScreenWarpAllViewports = 0xFFFF;

class zScreenWarp : public World::xJQEntity {
 public:
  zScreenWarp(World::EntityHandleBase* handle, const Vuva::ScreenWarp* asset);

  const Vuva::ScreenWarp* mAsset = nullptr;
  const xVec3* mLocationOG = nullptr;  // the position it follows; none at first
  u16 mScreenWarpFlags = 0;
  u16 mViewportMask = kScreenWarpAllViewports;  // one bit per viewport
};

class FXScreenWarp : public World::xJQEntity {
 public:
  FXScreenWarp(World::EntityHandleBase* handle, const Vuva::FXScreenWarp* asset);

  const Vuva::FXScreenWarp* mAsset = nullptr;
  xVec3 mLocationOG{0, 0, 0};
  u16 mScreenWarpFlags = 0;
};

// What an effect script's entry keeps of the placed FXScreenWarp it names:
// a copy of its settings, made when the entry is built.
struct FXScreenWarpCopy {
  explicit FXScreenWarpCopy(const FXScreenWarp& placed)
      : mAsset(placed.mAsset), mLocationOG(placed.mLocationOG), mScreenWarpFlags(placed.mScreenWarpFlags) {}

  const Vuva::FXScreenWarp* mAsset;
  xVec3 mLocationOG;
  u16 mScreenWarpFlags;
};
