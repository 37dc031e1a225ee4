// Engine-drawn text over the font movie: the renderer the coordinator makes
// when it instantiates the font movie, its text parameters, single texts
// drawn at once, and the set of boxes fitted (scale-down), centred, capped
// at 16 and kept until replaced. What is drawn is read from the kit's log.
#include "Engine/Scaleform/CustomTextRenderer.h"

#include "Engine/Scaleform/Coordinator.h"
#include "Platform/GFx/GFxHost.h"
#include "tests/Support/RenderTestSupport.h"
#include "tools/FlashMovieWriter.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

namespace {

using Platform::GFx::KitCallId;
using Scaleform::Coordinator;
using Scaleform::CustomTextRenderer;
using Scaleform::CustomTextRendererFontParams;
using namespace Scaleform;  // the alignments

// One text as the kit's log shows it drawn.
struct Drawn {
  std::string text;
  char font[64] = {};
  float size = 0;
  unsigned colour = 0;
  float left = 0, top = 0, right = 0, bottom = 0;
  int hAlign = -1, vAlign = -1;
  bool inDisplay = false;
};

class CustomTextTest : public ::testing::Test {
 protected:
  void SetUp() override {
    TestSupport::StartDisplay();
    Platform::GFx::ClearKitCalls();
  }
  void TearDown() override {
    Coordinator::Destroy();
    TestSupport::StopDisplay();
  }
  static Coordinator* Coord() { return Coordinator::GetCoord(); }
  // The font movie registered and instantiated.
  CustomTextRenderer* LoadFontMovie() {
    Tools::MovieBlobRecipe r("fonts.gfx");
    r.isFont = true;
    Tools::FlashMovieRecipe movie;
    movie.width = 608, movie.height = 456, movie.frameCount = 1;
    movie.fonts.push_back({"Body Sans"});
    r.movie = Tools::WriteFlashMovie(movie);
    blob = Tools::WriteMovieBlob(r);
    EXPECT_TRUE(Coord()->LoadMovie(nullptr, blob.data(), static_cast<int>(blob.size())));
    Coord()->LoadTextures();
    Platform::GFx::ClearKitCalls();
    return Coord()->customTextRenderer;
  }
  static std::vector<Drawn> DrawnTexts() {
    std::vector<Drawn> out;
    bool inDisplay = false;
    for (const Platform::GFx::KitCall& c : Platform::GFx::KitCalls()) {
      if (c.id == KitCallId::BeginDisplay) inDisplay = true;
      if (c.id == KitCallId::EndDisplay) inDisplay = false;
      if (c.id != KitCallId::DrawText) continue;
      Drawn d;
      d.text = c.name;
      d.inDisplay = inDisplay && c.ok;
      EXPECT_EQ(std::sscanf(c.text.c_str(), "font %63s size %g colour %X rect %g %g %g %g align %d %d", d.font, &d.size,
                            &d.colour, &d.left, &d.top, &d.right, &d.bottom, &d.hAlign, &d.vAlign),
                9)
          << c.text;
      out.push_back(d);
    }
    Platform::GFx::ClearKitCalls();
    return out;
  }

