// Flash kit: viewports, the renderer interface and the console renderer,
// textures and images.
//
// The stand-in renderer writes every call to the kit's log
// (Platform/GFx/GFxHost.h). It draws what a movie holds (filled rectangles;
// text fields and the host's texts as textured quads of glyphs) through the
// graphics pipe. It keeps a command buffer, as the console
// renderer would, in a heap of its own ("Renderer", heap id 3).
//
//   GPtr<GRendererWii> r = *GRendererWii::CreateRenderer();
//   r->SetDependentVideoMode(renderMode, nullptr, 0, 0);
//   GPtr<GTextureWii> t = *r->CreateTexture();
//   t->InitTextureFromTexObj(&texObj, false, nullptr);
#pragma once

#include "Platform/GFx/GMemory.h"

struct GXRenderModeObj;
struct GXTexObj;

struct GColor {
  GColor() = default;
  GColor(u8 r, u8 g, u8 b, u8 a = 255) : Raw(u32(a) << 24 | u32(r) << 16 | u32(g) << 8 | b) {}
  u8 GetRed() const { return (Raw >> 16) & 0xFF; }
  u8 GetGreen() const { return (Raw >> 8) & 0xFF; }
  u8 GetBlue() const { return Raw & 0xFF; }
  u8 GetAlpha() const { return Raw >> 24; }
  u32 Raw = 0xFF000000;  // ARGB
};

struct GRectF {
  GRectF() = default;
  GRectF(float l, float t, float r, float b) : Left(l), Top(t), Right(r), Bottom(b) {}
  float Width() const { return Right - Left; }
  float Height() const { return Bottom - Top; }
  float Left = 0, Top = 0, Right = 0, Bottom = 0;
};

struct GSizeF {
  float Width = 0, Height = 0;
};

// Where and how large a movie is drawn, in pixels of the target.
class GViewport {
 public:
  enum Flags : unsigned {
    View_IsRenderTexture = 1,
    View_AlphaComposite = 2,
  };
  GViewport() = default;
  GViewport(int bufferWidth, int bufferHeight, int left, int top, int width, int height, unsigned flags = 0)
      : BufferWidth(bufferWidth), BufferHeight(bufferHeight), Left(left), Top(top), Width(width), Height(height),
        Flags(flags) {}

  int BufferWidth = 0, BufferHeight = 0;
  int Left = 0, Top = 0;
  int Width = 0, Height = 0;
  unsigned Flags = 0;
  float Scale = 1.0f;
  float AspectRatio = 1.0f;
};

// A textured quad as drawn: its rectangle in the viewport's pixels and the
// texture's left, bottom, right and top edges on it.
struct GTexturedQuad {
  GRectF Rect;
  float U0 = 0, V0 = 0, U1 = 0, V1 = 0;
};

class GTexture : public GRefCountBase {
 public:
  virtual int GetWidth() const = 0;
  virtual int GetHeight() const = 0;
};

class GRenderer : public GRefCountBase {
 public:
  // A colour transform: per channel r, g, b, a a multiplier [i][0] and an
  // additive term [i][1] (0-255).
  struct Cxform {
    Cxform() {
      for (auto& c : M_) c[0] = 1.0f, c[1] = 0.0f;
    }
    float M_[4][2];
  };

  virtual GTexture* CreateTexture() = 0;
  // Brackets one movie's drawing.
  virtual void BeginDisplay(GColor background, const GViewport& viewport) = 0;
  virtual void EndDisplay() = 0;
  // Inside a display: quads of a texture whose alpha is the coverage, in
  // one colour (the host's text; nothing on a renderer that cannot).
  virtual void DrawTexturedQuads(const GXTexObj* /*texture*/, const GTexturedQuad* /*quads*/, int /*count*/,
                                 GColor /*colour*/) {}
  // Inside a display: rectangles filled with one colour, blended by its
  // alpha (nothing on a renderer that cannot).
  virtual void DrawFilledRects(const GRectF* /*rects*/, int /*count*/, GColor /*colour*/) {}
};

class GRendererWii;

// A console texture wrapped for movies: a colour texture object and, for
// textures kept in two parts, an alpha one.
class GTextureWii : public GTexture {
 public:
  bool InitTextureFromTexObj(GXTexObj* texObj, bool ownsObjects, GXTexObj* alphaObj);
  int GetWidth() const override { return Width; }
  int GetHeight() const override { return Height; }
  const GXTexObj* GetTexObj() const { return pTexObj; }
  const GXTexObj* GetAlphaObj() const { return pAlphaObj; }

 private:
  friend class GRendererWii;
  GTextureWii() = default;
  GXTexObj* pTexObj = nullptr;
  GXTexObj* pAlphaObj = nullptr;
  int Width = 0, Height = 0;
};

class GRenderSyncWii;

class GRendererWii : public GRenderer {
 public:
  // A renderer with one reference for the caller; null before GSystem::Init.
  static GRendererWii* CreateRenderer();
  // The video mode drawing targets; no render sync object on the stand-in.
  bool SetDependentVideoMode(const GXRenderModeObj* mode, GRenderSyncWii* sync, unsigned flags, unsigned reserved);
  const GXRenderModeObj* GetVideoMode() const { return pMode; }

  GTextureWii* CreateTexture() override;
  void BeginDisplay(GColor background, const GViewport& viewport) override;
  void EndDisplay() override;
  // Drawn with the graphics pipe over the frame, blended by the texture's
  // alpha, in the viewport of the display.
  void DrawTexturedQuads(const GXTexObj* texture, const GTexturedQuad* quads, int count, GColor colour) override;
  void DrawFilledRects(const GRectF* rects, int count, GColor colour) override;
  int GetDisplayCount() const { return DisplayCount; }

 private:
  GRendererWii() = default;
  ~GRendererWii() override;
  // Quads (each rectangle with its texture edges) over the frame, textured
  // or not; false when nothing can be drawn.
  bool DrawQuads(const GXTexObj* texture, const GTexturedQuad* quads, int count, GColor colour);
  GMemoryHeap* pHeap = nullptr;
  void* pCommandBuffer = nullptr;
  const GXRenderModeObj* pMode = nullptr;
  GViewport Viewport;
  int DisplayCount = 0;
  bool InDisplay = false;
};

// A picture decoded by the kit (not made by the stand-in's loader).
class GImage : public GRefCountBase {
 public:
  GImage(int width, int height) : Width(width), Height(height) {}
  int Width, Height;
};

// An image a movie shows: a size and the texture it is drawn with.
class GImageInfoBase : public GRefCountBase {
 public:
  virtual int GetWidth() const = 0;
  virtual int GetHeight() const = 0;
  virtual GTexture* GetTexture(GRenderer* renderer) = 0;
};

class GImageInfo : public GImageInfoBase {
 public:
  GImageInfo() = default;
  // Over a texture of that size (one more reference to it).
  GImageInfo(GTexture* texture, int width, int height);
  // Over a decoded image; the texture is made when first asked for.
  GImageInfo(GImage* image, bool releaseImage);
  ~GImageInfo() override;
  int GetWidth() const override { return Width; }
  int GetHeight() const override { return Height; }
  GTexture* GetTexture(GRenderer* renderer) override;

 private:
  GTexture* pTexture = nullptr;
  GImage* pImage = nullptr;
  int Width = 0, Height = 0;
};
