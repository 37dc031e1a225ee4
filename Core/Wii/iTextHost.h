// The text host over the engine: fonts and textures are entity handles of
// the entity world, glyphs come from the engine font's glyph blob, text is
// drawn with UI::RenderText and texture quads with ImmediateRenderUIImage
// into the world's primary scene, and the custom text is the Flash
// coordinator's. The game registers it (with its movie calls and options
// added) at start-up.
//
//   static iTextHost host;
//   xTextSetHost(&host);
//
// Main thread only.
#pragma once

#include "Core/x/xTextHost.h"

class iTextHost : public xTextHost {
 public:
  void* FindHandle(u64 uid) override;
  bool IsActive(void* handle) override;
  void Activate(void* handle) override;
  void Deactivate(void* handle) override;
  void* Entity(void* handle) override;

  float GlyphHeight(void* font) override;
  bool GetGlyph(void* font, u32 code, xTextGlyph* glyph) override;
  bool CanDraw(void* font) override;
  bool TextureSize(void* texture, int* width, int* height) override;

  void RenderText(const xTextDraw& draw, const char* text) override;
  void RenderImage(const xTextImage& image) override;

  void SetCustomText(const char* text, float x1, float y1, float x2, float y2,
                     Scaleform::CustomTextRendererFontParams& font, Scaleform::CustomTextHAlignment h,
                     Scaleform::CustomTextVAlignment v, float shadowX, float shadowY) override;
  void ClearCustomText() override;
  void SetCustomTextFont(void* fontHandle) override;
};
