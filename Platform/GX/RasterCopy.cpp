// The EFB's pixel layouts and the display copy into an external frame buffer.
#include "Platform/GX/RasterInternal.h"
#include "Platform/GX/RasterLanes.h"

#include "Platform/OS/OS.h"

#include <algorithm>
#include <cstring>

namespace Platform::GX::Raster {

inline int Clamp255(int v) { return v < 0 ? 0 : (v > 255 ? 255 : v); }

void ClearEfb() {
  Flush();
  for (int y = 0; y < kEfbHeight; ++y) {
    std::fill(efbColor[y], efbColor[y] + kEfbWidth, 0u);
    std::fill(efbDepth[y], efbDepth[y] + kEfbWidth, kMaxDepth);
  }
  RaiseDepthBound(0, 0, kEfbWidth - 1, kEfbHeight - 1, kMaxDepth, true);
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
  ClearRect(static_cast<int>(src.x0), static_cast<int>(src.y0), static_cast<int>(src.x1) - 1, static_cast<int>(src.y1) - 1,
            color, depth);
}

}  // namespace

namespace {

// What the rows of a texture copy read.
struct TextureCopy {
  const State* s;
  u8* image;
  Source src;
  TexelLayout layout;
  u32 w, h, step, tileX, tileY, tilesPerRow, tileRows;
  int parts;
};

// Texture rows y0 to y1 - 1 of a copy: each texel the mean of its source
// pixels (2 x 2 for a halving copy), as the pixel format reads them.
void CopyTextureRows(const TextureCopy& c, u32 y0, u32 y1) {
  const State& s = *c.s;
  const Source& src = c.src;
  const TexelLayout& layout = c.layout;
  const u32 step = c.step, n = step * step;
  // The source rows' colours, each column once.
  GXColor rows[2][kEfbWidth];
  for (u32 y = y0; y < y1; ++y) {
    for (u32 dy = 0; dy < step; ++dy) {
      const u32 py = src.y0 + y * step + dy;
      const u32* words = efbColor[py < src.y1 ? py : src.y1 - 1];
      GXColor* row = rows[dy];
      switch (s.pixelFormat) {
        case GX_PF_RGBA6_Z24:
          for (u32 px = src.x0; px < src.x1; ++px) row[px] = DecodeColor(words[px], GX_PF_RGBA6_Z24);
          break;
        case GX_PF_RGB565_Z16:
          for (u32 px = src.x0; px < src.x1; ++px) row[px] = DecodeColor(words[px], GX_PF_RGB565_Z16);
          break;
        default:
          for (u32 px = src.x0; px < src.x1; ++px) row[px] = DecodeColor(words[px], GX_PF_RGB8_Z24);
          break;
      }
    }
    u8* tileRow = c.image + (y >> c.tileY) * c.tilesPerRow * layout.tileBytes;
    const u32 rowIndex = (y & (layout.tileHeight - 1)) << c.tileX;
    for (u32 x = 0; x < c.w; ++x) {
      u32 sum[4] = {0, 0, 0, 0};
      for (u32 dy = 0; dy < step; ++dy)
        for (u32 dx = 0; dx < step; ++dx) {
          const u32 px = src.x0 + x * step + dx;
          const GXColor& p = rows[dy][px < src.x1 ? px : src.x1 - 1];
          sum[0] += p.r, sum[1] += p.g, sum[2] += p.b, sum[3] += p.a;
        }
      WriteTexelInTile(tileRow + (x >> c.tileX) * layout.tileBytes, rowIndex + (x & (layout.tileWidth - 1)),
                       s.texCopyFormat,
                       GXColor{static_cast<u8>((sum[0] + n / 2) / n), static_cast<u8>((sum[1] + n / 2) / n),
                               static_cast<u8>((sum[2] + n / 2) / n), static_cast<u8>((sum[3] + n / 2) / n)});
    }
  }
}

}  // namespace

void CopyTexture(const State& s, void* dest, bool clear) {
  Flush();
  const Source src = Clipped(s.texCopySrc);
  if (src.Empty()) return;
  TextureCopy c;
  const bool writable =
      LayoutOf(s.texCopyFormat, &c.layout) && s.texCopyFormat != GX_TF_CMPR && !IsPaletteFormat(s.texCopyFormat);
  if (dest && !writable) OSReport("GX: GXCopyTex cannot write texel format %u; nothing is copied\n", s.texCopyFormat);
  if (dest && writable && s.texCopyDstWidth && s.texCopyDstHeight) {
    c.s = &s;
    c.image = static_cast<u8*>(dest);
    c.src = src;
    c.w = s.texCopyDstWidth, c.h = s.texCopyDstHeight, c.step = s.texCopyMipmap ? 2 : 1;
    // Tiles are powers of two texels wide and high.
    c.tileX = static_cast<u32>(__builtin_ctz(c.layout.tileWidth));
    c.tileY = static_cast<u32>(__builtin_ctz(c.layout.tileHeight));
    c.tilesPerRow = (c.w + c.layout.tileWidth - 1) >> c.tileX;
    c.tileRows = (c.h + c.layout.tileHeight - 1) >> c.tileY;
    // Bands of whole tile rows, one to a thread at a time: a band writes
    // its own tiles' bytes only.
    constexpr int kBands = 16;
    c.parts = kBands;
    Share(kBands, static_cast<int>(c.tileRows < kBands ? c.tileRows : kBands), [](int part, void* arg) {
      const TextureCopy& c = *static_cast<const TextureCopy*>(arg);
      const u32 t0 = static_cast<u32>(static_cast<u64>(c.tileRows) * part / c.parts);
      const u32 t1 = static_cast<u32>(static_cast<u64>(c.tileRows) * (part + 1) / c.parts);
      const u32 y0 = t0 << c.tileY, y1 = t1 << c.tileY;
      CopyTextureRows(c, y0, y1 < c.h ? y1 : c.h);
    }, &c);
  }
  if (clear) ClearSource(s, src);
}

