#include "Game/UI/zIcon.h"

#include <algorithm>

void zIconGetDistanceAnimStruct(const Vuva::Icon& asset, s32 type, Vuva::DistanceAnim* out) {
  if (out && type >= Vuva::eDistanceAnimTypes_FadeScale && type <= Vuva::eDistanceAnimTypes_Fade)
    *out = asset.DistAnim.anim;
}

void zIconDistanceAnim(const Vuva::Icon& asset, float d2, float& alpha, float& scale) {
  const s32 type = asset.DistAnim.type;
  Vuva::DistanceAnim anim{};
  zIconGetDistanceAnimStruct(asset, type, &anim);
  const float minD = anim.MinDistance, maxD = anim.MaxDistance;
  if (type == Vuva::eDistanceAnimTypes_NoAnim || type < 0 || type > Vuva::eDistanceAnimTypes_NoAnim ||
      minD <= 0.0f || maxD <= minD) {
    alpha = scale = 1.0f;
    return;
  }
  const float m2 = minD * minD, M2 = maxD * maxD;
  const float s = anim.MinScale / 100.0f;
  if (d2 <= m2) {
    if (type != Vuva::eDistanceAnimTypes_Scale) alpha = d2 / m2;
    return;
  }
  const float v = 1.0f - std::min(std::max((d2 - m2) / (M2 - m2), 0.0f), 1.0f - s);
  if (type != Vuva::eDistanceAnimTypes_Scale) alpha = v;
  if (type != Vuva::eDistanceAnimTypes_Fade) scale = v;
}