  std::vector<u8> blob;
};

TEST_F(CustomTextTest, TheCoordinatorMakesTheRendererWithTheFontMovieAndForwardsToIt) {
  CustomTextRendererFontParams font;
  // Before the font movie: the forwarders do nothing.
  Coord()->SetCustomText("early", 0, 0, 1, 1, font, CustomText_HAlign_Left, CustomText_VAlign_Top, 0, 0);
  Coord()->DrawText("early", 0, 0, 1, 1, font, CustomText_HAlign_Left, CustomText_VAlign_Top, 0, 0);
  Coord()->ClearCustomText();
  Coord()->DisplayCustomText();
  EXPECT_TRUE(DrawnTexts().empty());

  CustomTextRenderer* r = LoadFontMovie();
  ASSERT_NE(r, nullptr);
  EXPECT_EQ(r->viewPortWidth, 640.0f);
  EXPECT_EQ(r->viewPortHeight, 456.0f);
  EXPECT_EQ(r->vp->Width, 640);
  EXPECT_EQ(r->vp->Height, 456);
  EXPECT_EQ(r->vp->Left, 0);
  EXPECT_EQ(r->textCount, 0u);
  EXPECT_FALSE(r->textChanged);
  const GFxDrawTextManager::TextParams& defaults = r->drawTextMgr->GetDefaultTextParams();
  EXPECT_STREQ(defaults.FontName, "$font_bodyText");
  EXPECT_EQ(defaults.FontSize, 28.0f);
  EXPECT_EQ(defaults.TextColor.Raw, 0xFFFFFFFFu);
  EXPECT_EQ(defaults.HAlignment, GFxDrawText::Align_Center);

  Coord()->SetCustomText("Skip", 0.25f, 0.5f, 0.75f, 0.75f, font, CustomText_HAlign_Left, CustomText_VAlign_Top, 0, 0);
  Coord()->DisplayCustomText();
  std::vector<Drawn> d = DrawnTexts();
  ASSERT_EQ(d.size(), 1u);
  EXPECT_EQ(d[0].text, "Skip");
  Coord()->DrawText("Now", 0, 0, 0.5f, 0.5f, font, CustomText_HAlign_Left, CustomText_VAlign_Top, 0, 0);
  ASSERT_EQ(DrawnTexts().size(), 1u);
  Coord()->ClearCustomText();
  Coord()->DisplayCustomText();
  EXPECT_TRUE(DrawnTexts().empty());
}

TEST_F(CustomTextTest, TextParametersComeFromTheFontAndTheAlignments) {
  CustomTextRenderer* r = LoadFontMovie();
  ASSERT_NE(r, nullptr);
  struct Case {
    int h, v;
    GFxDrawText::Alignment wantH;
    GFxDrawText::VAlignment wantV;
  };
  const Case cases[] = {
      {CustomText_HAlign_Left, CustomText_VAlign_Top, GFxDrawText::Align_Left, GFxDrawText::VAlign_Top},
      {CustomText_HAlign_Right, CustomText_VAlign_Bottom, GFxDrawText::Align_Right, GFxDrawText::VAlign_Bottom},
      {CustomText_HAlign_Center, CustomText_VAlign_Center, GFxDrawText::Align_Center, GFxDrawText::VAlign_Center},
      {CustomText_HAlign_Justify, CustomText_VAlign_Top, GFxDrawText::Align_Justify, GFxDrawText::VAlign_Top},
      {9, 9, GFxDrawText::Align_Center, GFxDrawText::VAlign_Center},  // anything else: centred
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.h);
    CustomTextRendererFontParams font;
    GFxDrawTextManager::TextParams p;
    r->PrepareTextParams(p, font, static_cast<CustomTextHAlignment>(c.h), static_cast<CustomTextVAlignment>(c.v),
                         nullptr);
    EXPECT_EQ(p.HAlignment, c.wantH);
    EXPECT_EQ(p.VAlignment, c.wantV);
    EXPECT_STREQ(p.FontName, "$font_bodyText");
    EXPECT_EQ(p.FontSize, 28.0f);
    EXPECT_EQ(p.TextColor.Raw, 0xFFFFFFFFu);
  }
  CustomTextRendererFontParams font;
  font.fontName = "$font_displayText";
  font.fontSize = 40.0f;
  font.fontColorRed = 0x10, font.fontColorGreen = 0x20, font.fontColorBlue = 0x30, font.fontColorAlpha = 0x80;
  GFxDrawTextManager::TextParams p;
  float size = 12.0f;
  r->PrepareTextParams(p, font, CustomText_HAlign_Left, CustomText_VAlign_Top, &size);
  EXPECT_STREQ(p.FontName, "$font_displayText");
  EXPECT_EQ(p.FontSize, 12.0f) << "the override";
  EXPECT_EQ(p.TextColor.Raw, GColor(0x10, 0x20, 0x30, 0x80).Raw);
  r->PrepareTextParams(p, font, CustomText_HAlign_Left, CustomText_VAlign_Top, nullptr);
  EXPECT_EQ(p.FontSize, 40.0f);
}