namespace {

// A row of the display copy's source as RGB, eight pixels at a time (the
// arrays have room for the last eight).
struct RgbRow {
  alignas(32) s32 r[kEfbWidth + 8], g[kEfbWidth + 8], b[kEfbWidth + 8];
  u32 y = ~0u;
};

RASTER_LOOP void DecodeRow(u32 y, u32 x0, u32 count, u32 pixelFormat, RgbRow* out) {
  if (out->y == y) return;
  out->y = y;
  u32 words[kEfbWidth + 8] = {};
  std::memcpy(words, &efbColor[y][x0], count * sizeof(u32));
  for (u32 i = 0; i < count; i += 8) {
    I8 r, g, b;
    DecodeColors(LoadI8(words + i), pixelFormat, r, g, b);
    StoreI8(r, out->r + i), StoreI8(g, out->g + i), StoreI8(b, out->b + i);
  }
}

}  // namespace

namespace {

// What the lines of a display copy read.
struct DisplayCopy {
  const State* s;
  u8* out;
  u32 x0, y0, y1, h, stride, width, lines;
  int parts;
};

// Lines j0 to j1 - 1 of a display copy.
RASTER_LOOP void CopyLines(const DisplayCopy& d, u32 j0, u32 j1) {
  const State& s = *d.s;
  const u32 x0 = d.x0, y0 = d.y0, y1 = d.y1, h = d.h, width = d.width, lines = d.lines;
  // The vertical filter weighs the line above, the line and the line
  // below by the sums of its taps, in 64ths.
  const I8 above = SplatI(s.vfilter[0] + s.vfilter[1]);
  const I8 middle = SplatI(s.vfilter[2] + s.vfilter[3] + s.vfilter[4]);
  const I8 below = SplatI(s.vfilter[5] + s.vfilter[6]);
  RgbRow rows[3];  // the source rows above, at and below the line
  for (u32 j = j0; j < j1; ++j) {
    const u32 row = y0 + static_cast<u32>((static_cast<u64>(j) * h) / lines);
    const u32 up = row > y0 ? row - 1 : row, down = row + 1 < y1 ? row + 1 : row;
    // Each source row decoded once: a row moves from below to the
    // middle to above as the lines go down.
    auto find = [&](u32 y) -> RgbRow& {
      for (RgbRow& r : rows)
        if (r.y == y) return r;
      RgbRow* oldest = &rows[0];
      for (RgbRow& r : rows)
        if (r.y != row && r.y != up && r.y != down) oldest = &r;
      DecodeRow(y, x0, width, s.pixelFormat, oldest);
      return *oldest;
    };
    const RgbRow& c = find(row);
    const RgbRow* a = s.copyVFilter ? &find(up) : nullptr;
    const RgbRow* b = s.copyVFilter ? &find(down) : nullptr;
    u8* line = d.out + static_cast<size_t>(j) * d.stride * 2;
    for (u32 i = 0; i < width; i += 8) {
      I8 r = LoadI8(reinterpret_cast<const u32*>(c.r + i)), g = LoadI8(reinterpret_cast<const u32*>(c.g + i));
      I8 bl = LoadI8(reinterpret_cast<const u32*>(c.b + i));
      if (s.copyVFilter) {
        auto filter = [&](const s32* ra, const I8& rc, const s32* rb) {
          const I8 va = LoadI8(reinterpret_cast<const u32*>(ra)), vb = LoadI8(reinterpret_cast<const u32*>(rb));
          return Clamp((va * above + rc * middle + vb * below + SplatI(32)) >> SplatI(6), 0, 255);
        };
        r = filter(a->r + i, r, b->r + i), g = filter(a->g + i, g, b->g + i), bl = filter(a->b + i, bl, b->b + i);
      }
      // Studio-range luma and chroma of the video interface (BT.601), in
      // integers; each pair of pixels shares the mean of its chroma.
      const I8 luma = ((SplatI(66) * r + SplatI(129) * g + SplatI(25) * bl + SplatI(128)) >> SplatI(8)) + SplatI(16);
      const I8 cu = ((SplatI(-38) * r - SplatI(74) * g + SplatI(112) * bl + SplatI(128)) >> SplatI(8)) + SplatI(128);
      const I8 cv = ((SplatI(112) * r - SplatI(94) * g - SplatI(18) * bl + SplatI(128)) >> SplatI(8)) + SplatI(128);
      const I4 even = __builtin_shufflevector(luma, luma, 0, 2, 4, 6), odd = __builtin_shufflevector(luma, luma, 1, 3, 5, 7);
      const I4 u = (__builtin_shufflevector(cu, cu, 0, 2, 4, 6) + __builtin_shufflevector(cu, cu, 1, 3, 5, 7) + 1) >> 1;
      const I4 v = (__builtin_shufflevector(cv, cv, 0, 2, 4, 6) + __builtin_shufflevector(cv, cv, 1, 3, 5, 7) + 1) >> 1;
      // Luma, chroma blue, luma, chroma red: the bytes of a pair, in
      // memory order (the host is little-endian).
      const W4 pairs = reinterpret_cast<W4>(even & 255) | (reinterpret_cast<W4>(u & 255) << 8) |
                       (reinterpret_cast<W4>(odd & 255) << 16) | (reinterpret_cast<W4>(v & 255) << 24);
      if (width - i >= 8) std::memcpy(line + i * 2, &pairs, 16);  // a whole group: one move, not a call
      else std::memcpy(line + i * 2, &pairs, (width - i) * 2);
    }
  }
}

}  // namespace

