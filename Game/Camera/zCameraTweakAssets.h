// The camera tweak assets: a fixed tweak (Camera_Tweak) and a curve tweak
// (zCamTweakCurveAsset) whose beads give values along a curve. Loaded data,
// big-endian; angles in degrees.
#pragma once

#include "Engine/Schema/BaseAsset.h"

namespace Vuva {

struct dirTweak {
  BE<float> yaw;
  BE<float> pitch;
  BE<u64> target;  // uid of the object aimed at, 0 for none
  BE<float> yaw_range;
  BE<float> pitch_range;
  BE<float> rigidity;
  u8 pad[4];
};
static_assert(sizeof(dirTweak) == 32 && offsetof(dirTweak, target) == 8 && offsetof(dirTweak, rigidity) == 24);

struct Camera_Tweak {
  xBaseAsset base;
  BE<s32> priority;
  BE<float> time;
  BE<float> pitch_adjust;
  BE<float> dist_adjust;
  BE<float> pivot_height_adjust;
  BE<float> fov_adjust;
  dirTweak dir_adjust;
  LinkAsset EventLinksNew;
};
static_assert(sizeof(Camera_Tweak) == 80 && offsetof(Camera_Tweak, dir_adjust) == 40 &&
              offsetof(Camera_Tweak, EventLinksNew) == 72);

struct TweakBeadProperty {
  BE<float> pitch_adjust;
  BE<float> dist_adjust;
  BE<float> pivot_height_adjust;
  BE<float> fov_adjust;
  dirTweak dir_adjust;
};

struct CurveTweakBeads {
  BE<float> BeadValue;  // parameter on the curve, ascending
  u8 pad[4];
  TweakBeadProperty Properties;
};
static_assert(sizeof(CurveTweakBeads) == 56 && offsetof(CurveTweakBeads, Properties) == 8 &&
              offsetof(CurveTweakBeads, Properties.dir_adjust) == 24);

struct zCamTweakCurveAsset {
  xBaseAsset base;
  BE<s32> priority;
  BE<float> time;
  BE<u64> Curve;
  Schema::Array<CurveTweakBeads> BeadValues;
  LinkAsset EventLinksNew;
};
static_assert(sizeof(zCamTweakCurveAsset) == 48 && offsetof(zCamTweakCurveAsset, BeadValues) == 32 &&
              offsetof(zCamTweakCurveAsset, EventLinksNew) == 40);

}  // namespace Vuva

namespace Vuva {
extern const Schema::Record kDirTweakRecord;
extern const Schema::Record kCameraTweakRecord;
extern const Schema::Record kCurveTweakBeadsRecord;
extern const Schema::Record kCamTweakCurveRecord;
// The driver parameter asset: camera base parameters, then the driver's.
extern const Schema::Record kCamDriverParamsRecord;
extern const Schema::Record kCamDriverParamWrapRecord;
}  // namespace Vuva
