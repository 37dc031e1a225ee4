// The EFB's pixel layouts and the display copy into an external frame buffer.
#include "Platform/GX/Raster.h"

#include "Platform/OS/OS.h"

namespace Platform::GX::Raster {

inline int Clamp255(int v) { return v < 0 ? 0 : (v > 255 ? 255 : v); }

namespace {


// Studio-range luma and chroma of the video interface (BT.601), in integers.
inline int Luma(int r, int g, int b) { return ((66 * r + 129 * g + 25 * b + 128) >> 8) + 16; }
inline int ChromaU(int r, int g, int b) { return ((-38 * r - 74 * g + 112 * b + 128) >> 8) + 128; }
inline int ChromaV(int r, int g, int b) { return ((112 * r - 94 * g - 18 * b + 128) >> 8) + 128; }

}  // namespace

void ClearEfb() {
  for (int y = 0; y < kEfbHeight; ++y)
    for (int x = 0; x < kEfbWidth; ++x) {
      efb[y][x] = {0, kMaxDepth};
    }
}

namespace {

// A copy's source rectangle inside the EFB: x0, y0, x1, y1 (exclusive).
struct Source {
  u32 x0, y0, x1, y1;
  bool Empty() const { return x1 <= x0 || y1 <= y0; }
};

Source Clipped(const Rect& r) {
  auto clip = [](u64 v, u32 limit) { return static_cast<u32>(v < limit ? v : limit); };
  return Source{clip(r.left, kEfbWidth), clip(r.top, kEfbHeight), clip(static_cast<u64>(r.left) + r.width, kEfbWidth),
                clip(static_cast<u64>(r.top) + r.height, kEfbHeight)};
}

// The copy's clear: the rectangle takes the clear colour and depth.
void ClearSource(const State& s, const Source& src) {
  const u32 color = EncodeColor(s.copyClearColor, s.pixelFormat);
  const u32 depth = QuantiseDepth(s.copyClearZ & kMaxDepth, s.pixelFormat);
  for (u32 y = src.y0; y < src.y1; ++y)
    for (u32 x = src.x0; x < src.x1; ++x) efb[y][x] = {color, depth};
}

}  // namespace

void CopyTexture(const State& s, void* dest, bool clear) {
  const Source src = Clipped(s.texCopySrc);
  if (src.Empty()) return;
  TexelLayout layout;
  const bool writable = LayoutOf(s.texCopyFormat, &layout) && s.texCopyFormat != GX_TF_CMPR && !IsPaletteFormat(s.texCopyFormat);
  if (dest && !writable) OSReport("GX: GXCopyTex cannot write texel format %u; nothing is copied\n", s.texCopyFormat);
  if (dest && writable) {
    const u32 w = s.texCopyDstWidth, h = s.texCopyDstHeight, step = s.texCopyMipmap ? 2 : 1;
    u8* image = static_cast<u8*>(dest);
    for (u32 y = 0; y < h; ++y)
      for (u32 x = 0; x < w; ++x) {
        // The texel's pixels (2 x 2 for a halving copy), inside the source.
        u32 sum[4] = {0, 0, 0, 0}, n = 0;
        for (u32 dy = 0; dy < step; ++dy)
          for (u32 dx = 0; dx < step; ++dx) {
            const u32 px = src.x0 + x * step + dx, py = src.y0 + y * step + dy;
            const GXColor c = DecodeColor(efb[py < src.y1 ? py : src.y1 - 1][px < src.x1 ? px : src.x1 - 1].color, s.pixelFormat);
            sum[0] += c.r, sum[1] += c.g, sum[2] += c.b, sum[3] += c.a, ++n;
          }
        WriteTexel(image, s.texCopyFormat, w, x, y,
                   GXColor{static_cast<u8>((sum[0] + n / 2) / n), static_cast<u8>((sum[1] + n / 2) / n),
                           static_cast<u8>((sum[2] + n / 2) / n), static_cast<u8>((sum[3] + n / 2) / n)});
      }
  }
  if (clear) ClearSource(s, src);
}

void CopyDisplay(const State& s, void* dest, bool clear) {
  const Source src = Clipped(s.copySrc);
  if (src.Empty()) return;
  const u32 x0 = src.x0, y0 = src.y0, y1 = src.y1;
  const u32 w = src.x1 - src.x0, h = src.y1 - src.y0;

  if (dest) {
    const u32 stride = s.copyDstWidth ? s.copyDstWidth : w;
    const u32 width = (w < stride ? w : stride) & ~1u;
    const f32 scaled = static_cast<f32>(h) * s.copyYScale + 0.5f;
    u32 lines = scaled > 0.0f && scaled < 1024.0f ? static_cast<u32>(scaled) : h;
    if (s.copyDstHeight && lines > s.copyDstHeight) lines = s.copyDstHeight;
    // The vertical filter weighs the line above, the line and the line
    // below by the sums of its taps, in 64ths.
    const int above = s.vfilter[0] + s.vfilter[1];
    const int middle = s.vfilter[2] + s.vfilter[3] + s.vfilter[4];
    const int below = s.vfilter[5] + s.vfilter[6];
    u8* out = static_cast<u8*>(dest);
    for (u32 j = 0; j < lines; ++j) {
      const u32 row = y0 + static_cast<u32>((static_cast<u64>(j) * h) / lines);
      const u32 up = row > y0 ? row - 1 : row, down = row + 1 < y1 ? row + 1 : row;
      u8* line = out + static_cast<size_t>(j) * stride * 2;
      for (u32 i = 0; i < width; i += 2) {
        int rgb[2][3];
        for (u32 k = 0; k < 2; ++k) {
          const u32 x = x0 + i + k;
          const GXColor c = DecodeColor(efb[row][x].color, s.pixelFormat);
          if (!s.copyVFilter) {
            rgb[k][0] = c.r, rgb[k][1] = c.g, rgb[k][2] = c.b;
            continue;
          }
          const GXColor a = DecodeColor(efb[up][x].color, s.pixelFormat);
          const GXColor b = DecodeColor(efb[down][x].color, s.pixelFormat);
          rgb[k][0] = Clamp255((a.r * above + c.r * middle + b.r * below + 32) >> 6);
          rgb[k][1] = Clamp255((a.g * above + c.g * middle + b.g * below + 32) >> 6);
          rgb[k][2] = Clamp255((a.b * above + c.b * middle + b.b * below + 32) >> 6);
        }
        const int u = (ChromaU(rgb[0][0], rgb[0][1], rgb[0][2]) + ChromaU(rgb[1][0], rgb[1][1], rgb[1][2]) + 1) >> 1;
        const int v = (ChromaV(rgb[0][0], rgb[0][1], rgb[0][2]) + ChromaV(rgb[1][0], rgb[1][1], rgb[1][2]) + 1) >> 1;
        u8* p = line + i * 2;
        p[0] = static_cast<u8>(Luma(rgb[0][0], rgb[0][1], rgb[0][2]));
        p[1] = static_cast<u8>(u);
        p[2] = static_cast<u8>(Luma(rgb[1][0], rgb[1][1], rgb[1][2]));
        p[3] = static_cast<u8>(v);
      }
    }
  }

  if (clear) ClearSource(s, src);
}

}  // namespace Platform::GX::Raster

namespace Platform::GX {

void XfbToRgb(const void* xfb, u32 stride, u32 width, u32 height, u8* rgb) {
  const u8* in = static_cast<const u8*>(xfb);
  for (u32 y = 0; y < height; ++y) {
    const u8* line = in + static_cast<size_t>(y) * stride * 2;
    u8* out = rgb + static_cast<size_t>(y) * width * 3;
    for (u32 x = 0; x < width; x += 2) {
      const int u = line[x * 2 + 1] - 128, v = x + 1 < width ? line[x * 2 + 3] - 128 : 0;
      for (u32 k = 0; k < 2 && x + k < width; ++k) {
        const int c = 298 * (line[(x + k) * 2] - 16);
        u8* p = out + (x + k) * 3;
        p[0] = static_cast<u8>(Raster::Clamp255((c + 409 * v + 128) >> 8));
        p[1] = static_cast<u8>(Raster::Clamp255((c - 100 * u - 208 * v + 128) >> 8));
        p[2] = static_cast<u8>(Raster::Clamp255((c + 516 * u + 128) >> 8));
      }
    }
  }
}

}  // namespace Platform::GX
