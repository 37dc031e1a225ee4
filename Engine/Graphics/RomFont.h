// Plain text drawn with the console's built-in font straight to the screen,
// without the scene graph, materials or the Flash host: the disc-error
// screen.
//
//   RomFont::BeginErrorMessage();               // takes the render-loop lock, black screen
//   RomFont::UpdateErrorMessage("Please ...");  // one whole frame per call
//   RomFont::EndErrorMessage();                 // gives the screen back, releases the lock
//
// The screen draws into the renderer's two external frame buffers when the
// display exists, otherwise into a display of its own that lives from begin
// to end. The font is loaded for the same time.
#pragma once

#include "Platform/Types.h"

struct GXRenderModeObj;
struct OSFontHeader;

class RomFont {
 public:
  // The error screen.
  static void BeginErrorMessage();
  static void UpdateErrorMessage(const char* text);
  static void EndErrorMessage();

  static void InitFont();
  static void DestroyFont();
  static void InitDisplay();
  static void CreateDisplay();
  static void InitGX();
  static void RenderBegin();
  static void RenderEnd();
  static void SwapBuffers();
  static void DrawBlackScreen();
  static void LoadTex(void* texels);
  static void DrawCell(int x, int y);
  // Draws the text on one line from (x, y); answers the x after it.
  static int DrawString(int x, int y, const char* text);
  static int GetWidth(const char* text);
  // Word-wrapped text in the box; words whose line starts at or below the
  // box's bottom are not drawn. Texts longer than 255 characters are cut.
  static void DrawTextBox(int left, int top, int width, int height, const char* text);
  static void DestroyDisplay();
  static void CleanupDisplay();

  // The render mode a display of the error screen's own uses for the
  // console's video format: NTSC and MPAL progressive when the console is
  // set to progressive scan and a cable for it is connected, PAL and EURGB60
  // always interlaced.
  static const GXRenderModeObj* ChooseRenderMode(u32 tvFormat, bool progressive);

  // Font buffer sizes by encoding.
  static constexpr u32 kFontSizeAnsi = 65856;
  static constexpr u32 kFontSizeSjis = 593668;
  static constexpr u32 kFontSizeOther = 659492;
  static constexpr u32 kLoadBufferAnsi = 12320;
  static constexpr u32 kLoadBufferOther = 315424;
  static constexpr u32 kFifoSize = 0x40000;
  static constexpr int kGlyphTexels = 24;
  static constexpr int kTextureBufferSize = kGlyphTexels * kGlyphTexels / 2;  // 4-bit texels
  static constexpr int kWorkingCopySize = 256;

  static OSFontHeader* fontData;
  static const GXRenderModeObj* renderMode;
  static void* WiiFifoBuffer;
  static void* WiiFrameBuffer1;
  static void* WiiFrameBuffer2;
  static void* WiiCurrentBuffer;
  static u32 fbSize;
  static bool createdDisplay;
  static u8 textureBuffer[kTextureBufferSize];
  static float romFontScale;
  static int oldCullMode;

 private:
  static void NextBuffer();
};
