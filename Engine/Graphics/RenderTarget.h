// Render targets: where a space is drawn. The screen target is the embedded
// frame buffer, copied to an external frame buffer when the view finishes;
// it also owns the flip, which shows that frame at the start of the next
// frame's drawing, once the pipe has drawn it and the frame-rate lock allows.
//
//   target.Create(Graphics::Display::GetScreenWidth(), Graphics::Display::GetScreenHeight());
//   target.ApplyAttach();
//   ...                                            // each frame:
//   Graphics::ScreenRenderTargetWii::DelayedFlip();   // shows the previous frame
//   view.Start(scene, &target, space); ... view.Finish();   // copies this one out
#pragma once

#include "Engine/Graphics/Node.h"
#include "Engine/Basic/Color.h"

namespace Graphics {

class Viewport;
class Texture;
class PostProcess;

class RenderTarget : public Node {
 public:
  explicit RenderTarget(NodeTypeEnum t) : Node(t) {}

  // Called for every target of a drawn space by the frame's sizing pass.
  virtual void FrameHook() {}
  virtual void Start() = 0;
  // Pixel viewport, scissor and projection of the viewport.
  virtual void SetViewport(Viewport* viewport);
  virtual void Finish() = 0;
  virtual void SetTexture(Texture*) {}

  // Reads the viewport's depth range and changes nothing.
  void TweakDepthRange(Viewport* viewport, float nearZ, float farZ);

  s32 width = 0;
  s32 height = 0;
};

class ScreenRenderTargetCommon : public RenderTarget {
 public:
  ScreenRenderTargetCommon() : RenderTarget(T_ScreenRenderTarget) {}

  virtual void Create(int w, int h);
  virtual void Destroy() {}
  virtual void StartScreenRenderTarget(bool clear) = 0;
  void Start() override { StartScreenRenderTarget(true); }

  void SetBackgroundColor(const Basic::ColorF& c) { backgroundColor = c; }
  const Basic::ColorF& GetBackgroundColor() const { return backgroundColor; }

  Basic::ColorF backgroundColor{0, 0, 0, 1};
  s32 widthUI = 0;
  s32 heightUI = 0;
};

class ScreenRenderTargetWii : public ScreenRenderTargetCommon {
 public:
  void Create(int w, int h) override;
  void StartScreenRenderTarget(bool clear) override;
  void Finish() override;

  // Shows the frame the last Finish copied out, paced by the frame-rate
  // lock; nothing when no frame is pending. Called once per frame before
  // drawing.
  static void DelayedFlip();

  // A frame was copied out and waits for its flip.
  static bool delayedFlipPending;
  // Tests: no pending flip, pacing starts afresh at the next flip.
  static void ResetFlipState();
};

}  // namespace Graphics
