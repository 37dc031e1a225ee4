// Flash kit: text drawn by the host with the fonts of a movie.
//
//   GPtr<GFxDrawTextManager> mgr = *new GFxDrawTextManager(fontMovieDef);
//   mgr->SetRenderConfig(renderConfig);
//   GFxDrawTextManager::TextParams p = mgr->GetDefaultTextParams();
//   p.FontSize = 28.0f;
//   GSizeF size = mgr->GetTextExtent("Hello", 200.0f, &p);
//   GPtr<GFxDrawText> text = *mgr->CreateText("Hello", GRectF(0, 0, 200, 40), &p);
//   mgr->BeginDisplay(viewport);
//   text->Display();
//   mgr->EndDisplay();
//
// Text is measured by a fixed rule, so that results repeat on any machine:
// every character (UTF-8 decoded) advances half the font size, a line is
// the font size high. With a width, words (split at spaces) wrap onto new
// lines when the next word would pass the width; a word wider than the width
// stands alone on its line. Newlines always break. Drawing writes the text,
// its rectangle and parameters to the kit's log.
#pragma once

#include "Platform/GFx/GFxPlayer.h"

class GFxDrawTextManager;

class GFxDrawText : public GRefCountBase {
 public:
  enum Alignment { Align_Left = 0, Align_Right = 1, Align_Center = 2, Align_Justify = 3 };
  enum VAlignment { VAlign_Top = 0, VAlign_Center = 1, VAlign_Bottom = 2 };
  // What a text is drawn with (GFxDrawTextManager::TextParams).
  struct Params {
    GColor TextColor = GColor(0, 0, 0, 255);
    GFxDrawText::Alignment HAlignment = Align_Left;
    GFxDrawText::VAlignment VAlignment = VAlign_Top;
    char FontName[64] = "Times New Roman";
    float FontSize = 12.0f;
    bool Multiline = true;
    bool WordWrap = true;
  };

  void SetText(const char* utf8);
  const char* GetText() const { return Text; }
  void SetRect(const GRectF& rect) { Rect = rect; }
  const GRectF& GetRect() const { return Rect; }
  // Logged as drawn, inside the manager's BeginDisplay and EndDisplay.
  void Display();

 private:
  friend class GFxDrawTextManager;
  GFxDrawText(GFxDrawTextManager* mgr, const char* text, const GRectF& rect, const Params& params);
  ~GFxDrawText() override;
  GFxDrawTextManager* pManager;
  char* Text = nullptr;
  GRectF Rect;
  Params TextParams;
};

class GFxDrawTextManager : public GRefCountBase, public GFxStateBag {
 public:
  using TextParams = GFxDrawText::Params;

  // Over the fonts of a movie (may be null: no fonts).
  explicit GFxDrawTextManager(GFxMovieDef* fontsFrom);
  ~GFxDrawTextManager() override;

  void SetDefaultTextParams(const TextParams& params) { DefaultParams = params; }
  const TextParams& GetDefaultTextParams() const { return DefaultParams; }
  // A text object with one reference for the caller (the default parameters
  // when params is null).
  GFxDrawText* CreateText(const char* utf8, const GRectF& rect, const TextParams* params = nullptr);
  // The size the text takes (see the rule above); width 0 wraps nothing.
  GSizeF GetTextExtent(const char* utf8, float width = 0.0f, const TextParams* params = nullptr) const;
  void BeginDisplay(const GViewport& viewport);
  void EndDisplay();
  bool IsInDisplay() const { return InDisplay; }
  // Whether the manager's movie has the font (after the font map).
  bool HasFont(const char* name) const;

 private:
  GFxMovieDef* pFontsFrom;
  TextParams DefaultParams;
  bool InDisplay = false;
};

// The fixed measuring rule of GFxDrawTextManager::GetTextExtent, for text
// fields as well.
GSizeF GFxMeasureText(const char* utf8, float fontSize, float width);
