// The EFB's pixel layouts and the display copy into an external frame buffer.
#include "Platform/GX/RasterInternal.h"
#include "Platform/GX/RasterLanes.h"

#include "Platform/OS/OS.h"

#include <algorithm>
#include <cstring>
#include <immintrin.h>
#include <vector>

namespace Platform::GX::Raster {

void ClearEfb() {
  Flush();
  MapEfb();
  for (int y = 0; y < kEfbHeight; ++y) {
    std::fill(efbColor[y], efbColor[y] + kEfbWidth, 0u);
    std::fill(efbDepth[y], efbDepth[y] + kEfbWidth, kMaxDepth);
  }
  RaiseDepthBound(0, 0, kEfbWidth - 1, kEfbHeight - 1, kMaxDepth, true);
  EfbWritten();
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

// What a texture copy reads and writes, and the texels of each texture row
// it (re)writes: row y's texels xFrom[y] to xTo[y] - 1.
struct TextureCopy {
  const State* s;
  u8* image;
  Source src;
  TexelLayout layout;
  u32 w, h, step, tileX, tileY, tilesPerRow, tileRows;
  int parts;
  const u32* xFrom;
  const u32* xTo;
};

// Texels xa to xb - 1 of texture row y, from the source rows' colours: each
// texel the mean of its Step x Step source pixels, the last column and row
// standing in past the source's edge.
template <u32 Format, u32 Step>
void EncodeSpan(const TextureCopy& c, u32 y, const GXColor* const rows[2], u32 xa, u32 xb) {
  constexpr u32 n = Step * Step;
  const Source& src = c.src;
  const TexelLayout& layout = c.layout;
  u8* tileRow = c.image + (y >> c.tileY) * c.tilesPerRow * layout.tileBytes;
  const u32 rowIndex = (y & (layout.tileHeight - 1)) << c.tileX;
  const u32 last = src.x1 - 1;
  for (u32 x = xa; x < xb; ++x) {
    GXColor t;
    if constexpr (Step == 1) {
      const u32 px = src.x0 + x;
      t = rows[0][px < src.x1 ? px : last];
    } else {
      u32 sum[4] = {0, 0, 0, 0};
      for (u32 dy = 0; dy < Step; ++dy)
        for (u32 dx = 0; dx < Step; ++dx) {
          const u32 px = src.x0 + x * Step + dx;
          const GXColor& p = rows[dy][px < src.x1 ? px : last];
          sum[0] += p.r, sum[1] += p.g, sum[2] += p.b, sum[3] += p.a;
        }
      t = GXColor{static_cast<u8>((sum[0] + n / 2) / n), static_cast<u8>((sum[1] + n / 2) / n),
                  static_cast<u8>((sum[2] + n / 2) / n), static_cast<u8>((sum[3] + n / 2) / n)};
    }
    WriteTexelAs<Format>(tileRow + (x >> c.tileX) * layout.tileBytes, rowIndex + (x & (layout.tileWidth - 1)), t);
  }
}

using SpanWriter = void (*)(const TextureCopy&, u32, const GXColor* const[2], u32, u32);

template <u32 Step>
SpanWriter SpanWriterFor(u32 format) {
  switch (format) {
    case GX_TF_I4: return EncodeSpan<GX_TF_I4, Step>;
    case GX_TF_I8: return EncodeSpan<GX_TF_I8, Step>;
    case GX_TF_IA4: return EncodeSpan<GX_TF_IA4, Step>;
    case GX_TF_IA8: return EncodeSpan<GX_TF_IA8, Step>;
    case GX_TF_RGB565: return EncodeSpan<GX_TF_RGB565, Step>;
    case GX_TF_RGB5A3: return EncodeSpan<GX_TF_RGB5A3, Step>;
    default: return EncodeSpan<GX_TF_RGBA8, Step>;
  }
}

// Texture rows y0 to y1 - 1 of a copy, each over its texels xFrom[y] to
// xTo[y] - 1, as the pixel format reads the source.
void CopyTextureRows(const TextureCopy& c, u32 y0, u32 y1) {
  const State& s = *c.s;
  const Source& src = c.src;
  const u32 step = c.step;
  const SpanWriter write = step == 2 ? SpanWriterFor<2>(s.texCopyFormat) : SpanWriterFor<1>(s.texCopyFormat);
  // The source rows' colours, the columns a span reads.
  GXColor decoded[2][kEfbWidth];
  const GXColor* const rows[2] = {decoded[0], decoded[1]};
  for (u32 y = y0; y < y1; ++y) {
    const u32 xa = c.xFrom[y], xb = c.xTo[y];
    if (xa >= xb) continue;
    const u32 p0 = src.x0 + xa * step;
    const u32 p1 = std::min(src.x1, src.x0 + xb * step);
    for (u32 dy = 0; dy < step; ++dy) {
      const u32 py = src.y0 + y * step + dy;
      const u32* words = efbColor[py < src.y1 ? py : src.y1 - 1];
      GXColor* row = decoded[dy];
      // A span past the source's edge reads its last column.
      const u32 from = std::min(p0, src.x1 - 1);
      switch (s.pixelFormat) {
        case GX_PF_RGBA6_Z24:
          for (u32 px = from; px < p1; ++px) row[px] = DecodeColor(words[px], GX_PF_RGBA6_Z24);
          break;
        case GX_PF_RGB565_Z16:
          for (u32 px = from; px < p1; ++px) row[px] = DecodeColor(words[px], GX_PF_RGB565_Z16);
          break;
        default:
          for (u32 px = from; px < p1; ++px) row[px] = DecodeColor(words[px], GX_PF_RGB8_Z24);
          break;
      }
    }
    write(c, y, rows, xa, xb);
  }
}

// What the last copies into a texture wrote, so that a copy made again into
// the same texture from the same rectangle rewrites only the texels whose
// source pixels have changed since. A copy is remembered with the source's
// colour words and the texture's bytes as it left them: when either the
// settings or the texture's bytes differ, the copy is made whole.
struct CopyMemo {
  u8* dest = nullptr;
  u32 format = 0, pixelFormat = 0, w = 0, h = 0, step = 0;
  Source src{};
  HostVector<u32> source;  // the source rectangle's words, row by row
  HostVector<u8> written;  // the texture's bytes after the copy
  u64 used = 0;
};
constexpr int kCopyMemos = 4;
CopyMemo copyMemos[kCopyMemos];
u64 copyCount = 0;
u64 texelsCopied = 0;

CopyMemo* FindMemo(const TextureCopy& c, u32 bytes) {
  for (CopyMemo& m : copyMemos)
    if (m.dest == c.image && m.format == c.s->texCopyFormat && m.pixelFormat == c.s->pixelFormat && m.w == c.w &&
        m.h == c.h && m.step == c.step && m.src.x0 == c.src.x0 && m.src.y0 == c.src.y0 && m.src.x1 == c.src.x1 &&
        m.src.y1 == c.src.y1 && m.written.size() == bytes && std::memcmp(m.written.data(), c.image, bytes) == 0)
      return &m;
  return nullptr;
}

CopyMemo& FreshMemo(const TextureCopy& c) {
  CopyMemo* oldest = &copyMemos[0];
  for (CopyMemo& m : copyMemos) {
    if (m.dest == c.image) {  // one memo a texture
      oldest = &m;
      break;
    }
    if (m.used < oldest->used) oldest = &m;
  }
  CopyMemo& m = *oldest;
  m.dest = c.image;
  m.format = c.s->texCopyFormat, m.pixelFormat = c.s->pixelFormat;
  m.w = c.w, m.h = c.h, m.step = c.step, m.src = c.src;
  const u32 width = c.src.x1 - c.src.x0;
  m.source.resize(static_cast<size_t>(width) * (c.src.y1 - c.src.y0));
  for (u32 y = c.src.y0; y < c.src.y1; ++y)
    std::memcpy(&m.source[static_cast<size_t>(y - c.src.y0) * width], &efbColor[y][c.src.x0], width * sizeof(u32));
  return m;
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
    const u32 bytes = c.tilesPerRow * c.tileRows * c.layout.tileBytes;
    // Each texture row's texels to write: all of them, or with the copy
    // remembered, those whose source pixels changed since it.
    HostVector<u32> spans(static_cast<size_t>(c.h) * 2);
    u32* xFrom = spans.data();
    u32* xTo = xFrom + c.h;
    CopyMemo* memo = FindMemo(c, bytes);
    bool any = true;
    if (!memo) {
      std::fill(xFrom, xFrom + c.h, 0u);
      std::fill(xTo, xTo + c.h, c.w);
      memo = &FreshMemo(c);
    } else {
      // The changed columns of each source row, [lo, hi) from the
      // rectangle's left; the remembered words take the new ones.
      const u32 width = src.x1 - src.x0, height = src.y1 - src.y0;
      HostVector<u32> changed(static_cast<size_t>(height) * 2);
      any = false;
      for (u32 r = 0; r < height; ++r) {
        const u32* now = &efbColor[src.y0 + r][src.x0];
        u32* was = &memo->source[static_cast<size_t>(r) * width];
        u32 lo = 0, hi = width;
        if (std::memcmp(now, was, width * sizeof(u32)) == 0) lo = width;
        while (lo < width && now[lo] == was[lo]) ++lo;
        if (lo < width) {
          while (now[hi - 1] == was[hi - 1]) --hi;
          std::memcpy(was + lo, now + lo, (hi - lo) * sizeof(u32));
          any = true;
        } else {
          hi = lo = 0;
        }
        changed[r * 2] = lo, changed[r * 2 + 1] = hi;
      }
      for (u32 y = 0; y < c.h; ++y) {
        u32 lo = width, hi = 0;
        for (u32 dy = 0; dy < c.step; ++dy) {
          const u32 py = y * c.step + dy;
          const u32 r = py < height ? py : height - 1;
          if (changed[r * 2] < changed[r * 2 + 1]) lo = std::min(lo, changed[r * 2]), hi = std::max(hi, changed[r * 2 + 1]);
        }
        if (lo >= hi) {
          xFrom[y] = xTo[y] = 0;
          continue;
        }
        // Texels reading a changed column; the last column also stands in
        // for the texels past the source's edge.
        xFrom[y] = std::min(lo / c.step, c.w);
        xTo[y] = hi == width ? c.w : std::min((hi + c.step - 1) / c.step, c.w);
      }
    }
    memo->used = ++copyCount;
    c.xFrom = xFrom, c.xTo = xTo;
    for (u32 y = 0; y < c.h; ++y) texelsCopied += xTo[y] - xFrom[y];
    if (any) {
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
    memo->written.assign(c.image, c.image + bytes);
  }
  if (clear) ClearSource(s, src);
}

u64 TexelsCopied() { return texelsCopied; }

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
  const u8* keep = nullptr;  // lines left as they are (null: none)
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
    if (d.keep && d.keep[j]) continue;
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

// The last display copies, one a frame buffer: what each was made from
// (its settings and the numbers of its source's tiles, TileEpoch) and the
// bytes it wrote. A copy made again into the buffer with the same settings
// leaves the lines that still hold their bytes and read only tiles of the
// same numbers as they were: it would write those bytes again.
struct DisplayMemo {
  u8* out = nullptr;
  u32 settings[12] = {};
  u64 epochs[kTiles] = {};
  HostVector<u8> written;
  u64 used = 0;
};
DisplayMemo gDisplayMemos[4];
u64 gDisplayCopies = 0, gDisplayRepeats = 0;

void DisplaySettings(const DisplayCopy& d, u32 out[12]) {
  const State& s = *d.s;
  const u32 v[12] = {d.x0,
                     d.y0,
                     d.y1,
                     d.h,
                     d.stride,
                     d.width,
                     d.lines,
                     s.pixelFormat,
                     s.copyVFilter ? 1u : 0u,
                     static_cast<u32>(s.vfilter[0] + s.vfilter[1]),
                     static_cast<u32>(s.vfilter[2] + s.vfilter[3] + s.vfilter[4]),
                     static_cast<u32>(s.vfilter[5] + s.vfilter[6])};
  std::memcpy(out, v, sizeof v);
}

// The numbers of the tiles the copy reads (0 for the others).
void SourceEpochs(const DisplayCopy& d, u64 out[kTiles]) {
  std::fill(out, out + kTiles, 0);
  for (u32 ty = d.y0 / kTileSize; ty <= (d.y1 - 1) / kTileSize; ++ty)
    for (u32 tx = d.x0 / kTileSize; tx <= (d.x0 + d.width - 1) / kTileSize; ++tx)
      out[ty * kTilesX + tx] = TileEpoch(static_cast<int>(ty * kTilesX + tx));
}

// Marks in d.keep the lines the copy can leave, and takes the memo the
// copy is remembered in (Remember, after it).
DisplayMemo* gMaking = nullptr;
void FindKept(DisplayCopy& d, HostVector<u8>& keep) {
  u32 settings[12];
  u64 epochs[kTiles];
  DisplaySettings(d, settings);
  SourceEpochs(d, epochs);
  keep.assign(d.lines, 0);
  DisplayMemo* memo = nullptr;
  for (DisplayMemo& m : gDisplayMemos)
    if (m.out == d.out) memo = &m;
  if (memo && std::memcmp(memo->settings, settings, sizeof settings) == 0 &&
      memo->written.size() == static_cast<size_t>(d.lines) * d.width * 2) {
    // The tile rows whose tiles all keep their numbers.
    bool same[kTilesY];
    for (u32 ty = 0; ty < kTilesY; ++ty) {
      same[ty] = true;
      for (u32 tx = 0; tx < kTilesX; ++tx) same[ty] = same[ty] && memo->epochs[ty * kTilesX + tx] == epochs[ty * kTilesX + tx];
    }
    for (u32 j = 0; j < d.lines; ++j) {
      const u32 row = d.y0 + static_cast<u32>((static_cast<u64>(j) * d.h) / d.lines);
      const u32 up = row > d.y0 ? row - 1 : row, down = row + 1 < d.y1 ? row + 1 : row;
      keep[j] = same[up / kTileSize] && same[row / kTileSize] && same[down / kTileSize] &&
                std::memcmp(d.out + static_cast<size_t>(j) * d.stride * 2,
                            memo->written.data() + static_cast<size_t>(j) * d.width * 2, d.width * 2) == 0;
    }
  }
  if (!memo) {
    memo = &gDisplayMemos[0];
    for (DisplayMemo& m : gDisplayMemos)
      if (m.used < memo->used) memo = &m;
  }
  memo->out = nullptr;  // until the copy is made
  std::memcpy(memo->settings, settings, sizeof settings);
  std::memcpy(memo->epochs, epochs, sizeof epochs);
  gMaking = memo;
  d.keep = keep.data();
}

void Remember(const DisplayCopy& d) {
  DisplayMemo& m = *gMaking;
  m.written.resize(static_cast<size_t>(d.lines) * d.width * 2);
  for (u32 j = 0; j < d.lines; ++j)
    if (!d.keep[j])
      std::memcpy(m.written.data() + static_cast<size_t>(j) * d.width * 2, d.out + static_cast<size_t>(j) * d.stride * 2,
                  d.width * 2);
  m.out = d.out;
  m.used = ++gDisplayCopies;
}

}  // namespace

u64 DisplayCopiesRepeated() { return gDisplayRepeats; }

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
    thread_local HostVector<u8> keep;
    const bool remembered = gRecallTiles && d.width > 0;
    if (remembered) FindKept(d, keep);
    const u32 kept = remembered ? static_cast<u32>(std::count(keep.begin(), keep.end(), 1)) : 0;
    if (kept < d.lines)
      Share(kBands, kBands, [](int part, void* arg) {
        const DisplayCopy& d = *static_cast<const DisplayCopy*>(arg);
        CopyLines(d, static_cast<u32>(static_cast<u64>(d.lines) * part / d.parts),
                  static_cast<u32>(static_cast<u64>(d.lines) * (part + 1) / d.parts));
      }, &d);
    if (remembered) Remember(d);
    if (remembered && kept == d.lines) ++gDisplayRepeats;
  }
  if (clear) ClearSource(s, src);
}

}  // namespace Platform::GX::Raster

