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

#include "Engine/Basic/Color.h"
#include "Engine/Graphics/Node.h"
#include "Engine/Graphics/Texture.h"

namespace Graphics {

class Viewport;
class PostProcess;

// Sends the viewport's projection to the pipe (orthographic unless the
// viewport's projection is a perspective one).
void LoadProjection(const Viewport& viewport);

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
  static constexpr int kHDRTextures = 5;
  static constexpr int wiiHdrSizes[kHDRTextures] = {2, 2, 4, 8, 16};

  // Sizes the shared buffer for the bloom and shadow textures, takes it and
  // lays the bloom textures over it.
  void Create(int w, int h) override;
  void Destroy() override;
  void StartScreenRenderTarget(bool clear) override;
  void Finish() override;
  // The bloom, when the post-process is enabled; answers whether the
  // post-process is ready.
  virtual bool RenderPostEffects(PostProcess* postProcess);
  void ApplyWiiHDR(PostProcess* postProcess);
  void HDRSize();
  static void ShadowSize();
  // Copy filter with (on) or without (off) the render mode's antialiasing
  // and vertical filter; sent only when it changes.
  static void WiiCopyFilter(bool on);

  Texture HDRtexture[kHDRTextures];
  u8* HDRtexData[kHDRTextures] = {};
  u32 HDRtexDataSize[kHDRTextures] = {};
  Texture HDRtexture_BlurWork[2];
  GXTexObj* HDRtexObj[kHDRTextures + 2] = {};

  // One buffer for the bloom textures, the projected-shadow textures and
  // any texture target that asks for it.
  static u8* SharedBuffer;
  static u32 SharedBufferSize;

  // Shows the frame the last Finish copied out, paced by the frame-rate
  // lock; nothing when no frame is pending. Called once per frame before
  // drawing.
  static void DelayedFlip();

  // A frame was copied out and waits for its flip.
  static bool delayedFlipPending;
  // Tests: no pending flip, pacing starts afresh at the next flip.
  static void ResetFlipState();
};

// Texture-copy formats by the low byte of a target's format.
enum : u32 {
  TEXTARGET_RGB5A3 = 3,
  TEXTARGET_RGB565 = 4,
  TEXTARGET_I8 = 5,
  TEXTARGET_IA8 = 6,
  // Flags: all 4 quarters get textures; data in the shared buffer; a
  // full-size copy with alpha into a texture the caller supplies.
  TEXTARGET_ALL_QUARTERS = 0x200,
  TEXTARGET_SHARED = 0x400,
  TEXTARGET_CALLER_TEXTURE = 0x1000,
};

class TextureRenderTargetCommon : public RenderTarget {
 public:
  TextureRenderTargetCommon() : RenderTarget(T_TextureRenderTarget) {}
  virtual void Create(int w, int h, u32 fmt, u32 numTextures);
  virtual void Create(int w, int h, Texture* t);
  virtual void CreateImmediate(int w, int h, u32 fmt) = 0;
  virtual void Destroy() { DestroyTexture(); }
  virtual void Resize(int, int) {}
  virtual void CreateTexture(u32 fmt) = 0;
  virtual void DestroyTexture() = 0;
  void Start() override { Resize(1, 1); }
  void RenderAttach() override { CreateTexture(format); }
  void SetTexture(Texture* t) override;

  Texture texture;
  u32 format = 0;
};

class TextureRenderTargetWii : public TextureRenderTargetCommon {
 public:
  ~TextureRenderTargetWii() override;
  void Create(int w, int h, u32 fmt, u32 count) override;
  using TextureRenderTargetCommon::Create;
  void CreateImmediate(int w, int h, u32 fmt) override;
  void CreateTexture(u32 fmt) override;
  void DestroyTexture() override;
  void Finish() override;
  void SetTexture(Texture* t) override;

  // The copy format of a target format.
  static u32 CopyFormat(u32 fmt);

  Texture texture2, texture3, texture4;
  u32 numTextures = 1;
  u32 destWidth = 0, destHeight = 0;
  u8* texData = nullptr;
  u8* texData2 = nullptr;
  u8* texData3 = nullptr;
  u8* texData4 = nullptr;
  u32 texDataSize = 0;
  GXTexObj* texObj[4] = {};
};

// n texture stages and generators, stage i offset by offsets[i] texels of a
// width x height texture.
void WiiTexgenOffsets(int width, int height, const float (*offsets)[2], int n);
// One quad with positions (x, y)-(x + w, y + h) and texture corners (0, 0)
// at its top left to (1, 1) at its bottom right.
void WiiScreenQuad(float x, float y, float w, float h);

}  // namespace Graphics
