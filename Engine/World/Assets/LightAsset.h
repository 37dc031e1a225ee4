// Lighting and global-effect records: light gradients, light kits, the
// light-kit scene (the kit of each object class) and the global effects
// record naming the renderer's immediate models. Big-endian, used in place;
// they hold no references, so the loader fixes nothing in them and their
// entities check only that the blob holds the record.
#pragma once

#include "Engine/Schema/Schema.h"

namespace World {

// 64 entries of four floats, one after the other.
struct LightGradientAsset {
  static constexpr int kEntries = 64;
  BE<float> data[4 * kEntries];
};
static_assert(sizeof(LightGradientAsset) == 1024);

struct LightKitDirAsset {
  BE<float> color[3];        // r, g, b
  BE<float> orientation[3];
};
static_assert(sizeof(LightKitDirAsset) == 24);

struct LightKitAsset {
  static constexpr int kDirLights = 5;

  BE<float> ambientColor[3];  // r, g, b
  LightKitDirAsset dir[kDirLights];
  u8 cameraFollow;
  u8 pad[3];
  BE<u64> lookupTex;     // texture uid, 0 = none
  BE<u64> gradients[2];  // light-gradient uids
};
static_assert(sizeof(LightKitAsset) == 160 && offsetof(LightKitAsset, cameraFollow) == 132 &&
              offsetof(LightKitAsset, lookupTex) == 136);

extern const Schema::Record kLightGradientAssetRecord;
extern const Schema::Record kLightKitAssetRecord;

}  // namespace World

namespace Vuva {

// The light kit of each object class of a scene (0 = none).
struct LightKitSceneAsset {
  BE<u64> NPC;
  BE<u64> Player;
  BE<u64> Object;
  BE<u64> Environment;
};
static_assert(sizeof(LightKitSceneAsset) == 32);

// The renderer's immediate models; only the screen quad and the
// line-antialiasing model are used.
struct GlobalFX {
  BE<u64> HDRImmediateModel;
  BE<u64> DepthOfFieldImmediateModel;
  BE<u64> MotionBlurImmediateModel;
  BE<u64> PostProcessImmediateModel;
  BE<u64> SimpleShadowImmediateModel;
  BE<u64> ShadowReceiveImmediateModel;
  BE<u64> DecalImmediateModel;
  BE<u64> DoF_HDR_BlurImmediateModel;
  BE<u64> ScreenQuad;
  BE<u64> SSAOImmediateModel;
  BE<u64> DoF3_ImmediateModel;
  BE<u64> LineAAImmediateModel;
};
static_assert(sizeof(GlobalFX) == 96 && offsetof(GlobalFX, ScreenQuad) == 64);

extern const Schema::Record kLightKitSceneAssetRecord;
extern const Schema::Record kGlobalFXRecord;

}  // namespace Vuva