// DrawText draws one text at once inside the manager's display, in pixels
// of the screen plus the offsets, and leaves the boxes alone.
TEST_F(CustomTextTest, DrawTextDrawsAtOnceAndLeavesTheBoxesAlone) {
  CustomTextRenderer* r = LoadFontMovie();
  ASSERT_NE(r, nullptr);
  CustomTextRendererFontParams font;
  r->SetText("pending", 0, 0, 1, 1, font, CustomText_HAlign_Left, CustomText_VAlign_Top, 0, 0);
  font.fontSize = 20.0f;
  r->DrawText("Now", 0.25f, 0.5f, 0.75f, 1.0f, font, CustomText_HAlign_Right, CustomText_VAlign_Bottom, 3.0f, -2.0f);
  const std::vector<Drawn> d = DrawnTexts();
  ASSERT_EQ(d.size(), 1u);
  EXPECT_EQ(d[0].text, "Now");
  EXPECT_TRUE(d[0].inDisplay);
  EXPECT_EQ(d[0].left, 163.0f);
  EXPECT_EQ(d[0].top, 226.0f);
  EXPECT_EQ(d[0].right, 483.0f);
  EXPECT_EQ(d[0].bottom, 454.0f);
  EXPECT_EQ(d[0].size, 20.0f);
  EXPECT_EQ(d[0].hAlign, GFxDrawText::Align_Right);
  EXPECT_EQ(d[0].vAlign, GFxDrawText::VAlign_Bottom);
  EXPECT_EQ(r->nextFrameTextCount, 1u);
  EXPECT_EQ(r->textCount, 0u);
  EXPECT_TRUE(r->textChanged);
}

// A box too low for its text shrinks the font in steps of 2 from its size
// while the text is too high and the size is not below the minimum (so it
// may end up to 2 below it); without scale-down it keeps its size.
TEST_F(CustomTextTest, ABoxTooLowShrinksItsFontInStepsUntilItFits) {
  CustomTextRenderer* r = LoadFontMovie();
  ASSERT_NE(r, nullptr);
  struct Case {
    const char* name;
    float size, minSize;
    bool scaleDown;
    float boxLines;  // the box's height in pixels
    float drawnSize;
  };
  // One line of text is as high as the font size.
  const Case cases[] = {
      {"fits as it is", 28, 7, true, 30, 28},
      {"shrinks until it fits", 28, 7, true, 18.5f, 18},
      {"fits just after shrinking", 28, 7, true, 20.1f, 20},
      {"stops once below the minimum", 28, 7, true, 2, 6},
      {"a minimum reached exactly is passed by one step", 29, 7, true, 2, 5},
      {"without scale-down it stays", 28, 7, false, 2, 28},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    CustomTextRendererFontParams font;
    font.fontSize = c.size;
    font.autoScaleDownMinSize = c.minSize;
    font.allowAutoScaleDown = c.scaleDown;
    const float top = 0.5f, bottom = top + c.boxLines / 456.0f;
    r->ClearText();
    r->SetText("Skip this video", 0.1f, top, 0.9f, bottom, font, CustomText_HAlign_Center, CustomText_VAlign_Top, 0,
               0);
    r->RenderText();
    const std::vector<Drawn> d = DrawnTexts();
    ASSERT_EQ(d.size(), 1u);
    EXPECT_EQ(d[0].size, c.drawnSize);
    EXPECT_EQ(r->customTextRenderInfo[0].fontParams.fontSize, c.drawnSize);
    EXPECT_FLOAT_EQ(d[0].top, 456.0f * top) << "top-aligned boxes stay";
  }

  // The text is measured wrapped at the box's width: "ab cd" takes two lines
  // in 64 pixels at 28 and 26 (half the size a character), one at 24. A
  // centred box is then moved by half of what is left at the size it ends at.
  CustomTextRendererFontParams font;
  font.allowAutoScaleDown = true;
  r->ClearText();
  r->SetText("ab cd", 0.4f, 0.5f, 0.5f, 0.5f + 40.0f / 456.0f, font, CustomText_HAlign_Left, CustomText_VAlign_Top,
             0, 0);
  r->SetText("ab cd", 0.4f, 0.5f, 0.5f, 0.5f + 40.0f / 456.0f, font, CustomText_HAlign_Left,
             CustomText_VAlign_Center, 0, 0);
  r->RenderText();
  const std::vector<Drawn> d = DrawnTexts();
  ASSERT_EQ(d.size(), 2u);
  EXPECT_EQ(d[0].size, 24.0f);
  EXPECT_EQ(d[1].size, 24.0f);
  EXPECT_NEAR(d[1].top, 456.0f * 0.5f + 0.5f * (40.0f - 24.0f), 1e-3f);
}

