// Text the engine draws without a movie (subtitles and the "skip" message of
// full-screen videos), with the Flash kit's draw-text manager and the fonts
// of the font movie, over the full-screen UI. The renderer keeps up to 16
// text boxes that the game replaces as a set, fits each box's text by
// shrinking the font when asked, and also draws single texts at once.
//
//   Scaleform::CustomTextRendererFontParams font;        // "$font_bodyText", 28 px, white
//   font.allowAutoScaleDown = true;
//   r->ClearText();                                       // the set for the next drawing...
//   r->SetText("Skip", 0.1f, 0.8f, 0.9f, 0.9f, font, Scaleform::CustomText_HAlign_Center,
//              Scaleform::CustomText_VAlign_Center, 0, 0);
//   r->RenderText();                                      // ...replaces the shown one here
//
// Boxes are fractions of the screen (0 to 1, y from the top); pixel offsets
// are added after scaling. An unchanged set keeps being drawn without
// further calls. Main thread only.
#pragma once

#include "Platform/GFx/GFxDrawText.h"
#include "Platform/Types.h"

class GFxMovieDef;
class GFxRenderConfig;

namespace Scaleform {

enum CustomTextHAlignment {
  CustomText_HAlign_Left = 0,
  CustomText_HAlign_Right = 1,
  CustomText_HAlign_Center = 2,
  CustomText_HAlign_Justify = 3,
};
enum CustomTextVAlignment { CustomText_VAlign_Top = 0, CustomText_VAlign_Center = 1, CustomText_VAlign_Bottom = 2 };

struct CustomTextRendererFontParams {
  const char* fontName = nullptr;  // kept, not copied; null: "$font_bodyText"
  float fontSize = 28.0f;          // pixels
  u8 fontColorRed = 255, fontColorGreen = 255, fontColorBlue = 255, fontColorAlpha = 255;
  float autoScaleDownMinSize = 7.0f;
  bool allowAutoScaleDown = false;
};

class CustomTextRenderer {
 public:
  static constexpr int kMaxTexts = 16;
  static constexpr int kTextSize = 512;  // with the zero byte
  static constexpr float kScaleDownStep = 2.0f;

  struct CustomTextRenderInfo {
    char renderedText[kTextSize] = {};
    float posX = 0, posY = 0, posX2 = 0, posY2 = 0;
    CustomTextHAlignment hAlignment = CustomText_HAlign_Left;
    CustomTextVAlignment vAlignment = CustomText_VAlign_Top;
    float pixelOffsetX = 0, pixelOffsetY = 0;
    CustomTextRendererFontParams fontParams;
  };

  // Over the font movie's definition, drawing with that render configuration
  // on the whole screen.
  CustomTextRenderer(GFxMovieDef* fontMovie, GPtr<GFxRenderConfig> renderConfig);

  // Appends a box to the next set (text copied, at most 511 characters) and
  // marks the text changed; a 17th box is ignored.
  void SetText(const char* text, float posX, float posY, float posX2, float posY2,
               CustomTextRendererFontParams& fontParams, CustomTextHAlignment hAlignment,
               CustomTextVAlignment vAlignment, float pixelOffsetX, float pixelOffsetY);
  // Empties the next set; while boxes show, the next drawing shows none.
  void ClearText();
  void SetTextChanged();
  // Draws one text now; nothing is kept.
  void DrawText(const char* text, float posX, float posY, float posX2, float posY2,
                CustomTextRendererFontParams& fontParams, CustomTextHAlignment hAlignment,
                CustomTextVAlignment vAlignment, float pixelOffsetX, float pixelOffsetY);
  // A pending set replaces the shown boxes (fitted and centred); then every
  // box with text is drawn.
  void RenderText();
  // The manager's default parameters with the font's name, colour and size
  // (overrideFontSize when given) and the alignments.
  void PrepareTextParams(GFxDrawTextManager::TextParams& params, CustomTextRendererFontParams& fontParams,
                         CustomTextHAlignment hAlignment, CustomTextVAlignment vAlignment, float* overrideFontSize);

  CustomTextRenderInfo customTextRenderInfo[kMaxTexts];
  CustomTextRenderInfo customTextRenderInfoNextFrame[kMaxTexts];
  unsigned textCount = 0;
  unsigned nextFrameTextCount = 0;
  bool textChanged = false;
  GPtr<GFxDrawTextManager> drawTextMgr;
  GViewport viewport;
  GViewport* vp = &viewport;
  float viewPortWidth = 0, viewPortHeight = 0;

 private:
  void MarkTextChanged() { textChanged = true; }
  // The box fitted to its size and centred: entry i of the shown set.
  void Apply(unsigned i);
};

}  // namespace Scaleform
