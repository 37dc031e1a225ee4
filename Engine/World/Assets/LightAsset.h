// Lighting and global-effect records: light gradients, light kits, the
// light-kit scene (the kit of each object class), the placed point or spot
// light and the global effects record naming the renderer's immediate
// models. Big-endian, used in place; none of them holds a pointer, so the
// loader fixes nothing in them and only checks that the blob holds the
// whole record.
#pragma once

#include "Engine/Schema/Schema.h"

namespace World {

struct LightColorAsset {
  BE<float> r, g, b;
};
static_assert(sizeof(LightColorAsset) == 12);

struct LightKitAsset {
  static constexpr int kDirLights = 5;
  struct Direction {
    LightColorAsset color;
    BE<float> orientation[3];  // Euler angles: yaw, pitch, roll
  };

  LightColorAsset ambientColor;
  Direction dir[kDirLights];  // the first four are used
  u8 cameraFollow;
  u8 pad[3];
  BE<u64> lookupTex;     // texture uid, 0 = none
  BE<u64> gradients[2];  // light-gradient uids
};
static_assert(sizeof(LightKitAsset::Direction) == 24);
static_assert(sizeof(LightKitAsset) == 160 && offsetof(LightKitAsset, cameraFollow) == 132 &&
              offsetof(LightKitAsset, lookupTex) == 136 && offsetof(LightKitAsset, gradients) == 144);

// A gradient as the asset holds it: 64 colours of four floats.
struct LightGradientBufferWii {
  static constexpr int kEntries = 64;
  struct Entry {
    BE<float> r, g, b, a;
  };
  Entry data[kEntries];
};
static_assert(sizeof(LightGradientBufferWii) == 1024);
using LightGradientAsset = LightGradientBufferWii;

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

struct LightPointSpotAsset {
  BE<u16> lightType;  // 0 point, otherwise spot
  BE<u16> lightMask;
  BE<float> projectScale;
  World::LightColorAsset color;
  BE<float> intensity;
  BE<float> pos[3];
  BE<float> radius;
  BE<float> orientation[3];  // Euler angles: yaw, pitch, roll
  BE<float> coneAngles[2];   // inner, outer, degrees
};
static_assert(sizeof(LightPointSpotAsset) == 60 && offsetof(LightPointSpotAsset, intensity) == 20 &&
              offsetof(LightPointSpotAsset, radius) == 36 && offsetof(LightPointSpotAsset, coneAngles) == 52);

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
static_assert(sizeof(GlobalFX) == 96 && offsetof(GlobalFX, ScreenQuad) == 64 &&
              offsetof(GlobalFX, LineAAImmediateModel) == 88);

extern const Schema::Record kLightKitSceneAssetRecord;
extern const Schema::Record kLightPointSpotAssetRecord;
extern const Schema::Record kGlobalFXRecord;

}  // namespace Vuva
