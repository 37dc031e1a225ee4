// Emission volumes for the locators' tests, and a model render side whose
// bones lie along x, ten apart, and whose skeleton knows only the first
// `joints` of them; each bone's parent is the one before it.
//
//   Vuva::FXParticleVolume v = TestSupport::LineVolume(0, 0, 5, false, true);
//   BoneRenderSide side(6, 3);
//   xModelSetRenderSide(&side);   // and the previous one back afterwards
#pragma once

#include "Core/x/xModel.h"
#include "Engine/Graphics/Skeleton.h"
#include "Game/Effects/zFXLocator.h"

namespace TestSupport {

inline Vuva::FXParticleVolume SphereVolume(float radius, bool edge = false) {
  Vuva::FXParticleVolume v{};
  v.type = Vuva::FXParticleVolume::Sphere;
  v.sphere.radius = radius;
  v.EdgeVolume = edge;
  return v;
}
inline Vuva::FXParticleVolume CircleVolume(float xr, float yr, float arc, float height, bool edge) {
  Vuva::FXParticleVolume v{};
  v.type = Vuva::FXParticleVolume::Circle;
  v.circle.xRadius = xr;
  v.circle.yRadius = yr;
  v.circle.arc_length = arc;
  v.circle.height = height;
  v.EdgeVolume = edge;
  return v;
}
inline Vuva::FXParticleVolume LineVolume(float xr, float yr, float length, bool cylindrical, bool edge) {
  Vuva::FXParticleVolume v{};
  v.type = Vuva::FXParticleVolume::Line;
  v.line.cylindrical = cylindrical;
  v.line.xRadius = xr;
  v.line.yRadius = yr;
  v.line.length = length;
  v.EdgeVolume = edge;
  return v;
}

class BoneRenderSide : public xModelRenderSide {
 public:
  BoneRenderSide(int bones, int joints) : bones_(bones) {
    for (int i = 0; i < joints; ++i) groups_[i] = {0, static_cast<s16>(i - 1)};
    skeleton_.groups = groups_;
    skeleton_.groupCount = skeleton_.totalTransformCount = joints;
  }
  const Graphics::Skeleton* GetSkeleton(const World::xJQModel&) override { return &skeleton_; }
  int GetBoneCount(const World::xJQModel&) override { return bones_; }
  bool GetLocalBoneMatrix(const World::xJQModel&, int bone, xMat4x3* out) override {
    if (bone < 0 || bone >= bones_) return false;
    xMat4x3Identity(out);
    out->pos = {10.0f * bone, 0, 0};
    return true;
  }

 private:
  int bones_;
  Graphics::Skeleton::GroupNode groups_[8]{};
  Graphics::Skeleton skeleton_;
};

}  // namespace TestSupport
