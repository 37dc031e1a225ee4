// What a model instance tells the projected-shadow renderer about one of its
// shadows: cast depths, blur, colour, direction and the rules that rank and
// limit it. Renderables share their instance's list of them.
//
//   Graphics::ProjectShadowData d;
//   d.Init();
//   d.shadowCastDepth = 10.0f;
#pragma once

#include "Engine/Math/Vector.h"

namespace Graphics {

struct ProjectShadowData {
  // Every field back to its empty value; no cache.
  void Init() { *this = ProjectShadowData(); }

  s32 projectShadowCache = -1;  // the renderer's cache slot, -1 for none
  float shadowCastDepth = 0.0f;
  float shadowCastStartDepth = 0.0f;
  float shadowBlurRadius = 0.0f;
  Math::Vector4 shadowColor{0, 0, 0, 0};
  Math::Vector shadowVec{0, 0, 0};
  u32 shadowMinBlur = 0;
  u32 shadowMaxBlur = 0;
  float shadowCastBlurDepth = 0.0f;
  s32 shadowPriority = 0;
  u8 shadowDirectionType = 0;
  bool shadowDynamicLit = false;
  float shadowMaxPitchSin = 0.0f;
  float shadowHeightRange = 0.0f;
  float shadowHeightScale = 0.0f;
};

}  // namespace Graphics
