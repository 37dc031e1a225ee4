// Colours are 32-bit values with red in the most significant byte, then green,
// blue and alpha.
//
//   u8 r = Basic::GetR(0x11223344);   // 0x11
#pragma once

namespace Basic {

constexpr unsigned int GetR(unsigned int color) { return (color >> 24) & 0xFFu; }
constexpr unsigned int GetG(unsigned int color) { return (color >> 16) & 0xFFu; }
constexpr unsigned int GetB(unsigned int color) { return (color >> 8) & 0xFFu; }

}  // namespace Basic

namespace Basic {

// A colour with float channels, 0 to 1.
struct ColorF {
  float r, g, b, a;
};
inline constexpr ColorF COLORF_BLACK{0.0f, 0.0f, 0.0f, 1.0f};

}  // namespace Basic
