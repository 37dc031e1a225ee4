// The console's built-in (ROM) font: a bitmap font that programs load into
// memory of their own and draw glyph by glyph as 4-bit intensity textures.
//
//   u16 encode = OSGetFontEncode();                 // picks the buffer sizes
//   OSLoadFont(fontData, tempBuffer);               // fontData: 32-byte aligned
//   s32 width;
//   const char* next = OSGetFontTexel(text, image, 0, 6, &width);   // one character
//
// The font here is of our own design: the printable ASCII characters drawn on
// a 5 x 7 grid, each dot three texels square, in 24 x 24 cells; characters it
// does not have are drawn as '?'. Encodings decide how many bytes a character
// takes (Shift-JIS two for a lead byte, UTF-8 a whole sequence); the glyphs
// are the same. The encoding is the "font-encode" platform setting.
#pragma once

#include "Platform/BigEndian.h"
#include "Platform/Types.h"

enum {
  OS_FONT_ENCODE_ANSI = 0,
  OS_FONT_ENCODE_SJIS = 1,
  OS_FONT_ENCODE_UTF8 = 3,
};

// The loaded font as it lies in memory (big-endian like every console
// record), followed by the advance-width table and the glyph sheet.
struct OSFontHeader {
  BE<u16> fontType;   // the encoding it was loaded for
  BE<u16> firstChar;  // code of the first glyph
  BE<u16> lastChar;
  BE<u16> invalChar;  // drawn for codes the font lacks
  BE<u16> ascent;
  BE<u16> descent;
  BE<u16> width;      // widest advance
  BE<u16> leading;
  BE<u16> cellWidth;  // texels of one glyph cell
  BE<u16> cellHeight;
  BE<u32> sheetSize;  // bytes of the glyph sheet
  BE<u16> sheetFormat;  // texture format of the cells (4-bit intensity)
  BE<u16> glyphCount;
  BE<u32> widthTable;   // offset of the advance widths from the header
  BE<u32> sheetImage;   // offset of the glyph sheet from the header
  BE<u32> fullSize;     // bytes of the whole loaded font
};
static_assert(sizeof(OSFontHeader) == 40);

extern "C" {
// The encoding of the console's font (OS_FONT_ENCODE_*).
u16 OSGetFontEncode(void);
// Builds the font into fontData (which must hold the size the encoding asks
// for, see the engine's error screen) and makes it the font that the texel
// calls draw with; temp is scratch memory the load may use. Answers the bytes
// written, 0 when fontData is null.
u32 OSLoadFont(OSFontHeader* fontData, void* temp);
// Draws the first character of string into a 4-bit intensity texture image
// (tiles of 8 x 8 texels, 32 bytes each, two texels a byte, the left one in
// the high nibble), ORing it into the cell at horizontal cell index pos; the
// image is stride x 4 texels wide (stride even) and one cell high. Stores the
// character's advance in *width and answers the next character. Without a
// loaded font, or with an odd stride, nothing is drawn and the width is 0.
const char* OSGetFontTexel(const char* string, void* image, s32 pos, s32 stride, s32* width);
// The advance of the first character of string; answers the next character.
const char* OSGetFontWidth(const char* string, s32* width);
}
