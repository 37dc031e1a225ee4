// The engine's bitmap fonts and its text drawing. A font joins a glyph atlas
// texture and a glyph blob (per character code a glyph index; per glyph its
// box, spacing and atlas coordinates). UI::RenderText draws one run of UTF-8
// text on one line with one font, colour and scale: every visible character
// becomes a textured quad, and all quads of the call go to the renderer as
// one immediate geometry living for the current frame only.
//
//   UI::RenderTextArgs args{};
//   args.font = font;                          // a UI::TextureFont entity
//   args.boundRect = {-0.5f, 0.25f, 0, 0};     // pen start: left edge, top of the line
//   args.xScale = args.yScale = 0.01f;         // normalised units per font unit
//   args.color = {1, 1, 1, 1};
//   UI::RenderText(scene, args, "Hello", Graphics::Viewport::VISIBILITY_MASK_UI);
//
// Text lies in a normalised screen space: x from -1 (left) to 1 (right), y
// from -1 (bottom) to 1 (top); the geometry's transform scales x by 640 and
// y by 360 into the UI view. There is no kerning, no line breaking and no
// justification here: callers lay text out and call once per run.
//
// Glyph blobs are checked when they load: a glyph map or glyph records that
// do not fit the blob refuse it with a report. UTF-8 is decoded without
// reading past the end of the run: a character cut by the end ends the line.
#pragma once

#include "Engine/Basic/Color.h"
#include "Engine/Entities/Blobs/BlobEntity.h"
#include "Engine/Graphics/RenderState.h"
#include "Engine/Graphics/Viewport.h"
#include "Engine/Schema/Schema.h"
#include "Engine/System/Module.h"
#include "Engine/Util/RTTID.h"
#include "Platform/BigEndian.h"

namespace Graphics {
class Scene;
}

namespace World {
class ImmediatePrototypeEntity;
class TextureResourceEntity;
}  // namespace World

namespace UI {

class FontAssetBlobEntity;
class TextureFont;

// One glyph, in font units.
struct Glyph {
  BE<s16> offset;   // space before the box
  BE<s16> width;    // width of the box; 0 or less draws nothing
  BE<s16> advance;  // space after the box
  BE<s16> height;   // height of the box
  BE<s16> base;     // bottom of the box above the bottom of the line
  BE<s16> pad;
};
static_assert(sizeof(Glyph) == 12);

// Atlas coordinates of a glyph box's left, bottom, right and top edges.
struct GlyphUV {
  BE<float> u0, v0, u1, v1;
};
static_assert(sizeof(GlyphUV) == 16);

// The glyph blob: 16 bytes, the glyph map (glyphMapCount u16 glyph indices,
// 0xFFFF for none), and at glyphArrayOffset glyphCount glyphs followed by
// their glyphCount atlas coordinates.
struct FontAssetAssetHeader {
  BE<u16> glyphMapCount;
  BE<u16> glyphCount;
  BE<u32> glyphArrayOffset;
  BE<u16> fontHeight;  // line height
  BE<u16> maxGlyphAscent;
  BE<u16> pad[2];

  const BE<u16>* GlyphMap() const { return reinterpret_cast<const BE<u16>*>(this + 1); }
  const Glyph* Glyphs() const { return reinterpret_cast<const Glyph*>(Bytes() + glyphArrayOffset); }
  const GlyphUV* GlyphUVs() const { return reinterpret_cast<const GlyphUV*>(Glyphs() + glyphCount); }
  // Whether the glyph records and coordinates lie inside a blob of size
  // bytes (the coordinates on a word boundary); why receives the fault.
  bool CheckGlyphs(u32 size, const char** why) const;

  // The type's create routine: the blob's entity.
  static FontAssetBlobEntity* Create(World::EntityHandleBase* handle, FontAssetAssetHeader* asset);

 private:
  const u8* Bytes() const { return reinterpret_cast<const u8*>(this); }
};
static_assert(sizeof(FontAssetAssetHeader) == 16);

extern const Schema::Record kFontAssetAssetHeaderRecord;

// The glyph blob's entity, pointing into the blob.
class FontAssetBlobEntity : public World::BlobEntity {
 public:
  static constexpr unsigned kRTTID = Util::RTTID_FontAssetBlob;

  explicit FontAssetBlobEntity(World::EntityHandleBase* handle);
  void ResetMembers(const FontAssetAssetHeader* asset);

  // The character has a glyph that draws (a width above 0).
  bool IsVisible(unsigned index) const;
  // Characters of the UTF-8 text [first, last) for which IsVisible holds; a
  // character cut by last ends the count.
  int CountVisible(const char* first, const char* last) const;

  // Destroyed and freed.
  void Deactivate() override;
  // Every member re-read from the new blob.
  bool ReplaceAsset(const void* oldAsset, void* newAsset) override;
  bool Hook() override { return true; }

  const Glyph* glyph = nullptr;
  const GlyphUV* glyphUV = nullptr;
  u32 glyphSize = 0;
  const BE<u16>* glyphMap = nullptr;
  int glyphMapSize = 0;
  float fontHeight = 0.0f;
  float maxAscent = 0.0f;
};

struct Rect {
  float x, y, w, h;
};

// What the text layout keeps per text box and draws behind it.
struct TextState;
struct TextBackground;

class Font : public World::Entity {
 public:
  static constexpr unsigned kRTTID = Util::RTTID_Font;

