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
//
// The stand-in has no font rasteriser of its own: the host hands the
// manager the glyphs to draw with (a GFxGlyphSource, say over a bitmap
// font of its own), and from then on every text displayed between
// BeginDisplay and EndDisplay is also drawn into the frame by the console
// renderer, on the measuring rule's grid: each character's glyph, scaled
// from the source's line height to the font size, centred in its cell of
// half the font size, its lines placed in the rectangle by the alignments.
//
//   mgr->SetGlyphSource(glyphs);   // one more reference to it
#pragma once

#include "Platform/GFx/GFxPlayer.h"

struct GXTexObj;
class GFxDrawTextManager;

// Glyphs to draw texts with: per character the glyph's box in font units
// and its place in an atlas texture.
class GFxGlyphSource : public GRefCountBase {
 public:
  struct Glyph {
    // Space before the box, its width, the space after it, its height and
    // the height of its bottom above the bottom of the line.
    float Offset = 0, Width = 0, Advance = 0, Height = 0, Base = 0;
    // The box's left, bottom, right and top edges in the atlas.
    float U0 = 0, V0 = 0, U1 = 0, V1 = 0;
  };
  // The height of a line in font units (0: nothing is drawn).
  virtual float GetLineHeight() const = 0;
  // False when the character has no glyph; a glyph of no width has no ink.
  virtual bool GetGlyph(unsigned code, Glyph* glyph) const = 0;
  // The atlas (null: nothing is drawn): white, its alpha the ink.
  virtual const GXTexObj* GetAtlas() const = 0;
};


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
  // Logged as drawn, inside the manager's BeginDisplay and EndDisplay, and
  // drawn with the manager's glyphs when it has them.
  void Display();
  static constexpr int kMaxQuads = 512;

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
  // The glyphs texts are drawn with (null: texts are only logged).
  void SetGlyphSource(GFxGlyphSource* glyphs);
  GFxGlyphSource* GetGlyphSource() const { return pGlyphs; }
  // The quads a text is drawn as in its rectangle with those glyphs, at
  // most max of them; answers how many.
  int LayOutGlyphs(const char* utf8, const GRectF& rect, const TextParams& params, GTexturedQuad* quads,
                   int max) const;

 private:
  GFxMovieDef* pFontsFrom;
  GFxGlyphSource* pGlyphs = nullptr;
  TextParams DefaultParams;
  bool InDisplay = false;
};

// The quads a text is drawn as in its rectangle with those glyphs (see
// GFxDrawTextManager::LayOutGlyphs), for movies' text fields as well.
int GFxLayOutGlyphs(const GFxGlyphSource* glyphs, const char* utf8, const GRectF& rect,
                    const GFxDrawText::Params& params, GTexturedQuad* quads, int max);

// The fixed measuring rule of GFxDrawTextManager::GetTextExtent, for text
// fields as well.
GSizeF GFxMeasureText(const char* utf8, float fontSize, float width);
