// What the Flash kit stand-in reads of a movie file (tools/FlashMovieWriter
// writes such files). All numbers are little-endian, as in every Flash movie.
//
//   bytes 0-2   signature: "FWS" or "GFX" (uncompressed); "CWS" and "CFX"
//               (compressed) need a zlib support object, which the stand-in
//               has not: such movies are refused
//   byte 3      version
//   bytes 4-7   file length, header included (u32); a file shorter than
//               this is refused
//   then        the stage rectangle: 5 bits n, then x min, x max, y min,
//               y max as n-bit signed numbers in twips (1/20 pixel), the
//               bits most significant first, padded to a byte
//   then        frame rate (u16, 8.8 fixed point), frame count (u16)
//   then        tags up to an End tag or the file's end: a u16 of code << 6 |
//               length, the length 0x3F meaning a u32 length follows
//
// Tags the stand-in reads (others are skipped; a tag running past the
// file's end refuses the movie):
//   kTagDefineFont2, kTagDefineFont3: u16 font id, u8 flags (bit 0 bold,
//       bit 1 italic), u8 language, u8 name length, the name (a trailing
//       zero byte is dropped)
//   kTagExternalImage (the stand-in's own): u16 image id, u16 target width,
//       u16 target height, u8 name length, the file name of the image the
//       movie shows; the loader asks the image creator for it
//   kTagFilledRect (the stand-in's own): s16 left, top, width, height in
//       stage pixels, u8 red, green, blue, alpha, u8 name length, the name
//       of a variable of "_root": drawn only while that variable holds a
//       value other than undefined, null or false (an empty name: always);
//       a name "NAME=VALUE": drawn only while the variable NAME holds a
//       string or number that reads VALUE (numbers as "%g" writes them)
//   kTagTextField (the stand-in's own): s16 left, top, width, height, u16
//       font size in stage pixels, u8 red, green, blue, alpha, u8 name
//       length, the variable of "_root" whose value the field shows (a
//       string or a number; "NAME:N" shows a number cut down to N digits
//       after the point, 0 to 9), u8 text length, the text shown while the
//       variable holds neither; then, when the tag goes on, u8 name length
//       and a switch read as a rectangle's name: the field is drawn only
//       while it holds
//   kTagStoreArguments (the stand-in's own): u8 path length, the path of a
//       function the movie defines, u8 count, then count names (u8 length,
//       name): a call of the function sets the variables of "_root" of
//       those names to its arguments, in order
//   kTagPlaceClip (the stand-in's own): s16 x, y in stage pixels (from its
//       parent's place), u8 flags (bit 0: hidden at the start), u8 path
//       length, the path of a movie clip the movie places below "_root"
//       ("Icon0", "Icon0.Arrow": its parent placed before it); a rectangle
//       whose variable is "@PATH" belongs to the clip: it is drawn from the
//       clip's place, at its scale and alpha, while the clip and its parents
//       are visible
// Shapes and fields are drawn in the order of their tags, the first
// lowest, at the movie's place in the view (its scale mode and alignment).
#pragma once

#include "Platform/Types.h"

namespace Platform::GFx::Format {

inline constexpr u16 kTagEnd = 0;
inline constexpr u16 kTagShowFrame = 1;
inline constexpr u16 kTagDefineFont2 = 48;
inline constexpr u16 kTagDefineFont3 = 75;
inline constexpr u16 kTagPlaceClip = 1019;
inline constexpr u16 kTagExternalImage = 1020;  // tag codes have 10 bits
inline constexpr u16 kTagFilledRect = 1021;
inline constexpr u16 kTagTextField = 1022;
inline constexpr u16 kTagStoreArguments = 1023;

inline constexpr int kTwipsPerPixel = 20;
inline constexpr u32 kHeaderSize = 8;  // signature, version, file length

}  // namespace Platform::GFx::Format
