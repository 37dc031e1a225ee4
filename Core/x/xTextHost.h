// What the text boxes and the subtitles ask of the fonts, the text drawing
// and the Flash host. The engine's font module (Core/Wii/iTextHost.h) and
// the game's movie calls register one at start-up; until then no glyph has a
// bound, nothing is drawn and no movie is called.
//
//   xTextSetHost(&myHost);            // null puts back the one that has nothing
//   void* f = xTextHostGet().FindHandle(uid);
//
// Fonts and textures are opaque: a handle is what FindHandle answers, an
// entity what Entity answers for an active handle. Main thread only.
#pragma once

#include "Engine/Scaleform/CustomTextRenderer.h"
#include "Platform/Types.h"

struct xBase;
class GFxValue;

// One glyph, in font units.
struct xTextGlyph {
  s16 offset;   // space before the box
  s16 width;    // width of the box
  s16 advance;  // space after the box
  s16 height;
  s16 base;
};

// One run of text for the engine's text call: the pen start and the clip in
// normalised device coordinates, scales in normalised units per font unit.
struct xTextDraw {
  void* font;  // a font entity
  float left, top;
  float clipX, clipY, clipW, clipH;
  float xScale, yScale;
  float color[4];  // r, g, b, a, 0 to 1
  u8 brightness;
  float z;
  u32 viewportMask;
};

// A texture quad in text: corners (-0.5, -0.5), (-0.5, 0.5), (0.5, -0.5),
// (0.5, 0.5) with texture coordinates and one colour, under a transform of
// three rows and a translation (UI units).
struct xTextImage {
  void* texture;    // a texture handle
  void* prototype;  // the immediate prototype's handle
  float uv[4][2];
  u32 color;  // r, g, b, a bytes from the most significant down
  float rows[3][3];
  float translation[3];
  u32 viewportMask;
};

class xTextHost {
 public:
  virtual ~xTextHost() = default;

  // --- Entities (fonts, textures, the immediate prototype) -----------------
  // The uid a name hash maps to (xUIDMgrFindUID by default).
  virtual u64 FindUID(u32 nameHash);
  // The handle of a loaded asset, or null.
  virtual void* FindHandle(u64 /*uid*/) { return nullptr; }
  virtual bool IsActive(void* /*handle*/) { return false; }
  virtual void Activate(void* /*handle*/) {}
  virtual void Deactivate(void* /*handle*/) {}
  // The entity of an active handle, or null.
  virtual void* Entity(void* /*handle*/) { return nullptr; }

  // --- Fonts -----------------------------------------------------------------
  virtual float GlyphHeight(void* /*font*/) { return 0.0f; }
  // The glyph of a character; false when the font has none.
  virtual bool GetGlyph(void* /*font*/, u32 /*code*/, xTextGlyph* /*glyph*/) { return false; }
  // The font's readiness to draw.
  virtual bool CanDraw(void* /*font*/) { return false; }
  // The size in texels of a texture handle's texture; false without one.
  virtual bool TextureSize(void* /*texture*/, int* /*width*/, int* /*height*/) { return false; }

  // --- Drawing into the primary scene ------------------------------------------
  virtual void RenderText(const xTextDraw& /*draw*/, const char* /*text*/) {}
  virtual void RenderImage(const xTextImage& /*image*/) {}

  // --- Scene objects -----------------------------------------------------------
  // The scripted object of a uid (zSceneFindObject by default).
  virtual xBase* FindObject(u64 id);

  // --- The Flash host ----------------------------------------------------------
  virtual void SetCustomText(const char* /*text*/, float /*x1*/, float /*y1*/, float /*x2*/, float /*y2*/,
                             Scaleform::CustomTextRendererFontParams& /*font*/,
                             Scaleform::CustomTextHAlignment /*h*/, Scaleform::CustomTextVAlignment /*v*/,
                             float /*shadowX*/, float /*shadowY*/) {}
  virtual void ClearCustomText() {}
  // The engine font (a handle) the custom text is drawn with; null: none.
  virtual void SetCustomTextFont(void* /*fontHandle*/) {}
  // A movie object of the scene: found by name, playing, started, stopped,
  // and one of its functions called with values.
  virtual xBase* FindMovie(const char* /*name*/) { return nullptr; }
  virtual bool MovieIsPlaying(xBase* /*movie*/) { return false; }
  virtual void MoviePlay(xBase* /*movie*/) {}
  virtual void MovieStop(xBase* /*movie*/) {}
  virtual void MovieInvoke(xBase* /*movie*/, const char* /*function*/, const GFxValue* /*args*/, u32 /*count*/) {}

  // --- The game's switches ------------------------------------------------------
  virtual bool SubtitlesOn() { return false; }     // option_subtitles
  virtual bool SubtitlesHidden() { return false; } // hide_subtitles
  virtual bool FullScreenMoviePlaying() { return false; }  // fmvPlaying
};

// Registers the host; null puts back the one that has nothing.
void xTextSetHost(xTextHost* host);
xTextHost& xTextHostGet();