namespace Platform::GX {

namespace {

using Raster::I8;

// Studio-range luma and chroma (chroma less 128) to RGB, eight pixels.
inline __attribute__((always_inline)) void LumaChromaToRgb(const I8& luma, const I8& u, const I8& v, I8& r, I8& g, I8& b) {
  const I8 c = 298 * (luma - 16);
  r = Raster::Clamp((c + 409 * v + 128) >> 8, 0, 255);
  g = Raster::Clamp((c - 100 * u - 208 * v + 128) >> 8, 0, 255);
  b = Raster::Clamp((c + 516 * u + 128) >> 8, 0, 255);
}

// Pixels x on of a line, a pair (sharing its chroma) at a time; a last
// pixel without a partner takes no red chroma.
void XfbLineEnd(const u8* line, u32 x, u32 width, u8* out) {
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

// Eight pixels (four pairs sharing their chroma) at a time.
void XfbToRgbBase(const u8* in, u32 stride, u32 width, u32 height, u8* rgb) {
  for (u32 y = 0; y < height; ++y) {
    const u8* line = in + static_cast<size_t>(y) * stride * 2;
    u8* out = rgb + static_cast<size_t>(y) * width * 3;
    u32 x = 0;
    for (; x + 8 <= width; x += 8) {
      const u8* p = line + x * 2;
      const I8 luma = {p[0], p[2], p[4], p[6], p[8], p[10], p[12], p[14]};
      const I8 u = I8{p[1], p[1], p[5], p[5], p[9], p[9], p[13], p[13]} - 128;
      const I8 v = I8{p[3], p[3], p[7], p[7], p[11], p[11], p[15], p[15]} - 128;
      I8 r, g, b;
      LumaChromaToRgb(luma, u, v, r, g, b);
      for (int k = 0; k < 8; ++k) {
        u8* o = out + (x + k) * 3;
        o[0] = static_cast<u8>(r[k]), o[1] = static_cast<u8>(g[k]), o[2] = static_cast<u8>(b[k]);
      }
    }
    XfbLineEnd(line, x, width, out);
  }
}

// The same with AVX2: the bytes taken apart and put together by shuffles,
// each half of the eight pixels' 24 bytes in one store of 16 (the four
// bytes past the half are the next pixels', written after).
__attribute__((target("avx2"))) void XfbToRgbAvx2(const u8* in, u32 stride, u32 width, u32 height, u8* rgb) {
  const __m128i lumaAt = _mm_setr_epi8(0, 2, 4, 6, 8, 10, 12, 14, -1, -1, -1, -1, -1, -1, -1, -1);
  const __m128i blueAt = _mm_setr_epi8(1, 1, 5, 5, 9, 9, 13, 13, -1, -1, -1, -1, -1, -1, -1, -1);
  const __m128i redAt = _mm_setr_epi8(3, 3, 7, 7, 11, 11, 15, 15, -1, -1, -1, -1, -1, -1, -1, -1);
  const __m256i packAt = _mm256_setr_epi8(0, 1, 2, 4, 5, 6, 8, 9, 10, 12, 13, 14, -1, -1, -1, -1, 0, 1, 2, 4, 5, 6, 8, 9,
                                          10, 12, 13, 14, -1, -1, -1, -1);
  for (u32 y = 0; y < height; ++y) {
    const u8* line = in + static_cast<size_t>(y) * stride * 2;
    u8* out = rgb + static_cast<size_t>(y) * width * 3;
    u32 x = 0;
    for (; x + 8 <= width; x += 8) {
      const __m128i p = _mm_loadu_si128(reinterpret_cast<const __m128i*>(line + x * 2));
      const I8 luma = reinterpret_cast<I8>(_mm256_cvtepu8_epi32(_mm_shuffle_epi8(p, lumaAt)));
      const I8 u = reinterpret_cast<I8>(_mm256_cvtepu8_epi32(_mm_shuffle_epi8(p, blueAt))) - 128;
      const I8 v = reinterpret_cast<I8>(_mm256_cvtepu8_epi32(_mm_shuffle_epi8(p, redAt))) - 128;
      I8 r, g, b;
      LumaChromaToRgb(luma, u, v, r, g, b);
      const __m256i packed = _mm256_shuffle_epi8(reinterpret_cast<__m256i>(r | (g << 8) | (b << 16)), packAt);
      u8* o = out + x * 3;
      _mm_storeu_si128(reinterpret_cast<__m128i*>(o), _mm256_castsi256_si128(packed));
      // The second half's four extra bytes are the line's next pixels' when
      // two more follow; else twelve bytes go alone.
      if (x + 10 <= width) {
        _mm_storeu_si128(reinterpret_cast<__m128i*>(o + 12), _mm256_extracti128_si256(packed, 1));
      } else {
        alignas(16) u8 half[16];
        _mm_store_si128(reinterpret_cast<__m128i*>(half), _mm256_extracti128_si256(packed, 1));
        std::memcpy(o + 12, half, 12);
      }
    }
    XfbLineEnd(line, x, width, out);
  }
  // The vector registers' upper halves are left clean: code of the
  // instructions before AVX (the compressor's) runs slowly after them.
  _mm256_zeroupper();
}

}  // namespace

void XfbToRgb(const void* xfb, u32 stride, u32 width, u32 height, u8* rgb) {
  if (Raster::UseAvx2()) XfbToRgbAvx2(static_cast<const u8*>(xfb), stride, width, height, rgb);
  else XfbToRgbBase(static_cast<const u8*>(xfb), stride, width, height, rgb);
}

}  // namespace Platform::GX
