// Simple objects: placed models with optional collision, animation, damage
// states, camera-facing orientation, transparency, impact sounds and a turret
// behaviour. This file holds the object's level record, which the loader
// fixes up through type row 119 and the tools write. Main thread.
//
//   const auto* a = static_cast<const Vuva::xSimpleObjAsset*>(mgr->FindAsset(uid));
//   a->SimpleFlags >> 1 & 7;   // the orientation type
#pragma once

#include "Core/x/xEnt.h"
#include "Engine/Schema/BaseAsset.h"
#include "Game/Sound/zSoundBankSource.h"
#include "Platform/BigEndian.h"
#include "Platform/Types.h"

#include <cstddef>

namespace Vuva {

struct xSimpleObjAsset {
  xEntAsset ent;
  BE<u64> Destructible;  // destructible record; 0 none
  BE<float> AnimationSpeed;
  BE<u32> InitialState;
  u8 Collision;           // collision type; 2: collision on at start
  u8 CameraCollisionOff;
  u8 GoTransparent;       // fades when it blocks the camera
  u8 SimpleFlags;         // bits 1-3: orientation type; 0x40: see the object's flags
  u8 ForceUpdateDistance;
  u8 pad0[3];
  BE<float> ForceUpdateDistanceValue;  // <= 0: always update
  u8 orientRef;                        // viewport number, from 1
  u8 pad1[3];
  SoundBankSource PlayerTrackingSoundSource;  // played while tracking turns the object
  LinkAsset EventLinksNew;
  u8 pad2[4];
};
static_assert(sizeof(xSimpleObjAsset) == 320 && offsetof(xSimpleObjAsset, Destructible) == 264 &&
              offsetof(xSimpleObjAsset, AnimationSpeed) == 272 && offsetof(xSimpleObjAsset, InitialState) == 276 &&
              offsetof(xSimpleObjAsset, Collision) == 280 && offsetof(xSimpleObjAsset, SimpleFlags) == 283 &&
              offsetof(xSimpleObjAsset, ForceUpdateDistance) == 284 &&
              offsetof(xSimpleObjAsset, ForceUpdateDistanceValue) == 288 &&
              offsetof(xSimpleObjAsset, orientRef) == 292 &&
              offsetof(xSimpleObjAsset, PlayerTrackingSoundSource) == 296 &&
              offsetof(xSimpleObjAsset, EventLinksNew) == 308);

extern const Schema::Record kSimpleObjectRecord;

}  // namespace Vuva