TEST_F(CustomTextTest, ACentredBoxMovesDownByHalfTheSpareHeightAndDrawsTopAligned) {
  CustomTextRenderer* r = LoadFontMovie();
  ASSERT_NE(r, nullptr);
  CustomTextRendererFontParams font;  // 28: one line is 28 pixels high
  r->SetText("Centred", 0.2f, 0.25f, 0.8f, 0.5f, font, CustomText_HAlign_Left, CustomText_VAlign_Center, 0, 10.0f);
  r->SetText("Bottom", 0.2f, 0.25f, 0.8f, 0.5f, font, CustomText_HAlign_Left, CustomText_VAlign_Bottom, 0, 0);
  r->RenderText();
  const std::vector<Drawn> d = DrawnTexts();
  ASSERT_EQ(d.size(), 2u);
  const float spare = 0.25f * 456.0f - 28.0f;
  EXPECT_NEAR(d[0].top, 456.0f * 0.25f + 0.5f * spare + 10.0f, 1e-3f);
  EXPECT_NEAR(d[0].bottom, 456.0f * 0.5f + 0.5f * spare + 10.0f, 1e-3f);
  EXPECT_EQ(d[0].vAlign, GFxDrawText::VAlign_Top);
  EXPECT_EQ(r->customTextRenderInfo[0].vAlignment, CustomText_VAlign_Top);
  EXPECT_FLOAT_EQ(d[1].top, 456.0f * 0.25f) << "other alignments are not moved";
  EXPECT_EQ(d[1].vAlign, GFxDrawText::VAlign_Bottom);
}

// The set replaces the shown boxes at the next drawing and keeps being drawn
// until changed; 17 boxes show 16; empty texts count but draw nothing.
TEST_F(CustomTextTest, TheSetIsKeptUntilReplacedAndHoldsSixteenBoxes) {
  CustomTextRenderer* r = LoadFontMovie();
  ASSERT_NE(r, nullptr);
  CustomTextRendererFontParams font;
  for (int i = 0; i < 17; ++i)
    r->SetText(("box " + std::to_string(i)).c_str(), 0, 0, 1, 1, font, CustomText_HAlign_Left, CustomText_VAlign_Top,
               0, 0);
  EXPECT_EQ(r->nextFrameTextCount, 16u);
  r->RenderText();
  std::vector<Drawn> d = DrawnTexts();
  ASSERT_EQ(d.size(), 16u);
  EXPECT_EQ(d.front().text, "box 0");
  EXPECT_EQ(d.back().text, "box 15");
  EXPECT_EQ(r->textCount, 16u);
  EXPECT_EQ(r->nextFrameTextCount, 0u);
  EXPECT_FALSE(r->textChanged);
  r->RenderText();
  EXPECT_EQ(DrawnTexts().size(), 16u) << "an unchanged set keeps being drawn";

  // A new set replaces the whole old one; an empty text counts but draws
  // nothing; a long text is cut to 511 characters.
  const std::string longText(600, 'x');
  r->SetText("", 0, 0, 1, 1, font, CustomText_HAlign_Left, CustomText_VAlign_Top, 0, 0);
  r->SetText(longText.c_str(), 0, 0, 1, 1, font, CustomText_HAlign_Left, CustomText_VAlign_Top, 0, 0);
  r->RenderText();
  d = DrawnTexts();
  ASSERT_EQ(d.size(), 1u);
  EXPECT_EQ(d[0].text, std::string(511, 'x'));
  EXPECT_EQ(r->textCount, 2u);
}

TEST_F(CustomTextTest, ClearingWithNothingShowingChangesNothing) {
  CustomTextRenderer* r = LoadFontMovie();
  ASSERT_NE(r, nullptr);
  r->ClearText();
  EXPECT_FALSE(r->textChanged);
  CustomTextRendererFontParams font;
  r->SetText("a", 0, 0, 1, 1, font, CustomText_HAlign_Left, CustomText_VAlign_Top, 0, 0);
  r->ClearText();  // the pending set emptied; nothing shows yet
  EXPECT_EQ(r->nextFrameTextCount, 0u);
  r->RenderText();
  EXPECT_TRUE(DrawnTexts().empty());

  r->SetText("b", 0, 0, 1, 1, font, CustomText_HAlign_Left, CustomText_VAlign_Top, 0, 0);
  r->RenderText();
  EXPECT_EQ(DrawnTexts().size(), 1u);
  r->ClearText();  // with a box showing: the next drawing shows none
  EXPECT_TRUE(r->textChanged);
  r->RenderText();
  EXPECT_TRUE(DrawnTexts().empty());
  EXPECT_EQ(r->textCount, 0u);
}

}  // namespace
