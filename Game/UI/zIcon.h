// The icon record (a placed marker that follows an object on the HUD) and
// how an icon fades and shrinks with the viewer's distance.
//
//   float alpha = 1, scale = 1;
//   zIconDistanceAnim(*asset, distanceSquared, alpha, scale);
//   zIconTracker::Get()->UpdateIcon(slot, pos, player, flags, alpha, scale);
#pragma once

#include "Engine/Schema/BaseAsset.h"
#include "Platform/Types.h"

namespace Vuva {

enum eDiatanceAnimTypes : s32 {
  eDistanceAnimTypes_FadeScale = 0,
  eDistanceAnimTypes_Scale = 1,
  eDistanceAnimTypes_Fade = 2,
  eDistanceAnimTypes_NoAnim = 3,
};

struct DistanceAnim {
  BE<float> MinDistance;
  BE<float> MaxDistance;
  u8 MinScale;  // percent
  u8 pad[3];
};

struct IconDistAnim {
  BE<s32> type;  // eDiatanceAnimTypes
  DistanceAnim anim;
};

// The icon's record (72 bytes); an objective's record starts with it.
struct Icon {
  xBaseAsset base;
  u8 Symbol;  // the icon picture; 0 draws nothing
  u8 pad0[3];
  IconDistAnim DistAnim;
  u8 pad1[4];
  BE<u64> AttachTo;
  BE<float> Offset[3];
  u8 ShowDistanceText;
  u8 pad2[3];
  LinkAsset EventLinksNew;
};
static_assert(sizeof(Icon) == 72 && offsetof(Icon, DistAnim) == 20 && offsetof(Icon, AttachTo) == 40 &&
              offsetof(Icon, Offset) == 48 && offsetof(Icon, ShowDistanceText) == 60 &&
              offsetof(Icon, EventLinksNew) == 64);

}  // namespace Vuva

// The distance parameters of the animation types that use them (0-2); out
// is left alone for any other type.
void zIconGetDistanceAnimStruct(const Vuva::Icon& asset, s32 type, Vuva::DistanceAnim* out);

// Alpha and scale for a viewer at squared distance d2. Inside MinDistance
// the icon fades towards the viewer (scale unchanged); beyond it both fall
// towards MinScale, reached at MaxDistance. NoAnim, and a range that cannot
// be divided by (MinDistance 0, or MaxDistance not above MinDistance), give
// 1 and 1. Fade leaves the scale alone, Scale the alpha.
void zIconDistanceAnim(const Vuva::Icon& asset, float d2, float& alpha, float& scale);
