// A viewport's post-processing: the settings and working state of the
// full-screen effects drawn after the viewport's entries (bloom, depth of
// field, black-and-white blend). The screen target draws them when the
// post-process is ready.
//
//   Graphics::PostProcess pp;
//   viewport.Create(&pp);                  // the next frame sizes it
//   pp.AmendDoF(&settings);                // or null for the defaults
#pragma once

#include "Engine/Basic/Color.h"
#include "Engine/Graphics/Node.h"
#include "Engine/Graphics/RenderTarget.h"
#include "Engine/Math/Vector.h"

namespace World {
class GlobalFXEntity;
}

namespace Graphics {

class Renderable;
class Viewport;

struct HDRSettings {
  bool Enable;
  float Threshold, BloomScale, BloomSize, BloomBrightness, StarScale, BlurScale;
  void SetDefaults() { *this = HDRSettings{false, 0.001f, 1.0f, 3.0f, 2.0f, 0.0f, 0.0f}; }
};

struct DoFEffectSettings {
  bool enabled;
  float blurAmt, nearPlaneStart, nearPlaneEnd, farPlaneStart, farPlaneEnd;
  void SetDefaults() { *this = DoFEffectSettings{false, 1.0f, 0.0f, 0.0f, 1.0f, 1.0f}; }
  // From focus points and falloffs: sharp between the near and far points,
  // blurring over the falloff before the near one and after the far one.
  static DoFEffectSettings FromFocus(bool enabled, float blur, float nearPoint, float nearFalloff, float farPoint,
                                     float farFalloff) {
    return DoFEffectSettings{enabled, blur, nearPoint - nearFalloff, nearPoint, farPoint, farPoint + farFalloff};
  }
};

struct BlackAndWhiteBlendSettings {
  bool Enabled;
  Math::Vector4 BlendParams;
  void SetDefaults() { *this = BlackAndWhiteBlendSettings{false, Math::Vector4(0.299f, 0.114f, 0.587f, 0.0f)}; }
};

struct PostProcessRenderableData {
  Renderable* renderable = nullptr;
};

class PostProcess : public Node {
 public:
  static constexpr int kWorkTextures = 8;

  PostProcess();

  static void StaticRenderInit(int maxWidth, int maxHeight);
  // The scene's global effects entity; a post-process is ready only once
  // one exists.
  static void EntityRenderInit(World::GlobalFXEntity* entity);

  void AddViewport(Viewport* vp) { viewport = vp; }
  bool CheckResize(int w, int h) const { return w != viewportWidth || h != viewportHeight; }
  // Sizes the post-process for a viewport of w x h (0 x 0 releases it).
  void CreateTextures(int w, int h, PostProcess* previous = nullptr);
  bool IsReady() const;

  void SetHDR(const HDRSettings& s) { hdrSettings = s; }
  void SetDoF(const DoFEffectSettings& s) { dofSettings = s; }
  void SetBW(const BlackAndWhiteBlendSettings& s) { bwSettings = s; }
  // Null stands for the defaults.
  void AmendDoF(const DoFEffectSettings* s);
  void AmendBW(const BlackAndWhiteBlendSettings* s);
  void SetBackgroundColor(const Basic::ColorF& c) { backgroundColor = Basic::ColorF{c.r, c.g, c.b, 0.0f}; }

  Viewport* viewport = nullptr;
  bool enabled = false;
  TextureRenderTargetWii workTextures[kWorkTextures];
  HDRSettings hdrSettings;
  DoFEffectSettings dofSettings;
  BlackAndWhiteBlendSettings bwSettings;
  Renderable* DofHDRMoBlurRenderable = nullptr;
  PostProcessRenderableData postRenderable;
  Renderable* screenWarpRenderable = nullptr;
  s32 viewportWidth = 0, viewportHeight = 0;
  Basic::ColorF backgroundColor{0, 0, 0, 0};

  static World::GlobalFXEntity* s_globFXEnt;
  static s32 s_maxWidth, s_maxHeight;
};

}  // namespace Graphics