void CopyDisplay(const State& s, void* dest, bool clear) {
  Flush();
  const Source src = Clipped(s.copySrc);
  if (src.Empty()) return;
  if (dest) {
    DisplayCopy d;
    d.s = &s;
    d.out = static_cast<u8*>(dest);
    d.x0 = src.x0, d.y0 = src.y0, d.y1 = src.y1;
    const u32 w = src.x1 - src.x0;
    d.h = src.y1 - src.y0;
    d.stride = s.copyDstWidth ? s.copyDstWidth : w;
    d.width = (w < d.stride ? w : d.stride) & ~1u;
    const f32 scaled = static_cast<f32>(d.h) * s.copyYScale + 0.5f;
    d.lines = scaled > 0.0f && scaled < 1024.0f ? static_cast<u32>(scaled) : d.h;
    if (s.copyDstHeight && d.lines > s.copyDstHeight) d.lines = s.copyDstHeight;
    // Bands of lines, one to a thread at a time; a line's bytes do not
    // depend on the band it falls in.
    constexpr int kBands = 16;
    d.parts = kBands;
    Share(kBands, kBands, [](int part, void* arg) {
      const DisplayCopy& d = *static_cast<const DisplayCopy*>(arg);
      CopyLines(d, static_cast<u32>(static_cast<u64>(d.lines) * part / d.parts),
                static_cast<u32>(static_cast<u64>(d.lines) * (part + 1) / d.parts));
    }, &d);
  }
  if (clear) ClearSource(s, src);
}

}  // namespace Platform::GX::Raster

namespace Platform::GX {

RASTER_LOOP void XfbToRgb(const void* xfb, u32 stride, u32 width, u32 height, u8* rgb) {
  using Raster::I8;
  const u8* in = static_cast<const u8*>(xfb);
  for (u32 y = 0; y < height; ++y) {
    const u8* line = in + static_cast<size_t>(y) * stride * 2;
    u8* out = rgb + static_cast<size_t>(y) * width * 3;
    u32 x = 0;
    // Eight pixels (four pairs sharing their chroma) at a time.
    for (; x + 8 <= width; x += 8) {
      const u8* p = line + x * 2;
      const I8 luma = {p[0], p[2], p[4], p[6], p[8], p[10], p[12], p[14]};
      const I8 u = I8{p[1], p[1], p[5], p[5], p[9], p[9], p[13], p[13]} - 128;
      const I8 v = I8{p[3], p[3], p[7], p[7], p[11], p[11], p[15], p[15]} - 128;
      const I8 c = 298 * (luma - 16);
      const I8 r = Raster::Clamp((c + 409 * v + 128) >> 8, 0, 255);
      const I8 g = Raster::Clamp((c - 100 * u - 208 * v + 128) >> 8, 0, 255);
      const I8 b = Raster::Clamp((c + 516 * u + 128) >> 8, 0, 255);
      for (int k = 0; k < 8; ++k) {
        u8* o = out + (x + k) * 3;
        o[0] = static_cast<u8>(r[k]), o[1] = static_cast<u8>(g[k]), o[2] = static_cast<u8>(b[k]);
      }
    }
    for (; x < width; x += 2) {
      const int u = line[x * 2 + 1] - 128, v = x + 1 < width ? line[x * 2 + 3] - 128 : 0;
      for (u32 k = 0; k < 2 && x + k < width; ++k) {
        const int c = 298 * (line[(x + k) * 2] - 16);
        u8* o = out + (x + k) * 3;
        o[0] = static_cast<u8>(Raster::Clamp255((c + 409 * v + 128) >> 8));
        o[1] = static_cast<u8>(Raster::Clamp255((c - 100 * u - 208 * v + 128) >> 8));
        o[2] = static_cast<u8>(Raster::Clamp255((c + 516 * u + 128) >> 8));
      }
    }
  }
}

}  // namespace Platform::GX
