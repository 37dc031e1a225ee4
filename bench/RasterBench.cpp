// The software pipe: a 640 x 480 frame of 2,000 textured, depth-tested
// triangles drawn, copied out and cleared, in frames per second, next to a
// plain memset of the same frame buffer (colour and depth) in the same run.
#include "Platform/GX/GX.h"
#include "Platform/GX/GXHost.h"
#include "Platform/GX/Raster.h"
#include "tests/Support/RasterTestSupport.h"
#include "tools/TexelEncode.h"

#include <benchmark/benchmark.h>

#include <cmath>
#include <cstring>
#include <vector>

namespace {

constexpr int kTriangles = 2000;
constexpr int kPerDraw = 100;

struct Tri {
  f32 x[3], y[3], z, s[3], t[3];
};

// The same triangles every run: centres anywhere on the screen, 10 to 40
// pixels from centre to corner, at depths in (0, 1).
std::vector<Tri> MakeTriangles() {
  std::vector<Tri> out(kTriangles);
  u32 seed = 12345;
  auto next = [&] {
    seed = seed * 1664525u + 1013904223u;
    return static_cast<f32>(seed >> 8) / 16777216.0f;
  };
  for (Tri& t : out) {
    const f32 cx = next() * 640.0f, cy = next() * 480.0f, r = 10.0f + next() * 30.0f;
    t.z = 0.05f + next() * 0.9f;
    for (int k = 0; k < 3; ++k) {
      // Clockwise corners a third of a turn apart.
      const f32 a = next() * 0.5f + static_cast<f32>(k) * 2.0943951f;
      t.x[k] = cx + r * std::cos(a);
      t.y[k] = cy + r * std::sin(a);
      t.s[k] = next() * 2.0f;
      t.t[k] = next() * 2.0f;
    }
  }
  return out;
}

void SetUpPipe(const std::vector<u8>& texture) {
  RasterScene::Begin();
  GXSetZMode(GX_TRUE, GX_LEQUAL, GX_TRUE);
  static GXTexObj obj;
  GXInitTexObj(&obj, const_cast<u8*>(texture.data()), 64, 64, GX_TF_RGB565, GX_REPEAT, GX_REPEAT, GX_FALSE);
  GXLoadTexObj(&obj, GX_TEXMAP0);
  GXClearVtxDesc();
  GXSetVtxDesc(GX_VA_POS, GX_DIRECT);
  GXSetVtxDesc(GX_VA_CLR0, GX_DIRECT);
  GXSetVtxDesc(GX_VA_TEX0, GX_DIRECT);
  GXSetNumChans(1);
  GXSetNumTexGens(1);
  GXSetTexCoordGen(GX_TEXCOORD0, GX_TG_MTX2x4, GX_TG_TEX0, GX_IDENTITY);
  GXSetNumTevStages(1);
  GXSetTevOrder(GX_TEVSTAGE0, GX_TEXCOORD0, GX_TEXMAP0, GX_COLOR0A0);
  GXSetTevOp(GX_TEVSTAGE0, GX_MODULATE);
}

std::vector<u8> CheckerTexture() {
  std::vector<u8> rgba(64 * 64 * 4);
  for (int y = 0; y < 64; ++y)
    for (int x = 0; x < 64; ++x) {
      u8* p = &rgba[(y * 64 + x) * 4];
      const bool on = ((x / 8) + (y / 8)) & 1;
      p[0] = on ? 250 : 30, p[1] = static_cast<u8>(x * 4), p[2] = static_cast<u8>(y * 4), p[3] = 255;
    }
  return Tools::EncodeTexels(GX_TF_RGB565, rgba.data(), 64, 64);
}

void BM_RasteriseFrame(benchmark::State& state) {
  const std::vector<Tri> tris = MakeTriangles();
  const std::vector<u8> texture = CheckerTexture();
  static std::vector<u8> xfb(640 * 480 * 2);
  SetUpPipe(texture);
  for (auto _ : state) {
    for (int first = 0; first < kTriangles; first += kPerDraw) {
      GXBegin(GX_TRIANGLES, GX_VTXFMT0, kPerDraw * 3);
      for (int i = first; i < first + kPerDraw; ++i) {
        const Tri& t = tris[i];
        for (int k = 0; k < 3; ++k) {
          GXPosition3f32(t.x[k], t.y[k], t.z);
          GXColor1u32(0xFFE0C0FFu);
          GXTexCoord2f32(t.s[k], t.t[k]);
        }
      }
      GXEnd();
    }
    GXCopyDisp(xfb.data(), GX_TRUE);
    benchmark::DoNotOptimize(xfb.data());
  }
  state.counters["fps"] = benchmark::Counter(static_cast<double>(state.iterations()), benchmark::Counter::kIsRate);
  if (Platform::GX::MisuseCount() != 0) state.SkipWithError("the scene broke the pipe's rules");
  RasterScene::End();
}

// The floor of any frame: writing every colour and depth word once.
void BM_MemsetFrame(benchmark::State& state) {
  for (auto _ : state) {
    for (int y = 0; y < 480; ++y)
      std::memset(Platform::GX::Raster::efb[y], 0xFF, 640 * sizeof(Platform::GX::Raster::EfbPixel));
    benchmark::DoNotOptimize(Platform::GX::Raster::efb);
  }
  state.counters["fps"] = benchmark::Counter(static_cast<double>(state.iterations()), benchmark::Counter::kIsRate);
}

BENCHMARK(BM_RasteriseFrame)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_MemsetFrame)->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();
