// The record a placed point or spot light is built from. Big-endian, used in
// place; it holds no pointer.
#pragma once

#include "Platform/BigEndian.h"

#include <cstddef>

namespace Vuva {

struct LightPointSpotAsset {
  BE<u16> lightType;  // 0 point, otherwise spot
  BE<u16> lightMask;
  BE<float> projectScale;
  BE<float> color[3];  // r, g, b
  BE<float> intensity;
  BE<float> pos[3];
  BE<float> radius;
  BE<float> orientation[3];  // Euler angles
  BE<float> coneAngles[2];   // inner, outer, degrees
};
static_assert(sizeof(LightPointSpotAsset) == 60 && offsetof(LightPointSpotAsset, intensity) == 20 &&
              offsetof(LightPointSpotAsset, radius) == 36 && offsetof(LightPointSpotAsset, coneAngles) == 52);

}  // namespace Vuva