  // One run of text on one line: [first, last) from the pen start (x, y:
  // left edge and top of the line), scaled by normalised units per font
  // unit; the top of every glyph box leans right by slant x xScale.
  struct Line {
    const char* first;
    const char* last;
    float x, y;
    float xScale, yScale;
    float xSpace;  // carried, not applied
    float slant;
  };
  // What one draw call receives; charTotal is the number of quads the lines
  // make (their visible characters).
  struct Batch {
    Rect clipRect;  // carried, not applied
    Basic::ColorF color;
    u8 brightness;  // carried, not applied
    u8 pad[3];
    float z;
    int charTotal;
    Line* lines;
    int linesSize;
  };

  explicit Font(World::EntityHandleBase* handle);

  virtual bool CanDraw() = 0;
  virtual void Draw(Graphics::Scene* scene, const Batch& batch, Graphics::Viewport::VisibilityMask viewportMask) = 0;

  // The character at text (UTF-8), text moved past it. Continuation bytes are
  // not checked: the first byte alone says how many bytes are read.
  static unsigned GetCharAndAdvance(const char*& text);
  // The same, reading nothing at or past last: a character whose bytes run
  // past last leaves text as it was and answers false.
  static bool GetCharAndAdvance(const char*& text, const char* last, unsigned* code);

  // The glyph blob's line height; its glyph index for a character (0xFFFF
  // for none, also for a map entry past the glyphs); a glyph by an index
  // below the glyph count. Null blob: 0, none, and not to be asked.
  float GetGlyphHeight() const;
  unsigned GetGlyphIndex(unsigned code) const;
  const Glyph& GetGlyph(unsigned index) const;
  FontAssetBlobEntity* GetBlob() const;

  // Four vertices (x, y, u, v) per drawn glyph of the batch's lines, in
  // order; answers how many drawn glyphs lie at least partly inside the
  // normalised range.
  static unsigned BuildTextureFontVertices(Math::Vector4* verts, const Batch* batch, float glyphHeight,
                                           const Glyph* glyphs, const GlyphUV* glyphUVs,
                                           const BE<u16>* glyphMap, unsigned glyphCount, int glyphMapSize);

  World::EntityHandleBase* assetHandle = nullptr;    // the glyph blob
  World::EntityHandleBase* textureHandle = nullptr;  // the atlas texture
  float padTop = 0.0f, padBottom = 0.0f, yAdvance = 0.0f;
};

class TextureFont : public Font {
 public:
  explicit TextureFont(World::EntityHandleBase* handle) : Font(handle) {}
  ~TextureFont() override;

  // The font module holds (or now finds) its prototype.
  bool CanDraw() override;
  void Draw(Graphics::Scene* scene, const Batch& batch, Graphics::Viewport::VisibilityMask viewportMask) override;
  // Lets the atlas and the glyph blob go and frees the font.
  void Deactivate() override;
};

enum WrapMode { WRAP_NONE = 0, WRAP_CHAR = 1, WRAP_WORD = 2, MAX_WRAP = 3 };
enum XJustifyMode { XJUSTIFY_LEFT = 0, XJUSTIFY_CENTER = 1, XJUSTIFY_RIGHT = 2, MAX_XJUSTIFY = 3 };
enum YJustifyMode { YJUSTIFY_TOP = 0, YJUSTIFY_CENTER = 1, YJUSTIFY_BOTTOM = 2, MAX_YJUSTIFY = 3 };

// What callers of RenderText fill; the layout fields are the caller's and not
// read here.
struct RenderTextArgs {
  WrapMode wrap;
  XJustifyMode xjustify;
  YJustifyMode yjustify;
  Font* font;
  TextState* state;
  TextBackground* background;
  Rect boundRect;  // x, y: the pen start
  Rect clipRect;
  float xScale, yScale;
  float xSpace, ySpace;
  float slant;
  Basic::ColorF color;
  u8 brightness;
  u8 pad[3];
  float z;
};

// Draws the zero-terminated text as one line; nothing when it has no visible
// character or the frame's memory is out.
void RenderText(Graphics::Scene* scene, const RenderTextArgs& args, const char* text,
                Graphics::Viewport::VisibilityMask viewportMask);

// Colour components 0 to 1 as r, g, b, a bytes from the most significant
// down (each times 255, truncated).
u32 PackColor(const Basic::ColorF& color);

// Owns the immediate prototype all font quads are drawn through.
class FontModule : public System::Module {
 public:
  FontModule();
  void Shutdown(int phase) override;

  u16 paramColorMul = 0, paramSampDiffuse = 0;
  Graphics::RenderMode renderMode;
  World::EntityHandleBase* immediatePrototypeHandle = nullptr;
  bool prototypeActivated = false;  // this module holds one activation of it

  // The prototype's asset uid (the game sets it at start).
  static u64 prototypeID;
};

extern FontModule* fontModule;

}  // namespace UI

namespace World {

// The font asset: the glyph blob's and the atlas texture's uids.
struct FontAsset {
  BE<u64> assetWidget;
  BE<u64> assetTexture;

  // The type's create routine: the font, its glyph blob and atlas activated.
  static UI::TextureFont* Create(EntityHandleBase* handle, FontAsset* fontAsset);
};
static_assert(sizeof(FontAsset) == 16);

extern const Schema::Record kFontAssetRecord;

}  // namespace World
