// Eight values side by side for the software pipe's inner loops (internal
// to Platform/GX): the compiler's vector types, whose operations are the
// scalar ones lane by lane, so a lane computes exactly what the same
// expression on one value does.
//
//   const I8 luma = ((SplatI(66) * r + SplatI(129) * g + SplatI(25) * b + SplatI(128)) >> SplatI(8)) + SplatI(16);
#pragma once

#include "Platform/GX/GX.h"
#include "Platform/Types.h"

#include <cstring>

namespace Platform::GX::Raster {

typedef f32 F8 __attribute__((vector_size(32)));
typedef s32 I8 __attribute__((vector_size(32)));
typedef u32 W8 __attribute__((vector_size(32)));
typedef f64 D4 __attribute__((vector_size(32)));
typedef s32 I4 __attribute__((vector_size(16)));
typedef u32 W4 __attribute__((vector_size(16)));

// Functions that take or give vectors are always inlined and take them by
// reference: no call passes one, so how a call would pass it does not
// matter. (The compiler says so about returned vectors at the end of each
// file; it is told not to.)
#define RASTER_LANES inline __attribute__((always_inline))
// The loops that use them are built twice, for the x86-64 base and for
// AVX2, and the host's processor picks one when the program starts; both
// make the same bytes (the same operations, no fused multiply-adds).
#define RASTER_LOOP __attribute__((target_clones("avx2", "default")))
#pragma GCC diagnostic ignored "-Wpsabi"

RASTER_LANES F8 LoadF8(const f32* p) {
  F8 v;
  std::memcpy(&v, p, sizeof v);
  return v;
}
RASTER_LANES I8 LoadI8(const u32* p) {
  I8 v;
  std::memcpy(&v, p, sizeof v);
  return v;
}
RASTER_LANES D4 LoadD4(const f64* p) {
  D4 v;
  std::memcpy(&v, p, sizeof v);
  return v;
}
RASTER_LANES void StoreI8(const I8& v, s32* p) { std::memcpy(p, &v, sizeof v); }
// x in every lane (x - 0 is x for every value, -0 and not-a-number too).
RASTER_LANES F8 SplatF(f32 x) { return x - F8{}; }
RASTER_LANES I8 SplatI(s32 x) { return x + I8{}; }
RASTER_LANES D4 SplatD(f64 x) { return x - D4{}; }

// v kept within lo and hi, with the bounds as scalars (no lane values made
// from them): max(v, lo) = v - min(v - lo, 0), then the same for hi.
RASTER_LANES I8 Clamp(const I8& v, s32 lo, s32 hi) {
  const I8 below = v - lo, w = v - (below & (below >> 31));
  const I8 above = hi - w;
  return w + (above & (above >> 31));
}

// The red, green and blue of eight EFB colour words as the pixel format
// reads them (DecodeColor).
RASTER_LANES void DecodeColors(const I8& word, u32 pixelFormat, I8& r, I8& g, I8& b) {
  auto field = [&](int shift, int mask) __attribute__((always_inline)) { return (word >> SplatI(shift)) & SplatI(mask); };
  auto expand6 = [](const I8& v) __attribute__((always_inline)) { return (v << SplatI(2)) | (v >> SplatI(4)); };
  auto expand5 = [](const I8& v) __attribute__((always_inline)) { return (v << SplatI(3)) | (v >> SplatI(2)); };
  switch (pixelFormat) {
    case GX_PF_RGBA6_Z24:
      r = expand6(field(18, 63)), g = expand6(field(12, 63)), b = expand6(field(6, 63));
      return;
    case GX_PF_RGB565_Z16:
      r = expand5(field(11, 31)), g = expand6(field(5, 63)), b = expand5(field(0, 31));
      return;
    default:
      r = field(16, 255), g = field(8, 255), b = field(0, 255);
      return;
  }
}

}  // namespace Platform::GX::Raster
