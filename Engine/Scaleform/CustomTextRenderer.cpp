/*
 * Holds two arrays of text boxes, a pending set that SetText fills and a shown set that RenderText
 * draws. When the change flag is up, RenderText fits each pending box once, moves the set into the
 * shown array and empties the pending count; later calls only draw. DrawText touches neither
 * array. All texts go through one draw-text manager, whose default parameters are overwritten for
 * each text drawn.
 */
#include "Engine/Scaleform/CustomTextRenderer.h"

#include "Engine/Graphics/Display.h"
#include "Engine/Graphics/Movie.h"
#include "Engine/Graphics/RenderModule.h"

#include <cstring>

namespace Scaleform {

namespace {

constexpr const char* kDefaultFont = "$font_bodyText";

// strncpy writes no terminator when the name fills the buffer, so the last byte is set by hand and
// at most 63 characters are kept.
void CopyName(char (&to)[64], const char* name) {
  std::strncpy(to, name, sizeof to - 1);
  to[sizeof to - 1] = 0;
}

}  // namespace

CustomTextRenderer::CustomTextRenderer(GFxMovieDef* fontMovie, GPtr<GFxRenderConfig> renderConfig) {
  viewPortWidth = static_cast<float>(Graphics::Display::GetScreenWidth());
  viewPortHeight = static_cast<float>(Graphics::Display::GetScreenHeight());
  const int w = Graphics::Display::GetScreenWidth(), h = Graphics::Display::GetScreenHeight();
  viewport = GViewport(w, h, 0, 0, w, h, 0);
  // Assigning the dereferenced object lets the smart pointer take over the reference from new;
  // assigning the raw pointer would add a second one and leak the manager.
  drawTextMgr = *new GFxDrawTextManager(fontMovie);
  drawTextMgr->SetRenderConfig(renderConfig);
  GFxDrawTextManager::TextParams params = drawTextMgr->GetDefaultTextParams();
  params.TextColor = GColor(255, 255, 255, 255);
  CopyName(params.FontName, kDefaultFont);
  params.FontSize = 28.0f;
  params.HAlignment = GFxDrawText::Align_Center;
  drawTextMgr->SetDefaultTextParams(params);
}

void CustomTextRenderer::SetText(const char* text, float posX, float posY, float posX2, float posY2,
                                 CustomTextRendererFontParams& fontParams, CustomTextHAlignment hAlignment,
                                 CustomTextVAlignment vAlignment, float pixelOffsetX, float pixelOffsetY) {
  if (nextFrameTextCount >= kMaxTexts) return;
  CustomTextRenderInfo& box = customTextRenderInfoNextFrame[nextFrameTextCount++];
  std::strncpy(box.renderedText, text ? text : "", kTextSize - 1);
  box.renderedText[kTextSize - 1] = 0;
  box.posX = posX, box.posY = posY, box.posX2 = posX2, box.posY2 = posY2;
  box.hAlignment = hAlignment;
  box.vAlignment = vAlignment;
  box.pixelOffsetX = pixelOffsetX, box.pixelOffsetY = pixelOffsetY;
  // The struct is copied but the fontName string is not, and it is read again at each drawing, so
  // it must live as long as the box is pending or shown.
  box.fontParams = fontParams;
  SetTextChanged();
}

void CustomTextRenderer::ClearText() {
  nextFrameTextCount = 0;
  // With no box on screen there is nothing to take down, so no change is marked.
  if (textCount > 0) SetTextChanged();
}

// While a full-screen video renders the mark is made here; otherwise through
// the render command channel, which runs it at once.
void CustomTextRenderer::SetTextChanged() {
  if (Graphics::Movie::HasFullscreen(true)) {
    textChanged = true;
    return;
  }
  Graphics::Channel::AutoMemberCommand<CustomTextRenderer>(this, &CustomTextRenderer::MarkTextChanged);
}

void CustomTextRenderer::PrepareTextParams(GFxDrawTextManager::TextParams& params,
                                           CustomTextRendererFontParams& fontParams, CustomTextHAlignment hAlignment,
                                           CustomTextVAlignment vAlignment, float* overrideFontSize) {
  // The defaults may be those of the last text drawn, but font, colour, size and both alignments
  // are all rewritten below, so none of them carries over.
  params = drawTextMgr->GetDefaultTextParams();
  CopyName(params.FontName, fontParams.fontName ? fontParams.fontName : kDefaultFont);
  params.TextColor =
      GColor(fontParams.fontColorRed, fontParams.fontColorGreen, fontParams.fontColorBlue, fontParams.fontColorAlpha);
  // Apply passes its trial size here while fitting; DrawText passes null and gets the size stored
  // with the font.
  params.FontSize = overrideFontSize ? *overrideFontSize : fontParams.fontSize;
  switch (hAlignment) {
    case CustomText_HAlign_Left:
      params.HAlignment = GFxDrawText::Align_Left;
      break;
    case CustomText_HAlign_Right:
      params.HAlignment = GFxDrawText::Align_Right;
      break;
    case CustomText_HAlign_Justify:
      params.HAlignment = GFxDrawText::Align_Justify;
      break;
    default:
      params.HAlignment = GFxDrawText::Align_Center;
  }
  switch (vAlignment) {
    case CustomText_VAlign_Top:
      params.VAlignment = GFxDrawText::VAlign_Top;
      break;
    case CustomText_VAlign_Bottom:
      params.VAlignment = GFxDrawText::VAlign_Bottom;
      break;
    default:
      params.VAlignment = GFxDrawText::VAlign_Center;
  }
}

void CustomTextRenderer::DrawText(const char* text, float posX, float posY, float posX2, float posY2,
                                  CustomTextRendererFontParams& fontParams, CustomTextHAlignment hAlignment,
                                  CustomTextVAlignment vAlignment, float pixelOffsetX, float pixelOffsetY) {
  GFxDrawTextManager::TextParams params;
  PrepareTextParams(params, fontParams, hAlignment, vAlignment, nullptr);
  // CreateText gets null for its parameters, so the style reaches the text only through these
  // defaults, which must be set first.
  drawTextMgr->SetDefaultTextParams(params);
  // On a viewport 640 wide, posX 0.1 with a pixel offset of 5 puts the left edge at 64 + 5 = 69.
  const GRectF rect(viewPortWidth * posX + pixelOffsetX, viewPortHeight * posY + pixelOffsetY,
                    viewPortWidth * posX2 + pixelOffsetX, viewPortHeight * posY2 + pixelOffsetY);
  GFxDrawText* t = drawTextMgr->CreateText(text, rect, nullptr);
  drawTextMgr->BeginDisplay(*vp);
  t->Display();
  drawTextMgr->EndDisplay();
  t->Release();
}

void CustomTextRenderer::Apply(unsigned i) {
  CustomTextRenderInfo box = customTextRenderInfoNextFrame[i];
  const float wantedWidth = (box.posX2 - box.posX) * viewPortWidth;
  const float wantedHeight = (box.posY2 - box.posY) * viewPortHeight;
  float size = box.fontParams.fontSize;
  GFxDrawTextManager::TextParams params;
  // Lays the text out at the box's width and gives its height. It captures size by reference, so
  // each call measures the latest trial size.
  auto measure = [&] {
    PrepareTextParams(params, box.fontParams, box.hAlignment, box.vAlignment, &size);
    return drawTextMgr->GetTextExtent(box.renderedText, wantedWidth, &params).Height;
  };
  float height = measure();
  if (height > wantedHeight && box.fontParams.allowAutoScaleDown) {
    // The size is tested before each step, so the last step can end below the minimum: from 28
    // with a minimum of 7 a text that never fits goes 26, 24 and so on to 8, then 6, and stops
    // there.
    while (height > wantedHeight && !(size < box.fontParams.autoScaleDownMinSize)) {
      size -= kScaleDownStep;
      height = measure();
    }
  }
  if (box.vAlignment == CustomText_VAlign_Center) {
    // The free height is halved and turned back into a screen fraction: a 48 pixel box with 28
    // pixels of text on a 480 high viewport moves down by 10 / 480. Text taller than the box gives
    // a negative offset and sticks out equally above and below.
    const float offset = 0.5f * (wantedHeight - height) / viewPortHeight;
    box.posY += offset;
    box.posY2 += offset;
    // The shift has already centred the text, so it is drawn from the top; centring it again would
    // move it twice.
    box.vAlignment = CustomText_VAlign_Top;
  }
  box.fontParams.fontSize = size;
  customTextRenderInfo[i] = box;
}

void CustomTextRenderer::RenderText() {
  if (textChanged) {
    for (unsigned i = 0; i < nextFrameTextCount; ++i) Apply(i);
    textChanged = false;
    textCount = nextFrameTextCount;
    // The next SetText starts again at box 0, so a later set replaces the shown one instead of
    // adding to it.
    nextFrameTextCount = 0;
  }
  for (unsigned i = 0; i < textCount; ++i) {
    CustomTextRenderInfo& box = customTextRenderInfo[i];
    if (!box.renderedText[0]) continue;
    DrawText(box.renderedText, box.posX, box.posY, box.posX2, box.posY2, box.fontParams, box.hAlignment,
             box.vAlignment, box.pixelOffsetX, box.pixelOffsetY);
  }
}

}  // namespace Scaleform
